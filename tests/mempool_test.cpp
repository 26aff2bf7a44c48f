/*
 * Checks the library's growable memory blocks and its memory pools by return values, addresses,
 * reached sizes and the error state. The block tests pass one pointer from call to call, since a
 * successful call may move the block and a failing one frees it, so the old pointer must not be
 * used again. The pool tests share a fixture whose build has to run first; they then read the
 * pool's growth counter right after an allotment to tell whether it was served from memory at hand
 * or from a new chunk or block. Error cases compare the code and the prompt text.
 */
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

const unsigned long kNoMemory = 17010; // 17009 as captured under the runtime's ENOMEM
// The traced calls take this path and a line number, but the prompts expected below show just the
// last part of the path and the line, as in {4@pool}#10.
const char kPoolFile[] = "..\\..\\tests\\pool";

uintptr_t at(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// ---- growable blocks ------------------------------------------------------------

TEST(MemResize, RoundsToTheGranularity)
{
    struct Case { unsigned int size, granularity, reached; };
    // The results fit a granularity above 1 that is raised to a power of two between 1024 and
    // 16384. So 3000 acts as 4096, 9000 as 16384, and 100000 stays at 16384, which takes 40000 up
    // to 3 * 16384 = 49152. Granularities 0 and 1 leave the size as it is.
    const Case cases[] = {
        {100, 4096, 4096}, {5000, 4096, 8192}, {100, 3000, 4096}, {8192, 4096, 8192},
        {3000, 1025, 4096}, {1, 9000, 16384}, {40000, 100000, 49152}, {1500, 1, 1500}, {1500, 0, 1500},
        // size 0 is rounded before it is refused: a granularity above 1 makes it one unit
        {0, 1024, 1024}, {0, 2, 1024}, {0, 9000, 16384},
    };
    for (const Case &c : cases) {
        void *block = T_MemAlloc(10, 0);
        memcpy(block, "012345678", 10);
        // Starts at a value that no row expects, so a call that leaves it untouched is noticed.
        unsigned int reached = 7;
        ASSERT_EQ(T_MemResize(&block, c.size, c.granularity, &reached), 1) << c.size << "/" << c.granularity;
        EXPECT_EQ(reached, c.reached) << c.size << "/" << c.granularity;
        EXPECT_STREQ(static_cast<char *>(block), "012345678");
        memset(block, 1, reached); // the whole size reached is ours
        T_MemFree(block);
    }
    void *fresh = nullptr;
    EXPECT_EQ(T_MemResize(&fresh, 10, 0, nullptr), 1); // no block: a fresh one; reached may be null
    EXPECT_NE(fresh, nullptr);
    T_MemFree(fresh);
}

TEST(MemResize, FailureFreesTheBlock)
{
    struct Case { unsigned int size, granularity; unsigned long code; std::string prompt; };
    // With granularity 0 or 1 a size of 0 is not rounded up, so it stays 0 and is refused as an
    // argument. The memory failures carry the size asked for in the prompt: 0xFFFFF001 rounded up
    // to a multiple of 4096 is 2^32, printed as 4294967296.
    const Case cases[] = {
        {0, 0, 17496, "#5"},
        {0, 1, 17496, "#5"},
        {0xFFFFFF00u, 0, kNoMemory, "4294967040"},
        {0xFFFFF001u, 4096, kNoMemory, "4294967296"}, // rounding past 32 bits, not a wrapped size
    };
    for (const Case &c : cases) {
        void *block = T_MemAlloc(64, 0);
        unsigned int reached = 7;
        T_ClearError();
        // The block is not freed here after the call: a failure has to free it and set the
        // caller's pointer to null.
        EXPECT_EQ(T_MemResize(&block, c.size, c.granularity, &reached), 0);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(reached, 0u);
        EXPECT_EQ(T_GetLastError(), c.code);
        EXPECT_EQ(prompt(), c.prompt);
    }
    void *block = T_MemAlloc(64, 0);
    EXPECT_EQ(T_MemTraceResize(&block, 0, 0, nullptr, kPoolFile, 4), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(prompt(), "{4@pool}#10");
    // Here the address of the block pointer is itself null, which gives the same prompt as a size
    // of 0.
    EXPECT_EQ(T_MemResize(nullptr, 10, 0, nullptr), 0);
    EXPECT_EQ(prompt(), "#5");
}

TEST(MemIncrease, GrowsAndZeroesTheAddedBytes)
{
    char *p = static_cast<char *>(T_MemAlloc(4, 0));
    memcpy(p, "abcd", 4);
    p = static_cast<char *>(T_MemIncrease(p, 4, 60000, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 4), "abcd");
    for (int i = 4; i < 60004; ++i) ASSERT_EQ(p[i], 0) << i;
    // With 0 bytes to add the block must stay where it is, so the pointer is compared and not just
    // checked for null.
    EXPECT_EQ(T_MemIncrease(p, 60004, 0, 0), p); // nothing to add
    p = static_cast<char *>(T_MemTraceIncrease(p, 60004, 10, 1, kPoolFile, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 4), "abcd");
    T_MemFree(p);
}

TEST(MemIncrease, FailuresFreeTheBlock)
{
    struct Case { void *(*call)(void *); unsigned long code; const char *prompt; };
    // Lambdas without captures convert to plain function pointers, so plain and traced calls share
    // one table. The third row asks for 64 + (0xFFFFFF00 - 64) = 4294967040 bytes, which fits 32
    // bits but not the heap; the fourth sums to 4294967344, and the prompt must show that sum
    // unwrapped.
    const Case cases[] = {
        {[](void *b) { return T_MemIncrease(b, 0, 0, 0); }, 17496, "#3"},
        {[](void *b) { return T_MemTraceIncrease(b, 0, 0, 0, kPoolFile, 2); }, 17496, "{2@pool}#8"},
        {[](void *b) { return T_MemIncrease(b, 64, 0xFFFFFF00u - 64, 0); }, kNoMemory, "4294967040"},
        {[](void *b) { return T_MemIncrease(b, 64, 0xFFFFFFF0u, 0); }, kNoMemory, "4294967344"}, // beyond 32 bits
    };
    for (const Case &c : cases) {
        T_ClearError();
        EXPECT_EQ(c.call(T_MemAlloc(64, 0)), nullptr);
        EXPECT_EQ(T_GetLastError(), c.code);
        EXPECT_EQ(prompt(), c.prompt);
    }
    T_ClearError();
    EXPECT_EQ(T_MemIncrease(nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(prompt(), "#3");
}

TEST(MemPagealloc, GrowsOnlyWhenTooSmall)
{
    unsigned int reached = 0;
    void *block = T_MemPagealloc(nullptr, 0, 100, &reached);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reached, T_MemPagesize());
    // Brings the block to exactly 8192 bytes, as granularity 0 does not round. The resize may move
    // it, so p is taken from block afterwards.
    void *p = T_MemResize(&block, 8192, 0, nullptr) ? block : nullptr;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(T_MemPagealloc(p, 8192, 100, &reached), p);
    EXPECT_EQ(reached, 8192u);
    p = T_MemPagealloc(p, 8192, 8193, &reached);
    EXPECT_EQ(reached, 12288u);
    // The kilobyte variant rounds to 1024: 12289 becomes 13 * 1024 = 13312, where whole pages
    // would give 16384.
    p = T_MemKiloalloc(p, 12288, 12289, &reached);
    EXPECT_EQ(reached, 13312u);
    p = T_MemTraceKiloalloc(p, 13312, 13000, &reached, kPoolFile, 1);
    EXPECT_EQ(reached, 13312u);
    p = T_MemTracePagealloc(p, 13312, 13313, &reached, kPoolFile, 1);
    EXPECT_EQ(reached, 16384u);
    ASSERT_NE(p, nullptr);
    T_ClearError();
    // Rounding 0xFFFFFC01 up to a multiple of 1024 gives 2^32, so this has to fail as out of
    // memory and not wrap to a tiny block.
    EXPECT_EQ(T_MemKiloalloc(p, 16384, 0xFFFFFC01u, &reached), nullptr); // fails, and p is gone
    EXPECT_EQ(reached, 0u);
    EXPECT_EQ(T_GetLastError(), kNoMemory);
    // needed 0 still reaches one whole page or kilobyte
    T_ClearError();
    struct Grow { void *(*call)(void *, unsigned int *); unsigned int reached; };
    const Grow grows[] = {
        {[](void *b, unsigned int *r) { return T_MemPagealloc(b, 0, 0, r); }, T_MemPagesize()},
        {[](void *b, unsigned int *r) { return T_MemKiloalloc(b, 0, 0, r); }, 1024},
        {[](void *b, unsigned int *r) { return T_MemTraceKiloalloc(b, 0, 0, r, kPoolFile, 2); }, 1024},
    };
    for (const Grow &g : grows) {
        // Runs once without a block and once with an 8-byte block that the call is told has size
        // 0; both must end at the same reached size.
        for (void *start : {static_cast<void *>(nullptr), T_MemAlloc(8, 0)}) {
            p = g.call(start, &reached);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reached, g.reached);
            memset(p, 1, reached);
            T_MemFree(p);
        }
    }
    EXPECT_EQ(T_GetLastError(), 0u);
}

// ---- pools ----------------------------------------------------------------------------

struct PoolFixture : ::testing::Test {
    tagHTMPOOL *pool = nullptr;
    // Points at a counter inside the library's keeping, set through the address given to
    // T_MemPoolBuild. After an allotment it holds the bytes newly taken for it, or 0 when existing
    // memory served.
    unsigned int *growth = nullptr;
    void build(unsigned int unit, unsigned int count, long limit = 0)
    {
        pool = T_MemPoolBuild(unit, count, limit, &growth, nullptr, 0);
        ASSERT_NE(pool, nullptr);
        ASSERT_NE(growth, nullptr);
    }
    void TearDown() override { T_MemPoolClose(pool); }
};

using MemPool = PoolFixture;

TEST_F(MemPool, FirstChunkServesUntilFull)
{
    build(16, 100);
    EXPECT_EQ(*growth, T_MemPagesize()); // the first block's size
    std::set<uintptr_t> items;
    unsigned int served = 0;
    for (;;) {
        char *p = static_cast<char *>(T_MemPoolAllot(pool, 16, 0, 0));
        ASSERT_NE(p, nullptr);
        // An allotment that reports growth comes from a second chunk, so the loop has to stop
        // before the checks against the first chunk's bounds.
        if (*growth) break;
        ASSERT_EQ(at(p) % 8, 0u);
        ASSERT_GE(at(p), at(pool));
        ASSERT_LE(at(p) + 16, at(pool) + T_MemPagesize()); // inside the pool's own block
        memset(p, 0xEE, 16);
        items.insert(at(p));
        ++served;
    }
    EXPECT_EQ(items.size(), served);
    // 250 items of 16 bytes are 4000 bytes, so with pages of 4096 bytes at most 96 may go to the
    // pool's own data.
    EXPECT_GE(served, 250u);
    EXPECT_EQ(*growth, T_MemPagesize()); // one more chunk of the chunk size
    EXPECT_NE(T_MemPoolAllot(pool, 16, 0, 0), nullptr);
    EXPECT_EQ(*growth, 0u);
}

TEST_F(MemPool, AlignmentCodes)
{
    build(1, 1000);
    struct Case { unsigned int code, alignment; };
    // The lowest set bit of the code gives the alignment, and 0 counts as 8: 6 is binary 110 and
    // aligns to 2, 12 is 1100 and aligns to 4, odd codes do not align.
    const Case cases[] = {{0, 8}, {8, 8}, {2, 2}, {6, 2}, {4, 4}, {12, 4}, {1, 1}, {3, 1}, {5, 1}, {7, 1}};
    for (const Case &c : cases) {
        char *a = static_cast<char *>(T_MemPoolAllot(pool, 3, 0, c.code));
        char *b = static_cast<char *>(T_MemPoolAllot(pool, 3, 0, c.code));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(at(b) % c.alignment, 0u) << c.code;
        // The gap between two 3-byte items may hold at most alignment - 1 bytes of padding;
        // without alignment they must touch, so no header sits between them.
        EXPECT_LT(b - a, static_cast<ptrdiff_t>(3 + c.alignment)) << c.code;
        EXPECT_GE(b - a, 3) << c.code;
        if (c.alignment == 1) {
            EXPECT_EQ(b - a, 3) << c.code;
        }
    }
}

TEST_F(MemPool, LargeRequestsGetBlocksOfTheirOwn)
{
    build(1, 1000, 100);
    const unsigned int chunk = T_MemPagesize();
    // leaves less than 99 bytes in the first chunk
    ASSERT_NE(T_MemPoolAllot(pool, chunk - 100, 0, 1), nullptr);
    ASSERT_EQ(*growth, 0u);
    // Once the current chunk has no room, the limit decides between a new
    // chunk and a block of its own; what fits the current chunk is served there.
    struct Case { unsigned int size, code, growth; };
    const Case cases[] = {
        {100, 1, 104},             // at the limit: own block, 4-byte header
        {100, 0, 108},             // 8-byte header when 8-aligned
        {chunk + 1, 1, chunk + 5}, // more than a chunk
        {99, 1, chunk},            // below the limit: a new chunk
        {100, 1, 0},               // which serves what fits, whatever the limit
    };
    // The rows depend on their order: the first three must leave the full chunk current, the
    // fourth opens a new chunk, and the fifth is served from that one.
    for (const Case &c : cases) {
        char *p = static_cast<char *>(T_MemPoolAllot(pool, c.size, 1, c.code));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*growth, c.growth) << c.size;
        for (unsigned int i = 0; i < c.size; ++i) ASSERT_EQ(p[i], 0) << i;
        if (c.code == 0) {
            EXPECT_EQ(at(p) % 8, 0u);
        }
    }
    // a limit below 64 means none: a request that fits no chunk still gets a block
    tagHTMPOOL *open = T_MemPoolBuild(1, 10, 63, &growth, nullptr, 0);
    // Building this pool redirected growth to its counter, so the checks from here on watch this
    // pool and not the fixture's.
    ASSERT_NE(T_MemPoolAllot(open, 2 * chunk, 0, 1), nullptr);
    EXPECT_EQ(*growth, 2 * chunk + 4);
    // The large block did not replace the first chunk, which still has room for 2000 bytes. After
    // that about 2096 of 4096 are left at best, too few for the 3000 below.
    EXPECT_NE(T_MemPoolAllot(open, 2000, 0, 1), nullptr);
    EXPECT_EQ(*growth, 0u);
    ASSERT_NE(T_MemPoolAllot(open, 3000, 0, 1), nullptr); // not in the rest of the first chunk
    EXPECT_EQ(*growth, chunk);
    T_MemPoolClose(open);
}

TEST_F(MemPool, FixedItemsAreReused)
{
    build(16, 10);
    char *a = static_cast<char *>(T_MemPoolAllot(pool, 16, 0, 0));
    char *b = static_cast<char *>(T_MemPoolAllot(pool, 16, 0, 0));
    memset(a, 0x77, 16);
    EXPECT_EQ(T_MemPoolReuse(pool, a), nullptr);
    EXPECT_EQ(T_MemPoolReuse(pool, b), nullptr);
    EXPECT_EQ(T_MemPoolAllot(pool, 16, 0, 0), b); // last given back, first out
    EXPECT_EQ(T_MemPoolAllot(pool, 16, 1, 0), a);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], 0);
    EXPECT_EQ(*growth, 0u);

    T_ClearError();
    // A pool built with unit 16 refuses a larger item instead of taking a block for it.
    EXPECT_EQ(T_MemPoolAllot(pool, 20, 0, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17496u);
    EXPECT_EQ(prompt(), "#14");

    // a pool of any sizes keeps no free list
    tagHTMPOOL *any = T_MemPoolBuild(2, 100, 0, nullptr, nullptr, 0);
    void *item = T_MemPoolAllot(any, 16, 0, 0);
    T_MemPoolReuse(any, item);
    EXPECT_NE(T_MemPoolAllot(any, 16, 0, 0), item);
    T_MemPoolClose(any);
}

