// Quicksort and the heap functions over random elements: the result is
// ordered and a permutation of the input; a heap stays a heap through every
// renewal; a comparison that answers at random never takes the sort outside
// the array, and the elements are still a permutation.
#include <algorithm>

#include "fuzzkit.h"

namespace {

struct Order {
    unsigned int width;
    unsigned int key;   // byte where the comparison starts
    bool random;        // answer from a running hash instead
    uint32_t state;
};

int NUVCALL compare(const void *a, const void *b, void *context)
{
    Order *o = static_cast<Order *>(context);
    if (o->random) {
        o->state = o->state * 1103515245u + 12345u;
        return static_cast<int>(o->state >> 16) % 3 - 1;
    }
    return memcmp(static_cast<const char *>(a) + o->key, static_cast<const char *>(b) + o->key, o->width - o->key);
}

std::vector<std::string> elements(const char *base, unsigned int count, unsigned int width)
{
    std::vector<std::string> e;
    for (unsigned int i = 0; i < count; ++i) e.emplace_back(base + i * width, width);
    return e;
}

bool ascending(const char *base, unsigned int count, Order &o)
{
    for (unsigned int i = 1; i < count; ++i)
        if (compare(base + (i - 1) * o.width, base + i * o.width, &o) > 0) return false;
    return true;
}

bool same_elements(std::vector<std::string> a, std::vector<std::string> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const uint8_t mode = in.byte();
    Order o{1u + in.byte() % 12, 0, (mode & 1) != 0, in.u32()};
    o.key = in.byte() % o.width;
    const std::string bytes = in.bytes(in.left());
    const unsigned int count = static_cast<unsigned int>(bytes.size() / o.width);
    if (!count) return 0;
    const std::vector<std::string> original = elements(bytes.data(), count, o.width);
    Buffer a(bytes.substr(0, count * o.width), count * o.width + 1);

    if (mode & 2) T_QuickSort(a.get(), count, o.width, compare, &o);
    else T_HeapSort(a.get(), count, o.width, compare, &o);
    FUZZ_CHECK(same_elements(elements(a.get(), count, o.width), original));
    if (o.random) return 0;
    FUZZ_CHECK(ascending(a.get(), count, o));

    // A priority queue: elements added one by one, the largest taken out.
    Buffer h(count * o.width);
    unsigned int held = 0;
    std::vector<std::string> taken;
    for (unsigned int i = 0; i < count; ++i) {
        memcpy(h.get() + held * o.width, original[i].data(), o.width);
        T_HSortRenew(h.get(), held, o.width, 1, compare, &o);
        ++held;
        FUZZ_CHECK(T_HSortCheck(h.get(), held, o.width, compare, &o) == 1);
        if ((mode >> 2) & (1u << (i % 6))) {
            taken.emplace_back(h.get(), o.width);
            T_HSortRenew(h.get(), held, o.width, -1, compare, &o);
            --held;
            FUZZ_CHECK(T_HSortCheck(h.get(), held, o.width, compare, &o) == 1);
        }
    }
    T_HSortBuild(h.get(), held, o.width, compare, &o);
    FUZZ_CHECK(T_HSortCheck(h.get(), held, o.width, compare, &o) == 1);
    T_HSortEject(h.get(), held, o.width, compare, &o);
    FUZZ_CHECK(ascending(h.get(), held, o));
    std::vector<std::string> all = elements(h.get(), held, o.width);
    all.insert(all.end(), taken.begin(), taken.end());
    FUZZ_CHECK(same_elements(all, original));
    return 0;
}
