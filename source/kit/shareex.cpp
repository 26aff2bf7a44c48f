// Shared regions: growable arrays of fixed-size units in files of one shared
// folder, mapped into every process that opens them, and the directory of
// keys (itself a chain of regions) through which processes notice growth.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "kitbase.h"
#include "pathsys.h"
#include "shareex.h"

// Keeps keyed arrays in files named after their key, maps them into the process and hands out
// handles to their units. Two tables work together: the directory, a chain of shared segments
// whose entries give the size, count and generation of a key, and the process's own g_open
// records, which hold the mapped views. A handle names a record by index, key and stamp, and the
// seek, read, write and append calls pass through current_record, which compares the record with
// its directory entry and maps the file again when they differ. share_start_directory must succeed
// before regions can be created, opened or accessed. The process lock is taken first and the
// directory lock second.
static const char kModule[] = "..\\..\\source\\kit\\shareex";

// What a caller holds: an index into g_open, not a pointer, because growing that array can move
// it. Key and stamp must both match the record, otherwise the handle counts as stale.
struct tagHTSHARE {
    unsigned long key;
    unsigned long stamp;
    unsigned int index;
    unsigned __int64 seeks;
};

namespace {

enum : unsigned long {
    E_CREATE = NUV_E_SHARE_CREATE, E_OPEN = NUV_E_SHARE_OPEN, E_REMAP = NUV_E_SHARE_REMAP,
    E_RANGE = NUV_E_SHARE_RANGE, E_INUSE = NUV_E_SHARE_INUSE, E_NOTFOUND = NUV_E_SHARE_NOTFOUND,
    E_MISMATCH = NUV_E_SHARE_MISMATCH, E_NOTEMP = NUV_E_SHARE_NOTEMP, E_BADFOLDER = NUV_E_SHARE_BADFOLDER,
    E_LONGFOLDER = NUV_E_SHARE_LONGFOLDER, E_VIEW = NUV_E_SHARE_VIEW, E_GONE = NUV_E_SHARE_GONE,
    E_NOSEGKEY = NUV_E_SHARE_NOSEGKEY, E_TABLE = NUV_E_SHARE_TABLE,
};

// Four 32-bit words at the start of a region: key, link, creation time and a check word. Units
// begin right after them.
constexpr unsigned kHeader = 16;
// Part of the file layout: a segment takes 16 + 64 * 16 = 1040 bytes, and open_region refuses a
// file of another length. The g_segments array also grows by this number of slots.
constexpr unsigned kSegmentEntries = 64;
// Must equal sizeof(Entry), since segments are sized with this constant but indexed as an Entry
// array.
constexpr unsigned kEntrySize = 16;
constexpr unsigned kOpenStep = 16;
constexpr unsigned kOpenLimit = 0x7FFFFFEF;

// A directory entry: key (0 free), unit size, unit count, generation.
struct Entry { unsigned long key, size, units, generation; };

// One region open in this process, shared by the handles opened on its key.
struct OpenRecord {
    unsigned long key;         // 0: free record
    unsigned long stamp;
    // Number of handles on this record; the view is unmapped when the last one closes.
    long refs;
    // Points into a mapped directory segment, so it sees changes made by other processes. It is
    // null once the directory has been stopped.
    Entry *entry;
    unsigned char *view;
    // Copies of the entry's values at the time the view was mapped; a difference from the entry
    // means that the view is out of date.
    unsigned long units, generation;
    unsigned __int64 seeks;
};

struct Segment { unsigned long key; unsigned char *view; };

// Lock order: this lock, then the token service's directory lock (Locked).
tagCRITMUTEX g_lock;
// 0 before the lock exists, 1 while one thread creates it, 2 once it can be used.
volatile LONG g_lock_made;
OpenRecord *g_open;
unsigned g_open_count;
Segment *g_segments;
// Slots used and slots allocated in g_segments. Other processes may have chained further segments
// that are not counted here yet.
unsigned g_segment_count, g_segment_room;
unsigned long g_root;
bool g_running;
char g_folder[264];
unsigned long g_stamp_counter;

// Threads that lose the race spin until the state reaches 2, so nobody enters a lock that is still
// being built.
void make_lock()
{
    // the first caller creates it; the local lock lives as long as the process
    if (InterlockedCompareExchange(&g_lock_made, 1, 0) == 0) {
        T_CreateCritMutex(&g_lock, 1);
        InterlockedExchange(&g_lock_made, 2);
    }
    while (InterlockedCompareExchange(&g_lock_made, 2, 2) != 2) Sleep(0);
}

bool resolve_folder()
{
    char value[300];
    const DWORD n = nuv::sys_get_environment_variable("SHARE_MEMORY_PATH", value, sizeof value);
    if (n > 0) {
        if (n >= 258) return NUV_ERROR(E_LONGFOLDER, value), false;
        const DWORD attributes = nuv::sys_get_file_attributes(value);
        if (attributes == INVALID_FILE_ATTRIBUTES) return NUV_CAPTURE(E_BADFOLDER, value), false;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return NUV_ERROR(E_BADFOLDER, value), false;
    } else {
        const DWORD t = nuv::sys_get_temp_path(sizeof value, value);
        if (t == 0) return NUV_CAPTURE(E_NOTEMP, "share#0"), false;
        if (t >= 258) return NUV_ERROR(E_LONGFOLDER, value), false;
    }
    strcpy(g_folder, value);
    T_AppendSubdirSymbol(g_folder, 1);
    return true;
}

void object_name(char *name, unsigned long key) { sprintf(name, "T%luSH", key); }
void file_path(char *path, unsigned long key) { sprintf(path, "%sT%luSH", g_folder, key); }

unsigned __int64 region_bytes(unsigned long units, unsigned long size)
{
    // The cast makes the product 64 bits wide, so callers can compare an oversized request with
    // the 32-bit limit instead of seeing it wrap. For example, 10 units of 8 bytes give 16 + 80 =
    // 96.
    return kHeader + static_cast<unsigned __int64>(units) * size;
}

bool file_exists(unsigned long key)
{
    char path[300];
    file_path(path, key);
    return nuv::sys_get_file_attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool delete_backing_file(unsigned long key)
{
    char path[300];
    file_path(path, key);
    if (nuv::sys_delete_file(path)) return true;
    NUV_CAPTURE_FILE(GetLastError(), path);
    return false;
}

// Maps the opened file of key over bytes; a mapping of the name made by an
// earlier size is not reused, an unnamed one over the same file is taken.
unsigned char *map_file(HANDLE file, unsigned long key, unsigned __int64 bytes, bool fresh,
                        unsigned long fail_code)
{
    char name[32];
    object_name(name, key);
    // The high half of the size is passed as 0, so regions must stay below 4 GB; T_MemShareCreate
    // and T_MemShareAppend check this beforehand.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes), name);
    // The call also succeeds when the name exists and then returns the older object with its older
    // size, so only the last error tells the two cases apart.
    if (mapping && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping);
        if (fresh) return NUV_ERROR(E_INUSE, name), nullptr;
        mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes), nullptr);
    }
    if (!mapping) return NUV_CAPTURE(fail_code, name), nullptr;
    void *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(bytes));
    if (!view) NUV_CAPTURE(E_VIEW, "share#2");
    // A mapped view keeps the mapping alive by itself, so the handle is not needed after this.
    CloseHandle(mapping);
    return static_cast<unsigned char *>(view);
}

