// Child process for the routine suite: what the library's entry point does when
// a thread it did not make ends, and when the process ends.
//   routine_detach thread   a plain system thread stores instances and an error,
//                           then ends without releasing anything
//   routine_detach process  instances on two threads are left to process detach
#include <stdio.h>
#include <string.h>

#include "nuvkit32.h"

namespace {

unsigned long g_key;
volatile LONG g_destroyed;

void say(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

void NUVCALL count_destroyed(unsigned long, int) { InterlockedIncrement(&g_destroyed); }

// At process detach: report the value, then whether TLS still takes instances.
void NUVCALL report_destroyed(unsigned long value, int)
{
    unsigned long probe;
    const int stored = T_SetTLSInst(&probe, 1, nullptr);
    char line[96];
    snprintf(line, sizeof line, "destroyed %lu stored %d error %lu\n", value, stored, T_GetLastError());
    say(line);
}

int NUVCALL count_found(unsigned long) { InterlockedIncrement(&g_destroyed); return 0; }

DWORD WINAPI foreign_thread(void *)
{
    T_SetTLSInst(&g_key, 5, count_destroyed);
    T_SetThreadRoutineID(9, 0xFFFFFFFF);
    T_SetLastError(17400, "left behind", nullptr, 0);
    return 0;
}

HANDLE g_stored;

DWORD WINAPI holding_thread(void *)
{
    T_SetTLSInst(&g_key, 22, report_destroyed);
    SetEvent(g_stored);
    Sleep(INFINITE);
    return 0;
}

int thread_case()
{
    HANDLE t = CreateThread(nullptr, 0, foreign_thread, nullptr, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    const LONG destroyed = g_destroyed;
    g_destroyed = 0;
    T_EnumTLSInst(&g_key, count_found); // counts instances still present
    char line[64];
    snprintf(line, sizeof line, "destroyed %ld left %ld\n", destroyed, g_destroyed);
    say(line);
    return 0;
}

int process_case()
{
    g_stored = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(CreateThread(nullptr, 0, holding_thread, nullptr, 0, nullptr));
    WaitForSingleObject(g_stored, INFINITE);
    T_SetTLSInst(&g_key, 11, report_destroyed);
    say("exiting\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "thread") == 0) return thread_case();
    if (argc > 1 && strcmp(argv[1], "process") == 0) return process_case();
    return 2;
}
