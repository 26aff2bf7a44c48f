// Character classes (blank, punctuation, ideograph, letter, digit, decimal
// comma and point) of one character or of a whole text, and letter case, in
// the charsets of the library. A multibyte character is always looked at as a
// whole, so a trail byte is never taken for ASCII.
#include <string.h>

#include "kitbase.h"
#include "charset.h"
#include "textclass.h"
#include "textclass_tables.h"

namespace {

using nuv::kNoCode;

inline bool multibyte(unsigned int cs) { return cs >= 1 && cs <= 3; }

template <typename Row, size_t N>
const Row *find_range(const Row (&rows)[N], unsigned long code)
{
    size_t lo = 0, hi = N;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (code < rows[mid].first) hi = mid;
        else if (code > rows[mid].last) lo = mid + 1;
        else return &rows[mid];
    }
    return nullptr;
}

template <size_t N>
const nuv::PunctCode *find_punct(const nuv::PunctCode (&rows)[N], unsigned long code)
{
    size_t lo = 0, hi = N;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (code < rows[mid].code) hi = mid;
        else if (code > rows[mid].code) lo = mid + 1;
        else return &rows[mid];
    }
    return nullptr;
}

constexpr unsigned short kBlanks[] = {0x00A0, 0x0F0B, 0x0F0C, 0x1680, 0x2002, 0x2003, 0x2004, 0x2005,
                                      0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x200B, 0x202F, 0x2060,
                                      0x3000, 0x303F, 0xE5E5, 0xFEFF};

// Ideographs in the wide sense: Han, kana, Hangul, Yi and the radicals.
constexpr nuv::CodeRange kIdeographs[] = {
    {0x2E80, 0x2FDF, 0},   {0x3041, 0x3096, 0},   {0x30A1, 0x30FA, 0},   {0x3131, 0x3163, 0},
    {0x3165, 0x318E, 0},   {0x31F0, 0x31FF, 0},   {0x3400, 0x4DBF, 0},   {0x4E00, 0x9FAF, 0},
    {0xA000, 0xA4CF, 0},   {0xAC00, 0xD7AF, 0},   {0xF900, 0xFAFF, 0},   {0xFF66, 0xFF9D, 0},
    {0xFFA1, 0xFFDC, 0},   {0x20000, 0x2A6DF, 0}, {0x2F800, 0x2FA1F, 0},
};

// Decimal digits: runs of ten from the zero, with their script code.
struct DigitRow {
    unsigned short zero, script;
};
constexpr DigitRow kIndicDigits[] = {
    {0x0966, 0x900}, {0x09E6, 0x980}, {0x0A66, 0xA00}, {0x0AE6, 0xA80},   {0x0B66, 0xB00},
    {0x0BE6, 0xB80}, {0x0C66, 0xC00}, {0x0CE6, 0xC80}, {0x0D66, 0xD00},   {0x0E50, 0xE00},
    {0x0ED0, 0xE80}, {0x0F20, 0xF00}, {0x17E0, 0x1780}, {0x1810, 0x1800}, {0x1946, 0x1900},
};

const nuv::CodeRange *letter_row(unsigned long code, unsigned int cs)
{
    if (cs == 2) return find_range(nuv::kBig5Letters, code);
    if (cs == 1 || cs == 3) return find_range(nuv::kLetters, code);
    return nullptr;
}

// Punctuation entry of the code in the charset, or null.
const nuv::PunctCode *punct_entry(unsigned long code, unsigned int cs)
{
    if (code >= 0x80 && !multibyte(cs)) return nullptr;
    return cs == 2 ? find_punct(nuv::kBig5Punct, code) : find_punct(nuv::kPunct, code);
}

bool is_ideograph_code(unsigned long code) { return find_range(kIdeographs, code) != nullptr; }

