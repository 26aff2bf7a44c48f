// nuvtool run as a user runs it: a separate process on files, its standard
// output, standard error and exit status checked.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <string>
#include <vector>

#include "testkit.h"

namespace {

struct Outcome {
    // Stays -1 when the process could not be started, which no test expects as an exit status.
    int code = -1;
    std::string out, err;
    double peak_private_mib = 0;
};

std::wstring wide(const std::string &utf8)
{
    // The length -1 makes the count include the terminating null, so a text of two ASCII letters
    // gives n = 3, and the resize below drops the null again.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], n);
    w.resize(n - 1);
    return w;
}

// Runs nuvtool with the arguments (UTF-8, so Chinese texts reach it whole),
// standard input from the given bytes; chunk sets NUVTOOL_CHUNK.
Outcome nuvtool(const std::string &arguments, const std::string &input = "", unsigned long chunk = 0)
{
    // Files stand in for the child's three standard streams. The child cannot block on a full pipe
    // while this process merely waits for it, and zero bytes in the input or output survive.
    testkit::TempFile in("in"), out("out"), err("err");
    in.write(input);
    // The TRUE marks the three handles as inheritable. Together with the TRUE passed to
    // CreateProcessW it is what makes them valid in the child.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE hin = CreateFileA(in.c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING, 0, nullptr);
    HANDLE hout = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    HANDLE herr = CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    // The child inherits this process's environment. A null value removes the variable, so the
    // chunk size of an earlier run does not carry over into a run that asks for none.
    SetEnvironmentVariableA("NUVTOOL_CHUNK", chunk ? std::to_string(chunk).c_str() : nullptr);
    // The command line is built in a string of its own because CreateProcessW may write to the
    // buffer it is given. The program path is quoted in case the directory contains spaces.
    std::wstring line = L"\"" + wide(testkit::program_dir()) + L"nuvtool.exe\" " + wide(arguments);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = hin;
    si.hStdOutput = hout;
    si.hStdError = herr;
    PROCESS_INFORMATION pi = {};
    Outcome run;
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        SIZE_T peak = 0;
        // Waits in steps of 10 ms and samples the memory counters after each step, including the
        // one that sees the process end, so a very short run is sampled too. The loop ends on any
        // result but a timeout, a failed wait included.
        for (DWORD r = WAIT_TIMEOUT; r == WAIT_TIMEOUT;) {
            r = WaitForSingleObject(pi.hProcess, 10);
            PROCESS_MEMORY_COUNTERS pmc = {};
            pmc.cb = sizeof pmc;
            if (GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc) && pmc.PeakPagefileUsage > peak)
                peak = pmc.PeakPagefileUsage;
        }
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        run.code = (int)code;
        run.peak_private_mib = peak / 1048576.0;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // Closed before the output files are read back, so that this process no longer holds them open
    // for writing.
    CloseHandle(hin);
    CloseHandle(hout);
    CloseHandle(herr);
    run.out = out.read();
    run.err = err.read();
    return run;
}

// The library's own whole-text conversion, the reference for the tool's streams.
std::string whole_text(const std::string &text, unsigned from, unsigned to, unsigned flags)
{
    // The buffer has room for six bytes per source byte plus 64. The returned length counts the
    // terminating null, hence the r - 1 below.
    std::vector<char> out(6 * text.size() + 64);
    long r = T_TranslateText(const_cast<char *>(text.c_str()), from, out.data(), to, flags, (long)out.size());
    EXPECT_GT(r, 0);
    // A failure yields an empty string besides the failed expectation, and the caller asserts that
    // the reference is not empty before it compares anything with it.
    return r > 0 ? std::string(out.data(), r - 1) : std::string();
}

