// The system services of source/core/coresys.h over Win32 and the library's
// TLS instances.
#include "kitbase.h"
#include "coresys.h"

namespace nuv::sys {

long exchange(volatile long *target, long value) { return InterlockedExchange(target, value); }

long compare_exchange(volatile long *target, long value, long comparand)
{
    return InterlockedCompareExchange(target, value, comparand);
}

void yield() { Sleep(0); }

unsigned short system_language() { return GetSystemDefaultLangID(); }

bool thread_value(unsigned long *key, unsigned long *value) { return T_GetTLSInst(key, value) != 0; }

bool set_thread_value(unsigned long *key, unsigned long value) { return T_SetTLSInst(key, value, nullptr) != 0; }

void drop_thread_value(unsigned long *key) { T_FreeTLSInst(key, nullptr); }

} // namespace nuv::sys
