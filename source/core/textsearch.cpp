// Search and comparison over texts that may hold multibyte characters, and
// the exported comparison pointers used for names, keys and paths.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include "kitbase.h"
#include "charstep.h"
#include "textclass.h"

namespace {

int NUVCALL start_strcmp(const char *a, const char *b);
int NUVCALL start_strcmpi(const char *a, const char *b);
int NUVCALL start_strncmp(const char *a, const char *b, unsigned int n);
int NUVCALL start_strncmpi(const char *a, const char *b, unsigned int n);

// "A".."Z" folded onto "a".."z", every other byte as it is.
struct FoldTable {
    unsigned char map[256];
    constexpr FoldTable() : map()
    {
        for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
constexpr FoldTable kFold;

int NUVCALL own_strcmp(const char *a, const char *b)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x && *x == *y) ++x, ++y;
    return *x - *y;
}

int NUVCALL own_strncmp(const char *a, const char *b, unsigned int n)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    for (; n; --n, ++x, ++y)
        if (*x != *y || !*x) return *x - *y;
    return 0;
}

int NUVCALL own_strcmpi(const char *a, const char *b)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x && kFold.map[*x] == kFold.map[*y]) ++x, ++y;
    return kFold.map[*x] - kFold.map[*y];
}

int NUVCALL own_strncmpi(const char *a, const char *b, unsigned int n)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    for (; n; --n, ++x, ++y)
        if (kFold.map[*x] != kFold.map[*y] || !*x) return kFold.map[*x] - kFold.map[*y];
    return 0;
}

// The runtime's functions are __cdecl with these very signatures (size_t is
// unsigned int here), so the pointers can take them directly.
static_assert(sizeof(size_t) == sizeof(unsigned int), "32-bit target");
const T_StrCmpFunc  crt_strcmp   = &strcmp;
const T_StrCmpFunc  crt_strcmpi  = &_stricmp;
const T_StrNCmpFunc crt_strncmp  = reinterpret_cast<T_StrNCmpFunc>(&strncmp);
const T_StrNCmpFunc crt_strncmpi = reinterpret_cast<T_StrNCmpFunc>(&_strnicmp);

// A case-insensitive comparison must fold ASCII letters only: these three
// texts (two of them Latin-1 letters) must all compare unequal.
const char kFoldProbe[3][5] = {"\xC1\xDA\xE1\xFA", "\xE1\xFA\xC1\xDA", "AZaz"};
const char kPlainProbe[2][6] = {"\xB0\xA1\xA1\xF0\x01", "\xB0\xA1\xA1\xF0"};

template <typename F> bool folds_only_ascii(F cmp)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != j && cmp(kFoldProbe[i], kFoldProbe[j]) == 0) return false;
    return true;
}

int NUVCALL start_strcmp(const char *a, const char *b) { T_SetStringFunc(); return TSTRCMP(a, b); }
int NUVCALL start_strcmpi(const char *a, const char *b) { T_SetStringFunc(); return TSTRCMPI(a, b); }
int NUVCALL start_strncmp(const char *a, const char *b, unsigned int n)
{
    T_SetStringFunc();
    return TSTRNCMP(a, b, n);
}
int NUVCALL start_strncmpi(const char *a, const char *b, unsigned int n)
{
    T_SetStringFunc();
    return TSTRNCMPI(a, b, n);
}

// A set of first bytes.
struct ByteSet {
    unsigned long bits[8] = {};
    void add(unsigned char b) { bits[b >> 5] |= 1ul << (b & 31); }
    bool has(unsigned char b) const { return bits[b >> 5] >> (b & 31) & 1; }
};

// Offset of the first character whose first byte is in the set, or -1.
int first_in_set(const char *text, int length, const ByteSet &set, unsigned int cs)
{
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    for (int i = 0; (length < 0 || i < length) && t[i]; i += nuv::char_step(text, i, length, cs))
        if (set.has(t[i])) return i;
    return -1;
}

// Whether the plen bytes of pattern stand at t; the text's NUL ends a match,
// so nothing past it is read.
inline bool matches_at(const unsigned char *t, const unsigned char *pattern, size_t plen)
{
    for (size_t j = 1; j < plen; ++j)
        if (t[j] != pattern[j] || !t[j]) return false;
    return true;
}

