#include <string.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

// What a flow works on: stage 0 makes numbered items from it, the middle
// stages add their index to the item's trace, the last stage records it.
struct Work {
    int total = 0;            // items to make; 0: no end
    int end_empty = 0;        // announce the end with a result of 0 instead of with the last item
    int fail_stage = -1;      // this stage fails (returns -1) at item fail_at
    int raise_stage = -1;     // this stage raises at item fail_at
    int fail_at = 0;
    HANDLE gate = nullptr;    // stage 1 waits for it when given
    DWORD stage0_sleep = 0;
    // Atomic because the test's thread may read it while stage 0 runs. It also numbers the next
    // item, so numbering goes on when the same Work is started a second time.
    std::atomic<int> made{0};
    std::atomic<int> disposed{0};
    std::atomic<int> wrong{0};         // items that reached the last stage with a bad trace
    std::vector<int> seen;             // by the last stage (one worker at a time)
    std::set<unsigned long> threads;   // of the last stage
    std::vector<int> dispose_stages;
    CRITICAL_SECTION lock;
    Work() { InitializeCriticalSection(&lock); }
    ~Work() { DeleteCriticalSection(&lock); }
};

// Made by stage 0 and freed by the last stage or by the release call. It points back to its Work
// because the later stages receive just the item, not the start argument.
struct Item {
    int number;
    int trace;
    Work *work;
};

// The last stage works out the expected trace from this, so flows of different lengths must not
// run at the same time.
int stages_of_flow = 0; // set by each test before it starts a flow

// The return value and *stage together answer the flow: 1 passes *next on, 0 passes nothing, -1
// reports a failure, and stage 0 sets *stage to -1 to announce the end of the input.
int NUVCALL stage_routine(void *item, void **next, int *stage)
{
    const int k = *stage;
    // The last stage gets a null next too, so it is the negative stage that tells a release from
    // ordinary work.
    if (!next && k < 0) { // handed back: release it
        auto *it = static_cast<Item *>(item);
        ++it->work->disposed;
        EnterCriticalSection(&it->work->lock);
        it->work->dispose_stages.push_back(k);
        LeaveCriticalSection(&it->work->lock);
        delete it;
        return 0;
    }
    if (k == 0) {
        auto *w = static_cast<Work *>(item);
        if (w->stage0_sleep) Sleep(w->stage0_sleep);
        // Reading and incrementing are separate steps, which relies on one worker at a time being
        // in stage 0.
        const int n = w->made;
        // With total 3, calls one to three make items 0 to 2, and a fourth call finds n == 3 and
        // ends the input without an item.
        if (w->total && w->end_empty && n == w->total) {
            *stage = -1;
            return 0;
        }
        ++w->made;
        *next = new Item{n, 0, w};
        // With total 3, the third call has n == 2 and delivers item 2 together with the end, so
        // stage 0 is called 3 times and not 4.
        if (w->total && !w->end_empty && n == w->total - 1) *stage = -1;
        return 1;
    }
    auto *it = static_cast<Item *>(item);
    Work *w = it->work;
    if (k == 1 && w->gate) WaitForSingleObject(w->gate, 30000);
    // The write through null raises an access violation in the worker; volatile keeps the compiler
    // from dropping the store. The item is neither passed on nor deleted.
    if (it->number == w->fail_at && k == w->raise_stage) *static_cast<volatile int *>(nullptr) = 1;
    if (it->number == w->fail_at && k == w->fail_stage) {
        // Storing the item before returning -1 leaves it to the flow, which hands it back under
        // the stage it was made for: -2 when stage 1 fails.
        if (next) *next = it; // made for the next stage, then failed
        // This is set on the worker's thread; the tests check that the flow carries it over to the
        // thread that asks for the status.
        T_SetLastError(17403, "bad item", nullptr, 0);
        return -1;
    }
    it->trace += k;
    if (next) {
        *next = it;
        return 1;
    }
    const int last = stages_of_flow - 1;
    // Stage 0 adds nothing, so with 5 stages last is 4 and the trace must be 1 + 2 + 3 + 4 = 10. A
    // skipped or repeated stage changes the sum.
    if (it->trace != last * (last + 1) / 2) ++w->wrong; // 1 + 2 + ... + last
    w->seen.push_back(it->number);
    w->threads.insert(GetCurrentThreadId());
    delete it;
    return 0;
}

