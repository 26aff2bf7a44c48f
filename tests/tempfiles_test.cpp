/*
 * Checks how the library picks the temporary and log folders, makes temporary names, copies files
 * and URLs to them, captures a command's output and reads console lines. Folders gives a case two
 * real folders with the folder variables unset, TempNames points the default folder at one of
 * them, and Captured works from the scratch directory. Variables, hooks, standard input and the
 * current directory belong to the whole process, so what one case sets can reach the next unless
 * it is undone. Cases that compare exact names expect the library's counter to begin at 0001.
 */
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratchdir.h"
#include "testkit.h"

using testkit::prompt;

namespace {

// Holds the variables of both lookups; one missing here would let a value from the machine's own
// environment decide a result.
const char *const kFolderVariables[] = {"NUVTEMP", "NUV_TEMP", "NUVTMP", "NUV_TMP", "TEMP", "TMP",
                                        "NUVLOG",  "NUV_LOG",  "LOG"};

// Every folder variable unset, so that each case sets only what it needs.
void clear_folder_variables()
{
    for (const char *name : kFolderVariables) SetEnvironmentVariableA(name, nullptr);
}

std::string current_dir_with_backslash()
{
    char dir[MAX_PATH];
    GetCurrentDirectoryA(sizeof dir, dir);
    std::string s = dir;
    if (s.back() != '\\') s += '\\';
    return s;
}

// Gives four digits, filled from the right with the remainder of each division by 36, so anything
// above four digits is dropped. 37 becomes 0011 and 1295 becomes 00ZZ.
std::string base36(unsigned long value)
{
    const char *digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, value /= 36) s[i] = digits[value % 36];
    return s;
}

std::string thread_part() { return base36(T_GetCurrentThreadID() % (36 * 36 * 36 * 36)); }

struct Folders : Scratch {
    std::string a, b;
    void SetUp() override
    {
        Scratch::SetUp();
        // Clearing happens here, so a derived fixture must call this SetUp before it sets
        // variables of its own, or they would be wiped again.
        clear_folder_variables();
        a = mkdir("a");
        b = mkdir("b");
    }
};

// The library's order of the variables counts, not the order in which a case sets them: with TMP
// at a and TEMP at b the answer is b. Missing folders, empty values and plain files are passed
// over, and with nothing left the current directory is the answer.
TEST_F(Folders, TemporaryFolderFollowsTheVariablesInOrder)
{
    const std::string missing = dir + "\\missing";
    struct Case {
        std::vector<std::pair<const char *, std::string>> set;
        std::string expected; // "" for the current directory
    } cases[] = {
        {{{"NUVTEMP", a}, {"TEMP", b}}, a + "\\"},
        {{{"TMP", a + "\\"}, {"TEMP", b}}, b + "\\"},
        {{{"NUVTEMP", missing}, {"NUV_TEMP", ""}, {"NUV_TMP", b}, {"TMP", a}}, b + "\\"},
        {{{"NUVTEMP", put("plain.txt")}, {"TMP", a}}, a + "\\"}, // a file is no folder
        {{{"NUVTEMP", missing}}, ""},
        {{}, ""},
    };
    for (const Case &c : cases) {
        clear_folder_variables();
        for (const auto &v : c.set) SetEnvironmentVariableA(v.first, v.second.c_str());
        const char *got = T_GetTempFilePath(0);
        ASSERT_NE(got, nullptr) << prompt();
        EXPECT_EQ(got, c.expected.empty() ? current_dir_with_backslash() : c.expected);
    }
}

// The size counts the folder with its added backslash but not the closing NUL: for a folder of 20
// characters, 20 fails and 21 is enough.
TEST_F(Folders, AFolderLongerThanTheSizeFailsTheCall)
{
    SetEnvironmentVariableA("NUVTEMP", a.c_str());
    SetEnvironmentVariableA("TEMP", b.c_str());
    EXPECT_EQ(T_GetTempFilePath(static_cast<unsigned>(a.size())), nullptr);
    EXPECT_EQ(T_GetLastError(), 17419ul);
    // The prompt names the folder of NUVTEMP, so the search stopped there instead of going on to
    // TEMP.
    EXPECT_NE(prompt().find(a), std::string::npos) << prompt();
    const char *got = T_GetTempFilePath(static_cast<unsigned>(a.size() + 1));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got, a + "\\");
}

