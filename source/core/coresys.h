// The system services that the modules of source/core/ may use, and the only
// way they reach the system: nothing in source/core/ calls Win32 itself.
// The DLL implements them over Win32 (source/kit/coresys.cpp); the host
// build for sanitizers and fuzzing over the C++ runtime (fuzz/host/).
#pragma once

namespace nuv::sys {

// Atomic exchange and compare-exchange of a 32-bit value; both return the
// value found before.
long exchange(volatile long *target, long value);
long compare_exchange(volatile long *target, long value, long comparand);

// Gives the processor to another thread.
void yield();

// The system's default language identifier (0x0804 simplified Chinese ...).
unsigned short system_language();

// A per-thread value stored under the address of a process-wide variable:
// found tells whether the calling thread has one; set gives it one; drop
// removes it, so the thread sees the variable's own value again.
bool thread_value(unsigned long *key, unsigned long *value);
bool set_thread_value(unsigned long *key, unsigned long value);
void drop_thread_value(unsigned long *key);

} // namespace nuv::sys
