// Single-character conversions between code points and the byte forms of
// GB18030, BIG5, UTF-8 and plain bytes, for every module that handles text.
//
// Decoders take the first byte of a character and return its code point, 0 for
// a NUL first byte (length 1) or for bytes that are no valid character (length
// then meaningless). They test each byte before reading the next one, and a NUL
// fails every trail test, so nothing past the NUL that ends a text is read.
//
// Encoders come in two forms: *_pack returns the packed code (0 when the
// charset has no form, or for U+0000), *_encode writes the bytes (no NUL) and
// returns their number (0 when there is no form).
#pragma once

#include "charset_tables.h"

namespace nuv {

enum : unsigned int {
    kCsBytes = 0,
    kCsGB18030 = 1,
    kCsBIG5 = 2,
    kCsUTF8 = 3,
};

// ---- the two-stage tables and packed codes ---------------------------------

// An index entry with bit 31 set covers its whole block with one delta:
// value = key + delta (mod 2^16). Otherwise it is the offset of the block.
inline unsigned table_value(const unsigned int *index, const unsigned short *blocks,
                            unsigned shift, unsigned key)
{
    const unsigned e = index[key >> shift];
    if (e & 0x80000000u) return (key + e) & 0xFFFFu;
    return blocks[e + (key & ((1u << shift) - 1))];
}

// Packed codes hold the bytes of a character, first byte most significant.
// Every multibyte form here starts with a byte of 0x81 or above, so the size
// follows from the value; 0 is the character U+0000 (one byte) or nothing.
inline int packed_length(unsigned long packed)
{
    return packed > 0xFFFFFF ? 4 : packed > 0xFFFF ? 3 : packed > 0xFF ? 2 : 1;
}

// Writes the bytes of a packed code (no NUL); returns their number.
inline int put_packed(unsigned long packed, unsigned char *out)
{
    const int n = packed_length(packed);
    for (int i = n - 1; i >= 0; --i, packed >>= 8) out[i] = static_cast<unsigned char>(packed);
    return n;
}

// The encoders below are pack functions (0: no form, or U+0000); these turn
// one into bytes: 0 bytes when the code point has no form.
template <class Pack>
inline int encode_packed(unsigned long code, unsigned char *out, Pack pack)
{
    const unsigned long packed = pack(code);
    if (!packed && code) return 0;
    return put_packed(packed, out);
}

// ---- GB18030 -------------------------------------------------------------

constexpr unsigned kGbTwoByteIndexes = 23940; // GB indexes below this are two-byte codes
constexpr unsigned kGbIndexes = 63360;

inline bool gb_trail2(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
inline bool gb_digit(unsigned char b) { return b >= 0x30 && b <= 0x39; }
inline bool gb_byte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

inline unsigned gb_index2(unsigned char b1, unsigned char b2)
{
    return (b1 - 0x81u) * 190 + b2 - (b2 <= 0x7E ? 0x40u : 0x41u);
}

// Position of a four-byte code in the four-byte space (81308130 is 0).
inline unsigned long gb_linear(const unsigned char *p)
{
    return (((p[0] - 0x81ul) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
}

// Four-byte code of x counted from lead byte `base`.
inline unsigned long gb_pack4(unsigned base, unsigned long x)
{
    const unsigned long b1 = base + x / 12600, b2 = 0x30 + x % 12600 / 1260;
    return b1 << 24 | b2 << 16 | (0x81 + x % 1260 / 10) << 8 | (0x30 + x % 10);
}

// Four-byte code of a GB index from kGbTwoByteIndexes on: out of line, as
// the arithmetic would crowd the registers of the common two-byte path.
[[gnu::cold]] unsigned long gb_pack_index4(unsigned index);

// Two- or four-byte code of a GB index.
inline unsigned long gb_pack_index(unsigned index)
{
    if (index >= kGbTwoByteIndexes) return gb_pack_index4(index);
    const unsigned lead = index / 190 + 0x81, t = index % 190;
    return lead << 8 | ((t >= 63 ? t + 1 : t) + 0x40);
}

// Four-byte codes and failures: the rare part of gb_decode.
[[gnu::cold]] unsigned long gb_decode_rest(const unsigned char *p, unsigned *length);

inline unsigned long gb_decode(const unsigned char *p, unsigned *length)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) { *length = 1; return b0; }
    if (gb_byte(b0) && gb_trail2(p[1])) { *length = 2; return kGb2Decode[gb_index2(b0, p[1])]; }
    return gb_decode_rest(p, length);
}

// Surrogates, planes 1 to 16 and failures: the rare part of gb_pack.
[[gnu::cold]] unsigned long gb_pack_rest(unsigned long code);

// The encoding table keeps the two-byte code itself in its stored blocks, so
// that the common case needs no arithmetic; a four-byte code there is kept as
// its GB index less a base held in bits 15 to 30 of the block's entry.
inline unsigned long gb_pack_bmp(unsigned code)
{
    const unsigned e = kGbEncodeIndex[code >> kGbEncodeShift];
    if (e & 0x80000000u) return gb_pack_index((code + e) & 0xFFFFu);
    const unsigned v = kGbEncodeBlocks[(e & 0x7FFF) + (code & ((1u << kGbEncodeShift) - 1))];
    if (v >= 0x8140) return v;
    return gb_pack_index4(kGbTwoByteIndexes + (e >> 15) + v);
}

inline unsigned long gb_pack(unsigned long code)
{
    if (code < 0x80) return code;
    if (code < 0xD800 || (code > 0xDFFF && code <= 0xFFFF)) return gb_pack_bmp(code);
    return gb_pack_rest(code);
}

inline int gb_encode(unsigned long code, unsigned char *out) { return encode_packed(code, out, gb_pack); }

// ---- BIG5 ----------------------------------------------------------------

constexpr unsigned kBig5Codes = 23814; // two-byte code numbers 256 to 24069

// Trail bytes 0x40 to 0x7E and 0x81 to 0xFE, one bit each: in Chinese text the
// two ranges alternate unpredictably, so they are tested without a branch.
constexpr unsigned kBig5TrailBits[8] = {0, 0, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF,
                                        0xFFFFFFFF, 0x7FFFFFFF};

inline bool big5_trail(unsigned char b) { return kBig5TrailBits[b >> 5] >> (b & 31) & 1; }

inline unsigned big5_number(unsigned char b1, unsigned char b2)
{
    return 256 + (b1 - 0x81u) * 189 + b2 - (b2 <= 0x7E ? 0x40u : 0x42u);
}

// Code of a code number: one byte below 256, else lead * 256 + trail.
inline unsigned long big5_pack_number(unsigned number)
{
    if (number < 256) return number;
    const unsigned x = number - 256, t = x % 189;
    return (x / 189 + 0x81) << 8 | ((t >= 63 ? t + 2 : t) + 0x40);
}

inline unsigned long big5_decode(const unsigned char *p, unsigned *length)
{
    const unsigned char b0 = p[0];
    if (b0 <= 0x80) { *length = 1; return b0; }
    if (b0 == 0xFF) { *length = 1; return 0xF8F8; }
    if (!big5_trail(p[1])) return 0;
    *length = 2;
    return kBig5Decode[big5_number(b0, p[1]) - 256];
}

unsigned long big5_pack_plane2(unsigned long code); // 0: none

inline unsigned long big5_pack(unsigned long code)
{
    if (code < 0x80) return code;
    if (code <= 0xFFFF) {
        if (code >= 0xD800 && code <= 0xDFFF) return 0;
        return table_value(kBig5EncodeIndex, kBig5EncodeBlocks, kBig5EncodeShift, code);
    }
    return code >= 0x20000 && code <= 0x2FFFF ? big5_pack_plane2(code) : 0;
}

inline int big5_encode(unsigned long code, unsigned char *out) { return encode_packed(code, out, big5_pack); }

// ---- UTF-8 ---------------------------------------------------------------

inline bool utf8_trail(unsigned char b) { return (b & 0xC0) == 0x80; }

// One character of RFC 3629, surrogate code points included; no pairing.
inline unsigned long utf8_decode_single(const unsigned char *p, unsigned *length)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) { *length = 1; return b0; }
    if (b0 < 0xC2) return 0;
    if (b0 < 0xE0) {
        if (!utf8_trail(p[1])) return 0;
        *length = 2;
        return (b0 & 0x1Fu) << 6 | (p[1] & 0x3F);
    }
    if (b0 < 0xF0) {
        if (!utf8_trail(p[1]) || (b0 == 0xE0 && p[1] < 0xA0) || !utf8_trail(p[2])) return 0;
        *length = 3;
        return (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3F);
    }
    if (b0 > 0xF4) return 0;
    const unsigned char b1 = p[1];
    if (!utf8_trail(b1) || (b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return 0;
    if (!utf8_trail(p[2]) || !utf8_trail(p[3])) return 0;
    *length = 4;
    return (b0 & 0x07ul) << 18 | (b1 & 0x3Ful) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3F);
}

// As above, and a high surrogate followed by a low one gives their pair (6 bytes).
inline unsigned long utf8_decode(const unsigned char *p, unsigned *length)
{
    const unsigned long code = utf8_decode_single(p, length);
    if (code < 0xD800 || code > 0xDBFF) return code;
    unsigned low_length = 0;
    const unsigned long low = p[3] == 0xED ? utf8_decode_single(p + 3, &low_length) : 0;
    if (low < 0xDC00 || low > 0xDFFF) return code;
    *length = 6;
    return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
}

inline unsigned long utf8_pack(unsigned long code)
{
    if (code < 0x80) return code;
    if (code < 0x800) return (0xC0 | code >> 6) << 8 | (0x80 | (code & 0x3F));
    if (code < 0x10000)
        return (0xE0 | code >> 12) << 16 | (0x80 | (code >> 6 & 0x3F)) << 8 | (0x80 | (code & 0x3F));
    if (code > 0x10FFFF) return 0;
    return (0xF0 | code >> 18) << 24 | (0x80 | (code >> 12 & 0x3F)) << 16 | (0x80 | (code >> 6 & 0x3F)) << 8 |
           (0x80 | (code & 0x3F));
}

inline int utf8_encode(unsigned long code, unsigned char *out) { return encode_packed(code, out, utf8_pack); }

// ---- by charset identifier -----------------------------------------------

// Charset 0 takes a byte as the code point of the same value; identifiers
// other than 0 to 3 give 0 with length 0.
inline unsigned long local_decode(const unsigned char *p, unsigned *length, unsigned cs)
{
    switch (cs) {
    case kCsGB18030: return gb_decode(p, length);
    case kCsBIG5: return big5_decode(p, length);
    case kCsUTF8: return utf8_decode(p, length);
    case kCsBytes: *length = 1; return p[0];
    default: *length = 0; return 0;
    }
}

inline unsigned long local_pack(unsigned long code, unsigned cs)
{
    switch (cs) {
    case kCsGB18030: return gb_pack(code);
    case kCsBIG5: return big5_pack(code);
    case kCsUTF8: return utf8_pack(code);
    case kCsBytes: return code <= 0xFF ? code : 0;
    default: return 0;
    }
}

inline int local_encode(unsigned long code, unsigned char *out, unsigned cs)
{
    return encode_packed(code, out, [cs](unsigned long c) { return local_pack(c, cs); });
}

// Dense number of the character at p (bytes 0 to 255 are their own numbers,
// as is every byte that starts no valid character); never fails.
unsigned long code_to_sequence(const unsigned char *p, unsigned *length, unsigned cs);

// Packed code of the character with that sequence number; 0 on failure
// (numbers below 256 are that byte, so 0 is also the byte 0).
unsigned long sequence_pack(unsigned long sequence, unsigned cs);

} // namespace nuv
