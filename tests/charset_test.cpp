/*
 * Tests conversions between Unicode code points and GB18030, BIG5 and UTF-8, then sequence numbers
 * and the locale and path charset settings. The helpers at the top rebuild codes by plain
 * arithmetic, and the tables from the two included reference files are expanded into arrays, so
 * the library is compared with values it did not compute. BIG5 and UTF-8 are also held against the
 * Windows conversion functions. Charset numbers used throughout are 0 for plain bytes, 1 for
 * GB18030, 2 for BIG5 and 3 for UTF-8. The settings tests depend on which value is assigned to the
 * thread and which to the process, so their calls must keep their order.
 */
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

#include "gb18030_ref.inc"
#include "big5_ref.inc"

// Taking the array by reference keeps its bound in the type, so a pointer passed by mistake does
// not compile.
template <class T, size_t N> constexpr size_t count_of(const T (&)[N]) { return N; }

// Makes failure messages readable: the bytes B0 A1 print as "B0A1". It stops at the NUL, so it
// suits codes without a zero byte inside.
std::string hex(const char *bytes)
{
    std::string s;
    char two[3];
    for (const char *p = bytes; *p; ++p) {
        // Without the cast a negative char would widen to FFFFFFB0, and the three-byte buffer
        // would cut that to "FF".
        snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(*p));
        s += two;
    }
    return s;
}

// Unpacks a code from the high byte down and drops leading zero bytes: 0xA2E3 gives two bytes and
// 0x81308130 gives four. Zero gives an empty string, which is what the encoders leave in their
// buffer on failure, so one comparison covers success and failure.
std::string bytes(unsigned long packed)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (unsigned char b = static_cast<unsigned char>(packed >> shift); b || !s.empty()) s += static_cast<char>(b);
    return s;
}

// Maximal runs of consecutive keys with consecutive values in sorted (key, value) pairs.
std::pair<size_t, size_t> count_runs(const std::vector<std::pair<unsigned, unsigned>> &sorted)
{
    // A run of one pair counts as a single: (5,9), (6,10), (8,11) gives one range and one single.
    // An empty list gives 0 and 0.
    size_t ranges = 0, singles = 0;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1].first == sorted[j].first + 1 &&
               sorted[j + 1].second == sorted[j].second + 1)
            ++j;
        (j > i ? ranges : singles) += 1;
        // Continuing after the run's last pair puts each pair in exactly one run.
        i = j + 1;
    }
    return {ranges, singles};
}

// ---- GB18030 ---------------------------------------------------------------

std::string gb_code_of_index(unsigned index)
{
    // Numbers the codes in byte order, two-byte ones first. There are 126 lead bytes with 190
    // trail bytes, so indexes 0 to 23939 are two-byte codes and four-byte codes start at 23940.
    std::string s;
    if (index < 23940) {
        unsigned t = index % 190;
        s += static_cast<char>(index / 190 + 0x81);
        // The trail skips 0x7F: t = 62 gives 0x7E and t = 63 gives 0x80.
        s += static_cast<char>((t >= 63 ? t + 1 : t) + 0x40);
    } else {
        unsigned x = index - 23940;
        // Mixed-radix digits: the last byte has 10 values, the third 126, the second 10, hence the
        // weights 10, 1260 and 12600. Index 63359 leaves x = 39419, which splits into 3, 1, 35 and
        // 9, the code 84 31 A4 39 of U+FFFF.
        s += static_cast<char>(0x81 + x / 12600);
        s += static_cast<char>(0x30 + x % 12600 / 1260);
        s += static_cast<char>(0x81 + x % 1260 / 10);
        s += static_cast<char>(0x30 + x % 10);
    }
    return s;
}

