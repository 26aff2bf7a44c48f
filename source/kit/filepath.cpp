// Path texts, validity of paths, full paths and the current directory.
// Every search for a separator, colon or dot steps over whole characters of
// the path charset: the second byte of a double-byte character is never a "\".
#include <string.h>

#include "kitbase.h"
#include "pathsys.h"
#include "pathtext.h"

// Takes path texts apart, checks them against the disk, and reads or changes the current
// directory. The text functions find directory part, suffix and trailing separators through the
// nuv helpers and the path charset, and edit the caller's buffer in place. The directory functions
// combine them: T_GetParentDir and T_GotoProgramDir cut a path, trim it and then use or return it.
// T_UnderlieDir uses nearly all of these steps, climbing from a path through its parents until one
// matches the base.
static const char kModule[] = "..\\..\\source\\kit\\filepath";

namespace {

// Counts the terminating zero, so the longest accepted text has 259 bytes.
const int kPathMax = 260;

enum { kMarkCurrentDirSize = 35, kMarkCreateDir = 34 };

unsigned int path_charset() { return T_GetPathPanCharset(0); }

// Start of the last character and the start of the run of single-byte
// separators that ends the path (== length when it does not end with one).
void path_tail(const char *path, unsigned int cs, int *length, int *separator_run)
{
    int i = 0, run = 0;
    while (path[i]) {
        int k = nuv::char_step(path, i, -1, cs);
        // run moves past each character that is not a separator, so it stops where the final
        // separators begin. "C:\a\\" gives length 6 and run 4. The k == 1 test keeps a double-byte
        // character from counting as a separator.
        if (!(k == 1 && nuv::is_separator(path[i]))) run = i + k;
        i += k;
    }
    *length = i;
    *separator_run = run;
}

bool is_bare_drive(const char *path)
{
    // The order of the tests matters: each one proves that the next byte is still inside the
    // string.
    return nuv::is_drive_letter(path[0]) && path[1] == ':' && path[2] == '\0';
}

// "" "." and "\" stand for the current directory and the current drive's root.
bool is_trivially_valid(const char *path)
{
    return !path[0] || !strcmp(path, ".") || !strcmp(path, "\\");
}

} // namespace

