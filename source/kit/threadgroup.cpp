// Thread groups: a batch of tasks run in parallel whose results, tags and
// errors are handed back one by one. Workers are threads of the group's own or
// tasks of an attached pool; they may stay for further tasks, with the idle
// handling of the pool, and run a start and end hook.
#include <string.h>

#include "kitbase.h"
#include "kitstate.h"
#include "threadpool.h"

// Runs batches of tasks in parallel through a fixed array of slots, each pairing one worker with
// one task and its result, tag and error. T_AllotThreadGroup claims a slot under the group lock
// and either wakes an idle worker or starts a new one. run_worker executes the task and publishes
// the outcome by setting the seat's busy to 1. T_WaitThreadGroup collects finished slots one at a
// time, moving a failed task's error to the calling thread. T_CloseThreadGroup must come last: it
// discards uncollected results, waits for the workers and frees the group.
static const char kModule[] = "..\\..\\source\\kit\\threadgroup";

namespace {

enum { kMarkCreate = 43, kMarkAvail = 44, kMarkAllot = 45, kMarkWait = 46 };

// The worker stores its position here as it proceeds. When a close gives up, stuck_outcome packs
// the value into the outcome, so renumbering changes what callers decode.
enum : unsigned char {
    kStageStartHook = 1, kStageStarted = 2, kStageRunning = 3, kStageFinished = 4, kStageWaiting = 5,
    kStageWoken = 6, kStageIdleEnd = 7, kStageAcknowledging = 8, kStageEndHook = 9, kStageEnding = 10
};

const unsigned long kCloseDeadline = 5000; // ms without progress before a close gives up
const unsigned long kCollectSlice = 50; // ms a collector waits before it looks again

} // namespace

using nuv::SavedError;
using nuv::save_error;
using nuv::restore_error;

struct tagHTTGROUP;

// One slot carries one task at a time. In this file seat.busy is 0 when nothing is owed, 2 from
// the claim until the task is done, and 1 while a result waits for collection; seat.reserved keeps
// other threads off during a hand-off or start.
struct GroupSlot {
    nuv::Seat seat;
    // Must stay directly in front of `group`: the address of this field is passed as the worker's
    // parameter and read back as a WorkerParameter.
    int index;           // with `group`: the worker's parameter block
    tagHTTGROUP *group;
    T_ThreadGroupTask task;
    void *argument;
    void *volatile result;
    int tag;
    int volatile failed;
    // Set when an exception in a hook or task was recorded. A task that merely returns 0 sets
    // `failed` but not this, and so does not turn on the group's failure_seen.
    int volatile error_stored;
    // Errors are recorded per thread, so the worker's error is parked here until the collector
    // restores it on its own thread.
    SavedError error;
};

struct tagHTTGROUP {
    unsigned long routine_id; // 0xFFFFFFFF: leave the worker's unchanged
    unsigned long process_id;
    tagHTTPOOL *pool;
    nuv::Crew crew;           // its idle event is the done event
    T_ThreadGroupHook hook;
    void *context;
    // When 0, a worker ends after a single task; otherwise it waits for the next command.
    int keep;
    // Counts tasks allotted and not yet collected, so a finished task still counts until
    // T_WaitThreadGroup hands it out.
    int outstanding;          // under the group lock
    int slot_count;
    // Points into the same allocation, right behind this structure, and is never freed separately.
    GroupSlot *slots;
    // Once set it is not cleared; a successful close reports it as outcome -1.
    int volatile failure_seen;
    // Shared by T_ErrorThreadGroup and T_CloseThreadGroup; a close overwrites what a caller had
    // saved here.
    SavedError saved;
};

