/*
 * Checks substring and character search, trimming, splitting and joining of lists, comparison
 * without regard to case, and wildcard matching in the four charsets. The recurring question is
 * whether a hit may start at a byte: with a multibyte charset only at a character boundary, with
 * charset 0 anywhere. Besides fixed examples, random texts compare the library with plain
 * reference versions, slow_first for the search and Slow for the wildcards, which both walk by
 * slow_step. Further tests end texts at a guard page, and two bound the time and stack that long
 * runs of stars may use.
 */
#include <string.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"
#include "textenc.h"

using textenc::enc;

namespace {

// Drops const without copying. Where a result points into the text, the text must be a named
// string, as gb is: each w("...") makes its own temporary, and pointers into two of them cannot be
// compared.
char *w(const std::string &s) { return const_cast<char *>(s.c_str()); }

TEST(SubStr, StartsOnlyAtCharacterBoundaries)
{
    EXPECT_EQ(T_GetFirstSubStrOffset(w("\xB0\x41\x41"), -1, w("A"), -1, 1), 2); // B0 41 is one character
    EXPECT_EQ(T_GetFirstSubStrOffset(w("\xB0\x41\x41"), -1, w("A"), -1, 0), 1);
    // 5C is the backslash and also the second byte of the BIG5 character A6 5C, so the first real
    // backslash is at 2.
    EXPECT_EQ(T_GetFirstSubStrOffset(w("\xA6\x5C\x5C"), -1, w("\\"), -1, 2), 2);
    const std::string utf8 = "中文";                     // E4 B8 AD E6 96 87
    // AD E6 joins the end of 中 to the start of 文: the bytes are there at 2, but no character
    // starts at that place.
    EXPECT_EQ(T_GetFirstSubStrOffset(w(utf8), -1, w("\xAD\xE6"), 2, 3), -1);
    EXPECT_EQ(T_GetFirstSubStrOffset(w(utf8), -1, w("\xAD\xE6"), 2, 0), 2);
    // The literal is split so that the hex escape ends: "\x300" would be read as one longer
    // escape.
    const std::string gb4 = "\x81\x30\x81\x30" "0";          // a four-byte character, then "0"
    EXPECT_EQ(T_GetFirstSubStrOffset(w(gb4), -1, w("0"), -1, 1), 4);
    EXPECT_EQ(T_GetFirstSubStrOffset(w(gb4), -1, w("0"), -1, 0), 1);
}

TEST(SubStr, LengthLimitsTheStartOnly)
{
    const char *text = "xxabcab";
    // Length 3 allows starts at 0, 1 and 2; "abc" starts at 2 and may use the two bytes behind the
    // limit.
    EXPECT_EQ(T_GetFirstSubStrOffset(w(text), 3, w("abc"), -1, 0), 2);  // may run past length
    EXPECT_EQ(T_GetFirstSubStrOffset(w(text), 2, w("abc"), -1, 0), -1);
    EXPECT_EQ(T_GetFirstSubStrOffset(w(text), 3, w("abc"), -1, 1), 2);
    EXPECT_EQ(T_GetFirstSubStrOffset(w(text), -1, w("abx"), 2, 0), 2);   // patternLength counts
    EXPECT_EQ(T_GetFirstSubStrOffset(w(text), -1, w("cabz"), -1, 0), -1); // never past the NUL
    // An empty pattern is found nowhere, unlike with strstr, which finds it at the start.
    for (unsigned cs : {0u, 1u, 3u}) {
        EXPECT_EQ(T_GetFirstSubStrOffset(nullptr, -1, w("a"), -1, cs), -1);
        EXPECT_EQ(T_GetFirstSubStrOffset(w(text), -1, nullptr, -1, cs), -1);
        EXPECT_EQ(T_GetFirstSubStrOffset(w(text), -1, w(""), -1, cs), -1);
        EXPECT_EQ(T_GetFirstSubStrOffset(w(""), -1, w("a"), -1, cs), -1);
    }
    // a NUL-terminated text that ends at an unreadable page: nothing past its NUL is read
    testkit::GuardBuffer buffer(8);
    char *t = buffer.fill("ab\xB0", 4);
    for (unsigned cs : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(T_GetFirstSubStrOffset(t, 3, w("z"), -1, cs), -1) << cs;
        EXPECT_EQ(T_GetFirstCharOffset(t, 3, 'z', cs), -1) << cs;
        EXPECT_EQ(T_GetFirstAnyCharOffset(t, 3, w("yz"), cs), -1) << cs;
        // B0 opens a two-byte character in charsets 1 and 2, but with only the NUL behind it, it
        // counts as a single byte and can be found at 2.
        EXPECT_EQ(T_GetFirstSubStrOffset(t, 3, w("\xB0"), -1, cs), 2) << cs;
    }
}

TEST(SubStr, NextAndLastFindOverlappingOccurrences)
{
    char text[] = "aaaa";
    std::vector<int> found;
    // T_GetNextSubStr resumes one character after the start of the last hit, not after its end, so
    // hits may overlap.
    for (char *p = T_GetFirstSubStr(text, -1, w("aa"), -1, 0); p; p = T_GetNextSubStr(p, -1, w("aa"), -1, 0))
        found.push_back(static_cast<int>(p - text));
    EXPECT_EQ(found, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(T_GetLastSubStr(text, -1, w("aa"), -1, 0), text + 2);
    EXPECT_EQ(T_GetLastSubStr(text, -1, w("b"), -1, 0), nullptr);
    // in GB18030 the search steps over whole characters
    const std::string gb = enc("中a中a", 1);
    EXPECT_EQ(T_GetLastSubStr(w(gb), -1, w("a"), -1, 1), w(gb) + 5);
    EXPECT_EQ(T_GetNextSubStr(w(gb), -1, w(enc("中", 1)), -1, 1), w(gb) + 3);
    // the length counts again from each new starting point
    char abab[] = "abab";
    EXPECT_EQ(T_GetFirstSubStr(abab, 2, w("ab"), -1, 0), abab);
    // From offset 1, length 2 allows starts at 1 and 2, so the hit at 2 counts although it lies
    // outside the first two bytes of the array.
    EXPECT_EQ(T_GetFirstSubStr(abab + 1, 2, w("ab"), -1, 0), abab + 2);
    EXPECT_EQ(T_GetFirstSubStr(abab + 3, 2, w("ab"), -1, 0), nullptr);
    EXPECT_EQ(T_GetNextSubStr(abab, 2, w("ab"), -1, 0), abab + 2);
    EXPECT_EQ(T_GetLastSubStr(abab, 2, w("ab"), -1, 0), abab + 2);
    EXPECT_EQ(T_GetLastSubStr(abab, 1, w("ab"), -1, 0), abab);
    char spaced[] = "a..a..a";
    // The hits are at 0, 3 and 6. The next search counts its length from the character after the
    // hit: length 3 covers 1 to 3, then 4 to 6, and reaches the last one, while length 2 covers
    // only 1 and 2 and stays at 0.
    EXPECT_EQ(T_GetLastSubStr(spaced, 4, w("a"), -1, 0), spaced + 6);
    EXPECT_EQ(T_GetLastSubStr(spaced, 3, w("a"), -1, 0), spaced + 6);
    EXPECT_EQ(T_GetLastSubStr(spaced, 2, w("a"), -1, 0), spaced);
    EXPECT_EQ(T_GetNextSubStr(spaced, 4, w("a"), -1, 0), spaced + 3);
    EXPECT_EQ(T_GetNextSubStr(spaced + 3, 3, w("a"), -1, 0), spaced + 6);
    EXPECT_EQ(T_GetNextSubStr(spaced + 3, 2, w("a"), -1, 0), nullptr);
    EXPECT_EQ(T_GetNextSubStr(spaced + 6, 4, w("a"), -1, 0), nullptr);
    EXPECT_EQ(T_GetNextSubStr(spaced + 6, -1, w("a"), -1, 0), nullptr);
    // the step over an occurrence is one whole character even where it reaches past the
    // length, so a search never starts inside a character
    const std::string gbs = enc("中中", 1); // D6 D0 D6 D0
    EXPECT_EQ(T_GetNextSubStr(w(gbs), 2, w(enc("中", 1)), -1, 1), w(gbs) + 2);
    EXPECT_EQ(T_GetLastSubStr(w(gbs), 1, w(enc("中", 1)), -1, 1), w(gbs) + 2);
    // Stepping a single byte because of length 1 would land on D0 and find D0 D6 inside two
    // characters.
    EXPECT_EQ(T_GetNextSubStr(w(gbs), 1, w("\xD0\xD6"), -1, 1), nullptr);
}

TEST(Search, NothingReadPastTheLengthOrTheNul)
{
    testkit::GuardBuffer buffer(16);
    // with a length: the bytes end at the guard page, no NUL
    char *t = buffer.fill("  ab\n \xB0", 7);
    int valid = 0;
    EXPECT_EQ(T_GetValidStrOffset(t, 7, &valid), 2);
    EXPECT_EQ(valid, 5);
    // No line end stands among the leading blanks, so the first line with text starts at 0, where
    // T_GetValidStrOffset skips the indent and gives 2.
    EXPECT_EQ(T_GetValidLineOffset(t, 7, &valid), 0);
    EXPECT_EQ(T_CompareCaseStr(t, w("  AB\n \xB0"), 7, 1), 0);
    EXPECT_EQ(T_CompareCaseStr(t, w("  AB\n \xB0"), 7, 0), 0);
    // a search text keeps its NUL, which ends the search even where the length reaches past it
    t = buffer.fill("  ab\n \xB0", 8);
    EXPECT_EQ(T_GetLastSubStr(t, 7, w("b"), -1, 1), t + 3);
    // Length 4 from offset 3 reaches beyond the NUL at 7, so the search has to stop there by
    // itself.
    EXPECT_EQ(T_GetNextSubStr(t + 3, 4, w("b"), -1, 1), nullptr);
    EXPECT_EQ(T_GetNextSubStr(t + 3, 4, w("\xB0"), -1, 1), t + 6);
    EXPECT_NE(T_CompareWildcardStr(w("a"), w("b"), 0, 0, 1), 0);
    // texts of every size and alignment whose NUL is the last readable byte, searched
    // without a length and with one that reaches past the NUL
    for (size_t size = 1; size <= 40; ++size) {
        t = buffer.fill(std::string(size, 'a').c_str(), size + 1);
        for (unsigned cs = 0; cs <= 3; ++cs)
            for (int length : {-1, int(size) + 8}) {
                EXPECT_EQ(T_GetFirstSubStrOffset(t, length, w("z"), -1, cs), -1) << size;
                EXPECT_EQ(T_GetFirstSubStrOffset(t, length, w("aa"), -1, cs), size > 1 ? 0 : -1) << size;
                EXPECT_EQ(T_GetLastSubStr(t, length, w("a"), -1, cs), t + size - 1) << size << " " << cs;
            }
        // two-byte characters only: the pattern stands at every odd offset, never at a boundary
        std::string pairs;
        while (pairs.size() < 2 * size) pairs += "\xD6\xD0";
        t = buffer.fill(pairs.c_str(), pairs.size() + 1);
        for (int length : {-1, int(pairs.size()) + 8}) {
            // D0 D6 stands at 1, 3, 5 and so on, each time across two characters. Charset 1 must
            // refuse them all, while charset 0 takes the first as soon as there are two pairs.
            EXPECT_EQ(T_GetFirstSubStrOffset(t, length, w("\xD0\xD6"), -1, 1), -1) << size;
            EXPECT_EQ(T_GetFirstSubStrOffset(t, length, w("\xD0\xD6"), -1, 0), size > 1 ? 1 : -1) << size;
            EXPECT_EQ(T_GetLastSubStr(t, length, w("\xD6"), -1, 2), t + pairs.size() - 2) << size;
        }
    }
    // without a length: the NUL is the last readable byte, after lead bytes of each charset
    const char *ends[] = {"x\xB0", "x\x81\x30\x81", "x\xF0\x9F", "x\xED\xA0\x80\xED", "x\xA6"};
    for (const char *end : ends) {
        t = buffer.fill(end, strlen(end) + 1);
        for (unsigned cs = 0; cs <= 3; ++cs) {
            EXPECT_EQ(T_GetFirstSubStrOffset(t, -1, w("z"), -1, cs), -1);
            EXPECT_EQ(T_GetFirstAnyCharOffset(t, -1, w("z"), cs), -1);
            EXPECT_EQ(T_GetLastSubStr(t, -1, w("x"), -1, cs), t);
            EXPECT_NE(T_CompareCaseStr(t, w("X\xB0\x41\x42\x43"), -1, cs), 0);
            EXPECT_NE(T_CompareWildcardStr(t, w("*?z"), 0, 0, cs), 0);
            EXPECT_EQ(T_CompareWildcardStr(t, w("x*"), 0, 0, cs), 0);
        }
    }
}

TEST(CharOffset, FirstByteOfWholeCharacters)
{
    EXPECT_EQ(T_GetFirstCharOffset(w("\xA6\x5C\x5C"), -1, '\\', 2), 2);
    EXPECT_EQ(T_GetFirstCharOffset(w("\xA6\x5C\x5C"), -1, '\\', 0), 1);
    // The terminator is not part of the text, so searching for NUL finds nothing, unlike strchr.
    EXPECT_EQ(T_GetFirstCharOffset(w("abc"), -1, '\0', 0), -1);
    EXPECT_EQ(T_GetFirstCharOffset(w("abc"), 2, 'c', 0), -1);
    EXPECT_EQ(T_GetFirstAnyCharOffset(w("\xA6\x5C;x,"), -1, w(",;"), 2), 2);
    EXPECT_EQ(T_GetFirstAnyCharOffset(w("abc"), -1, w(""), 0), -1);
    EXPECT_EQ(T_GetFirstAnyCharOffset(w("abc"), -1, nullptr, 0), -1);
    // a lead byte in the set finds the character it starts
    const std::string gb = enc("a中b", 1);
    EXPECT_EQ(T_GetFirstAnyCharOffset(w(gb), -1, w(gb.substr(1, 1)), 1), 1);
}

TEST(ValidOffset, TrimsAsciiWhiteSpace)
{
    int valid = -1;
    EXPECT_EQ(T_GetValidStrOffset(w("  ab \t"), -1, &valid), 2);
    EXPECT_EQ(valid, 2);
    EXPECT_EQ(T_GetValidStrOffset(w("   "), -1, &valid), -1);
    EXPECT_EQ(valid, 0);
    // Length 4 leaves " a b", so three bytes from offset 1 are valid and the blank between them
    // stays.
    EXPECT_EQ(T_GetValidStrOffset(w(" a b c "), 4, &valid), 1);
    EXPECT_EQ(valid, 3);
    EXPECT_EQ(T_GetValidStrOffset(w(" \xA1\xA1 "), -1, &valid), 1);   // bytes above 0x7F are kept
    EXPECT_EQ(valid, 2);
    EXPECT_EQ(T_GetValidLineOffset(w("\n  ab"), -1, &valid), 1);
    EXPECT_EQ(valid, 4);
    // Blank lines are dropped but the indent of the first line with text is kept: that line starts
    // at 4 with a tab, a blank and x, and the trailing blank and line end are cut, which leaves 3.
    EXPECT_EQ(T_GetValidLineOffset(w(" \r\n\n\t x \n"), -1, &valid), 4);
    EXPECT_EQ(valid, 3);
    EXPECT_EQ(T_GetValidLineOffset(w("  ab"), -1, &valid), 0);
    EXPECT_EQ(valid, 4);
    EXPECT_EQ(T_GetValidLineOffset(w("\n \n "), -1, &valid), -1);
    EXPECT_EQ(T_GetValidLineOffset(nullptr, -1, &valid), -1);
}

TEST(MultiStr, SegmentJoinAndFind)
{
    // The text is an array because splitting rewrites it in place: items are trimmed, empty ones
    // dropped and the rest packed with a NUL after each. The returned count is what joining needs
    // to know where the list ends.
    char text[] = " a , ,b";
    EXPECT_EQ(T_SegmentMultiStr(text, w(","), 0), 2);
    EXPECT_EQ(std::string(text, 4), std::string("a\0b\0", 4));
    T_UnSegmentMultiStr(text, 2, ',');
    EXPECT_STREQ(text, "a,b");

    char blanks[] = " ; ;  ";
    EXPECT_EQ(T_SegmentMultiStr(blanks, w(";"), 0), 0);
    // With no items left, the buffer is still made an empty string.
    EXPECT_STREQ(blanks, "");
    EXPECT_EQ(T_SegmentMultiStr(nullptr, w(";"), 0), 0);

    // a separator byte inside a BIG5 character does not split it
    std::string big5 = "x \xA6\x5C" "y \\ z";
    EXPECT_EQ(T_SegmentMultiStr(w(big5), w("\\"), 2), 2);
    // The first item is x, a blank, A6 5C and y, five bytes and a NUL, so the second starts at 6.
    EXPECT_STREQ(big5.c_str(), "x \xA6\x5Cy");
    EXPECT_STREQ(big5.c_str() + 6, "z");

    // The result is the byte offset of the item, not its index, and only whole items count: "ab"
    // is found at 2 although written "AB", but "b" alone is no item.
    EXPECT_EQ(T_FindFromMultiStr(w("x;AB;c"), w("ab"), w(";"), 0), 2);
    EXPECT_EQ(T_FindFromMultiStr(w("x;AB;c"), w("b"), w(";"), 0), -1);
    EXPECT_EQ(T_FindFromMultiStr(w("x;AB;c"), w("C"), w(";"), 0), 5);
    EXPECT_EQ(T_FindFromMultiStr(w("x; ab"), w("ab"), w(";"), 0), -1);   // items are not trimmed
    EXPECT_EQ(T_FindFromMultiStr(w("Été,b"), w("été"), w(","), 3), 0);
    EXPECT_EQ(T_FindFromMultiStr(w(""), w("a"), w(";"), 0), -1);
}

TEST(CompareCaseStr, AsciiAndLettersBeyond)
{
    struct Case {
        const char *a, *b;
        int n;
        unsigned int cs;
        int sign;
    };
    const Case cases[] = {
        {"abc", "ABC", -1, 0, 0},
        {"abc", "ABD", -1, 0, -1},
        {"abcX", "ABCy", 3, 0, 0},
        {"É", "é", -1, 3, 0},
        {"ÀÉÎÕÜ", "àéîõü", -1, 3, 0},
        {"ΑΒΓ Ωmega", "αβγ ωMEGA", -1, 3, 0},
        {"ПРИВЕТ", "привет", -1, 3, 0},
        {"Ǆ", "ǆ", -1, 3, 0},
        {"É", "é", -1, 1, -1},     // 4 and 2 bytes in GB18030: never equal
        {"ΑΒΓ", "αβγ", -1, 1, 0},  // two bytes each way
        {"ΑΒΓ", "αβγ", -1, 2, 0},
        {"中a", "中A", -1, 1, 0},
        {"中a", "中b", -1, 1, -1},
        {"a", "ab", -1, 3, -1},
        {"abc", "abd", 2, 3, 0},
        {"x", "y", 0, 3, 0},
    };
    // Only the sign is compared, because the size of a difference is no part of what these rows
    // expect.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (const Case &c : cases) {
        // Charset 0 names no encoding, so its rows are built with 3; they are plain ASCII and come
        // out unchanged.
        const std::string a = enc(c.a, c.cs ? c.cs : 3), b = enc(c.b, c.cs ? c.cs : 3);
        EXPECT_EQ(sign(T_CompareCaseStr(w(a), w(b), c.n, c.cs)), c.sign) << c.a << " " << c.b << " " << c.cs;
        // Swapped arguments must give the opposite sign, so folding has to treat both sides alike.
        EXPECT_EQ(sign(T_CompareCaseStr(w(b), w(a), c.n, c.cs)), -c.sign) << c.b << " " << c.a << " " << c.cs;
    }
    // a trail byte that looks like an ASCII letter is not folded
    EXPECT_NE(T_CompareCaseStr(w("\xB0\x41"), w("\xB0\x61"), -1, 1), 0);
    // As plain bytes 41 and 61 are "A" and "a" and fold to the same letter; in charset 1 they are
    // second bytes of two different characters.
    EXPECT_EQ(T_CompareCaseStr(w("\xB0\x41"), w("\xB0\x61"), -1, 0), 0);
}

// A star of 0 selects the default "*"; with escape set, a backslash makes the character after it
// literal.
struct Wild {
    const char *text, *pattern;
    char star;
    int escape;
    bool matches;
};

TEST(Wildcard, Examples)
{
    // "abcabd" against "*ab?" needs a second try: the first "ab" leaves "c" for the "?" and then
    // "bd" too many, the one at 3 fits to the end. A "?" right after a star takes the next
    // character and a literal behind it must follow at once, so "*?c" fails on "abc" while "*?"
    // alone accepts the whole rest.
    const Wild cases[] = {
        {"abc", "a*", 0, 0, true},     {"abc", "*c", 0, 0, true},     {"abc", "a?c", 0, 0, true},
        {"abc", "???", 0, 0, true},    {"abc", "a*b*c", 0, 0, true},  {"abc", "*?", 0, 0, true},
        {"abc", "a**c", 0, 0, true},   {"abc", "ab*", 0, 0, true},    {"abc", "abd", 0, 0, false},
        {"abc", "a??c", 0, 0, false},  {"abc", "????", 0, 0, false},  {"abc", "*b", 0, 0, false},
        {"abc", "*?c", 0, 0, false},   {"abc", "*?*c", 0, 0, true},   {"", "*", 0, 0, true},
        {"", "", 0, 0, true},          {"", "a", 0, 0, false},        {"a", "", 0, 0, false},
        {"a*c", "a\\*c", 0, 1, true},  {"abc", "a\\*c", 0, 1, false}, {"a\\bc", "a\\*c", 0, 0, true},
        {"abc", "a%", '%', 0, true},   {"a*", "a*", '%', 0, true},    {"abc", "a*", '%', 0, false},
        {"abcabd", "*ab?", 0, 0, true}, {"ABC", "abc", 0, 0, false},  {"a?c", "a\\?c", 0, 1, true},
        {"abc", "a\\?c", 0, 1, false},
    };
    for (const Wild &c : cases)
        EXPECT_EQ(T_CompareWildcardStr(w(c.text), w(c.pattern), c.star, c.escape, 0) == 0, c.matches)
            << c.text << " ~ " << c.pattern;
    EXPECT_EQ(T_CompareWildcardStr(nullptr, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(T_CompareWildcardStr(nullptr, w("*"), 0, 0, 0), -1);
    EXPECT_EQ(T_CompareWildcardStr(w("a"), nullptr, 0, 0, 0), -1);
    // without wildcards the result orders the texts; with them it is -1
    EXPECT_GT(T_CompareWildcardStr(w("abd"), w("abc"), 0, 0, 0), 0);
    EXPECT_LT(T_CompareWildcardStr(w("abc"), w("abd"), 0, 0, 0), 0);
    // A text that goes on after a pattern without wildcards is the greater one, hence 1; a single
    // "?" in the pattern turns such a result into -1.
    EXPECT_EQ(T_CompareWildcardStr(w("abcd"), w("abc"), 0, 0, 0), 1);
    EXPECT_EQ(T_CompareWildcardStr(w("xbcd"), w("?bc"), 0, 0, 0), -1);
    // "?" takes a whole character, and a run is found only at a character start
    EXPECT_EQ(T_CompareWildcardStr(w(enc("中b", 1)), w("?b"), 0, 0, 1), 0);
    EXPECT_NE(T_CompareWildcardStr(w(enc("中b", 1)), w("??b"), 0, 0, 1), 0);
    EXPECT_NE(T_CompareWildcardStr(w("\xB0\x41"), w("*A"), 0, 0, 1), 0);
    EXPECT_EQ(T_CompareWildcardStr(w("\xB0\x41"), w("*A"), 0, 0, 0), 0);
}

// ---- the algorithm as written down, with no shortcut, to compare against ----

// The character step within room bytes (the NUL stops every multibyte form).
int slow_step(const char *s, unsigned cs, long room = 0x7FFFFFFF)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    auto in = [](unsigned char c, int lo, int hi) { return c >= lo && c <= hi; };
    // With one byte of room no multibyte form fits, so a character cut by the limit is stepped
    // over byte by byte. The checks below run from left to right and stop at a NUL, which lies in
    // none of the trail ranges.
    if (p[0] < 0x80 || room < 2) return 1;
    if (cs == 1) {
        if (!in(p[0], 0x81, 0xFE)) return 1;
        // The two-byte form is decided by the second byte alone: 0x40 to 0xFE without 0x7F. The
        // four-byte form has a digit there, so the two cannot be confused.
        if (in(p[1], 0x40, 0xFE) && p[1] != 0x7F) return 2;
        if (room >= 4 && in(p[1], 0x30, 0x39) && in(p[2], 0x81, 0xFE) && in(p[3], 0x30, 0x39)) return 4;
        return 1;
    }
    if (cs == 2) return in(p[0], 0x81, 0xFE) && in(p[1], 0x40, 0xFE) && p[1] != 0x7F && p[1] != 0x80 ? 2 : 1;
    if (cs != 3) return 1;
    auto trail = [&](unsigned char c) { return in(c, 0x80, 0xBF); };
    if (in(p[0], 0xC2, 0xDF)) return trail(p[1]) ? 2 : 1;
    if (in(p[0], 0xE0, 0xEF)) {
        // The surrogate pair has to be tested before the three-byte form, which refuses ED
        // followed by A0 or more; a half without its partner then advances one byte.
        if (room >= 6 && p[0] == 0xED && in(p[1], 0xA0, 0xAF) && trail(p[2]) && p[3] == 0xED &&
            in(p[4], 0xB0, 0xBF) && trail(p[5]))
            return 6;
        // The narrower second-byte ranges refuse overlong forms after E0 and surrogates after ED.
        return room >= 3 && in(p[1], p[0] == 0xE0 ? 0xA0 : 0x80, p[0] == 0xED ? 0x9F : 0xBF) && trail(p[2]) ? 3 : 1;
    }
    // F0 needs 90 or more to rule out overlong forms, and F4 ends at 8F because the last code
    // point is 10FFFF.
    if (in(p[0], 0xF0, 0xF4))
        return room >= 4 && in(p[1], p[0] == 0xF0 ? 0x90 : 0x80, p[0] == 0xF4 ? 0x8F : 0xBF) && trail(p[2]) &&
                       trail(p[3])
                   ? 4
                   : 1;
    return 1;
}

// The search as written down: step over every character and compare there.
int slow_first(const std::string &text, int length, const std::string &pattern, unsigned cs)
{
    // The limit bounds where a hit starts and how far a step may look, but strncmp may compare
    // past it up to the NUL. An empty pattern would match at the first character here, so callers
    // pass one with at least one byte.
    const char *t = text.c_str();
    for (int i = 0; t[i] && (length < 0 || i < length);
         i += slow_step(t + i, cs, length < 0 ? 0x7FFFFFFF : long(length) - i))
        if (strncmp(t + i, pattern.c_str(), pattern.size()) == 0) return i;
    return -1;
}

// Reference for T_CompareWildcardStr with plain recursion: 0 is a match, other values are the
// result expected without one. The star must already be resolved, since 0 has no default meaning
// here.
struct Slow {
    char star;
    bool escape;
    unsigned cs;

    bool only_stars(const char *p) const
    {
        while (*p == star) ++p;
        return !*p;
    }
    // Gives the length in bytes of the literal stretch up to the next wildcard. An escaped
    // wildcard does not end it, and the backslash is counted too.
    int run(const char *p) const
    {
        int i = 0;
        while (p[i] && p[i] != star && p[i] != '?') {
            if (escape && p[i] == '\\' && !p[++i]) break;
            i += slow_step(p + i, cs);
        }
        return i;
    }
    int match(const char *t, const char *p) const
    {
        // wild remembers that some wildcard was passed, after which a failure no longer orders the
        // texts. pending is set for a "?" right after a star and lets the pattern end before the
        // text does; a literal clears it.
        bool wild = false, pending = false;
        while (*p) {
            if (!*t) return only_stars(p) ? 0 : -1;
            if (*p == '?') {
                t += slow_step(t, cs);
                wild = true;
                ++p;
            } else if (*p == star) {
                while (*p == star) ++p;
                wild = true;
                pending = false;
                if (!*p) return 0;
                if (*p == '?') {
                    pending = true;
                    continue;
                }
                const int n = run(p);
                // Each occurrence of the run is tried in turn with the rest of the pattern, so the
                // cost can explode with many stars; the test texts are kept short for that reason.
                // The search comes from the library and has its own comparison with slow_first.
                for (char *o = T_GetFirstSubStr(const_cast<char *>(t), -1, const_cast<char *>(p), n, cs); o;
                     o = T_GetNextSubStr(o, -1, const_cast<char *>(p), n, cs))
                    if (match(o + n, p + n) == 0) return 0;
                return -1;
            } else {
                const char *c = p;
                // A backslash with nothing behind it ends the comparison, since there is no
                // character for it to stand for.
                if (escape && *c == '\\' && !*++c) break;
                pending = false;
                const int k = slow_step(c, cs);
                if (strncmp(t, c, k) != 0) break;
                t += k;
                p = c + k;
            }
        }
        if (!*t) return only_stars(p) ? 0 : -1;
        // The pattern is used up while text remains: "abc" against "*?" matches through pending,
        // "abc" against "?" gives -1, and "abc" against "ab" gives 1.
        if (!*p) return pending ? 0 : (wild ? -1 : 1);
        if (wild) return -1;
        const int n = run(p);
        // Without wildcards the first differing stretch decides the order, and its size is limited
        // to the literal run so that a later wildcard is not compared as text.
        return n ? TSTRNCMP(t, p, n) : -1;
    }
};

TEST(Wildcard, SameResultsAsTheAlgorithmWrittenOut)
{
    std::mt19937 random(7);
    struct Alphabet {
        unsigned cs;
        // The star is listed twice to come up more often. "\xA9" alone is the second byte of
        // \xC3\xA9 and must not be found inside it.
        std::vector<std::string> text, pattern;
    };
    // characters whose trail bytes look like the pattern's letters, and the wildcards as text
    const Alphabet alphabets[] = {
        {1, {"a", "b", "A", "\xB0\x41", "\xD6\xD0", "\x81\x30\x81\x30", "*", "?", "\\"},
         {"a", "b", "A", "\xB0\x41", "\xD6\xD0", "\x81\x30\x81\x30", "*", "*", "?", "\\", "%"}},
        {3, {"a", "b", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "*", "?", "\\"},
         {"a", "b", "\xC3\xA9", "\xE4\xB8\xAD", "\xA9", "*", "*", "?", "\\", "%"}},
    };
    int matched = 0;
    for (const Alphabet &al : alphabets) {
        for (int round = 0; round < 4000; ++round) {
            std::string text, pattern;
            for (int k = random() % 12; k > 0; --k) text += al.text[random() % al.text.size()];
            for (int k = random() % 8; k > 0; --k) pattern += al.pattern[random() % al.pattern.size()];
            // A star of 0 comes in three of four rounds and tests the default; "%" makes "*" an
            // ordinary character.
            const char star = random() % 4 ? 0 : '%';
            const int escape = random() % 2;
            const Slow slow{star ? star : '*', escape != 0, al.cs};
            const int expected = slow.match(text.c_str(), pattern.c_str());
            // The exact value is compared, not just match or no match, so the ordering results are
            // checked as well.
            ASSERT_EQ(T_CompareWildcardStr(w(text), w(pattern), star, escape, al.cs), expected)
                << "text " << text << " pattern " << pattern << " star " << (star ? star : '*')
                << " escape " << escape << " charset " << al.cs;
            matched += expected == 0;
        }
    }
    EXPECT_GT(matched, 400); // the random cases do exercise matches
}

TEST(Wildcard, ManyStarsTakeLinearTime)
{
    struct Case {
        std::string text, pattern;
        unsigned cs;
        bool matches;
    };
    std::string stars_a, stars_zh, stars_q, zh;
    for (int k = 0; k < 2048; ++k) zh += "\xD6\xD0";
    // Twenty star groups over 4096 letters with no "b" at the end: a matcher that goes back to
    // each earlier star on failure would try a vast number of ways to place them before giving up.
    for (int k = 0; k < 20; ++k) stars_a += "*a", stars_zh += "*中", stars_q += "*?*a";
    const Case cases[] = {
        {std::string(4096, 'a'), stars_a + "*b", 0, false},
        {std::string(4096, 'a') + "b", stars_a + "*b", 0, true},
        {zh, enc(stars_zh + "*b", 1), 1, false},
        {zh + "b", enc(stars_zh + "*b", 1), 1, true},
        {std::string(4096, 'a'), stars_q + "b", 3, false},
    };
    for (const Case &c : cases) {
        const DWORD start = GetTickCount();
        EXPECT_EQ(T_CompareWildcardStr(w(c.text), w(c.pattern), 0, 0, c.cs) == 0, c.matches);
        // The unsigned difference stays right when the tick counter wraps to 0, and 500 ms is far
        // above its resolution of some 16 ms.
        EXPECT_LT(GetTickCount() - start, 500u) << c.pattern;
    }
}

TEST(Wildcard, TensOfThousandsOfStarGroupsKeepTheStackBounded)
{
    // each star group once took a level of recursion: these overflowed the stack
    std::string many_a, many_zh;
    // Each group needs a character of its own, so 50000 groups match exactly 50000 letters, while
    // 1000 or 200 letters fail. The cases cover both outcomes at full depth.
    for (int k = 0; k < 50000; ++k) many_a += "*a", many_zh += "*中";
    const std::string zh = enc(std::string("中") + "x", 1);
    struct Case {
        std::string text, pattern;
        unsigned cs;
        int expected;
    } cases[] = {
        {std::string(60000, 'a') + "b", many_a + "*b", 0, 0},
        {std::string(1000, 'a'), many_a + "*b", 0, -1},
        {std::string(200, 'a'), many_a, 0, -1},
        {std::string(50000, 'a'), many_a, 3, 0},
        {zh, enc(many_zh, 1), 1, -1},
    };
    // Only the size is printed, as the texts run to tens of thousands of bytes.
    for (const Case &c : cases)
        EXPECT_EQ(T_CompareWildcardStr(w(c.text), w(c.pattern), 0, 0, c.cs), c.expected) << c.text.size();
}

// The fast search finds what stepping over every character finds, in texts
// full of occurrences inside characters and of characters cut by the length.
TEST(SubStr, SameResultsAsSteppingOverEveryCharacter)
{
    // Pieces join into misleading neighbours: \xD6\xD0 twice contains \xD0\xD6, and a lone \x81
    // may take the byte of the next piece as its trail.
    struct Alphabet {
        unsigned cs;
        std::vector<std::string> pieces;
    };
    // characters whose later bytes look like letters, digits, lead bytes or other characters
    const Alphabet alphabets[] = {
        {1, {"a", "0", " ", "\xB0\x41", "\xD6\xD0", "\xD0\xD6", "\x81\x30\x81\x30", "\x81\x39\xEE\x39",
             "\x81", "\x30", "\xFF", "\x7F"}},
        {2, {"a", "\\", " ", "\xA6\x5C", "\xA4\xA4", "\xA4\x40", "\xF9\xFE", "\xA1", "\x80", "\xFF"}},
        {3, {"a", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xED\xA0\x80\xED\xB0\x80",
             "\xED", "\xA9", "\xE4\xB8", "\xC3"}},
    };
    std::mt19937 random(19);
    int found = 0;
    for (const Alphabet &al : alphabets) {
        for (int round = 0; round < 6000; ++round) {
            std::string text;
            for (int k = random() % 40; k > 0; --k) text += al.pieces[random() % al.pieces.size()];
            std::string pattern;
            if (!text.empty() && random() % 3) { // a piece of the text, from any byte
                // Starting at any byte often yields a pattern from the middle of a character,
                // which occurs as bytes but may have no hit at a boundary.
                const size_t at = random() % text.size();
                pattern = text.substr(at, 1 + random() % 6);
            } else {
                for (int k = 1 + random() % 3; k > 0; --k) pattern += al.pieces[random() % al.pieces.size()];
            }
            // One round in three sets a limit, from 0 up to one past the NUL, so an empty range
            // and a length beyond the text both occur.
            const int length = random() % 3 ? -1 : int(random() % (text.size() + 2));
            const int expected = slow_first(text, length, pattern, al.cs);
            ASSERT_EQ(T_GetFirstSubStrOffset(w(text), length, w(pattern), -1, al.cs), expected)
                << "charset " << al.cs << " length " << length << " text " << ::testing::PrintToString(text)
                << " pattern " << ::testing::PrintToString(pattern);
            found += expected >= 0;
        }
    }
    EXPECT_GT(found, 3000); // the random cases do find occurrences
}

} // namespace