// Plain conversions against data from Python's codecs (gb18030 is the
// GB18030-2000 table, cp950 the BIG5 of code page 950) and the code page codecs.
TEST(NuvtoolConvert, EveryDirectionMatchesIndependentData)
{
    // Mixes characters of one, two and four bytes. The second four-byte one is also four bytes
    // long in UTF-8, so it lies beyond U+FFFF.
    const std::string gb = "\xd6\xd0\xce\xc4\x20\x47\x42\x31\x38\x30\x33\x30\xa3\xba\xa2\xe3\x20\x81\x35\xf4\x37"
                           "\x20\x95\x32\x82\x36\x20\x41\x42\x43\x0a";
    const std::string gb_utf8 = "\xe4\xb8\xad\xe6\x96\x87\x20\x47\x42\x31\x38\x30\x33\x30\xef\xbc\x9a\xe2\x82\xac"
                                "\x20\xe1\xb8\xbf\x20\xf0\xa0\x80\x80\x20\x41\x42\x43\x0a";
    const std::string big5 = "\xc1\x63\xc5\xe9\xa4\xa4\xa4\xe5\xa1\x41\xb4\xfa\xb8\xd5\xa1\x43\x0a";
    const std::string big5_utf8 = "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87\xef\xbc\x8c\xe6\xb8\xac\xe8"
                                  "\xa9\xa6\xe3\x80\x82\x0a";
    const std::string cp1252 = "\x43\x61\x66\xe9\x20\x96\x20\x93\x71\x75\x6f\x74\x65\x64\x94\x20\x80\x35\x0a";
    const std::string cp1252_utf8 = "\x43\x61\x66\xc3\xa9\x20\xe2\x80\x93\x20\xe2\x80\x9c\x71\x75\x6f\x74\x65\x64"
                                    "\xe2\x80\x9d\x20\xe2\x82\xac\x35\x0a";
    const std::string cyrillic_utf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\x2c\x20\xd0\xbc\xd0\xb8\xd1"
                                      "\x80\x0a";
    const std::string iso5 = "\xbf\xe0\xd8\xd2\xd5\xe2\x2c\x20\xdc\xd8\xe0\x0a";
    // The charset names vary on purpose in case and spelling, such as utf8 and Big5-HKSCS. A byte
    // order mark is carried over like a character, also into GB18030. The BYTES row passes its
    // length because a plain literal would end at its zero byte, and "BOM" stands in a literal of
    // its own because its B would otherwise be read as part of the hex escape before it.
    struct Case {
        const char *from, *to;
        std::string in, out;
    } cases[] = {
        {"GB18030", "UTF-8", gb, gb_utf8},
        {"utf8", "gb18030", gb_utf8, gb},
        {"BIG5", "UTF-8", big5, big5_utf8},
        {"UTF-8", "Big5-HKSCS", big5_utf8, big5},
        {"GB18030", "CP950", "\xb7\xb1\xf3\x77\xd6\xd0\xce\xc4\x0a", "\xc1\x63\xc5\xe9\xa4\xa4\xa4\xe5\x0a"},
        {"GBK", "UTF-8", "\xd6\xd0\xce\xc4\n", "\xe4\xb8\xad\xe6\x96\x87\n"},
        {"windows-1252", "UTF-8", cp1252, cp1252_utf8},
        {"UTF-8", "ISO-8859-5", cyrillic_utf8, iso5},
        {"ISO-8859-5", "CP1251", iso5, "\xcf\xf0\xe8\xe2\xe5\xf2\x2c\x20\xec\xe8\xf0\x0a"},
        {"UTF-8", "UTF-8", "\xef\xbb\xbf" "BOM\n", "\xef\xbb\xbf" "BOM\n"},
        {"UTF-8", "GB18030", "\xef\xbb\xbf\x41", "\x84\x31\x95\x33\x41"},
        {"BYTES", "BYTES", std::string("a\0\xff\n", 4), std::string("a\0\xff\n", 4)},
    };
    for (const Case &c : cases) {
        testkit::TempFile file("src", ".txt");
        file.write(c.in);
        // With --keep the Chinese forms stay as they are, so a row tests the charset conversion
        // alone.
        Outcome r = nuvtool(std::string("convert --keep -f ") + c.from + " -t " + c.to + " " + file.c_str());
        EXPECT_EQ(r.code, 0) << c.from << " to " << c.to << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.from << " to " << c.to;
    }
}

// The system's code page 936 encodes GBK text as GB18030 does.
TEST(NuvtoolConvert, AgreesWithTheSystemCodePage936)
{
    std::wstring text;
    // Takes U+4E00 to U+59B7. Each is three bytes in UTF-8, so with the chunk of 4096 = 3 * 1365 +
    // 1 bytes used below, the first chunk ends inside a character.
    for (wchar_t c = 0x4E00; c < 0x4E00 + 3000; c++) text += c;
    text += L"\n";
    // The length is given explicitly, so no terminating null is counted and the string needs no
    // trimming afterwards.
    int n = WideCharToMultiByte(936, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string gbk(n, '\0');
    WideCharToMultiByte(936, 0, text.c_str(), (int)text.size(), &gbk[0], n, nullptr, nullptr);
    n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string utf8(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &utf8[0], n, nullptr, nullptr);
    Outcome r = nuvtool("convert -f UTF-8 -t GB18030", utf8, 4096);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, gbk);
}

