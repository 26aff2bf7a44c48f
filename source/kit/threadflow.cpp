// Thread flows: a pipeline in which N workers push items through the N stages
// of one routine. Each stage has a lock; a worker takes the next stage's lock
// before it gives up its current one, so items enter every stage in the order
// in which they left stage 0. At the end of the input the worker that met it
// keeps stage 0 and parks at a barrier until the caller starts the flow again,
// pauses it or closes it.
#include <string.h>

#include "kitbase.h"
#include "kitstate.h"
#include "threadflow.h"
#include "threadpool.h"

static const char kModule[] = "..\\..\\source\\kit\\threadflow";

namespace {

enum { kMarkCreate = 47, kMarkStart = 48, kMarkPause = 49 };
// which handshake timed out
enum { kMarkBarrier = 1, kMarkRestartExit = 2, kMarkFailedExit = 3, kMarkNoCause = 4, kMarkStopBarrier = 5 };

const unsigned long kCloseDeadline = 5000; // ms without progress before a close gives up
const int kHandshakePolls = 5000;          // 1 ms polls before a handshake gives up
const unsigned long kBarrierSlice = 100;   // ms a parked worker waits before it looks again
const unsigned long kPauseSlice = 100;     // ms between calls of the idle routine

} // namespace

struct tagHTTFLOW;

struct FlowStage {
    tagCRITMUTEX lock;
    LONG volatile entries; // raised before and after each call: odd while a worker is inside
    int volatile abort;
};

struct FlowSlot {
    tagHTTHREAD *thread;
    void *item;
    int volatile holding; // keeps stage 0's lock after meeting the end of the input
    int volatile exited;
    int volatile status;  // 0 fine; 1 the thread's own error is stored; -1 a flow code
    int volatile stage;   // -1 before the worker starts
    nuv::SavedError error;
    int index;            // with `flow`: the worker's parameter block
    tagHTTFLOW *flow;
};

struct tagHTTFLOW {
    unsigned long routine_id; // 0xFFFFFFFF: leave the worker's unchanged
    unsigned long process_id;
    tagHTTPOOL *pool;
    T_ThreadFlowStage volatile routine; // null while not started
    void *volatile argument;
    T_ThreadFlowIdle volatile idle;
    T_ThreadFlowHook hook;
    void *context;
    FlowSlot *slots;
    FlowStage *stages;
    int count;
    int volatile stop;
    int volatile paused;
    int volatile end_of_input;
    unsigned long volatile generation;      // raised at each end of the input, never 0
    unsigned long volatile generation_seen; // the generation the caller acknowledged
    tagCRITMUTEX barrier_lock;
    tagCRITEVENT barrier_event;
    tagCRITMUTEX start_lock;
    tagCRITMUTEX state_lock;
    tagCRITEVENT state_event;
};

