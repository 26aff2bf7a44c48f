// File names in GB18030 on disk, under a system whose ANSI code page is 936.
// scripts/test.sh runs these cases a second time in a Wine prefix made under
// the Chinese locale; elsewhere they skip.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "nuvkit32.h"

namespace {

// The test script sets this in the Chinese pass: a prefix that lost its
// locale must fail there instead of skipping every case.
bool chinese_pass() { return GetEnvironmentVariableA("NUVKIT_CHINESE_LOCALE", nullptr, 0) != 0; }

struct ChineseLocale : ::testing::Test {
    void SetUp() override
    {
        if (GetACP() == 936) return;
        if (chinese_pass()) FAIL() << "the Chinese pass runs with ANSI code page " << GetACP() << ", not 936";
        GTEST_SKIP() << "needs ANSI code page 936 (a Wine prefix made under LC_ALL=zh_CN.UTF-8); "
                        "this system has "
                     << GetACP();
    }
};

TEST_F(ChineseLocale, PathCharsetIsGB18030)
{
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0804);
    EXPECT_EQ(T_GetPathPanCharset(1), 1u);
    EXPECT_EQ(T_GetPathPanCharset(0), 1u);
}

} // namespace
