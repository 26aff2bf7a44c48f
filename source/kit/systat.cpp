// System information: processors, physical memory, the usage record and the
// name of the operating system.
#include <string.h>

#include "kitbase.h"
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

// The readings of the moment: processors and memory. The processor times are
// left 0 here; they come from the statistics, which are not started.
bool take_readings(tagS_UsageInfo *info)
{
    memset(info, 0, sizeof *info);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const DWORD processors = system.dwNumberOfProcessors;
    info->processors = processors == 0 || processors == 0xFFFFFFFF ? 1 : processors;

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
    // Without started statistics there is no earlier sample: loads stay 0.
    return take_readings(info) ? 1 : 0;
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
