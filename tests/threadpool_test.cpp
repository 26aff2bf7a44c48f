/*
 * Runs the thread pool calls against real worker threads: allotting with and without a wait,
 * reducing, idle time-outs, tasks that raise, and closing. Task functions receive an argument
 * record and an abandon flag; they report through atomics in that record, which the test thread
 * polls with bounded loops. Records are mostly locals of the test, so a test waits for its tasks,
 * or closes the pool, before they go out of scope. Thread handles obtained from an allot are
 * references of the caller and are closed separately from the pool.
 */
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

// A task that blocks until the gate opens, counting how many are inside.
struct Gate {
    // A manual-reset event: once released it stays open, so it frees all waiting tasks and lets
    // tasks allotted later pass straight through.
    HANDLE open = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> inside{0}, done{0};
    std::atomic<unsigned long> thread{0};
    ~Gate() { CloseHandle(open); }
    void release() { SetEvent(open); }
    // Polls for about 5 seconds at most and reports whether the count was reached, so a stuck
    // worker fails the test instead of hanging it.
    bool wait_inside(int n) const
    {
        for (int i = 0; i < 1000 && inside.load() < n; ++i) Sleep(5);
        return inside.load() >= n;
    }
    bool wait_done(int n) const
    {
        for (int i = 0; i < 1000 && done.load() < n; ++i) Sleep(5);
        return done.load() >= n;
    }
};

// The count inside rises before the wait, so wait_inside(n) means that n workers are occupied. The
// count done rises last, after which the task no longer touches the Gate and its owner may destroy
// it.
void NUVCALL gated(void *argument, int abandon)
{
    auto *g = static_cast<Gate *>(argument);
    if (abandon) return;
    g->thread = GetCurrentThreadId();
    ++g->inside;
    WaitForSingleObject(g->open, 30000);
    --g->inside;
    ++g->done;
}

// Sleeps longer than the close without force is prepared to wait.
void NUVCALL sleep_long(void *, int abandon)
{
    if (!abandon) Sleep(10000);
}

// Workers the pool has, as T_AvailThreadPool reports them.
int workers(tagHTTPOOL *pool)
{
    // Stays -1 if the call does not write the count, which none of the callers expects.
    int n = -1;
    T_AvailThreadPool(pool, nullptr, &n);
    return n;
}

void close_pool(tagHTTPOOL *pool)
{
    int outcome = -1;
    EXPECT_EQ(T_CloseThreadPool(pool, 0, &outcome), 1);
    EXPECT_EQ(outcome, 0);
}

void NUVCALL no_task(void *, int) {}

