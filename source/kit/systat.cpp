// System information: processors, physical memory, the usage record and the
// name of the operating system.
#include <stdio.h>
#include <string.h>

#include "kitbase.h"
#include "pathsys.h"
#include "shareex.h"
#include "systat.h"

namespace {

static const char kModule[] = "..\\..\\source\\kit\\systat";

const unsigned long kUnknown = 0xFFFFFFFF;

// Cached once known; kUnknown until the first reading.
unsigned long g_processors = kUnknown;
unsigned long g_memory_total = kUnknown;

using ProductInfoFn = BOOL(WINAPI *)(DWORD, DWORD, DWORD, DWORD, DWORD *);
ProductInfoFn volatile g_product_info;
LONG volatile g_product_info_known;

// Bytes rounded up to whole MiB.
unsigned long mib(unsigned long long bytes)
{
    return bytes == 0 ? 0 : static_cast<unsigned long>(((bytes - 1) >> 20) + 1);
}

// Layout of the shared statistics file: two rings of 32 doubles, where entries
// i and i + 16 hold the same sample, then the newest index and a reserved word.
const DWORD kStatBytes = 520;
struct StatFile {
    double elapsed[32];
    double idle[32];
    unsigned long volatile newest;
    unsigned long reserved;
};
static_assert(sizeof(StatFile) == kStatBytes, "statistics file is 520 bytes");

const DWORD kInterval = 60000;  // one sampling interval, milliseconds

using QueryFn = LONG(WINAPI *)(ULONG, void *, ULONG, ULONG *);
const LONG kLengthMismatch = static_cast<LONG>(0xC0000004);

StatFile *volatile g_view;
unsigned long g_key;
bool g_key_known;
HANDLE g_thread, g_stop;
LONG volatile g_ready;
HMODULE g_ntdll;
QueryFn g_query;

// Asks class with the first size, then the second on a length mismatch.
LONG query_two(ULONG cls, void *buffer, ULONG first, ULONG second)
{
    ULONG got = 0;
    LONG status = g_query(cls, buffer, first, &got);
    if (status == kLengthMismatch) status = g_query(cls, buffer, second, &got);
    return status;
}

// The processor times: idle seconds and elapsed seconds, both per processor.
bool processor_times(tagS_UsageInfo *info)
{
    alignas(8) unsigned char perf[312] = {};
    LONG status = query_two(2, perf, 312, 48);
    if (status == kLengthMismatch) status = query_two(8, perf, 312, 48);
    if (status != 0) return NUV_ERROR(NUV_E_STATISTICS, "NtQuerySystemInformation#2"), false;
    long long idle;
    memcpy(&idle, perf, sizeof idle);
    alignas(8) unsigned char day[48] = {};
    status = query_two(3, day, 32, 48);
    if (status != 0) return NUV_ERROR(NUV_E_STATISTICS, "NtQuerySystemInformation#3"), false;
    long long boot, now;
    memcpy(&boot, day, sizeof boot);
    memcpy(&now, day + 8, sizeof now);
    const double processors = info->processors;
    const double idle_ms = static_cast<double>(idle / 10000);
    const double elapsed_ms = static_cast<double>((now - boot) * static_cast<long long>(info->processors) / 10000);
    info->idle = idle_ms / (processors * 1000);
    info->elapsed = elapsed_ms / (processors * 1000);
    return true;
}

// The readings of the moment: processors, memory and, once the statistics
// are started, the processor times.
bool take_readings(tagS_UsageInfo *info)
{
    memset(info, 0, sizeof *info);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const DWORD processors = system.dwNumberOfProcessors;
    info->processors = processors == 0 || processors == 0xFFFFFFFF ? 1 : processors;

    if (g_query && !processor_times(info)) return false;

    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) {
        info->memoryTotal = mib(status.ullTotalPhys);
        info->memoryAvailable = mib(status.ullAvailPhys);
    } else {
        MEMORYSTATUS old;
        old.dwLength = sizeof old;
        GlobalMemoryStatus(&old);
        info->memoryTotal = mib(old.dwTotalPhys);
        info->memoryAvailable = mib(old.dwAvailPhys);
    }
    return true;
}

void stat_name(char *name, unsigned long key) { sprintf(name, "T%luSH.CPU", key); }

bool stat_path(char *path, unsigned long key)
{
    char folder[280];
    if (!nuv::share_folder(folder, sizeof folder)) return false;
    sprintf(path, "%sT%luSH.CPU", folder, key);
    return true;
}

