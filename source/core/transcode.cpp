// Text transcoding between the multibyte charsets, with simplified/traditional
// Chinese conversion on the way.
//
// One character at a time: decode, choose the direction of Chinese conversion,
// map the code point (pair table, else the ambiguous table with its phrase
// rules), apply the variant forms of the target, encode; what the target
// cannot hold becomes a white square or a numeric reference. The phrase rules
// look at the neighbouring characters through the caller's trace, a ring of
// decoded code points that also keeps the characters read ahead, so that a
// text is decoded about once however many rules are tried.
#include <climits>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>

#include "kitbase.h"
#include "coresys.h"
#include "charset.h"
#include "transcode.h"

static const char kModule[] = "..\\..\\source\\core\\transcode";

namespace {

#include "transcode_tables.inc"

typedef unsigned char byte;

constexpr unsigned kRing = 16;
constexpr unsigned kMaxAhead = 8;
constexpr unsigned kMaxBehind = 7;
constexpr unsigned short kWildcard = 0x39; // rule unit that matches any digit
constexpr long kStackBuffer = 4096;

// A table sorted by its first column, with the first row of every high byte
// of the key, so that a search covers one bucket only.
template <unsigned W>
struct Sorted {
    const unsigned short (*rows)[W];
    unsigned count;
    const unsigned short *buckets; // 257 entries

    // first row whose key is not below `key`
    unsigned lower(unsigned long key) const
    {
        if (key > 0xFFFF) return count;
        unsigned lo = buckets[key >> 8], hi = buckets[(key >> 8) + 1];
        while (lo < hi) {
            const unsigned mid = (lo + hi) / 2;
            if (rows[mid][0] < key) lo = mid + 1; else hi = mid;
        }
        return lo;
    }
};

#define NUV_SORTED(name) {name, std::size(name), name##Buckets}

struct Direction {
    Sorted<2> pairs;
    Sorted<3> ambiguous;
    const unsigned short *rules;
};

const Direction kToTraditional = {NUV_SORTED(kToTraditionalPairs), NUV_SORTED(kToTraditionalAmbiguous),
                                  kToTraditionalRules};
const Direction kToSimplified = {NUV_SORTED(kToSimplifiedPairs), NUV_SORTED(kToSimplifiedAmbiguous),
                                 kToSimplifiedRules};
const Sorted<2> kGbForms = NUV_SORTED(kGbVariants);

// Second column of the row keyed by `key`, 0 when there is none.
unsigned long pair_value(const Sorted<2> &t, unsigned long key)
{
    const unsigned i = t.lower(key);
    return i < t.count && t.rows[i][0] == key ? t.rows[i][1] : 0;
}

bool is_digit(unsigned long u)
{
    if ((u >= '0' && u <= '9') || (u >= 0xFF10 && u <= 0xFF19)) return true;
    unsigned lo = 0, hi = std::size(kNumerals) - 1; // the list ends with 0
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (kNumerals[mid] < u) lo = mid + 1; else hi = mid;
    }
    return lo < std::size(kNumerals) - 1 && kNumerals[lo] == u;
}

bool unit_matches(unsigned short unit, unsigned short code)
{
    return unit == kWildcard ? is_digit(code) : unit == code;
}

// Decodes one more character after those the ring holds.
bool read_ahead(tagS_TransTrace *t, unsigned from)
{
    if (t->ahead >= kMaxAhead) return false;
    unsigned length = 0;
    const unsigned long u = nuv::local_decode(reinterpret_cast<const byte *>(t->expected) + t->aheadBytes,
                                              &length, from);
    if (u == 0 || u >= 0xFFFF) return false;
    t->history[(t->current + t->ahead) % kRing] = static_cast<unsigned short>(u);
    t->aheadBytes += length;
    ++t->ahead;
    return true;
}

// One alternative of a rule list: the forward pattern from the current
// character on, then after unit 2 the backward pattern, nearest first.
bool alternative_matches(const unsigned short *p, tagS_TransTrace *t, unsigned from)
{
    unsigned k = 0;
    for (; *p > 2; ++p, ++k) {
        if (k == t->ahead && !read_ahead(t, from)) return false;
        if (!unit_matches(*p, t->history[(t->current + k) % kRing])) return false;
    }
    if (*p != 2) return true;
    unsigned back = 1;
    for (++p; *p > 2; ++p, ++back) {
        if (back > t->behind) return false;
        if (!unit_matches(*p, t->history[(t->current + kRing - back) % kRing])) return false;
    }
    return true;
}

