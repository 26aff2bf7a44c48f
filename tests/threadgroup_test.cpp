/*
 * Runs the thread group calls end to end: tasks are allotted to a group with a tag, worker threads
 * run them, and the test thread waits for results, tags and errors. Most tests pass a Job record
 * as the argument of job(), fetch results through collect() and finish with close_group(). Job
 * records sit on the test's stack or in a local vector while workers write to them, so a task has
 * to be collected, or its group closed, before its record goes away. Atomic counters and
 * manual-reset events let the test thread know how far a worker has got.
 */
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

// A task's argument: how long it sleeps and what it saw.
struct Job {
    DWORD sleep_ms = 0;
    HANDLE gate = nullptr;      // waited for when given
    // Becomes the return value of the task; the failing tasks further down return 0 instead.
    int succeed = 1;
    unsigned long thread = 0;
    unsigned long routine_id = 0;
    // Atomic because tests poll it from their own thread while the worker is still inside job().
    std::atomic<int> runs{0};
};

// Counts the run before anything can block, so a test can poll runs to learn that a gated job has
// started. The result is the argument itself, which lets a test check that the pointer it collects
// belongs to the tag it collects.
int NUVCALL job(void *argument, void **result)
{
    auto *j = static_cast<Job *>(argument);
    ++j->runs;
    j->thread = GetCurrentThreadId();
    T_GetThreadRoutineID(&j->routine_id, nullptr);
    // The wait is capped at 30 seconds, so a test that fails before it sets the event does not
    // leave the worker blocked for good.
    if (j->gate) WaitForSingleObject(j->gate, 30000);
    Sleep(j->sleep_ms);
    *result = j;
    return j->succeed;
}

// The return value and both outputs of one T_WaitThreadGroup call, bundled so that a test can
// compare them together.
struct Collected {
    int ok;
    int tag;
    void *result;
};

Collected collect(tagHTTGROUP *g, unsigned long timeout = 10000)
{
    // The outputs start with values that no test expects. A group with nothing to collect must
    // write tag -1 and a null result, so a call that left them alone would show up as -2 and 1.
    Collected c{0, -2, reinterpret_cast<void *>(1)};
    c.ok = T_WaitThreadGroup(g, timeout, &c.result, &c.tag);
    return c;
}

// Closes without force and checks the outcome too. The tests expect 0 after an ordinary run and -1
// once a task or a hook has raised an exception; the 99 beforehand exposes an outcome that was
// never written.
void close_group(tagHTTGROUP *g, int expected_outcome = 0)
{
    int outcome = 99;
    EXPECT_EQ(T_CloseThreadGroup(g, 0, &outcome), 1);
    EXPECT_EQ(outcome, expected_outcome);
}

int NUVCALL noop(void *, void **) { return 1; }

