// Memory: the thin layer over the runtime heap that the whole library and its
// hosts allocate through, the trace of live blocks that lists leaks, growable
// blocks and memory pools.
//
// The trace keeps one record per traced block in an AVL tree ordered by
// address, and one record per source file name in a tree ordered by name.
// Records come from page-sized slabs and a free list, names from page-sized
// name pages, so tracing touches the heap once per page of bookkeeping.

// The listing is printed with the runtime's own printf: its %p is the form
// that the tools reading the listing know.
#define __USE_MINGW_ANSI_STDIO 0

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kitbase.h"

static const char kModule[] = "..\\..\\source\\kit\\memext";

namespace {

enum {
    kMarkAllocSize = 1, kMarkReallocSize = 2, kMarkCloneArgs = 4,
    kMarkTraceAllocSize = 6, kMarkTraceReallocSize = 7, kMarkTraceCloneArgs = 9,
    kMarkIncrease = 3, kMarkResize = 5, kMarkTraceIncrease = 8, kMarkTraceResize = 10,
    kMarkPoolBuild = 11, kMarkPoolAllot = 12, kMarkPoolItemSize = 14,
};

volatile LONG g_overflow;  // an allocation failed for lack of memory
volatile LONG g_leakable;  // frees do nothing
unsigned int  g_page_size; // read once

unsigned int page_size()
{
    if (!g_page_size) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        g_page_size = si.dwPageSize;
    }
    return g_page_size;
}

// The heap had no block of `size`: record it with the size as text. The
// runtime documents ENOMEM for all its allocation calls, but some runtimes
// leave it unset in calloc and realloc, and only the heap's system error (8)
// or an older errno remains. Setting it here gives every failure the same
// errno class, and spares the successful calls clearing the system error
// beforehand, which would cost them a tenth of their time.
// A size asked beyond 32 bits (a grown or rounded size) is reported in full.
void out_of_memory(unsigned long long size, const char *file, int line)
{
    errno = ENOMEM;
    char text[24], *t = text + sizeof text;
    *--t = '\0';
    do *--t = static_cast<char>('0' + size % 10); while (size /= 10);
    T_CaptureCoreError(NUV_E_NOMEMORY, t, file, line);
    InterlockedExchange(&g_overflow, 1);
}

void *heap_alloc(unsigned int size, int zero, const char *file, int line)
{
    void *p = zero ? calloc(1, size) : malloc(size);
    if (!p) out_of_memory(size, file, line);
    return p;
}

void *heap_resize(void *block, unsigned int size, const char *file, int line)
{
    void *p = realloc(block, size);
    if (!p) out_of_memory(size, file, line);
    return p;
}

// ---- the trace ----------------------------------------------------------------

// Allocation record; with the address pointing at the name, also name record.
struct TraceRecord {
    tagS_AVLNode   node;
    unsigned short file;      // 1-based number of the source file name; 0 = none
    unsigned long  size_line; // size code << 16 | line
    const void    *address;
};

struct Slab {
    unsigned int count; // records in this slab
    unsigned int next;  // first record not yet handed out
    Slab        *previous;
    TraceRecord *records() { return reinterpret_cast<TraceRecord *>(this + 1); }
};

struct NamePage {
    NamePage    *link;
    unsigned int capacity; // bytes for names after the header
    unsigned int used;
    char        *names() { return reinterpret_cast<char *>(this + 1); }
};

const unsigned int kMaxFiles = 65535;
const size_t kMaxName = 128;

tagCRITMUTEX  g_trace_lock;   // tracing is on once it exists
tagS_AVLNode *g_allocations;  // by address
tagS_AVLNode *g_names;        // by name
unsigned int  g_file_count;
Slab         *g_slabs;        // newest first
TraceRecord  *g_free_records; // linked through node.right
NamePage     *g_name_pages;   // newest first

bool tracing() { return g_trace_lock.state != 0; }