TEST(ThreadPool, ArgumentFaults)
{
    // A pool needs a maximum of at least one worker; 0 and negative numbers are both refused.
    EXPECT_EQ(T_CreateThreadPool(0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17496u);
    EXPECT_EQ(prompt(), "#40");
    // the caller's location stands in the prompt when given
    EXPECT_EQ(T_CreateThreadPool(-3, 0, "..\\app\\main.c", 77), nullptr);
    EXPECT_EQ(prompt(), "{77@main.c}#40");
    EXPECT_EQ(T_CreateThreadPool(0, 0, "", 78), nullptr);
    EXPECT_EQ(prompt(), "#40");

    EXPECT_EQ(T_AvailThreadPool(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(prompt(), "#41");

    tagHTTPOOL *pool = T_CreateThreadPool(2, 0, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    // Starts as a non-null value to show that a refused allot resets the caller's handle to null.
    tagHTTHREAD *h = reinterpret_cast<tagHTTHREAD *>(1);
    EXPECT_EQ(T_AllotThreadPool(pool, nullptr, nullptr, &h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(prompt(), "#42");
    EXPECT_EQ(T_AllotThreadPool(nullptr, no_task, nullptr, nullptr), 0);
    EXPECT_EQ(prompt(), "#42");

    // A null pool is accepted here and by the close: reducing gives 0 workers, and closing
    // succeeds with outcome 0.
    EXPECT_EQ(T_ReduceThreadPool(nullptr, 0, 0), 0);
    int outcome = 7;
    EXPECT_EQ(T_CloseThreadPool(nullptr, 0, &outcome), 1);
    EXPECT_EQ(outcome, 0);
    int max = 0;
    // Availability counts room for workers not yet started, so a fresh pool of two reports 2 while
    // it has no worker at all.
    EXPECT_EQ(T_AvailThreadPool(pool, &max, nullptr), 2);
    EXPECT_EQ(max, 2);
    EXPECT_EQ(workers(pool), 0);
    close_pool(pool);
}

TEST(ThreadPool, BusyPoolWithoutWaitRefusesAtOnce)
{
    tagHTTPOOL *pool = T_CreateThreadPool(2, 0, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    Gate gate;
    ASSERT_EQ(T_AllotThreadPool(pool, gated, &gate, nullptr), 1);
    ASSERT_EQ(T_AllotThreadPool(pool, gated, &gate, nullptr), 1);
    // Both tasks must be inside before availability is read, as it is the occupied workers that
    // bring it to 0.
    ASSERT_TRUE(gate.wait_inside(2));
    int max = 0, count = 0;
    EXPECT_EQ(T_AvailThreadPool(pool, &max, &count), 0);
    EXPECT_EQ(count, 2);

    const DWORD start = GetTickCount();
    EXPECT_EQ(T_AllotThreadPool(pool, gated, &gate, nullptr), 0);
    // With a wait of 0 the refusal has to come back promptly, and with 17498, not the code of a
    // wait that ran out.
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(T_GetLastError(), 17498u);

    gate.release();
    ASSERT_TRUE(gate.wait_done(2));
    // the workers stay and take the next tasks
    for (int i = 0; i < 50 && T_AvailThreadPool(pool, nullptr, nullptr) < 2; ++i) Sleep(10);
    EXPECT_EQ(T_AvailThreadPool(pool, nullptr, &count), 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(T_AllotThreadPool(pool, gated, &gate, nullptr), 1);
    EXPECT_EQ(T_AllotThreadPool(pool, gated, &gate, nullptr), 1);
    // The count is never reset: two tasks from the first round and two from this one make four.
    ASSERT_TRUE(gate.wait_done(4));
    EXPECT_EQ(workers(pool), 2);
    close_pool(pool);
}

// Argument of timed(). The finish time doubles as the completion flag, with 0 meaning not finished
// yet.
struct Timed {
    DWORD sleep_ms;
    std::atomic<unsigned long> thread{0};
    std::atomic<DWORD> finished{0};
};

void NUVCALL timed(void *argument, int abandon)
{
    auto *t = static_cast<Timed *>(argument);
    if (abandon) return;
    // Stored before finished, so a test that sees a finish time can rely on the thread id as well.
    t->thread = GetCurrentThreadId();
    Sleep(t->sleep_ms);
    t->finished = GetTickCount();
}

TEST(ThreadPool, WaitingAllotRunsOnTheWorkerThatBecameIdle)
{
    // 0xFFFFFFFF lets an allot wait without limit for a worker to become idle.
    tagHTTPOOL *pool = T_CreateThreadPool(1, 0xFFFFFFFFul, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    Timed first{400}, second{0};
    tagHTTHREAD *h1 = nullptr, *h2 = nullptr;
    ASSERT_EQ(T_AllotThreadPool(pool, timed, &first, &h1), 1);
    ASSERT_NE(h1, nullptr);
    // Blocks for the rest of the first task's 400 ms, as the single worker is busy until then.
    ASSERT_EQ(T_AllotThreadPool(pool, timed, &second, &h2), 1);
    // handed over only once the first had finished
    EXPECT_NE(first.finished.load(), 0u);
    for (int i = 0; i < 500 && !second.finished; ++i) Sleep(5);
    EXPECT_EQ(second.thread.load(), first.thread.load());
    // One worker means one handle value, yet each successful allot gave out a reference of its
    // own; that is why both h1 and h2 are closed at the end.
    EXPECT_EQ(h2, h1);
    EXPECT_EQ(T_CheckThreadActive(h1), 1);
    close_pool(pool);
    // the caller's references outlive the pool
    for (int i = 0; i < 500 && T_CheckThreadActive(h1); ++i) Sleep(5);
    EXPECT_EQ(T_CheckThreadActive(h1), 0);
    T_CloseThreadHandle(h1);
    T_CloseThreadHandle(h2);
}

TEST(ThreadPool, AllotWaitRunsOut)
{
    tagHTTPOOL *pool = T_CreateThreadPool(1, 300, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    Gate gate;
    ASSERT_EQ(T_AllotThreadPool(pool, gated, &gate, nullptr), 1);
    ASSERT_TRUE(gate.wait_inside(1));
    const DWORD start = GetTickCount();
    EXPECT_EQ(T_AllotThreadPool(pool, gated, &gate, nullptr), 0);
    const DWORD elapsed = GetTickCount() - start;
    // A pool with a finite wait reports 17058 when it runs out, whereas a pool with a wait of 0
    // reports 17498.
    EXPECT_EQ(T_GetLastError(), 17058u);
    // Leaves 50 ms of slack under the 300 for the coarse steps of the tick count.
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 5000u);
    gate.release();
    close_pool(pool);
}

// Starts n workers and leaves them idle.
void fill(tagHTTPOOL *pool, int n)
{
    // Holds all n tasks inside at the same time, which forces n workers to exist. Without it a
    // quick worker could take the next task and fewer would start.
    Gate gate;
    // A failed assertion in this helper returns from the helper only; the calling test goes on.
    for (int i = 0; i < n; ++i) ASSERT_EQ(T_AllotThreadPool(pool, gated, &gate, nullptr), 1);
    ASSERT_TRUE(gate.wait_inside(n));
    gate.release();
    ASSERT_TRUE(gate.wait_done(n));
    for (int i = 0; i < 200 && T_AvailThreadPool(pool, nullptr, nullptr) < n; ++i) Sleep(5);
}

TEST(ThreadPool, ReduceQuitsIdleWorkers)
{
    tagHTTPOOL *pool = T_CreateThreadPool(3, 0, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    fill(pool, 3);
    EXPECT_EQ(workers(pool), 3);
    // none has been idle that long
    EXPECT_EQ(T_ReduceThreadPool(pool, 3600, 0), 3);
    EXPECT_EQ(workers(pool), 3);
    // an idle time-out is only taken while the pool has no worker
    EXPECT_EQ(T_ReduceThreadPool(pool, 3600, 1), 3);

    // Occupies one of the three workers, so that the reduction to come has two idle ones to end
    // and one to leave alone.
    Gate busy;
    ASSERT_EQ(T_AllotThreadPool(pool, gated, &busy, nullptr), 1);
    ASSERT_TRUE(busy.wait_inside(1));
    EXPECT_EQ(T_ReduceThreadPool(pool, 0, 0), 1); // the busy one stays
    EXPECT_EQ(workers(pool), 1);
    busy.release();
    ASSERT_TRUE(busy.wait_done(1));
    // Reaches 3 although one worker is left, because slots without a worker count as available
    // too. It tells that the busy one is idle again.
    for (int i = 0; i < 200 && T_AvailThreadPool(pool, nullptr, nullptr) < 3; ++i) Sleep(5);
    EXPECT_EQ(T_ReduceThreadPool(pool, 0, 0), 0);
    EXPECT_EQ(workers(pool), 0);
    // new workers start for the next tasks
    fill(pool, 2);
    EXPECT_EQ(workers(pool), 2);
    close_pool(pool);
}

TEST(ThreadPool, IdleTimeOutEndsWorkersByThemselves)
{
    tagHTTPOOL *pool = T_CreateThreadPool(2, 0, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    // Sets an idle time-out of two seconds. It is done before the first allot, since a pool that
    // has workers does not take it.
    EXPECT_EQ(T_ReduceThreadPool(pool, 2, 1), 0);
    Timed task{0};
    tagHTTHREAD *h = nullptr;
    ASSERT_EQ(T_AllotThreadPool(pool, timed, &task, &h), 1);
    for (int i = 0; i < 500 && !task.finished; ++i) Sleep(5);
    const DWORD idle = GetTickCount();
    EXPECT_EQ(workers(pool), 1);
    while (T_CheckThreadActive(h) && GetTickCount() - idle < 10000) Sleep(20);
    const DWORD lasted = GetTickCount() - idle;
    EXPECT_EQ(T_CheckThreadActive(h), 0);
    // The window around two seconds is wide on both sides: ending too early means the time-out was
    // not kept, ending too late that it did not work.
    EXPECT_GE(lasted, 1000u);
    EXPECT_LT(lasted, 6000u);
    EXPECT_EQ(workers(pool), 0);
    // Closed before h is used for the next allot, which overwrites it.
    T_CloseThreadHandle(h);

    // a worker idle for less than the time-out takes the next task
    Timed next{0};
    ASSERT_EQ(T_AllotThreadPool(pool, timed, &next, &h), 1);
    for (int i = 0; i < 500 && !next.finished; ++i) Sleep(5);
    // A quarter of the time-out, so the worker must still be there to take the next task.
    Sleep(500);
    Timed again{0};
    tagHTTHREAD *h2 = nullptr;
    ASSERT_EQ(T_AllotThreadPool(pool, timed, &again, &h2), 1);
    for (int i = 0; i < 500 && !again.finished; ++i) Sleep(5);
    EXPECT_EQ(again.thread.load(), next.thread.load());
    T_CloseThreadHandle(h);
    T_CloseThreadHandle(h2);
    close_pool(pool);
}

// Tasks that raise: each is called again with 1 so that it can release its
// argument, and its worker ends.
struct Raising {
    // Selects the exception: 0 writes through a null pointer, 1 divides by zero, and other values
    // call RaiseException.
    int kind;
    std::atomic<int> runs{0}, abandons{0};
    std::atomic<unsigned long> thread{0};
};

// Volatile, so that the compiler cannot work out the division beforehand and has to leave it to
// fail at run time.
volatile int g_zero = 0;

void NUVCALL raising(void *argument, int abandon)
{
    auto *r = static_cast<Raising *>(argument);
    // The second call, made after the exception. It only counts, and must return before the code
    // that raises.
    if (abandon) {
        ++r->abandons;
        return;
    }
    ++r->runs;
    r->thread = GetCurrentThreadId();
    T_SetLastError(17403, "before the fault", nullptr, 0);
    switch (r->kind) {
    case 0: *static_cast<volatile int *>(nullptr) = 1; break;
    case 1: r->runs += 10 / g_zero; break;
    default: RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr); break;
    }
}

TEST(ThreadPool, TaskThatRaisesIsAbandonedAndItsWorkerEnds)
{
    // The unlimited wait lets the next allot hold on until the slot of the ended worker is free
    // again.
    tagHTTPOOL *pool = T_CreateThreadPool(1, 0xFFFFFFFFul, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    const char *names[] = {"access violation", "divide by zero", "foreign C++ exception"};
    for (int kind = 0; kind < 3; ++kind) {
        Raising r;
        r.kind = kind;
        tagHTTHREAD *h = nullptr;
        ASSERT_EQ(T_AllotThreadPool(pool, raising, &r, &h), 1) << names[kind];
        // The handle keeps its meaning after the worker has ended, so the test can poll it to see
        // the thread go.
        for (int i = 0; i < 1000 && T_CheckThreadActive(h); ++i) Sleep(5);
        EXPECT_EQ(T_CheckThreadActive(h), 0) << names[kind];
        EXPECT_EQ(r.runs.load(), 1) << names[kind];
        // Exactly one call with the flag: none would leak a task's argument, and two would release
        // it twice.
        EXPECT_EQ(r.abandons.load(), 1) << names[kind];
        T_CloseThreadHandle(h);

        // the next task gets a new worker
        Timed next{0};
        ASSERT_EQ(T_AllotThreadPool(pool, timed, &next, nullptr), 1) << names[kind];
        for (int i = 0; i < 500 && !next.finished; ++i) Sleep(5);
        EXPECT_NE(next.thread.load(), 0u) << names[kind];
        EXPECT_NE(next.thread.load(), r.thread.load()) << names[kind];
        EXPECT_EQ(workers(pool), 1) << names[kind];
        // Ends the worker just used, so each kind of exception starts with a pool that has no
        // workers.
        EXPECT_EQ(T_ReduceThreadPool(pool, 0, 0), 0) << names[kind];
    }
    close_pool(pool);
}

TEST(ThreadPool, CloseWaitsForRunningTasks)
{
    tagHTTPOOL *pool = T_CreateThreadPool(3, 0, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    fill(pool, 2); // idle workers end at once
    Timed task{700};
    ASSERT_EQ(T_AllotThreadPool(pool, timed, &task, nullptr), 1);
    // Lets the task start, so the close meets a running task and not just idle workers.
    Sleep(50);
    const DWORD start = GetTickCount();
    int outcome = -1;
    EXPECT_EQ(T_CloseThreadPool(pool, 0, &outcome), 1);
    EXPECT_EQ(outcome, 0);
    // The close returned 1, so the task must have slept its full 700 ms and stored the time before
    // the pool went away.
    EXPECT_NE(task.finished.load(), 0u); // it ran to its end
    EXPECT_LT(GetTickCount() - start, 5000u);
}

TEST(ThreadPool, CloseGivesUpOnALongTaskUnlessForced)
{
    tagHTTPOOL *pool = T_CreateThreadPool(2, 0, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    tagHTTHREAD *h = nullptr;
    ASSERT_EQ(T_AllotThreadPool(pool, sleep_long, nullptr, &h), 1);
    Sleep(100);
    const DWORD start = GetTickCount();
    int outcome = -1;
    EXPECT_EQ(T_CloseThreadPool(pool, 0, &outcome), 0);
    const DWORD waited = GetTickCount() - start;
    EXPECT_EQ(T_GetLastError(), 17499u);
    // The outcome is split by bytes: low bytes 4, 2 and 2 correspond to 0x020204, from which the
    // shifts by 8 and 16 each pick out a 2.
    EXPECT_EQ(outcome & 0xFF, 4);
    EXPECT_EQ((outcome >> 8) & 0xFF, 2);  // running its task
    EXPECT_EQ((outcome >> 16) & 0xFF, 2); // busy
    EXPECT_GE(waited, 4500u);
    // Stays under the roughly 9.9 seconds that the task still has to sleep, so a close that waited
    // for its end would fail here.
    EXPECT_LT(waited, 9000u);
    EXPECT_EQ(T_CheckThreadActive(h), 1);

    // the pool is still there, closing; force ends it
    EXPECT_EQ(T_CloseThreadPool(pool, 1, &outcome), 1);
    EXPECT_EQ(outcome, 0);
    // Read without polling: a forced close must not return while the worker is still active.
    EXPECT_EQ(T_CheckThreadActive(h), 0);
    T_CloseThreadHandle(h);
}

// Tasks allotted from several threads at once, some of them allotting more
// from inside the pool: each runs exactly once, never more at once than the
// pool has workers.
struct Stress {
    tagHTTPOOL *pool;
    // The number of tasks inside now, the highest such number seen, and the number finished.
    std::atomic<int> running{0}, most{0}, total{0};
    // Given its size by the constructor and never resized, because atomics can be neither copied
    // nor moved.
    std::vector<std::atomic<int>> runs;
    explicit Stress(size_t n) : runs(n) {}
};

struct StressItem {
    Stress *s;
    int index;
};

void NUVCALL stress_task(void *argument, int abandon)
{
    auto *item = static_cast<StressItem *>(argument);
    if (abandon) return;
    Stress *s = item->s;
    // Takes the value produced by this very increment; reading the counter again could include or
    // miss other tasks.
    const int now = ++s->running;
    // Raises the maximum without a lock. A failed exchange reloads m: with now 3 and m 1, if
    // another worker has stored 2 meanwhile, m becomes 2 and the loop tries again; had it stored
    // 3, the loop would end.
    for (int m = s->most; now > m && !s->most.compare_exchange_weak(m, now);) {}
    ++s->runs[item->index];
    // One task in fifty sleeps briefly, which makes tasks overlap and allots wait.
    if (item->index % 50 == 0) Sleep(1);
    --s->running;
    // The last access to the shared record, so it may be destroyed once total has reached the
    // number of tasks.
    ++s->total;
}

TEST(ThreadPool, ManyTasksFromSeveralThreads)
{
    // one worker: every hand-off meets the same worker
    for (int kWorkers : {1, 3}) {
        const int kThreads = 4, kEach = 1500;
        tagHTTPOOL *pool = T_CreateThreadPool(kWorkers, 0xFFFFFFFFul, __FILE__, __LINE__);
        ASSERT_NE(pool, nullptr);
        Stress s(kThreads * kEach);
        s.pool = pool;
        // Has its final size from the start, as the tasks receive pointers to the elements.
        std::vector<StressItem> items(kThreads * kEach);
        std::atomic<int> refused{0};
        {
            std::vector<std::unique_ptr<testkit::Thread>> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back(new testkit::Thread([&, t]() -> unsigned long {
                    for (int i = 0; i < kEach; ++i) {
                        StressItem &item = items[t * kEach + i];
                        // Each thread fills its own stretch of the vector, so no lock is needed:
                        // thread 2 with i = 5 writes item 3005.
                        item = {&s, t * kEach + i};
                        if (!T_AllotThreadPool(pool, stress_task, &item, nullptr)) ++refused;
                    }
                    return 0;
                }));
            for (auto &t : threads) t->join();
        }
        EXPECT_EQ(refused.load(), 0);
        // The join only shows that everything was allotted; the last tasks may still be running,
        // so up to 10 seconds are allowed for them.
        for (int i = 0; i < 2000 && s.total < kThreads * kEach; ++i) Sleep(5);
        EXPECT_EQ(s.total.load(), kThreads * kEach);
        // The maximum may stay below the limit, depending on scheduling, but must never exceed it.
        EXPECT_LE(s.most.load(), kWorkers);
        int wrong = 0;
        for (auto &r : s.runs) wrong += r.load() != 1;
        EXPECT_EQ(wrong, 0);
        EXPECT_LE(workers(pool), kWorkers);
        close_pool(pool);
    }
}

struct Nested {
    tagHTTPOOL *pool;
    Timed inner{0};
    // Starts at -1 to tell an allot that has not returned yet from one that was refused with 0.
    std::atomic<int> allotted{-1};
};

void NUVCALL allot_from_inside(void *argument, int abandon)
{
    auto *n = static_cast<Nested *>(argument);
    if (!abandon) n->allotted = T_AllotThreadPool(n->pool, timed, &n->inner, nullptr);
}

TEST(ThreadPool, TaskMayAllotOnItsOwnPool)
{
    // Two workers are needed: the outer task holds one while it allots, and with an unlimited wait
    // a single worker would be waiting for itself.
    tagHTTPOOL *pool = T_CreateThreadPool(2, 0xFFFFFFFFul, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    Nested n;
    n.pool = pool;
    ASSERT_EQ(T_AllotThreadPool(pool, allot_from_inside, &n, nullptr), 1);
    for (int i = 0; i < 500 && !n.inner.finished; ++i) Sleep(5);
    EXPECT_EQ(n.allotted.load(), 1);
    EXPECT_NE(n.inner.finished.load(), 0u);
    close_pool(pool);
}

} // namespace
