// The AVL tree as random sequences of inserts, deletes and searches: the
// verifier holds after every step, the tree holds exactly the model's keys in
// order, walks stop when asked, and a chain releases every node once.
#include <set>

#include "fuzzkit.h"

namespace {

// Drives the tree and a std::set with the same operations and compares the two. The comparators
// and callbacks reach a node's key through as_node, while make and destroy keep a count of live
// nodes that must equal the set's size after each step. Once the input is used up, the tree is
// walked in its different orders, measured, and turned into a chain. Releasing that chain must
// bring the count to zero.
struct Node {
    tagS_AVLNode node;
    uint16_t key;
};

// The cast holds only while node is the first member of Node, so that both share one address.
const Node *as_node(const tagS_AVLNode *n) { return reinterpret_cast<const Node *>(n); }

int NUVCALL by_key(void const *key, tagS_AVLNode const *n)
{
    const uint16_t k = *static_cast<const uint16_t *>(key);
    // Orders the key relative to the node: key 5 against node 7 gives -1, equal keys give 0, and 7
    // against 5 gives 1.
    return k < as_node(n)->key ? -1 : k > as_node(n)->key;
}

int NUVCALL by_node(tagS_AVLNode const *a, tagS_AVLNode const *b) { return by_key(&as_node(a)->key, b); }

struct Live {
    int nodes = 0;
};

tagS_AVLNode *NUVCALL make(void const *key, void *arg)
{
    Node *n = static_cast<Node *>(calloc(1, sizeof(Node)));
    n->key = *static_cast<const uint16_t *>(key);
    ++static_cast<Live *>(arg)->nodes;
    return &n->node;
}

void NUVCALL destroy(tagS_AVLNode *n, void *arg)
{
    // A node must arrive here already unlinked, since freeing one with a child attached would lose
    // that subtree.
    FUZZ_CHECK(!n->left && !n->right);
    free(n);
    --static_cast<Live *>(arg)->nodes;
}

struct Walk {
    std::vector<uint16_t> keys;
    size_t stop_after;
};

int NUVCALL visit(tagS_AVLNode const *n, void *arg)
{
    Walk *w = static_cast<Walk *>(arg);
    w->keys.push_back(as_node(n)->key);
    // Returns 0, which stops the walk, on reaching stop_after keys. The size is at least 1 by now,
    // so a stop_after of 0 never stops it.
    return w->keys.size() != w->stop_after;
}

int height(const tagS_AVLNode *n) { return n ? 1 + std::max(height(n->left), height(n->right)) : 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    tagS_AVLNode *root = nullptr;
    std::set<uint16_t> model;
    Live live;
    // The mask 0x3F leaves just 64 different keys, which makes duplicate inserts and successful
    // deletes frequent.
    const uint16_t narrow = in.byte() & 1 ? 0x3F : 0xFFFF;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        uint16_t key = in.u16() & narrow;
        switch (op % 5) {
        case 0: case 1: {
            const tagS_AVLNode *n = T_AVLInsertTree(&root, make, &live, by_key, &key);
            FUZZ_CHECK(n && as_node(n)->key == key);
            model.insert(key);
            break;
        }
        case 2: {
            // A caller-made node; an equal one present leaves it unlinked.
            Node *n = static_cast<Node *>(calloc(1, sizeof(Node)));
            n->key = key;
            // The insert returns 1 whether or not it links the node, so the model has to tell, and
            // must be asked before it gains the key.
            const bool present = model.count(key) != 0;
            FUZZ_CHECK(T_AVLInsertNode(&root, by_node, &n->node) == 1);
            if (present) free(n);
            else ++live.nodes, model.insert(key);
            break;
        }
        case 3: {
            // The selector's address picks the victim: &key deletes that key, null the smallest,
            // all ones the largest. Op 0x12 (18 % 5 is 3) takes the smallest; op 0x3F has both
            // bits set and takes the largest, as the later test wins.
            const void *selector = &key;
            if (op & 0x10) selector = nullptr;
            if (op & 0x20) selector = reinterpret_cast<const void *>(~static_cast<uintptr_t>(0));
            T_AVLDeleteNode(&root, by_key, selector, destroy, &live);
            // The delete above still runs on an empty tree, but erasing begin() or prev(end()) of
            // an empty set is undefined.
            if (model.empty()) break;
            if (!selector) model.erase(model.begin());
            else if (selector != &key) model.erase(std::prev(model.end()));
            else model.erase(key);
            break;
        }
        default: {
            const tagS_AVLNode *n = T_AVLSearchTree(root, by_key, &key);
            FUZZ_CHECK((n != nullptr) == (model.count(key) != 0));
            if (n) FUZZ_CHECK(as_node(n)->key == key);
            break;
        }
        }
        FUZZ_CHECK(T_AVLVerifyTree(root, by_node) == nullptr);
        FUZZ_CHECK(live.nodes == static_cast<int>(model.size()));
    }
    // Every order visits every node once; ascending and descending in order.
    Walk up{{}, 0}, down{{}, 0};
    FUZZ_CHECK(T_AVLTravelTree(root, visit, &up, 0) == 1 && T_AVLTravelTree(root, visit, &down, -1) == 1);
    FUZZ_CHECK(up.keys == std::vector<uint16_t>(model.begin(), model.end()));
    FUZZ_CHECK(down.keys == std::vector<uint16_t>(model.rbegin(), model.rend()));
    // Orders 1 and 2 are checked for the number of keys only, not for their sequence.
    for (int order = 1; order <= 2; ++order) {
        Walk w{{}, 0};
        FUZZ_CHECK(T_AVLTravelTree(root, visit, &w, order) == 1 && w.keys.size() == model.size());
    }
    if (model.size() >= 3) {
        Walk w{{}, 3};
        FUZZ_CHECK(T_AVLTravelTree(root, visit, &w, 0) == 0 && w.keys.size() == 3);
    }
    // Height within the AVL bound of 1.44 log2(n + 2).
    size_t bound = 0;
    // Counts halvings, giving log2(size + 2) rounded down; the + 1 below makes up for the
    // rounding. Six keys give 8, 4, 2, so bound is 3 and the height may be at most 5 (500 <= 580).
    for (size_t n = model.size() + 2; n > 1; n >>= 1) ++bound;
    FUZZ_CHECK(height(root) * 100 <= (static_cast<int>(bound) + 1) * 145);

    // From here the nodes are followed as a chain, which must keep ascending order; root is not
    // used as a tree again.
    tagS_AVLNode *chain = T_AVLChainizeTree(root, 0);
    std::vector<uint16_t> chained;
    for (tagS_AVLNode *n = chain; n; n = T_AVLForwardChain(n)) chained.push_back(as_node(n)->key);
    FUZZ_CHECK(chained == up.keys);
    // The release is split over two calls: what the first returns is the head for the second, and
    // its left link must be null.
    if (chain) chain = T_AVLReleaseChain(chain, destroy, &live, 1);
    if (chain) FUZZ_CHECK(chain->left == nullptr);
    T_AVLReleaseChain(chain, destroy, &live, 0);
    FUZZ_CHECK(live.nodes == 0);
    return 0;
}
