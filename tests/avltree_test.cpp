/*
 * Checks the T_AVL functions on small trees of integer keys: insertion, deletion, search, travel,
 * verification and the conversion of a tree into a chain. Most tests fill a Pool, which owns the
 * nodes, and pass the comparators and callbacks defined here to the library. Results are then
 * judged from three sides: shape shows the exact links, in_order or collect shows the key
 * sequence, and T_AVLVerifyTree checks order and balance. The random test adds a std::set that
 * goes through the same changes.
 */
#include <stdint.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvkit32.h"

namespace {

// The node has to stay the first member, because key_of turns a node pointer straight into an Item
// pointer.
struct Item {
    tagS_AVLNode node;
    int key;
};

// As a key, this address selects the greatest node and null the least. cmp_key would read an int
// through either, so the tree must recognise both before it compares.
const void *const kRightmost = reinterpret_cast<const void *>(~uintptr_t(0));

int key_of(const tagS_AVLNode *n) { return reinterpret_cast<const Item *>(n)->key; }

int NUVCALL cmp_key(const void *key, const tagS_AVLNode *n)
{
    int k = *static_cast<const int *>(key), m = key_of(n);
    return k < m ? -1 : k > m;
}

int NUVCALL cmp_node(const tagS_AVLNode *a, const tagS_AVLNode *b)
{
    return key_of(a) < key_of(b) ? -1 : key_of(a) > key_of(b);
}

// Items of one test, owned here so that the tree never frees them.
struct Pool {
    // The key is the index, so keys run from 0 to 2047. The vector is never resized, which keeps
    // the addresses of linked nodes valid.
    std::vector<Item> items = std::vector<Item>(2048);
    tagS_AVLNode *root = nullptr;
    tagS_AVLNode *node(int key)
    {
        Item &it = items.at(key);
        // Wipes the links as well, so this must not be called for a key that is still in the tree.
        it = Item{};
        it.key = key;
        return &it.node;
    }
    // A key already present is offered as a second node, which must stay out.
    void insert(std::initializer_list<int> keys)
    {
        for (int k : keys) {
            Item twin{};
            twin.key = k;
            bool present = T_AVLSearchTree(root, cmp_key, &k) != nullptr;
            // The insert returns 1 for a duplicate too, so only the search after it shows which
            // node is in the tree. A linked twin would leave a dangling pointer, as it lives for
            // just one turn of the loop.
            ASSERT_EQ(T_AVLInsertNode(&root, cmp_node, present ? &twin.node : node(k)), 1);
            ASSERT_NE(T_AVLSearchTree(root, cmp_key, &k), &twin.node);
        }
    }
    void remove(int key) { T_AVLDeleteNode(&root, cmp_key, &key, forget, nullptr); }
    static void NUVCALL forget(tagS_AVLNode *, void *) {}
};

// "key(left,right)" in pre-order; empty subtrees print as nothing.
std::string shape(const tagS_AVLNode *n)
{
    // The comma stays when one child is missing, so 80 with only a right child 90 prints as
    // "80(,90)" and cannot be taken for a left child.
    if (!n) return "";
    std::string s = std::to_string(key_of(n));
    if (n->left || n->right) {
        s += '(';
        s += shape(n->left);
        s += ',';
        s += shape(n->right);
        s += ')';
    }
    return s;
}

int height(const tagS_AVLNode *n) { return n ? 1 + std::max(height(n->left), height(n->right)) : 0; }

int NUVCALL collect(const tagS_AVLNode *n, void *arg)
{
    static_cast<std::vector<int> *>(arg)->push_back(key_of(n));
    return 1;
}

std::vector<int> in_order(const tagS_AVLNode *root)
{
    std::vector<int> keys;
    T_AVLTravelTree(root, collect, &keys, 0);
    return keys;
}

TEST(AVLTree, RepairCasesGiveBalancedShapes)
{
    // Each row forces one repair; a wrong rotation or balance shows in the
    // shape or in the verifier.
    struct Case { std::vector<int> insert, remove; const char *shape; };
    // A positive balance means that the left side is higher. A deleted node with two children is
    // replaced by its predecessor at balance 1 and by its successor otherwise. When 5 leaves the
    // tree of 5, 3, 8, 2, 4, 7, 9, 1, its predecessor 4 takes the root; 3 is left with 2 and 1 on
    // one side, and a single rotation makes that side 2(1,3).
    const Case cases[] = {
        {{3, 2, 1}, {}, "2(1,3)"},                                      // left single
        {{1, 2, 3}, {}, "2(1,3)"},                                      // right single
        {{3, 1, 2}, {}, "2(1,3)"},                                      // left double, new node
        {{1, 3, 2}, {}, "2(1,3)"},                                      // right double, new node
        {{50, 20, 80, 10, 30, 25}, {}, "30(20(10,25),50(,80))"},        // left double, G leans left
        {{50, 20, 80, 10, 30, 35}, {}, "30(20(10,),50(35,80))"},        // left double, G leans right
        {{50, 20, 80, 70, 90, 65}, {}, "70(50(20,65),80(,90))"},        // right double, G leans left
        {{50, 20, 80, 70, 90, 75}, {}, "70(50(20,),80(75,90))"},        // right double, G leans right
        {{2, 1, 4, 3, 5}, {1}, "4(2(,3),5)"},                           // left shrank, right child even
        {{4, 2, 5, 1, 3}, {5}, "2(1,4(3,))"},                           // right shrank, left child even
        {{2, 1, 3, 4}, {1}, "3(2,4)"},                                  // left shrank, single repair
        {{3, 2, 4, 1}, {4}, "2(1,3)"},                                  // right shrank, single repair
        {{3, 1, 5, 4}, {1}, "4(3,5)"},                                  // left shrank, double repair
        {{3, 1, 5, 2}, {5}, "2(1,3)"},                                  // right shrank, double repair
        {{5, 3, 8, 2, 4, 7, 9, 1}, {5}, "4(2(1,3),8(7,9))"},            // balance 1: predecessor, not a child
        {{5, 3, 8, 2}, {5}, "3(2,8)"},                                  // balance 1: predecessor is the child
        {{5, 3, 8, 2, 4, 7, 9}, {5}, "7(3(2,4),8(,9))"},                // balance 0: successor
        {{5, 3, 8, 9}, {5}, "8(3,9)"},                                  // balance -1: successor is the child
        {{8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15, 16}, {8}, "9(4(2(1,3),6(5,7)),12(10(,11),14(13,15(,16))))"},
    };
    for (const Case &c : cases) {
        Pool p;
        for (int k : c.insert) p.insert({k});
        for (int k : c.remove) p.remove(k);
        std::string where = shape(p.root);
        EXPECT_EQ(where, c.shape);
        EXPECT_EQ(T_AVLVerifyTree(p.root, cmp_node), nullptr) << where;
    }
}

TEST(AVLTree, RandomSequencesStaySoundAgainstAReferenceSet)
{
    // The fixed seed repeats the same sequence on each run, so the range and step in a failure
    // message are enough to reproduce it.
    std::mt19937 rng(20261223);
    // With 16 keys, duplicates and an emptied tree come up often; with 2000 the tree grows deep.
    // The upper limit must stay within the pool's 2048 slots.
    for (int range : {16, 300, 2000}) {
        Pool p;
        std::set<int> reference;
        for (int step = 0; step < 12000; ++step) {
            int key = static_cast<int>(rng() % range);
            int action = static_cast<int>(rng() % 10);
            if (action < 5) {
                p.insert({key});
                reference.insert(key);
            } else if (action < 9) {
                p.remove(key);
                reference.erase(key);
            } else {
                // the ends, by the special keys
                const void *end = (rng() & 1) ? nullptr : kRightmost;
                T_AVLDeleteNode(&p.root, cmp_key, end, Pool::forget, nullptr);
                // On an empty tree the delete by end key must do nothing, while erasing begin() of
                // an empty set would be undefined.
                if (!reference.empty()) {
                    reference.erase(end ? std::prev(reference.end()) : reference.begin());
                }
            }
            const tagS_AVLNode *fault = T_AVLVerifyTree(p.root, cmp_node);
            ASSERT_EQ(fault, nullptr) << "range " << range << " step " << step << " key " << key;
            if (step % 64 == 0 || range == 16) {
                ASSERT_EQ(in_order(p.root), std::vector<int>(reference.begin(), reference.end())) << step;
            }
            const tagS_AVLNode *found = T_AVLSearchTree(p.root, cmp_key, &key);
            ASSERT_EQ(found != nullptr, reference.count(key) == 1);
        }
    }
}

TEST(AVLTree, AscendingInsertionStaysShallow)
{
    Pool p;
    for (int k = 1; k <= 1000; ++k) p.insert({k});
    EXPECT_EQ(T_AVLVerifyTree(p.root, cmp_node), nullptr);
    // An AVL tree of height 15 has at least 1596 nodes, so 1000 nodes can reach 14 at most and the
    // limit leaves one to spare. Without rebalancing, ascending keys would give a height of 1000.
    EXPECT_LE(height(p.root), 15);
    EXPECT_EQ(key_of(T_AVLSearchTree(p.root, cmp_key, nullptr)), 1);
    EXPECT_EQ(key_of(T_AVLSearchTree(p.root, cmp_key, kRightmost)), 1000);
    int missing = 1001;
    EXPECT_EQ(T_AVLSearchTree(p.root, cmp_key, &missing), nullptr);
    EXPECT_EQ(T_AVLSearchTree(nullptr, cmp_key, nullptr), nullptr);
}

TEST(AVLTree, VerifierFindsTheFaultyNode)
{
    Pool p;
    p.insert({4, 2, 6, 1, 3, 5, 7});
    ASSERT_EQ(T_AVLVerifyTree(p.root, cmp_node), nullptr);

    tagS_AVLNode *six = &p.items[6].node;
    six->balance = 1; // heights say 0
    EXPECT_EQ(T_AVLVerifyTree(p.root, cmp_node), six);
    six->balance = 0;

    // Key 9 sits left of 2. The verifier names the parent 2, not the child that was changed.
    p.items[1].key = 9; // a child on the wrong side of its parent
    EXPECT_EQ(T_AVLVerifyTree(p.root, cmp_node), &p.items[2].node);
    p.items[1].key = 1;

    // Comparing 3 with its parent finds nothing, as 5 is greater than 2. The fault shows only
    // against the root, whose left side must stay below 4, and here the node itself is named.
    p.items[3].key = 5; // in order below 2, but on the wrong side of the root
    EXPECT_EQ(T_AVLVerifyTree(p.root, cmp_node), &p.items[3].node);
    p.items[3].key = 3;

    // a height fault two levels down: 1 gets a child its balance does not show
    Item extra{};
    extra.key = 0;
    p.items[1].node.left = &extra.node;
    p.items[1].node.balance = 0;
    // With 0 below 1, node 2 has heights 2 and 1, so balance 1 is right for it. The root now has
    // heights 3 and 2 but still says 0, so the test also requires that the lower fault at 1 is the
    // one returned.
    p.items[2].node.balance = 1;
    EXPECT_EQ(T_AVLVerifyTree(p.root, cmp_node), &p.items[1].node);
}

TEST(AVLTree, InsertFindsEqualNodes)
{
    Pool p;
    p.insert({2, 1, 3});
    Item twin{};
    twin.key = 2;
    EXPECT_EQ(T_AVLInsertNode(&p.root, cmp_node, &twin.node), 1);
    EXPECT_EQ(shape(p.root), "2(1,3)");
    EXPECT_EQ(T_AVLVerifyTree(p.root, cmp_node), nullptr);
    EXPECT_NE(T_AVLSearchTree(p.root, cmp_key, &twin.key), &twin.node);
    // A null node is refused with 0, unlike a duplicate, which counts as success.
    EXPECT_EQ(T_AVLInsertNode(&p.root, cmp_node, nullptr), 0);
}

// The creator callback for T_AVLInsertTree. It counts its calls, so a test can tell a found node
// from a made one, and it can be told to fail.
struct Maker {
    Pool *pool;
    int calls = 0;
    bool fail = false;
    static tagS_AVLNode *NUVCALL make(const void *key, void *arg)
    {
        Maker *m = static_cast<Maker *>(arg);
        ++m->calls;
        return m->fail ? nullptr : m->pool->node(*static_cast<const int *>(key));
    }
};

TEST(AVLTree, InsertTreeFindsOrMakes)
{
    Pool p;
    Maker maker{&p};
    int keys[] = {5, 3, 8};
    for (int &k : keys) EXPECT_EQ(key_of(T_AVLInsertTree(&p.root, Maker::make, &maker, cmp_key, &k)), k);
    EXPECT_EQ(maker.calls, 3);
    EXPECT_EQ(T_AVLInsertTree(&p.root, Maker::make, &maker, cmp_key, &keys[1]), &p.items[3].node);
    EXPECT_EQ(maker.calls, 3);
    // the end keys only search
    EXPECT_EQ(key_of(T_AVLInsertTree(&p.root, Maker::make, &maker, cmp_key, nullptr)), 3);
    EXPECT_EQ(key_of(T_AVLInsertTree(&p.root, Maker::make, &maker, cmp_key, kRightmost)), 8);
    EXPECT_EQ(maker.calls, 3);

    maker.fail = true;
    int seven = 7;
    // When the creator gives no node, the insert returns null and must leave the links and
    // balances as they were.
    EXPECT_EQ(T_AVLInsertTree(&p.root, Maker::make, &maker, cmp_key, &seven), nullptr);
    EXPECT_EQ(shape(p.root), "5(3,8)");
    EXPECT_EQ(T_AVLVerifyTree(p.root, cmp_node), nullptr);
}

TEST(AVLTree, InsertTreeWithoutCreatorMakesZeroFilledNodes)
{
    tagS_AVLNode *root = nullptr;
    int key = 1;
    auto cmp_any = [](const void *, const tagS_AVLNode *) NUVCALL -> int { return 0; };
    const tagS_AVLNode *n = T_AVLInsertTree(&root, nullptr, nullptr, cmp_any, &key);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(root, n);
    EXPECT_EQ(reinterpret_cast<const Item *>(n)->key, 0); // the word after the header
    T_AVLDeleteTree(root, nullptr, nullptr);                // frees it with T_MemFree
}

// Notes the order of release and whether both links were already null when the callback got the
// node.
struct Released {
    std::vector<int> keys;
    bool links_cleared = true;
    static void NUVCALL note(tagS_AVLNode *n, void *arg)
    {
        Released *r = static_cast<Released *>(arg);
        r->keys.push_back(key_of(n));
        if (n->left || n->right) r->links_cleared = false;
    }
};

TEST(AVLTree, DeleteSelectsByKeyOrEnd)
{
    Pool p;
    p.insert({4, 2, 6, 1, 3, 5, 7});
    Released r;
    T_AVLDeleteNode(&p.root, cmp_key, nullptr, Released::note, &r);
    T_AVLDeleteNode(&p.root, cmp_key, kRightmost, Released::note, &r);
    int four = 4, absent = 9;
    T_AVLDeleteNode(&p.root, cmp_key, &four, Released::note, &r);
    T_AVLDeleteNode(&p.root, cmp_key, &absent, Released::note, &r);
    // Least, greatest and named key in that order; the absent key 9 must not reach the callback.
    EXPECT_EQ(r.keys, (std::vector<int>{1, 7, 4}));
    EXPECT_TRUE(r.links_cleared);
    EXPECT_EQ(in_order(p.root), (std::vector<int>{2, 3, 5, 6}));
    EXPECT_EQ(T_AVLVerifyTree(p.root, cmp_node), nullptr);

    // the whole tree, post-order
    Released all;
    T_AVLDeleteTree(p.root, Released::note, &all);
    EXPECT_EQ(all.keys.size(), 4u);
    EXPECT_TRUE(all.links_cleared);
    // The root comes last in post-order. Its key can still be read because the callback only takes
    // notes and the pool keeps the memory.
    EXPECT_EQ(all.keys.back(), key_of(p.root));
}

TEST(AVLTree, TravelOrdersAndStop)
{
    Pool p;
    p.insert({4, 2, 6, 1, 3, 5, 7});
    // Order 0 is ascending, -1 descending, 1 node-left-right and 2 node-right-left. The row with 7
    // shows that a number outside these is treated as 0.
    struct Case { int order; std::vector<int> keys; };
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7}},
        {7, {1, 2, 3, 4, 5, 6, 7}},
        {-1, {7, 6, 5, 4, 3, 2, 1}},
        {1, {4, 2, 1, 3, 6, 5, 7}},
        {2, {4, 6, 7, 5, 2, 3, 1}},
    };
    for (const Case &c : cases) {
        std::vector<int> keys;
        EXPECT_EQ(T_AVLTravelTree(p.root, collect, &keys, c.order), 1);
        EXPECT_EQ(keys, c.keys) << c.order;
    }
    int calls = 0;
    // Returns 1, 1, then 0. A callback's 0 ends the travel, which then returns 0 itself.
    auto stop_at_third = [](const tagS_AVLNode *, void *arg) NUVCALL -> int { return ++*static_cast<int *>(arg) < 3; };
    EXPECT_EQ(T_AVLTravelTree(p.root, stop_at_third, &calls, -1), 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(T_AVLTravelTree(nullptr, stop_at_third, &calls, 0), 1);
}