namespace {

struct WorkerParameter {
    int index;
    tagHTTFLOW *flow;
};
static_assert(sizeof(WorkerParameter) == 8, "the worker's parameter block");

enum class Poll { signalled, timeout, failed };

// Waits on an event; signalled: the mutex was held and is released again. A
// time-out leaves the caller's error as it was: it is part of the protocol.
Poll poll_event(tagCRITEVENT *event, tagCRITMUTEX *mutex, unsigned long ms)
{
    nuv::SavedError before;
    nuv::save_error(&before);
    if (T_WaitCritEvent(event, mutex, ms)) {
        T_ReleaseCritMutex(mutex);
        return Poll::signalled;
    }
    if (T_GetLastError() != NUV_E_TIMEOUT) return Poll::failed;
    if (before.code) nuv::restore_error(&before);
    else T_ClearError();
    return Poll::timeout;
}

// Stores a worker's failure; the first one stays.
void store_code(FlowSlot *slot, unsigned long code)
{
    if (slot->status) return;
    memset(&slot->error, 0, sizeof slot->error);
    slot->error.code = code;
    slot->status = -1;
}

void store_thread_error(FlowSlot *slot)
{
    if (slot->status) return;
    if (!T_GetLastError()) NUV_ERROR(NUV_E_FLOW_WORKER, "worker failed");
    nuv::save_error(&slot->error);
    slot->status = 1;
}

void abort_upto(tagHTTFLOW *f, int k)
{
    for (int i = 0; i <= k; ++i) f->stages[i].abort = 1;
}

struct StageCall {
    T_ThreadFlowStage routine;
    void *item;
    void **next;
    int stage;
    int result;
};

void call_stage(void *argument)
{
    auto *c = static_cast<StageCall *>(argument);
    c->result = c->routine(c->item, c->next, &c->stage);
}

// Hands an item made for stage k back to the routine to be released.
bool dispose(FlowSlot *slot, T_ThreadFlowStage routine, void *item, int k)
{
    StageCall c{routine, item, nullptr, -k, 0};
    if (!nuv::call_guarded(call_stage, &c)) {
        store_code(slot, NUV_E_FLOW_STAGE);
        return false;
    }
    if (c.result < 0) {
        store_thread_error(slot);
        return false;
    }
    return true;
}

struct HookCall {
    tagHTTFLOW *flow;
    int starting;
    int result;
};

void call_hook(void *argument)
{
    auto *c = static_cast<HookCall *>(argument);
    c->result = c->flow->hook(c->flow->context, c->starting);
}

// Runs the hook; false when it raised.
bool run_hook(tagHTTFLOW *f, int starting, int *result)
{
    HookCall c{f, starting, 0};
    const bool returned = nuv::call_guarded(call_hook, &c);
    *result = c.result;
    return returned;
}

// The worker that met the end of the input, holding the start lock and stage
// 0's lock: it lets stage 0 go and waits until the caller acknowledges this
// end of input, stops the flow, or a stage aborts. False: the worker ends.
bool pass_barrier(tagHTTFLOW *f, FlowSlot *slot)
{
    FlowStage *first = &f->stages[0];
    if (T_HoldCritMutex(&f->state_lock)) {
        slot->holding = 0;
        f->end_of_input = 1;
        f->generation = f->generation + 1 ? f->generation + 1 : 1;
        T_ReleaseCritMutex(&f->state_lock);
    } else {
        store_thread_error(slot);
        first->abort = 1;
        return false;
    }
    T_ReleaseCritMutex(&first->lock);
    while (!f->stop && !first->abort && f->generation_seen != f->generation) {
        if (f->paused) T_RaiseCritEvent(&f->state_event, &f->state_lock);
        if (poll_event(&f->barrier_event, &f->barrier_lock, kBarrierSlice) == Poll::failed) {
            store_thread_error(slot);
            break;
        }
    }
    if (T_HoldCritMutex(&f->state_lock)) {
        f->end_of_input = 0;
        f->generation_seen = 0;
        T_ReleaseCritMutex(&f->state_lock);
    }
    if (slot->status || !T_RaiseCritEvent(&f->state_event, &f->state_lock)) {
        store_thread_error(slot);
        first->abort = 1;
        return false;
    }
    return !f->stop && !first->abort;
}

// The item loop. Returns when the worker is to end, with every stage lock
// released except stage 0's when the worker is holding it.
void flow_items(tagHTTFLOW *f, FlowSlot *slot, bool *start_held)
{
    FlowStage *st = f->stages;
    const int last = f->count - 1;
    for (;;) {
        slot->stage = 0;
        // The start lock orders workers behind the barrier and behind the start.
        if (f->end_of_input || slot->holding || !f->routine) {
            if (!T_HoldCritMutex(&f->start_lock)) {
                store_thread_error(slot);
                st[0].abort = 1;
                return;
            }
            *start_held = true;
            if (slot->holding && !pass_barrier(f, slot)) return;
            T_ReleaseCritMutex(&f->start_lock);
            *start_held = false;
        }
        if (!T_HoldCritMutex(&st[0].lock)) {
            store_thread_error(slot);
            st[0].abort = 1;
            return;
        }
        if (f->stop || st[0].abort) {
            T_ReleaseCritMutex(&st[0].lock);
            return;
        }
        if (f->end_of_input) { // go and wait behind the barrier
            T_ReleaseCritMutex(&st[0].lock);
            continue;
        }
        // An item stays with the routine that made it, also for its disposal.
        const T_ThreadFlowStage routine = f->routine;
        void *item = f->argument;
        int k = 0;
        for (;;) {
            slot->stage = k;
            slot->item = item;
            void *next = nullptr;
            StageCall c{routine, item, k < last ? &next : nullptr, k, 0};
            InterlockedIncrement(&st[k].entries);
            const bool returned = nuv::call_guarded(call_stage, &c);
            InterlockedIncrement(&st[k].entries);
            if (!returned) {
                store_code(slot, NUV_E_FLOW_STAGE);
                abort_upto(f, k);
                T_ReleaseCritMutex(&st[k].lock);
                return;
            }
            if (c.result < 0 || f->stop || st[k].abort) {
                if (c.result < 0) {
                    store_thread_error(slot);
                    abort_upto(f, k);
                }
                if (next) dispose(slot, routine, next, k + 1);
                T_ReleaseCritMutex(&st[k].lock);
                return;
            }
            if (k == 0 && c.stage < 0) { // the end of the input
                if (c.result == 0) {
                    if (next && !dispose(slot, routine, next, 1)) {
                        st[0].abort = 1;
                        T_ReleaseCritMutex(&st[0].lock);
                        return;
                    }
                    slot->holding = 1; // stage 0's lock stays held
                    break;
                }
                if (!T_HoldCritMutex(&st[1].lock)) {
                    store_thread_error(slot);
                    st[0].abort = 1;
                    dispose(slot, routine, next, 1);
                    T_ReleaseCritMutex(&st[0].lock);
                    return;
                }
                slot->holding = 1; // the last item goes on; stage 0 stays held
            } else if (c.result > 0 && k < last) {
                if (!T_HoldCritMutex(&st[k + 1].lock)) {
                    store_thread_error(slot);
                    abort_upto(f, k);
                    dispose(slot, routine, next, k + 1);
                    T_ReleaseCritMutex(&st[k].lock);
                    return;
                }
                T_ReleaseCritMutex(&st[k].lock);
            } else {
                if (next && !dispose(slot, routine, next, k + 1)) {
                    abort_upto(f, k);
                    T_ReleaseCritMutex(&st[k].lock);
                    return;
                }
                // back at the start before the stage is left: a restart
                // counts this worker as parked once the input has ended
                slot->stage = 0;
                T_ReleaseCritMutex(&st[k].lock);
                break;
            }
            item = next;
            ++k;
            if (f->stop || st[k].abort) {
                dispose(slot, routine, item, k);
                T_ReleaseCritMutex(&st[k].lock);
                return;
            }
        }
    }
}

// Marks the slot exited under the state lock, so that a closer that holds the
// lock once afterwards knows the worker has left the flow's memory.
void mark_exited(tagHTTFLOW *f, FlowSlot *slot)
{
    const bool lock = T_HoldCritMutex(&f->state_lock) != 0;
    slot->exited = 1;
    if (!lock) return;
    if (!f->stages[0].abort || !T_SendCritEvent(&f->state_event, &f->state_lock))
        T_ReleaseCritMutex(&f->state_lock);
}

void run_worker(tagHTTFLOW *f, FlowSlot *slot)
{
    // The record may hold what an earlier task of a pool thread left.
    T_ClearError();
    if (!T_SetThreadRoutineID(f->routine_id, f->process_id)) {
        store_thread_error(slot);
    } else if (f->hook) {
        int started = 0;
        if (!run_hook(f, 1, &started)) store_code(slot, NUV_E_FLOW_HOOK);
        else if (!started) store_thread_error(slot);
    }
    bool start_held = false;
    if (!slot->status) flow_items(f, slot, &start_held);
    if (start_held) T_ReleaseCritMutex(&f->start_lock);
    if (slot->holding) {
        slot->holding = 0;
        T_ReleaseCritMutex(&f->stages[0].lock);
    }
    if (f->hook) {
        int ignored;
        if (!run_hook(f, 0, &ignored)) store_code(slot, NUV_E_FLOW_HOOK);
    }
    mark_exited(f, slot);
}

FlowSlot *slot_of(void *parameter)
{
    const auto *p = static_cast<const WorkerParameter *>(parameter);
    return &p->flow->slots[p->index];
}

unsigned short NUVCALL flow_thread(void *parameter)
{
    FlowSlot *slot = slot_of(parameter);
    run_worker(slot->flow, slot);
    return 0;
}

void NUVCALL flow_pool_task(void *parameter, int abandon)
{
    FlowSlot *slot = slot_of(parameter);
    tagHTTFLOW *f = slot->flow;
    if (!abandon) {
        run_worker(f, slot);
        return;
    }
    // The pool could not run the worker: the flow stops with its error.
    store_thread_error(slot);
    f->stages[0].abort = 1;
    mark_exited(f, slot);
}

bool start_worker(tagHTTFLOW *f, FlowSlot *slot)
{
    if (f->pool) {
        if (T_AllotThreadPool(f->pool, flow_pool_task, &slot->index, &slot->thread)) return true;
        const unsigned long code = T_GetLastError();
        if (code == NUV_E_TIMEOUT) NUV_ERROR(NUV_E_POOL_BUSY, "the pool has no free worker");
        if (code != NUV_E_POOL_BUSY) return false;
        // every worker of the pool is busy: the flow starts one of its own
    }
    return T_CreateNewThread(flow_thread, &slot->index, sizeof(WorkerParameter), &slot->thread) != 0;
}

bool worker_live(const FlowSlot *slot)
{
    return slot->thread && !slot->exited && T_CheckThreadActive(slot->thread);
}

// Once the input has ended, a worker at the start of an item (or still
// starting) carries none: it waits at the barrier or is on its way there.
bool parked(const tagHTTFLOW *f, const FlowSlot *slot)
{
    return f->end_of_input && slot->stage <= 0;
}

// A worker that has ended or failed.
bool any_ended(const tagHTTFLOW *f)
{
    for (int i = 0; i < f->count; ++i) {
        const FlowSlot *s = &f->slots[i];
        if (s->thread && (s->status || !worker_live(s))) return true;
    }
    return false;
}

bool any_live(const tagHTTFLOW *f)
{
    for (int i = 0; i < f->count; ++i)
        if (worker_live(&f->slots[i])) return true;
    return false;
}

// Closes the handles of ended workers; true when none is left.
bool sweep(tagHTTFLOW *f)
{
    bool left = false;
    for (int i = 0; i < f->count; ++i) {
        FlowSlot *s = &f->slots[i];
        if (!s->thread) continue;
        if (worker_live(s)) {
            left = true;
        } else {
            T_CloseThreadHandle(s->thread);
            s->thread = nullptr;
        }
    }
    return !left;
}

bool wait_workers_exit(tagHTTFLOW *f, unsigned int mark)
{
    for (int polls = 0; !sweep(f);) {
        if (poll_event(&f->state_event, &f->state_lock, 1) == Poll::signalled) continue;
        if (++polls > kHandshakePolls) {
            NUV_MARK(NUV_E_FLOW_HANDSHAKE, mark);
            return false;
        }
        Sleep(0);
    }
    return true;
}

// Sets the first failed worker's error on the caller; returns its status.
int take_over_error(tagHTTFLOW *f)
{
    for (int i = 0; i < f->count; ++i) {
        const FlowSlot *s = &f->slots[i];
        if (!s->status) continue;
        nuv::restore_error(&s->error);
        return s->status;
    }
    return 0;
}

void release_stage_locks(tagHTTFLOW *f, int held)
{
    for (int k = held - 1; k >= 0; --k) T_ReleaseCritMutex(&f->stages[k].lock);
}

void close_objects(tagHTTFLOW *f)
{
    T_CloseCritMutex(&f->barrier_lock);
    T_CloseCritEvent(&f->barrier_event);
    T_CloseCritMutex(&f->start_lock);
    T_CloseCritEvent(&f->state_event);
    T_CloseCritMutex(&f->state_lock);
    for (int k = 0; k < f->count; ++k) T_CloseCritMutex(&f->stages[k].lock);
}

// A restart after the end of the input, or the resumption of a paused flow.
// 1 done, 0 failed, -1 a worker had ended: the flow is stopped and needs a
// full start.
int restart(tagHTTFLOW *f, T_ThreadFlowStage routine, void *argument, T_ThreadFlowIdle idle)
{
    bool ended = false;
    for (int i = 0; i < f->count; ++i) {
        const FlowSlot *s = &f->slots[i];
        if (!s->thread) continue;
        if (worker_live(s) && !f->paused && !parked(f, s)) {
            NUV_ERROR(NUV_E_FLOW_BUSY, "items are still in flight");
            return 0;
        }
        if (s->status || !worker_live(s)) ended = true;
    }
    unsigned long generation;
    {
        nuv::CritGuard lock(&f->state_lock);
        if (!lock.held()) return 0;
        generation = f->end_of_input ? f->generation : 0;
        f->generation_seen = generation;
    }
    f->routine = routine;
    f->argument = argument;
    f->idle = idle;
    if (ended) f->stop = 1;
    if (generation) T_RaiseCritEvent(&f->barrier_event, &f->barrier_lock);
    if (f->paused) {
        f->paused = 0;
        release_stage_locks(f, f->count);
    }
    for (int timeouts = 0; generation && f->generation_seen == generation;) {
        T_RaiseCritEvent(&f->barrier_event, &f->barrier_lock);
        const Poll p = poll_event(&f->state_event, &f->state_lock, 1);
        if (p == Poll::failed && f->generation_seen == generation) return 0;
        if (p == Poll::timeout && ++timeouts > kHandshakePolls) {
            NUV_MARK(NUV_E_FLOW_HANDSHAKE, kMarkBarrier);
            return 0;
        }
    }
    return f->stop ? -1 : 1;
}

} // namespace