// Creates the backing file of key anew and maps it; the region is zeroed and
// its header written with the link word.
unsigned char *create_region(unsigned long key, unsigned long units, unsigned long size, unsigned long link)
{
    char name[32], path[300];
    object_name(name, key);
    file_path(path, key);
    HANDLE existing = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (existing) {
        CloseHandle(existing);
        return NUV_ERROR(E_INUSE, name), nullptr;
    }
    if (nuv::sys_get_file_attributes(path) != INVALID_FILE_ATTRIBUTES) {
        if (!nuv::sys_delete_file(path)) return NUV_ERROR(E_INUSE, path), nullptr;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return NUV_ERROR(E_INUSE, path), nullptr;
    }
    const unsigned __int64 bytes = region_bytes(units, size);
    HANDLE file = nuv::sys_create_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NUV_CAPTURE(E_CREATE, "share#4"), nullptr;
    LONG high = static_cast<LONG>(bytes >> 32);
    unsigned char *view = nullptr;
    if (SetFilePointer(file, static_cast<LONG>(bytes), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        NUV_CAPTURE(E_CREATE, "share#4");
    } else if (!SetEndOfFile(file)) {
        NUV_CAPTURE(E_CREATE, "share#4");
    } else {
        view = map_file(file, key, bytes, true, E_CREATE);
    }
    CloseHandle(file);
    if (!view) {
        T_LockupError();
        nuv::sys_delete_file(path);
        T_UnlockError();
        return nullptr;
    }
    memset(view, 0, static_cast<size_t>(bytes));
    auto *words = reinterpret_cast<unsigned long *>(view);
    const unsigned long now = static_cast<unsigned long>(time(nullptr));
    words[0] = key;
    words[1] = link;
    words[2] = now;
    words[3] = (key * 2) ^ now;
    return view;
}

// Opens the existing region of key, which must hold units of size.
unsigned char *open_region(unsigned long key, unsigned long units, unsigned long size)
{
    char path[300];
    file_path(path, key);
    HANDLE file = nuv::sys_create_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return NUV_ERROR(E_NOTFOUND, path), nullptr;
        return NUV_CAPTURE(E_OPEN, "share#5"), nullptr;
    }
    const unsigned __int64 bytes = region_bytes(units, size);
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const unsigned __int64 found = (static_cast<unsigned __int64>(high) << 32) | low;
    // Longer by whole units: an append whose process died after growing the
    // file and before counting the units in the directory. Those units are not
    // the region's; the region is mapped as the directory says, and the next
    // append sets the file's end again.
    const bool unfinished_append = found > bytes && (found - bytes) % size == 0;
    unsigned char *view = nullptr;
    if (found != bytes && !unfinished_append) NUV_ERROR(E_MISMATCH, "share#7");
    else view = map_file(file, key, bytes, false, E_OPEN);
    CloseHandle(file);
    if (!view) return nullptr;
    auto *words = reinterpret_cast<unsigned long *>(view);
    if (words[0] != key || words[3] != ((key * 2) ^ words[2])) {
        UnmapViewOfFile(view);
        return NUV_ERROR(E_MISMATCH, "share#8"), nullptr;
    }
    return view;
}

