// Files of the memory file system. A node per name holds an index of the
// blocks with the file's bytes; handles carry a position, the block they stand
// in and, once the file runs beyond its blocks, the disk file of the same name.
// The writer thread copies idle nodes to their disk files and drops them.
#include <string.h>

#include "memfsimp.h"
#include "pathsys.h"

// Open, read, write and seek all meet in seek_to, which maps the block holding a position, appends
// blocks for writers, or switches the handle to the disk file once the blocks end. Reads and
// writes copy straight to or from the mapped block and come back to seek_to when it is used up. A
// mark bit in each index slot says that the disk file already has the block, so copying skips it;
// changing a block clears the mark. The writer calls take_idle_file, write_file_to_disk and
// settle_file in that order. The store lock guards the node list and is taken before a node's own
// lock, which guards its index, sizes, flags and handle list.
static const char kModule[] = "..\\..\\source\\mfs\\memfsimp";
static const char kKitModule[] = "..\\..\\source\\mfs\\memfskit";

struct tagMFSFILE {
    unsigned char *block;       // the current block, mapped
    // Equals the block size just after the last byte of the block was used. The move to the next
    // block waits until another byte is wanted.
    unsigned long block_offset;
    // The slot value also carries kBlockMark while the disk file has the block's current bytes.
    unsigned long *slot;        // index slot of the current block
    // release_block turns this into a cleared mark, so the block is copied to disk again.
    int modified;               // wrote into the current block
    // Either null or equal to disk. While set, the disk file's own offset is the true position,
    // see read_position.
    tagHTFILE *active_disk;     // in use while the position lies beyond the blocks
    tagHTFILE *disk;            // opened on demand
    // This handle's view of the length; sync_sizes reconciles it with the node's under the file
    // lock.
    unsigned __int64 size;
    unsigned __int64 position;
    // Kept from block to block and released when the handle closes.
    void *window;               // mapping window of the physical-page source
    unsigned long mode;
    int error;
    MfsNode *node;
    tagMFSFILE *next;
};

using nuv::CritGuard;
using nuv::mfs::g_store;
using nuv::mfs::kBlockMark;
using nuv::mfs::kNoBlock;

namespace {

enum {
    kMarkOpen = 803, kMarkClose = 804, kMarkDelete = 805, kMarkOffset = 806, kMarkFore = 807,
    kMarkBack = 808, kMarkEnd = 809, kMarkSeek = 810, kMarkRead = 811, kMarkWrite = 812,
    kMarkEndTest = 813, kMarkSize = 814, kMarkTruncate = 815, kMarkErrorTest = 816, kMarkDiskDelete = 853,
};

enum : unsigned long {
    kErrNotRunning = NUV_E_MFS_NOTRUNNING, kErrNotInMemory = NUV_E_MFS_NOTINMEMORY, kErrNoRoom = NUV_E_MFS_NOROOM,
    kErrPosition = NUV_E_MFS_POSITION, kErrRange = NUV_E_MFS_RANGE,
};

enum : unsigned long { kModeRead = 1, kModeAppend = 4, kModeCreate = 8, kModeReadWrite = 0x10 };

// Each flag is a pair of bits. has_flag wants both set, and set_flag sets or clears both together.
constexpr unsigned long kDeleted = 0x40002, kModified = 0x100008;
constexpr unsigned long kSlotsPerPage = 256;

nuv::mfs::Store &s = g_store;

unsigned __int64 block_size() { return s.block_size; }

// Deletes a disk file; a missing one counts as deleted.
int delete_disk(const char *name)
{
    if (!name) {
        T_SetLastMarkError(NUV_E_INVALID, kMarkDiskDelete, nullptr, 0);
        return 0;
    }
    if (nuv::sys_delete_file(name)) return 1;
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
        SetLastError(0);
        return 1;
    }
    T_CaptureError(NUV_E_INVALID, name, kKitModule, __LINE__);
    return 0;
}

// Caller holds the store lock, since nodes are linked, unlinked and freed under it.
MfsNode *find_node(const char *name)
{
    for (MfsNode *n = s.files; n; n = n->next)
        if (TSTRCMPI(n->name, name) == 0) return n;
    return nullptr;
}

// The larger length wins on both sides, so growth through one handle reaches the others by way of
// the node. For the same reason a cut must lower the node and all its handles at once. File lock
// held.
void sync_sizes(tagMFSFILE *h)
{
    MfsNode *n = h->node;
    if (h->size > n->size) n->size = h->size;
    else h->size = n->size;
}

