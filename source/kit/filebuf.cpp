// The buffered file handle: one buffer serving both directions over a disk
// file, or straight calls into a file of the memory file system, with 64-bit offsets, read-ahead, a backward-reading heuristic, a
// whole-file cache, deferred truncation and deletion on close.
//
// The logical position is always sys_pos + dirty - unread, and dirty and
// unread are never both non-zero: a write first gives the read-ahead back,
// every read, seek and flush first writes the dirty bytes out.
#include <errno.h>
#include <string.h>

#include "filebuf.h"
#include "pathsys.h"

// Opens, reads, writes, seeks, truncates and closes a file through one handle. open_file tries the
// memory file system when asked and goes to disk only if that declines. Writes pass through
// prepare_write and buffered_write to under_write, reads through buffered_read and fill to
// under_read; these two move the data and keep sys_pos in step with the file. Handles on the
// memory file system have no buffer and capacity 0, so their bytes go straight through. A handle
// has to end in T_CloseFile, which writes pending bytes and carries out a deferred cut.
static const char kModule[] = "..\\..\\source\\kit\\filepath";

using nuv::filebuf::kNoPosition;
using nuv::filebuf::kOffsetLimit;
using nuv::filebuf::position;

namespace {

// kMarkSeek and kMarkOffset are shared by several functions, so a mark alone does not always tell
// which one refused its arguments.
enum {
    kMarkEmptyPath = 1, kMarkCreate = 2, kMarkAppend = 3, kMarkOpen = 4, kMarkCache = 6,
    kMarkWriteChar = 7, kMarkWrite = 10, kMarkReadChar = 11, kMarkRead = 14, kMarkBackcache = 15,
    kMarkOffset = 16, kMarkSeek = 17, kMarkSeekEnd = 18, kMarkEndOfFile = 23, kMarkDupName = 24,
};

// This buffer lies in the handle's own block; a larger one is allocated apart and held in owned.
constexpr unsigned long kBuiltinBuffer = 4096;
constexpr unsigned long kMfsNotInMemory = NUV_E_MFS_NOTINMEMORY, kMfsNoRoom = NUV_E_MFS_NOROOM; // the memory file system declines
constexpr unsigned long kSystemPiece = 0x40000000;    // one system transfer at most
// 64 MiB instead of 1 GiB, so that the progress function is asked more often.
constexpr unsigned long kProgressPiece = 0x4000000;   // while progress is reported
constexpr unsigned long kWholeCacheCeiling = 0x3FFFFFFF;

// ---- allocation ------------------------------------------------------------

void *alloc_page_granular(unsigned long size, unsigned long *granted)
{
    const unsigned long page = T_MemPagesize();
    // Rounds up to whole pages: with pages of 4096 bytes, 5000 becomes 8192. grow_buffer has
    // limited size to 1 GiB, so the sum does not overflow.
    const unsigned long rounded = (size + page - 1) / page * page;
    void *p = T_MemAlloc(rounded, 0);
    if (p) *granted = rounded;
    return p;
}

// Largest buffer the handle may take: about 40 % of the available physical
// memory, never above 1 GiB.
unsigned __int64 cache_ceiling()
{
    tagS_UsageInfo usage = {};
    T_GetSystemUsageInfo(&usage);
    // 0x66666 is 419430, about 40 % of 1 MiB, so memoryAvailable counts in MiB: 1000 gives
    // 419430000 bytes. From 2561 on the fixed ceiling applies. The product is taken in 64 bits
    // because it would overflow 32.
    const unsigned __int64 share = static_cast<unsigned __int64>(usage.memoryAvailable) * 0x66666;
    return (share < kWholeCacheCeiling ? share : kWholeCacheCeiling) + 1;
}

// ---- the underlying file -----------------------------------------------------

// Every failure here comes from a system call, whose error is the last error:
// a runtime errno left over from the caller must not be taken for it.
void fail_on(tagHTFILE *f, unsigned long code)
{
    // fail_on has to follow the failed call directly; another system call in between could replace
    // the last error to be captured.
    errno = 0;
    NUV_CAPTURE_FILE(code, f->name);
    f->error = 1;
}

// For positions that cannot be represented. No system call has failed, so the code is set and not
// captured.
void overflow(tagHTFILE *f)
{
    T_SetLastFileError(NUV_E_FILE_TOOLARGE, f->name, kModule, __LINE__);
    f->error = 1;
}

// A handle keeps its kind for life: either memory_file is set and f->handle is not used, or it is
// a disk file with a buffer.
bool memory(const tagHTFILE *f) { return f->memory_file != nullptr; }

tagMFSFILE *mfs(const tagHTFILE *f) { return static_cast<tagMFSFILE *>(f->memory_file); }

// Reads where the memory file stands into the system position.
bool memory_position(tagHTFILE *f)
{
    if (T_MFSGetFileOffset(mfs(f), &f->sys_pos)) return true;
    fail_on(f, NUV_E_FILE_TRANSFER2);
    return false;
}

// On failure sys_pos keeps its value. The caller has to settle unread and consumed, which count
// back from sys_pos.
bool system_seek(tagHTFILE *f, __int64 distance, DWORD method)
{
    LARGE_INTEGER d, now;
    d.QuadPart = distance;
    if (!SetFilePointerEx(f->handle, d, &now, method)) return false;
    f->sys_pos = static_cast<unsigned __int64>(now.QuadPart);
    return true;
}

// Errors after which waiting for room may help: 28 and 39 (out of paper, disk
// full on the handle) and 112, which is what a full volume really reports.
bool disk_full(unsigned long error)
{
    return error == ERROR_OUT_OF_PAPER || error == ERROR_HANDLE_DISK_FULL || error == ERROR_DISK_FULL;
}

// Writes n bytes at the system position, retrying through the rewrite hook
// while the disk is full.
bool under_write(tagHTFILE *f, const unsigned char *src, unsigned long n)
{
    // Any transfer ends the state just after a seek, in which fill may take the seek for a step
    // backwards.
    f->after_seek = 0;
    if (memory(f)) {
        if (T_MFSWriteFile(mfs(f), src, n) != n) {
            f->error = 1;
            return false;
        }
        f->sys_pos += n;
        return true;
    }
    unsigned long done = 0;
    while (done < n) {
        const DWORD piece = n - done < kSystemPiece ? n - done : kSystemPiece;
        DWORD wrote = 0;
        if (WriteFile(f->handle, src + done, piece, &wrote, nullptr)) {
            if (wrote == 0) {
                // A write that succeeds with no bytes leaves no error of its own. Clearing lets
                // fail_on record NUV_E_FILE_TRANSFER and not some older system code.
                T_ClearSystemError();
                break;
            }
            done += wrote;
            continue;
        }
        // Only a full disk is worth a retry, and only with a hook. Its answer decides: negative
        // gives up, 0 tries again at once, and 5 waits 5 seconds first.
        if (!f->rewrite_hook || !disk_full(GetLastError())) break;
        const int wait = f->rewrite_hook(f->rewrite_context);
        if (wait < 0) break;
        if (wait > 0) Sleep(static_cast<DWORD>(wait) * 1000);
        LARGE_INTEGER back;
        // sys_pos still holds the place where this call began, so adding done gives the first byte
        // not yet written.
        back.QuadPart = static_cast<__int64>(f->sys_pos + done);
        if (!SetFilePointerEx(f->handle, back, nullptr, FILE_BEGIN)) {
            fail_on(f, NUV_E_FILE_SEEK);
            return false;
        }
    }
    // sys_pos moves only when all n bytes are out. After a failure the model stands where the call
    // began, and flush can be repeated with the same bytes.
    if (done == n) {
        f->sys_pos += n;
        return true;
    }
    fail_on(f, NUV_E_FILE_TRANSFER);
    // Put the file pointer back where the model says it stands, so that the
    // bytes still pending land at the right place when written again.
    LARGE_INTEGER back;
    back.QuadPart = static_cast<__int64>(f->sys_pos);
    // Done after fail_on, so that this call's own last error cannot replace the one captured.
    SetFilePointerEx(f->handle, back, nullptr, FILE_BEGIN);
    return false;
}

// Reads up to n bytes at the system position; *got receives what came.
bool under_read(tagHTFILE *f, unsigned char *dst, unsigned long n, unsigned long *got)
{
    f->after_seek = 0;
    const unsigned long max_piece = f->progress ? kProgressPiece : kSystemPiece;
    unsigned long done = 0;
    bool failed = false, stopped = false;
    // Progress is asked between pieces, not before the first: 256 MiB in pieces of 64 MiB report
    // 25, 50 and 75, then 100 after the loop. Answer 0 ends the read as a success with the bytes
    // so far, a negative one makes it fail.
    for (bool first = true; done < n; first = false) {
        if (!first && f->progress) {
            const int percent = static_cast<int>(static_cast<unsigned __int64>(done) * 100 / n);
            const int answer = f->progress(f->progress_context, percent, done);
            if (answer == 0) {
                stopped = true;
                break;
            }
            if (answer < 0) {
                T_ClearSystemError(); // the caller's refusal, not a system failure
                failed = true;
                break;
            }
        }
        const DWORD piece = n - done < max_piece ? n - done : max_piece;
        DWORD read = 0;
        if (memory(f)) {
            read = T_MFSReadFile(mfs(f), dst + done, piece);
            // For a memory file only an empty read ends the loop, and it is a failure only if an
            // error is set away from the end of the file.
            if (read == 0) {
                failed = T_MFSFileError(mfs(f)) != 0 && !T_MFSEndOfFile(mfs(f));
                break;
            }
        } else if (!ReadFile(f->handle, dst + done, piece, &read, nullptr)) {
            failed = true;
            break;
        }
        done += read;
        // A short piece from disk means the end of the file, so no further call is made to find
        // it.
        if (read < piece && !memory(f)) break;
    }
    // Counted after a failure too, since the pieces already read have moved the file.
    f->sys_pos += done;
    *got = done;
    if (failed) {
        fail_on(f, NUV_E_FILE_READ);
        return false;
    }
    // The answer to this last report is ignored. A read that was stopped does not get it.
    if (!stopped && f->progress) f->progress(f->progress_context, 100, done);
    return true;
}

// Moves the system position back over the read-ahead before a write.
bool give_back(tagHTFILE *f)
{
    // The file stands unread bytes past the logical position. With sys_pos 4096 and unread 3000 it
    // goes back to 1096, where the next write belongs.
    if (memory(f)) {
        if (f->unread && (!T_MFSSeekFileBack(mfs(f), f->unread) || !memory_position(f))) {
            fail_on(f, NUV_E_FILE_SEEK);
            return false;
        }
    } else if (f->unread && !system_seek(f, -static_cast<__int64>(f->unread), FILE_CURRENT)) {
        fail_on(f, NUV_E_FILE_SEEK);
        return false;
    }
    f->unread = 0;
    // Reset even when nothing was unread, because pending writes are going to fill the buffer from
    // its start.
    f->consumed = 0;
    return true;
}

bool seek_end(tagHTFILE *f)
{
    if (!nuv::filebuf::flush(f)) return false;
    // No real target is noted, so fill does not take a later read for a step backwards from here.
    f->seek_target = kNoPosition;
    f->after_seek = 1;
    if (memory(f) ? !T_MFSSeekFileEnd(mfs(f)) || !memory_position(f) : !system_seek(f, 0, FILE_END)) {
        fail_on(f, NUV_E_FILE_SEEK);
        return false;
    }
    f->unread = f->consumed = 0;
    if (f->sys_pos == kNoPosition) {
        overflow(f);
        return false;
    }
    // 1 means placed at the end by a seek, 2 that a read ran out of data. prepare_write relies on
    // the 1 to spare appending writes a seek each time.
    f->end_state = 1;
    if (f->random_access && f->cache_state == 0) f->cache_state = 1;
    return true;
}

// Everything a write does before its bytes go anywhere.
bool prepare_write(tagHTFILE *f)
{
    f->error = 0;
    if (f->read_only) {
        T_SetLastFileError(NUV_E_FILE_WRITE, f->name, kModule, __LINE__);
        f->error = 1;
        return false;
    }
    // An append handle that has moved since, by a seek or a short read, is first taken back to the
    // end.
    if (f->append && f->end_state != 1 && !seek_end(f)) return false;
    // Comes last, as seek_end may already have dropped the read data. From here on the buffer is
    // free for dirty bytes.
    return give_back(f);
}

// The last write went beyond a deferred truncation: the cut no longer applies.
void note_written(tagHTFILE *f)
{
    // With trunc_size 100, a write ending at 150 cancels the cut and one ending at 100 does not.
    if (f->trunc_pending && position(f) > f->trunc_size) f->trunc_pending = 0;
}

// Buffered write after preparation. A failing call leaves none of its bytes
// pending, so that a caller who writes them again does not get them twice.
bool buffered_write(tagHTFILE *f, const unsigned char *src, unsigned long n)
{
    const unsigned long half = f->capacity / 2;
    // More than half a buffer goes straight to the file when nothing is pending. With capacity 0
    // this takes every write, so memory files never reach the copying below.
    if (f->dirty == 0 && n > half) return under_write(f, src, n);
    // headroom is the number of bytes that still fit below the offset limit. It is worked out when
    // the buffer starts to fill and counted down afterwards, which spares later small writes the
    // calculation.
    if (f->dirty == 0) f->headroom = kOffsetLimit - position(f);
    if (n > f->headroom) {
        // Bytes accepted earlier are still written; none of this call's are taken.
        nuv::filebuf::flush(f);
        overflow(f);
        return false;
    }
    const unsigned long before = f->dirty;
    const unsigned long room = f->capacity - f->dirty;
    if (n <= room) {
        memcpy(f->buffer + f->dirty, src, n);
        f->dirty += n;
        f->headroom -= n;
        // A full buffer is written at once, so there is room for at least one byte whenever a call
        // begins. On failure only this call's bytes are taken back and the older ones stay
        // pending.
        if (f->dirty == f->capacity && !nuv::filebuf::flush(f)) {
            f->dirty = before;
            f->headroom += n;
            return false;
        }
        return true;
    }
    // With capacity 4096 and dirty 4000, a write of 200 puts 96 bytes here, flushes, and starts
    // the buffer anew with the other 104. A write of 3000 leaves 2904, more than half, which go
    // straight to the file.
    memcpy(f->buffer + f->dirty, src, room);
    f->dirty = f->capacity;
    if (!nuv::filebuf::flush(f)) {
        // headroom has not been reduced on this path, so only dirty is put back.
        f->dirty = before;
        return false;
    }
    src += room;
    n -= room;
    if (n > half) return under_write(f, src, n);
    memcpy(f->buffer, src, n);
    f->dirty = n;
    f->headroom = kOffsetLimit - f->sys_pos - n;
    return true;
}

// Serves n bytes from the buffer and the file, as T_ReadFile does; *got
// receives the count. False on a read failure.
bool buffered_read(tagHTFILE *f, unsigned char *dst, unsigned long n, unsigned long *got)
{
    *got = 0;
    if (!nuv::filebuf::flush(f)) return false;
    const unsigned long half = f->capacity / 2;
    // State 1 lets one read go past the buffer, and the end of this function sets it back to 0.
    // State -1 lasts until it is changed.
    if (n > half && f->cache_state == 0) f->cache_state = 1;
    bool ok = true;
    unsigned long done = 0;
    // Unread bytes have to be served first whatever the state, because the file already stands
    // behind them.
    if (f->buffer && (f->unread || f->cache_state == 0)) {
        unsigned long take = f->unread < n ? f->unread : n;
        memcpy(dst, f->buffer + f->consumed, take);
        f->unread -= take;
        f->consumed += take;
        done = take;
        const unsigned long rest = n - done;
        // With capacity 4096 and 1000 unread bytes, a read of 1500 takes those, refills and copies
        // 500. A read of 5000 takes them and fetches the other 4000 directly into dst.
        if (rest && rest <= half) {
            ok = nuv::filebuf::fill(f, rest);
            take = f->unread < rest ? f->unread : rest;
            memcpy(dst + done, f->buffer + f->consumed, take);
            f->unread -= take;
            f->consumed += take;
            done += take;
        } else if (rest) {
            unsigned long direct = 0;
            ok = under_read(f, dst + done, rest, &direct);
            done += direct;
            // The direct read moved the file past the end of the buffered data, so these can no
            // longer be counted back from sys_pos.
            f->unread = f->consumed = 0;
        }
    } else {
        ok = under_read(f, dst, n, &done);
        f->consumed = 0; // the buffer no longer lies just behind the system position
    }
    if (f->cache_state > 0) f->cache_state = 0;
    *got = done;
    // Only a successful short read marks the end of the file; a failed one leaves end_state alone.
    if (ok && done < n) f->end_state = 2;
    return ok;
}

// Drops the buffered read data without moving the logical position.
bool drop_read_data(tagHTFILE *f)
{
    if (!give_back(f)) return false;
    // With 0 here fill sees no step backwards until it has loaded new data.
    f->fill_base = 0;
    return true;
}

// Installs a buffer of at least `size` bytes. For the whole-file cache the read
// data are dropped; otherwise the buffered bytes are carried over.
bool grow_buffer(tagHTFILE *f, unsigned __int64 size, bool whole_file)
{
    if (size > cache_ceiling()) {
        NUV_ERROR(NUV_E_FILE_CACHE, f->name);
        return false;
    }
    // Done before the allocation: should that fail, the old buffer stays in place, empty, and the
    // logical position is unchanged.
    if (whole_file && !drop_read_data(f)) return false;
    unsigned long granted = 0;
    unsigned char *fresh =
        static_cast<unsigned char *>(alloc_page_granular(static_cast<unsigned long>(size), &granted));
    if (!fresh) return false;
    if (!whole_file) {
        // The bytes keep their offsets, so dirty, unread and consumed stay valid. They fit because
        // cache_resize comes here only for a size above the capacity.
        const unsigned long keep = f->dirty ? f->dirty : f->unread + f->consumed;
        memcpy(fresh, f->buffer, keep);
    }
    // Only owned is freed; the built-in buffer belongs to the handle's block.
    T_MemFree(f->owned);
    f->owned = f->buffer = fresh;
    f->capacity = granted;
    return true;
}

// A smaller size on a writable handle is accepted and ignored. On a read-only one just the
// capacity drops and the memory stays: a file of 3000 bytes turns the 4096-byte buffer into one
// that holds exactly the file.
bool cache_resize(tagHTFILE *f, unsigned __int64 size, bool whole_file)
{
    if (size == f->capacity) return true;
    if (size < f->capacity) {
        if (!f->read_only) return true;
        if (!drop_read_data(f)) return false;
        f->capacity = static_cast<unsigned long>(size);
        return true;
    }
    return grow_buffer(f, size, whole_file);
}

// Streams the file once so that the system keeps it in its own cache.
void warm_system_cache(tagHTFILE *f, unsigned __int64 file_size, T_FileProgress progress, void *context)
{
    unsigned long size = 16u << 20;
    void *scratch = nullptr;
    {
        // Tries 16 MiB, then halves down to 256 KiB. On reaching 128 KiB the loop ends without a
        // block, and the warming is skipped.
        nuv::ErrorLockup quiet; // a smaller block is fine; no failure to report
        while (size > 0x20000 && !(scratch = T_MemAlloc(size, 0))) size /= 2;
    }
    if (!scratch) return;
    if (!nuv::filebuf::seek(f, 0)) {
        T_MemFree(scratch);
        return;
    }
    const int saved_state = f->cache_state;
    // Keeps the stream out of the handle's buffer, whose contents would otherwise be replaced for
    // nothing; the saved state is put back afterwards.
    f->cache_state = -1;
    unsigned __int64 total = 0;
    for (;;) {
        unsigned long got = 0;
        if (!buffered_read(f, static_cast<unsigned char *>(scratch), size, &got)) break;
        total += got;
        if (got < size) break;
        if (progress) {
            const int percent = file_size ? static_cast<int>(total * 100 / file_size) : 100;
            if (progress(context, percent, static_cast<unsigned int>(total)) <= 0) {
                // Zero keeps the closing report of 100 from being sent after the caller has
                // stopped the run.
                total = 0;
                break;
            }
        }
    }
    T_MemFree(scratch);
    f->cache_state = saved_state;
    if (total && progress) progress(context, 100, static_cast<unsigned int>(total));
    // The data were thrown away, so the handle goes back to the start for the real reading.
    nuv::filebuf::seek(f, 0);
}

// ---- opening -----------------------------------------------------------------

enum class OpenKind { create, open, append };

// One block holds the record, the name and, for disk files, the buffer, so one T_MemFree releases
// them all. The buffer starts at a multiple of 16: a record of 200 bytes and a name of 21 would
// put it at 224.
tagHTFILE *allocate_handle(const char *path, const char *file, int line, bool with_buffer = true)
{
    if (!path || !*path) {
        NUV_MARK(NUV_E_INVALID, kMarkEmptyPath);
        return nullptr;
    }
    const size_t name_size = strlen(path) + 1;
    const size_t head = (sizeof(tagHTFILE) + name_size + 15) & ~static_cast<size_t>(15);
    const unsigned int total = static_cast<unsigned int>(head + (with_buffer ? kBuiltinBuffer : 0));
    // Leak reports name the caller's site, not this one.
    unsigned char *block = static_cast<unsigned char *>(file && *file ? T_MemTraceAlloc(total, 0, file, line)
                                                                      : T_MemAlloc(total, 0));
    if (!block) return nullptr;
    tagHTFILE *f = reinterpret_cast<tagHTFILE *>(block);
    memset(f, 0, sizeof *f);
    f->name = reinterpret_cast<char *>(block + sizeof(tagHTFILE));
    memcpy(f->name, path, name_size);
    if (with_buffer) {
        f->buffer = block + head;
        f->capacity = kBuiltinBuffer;
        f->handle = INVALID_HANDLE_VALUE;
    }
    return f;
}

// Modes 0, 2 and 5 are left as the writable ones, and only these are taken by T_CreateFile and
// T_AppendFile.
bool mode_read_only(unsigned int mode) { return mode == 1 || mode == 3 || mode == 4; }

// These are hints to the system. The handle's own random_access field is not set from the mode but
// by T_SwicthReadCache.
DWORD mode_flags(unsigned int mode)
{
    switch (mode) {
    case 2: case 3: return FILE_FLAG_RANDOM_ACCESS;
    case 4: return FILE_FLAG_SEQUENTIAL_SCAN;
    case 5: return FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_TEMPORARY;
    default: return FILE_ATTRIBUTE_NORMAL;
    }
}

tagHTFILE *open_disk(OpenKind kind, const char *path, unsigned int mode, const char *file, int line)
{
    tagHTFILE *f = allocate_handle(path, file, line);
    if (!f) return nullptr;
    const bool read_only = mode_read_only(mode);
    const DWORD access = read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Append opens the file or creates it if absent; create empties one that exists.
    const DWORD disposition =
        kind == OpenKind::create ? CREATE_ALWAYS : kind == OpenKind::open ? OPEN_EXISTING : OPEN_ALWAYS;
    T_ClearSystemError();
    f->handle = nuv::sys_create_file(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                            mode_flags(mode), nullptr);
    if (f->handle == INVALID_HANDLE_VALUE) {
        if (kind == OpenKind::create) {
            NUV_CAPTURE_FILE(NUV_E_FILE_CREATE, path);
            // The lock preserves the creation error should the deletion fail as well.
            nuv::ErrorLockup lock;
            nuv::sys_delete_file(path);
        } else {
            // A missing file or path always gives NUV_E_FILE_OPEN, which a caller can test for.
            // For other reasons the capture may put the system's code in its place.
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                NUV_ERROR(NUV_E_FILE_OPEN, path);
            else
                NUV_CAPTURE_FILE(NUV_E_FILE_OPEN, path);
        }
        T_MemFree(f);
        T_ClearSystemError();
        return nullptr;
    }
    f->read_only = read_only;
    if (kind == OpenKind::append) {
        f->append = 1;
        if (!seek_end(f)) {
            // T_CloseFile may report errors of its own; the one from the seek has to remain.
            nuv::ErrorLockup lock;
            T_CloseFile(f);
            return nullptr;
        }
    }
    return f;
}

// A file of the memory file system when it runs and takes the file; null with
// *declined set when the disk is to be used instead.
tagHTFILE *open_memory(OpenKind kind, const char *path, unsigned int mode, const char *file, int line,
                       bool *declined)
{
    *declined = false;
    if (!path || !*path) {
        NUV_MARK(NUV_E_INVALID, kMarkEmptyPath);
        return nullptr;
    }
    tagMFSFILE *m;
    unsigned long decline_code;
    if (kind == OpenKind::create) {
        {
            // The file on disk may not exist, and that is no error here.
            nuv::ErrorLockup quiet;
            nuv::sys_delete_file(path);
        }
        m = T_MFSCreateFile(path);
        decline_code = kMfsNoRoom;
    } else if (kind == OpenKind::open) {
        m = T_MFSOpenFile(path, 1, mode_read_only(mode));
        decline_code = kMfsNotInMemory;
    } else {
        m = T_MFSAppendFile(path);
        decline_code = kMfsNoRoom;
    }
    // The last error tells a refusal, after which the disk is tried, from a real failure, which
    // ends the opening. It has to be read before anything else sets an error.
    if (!m) {
        *declined = T_GetLastError() == decline_code;
        return nullptr;
    }
    if (kind == OpenKind::create) {
        // The name stays visible on disk while the bytes live in memory.
        HANDLE placeholder = nuv::sys_create_file(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (placeholder == INVALID_HANDLE_VALUE) {
            NUV_CAPTURE_FILE(NUV_E_FILE_CREATE, path);
            // Undoes the memory file while the lock keeps the error of the placeholder.
            nuv::ErrorLockup lock;
            T_MFSCloseFile(m);
            T_MFSDeleteFile(path);
            return nullptr;
        }
        CloseHandle(placeholder);
    }
    tagHTFILE *f = allocate_handle(path, file, line, false);
    if (!f) {
        nuv::ErrorLockup lock;
        T_MFSCloseFile(m);
        if (kind == OpenKind::create) T_MFSDeleteFile(path);
        return nullptr;
    }
    f->memory_file = m;
    // mode counts only for open; created and appended files are always writable.
    f->read_only = kind == OpenKind::open && mode_read_only(mode);
    if (!memory_position(f)) {
        nuv::ErrorLockup lock;
        T_CloseFile(f);
        return nullptr;
    }
    if (kind == OpenKind::append) {
        f->append = 1;
        // Lets the first write pass prepare_write without a seek to the end.
        f->end_state = 1;
    }
    return f;
}

// Opens through the memory file system when asked and running, else on disk.
tagHTFILE *open_file(OpenKind kind, const char *path, unsigned int mode, int memory, const char *file, int line)
{
    if (memory && T_MFSCheckActive()) {
        bool declined = false;
        tagHTFILE *f = open_memory(kind, path, mode, file, line, &declined);
        // A failure that is not a refusal returns null and does not fall through to the disk.
        if (f || !declined) return f;
    }
    return open_disk(kind, path, mode, file, line);
}

} // namespace

// ---- shared with the line and profile readers ----------------------------------

namespace nuv::filebuf {

// dirty is cleared only after success, so bytes that could not be written stay pending for another
// try. The logical position is the same before and after.
bool flush(tagHTFILE *f)
{
    if (f->dirty == 0) return true;
    if (!under_write(f, f->buffer, f->dirty)) return false;
    f->dirty = 0;
    return true;
}

bool fill(tagHTFILE *f, unsigned long need)
{
    const unsigned __int64 target = f->seek_target;
    bool moved = false;
    // after_seek limits this to the first transfer after a seek, and the target must lie before
    // the data loaded last.
    if (f->after_seek && target != 0 && target < f->fill_base) {
        // Reading backwards: fetch a buffer that ends a little after the
        // target, so that the next steps back are served from memory.
        unsigned __int64 g = f->fill_base - target;
        // With capacity 4096, fill_base 10000, target 9900 and need 50, g is 100 and the read
        // starts at 9900 - 3996 = 5904. It ends at 10000, so 3996 bytes before the target are in
        // memory. g is held to a quarter of the buffer but never goes below need.
        if (g > f->capacity / 4) g = f->capacity / 4;
        if (g < need) g = need;
        if (g < f->capacity) {
            const unsigned __int64 lead = f->capacity - g;
            const unsigned __int64 start = target <= lead ? 0 : target - lead;
            if (start < target) {
                if (!system_seek(f, static_cast<__int64>(start), FILE_BEGIN)) {
                    fail_on(f, NUV_E_FILE_SEEK);
                    return false;
                }
                moved = true;
            }
        }
    }
    unsigned long got = 0;
    const bool ok = under_read(f, f->buffer, f->capacity, &got);
    f->consumed = 0;
    f->unread = got;
    // An empty read keeps the old base, since it loaded nothing to measure from.
    if (got) f->fill_base = f->sys_pos - got;
    // Finds the target inside the fresh data and only shifts unread and consumed. It runs after a
    // failed read too, because the file was moved away from the caller's position.
    if (moved && !seek(f, target)) return false;
    return ok;
}

bool write(tagHTFILE *f, const void *data, unsigned long n)
{
    if (!prepare_write(f)) return false;
    // Even an empty write has the effects of the preparation: an append handle goes to the end and
    // read-ahead is given back.
    if (n == 0) return true;
    if (!buffered_write(f, static_cast<const unsigned char *>(data), n)) return false;
    note_written(f);
    return true;
}

bool seek(tagHTFILE *f, unsigned __int64 p)
{
    if (!flush(f)) return false;
    if (p == kNoPosition) {
        overflow(f);
        return false;
    }
    // Noted even when no move follows, since fill judges the direction of reading by it.
    f->seek_target = p;
    f->after_seek = 1;
    if (p == position(f)) return true;
    const unsigned __int64 held = static_cast<unsigned __int64>(f->unread) + f->consumed;
    // A target within the buffered data needs no system call. With sys_pos 4096, unread 3000 and
    // consumed 1096, a seek to 500 gives unread 3596 and consumed 500.
    if (f->unread && p <= f->sys_pos && f->sys_pos - p <= held) {
        f->unread = static_cast<unsigned long>(f->sys_pos - p);
        f->consumed = static_cast<unsigned long>(held - f->unread);
        f->end_state = 0;
        return true;
    }
    if (memory(f) ? !T_MFSSeekFile(mfs(f), p) || !memory_position(f)
                  : !system_seek(f, static_cast<__int64>(p), FILE_BEGIN)) {
        fail_on(f, NUV_E_FILE_SEEK);
        return false;
    }
    f->unread = f->consumed = 0;
    f->end_state = 0;
    if (p == 0) f->line_no = 0;
    // After a real move on a random-access handle the next read bypasses the buffer and fetches
    // only what was asked for.
    if (f->random_access && f->cache_state == 0) f->cache_state = 1;
    return true;
}

} // namespace nuv::filebuf

using nuv::filebuf::flush;

extern "C" {

// Only the low 16 bits of mode count. An empty path passes this check and is refused further down.
tagHTFILE *NUVCALL T_CreateFile(char const *path, unsigned int mode, int memory, char const *file, int line)
{
    mode &= 0xFFFF;
    if (!path || (mode != 0 && mode != 2 && mode != 5)) {
        NUV_MARK(NUV_E_INVALID, kMarkCreate);
        return nullptr;
    }
    return open_file(OpenKind::create, path, mode, memory, file, line);
}

tagHTFILE *NUVCALL T_OpenFile(char const *path, unsigned int mode, int memory, char const *file, int line)
{
    mode &= 0xFFFF;
    if (mode > 5) {
        NUV_MARK(NUV_E_INVALID, kMarkOpen);
        return nullptr;
    }
    return open_file(OpenKind::open, path, mode, memory, file, line);
}

tagHTFILE *NUVCALL T_AppendFile(char const *path, unsigned int mode, int memory, char const *file, int line)
{
    mode &= 0xFFFF;
    if (mode != 0 && mode != 2 && mode != 5) {
        NUV_MARK(NUV_E_INVALID, kMarkAppend);
        return nullptr;
    }
    return open_file(OpenKind::append, path, mode, memory, file, line);
}

// The handle is released whatever the result, so it must not be used again after a 0. A null
// handle counts as closed.
int NUVCALL T_CloseFile(tagHTFILE *f)
{
    if (!f) return 1;
    int result = 1;
    if (f->delete_on_close) {
        // The file is about to go, so neither pending bytes nor a deferred cut are worth writing.
        f->dirty = 0;
        f->trunc_pending = 0;
    }
    // Bytes that never reach the file make the close a failure.
    if (!flush(f)) result = 0;
    if (memory(f)) {
        if (!T_MFSCloseFile(mfs(f))) result = 0;
        if (f->delete_on_close) {
            nuv::ErrorLockup lock;
            T_MFSDeleteFile(f->name);
        }
        T_MemFree(f);
        return result;
    }
    // Pending bytes were flushed above, so the size compared here includes them.
    if (f->trunc_pending && position(f) <= f->trunc_size) {
        // Only ever a cut: a file shorter than the size is left as it is.
        nuv::ErrorLockup lock;
        LARGE_INTEGER size, cut;
        cut.QuadPart = static_cast<__int64>(f->trunc_size);
        if (GetFileSizeEx(f->handle, &size) && size.QuadPart > cut.QuadPart &&
            SetFilePointerEx(f->handle, cut, nullptr, FILE_BEGIN))
            SetEndOfFile(f->handle);
    }
    if (!CloseHandle(f->handle)) {
        NUV_CAPTURE_FILE(NUV_E_FILE_CLOSE, f->name);
        result = 0;
    }
    // Deletion has to follow CloseHandle: the file was opened without delete sharing, and an open
    // handle would block it.
    if (f->delete_on_close) {
        nuv::ErrorLockup lock;
        nuv::sys_delete_file(f->name);
    }
    T_MemFree(f->owned);
    T_MemFree(f);
    return result;
}

void NUVCALL T_AutoDeleteFile(tagHTFILE *f, int on)
{
    if (f) f->delete_on_close = on != 0;
}

// flush hands the bytes to the system; to_disk also asks the system to write them to the device. A
// read-only handle has nothing to flush and succeeds.
int NUVCALL T_FlushFile(tagHTFILE *f, int to_disk)
{
    if (!f || f->read_only) return 1;
    f->error = 0;
    if (!flush(f)) return 0;
    if (to_disk && !memory(f) && !FlushFileBuffers(f->handle)) {
        fail_on(f, NUV_E_FILE_FLUSH);
        return 0;
    }
    return 1;
}

// Without exact a short count is a success, and 0 can mean end of file or failure; T_FileError
// tells them apart. With exact a short read fails, yet its bytes are consumed and the position has
// moved.
unsigned long NUVCALL T_ReadFile(tagHTFILE *f, void *buffer, unsigned long count, int exact)
{
    if (!f || !buffer || count == 0) {
        NUV_MARK(NUV_E_INVALID, kMarkRead);
        return 0;
    }
    f->error = 0;
    unsigned long got = 0;
    if (!buffered_read(f, static_cast<unsigned char *>(buffer), count, &got)) return 0;
    if (got < count && exact) {
        T_SetLastFileError(got == 0 ? NUV_E_FILE_READ_EXACT : NUV_E_FILE_READ, f->name, kModule, __LINE__);
        f->error = 1;
        return 0;
    }
    return got;
}

// Returns count or 0, never a part of it.
unsigned long NUVCALL T_WriteFile(tagHTFILE *f, void const *buffer, unsigned long count)
{
    if (!f || !buffer || count == 0) {
        NUV_MARK(NUV_E_INVALID, kMarkWrite);
        return 0;
    }
    return nuv::filebuf::write(f, buffer, count) ? count : 0;
}

int NUVCALL T_ReadFileChar(tagHTFILE *f)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkReadChar);
        return -1;
    }
    f->error = 0;
    // Dirty bytes share the buffer that fill is going to overwrite.
    if (!flush(f)) return -1;
    if (memory(f)) {
        unsigned char c;
        unsigned long got = 0;
        if (!under_read(f, &c, 1, &got)) return -1;
        if (got == 0) {
            f->end_state = 2;
            return -1;
        }
        return c;
    }
    // Goes through the buffer whatever cache_state says, since one system call per byte would be
    // slow.
    if (f->unread == 0) {
        if (!nuv::filebuf::fill(f, 1)) return -1;
        if (f->unread == 0) {
            // -1 also stands for a failure; only the end of the file sets end_state.
            f->end_state = 2;
            return -1;
        }
    }
    --f->unread;
    return f->buffer[f->consumed++];
}

