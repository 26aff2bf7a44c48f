// Memory: the thin layer over the runtime heap that the whole library and its
// hosts allocate through.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "kitbase.h"

static const char kModule[] = "..\\..\\source\\kit\\memext";

namespace {

enum { kMarkAllocSize = 1, kMarkReallocSize = 2 };

volatile LONG g_overflow; // an allocation failed for lack of memory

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

void *heap_realloc(void *block, unsigned int size, const char *file, int line)
{
    T_ClearSystemError();
    void *p = realloc(block, size);
    if (!p) out_of_memory(size, file, line);
    return p;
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
    return heap_realloc(block, size, nullptr, 0);
}

void *NUVCALL T_MemFree(void *block)
{
    if (block) free(block);
    return nullptr;
}

} // extern "C"