extern "C" {

tagHTTFLOW *NUVCALL T_CreateThreadFlow(int stages, T_ThreadFlowHook hook, void *context, char const *file,
                                       int line)
{
    const bool traced = file && *file;
    if (stages < 2) {
        // The caller's location, when it gave one; the bare mark otherwise.
        T_SetLastMarkError(NUV_E_CORE_INVALID, kMarkCreate, file, line);
        return nullptr;
    }
    T_MultithreadEnable(0);
    const unsigned __int64 size =
        sizeof(tagHTTFLOW) + static_cast<unsigned __int64>(stages) * (sizeof(FlowStage) + sizeof(FlowSlot));
    if (size > 0x7FFFFFFF) {
        NUV_ERROR(NUV_E_NOMEMORY, "thread flow");
        return nullptr;
    }
    auto *f = static_cast<tagHTTFLOW *>(traced ? T_MemTraceAlloc(static_cast<unsigned>(size), 1, file, line)
                                              : T_MemAlloc(static_cast<unsigned>(size), 1));
    if (!f) return nullptr;
    f->stages = reinterpret_cast<FlowStage *>(f + 1);
    f->slots = reinterpret_cast<FlowSlot *>(f->stages + stages);
    f->count = stages;
    f->hook = hook;
    f->context = context;
    f->routine_id = 0xFFFFFFFFul;
    f->process_id = 0xFFFFFFFFul;
    bool made = T_CreateCritMutex(&f->barrier_lock, 1) && T_CreateCritEvent(&f->barrier_event, 0) &&
                T_CreateCritMutex(&f->start_lock, 1) && T_CreateCritEvent(&f->state_event, 0) &&
                T_CreateCritMutex(&f->state_lock, 1);
    for (int k = 0; made && k < stages; ++k) made = T_CreateCritMutex(&f->stages[k].lock, 1) != 0;
    if (!made) {
        nuv::ErrorLockup keep; // the failure above is the one to report
        close_objects(f);
        T_MemFree(f);
        return nullptr;
    }
    for (int i = 0; i < stages; ++i) f->slots[i].stage = -1;
    return f;
}

void NUVCALL T_CustomThreadFlow(tagHTTFLOW *f, unsigned long routine_id, unsigned long process_id,
                                tagHTTPOOL *pool)
{
    if (!f || f->slots[0].thread) return;
    if (routine_id != 0xFFFFFFFFul) f->routine_id = routine_id ? routine_id : GetCurrentThreadId();
    if (process_id != 0xFFFFFFFFul) f->process_id = process_id ? process_id : GetCurrentProcessId();
    f->pool = pool;
}

int NUVCALL T_StartThreadFlow(tagHTTFLOW *f, T_ThreadFlowStage routine, void *argument, T_ThreadFlowIdle idle)
{
    if (!f || !routine) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkStart);
        return 0;
    }
    if (f->routine) {
        const int restarted = restart(f, routine, argument, idle);
        if (restarted >= 0) return restarted;
    }
    // A full start: the workers of an earlier run end first.
    if (!wait_workers_exit(f, kMarkRestartExit)) return 0;
    if (f->paused) { // paused before any worker ran
        f->paused = 0;
        release_stage_locks(f, f->count);
    }
    f->stop = 0;
    f->end_of_input = 0;
    f->routine = nullptr;
    f->argument = nullptr;
    f->idle = nullptr;
    for (int k = 0; k < f->count; ++k) {
        f->stages[k].entries = 0;
        f->stages[k].abort = 0;
    }
    memset(f->slots, 0, sizeof(FlowSlot) * f->count);

    if (!T_HoldCritMutex(&f->start_lock)) return 0;
    bool started = true;
    for (int i = 0; i < f->count && started; ++i) {
        FlowSlot *s = &f->slots[i];
        s->index = i;
        s->stage = -1;
        s->flow = f;
        started = start_worker(f, s);
        if (!started) s->thread = nullptr;
    }
    if (!started) {
        // The workers that did start wait on the start lock and end at once.
        f->stop = 1;
        T_ReleaseCritMutex(&f->start_lock);
        nuv::SavedError cause;
        nuv::save_error(&cause);
        T_ClearError();
        if (!wait_workers_exit(f, kMarkFailedExit)) return 0;
        if (take_over_error(f)) return 0;
        if (cause.code) nuv::restore_error(&cause);
        else NUV_MARK(NUV_E_FLOW_HANDSHAKE, kMarkNoCause);
        return 0;
    }
    f->routine = routine;
    f->argument = argument;
    f->idle = idle;
    T_ReleaseCritMutex(&f->start_lock); // the workers begin
    return 1;
}