namespace {

struct HookCall {
    tagHTTGROUP *group;
    int starting;
    int result;
};

void call_hook(void *argument)
{
    auto *c = static_cast<HookCall *>(argument);
    c->result = c->group->hook(c->group->context, c->starting);
}

// Runs the hook; false when it raised.
bool run_hook(tagHTTGROUP *g, int starting, int *result)
{
    // The result starts as 0, so a hook that raises also reads as one that refused the start.
    HookCall c{g, starting, 0};
    const bool returned = nuv::call_guarded(call_hook, &c);
    *result = c.result;
    return returned;
}

struct TaskCall {
    GroupSlot *slot;
    int result;
};

void call_task(void *argument)
{
    auto *c = static_cast<TaskCall *>(argument);
    // The task writes to a local that is copied only after it returns. If it raises, the slot
    // keeps the null that run_worker stored beforehand.
    void *result = nullptr;
    c->result = c->slot->task(c->slot->argument, &result);
    c->slot->result = result;
}

// The end hook of a worker; an exception there fails the slot.
void end_hook(tagHTTGROUP *g, GroupSlot *slot)
{
    if (!g->hook) return;
    int ignored;
    if (run_hook(g, 0, &ignored)) return;
    // run_worker saves a failed slot's error before it calls the end hook, so a nonzero code here
    // means the task or start hook already has an error to report.
    const bool reported = slot->failed && slot->error.code; // the first error stays
    slot->failed = 1;
    if (!reported) {
        NUV_ERROR(NUV_E_GROUP_HOOK, "end hook raised an exception");
        save_error(&slot->error);
        slot->error_stored = 1;
    }
    g->failure_seen = 1;
}

// The worker, on a thread of its own or as a task of the attached pool.
void run_worker(tagHTTGROUP *g, GroupSlot *slot)
{
    nuv::Crew *crew = &g->crew;
    nuv::Seat *seat = &slot->seat;
    // The record may hold what an earlier task of a pool thread left.
    T_ClearError();
    // a task was handed with the start and its result is owed
    bool owed = seat->command == nuv::kCommandRun;
    unsigned long command = nuv::kCommandNone;
    bool failure = false;
    if (T_SetThreadRoutineID(g->routine_id, g->process_id) && g->hook) {
        seat->stage = kStageStartHook;
        int started = 0;
        if (!run_hook(g, 1, &started)) {
            NUV_ERROR(NUV_E_GROUP_HOOK, "start hook raised an exception");
            slot->error_stored = 1;
        }
        // A start hook that returns 0 or raises skips the task altogether. `owed` still holds, so
        // the slot ends with busy at 1 and the waiter receives the failure instead of waiting for
        // a task that never ran.
        failure = !started || slot->error_stored;
    }
    if (!failure) {
        seat->stage = kStageStarted;
        command = nuv::take_command(crew, seat);
        while (command != nuv::kCommandQuit) {
            seat->stage = kStageRunning;
            // Only a run command owes a result. Any other command passes through the loop without
            // running a task and leaves busy at 0.
            owed = command == nuv::kCommandRun;
            bool failed = false;
            if (owed && slot->task) {
                slot->result = nullptr;
                T_ClearError(); // what the task records is what its waiter sees
                TaskCall c{slot, 0};
                if (!nuv::call_guarded(call_task, &c)) {
                    NUV_ERROR(NUV_E_GROUP_TASK, "task raised an exception");
                    slot->error_stored = 1;
                    failure = true;
                    break;
                }
                failed = c.result == 0;
            }
            slot->failed = failed;
            // Leaves with `owed` still set: the closing steps below then publish the result and
            // mark the worker as exited together.
            if (!g->keep || crew->closing) break;
            seat->stage = kStageFinished;
            // Must be cleared before busy changes. Once the result is published and collected, an
            // allotter may store the next task here, and a later clear would wipe it out.
            slot->task = nullptr;
            seat->idle_since = nuv::now_seconds();
            // Saved before busy becomes 1, because a collector reads the error as soon as it sees
            // that value.
            if (failed) save_error(&slot->error);
            if (T_HoldCritMutex(&crew->lock)) {
                seat->busy = owed ? 1 : 0;
                // The result is now published. Clearing this keeps the final steps from offering
                // the same result a second time if the worker ends later.
                owed = false;
                // Gives up the lock as well as signalling, which is why no release follows here or
                // at the other calls.
                nuv::crew_signal_held(crew);
            }
            const nuv::Wake wake = nuv::wait_for_command(crew, seat, kStageWaiting, &command);
            if (wake == nuv::Wake::expired) {
                seat->stage = kStageIdleEnd;
                end_hook(g, slot);
                return;
            }
            if (wake == nuv::Wake::failed) failure = true;
            if (wake != nuv::Wake::command) break;
            seat->stage = kStageAcknowledging;
            nuv::crew_signal(crew);
        }
    }
    if (failure) {
        slot->failed = 1;
        // Keeps an error the task or hook left behind; the general worker error is used only when
        // nothing is recorded, so that a failed slot does not reach its waiter without a code.
        if (!T_GetLastError()) {
            slot->error_stored = 0;
            NUV_ERROR(NUV_E_GROUP_WORKER, "worker failed");
        }
    }
    // Comes before the end hook, which checks the saved code to decide whether its own error may
    // be stored.
    if (slot->failed) save_error(&slot->error);
    if (slot->error_stored) g->failure_seen = 1;
    seat->stage = kStageEndHook;
    end_hook(g, slot);
    seat->stage = kStageEnding;
    const bool lock = !(crew->closing && command != nuv::kCommandQuit) && T_HoldCritMutex(&crew->lock);
    seat->exited = 1;
    seat->busy = owed ? 1 : 0;
    if (lock) nuv::crew_signal_held(crew);
}

// Overlay for the `index` and `group` fields of GroupSlot. The size check holds for two 4-byte
// members, so it ties this layout to 32-bit pointers.
struct WorkerParameter {
    int index;
    tagHTTGROUP *group;
};
static_assert(sizeof(WorkerParameter) == 8, "the worker's parameter block");

GroupSlot *slot_of(void *parameter)
{
    const auto *p = static_cast<const WorkerParameter *>(parameter);
    // Goes through the group and index rather than back from the parameter's address, so it also
    // works on a copy of the block.
    return &p->group->slots[p->index];
}

unsigned short NUVCALL group_thread(void *parameter)
{
    GroupSlot *slot = slot_of(parameter);
    run_worker(slot->group, slot);
    return 0;
}

void NUVCALL group_pool_task(void *parameter, int abandon)
{
    GroupSlot *slot = slot_of(parameter);
    tagHTTGROUP *g = slot->group;
    if (!abandon) {
        run_worker(g, slot);
        return;
    }
    // The pool could not run the worker: the task's waiter gets the failure.
    slot->failed = 1;
    if (!T_GetLastError()) NUV_ERROR(NUV_E_POOL_ABANDONED, "the pool abandoned the worker");
    save_error(&slot->error);
    if (slot->error_stored) g->failure_seen = 1;
    if (T_HoldCritMutex(&g->crew.lock)) {
        slot->seat.exited = 1;
        // Publishes the failure like an ordinary result: the next collector picks the slot,
        // restores the error and frees it for reuse.
        slot->seat.busy = 1;
        nuv::crew_signal_held(&g->crew);
    }
}

// An idle worker that has ended or died. Under the group lock.
bool idle_gone(const nuv::Seat *seat)
{
    // Seats with busy at 1 or 2 are left out, since they still owe a result or are running. The
    // thread check catches a worker that died without setting `exited`.
    return seat->thread && !seat->busy && (seat->exited || !T_CheckThreadActive(seat->thread));
}

// The caller must hold the group lock, as the seats are examined and freed here.
void sweep(tagHTTGROUP *g)
{
    for (int i = 0; i < g->slot_count; ++i)
        if (idle_gone(&g->slots[i].seat)) nuv::seat_free(&g->slots[i].seat);
}

int count_threads(tagHTTGROUP *g)
{
    // Counts stored handles, not live threads, so callers sweep first to drop idle workers that
    // have ended.
    int n = 0;
    for (int i = 0; i < g->slot_count; ++i)
        if (g->slots[i].seat.thread) ++n;
    return n;
}

void add_outstanding(tagHTTGROUP *g, int n)
{
    nuv::CritGuard lock(&g->crew.lock);
    g->outstanding += n;
}

// Starts a worker for a slot claimed by the allotter.
bool start_worker(tagHTTGROUP *g, GroupSlot *slot)
{
    if (g->pool) {
        if (T_AllotThreadPool(g->pool, group_pool_task, &slot->index, &slot->seat.thread)) return true;
        const unsigned long code = T_GetLastError();
        // A time-out is turned into the busy error, so both lead to a thread of the group's own.
        // Any other pool error makes the start fail.
        if (code == NUV_E_TIMEOUT) NUV_ERROR(NUV_E_POOL_BUSY, "the pool has no free worker");
        if (code != NUV_E_POOL_BUSY) return false;
        // every worker of the pool is busy: the group starts one of its own
    }
    return T_CreateNewThread(group_thread, &slot->index, sizeof(WorkerParameter), &slot->seat.thread) != 0;
}

// Asks idle workers to leave one by one until none qualifies. Returns false when the lock or a
// hand-off fails; workers already dismissed stay dismissed.
bool quit_idle_workers(tagHTTGROUP *g, unsigned int seconds)
{
    nuv::Crew *crew = &g->crew;
    for (;;) {
        GroupSlot *chosen = nullptr;
        {
            nuv::CritGuard lock(&crew->lock);
            if (!lock.held()) return false;
            sweep(g);
            const unsigned long now = nuv::now_seconds();
            for (int i = 0; i < g->slot_count && !chosen; ++i) {
                const nuv::Seat *seat = &g->slots[i].seat;
                // With seconds 0 every idle worker qualifies. Otherwise, at now = 1000 and seconds
                // = 30, one idle since 970 is chosen and one idle since 971 stays.
                if (seat->thread && !seat->busy && !seat->reserved && !seat->exited &&
                    (seconds == 0 || seat->idle_since + seconds <= now))
                    chosen = &g->slots[i];
            }
            if (!chosen) return true;
            // Reserving the seat under the lock keeps an allotter from giving it a task while the
            // quit command is handed over outside the lock.
            chosen->seat.reserved = 1;
        }
        chosen->task = nullptr;
        // A worker that was already gone is no failure; the next round looks again and sweeps up
        // what has ended.
        if (nuv::hand_off(crew, &chosen->seat, nuv::kCommandQuit) == nuv::HandOff::failed) return false;
    }
}

int stuck_outcome(const GroupSlot *slot)
{
    const nuv::Seat *seat = &slot->seat;
    // The low byte is 5, then come the stage, busy, and one bit per flag. A worker stuck in its
    // task (stage 3, busy 2) with no flags gives 5 + 768 + 131072 = 0x20305; with `failed` set it
    // is 0x4020305.
    return 5 + seat->stage * 256 + seat->busy * 65536 + (seat->exited ? 0x1000000 : 0) +
           (seat->reserved ? 0x2000000 : 0) + (slot->failed ? 0x4000000 : 0) +
           (slot->error_stored ? 0x8000000 : 0);
}

} // namespace