unsigned gb_index_of_code(const std::string &s)
{
    // Inverse of gb_code_of_index. The code must be two or four bytes long, since a length other
    // than 2 is read as four bytes. The unsigned pointer keeps bytes from 0x80 up positive in the
    // subtractions.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    // Trails above the hole at 0x7F lose one more: B0 A1 gives 47 * 190 + 161 - 65 = 9026.
    if (s.size() == 2) return (p[0] - 0x81) * 190 + p[1] - (p[1] <= 0x7E ? 0x40 : 0x41);
    return 23940 + (((p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
}

// Walks the mapping twice, from index to code point through the decoder and from code point to
// index through the encoder, so a fault in one direction cannot hide behind the other.
TEST(GB18030, EveryIndexBothWaysMatchesTheReference)
{
    // 63360 is the 65536 code points of the BMP less 128 ASCII and 2048 surrogates. The filler
    // 0xFFFFFFFF equals no real index, so a code point absent from the tables fails its comparison
    // below.
    std::vector<unsigned> cp_of(63360, 0), index_of(0x10000, 0xFFFFFFFF);
    // A range row holds the first code point, the first index and the length; a pair row holds a
    // code point and its index.
    for (const auto &r : kGbRefRanges)
        for (unsigned k = 0; k < r[2]; ++k) cp_of[r[1] + k] = r[0] + k, index_of[r[0] + k] = r[1] + k;
    for (const auto &p : kGbRefPairs) cp_of[p[1]] = p[0], index_of[p[0]] = p[1];

    for (unsigned index = 0; index < 63360; ++index) {
        std::string code = gb_code_of_index(index);
        unsigned length = 0;
        // A hole in the tables would leave 0 here, and a decoder that fails with 0 would then seem
        // to agree.
        ASSERT_NE(cp_of[index], 0u) << index;
        ASSERT_EQ(T_GB18030ToUnicode(code.data(), &length), cp_of[index]) << index;
        ASSERT_EQ(length, code.size());
    }
    std::vector<std::pair<unsigned, unsigned>> mapping;
    for (unsigned cp = 0x80; cp <= 0xFFFF; ++cp) {
        // Surrogates lie outside these tables: U+D800 encodes as 84 31 A5 30, which is index
        // 63360, one past the last entry.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        char out[8];
        unsigned long packed = T_UnicodeToGB18030(cp, out);
        ASSERT_EQ(bytes(packed), out) << cp;
        ASSERT_EQ(gb_index_of_code(out), index_of[cp]) << cp;
        // Code points arrive in rising order, which count_runs needs.
        mapping.push_back({cp, gb_index_of_code(out)});
    }
    // the table's shape: maximal runs stored as ranges, the rest as pairs
    auto [ranges, pairs] = count_runs(mapping);
    // Runs are counted from the encoder's output and rows from the tables. A range split in two
    // would change the row count but not the run count.
    EXPECT_EQ(ranges, 2751u);
    EXPECT_EQ(pairs, 7806u);
    EXPECT_EQ(count_of(kGbRefRanges), 2751u);
    EXPECT_EQ(count_of(kGbRefPairs), 7806u);
}

TEST(GB18030, Examples)
{
    struct Case { unsigned long code; const char *bytes; };
    // Mostly boundary values. U+FFFF at 84 31 A4 39 is followed directly by U+D800 at 84 31 A5 30,
    // while U+10000 starts again at 90 30 81 30.
    const Case cases[] = {
        {0x41, "A"}, {0x80, "\x81\x30\x81\x30"}, {0xFFFF, "\x84\x31\xA4\x39"},
        {0x10000, "\x90\x30\x81\x30"}, {0x10FFFF, "\xE3\x32\x9A\x35"},
        {0xD800, "\x84\x31\xA5\x30"}, {0xDFFF, "\x84\x32\xF3\x37"},
        {0xE7C7, "\xA8\xBC"}, {0x1E3F, "\x81\x35\xF4\x37"}, {0x20AC, "\xA2\xE3"},
        {0xE5E5, "\xA3\xA0"}, {0x554A, "\xB0\xA1"},
    };
    for (const Case &c : cases) {
        // The old content shows whether the encoder really writes and terminates its result.
        char out[8] = "junk";
        const unsigned long packed = T_UnicodeToGB18030(c.code, out);
        EXPECT_STREQ(out, c.bytes) << std::hex << c.code;
        // The call by charset number must give the same packed code, and it has to work with a
        // null output buffer.
        EXPECT_EQ(packed, T_UnicodeToLocal(c.code, nullptr, 1));
        EXPECT_EQ(bytes(packed), c.bytes);
        unsigned length = 0;
        EXPECT_EQ(T_GB18030ToUnicode(const_cast<char *>(c.bytes), &length), c.code) << hex(c.bytes);
        EXPECT_EQ(length, strlen(c.bytes));
    }
}

TEST(GB18030, Failures)
{
    char out[8] = "junk";
    EXPECT_EQ(T_UnicodeToGB18030(0x110000, out), 0u);
    EXPECT_STREQ(out, "");
    // Bad leads, bad trails and cut codes come first, then four-byte codes in unassigned areas. 84
    // 32 F3 38 is one past the code of U+DFFF, and E3 32 9A 36 is one past that of U+10FFFF.
    const char *bad[] = {
        "\x80", "\xFF", "\x81", "\x81\x7F", "\x81\xFF", "\x81\x30", "\x81\x30\x81", "\x81\x30\x80\x30",
        "\x81\x30\x81\x3A", "\x84\x32\xF3\x38", "\x84\x39\xFE\x39", "\x85\x30\x81\x30", "\x8F\x39\xFE\x39",
        "\xE3\x32\x9A\x36", "\xE4\x30\x81\x30", "\xFE\x39\xFE\x39",
    };
    for (const char *b : bad) {
        unsigned length = 7;
        EXPECT_EQ(T_GB18030ToUnicode(const_cast<char *>(b), &length), 0u) << hex(b);
    }
    // Empty text fails too but reports a length of 1, replacing the 7 set here.
    unsigned length = 7;
    EXPECT_EQ(T_GB18030ToUnicode(const_cast<char *>(""), &length), 0u);
    EXPECT_EQ(length, 1u);
}

// Every four-byte code: those that decode are exactly the BMP part, the
// surrogates after it and planes 1 to 16, and each encodes back to itself.
TEST(GB18030, FourByteCodeSpace)
{
    unsigned long decoded = 0;
    // The fifth byte stays 0 and ends the string for hex and for the comparison with the encoder's
    // output.
    char code[5] = {0, 0, 0, 0, 0};
    for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1)
        for (unsigned b2 = 0x30; b2 <= 0x39; ++b2)
            for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3)
                for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) {
                    code[0] = char(b1), code[1] = char(b2), code[2] = char(b3), code[3] = char(b4);
                    unsigned length = 0;
                    const unsigned long cp = T_GB18030ToUnicode(code, &length);
                    // Unassigned codes are skipped here; the total after the loops shows whether
                    // too many or too few decoded.
                    if (!cp) continue;
                    ++decoded;
                    ASSERT_EQ(length, 4u) << hex(code);
                    // Leads up to 0x84 cover the BMP and the surrogates, leads from 0x90 the
                    // higher planes. A code decoding under 0x85 to 0x8F fails.
                    const bool expected_area = b1 <= 0x84 || (b1 >= 0x90 && cp >= 0x10000);
                    ASSERT_TRUE(expected_area) << hex(code);
                    char back[8];
                    ASSERT_NE(T_UnicodeToGB18030(cp, back), 0u);
                    ASSERT_STREQ(back, code) << std::hex << cp;
                }
    // 39420 BMP codes are the 63360 of the first test less 23940 two-byte ones; then come 2048
    // surrogates and sixteen planes of 0x10000.
    EXPECT_EQ(decoded, 39420u + 2048u + 0x100000u);
}

