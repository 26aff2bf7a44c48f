// Charset identifiers and single-character code conversions: GB18030, BIG5,
// UTF-8 and plain bytes, sequence numbers.
#include "charset.h"

#include "kitbase.h"

namespace nuv {

#include "charset_tables.inc"

unsigned long gb_decode_rest(const unsigned char *p, unsigned *length)
{
    const unsigned char b0 = p[0], b1 = p[1];
    if (!gb_byte(b0) || !gb_digit(b1) || !gb_byte(p[2]) || !gb_digit(p[3])) return 0;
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
    return table_value(kGb4DecodeIndex, kGb4DecodeBlocks, kGb4DecodeShift, static_cast<unsigned>(linear));
}

unsigned long gb_pack_index4(unsigned index)
{
    return gb_pack4(0x81, index - kGbTwoByteIndexes);
}

unsigned long gb_pack_rest(unsigned long code)
{
    if (code >= 0xD800 && code <= 0xDFFF) return gb_pack4(0x84, code - 0xD1AC); // after U+FFFF
    if (code >= 0x10000 && code <= 0x10FFFF) return gb_pack4(0x90, code - 0x10000);
    return 0;
}

unsigned long big5_pack_plane2(unsigned long code)
{
    const unsigned key = static_cast<unsigned>(code - 0x20000);
    unsigned lo = 0, hi = sizeof kBig5Plane2 / sizeof kBig5Plane2[0];
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (kBig5Plane2[mid][0] < key) lo = mid + 1; else hi = mid;
    }
    return lo < sizeof kBig5Plane2 / sizeof kBig5Plane2[0] && kBig5Plane2[lo][0] == key
               ? kBig5Plane2[lo][1] : 0;
}

// GB18030 sequence numbers: 256 + GB index for two-byte codes, then every
// four-byte code in order, assigned or not.
constexpr unsigned long kGbSequence4 = 256 + kGbTwoByteIndexes;

unsigned long code_to_sequence(const unsigned char *p, unsigned *length, unsigned cs)
{
    const unsigned char b0 = p[0];
    *length = 1;
    if (cs == kCsUTF8) {
        unsigned n = 0;
        const unsigned long code = utf8_decode(p, &n);
        if (!code) return b0;
        *length = n;
        return code > 0x7F ? code + 128 : code;
    }
    if (b0 < 0x81 || b0 > 0xFE) return b0;
    if (cs == kCsGB18030) {
        if (gb_trail2(p[1])) { *length = 2; return 256 + gb_index2(b0, p[1]); }
        if (gb_digit(p[1]) && gb_byte(p[2]) && gb_digit(p[3])) { *length = 4; return kGbSequence4 + gb_linear(p); }
    } else if (cs == kCsBIG5 && big5_trail(p[1])) {
        *length = 2;
        return big5_number(b0, p[1]);
    }
    return b0;
}

unsigned long sequence_pack(unsigned long sequence, unsigned cs)
{
    if (sequence < 256) return sequence;
    switch (cs) {
    case kCsUTF8:
        return utf8_pack(sequence - 128);
    case kCsGB18030:
        if (sequence < kGbSequence4) return gb_pack_index(static_cast<unsigned>(sequence - 256));
        if (sequence - kGbSequence4 >= 126ul * 12600) return 0; // lead byte past 0xFE
        return gb_pack4(0x81, sequence - kGbSequence4);
    case kCsBIG5:
        if (sequence >= 256 + kBig5Codes) return 0;
        return big5_pack_number(static_cast<unsigned>(sequence));
    default:
        return 0;
    }
}

} // namespace nuv

namespace {

// Hands a packed code out: its bytes and a NUL in the caller's buffer (when
// given); `none` says there is no form (an empty string).
inline unsigned long hand_out(unsigned long packed, bool none, char *out)
{
    if (out) {
        if (none) {
            out[0] = '\0';
        } else if (packed <= 0xFF) {
            out[0] = static_cast<char>(packed);
            out[1] = '\0';
        } else if (packed <= 0xFFFF) {
            out[0] = static_cast<char>(packed >> 8);
            out[1] = static_cast<char>(packed);
            out[2] = '\0';
        } else {
            out[nuv::put_packed(packed, reinterpret_cast<unsigned char *>(out))] = '\0';
        }
    }
    return packed;
}

const unsigned char *bytes_of(const char *in) { return reinterpret_cast<const unsigned char *>(in); }

// Decoders store the length through a local so that a null out-parameter is fine.
template <class Decode>
inline unsigned long decode_with(Decode decode, const char *in, unsigned int *length)
{
    unsigned n = 0;
    const unsigned long code = in ? decode(bytes_of(in), &n) : 0;
    if (length) *length = n;
    return code;
}

} // namespace

extern "C" {

unsigned long NUVCALL T_UnicodeToGB18030(unsigned long code, char *out)
{
    const unsigned long packed = nuv::gb_pack(code);
    return hand_out(packed, !packed && code, out);
}

unsigned long NUVCALL T_UnicodeToBIG5(unsigned long code, char *out)
{
    const unsigned long packed = nuv::big5_pack(code);
    return hand_out(packed, !packed && code, out);
}

unsigned long NUVCALL T_UnicodeToUTF8(unsigned long code, char *out)
{
    const unsigned long packed = nuv::utf8_pack(code);
    return hand_out(packed, !packed && code, out);
}

unsigned long NUVCALL T_UnicodeToLocal(unsigned long code, char *out, unsigned int charset)
{
    const unsigned long packed = nuv::local_pack(code, charset);
    return hand_out(packed, !packed && code, out);
}

unsigned long NUVCALL T_GB18030ToUnicode(char *in, unsigned int *length)
{
    return decode_with(nuv::gb_decode, in, length);
}

unsigned long NUVCALL T_BIG5ToUnicode(char *in, unsigned int *length)
{
    return decode_with(nuv::big5_decode, in, length);
}

unsigned long NUVCALL T_UTF8ToUnicode(char *in, unsigned int *length)
{
    return decode_with(nuv::utf8_decode, in, length);
}

unsigned long NUVCALL T_LocalToUnicode(char *in, unsigned int *length, unsigned int charset)
{
    return decode_with([charset](const unsigned char *p, unsigned *n) {
        return nuv::local_decode(p, n, charset);
    }, in, length);
}

unsigned long NUVCALL T_CodeToSequence(char *in, unsigned int *length, unsigned int charset)
{
    return decode_with([charset](const unsigned char *p, unsigned *n) {
        return nuv::code_to_sequence(p, n, charset);
    }, in, length);
}

unsigned long NUVCALL T_SequenceToCode(unsigned long sequence, char *out, unsigned int charset)
{
    const unsigned long packed = nuv::sequence_pack(sequence, charset);
    return hand_out(packed, !packed && sequence, out);
}

} // extern "C"
