// The memory file system's store: memory from the heap, from physical pages
// mapped through a window one block at a time, or from a mapped backing file;
// fixed-size blocks handed out from a free list that lives inside the free
// blocks themselves; and the writer thread that moves idle files to disk.
#include <string.h>

#include "memfsimp.h"
#include "pathsys.h"

// Startup obtains blocks from the chosen source, shrinks the store to the number it got and pushes
// each one onto the free list; only then does it start the writer. allocate_block and the free
// functions pass block numbers in and out under free_lock, and map_block turns a number into an
// address. The single Store record carries all shared state, and source decides how blocks are
// obtained, mapped and returned. Cleanup clears active, waits for the writer to empty the file
// list, and then releases mappings, blocks, handles and locks in that order.
static const char kModule[] = "..\\..\\source\\mfs\\memfskit";

namespace nuv::mfs {

// Zeroed before any code runs, so T_MFSCheckActive and T_MFSCleanup find null fields and do
// nothing harmful before the first startup.
Store g_store;

namespace {

enum { kMarkSize = 800, kMarkNoPath = 802, kMarkFree = 850, kMarkMap = 851, kMarkUnmap = 852 };

constexpr unsigned long kErrStartup = NUV_E_MFS_STARTUP, kErrMap = NUV_E_MFS_MAP, kErrUnmap = NUV_E_MFS_UNMAP;

Store &s = g_store;

// Guards each use of a number as an index into s.blocks. The mark bit is ignored; kNoBlock becomes
// 0x7FFFFFFF without it and so counts as bad.
bool bad_number(unsigned long n) { return (n & ~kBlockMark) >= s.block_count; }

bool enable_lock_memory()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges also returns TRUE when the privilege was not assigned, so only the
    // last error tells. GetLastError must follow it directly, before CloseHandle can change the
    // value.
    bool granted = LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &tp.Privileges[0].Luid) &&
                   AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) &&
                   GetLastError() == ERROR_SUCCESS; // ERROR_NOT_ALL_ASSIGNED: not granted
    CloseHandle(token);
    return granted;
}

// Looks the three calls up at run time, so a system without them yields null pointers here. They
// are kept or cleared as a set. When only the privilege is missing, the library stays loaded and
// T_MFSCleanup, called by startup, frees it.
bool open_page_functions()
{
    s.system_library = nuv::sys_load_library("Kernel32.dll");
    if (s.system_library) {
        s.alloc_pages = reinterpret_cast<AllocPagesFn>(
            reinterpret_cast<void *>(GetProcAddress(s.system_library, "AllocateUserPhysicalPages")));
        s.free_pages = reinterpret_cast<FreePagesFn>(
            reinterpret_cast<void *>(GetProcAddress(s.system_library, "FreeUserPhysicalPages")));
        s.map_pages = reinterpret_cast<MapPagesFn>(
            reinterpret_cast<void *>(GetProcAddress(s.system_library, "MapUserPhysicalPages")));
    }
    if (!s.alloc_pages || !s.free_pages || !s.map_pages) {
        if (s.system_library) FreeLibrary(s.system_library);
        s.system_library = nullptr;
        s.alloc_pages = nullptr;
        s.free_pages = nullptr;
        s.map_pages = nullptr;
        NUV_ERROR(kErrStartup, "AWE Function Unsupported, NT 5.0 Required.");
        return false;
    }
    if (!enable_lock_memory()) {
        NUV_ERROR(kErrStartup, "LockMemory Privilege Required.");
        return false;
    }
    return true;
}

