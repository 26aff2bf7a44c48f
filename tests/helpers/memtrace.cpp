// Runs one memory trace scenario and leaves the listing on standard output,
// for tests that read the listing as another program would.
//   memtrace <scenario>
// Lines "BLOCK <hex>" name the addresses that the listing should show.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nuvkit32.h"

namespace {

const char kAlloc[] = "..\\..\\tests\\alloc";

void block(const void *p)
{
    printf("BLOCK %08lX\n", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(p)));
}

// "BLOCK <hex> <tag>" lines in address order.
void tagged(std::vector<std::pair<void *, const char *>> blocks)
{
    std::sort(blocks.begin(), blocks.end());
    for (auto &b : blocks)
        printf("BLOCK %08lX %s\n", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(b.first)), b.second);
}

int basic()
{
    T_MemTraceStart();
    void *kept = T_MemTraceAlloc(100, 0, kAlloc, 12);
    void *freed = T_MemTraceAlloc(100, 1, kAlloc, 12);
    T_MemFree(freed);
    T_MemTraceAlloc(50, 0, nullptr, 13);   // no file: untraced
    T_MemTraceAlloc(50, 0, "", 14);        // empty file: untraced
    T_MemAlloc(50, 0);                      // the untraced family
    block(kept);
    T_MemTracePrint();
    return 0;
}

// Blocks of the sizes given on the command line; "BLOCK <hex> <size>" lines
// in address order.
int sizes(int count, char **argv)
{
    T_MemTraceStart();
    std::vector<std::pair<void *, unsigned long>> blocks;
    for (int i = 0; i < count; ++i) {
        unsigned long size = strtoul(argv[i], nullptr, 10);
        blocks.push_back({T_MemTraceAlloc(size, 0, "C:\\src\\sizes.cpp", 70000), size});
    }
    std::sort(blocks.begin(), blocks.end());
    for (auto &b : blocks)
        printf("BLOCK %08lX %lu\n", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(b.first)), b.second);
    T_MemTracePrint();
    return 0;
}

// A traced resize that moves the block, one in place, and an untraced resize
// of a traced block that moves it.
int resize()
{
    T_MemTraceStart();
    void *a = T_MemTraceAlloc(16, 0, kAlloc, 1);
    void *spacer = T_MemAlloc(16, 0); // keeps a from growing in place
    void *b = T_MemTraceRealloc(a, 1 << 20, "..\\grow", 2);
    void *c = T_MemTraceAlloc(64, 0, kAlloc, 3);
    void *spacer2 = T_MemAlloc(16, 0);
    void *d = T_MemRealloc(c, 2 << 20);
    T_MemFree(spacer);
    T_MemFree(spacer2);
    // a failed resize leaves the block and its record as they were
    void *e = T_MemTraceRealloc(b, 0xFFFFFF00u, "..\\fail", 9);
    printf("MOVED %d %d %d\n", b != a, d != c, e == nullptr);
    tagged({{b, "grown"}, {d, "moved"}});
    T_MemTracePrint();
    return 0;
}

// Close lists the leaks, empties the trace and tracing goes on from empty.
int close()
{
    T_MemTraceStart();
    void *a = T_MemTraceAlloc(10, 0, "..\\one", 1);
    void *b = T_MemTraceAlloc(20, 0, "..\\two", 2);
    void *c = T_MemTraceAlloc(30, 0, "..\\one", 3);
    tagged({{a, "a"}, {b, "b"}, {c, "c"}});
    T_MemTraceClose();
    T_MemFree(a); // its record went with the close
    void *d = T_MemTraceAlloc(40, 0, "..\\three", 4);
    printf("AGAIN\n");
    tagged({{d, "d"}});
    T_MemTracePrint();
    T_MemTraceClose();
    return 0;
}

// Names beyond 128 characters are not traced; many names share pages.
int names()
{
    T_MemTraceStart();
    std::string long_name = "..\\" + std::string(129, 'n');
    T_MemTraceAlloc(8, 0, long_name.c_str(), 1);
    std::string fits = "..\\" + std::string(128, 'f');
    void *p = T_MemTraceAlloc(8, 0, fits.c_str(), 2);
    for (int i = 0; i < 200; ++i) {
        std::string name = "..\\file" + std::to_string(i) + ".c";
        T_MemFree(T_MemTraceAlloc(8, 0, name.c_str(), i));
    }
    void *q = T_MemTraceAlloc(8, 0, "..\\file7.c", 9);
    tagged({{p, "long"}, {q, "file7"}});
    T_MemTracePrint();
    return 0;
}

// A traced pool: its own block under the caller's name, further chunks and
// large blocks under the library's, all gone when the pool is reset or closed.
int pool()
{
    T_MemTraceStart();
    tagHTMPOOL *pool = T_MemPoolBuild(1, 100, 0, nullptr, "..\\pool", 5);
    T_MemPoolAllot(pool, 4000, 0, 1);
    char *in_chunk = static_cast<char *>(T_MemPoolAllot(pool, 2000, 0, 1)); // a new chunk
    char *large = static_cast<char *>(T_MemPoolAllot(pool, 9000, 0, 1));
    tagged({{pool, "pool"}, {in_chunk - 12, "chunk"}, {large - 4, "large"}});
    T_MemTracePrint();
    T_MemPoolReset(pool, 0);
    T_MemTracePrint();
    T_MemPoolClose(pool);
    T_MemTracePrint();
    return 0;
}

// Several threads allocating and freeing traced blocks at once; each leaves
// its last blocks alive: "KEPT <count>" and then the listing.
DWORD WINAPI churn(void *arg)
{
    void *ring[10] = {};
    const int id = static_cast<int>(reinterpret_cast<INT_PTR>(arg));
    const std::string file = "..\\thread" + std::to_string(id);
    for (int i = 0; i < 3000; ++i) {
        void *&slot = ring[i % 10];
        T_MemFree(slot);
        slot = (i & 1) ? T_MemTraceAlloc(16 + i % 200, 0, file.c_str(), i)
                       : T_MemTraceRealloc(T_MemTraceAlloc(8, 0, "..\\shared", 1), 300 + i % 50, file.c_str(), i);
    }
    return 0;
}

int threads()
{
    T_MemTraceStart();
    HANDLE t[4];
    for (int i = 0; i < 4; ++i) t[i] = CreateThread(nullptr, 0, churn, reinterpret_cast<void *>(static_cast<INT_PTR>(i)), 0, nullptr);
    WaitForMultipleObjects(4, t, TRUE, INFINITE);
    for (HANDLE h : t) CloseHandle(h);
    printf("KEPT 40\n");
    T_MemTracePrint();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    std::string s = argv[1];
    printf("PID %lu\n", T_GetCurrentProcessID());
    if (s == "basic") return basic();
    if (s == "sizes") return sizes(argc - 2, argv + 2);
    if (s == "resize") return resize();
    if (s == "close") return close();
    if (s == "names") return names();
    if (s == "pool") return pool();
    if (s == "threads") return threads();
    return 2;
}
