// Names between the path charset and the system: the ANSI calls when the path
// charset is the code page's own, else the wide calls with the library's own
// conversions in both directions.
#include <errno.h>
#include <stdio.h>
#include <wchar.h>
#include <string.h>

#include "kitbase.h"
#include "charset.h"
#include "pathsys.h"
#include "pathtext.h"

static const char kModule[] = "..\\..\\source\\kit\\pathsys";

namespace {

typedef unsigned char byte;

constexpr size_t kInlineUnits = 2 * MAX_PATH;
constexpr size_t kMostUnits = 32768; // the longest path the wide calls know

// A wide text on the stack, or from the heap when it is longer.
class Wide {
public:
    Wide() = default;
    ~Wide() { if (heap_) T_MemFree(heap_); }
    Wide(const Wide &) = delete;
    Wide &operator=(const Wide &) = delete;

    wchar_t *data() { return heap_ ? heap_ : inline_; }
    DWORD capacity() const { return static_cast<DWORD>(capacity_); }
    // Room for units characters; the old content is not kept.
    bool reserve(size_t units)
    {
        if (units <= capacity_) return true;
        wchar_t *grown = static_cast<wchar_t *>(T_MemAlloc(static_cast<unsigned>(units * sizeof(wchar_t)), 0));
        if (!grown) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        if (heap_) T_MemFree(heap_);
        heap_ = grown;
        capacity_ = units;
        return true;
    }

private:
    wchar_t inline_[kInlineUnits];
    wchar_t *heap_ = nullptr;
    size_t capacity_ = kInlineUnits;
};

unsigned int path_charset() { return T_GetPathPanCharset(0); }
bool goes_wide(unsigned int cs) { return cs != nuv::ansi_path_charset(); }

unsigned long decode(const byte *p, unsigned *length, unsigned int cs)
{
    if (cs <= nuv::kCsUTF8) return nuv::local_decode(p, length, cs);
    *length = 1;
    return T_CharsubToUnicode(p[0], cs);
}

// The bytes of a code point in cs, 0 when cs has no form that reads back as
// the same character: a best-fit form would name another file.
int encode(unsigned long code, byte *out, unsigned int cs)
{
    if (cs > nuv::kCsUTF8) {
        const unsigned long b = T_UnicodeToCharsub(code, cs);
        out[0] = static_cast<byte>(b);
        return b ? 1 : 0;
    }
    const int n = nuv::local_encode(code, out, cs);
    if (!n) return 0;
    byte probe[8] = {};
    memcpy(probe, out, n);
    unsigned length = 0;
    return decode(probe, &length, cs) == code && length == static_cast<unsigned>(n) ? n : 0;
}

// Fails the call for a path the charset cannot carry: recorded, and left as
// the system error so that the caller's own capture reports the same.
void refuse(const char *path)
{
    NUV_ERROR(NUV_E_PATH_TOOLONG, path);
    errno = 0;
    SetLastError(NUV_E_PATH_TOOLONG);
}

// A path text of the path charset in UTF-16; a null path stays null.
class WidePath {
public:
    WidePath(const char *path, unsigned int cs) : ok_(path == nullptr), null_(path == nullptr)
    {
        if (path) ok_ = convert(path, cs);
    }
    bool ok() const { return ok_; }
    wchar_t *get() { return null_ ? nullptr : text_.data(); }

private:
    bool convert(const char *path, unsigned int cs)
    {
        // no character takes more units than bytes
        if (!text_.reserve(strlen(path) + 1)) return false;
        wchar_t *out = text_.data();
        for (const byte *p = reinterpret_cast<const byte *>(path); *p;) {
            unsigned length = 0;
            const unsigned long code = decode(p, &length, cs);
            if (!code || !length) {
                refuse(path);
                return false;
            }
            if (code >= 0x10000) {
                *out++ = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
                *out++ = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                *out++ = static_cast<wchar_t>(code);
            }
            p += length;
        }
        *out = L'\0';
        return true;
    }

