// Thread pools: a bounded set of worker threads that stay alive between tasks.
// An allotter hands a task to an idle worker, starts a worker in a free slot,
// or waits until a worker becomes idle. Also the crew steps (hand-off, idle
// wait) that thread groups share.
#include <string.h>

#include "kitbase.h"
#include "kitstate.h"
#include "threadpool.h"

static const char kModule[] = "..\\..\\source\\kit\\threadpool";

namespace {

enum { kMarkCreate = 40, kMarkAvail = 41, kMarkAllot = 42 };

// Worker progress marks, as the close outcome reports them.
enum : unsigned char {
    kStageStarted = 1, kStageRunning = 2, kStageFinished = 3, kStageWaiting = 4,
    kStageWoken = 5, kStageAcknowledging = 6, kStageAbandoning = 7, kStageEnding = 8
};

const unsigned long kCloseDeadline = 5000; // ms without progress before a close gives up

// Each side of a hand-off looks for the other a little while before it blocks:
// a worker that has just become idle usually gets its next task within that
// time, and blocking and waking cost far more.
const int kSpins = 4000;

template <typename Ready> bool spin_until(Ready ready)
{
    for (int i = 0; i < kSpins; ++i) {
        if (ready()) return true;
        YieldProcessor();
    }
    return ready();
}

// A wait whose time-out is part of the protocol: recording its 17058 would
// only bury the caller's own error.
bool wait_quietly(tagCRITEVENT *event, tagCRITMUTEX *mutex, unsigned long ms)
{
    nuv::ErrorLockup quiet;
    return T_WaitCritEvent(event, mutex, ms) != 0;
}

} // namespace