// Maps the statistics of key: a server creates the file anew, a client takes
// the mapping of another process or else the file left by a server.
bool map_statistics(unsigned long key, bool server)
{
    char name[32], path[320];
    stat_name(name, key);
    if (!stat_path(path, key)) return false;
    HANDLE mapping = nullptr;
    if (!server) mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!mapping) {
        HANDLE file;
        if (server) {
            if (T_IsValidFileName(path)) nuv::sys_delete_file(path);
            file = nuv::sys_create_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        } else {
            file = nuv::sys_create_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (file == INVALID_HANDLE_VALUE) return NUV_CAPTURE_FILE(GetLastError(), path), false;
        mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kStatBytes, name);
        const DWORD made = GetLastError();
        CloseHandle(file);
        if (!mapping) return NUV_CAPTURE_FILE(made, name), false;
        if (server && made == ERROR_ALREADY_EXISTS) {
            CloseHandle(mapping);
            NUV_CAPTURE_FILE(ERROR_ALREADY_EXISTS, name);
            return false;
        }
    }
    void *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kStatBytes);
    const DWORD mapped = GetLastError();
    CloseHandle(mapping);
    if (!view) return NUV_CAPTURE_FILE(mapped, name), false;
    g_key = key;
    g_key_known = true;
    g_view = static_cast<StatFile *>(view);
    return true;
}

// Unmaps the view and deletes the file; another process holding the file
// open keeps it.
void close_mapping()
{
    if (g_view) UnmapViewOfFile(g_view);
    g_view = nullptr;
    if (g_key_known) {
        char path[320];
        nuv::ErrorLockup quiet;
        if (stat_path(path, g_key)) nuv::sys_delete_file(path);
    }
    g_key_known = false;
    g_key = 0;
    g_ready = 0;
}

void write_sample(StatFile *file, unsigned long index, const tagS_UsageInfo &info)
{
    file->elapsed[index] = file->elapsed[index + 16] = info.elapsed;
    file->idle[index] = file->idle[index + 16] = info.idle;
    MemoryBarrier();
    file->newest = index;  // last, so that readers find the sample whole
}

DWORD WINAPI sampler(void *)
{
    StatFile *file = g_view;
    tagS_UsageInfo info;
    if (file && take_readings(&info)) {
        for (unsigned long i = 0; i < 16; ++i) write_sample(file, i, info);
        write_sample(file, 0, info);
        file->reserved = 0;
        InterlockedExchange(&g_ready, 1);
        unsigned long index = 0;
        while (WaitForSingleObject(g_stop, kInterval) == WAIT_TIMEOUT) {
            if (!take_readings(&info)) break;
            index = (index + 1) & 15;
            write_sample(file, index, info);
        }
    }
    if (g_view) UnmapViewOfFile(g_view);
    g_view = nullptr;
    return 0;
}

void release_library()
{
    if (g_ntdll) T_DllClose(g_ntdll);
    g_ntdll = nullptr;
    g_query = nullptr;
}

// Returns the asked cached value, reading both on the first call.
unsigned long cached(unsigned long *asked)
{
    if (*asked != kUnknown) return *asked;
    tagS_UsageInfo info;
    if (!T_GetSystemUsageInfo(&info)) {
        *asked = 0;
        return 0;
    }
    if (g_processors == kUnknown) g_processors = info.processors;
    if (g_memory_total == kUnknown) g_memory_total = info.memoryTotal;
    return *asked;
}

// The system's product type for Vista and 7; 0 where the system has no such call.
DWORD product_type(const OSVERSIONINFOEXA &v)
{
    if (!g_product_info_known) {
        // an absent function is an answer, not an error of the caller's
        nuv::ErrorLockup quiet;
        HMODULE kernel = T_DllOpen("KERNEL32.DLL");
        if (kernel) {
            g_product_info = reinterpret_cast<ProductInfoFn>(T_DllLink(kernel, "GetProductInfo"));
            T_DllClose(kernel);  // KERNEL32 stays loaded for the life of the process
        }
        InterlockedExchange(&g_product_info_known, 1);
    }
    DWORD type = 0;
    ProductInfoFn query = g_product_info;
    if (!query || !query(v.dwMajorVersion, v.dwMinorVersion, v.wServicePackMajor, v.wServicePackMinor, &type))
        return 0;
    return type;
}

} // namespace

