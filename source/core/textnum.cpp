// Numbers in text, and the length rules that keep a shortened text whole.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "kitbase.h"
#include "charset.h"
#include "charstep.h"
#include "textclass.h"

namespace {

using nuv::ascii_digit;
using nuv::ascii_space;
using nuv::kNoCode;

// Whether byte i is still inside the text: before length (when given) and the NUL.
inline bool within(const unsigned char *t, int i, int length) { return (length < 0 || i < length) && t[i]; }

// Numeral codes: "0" to "9" for the values, ":" ten, ";" hundred,
// "<" thousand, "=" ten thousand, ">" hundred million.
struct Numeral {
    unsigned short code;
    char value;
};
// Each value character is '0' plus 0 to 14, so subtracting '0' gives the number that numeral_value
// returns: ':' gives 10 and '>' gives 14. Several codes may share a value, but a code should stand
// in one row only, because the search stops at the first match.
constexpr Numeral kNumerals[] = {
    {0x25CB, '0'}, {0x96F6, '0'}, {0x4E00, '1'}, {0x58F9, '1'}, {0x5F0C, '1'}, {0x4E8C, '2'},
    {0x8D30, '2'}, {0x5F0D, '2'}, {0x5F10, '2'}, {0x8CB3, '2'}, {0x8CAE, '2'}, {0x4E09, '3'},
    {0x53C1, '3'}, {0x5F0E, '3'}, {0x56DB, '4'}, {0x8086, '4'}, {0x4E94, '5'}, {0x4F0D, '5'},
    {0x516D, '6'}, {0x9646, '6'}, {0x9678, '6'}, {0x4E03, '7'}, {0x67D2, '7'}, {0x516B, '8'},
    {0x634C, '8'}, {0x4E5D, '9'}, {0x7396, '9'}, {0x5341, ':'}, {0x62FE, ':'}, {0x767E, ';'},
    {0x4F70, ';'}, {0x5343, '<'}, {0x4EDF, '<'}, {0x4E07, '='}, {0x842C, '='}, {0x4EBF, '>'},
    {0x5104, '>'},
};

// Returns a character and not a number, so zero ('0') stays distinct from the result 0, which
// means the code is no numeral.
char numeral_of(unsigned long code)
{
    for (const Numeral &n : kNumerals)
        if (n.code == code) return n.value;
    return 0;
}

inline bool multibyte(unsigned int cs) { return cs >= 1 && cs <= 3; }

// The Chinese word for the decimal point: 点, and 點 in BIG5 text.
inline bool point_word(unsigned long code, unsigned int cs) { return code == (cs == 2 ? 0x9EDEu : 0x70B9u); }

// 2^50 - 1 leaves room for the arithmetic: a value within the limit times 10000 still fits in 64
// bits, and it converts to double exactly. A reader whose total stays within it after every step
// therefore needs few overflow checks.
constexpr unsigned __int64 kValueLimit = (1ull << 50) - 1;

// A Chinese numeral, with units, read one character at a time.
class NumeralReader {
public:
    // Adds a digit 0 to 9 or a unit (10, 100, 1000, 10^4, 10^8); false when
    // the numeral cannot go on like this.
    bool digit(unsigned v)
    {
        if (v || run_digits_) ++run_digits_; // leading zeros place nothing
        // Digits without units build an ordinary decimal number, so "25" after 三百 adds 25. For
        // 三百二十五 the run is 3, then 2, then 5, while section_ goes from 300 to 320; the total is
        // 325.
        run_ = run_ * 10 + v;
        last_ = kDigit;
        last_zero_ = v == 0;
        return total() <= kValueLimit;
    }

    // Closes the current run with a unit. 10, 100 and 1000 scale only the run before them; 10^4
    // and 10^8 scale everything gathered so far, so they have methods of their own. After a false
    // result the state may be half changed, and the reader must be dropped.
    bool unit(unsigned __int64 u)
    {
        if (u == 10000) return wan();
        if (u == 100000000) return yi();
        unsigned __int64 run = run_;
        if (last_ == kNone) {
            if (u != 10) return false; // only 十 stands alone at the start
            // 十五 has no digit before its unit, so a 1 is assumed: 10 goes to section_, 5 to run_,
            // and the total is 15.
            run = 1;
        } else if (last_ != kDigit || last_zero_ || run_digits_ != 1) {
            // A unit needs exactly one significant digit before it: 二十 passes, while 12百, 零百 and
            // 一百十 are refused.
            return false;
        }
        // Within a section the units may not rise: after 一百, a following 二千 is refused. small_ is
        // 0 at the start of a section, so any first unit passes.
        if (small_ && u > small_) return false;
        small_ = u;
        section_ += run * u;
        run_ = 0;
        run_digits_ = 0;
        last_ = kSmall;
        return total() <= kValueLimit;
    }

