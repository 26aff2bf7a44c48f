// Charset identifiers and single-character code conversions: GB18030, BIG5,
// UTF-8 and plain bytes, sequence numbers.
#include "charset.h"

#include "kitbase.h"

namespace nuv {

#include "charset_tables.inc"

unsigned big5_plane2_number(unsigned long code)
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

// Bytes that form no character of the charset count as one byte with their own value, so results
// below 256 are single bytes and longer codes start at 256. Scanning a string can therefore always
// step on by *length.
unsigned long code_to_sequence(const unsigned char *p, unsigned *length, unsigned cs)
{
    const unsigned char b0 = p[0];
    *length = 1;
    if (cs == kCsUTF8) {
        unsigned n = 0;
        const unsigned long code = utf8_decode(p, &n);
        if (!code) return b0;
        *length = n;
        // U+0080 becomes 256, leaving 128 to 255 to stray bytes that do not decode.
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

int sequence_to_code(unsigned long sequence, unsigned char *out, unsigned cs)
{
    if (sequence < 256) { out[0] = static_cast<unsigned char>(sequence); return 1; }
    switch (cs) {
    case kCsUTF8:
        return utf8_encode(sequence - 128, out);
    case kCsGB18030:
        if (sequence < kGbSequence4) return gb_write_index(out, static_cast<unsigned>(sequence - 256));
        if (sequence - kGbSequence4 >= 126ul * 12600) return 0; // lead byte past 0xFE
        return gb_write4(out, 0x81, sequence - kGbSequence4);
    case kCsBIG5:
        if (sequence >= 256 + kBig5Codes) return 0;
        return big5_write_number(out, static_cast<unsigned>(sequence));
    default:
        return 0;
    }
}

} // namespace nuv

namespace {

using nuv::pack_bytes;

// Writes the bytes and their NUL to the caller's buffer (when given) and
// returns the packed code; no bytes give an empty string and 0.
unsigned long hand_out(const unsigned char *bytes, int count, char *out)
{
    if (out) {
        for (int i = 0; i < count; ++i) out[i] = static_cast<char>(bytes[i]);
        out[count] = '\0';
    }
    return pack_bytes(bytes, count);
}

const unsigned char *bytes_of(const char *in) { return reinterpret_cast<const unsigned char *>(in); }

// Decoders store the length through a local so that a null out-parameter is fine.
template <class Decode>
unsigned long decode_with(Decode decode, const char *in, unsigned int *length)
{
    unsigned n = 0;
    if (!in) { if (length) *length = 0; return 0; }
    const unsigned long code = decode(bytes_of(in), &n);
    if (length) *length = n;
    return code;
}

} // namespace

extern "C" {

unsigned long NUVCALL T_UnicodeToGB18030(unsigned long code, char *out)
{
    unsigned char bytes[4];
    return hand_out(bytes, nuv::gb_encode(code, bytes), out);
}

unsigned long NUVCALL T_UnicodeToBIG5(unsigned long code, char *out)
{
    unsigned char bytes[4];
    return hand_out(bytes, nuv::big5_encode(code, bytes), out);
}

unsigned long NUVCALL T_UnicodeToUTF8(unsigned long code, char *out)
{
    unsigned char bytes[4];
    return hand_out(bytes, nuv::utf8_encode(code, bytes), out);
}

unsigned long NUVCALL T_UnicodeToLocal(unsigned long code, char *out, unsigned int charset)
{
    unsigned char bytes[4];
    return hand_out(bytes, nuv::local_encode(code, bytes, charset), out);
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
    unsigned char bytes[4];
    return hand_out(bytes, nuv::sequence_to_code(sequence, bytes, charset), out);
}

} // extern "C"