TraceRecord *record_of(const tagS_AVLNode *n)
{
    return reinterpret_cast<TraceRecord *>(const_cast<tagS_AVLNode *>(n));
}

const char *name_text(const tagS_AVLNode *n) { return static_cast<const char *>(record_of(n)->address); }

// Bits 0-13: the size divided by 1024 until it fits; bits 14-15: the divisions.
unsigned long size_code(unsigned long size)
{
    unsigned long divisions = 0;
    while (size > 0x3FFF) {
        size /= 1024;
        ++divisions;
    }
    return divisions << 14 | size;
}

unsigned long pack_size_line(unsigned long size, int line)
{
    return size_code(size) << 16 | (static_cast<unsigned long>(line) & 0xFFFF);
}


// Allocation keys point at the address as a plain number, so that a block the
// heap has taken back is never handled as a pointer again.
using Address = uintptr_t;

// Only the pointer's value is read, so it may be a block the heap has already
// taken back (the old block of a resize).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
Address address_of(const void *block) { return reinterpret_cast<Address>(block); }
#pragma GCC diagnostic pop

int NUVCALL by_address(const void *key, const tagS_AVLNode *n)
{
    const uintptr_t a = *static_cast<const Address *>(key);
    const uintptr_t b = reinterpret_cast<uintptr_t>(record_of(n)->address);
    return a < b ? -1 : a > b;
}

int NUVCALL by_name(const void *key, const tagS_AVLNode *n)
{
    return TSTRCMP(static_cast<const char *>(key), name_text(n));
}

int NUVCALL node_by_name(const tagS_AVLNode *a, const tagS_AVLNode *b) { return by_name(name_text(a), b); }

int NUVCALL by_number(const void *key, const tagS_AVLNode *n)
{
    const unsigned int a = *static_cast<const unsigned short *>(key), b = record_of(n)->file;
    return a < b ? -1 : a > b;
}

int NUVCALL node_by_number(const tagS_AVLNode *a, const tagS_AVLNode *b)
{
    return by_number(&record_of(a)->file, b);
}

// Makes sure that take_record() will succeed: a new slab when none is left.
bool record_available()
{
    if (g_free_records || (g_slabs && g_slabs->next < g_slabs->count)) return true;
    const unsigned int page = page_size();
    Slab *s = static_cast<Slab *>(calloc(1, page));
    if (!s) {
        out_of_memory(page, kModule, __LINE__);
        return false;
    }
    s->count = static_cast<unsigned int>((page - sizeof(Slab)) / sizeof(TraceRecord));
    s->previous = g_slabs;
    g_slabs = s;
    return true;
}

TraceRecord *take_record()
{
    if (TraceRecord *r = g_free_records) {
        g_free_records = record_of(r->node.right);
        return r;
    }
    if (g_slabs && g_slabs->next < g_slabs->count) return &g_slabs->records()[g_slabs->next++];
    return nullptr;
}

void give_record(TraceRecord *r)
{
    r->node.left = nullptr;
    r->node.right = g_free_records ? &g_free_records->node : nullptr;
    g_free_records = r;
}

void NUVCALL give_record_back(tagS_AVLNode *n, void *) { give_record(record_of(n)); }

void NUVCALL keep_record(tagS_AVLNode *n, void *arg) { *static_cast<TraceRecord **>(arg) = record_of(n); }

// A copy of the name in the newest name page, or in a new one.
const char *store_name(const char *name, size_t length)
{
    NamePage *page = g_name_pages;
    if (!page || page->capacity - page->used < length + 1) {
        const unsigned int size = page_size();
        page = static_cast<NamePage *>(calloc(1, size));
        if (!page) {
            out_of_memory(size, kModule, __LINE__);
            return nullptr;
        }
        page->capacity = size - sizeof(NamePage);
        page->link = g_name_pages;
        g_name_pages = page;
    }
    char *copy = page->names() + page->used;
    memcpy(copy, name, length + 1);
    page->used += static_cast<unsigned int>(length + 1);
    return copy;
}