TEST(ThreadGroup, ArgumentFaults)
{
    EXPECT_EQ(T_CreateThreadGroup(0, nullptr, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17496u);
    EXPECT_EQ(prompt(), "#43");
    EXPECT_EQ(T_CreateThreadGroup(-1, nullptr, nullptr, 0, "..\\app\\batch.c", 12), nullptr);
    EXPECT_EQ(prompt(), "{12@batch.c}#43");
    EXPECT_EQ(T_AvailThreadGroup(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(prompt(), "#44");

    tagHTTGROUP *g = T_CreateThreadGroup(2, nullptr, nullptr, 0, nullptr, 0);
    ASSERT_NE(g, nullptr);
    // Every row spoils exactly one argument: the group, the task, then the tag, which must not be
    // negative.
    struct Allot {
        tagHTTGROUP *group;
        T_ThreadGroupTask task;
        int tag;
    } allots[] = {{nullptr, noop, 0}, {g, nullptr, 0}, {g, noop, -1}};
    for (const Allot &a : allots) {
        // The three rows expect the same prompt, so the error is cleared first; otherwise a row
        // could pass on what the row before it left behind.
        T_ClearError();
        EXPECT_EQ(T_AllotThreadGroup(a.group, a.task, nullptr, a.tag), 0);
        EXPECT_EQ(prompt(), "#45");
    }
    void *result;
    EXPECT_EQ(T_WaitThreadGroup(nullptr, 0, &result, nullptr), 0);
    EXPECT_EQ(prompt(), "#46");
    T_ClearError();
    // The place for the result is required, while the one for the tag may be null, as later calls
    // with a null tag would otherwise be indistinguishable from this fault.
    EXPECT_EQ(T_WaitThreadGroup(g, 0, nullptr, nullptr), 0);
    EXPECT_EQ(prompt(), "#46");

    // A new group reports its full capacity as available but has no workers yet; threads start
    // when tasks are allotted.
    int count = 0, workers = -1;
    EXPECT_EQ(T_AvailThreadGroup(g, &count, &workers), 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(workers, 0);
    int outcome = 7;
    // Closing a null group counts as success and still writes the outcome, replacing the 7 with 0.
    EXPECT_EQ(T_CloseThreadGroup(nullptr, 0, &outcome), 1);
    EXPECT_EQ(outcome, 0);
    close_group(g);
}

TEST(ThreadGroup, FullGroupRefusesUntilAResultIsCollected)
{
    // Both passes must behave alike: with keep 0 a worker is not retained after its task, with 1
    // it stays for further ones.
    for (int keep = 0; keep <= 1; ++keep) {
        tagHTTGROUP *g = T_CreateThreadGroup(3, nullptr, nullptr, keep, nullptr, 0);
        ASSERT_NE(g, nullptr);
        // One job more than the capacity of 3, so the fourth allot has to be refused with 17479.
        Job jobs[4];
        for (int i = 0; i < 3; ++i) ASSERT_EQ(T_AllotThreadGroup(g, job, &jobs[i], i), 1) << keep;
        EXPECT_EQ(T_AllotThreadGroup(g, job, &jobs[3], 3), 0) << keep;
        EXPECT_EQ(T_GetLastError(), 17479u);
        EXPECT_EQ(T_AvailThreadGroup(g, nullptr, nullptr), 0);
        // finished but not collected still counts against the capacity
        Sleep(200);
        EXPECT_EQ(T_AllotThreadGroup(g, job, &jobs[3], 3), 0) << keep;

        // Any of the three may come first, so the tag is used to find the matching job. The
        // assertion on the tag comes before the indexing because an empty group would give -1.
        Collected c = collect(g);
        EXPECT_EQ(c.ok, 1);
        ASSERT_GE(c.tag, 0);
        EXPECT_EQ(c.result, &jobs[c.tag]);
        EXPECT_EQ(T_AvailThreadGroup(g, nullptr, nullptr), 1);
        EXPECT_EQ(T_AllotThreadGroup(g, job, &jobs[3], 3), 1) << keep;
        // Two of the first three tasks are left plus the one just allotted, which makes three
        // results.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(collect(g).ok, 1);
        // The fourth job must show one run as well, which proves that its two refused allots did
        // not start it.
        for (Job &j : jobs) EXPECT_EQ(j.runs.load(), 1);
        close_group(g);
    }
}

TEST(ThreadGroup, ResultsComeInFinishingOrderWithTheirTags)
{
    for (int keep = 0; keep <= 1; ++keep) {
        tagHTTGROUP *g = T_CreateThreadGroup(3, nullptr, nullptr, keep, nullptr, 0);
        ASSERT_NE(g, nullptr);
        Job jobs[3];
        // The gaps between the sleeps are wide enough to fix the finishing order: 50 ms, 300 ms,
        // 600 ms, that is jobs 1, 2, 0 with tags 20, 30, 10.
        const DWORD sleeps[] = {600, 50, 300};
        const int tags[] = {10, 20, 30};
        for (int i = 0; i < 3; ++i) {
            jobs[i].sleep_ms = sleeps[i];
            ASSERT_EQ(T_AllotThreadGroup(g, job, &jobs[i], tags[i]), 1);
        }
        const int order[] = {1, 2, 0};
        for (int i : order) {
            Collected c = collect(g);
            EXPECT_EQ(c.ok, 1);
            EXPECT_EQ(c.tag, tags[i]) << keep;
            EXPECT_EQ(c.result, &jobs[i]) << keep;
        }
        // With no task outstanding the wait succeeds instead of running into its time-out; tag -1
        // and a null result mark that there was nothing to collect.
        Collected last = collect(g);
        EXPECT_EQ(last.ok, 1);
        EXPECT_EQ(last.tag, -1);
        EXPECT_EQ(last.result, nullptr);
        close_group(g);
    }
}

TEST(ThreadGroup, WaitRunsOut)
{
    tagHTTGROUP *g = T_CreateThreadGroup(1, nullptr, nullptr, 0, nullptr, 0);
    ASSERT_NE(g, nullptr);
    Job j;
    j.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(T_AllotThreadGroup(g, job, &j, 5), 1);
    const DWORD start = GetTickCount();
    Collected c = collect(g, 300);
    // The subtraction is unsigned, so the difference stays right even if the tick count wraps in
    // between.
    const DWORD waited = GetTickCount() - start;
    EXPECT_EQ(c.ok, 0);
    EXPECT_EQ(T_GetLastError(), 17058u);
    // The lower bound sits 50 ms under the requested 300 because GetTickCount advances in coarse
    // steps.
    EXPECT_GE(waited, 250u);
    EXPECT_LT(waited, 5000u);
    // A wait that ran out takes nothing away from the group: once the gate opens, the same task
    // still delivers its tag 5.
    SetEvent(j.gate);
    c = collect(g);
    EXPECT_EQ(c.tag, 5);
    CloseHandle(j.gate);
    close_group(g);
}

// Tasks that fail in different ways; the waiter receives each one's error.
int NUVCALL fail_plain(void *, void **result)
{
    *result = reinterpret_cast<void *>(0x1234);
    // The task has stored a result before it fails, and the waiter is expected to receive both,
    // the 0x1234 and this error.
    T_SetLastError(17403, "cannot open the input", "..\\app\\reader.c", 31);
    return 0;
}

// Differs from fail_plain in that the error is recorded as a file error, which T_ExistError(0, 1)
// must still report on the waiter's thread.
int NUVCALL fail_file(void *, void **)
{
    T_SetLastFileError(17406, "disk full", "..\\app\\writer.c", 8);
    return 0;
}

// Fails without recording an error, so the waiter is expected to find code 0 after collecting.
int NUVCALL fail_silently(void *, void **) { return 0; }

// Raises an access violation; volatile keeps the compiler from dropping the write. The waiter gets
// 17482, and the group remembers the exception until its close.
int NUVCALL fault(void *, void **)
{
    *static_cast<volatile int *>(nullptr) = 1;
    return 1;
}

TEST(ThreadGroup, FailedTaskHandsItsErrorToTheWaiter)
{
    struct Case {
        const char *name;
        T_ThreadGroupTask task;
        unsigned long code;
        const char *prompt; // null: not compared
        int file_error;
        void *result;
        // Only the task that raises changes the outcome of the close; a task that merely returns 0
        // leaves it at 0.
        int outcome; // of the close
    } cases[] = {
        {"error of its own", fail_plain, 17403, "{31@reader.c}cannot open the input", 0,
         reinterpret_cast<void *>(0x1234), 0},
        {"file error", fail_file, 17406, "{8@writer.c}disk full", 1, nullptr, 0},
        {"no error at all", fail_silently, 0, nullptr, 0, nullptr, 0},
        {"exception", fault, 17482, nullptr, 0, nullptr, -1},
    };
    for (const Case &k : cases) {
        for (int keep = 0; keep <= 1; ++keep) {
            tagHTTGROUP *g = T_CreateThreadGroup(2, nullptr, nullptr, keep, nullptr, 0);
            ASSERT_NE(g, nullptr);
            ASSERT_EQ(T_AllotThreadGroup(g, k.task, nullptr, 7), 1);
            // Empties this thread's error record, so that whatever is found after collecting must
            // have come from the task.
            T_ClearError();
            Collected c = collect(g);
            // The wait returns 1 even though the task failed: the value says that a result was
            // delivered, and the failure is told by the error record.
            EXPECT_EQ(c.ok, 1) << k.name;
            EXPECT_EQ(c.tag, 7) << k.name;
            EXPECT_EQ(c.result, k.result) << k.name;
            EXPECT_EQ(T_GetLastError(), k.code) << k.name << " keep " << keep;
            if (k.prompt) {
                EXPECT_EQ(prompt(), k.prompt) << k.name;
            }
            EXPECT_EQ(T_ExistError(0, 1), k.file_error) << k.name;

            // a task that succeeds after it leaves the waiter's record alone
            Job j;
            ASSERT_EQ(T_AllotThreadGroup(g, job, &j, 8), 1);
            // Set after the allot and before the wait, so the check that follows covers precisely
            // what collecting a successful task does to the record.
            T_SetLastError(17400, "mine", nullptr, 0);
            c = collect(g);
            EXPECT_EQ(c.tag, 8);
            EXPECT_EQ(T_GetLastError(), 17400u) << k.name;
            // In the exception case the outcome is still -1, although a later task of the same
            // group succeeded.
            close_group(g, k.outcome);
            EXPECT_EQ(T_GetLastError(), 17400u) << k.name; // the close keeps it too
        }
    }
}

// A hook that counts its calls and fails as told.
struct Hooks {
    // What the hook returns when a worker starts; 0 refuses the start, and the task is then not
    // run.
    int start_result = 1;
    int raise_at_start = 0;
    int raise_at_end = 0;
    std::atomic<int> starts{0}, ends{0};
};

// Called on a worker's thread with starting nonzero at its beginning and 0 at its end. Each count
// goes up before the possible fault, so a call that raises is counted too.
int NUVCALL hook(void *context, int starting)
{
    auto *h = static_cast<Hooks *>(context);
    if (starting) {
        ++h->starts;
        if (h->raise_at_start) *static_cast<volatile int *>(nullptr) = 1;
        return h->start_result;
    }
    ++h->ends;
    if (h->raise_at_end) *static_cast<volatile int *>(nullptr) = 1;
    return 1;
}

// A hook failure must reach the waiter as the error of the allotted task, with its tag 3, instead
// of leaving the wait without a result.
TEST(ThreadGroup, HookFailures)
{
    struct Case {
        const char *name;
        int start_result, raise_at_start, raise_at_end;
        unsigned long code;
        // The job runs only in the last row, since a start hook that refuses or raises keeps the
        // task from being called.
        int runs;
        int outcome;
    } cases[] = {
        {"start refused", 0, 0, 0, 17478, 0, 0},
        {"start raised", 1, 1, 0, 17481, 0, -1},
        {"end raised", 1, 0, 1, 17481, 1, -1},
    };
    for (const Case &k : cases) {
        Hooks h;
        h.start_result = k.start_result;
        h.raise_at_start = k.raise_at_start;
        h.raise_at_end = k.raise_at_end;
        tagHTTGROUP *g = T_CreateThreadGroup(2, hook, &h, 0, nullptr, 0);
        ASSERT_NE(g, nullptr);
        Job j;
        ASSERT_EQ(T_AllotThreadGroup(g, job, &j, 3), 1);
        T_ClearError();
        Collected c = collect(g);
        EXPECT_EQ(c.ok, 1) << k.name;
        EXPECT_EQ(c.tag, 3) << k.name;
        EXPECT_EQ(T_GetLastError(), k.code) << k.name;
        EXPECT_EQ(j.runs.load(), k.runs) << k.name;
        EXPECT_EQ(h.starts.load(), 1) << k.name;
        // The end hook is called once in all rows, even after a failed start. It is read without
        // polling, so with keep 0 the hook has to be through before the result is handed over.
        EXPECT_EQ(h.ends.load(), 1) << k.name;
        close_group(g, k.outcome);
    }
}

TEST(ThreadGroup, KeptWorkersTakeFurtherTasksAndEndWhenReduced)
{
    Hooks h;
    tagHTTGROUP *g = T_CreateThreadGroup(2, hook, &h, 1, nullptr, 0);
    ASSERT_NE(g, nullptr);
    Job first, second;
    ASSERT_EQ(T_AllotThreadGroup(g, job, &first, 1), 1);
    // Collecting before the next allot makes sure that the first worker is free; the group has
    // room for two and could otherwise start a second one.
    EXPECT_EQ(collect(g).tag, 1);
    ASSERT_EQ(T_AllotThreadGroup(g, job, &second, 2), 1);
    EXPECT_EQ(collect(g).tag, 2);
    EXPECT_EQ(second.thread, first.thread);
    EXPECT_EQ(h.starts.load(), 1);
    int workers = 0;
    EXPECT_EQ(T_AvailThreadGroup(g, nullptr, &workers), 2);
    EXPECT_EQ(workers, 1);

    // The return value is the number of workers left, and the limit is in seconds: the one idle
    // worker is far below 3600 and stays.
    EXPECT_EQ(T_ReduceThreadGroup(g, 3600, 0), 1); // not idle that long
    // A limit of 0 ends the idle worker. The end count is checked straight afterwards, so the call
    // must not return before the end hook has run.
    EXPECT_EQ(T_ReduceThreadGroup(g, 0, 0), 0);
    EXPECT_EQ(h.ends.load(), 1);
    T_AvailThreadGroup(g, nullptr, &workers);
    EXPECT_EQ(workers, 0);

    // with an idle time-out a kept worker ends by itself
    EXPECT_EQ(T_ReduceThreadGroup(g, 1, 1), 0);
    Job third;
    ASSERT_EQ(T_AllotThreadGroup(g, job, &third, 3), 1);
    EXPECT_EQ(collect(g).tag, 3);
    const DWORD idle = GetTickCount();
    while (h.ends.load() < 2 && GetTickCount() - idle < 10000) Sleep(20);
    const DWORD lasted = GetTickCount() - idle;
    EXPECT_EQ(h.ends.load(), 2);
    EXPECT_LT(lasted, 5000u);
    // The comma expression refreshes workers and then tests it. The hook counts its call before
    // the group drops the worker from its count, so the number may lag a little; the loop allows
    // it about a second.
    for (int i = 0; i < 100 && (T_AvailThreadGroup(g, nullptr, &workers), workers); ++i) Sleep(10);
    EXPECT_EQ(workers, 0);
    close_group(g);
}

TEST(ThreadGroup, IdleTimeOutKeepsAnUncollectedResult)
{
    Hooks h;
    tagHTTGROUP *g = T_CreateThreadGroup(1, hook, &h, 1, nullptr, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(T_ReduceThreadGroup(g, 1, 1), 0);
    Job j;
    ASSERT_EQ(T_AllotThreadGroup(g, job, &j, 4), 1);
    // Allows up to 10 seconds for the one-second idle time-out. The result is deliberately left
    // uncollected so that the worker goes first.
    for (int i = 0; i < 1000 && !h.ends; ++i) Sleep(10);
    ASSERT_EQ(h.ends.load(), 1); // the worker ended before its result was collected
    Collected c = collect(g);
    EXPECT_EQ(c.tag, 4);
    EXPECT_EQ(c.result, &j);
    // The slot of the finished task becomes free through collecting, not through the end of its
    // worker; the next allot then works although no worker was left.
    EXPECT_EQ(T_AvailThreadGroup(g, nullptr, nullptr), 1);
    EXPECT_EQ(T_AllotThreadGroup(g, job, &j, 5), 1);
    EXPECT_EQ(collect(g).tag, 5);
    close_group(g);
}

TEST(ThreadGroup, CustomIdsAndPoolBeforeTheFirstWorker)
{
    // One worker and a wait of 0: when that worker is busy, the pool refuses at once.
    tagHTTPOOL *pool = T_CreateThreadPool(1, 0, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    tagHTTGROUP *g = T_CreateThreadGroup(2, nullptr, nullptr, 0, nullptr, 0);
    ASSERT_NE(g, nullptr);
    // Has to come before the first allot to take effect. With 0 as the second argument the tasks
    // are expected to see this test thread's id as their routine id.
    T_CustomThreadGroup(g, 0, 0xFFFFFFFFul, pool);
    Job a, b;
    b.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(T_AllotThreadGroup(g, job, &b, 1), 1); // takes the pool's one worker
    // Waits up to a second for the gated job to begin, so that the pool's only worker is known to
    // be taken.
    for (int i = 0; i < 200 && !b.runs; ++i) Sleep(5);
    int pool_workers = 0;
    T_AvailThreadPool(pool, nullptr, &pool_workers);
    EXPECT_EQ(pool_workers, 1);
    EXPECT_EQ(b.routine_id, GetCurrentThreadId());
    // a pool without a free worker: the group starts a thread of its own
    ASSERT_EQ(T_AllotThreadGroup(g, job, &a, 2), 1);
    EXPECT_EQ(collect(g).tag, 2);
    EXPECT_NE(a.thread, b.thread);
    EXPECT_EQ(a.routine_id, GetCurrentThreadId());
    // once a worker lives nothing changes
    T_CustomThreadGroup(g, 77, 0xFFFFFFFFul, nullptr);
    SetEvent(b.gate);
    EXPECT_EQ(collect(g).tag, 1);
    // the pool's worker is idle again once the group's worker has returned to it
    for (int i = 0; i < 200 && T_AvailThreadPool(pool, nullptr, nullptr) < 1; ++i) Sleep(5);
    Job c;
    ASSERT_EQ(T_AllotThreadGroup(g, job, &c, 3), 1);
    EXPECT_EQ(collect(g).tag, 3);
    EXPECT_EQ(c.thread, b.thread); // the pool's worker again
    EXPECT_EQ(c.routine_id, GetCurrentThreadId());
    // The group is closed before the pool, since its workers may be on loan from it.
    close_group(g);
    CloseHandle(b.gate);
    int outcome = -1;
    EXPECT_EQ(T_CloseThreadPool(pool, 0, &outcome), 1);
}

TEST(ThreadGroup, PoolThatWaitsInVainMakesAllotFail)
{
    // Unlike the pool of the previous test, this one has a wait, 100 ms. When that wait runs out
    // the allot fails, and the group does not fall back on a thread of its own.
    tagHTTPOOL *pool = T_CreateThreadPool(1, 100, nullptr, 0);
    ASSERT_NE(pool, nullptr);
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    tagHTTGROUP *g = T_CreateThreadGroup(2, nullptr, nullptr, 0, nullptr, 0);
    ASSERT_NE(g, nullptr);
    T_CustomThreadGroup(g, 0xFFFFFFFFul, 0xFFFFFFFFul, pool);
    Job a, b;
    a.gate = gate;
    ASSERT_EQ(T_AllotThreadGroup(g, job, &a, 1), 1);
    for (int i = 0; i < 200 && !a.runs; ++i) Sleep(5);
    EXPECT_EQ(T_AllotThreadGroup(g, job, &b, 2), 0);
    EXPECT_EQ(T_GetLastError(), 17498u);
    // The refused task occupies no slot: capacity 2 less the one gated job leaves 1.
    EXPECT_EQ(T_AvailThreadGroup(g, nullptr, nullptr), 1);
    SetEvent(gate);
    EXPECT_EQ(collect(g).tag, 1);
    // Confirms that the refused allot left no result behind.
    EXPECT_EQ(collect(g).tag, -1);
    close_group(g);
    CloseHandle(gate);
    int outcome = -1;
    EXPECT_EQ(T_CloseThreadPool(pool, 0, &outcome), 1);
}

TEST(ThreadGroup, SavedErrorIsSetAgainUnlessIgnored)
{
    tagHTTGROUP *g = T_CreateThreadGroup(1, nullptr, nullptr, 0, nullptr, 0);
    ASSERT_NE(g, nullptr);
    T_SetLastFileError(17404, "short read", "..\\app\\x.c", 5);
    // The second argument selects the action: 1 saves this thread's error in the group, 0 sets the
    // saved one again, and -1 discards it. The third is an error code to pass over.
    T_ErrorThreadGroup(g, 1, 0);
    T_ClearError();
    T_ErrorThreadGroup(g, 0, 17404); // ignored
    EXPECT_EQ(T_GetLastError(), 0u);
    // The ignored attempt did not use up the saved error, which now returns complete with
    // location, text and file mark.
    T_ErrorThreadGroup(g, 0, 0);
    EXPECT_EQ(T_GetLastError(), 17404u);
    EXPECT_EQ(prompt(), "{5@x.c}short read");
    EXPECT_EQ(T_ExistError(0, 1), 1);
    T_ClearError();
    T_ErrorThreadGroup(g, -1, 0);
    T_ErrorThreadGroup(g, 0, 0);
    EXPECT_EQ(T_GetLastError(), 0u);
    // an error of the ignored code is not kept
    T_SetLastError(17400, "x", nullptr, 0);
    T_ErrorThreadGroup(g, 1, 17400);
    T_ClearError();
    T_ErrorThreadGroup(g, 0, 0);
    EXPECT_EQ(T_GetLastError(), 0u);
    close_group(g);
}

TEST(ThreadGroup, CloseDropsResultsAndGivesUpOnALongTaskUnlessForced)
{
    tagHTTGROUP *g = T_CreateThreadGroup(3, nullptr, nullptr, 1, nullptr, 0);
    ASSERT_NE(g, nullptr);
    Job done[2];
    for (int i = 0; i < 2; ++i) ASSERT_EQ(T_AllotThreadGroup(g, job, &done[i], i), 1);
    Job slow;
    // Must outlast the close's own wait of about five seconds, or the close would simply see the
    // task finish.
    slow.sleep_ms = 10000;
    ASSERT_EQ(T_AllotThreadGroup(g, job, &slow, 2), 1);
    // Gives the two quick jobs time to finish and the slow one time to start, so that the state
    // reported by the close is predictable.
    Sleep(200);
    const DWORD start = GetTickCount();
    int outcome = -1;
    EXPECT_EQ(T_CloseThreadGroup(g, 0, &outcome), 0);
    const DWORD waited = GetTickCount() - start;
    EXPECT_EQ(T_GetLastError(), 17480u);
    // The outcome packs several values into separate bytes. Low bytes 5, 3 and 2 correspond to
    // 0x020305: shifting by 8 and masking gives 3, shifting by 16 gives 2.
    EXPECT_EQ(outcome & 0xFF, 5);
    EXPECT_EQ((outcome >> 8) & 0xFF, 3);  // running its task
    EXPECT_EQ((outcome >> 16) & 0xFF, 2); // busy
    EXPECT_GE(waited, 4500u);
    // The upper bound lies below the roughly 9.8 seconds the slow job still has to sleep, which
    // shows that the close gave up and did not wait for its end.
    EXPECT_LT(waited, 9000u);
    // A close that failed leaves the group valid, so the same pointer can be closed again with
    // force.
    EXPECT_EQ(T_CloseThreadGroup(g, 1, &outcome), 1);
    EXPECT_EQ(outcome, 0);

    // a plain close with results never collected
    g = T_CreateThreadGroup(3, nullptr, nullptr, 0, nullptr, 0);
    ASSERT_NE(g, nullptr);
    Job more[3];
    for (int i = 0; i < 3; ++i) ASSERT_EQ(T_AllotThreadGroup(g, job, &more[i], i), 1);
    Sleep(100);
    close_group(g);
}

// Producers allot from several threads, retrying while the group is full; the
// main thread collects every result exactly once.
TEST(ThreadGroup, ManyTasksFromSeveralThreads)
{
    // Variant 0 uses workers that are not kept, 1 keeps them, and 2 keeps them and draws on a pool
    // of two, fewer than the group's four slots.
    for (int variant = 0; variant < 3; ++variant) {
        const int kThreads = 3, kEach = 150, kTotal = kThreads * kEach;
        tagHTTPOOL *pool = variant == 2 ? T_CreateThreadPool(2, 0, nullptr, 0) : nullptr;
        tagHTTGROUP *g = T_CreateThreadGroup(4, nullptr, nullptr, variant != 0, nullptr, 0);
        ASSERT_NE(g, nullptr);
        if (pool) T_CustomThreadGroup(g, 0xFFFFFFFFul, 0xFFFFFFFFul, pool);
        // Sized once and never resized: workers hold pointers to the elements, and the atomic
        // member makes a Job impossible to copy or move.
        std::vector<Job> jobs(kTotal);
        std::atomic<int> failures{0};
        std::vector<std::unique_ptr<testkit::Thread>> producers;
        for (int t = 0; t < kThreads; ++t)
            producers.emplace_back(new testkit::Thread([&, t]() -> unsigned long {
                for (int i = 0; i < kEach; ++i) {
                    // Gives each task its own index across the producers: thread 2 with i = 10
                    // gets 2 * 150 + 10 = 310.
                    const int tag = t * kEach + i;
                    while (!T_AllotThreadGroup(g, job, &jobs[tag], tag)) {
                        // Code 17479 means a full group and is retried; another error is counted
                        // and the task is given up.
                        if (T_GetLastError() != 17479) {
                            ++failures;
                            break;
                        }
                        Sleep(0);
                    }
                }
                return 0;
            }));
        std::vector<int> seen(kTotal);
        int got = 0;
        const DWORD start = GetTickCount();
        while (got < kTotal && GetTickCount() - start < 60000) {
            Collected c = collect(g, 100);
            // A wait may also run out, or find the group empty for a moment and return tag -1;
            // neither counts as a result.
            if (c.ok && c.tag >= 0 && c.tag < kTotal) {
                EXPECT_EQ(c.result, &jobs[c.tag]);
                ++seen[c.tag];
                ++got;
            }
        }
        // Joined after collecting, because the producers can only get past a full group while
        // results are being taken out.
        for (auto &p : producers) p->join();
        EXPECT_EQ(failures.load(), 0) << variant;
        EXPECT_EQ(got, kTotal) << variant;
        int wrong = 0;
        // Checks both sides of the promise: each tag was collected once and each job ran once.
        for (int i = 0; i < kTotal; ++i) wrong += seen[i] != 1 || jobs[i].runs != 1;
        EXPECT_EQ(wrong, 0) << variant;
        EXPECT_EQ(T_AvailThreadGroup(g, nullptr, nullptr), 4);
        close_group(g);
        if (pool) {
            int outcome = -1;
            EXPECT_EQ(T_CloseThreadPool(pool, 0, &outcome), 1);
        }
    }
}

} // namespace