// Sets stages_of_flow along with the creation, since the trace check would otherwise compare
// against the previous flow's length.
tagHTTFLOW *make_flow(int stages, T_ThreadFlowHook hook = nullptr, void *context = nullptr)
{
    stages_of_flow = stages;
    return T_CreateThreadFlow(stages, hook, context, nullptr, 0);
}

// Waits until the flow reports idle (parked at the end of the input).
bool wait_idle(tagHTTFLOW *f, DWORD ms = 20000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        int idle = 0;
        T_CheckThreadFlow(f, 0, nullptr, &idle, nullptr);
        if (idle) return true;
        // Unsigned subtraction gives the right span even when the tick count wraps to 0 in
        // between.
        if (GetTickCount() - start > ms) return false;
        Sleep(5);
    }
}

// Waits until some worker has failed; returns its status.
int wait_status(tagHTTFLOW *f, DWORD ms = 20000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        int status = 0;
        T_CheckThreadFlow(f, 0, nullptr, nullptr, &status);
        if (status) return status;
        if (GetTickCount() - start > ms) return 0;
        Sleep(5);
    }
}

void close_flow(tagHTTFLOW *f, int expected_outcome = 0)
{
    // No test expects 99, so a close that leaves the outcome unwritten fails the comparison below.
    int outcome = 99;
    EXPECT_EQ(T_CloseThreadFlow(f, 0, &outcome), 1) << T_GetLastError() << " " << prompt();
    EXPECT_EQ(outcome, expected_outcome);
}