bool open_backing(const char *path)
{
    lstrcpynA(s.backing_path, path, sizeof s.backing_path);
    s.backing_file = nuv::sys_create_file(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (s.backing_file == INVALID_HANDLE_VALUE) {
        // T_MFSCleanup tests this handle against null, so INVALID_HANDLE_VALUE must not stay in
        // the record.
        s.backing_file = nullptr;
        NUV_CAPTURE(kErrStartup, path);
        return false;
    }
    LARGE_INTEGER size;
    // Widened before multiplying, as the product can pass 32 bits: 70000 blocks of 65536 bytes
    // make 4587520000.
    size.QuadPart = static_cast<__int64>(static_cast<unsigned __int64>(s.block_count) * s.block_size);
    if (SetFilePointerEx(s.backing_file, size, nullptr, FILE_BEGIN) && SetEndOfFile(s.backing_file))
        s.backing_size = static_cast<unsigned __int64>(size.QuadPart);
    // If the file could not be extended, backing_size is still 0. Windows refuses to map an empty
    // file with a zero size, so that failure is caught here too.
    s.backing_mapping = CreateFileMappingA(s.backing_file, nullptr, PAGE_READWRITE,
                                           static_cast<DWORD>(s.backing_size >> 32),
                                           static_cast<DWORD>(s.backing_size), nullptr);
    if (!s.backing_mapping) {
        NUV_CAPTURE(kErrStartup, "CreateFileMapping");
        CloseHandle(s.backing_file);
        s.backing_file = nullptr;
        return false;
    }
    return true;
}

// The block's handle, or null when the system gives no more memory.
void *obtain_block(unsigned long k)
{
    // What the handle is depends on the source: the memory itself, an array of page frame numbers,
    // or for the backing file just a non-null marker that is never dereferenced.
    switch (s.source) {
    case kSourceHeap:
        return T_MemAlloc(s.block_size, 1);
    case kSourcePages: {
        auto *frames = static_cast<ULONG_PTR *>(T_MemAlloc(s.units_per_block * sizeof(ULONG_PTR), 1));
        if (!frames) return nullptr;
        ULONG_PTR granted = s.units_per_block;
        // The call can succeed with fewer pages than asked for. A partly filled block is unusable,
        // so the pages received go back and the block counts as not obtained.
        if (!s.alloc_pages(GetCurrentProcess(), &granted, frames) || granted < s.units_per_block) {
            if (granted && granted <= s.units_per_block) s.free_pages(GetCurrentProcess(), &granted, frames);
            T_MemFree(frames);
            return nullptr;
        }
        return frames;
    }
    default: // backing file: the range must lie inside the file
        return (static_cast<unsigned __int64>(k) + 1) * s.block_size <= s.backing_size
                   ? reinterpret_cast<void *>(1) : nullptr;
    }
}

void return_block(void *handle)
{
    if (!handle) return;
    if (s.source == kSourceHeap) {
        T_MemFree(handle);
    } else if (s.source == kSourcePages) {
        // Needs units_per_block and free_pages intact, which is why T_MFSCleanup drops the
        // function pointers after the blocks. Backing-file blocks own nothing and fall through.
        ULONG_PTR count = s.units_per_block;
        s.free_pages(GetCurrentProcess(), &count, static_cast<ULONG_PTR *>(handle));
        T_MemFree(handle);
    }
}

// Word 0 of a free-list block links to the list block below it; words 1 to entries_per_block - 1
// hold free block numbers. Valid only while free_address is set.
unsigned long *free_words() { return reinterpret_cast<unsigned long *>(s.free_address); }

// Makes block k the current free-list block (none: the stack becomes empty).
void switch_free_list(unsigned long k)
{
    if (s.free_address) {
        // While a block is current its link lives in next_free_block; it is written into the block
        // only here, just before the mapping goes away.
        free_words()[0] = s.next_free_block;
        unmap_block(s.free_block, s.free_address, true);
        s.free_address = nullptr;
    }
    if (k == kNoBlock) {
        s.free_block = s.next_free_block = kNoBlock;
        return;
    }
    s.free_address = map_block(k, nullptr);
    if (!s.free_address) { // the stack cannot go on without its block
        s.free_block = s.next_free_block = kNoBlock;
        return;
    }
    s.next_free_block = free_words()[0];
    s.free_block = k;
    // Correct for a block uncovered by allocate_block: push_free covers a list block only once it
    // is full, so its entries start at word 1. push_free overrides the cursor for a new, empty
    // block.
    s.free_cursor = 1;
}

// Entries fill from the end of the block downwards. With 4 words per block, pushing 7, 6, 5, 4
// makes 7 the list block and puts 6, 5, 4 in words 3, 2, 1. Pushing 3 then finds the cursor at 1
// and makes 3 the new list block, linked to 7. The caller holds free_lock.
void push_free(unsigned long n)
{
    if (s.free_address && s.free_cursor > 1) {
        free_words()[--s.free_cursor] = n;
    } else {
        // Saved first, because switch_free_list overwrites free_block. The link it reads from the
        // new block is leftover data and is replaced below.
        const unsigned long below = s.free_block;
        switch_free_list(n);
        if (s.free_address) {
            s.next_free_block = below;
            s.free_cursor = s.entries_per_block;
        }
    }
}

// Each round waits up to 5 seconds, then writes idle files one after another as long as
// creation_attempts stays 0. When active is cleared the wait shrinks to 100 ms and the attempts no
// longer matter. The thread ends only when active is 0 and the file list is empty, so a file that
// stays in the list keeps it running.
unsigned short NUVCALL writer_routine(void *)
{
    for (;;) {
        s.creation_attempts = 0;
        // One step always, so that a draining writer does not spin on an open file.
        for (int step = 0; step < 50; ++step) {
            Sleep(100);
            if (!s.active) break;
        }
        if (!s.active && !s.files) break;
        for (;;) {
            const bool quiet = s.creation_attempts == 0;
            // Tested again before each file, so an attempt counted during a write ends the batch
            // and leaves creation_allowed at 0 until a quiet window.
            s.creation_allowed = quiet;
            if (!quiet && s.active) break;
            MfsNode *node = take_idle_file();
            if (!node) break;
            s.creation_allowed = 0;
            const bool written = write_file_to_disk(node);
            // While the store runs, an unwritten file is kept for another try. During shutdown
            // keep is false, as a file that cannot be written would otherwise hold the drain up
            // forever.
            settle_file(node, written, s.active != 0);
            if (!written && s.active) break; // try again after a quiet window
            Sleep(5);
        }
    }
    return 0;
}

} // namespace