extern "C" {

tagHTTGROUP *NUVCALL T_CreateThreadGroup(int count, T_ThreadGroupHook hook, void *context, int keep,
                                         char const *file, int line)
{
    const bool traced = file && *file;
    if (count < 1) {
        // The caller's location, when it gave one; the bare mark otherwise.
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkCreate, file, line);
        return nullptr;
    }
    T_MultithreadEnable(0);
    const unsigned __int64 size = sizeof(tagHTTGROUP) + static_cast<unsigned __int64>(count) * sizeof(GroupSlot);
    if (size > 0x7FFFFFFF) {
        NUV_ERROR(NUV_E_NOMEMORY, "thread group");
        return nullptr;
    }
    auto *g = static_cast<tagHTTGROUP *>(traced ? T_MemTraceAlloc(static_cast<unsigned>(size), 1, file, line)
                                               : T_MemAlloc(static_cast<unsigned>(size), 1));
    if (!g) return nullptr;
    g->slots = reinterpret_cast<GroupSlot *>(g + 1);
    g->slot_count = count;
    g->hook = hook;
    g->context = context;
    g->keep = keep;
    g->routine_id = 0xFFFFFFFFul;
    g->process_id = 0xFFFFFFFFul;
    if (!nuv::crew_create(&g->crew)) {
        T_MemFree(g);
        return nullptr;
    }
    return g;
}

