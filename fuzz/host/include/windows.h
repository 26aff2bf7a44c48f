/* Host build only: the few Win32 names that nuvkit32.h uses, with their Win32
 * sizes under -m32, so that the platform-free modules compile unchanged and
 * any Win32 call they would make fails to compile. */
#ifndef NUVKIT_HOST_WINDOWS_H
#define NUVKIT_HOST_WINDOWS_H

#if !defined(__i386__)
#error "the host build is ILP32 like Win32: compile with -m32"
#endif

typedef long LONG;
typedef void *HANDLE;
typedef HANDLE HMODULE;
typedef struct {
    void *DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    unsigned long SpinCount;
} CRITICAL_SECTION;

#define __int64 long long
#define __cdecl __attribute__((cdecl))
#define __stdcall __attribute__((stdcall))
#define __declspec(x)

/* The runtime's (msvcrt's) case-insensitive comparisons under their host names. */
#include <strings.h>
static inline int _stricmp(const char *a, const char *b) { return strcasecmp(a, b); }
static inline int _strnicmp(const char *a, const char *b, unsigned int n) { return strncasecmp(a, b, n); }

#endif