// NUVTEMP alone also decides the log folder. Then LOG takes over, as the missing folder in NUV_LOG
// is passed over, and at last NUVLOG wins over LOG.
TEST_F(Folders, LogFolderFallsBackToTheTemporaryOne)
{
    SetEnvironmentVariableA("NUVTEMP", a.c_str());
    EXPECT_STREQ(T_GetLogFilePath(0), (a + "\\").c_str());
    SetEnvironmentVariableA("LOG", b.c_str());
    SetEnvironmentVariableA("NUV_LOG", (dir + "\\missing").c_str());
    EXPECT_STREQ(T_GetLogFilePath(0), (b + "\\").c_str());
    SetEnvironmentVariableA("NUVLOG", a.c_str());
    EXPECT_STREQ(T_GetLogFilePath(0), (a + "\\").c_str());
}

int g_hook_calls;
unsigned g_hook_size;
// The hook's result steers the lookup: -1 makes the call fail, 0 hands over to the variables, and
// 1 takes the text in the buffer as the answer.
int NUVCALL refusing_hook(char *, unsigned) { return -1; }
int NUVCALL passing_hook(char *, unsigned size)
{
    ++g_hook_calls;
    g_hook_size = size;
    return 0;
}
int NUVCALL filling_hook(char *buffer, unsigned size)
{
    snprintf(buffer, size, "Q:\\from hook\\");
    return 1;
}
// writes every byte it was offered, with no terminator
int NUVCALL flooding_hook(char *buffer, unsigned size)
{
    memset(buffer, 'x', size);
    return 1;
}

TEST_F(Folders, HooksDecideBeforeTheVariables)
{
    SetEnvironmentVariableA("NUVTEMP", a.c_str());
    EXPECT_EQ(T_SetTempFilePathHook(refusing_hook), nullptr);
    EXPECT_EQ(T_GetTempFilePath(0), nullptr);
    EXPECT_EQ(T_GetLogFilePath(0), nullptr) << "the log folder falls back through the temporary hook";

    EXPECT_EQ(T_SetTempFilePathHook(passing_hook), refusing_hook);
    EXPECT_STREQ(T_GetTempFilePath(300), (a + "\\").c_str());
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(g_hook_size, 259u);

    T_SetTempFilePathHook(flooding_hook);
    // The hook fills all 12 bytes and stores no NUL, so the library has to add one behind them;
    // its buffer needs a byte more than the size it offers.
    EXPECT_EQ(strlen(T_GetTempFilePath(12)), 12u) << "the text ends at the size the hook was given";
    T_SetTempFilePathHook(filling_hook);
    EXPECT_STREQ(T_GetTempFilePath(0), "Q:\\from hook\\");

    EXPECT_EQ(T_SetLogFilePathHook(filling_hook), nullptr);
    SetEnvironmentVariableA("NUVLOG", b.c_str());
    EXPECT_STREQ(T_GetLogFilePath(0), "Q:\\from hook\\");
    T_SetLogFilePathHook(passing_hook);
    EXPECT_STREQ(T_GetLogFilePath(0), (b + "\\").c_str());
    // Both hooks are taken out again, as they would otherwise decide the folders in later cases.
    EXPECT_EQ(T_SetLogFilePathHook(nullptr), passing_hook);
    EXPECT_EQ(T_SetTempFilePathHook(nullptr), filling_hook);
}

TEST_F(Folders, EachThreadHasItsOwnBuffer)
{
    SetEnvironmentVariableA("NUVTEMP", a.c_str());
    const char *mine = T_GetTempFilePath(0);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(T_GetLogFilePath(0), mine) << "one buffer per thread";
    SetEnvironmentVariableA("NUVTEMP", b.c_str());
    const char *theirs = nullptr;
    std::string seen;
    testkit::on_thread([&] {
        theirs = T_GetTempFilePath(0);
        // The text is copied while the thread still runs, as its buffer may end with it;
        // afterwards theirs is compared as an address and not read.
        if (theirs) seen = theirs;
        return 0ul;
    });
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(seen, b + "\\");
    EXPECT_STREQ(mine, (a + "\\").c_str()) << "another thread's call leaves this buffer alone";
}

