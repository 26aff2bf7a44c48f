// Character classes and case over any text and charset: a class test returns
// a length inside the text, and the in-place case conversions stay inside
// their capacity and report the length they left.
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const unsigned int cs = pick_charset(in);
    const uint8_t extra = in.byte();
    const std::string text = in.text();
    Buffer t(text, text.size() + 1);
    for (size_t at = 0; at < text.size(); ++at) {
        char *p = t.get() + at;
        char role, digit;
        int gb2312;
        unsigned long script, marker;
        const size_t left = text.size() - at;
        const int lengths[] = {T_IsBlank(p, cs), T_IsPunct(p, cs, &role), T_IsIdeograph(p, cs, &gb2312),
                               T_IsAlphabet(p, cs, &script), T_IsDigital(p, cs, &digit, &script),
                               T_IsDigitComma(p, cs, &marker), T_IsDigitDot(p, cs, &marker)};
        for (int n : lengths) FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= left);
        if (lengths[4]) FUZZ_CHECK(digit >= '0' && digit <= '9');
        unsigned int char_length = 0;
        T_ToUpperUnicode(p, static_cast<int>(left), cs, &char_length);
        FUZZ_CHECK(char_length <= left);
        T_ToLowerUnicode(p, -1, cs, &char_length);
        FUZZ_CHECK(char_length <= left);
    }
    const int length = static_cast<int>(text.size());
    const int checks[] = {T_IsHexDigitStr(t.get(), length), T_IsDigitalStr(t.get(), -1, cs),
                          T_IsNumberStr(t.get(), length, cs), T_IsBlankStr(t.get(), -1, cs),
                          T_IsNormalStr(t.get(), length, cs)};
    for (int r : checks) FUZZ_CHECK(r == 0 || r == 1);

    for (int lower = 0; lower < 2; ++lower) {
        // Room for the text and up to `extra` bytes more; or no room to grow.
        const bool fixed = extra & 0x80;
        const size_t capacity = text.size() + 1 + (fixed ? 0 : extra % 16);
        Buffer b(text, capacity);
        const int given = fixed ? -1 : static_cast<int>(capacity);
        const int r = lower ? T_ToLowerStr(b.get(), given, cs) : T_ToUpperStr(b.get(), given, cs);
        const size_t n = b.length();
        FUZZ_CHECK(static_cast<size_t>(r < 0 ? -r : r) == n);
        if (fixed) FUZZ_CHECK(n <= text.size());
    }
    return 0;
}
