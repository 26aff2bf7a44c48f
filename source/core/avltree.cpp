// Intrusive AVL tree: the caller's record starts with a tagS_AVLNode, the tree
// links records through it and orders them with the caller's comparisons.
// The same links turn the tree into a doubly linked chain.
#include <stddef.h>
#include <stdint.h>

#include "kitbase.h"

static_assert(offsetof(tagS_AVLNode, left) == 0 && offsetof(tagS_AVLNode, right) == 4 &&
              offsetof(tagS_AVLNode, balance) == 8 && sizeof(tagS_AVLNode) == 12,
              "tagS_AVLNode layout");

namespace {

using Node = tagS_AVLNode;

// Keys that select an end of the tree instead of comparing.
bool selects_leftmost(const void *key) { return key == nullptr; }
bool selects_rightmost(const void *key) { return reinterpret_cast<uintptr_t>(key) == ~uintptr_t(0); }
bool selects_end(const void *key) { return selects_leftmost(key) || selects_rightmost(key); }

void release(Node *n, T_AVLDestructor destructor, void *arg)
{
    n->left = n->right = nullptr;
    if (destructor) destructor(n, arg);
    else T_MemFree(n);
}

void rotate_right(Node **p)
{
    Node *n = *p, *l = n->left;
    n->left = l->right;
    l->right = n;
    *p = l;
}

void rotate_left(Node **p)
{
    Node *n = *p, *r = n->right;
    n->right = r->left;
    r->left = n;
    *p = r;
}

// The left subtree of *p is two levels taller than the right one, and its
// root leans left (single rotation) or right (double rotation).
void repair_left(Node **p)
{
    Node *n = *p, *l = n->left;
    if (l->balance == 1) {
        n->balance = l->balance = 0;
        rotate_right(p);
        return;
    }
    Node *g = l->right;
    n->balance = g->balance == 1 ? -1 : 0;
    l->balance = g->balance == -1 ? 1 : 0;
    g->balance = 0;
    rotate_left(&n->left);
    rotate_right(p);
}

// Mirror image of repair_left.
void repair_right(Node **p)
{
    Node *n = *p, *r = n->right;
    if (r->balance == -1) {
        n->balance = r->balance = 0;
        rotate_left(p);
        return;
    }
    Node *g = r->left;
    n->balance = g->balance == -1 ? 1 : 0;
    r->balance = g->balance == 1 ? -1 : 0;
    g->balance = 0;
    rotate_right(&n->right);
    rotate_left(p);
}

struct Insertion {
    Node           *node;    // caller's node, or null to make one for the key
    T_AVLNodeCmp    node_cmp;
    T_AVLKeyCmp     key_cmp;
    const void     *key;
    T_AVLCreator    creator;
    void           *creator_arg;
    Node           *result;  // the node linked, or the equal one found
};

// Returns 1 when the subtree at *p grew, 0 when not, -1 when no node could be had.
int insert_at(Node **p, Insertion &in)
{
    Node *n = *p;
    if (!n) {
        Node *m = in.node;
        if (!m) m = in.creator ? in.creator(in.key, in.creator_arg)
                               : static_cast<Node *>(T_MemAlloc(sizeof(Node) + 4, 1));
        if (!m) return -1;
        m->left = m->right = nullptr;
        m->balance = 0;
        *p = in.result = m;
        return 1;
    }
    int d = in.node ? in.node_cmp(in.node, n) : in.key_cmp(in.key, n);
    if (d == 0) {
        in.result = n;
        return 0;
    }
    if (d < 0) {
        int grew = insert_at(&n->left, in);
        if (grew <= 0) return grew;
        if (n->balance == -1) { n->balance = 0; return 0; }
        if (n->balance == 0) { n->balance = 1; return 1; }
        repair_left(p);
        return 0;
    }
    int grew = insert_at(&n->right, in);
    if (grew <= 0) return grew;
    if (n->balance == 1) { n->balance = 0; return 0; }
    if (n->balance == 0) { n->balance = -1; return 1; }
    repair_right(p);
    return 0;
}

// After the left subtree of *p lost a level: returns true when *p lost one too.
bool left_shrank(Node **p)
{
    Node *n = *p;
    if (n->balance == 1) { n->balance = 0; return true; }
    if (n->balance == 0) { n->balance = -1; return false; }
    if (n->right->balance == 0) {
        rotate_left(p);
        (*p)->balance = 1;
        return false;
    }
    repair_right(p);
    return true;
}

bool right_shrank(Node **p)
{
    Node *n = *p;
    if (n->balance == -1) { n->balance = 0; return true; }
    if (n->balance == 0) { n->balance = 1; return false; }
    if (n->left->balance == 0) {
        rotate_right(p);
        (*p)->balance = -1;
        return false;
    }
    repair_left(p);
    return true;
}

enum class Pick { by_key, leftmost, rightmost };

// Unlinks the node that `pick` (and the key) select from the subtree at *p and
// stores it in *removed; returns true when the subtree lost a level.
bool remove_at(Node **p, Pick pick, const void *key, T_AVLKeyCmp cmp, Node **removed)
{
    Node *n = *p;
    if (!n) return false;
    if (pick == Pick::by_key && selects_end(key))
        pick = selects_leftmost(key) ? Pick::leftmost : Pick::rightmost;
    int d;
    switch (pick) {
    case Pick::leftmost:  d = n->left ? -1 : 0; break;
    case Pick::rightmost: d = n->right ? 1 : 0; break;
    default:              d = cmp(key, n); break;
    }
    if (d < 0) return remove_at(&n->left, pick, key, cmp, removed) && left_shrank(p);
    if (d > 0) return remove_at(&n->right, pick, key, cmp, removed) && right_shrank(p);

    *removed = n;
    if (!n->left) { *p = n->right; return true; }
    if (!n->right) { *p = n->left; return true; }

    // Two children: a left-leaning node gives way to its predecessor, any
    // other to its successor, so that the taller side gives up the level.
    if (n->balance == 1) {
        Node *l = n->left;
        if (!l->right) {
            l->right = n->right;
            l->balance = n->balance;
            *p = l;
            return left_shrank(p);
        }
        Node *pred = nullptr;
        bool lost = remove_at(&n->left, Pick::rightmost, nullptr, nullptr, &pred);
        pred->left = n->left;
        pred->right = n->right;
        pred->balance = n->balance;
        *p = pred;
        return lost && left_shrank(p);
    }
    Node *r = n->right;
    if (!r->left) {
        r->left = n->left;
        r->balance = n->balance;
        *p = r;
        return right_shrank(p);
    }
    Node *succ = nullptr;
    bool lost = remove_at(&n->right, Pick::leftmost, nullptr, nullptr, &succ);
    succ->left = n->left;
    succ->right = n->right;
    succ->balance = n->balance;
    *p = succ;
    return lost && right_shrank(p);
}

// Height of the subtree, or -1 at the first fault (stored in *fault). Besides
// each node's children, every node is held to the bounds its ancestors set,
// so that a misplaced grandchild is found too.
int verify(const Node *n, T_AVLNodeCmp cmp, const Node *low, const Node *high, const Node **fault)
{
    if (!n) return 0;
    if ((n->left && cmp(n->left, n) >= 0) || (n->right && cmp(n, n->right) >= 0) ||
        (low && cmp(low, n) >= 0) || (high && cmp(n, high) >= 0)) {
        *fault = n;
        return -1;
    }
    int hl = verify(n->left, cmp, low, n, fault);
    if (hl < 0) return -1;
    int hr = verify(n->right, cmp, n, high, fault);
    if (hr < 0) return -1;
    int diff = hl - hr;
    if (diff < -1 || diff > 1 || diff != n->balance) {
        *fault = n;
        return -1;
    }
    return 1 + (hl > hr ? hl : hr);
}

bool travel(const Node *n, T_AVLVisitor visit, void *arg, int order)
{
    if (!n) return true;
    switch (order) {
    case -1: return travel(n->right, visit, arg, order) && visit(n, arg) && travel(n->left, visit, arg, order);
    case 1:  return visit(n, arg) && travel(n->left, visit, arg, order) && travel(n->right, visit, arg, order);
    case 2:  return visit(n, arg) && travel(n->right, visit, arg, order) && travel(n->left, visit, arg, order);
    default: return travel(n->left, visit, arg, order) && visit(n, arg) && travel(n->right, visit, arg, order);
    }
}

struct Chain {
    Node *head = nullptr, *tail = nullptr;
    void append(Node *n)
    {
        n->left = tail;
        n->right = nullptr;
        if (tail) tail->right = n;
        else head = n;
        tail = n;
    }
};

void chainize(Node *n, int order, Chain &c)
{
    if (!n) return;
    Node *l = n->left, *r = n->right; // read before append overwrites them
    switch (order) {
    case -1: chainize(r, order, c); c.append(n); chainize(l, order, c); break;
    case 1:  c.append(n); chainize(l, order, c); chainize(r, order, c); break;
    case 2:  c.append(n); chainize(r, order, c); chainize(l, order, c); break;
    default: chainize(l, order, c); c.append(n); chainize(r, order, c); break;
    }
}

void delete_tree(Node *n, T_AVLDestructor destructor, void *arg)
{
    if (!n) return;
    delete_tree(n->left, destructor, arg);
    delete_tree(n->right, destructor, arg);
    release(n, destructor, arg);
}

#ifdef NUVKIT_CHECKED
// Height of a subtree whose stored balances are all right, -1 otherwise.
int checked_height(const Node *n)
{
    if (!n) return 0;
    const int l = checked_height(n->left), r = checked_height(n->right);
    if (l < 0 || r < 0 || l - r != n->balance || n->balance < -1 || n->balance > 1) return -1;
    return 1 + (l > r ? l : r);
}
#endif

} // namespace

