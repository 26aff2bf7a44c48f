// Range sets: sets of positive 32-bit numbers (pages, records) as arrays in
// which an entry 0 between a and b stands for every number from a to b. Users
// write them as text ("1,3,5-9"); sorted sets keep numbers ascending, with
// every run of three or more consecutive numbers folded into first, 0, last.
#include <string.h>

#include "kitbase.h"

namespace {

static const char kModule[] = "..\\..\\source\\core\\rangeset";

enum : unsigned int {
    kMarkMake = 500,
    kMarkEnum = 501,
    kMarkMaxMin = 502,
};

typedef unsigned long Entry;
const Entry kTop = 0xFFFFFFFFul;

// ---- parsing ------------------------------------------------------------------

bool white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool list_separator(unsigned char c) { return c == ',' || c == 1; }
bool range_separator(unsigned char c) { return c == '-' || c == '~' || c == 2; }

// Length of the word TILL or TO at text (case-insensitive), else 0.
int range_word(const char *text)
{
    if (TSTRNCMPI(text, "TILL", 4) == 0) return 4;
    if (TSTRNCMPI(text, "TO", 2) == 0) return 2;
    return 0;
}

// One pass over the text. Without `apply` it only checks the syntax and
// returns the size count (1 per list separator, 2 per range separator), or -1;
// with it, it rewrites the text in place into the compact form: digits, ","
// and "~". Numbers separated only by white space form a list: a "," goes
// between them, and counts as a list separator.
long long scan(char *text, bool apply)
{
    unsigned char *t = reinterpret_cast<unsigned char *>(text);
    long long size = 0;
    size_t w = 0;
    bool expect_number = true, kept = false, after_number = false;
    for (size_t r = 0; t[r];) {
        const unsigned char c = t[r];
        if (digit(c)) {
            if (after_number && r > 0 && white(t[r - 1])) {
                if (apply) t[w++] = ',';
                ++size;
            }
            if (apply) t[w++] = c;
            ++r;
            expect_number = false;
            kept = after_number = true;
            continue;
        }
        int skip = 1;
        bool range = range_separator(c);
        if (!range && !list_separator(c) && !white(c)) {
            if (c >= 0x80 || !(skip = range_word(text + r))) return -1;
            range = true;
        }
        if (white(c)) {
            ++r;
            continue;
        }
        if (expect_number) return -1;
        if (apply) t[w++] = range ? '~' : ',';
        size += range ? 2 : 1;
        r += skip;
        expect_number = true;
        after_number = false;
    }
    if (expect_number || !kept) return -1;
    if (apply) t[w] = '\0';
    return size;
}

// ---- sets as runs ---------------------------------------------------------------

// A run of numbers lo..hi held by `len` entries from index `at`.
struct Run {
    Entry lo, hi;
    long at, len;
};

Entry lesser(Entry a, Entry b) { return a < b ? a : b; }
Entry greater(Entry a, Entry b) { return a < b ? b : a; }

// The run that starts at entry i (a number): a, 0, b or a lone number.
Run run_at(const Entry *set, long count, long i)
{
    if (i + 2 < count && set[i + 1] == 0 && set[i + 2] != 0)
        return {lesser(set[i], set[i + 2]), greater(set[i], set[i + 2]), i, 3};
    return {set[i], set[i], i, 1};
}

// The run whose last entry is j - 1.
Run run_before(const Entry *set, long count, long j)
{
    if (j >= 3 && set[j - 2] == 0 && set[j - 3] != 0) return run_at(set, count, j - 3);
    return {set[j - 1], set[j - 1], j - 1, 1};
}

// Writes lo..hi in the sorted form; returns the entries used (1 to 3).
long encode(Entry lo, Entry hi, Entry *out)
{
    out[0] = lo;
    if (lo == hi) return 1;
    if (hi - lo == 1) {
        out[1] = hi;
        return 2;
    }
    out[1] = 0;
    out[2] = hi;
    return 3;
}

// First index k from `from` whose entry, or for a marker the entry after it, is
// at least v (a marker that ends the set counts as unbounded). In a sorted set
// this is monotone, so a binary search finds it.
long first_at_least(const Entry *set, long from, long count, Entry v)
{
    long lo = from, hi = count;
    while (lo < hi) {
        const long mid = lo + (hi - lo) / 2;
        const Entry e = set[mid] ? set[mid] : (mid + 1 < count ? set[mid + 1] : kTop);
        if (e >= v) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

long locate(const Entry *set, long count, long start, Entry number)
{
    if (count < 0) count = 0;
    if (start < 0) start = 0;
    if (!set || number == 0) return 0;
    if (start >= count) return count;
    const long k = first_at_least(set, start, count, number);
    if (k < count && set[k] == 0 && k + 1 < count && set[k + 1] == number) return k + 1;
    return k;
}

bool sorted_member(const Entry *set, long count, Entry number)
{
    const long k = locate(set, count, 0, number);
    return k < count && (set[k] == number || set[k] == 0);
}

// Whether lo..hi already lies inside one run of a sorted set.
bool covered(const Entry *set, long count, Entry lo, Entry hi)
{
    const long k = locate(set, count, 0, lo);
    if (k >= count) return false;
    if (set[k] == 0) return k + 1 < count && hi <= set[k + 1];
    if (set[k] != lo) return false;
    return lo == hi || (k + 2 < count && set[k + 1] == 0 && hi <= set[k + 2]);
}

// Adds lo..hi to a sorted set: every run it touches or overlaps (one number
// apart counts as touching) is merged with it and the merged run is written
// back in the sorted form. The set grows by at most 3 entries, or 1 when lo
// equals hi.
void insert_run(Entry *set, long *count, Entry lo, Entry hi)
{
    long n = *count < 0 ? 0 : *count;
    if (covered(set, n, lo, hi)) {
        *count = n;
        return;
    }
    // the first run that ends at lo - 1 or later
    long s = first_at_least(set, 0, n, lo - 1);
    if (s < n) {
        if (set[s] == 0) s = s > 0 ? s - 1 : s;
        else if (s >= 2 && set[s - 1] == 0) s -= 2;
    }
    Entry mlo = lo, mhi = hi;
    long e = s;
    while (e < n) {
        if (set[e] == 0) { // a stray marker: dropped
            ++e;
            continue;
        }
        const Run r = run_at(set, n, e);
        if (r.lo - 1 > mhi) break;
        mlo = lesser(mlo, r.lo);
        mhi = greater(mhi, r.hi);
        e += r.len;
    }
    while (s > 0) {
        if (set[s - 1] == 0) {
            --s;
            continue;
        }
        const Run r = run_before(set, n, s);
        if (r.hi < mlo - 1) break;
        mlo = lesser(mlo, r.lo);
        mhi = greater(mhi, r.hi);
        s = r.at;
    }
    Entry merged[3];
    const long m = encode(mlo, mhi, merged);
    memmove(set + s + m, set + e, (n - e) * sizeof(Entry));
    memcpy(set + s, merged, m * sizeof(Entry));
    *count = n + m - (e - s);
}

// Rewrites a sorted set in place without the numbers at or below `min` and at
// or above `max` (0: no bound); returns how many numbers remain.
unsigned long clip(Entry *set, long *count, Entry min, Entry max)
{
    const long n = *count;
    long w = 0;
    unsigned long numbers = 0;
    for (long i = 0; i < n;) {
        if (set[i] == 0) {
            ++i;
            continue;
        }
        Run r = run_at(set, n, i);
        i += r.len;
        if (min && r.lo <= min) r.lo = min + 1;
        if (max && r.hi >= max) r.hi = max - 1;
        if ((min && r.hi <= min) || (max && r.lo >= max) || r.lo > r.hi) continue;
        // a run cut short never needs more entries than it had
        w += encode(r.lo, r.hi, set + w);
        numbers += r.hi - r.lo + 1;
    }
    *count = w;
    return numbers;
}

// The range that a number and its chain of marker, number pairs read from
// entry i stand for: one range over every number the chain passes. Moves i
// past the chain.
Run read_chain(const Entry *set, long n, long &i)
{
    Run r = {set[i], set[i], i, 0};
    for (++i; i + 1 < n && set[i] == 0 && set[i + 1] != 0; i += 2) {
        r.lo = lesser(r.lo, set[i + 1]);
        r.hi = greater(r.hi, set[i + 1]);
    }
    r.len = i - r.at;
    return r;
}

int NUVCALL by_low_end(const void *a, const void *b, void *)
{
    const Entry x = static_cast<const Entry *>(a)[0], y = static_cast<const Entry *>(b)[0];
    return x < y ? -1 : x > y;
}

// Rebuilds a set with markers in the sorted form: the union of its ranges and
// lone numbers (stray zeros skipped). The ranges are copied out, sorted by
// their low ends and merged where they touch or overlap, then written back;
// that is the result of inserting them one by one, in n log n. Should the
// copy not be had, they are inserted one by one in place: the entries
// rebuilt never outnumber those read.
void rebuild(Entry *set, long *count)
{
    const long n = *count;
    long ranges = 0;
    for (long i = 0; i < n;) {
        if (set[i] == 0) ++i;
        else read_chain(set, n, i), ++ranges;
    }
    Entry *pairs = nullptr;
    if (ranges > 0 && ranges <= 0x0FFFFFFF) {
        nuv::ErrorLockup lockup; // without the copy the rebuild is only slower
        pairs = static_cast<Entry *>(T_MemAlloc(static_cast<unsigned int>(ranges) * 2 * sizeof(Entry), 0));
    }
    long w = 0, k = 0;
    for (long i = 0; i < n;) {
        if (set[i] == 0) {
            ++i;
            continue;
        }
        const Run r = read_chain(set, n, i);
        if (!pairs) {
            insert_run(set, &w, r.lo, r.hi);
            continue;
        }
        pairs[k++] = r.lo;
        pairs[k++] = r.hi;
    }
    if (pairs) {
        T_QuickSort(pairs, static_cast<unsigned int>(ranges), 2 * sizeof(Entry), by_low_end, nullptr);
        // each merged range takes at most as many entries as the ones it absorbs
        Entry lo = pairs[0], hi = pairs[1];
        for (long r = 1; r < ranges; ++r) {
            const Entry next_lo = pairs[2 * r], next_hi = pairs[2 * r + 1];
            if (next_lo - 1 <= hi) {
                hi = greater(hi, next_hi);
                continue;
            }
            w += encode(lo, hi, set + w);
            lo = next_lo;
            hi = next_hi;
        }
        w += encode(lo, hi, set + w);
        T_MemFree(pairs);
    }
    *count = w;
}

int NUVCALL ascending(const void *a, const void *b, void *)
{
    const Entry x = *static_cast<const Entry *>(a), y = *static_cast<const Entry *>(b);
    return x < y ? -1 : x > y;
}

// ---- walks --------------------------------------------------------------------

// One forward step inside the range that ends at `end`, from the caller's
// number (or from `from` when it is 0). Returns the number reached; *done when
// it is the range's end.
Entry step_up(Entry number, Entry from, Entry end, bool *done)
{
    const Entry cur = number ? number : from;
    *done = cur >= end || cur + 1 >= end;
    return *done ? end : cur + 1;
}

Entry step_down(Entry number, Entry from, Entry end, bool *done)
{
    const Entry cur = number ? number : from;
    *done = cur <= end || cur - 1 <= end;
    return *done ? end : cur - 1;
}

Entry next_number(const Entry *set, long count, Entry *number, long *index)
{
    long i = *index;
    Entry v;
    bool done;
    if (i <= 0) {
        if (set[0] != 0 || count == 1) {
            v = set[0];
            i = 1;
        } else {
            // the set opens with a range up to its second entry: from the
            // caller's number on, or straight to that entry
            v = step_up(*number, set[1], set[1], &done);
            i = done ? 2 : 0;
        }
    } else if (set[i] != 0 || i == count - 1) {
        v = set[i];
        ++i;
    } else {
        v = step_up(*number, set[i - 1], set[i + 1], &done);
        if (done) i += 2;
    }
    *number = v;
    *index = i;
    return v;
}

bool walkable(const Entry *set, long count, Entry *number, long *index)
{
    if (!number) return false;
    if (!set || !index || count < 1 || *index >= count) {
        *number = 0;
        return false;
    }
    return true;
}

} // namespace

extern "C" {

unsigned long *NUVCALL T_MakeRangeSet(char *text, long *count, unsigned long min, unsigned long max)
{
    if (count) *count = 0;
    if (!text || !count || !*text) {
        NUV_MARK(NUV_E_INVALID, kMarkMake);
        return nullptr;
    }
    // the syntax is checked before the text is touched, so that the error
    // carries the text as the caller wrote it
    const long long size = scan(text, false);
    if (size < 0) {
        NUV_ERROR(NUV_E_RANGESET, text);
        return nullptr;
    }
    scan(text, true);
    const unsigned long long bytes = static_cast<unsigned long long>(size) * sizeof(Entry) + 32;
    if (bytes > 0x7FFFFFFFull) {
        NUV_ERROR(NUV_E_RANGESET, text);
        return nullptr;
    }
    Entry *set = static_cast<Entry *>(T_MemAlloc(static_cast<unsigned int>(bytes), 0));
    if (!set) return nullptr;

    long n = 0;
    for (char *start = text, *p = text;; ++p) {
        const char c = *p;
        if (c != ',' && c != '~' && c != '\0') continue;
        unsigned long v = 0;
        if (!T_GetDigitalValue(start, static_cast<int>(p - start), 0, kTop, &v, nullptr) || v == 0 ||
            (max && v > max) || (min && v < min)) {
            NUV_ERROR(NUV_E_RANGESET2, start);
            T_MemFree(set);
            return nullptr;
        }
        set[n++] = v;
        if (c == '~') set[n++] = 0;
        if (c == '\0') break;
        start = p + 1;
    }
    *count = n;
    return set;
}

long NUVCALL T_LocateRangeNo(const unsigned long *set, long count, long start, unsigned long number)
{
    return locate(set, count, start, number);
}

void NUVCALL T_InsertRangeNo(unsigned long *set, long *count, unsigned long number)
{
    if (!set || !count || number == 0) return;
    insert_run(set, count, number, number);
}

void NUVCALL T_InsertRangeSet(unsigned long *set, long *count, unsigned long from, unsigned long to)
{
    if (!set || !count || from == 0 || to == 0) return;
    if (to < from) {
        const unsigned long x = from;
        from = to;
        to = x;
    }
    insert_run(set, count, from, to);
}

unsigned long NUVCALL T_SortRangeSet(unsigned long *set, long *count, unsigned long min, unsigned long max)
{
    if (!set || !count) return 0;
    // bounds are exclusive, and a max of 0 is no bound
    if (*count < 1 || (max && max < min) || (min == max && min)) {
        *count = 0;
        return 0;
    }
    const long n = *count;
    long zeros = 0, i;
    for (i = 0; i < n; ++i) zeros += set[i] == 0;
    if (zeros == 0) {
        // plain numbers: sorted and made unique, not folded into ranges
        for (i = 1; i < n && set[i - 1] < set[i]; ++i) {}
        if (i < n) {
            T_QuickSort(set, static_cast<unsigned int>(n), sizeof(Entry), ascending, nullptr);
            long w = 1;
            for (i = 1; i < n; ++i)
                if (set[i] != set[w - 1]) set[w++] = set[i];
            *count = w;
        }
    } else {
        rebuild(set, count);
    }
    return clip(set, count, min, max);
}

unsigned long NUVCALL T_GetNextRangeNo(const unsigned long *set, long count, unsigned long *number, long *index)
{
    if (!walkable(set, count, number, index)) return 0;
    return next_number(set, count, number, index);
}

unsigned long NUVCALL T_GetBackRangeNo(const unsigned long *set, long count, unsigned long *number, long *index)
{
    if (!number) return 0;
    if (!set || !index || count < 1 || *index < 0) {
        *number = 0;
        return 0;
    }
    long i = *index;
    Entry v;
    bool done;
    if (i >= count - 1) {
        for (i = count - 1; i >= 0 && set[i] == 0; --i) {}
        v = i >= 0 ? set[i] : 0;
        --i;
    } else if (set[i] != 0 || i == 0) {
        v = set[i];
        --i;
    } else {
        v = step_down(*number, set[i + 1], set[i - 1], &done);
        if (done) i -= 2;
    }
    *number = v;
    *index = i;
    return v;
}

unsigned long NUVCALL T_SeekRangeNo(const unsigned long *set, long count, unsigned long *number, long *index,
                                    unsigned long skip)
{
    if (!number || !index) return 0;
    unsigned long long steps = static_cast<unsigned long long>(skip) + 1;
    while (steps) {
        if (!walkable(set, count, number, index)) break;
        const long i = *index;
        // inside a range: move by arithmetic to its end at most
        const bool ranged = i <= 0 ? (set[0] == 0 && count > 1) : (set[i] == 0 && i < count - 1);
        if (ranged && *number) {
            const Entry end = i <= 0 ? set[1] : set[i + 1];
            if (*number < end) {
                const Entry left = end - *number;
                if (steps < left) {
                    *number += static_cast<Entry>(steps);
                    return *number;
                }
                steps -= left;
                *number = end;
                *index = i <= 0 ? 2 : i + 2;
                if (!steps) return end;
                continue;
            }
        }
        if (next_number(set, count, number, index) == 0) break;
        --steps;
    }
    if (steps) {
        *index = count < 0 ? 0 : count;
        *number = 0;
        return 0;
    }
    return *number;
}

int NUVCALL T_EnumRangeNo(const unsigned long *set, long count, int (NUVCALL *callback)(void *context, unsigned long number),
                          void *context)
{
    if (!set || count < 1 || !callback) {
        NUV_MARK(NUV_E_INVALID, kMarkEnum);
        return 0;
    }
    for (long i = 0; i < count; ++i) {
        if (set[i] == 0) {
            // a marker between two numbers: the numbers strictly inside
            if (i > 0 && i + 1 < count && set[i - 1] && set[i + 1])
                for (Entry v = set[i - 1] + 1; v < set[i + 1]; ++v)
                    if (callback(context, v)) return 1;
            continue;
        }
        if (callback(context, set[i])) return 1;
    }
    return 0;
}

int NUVCALL T_CheckRangeNo(const unsigned long *set, long count, unsigned long number, int empty)
{
    if (number == 0) return 0;
    if (!set || count < 1) return empty;
    Entry prev = 0;
    for (long i = 0; i < count;) {
        if (set[i] == number) return 1;
        if (set[i] != 0) {
            prev = set[i++];
            continue;
        }
        while (i < count && set[i] == 0) ++i;
        if (i == count) return 1; // a marker that ends the set leaves the range open
        const Entry next = set[i];
        if ((prev < number && number < next) || (next < number && number < prev)) return 1;
    }
    return 0;
}

int NUVCALL T_CheckSortedRangeNo(const unsigned long *set, long count, unsigned long number, int empty)
{
    if (number == 0) return 0;
    if (!set || count < 1) return empty;
    if (number == set[0] || number == set[count - 1]) return 1;
    if (number < set[0] || number > set[count - 1]) return 0;
    return sorted_member(set, count, number) ? 1 : 0;
}

int NUVCALL T_GetMaxMinRangeNo(const unsigned long *set, long count, unsigned long *max, unsigned long *min)
{
    if (!set || count < 1) {
        NUV_MARK(NUV_E_INVALID, kMarkMaxMin);
        return 0;
    }
    // the interior of a range lies between its ends, so the entries decide
    Entry hi = 0, lo = kTop;
    for (long i = 0; i < count; ++i)
        if (set[i]) {
            hi = greater(hi, set[i]);
            lo = lesser(lo, set[i]);
        }
    if (max) *max = hi;
    if (min) *min = lo;
    return 1;
}

unsigned long NUVCALL T_GetMaxRangeNo(const unsigned long *set, long count)
{
    Entry hi = 0;
    if (set)
        for (long i = 0; i < count; ++i) hi = greater(hi, set[i]);
    return hi;
}

unsigned long NUVCALL T_GetMinRangeNo(const unsigned long *set, long count)
{
    Entry lo = kTop;
    if (set)
        for (long i = 0; i < count; ++i)
            if (set[i]) lo = lesser(lo, set[i]);
    return lo;
}

} // extern "C"
