// Host stand-ins for the kit services that the platform-free modules call:
// memory from the C runtime, where AddressSanitizer watches every block (a
// pool hands out one block per item for the same reason), and a per-thread
// error record whose prompt is composed by the DLL's own code.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "kitbase.h"
#include "prompt.h"

namespace {

// Keeps one error record per thread and serves memory blocks and pools from the C heap. The error
// setters all go through record(), which stores the code and composes the prompt unless the thread
// has locked its record; the getters then read that same thread's record. Pool items are ordinary
// T_MemAlloc blocks whose addresses the pool remembers, so they live until T_MemPoolClose frees
// them together with the pool.
struct HostRecord {
    unsigned long code;
    unsigned long lock_count;
    unsigned int system_charset;
    char prompt[nuv::kPromptSize];
};
thread_local HostRecord t_record;

void record(unsigned long code, const char *text, unsigned int charset, const char *file, int line)
{
    // While locked, code and prompt are both dropped, so the error recorded before T_LockupError
    // survives.
    if (t_record.lock_count) return;
    t_record.code = code;
    // An explicit charset wins, then the thread's own, then 1: charset 0 with system_charset 3
    // gives 3.
    const unsigned int cs = charset ? charset : (t_record.system_charset ? t_record.system_charset : 1);
    nuv::compose_prompt(t_record.prompt, text, 0, cs, file, line);
}

struct HostPool {
    unsigned int growth;
    std::vector<void *> items;
};

} // namespace

extern "C" {

void NUVCALL T_SetLastError(unsigned long code, char const *text, char const *file, int line)
{
    record(code, text, 0, file, line);
}

void NUVCALL T_SetLastErrorEx(unsigned long code, char const *text, unsigned int charset, char const *file,
                              int line)
{
    record(code, text, charset, file, line);
}

void NUVCALL T_SetLastMarkError(unsigned long code, unsigned int mark, char const *file, int line)
{
    char text[16];
    snprintf(text, sizeof text, "#%u", mark);
    record(code, text, 0, file, line);
}

unsigned long NUVCALL T_CaptureError(unsigned long code, char const *text, char const *file, int line)
{
    record(code, text, 0, file, line);
    return code;
}

void NUVCALL T_SetErrorSysCharset(unsigned int charset, int) { t_record.system_charset = charset; }

void NUVCALL T_LockupError(void) { ++t_record.lock_count; }

void NUVCALL T_UnlockError(void)
{
    // Without the test, an unmatched unlock would wrap the unsigned count and silence record() on
    // this thread.
    if (t_record.lock_count) --t_record.lock_count;
}

unsigned long NUVCALL T_GetLastError(void) { return t_record.code; }

// Zeroes the lock count and the charset too, so outstanding locks end here and the charset falls
// back to 1.
void NUVCALL T_ClearError(void) { memset(&t_record, 0, sizeof t_record); }

char const *NUVCALL T_GetLastErrorPrompt(char *buffer, int size)
{
    // This pointer leads into the thread's own record, so the next recorded error overwrites its
    // text.
    if (!buffer) return t_record.prompt;
    if (size < 2) {
        if (size > 0) buffer[0] = '\0';
        return buffer;
    }
    nuv::copy_prompt(buffer, size, t_record.prompt, t_record.system_charset ? t_record.system_charset : 1);
    return buffer;
}

void *NUVCALL T_MemAlloc(unsigned int size, int zero)
{
    // malloc(0) may return null, which a caller could take for exhaustion; one byte avoids that.
    if (!size) size = 1;
    return zero ? calloc(1, size) : malloc(size);
}

void *NUVCALL T_MemRealloc(void *block, unsigned int size) { return realloc(block, size ? size : 1); }

void *NUVCALL T_MemFree(void *block)
{
    free(block);
    return nullptr;
}

tagHTMPOOL *NUVCALL T_MemPoolBuild(unsigned int unit, unsigned int count, long, unsigned int **growth,
                                   char const *, int)
{
    auto *pool = new HostPool{unit * count, {}};
    // The caller's pointer aims inside the pool object and dangles after T_MemPoolClose; each
    // allotment overwrites the value with the size just asked for.
    if (growth) *growth = &pool->growth;
    return reinterpret_cast<tagHTMPOOL *>(pool);
}

void *NUVCALL T_MemPoolAllot(tagHTMPOOL *handle, unsigned int size, int zero, unsigned int)
{
    auto *pool = reinterpret_cast<HostPool *>(handle);
    void *item = T_MemAlloc(size, zero);
    pool->items.push_back(item);
    pool->growth = size;
    return item;
}

void NUVCALL T_MemPoolClose(tagHTMPOOL *handle)
{
    auto *pool = reinterpret_cast<HostPool *>(handle);
    if (!pool) return;
    for (void *item : pool->items) free(item);
    delete pool;
}

} // extern "C"