// GB2312 part of GB18030: rows A1 to A9, and AA to F7 with a trail of A1 to FE.
bool in_gb2312(const unsigned char *p)
{
    if (p[0] >= 0xA1 && p[0] <= 0xA9) return true;
    return p[0] >= 0xAA && p[0] <= 0xF7 && p[1] >= 0xA1 && p[1] <= 0xFE;
}

// Bytes of the character at text and its code, for the per-character tests.
struct Char {
    int length;
    unsigned long code;
};
inline Char char_at(const char *text, unsigned int cs)
{
    const int n = nuv::char_step(text, 0, -1, cs);
    return {n, nuv::char_code(text, n, cs)};
}

template <typename T> inline void put(T *out, T value)
{
    if (out) *out = value;
}

// ---- whole-text tests ---------------------------------------------------

// Walks text as the whole-text tests do: accept(i, n, first) says whether the
// character of n bytes at offset i belongs; n is 1 for an ASCII byte and for a
// byte of a charset without multibyte structure. A byte of 0x80 or more that
// starts no complete character (within length) ends the walk, as does a byte
// of 0x80 or more outside charsets 1 to 3 unless bytes_pass is set.
template <typename Accept>
int scan_text(const char *text, int length, unsigned int cs, bool bytes_pass, Accept accept)
{
    if (!text || !*text || length == 0) return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    int i = 0;
    while ((length < 0 || i < length) && t[i]) {
        int n = 1;
        if (t[i] >= 0x80) {
            if (multibyte(cs)) {
                n = nuv::char_step(text, i, length, cs);
                if (n == 1) break;
            } else if (!bytes_pass) {
                break;
            }
        }
        if (!accept(i, n)) break;
        i += n;
    }
    return length < 0 ? !t[i] : i >= length;
}

// ---- case ---------------------------------------------------------------

unsigned long convert_case(unsigned long code, bool upper)
{
    const nuv::CodeRange *row = find_range(nuv::kCaseRows, code);
    if (!row) return code;
    const bool odd = code & 1;
    switch (row->value) {
    case 1: return upper ? code : code + 32;
    case 2: return upper ? code - 32 : code;
    case 3: return upper ? code : code + 48;
    case 4: return upper ? code - 48 : code;
    case 5: return upper ? code : code + 80;
    case 6: return upper ? code - 80 : code;
    case 7: return upper ? (odd ? code : code - 1) : (odd ? code + 1 : code);
    case 8: return upper ? (odd ? code - 1 : code) : (odd ? code : code + 1);
    case 9: {
        const unsigned long base = code - (code - row->first) % 3;
        if (upper) return code == base + 1 || code == base + 2 ? base : code;
        return code == base || code == base + 1 ? base + 2 : code;
    }
    case 10: {
        // Greek with breathings: these have no partner in the other case
        static constexpr unsigned short kAlone[] = {0x1F16, 0x1F17, 0x1F1E, 0x1F1F, 0x1F46, 0x1F47,
                                                    0x1F4E, 0x1F4F, 0x1F50, 0x1F52, 0x1F54, 0x1F56,
                                                    0x1F58, 0x1F5A, 0x1F5C, 0x1F5E};
        for (unsigned short a : kAlone)
            if (code == a) return code;
        const bool high = (code & 0xF) >= 8;
        if (upper) return high ? code : code + 8;
        return high ? code - 8 : code;
    }
    default: return code;
    }
}

