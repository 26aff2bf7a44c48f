// Processes: the debug privilege, opening, opening up, ending and checking
// other processes, the program a process runs, relaunching the current
// program as a detached copy, shell commands, and clocks for measuring time.
#include <string.h>

#include <aclapi.h>
#include <tlhelp32.h>

#include "kitbase.h"
#include "pathsys.h"
#include "charstep.h"

// Wraps Win32 process handling and time reading in C functions that return small status codes.
// Ending a process and looking up its program both open it through T_OpenProcessHandle, which
// tries the debug privilege after a first refusal; the access and activity checks call OpenProcess
// directly. The outcome of the privilege attempt, the opened-up state of the current process and
// the chosen clock are kept for the whole program run. The relaunch starts the program again with
// a marking option, and the copy recognizes itself when it makes the same call and finds that
// option.
static const char kModule[] = "..\\..\\source\\kit\\process";

namespace {

// Both marks go with NUV_E_CORE_INVALID and tell which check of T_BootProcessOffline refused the
// option.
enum { kMarkEmptyOption = 21, kMarkBlankOption = 22 };
const unsigned long kProcessStart = NUV_E_START_THREAD; // 17423 covers processes as well

volatile LONG g_debug_state;         // 0 unknown, 1 enabled, -1 failed
// Set only after a success for pid 0, so a failed attempt is made again on the next call.
volatile LONG g_own_access_opened;   // the current process answered once
// One value holds both the choice of clock and its scale, so a chosen divisor must not be 0.
LONG64 g_clock_divisor;              // counts per millisecond; 1: system time; 0: not chosen

unsigned int path_charset() { return T_GetPathPanCharset(0); }

bool file_exists(const char *path) { return nuv::sys_get_file_attributes(path) != INVALID_FILE_ATTRIBUTES; }

// ---- opening a process to everybody ---------------------------------------------
//
// Other users' processes get what they need to tell whether this process runs,
// to wait for it and to ask what it is; everything else stays with the entries
// the process already has. A full null access list would also let them end it,
// read and write its memory and start threads in it.

const DWORD kEverybodyRights = SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION;

// Reads the access list, merges one entry for Everyone into it and writes the result back. The
// handle needs READ_CONTROL for the reading and WRITE_DAC for the writing.
bool grant_everybody(HANDLE process)
{
    PACL dacl = nullptr, merged = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(process, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &descriptor);
    if (error == ERROR_SUCCESS && dacl) {
        // A SID contains DWORD sub-authorities, so the byte array is aligned for them.
        alignas(DWORD) BYTE world[SECURITY_MAX_SID_SIZE];
        DWORD world_size = sizeof world;
        if (!CreateWellKnownSid(WinWorldSid, nullptr, world, &world_size)) {
            error = GetLastError();
        } else {
            EXPLICIT_ACCESSA entry;
            memset(&entry, 0, sizeof entry);
            entry.grfAccessPermissions = kEverybodyRights;
            // GRANT_ACCESS adds to the rights Everyone may already have; SET_ACCESS would replace
            // them.
            entry.grfAccessMode = GRANT_ACCESS;
            entry.grfInheritance = NO_INHERITANCE;
            entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
            entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
            // With TRUSTEE_IS_SID this field carries a pointer to the SID instead of a name, hence
            // the cast.
            entry.Trustee.ptstrName = reinterpret_cast<LPSTR>(world);
            error = SetEntriesInAclA(1, &entry, dacl, &merged);
            if (error == ERROR_SUCCESS)
                error = SetSecurityInfo(process, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        merged, nullptr);
        }
    }
    // (no access list at all already lets everybody in)
    if (merged) LocalFree(merged);
    // dacl points into descriptor, so it is released here and must not be freed on its own; the
    // merge has to be finished by then.
    if (descriptor) LocalFree(descriptor);
    // The access list calls return their error code, and LocalFree may change the last error, so
    // the code is stored last for the caller to pick up.
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

// ---- the program of a process -------------------------------------------------

using EnumModulesFn = BOOL(WINAPI *)(HANDLE, HMODULE *, DWORD, DWORD *);
using SnapshotFn = HANDLE(WINAPI *)(DWORD, DWORD);

// The two lookup functions below write into path without being told its size, so their callers
// must provide this many bytes.
const DWORD kPathRoom = 1024;

// Full path of the process's first module through the process status library.
bool program_by_status(unsigned long pid, char *path)
{
    HMODULE psapi = T_DllOpen("PSAPI.DLL");
    if (!psapi) return false;
    auto enum_modules = reinterpret_cast<EnumModulesFn>(T_DllLink(psapi, "EnumProcessModules"));
    bool found = false;
    if (enum_modules) {
        if (HANDLE process = T_OpenProcessHandle(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, 0, pid)) {
            HMODULE first = nullptr;
            DWORD needed = 0;
            T_ClearSystemError();
            if (!enum_modules(process, &first, sizeof first, &needed)) {
                NUV_CAPTURE(0, "EnumProcessModules");
            } else {
                DWORD n = nuv::sys_get_module_file_name_ex(psapi, process, first, path, kPathRoom);
                if (n == 0) {
                    NUV_CAPTURE(0, "GetModuleFileNameExA");
                } else {
                    path[n < kPathRoom ? n : kPathRoom - 1] = '\0';
                    found = true;
                }
            }
            CloseHandle(process);
        }
    }
    T_DllClose(psapi);
    return found;
}

// Executable name of the process's entry in a process snapshot.
bool program_by_snapshot(unsigned long pid, char *path)
{
    HMODULE kernel = T_DllOpen("KERNEL32.DLL");
    if (!kernel) return false;
    auto snapshot = reinterpret_cast<SnapshotFn>(T_DllLink(kernel, "CreateToolhelp32Snapshot"));
    bool found = false;
    if (snapshot) {
        T_ClearSystemError();
        HANDLE snap = snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE) {
            NUV_CAPTURE(0, "CreateToolhelp32Snapshot");
        } else {
            PROCESSENTRY32 entry;
            entry.dwSize = sizeof entry;
            for (BOOL more = nuv::sys_process_first(kernel, snap, &entry); more && !found;
                 more = nuv::sys_process_next(kernel, snap, &entry)) {
                if (entry.th32ProcessID != pid) continue;
                memcpy(path, entry.szExeFile, sizeof entry.szExeFile);
                path[sizeof entry.szExeFile - 1] = '\0';
                found = true;
            }
            CloseHandle(snap);
        }
    }
    T_DllClose(kernel);
    return found;
}

// ---- relaunching ----------------------------------------------------------------

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Appends an argument so that the new copy's runtime splits it back into the
// same text: one that holds blanks or quotes is quoted, others go as they are.
char *append_argument(char *out, const char *argument)
{
    // An empty argument is not plain: without quotes it would vanish from the command line and
    // shift those after it.
    bool plain = *argument != '\0';
    for (const char *p = argument; *p && plain; ++p) plain = !is_blank_char(*p) && *p != '"';
    if (plain) {
        size_t n = strlen(argument);
        memcpy(out, argument, n);
        return out + n;
    }
    *out++ = '"';
    size_t slashes = 0;
    for (const char *p = argument;; ++p) {
        if (*p == '\\') {
            ++slashes;
            *out++ = '\\';
            continue;
        }
        // backslashes before a quote (the closing one included) are doubled
        if (*p == '"' || *p == '\0') for (; slashes; --slashes) *out++ = '\\';
        slashes = 0;
        if (*p == '\0') break;
        if (*p == '"') *out++ = '\\';
        *out++ = *p;
    }
    *out++ = '"';
    return out;
}

// The copy's command line: "\"%s\" %s" of the program's file name and the
// option, then the arguments. Null when memory runs out (error recorded).
char *relaunch_command(int argc, char **argv, const char *option)
{
    char own[MAX_PATH];
    const char *program = argc > 0 && argv && argv[0] ? argv[0] : nullptr;
    if (!program) {
        DWORD n = nuv::sys_get_module_file_name(nullptr, own, sizeof own);
        own[n < sizeof own ? n : sizeof own - 1] = '\0';
        program = own;
    }
    program += T_GetFileNamePathLength(program);

    size_t room = strlen(program) + strlen(option) + 4;
    for (int i = 1; i < argc && argv; ++i)
        if (argv[i]) room += 2 * strlen(argv[i]) + 3;
    char *command = static_cast<char *>(T_MemAlloc(static_cast<unsigned int>(room + 1), 0));
    if (!command) return nullptr;
    char *out = command;
    *out++ = '"';
    out = static_cast<char *>(memcpy(out, program, strlen(program))) + strlen(program);
    *out++ = '"';
    *out++ = ' ';
    out = static_cast<char *>(memcpy(out, option, strlen(option))) + strlen(option);
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i]) continue;
        *out++ = ' ';
        out = append_argument(out, argv[i]);
    }
    *out = '\0';
    return command;
}