struct TempNames : Folders {
    void SetUp() override
    {
        Folders::SetUp();
        SetEnvironmentVariableA("NUVTEMP", a.c_str());
    }
    // A null folder asks for the default one, an empty folder for a bare name. Failure comes back
    // as a marker text, so a case can compare either outcome in one line.
    std::string make(const char *suffix = nullptr, const char *folder = nullptr)
    {
        char out[300] = "unchanged";
        if (!T_MakeTempFileNameEx(out, sizeof out, suffix, folder)) return "<failed>";
        return out;
    }
};

// A name is the folder, four characters for the thread and a four-digit counter. The counter runs
// on across folders, so 0005 in a is followed by 0006 in b, and it skips a number whose name a
// file or a directory already has.
TEST_F(TempNames, NamesCountUpAndSkipTakenOnes)
{
    const std::string stem = a + "\\" + thread_part();
    EXPECT_EQ(make(), stem + "0001");
    char out[MAX_PATH];
    ASSERT_EQ(T_MakeTempFileName(out, sizeof out, nullptr), 1);
    EXPECT_EQ(out, stem + "0002");
    EXPECT_FALSE(testkit::exists(out)) << "the name is not created";
    testkit::write_file(stem + "0003", "taken");
    CreateDirectoryA((stem + "0004").c_str(), nullptr);
    EXPECT_EQ(make(), stem + "0005");
    EXPECT_EQ(make(nullptr, b.c_str()), b + "\\" + thread_part() + "0006") << "a folder gets its backslash";
    EXPECT_EQ(make(nullptr, ""), thread_part() + "0007") << "an empty folder: a bare name";
}

TEST_F(TempNames, Suffixes)
{
    const std::string stem = a + "\\" + thread_part();
    EXPECT_EQ(make("txt"), stem + "0001.txt");
    EXPECT_EQ(make(".txt"), stem + "0002.txt");
    EXPECT_EQ(make("."), stem + "0003");
    EXPECT_EQ(make("tar.gz"), stem + "0004.tar.gz");
    // None of these refusals uses up a number: the last good name above is 0004 and the next one
    // below is 0005.
    for (const char *bad : {"a/b", "a\\b", "a b", "x:y", "*", "?", "t\tx", "r\nx", "..", "a..b", "..\\x"}) {
        EXPECT_EQ(make(bad), "<failed>") << bad;
        EXPECT_EQ(T_GetLastError(), 17421ul) << bad;
        EXPECT_NE(prompt().find(bad), std::string::npos) << prompt();
    }
    // In GB18030 the second byte of a character may be 0x5C, which is no backslash.
    ASSERT_EQ(T_SetPathPanCharset(1, 0), 1);
    // The two bytes are one character and enter the name unchanged; in the next line a real
    // backslash follows the same character, and that is refused.
    EXPECT_EQ(make("\xB1\x5C"), stem + "0005.\xB1\x5C");
    EXPECT_EQ(make("\xB1\x5C\\"), "<failed>");
}

TEST_F(TempNames, BadArgumentsAndFolders)
{
    EXPECT_EQ(T_MakeTempFileName(nullptr, 260, nullptr), 0);
    EXPECT_NE(prompt().find("#40"), std::string::npos) << prompt();

    // the name needs the folder, its backslash, 8 characters, the dot and suffix, and one more byte
    const int need = static_cast<int>(b.size()) + 1 + 9 + 4;
    char out[300];
    // With a folder of 20 characters need is 34: the name takes 33 and its NUL one more. The call
    // still refuses 34 bytes and accepts 35, so it asks for one byte beyond the text and its NUL.
    EXPECT_EQ(T_MakeTempFileNameEx(out, need, "txt", b.c_str()), 0);
    EXPECT_NE(prompt().find("#41"), std::string::npos) << prompt();
    EXPECT_EQ(T_MakeTempFileNameEx(out, 0, nullptr, ""), 0);
    EXPECT_NE(prompt().find("#41"), std::string::npos) << prompt();
    testkit::GuardBuffer exact(need + 1);
    ASSERT_EQ(T_MakeTempFileNameEx(exact.data(), need + 1, "txt", b.c_str()), 1) << prompt();
    EXPECT_EQ(strlen(exact.data()), static_cast<size_t>(need - 1));

    // A folder given by the caller has no fallback: if it is missing, a file or too long, the call
    // fails instead of trying the default one.
    EXPECT_EQ(make(nullptr, (dir + "\\missing").c_str()), "<failed>");
    EXPECT_EQ(T_GetLastError(), 3ul) << "a folder not found";
    EXPECT_EQ(make(nullptr, put("file.txt").c_str()), "<failed>");
    EXPECT_EQ(T_GetLastError(), 17044ul) << "a file is no folder";
    EXPECT_EQ(make(nullptr, std::string(260, 'd').c_str()), "<failed>");
    EXPECT_EQ(T_GetLastError(), 17419ul);
    T_SetTempFilePathHook(refusing_hook);
    EXPECT_EQ(make(), "<failed>");
    T_SetTempFilePathHook(nullptr);
}