TEST_F(MemPool, ResetWithAndWithoutKeepingChunks)
{
    build(1, 3000);
    const unsigned int chunk = T_MemPagesize();
    ASSERT_EQ(*growth, chunk);
    auto fill = [&] {
        unsigned int grown = 0;
        std::vector<char *> items;
        for (int i = 0; i < 12; ++i) {
            // Two items of 1500 bytes fit a 4096-byte chunk and a third does not, so 12 items need
            // six chunks, five of them new: 5 * 4096 = 20480 bytes of growth.
            items.push_back(static_cast<char *>(T_MemPoolAllot(pool, 1500, 0, 0)));
            grown += *growth;
        }
        T_MemPoolAllot(pool, 3 * chunk, 0, 0); // a large block, gone at every reset
        return std::make_pair(grown, items);
    };
    auto [first_growth, first_items] = fill();
    EXPECT_GT(first_growth, 3 * chunk);

    T_MemPoolReset(pool, 1);
    auto [kept_growth, kept_items] = fill();
    EXPECT_EQ(kept_growth, 0u);                // the kept chunks serve again
    EXPECT_EQ(kept_items[0], first_items[0]);  // the first chunk first

    T_MemPoolReset(pool, 0);
    auto [fresh_growth, fresh_items] = fill();
    EXPECT_EQ(fresh_growth, first_growth);     // only the first chunk stayed
    EXPECT_EQ(fresh_items[0], first_items[0]);
}