void delete_flag(const char *flagfile)
{
    nuv::ErrorLockup keep;
    T_DeleteFile(flagfile);
}

// ---- clocks ---------------------------------------------------------------------

// The performance counter is used only where the system time is coarser than a millisecond.
LONG64 clock_divisor()
{
    // one eight-byte load, without a locked instruction on every reading
    LONG64 divisor = __atomic_load_n(&g_clock_divisor, __ATOMIC_RELAXED);
    if (divisor) return divisor;
    divisor = 1;
    LARGE_INTEGER frequency;
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    // The increment is in 100 ns units, so 10000 is one millisecond. With 156250 (about 15.6 ms)
    // and a frequency of 10000000 the divisor becomes 10000. A frequency below 1000 would give 0,
    // the mark for a clock not yet chosen, hence the last test.
    if (QueryPerformanceFrequency(&frequency) && GetSystemTimeAdjustment(&adjustment, &increment, &disabled) &&
        increment > 10000 && frequency.QuadPart >= 1000)
        divisor = frequency.QuadPart / 1000;
    // Relaxed order is enough, as no other data is published through this value.
    __atomic_store_n(&g_clock_divisor, divisor, __ATOMIC_RELAXED);
    return divisor;
}

// Counts 100 ns units since the start of 1601, UTC.
unsigned __int64 system_time()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<unsigned __int64>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The counter, or 0 (and the system time from now on) when it cannot be read.
bool read_counter(unsigned __int64 *counter)
{
    LARGE_INTEGER value;
    if (QueryPerformanceCounter(&value)) {
        *counter = static_cast<unsigned __int64>(value.QuadPart);
        return true;
    }
    // Later readings then count from 1601 and cannot be compared with earlier ones taken from the
    // counter.
    __atomic_store_n(&g_clock_divisor, LONG64(1), __ATOMIC_RELAXED);
    return false;
}

