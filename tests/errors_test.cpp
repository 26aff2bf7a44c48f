/*
 * Checks the library's record of the last error: its code, its prompt text and the flags that mark
 * file and core errors. The tests store an error through a set or capture call, then read the
 * record back with T_GetLastError, prompt() and T_ExistError. The record belongs to the calling
 * thread and outlives a test, and the capture calls also look at errno and the system error, so
 * leftovers from earlier calls can change a result. Hooks are removed again before a test ends.
 */
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

const char kFilepath[] = "..\\..\\source\\kit\\filepath";

TEST(ErrorPrompt, LocationPrefixAndTrimmedText)
{
    T_SetLastError(17403, "  open  ", kFilepath, 768);
    EXPECT_EQ(T_GetLastError(), 17403u);
    EXPECT_EQ(prompt(), "{768@filepath}open");
}

TEST(ErrorPrompt, Forms)
{
    struct Case { const char *text; const char *file; int line; const char *expected; };
    // The location goes in front unless the text already opens with digits in braces, with or
    // without an @name part. Both slash kinds separate path components.
    const Case cases[] = {
        {"text", nullptr, 0, "text"},
        {"{12@x}text", kFilepath, 5, "{12@x}text"},   // already carries a prefix
        {"{12}text", kFilepath, 5, "{12}text"},
        {"{x}text", "a/b.c", 5, "{5@b.c}{x}text"},     // not a prefix: braces without digits
        {"   ", "C:\\dir\\name.ext", 9, "{9@name.ext}"},  // no meaningful part
        {nullptr, "", 9, ""},                           // empty file: no location
        {"t", "dir\\", 3, "t"},                          // a path without a file name
    };
    for (const Case &c : cases) {
        T_SetLastError(1, c.text, c.file, c.line);
        EXPECT_EQ(prompt(), c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(ErrorPrompt, MarkError)
{
    // A mark error has no text of its own: the mark number is printed after a # instead. A null
    // file leaves out the location, as it does for plain texts.
    T_SetLastMarkError(17400, 200, nullptr, 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_EQ(prompt(), "#200");
    T_SetLastMarkError(17496, 7, "..\\..\\source\\kit\\memext", 41);
    EXPECT_EQ(prompt(), "{41@memext}#7");
}

TEST(ErrorPrompt, LongTextIsCutTo255WithEllipsis)
{
    // The 255 bytes include prefix and ellipsis: 14 for the prefix, 238 of the text and 3 dots.
    // Without a location the text gets 252.
    std::string text(300, 'x');
    T_SetLastError(1, text.c_str(), kFilepath, 768);
    std::string p = T_GetLastErrorPrompt(nullptr, 0);
    ASSERT_EQ(p.size(), 255u);
    EXPECT_EQ(p.substr(0, 14), "{768@filepath}");
    EXPECT_EQ(p.substr(252), "...");

    T_SetLastError(1, text.c_str(), nullptr, 0);
    p = T_GetLastErrorPrompt(nullptr, 0);
    ASSERT_EQ(p.size(), 255u);
    EXPECT_EQ(p.substr(252), "...");
}

TEST(ErrorPrompt, LongTextKeepsMultibyteCharactersWhole)
{
    // GB18030 two-byte characters after an odd-length prefix: the cut must not split one
    std::string text;
    // After the 5-byte prefix and 3 dots, 247 bytes are left. That is 123 whole pairs and one odd
    // byte, so a correct cut gives 254 bytes in total, not 255.
    for (int i = 0; i < 200; ++i) text += "\xB0\xA1";
    T_SetLastErrorEx(1, text.c_str(), 1, "..\\x", 7); // "{7@x}" is 5 bytes
    std::string p = T_GetLastErrorPrompt(nullptr, 0);
    ASSERT_GE(p.size(), 250u);
    ASSERT_LE(p.size(), 255u);
    EXPECT_EQ(p.substr(p.size() - 3), "...");
    EXPECT_EQ((p.size() - 3 - 5) % 2, 0u);
}

TEST(ErrorPrompt, LongFileNameGetsItsBudget)
{
    std::string file = "..\\" + std::string(300, 'f');
    // A long name is shortened with its own ellipsis inside the braces, and the short text stays
    // whole: 3 + 236 + 1 + 4 = 244 bytes.
    T_SetLastError(1, "text", file.c_str(), 1);
    std::string p = T_GetLastErrorPrompt(nullptr, 0);
    // the name takes at most 240 - 4 characters
    EXPECT_EQ(p.substr(0, 3), "{1@");
    EXPECT_EQ(p.size(), 3 + 236 + 1 + 4u);
    EXPECT_EQ(p.substr(p.size() - 8), "...}text");

    // with a long text the name still gets 64 characters
    std::string text(250, 't');
    // Here name and text compete for the 255 bytes. The closing brace sits at index 67, so the
    // prefix takes 68 bytes and 187 remain for the text with its dots.
    T_SetLastError(1, text.c_str(), file.c_str(), 1);
    p = T_GetLastErrorPrompt(nullptr, 0);
    EXPECT_EQ(p.find('}'), 3 + 64u);
    EXPECT_EQ(p.size(), 255u);

    // with no text the whole prompt is still at most 255 characters
    T_SetLastError(1, nullptr, file.c_str(), 123456);
    p = T_GetLastErrorPrompt(nullptr, 0);
    EXPECT_EQ(p.size(), 255u);
    EXPECT_EQ(p.back(), '}');
}

TEST(ErrorPrompt, ReadingIntoSmallBuffers)
{
    T_SetLastError(17403, "open the file", kFilepath, 768);
    char buffer[64];
    // The filler shows that a buffer of size 1 receives the terminator and nothing after it.
    memset(buffer, 'z', sizeof buffer);
    EXPECT_STREQ(T_GetLastErrorPrompt(buffer, 1), "");
    EXPECT_EQ(buffer[1], 'z');
    EXPECT_STREQ(T_GetLastErrorPrompt(buffer, 12), "{768@fil...");
    EXPECT_STREQ(T_GetLastErrorPrompt(buffer, 28), "{768@filepath}open the file");
    // The size counts the terminator. The full prompt has 27 characters and needs 28 bytes; with
    // 27 bytes, 26 characters fit, which is 23 of the prompt and 3 dots.
    EXPECT_STREQ(T_GetLastErrorPrompt(buffer, 27), "{768@filepath}open the ...");
    EXPECT_STREQ(T_GetLastErrorPromptEx(buffer, 64, 0), "{768@filepath}open the file");
}

TEST(ErrorCapture, OperatingSystemErrorReplacesTheCode)
{
    // errno is cleared first so that the system error is the sole source the capture can pick up.
    errno = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(T_CaptureError(17473, "CreateMutex", "..\\critex", 99), 5u);
    EXPECT_EQ(T_GetLastError(), 5u);
    EXPECT_EQ(prompt(), "{99@critex}CreateMutex");
    EXPECT_EQ(GetLastError(), 0u); // recording clears the system error

    // With neither error source set, the code passed by the caller is recorded unchanged.
    T_ClearSystemError();
    EXPECT_EQ(T_CaptureError(17473, "CreateMutex", "..\\critex", 99), 17473u);
    EXPECT_EQ(prompt(), "{99@critex}CreateMutex");
}

TEST(ErrorCapture, ErrnoClasses)
{
    errno = ENOENT;
    EXPECT_EQ(T_CaptureFileError(17403, "open", nullptr, 0), 17007u);
    EXPECT_EQ(prompt(), "open");
    EXPECT_EQ(T_ExistError(0, 1), 1);
    EXPECT_EQ(errno, 0);

    // an errno outside the table keeps the code and shows its number
    errno = 35;
    EXPECT_EQ(T_CaptureCoreError(17403, "open", "..\\x", 4), 17403u);
    EXPECT_EQ(prompt(), "{4@x,35}open");
    EXPECT_EQ(T_ExistError(1, 0), 1);

    // a system error with no location becomes the whole prefix
    SetLastError(0);
    errno = 100;
    T_CaptureError(17403, nullptr, nullptr, 0);
    EXPECT_EQ(prompt(), "{100}");
    // the same code as mapped keeps the number
    errno = ENOMEM;
    EXPECT_EQ(T_CaptureError(17010, "x", nullptr, 0), 17010u);
    EXPECT_EQ(prompt(), "{12}x");
}

TEST(ErrorCapture, MapSystemError)
{
    errno = 0;
    EXPECT_EQ(T_MapSystemError(5), 5u);
    EXPECT_EQ(T_MapSystemError(123456), 123456u);
    // A nonzero errno switches the call from passing numbers through to looking them up as errno
    // values. The argument is what gets looked up, since errno stays the same for the whole table.
    // A result of 0 means there is no mapping.
    errno = 1;
    const std::pair<unsigned long, unsigned long> table[] = {
        {1, 17037}, {2, 17007}, {4, 17000}, {12, 17010}, {13, 17002}, {15, 0}, {22, 17004},
        {26, 0}, {35, 0}, {37, 0}, {38, 17111}, {41, 17112}, {42, 17074}, {43, 0}, {0, 0}, {1000, 0},
    };
    for (auto [e, code] : table) EXPECT_EQ(T_MapSystemError(e), code) << e;
    errno = 0;
}

TEST(ErrorRecord, LockupKeepsTheErrorAndSilencesTheHook)
{
    // Static because a lambda without captures has to reach it; the reset below keeps a repeated
    // run of the test correct.
    static int calls;
    calls = 0;
    T_SetErrorHook([](unsigned long, char const *) { ++calls; });
    T_SetLastError(17403, "first", nullptr, 0);
    EXPECT_EQ(calls, 1);
    // Locks are counted, so two calls need two unlocks. While the count is above zero, setting and
    // clearing are both ignored and the hook stays silent.
    T_LockupError();
    T_LockupError();
    T_SetLastError(17404, "second", nullptr, 0);
    T_ClearError();
    EXPECT_EQ(T_GetLastError(), 17403u);
    EXPECT_EQ(prompt(), "first");
    EXPECT_EQ(calls, 1);
    T_UnlockError();
    T_SetLastError(17404, "second", nullptr, 0);
    EXPECT_EQ(T_GetLastError(), 17403u); // still locked once
    T_UnlockError();
    // The surplus unlock must not push the count below zero; the set call that follows is recorded
    // and reaches the hook.
    T_UnlockError(); // one too many does nothing
    T_SetLastError(17404, "second", nullptr, 0);
    EXPECT_EQ(T_GetLastError(), 17404u);
    EXPECT_EQ(calls, 2);
    T_ClearError();
    EXPECT_EQ(T_GetLastError(), 0u);
    EXPECT_EQ(prompt(), "");
    T_SetErrorHook(nullptr);
}

TEST(ErrorRecord, ErrorInsideTheHookIsDropped)
{
    static std::vector<unsigned long> seen;
    seen.clear();
    T_SetErrorHook([](unsigned long code, char const *text) {
        seen.push_back(code);
        EXPECT_STREQ(text, "outer");
        // Setting an error from within the hook neither calls the hook again nor overwrites the
        // outer error, so there is no recursion and seen holds one entry.
        T_SetLastError(999, "inner", nullptr, 0);
    });
    T_SetLastError(17400, "outer", nullptr, 0);
    T_SetErrorHook(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_EQ(prompt(), "outer");
}

TEST(ErrorRecord, FlagsAndExistError)
{
    // The first argument of T_ExistError asks for the core flag, the second for the file flag. Two
    // zeros ask whether there is an error code at all.
    T_ClearError();
    EXPECT_EQ(T_ExistError(0, 0), 0);
    T_SetLastFileError(17406, "write", nullptr, 0);
    EXPECT_EQ(T_ExistError(0, 0), 1);
    EXPECT_EQ(T_ExistError(0, 1), 1);
    EXPECT_EQ(T_ExistError(1, 0), 0);
    T_CancelFileError(17405); // another code leaves the flag
    EXPECT_EQ(T_ExistError(0, 1), 1);
    T_CancelFileError(17406);
    EXPECT_EQ(T_ExistError(0, 1), 0);
    T_SetLastFileError(17406, "write", nullptr, 0);
    // Code 0 cancels the file flag whatever code is recorded, while another nonzero code has to
    // match it.
    T_CancelFileError(0);
    EXPECT_EQ(T_ExistError(0, 1), 0);
    EXPECT_EQ(T_ExistError(1, 1), 0);

    T_SetLastCoreError(17496, "core", nullptr, 0);
    EXPECT_EQ(T_ExistError(1, 0), 1);
    T_SetLastError(17400, "plain", nullptr, 0); // a plain error clears both flags
    EXPECT_EQ(T_ExistError(1, 1), 0);
    EXPECT_EQ(T_ExistError(0, 0), T_GetLastError() != 0);
}

TEST(ErrorRecord, RecordsArePerThread)
{
    T_SetLastError(17400, "main", nullptr, 0);
    // A new thread starts with an empty record. The result travels back as a number and is checked
    // on the main thread, whose own record must be untouched.
    DWORD ok = testkit::on_thread([] {
        DWORD before = T_GetLastError();
        T_SetLastError(17401, "worker", nullptr, 0);
        return before == 0 && T_GetLastError() == 17401 ? 1ul : 0ul;
    });
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_EQ(prompt(), "main");
}

TEST(ErrorRecord, FreeThreadResourceStartsAfresh)
{
    T_SetLastError(17400, "x", nullptr, 0);
    T_FreeThreadResource();
    EXPECT_EQ(T_GetLastError(), 0u);
    T_FreeThreadResource();
    T_FreeThreadResource(); // harmless when nothing is left
    T_SetLastError(17401, "y", nullptr, 0);
    EXPECT_EQ(T_GetLastError(), 17401u);
}

TEST(ErrorRecord, CharsetSettings)
{
    // Ex with charset 0 takes the thread's default charset, which then cuts texts
    T_SetErrorDefCharset(1);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "\xB0\xA1";
    // The leading one-byte character shifts the pairs to odd offsets. The 252 bytes before the
    // dots then hold 1 + 250, and the last byte stays unused.
    T_SetLastErrorEx(1, ("a" + text).c_str(), 0, nullptr, 0);
    std::string p = T_GetLastErrorPrompt(nullptr, 0);
    EXPECT_EQ(p.size(), 1 + 2 * 125 + 3u); // 251 + "..." would split at 252
    T_SetErrorDefCharset(0);

    // the system charset of a record comes from the process default at creation
    T_SetErrorSysCharset(3, 1);
    // A new thread is needed because the main thread's record exists already and would not pick up
    // the changed default.
    DWORD ok = testkit::on_thread([] {
        // UTF-8 three-byte characters are kept whole by a plain set call
        std::string s = "ab";
        // Of 252 bytes, 2 go to the letters and 250 are left: 83 whole characters make 249, so the
        // prompt comes to 254 bytes.
        for (int i = 0; i < 100; ++i) s += "\xE4\xB8\xAD";
        T_SetLastError(1, s.c_str(), nullptr, 0);
        std::string q = T_GetLastErrorPrompt(nullptr, 0);
        return (q.size() - 3 - 2) % 3 == 0 ? 1ul : 0ul;
    });
    EXPECT_EQ(ok, 1u);
    T_SetErrorSysCharset(0, 0);
}

} // namespace