TEST(ThreadFlow, ArgumentFaults)
{
    EXPECT_EQ(T_CreateThreadFlow(1, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17496u);
    EXPECT_EQ(prompt(), "#47");
    EXPECT_EQ(T_CreateThreadFlow(0, nullptr, nullptr, "..\\app\\pipe.c", 31), nullptr);
    EXPECT_EQ(prompt(), "{31@pipe.c}#47");

    tagHTTFLOW *f = make_flow(2);
    ASSERT_NE(f, nullptr);
    for (tagHTTFLOW *flow : {static_cast<tagHTTFLOW *>(nullptr), f}) {
        T_ClearError();
        EXPECT_EQ(T_StartThreadFlow(flow, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(prompt(), "#48");
    }
    T_ClearError();
    int status = 5;
    EXPECT_EQ(T_PauseThreadFlow(nullptr, 1, 0, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(prompt(), "#49");

    int count = 5, idle = 5;
    status = 5;
    EXPECT_EQ(T_CheckThreadFlow(nullptr, 0, &count, &idle, &status), 0u);
    EXPECT_EQ(count + idle + status, 0);
    EXPECT_EQ(T_CheckThreadFlow(f, 0, &count, &idle, &status), 0u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(idle, 1); // not started
    EXPECT_EQ(status, 0);

    int outcome = 7;
    EXPECT_EQ(T_CloseThreadFlow(nullptr, 0, &outcome), 1);
    EXPECT_EQ(outcome, 0);
    close_flow(f);
}

TEST(ThreadFlow, ManyItemsPassEveryStageInProductionOrder)
{
    const int stage_counts[] = {2, 5};
    for (int stages : stage_counts) {
        tagHTTFLOW *f = make_flow(stages);
        ASSERT_NE(f, nullptr);
        Work w;
        w.total = 2000;
        ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1);
        // Idle means that the last stage has finished its work, which is why seen can be read
        // below without a lock.
        ASSERT_TRUE(wait_idle(f)) << stages;
        ASSERT_EQ(w.seen.size(), 2000u) << stages;
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(w.seen[i], i) << stages;
        EXPECT_EQ(w.wrong.load(), 0);
        EXPECT_EQ(w.disposed.load(), 0);
        // every call counted twice; stage 0 also ran the call that ended the input
        EXPECT_EQ(T_CheckThreadFlow(f, 0, nullptr, nullptr, nullptr), 2u * 2000);
        // A stage's counter goes up on entry and again on exit, so it is odd while a worker is
        // inside. The input ended together with item 1999, so 2000 calls leave 4000 here.
        EXPECT_EQ(T_CheckThreadFlow(f, stages - 1, nullptr, nullptr, nullptr), 2u * 2000);
        // Stages are numbered from 0 to stages - 1; an index past the end reads as 0.
        EXPECT_EQ(T_CheckThreadFlow(f, stages, nullptr, nullptr, nullptr), 0u);
        close_flow(f);
    }
}

// Context of count_hook, which runs on the workers. They may start at the same moment, hence the
// atomic counters and the lock around the set.
struct HookCount {
    std::atomic<int> starts{0}, ends{0};
    std::set<unsigned long> threads;
    CRITICAL_SECTION lock;
    int start_result = 1;
    int raise_at_start = 0;
    HookCount() { InitializeCriticalSection(&lock); }
    ~HookCount() { DeleteCriticalSection(&lock); }
};

int NUVCALL count_hook(void *context, int starting)
{
    auto *h = static_cast<HookCount *>(context);
    if (!starting) {
        ++h->ends;
        return 1;
    }
    ++h->starts;
    EnterCriticalSection(&h->lock);
    h->threads.insert(GetCurrentThreadId());
    LeaveCriticalSection(&h->lock);
    // Raised after the lock has been left; a thread that ended while owning it could block the
    // hook calls of the other workers.
    if (h->raise_at_start) *static_cast<volatile int *>(nullptr) = 1;
    return h->start_result;
}

TEST(ThreadFlow, RestartAfterTheEndOfInputRunsOnTheSameWorkers)
{
    struct Case {
        const char *name;
        int end_empty;
    } cases[] = {{"end with the last item", 0}, {"end with nothing", 1}};
    for (const Case &c : cases) {
        HookCount h;
        tagHTTFLOW *f = make_flow(3, count_hook, &h);
        ASSERT_NE(f, nullptr);
        Work first, second;
        first.total = 10;
        second.total = 4;
        // Whichever way the input ends, the workers have to park and be ready for another start.
        first.end_empty = second.end_empty = c.end_empty;
        ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &first, nullptr), 1) << c.name;
        ASSERT_TRUE(wait_idle(f)) << c.name;
        ASSERT_EQ(first.seen.size(), 10u) << c.name;
        int idle = 0;
        T_CheckThreadFlow(f, 0, nullptr, &idle, nullptr);
        EXPECT_EQ(idle, 1);

        ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &second, nullptr), 1) << c.name << " " << prompt();
        ASSERT_TRUE(wait_idle(f)) << c.name;
        std::vector<int> expected{0, 1, 2, 3};
        EXPECT_EQ(second.seen, expected) << c.name;
        EXPECT_EQ(first.seen.size(), 10u) << "the old argument was used again";
        close_flow(f);
        // three workers in all, started once each, served both runs
        EXPECT_EQ(h.starts.load(), 3) << c.name;
        EXPECT_EQ(h.ends.load(), 3) << c.name;
        EXPECT_EQ(h.threads.size(), 3u);
        // The set holds the ids of the workers that called the start hook, so the thread that
        // recorded the second run has to be among them.
        for (unsigned long t : second.threads) EXPECT_TRUE(h.threads.count(t)) << c.name;
    }
}

TEST(ThreadFlow, RestartWhileItemsAreInFlightFails)
{
    tagHTTFLOW *f = make_flow(3);
    ASSERT_NE(f, nullptr);
    Work w, other;
    w.total = 5;
    // This is a manual-reset event, so a single SetEvent lets all 5 items through stage 1; an
    // auto-reset event would release one wait.
    w.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1);
    // Waits up to 10 s for stage 1's counter to turn odd, which shows its worker held at the gate.
    // The second start has to be tried in that state, or it could find the flow idle and succeed.
    const DWORD start = GetTickCount();
    while (T_CheckThreadFlow(f, 1, nullptr, nullptr, nullptr) % 2 == 0 && GetTickCount() - start < 10000) Sleep(2);
    EXPECT_EQ(T_CheckThreadFlow(f, 1, nullptr, nullptr, nullptr) % 2, 1u) << "stage 1 is not entered";
    int idle = 1;
    T_CheckThreadFlow(f, 0, nullptr, &idle, nullptr);
    EXPECT_EQ(idle, 0);
    EXPECT_EQ(T_StartThreadFlow(f, stage_routine, &other, nullptr), 0);
    EXPECT_EQ(T_GetLastError(), 17912u);
    SetEvent(w.gate);
    ASSERT_TRUE(wait_idle(f));
    EXPECT_EQ(w.seen.size(), 5u);
    // The refused start must not have called stage 0 with its argument.
    EXPECT_EQ(other.made.load(), 0);
    close_flow(f);
    CloseHandle(w.gate);
}