// Direct tables, built from the constant tables by the first call that needs
// them (all zeros: not built; a call that finds another thread building them
// waits the millisecond that takes).
constexpr unsigned short kAmbiguousMark = 0xFFFF; // in `chinese`: look in the ambiguous table

// The alternatives of the ambiguous characters by the unit that decides most
// of them: the character after (a forward pattern of two units or more), else
// the character before (a backward pattern), else none (always matches). Only
// the alternatives under the neighbours' keys can match, so a character with
// hundreds of rules tries a few; they are tried in table order (entry row,
// then place in the list), as a walk through the whole list would.
enum AltKind : unsigned short { kAltAlways, kAltAfter, kAltBefore };

struct AltRef {
    unsigned short code, kind, key, row; // row: of the entry in the ambiguous table
    unsigned offset;                     // of the alternative in the rule pool
};

bool alt_before(const AltRef &a, const AltRef &b)
{
    if (a.code != b.code) return a.code < b.code;
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.key != b.key) return a.key < b.key;
    if (a.row != b.row) return a.row < b.row;
    return a.offset < b.offset;
}

// an alternative takes two units at least (the character and the separator)
constexpr unsigned kMaxAlternatives = (std::size(kToTraditionalRules) > std::size(kToSimplifiedRules)
                                           ? std::size(kToTraditionalRules) : std::size(kToSimplifiedRules)) / 2 + 1;

struct AltIndex {
    AltRef refs[kMaxAlternatives];
    unsigned count;
};

struct FastTables {
    AltIndex alternatives[2];             // to traditional, to simplified
    // code point -> the two bytes of its GB18030 or BIG5 code in memory order
    // (one 16-bit store writes them), 0: other forms
    unsigned short gb_two[0x10000];
    unsigned short big5_two[0x10000];
    unsigned short chinese[2][0x10000];   // to traditional, to simplified: pair target, mark, 0: none
    unsigned short big5_form[0x10000];    // the BIG5 variant table
};
FastTables g_fast;
volatile long g_fast_state; // 0 not built, 1 building, 2 built

void index_alternatives(const Direction &d, AltIndex *index)
{
    unsigned n = 0;
    for (unsigned row = 0; row + 1 < d.ambiguous.count; ++row) { // the last row is the sentinel
        const unsigned short *p = d.rules + d.ambiguous.rows[row][2];
        while (*p && n < kMaxAlternatives) { // the bound holds unless rows share lists
            AltRef &r = index->refs[n++];
            r.code = d.ambiguous.rows[row][0];
            r.row = static_cast<unsigned short>(row);
            r.offset = static_cast<unsigned>(p - d.rules);
            r.kind = kAltAlways;
            r.key = 0;
            if (p[0] > 2 && p[1] > 2) {
                r.kind = kAltAfter;
                r.key = p[1];
            } else if (p[0] > 2 && p[1] == 2 && p[2] > 2) {
                r.kind = kAltBefore;
                r.key = p[2];
            }
            while (*p > 1) ++p;
            if (*p == 1) ++p;
        }
    }
    index->count = n;
    std::sort(index->refs, index->refs + n, alt_before);
}

const FastTables *fast_tables()
{
    long state = nuv::sys::compare_exchange(&g_fast_state, 1, 0);
    if (state == 2) return &g_fast;
    if (state == 1) {
        while ((state = nuv::sys::compare_exchange(&g_fast_state, 2, 2)) != 2) nuv::sys::yield();
        return &g_fast;
    }
    for (unsigned long u = 0x80; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        byte code[4];
        if (nuv::gb_encode(u, code) == 2) memcpy(&g_fast.gb_two[u], code, 2);
        if (nuv::big5_encode(u, code) == 2) memcpy(&g_fast.big5_two[u], code, 2);
    }
    const Direction *directions[2] = {&kToTraditional, &kToSimplified};
    for (int d = 0; d < 2; ++d) {
        const Direction &dir = *directions[d];
        for (unsigned i = 0; i + 1 < dir.ambiguous.count; ++i) // the last row is the sentinel
            g_fast.chinese[d][dir.ambiguous.rows[i][0]] = kAmbiguousMark;
        // the pair table is looked up first
        for (unsigned i = 0; i < dir.pairs.count; ++i) g_fast.chinese[d][dir.pairs.rows[i][0]] = dir.pairs.rows[i][1];
    }
    for (int d = 0; d < 2; ++d) index_alternatives(*directions[d], &g_fast.alternatives[d]);
    for (const auto &row : kBig5Variants) g_fast.big5_form[row[0]] = row[1];
    nuv::sys::exchange(&g_fast_state, 2);
    return &g_fast;
}

