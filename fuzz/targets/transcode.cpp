// Whole-text transcoding with any charsets, flags and sizes, the phrase rules'
// look-ahead included: nothing is written past the stated size, the results
// count the bytes written, and GB18030 <-> UTF-8 without conversion gives the
// text back.
#include "fuzzkit.h"

namespace {

// Decodes two charsets, a flag word, a size and a text from one fuzz input, then runs five
// conversion calls, a GB18030 round trip and a surrogate repair on that same text. Each helper
// builds its own buffers, so no conversion's output feeds the next helper. The checks follow each
// call's own way of counting, since some results include the NUL and others do not.
const unsigned int kFlagBits = TRANS_NOREPLACE | TRANS_REFERENCE | TRANS_ONECHAR | TRANS_BIG5EXACT |
                               TRANS_NOCONVERT | TRANS_TRADITIONAL | TRANS_SIMPLIFIED | TRANS_BIG5FORMS;

unsigned int pick_flags(Input &in)
{
    const uint32_t raw = in.u32();
    // With the top bit set all 32 bits go through, undefined flags included; otherwise only the
    // eight known ones remain.
    return raw & 0x80000000u ? raw : raw & kFlagBits;
}

void translate_text(const std::string &text, unsigned int from, unsigned int to, unsigned int flags, long size)
{
    Buffer source(text, text.size() + 1);
    // For a size of 0 or less the caller must guarantee 2 x length + 1 bytes: 21 for a text of 10.
    Buffer target(size > 0 ? static_cast<size_t>(size) : 2 * text.size() + 1);
    const long result = T_TranslateText(source.get(), from, target.get(), to, flags, size);
    const size_t written = target.length();
    if (result > 0) FUZZ_CHECK(static_cast<size_t>(result) == written + 1);
    // A failure at source offset 3 returns -4, and -1 - (-4) gives 3 back, which must lie inside
    // the text.
    if (result < 0) FUZZ_CHECK(static_cast<size_t>(-1 - result) < text.size());
    FUZZ_CHECK(text.size() || result == 1);
}

void convert_stream(const std::string &text, unsigned int from, unsigned int to, unsigned int flags, long size)
{
    Buffer source(text, text.size() + 1);
    Buffer target(size > 0 ? static_cast<size_t>(size) : 2 * text.size() + 1);
    // Success leaves an old error in place, so without this a stale code could satisfy the check
    // below.
    T_ClearError();
    const long result = T_ConvertStream(source.get(), from, target.get(), to, size, flags);
    if (result >= 0) FUZZ_CHECK(static_cast<size_t>(result) == target.length());
    else FUZZ_CHECK(result == -1 && (T_GetLastError() == 17489 || T_GetLastError() == 17490));
}

void change_charset(const std::string &text, unsigned int from, unsigned int to, unsigned int flags, long size)
{
    const size_t capacity = size > 0 ? static_cast<size_t>(size) : 5 * text.size() + 1;
    // The conversion is in place, so the buffer must first hold the source and its NUL.
    if (capacity < text.size() + 1) return;
    Buffer buffer(text, capacity);
    const long result = T_ChangeCharset(buffer.get(), from, to, size, flags);
    if (result >= 0) FUZZ_CHECK(static_cast<size_t>(result) == buffer.length());
    else FUZZ_CHECK(result == -1 && std::string(buffer.get()) == text);
}

void transform_text(const std::string &text, unsigned int from, unsigned int to, unsigned int flags)
{
    Buffer source(text, text.size() + 1);
    // A non-null start value lets the failure branch prove that the call itself stored null.
    char *result = reinterpret_cast<char *>(1);
    const long n = T_TransformText(source.get(), from, to, &result, flags);
    if (n > 0) {
        FUZZ_CHECK(result && strlen(result) == static_cast<size_t>(n));
        T_MemFree(result);
    } else {
        FUZZ_CHECK(!result && n >= -2);
    }
}

// Character by character with one trace, the way a caller would.
void translate_codes(const std::string &text, unsigned int from, unsigned int to, unsigned int flags)
{
    Buffer source(text, text.size() + 1);
    tagS_TransTrace trace;
    memset(&trace, 0, sizeof trace);
    for (size_t at = 0; at < text.size();) {
        // The longest reference, "&#1114111;", takes 10 bytes and a NUL.
        Buffer target(11);
        const int n = T_TranslateCode(source.get() + at, from, target.get(), to, flags | TRANS_REFERENCE, &trace);
        target.length();
        FUZZ_CHECK(n >= 0 && at + n <= text.size());
        // Zero consumed bytes would repeat this loop forever.
        if (!n) break;
        at += n;
    }
}

// GB18030 gives surrogate code points codes of their own, while UTF-8 reads a
// high and a low surrogate form in a row as one character: such texts do not
// come back byte for byte.
bool holds_surrogate(const Buffer &gb)
{
    for (char *p = gb.get(); *p;) {
        unsigned int length = 1;
        const unsigned long u = T_GB18030ToUnicode(p, &length);
        if (u >= 0xD800 && u <= 0xDFFF) return true;
        // Since *p is not NUL here, a code of 0 means an undecodable byte, which is stepped over
        // singly.
        p += u ? length : 1;
    }
    return false;
}

void round_trip(const std::string &text)
{
    Buffer gb(text, text.size() + 1);
    if (holds_surrogate(gb)) return;
    // Each character takes at least one source byte and at most four in UTF-8, so room cannot run
    // out.
    Buffer utf8(4 * text.size() + 1);
    // Script conversion or replacement characters would lose the original bytes.
    const unsigned int flags = TRANS_NOCONVERT | TRANS_NOREPLACE;
    if (T_TranslateText(gb.get(), 1, utf8.get(), 3, flags, static_cast<long>(utf8.size())) <= 0) return;
    Buffer back(text.size() + 1);
    const long n = T_TranslateText(utf8.get(), 3, back.get(), 1, flags, static_cast<long>(back.size()));
    FUZZ_CHECK(n == static_cast<long>(text.size()) + 1);
    FUZZ_CHECK(std::string(back.get()) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const unsigned int from = pick_charset(in);
    const unsigned int to = pick_charset(in);
    const unsigned int flags = pick_flags(in);
    // For a text of 10 bytes, 73 gives 73 % 68 = 5, while 0x8001 gives -1.
    const uint16_t raw_size = in.u16();
    const std::string text = in.text();
    // Sizes around the text's, tight ones most often; 0 and below: the default.
    long room = raw_size & 0x8000 ? -static_cast<long>(raw_size & 1) : static_cast<long>(raw_size % (6 * text.size() + 8));
    translate_text(text, from, to, flags, room);
    convert_stream(text, from, to, flags, room);
    change_charset(text, from, to, flags, room);
    transform_text(text, from, to, flags);
    translate_codes(text, from, to, flags);
    round_trip(text);
    std::string surrogates(text);
    Buffer repaired(surrogates, surrogates.size() + 1);
    FUZZ_CHECK(static_cast<size_t>(T_DesurrogateUTF8(repaired.get())) == repaired.length());
    // A repaired pair shrinks from six bytes to four, so the text never grows.
    FUZZ_CHECK(repaired.length() <= text.size());
    return 0;
}