void NUVCALL T_CustomThreadGroup(tagHTTGROUP *g, unsigned long routine_id, unsigned long process_id,
                                 tagHTTPOOL *pool)
{
    int workers = -1;
    // Settings change only while the group has no worker threads and at least one available slot;
    // otherwise the call silently does nothing. The preset -1 is replaced by the real count when
    // the query succeeds.
    if (!g || T_AvailThreadGroup(g, nullptr, &workers) <= 0 || workers != 0) return;
    // Zero stands for the calling thread's own id, 0xFFFFFFFF keeps the group's present value. The
    // process id works the same way, while the pool is always replaced, so null detaches it.
    if (routine_id != 0xFFFFFFFFul) g->routine_id = routine_id ? routine_id : GetCurrentThreadId();
    if (process_id != 0xFFFFFFFFul) g->process_id = process_id ? process_id : GetCurrentProcessId();
    g->pool = pool;
}

int NUVCALL T_AllotThreadGroup(tagHTTGROUP *g, T_ThreadGroupTask task, void *argument, int tag)
{
    // Negative tags are refused because T_WaitThreadGroup returns -1 as the tag when no task is
    // left.
    if (!g || !task || tag < 0) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkAllot);
        return 0;
    }
    nuv::Crew *crew = &g->crew;
    for (;;) {
        // An idle worker is preferred and ends the search; the first free slot is only remembered
        // in case no idle one turns up.
        GroupSlot *idle = nullptr, *free = nullptr;
        {
            nuv::CritGuard lock(&crew->lock);
            if (!lock.held()) return 0;
            for (int i = 0; i < g->slot_count; ++i) {
                GroupSlot *s = &g->slots[i];
                if (idle_gone(&s->seat)) nuv::seat_free(&s->seat);
                if (!s->seat.thread) {
                    // a slot whose result waits is not free until collected,
                    // nor one whose worker is still being started
                    if (!free && !s->seat.busy && !s->seat.reserved) free = s;
                } else if (!s->seat.busy && !s->seat.reserved && !s->seat.exited) {
                    idle = s;
                    idle->seat.reserved = 1;
                    break;
                }
            }
            // Claimed under the lock, so that no other allotter takes it too.
            // It stays reserved until its handle is stored: a quick worker may
            // end and have its result collected before that.
            if (!idle && free) {
                free->seat.busy = 2;
                free->seat.reserved = 1;
            }
        }
        GroupSlot *s = idle ? idle : free;
        if (!s) {
            NUV_ERROR(NUV_E_GROUP_FULL, "every slot is taken");
            return 0;
        }
        // The slot is filled in before the command goes out, since the worker may start the task
        // at once. This needs no lock because the reservation keeps other allotters away.
        s->task = task;
        s->argument = argument;
        s->tag = tag;
        s->result = nullptr;
        s->failed = 0;
        s->error_stored = 0;
        s->error.code = 0;
        if (idle) {
            const nuv::HandOff r = nuv::hand_off(crew, &idle->seat, nuv::kCommandRun);
            if (r == nuv::HandOff::failed) return 0;
            // The worker left between the search and the hand-off, so the search starts over and
            // may pick another worker or a free slot.
            if (r == nuv::HandOff::gone) continue; // ended before it took the task
        } else {
            s->index = static_cast<int>(s - g->slots);
            s->group = g;
            s->seat.command = nuv::kCommandRun;
            s->seat.exited = 0;
            const bool started = start_worker(g, s);
            if (!started) {
                s->seat.thread = nullptr;
                s->seat.command = nuv::kCommandNone;
            }
            if (!T_HoldCritMutex(&crew->lock)) return 0;
            // The handle is stored by now, so the slot may be treated like any other. On a failed
            // start busy also returns to 0, which makes the slot free again.
            s->seat.reserved = 0;
            if (!started) {
                s->seat.busy = 0;
                nuv::crew_signal_held(crew); // a waiter may count the claimed slot as running
                return 0;
            }
            ++g->outstanding;
            T_ReleaseCritMutex(&crew->lock);
            return 1;
        }
        add_outstanding(g, 1);
        return 1;
    }
}