    // Holds at every moment, since the first three parts are already scaled and run_ counts as
    // ones. No closing call is needed when the text ends.
    unsigned __int64 total() const { return yi_ + wan_ + section_ + run_; }
    bool empty() const { return last_ == kNone; }

private:
    enum Last { kNone, kDigit, kSmall, kWan, kYi };

    // Turns the section before it into ten thousands: 二万三千 puts 20000 into wan_ and then 3000 into
    // section_. A 万 directly after another multiplies again, so 三万万 is 3 * 10^8. A second one
    // after further digits is refused, unless a 亿 came between and cleared wan_seen_.
    bool wan()
    {
        if (last_ == kNone) return afresh(kWan);
        if (last_ == kYi) return false;
        if (last_ == kWan) {
            // Dividing the limit first keeps the product from passing it, so the multiplication
            // below cannot overflow.
            if (wan_ > kValueLimit / 10000) return false;
            wan_ *= 10000;
        } else {
            if (wan_seen_) return false;
            wan_ = (section_ + run_) * 10000;
        }
        wan_seen_ = true;
        restart(kWan);
        return total() <= kValueLimit;
    }

    // Scales all that came before, ten thousands included: for 一万二千亿 the sum is 10000 + 2000, and
    // yi_ becomes 12000 * 10^8. Only one 亿 with digits before it is accepted.
    bool yi()
    {
        if (last_ == kNone) return afresh(kYi);
        if (yi_seen_) return false;
        const unsigned __int64 sum = wan_ + section_ + run_;
        if (sum > kValueLimit / 100000000) return false;
        yi_ = sum * 100000000;
        yi_seen_ = true;
        // The ten thousands are now part of yi_; left here they would be counted twice. Clearing
        // wan_seen_ too allows a new 万 in the lower part, as in 一亿二万.
        wan_ = 0;
        wan_seen_ = false;
        restart(kYi);
        return true;
    }

    // A lone 万 or 亿 at the start counts nothing; reading begins anew after it.
    bool afresh(Last unit)
    {
        // The seen flags stay unset, so a later 万 or 亿 with digits before it is still accepted.
        // The total remains 0.
        last_ = unit;
        return true;
    }

    void restart(Last unit)
    {
        // wan_ and yi_ are left alone: they hold what is finished, while a new section starts with
        // no run and no small unit.
        section_ = run_ = 0;
        run_digits_ = 0;
        small_ = 0;
        last_ = unit;
    }

    // small_ is the latest unit below 10^4 in the current section, or 0. run_ holds the digits
    // since the last unit, not yet scaled.
    unsigned __int64 yi_ = 0, wan_ = 0, section_ = 0, run_ = 0, small_ = 0;
    int run_digits_ = 0;
    bool last_zero_ = false, wan_seen_ = false, yi_seen_ = false;
    Last last_ = kNone;
};

// The order must follow the value characters ':' to '>' of kNumerals, because the index is the
// numeral value minus 10.
constexpr unsigned __int64 kUnits[] = {10, 100, 1000, 10000, 100000000};

// Value of the character of n bytes at text as a numeral: 0 to 9 for a digit,
// 10 + k for unit k of kUnits, -1 for none.
int numeral_value(const char *text, int n, unsigned int cs)
{
    const unsigned char b = static_cast<unsigned char>(*text);
    if (n == 1) return ascii_digit(b) ? b - '0' : -1;
    const unsigned long code = nuv::char_code(text, n, cs);
    if (code == kNoCode) return -1;
    // Digits of the charset are tried before the numeral table, which holds no full-width digits.
    const int d = nuv::digit_value(code, cs, nullptr);
    if (d >= 0) return d;
    const char c = numeral_of(code);
    return c ? c - '0' : -1;
}

// Skips ASCII white space and, in charsets 1 to 3, the blank characters.
int skip_blanks(const char *text, int i, int limit, unsigned int cs)
{
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    while (i < limit) {
        if (t[i] < 0x80) {
            if (!ascii_space(t[i])) break;
            ++i;
            continue;
        }
        if (!multibyte(cs)) break;
        const int n = nuv::char_step(text, i, limit, cs);
        // A byte of 0x80 or more that steps as a single byte is no whole character, so it ends the
        // blanks without being decoded.
        const unsigned long code = n > 1 ? nuv::char_code(text + i, n, cs) : kNoCode;
        if (code == kNoCode || !nuv::is_blank_code(code, cs)) break;
        i += n;
    }
    return i;
}

// Powers of ten up to 10^22 are exact in a double. With a numerator within kValueLimit, also
// exact, the division in T_GetGeneralValue rounds only once.
const double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// ASCII character of the character at text (n bytes), or 0.
char ascii_of(const char *text, int n, unsigned int cs)
{
    const unsigned char b = static_cast<unsigned char>(*text);
    if (n == 1) return b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : 0;
    const unsigned long code = nuv::char_code(text, n, cs);
    if (code == 0x3000) return ' ';
    // The full-width forms keep the ASCII order at a fixed distance: 0xFF21 - 0xFEE0 is 0x41, 'A'.
    // The blank 0x3000 lies outside that block and is handled above.
    if (code >= 0xFF01 && code <= 0xFF5E) return static_cast<char>(code - 0xFEE0);
    return 0;
}

} // namespace