const uint32_t kOnes = 0x01010101u, kHighs = 0x80808080u, kLows = 0x7F7F7F7Fu;

// Whether one of the four bytes of w is 0 (the cheap test).
inline bool has_zero_byte(uint32_t w) { return ((w - kOnes) & ~w & kHighs) != 0; }

// The high bit of each byte of w that is 0, and of no other.
inline uint32_t zero_bytes(uint32_t w) { return ~(((w & kLows) + kLows) | w | kLows); }

// The first offset from c on where the pattern may start (its first byte,
// followed by its second when it has one) or where the NUL stands, below
// length when it is not negative (length itself when there is none). Whole
// words are read only where they are aligned: such a word never reaches into
// another page, so nothing unreadable past the NUL is touched.
__attribute__((no_sanitize_address)) int next_candidate(const unsigned char *t, int c, int length,
                                                         const unsigned char *pattern, size_t plen)
{
    const unsigned char first = pattern[0];
    const int stop = length < 0 ? 0x7FFFFFFF : length;
    while (c < stop && (reinterpret_cast<uintptr_t>(t + c) & 3) && t[c] != first && t[c]) ++c;
    if (c < stop && !(reinterpret_cast<uintptr_t>(t + c) & 3)) {
        const uint32_t firsts = first * kOnes, seconds = (plen > 1 ? pattern[1] : 0) * kOnes;
        for (; c <= stop - 4; c += 4) {
            uint32_t w;
            memcpy(&w, t + c, 4);
            if (!has_zero_byte(w ^ firsts) && !has_zero_byte(w)) continue;
            if (zero_bytes(w) || plen < 2) break;
            // no NUL in this word, so the byte after it is still the text's
            const uint32_t next = (zero_bytes(w ^ seconds) >> 8) | (t[c + 4] == pattern[1] ? 0x80000000u : 0);
            if (zero_bytes(w ^ firsts) & next) break;
        }
        while (c < stop && t[c] != first && t[c]) ++c;
    }
    return c < stop ? c : stop;
}

// Whether all eight bytes of a and b lie in 81..FE: high bit set, none 80 or FF.
inline bool all_leads(uint32_t a, uint32_t b)
{
    const uint32_t x = a ^ kHighs, y = b ^ kHighs, p = ~a, q = ~b;
    return (a & b & kHighs) == kHighs &&
           !((((x - kOnes) & ~x) | ((y - kOnes) & ~y) | ((p - kOnes) & ~p) | ((q - kOnes) & ~q)) & kHighs);
}

// A boundary at or below c, as near it as the bytes before it show, given one
// known at or below c. In GB18030 and BIG5, from a boundary, a run of bytes
// 81..FE is a run of two-byte characters, and the byte before the run ends a
// character, unless it is a GB18030 digit, which may be the second of four
// bytes. Otherwise the last byte that no character holds inside starts a
// character wherever it stands (in single-byte charsets, every byte).
int near_boundary(const unsigned char *t, int known, int c, unsigned int cs)
{
    int x = c;
    if (cs == 1 || cs == 2) {
        x = c - 1;
        for (uint32_t w[2]; x - 7 >= known && (memcpy(w, t + x - 7, 8), all_leads(w[0], w[1]));) x -= 8;
        while (x >= known && t[x] >= 0x81 && t[x] <= 0xFE) --x;
        if (x < known || cs == 2 || t[x] < 0x30 || t[x] > 0x39) {
            const int run_start = x < known ? known : x + 1;
            return c - ((c - run_start) & 1);
        }
    }
    for (; x > known; --x)
        if (!nuv::inner_byte(t[x], cs)) return x;
    return known;
}

