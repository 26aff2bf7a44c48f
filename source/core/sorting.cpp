// In-place sorting of fixed-size elements with a caller's comparison: a
// quicksort with a fixed stack of pending ranges, and an implicit max-heap for
// priority queues and heapsort. Nothing here allocates.
#include <string.h>

#include "kitbase.h"

namespace {

typedef int (NUVCALL *Compare)(const void *, const void *, void *);

// Comparison -1: the elements are pointers to texts, ordered by TSTRCMP.
int NUVCALL compare_texts(const void *a, const void *b, void *)
{
    return TSTRCMP(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

// Element exchange as one machine unit when the width and alignment allow.
template <typename T> struct Unit {
    static const unsigned int width = sizeof(T);
    unsigned int w() const { return width; }
    void swap(char *a, char *b) const
    {
        T x = *reinterpret_cast<T *>(a);
        *reinterpret_cast<T *>(a) = *reinterpret_cast<T *>(b);
        *reinterpret_cast<T *>(b) = x;
    }
};

// Any other width: four bytes a step, then the rest byte by byte.
struct Span {
    unsigned int width;
    unsigned int w() const { return width; }
    void swap(char *a, char *b) const
    {
        unsigned int n = width;
        for (; n >= 4; n -= 4, a += 4, b += 4) {
            unsigned int x, y;
            memcpy(&x, a, 4);
            memcpy(&y, b, 4);
            memcpy(a, &y, 4);
            memcpy(b, &x, 4);
        }
        for (; n; --n, ++a, ++b) {
            char x = *a;
            *a = *b;
            *b = x;
        }
    }
};

template <typename E> struct Sorter {
    E e;
    Compare cmp;
    void *ctx;

    int compare(const char *a, const char *b) const { return cmp(a, b, ctx); }

    // Selection: the largest (first of equals) goes to the end, repeatedly.
    void select(char *lo, char *hi) const
    {
        const unsigned int w = e.w();
        for (; hi > lo; hi -= w) {
            char *max = lo;
            for (char *p = lo + w; p <= hi; p += w)
                if (compare(p, max) > 0) max = p;
            if (max != hi) e.swap(max, hi);
        }
    }

    void quick(char *base, unsigned int count) const
    {
        // Each pushed range is the larger part and the smaller one is sorted next,
        // so every entry at least halves the range under work: 30 levels cover
        // any array that fits in the address space.
        const int kStack = 30;
        char *lo_stack[kStack], *hi_stack[kStack];
        int depth = 0;
        const unsigned int w = e.w();
        char *lo = base, *hi = base + w * (count - 1);

        for (;;) {
            const unsigned int size = static_cast<unsigned int>((hi - lo) / w) + 1;
            if (size <= 8) {
                select(lo, hi);
            } else {
                char *mid = lo + (size / 2) * w;
                if (compare(lo, mid) > 0) e.swap(lo, mid);
                if (compare(lo, hi) > 0) e.swap(lo, hi);
                if (compare(mid, hi) > 0) e.swap(mid, hi);

                char *up = lo, *down = hi;
                for (;;) {
                    if (mid > up) {
                        do up += w; while (up < mid && compare(up, mid) <= 0);
                    }
                    if (mid <= up) {
                        do up += w; while (up <= hi && compare(up, mid) <= 0);
                    }
                    do down -= w; while (down > mid && compare(down, mid) > 0);
                    if (down < up) break;
                    e.swap(up, down);
                    if (mid == down) mid = up; // the partition element moved
                }

                // step over keys equal to the partition element: they are in place
                down += w;
                if (mid < down) {
                    do down -= w; while (down > mid && compare(down, mid) == 0);
                }
                if (mid >= down) {
                    do down -= w; while (down > lo && compare(down, mid) == 0);
                }

                if (down - lo >= hi - up) {
                    if (lo < down) {
                        lo_stack[depth] = lo;
                        hi_stack[depth++] = down;
                    }
                    if (up < hi) {
                        lo = up;
                        continue;
                    }
                } else {
                    if (up < hi) {
                        lo_stack[depth] = up;
                        hi_stack[depth++] = hi;
                    }
                    if (lo < down) {
                        hi = down;
                        continue;
                    }
                }
            }
            if (--depth < 0) return;
            lo = lo_stack[depth];
            hi = hi_stack[depth];
        }
    }

    // ---- heap, positions counted from 1 ----

    char *at(char *base, unsigned int k) const { return base + (k - 1) * e.w(); }

    void sink(char *base, unsigned int k, unsigned int n) const
    {
        for (;;) {
            const unsigned int c = 2 * k;
            if (c > n || c < k) return;
            unsigned int big = k;
            if (compare(at(base, c), at(base, big)) > 0) big = c;
            if (c + 1 <= n && compare(at(base, c + 1), at(base, big)) > 0) big = c + 1;
            if (big == k) return;
            e.swap(at(base, k), at(base, big));
            k = big;
        }
    }

    void rise(char *base, unsigned int k) const
    {
        while (k > 1) {
            const unsigned int parent = k / 2;
            if (compare(at(base, parent), at(base, k)) >= 0) return;
            e.swap(at(base, parent), at(base, k));
            k = parent;
        }
    }

    void build(char *base, unsigned int count) const
    {
        for (unsigned int k = count / 2; k >= 1; --k) sink(base, k, count);
    }

    void eject(char *base, unsigned int count) const
    {
        for (unsigned int k = count - 1; k >= 1; --k) {
            e.swap(base, base + k * e.w());
            sink(base, 1, k);
        }
    }

    int check(char *base, unsigned int count) const
    {
        for (unsigned int k = count / 2; k >= 1; --k) {
            if (compare(at(base, k), at(base, 2 * k)) < 0) return 0;
            if (2 * k + 1 <= count && compare(at(base, k), at(base, 2 * k + 1)) < 0) return 0;
        }
        return 1;
    }

    void renew(char *base, unsigned int count, int mode) const
    {
        if (mode > 0) {
            if (count >= 1) rise(base, count + 1);
        } else if (mode == 0) {
            if (count >= 2) sink(base, 1, count);
        } else if (count >= 2) {
            memmove(base, at(base, count), e.w());
            if (count - 1 >= 2) sink(base, 1, count - 1);
        }
    }
};

// Runs fn with the sorter that fits the width and alignment of the array.
template <typename Fn> void with_sorter(void *base, unsigned int width, Compare cmp, void *ctx, Fn fn)
{
    if (cmp == reinterpret_cast<Compare>(-1)) cmp = compare_texts;
    const unsigned long addr = reinterpret_cast<unsigned long>(base);
    char *b = static_cast<char *>(base);
    if (width == 1) {
        fn(Sorter<Unit<unsigned char>>{{}, cmp, ctx}, b);
    } else if ((width == 2 || width == 4 || width == 8) && addr % width == 0) {
        if (width == 2) fn(Sorter<Unit<unsigned short>>{{}, cmp, ctx}, b);
        else if (width == 4) fn(Sorter<Unit<unsigned int>>{{}, cmp, ctx}, b);
        else fn(Sorter<Unit<unsigned __int64>>{{}, cmp, ctx}, b);
    } else {
        fn(Sorter<Span>{{width}, cmp, ctx}, b);
    }
}

bool usable(void *base, unsigned int count, unsigned int width, Compare cmp)
{
    return base && cmp && count >= 2 && width != 0;
}

} // namespace

extern "C" {

void NUVCALL T_QuickSort(void *base, unsigned int count, unsigned int width, T_SortCompare compare, void *context)
{
    if (!usable(base, count, width, compare)) return;
    with_sorter(base, width, compare, context, [count](const auto &s, char *b) { s.quick(b, count); });
}

void NUVCALL T_HSortBuild(void *base, unsigned int count, unsigned int width, T_SortCompare compare, void *context)
{
    if (!usable(base, count, width, compare)) return;
    with_sorter(base, width, compare, context, [count](const auto &s, char *b) { s.build(b, count); });
}

void NUVCALL T_HSortRenew(void *base, unsigned int count, unsigned int width, int mode, T_SortCompare compare,
                          void *context)
{
    // a new element after a one-element heap must still rise: count 1 is usable here
    if (!base || !compare || width == 0 || count == 0) return;
    with_sorter(base, width, compare, context, [count, mode](const auto &s, char *b) { s.renew(b, count, mode); });
}

int NUVCALL T_HSortCheck(void *base, unsigned int count, unsigned int width, T_SortCompare compare, void *context)
{
    if (count < 2 || width == 0) return 1;
    if (!base || !compare) return 0;
    int ok = 1;
    with_sorter(base, width, compare, context, [count, &ok](const auto &s, char *b) { ok = s.check(b, count); });
    return ok;
}

void NUVCALL T_HSortEject(void *base, unsigned int count, unsigned int width, T_SortCompare compare, void *context)
{
    if (!usable(base, count, width, compare)) return;
    with_sorter(base, width, compare, context, [count](const auto &s, char *b) { s.eject(b, count); });
}

void NUVCALL T_HeapSort(void *base, unsigned int count, unsigned int width, T_SortCompare compare, void *context)
{
    if (!usable(base, count, width, compare)) return;
    with_sorter(base, width, compare, context, [count](const auto &s, char *b) {
        s.build(b, count);
        s.eject(b, count);
    });
}

} // extern "C"