TEST(ThreadFlow, WorkerErrorsReachTheCaller)
{
    struct Case {
        const char *name;
        int fail_stage, raise_stage;
        unsigned long code;
        int status, outcome;
    } cases[] = {
        {"stage 1 returns -1", 1, -1, 17403, 1, 0},
        {"stage 1 raises", -1, 1, 17911, -1, -1},
    };
    // A returned -1 gives status 1 with the stage's own code 17403, and the close still ends with
    // 0. An exception gives status -1 with 17911, and the close reports -1 as well.
    for (const Case &c : cases) {
        tagHTTFLOW *f = make_flow(3);
        ASSERT_NE(f, nullptr);
        Work w; // no end of input: only the failure stops it
        w.fail_stage = c.fail_stage;
        w.raise_stage = c.raise_stage;
        w.fail_at = 3;
        ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1);
        // Cleared here so that the code compared below has to come from the check inside
        // wait_status.
        T_ClearError();
        ASSERT_EQ(wait_status(f), c.status) << c.name;
        EXPECT_EQ(T_GetLastError(), c.code) << c.name;
        if (c.status == 1) {
            EXPECT_NE(prompt().find("bad item"), std::string::npos) << prompt();
        }

        // the pause hands the error over too, and stops what is left
        T_ClearError();
        int status = 0;
        EXPECT_EQ(T_PauseThreadFlow(f, 0, 0, &status), 1) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(T_GetLastError(), c.code) << c.name;
        int idle = 0;
        T_CheckThreadFlow(f, 0, nullptr, &idle, nullptr);
        EXPECT_EQ(idle, 1);
        close_flow(f, c.outcome);

        // items 0 to 2 are done; what stage 0 made after item 3 was released
        ASSERT_GE(w.seen.size(), 3u) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(w.seen[i], i);
        for (int n : w.seen) EXPECT_NE(n, 3) << c.name;
        const int lost = c.status == -1 ? 1 : 0; // the raising call keeps its item
        // If stage 0 made 6 items and item 3 failed, 3 were seen and 3 disposed of. After an
        // exception it is 3 seen, 2 disposed of and 1 lost, which is again 6.
        EXPECT_EQ(w.made.load(), static_cast<int>(w.seen.size()) + w.disposed.load() + lost) << c.name;
        if (c.status == 1) {
            // item 3 itself was made for stage 2 when stage 1 failed
            EXPECT_NE(std::find(w.dispose_stages.begin(), w.dispose_stages.end(), -2), w.dispose_stages.end());
        }
        for (int k : w.dispose_stages) EXPECT_LT(k, 0);
    }
}

