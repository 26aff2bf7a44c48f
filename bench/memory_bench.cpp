// Allocation, pools, tracing and the AVL tree beside their peers: msvcrt
// malloc/free and std::map.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "benchkit.h"
#include "nuvkit32.h"

namespace {

// The number of blocks held at once: each pair function allocates all 64 before it frees the
// first, so an allocator cannot just hand the same block back each time.
const int kBatch = 64;

// 16 to 4096 bytes, mixed
unsigned int batch_size(int i) { return 16u << (i % 9); }

// Sizes cycle through 16, 32, 64 and on to 4096 every nine blocks, and blocks are freed in the
// order they were allocated. malloc_pair and traced_pair keep the same sizes and order, so the
// times differ by the allocator alone.
void alloc_pair()
{
    void *blocks[kBatch];
    for (int i = 0; i < kBatch; ++i) blocks[i] = T_MemAlloc(batch_size(i), 0);
    for (int i = 0; i < kBatch; ++i) T_MemFree(blocks[i]);
}

void malloc_pair()
{
    void *blocks[kBatch];
    for (int i = 0; i < kBatch; ++i) blocks[i] = malloc(batch_size(i));
    for (int i = 0; i < kBatch; ++i) free(blocks[i]);
}

void traced_pair()
{
    void *blocks[kBatch];
    for (int i = 0; i < kBatch; ++i) blocks[i] = T_MemTraceAlloc(batch_size(i), 0, __FILE__, __LINE__);
    for (int i = 0; i < kBatch; ++i) T_MemFree(blocks[i]);
}

// node must stay the first member: the tree hands out node pointers, and the comparison functions
// cast them straight back to Item.
struct Item {
    tagS_AVLNode node;
    int key;
};

int NUVCALL cmp_key(const void *key, const tagS_AVLNode *n)
{
    const int k = *static_cast<const int *>(key), m = reinterpret_cast<const Item *>(n)->key;
    return k < m ? -1 : k > m;
}

// Must order items exactly as cmp_key does. Insertion uses this one and searching the other, so a
// difference would send a search down the wrong branch.
int NUVCALL cmp_node(const tagS_AVLNode *a, const tagS_AVLNode *b)
{
    const int x = reinterpret_cast<const Item *>(a)->key, y = reinterpret_cast<const Item *>(b)->key;
    return x < y ? -1 : x > y;
}

} // namespace

int main()
{
    benchkit::compare("T_MemAlloc+T_MemFree 16-4096 vs malloc+free", alloc_pair, malloc_pair, 4000);

    {
        const int n = 1000;
        tagHTMPOOL *pool = T_MemPoolBuild(16, n, 0, nullptr, nullptr, 0);
        std::vector<void *> blocks(n);
        benchkit::compare("T_MemPoolAllot 16 bytes vs malloc+free",
                          [&] {
                              for (int i = 0; i < n; ++i) benchkit::keep(T_MemPoolAllot(pool, 16, 0, 4));
                              // One reset takes the place of n single frees, and it must come each
                              // round before the pool is allotted from again. The peer has to
                              // store its pointers in blocks to free them one by one.
                              T_MemPoolReset(pool, 1);
                          },
                          [&] {
                              for (int i = 0; i < n; ++i) blocks[i] = malloc(16);
                              for (int i = 0; i < n; ++i) free(blocks[i]);
                          },
                          500);
        T_MemPoolClose(pool);
    }

    {
        const int n = 100000;
        std::vector<int> keys(n);
        std::iota(keys.begin(), keys.end(), 0);
        std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
        std::vector<Item> items(n);
        for (int i = 0; i < n; ++i) items[i].key = keys[i];
        tagS_AVLNode *root = nullptr;
        std::map<int, int> map;
        benchkit::compare("T_AVLInsertNode 100000 keys vs std::map insert",
                          [&] {
                              // Clearing root is enough to start over, because the nodes live
                              // inside items and are linked anew each round. items must not be
                              // resized while the tree is in use, as that would move the nodes.
                              root = nullptr;
                              for (Item &it : items) T_AVLInsertNode(&root, cmp_node, &it.node);
                          },
                          [&] {
                              // Freeing the previous round's nodes falls within the peer's time.
                              map.clear();
                              for (int k : keys) map.emplace(k, k);
                          },
                          3);
        // A second seed makes the search order differ from the insertion order. The tree is
        // unaffected because each Item holds its own copy of the key.
        std::shuffle(keys.begin(), keys.end(), std::mt19937(8));
        benchkit::compare("T_AVLSearchTree 100000 keys vs std::map find",
                          [&] {
                              for (int k : keys) benchkit::keep(T_AVLSearchTree(root, cmp_key, &k));
                          },
                          [&] {
                              // Dereferencing the result without a check is valid only because
                              // every key was inserted above.
                              for (int k : keys) benchkit::keep(&*map.find(k));
                          },
                          5);
    }

    // Tracing cannot be turned off again: the untraced pair is timed first.
    const int rounds = 4000;
    // compare would alternate the two sides, so each is timed on its own here and the line is
    // printed in the same format by hand.
    double plain = benchkit::time_best(alloc_pair, rounds, 7);
    T_MemTraceStart();
    double traced = benchkit::time_best(traced_pair, rounds, 7);
    printf("%-48s ours %9.3f ms  peer %9.3f ms  ratio %.3f\n", "T_MemTraceAlloc traced vs untraced pair",
           traced * 1e3, plain * 1e3, traced / plain);
    return 0;
}
