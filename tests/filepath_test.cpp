/*
 * Checks how the library splits and normalises path texts, tests and changes directories, and
 * refuses texts too long for its buffers. The PathText cases work on strings alone, while the
 * Scratch cases use real entries and move the process's current directory, which later steps of
 * the same test rely on. Error codes are read right after the call that should set them, often
 * after T_ClearError.
 */
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "testkit.h"
#include "scratchdir.h"

using testkit::prompt;

namespace {

TEST(PathText, DirectoryPartAndSuffix)
{
    struct Case { const char *path; int dir; int suffix; };
    // The directory length includes the last separator or a drive's colon, so "C:x.txt" gives 2.
    // The suffix offset is that of the last dot after the directory part: 6 in "C:\a.b.c", but -1
    // in "C:\a.b\c", whose dot belongs to a directory.
    const Case cases[] = {
        {"C:\\x.txt", 3, 4}, {"C:x.txt", 2, 3}, {"x.txt", 0, 1}, {"a/b\\", 4, -1},
        {"C:\\a.b.c", 3, 6}, {"C:\\a.b\\c", 7, -1}, {"a\\b/c.d\\e", 8, -1}, {"", 0, -1},
        {".profile", 0, 0}, {"dir\\name.", 4, 8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(T_GetFileNamePathLength(c.path), c.dir) << c.path;
        EXPECT_EQ(T_GetFileNameSuffixOffset(c.path), c.suffix) << c.path;
        // Starts with junk so that an empty directory part must really be written as "".
        char out[64] = "junk";
        T_GetFileNamePath(out, c.path);
        EXPECT_EQ(std::string(out), std::string(c.path, c.dir));
    }
    EXPECT_EQ(T_GetFileNamePathLength(nullptr), 0);
    EXPECT_EQ(T_GetFileNameSuffixOffset(nullptr), -1);
    char out[8] = "junk";
    T_GetFileNamePath(out, nullptr);
    EXPECT_STREQ(out, "");
    T_GetFileNamePath(nullptr, "a\\b"); // nothing happens
}

TEST(PathText, DoubleByteNamesHoldNoSeparator)
{
    // A6 5C is one BIG5 character (and one GB18030 character): its 5C is no "\"
    const char name[] = "d\\\xA6\\x.txt";
    for (unsigned cs : {1u, 2u}) {
        // The path calls take no charset argument and follow this setting, so a failure here would
        // make the checks below meaningless.
        ASSERT_EQ(T_SetPathPanCharset(cs, 1), 1);
        EXPECT_EQ(T_GetFileNamePathLength(name), 2) << cs;
        EXPECT_EQ(T_GetFileNameSuffixOffset(name), 5) << cs;
        // The last byte is the second half of a character, so the path does not yet end in a
        // separator and one is added.
        char p[16] = "dir\xA6\\";
        T_AppendSubdirSymbol(p, 0);
        EXPECT_STREQ(p, "dir\xA6\\\\") << cs;
        // Two real separators follow the character. Removing a third byte would cut the character
        // in half.
        char q[16] = "dir\xA6\\\\\\";
        T_DeappendSubdirSymbol(q);
        EXPECT_STREQ(q, "dir\xA6\\") << cs;
    }
    ASSERT_EQ(T_SetPathPanCharset(1001, 1), 1); // single bytes: 5C is a separator
    EXPECT_EQ(T_GetFileNamePathLength(name), 4);
    char q[16] = "dir\xA6\\\\\\";
    T_DeappendSubdirSymbol(q);
    EXPECT_STREQ(q, "dir\xA6");
}

TEST(PathText, SeparatorsAndDevices)
{
    struct Append { const char *in; int force; const char *out; };
    // The force flag matters for an empty path and a bare drive only. "C:" means the drive's
    // current directory and "C:\" its root, so the separator is not added unasked.
    const Append appends[] = {
        {"C:", 0, "C:"}, {"C:", 1, "C:\\"}, {"", 0, ""}, {"", 1, "\\"}, {"a", 0, "a\\"},
        {"a\\", 0, "a\\"}, {"a/", 1, "a/"}, {"C:\\", 0, "C:\\"},
    };
    for (const Append &a : appends) {
        char p[16];
        strcpy(p, a.in);
        T_AppendSubdirSymbol(p, a.force);
        EXPECT_STREQ(p, a.out) << a.in << " force " << a.force;
    }
    struct Deappend { const char *in; const char *out; };
    // Trailing separators go, but a root keeps one: "C:\\" ends as "C:\" and "//" as "/". The
    // drive root is kept only with a backslash, as "C:/" becomes "C:".
    const Deappend deappends[] = {
        {"a\\b\\\\", "a\\b"}, {"C:\\", "C:\\"}, {"C:\\\\", "C:\\"}, {"\\", "\\"}, {"//", "/"},
        {"a/b/", "a/b"}, {"x", "x"}, {"", ""}, {"C:/", "C:"},
    };
    for (const Deappend &d : deappends) {
        char p[16];
        strcpy(p, d.in);
        T_DeappendSubdirSymbol(p);
        EXPECT_STREQ(p, d.out) << d.in;
    }
    // B0 can begin a double-byte character, but a slash is no valid second byte in BIG5 or
    // GB18030, so it is converted too.
    char p[] = "a/b/\xB0/c";
    EXPECT_STREQ(T_CorrectSubdirSymbol(p), "a\\b\\\xB0\\c");
    EXPECT_EQ(T_CorrectSubdirSymbol(nullptr), nullptr);

    struct Device { const char *path; int kind; };
    // 1 means drive and root are both given, -1 that one of them is missing, and 0 that there is
    // neither. A digit is no drive letter.
    const Device devices[] = {{"C:\\x", 1}, {"\\x", -1}, {"C:x", -1}, {"x", 0}, {"1:\\x", 0}, {"", 0}};
    for (const Device &d : devices) EXPECT_EQ(T_IsAbsoluteDevice(d.path), d.kind) << d.path;
    EXPECT_EQ(T_IsAbsoluteDevice(nullptr), 0);
    T_AppendSubdirSymbol(nullptr, 1);
    T_DeappendSubdirSymbol(nullptr);
}

TEST_F(Scratch, ValidityOfPathsAndNames)
{
    std::string file = put("a.txt");
    EXPECT_EQ(T_IsValidFilePath(dir.c_str(), 17420), 1);
    EXPECT_EQ(T_IsValidFilePath((dir + "\\").c_str(), 17420), 1);
    for (const char *trivial : {"", ".", "\\"}) EXPECT_EQ(T_IsValidFilePath(trivial, 17420), 1);

    T_ClearError();
    // The entry exists but is a file, so 17044 is recorded in place of the code passed in. A code
    // of 0 records nothing.
    EXPECT_EQ(T_IsValidFilePath(file.c_str(), 17420), 0);
    EXPECT_EQ(T_GetLastError(), 17044u);
    EXPECT_NE(prompt().find("a.txt"), std::string::npos);
    T_ClearError();
    EXPECT_EQ(T_IsValidFilePath(file.c_str(), 0), 0);
    EXPECT_EQ(T_GetLastError(), 0u);

    // a missing entry: the system's number replaces the code; "file not found" becomes 3
    EXPECT_EQ(T_IsValidFilePath((dir + "\\missing").c_str(), 0xFFFFFFFF), 0);
    EXPECT_EQ(T_GetLastError(), 3u);
    EXPECT_NE(prompt().find("missing"), std::string::npos);
    EXPECT_NE(prompt().find("@filepath"), std::string::npos);
    T_ClearError();
    EXPECT_EQ(T_IsValidFilePath((dir + "\\missing").c_str(), 0), 0);
    EXPECT_EQ(T_GetLastError(), 0u);
    EXPECT_EQ(T_IsValidFilePath(nullptr, 17420), 0);
    EXPECT_EQ(T_GetLastError(), 17420u);

    EXPECT_EQ(T_IsValidFileName(file.c_str()), 1);
    // T_IsValidFileName answers without recording an error, so the record must still be empty
    // after the failures below.
    T_ClearError();
    for (const char *no : {"", ".", "\\"}) EXPECT_EQ(T_IsValidFileName(no), 0);
    EXPECT_EQ(T_IsValidFileName(dir.c_str()), 0);
    EXPECT_EQ(T_IsValidFileName(nullptr), 0);
    EXPECT_EQ(T_GetLastError(), 0u);
}

TEST_F(Scratch, FullPathAndCurrentDirectory)
{
    std::string file = put("f.dat");
    ASSERT_EQ(T_ChangeDir((dir + "\\").c_str()), 1);
    char full[260];
    EXPECT_EQ(T_GetFileFullPath("f.dat", full), static_cast<int>(dir.size() + 1)); // its directory part
    EXPECT_EQ(TSTRCMPI(full, file.c_str()), 0);
    // For a missing entry the result is the length of the whole path: the directory, a backslash
    // and 12 characters. For the existing file above it was the directory part only.
    EXPECT_EQ(T_GetFileFullPath("nothing.here", full), static_cast<int>(dir.size() + 13));
    EXPECT_EQ(T_GetFileFullPath("", full), static_cast<int>(dir.size()));

    std::string deep;
    while (deep.size() < 300) deep += "component\\";
    EXPECT_EQ(T_GetFileFullPath(deep.c_str(), full), -1);
    // too long for a path: refused by us, or already by the system (206)
    EXPECT_TRUE(T_GetLastError() == 17419u || T_GetLastError() == ERROR_FILENAME_EXCED_RANGE) << T_GetLastError();

    // A null buffer makes the call allocate one, which the caller frees with T_MemFree.
    char *cwd = T_GetCurrentDir(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    EXPECT_EQ(TSTRCMPI(cwd, dir.c_str()), 0);
    T_MemFree(cwd);
    char small[4];
    EXPECT_EQ(T_GetCurrentDir(small, sizeof small), nullptr);
    EXPECT_EQ(T_GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(T_GetCurrentDir(small, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_NE(prompt().find("#35"), std::string::npos);

    std::string sub = mkdir("sub");
    ASSERT_EQ(T_ChangeDir(sub.c_str()), 1);
    char parent[260];
    ASSERT_NE(T_GetParentDir(parent, sizeof parent), nullptr);
    EXPECT_EQ(TSTRCMPI(parent, dir.c_str()), 0);
    EXPECT_EQ(T_ChangeDir("."), 1);
    EXPECT_EQ(T_ChangeDir(""), 1);
    EXPECT_EQ(T_ChangeDir(nullptr), 0);
    EXPECT_EQ(T_GetLastError(), 17420u);
    EXPECT_EQ(T_ChangeDir((dir + "\\nowhere").c_str()), 0);

    // Only the directory part is used; prog.exe is not created. The current directory moves from
    // sub back to dir.
    ASSERT_EQ(T_GotoProgramDir((dir + "\\prog.exe").c_str()), 1);
    char *now = T_GetCurrentDir(nullptr, 0);
    EXPECT_EQ(TSTRCMPI(now, dir.c_str()), 0);
    T_MemFree(now);
    EXPECT_EQ(T_GotoProgramDir("prog.exe"), 1); // no directory part: stays
    EXPECT_EQ(T_GotoProgramDir((std::string(270, 'p') + "\\x.exe").c_str()), 0);
    EXPECT_EQ(T_GetLastError(), 17419u);

    // the root of a drive has itself as parent
    ASSERT_EQ(T_ChangeDir("C:\\"), 1);
    EXPECT_STREQ(T_GetParentDir(parent, sizeof parent), "C:\\");
    // Leaves the drive root again, so the process ends the test in the scratch directory.
    T_ChangeDir(dir.c_str());
}

TEST_F(Scratch, CreateDirectory)
{
    std::string sub = dir + "\\made";
    EXPECT_EQ(T_CreateDir(sub.c_str(), 0), 1);
    EXPECT_EQ(T_IsValidFilePath(sub.c_str(), 0), 1);
    EXPECT_EQ(T_CreateDir(sub.c_str(), 0), 0); // exists already
    EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_ALREADY_EXISTS));
    // The parent "no" does not exist, and the call does not create it.
    EXPECT_EQ(T_CreateDir((dir + "\\no\\such").c_str(), 0), 0); // one level only
    EXPECT_EQ(T_CreateDir(nullptr, 0), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_NE(prompt().find("#34"), std::string::npos);
}

} // namespace

namespace {

// Texts of 259, 260 and 300 bytes: refused where they cannot fit, never overflowing.
TEST(PathLimits, LongTextsAreRefused)
{
    // 259 is the longest text that fits 260 bytes with its NUL, 260 the first that does not, and
    // 300 is well beyond.
    for (size_t n : {259u, 260u, 300u}) {
        std::string path = "C:\\" + std::string(n - 3, 'p');
        T_ClearError();
        // Refused even at 259, where no room is left for a separator and the pattern.
        EXPECT_EQ(T_FindDirOpen(path.c_str(), "*", 1, 1), nullptr) << n;
        EXPECT_EQ(T_GetLastError(), 17419u) << n;
        EXPECT_EQ(T_ChangeDir(path.c_str()), 0) << n;
        EXPECT_NE(T_GetLastError(), 0u) << n;
        char full[260];
        // Fills the buffer so that no earlier content can pass for a result.
        memset(full, 'z', sizeof full);
        EXPECT_EQ(T_GetFileFullPath(path.c_str(), full), n < 260 ? 259 : -1) << n; // 259 fits
        tagS_FileStatus st;
        EXPECT_EQ(T_GetFileStatus(path.c_str(), &st, 0xFFFFFFFF), 0) << n;
        EXPECT_EQ(T_UnderlieDir("C:\\", path.c_str()), 1) << n; // taken as its first 259 bytes
        // The directory part gains a backslash, so even n = 259 gives 260 bytes and no longer
        // fits.
        std::string prog = path + "\\x.exe";
        EXPECT_EQ(T_GotoProgramDir(prog.c_str()), 0) << n;
    }
}

} // namespace