unsigned char *map_block(unsigned long n, void *window)
{
    // Must come before the mask: without its top bit kNoBlock would look like an ordinary bad
    // number and be recorded as an error.
    if (n == kNoBlock) return nullptr;
    n &= ~kBlockMark;
    if (bad_number(n)) {
        NUV_MARK(NUV_E_INVALID, kMarkMap);
        return nullptr;
    }
    unsigned char *address = nullptr;
    if (s.source == kSourceHeap) {
        address = static_cast<unsigned char *>(s.blocks[n]);
    } else if (s.source == kSourcePages) {
        void *w = window;
        if (!w) w = VirtualAlloc(nullptr, s.block_size, MEM_RESERVE | MEM_PHYSICAL, PAGE_READWRITE);
        if (w && s.map_pages(w, s.units_per_block, static_cast<ULONG_PTR *>(s.blocks[n]))) {
            address = static_cast<unsigned char *>(w);
        } else if (w && !window) {
            // Only a window reserved in this call is released; one passed in still belongs to the
            // caller.
            VirtualFree(w, 0, MEM_RELEASE);
        }
    } else {
        // The offset is 64 bits wide and split for the call: block 70000 of 65536 bytes gives high
        // part 1 and low part 292552704.
        const unsigned __int64 offset = static_cast<unsigned __int64>(n) * s.block_size;
        address = static_cast<unsigned char *>(MapViewOfFile(s.backing_mapping, FILE_MAP_ALL_ACCESS,
                                                             static_cast<DWORD>(offset >> 32),
                                                             static_cast<DWORD>(offset), s.block_size));
    }
    if (!address) NUV_CAPTURE(kErrMap, "T_MFSMapMemBlock");
    return address;
}

bool unmap_block(unsigned long n, void *address, bool release)
{
    if (!address || n == kNoBlock) return false;
    n &= ~kBlockMark;
    if (bad_number(n)) {
        NUV_MARK(NUV_E_INVALID, kMarkUnmap);
        return false;
    }
    if (s.source == kSourcePages) {
        // Mapping with a null frame array detaches the pages but leaves the address range
        // reserved, so without release the same window can be passed to map_block again. Heap
        // blocks need no work and return true.
        if (!s.map_pages(address, s.units_per_block, nullptr)) {
            NUV_CAPTURE(kErrUnmap, "T_MFSUnMapMemBlock");
            return false;
        }
        if (release) VirtualFree(address, 0, MEM_RELEASE);
    } else if (s.source == kSourceBacking) {
        if (!UnmapViewOfFile(address)) {
            NUV_CAPTURE(kErrUnmap, "T_MFSUnMapMemBlock");
            return false;
        }
    }
    return true;
}

