/* Runs tasks on a thread pool and collects their results one by one.
 *
 * A thread group hands each finished task's result back with the tag it was
 * given; attached to a pool, the group's tasks run on the pool's workers.
 * Each task here counts the primes in its own range of numbers. */
#include <stdio.h>
#include <stdlib.h>
#include "nuvkit32.h"

#define TASKS 8
#define SPAN  50000

struct range { unsigned long from, to; };

static int NUVCALL count_primes(void *argument, void **result)
{
    const struct range *r = (const struct range *)argument;
    unsigned long count = 0;
    for (unsigned long n = r->from < 2 ? 2 : r->from; n < r->to; ++n) {
        int prime = 1;
        for (unsigned long d = 2; d * d <= n; ++d)
            if (n % d == 0) { prime = 0; break; }
        count += prime;
    }
    *result = (void *)count;
    return 1;
}

static int fail(const char *what)
{
    char prompt[256];
    fprintf(stderr, "thread_pool: %s: error %lu %s\n", what, T_GetLastError(),
            T_GetLastErrorPrompt(prompt, sizeof prompt));
    return 1;
}

int main(void)
{
    /* Four workers; an allotment waits for an idle one without limit. */
    tagHTTPOOL *pool = T_CreateThreadPool(4, 0xFFFFFFFF, NULL, 0);
    if (!pool) return fail("pool");
    /* Up to TASKS tasks at once; workers end after their task. */
    tagHTTGROUP *group = T_CreateThreadGroup(TASKS, NULL, NULL, 0, NULL, 0);
    if (!group) return fail("group");
    T_CustomThreadGroup(group, 0xFFFFFFFF, 0xFFFFFFFF, pool);

    static struct range ranges[TASKS];
    for (int i = 0; i < TASKS; ++i) {
        ranges[i].from = (unsigned long)i * SPAN;
        ranges[i].to = (unsigned long)(i + 1) * SPAN;
        if (!T_AllotThreadGroup(group, count_primes, &ranges[i], i)) return fail("allot");
    }

    /* Results come back in the order the tasks finish; tag -1 means none is left. */
    unsigned long counts[TASKS] = {0}, total = 0;
    for (;;) {
        void *result;
        int tag;
        if (!T_WaitThreadGroup(group, 0, &result, &tag)) return fail("wait");
        if (tag < 0) break;
        counts[tag] = (unsigned long)result;
        total += counts[tag];
    }
    for (int i = 0; i < TASKS; ++i)
        printf("primes in [%lu, %lu): %lu\n", ranges[i].from, ranges[i].to, counts[i]);
    printf("primes below %d: %lu\n", TASKS * SPAN, total);

    int outcome;
    if (!T_CloseThreadGroup(group, 0, &outcome)) return fail("close the group");
    if (!T_CloseThreadPool(pool, 0, &outcome)) return fail("close the pool");
    return 0;
}
