// File names in GB18030 and BIG5 on disk, under a system whose ANSI code page
// is 936 or 950: names holding characters whose second byte is 0x5C ("\") or
// 0x7C ("|"). scripts/test.sh runs these cases again in Wine prefixes made
// under the Chinese locales; elsewhere they skip.
#include <windows.h>

#include <set>
#include <stdlib.h>
#include <string>

#include <gtest/gtest.h>

#include "nuvkit32.h"

namespace {

using Names = std::set<std::string>;

// The characters of one code page, as bytes and as the Unicode name Wine
// must give them on disk.
struct Charset {
    unsigned int acp, charset;
    LANGID language;
    const char *s1, *s2, *s3; // second byte 0x5C
    const wchar_t *w1, *w2, *w3;
    const char *bar; // second byte 0x7C
    const wchar_t *wbar;
    const char *lower, *upper; // second bytes 'a' and 'A': two unrelated characters
};

const Charset kCharsets[] = {
    {936, 1, 0x0804, "\x81\x5C", "\xD5\x5C", "\xE5\x5C", L"\u4E57", L"\u8AA0", L"\u9326", "\x81\x7C", L"\u4E85",
     "\x81\x61", "\x81\x41"},
    {950, 2, 0x0404, "\xB3\x5C", "\xA5\x5C", "\xBB\x5C", L"\u8A31", L"\u529F", L"\u84CB", "\xA4\x7C", L"\u5F0B",
     "\xA4\x61", "\xA4\x41"},
};

// The test script names the code page of its Chinese pass here: a prefix that
// lost its locale must fail there instead of skipping every case.
unsigned int expected_acp()
{
    const char *v = getenv("NUVKIT_CHINESE_LOCALE");
    return v ? static_cast<unsigned int>(atoi(v)) : 0;
}

std::wstring widen(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

int NUVCALL collect(void *context, const char *path)
{
    static_cast<Names *>(context)->insert(path);
    return 1;
}

struct ChineseLocale : ::testing::Test {
    const Charset *cs = nullptr;
    std::string s1, s2, s3, bar, lower, upper;
    std::string root; // plain ASCII, so that its wide form needs no code page

    void SetUp() override
    {
        const unsigned int acp = GetACP();
        for (const Charset &c : kCharsets)
            if (c.acp == acp) cs = &c;
        const unsigned int expected = expected_acp();
        if (expected && expected != acp) FAIL() << "the Chinese pass expects code page " << expected << ", the system has " << acp;
        if (!cs)
            GTEST_SKIP() << "needs ANSI code page 936 or 950 (a Wine prefix run under LC_ALL=zh_CN.UTF-8 or "
                            "zh_TW.UTF-8); this system has "
                         << acp;
        s1 = cs->s1, s2 = cs->s2, s3 = cs->s3, bar = cs->bar, lower = cs->lower, upper = cs->upper;
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        // a fresh name: an earlier run that failed may have left its directory
        const std::string stem = std::string(base) + "nuvzh" + std::to_string(GetCurrentProcessId()) + "-";
        for (int i = 0; i < 100 && root.empty(); ++i)
            if (CreateDirectoryA((stem + std::to_string(i)).c_str(), nullptr)) root = stem + std::to_string(i);
        ASSERT_FALSE(root.empty()) << stem;
    }
    void TearDown() override
    {
        if (root.empty()) return;
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        SetCurrentDirectoryA(base); // the current directory cannot be removed
        T_RemoveDir(root.c_str());
    }

    std::string at(const std::string &relative) const { return root + "\\" + relative; }
    bool on_disk(const std::wstring &relative) const
    {
        return GetFileAttributesW((widen(root) + L"\\" + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool exists(const std::string &relative) const
    {
        return GetFileAttributesA(at(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    void put(const std::string &relative, const std::string &content)
    {
        ASSERT_EQ(T_DownloadToFile(at(relative).c_str(), content.data(), static_cast<unsigned>(content.size())), 1)
            << T_GetLastError();
    }
    void mkdir(const std::string &relative) { ASSERT_EQ(T_CreateDir(at(relative).c_str(), 0), 1) << T_GetLastError(); }
    std::string content(const std::string &relative) const
    {
        char buffer[64];
        unsigned int n = T_UploadFromFile(at(relative).c_str(), buffer, sizeof buffer, 0);
        return std::string(buffer, n);
    }
    Names walk(const std::string &dir) const
    {
        Names paths;
        EXPECT_EQ(T_TravelDir(at(dir).c_str(), collect, &paths), 2);
        return paths;
    }
    Names listing(const std::string &dir, const char *pattern, int files, int dirs) const
    {
        Names names;
        tagHTDIR *d = T_FindDirOpen(at(dir).c_str(), pattern, files, dirs);
        EXPECT_NE(d, nullptr) << T_GetLastError();
        if (!d) return names;
        for (const char *name = T_FindDirFirst(d); name; name = T_FindDirNext(d)) names.insert(name);
        T_FindDirClose(d);
        return names;
    }
};

TEST_F(ChineseLocale, PathCharsetFollowsTheSystemLanguage)
{
    EXPECT_EQ(GetSystemDefaultLangID(), cs->language);
    EXPECT_EQ(T_GetPathPanCharset(1), cs->charset);
    EXPECT_EQ(T_GetPathPanCharset(0), cs->charset);
}

TEST_F(ChineseLocale, PathTextsKeepTheCharacterWhole)
{
    const std::string dir = at(s1); // ends in a 5C byte that is no separator
    struct Case { std::string path; int dir; int suffix; };
    const Case cases[] = {
        {dir + "\\d." + s2, int(dir.size()) + 1, int(dir.size()) + 2},
        {s1 + "x.txt", 0, 3},
        {"d." + s3, 0, 1},
        {s2 + s3, 0, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(T_GetFileNamePathLength(c.path.c_str()), c.dir) << c.path;
        EXPECT_EQ(T_GetFileNameSuffixOffset(c.path.c_str()), c.suffix) << c.path;
    }
    char p[MAX_PATH];
    strcpy(p, dir.c_str());
    T_AppendSubdirSymbol(p, 0);
    EXPECT_EQ(std::string(p), dir + "\\");
    strcpy(p, (dir + "\\/\\").c_str());
    T_DeappendSubdirSymbol(p);
    EXPECT_EQ(std::string(p), dir);
    strcpy(p, s1.c_str());
    T_DeappendSubdirSymbol(p); // one character of two bytes: nothing to remove
    EXPECT_EQ(std::string(p), s1);
}

TEST_F(ChineseLocale, CreateAndEnumerate)
{
    mkdir(s1);
    mkdir(s1 + "\\" + s2);
    put(s1 + "\\" + s3 + ".txt", "3");
    put(s1 + "\\" + bar + "x", "bar");
    put(s1 + "\\" + lower, "a");
    put(s1 + "\\" + upper, "A");
    put(s1 + "sibling", "next to the directory, not in it");

    // Wine holds them under the Unicode names of the characters
    const std::wstring w1 = cs->w1;
    EXPECT_TRUE(on_disk(w1 + L"\\" + cs->w2));
    EXPECT_TRUE(on_disk(w1 + L"\\" + cs->w3 + L".txt"));
    EXPECT_TRUE(on_disk(w1 + L"\\" + cs->wbar + L"x"));
    EXPECT_EQ(content(s1 + "\\" + bar + "x"), "bar");

    // the directory's own name ends in 5C: its listing is its contents
    EXPECT_EQ(listing(s1, nullptr, 1, 1), (Names{s2, s3 + ".txt", bar + "x", lower, upper}));
    EXPECT_EQ(listing(s1, nullptr, 0, 1), (Names{s2}));
    EXPECT_EQ(listing("", (s1 + "*").c_str(), 1, 1), (Names{s1, s1 + "sibling"}));

    // upper-casing for the match leaves the second byte of a character alone,
    // and "?" stands for a whole character
    EXPECT_EQ(listing(s1, lower.c_str(), 1, 0), (Names{lower}));
    EXPECT_EQ(listing(s1, upper.c_str(), 1, 0), (Names{upper}));
    EXPECT_EQ(listing(s1, "?X", 1, 0), (Names{bar + "x"}));
    EXPECT_EQ(listing(s1, ("*" + s3 + ".TXT").c_str(), 1, 0), (Names{s3 + ".txt"}));
}

TEST_F(ChineseLocale, CopyMoveAndRename)
{
    mkdir(s1);
    mkdir(s2);
    const std::string source = s1 + "\\" + s3 + ".txt";
    put(source, "content of the source");

    struct Copy { std::string target; int streamed; };
    for (const Copy &c : {Copy{s1 + "\\" + s2, 0}, Copy{s2 + "\\" + s1 + s3, 1}}) {
        std::string target = at(c.target);
        ASSERT_EQ(T_CopyFile(at(source).c_str(), &target[0], 0, c.streamed), 1) << c.target << ' ' << T_GetLastError();
        EXPECT_EQ(content(c.target), "content of the source") << c.streamed;
    }
    EXPECT_TRUE(on_disk(std::wstring(cs->w2) + L"\\" + cs->w1 + cs->w3));

    // to another directory, then to a new name in it
    ASSERT_EQ(T_MoveFile(at(s1 + "\\" + s2).c_str(), at(s2 + "\\" + bar).c_str()), 1) << T_GetLastError();
    EXPECT_FALSE(exists(s1 + "\\" + s2));
    ASSERT_EQ(T_RenameFile(at(s2 + "\\" + bar).c_str(), at(s2 + "\\" + bar + s1).c_str()), 1) << T_GetLastError();
    EXPECT_FALSE(exists(s2 + "\\" + bar));
    EXPECT_TRUE(on_disk(std::wstring(cs->w2) + L"\\" + cs->wbar + cs->w1));
    EXPECT_EQ(content(s2 + "\\" + bar + s1), "content of the source");
    EXPECT_EQ(listing(s2, nullptr, 1, 1), (Names{s1 + s3, bar + s1}));
    EXPECT_EQ(listing(s1, nullptr, 1, 1), (Names{s3 + ".txt"}));
}

TEST_F(ChineseLocale, IdentityOfNames)
{
    mkdir(s1);
    mkdir(s1 + "\\" + s2);
    put(s1 + "\\" + lower, "a");
    put(s1 + "\\" + upper, "A");
    const std::string a = at(s1 + "\\" + lower), b = at(s1 + "\\" + upper);

    // two characters that only a byte-wise case fold would take for one
    EXPECT_EQ(T_IsSameFileName(a.c_str(), b.c_str()), 0);
    tagS_ContrastFile c;
    T_ContrastFile(a.c_str(), b.c_str(), &c);
    EXPECT_EQ(c.sameDevice, 1);
    EXPECT_EQ(c.sameDirectory, 1);
    EXPECT_EQ(c.sameFile, 0);

    const std::string other_spellings[] = {at(s1 + "\\.\\" + lower), at(s1 + "\\" + s2 + "\\..\\" + lower)};
    for (const std::string &spelling : other_spellings) {
        EXPECT_EQ(T_IsSameFileName(a.c_str(), spelling.c_str()), 1) << spelling;
        T_ContrastFile(a.c_str(), spelling.c_str(), &c);
        EXPECT_EQ(c.sameFile, 1) << spelling;
        EXPECT_EQ(T_IsSameFileName(b.c_str(), spelling.c_str()), 0) << spelling;
    }
    EXPECT_EQ(T_IsSameFilePath(at(s1).c_str(), at(s1 + "\\" + s2 + "\\..").c_str()), 1);
    EXPECT_EQ(T_IsSameFilePath(at(s1).c_str(), at(s1 + "\\" + s2).c_str()), 0);

    EXPECT_EQ(T_UnderlieDir(at(s1).c_str(), at(s1 + "\\" + s2).c_str()), 1);
    EXPECT_EQ(T_UnderlieDir(at(s1).c_str(), b.c_str()), 1);
    EXPECT_EQ(T_UnderlieDir(at(s1 + "\\" + s2).c_str(), at(s1).c_str()), 0);
    put(s1 + "sibling", "");
    EXPECT_EQ(T_UnderlieDir(at(s1).c_str(), at(s1 + "sibling").c_str()), 0);
}

TEST_F(ChineseLocale, CurrentDirectory)
{
    mkdir(s1);
    mkdir(s1 + "\\" + s2);
    put(s1 + "\\" + s3 + ".txt", "3");
    char cwd[MAX_PATH];

    ASSERT_EQ(T_ChangeDir(at(s1 + "\\" + s2 + "\\").c_str()), 1) << T_GetLastError();
    ASSERT_NE(T_GetParentDir(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), at(s1));
    char full[260];
    EXPECT_EQ(T_GetFileFullPath(("..\\" + s3 + ".txt").c_str(), full), int(at(s1).size()) + 1);
    EXPECT_EQ(std::string(full), at(s1 + "\\" + s3 + ".txt"));

    ASSERT_EQ(T_GotoProgramDir(at(s1 + "\\" + s3 + ".txt").c_str()), 1) << T_GetLastError();
    ASSERT_NE(T_GetCurrentDir(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), at(s1));
    ASSERT_EQ(T_ChangeDir(s2.c_str()), 1) << T_GetLastError();
    ASSERT_NE(T_GetCurrentDir(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), at(s1 + "\\" + s2));
}

TEST_F(ChineseLocale, WalkDeleteAndRemoveTrees)
{
    mkdir(s1);
    mkdir(s1 + "\\" + bar);
    mkdir(s1 + "\\" + bar + "\\" + s2);
    mkdir(s1 + "\\" + s1);
    put(s1 + "\\" + s3 + ".txt", "1");
    put(s1 + "\\" + bar + "\\" + s2 + "\\" + lower, "2");
    put(s1 + "\\" + s1 + "\\" + upper, "3");
    put(s1 + "sibling", "outside the tree");

    const Names files = {s3 + ".txt", bar + "\\" + s2 + "\\" + lower, s1 + "\\" + upper};
    auto under = [&](const std::string &dir) {
        Names paths;
        for (const std::string &f : files) paths.insert(at(dir + "\\" + f));
        return paths;
    };
    EXPECT_EQ(walk(s1), under(s1));
    ASSERT_EQ(T_DuplicateDir(at(s1).c_str(), at(s2).c_str(), nullptr, 1), 1) << T_GetLastError();
    EXPECT_EQ(walk(s2), under(s2));
    EXPECT_EQ(content(s2 + "\\" + bar + "\\" + s2 + "\\" + lower), "2");

    // a pattern that names one of two characters differing in a letter byte
    put(s2 + "\\" + lower, "");
    put(s2 + "\\" + upper, "");
    EXPECT_EQ(T_DeleteFiles(at(s2).c_str(), (lower + "*").c_str()), 1);
    EXPECT_EQ(listing(s2, nullptr, 1, 0), (Names{s3 + ".txt", upper}));

    EXPECT_EQ(T_DeleteFile(at(s1 + "\\" + s3 + ".txt").c_str()), 1);
    EXPECT_FALSE(on_disk(std::wstring(cs->w1) + L"\\" + cs->w3 + L".txt"));
    EXPECT_EQ(T_DeleteFile(at(s1 + "\\" + s1).c_str()), 0); // a directory
    EXPECT_TRUE(exists(s1 + "\\" + s1));

    EXPECT_EQ(T_RemoveDir(at(s1).c_str()), 1) << T_GetLastError();
    EXPECT_FALSE(on_disk(cs->w1));
    EXPECT_EQ(content(s1 + "sibling"), "outside the tree");
}

} // namespace
