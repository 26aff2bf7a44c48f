// Whole-file operations by name: copy, clone, move, rename, replace with
// backups, duplicate files and trees, identity of two paths, file times,
// drives, and one-call writing and reading of a whole file.
#include <stdio.h>
#include <string.h>

#include "kitbase.h"
#include "pathsys.h"
#include "dirwalk.h"
#include "pathtext.h"

// Works on two routes: direct Windows calls where one step is enough, and stream_copy, which reads
// and writes through two tagHTFILE handles. T_CloneFile adds the source's times to a streamed
// copy, and the tree functions reach it through clone_matching, which asks an optional filter
// about each file. T_ContrastFile tells how two paths relate: stream_copy uses it to refuse
// copying a file onto itself, and replace_one uses it to choose between a rename and a copy. On
// failure, several functions delete the target they had begun, so handles must be closed before
// that cleanup.
static const char kModule[] = "..\\..\\source\\kit\\filecopy";

namespace {

const int kPathMax = 260;
const char kBackupSuffix[] = ".$BAK$";

// Each value is used by one exported function when it rejects its arguments, which tells these
// failures apart although they share NUV_E_INVALID.
enum { kMarkCopy = 25, kMarkClone = 26, kMarkRename = 27, kMarkMove = 28, kMarkReplace = 29,
       kMarkDuplicateFiles = 31, kMarkDuplicateDir = 32, kMarkSetTime = 37, kMarkDeviceFree = 39 };

unsigned int path_charset() { return T_GetPathPanCharset(0); }

bool exists_file(const char *path) { return T_IsValidFileName(path) != 0; }
bool exists_dir(const char *path) { return T_IsValidFilePath(path, 0) != 0; }

bool same_text(const char *a, const char *b)
{
    return T_CompareCaseStr(const_cast<char *>(a), const_cast<char *>(b), -1, path_charset()) == 0;
}

// Whether two names are one existing file.
bool same_file(const char *a, const char *b)
{
    // T_ContrastFile clears the result first, so c needs no initial value. It also reports
    // sameFile for two equal names of a file that does not exist, hence the extra existence test.
    tagS_ContrastFile c;
    T_ContrastFile(a, b, &c);
    return c.sameFile && exists_file(a);
}

// Whether path names an existing file on a disk (not a directory or a device
// such as prn): only such a target is replaced through a temporary sibling.
bool disk_file(const char *path)
{
    if (!exists_file(path)) return false;
    HANDLE h = nuv::sys_create_file(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    return disk;
}

// A free name for a temporary file beside target, in its folder, so that it
// can replace target in one step. False when none fits in a path: the copy is
// then written in place, which is no error of its own.
bool sibling_name(const char *target, char *out)
{
    char folder[kPathMax];
    T_GetFileNamePath(folder, target);
    nuv::ErrorLockup quiet;
    return T_MakeTempFileNameEx(out, kPathMax, "tmp", folder) != 0;
}

// Puts the finished temporary file in place of target in one step; the
// temporary file is removed when that fails.
bool settle(const char *temp, const char *target)
{
    if (nuv::sys_move_file_ex(temp, target, MOVEFILE_REPLACE_EXISTING)) return true;
    NUV_CAPTURE(NUV_E_FILE_COPY, target);
    nuv::ErrorLockup keep;
    nuv::sys_delete_file(temp);
    return false;
}

// Streams source into a new file target through two buffered handles; a
// failed copy leaves no target behind.
bool stream_into(const char *source, const char *target)
{
    tagHTFILE *in = T_OpenFile(source, 4, 0, nullptr, 0);
    if (!in) return false;
    tagHTFILE *out = T_CreateFile(target, 0, 0, nullptr, 0);
    if (!out && T_GetLastError() == 17026 && !exists_file(target)) out = T_CreateFile(target, 0, 0, nullptr, 0);
    if (!out) {
        T_CloseFile(in);
        return false;
    }
    const unsigned long kLarge = 1 << 20;
    char small[4096];
    char *buffer = static_cast<char *>(T_MemAlloc(kLarge, 0));
    const unsigned long size = buffer ? kLarge : sizeof small;
    if (!buffer) buffer = small;

    bool ok = true;
    while (ok && !T_EndOfFile(in)) {
        unsigned long n = T_ReadFile(in, buffer, size, 0);
        if (T_FileError(in)) ok = false;
        else if (n && (T_WriteFile(out, buffer, n) != n || T_FileError(out))) ok = false;
        else if (!n) break;
    }
    if (buffer != small) T_MemFree(buffer);
    T_CloseFile(in);
    if (!T_CloseFile(out)) ok = false;
    if (!ok) nuv::sys_delete_file(target);
    return ok;
}

// Copies source onto target, streamed or by the system. An existing target
// keeps its old content until the whole new content replaces it in one step,
// so that a copy killed halfway never leaves a torn target.
bool copy_onto(const char *source, const char *target, bool streamed)
{
    if (streamed && same_file(source, target)) {
        // creating the target would empty the source before it is read
        NUV_ERROR(NUV_E_FILE_COPY, target);
        return false;
    }
    // A target whose folder leaves no room for a sibling's name is written in place.
    char temp[kPathMax];
    const bool replacing = disk_file(target) && sibling_name(target, temp);
    const char *into = replacing ? temp : target;
    if (streamed) {
        if (!stream_into(source, into)) return false;
    } else if (!nuv::sys_copy_file(source, into, FALSE)) {
        NUV_CAPTURE(NUV_E_FILE_COPY, source);
        if (replacing) {
            nuv::ErrorLockup keep;
            nuv::sys_delete_file(temp);
        }
        return false;
    }
    return !replacing || settle(temp, target);
}

bool stream_copy(const char *source, const char *target) { return copy_onto(source, target, true); }

FILETIME now_filetime()
{
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    return t;
}

// The directory an entry lies in: itself for a directory, else its
// directory part or "." when it has none. False when that is too long.
bool containing_dir(const char *path, bool is_dir, char *out)
{
    // The caller's buffer must hold kPathMax bytes: 259 characters and the terminating null fit,
    // 260 characters are refused.
    if (is_dir) {
        if (strlen(path) >= static_cast<size_t>(kPathMax)) return false;
        strcpy(out, path);
        return true;
    }
    int n = T_GetFileNamePathLength(path);
    if (n >= kPathMax) return false;
    if (n == 0) strcpy(out, ".");
    else T_GetFileNamePath(out, path);
    return true;
}

// A quick way to rule out two directories. A match is not proof that they are the same, so
// T_ContrastFile goes on to compare names and file indexes.
bool same_status(const tagS_FileStatus &a, const tagS_FileStatus &b)
{
    return a.node == b.node && a.links == b.links && a.size == b.size && a.device == b.device &&
           a.rdevice == b.rdevice && a.ctime == b.ctime && a.mtime == b.mtime && a.atime == b.atime &&
           a.mode == b.mode;
}

bool file_identity(const char *dir, BY_HANDLE_FILE_INFORMATION *info)
{
    HANDLE h = nuv::sys_create_file(dir, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = GetFileInformationByHandle(h, info);
    CloseHandle(h);
    return ok != 0;
}

// Returns a pointer into path, not a copy, so it is valid only as long as path is.
const char *name_part(const char *path) { return path + T_GetFileNamePathLength(path); }

// Replaces `old_path` by `new_path` the cheapest way the two locations allow.
bool replace_one(const char *new_path, const char *old_path)
{
    tagS_ContrastFile c;
    T_ContrastFile(new_path, old_path, &c);
    if (c.sameDevice) {
        // one step on one volume: the old file stays until the new one is in place
        if (!nuv::sys_move_file_ex(new_path, old_path, MOVEFILE_REPLACE_EXISTING)) {
            NUV_CAPTURE(NUV_E_MOVE, new_path);
            return false;
        }
        return true;
    }
    if (!stream_copy(new_path, old_path)) return false;
    T_DeleteFile(new_path);
    return true;
}

// How the old file of a pair was saved: renamed away (its new file is
// missing, so nothing takes its place), or kept beside its name as a hard
// link or a copy until the new file replaces it in one step.
enum BackupKind { kNoBackup, kRenamed, kBeside };

struct Backup {
    char name[kPathMax + sizeof kBackupSuffix];
    BackupKind kind;
    bool replaced;
};

// A second name for the old file's content; the old name stays in place.
bool save_beside(const char *old_path, const char *backup)
{
    if (nuv::sys_create_hard_link(backup, old_path)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS &&
        nuv::sys_copy_file(old_path, backup, TRUE))
        return true;
    NUV_CAPTURE(NUV_E_RENAME, old_path);
    return false;
}

bool duplicate_tree(const char *source, const char *target, T_CopyFilter filter, int must_be_new);

// The full paths of an entry and of its namesake in target, in 520-byte buffers.
bool entry_and_target(const tagHTDIR *d, const char *name, const char *target, char *from, char *to)
{
    // The 2 leaves room for a separator and the terminating null. A target of 500 characters with
    // a name of 18 gives exactly 520 and fits; a name of 19 is refused.
    const size_t kWalk = 520;
    if (!nuv::entry_path(d, name, from, kWalk) || strlen(target) + strlen(name) + 2 > kWalk) {
        NUV_ERROR(NUV_E_PATH_TOOLONG, name);
        return false;
    }
    strcpy(to, target);
    T_AppendSubdirSymbol(to, 1);
    strcat(to, name);
    return true;
}

// Clones the matching files of one directory level. Returns 1 also when nothing matches, and 0
// when the directory cannot be opened or a step fails. Files cloned before a failure stay, and
// removing them is left to the caller.
int clone_matching(const char *source, const char *target, const char *pattern, T_CopyFilter filter)
{
    tagHTDIR *d = T_FindDirOpen(source, pattern, 1, 0);
    if (!d) return 0;
    char from[520], to[520];
    int result = 1;
    for (const char *name = T_FindDirFirst(d); name; name = T_FindDirNext(d)) {
        if (!entry_and_target(d, name, target, from, to)) { result = 0; break; }
        // The filter sees the full source path. A negative answer stops the whole run as a
        // failure, zero skips this file, and a positive one clones it.
        int verdict = filter ? filter(from) : 1;
        if (verdict < 0) { result = 0; break; }
        if (verdict == 0) continue;
        if (!T_CloneFile(from, to)) { result = 0; break; }
    }
    T_FindDirClose(d);
    return result;
}

bool duplicate_tree(const char *source, const char *target, T_CopyFilter filter, int must_be_new)
{
    bool created = nuv::sys_create_directory(target, nullptr) != 0;
    if (!created) {
        if (must_be_new || !exists_dir(target)) {
            NUV_CAPTURE(NUV_E_DIR_CREATE, target);
            return false;
        }
    }
    bool ok = clone_matching(source, target, "*", filter) == 1;
    if (ok) {
        tagHTDIR *d = T_FindDirOpen(source, "*", 0, 1);
        ok = d != nullptr;
        char from[520], to[520];
        for (const char *name = d ? T_FindDirFirst(d) : nullptr; ok && name; name = T_FindDirNext(d)) {
            if (nuv::entry_is_link(d)) continue; // a link is not part of the tree
            ok = entry_and_target(d, name, target, from, to) && duplicate_tree(from, to, filter, 0);
        }
        T_FindDirClose(d);
    }
    if (!ok && created) {
        nuv::ErrorLockup keep;
        T_RemoveDir(target);
    }
    return ok;
}

} // namespace

extern "C" {

int NUVCALL T_CopyFile(const char *source, char *target, int target_size, int streamed)
{
    if (!source || !target) {
        NUV_MARK(NUV_E_INVALID, kMarkCopy);
        return 0;
    }
    // An empty target asks for a new name in the temporary folder.
    if (!target[0] && !T_MakeTempFileName(target, target_size, nullptr)) return 0;
    return copy_onto(source, target, streamed || TSTRCMPI(target, "prn") == 0);
}

int NUVCALL T_CloneFile(const char *source, const char *target)
{
    if (!source || !target || !target[0]) {
        NUV_MARK(NUV_E_INVALID, kMarkClone);
        return 0;
    }
    if (!stream_copy(source, target)) return 0;
    if (!T_SetFileTime(target, source)) {
        nuv::ErrorLockup keep;
        nuv::sys_delete_file(target);
        return 0;
    }
    return 1;
}

int NUVCALL T_MoveFile(const char *source, const char *target)
{
    if (!source || !target) {
        NUV_MARK(NUV_E_INVALID, kMarkMove);
        return 0;
    }
    DWORD a = nuv::sys_get_file_attributes(target);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
        NUV_ERROR(NUV_ERRNO_EISDIR, target);
        return 0;
    }
    // The system replaces the target in the same step: a move that fails
    // leaves the old target where it was.
    if (!nuv::sys_move_file_ex(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        NUV_CAPTURE(NUV_E_MOVE, source);
        return 0;
    }
    return 1;
}

int NUVCALL T_RenameFile(const char *old_name, const char *new_name)
{
    if (!old_name || !new_name) {
        NUV_MARK(NUV_E_INVALID, kMarkRename);
        return 0;
    }
    if (nuv::sys_rename(old_name, new_name) != 0) {
        NUV_CAPTURE(NUV_E_RENAME, old_name);
        return 0;
    }
    return 1;
}

int NUVCALL T_ReplaceFiles(char **new_files, char **old_files, int count, char **backups)
{
    if (!new_files || !old_files || count < 0) {
        NUV_MARK(NUV_E_INVALID, kMarkReplace);
        return 0;
    }
    if (backups && !backups[0]) backups = nullptr;
    if (!backups) {
        for (int i = 0; i < count; ++i) {
            if (!new_files[i] || !old_files[i] || !exists_file(new_files[i])) continue;
            if (!exists_file(old_files[i])) {
                if (!T_DeleteFile(new_files[i])) return 0;
            } else if (!replace_one(new_files[i], old_files[i])) {
                return 0;
            }
        }
        return 1;
    }

    Backup *saved = static_cast<Backup *>(T_MemAlloc(sizeof(Backup) * (count ? count : 1), 1));
    if (!saved) return 0;
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        if (!old_files[i] || !exists_file(old_files[i])) continue;
        if (new_files[i] && same_file(new_files[i], old_files[i])) continue; // already in place: no backup
        if (strlen(old_files[i]) + sizeof kBackupSuffix > sizeof saved[i].name) {
            NUV_ERROR(NUV_E_PATH_TOOLONG, old_files[i]);
            ok = false;
            break;
        }
        strcpy(saved[i].name, old_files[i]);
        strcat(saved[i].name, kBackupSuffix);
        if (new_files[i] && exists_file(new_files[i])) {
            // a backup name taken fails here
            if (!(ok = save_beside(old_files[i], saved[i].name))) break;
            saved[i].kind = kBeside;
        } else if (!nuv::sys_move_file(old_files[i], saved[i].name)) {
            NUV_CAPTURE(NUV_E_RENAME, old_files[i]);
            ok = false;
        } else {
            saved[i].kind = kRenamed;
        }
    }
    for (int i = 0; ok && i < count; ++i) {
        if (!new_files[i] || !exists_file(new_files[i])) continue;
        if (saved[i].kind == kNoBackup) {
            if (strlen(new_files[i]) < static_cast<size_t>(kPathMax)) strcpy(backups[i], new_files[i]);
            continue;
        }
        ok = saved[i].replaced = replace_one(new_files[i], old_files[i]);
    }
    if (ok) {
        for (int i = 0; i < count; ++i)
            if (saved[i].kind != kNoBackup && backups[i]) strcpy(backups[i], saved[i].name);
    } else {
        // every old name gets its old content back, in one step each
        nuv::ErrorLockup keep;
        for (int i = 0; i < count; ++i) {
            if (saved[i].kind == kRenamed || saved[i].replaced)
                nuv::sys_move_file_ex(saved[i].name, old_files[i], MOVEFILE_REPLACE_EXISTING);
            else if (saved[i].kind == kBeside)
                nuv::sys_delete_file(saved[i].name);
        }
    }
    T_MemFree(saved);
    return ok;
}

int NUVCALL T_DuplicateFiles(const char *source, const char *target, const char *pattern, int create,
                             T_CopyFilter filter)
{
    if (!target || !pattern) {
        NUV_MARK(NUV_E_INVALID, kMarkDuplicateFiles);
        return 0;
    }
    if (!T_IsValidFilePath(source, NUV_E_PATH_INVALID)) return 0;
    if (create) {
        if (!T_CreateDir(target, 0)) return 0;
    } else if (!T_IsValidFilePath(target, NUV_E_PATH_INVALID)) {
        return 0;
    }
    int ok = clone_matching(source, target, pattern, filter);
    // The target is removed only when the caller asked for it to be created. Otherwise the files
    // cloned before the failure remain.
    if (!ok && create) {
        nuv::ErrorLockup keep;
        T_RemoveDir(target);
    }
    return ok;
}

int NUVCALL T_DuplicateDir(const char *source, const char *target, T_CopyFilter filter,
                           int must_be_new)
{
    if (!target) {
        NUV_MARK(NUV_E_INVALID, kMarkDuplicateDir);
        return 0;
    }
    if (!T_IsValidFilePath(source, NUV_E_PATH_INVALID)) return 0;
    return duplicate_tree(source, target, filter, must_be_new);
}

void NUVCALL T_ContrastFile(const char *a, const char *b, tagS_ContrastFile *result)
{
    if (!result) return;
    // Clearing all three first lets each later return leave exactly what has been established so
    // far, from sameDevice through sameDirectory to sameFile.
    result->sameDevice = result->sameDirectory = result->sameFile = 0;
    if (!a || !b) return;
    if (!a[0]) a = ".";
    if (!b[0]) b = ".";
    // Equal names are answered without touching the disk, so this result says nothing about
    // whether the path exists.
    if (same_text(a, b)) {
        result->sameDevice = result->sameDirectory = result->sameFile = 1;
        return;
    }
    tagS_FileStatus sa, sb;
    if (!T_GetFileStatus(a, &sa, 0) || !T_GetFileStatus(b, &sb, 0) || sa.device != sb.device) return;
    result->sameDevice = 1;

    char da[kPathMax], db[kPathMax];
    if (!containing_dir(a, sa.isDirectory, da) || !containing_dir(b, sb.isDirectory, db)) return;
    // A directory stands for itself, so its own status is kept. For a file, the status of its
    // containing directory is fetched instead.
    tagS_FileStatus ta = sa, tb = sb;
    if ((!sa.isDirectory && !T_GetFileStatus(da, &ta, 0)) || (!sb.isDirectory && !T_GetFileStatus(db, &tb, 0)))
        return;
    if (!same_status(ta, tb)) return;
    const bool both_dirs = sa.isDirectory && sb.isDirectory;
    const bool both_files = !sa.isDirectory && !sb.isDirectory;
    // The same directory text settles the matter without opening anything. Two files are then one
    // if their name parts match, while a file and a directory share only sameDirectory.
    if (same_text(da, db)) {
        result->sameDirectory = 1;
        if (both_files && same_text(name_part(a), name_part(b))) result->sameFile = 1;
        return;
    }
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // Volume serial and file index recognise one directory behind different spellings. For
    // C:\data\a.txt and C:\data\sub\..\a.txt the directory texts differ, but the indexes agree and
    // so do the names, which gives sameFile. File names are compared as text, so two hard links
    // with different names do not count as one file.
    if (file_identity(da, &ia)) {
        if (file_identity(db, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
            ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow) {
            result->sameDirectory = 1;
            if (both_dirs || (both_files && same_text(name_part(a), name_part(b)))) result->sameFile = 1;
        }
        return;
    }
    // Reached only when the first directory's identity cannot be read. Full paths are compared in
    // two parts, first the directory part of equal length, then the remaining name.
    char fa[kPathMax], fb[kPathMax];
    if (T_GetFileFullPath(a, fa) < 0 || T_GetFileFullPath(b, fb) < 0) return;
    int la = T_GetFileNamePathLength(fa), lb = T_GetFileNamePathLength(fb);
    if (la == lb && T_CompareCaseStr(fa, fb, la, path_charset()) == 0) {
        result->sameDirectory = 1;
        if (same_text(fa + la, fb + lb)) result->sameFile = 1;
    }
}

int NUVCALL T_SetFileTime(const char *target, const char *source)
{
    if (!target) {
        NUV_MARK(NUV_E_INVALID, kMarkSetTime);
        return 0;
    }
    FILETIME access, modified;
    if (source && T_GetValidStrOffset(const_cast<char *>(source), -1, nullptr) >= 0) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!nuv::sys_get_file_attributes_ex(source, GetFileExInfoStandard, &data)) {
            NUV_CAPTURE(NUV_E_FILE_STATUS2, source);
            return 0;
        }
        access = data.ftLastAccessTime;
        modified = data.ftLastWriteTime;
    } else {
        access = modified = now_filetime();
    }
    HANDLE h = nuv::sys_create_file(target, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE || !SetFileTime(h, nullptr, &access, &modified)) {
        NUV_CAPTURE(NUV_E_INVALID, target);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return 0;
    }
    CloseHandle(h);
    return 1;
}

unsigned long NUVCALL T_GetFileDeviceFree(const char *path, unsigned long *free_clusters,
                                          unsigned long *bytes_per_cluster)
{
    if (!path) {
        NUV_ERROR(NUV_E_PATH_INVALID, nullptr);
        return 0;
    }
    if (!free_clusters || !bytes_per_cluster) {
        NUV_MARK(NUV_E_INVALID, kMarkDeviceFree);
        return 0;
    }
    char root[kPathMax + 1];
    int colon = nuv::path_find(path, 0, ':', path_charset());
    if (colon >= kPathMax - 1) {
        // no root of that length exists, and it would not fit the buffer
        NUV_ERROR(NUV_E_PATH_TOOLONG, path);
        return 0;
    }
    if (colon >= 0) {
        memcpy(root, path, colon + 1);
        strcpy(root + colon + 1, "\\");
    }
    DWORD sectors = 0, bytes = 0, free_count = 0, total = 0;
    if (!nuv::sys_get_disk_free_space(colon >= 0 ? root : nullptr, &sectors, &bytes, &free_count, &total)) {
        NUV_CAPTURE(NUV_E_DEVICE_FREE, path);
        return 0;
    }
    *free_clusters = free_count;
    *bytes_per_cluster = sectors * bytes;
    if (total == 0) T_ClearError();
    return total;
}

int NUVCALL T_IsSameFileDevice(const char *a, const char *b)
{
    if (!a || !b) return 0;
    tagS_FileStatus sa, sb;
    // If either status cannot be read, the answer is 0, so 0 does not prove that the devices
    // differ.
    return T_GetFileStatus(a[0] ? a : ".", &sa, 0) && T_GetFileStatus(b[0] ? b : ".", &sb, 0) &&
           sa.device == sb.device;
}

int NUVCALL T_GetFileDeviceList(int line_form, char **list)
{
    void *block = nullptr;
    unsigned int capacity = 0, used = 0;
    int count = 0;
    auto add = [&](const char *text) {
        unsigned int n = static_cast<unsigned int>(strlen(text)) + 1;
        if (used + n > capacity && !T_MemResize(&block, used + n, 1024, &capacity)) return false;
        memcpy(static_cast<char *>(block) + used, text, n);
        if (line_form && used) static_cast<char *>(block)[used - 1] = '\n';
        used += n;
        ++count;
        return true;
    };
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(drives & (1u << i))) continue;
        char root[4] = {static_cast<char>('A' + i), ':', '\\', '\0'};
        if (nuv::sys_get_drive_type(root) != DRIVE_FIXED) continue;
        char fs[MAX_PATH + 1] = "";
        if (!nuv::sys_get_volume_information(root, nullptr, 0, nullptr, nullptr, nullptr, fs, sizeof fs)) {
            NUV_CAPTURE(NUV_E_DEVICE_FREE, root);
            T_MemFree(block);
            if (list) *list = nullptr;
            return -1;
        }
        tagS_FileStatus st;
        const char *access = "NA";
        if (T_GetFileStatus(root, &st, 0))
            access = st.readable ? (st.writable ? "RW" : "RO") : (st.writable ? "WO" : "NA");
        char description[MAX_PATH + 16];
        snprintf(description, sizeof description, "0:%s\t1:%s", fs, access);
        if (!add(root) || !add(description)) {
            T_MemFree(block);
            if (list) *list = nullptr;
            return -1;
        }
    }
    if (list) *list = static_cast<char *>(block);
    else T_MemFree(block);
    return count;
}

