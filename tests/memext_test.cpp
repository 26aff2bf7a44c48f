#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

// More than a 32-bit process can ever get from its heap.
const unsigned int kHuge = 0xFFFFFF00u;

// 17009 as captured under the runtime's ENOMEM
const unsigned long kNoMemory = 17010;

TEST(MemAlloc, SizeZeroIsAMarkError)
{
    struct Case { void *(*call)(); const char *prompt; };
    const Case cases[] = {
        {[]() { return T_MemAlloc(0, 1); }, "#1"},
        {[]() { return T_MemRealloc(nullptr, 0); }, "#2"},
    };
    for (const Case &c : cases) {
        T_ClearError();
        EXPECT_EQ(c.call(), nullptr);
        EXPECT_EQ(T_GetLastError(), 17496u);
        EXPECT_EQ(prompt(), c.prompt);
    }
}

TEST(MemAlloc, ZeroFillAndResizeKeepContents)
{
    unsigned char *p = static_cast<unsigned char *>(T_MemAlloc(1000, 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
    memset(p, 0x5A, 1000);
    p = static_cast<unsigned char *>(T_MemRealloc(p, 100000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0x5A) << i;
    EXPECT_EQ(T_MemFree(p), nullptr);
    EXPECT_EQ(T_MemFree(nullptr), nullptr);

    void *fresh = T_MemRealloc(nullptr, 64); // a null block is a fresh allocation
    ASSERT_NE(fresh, nullptr);
    T_MemFree(fresh);
}

TEST(MemAlloc, HeapExhaustedRecordsTheSize)
{
    T_ClearError();
    EXPECT_EQ(T_MemAlloc(kHuge, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), kNoMemory);
    EXPECT_EQ(prompt(), std::to_string(kHuge));
    EXPECT_EQ(T_ExistError(1, 0), 1); // a core error

    T_ClearError();
    EXPECT_EQ(T_MemAlloc(kHuge, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), kNoMemory);
}

TEST(MemAlloc, FailedResizeLeavesTheOldBlock)
{
    char *p = static_cast<char *>(T_MemAlloc(32, 0));
    ASSERT_NE(p, nullptr);
    strcpy(p, "still here");
    T_ClearError();
    EXPECT_EQ(T_MemRealloc(p, kHuge), nullptr);
    EXPECT_EQ(T_GetLastError(), kNoMemory);
    EXPECT_STREQ(p, "still here");
    T_MemFree(p);
}

} // namespace