// Converted form r of u and, with a trace, the default a that a matching rule
// overrode; r = 0 when the direction does not change u.
unsigned long map_code(const Direction &d, const unsigned short *direct, const AltIndex &index, unsigned long u,
                       tagS_TransTrace *t, unsigned from, unsigned long *a)
{
    *a = 0;
    if (direct[u] != kAmbiguousMark) return direct[u]; // the pair, or 0
    const Sorted<3> &am = d.ambiguous;
    const unsigned first = am.lower(u);
    if (first >= am.count || am.rows[first][0] != u) return 0;
    const unsigned long fallback = am.rows[first][1];
    if (!t) return fallback;
    // the ranges of the index that the neighbours select, merged in table order
    const AltRef *lo[5], *hi[5];
    int lists = 0;
    auto select = [&](unsigned short kind, unsigned short key) {
        const AltRef probe = {static_cast<unsigned short>(u), kind, key, 0, 0};
        const AltRef *begin = std::lower_bound(index.refs, index.refs + index.count, probe, alt_before);
        const AltRef *end = begin;
        while (end < index.refs + index.count && end->code == u && end->kind == kind && end->key == key) ++end;
        if (begin != end) { lo[lists] = begin; hi[lists] = end; ++lists; }
    };
    select(kAltAlways, 0);
    if (t->ahead > 1 || read_ahead(t, from)) {
        const unsigned short next = t->history[(t->current + 1) % kRing];
        select(kAltAfter, next);
        if (next != kWildcard && is_digit(next)) select(kAltAfter, kWildcard);
    }
    if (t->behind) {
        const unsigned short prev = t->history[(t->current + kRing - 1) % kRing];
        select(kAltBefore, prev);
        if (prev != kWildcard && is_digit(prev)) select(kAltBefore, kWildcard);
    }
    for (;;) {
        int best = -1;
        for (int k = 0; k < lists; ++k)
            if (lo[k] != hi[k] && (best < 0 || lo[k]->row < lo[best]->row ||
                                   (lo[k]->row == lo[best]->row && lo[k]->offset < lo[best]->offset)))
                best = k;
        if (best < 0) return fallback;
        const AltRef &r = *lo[best]++;
        if (alternative_matches(d.rules + r.offset, t, from)) {
            *a = fallback;
            return am.rows[r.row][1];
        }
    }
}

int encode(unsigned long code, byte *out, unsigned cs)
{
    const int n = nuv::local_encode(code, out, cs);
    out[n] = 0;
    return n;
}

int square(byte *out, unsigned cs)
{
    if (cs < 1 || cs > 3) { out[0] = 0; return 0; }
    return encode(nuv::kReplacementChar, out, cs);
}

enum Chinese { kNone, kTraditional, kSimplified };

