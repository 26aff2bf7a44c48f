// Charsubs: the single-byte tables are exact (a byte's code point maps back to
// the byte), in-place conversions stay inside their capacity and report the
// length they left, and a text converted to a charsub and back is unchanged.
#include "fuzzkit.h"

namespace {

long capacity_of(long size, const std::string &text)
{
    return size > 0 ? size : static_cast<long>(5 * text.size() + 1);
}

void check_in_place(long result, const Buffer &buffer, const std::string &text)
{
    if (result >= 0) FUZZ_CHECK(static_cast<size_t>(result) == buffer.length());
    else FUZZ_CHECK(result >= -2 && text == buffer.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const unsigned int charsub = pick_charsub(in);
    const unsigned int charset = pick_charset(in);
    const unsigned int flags = in.byte() & 1 ? TRANS_REFERENCE : (in.byte() & 1 ? TRANS_NOREPLACE : 0);
    const uint16_t raw_size = in.u16();
    const unsigned long code = in.byte();

    const unsigned long u = T_CharsubToUnicode(code, charsub);
    if (u && code >= 0x80) FUZZ_CHECK(T_UnicodeToCharsub(u, charsub) == code);
    Buffer out(11);
    const int wrote = T_TranslateCharsub(code, charsub, out.get(), charset, flags);
    FUZZ_CHECK(wrote == (out.length() > 0));
    Buffer plain(5);
    if (T_CharsubToCharset(code, charsub, plain.get(), charset)) {
        FUZZ_CHECK(plain.length() > 0);
    } else {
        FUZZ_CHECK(plain.length() == 0);
    }
    // GB18030 and UTF-8 hold every character exactly; BIG5 takes best fits.
    if (plain.length() && (charset == 1 || charset == 3)) {
        unsigned int length = 0;
        FUZZ_CHECK(T_CharsetToCharsub(plain.get(), charset, &length, charsub) == code);
        FUZZ_CHECK(length == plain.length());
    }

    const std::string text = in.text();
    {
        Buffer name(text, text.size() + 1);
        unsigned int multibyte = 99;
        T_RecogniseCharsub(name.get(), &multibyte);
        FUZZ_CHECK(multibyte <= 3);
    }
    const long room = raw_size & 0x8000 ? 0 : static_cast<long>(raw_size % (6 * text.size() + 8));
    const long capacity = capacity_of(room, text);
    if (capacity < static_cast<long>(text.size()) + 1) return 0;
    Buffer changed(text, static_cast<size_t>(capacity));
    const long n = T_ChangeCharsub(changed.get(), charsub, charset, room, flags);
    check_in_place(n, changed, text);
    Buffer reverted(text, static_cast<size_t>(capacity));
    check_in_place(T_RevertCharsub(reverted.get(), charset, charsub, room, flags), reverted, text);

    // Bytes into a multibyte charset and back, where every byte maps.
    if (n > 0 && flags == TRANS_NOREPLACE && (charset == 1 || charset == 3)) {
        Buffer back(std::string(changed.get()), static_cast<size_t>(n) + 1);
        FUZZ_CHECK(T_RevertCharsub(back.get(), charset, charsub, n + 1, 0) == static_cast<long>(text.size()));
        FUZZ_CHECK(text == back.get());
    }
    return 0;
}
