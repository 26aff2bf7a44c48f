// Charset identifiers and single-character code conversions: GB18030, BIG5,
// UTF-8 and plain bytes, sequence numbers, the locale and path charsets.
#include "charset.h"

#include "kitbase.h"
#include "coresys.h"

// Converts one character per call. The encoders build a packed integer with the character's first
// byte highest, and hand_out spells it into the caller's buffer; the decoders go through
// decode_with, which deals with null arguments. Sequence numbers keep 0 to 255 for single bytes
// and number longer codes from 256 up, so code_to_sequence and sequence_pack must use the same
// offsets. The locale and path charsets are process-wide values that a thread may override,
// written through store_value and read through current_value.
static const char kModule[] = "..\\..\\source\\core\\charset";

namespace nuv {

#include "charset_tables.inc"

// Decodes a four-byte code. A malformed one returns 0 with *length untouched, while a well-formed
// one without a code point returns 0 with *length already 4, so a caller can still step over it
// whole.
unsigned long gb_decode_rest(const unsigned char *p, unsigned *length)
{
    const unsigned char b0 = p[0], b1 = p[1];
    if (!gb_byte(b0) || !gb_digit(b1) || !gb_byte(p[2]) || !gb_digit(p[3])) return 0;
    *length = 4;
    const unsigned long linear = gb_linear(p);
    if (b0 >= 0x90) {
        // planes 1 to 16 from 90308130 on; nothing above E3329A35
        if (b0 >= 0xE4 || linear - 189000 > 0xFFFFF) return 0;
        // 90308130 has linear number 15 * 12600 = 189000, and 189000 - 123464 = 0x10000. The range
        // test above then ends at 0x10FFFF.
        return linear - 123464;
    }
    // Lead bytes 0x85 to 0x8F have no code points, and the linear numbers below must not run into
    // them.
    if (b0 > 0x84) return 0;
    if (linear >= kGbIndexes - kGbTwoByteIndexes) {
        // 8431A530 to 8432F337 carry the surrogate code points
        if (linear > 41467) return 0;
        // Linear 39420 gives 0xD800 and 41467 gives 0xDFFF; gb_pack_rest reverses this.
        return linear + 15876;
    }
    // Only linear numbers below the surrogate block get here, which keeps the table index within
    // range.
    return table_value(kGb4DecodeIndex, kGb4DecodeBlocks, kGb4DecodeShift, static_cast<unsigned>(linear));
}

// The index counts two-byte codes first, so it must be at least kGbTwoByteIndexes. That very value
// gives offset 0, the first four-byte code, 81308130.
unsigned long gb_pack_index4(unsigned index)
{
    return gb_pack4(0x81, index - kGbTwoByteIndexes);
}

unsigned long gb_pack_rest(unsigned long code)
{
    // 0xD800 - 0xD1AC is 1620, the distance from 84308130 to 8431A530 (one step of 1260 and 36 of
    // 10).
    if (code >= 0xD800 && code <= 0xDFFF) return gb_pack4(0x84, code - 0xD1AC); // after U+FFFF
    if (code >= 0x10000 && code <= 0x10FFFF) return gb_pack4(0x90, code - 0x10000);
    return 0;
}

// Binary search for the first row whose key is not below the wanted one, so the rows must ascend
// by their first column. The key is the offset in plane 2: U+20021 looks for 0x21. No match gives
// 0.
unsigned long big5_pack_plane2(unsigned long code)
{
    const unsigned key = static_cast<unsigned>(code - 0x20000);
    unsigned lo = 0, hi = sizeof kBig5Plane2 / sizeof kBig5Plane2[0];
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (kBig5Plane2[mid][0] < key) lo = mid + 1; else hi = mid;
    }
    // The search ends one past the last row when every key is smaller, so the bound is tested
    // before the row is read.
    return lo < sizeof kBig5Plane2 / sizeof kBig5Plane2[0] && kBig5Plane2[lo][0] == key
               ? kBig5Plane2[lo][1] : 0;
}

// GB18030 sequence numbers: 256 + GB index for two-byte codes, then every
// four-byte code in order, assigned or not.
constexpr unsigned long kGbSequence4 = 256 + kGbTwoByteIndexes;