// The one-character conversion. Writes the result plus NUL at out (room for
// 11 bytes), stores its length in *written and returns the source bytes
// consumed, 0 on failure. f: the direct tables.
int convert_char(const byte *src, unsigned from, byte *out, unsigned to, unsigned flags,
                 tagS_TransTrace *t, const FastTables *f, int *written)
{
    unsigned n = 0;
    unsigned long u = 0;
    bool undecodable = false;
    if (from >= 1 && from <= 3) {
        u = nuv::local_decode(src, &n, from);
        undecodable = (u == 0 && src[0] != 0) || n == 0;
    } else if (from == to || src[0] == 0) {
        out[0] = src[0];
        out[1] = 0;
        *written = src[0] ? 1 : 0;
        if (t) t->expected = nullptr;
        return 1;
    } else if (src[0] < 0x80) {
        // ASCII is common to every charset, plain bytes and charsubs included
        u = src[0];
        n = 1;
    } else {
        undecodable = true;
    }
    if (!undecodable && (flags & TRANS_ONECHAR) && src[n] != 0) undecodable = true;

    if (undecodable) {
        if (t) t->expected = nullptr;
        if (flags & TRANS_NOREPLACE) {
            out[0] = 0;
            *written = 0;
            return 0;
        }
        int length;
        if (flags & TRANS_ONECHAR) {
            length = static_cast<int>(strlen(reinterpret_cast<const char *>(src)));
        } else {
            unsigned step = 1;
            nuv::code_to_sequence(src, &step, from);
            length = static_cast<int>(step);
        }
        if (length == 1 && (flags & TRANS_REFERENCE))
            *written = nuv::write_byte_reference(reinterpret_cast<char *>(out), src[0]);
        else
            *written = square(out, to);
        return length;
    }

    if (u < 0x80) {
        out[0] = static_cast<byte>(u);
        out[1] = 0;
        *written = u ? 1 : 0;
        if (t) {
            if (u >= '0' && u <= '9') {
                // a digit is the only history that numeral rules may look back at
                t->history[0] = static_cast<unsigned short>(u);
                t->current = 1;
                t->behind = 1;
                t->ahead = 0;
                t->aheadBytes = 0;
                t->expected = const_cast<char *>(reinterpret_cast<const char *>(src + n));
            } else {
                t->expected = nullptr;
            }
        }
        return static_cast<int>(n);
    }

    Chinese chinese = kNone;
    bool big5_forms = to == 2;
    if (flags & TRANS_NOCONVERT) {
        chinese = kNone;
    } else if (flags & TRANS_TRADITIONAL) {
        chinese = kTraditional;
        if (flags & TRANS_BIG5FORMS) big5_forms = true;
    } else if ((flags & TRANS_SIMPLIFIED) && to != 2) {
        chinese = kSimplified;
    } else if ((from == 1 || from == 3) && to == 2) {
        chinese = kTraditional;
    } else if (from == 2 && (to == 1 || to == 3)) {
        chinese = kSimplified;
    }

    if (chinese != kNone && u < 0xFFFF) {
        const char *here = reinterpret_cast<const char *>(src);
        if (t) {
            if (t->expected != here) t->ahead = t->behind = t->current = 0;
            if (t->ahead == 0) {
                t->history[t->current] = static_cast<unsigned short>(u);
                t->ahead = 1;
                t->aheadBytes = n;
                t->expected = const_cast<char *>(here);
            }
        }
        unsigned long a = 0;
        const int d = chinese == kTraditional ? 0 : 1;
        unsigned long r = map_code(d ? kToSimplified : kToTraditional, f->chinese[d], f->alternatives[d], u, t, from, &a);
        if (t) {
            --t->ahead;
            if (t->behind < kMaxBehind) ++t->behind;
            t->current = (t->current + 1) % kRing;
            t->expected += n;
            t->aheadBytes -= n;
        }
        if (big5_forms) {
            if (unsigned long v = f->big5_form[r ? r : u]) r = v;
        } else if (to == 1) {
            if (unsigned long v = pair_value(kGbForms, r ? r : u)) r = v;
        }
        if (r) {
            int len = encode(r, out, to);
            if (!len && a && a != r) len = encode(r = a, out, to);
            if (len && nuv::held_as_asked(out, r, to, flags)) {
                *written = len;
                return static_cast<int>(n);
            }
        }
    }

    if (to >= 1 && to <= 3) {
        if (int len = encode(u, out, to)) {
            if (!nuv::held_as_asked(out, u, to, flags)) {
                out[0] = 0;
                *written = 0;
                return 0;
            }
            *written = len;
            return static_cast<int>(n);
        }
    }

    // the target cannot hold u
    if (t) t->expected = nullptr;
    if (flags & TRANS_NOREPLACE) {
        out[0] = 0;
        *written = 0;
        return 0;
    }
    if (flags & TRANS_REFERENCE)
        *written = nuv::write_code_reference(reinterpret_cast<char *>(out), u);
    else
        *written = square(out, to);
    return static_cast<int>(n);
}

// UTF-8 decoding with the common two- and three-byte forms in line; lead
// byte ED (surrogate forms, maybe a pair) and the rest go the general way.
inline unsigned long utf8_fast(const byte *p, unsigned *n)
{
    const byte b = p[0];
    if (b >= 0xC2 && b <= 0xDF) {
        const unsigned t1 = p[1] ^ 0x80u;
        if (t1 > 0x3F) return 0;
        *n = 2;
        return (b & 0x1Fu) << 6 | t1;
    }
    if (b >= 0xE1 && b <= 0xEF && b != 0xED) {
        const unsigned t1 = p[1] ^ 0x80u;
        if (t1 > 0x3F) return 0;
        const unsigned t2 = p[2] ^ 0x80u; // only read after a trail byte
        if (t2 > 0x3F) return 0;
        *n = 3;
        return (b & 0x0Fu) << 12 | t1 << 6 | t2;
    }
    return nuv::utf8_decode(p, n);
}