// First step of every traced call: holds the trace lock and finds the number
// of the file's name, registering the name when it is new. On success the lock
// stays held and a record is ready for the allocation that follows.
bool register_file(const char *file, unsigned short *number)
{
    const char *name = nuv::source_file_name(file);
    if (!T_HoldCritMutex(&g_trace_lock)) return false;
    *number = 0;
    const size_t length = strlen(name);
    if (g_file_count >= kMaxFiles || length == 0 || length > kMaxName) return true;

    const tagS_AVLNode *found = T_AVLSearchTree(g_names, by_name, name);
    if (!found) {
        const char *copy = record_available() ? store_name(name, length) : nullptr;
        if (!copy) {
            T_ReleaseCritMutex(&g_trace_lock);
            return false;
        }
        TraceRecord *r = take_record();
        r->file = static_cast<unsigned short>(++g_file_count);
        r->size_line = 0;
        r->address = copy;
        T_AVLInsertNode(&g_names, node_by_name, &r->node);
        found = &r->node;
    }
    if (!record_available()) {
        T_ReleaseCritMutex(&g_trace_lock);
        return false;
    }
    *number = record_of(found)->file;
    return true;
}

tagS_AVLNode *NUVCALL hand_over(const void *, void *arg) { return &static_cast<TraceRecord *>(arg)->node; }

// Links a filled record into the allocation tree. A record still standing at
// that address (its block went back to the heap behind the trace's back and
// the heap handed the address out again) takes the new values instead.
void link_record(TraceRecord *r)
{
    const Address key = address_of(r->address);
    const tagS_AVLNode *linked = T_AVLInsertTree(&g_allocations, hand_over, r, by_address, &key);
    if (linked && linked != &r->node) {
        TraceRecord *stale = record_of(linked);
        stale->file = r->file;
        stale->size_line = r->size_line;
        give_record(r);
    }
}

// Brings the allocation tree up to date after a traced allocation, resize or
// free (block null); old is the block replaced, null for a fresh allocation.
// The trace lock is held.
void update_trace(const void *block, Address old, unsigned long size, int line, unsigned short file)
{
    NUV_INVARIANT(nuv::crit_held(&g_trace_lock));
    TraceRecord *kept = nullptr;
    const Address key = address_of(block);
    if (block && key == old) {
        if (const tagS_AVLNode *n = T_AVLSearchTree(g_allocations, by_address, &key)) {
            TraceRecord *r = record_of(n);
            r->size_line = pack_size_line(size, line);
            r->file = file;
            return;
        }
    } else if (old) {
        T_AVLDeleteNode(&g_allocations, by_address, &old, keep_record, &kept);
    }
    if (block && file) {
        TraceRecord *r = kept ? kept : take_record();
        kept = nullptr;
        if (!r) return;
        r->file = file;
        r->size_line = pack_size_line(size, line);
        r->address = block;
        link_record(r);
    }
    if (kept) give_record(kept);
}

// An untraced resize that moved a traced block: its record moves with it, so
// that the listing never shows an address the heap has taken back.
void move_record(const void *block, Address old)
{
    nuv::CritGuard guard(&g_trace_lock);
    if (!guard.held()) return;
    TraceRecord *r = nullptr;
    T_AVLDeleteNode(&g_allocations, by_address, &old, keep_record, &r);
    if (!r) return;
    r->address = block;
    link_record(r);
}

// Resizes outside the trace; a traced block that moves takes its record along.
void *resize_untraced(void *block, unsigned int size, const char *file, int line)
{
    const Address old = address_of(block);
    void *p = heap_resize(block, size, file, line);
    if (p && old && address_of(p) != old && tracing()) move_record(p, old);
    return p;
}