// Simplified and traditional Chinese through the tool equal the library's
// whole-text conversion whatever the chunk size, also when a chunk ends inside
// a character or a phrase (the long line makes the tool go character by
// character across chunk boundaries).
TEST(NuvtoolConvert, ChineseFormsEqualTheWholeTextConversionAcrossChunks)
{
    std::string line = "不明了，张三丰的丰采；乾隆年间，了解了然。头发发展，干净干部。";
    std::string text = line + "\n" + line + line + line + line + "\n3.5万亿。" + line + "\n";
    struct Case {
        const char *options;
        // The numbers are the library's charset codes, matching the options beside them: 1 for
        // GB18030, 2 for BIG5, 3 for UTF-8.
        unsigned from, to, flags;
    } cases[] = {
        {"-f UTF-8 -t UTF-8 --s2t", 3, 3, TRANS_TRADITIONAL},
        {"-f UTF-8 -t BIG5", 3, 2, 0},
        {"-f GB18030 -t BIG5", 1, 2, 0},
        {"-f BIG5 -t GB18030", 2, 1, 0},
        {"-f UTF-8 -t UTF-8 --t2s", 3, 3, TRANS_SIMPLIFIED},
    };
    for (const Case &c : cases) {
        // the traditional text for the directions to simplified, in the source charset
        std::string source = text;
        // The sample is written mostly in simplified forms. For a BIG5 source or a conversion to
        // simplified it is first made traditional while still in UTF-8; the next line then changes
        // just the charset, with TRANS_NOCONVERT keeping the forms.
        if (c.flags == TRANS_SIMPLIFIED || c.from == 2) source = whole_text(text, 3, 3, TRANS_TRADITIONAL);
        if (c.from != 3) source = whole_text(source, 3, c.from, TRANS_NOCONVERT);
        const std::string expected = whole_text(source, c.from, c.to, c.flags);
        ASSERT_FALSE(expected.empty());
        // The small sizes, apart from 1, are not multiples of the three bytes of a Chinese
        // character in UTF-8, so cuts fall at changing places inside characters. The last is
        // larger than the whole source and gives the result without any cut.
        for (unsigned long chunk : {1ul, 2ul, 5ul, 7ul, 13ul, 64ul, 100000ul}) {
            Outcome r = nuvtool(std::string("convert ") + c.options, source, chunk);
            EXPECT_EQ(r.code, 0) << c.options << " chunk " << chunk << ": " << r.err;
            EXPECT_EQ(r.out, expected) << c.options << " chunk " << chunk;
        }
    }
}

// A stream many times the chunk keeps the tool's memory where a small input
// leaves it: nothing grows with the input.
TEST(NuvtoolConvert, LongStreamInBoundedMemory)
{
    std::string line = "中文流式转换测试，数字 12345 与 ASCII text 相间。不明了张三丰。\n";
    std::string big;
    while (big.size() < (6u << 20)) big += line;
    // The text is at least 6 MiB, which is 96 chunks of 65536 bytes, and consists of whole copies
    // of the line, so the expected output size is an exact multiple of the small run's.
    testkit::TempFile file("big", ".txt");
    file.write(big);
    Outcome small = nuvtool("convert -f UTF-8 -t GB18030 --s2t", line, 65536);
    Outcome r = nuvtool(std::string("convert -f UTF-8 -t GB18030 --s2t ") + file.c_str(), "", 65536);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.size(), small.out.size() * (big.size() / line.size()));
    EXPECT_EQ(r.out.substr(0, small.out.size()), small.out);
    EXPECT_GT(small.peak_private_mib, 0);
    // A tool that kept the input in memory would need at least 6 MiB more than the small run, well
    // past the 2 MiB allowed here.
    EXPECT_LT(r.peak_private_mib, small.peak_private_mib + 2) << "small input " << small.peak_private_mib;
    EXPECT_LT(r.peak_private_mib, 16);
}