// First occurrence of pattern at a character boundary from offset i on,
// starting before length (negative: no limit); -1 when there is none.
//
// The occurrences come from a byte search, and each is confirmed by stepping
// on to it from a boundary before it: the last one stepping reached, or a
// nearer one that the bytes before it show. The steps are those of the plain
// walk, so the boundaries are too.
int find_at_boundary(const unsigned char *t, int i, int length, const unsigned char *pattern,
                     size_t plen, unsigned int cs)
{
    const unsigned char first = pattern[0];
    if (!first) return -1; // a NUL never starts a character of the text
    const char *text = reinterpret_cast<const char *>(t);
    int known = i; // a boundary at or below c
    for (int c = i;; ++c) {
        c = next_candidate(t, c, length, pattern, plen);
        if ((length >= 0 && c >= length) || !t[c]) return -1;
        if (!matches_at(t + c, pattern, plen)) continue;
        int from = near_boundary(t, known, c, cs);
        while (from < c) from += nuv::char_step(text, from, length, cs);
        if (from == c) return c;
        known = from;
        c = from - 1; // the bytes up to there lie inside the character over c
    }
}

// Wildcard matching. A star followed by a literal run tries every occurrence
// of the run in turn, so a plain recursion is exponential in the number of
// stars. The scan for run r from boundary q has one outcome whatever led to
// it, and its failure covers every boundary it passed (stepping from one of
// them visits the same boundaries); a success ends the whole match. So each
// scan remembers the boundaries it passed, and a later scan of the same run
// stops when it reaches one of them. The scans in progress stand on a stack
// of our own, one entry per star group at most, so that a pattern of many
// star groups cannot exhaust the thread's stack.
class WildMatch {
public:
    WildMatch(const char *text, const char *pattern, char star, bool escape, unsigned int cs)
        : text_(text), pattern_(pattern), star_(star), escape_(escape), cs_(cs)
    {
    }
    ~WildMatch()
    {
        if (bits_ && bits_ != local_) T_MemFree(bits_);
        if (scans_ != local_scans_) T_MemFree(scans_);
    }
    WildMatch(const WildMatch &) = delete;
    WildMatch &operator=(const WildMatch &) = delete;

    int match(const char *t, const char *p)
    {
        bool scan_needed = false;
        const int result = walk(t, p, scan_needed);
        if (!scan_needed) return result;
        if (!reserve_scans()) return -1;
        int depth = 0;
        scans_[depth++] = Scan{p, run_length(p), 0, static_cast<int>(t - text_)};
        while (depth > 0) {
            Scan &s = scans_[depth - 1];
            if (!next_occurrence(s)) {
                // this run occurs nowhere further on: the scan below tries its next occurrence
                if (--depth > 0) scans_[depth - 1].q += char_at(scans_[depth - 1].q);
                continue;
            }
            const char *ct = text_ + s.q + s.n, *cp = s.p + s.n;
            if (walk(ct, cp, scan_needed) == 0 && !scan_needed) return 0;
            if (!scan_needed) {
                s.q += char_at(s.q);
                continue;
            }
            scans_[depth++] = Scan{cp, run_length(cp), s.run + 1, static_cast<int>(ct - text_)};
        }
        return -1;
    }

private:
    // A scan in progress: the run at p of n bytes, the run's index among the
    // star groups, and the text offset it has reached.
    struct Scan {
        const char *p;
        int n;
        int run;
        int q;
    };

    int step(const char *s) const { return nuv::char_step(s, 0, -1, cs_); }
    int char_at(int q) const { return nuv::char_step(text_, q, -1, cs_); }

    // Walks text and pattern together up to the end or the first star group
    // that must search; there it stops with scan_needed set, t and p at the
    // text and at the run after the stars. Otherwise the result of the match.
    int walk(const char *&t, const char *&p, bool &scan_needed) const
    {
        bool wild = false, pending = false;
        scan_needed = false;
        while (*p) {
            if (!*t) return only_stars(p) ? 0 : -1;
            if (*p == '?') {
                t += step(t);
                wild = true;
                ++p;
                continue;
            }
            if (*p == star_) {
                while (*p == star_) ++p;
                wild = true;
                pending = false;
                if (!*p) return 0;
                if (*p == '?') {
                    pending = true; // the star takes nothing now
                    continue;
                }
                scan_needed = true;
                return -1;
            }
            const char *c = p;
            if (escape_ && *c == '\\' && !*++c) break;
            pending = false;
            const int k = step(c);
            int j = 0;
            while (j < k && t[j] == c[j]) ++j;
            if (j < k) break;
            t += k;
            p = c + k;
        }
        if (!*t) return only_stars(p) ? 0 : -1;
        if (!*p) return pending ? 0 : (wild ? -1 : 1);
        if (wild) return -1;
        const int n = run_length(p);
        return n ? TSTRNCMP(t, p, n) : -1;
    }