void forget_record(const void *block)
{
    nuv::CritGuard guard(&g_trace_lock);
    const Address key = address_of(block);
    if (guard.held()) T_AVLDeleteNode(&g_allocations, by_address, &key, give_record_back, nullptr);
}

void print_record(const TraceRecord *r, const tagS_AVLNode *name)
{
    static const char *const kUnits[] = {" ", "K", "M", "G"};
    const unsigned long code = r->size_line >> 16;
    char size[16];
    snprintf(size, sizeof size, "%u%s", static_cast<unsigned int>(code & 0x3FFF), kUnits[code >> 14 & 3]);
    const unsigned long pid = T_GetCurrentProcessID();
    const unsigned int line = static_cast<unsigned int>(r->size_line & 0xFFFF);
    if (name)
        printf("PID: %-6luADDR: %p  SIZE: %-7sCODE: %u@%s\n", pid, r->address, size, line, name_text(name));
    else
        printf("PID: %-6luADDR: %p  SIZE: %-7sCODE: %u@%u\n", pid, r->address, size, line,
               static_cast<unsigned int>(r->file));
}

struct NameSearch {
    unsigned short file;
    const tagS_AVLNode *found;
};

int NUVCALL match_number(const tagS_AVLNode *n, void *arg)
{
    NameSearch *s = static_cast<NameSearch *>(arg);
    if (record_of(n)->file != s->file) return 1;
    s->found = n;
    return 0;
}

int NUVCALL print_listed(const tagS_AVLNode *n, void *)
{
    const TraceRecord *r = record_of(n);
    NameSearch s = {r->file, nullptr};
    if (r->file) T_AVLTravelTree(g_names, match_number, &s, 0);
    print_record(r, s.found);
    return 1;
}

// Empties the trace; the lock is held.
void drop_trace()
{
    NUV_INVARIANT(nuv::crit_held(&g_trace_lock));
    while (NamePage *p = g_name_pages) {
        g_name_pages = p->link;
        free(p);
    }
    while (Slab *s = g_slabs) {
        g_slabs = s->previous;
        free(s);
    }
    g_allocations = g_names = nullptr;
    g_free_records = nullptr;
    g_file_count = 0;
}

} // namespace

extern "C" {

void *NUVCALL T_MemAlloc(unsigned int size, int zero)
{
    if (size == 0) {
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkAllocSize, nullptr, 0);
        return nullptr;
    }
    return heap_alloc(size, zero, nullptr, 0);
}

void *NUVCALL T_MemRealloc(void *block, unsigned int size)
{
    if (size == 0) {
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkReallocSize, nullptr, 0);
        return nullptr;
    }
    return resize_untraced(block, size, nullptr, 0);
}

void *NUVCALL T_MemClone(const void *source, unsigned int size)
{
    if (!source || size == 0) {
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkCloneArgs, nullptr, 0);
        return nullptr;
    }
    void *p = T_MemAlloc(size, 0);
    if (p) memcpy(p, source, size);
    return p;
}

void *NUVCALL T_MemFree(void *block)
{
    if (!block || g_leakable) return nullptr;
    if (tracing()) forget_record(block);
    free(block);
    return nullptr;
}

void *NUVCALL T_MemTraceAlloc(unsigned int size, int zero, char const *file, int line)
{
    if (size == 0) {
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkTraceAllocSize, file, line);
        return nullptr;
    }
    void *p = heap_alloc(size, zero, file, line);
    if (!p || !tracing() || !file || !*file) return p;
    unsigned short number;
    if (!register_file(file, &number)) {
        free(p);
        return nullptr;
    }
    update_trace(p, 0, size, line, number);
    T_ReleaseCritMutex(&g_trace_lock);
    return p;
}

