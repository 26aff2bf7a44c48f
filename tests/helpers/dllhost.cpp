// A host that loads nuvkit32.dll at run time, so that the entry point's
// process attach and detach run inside a test. Prints what it measured.
//
//   dllhost threads N hold|exit   N threads record an error; "hold" keeps them
//                                 alive while the heap is measured, "exit" lets
//                                 them end first. Prints "grown <bytes>".
//   dllhost unload N              N live threads record errors, then the DLL is
//                                 unloaded. Prints "grown <bytes>" across load
//                                 and unload.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <vector>

typedef void (__cdecl *SetLastErrorFn)(unsigned long, const char *, const char *, int);

static SetLastErrorFn g_set_error;
static HANDLE g_release;

static long heap_in_use()
{
    _HEAPINFO info;
    info._pentry = nullptr;
    long used = 0;
    while (_heapwalk(&info) == _HEAPOK)
        if (info._useflag == _USEDENTRY) used += static_cast<long>(info._size);
    return used;
}

static DWORD WINAPI recorder(void *hold)
{
    g_set_error(17400, "an error kept in this thread's record", "..\\dllhost", __LINE__);
    if (hold) WaitForSingleObject(g_release, INFINITE);
    return 0;
}

static std::vector<HANDLE> start(int n, bool hold)
{
    std::vector<HANDLE> threads;
    for (int i = 0; i < n; ++i)
        threads.push_back(CreateThread(nullptr, 0, recorder, hold ? &g_release : nullptr, 0, nullptr));
    return threads;
}

static void join(std::vector<HANDLE> &threads)
{
    for (HANDLE t : threads) {
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    threads.clear();
}

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    const int n = atoi(argv[2]);
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    long before_load = heap_in_use();
    HMODULE dll = LoadLibraryA("nuvkit32.dll");
    if (!dll) return 3;
    g_set_error = reinterpret_cast<SetLastErrorFn>(reinterpret_cast<void *>(GetProcAddress(dll, "T_SetLastError")));
    if (!g_set_error) return 4;

    if (!strcmp(argv[1], "threads") && argc > 3) {
        const bool hold = !strcmp(argv[3], "hold");
        long before = heap_in_use();
        std::vector<HANDLE> threads = start(n, hold);
        if (hold) Sleep(500); else join(threads);
        long after = heap_in_use();
        SetEvent(g_release);
        join(threads);
        printf("grown %ld\n", after - before);
        return 0;
    }
    if (!strcmp(argv[1], "unload")) {
        std::vector<HANDLE> threads = start(n, true);
        Sleep(500);
        FreeLibrary(dll);
        long after_unload = heap_in_use();
        SetEvent(g_release);
        join(threads);
        printf("grown %ld\n", after_unload - before_load);
        return 0;
    }
    return 2;
}