    // Moves the scan to the next boundary from its offset on where its run
    // occurs; false when there is none (or a former scan of the run passed here).
    bool next_occurrence(Scan &s)
    {
        const unsigned char first = static_cast<unsigned char>(*s.p);
        for (; text_[s.q]; s.q += char_at(s.q)) {
            if (seen(s.run, s.q)) return false;
            if (static_cast<unsigned char>(text_[s.q]) == first &&
                matches_at(reinterpret_cast<const unsigned char *>(text_) + s.q,
                           reinterpret_cast<const unsigned char *>(s.p), s.n))
                return true;
        }
        return false;
    }

    // Room for one scan per star group: the stack never grows deeper.
    bool reserve_scans()
    {
        if (scans_) return true;
        const size_t groups = static_cast<size_t>(star_groups(nullptr));
        if (groups <= sizeof local_scans_ / sizeof local_scans_[0]) {
            scans_ = local_scans_;
        } else {
            scans_ = static_cast<Scan *>(T_MemAlloc(static_cast<unsigned int>(groups * sizeof(Scan)), 0));
        }
        return scans_ != nullptr;
    }

    bool only_stars(const char *p) const
    {
        while (*p == star_) ++p;
        return !*p;
    }

    // Bytes of the literal run at p: up to the next star, "?" or the end; an
    // escaped character belongs to the run.
    int run_length(const char *p) const
    {
        int i = 0;
        while (p[i] && p[i] != star_ && p[i] != '?') {
            if (escape_ && p[i] == '\\') {
                if (!p[++i]) break;
            }
            i += nuv::char_step(p, i, -1, cs_);
        }
        return i;
    }

    // Number of star groups in the pattern before p (all of them when p is null).
    int star_groups(const char *p) const
    {
        int groups = 0;
        const char *s = pattern_;
        while (*s && s != p) {
            if (*s == star_) {
                ++groups;
                while (*s == star_) ++s;
                continue;
            }
            if (escape_ && *s == '\\' && !*++s) break;
            s += step(s);
        }
        return groups;
    }

    // Tests and sets the bit of (run, q). Only the runs after the first are
    // ever scanned more than once, so a single-run pattern allocates nothing.
    bool seen(int run, int q)
    {
        if (run < 1 || !prepare()) return false;
        const size_t bit = static_cast<size_t>(run - 1) * stride_ + q;
        unsigned char &byte = bits_[bit >> 3];
        const unsigned char mask = static_cast<unsigned char>(1u << (bit & 7));
        if (byte & mask) return true;
        byte |= mask;
        return false;
    }

    bool prepare()
    {
        if (bits_ || failed_) return bits_ != nullptr;
        stride_ = strlen(text_) + 1;
        const size_t runs = static_cast<size_t>(star_groups(nullptr));
        const size_t bytes = runs - 1 <= kMaxMemoBytes * 8 / stride_ ? ((runs - 1) * stride_ + 7) / 8
                                                                   : kMaxMemoBytes + 1;
        if (bytes <= sizeof local_) {
            bits_ = local_;
        } else if (bytes <= kMaxMemoBytes) {
            nuv::ErrorLockup lockup; // without the memo the match is only slower
            bits_ = static_cast<unsigned char *>(T_MemAlloc(static_cast<unsigned int>(bytes), 1));
        }
        if (!bits_) failed_ = true;
        else if (bits_ == local_) memset(local_, 0, bytes);
        return bits_ != nullptr;
    }

    static constexpr size_t kMaxMemoBytes = 16u << 20;
    const char *text_, *pattern_;
    char star_;
    bool escape_;
    unsigned int cs_;
    unsigned char *bits_ = nullptr;
    bool failed_ = false;
    size_t stride_ = 0;
    unsigned char local_[512];
    Scan *scans_ = nullptr;
    Scan local_scans_[32];
};

} // namespace

