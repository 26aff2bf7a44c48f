/*
 * Sorts arrays with the library's quicksort and heap routines and compares the outcome with the
 * standard library or with fixed answers. The callbacks receive an untyped context, which carries
 * a call counter for by_value and the element width for by_prefix, so callback and context have to
 * match. Both the quicksort and the heapsort tests draw inputs from kShapes. Random engines have
 * fixed seeds, so a failure comes back with the same data. The heap tests expect the largest
 * element at index 0.
 */
#include <string.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <set>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvkit32.h"

namespace {

struct Counter {
    unsigned long calls = 0;
};

// Compares instead of subtracting, so distant values keep their order: 0 against 4294967295 gives
// -1. The context must be null or point to a Counter, because the cast is unchecked.
int NUVCALL by_value(const void *a, const void *b, void *context)
{
    if (context) ++static_cast<Counter *>(context)->calls;
    unsigned int x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    return x < y ? -1 : x > y;
}

// Elements of any width ordered by their first four bytes.
int NUVCALL by_key(const void *a, const void *b, void *context) { return by_value(a, b, context); }

// Elements of the width in *context, keyed by up to their first four bytes.
int NUVCALL by_prefix(const void *a, const void *b, void *context)
{
    // The cap keeps the copy inside the four-byte integers: width 3 copies 3 bytes, width 100
    // copies 4.
    const unsigned w = std::min(*static_cast<unsigned *>(context), 4u);
    // Zeroed because narrow elements fill only part of them. A two-byte element 01 02 reads as
    // 0x0201, or 513, on a little-endian machine.
    unsigned int x = 0, y = 0;
    // Copied rather than dereferenced, since elements may start at odd addresses.
    memcpy(&x, a, w);
    memcpy(&y, b, w);
    return x < y ? -1 : x > y;
}

// A marker, not a callable address. Passed in place of a callback, it makes the elements count as
// text pointers in TSTRCMP order.
const T_SortCompare kTexts = reinterpret_cast<T_SortCompare>(-1);

typedef std::function<std::vector<unsigned int>(size_t)> Shape;

// Inputs that break naive quicksorts: they must sort without exhausting the
// fixed stack of pending ranges (an overrun would smash the caller's frame).
const struct {
    const char *name;
    Shape make;
} kShapes[] = {
    {"sorted", [](size_t n) { std::vector<unsigned int> v(n); for (size_t i = 0; i < n; ++i) v[i] = i; return v; }},
    {"reversed", [](size_t n) { std::vector<unsigned int> v(n); for (size_t i = 0; i < n; ++i) v[i] = n - i; return v; }},
    {"all equal", [](size_t n) { return std::vector<unsigned int>(n, 7); }},
    {"organ pipe", [](size_t n) {
         // Rises, then falls: n = 6 gives 0 1 2 3 2 1.
         std::vector<unsigned int> v(n);
         for (size_t i = 0; i < n; ++i) v[i] = i < n / 2 ? i : n - i;
         return v;
     }},
    {"few keys", [](size_t n) {
         // The engine is rebuilt on each call, so equal n gives equal data.
         std::mt19937 rng(5);
         std::vector<unsigned int> v(n);
         // Only 0, 1 and 2 occur, which leaves long runs of duplicates.
         for (auto &x : v) x = rng() % 3;
         return v;
     }},
    {"random", [](size_t n) {
         std::mt19937 rng(6);
         std::vector<unsigned int> v(n);
         for (auto &x : v) x = rng();
         return v;
     }},
    {"sawtooth", [](size_t n) { std::vector<unsigned int> v(n); for (size_t i = 0; i < n; ++i) v[i] = i % 64; return v; }},
};

TEST(QuickSort, SmallArraysAndTheSelectionThreshold)
{
    unsigned int v[] = {5, 3, 3, 9, 1};
    T_QuickSort(v, 5, 4, by_value, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(v, v + 5), (std::vector<unsigned int>{1, 3, 3, 5, 9}));

    // up to 8 elements selection alone sorts: n(n-1)/2 comparisons exactly
    for (unsigned n : {2u, 8u, 9u}) {
        std::vector<unsigned int> a = {8, 1, 7, 2, 6, 3, 5, 4, 0};
        // Cuts the list from its end: n = 2 keeps 8, 1, which is still out of order.
        a.resize(n);
        Counter c;
        T_QuickSort(a.data(), n, 4, by_value, &c);
        EXPECT_TRUE(std::is_sorted(a.begin(), a.end())) << n;
        if (n <= 8) {
            EXPECT_EQ(c.calls, n * (n - 1) / 2) << n;
        } else {
            // Exactly 36 comparisons for nine elements would mean selection had handled them too.
            EXPECT_NE(c.calls, n * (n - 1) / 2) << n;
        }
    }

    // One element, width zero and count zero must all leave the data alone. The pair is out of
    // order, so a sort that ran anyway would put 1 in front.
    unsigned int one = 4, untouched[] = {2, 1};
    T_QuickSort(&one, 1, 4, by_value, nullptr);
    T_QuickSort(untouched, 2, 0, by_value, nullptr);
    T_QuickSort(untouched, 0, 4, by_value, nullptr);
    EXPECT_EQ(untouched[0], 2u);
}

TEST(QuickSort, AdversarialShapesSortInReasonableTime)
{
    // 300000 lies between 2^18 and 2^19, hence the 19 in the limit below: 4 * 300000 * 19 is 22.8
    // million calls, against some 45 billion for n(n-1)/2.
    const size_t n = 300000;
    for (const auto &shape : kShapes) {
        std::vector<unsigned int> v = shape.make(n), expected = v;
        std::sort(expected.begin(), expected.end());
        Counter c;
        T_QuickSort(v.data(), n, 4, by_value, &c);
        EXPECT_TRUE(v == expected) << shape.name;
        // far below quadratic: about n log2 n for each shape
        EXPECT_LT(c.calls, 4 * n * 19) << shape.name;
    }
}

TEST(QuickSort, EveryWidthAndAlignment)
{
    std::mt19937 rng(9);
    for (unsigned width : {1u, 2u, 3u, 4u, 8u, 12u, 100u})
        for (unsigned offset : {0u, 1u}) {
            const unsigned n = 2000;
            std::vector<unsigned char> buf(n * width + 8);
            // With offset 1 and an even width, each element starts at an odd address.
            unsigned char *base = buf.data() + offset;
            for (auto &b : buf) b = static_cast<unsigned char>(rng());
            // Has to build the key just as by_prefix does, or the order check below would test a
            // different order.
            auto key = [&](unsigned i) {
                unsigned int k = 0;
                memcpy(&k, base + i * width, std::min(width, 4u));
                return k;
            };
            auto elements = [&] {
                std::multiset<std::string> m;
                // A multiset counts repeats, so losing one of several equal elements shows. The
                // explicit width keeps zero bytes inside the strings.
                for (unsigned i = 0; i < n; ++i) m.emplace(reinterpret_cast<char *>(base) + i * width, width);
                return m;
            };
            const std::multiset<std::string> before = elements();

            T_QuickSort(base, n, width, by_prefix, &width);
            for (unsigned i = 1; i < n; ++i) ASSERT_LE(key(i - 1), key(i)) << width << "/" << offset;

            // a permutation of the whole elements: nothing torn apart or lost
            EXPECT_TRUE(elements() == before) << width << "/" << offset;
        }
}

TEST(QuickSort, DefaultComparisonOrdersTextsWithTstrcmp)
{
    const char *texts[] = {"pear", "apple", "Zebra", "apple pie", "", "b"};
    T_QuickSort(texts, 6, sizeof(char *), kTexts, nullptr);
    std::vector<std::string> got(texts, texts + 6);
    // Capitals come before small letters, and a text comes before its own extensions.
    EXPECT_EQ(got, (std::vector<std::string>{"", "Zebra", "apple", "apple pie", "b", "pear"}));
    EXPECT_TRUE(std::is_sorted(texts, texts + 6, [](const char *a, const char *b) { return TSTRCMP(a, b) < 0; }));

    std::vector<std::string> many;
    std::mt19937 rng(3);
    // Numbers sorted as text, so "10" belongs before "9".
    for (int i = 0; i < 500; ++i) many.push_back(std::to_string(rng() % 1000));
    std::vector<const char *> p;
    // Pointers are taken only once the vector is complete: growth moves the strings, and short
    // texts may be stored inside the string objects themselves.
    for (auto &s : many) p.push_back(s.c_str());
    T_HeapSort(p.data(), p.size(), sizeof(char *), kTexts, nullptr);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end(), [](const char *a, const char *b) { return strcmp(a, b) < 0; }));
}