TEST(NuvtoolConvert, ReplacementsAndTheirFailures)
{
    testkit::TempFile bad("bad", ".txt");
    bad.write("ok\nab\x81\x30");
    const std::string name = bad.c_str();
    // An empty err demands an empty standard error, otherwise err is a part to be found in it.
    // Output before the failing character is expected even with status 1. Columns count
    // characters, so the error after the three-byte e2 82 ac is at 1:2. References are hexadecimal
    // for an undecodable byte, &#x81;, and decimal for a character the target lacks, &#128512;.
    struct Case {
        std::string arguments, input;
        int code;
        std::string out, err;
    } cases[] = {
        {"-f GB18030 -t UTF-8 " + name, "", 0, "ok\nab\xe2\x96\xa1" "0", ""},
        {"-f GB18030 -t UTF-8 --replace=reference " + name, "", 0, "ok\nab&#x81;0", ""},
        {"-f GB18030 -t UTF-8 --replace=none " + name, "", 1, "ok\nab",
         "nuvtool: " + name + ":2:3: cannot convert bytes 81 30\n"},
        {"-f UTF-8 -t BIG5 --replace=none", "\xe2\x82\xac\xf0\x9f\x98\x80", 1, "\xa3\xe1",
         "nuvtool: (standard input):1:2: cannot convert bytes f0 9f 98 80\n"},
        {"-f UTF-8 -t BIG5 --replace=reference", "a\xf0\x9f\x98\x80", 0, "a&#128512;", ""},
        // best fits (ß as s) unless --exact-big5, which replaces them like the rest
        {"-f UTF-8 -t BIG5", "s\xc3\x9f", 0, "ss", ""},
        {"-f UTF-8 -t BIG5 --exact-big5", "s\xc3\x9f", 0, "s\xa1\xbc", ""},
        {"-f UTF-8 -t BIG5 --exact-big5 --replace=reference", "s\xc3\x9f\xe4\xb8\xad", 0, "s&#223;\xa4\xa4", ""},
        {"-f UTF-8 -t BIG5 --exact-big5 --replace=none", "s\xc3\x9f", 1, "s", "cannot convert bytes c3 9f"},
        {"-f ISO-8859-1 -t BIG5", "s\xdf", 0, "ss", ""},
        {"-f ISO-8859-1 -t BIG5 --exact-big5 --replace=reference", "s\xdf", 0, "s&#223;", ""},
        {"-f ISO-8859-1 -t BIG5 --exact-big5", "s\xdf", 0, "s\xa1\xbc", ""},
        {"-f UTF-8 -t ISO-8859-1", "\xd0\x96x", 0, "?x", ""},
        {"-f UTF-8 -t BYTES --keep", "\xd0\x96", 1, "", "cannot convert bytes d0 96"},
    };
    for (const Case &c : cases) {
        Outcome r = nuvtool("convert " + c.arguments, c.input);
        EXPECT_EQ(r.code, c.code) << c.arguments << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.arguments;
        if (c.err.empty()) EXPECT_EQ(r.err, "") << c.arguments;
        else EXPECT_NE(r.err.find(c.err), std::string::npos) << c.arguments << ": " << r.err;
    }
}

