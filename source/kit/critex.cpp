// In-process locks: a recursive mutex on a critical section or an unnamed
// mutex object, and an event that pairs with it like a condition variable.
#include "kitbase.h"

#include <stddef.h>

// Builds a mutex and an event on Windows objects and makes them work as a pair. In both, state 0
// means not created; a mutex may also be at -1, which exempts it from closing. A waiter takes the
// mutex, looks for a signal already counted in pending, and otherwise lets go of the mutex to
// sleep on the event object. A sender signals while holding the mutex and then releases it, so a
// counted signal sent before the wait is still found.
static const char kModule[] = "..\\..\\source\\kit\\critex";

// The size holds for a 32-bit build, where a CRITICAL_SECTION takes 24 bytes: 8 + 24 = 32.
static_assert(sizeof(tagCRITMUTEX) == 32, "tagCRITMUTEX layout");
static_assert(offsetof(tagCRITMUTEX, mutex) == 4 && offsetof(tagCRITMUTEX, section) == 8,
              "tagCRITMUTEX layout");
static_assert(offsetof(tagCRITEVENT, broadcast) == 4 && offsetof(tagCRITEVENT, pending) == 8 &&
              offsetof(tagCRITEVENT, event) == 16 && sizeof(tagCRITEVENT) == 24,
              "tagCRITEVENT layout");

namespace {

// Once set, T_HoldCritMutex succeeds without locking and T_ReleaseCritMutex does nothing, for
// every mutex; no function here clears it.
volatile LONG g_ignore;

enum { kMarkHoldNotCreated = 200, kMarkEventNull = 202, kMarkSendArgs = 203,
       kMarkWaitArgs = 204, kMarkPredicateBroadcast = 205 };

bool created(const tagCRITMUTEX *m) { return m && m->state != 0; }
bool created(const tagCRITEVENT *e) { return e && e->state != 0; }

// Takes one pending signal. When the last one goes without a wait, the event
// object is still set from it: reset it, or the next wait would return at once
// with no signal behind it.
void consume_pending(tagCRITEVENT *e)
{
    if (!e->pending) return;
    if (--e->pending == 0) ResetEvent(e->event);
}

// Returns 1 with the mutex held and 0 without it. The caller must not hold the mutex already: it
// is recursive, so the release before the wait would drop one level and senders would stay shut
// out.
int wait_step(tagCRITEVENT *e, tagCRITMUTEX *m, unsigned long timeout, T_CritPredicate predicate,
              void *argument)
{
    if (!created(e) || !created(m)) {
        NUV_MARK(NUV_E_INVALID, kMarkWaitArgs);
        return 0;
    }
    if (predicate && e->broadcast) {
        NUV_MARK(NUV_E_INVALID, kMarkPredicateBroadcast);
        return 0;
    }
    if (!T_HoldCritMutex(m)) return 0;
    // Asked once, under the mutex, and not again after a wake-up: a result of 1 can mean a signal
    // and not a true predicate.
    if (predicate && predicate(argument)) {
        consume_pending(e);
        return 1;
    }
    if (e->pending) {
        consume_pending(e);
        return 1;
    }
    T_ReleaseCritMutex(m);
    // A timeout of 0 waits without limit; it is no poll.
    DWORD rc = WaitForSingleObject(e->event, timeout ? timeout : INFINITE);
    if (rc == WAIT_TIMEOUT) {
        NUV_ERROR(NUV_E_TIMEOUT, "WaitEvent");
        return 0;
    }
    if (rc != WAIT_OBJECT_0) {
        NUV_CAPTURE(NUV_E_WAIT_EVENT, "WaitEvent");
        return 0;
    }
    if (!T_HoldCritMutex(m)) return 0;
    // The wait itself has reset an auto-reset event, so just the count goes down. A broadcast
    // event keeps no count.
    if (e->pending) --e->pending;
    return 1;
}

} // namespace

namespace nuv {

bool crit_held(const tagCRITMUTEX *m)
{
    if (!m || m->state == 0 || m->mutex || g_ignore) return true;
    return m->section.RecursionCount > 0 &&
           static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(m->section.OwningThread)) == GetCurrentThreadId();
}

} // namespace nuv

