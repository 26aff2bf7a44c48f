// The store of the memory file system: the process-wide record, the fixed-size
// blocks with their mapping, and the free-block list. The files kept in the
// store live in memfsimp.
#pragma once

#include "kitbase.h"

struct MfsNode;

namespace nuv::mfs {

constexpr unsigned long kNoBlock = 0xFFFFFFFFul;
constexpr unsigned long kBlockMark = 0x80000000ul; // kept in file indexes, masked here

enum : unsigned long { kSourceHeap = 1, kSourcePages = 2, kSourceBacking = 4 };

using AllocPagesFn = BOOL(WINAPI *)(HANDLE, PULONG_PTR, PULONG_PTR);
using FreePagesFn = BOOL(WINAPI *)(HANDLE, PULONG_PTR, PULONG_PTR);
using MapPagesFn = BOOL(WINAPI *)(PVOID, ULONG_PTR, PULONG_PTR);

// Lock order: the store's lock, then a file's lock (memfsimp.h), then the
// free-list lock; never the other way round.
struct Store {
    tagCRITMUTEX lock;           // file list, opening, closing, dropping
    tagCRITMUTEX free_lock;      // free list and used-block count
    volatile LONG active;
    volatile LONG creation_allowed;
    tagHTTHREAD *writer;
    unsigned long source;
    unsigned long total_kib;
    unsigned long unit;
    unsigned long units_per_block;
    unsigned long entries_per_block;
    unsigned long block_size;
    unsigned long block_mask;
    unsigned long block_count;
    unsigned long used_blocks;
    unsigned long file_count;
    volatile LONG creation_attempts;
    char backing_path[MAX_PATH];
    unsigned __int64 backing_size;
    HANDLE backing_file;
    HANDLE backing_mapping;
    unsigned long free_block;       // current free-list block
    unsigned long next_free_block;  // the free-list block below it
    unsigned long free_cursor;      // first valid entry of the current free-list block
    unsigned char *free_address;
    void **blocks;
    MfsNode *files;
    HMODULE system_library;
    AllocPagesFn alloc_pages;
    FreePagesFn free_pages;
    MapPagesFn map_pages;
};

extern Store g_store;

// Address of block n's bytes (for the physical-page source: the window it was
// mapped into, reserved when window is null); null with 19822 recorded.
unsigned char *map_block(unsigned long n, void *window);
// Undoes map_block; release also gives a physical-page window back.
bool unmap_block(unsigned long n, void *address, bool release);

unsigned long allocate_block();
void free_block(unsigned long n);
void free_blocks(const unsigned long *numbers, unsigned long count);

} // namespace nuv::mfs