extern "C" {

int NUVCALL T_GetSystemUsageInfo(tagS_UsageInfo *info)
{
    if (!info) {
        NUV_MARK(NUV_E_INVALID, 701);
        return 0;
    }
    if (!take_readings(info)) return 0;
    const StatFile *file = g_view;
    if (!file) return 1;  // no earlier sample: the loads stay 0
    const unsigned long n = file->newest & 15;
    float *loads[] = {&info->load1, &info->load5, &info->load15};
    const unsigned long back[] = {1, 5, 15};
    for (int i = 0; i < 3; ++i) {
        const double elapsed = info->elapsed - file->elapsed[n + 16 - back[i]];
        const double idle = info->idle - file->idle[n + 16 - back[i]];
        *loads[i] = elapsed > 0 ? static_cast<float>((elapsed - idle) / elapsed) : 0.0f;
    }
    return 1;
}

int NUVCALL T_StartCPUStatistics(unsigned long key, int server)
{
    HMODULE ntdll = T_DllOpen("NTDLL.DLL");
    if (!ntdll) return 0;
    QueryFn query = reinterpret_cast<QueryFn>(T_DllLink(ntdll, "NtQuerySystemInformation"));
    if (!query) return T_DllClose(ntdll), 0;
    if (!server) {
        if (g_view) return T_DllClose(ntdll), 1;
        if (!map_statistics(key, false)) return T_DllClose(ntdll), 0;
        release_library();
        g_ntdll = ntdll;
        g_query = query;
        return 1;
    }
    if (g_thread) return T_DllClose(ntdll), 1;
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_stop) return NUV_CAPTURE(NUV_E_STATISTICS, "CreateEvent"), T_DllClose(ntdll), 0;
    release_library();
    g_ntdll = ntdll;
    g_query = query;
    g_ready = 0;
    if (map_statistics(key, true)) {
        g_thread = CreateThread(nullptr, 0, sampler, nullptr, 0, nullptr);
        if (!g_thread) NUV_CAPTURE(NUV_E_STATISTICS, "CreateThread");
        // the first sample is taken at once; poll briefly rather than a second at a time
        while (g_thread) {
            if (g_view && g_ready) return 1;
            if (WaitForSingleObject(g_thread, 20) == WAIT_OBJECT_0) break;
        }
    }
    if (g_thread) CloseHandle(g_thread);
    g_thread = nullptr;
    CloseHandle(g_stop);
    g_stop = nullptr;
    release_library();
    close_mapping();
    return 0;
}

void NUVCALL T_CloseCPUStatistics(void)
{
    if (g_thread) {
        if (!SetEvent(g_stop) || WaitForSingleObject(g_thread, kInterval) != WAIT_OBJECT_0)
            TerminateThread(g_thread, 1);
        CloseHandle(g_thread);
        CloseHandle(g_stop);
        g_thread = g_stop = nullptr;
    }
    release_library();
    close_mapping();
}

unsigned long NUVCALL T_GetProcessorAmount(void) { return cached(&g_processors); }

unsigned long NUVCALL T_GetMemoryTotalSize(void) { return cached(&g_memory_total); }

int NUVCALL T_GetOperationSystem(char *buffer, unsigned int size)
{
    if (!buffer || size < 2) {
        NUV_MARK(NUV_E_INVALID, 701);
        return 0;
    }
    nuv::OsFacts facts = {};
    OSVERSIONINFOEXA &v = facts.version;
    v.dwOSVersionInfoSize = sizeof v;
    T_ClearSystemError();
    facts.extended = GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&v)) != 0;
    if (!facts.extended) {
        memset(&v, 0, sizeof v);
        v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&v))) {
            NUV_CAPTURE(NUV_E_OS_IDENTIFY, nullptr);
            return 0;
        }
    }
    if (facts.extended && v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (v.dwMajorVersion == 6 && v.dwMinorVersion <= 1) facts.product = product_type(v);
        if (v.dwMajorVersion == 5 && v.dwMinorVersion == 2) {
            facts.server_r2 = GetSystemMetrics(SM_SERVERR2);
            SYSTEM_INFO native;
            GetNativeSystemInfo(&native);
            facts.native_arch = native.wProcessorArchitecture;
        }
    }
    nuv::os_name(facts, buffer, size);
    return 1;
}

} // extern "C"