unsigned __int64 filetime_value(const FILETIME &t)
{
    return (static_cast<unsigned __int64>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

} // namespace

extern "C" {

int NUVCALL T_BoostupProcessRight(void)
{
    // The outcome is kept for the life of the process: after a failure, later calls return 0
    // rather than -1 and do not try again.
    const LONG known = g_debug_state;
    if (known) return known > 0 ? 1 : 0;

    T_ClearSystemError();
    HANDLE token = nullptr;
    bool ok = false;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) {
        NUV_CAPTURE(0, "OpenProcessToken");
    } else {
        TOKEN_PRIVILEGES privileges;
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid)) {
            NUV_CAPTURE(0, "LookupPrivilegeValue");
        } else {
            T_ClearSystemError();
            // success with 1300 (not all assigned) means the token lacks the privilege
            ok = AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) &&
                 GetLastError() == ERROR_SUCCESS;
            if (!ok) NUV_CAPTURE(0, "AdjustTokenPrivileges");
        }
        CloseHandle(token);
    }
    // Any value other than 0 also stops T_OpenProcessHandle from asking for the privilege again.
    g_debug_state = ok ? 1 : -1;
    return ok ? 1 : -1;
}

HANDLE NUVCALL T_OpenProcessHandle(unsigned long access, int inherit, unsigned long pid)
{
    T_ClearSystemError();
    HANDLE process = OpenProcess(access, inherit ? TRUE : FALSE, pid);
    // Only a refusal is worth a second attempt, since the privilege cannot help with an unknown
    // pid. Once the state is set, the first OpenProcess already ran with whatever the privilege
    // gives.
    if (!process && GetLastError() == ERROR_ACCESS_DENIED && g_debug_state == 0) {
        T_BoostupProcessRight();
        T_ClearSystemError();
        process = OpenProcess(access, inherit ? TRUE : FALSE, pid);
    }
    if (!process) NUV_CAPTURE(0, "OpenProcess");
    return process;
}

