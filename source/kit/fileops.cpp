// File operations by name: the status record of an entry, its size.
#include <ctype.h>
#include <string.h>

#include "kitbase.h"
#include "pathsys.h"

// Reports what a named entry is and how large it is, and changes the size of an existing file.
// T_GetFileStatus does the main work: it tidies a copy of the name, asks for its attributes, falls
// back to opening it as a device, and derives the flags from the mode bits. T_GetFileSize builds
// on that record and T_GetFileSizeEx on T_GetFileSize, so a failure is reported at the level that
// finds it and passed up as 0. T_SetFileSize stands apart and works through its own handle.
static const char kModule[] = "..\\..\\source\\kit\\filepath";

namespace {

enum { kMarkSetSize = 36, kMarkStatus = 38 };

constexpr unsigned long kPathLimit = 260;

enum : unsigned {
    kModeDirectory = 0x4000, kModeRegular = 0x8000, kModePipe = 0x1000, kModeCharDevice = 0x2000,
    kModeRead = 0x100, kModeWrite = 0x80, kModeExecute = 0x40,
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The result is clamped, not wrapped: times up to the start of 1970, including an all-zero
// FILETIME, give 0, and times too late for 32 bits give 0xFFFFFFFF. Fractions are dropped, so
// 25000000 ticks past the epoch give 2.
unsigned seconds_since_1970(const FILETIME &t)
{
    const unsigned __int64 ticks = (static_cast<unsigned __int64>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    const unsigned __int64 epoch = 116444736000000000ull; // 1970-01-01 in 100 ns since 1601
    if (ticks <= epoch) return 0;
    const unsigned __int64 s = (ticks - epoch) / 10000000u;
    return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(s);
}

bool executable_name(const char *path)
{
    const size_t n = strlen(path);
    // The length test comes first so that n - 4 cannot wrap. For "tool.exe" n is 8, the dot is at
    // 4 and the comparison starts at 5.
    if (n < 4 || path[n - 4] != '.') return false;
    static const char *const kSuffixes[] = {"exe", "cmd", "bat", "com"};
    for (const char *s : kSuffixes)
        if (TSTRCMPI(path + n - 3, s) == 0) return true;
    return false;
}

// Drive number (0 for A:) of the path, through its full form for relative paths.
unsigned drive_of(const char *path)
{
    char full[MAX_PATH];
    const char *p = path;
    if (!(isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':')) {
        DWORD n = nuv::sys_get_full_path_name(path, sizeof full, full, nullptr);
        if (n == 0 || n >= sizeof full) return 0;
        p = full;
    }
    if (isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':')
        return static_cast<unsigned>(toupper(static_cast<unsigned char>(p[0])) - 'A');
    return 0;
}

// Devices (console, pipes) have no attributes; their handle says what they are.
bool device_status(const char *path, unsigned *mode, unsigned __int64 *size)
{
    HANDLE h = nuv::sys_create_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    bool known = true;
    if (type == FILE_TYPE_CHAR) {
        *mode = kModeCharDevice;
    } else if (type == FILE_TYPE_PIPE) {
        DWORD waiting = 0;
        if (PeekNamedPipe(h, nullptr, 0, nullptr, &waiting, nullptr)) *size = waiting;
        *mode = kModePipe;
    } else {
        known = false;
    }
    CloseHandle(h);
    return known;
}

void fill_flags(tagS_FileStatus *st)
{
    // Copies the owner's permission bits to the group and other positions. A regular read-write
    // file goes from 0x8180 to 0x81B6. The type bits lie above both masks and are not disturbed.
    st->mode |= (st->mode >> 3 & 0x38) | (st->mode >> 6 & 7);
    st->isDirectory = (st->mode & kModeDirectory) != 0;
    st->isPipe = (st->mode & kModePipe) != 0;
    st->isCharDevice = (st->mode & kModeCharDevice) != 0;
    st->isRegular = (st->mode & kModeRegular) != 0;
    st->readable = (st->mode & kModeRead) != 0;
    st->writable = (st->mode & kModeWrite) != 0;
    st->executable = (st->mode & kModeExecute) != 0;
}

void refuse(unsigned long code, const char *path, unsigned long report)
{
    // Only zero or nonzero matters in report; the code sent is the caller's first argument. The
    // invalid case is marked without the path, which may be null there.
    if (!report) {
        T_ClearSystemError();
        return;
    }
    if (code == NUV_E_INVALID)
        NUV_MARK(NUV_E_INVALID, kMarkStatus);
    else
        NUV_ERROR(code, path);
}

} // namespace

extern "C" {

int NUVCALL T_GetFileStatus(char const *path, tagS_FileStatus *status, unsigned long code)
{
    tagS_FileStatus st;
    memset(&st, 0, sizeof st);
    if (status) *status = st;
    if (!path || !*path) {
        refuse(NUV_E_INVALID, path, code);
        return 0;
    }
    size_t n = strlen(path);
    if (n >= kPathLimit) {
        refuse(NUV_E_PATH_TOOLONG, path, code);
        return 0;
    }
    char name[kPathLimit + 2];
    memcpy(name, path, n + 1);
    // Trailing separators go, but a root ("\" or "C:\") stays a root.
    while (n > 1 && is_separator(name[n - 1]) && !(n == 3 && name[1] == ':')) name[--n] = '\0';
    if (n == 2 && name[1] == ':' && isalpha(static_cast<unsigned char>(name[0]))) {
        name[2] = '.'; // a bare drive: that drive's current directory
        name[3] = '\0';
    }

    T_ClearSystemError();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (nuv::sys_get_file_attributes_ex(name, GetFileExInfoStandard, &data)) {
        st.size = (static_cast<unsigned __int64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        st.ctime = seconds_since_1970(data.ftCreationTime);
        st.mtime = seconds_since_1970(data.ftLastWriteTime);
        st.atime = seconds_since_1970(data.ftLastAccessTime);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            st.mode = kModeDirectory | kModeExecute;
        else
            st.mode = kModeRegular | (executable_name(name) ? unsigned(kModeExecute) : 0u);
        st.mode |= kModeRead;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) st.mode |= kModeWrite;
    } else {
        const DWORD error = GetLastError();
        if (!device_status(name, &st.mode, &st.size)) {
            if (code) {
                SetLastError(error);
                NUV_CAPTURE(code == 0xFFFFFFFFul ? static_cast<unsigned long>(NUV_E_FILE_STATUS2) : code, path);
            }
            return 0;
        }
        st.mode |= kModeRead | kModeWrite;
    }
    st.links = 1;
    st.device = st.rdevice = drive_of(name);
    fill_flags(&st);
    if (status) *status = st;
    return 1;
}

int NUVCALL T_GetFileSize(char const *path, unsigned __int64 *size)
{
    if (size) *size = 0;
    tagS_FileStatus st;
    if (!T_GetFileStatus(path, &st, NUV_E_FILE_STATUS2)) return 0;
    if (st.isDirectory) {
        NUV_ERROR(NUV_E_INVALID, path);
        return 0;
    }
    // All ones is not accepted as a size; T_SetFileSize refuses the same value.
    if (st.size == 0xFFFFFFFFFFFFFFFFull) {
        NUV_ERROR(NUV_E_FILE_TOOLARGE, path);
        return 0;
    }
    // An empty file is a success, yet T_GetFileSizeEx returns 0 for it just as for a failure.
    // Clearing the error here lets its callers tell the two apart.
    if (st.size == 0) T_ClearError();
    if (size) *size = st.size;
    return 1;
}

unsigned long NUVCALL T_GetFileSizeEx(char const *path, unsigned long limit)
{
    // Keeps the result below 0xFFFFFFFF whatever the caller asks. A limit of 0 means 0x7FFFFFFF,
    // so a file of 3000000000 bytes is then too large, though it would fit the return type.
    if (limit == 0xFFFFFFFFul) limit = 0xFFFFFFFEul;
    if (limit == 0) limit = 0x7FFFFFFFul;
    unsigned __int64 size = 0;
    if (!T_GetFileSize(path, &size)) return 0;
    if (size > limit) {
        NUV_ERROR(NUV_E_FILE_TOOLARGE, path);
        return 0;
    }
    return static_cast<unsigned long>(size);
}

int NUVCALL T_SetFileSize(char const *path, unsigned __int64 size)
{
    if (!path || size == 0xFFFFFFFFFFFFFFFFull) {
        NUV_MARK(NUV_E_INVALID, kMarkSetSize);
        return 0;
    }
    T_ClearSystemError();
    HANDLE h = nuv::sys_create_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        NUV_CAPTURE(NUV_E_FILE_SETSIZE, path);
        return 0;
    }
    LARGE_INTEGER end;
    end.QuadPart = static_cast<__int64>(size);
    int ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    if (!ok) NUV_CAPTURE(NUV_E_FILE_SETSIZE, path);
    CloseHandle(h);
    return ok;
}

} // extern "C"
