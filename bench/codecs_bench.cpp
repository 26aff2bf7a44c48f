// Compact integer arrays against a plain LEB128 codec (7 bits a byte),
// T_QuickSort against msvcrt qsort and std::sort, and catalog lookups against
// std::unordered_map.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "benchkit.h"
#include "nuvkit32.h"

namespace {

typedef unsigned __int64 u64;

// Values of a random bit length: every encoded length is common.
template <typename T> std::vector<T> mixed_values(size_t count, int bits, unsigned seed)
{
    // The fixed seed gives the same values on every run, so results of separate runs can be
    // compared.
    std::mt19937_64 rng(seed);
    std::vector<T> v(count);
    for (T &x : v) {
        // b runs from 0 to bits inclusive. Zero is handled apart because shifting a 64-bit value
        // by 64 is undefined. For b = 3 the shift by 61 leaves the top three random bits, a value
        // from 0 to 7, so b is an upper bound on the length rather than the exact length.
        int b = int(rng() % (bits + 1));
        x = static_cast<T>(b == 0 ? 0 : (rng() >> (64 - b)));
    }
    return v;
}

// Writes the low seven bits first and sets the high bit on each byte that has another after it.
// 300 becomes AC 02: 300 | 0x80 ends in AC, then 300 >> 7 leaves 2. The caller must provide room
// for up to 5 bytes per 32-bit value or 10 per 64-bit value, since nothing is checked here.
template <typename T> size_t leb_encode(const T *v, size_t n, unsigned char *out)
{
    unsigned char *p = out;
    for (size_t i = 0; i < n; ++i) {
        T x = v[i];
        while (x >= 0x80) {
            *p++ = static_cast<unsigned char>(x | 0x80);
            x >>= 7;
        }
        *p++ = static_cast<unsigned char>(x);
    }
    return p - out;
}

// Reverses leb_encode: AC 02 gives 0x2C + (2 << 7) = 44 + 256 = 300. It takes no element count for
// v, so the caller must have sized v for every value in the input. If the input ends within a
// value, the bits read so far are stored as the last one.
template <typename T> size_t leb_decode(const unsigned char *in, size_t length, T *v)
{
    const unsigned char *p = in, *end = in + length;
    size_t n = 0;
    while (p < end) {
        T x = 0;
        int shift = 0;
        unsigned char b;
        do {
            b = *p++;
            x |= T(b & 0x7F) << shift;
            shift += 7;
        } while ((b & 0x80) && p < end);
        v[n++] = x;
    }
    return n;
}

void bench_compact_arrays()
{
    const size_t n = 10000000;
    // All three data sets below share these two buffers, and each encoding overwrites the one
    // before. Ten bytes is the longest LEB128 form of a 64-bit value, so peer has room for any
    // input.
    std::vector<unsigned char> ours(n * 8), peer(n * 10);

    std::vector<unsigned int> v32 = mixed_values<unsigned int>(n, 30, 1), back32(n);
    int len = 0;
    size_t plen = 0;
    // Besides being timed, this step fills ours and peer and sets len and plen. The decoding
    // comparison after it reads all four, so the two must stay in this order.
    benchkit::compare("T_CompressINT32Ex / LEB128, 10M values",
                      [&] { len = T_CompressINT32Ex(v32.data(), n, ours.data()); },
                      [&] { plen = leb_encode(v32.data(), n, peer.data()); }, 1);
    benchkit::compare("T_UncompressINT32Ex / LEB128, 10M values",
                      [&] { benchkit::keep(T_UncompressINT32Ex(ours.data(), len, back32.data(), 0)); },
                      [&] { benchkit::keep(leb_decode(peer.data(), plen, back32.data())); }, 1);
    printf("  bytes: ours %d, LEB128 %u\n", len, unsigned(plen));
    if (back32 != v32) printf("  MISMATCH after decoding\n");

    std::vector<u64> v64 = mixed_values<u64>(n, 61, 2), back64(n);
    benchkit::compare("T_CompressINT64Ex / LEB128, 10M values",
                      [&] { len = T_CompressINT64Ex(v64.data(), n, ours.data()); },
                      [&] { plen = leb_encode(v64.data(), n, peer.data()); }, 1);
    benchkit::compare("T_UncompressINT64Ex / LEB128, 10M values",
                      [&] { benchkit::keep(T_UncompressINT64Ex(ours.data(), len, back64.data(), 0)); },
                      [&] { benchkit::keep(leb_decode(peer.data(), plen, back64.data())); }, 1);
    printf("  bytes: ours %d, LEB128 %u\n", len, unsigned(plen));
    // The peer ran last in the comparison and left its own result in back64, so ours decodes once
    // more before the check.
    T_UncompressINT64Ex(ours.data(), len, back64.data(), 0);
    if (back64 != v64) printf("  MISMATCH after decoding\n");

    // small values, the common case of record builders: mostly one or two bytes
    std::vector<unsigned int> s32 = mixed_values<unsigned int>(n, 14, 3);
    // Values stay below 16384, so LEB128 spends at most two bytes on each and its inner loops
    // rarely repeat.
    benchkit::compare("T_CompressINT32Ex / LEB128, 10M values < 2^14",
                      [&] { len = T_CompressINT32Ex(s32.data(), n, ours.data()); },
                      [&] { plen = leb_encode(s32.data(), n, peer.data()); }, 1);
    benchkit::compare("T_UncompressINT32Ex / LEB128, 10M values < 2^14",
                      [&] { benchkit::keep(T_UncompressINT32Ex(ours.data(), len, back32.data(), 0)); },
                      [&] { benchkit::keep(leb_decode(peer.data(), plen, back32.data())); }, 1);
}

// Compares instead of subtracting, because an unsigned difference wraps: 0 - 4294967295 is 1,
// which would put 0 after the largest value.
int NUVCALL ours_compare(const void *a, const void *b, void *)
{
    const unsigned int x = *static_cast<const unsigned int *>(a), y = *static_cast<const unsigned int *>(b);
    return x < y ? -1 : x > y;
}

// Gives the same order as ours_compare, in the calling convention and with the two parameters that
// qsort requires.
int __cdecl crt_compare(const void *a, const void *b)
{
    const unsigned int x = *static_cast<const unsigned int *>(a), y = *static_cast<const unsigned int *>(b);
    return x < y ? -1 : x > y;
}

void bench_sort()
{
    const size_t n = 1000000;
    std::vector<unsigned int> input = mixed_values<unsigned int>(n, 32, 5), work(n);
    // each round sorts a fresh copy; the copy costs both sides the same
    auto ours = [&] {
        work = input;
        T_QuickSort(work.data(), n, 4, ours_compare, nullptr);
    };
    benchkit::compare("T_QuickSort / qsort, 1M random 4-byte", ours, [&] {
        work = input;
        qsort(work.data(), n, 4, crt_compare);
    }, 1);
    // Here std::sort uses the built-in less-than on integers, while T_QuickSort still calls a
    // comparison function through a pointer.
    benchkit::compare("T_QuickSort / std::sort, 1M random 4-byte", ours, [&] {
        work = input;
        std::sort(work.begin(), work.end());
    }, 1);
    // The peer now orders by crt_compare, whose three-way result becomes the strict less-than
    // std::sort needs by testing for a negative value. Testing for <= 0 would break its rule that
    // equal elements are not less than each other.
    benchkit::compare("T_QuickSort / std::sort (same compare fn)", ours, [&] {
        work = input;
        std::sort(work.begin(), work.end(), [](unsigned int a, unsigned int b) { return crt_compare(&a, &b) < 0; });
    }, 1);

    // A million elements over 16 values means about 62500 duplicates of each, a case where the
    // handling of equal keys decides how well a quicksort partitions.
    std::vector<unsigned int> few(n);
    std::mt19937 rng(8);
    for (auto &x : few) x = rng() % 16;
    benchkit::compare("T_QuickSort / qsort, 1M 4-byte of 16 keys", [&] {
        work = few;
        T_QuickSort(work.data(), n, 4, ours_compare, nullptr);
    }, [&] {
        work = few;
        qsort(work.data(), n, 4, crt_compare);
    }, 1);
}

// Counts what a container asks of the heap (the heap's own overhead comes on top).
size_t g_map_bytes;
// A minimal standard allocator without state: the count is global, so copies and rebound forms all
// add to the same total. The converting constructor is needed because the map allocates its own
// node and bucket types, not the pair type it is given.
template <typename T> struct Counting {
    typedef T value_type;
    Counting() = default;
    template <typename U> Counting(const Counting<U> &) {}
    T *allocate(size_t n)
    {
        g_map_bytes += n * sizeof(T);
        return static_cast<T *>(::operator new(n * sizeof(T)));
    }
    void deallocate(T *p, size_t n)
    {
        // Taking freed bytes off again keeps the total at what is live now, so bucket arrays
        // dropped while the map grew are not counted.
        g_map_bytes -= n * sizeof(T);
        ::operator delete(p);
    }
    template <typename U> bool operator==(const Counting<U> &) const { return true; }
    template <typename U> bool operator!=(const Counting<U> &) const { return false; }
};

void bench_catalog()
{
    // record numbers with gaps, looked up in random order
    const size_t n = 1000000;
    std::vector<unsigned long> numbers(n), order(n);
    // The numbers run 100000, 100003, 100006 and so on to 3099997, leaving two unused numbers
    // after each used one.
    for (size_t i = 0; i < n; ++i) numbers[i] = 100000 + 3 * i;
    order = numbers;
    std::mt19937 rng(12);
    std::shuffle(order.begin(), order.end(), rng);

    tagS_CataDesc catalog;
    T_CatalogOpen(&catalog, 4, 1, 100000);
    std::unordered_map<unsigned long, unsigned long, std::hash<unsigned long>, std::equal_to<unsigned long>,
                       Counting<std::pair<const unsigned long, unsigned long>>> map;
    for (unsigned long x : numbers) {
        // The stored value differs from its key but can be derived from it, and both containers
        // receive the same one.
        unsigned long v = x ^ 0x5A5A5A5A;
        T_CatalogWrite(&catalog, x, reinterpret_cast<unsigned char *>(&v), 4);
        map[x] = v;
    }
    // Each side reads every value it finds and adds it up, so the lookup includes touching the
    // record. Passing the sum to keep prevents the loop from being dropped.
    benchkit::compare("T_CatalogRead / unordered_map::find, 1M in place", [&] {
        unsigned long sum = 0;
        for (unsigned long x : order) {
            const unsigned char *r;
            if (T_CatalogRead(&catalog, x, 0, &r) > 0) sum += *reinterpret_cast<const unsigned long *>(r);
        }
        benchkit::keep(sum);
    }, [&] {
        unsigned long sum = 0;
        for (unsigned long x : order) {
            auto it = map.find(x);
            if (it != map.end()) sum += it->second;
        }
        benchkit::keep(sum);
    }, 1);
    // Both figures must be read while the containers are still filled: the catalog is closed just
    // below, and the map's count falls when it is destroyed.
    printf("  memory: catalog %lu bytes, unordered_map %u bytes asked of the heap\n", catalog.memory,
           unsigned(g_map_bytes));
    T_CatalogClose(&catalog);
}

} // namespace

int main()
{
    bench_compact_arrays();
    bench_sort();
    bench_catalog();
    return 0;
}