// ---- the directory ---------------------------------------------------------------

Entry *segment_entries(const Segment &s) { return reinterpret_cast<Entry *>(s.view + kHeader); }
// Word 1 of the header: the key of the next segment, or 0 at the end of the chain. In ordinary
// regions the same word holds the root key.
unsigned long &segment_link(const Segment &s) { return reinterpret_cast<unsigned long *>(s.view)[1]; }

bool add_segment(unsigned long key, unsigned char *view)
{
    if (g_segment_count == g_segment_room) {
        void *grown = T_MemRealloc(g_segments, (g_segment_room + kSegmentEntries) * sizeof(Segment));
        if (!grown) return false;
        g_segments = static_cast<Segment *>(grown);
        g_segment_room += kSegmentEntries;
    }
    g_segments[g_segment_count++] = {key, view};
    return true;
}

bool free_segment_key(unsigned long *key)
{
    // Tries the keys after the root, wrapping past the largest value and skipping 0, which marks a
    // free entry. With root 100 and a file already present for 101, the result is 102.
    for (unsigned long k = g_root + 1; k != g_root; ++k) {
        if (k == 0) continue;
        if (!file_exists(k)) return *key = k, true;
    }
    return NUV_ERROR(E_NOSEGKEY, nullptr), false;
}

// Finds key in the directory (the directory lock held); with claim, a missing
// key gets the first free entry, and the chain grows by a segment if needed.
Entry *find_entry(unsigned long key, bool claim)
{
    if (!g_running || g_segment_count == 0) return NUV_ERROR(E_GONE, nullptr), nullptr;
    Entry *free_entry = nullptr;
    // Walks the whole chain before giving up, because a key may sit behind a free entry in an
    // earlier segment. Returned pointers lead into the mapped views, so they survive a
    // reallocation of g_segments.
    for (unsigned i = 0;; ++i) {
        Entry *entries = segment_entries(g_segments[i]);
        for (unsigned e = 0; e < kSegmentEntries; ++e) {
            if (entries[e].key == key) return &entries[e];
            if (!free_entry && entries[e].key == 0) free_entry = &entries[e];
        }
        const unsigned long next = segment_link(g_segments[i]);
        if (next == 0) break;
        // Segments already mapped here are simply visited next; a link beyond them was added by
        // another process and is mapped now.
        if (i + 1 < g_segment_count) continue;
        unsigned char *view = open_region(next, kSegmentEntries, kEntrySize);
        if (!view) return nullptr;
        if (!add_segment(next, view)) return UnmapViewOfFile(view), nullptr;
    }
    if (!claim) return NUV_ERROR(E_NOTFOUND, "share#10"), nullptr;
    if (!free_entry) {
        unsigned long k;
        if (!free_segment_key(&k)) return nullptr;
        unsigned char *view = create_region(k, kSegmentEntries, kEntrySize, 0);
        if (!view) return nullptr;
        if (!add_segment(k, view)) {
            UnmapViewOfFile(view);
            delete_backing_file(k);
            return nullptr;
        }
        // The old last segment is linked to the new one only after the new one is created, mapped
        // and recorded, so a failure above leaves the chain as it was. The new segment is the last
        // slot, its predecessor the one at count - 2.
        segment_link(g_segments[g_segment_count - 2]) = k;
        free_entry = segment_entries(g_segments[g_segment_count - 1]);
    }
    *free_entry = {key, 0, 0, 0};
    return free_entry;
}