// ---- BIG5 -----------------------------------------------------------------

std::string big5_code_of_number(unsigned number)
{
    // Numbers below 256 are single bytes. Two-byte codes follow from 256, with 126 leads of 189
    // trails each.
    if (number < 256) return std::string(1, static_cast<char>(number));
    unsigned x = number - 256, t = x % 189;
    // The trail jumps over 0x7F and 0x80: t = 62 gives 0x7E and t = 63 gives 0x81.
    return {static_cast<char>(x / 189 + 0x81), static_cast<char>((t >= 63 ? t + 2 : t) + 0x40)};
}

unsigned big5_number_of_code(const std::string &s)
{
    if (s.size() == 1) return static_cast<unsigned char>(s[0]);
    unsigned b1 = static_cast<unsigned char>(s[0]), b2 = static_cast<unsigned char>(s[1]);
    // Inverse of the step above, with 0x42 for trails past the two-byte hole: A4 40 gives 256 + 35
    // * 189 + 0 = 6871. Unlike the GB index, this number already includes the 256 single bytes.
    return 256 + (b1 - 0x81) * 189 + b2 - (b2 <= 0x7E ? 0x40 : 0x42);
}

bool is_private_use(unsigned long cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

// The system's code page 950 for one code; 0 when it has no character.
unsigned long system_decode(const std::string &code)
{
    WCHAR w[4];
    // The flag makes Windows fail on an invalid code instead of putting in a replacement
    // character, and a result of more than one unit counts as no character.
    int n = MultiByteToWideChar(950, MB_ERR_INVALID_CHARS, code.data(), static_cast<int>(code.size()), w, 4);
    return n == 1 ? w[0] : 0;
}

TEST(BIG5, EveryTwoByteCodeDecodesAsTheReferenceAndTheSystem)
{
    unsigned zeros = 0, hong_kong = 0;
    // 23814 is 126 * 189, all two-byte codes the numbering can express, assigned or not.
    for (unsigned number = 256; number < 256 + 23814; ++number) {
        std::string code = big5_code_of_number(number);
        unsigned length = 0;
        const unsigned long cp = T_BIG5ToUnicode(code.data(), &length);
        ASSERT_EQ(cp, kBig5RefDecode[number - 256]) << hex(code.c_str());
        // Codes without a character are counted against the total below and not compared with the
        // system, which may place them in private use.
        if (!cp) { ++zeros; continue; }
        ASSERT_EQ(length, 2u);
        const unsigned char trail = static_cast<unsigned char>(code[1]);
        // The numbering does produce trails 0x81 to 0xA0, but none may decode. Those 32 trails
        // under 126 leads make 4032 of the 4094 zeros expected below.
        ASSERT_FALSE(trail >= 0x81 && trail <= 0xA0) << hex(code.c_str());
        // Where we differ from the system, a Hong Kong character holds a code
        // that the system leaves on the private use area.
        const unsigned long system = system_decode(code);
        if (cp != system) {
            ++hong_kong;
            ASSERT_TRUE(is_private_use(system) && !is_private_use(cp)) << hex(code.c_str());
        }
    }
    EXPECT_EQ(zeros, 4094u);
    // A floor instead of an exact count, because the number depends on the system's table; it
    // still shows that the branch above was exercised.
    EXPECT_GT(hong_kong, 3000u);
}

TEST(BIG5, EncodingMatchesTheReferenceAndTheSystem)
{
    // Zero marks a code point without a BIG5 code, matching the number used below when the encoder
    // fails.
    std::vector<unsigned> number_of(0x10000, 0);
    for (const auto &r : kBig5RefRanges)
        for (unsigned k = 0; k < r[2]; ++k) number_of[r[0] + k] = r[1] + k;
    for (const auto &p : kBig5RefPairs) number_of[p[0]] = p[1];

    std::vector<std::pair<unsigned, unsigned>> mapping;
    unsigned exact = 0, one_way = 0;
    for (unsigned cp = 0x80; cp <= 0xFFFF; ++cp) {
        char out[8] = "junk";
        const unsigned long packed = T_UnicodeToBIG5(cp, out);
        // On failure both sides must be empty, so this also checks that "junk" was cleared.
        ASSERT_EQ(bytes(packed), out);
        if (cp >= 0xD800 && cp <= 0xDFFF) { ASSERT_EQ(packed, 0u); continue; }
        const unsigned number = packed ? big5_number_of_code(out) : 0;
        ASSERT_EQ(number, number_of[cp]) << std::hex << cp;
        if (!packed) continue;
        mapping.push_back({cp, number});
        // Several characters may share one code, so a code can decode to a different character
        // than the one encoded. U+00A5 encodes to A2 44, which decodes to U+FFE5, and counts as
        // one-way.
        unsigned length = 0;
        (T_BIG5ToUnicode(out, &length) == cp ? exact : one_way) += 1;

        // the system's mapping wherever it has one, best fit included; the
        // rest are Hong Kong characters that decode back
        WCHAR w = static_cast<WCHAR>(cp);
        char system[4];
        // Windows returns a positive length even when it puts in its default character; this flag
        // tells that case from a real mapping.
        BOOL used_default = FALSE;
        int n = WideCharToMultiByte(950, 0, &w, 1, system, sizeof system, nullptr, &used_default);
        if (n > 0 && !used_default) {
            ASSERT_EQ(std::string(system, n), out) << std::hex << cp;
        } else {
            // Where the system has no mapping, best fit cannot excuse a one-way result, so the
            // code must decode back exactly.
            ASSERT_EQ(T_BIG5ToUnicode(out, &length), cp) << std::hex << cp;
        }
    }
    EXPECT_EQ(exact, kBig5RefExact);
    EXPECT_EQ(one_way, kBig5RefOneWay);
    EXPECT_GT(one_way, 3500u);
    auto [ranges, pairs] = count_runs(mapping);
    EXPECT_EQ(ranges, count_of(kBig5RefRanges));
    EXPECT_EQ(pairs, count_of(kBig5RefPairs));
}

TEST(BIG5, PlaneTwoEncodesToTheCodeOfItsPrivateUseTwin)
{
    size_t next = 0, found = 0;
    // Runs from one code point before plane 2 to one after it, to catch a range check that is off
    // by one.
    for (unsigned long cp = 0x1FFFF; cp <= 0x30000; ++cp) {
        char out[8];
        const unsigned long packed = T_UnicodeToBIG5(cp, out);
        // Rows hold the low 16 bits of the code point and the BIG5 number. They must be in rising
        // order, because next moves on only after a match.
        const bool listed = next < count_of(kBig5RefPlane2) && kBig5RefPlane2[next][0] + 0x20000ul == cp;
        if (!listed) { ASSERT_EQ(packed, 0u) << std::hex << cp; continue; }
        ASSERT_EQ(big5_number_of_code(out), kBig5RefPlane2[next][1]);
        unsigned length = 0;
        // The way back is deliberately not a round trip: the shared code decodes to the private
        // use character.
        ASSERT_TRUE(is_private_use(T_BIG5ToUnicode(out, &length))) << std::hex << cp;
        ++next, ++found;
    }
    EXPECT_EQ(found, count_of(kBig5RefPlane2));
    EXPECT_GT(found, 1600u);
}

TEST(BIG5, Examples)
{
    // decodes_back is false for best-fit characters: U+00C0 becomes a plain "A", which decodes to
    // U+0041.
    struct Case { unsigned long code; const char *bytes; bool decodes_back; };
    const Case cases[] = {
        {0xEEB8, "\x81\x40", true}, {0x80, "\x80", true}, {0xF8F8, "\xFF", true},
        {0x00A1, "!", false}, {0x00C0, "A", false}, {0x00C5, "A", false},
        {0x00A5, "\xA2\x44", false}, {0xFFE5, "\xA2\x44", true}, {0x4E00, "\xA4\x40", true},
    };
    for (const Case &c : cases) {
        char out[8] = "junk";
        EXPECT_EQ(bytes(T_UnicodeToBIG5(c.code, out)), c.bytes) << std::hex << c.code;
        EXPECT_STREQ(out, c.bytes);
        unsigned length = 0;
        EXPECT_EQ(T_BIG5ToUnicode(out, &length) == c.code, c.decodes_back) << std::hex << c.code;
        EXPECT_EQ(length, strlen(c.bytes));
    }
    char out[8] = "junk";
    // A surrogate, a value beyond Unicode, the starts of planes 1 and 3, and a noncharacter; each
    // must return 0 and leave an empty string.
    for (unsigned long code : {0xD800ul, 0x110000ul, 0x10000ul, 0x30000ul, 0xFFFEul}) {
        EXPECT_EQ(T_UnicodeToBIG5(code, out), 0u) << std::hex << code;
        EXPECT_STREQ(out, "");
    }
    // Trails in the hole or outside the range, a lead without its trail, and well-formed pairs
    // with no character.
    for (const char *b : {"\x81\x7F", "\x81\x80", "\x81\xFF", "\xA1\x3F", "\xA1", "\xA3\xC0", "\x81\xA0"}) {
        unsigned length = 0;
        EXPECT_EQ(T_BIG5ToUnicode(const_cast<char *>(b), &length), 0u) << hex(b);
    }
}

// ---- UTF-8 ------------------------------------------------------------------

// RFC 3629 as the system reads it (surrogate code points aside).
bool system_accepts_utf8(const unsigned char *b, int n)
{
    // The length is passed explicitly, so zero bytes count as data. Four bytes yield at most four
    // units, so a full buffer cannot be mistaken for invalid input.
    WCHAR w[4];
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char *>(b), n, w, 4) > 0;
}

