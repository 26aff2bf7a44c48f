/*
 * Drives the plug-in registry from the outside: each test writes a profile into a scratch
 * directory, loads it, and judges the registry by what the test plug-in writes, by error code and
 * prompt, and by whether the library is still mapped into the process. A successful load stays in
 * force until T_OEMFreeLib, so a test that needs another profile releases first. The environment
 * block can be read by itself or as part of the load, and the same release drops it. A fault in a
 * profile or library has to undo the whole load.
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratchdir.h"
#include "testkit.h"

using testkit::prompt;

namespace {

// The test plug-in, built beside the test program.
const char kPlugin[] = "nuvplug.dll";

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// Lets a profile name its module with forward slashes; such a path has to load, and a prompt about
// it has to show backslashes again.
std::string with_slashes(std::string path)
{
    for (char &c : path)
        if (c == '\\') c = '/';
    return path;
}

// A scratch directory with a profile of the test's own; the registry is
// released at the end so that the plug-in is unloaded before the directory goes.
struct Registry : Scratch {
    std::string plugin = testkit::program_dir() + kPlugin;

    void TearDown() override
    {
        T_OEMFreeLib();
        Scratch::TearDown();
    }

    std::string profile(const std::string &text, const std::string &name = "plugins.ini")
    {
        return put(name, text);
    }

    // a filter section of the test plug-in
    std::string filter(const std::string &format, const std::string &function, const std::string &suffix = "",
                       const std::string &head = "OEMFilterDoc")
    {
        // Without a suffix this makes four lines, and nothing closes the section: a setting
        // appended to the result still belongs to it. The line numbers expected by the fault tests
        // count on both.
        std::string s = "[" + head + "]\nFORMAT = " + format + "\nMODULE = " + plugin + "\nFILTER = " + function + "\n";
        if (!suffix.empty()) s += "SUFFIX = " + suffix + "\n";
        return s;
    }

    std::string fetcher(const std::string &format, const std::string &method, const std::string &head = "OEMGetURL")
    {
        return "[" + head + "]\nFORMAT = " + format + "\nMODULE = " + plugin + "\nMETHOD = " + method + "\n";
    }
};

// The error left by a library fault: the system's own code when it reported
// one (the capture rule), else the library's, with the name in the prompt.
::testing::AssertionResult library_fault(unsigned long system, unsigned long own, const std::string &name)
{
    // Either code is accepted: Windows gives 126 for a module that cannot be found and 127 for a
    // missing export, and the callers pass 17463 and 17464 as the library's own counterparts.
    const unsigned long code = T_GetLastError();
    if (code != system && code != own) return ::testing::AssertionFailure() << "code " << code;
    if (!contains(prompt(), name)) return ::testing::AssertionFailure() << "prompt " << prompt();
    return ::testing::AssertionSuccess();
}

typedef int(__stdcall *SumFn)(int, int);
typedef int(__stdcall *VersionFn)(void);

// ---- loading -------------------------------------------------------------------

TEST_F(Registry, LoadRegistersEveryKindOfSection)
{
    // The profile goes through the accepted spellings: a section name in lower case with blanks
    // inside the brackets, lists split at commas or semicolons, suffixes with or without a dot,
    // and slashes in the module path. A section with an unknown name is skipped along with its
    // settings, though an unknown setting in a known section fails the load.
    const std::string ini = profile(
        "# plug-ins of the test\n"
        "[ oemfilterdoc ]\n"
        "FORMAT = PDF, Word\n"
        "SUFFIX = .pdf;doc\n"
        "MODULE = " + with_slashes(plugin) + "\n"
        "FILTER = ExtractText\n"
        "TRACER = TraceFilter\n"
        "FORMAT = ignored, only the first occurrence counts\n"
        "\n"
        "[UnrelatedTool]\n"
        "anything = goes\n"
        "[URLAcquire]\n"
        "FORMAT = HTTP\n"
        "MODULE = " + std::string(kPlugin) + "\n"
        "METHOD = FetchCopy\n"
        "[DLLProduct]\n"
        "IDENTY = Calc\n"
        "IMPORT = ProductSum, ProductVersion;productsum\n"
        "MODULE = " + plugin + "\n");
    ASSERT_EQ(GetModuleHandleA(kPlugin), nullptr);
    ASSERT_EQ(T_OEMLoadLib(ini.c_str()), 1) << T_GetLastError() << " " << prompt();
    EXPECT_NE(GetModuleHandleA(kPlugin), nullptr);
    // loaded once: a further call reads no profile
    EXPECT_EQ(T_OEMLoadLib((dir + "\\missing.ini").c_str()), 1);

    struct Case { const char *format, *path; int found; };
    // The format is tried first and the suffix of the path second, both without regard to case. A
    // path with no dot, or with nothing after it, has no suffix to match.
    const Case cases[] = {
        {"PDF", "", 1}, {"word", nullptr, 1}, {"ignored", "", 0},
        {"", "C:\\docs\\a.PDF", 1}, {nullptr, "b.doc", 1}, {"", "c.txt", 0},
        {"XLS", "d.doc", 1},       // an unknown format falls back to the suffix
        {"XLS", "d", 0}, {"", "d.", 0}, {nullptr, nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(T_OEMFilterExist(c.format, c.path), c.found)
            << (c.format ? c.format : "(null)") << " " << (c.path ? c.path : "(null)");

    // The registry compares import names without regard to case, whereas GetProcAddress would not
    // find PRODUCTSUM.
    auto sum = reinterpret_cast<SumFn>(T_OEMImportFunc("calc", "PRODUCTSUM"));
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum(40, 2), 42);
    auto version = reinterpret_cast<VersionFn>(T_OEMImportFunc("Calc", "ProductVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 7);
    EXPECT_EQ(T_OEMImportFunc("Calc", "ExtractText"), nullptr); // in the library, not imported
    EXPECT_EQ(T_OEMImportFunc("Other", "ProductSum"), nullptr);
    EXPECT_EQ(T_OEMImportFunc("", "ProductSum"), nullptr);
    EXPECT_EQ(T_OEMImportFunc(nullptr, "ProductSum"), nullptr);
    EXPECT_EQ(T_OEMImportFunc("Calc", nullptr), nullptr);

    // the filter section's library was loaded once and lent to the others
    const std::string out = dir + "\\fetched.txt";
    EXPECT_EQ(T_OEMGetURLFile("http://example.org/a", out.c_str()), 1);
    EXPECT_EQ(testkit::read_file(out), "http://example.org/a");

    T_OEMFreeLib();
    EXPECT_EQ(GetModuleHandleA(kPlugin), nullptr);
    // With the registry empty, lookups answer 0 or null. The fetch too gives 0, the result for a
    // URL without a fetcher, rather than the -1 of a failed one.
    EXPECT_EQ(T_OEMFilterExist("PDF", ""), 0);
    EXPECT_EQ(T_OEMImportFunc("Calc", "ProductSum"), nullptr);
    EXPECT_EQ(T_OEMGetURLFile("http://example.org/a", out.c_str()), 0);
    // released, the registry reads a profile again
    EXPECT_EQ(T_OEMLoadLib((dir + "\\missing.ini").c_str()), 0);
    EXPECT_EQ(T_OEMLoadLib(ini.c_str()), 1);
    EXPECT_EQ(T_OEMFilterExist("PDF", ""), 1);
}

TEST_F(Registry, ReleaseClosesOnlyTheReferencesTheRegistryTook)
{
    // Four records share the library: one owns it, three borrow it. The host's
    // own reference must survive the release, and only it may remain.
    HMODULE pinned = LoadLibraryA(plugin.c_str());
    ASSERT_NE(pinned, nullptr);
    const std::string ini = profile(filter("PDF", "ExtractText") + filter("HTML", "ExtractOther") +
                                    fetcher("FTP", "FetchCopy") +
                                    "[DLLProduct]\nIDENTY = Calc\nIMPORT = ProductSum;ProductVersion\nMODULE = " +
                                    std::string(kPlugin) + "\n");
    ASSERT_EQ(T_OEMLoadLib(ini.c_str()), 1) << prompt();
    T_OEMFreeLib();
    // GetModuleHandleA takes no reference of its own, so it can probe the count. Had the borrowing
    // records closed the library too, the host's reference would be used up and this would be
    // null; had the owner kept it open, it would still be mapped after FreeLibrary below.
    EXPECT_EQ(GetModuleHandleA(kPlugin), pinned);
    FreeLibrary(pinned);
    EXPECT_EQ(GetModuleHandleA(kPlugin), nullptr);
}

TEST_F(Registry, LaterSectionsKeepOnlyWhatIsNotClaimed)
{
    // Formats, suffixes and URL kinds belong to the first section that names them, and section
    // names with the same role share one set: DOCExtract gets HTML and md, but not pdf or LOG.
    // Filter sections lacking a function are dropped with their suffix, and their nothere.dll is
    // not looked for, or the load would fail.
    const std::string ini = profile(
        filter("PDF", "ExtractText", ".txt,txt;log") +
        filter("pdf;HTML", "ExtractOther", "LOG, md", "DOCExtract") +
        // nothing left to claim: ignored before its library is looked at
        filter("Pdf, html", "ExtractText", "rtf") +
        "[OEMFilterDoc]\nFORMAT = ODT\nSUFFIX = odt\nMODULE = " + dir + "\\nothere.dll\nFILTER = \n"
        "[OEMFilterDoc]\nFORMAT = ODT\nMODULE = " + dir + "\\nothere.dll\n" +
        fetcher("HTTP, ftp", "FetchCopy") + fetcher("FTP;FILE", "FetchRefuse", "URLAcquire") +
        fetcher("file", "FetchSilently") +
        "[DLLProduct]\nIDENTY = Calc\nIMPORT = ProductSum\nMODULE = " + plugin + "\n"
        // a product known already is ignored, library and all
        "[DLLProduct]\nIDENTY = CALC\nIMPORT = ProductVersion\nMODULE = " + dir + "\\nothere.dll\n");
    ASSERT_EQ(T_OEMLoadLib(ini.c_str()), 1) << T_GetLastError() << " " << prompt();

    // written is what the chosen filter leaves in the output; null means that no filter takes the
    // file, in which case the call returns 0 and the output is gone.
    struct Case { const char *format, *path, *written; };
    const Case cases[] = {
        {"PDF", "a.bin", "GB|source"},        // the first section keeps PDF
        {"html", "a.bin", "other|GB"},
        {"", "a.txt", "GB|source"},
        {"", "a.log", "GB|source"},           // log stays with the first section
        {"", "a.md", "other|GB"},
        {"", "a.rtf", nullptr},               // the third section was ignored
        {"ODT", "a.odt", nullptr},            // sections without a function or filter
    };
    const std::string source = put("source.bin", "source"), out = dir + "\\out.txt";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.path);
        const std::string path = dir + "\\" + c.path;
        testkit::write_file(path, "source");
        EXPECT_EQ(T_OEMFilterExist(c.format, path.c_str()), c.written != nullptr);
        // The charset may be a small number in place of a pointer to text: 1 reaches the filter as
        // GB.
        EXPECT_EQ(T_OEMFilterDoc(c.format, path.c_str(), out.c_str(), reinterpret_cast<const char *>(1), 0),
                  c.written ? 1 : 0);
        EXPECT_EQ(testkit::read_file(out), c.written ? c.written : "<missing>");
    }
    // FTP stays with the first fetcher, FILE goes to the second, the third is ignored
    EXPECT_EQ(T_OEMGetURLFile("ftp://host/f", out.c_str()), 1);
    EXPECT_EQ(T_OEMGetURLFile("file:///c:/f", out.c_str()), -1);
    EXPECT_EQ(T_GetLastError(), 17471ul);
    EXPECT_TRUE(contains(prompt(), "host unreachable")) << prompt();
    EXPECT_NE(T_OEMImportFunc("Calc", "ProductSum"), nullptr);
    EXPECT_EQ(T_OEMImportFunc("Calc", "ProductVersion"), nullptr);
}

// ---- filtering -----------------------------------------------------------------

TEST_F(Registry, FilterResultsAndFailures)
{
    const std::string ini = profile(filter("TEXT", "ExtractText", "txt") + filter("EMPTY", "ExtractNothing") +
                                    filter("REFUSE", "ExtractRefuse") + filter("SILENT", "ExtractSilently") +
                                    filter("CRASH", "ExtractCrash"));
    ASSERT_EQ(T_OEMLoadLib(ini.c_str()), 1) << prompt();
    const std::string source = put("doc.txt", "body"), out = dir + "\\out.txt";
    // Builds charset codes. The rows expect 0 to 3 to arrive as ENGLISH, GB, BIG5 and UTF8, while
    // a real string such as cp936 is passed on as it is.
    auto cs = [](UINT_PTR n) { return reinterpret_cast<const char *>(n); };

    struct Case {
        const char *format, *charset;
        // Setting quiet turns the result of a refusal from -1 into 0, but code and prompt are
        // still recorded.
        int quiet, result;
        unsigned long code;
        const char *said;      // part of the prompt
        const char *written;   // the output afterwards, null: deleted
    };
    // ExtractNothing returns 1, yet the result is 0 without an error, and its empty output is
    // kept. The failing filters write partial text before they give up, so a missing file proves
    // that the registry removed it.
    const Case cases[] = {
        {"TEXT", cs(0), 0, 1, 0, nullptr, "ENGLISH|body"},
        {"text", cs(1), 0, 1, 0, nullptr, "GB|body"},
        {"", cs(2), 0, 1, 0, nullptr, "BIG5|body"},       // by the suffix txt
        {nullptr, cs(3), 0, 1, 0, nullptr, "UTF8|body"},
        {"TEXT", "cp936", 0, 1, 0, nullptr, "cp936|body"},
        {"EMPTY", cs(0), 0, 0, 0, nullptr, ""},            // ran, but extracted nothing
        {"REFUSE", cs(0), 0, -1, 17470, "the document is locked", nullptr},
        {"REFUSE", cs(0), 1, 0, 17470, "the document is locked", nullptr},
        {"SILENT", cs(0), 0, -1, 17470, "ExtractSilently", nullptr},
        {"SILENT", cs(0), 1, 0, 17470, "ExtractSilently", nullptr},
        {"CRASH", cs(0), 1, -1, 17472, "ExtractCrash", nullptr}, // a fault is never quiet
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format ? c.format : "(null)") + " quiet " + std::to_string(c.quiet));
        testkit::write_file(out, "stale output");
        T_SetLastError(5, "stale", nullptr, 0); // cleared before the filter runs
        EXPECT_EQ(T_OEMFilterDoc(c.format, source.c_str(), out.c_str(), c.charset, c.quiet), c.result);
        EXPECT_EQ(T_GetLastError(), c.code);
        if (c.said) {
            EXPECT_TRUE(contains(prompt(), c.said)) << prompt();
        }
        EXPECT_EQ(testkit::read_file(out), c.written ? c.written : "<missing>");
    }

    // no filter takes it: the output goes, and no error is made up
    testkit::write_file(out, "stale output");
    T_ClearError();
    EXPECT_EQ(T_OEMFilterDoc("XLS", (dir + "\\a.xls").c_str(), out.c_str(), nullptr, 0), 0);
    EXPECT_EQ(T_GetLastError(), 0ul);
    EXPECT_FALSE(testkit::exists(out));

    // a filter is found, but the caller gave it nothing to read or write
    EXPECT_EQ(T_OEMFilterDoc("TEXT", nullptr, out.c_str(), nullptr, 1), -1);
    EXPECT_EQ(T_GetLastError(), 17470ul);
    EXPECT_EQ(T_OEMFilterDoc("TEXT", source.c_str(), nullptr, nullptr, 1), -1);
    EXPECT_EQ(T_GetLastError(), 17470ul);
    EXPECT_EQ(T_OEMFilterDoc("TEXT", source.c_str(), "", nullptr, 0), -1);

    // the registry survives the fault: the filters still work
    EXPECT_EQ(T_OEMFilterDoc("TEXT", source.c_str(), out.c_str(), nullptr, 0), 1);
}

TEST_F(Registry, FetchersByTheKindOfTheUrl)
{
    const std::string out = dir + "\\fetched.bin";
    // no fetchers at all
    testkit::write_file(out, "stale");
    EXPECT_EQ(T_OEMGetURLFile("http://example.org/", out.c_str()), 0);
    EXPECT_FALSE(testkit::exists(out));

    const std::string ini = profile(fetcher("HTTP;FTP", "FetchCopy") + fetcher("FILE", "FetchSilently"));
    ASSERT_EQ(T_OEMLoadLib(ini.c_str()), 1) << prompt();
    struct Case { const char *url; int result; };
    const Case cases[] = {
        {"http://example.org/a", 1}, {"HTTP://EXAMPLE.ORG", 1}, {"www.example.org", 1}, {"WWW.x", 1},
        {"//server/share/a", 1}, {"ftp://host/f", 1}, {"Ftp://host/f", 1},
        {"https://example.org", 0}, {"\\\\server\\share\\a", 0}, {"c:\\docs\\a.txt", 0}, {"www", 0},
        {"/x", 0}, {"", 0}, {nullptr, 0}, {"file:///c:/a", -1}, {"FILE:a", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url ? c.url : "(null)");
        testkit::write_file(out, "stale");
        T_SetLastError(5, "stale", nullptr, 0);
        EXPECT_EQ(T_OEMGetURLFile(c.url, out.c_str()), c.result);
        if (c.result == 1) {
            EXPECT_EQ(testkit::read_file(out), c.url);
            EXPECT_EQ(T_GetLastError(), 0ul);
        } else {
            // Both 0 and -1 leave no output, neither the stale text nor the partial one that
            // FetchSilently wrote.
            EXPECT_FALSE(testkit::exists(out));
        }
        if (c.result < 0) {
            EXPECT_EQ(T_GetLastError(), 17471ul);
            EXPECT_TRUE(contains(prompt(), "FetchSilently")) << prompt();
        }
    }
    EXPECT_EQ(T_OEMGetURLFile("http://example.org/a", nullptr), -1);
    EXPECT_EQ(T_GetLastError(), 17471ul);

    // a fault inside the fetcher is caught and reported as such
    T_OEMFreeLib();
    // Without the release before it, this load would return 1 without reading crash.ini, and the
    // HTTP fetcher would still be FetchCopy.
    ASSERT_EQ(T_OEMLoadLib(profile(fetcher("HTTP", "FetchCrash"), "crash.ini").c_str()), 1) << prompt();
    EXPECT_EQ(T_OEMGetURLFile("http://example.org/a", out.c_str()), -1);
    EXPECT_EQ(T_GetLastError(), 17472ul);
    EXPECT_TRUE(contains(prompt(), "FetchCrash")) << prompt();
    EXPECT_FALSE(testkit::exists(out));
}

// ---- environment ---------------------------------------------------------------

std::string block_text(const char *block, int length) { return block ? std::string(block, length) : "(null)"; }

TEST_F(Registry, EnvironmentOfTheFirstSectionWithSettings)
{
    // The first section holds no setting with a value, so the second supplies the block and
    // OEMEnvironment adds nothing. Names are compared without regard to case, so LANG is dropped
    // after Lang, and a setting is split at its first equals sign, so Path gets a=b.
    const std::string ini = profile(
        "[VAREnviron]\n"
        "Empty =\n"
        "[OEMFilterDoc]\nFORMAT = PDF\nMODULE = " + plugin + "\nFILTER = ExtractText\n"
        "[varenviron]\n"
        "Lang = zh_CN\n"
        "LANG = en\n"
        "Path = a=b\n"
        "[OEMEnvironment]\n"
        "Other = 1\n");
    const char *block = nullptr;
    const int used = T_OEMLoadEnv(ini.c_str(), &block);
    // Lang=zh_CN and its null take 11 bytes, Path=a=b and its null 9, together 20. The extra null
    // that closes the block is not counted, hence the comparison over used + 1 bytes.
    ASSERT_EQ(used, 20) << prompt();
    EXPECT_EQ(block_text(block, used + 1), std::string("Lang=zh_CN\0Path=a=b\0", 21));
    // read once: the profile is not opened again
    EXPECT_EQ(T_OEMLoadEnv((dir + "\\missing.ini").c_str(), &block), 20);
    EXPECT_EQ(T_OEMLoadEnv(nullptr, nullptr), 20);
    // Reading the environment beforehand does not count as a load: the sections are still read and
    // registered here, and the block stays as it was.
    ASSERT_EQ(T_OEMLoadLib(ini.c_str()), 1) << prompt();
    EXPECT_EQ(T_OEMFilterExist("PDF", ""), 1);
    EXPECT_EQ(T_OEMLoadEnv(nullptr, &block), 20);

    T_OEMFreeLib();
    EXPECT_EQ(T_OEMLoadEnv((dir + "\\missing.ini").c_str(), &block), -1);
    const std::string bare = profile("[OEMFilterDoc]\nFORMAT = PDF\n", "bare.ini");
    // A profile without settings gives 0 and a null block, and does not keep the load below from
    // taking the settings of another profile.
    EXPECT_EQ(T_OEMLoadEnv(bare.c_str(), &block), 0);
    EXPECT_EQ(block, nullptr);
    // the registry's own load fills the block
    ASSERT_EQ(T_OEMLoadLib(ini.c_str()), 1) << prompt();
    EXPECT_EQ(T_OEMLoadEnv(nullptr, &block), 20);
}

TEST_F(Registry, EnvironmentBlockEndsBelowItsSize)
{
    // 39 texts of 100 bytes, then one that brings the block to 4095 or 4096 bytes
    std::string settings = "[OEMEnvironment]\n";
    // Each text is a name of 3 characters, the equals sign, 95 characters and a null, 100 bytes;
    // 39 of them make 3900.
    for (int i = 0; i < 39; ++i) {
        char name[8];
        snprintf(name, sizeof name, "V%02d", i);
        settings += std::string(name) + " = " + std::string(95, 'x') + "\n";
    }
    // LAST= takes 5 characters and the null 1, so last - 6 fill characters make a text of last
    // bytes. 3900 + 195 is 4095, which fills 4096 bytes with the closing null; 196 is one too
    // many.
    for (int last : {195, 196}) {
        SCOPED_TRACE(last);
        T_OEMFreeLib();
        const std::string ini = profile(settings + "LAST = " + std::string(last - 6, 'y') + "\n" +
                                        filter("PDF", "ExtractText"));
        const char *block = nullptr;
        if (last == 195) {
            EXPECT_EQ(T_OEMLoadEnv(ini.c_str(), &block), 4095);
            EXPECT_EQ(T_OEMLoadLib(ini.c_str()), 1);
            continue;
        }
        EXPECT_EQ(T_OEMLoadEnv(ini.c_str(), &block), -1);
        EXPECT_EQ(T_GetLastError(), 17459ul);
        EXPECT_TRUE(contains(prompt(), "the line 41 in \"" + ini + "\"")) << prompt();
        EXPECT_EQ(T_OEMLoadLib(ini.c_str()), 0);
        EXPECT_EQ(T_GetLastError(), 17459ul);
        EXPECT_EQ(T_OEMFilterExist("PDF", ""), 0);
        // nothing of the failed read is kept
        const std::string small = profile("[OEMEnvironment]\nA = 1\n", "small.ini");
        EXPECT_EQ(T_OEMLoadEnv(small.c_str(), &block), 4);
    }
}

// ---- faults --------------------------------------------------------------------

TEST_F(Registry, ProfileFaultsFailTheWholeLoad)
{
    // each profile starts with a good filter section that must not stay registered
    struct Case { std::string text; unsigned long code; int line; };
    const Case cases[] = {
        {filter("TEXT", "ExtractText") + "COLOR = red\n", 17460, 9},
        {"[OEMGetURL]\nFORMAT = HTTP\nmethod = FetchCopy\nMODULE " + plugin + "\n", 17460, 8},
        {"[DLLProduct]\nIDENTY = Calc\nVERSION = 2\n", 17460, 7},
        {"[DLLProduct\n", 17460, 5},
        {"[OEMFilterDoc]\nSUFFIX = " + std::string(1100, 's') + "\n", 17459, 6},
        {"[OEMEnvironment]\n= 1\n", 17460, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const std::string ini = profile(filter("PDF", "ExtractText") + c.text);
        EXPECT_EQ(T_OEMLoadLib(ini.c_str()), 0);
        EXPECT_EQ(T_GetLastError(), c.code);
        EXPECT_TRUE(contains(prompt(), "the line " + std::to_string(c.line) + " in \"" + ini + "\"")) << prompt();
        // A failed load does not count as loaded either, so the next round reads its own profile.
        EXPECT_EQ(T_OEMFilterExist("PDF", ""), 0);
        EXPECT_EQ(GetModuleHandleA(kPlugin), nullptr);
    }
    EXPECT_EQ(T_OEMLoadLib((dir + "\\missing.ini").c_str()), 0);
    EXPECT_NE(T_GetLastError(), 0ul);
    EXPECT_EQ(T_OEMLoadLib(nullptr), 0);
    EXPECT_NE(T_GetLastError(), 0ul);
}

TEST_F(Registry, LibraryFaultsFailTheWholeLoad)
{
    const std::string missing = dir + "\\nothere.dll";
    struct Case { std::string text; unsigned long system, own; std::string name; };
    const Case cases[] = {
        {"[OEMFilterDoc]\nFORMAT = DOC\nMODULE = " + missing + "\nFILTER = ExtractText\n", 126, 17463, missing},
        {filter("DOC", "ExtractNowhere"), 127, 17464, "ExtractNowhere"},
        {filter("DOC", "ExtractText") + "TRACER = TraceNowhere\n", 127, 17464, "TraceNowhere"},
        {fetcher("HTTP", "FetchNowhere"), 127, 17464, "FetchNowhere"},
        {"[URLAcquire]\nFORMAT = FTP\nMODULE = " + with_slashes(missing) + "\nMETHOD = FetchCopy\n", 126, 17463,
         missing},
        {"[DLLProduct]\nIDENTY = Calc\nIMPORT = ProductSum;ProductNowhere\nMODULE = " + plugin + "\n", 127, 17464,
         "ProductNowhere"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // a library loaded only for the failing section is closed again
        for (const std::string &first : {std::string(), filter("PDF", "ExtractText")}) {
            // In the rows that use the test plug-in, an empty first makes the faulty section load
            // the library itself, while the PDF section in front owns it and the faulty one
            // borrows it. Both rounds have to end with the library unmapped.
            const std::string ini = profile(first + c.text);
            EXPECT_EQ(T_OEMLoadLib(ini.c_str()), 0);
            EXPECT_TRUE(library_fault(c.system, c.own, c.name));
            EXPECT_EQ(T_OEMFilterExist("PDF", ""), 0);
            // One missing import loses the whole product: ProductSum resolves in the last row, but
            // ProductNowhere after it does not.
            EXPECT_EQ(T_OEMImportFunc("Calc", "ProductSum"), nullptr);
            EXPECT_EQ(GetModuleHandleA(kPlugin), nullptr);
        }
    }
}

} // namespace