int NUVCALL T_WaitThreadGroup(tagHTTGROUP *g, unsigned long timeout, void **result, int *tag)
{
    if (!g || !result) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkWait);
        return 0;
    }
    nuv::Crew *crew = &g->crew;
    const DWORD start = GetTickCount();
    // The lock is held at the top of each round. Every path that continues the loop must have it
    // again, whether the wait was woken or the slice ran out.
    if (!T_HoldCritMutex(&crew->lock)) return 0;
    for (;;) {
        GroupSlot *picked = nullptr;
        int running = 0;
        for (int i = 0; i < g->slot_count; ++i) {
            GroupSlot *s = &g->slots[i];
            // the slot keeps its state: a result may still wait in it
            if (s->seat.thread && (s->seat.exited || !T_CheckThreadActive(s->seat.thread))) {
                T_CloseThreadHandle(s->seat.thread);
                s->seat.thread = nullptr;
            }
            // The lowest finished slot is taken, so results come in slot order among those ready,
            // not in the order of allotment or completion.
            if (s->seat.busy == 1 && !picked) picked = s;
            if (s->seat.busy == 2) ++running;
        }
        if (picked) {
            // On failure the task's error becomes the calling thread's. The call still returns 1,
            // as 0 means that the wait itself failed.
            if (picked->failed) restore_error(&picked->error);
            if (tag) *tag = picked->tag;
            *result = picked->result;
            picked->failed = 0;
            picked->result = nullptr;
            picked->seat.busy = 0;
            --g->outstanding;
            T_ReleaseCritMutex(&crew->lock);
            return 1;
        }
        // Nothing is finished and nothing is running, so waiting could never end. The call
        // succeeds with a null result and tag -1, which tells this apart from a task that returned
        // null.
        if (!running) {
            if (tag) *tag = -1;
            *result = nullptr;
            T_ReleaseCritMutex(&crew->lock);
            return 1;
        }
        // Counted while the lock is still held, so a worker that finishes right after the release
        // already finds this waiter registered.
        InterlockedIncrement(&crew->waiters);
        T_ReleaseCritMutex(&crew->lock);
        // The time-out holds for the whole call, however many wake-ups it
        // takes. An allotter's hand-off waits on the same event and may take
        // the signal meant for this wait: look again at least every slice.
        unsigned long wait = kCollectSlice;
        bool last = false;
        // Zero means no limit. With 120 ms and no signal, the waits are about 50, 50 and 20 ms,
        // and only the last may report the time-out. If the time is already used up, one final
        // wait of 1 ms remains. The unsigned subtraction stays right when the tick count wraps.
        if (timeout) {
            const DWORD spent = GetTickCount() - start;
            const unsigned long left = spent < timeout ? timeout - spent : 1;
            if (left <= wait) {
                wait = left;
                last = true;
            }
        }
        if (last) {
            if (!nuv::crew_wait_counted(crew, wait)) return 0;
        } else {
            bool woken;
            {
                nuv::ErrorLockup quiet; // not the caller's time-out yet
                woken = nuv::crew_wait_counted(crew, wait);
            }
            if (!woken && !T_HoldCritMutex(&crew->lock)) return 0;
        }
    }
}

