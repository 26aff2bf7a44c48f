// Integer codecs: every decoder on truncated and hostile bytes stays inside
// its input and the values it may write; whatever an encoder writes decodes
// to the values it was given; byte-float codes are stable.
#include "fuzzkit.h"

namespace {

// Runs one array decoder twice over the same bytes: first with no output to learn the count, then
// into a block sized for what it may write. A limit of 0 means all values. With 10 values and
// limit 3, room is 3 and the second call must still return 10; with 2 values and limit 5, room is
// 2.
template <typename T, typename Count, typename Decode>
void hostile(const std::string &bytes, Count count_only, Decode decode, unsigned int limit)
{
    // exactly the bytes, no NUL after them: a read past the length is seen
    unsigned char *p = static_cast<unsigned char *>(malloc(bytes.size() ? bytes.size() : 1));
    memcpy(p, bytes.data(), bytes.size());
    const int count = count_only(p, static_cast<unsigned int>(bytes.size()));
    // Each value takes at least one byte, so a count above the byte count is wrong; the check also
    // bounds the allocation below.
    FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) <= bytes.size());
    const unsigned int room = limit && limit < static_cast<unsigned int>(count) ? limit : count;
    T *exact = static_cast<T *>(malloc(sizeof(T) * (room ? room : 1)));
    const int decoded = decode(p, static_cast<unsigned int>(bytes.size()), exact, limit);
    // the count of all values, though at most `limit` are written
    FUZZ_CHECK(decoded == count);
    free(exact);
    free(p);
}