int NUVCALL T_EnableProcessAccess(unsigned long pid)
{
    // Pid 0 stands for the current process. Its own id passed explicitly is neither looked up nor
    // remembered, so the work is done each time.
    const bool own = pid == 0;
    if (own) {
        if (g_own_access_opened) return 1;
        pid = GetCurrentProcessId();
    }
    T_ClearSystemError();
    HANDLE process = OpenProcess(READ_CONTROL | WRITE_DAC, FALSE, pid);
    if (!process) {
        NUV_CAPTURE(0, "OpenProcess");
        return 0;
    }
    const bool ok = grant_everybody(process);
    if (!ok) NUV_CAPTURE(0, "SetSecurityInfo");
    CloseHandle(process);
    if (ok && own) g_own_access_opened = 1;
    return ok ? 1 : 0;
}

// Returns 0 for pid 0, -1 when opening or ending fails, and 1 on success.
int NUVCALL T_TerminateProcess(unsigned long pid)
{
    if (pid == 0) return 0;
    HANDLE process = T_OpenProcessHandle(PROCESS_TERMINATE, 0, pid);
    if (!process) return -1;
    T_ClearSystemError();
    // The process gets exit code 0 and no chance to clean up. The call does not wait, so a result
    // of 1 can come before the process is gone.
    const BOOL ended = TerminateProcess(process, 0);
    if (!ended) NUV_CAPTURE(0, "TerminateProcess");
    CloseHandle(process);
    return ended ? 1 : -1;
}

int NUVCALL T_CheckProcessActive(unsigned long pid)
{
    if (pid == 0) return 0;
    if (pid == GetCurrentProcessId()) return 1;
    T_ClearSystemError();
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!process) {
        // refused: it exists, it only belongs to someone else
        if (GetLastError() != ERROR_ACCESS_DENIED) return 0;
        T_ClearSystemError();
        return 1;
    }
    // An ended process can still be opened while someone holds a handle to it, so the exit code
    // decides. If it cannot be read, the process counts as active.
    DWORD code = 0;
    const BOOL read = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return !read || code == STILL_ACTIVE ? 1 : 0;
}

void NUVCALL T_GetProcessProgram(unsigned long pid, char *name, unsigned int size)
{
    if (!name || size == 0) return;
    name[0] = '\0';
    if (size == 1) return;
    char path[kPathRoom];
    // If both lookups fail, name stays the empty string set above.
    if (!program_by_status(pid, path) && !program_by_snapshot(pid, path)) return;

    const unsigned int cs = path_charset();
    const int start = T_GetFileNamePathLength(path);
    int end = T_GetFileNameSuffixOffset(path);
    // No suffix inside the file name: everything after the directory is taken. For
    // C:\tools\run.exe, start 9 and end 12 give run.
    if (end < start) end = static_cast<int>(strlen(path));
    // whole characters only, up to size - 1 bytes
    int length = 0;
    while (start + length < end) {
        const int step = nuv::char_step(path, start + length, end, cs);
        // One byte is reserved for the terminator: size 3 cuts run to ru, and a two-byte character
        // of which just half would fit is left out.
        if (static_cast<unsigned int>(length + step) > size - 1) break;
        length += step;
    }
    memcpy(name, path + start, length);
    name[length] = '\0';
}

