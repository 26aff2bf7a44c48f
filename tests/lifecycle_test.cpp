/*
 * Checks start-up, the identity calls, the console flag and the release of per-thread error
 * records at detach. The first three run inside the test process. The detach tests launch the
 * dllhost helper instead and hold the heap growth it reports against a limit.
 */
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

// Expects a zero exit status and output of the form "grown N", and returns N: the digits start at
// index 6, just past the prefix.
long grown(const std::string &arguments)
{
    std::string out;
    EXPECT_EQ(testkit::run_helper("dllhost", arguments, &out), 0) << out;
    EXPECT_EQ(out.compare(0, 6, "grown "), 0) << out;
    return atol(out.c_str() + 6);
}

TEST(Lifecycle, StartUpRunsOncePerProcess)
{
    EXPECT_EQ(T_MultithreadEnable(0), 1u);
    EXPECT_EQ(T_MultithreadEnable(1), 1u); // the entry point ran it already
    // start-up settled the comparison pointers
    EXPECT_EQ(TSTRCMP("abc", "abd") < 0, true);
    EXPECT_EQ(TSTRCMPI("Abc", "aBC"), 0);
}

TEST(Lifecycle, IdentityCalls)
{
    EXPECT_EQ(T_GetCurrentProcessID(), GetCurrentProcessId());
    EXPECT_EQ(T_GetThreadProcessID(), GetCurrentProcessId());
    EXPECT_EQ(T_GetCurrentThreadID(), GetCurrentThreadId());
    unsigned long other = testkit::on_thread([] { return T_GetCurrentThreadID(); });
    EXPECT_NE(other, T_GetCurrentThreadID());
    for (int size : {0, -1, 1 << 20}) EXPECT_EQ(T_SetThreadStackSize(size), 0u);
}

TEST(Lifecycle, ConsoleFlag)
{
    EXPECT_EQ(T_ValidPrcoessConsole(), 1);
    T_FreePrcoessConsole();
    EXPECT_EQ(T_ValidPrcoessConsole(), 0);
    T_FreePrcoessConsole();
    EXPECT_EQ(T_ValidPrcoessConsole(), 0);
}

// Each thread's error record lives on the heap; the measure must see 200 of them.
TEST(Lifecycle, ThreadDetachFreesTheErrorRecord)
{
    const long held = grown("threads 200 hold");
    EXPECT_GT(held, 200 * 256) << "the records of live threads are on the heap";
    // The limit of 200 * 64 = 12800 bytes is a quarter of the 51200 that the held run must exceed,
    // so a little unrelated growth passes.
    const long released = grown("threads 200 exit");
    EXPECT_LT(released, 200 * 64) << "thread detach left records behind";
}

TEST(Lifecycle, ProcessDetachFreesEveryRecord)
{
    // loading and unloading alone leaves the loader's own allocations
    const long baseline = grown("unload 0");
    const long left = grown("unload 100") - baseline;
    EXPECT_LT(left, 100 * 64) << "unloading left error records of live threads";
}

} // namespace