extern "C" {

tagS_AVLNode const *NUVCALL T_AVLSearchTree(tagS_AVLNode const *root, T_AVLKeyCmp cmp, void const *key)
{
    const Node *n = root;
    if (!n) return nullptr;
    if (selects_leftmost(key)) {
        while (n->left) n = n->left;
        return n;
    }
    if (selects_rightmost(key)) {
        while (n->right) n = n->right;
        return n;
    }
    if (!cmp) return nullptr;
    while (n) {
        int d = cmp(key, n);
        if (d == 0) return n;
        n = d < 0 ? n->left : n->right;
    }
    return nullptr;
}

int NUVCALL T_AVLInsertNode(tagS_AVLNode **root, T_AVLNodeCmp cmp, tagS_AVLNode *node)
{
    if (!root || !cmp || !node) return 0;
    Insertion in = {node, cmp, nullptr, nullptr, nullptr, nullptr, nullptr};
    const int grown = insert_at(root, in);
    NUV_INVARIANT(checked_height(*root) >= 0);
    return grown >= 0;
}

tagS_AVLNode const *NUVCALL T_AVLInsertTree(tagS_AVLNode **root, T_AVLCreator creator, void *arg,
                                            T_AVLKeyCmp cmp, void const *key)
{
    if (!root) return nullptr;
    if (selects_end(key)) return T_AVLSearchTree(*root, cmp, key);
    if (!cmp) return nullptr;
    Insertion in = {nullptr, nullptr, cmp, key, creator, arg, nullptr};
    const int grown = insert_at(root, in);
    NUV_INVARIANT(checked_height(*root) >= 0);
    return grown >= 0 ? in.result : nullptr;
}

void NUVCALL T_AVLDeleteNode(tagS_AVLNode **root, T_AVLKeyCmp cmp, void const *key,
                             T_AVLDestructor destructor, void *arg)
{
    if (!root || !*root || (!cmp && !selects_end(key))) return;
    Node *removed = nullptr;
    remove_at(root, Pick::by_key, key, cmp, &removed);
    NUV_INVARIANT(checked_height(*root) >= 0);
    if (removed) release(removed, destructor, arg);
}

void NUVCALL T_AVLDeleteTree(tagS_AVLNode *root, T_AVLDestructor destructor, void *arg)
{
    delete_tree(root, destructor, arg);
}

tagS_AVLNode const *NUVCALL T_AVLVerifyTree(tagS_AVLNode const *root, T_AVLNodeCmp cmp)
{
    if (!root || !cmp) return nullptr;
    const Node *fault = nullptr;
    verify(root, cmp, nullptr, nullptr, &fault);
    return fault;
}

int NUVCALL T_AVLTravelTree(tagS_AVLNode const *root, T_AVLVisitor visitor, void *arg, int order)
{
    if (!visitor) return 1;
    return travel(root, visitor, arg, order) ? 1 : 0;
}

tagS_AVLNode *NUVCALL T_AVLChainizeTree(tagS_AVLNode *root, int order)
{
    if (!root) return nullptr;
    if ((root->right && root->right->left == root) || (root->left && root->left->right == root))
        return root; // a chain already
    Chain c;
    chainize(root, order, c);
    return c.head;
}

tagS_AVLNode *NUVCALL T_AVLForwardChain(tagS_AVLNode *node)
{
    return node ? node->right : nullptr;
}

tagS_AVLNode *NUVCALL T_AVLReleaseChain(tagS_AVLNode *node, T_AVLDestructor destructor, void *arg, int one)
{
    if (!node) return nullptr;
    if (one) {
        Node *next = node->right;
        if (next) next->left = nullptr;
        release(node, destructor, arg);
        return next;
    }
    while (node) {
        Node *next = node->right;
        release(node, destructor, arg);
        node = next;
    }
    return nullptr;
}

} // extern "C"
