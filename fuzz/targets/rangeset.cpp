// Range sets: parsed texts, sorting, insertion, membership, walks and seeks.
// A sorted set keeps its form (ascending, markers inside, runs of three or
// more folded), holds the same numbers as the set it came from, and every
// walk agrees with the enumeration. Sets of any form are walked for safety.
#include "fuzzkit.h"

namespace {

typedef std::vector<unsigned long> Set;

struct Span {
    unsigned long lo, hi;
};

// The sorted form's spans, checked on the way. Sorting a set without markers
// only orders it and removes duplicates: its runs are not folded.
std::vector<Span> spans_of(const Set &s, bool folded)
{
    std::vector<Span> spans;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0) {
            FUZZ_CHECK(i > 0 && i + 1 < s.size() && s[i - 1] != 0 && s[i + 1] != 0);
            FUZZ_CHECK(s[i + 1] >= s[i - 1] + 2);
            spans.back().hi = s[++i];
            continue;
        }
        spans.push_back({s[i], s[i]});
    }
    for (size_t i = 1; i < spans.size(); ++i) {
        FUZZ_CHECK(spans[i].lo > spans[i - 1].hi);
        if (folded && spans[i].lo == spans[i - 1].hi + 1) {
            // only a pair of single numbers may touch, and no third one
            FUZZ_CHECK(spans[i].lo == spans[i].hi && spans[i - 1].lo == spans[i - 1].hi);
            FUZZ_CHECK(i + 1 == spans.size() || spans[i + 1].lo > spans[i].hi + 1);
        }
    }
    return spans;
}

unsigned long long total(const std::vector<Span> &spans)
{
    unsigned long long n = 0;
    for (const Span &s : spans) n += s.hi - s.lo + 1;
    return n;
}

// Markers only between two numbers, never two within one range: the form
// that parsing gives, in which every reading of a set agrees.
bool plain_form(const Set &s)
{
    if (s.empty() || s.front() == 0 || s.back() == 0) return false;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == 0 && (s[i + 1] == 0 || (i + 2 < s.size() && s[i + 2] == 0))) return false;
    return true;
}

// An exact copy of the set with room for `extra` more entries.
unsigned long *copy_of(const Set &s, size_t extra)
{
    auto *p = static_cast<unsigned long *>(malloc(sizeof(unsigned long) * (s.size() + extra + 1)));
    if (!s.empty()) memcpy(p, s.data(), sizeof(unsigned long) * s.size());
    return p;
}

int NUVCALL collect(void *context, unsigned long number)
{
    static_cast<Set *>(context)->push_back(number);
    return 0;
}

void walks(const Set &s, const std::vector<Span> &spans)
{
    unsigned long *p = copy_of(s, 0);
    const long count = static_cast<long>(s.size());
    Set forward, backward, enumerated;
    unsigned long number = 0;
    long index = 0;
    while (unsigned long n = T_GetNextRangeNo(p, count, &number, &index)) forward.push_back(n);
    number = 0;
    index = count - 1;
    while (unsigned long n = T_GetBackRangeNo(p, count, &number, &index)) backward.push_back(n);
    T_EnumRangeNo(p, count, collect, &enumerated);
    Set expected;
    for (const Span &sp : spans)
        for (unsigned long v = sp.lo;; ++v) {
            expected.push_back(v);
            if (v == sp.hi) break;
        }
    FUZZ_CHECK(forward == expected && enumerated == expected);
    Set reversed(expected.rbegin(), expected.rend());
    FUZZ_CHECK(backward == reversed);
    for (size_t skip = 0; skip < expected.size() + 2; skip += 1 + skip / 2) {
        number = 0;
        index = 0;
        const unsigned long reached = T_SeekRangeNo(p, count, &number, &index, skip);
        FUZZ_CHECK(reached == (skip < expected.size() ? expected[skip] : 0));
    }
    free(p);
}

// Walks that must only stay inside the entries, whatever their form.
void walk_any(const Set &s)
{
    unsigned long *p = copy_of(s, 0);
    const long count = static_cast<long>(s.size());
    unsigned long number = 0;
    long index = 0;
    for (int steps = 0; steps < 64 && T_GetNextRangeNo(p, count, &number, &index); ++steps) {}
    number = 0;
    index = count - 1;
    for (int steps = 0; steps < 64 && T_GetBackRangeNo(p, count, &number, &index); ++steps) {}
    number = 0;
    index = 0;
    T_SeekRangeNo(p, count, &number, &index, 5);
    unsigned long max = 0, min = 0;
    if (count <= 8) T_GetMaxMinRangeNo(p, count, &max, &min);
    for (unsigned long v : s) {
        T_CheckRangeNo(p, count, v + 1, 0);
        T_CheckSortedRangeNo(p, count, v + 1, 0);
        T_LocateRangeNo(p, count, 0, v + 1);
    }
    free(p);
}

