/*
 * Checks a catalog that maps 32-bit record numbers to byte records through a tree of 2048-slot
 * nodes. Records of one to four bytes are exercised as values held in the tree's slots, larger
 * fixed-size ones in a pool, and variable-length ones in linked chunks. Tests write numbers, read
 * them back against a local copy, then compare the descriptor's own depth, memory, chunk and
 * buffer fields with sizes worked out by hand. Every descriptor is opened or zero-filled before
 * use and closed at the end, so the tests share no catalog.
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

// A node slot holds either a child's address or leaf content, so an address must fit in an
// unsigned long. The expected node size, 8192 bytes for 2048 slots, relies on four-byte slots.
typedef unsigned long Slot;

bool ends_with(const std::string &s, const std::string &tail)
{
    // The size test must come first: with a longer tail the unsigned subtraction would wrap and
    // compare would throw for a position past the end.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Checks the most recent failure, so call it straight after the failing call. The error code is
// the same for every mark; the number at the end of the prompt tells the causes apart. Keeping the
// # in the tail stops 1400 from passing as 400.
void expect_mark(unsigned mark)
{
    EXPECT_EQ(T_GetLastError(), 17400u);
    char tail[16];
    snprintf(tail, sizeof tail, "#%u", mark);
    EXPECT_TRUE(ends_with(testkit::prompt(), tail)) << testkit::prompt();
}

// Reads without creating. An absent record and an empty one both come back as an empty string, and
// the pointer is not touched when the length is 0.
std::string read(tagS_CataDesc *c, unsigned long number)
{
    const unsigned char *r = nullptr;
    int n = T_CatalogRead(c, number, 0, &r);
    if (n < 0) return "<error>";
    return n ? std::string(reinterpret_cast<const char *>(r), n) : std::string();
}

// Counts the given node plus everything below it. Slots at level 1 hold leaf content rather than
// nodes, so the descent stops there. The node itself is counted untested, so an empty tree would
// wrongly give 1.
size_t count_nodes(const void *node, int level)
{
    size_t n = 1;
    if (level > 1)
        for (int i = 0; i < 2048; ++i)
            if (const Slot child = static_cast<const Slot *>(node)[i])
                n += count_nodes(reinterpret_cast<const void *>(child), level - 1);
    return n;
}

// Distinct numbers spread over the reach of each tree depth.
std::vector<unsigned long> spread(unsigned seed, size_t n)
{
    // The fixed seed makes each run repeatable. The modulus can never yield 0xFFFFFFFF, so that
    // number comes from the edge list, along with both sides of each depth limit.
    std::mt19937 rng(seed);
    std::vector<unsigned long> v;
    std::set<unsigned long> seen;
    const unsigned long reach[] = {2048, 1ul << 22, 0xFFFFFFFFul};
    for (size_t i = 0; i < n; ++i) v.push_back(rng() % reach[i % 3]);
    for (unsigned long edge : {0ul, 2047ul, 2048ul, (1ul << 22) - 1, 1ul << 22, 0xFFFFFFFFul}) v.push_back(edge);
    std::vector<unsigned long> distinct;
    for (unsigned long x : v)
        if (seen.insert(x).second) distinct.push_back(x);
    // First occurrences stay in order. The result is usually shorter than n, since a third of the
    // draws fall among only 2048 numbers.
    return distinct;
}

TEST(Catalog, ArgumentErrors)
{
    EXPECT_EQ(T_CatalogOpen(nullptr, 4, 1, 0), 0);
    expect_mark(400);

    tagS_CataDesc c;
    ASSERT_EQ(T_CatalogOpen(&c, 16, 10, 1000), 1);
    unsigned char data[16] = {1};
    // The base is 1000, so 999 lies just below the range. A null descriptor reports the same mark
    // when writing.
    EXPECT_EQ(T_CatalogWrite(&c, 999, data, 16), 0);
    expect_mark(403);
    EXPECT_EQ(T_CatalogWrite(nullptr, 1000, data, 16), 0);
    expect_mark(403);
    // Fixed-size records need their exact length; one byte short is refused.
    EXPECT_EQ(T_CatalogWrite(&c, 1000, data, 15), 0);
    expect_mark(404);

    const unsigned char *r = data;
    // Below the base, a plain read just finds nothing and clears the pointer, while a read that
    // asks for creation fails.
    EXPECT_EQ(T_CatalogRead(&c, 999, 0, &r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(T_CatalogRead(&c, 999, 1, &r), -1);
    expect_mark(402);
    EXPECT_EQ(T_CatalogRead(nullptr, 1000, 0, &r), -1);
    expect_mark(401);
    T_CatalogClose(&c);

    ASSERT_EQ(T_CatalogOpen(&c, 0, 0, 0), 1);
    r = data;
    EXPECT_EQ(T_CatalogRead(&c, 5, 1, &r), -1); // variable-length records cannot be made empty
    expect_mark(401);
    EXPECT_EQ(r, nullptr);
    T_CatalogClose(&c);
    T_CatalogClose(nullptr);
}

TEST(Catalog, TreeGrowsALevelAtEachReach)
{
    tagS_CataDesc c;
    ASSERT_EQ(T_CatalogOpen(&c, 4, 1, 500), 1);
    EXPECT_EQ(c.depth, 0);
    EXPECT_EQ(read(&c, 500), ""); // reading creates nothing
    EXPECT_EQ(c.root, nullptr);

    unsigned long v = 11;
    // Offsets count from the base: 2047 is the last slot one level can reach, so 2048 needs a
    // second level and 2048 * 2048 = 1 << 22 a third.
    ASSERT_EQ(T_CatalogWrite(&c, 500 + 2047, reinterpret_cast<unsigned char *>(&v), 4), 1);
    EXPECT_EQ(c.depth, 1);
    void *first = c.root;
    v = 12;
    ASSERT_EQ(T_CatalogWrite(&c, 500 + 2048, reinterpret_cast<unsigned char *>(&v), 4), 1);
    EXPECT_EQ(c.depth, 2);
    EXPECT_EQ(reinterpret_cast<void *>(static_cast<Slot *>(c.root)[0]), first); // old root is the first child
    void *second = c.root;
    v = 13;
    ASSERT_EQ(T_CatalogWrite(&c, 500 + (1ul << 22), reinterpret_cast<unsigned char *>(&v), 4), 1);
    EXPECT_EQ(c.depth, 3);
    EXPECT_EQ(reinterpret_cast<void *>(static_cast<Slot *>(c.root)[0]), second);
    v = 14;
    // Three levels reach 2048 cubed, or 1 << 33 offsets, so even the highest 32-bit number adds no
    // fourth level.
    ASSERT_EQ(T_CatalogWrite(&c, 0xFFFFFFFFul, reinterpret_cast<unsigned char *>(&v), 4), 1);
    EXPECT_EQ(c.depth, 3);

    const unsigned long numbers[] = {500 + 2047, 500 + 2048, 500 + (1ul << 22), 0xFFFFFFFFul};
    for (int i = 0; i < 4; ++i) {
        const unsigned char *r;
        ASSERT_EQ(T_CatalogRead(&c, numbers[i], 0, &r), 4);
        EXPECT_EQ(*reinterpret_cast<const unsigned long *>(r), 11ul + i);
    }
    EXPECT_EQ(read(&c, 500), "");
    // Offset 4095 shares a leaf with the written offset 2048, so this read reaches an existing
    // node and finds an empty slot.
    EXPECT_EQ(read(&c, 500 + 4095), "");
    // nodes: three roots in turn, one under the second, two on each deeper path
    EXPECT_EQ(c.memory, 8192ul * (3 + 1 + 2 + 2));
    T_CatalogClose(&c);
    EXPECT_EQ(c.root, nullptr);
    EXPECT_EQ(c.depth, 0);
}

TEST(Catalog, InPlaceValues)
{
    for (unsigned size = 1; size <= 4; ++size) {
        tagS_CataDesc c;
        ASSERT_EQ(T_CatalogOpen(&c, size, 1, 0), 1);
        std::map<unsigned long, unsigned long> ref;
        std::mt19937 rng(size);
        for (unsigned long n : spread(size, 3000)) {
            // Keeps the low size bytes: size 3 gives the mask 0xFFFFFF. Size 4 is handled apart
            // because shifting a 32-bit value by 32 is undefined.
            unsigned long v = rng() & (size == 4 ? 0xFFFFFFFFul : (1ul << (8 * size)) - 1);
            ASSERT_EQ(T_CatalogWrite(&c, n, reinterpret_cast<unsigned char *>(&v), size), 1);
            ref[n] = v;
        }
        for (const auto &e : ref) {
            const unsigned char *r = nullptr;
            const int n = T_CatalogRead(&c, e.first, 0, &r);
            ASSERT_EQ(n, e.second ? int(size) : 0) << e.first; // a stored 0 is absent
            unsigned long got = 0;
            // Runs for stored zeros too, so the pointer must be valid even when the length is 0.
            // The low bytes come first, and the rest of got stays 0.
            memcpy(&got, r, size);
            ASSERT_EQ(got, e.second) << e.first;
        }
        EXPECT_EQ(T_CatalogWrite(&c, 1, reinterpret_cast<unsigned char *>(&c), size + 1), 0);
        expect_mark(404);
        T_CatalogClose(&c);
    }

    tagS_CataDesc c;
    ASSERT_EQ(T_CatalogOpen(&c, 4, 1, 0), 1);
    unsigned long zero = 0;
    ASSERT_EQ(T_CatalogWrite(&c, 7, reinterpret_cast<unsigned char *>(&zero), 4), 1);
    // The result pointer is optional when only the length matters.
    EXPECT_EQ(T_CatalogRead(&c, 7, 0, nullptr), 0);
    T_CatalogClose(&c);
}

TEST(Catalog, PooledRecords)
{
    struct Rec { unsigned long number; char text[20]; };
    tagS_CataDesc c;
    ASSERT_EQ(T_CatalogOpen(&c, sizeof(Rec), 100, 10), 1);
    EXPECT_GT(c.memory, 0ul); // the pool's first block
    const unsigned long opened = c.memory;

    std::vector<unsigned long> numbers = spread(3, 3000);
    // Lifts the numbers above the base of 10. Those near the top stay as they are, because
    // 0xFFFFFFFF + 10 would wrap to 9, below the base.
    for (unsigned long &n : numbers) n = n > 0xFFFFFFF0ul ? n : n + 10;
    // The creation steps further down need 12345 to be absent.
    ASSERT_EQ(std::count(numbers.begin(), numbers.end(), 12345ul), 0);
    for (unsigned long n : numbers) {
        Rec r = {n, {}};
        snprintf(r.text, sizeof r.text, "rec %lu", n);
        ASSERT_EQ(T_CatalogWrite(&c, n, reinterpret_cast<unsigned char *>(&r), sizeof r), 1);
    }
    // a second write replaces the contents in place
    const unsigned char *before = nullptr, *after = nullptr;
    ASSERT_EQ(T_CatalogRead(&c, numbers[0], 0, &before), int(sizeof(Rec)));
    Rec changed = {numbers[0], "changed"};
    ASSERT_EQ(T_CatalogWrite(&c, numbers[0], reinterpret_cast<unsigned char *>(&changed), sizeof changed), 1);
    ASSERT_EQ(T_CatalogRead(&c, numbers[0], 0, &after), int(sizeof(Rec)));
    EXPECT_EQ(before, after);
    EXPECT_STREQ(reinterpret_cast<const Rec *>(after)->text, "changed");

    // Starts at 1 because record 0 now holds the changed text.
    for (size_t i = 1; i < numbers.size(); ++i) {
        const unsigned char *p;
        ASSERT_EQ(T_CatalogRead(&c, numbers[i], 0, &p), int(sizeof(Rec)));
        const Rec *r = reinterpret_cast<const Rec *>(p);
        ASSERT_EQ(r->number, numbers[i]);
        ASSERT_EQ("rec " + std::to_string(numbers[i]), r->text);
    }

    // the total counts the nodes and every pool chunk the records took
    const unsigned long pool_part = c.memory - opened - 8192ul * count_nodes(c.root, c.depth);
    const unsigned long records = numbers.size() * sizeof(Rec);
    EXPECT_EQ(pool_part % 4096, 0ul);
    EXPECT_GE(pool_part + 4096, records);
    // Allows two percent overhead plus 8192 bytes: 2800 records of 24 bytes take 67200, so the
    // limit is 76736. The block taken at opening is already subtracted, which is why the lower
    // bound adds 4096 back.
    EXPECT_LE(pool_part, records + records / 50 + 8192);

    // create: a zero-filled record to fill in place, length 0 the first time
    const unsigned char *made = nullptr;
    ASSERT_EQ(T_CatalogRead(&c, 9, 1, &made), -1); // below the base
    ASSERT_EQ(T_CatalogRead(&c, 12345, 0, &made), 0);
    EXPECT_EQ(made, nullptr);
    // Length 0 here does not mean failure or absence; the non-null pointer shows that a record was
    // made. Writing through it changes the stored record, as the next read confirms.
    ASSERT_EQ(T_CatalogRead(&c, 12345, 1, &made), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(made), sizeof(Rec)), std::string(sizeof(Rec), '\0'));
    const_cast<Rec *>(reinterpret_cast<const Rec *>(made))->number = 77;
    const unsigned char *again = nullptr;
    ASSERT_EQ(T_CatalogRead(&c, 12345, 1, &again), int(sizeof(Rec)));
    EXPECT_EQ(again, made);
    EXPECT_EQ(reinterpret_cast<const Rec *>(again)->number, 77ul);

    T_CatalogClose(&c);
    EXPECT_EQ(c.memory, 0ul);
    EXPECT_EQ(c.pool, nullptr);
}

TEST(Catalog, VariableLengthRecordsAcrossChunks)
{
    tagS_CataDesc c;
    ASSERT_EQ(T_CatalogOpen(&c, 0, 0, 0), 1);
    std::mt19937 rng(4);
    std::map<unsigned long, std::string> ref;
    for (unsigned long n : spread(5, 600)) {
        // mostly short records, some longer than a chunk's data
        size_t len = rng() % 7 == 0 ? rng() % 50000 : rng() % 300;
        std::string s(len, '\0');
        for (char &ch : s) ch = static_cast<char>(rng());
        ASSERT_EQ(T_CatalogWrite(&c, n, reinterpret_cast<unsigned char *>(s.data()), len), 1);
        ref.emplace(n, s); // a later write of the same number keeps the first record
    }
    for (const auto &e : ref) ASSERT_EQ(read(&c, e.first), e.second) << e.first;

    // the total is the nodes and chunks; the chunks are packed to a few bytes each
    size_t chunks = 0;
    // A chunk's first word links to the next chunk in the list and its second counts the bytes
    // used. These eight bytes leave 16376 of 16384 for data.
    for (void **p = static_cast<void **>(c.chunks); p; p = static_cast<void **>(*p)) {
        ++chunks;
        EXPECT_LE(reinterpret_cast<unsigned int *>(p)[1], 16376u); // bytes used stay inside the chunk
    }
    EXPECT_EQ(c.memory, chunks * 16384 + count_nodes(c.root, c.depth) * 8192);
    size_t bytes = 0;
    for (const auto &e : ref) bytes += e.second.size();
    EXPECT_GE(chunks * 16376, bytes);
    // The allowance is 12 bytes lost per chunk, 8 bytes of prefixes per record, and one chunk that
    // may be almost empty.
    EXPECT_LE(chunks * (16376 - 12), bytes + 8 * ref.size() + 16376);
    T_CatalogClose(&c);
}

TEST(Catalog, OneAndSeveralPieces)
{
    tagS_CataDesc c;
    ASSERT_EQ(T_CatalogOpen(&c, 0, 0, 100), 1);
    std::string small = "first";
    ASSERT_EQ(T_CatalogWrite(&c, 100, reinterpret_cast<unsigned char *>(small.data()), small.size()), 1);
    std::string other = "second";
    // Writing an existing variable-length number succeeds but leaves the first contents, unlike
    // pooled records, which are overwritten.
    ASSERT_EQ(T_CatalogWrite(&c, 100, reinterpret_cast<unsigned char *>(other.data()), other.size()), 1);
    EXPECT_EQ(read(&c, 100), "first");
    EXPECT_EQ(c.memory, 8192ul + 16384);

    // a single piece is read where it lies: just after its one-byte prefix
    const unsigned char *r;
    ASSERT_EQ(T_CatalogRead(&c, 100, 0, &r), 5);
    EXPECT_EQ(r, static_cast<unsigned char *>(c.chunks) + 8 + 1);

    // 40000 bytes: the rest of the first chunk, a whole one, and the last piece
    std::string big(40000, '\0');
    // The i * 7 part repeats every 256 bytes; adding i / 251 makes the repeats differ, so
    // misplaced or swapped pieces show up.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_EQ(T_CatalogWrite(&c, 101, reinterpret_cast<unsigned char *>(big.data()), big.size()), 1);
    EXPECT_EQ(c.memory, 8192ul + 3 * 16384);
    const unsigned int *newest = static_cast<const unsigned int *>(c.chunks);
    // The list runs from newest to oldest, so two links lead from the third chunk back to the
    // first.
    const unsigned int *oldest = *reinterpret_cast<unsigned int *const *>(*reinterpret_cast<void *const *>(newest));
    EXPECT_EQ(oldest[1], 16376u); // the first chunk was filled to its last byte
    // "first" used 6 bytes, leaving 16370; 7 go to overhead and 16363 to data. The whole chunk
    // carries 16376 - 7 = 16369. The last piece holds the remaining 7268 bytes plus a two-byte
    // prefix, 7270 in all.
    EXPECT_EQ(newest[1], 40000u - 16363 - 16369 + 2);
    ASSERT_EQ(T_CatalogRead(&c, 101, 0, &r), 40000);
    // Pieces in several chunks cannot be read in place, so they are joined in the descriptor's
    // buffer, whose size is rounded up: 39 steps give 39936, too few, so 40 are taken.
    EXPECT_EQ(r, c.buffer);
    EXPECT_EQ(c.bufsize, 40960u); // whole steps of 1024
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r), 40000), big);

    // the next record starts after the last piece and reads in place again
    ASSERT_EQ(T_CatalogWrite(&c, 102, reinterpret_cast<unsigned char *>(other.data()), other.size()), 1);
    EXPECT_EQ(read(&c, 102), "second");
    EXPECT_EQ(read(&c, 100), "first");
    std::string empty;
    // Null data is accepted when the length is 0.
    ASSERT_EQ(T_CatalogWrite(&c, 103, nullptr, 0), 1);
    EXPECT_EQ(read(&c, 103), empty);
    T_CatalogClose(&c);
}

// A zero-filled descriptor is an empty variable-length catalog from base 0: the
// level table was filled at start-up, before any catalog was opened.
TEST(Catalog, ZeroDescriptorWorksFromStartUp)
{
    tagS_CataDesc c;
    memset(&c, 0, sizeof c);
    std::string s = "deep";
    ASSERT_EQ(T_CatalogWrite(&c, 0x12345678, reinterpret_cast<unsigned char *>(s.data()), s.size()), 1);
    EXPECT_EQ(c.depth, 3);
    EXPECT_EQ(read(&c, 0x12345678), "deep");
    // The neighbouring number falls in the next slot of the same leaf, so the whole path exists
    // and only the slot is empty.
    EXPECT_EQ(read(&c, 0x12345679), "");
    T_CatalogClose(&c);
}

} // namespace