TEST(UTF8, EveryCodePointEncodesAsTheSystemAndDecodesBack)
{
    // Starts at 1 because the decoder returns 0 for failure.
    for (unsigned long cp = 1; cp <= 0x10FFFF; ++cp) {
        char out[8];
        const unsigned long packed = T_UnicodeToUTF8(cp, out);
        ASSERT_EQ(bytes(packed), out);
        if (cp < 0xD800 || cp > 0xDFFF) {
            WCHAR w[2];
            // Windows takes UTF-16, so higher planes are split into a pair: U+1F600 becomes D83D
            // DE00. The low half needs no subtraction, since 0x10000 has no bits in its lowest
            // ten.
            int wn = cp < 0x10000 ? (w[0] = WCHAR(cp), 1)
                                  : (w[0] = WCHAR(0xD800 + ((cp - 0x10000) >> 10)), w[1] = WCHAR(0xDC00 + (cp & 0x3FF)), 2);
            // Zeroed because the conversion writes no NUL when given an explicit length.
            char system[8] = {};
            WideCharToMultiByte(CP_UTF8, 0, w, wn, system, sizeof system, nullptr, nullptr);
            ASSERT_STREQ(out, system) << std::hex << cp;
        } else {
            // Surrogates are refused by the system, so the expected bytes are computed. For
            // U+DE00, 0x600 >> 6 is 0x18, added to the middle byte A0 to give ED B8 80.
            ASSERT_EQ(packed, 0xEDA080ul + ((cp - 0xD800) >> 6 << 8) + (cp & 0x3F)) << std::hex << cp;
        }
        unsigned length = 0;
        ASSERT_EQ(T_UTF8ToUnicode(out, &length), cp);
        ASSERT_EQ(length, strlen(out));
    }
    char out[8] = "junk";
    EXPECT_EQ(T_UnicodeToUTF8(0x110000, out), 0u);
    EXPECT_STREQ(out, "");
}

