// Library lifecycle: the entry point, the one-time start-up, the release of a
// thread's state, and the process and thread identity calls.
#include "kitbase.h"
#include "kitstate.h"

namespace nuv {
tagCRITMUTEX g_thread_handle_lock;
tagCRITMUTEX g_tempname_lock;
}

namespace {
volatile unsigned long g_started_pid; // process for which start-up has run
volatile LONG g_console_freed;
}

extern "C" {

unsigned int NUVCALL T_MultithreadEnable(int enable)
{
    if (!enable) return 1;
    const unsigned long pid = GetCurrentProcessId();
    if (pid == g_started_pid) return 1;
    T_SetStringFunc();
    g_started_pid = pid;
    T_CreateCritMutex(&nuv::g_thread_handle_lock, 1);
    nuv::error_list_init();
    T_CatalogInit();
    Sleep(200);
    return 2;
}

void NUVCALL T_FreeThreadResource(void)
{
    nuv::error_free_thread_record();
}

unsigned long NUVCALL T_GetCurrentProcessID(void) { return GetCurrentProcessId(); }
unsigned long NUVCALL T_GetCurrentThreadID(void) { return GetCurrentThreadId(); }
unsigned long NUVCALL T_GetThreadProcessID(void) { return GetCurrentProcessId(); }

unsigned int NUVCALL T_SetThreadStackSize(int) { return 0; }

void NUVCALL T_FreePrcoessConsole(void)
{
    InterlockedExchange(&g_console_freed, 1);
    FreeConsole();
}

int NUVCALL T_ValidPrcoessConsole(void) { return g_console_freed == 0; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        T_MultithreadEnable(1);
        nuv::error_list_init();
        T_CreateCritMutex(&nuv::g_tempname_lock, 1);
        break;
    case DLL_THREAD_DETACH:
        T_FreeThreadResource();
        break;
    case DLL_PROCESS_DETACH:
        T_ProtectCritMutex(&nuv::g_tempname_lock);
        T_CloseCritMutex(&nuv::g_tempname_lock);
        nuv::error_free_all_records();
        break;
    default:
        break;
    }
    return TRUE;
}

} // extern "C"