TEST(ThreadFlow, HookFailures)
{
    struct Case {
        const char *name;
        int start_result, raise_at_start;
        unsigned long code;
        int status, outcome;
    } cases[] = {{"hook returns 0", 0, 0, 17909, 1, 0}, {"hook raises", 1, 1, 17910, -1, -1}};
    for (const Case &c : cases) {
        HookCount h;
        h.start_result = c.start_result;
        h.raise_at_start = c.raise_at_start;
        tagHTTFLOW *f = make_flow(2, count_hook, &h);
        ASSERT_NE(f, nullptr);
        Work w;
        // The start succeeds although the hook is going to fail: the hook runs on the workers, so
        // its failure shows up later through the status.
        ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1) << c.name;
        T_ClearError();
        EXPECT_EQ(wait_status(f), c.status) << c.name;
        EXPECT_EQ(T_GetLastError(), c.code) << c.name;
        // A worker whose start hook failed must not enter a stage, so no item has been made.
        EXPECT_EQ(w.made.load(), 0) << c.name;
        close_flow(f, c.outcome);
    }
}

TEST(ThreadFlow, PauseFreezesTheFlowUntilItIsStartedAgain)
{
    tagHTTFLOW *f = make_flow(3);
    ASSERT_NE(f, nullptr);
    Work w; // endless
    w.stage0_sleep = 1;
    ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1);
    Sleep(100);
    ASSERT_EQ(T_PauseThreadFlow(f, 1, 0, nullptr), 1);
    EXPECT_EQ(T_PauseThreadFlow(f, 1, 0, nullptr), 1); // already paused
    unsigned int counters[3];
    // Even counters show that the pause returned after the workers had left their stages, not
    // while one was still inside.
    for (int k = 0; k < 3; ++k) {
        counters[k] = T_CheckThreadFlow(f, k, nullptr, nullptr, nullptr);
        EXPECT_EQ(counters[k] % 2, 0u) << "a worker is inside stage " << k;
    }
    EXPECT_GT(counters[2], 0u);
    int idle = 0;
    T_CheckThreadFlow(f, 0, nullptr, &idle, nullptr);
    EXPECT_EQ(idle, 1);
    Sleep(200);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(T_CheckThreadFlow(f, k, nullptr, nullptr, nullptr), counters[k]);
    // Taken while the flow is frozen; the final count has to be higher, which proves that the
    // second start moved items again.
    const size_t before = w.seen.size();

    ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1) << prompt();
    Sleep(200);
    EXPECT_GT(T_CheckThreadFlow(f, 2, nullptr, nullptr, nullptr), counters[2]);

    // a pause with stop ends the workers; the items in flight are released
    int status = 5;
    ASSERT_EQ(T_PauseThreadFlow(f, 1, 1, &status), 1);
    EXPECT_EQ(status, 0);
    T_CheckThreadFlow(f, 0, nullptr, &idle, nullptr);
    EXPECT_EQ(idle, 1);
    close_flow(f);
    EXPECT_GT(w.seen.size(), before);
    EXPECT_EQ(w.made.load(), static_cast<int>(w.seen.size()) + w.disposed.load());
    // The second start does not reset made, so an item dropped at the first pause would leave a
    // gap here. Items released by the stop must therefore come after the last number seen.
    for (size_t i = 0; i < w.seen.size(); ++i) ASSERT_EQ(w.seen[i], static_cast<int>(i));
}

// The flow passes the start argument to its idle routine. The field is shared with the last
// stage's trace check, so a test that uses this routine cannot judge traces by it.
void NUVCALL count_idle(void *argument)
{
    ++static_cast<Work *>(argument)->wrong; // counts the calls here
}