unsigned long allocate_block()
{
    CritGuard lock(&s.free_lock);
    if (s.free_block == kNoBlock) return kNoBlock;
    unsigned long n;
    if (s.free_cursor < s.entries_per_block) {
        n = free_words()[s.free_cursor++];
    } else { // no entries left: the free-list block itself goes out
        // The list block is itself free memory, so it is handed out last, after its entries. The
        // block below then becomes current; when there is none, the next call returns kNoBlock.
        n = s.free_block;
        switch_free_list(s.next_free_block);
    }
    ++s.used_blocks;
    return n;
}

// The block's contents are lost at once if it becomes a list block, so no one may still use its
// mapping. Freeing a number twice is not detected.
void free_block(unsigned long n)
{
    n &= ~kBlockMark;
    if (bad_number(n)) {
        NUV_MARK(NUV_E_INVALID, kMarkFree);
        return;
    }
    CritGuard lock(&s.free_lock);
    push_free(n);
    --s.used_blocks;
}

void free_blocks(const unsigned long *numbers, unsigned long count)
{
    // One lock covers the whole batch. A bad number is recorded and skipped without touching
    // used_blocks, and the rest are still freed.
    CritGuard lock(&s.free_lock);
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned long n = numbers[i] & ~kBlockMark;
        if (bad_number(n)) {
            NUV_MARK(NUV_E_INVALID, kMarkFree);
            continue;
        }
        push_free(n);
        --s.used_blocks;
    }
}

} // namespace nuv::mfs

using nuv::mfs::g_store;

