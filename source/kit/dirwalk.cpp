// Directory enumeration with a wildcard pattern, and the bulk operations on
// top of it: deleting files, emptying and removing trees, walking them.
// Bulk operations stay inside the directory named: a junction or symbolic
// link found in it is removed as a link and never walked into.
#include <string.h>

#include "kitbase.h"
#include "pathsys.h"
#include "dirwalk.h"
#include "pathtext.h"

// Lists a directory through a search object that asks Windows for all entries and filters them
// itself by pattern and kind. Opening fixes the directory prefix, first and next step through the
// entries that pass, and closing frees the object. Operations on many entries run through
// for_each_entry, which joins prefix and name and stops at the first callback result below 1.
// Emptying and removing call each other to go down a tree, files before subdirectories, and the
// search handle on a directory is closed before that directory is removed.
static const char kModule[] = "..\\..\\source\\kit\\dirwalk";

namespace {

const int kPathMax = 260;
const int kPatternMax = 80;
// Room for the longest join: a given directory of 257 characters with its separator, a name of 259
// and the NUL make 518.
const int kWalkBuffer = 520;

enum { kMarkDeleteFiles = 30, kMarkSearchFiles = 33 };

void end_search(tagHTDIR *d)
{
    if (d->search != INVALID_HANDLE_VALUE) FindClose(d->search);
    d->search = INVALID_HANDLE_VALUE;
}

bool has_dot(const char *name, unsigned int cs) { return nuv::path_find(name, 0, '.', cs) >= 0; }

bool passes(tagHTDIR *d)
{
    const char *name = d->find.cFileName;
    strcpy(d->name_copy, name);
    T_ToUpperStr(d->name_copy, sizeof d->name_copy, d->charset);
    // Both sides are in upper case, the pattern since T_FindDirReset; the name handed out keeps
    // its own case.
    if (T_CompareWildcardStr(d->name_copy, d->pattern, '*', 0, d->charset) != 0) return false;
    if (d->dotless && has_dot(name, d->charset)) return false;
    // The dot test drops "." and "..", which would send a tree walk round in circles or out of the
    // tree. Other directories whose names begin with a dot are passed over too.
    if (nuv::entry_is_dir(d)) return d->want_dirs && name[0] != '.';
    return d->want_files != 0;
}

const char *next_passing(tagHTDIR *d)
{
    while (nuv::sys_find_next_file(d->search, &d->find))
        if (passes(d)) return d->find.cFileName;
    T_ClearSystemError(); // the end of the listing is no error
    return nullptr;
}

// Deletes one file; one that is not there counts as deleted.
int delete_one(const char *path)
{
    // Files held in memory go with their disk names, so a cleanup clears both.
    if (T_MFSCheckActive()) return T_MFSDeleteFile(path);
    if (nuv::sys_delete_file(path)) return 1;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
        T_ClearSystemError();
        return 1;
    }
    NUV_CAPTURE(NUV_E_INVALID, path);
    return 0;
}