int NUVCALL T_WriteFileChar(tagHTFILE *f, int byte)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkWriteChar);
        return 0;
    }
    const unsigned char c = static_cast<unsigned char>(byte);
    return nuv::filebuf::write(f, &c, 1) ? 1 : 0;
}

int NUVCALL T_SeekFile(tagHTFILE *f, unsigned __int64 p)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkSeek);
        return 0;
    }
    return nuv::filebuf::seek(f, p) ? 1 : 0;
}

int NUVCALL T_SeekFileFore(tagHTFILE *f, unsigned __int64 d)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkSeek);
        return 0;
    }
    if (d == 0) return 1;
    const unsigned __int64 p = position(f);
    // Compared by subtraction, because p + d could wrap around to a small position.
    if (d > kOffsetLimit - p) {
        overflow(f);
        return 0;
    }
    return nuv::filebuf::seek(f, p + d) ? 1 : 0;
}

int NUVCALL T_SeekFileBack(tagHTFILE *f, unsigned __int64 d)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkSeek);
        return 0;
    }
    if (d == 0) return 1;
    const unsigned __int64 p = position(f);
    // A distance beyond the start stops at 0: from position 100, going back 150 gives 0.
    return nuv::filebuf::seek(f, d >= p ? 0 : p - d) ? 1 : 0;
}