    Wide text_;
    bool ok_, null_;
};

// The wide text in cs: writes whole characters while they fit in room bytes
// (and a NUL after them) and returns the length of the whole text, or -1 when
// a character has no exact form in cs.
int narrow(const wchar_t *w, char *out, size_t room, unsigned int cs)
{
    size_t total = 0, written = 0;
    bool writing = out != nullptr;
    while (*w) {
        unsigned long code = *w++;
        if (code >= 0xD800 && code <= 0xDBFF && *w >= 0xDC00 && *w <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (*w++ - 0xDC00);
        byte bytes[8];
        const int n = encode(code, bytes, cs);
        if (!n) return -1;
        total += n;
        if (writing && total <= room) {
            memcpy(out + written, bytes, n);
            written = total;
        } else {
            writing = false;
        }
    }
    if (out) out[written] = '\0';
    return static_cast<int>(total);
}

// The existing path w with each part that cs cannot hold replaced by its
// short name, into s; false when such a part has none.
bool short_form(const wchar_t *w, Wide &s, unsigned int cs)
{
    const size_t length = wcslen(w);
    size_t parts = 1;
    for (const wchar_t *p = w; *p; ++p) parts += *p == L'\\' || *p == L'/';
    // a short name has at most 12 units
    if (!s.reserve(length + 13 * parts + 1)) return false;
    wchar_t *out = s.data();
    size_t n = 0;
    for (const wchar_t *p = w; *p;) {
        const wchar_t *end = p;
        while (*end && *end != L'\\' && *end != L'/') ++end;
        wchar_t part[MAX_PATH + 1];
        const size_t k = static_cast<size_t>(end - p);
        if (k > MAX_PATH) return false;
        memcpy(part, p, k * sizeof(wchar_t));
        part[k] = L'\0';
        memcpy(out + n, p, k * sizeof(wchar_t));
        out[n + k] = L'\0';
        if (k && narrow(part, nullptr, 0, cs) < 0) {
            WIN32_FIND_DATAW found;
            HANDLE search = FindFirstFileW(out, &found);
            if (search == INVALID_HANDLE_VALUE) return false;
            FindClose(search);
            const size_t alt = wcslen(found.cAlternateFileName);
            if (!alt) return false;
            memcpy(out + n, found.cAlternateFileName, alt * sizeof(wchar_t));
            n += alt;
        } else {
            n += k;
        }
        if (*end) out[n++] = *end++;
        out[n] = L'\0';
        p = end;
    }
    out[n] = L'\0';
    return true;
}

// The length in cs of a name the system returned; when cs cannot hold it, w
// moves to its short form in s. -1, with 17419 as the system error, when
// neither form goes.
int settle(const wchar_t *&w, Wide &s, unsigned int cs)
{
    int n = narrow(w, nullptr, 0, cs);
    if (n < 0 && short_form(w, s, cs)) n = narrow(w = s.data(), nullptr, 0, cs);
    if (n < 0) {
        errno = 0;
        SetLastError(NUV_E_PATH_TOOLONG);
    }
    return n;
}

// A name the system returned, handed out as the ANSI calls do: its length
// when it fits the size, else the size needed with its NUL; 0 on failure.
DWORD give(const wchar_t *w, char *buffer, DWORD size, unsigned int cs)
{
    Wide s;
    const int n = settle(w, s, cs);
    if (n < 0) return 0;
    if (!buffer || static_cast<DWORD>(n) >= size) return static_cast<DWORD>(n) + 1;
    narrow(w, buffer, size - 1, cs);
    return static_cast<DWORD>(n);
}

// As give, for the calls that cut a long name to the buffer and then return
// the size (GetModuleFileName and its kind).
DWORD give_cut(const wchar_t *w, char *buffer, DWORD size, unsigned int cs)
{
    Wide s;
    const int n = settle(w, s, cs);
    if (n < 0 || !size) return 0;
    narrow(w, buffer, size - 1, cs);
    if (static_cast<DWORD>(n) < size) return static_cast<DWORD>(n);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

// Runs a wide call that takes (size, buffer) and answers with the length, or
// with the size it needs; grows the buffer until the text fits. 0: failed.
template <class Call> DWORD fetch(Wide &w, Call call)
{
    for (;;) {
        const DWORD n = call(w.capacity(), w.data());
        if (n < w.capacity()) return n;
        // a call that cuts the text answers with the full size
        const size_t want = n > w.capacity() ? n : 2 * static_cast<size_t>(w.capacity());
        if (want > kMostUnits + 1 || !w.reserve(want)) return 0;
    }
}

// Where the file name starts in a full path handed out, as the ANSI calls say.
void set_file_part(char *buffer, DWORD length, DWORD size, char **file_part, unsigned int cs)
{
    if (!file_part) return;
    *file_part = nullptr;
    if (!length || length >= size) return;
    const int k = nuv::path_dir_length(buffer, cs);
    if (static_cast<DWORD>(k) < length) *file_part = buffer + k;
}

// The entry under its short name; false when it has none.
bool take_short_name(WIN32_FIND_DATAA *a)
{
    if (!a->cAlternateFileName[0]) return false;
    strcpy(a->cFileName, a->cAlternateFileName);
    a->cAlternateFileName[0] = '\0';
    return true;
}

// A listing entry in the ANSI form; false when it has no name cs can hold.
bool take_entry(const WIN32_FIND_DATAW &w, WIN32_FIND_DATAA *a, unsigned int cs)
{
    a->dwFileAttributes = w.dwFileAttributes;
    a->ftCreationTime = w.ftCreationTime;
    a->ftLastAccessTime = w.ftLastAccessTime;
    a->ftLastWriteTime = w.ftLastWriteTime;
    a->nFileSizeHigh = w.nFileSizeHigh;
    a->nFileSizeLow = w.nFileSizeLow;
    a->dwReserved0 = w.dwReserved0;
    a->dwReserved1 = w.dwReserved1;
    const int alt = narrow(w.cAlternateFileName, a->cAlternateFileName, sizeof a->cAlternateFileName - 1, cs);
    if (alt < 0 || alt >= static_cast<int>(sizeof a->cAlternateFileName)) a->cAlternateFileName[0] = '\0';
    const int n = narrow(w.cFileName, a->cFileName, sizeof a->cFileName - 1, cs);
    return (n >= 0 && n < static_cast<int>(sizeof a->cFileName)) || take_short_name(a);
}

// The ANSI calls put "?" for a character the code page lacks; no file name
// holds one, and such a name opens nothing: take the short name instead.
bool take_entry(WIN32_FIND_DATAA *a)
{
    if (!strchr(a->cFileName, '?')) return true;
    return !strchr(a->cAlternateFileName, '?') && take_short_name(a);
}

// An ANSI answer that holds "?" lost a character the code page lacks: such a
// path opens nothing, and the wide call's answer in its short form replaces it.
bool lost(const char *buffer, DWORD length, DWORD size)
{
    return buffer && length && length <= size && memchr(buffer, '?', length < size ? length : size) != nullptr;
}

} // namespace

namespace nuv {

unsigned int ansi_path_charset()
{
    const UINT acp = GetACP();
    switch (acp) {
    case 936: case 54936: return kCsGB18030;
    case 950: return kCsBIG5;
    case 65001: return kCsUTF8;
    default: break;
    }
    if (acp >= 1250 && acp <= 1258) return acp;
    if (acp >= 28591 && acp <= 28605 && acp != 28602) return acp - 28590 + 1000; // ISO 8859 parts
    return 0;
}

bool path_goes_wide() { return goes_wide(path_charset()); }

HANDLE sys_create_file(const char *path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security,
                       DWORD disposition, DWORD flags, HANDLE model)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return CreateFileA(path, access, share, security, disposition, flags, model);
    WidePath w(path, cs);
    if (!w.ok()) return INVALID_HANDLE_VALUE;
    return CreateFileW(w.get(), access, share, security, disposition, flags, model);
}

BOOL sys_delete_file(const char *path)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return DeleteFileA(path);
    WidePath w(path, cs);
    return w.ok() && DeleteFileW(w.get());
}

DWORD sys_get_file_attributes(const char *path)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return GetFileAttributesA(path);
    WidePath w(path, cs);
    return w.ok() ? GetFileAttributesW(w.get()) : INVALID_FILE_ATTRIBUTES;
}

