// Single-character decoders and encoders, and the dense sequence numbers:
// decoding stays inside the text, an encoder's packed result equals the bytes
// it wrote, and the exact charsets (GB18030, UTF-8) give every character back.
#include "fuzzkit.h"

namespace {

unsigned long decode(char *in, unsigned int *length, unsigned int cs)
{
    switch (cs) {
    case 1: return T_GB18030ToUnicode(in, length);
    case 2: return T_BIG5ToUnicode(in, length);
    default: return T_UTF8ToUnicode(in, length);
    }
}

unsigned long encode(unsigned long code, char *out, unsigned int cs)
{
    switch (cs) {
    case 1: return T_UnicodeToGB18030(code, out);
    case 2: return T_UnicodeToBIG5(code, out);
    default: return T_UnicodeToUTF8(code, out);
    }
}

unsigned long packed(const char *bytes, size_t n)
{
    unsigned long v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(bytes[i]);
    return v;
}

// The code point's form in cs, checked against the packed result.
std::string encoded(unsigned long code, unsigned int cs, bool local)
{
    Buffer out(5);
    const unsigned long v = local ? T_UnicodeToLocal(code, out.get(), cs) : encode(code, out.get(), cs);
    const size_t n = out.length();
    FUZZ_CHECK(n <= 4);
    FUZZ_CHECK(v == packed(out.get(), n));
    return std::string(out.get(), n);
}

void walk_text(const std::string &text, unsigned int cs)
{
    Buffer in(text, text.size() + 1);
    for (size_t at = 0; at < text.size();) {
        unsigned int length = 0;
        const unsigned long code = decode(in.get() + at, &length, cs);
        // a UTF-8 surrogate pair in three-byte forms is one character of 6 bytes
        const bool pair = cs == 3 && length == 6;
        if (code) {
            FUZZ_CHECK(length >= 1 && length <= 4 + 2 * pair && at + length <= text.size());
            const std::string back = encoded(code, cs, false);
            FUZZ_CHECK(!back.empty());
            if (cs != 2 && !pair) FUZZ_CHECK(back == text.substr(at, length));
            unsigned int local_length = 0;
            FUZZ_CHECK(T_LocalToUnicode(in.get() + at, &local_length, cs) == code && local_length == length);
        }
        unsigned int seq_length = 0;
        const unsigned long sequence = T_CodeToSequence(in.get() + at, &seq_length, cs);
        FUZZ_CHECK(seq_length >= 1 && at + seq_length <= text.size());
        if (code && !pair) {
            FUZZ_CHECK(seq_length == length);
            Buffer out(5);
            T_SequenceToCode(sequence, out.get(), cs);
            FUZZ_CHECK(std::string(out.get(), out.length()) == text.substr(at, length));
        }
        at += code ? length : 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    // Code points from the first bytes, in every charset, through both entries.
    const unsigned int points = in.byte() % 8;
    for (unsigned int i = 0; i < points; ++i) {
        const unsigned long code = in.byte() & 1 ? in.u32() : in.u32() & 0x10FFFF;
        const unsigned int other = pick_charset(in);
        encoded(code, other, true);
        for (unsigned int cs = 1; cs <= 3; ++cs) {
            const std::string form = encoded(code, cs, false);
            if (form.empty()) continue;
            Buffer copy(form, form.size() + 1);
            unsigned int length = 0;
            const unsigned long back = decode(copy.get(), &length, cs);
            FUZZ_CHECK(length == form.size());
            if (cs != 2) FUZZ_CHECK(back == code);
            else FUZZ_CHECK(back != 0);
        }
        Buffer out(5);
        T_SequenceToCode(code, out.get(), pick_charset(in));
        out.length();
    }
    const std::string text = in.text();
    for (unsigned int cs = 1; cs <= 3; ++cs) walk_text(text, cs);
    return 0;
}