int NUVCALL T_SeekFileEnd(tagHTFILE *f)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkSeekEnd);
        return 0;
    }
    return seek_end(f) ? 1 : 0;
}

int NUVCALL T_GetFileOffset(tagHTFILE *f, unsigned __int64 *offset)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkOffset);
        return 0;
    }
    if (offset) *offset = position(f);
    return 1;
}

// For callers that keep offsets in 32 bits. Limit 0 stands for 0x7FFFFFFF, and the largest offset
// given out is 0xFFFFFFFE. At position 0x80000000 with limit 0 the call fails, stores 0 and
// records the overflow.
int NUVCALL T_GetFileOffsetEx(tagHTFILE *f, unsigned long *offset, unsigned long limit)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkOffset);
        return 0;
    }
    if (limit == 0xFFFFFFFFul) limit = 0xFFFFFFFEul;
    if (limit == 0) limit = 0x7FFFFFFFul;
    const unsigned __int64 p = position(f);
    if (p > limit) {
        if (offset) *offset = 0;
        overflow(f);
        return 0;
    }
    if (offset) *offset = static_cast<unsigned long>(p);
    return 1;
}

// With now unset the cut waits for T_CloseFile and is cancelled if a write passes size; the
// position moves to size at once. With now set the file is cut here and the position ends at the
// end of the file. A read-only handle is refused.
int NUVCALL T_TruncateFile(tagHTFILE *f, unsigned __int64 size, int now)
{
    if (!f) return 1;
    if (f->read_only) {
        T_SetLastFileError(NUV_E_FILE_WRITE, f->name, kModule, __LINE__);
        return 0;
    }
    if (memory(f)) {
        if (!flush(f)) return 0;
        const int done = T_MFSTruncateFile(mfs(f), size, now);
        if (!memory_position(f)) return 0;
        f->unread = f->consumed = 0;
        return done;
    }
    if (!now) {
        if (!nuv::filebuf::seek(f, size)) return 0;
        f->trunc_size = size;
        f->trunc_pending = 1;
        return 1;
    }
    // Writes out pending bytes and leaves the file's length in sys_pos.
    if (!seek_end(f)) return 0;
    if (f->sys_pos <= size) return 1; // a file is never lengthened here
    LARGE_INTEGER cut;
    cut.QuadPart = static_cast<__int64>(size);
    if (!SetFilePointerEx(f->handle, cut, nullptr, FILE_BEGIN) || !SetEndOfFile(f->handle)) {
        fail_on(f, NUV_E_FILE_SETSIZE);
        return 0;
    }
    f->end_state = 0;
    f->line_no = f->saved_line_no = 0;
    f->saved_site = 0;
    f->dirty = f->unread = f->consumed = 0;
    f->headroom = 0;
    // SetEndOfFile left sys_pos at the old length; this brings it back in line.
    return seek_end(f) ? 1 : 0;
}