int NUVCALL T_PauseThreadFlow(tagHTTFLOW *f, int no_wait, int stop, int *status)
{
    if (status) *status = 0;
    if (!f) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkPause);
        return 0;
    }
    if (f->paused) return 1;
    f->paused = 1;
    if (!no_wait) {
        while (!f->end_of_input && !any_ended(f) && any_live(f)) {
            const Poll p = poll_event(&f->state_event, &f->state_lock, kPauseSlice);
            if (p == Poll::timeout) {
                if (f->idle) f->idle(f->argument);
            } else if (p == Poll::failed && !any_ended(f)) {
                f->paused = 0;
                return 0;
            }
        }
    }
    bool stopping = stop != 0;
    for (int k = 0; k < f->count; ++k) {
        if (!T_HoldCritMutex(&f->stages[k].lock)) {
            f->paused = 0;
            release_stage_locks(f, k);
            return 0;
        }
        if (any_ended(f)) stopping = true;
    }
    if (status) {
        *status = take_over_error(f);
        if (*status) stopping = true;
    }
    if (!stopping) {
        for (int i = 0; i < f->count && !stopping; ++i)
            if (!worker_live(&f->slots[i]) || f->slots[i].status) stopping = true;
    }
    if (!stopping) return 1;

    f->stop = 1;
    f->paused = 0;
    release_stage_locks(f, f->count);
    for (int timeouts = 0; f->end_of_input;) {
        T_RaiseCritEvent(&f->barrier_event, &f->barrier_lock);
        if (poll_event(&f->state_event, &f->state_lock, 1) != Poll::signalled && ++timeouts > kHandshakePolls) {
            NUV_MARK(NUV_E_FLOW_HANDSHAKE, kMarkStopBarrier);
            return 0;
        }
    }
    f->routine = nullptr;
    f->argument = nullptr;
    return 1;
}