int NUVCALL T_BootProcessOffline(int argc, char **argv, const char *flagfile, const char *option)
{
    if (!option || !*option) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkEmptyOption);
        return -1;
    }
    for (const char *p = option; *p; ++p) {
        if (is_blank_char(*p)) {
            NUV_MARK(NUV_E_CORE_INVALID, kMarkBlankOption);
            return -1;
        }
    }
    for (int i = 1; i < argc && argv; ++i)
        if (argv[i] && TSTRCMPI(argv[i], option) == 0) return argc; // this is the copy

    const bool flagged = flagfile && *flagfile && !T_IsBlankStr(flagfile, -1, path_charset());
    if (flagged) {
        tagHTFILE *flag = T_CreateFile(flagfile, 0, 0, nullptr, 0);
        if (!flag) return -1;
        T_CloseFile(flag);
    }
    char *command = relaunch_command(argc, argv, option);
    if (!command) {
        if (flagged) delete_flag(flagfile);
        return -1;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION copy;
    T_ClearSystemError();
    const BOOL started = nuv::sys_create_process(nullptr, command, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                                                 nullptr, nullptr, &startup, &copy);
    if (!started) {
        NUV_CAPTURE(kProcessStart, command);
        T_MemFree(command);
        if (flagged) delete_flag(flagfile);
        return -1;
    }
    T_MemFree(command);

    // The copy says it is up by deleting the flag file; one that ends first never will.
    int result = 0;
    while (flagged && file_exists(flagfile)) {
        Sleep(900);
        if (WaitForSingleObject(copy.hProcess, 100) == WAIT_OBJECT_0) {
            if (file_exists(flagfile)) {
                delete_flag(flagfile);
                result = -2;
            }
            break;
        }
    }
    CloseHandle(copy.hThread);
    CloseHandle(copy.hProcess);
    return result;
}

int NUVCALL T_RunShellCommand(const char *command)
{
    char shell[MAX_PATH];
    DWORD n = nuv::sys_get_environment_variable("COMSPEC", shell, sizeof shell);
    if (n == 0 || n >= sizeof shell) {
        OSVERSIONINFOA version;
        memset(&version, 0, sizeof version);
        version.dwOSVersionInfoSize = sizeof version;
        const bool nt = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
        strcpy(shell, nt ? "cmd.exe" : "command.com");
    }
    if (!command) {
        char found[MAX_PATH];
        return nuv::sys_search_path(nullptr, shell, nullptr, sizeof found, found, nullptr) != 0 ? 1 : 0;
    }
    const size_t room = strlen(shell) + strlen(command) + 8;
    char *line = static_cast<char *>(T_MemAlloc(static_cast<unsigned int>(room), 0));
    if (!line) return -1;
    char *out = line;
    *out++ = '"';
    out = static_cast<char *>(memcpy(out, shell, strlen(shell))) + strlen(shell);
    memcpy(out, "\" /c ", 5);
    out += 5;
    strcpy(out, command);

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION run;
    T_ClearSystemError();
    // the command shares the caller's standard handles, as the runtime's system() does
    const BOOL started =
        nuv::sys_create_process(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &run);
    if (!started) NUV_CAPTURE(0, shell);
    T_MemFree(line);
    if (!started) return -1;
    CloseHandle(run.hThread);
    WaitForSingleObject(run.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(run.hProcess, &code);
    CloseHandle(run.hProcess);
    return static_cast<int>(code);
}

unsigned __int64 NUVCALL T_GetMillisecondTime(void)
{
    const LONG64 divisor = clock_divisor();
    if (divisor == 1) return system_time() / 10000;
    unsigned __int64 counter;
    // A failed reading returns 0 this once; the next call uses the system time.
    if (!read_counter(&counter)) return 0;
    return counter / static_cast<unsigned __int64>(divisor);
}

unsigned __int64 NUVCALL T_GetMicrosecondTime(void)
{
    const LONG64 divisor = clock_divisor();
    if (divisor == 1) return system_time() / 10;
    unsigned __int64 counter;
    if (!read_counter(&counter)) return 0;
    // counter * 1000 / divisor, split so that the product cannot overflow
    const unsigned __int64 d = static_cast<unsigned __int64>(divisor);
    // With d = 10000 and counter = 123456789 this is 12345 * 1000 + 6789 * 1000 / 10000 =
    // 12345678.
    return counter / d * 1000 + counter % d * 1000 / d;
}

unsigned long NUVCALL T_GetProcessTimeCost(float *seconds)
{
    if (seconds) *seconds = 0.0f;
    FILETIME created, ended, kernel, user;
    T_ClearSystemError();
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        NUV_CAPTURE(0, "GetProcessTimes");
        return 0;
    }
    // Processor time of all threads together, so it can exceed the time elapsed.
    const unsigned __int64 used = filetime_value(kernel) + filetime_value(user); // 100 ns units
    if (seconds) *seconds = static_cast<float>(static_cast<double>(used) / 1e7);
    // Rounds to the nearest second: 14900000 units give 1, 15000000 give 2.
    return static_cast<unsigned long>((used + 5000000) / 10000000);
}

} // extern "C"
