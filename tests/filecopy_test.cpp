/*
 * Runs the T_ file functions on real files and compares what they return with what is left on
 * disk. The Scratch tests build their input with put and mkdir under dir, call the function, then
 * read the outcome back through content, listing or write_time. Failure cases expect 0 and mostly
 * go on to look at T_GetLastError or search the text from prompt() for a tag such as #25, so those
 * checks must directly follow the failing call. Steps inside a test often build on each other: a
 * file moved away early on serves later as the missing source.
 */
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratchdir.h"
#include "testkit.h"

using testkit::prompt;

namespace {

std::string content(const std::string &path) { return testkit::read_file(path); }

// Reads the last write time without opening the file. The struct starts zeroed so that a failed
// query gives a zero time and not leftover stack bytes.
FILETIME write_time(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA d = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d);
    return d.ftLastWriteTime;
}

TEST_F(Scratch, CopyPlainAndStreamed)
{
    std::string big(3 << 20, '\0');
    // The low byte of i * 7 repeats every 256 bytes, so i / 4096 is added to tell the 4 KiB blocks
    // apart: byte 0 is 0, byte 4096 is 1, byte 8192 is 2. The pattern starts over only after 1
    // MiB, so a lost or swapped block within that span shows up in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    std::string source = put("source.bin", big);
    for (int streamed : {0, 1}) {
        std::string target = dir + "\\copy" + std::to_string(streamed);
        // The target exists beforehand with shorter, different content, so the copy has to
        // overwrite it and not merely create it.
        put("copy" + std::to_string(streamed), "old content to be overwritten");
        ASSERT_EQ(T_CopyFile(source.c_str(), &target[0], 260, streamed), 1) << prompt();
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 3 MiB strings on a
        // mismatch.
        EXPECT_TRUE(content(target) == big) << streamed;
    }
    std::string missing = dir + "\\nothing";
    std::string target = dir + "\\never";
    EXPECT_EQ(T_CopyFile(missing.c_str(), &target[0], 260, 0), 0);
    EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(T_CopyFile(missing.c_str(), &target[0], 260, 1), 0);
    EXPECT_FALSE(T_IsValidFileName(target.c_str())) << "a failed streamed copy leaves no target";
    EXPECT_EQ(T_CopyFile(nullptr, &target[0], 260, 0), 0);
    EXPECT_NE(prompt().find("#25"), std::string::npos);
}

// Names in the scratch directory, sorted.
std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &d);
    // FindFirstFileA already delivers an entry, so the body handles that one before FindNextFileA
    // overwrites d. An invalid handle makes ok false at once and the result is an empty list.
    for (BOOL ok = h != INVALID_HANDLE_VALUE; ok; ok = FindNextFileA(h, &d))
        if (strcmp(d.cFileName, ".") && strcmp(d.cFileName, "..")) names.push_back(d.cFileName);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    // The order of a directory search depends on the file system; sorting lets callers compare
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A copy onto an existing file goes through a temporary file beside it: none
// is left, whether the target could be replaced or not, and a target that
// cannot be replaced keeps its content.
TEST_F(Scratch, CopyOntoAnExistingFileLeavesNoTemporaryFile)
{
    std::string source = put("s", std::string(100000, 'n'));
    for (int streamed : {0, 1}) {
        std::string target = put("t", "old");
        ASSERT_EQ(T_CopyFile(source.c_str(), &target[0], 260, streamed), 1) << prompt();
        EXPECT_EQ(content(target), std::string(100000, 'n'));
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"s", "t"})) << streamed;

        // The successful copy above filled the target with 'n' bytes, so it is set back to "old"
        // before the failing case.
        put("t", "old");
        // FILE_SHARE_READ alone lets others read the file but denies them write and delete access,
        // which blocks replacing it for as long as the handle is open.
        HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // The result is stored and checked only after CloseHandle, so the handle is gone before
        // the target is read and the directory listed.
        const int r = T_CopyFile(source.c_str(), &target[0], 260, streamed);
        CloseHandle(held);
        EXPECT_EQ(r, 0) << "a target open without delete sharing cannot be replaced";
        EXPECT_EQ(content(target), "old") << streamed;
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"s", "t"})) << streamed;
    }
}