extern "C" {

int NUVCALL T_GetDigitalValue(const char *text, int length, unsigned long min, unsigned long max,
                              unsigned long *value, int *end)
{
    if (end) *end = 0;
    if (!text) return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    int i = 0;
    while (within(t, i, length) && ascii_space(t[i])) ++i;
    const int first = i;
    unsigned long long v = 0; // 64 bits: max may be close to the top of 32
    while (within(t, i, length) && ascii_digit(t[i])) {
        v = v * 10 + (t[i] - '0');
        // Checked after every digit, so v never exceeds max before the next multiplication and
        // long digit strings cannot wrap. On failure *value is left as it was and *end stays 0.
        if (v > max) return 0;
        ++i;
    }
    if (i == first || v < min) return 0;
    while (within(t, i, length) && ascii_space(t[i])) ++i;
    if (value) *value = static_cast<unsigned long>(v);
    // The end lies after the trailing white space. Whatever follows is not judged here; a caller
    // that wants a number alone must compare the end with its length.
    if (end) *end = i;
    return 1;
}

int NUVCALL T_GetDigitalStrOffset(const char *text, int length, int *digits)
{
    if (digits) *digits = 0;
    if (!text) return -1;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    int i = 0;
    while (within(t, i, length) && ascii_space(t[i])) ++i;
    if (!within(t, i, length)) return -1;
    // Without digits the caller only gets the first byte that is not white space, whether it is a
    // digit or not.
    if (!digits) return i;
    int k = i;
    while (within(t, k, length) && ascii_digit(t[k])) ++k;
    if (k == i) return -1;
    *digits = k - i;
    return i;
}

__int64 NUVCALL T_DigitizeStr(const char *text)
{
    if (!text) return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    while (ascii_space(*t)) ++t;
    const bool negative = *t == '-';
    if (*t == '+' || *t == '-') ++t;
    unsigned __int64 v = 0; // wraps modulo 2^64 like the unsigned arithmetic it is
    for (; ascii_digit(*t); ++t) v = v * 10 + (*t - '0');
    return static_cast<__int64>(negative ? 0 - v : v);
}

char *NUVCALL T_SignedStr(void *buffer, __int64 value)
{
    if (!buffer) return nullptr;
    snprintf(static_cast<char *>(buffer), 21, "%lld", static_cast<long long>(value)); // 20 characters at most, and the NUL
    return static_cast<char *>(buffer);
}

char *NUVCALL T_UnsignedStr(void *buffer, unsigned __int64 value)
{
    if (!buffer) return nullptr;
    // The largest value, 18446744073709551615, has 20 digits, so the caller's buffer must hold 21
    // bytes.
    snprintf(static_cast<char *>(buffer), 21, "%llu", static_cast<unsigned long long>(value));
    return static_cast<char *>(buffer);
}

int NUVCALL T_NumerateStr(const char *text, int length, char c, unsigned int charset)
{
    if (!text) return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    const unsigned char floor = static_cast<unsigned char>(c);
    int i = 0, count = 0;
    while (within(t, i, length)) {
        const int k = nuv::char_step(text, i, length, charset);
        // A multibyte character always counts, a single byte only above c: with c a space, "a b"
        // counts 2. The comparison is unsigned, so bytes of 0x80 or more rank above ASCII.
        if (k > 1 || t[i] > floor) ++count;
        i += k;
    }
    return count;
}

int NUVCALL T_TruncateStr(const char *text, int length, unsigned int charset)
{
    if (!text || length == 0) return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    int i = 0;
    while ((length < 0 || i < length) && t[i]) {
        int k = nuv::char_step(text, i, length, charset);
        // With two two-byte characters and a length of 3, the second one is cut and the result is
        // 2. A broken lead byte earlier in the text ends it there as well.
        if (k == 1 && nuv::is_lead_byte(t[i], charset)) break; // incomplete or cut by length
        i += k;
    }
    return i;
}

char *NUVCALL T_CopyOmittedStr(char *target, const char *source, int size, unsigned int charset)
{
    if (!target || size < 1) return target;
    if (!source) {
        target[0] = '\0';
        return target;
    }
    // strnlen: the source is read no further than size bytes
    size_t length = strnlen(source, static_cast<size_t>(size));
    if (length < static_cast<size_t>(size)) {
        memmove(target, source, length + 1);
        return target;
    }
    // Room for three dots and the NUL: a size of 10 keeps at most 6 bytes of the source. A size of
    // 4 or less keeps nothing, and the target becomes empty without dots.
    int keep = size - 4;
    if (keep < 1) {
        target[0] = '\0';
        return target;
    }
    if (charset) keep = T_TruncateStr(source, keep, charset);
    // The move comes before the dots, because target and source may overlap and the dots could
    // overwrite bytes still to be moved.
    memmove(target, source, keep);
    memcpy(target + keep, "...", 4);
    return target;
}

int NUVCALL T_GetGeneralValue(const char *text, int length, unsigned __int64 *integer, double *fraction,
                              int *consumed, unsigned int charset)
{
    if (!text) return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    // The limit already accounts for the NUL, so the loops below need only compare i with it.
    const int limit = static_cast<int>(length < 0 ? strlen(text) : strnlen(text, length));
    int i = skip_blanks(text, 0, limit, charset);
    NumeralReader numeral;
    bool read = false;
    // the number part: digits and numerals with units
    while (i < limit) {
        int n = 1, v;
        if (ascii_digit(t[i])) {
            v = t[i] - '0';
        } else {
            n = t[i] < 0x80 ? 1 : nuv::char_step(text, i, limit, charset);
            v = numeral_value(text + i, n, charset);
            if (v < 0) break;
        }
        if (!(v < 10 ? numeral.digit(v) : numeral.unit(kUnits[v - 10]))) return 0;
        read = true;
        i += n;
    }
    // the point and the digits after it
    unsigned __int64 digits = 0;
    int places = 0;
    if (i < limit) {
        const int n = t[i] < 0x80 ? 1 : nuv::char_step(text, i, limit, charset);
        const unsigned long code = nuv::char_code(text + i, n, charset);
        if (code != kNoCode && (nuv::digit_dot_marker(code, charset) >= 0 ||
                                (multibyte(charset) && point_word(code, charset)))) {
            // Set here as well, so that ".5" is accepted without digits before the point; its
            // integer is 0.
            read = true;
            i += n;
            while (i < limit) {
                int k = 1, v;
                if (ascii_digit(t[i])) {
                    v = t[i] - '0';
                } else {
                    k = t[i] < 0x80 ? 1 : nuv::char_step(text, i, limit, charset);
                    v = numeral_value(text + i, k, charset);
                    if (v < 0) break;
                    if (v >= 10) return 0; // no unit after the point
                }
                digits = digits * 10 + v;
                if (digits > kValueLimit) return 0;
                // Counts zeros too, which digits alone would lose: "3.025" gives digits 25 and
                // places 3, hence 25 / 1000.
                ++places;
                i += k;
            }
        }
    }
    if (!read) return 0;
    i = skip_blanks(text, i, limit, charset);
    if (integer) *integer = numeral.total();
    if (fraction) {
        const double scale = places < 23 ? kTens[places] : pow(10.0, places);
        *fraction = static_cast<double>(digits) / scale;
    }
    if (consumed) *consumed = i;
    return 1;
}

int NUVCALL T_GetValueStrOffset(const char *text, int length, const char *key, int *valueLength, unsigned int charset)
{
    if (valueLength) *valueLength = 0;
    if (!text || !key) return -1;
    int i = T_GetValidStrOffset(text, length, nullptr);
    if (i < 0) return -1;
    const int klen = static_cast<int>(strlen(key));
    // A key longer than the rest of the text cannot match, and comparing it would read past
    // length.
    if (length >= 0 && klen > length - i) return -1;
    const int differ = charset ? T_CompareCaseStr(text + i, key, klen, charset) : TSTRNCMPI(text + i, key, klen);
    if (differ) return -1;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    i += klen;
    while (within(t, i, length) && ascii_space(t[i])) ++i;
    // This also rejects a longer name that begins with the key: for "Name", the text "Name2=x"
    // stops at the '2'.
    if (!within(t, i, length) || t[i] != '=') return -1;
    ++i;
    int valid = 0;
    // In "  Name = abc " the value starts at offset 9 and has 3 bytes. The result -2 means that
    // the key and '=' are there but nothing except white space follows, while -1 means no such
    // key.
    const int at = T_GetValidStrOffset(text + i, length < 0 ? -1 : length - i, &valid);
    if (at < 0) return -2;
    if (valueLength) *valueLength = valid;
    return i + at;
}

char NUVCALL T_ChineseToDigit(const char *text, unsigned int charset)
{
    if (!text || !multibyte(charset)) return 0;
    const int n = nuv::char_step(text, 0, -1, charset);
    if (n == 1) return 0;
    const unsigned long code = nuv::char_code(text, n, charset);
    // The result is the value character of kNumerals, so 十 gives ':' and not a number.
    return code == kNoCode ? 0 : numeral_of(code);
}

int NUVCALL T_AsciiToChinese(char c, char *out, unsigned int charset)
{
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || !multibyte(charset)) return 0;
    unsigned char bytes[8];
    // The reverse of ascii_of: 'A', 0x41, becomes 0xFF21, and the space becomes 0x3000. With out
    // null only the number of bytes is returned; otherwise out needs room for them and a NUL.
    const int n = nuv::local_encode(b == ' ' ? 0x3000 : b + 0xFEE0ul, bytes, charset);
    if (n && out) {
        memcpy(out, bytes, n);
        out[n] = '\0';
    }
    return n;
}