// The slot of the block holding p, or null when p lies beyond the blocks.
unsigned long *slot_of(tagMFSFILE *h, unsigned __int64 p)
{
    MfsNode *n = h->node;
    if (p >= n->allocated) return nullptr;
    const unsigned __int64 b = p / block_size();
    // Appending and reading near the end hit this case, which saves walking the index pages.
    if (b == (n->allocated - 1) / block_size()) return n->last_slot;
    // The handle's block: at a block end the position already names the next one.
    if (h->slot && b == (h->position - h->block_offset) / block_size()) return h->slot;
    // All pages but the last are full, so the block number alone finds the slot: block 600 skips
    // two pages of 256 and lands on slot 88 of the third.
    MfsIndexPage *page = n->index;
    unsigned __int64 k = b;
    while (k >= kSlotsPerPage) {
        page = page->next;
        k -= kSlotsPerPage;
    }
    return &page->slots[k];
}

// Fresh blocks start zero-filled: a gap left by a seek past the end reads as zeros.
void clear_block(unsigned long b)
{
    if (unsigned char *a = nuv::mfs::map_block(b, nullptr)) {
        memset(a, 0, s.block_size);
        nuv::mfs::unmap_block(b, a, true);
    }
}

// Appends blocks until p lies inside them; a store out of blocks sends the
// rest of the file to disk. File lock held.
void grow(MfsNode *n, unsigned __int64 p)
{
    // With blocks of 4096 bytes and 8192 allocated, reaching 20000 appends three blocks and ends
    // at 20480. An early return leaves p outside the blocks, so the caller has to look the slot up
    // again.
    while (p >= n->allocated) {
        const unsigned long b = nuv::mfs::allocate_block();
        if (b == kNoBlock) {
            n->on_disk = 1;
            return;
        }
        // A new page is needed for the first block and after every 256th.
        if (!n->last_page || n->last_page->used == kSlotsPerPage) {
            auto *page = static_cast<MfsIndexPage *>(T_MemAlloc(sizeof(MfsIndexPage), 1));
            if (!page) {
                // The block is in no slot yet, so it must go back here or it would be lost to the
                // store.
                nuv::mfs::free_block(b);
                n->on_disk = 1;
                return;
            }
            if (n->last_page) n->last_page->next = page;
            else n->index = page;
            n->last_page = page;
        }
        clear_block(b);
        // used rises only once the block is certain to be stored, because drop_node frees exactly
        // the first used slots of each page.
        n->last_slot = &n->last_page->slots[n->last_page->used++];
        *n->last_slot = b;
        n->allocated += block_size();
    }
}

// Gives the handle's block up. File lock held.
void release_block(tagMFSFILE *h)
{
    if (!h->slot) return;
    // The bytes differ from what the disk file may hold, so the block counts as not yet copied.
    if (h->modified) *h->slot &= ~kBlockMark;
    bool shared = false;
    // Outside the physical-page source, handles standing in the same block share one mapping,
    // borrowed in take_block. Unmapping it while another handle still uses it would leave that
    // handle a dead pointer; the last one out unmaps.
    if (s.source != nuv::mfs::kSourcePages)
        for (tagMFSFILE *o = h->node->handles; o; o = o->next)
            if (o != h && o->slot == h->slot && o->block) shared = true;
    if (!shared && h->block) nuv::mfs::unmap_block(*h->slot, h->block, false);
    h->block = nullptr;
    h->slot = nullptr;
    h->modified = 0;
    sync_sizes(h);
}

// Maps the block of slot into the handle. File lock held.
bool take_block(tagMFSFILE *h, unsigned long *slot)
{
    h->slot = slot;
    h->modified = 0;
    if (s.source != nuv::mfs::kSourcePages) {
        // Another handle already has the block mapped, so its address is borrowed instead of
        // mapping the block twice.
        for (tagMFSFILE *o = h->node->handles; o; o = o->next)
            if (o != h && o->slot == slot && o->block) {
                h->block = o->block;
                sync_sizes(h);
                return true;
            }
    }
    h->block = nuv::mfs::map_block(*slot, h->window);
    // The address becomes the handle's window and is passed back in for its next block.
    if (h->block && s.source == nuv::mfs::kSourcePages) h->window = h->block;
    sync_sizes(h);
    // A slot without a mapped block would make the next seek believe it is already there and skip
    // the mapping.
    if (!h->block) h->slot = nullptr;
    return h->block != nullptr;
}