TEST_F(Scratch, CloneKeepsTimes)
{
    std::string source = put("s.txt", "clone me");
    // FILETIME holds its low half first, so this is the 64-bit value 0x01D0000012345600.
    FILETIME old = {0x12345600, 0x01D00000}; // some day in 2015
    HANDLE h = CreateFileA(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The null argument leaves the creation time alone; last access and last write both become
    // old.
    ASSERT_TRUE(SetFileTime(h, nullptr, &old, &old));
    CloseHandle(h);
    std::string target = dir + "\\t.txt";
    ASSERT_EQ(T_CloneFile(source.c_str(), target.c_str()), 1) << prompt();
    EXPECT_EQ(content(target), "clone me");
    FILETIME got = write_time(target);
    EXPECT_EQ(got.dwHighDateTime, old.dwHighDateTime);
    EXPECT_EQ(got.dwLowDateTime, old.dwLowDateTime);

    // a blank source sets the times to now
    ASSERT_EQ(T_SetFileTime(target.c_str(), "  "), 1);
    FILETIME now;
    // Taken after T_SetFileTime so that now is not earlier than the time just set. The subtraction
    // below is unsigned: a file time later than now would wrap to a huge number and fail the
    // check.
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER a = {{write_time(target).dwLowDateTime, write_time(target).dwHighDateTime}};
    ULARGE_INTEGER b = {{now.dwLowDateTime, now.dwHighDateTime}};
    // FILETIME counts in units of 100 ns, so 600,000,000 units are 60 seconds.
    EXPECT_LT(b.QuadPart - a.QuadPart, 600000000ull); // within a minute

    EXPECT_EQ(T_CloneFile(source.c_str(), ""), 0);
    EXPECT_NE(prompt().find("#26"), std::string::npos);
    EXPECT_EQ(T_SetFileTime(nullptr, nullptr), 0);
    EXPECT_NE(prompt().find("#37"), std::string::npos);
    // Unlike a blank source, a source that is named but does not exist is an error and does not
    // fall back to the current time.
    EXPECT_EQ(T_SetFileTime(target.c_str(), (dir + "\\missing").c_str()), 0);
}

TEST_F(Scratch, MoveAndRename)
{
    std::string a = put("a", "A"), b = put("b", "B");
    // The target b already exists: a move replaces it, and a is gone afterwards, which the next
    // failing move relies on.
    ASSERT_EQ(T_MoveFile(a.c_str(), b.c_str()), 1) << prompt();
    EXPECT_EQ(content(b), "A");
    EXPECT_FALSE(T_IsValidFileName(a.c_str()));
    // a move that cannot happen keeps the target
    EXPECT_EQ(T_MoveFile(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(content(b), "A");
    // The target here is an existing directory, which a file cannot replace. b stays where it is
    // and is the source of the rename below.
    EXPECT_EQ(T_MoveFile(b.c_str(), mkdir("d").c_str()), 0);
    EXPECT_EQ(T_GetLastError(), 17045u);

    std::string c = dir + "\\c";
    ASSERT_EQ(T_RenameFile(b.c_str(), c.c_str()), 1);
    EXPECT_EQ(content(c), "A");
    // The first rename took b away, so the same call now fails on a missing source.
    EXPECT_EQ(T_RenameFile(b.c_str(), c.c_str()), 0);
    EXPECT_EQ(T_GetLastError(), 17007u); // errno ENOENT
    EXPECT_EQ(T_RenameFile(nullptr, c.c_str()), 0);
    EXPECT_NE(prompt().find("#27"), std::string::npos);
    EXPECT_EQ(T_MoveFile(nullptr, c.c_str()), 0);
    EXPECT_NE(prompt().find("#28"), std::string::npos);
}

TEST_F(Scratch, ReplaceWithoutBackups)
{
    std::string n1 = put("n1", "new1"), o1 = put("o1", "old1");
    std::string n2 = put("n2", "new2"), o2 = dir + "\\o2"; // old file missing: new file discarded
    // The arrays run in parallel: news[i] replaces olds[i]. The first pair has an old file and the
    // second has none, so a single call covers both cases.
    char *news[] = {&n1[0], &n2[0]};
    char *olds[] = {&o1[0], &o2[0]};
    ASSERT_EQ(T_ReplaceFiles(news, olds, 2, nullptr), 1) << prompt();
    EXPECT_EQ(content(o1), "new1");
    EXPECT_FALSE(T_IsValidFileName(n1.c_str()));
    EXPECT_FALSE(T_IsValidFileName(n2.c_str()));
    EXPECT_FALSE(T_IsValidFileName(o2.c_str()));
    EXPECT_EQ(T_ReplaceFiles(nullptr, olds, 1, nullptr), 0);
    EXPECT_NE(prompt().find("#29"), std::string::npos);
}

TEST_F(Scratch, ReplaceWithBackups)
{
    std::string n1 = put("n1", "new1"), o1 = put("o1", "old1");
    std::string n2 = put("n2", "new2"), o2 = dir + "\\o2";
    char *news[] = {&n1[0], &n2[0]};
    char *olds[] = {&o1[0], &o2[0]};
    // The buffers receive one path per pair: where the old content was kept, or the new file's own
    // path if there was nothing to replace. In that second case the new file stays in place,
    // whereas the call without backups discards it.
    char b1[260] = "", b2[260] = "";
    char *backups[] = {b1, b2};
    ASSERT_EQ(T_ReplaceFiles(news, olds, 2, backups), 1) << prompt();
    EXPECT_EQ(std::string(b1), o1 + ".$BAK$");
    EXPECT_EQ(content(b1), "old1");
    EXPECT_EQ(content(o1), "new1");
    EXPECT_EQ(std::string(b2), n2); // no old file: the new file reports itself
    EXPECT_EQ(content(n2), "new2");
}

TEST_F(Scratch, ReplaceNeverLosesAFile)
{
    // backup name taken: nothing changes
    {
        std::string n = put("n", "new"), o = put("o", "old");
        mkdir("o.$BAK$"); // a directory holds the backup name
        char *news[] = {&n[0]}, *olds[] = {&o[0]};
        char b[260] = "";
        char *backups[] = {b};
        EXPECT_EQ(T_ReplaceFiles(news, olds, 1, backups), 0);
        EXPECT_EQ(content(o), "old");
        EXPECT_EQ(content(n), "new");
    }
    // target held open by another handle: the old content comes back
    {
        std::string n = put("n2", "new"), o = put("o2", "old"), p = put("p2", "new p"), q = put("q2", "old q");
        // The order matters: p onto q comes first and can succeed, then n onto o fails. Only then
        // is there a finished pair to roll back.
        char *news[] = {&p[0], &n[0]}, *olds[] = {&q[0], &o[0]};
        char b1[260] = "", b2[260] = "";
        char *backups[] = {b1, b2};
        // Share mode 0 denies every other open of n2, including the delete access a move needs.
        // The handle must be closed before content(n) below, which could not open the file either.
        HANDLE lock = CreateFileA(n.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); // n cannot move
        int r = T_ReplaceFiles(news, olds, 2, backups);
        CloseHandle(lock);
        if (r != 0) GTEST_SKIP() << "this system moves a file that is open without delete sharing";
        EXPECT_EQ(content(o), "old");
        EXPECT_EQ(content(q), "old q"); // the pair already replaced is undone too
        EXPECT_EQ(content(n), "new");
        EXPECT_FALSE(T_IsValidFileName((q + ".$BAK$").c_str()));
    }
}

TEST_F(Scratch, DuplicateFilesAndTrees)
{
    put("a.txt", "a");
    put("b.log", "b");
    mkdir("sub");
    put("sub\\c.txt", "c");
    mkdir("sub\\deeper");
    put("sub\\deeper\\d.txt", "d");
    std::string copy = dir + "\\copy";

    ASSERT_EQ(T_DuplicateFiles(dir.c_str(), copy.c_str(), "*.txt", 1, nullptr), 1) << prompt();
    EXPECT_EQ(content(copy + "\\a.txt"), "a");
    EXPECT_FALSE(T_IsValidFileName((copy + "\\b.log").c_str()));
    EXPECT_FALSE(T_IsValidFilePath((copy + "\\sub").c_str(), 0));
    // The fourth argument decides about a target directory that does not exist: 1 above created
    // it, 0 here makes the call fail.
    EXPECT_EQ(T_DuplicateFiles(dir.c_str(), (dir + "\\none").c_str(), "*", 0, nullptr), 0);
    EXPECT_EQ(T_DuplicateFiles(dir.c_str(), nullptr, "*", 0, nullptr), 0);
    EXPECT_NE(prompt().find("#31"), std::string::npos);

    // a filter that fails removes the directory the call created
    std::string refused = dir + "\\refused";
    EXPECT_EQ(T_DuplicateFiles(dir.c_str(), refused.c_str(), "*", 1, [](const char *) { return -1; }), 0);
    EXPECT_FALSE(T_IsValidFilePath(refused.c_str(), 0));

    std::string tree = dir + "\\tree";
    // The filter returns 0 to skip a file and 1 to take it, while the -1 used above aborts the
    // whole call. Only d.txt is left out, so its directory "deeper" is still created, but empty.
    ASSERT_EQ(T_DuplicateDir((dir + "\\sub").c_str(), tree.c_str(), [](const char *p) {
        return strstr(p, "d.txt") ? 0 : 1;
    }, 1), 1) << prompt();
    EXPECT_EQ(content(tree + "\\c.txt"), "c");
    EXPECT_TRUE(T_IsValidFilePath((tree + "\\deeper").c_str(), 0));
    EXPECT_FALSE(T_IsValidFileName((tree + "\\deeper\\d.txt").c_str()));
    EXPECT_EQ(T_DuplicateDir((dir + "\\sub").c_str(), tree.c_str(), nullptr, 1), 0); // must be new
    // With a last argument of 0 an existing tree is accepted and filled up: without a filter, the
    // d.txt skipped before now arrives.
    EXPECT_EQ(T_DuplicateDir((dir + "\\sub").c_str(), tree.c_str(), nullptr, 0), 1);
    EXPECT_EQ(content(tree + "\\deeper\\d.txt"), "d");
    EXPECT_EQ(T_DuplicateDir(dir.c_str(), nullptr, nullptr, 0), 0);
    EXPECT_NE(prompt().find("#32"), std::string::npos);
}

TEST_F(Scratch, IdentityOfPaths)
{
    std::string f = put("File.txt"), g = put("other.txt");
    std::string sub = mkdir("sub");
    tagS_ContrastFile c;
    struct Case { std::string a, b; int device, directory, file; };
    std::string upper = f;
    // toupper is defined only for EOF and values in the range of unsigned char, so a negative char
    // must be converted first.
    for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // The expected flags cover differences in case and detours through "." and "..". For two
    // directories, sameDirectory compares the directories themselves, so sub and its parent dir
    // give 1, 0, 0. A missing path clears all three flags, even though its parent directory is the
    // same.
    const Case cases[] = {
        {f, upper, 1, 1, 1},
        {f, g, 1, 1, 0},
        {f, sub + "\\..\\File.txt", 1, 1, 1},
        {sub, dir + "\\.\\sub", 1, 1, 1},
        {sub, dir, 1, 0, 0},
        {f, dir + "\\missing", 0, 0, 0},
    };
    for (const Case &k : cases) {
        T_ContrastFile(k.a.c_str(), k.b.c_str(), &c);
        EXPECT_EQ(c.sameDevice, k.device) << k.a << " ~ " << k.b;
        EXPECT_EQ(c.sameDirectory, k.directory) << k.a << " ~ " << k.b;
        EXPECT_EQ(c.sameFile, k.file) << k.a << " ~ " << k.b;
    }
    T_ContrastFile(nullptr, f.c_str(), &c);
    EXPECT_EQ(c.sameDevice + c.sameDirectory + c.sameFile, 0);

    EXPECT_EQ(T_IsSameFileName(f.c_str(), (sub + "\\..\\file.TXT").c_str()), 1);
    EXPECT_EQ(T_IsSameFileName(f.c_str(), g.c_str()), 0);
    EXPECT_EQ(T_IsSameFilePath(sub.c_str(), (dir + "\\SUB\\.").c_str()), 1);
    EXPECT_EQ(T_IsSameFilePath(sub.c_str(), dir.c_str()), 0);
    EXPECT_EQ(T_IsSameFileDevice(f.c_str(), sub.c_str()), 1);
    EXPECT_EQ(T_IsSameFileDevice(f.c_str(), nullptr), 0);

    // Makes sub the current directory, so that ".." below means dir and "y.txt" means sub\y.txt.
    // The files named in these checks need not exist.
    ASSERT_EQ(T_ChangeDir(sub.c_str()), 1);
    EXPECT_EQ(T_UnderlieDir(dir.c_str(), (sub + "\\x\\y.txt").c_str()), 1);
    EXPECT_EQ(T_UnderlieDir("..", "y.txt"), 1);
    EXPECT_EQ(T_UnderlieDir(sub.c_str(), dir.c_str()), 0);
    EXPECT_EQ(T_UnderlieDir("C:\\a", "C:\\a\\b\\c.txt"), 1);
    EXPECT_EQ(T_UnderlieDir("C:\\a\\b", "C:\\a"), 0);
    EXPECT_EQ(T_UnderlieDir(nullptr, "z"), 1); // "." is the base
}

TEST(Drives, FreeSpaceAndList)
{
    unsigned long free_clusters = 0, cluster = 0;
    unsigned long total = T_GetFileDeviceFree("C:\\windows", &free_clusters, &cluster);
    EXPECT_GT(total, 0u);
    EXPECT_GT(cluster, 0u);
    // Both numbers count clusters, so they compare directly without the cluster size.
    EXPECT_LE(free_clusters, total);
    EXPECT_EQ(T_GetFileDeviceFree(nullptr, &free_clusters, &cluster), 0u);
    EXPECT_EQ(T_GetLastError(), 17420u);
    EXPECT_EQ(T_GetFileDeviceFree("C:", nullptr, &cluster), 0u);
    EXPECT_NE(prompt().find("#39"), std::string::npos);

    char *list = nullptr;
    int n = T_GetFileDeviceList(1, &list);
    ASSERT_GE(n, 2);
    EXPECT_EQ(n % 2, 0);
    ASSERT_NE(list, nullptr);
    // Copied into a string because list belongs to the caller and is released with T_MemFree
    // further down.
    std::string text = list;
    EXPECT_EQ(text.compare(0, 3, "C:\\"), 0) << text;
    EXPECT_NE(text.find("\n0:"), std::string::npos) << text;
    EXPECT_NE(text.find("\t1:RW"), std::string::npos) << text;
    T_MemFree(list);
    // Without a place for the list, the call only returns the count, which is the same for both
    // forms of the text.
    EXPECT_EQ(T_GetFileDeviceList(0, nullptr), n);
    ASSERT_EQ(T_GetFileDeviceList(0, &list), n);
    EXPECT_STREQ(list, "C:\\") << "texts follow each other with their NULs";
    T_MemFree(list);
}

TEST_F(Scratch, WholeFiles)
{
    std::string path = dir + "\\whole.bin";
    // sizeof data is 23: 10 characters, the inner zero, 11 characters and the closing NUL. Passing
    // that size, and not a strlen of 10, shows that the functions go by length and do not stop at
    // a zero.
    const char data[] = "whole file\0with a zero";
    ASSERT_EQ(T_DownloadToFile(path.c_str(), data, sizeof data), 1) << prompt();
    EXPECT_EQ(content(path), std::string(data, sizeof data));
    char back[64] = {};
    EXPECT_EQ(T_UploadFromFile(path.c_str(), back, sizeof back, 0), sizeof data);
    EXPECT_EQ(memcmp(back, data, sizeof data), 0);
    // The file holds 23 bytes but the limit is 5, so the read stops there and returns 5.
    EXPECT_EQ(T_UploadFromFile(path.c_str(), back, 5, 1), 5u);
    EXPECT_EQ(T_UploadFromFile((dir + "\\missing").c_str(), back, 5, 0), 0u);
    // The parent directories are missing, and the call fails instead of creating them.
    EXPECT_EQ(T_DownloadToFile((dir + "\\no\\dir\\x").c_str(), data, 4), 0);
}

} // namespace