// The same memory is read as the folder and written as the name, so the case fails if the library
// stores its result before it has finished with the folder.
TEST_F(TempNames, TheFolderMayBeTheOutputBuffer)
{
    char buffer[MAX_PATH];
    strcpy(buffer, b.c_str());
    ASSERT_EQ(T_MakeTempFileName(buffer, sizeof buffer, buffer), 1) << prompt();
    EXPECT_EQ(buffer, b + "\\" + thread_part() + "0001");
}

// The names are not created as files, so the check for taken names cannot keep the threads apart;
// the thread part and the counter have to.
TEST_F(TempNames, ThreadsNeverShareAName)
{
    const int kThreads = 4, kEach = 100;
    std::vector<std::string> names[kThreads];
    std::vector<testkit::Thread *> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.push_back(new testkit::Thread([&names, t] {
            for (int i = 0; i < kEach; ++i) {
                char out[MAX_PATH];
                if (!T_MakeTempFileName(out, sizeof out, nullptr)) return 1ul;
                names[t].push_back(out);
            }
            return 0ul;
        }));
    for (testkit::Thread *t : threads) {
        EXPECT_EQ(t->join(), 0ul);
        delete t;
    }
    std::set<std::string> all, counters;
    for (auto &list : names)
        for (auto &n : list) {
            all.insert(n);
            // The last four characters are the counter alone. Names of different threads can
            // already differ in their thread part, so 400 distinct counters are the stronger
            // proof.
            counters.insert(n.substr(n.size() - 4));
        }
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    EXPECT_EQ(counters.size(), size_t(kThreads * kEach)) << "the counter is advanced under its lock";
}

TEST_F(TempNames, CopyToAnEmptyTargetMakesATemporaryName)
{
    const std::string source = put("source.txt", "copied content");
    for (int streamed : {0, 1}) {
        char target[260] = "";
        ASSERT_EQ(T_CopyFile(source.c_str(), target, sizeof target, streamed), 1) << prompt();
        // Compares the folder, its backslash and the four thread characters, a.size() + 5 in all,
        // and leaves out the counter, which moves on between the two rounds.
        EXPECT_EQ(std::string(target).substr(0, a.size() + 5), a + "\\" + thread_part());
        EXPECT_EQ(testkit::read_file(target), "copied content");
    }
    char small[8] = "";
    EXPECT_EQ(T_CopyFile(source.c_str(), small, sizeof small, 0), 0);
    EXPECT_NE(prompt().find("#41"), std::string::npos) << prompt();
}

std::string with_slashes(std::string path)
{
    for (char &c : path)
        if (c == '\\') c = '/';
    return path;
}

TEST_F(TempNames, FileURLsAndPathsAreCopiedToANewTemporaryFile)
{
    const std::string source = put("doc.txt", "the document");
    // For C:\x\doc.txt drive is C and after_drive is /x/doc.txt, so the third entry below spells
    // the drive as C| instead of C:.
    const std::string drive = source.substr(0, 1), after_drive = with_slashes(source.substr(2));
    const std::string urls[] = {
        "file:" + with_slashes(source),
        "FILE:///" + with_slashes(source),
        "file://" + drive + "|" + after_drive,
        "File:" + source,
        source,
    };
    for (const std::string &url : urls) {
        char out[MAX_PATH] = "";
        ASSERT_EQ(T_GetURLFile(url.c_str(), out, sizeof out), 1) << url << " " << prompt();
        const std::string name = out;
        EXPECT_EQ(name.substr(0, a.size() + 5), a + "\\" + thread_part()) << url;
        EXPECT_EQ(name.substr(name.size() - 4), ".txt") << "the URL's suffix";
        EXPECT_EQ(testkit::read_file(name), "the document") << url;
    }
}

