// The files of the memory file system: nodes with their block index, and the
// open handles on them.
#pragma once

#include "memfskit.h"

struct tagMFSFILE;

struct MfsIndexPage {
    MfsIndexPage *next;
    unsigned long used;         // slots in use, 0 to 256
    unsigned long slots[256];   // block numbers in file order; top bit: already on disk
};

struct MfsNode {
    tagCRITMUTEX lock;          // handle list, flags and index
    char name[256];
    unsigned long flags;
    unsigned __int64 allocated; // bytes of the blocks in the index
    unsigned __int64 size;      // highest position any handle reached
    int on_disk;                // the file continues in its disk file
    MfsNode *next;
    tagMFSFILE *handles;
    MfsIndexPage *index;
    unsigned long *last_slot;
    MfsIndexPage *last_page;
};

namespace nuv::mfs {

// The writer's steps, called by the store's writer thread.
// First node without an open handle (its modified mark cleared), or null.
MfsNode *take_idle_file();
// Writes the node to its disk file; false when that failed.
bool write_file_to_disk(MfsNode *node);
// Drops the node when it is still in the store, idle and not modified again.
// A node that could not be written is kept (moved to the end of the list)
// unless keep is false.
void settle_file(MfsNode *node, bool written, bool keep);

} // namespace nuv::mfs