// The handle's mode decides: a reader only opens and so fails where there is no disk file, a
// creating handle starts a new one, and the others keep an existing file and create it only if
// opening fails.
tagHTFILE *open_disk(tagMFSFILE *h)
{
    const char *name = h->node->name;
    static const char kHere[] = "..\\..\\source\\mfs\\memfsimp";
    switch (h->mode) {
    case kModeRead: return T_OpenFile(name, 1, 0, kHere, __LINE__);
    case kModeCreate: return T_CreateFile(name, 0, 0, kHere, __LINE__);
    default: { // read-write and append: the blocks go in at their own offsets
        tagHTFILE *f;
        {
            nuv::ErrorLockup keep;
            f = T_OpenFile(name, 0, 0, kHere, __LINE__);
        }
        return f ? f : T_CreateFile(name, 0, 0, kHere, __LINE__);
    }
    }
}

bool seek_to(tagMFSFILE *h, unsigned __int64 p);

// Copies the blocks not yet on disk into the handle's disk file, up to n bytes.
bool copy_blocks_to_disk(tagMFSFILE *h, unsigned __int64 n)
{
    bool ok = true;
    // No block offset equals this value, so the first write always seeks. Later, adjacent blocks
    // are written without a seek, while a skipped block leaves at behind off and forces one.
    unsigned __int64 at = ~0ull; // where the disk file stands after our last write
    for (unsigned __int64 off = 0; off < n && ok; off += block_size()) {
        // Moves the handle itself, so its position and active_disk are changed on return and
        // callers set them anew. Callers keep n within the allocated blocks, so this seek finds a
        // slot and does not enter the disk branch that called us.
        if (!seek_to(h, off) || !h->block) {
            ok = false;
            break;
        }
        if (*h->slot & kBlockMark) continue;
        if (at != off && !T_SeekFile(h->disk, off)) {
            ok = false;
            break;
        }
        // The last block is written only as far as n: for 10000 bytes in blocks of 4096 the
        // lengths are 4096, 4096 and 1808.
        const unsigned long len = static_cast<unsigned long>(n - off < block_size() ? n - off : block_size());
        if (T_WriteFile(h->disk, h->block, len) != len) {
            // Taken from the disk file at once, since the handle's own error would not show a
            // failed disk write.
            h->error = T_FileError(h->disk);
            ok = false;
            break;
        }
        at = off + len;
        *h->slot |= kBlockMark;
    }
    return ok;
}

// Puts the handle at p, in a block or in the disk file, and returns false with error set when it
// cannot. Must be called without the file lock, which it takes for the block change and drops
// before disk work.
bool seek_to(tagMFSFILE *h, unsigned __int64 p)
{
    h->error = 0;
    MfsNode *n = h->node;
    unsigned long *slot;
    {
        CritGuard lock(&n->lock);
        slot = slot_of(h, p);
        // Only writers append blocks, and only while the file has not gone over to disk. Once it
        // has, the blocks stay as they are and the disk file takes everything behind them.
        if (!slot && h->mode != kModeRead && !h->disk && !n->on_disk && p >= n->allocated) {
            grow(n, p);
            slot = slot_of(h, p);
        }
        // The old block is released before the new one is taken. A seek within the same block
        // keeps the mapping and changes only the offset.
        if (slot != h->slot) {
            release_block(h);
            if (slot && !take_block(h, slot)) h->error = 1;
        }
        h->active_disk = nullptr;
    }
    if (h->error) return false;
    if (!slot) {
        // The end of a file held wholly in memory needs no disk file.
        if (!h->disk && !n->on_disk && p == n->allocated) {
            h->position = p;
            h->block_offset = 0;
            if (h->size < p && h->mode != kModeRead) h->size = p;
            return true;
        }
        if (!h->disk) {
            // Opened only on the first step past the blocks, so a file that fits into memory does
            // not touch the disk here.
            h->disk = open_disk(h);
            if (!h->disk) {
                h->error = 1;
                return false;
            }
            // The disk file continues the file: it first receives the memory part.
            if (h->mode != kModeRead) {
                unsigned __int64 held = n->size > h->size ? n->size : h->size;
                // Only bytes inside the blocks can be copied; a length already counted beyond them
                // lies on disk.
                if (held > n->allocated) held = n->allocated;
                if (!copy_blocks_to_disk(h, held)) {
                    h->error = 1;
                    return false;
                }
                CritGuard lock(&n->lock);
                release_block(h);
            }
        }
        // Set only now, because the seeks made while copying the blocks reset it to null.
        h->active_disk = h->disk;
        unsigned __int64 at = 0;
        // The offset is read again after the seek, so that position holds where the disk file
        // really stands; the comparison with p further down then catches a seek that ended
        // elsewhere.
        if (!T_GetFileOffset(h->disk, &at) || (at != p && !T_SeekFile(h->disk, p)) ||
            !T_GetFileOffset(h->disk, &at)) {
            h->error = 1;
            return false;
        }
        h->position = at;
    } else {
        h->position = p;
        h->block_offset = static_cast<unsigned long>(p & s.block_mask);
    }
    // A reader that seeks past the end does not lengthen the file.
    if (h->position > h->size && h->mode != kModeRead) h->size = h->position;
    if (h->position != p) {
        h->error = 1;
        return false;
    }
    return true;
}