// Plain re-encoding of the characters that need none of the rules above:
// those that decode and that the target holds, while the room keeps a
// direct write safe. Stops at anything else, which the general path takes.
template <unsigned From, unsigned To>
long plain_run(const byte *&src, byte *out, long written, long size, const FastTables *f)
{
    const byte *p = src;
    while (size - written > 4) {
        const byte b = *p;
        if (b < 0x80) {
            if (!b) break;
            out[written++] = b;
            ++p;
            continue;
        }
        unsigned n = 0;
        unsigned long u;
        if constexpr (From == 1) {
            u = nuv::gb_decode(p, &n);
        } else if constexpr (From == 2) {
            u = nuv::big5_decode(p, &n);
        } else {
            u = utf8_fast(p, &n);
        }
        if (u < 0x80) break;
        int len;
        if constexpr (To == 1 || To == 2) {
            const unsigned short *two = To == 1 ? f->gb_two : f->big5_two;
            if (const unsigned short c = u <= 0xFFFF ? two[u] : 0) {
                memcpy(out + written, &c, 2);
                len = 2;
            } else {
                len = To == 1 ? nuv::gb_encode(u, out + written) : nuv::big5_encode(u, out + written);
            }
        } else {
            len = nuv::utf8_encode(u, out + written);
        }
        if (!len) break;
        written += len;
        p += n;
    }
    src = p;
    return written;
}

// UTF-8 into a double-byte charset in two passes over blocks of characters:
// a tight decoding loop, then the table lookups. Same rules as plain_run.
template <unsigned To>
long utf8_block_run(const byte *&src, byte *out, long written, long size, const FastTables *f)
{
    const unsigned short *const two = To == 1 ? f->gb_two : f->big5_two;
    constexpr int kBlock = 64;
    unsigned short codes[kBlock];
    const byte *p = src;
    for (;;) {
        // decode: only the one- to three-byte forms without surrogates, so that
        // the length of each follows from its code point
        int k = 0;
        for (const byte *q = p; k < kBlock; ++k) {
            const byte b = q[0];
            if (b < 0x80) {
                if (!b) break;
                codes[k] = b;
                q += 1;
            } else if (b >= 0xE1 && b <= 0xEF && b != 0xED) {
                // each trail byte folded in at once (q[2] only read after a trail
                // byte): fewer live values, no spill of a byte reloaded wider
                const unsigned t1 = q[1] ^ 0x80u;
                if (t1 > 0x3F) break;
                const unsigned t2 = q[2] ^ 0x80u;
                if (t2 > 0x3F) break;
                codes[k] = static_cast<unsigned short>((b & 0x0Fu) << 12 | t1 << 6 | t2);
                q += 3;
            } else if (b >= 0xC2 && b <= 0xDF) {
                const unsigned t1 = q[1] ^ 0x80u;
                if (t1 > 0x3F) break;
                codes[k] = static_cast<unsigned short>((b & 0x1Fu) << 6 | t1);
                q += 2;
            } else {
                break;
            }
        }
        int i = 0;
        for (; i < k && size - written > 4; ++i) {
            const unsigned u = codes[i];
            if (u < 0x80) {
                out[written++] = static_cast<byte>(u);
                p += 1;
                continue;
            }
            const unsigned short c = two[u];
            if (!c) break;
            memcpy(out + written, &c, 2);
            written += 2;
            p += u < 0x800 ? 2 : 3;
        }
        if (i < kBlock) break;
    }
    src = p;
    return written;
}

typedef long (*PlainRun)(const byte *&, byte *, long, long, const FastTables *);

template <unsigned From>
PlainRun plain_run_to(unsigned to)
{
    if constexpr (From == 3) {
        if (to == 1) return utf8_block_run<1>;
        if (to == 2) return utf8_block_run<2>;
    }
    switch (to) {
    case 1: return plain_run<From, 1>;
    case 2: return plain_run<From, 2>;
    case 3: return plain_run<From, 3>;
    default: return nullptr;
    }
}

