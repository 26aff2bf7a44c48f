// Many short tasks on a pool beside the system thread pool.
#include <windows.h>

#include "benchkit.h"
#include "nuvkit32.h"

namespace {

// A batch of tasks; the last one to finish opens the gate.
struct Batch {
    volatile LONG left;
    volatile LONG sum;
    HANDLE finished;
};

Batch g_batch;

void work(int n)
{
    LONG s = 0;
    // For n = 200 the squares of 0 to 199 add up to 2646700, which fits a LONG.
    for (int i = 0; i < n; ++i) s += i * i;
    // Adding before the decrement means the sum is complete when the event is set.
    InterlockedExchangeAdd(&g_batch.sum, s);
    // InterlockedDecrement returns the new count, so only one task of a batch can see 0.
    if (InterlockedDecrement(&g_batch.left) == 0) SetEvent(g_batch.finished);
}

const int kWork = 200;

void NUVCALL pool_task(void *, int abandon)
{
    if (!abandon) work(kWork);
}

DWORD WINAPI system_task(void *)
{
    work(kWork);
    return 0;
}

void run_batch(int tasks, bool (*submit)())
{
    // The full count must be in place before the first submit, because tasks may finish while the
    // loop is still submitting.
    g_batch.left = tasks;
    for (int i = 0; i < tasks; ++i)
        if (!submit()) InterlockedDecrement(&g_batch.left);
    WaitForSingleObject(g_batch.finished, INFINITE);
}

tagHTTPOOL *g_pool;

bool submit_ours() { return T_AllotThreadPool(g_pool, pool_task, nullptr, nullptr) == 1; }
bool submit_system() { return QueueUserWorkItem(system_task, nullptr, WT_EXECUTEDEFAULT) != 0; }

} // namespace

int main()
{
    // Auto-reset and initially unset: each successful wait closes the gate again for the next
    // batch.
    g_batch.finished = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const int kTasks = 500;
    for (int workers : {2, 4}) {
        // With no limit on the wait, submitting blocks until a worker is idle instead of failing.
        g_pool = T_CreateThreadPool(workers, 0xFFFFFFFFul, nullptr, 0);
        run_batch(kTasks, submit_ours); // the workers are started
        run_batch(kTasks, submit_system);
        char name[64];
        wsprintfA(name, "%d short tasks, pool of %d", kTasks, workers);
        benchkit::compare(name, [&] { run_batch(kTasks, submit_ours); },
                          [&] { run_batch(kTasks, submit_system); }, 4, 5);
        int outcome = 0;
        T_CloseThreadPool(g_pool, 0, &outcome);
    }
    CloseHandle(g_batch.finished);
    return 0;
}