char NUVCALL T_ChineseToAscii(const char *text, unsigned int charset)
{
    if (!text || !multibyte(charset)) return 0;
    return ascii_of(text, nuv::char_step(text, 0, -1, charset), charset);
}

int NUVCALL T_AsciiToChineseStr(const char *text, int length, char *out, unsigned int charset)
{
    if (!out) return 0;
    int j = 0;
    if (text) {
        const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
        for (int i = 0; within(t, i, length);) {
            if (t[i] >= 0x20 && t[i] <= 0x7E) {
                // Each call also writes a NUL, which the next character overwrites. That NUL and
                // the wider characters would run over unread text, so out must not overlap text.
                const int n = T_AsciiToChinese(static_cast<char>(t[i]), out + j, charset);
                if (!n) {
                    out[j] = '\0'; // what was converted stays readable, as in the narrowing
                    return 0;
                }
                j += n;
                ++i;
                continue;
            }
            const int n = nuv::char_step(text, i, length, charset);
            if (n == 1) { // a control character or a broken character
                out[j] = '\0';
                return 0;
            }
            memcpy(out + j, text + i, n);
            i += n;
            j += n;
        }
    }
    out[j] = '\0';
    return 1;
}

int NUVCALL T_ChineseToAsciiStr(const char *text, int length, char *out, unsigned int charset)
{
    if (!out) return 0;
    int j = 0;
    if (text) {
        const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
        for (int i = 0; within(t, i, length);) {
            const int n = t[i] < 0x80 ? 1 : nuv::char_step(text, i, length, charset);
            const char c = multibyte(charset) || n == 1 ? ascii_of(text + i, n, charset) : 0;
            if (!c) {
                out[j] = '\0';
                return 0;
            }
            // Each character shrinks to one byte, so j never passes i and out may be the text
            // itself.
            out[j++] = c;
            i += n;
        }
    }
    out[j] = '\0';
    return 1;
}

} // extern "C"
