// File names in every path charset: whatever the code page, a name given in
// the path charset reaches the disk as its own characters, and names the
// system hands back come in the path charset. The cases run in the default
// prefix and again in the Chinese ones (their names hold ChineseLocale), with
// each multibyte path charset that is not the code page's own.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvkit32.h"
#include "testkit.h"

namespace {

using Names = std::set<std::string>;

std::wstring wide(const std::string &utf8)
{
    std::wstring w(utf8.size() + 1, L'\0');
    w.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], static_cast<int>(w.size())) - 1);
    return w;
}

// The UTF-8 text in charset cs; false when a character has no form there that
// reads back as itself.
bool holds(const std::string &utf8, unsigned int cs, std::string *out)
{
    out->clear();
    for (size_t i = 0; i < utf8.size();) {
        unsigned int n = 0;
        const unsigned long code = T_UTF8ToUnicode(const_cast<char *>(utf8.c_str()) + i, &n);
        char bytes[8] = {};
        if (!code || !T_UnicodeToLocal(code, bytes, cs)) return false;
        unsigned int back = 0;
        if (T_LocalToUnicode(bytes, &back, cs) != code) return false;
        *out += bytes;
        i += n;
    }
    return true;
}

// Chinese, Japanese, Latin, and characters of four GB18030 bytes (U+00DF,
// U+1E3F in the BMP, U+20000 beyond it).
const char *const kNames[] = {
    "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87",             // 简体中文
    "\xE7\xB9\x81\xE9\xAB\x94\xE6\xAA\x94\xE6\xA1\x88",             // 繁體檔案
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x95\xE3\x82\xA1", // 日本語ファ
    "\xC3\x9C" "n" "\xC3\xAF" "c" "\xC3\xB6" "d" "\xC3\xA9 \xC3\x9F", // Ünïcödé ß
    "\xE1\xB8\xBF\xF0\xA0\x80\x80",                                  // ḿ𠀀
};

int NUVCALL collect(void *context, const char *path)
{
    static_cast<Names *>(context)->insert(path);
    return 1;
}

// The multibyte path charsets that are not the code page's own: those whose
// names go through the wide calls.
std::vector<unsigned int> foreign_charsets()
{
    const UINT acp = GetACP();
    std::vector<unsigned int> out;
    for (unsigned int cs : {1u, 2u, 3u})
        if (!(cs == 1 && acp == 936) && !(cs == 2 && acp == 950) && !(cs == 3 && acp == 65001)) out.push_back(cs);
    return out;
}

struct PathCharsetChineseLocale : ::testing::Test {
    std::string root;   // ASCII, with no final separator
    std::wstring wroot;