bool is_link(const char *path)
{
    DWORD a = nuv::sys_get_file_attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

int remove_link(const char *path)
{
    // A directory link goes with RemoveDirectory on Windows; a link the host
    // made (as Wine shows it) only goes with DeleteFile.
    DWORD a = nuv::sys_get_file_attributes(path);
    BOOL ok = (a & FILE_ATTRIBUTE_DIRECTORY) && nuv::sys_remove_directory(path);
    if (!ok) ok = nuv::sys_delete_file(path);
    if (!ok) {
        NUV_CAPTURE(NUV_E_DIR_REMOVE, path);
        return 0;
    }
    return 1;
}

// Calls fn(path, is_link) for every passing entry; stops at the first result < 1.
template <typename F> int for_each_entry(const char *dir, const char *pattern, int files, int dirs, F fn)
{
    tagHTDIR *d = T_FindDirOpen(dir, pattern, files, dirs);
    if (!d) return -1;
    char path[kWalkBuffer];
    int result = 1;
    for (const char *name = T_FindDirFirst(d); name; name = T_FindDirNext(d)) {
        if (!nuv::entry_path(d, name, path, sizeof path)) {
            NUV_ERROR(NUV_E_PATH_TOOLONG, name);
            result = -1;
            break;
        }
        result = fn(path, nuv::entry_is_link(d));
        if (result < 1) break;
        // Results above 1 are levelled to 1, so callers can compare with 1 for complete success.
        result = 1;
    }
    T_FindDirClose(d);
    return result;
}

// Visits the files of a directory before its subdirectories. Returns 2 when a real subdirectory
// was walked, 1 when there was none, and otherwise the result below 1 that stopped the walk,
// handed up through each level.
int travel(const char *dir, T_PathCallback callback, void *context)
{
    int r = for_each_entry(dir, "*", 1, 0, [&](const char *path, bool) { return callback(context, path); });
    if (r < 1) return r;
    bool walked = false;
    r = for_each_entry(dir, "*", 0, 1, [&](const char *path, bool link) {
        if (link) return 1; // what a link points at lies outside the tree
        walked = true;
        int sub = travel(path, callback, context);
        return sub < 1 ? sub : 1;
    });
    if (r < 1) return r;
    return walked ? 2 : 1;
}

} // namespace

namespace nuv {

bool entry_path(const tagHTDIR *d, const char *name, char *out, size_t size)
{
    size_t n = strlen(name);
    if (static_cast<size_t>(d->dir_length) + n + 1 > size) return false;
    memcpy(out, d->dir, d->dir_length);
    memcpy(out + d->dir_length, name, n + 1);
    return true;
}

} // namespace nuv

extern "C" {

tagHTDIR *NUVCALL T_FindDirOpen(const char *dir, const char *pattern, int want_files, int want_dirs)
{
    tagHTDIR *d = static_cast<tagHTDIR *>(T_MemAlloc(sizeof(tagHTDIR), 1));
    if (!d) return nullptr;
    d->search = INVALID_HANDLE_VALUE;
    d->charset = T_GetPathPanCharset(0);
    if (!dir) {
        DWORD n = nuv::sys_get_current_directory(kPathMax, d->dir);
        if (n == 0 || n >= static_cast<DWORD>(kPathMax)) {
            NUV_CAPTURE(NUV_E_PATH_INVALID, nullptr);
            T_MemFree(d);
            return nullptr;
        }
    } else if (strlen(dir) + 2 > static_cast<size_t>(kPathMax - 1)) { // + separator and "*"
        NUV_ERROR(NUV_E_PATH_TOOLONG, dir);
        T_MemFree(d);
        return nullptr;
    } else {
        strcpy(d->dir, dir);
    }
    if (!T_IsValidFilePath(d->dir, NUV_E_PATH_INVALID)) {
        T_MemFree(d);
        return nullptr;
    }
    T_AppendSubdirSymbol(d->dir, 0);
    d->dir_length = static_cast<int>(strlen(d->dir));
    strcpy(d->pattern, "*");
    if (!T_FindDirReset(d, pattern, want_files, want_dirs)) {
        T_FindDirClose(d);
        return nullptr;
    }
    return d;
}

int NUVCALL T_FindDirReset(tagHTDIR *d, const char *pattern, int want_files, int want_dirs)
{
    if (!d) return 1;
    if (pattern) {
        bool accepted = T_GetFileNamePathLength(pattern) == 0 && strlen(pattern) <= static_cast<size_t>(kPatternMax);
        if (accepted) {
            strcpy(d->pattern, pattern);
            // A line feed ends the pattern and asks for names without a dot, unless the pattern
            // has one itself: "READ*" with a line feed matches README but not README.TXT, while
            // "*.C" with one works like plain "*.C".
            int feed = nuv::path_find(d->pattern, 0, '\n', d->charset);
            d->dotless = 0;
            if (feed >= 0) {
                d->pattern[feed] = '\0';
                d->dotless = !has_dot(d->pattern, d->charset);
            }
        }
        // A refused or empty pattern falls back to "*", so the object stays usable; want_files and
        // want_dirs keep their old values.
        if (!accepted || !d->pattern[0]) {
            T_SetLastErrorEx(NUV_E_INVALID, pattern, d->charset, kModule, __LINE__);
            strcpy(d->pattern, "*");
            d->dotless = 0;
            return 0;
        }
    }
    T_ToUpperStr(d->pattern, sizeof d->pattern, d->charset);
    d->want_files = want_files;
    d->want_dirs = want_dirs;
    return 1;
}

const char *NUVCALL T_FindDirFirst(tagHTDIR *d)
{
    if (!d || (!d->want_files && !d->want_dirs)) return nullptr;
    end_search(d);
    strcpy(d->dir + d->dir_length, "*");
    d->search = nuv::sys_find_first_file(d->dir, &d->find);
    d->dir[d->dir_length] = '\0';
    if (d->search == INVALID_HANDLE_VALUE) {
        T_ClearSystemError();
        return nullptr;
    }
    return passes(d) ? d->find.cFileName : next_passing(d);
}

const char *NUVCALL T_FindDirNext(tagHTDIR *d)
{
    if (!d || d->search == INVALID_HANDLE_VALUE) return nullptr;
    return next_passing(d);
}

void NUVCALL T_FindDirClose(tagHTDIR *d)
{
    if (!d) return;
    end_search(d);
    T_MemFree(d);
}

int NUVCALL T_DeleteFile(const char *path)
{
    if (!path || !path[0]) return 1;
    DWORD a = nuv::sys_get_file_attributes(path);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
        NUV_ERROR(NUV_ERRNO_EISDIR, path);
        return 0;
    }
    return delete_one(path);
}