// In-place case conversion of the text; see T_ToUpperStr.
int convert_text(char *text, int length, unsigned int cs, bool upper)
{
    if (!text) return 0;
    unsigned char *t = reinterpret_cast<unsigned char *>(text);
    auto ascii = [upper](unsigned char c) { return upper ? nuv::ascii_upper(c) : nuv::ascii_lower(c); };
    int i = 0, j = 0;
    if (!multibyte(cs)) {
        for (; (length < 0 || i < length) && t[i]; ++i) t[i] = ascii(t[i]);
        return i;
    }
    bool moved = false, short_of_room = false;
    while ((length < 0 || i < length) && t[i]) {
        if (t[i] < 0x80) {
            t[j++] = ascii(t[i++]);
            continue;
        }
        const int n = nuv::char_step(text, i, length, cs);
        unsigned char bytes[8];
        int L = 0;
        const unsigned long code = n > 1 ? nuv::char_code(text + i, n, cs) : kNoCode;
        // a character whose case does not change keeps its own bytes (a
        // surrogate pair in UTF-8 or a duplicate BIG5 code is not rewritten)
        const unsigned long converted = code != kNoCode ? convert_case(code, upper) : code;
        if (converted != code) L = nuv::local_encode(converted, bytes, cs);
        if (L > n && j + L > i + n && !moved && length >= 1) {
            // once per call: move the unread rest, NUL included, to the end of the buffer
            const void *nul = memchr(t + i, 0, length - i);
            if (nul) {
                const int end = static_cast<int>(static_cast<const unsigned char *>(nul) - t);
                const int shift = length - 1 - end;
                memmove(t + i + shift, t + i, end - i + 1);
                i += shift;
                moved = true;
            }
        }
        if (L > n && j + L > i + n) {
            short_of_room = true;
            L = 0;
        }
        if (L == 0) {
            memmove(t + j, t + i, n);
            L = n;
        } else {
            memcpy(t + j, bytes, L);
        }
        i += n;
        j += L;
    }
    if (j < i) t[j] = '\0';
    return short_of_room ? -j : j;
}

unsigned long unicode_case(const char *text, int length, unsigned int cs, unsigned int *charLength, bool upper)
{
    put(charLength, 0u);
    if (!text || length == 0) return 0;
    const unsigned char b = static_cast<unsigned char>(*text);
    if (multibyte(cs) && b >= 0x80) {
        const int n = nuv::char_step(text, 0, length, cs);
        if (n > 1) {
            put(charLength, static_cast<unsigned int>(n));
            const unsigned long code = nuv::char_code(text, n, cs);
            return code == kNoCode ? 0 : convert_case(code, upper);
        }
    }
    put(charLength, 1u);
    return upper ? nuv::ascii_upper(b) : nuv::ascii_lower(b);
}

} // namespace

namespace nuv {

unsigned long char_code(const char *text, int n, unsigned int cs)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (n == 1) return p[0] && p[0] < 0x80 ? p[0] : kNoCode;
    unsigned length = 0;
    const unsigned long code = local_decode(p, &length, cs);
    return code && static_cast<int>(length) == n ? code : kNoCode;
}

int digit_value(unsigned long code, unsigned int cs, unsigned long *script)
{
    unsigned long zero = 0x30, sc = 0;
    if (code >= 0x30 && code <= 0x39) {
        zero = 0x30;
    } else if (!multibyte(cs)) {
        return -1;
    } else if (code >= 0xFF10 && code <= 0xFF19 && cs != 3) {
        zero = 0xFF10; // full-width digits are digits of GB18030 and BIG5 text only
    } else if (cs == 2) {
        return -1;
    } else if (code >= 0x0660 && code <= 0x0669) {
        zero = 0x0660;
        sc = cs == 1 ? 0x600 : 0;
    } else if (code >= 0x06F0 && code <= 0x06F9 && cs == 3) {
        zero = 0x06F0;
        sc = 0x600;
    } else {
        const DigitRow *row = nullptr;
        for (const DigitRow &r : kIndicDigits)
            if (code >= r.zero && code <= r.zero + 9u) row = &r;
        if (!row) return -1;
        zero = row->zero;
        sc = row->script;
    }
    if (script) *script = sc;
    return static_cast<int>(code - zero);
}

bool is_blank_code(unsigned long code, unsigned int cs)
{
    if (code == 0x20) return true;
    if (cs == 2) return code == 0x3000 || code == 0xE5E5;
    if (cs != 1 && cs != 3) return false;
    for (unsigned short b : kBlanks)
        if (code == b) return true;
    return false;
}