TEST_F(TempNames, FetchersComeFirst)
{
    const std::string plugin = testkit::program_dir() + "nuvplug.dll";
    // Two sections of the same name register one method for each format, the first for HTTP and
    // the second for FILE, both from the same DLL.
    const std::string ini = put("plugins.ini", "[OEMGetURL]\nFORMAT = HTTP\nMODULE = " + plugin +
                                                   "\nMETHOD = FetchCopy\n[OEMGetURL]\nFORMAT = FILE\nMODULE = " +
                                                   plugin + "\nMETHOD = FetchRefuse\n");
    ASSERT_EQ(T_OEMLoadLib(ini.c_str()), 1) << prompt();
    char out[MAX_PATH] = "";
    const char url[] = "http://example.org/page.html";
    ASSERT_EQ(T_GetURLFile(url, out, sizeof out), 1) << prompt();
    EXPECT_EQ(std::string(out).substr(strlen(out) - 5), ".html");
    EXPECT_EQ(testkit::read_file(out), url) << "the fetcher wrote the file";

    // a fetcher that fails ends the call, even for a file the library could copy
    const std::string source = put("doc.txt", "the document");
    // out goes in still holding the name of the page fetched above; after the refusal no file may
    // be left under whatever name it holds.
    EXPECT_EQ(T_GetURLFile(("file:" + with_slashes(source)).c_str(), out, sizeof out), 0);
    EXPECT_EQ(T_GetLastError(), 17471ul) << prompt();
    EXPECT_FALSE(testkit::exists(out));
    T_OEMFreeLib();
}

TEST_F(TempNames, URLsThatCannotBeFetched)
{
    struct Case {
        std::string url;
        unsigned long code;
    } cases[] = {
        {"file://server/share/doc.txt", 17486},
        {"file:////server/share/doc.txt", 17486},
        {"\\\\server\\share\\doc.txt", 17486},
        {"//server/share/doc.txt", 17486},
        {dir + "\\missing.txt", 2},
        {"file:" + with_slashes(dir) + "/missing.txt", 2},
        {"http://host/page.cgi?a=b", 17421}, // the suffix cannot name a file
    };
    for (const Case &c : cases) {
        char out[MAX_PATH] = "";
        EXPECT_EQ(T_GetURLFile(c.url.c_str(), out, sizeof out), 0) << c.url;
        EXPECT_EQ(T_GetLastError(), c.code) << c.url << " " << prompt();
        // A call may fail before or after it chose a name: with out still empty there is nothing
        // to look for on the disk.
        if (out[0]) {
            EXPECT_FALSE(testkit::exists(out)) << "the temporary name is removed again";
        }
    }
    char out[MAX_PATH] = "";
    EXPECT_EQ(T_GetURLFile((dir + "\\missing.txt").c_str(), out, sizeof out), 0);
    EXPECT_NE(prompt().find("@urlfile"), std::string::npos) << prompt();
    EXPECT_EQ(T_GetURLFile(nullptr, out, sizeof out), 0);
    EXPECT_EQ(T_GetURLFile("x.txt", nullptr, 260), 0);
    EXPECT_NE(prompt().find("#40"), std::string::npos) << prompt();
}

// Runs commands from the scratch directory, since the captured output and the helper's log are
// expected in the current directory.
struct Captured : Scratch {
    std::string helper;
    void SetUp() override
    {
        Scratch::SetUp();
        ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
        helper = testkit::program_dir() + "printargs.exe";
    }
    // The thread ID is in decimal here, unlike the base 36 of temporary names. Two captures of one
    // program on one thread meet in the same file, so a kept output is replaced by the next run.
    std::string output_name(const char *stem)
    {
        return dir + "\\" + stem + "_" + std::to_string(T_GetCurrentThreadID()) + ".out";
    }
};

std::string read_all(tagHTFILE *f)
{
    std::string s;
    // c must be an int: a negative result ends the loop, and a signed char could not tell it from
    // a byte of 0x80 or more.
    for (int c; (c = T_ReadFileChar(f)) >= 0;) s += static_cast<char>(c);
    return s;
}