TEST(Heap, ExamplesOfTheFunctions)
{
    unsigned int v[] = {2, 7, 1, 8, 2, 8};
    T_HSortBuild(v, 6, 4, by_value, nullptr);
    EXPECT_EQ(v[0], 8u);
    EXPECT_EQ(T_HSortCheck(v, 6, 4, by_value, nullptr), 1);
    // Needs the heap built above, and turns it into ascending order.
    T_HSortEject(v, 6, 4, by_value, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(v, v + 6), (std::vector<unsigned int>{1, 2, 2, 7, 8, 8}));

    unsigned int w[] = {2, 7, 1, 8, 2, 8};
    T_HeapSort(w, 6, 4, by_value, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(w, w + 6), (std::vector<unsigned int>{1, 2, 2, 7, 8, 8}));

    unsigned int h[] = {9, 5, 7};
    // Mode -1 removes the root. The count 3 still includes it, so afterwards only the first two
    // slots belong to the heap.
    T_HSortRenew(h, 3, 4, -1, by_value, nullptr);
    EXPECT_EQ(h[0], 7u);
    EXPECT_EQ(h[1], 5u);
}

TEST(Heap, CheckFindsEveryBrokenParent)
{
    struct Case { std::vector<unsigned int> v; int heap; };
    const Case cases[] = {
        {{9, 5, 7, 1, 2, 3}, 1},
        {{9, 5, 7, 6}, 0},          // even count: the last parent has one child, and it is larger
        {{9, 5, 7, 4}, 1},
        {{9, 5, 7, 1, 6}, 0},       // second child of position 2
        {{9, 5, 10}, 0},
        {{1}, 1}, {{}, 1},
        {{3, 3, 3, 3, 3}, 1},       // equal children are no violation
    };
    for (const Case &c : cases) {
        std::vector<unsigned int> v = c.v;
        // The empty case passes a count of zero and must still be reported as a heap.
        EXPECT_EQ(T_HSortCheck(v.data(), v.size(), 4, by_value, nullptr), c.heap) << ::testing::PrintToString(c.v);
    }
}

