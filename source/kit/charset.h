// Single-character conversions between code points and the byte forms of
// GB18030, BIG5, UTF-8 and plain bytes, for every module that handles text.
//
// Decoders take the first byte of a character and return its code point, 0 for
// a NUL first byte (length 1) or for bytes that are no valid character (length
// then meaningless). They test each byte before reading the next one, and a NUL
// fails every trail test, so nothing past the NUL that ends a text is read.
//
// Encoders write the bytes of a code point (no NUL) and return their number,
// 0 when the charset has no form for it.
#pragma once

#include "charset_tables.h"

namespace nuv {

enum : unsigned int {
    kCsBytes = 0,
    kCsGB18030 = 1,
    kCsBIG5 = 2,
    kCsUTF8 = 3,
};

// ---- the two-stage tables ------------------------------------------------

// An index entry with bit 31 set covers its whole block with one delta:
// value = key + delta (mod 2^16). Otherwise it is the offset of the block.
inline unsigned table_value(const unsigned int *index, const unsigned short *blocks,
                            unsigned shift, unsigned key)
{
    const unsigned e = index[key >> shift];
    if (e & 0x80000000u) return (key + e) & 0xFFFFu;
    return blocks[e + (key & ((1u << shift) - 1))];
}

// Bytes packed into one value, first byte most significant.
inline unsigned long pack_bytes(const unsigned char *bytes, int count)
{
    unsigned long packed = 0;
    for (int i = 0; i < count; ++i) packed = packed << 8 | bytes[i];
    return packed;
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

// Four-byte form of x counted from lead byte `base`.
inline int gb_write4(unsigned char *out, unsigned base, unsigned long x)
{
    out[0] = static_cast<unsigned char>(base + x / 12600);
    x %= 12600;
    out[1] = static_cast<unsigned char>(0x30 + x / 1260);
    x %= 1260;
    out[2] = static_cast<unsigned char>(0x81 + x / 10);
    out[3] = static_cast<unsigned char>(0x30 + x % 10);
    return 4;
}

// Two- or four-byte code of a GB index.
inline int gb_write_index(unsigned char *out, unsigned index)
{
    if (index >= kGbTwoByteIndexes) return gb_write4(out, 0x81, index - kGbTwoByteIndexes);
    unsigned t = index % 190;
    out[0] = static_cast<unsigned char>(index / 190 + 0x81);
    out[1] = static_cast<unsigned char>((t >= 63 ? t + 1 : t) + 0x40);
    return 2;
}

inline unsigned long gb_code_point(unsigned index)
{
    return table_value(kGbDecodeIndex, kGbDecodeBlocks, kGbDecodeShift, index);
}

inline unsigned long gb_decode(const unsigned char *p, unsigned *length)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) { *length = 1; return b0; }
    if (!gb_byte(b0)) return 0;
    const unsigned char b1 = p[1];
    if (gb_trail2(b1)) { *length = 2; return gb_code_point(gb_index2(b0, b1)); }
    if (!gb_digit(b1) || !gb_byte(p[2]) || !gb_digit(p[3])) return 0;
    *length = 4;
    const unsigned long linear = gb_linear(p);
    if (b0 >= 0x90) {
        // planes 1 to 16 from 90308130 on; nothing above E3329A35
        if (b0 >= 0xE4 || linear - 189000 > 0xFFFFF) return 0;
        return linear - 123464;
    }
    if (b0 > 0x84) return 0;
    if (linear >= kGbIndexes - kGbTwoByteIndexes) {
        // 8431A530 to 8432F337 carry the surrogate code points
        if (linear > 41467) return 0;
        return linear + 15876;
    }
    return gb_code_point(kGbTwoByteIndexes + static_cast<unsigned>(linear));
}

inline int gb_encode(unsigned long code, unsigned char *out)
{
    if (code < 0x80) { out[0] = static_cast<unsigned char>(code); return 1; }
    if (code < 0xD800 || (code > 0xDFFF && code <= 0xFFFF))
        return gb_write_index(out, table_value(kGbEncodeIndex, kGbEncodeBlocks, kGbEncodeShift, code));
    if (code <= 0xFFFF) return gb_write4(out, 0x84, code - 0xD1AC); // surrogates after U+FFFF
    if (code <= 0x10FFFF) return gb_write4(out, 0x90, code - 0x10000);
    return 0;
}

// ---- BIG5 ----------------------------------------------------------------

constexpr unsigned kBig5Codes = 23814; // two-byte code numbers 256 to 24069

inline bool big5_trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x81 && b <= 0xFE); }

inline unsigned big5_number(unsigned char b1, unsigned char b2)
{
    return 256 + (b1 - 0x81u) * 189 + b2 - (b2 <= 0x7E ? 0x40u : 0x42u);
}

inline int big5_write_number(unsigned char *out, unsigned number)
{
    if (number < 256) { out[0] = static_cast<unsigned char>(number); return 1; }
    const unsigned x = number - 256, t = x % 189;
    out[0] = static_cast<unsigned char>(x / 189 + 0x81);
    out[1] = static_cast<unsigned char>((t >= 63 ? t + 2 : t) + 0x40);
    return 2;
}

inline unsigned long big5_decode(const unsigned char *p, unsigned *length)
{
    const unsigned char b0 = p[0];
    if (b0 <= 0x80) { *length = 1; return b0; }
    if (b0 == 0xFF) { *length = 1; return 0xF8F8; }
    if (!big5_trail(p[1])) return 0;
    *length = 2;
    return table_value(kBig5DecodeIndex, kBig5DecodeBlocks, kBig5DecodeShift,
                       big5_number(b0, p[1]) - 256);
}

unsigned big5_plane2_number(unsigned long code); // 0: none

inline int big5_encode(unsigned long code, unsigned char *out)
{
    if (code < 0x80) { out[0] = static_cast<unsigned char>(code); return 1; }
    unsigned number = 0;
    if (code <= 0xFFFF) {
        if (code >= 0xD800 && code <= 0xDFFF) return 0;
        number = table_value(kBig5EncodeIndex, kBig5EncodeBlocks, kBig5EncodeShift, code);
    } else if (code >= 0x20000 && code <= 0x2FFFF) {
        number = big5_plane2_number(code);
    }
    return number ? big5_write_number(out, number) : 0;
}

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

inline int utf8_encode(unsigned long code, unsigned char *out)
{
    if (code < 0x80) { out[0] = static_cast<unsigned char>(code); return 1; }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | code >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | code >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    if (code > 0x10FFFF) return 0;
    out[0] = static_cast<unsigned char>(0xF0 | code >> 18);
    out[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}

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

inline int local_encode(unsigned long code, unsigned char *out, unsigned cs)
{
    switch (cs) {
    case kCsGB18030: return gb_encode(code, out);
    case kCsBIG5: return big5_encode(code, out);
    case kCsUTF8: return utf8_encode(code, out);
    case kCsBytes:
        if (code > 0xFF) return 0;
        out[0] = static_cast<unsigned char>(code);
        return 1;
    default: return 0;
    }
}

// Dense number of the character at p (bytes 0 to 255 are their own numbers,
// as is every byte that starts no valid character); never fails.
unsigned long code_to_sequence(const unsigned char *p, unsigned *length, unsigned cs);

// Bytes of the character with that sequence number (no NUL); 0 on failure.
int sequence_to_code(unsigned long sequence, unsigned char *out, unsigned cs);

} // namespace nuv
