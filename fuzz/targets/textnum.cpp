// Number readers over any text and the text helpers beside them: results lie
// inside the text and the limits; a number written by the library reads back;
// full-width forms turn back into the ASCII they came from; a shortened copy
// fits its target.
#include "fuzzkit.h"

namespace {

// Writes a number as text and reads it back, once through the general reader and once, as a signed
// number, through T_DigitizeStr.
void read_back(unsigned long long v, unsigned int cs)
{
    // Twenty characters and the NUL: the longest unsigned value has 20 digits, and the lowest
    // signed one has 19 and a minus sign.
    char buffer[21];
    T_UnsignedStr(buffer, v);
    FUZZ_CHECK(strlen(buffer) <= 20);
    unsigned long long integer = 1;
    double fraction = 1;
    int consumed = 0;
    // The general reader's integers stay below 2^50, as the entry function checks, so the value is
    // cut to that range before it has to read back equal.
    const unsigned long long small = v & ((1ull << 50) - 1);
    T_UnsignedStr(buffer, small);
    FUZZ_CHECK(T_GetGeneralValue(buffer, -1, &integer, &fraction, &consumed, cs) == 1);
    FUZZ_CHECK(integer == small && fraction == 0 && consumed == static_cast<int>(strlen(buffer)));
    T_SignedStr(buffer, static_cast<long long>(v));
    FUZZ_CHECK(T_DigitizeStr(buffer) == static_cast<long long>(v));
}

// Converts printable ASCII to full-width and back, and expects the same text. Text with any other
// byte is skipped, since the round trip is only claimed for 0x20 to 0x7E.
void full_width(const std::string &text, unsigned int cs)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return;
    Buffer t(text, text.size() + 1);
    // Room for three bytes for each character, and the NUL. The buffer for the way back has just
    // the original size, so a longer result is seen.
    Buffer wide(3 * text.size() + 1);
    FUZZ_CHECK(T_AsciiToChineseStr(t.get(), -1, wide.get(), cs) == 1);
    Buffer back(text.size() + 1);
    FUZZ_CHECK(T_ChineseToAsciiStr(wide.get(), static_cast<int>(wide.length()), back.get(), cs) == 1);
    FUZZ_CHECK(text == back.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const unsigned int cs = pick_charset(in);
    // Either -1, which means up to the NUL, or a length from 0 to 255 that may exceed the text;
    // limit below is the end that results must respect in both cases.
    const int length = in.byte() & 1 ? -1 : in.byte();
    // The minimum may lie above the maximum. No value passes the check then, so the reader has to
    // refuse.
    const unsigned long min = in.u32() & 0xFFFF, max = in.u32();
    const int target_size = 1 + in.byte() % 64;
    const unsigned long long v = static_cast<unsigned long long>(in.u32()) << 32 | in.u32();
    const std::string key = in.bytes(in.byte() % 6);
    const std::string text = in.text();
    Buffer t(text, text.size() + 1);
    const int limit = length < 0 ? static_cast<int>(text.size()) : std::min<int>(length, text.size());

    unsigned long long integer = 0;
    // Starting values outside the allowed results make a success that leaves them unwritten fail
    // the checks.
    double fraction = -1;
    int consumed = -1;
    if (T_GetGeneralValue(t.get(), length, &integer, &fraction, &consumed, cs)) {
        FUZZ_CHECK(consumed >= 1 && consumed <= limit);
        FUZZ_CHECK(integer < (1ull << 50) && fraction >= 0 && fraction < 1);
    }
    unsigned long value = 0;
    // A failed read must set this to 0, which the start at -1 makes visible.
    int end = -1;
    if (T_GetDigitalValue(t.get(), length, min, max, &value, &end))
        FUZZ_CHECK(value >= min && value <= max && end >= 1 && end <= limit);
    else
        FUZZ_CHECK(end == 0);
    int digits = -1;
    const int offset = T_GetDigitalStrOffset(t.get(), length, &digits);
    if (offset >= 0) FUZZ_CHECK(digits >= 1 && offset + digits <= limit);
    Buffer k(key.substr(0, strnlen(key.c_str(), key.size())), key.size() + 1);
    int value_length = -1;
    const int at = T_GetValueStrOffset(t.get(), length, k.get(), &value_length, cs);
    if (at >= 0) FUZZ_CHECK(value_length >= 1 && at + value_length <= limit);
    else FUZZ_CHECK(at == -1 || at == -2);

    const int kept = T_TruncateStr(t.get(), length, cs);
    FUZZ_CHECK(kept >= 0 && kept <= limit);
    FUZZ_CHECK(T_NumerateStr(t.get(), length, ' ', cs) <= limit);
    // Starts at every byte, so also in the middle of multibyte characters. The results are
    // ignored; only the memory accesses matter.
    for (size_t i = 0; i < text.size(); ++i) {
        T_ChineseToDigit(t.get() + i, cs);
        T_ChineseToAscii(t.get() + i, cs);
    }
    Buffer shortened(static_cast<size_t>(target_size));
    T_CopyOmittedStr(shortened.get(), t.get(), target_size, cs);
    const size_t n = shortened.length();
    // The comparison is with the original text, so it also fails if one of the calls above changed
    // the shared buffer.
    if (text.size() < static_cast<size_t>(target_size)) FUZZ_CHECK(text == shortened.get());
    else FUZZ_CHECK(n <= text.size());

    read_back(v, cs);
    // BIG5 lacks six of the full-width forms and takes near ones instead
    full_width(text, cs & 1 ? 1 : 3);
    return 0;
}
