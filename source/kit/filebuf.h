// The buffered file handle record, shared by the handle itself and by the
// line and profile readers, which work directly on its buffer.
#pragma once

#include "kitbase.h"

struct tagHTFILE {
    char *name;                 // the path given at open time, inside this block
    void *memory_file;          // file of the memory file system; null for disk handles
    HANDLE handle;              // the disk file
    unsigned char *buffer;      // current buffer
    unsigned char *owned;       // buffer allocated by a cache resize, freed at close
    unsigned long capacity;     // bytes in the current buffer
    unsigned long unread;       // read data ahead of the logical position
    unsigned long consumed;     // read data behind the logical position
    unsigned __int64 fill_base; // file offset of the first byte of the last fill
    unsigned __int64 seek_target;
    unsigned __int64 sys_pos;   // where the disk file stands
    unsigned __int64 headroom;  // bytes that may still be buffered before the offset limit
    unsigned long dirty;        // written bytes waiting in the buffer
    unsigned long line_no;
    unsigned long saved_line_no;
    unsigned __int64 saved_site;
    unsigned __int64 trunc_size;
    int trunc_pending;
    int end_state;              // 0 inside, 1 placed at the end by a seek, 2 a read hit the end
    int cache_state;            // 0 cache on, 1 bypass for the next read, -1 off
    int random_access;
    int after_seek;
    int delete_on_close;
    int read_only;
    int append;
    int error;
    T_FileRewriteHook rewrite_hook;
    void *rewrite_context;
    T_FileProgress progress;
    void *progress_context;
};

namespace nuv::filebuf {

constexpr unsigned __int64 kOffsetLimit = 0xFFFFFFFFFFFFFFFEull;
constexpr unsigned __int64 kNoPosition = 0xFFFFFFFFFFFFFFFFull;

// The buffer holds either written bytes or read-ahead bytes, never both.
inline unsigned __int64 position(const tagHTFILE *f)
{
    NUV_INVARIANT(!(f->dirty && f->unread));
    return f->sys_pos + f->dirty - f->unread;
}

// Writes the pending bytes out; false (error recorded) when that failed.
bool flush(tagHTFILE *f);
// Refills the empty buffer, asked for at least `need` bytes; false on a read failure.
// An empty buffer afterwards means the end of the file.
bool fill(tagHTFILE *f, unsigned long need);
// Buffered write of n bytes with all of T_WriteFile's preparation; false on failure.
bool write(tagHTFILE *f, const void *data, unsigned long n);
// Buffered seek; false on failure.
bool seek(tagHTFILE *f, unsigned __int64 p);

} // namespace nuv::filebuf