namespace nuv {

bool crew_create(Crew *crew)
{
    if (T_CreateCritMutex(&crew->lock, 1) && T_CreateCritMutex(&crew->handoff, 1) &&
        T_CreateCritEvent(&crew->idle, 0) && T_CreateCritEvent(&crew->command, 1))
        return true;
    ErrorLockup keep; // the failure above is the one to report
    crew_close(crew);
    return false;
}

void crew_close(Crew *crew)
{
    T_CloseCritMutex(&crew->lock);
    T_CloseCritMutex(&crew->handoff);
    T_CloseCritEvent(&crew->idle);
    T_CloseCritEvent(&crew->command);
}

void crew_finish_close(Crew *crew)
{
    if (T_HoldCritMutex(&crew->lock)) T_ReleaseCritMutex(&crew->lock);
    crew_close(crew);
}

unsigned long now_seconds()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const unsigned __int64 t = (static_cast<unsigned __int64>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<unsigned long>((t - 116444736000000000ull) / 10000000ull);
}

void seat_free(Seat *seat)
{
    T_CloseThreadHandle(seat->thread);
    seat->thread = nullptr;
    seat->reserved = 0;
}

void crew_set_idle(Crew *crew, unsigned long seconds)
{
    crew->idle_timeout = seconds;
    // 0xFFFFFFFF would mean no limit to the system
    crew->idle_wait = seconds > 0xFFFFFFFEul / 1000 ? 0xFFFFFFFEul : seconds * 1000;
}

void crew_signal_held(Crew *crew)
{
    // Nobody waits: the signal would only pile up as pending.
    if (crew->waiters <= 0 || !T_SendCritEvent(&crew->idle, &crew->lock)) T_ReleaseCritMutex(&crew->lock);
}

void crew_signal(Crew *crew)
{
    if (T_HoldCritMutex(&crew->lock)) crew_signal_held(crew);
}

bool crew_wait_counted(Crew *crew, unsigned long ms)
{
    const bool woken = T_WaitCritEvent(&crew->idle, &crew->lock, ms) != 0;
    InterlockedDecrement(&crew->waiters);
    return woken;
}

HandOff hand_off(Crew *crew, Seat *seat, unsigned long command)
{
    seat->busy = 2;
    if (T_HoldCritMutex(&crew->handoff)) {
        seat->command = command;
        auto taken = [seat, command] {
            return command == kCommandQuit ? seat->exited != 0 : seat->command == kCommandNone;
        };
        for (;;) {
            // A worker that is not blocked needs no pulse: it marks itself
            // sleeping before its last look at the command.
            MemoryBarrier();
            if (seat->sleeping) {
                if (!T_SendCritEvent(&crew->command, &crew->handoff)) {
                    seat->command = kCommandNone;
                    T_ReleaseCritMutex(&crew->handoff);
                    break;
                }
            } else {
                T_ReleaseCritMutex(&crew->handoff);
            }
            // The acknowledgement, or a worker of the crew becoming idle; a
            // pulse that came before the worker waited is lost, so pulse again.
            if (!spin_until(taken)) {
                InterlockedIncrement(&crew->waiters);
                bool woken = false;
                if (!taken()) {
                    ErrorLockup quiet; // a time-out is normal here
                    woken = T_WaitCritEvent(&crew->idle, &crew->lock, 1) != 0;
                }
                InterlockedDecrement(&crew->waiters);
                if (woken) T_ReleaseCritMutex(&crew->lock);
            }
            if (!T_HoldCritMutex(&crew->handoff)) break;
            const bool ended = seat->exited || !T_CheckThreadActive(seat->thread);
            // A quit is done when the worker has ended, so that the caller
            // counts it as gone.
            const bool done = command == kCommandQuit ? ended : seat->command == kCommandNone;
            if (done || ended) {
                const bool lost = seat->command != kCommandNone;
                seat->command = kCommandNone;
                T_ReleaseCritMutex(&crew->handoff);
                seat->reserved = 0;
                if (command == kCommandQuit) return HandOff::taken;
                return lost ? HandOff::gone : HandOff::taken;
            }
        }
    }
    if (T_HoldCritMutex(&crew->lock)) {
        seat->busy = 0;
        T_ReleaseCritMutex(&crew->lock);
    }
    seat->reserved = 0;
    return HandOff::failed;
}

unsigned long take_command(Crew *crew, Seat *seat)
{
    CritGuard lock(&crew->handoff);
    const unsigned long command = seat->command;
    seat->command = kCommandNone;
    return command;
}

Wake wait_for_command(Crew *crew, Seat *seat, unsigned char waiting, unsigned long *command)
{
    while (!crew->closing) {
        seat->stage = waiting;
        spin_until([seat, crew] { return seat->command != kCommandNone || crew->closing; });
        InterlockedExchange(&seat->sleeping, 1);
        // A command stored since the worker became idle is taken at once.
        if ((*command = take_command(crew, seat)) != kCommandNone) {
            InterlockedExchange(&seat->sleeping, 0);
            return Wake::command;
        }
        const unsigned long wait = crew->idle_wait;
        const bool woken = wait ? wait_quietly(&crew->command, &crew->handoff, wait)
                                : T_WaitCritEvent(&crew->command, &crew->handoff, 0) != 0;
        InterlockedExchange(&seat->sleeping, 0);
        if (woken) {
            *command = seat->command;
            seat->command = kCommandNone;
            T_ReleaseCritMutex(&crew->handoff);
            if (*command != kCommandNone) return Wake::command;
        } else if (!wait) {
            return Wake::failed;
        }
        seat->stage = waiting + 1;
        if (crew->closing) break;
        const unsigned long timeout = crew->idle_timeout;
        if (timeout && seat->idle_since + timeout <= now_seconds()) {
            bool marked = false;
            if (T_HoldCritMutex(&crew->lock)) {
                if (!seat->reserved) {
                    seat->exited = 1;
                    marked = true;
                }
                T_ReleaseCritMutex(&crew->lock);
            }
            if (marked) return Wake::expired;
        }
    }
    return Wake::closing;
}

void save_error(SavedError *e)
{
    e->code = T_GetLastError();
    e->core = T_ExistError(1, 0);
    e->file = T_ExistError(0, 1);
    T_GetLastErrorPrompt(e->prompt, sizeof e->prompt);
}

void restore_error(const SavedError *e)
{
    if (e->core) T_SetLastCoreError(e->code, e->prompt, nullptr, 0);
    else if (e->file) T_SetLastFileError(e->code, e->prompt, nullptr, 0);
    else T_SetLastError(e->code, e->prompt, nullptr, 0);
}

} // namespace nuv

struct PoolSlot {
    nuv::Seat seat;
    T_ThreadPoolTask task;
    void *argument;
};

struct tagHTTPOOL {
    nuv::Crew crew;
    tagCRITMUTEX allot_lock;
    unsigned long allot_wait; // 0 not at all, 0xFFFFFFFF no limit, else ms per wait
    int slot_count;
    PoolSlot *slots;
};