TEST(NuvtoolConvert, FilesConcatenateIntoTheOutputFileWithProgress)
{
    testkit::TempFile a("a", ".txt"), b("b", ".txt"), out("o", ".txt");
    a.write("\xd6\xd0");
    b.write("\xce\xc4\n");
    // Options stand between the two input files to show that their order is free; the inputs are
    // joined in the order they are named, a before b.
    Outcome r = nuvtool(std::string("convert ") + a.c_str() + " -f GB18030 " + b.c_str() + " -t UTF-8 --progress -o " + out.c_str());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Five bytes of input round to 0.0 MiB, so both the amount done and the total read 0.0.
    EXPECT_NE(r.err.find("] 0.0 of 0.0 MiB, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" MiB/s \n"), std::string::npos) << r.err;
    EXPECT_EQ(out.read(), "\xe4\xb8\xad\xe6\x96\x87\n");

    // an output that is also an input is refused before it empties the input
    r = nuvtool(std::string("convert -f GB18030 -t UTF-8 ") + a.c_str() + " -o " + a.c_str());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("is also an input"), std::string::npos) << r.err;
    EXPECT_EQ(a.read(), "\xd6\xd0");
}

TEST(NuvtoolUsage, ErrorsGiveStatusAndMessage)
{
    // Status 2 stands for a wrong command line and 1 for work that failed, such as a file that
    // cannot be opened. For find an unopened file gives 2 as well, because there 1 means that no
    // line matched. Only parts of the messages are compared; where the system's own error text
    // follows, the expected part stops before it.
    struct Case {
        const char *arguments;
        int code;
        const char *err;
    } cases[] = {
        {"", 2, "usage: nuvtool COMMAND"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"convert -f GB1803 -t UTF-8", 2, "nuvtool: unknown charset 'GB1803'\ncharsets: GB18030"},
        {"convert -f UTF-8 -t GBK", 2, "cannot be written exactly"},
        {"convert -t UTF-8", 2, "nuvtool: convert: both -f FROM and -t TO are needed"},
        {"convert -f UTF-8 -t UTF-8 --fast", 2, "nuvtool: convert: unknown option '--fast'"},
        {"convert -f UTF-8 -t UTF-8 --replace=maybe", 2, "unknown replacement 'maybe'"},
        {"convert -f UTF-8 -t BIG5 --t2s", 2, "--t2s cannot write BIG5"},
        {"convert -f UTF-8 -t UTF-8 --s2t --keep", 2, "exclude each other"},
        {"convert -f UTF-8 -t UTF-8 Z:\\no\\such\\file.txt", 1, "nuvtool: convert: cannot open Z:\\no\\such\\file.txt: "},
        {"convert -f UTF-8 -t UTF-8 -o", 2, "option '-o' needs a value"},
        {"convert -f UTF-8 -t UTF-8 -o Z:\\no\\such\\dir\\out.txt", 1, "nuvtool: convert: cannot create Z:\\no\\such"},
        {"find x Z:\\no\\such\\file.txt", 2, "nuvtool: find: cannot open Z:\\no\\such\\file.txt: "},
        {"find -q x", 2, "nuvtool: find: unknown option '-q'"},
        {"case", 2, "--upper or --lower is needed"},
        {"find", 2, "PATTERN is needed"},
        {"ini put a b c", 2, "unknown action 'put'"},
        {"ini get file.ini section", 2, "get takes FILE SECTION KEY"},
        {"ini set file.ini \"a]\" k v", 2, "section 'a]' cannot be written in a profile"},
        {"ini set file.ini s \"k=1\" v", 2, "key 'k=1' cannot be written in a profile"},
        {"ini set file.ini s #k v", 2, "key '#k' cannot be written in a profile"},
        {"ranges", 2, "an expression is needed"},
        {"ranges 1-x", 1, "nuvtool: ranges: '1-x': "},
        {"sysinfo --xml", 2, "unknown argument '--xml'"},
    };
    for (const Case &c : cases) {
        Outcome r = nuvtool(c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.arguments << ": " << r.err;
    }
}

TEST(NuvtoolUsage, HelpAndVersion)
{
    Outcome v = nuvtool("--version");
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, std::string("nuvtool ") + NUVKIT32_VERSION_STRING + "\n");
    for (const char *cmd : {"convert", "case", "number", "find", "ini", "ranges", "sysinfo"}) {
        Outcome r = nuvtool(std::string(cmd) + " --help");
        EXPECT_EQ(r.code, 0) << cmd;
        // rfind with position 0 can match nowhere but at the start, so this tests for a prefix.
        EXPECT_EQ(r.out.rfind(std::string("usage: nuvtool ") + cmd, 0), 0u) << cmd << ": " << r.out;
    }
}

TEST(NuvtoolText, NumbersRangesAndCase)
{
    // Ranges come out sorted and merged: in "12, 3 5 TILL 9,7" the 7 falls inside 5-9, leaving
    // 3,5-9,12. A reversed 9-5 is accepted, and two neighbours stay 1,2 instead of becoming 1-2.
    // --contains answers through the status as well, 0 for yes and 1 for no. A bad argument to
    // number gives status 1, but the ones after it are still converted.
    struct Case {
        const char *arguments, *input;
        int code;
        const char *out;
    } cases[] = {
        {"number 三千亿五千万零八 3.14 一百零五", "", 0, "300050000008\n3.14\n105\n"},
        {"number 十二 abc 7", "", 1, "12\n7\n"},
        {"number", "二十\n0.5\n", 0, "20\n0.5\n"},
        {"number -c GB18030", "\xb6\xfe\xca\xae\n", 0, "20\n"},
        {"ranges \"7, 1-5, 3 TO 9\"", "", 0, "1-9\n"},
        {"ranges \"12, 3 5 TILL 9,7\"", "", 0, "3,5-9,12\n"},
        {"ranges 9-5 1,2 20", "", 0, "1,2,5-9,20\n"},
        {"ranges --count 1-10 15", "", 0, "11\n"},
        {"ranges --contains 4 1-3 5", "", 1, "no\n"},
        {"ranges --contains 7 1-3 5-9", "", 0, "yes\n"},
        {"case --upper", "\xc3\xa1" "bc\n", 0, "\xc3\x81" "BC\n"},
        {"case --lower -c GB18030", "ABC\xa3\xc1\n", 0, "abc\xa3\xe1\n"},
    };
    for (const Case &c : cases) {
        Outcome r = nuvtool(c.arguments, c.input);
        EXPECT_EQ(r.code, c.code) << c.arguments << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.arguments;
    }
    EXPECT_NE(nuvtool("number 十二 abc").err.find("nuvtool: number: 'abc': not a number"), std::string::npos);

    // case across chunk boundaries, where GB18030 letters grow (a grave: 2 bytes, A grave: 4)
    std::string line;
    for (int k = 0; k < 20; k++) line += "ab\xa8\xa4\xd6\xd0x";
    // One piece of 7 bytes grows to 9 in upper case, as one letter goes from two bytes to four, so
    // 20 pieces need 180 bytes and a terminator. Three times the 140 source bytes leaves ample
    // room.
    std::vector<char> upper(line.size() * 3 + 1);
    memcpy(upper.data(), line.c_str(), line.size() + 1);
    // The result must be longer than the source; otherwise the text would not exercise growing
    // letters at all.
    ASSERT_GT(T_ToUpperStr(upper.data(), (int)upper.size(), 1), (int)line.size());
    for (unsigned long chunk : {1ul, 3ul, 7ul}) {
        // Chunks of 3 first end after "ab\xa8", between the two bytes of the letter that grows,
        // and chunks of 1 split every two-byte character.
        Outcome r = nuvtool("case --upper -c GB18030", line + "\n" + line, chunk);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, std::string(upper.data()) + "\n" + upper.data()) << "chunk " << chunk;
    }
}