unsigned int NUVCALL T_CheckThreadFlow(tagHTTFLOW *f, int stage, int *stages, int *idle, int *status)
{
    if (stages) *stages = 0;
    if (idle) *idle = 0;
    if (status) *status = 0;
    if (!f) return 0;
    if (stages) *stages = f->count;
    if (idle) *idle = f->paused || f->end_of_input || !f->routine;
    if (status) *status = take_over_error(f);
    return stage >= 0 && stage < f->count ? static_cast<unsigned int>(f->stages[stage].entries) : 0;
}

int NUVCALL T_CloseThreadFlow(tagHTTFLOW *f, int force, int *outcome)
{
    int ignored;
    if (!outcome) outcome = &ignored;
    *outcome = 0;
    if (!f) return 1;

    const bool paused = f->paused != 0;
    f->stop = 1;
    f->paused = 0;
    if (f->end_of_input) T_RaiseCritEvent(&f->barrier_event, &f->barrier_lock);
    if (paused) {
        for (int k = 0; k < f->count; ++k) f->stages[k].abort = 1;
        release_stage_locks(f, f->count);
    }
    for (int i = 0; i < f->count; ++i) {
        FlowSlot *s = &f->slots[i];
        if (!s->thread || !worker_live(s)) continue;
        // Parked, frozen or failed workers end by themselves; the others are
        // inside a stage or waiting for one.
        if (force && !paused && !parked(f, s) && !s->status && T_TerminateThread(s->thread) == 1) {
            T_CloseThreadHandle(s->thread);
            s->thread = nullptr;
        }
    }
    DWORD progress = GetTickCount();
    for (;;) {
        bool left = false;
        for (int i = 0; i < f->count; ++i) {
            FlowSlot *s = &f->slots[i];
            if (!s->thread) continue;
            if (worker_live(s)) {
                left = true;
            } else {
                T_CloseThreadHandle(s->thread);
                s->thread = nullptr;
                progress = GetTickCount();
            }
        }
        if (!left) break;
        if (GetTickCount() - progress > kCloseDeadline) {
            NUV_ERROR(NUV_E_FLOW_NOEND, "a worker did not end");
            *outcome = 1;
            return 0;
        }
        T_RaiseCritEvent(&f->barrier_event, &f->barrier_lock);
        if (poll_event(&f->state_event, &f->state_lock, 1) == Poll::failed) Sleep(1);
    }
    // nobody may still be inside the state lock when it goes
    if (T_HoldCritMutex(&f->state_lock)) T_ReleaseCritMutex(&f->state_lock);
    bool raised = false;
    for (int i = 0; i < f->count; ++i)
        if (f->slots[i].status == -1) raised = true;
    close_objects(f);
    *outcome = raised ? -1 : 0;
    T_MemFree(f);
    return 1;
}

} // extern "C"
