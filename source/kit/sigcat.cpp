// Timers that call a host function every so many seconds from the multimedia
// timer thread, and the trigger: a named event per process that any other
// process knowing the process id can set, watched by a thread of the library.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "kitbase.h"

#include <mmsystem.h>

static const char kModule[] = "..\\..\\source\\kit\\sigcat";

namespace {

enum : unsigned int {
    kMarkTimerInfo = 600,   // interval 0, no callback, or a size without data
    kMarkTimerNoInfo = 601, // no start information at all
    kMarkTriggerPid = 602,  // activating process id 0
};

// ---- timers --------------------------------------------------------------------

// The handle given to the caller; the copy of the caller's data follows it.
struct TimerRecord {
    UINT                timer_id;
    LONG volatile       active;     // 1 while the system timer runs
    UINT                resolution; // milliseconds
    UINT                threshold;  // system periods per call
    UINT                counter;    // touched only on the timer thread
    tagS_TimerStartInfo info;
};

// Long intervals run on a coarse system period so that the timer thread wakes
// seldom; the callback still comes once per interval.
UINT period_of(unsigned short interval)
{
    if (interval % 60 == 0) return 60000;
    if (interval % 10 == 0) return 10000;
    return 1000;
}

void CALLBACK timer_tick(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto *t = reinterpret_cast<TimerRecord *>(user);
    if (++t->counter < t->threshold) return;
    t->counter = 0;
    t->info.callback(id, t->info.data);
    // Whoever clears the flag stops the timer, so it is stopped exactly once.
    if (!t->info.repeat && InterlockedCompareExchange(&t->active, 0, 1) == 1) timeKillEvent(id);
}

// ---- the trigger ---------------------------------------------------------------

// What the waiting thread works with. It normally belongs to the controlling
// side; a clean-up made by the waiting thread itself (from its callback) hands
// it over to the thread, which releases it once the callback has returned.
struct TriggerLink {
    HANDLE           named;
    HANDLE           fired;
    HANDLE           stop;  // manual-reset: clean-up asks the thread to end
    T_TriggerCallback callback;
    void            *context;
    int              handed_over;
};

struct TriggerState {
    TriggerLink  *link;
    tagHTTHREAD  *thread;
    unsigned long thread_id;
};

TriggerState g_trigger;
int volatile g_fired;

void close_link_events(TriggerLink *link)
{
    if (link->named) CloseHandle(link->named);
    if (link->fired) CloseHandle(link->fired);
    if (link->stop) CloseHandle(link->stop);
}

unsigned short NUVCALL trigger_wait(void *parameter)
{
    TriggerLink *link = *static_cast<TriggerLink **>(parameter);
    const HANDLE waits[2] = {link->stop, link->named}; // a stop request wins
    for (;;) {
        const DWORD result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (result == WAIT_TIMEOUT) continue;
        if (result != WAIT_OBJECT_0 + 1) break;
        if (link->callback) link->callback(link->context);
        if (link->handed_over) break;
        g_fired = 1;
        SetEvent(link->fired);
    }
    if (link->handed_over) {
        close_link_events(link);
        T_MemFree(link);
    }
    return 0;
}

void trigger_name(char *name, size_t size, unsigned long pid)
{
    snprintf(name, size, "%sT%lXTR", T_GetSynobjectPrefix(), pid);
}

// The target's trigger event, opened with the right to set it: by name, or
// else by duplicating the handle value the target published.
HANDLE open_trigger(unsigned long pid, unsigned long value, bool report)
{
    char name[64];
    trigger_name(name, sizeof name, pid);
    HANDLE event = T_OpenEvent(name, EVENT_MODIFY_STATE);
    if (event || !value) return event;
    HANDLE process = T_OpenProcessHandle(PROCESS_DUP_HANDLE, 0, pid);
    if (!process) return nullptr;
    T_ClearSystemError();
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &event,
                         EVENT_MODIFY_STATE, FALSE, 0)) {
        if (report) NUV_CAPTURE(0, "DuplicateHandle");
        event = nullptr;
    }
    CloseHandle(process);
    return event;
}

} // namespace