extern "C" {

int NUVCALL T_CreateCritMutex(tagCRITMUTEX *m, int in_process)
{
    // state must be 0 before the first call, as any other value passes for an existing mutex.
    if (!m || m->state) return 1;
    if (in_process) {
        InitializeCriticalSection(&m->section);
        m->mutex = nullptr;
    } else {
        HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
        if (!h) {
            NUV_CAPTURE(NUV_E_CREATE_MUTEX, "CreateMutex");
            return 0;
        }
        m->mutex = h;
    }
    m->state = 1;
    return 1;
}

int NUVCALL T_HoldCritMutex(tagCRITMUTEX *m)
{
    if (!m || g_ignore) return 1;
    if (m->state == 0) {
        NUV_MARK(NUV_E_INVALID, kMarkHoldNotCreated);
        return 0;
    }
    if (m->mutex) {
        DWORD rc = WaitForSingleObject(m->mutex, INFINITE);
        // An abandoned mutex, whose owner thread ended without releasing it, now belongs to this
        // thread and counts as held.
        if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED) {
            NUV_CAPTURE(NUV_E_HOLD_MUTEX, "HoldMutex");
            return 0;
        }
    } else {
        EnterCriticalSection(&m->section);
    }
    return 1;
}

void NUVCALL T_ReleaseCritMutex(tagCRITMUTEX *m)
{
    if (!m || m->state == 0 || g_ignore) return;
    NUV_INVARIANT(nuv::crit_held(m));
    if (m->mutex) ReleaseMutex(m->mutex);
    else LeaveCriticalSection(&m->section);
}

void NUVCALL T_ProtectCritMutex(tagCRITMUTEX *m)
{
    // Holding and releasing still accept -1, but T_CloseCritMutex leaves such a mutex alone.
    if (created(m)) m->state = -1;
}

void NUVCALL T_CloseCritMutex(tagCRITMUTEX *m)
{
    if (!m || m->state <= 0) return;
    m->state = 0;
    if (m->mutex) CloseHandle(m->mutex);
    else DeleteCriticalSection(&m->section);
    ZeroMemory(m, sizeof *m);
}

void NUVCALL T_IgnoreCritMutex(void)
{
    InterlockedExchange(&g_ignore, 1);
}

int NUVCALL T_CreateCritEvent(tagCRITEVENT *e, int broadcast)
{
    if (!e) {
        NUV_MARK(NUV_E_INVALID, kMarkEventNull);
        return 0;
    }
    if (e->state) return 1;
    HANDLE h = CreateEventA(nullptr, broadcast ? TRUE : FALSE, FALSE, nullptr);
    if (!h) {
        NUV_CAPTURE(NUV_E_CREATE_EVENT, "CreateEvent");
        return 0;
    }
    e->event = h;
    e->broadcast = broadcast;
    e->pending = 0;
    e->state = 1;
    return 1;
}

int NUVCALL T_SendCritEvent(tagCRITEVENT *e, tagCRITMUTEX *m)
{
    if (!created(e) || !created(m)) {
        NUV_MARK(NUV_E_INVALID, kMarkSendArgs);
        return 0;
    }
    // The caller must hold the mutex: success gives it up, failure leaves it held. A pulse wakes
    // threads waiting at this moment and is not remembered for later ones, whereas a set event
    // stays set until a wait takes it or it is reset.
    BOOL ok = e->broadcast ? PulseEvent(e->event) : SetEvent(e->event);
    if (!ok) {
        NUV_CAPTURE(NUV_E_SEND_EVENT, "SendEvent");
        return 0;
    }
    if (!e->broadcast) ++e->pending;
    T_ReleaseCritMutex(m);
    return 1;
}

int NUVCALL T_RaiseCritEvent(tagCRITEVENT *e, tagCRITMUTEX *m)
{
    if (!T_HoldCritMutex(m)) return 0;
    if (!T_SendCritEvent(e, m)) {
        T_ReleaseCritMutex(m);
        return 0;
    }
    return 1;
}

int NUVCALL T_WaitCritEvent(tagCRITEVENT *e, tagCRITMUTEX *m, unsigned long timeout)
{
    return wait_step(e, m, timeout, nullptr, nullptr);
}

int NUVCALL T_WaitCritEventEx(tagCRITEVENT *e, tagCRITMUTEX *m, unsigned long timeout,
                              T_CritPredicate predicate, void *argument)
{
    return wait_step(e, m, timeout, predicate, argument);
}

int NUVCALL T_CheckCritEvent(tagCRITEVENT *e, tagCRITMUTEX *m, unsigned long timeout)
{
    if (!wait_step(e, m, timeout, nullptr, nullptr)) return 0;
    T_ReleaseCritMutex(m);
    return 1;
}

void NUVCALL T_CloseCritEvent(tagCRITEVENT *e)
{
    if (!created(e)) return;
    CloseHandle(e->event);
    ZeroMemory(e, sizeof *e);
}

} // extern "C"