namespace {

struct WorkerParameter {
    int index;
    tagHTTPOOL *pool;
};
static_assert(sizeof(WorkerParameter) == 8, "the worker's parameter block");

struct TaskCall {
    PoolSlot *slot;
    int abandon;
};

void call_task(void *argument)
{
    auto *c = static_cast<TaskCall *>(argument);
    c->slot->task(c->slot->argument, c->abandon);
}

bool run_task(PoolSlot *slot, int abandon)
{
    TaskCall c{slot, abandon};
    return nuv::call_guarded(call_task, &c);
}

unsigned short NUVCALL pool_worker(void *parameter)
{
    const auto *p = static_cast<const WorkerParameter *>(parameter);
    tagHTTPOOL *pool = p->pool;
    PoolSlot *slot = &pool->slots[p->index];
    nuv::Crew *crew = &pool->crew;
    nuv::Seat *seat = &slot->seat;

    seat->stage = kStageStarted;
    unsigned long command = nuv::take_command(crew, seat);
    bool failure = false, raised = false;
    while (command != nuv::kCommandQuit) {
        if (command == nuv::kCommandRun && slot->task) {
            seat->stage = kStageRunning;
            if (!run_task(slot, 0)) {
                failure = raised = true;
                break;
            }
            command = nuv::kCommandNone;
        }
        if (crew->closing) break;
        seat->stage = kStageFinished;
        slot->task = nullptr;
        seat->idle_since = nuv::now_seconds();
        if (T_HoldCritMutex(&crew->lock)) {
            seat->busy = 0;
            nuv::crew_signal_held(crew);
        }
        const nuv::Wake wake = nuv::wait_for_command(crew, seat, kStageWaiting, &command);
        if (wake == nuv::Wake::expired) return 0;
        if (wake == nuv::Wake::failed) failure = true;
        // A task taken is run even when closing began meanwhile: its allot
        // has already reported it as accepted.
        if (failure || (crew->closing && !(wake == nuv::Wake::command && command == nuv::kCommandRun))) break;
        seat->stage = kStageAcknowledging;
        nuv::crew_signal(crew);
    }
    if (failure && !crew->closing && command == nuv::kCommandRun && slot->task) {
        // the task's own chance to release its argument
        seat->stage = kStageAbandoning;
        if (raised) T_ClearError();
        run_task(slot, 1);
    }
    seat->stage = kStageEnding;
    // A closer may terminate workers while it holds the pool lock: a closing
    // pool is left alone unless it told this worker to quit.
    const bool lock = !(crew->closing && command != nuv::kCommandQuit) && T_HoldCritMutex(&crew->lock);
    seat->exited = 1;
    seat->busy = 0;
    if (lock) nuv::crew_signal_held(crew);
    return 0;
}

// A slot whose worker is gone: it is no longer active, or it is idle and has
// marked itself exited. Under the pool lock.
bool seat_gone(const nuv::Seat *seat)
{
    // A thread that is no longer active has returned or was terminated, busy
    // or not: its slot would otherwise stay taken for good.
    return !T_CheckThreadActive(seat->thread) || (!seat->busy && seat->exited);
}

// Frees the slots of gone idle workers. Under the pool lock.
void sweep(tagHTTPOOL *pool)
{
    for (int i = 0; i < pool->slot_count; ++i) {
        nuv::Seat *seat = &pool->slots[i].seat;
        if (seat->thread && seat_gone(seat)) nuv::seat_free(seat);
    }
}

int count_threads(tagHTTPOOL *pool)
{
    int n = 0;
    for (int i = 0; i < pool->slot_count; ++i)
        if (pool->slots[i].seat.thread) ++n;
    return n;
}

// Asks idle workers to quit, one at a time, those idle for at least `seconds`
// (every idle one for 0). Under the allot lock.
bool quit_idle_workers(tagHTTPOOL *pool, unsigned int seconds)
{
    nuv::Crew *crew = &pool->crew;
    for (;;) {
        PoolSlot *chosen = nullptr;
        {
            nuv::CritGuard lock(&crew->lock);
            if (!lock.held()) return false;
            sweep(pool);
            const unsigned long now = nuv::now_seconds();
            for (int i = 0; i < pool->slot_count && !chosen; ++i) {
                const nuv::Seat *seat = &pool->slots[i].seat;
                if (seat->thread && !seat->busy && !seat->reserved && !seat->exited &&
                    (seconds == 0 || seat->idle_since + seconds <= now))
                    chosen = &pool->slots[i];
            }
            if (!chosen) return true;
            chosen->seat.reserved = 1;
        }
        chosen->task = nullptr;
        if (nuv::hand_off(crew, &chosen->seat, nuv::kCommandQuit) == nuv::HandOff::failed) return false;
    }
}

// The outcome of a close that gave up on a worker.
int stuck_outcome(const nuv::Seat *seat)
{
    return 4 + seat->stage * 256 + seat->busy * 65536 + (seat->exited ? 0x1000000 : 0) +
           (seat->reserved ? 0x2000000 : 0);
}

} // namespace