// Holds the local lock and then the directory lock for a scope.
class Locked {
public:
    explicit Locked(bool directory) : local_(&g_lock)
    {
        ok_ = local_.held() && (!directory || (dir_ = nuv::token_hold_directory()));
    }
    // The destructor body runs before local_ is destroyed, so the directory lock is released first
    // and the local lock last, the reverse of taking them.
    ~Locked() { if (dir_) nuv::token_release_directory(); }
    bool ok() const { return ok_; }
private:
    nuv::CritGuard local_;
    bool ok_ = false, dir_ = false;
};

OpenRecord *record_of_key(unsigned long key)
{
    for (unsigned i = 0; i < g_open_count; ++i)
        if (g_open[i].key == key) return &g_open[i];
    return nullptr;
}

// Reuses a free record or grows the table by 16 zeroed ones. Growth can move g_open, so OpenRecord
// pointers obtained earlier must not be used after this call.
OpenRecord *new_record(unsigned int *index)
{
    for (unsigned i = 0; i < g_open_count; ++i)
        if (g_open[i].key == 0) return *index = i, &g_open[i];
    if (g_open_count + kOpenStep > kOpenLimit) return NUV_ERROR(E_TABLE, nullptr), nullptr;
    void *grown = T_MemRealloc(g_open, (g_open_count + kOpenStep) * sizeof(OpenRecord));
    if (!grown) return NUV_ERROR(E_TABLE, nullptr), nullptr;
    g_open = static_cast<OpenRecord *>(grown);
    memset(g_open + g_open_count, 0, kOpenStep * sizeof(OpenRecord));
    *index = g_open_count;
    g_open_count += kOpenStep;
    return &g_open[*index];
}

tagHTSHARE *new_handle(unsigned long key, unsigned int index)
{
    auto *h = static_cast<tagHTSHARE *>(T_MemAlloc(sizeof(tagHTSHARE), 1));
    if (!h) return nullptr;
    h->key = key;
    h->stamp = g_open[index].stamp;
    h->index = index;
    return h;
}