// True after a seek to the end as well, before any read has come up short.
int NUVCALL T_EndOfFile(tagHTFILE *f)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkEndOfFile);
        return 0;
    }
    return f->end_state != 0;
}

int NUVCALL T_FileError(tagHTFILE *f)
{
    if (!f) return 0;
    return memory(f) ? T_MFSFileError(mfs(f)) : f->error;
}

void NUVCALL T_OverflowFile(tagHTFILE *f)
{
    if (f) overflow(f);
}

// The name lies in the handle's block and is gone after T_CloseFile.
char const *NUVCALL T_GetFileName(tagHTFILE *f)
{
    return f ? f->name : "";
}

// The copy outlives the handle and belongs to the caller.
char *NUVCALL T_DuplicateFileName(tagHTFILE *f)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkDupName);
        return nullptr;
    }
    const size_t n = strlen(f->name) + 1;
    char *copy = static_cast<char *>(T_MemAlloc(static_cast<unsigned int>(n), 0));
    if (copy) memcpy(copy, f->name, n);
    return copy;
}

int NUVCALL T_SetFileCache(tagHTFILE *f, unsigned long size)
{
    // A buffer of no bytes would make every read look like the end of the file.
    if (!f || size == 0) {
        NUV_MARK(NUV_E_INVALID, kMarkCache);
        return 0;
    }
    if (memory(f)) return 1; // memory is its own cache
    unsigned __int64 wanted = size;
    // A read-only handle needs no more than the file holds: asked for 1 MiB on a file of 200000
    // bytes, it takes 200000, rounded up to pages. A writable handle gets the size as given.
    if (wanted > f->capacity && f->read_only && wanted > 0x10000) {
        unsigned __int64 file_size = 0;
        if (!T_GetFileSize(f->name, &file_size)) return 0;
        if (file_size <= f->capacity) return 1;
        if (file_size < wanted) wanted = file_size;
    }
    return cache_resize(f, wanted, false) ? 1 : 0;
}