int NUVCALL T_DeleteFiles(const char *dir, const char *pattern)
{
    // With a null dir T_FindDirOpen would take the current directory, so it is refused here. A
    // null pattern is let through and stands for all files directly in dir.
    if (!dir) {
        NUV_MARK(NUV_E_INVALID, kMarkDeleteFiles);
        return 0;
    }
    int r = for_each_entry(dir, pattern, 1, 0, [](const char *path, bool) { return delete_one(path); });
    return r == 1;
}

int NUVCALL T_CleanseDir(const char *dir)
{
    if (!T_IsValidFilePath(dir, NUV_E_PATH_INVALID)) return 0;
    int r = for_each_entry(dir, "*", 1, 0, [](const char *path, bool) { return delete_one(path); });
    if (r != 1) return 0;
    // T_RemoveDir calls this function again for a subdirectory, so a tree is emptied from the
    // bottom up; a link is removed there without being entered.
    r = for_each_entry(dir, "*", 0, 1, [](const char *path, bool) { return T_RemoveDir(path); });
    return r == 1;
}

int NUVCALL T_RemoveDir(const char *dir)
{
    // "" would be the current directory: like "." it is left alone
    if (!dir || !dir[0] || !TSTRCMP(dir, "..") || !TSTRCMP(dir, ".")) return 1;
    if (!T_IsValidFilePath(dir, 0)) return 1;
    if (is_link(dir)) return remove_link(dir);
    if (!T_CleanseDir(dir)) return 0;
    if (!nuv::sys_remove_directory(dir)) {
        NUV_CAPTURE(NUV_E_DIR_REMOVE, dir);
        return 0;
    }
    return 1;
}

// Returns 0 without a callback and -1 for a bad directory or a null pattern; otherwise 1, or the
// result below 1 that ended the search.
int NUVCALL T_SearchFiles(const char *dir, const char *pattern, T_PathCallback callback,
                          void *context)
{
    if (!callback) return 0;
    if (!T_IsValidFilePath(dir, NUV_E_PATH_INVALID)) return -1;
    if (!pattern) {
        NUV_MARK(NUV_E_INVALID, kMarkSearchFiles);
        return -1;
    }
    return for_each_entry(dir, pattern, 1, 0, [&](const char *path, bool) { return callback(context, path); });
}

int NUVCALL T_TravelDir(const char *dir, T_PathCallback callback, void *context)
{
    if (!callback) return 0;
    if (!T_IsValidFilePath(dir, NUV_E_PATH_INVALID)) return -1;
    return travel(dir, callback, context);
}

} // extern "C"