bool has_flag(const MfsNode *n, unsigned long flag) { return (n->flags & flag) == flag; }

// Drops a node with no open handle. Store lock held.
bool drop_node(MfsNode *n)
{
    // An open handle points at the node, so it has to outlive the last one. Callers may ignore the
    // refusal.
    if (n->handles) return false;
    for (MfsNode **p = &s.files; *p; p = &(*p)->next)
        if (*p == n) {
            *p = n->next;
            break;
        }
    for (MfsIndexPage *page = n->index; page;) {
        nuv::mfs::free_blocks(page->slots, page->used);
        MfsIndexPage *next = page->next;
        T_MemFree(page);
        page = next;
    }
    // A delete asked for while the file was open is completed here, with the node's last use of
    // its name.
    if (has_flag(n, kDeleted)) delete_disk(n->name);
    T_CloseCritMutex(&n->lock);
    T_MemFree(n);
    --s.file_count;
    return true;
}

// The pointer is only compared, not followed, so it may belong to a node dropped since the caller
// got it. Store lock held.
bool in_store(MfsNode *n)
{
    for (MfsNode *p = s.files; p; p = p->next)
        if (p == n) return true;
    return false;
}

void set_flag(MfsNode *n, unsigned long flag, bool on)
{
    CritGuard lock(&n->lock);
    if (on) n->flags |= flag;
    else n->flags &= ~flag;
}

void close_handle(tagMFSFILE *h) // store lock held
{
    MfsNode *n = h->node;
    {
        CritGuard lock(&n->lock);
        sync_sizes(h);
        // Has to come before the handle leaves the list and is freed: it carries a change into the
        // slot's mark and checks the other handles for a shared mapping.
        release_block(h);
        for (tagMFSFILE **p = &n->handles; *p; p = &(*p)->next)
            if (*p == h) {
                *p = h->next;
                break;
            }
    }
    // MEM_RELEASE requires a size of zero and frees the whole reservation.
    if (h->window) VirtualFree(h->window, 0, MEM_RELEASE);
    if (h->disk) T_CloseFile(h->disk);
    T_MemFree(h);
}

// draining: the writer moves files to disk while the store stops.
tagMFSFILE *open_file(const char *name, unsigned long mode, int must_exist, bool draining = false)
{
    if (!name || !*name) {
        NUV_MARK(NUV_E_INVALID, kMarkOpen);
        return nullptr;
    }
    if (!s.active && !(draining && s.lock.state)) {
        NUV_ERROR(kErrNotRunning, name);
        return nullptr;
    }
    // A name longer than a node holds is never in memory: it stays on disk.
    if (strlen(name) >= sizeof(MfsNode::name)) {
        NUV_ERROR(must_exist ? kErrNotInMemory : kErrNoRoom, name);
        return nullptr;
    }
    tagMFSFILE *h;
    MfsNode *n;
    {
        CritGuard lock(&s.lock);
        n = find_node(name);
        const bool created = !n;
        if (!n) {
            // Also settles the writer's case: a file dropped in the meantime is not created again
            // as an empty one.
            if (must_exist) {
                NUV_ERROR(kErrNotInMemory, name);
                return nullptr;
            }
            if (s.used_blocks >= s.block_count) {
                NUV_ERROR(kErrNoRoom, name);
                return nullptr;
            }
            n = static_cast<MfsNode *>(T_MemAlloc(sizeof(MfsNode), 1));
            if (!n) return nullptr;
            if (!T_CreateCritMutex(&n->lock, 1)) {
                T_MemFree(n);
                return nullptr;
            }
            strcpy(n->name, name);
            n->on_disk = T_IsValidFileName(name) ? 1 : 0;
            MfsNode **tail = &s.files;
            while (*tail) tail = &(*tail)->next;
            *tail = n;
            ++s.file_count;
        }
        // The node is already in the list, so a failure from here on has to unlink it again, but
        // only if this call created it.
        h = static_cast<tagMFSFILE *>(T_MemAlloc(sizeof(tagMFSFILE), 1));
        if (!h) {
            if (created) drop_node(n); // an idle file waiting for the writer stays
            return nullptr;
        }
        h->mode = mode;
        h->node = n;
        CritGuard file_lock(&n->lock);
        h->next = n->handles;
        // From here on drop_node refuses the node, which keeps it alive while the steps below run
        // without the store lock.
        n->handles = h;
        if (mode == kModeCreate && n->allocated) {
            delete_disk(name);
            n->size = 0;
        }
        sync_sizes(h);
    }
    // A file deleted while still open keeps its node and bytes, so opening the name again has to
    // empty it first. Size 0 also clears the mark of every block.
    if (mode == kModeCreate || has_flag(n, kDeleted)) T_MFSTruncateFile(h, 0, 1);
    {
        CritGuard lock(&n->lock);
        // Left set, it would make drop_node delete the disk file of the newly opened file.
        n->flags &= ~kDeleted;
        // Set on opening for writing, whether or not anything is written. settle_file sees it and
        // keeps a node that was opened while the writer was busy with it.
        if (mode != kModeRead) n->flags |= kModified;
    }
    if (mode == kModeAppend) T_MFSSeekFileEnd(h);
    else seek_to(h, 0);
    CritGuard lock(&s.lock);
    // The seek found neither a block nor a disk file, so there is nowhere to put or get a byte.
    // drop_node leaves the node alone if another handle has it open.
    if (n->allocated == 0 && !h->disk) {
        close_handle(h);
        drop_node(n);
        NUV_ERROR(NUV_E_FILE_OPEN, name);
        return nullptr;
    }
    return h;
}

} // namespace

