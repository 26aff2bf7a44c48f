#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

// 0 is the range marker, so it can never be a member, and the walks are free to return it for the
// end.
typedef std::vector<unsigned long> Set;
// The highest number in 32 bits. One more wraps to 0, the marker, so cases at this value check
// that merging and walking do not step past it.
const unsigned long kTop = 0xFFFFFFFFul;

bool ends_with(const std::string &s, const std::string &tail)
{
    // The sizes are compared first, since the subtraction would wrap for a tail longer than s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Parses text (a writable copy); on failure returns the error code in *error.
Set make(const std::string &text, unsigned long min = 0, unsigned long max = 0, unsigned long *error = nullptr,
         std::string *after = nullptr)
{
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    // A count that no parse can give, so the 0 expected after a failure has to come from the call.
    long count = -5;
    T_ClearError();
    unsigned long *set = T_MakeRangeSet(buf.data(), &count, min, max);
    if (error) *error = set ? 0 : T_GetLastError();
    if (after) *after = buf.data();
    Set s;
    if (set) {
        // Copied out before the array is freed; the parser hands its ownership to the caller.
        s.assign(set, set + count);
        T_MemFree(set);
    } else {
        EXPECT_EQ(count, 0) << text;
    }
    return s;
}

// The one sorted form of a set of numbers: ascending, runs of three or more
// written first, 0, last.
Set canonical(const std::set<unsigned long> &numbers)
{
    Set out;
    for (auto it = numbers.begin(); it != numbers.end();) {
        // Stretches hi over the neighbours that follow lo. 4, 5, 6 gives hi - lo = 2 and is
        // written 4, 0, 6; 4, 5 gives 1 and stays two plain numbers, since a range would take
        // three entries.
        unsigned long lo = *it, hi = lo;
        for (++it; it != numbers.end() && *it == hi + 1; ++it) hi = *it;
        if (hi - lo >= 2) out.insert(out.end(), {lo, 0, hi});
        else for (unsigned long v = lo; v <= hi; ++v) out.push_back(v);
    }
    return out;
}

// number and index at 0 begin a walk; the function moves both on and returns 0 after the last
// number.
std::vector<unsigned long> walk_forward(Set s)
{
    std::vector<unsigned long> got;
    unsigned long number = 0;
    long index = 0;
    while (T_GetNextRangeNo(s.data(), s.size(), &number, &index)) {
        got.push_back(number);
        // Cuts off a walk that does not end, so the test fails instead of hanging.
        if (got.size() > 100000) break;
    }
    EXPECT_EQ(number, 0u);
    return got;
}

std::vector<unsigned long> walk_backward(Set s)
{
    std::vector<unsigned long> got;
    unsigned long number = 0;
    // A walk back starts at the last entry; for an empty set that is -1, which ends it at once.
    long index = long(s.size()) - 1;
    while (T_GetBackRangeNo(s.data(), s.size(), &number, &index)) {
        got.push_back(number);
        if (got.size() > 100000) break;
    }
    EXPECT_EQ(number, 0u);
    return got;
}

// The parser keeps what is written: 9-5 becomes 9, 0, 5, and 1 2 3 is not folded into a range. A
// blank gap separates numbers like a comma, unless it lies next to a comma or a range sign, where
// it means nothing. TILL and to act as range signs, and TILL does so in mixed case and without
// blanks around it.
TEST(RangeSetText, ListsRangesAndWords)
{
    struct Case { const char *text; Set expected; };
    const Case cases[] = {
        {"1-3,7", {1, 0, 3, 7}},
        {"1 TILL 3", {1, 0, 3}},
        {"1 to 3", {1, 0, 3}},
        {"1tIlL3", {1, 0, 3}},
        {"1 2 3", {1, 2, 3}},
        {"1\t2\r\n3\v4\f5", {1, 2, 3, 4, 5}},
        {"12, 3 5 TILL 9,7", {12, 3, 5, 0, 9, 7}},
        {"9-5", {9, 0, 5}},
        {"5~6,7\x01" "8\x02" "9", {5, 0, 6, 7, 8, 0, 9}},
        {"  42  ", {42}},
        {"1 -3", {1, 0, 3}},
        {"1- 3 ,4", {1, 0, 3, 4}},
        {"4294967295", {kTop}},
        {"007", {7}},
    };
    for (const Case &c : cases) {
        unsigned long error = 1;
        EXPECT_EQ(make(c.text, 0, 0, &error), c.expected) << c.text;
        EXPECT_EQ(error, 0u) << c.text;
    }

    // the text is left in its compact form
    std::string after;
    // Parsing rewrites the text in its own buffer: range words become ~, gaps between numbers
    // become commas, and other blanks go.
    make("4 TILL 6", 0, 0, nullptr, &after);
    EXPECT_EQ(after, "4~6");
    make(" 1 2 ,3 to 5", 0, 0, nullptr, &after);
    EXPECT_EQ(after, "1,2,3~5");

    // numbers separated by blanks only: each blank gap is a list entry of its own
    std::string many;
    Set expected;
    for (unsigned long i = 1; i <= 300; ++i) {
        many += std::to_string(i * 2) + " ";
        expected.push_back(i * 2);
    }
    EXPECT_EQ(make(many), expected);
}

TEST(RangeSetText, RefusedTexts)
{
    struct Case { const char *text; unsigned long min, max, code; const char *prompt_tail; };
    const Case cases[] = {
        {",5", 0, 0, 17424, ",5"},
        {"5,", 0, 0, 17424, "5,"},
        {"5,,6", 0, 0, 17424, "5,,6"},
        {"5-~6", 0, 0, 17424, "5-~6"},
        {"5x", 0, 0, 17424, "5x"},
        {"1 T 3", 0, 0, 17424, "1 T 3"},
        {"TO 3", 0, 0, 17424, "TO 3"},
        {"1 TILL", 0, 0, 17424, "1 TILL"},
        {"   ", 0, 0, 17424, nullptr},
        {"3 \xB0\xA1", 0, 0, 17424, nullptr},
        {"0", 0, 0, 17425, "0"},
        {"3,0", 0, 0, 17425, "0"},
        {"3, 4 TILL 0", 0, 0, 17425, "0"},
        {"1", 2, 0, 17425, "1"},
        {"5,11-12", 0, 11, 17425, "12"},
        {"4294967296", 0, 0, 17425, "4294967296"},
        {"99999999999999999999", 0, 0, 17425, nullptr},
    };
    for (const Case &c : cases) {
        unsigned long error = 0;
        std::string after;
        EXPECT_TRUE(make(c.text, c.min, c.max, &error, &after).empty()) << c.text;
        EXPECT_EQ(error, c.code) << c.text;
        if (c.prompt_tail) {
            EXPECT_TRUE(ends_with(testkit::prompt(), c.prompt_tail)) << testkit::prompt();
        }
        // a text with a syntax error is left as the caller wrote it
        if (c.code == 17424) {
            EXPECT_EQ(after, c.text);
        }
    }
    // bounds of parsing are inclusive
    EXPECT_EQ(make("2-11", 2, 11), (Set{2, 0, 11}));

    long count = 3;
    char empty[] = "";
    EXPECT_EQ(T_MakeRangeSet(empty, &count, 0, 0), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(testkit::prompt(), "#500");
    EXPECT_EQ(T_MakeRangeSet(nullptr, &count, 0, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17400u);
    char one[] = "1";
    EXPECT_EQ(T_MakeRangeSet(one, nullptr, 0, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17400u);
}

// An insert merges with all it touches: 6..19 put into 2..5, 9, 20..30 closes both gaps and
// swallows 9, leaving 2, 0, 30. Three in a row fold into a range, so 2 between 1 and 3 gives 1, 0,
// 3, while 5..6 before 8 stays 5, 6, 8. The ends may come in either order.
TEST(SortedRangeSet, InsertExamples)
{
    struct Case { Set before; unsigned long from, to; Set after; };
    const Case cases[] = {
        {{1, 3}, 2, 2, {1, 0, 3}},
        {{1, 0, 3}, 4, 4, {1, 0, 4}},
        {{1, 3, 4}, 2, 2, {1, 0, 4}},
        {{1, 0, 3, 7}, 5, 5, {1, 0, 3, 5, 7}},
        {{1, 0, 3, 5, 7}, 4, 4, {1, 0, 5, 7}},
        {{1, 2}, 3, 3, {1, 0, 3}},
        {{2, 3}, 1, 1, {1, 0, 3}},
        {{5, 0, 9}, 7, 7, {5, 0, 9}},
        {{}, 4, 4, {4}},
        {{1, 2}, 4, 4, {1, 2, 4}},
        {{10}, 1, 1, {1, 10}},
        {{kTop - 1, kTop}, kTop - 2, kTop - 2, {kTop - 2, 0, kTop}},
        {{2, 0, 5, 9, 20, 0, 30}, 6, 19, {2, 0, 30}},
        {{2, 0, 5, 9, 20, 0, 30}, 12, 7, {2, 0, 5, 7, 0, 12, 20, 0, 30}},
        {{2, 0, 5}, 3, 4, {2, 0, 5}},
        {{2, 0, 5}, 6, 7, {2, 0, 7}},
        {{4}, 1, kTop, {1, 0, kTop}},
        {{4}, 5, 6, {4, 0, 6}},
        {{8}, 5, 6, {5, 6, 8}},
    };
    for (const Case &c : cases) {
        Set s = c.before;
        // The caller's array must have room: a range that touches nothing adds three entries, its
        // ends and the marker. The filler is a number no case uses, so a stale entry within the
        // new count shows up.
        s.resize(s.size() + 3, 0xEEEEEEEE);
        long count = long(c.before.size());
        if (c.from == c.to) T_InsertRangeNo(s.data(), &count, c.from);
        else T_InsertRangeSet(s.data(), &count, c.from, c.to);
        s.resize(count);
        EXPECT_EQ(s, c.after) << ::testing::PrintToString(c.before) << " + " << c.from << ".." << c.to;
    }
    Set s = {1, 0, 3, 9, 9, 9};
    long count = 3;
    // 0 is no number, so inserting it, or a range with 0 as one end, changes nothing.
    T_InsertRangeNo(s.data(), &count, 0);
    T_InsertRangeSet(s.data(), &count, 0, 5);
    EXPECT_EQ(count, 3);
    // A negative count is taken as an empty set, and 6 becomes its first entry.
    count = -4;
    T_InsertRangeNo(s.data(), &count, 6);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s[0], 6u);
}

// Locating gives the index of the equal entry, of the marker of the range around the number, or of
// the first entry above it: 12 is at 4, 15 at the marker 5, and 21 at 7, the count, as nothing
// lies above.
TEST(SortedRangeSet, LocateFromAStart)
{
    Set s = {2, 0, 5, 9, 12, 0, 20};
    const long n = long(s.size());
    // start is where the search begins. Past the end it gives the count, and below 0 it acts as 0.
    // A count of 3 shows only 2, 0, 5, so 9 lands at 3.
    struct Case { long count, start; unsigned long number; long at; };
    const Case cases[] = {
        {n, 0, 1, 0}, {n, 0, 2, 0}, {n, 0, 3, 1}, {n, 0, 5, 2}, {n, 0, 6, 3}, {n, 0, 9, 3},
        {n, 0, 10, 4}, {n, 0, 12, 4}, {n, 0, 15, 5}, {n, 0, 20, 6}, {n, 0, 21, 7}, {n, 0, 0, 0},
        {n, 3, 5, 3},     // the entry at the start is not below the number
        {n, 1, 4, 1},     // a start on a marker: inside that range
        {n, 1, 5, 2},
        {n, 4, 13, 5},
        {n, 2, 10, 4},
        {n, 7, 5, 7}, {n, 9, 5, n}, {n, -2, 3, 1},
        {-1, 0, 3, 0}, {3, 0, 9, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(T_LocateRangeNo(s.data(), c.count, c.start, c.number), c.at)
            << c.count << " " << c.start << " " << c.number;
}

// Random inserts against a reference set: after each the array is exactly the
// sorted form, never grows by more than the documented entries, and the
// membership, location and walks agree with the reference.
TEST(SortedRangeSet, RandomInsertsKeepTheSortedForm)
{
    std::mt19937 rng(21);
    for (int round = 0; round < 40; ++round) {
        std::set<unsigned long> ref;
        // 120 steps of at most 3 new entries need 360, so the array has room as long as the limits
        // asserted below hold.
        Set s(400, 0xEEEEEEEE);
        long count = 0;
        const unsigned long universe = round % 2 ? 60 : 400;
        for (int step = 0; step < 120; ++step) {
            const unsigned long a = rng() % universe + 1;
            const long before = count;
            if (rng() % 3) {
                T_InsertRangeNo(s.data(), &count, a);
                ref.insert(a);
                // A single number either stands alone as one new entry or joins its neighbours,
                // which never lengthens the array further.
                ASSERT_LE(count, before + 1);
            } else {
                const unsigned long b = rng() % universe + 1;
                T_InsertRangeSet(s.data(), &count, a, b);
                for (unsigned long v = std::min(a, b); v <= std::max(a, b); ++v) ref.insert(v);
                ASSERT_LE(count, before + 3);
            }
            ASSERT_EQ(Set(s.begin(), s.begin() + count), canonical(ref)) << round << "/" << step;
        }
        const Set set(s.begin(), s.begin() + count);
        for (unsigned long v = 1; v <= universe + 1; ++v) {
            const bool in = ref.count(v) != 0;
            ASSERT_EQ(T_CheckSortedRangeNo(const_cast<unsigned long *>(set.data()), count, v, 0), in) << v;
            ASSERT_EQ(T_CheckRangeNo(const_cast<unsigned long *>(set.data()), count, v, 0), in) << v;
            // location: the equal entry, the marker of the range holding it, or the first above
            const long k = T_LocateRangeNo(const_cast<unsigned long *>(set.data()), count, 0, v);
            ASSERT_TRUE(k >= 0 && k <= count);
            // The number must lie strictly between the two ends, because a number equal to an end
            // is located at that end's own entry.
            if (k < count && set[k] == 0) {
                ASSERT_TRUE(set[k - 1] < v && v < set[k + 1]) << v;
            } else if (in) {
                ASSERT_EQ(set[k], v);
            } else {
                ASSERT_TRUE(k == count || set[k] > v) << v;
                ASSERT_TRUE(k == 0 || set[k - 1] < v) << v;
            }
        }
        const std::vector<unsigned long> up(ref.begin(), ref.end()), down(ref.rbegin(), ref.rend());
        ASSERT_EQ(walk_forward(set), up);
        ASSERT_EQ(walk_backward(set), down);
    }
}

// Bounds are exclusive here, unlike those of parsing: 5 and 9 keep 6 to 8, and 4 and 6 leave
// nothing of the set 4, 6. A max of 0 sets no limit. The result counts numbers, not entries: 1, 5,
// 0, 9 gives 6.
TEST(SortedRangeSet, SortExamplesAndBounds)
{
    struct Case { Set in; unsigned long min, max; Set out; unsigned long numbers; };
    const Case cases[] = {
        {{5, 3, 3, 9}, 0, 0, {3, 5, 9}, 3},
        {{9, 0, 5, 1}, 0, 0, {1, 5, 0, 9}, 6},
        {{1, 0, 20}, 5, 9, {6, 0, 8}, 3},
        {{1, 0, 20}, 18, 0, {19, 20}, 2},
        {{1, 0, 20}, 0, 3, {1, 2}, 2},
        {{1, 0, 20}, 19, 0, {20}, 1},
        {{1, 0, 20}, 20, 0, {}, 0},
        {{1, 2, 3, 4}, 0, 0, {1, 2, 3, 4}, 4},           // plain numbers are not folded
        {{7, 1, 4, 2, 3}, 1, 4, {2, 3}, 2},
        {{12, 3, 5, 0, 9, 7}, 0, 0, {3, 5, 0, 9, 12}, 7},
        {{3, 4, 0, 7, 2}, 0, 0, {2, 0, 7}, 6},
        {{1, 0, 5, 0, 3}, 0, 0, {1, 0, 5}, 5},           // a chain covers every number it passes
        {{0, 4, 0, 0, 6, 8}, 0, 0, {4, 6, 8}, 3},        // stray markers are dropped
        {{2, 0, kTop}, 0, 0, {2, 0, kTop}, kTop - 1},
        {{1, 0, 9}, 5, 5, {}, 0},
        {{1, 0, 9}, 7, 3, {}, 0},
        {{4, 6}, 4, 6, {}, 0},
    };
    for (const Case &c : cases) {
        Set s = c.in;
        long count = long(s.size());
        EXPECT_EQ(T_SortRangeSet(s.data(), &count, c.min, c.max), c.numbers) << ::testing::PrintToString(c.in);
        s.resize(count);
        EXPECT_EQ(s, c.out) << ::testing::PrintToString(c.in) << " " << c.min << ".." << c.max;
    }
    long count = 0;
    Set one = {4};
    EXPECT_EQ(T_SortRangeSet(one.data(), &count, 0, 0), 0u);
    EXPECT_EQ(T_SortRangeSet(nullptr, &count, 0, 0), 0u);
}

// Unsorted sets as users write them, with ranges either way round.
TEST(SortedRangeSet, SortingRandomUnsortedSets)
{
    std::mt19937 rng(33);
    for (int round = 0; round < 300; ++round) {
        std::set<unsigned long> ref;
        Set s;
        const int items = 1 + rng() % 12;
        for (int i = 0; i < items; ++i) {
            // Items may overlap, repeat or run downwards, so the reference set, not the number of
            // items, gives the expected size.
            const unsigned long a = rng() % 80 + 1, b = rng() % 80 + 1;
            if (rng() % 2) {
                s.insert(s.end(), {a, 0, b});
                for (unsigned long v = std::min(a, b); v <= std::max(a, b); ++v) ref.insert(v);
            } else {
                s.push_back(a);
                ref.insert(a);
            }
        }
        // membership of the unsorted set first: it must agree with the reference too
        for (unsigned long v = 1; v <= 81; ++v)
            ASSERT_EQ(T_CheckRangeNo(s.data(), s.size(), v, 0), int(ref.count(v))) << round << " " << v;
        const bool plain = std::find(s.begin(), s.end(), 0ul) == s.end();
        long count = long(s.size());
        const unsigned long numbers = T_SortRangeSet(s.data(), &count, 0, 0);
        s.resize(count);
        EXPECT_EQ(numbers, ref.size());
        // plain numbers are only sorted and made unique; with ranges the set is rebuilt
        EXPECT_EQ(s, plain ? Set(ref.begin(), ref.end()) : canonical(ref)) << round;
    }
}

// Sorting a set with markers gives what inserting its pieces one by one gives:
// each number with its chain of marker, number pairs as one range over every
// number the chain passes, lone numbers alone, stray zeros skipped.
Set insert_one_by_one(const Set &in)
{
    Set out(in.size() + 3);
    long count = 0;
    for (size_t i = 0; i < in.size();) {
        if (in[i] == 0) {
            ++i;
            continue;
        }
        unsigned long lo = in[i], hi = in[i];
        for (++i; i + 1 < in.size() && in[i] == 0 && in[i + 1] != 0; i += 2)
            lo = std::min(lo, in[i + 1]), hi = std::max(hi, in[i + 1]);
        if (lo == hi) T_InsertRangeNo(out.data(), &count, lo);
        else T_InsertRangeSet(out.data(), &count, lo, hi);
        EXPECT_LE(size_t(count), i); // the rebuilt entries never outnumber those read
    }
    out.resize(count);
    return out;
}

TEST(SortedRangeSet, SortingEqualsInsertingOneByOne)
{
    std::mt19937 rng(71);
    for (int round = 0; round < 3000; ++round) {
        // small numbers make pieces touch and overlap; numbers near the top test the ends
        const unsigned long base = round % 3 == 2 ? kTop - 60 : 0;
        auto number = [&] { return base + 1 + rng() % 60; };
        Set s;
        for (int items = rng() % 16; items >= 0; --items) {
            switch (rng() % 5) {
            case 0: s.push_back(0); break; // stray, or the marker of what follows
            case 1: s.insert(s.end(), {number(), 0, number(), 0, number()}); break;
            case 2: s.insert(s.end(), {number(), 0, number()}); break;
            default: s.push_back(number()); break;
            }
        }
        if (std::find(s.begin(), s.end(), 0ul) == s.end()) s.push_back(0);
        const Set expected = insert_one_by_one(s);
        unsigned long numbers = 0;
        for (unsigned long v : walk_forward(expected)) numbers += v != 0;
        long count = long(s.size());
        ASSERT_EQ(T_SortRangeSet(s.data(), &count, 0, 0), numbers) << round;
        s.resize(count);
        ASSERT_EQ(s, expected) << round;
    }
}

TEST(SortedRangeSet, LargeRandomSetsSortInNLogN)
{
    // a million ranges and lone numbers spread over the whole number space:
    // inserted one by one in place, a quadratic rebuild of many seconds
    std::mt19937 rng(5);
    Set s;
    std::vector<std::pair<unsigned long, unsigned long>> pieces;
    while (pieces.size() < 1000000) {
        const unsigned long a = 1 + rng() % (kTop - 1), b = rng() % 3 ? a : a + rng() % 5000;
        pieces.push_back({std::min(a, b), std::max(a, b)});
        if (a == b) s.push_back(a);
        else s.insert(s.end(), {b, 0, a}); // written high to low
    }
    // the expected set: the pieces merged where they touch or overlap
    std::sort(pieces.begin(), pieces.end());
    Set expected;
    unsigned long numbers = 0, lo = pieces[0].first, hi = pieces[0].second;
    for (size_t k = 1; k <= pieces.size(); ++k) {
        if (k < pieces.size() && pieces[k].first - 1 <= hi) {
            hi = std::max(hi, pieces[k].second);
            continue;
        }
        numbers += hi - lo + 1;
        if (hi - lo >= 2) expected.insert(expected.end(), {lo, 0, hi});
        else for (unsigned long v = lo; v <= hi; ++v) expected.push_back(v);
        if (k < pieces.size()) lo = pieces[k].first, hi = pieces[k].second;
    }
    long count = long(s.size());
    const DWORD start = GetTickCount();
    EXPECT_EQ(T_SortRangeSet(s.data(), &count, 0, 0), numbers);
    EXPECT_LT(GetTickCount() - start, 3000u);
    s.resize(count);
    EXPECT_TRUE(s == expected);
}

// A walk follows the stored order, not the size of the numbers, and gives repeated members again:
// 12, 3, 5 to 9, 7 yields 7 twice. At kTop it must end, as adding 1 would wrap to the marker.
TEST(RangeSetWalk, ForwardBackwardAndSeek)
{
    EXPECT_EQ(walk_forward({5, 0, 8}), (std::vector<unsigned long>{5, 6, 7, 8}));
    EXPECT_EQ(walk_backward({5, 0, 8}), (std::vector<unsigned long>{8, 7, 6, 5}));
    EXPECT_EQ(walk_forward({12, 3, 5, 0, 9, 7}), (std::vector<unsigned long>{12, 3, 5, 6, 7, 8, 9, 7}));
    EXPECT_EQ(walk_backward({1, 2, 0, 4, 9}), (std::vector<unsigned long>{9, 4, 3, 2, 1}));
    EXPECT_EQ(walk_forward({kTop - 2, 0, kTop}), (std::vector<unsigned long>{kTop - 2, kTop - 1, kTop}));
    EXPECT_EQ(walk_backward({1, 0, 3}), (std::vector<unsigned long>{3, 2, 1}));

    Set s = {5, 0, 8};
    unsigned long number = 0;
    long index = 0;
    // Skipping 2 passes 5 and 6 and returns 7. The seek leaves number and index as a plain step
    // would, so the next step gives 8.
    EXPECT_EQ(T_SeekRangeNo(s.data(), 3, &number, &index, 2), 7u);
    EXPECT_EQ(T_GetNextRangeNo(s.data(), 3, &number, &index), 8u);
    number = 0;
    index = 0;
    EXPECT_EQ(T_SeekRangeNo(s.data(), 3, &number, &index, 3), 8u);
    EXPECT_EQ(T_SeekRangeNo(s.data(), 3, &number, &index, 0), 0u);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(number, 0u);

    // long ranges are crossed by arithmetic, and a seek equals skip + 1 steps
    Set big = {3, 0, 4000000000ul, 4000000005ul, 0, 4000000100ul, kTop};
    number = 0;
    index = 0;
    // A skip of 0 would give 3, so this one gives 3 + 3999999997 = 4000000000, the end of the
    // first range.
    EXPECT_EQ(T_SeekRangeNo(big.data(), big.size(), &number, &index, 3999999997ul), 4000000000ul);
    EXPECT_EQ(T_SeekRangeNo(big.data(), big.size(), &number, &index, 0), 4000000005ul);
    EXPECT_EQ(T_SeekRangeNo(big.data(), big.size(), &number, &index, 94), 4000000100ul);
    EXPECT_EQ(T_SeekRangeNo(big.data(), big.size(), &number, &index, 0), kTop);
    EXPECT_EQ(T_SeekRangeNo(big.data(), big.size(), &number, &index, 0), 0u);
    EXPECT_EQ(index, long(big.size()));

    std::mt19937 rng(4);
    Set mixed = {2, 4, 0, 9, 11, 13, 0, 40, 41, 50};
    std::vector<unsigned long> all = walk_forward(mixed);
    for (int round = 0; round < 200; ++round) {
        number = 0;
        index = 0;
        size_t at = 0;
        for (;;) {
            const unsigned long skip = rng() % 12;
            const unsigned long got = T_SeekRangeNo(mixed.data(), mixed.size(), &number, &index, skip);
            // at counts the numbers passed or returned so far. A first skip of 3 makes it 4 and
            // must give 6, the fourth of 2, 4, 5, 6. Once at exceeds the 38 numbers of the walk,
            // the seek has to report the end.
            at += skip + 1;
            if (at > all.size()) {
                ASSERT_EQ(got, 0u);
                ASSERT_EQ(index, long(mixed.size()));
                break;
            }
            ASSERT_EQ(got, all[at - 1]) << round;
        }
    }

    // number is cleared even when the call is refused, so the old 7 cannot pass for a member.
    unsigned long n = 7;
    long i = 0;
    EXPECT_EQ(T_GetNextRangeNo(nullptr, 3, &n, &i), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(T_GetNextRangeNo(s.data(), 3, nullptr, &i), 0u);
    n = 7;
    i = -1;
    EXPECT_EQ(T_GetBackRangeNo(s.data(), 3, &n, &i), 0u);
    EXPECT_EQ(n, 0u);
}

// Sets that break the stated forms (markers first, last or in a row) are read
// no further than their count: each lies right before an unreadable page.
TEST(RangeSetWalk, MalformedSetsStayInBounds)
{
    const Set malformed[] = {{0}, {5, 0}, {0, 5}, {0, 0}, {3, 0, 0, 7}, {7, 0, 3, 0}, {1, 0, 0}};
    testkit::GuardBuffer guard(256);
    for (const Set &m : malformed) {
        // Entries take four bytes each. No result is compared below: reading beyond the count
        // would hit the unreadable page and crash the test.
        unsigned long *s = reinterpret_cast<unsigned long *>(guard.fill(m.data(), m.size() * 4));
        const long count = long(m.size());
        unsigned long number = 0;
        long index = 0;
        // The cap of 20 steps keeps the loop short for sets such as 5, 0, whose range has no end
        // entry.
        for (int i = 0; i < 20 && T_GetNextRangeNo(s, count, &number, &index); ++i) {}
        number = 0;
        index = count - 1;
        for (int i = 0; i < 20 && T_GetBackRangeNo(s, count, &number, &index); ++i) {}
        number = 0;
        index = 0;
        T_SeekRangeNo(s, count, &number, &index, 5);
        for (unsigned long v : {1ul, 4ul, 5ul, 9ul}) {
            T_LocateRangeNo(s, count, 0, v);
            T_CheckSortedRangeNo(s, count, v, 0);
            T_CheckRangeNo(s, count, v, 0);
        }
        T_EnumRangeNo(s, count, [](void *, unsigned long) { return 0; }, nullptr);
        T_GetMaxRangeNo(s, count);
        T_GetMinRangeNo(s, count);
    }
    SUCCEED();
}

struct Collect {
    std::vector<unsigned long> seen;
    size_t stop_after = 0;
};

// Called once for each number; a nonzero return ends the enumeration and becomes its result.
int NUVCALL collect(void *context, unsigned long number)
{
    Collect *c = static_cast<Collect *>(context);
    c->seen.push_back(number);
    // The number is stored before this test, so a stop_after of 3 leaves three numbers in seen. A
    // stop_after of 0 never stops.
    return c->stop_after && c->seen.size() == c->stop_after;
}

TEST(RangeSetQueries, EnumerationMembershipAndBounds)
{
    Set s = {2, 5, 0, 8, 20};
    Collect c;
    EXPECT_EQ(T_EnumRangeNo(s.data(), s.size(), collect, &c), 0);
    EXPECT_EQ(c.seen, (std::vector<unsigned long>{2, 5, 6, 7, 8, 20}));
    Collect stop;
    stop.stop_after = 3;
    EXPECT_EQ(T_EnumRangeNo(s.data(), s.size(), collect, &stop), 1);
    EXPECT_EQ(stop.seen, (std::vector<unsigned long>{2, 5, 6}));
    EXPECT_EQ(T_EnumRangeNo(s.data(), 0, collect, &c), 0);
    EXPECT_EQ(testkit::prompt(), "#501");
    EXPECT_EQ(T_EnumRangeNo(s.data(), s.size(), nullptr, &c), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);

    Set high_low = {9, 0, 5};
    struct Check { Set set; unsigned long number; int in; };
    const Check checks[] = {
        {high_low, 7, 1}, {high_low, 5, 1}, {high_low, 9, 1}, {high_low, 4, 0}, {high_low, 10, 0},
        {{3, 0}, 100, 1},          // a marker that ends the set leaves it open
        {{12, 3, 5, 0, 9, 7}, 8, 1}, {{12, 3, 5, 0, 9, 7}, 10, 0}, {{12, 3, 5, 0, 9, 7}, 0, 0},
    };
    for (const Check &k : checks) {
        Set set = k.set;
        EXPECT_EQ(T_CheckRangeNo(set.data(), set.size(), k.number, 0), k.in) << ::testing::PrintToString(k.set)
                                                                              << " " << k.number;
    }
    EXPECT_EQ(T_CheckRangeNo(nullptr, 0, 5, 7), 7);
    EXPECT_EQ(T_CheckSortedRangeNo(s.data(), 0, 5, 1), 1);
    EXPECT_EQ(T_CheckSortedRangeNo(s.data(), 0, 5, 0), 0);
    EXPECT_EQ(T_CheckSortedRangeNo(s.data(), s.size(), 0, 1), 0);

    unsigned long max = 1, min = 1;
    EXPECT_EQ(T_GetMaxMinRangeNo(high_low.data(), 3, &max, &min), 1);
    EXPECT_EQ(max, 9u);
    EXPECT_EQ(min, 5u);
    Set scattered = {12, 3, 5, 0, 9, 7};
    EXPECT_EQ(T_GetMaxMinRangeNo(scattered.data(), scattered.size(), &max, nullptr), 1);
    EXPECT_EQ(max, 12u);
    EXPECT_EQ(T_GetMinRangeNo(scattered.data(), scattered.size()), 3u);
    EXPECT_EQ(T_GetMaxRangeNo(scattered.data(), scattered.size()), 12u);
    EXPECT_EQ(T_GetMinRangeNo(scattered.data(), 0), kTop);
    EXPECT_EQ(T_GetMaxRangeNo(nullptr, 0), 0u);
    EXPECT_EQ(T_GetMaxMinRangeNo(scattered.data(), 0, &max, &min), 0);
    EXPECT_EQ(testkit::prompt(), "#502");
}

} // namespace