// Bytes that do not form a longer code in the given charset count as themselves with length 1, so
// a scan over broken text still moves on.
unsigned long code_to_sequence(const unsigned char *p, unsigned *length, unsigned cs)
{
    const unsigned char b0 = p[0];
    *length = 1;
    if (cs == kCsUTF8) {
        unsigned n = 0;
        const unsigned long code = utf8_decode(p, &n);
        if (!code) return b0;
        *length = n;
        // Code points from 0x80 move up by 128 to leave 128 to 255 to undecodable bytes: U+0080
        // becomes 256, while a stray byte C3 stays 195.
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

// Inverse of code_to_sequence; 0 for a nonzero sequence means that the charset has no such code.
unsigned long sequence_pack(unsigned long sequence, unsigned cs)
{
    if (sequence < 256) return sequence;
    switch (cs) {
    case kCsUTF8:
        return utf8_pack(sequence - 128);
    case kCsGB18030:
        if (sequence < kGbSequence4) return gb_pack_index(static_cast<unsigned>(sequence - 256));
        // Leads 0x81 to 0xFE are 126 values of 12600 codes each, so the last valid offset is
        // 1587599.
        if (sequence - kGbSequence4 >= 126ul * 12600) return 0; // lead byte past 0xFE
        return gb_pack4(0x81, sequence - kGbSequence4);
    case kCsBIG5:
        if (sequence >= 256 + kBig5Codes) return 0;
        // Takes the sequence with its 256 still included, unlike the GB index above.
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
    // The buffer needs room for five bytes, a four-byte code and the NUL. Packed 0xB0A1 is written
    // as B0 A1 00.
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

// Decoders store the length straight into the caller's variable, or into a
// local one when the caller passes none.
template <class Decode>
inline unsigned long decode_with(Decode decode, const char *in, unsigned int *length)
{
    if (in && length) [[likely]] return decode(bytes_of(in), length);
    unsigned scratch = 0;
    const unsigned long code = in ? decode(bytes_of(in), &scratch) : 0;
    // A null input reports length 0 and code 0.
    if (length) *length = scratch;
    return code;
}

// The locale and path charsets. Each process-wide value is also the key of
// its per-thread instances, so a thread without one reads the value itself.
// Until some thread has a value of its own, readers skip thread-local storage.
unsigned long g_locale_charset;
unsigned long g_path_charset;
volatile long g_locale_per_thread;
volatile long g_path_per_thread;

// The process-wide value is the default; a thread's own value wins even if the process-wide one
// was set later.
unsigned long current_value(unsigned long *key, volatile long *per_thread)
{
    unsigned long value = *key;
    if (*per_thread) {
        unsigned long own;
        if (nuv::sys::thread_value(key, &own)) value = own;
    }
    return value;
}

int store_value(unsigned long *key, volatile long *per_thread, unsigned int charset, int global)
{
    if (global) {
        *key = charset;
        return 1;
    }
    // Raised before the value is stored, so that this thread's next read looks for it. Nothing
    // here lowers it again.
    nuv::sys::exchange(per_thread, 1);
    return nuv::sys::set_thread_value(key, charset);
}

// Zero is refused, which leaves it free to mean "not determined yet" in g_path_charset.
bool acceptable_path_charset(unsigned int cs)
{
    return (cs >= 1 && cs <= 3) || (cs >= 1001 && cs <= 1016 && cs != 1012) ||
           (cs >= 1250 && cs <= 1258 && cs != 1257);
}

// System languages and the path charset they give; `last` > `first` is a
// series in steps of 0x0400 (one sublanguage after the other).
struct LanguageCharset { unsigned short first, last, charset; };

const LanguageCharset kLanguageCharsets[] = {
    {0x0804, 0x0804, 1}, {0x1004, 0x1004, 1},
    {0x0404, 0x0404, 2}, {0x0C04, 0x0C04, 2},
    {0x0403, 0x0403, 1001}, {0x0406, 0x0406, 1001}, {0x0407, 0x0407, 1001}, {0x040A, 0x040A, 1001},
    {0x040B, 0x040B, 1001}, {0x040C, 0x040C, 1001}, {0x040F, 0x040F, 1001}, {0x0410, 0x0410, 1001},
    {0x0413, 0x0413, 1001}, {0x0414, 0x0414, 1001}, {0x0416, 0x0416, 1001}, {0x041D, 0x041D, 1001},
    {0x0436, 0x0436, 1001}, {0x0807, 0x0807, 1001}, {0x080A, 0x080A, 1001}, {0x080C, 0x080C, 1001},
    {0x0810, 0x0810, 1001}, {0x0813, 0x0813, 1001}, {0x0814, 0x0814, 1001}, {0x0816, 0x0816, 1001},
    {0x081D, 0x081D, 1001}, {0x0C07, 0x0C07, 1001}, {0x0C0A, 0x0C0A, 1001}, {0x0C0C, 0x0C0C, 1001},
    {0x1007, 0x1007, 1001}, {0x100A, 0x100A, 1001}, {0x100C, 0x100C, 1001}, {0x1407, 0x1407, 1001},
    {0x140A, 0x140A, 1001}, {0x140C, 0x140C, 1001}, {0x180A, 0x500A, 1001},
    {0x0405, 0x0405, 1002}, {0x040E, 0x040E, 1002}, {0x0415, 0x0415, 1002}, {0x0418, 0x0418, 1002},
    {0x041A, 0x041A, 1002}, {0x041B, 0x041B, 1002}, {0x0424, 0x0424, 1002},
    {0x0402, 0x0402, 1005}, {0x0422, 0x0422, 1005}, {0x081A, 0x081A, 1005}, {0x0C1A, 0x0C1A, 1005},
    {0x0429, 0x0429, 1006},
    {0x0425, 0x0425, 1010}, {0x0426, 0x0426, 1010}, {0x0427, 0x0427, 1010},
    {0x041E, 0x041E, 1011},
    {0x0419, 0x0419, 1251},
    {0x0409, 0x0409, 1252}, {0x0809, 0x2C09, 1252},
    {0x0408, 0x0408, 1253},
    {0x041F, 0x041F, 1254},
    {0x040D, 0x040D, 1255},
    {0x0401, 0x0401, 1256}, {0x0801, 0x4001, 1256},
    {0x042A, 0x042A, 1258},
};

// The step test is needed because a series spans other languages' numbers: 0x0C09 lies one step
// after 0x0809 and gives 1252, but 0x0C0A is off by one there and matches its own row, 1001. An
// unlisted language gives 0.
unsigned int path_charset_of_language(unsigned int language)
{
    for (const LanguageCharset &e : kLanguageCharsets)
        if (language >= e.first && language <= e.last && (language - e.first) % 0x400 == 0) return e.charset;
    return 0;
}

} // namespace

extern "C" {

unsigned long NUVCALL T_UnicodeToGB18030(unsigned long code, char *out)
{
    const unsigned long packed = nuv::gb_pack(code);
    // A packed 0 is ambiguous: code 0 is a real NUL character, any other code giving 0 has no
    // form. The return value alone does not tell them apart.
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

unsigned long NUVCALL T_GB18030ToUnicode(const char *in, unsigned int *length)
{
    return decode_with(nuv::gb_decode, in, length);
}

unsigned long NUVCALL T_BIG5ToUnicode(const char *in, unsigned int *length)
{
    return decode_with(nuv::big5_decode, in, length);
}

unsigned long NUVCALL T_UTF8ToUnicode(const char *in, unsigned int *length)
{
    return decode_with(nuv::utf8_decode, in, length);
}

unsigned long NUVCALL T_LocalToUnicode(const char *in, unsigned int *length, unsigned int charset)
{
    // The lambda binds the charset, since decode_with calls its decoder with just the bytes and
    // the length.
    return decode_with([charset](const unsigned char *p, unsigned *n) {
        return nuv::local_decode(p, n, charset);
    }, in, length);
}

unsigned long NUVCALL T_CodeToSequence(const char *in, unsigned int *length, unsigned int charset)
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

int NUVCALL T_AssignCharset(unsigned int charset, int global)
{
    if (charset > nuv::kCsUTF8) {
        NUV_MARK(NUV_E_INVALID, 300);
        return 0;
    }
    T_SetErrorSysCharset(charset, global);
    // kCsBytes is kept as the absence of a setting: globally the value becomes 0, and for one
    // thread its override is dropped, so it follows the process-wide value again.
    if (charset == nuv::kCsBytes) {
        if (global) g_locale_charset = 0; else nuv::sys::drop_thread_value(&g_locale_charset);
        return 1;
    }
    return store_value(&g_locale_charset, &g_locale_per_thread, charset, global);
}

// With nothing set, raw callers see 0 and others get kCsGB18030.
unsigned int NUVCALL T_LocaleCharset(int raw)
{
    const unsigned long value = current_value(&g_locale_charset, &g_locale_per_thread);
    return !raw && !value ? nuv::kCsGB18030 : static_cast<unsigned int>(value);
}

int NUVCALL T_SetPathPanCharset(unsigned int charset, int global)
{
    if (!acceptable_path_charset(charset)) {
        NUV_MARK(NUV_E_INVALID, 301);
        return 0;
    }
    return store_value(&g_path_charset, &g_path_per_thread, charset, global);
}

// A raw call asks the system language again and stores the answer process-wide, replacing what was
// there, and it ignores thread overrides. Other calls detect only while the value is 0, then let
// the thread's own value win.
unsigned int NUVCALL T_GetPathPanCharset(int raw)
{
    if (raw || !g_path_charset) {
        unsigned int charset = path_charset_of_language(nuv::sys::system_language());
        if (!charset) {
            // An unlisted language leaves the stored value alone on a raw call; otherwise UTF-8 is
            // stored, so detection is not repeated.
            if (raw) return 0;
            charset = nuv::kCsUTF8;
        }
        g_path_charset = charset;
    }
    if (raw) return static_cast<unsigned int>(g_path_charset);
    return static_cast<unsigned int>(current_value(&g_path_charset, &g_path_per_thread));
}

} // extern "C"
