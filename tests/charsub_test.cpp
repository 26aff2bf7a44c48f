#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

// 1012 is absent because it is not a charsub.
const unsigned kCharsubs[] = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1013,
                              1014, 1015, 1016, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

TEST(Charsub, SingleBytes)
{
    // A byte without a definition keeps its own value, unless another byte already has that
    // character. Then it yields 0, as 0xD7 does in 1008, so that the way back stays unique.
    struct Case { unsigned long code; unsigned charsub; unsigned long unicode; } cases[] = {
        {0x80, 1252, 0x20AC}, {0x81, 1252, 0x0081}, // undefined in 1252: same value
        {0xD7, 1008, 0},                           // U+00D7 is already 0xAA of ISO 8859-8
        {0xAA, 1008, 0x00D7},
        {0xA4, 1007, 0x00A4}, {0xA5, 1007, 0x00A5}, {0xAA, 1007, 0x00AA}, // without the 2003 additions
        {0xA1, 1007, 0x2018},
        {0xE9, 1012, 0}, {0x41, 1012, 0x41},       // 1012 is no charsub; ASCII is ASCII anywhere
        {0xE0, 1251, 0x0430}, {0xA4, 1015, 0x20AC}, {0xE9, 1001, 0x00E9},
        {0xFFFFFFE9ul, 1001, 0x00E9},              // a negative char widened
        {0x1E9, 1001, 0}, {0xFF, 1255, 0x00FF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(T_CharsubToUnicode(c.code, c.charsub), c.unicode) << std::hex << c.code << " in " << std::dec << c.charsub;

    EXPECT_EQ(T_UnicodeToCharsub(0x20AC, 1252), 0x80u);
    EXPECT_EQ(T_UnicodeToCharsub(0x20AC, 1001), 0u);
    EXPECT_EQ(T_UnicodeToCharsub(0x0430, 1251), 0xE0u);
    EXPECT_EQ(T_UnicodeToCharsub(0x00D7, 1008), 0xAAu);
    EXPECT_EQ(T_UnicodeToCharsub(0x00C0, 1251), 0u); // no best fit
    EXPECT_EQ(T_UnicodeToCharsub(0x41, 1252), 0x41u);
}

TEST(Charsub, EveryByteRoundTripsAndMappingsAreOneToOne)
{
    for (unsigned cs : kCharsubs) {
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            const unsigned long u = T_CharsubToUnicode(b, cs);
            if (!u) {
                // only a byte whose own value another byte took stays unmapped
                EXPECT_NE(T_UnicodeToCharsub(b, cs), 0u) << b << " in " << cs;
                continue;
            }
            // Also proves the mapping one-to-one: if two bytes shared a character, one of them
            // would not come back.
            EXPECT_EQ(T_UnicodeToCharsub(u, cs), b) << std::hex << u << " in " << std::dec << cs;
        }
    }
}

TEST(Charsub, ToAndFromMultibyteCharsets)
{
    char out[16];
    EXPECT_EQ(T_TranslateCharsub(0xE9, 1001, out, 1, 0), 1);
    EXPECT_STREQ(out, "\xA8\xA6");
    EXPECT_EQ(T_CharsubToCharset(0xE9, 1001, out, 3), 1);
    EXPECT_STREQ(out, "\xC3\xA9");
    EXPECT_EQ(T_CharsubToCharset(0xD7, 1008, out, 3), 0);
    EXPECT_STREQ(out, "");

    // a character BIG5 lacks: square, reference, nothing
    EXPECT_EQ(T_TranslateCharsub(0xE0, 1251, out, 2, TRANS_REFERENCE), 1); // U+0430 is in BIG5
    EXPECT_EQ(T_TranslateCharsub(0xE0, 1255, out, 2, TRANS_REFERENCE), 1); // Hebrew alef
    EXPECT_STREQ(out, "&#1488;");
    EXPECT_EQ(T_TranslateCharsub(0xE0, 1255, out, 2, 0), 1);
    EXPECT_STREQ(out, "\xA1\xBC");
    EXPECT_EQ(T_TranslateCharsub(0xE0, 1255, out, 2, TRANS_NOREPLACE), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(T_TranslateCharsub(0xD7, 1008, out, 3, TRANS_REFERENCE), 1);
    EXPECT_STREQ(out, "&#xd7;");
    EXPECT_EQ(T_TranslateCharsub(0xE0, 1255, nullptr, 2, 0), 0);
    // plain bytes cannot hold the square: nothing written is no success
    EXPECT_EQ(T_TranslateCharsub(0xE9, 1001, out, 0, 0), 0);
    EXPECT_STREQ(out, "");
    // ß has only a best fit in BIG5 ("s"), which the exact rule refuses
    EXPECT_EQ(T_TranslateCharsub(0xDF, 1001, out, 2, 0), 1);
    EXPECT_STREQ(out, "s");
    EXPECT_EQ(T_TranslateCharsub(0xDF, 1001, out, 2, TRANS_BIG5EXACT | TRANS_REFERENCE), 1);
    EXPECT_STREQ(out, "&#223;");
    EXPECT_EQ(T_TranslateCharsub(0xDF, 1001, out, 2, TRANS_BIG5EXACT | TRANS_NOREPLACE), 0);
    EXPECT_STREQ(out, "");

    unsigned length = 9;
    char e_acute[] = "\xC3\xA9x";
    EXPECT_EQ(T_CharsetToCharsub(e_acute, 3, &length, 1252), 0xE9u);
    EXPECT_EQ(length, 2u);
    char gb[] = "\xA8\xA6";
    EXPECT_EQ(T_CharsetToCharsub(gb, 1, &length, 1001), 0xE9u);
    EXPECT_EQ(T_CharsetToCharsub(gb, 7, &length, 1001), 0u);
    EXPECT_EQ(length, 0u);
}

TEST(Charsub, ChangeAndRevertTexts)
{
    char text[32] = "Caf\xE9";
    // The result is the new length: four bytes grow to five. A capacity of 0 is not taken as a
    // buffer of size zero.
    EXPECT_EQ(T_ChangeCharsub(text, 1252, 3, 0, 0), 5);
    EXPECT_STREQ(text, "Caf\xC3\xA9");

    strcpy(text, "na\xC3\xAFve");
    EXPECT_EQ(T_RevertCharsub(text, 3, 1252, 0, 0), 5);
    EXPECT_STREQ(text, "na\xEFve");

    strcpy(text, "na\xC3\xAFve");
    T_ClearError();
    EXPECT_EQ(T_RevertCharsub(text, 3, 1251, 0, 0), -1);
    EXPECT_EQ(T_GetLastError(), 17490u);
    EXPECT_STREQ(text, "na\xC3\xAFve");
    // Two letters, the six characters of the reference and two letters make 10. The failed call
    // before had to leave the text whole for this to work.
    EXPECT_EQ(T_RevertCharsub(text, 3, 1251, 0, TRANS_REFERENCE), 10);
    EXPECT_STREQ(text, "na&#xef;ve");

    // a multibyte character above U+00FF becomes a decimal reference, a broken byte a hex one
    strcpy(text, "\xE4\xB8\xAD\xFF");
    // Eight characters for the first reference and six for the second.
    EXPECT_EQ(T_RevertCharsub(text, 3, 1252, 0, TRANS_REFERENCE), 14);
    EXPECT_STREQ(text, "&#20013;&#xff;");

    // 0xD7 has no character in ISO 8859-8: the square, a stop, or the hex reference of the byte
    strcpy(text, "a\xD7z");
    EXPECT_EQ(T_ChangeCharsub(text, 1008, 3, 0, TRANS_NOREPLACE), -1);
    EXPECT_EQ(T_GetLastError(), 17490u);
    EXPECT_STREQ(text, "a\xD7z");
    EXPECT_EQ(T_ChangeCharsub(text, 1008, 3, 0, TRANS_REFERENCE), 8);
    EXPECT_STREQ(text, "a&#xd7;z");
    // Set again because the call before rewrote the text.
    strcpy(text, "a\xD7z");
    EXPECT_EQ(T_ChangeCharsub(text, 1008, 3, 0, 0), 5);
    EXPECT_STREQ(text, "a\xE2\x96\xA1z");

    EXPECT_EQ(T_ChangeCharsub(nullptr, 1252, 3, 0, 0), 0);
    text[0] = 0;
    EXPECT_EQ(T_RevertCharsub(text, 3, 1252, 0, 0), 0);
}

TEST(Charsub, InPlaceConversionsStayWithinTheCapacity)
{
    // Windows-1251 text into UTF-8 doubles; the target ends at a guard page
    std::string source, expected;
    for (int i = 0; i < 1000; ++i) {
        source += '\xE0';
        expected += "\xD0\xB0";
    }
    // The capacity includes the NUL: 1000 characters become 2000 bytes, so 2001 is just enough and
    // 2000 is one too few.
    for (long capacity : {static_cast<long>(expected.size()) + 1, static_cast<long>(expected.size())}) {
        testkit::GuardBuffer g(capacity);
        memcpy(g.data(), source.c_str(), source.size() + 1);
        const long r = T_ChangeCharsub(g.data(), 1251, 3, capacity, 0);
        if (capacity > static_cast<long>(expected.size())) {
            EXPECT_EQ(r, static_cast<long>(expected.size()));
            EXPECT_EQ(std::string(g.data()), expected);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(T_GetLastError(), 17489u);
            // A conversion that does not fit must leave the source as it was, although it works in
            // the same buffer.
            EXPECT_EQ(std::string(g.data()), source);
        }
    }
    // references that do not fit stop the revert with 17489
    testkit::GuardBuffer g(8);
    memcpy(g.data(), "\xE4\xB8\xAD", 4);
    // "&#20013;" has eight characters and needs a ninth byte for its NUL.
    EXPECT_EQ(T_RevertCharsub(g.data(), 3, 1252, 8, TRANS_REFERENCE), -1);
    EXPECT_EQ(T_GetLastError(), 17489u);
}

TEST(Charsub, RecognisesNames)
{
    // A name gives either a charsub as the return value or a multibyte charset through the
    // pointer, with 0 in the other place; an unknown name gives 0 in both.
    struct Case { const char *name; unsigned with_pointer, charset, without_pointer; } cases[] = {
        {"ISO-8859-1", 1001, 0, 1001}, {"iso8859-2", 1002, 0, 1002}, {"iso-8859-15", 1015, 0, 1015},
        {"ISO-8859-16", 1016, 0, 1016}, {"ISO-8859-12", 0, 0, 0},   {"ISO-8859-17", 0, 0, 0},
        {"ISO_8859-1", 0, 0, 0},        {"latin1", 0, 0, 0},        {"windows-1252", 1252, 0, 1252},
        {"CP1251", 1251, 0, 1251},      {"Windows-1257", 1257, 0, 1257}, {"windows-1259", 0, 0, 0},
        {"windows-12520", 0, 0, 0},     {"GB2312", 0, 1, 0},        {"gbk", 0, 1, 0},
        {"GB-18030", 0, 1, 0},          {"big5", 0, 2, 0},          {"UTF-8", 0, 3, 0},
        {"utf8", 0, 3, 0},              {"UTF-16", 0, 0, 0},        {"cp936", 0, 1, 0},
        {"windows-950", 0, 2, 0},       {"GB2313", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // A value that is no charset, to show that the function writes 0 even for unknown names.
        unsigned charset = 77;
        EXPECT_EQ(T_RecogniseCharsub(const_cast<char *>(c.name), &charset), c.with_pointer) << c.name;
        EXPECT_EQ(charset, c.charset) << c.name;
        // Without the pointer, a multibyte name such as "big5" cannot be told from an unknown one,
        // as both return 0.
        EXPECT_EQ(T_RecogniseCharsub(const_cast<char *>(c.name), nullptr), c.without_pointer) << c.name;
    }
}

} // namespace