// Returns 1 when the handle's buffer was loaded for the whole file, 0 when it was not, and -1 on
// failure or for an empty file. Writable and memory handles get 0 at once.
int NUVCALL T_TryCacheFile(tagHTFILE *f, unsigned long limit, T_FileProgress progress, void *context)
{
    if (!f || !f->read_only || memory(f)) return 0;
    unsigned __int64 size = 0;
    if (!T_GetFileSize(f->name, &size)) return -1;
    // limit counts whole MiB, and 0 means no limit. With limit 100 a file of 100.9 MiB still
    // passes, while one of 101 MiB is only streamed.
    if (limit && (size >> 20) > limit) {
        warm_system_cache(f, size, progress, context);
        return 0;
    }
    const unsigned long before = f->capacity;
    if (size == 0 || !cache_resize(f, size, true)) {
        // Too large for the ceiling is no failure: the system's cache serves instead.
        if (size != 0 && T_GetLastError() == NUV_E_FILE_CACHE) {
            warm_system_cache(f, size, progress, context);
            return 0;
        }
        return -1;
    }
    if (f->capacity == before) {
        warm_system_cache(f, size, progress, context);
        return 0;
    }
    if (!nuv::filebuf::seek(f, 0)) return -1;
    // Set for this single fill, which reads the whole buffer in pieces and reports between them;
    // later reads must not call it.
    f->progress = progress;
    f->progress_context = context;
    const int c = T_ReadFileChar(f);
    f->progress = nullptr;
    f->progress_context = nullptr;
    return c >= 0 ? 1 : -1;
}