// Walks forward and checks on the way that left points back to the previous node, and is null at
// the head.
std::vector<int> chain_keys(tagS_AVLNode *head, bool *links_ok)
{
    std::vector<int> keys;
    tagS_AVLNode *prev = nullptr;
    *links_ok = true;
    for (tagS_AVLNode *n = head; n; n = T_AVLForwardChain(n)) {
        if (n->left != prev) *links_ok = false;
        keys.push_back(key_of(n));
        prev = n;
    }
    return keys;
}

TEST(AVLTree, ChainizeInEachOrder)
{
    struct Case { int order; std::vector<int> keys; };
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7}},
        {-1, {7, 6, 5, 4, 3, 2, 1}},
        {1, {4, 2, 1, 3, 6, 5, 7}},
        {2, {4, 6, 7, 5, 2, 3, 1}},
    };
    for (const Case &c : cases) {
        // Chaining reuses the nodes' own links and so uses up the tree; each order needs a fresh
        // one.
        Pool p;
        p.insert({4, 2, 6, 1, 3, 5, 7});
        tagS_AVLNode *head = T_AVLChainizeTree(p.root, c.order);
        bool links_ok;
        EXPECT_EQ(chain_keys(head, &links_ok), c.keys) << c.order;
        EXPECT_TRUE(links_ok) << c.order;
    }

    Pool p;
    p.insert({3, 1, 2});
    tagS_AVLNode *head = T_AVLChainizeTree(p.root, 0);
    bool links_ok;
    EXPECT_EQ(chain_keys(head, &links_ok), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(T_AVLChainizeTree(head, 0), head);            // already a chain
    // Node 2 has 1 on its left and 3 on its right, just as in a tree, and a descending rebuild
    // would begin at 3. Getting 2 back shows that a chain is recognised even from its middle and
    // left alone.
    EXPECT_EQ(T_AVLChainizeTree(head->right, -1), head->right);
    EXPECT_EQ(T_AVLChainizeTree(nullptr, 0), nullptr);
    EXPECT_EQ(T_AVLForwardChain(nullptr), nullptr);
}

TEST(AVLTree, ReleaseChainOneOrAll)
{
    Pool p;
    p.insert({2, 1, 3, 4});
    tagS_AVLNode *head = T_AVLChainizeTree(p.root, 0);
    Released r;
    // A last argument of 1 releases only the head and returns the next node, now the head with a
    // null left link; 0 releases the rest and returns null.
    tagS_AVLNode *second = T_AVLReleaseChain(head, Released::note, &r, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(key_of(second), 2);
    EXPECT_EQ(second->left, nullptr);
    EXPECT_EQ(T_AVLReleaseChain(second, Released::note, &r, 0), nullptr);
    EXPECT_EQ(r.keys, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(r.links_cleared);
    EXPECT_EQ(T_AVLReleaseChain(nullptr, Released::note, &r, 1), nullptr);
}

} // namespace