void *NUVCALL T_MemTraceRealloc(void *block, unsigned int size, char const *file, int line)
{
    if (size == 0) {
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkTraceReallocSize, file, line);
        return nullptr;
    }
    if (!tracing() || !file || !*file) return resize_untraced(block, size, file, line);
    unsigned short number;
    if (!register_file(file, &number)) return nullptr;
    const Address old = address_of(block);
    void *p = heap_resize(block, size, file, line);
    if (p) update_trace(p, old, size, line, number);
    T_ReleaseCritMutex(&g_trace_lock);
    return p;
}

void *NUVCALL T_MemTraceClone(const void *source, unsigned int size, char const *file, int line)
{
    if (!source || size == 0) {
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkTraceCloneArgs, file, line);
        return nullptr;
    }
    void *p = T_MemTraceAlloc(size, 0, file, line);
    if (p) memcpy(p, source, size);
    return p;
}

int NUVCALL T_MemTraceStart(void)
{
    return T_CreateCritMutex(&g_trace_lock, 1);
}

void NUVCALL T_MemTracePrint(void)
{
    if (!tracing()) return;
    nuv::CritGuard guard(&g_trace_lock);
    if (!guard.held()) return;
    printf("\n**** PRINT OUT ****\n");
    T_AVLTravelTree(g_allocations, print_listed, nullptr, 0);
    printf("**** PRINT END ****\n");
    fflush(stdout);
}

void NUVCALL T_MemTraceClose(void)
{
    if (!tracing()) return;
    nuv::CritGuard guard(&g_trace_lock);
    if (!guard.held()) return;

    // names again, ordered by number, so that each line finds its name at once
    tagS_AVLNode *by_file = nullptr;
    for (tagS_AVLNode *n = T_AVLChainizeTree(g_names, 0), *next; n; n = next) {
        next = n->right;
        T_AVLInsertNode(&by_file, node_by_number, n);
    }
    g_names = by_file;

    printf("\n**** CLOSE OUT ****\n");
    for (tagS_AVLNode *n = T_AVLChainizeTree(g_allocations, 0); n; n = n->right) {
        const TraceRecord *r = record_of(n);
        print_record(r, r->file ? T_AVLSearchTree(g_names, by_number, &r->file) : nullptr);
    }
    printf("**** CLOSE END ****\n");
    fflush(stdout);

    T_ProtectCritMutex(&g_trace_lock);
    T_CloseCritMutex(&g_trace_lock);
    drop_trace();
}

int NUVCALL T_MemOverflow(int reset)
{
    if (!g_overflow) return 0;
    if (reset) InterlockedExchange(&g_overflow, 0);
    return 1;
}

void NUVCALL T_MemLeakable(void)
{
    InterlockedExchange(&g_leakable, 1);
}

unsigned int NUVCALL T_MemPagesize(void)
{
    return page_size();
}

void *NUVCALL T_MemMove(void *destination, const void *source, unsigned int count)
{
    if (destination && source && count && destination != source) memmove(destination, source, count);
    return destination;
}

unsigned int NUVCALL T_MemDetect(unsigned int unit)
{
    const unsigned long total = T_GetMemoryTotalSize();  // MiB
    if (total == 0 || unit == 0) return total;
    return static_cast<unsigned int>((static_cast<unsigned long long>(total) + unit - 1) / unit * unit);
}

} // extern "C"

// ---- growable blocks ----------------------------------------------------------