// The fast path of a call, or null where every character needs the rules:
// Chinese conversion, one-character sources, the exactness check of BIG5.
PlainRun plain_path(unsigned from, unsigned to, unsigned flags)
{
    if (flags & TRANS_ONECHAR) return nullptr;
    if (to == 2 && (flags & TRANS_BIG5EXACT)) return nullptr;
    if (!(flags & TRANS_NOCONVERT)) {
        if (flags & TRANS_TRADITIONAL) return nullptr;
        if ((flags & TRANS_SIMPLIFIED) && to != 2) return nullptr;
        if ((from == 1 || from == 3) && to == 2) return nullptr;
        if (from == 2 && (to == 1 || to == 3)) return nullptr;
    }
    switch (from) {
    case 1: return plain_run_to<1>(to);
    case 2: return plain_run_to<2>(to);
    case 3: return plain_run_to<3>(to);
    default: return nullptr;
    }
}

long default_size(const char *text, long factor)
{
    const size_t length = strlen(text);
    if (length >= static_cast<size_t>((LONG_MAX - 1) / factor)) return LONG_MAX;
    return static_cast<long>(length) * factor + 1;
}

} // namespace

namespace nuv {

int write_square(char *out, unsigned int cs)
{
    return square(reinterpret_cast<byte *>(out), cs);
}

int write_code_reference(char *out, unsigned long code)
{
    return sprintf(out, "&#%lu;", code);
}

int write_byte_reference(char *out, unsigned char b)
{
    return sprintf(out, "&#x%x;", b);
}

// The reference of a character that BIG5 holds only as a best fit, which the
// exact rule refused: its code point, as for a character BIG5 lacks.
int exact_reference(const byte *src, unsigned from, byte *out, int *written)
{
    unsigned n = 0;
    const unsigned long u = from >= 1 && from <= 3 ? nuv::local_decode(src, &n, from) : 0;
    if (!u || !n) return 0;
    *written = nuv::write_code_reference(reinterpret_cast<char *>(out), u);
    return static_cast<int>(n);
}

} // namespace nuv

int NUVCALL T_TranslateCode(char *source, unsigned int from, char *target, unsigned int to,
                            unsigned int flags, tagS_TransTrace *trace)
{
    char scratch[16];
    if (!target) target = scratch;
    if (!source) {
        target[0] = '\0';
        return 0;
    }
    int written = 0;
    return convert_char(reinterpret_cast<byte *>(source), from, reinterpret_cast<byte *>(target), to,
                        flags, trace, fast_tables(), &written);
}

long NUVCALL T_TranslateText(const char *source, unsigned int from, char *target, unsigned int to,
                             unsigned int flags, long size)
{
    if (!target) return 0;
    if (!source || !*source) {
        target[0] = '\0';
        return 1;
    }
    tagS_TransTrace trace = {};
    if (size <= 0) size = default_size(source, 2);
    const bool fallback = flags & TRANS_REFERENCE;
    if (fallback) flags = (flags & ~TRANS_REFERENCE) | TRANS_NOREPLACE;

    const byte *src = reinterpret_cast<const byte *>(source);
    byte *out = reinterpret_cast<byte *>(target);
    long written = 0;
    int last = 1;
    // Without Chinese conversion the trace is never consulted, so the fast
    // path need not keep it.
    const PlainRun plain = plain_path(from, to, flags);
    const FastTables *fast = fast_tables();
    while (*src) {
        if (plain) {
            written = plain(src, out, written, size, fast);
            if (!*src) break;
        }
        if (*src < 0x80 && !(flags & TRANS_ONECHAR)) {
            // a run of ASCII comes out unchanged, one byte each, while a byte and the NUL fit
            // (a one-character source must end after its character: the general step checks)
            const byte *run = src;
            while (*src && *src < 0x80 && size - written >= 2) out[written++] = *src++;
            if (src != run) {
                const byte b = src[-1];
                if (b >= '0' && b <= '9') {
                    trace.history[0] = b;
                    trace.current = trace.behind = 1;
                    trace.ahead = trace.aheadBytes = 0;
                    trace.expected = const_cast<char *>(reinterpret_cast<const char *>(src));
                } else {
                    trace.expected = nullptr;
                }
                continue;
            }
            if (size - written < 2) break; // room ran out: an ASCII byte counts 1
        }
        const long room = size - written;
        int count, len = 0;
        bool good;
        byte scratch[32];
        if (room > 4) {
            count = convert_char(src, from, out + written, to, flags, &trace, fast, &len);
            good = count && len;
        } else {
            count = convert_char(src, from, scratch, to, flags, &trace, fast, &len);
            if (count && len >= room) { last = count; break; }
            good = count && len;
            if (good) memcpy(out + written, scratch, len);
        }
        if (!good) {
            if (!fallback) { last = count; break; }
            // the reference keeps the exact BIG5 rule: a best fit is not what was asked for
            const unsigned exact = flags & TRANS_BIG5EXACT;
            count = convert_char(src, from, scratch, to, TRANS_REFERENCE | exact, nullptr, fast, &len);
            if (!count && exact) count = nuv::exact_reference(src, from, scratch, &len);
            if (!count || len >= room) { last = count; break; }
            memcpy(out + written, scratch, len);
        }
        written += len;
        src += count;
    }
    out[written] = 0;
    if (!*src) return written + 1;
    if (last) return 0;
    return -1 - static_cast<long>(reinterpret_cast<const char *>(src) - source);
}

