#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratchdir.h"
#include "testkit.h"

using testkit::prompt;

namespace {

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
    tagHTDIR *d = T_FindDirOpen(dir.c_str(), nullptr, 1, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(listing(d), (Names{"README", "a.txt", "B.TXT", "sub"})); // no ".", "..", ".cache"

    ASSERT_EQ(T_FindDirReset(d, "*.txt", 1, 0), 1); // patterns match without regard to case
    EXPECT_EQ(listing(d), (Names{"a.txt", "B.TXT"}));
    ASSERT_EQ(T_FindDirReset(d, "*\n", 1, 1), 1); // names without an extension
    EXPECT_EQ(listing(d), (Names{"README", "sub"}));
    ASSERT_EQ(T_FindDirReset(d, "*", 1, 0), 1);
    EXPECT_EQ(listing(d), (Names{"README", "a.txt", "B.TXT"}));
    ASSERT_EQ(T_FindDirReset(d, nullptr, 0, 1), 1); // keeps the pattern
    EXPECT_EQ(listing(d), (Names{"sub"}));
    ASSERT_EQ(T_FindDirReset(d, "?.*", 1, 1), 1);
    EXPECT_EQ(listing(d), (Names{"a.txt", "B.TXT"}));
    ASSERT_EQ(T_FindDirReset(d, "*", 0, 0), 1);
    EXPECT_EQ(T_FindDirFirst(d), nullptr);

    const std::string too_long(81, 'x');
    for (const char *refused : {"", "sub\\*", too_long.c_str()}) {
        T_ClearError();
        EXPECT_EQ(T_FindDirReset(d, refused, 1, 1), 0) << refused;
        EXPECT_EQ(T_GetLastError(), 17400u);
    }
    ASSERT_EQ(T_FindDirReset(d, nullptr, 1, 1), 1);
    EXPECT_EQ(listing(d), (Names{"README", "a.txt", "B.TXT", "sub"})); // back to "*"
    T_FindDirClose(d);
    T_FindDirClose(nullptr);
    EXPECT_EQ(T_FindDirReset(nullptr, "*", 1, 1), 1);
    EXPECT_EQ(T_FindDirFirst(nullptr), nullptr);
    EXPECT_EQ(T_FindDirNext(nullptr), nullptr);
}

TEST_F(Scratch, EnumeratorOpenFailures)
{
    EXPECT_EQ(T_FindDirOpen((dir + "\\missing").c_str(), "*", 1, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), 3u);
    EXPECT_EQ(T_FindDirOpen(put("file").c_str(), "*", 1, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), 17044u);
    EXPECT_EQ(T_FindDirOpen(dir.c_str(), "a\\b", 1, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), 17400u);
    std::string deep = dir + "\\" + std::string(250, 'd');
    EXPECT_EQ(T_FindDirOpen(deep.c_str(), "*", 1, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), 17419u);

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
    EXPECT_EQ(T_DeleteFile((dir + "\\missing").c_str()), 1);
    EXPECT_EQ(T_DeleteFile(""), 1);
    EXPECT_EQ(T_DeleteFile(nullptr), 1);
    EXPECT_EQ(T_DeleteFile(sub.c_str()), 0);
    EXPECT_EQ(T_GetLastError(), 17045u);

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
    EXPECT_EQ(T_RemoveDir((dir + "\\missing").c_str()), 1);
    EXPECT_EQ(T_RemoveDir(".."), 1);
    EXPECT_EQ(T_RemoveDir("."), 1);
    EXPECT_EQ(T_RemoveDir(""), 1);

    ASSERT_EQ(T_CleanseDir(tree.c_str()), 1);
    EXPECT_TRUE(T_IsValidFilePath(tree.c_str(), 0));
    tagHTDIR *d = T_FindDirOpen(tree.c_str(), "*", 1, 1);
    EXPECT_TRUE(listing(d).empty());
    T_FindDirClose(d);

    mkdir("tree\\z");
    put("tree\\z\\4");
    ASSERT_EQ(T_RemoveDir(tree.c_str()), 1);
    EXPECT_FALSE(T_IsValidFilePath(tree.c_str(), 0));
    EXPECT_EQ(T_CleanseDir(tree.c_str()), 0);
    EXPECT_EQ(T_GetLastError(), 3u);
}

TEST_F(Scratch, RemovalNeverFollowsLinksOutOfTheTree)
{
    std::string outside = mkdir("outside");
    std::string precious = put("outside\\precious", "keep me");
    std::string tree = mkdir("tree");
    std::string link = tree + "\\link";
    if (!CreateSymbolicLinkA(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "symbolic links cannot be made here (error " << GetLastError() << ")";
    DWORD a = GetFileAttributesA(link.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the link is not reported as a reparse point here";

    std::vector<std::string> seen;
    EXPECT_EQ(T_TravelDir(tree.c_str(), [](void *c, const char *p) {
        static_cast<std::vector<std::string> *>(c)->push_back(p);
        return 1;
    }, &seen), 1);
    EXPECT_TRUE(seen.empty()) << seen.front();

    EXPECT_EQ(T_RemoveDir(tree.c_str()), 1);
    EXPECT_FALSE(T_IsValidFilePath(tree.c_str(), 0));
    EXPECT_TRUE(T_IsValidFileName(precious.c_str())) << "removal went through the link";

    // a link named directly is removed as a link
    ASSERT_TRUE(CreateSymbolicLinkA(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
                (mkdir("tree"), CreateSymbolicLinkA(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)));
    EXPECT_EQ(T_RemoveDir(link.c_str()), 1);
    EXPECT_TRUE(T_IsValidFileName(precious.c_str()));
}

TEST_F(Scratch, SearchingAndWalking)
{
    put("one.txt");
    put("two.dat");
    mkdir("empty");
    struct Seen { std::vector<std::string> paths; int answer = 1; };
    T_PathCallback record = [](void *c, const char *p) {
        auto *s = static_cast<Seen *>(c);
        s->paths.push_back(p);
        return s->answer;
    };
    Seen all;
    EXPECT_EQ(T_TravelDir(dir.c_str(), record, &all), 2); // a subdirectory was walked
    ASSERT_EQ(all.paths.size(), 2u);
    std::sort(all.paths.begin(), all.paths.end());
    EXPECT_EQ(all.paths[0], dir + "\\one.txt");

    Seen stop;
    stop.answer = 0;
    EXPECT_EQ(T_TravelDir(dir.c_str(), record, &stop), 0);
    EXPECT_EQ(stop.paths.size(), 1u);
    stop.answer = -7;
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
    EXPECT_EQ(T_TravelDir(dir.c_str(), record, &deep), 2);
    EXPECT_EQ(deep.paths.size(), 3u);

    EXPECT_EQ(T_SearchFiles(dir.c_str(), "*", nullptr, nullptr), 0);
    EXPECT_EQ(T_TravelDir(dir.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(T_SearchFiles((dir + "\\missing").c_str(), "*", record, &txt), -1);
    EXPECT_EQ(T_TravelDir((dir + "\\missing").c_str(), record, &txt), -1);
    EXPECT_EQ(T_SearchFiles(dir.c_str(), nullptr, record, &txt), -1);
    EXPECT_NE(prompt().find("#33"), std::string::npos);
}

} // namespace