extern "C" {

T_StrCmpFunc  TSTRCMP   = start_strcmp;
T_StrCmpFunc  TSTRCMPI  = start_strcmpi;
T_StrNCmpFunc TSTRNCMP  = start_strncmp;
T_StrNCmpFunc TSTRNCMPI = start_strncmpi;

void NUVCALL T_SetStringFunc(void)
{
    if (TSTRCMP == start_strcmp)
        TSTRCMP = strcmp(kPlainProbe[0], kPlainProbe[1]) != 0 ? crt_strcmp : own_strcmp;
    if (TSTRNCMP == start_strncmp)
        TSTRNCMP = strncmp(kPlainProbe[0], kPlainProbe[1], 8) != 0 ? crt_strncmp : own_strncmp;
    if (TSTRCMPI == start_strcmpi)
        TSTRCMPI = folds_only_ascii([](const char *a, const char *b) { return _stricmp(a, b); })
                       ? crt_strcmpi : own_strcmpi;
    if (TSTRNCMPI == start_strncmpi)
        TSTRNCMPI = folds_only_ascii([](const char *a, const char *b) { return _strnicmp(a, b, 8); })
                        ? crt_strncmpi : own_strncmpi;
}

int NUVCALL T_GetValidStrOffset(const char *text, int length, int *validLength)
{
    if (validLength) *validLength = 0;
    if (!text) return -1;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    int i = 0;
    while ((length < 0 || i < length) && t[i] && t[i] < 0x80 && isspace(t[i])) ++i;
    if ((length >= 0 && i >= length) || !t[i]) return -1;
    int end = i, last = i;
    while ((length < 0 || end < length) && t[end]) {
        if (t[end] >= 0x80 || !isspace(t[end])) last = end;
        ++end;
    }
    if (validLength) *validLength = last - i + 1;
    return i;
}

int NUVCALL T_GetValidLineOffset(const char *text, int length, int *validLength)
{
    int valid = 0;
    const int first = T_GetValidStrOffset(text, length, &valid);
    if (validLength) *validLength = 0;
    if (first < 0) return -1;
    // keep the indentation of the first line that holds something
    int start = first;
    while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
    if (validLength) *validLength = valid + first - start;
    return start;
}

int NUVCALL T_GetFirstSubStrOffset(const char *text, int length, const char *pattern, int patternLength,
                                   unsigned int charset)
{
    if (!text || !pattern) return -1;
    const size_t plen = patternLength < 0 ? strlen(pattern) : static_cast<size_t>(patternLength);
    if (plen == 0) return -1;
    return find_at_boundary(reinterpret_cast<const unsigned char *>(text), 0, length,
                            reinterpret_cast<const unsigned char *>(pattern), plen, charset);
}

char *NUVCALL T_GetFirstSubStr(char *text, int length, const char *pattern, int patternLength,
                               unsigned int charset)
{
    const int at = T_GetFirstSubStrOffset(text, length, pattern, patternLength, charset);
    return at < 0 ? nullptr : text + at;
}

char *NUVCALL T_GetNextSubStr(char *text, int length, const char *pattern, int patternLength,
                              unsigned int charset)
{
    if (!text || !*text) return nullptr;
    // The same length, counted from the character after the occurrence. The
    // occurrence may reach past the length, so its first character is stepped
    // over whole (the text ends with a NUL): no search starts inside it.
    const int step = nuv::char_step(text, 0, -1, charset);
    return T_GetFirstSubStr(text + step, length, pattern, patternLength, charset);
}

char *NUVCALL T_GetLastSubStr(char *text, int length, const char *pattern, int patternLength,
                              unsigned int charset)
{
    char *last = nullptr;
    for (char *at = T_GetFirstSubStr(text, length, pattern, patternLength, charset); at;
         at = T_GetNextSubStr(at, length, pattern, patternLength, charset))
        last = at;
    return last;
}

int NUVCALL T_GetFirstCharOffset(const char *text, int length, char c, unsigned int charset)
{
    if (!text || !c) return -1;
    ByteSet set;
    set.add(static_cast<unsigned char>(c));
    return first_in_set(text, length, set, charset);
}

int NUVCALL T_GetFirstAnyCharOffset(const char *text, int length, const char *set, unsigned int charset)
{
    if (!text || !set) return -1;
    ByteSet bytes;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(set); *s; ++s) bytes.add(*s);
    return first_in_set(text, length, bytes, charset);
}