namespace nuv::mfs {

MfsNode *take_idle_file()
{
    CritGuard lock(&s.lock);
    for (MfsNode *n = s.files; n; n = n->next)
        if (!n->handles) {
            // Cleared before the copying starts, so that finding it set afterwards means somebody
            // opened the file for writing meanwhile.
            set_flag(n, kModified, false);
            return n;
        }
    return nullptr;
}

bool write_file_to_disk(MfsNode *node)
{
    char name[sizeof node->name];
    bool deleted;
    {
        CritGuard lock(&s.lock);
        if (!in_store(node)) return true;
        deleted = has_flag(node, kDeleted);
        // Copied under the lock because the node may be dropped once it is released.
        strcpy(name, node->name);
    }
    // Nothing to save: settle_file drops the node, and that removes the disk file too.
    if (deleted) return true;
    tagMFSFILE *h = open_file(name, kModeReadWrite, 1, true);
    if (!h) return false;
    unsigned __int64 size = 0;
    T_MFSGetFileSize(h, &size);
    // Our own opening for read-write has just set the flag; left on, it would keep settle_file
    // from ever dropping the node.
    set_flag(h->node, kModified, false);
    bool ok = true;
    if (!h->disk) {
        h->disk = open_disk(h);
        ok = h->disk != nullptr;
    }
    if (ok) {
        MfsNode *n = h->node;
        // Limits the copy to the blocks; what lies behind them is in the disk file already.
        const unsigned __int64 held = size < n->allocated ? size : n->allocated;
        ok = T_SeekFile(h->disk, 0) && copy_blocks_to_disk(h, held);
        // A file held wholly in memory is exactly its bytes: an older, longer disk copy is cut.
        if (ok && !n->on_disk) ok = T_TruncateFile(h->disk, size, 1) != 0;
    }
    T_MFSCloseFile(h);
    return ok;
}

void settle_file(MfsNode *node, bool written, bool keep)
{
    CritGuard lock(&s.lock);
    // The node may have been dropped or opened again since the writer took it. An open one comes
    // up again after its handles close.
    if (!in_store(node) || node->handles) return;
    if (!written && keep) {
        // Behind the others, so that one file that cannot be written does not hold them up.
        node->flags |= kModified;
        for (MfsNode **p = &s.files; *p; p = &(*p)->next)
            if (*p == node) {
                *p = node->next;
                break;
            }
        node->next = nullptr;
        MfsNode **tail = &s.files;
        while (*tail) tail = &(*tail)->next;
        *tail = node;
        return;
    }
    // Still set when the file was opened for writing during the copy; the node then stays for
    // another round.
    if (!has_flag(node, kModified)) drop_node(node);
}

} // namespace nuv::mfs

