/*
 * Checks the compact integer codecs, the fixed-width byte forms and the one-byte float codes
 * against hand-written bytes and numbers. The single-value codec is tied down first, from worked
 * examples and from the length its prefix bits allow; the array tests then use enc32 and enc64,
 * which wrap that codec, as the reference for the bytes an array should hold. Buffers filled with
 * a marker value reveal writes past a result, and data laid against an unreadable page reveals
 * reads past the input. Random data comes from fixed seeds, so a failure can be repeated.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef unsigned __int64 u64;

Bytes hex(const char *text)
{
    Bytes b;
    unsigned v;
    int n;
    // The leading space skips blanks, and %n stores how far this match reached without adding to
    // the return value, so one byte gives 1. At the end of the text sscanf returns EOF, which
    // stops the loop; "" therefore yields an empty vector.
    while (sscanf(text, " %2x%n", &v, &n) == 1) {
        b.push_back(static_cast<unsigned char>(v));
        text += n;
    }
    return b;
}

Bytes enc32(unsigned long v)
{
    unsigned char out[8] = {};
    // The encoder's return value decides how many bytes are kept, so comparing the vectors checks
    // the length and the content together.
    return Bytes(out, out + T_CompressINT32(v, out));
}

Bytes enc64(u64 v)
{
    unsigned char out[12] = {};
    return Bytes(out, out + T_CompressINT64(v, out));
}

// Shortest length whose value bits hold v; `prefix` bits of the first byte give the length.
int expected_length(u64 v, int prefix, int most)
{
    // With a 2-bit prefix, 300 fails at one byte (limit 2^6 = 64) and fits at two (limit 2^14 =
    // 16384). A value too big even for the widest form still gets `most`, since the codec wraps
    // such values instead of refusing them.
    for (int len = 1; len < most; ++len)
        if (v < (u64(1) << (8 * len - prefix))) return len;
    return most;
}

// Values of a random bit length, so that every encoded length is common.
template <typename T> std::vector<T> mixed_values(size_t count, int bits, unsigned seed)
{
    // A fixed seed gives the same values on each run.
    std::mt19937_64 rng(seed);
    std::vector<T> v(count);
    for (T &x : v) {
        // Picking the bit length first matters: plain random 64-bit numbers would nearly all need
        // the longest form. Zero bits is handled apart because shifting a 64-bit value by 64 is
        // undefined.
        int b = int(rng() % (bits + 1));
        x = static_cast<T>(b == 0 ? 0 : (rng() >> (64 - b)));
    }
    return v;
}

// The top bits of the first byte hold the length minus one, two bits in the 32-bit form and three
// in the 64-bit form, and the value follows with its high byte first. So 300 = 0x12C becomes 41 2C
// (01 in front of 14 value bits) or 21 2C (001 in front of 13). A null int32 marks a value that
// does not fit in 32 bits.
TEST(CompactInt, WorkedExamples)
{
    struct Case { u64 value; const char *int32; const char *int64; };
    const Case cases[] = {
        {0, "00", "00"},
        {5, "05", "05"},
        {31, "1F", "1F"},
        {32, "20", "20 20"},
        {100, "40 64", "20 64"},
        {300, "41 2C", "21 2C"},
        {16384, "80 40 00", "40 40 00"},
        {0x400000, "C0 40 00 00", "60 40 00 00"},
        {0x20000000, "E0 00 00 00", "80 20 00 00 00"},
        {u64(1) << 32, nullptr, "81 00 00 00 00"},
        {u64(1) << 37, nullptr, "A0 20 00 00 00 00"},
        {0x3FFFFFFF, "FF FF FF FF", "80 3F FF FF FF"},
    };
    for (const Case &c : cases) {
        if (c.int32) {
            EXPECT_EQ(enc32(static_cast<unsigned long>(c.value)), hex(c.int32)) << c.value;
        }
        EXPECT_EQ(enc64(c.value), hex(c.int64)) << c.value;
    }
}

TEST(CompactInt, EveryLengthBoundaryRoundTrips)
{
    for (int k = 0; k <= 64; ++k) {
        // A shift by 64 is undefined, so k = 64 uses 0 directly; at - 1 then wraps to the largest
        // 64-bit value.
        const u64 at = k < 64 ? u64(1) << k : 0;
        for (u64 v : {at - 1, at}) {
            // Drops 2^0 - 1 = 0 here; the 64-bit codec meets zero at k = 64 instead.
            if (k == 0 && v != 1) continue;
            SCOPED_TRACE(::testing::Message() << "2^" << k << (v == at ? "" : " - 1"));
            unsigned char out[12];

            Bytes b64 = enc64(v);
            ASSERT_EQ(int(b64.size()), expected_length(v, 3, 8));
            // A null output asks for the length alone, which must agree with the length of a real
            // encoding or decoding.
            EXPECT_EQ(T_CompressINT64(v, nullptr), int(b64.size()));
            EXPECT_EQ(T_UncompressINT64(b64.data(), nullptr), int(b64.size()));
            u64 back64 = 1;
            EXPECT_EQ(T_UncompressINT64(b64.data(), &back64), int(b64.size()));
            EXPECT_EQ(back64, v & ((u64(1) << 61) - 1)); // beyond 61 bits the value wraps

            if (k > 32) continue;
            const unsigned long v32 = static_cast<unsigned long>(v);
            // At k = 32 the value 2^32 - 1 still fits, but 2^32 itself narrows to 0 and has to be
            // skipped.
            if (v32 != v) continue;
            Bytes b32 = enc32(v32);
            ASSERT_EQ(int(b32.size()), expected_length(v32, 2, 4));
            EXPECT_EQ(T_CompressINT32(v32, nullptr), int(b32.size()));
            unsigned long back32 = 1;
            memcpy(out, b32.data(), b32.size());
            EXPECT_EQ(T_UncompressINT32(out, &back32), int(b32.size()));
            EXPECT_EQ(back32, v32 & 0x3FFFFFFFul); // beyond 30 bits the value wraps
        }
    }
}

TEST(CompactInt, WrapsBeyondTheValueBits)
{
    // Bit 30 lies above the 30 value bits, so it is lost while the length stays at four bytes. For
    // the same reason 0x7FFFFFFF and 0xFFFFFFFF encode alike.
    EXPECT_EQ(enc32(0x40000000), hex("C0 00 00 00"));
    EXPECT_EQ(enc32(0xFFFFFFFF), hex("FF FF FF FF"));
    EXPECT_EQ(enc32(0x7FFFFFFF), hex("FF FF FF FF"));
    EXPECT_EQ(enc64(u64(1) << 61), hex("E0 00 00 00 00 00 00 00"));
    EXPECT_EQ(enc64(~u64(0)), hex("FF FF FF FF FF FF FF FF"));

    unsigned long v = 1;
    unsigned char c0[] = {0xC0, 0, 0, 0};
    T_UncompressINT32(c0, &v);
    EXPECT_EQ(v, 0u);
}

TEST(CompactInt, LengthFromTheFirstByteOnly)
{
    // the byte after the first is unreadable: only the prefix may be looked at
    testkit::GuardBuffer guard(16);
    // 0x8F starts with bits 10, meaning 2 + 1 = 3 bytes; 0xE1 below starts with 111, meaning 7 + 1
    // = 8.
    unsigned char *p = reinterpret_cast<unsigned char *>(guard.fill("\x8F", 1));
    EXPECT_EQ(T_UncompressINT32(p, nullptr), 3);
    p = reinterpret_cast<unsigned char *>(guard.fill("\xE1", 1));
    EXPECT_EQ(T_UncompressINT64(p, nullptr), 8);
}

TEST(CompactIntArray, SixteenAndThirtyTwoBitElements)
{
    unsigned short s[] = {65535, 16383, 0};
    unsigned char out[16];
    // 65535 needs 16 bits and takes the three-byte form, 16383 just fills the 14 bits of the
    // two-byte form, and 0 takes one byte: 3 + 2 + 1 = 6.
    ASSERT_EQ(T_CompressINT32As(s, 3, out), 6);
    EXPECT_EQ(Bytes(out, out + 6), hex("80 FF FF 7F FF 00"));

    unsigned short back[2] = {1, 1};
    // Holds 0x123456, wider than the element; the decoder keeps the low 16 bits and still counts
    // one value.
    Bytes wide = hex("C0 12 34 56");
    EXPECT_EQ(T_UncompressINT32As(wide.data(), 4, back, 0), 1);
    EXPECT_EQ(back[0], 0x3456);

    unsigned int u[] = {0x20000000, 0xFFFFFFFF, 31};
    // Four bytes carry 29 value bits in the 64-bit form, so 2^29 is the first value to need five:
    // 5 + 5 + 1 = 11.
    ASSERT_EQ(T_CompressINT64As(u, 3, out), 11);
    EXPECT_EQ(Bytes(out, out + 11), hex("80 20 00 00 00 80 FF FF FF FF 1F"));

    Bytes big = hex("81 00 00 00 07"); // 2^32 + 7: the low 32 bits are kept
    unsigned int low = 0;
    EXPECT_EQ(T_UncompressINT64As(big.data(), 5, &low, 0), 1);
    EXPECT_EQ(low, 7u);
}

TEST(CompactIntArray, CountsWithLimitsAndWithoutOutput)
{
    unsigned int five[] = {1, 300, 70000, 0x3FFFFFFF, 2};
    unsigned char in[32];
    const int n = T_CompressINT32Ex(five, 5, in);
    ASSERT_EQ(n, 1 + 2 + 3 + 4 + 1);

    unsigned int out[6];
    // The limit caps what is stored, not what is counted: the result stays 5 for each limit, which
    // lets a caller learn the size it needs. A limit of 0 means no cap.
    for (unsigned limit : {1u, 2u, 4u}) {
        std::fill(out, out + 6, 0xAAAAAAAAu);
        EXPECT_EQ(T_UncompressINT32Ex(in, n, out, limit), 5) << limit;
        EXPECT_TRUE(std::equal(out, out + limit, five));
        EXPECT_EQ(out[limit], 0xAAAAAAAAu) << "written past the limit " << limit;
    }
    EXPECT_EQ(T_UncompressINT32Ex(in, n, out, 0), 5);
    EXPECT_TRUE(std::equal(out, out + 5, five));
    // Without an output the limit has no effect on the count either.
    EXPECT_EQ(T_UncompressINT32Ex(in, n, nullptr, 2), 5);
    EXPECT_EQ(T_UncompressINT32Ex(in, 0, out, 0), 0);
    EXPECT_EQ(T_UncompressINT32Ex(in, 0x80000000u, out, 0), 0); // negative length
    EXPECT_EQ(T_CompressINT32Ex(five, 0, in), 0);
    EXPECT_EQ(T_CompressINT32Ex(five, 0xFFFFFFFFu, in), 0); // negative count

    u64 wide[] = {1, u64(1) << 40, 5};
    unsigned char in64[32];
    const int n64 = T_CompressINT64Ex(wide, 3, in64);
    // 2^40 needs 41 bits; five bytes hold 37 and six hold 45, hence the 6.
    ASSERT_EQ(n64, 1 + 6 + 1);
    u64 out64[3] = {};
    EXPECT_EQ(T_UncompressINT64Ex(in64, n64, out64, 1), 3);
    EXPECT_EQ(out64[0], 1u);
    EXPECT_EQ(out64[1], 0u);
}

// Callers size buffers by the lengths of the values they write: the bytes
// after the result stay untouched, whatever lengths the last values have.
TEST(CompactIntArray, CompressorsWriteNothingPastTheirResult)
{
    const u64 lasts[] = {0, 1, 300, 70000, 0x3FFFFFFF, u64(1) << 40};
    for (unsigned count = 1; count <= 8; ++count)
        for (u64 big : lasts) {
            // one large value early, then one-byte values to the end
            std::vector<u64> v64(count, 1);
            // Narrowing changes some of these: 2^40 becomes 0 in v32 and v16, and 70000 becomes
            // 4464 in v16. The check still holds, as it relies only on the length each compressor
            // returns.
            v64[0] = big;
            std::vector<unsigned int> v32(v64.begin(), v64.end());
            std::vector<unsigned short> v16(v64.begin(), v64.end());
            unsigned char out[128];
            // The compressor runs while the argument is evaluated, so the buffer is examined after
            // the write and from the returned length onward.
            auto untouched = [&](int n) {
                return std::all_of(out + n, out + sizeof out, [](unsigned char c) { return c == 0xEE; });
            };
            memset(out, 0xEE, sizeof out);
            EXPECT_TRUE(untouched(T_CompressINT32Ex(v32.data(), count, out))) << count << " " << big;
            memset(out, 0xEE, sizeof out);
            EXPECT_TRUE(untouched(T_CompressINT32As(v16.data(), count, out))) << count << " " << big;
            memset(out, 0xEE, sizeof out);
            EXPECT_TRUE(untouched(T_CompressINT64Ex(v64.data(), count, out))) << count << " " << big;
            memset(out, 0xEE, sizeof out);
            EXPECT_TRUE(untouched(T_CompressINT64As(v32.data(), count, out))) << count << " " << big;
        }
}

// Decoders near the end of the input: every tail, including a last value that
// claims more bytes than remain, ends exactly at an unreadable page.
TEST(CompactIntArray, NeverReadPastTheLength)
{
    // Widths of 30 and 61 bits are the most the two forms can hold without wrapping, so the
    // decoded values can be compared directly.
    std::vector<unsigned int> v32 = mixed_values<unsigned int>(40, 30, 7);
    std::vector<u64> v64 = mixed_values<u64>(40, 61, 8);
    // Room for the worst case, four or eight bytes a value; the resize afterwards trims each
    // buffer to the encoded length.
    Bytes e32(v32.size() * 4), e64(v64.size() * 8);
    e32.resize(T_CompressINT32Ex(v32.data(), v32.size(), e32.data()));
    e64.resize(T_CompressINT64Ex(v64.data(), v64.size(), e64.data()));
    testkit::GuardBuffer guard(512);
    std::vector<unsigned int> out32(64);
    std::vector<u64> out64(64);

    // whole values: start at each value, run to the guard
    for (size_t i = 0, at = 0; i < v32.size(); at += enc32(v32[i]).size(), ++i) {
        // `at` moves on by the length of the single-value encoding, so each pass starts exactly on
        // a value and expects the remaining size() - i values.
        unsigned char *p = reinterpret_cast<unsigned char *>(guard.fill(e32.data() + at, e32.size() - at));
        ASSERT_EQ(T_UncompressINT32Ex(p, e32.size() - at, out32.data(), 0), int(v32.size() - i));
        EXPECT_TRUE(std::equal(v32.begin() + i, v32.end(), out32.begin()));
        EXPECT_EQ(T_UncompressINT32Ex(p, e32.size() - at, nullptr, 0), int(v32.size() - i));
    }
    for (size_t i = 0, at = 0; i < v64.size(); at += enc64(v64[i]).size(), ++i) {
        unsigned char *p = reinterpret_cast<unsigned char *>(guard.fill(e64.data() + at, e64.size() - at));
        ASSERT_EQ(T_UncompressINT64Ex(p, e64.size() - at, out64.data(), 0), int(v64.size() - i));
        EXPECT_TRUE(std::equal(v64.begin() + i, v64.end(), out64.begin()));
    }

    // a cut last value is dropped by the decoders and the counters alike
    struct Cut { const char *bytes; int values; };
    // In "05 C0 12" the 05 is complete, but C0 announces four bytes and only two are left, so the
    // count is 1. "80 00" announces three bytes and has two, so nothing is decoded.
    const Cut cuts32[] = {{"05 C0 12", 1}, {"05 41", 1}, {"80 00", 0}, {"C0", 0}, {"05 06 FF FF FF", 2}};
    for (const Cut &c : cuts32) {
        Bytes b = hex(c.bytes);
        unsigned char *p = reinterpret_cast<unsigned char *>(guard.fill(b.data(), b.size()));
        EXPECT_EQ(T_UncompressINT32Ex(p, b.size(), out32.data(), 0), c.values) << c.bytes;
        EXPECT_EQ(T_UncompressINT32Ex(p, b.size(), nullptr, 0), c.values) << c.bytes;
        unsigned short s[8];
        EXPECT_EQ(T_UncompressINT32As(p, b.size(), s, 0), c.values) << c.bytes;
    }
    // E0 announces eight bytes: seven remain in the first case and one in the last. 20 announces
    // two and A0 six.
    const Cut cuts64[] = {{"05 E0 00 00 00 00 00 00", 1}, {"1F 20", 1}, {"A0", 0}, {"01 02 03 04 05 06 07 E0", 7}};
    for (const Cut &c : cuts64) {
        Bytes b = hex(c.bytes);
        unsigned char *p = reinterpret_cast<unsigned char *>(guard.fill(b.data(), b.size()));
        EXPECT_EQ(T_UncompressINT64Ex(p, b.size(), out64.data(), 0), c.values) << c.bytes;
        EXPECT_EQ(T_UncompressINT64Ex(p, b.size(), nullptr, 0), c.values) << c.bytes;
        unsigned int u[8];
        EXPECT_EQ(T_UncompressINT64As(p, b.size(), u, 0), c.values) << c.bytes;
    }
}

// Arrays are the single-value forms back to back, and decode to what was encoded.
TEST(CompactIntArray, MillionsOfRandomValuesRoundTrip)
{
    const size_t n = 2000000;
    std::vector<unsigned int> v32 = mixed_values<unsigned int>(n, 30, 1);
    // Eight bytes a value is the longest 64-bit form, so the one buffer serves all four round
    // trips.
    Bytes e(n * 8);
    int len = T_CompressINT32Ex(v32.data(), n, e.data());
    std::vector<unsigned int> back32(n);
    ASSERT_EQ(T_UncompressINT32Ex(e.data(), len, back32.data(), 0), int(n));
    ASSERT_TRUE(back32 == v32);
    // The byte-by-byte comparison with the single-value form covers the first 1000 values; the
    // whole array is covered by the round trip above.
    for (size_t i = 0, at = 0; i < 1000; ++i) {
        Bytes one = enc32(v32[i]);
        ASSERT_EQ(Bytes(e.begin() + at, e.begin() + at + one.size()), one) << i;
        at += one.size();
    }

    std::vector<u64> v64 = mixed_values<u64>(n, 61, 2);
    len = T_CompressINT64Ex(v64.data(), n, e.data());
    std::vector<u64> back64(n);
    ASSERT_EQ(T_UncompressINT64Ex(e.data(), len, back64.data(), 0), int(n));
    ASSERT_TRUE(back64 == v64);
    for (size_t i = 0, at = 0; i < 1000; ++i) {
        Bytes one = enc64(v64[i]);
        ASSERT_EQ(Bytes(e.begin() + at, e.begin() + at + one.size()), one) << i;
        at += one.size();
    }

    std::vector<unsigned short> v16 = mixed_values<unsigned short>(n, 16, 3);
    len = T_CompressINT32As(v16.data(), n, e.data());
    std::vector<unsigned short> back16(n);
    ASSERT_EQ(T_UncompressINT32As(e.data(), len, back16.data(), 0), int(n));
    ASSERT_TRUE(back16 == v16);

    std::vector<unsigned int> w32 = mixed_values<unsigned int>(n, 32, 4);
    len = T_CompressINT64As(w32.data(), n, e.data());
    // Five bytes hold 37 value bits, enough for any 32-bit element, so a caller may size its
    // buffer at five bytes each.
    ASSERT_LE(len, int(n * 5));
    ASSERT_EQ(T_UncompressINT64As(e.data(), len, back32.data(), 0), int(n));
    ASSERT_TRUE(back32 == w32);
}

// Bytes are written high byte first. Width 0 means as few as the value needs, which for zero is
// none; another width pads with zeros on the left or drops high bytes, so 0x1234 at width 1 leaves
// 34.
TEST(FixedWidth, TruncateAndUntruncate)
{
    struct Case { u64 value; unsigned width; bool large; const char *bytes; };
    const Case cases[] = {
        {0, 0, false, ""},
        {0x0100, 0, false, "01 00"},
        {0x1234, 1, false, "34"},
        {0x12345678, 0, false, "12 34 56 78"},
        {0x12345678, 6, false, "00 00 12 34 56 78"},
        {5, 6, true, "00 00 00 00 00 05"},
        {0, 0, true, ""},
        {u64(1) << 56, 0, true, "01 00 00 00 00 00 00 00"},
        {0x0102030405ull, 0, true, "01 02 03 04 05"},
        {0x0102030405ull, 3, true, "03 04 05"},
        {0x0102030405060708ull, 10, true, "00 00 01 02 03 04 05 06 07 08"},
    };
    for (const Case &c : cases) {
        unsigned char out[16];
        // The longest result is 10 bytes, so out[n] below stays inside the buffer and should still
        // hold the marker.
        memset(out, 0xEE, sizeof out);
        int n = c.large ? T_TruncateLARGE(c.value, out, c.width)
                        : T_TruncateLONG(static_cast<unsigned long>(c.value), out, c.width);
        EXPECT_EQ(Bytes(out, out + n), hex(c.bytes)) << c.bytes;
        EXPECT_EQ(out[n], 0xEE) << "wrote past its result: " << c.bytes;
    }

    Bytes five = hex("01 02 03 04 05");
    unsigned long l = 1;
    T_UntruncateLONG(five.data(), 5, &l);
    // Five bytes do not fit in 32 bits: the leading 01 is pushed out and the last four remain.
    // Zero bytes give 0, replacing the old content.
    EXPECT_EQ(l, 0x02030405ul);
    T_UntruncateLONG(five.data(), 0, &l);
    EXPECT_EQ(l, 0u);
    T_UntruncateLONG(five.data(), 2, &l);
    EXPECT_EQ(l, 0x0102ul);
    Bytes ten = hex("AA BB 01 02 03 04 05 06 07 08");
    u64 g = 1;
    T_UntruncateLARGE(ten.data(), 10, &g);
    EXPECT_EQ(g, 0x0102030405060708ull);
    T_UntruncateLARGE(ten.data(), 3, &g);
    EXPECT_EQ(g, 0xAABB01ull);
}

float code_value(int b) { return T_ByteToFloat(static_cast<unsigned char>(b)); }

// The high four bits of a code select a power of two and the low four add sixteenths: code 111 = 6
// * 16 + 15 gives 2 * (1 + 15/16) = 3.875. Code 0 stands for zero instead of 2^-5.
TEST(ByteFloat, EveryCodeRoundTripsAndExamplesHold)
{
    for (int b = 0; b < 256; ++b) EXPECT_EQ(T_FloatToByte(code_value(b)), b);

    struct Decoded { int code; float value; };
    const Decoded decoded[] = {{0, 0.0f}, {1, 0.033203125f}, {16, 0.0625f}, {80, 1.0f},
                               {96, 2.0f}, {111, 3.875f}, {128, 8.0f}, {255, 1984.0f}};
    for (const Decoded &d : decoded) EXPECT_EQ(code_value(d.code), d.value) << d.code;

    struct Encoded { float value; int code; };
    // Values between two codes round down: 1000 lies in 512..1024 and gives 239, which decodes to
    // 992. Negative input gives 0, tiny positive input gives 1, and input above the range stays at
    // 255.
    const Encoded encoded[] = {{0.01f, 1}, {0.5f, 64}, {1.0f, 80}, {1.5f, 88}, {2.0f, 96},
                               {100.0f, 185}, {1000.0f, 239}, {2047.0f, 255}, {2048.0f, 255},
                               {-1.0f, 0}, {0.0f, 0}, {-0.0f, 0}, {0.03125f, 0}, {1e-30f, 1},
                               {INFINITY, 255}, {-INFINITY, 0}, {1e30f, 255}};
    for (const Encoded &e : encoded) EXPECT_EQ(T_FloatToByte(e.value), e.code) << e.value;
}

TEST(ByteFloat, CodeIsTheLargestNotAboveTheValue)
{
    // Multiplying keeps the steps even on the logarithmic scale, with nearly 1000 of them in each
    // doubling. Stopping below 1984, the value of code 255, keeps b + 1 a valid code.
    for (float x = code_value(1); x < 1984.0f; x *= 1.0007f) {
        int b = T_FloatToByte(x);
        ASSERT_LE(code_value(b), x) << x;
        ASSERT_GT(code_value(b + 1), x) << x;
    }
}

long g_seen_param;
// Stands in for a caller's scale function; it records the parameter so the test can see that it
// was passed through unchanged.
float NUVCALL twice(unsigned __int64 v, long param)
{
    g_seen_param = param;
    return float(v) * 2.0f;
}

TEST(ByteFloat, ScaledCounts)
{
    // without a scale: counts below 111 are their own code, then value / 29 on the float axis
    struct Case { u64 value; int code; };
    // 111 / 29 and 112 / 29 are still below 3.875, the value of code 111, yet the code must not
    // drop to 110, which belongs to the count 110. 116 / 29 = 4 gives 112, and 232 / 29 = 8 gives
    // 128.
    const Case plain[] = {{0, 0}, {110, 110}, {111, 111}, {112, 111}, {113, 111},
                          {116, 112}, {232, 128}, {2047 * 29, 255}, {~u64(0), 255}};
    for (const Case &c : plain) EXPECT_EQ(T_FloatToByteEx(c.value, nullptr, 0), c.code) << c.value;
    EXPECT_EQ(T_ByteToFloatEx(0, nullptr, 0), 0.0f);
    EXPECT_EQ(T_ByteToFloatEx(57, nullptr, 0), 57.0f);
    // Decoding is approximate from here on: code 111 returns 112.375, not 111.
    EXPECT_EQ(T_ByteToFloatEx(111, nullptr, 0), 3.875f * 29);
    EXPECT_EQ(T_ByteToFloatEx(128, nullptr, 0), 8.0f * 29);

    // with one: (scale(v) - scale(111)) / 5 + 3.875, and back on the scale's axis
    EXPECT_EQ(T_FloatToByteEx(110, twice, 1), 110);
    g_seen_param = 0;
    // At the switch-over count the scaled difference is zero, which leaves 3.875 and so code 111,
    // joining up with the direct codes below it.
    EXPECT_EQ(T_FloatToByteEx(111, twice, 77), 111);
    EXPECT_EQ(g_seen_param, 77);
    EXPECT_EQ(T_FloatToByteEx(111 + 10, twice, 1), 127);  // 3.875 + 4 = 7.875
    EXPECT_EQ(T_FloatToByteEx(111 + 11, twice, 1), 128);  // 3.875 + 4.4 = 8.275
    // 4.125 * 5 + 222 = 242.625, where 222 is twice(111); the answer is on the scale's axis, not a
    // count.
    EXPECT_EQ(T_ByteToFloatEx(128, twice, 5), (8.0f - 3.875f) * 5 + 222);
    // Codes below 111 are counts, so 50 goes straight through the scale function.
    EXPECT_EQ(T_ByteToFloatEx(50, twice, 5), 100.0f);
    EXPECT_EQ(g_seen_param, 5);
}

} // namespace