// Reads units and generation from the entry, so the entry must be complete before this is called.
// The record starts with one reference.
unsigned int fill_record(OpenRecord *r, unsigned long key, Entry *entry, unsigned char *view)
{
    r->key = key;
    // The counter makes stamps differ even when a record is reused within the same second, so
    // handles from its earlier use no longer match.
    r->stamp = ++g_stamp_counter + static_cast<unsigned long>(time(nullptr));
    r->refs = 1;
    r->entry = entry;
    r->view = view;
    r->units = entry->units;
    r->generation = entry->generation;
    r->seeks = 0;
    return static_cast<unsigned int>(r - g_open);
}

// The record behind a handle, its view brought up to the directory's state.
OpenRecord *current_record(tagHTSHARE *h, long mark)
{
    if (!h || h->index >= g_open_count || g_open[h->index].key != h->key || g_open[h->index].stamp != h->stamp)
        return NUV_MARK(NUV_E_CORE_INVALID, mark), nullptr;
    OpenRecord *r = &g_open[h->index];
    if (!g_running) return NUV_ERROR(E_GONE, nullptr), nullptr;
    // Compares with the entry in shared memory first, so an unchanged region costs no directory
    // lock.
    if (!r->entry || r->entry->key != r->key || r->entry->units != r->units ||
        r->entry->generation != r->generation) {
        // T_MemShareAppend arrives here with the directory already held, so holds by the same
        // thread have to nest.
        if (!nuv::token_hold_directory()) return nullptr;
        Entry *entry = r->entry && r->entry->key == r->key ? r->entry : nullptr;
        if (!entry) {
            T_LockupError();
            entry = find_entry(r->key, false);
            T_UnlockError();
        }
        unsigned char *view = nullptr;
        if (!entry) NUV_ERROR(E_GONE, nullptr);
        else if (entry->units == r->units && entry->generation == r->generation) view = r->view;
        else view = open_region(r->key, entry->units, entry->size);
        // The old view goes only after the new one is mapped. If opening fails, the record keeps
        // its old view and numbers, so the next call tries again. Replacing the view ends the life
        // of pointers that T_MemShareSeek returned from it.
        if (view && view != r->view) {
            UnmapViewOfFile(r->view);
            r->view = view;
            r->units = entry->units;
            r->generation = entry->generation;
        }
        if (entry) r->entry = entry;
        nuv::token_release_directory();
        if (!view) return nullptr;
    }
    return r;
}

bool in_range(const OpenRecord *r, unsigned int index, unsigned int count)
{
    // Subtracting instead of adding index and count avoids a wrap. With 10 units and index 8, a
    // count of 2 passes and 3 fails; index 10 fails even for a count of 0.
    if (index < r->units && count <= r->units - index) return true;
    char text[96];
    sprintf(text, "KEY:%lu TOTAL:%lu INDEX:%lu NUMBER:%lu", r->key, r->units,
            static_cast<unsigned long>(index), static_cast<unsigned long>(count));
    NUV_ERROR(E_RANGE, text);
    return false;
}

} // namespace