extern "C" {

int NUVCALL T_GetFileNamePathLength(const char *path)
{
    return nuv::path_dir_length(path, path ? path_charset() : 0);
}

void NUVCALL T_GetFileNamePath(char *out, const char *path)
{
    if (!out) return;
    int n = T_GetFileNamePathLength(path);
    // memmove allows out and path to be the same buffer, which cuts the name off in place. out
    // needs room for the directory part and a zero.
    memmove(out, path, n);
    out[n] = '\0';
}

int NUVCALL T_GetFileNameSuffixOffset(const char *path)
{
    if (!path) return -1;
    const unsigned int cs = path_charset();
    // The search starts after the directory part, so dots in directory names don't count, and the
    // loop keeps the last one found. "C:\a.b\c.tar.gz" gives 12, the offset of the dot itself;
    // without a dot the result is negative.
    int dot = nuv::path_find(path, nuv::path_dir_length(path, cs), '.', cs);
    for (int next = dot; next >= 0; next = nuv::path_find(path, next + 1, '.', cs)) dot = next;
    return dot;
}

void NUVCALL T_AppendSubdirSymbol(char *path, int force)
{
    if (!path) return;
    int length, run;
    path_tail(path, path_charset(), &length, &run);
    // A separator would change the meaning here: an empty path would become the root, and "C:"
    // would turn from the drive's current directory into its root. It is therefore added only with
    // force. The buffer must have room for one more byte.
    if (length == 0 || is_bare_drive(path)) {
        if (!force) return;
    } else if (run < length) {
        return; // ends with a separator already
    }
    path[length] = '\\';
    path[length + 1] = '\0';
}

void NUVCALL T_DeappendSubdirSymbol(char *path)
{
    if (!path) return;
    int end, run;
    path_tail(path, path_charset(), &end, &run);
    // The first character always stays, so "\\" shrinks to "\". The break keeps the separator of a
    // drive root: "C:\\" ends as "C:\", not "C:".
    while (end > 1 && end > run) {
        if (path[end - 1] == '\\' && end == 3 && nuv::is_drive_letter(path[0]) && path[1] == ':') break;
        --end;
    }
    path[end] = '\0';
}

const char *NUVCALL T_CorrectSubdirSymbol(char *path)
{
    if (!path) return nullptr;
    for (char *p = path; *p; ++p)
        if (*p == '/') *p = '\\'; // a slash byte is never part of a double-byte character
    return path;
}

// Returns 1 for a full "C:\x", -1 for a path that starts with a backslash or is relative to a
// drive, such as "C:x", and 0 for the rest. Only backslashes count, so run T_CorrectSubdirSymbol
// first if slashes may occur.
int NUVCALL T_IsAbsoluteDevice(const char *path)
{
    if (!path) return 0;
    if (path[0] == '\\') return -1;
    if (nuv::is_drive_letter(path[0]) && path[1] == ':') return path[2] == '\\' ? 1 : -1;
    return 0;
}

int NUVCALL T_IsValidFilePath(const char *path, unsigned long code)
{
    if (!path) {
        if (code) T_SetLastError(code, nullptr, kModule, __LINE__);
        else T_ClearSystemError();
        return 0;
    }
    if (is_trivially_valid(path)) return 1;
    DWORD attributes = nuv::sys_get_file_attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (code) {
            if (code == 0xFFFFFFFFUL) code = NUV_E_PATH_INVALID;
            if (NUV_CAPTURE(code, path) == ERROR_FILE_NOT_FOUND) NUV_ERROR(ERROR_PATH_NOT_FOUND, path);
        }
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 1;
    if (code) NUV_ERROR(NUV_ERRNO_ENOTDIR, path);
    else T_ClearSystemError();
    return 0;
}

int NUVCALL T_IsValidFileName(const char *path)
{
    if (!path || is_trivially_valid(path)) return 0;
    DWORD attributes = nuv::sys_get_file_attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int NUVCALL T_GetFileFullPath(const char *path, char *out)
{
    const int kWork = 4356;
    char full[kWork];
    if (!path || !path[0]) path = ".";
    DWORD n = nuv::sys_get_full_path_name(path, kWork, full, nullptr);
    if (n == 0) {
        NUV_CAPTURE(NUV_E_FILE_STATUS, path);
        return -1;
    }
    if (n >= static_cast<DWORD>(kPathMax)) {
        if (n >= static_cast<DWORD>(kWork)) full[kWork - 1] = '\0';
        NUV_ERROR(NUV_E_PATH_TOOLONG, full);
        return -1;
    }
    if (out) memcpy(out, full, n + 1);
    if (T_IsValidFileName(full)) return nuv::path_dir_length(full, path_charset());
    return static_cast<int>(n);
}

char *NUVCALL T_GetCurrentDir(char *buffer, int size)
{
    char *allocated = nullptr;
    if (!buffer) {
        buffer = allocated = static_cast<char *>(T_MemAlloc(kPathMax, 0));
        if (!buffer) return nullptr;
        size = kPathMax;
    } else if (size <= 0) {
        NUV_MARK(NUV_E_INVALID, kMarkCurrentDirSize);
        return nullptr;
    }
    DWORD n = nuv::sys_get_current_directory(static_cast<DWORD>(size), buffer);
    if (n == 0 || n >= static_cast<DWORD>(size)) {
        if (n) SetLastError(ERROR_INSUFFICIENT_BUFFER); // the directory does not fit the buffer
        NUV_CAPTURE(NUV_E_CURRENT_DIR, nullptr);
        T_MemFree(allocated);
        return nullptr;
    }
    return buffer;
}

char *NUVCALL T_GetParentDir(char *buffer, int size)
{
    char *dir = T_GetCurrentDir(buffer, size);
    if (!dir) return nullptr;
    T_DeappendSubdirSymbol(dir);
    dir[T_GetFileNamePathLength(dir)] = '\0';
    // Removes the separator the cut may leave: "C:\a\b" ends as "C:\a". The current directory
    // itself is not changed, and ownership is as in T_GetCurrentDir.
    T_DeappendSubdirSymbol(dir);
    return dir;
}

int NUVCALL T_ChangeDir(const char *dir)
{
    if (!dir || strlen(dir) >= static_cast<size_t>(kPathMax)) {
        NUV_ERROR(NUV_E_PATH_INVALID, dir);
        return 0;
    }
    char copy[kPathMax];
    strcpy(copy, dir);
    T_DeappendSubdirSymbol(copy);
    if (!copy[0] || !strcmp(copy, ".")) return 1;
    if (!nuv::sys_set_current_directory(copy)) {
        NUV_CAPTURE(NUV_E_PATH_INVALID, dir);
        return 0;
    }
    return 1;
}

int NUVCALL T_GotoProgramDir(const char *path)
{
    int n = T_GetFileNamePathLength(path);
    if (n >= kPathMax) {
        NUV_ERROR(NUV_E_PATH_TOOLONG, path);
        return 0;
    }
    if (n == 0) return 1;
    char dir[kPathMax + 2]; // room for the "\" and "." appended below
    memcpy(dir, path, n);
    dir[n] = '\0';
    T_DeappendSubdirSymbol(dir);
    // "C:\app" becomes "C:\app\.", while a bare "C:" becomes "C:.", the current directory of that
    // drive. Adding a separator to the bare drive would lead to its root instead.
    if (!is_bare_drive(dir)) T_AppendSubdirSymbol(dir, 1);
    strcat(dir, ".");
    return T_ChangeDir(dir);
}

int NUVCALL T_CreateDir(const char *dir, int)
{
    if (!dir) {
        NUV_MARK(NUV_E_INVALID, kMarkCreateDir);
        return 0;
    }
    if (!nuv::sys_create_directory(dir, nullptr)) {
        NUV_CAPTURE(NUV_E_DIR_CREATE, dir);
        return 0;
    }
    return 1;
}

// The same texts for the name of an open buffered file; a null handle has the empty name.
int NUVCALL T_GetFilePathLength(tagHTFILE *handle)
{
    return handle ? T_GetFileNamePathLength(T_GetFileName(handle)) : 0;
}

void NUVCALL T_GetFilePath(tagHTFILE *handle, char *out)
{
    if (!out) return;
    if (!handle) out[0] = '\0';
    else T_GetFileNamePath(out, T_GetFileName(handle));
}

int NUVCALL T_GetFileSuffixOffset(tagHTFILE *handle)
{
    return handle ? T_GetFileNameSuffixOffset(T_GetFileName(handle)) : -1;
}

int NUVCALL T_IsSameFilePath(const char *a, const char *b)
{
    if (!a || !b) return 0;
    // Equal texts are enough, even if nothing exists under that name. Different texts can still
    // lead to one directory, so those are compared on disk, which needs both to exist.
    if (T_CompareCaseStr(const_cast<char *>(a), const_cast<char *>(b), -1, path_charset()) == 0) return 1;
    if (!T_IsValidFilePath(a, 0) || !T_IsValidFilePath(b, 0)) return 0;
    tagS_ContrastFile c;
    T_ContrastFile(a, b, &c);
    return c.sameFile;
}

int NUVCALL T_IsSameFileName(const char *a, const char *b)
{
    if (!a || !b) return 0;
    if (T_CompareCaseStr(const_cast<char *>(a), const_cast<char *>(b), -1, path_charset()) == 0) return 1;
    if (!T_IsValidFileName(a) || !T_IsValidFileName(b)) return 0;
    tagS_ContrastFile c;
    T_ContrastFile(a, b, &c);
    return c.sameFile;
}

// A directory counts as lying under itself. With base "C:\a", the path "C:\a\b\c" is tried as is,
// then as "C:\a\b", then as "C:\a", which matches.
int NUVCALL T_UnderlieDir(const char *base, const char *path)
{
    char root[kPathMax];
    if (!base || !base[0]) base = ".";
    if (strlen(base) >= sizeof root) return 0;
    strcpy(root, base);
    T_DeappendSubdirSymbol(root); // "C:\a\" and "C:\a" are one directory

    char copy[kPathMax] = "";
    if (path) {
        strncpy(copy, path, kPathMax - 1);
        copy[kPathMax - 1] = '\0';
    }
    bool made_full = false, took_current = false;
    for (;;) {
        if (!copy[0]) {
            // A relative path with no existing part is cut down to nothing, and the climb goes on
            // from the current directory. This may happen only once, or the loop would not end.
            if (took_current || !T_GetCurrentDir(copy, sizeof copy)) return 0;
            took_current = true;
        }
        // The path is made full at the first level that exists as a directory. Once is enough,
        // because the parents of a full path are full too.
        if (!made_full && T_IsValidFilePath(copy, 0)) {
            char full[kPathMax];
            if (T_GetFileFullPath(copy, full) >= 0) strcpy(copy, full);
            made_full = true;
        }
        T_DeappendSubdirSymbol(copy);
        if (T_IsSameFilePath(root, copy)) return 1;
        size_t before = strlen(copy);
        copy[T_GetFileNamePathLength(copy)] = '\0';
        T_DeappendSubdirSymbol(copy);
        if (strlen(copy) >= before) return 0; // a root: nothing above it
    }
}

} // extern "C"