// The width is the most bytes one value may take in this codec. It sizes the output block and
// bounds the encoded length.
template <typename T, typename Encode, typename Decode>
void round_trip(const std::vector<T> &values, size_t width, Encode encode, Decode decode)
{
    Buffer out(values.size() * width + 1);
    unsigned char *p = reinterpret_cast<unsigned char *>(out.get());
    // The encoder gets a copy, so the last comparison is against the values as given, even if the
    // encoder changes its input.
    std::vector<T> in(values);
    const int n = encode(in.data(), static_cast<unsigned int>(in.size()), p);
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= values.size() * width);
    // One spare element keeps the pointer usable when there are no values. It has to go before the
    // comparison, or the sizes would differ.
    std::vector<T> back(values.size() + 1);
    FUZZ_CHECK(decode(p, static_cast<unsigned int>(n), back.data(), 0) == static_cast<int>(values.size()));
    back.pop_back();
    FUZZ_CHECK(back == values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    // This byte is used several times: its top bit turns on the decode limit, its remainders
    // choose the truncation widths, and the whole byte is the float code.
    const uint8_t mode = in.byte();
    const unsigned int limit = mode & 0x80 ? in.byte() % 8 : 0;
    const unsigned int count = in.byte() % 16;
    std::vector<unsigned int> v32, v32as;
    std::vector<unsigned short> v16;
    std::vector<unsigned long long> v64;
    for (unsigned int i = 0; i < count; ++i) {
        const uint32_t a = in.u32(), b = in.u32();
        // Shifting by a varying amount spreads the values over all magnitudes, so that short forms
        // occur as well as long ones. With a = 0xFFFFFFFF and shift 25, v32 gets 31 and v32as gets
        // 127.
        const unsigned int shift = b % 31;
        // The mask keeps values below 2^30, the range that the single-value decoder is held to
        // further down. The 64-bit values are kept below 2^61 for the same reason.
        v32.push_back((a & 0x3FFFFFFF) >> shift);
        v16.push_back(static_cast<unsigned short>(a));
        v32as.push_back(a >> shift);
        v64.push_back(((static_cast<unsigned long long>(a) << 32 | b) & ((1ull << 61) - 1)) >> (a % 61));
    }
    round_trip(v32, 4, T_CompressINT32Ex, T_UncompressINT32Ex);
    round_trip(v16, 3, T_CompressINT32As, T_UncompressINT32As);
    round_trip(v64, 8, T_CompressINT64Ex, T_UncompressINT64Ex);
    round_trip(v32as, 5, T_CompressINT64As, T_UncompressINT64As);

    for (unsigned int i = 0; i < count; ++i) {
        unsigned char out[9];
        const int n32 = T_CompressINT32(v32[i], out);
        // Encoding into a null pointer must give the same length as the real call, as callers may
        // use it to measure first.
        FUZZ_CHECK(n32 >= 1 && n32 <= 4 && T_CompressINT32(v32[i], nullptr) == n32);
        unsigned long back32 = 0;
        FUZZ_CHECK(T_UncompressINT32(out, &back32) == n32 && back32 == v32[i]);
        const int n64 = T_CompressINT64(v64[i], out);
        FUZZ_CHECK(n64 >= 1 && n64 <= 8 && T_CompressINT64(v64[i], nullptr) == n64);
        unsigned long long back64 = 0;
        FUZZ_CHECK(T_UncompressINT64(out, &back64) == n64 && back64 == v64[i]);
        const unsigned int width = mode % 9;
        const int t = T_TruncateLARGE(v64[i], out, width);
        FUZZ_CHECK(t >= 0 && t <= 8);
        unsigned long long untruncated = 0;
        T_UntruncateLARGE(out, t, &untruncated);
        // The value is compared only when the width was 0 or the returned length equals the width
        // asked for; other lengths are checked for range alone.
        if (!width || t == static_cast<int>(width)) {
            // A shift by 64 would be undefined, so eight bytes get the full mask. For t = 2 the
            // mask is 0xFFFF, and just the low two bytes must come back.
            const unsigned long long mask = t >= 8 ? ~0ull : (1ull << (8 * t)) - 1;
            FUZZ_CHECK(untruncated == (v64[i] & mask));
        }
        const int tl = T_TruncateLONG(v32as[i], out, width % 5);
        FUZZ_CHECK(tl >= 0 && tl <= 4);
    }

    const unsigned char code = static_cast<unsigned char>(mode);
    const float f = T_ByteToFloat(code);
    FUZZ_CHECK(f >= 0);
    // The floats are compared, not the codes, so two codes with the same value would still pass.
    FUZZ_CHECK(T_ByteToFloat(T_FloatToByte(f)) == f);
    // An arbitrary non-negative value, rarely one that a code stands for; its result is not
    // checked.
    T_FloatToByte(static_cast<float>(in.u32()) / 16.0f);

    // Hostile bytes: the rest of the input, cut anywhere.
    const std::string bytes = in.bytes(in.left());
    // The first function passes a null output and limit 0, which makes the decoder count without
    // writing.
    hostile<unsigned int>(bytes, [](unsigned char *p, unsigned int n) { return T_UncompressINT32Ex(p, n, nullptr, 0); },
                          T_UncompressINT32Ex, limit);
    hostile<unsigned short>(bytes, [](unsigned char *p, unsigned int n) { return T_UncompressINT32As(p, n, nullptr, 0); },
                            T_UncompressINT32As, limit);
    hostile<unsigned long long>(bytes,
                                [](unsigned char *p, unsigned int n) { return T_UncompressINT64Ex(p, n, nullptr, 0); },
                                T_UncompressINT64Ex, limit);
    hostile<unsigned int>(bytes, [](unsigned char *p, unsigned int n) { return T_UncompressINT64As(p, n, nullptr, 0); },
                          T_UncompressINT64As, limit);
    // The single-value decoders take no length: a form is at most 4 or 8 bytes.
    std::string padded = bytes.substr(0, 8);
    // Short input is filled with zeros, so the block is exactly eight bytes and a longer read is
    // seen.
    padded.resize(8, '\0');
    unsigned char *form = static_cast<unsigned char *>(malloc(8));
    memcpy(form, padded.data(), 8);
    unsigned long v1 = 0;
    unsigned long long v2 = 0;
    const int n1 = T_UncompressINT32(form, &v1), n2 = T_UncompressINT64(form, &v2);
    FUZZ_CHECK(n1 >= 1 && n1 <= 4 && v1 < (1ul << 30) && n2 >= 1 && n2 <= 8 && v2 < (1ull << 61));
    free(form);
    unsigned long lvalue = 0;
    Buffer raw(bytes, bytes.size() + 1);
    // The width is 0 to 4 and never above the number of bytes there are: 7 bytes give 2, 4 bytes
    // give 4.
    T_UntruncateLONG(reinterpret_cast<unsigned char *>(raw.get()), static_cast<unsigned int>(bytes.size() % 5), &lvalue);
    return 0;
}