TEST(ThreadFlow, PauseWaitsForTheEndOfInputCallingTheIdleRoutine)
{
    tagHTTFLOW *f = make_flow(2);
    ASSERT_NE(f, nullptr);
    Work w, again;
    w.total = 20;
    w.stage0_sleep = 20; // about 400 ms of input
    again.total = 3;
    ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, count_idle), 1);
    // With 0 as the second argument the pause lets the input run out first, so 20 items can be
    // expected without a wait_idle. The endless flows are paused with 1.
    ASSERT_EQ(T_PauseThreadFlow(f, 0, 0, nullptr), 1);
    EXPECT_EQ(w.seen.size(), 20u);
    EXPECT_GE(w.wrong.load(), 1) << "the idle routine was not called";
    // parked and paused: the start passes the barrier and lets the stages go
    ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &again, nullptr), 1) << prompt();
    ASSERT_TRUE(wait_idle(f));
    EXPECT_EQ(again.seen.size(), 3u);
    close_flow(f);
}

TEST(ThreadFlow, StartAfterAFailureStartsNewWorkers)
{
    tagHTTFLOW *f = make_flow(2);
    ASSERT_NE(f, nullptr);
    Work bad, good;
    bad.fail_stage = 1;
    bad.fail_at = 0;
    good.total = 6;
    ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &bad, nullptr), 1);
    ASSERT_EQ(wait_status(f), 1);
    // the failed run is stopped first: its workers may still be ending
    int status = 0;
    // The 1 as the third argument ends the workers; the pause still delivers the status and the
    // error of the run it stops.
    ASSERT_EQ(T_PauseThreadFlow(f, 0, 1, &status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(T_GetLastError(), 17403u);
    ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &good, nullptr), 1) << prompt();
    ASSERT_TRUE(wait_idle(f));
    EXPECT_EQ(good.seen.size(), 6u);
    status = 5;
    // The new start must have wiped the old failure, and the 5 proves that the status is written.
    T_CheckThreadFlow(f, 0, nullptr, nullptr, &status);
    EXPECT_EQ(status, 0);
    close_flow(f);
}

TEST(ThreadFlow, CloseWaitsForAWorkerInsideAStageUnlessForced)
{
    tagHTTFLOW *f = make_flow(3);
    ASSERT_NE(f, nullptr);
    Work w;
    // The gate is not opened in this test, so the worker stays inside stage 1 for up to 30 s,
    // longer than the close is willing to wait.
    w.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1);
    const DWORD start = GetTickCount();
    while (T_CheckThreadFlow(f, 1, nullptr, nullptr, nullptr) % 2 == 0 && GetTickCount() - start < 10000) Sleep(2);
    int outcome = 0;
    const DWORD before = GetTickCount();
    // A refused close leaves the flow in place, so f is still valid for the forced close below.
    EXPECT_EQ(T_CloseThreadFlow(f, 0, &outcome), 0);
    const DWORD spent = GetTickCount() - before;
    EXPECT_EQ(T_GetLastError(), 17913u);
    EXPECT_EQ(outcome, 1);
    EXPECT_GE(spent, 4500u);
    // The limit of 20 s lies below the gate's 30 s, so the close must have given up by itself and
    // not seen the worker leave.
    EXPECT_LT(spent, 20000u);
    outcome = 99;
    EXPECT_EQ(T_CloseThreadFlow(f, 1, &outcome), 1) << prompt();
    EXPECT_EQ(outcome, 0);
    CloseHandle(w.gate);
}