// Every first byte with every second and third byte, and four-byte forms
// around every trail boundary: accepted exactly where RFC 3629 accepts them,
// plus the three-byte surrogates ED A0..BF xx.
TEST(UTF8, AcceptsExactlyTheRfcRanges)
{
    // Values on both sides of the limits of trail bytes, 80 to BF, and of the narrower second-byte
    // ranges. They serve as fourth bytes.
    const unsigned char edges[] = {0x00, 0x3F, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    unsigned char b[8] = {};
    for (unsigned b0 = 0x01; b0 <= 0xFF; ++b0) {
        for (unsigned b1 = 0; b1 <= 0xFF; ++b1) {
            // Shorter forms do not use a third byte, so one pass with a zero there is enough and
            // also ends the text.
            const bool deep = b0 >= 0xE0;
            for (unsigned b2 = 0; b2 <= (deep ? 0xFFu : 0u); ++b2) {
                const size_t quads = b0 >= 0xF0 ? sizeof edges : 1;
                for (size_t q = 0; q < quads; ++q) {
                    b[0] = b0, b[1] = b1, b[2] = b2, b[3] = b0 >= 0xF0 ? edges[q] : 0;
                    // Thins out the four-byte forms: third bytes just inside and just outside the
                    // trail range stand for the rest.
                    if (b0 >= 0xF0 && (b2 != 0x80 && b2 != 0xBF && b2 != 0x7F && b2 != 0xC0)) continue;
                    // The length follows from the first byte alone. Stray trails and leads beyond
                    // F4 also get one, and the system rejects them.
                    int n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
                    // The one place where the decoder accepts more than the system does.
                    const bool surrogate = b0 == 0xED && b1 >= 0xA0 && b1 <= 0xBF && (b2 & 0xC0) == 0x80;
                    const bool valid = surrogate || system_accepts_utf8(b, n);
                    unsigned length = 0;
                    const unsigned long cp = T_UTF8ToUnicode(reinterpret_cast<char *>(b), &length);
                    ASSERT_EQ(cp != 0, valid) << std::hex << b0 << " " << b1 << " " << b2 << " " << unsigned(b[3]);
                    if (valid) {
                        ASSERT_EQ(length, unsigned(n));
                    }
                }
            }
        }
    }
}

TEST(UTF8, SurrogatePairs)
{
    // A joined pair takes six bytes. In the other cases length 3 leaves the second sequence for
    // the next call.
    struct Case { const char *bytes; unsigned long code; unsigned length; };
    const Case cases[] = {
        {"\xED\xA0\xBD\xED\xB8\x80", 0x1F600, 6},
        {"\xED\xA0\xBD", 0xD83D, 3},               // high alone
        {"\xED\xA0\xBD\xED\xA0\xBD", 0xD83D, 3},   // high after high
        {"\xED\xA0\xBD\xED\x9F\xBF", 0xD83D, 3},   // followed by U+D7FF
        {"\xED\xB8\x80\xED\xA0\xBD", 0xDE00, 3},   // low first
        {"\xED\xAF\xBF\xED\xBF\xBF", 0x10FFFF, 6},
        {"\xED\xA0\x80\xED\xB0\x80", 0x10000, 6},
    };
    for (const Case &c : cases) {
        unsigned length = 0;
        EXPECT_EQ(T_UTF8ToUnicode(const_cast<char *>(c.bytes), &length), c.code) << hex(c.bytes);
        EXPECT_EQ(length, c.length) << hex(c.bytes);
    }
}

// ---- all charsets -------------------------------------------------------------

// A character cut short by the end of the text fails without a read past its NUL.
TEST(Decoders, TruncatedCharacterAtTheEndOfTheBuffer)
{
    struct Case { unsigned cs; const char *bytes; unsigned long code; };
    const Case cases[] = {
        {1, "\x81", 0}, {1, "\x81\x30", 0}, {1, "\x81\x30\x81", 0}, {2, "\xA4", 0},
        {3, "\xC3", 0}, {3, "\xE4", 0}, {3, "\xE4\xB8", 0}, {3, "\xF0", 0}, {3, "\xF0\x9F", 0},
        {3, "\xF0\x9F\x98", 0}, {3, "\xED\xA0\xBD\xED", 0xD83D}, {3, "\xED\xA0\xBD\xED\xB8", 0xD83D},
    };
    testkit::GuardBuffer guard(16);
    for (const Case &c : cases) {
        // Counts the NUL, so that a read beyond it lands outside the guarded text.
        const size_t n = strlen(c.bytes) + 1;
        char *text = guard.fill(c.bytes, n); // the NUL is the last readable byte
        unsigned length = 0;
        EXPECT_EQ(T_LocalToUnicode(text, &length, c.cs), c.code) << hex(c.bytes);
        // A broken character is numbered as its first byte with length 1, so a caller can step
        // over it. The two cases with a code are a whole high surrogate followed by a cut second
        // half, and those take three bytes.
        const unsigned long sequence = T_CodeToSequence(text, &length, c.cs);
        if (c.code) {
            EXPECT_EQ(length, 3u);
        } else {
            EXPECT_EQ(sequence, static_cast<unsigned char>(c.bytes[0])) << hex(c.bytes);
            EXPECT_EQ(length, 1u);
        }
    }
    unsigned length = 0;
    EXPECT_EQ(T_GB18030ToUnicode(guard.fill("", 1), &length), 0u);
    EXPECT_EQ(length, 1u);
}

TEST(Charset, ByIdentifier)
{
    char out[8] = "junk";
    unsigned length = 9;
    // Charset 0 maps U+0000 to U+00FF to the same byte and has nothing above. Numbers 7 and 1001
    // are not accepted here and fail even for ASCII.
    EXPECT_EQ(T_UnicodeToLocal(0xE9, out, 0), 0xE9u);
    EXPECT_STREQ(out, "\xE9");
    EXPECT_EQ(T_UnicodeToLocal(0x100, out, 0), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(T_UnicodeToLocal(0x41, out, 7), 0u);
    EXPECT_EQ(T_UnicodeToLocal(0x41, out, 1001), 0u);
    EXPECT_EQ(T_UnicodeToLocal(0x4E2D, out, 3), 0xE4B8ADu);
    EXPECT_EQ(T_UnicodeToLocal(0x4E2D, out, 2), 0xA4A4u);
    EXPECT_EQ(T_LocalToUnicode(const_cast<char *>("\xB0\xA1"), &length, 0), 0xB0u);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(T_LocalToUnicode(const_cast<char *>("\xB0\xA1"), &length, 1), 0x554Au);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(T_LocalToUnicode(const_cast<char *>("A"), &length, 7), 0u);
    // An unknown charset reports length 0, so a loop that steps by the length would stand still.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(T_LocalToUnicode(const_cast<char *>("A"), nullptr, 3), 0x41u);
}

// ---- sequence numbers -----------------------------------------------------------

TEST(Sequence, Examples)
{
    // Single and broken bytes keep their own value, two-byte codes start at 256, and four-byte
    // GB18030 codes at 256 + 23940 = 24196. UTF-8 adds 128 to code points from U+0080 up, so the
    // first one gets 256 and 128 to 255 stay free for broken bytes. Codes without a character are
    // numbered too.
    struct Case { unsigned cs; const char *bytes; unsigned long sequence; unsigned length; };
    const Case cases[] = {
        {1, "A", 0x41, 1}, {1, "\xB0\xA1", 9282, 2}, {1, "\x81", 0x81, 1}, {1, "\x80\x40", 0x80, 1},
        {1, "\x81\x40", 256, 2}, {1, "\xFE\xFE", 24195, 2}, {1, "\x81\x30\x81\x30", 24196, 4},
        {1, "\xFE\x39\xFE\x39", 24196 + 1587599, 4}, {1, "\x85\x30\x81\x30", 24196 + 50400, 4},
        {1, "\x81\x30\x81", 0x81, 1},
        {2, "\x81\x40", 256, 2}, {2, "\xFE\xFE", 24069, 2}, {2, "\x81\x7F", 0x81, 1}, {2, "\xFF", 0xFF, 1},
        {2, "\x81\xA0", 256 + 94, 2},
        {3, "\xC3\xA9", 0xE9 + 128, 2}, {3, "\x7F", 0x7F, 1}, {3, "\xC0\x80", 0xC0, 1},
        {3, "\xED\xA0\xBD\xED\xB8\x80", 0x1F600 + 128, 6},
        {0, "\xB0\xA1", 0xB0, 1}, {7, "\xB0\xA1", 0xB0, 1},
    };
    for (const Case &c : cases) {
        unsigned length = 0;
        EXPECT_EQ(T_CodeToSequence(const_cast<char *>(c.bytes), &length, c.cs), c.sequence)
            << c.cs << " " << hex(c.bytes);
        EXPECT_EQ(length, c.length) << c.cs << " " << hex(c.bytes);
        char out[8] = "junk";
        if (c.length < 6) { // a surrogate pair comes back in the four-byte form
            EXPECT_NE(T_SequenceToCode(c.sequence, out, c.cs), 0u);
            // Cutting the expected bytes to the length leaves just the first byte of a broken
            // code, which is what its number encodes to.
            EXPECT_EQ(std::string(out), std::string(c.bytes, c.length)) << c.cs << " " << c.sequence;
        }
    }
    char out[8] = "junk";
    EXPECT_EQ(T_SequenceToCode(0x1F600 + 128, out, 3), 0xF09F9880u);
    EXPECT_EQ(T_SequenceToCode(9282, out, 1), 0xB0A1u);
    EXPECT_STREQ(out, "\xB0\xA1");
    EXPECT_EQ(T_SequenceToCode(0xAB, out, 9), 0xABu);
    // The first number past the end in each charset: 256 where there are only single bytes, and
    // 0x110000 + 128 in UTF-8.
    for (auto [sequence, cs] : {std::pair<unsigned long, unsigned>{24196 + 1587600, 1}, {24070, 2}, {256, 0},
                                {256, 1250}, {0x110000 + 128, 3}}) {
        EXPECT_EQ(T_SequenceToCode(sequence, out, cs), 0u) << sequence << " " << cs;
        EXPECT_STREQ(out, "");
    }
}

// Sequence numbers are dense and one-to-one over every two-byte code.
TEST(Sequence, EveryTwoByteCodeRoundTrips)
{
    for (unsigned cs : {1u, 2u}) {
        unsigned long expected = 256;
        for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1)
            for (unsigned b2 = 0x40; b2 <= 0xFE; ++b2) {
                // Leaving out exactly the invalid trails keeps the expected number in step;
                // wrongly numbering one of them would shift all later codes.
                if (b2 == 0x7F || (cs == 2 && b2 == 0x80)) continue;
                char code[3] = {char(b1), char(b2), 0}, out[8];
                unsigned length = 0;
                ASSERT_EQ(T_CodeToSequence(code, &length, cs), expected) << cs << " " << hex(code);
                ASSERT_EQ(length, 2u);
                ASSERT_EQ(T_SequenceToCode(expected, out, cs), (b1 << 8) | b2);
                ++expected;
            }
        // 256 + 126 * 190 and 256 + 126 * 189.
        EXPECT_EQ(expected, cs == 1 ? 24196u : 24070u);
    }
}

} // namespace