TEST_F(Captured, OutputOfACommandAsAFile)
{
    char interpreter[MAX_PATH];
    if (!GetEnvironmentVariableA("COMSPEC", interpreter, sizeof interpreter))
        GTEST_SKIP() << "no command interpreter set";
    testkit::write_file(output_name("printargs"), "stale output of an earlier run");
    tagHTFILE *f = T_GetStdoutFile(helper.c_str(), "one two", 0, nullptr, 0);
    ASSERT_NE(f, nullptr) << prompt();
    EXPECT_STREQ(T_GetFileName(f), output_name("printargs").c_str());
    EXPECT_EQ(read_all(f), "one\r\ntwo\r\nEND\r\n");
    EXPECT_EQ(T_WriteFile(f, "x", 1), 0ul) << "opened read-only";
    T_CloseFile(f);
    EXPECT_TRUE(testkit::exists(output_name("printargs"))) << "kept without delete on close";

    f = T_GetStdoutFile(helper.c_str(), nullptr, 1, nullptr, 0);
    ASSERT_NE(f, nullptr) << prompt();
    EXPECT_EQ(read_all(f), "END\r\n");
    T_CloseFile(f);
    EXPECT_FALSE(testkit::exists(output_name("printargs"))) << "removed on close";

    // only the letters and digits that begin the program's name name the file
    const std::string odd = put("run2-it.cmd", "@echo ran\r\n");
    f = T_GetStdoutFile(odd.c_str(), "", 1, nullptr, 0);
    ASSERT_NE(f, nullptr) << prompt();
    EXPECT_STREQ(T_GetFileName(f), output_name("run2").c_str());
    EXPECT_EQ(read_all(f), "ran\r\n");
    T_CloseFile(f);
}