// Negative mode forgets the saved error, 0 puts it back on the calling thread, and positive saves
// that thread's current error. `ignore` names a code that is neither saved nor restored; an empty
// record never overwrites a saved one.
void NUVCALL T_ErrorThreadGroup(tagHTTGROUP *g, int mode, unsigned long ignore)
{
    if (!g) return;
    if (mode < 0) {
        memset(&g->saved, 0, sizeof g->saved);
    } else if (mode == 0) {
        if (g->saved.code && g->saved.code != ignore) restore_error(&g->saved);
    } else {
        const unsigned long code = T_GetLastError();
        if (code && code != ignore) save_error(&g->saved);
    }
}

int NUVCALL T_ReduceThreadGroup(tagHTTGROUP *g, unsigned int seconds, int set)
{
    if (!g) return 0;
    nuv::Crew *crew = &g->crew;
    // Without an idle time-out the workers have to be dismissed one by one. With one, they are
    // only woken to check for themselves, so some may still be counted below.
    if (!crew->idle_timeout) {
        if (!quit_idle_workers(g, seconds)) return -1;
    } else if (!T_RaiseCritEvent(&crew->command, &crew->handoff)) {
        return -1; // every idle worker looks at its idle time now
    }
    nuv::CritGuard lock(&crew->lock);
    if (!lock.held()) return -1;
    sweep(g);
    const int left = count_threads(g);
    // The idle time is changed only when no worker is left, so none is waiting under the old
    // setting. Otherwise the caller gets the number remaining, or -1 on failure.
    if (left == 0 && set) {
        nuv::crew_set_idle(crew, seconds);
        return 0;
    }
    return left;
}