namespace {

// Where a growable-block call allocates: plainly, or traced under the caller's
// source file and line.
struct Site {
    const char *file;
    int line;
    unsigned int mark_increase, mark_resize;
    bool traced() const { return file && *file; }
    void mark(unsigned int m) const { T_SetLastMarkError(NUV_E_CORE_INVALID, m, file, line); }
    void *resize(void *block, unsigned int size) const
    {
        return traced() ? T_MemTraceRealloc(block, size, file, line) : T_MemRealloc(block, size);
    }
};

const Site kPlain = {nullptr, 0, kMarkIncrease, kMarkResize};

Site traced_site(const char *file, int line) { return Site{file, line, kMarkTraceIncrease, kMarkTraceResize}; }

// The rounding of T_MemResize: a granularity above 1 is raised to a power of
// two from 1024 to 16384; the size becomes a multiple of it, at least one.
unsigned long long round_size(unsigned int size, unsigned int granularity)
{
    if (granularity <= 1) return size;
    unsigned int g = 1024;
    while (g < granularity && g < 16384) g *= 2;
    if (size < g) return g;
    return (static_cast<unsigned long long>(size) + g - 1) / g * g;
}

void *increase(void *block, unsigned int old, unsigned int increment, int zero, const Site &site)
{
    if (increment == 0) {
        if (block && old) return block;
        site.mark(site.mark_increase);
        T_MemFree(block);
        return nullptr;
    }
    const unsigned long long size = static_cast<unsigned long long>(old) + increment;
    void *p = nullptr;
    if (size > 0xFFFFFFFFull) out_of_memory(size, site.file, site.line);
    else p = site.resize(block, static_cast<unsigned int>(size));
    if (!p) {
        T_MemFree(block);
        return nullptr;
    }
    if (zero) memset(static_cast<char *>(p) + old, 0, increment);
    return p;
}

int resize(void **block, unsigned int size, unsigned int granularity, unsigned int *reached, const Site &site)
{
    if (reached) *reached = 0;
    // rounded first: with a granularity above 1 even size 0 reaches a whole unit
    const unsigned long long rounded = round_size(size, granularity);
    if (!block || rounded == 0) {
        site.mark(site.mark_resize);
        if (block) *block = T_MemFree(*block);
        return 0;
    }
    void *p = nullptr;
    if (rounded > 0xFFFFFFFFull) out_of_memory(rounded, site.file, site.line);
    else p = site.resize(*block, static_cast<unsigned int>(rounded));
    if (!p) {
        *block = T_MemFree(*block);
        return 0;
    }
    *block = p;
    if (reached) *reached = static_cast<unsigned int>(rounded);
    return 1;
}

// Grows the buffer only when it is smaller than needed.
void *grow_to(void *block, unsigned int current, unsigned int needed, unsigned int *reached,
              unsigned int granularity, const Site &site)
{
    if (block && current && current >= needed) {
        if (reached) *reached = current;
        return block;
    }
    resize(&block, needed, granularity, reached, site);
    return block;
}

} // namespace

extern "C" {

void *NUVCALL T_MemIncrease(void *block, unsigned int old, unsigned int increment, int zero)
{
    return increase(block, old, increment, zero, kPlain);
}

void *NUVCALL T_MemTraceIncrease(void *block, unsigned int old, unsigned int increment, int zero,
                                 char const *file, int line)
{
    return increase(block, old, increment, zero, traced_site(file, line));
}

int NUVCALL T_MemResize(void **block, unsigned int size, unsigned int granularity, unsigned int *reached)
{
    return resize(block, size, granularity, reached, kPlain);
}

int NUVCALL T_MemTraceResize(void **block, unsigned int size, unsigned int granularity, unsigned int *reached,
                             char const *file, int line)
{
    return resize(block, size, granularity, reached, traced_site(file, line));
}

void *NUVCALL T_MemPagealloc(void *block, unsigned int current, unsigned int needed, unsigned int *reached)
{
    return grow_to(block, current, needed, reached, page_size(), kPlain);
}

void *NUVCALL T_MemKiloalloc(void *block, unsigned int current, unsigned int needed, unsigned int *reached)
{
    return grow_to(block, current, needed, reached, 1024, kPlain);
}

void *NUVCALL T_MemTracePagealloc(void *block, unsigned int current, unsigned int needed, unsigned int *reached,
                                  char const *file, int line)
{
    return grow_to(block, current, needed, reached, page_size(), traced_site(file, line));
}

void *NUVCALL T_MemTraceKiloalloc(void *block, unsigned int current, unsigned int needed, unsigned int *reached,
                                  char const *file, int line)
{
    return grow_to(block, current, needed, reached, 1024, traced_site(file, line));
}

} // extern "C"