void sorted_checks(const Set &original, unsigned long a, unsigned long b)
{
    unsigned long *p = copy_of(original, 0);
    long count = static_cast<long>(original.size());
    const unsigned long numbers = T_SortRangeSet(p, &count, 0, 0);
    FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) <= original.size());
    Set sorted(p, p + count);
    free(p);
    if (count == 0) return;
    bool folded = original.front() == 0;
    for (unsigned long v : original) folded = folded || v == 0;
    const std::vector<Span> spans = spans_of(sorted, folded);
    FUZZ_CHECK(total(spans) == numbers);

    unsigned long *o = copy_of(original, 0);
    unsigned long *q = copy_of(sorted, 0);
    std::vector<unsigned long> probes = {a, b, 1, 0xFFFFFFFFul};
    for (unsigned long v : sorted) probes.insert(probes.end(), {v - 1, v, v + 1});
    for (unsigned long v : probes) {
        const int in = T_CheckSortedRangeNo(q, count, v, 0);
        FUZZ_CHECK(in == T_CheckRangeNo(o, static_cast<long>(original.size()), v, 0));
        const long at = T_LocateRangeNo(q, count, 0, v);
        FUZZ_CHECK(at >= 0 && at <= count);
    }
    FUZZ_CHECK(T_GetMinRangeNo(q, count) == sorted.front() && T_GetMaxRangeNo(q, count) == sorted.back());
    free(o);
    free(q);
    if (numbers <= 4096) walks(sorted, spans);

    unsigned long *one = copy_of(sorted, 1);
    long n1 = count;
    if (a) {
        T_InsertRangeNo(one, &n1, a);
        FUZZ_CHECK(n1 >= 1 && n1 <= count + 1 && T_CheckSortedRangeNo(one, n1, a, 0));
        spans_of(Set(one, one + n1), folded);
    }
    free(one);
    unsigned long *three = copy_of(sorted, 3);
    long n3 = count;
    const unsigned long lo = std::min(a, b), hi = std::max(a, b);
    if (lo) {
        T_InsertRangeSet(three, &n3, lo, hi);
        FUZZ_CHECK(n3 >= 1 && n3 <= count + 3);
        for (unsigned long v : {lo, hi, lo + (hi - lo) / 2}) FUZZ_CHECK(T_CheckSortedRangeNo(three, n3, v, 0));
        spans_of(Set(three, three + n3), folded);
    }
    free(three);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const uint8_t mode = in.byte();
    const unsigned long min = mode & 1 ? in.byte() : 0, max = mode & 2 ? in.u16() : 0;
    const unsigned long a = in.u32() % (mode & 4 ? 0xFFFFFFFFul : 64), b = in.u32() % (mode & 8 ? 0xFFFFFFFFul : 64);
    if (mode & 0x10) {
        // Raw entries, any form.
        Set raw;
        while (in.left() >= 4 && raw.size() < 32) raw.push_back(in.u32() % (mode & 0x20 ? 0xFFFFFFFFul : 40));
        walk_any(raw);
        if (plain_form(raw)) sorted_checks(raw, a, b);
        return 0;
    }
    std::string text = in.text();
    if (text.size() > 512) text.resize(512);
    Buffer t(text, text.size() + 1);
    long count = -1;
    unsigned long *set = T_MakeRangeSet(t.get(), &count, min, max);
    t.length();
    if (!set) {
        FUZZ_CHECK(count == 0);
        return 0;
    }
    FUZZ_CHECK(count > 0 && set[0] != 0 && set[count - 1] != 0);
    Set parsed(set, set + count);
    for (long i = 1; i < count; ++i) FUZZ_CHECK(set[i] != 0 || set[i - 1] != 0);
    T_MemFree(set);
    for (unsigned long v : parsed) FUZZ_CHECK(v == 0 || ((!min || v >= min) && (!max || v <= max)));
    walk_any(parsed);
    // A chain such as 5-1-3 sorts as the range of its ends, which the
    // membership test of the unsorted set reads differently.
    if (plain_form(parsed)) sorted_checks(parsed, a, b);
    return 0;
}
