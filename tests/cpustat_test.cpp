/*
 * Exercises processor usage sampling that processes share through a file: one process starts as
 * server and writes it, others start as clients and read it. The fixture points SHARE_MEMORY_PATH
 * at its own directory before a test can start sampling, and one key names the file both for this
 * process and for the cpupeer helper. Teardown closes the statistics before the directory is dealt
 * with, so a test may end while it is still sampling.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "testkit.h"
#include "scratchdir.h"

namespace {

struct Statistics : Scratch {
    unsigned long key = 0;
    void SetUp() override
    {
        Scratch::SetUp();
        SetEnvironmentVariableA("SHARE_MEMORY_PATH", dir.c_str());
        // Running processes have different ids, so test programs running at the same time get
        // different keys. Process 1000 gets 131072 + 1000 = 132072 and the file T132072SH.CPU.
        key = 0x20000 + GetCurrentProcessId();
    }
    void TearDown() override
    {
        T_CloseCPUStatistics();
        Scratch::TearDown();
    }
    std::string file() const { return dir + "\\T" + std::to_string(key) + "SH.CPU"; }
    std::string peer(const char *mode)
    {
        std::string out, text;
        testkit::run_helper("cpupeer", std::string(mode) + " " + std::to_string(key), &out);
        // Carriage returns are dropped so that the tests can match line ends as a plain newline,
        // as in "start 1 0\n".
        for (char c : out)
            if (c != '\r') text += c;
        return text;
    }
};

void burn(DWORD ms)
{
    // The unsigned subtraction below stays right even if the tick count wraps to zero during the
    // loop.
    const DWORD start = GetTickCount();
    // Being volatile, the counter keeps the loop doing real work.
    volatile unsigned long spin = 0;
    while (GetTickCount() - start < ms) spin = spin + 1;
}

TEST_F(Statistics, ServerFillsTheSharedFileWithTheFirstSample)
{
    ASSERT_EQ(1, T_StartCPUStatistics(key, 1)) << testkit::prompt();
    EXPECT_EQ(1, T_StartCPUStatistics(key, 1));  // already sampling

    const std::string bytes = testkit::read_file(file());
    // 32 doubles of elapsed time, 32 doubles of idle time and two 4-byte numbers: 256 + 256 + 8 =
    // 520.
    ASSERT_EQ(520u, bytes.size());
    double elapsed[32], idle[32];
    unsigned long tail[2];
    memcpy(elapsed, bytes.data(), 256);
    memcpy(idle, bytes.data() + 256, 256);
    memcpy(tail, bytes.data() + 512, 8);
    EXPECT_EQ(0ul, tail[0]);
    EXPECT_EQ(0ul, tail[1]);
    EXPECT_GT(elapsed[0], 0.0);
    EXPECT_GE(idle[0], 0.0);
    // The first sample is copied into all 32 slots, so a lookup finds valid figures before the
    // table has filled with later samples.
    for (int i = 1; i < 32; ++i) {
        EXPECT_EQ(elapsed[0], elapsed[i]) << i;
        EXPECT_EQ(idle[0], idle[i]) << i;
    }

    burn(300);
    tagS_UsageInfo info;
    ASSERT_EQ(1, T_GetSystemUsageInfo(&info));
    // every interval still refers to the first sample
    EXPECT_GT(info.elapsed, elapsed[0]);
    EXPECT_LT(info.elapsed, elapsed[0] + 30.0);
    EXPECT_GE(info.idle, idle[0]);
    EXPECT_EQ(info.load1, info.load5);
    EXPECT_EQ(info.load1, info.load15);
    EXPECT_GE(info.load1, 0.0f);
    EXPECT_LE(info.load1, 1.0f);

    T_CloseCPUStatistics();
    // Closing the server removes the file; read_file answers "<missing>" for a file that is not
    // there.
    EXPECT_EQ("<missing>", testkit::read_file(file()));
    // With nothing loaded the query still succeeds, but reports zeros.
    ASSERT_EQ(1, T_GetSystemUsageInfo(&info));
    EXPECT_EQ(0.0, info.elapsed);
    EXPECT_EQ(0.0f, info.load1);
}

TEST_F(Statistics, ClientNeedsARunningServer)
{
    EXPECT_EQ(0, T_StartCPUStatistics(key, 0));
    EXPECT_NE(0ul, T_GetLastError());
    EXPECT_NE(std::string::npos, testkit::prompt().find("SH.CPU")) << testkit::prompt();
    EXPECT_EQ("<missing>", testkit::read_file(file()));
    tagS_UsageInfo info;
    ASSERT_EQ(1, T_GetSystemUsageInfo(&info));  // the failed start left nothing loaded
    EXPECT_EQ(0.0, info.elapsed);
}

TEST_F(Statistics, AnotherProcessReadsTheSamplesAndCannotServeTheKey)
{
    ASSERT_EQ(1, T_StartCPUStatistics(key, 1)) << testkit::prompt();
    double first;
    // The temporary string lives until the end of this statement, so its data can be copied
    // directly.
    memcpy(&first, testkit::read_file(file()).data(), sizeof first);

    const std::string client = peer("client");
    double elapsed = 0;
    float l1 = -1, l5 = -1, l15 = -1;
    ASSERT_EQ(0u, client.find("start 1 0\n")) << client;
    ASSERT_EQ(4, sscanf(client.c_str() + client.find("usage"), "usage %lf %f %f %f", &elapsed, &l1, &l5, &l15))
        << client;
    // The peer's figure has passed through printed text, hence the small allowance below the first
    // sample.
    EXPECT_GE(elapsed, first - 0.01);
    EXPECT_LT(elapsed, first + 60.0);
    EXPECT_GE(l1, 0.0f);
    EXPECT_LE(l1, 1.0f);
    EXPECT_EQ(l1, l15);

    const std::string server = peer("server");
    // A second server on a key that is in use must be refused.
    EXPECT_EQ(0u, server.find("start 0 ")) << server;

    // the samples of this process survive both peers
    tagS_UsageInfo info;
    ASSERT_EQ(1, T_GetSystemUsageInfo(&info));
    EXPECT_GE(info.elapsed, first);
    EXPECT_EQ(1, T_StartCPUStatistics(key, 0));  // this process already has the view
}

} // namespace
