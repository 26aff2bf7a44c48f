/*
 * Checks the text the library gives for an operating system and its figures for processors and
 * memory. nuv::os_name works from an OsFacts record, so the tables can run through many systems on
 * a single machine. Small builders fill such records: version, type and suite come first, then
 * with adds product type, R2 mark and processor architecture. The exported functions are tried on
 * the running system, where Windows' own calls provide the expected values.
 */
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "testkit.h"
#include "../source/kit/systat.h"

using testkit::prompt;

namespace {

nuv::OsFacts facts(DWORD platform, DWORD major, DWORD minor, BYTE type = 0, WORD suite = 0)
{
    // Zeroing leaves the product type at 0, which stands for none, and the R2 mark off until with
    // sets them.
    nuv::OsFacts f = {};
    f.version.dwOSVersionInfoSize = sizeof f.version;
    f.version.dwPlatformId = platform;
    f.version.dwMajorVersion = major;
    f.version.dwMinorVersion = minor;
    f.version.wProductType = type;
    f.version.wSuiteMask = suite;
    f.extended = true;
    return f;
}

nuv::OsFacts nt(DWORD major, DWORD minor, BYTE type, WORD suite = 0) { return facts(VER_PLATFORM_WIN32_NT, major, minor, type, suite); }

// Carries a workstation type and the personal suite that must not show: 5.1 gives plain "Windows
// XP" here, but "Windows XP Home" with the extended record.
nuv::OsFacts basic(DWORD major, DWORD minor)
{
    nuv::OsFacts f = nt(major, minor, VER_NT_WORKSTATION, VER_SUITE_PERSONAL);  // ignored without the extended record
    f.extended = false;
    return f;
}

// Major version 4 throughout; the minor number 0, 10 or 90 selects 95, 98 or Me. The service text
// has to fit the record's fixed array.
nuv::OsFacts nine(DWORD minor, const char *service)
{
    nuv::OsFacts f = facts(VER_PLATFORM_WIN32_WINDOWS, 4, minor);
    strcpy(f.version.szCSDVersion, service);
    return f;
}

// Changes its own copy and overwrites all three fields, so arguments left out fall back to no R2
// and Intel.
nuv::OsFacts with(nuv::OsFacts f, DWORD product, int r2 = 0, WORD arch = PROCESSOR_ARCHITECTURE_INTEL)
{
    f.product = product;
    f.server_r2 = r2;
    f.native_arch = arch;
    return f;
}

std::string name_of(const nuv::OsFacts &f)
{
    // Longer than the names in the tables, so nothing is cut here.
    char buffer[128];
    nuv::os_name(f, buffer, sizeof buffer);
    return buffer;
}

const BYTE kWork = VER_NT_WORKSTATION, kDc = VER_NT_DOMAIN_CONTROLLER, kServer = VER_NT_SERVER;

TEST(OsName, VersionsAndSuites)
{
    struct Case { nuv::OsFacts f; const char *name; };
    // Rows with several suite bits fix which one wins: Datacenter beats Enterprise for 5.2, while
    // Enterprise beats Datacenter for 6.0. A 5.2 workstation counts as Windows XP only on AMD64.
    // Versions without a name of their own, such as 6.2 and 10.0, give "Windows NT" and the
    // numbers, even with a product type set.
    const Case cases[] = {
        {facts(VER_PLATFORM_WIN32s, 3, 11), "Windows3.11 Win32s"},
        {nine(0, " C"), "Windows95 ISR2"},
        {nine(0, " B"), "Windows95 ISR2"},
        {nine(0, " A"), "Windows95"},
        {nine(0, ""), "Windows95"},
        {nine(10, " A "), "Windows98 SE"},
        {nine(10, ""), "Windows98"},
        {nine(90, ""), "Windows Me"},
        {facts(VER_PLATFORM_WIN32_WINDOWS, 4, 3), "Windows 4.3"},
        {nt(3, 51, kWork), "Windows NT3.51"},
        {nt(3, 10, kServer), "Windows NT3.51"},
        {basic(3, 51), "Windows NT3.51"},
        {basic(4, 0), "Windows NT4.0"},
        {basic(5, 0), "Windows 2000"},
        {basic(5, 1), "Windows XP"},
        {basic(5, 2), "Windows Server 2003"},
        {basic(6, 1), "Windows NT6.1"},
        {nt(4, 0, kWork), "Windows NT4.0 Workstation"},
        {nt(4, 0, kServer, VER_SUITE_ENTERPRISE), "Windows Server4.0 Enterprise"},
        {nt(4, 0, kServer), "Windows Server4.0 Standard"},
        {nt(4, 0, kDc), "Windows NT4.0"},
        {nt(5, 0, kWork), "Windows 2000 Professional"},
        {nt(5, 0, kServer, VER_SUITE_DATACENTER | VER_SUITE_ENTERPRISE), "Windows 2000 Server Datacenter"},
        {nt(5, 0, kDc, VER_SUITE_ENTERPRISE), "Windows 2000 Server Advanced"},
        {nt(5, 0, kServer), "Windows 2000 Server"},
        {nt(5, 1, kWork, VER_SUITE_PERSONAL), "Windows XP Home"},
        {nt(5, 1, kWork), "Windows XP Professional"},
        {with(nt(5, 2, kServer, VER_SUITE_ENTERPRISE), 0, 1), "Windows Server 2003 R2 Enterprise"},
        {with(nt(5, 2, kServer, VER_SUITE_STORAGE_SERVER), 0, 0), "Windows Storage Server 2003 Standard"},
        {nt(5, 2, kServer, VER_SUITE_WH_SERVER), "Windows Home Server Standard"},
        {with(nt(5, 2, kWork), 0, 0, PROCESSOR_ARCHITECTURE_AMD64), "Windows XP Professional"},
        {with(nt(5, 2, kWork, VER_SUITE_DATACENTER), 0, 0, PROCESSOR_ARCHITECTURE_AMD64), "Windows XP Professional"},
        {nt(5, 2, kWork), "Windows Server 2003"},
        {nt(5, 2, kServer, VER_SUITE_COMPUTE_SERVER | VER_SUITE_DATACENTER), "Windows Server 2003 Cluster"},
        {nt(5, 2, kServer, VER_SUITE_DATACENTER | VER_SUITE_ENTERPRISE), "Windows Server 2003 Datacenter"},
        {nt(5, 2, kDc, VER_SUITE_ENTERPRISE | VER_SUITE_BLADE), "Windows Server 2003 Enterprise"},
        {nt(5, 2, kServer, VER_SUITE_BLADE), "Windows Server 2003 Web"},
        {nt(5, 2, kServer), "Windows Server 2003 Standard"},
        {nt(6, 0, kWork, VER_SUITE_PERSONAL), "Windows Vista Home"},
        {nt(6, 0, kWork), "Windows Vista Workstation"},
        {nt(6, 0, kServer, VER_SUITE_ENTERPRISE | VER_SUITE_DATACENTER), "Windows Server 2008 Enterprise"},
        {nt(6, 0, kServer, VER_SUITE_DATACENTER), "Windows Server 2008 Datacenter"},
        {nt(6, 0, kDc), "Windows Server 2008 Standard"},
        {nt(6, 1, kWork, VER_SUITE_PERSONAL), "Windows 7"},  // no product type, minor 1: nothing added
        {nt(6, 1, kServer), "Windows Server 2008 R2"},
        {with(nt(6, 0, kWork), 19), "Windows Vista"},  // a product type without an edition
        {with(nt(6, 1, kServer), 8), "Windows Server 2008 R2 Datacenter"},
        {nt(6, 2, kWork), "Windows NT6.2"},
        {with(nt(10, 0, kWork), 48), "Windows NT10.0"},
        {nt(2, 0, kWork), "Windows NT2.0"},
    };
    for (const Case &c : cases) EXPECT_EQ(name_of(c.f), c.name);
}

TEST(OsName, EditionsByProductType)
{
    struct Row { const char *edition; std::initializer_list<DWORD> types; };
    const Row rows[] = {
        {" Ultimate", {1, 28, 71}},
        {" Basic", {2, 5, 67}},
        {" Premium", {3, 26, 68}},
        {" Enterprise", {4, 10, 14, 15, 27, 38, 41, 70}},
        {" Business", {6, 9, 16, 24, 30, 31, 32, 35, 58}},
        {" Standard", {7, 13, 36, 40}},
        {" Datacenter", {8, 12, 37, 39}},
        {" Starter", {11, 47, 66}},
        {" Web", {17, 29}},
        {" Cluster", {18}},
        {" Storage", {20, 21, 22, 23}},
        {" Foundation", {33}},
        {" HyperV", {42}},
        {" Professional", {48, 49, 69}},
    };
    // Marks the types that have an edition, so the loop at the end can try all the others.
    bool listed[256] = {};
    for (const Row &row : rows) {
        for (DWORD type : row.types) {
            listed[type] = true;
            EXPECT_EQ(name_of(with(nt(6, 1, kWork), type)), std::string("Windows 7") + row.edition) << type;
            // The Enterprise suite is set on purpose: a product type takes precedence, so type 7
            // must still give "Standard".
            EXPECT_EQ(name_of(with(nt(6, 0, kServer, VER_SUITE_ENTERPRISE), type)),
                      std::string("Windows Server 2008") + row.edition) << type;
        }
    }
    // Starts at 1 because 0 means that no product type is known. Unlisted types such as 19 leave
    // the bare name.
    for (DWORD type = 1; type < 256; ++type) {
        if (!listed[type]) {
            EXPECT_EQ(name_of(with(nt(6, 1, kWork), type)), "Windows 7") << type;
        }
    }
}

TEST(OsName, CutToTheBuffer)
{
    // "Windows" and its terminator fill the 8 bytes exactly, so the rest of the name is dropped.
    testkit::GuardBuffer guard(8);
    nuv::os_name(with(nt(6, 1, kWork), 28), guard.data(), 8);
    EXPECT_STREQ(guard.data(), "Windows");
    testkit::GuardBuffer one(1);
    // A single byte has room only for the terminator.
    nuv::os_name(nt(5, 1, kWork), one.data(), 1);
    EXPECT_STREQ(one.data(), "");
}

TEST(OsName, RunningSystem)
{
    char buffer[64];
    ASSERT_EQ(T_GetOperationSystem(buffer, sizeof buffer), 1);
    OSVERSIONINFOEXA v = {};
    // Has to be set before the call, as it tells Windows that the longer record is meant.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&v)));
    // The exact name is known for this one system only, so the test is skipped elsewhere.
    if (v.dwMajorVersion != 6 || v.dwMinorVersion != 1 || v.wProductType != VER_NT_WORKSTATION)
        GTEST_SKIP() << "not the Windows 7 workstation that Wine shows";
    EXPECT_STREQ(buffer, "Windows 7 Ultimate");

    testkit::GuardBuffer guard(8);
    EXPECT_EQ(T_GetOperationSystem(guard.data(), 8), 1);
    EXPECT_STREQ(guard.data(), "Windows");
    testkit::GuardBuffer two(2);
    // Two is the smallest size accepted, leaving one character and the terminator.
    EXPECT_EQ(T_GetOperationSystem(two.data(), 2), 1);
    EXPECT_STREQ(two.data(), "W");
    // Cutting the name is no failure: the calls return 1 and record no error.
    EXPECT_EQ(T_GetLastError(), 0ul);
}

TEST(OsName, BadBuffer)
{
    char buffer[4] = "abc";
    // The exported function refuses a size of 1, although os_name itself can fill such a buffer.
    EXPECT_EQ(T_GetOperationSystem(buffer, 1), 0);
    EXPECT_EQ(T_GetLastError(), 17400ul);
    EXPECT_NE(prompt().find("@systat}#701"), std::string::npos) << prompt();
    // A refused call leaves the buffer as it was.
    EXPECT_STREQ(buffer, "abc");
    // Without clearing, the code of the first refusal could pass for that of the second.
    T_ClearError();
    EXPECT_EQ(T_GetOperationSystem(buffer, 0), 0);
    EXPECT_EQ(T_GetLastError(), 17400ul);
    T_ClearError();
    EXPECT_EQ(T_GetOperationSystem(nullptr, 64), 0);
    EXPECT_EQ(T_GetLastError(), 17400ul);
}

TEST(SystemUsage, ReadingsWithoutStatistics)
{
    tagS_UsageInfo info;
    // Filled with a nonzero pattern, so a field that the call left unwritten could not pass the
    // zero checks below.
    memset(&info, 0xCD, sizeof info);
    ASSERT_EQ(T_GetSystemUsageInfo(&info), 1);

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    MEMORYSTATUSEX status;
    // GlobalMemoryStatusEx fails unless the length is set beforehand.
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(info.processors, system.dwNumberOfProcessors);
    // Megabytes, rounded up: 1048576 bytes give 1 and 1048577 give 2. Subtracting one first keeps
    // exact multiples from being counted one too high.
    EXPECT_EQ(info.memoryTotal, static_cast<unsigned long>(((status.ullTotalPhys - 1) >> 20) + 1));
    EXPECT_GT(info.memoryAvailable, 0ul);
    EXPECT_LE(info.memoryAvailable, info.memoryTotal);
    EXPECT_EQ(info.load1, 0.0f);
    EXPECT_EQ(info.load5, 0.0f);
    EXPECT_EQ(info.load15, 0.0f);
    // Load and time figures are zero, yet the call still returns 1.
    EXPECT_EQ(info.elapsed, 0.0);
    EXPECT_EQ(info.idle, 0.0);

    // both cached values come from the same readings
    EXPECT_EQ(T_GetProcessorAmount(), info.processors);
    EXPECT_EQ(T_GetMemoryTotalSize(), info.memoryTotal);
    // Asked a second time, so that a repeated call is seen to give the same value.
    EXPECT_EQ(T_GetProcessorAmount(), info.processors);
    EXPECT_EQ(T_GetLastError(), 0ul);

    // A null pointer is refused with the same code as a bad name buffer.
    EXPECT_EQ(T_GetSystemUsageInfo(nullptr), 0);
    EXPECT_EQ(T_GetLastError(), 17400ul);
    EXPECT_NE(prompt().find("@systat}#701"), std::string::npos) << prompt();
}

} // namespace
