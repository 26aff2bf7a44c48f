// Second process for the named-object suite: meets the test on the objects it
// created under <base>.E (event), <base>.M (mutex), <base>.S (semaphore).
//   synpeer meet <base>   opens the three objects, holds the mutex, adds 2 to
//                         the semaphore, sets the event and waits for <base>.GO
//                         before it lets the mutex go.
// Each step prints a line; the exit code is 0 when every step went as expected.
#include <stdio.h>
#include <string.h>

#include <string>

#include "nuvkit32.h"

namespace {

int g_failures;

void step(const char *what, bool ok)
{
    printf("%s %s (error %lu)\n", what, ok ? "ok" : "FAILED", T_GetLastError());
    fflush(stdout);
    if (!ok) ++g_failures;
}

char *text(std::string &s) { return &s[0]; }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || strcmp(argv[1], "meet") != 0) return 100;
    const std::string base = argv[2];
    std::string event_name = base + ".E", mutex_name = base + ".M", semaphore_name = base + ".S",
                go_name = base + ".GO";

    HANDLE event = T_OpenEvent(text(event_name), EVENT_ALL_ACCESS);
    HANDLE mutex = T_OpenMutex(text(mutex_name), SYNCHRONIZE | MUTEX_MODIFY_STATE);
    HANDLE semaphore = T_OpenSemaphore(text(semaphore_name), SEMAPHORE_ALL_ACCESS);
    step("open", event && mutex && semaphore);
    if (!event || !mutex || !semaphore) return 1;

    // the test's objects exist: a new one cannot be demanded, an existing one is shared
    T_ClearError();
    step("renew refused", T_CreateEvent(text(event_name), 1, 0, 1) == nullptr && T_GetLastError() == 17442);
    HANDLE go = T_CreateEvent(text(go_name), 1, 0, 0);
    step("shared go", go != nullptr && GetLastError() == ERROR_ALREADY_EXISTS);

    step("hold mutex", WaitForSingleObject(mutex, 5000) == WAIT_OBJECT_0);
    step("semaphore", ReleaseSemaphore(semaphore, 2, nullptr) != 0);
    step("event", SetEvent(event) != 0);
    step("go", go && WaitForSingleObject(go, 20000) == WAIT_OBJECT_0);
    step("release mutex", ReleaseMutex(mutex) != 0);
    return g_failures;
}