TEST(NuvtoolFind, LinesOfFilesAndWalkedDirectories)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    // The temporary path ends in a backslash already. The process id keeps runs that overlap in
    // separate directories.
    std::string root = std::string(dir) + "nuvfind" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA((root + "\\sub").c_str(), nullptr);
    testkit::write_file(root + "\\a.txt", "hello 词语 world\nnothing\r\nHELLO 词\n");
    testkit::write_file(root + "\\sub\\b.txt", "x词y\n");
    // One line of a.txt ends in CR LF, and the expected output shows it without the CR. Status 1
    // means that nothing matched, while a directory named without -r is an error with status 2.
    struct Case {
        std::string arguments;
        int code;
        std::string out;
    } cases[] = {
        {"find *词* " + root + "\\a.txt", 0, root + "\\a.txt:hello 词语 world\n" + root + "\\a.txt:HELLO 词\n"},
        {"find -n hello* " + root + "\\a.txt", 0, root + "\\a.txt:1:hello 词语 world\n"},
        {"find -i -n hello* " + root + "\\a.txt", 0,
         root + "\\a.txt:1:hello 词语 world\n" + root + "\\a.txt:3:HELLO 词\n"},
        {"find ?词? -r " + root + "\\sub", 0, root + "\\sub\\b.txt:x词y\n"},
        {"find nothing " + root + "\\a.txt", 0, root + "\\a.txt:nothing\n"},
        {"find zzz* " + root + "\\a.txt", 1, ""},
        {"find x " + root, 2, ""},
    };
    for (const Case &c : cases) {
        Outcome r = nuvtool(c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.arguments;
    }
    // the pattern matches whole characters: the trail byte of 词 in GB18030 is no "?"
    Outcome gb = nuvtool("find -c GB18030 ?", "\xb4\xca\n");
    EXPECT_EQ(gb.code, 0) << gb.err;
    EXPECT_EQ(gb.out, "\xb4\xca\n");
    // The files go first, as RemoveDirectoryA removes just empty directories. The checks above are
    // EXPECTs, so a failed one still reaches this cleanup.
    DeleteFileA((root + "\\sub\\b.txt").c_str());
    RemoveDirectoryA((root + "\\sub").c_str());
    DeleteFileA((root + "\\a.txt").c_str());
    RemoveDirectoryA(root.c_str());
}