// ---- memory pools ---------------------------------------------------------------

// Chunk header; offsets count from the chunk's start.
struct PoolChunk {
    PoolChunk   *link;
    unsigned int end;  // usable end
    unsigned int used; // first free byte
};

struct tagHTMPOOL {
    unsigned int item_size;   // fixed item size, 0 for a pool of any sizes
    unsigned int chunk_size;  // the first block's size; every further chunk's
    unsigned int last_growth; // heap bytes the last allotment took
    unsigned int large_limit; // requests this large get blocks of their own
    void        *large;       // those blocks, linked through their first word
    PoolChunk   *first;       // inside the pool's own block
    PoolChunk   *current;     // chunks in use, newest first
    PoolChunk   *spare;       // chunks kept by a reset
    void        *free_items;  // items given back, linked through their first word
    int          traced;
};

namespace {

const unsigned int kChunkHeader = sizeof(PoolChunk);

// Low three bits of the alignment argument: 0 aligns to 8, 2 and 6 to 2, 4 to
// 4, odd codes leave the offset as it is.
unsigned int align_offset(unsigned int offset, unsigned int code)
{
    code &= 7;
    const unsigned int a = code == 0 ? 8 : code == 4 ? 4 : (code & 1) ? 1 : 2;
    return (offset + a - 1) & ~(a - 1);
}

void *pool_block(const tagHTMPOOL *pool, unsigned int size, int zero)
{
    return pool->traced ? T_MemTraceAlloc(size, zero, kModule, __LINE__) : T_MemAlloc(size, zero);
}

char *start_chunk(tagHTMPOOL *pool, PoolChunk *c, unsigned int header, unsigned int size)
{
    c->used = header + size;
    c->link = pool->current;
    pool->current = c;
    return reinterpret_cast<char *>(c) + header;
}

// The first chunk lives inside the pool's own block and stays.
void free_chunks(PoolChunk *list, const PoolChunk *first)
{
    while (PoolChunk *c = list) {
        list = c->link;
        if (c != first) T_MemFree(c);
    }
}

} // namespace

extern "C" {

tagHTMPOOL *NUVCALL T_MemPoolBuild(unsigned int unit, unsigned int count, long limit, unsigned int **growth,
                                   char const *file, int line)
{
    if (growth) *growth = nullptr;
    if (limit < 0) limit = 0;
    const bool traced = file && *file;
    const unsigned long long items = static_cast<unsigned long long>(unit) * count;
    if (items == 0 || items > 0xFFFFFFFFull) {
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkPoolBuild, traced ? file : nullptr, traced ? line : 0);
        return nullptr;
    }
    const unsigned long long wanted = items + sizeof(tagHTMPOOL);
    unsigned int size = 0;
    void *block = nullptr;
    if (wanted > 0xFFFFFFFFull) {
        out_of_memory(wanted, traced ? file : nullptr, traced ? line : 0);
        return nullptr;
    }
    const int ok = traced ? T_MemTraceResize(&block, static_cast<unsigned int>(wanted), page_size(), &size, file, line)
                          : T_MemResize(&block, static_cast<unsigned int>(wanted), page_size(), &size);
    if (!ok) return nullptr;

    tagHTMPOOL *pool = static_cast<tagHTMPOOL *>(block);
    memset(pool, 0, sizeof *pool);
    pool->item_size = unit >= 4 ? unit : 0;
    pool->chunk_size = pool->last_growth = size;
    pool->large_limit = limit < 64 ? 0xFFFFFFFFu : static_cast<unsigned int>(limit);
    pool->traced = traced;
    pool->first = pool->current = reinterpret_cast<PoolChunk *>(pool + 1);
    pool->first->link = nullptr;
    pool->first->end = size - sizeof(tagHTMPOOL);
    pool->first->used = kChunkHeader;
    if (growth) *growth = &pool->last_growth;
    return pool;
}

