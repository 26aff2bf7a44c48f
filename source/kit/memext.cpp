// Memory: the thin layer over the runtime heap that the whole library and its
// hosts allocate through, and the trace of live blocks that lists leaks.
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
// leave it unset in calloc and realloc and only the heap's system error (8)
// remains; set it, so that every failure is recorded as the same errno class.
void out_of_memory(unsigned long size, const char *file, int line)
{
    if (errno == 0) errno = ENOMEM;
    char text[16];
    snprintf(text, sizeof text, "%lu", size);
    T_CaptureCoreError(NUV_E_NOMEMORY, text, file, line);
    InterlockedExchange(&g_overflow, 1);
}

void *heap_alloc(unsigned int size, int zero, const char *file, int line)
{
    T_ClearSystemError();
    void *p = zero ? calloc(1, size) : malloc(size);
    if (!p) out_of_memory(size, file, line);
    return p;
}

void *heap_resize(void *block, unsigned int size, const char *file, int line)
{
    T_ClearSystemError();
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

const char *file_name_of(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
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
    const char *name = file_name_of(file);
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

void *NUVCALL T_MemClone(void *source, unsigned int size)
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
    T_ClearSystemError();
    unsigned short number;
    if (!register_file(file, &number)) return nullptr;
    const Address old = address_of(block);
    void *p = heap_resize(block, size, file, line);
    if (p) update_trace(p, old, size, line, number);
    T_ReleaseCritMutex(&g_trace_lock);
    return p;
}

void *NUVCALL T_MemTraceClone(void *source, unsigned int size, char const *file, int line)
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

void *NUVCALL T_MemMove(void *destination, void *source, unsigned int count)
{
    if (destination && source && count && destination != source) memmove(destination, source, count);
    return destination;
}

} // extern "C"