TEST_F(Captured, RefusedAndFailedCommands)
{
    EXPECT_EQ(T_GetStdoutFile(nullptr, "x", 0, nullptr, 0), nullptr);
    EXPECT_NE(prompt().find("#5"), std::string::npos) << prompt();
    EXPECT_EQ(T_GetStdoutFile("", "x", 0, nullptr, 0), nullptr);
    EXPECT_NE(prompt().find("#5"), std::string::npos) << prompt();
    // Brings program and arguments to 259 characters together; the b makes 260, not counting a
    // space between them. With a helper path of 40 characters this is 219 letters.
    const std::string args(259 - helper.size(), 'a');
    EXPECT_EQ(T_GetStdoutFile(helper.c_str(), (args + "b").c_str(), 0, nullptr, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17400ul);
    EXPECT_NE(prompt().find("printargs"), std::string::npos) << prompt();

    // An interpreter that cannot be started: neither the line nor the shell runs.
    const std::string nothing = dir + "\\nothing.exe";
    // A COMSPEC that is set but cannot be started fails the call, while the next case shows an
    // unset one falling back to the shell.
    SetEnvironmentVariableA("COMSPEC", nothing.c_str());
    EXPECT_EQ(T_GetStdoutFile(helper.c_str(), "x", 0, nullptr, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17495ul);
    EXPECT_NE(prompt().find("printargs.exe x >\""), std::string::npos) << prompt();
    EXPECT_FALSE(testkit::exists(output_name("printargs")));
}

TEST_F(Captured, WithoutAnInterpreterTheShellRunsTheCommandOnce)
{
    char interpreter[MAX_PATH];
    if (!GetEnvironmentVariableA("COMSPEC", interpreter, sizeof interpreter))
        GTEST_SKIP() << "no command interpreter set";
    SetEnvironmentVariableA("COMSPEC", nullptr);
    tagHTFILE *f = T_GetStdoutFile(helper.c_str(), "a b", 1, nullptr, 0);
    // Restored before the first ASSERT, which returns from the case on failure and would leave the
    // variable unset.
    SetEnvironmentVariableA("COMSPEC", interpreter);
    ASSERT_NE(f, nullptr) << prompt();
    EXPECT_EQ(read_all(f), "a\r\nb\r\nEND\r\n");
    T_CloseFile(f);
    EXPECT_EQ(testkit::read_file(dir + "\\printargs.log"), "run\r\n") << "one run, not two";
}

// Feeds the text to standard input.
void feed_stdin(const testkit::TempFile &file, const std::string &text)
{
    file.write(text);
    // Binary mode hands carriage returns to the library untouched. A failed ASSERT leaves just
    // this function, not the case that called it.
    ASSERT_NE(freopen(file.c_str(), "rb", stdin), nullptr);
}

TEST(ConsoleLine, ReadsTrimsAndUnquotes)
{
    testkit::TempFile input("console", ".txt");
    feed_stdin(input, "  \r\n\n \t first line \t\r\n\"abc\"\n\"abc\"\r\n  \" q \"  \nabcdefghij  \n"
                      "\"abcdefgh\"\nx\"\n\"\n tail ");
    // The steps read one stream in turn, so their order must match the lines above. The first
    // skips two blank lines and trims both sides down to 10 characters. With size 5, abcdefghij
    // and its two trailing blanks count as 12 while abcd is stored.
    struct Step {
        int size, unquote;
        long result;
        const char *text;
    } steps[] = {
        {64, 0, 10, "first line"},
        {64, 1, 3, "abc"},
        {64, 0, 5, "\"abc\""},
        {64, 1, 3, " q "},
        {5, 0, 12, "abcd"},          // read and counted to the end, not trimmed
        {10, 1, 10, "\"abcdefgh"},   // did not fit: the quotes stay
        {64, 1, 2, "x\""},
        {64, 1, 1, "\""},
        {64, 0, -1, "tail "},        // the end of the input
        {64, 0, -1, ""},
    };
    for (const Step &s : steps) {
        char buffer[80];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(T_InputConsoleLine(buffer, s.size, s.unquote), s.result) << s.text;
        EXPECT_STREQ(buffer, s.text);
        EXPECT_EQ(buffer[s.size], '#') << "nothing stored past the size";
    }
}

// A null buffer or size 0 still takes the line from the input, so the second call already counts
// the 9 characters of the second line. Size 1 leaves room for the NUL alone.
TEST(ConsoleLine, WithoutRoomTheLineIsOnlyCounted)
{
    testkit::TempFile input("console", ".txt");
    feed_stdin(input, "one\ntwo words\n");
    EXPECT_EQ(T_InputConsoleLine(nullptr, 64, 0), 3);
    char c = '#';
    EXPECT_EQ(T_InputConsoleLine(&c, 0, 0), 9);
    EXPECT_EQ(c, '#');
    EXPECT_EQ(T_InputConsoleLine(&c, 1, 0), -1);
    EXPECT_EQ(c, '\0');
}

TEST(ConsoleLine, LinesLongerThanTheRuntimeBuffer)
{
    testkit::TempFile input("console", ".txt");
    // The carriage return inside the line is dropped, so the length is 1 + 9000 + 3000 = 12001.
    // The 4100 blanks in front and the blank and tab behind are not counted either.
    const std::string second = "b" + std::string(9000, 'c') + "\r" + std::string(3000, 'd');
    feed_stdin(input, std::string(5000, 'a') + "\r\n" + std::string(4100, ' ') + second + " \t\n");
    char small[64];
    EXPECT_EQ(T_InputConsoleLine(small, sizeof small, 0), 5000);
    EXPECT_EQ(std::string(small), std::string(63, 'a'));
    std::vector<char> big(20000, '#');
    EXPECT_EQ(T_InputConsoleLine(big.data(), static_cast<int>(big.size()), 0), 12001);
    EXPECT_EQ(std::string(big.data()), "b" + std::string(9000, 'c') + std::string(3000, 'd'));
    EXPECT_EQ(T_InputConsoleLine(small, sizeof small, 0), -1);
}

TEST(URLName, Table)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    // An existing path is no URL, although the table expects 1 for another path with a drive
    // letter. The string must outlive the table, which keeps just a pointer to its text.
    const std::string existing = std::string(windows) + "\\system32";
    // A host alone is not enough, something must follow it, and an empty host fails as well. Of
    // the short relative paths, ab/c is refused while abc/d passes.
    struct Case {
        const char *text;
        int url;
    } cases[] = {
        {"http://host/page.html", 1}, {"http://host", 0},       {"http:///page", 0},
        {"ftp://host/f", 1},          {"ftp://host", 0},        {"www.host.com/a", 1},
        {"www.host.com", 0},          {"FILE:c:/x.txt", 1},     {"file:", 1},
        {"//host/share", 1},          {"\\\\host\\share", 0},   {"ab/c", 0},
        {"abc/d", 1},                 {"c:\\dir\\f.txt", 1},    {"a", 0},
        {"", 0},                      {existing.c_str(), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(T_CheckURLName(c.text), c.url) << c.text;
    EXPECT_EQ(T_CheckURLName(nullptr), 0);
}

} // namespace
