// The system services of source/core/coresys.h over the C++ runtime, for the
// host build.
#include <map>
#include <thread>

#include "coresys.h"

namespace nuv::sys {

long exchange(volatile long *target, long value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }

long compare_exchange(volatile long *target, long value, long comparand)
{
    __atomic_compare_exchange_n(target, &comparand, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

void yield() { std::this_thread::yield(); }

// What Wine reports on these machines.
unsigned short system_language() { return 0x0409; }

namespace {
thread_local std::map<unsigned long *, unsigned long> t_values;
}

bool thread_value(unsigned long *key, unsigned long *value)
{
    auto found = t_values.find(key);
    if (found == t_values.end()) return false;
    *value = found->second;
    return true;
}

bool set_thread_value(unsigned long *key, unsigned long value)
{
    t_values[key] = value;
    return true;
}

void drop_thread_value(unsigned long *key) { t_values.erase(key); }

} // namespace nuv::sys