extern "C" {

tagMFSFILE *NUVCALL T_MFSCreateFile(char const *name)
{
    // Counts refused attempts too, as it runs before the test.
    InterlockedIncrement(&s.creation_attempts);
    // New files are refused from three quarters full, leaving the rest for files that grow. The
    // percentage is cut to a whole number: of 1024 blocks, 767 in use give 74 and pass, 768 give
    // 75 and do not. The 64-bit product cannot overflow, and a count of zero skips the division.
    if (!s.creation_allowed || (s.block_count && static_cast<unsigned __int64>(s.used_blocks) * 100 /
                                                         s.block_count >= 75)) {
        NUV_ERROR(kErrNoRoom, name);
        return nullptr;
    }
    return open_file(name, kModeCreate, 0);
}

tagMFSFILE *NUVCALL T_MFSOpenFile(char const *name, int must_exist, int read_only)
{
    return open_file(name, read_only ? kModeRead : kModeReadWrite, must_exist);
}

tagMFSFILE *NUVCALL T_MFSAppendFile(char const *name)
{
    return open_file(name, kModeAppend, 0);
}

int NUVCALL T_MFSCloseFile(tagMFSFILE *h)
{
    if (!h) {
        NUV_MARK(NUV_E_INVALID, kMarkClose);
        return 0;
    }
    CritGuard lock(&s.lock);
    // Fetched first, since close_handle frees h.
    MfsNode *n = h->node;
    close_handle(h);
    // A file without blocks or bytes is not worth keeping for the writer.
    if (!n->handles && (n->allocated == 0 || n->size == 0)) drop_node(n);
    return 1;
}

int NUVCALL T_MFSDeleteFile(char const *name)
{
    if (!name) {
        NUV_MARK(NUV_E_INVALID, kMarkDelete);
        return 0;
    }
    if (!s.active) {
        NUV_ERROR(kErrNotRunning, name);
        return 0;
    }
    bool found;
    {
        CritGuard lock(&s.lock);
        MfsNode *n = find_node(name);
        found = n != nullptr;
        if (n) {
            // Set before dropping, since drop_node frees the node and looks at the flag to delete
            // the disk file.
            set_flag(n, kDeleted, true);
            drop_node(n); // refused while open: the writer drops it later
        }
    }
    // Runs even if drop_node has already deleted the file, as a missing file counts as success. It
    // alone decides the result for a name that was not in memory.
    const int disk = delete_disk(name);
    return found ? 1 : disk;
}

unsigned long NUVCALL T_MFSReadFile(tagMFSFILE *h, void *buffer, unsigned long count)
{
    if (!h || (!buffer && count)) {
        NUV_MARK(NUV_E_INVALID, kMarkRead);
        return 0;
    }
    if (h->active_disk) return T_ReadFile(h->active_disk, buffer, count, 0);
    if (h->position + count > h->size) { // another handle may have written further
        CritGuard lock(&h->node->lock);
        sync_sizes(h);
    }
    auto *out = static_cast<unsigned char *>(buffer);
    unsigned long done = 0;
    while (done < count) {
        // Reaching the end short of count sets error; a read that stops exactly at the end leaves
        // it clear until the next one.
        if (!h->disk && !h->node->on_disk && h->position >= h->size) { // the end of a file in memory
            h->error = 1;
            break;
        }
        // The block is used up, so the same position is sought again to map the next block or
        // switch to disk. With 4096-byte blocks and offset 4000, a read of 500 takes 96 bytes,
        // seeks, and takes 404 more.
        if (h->block && h->block_offset >= s.block_size && !seek_to(h, h->position)) {
            h->error = 1;
            break;
        }
        // The seek above moved on to the disk file, which delivers the rest in one read, however
        // short.
        if (h->active_disk) {
            const unsigned long got = T_ReadFile(h->active_disk, out + done, count - done, 0);
            h->position += got;
            done += got;
            break;
        }
        if (!h->block) { // past the blocks with nothing on disk: the end
            if (h->disk) {
                const unsigned long got = T_ReadFile(h->disk, out + done, count - done, 0);
                h->position += got;
                done += got;
            } else {
                h->error = 1;
            }
            break;
        }
        unsigned __int64 take = s.block_size - h->block_offset;
        if (take > count - done) take = count - done;
        bool cut = false;
        // The last block is usually longer than the file: at position 4000 of 4050, a take of 96
        // shrinks to 50 and the read ends.
        if (h->position + take > h->size) {
            take = h->position < h->size ? h->size - h->position : 0;
            cut = true;
        }
        memcpy(out + done, h->block + h->block_offset, static_cast<size_t>(take));
        h->block_offset += static_cast<unsigned long>(take);
        h->position += take;
        done += static_cast<unsigned long>(take);
        if (cut) {
            h->error = 1;
            break;
        }
    }
    return done;
}

unsigned long NUVCALL T_MFSWriteFile(tagMFSFILE *h, void const *buffer, unsigned long count)
{
    if (!h || (!buffer && count)) {
        NUV_MARK(NUV_E_INVALID, kMarkWrite);
        return 0;
    }
    if (h->active_disk) {
        const unsigned long put = T_WriteFile(h->active_disk, buffer, count);
        h->position += put;
        if (h->position > h->size) h->size = h->position;
        return put;
    }
    const auto *in = static_cast<const unsigned char *>(buffer);
    unsigned long done = 0;
    while (done < count) {
        // Also true at the end of the allocated blocks, where the seek appends a block or, if none
        // is left, opens the disk file.
        if ((!h->block || h->block_offset >= s.block_size) && !h->active_disk) {
            if (!seek_to(h, h->position)) {
                h->error = 1;
                break;
            }
        }
        if (h->active_disk) { // the blocks ran out: the rest goes to the disk file
            const unsigned long put = T_WriteFile(h->active_disk, in + done, count - done);
            h->position += put;
            done += put;
            if (h->position > h->size) h->size = h->position;
            break;
        }
        if (!h->block) {
            h->error = 1;
            break;
        }
        // Writes are split at block ends: 5000 bytes from offset 4000 of a 4096-byte block go in
        // as 96, 4096 and 808.
        unsigned long take = s.block_size - h->block_offset;
        if (take > count - done) take = count - done;
        memcpy(h->block + h->block_offset, in + done, take);
        h->modified = 1;
        h->block_offset += take;
        h->position += take;
        done += take;
        if (h->position > h->size) h->size = h->position;
    }
    return done;
}

int NUVCALL T_MFSSeekFile(tagMFSFILE *h, unsigned __int64 position)
{
    if (!h) {
        NUV_MARK(NUV_E_INVALID, kMarkSeek);
        return 0;
    }
    return seek_to(h, position) ? 1 : 0;
}

// Reads served directly by the disk file do not advance h->position, so the disk file is asked
// while it is active.
static bool read_position(tagMFSFILE *h, unsigned __int64 *p)
{
    if (h->active_disk) return T_GetFileOffset(h->active_disk, p) != 0;
    *p = h->position;
    return true;
}

int NUVCALL T_MFSSeekFileFore(tagMFSFILE *h, unsigned __int64 distance)
{
    if (!h) {
        NUV_MARK(NUV_E_INVALID, kMarkFore);
        return 0;
    }
    unsigned __int64 p;
    if (!read_position(h, &p)) {
        NUV_ERROR(kErrPosition, h->node->name);
        return 0;
    }
    // Compared this way round because p + distance itself could wrap past 64 bits and land near
    // the start.
    if (distance > ~0ull - p) {
        NUV_ERROR(kErrRange, h->node->name);
        return 0;
    }
    return seek_to(h, p + distance) ? 1 : 0;
}

int NUVCALL T_MFSSeekFileBack(tagMFSFILE *h, unsigned __int64 distance)
{
    if (!h) {
        NUV_MARK(NUV_E_INVALID, kMarkBack);
        return 0;
    }
    unsigned __int64 p;
    if (!read_position(h, &p)) {
        NUV_ERROR(kErrPosition, h->node->name);
        return 0;
    }
    // The subtraction is unsigned and would wrap to a huge position.
    if (distance > p) {
        NUV_ERROR(kErrRange, h->node->name);
        return 0;
    }
    return seek_to(h, p - distance) ? 1 : 0;
}

int NUVCALL T_MFSSeekFileEnd(tagMFSFILE *h)
{
    if (!h) {
        NUV_MARK(NUV_E_INVALID, kMarkEnd);
        return 0;
    }
    unsigned __int64 size;
    if (!T_MFSGetFileSize(h, &size)) {
        NUV_ERROR(kErrRange, h->node->name);
        return 0;
    }
    return seek_to(h, size) ? 1 : 0;
}

int NUVCALL T_MFSGetFileOffset(tagMFSFILE *h, unsigned __int64 *offset)
{
    if (!h || !offset) {
        NUV_MARK(NUV_E_INVALID, kMarkOffset);
        return 0;
    }
    return read_position(h, offset) ? 1 : 0;
}

int NUVCALL T_MFSGetFileSize(tagMFSFILE *h, unsigned __int64 *size)
{
    if (!h || !size) {
        NUV_MARK(NUV_E_INVALID, kMarkSize);
        return 0;
    }
    {
        CritGuard lock(&h->node->lock);
        sync_sizes(h);
    }
    // A file that continues on disk is as long as its disk file.
    if (!h->disk && h->node->on_disk && !h->slot) {
        // Seeking to the present position changes nothing for the caller but opens the disk file,
        // whose length is needed below.
        const unsigned __int64 p = h->position;
        if (!seek_to(h, p)) return 0;
    }
    if (!h->disk) {
        *size = h->size;
        return 1;
    }
    // Measuring moves the disk file to its end, so the old offset is saved and restored; otherwise
    // the next read or write would go to the wrong place.
    unsigned __int64 at, end;
    if (!T_GetFileOffset(h->disk, &at) || !T_SeekFileEnd(h->disk) || !T_GetFileOffset(h->disk, &end) ||
        !T_SeekFile(h->disk, at))
        return 0;
    *size = end > h->size ? end : h->size;
    return 1;
}

int NUVCALL T_MFSEndOfFile(tagMFSFILE *h)
{
    if (!h) {
        NUV_MARK(NUV_E_INVALID, kMarkEndTest);
        // Null counts as the end, so a loop that reads until the end stops.
        return 1;
    }
    if (h->active_disk) return T_EndOfFile(h->active_disk);
    // Inside the blocks the known length decides, even if a disk file is open, since that one
    // stands at an unrelated offset.
    if (h->position < h->node->allocated || !h->disk) return h->position >= h->size;
    return T_EndOfFile(h->disk);
}

int NUVCALL T_MFSFileError(tagMFSFILE *h)
{
    if (!h) {
        NUV_MARK(NUV_E_INVALID, kMarkErrorTest);
        return 0;
    }
    // Replaces the stored error by the disk file's state while the handle works there.
    if (h->active_disk) h->error = T_FileError(h->active_disk);
    return h->error;
}

int NUVCALL T_MFSTruncateFile(tagMFSFILE *h, unsigned __int64 size, int now)
{
    if (!h) {
        NUV_MARK(NUV_E_INVALID, kMarkTruncate);
        return 0;
    }
    unsigned __int64 p;
    if (!read_position(h, &p)) return 0;
    MfsNode *n = h->node;
    // No block is freed by a cut inside the blocks; only lengths, marks and the disk file are
    // affected.
    if (size < n->allocated) {
        CritGuard lock(&n->lock);
        // The cut reaches the file and every handle on it: a later size
        // synchronisation must not bring the cut bytes back.
        for (tagMFSFILE *o = n->handles; o; o = o->next)
            if (o->size > size) o->size = size;
        if (n->size > size) n->size = size;
        // Counts blocks across the pages. For size 10000 and blocks of 4096, block 2 holds the
        // cut, so it and those after it lose their mark and will be copied again.
        unsigned __int64 b = 0;
        for (MfsIndexPage *page = n->index; page; page = page->next)
            for (unsigned long k = 0; k < page->used; ++k, ++b)
                if (b >= size / block_size()) page->slots[k] &= ~kBlockMark;
        if (h->disk) {
            T_CloseFile(h->disk);
            h->disk = h->active_disk = nullptr;
            delete_disk(n->name);
        }
    } else if (h->disk) {
        return T_TruncateFile(h->disk, size, now);
    }
    // A handle standing behind the cut is moved back to the new end; one before it stays where it
    // is.
    if (size < p) return seek_to(h, size) ? 1 : 0;
    return 1;
}

// Opens both for reading and compares them in step. A failed opening gives 0, as a difference
// does; comparing a file with itself works, since each opening has its own position.
int NUVCALL T_MFSCompareFiles(char const *first, char const *second)
{
    tagMFSFILE *a = T_MFSOpenFile(first, 0, 1);
    tagMFSFILE *b = a ? T_MFSOpenFile(second, 0, 1) : nullptr;
    int same = a && b;
    if (same) {
        char x[1024], y[1024];
        for (;;) {
            const unsigned long nx = T_MFSReadFile(a, x, sizeof x), ny = T_MFSReadFile(b, y, sizeof y);
            // Different lengths show as different counts: files of 1500 and 1400 bytes both give
            // 1024 first, then 476 against 376.
            if (nx != ny || (nx && memcmp(x, y, nx) != 0)) {
                same = 0;
                break;
            }
            // Both ended together without a difference.
            if (nx == 0) break;
        }
    }
    if (a) T_MFSCloseFile(a);
    if (b) T_MFSCloseFile(b);
    return same;
}

} // extern "C"