// Loads the buffer for reading backwards from p in steps of size bytes. With capacity 4096, size
// 512 and p 100000 it starts at 96416 and ends at 100512. The position may be left at the start of
// the buffer, so the caller still has to seek to p.
int NUVCALL T_BackcacheFile(tagHTFILE *f, unsigned __int64 p, unsigned long size)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkBackcache);
        return 0;
    }
    f->error = 0;
    // Where the buffer would not help the call does nothing and succeeds.
    if (p == 0 || size == 0 || size > f->capacity / 2 || !f->buffer || f->random_access ||
        f->cache_state != 0)
        return 1;
    if (p == kNoPosition) {
        overflow(f);
        return 0;
    }
    if (!flush(f)) return 0;
    const unsigned __int64 held = static_cast<unsigned __int64>(f->unread) + f->consumed;
    if (p == position(f) || (held && p < f->sys_pos && p >= f->sys_pos - held)) return 1;
    const unsigned __int64 lead = f->capacity - size;
    if (!nuv::filebuf::seek(f, p <= lead ? 0 : p - lead)) return 0;
    // Asking for a full buffer turns off the backward shift in fill, which needs room to spare;
    // the start has already been chosen here.
    return nuv::filebuf::fill(f, f->capacity) ? 1 : 0;
}