TEST(NuvtoolIni, SetKeepsEveryOtherLine)
{
    testkit::TempFile ini("prof", ".ini");
    const std::string path = ini.c_str();
    ini.write("# settings\r\n[Main]\r\nname=old\r\n\r\n# about the count\r\ncount = 3\r\n[Other]\r\nx = 1\r\n");
    // The steps work on the same file in turn, so each expected text contains the changes before
    // it. Section and key are found regardless of case, and an existing key keeps its spelling and
    // its spacing around the equals sign. A new key goes to the end of its section, a new section
    // to the end of the file after an empty line.
    struct Step {
        std::string arguments;
        std::string after;
    } steps[] = {
        {"ini set " + path + " main NAME 新值",
         "# settings\r\n[Main]\r\nname=新值\r\n\r\n# about the count\r\ncount = 3\r\n[Other]\r\nx = 1\r\n"},
        {"ini set " + path + " Main added yes",
         "# settings\r\n[Main]\r\nname=新值\r\n\r\n# about the count\r\ncount = 3\r\nadded = yes\r\n[Other]\r\nx = 1\r\n"},
        {"ini set " + path + " New k \"a = b\"",
         "# settings\r\n[Main]\r\nname=新值\r\n\r\n# about the count\r\ncount = 3\r\nadded = yes\r\n[Other]\r\nx = 1\r\n"
         "\r\n[New]\r\nk = a = b\r\n"},
    };
    for (const Step &s : steps) {
        Outcome r = nuvtool(s.arguments);
        EXPECT_EQ(r.code, 0) << s.arguments << ": " << r.err;
        EXPECT_EQ(ini.read(), s.after) << s.arguments;
    }
    Outcome get = nuvtool("ini get " + path + " new K");
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(get.out, "a = b\n");
    Outcome list = nuvtool("ini list " + path);
    EXPECT_EQ(list.out, "Main\nOther\nNew\n");
    Outcome items = nuvtool("ini list " + path + " Main");
    // The listing puts spaces around the equals sign whatever the file has: name= is stored
    // without them. Comments and empty lines are left out.
    EXPECT_EQ(items.out, "name = 新值\ncount = 3\nadded = yes\n");
    Outcome missing = nuvtool("ini get " + path + " Main nokey");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("no key 'nokey' in section 'Main'"), std::string::npos) << missing.err;
}

TEST(NuvtoolIni, FailuresLeaveTheFileAsItWas)
{
    testkit::TempFile ini("ro", ".ini"), broken("bad", ".ini"), fresh("new", ".ini");
    const std::string before = "[A]\nk = v\n";
    ini.write(before);
    // Set after the contents are written, since the attribute would block that too. It is lifted
    // right after the run, before any check, because Windows does not delete a read-only file.
    SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY);
    Outcome r = nuvtool(std::string("ini set ") + ini.c_str() + " A k w");
    SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(ini.read(), before);

    // a line the profile reader refuses stops the rewrite before anything is written
    const std::string faulty = "[A]\nno equals sign\nk = v\n";
    broken.write(faulty);
    r = nuvtool(std::string("ini set ") + broken.c_str() + " A k w");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("nuvtool: ini: cannot read"), std::string::npos) << r.err;
    EXPECT_EQ(broken.read(), faulty);

    // a missing file is made with the section and key
    DeleteFileA(fresh.c_str());
    r = nuvtool(std::string("ini set ") + fresh.c_str() + " S k v");
    EXPECT_EQ(r.code, 0) << r.err;
    // A new file gets plain LF line ends and no empty line ahead of its first section, unlike the
    // section appended to the CR LF file in the test above.
    EXPECT_EQ(fresh.read(), "[S]\nk = v\n");
}