BOOL sys_get_file_attributes_ex(const char *path, GET_FILEEX_INFO_LEVELS level, void *data)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return GetFileAttributesExA(path, level, data);
    WidePath w(path, cs);
    return w.ok() && GetFileAttributesExW(w.get(), level, data);
}

BOOL sys_create_directory(const char *path, SECURITY_ATTRIBUTES *security)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return CreateDirectoryA(path, security);
    WidePath w(path, cs);
    return w.ok() && CreateDirectoryW(w.get(), security);
}

BOOL sys_remove_directory(const char *path)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return RemoveDirectoryA(path);
    WidePath w(path, cs);
    return w.ok() && RemoveDirectoryW(w.get());
}

// A call that takes two names: the ANSI form, or both names in UTF-16.
template <typename AnsiCall, typename WideCall>
BOOL two_names(const char *from, const char *to, AnsiCall ansi, WideCall wide)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return ansi(from, to);
    WidePath a(from, cs);
    if (!a.ok()) return FALSE;
    WidePath b(to, cs);
    return b.ok() && wide(a.get(), b.get());
}

BOOL sys_copy_file(const char *from, const char *to, BOOL fail_if_exists)
{
    return two_names(from, to, [&](const char *a, const char *b) { return CopyFileA(a, b, fail_if_exists); },
                     [&](const wchar_t *a, const wchar_t *b) { return CopyFileW(a, b, fail_if_exists); });
}