extern "C" {

tagHTTPOOL *NUVCALL T_CreateThreadPool(int max_workers, unsigned long allot_wait, char const *file, int line)
{
    const bool traced = file && *file;
    if (max_workers < 1) {
        // The caller's location, when it gave one; the bare mark otherwise.
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkCreate, file, line);
        return nullptr;
    }
    T_MultithreadEnable(0);
    const unsigned __int64 size = sizeof(tagHTTPOOL) + static_cast<unsigned __int64>(max_workers) * sizeof(PoolSlot);
    if (size > 0x7FFFFFFF) {
        NUV_ERROR(NUV_E_NOMEMORY, "thread pool");
        return nullptr;
    }
    auto *pool = static_cast<tagHTTPOOL *>(traced ? T_MemTraceAlloc(static_cast<unsigned>(size), 1, file, line)
                                                  : T_MemAlloc(static_cast<unsigned>(size), 1));
    if (!pool) return nullptr;
    pool->slot_count = max_workers;
    pool->slots = reinterpret_cast<PoolSlot *>(pool + 1);
    pool->allot_wait = allot_wait;
    if (!nuv::crew_create(&pool->crew) || !T_CreateCritMutex(&pool->allot_lock, 1)) {
        nuv::ErrorLockup keep;
        nuv::crew_close(&pool->crew);
        T_MemFree(pool);
        return nullptr;
    }
    return pool;
}

int NUVCALL T_AllotThreadPool(tagHTTPOOL *pool, T_ThreadPoolTask task, void *argument, tagHTTHREAD **worker)
{
    if (worker) *worker = nullptr;
    if (!pool || !task) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkAllot);
        return 0;
    }
    nuv::Crew *crew = &pool->crew;
    nuv::CritGuard allot(&pool->allot_lock);
    if (!allot.held() || !T_HoldCritMutex(&crew->lock)) return 0;
    for (;;) {
        PoolSlot *idle = nullptr, *free = nullptr;
        for (int i = 0; i < pool->slot_count; ++i) {
            PoolSlot *s = &pool->slots[i];
            if (s->seat.thread && seat_gone(&s->seat)) nuv::seat_free(&s->seat);
            if (!s->seat.thread) {
                if (!free) free = s;
            } else if (!s->seat.busy && !s->seat.reserved && !s->seat.exited) {
                idle = s;
                idle->seat.reserved = 1;
                break;
            }
        }
        // counted before the lock goes, so that the next worker to become idle signals
        const bool wait = !idle && !free && pool->allot_wait;
        if (wait) InterlockedIncrement(&crew->waiters);
        T_ReleaseCritMutex(&crew->lock);

        if (idle) {
            idle->task = task;
            idle->argument = argument;
            const nuv::HandOff r = nuv::hand_off(crew, &idle->seat, nuv::kCommandRun);
            if (r == nuv::HandOff::failed) return 0;
            if (r == nuv::HandOff::taken) {
                // quoted under the allot lock: after it a scan may free the slot
                T_QuoteThreadHandle(idle->seat.thread, worker);
                return 1;
            }
            // the worker ended before it took the task: scan again
            if (!T_HoldCritMutex(&crew->lock)) return 0;
            continue;
        }
        if (free) {
            free->task = task;
            free->argument = argument;
            free->seat.busy = 2;
            free->seat.command = nuv::kCommandRun;
            free->seat.exited = 0;
            free->seat.reserved = 0;
            WorkerParameter p{static_cast<int>(free - pool->slots), pool};
            if (!T_CreateNewThread(pool_worker, &p, sizeof p, &free->seat.thread)) {
                free->seat.thread = nullptr;
                free->seat.command = nuv::kCommandNone;
                free->seat.busy = 0;
                return 0;
            }
            T_QuoteThreadHandle(free->seat.thread, worker);
            return 1;
        }
        if (!wait) {
            NUV_ERROR(NUV_E_POOL_BUSY, "every worker is busy");
            return 0;
        }
        // holds the pool lock again when woken
        if (!nuv::crew_wait_counted(crew, pool->allot_wait == 0xFFFFFFFFul ? 0 : pool->allot_wait)) return 0;
    }
}

