// The string helpers that the error prompts rely on: trimming, cutting at
// character boundaries, shortening with "...", and the comparison pointers.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

TEST(ValidStrOffset, TrimsAsciiWhiteSpaceOnly)
{
    struct Case { const char *text; int length; int offset; int valid; };
    const Case cases[] = {
        {"  ab \t", -1, 2, 2},
        {"    ", -1, -1, 0},
        {"", -1, -1, 0},
        {"\r\n\v\f x y  ", -1, 5, 3},
        {"  abc", 3, 2, 1},            // the limit cuts the text
        {"  abc", 2, -1, 0},
        {"\xA1\xA1 ", -1, 0, 2},       // bytes of 0x80 and up are never blank
        {" \xA0", -1, 1, 1},
    };
    for (const Case &c : cases) {
        int valid = 99;
        EXPECT_EQ(T_GetValidStrOffset(const_cast<char *>(c.text), c.length, &valid), c.offset) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
    }
    EXPECT_EQ(T_GetValidStrOffset(nullptr, -1, nullptr), -1);
    EXPECT_EQ(T_GetValidStrOffset(const_cast<char *>(" a"), -1, nullptr), 1);
}

TEST(ValidStrOffset, NeverReadsPastTheLimit)
{
    testkit::GuardBuffer buffer(8);
    char *text = buffer.fill("   abc  ", 8); // no NUL: the limit alone ends it
    int valid = 0;
    EXPECT_EQ(T_GetValidStrOffset(text, 8, &valid), 3);
    EXPECT_EQ(valid, 3);
    EXPECT_EQ(T_GetValidStrOffset(text + 6, 2, &valid), -1);
}

TEST(TruncateStr, KeepsWholeCharacters)
{
    struct Case { const char *text; int length; unsigned cs; int kept; };
    const Case cases[] = {
        {"A\xB0\xA1", 2, 1, 1},
        {"A\xB0\xA1", 3, 1, 3},
        {"A\xB0\xA1", 2, 0, 2},                   // plain bytes are cut anywhere
        {"A\xB0\xA1", -1, 1, 3},
        {"A\xB0", -1, 1, 1},                      // incomplete at the end
        {"\x81\x30\x81\x30Z", 3, 1, 0},           // four-byte GB18030 cut
        {"\x81\x30\x81\x30Z", 5, 1, 5},
        {"\x80z", -1, 1, 2},                      // 0x80 is no lead byte
        {"\xA4\x40\xA4", -1, 2, 2},               // BIG5
        {"\xA4\x7F", -1, 2, 0},                   // not a BIG5 trail byte
        {"a\xE4\xB8\xAD", 3, 3, 1},               // UTF-8
        {"a\xE4\xB8\xAD", 4, 3, 4},
        {"\xED\xA0\x80\xED\xB0\x80", 6, 3, 6},    // surrogate pair in six bytes
        {"\xED\xA0\x80\xED\xB0\x80", 5, 3, 0},
        {"\xC0\x80z", -1, 3, 3},                  // C0 is never a lead: kept alone
        {"abc", 0, 1, 0},
        {"ab\0cd", 5, 1, 2},                      // a NUL ends the walk
    };
    for (const Case &c : cases)
        EXPECT_EQ(T_TruncateStr(const_cast<char *>(c.text), c.length, c.cs), c.kept)
            << c.text << " length " << c.length << " charset " << c.cs;
    EXPECT_EQ(T_TruncateStr(nullptr, 5, 1), 0);
}

TEST(TruncateStr, NeverReadsPastTheLimit)
{
    testkit::GuardBuffer buffer(3);
    char *text = buffer.fill("a\xB0\xA1", 3);
    EXPECT_EQ(T_TruncateStr(text, 3, 1), 3);
    EXPECT_EQ(T_TruncateStr(text, 2, 1), 1);
    char *lead = buffer.fill("\xB0", 1); // a lead byte right before the guard page
    EXPECT_EQ(T_TruncateStr(lead, 1, 1), 0);
}

TEST(CopyOmittedStr, ShortensWithEllipsis)
{
    char target[64];
    std::string ascii(30, 'a');
    for (int i = 0; i < 30; ++i) ascii[i] = static_cast<char>('a' + i % 26);
    EXPECT_STREQ(T_CopyOmittedStr(target, &ascii[0], 10, 0), "abcdef...");
    EXPECT_STREQ(T_CopyOmittedStr(target, &ascii[0], 31, 0), ascii.c_str());
    EXPECT_STREQ(T_CopyOmittedStr(target, &ascii[0], 30, 0), "abcdefghijklmnopqrstuvwxyz...");

    char gb[] = "\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4\xB0\xA5";
    EXPECT_STREQ(T_CopyOmittedStr(target, gb, 9, 1), "\xB0\xA1\xB0\xA2..."); // a third would be cut
    EXPECT_STREQ(T_CopyOmittedStr(target, gb, 7, 1), "\xB0\xA1...");
    EXPECT_STREQ(T_CopyOmittedStr(target, gb, 7, 0), "\xB0\xA1\xB0...");
    EXPECT_STREQ(T_CopyOmittedStr(target, gb, 11, 1), gb);

    memset(target, 'z', sizeof target);
    EXPECT_STREQ(T_CopyOmittedStr(target, &ascii[0], 4, 0), ""); // no room for a shortened text
    EXPECT_EQ(target[1], 'z');
    EXPECT_STREQ(T_CopyOmittedStr(target, &ascii[0], 5, 0), "a...");
    EXPECT_STREQ(T_CopyOmittedStr(target, nullptr, 5, 0), "");
    EXPECT_EQ(T_CopyOmittedStr(nullptr, &ascii[0], 5, 0), nullptr);
    target[0] = 'q';
    T_CopyOmittedStr(target, &ascii[0], 0, 0);
    EXPECT_EQ(target[0], 'q');
}

TEST(CopyOmittedStr, WritesNoMoreThanSize)
{
    testkit::GuardBuffer out(10);
    char source[] = "0123456789ABCDEF";
    T_CopyOmittedStr(out.data(), source, 10, 0);
    EXPECT_STREQ(out.data(), "012345...");
    T_CopyOmittedStr(out.data(), source + 7, 10, 0); // 9 bytes and the NUL fit exactly
    EXPECT_STREQ(out.data(), "789ABCDEF");
}

TEST(ComparePointers, OrderAndCaseFolding)
{
    T_SetStringFunc();
    EXPECT_LT(TSTRCMP("abc", "abd"), 0);
    EXPECT_GT(TSTRCMP("\xB0\xA1", "abc"), 0); // bytes compare unsigned
    EXPECT_NE(TSTRCMP("\xB0\xA1\xA1\xF0\x01", "\xB0\xA1\xA1\xF0"), 0);
    EXPECT_EQ(TSTRCMPI("Hello", "hELLO"), 0);
    EXPECT_LT(TSTRCMPI("apple", "BANANA"), 0);
    EXPECT_NE(TSTRCMPI("\xC1\xDA", "\xE1\xFA"), 0); // Latin-1 letters are not folded
    EXPECT_EQ(TSTRNCMP("abcX", "abcY", 3), 0);
    EXPECT_NE(TSTRNCMP("abcX", "abcY", 4), 0);
    EXPECT_EQ(TSTRNCMPI("KeyName", "KEYword", 3), 0);
    EXPECT_NE(TSTRNCMPI("KeyName", "KEYword", 4), 0);
    EXPECT_EQ(TSTRNCMPI("a", "A", 100), 0);
}

} // namespace