BOOL sys_move_file(const char *from, const char *to)
{
    return two_names(from, to, MoveFileA, MoveFileW);
}

BOOL sys_move_file_ex(const char *from, const char *to, DWORD flags)
{
    return two_names(from, to, [&](const char *a, const char *b) { return MoveFileExA(a, b, flags); },
                     [&](const wchar_t *a, const wchar_t *b) { return MoveFileExW(a, b, flags); });
}

BOOL sys_create_hard_link(const char *link, const char *existing)
{
    return two_names(link, existing, [](const char *a, const char *b) { return CreateHardLinkA(a, b, nullptr); },
                     [](const wchar_t *a, const wchar_t *b) { return CreateHardLinkW(a, b, nullptr); });
}

int sys_rename(const char *from, const char *to)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return rename(from, to);
    WidePath a(from, cs);
    if (!a.ok()) return -1;
    WidePath b(to, cs);
    return b.ok() ? _wrename(a.get(), b.get()) : -1;
}

HANDLE sys_find_first_file(const char *pattern, WIN32_FIND_DATAA *data)
{
    const unsigned int cs = path_charset();
    HANDLE search;
    bool taken;
    if (!goes_wide(cs)) {
        search = FindFirstFileA(pattern, data);
        taken = search != INVALID_HANDLE_VALUE && take_entry(data);
    } else {
        WidePath w(pattern, cs);
        if (!w.ok()) return INVALID_HANDLE_VALUE;
        WIN32_FIND_DATAW found;
        search = FindFirstFileW(w.get(), &found);
        taken = search != INVALID_HANDLE_VALUE && take_entry(found, data, cs);
    }
    if (search == INVALID_HANDLE_VALUE || taken || sys_find_next_file(search, data)) return search;
    // every entry was left out
    const DWORD error = GetLastError();
    FindClose(search);
    SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    return INVALID_HANDLE_VALUE;
}

BOOL sys_find_next_file(HANDLE search, WIN32_FIND_DATAA *data)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) {
        while (FindNextFileA(search, data))
            if (take_entry(data)) return TRUE;
        return FALSE;
    }
    WIN32_FIND_DATAW found;
    while (FindNextFileW(search, &found))
        if (take_entry(found, data, cs)) return TRUE;
    return FALSE;
}

// A folder the system names with (size, buffer): the ANSI answer while it is
// whole, else the wide one in the path charset.
template <typename AnsiCall, typename WideCall>
DWORD folder_name(DWORD size, char *buffer, AnsiCall ansi, WideCall wide)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) {
        const DWORD n = ansi(size, buffer);
        if (!lost(buffer, n, size)) return n;
    }
    Wide w;
    if (!fetch(w, wide)) return 0;
    return give(w.data(), buffer, size, cs);
}

DWORD sys_get_current_directory(DWORD size, char *buffer)
{
    return folder_name(size, buffer, GetCurrentDirectoryA, GetCurrentDirectoryW);
}