// A positive value gives normal buffering. 0 sends block reads past the buffer for good, and a
// negative value does so only for the first read after a real move.
void NUVCALL T_SwicthReadCache(tagHTFILE *f, int on)
{
    if (!f) return;
    f->cache_state = on == 0 ? -1 : 0;
    f->random_access = on <= 0;
}

// The hook is asked when a disk write finds the volume full; with null such a write fails at once.
void NUVCALL T_SetRewriteHook(tagHTFILE *f, T_FileRewriteHook hook, void *context)
{
    if (!f) return;
    f->rewrite_hook = hook;
    f->rewrite_context = context;
}

// Set by a successful T_StartupMFS; read and written without a lock, as both
// calls belong to the start and the end of the process.
static int g_mfs_started;

// Once started, further calls return 1 and their arguments are ignored. A method other than AWE or
// RAM is taken as a path. A failed start leaves the flag at 0, so it can be tried again.
int NUVCALL T_StartupMFS(unsigned long size, unsigned long block, char const *method)
{
    if (g_mfs_started) return 1;
    unsigned long source = 4;
    const char *path = method;
    if (!method || !*method) {
        source = 0;
        path = nullptr;
    } else if (TSTRCMPI(method, "AWE") == 0) {
        source = 2;
        path = nullptr;
    } else if (TSTRCMPI(method, "RAM") == 0) {
        source = 1;
        path = nullptr;
    }
    g_mfs_started = T_MFSStartup(size, block, path, source) ? 1 : 0;
    return g_mfs_started;
}

void NUVCALL T_CleanupMFS(void)
{
    if (!g_mfs_started) return;
    T_MFSCleanup();
    g_mfs_started = 0;
}

unsigned int NUVCALL T_GetFileOpenLimit(void)
{
    return 1024;
}

void NUVCALL T_UseLowLevelFile(int use)
{
    (void)use;
}

} // extern "C"
