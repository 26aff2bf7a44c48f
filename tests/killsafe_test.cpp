// A process killed in the middle of replacing a file leaves the file whole
// under its name: a helper repeats the operation, this process kills it at a
// random moment and looks at what is left, many times over. NUVKIT_KILLS sets
// the number of kills per operation (scripts/stress.sh runs 100).
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "helpers/killcontent.h"
#include "scratchdir.h"
#include "servicedir.h"
#include "testkit.h"

namespace {

int kill_count()
{
    const char *text = getenv("NUVKIT_KILLS");
    const int n = text ? atoi(text) : 0;
    return n > 0 ? n : 20;
}

// Starts the helper on operation op, lets it run until it has begun and then
// for a random few milliseconds more, and kills it. False (with a message)
// when the helper did not get that far or ended by itself.
bool run_and_kill(const std::string &dir, const std::string &op, const std::string &extra, unsigned seed,
                  std::string *why)
{
    char event_name[64];
    snprintf(event_name, sizeof event_name, "nuvkill%lu", GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event_name);
    std::string command = "\"" + testkit::program_dir() + "killpeer.exe\" " + op + " \"" + dir + "\" " +
                          event_name + extra;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(ready);
        return *why = "the helper did not start", false;
    }
    HANDLE both[] = {ready, pi.hProcess};
    const DWORD woke = WaitForMultipleObjects(2, both, FALSE, 20000);
    bool ok = woke == WAIT_OBJECT_0;
    if (ok) {
        Sleep(seed % 25);
        ok = TerminateProcess(pi.hProcess, 99) != 0;
    }
    WaitForSingleObject(pi.hProcess, 20000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    if (!ok) *why = "the helper ended by itself with code " + std::to_string(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(ready);
    return ok;
}

struct KillFile : Scratch {
    std::string target() const { return dir + "\\target"; }
};

struct FileCase {
    const char *op;
    bool profile;
};
void PrintTo(const FileCase &c, std::ostream *os) { *os << c.op; }

class KillDuringFileReplace : public KillFile, public ::testing::WithParamInterface<FileCase> {};

TEST_P(KillDuringFileReplace, LeavesTheTargetWhole)
{
    const FileCase c = GetParam();
    testkit::write_file(target(), c.profile ? kill_profile(0) : kill_content(0));
    srand(GetCurrentProcessId());
    const int kills = kill_count();
    int torn = 0;
    std::string first;
    for (int k = 0; k < kills; ++k) {
        std::string why;
        ASSERT_TRUE(run_and_kill(dir, c.op, "", static_cast<unsigned>(rand()), &why)) << why << " (kill " << k << ")";
        const std::string now = testkit::read_file(target());
        bool whole;
        if (c.profile) {
            const long v = kill_profile_value(now);
            whole = v >= 0 && now == kill_profile(static_cast<unsigned long>(v));
        } else {
            whole = kill_whole(now);
        }
        if (!whole) {
            if (!torn++) first = now == "<missing>" ? "missing" : "torn, " + std::to_string(now.size()) + " bytes";
            // the next round needs a whole target to start from
            testkit::write_file(target(), c.profile ? kill_profile(0) : kill_content(0));
        }
    }
    EXPECT_EQ(0, torn) << torn << " of " << kills << " kills broke the target; the first left it " << first;
}

INSTANTIATE_TEST_SUITE_P(Operations, KillDuringFileReplace,
                         ::testing::Values(FileCase{"copy", false}, FileCase{"syscopy", false},
                                           FileCase{"replace", false}, FileCase{"backup", false},
                                           FileCase{"move", false}, FileCase{"download", false},
                                           FileCase{"profile", true}),
                         [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.op); });

// A region another process appends to while this one maps it: after each kill
// the units written before are intact here, and the region opens afresh.
TEST_F(ServiceDir, KillDuringSharedAppendKeepsTheRegion)
{
    const unsigned long region = key + 300;
    tagHTSHARE *h = T_MemShareCreate(region, 4, 8);
    ASSERT_NE(nullptr, h) << testkit::prompt();
    for (unsigned int i = 0; i < 4; ++i) {
        unsigned long long v = kill_unit_value(i);
        ASSERT_EQ(1, T_MemShareWrite(h, &v, i, 1));
    }
    const std::string extra = " " + std::to_string(key) + " " + std::to_string(region);
    srand(GetCurrentProcessId());
    const int kills = kill_count();
    for (int k = 0; k < kills; ++k) {
        std::string why;
        ASSERT_TRUE(run_and_kill(dir, "append", extra, static_cast<unsigned>(rand()), &why)) << why << " (kill " << k << ")";
        for (unsigned int i = 0; i < 4; ++i) {
            unsigned long long v = 0;
            ASSERT_EQ(1, T_MemShareRead(h, &v, i, 1)) << testkit::prompt() << " (kill " << k << ")";
            ASSERT_EQ(kill_unit_value(i), v) << "unit " << i << " (kill " << k << ")";
        }
        // a fresh mapping of the region: what the next process would see
        T_MemShareClose(h);
        h = T_MemShareOpen(region, 8);
        ASSERT_NE(nullptr, h) << testkit::prompt() << " (kill " << k << ")";
        unsigned int units = 4;
        while (T_MemShareSeek(h, units)) ++units;
        T_MemShareUnseek(h, 1);
        EXPECT_LE(16 + 8ll * units, testkit::disk_size(file_of(region))) << "kill " << k;
        for (unsigned int i = 4; i < units; ++i) {
            unsigned long long v = 0;
            ASSERT_EQ(1, T_MemShareRead(h, &v, i, 1));
            if (v) {
                ASSERT_EQ(kill_unit_value(i), v) << "unit " << i << " (kill " << k << ")";
            }
        }
        // fewer units than the killed process was adding
        ASSERT_EQ(1, T_MemShareAppend(h, 1)) << testkit::prompt() << " (kill " << k << ")";
        unsigned long long v = kill_unit_value(units);
        ASSERT_EQ(1, T_MemShareWrite(h, &v, units, 1));
    }
    T_MemShareClose(h);
}

} // namespace
