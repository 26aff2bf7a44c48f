/*
 * Builds small trees under a scratch directory and checks listing, deletion, tree removal, copying
 * and walking against them. An enumerator is opened once, may be given new filters by a reset, and
 * is read with a First call followed by Next calls until null. The searches and walks hand full
 * paths to a callback whose answer decides whether they go on. Links to directories get a test of
 * their own, since an operation that went through one would reach files outside the tree.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratchdir.h"
#include "testkit.h"

using testkit::prompt;

namespace {

// Starts again from the first entry on each call, so one enumerator can be listed after every
// reset. The set makes comparisons independent of the order in which the file system returns
// names.
std::set<std::string> listing(tagHTDIR *d)
{
    std::set<std::string> names;
    for (const char *n = T_FindDirFirst(d); n; n = T_FindDirNext(d)) names.insert(n);
    return names;
}

using Names = std::set<std::string>;

TEST_F(Scratch, EnumeratorFiltersByPatternAndKind)
{
    put("README");
    put("a.txt");
    put("B.TXT");
    mkdir("sub");
    mkdir(".cache");
    // A null pattern on opening means "*". The last two arguments switch files and directories on
    // separately.
    tagHTDIR *d = T_FindDirOpen(dir.c_str(), nullptr, 1, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(listing(d), (Names{"README", "a.txt", "B.TXT", "sub"})); // no ".", "..", ".cache"

    ASSERT_EQ(T_FindDirReset(d, "*.txt", 1, 0), 1); // patterns match without regard to case
    EXPECT_EQ(listing(d), (Names{"a.txt", "B.TXT"}));
    ASSERT_EQ(T_FindDirReset(d, "*\n", 1, 1), 1); // names without an extension
    EXPECT_EQ(listing(d), (Names{"README", "sub"}));
    ASSERT_EQ(T_FindDirReset(d, "*", 1, 0), 1);
    EXPECT_EQ(listing(d), (Names{"README", "a.txt", "B.TXT"}));
    // Only the switches change here; the "*" of the previous reset stays in force.
    ASSERT_EQ(T_FindDirReset(d, nullptr, 0, 1), 1); // keeps the pattern
    EXPECT_EQ(listing(d), (Names{"sub"}));
    // The pattern wants a single character before the dot, so README and sub drop out.
    ASSERT_EQ(T_FindDirReset(d, "?.*", 1, 1), 1);
    EXPECT_EQ(listing(d), (Names{"a.txt", "B.TXT"}));
    // With both kinds switched off nothing can match, and First answers null straight away.
    ASSERT_EQ(T_FindDirReset(d, "*", 0, 0), 1);
    EXPECT_EQ(T_FindDirFirst(d), nullptr);

    const std::string too_long(81, 'x');
    // An empty pattern, one with a path separator and one of 81 characters are refused, and each
    // leaves the earlier pattern in place.
    for (const char *refused : {"", "sub\\*", too_long.c_str()}) {
        T_ClearError();
        EXPECT_EQ(T_FindDirReset(d, refused, 1, 1), 0) << refused;
        EXPECT_EQ(T_GetLastError(), 17400u);
    }
    ASSERT_EQ(T_FindDirReset(d, nullptr, 1, 1), 1);
    EXPECT_EQ(listing(d), (Names{"README", "a.txt", "B.TXT", "sub"})); // back to "*"
    T_FindDirClose(d);
    T_FindDirClose(nullptr);
    // A null enumerator is accepted: reset succeeds and the listing is empty.
    EXPECT_EQ(T_FindDirReset(nullptr, "*", 1, 1), 1);
    EXPECT_EQ(T_FindDirFirst(nullptr), nullptr);
    EXPECT_EQ(T_FindDirNext(nullptr), nullptr);
}

TEST_F(Scratch, EnumeratorOpenFailures)
{
    EXPECT_EQ(T_FindDirOpen((dir + "\\missing").c_str(), "*", 1, 1), nullptr);
    // Windows error 3, path not found, is passed on as it is, while the next cases give the
    // library's own codes.
    EXPECT_EQ(T_GetLastError(), 3u);
    EXPECT_EQ(T_FindDirOpen(put("file").c_str(), "*", 1, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), 17044u);
    EXPECT_EQ(T_FindDirOpen(dir.c_str(), "a\\b", 1, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), 17400u);
    // In a directory whose path has 20 characters this makes 20 + 1 + 250 = 271 characters, more
    // than MAX_PATH (260).
    std::string deep = dir + "\\" + std::string(250, 'd');
    EXPECT_EQ(T_FindDirOpen(deep.c_str(), "*", 1, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), 17419u);

    // This moves the whole process into the scratch directory, so that the null path below has a
    // known meaning. The only file there is the one put above.
    ASSERT_EQ(T_ChangeDir(dir.c_str()), 1);
    tagHTDIR *d = T_FindDirOpen(nullptr, nullptr, 1, 0); // the current directory
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(listing(d), (Names{"file"}));
    T_FindDirClose(d);
}

TEST_F(Scratch, DeletingFiles)
{
    std::string a = put("a.log"), b = put("b.log"), keep = put("keep.txt");
    std::string sub = mkdir("sub");
    // A file that is not there counts as deleted, and so do an empty and a null name.
    EXPECT_EQ(T_DeleteFile((dir + "\\missing").c_str()), 1);
    EXPECT_EQ(T_DeleteFile(""), 1);
    EXPECT_EQ(T_DeleteFile(nullptr), 1);
    // A directory is refused with an error and is not removed.
    EXPECT_EQ(T_DeleteFile(sub.c_str()), 0);
    EXPECT_EQ(T_GetLastError(), 17045u);

    // The pattern ignores case and applies to files only, so both logs go while keep.txt and the
    // directory sub stay.
    EXPECT_EQ(T_DeleteFiles(dir.c_str(), "*.LOG"), 1);
    EXPECT_FALSE(T_IsValidFileName(a.c_str()));
    EXPECT_FALSE(T_IsValidFileName(b.c_str()));
    EXPECT_TRUE(T_IsValidFileName(keep.c_str()));
    EXPECT_TRUE(T_IsValidFilePath(sub.c_str(), 0));
    EXPECT_EQ(T_DeleteFiles(nullptr, "*"), 0);
    EXPECT_NE(prompt().find("#30"), std::string::npos);
    EXPECT_EQ(T_DeleteFiles((dir + "\\missing").c_str(), "*"), 0);

    // a file held open without delete sharing cannot go: the failure is reported
    HANDLE h = CreateFileA(keep.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(T_DeleteFile(keep.c_str()), 0);
    EXPECT_NE(T_GetLastError(), 0u);
    CloseHandle(h);
    // The same call works once the handle is closed, which shows that the open handle caused the
    // failure.
    EXPECT_EQ(T_DeleteFile(keep.c_str()), 1);
}

TEST_F(Scratch, RemovingTrees)
{
    std::string tree = mkdir("tree");
    mkdir("tree\\x");
    mkdir("tree\\x\\y");
    put("tree\\1");
    put("tree\\x\\2");
    put("tree\\x\\y\\3");
    // Removing a directory that does not exist counts as done.
    EXPECT_EQ(T_RemoveDir((dir + "\\missing").c_str()), 1);
    EXPECT_EQ(T_RemoveDir(".."), 1);
    EXPECT_EQ(T_RemoveDir("."), 1);
    EXPECT_EQ(T_RemoveDir(""), 1);

    // Cleansing empties all three levels but keeps the top directory itself.
    ASSERT_EQ(T_CleanseDir(tree.c_str()), 1);
    EXPECT_TRUE(T_IsValidFilePath(tree.c_str(), 0));
    tagHTDIR *d = T_FindDirOpen(tree.c_str(), "*", 1, 1);
    EXPECT_TRUE(listing(d).empty());
    T_FindDirClose(d);

    mkdir("tree\\z");
    put("tree\\z\\4");
    // Removal takes the contents and then the top directory as well.
    ASSERT_EQ(T_RemoveDir(tree.c_str()), 1);
    EXPECT_FALSE(T_IsValidFilePath(tree.c_str(), 0));
    // Unlike removal, cleansing needs the directory to exist.
    EXPECT_EQ(T_CleanseDir(tree.c_str()), 0);
    EXPECT_EQ(T_GetLastError(), 3u);
}

bool is_reparse_point(const std::string &path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass for a reparse point.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A directory link: the system's own symbolic link, or under Wine (whose
// CreateSymbolicLink makes nothing) a host symbolic link, which Wine reports
// as a reparse point but cannot remove as a link. Returns 2 for a system
// link, 1 for a host link, 0 when none can be made.
int make_dir_link(const std::string &link, const std::string &target)
{
    if (CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && is_reparse_point(link))
        return 2;
    typedef char *(__cdecl *UnixName)(const WCHAR *);
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    // Windows itself does not export this function, so there is no second way to make a link
    // there.
    if (!unix_name) return 0;
    auto to_unix = [&](const std::string &path) {
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
        char *u = unix_name(wide);
        std::string s = u ? u : "";
        // Wine allocates the returned name on the process heap and leaves it to the caller to
        // free, which is done after the copy into s.
        HeapFree(GetProcessHeap(), 0, u);
        return s;
    };
    std::string unix_link = to_unix(link), unix_target = to_unix(target);
    if (unix_link.empty() || unix_target.empty()) return 0;
    // The first word becomes the program's own name. The quotes keep a path with spaces together
    // as one argument.
    std::string command = "/bin/ln -s \"" + unix_target + "\" \"" + unix_link + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The command line parameter is not const, so the string's own buffer is passed.
    if (!CreateProcessA("Z:\\bin\\ln", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0;
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // a host program's handle may be signalled before it has run: look for the link
    for (int i = 0; i < 100 && !is_reparse_point(link); ++i) Sleep(50);
    // Checked once more, because the loop above also ends when its 100 turns of 50 ms, about 5
    // seconds, run out.
    return is_reparse_point(link) ? 1 : 0;
}

TEST_F(Scratch, RemovalNeverFollowsLinksOutOfTheTree)
{
    std::string outside = mkdir("outside");
    std::string precious = put("outside\\precious", "keep me");
    std::string tree = mkdir("tree");
    put("tree\\own");
    std::string link = tree + "\\link";
    const int kind = make_dir_link(link, outside);
    if (!kind) GTEST_SKIP() << "no directory link can be made here";

    std::vector<std::string> seen;
    // The result is 1 although the tree holds a link: a real subdirectory would have made it 2.
    EXPECT_EQ(T_TravelDir(tree.c_str(), [](void *c, const char *p) {
        static_cast<std::vector<std::string> *>(c)->push_back(p);
        return 1;
    }, &seen), 1);
    EXPECT_EQ(seen, std::vector<std::string>{tree + "\\own"}) << "the walk went through the link";
    std::string copy = dir + "\\copy";
    EXPECT_EQ(T_DuplicateDir(tree.c_str(), copy.c_str(), nullptr, 1), 1);
    EXPECT_FALSE(T_IsValidFileName((copy + "\\link\\precious").c_str())) << "duplication went through the link";
    // Deleting by pattern removes the tree's own file and must leave the link's target alone.
    EXPECT_EQ(T_DeleteFiles(tree.c_str(), "*"), 1);
    EXPECT_TRUE(T_IsValidFileName(precious.c_str()));

    // Removing the tree removes the link as a link. Wine cannot remove a host
    // link: the removal then fails, and still never goes through it.
    int removed = T_RemoveDir(tree.c_str());
    EXPECT_TRUE(T_IsValidFileName(precious.c_str())) << "removal went through the link";
    if (kind == 2) {
        EXPECT_EQ(removed, 1);
        EXPECT_FALSE(T_IsValidFilePath(tree.c_str(), 0));
        // The tree is gone by now, so it is built again to try removal with the link itself as the
        // argument.
        mkdir("tree");
        ASSERT_EQ(make_dir_link(link, outside), 2);
        EXPECT_EQ(T_RemoveDir(link.c_str()), 1); // a link named directly
        EXPECT_FALSE(T_IsValidFilePath(link.c_str(), 0));
        EXPECT_TRUE(T_IsValidFileName(precious.c_str()));
    } else {
        EXPECT_EQ(removed, 0);
        EXPECT_NE(T_GetLastError(), 0u);
        EXPECT_EQ(T_RemoveDir(link.c_str()), 0);
        EXPECT_TRUE(T_IsValidFileName(precious.c_str()));
    }
}

TEST_F(Scratch, SearchingAndWalking)
{
    put("one.txt");
    put("two.dat");
    mkdir("empty");
    struct Seen { std::vector<std::string> paths; int answer = 1; };
    // The callback notes each path and returns the answer set in its Seen record, which lets a
    // test steer the walk from outside.
    T_PathCallback record = [](void *c, const char *p) {
        auto *s = static_cast<Seen *>(c);
        s->paths.push_back(p);
        return s->answer;
    };
    Seen all;
    EXPECT_EQ(T_TravelDir(dir.c_str(), record, &all), 2); // a subdirectory was walked
    ASSERT_EQ(all.paths.size(), 2u);
    // The order of the walk is not fixed, so the paths are sorted before the first is compared.
    std::sort(all.paths.begin(), all.paths.end());
    EXPECT_EQ(all.paths[0], dir + "\\one.txt");

    Seen stop;
    stop.answer = 0;
    // An answer of 0 stops the walk after one path and becomes its result.
    EXPECT_EQ(T_TravelDir(dir.c_str(), record, &stop), 0);
    EXPECT_EQ(stop.paths.size(), 1u);
    stop.answer = -7;
    // A negative answer also comes back unchanged, so a callback can hand its own code to the
    // caller.
    EXPECT_EQ(T_SearchFiles(dir.c_str(), "*", record, &stop), -7);

    Seen txt;
    EXPECT_EQ(T_SearchFiles(dir.c_str(), "*.TXT", record, &txt), 1);
    EXPECT_EQ(txt.paths, std::vector<std::string>{dir + "\\one.txt"});
    Seen flat;
    EXPECT_EQ(T_TravelDir((dir + "\\empty").c_str(), record, &flat), 1);
    EXPECT_TRUE(flat.paths.empty());

    // deeper trees: files of every level, depth first
    put("empty\\deep");
    Seen deep;
    // Three files are reported: one.txt, two.dat and empty\deep. The result stays 2, so it tells
    // that subdirectories were walked and is not a count of files.
    EXPECT_EQ(T_TravelDir(dir.c_str(), record, &deep), 2);
    EXPECT_EQ(deep.paths.size(), 3u);

    // A missing callback gives 0, whereas a missing directory or pattern gives -1.
    EXPECT_EQ(T_SearchFiles(dir.c_str(), "*", nullptr, nullptr), 0);
    EXPECT_EQ(T_TravelDir(dir.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(T_SearchFiles((dir + "\\missing").c_str(), "*", record, &txt), -1);
    EXPECT_EQ(T_TravelDir((dir + "\\missing").c_str(), record, &txt), -1);
    EXPECT_EQ(T_SearchFiles(dir.c_str(), nullptr, record, &txt), -1);
    EXPECT_NE(prompt().find("#33"), std::string::npos);
}

} // namespace