    void SetUp() override
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        const std::string stem = std::string(base) + "nuvpc" + std::to_string(GetCurrentProcessId()) + "-";
        for (int i = 0; i < 100 && root.empty(); ++i)
            if (CreateDirectoryA((stem + std::to_string(i)).c_str(), nullptr)) root = stem + std::to_string(i);
        ASSERT_FALSE(root.empty()) << stem;
        wroot = wide(root);
    }
    void TearDown() override
    {
        if (root.empty()) return;
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        SetCurrentDirectoryA(base);
        T_SetPathPanCharset(3, 1);
        T_RemoveDir(root.c_str());
        EXPECT_EQ(GetFileAttributesW(wroot.c_str()), INVALID_FILE_ATTRIBUTES);
    }

    // What the disk holds under root, seen through the wide calls.
    bool on_disk(const std::string &utf8_relative) const
    {
        return GetFileAttributesW((wroot + L"\\" + wide(utf8_relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::string disk_content(const std::string &utf8_relative) const
    {
        HANDLE h = CreateFileW((wroot + L"\\" + wide(utf8_relative)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        char buffer[256];
        DWORD n = 0;
        ReadFile(h, buffer, sizeof buffer, &n, nullptr);
        CloseHandle(h);
        return std::string(buffer, n);
    }
    Names listing(const std::string &dir) const
    {
        Names names;
        tagHTDIR *d = T_FindDirOpen(dir.c_str(), "*", 1, 1);
        EXPECT_NE(d, nullptr) << T_GetLastError();
        if (!d) return names;
        for (const char *name = T_FindDirFirst(d); name; name = T_FindDirNext(d)) names.insert(name);
        T_FindDirClose(d);
        return names;
    }
};

TEST_F(PathCharsetChineseLocale, NamesAreCreatedOpenedListedAndWalkedAsTheirCharacters)
{
    for (unsigned int cs : foreign_charsets()) {
        SCOPED_TRACE("path charset " + std::to_string(cs));
        ASSERT_EQ(T_SetPathPanCharset(cs, 1), 1);
        const std::string top = "cs" + std::to_string(cs);
        ASSERT_EQ(T_CreateDir((root + "\\" + top).c_str(), 0), 1);
        Names walked, expected;
        int held = 0;
        for (const char *utf8 : kNames) {
            std::string name;
            if (!holds(utf8, cs, &name)) continue;
            ++held;
            SCOPED_TRACE(utf8);
            const std::string dir = root + "\\" + top + "\\" + name;
            const std::string file = dir + "\\" + name + ".txt";
            ASSERT_EQ(T_CreateDir(dir.c_str(), 0), 1) << T_GetLastError();
            ASSERT_EQ(T_DownloadToFile(file.c_str(), utf8, 5), 1) << T_GetLastError();
            EXPECT_TRUE(on_disk(top + "\\" + utf8 + "\\" + utf8 + ".txt"));
            EXPECT_EQ(disk_content(top + "\\" + utf8 + "\\" + utf8 + ".txt"), std::string(utf8, 5));

            char buffer[16];
            EXPECT_EQ(T_UploadFromFile(file.c_str(), buffer, sizeof buffer, 0), 5u);
            tagS_FileStatus st;
            ASSERT_EQ(T_GetFileStatus(file.c_str(), &st, 1), 1) << T_GetLastError();
            EXPECT_FALSE(st.isDirectory);
            EXPECT_EQ(listing(dir), (Names{name + ".txt"}));
            expected.insert(file);

            // names the system hands back: the current directory and full paths
            ASSERT_EQ(T_ChangeDir(dir.c_str()), 1) << T_GetLastError();
            char current[MAX_PATH];
            ASSERT_NE(T_GetCurrentDir(current, sizeof current), nullptr);
            EXPECT_EQ(std::string(current), dir);
            char full[MAX_PATH];
            EXPECT_EQ(T_GetFileFullPath((name + ".txt").c_str(), full), static_cast<int>(dir.size() + 1));
            EXPECT_EQ(std::string(full), file);
        }
        EXPECT_GE(held, 2);
        EXPECT_EQ(T_TravelDir((root + "\\" + top).c_str(), collect, &walked), 2) << T_GetLastError();
        EXPECT_EQ(walked, expected);
    }
}

TEST_F(PathCharsetChineseLocale, CopiesMovesRenamesReplacementsAndComparisonsKeepTheNames)
{
    for (unsigned int cs : foreign_charsets()) {
        SCOPED_TRACE("path charset " + std::to_string(cs));
        ASSERT_EQ(T_SetPathPanCharset(cs, 1), 1);
        for (const char *utf8 : kNames) {
            std::string name;
            if (!holds(utf8, cs, &name)) continue;
            SCOPED_TRACE(utf8);
            const std::string u = "cs" + std::to_string(cs) + "-" + utf8; // on disk, in UTF-8
            const std::string n = root + "\\cs" + std::to_string(cs) + "-" + name;
            ASSERT_EQ(T_DownloadToFile((n + ".a").c_str(), "old", 3), 1) << T_GetLastError();

            char target[MAX_PATH];
            strcpy(target, (n + ".b").c_str());
            ASSERT_EQ(T_CopyFile((n + ".a").c_str(), target, sizeof target, 0), 1) << T_GetLastError();
            strcpy(target, (n + ".c").c_str());
            ASSERT_EQ(T_CopyFile((n + ".a").c_str(), target, sizeof target, 1), 1) << T_GetLastError();
            EXPECT_EQ(disk_content(u + ".b"), "old");
            EXPECT_EQ(disk_content(u + ".c"), "old");

            ASSERT_EQ(T_MoveFile((n + ".b").c_str(), (n + ".d").c_str()), 1) << T_GetLastError();
            ASSERT_EQ(T_RenameFile((n + ".c").c_str(), (n + ".e").c_str()), 1) << T_GetLastError();
            EXPECT_FALSE(on_disk(u + ".b"));
            EXPECT_FALSE(on_disk(u + ".c"));
            EXPECT_EQ(disk_content(u + ".d"), "old");
            EXPECT_EQ(disk_content(u + ".e"), "old");

            tagS_ContrastFile same;
            T_ContrastFile((n + ".d").c_str(), (root + "\\.\\cs" + std::to_string(cs) + "-" + name + ".d").c_str(),
                           &same);
            EXPECT_EQ(same.sameFile, 1);
            T_ContrastFile((n + ".d").c_str(), (n + ".e").c_str(), &same);
            EXPECT_EQ(same.sameDirectory, 1);
            EXPECT_EQ(same.sameFile, 0);

            ASSERT_EQ(T_DownloadToFile((n + ".new").c_str(), "new", 3), 1);
            std::string fresh = n + ".new", old = n + ".a";
            char *fresh_files[] = {&fresh[0]}, *old_files[] = {&old[0]};
            char backup[MAX_PATH] = {};
            char *backups[] = {backup};
            ASSERT_EQ(T_ReplaceFiles(fresh_files, old_files, 1, backups), 1) << T_GetLastError();
            EXPECT_EQ(std::string(backup), old + ".$BAK$");
            EXPECT_EQ(disk_content(u + ".a"), "new");
            EXPECT_EQ(disk_content(u + ".a.$BAK$"), "old");
            EXPECT_FALSE(on_disk(u + ".new"));

            ASSERT_EQ(T_DeleteFile((n + ".d").c_str()), 1);
            EXPECT_FALSE(on_disk(u + ".d"));
            ASSERT_EQ(T_CreateDir((n + ".dir").c_str(), 0), 1);
            ASSERT_EQ(T_CreateDir((n + ".dir\\sub").c_str(), 0), 1);
            ASSERT_EQ(T_DownloadToFile((n + ".dir\\sub\\" + name).c_str(), "x", 1), 1);
            EXPECT_TRUE(on_disk(u + ".dir\\sub\\" + utf8));
            ASSERT_EQ(T_RemoveDir((n + ".dir").c_str()), 1) << T_GetLastError();
            EXPECT_FALSE(on_disk(u + ".dir"));
        }
    }
}

// A walk in BIG5 over names that BIG5 cannot hold goes on to the end: such an
// entry comes under its short name where the volume has one, and is left out
// otherwise, never as "?" bytes that open nothing.
TEST_F(PathCharsetChineseLocale, ABig5WalkStepsOverNamesBig5CannotHold)
{
    const char *simplified = kNames[0];
    std::string traditional;
    ASSERT_TRUE(holds(kNames[1], 2, &traditional));
    std::string unused;
    ASSERT_FALSE(holds(simplified, 2, &unused));
    for (const std::string &u : {std::string(simplified), std::string("a") + simplified})
        ASSERT_TRUE(CreateDirectoryW((wroot + L"\\" + wide(u)).c_str(), nullptr));
    for (const std::string &u : {std::string(simplified) + ".txt", std::string(simplified) + "\\in.txt",
                                 std::string(kNames[1]) + ".txt", std::string("z.txt")}) {
        HANDLE h = CreateFileW((wroot + L"\\" + wide(u)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }

    // the short name of an entry, "" where the volume gives none
    auto short_name = [&](const std::string &u) {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((wroot + L"\\" + wide(u)).c_str(), &found);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        FindClose(h);
        std::string ascii;
        for (const wchar_t *c = found.cAlternateFileName; *c; ++c) ascii += static_cast<char>(*c);
        return ascii;
    };
    const std::string short_dir = short_name(simplified), short_file = short_name(std::string(simplified) + ".txt");
    Names expected = {root + "\\" + traditional + ".txt", root + "\\z.txt"};
    if (!short_file.empty()) expected.insert(root + "\\" + short_file);
    if (!short_dir.empty()) expected.insert(root + "\\" + short_dir + "\\in.txt");

    ASSERT_EQ(T_SetPathPanCharset(2, 1), 1);
    Names walked;
    EXPECT_EQ(T_TravelDir(root.c_str(), collect, &walked), 2) << T_GetLastError();
    EXPECT_EQ(walked, expected);
    for (const std::string &path : walked) {
        tagS_FileStatus st;
        EXPECT_EQ(T_GetFileStatus(path.c_str(), &st, 1), 1) << path; // what comes back opens again
    }
    // a current directory BIG5 cannot hold comes back in its short form too
    if (!short_dir.empty()) {
        ASSERT_TRUE(SetCurrentDirectoryW((wroot + L"\\" + wide(simplified)).c_str()));
        char current[MAX_PATH];
        ASSERT_NE(T_GetCurrentDir(current, sizeof current), nullptr) << T_GetLastError();
        EXPECT_EQ(std::string(current), root + "\\" + short_dir);
        SetCurrentDirectoryW(wroot.c_str());
    }
    // and the tree goes through the names the enumerator gives
    ASSERT_EQ(T_CleanseDir(root.c_str()), 1) << T_GetLastError();
    if (!short_dir.empty() && !short_file.empty()) {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((wroot + L"\\*").c_str(), &found);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::set<std::wstring> left;
        do
            if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L"..")) left.insert(found.cFileName);
        while (FindNextFileW(h, &found));
        FindClose(h);
        EXPECT_TRUE(left.empty());
    }
}

// The name field holds 260 bytes: a name longer than that in the path charset
// (70 of U+1E3F are 210 bytes of UTF-8 but 280 of GB18030) comes under its
// short name.
TEST_F(PathCharsetChineseLocale, ANameLongerThanTheFieldInBytesComesUnderItsShortName)
{
    std::string utf8;
    for (int i = 0; i < 70; ++i) utf8 += "\xE1\xB8\xBF";
    HANDLE h = CreateFileW((wroot + L"\\" + wide(utf8)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    WIN32_FIND_DATAW found;
    h = FindFirstFileW((wroot + L"\\" + wide(utf8)).c_str(), &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    std::string short_name;
    for (const wchar_t *c = found.cAlternateFileName; *c; ++c) short_name += static_cast<char>(*c);

    for (unsigned int cs : foreign_charsets()) {
        SCOPED_TRACE("path charset " + std::to_string(cs));
        ASSERT_EQ(T_SetPathPanCharset(cs, 1), 1);
        std::string name;
        if (!holds(utf8, cs, &name)) continue;
        const Names names = listing(root);
        if (name.size() < MAX_PATH) EXPECT_EQ(names, (Names{name}));
        else if (short_name.empty()) EXPECT_TRUE(names.empty());
        else EXPECT_EQ(names, (Names{short_name}));
    }
}

// Drives and volumes answer alike through either kind of call.
TEST_F(PathCharsetChineseLocale, DrivesAndVolumesAnswerAlikeInEveryPathCharset)
{
    auto drives = [](unsigned int cs) {
        EXPECT_EQ(T_SetPathPanCharset(cs, 1), 1);
        char *list = nullptr;
        const int n = T_GetFileDeviceList(1, &list);
        std::string text = list ? list : "";
        T_MemFree(list);
        unsigned long free_clusters = 0, cluster_bytes = 0;
        const unsigned long total = T_GetFileDeviceFree("C:\\", &free_clusters, &cluster_bytes);
        return std::to_string(n) + "|" + text + "|" + std::to_string(total) + "|" + std::to_string(cluster_bytes);
    };
    const unsigned int own = GetACP() == 936 ? 1 : GetACP() == 950 ? 2 : 1252;
    const std::string expected = drives(own);
    EXPECT_NE(expected.rfind("-1|", 0), 0u) << expected;
    for (unsigned int cs : foreign_charsets()) EXPECT_EQ(drives(cs), expected) << "path charset " << cs;
}

// The calling thread's own path charset decides how its names go.
TEST_F(PathCharsetChineseLocale, TheCallingThreadsPathCharsetDecides)
{
    const std::string utf8 = std::string(kNames[1]) + ".txt";
    const std::string path = root + "\\" + utf8;
    const unsigned long made = testkit::on_thread([&]() -> unsigned long {
        if (!T_SetPathPanCharset(3, 0)) return 0;
        return T_DownloadToFile(path.c_str(), "t", 1) == 1;
    });
    EXPECT_EQ(made, 1u) << T_GetLastError();
    EXPECT_EQ(disk_content(utf8), "t");
    EXPECT_NE(T_GetPathPanCharset(0), 3u); // the process-wide charset stayed
}

// Single-byte path charsets go the same way, byte by byte.
TEST_F(PathCharsetChineseLocale, SingleBytePathCharsetsNameTheirOwnCharacters)
{
    struct Case { unsigned int cs; const char *name, *utf8; };
    const Case cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}, // Привет
        {1007, "\xC1\xE8\xDE\xED\xE1", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},              // Αθήνα
        {1001, "caf\xE9", "caf\xC3\xA9"},                                                              // café
    };
    for (const Case &c : cases) {
        if (GetACP() == c.cs || GetACP() == 28590 + c.cs - 1000) continue;
        SCOPED_TRACE(c.utf8);
        ASSERT_EQ(T_SetPathPanCharset(c.cs, 1), 1);
        const std::string path = root + "\\" + c.name;
        ASSERT_EQ(T_DownloadToFile(path.c_str(), "s", 1), 1) << T_GetLastError();
        EXPECT_EQ(disk_content(c.utf8), "s");
        EXPECT_TRUE(listing(root).count(c.name));
        ASSERT_EQ(T_DeleteFile(path.c_str()), 1);
        EXPECT_FALSE(on_disk(c.utf8));
    }
}

TEST_F(PathCharsetChineseLocale, APathTheCharsetCannotReadFailsWith17419)
{
    struct Case { unsigned int cs; const char *bad; };
    const Case cases[] = {{3, "\xC3(x"}, {3, "\xED\xA0"}, {1, "\x81\x20"}, {2, "\xA1\x30"}, {1, "\xFF"}};
    for (const Case &c : cases) {
        if (c.cs == 1 && GetACP() == 936) continue; // the code page's own charset goes to the ANSI calls
        if (c.cs == 2 && GetACP() == 950) continue;
        SCOPED_TRACE(c.bad);
        ASSERT_EQ(T_SetPathPanCharset(c.cs, 1), 1);
        const std::string path = root + "\\" + c.bad;
        T_ClearSystemError();
        EXPECT_EQ(T_DownloadToFile(path.c_str(), "x", 1), 0);
        EXPECT_EQ(T_GetLastError(), 17419u);
        EXPECT_EQ(T_CreateDir(path.c_str(), 0), 0);
        EXPECT_EQ(T_GetLastError(), 17419u);
        EXPECT_NE(testkit::prompt().find(root), std::string::npos) << testkit::prompt();
    }
    // a path far beyond the system's limit is converted all the same, and
    // fails as the system says
    ASSERT_EQ(T_SetPathPanCharset(3, 1), 1);
    const std::string long_path = root + "\\" + std::string(3000, 'a');
    EXPECT_EQ(T_CreateDir(long_path.c_str(), 0), 0);
    EXPECT_NE(T_GetLastError(), 0u);
    EXPECT_NE(T_GetLastError(), 17419u);
    // nothing reached the disk
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((wroot + L"\\*").c_str(), &found);
    int entries = 0;
    if (h != INVALID_HANDLE_VALUE) {
        do entries += wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L"..");
        while (FindNextFileW(h, &found));
        FindClose(h);
    }
    EXPECT_EQ(entries, 0);
}

// Folders, captured output and libraries: names the library builds or the
// system hands back, and command lines that carry them.
TEST_F(PathCharsetChineseLocale, FoldersCapturedOutputAndLibrariesKeepTheNames)
{
    for (unsigned int cs : foreign_charsets()) {
        SCOPED_TRACE("path charset " + std::to_string(cs));
        ASSERT_EQ(T_SetPathPanCharset(cs, 1), 1);
        std::string name;
        ASSERT_TRUE(holds(kNames[1], cs, &name));
        const std::string u = "cs" + std::to_string(cs) + "-" + kNames[1];
        const std::string folder = root + "\\cs" + std::to_string(cs) + "-" + name;
        ASSERT_EQ(T_CreateDir(folder.c_str(), 0), 1) << T_GetLastError();

        ASSERT_TRUE(SetEnvironmentVariableW(L"NUVTEMP", (wroot + L"\\" + wide(u)).c_str()));
        const char *temp = T_GetTempFilePath(MAX_PATH);
        ASSERT_NE(temp, nullptr) << T_GetLastError();
        EXPECT_EQ(std::string(temp), folder + "\\");
        char made[MAX_PATH];
        ASSERT_EQ(T_MakeTempFileName(made, sizeof made, nullptr), 1) << T_GetLastError();
        EXPECT_EQ(std::string(made).rfind(folder + "\\", 0), 0u) << made;
        ASSERT_EQ(T_DownloadToFile(made, "t", 1), 1) << T_GetLastError();
        EXPECT_TRUE(on_disk(u + "\\" + (made + folder.size() + 1)));

        // the command line and the captured output file both carry the name
        const std::string text = folder + "\\" + name + ".txt";
        ASSERT_EQ(T_DownloadToFile(text.c_str(), "hello", 5), 1);
        tagHTFILE *out = T_GetStdoutFile("type", ("\"" + text + "\"").c_str(), 1, __FILE__, __LINE__);
        ASSERT_NE(out, nullptr) << T_GetLastError();
        char got[16] = {};
        EXPECT_EQ(T_ReadFile(out, got, sizeof got - 1, 0), 5u);
        EXPECT_STREQ(got, "hello");
        T_CloseFile(out);

        const std::string library = folder + "\\" + name + ".dll";
        ASSERT_TRUE(CopyFileW(wide(testkit::program_dir() + "nuvplug.dll").c_str(),
                              (wroot + L"\\" + wide(u + "\\" + kNames[1] + ".dll")).c_str(), FALSE));
        HMODULE module = T_DllOpen(library.c_str());
        ASSERT_NE(module, nullptr) << T_GetLastError();
        char traced[MAX_PATH];
        EXPECT_EQ(T_DllTrace(nullptr, library.c_str(), traced, sizeof traced), static_cast<long>(library.size()));
        EXPECT_EQ(std::string(traced), library);
        T_DllClose(module);
    }
    SetEnvironmentVariableW(L"NUVTEMP", nullptr);
}

// Programs under such names: started through a command line, and named again
// by their process.
TEST_F(PathCharsetChineseLocale, ProgramsUnderTheNamesRunAndAreNamed)
{
    ASSERT_TRUE(SetCurrentDirectoryW(wroot.c_str())); // where the program notes its runs
    for (unsigned int cs : foreign_charsets()) {
        SCOPED_TRACE("path charset " + std::to_string(cs));
        ASSERT_EQ(T_SetPathPanCharset(cs, 1), 1);
        std::string name;
        ASSERT_TRUE(holds(kNames[1], cs, &name));
        const std::wstring program = wroot + L"\\cs" + std::to_wstring(cs) + wide(kNames[1]) + L".exe";
        ASSERT_TRUE(CopyFileW(wide(testkit::program_dir() + "printargs.exe").c_str(), program.c_str(), FALSE));
        const std::string path = root + "\\cs" + std::to_string(cs) + name + ".exe";
        std::string command = "\"" + path + "\" one";
        EXPECT_EQ(T_RunShellCommand(&command[0]), 0) << T_GetLastError();

        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION run;
        std::wstring line = L"\"" + program + L"\"";
        ASSERT_TRUE(CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                   nullptr, &startup, &run));
        char got[MAX_PATH] = {};
        T_GetProcessProgram(run.dwProcessId, got, sizeof got);
        EXPECT_EQ(std::string(got), "cs" + std::to_string(cs) + name);
        TerminateProcess(run.hProcess, 0);
        WaitForSingleObject(run.hProcess, 5000);
        CloseHandle(run.hThread);
        CloseHandle(run.hProcess);
    }
}

// Memory files: the backing file and the disk copies the writer makes; shared
// regions and processor statistics: their files in the shared-memory folder.
TEST_F(PathCharsetChineseLocale, BackingFilesAndSharedRegionFilesKeepTheNames)
{
    for (unsigned int cs : foreign_charsets()) {
        SCOPED_TRACE("path charset " + std::to_string(cs));
        ASSERT_EQ(T_SetPathPanCharset(cs, 1), 1);
        const char *utf8 = nullptr; // four-byte GB18030 characters where the charset has them
        std::string name;
        for (const char *candidate : {kNames[4], kNames[1]})
            if (!utf8 && holds(candidate, cs, &name)) utf8 = candidate;
        ASSERT_NE(utf8, nullptr);
        const std::string prefix = root + "\\cs" + std::to_string(cs) + "-" + name;
        const std::string uprefix = "cs" + std::to_string(cs) + "-" + utf8;

        ASSERT_EQ(T_MFSStartup(1024, 4096, (prefix + ".mfs").c_str(), 4), 1) << T_GetLastError();
        EXPECT_TRUE(on_disk(uprefix + ".mfs"));
        tagMFSFILE *h = T_MFSCreateFile((prefix + ".txt").c_str());
        ASSERT_NE(h, nullptr) << T_GetLastError();
        EXPECT_EQ(T_MFSWriteFile(h, "memory", 6), 6u);
        EXPECT_EQ(T_MFSCloseFile(h), 1);
        T_MFSCleanup();
        EXPECT_EQ(disk_content(uprefix + ".txt"), "memory");
        EXPECT_FALSE(on_disk(uprefix + ".mfs"));

        ASSERT_EQ(T_CreateDir((prefix + ".share").c_str(), 0), 1);
        ASSERT_TRUE(SetEnvironmentVariableW(L"SHARE_MEMORY_PATH", (wroot + L"\\" + wide(uprefix + ".share")).c_str()));
        const unsigned long key = 0x10000 + GetCurrentProcessId() * 0x400 + cs * 0x10;
        ASSERT_EQ(T_StartupTokenService(key, 3), 1) << T_GetLastError();
        tagHTSHARE *region = T_MemShareCreate(key + 5, 2, 8);
        ASSERT_NE(region, nullptr) << T_GetLastError();
        const std::string file = uprefix + ".share\\T" + std::to_string(key + 5) + "SH";
        EXPECT_TRUE(on_disk(file));
        T_MemShareClose(region);
        EXPECT_EQ(T_MemShareRemove(key + 5), 1) << T_GetLastError();
        EXPECT_FALSE(on_disk(file));
        T_CleanupTokenService();

        // processor statistics share a file in the same folder
        ASSERT_EQ(T_StartCPUStatistics(key + 7, 1), 1) << T_GetLastError();
        const std::string statistics = uprefix + ".share\\T" + std::to_string(key + 7) + "SH.CPU";
        EXPECT_TRUE(on_disk(statistics));
        T_CloseCPUStatistics();
        EXPECT_FALSE(on_disk(statistics));
    }
    SetEnvironmentVariableW(L"SHARE_MEMORY_PATH", nullptr);
}

} // namespace