TEST(NuvtoolSysinfo, ReportsTheMachine)
{
    Outcome text = nuvtool("sysinfo");
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("processors: " + std::to_string(T_GetProcessorAmount()) + "\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("page size:  4096 bytes"), std::string::npos) << text.out;
    Outcome json = nuvtool("sysinfo --json");
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(json.out.rfind("{\"system\": \"Windows", 0), 0u) << json.out;
    // Without a key no load figures can be read, and the field is then null instead of being left
    // out.
    EXPECT_NE(json.out.find("\"loads\": null}"), std::string::npos) << json.out;

    // with a statistics server under the key, the loads of its samples
    const unsigned long key = 7000 + GetCurrentProcessId() % 1000;
    // The server has to be running before the tool looks for it. The key depends on the process
    // id, which makes it unlikely that two test runs share one.
    ASSERT_EQ(T_StartCPUStatistics(key, 1), 1);
    Outcome loaded = nuvtool("sysinfo --json --key " + std::to_string(key));
    Outcome again = nuvtool("sysinfo --key=" + std::to_string(key));
    // Stopped before the results are checked, so a failed check does not leave the server running.
    T_CloseCPUStatistics();
    EXPECT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("\"loads\": ["), std::string::npos) << loaded.out;
    EXPECT_NE(again.out.find("loads:      "), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("no statistics server"), std::string::npos) << again.out;
}

// The reverse of wide for a code page of choice: CP_UTF8 for arguments, as nuvtool() widens them
// from UTF-8, and CP_ACP for names as the tool prints them. Here too the count includes the
// terminating null, which the resize removes.
std::string narrow(const std::wstring &text, unsigned int codepage)
{
    int n = WideCharToMultiByte(codepage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(codepage, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(n - 1);
    return out;
}

std::string read_wide(const std::wstring &path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    // Reads at most 64 bytes, enough for the one short line the test below compares; a longer file
    // would be cut off without notice.
    std::string bytes(64, '\0');
    DWORD got = 0;
    ReadFile(h, &bytes[0], (DWORD)bytes.size(), &got, nullptr);
    CloseHandle(h);
    bytes.resize(got);
    return bytes;
}

// File names in Chinese reach the commands in the system's code page (run by
// the test command's Chinese passes, code pages 936 and 950).
TEST(NuvtoolChineseLocale, ChineseFileNamesReachTheCommands)
{
    const unsigned int acp = GetACP();
    const char *pass = getenv("NUVKIT_CHINESE_LOCALE");
    // When the variable names a code page, a system with another one fails the test, so that a
    // Chinese pass set up wrongly does not go by as a mere skip. Without the variable the test is
    // skipped unless the system happens to use 936 or 950.
    if (pass && (unsigned)atoi(pass) != acp) FAIL() << "the Chinese pass expects code page " << pass << ", not " << acp;
    if (acp != 936 && acp != 950) GTEST_SKIP() << "needs ANSI code page 936 or 950; this system has " << acp;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // characters that both code pages hold
    const std::wstring dir = std::wstring(temp) + L"nuv\u4E2D\u6587" + std::to_wstring(GetCurrentProcessId());
    const std::wstring file = dir + L"\\\u8CC7\u6599.txt", output = dir + L"\\\u4E2D\u6587.out";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string text = "\xe4\xb8\xad\xe6\x96\x87 line\n"; // 中文 line
    DWORD put = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &put, nullptr);
    CloseHandle(h);

    Outcome found = nuvtool("find -rn *line " + narrow(dir, CP_UTF8));
    EXPECT_EQ(found.code, 0) << found.err;
    // The output mixes two encodings: the path is in the system's code page, while the line is
    // passed on in the bytes of the file, here UTF-8.
    EXPECT_EQ(found.out, narrow(file, CP_ACP) + ":1:" + text);
    Outcome r = nuvtool("convert -f UTF-8 -t BIG5 " + narrow(file, CP_UTF8) + " -o " + narrow(output, CP_UTF8));
    EXPECT_EQ(r.code, 0) << r.err;
    // The two Chinese characters take three bytes each in the source and two each in BIG5, and the
    // ASCII rest is unchanged.
    EXPECT_EQ(read_wide(output), "\xa4\xa4\xa4\xe5 line\n");
    DeleteFileW(output.c_str());
    DeleteFileW(file.c_str());
    RemoveDirectoryW(dir.c_str());
}

} // namespace