int NUVCALL T_SegmentMultiStr(char *text, const char *separators, unsigned int charset)
{
    if (!text) return 0;
    char empty[1] = {0};
    if (!separators) separators = empty;
    char *r = text, *w = text;
    int count = 0;
    while (*r) {
        int piece = T_GetFirstAnyCharOffset(r, -1, separators, charset);
        if (piece < 0) piece = static_cast<int>(strlen(r));
        int valid = 0;
        const int from = piece ? T_GetValidStrOffset(r, piece, &valid) : -1;
        const bool separated = r[piece] != '\0';
        // the step over the separator is taken before the piece moves over it
        const int sep = separated ? nuv::char_step(r, piece, -1, charset) : 0;
        if (from >= 0) {
            memmove(w, r + from, valid);
            w[valid] = '\0';
            w += valid + 1;
            ++count;
        }
        r += piece + sep;
    }
    if (w == text) *text = '\0';
    return count;
}

void NUVCALL T_UnSegmentMultiStr(char *text, int count, char separator)
{
    if (!text) return;
    for (int k = 1; k < count; ++k) {
        text += strlen(text);
        *text++ = separator;
    }
}

int NUVCALL T_FindFromMultiStr(const char *text, const char *word, const char *separators, unsigned int charset)
{
    if (!text || !*text || !word) return -1;
    char empty[1] = {0};
    if (!separators) separators = empty;
    const int wlen = static_cast<int>(strlen(word));
    int p = 0, k;
    while ((k = T_GetFirstAnyCharOffset(text + p, -1, separators, charset)) >= 0) {
        if (k == wlen && T_CompareCaseStr(text + p, word, k, charset) == 0) return p;
        p += k + 1;
        if (!text[p]) return -1;
    }
    return T_CompareCaseStr(text + p, word, -1, charset) == 0 ? p : -1;
}

int NUVCALL T_CompareCaseStr(const char *a, const char *b, int n, unsigned int charset)
{
    if (n == 0 || a == b) return 0;
    if (!a || !b) return a ? 1 : -1;
    if (charset == 0) return n >= 0 ? TSTRNCMPI(a, b, n) : TSTRCMPI(a, b);
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    int i = 0;
    while (n < 0 || i < n) {
        const int k = x[i] < 0x80 ? 1 : nuv::char_step(a, i, n, charset);
        if (k > 1) {
            int j = 0;
            while (j < k && x[i + j] == y[i + j]) ++j;
            if (j < k) {
                // letters of either case: equal when their lower-case forms are
                if (nuv::char_step(b, i, n, charset) != k) return TSTRNCMP(a + i, b + i, k);
                const unsigned long ca = nuv::char_code(a + i, k, charset);
                const unsigned long cb = nuv::char_code(b + i, k, charset);
                if (ca == nuv::kNoCode || cb == nuv::kNoCode || nuv::to_lower_code(ca) != nuv::to_lower_code(cb))
                    return TSTRNCMP(a + i, b + i, k);
            }
            i += k;
            continue;
        }
        const unsigned char fa = nuv::ascii_lower(x[i]), fb = nuv::ascii_lower(y[i]);
        if (fa != fb) return fa < fb ? -1 : 1;
        if (!fa) return 0;
        ++i;
    }
    return 0;
}

int NUVCALL T_CompareWildcardStr(const char *text, const char *pattern, char star, int escape, unsigned int charset)
{
    if (!text) return pattern ? -1 : 0;
    if (!pattern) return -1;
    WildMatch m(text, pattern, star ? star : '*', escape != 0, charset);
    return m.match(text, pattern);
}

} // extern "C"