int NUVCALL T_ReduceThreadPool(tagHTTPOOL *pool, unsigned int seconds, int set)
{
    if (!pool) return 0;
    nuv::Crew *crew = &pool->crew;
    nuv::CritGuard allot(&pool->allot_lock);
    if (!allot.held()) return -1;
    if (!crew->idle_timeout) {
        if (!quit_idle_workers(pool, seconds)) return -1;
    } else if (!T_RaiseCritEvent(&crew->command, &crew->handoff)) {
        return -1; // every idle worker looks at its idle time now
    }
    nuv::CritGuard lock(&crew->lock);
    if (!lock.held()) return -1;
    sweep(pool);
    const int left = count_threads(pool);
    if (left == 0 && set) {
        nuv::crew_set_idle(crew, seconds);
        return 0;
    }
    return left;
}

int NUVCALL T_AvailThreadPool(tagHTTPOOL *pool, int *max_workers, int *workers)
{
    if (!pool) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkAvail);
        return -1;
    }
    nuv::CritGuard allot(&pool->allot_lock);
    if (!allot.held()) return -1;
    nuv::CritGuard lock(&pool->crew.lock);
    if (!lock.held()) return -1;
    sweep(pool);
    int busy = 0;
    for (int i = 0; i < pool->slot_count; ++i)
        if (pool->slots[i].seat.thread && pool->slots[i].seat.busy) ++busy;
    if (max_workers) *max_workers = pool->slot_count;
    if (workers) *workers = count_threads(pool);
    return pool->slot_count - busy;
}

int NUVCALL T_CloseThreadPool(tagHTTPOOL *pool, int force, int *outcome)
{
    int ignored;
    if (!outcome) outcome = &ignored;
    *outcome = 0;
    if (!pool) return 1;
    nuv::Crew *crew = &pool->crew;

    if (!nuv::crew_begin_close(crew, [pool] { return T_ReduceThreadPool(pool, 0, 0); })) {
        *outcome = 1;
        return 0;
    }
    {
        nuv::CritGuard lock(&crew->lock);
        if (!lock.held()) {
            *outcome = 2;
            return 0;
        }
        for (int i = 0; i < pool->slot_count; ++i) {
            nuv::Seat *seat = &pool->slots[i].seat;
            if (!seat->thread) continue;
            const bool active = T_CheckThreadActive(seat->thread);
            if (seat->busy && active) {
                if (force) T_TerminateThread(seat->thread);
            } else if (seat->busy || seat->exited) {
                nuv::seat_free(seat);
            }
        }
    }
    DWORD progress = GetTickCount();
    for (;;) {
        const nuv::Seat *running = nullptr;
        {
            nuv::CritGuard lock(&crew->lock);
            for (int i = 0; i < pool->slot_count; ++i) {
                nuv::Seat *seat = &pool->slots[i].seat;
                if (!seat->thread) continue;
                if (!T_CheckThreadActive(seat->thread)) {
                    nuv::seat_free(seat);
                    progress = GetTickCount();
                } else if (!running) {
                    running = seat;
                }
            }
        }
        if (!running) break;
        if (T_ReduceThreadPool(pool, 0, 0) < 0) {
            *outcome = 5;
            return 0;
        }
        if (GetTickCount() - progress > kCloseDeadline) {
            NUV_ERROR(NUV_E_POOL_NOEND, "a worker did not end");
            *outcome = stuck_outcome(running);
            return 0;
        }
        Sleep(1);
    }
    nuv::crew_finish_close(crew);
    T_CloseCritMutex(&pool->allot_lock);
    T_MemFree(pool);
    return 1;
}

} // extern "C"