void *NUVCALL T_MemPoolAllot(tagHTMPOOL *pool, unsigned int size, int zero, unsigned int align)
{
    if (pool) pool->last_growth = 0;
    if (!pool || size == 0) {
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkPoolAllot, nullptr, 0);
        return nullptr;
    }
    if (pool->item_size) {
        if (size != pool->item_size) {
            T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkPoolItemSize, nullptr, 0);
            return nullptr;
        }
        if (void *item = pool->free_items) {
            pool->free_items = *static_cast<void **>(item);
            if (zero) memset(item, 0, size);
            return item;
        }
    }

    // a pointer bump in the current chunk
    PoolChunk *c = pool->current;
    if (size <= c->end && size <= pool->chunk_size) {
        const unsigned int at = align_offset(c->used, align);
        if (at <= c->end && size <= c->end - at) {
            c->used = at + size;
            char *item = reinterpret_cast<char *>(c) + at;
            if (zero) memset(item, 0, size);
            return item;
        }
    }

    // a chunk of its own: a spare one, or a new one of the chunk size
    const bool aligned8 = (align & 7) == 0;
    if (size < pool->large_limit) {
        const unsigned int header = aligned8 ? 16 : 12;
        if (PoolChunk *s = pool->spare) {
            if (size <= s->end - header) {
                pool->spare = s->link;
                char *item = start_chunk(pool, s, header, size);
                if (zero) memset(item, 0, size);
                return item;
            }
        } else if (size <= pool->chunk_size - header) {
            PoolChunk *n = static_cast<PoolChunk *>(pool_block(pool, pool->chunk_size, zero));
            if (!n) return nullptr;
            n->end = pool->chunk_size;
            pool->last_growth += pool->chunk_size;
            return start_chunk(pool, n, header, size);
        }
    }

    // a large block of its own, released with the pool
    const unsigned int header = aligned8 ? 8 : 4;
    if (size > 0xFFFFFFFFu - header) {
        out_of_memory(static_cast<unsigned long long>(size) + header, nullptr, 0);
        return nullptr;
    }
    void **large = static_cast<void **>(pool_block(pool, header + size, zero));
    if (!large) return nullptr;
    *large = pool->large;
    pool->large = large;
    pool->last_growth += header + size;
    return reinterpret_cast<char *>(large) + header;
}

void *NUVCALL T_MemPoolReuse(tagHTMPOOL *pool, void *item)
{
    if (pool && pool->item_size && item) {
        *static_cast<void **>(item) = pool->free_items;
        pool->free_items = item;
    }
    return nullptr;
}

void NUVCALL T_MemPoolReset(tagHTMPOOL *pool, int keep)
{
    if (!pool) return;
    if (keep) {
        // in use, newest first, ends with the first chunk: reversed onto the
        // spare list it comes to the head and serves again first
        while (PoolChunk *c = pool->current) {
            pool->current = c->link;
            c->link = pool->spare;
            pool->spare = c;
        }
        pool->current = pool->spare;
        pool->spare = pool->current->link;
    } else {
        free_chunks(pool->current, pool->first);
        free_chunks(pool->spare, pool->first);
        pool->current = pool->first;
        pool->spare = nullptr;
    }
    while (void *large = pool->large) {
        pool->large = *static_cast<void **>(large);
        T_MemFree(large);
    }
    pool->current->link = nullptr;
    pool->current->used = kChunkHeader;
    pool->free_items = nullptr;
}

void NUVCALL T_MemPoolClose(tagHTMPOOL *pool)
{
    if (!pool) return;
    T_MemPoolReset(pool, 0);
    T_MemFree(pool);
}

} // extern "C"