TEST(MemPoolBuild, ArgumentErrors)
{
    struct Case { unsigned int unit, count; const char *file; const char *prompt; };
    const Case cases[] = {
        {0, 10, nullptr, "#11"},
        {10, 0, kPoolFile, "{3@pool}#11"},
        {0x10000, 0x10000, nullptr, "#11"},  // 2^32: overflows 32 bits
    };
    for (const Case &c : cases) {
        // growth starts at a valid address, so the null expected below must have been written by
        // the failing build.
        unsigned int dummy, *growth = &dummy;
        T_ClearError();
        EXPECT_EQ(T_MemPoolBuild(c.unit, c.count, 0, &growth, c.file, 3), nullptr);
        EXPECT_EQ(growth, nullptr);
        EXPECT_EQ(T_GetLastError(), 17496u);
        EXPECT_EQ(prompt(), c.prompt);
    }
    T_ClearError();
    EXPECT_EQ(T_MemPoolAllot(nullptr, 4, 0, 0), nullptr);
    EXPECT_EQ(prompt(), "#12");
    tagHTMPOOL *pool = T_MemPoolBuild(1, 1, -5, nullptr, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(T_MemPoolAllot(pool, 0, 0, 0), nullptr);
    EXPECT_EQ(prompt(), "#12");
    T_MemPoolClose(pool);
    T_MemPoolClose(nullptr);
    T_MemPoolReset(nullptr, 1);
    EXPECT_EQ(T_MemPoolReuse(nullptr, &pool), nullptr);
    // a pool too large for the heap
    T_ClearError();
    // The product fits 32 bits, so the argument check lets it pass and the failure must come from
    // the allocation, with the memory code and not 17496.
    EXPECT_EQ(T_MemPoolBuild(0xFFFF0000u, 1, 0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), kNoMemory);
}

} // namespace