int NUVCALL T_AvailThreadGroup(tagHTTGROUP *g, int *count, int *workers)
{
    if (!g) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkAvail);
        return -1;
    }
    nuv::CritGuard lock(&g->crew.lock);
    if (!lock.held()) return -1;
    if (workers) {
        sweep(g);
        *workers = count_threads(g);
    }
    if (count) *count = g->slot_count;
    // Subtracts uncollected tasks, not threads: with 4 slots, one task running and one finished
    // but not collected, the answer is 2.
    return g->slot_count - g->outstanding;
}

// Returns 1 once the group is freed and must not be used again. On 0 the group still exists and
// the outcome tells which step failed.
int NUVCALL T_CloseThreadGroup(tagHTTGROUP *g, int force, int *outcome)
{
    int ignored;
    if (!outcome) outcome = &ignored;
    *outcome = 0;
    if (!g) return 1;
    nuv::Crew *crew = &g->crew;

    if (!nuv::crew_begin_close(crew, [g] { return T_ReduceThreadGroup(g, 0, 0); })) {
        *outcome = 1;
        return 0;
    }
    {
        nuv::CritGuard lock(&crew->lock);
        if (!lock.held()) {
            *outcome = 2;
            return 0;
        }
        for (int i = 0; i < g->slot_count; ++i) {
            nuv::Seat *seat = &g->slots[i].seat;
            if (!seat->thread) continue;
            // A worker still running is waited for below, unless forced: the
            // group must outlive every worker that may still touch it.
            if (seat->busy == 2 && !seat->exited && T_CheckThreadActive(seat->thread)) {
                // Only a termination that reports 1 clears the seat. Otherwise the worker is
                // waited for below like any other.
                if (force && T_TerminateThread(seat->thread) == 1) {
                    nuv::seat_free(seat);
                    seat->busy = 0;
                }
            } else if (seat->exited && !seat->busy) {
                nuv::seat_free(seat);
            }
        }
    }
    // Collecting leftover results puts the errors of failed tasks on this thread. The error
    // present now is set aside and restored at the end, so they do not leak to the caller.
    save_error(&g->saved);

    DWORD progress = GetTickCount();
    for (;;) {
        bool pending = false, collect = false;
        const GroupSlot *running = nullptr;
        {
            nuv::CritGuard lock(&crew->lock);
            for (int i = 0; i < g->slot_count; ++i) {
                GroupSlot *s = &g->slots[i];
                if (s->seat.busy == 1) {
                    collect = pending = true;
                } else if (s->seat.thread) {
                    if (s->seat.exited || !T_CheckThreadActive(s->seat.thread)) {
                        nuv::seat_free(&s->seat);
                        // A worker that ended without publishing a result owes nothing any more,
                        // so the seat is cleared instead of being waited for.
                        s->seat.busy = 0;
                        progress = GetTickCount();
                    } else {
                        pending = true;
                        if (!running) running = s;
                    }
                }
            }
        }
        if (!pending) break;
        if (collect) {
            void *result;
            // The result is dropped. The short time-out covers a result that another collector
            // took first; the state is then simply examined again.
            const int collected = T_WaitThreadGroup(g, 1, &result, nullptr);
            if (!collected && T_GetLastError() != NUV_E_TIMEOUT) {
                *outcome = 4;
                return 0;
            }
            progress = GetTickCount();
            continue;
        }
        // The 5 seconds run from the last progress, not from the start of the close, so a long
        // line of workers ending one after another does not trip it.
        if (running && GetTickCount() - progress > kCloseDeadline) {
            NUV_ERROR(NUV_E_GROUP_NOEND, "a worker did not end");
            *outcome = stuck_outcome(running);
            return 0;
        }
        // Repeated each round, because a worker that was busy before may have become idle and must
        // now be told to leave.
        if (T_ReduceThreadGroup(g, 0, 0) < 0) {
            *outcome = 6;
            return 0;
        }
        Sleep(1);
    }
    nuv::crew_finish_close(crew);
    if (g->saved.code) {
        restore_error(&g->saved);
    } else {
        T_ClearError();
    }
    *outcome = g->failure_seen ? -1 : 0;
    // Frees the slots too. It is reached only when no seat holds a thread or an uncollected
    // result, and after failure_seen has been read.
    T_MemFree(g);
    return 1;
}

} // extern "C"
