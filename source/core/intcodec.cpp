// Compact integer forms, fixed and minimal big-endian widths, and one-byte
// float codes. Callers store these bytes in their own files, so every byte
// written here is a file format: big-endian, whatever the host.
//
// Compact INT32: the top 2 bits of the first byte are the length - 1 (1..4
// bytes), 30 value bits. Compact INT64: the top 3 bits are the length - 1
// (1..8 bytes), 61 value bits.
#include <string.h>

#include "kitbase.h"

namespace {

typedef unsigned int u32;
typedef unsigned __int64 u64;

inline u32 load_be32(const unsigned char *p)
{
    u32 v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

// Writes the low `len` (1..4) bytes of x, most significant first.
inline void store_be(unsigned char *out, u32 x, int len)
{
    switch (len) {
    case 4: out[len - 4] = static_cast<unsigned char>(x >> 24); [[fallthrough]];
    case 3: out[len - 3] = static_cast<unsigned char>(x >> 16); [[fallthrough]];
    case 2: out[len - 2] = static_cast<unsigned char>(x >> 8); [[fallthrough]];
    default: out[len - 1] = static_cast<unsigned char>(x);
    }
}

// Writes the low `len` (1..4) bytes of x with one 4-byte store; the bytes after
// them get zeros, to be overwritten by what follows.
inline void store_be_wide(unsigned char *out, u32 x, int len)
{
    const u32 w = __builtin_bswap32(x << (32 - 8 * len));
    memcpy(out, &w, 4);
}

// The same for 0..8 bytes of a 64-bit value.
inline void store_be64(unsigned char *out, u64 x, int len)
{
    if (len > 4) {
        store_be(out, u32(x >> 32), len - 4);
        store_be(out + len - 4, u32(x), 4);
    } else if (len > 0) {
        store_be(out, u32(x), len);
    }
}

// ---- compact INT32 -----------------------------------------------------------

struct Form32 {
    typedef u32 Value;
    static const int kMost = 4;

    static int length(u32 v) { return 1 + (v > 0x3F) + (v > 0x3FFF) + (v > 0x3FFFFF); }
    static int length_of(unsigned char first) { return (first >> 6) + 1; }

    static int put(u32 v, unsigned char *out)
    {
        const int len = length(v);
        // the prefix bits sit above the value; at length 4 they overwrite
        // bits 31-30, which is the 30-bit wrap of the form
        store_be(out, v | (u32(len - 1) << (8 * len - 2)), len);
        return len;
    }

    static int put_wide(u32 v, unsigned char *out)
    {
        const int len = length(v);
        store_be_wide(out, v | (u32(len - 1) << (8 * len - 2)), len);
        return len;
    }

    // whole value at p, len bytes known to be there
    static u32 get(const unsigned char *p, int len)
    {
        u32 v = p[0] & 0x3Fu;
        for (int i = 1; i < len; ++i) v = (v << 8) | p[i];
        return v;
    }

    // four readable bytes at p: one load, no loop
    static u32 get_wide(const unsigned char *p, int *len)
    {
        const u32 w = load_be32(p);
        const int n = int(w >> 30) + 1;
        *len = n;
        return (w & 0x3FFFFFFFu) >> (32 - 8 * n);
    }
};

// ---- compact INT64 -----------------------------------------------------------

struct Form64 {
    typedef u64 Value;
    static const int kMost = 8;

    static int length(u64 v)
    {
        const u32 hi = u32(v >> 32), lo = u32(v);
        if (hi == 0 && lo < 0x20000000u) return 1 + (lo > 0x1F) + (lo > 0x1FFF) + (lo > 0x1FFFFF);
        return 5 + (hi > 0x1F) + (hi > 0x1FFF) + (hi > 0x1FFFFF);
    }
    static int length_of(unsigned char first) { return (first >> 5) + 1; }

    static int put(u64 v, unsigned char *out)
    {
        const int len = length(v);
        if (len <= 4) {
            store_be(out, u32(v) | (u32(len - 1) << (8 * len - 3)), len);
        } else {
            // high part first with the prefix, then always the low 32 bits;
            // at length 8 the prefix overwrites bits 63-61 (the 61-bit wrap)
            const int hl = len - 4;
            store_be64(out, v | (u64(u32(len - 1) << (8 * hl - 3)) << 32), len);
        }
        return len;
    }

    static int put_wide(u64 v, unsigned char *out)
    {
        const int len = length(v);
        if (len <= 4) {
            store_be_wide(out, u32(v) | (u32(len - 1) << (8 * len - 3)), len);
        } else {
            const int hl = len - 4;
            store_be_wide(out, u32(v >> 32) | (u32(len - 1) << (8 * hl - 3)), hl);
            const u32 lo = __builtin_bswap32(u32(v));
            memcpy(out + hl, &lo, 4);
        }
        return len;
    }

    static u64 get(const unsigned char *p, int len)
    {
        if (len <= 4) return small(p, len);
        const int hl = len - 4;
        return (u64(small(p, hl)) << 32) | load_be32(p + hl);
    }

    static u64 get_wide(const unsigned char *p, int *len)
    {
        const int n = length_of(p[0]);
        *len = n;
        if (n <= 4) return (load_be32(p) & 0x1FFFFFFFu) >> (32 - 8 * n);
        const int hl = n - 4;
        const u32 hi = (load_be32(p) & 0x1FFFFFFFu) >> (32 - 8 * hl);
        return (u64(hi) << 32) | load_be32(p + hl);
    }

private:
    // the first len bytes (1..4) without the three prefix bits
    static u32 small(const unsigned char *p, int len)
    {
        u32 v = p[0] & 0x1Fu;
        for (int i = 1; i < len; ++i) v = (v << 8) | p[i];
        return v;
    }
};

// ---- arrays --------------------------------------------------------------------

// put_wide writes up to 4 bytes from where a value starts, at most 3 beyond its
// end. Each value takes at least one byte, so while 3 values follow, what it
// spills is overwritten by them; the last 3 are written byte-exact, and nothing
// beyond the result is ever touched.
const unsigned int kExactTail = 3;

template <typename Form, typename Elem> int compress_array(const Elem *values, unsigned int count, unsigned char *out)
{
    if (static_cast<int>(count) < 1 || !values || !out) return 0;
    typedef typename Form::Value V;
    unsigned char *p = out;
    unsigned int i = 0;
    for (; i + kExactTail < count; ++i) p += Form::put_wide(V(values[i]), p);
    for (; i < count; ++i) p += Form::put(V(values[i]), p);
    return static_cast<int>(p - out);
}

// Values in in[0..length) that are whole; a last value whose prefix claims
// more bytes than remain is not a value and is not counted.
template <typename Form> unsigned int count_values(const unsigned char *p, const unsigned char *end)
{
    unsigned int n = 0;
    while (p < end) {
        const int len = Form::length_of(*p);
        if (len > end - p) break;
        p += len;
        ++n;
    }
    return n;
}

template <typename Form, typename Elem>
int uncompress_array(const unsigned char *in, unsigned int length, Elem *values, unsigned int limit)
{
    if (!in || static_cast<int>(length) <= 0) return 0;
    const unsigned char *p = in, *const end = in + length;
    if (!values) return static_cast<int>(count_values<Form>(p, end));
    if (limit == 0) limit = ~0u;

    unsigned int n = 0;
    // while a whole widest value could still follow, decode without bounds checks
    while (n < limit && end - p >= Form::kMost) {
        int len;
        values[n++] = static_cast<Elem>(Form::get_wide(p, &len));
        p += len;
    }
    while (n < limit && p < end) {
        const int len = Form::length_of(*p);
        if (len > end - p) { p = end; break; } // cut short: dropped, never read past the end
        values[n++] = static_cast<Elem>(Form::get(p, len));
        p += len;
    }
    return static_cast<int>(n + count_values<Form>(p, end));
}

template <typename T> int truncate_be(T value, unsigned char *out, unsigned int width)
{
    if (!out) return 0;
    if (width == 0) {
        int len = 0;
        for (T v = value; v; v >>= 8) ++len;
        store_be64(out, value, len);
        return len;
    }
    unsigned int pad = width > sizeof(T) ? width - sizeof(T) : 0;
    memset(out, 0, pad);
    store_be64(out + pad, value, int(width - pad));
    return static_cast<int>(width);
}

template <typename T> void untruncate_be(const unsigned char *in, unsigned int length, T *value)
{
    if (!value) return;
    T v = 0;
    if (in)
        for (unsigned int i = 0; i < length; ++i) v = T(v << 8) | in[i]; // earliest bytes shift out
    *value = v;
}

// ---- byte-float codes ----------------------------------------------------------

// Code b (1..255) stands for the float whose bits are (b + 1952) << 19: 4 bits of
// exponent above 2^-5 and the top 4 mantissa bits.
const int kFloatCodeBase = 1952;   // 0x7A0: sign, exponent and 4 mantissa bits of code 0
const int kFloatCodeTop = 2208;    // 0x8A0: 2048.0 and above saturate at 255

// Counts below 111 are their own code; above, codes follow the float axis, where
// code 111 is 3.875.
const unsigned int kCountDirect = 111;
const double kCountKnee = 3.875;
const double kCountDivisor = 29.0;
const double kScaleStretch = 5.0;

} // namespace

extern "C" {

int NUVCALL T_CompressINT32(unsigned long value, unsigned char *out)
{
    if (!out) return Form32::length(value);
    return Form32::put(value, out);
}

int NUVCALL T_UncompressINT32(const unsigned char *in, unsigned long *value)
{
    if (!in) return 0;
    const int len = Form32::length_of(in[0]);
    if (value) *value = Form32::get(in, len);
    return len;
}

int NUVCALL T_CompressINT64(unsigned __int64 value, unsigned char *out)
{
    if (!out) return Form64::length(value);
    return Form64::put(value, out);
}

int NUVCALL T_UncompressINT64(const unsigned char *in, unsigned __int64 *value)
{
    if (!in) return 0;
    const int len = Form64::length_of(in[0]);
    if (value) *value = Form64::get(in, len);
    return len;
}

int NUVCALL T_CompressINT32Ex(const unsigned int *values, unsigned int count, unsigned char *out)
{
    return compress_array<Form32>(values, count, out);
}

int NUVCALL T_CompressINT32As(const unsigned short *values, unsigned int count, unsigned char *out)
{
    return compress_array<Form32>(values, count, out);
}

int NUVCALL T_CompressINT64Ex(const unsigned __int64 *values, unsigned int count, unsigned char *out)
{
    return compress_array<Form64>(values, count, out);
}

int NUVCALL T_CompressINT64As(const unsigned int *values, unsigned int count, unsigned char *out)
{
    return compress_array<Form64>(values, count, out);
}

int NUVCALL T_UncompressINT32Ex(const unsigned char *in, unsigned int length, unsigned int *values, unsigned int limit)
{
    return uncompress_array<Form32>(in, length, values, limit);
}

int NUVCALL T_UncompressINT32As(const unsigned char *in, unsigned int length, unsigned short *values, unsigned int limit)
{
    return uncompress_array<Form32>(in, length, values, limit);
}

int NUVCALL T_UncompressINT64Ex(const unsigned char *in, unsigned int length, unsigned __int64 *values, unsigned int limit)
{
    return uncompress_array<Form64>(in, length, values, limit);
}

int NUVCALL T_UncompressINT64As(const unsigned char *in, unsigned int length, unsigned int *values, unsigned int limit)
{
    return uncompress_array<Form64>(in, length, values, limit);
}

int NUVCALL T_TruncateLONG(unsigned long value, unsigned char *out, unsigned int width)
{
    return truncate_be(value, out, width);
}

int NUVCALL T_TruncateLARGE(unsigned __int64 value, unsigned char *out, unsigned int width)
{
    return truncate_be(value, out, width);
}

void NUVCALL T_UntruncateLONG(const unsigned char *in, unsigned int length, unsigned long *value)
{
    untruncate_be(in, length, value);
}

void NUVCALL T_UntruncateLARGE(const unsigned char *in, unsigned int length, unsigned __int64 *value)
{
    untruncate_be(in, length, value);
}

unsigned char NUVCALL T_FloatToByte(float value)
{
    int bits;
    memcpy(&bits, &value, 4);
    const int e = bits >> 19; // arithmetic: negatives stay below the base
    if (e < kFloatCodeBase) return bits > 0 ? 1 : 0;
    if (e >= kFloatCodeTop) return 255;
    return static_cast<unsigned char>(e - kFloatCodeBase);
}

float NUVCALL T_ByteToFloat(unsigned char code)
{
    if (code == 0) return 0.0f;
    const u32 bits = u32(code + kFloatCodeBase) << 19;
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

unsigned char NUVCALL T_FloatToByteEx(unsigned __int64 value, float (NUVCALL *scale)(unsigned __int64, long), long param)
{
    if (value < kCountDirect) return static_cast<unsigned char>(value);
    double f;
    if (scale)
        f = (double(scale(value, param)) - double(scale(kCountDirect, param))) / kScaleStretch + kCountKnee;
    else if (value < kCountDirect + 2)
        f = kCountKnee;
    else
        f = double(value) / kCountDivisor;
    return T_FloatToByte(static_cast<float>(f));
}

float NUVCALL T_ByteToFloatEx(unsigned char code, float (NUVCALL *scale)(unsigned __int64, long), long param)
{
    if (code == 0) return 0.0f;
    if (code < kCountDirect) return scale ? scale(code, param) : static_cast<float>(code);
    const double g = T_ByteToFloat(code);
    if (!scale) return static_cast<float>(g * kCountDivisor);
    return static_cast<float>((g - kCountKnee) * kScaleStretch + double(scale(kCountDirect, param)));
}

} // extern "C"