extern "C" {

// ---- timers --------------------------------------------------------------------

void *NUVCALL T_StartupTimer(tagS_TimerStartInfo *info)
{
    if (!info) {
        NUV_MARK(NUV_E_INVALID, kMarkTimerNoInfo);
        return nullptr;
    }
    if (info->interval == 0 || !info->callback || (info->data_size && !info->data)) {
        NUV_MARK(NUV_E_INVALID, kMarkTimerInfo);
        return nullptr;
    }
    // A size that does not fit beside the record is left to fail as a size.
    const unsigned int room = info->data_size <= UINT_MAX - sizeof(TimerRecord)
                            ? static_cast<unsigned int>(sizeof(TimerRecord) + info->data_size) : UINT_MAX;
    auto *t = static_cast<TimerRecord *>(T_MemAlloc(room, 0));
    if (!t) return nullptr;
    t->info = *info;
    if (info->data_size) {
        t->info.data = t + 1;
        memcpy(t->info.data, info->data, info->data_size);
    }

    TIMECAPS caps;
    T_ClearSystemError();
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) {
        T_MemFree(t);
        NUV_CAPTURE(NUV_E_TIMER_START, "timeGetDevCaps");
        return nullptr;
    }
    const UINT r = caps.wPeriodMin > 1000 ? caps.wPeriodMin : caps.wPeriodMax < 1000 ? caps.wPeriodMax : 1000;
    const UINT period = period_of(info->interval);
    t->active = 1;
    t->resolution = r;
    t->threshold = info->interval / (period / 1000);
    t->counter = 0;

    T_ClearSystemError();
    if (timeBeginPeriod(r) != TIMERR_NOERROR) {
        T_MemFree(t);
        NUV_CAPTURE(NUV_E_TIMER_START, "timeBeginPeriod");
        return nullptr;
    }
    // Synchronous stopping: once timeKillEvent returns no tick runs any more,
    // so the record can be released right after it.
    const UINT id = timeSetEvent(period, r, timer_tick, reinterpret_cast<DWORD_PTR>(t),
                                 TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    if (!id) {
        T_MemFree(t);
        timeEndPeriod(r);
        NUV_CAPTURE(NUV_E_TIMER_START, "timeSetEvent");
        return nullptr;
    }
    t->timer_id = id;
    return t;
}

void NUVCALL T_CleanupTimer(void *handle)
{
    auto *t = static_cast<TimerRecord *>(handle);
    if (!t) return;
    // A one-shot timer that has fired stopped itself; its id may be another's by now.
    if (InterlockedCompareExchange(&t->active, 0, 1) == 1) timeKillEvent(t->timer_id);
    timeEndPeriod(t->resolution);
    T_MemFree(t);
}

// ---- the trigger ---------------------------------------------------------------

void NUVCALL T_CleanupTrigger(void)
{
    TriggerLink *link = g_trigger.link;
    if (!link) return;
    if (g_trigger.thread_id == GetCurrentThreadId()) {
        // Called from the trigger's own callback: the thread cannot wait for
        // itself, so it takes the link and ends once the callback returns.
        CloseHandle(link->named); // nobody can set it any more
        link->named = nullptr;
        link->handed_over = 1;
    } else {
        // The thread is asked to end rather than killed: a callback of the
        // host may be running on it and is let finish.
        SetEvent(link->stop);
        while (T_CheckThreadActive(g_trigger.thread)) Sleep(10);
        close_link_events(link);
        T_MemFree(link);
    }
    T_CloseThreadHandle(g_trigger.thread);
    g_trigger = TriggerState{};
    g_fired = 0;
}

unsigned long NUVCALL T_StartupTrigger(T_TriggerCallback callback, void *context)
{
    T_CleanupTrigger();
    char name[64];
    trigger_name(name, sizeof name, GetCurrentProcessId());
    HANDLE named = T_CreateEvent(name, 0, 0, 1);
    if (!named) return 0;

    T_ClearSystemError();
    HANDLE fired = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = fired ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (!stop) {
        NUV_CAPTURE(NUV_E_TRIGGER_START, "CreateEvent");
        nuv::ErrorLockup lockup;
        CloseHandle(named);
        if (fired) CloseHandle(fired);
        return 0;
    }
    auto *link = static_cast<TriggerLink *>(T_MemAlloc(sizeof(TriggerLink), 1));
    if (link) {
        link->named = named;
        link->fired = fired;
        link->stop = stop;
        link->callback = callback;
        link->context = callback ? context : nullptr;
    }
    tagHTTHREAD *thread = nullptr;
    const unsigned long tid = link ? T_CreateNewThread(trigger_wait, &link, sizeof link, &thread) : 0;
    if (!tid) {
        nuv::ErrorLockup lockup;
        CloseHandle(named);
        CloseHandle(fired);
        CloseHandle(stop);
        T_MemFree(link);
        return 0;
    }
    g_trigger.link = link;
    g_trigger.thread = thread;
    g_trigger.thread_id = tid;
    return static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(named));
}

int NUVCALL T_ActivateTrigger(unsigned long pid, unsigned long handle)
{
    if (!pid) {
        NUV_MARK(NUV_E_INVALID, kMarkTriggerPid);
        return 0;
    }
    HANDLE event = open_trigger(pid, handle, true);
    if (!event) return 0;
    T_ClearSystemError();
    if (!SetEvent(event)) {
        NUV_CAPTURE(NUV_E_TRIGGER_ACTIVATE, "SetEvent");
        CloseHandle(event);
        return 0;
    }
    CloseHandle(event);
    return 1;
}

int NUVCALL T_ExistTrigger(unsigned long pid, unsigned long handle)
{
    if (!pid) return 0;
    HANDLE event = open_trigger(pid, handle, false);
    if (!event) return 0;
    CloseHandle(event);
    return 1;
}

int NUVCALL T_CheckupTrigger(int reset)
{
    return reset ? InterlockedExchange(reinterpret_cast<LONG volatile *>(&g_fired), 0) : g_fired;
}

int NUVCALL T_WaitForTrigger(unsigned int seconds)
{
    if (g_fired) return 1;
    const unsigned __int64 wanted = static_cast<unsigned __int64>(seconds) * 1000;
    const DWORD span = wanted < INFINITE ? static_cast<DWORD>(wanted) : INFINITE - 1;
    TriggerLink *link = g_trigger.link;
    if (!link) {
        Sleep(span);
        return g_fired;
    }
    // The fired event may still be set from a firing whose flag was reset
    // since: wait on until the flag is up or the time is spent.
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (g_fired || spent >= span) break;
        if (WaitForSingleObject(link->fired, span - spent) != WAIT_OBJECT_0) break;
    }
    return g_fired;
}

} // extern "C"