long digit_dot_marker(unsigned long code, unsigned int cs)
{
    if (code == '.') return 0;
    return multibyte(cs) && (code == 0xFE52 || code == 0xFF0E) ? 0xFF00 : -1;
}

long digit_comma_marker(unsigned long code, unsigned int cs)
{
    if (code == ',') return 0;
    return multibyte(cs) && (code == 0xFE50 || code == 0xFF0C) ? 0xFF00 : -1;
}

unsigned long to_lower_code(unsigned long code) { return convert_case(code, false); }
unsigned long to_upper_code(unsigned long code) { return convert_case(code, true); }

} // namespace nuv

extern "C" {

int NUVCALL T_IsBlank(const char *text, unsigned int charset)
{
    if (!text) return 0;
    const Char c = char_at(text, charset);
    return c.code != kNoCode && nuv::is_blank_code(c.code, charset) ? c.length : 0;
}

int NUVCALL T_IsPunct(const char *text, unsigned int charset, char *role)
{
    put(role, '\0');
    if (!text) return 0;
    const Char c = char_at(text, charset);
    const nuv::PunctCode *e = c.code != kNoCode ? punct_entry(c.code, charset) : nullptr;
    if (!e) return 0;
    put(role, static_cast<char>(e->role));
    return c.length;
}

int NUVCALL T_IsIdeograph(const char *text, unsigned int charset, int *inGB2312)
{
    put(inGB2312, 0);
    if (!text) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (p[0] < 0x81 || !multibyte(charset)) return 0;
    const int n = nuv::char_step(text, 0, -1, charset);
    if (n == 1) return 0; // one byte is never an ideograph
    const unsigned char b0 = p[0], b1 = p[1];
    if (charset == 1) {
        if (n == 2) {
            put(inGB2312, in_gb2312(p) ? 1 : 0);
            if (b1 >= 0xA1 && b1 <= 0xFE && ((b0 >= 0xB0 && b0 <= 0xF7) || b0 <= 0xA0)) return 2;
            if (b1 >= 0x40 && b1 <= 0xA0 && (b0 <= 0xA0 || b0 >= 0xAA)) return 2;
        } else if (b0 >= 0x86 && b0 <= 0x8F) {
            return 4; // the four-byte area that follows the Basic Multilingual Plane's
        }
    } else if (charset == 2) {
        if (b1 >= 0xA1 && ((b0 >= 0xA4 && b0 <= 0xC5) || (b0 >= 0xC9 && b0 <= 0xF8) || (b0 == 0xF9 && b1 <= 0xDC)))
            return 2;
        if (b1 <= 0x7E && ((b0 >= 0xA4 && b0 <= 0xC6) || (b0 >= 0xC9 && b0 <= 0xF9))) return 2;
    }
    const unsigned long code = nuv::char_code(text, n, charset);
    if (code == kNoCode) return 0;
    if (charset == 3) {
        unsigned char gb[4];
        if (nuv::gb_encode(code, gb) == 2) put(inGB2312, in_gb2312(gb) ? 1 : 0);
    }
    return is_ideograph_code(code) ? n : 0;
}

int NUVCALL T_IsAlphabet(const char *text, unsigned int charset, unsigned long *script)
{
    put(script, 0ul);
    if (!text) return 0;
    const unsigned char b = static_cast<unsigned char>(*text);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return 1;
    const Char c = char_at(text, charset);
    if (c.code == kNoCode) return 0;
    const nuv::CodeRange *row = letter_row(c.code, charset);
    if (!row) return 0;
    put(script, row->value);
    return c.length;
}

int NUVCALL T_IsDigital(const char *text, unsigned int charset, char *digit, unsigned long *script)
{
    put(digit, '\0');
    put(script, 0ul);
    if (!text) return 0;
    const Char c = char_at(text, charset);
    unsigned long sc = 0;
    const int v = c.code != kNoCode ? nuv::digit_value(c.code, charset, &sc) : -1;
    if (v < 0) return 0;
    put(digit, static_cast<char>('0' + v));
    put(script, sc);
    return c.length;
}

int NUVCALL T_IsDigitComma(const char *text, unsigned int charset, unsigned long *marker)
{
    put(marker, 0ul);
    if (!text) return 0;
    const Char c = char_at(text, charset);
    const long m = c.code != kNoCode ? nuv::digit_comma_marker(c.code, charset) : -1;
    if (m < 0) return 0;
    put(marker, static_cast<unsigned long>(m));
    return c.length;
}

int NUVCALL T_IsDigitDot(const char *text, unsigned int charset, unsigned long *marker)
{
    put(marker, 0ul);
    if (!text) return 0;
    const Char c = char_at(text, charset);
    const long m = c.code != kNoCode ? nuv::digit_dot_marker(c.code, charset) : -1;
    if (m < 0) return 0;
    put(marker, static_cast<unsigned long>(m));
    return c.length;
}

int NUVCALL T_IsHexDigitStr(const char *text, int length)
{
    return scan_text(text, length, 0, false, [text](int i, int) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        return nuv::ascii_digit(b) || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
    });
}

