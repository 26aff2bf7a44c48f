/*
 * Checks the number helpers of the string library (bounded decimal parsing, 64-bit signs and wrap,
 * key=value lookup, Chinese numerals) and the conversion between ASCII and full-width text. Most
 * tests run a table of inputs and expected results in one loop; texts outside ASCII are written in
 * UTF-8 and pass through enc to become bytes of the charset under test. Chinese numerals are
 * checked by the tables behind check_general and by a round trip, where write_chinese spells a
 * random number that T_GetGeneralValue must read back. Tests with a GuardBuffer put the text
 * against an unreadable page, so reading past the limit faults.
 */
#include <string.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "testkit.h"
#include "textenc.h"

using textenc::enc;

namespace {

// The helpers take char *, so this drops const without copying. A call such as w("42") or
// w(enc(...)) points into a temporary std::string that dies at the end of the full expression, so
// the result can be an argument but must not be stored.
char *w(const std::string &s) { return const_cast<char *>(s.c_str()); }

TEST(DigitalValue, BoundsBlanksAndLength)
{
    // On success, end is the offset behind the number and the blanks that follow it; on failure it
    // must be 0, so it is compared in every row.
    struct Case {
        const char *text;
        int length;
        unsigned long min, max;
        int result;
        unsigned long value;
        int end;
    };
    // In "  42 x" the digits stand at 2 and 3, the blank at 4 is skipped and x stops the scan, so
    // end is 5. In 32 bits 4294967296 would wrap to 0, which lies inside the bounds, so a check of
    // the wrapped value alone would accept it.
    const Case cases[] = {
        {"  42 x", -1, 0, 100, 1, 42, 5},
        {"  42 x", -1, 0, 40, 0, 0, 0},          // above max
        {"42", -1, 43, 100, 0, 0, 0},            // below min
        {"  x", -1, 0, 100, 0, 0, 0},            // no digit
        {"", -1, 0, 100, 0, 0, 0},
        {"12345", 3, 0, 1000, 1, 123, 3},        // length cuts the number
        {"\t7\r\n", -1, 7, 7, 1, 7, 4},
        {"4294967295", -1, 0, 0xFFFFFFFFul, 1, 0xFFFFFFFFul, 10},
        {"4294967296", -1, 0, 0xFFFFFFFFul, 0, 0, 0}, // would wrap in 32 bits
        {"0099", -1, 0, 99, 1, 99, 4},
    };
    for (const Case &c : cases) {
        // Start values that no row expects, so an output that the call failed to write shows up as
        // a mismatch.
        unsigned long value = 12345;
        int end = -7;
        EXPECT_EQ(T_GetDigitalValue(w(c.text), c.length, c.min, c.max, &value, &end), c.result) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
        if (c.result) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // Both output pointers may be null; the result still tells whether a number in range was
    // found.
    EXPECT_EQ(T_GetDigitalValue(nullptr, -1, 0, 9, nullptr, nullptr), 0);
    EXPECT_EQ(T_GetDigitalValue(w("5"), -1, 0, 9, nullptr, nullptr), 1);
}

TEST(DigitalValue, ReadsNothingAtOrPastLength)
{
    testkit::GuardBuffer buffer(8);
    char *text = buffer.fill(" 77", 3); // no NUL: the guard page follows
    unsigned long value = 0;
    int end = 0;
    EXPECT_EQ(T_GetDigitalValue(text, 3, 0, 100, &value, &end), 1);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(end, 3);
    // The same unterminated bytes serve the other scanners: the digit run starts at 1 and is 2
    // long, and two characters lie above the blank.
    int digits = 0;
    EXPECT_EQ(T_GetDigitalStrOffset(text, 3, &digits), 1);
    EXPECT_EQ(digits, 2);
    EXPECT_EQ(T_NumerateStr(text, 3, ' ', 1), 2);
}

TEST(DigitalStrOffset, FirstNonBlankAndDigitRun)
{
    // The count pointer changes the question. With it the first non-blank must be a digit, without
    // it any non-blank will do, so "  a1" gives -1 in the first case and 2 in the second.
    int digits = -1;
    EXPECT_EQ(T_GetDigitalStrOffset(w("  123a"), -1, &digits), 2);
    EXPECT_EQ(digits, 3);
    EXPECT_EQ(T_GetDigitalStrOffset(w("  a1"), -1, &digits), -1); // no digit there
    EXPECT_EQ(T_GetDigitalStrOffset(w("  a1"), -1, nullptr), 2);
    EXPECT_EQ(T_GetDigitalStrOffset(w(" \t "), -1, nullptr), -1);
    EXPECT_EQ(T_GetDigitalStrOffset(w("  12"), 2, nullptr), -1);   // only blanks within length
    // Length 4 leaves two blanks and "12", so the run counts 2 of the five digits.
    EXPECT_EQ(T_GetDigitalStrOffset(w("  12345"), 4, &digits), 2);
    EXPECT_EQ(digits, 2);
}

TEST(DigitizeStr, SignBlanksAndWrap)
{
    EXPECT_EQ(T_DigitizeStr(w("  -12x")), -12);
    EXPECT_EQ(T_DigitizeStr(w("+9223372036854775807")), 9223372036854775807LL);
    // The magnitude 2^63 does not fit a positive __int64, so the expected minimum is written as
    // its bit pattern rather than as a negated literal.
    EXPECT_EQ(T_DigitizeStr(w("-9223372036854775808")), static_cast<__int64>(0x8000000000000000ull));
    EXPECT_EQ(T_DigitizeStr(w("18446744073709551617")), 1);     // modulo 2^64
    // One sign is taken at most: the second "-" is no digit, so no digits are read and the value
    // is 0, the same as for a null text.
    EXPECT_EQ(T_DigitizeStr(w("--1")), 0);
    EXPECT_EQ(T_DigitizeStr(nullptr), 0);
}

TEST(SignedUnsignedStr, Extremes)
{
    // Both extremes need 20 characters ("-" and 19 digits, or 20 digits unsigned) plus the NUL.
    char buffer[21];
    EXPECT_STREQ(T_SignedStr(buffer, static_cast<__int64>(0x8000000000000000ull)), "-9223372036854775808");
    EXPECT_STREQ(T_SignedStr(buffer, -1), "-1");
    EXPECT_STREQ(T_UnsignedStr(buffer, ~0ull), "18446744073709551615");
    EXPECT_STREQ(T_UnsignedStr(buffer, 0), "0");
}

TEST(NumerateStr, CountsCharactersAndBytesAboveC)
{
    EXPECT_EQ(T_NumerateStr(w("a b"), -1, ' ', 0), 2);
    // Encoded, this is D6 D0 61 20 CE C4: three characters above the blank, but five bytes above
    // it when charset 0 counts byte by byte.
    const std::string gb = enc("中a 文", 1);
    EXPECT_EQ(T_NumerateStr(w(gb), -1, ' ', 1), 3);
    EXPECT_EQ(T_NumerateStr(w(gb), -1, ' ', 0), 5);        // bytes of 0x80 and more are above " "
    EXPECT_EQ(T_NumerateStr(w(gb), 3, ' ', 1), 2);         // 中 and a
    EXPECT_EQ(T_NumerateStr(w(gb), 1, ' ', 1), 1);         // a cut character is a byte
    EXPECT_EQ(T_NumerateStr(w(""), -1, ' ', 1), 0);
    EXPECT_EQ(T_NumerateStr(nullptr, -1, ' ', 1), 0);
}

TEST(ValueStrOffset, KeyEqualsValue)
{
    int length = -1;
    // The key sits at 2, "=" at 7 and the value at 9. A result of -1 means that the key or its "="
    // was not found, -2 that both are there but the value is empty.
    EXPECT_EQ(T_GetValueStrOffset(w("  Port = 8080 "), -1, w("port"), &length, 0), 9);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(T_GetValueStrOffset(w("  Port = 8080 "), -1, w("host"), &length, 0), -1);
    EXPECT_EQ(T_GetValueStrOffset(w("port ="), -1, w("port"), &length, 0), -2);
    EXPECT_EQ(T_GetValueStrOffset(w("port 8080"), -1, w("port"), &length, 0), -1);   // no "="
    // Blanks inside the value stay and those after it go, so "a b" has length 3.
    EXPECT_EQ(T_GetValueStrOffset(w("port=a b  "), -1, w("port"), &length, 3), 5);
    EXPECT_EQ(length, 3);
    // the length limits every step: key, "=" and value
    EXPECT_EQ(T_GetValueStrOffset(w("port = 8080"), 3, w("port"), &length, 0), -1);
    // Length 5 ends before the "=", 7 ends behind it with nothing but a blank, and 9 leaves "80"
    // as the value.
    EXPECT_EQ(T_GetValueStrOffset(w("port = 8080"), 5, w("port"), &length, 0), -1);
    EXPECT_EQ(T_GetValueStrOffset(w("port = 8080"), 7, w("port"), &length, 0), -2);
    EXPECT_EQ(T_GetValueStrOffset(w("port = 8080"), 9, w("port"), &length, 0), 7);
    EXPECT_EQ(length, 2);
    // a key with letters outside ASCII, compared without regard to case
    EXPECT_EQ(T_GetValueStrOffset(w("ÉTÉ=1"), -1, w("été"), &length, 3), 6);
    EXPECT_EQ(length, 1);
}

// One expected reading: the whole part, the part after the point as a value below 1, and the bytes
// consumed, counted in the encoded text including the blanks around the number.
struct General {
    const char *text;  // UTF-8, re-encoded for the charset
    unsigned int cs;
    int result;
    unsigned long long integer;
    double fraction;
    int consumed;      // -1: not checked
};

// ASSERT_EQ needs a function that returns void and leaves only this call, so after a failed row
// the caller's loop goes on with the next one.
void check_general(const General &g)
{
    const std::string text = enc(g.text, g.cs);
    unsigned long long integer = 0;
    // A fraction of -1 cannot be a real reading, so a call that leaves it unwritten does not pass
    // as 0.
    double fraction = -1;
    int consumed = -1;
    ASSERT_EQ(T_GetGeneralValue(w(text), -1, &integer, &fraction, &consumed, g.cs), g.result)
        << g.text << " in charset " << g.cs;
    // Rows with result 0 make no demand on the outputs; their zeros are fillers.
    if (!g.result) return;
    EXPECT_EQ(integer, g.integer) << g.text;
    EXPECT_DOUBLE_EQ(fraction, g.fraction) << g.text;
    if (g.consumed >= 0) {
        EXPECT_EQ(consumed, g.consumed) << g.text;
    }
}

TEST(GeneralValue, DigitsPointsAndLimit)
{
    // The limit is 2^50 - 1 = 1125899906842623, and one more fails instead of being cut. An
    // unknown character after a number ends it without failing: "1,234" gives 1 with one byte
    // consumed. Consumed bytes depend on the charset: the full-width stop takes two in GB18030, so
    // "3．25" consumes 5, and the small stop takes three in UTF-8, so "3﹒5" also consumes 5.
    const General cases[] = {
        {"123", 1, 1, 123, 0, 3},
        {"  123  ", 1, 1, 123, 0, 7},
        {"-123", 1, 0, 0, 0, 0},
        {"12.5", 1, 1, 12, 0.5, 4},
        {".5", 1, 1, 0, 0.5, 2},
        {".", 1, 1, 0, 0, 1},                    // a point alone is 0
        {"1,234", 1, 1, 1, 0, 1},
        {"12ab", 1, 1, 12, 0, 2},
        {"1125899906842623", 1, 1, 1125899906842623ull, 0, 16},
        {"1125899906842624", 1, 0, 0, 0, 0},
        {"0.1125899906842624", 1, 0, 0, 0, 0},   // the digits after the point too
        {"3.05", 0, 1, 3, 0.05, 4},
        {"\u3000" "7\u3000", 1, 1, 7, 0, 5},      // ideographic spaces are blanks in charset 1
        {"\u3000" "7", 0, 0, 0, 0, 0},            // but not in charset 0
        {"１２３", 1, 1, 123, 0, 6},               // full-width digits of GB18030
        {"１２３", 2, 1, 123, 0, 6},
        {"１２３", 3, 0, 0, 0, 0},                 // and not of UTF-8
        {"١٢", 3, 1, 12, 0, 4},                    // Arabic-Indic digits
        {"3．25", 1, 1, 3, 0.25, 5},               // full-width full stop
        {"3﹒5", 3, 1, 3, 0.5, 5},                 // small full stop
        {"", 1, 0, 0, 0, 0},
    };
    for (const General &g : cases) check_general(g);
}

TEST(GeneralValue, ChineseNumerals)
{
    // A digit times its unit is added inside a group, and 万 or 亿 multiplies the group: 十二万三千四百五十六
    // is 12 * 10000 + 3000 + 400 + 50 + 6. A last digit without a unit counts as ones, so 一百一 is
    // 101, not 110. Units inside a group must not grow, so 一百二千 has no reading. 万 may directly
    // follow 万, as in 一万万, but a second group ending in 万, as in 一万二千三百万, is refused.
    const General cases[] = {
        {"一百二十三", 1, 1, 123, 0, 10},
        {"三千五百万", 1, 1, 35000000, 0, -1},
        {"一亿二千万", 1, 1, 120000000, 0, -1},
        {"十二万三千四百五十六", 1, 1, 123456, 0, -1},
        {"一万零一", 1, 1, 10001, 0, -1},
        {"二十万零三", 1, 1, 200003, 0, -1},
        {"壹佰贰拾叁", 1, 1, 123, 0, -1},
        {"三点一四", 1, 1, 3, 0.14, 8},
        {"十", 1, 1, 10, 0, 2},
        {"十五", 1, 1, 15, 0, -1},
        {"一二三", 1, 1, 123, 0, -1},
        {"零零五", 1, 1, 5, 0, -1},
        {"一零一", 1, 1, 101, 0, -1},
        {"二十三十", 1, 1, 50, 0, -1},
        {"一千二百", 1, 1, 1200, 0, -1},
        {"一百零五", 1, 1, 105, 0, -1},
        {"一百一", 1, 1, 101, 0, -1},
        {"三万五", 1, 1, 30005, 0, -1},
        {"一百零五十", 1, 1, 150, 0, -1},
        {"一万万", 1, 1, 100000000, 0, -1},
        {"十万万", 1, 1, 1000000000, 0, -1},
        {"一万亿", 1, 1, 1000000000000ull, 0, -1},
        {"三千亿五千万", 1, 1, 300050000000ull, 0, -1},
        {"万一", 1, 1, 1, 0, -1},
        {"3万", 1, 1, 30000, 0, -1},
        {"4百5十", 1, 1, 450, 0, -1},
        {"二〇〇八", 1, 1, 2, 0, 2},             // 〇 is no numeral
        {"○五", 1, 1, 5, 0, -1},                 // ○ is
        {"萬", 1, 1, 0, 0, 2},                   // a lone 万 counts nothing
        {"一千一百二十五万八千九百九十九亿", 1, 1, 1125899900000000ull, 0, -1},
        {"一千一百二十六万亿", 1, 0, 0, 0, 0},    // beyond 2^50 - 1
        // no reading
        {"百", 1, 0, 0, 0, 0}, {"千", 1, 0, 0, 0, 0}, {"千万", 1, 0, 0, 0, 0},
        {"十十", 1, 0, 0, 0, 0}, {"两万", 1, 0, 0, 0, 0}, {"1.5万", 1, 0, 0, 0, 0},
        {"零十", 1, 0, 0, 0, 0}, {"一二十", 1, 0, 0, 0, 0}, {"万十", 1, 0, 0, 0, 0},
        {"一百二千", 1, 0, 0, 0, 0}, {"一十一百", 1, 0, 0, 0, 0}, {"一万二千三百万", 1, 0, 0, 0, 0},
        {"一亿万", 1, 0, 0, 0, 0}, {"五亿亿", 1, 0, 0, 0, 0}, {"一亿二亿", 1, 0, 0, 0, 0},
        // other charsets: 點 is the point of BIG5 text, 点 of the others
        {"三點五", 2, 1, 3, 0.5, 6},
        {"參", 2, 0, 0, 0, 0},
        {"陸萬", 2, 1, 60000, 0, 4},
        {"三点五", 3, 1, 3, 0.5, 9},
        {"三點五", 3, 1, 3, 0, 3},
        {"一百二十三", 0, 0, 0, 0, 0},            // charset 0 has no numerals
    };
    for (const General &g : cases) check_general(g);
}

// Writes n the way people write numbers in Chinese: 千 百 十 inside groups of
// four digits, 万 and 亿 after the groups, one 零 for each gap, in the plain
// or the formal numerals; short: 十 for 一十 at the start.
std::string write_chinese(unsigned long long n, bool formal, bool short_ten)
{
    static const char *plain[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    static const char *capital[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
    static const char *plain_units[] = {"", "十", "百", "千"};
    static const char *formal_units[] = {"", "拾", "佰", "仟"};
    const char **digit = formal ? capital : plain;
    const char **unit = formal ? formal_units : plain_units;
    // GB18030 and UTF-8 can encode simplified and traditional forms alike, so the formal set may
    // mix 贰 with 萬 and 億 in the charsets of the round trip.
    const char *wan = formal ? "萬" : "万", *yi = formal ? "億" : "亿";
    // Zero needs its own exit, since the loop below writes only from the first non-zero digit on.
    // The digits after a point rely on it too.
    if (n == 0) return digit[0];
    int d[16];
    // d[p] is the digit worth 10^p; 16 places are enough for 2^50 - 1, which has 16 digits.
    for (int p = 0; p < 16; ++p, n /= 10) d[p] = static_cast<int>(n % 10);
    std::string s;
    bool started = false, gap = false, group = false, above_yi = false;
    // From the highest digit down, started means that a digit has been written, gap that zeros
    // were passed since then, group that the current four digits hold a non-zero one, and above_yi
    // that 万 was written in front of 亿.
    for (int p = 15; p >= 0; --p) {
        if (d[p]) {
            // A gap is written only when another digit follows, and once however long it is: 10001
            // becomes 一万零一, while 100 stays 一百.
            if (gap) s += digit[0];
            gap = false;
            // The short form covers the tens place of whichever group comes first, so 15 gives 十五
            // and 120000 gives 十二万.
            if (!(short_ten && !started && p % 4 == 1 && d[p] == 1)) s += digit[d[p]];
            s += unit[p % 4];
            started = group = true;
        } else if (started) {
            gap = true;
        }
        // The top group counts 万亿. Its 亿 comes four places later and is due even when the group
        // between is all zeros, so above_yi forces it: 10^12 is written 一万亿.
        if (p == 12 && group) s += wan, above_yi = true;
        if (p == 8 && (group || above_yi)) s += yi;
        if (p == 4 && group) s += wan;
        // The reset must come after the marks above, which still need to know whether the finished
        // group held a digit.
        if (p % 4 == 0) group = false;
    }
    return s;
}

TEST(GeneralValue, ChineseNumeralsReadBackWhatWasWritten)
{
    // A fixed seed repeats the same 3000 numbers in each run. Taking remainders of the generator
    // avoids the standard distributions, whose results may differ between libraries.
    std::mt19937_64 random(20261223);
    const unsigned long long limit = (1ull << 50) - 1;
    for (int round = 0; round < 3000; ++round) {
        // numbers of every size, many with zeros inside
        const int digits = 1 + static_cast<int>(random() % 16);
        unsigned long long n = 0;
        for (int k = 0; k < digits; ++k) n = n * 10 + (random() % 3 == 0 ? 0 : random() % 10);
        if (n > limit) n %= limit;
        const bool formal = random() & 1;
        std::string text = write_chinese(n, formal, random() & 1);
        unsigned long long fraction_digits = 0;
        int places = static_cast<int>(random() % 4);
        if (places) {
            text += "点";
            for (int k = 0; k < places; ++k) {
                const unsigned d = static_cast<unsigned>(random() % 10);
                fraction_digits = fraction_digits * 10 + d;
                // Each digit after the point is written by itself, zeros included, so 点零五 keeps
                // its place value and stands for 5 / 100.
                text += write_chinese(d, formal, false);
            }
        }
        // BIG5 is left out because the text uses 点 and simplified numerals, while BIG5 text has 點
        // as its point.
        const unsigned cs = random() % 2 ? 1 : 3;
        const std::string bytes = enc(text, cs);
        unsigned long long integer = 0;
        double fraction = -1;
        int consumed = 0;
        ASSERT_EQ(T_GetGeneralValue(w(bytes), -1, &integer, &fraction, &consumed, cs), 1) << text;
        ASSERT_EQ(integer, n) << text;
        double scale = 1;
        for (int k = 0; k < places; ++k) scale *= 10;
        ASSERT_DOUBLE_EQ(fraction, fraction_digits / scale) << text;
        // Consuming each byte proves that the reader did not stop early at a 零 or a unit and still
        // reach the right value by chance.
        ASSERT_EQ(consumed, static_cast<int>(bytes.size())) << text;
    }
}

TEST(GeneralValue, ReadsNothingAtOrPastLength)
{
    testkit::GuardBuffer buffer(16);
    const std::string gb = enc("一百", 1);
    // the text ends at the guard page, without a NUL
    char *text = buffer.fill(gb.data(), gb.size());
    unsigned long long integer = 0;
    int consumed = 0;
    EXPECT_EQ(T_GetGeneralValue(text, static_cast<int>(gb.size()), &integer, nullptr, &consumed, 1), 1);
    EXPECT_EQ(integer, 100u);
    // 一百 is two bytes for each character, so length 3 cuts 百 and leaves 一, which reads as 1.
    EXPECT_EQ(consumed, 4);
    // a character cut by the length is no numeral
    EXPECT_EQ(T_GetGeneralValue(text, 3, &integer, nullptr, &consumed, 1), 1);
    EXPECT_EQ(integer, 1u);
    EXPECT_EQ(consumed, 2);
    text = buffer.fill("12.5 ", 5);
    double fraction = 0;
    EXPECT_EQ(T_GetGeneralValue(text, 5, &integer, &fraction, &consumed, 3), 1);
    EXPECT_EQ(fraction, 0.5);
    EXPECT_EQ(consumed, 5);
}

TEST(NumbersInText, NothingReadPastTheLengthOrTheNul)
{
    testkit::GuardBuffer buffer(16);
    char out[64];
    int length = 0;
    // Here k is at 1, "=" at 3 and v at 5, and the seventh byte is a blank: trimming the value
    // must not look for an eighth.
    char *t = buffer.fill(" k = v ", 7);
    EXPECT_EQ(T_GetValueStrOffset(t, 7, w("k"), &length, 0), 5);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(T_GetValueStrOffset(t, 7, w("K"), &length, 1), 5);
    EXPECT_EQ(T_AsciiToChineseStr(t, 7, out, 1), 1);
    EXPECT_EQ(std::string(out), enc("\u3000ｋ\u3000＝\u3000ｖ\u3000", 1));
    const std::string wide = enc("ＡＢ", 3);
    t = buffer.fill(wide.data(), wide.size());
    EXPECT_EQ(T_ChineseToAsciiStr(t, 6, out, 3), 1);
    EXPECT_STREQ(out, "AB");
    // Five of the six bytes hold one whole character and two bytes of the next, so the conversion
    // fails and truncation keeps 3.
    EXPECT_EQ(T_ChineseToAsciiStr(t, 5, out, 3), 0);
    EXPECT_EQ(T_TruncateStr(t, 5, 3), 3);
    t = buffer.fill("\xE4\xB8", 3); // a cut character and its NUL end at the page
    EXPECT_EQ(T_ChineseToAsciiStr(t, -1, out, 3), 0);
    EXPECT_EQ(T_AsciiToChineseStr(t, -1, out, 3), 0);
    EXPECT_EQ(T_GetGeneralValue(t, -1, nullptr, nullptr, nullptr, 3), 0);
    EXPECT_EQ(T_ChineseToDigit(t, 3), 0);
    EXPECT_EQ(T_NumerateStr(t, -1, ' ', 3), 2);
}

TEST(ChineseToDigit, NumeralCodes)
{
    // The codes run on in ASCII order after the digits: '0' to '9', then ':' for ten, ';' for
    // hundred, '<' for thousand, '=' for 万 and '>' for 亿. 0 means no numeral, also for an ASCII
    // digit.
    struct Case {
        const char *text;
        unsigned int cs;
        char code;
    };
    const Case cases[] = {
        {"萬", 1, '='}, {"萬", 2, '='}, {"万", 3, '='}, {"億", 2, '>'}, {"亿", 1, '>'},
        {"十", 1, ':'}, {"拾", 2, ':'}, {"百", 3, ';'}, {"仟", 1, '<'}, {"零", 2, '0'},
        {"○", 1, '0'}, {"○", 2, '0'}, {"〇", 1, 0}, {"□", 2, 0}, {"贰", 1, '2'},
        {"貳", 2, '2'}, {"陸", 3, '6'}, {"九", 2, '9'}, {"两", 1, 0}, {"9", 1, 0},
        {"十", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(T_ChineseToDigit(w(enc(c.text, c.cs)), c.cs), c.code) << c.text << " " << c.cs;
}

TEST(FullWidth, SingleCharacters)
{
    // The result is the number of bytes of the full-width form, 0 when there is none. With a null
    // target only that number is returned.
    char out[8];
    EXPECT_EQ(T_AsciiToChinese('A', out, 3), 3);
    EXPECT_STREQ(out, "\xEF\xBC\xA1");
    EXPECT_EQ(T_AsciiToChinese(' ', out, 1), 2);
    EXPECT_STREQ(out, "\xA1\xA1");
    EXPECT_EQ(T_AsciiToChinese('~', nullptr, 1), 2);
    EXPECT_EQ(T_AsciiToChinese('\t', out, 1), 0);
    EXPECT_EQ(T_AsciiToChinese('A', out, 0), 0);
    EXPECT_EQ(T_AsciiToChinese('1', out, 2), 2);
    EXPECT_EQ(std::string(out), enc("１", 2));

    EXPECT_EQ(T_ChineseToAscii(w(enc("Ａ", 1)), 1), 'A');
    EXPECT_EQ(T_ChineseToAscii(w(enc("\u3000", 2)), 2), ' ');
    EXPECT_EQ(T_ChineseToAscii(w(enc("～", 3)), 3), '~');
    EXPECT_EQ(T_ChineseToAscii(w("x"), 1), 'x');
    EXPECT_EQ(T_ChineseToAscii(w(enc("中", 1)), 1), 0);
    EXPECT_EQ(T_ChineseToAscii(w("\n"), 1), 0);
    EXPECT_EQ(T_ChineseToAscii(w("x"), 0), 0);
}

TEST(FullWidth, WholeTexts)
{
    char out[64];
    for (unsigned cs = 1; cs <= 3; ++cs) {
        ASSERT_EQ(T_AsciiToChineseStr(w(enc("a 1中", cs)), -1, out, cs), 1) << cs;
        EXPECT_EQ(std::string(out), enc("ａ\u3000１中", cs)) << cs;
        // The output goes to the second half of the array because the first half is the input; the
        // longest text here, 12 bytes in UTF-8, fits well below 32.
        EXPECT_EQ(T_ChineseToAsciiStr(out, -1, out + 32, cs), 0) << cs; // 中 has no ASCII form
        EXPECT_STREQ(out + 32, "a 1") << cs;
    }
    // a control character stops the widening; a character without an ASCII form the narrowing
    memset(out, 'z', sizeof out);
    EXPECT_EQ(T_AsciiToChineseStr(w("a\tb"), -1, out, 1), 0);
    EXPECT_EQ(std::string(out), enc("ａ", 1)); // what came before is terminated
    // The old content would show behind the "A" if the stop at 中 left the result without its NUL.
    strcpy(out, "zzzz");
    EXPECT_EQ(T_ChineseToAsciiStr(w(enc("Ａ中Ｂ", 1)), -1, out, 1), 0);
    EXPECT_STREQ(out, "A");
    EXPECT_EQ(T_ChineseToAsciiStr(w(enc("Ａ Ｂ\u3000", 1)), -1, out, 1), 1);
    EXPECT_STREQ(out, "A B ");
    // the length cuts the text, and a character broken by it fails
    EXPECT_EQ(T_ChineseToAsciiStr(w(enc("ＡＢ", 1)), 2, out, 1), 1);
    EXPECT_STREQ(out, "A");
    EXPECT_EQ(T_ChineseToAsciiStr(w(enc("ＡＢ", 1)), 3, out, 1), 0);
    EXPECT_EQ(T_AsciiToChineseStr(w(enc("中", 1)), 1, out, 1), 0);
    // an empty or missing text gives an empty result
    out[0] = 'x';
    // A null text counts as an empty one, so the call succeeds, and the "x" set before shows that
    // the NUL is really written.
    EXPECT_EQ(T_AsciiToChineseStr(nullptr, -1, out, 1), 1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(T_ChineseToAsciiStr(w(""), -1, out, 1), 1);
}

} // namespace