long NUVCALL T_ConvertStream(const char *source, unsigned int from, char *target, unsigned int to, long size,
                             unsigned int flags)
{
    const long result = T_TranslateText(source, from, target, to, flags, size);
    if (result > 0) return result - 1;
    if (result == 0)
        T_SetLastErrorEx(NUV_E_CONVERT, source, from, kModule, __LINE__);
    else
        T_SetLastErrorEx(NUV_E_CONVERT2, source + (-1 - result), from, kModule, __LINE__);
    return -1;
}

long NUVCALL T_TransformText(const char *source, unsigned int from, unsigned int to, char **result,
                             unsigned int flags)
{
    if (result) *result = nullptr;
    if (!source || !*source || !result) return 0;
    const long size = default_size(source, 5);
    if (size == LONG_MAX) {
        NUV_ERROR(NUV_E_CONVERT, source);
        return -2;
    }
    char *buffer = static_cast<char *>(T_MemAlloc(static_cast<unsigned int>(size), 0));
    if (!buffer) return -2;
    const long length = T_ConvertStream(source, from, buffer, to, size, flags);
    if (length <= 0) {
        T_MemFree(buffer);
        return length < 0 ? -1 : 0;
    }
    *result = buffer;
    return length;
}

long NUVCALL T_ChangeCharset(char *text, unsigned int from, unsigned int to, long size, unsigned int flags)
{
    if (!text || !*text) return 0;
    const long capacity = size > 0 ? size : default_size(text, 5);
    if (capacity < kStackBuffer) {
        char buffer[kStackBuffer];
        const long length = T_ConvertStream(text, from, buffer, to, capacity, flags);
        if (length < 0) return -1;
        memcpy(text, buffer, length + 1);
        return length;
    }
    char *converted = nullptr;
    const long length = T_TransformText(text, from, to, &converted, flags);
    if (length < 0) return -1;
    if (length >= capacity) {
        T_MemFree(converted);
        NUV_ERROR(NUV_E_CONVERT, text);
        return -1;
    }
    if (length == 0) {
        text[0] = '\0';
        return 0;
    }
    memcpy(text, converted, length + 1);
    T_MemFree(converted);
    return length;
}

long NUVCALL T_DesurrogateUTF8(char *text)
{
    if (!text) return 0;
    byte *p = reinterpret_cast<byte *>(text);
    long i = 0, j = 0;
    auto trail = [](byte c) { return c >= 0x80 && c <= 0xBF; };
    while (p[i]) {
        const byte b = p[i];
        long n = 1;
        if (b == 0xED && p[i + 1] >= 0xA0 && p[i + 1] <= 0xAF && trail(p[i + 2]) && p[i + 3] == 0xED &&
            p[i + 4] >= 0xB0 && p[i + 4] <= 0xBF && trail(p[i + 5])) {
            unsigned length = 0;
            const unsigned long code = nuv::utf8_decode(p + i, &length);
            j += nuv::utf8_encode(code, p + j);
            i += 6;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            if (trail(p[i + 1])) n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            const byte lo = b == 0xE0 ? 0xA0 : 0x80;
            if (p[i + 1] >= lo && p[i + 1] <= 0xBF && trail(p[i + 2])) n = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            const byte lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
            if (p[i + 1] >= lo && p[i + 1] <= hi && trail(p[i + 2]) && trail(p[i + 3])) n = 4;
        }
        if (i != j) memmove(p + j, p + i, n);
        i += n;
        j += n;
    }
    p[j] = 0;
    return j;
}