namespace nuv {

bool share_start_directory(unsigned long root, bool create)
{
    make_lock();
    CritGuard guard(&g_lock);
    // A running directory is kept as it is, whatever root and create ask for.
    if (g_running) return true;
    // Must come before the region calls, which build their paths from g_folder.
    if (!resolve_folder()) return false;
    unsigned char *view = create ? create_region(root, kSegmentEntries, kEntrySize, 0)
                                 : open_region(root, kSegmentEntries, kEntrySize);
    if (!view) return false;
    g_root = root;
    g_segment_count = 0;
    if (!add_segment(root, view)) return UnmapViewOfFile(view), false;
    g_running = true;
    return true;
}

void share_stop_directory(bool delete_files)
{
    make_lock();
    CritGuard guard(&g_lock);
    for (unsigned i = 0; i < g_segment_count; ++i) {
        UnmapViewOfFile(g_segments[i].view);
        if (delete_files) {
            nuv::ErrorLockup quiet;
            delete_backing_file(g_segments[i].key);
        }
    }
    // the entries of regions still open here lived in those views
    for (unsigned i = 0; i < g_open_count; ++i) g_open[i].entry = nullptr;
    T_MemFree(g_segments);
    g_segments = nullptr;
    g_segment_count = g_segment_room = 0;
    g_running = false;
}

bool share_directory_running() { return g_running; }

bool share_folder(char *out, unsigned int size)
{
    make_lock();
    CritGuard guard(&g_lock);
    // While the directory runs, the folder stays the one it was started with; otherwise the
    // environment is read afresh.
    if (!g_running && !resolve_folder()) return false;
    if (strlen(g_folder) >= size) return false;
    strcpy(out, g_folder);
    return true;
}

bool share_read_file(unsigned long key, void *buffer, unsigned int size)
{
    char path[300];
    {
        make_lock();
        CritGuard guard(&g_lock);
        if (!g_running && !resolve_folder()) return false;
        file_path(path, key);
    }
    HANDLE file = nuv::sys_create_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NUV_ERROR(E_NOTFOUND, path), false;
    DWORD got = 0;
    const bool ok = ReadFile(file, buffer, size, &got, nullptr) && got == size;
    CloseHandle(file);
    if (!ok) NUV_ERROR(E_MISMATCH, path);
    return ok;
}

} // namespace nuv