// ---- locale and path charsets -----------------------------------------------------

namespace {

// Reads the setting from another thread, where a value assigned only to the calling thread must
// not show. A nonzero raw asks for the bare value, 0 when unassigned, instead of the default.
unsigned long locale_elsewhere(int raw)
{
    return testkit::on_thread([raw] { return static_cast<unsigned long>(T_LocaleCharset(raw)); });
}

bool prompt_ends_with(const std::string &tail)
{
    const std::string p = testkit::prompt();
    // The size test must come first: for a shorter prompt the subtraction would wrap and compare
    // would throw.
    return p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(LocaleCharset, ProcessWideAndPerThread)
{
    EXPECT_EQ(T_LocaleCharset(0), 1u); // unassigned reads as GB18030
    EXPECT_EQ(T_LocaleCharset(1), 0u);

    // The second argument chooses the scope: 0 for the calling thread, 1 for the whole process.
    // Lookup goes from the thread's value to the process's and then to the default 1.
    ASSERT_EQ(T_AssignCharset(3, 0), 1);
    EXPECT_EQ(T_LocaleCharset(0), 3u);
    EXPECT_EQ(locale_elsewhere(0), 1u);
    EXPECT_EQ(locale_elsewhere(1), 0u);

    ASSERT_EQ(T_AssignCharset(2, 1), 1);
    EXPECT_EQ(T_LocaleCharset(0), 3u); // the thread's own value wins
    EXPECT_EQ(locale_elsewhere(0), 2u);

    ASSERT_EQ(T_AssignCharset(0, 0), 1); // drops the thread's value
    EXPECT_EQ(T_LocaleCharset(0), 2u);
    ASSERT_EQ(T_AssignCharset(0, 1), 1);
    EXPECT_EQ(T_LocaleCharset(1), 0u);
    EXPECT_EQ(T_LocaleCharset(0), 1u);
}

// The error records learn the charset too: a prompt too long to keep is cut
// between whole characters of it.
TEST(LocaleCharset, ErrorPromptsAreCutInTheAssignedCharset)
{
    // The single leading byte shifts the characters, so a correct cut keeps 1 + 3k bytes and not a
    // multiple of three.
    std::string text = "x";
    for (int i = 0; i < 100; ++i) text += "\xE4\xB8\xAD"; // U+4E2D in UTF-8
    T_SetLastError(1, text.c_str(), nullptr, 0);
    const std::string before = testkit::prompt();

    ASSERT_EQ(T_AssignCharset(3, 0), 1);
    T_SetLastError(1, text.c_str(), nullptr, 0);
    const std::string after = testkit::prompt();
    ASSERT_GT(after.size(), 3u);
    const size_t kept = after.size() - 3;
    EXPECT_EQ(after.substr(kept), "...");
    EXPECT_EQ(after.substr(0, kept), text.substr(0, kept));
    EXPECT_EQ((kept - 1) % 3, 0u) << after.size();
    // The same text cut under the earlier charset must end elsewhere, which shows that the
    // assignment had an effect.
    EXPECT_NE(before.size(), after.size());
}

TEST(LocaleCharset, RejectsCharsubsAndKeepsTheValue)
{
    // The process-wide value is visible below only while this thread has none of its own.
    ASSERT_EQ(T_AssignCharset(2, 1), 1);
    for (unsigned cs : {4u, 1001u, 1252u}) {
        // Cleared on each pass so that the error read below comes from this pass.
        T_ClearError();
        EXPECT_EQ(T_AssignCharset(cs, 1), 0) << cs;
        EXPECT_EQ(T_AssignCharset(cs, 0), 0) << cs;
        EXPECT_EQ(T_GetLastError(), 17400u);
        EXPECT_TRUE(prompt_ends_with("#300")) << testkit::prompt();
        EXPECT_EQ(T_LocaleCharset(0), 2u);
    }
}

TEST(PathCharset, AcceptedIdentifiers)
{
    // Values next to the accepted ranges, the hole at 1012, and 1257, which is refused here
    // although it lies between accepted numbers. The prompt's "#301" tells this refusal from the
    // "#300" of T_AssignCharset, which has the same error code.
    for (unsigned cs : {0u, 4u, 1000u, 1012u, 1017u, 1249u, 1257u, 1259u}) {
        T_ClearError();
        EXPECT_EQ(T_SetPathPanCharset(cs, 1), 0) << cs;
        EXPECT_EQ(T_GetLastError(), 17400u) << cs;
        EXPECT_TRUE(prompt_ends_with("#301")) << testkit::prompt();
    }
    for (unsigned cs : {1u, 3u, 1001u, 1011u, 1013u, 1016u, 1250u, 1256u, 1258u}) {
        EXPECT_EQ(T_SetPathPanCharset(cs, 1), 1) << cs;
        EXPECT_EQ(T_GetPathPanCharset(0), cs);
    }
}

TEST(PathCharset, FromTheSystemLanguageAndPerThread)
{
    // a few languages as the system may report them (a prefix per locale)
    struct Case { LANGID language; unsigned charset; };
    const Case cases[] = {{0x0409, 1252}, {0x0804, 1}, {0x0404, 2}, {0x0419, 1251}, {0x0C0A, 1001},
                          {0x0411, 0}};
    const LANGID language = GetSystemDefaultLangID();
    const Case *known = nullptr;
    for (const Case &c : cases)
        if (c.language == language) known = &c;
    // The expected result depends on the machine, so other languages are skipped and not failed.
    if (!known) GTEST_SKIP() << "system language " << std::hex << language;

    EXPECT_EQ(T_GetPathPanCharset(1), known->charset);      // raw: 0 for a language not in the table
    // The path charset falls back to 3, unlike the locale charset, which falls back to 1.
    EXPECT_EQ(T_GetPathPanCharset(0), known->charset ? known->charset : 3u);
    const unsigned long system = T_GetPathPanCharset(0);

    // A thread value leaves other threads on the system's charset; the process value set next
    // replaces it for them, but not for this thread.
    ASSERT_EQ(T_SetPathPanCharset(1254, 0), 1);
    EXPECT_EQ(T_GetPathPanCharset(0), 1254u);
    EXPECT_EQ(testkit::on_thread([] { return static_cast<unsigned long>(T_GetPathPanCharset(0)); }), system);

    ASSERT_EQ(T_SetPathPanCharset(1253, 1), 1);
    EXPECT_EQ(testkit::on_thread([] { return static_cast<unsigned long>(T_GetPathPanCharset(0)); }), 1253u);
    EXPECT_EQ(T_GetPathPanCharset(0), 1254u);
}

} // namespace