TEST(ThreadFlow, ClosingAParkedOrPausedFlow)
{
    for (int pause = 0; pause <= 1; ++pause) {
        tagHTTFLOW *f = make_flow(4);
        ASSERT_NE(f, nullptr);
        Work w;
        // The parked case makes 8 items and runs dry. The paused case needs endless input, so that
        // the close can meet items still on their way between stages.
        w.total = pause ? 0 : 8;
        ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1);
        if (pause) {
            Sleep(50);
            ASSERT_EQ(T_PauseThreadFlow(f, 1, 0, nullptr), 1);
        } else {
            ASSERT_TRUE(wait_idle(f));
        }
        close_flow(f);
        EXPECT_EQ(w.made.load(), static_cast<int>(w.seen.size()) + w.disposed.load()) << pause;
    }
}

struct Blocker {
    HANDLE gate;
};

// Keeps a pool worker occupied until the gate opens, so that the pool has none to give to the
// flow.
void NUVCALL block_task(void *argument, int)
{
    WaitForSingleObject(static_cast<Blocker *>(argument)->gate, 30000);
}

// Runs on the worker itself, so the id it reads is that worker's own. The context has to be an
// atomic counter, because several workers may call this at once.
int NUVCALL routine_id_hook(void *context, int starting)
{
    if (starting) {
        unsigned long id = 0;
        T_GetThreadRoutineID(&id, nullptr);
        if (id == 0x4711) ++*static_cast<std::atomic<int> *>(context);
    }
    return 1;
}

TEST(ThreadFlow, WorkersOnAnAttachedPool)
{
    // a pool with room: the workers are its tasks and carry the flow's ids
    {
        // The pool is as large as the flow has stages, so the start takes the whole of it and
        // leaves no worker free.
        tagHTTPOOL *pool = T_CreateThreadPool(3, 0, nullptr, 0);
        ASSERT_NE(pool, nullptr);
        std::atomic<int> marked{0};
        tagHTTFLOW *f = make_flow(3, routine_id_hook, &marked);
        ASSERT_NE(f, nullptr);
        T_CustomThreadFlow(f, 0x4711, 0xFFFFFFFFul, pool);
        Work w;
        w.total = 50;
        ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1);
        EXPECT_EQ(T_AvailThreadPool(pool, nullptr, nullptr), 0);
        ASSERT_TRUE(wait_idle(f));
        EXPECT_EQ(w.seen.size(), 50u);
        EXPECT_EQ(marked.load(), 3);
        close_flow(f);
        int outcome = 9;
        EXPECT_EQ(T_CloseThreadPool(pool, 0, &outcome), 1);
    }
    // a busy pool that does not wait: the flow starts threads of its own;
    // one that waits and runs out of time fails the start with 17498
    for (unsigned long allot_wait : {0ul, 50ul}) {
        tagHTTPOOL *pool = T_CreateThreadPool(1, allot_wait, nullptr, 0);
        ASSERT_NE(pool, nullptr);
        Blocker b{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
        ASSERT_EQ(T_AllotThreadPool(pool, block_task, &b, nullptr), 1);
        tagHTTFLOW *f = make_flow(2);
        ASSERT_NE(f, nullptr);
        T_CustomThreadFlow(f, 0xFFFFFFFFul, 0xFFFFFFFFul, pool);
        Work w;
        w.total = 5;
        T_ClearError();
        if (allot_wait == 0) {
            ASSERT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 1) << prompt();
            ASSERT_TRUE(wait_idle(f));
            EXPECT_EQ(w.seen.size(), 5u);
        } else {
            EXPECT_EQ(T_StartThreadFlow(f, stage_routine, &w, nullptr), 0);
            EXPECT_EQ(T_GetLastError(), 17498u) << prompt();
            EXPECT_EQ(w.made.load(), 0);
        }
        close_flow(f);
        // Opened after the flow is closed, so the pool stays busy through the whole case; the
        // unforced pool close then needs the task to return.
        SetEvent(b.gate);
        int outcome = 9;
        EXPECT_EQ(T_CloseThreadPool(pool, 0, &outcome), 1);
        CloseHandle(b.gate);
    }
}

} // namespace