extern "C" {

tagHTSHARE *NUVCALL T_MemShareCreate(unsigned long key, unsigned int units, unsigned int size)
{
    // Header and units together must fit in 32 bits. With units of 4 bytes the largest count is
    // 1073741819, which gives 4294967292 bytes. A count of 0 is allowed.
    if (key == 0 || size == 0 || region_bytes(units, size) > 0xFFFFFFFFull)
        return NUV_MARK(NUV_E_CORE_INVALID, 81), nullptr;
    make_lock();
    Locked locked(true);
    if (!locked.ok()) return nullptr;
    if (record_of_key(key)) return NUV_ERROR(E_INUSE, nullptr), nullptr;
    Entry *entry;
    {
        nuv::ErrorLockup quiet; // a missing key is the expected answer here
        entry = find_entry(key, false);
    }
    // An entry with both values 0 was claimed but not completed, so it can be used again; a
    // finished region has a size of at least 1.
    if (entry && (entry->size || entry->units)) return NUV_ERROR(E_INUSE, nullptr), nullptr;
    if (!entry && !(entry = find_entry(key, true))) return nullptr;
    unsigned char *view = create_region(key, units, size, g_root);
    unsigned int index = 0;
    OpenRecord *r = view ? new_record(&index) : nullptr;
    // Either the region or the record could not be made. The file is removed if it was created,
    // and the entry is freed so that the key can be created again.
    if (!r) {
        if (view) {
            UnmapViewOfFile(view);
            nuv::ErrorLockup quiet;
            delete_backing_file(key);
        }
        *entry = {0, 0, 0, 0};
        return nullptr;
    }
    *entry = {key, size, units, 1};
    fill_record(r, key, entry, view);
    tagHTSHARE *h = new_handle(key, index);
    if (!h) {
        UnmapViewOfFile(view);
        r->key = 0;
        *entry = {0, 0, 0, 0};
        nuv::ErrorLockup quiet;
        delete_backing_file(key);
    }
    return h;
}

tagHTSHARE *NUVCALL T_MemShareOpen(unsigned long key, unsigned int size)
{
    if (key == 0 || size == 0) return NUV_MARK(NUV_E_CORE_INVALID, 81), nullptr;
    make_lock();
    Locked locked(true);
    if (!locked.ok()) return nullptr;
    // A further open in the same process shares the existing record and view; only the reference
    // count rises, and only once the handle exists.
    if (OpenRecord *r = record_of_key(key)) {
        if (!r->entry) r->entry = find_entry(key, false); // the directory was started again
        if (!r->entry) return nullptr;
        if (r->entry->size != size) return NUV_ERROR(E_MISMATCH, "share#9"), nullptr;
        tagHTSHARE *h = new_handle(key, static_cast<unsigned int>(r - g_open));
        if (h) ++r->refs;
        return h;
    }
    Entry *entry = find_entry(key, false);
    if (!entry) return nullptr;
    // The caller vouches for the unit size alone; the number of units comes from the directory.
    if (entry->size != size) return NUV_ERROR(E_MISMATCH, "share#9"), nullptr;
    unsigned char *view = open_region(key, entry->units, size);
    if (!view) return nullptr;
    unsigned int index = 0;
    OpenRecord *r = new_record(&index);
    if (!r) return UnmapViewOfFile(view), nullptr;
    fill_record(r, key, entry, view);
    tagHTSHARE *h = new_handle(key, index);
    if (!h) {
        UnmapViewOfFile(view);
        r->key = 0;
    }
    return h;
}

void *NUVCALL T_MemShareSeek(tagHTSHARE *handle, unsigned int index)
{
    make_lock();
    nuv::CritGuard guard(&g_lock);
    OpenRecord *r = current_record(handle, 83);
    if (!r || !in_range(r, index, 1)) return nullptr;
    ++handle->seeks;
    ++r->seeks;
    // The pointer leads straight into the view. It holds until the region is mapped again, by
    // T_MemShareAppend or by a call that notices growth elsewhere, or until the last handle
    // closes.
    return r->view + kHeader + static_cast<size_t>(index) * r->entry->size;
}

void NUVCALL T_MemShareUnseek(tagHTSHARE *handle, int all)
{
    if (!handle) return;
    make_lock();
    nuv::CritGuard guard(&g_lock);
    if (handle->index >= g_open_count || g_open[handle->index].key != handle->key ||
        g_open[handle->index].stamp != handle->stamp || handle->seeks == 0)
        return;
    // Gives back one pointer or everything this handle still counts. After three seeks, a call
    // with all set takes 3 off both the handle and the record.
    const unsigned __int64 back = all ? handle->seeks : 1;
    handle->seeks -= back;
    OpenRecord &r = g_open[handle->index];
    r.seeks = r.seeks > back ? r.seeks - back : 0;
}

static int copy_units(tagHTSHARE *handle, void *buffer, unsigned int index, unsigned int count, long mark,
                      bool write)
{
    make_lock();
    nuv::CritGuard guard(&g_lock);
    OpenRecord *r = current_record(handle, mark);
    if (!r) return 0;
    // A null buffer is refused only when there is something to copy. Zero units still have to
    // start at an existing index.
    if (!buffer && count) return NUV_MARK(NUV_E_CORE_INVALID, mark), 0;
    if (!in_range(r, index, count)) return 0;
    const size_t size = r->entry->size;
    unsigned char *at = r->view + kHeader + index * size;
    if (write) memcpy(at, buffer, count * size);
    else memcpy(buffer, at, count * size);
    return 1;
}

int NUVCALL T_MemShareRead(tagHTSHARE *handle, void *buffer, unsigned int index, unsigned int count)
{
    return copy_units(handle, buffer, index, count, 84, false);
}

int NUVCALL T_MemShareWrite(tagHTSHARE *handle, void *buffer, unsigned int index, unsigned int count)
{
    return copy_units(handle, buffer, index, count, 85, true);
}

int NUVCALL T_MemShareAppend(tagHTSHARE *handle, unsigned int count)
{
    make_lock();
    Locked locked(true);
    if (!locked.ok()) return 0;
    OpenRecord *r = current_record(handle, 82);
    if (!r) return 0;
    if (count == 0) return 1;
    const unsigned long size = r->entry->size;
    const unsigned __int64 units = static_cast<unsigned __int64>(r->units) + count;
    if (units > 0xFFFFFFFFull || region_bytes(static_cast<unsigned long>(units), size) > 0xFFFFFFFFull)
        return NUV_MARK(NUV_E_CORE_INVALID, 82), 0;
    const unsigned __int64 bytes = region_bytes(static_cast<unsigned long>(units), size);
    char path[300];
    file_path(path, r->key);
    HANDLE file = nuv::sys_create_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NUV_CAPTURE(E_REMAP, "share#6"), 0;
    UnmapViewOfFile(r->view);
    r->view = nullptr;
    LONG high = 0;
    unsigned char *view = nullptr;
    // A process that died in an append may have left the file longer than the
    // region: that room is taken as it is, as the system refuses to shorten a
    // file that other processes map.
    DWORD found_high = 0;
    const DWORD found_low = GetFileSize(file, &found_high);
    const bool has_room = (found_low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR) &&
                          ((static_cast<unsigned __int64>(found_high) << 32) | found_low) >= bytes;
    if (has_room) {
        view = map_file(file, r->key, bytes, false, E_REMAP);
    } else if (SetFilePointer(file, static_cast<LONG>(bytes), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        NUV_CAPTURE(E_REMAP, "share#6");
    } else if (!SetEndOfFile(file)) {
        NUV_CAPTURE(E_REMAP, "share#6");
    } else {
        view = map_file(file, r->key, bytes, false, E_REMAP);
    }
    if (!view) {
        // the file keeps its old units mapped again when the growth failed
        nuv::ErrorLockup quiet;
        LONG h0 = 0;
        SetFilePointer(file, static_cast<LONG>(region_bytes(r->units, size)), &h0, FILE_BEGIN);
        SetEndOfFile(file);
        view = map_file(file, r->key, region_bytes(r->units, size), false, E_REMAP);
        CloseHandle(file);
        if (view) r->view = view;
        else r->key = 0; // nothing mapped any more: the handles of this record become stale
        return 0;
    }
    CloseHandle(file);
    r->entry->units = static_cast<unsigned long>(units);
    r->entry->generation += 1;
    memset(view + region_bytes(r->units, size), 0, static_cast<size_t>(count) * size);
    r->view = view;
    r->units = r->entry->units;
    r->generation = r->entry->generation;
    return 1;
}

void NUVCALL T_MemShareClose(tagHTSHARE *handle)
{
    if (!handle) return;
    make_lock();
    nuv::CritGuard guard(&g_lock);
    // A stale handle touches no record; only its own memory is freed.
    if (handle->index < g_open_count && g_open[handle->index].key == handle->key &&
        g_open[handle->index].stamp == handle->stamp) {
        OpenRecord &r = g_open[handle->index];
        r.seeks = r.seeks > handle->seeks ? r.seeks - handle->seeks : 0;
        if (--r.refs <= 0) {
            UnmapViewOfFile(r.view);
            nuv::ErrorLockup quiet;
            bool removed = !g_running;
            // An entry that no longer carries the key suggests a removal. The directory is
            // searched again, because the entry pointer may be null or the key may have moved to
            // another entry.
            if (g_running && (!r.entry || r.entry->key != r.key) && nuv::token_hold_directory()) {
                removed = find_entry(r.key, false) == nullptr;
                nuv::token_release_directory();
            }
            // Completes a T_MemShareRemove that could not delete the file while it was mapped.
            // With the directory stopped, the file is left in place.
            if (removed && g_running) delete_backing_file(r.key);
            // Sets the key to 0, which frees the record for new_record.
            memset(&r, 0, sizeof r);
        }
    }
    T_MemFree(handle);
}

// Takes the key out of the directory first, then deletes the file. Handles still open fail with
// E_GONE on their next access. If the file cannot be deleted yet, the result is 0 although the key
// is already gone, and the last close tries again.
int NUVCALL T_MemShareRemove(unsigned long key)
{
    if (key == 0) return 1;
    make_lock();
    nuv::CritGuard guard(&g_lock);
    if (g_running) {
        if (!nuv::token_hold_directory()) return 0;
        nuv::ErrorLockup quiet;
        if (Entry *entry = find_entry(key, false)) *entry = {0, 0, 0, 0};
        nuv::token_release_directory();
    } else if (!resolve_folder()) {
        return 0;
    }
    return delete_backing_file(key) ? 1 : 0;
}

} // extern "C"