int NUVCALL T_DownloadToFile(const char *path, const void *buffer, unsigned int count)
{
    if (!path || (!buffer && count)) {
        NUV_ERROR(NUV_E_INVALID, path);
        return 0;
    }
    // An existing file keeps its content until all the new bytes are written.
    char temp[kPathMax];
    const bool replacing = disk_file(path) && sibling_name(path, temp);
    const char *into = replacing ? temp : path;
    tagHTFILE *f = T_CreateFile(into, 0, 0, nullptr, 0);
    if (!f) return 0;
    bool ok = T_WriteFile(f, buffer, count) == count && !T_FileError(f);
    if (!T_CloseFile(f)) ok = false;
    if (!ok) {
        nuv::ErrorLockup keep;
        T_DeleteFile(into);
        return 0;
    }
    return !replacing || settle(temp, path);
}

unsigned int NUVCALL T_UploadFromFile(const char *path, void *buffer, unsigned int count, int exact)
{
    if (!path || (!buffer && count)) {
        NUV_ERROR(NUV_E_INVALID, path);
        return 0;
    }
    tagHTFILE *f = T_OpenFile(path, 4, 0, nullptr, 0);
    if (!f) return 0;
    // An empty file and a file that cannot be opened both give 0, so the result alone does not
    // tell them apart.
    unsigned int n = T_ReadFile(f, buffer, count, exact);
    T_CloseFile(f);
    return n;
}

} // extern "C"