BOOL sys_set_current_directory(const char *path)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return SetCurrentDirectoryA(path);
    WidePath w(path, cs);
    return w.ok() && SetCurrentDirectoryW(w.get());
}

DWORD sys_get_full_path_name(const char *path, DWORD size, char *buffer, char **file_part)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return GetFullPathNameA(path, size, buffer, file_part);
    WidePath in(path, cs);
    if (!in.ok()) return 0;
    Wide w;
    if (!fetch(w, [&](DWORD n, wchar_t *b) { return GetFullPathNameW(in.get(), n, b, nullptr); })) return 0;
    const DWORD n = give(w.data(), buffer, size, cs);
    set_file_part(buffer, n, size, file_part, cs);
    return n;
}

DWORD sys_get_temp_path(DWORD size, char *buffer)
{
    return folder_name(size, buffer, GetTempPathA, GetTempPathW);
}

DWORD sys_get_environment_variable(const char *name, char *buffer, DWORD size)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return GetEnvironmentVariableA(name, buffer, size);
    WidePath key(name, cs);
    if (!key.ok()) return 0;
    Wide w;
    if (!fetch(w, [&](DWORD n, wchar_t *b) { return GetEnvironmentVariableW(key.get(), b, n); })) return 0;
    return give(w.data(), buffer, size, cs);
}

DWORD sys_search_path(const char *path, const char *file, const char *extension, DWORD size, char *buffer,
                      char **file_part)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return SearchPathA(path, file, extension, size, buffer, file_part);
    WidePath where(path, cs), name(file, cs), suffix(extension, cs);
    if (!where.ok() || !name.ok() || !suffix.ok()) return 0;
    Wide w;
    auto call = [&](DWORD n, wchar_t *b) { return SearchPathW(where.get(), name.get(), suffix.get(), n, b, nullptr); };
    if (!fetch(w, call)) return 0;
    const DWORD n = give(w.data(), buffer, size, cs);
    set_file_part(buffer, n, size, file_part, cs);
    return n;
}

BOOL sys_get_disk_free_space(const char *root, DWORD *sectors, DWORD *bytes, DWORD *free_clusters,
                             DWORD *clusters)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return GetDiskFreeSpaceA(root, sectors, bytes, free_clusters, clusters);
    WidePath w(root, cs);
    return w.ok() && GetDiskFreeSpaceW(w.get(), sectors, bytes, free_clusters, clusters);
}

UINT sys_get_drive_type(const char *root)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return GetDriveTypeA(root);
    WidePath w(root, cs);
    return w.ok() ? GetDriveTypeW(w.get()) : DRIVE_NO_ROOT_DIR;
}

BOOL sys_get_volume_information(const char *root, char *volume, DWORD volume_size, DWORD *serial,
                                DWORD *component_length, DWORD *flags, char *file_system, DWORD file_system_size)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs))
        return GetVolumeInformationA(root, volume, volume_size, serial, component_length, flags, file_system,
                                     file_system_size);
    WidePath w(root, cs);
    if (!w.ok()) return FALSE;
    wchar_t label[MAX_PATH + 1], system[MAX_PATH + 1];
    if (!GetVolumeInformationW(w.get(), label, MAX_PATH + 1, serial, component_length, flags, system, MAX_PATH + 1))
        return FALSE;
    const bool label_fits = !volume || give(label, volume, volume_size, cs) < volume_size;
    const bool system_fits = !file_system || give(system, file_system, file_system_size, cs) < file_system_size;
    if (label_fits && system_fits) return TRUE;
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
}

HMODULE sys_load_library(const char *name)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) return LoadLibraryA(name);
    WidePath w(name, cs);
    return w.ok() ? LoadLibraryW(w.get()) : nullptr;
}

DWORD sys_get_module_file_name(HMODULE module, char *buffer, DWORD size)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) {
        const DWORD n = GetModuleFileNameA(module, buffer, size);
        if (!lost(buffer, n, size)) return n;
    }
    Wide w;
    if (!fetch(w, [&](DWORD n, wchar_t *b) { return GetModuleFileNameW(module, b, n); })) return 0;
    return give_cut(w.data(), buffer, size, cs);
}