int NUVCALL T_IsDigitalStr(const char *text, int length, unsigned int charset)
{
    return scan_text(text, length, charset, false, [text, charset](int i, int n) {
        if (n == 1) return nuv::ascii_digit(static_cast<unsigned char>(text[i]));
        const unsigned long code = nuv::char_code(text + i, n, charset);
        return code != kNoCode && nuv::digit_value(code, charset, nullptr) >= 0;
    });
}

int NUVCALL T_IsNumberStr(const char *text, int length, unsigned int charset)
{
    bool point = false;
    return scan_text(text, length, charset, false, [text, charset, &point](int i, int n) {
        const unsigned long code = n == 1 ? static_cast<unsigned char>(text[i]) : nuv::char_code(text + i, n, charset);
        if (code == kNoCode) return false;
        if (n == 1 ? nuv::ascii_digit(static_cast<unsigned char>(code)) : nuv::digit_value(code, charset, nullptr) >= 0)
            return true;
        if (point || nuv::digit_dot_marker(code, charset) < 0) return false;
        point = true;
        return true;
    });
}

int NUVCALL T_IsBlankStr(const char *text, int length, unsigned int charset)
{
    return scan_text(text, length, charset, false, [text, charset](int i, int n) {
        if (n == 1) return nuv::ascii_space(static_cast<unsigned char>(text[i]));
        const unsigned long code = nuv::char_code(text + i, n, charset);
        return code != kNoCode && nuv::is_blank_code(code, charset);
    });
}

int NUVCALL T_IsNormalStr(const char *text, int length, unsigned int charset)
{
    if (text && nuv::ascii_digit(static_cast<unsigned char>(*text))) return 0;
    return scan_text(text, length, charset, true, [text, charset](int i, int n) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) return nuv::ascii_digit(b) || nuv::ascii_lower(b) != nuv::ascii_upper(b) || b == '_';
        if (!multibyte(charset)) return true;
        // a character that round-trips through its code point exactly
        const unsigned long code = nuv::char_code(text + i, n, charset);
        unsigned char bytes[8];
        return code != kNoCode && nuv::local_encode(code, bytes, charset) == n && memcmp(bytes, text + i, n) == 0;
    });
}

int NUVCALL T_ToUpperStr(char *text, int length, unsigned int charset)
{
    return convert_text(text, length, charset, true);
}

int NUVCALL T_ToLowerStr(char *text, int length, unsigned int charset)
{
    return convert_text(text, length, charset, false);
}

unsigned long NUVCALL T_ToUpperUnicode(const char *text, int length, unsigned int charset, unsigned int *charLength)
{
    return unicode_case(text, length, charset, charLength, true);
}

unsigned long NUVCALL T_ToLowerUnicode(const char *text, int length, unsigned int charset, unsigned int *charLength)
{
    return unicode_case(text, length, charset, charLength, false);
}

} // extern "C"