// A priority queue kept with T_HSortRenew against std::priority_queue, the heap
// checked after every step.
TEST(Heap, RenewKeepsAPriorityQueue)
{
    std::mt19937 rng(11);
    std::vector<unsigned int> heap(2000);
    unsigned int count = 0;
    std::priority_queue<unsigned int> ref;
    for (int step = 0; step < 20000; ++step) {
        const unsigned op = rng() % 3;
        // An empty queue can only grow, since the other two branches need a top element.
        if (op == 0 || count == 0) {
            if (count == heap.size()) continue;
            heap[count] = rng() % 500;
            ref.push(heap[count]);
            // The new element must already stand at heap[count], and the count passed does not yet
            // include it.
            T_HSortRenew(heap.data(), count, 4, 1, by_value, nullptr);
            ++count;
        } else if (op == 1) {
            ASSERT_EQ(heap[0], ref.top());
            ref.pop();
            // The count passed still includes the element being removed, so it is lowered only
            // afterwards.
            T_HSortRenew(heap.data(), count, 4, -1, by_value, nullptr);
            --count;
        } else {
            ref.pop();
            // Overwrites the root in place; mode 0 then restores the order without changing the
            // count. The reference queue needs a pop and a push for the same effect.
            heap[0] = rng() % 500;
            ref.push(heap[0]);
            T_HSortRenew(heap.data(), count, 4, 0, by_value, nullptr);
        }
        ASSERT_EQ(T_HSortCheck(heap.data(), count, 4, by_value, nullptr), 1) << step;
        if (count) {
            ASSERT_EQ(heap[0], ref.top()) << step;
        }
    }
}

TEST(Heap, HeapSortShapesAndWidths)
{
    for (const auto &shape : kShapes) {
        std::vector<unsigned int> v = shape.make(20000), expected = v;
        std::sort(expected.begin(), expected.end());
        T_HeapSort(v.data(), v.size(), 4, by_value, nullptr);
        EXPECT_TRUE(v == expected) << shape.name;
    }
    // 12-byte records keyed by their first word travel whole
    std::mt19937 rng(2);
    struct Rec { unsigned int key, a, b; };
    std::vector<Rec> r(3000);
    // The third word is derived from the other two, so a record mixed from two others is likely to
    // show: key 5 and a 12 give b 9.
    for (auto &x : r) x = {rng() % 100, rng(), 0}, x.b = x.a ^ x.key;
    T_HeapSort(r.data(), r.size(), sizeof(Rec), by_key, nullptr);
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_EQ(r[i].b, r[i].a ^ r[i].key);
        if (i) {
            ASSERT_LE(r[i - 1].key, r[i].key);
        }
    }
}

} // namespace