extern "C" {

// size counts KiB and request is the wanted block size in bytes. Returns 1 only when the writer is
// running; a store with fewer blocks than asked for, even none, still counts as started.
int NUVCALL T_MFSStartup(unsigned long size, unsigned long request, char const *path, unsigned long source)
{
    using namespace nuv::mfs;
    if (size == 0) {
        NUV_MARK(NUV_E_INVALID, kMarkSize);
        return 0;
    }
    if (g_store.writer) return g_store.active; // a running store is not cleared under its writer
    T_MultithreadEnable(1);
    memset(&g_store, 0, sizeof g_store);
    Store &st = g_store;
    if (source < 1 || source > 4) {
        OSVERSIONINFOA version = {};
        version.dwOSVersionInfoSize = sizeof version;
        // An out-of-range source picks physical pages from major version 5 on. There is no
        // fallback to the heap: if the page functions or the privilege are missing, startup
        // returns 0.
        source = GetVersionExA(&version) && version.dwMajorVersion >= 5 ? kSourcePages : kSourceHeap;
    }
    if (source == 3) source = kSourceHeap; // no such source: ordinary memory
    st.source = source;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // File views must start at a multiple of the allocation granularity, so backing blocks are
    // built from that unit and not from pages.
    st.unit = source == kSourceBacking ? info.dwAllocationGranularity : info.dwPageSize;
    st.units_per_block = request / st.unit;
    // Requests below one unit get 64 KiB blocks, as do small requests for stores of 1 GiB or more
    // (0x100000 KiB), which keeps the block count down.
    if (st.units_per_block == 0 || (request <= 0x10000 && size >= 0x100000)) {
        st.units_per_block = 0x10000 / st.unit;
        if (st.units_per_block == 0) st.units_per_block = 1;
    }
    st.block_size = st.units_per_block * st.unit;
    st.block_mask = st.block_size - 1;
    st.entries_per_block = st.block_size / 4;
    // Both sides are in KiB: a size of 65536 with 64 KiB blocks gives 1024 blocks. A remainder
    // smaller than a block is dropped.
    st.block_count = size / (st.block_size / 1024);
    st.free_block = st.next_free_block = kNoBlock;

    if (source == kSourcePages && !open_page_functions()) {
        T_MFSCleanup();
        return 0;
    }
    if (source == kSourceBacking) {
        if (!path || !*path) {
            // The store holds no resources yet, so no cleanup is needed on this path.
            NUV_MARK(NUV_E_INVALID, kMarkNoPath);
            return 0;
        }
        if (!open_backing(path)) {
            T_MFSCleanup();
            return 0;
        }
    }
    if (!T_CreateCritMutex(&st.lock, 1) || !T_CreateCritMutex(&st.free_lock, 1)) {
        T_MFSCleanup();
        return 0;
    }
    {
        nuv::CritGuard lock(&st.lock);
        st.blocks = static_cast<void **>(T_MemAlloc(st.block_count * sizeof(void *), 1));
        if (st.blocks || st.block_count == 0) {
            unsigned long obtained = 0;
            while (obtained < st.block_count && (st.blocks[obtained] = obtain_block(obtained)) != nullptr)
                ++obtained;
            // Must be set before the pushes, since bad_number checks against it. Startup settles
            // for the blocks it got.
            st.block_count = obtained;
            // Pushed from the highest number down, so that allocate_block hands them out in
            // ascending order from 0.
            for (unsigned long k = obtained; k-- > 0;) free_block(k);
            // Each free_block call above took one off a counter that began at 0, so it has wrapped
            // and must be reset.
            st.used_blocks = 0;
            st.total_kib = (st.block_size / 1024) * st.block_count;
            if (T_CreateNewThread(writer_routine, nullptr, 0, &st.writer) && st.writer) {
                st.active = 1;
                st.creation_allowed = 1;
                // The writer ends by itself if it finds active still 0 after its first 100 ms, so
                // a thread that is already gone turns into a failed startup.
                if (!T_CheckThreadActive(st.writer)) st.active = 0;
            }
        }
    }
    if (!st.active) T_MFSCleanup();
    return st.active ? 1 : 0;
}

int NUVCALL T_MFSCheckActive(void)
{
    // Tests the writer and not active, so it still reports 1 while T_MFSCleanup waits for the
    // files to drain.
    return g_store.writer ? 1 : 0;
}

// Also serves as the undo for a startup that failed halfway, so each resource is tested before it
// is released. It blocks until the writer has ended, which can take as long as files remain in the
// store.
int NUVCALL T_MFSCleanup(void)
{
    using namespace nuv::mfs;
    Store &st = g_store;
    st.active = 0;
    if (st.writer) {
        while (T_CheckThreadActive(st.writer)) Sleep(10);
        T_CloseThreadHandle(st.writer);
        st.writer = nullptr;
    }
    if (st.lock.state) T_HoldCritMutex(&st.lock);
    // Has to precede the return of the blocks: the current list block is still mapped, and
    // unmap_block checks its number against block_count.
    if (st.free_address) unmap_block(st.free_block, st.free_address, true);
    st.free_address = nullptr;
    st.free_block = st.next_free_block = kNoBlock;
    if (st.blocks) {
        for (unsigned long k = 0; k < st.block_count; ++k) return_block(st.blocks[k]);
        st.blocks = static_cast<void **>(T_MemFree(st.blocks));
    }
    st.block_count = st.used_blocks = 0;
    if (st.backing_mapping) CloseHandle(st.backing_mapping);
    if (st.backing_file) {
        CloseHandle(st.backing_file);
        nuv::ErrorLockup keep;
        nuv::sys_delete_file(st.backing_path); // usually gone with its handle already
    }
    st.backing_mapping = st.backing_file = nullptr;
    if (st.lock.state) {
        T_ReleaseCritMutex(&st.lock);
        T_CloseCritMutex(&st.lock);
    }
    if (st.free_lock.state) T_CloseCritMutex(&st.free_lock);
    if (st.system_library) FreeLibrary(st.system_library);
    st.system_library = nullptr;
    st.alloc_pages = nullptr;
    st.free_pages = nullptr;
    st.map_pages = nullptr;
    return 1;
}

unsigned long NUVCALL T_MFSFreeMemoySize(void)
{
    // Result in KiB, read without free_lock and so only a snapshot: 1024 blocks of 64 KiB with 24
    // in use give 64000.
    const nuv::mfs::Store &st = g_store;
    return (st.block_count - st.used_blocks) * (st.block_size / 1024);
}

} // extern "C"
