/*
 * Tests reading and writing files line by line, and reading sections and items from ini-style
 * profiles on top of that. The tests put bytes in a temporary file, open it and compare results,
 * buffers and error codes with worked-out values, often from a table. The file handle links the
 * calls: the section reader takes a head, then the item reader yields items until it meets the
 * next head, which it leaves for the section reader. The handle also carries the line count shown
 * in fault prompts and one saved site to return to.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

// A profile file of the test's own.
class TempFile : public testkit::TempFile {
public:
    explicit TempFile(const char *tag) : testkit::TempFile(tag, ".ini") {}
    // a read-only handle on the given content
    tagHTFILE *open_with(const std::string &bytes) const
    {
        write(bytes);
        return T_OpenFile(c_str(), 1, 0, nullptr, 0);
    }
};

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// The place a fault prompt must name. Lines count from 1, and blank and comment lines count too.
std::string line_prompt(unsigned long line, const TempFile &f)
{
    return "the line " + std::to_string(line) + " in \"" + f.c_str() + "\"";
}

// ---- lines -------------------------------------------------------------------

struct Read { int size; const char *text; unsigned result; int complete; };

// The result is the number of stored bytes plus one, so an empty line gives 1 and 0 is left for
// the end of the file. A size of 5 holds four bytes and the terminator: abcdefghijkl comes back as
// three pieces with complete 0. Its line end is still unread then, so a fourth call gives an empty
// text with result 1 and complete 1.
TEST(FileLines, ReadLineStoresTheLineWithoutItsEnd)
{
    struct Case { std::string bytes; std::vector<Read> reads; };
    const Case cases[] = {
        {"abc\r\n", {{10, "abc", 4, 1}, {10, "", 0, 1}}},
        {"\n\nx", {{10, "", 1, 1}, {10, "", 1, 1}, {10, "x", 2, 1}, {10, "", 0, 1}}},
        {"abcdefghijkl\n", {{5, "abcd", 5, 0}, {5, "efgh", 5, 0}, {5, "ijkl", 5, 0}, {5, "", 1, 1}, {5, "", 0, 1}}},
        {"a\rb\r\rc", {{10, "abc", 4, 1}, {10, "", 0, 1}}},   // returns dropped anywhere
        {"abcd\r\nef", {{5, "abcd", 5, 0}, {5, "", 1, 1}, {5, "ef", 3, 1}}},
        {"", {{2, "", 0, 1}}},
    };
    TempFile tmp("lines");
    for (const Case &c : cases) {
        tagHTFILE *f = tmp.open_with(c.bytes);
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < c.reads.size(); ++i) {
            const Read &r = c.reads[i];
            char buffer[64];
            int complete = -1;
            EXPECT_EQ(T_ReadFileLine(f, buffer, r.size, &complete), r.result) << c.bytes << " read " << i;
            EXPECT_STREQ(buffer, r.text) << c.bytes << " read " << i;
            EXPECT_EQ(complete, r.complete) << c.bytes << " read " << i;
        }
        // Set as soon as the last byte is consumed: the case ending in ef stops at a read with
        // result 3, with no further read that returns 0.
        EXPECT_NE(T_EndOfFile(f), 0);
        T_CloseFile(f);
    }
    char b[4];
    EXPECT_EQ(T_ReadFileLine(nullptr, b, 4, nullptr), 0u);
    tagHTFILE *f = tmp.open_with("x\n");
    // A size of 1 has room for the terminator alone, so no byte could ever be delivered and the
    // call is refused with an error code.
    EXPECT_EQ(T_ReadFileLine(f, b, 1, nullptr), 0u);
    EXPECT_EQ(T_GetLastError(), 17400u);
    T_CloseFile(f);
}

TEST(FileLines, LinesAcrossBufferFills)
{
    // many lines of varying length, through a small buffer and the built-in one
    std::string bytes, expected;
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        // Lengths run through 0 to 299 in scattered order, as 37 and 300 share no factor: i = 10
        // gives 370 % 300 = 70 letters k.
        std::string line(static_cast<size_t>(i * 37 % 300), static_cast<char>('a' + i % 26));
        lines.push_back(line);
        bytes += line + (i % 3 ? "\n" : "\r\n");
    }
    TempFile tmp("manylines");
    // 0 keeps the built-in buffer size. 100 is less than many of the lines, so a single line has
    // to be gathered from several fills.
    for (unsigned long cache : {0ul, 100ul}) {
        tagHTFILE *f = tmp.open_with(bytes);
        if (cache) {
            ASSERT_EQ(T_SetFileCache(f, cache), 1);
        }
        char buffer[512];
        for (size_t i = 0; i < lines.size(); ++i) {
            int complete = 0;
            // The length plus one holds for both kinds of line end, as the return is dropped and
            // not counted.
            ASSERT_EQ(T_ReadFileLine(f, buffer, sizeof buffer, &complete), lines[i].size() + 1) << i;
            ASSERT_EQ(buffer, lines[i]) << i;
            ASSERT_EQ(complete, 1);
        }
        EXPECT_EQ(T_ReadFileLine(f, buffer, sizeof buffer, nullptr), 0u);
        T_CloseFile(f);
    }
}

// A backslash right before the line end joins the next line, and both vanish from the text. With
// charset 0 each byte stands alone. Elsewhere a backslash that is the second byte of a character
// does not join, and in charsets 1 and 3 neither does one that follows a multibyte character: B0
// A1 and a backslash end the line and keep it. A plain letter in between makes the join work
// again.
TEST(FileLines, ContinuedLinesByCharset)
{
    struct Case { const char *bytes; unsigned int charset; const char *first; };
    const Case cases[] = {
        {"ab\\\ncd\n", 0, "abcd"},
        {"ab\\\\\ncd\n", 0, "ab\\\\"},             // an escaped backslash ends the line
        {"\\\ncd\n", 0, "cd"},                      // the only byte
        {"ab\\\r\ncd\\\nef", 0, "abcdef"},
        {"\x81\x5C\ncd\n", 1, "\x81\x5C"},          // second byte of a GB18030 character
        {"\x81\x5C\ncd\n", 0, "\x81" "cd"},         // the same bytes as plain bytes
        {"\xB0\xA1\\\ncd\n", 1, "\xB0\xA1\\"},      // after a double-byte character
        {"\xB0\xA1\\\ncd\n", 0, "\xB0\xA1" "cd"},
        {"x\x81\x30\x81\x30\\\ncd\n", 1, "x\x81\x30\x81\x30\\"},  // after a four-byte character
        {"\xA4\x5C\ncd\n", 2, "\xA4\x5C"},          // BIG5
        {"\xE4\xB8\xAD\\\ncd\n", 3, "\xE4\xB8\xAD\\"},  // UTF-8
        {"\xE4\xB8\xAD" "a\\\ncd\n", 3, "\xE4\xB8\xAD" "acd"},
    };
    TempFile tmp("continued");
    for (const Case &c : cases) {
        tagHTFILE *f = tmp.open_with(c.bytes);
        char buffer[64];
        int complete = 0;
        const unsigned r = T_ReadFileLineEx(f, buffer, sizeof buffer, &complete, c.charset);
        EXPECT_STREQ(buffer, c.first) << c.bytes << " in " << c.charset;
        EXPECT_EQ(r, strlen(c.first) + 1) << c.bytes;
        EXPECT_EQ(complete, 1);
        T_CloseFile(f);
    }
}

// Line feeds are written as return and line feed, and returns in the text are dropped, so an
// existing pair is not doubled. The result counts the bytes written: a, line feed, b gives 4, or 6
// when line_end adds a closing end.
TEST(FileLines, WriteLines)
{
    struct Case { const char *text; int line_end; unsigned result; const char *bytes; };
    const Case cases[] = {
        {"a\nb", 0, 4, "a\r\nb"},
        {"a\nb", 1, 6, "a\r\nb\r\n"},
        {"x\r\ny\r", 0, 4, "x\r\ny"},
        {"", 0, 2, "\r\n"},
        {"\r", 0, 2, "\r\n"},   // nothing written: a line end all the same
    };
    TempFile tmp("write");
    for (const Case &c : cases) {
        tagHTFILE *f = T_CreateFile(tmp.c_str(), 0, 0, nullptr, 0);
        EXPECT_EQ(T_WriteFileLineEx(f, c.text, c.line_end), c.result) << c.text;
        ASSERT_EQ(T_CloseFile(f), 1);
        EXPECT_EQ(tmp.read(), c.bytes) << c.text;
    }
    tagHTFILE *f = T_CreateFile(tmp.c_str(), 0, 0, nullptr, 0);
    // This writer ends the line with a bare line feed, hence the length plus one: 4 for abc, 1 for
    // an empty text.
    EXPECT_EQ(T_WriteFileLine(f, "abc"), 4u);
    EXPECT_EQ(T_WriteFileLine(f, ""), 1u);
    std::string longer(5000, 'z');
    EXPECT_EQ(T_WriteFileLineEx(f, longer.c_str(), 1), 5002u);
    ASSERT_EQ(T_CloseFile(f), 1);
    EXPECT_EQ(tmp.read(), "abc\n\n" + longer + "\r\n");

    // On a read-only handle both writers return 0, which no successful write above does, since a
    // line end is at least one byte.
    f = T_OpenFile(tmp.c_str(), 1, 0, nullptr, 0);
    EXPECT_EQ(T_WriteFileLine(f, "x"), 0u);
    EXPECT_EQ(T_GetLastError(), 17406u);
    EXPECT_EQ(T_WriteFileLineEx(f, "x", 1), 0u);
    EXPECT_EQ(T_GetLastError(), 17406u);
    T_CloseFile(f);
}

// ---- profiles ----------------------------------------------------------------

TEST(Profile, SectionsAndItemsWithTheirKinds)
{
    // The item reader returns 3 for a number, 2 for a boolean, 1 for text, 0 when the section has
    // no further item and -1 for a fault. A value is recognised as a number or boolean only if the
    // caller passes a pointer for that kind.
    TempFile tmp("items");
    tagHTFILE *f = tmp.open_with(
        "# settings\r\n"
        "[ Main ]\r\n"
        "Port = 80\r\n"
        "Debug = yes\r\n"
        "\r\n"
        "Name = a=b \r\n"
        "Empty =\r\n"
        "Neg = -5\r\n"
        "Plus = +7\r\n"
        "Big = 4294967296\r\n"
        "Word = oFF\r\n"
        "  # key = with hash\r\n"
        "[Next]\r\n"
        "k=v\r\n"
        "bad");
    ASSERT_NE(f, nullptr);
    char name[16];
    ASSERT_EQ(T_ReadProfileSect(f, name, sizeof name, nullptr), 1);
    EXPECT_STREQ(name, "Main");

    // The last two fields are what the outputs must hold afterwards; -1 and 0 are their starting
    // values. A minus wraps in 32 bits, so -5 becomes 4294967291, or 0xFFFFFFFB. 4294967296 is one
    // above the range, so Big comes back as text. The first equals sign splits the line, which
    // leaves a=b as the value of Name.
    struct Item { bool with_bool, with_number; int result; const char *key, *value; int boolean; unsigned long number; };
    const Item items[] = {
        {false, true, 3, "Port", "80", -1, 80},
        {true, true, 2, "Debug", "yes", 1, 0},
        {false, false, 1, "Name", "a=b", -1, 0},
        {true, true, 1, "Empty", "", -1, 0},
        {false, true, 3, "Neg", "-5", -1, 0xFFFFFFFBul},
        {false, true, 3, "Plus", "+7", -1, 7},
        {false, true, 1, "Big", "4294967296", -1, 0},
        {true, false, 2, "Word", "oFF", 0, 0},
        {true, true, 1, "# key", "with hash", -1, 0},
    };
    for (const Item &it : items) {
        char buffer[64];
        // Goes in as the room in the buffer and comes out as the offset of the value, so it is set
        // anew for each item. Port leaves 5, four letters and a terminator, and 80 starts at
        // buffer + 5.
        int size = sizeof buffer;
        int boolean = -1;
        unsigned long number = 0;
        ASSERT_EQ(T_ReadProfileItem(f, buffer, &size, it.with_bool ? &boolean : nullptr,
                                    it.with_number ? &number : nullptr, nullptr), it.result) << it.key;
        EXPECT_STREQ(buffer, it.key);
        EXPECT_EQ(size, static_cast<int>(strlen(it.key)) + 1);
        EXPECT_STREQ(buffer + size, it.value);
        EXPECT_EQ(boolean, it.boolean) << it.key;
        EXPECT_EQ(number, it.number) << it.key;
    }
    char buffer[64];
    int size = sizeof buffer;
    EXPECT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), 0);  // the next head
    EXPECT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), 0);  // and it stays
    // Takes the head that stopped the item reader twice. Had that reader consumed it, no section
    // would be left to find.
    ASSERT_EQ(T_ReadProfileSect(f, name, sizeof name, nullptr), 1);
    EXPECT_STREQ(name, "Next");
    size = sizeof buffer;
    EXPECT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), -1);
    // the head of Next was met three times and counted once
    EXPECT_TRUE(contains(testkit::prompt(), line_prompt(15, tmp))) << testkit::prompt();
    EXPECT_EQ(T_ReadProfileSect(f, name, sizeof name, nullptr), 0);
    T_CloseFile(f);

    // the value "yes" without a boolean pointer is text; "80" without a number pointer too
    f = tmp.open_with("[s]\nPort = 80\nDebug = yes\n");
    ASSERT_EQ(T_ReadProfileSect(f, name, sizeof name, nullptr), 1);
    size = sizeof buffer;
    EXPECT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), 1);
    size = sizeof buffer;
    EXPECT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), 1);
    T_CloseFile(f);
}

// Every kind of line, seen by the section reader (followed by a good head) and
// by the item reader (inside a section).
TEST(Profile, SyntaxOfEachLine)
{
    // sect and head are expected from the section reader, item from the item reader; code belongs
    // to whichever of the two returns -1.
    struct Case { const char *line; int sect; const char *head; int item; unsigned long code; };
    const Case cases[] = {
        {"", 1, "end", 0, 0},                  // comment: skipped by both
        {"# c", 1, "end", 0, 0},
        {" \t ", 1, "end", 0, 0},
        {"[ x y ]", 1, "x y", 0, 0},           // a head ends the section
        {"[x", -1, nullptr, 0, 17460},         // the item reader leaves it to the section reader
        {" [ ] ", 1, "end", 0, 0},             // empty head: ignored by the section reader
        {"k = v", 1, "end", 1, 0},             // items are skipped by the section reader
        {"  #k = v", 1, "end", 1, 0},          // "#" after blanks is an item
        {"no equals", 1, "end", -1, 17460},
        {"= v", 1, "end", -1, 17460},
        {"  \t= v", 1, "end", -1, 17460},
        {"k =", 1, "end", 1, 0},
    };
    TempFile tmp("syntax");
    for (const Case &c : cases) {
        char name[32];
        // The good head behind the line makes skipping visible: a line passed over yields the name
        // end.
        tagHTFILE *f = tmp.open_with(std::string(c.line) + "\n[end]\n");
        T_ClearError();
        EXPECT_EQ(T_ReadProfileSect(f, name, sizeof name, nullptr), c.sect) << '"' << c.line << '"';
        if (c.head) {
            EXPECT_STREQ(name, c.head);
        }
        if (c.sect < 0) {
            EXPECT_EQ(T_GetLastError(), c.code);
        }
        T_CloseFile(f);

        // Now the line is the second and last of the file, so an item result of 0 means either a
        // head or a line skipped up to the end.
        f = tmp.open_with(std::string("[s]\n") + c.line + "\n");
        ASSERT_EQ(T_ReadProfileSect(f, name, sizeof name, nullptr), 1);
        char buffer[32];
        int size = sizeof buffer;
        T_ClearError();
        EXPECT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), c.item) << '"' << c.line << '"';
        if (c.item < 0) {
            EXPECT_EQ(T_GetLastError(), c.code);
            EXPECT_TRUE(contains(testkit::prompt(), line_prompt(2, tmp))) << testkit::prompt();
        }
        T_CloseFile(f);
    }
}

TEST(Profile, FaultsNameTheLineAndLeaveTheReaderAfterIt)
{
    TempFile tmp("faults");
    // With k in place of its first f this line has exactly 1023 bytes; the one built from too_long
    // has 1025 with its equals sign.
    const std::string fits(1023, 'f');
    const std::string too_long(1024, 'L');
    tagHTFILE *f = tmp.open_with("[s]\r\na=1\r\n\r\n# c\r\nbad line\r\nk" + fits.substr(1) + "\r\n" +
                                 "=" + too_long + "\r\nafter = 2\r\n");
    char name[8];
    ASSERT_EQ(T_ReadProfileSect(f, name, sizeof name, nullptr), 1);
    std::vector<char> buffer(2100);
    int size = static_cast<int>(buffer.size());
    ASSERT_EQ(T_ReadProfileItem(f, buffer.data(), &size, nullptr, nullptr, nullptr), 1);

    size = static_cast<int>(buffer.size());
    EXPECT_EQ(T_ReadProfileItem(f, buffer.data(), &size, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(T_GetLastError(), 17460u);
    EXPECT_TRUE(contains(testkit::prompt(), line_prompt(5, tmp))) << testkit::prompt();

    // a line of 1023 bytes is read; it is a fault only as an item without "="
    size = static_cast<int>(buffer.size());
    EXPECT_EQ(T_ReadProfileItem(f, buffer.data(), &size, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(T_GetLastError(), 17460u);
    EXPECT_TRUE(contains(testkit::prompt(), line_prompt(6, tmp)));

    size = static_cast<int>(buffer.size());
    EXPECT_EQ(T_ReadProfileItem(f, buffer.data(), &size, nullptr, nullptr, nullptr), -1);
    // Length is judged before syntax: the line also has an empty key, which alone would give
    // 17460.
    EXPECT_EQ(T_GetLastError(), 17459u);
    EXPECT_TRUE(contains(testkit::prompt(), line_prompt(7, tmp)));

    size = static_cast<int>(buffer.size());
    // The rest of the long line is dropped as well, or its tail would turn up here as a line
    // without an equals sign.
    ASSERT_EQ(T_ReadProfileItem(f, buffer.data(), &size, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(buffer.data(), "after");
    T_CloseFile(f);

    // names, keys and values that do not fit the caller's buffer
    f = tmp.open_with("[long name]\nkey = value\n");
    EXPECT_EQ(T_ReadProfileSect(f, name, 9, nullptr), -1);
    EXPECT_EQ(T_GetLastError(), 17459u);
    T_CloseFile(f);
    // Key and value share the buffer, each with a terminator: 4 bytes for key and 6 for value, so
    // 10 is the least that fits. A size of 4 holds the key alone.
    struct Fit { int size; int result; };
    for (const Fit &c : {Fit{4, -1}, Fit{9, -1}, Fit{10, 1}}) {
        f = tmp.open_with("[s]\nkey = value\n");
        ASSERT_EQ(T_ReadProfileSect(f, name, sizeof name, nullptr), 1);
        size = c.size;
        EXPECT_EQ(T_ReadProfileItem(f, buffer.data(), &size, nullptr, nullptr, nullptr), c.result) << c.size;
        T_CloseFile(f);
    }

    EXPECT_EQ(T_ReadProfileSect(nullptr, name, sizeof name, nullptr), -1);
    EXPECT_EQ(T_ReadProfileSect(nullptr, nullptr, 8, nullptr), -1);
    EXPECT_EQ(T_GetLastError(), 17400u);
    size = 0;
    EXPECT_EQ(T_ReadProfileItem(nullptr, buffer.data(), &size, nullptr, nullptr, nullptr), -1);
    T_SetProfileError(nullptr, 17460); // nothing happens
}

// Both readers write what they pass over to the copy handle and leave out what they return. The
// stray item stands before the first head, so the section reader passes it over and copies it.
TEST(Profile, CopyHandleReceivesTheSkippedLines)
{
    TempFile in("copy_in"), out("copy_out");
    tagHTFILE *f = in.open_with("# head comment\n\nstray = item\n[a]\n# in a\nk = 1\n\n[b]\nx = y\n");
    tagHTFILE *copy = T_CreateFile(out.c_str(), 0, 0, nullptr, 0);
    char name[16], buffer[64];
    ASSERT_EQ(T_ReadProfileSect(f, name, sizeof name, copy), 1);
    EXPECT_STREQ(name, "a");
    int size = sizeof buffer;
    ASSERT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, copy), 1);
    size = sizeof buffer;
    // Copies the blank line on its way to the head of b and stops there, so x = y never reaches
    // the output.
    ASSERT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, copy), 0);
    ASSERT_EQ(T_CloseFile(copy), 1);
    // heads and items are the host's to write; the blank line before [b] is copied once
    EXPECT_EQ(out.read(), "# head comment\r\n\r\nstray = item\r\n# in a\r\n\r\n");
    T_CloseFile(f);
}

// A host rewrites a profile while reading it: it writes the heads and items
// itself, changing one value; everything else comes through the copy handle.
TEST(Profile, RewriteWhileReading)
{
    TempFile in("rewrite_in"), out("rewrite_out");
    const std::string original =
        "# server settings\n[Main]\nPort = 80\n# the log\nLog = on\n\n[Paths]\n"
        "Root = C:\\data\n  Temp = C:\\tmp  \n";
    tagHTFILE *f = in.open_with(original);
    tagHTFILE *copy = T_CreateFile(out.c_str(), 0, 0, nullptr, 0);
    char name[32], buffer[128];
    int r;
    // The order of writes keeps the layout: the reader first copies the lines before a head or
    // item, then the host appends that head or item to the same handle.
    while ((r = T_ReadProfileSect(f, name, sizeof name, copy)) == 1) {
        T_WriteFileLineEx(copy, ("[" + std::string(name) + "]").c_str(), 1);
        int size = sizeof buffer;
        while ((r = T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, copy)) > 0) {
            std::string value = buffer + size;
            if (std::string(buffer) == "Port") value = "8080";
            T_WriteFileLineEx(copy, (std::string(buffer) + " = " + value).c_str(), 1);
            // Without this the next call would take the offset as the room in the buffer: 5 after
            // Port, while Log and on need 4 + 3 = 7 bytes.
            size = sizeof buffer;
        }
        // The inner loop also ends on -1, which must not pass for the end of a section.
        ASSERT_EQ(r, 0);
    }
    ASSERT_EQ(r, 0);
    ASSERT_EQ(T_CloseFile(copy), 1);
    T_CloseFile(f);
    // Items get the host's spacing, so the blanks before Temp and after its value are gone; copied
    // lines change in their line ends alone.
    EXPECT_EQ(out.read(),
              "# server settings\r\n[Main]\r\nPort = 8080\r\n# the log\r\nLog = on\r\n\r\n[Paths]\r\n"
              "Root = C:\\data\r\nTemp = C:\\tmp\r\n");
}

TEST(Profile, SeekSectionAndSites)
{
    TempFile tmp("sites");
    tagHTFILE *f = tmp.open_with("[One]\na = 1\n[Two]\nb = 2\nbad\n[Three]\nc = 3\n");
    ASSERT_EQ(T_SeekProfileSect(f, "two"), 1);
    char buffer[32];
    int size = sizeof buffer;
    // Saved after the head of Two was taken, so going back leads to the section's first item.
    ASSERT_EQ(T_SaveProfileSite(f), 1);
    ASSERT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(buffer, "b");
    EXPECT_EQ(T_SeekProfileSect(f, "One"), 0);      // never rewinds
    EXPECT_NE(T_EndOfFile(f), 0);

    ASSERT_EQ(T_SeekProfileSite(f), 1);             // back after the head of Two, at line 3
    size = sizeof buffer;
    ASSERT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(buffer, "b");
    size = sizeof buffer;
    EXPECT_EQ(T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(contains(testkit::prompt(), line_prompt(5, tmp))) << testkit::prompt();

    ASSERT_EQ(T_SeekFile(f, 0), 1);
    EXPECT_EQ(T_SeekProfileSect(f, "THREE"), 1);    // item lines, good or bad, are passed over
    ASSERT_EQ(T_SeekFile(f, 0), 1);
    EXPECT_EQ(T_SeekProfileSect(f, "One"), 1);
    EXPECT_EQ(T_SeekProfileSect(f, ""), 0);
    EXPECT_EQ(T_SeekProfileSect(f, nullptr), 0);
    T_CloseFile(f);

    // a handle that never saved a site goes back to the start
    f = tmp.open_with("[One]\na = 1\n");
    ASSERT_EQ(T_SeekProfileSect(f, "One"), 1);
    ASSERT_EQ(T_SeekProfileSite(f), 1);
    unsigned __int64 at = 99;
    T_GetFileOffset(f, &at);
    EXPECT_EQ(at, 0u);
    T_CloseFile(f);
    EXPECT_EQ(T_SaveProfileSite(nullptr), 0);
    EXPECT_EQ(T_SeekProfileSite(nullptr), 0);
}

} // namespace