DWORD sys_get_module_file_name_ex(HMODULE psapi, HANDLE process, HMODULE module, char *buffer, DWORD size)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) {
        using NameFn = DWORD(WINAPI *)(HANDLE, HMODULE, char *, DWORD);
        auto name = reinterpret_cast<NameFn>(T_DllLink(psapi, "GetModuleFileNameExA"));
        const DWORD n = name ? name(process, module, buffer, size) : 0;
        if (!lost(buffer, n, size)) return n;
    }
    using NameFn = DWORD(WINAPI *)(HANDLE, HMODULE, wchar_t *, DWORD);
    auto name = reinterpret_cast<NameFn>(T_DllLink(psapi, "GetModuleFileNameExW"));
    if (!name) return 0;
    Wide w;
    if (!fetch(w, [&](DWORD n, wchar_t *b) { return name(process, module, b, n); })) return 0;
    return give_cut(w.data(), buffer, size, cs);
}

namespace {

BOOL process_step(HMODULE kernel, HANDLE snapshot, PROCESSENTRY32 *entry, bool first)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs)) {
        using WalkFn = BOOL(WINAPI *)(HANDLE, PROCESSENTRY32 *);
        auto walk = reinterpret_cast<WalkFn>(T_DllLink(kernel, first ? "Process32First" : "Process32Next"));
        return walk && walk(snapshot, entry);
    }
    using WalkFn = BOOL(WINAPI *)(HANDLE, PROCESSENTRY32W *);
    auto walk = reinterpret_cast<WalkFn>(T_DllLink(kernel, first ? "Process32FirstW" : "Process32NextW"));
    PROCESSENTRY32W w;
    w.dwSize = sizeof w;
    if (!walk || !walk(snapshot, &w)) return FALSE;
    entry->cntUsage = w.cntUsage;
    entry->th32ProcessID = w.th32ProcessID;
    entry->th32DefaultHeapID = w.th32DefaultHeapID;
    entry->th32ModuleID = w.th32ModuleID;
    entry->cntThreads = w.cntThreads;
    entry->th32ParentProcessID = w.th32ParentProcessID;
    entry->pcPriClassBase = w.pcPriClassBase;
    entry->dwFlags = w.dwFlags;
    // a bare file name has no short form to fall back on
    if (narrow(w.szExeFile, entry->szExeFile, sizeof entry->szExeFile - 1, cs) < 0) entry->szExeFile[0] = '\0';
    return TRUE;
}

} // namespace

BOOL sys_process_first(HMODULE kernel, HANDLE snapshot, PROCESSENTRY32 *entry)
{
    return process_step(kernel, snapshot, entry, true);
}

BOOL sys_process_next(HMODULE kernel, HANDLE snapshot, PROCESSENTRY32 *entry)
{
    return process_step(kernel, snapshot, entry, false);
}

BOOL sys_create_process(const char *application, char *command_line, SECURITY_ATTRIBUTES *process_security,
                        SECURITY_ATTRIBUTES *thread_security, BOOL inherit, DWORD flags, void *environment,
                        const char *directory, STARTUPINFOA *startup, PROCESS_INFORMATION *information)
{
    const unsigned int cs = path_charset();
    if (!goes_wide(cs))
        return CreateProcessA(application, command_line, process_security, thread_security, inherit, flags,
                              environment, directory, startup, information);
    WidePath program(application, cs), line(command_line, cs), where(directory, cs);
    WidePath desktop(startup->lpDesktop, cs), title(startup->lpTitle, cs);
    if (!program.ok() || !line.ok() || !where.ok() || !desktop.ok() || !title.ok()) return FALSE;
    STARTUPINFOW wide_startup;
    static_assert(sizeof wide_startup == sizeof *startup, "the two start-up records share their layout");
    memcpy(&wide_startup, startup, sizeof wide_startup);
    wide_startup.cb = sizeof wide_startup;
    wide_startup.lpReserved = nullptr;
    wide_startup.lpDesktop = desktop.get();
    wide_startup.lpTitle = title.get();
    return CreateProcessW(program.get(), line.get(), process_security, thread_security, inherit, flags, environment,
                          where.get(), &wide_startup, information);
}

} // namespace nuv
