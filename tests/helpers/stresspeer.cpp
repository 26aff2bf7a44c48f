// Drives every subsystem from 16 threads at once and checks that nothing is
// left over: no traced block, no handle, no thread.
//   stresspeer <rounds> <scratch dir>
// One warm-up round first (the system keeps some threads and handles of its
// own once used), then the handle and thread counts are taken and the memory
// trace started; after <rounds> rounds they must be back where they were.
// Prints "FAULT ..." lines, "handles <before> <after>", "threads <before>
// <after>" and the trace listing; exit code 0 when all is well.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <string>

#include "nuvkit32.h"

namespace {

const char kFile[] = "..\\..\\tests\\stress";
const int kThreads = 16;
const int kPoolTasks = 64, kGroupTasks = 64, kFlowItems = 128;

std::string g_dir, g_helper;
unsigned long g_service;
std::atomic<int> g_faults{0};

void fault(int thread, const char *what)
{
    if (g_faults++ < 20) {
        char prompt[256];
        printf("FAULT thread %d: %s (%lu %s)\n", thread, what, T_GetLastError(), T_GetLastErrorPrompt(prompt, sizeof prompt));
        fflush(stdout);
    }
}

// Open handles, by probing the table: Wine 8 has no working GetProcessHandleCount.
int count_handles()
{
    int n = 0;
    for (UINT_PTR v = 4; v < (1u << 17); v += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
    }
    return n;
}

int count_threads()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 e = {};
    e.dwSize = sizeof e;
    int n = 0;
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}

// ---- the families -----------------------------------------------------------------

void NUVCALL pool_task(void *argument, int abandon)
{
    if (!abandon) ++*static_cast<std::atomic<int> *>(argument);
}

void pool_round(int t)
{
    std::atomic<int> done{0};
    tagHTTPOOL *pool = T_CreateThreadPool(4, 0xFFFFFFFF, kFile, __LINE__);
    if (!pool) return fault(t, "pool create");
    for (int i = 0; i < kPoolTasks; ++i)
        if (!T_AllotThreadPool(pool, pool_task, &done, nullptr)) fault(t, "pool allot");
    int outcome = 0;
    while (!T_CloseThreadPool(pool, 0, &outcome)) Sleep(1); // busy workers finish first
    if (done != kPoolTasks) {
        char what[64];
        snprintf(what, sizeof what, "pool ran %d of %d tasks", done.load(), kPoolTasks);
        fault(t, what);
    }
}

int NUVCALL group_task(void *argument, void **result)
{
    *result = argument;
    return 1;
}

void group_round(int t)
{
    tagHTTGROUP *g = T_CreateThreadGroup(4, nullptr, nullptr, 1, kFile, __LINE__);
    if (!g) return fault(t, "group create");
    long sum = 0, want = 0;
    int started = 0, collected = 0;
    while (collected < kGroupTasks) {
        if (started < kGroupTasks && T_AllotThreadGroup(g, group_task, reinterpret_cast<void *>(started + 1), started)) {
            want += started + 1;
            ++started;
            continue;
        }
        void *result = nullptr;
        int tag = 0;
        if (!T_WaitThreadGroup(g, 20000, &result, &tag) || tag < 0) {
            fault(t, "group wait");
            break;
        }
        sum += reinterpret_cast<long>(result);
        ++collected;
    }
    if (sum != want) fault(t, "group results");
    int outcome = 0;
    if (!T_CloseThreadGroup(g, 0, &outcome)) fault(t, "group close");
}

struct FlowWork {
    std::atomic<int> made{0}, arrived{0};
};

int NUVCALL flow_stage(void *item, void **next, int *stage)
{
    if (!next && *stage < 0) return 0; // handed back: items are plain numbers
    if (*stage == 0) {
        auto *w = static_cast<FlowWork *>(item);
        const int n = ++w->made;
        *next = w;
        if (n == kFlowItems) *stage = -1;
        return 1;
    }
    if (next) {
        *next = item;
        return 1;
    }
    ++static_cast<FlowWork *>(item)->arrived;
    return 0;
}

void flow_round(int t)
{
    FlowWork w;
    tagHTTFLOW *f = T_CreateThreadFlow(3, nullptr, nullptr, kFile, __LINE__);
    if (!f) return fault(t, "flow create");
    if (!T_StartThreadFlow(f, flow_stage, &w, nullptr)) fault(t, "flow start");
    for (DWORD start = GetTickCount(); w.arrived < kFlowItems && GetTickCount() - start < 20000;) Sleep(1);
    if (w.arrived != kFlowItems) fault(t, "flow items lost");
    int outcome = 0;
    while (!T_CloseThreadFlow(f, 0, &outcome)) Sleep(1);
}

unsigned short NUVCALL thread_routine(void *parameter)
{
    unsigned long value = *static_cast<int *>(parameter);
    static unsigned long instance_key;
    T_SetTLSInst(&instance_key, value, nullptr); // released when the thread ends
    return static_cast<unsigned short>(value + 1);
}

void thread_round(int t)
{
    tagHTTHREAD *h = nullptr;
    if (!T_CreateNewThread(thread_routine, &t, sizeof t, &h)) return fault(t, "thread start");
    unsigned short code = 0;
    for (int i = 0; i < 4000 && !T_CleanDefunctThread(h, &code); ++i) Sleep(1);
    if (code != t + 1) fault(t, "thread exit code");
}

void NUVCALL timer_call(unsigned int, void *) {}

void timer_round(int t)
{
    int data = t;
    tagS_TimerStartInfo info = {timer_call, &data, sizeof data, 1, 1};
    void *timer = T_StartupTimer(&info);
    if (!timer) return fault(t, "timer start");
    T_CleanupTimer(timer);
}

std::atomic<int> g_fired{0};
void NUVCALL trigger_call(void *) { ++g_fired; }

// One trigger per process: thread 0 starts and stops it, the others fire it
// whenever it is there.
void trigger_round(int t)
{
    if (t != 0) {
        T_ActivateTrigger(GetCurrentProcessId(), 0);
        return;
    }
    if (!T_StartupTrigger(trigger_call, nullptr)) return fault(t, "trigger start");
    if (!T_ActivateTrigger(GetCurrentProcessId(), 0)) fault(t, "trigger fire");
    T_WaitForTrigger(2);
    T_CheckupTrigger(1);
    T_CleanupTrigger();
}

void named_round(int t, int r)
{
    char name[96];
    snprintf(name, sizeof name, "%snuvstress.%lu.%d.%d", T_GetSynobjectPrefix(), GetCurrentProcessId(), t, r);
    HANDLE e = T_CreateEvent(name, 1, 0, 1);
    HANDLE o = e ? T_OpenEvent(name, EVENT_ALL_ACCESS) : nullptr;
    if (!e || !o) fault(t, "event");
    strcat(name, "m");
    HANDLE m = T_CreateMutex(name, 1);
    strcat(name, "s");
    HANDLE s = T_CreateSemaphore(name, 1, 4, 1);
    HANDLE so = s ? T_OpenSemaphore(name, SEMAPHORE_ALL_ACCESS) : nullptr;
    if (!m || !s || !so) fault(t, "mutex or semaphore");
    for (HANDLE h : {e, o, m, s, so})
        if (h) CloseHandle(h);
}

void pipe_round(int t)
{
    void *in = nullptr, *out = nullptr;
    if (!T_CreatePipe(&in, &out)) return fault(t, "pipe create");
    char data[256], back[256];
    for (int i = 0; i < 256; ++i) data[i] = static_cast<char>(i * t);
    if (!T_WritePipe(out, data, sizeof data) || !T_ReadPipe(in, back, sizeof back) || memcmp(data, back, sizeof data))
        fault(t, "pipe transfer");
    T_ClosePipe(in);
    T_ClosePipe(out);
}

void process_round(int t)
{
    std::string command = "\"" + g_helper + "printargs.exe\" stress";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES; // its output goes nowhere
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, g_dir.c_str(), &si, &pi))
        return fault(t, "process start");
    HANDLE h = T_OpenProcessHandle(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, 0, pi.dwProcessId);
    char program[64];
    T_GetProcessProgram(pi.dwProcessId, program, sizeof program);
    T_CheckProcessActive(pi.dwProcessId);
    if (!h || WaitForSingleObject(h, 30000) != WAIT_OBJECT_0) fault(t, "process wait");
    if (T_CheckProcessActive(pi.dwProcessId)) fault(t, "process still active");
    if (h) CloseHandle(h);
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

void share_round(int t, int r)
{
    const unsigned long key = g_service + 100 + t * 4096 + r;
    tagHTSHARE *h = T_MemShareCreate(key, 4, 8);
    if (!h) return fault(t, "share create");
    unsigned __int64 v = key, got = 0;
    if (!T_MemShareWrite(h, &v, 3, 1) || !T_MemShareAppend(h, 2) || !T_MemShareRead(h, &got, 3, 1) || got != v)
        fault(t, "share use");
    if (!T_MemShareSeek(h, 5)) fault(t, "share seek");
    T_MemShareUnseek(h, 1);
    T_MemShareClose(h);
    if (!T_MemShareRemove(key)) fault(t, "share remove");
}

void token_round(int t, int r)
{
    const unsigned long cls = 2 + t % 3, id = 1 + r % 5;
    if (!T_OpenToken(cls, id)) return fault(t, "token open");
    if (!T_HoldToken(cls, id)) fault(t, "token hold");
    else T_ReleaseToken(cls, id);
    if (!T_HoldMultipleTokens(cls, id, 0)) fault(t, "token share");
    else T_ReleaseMultipleTokens(cls, id, 0);
    T_CloseToken(cls, id);
}

std::string file_bytes(int t, int r, size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + t * 7 + r);
    return bytes;
}

void memfile_round(int t, int r)
{
    const std::string name = g_dir + "\\mfs" + std::to_string(t) + "-" + std::to_string(r);
    const std::string bytes = file_bytes(t, r, 20000);
    tagMFSFILE *f = T_MFSCreateFile(name.c_str());
    if (!f && T_GetLastError() == 19803) return; // declined while its writer catches up: by design
    if (!f) return fault(t, "memory file create");
    if (T_MFSWriteFile(f, bytes.data(), static_cast<unsigned long>(bytes.size())) != bytes.size()) fault(t, "memory file write");
    T_MFSCloseFile(f);
    f = T_MFSOpenFile(name.c_str(), 1, 1);
    if (!f) return fault(t, "memory file open");
    std::string back(bytes.size(), '\0');
    if (T_MFSReadFile(f, &back[0], static_cast<unsigned long>(back.size())) != back.size() || back != bytes)
        fault(t, "memory file read");
    T_MFSCloseFile(f);
    T_MFSDeleteFile(name.c_str());
}

void file_round(int t, int r)
{
    const std::string name = g_dir + "\\file" + std::to_string(t) + "-" + std::to_string(r);
    const std::string bytes = file_bytes(t, r, 70000);
    tagHTFILE *f = T_CreateFile(name.c_str(), 0, 0, kFile, __LINE__);
    if (!f) return fault(t, "file create");
    if (T_WriteFile(f, bytes.data(), static_cast<unsigned long>(bytes.size())) != bytes.size()) fault(t, "file write");
    if (!T_CloseFile(f)) fault(t, "file close");
    f = T_OpenFile(name.c_str(), 4, 0, kFile, __LINE__);
    if (!f) return fault(t, "file open");
    std::string back(bytes.size(), '\0');
    if (T_ReadFile(f, &back[0], static_cast<unsigned long>(back.size()), 1) != back.size() || back != bytes)
        fault(t, "file read");
    T_CloseFile(f);
    if (!T_DeleteFile(name.c_str())) fault(t, "file delete");
}

void walk_round(int t)
{
    tagHTDIR *d = T_FindDirOpen(g_dir.c_str(), "*", 1, 1);
    if (!d) return fault(t, "walk open");
    int entries = 0;
    for (const char *name = T_FindDirFirst(d); name; name = T_FindDirNext(d)) ++entries;
    T_FindDirClose(d);
    if (entries == 0) fault(t, "walk found nothing");
}

void transcode_round(int t)
{
    // "中文字符" in GB18030, with ASCII between
    char text[] = "ab\xd6\xd0\xce\xc4 \xd7\xd6\xb7\xfb cd";
    char *utf8 = nullptr;
    if (T_TransformText(text, 1, 3, &utf8, 0) != 18 || !utf8) fault(t, "transcode to UTF-8");
    char *back = nullptr;
    if (utf8 && (T_TransformText(utf8, 3, 1, &back, 0) != static_cast<long>(strlen(text)) || strcmp(back, text)))
        fault(t, "transcode back");
    char *big5 = nullptr;
    if (T_TransformText(text, 1, 2, &big5, TRANS_TRADITIONAL) <= 0) fault(t, "transcode to BIG5");
    T_MemFree(utf8);
    T_MemFree(back);
    T_MemFree(big5);
}

// ---- the run ----------------------------------------------------------------------

struct Run {
    int thread, rounds;
};

DWORD WINAPI worker(void *argument)
{
    const Run *run = static_cast<const Run *>(argument);
    const int t = run->thread;
    for (int r = 0; r < run->rounds; ++r) {
        // every thread walks the families from another starting point
        for (int k = 0; k < 15; ++k) {
            switch ((k + t) % 15) {
            case 0: pool_round(t); break;
            case 1: group_round(t); break;
            case 2: flow_round(t); break;
            case 3: timer_round(t); break;
            case 4: trigger_round(t); break;
            case 5: named_round(t, r); break;
            case 6: pipe_round(t); break;
            case 7: process_round(t); break;
            case 8: share_round(t, r); break;
            case 9: token_round(t, r); break;
            case 10: memfile_round(t, r); break;
            case 11: file_round(t, r); break;
            case 12: walk_round(t); break;
            case 13: transcode_round(t); break;
            case 14: thread_round(t); break;
            }
        }
    }
    return 0;
}

void run_threads(int rounds)
{
    Run runs[kThreads];
    HANDLE threads[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        runs[t] = {t, rounds};
        threads[t] = CreateThread(nullptr, 0, worker, &runs[t], 0, nullptr);
    }
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (HANDLE h : threads) CloseHandle(h);
}

// Threads and handles go away a moment after their owners close them.
bool settles(int handles, int threads, int *handles_now, int *threads_now)
{
    for (DWORD start = GetTickCount();; Sleep(50)) {
        *handles_now = count_handles();
        *threads_now = count_threads();
        if (*handles_now <= handles && *threads_now <= threads) return true;
        if (GetTickCount() - start > 10000) return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) return 100;
    const int rounds = atoi(argv[1]);
    g_dir = argv[2];
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    g_helper = self;
    g_helper.erase(g_helper.find_last_of('\\') + 1);
    g_service = 0x20000 + GetCurrentProcessId() * 0x400;

    SetEnvironmentVariableA("SHARE_MEMORY_PATH", g_dir.c_str());
    if (!T_StartupTokenService(g_service, 3)) return fault(-1, "token service"), 1;
    if (!T_MFSStartup(16384, 4096, nullptr, 1)) return fault(-1, "memory file system"), 1;

    run_threads(1);
    const int handles = count_handles(), threads = count_threads();
    T_MemTraceStart();
    run_threads(rounds);
    int handles_now = 0, threads_now = 0;
    const bool settled = settles(handles, threads, &handles_now, &threads_now);
    printf("handles %d %d\nthreads %d %d\n", handles, handles_now, threads, threads_now);
    if (!settled) printf("FAULT handles or threads left over\n");
    T_MemTracePrint();
    fflush(stdout);

    T_MFSCleanup();
    T_CleanupTokenService();
    return g_faults == 0 && settled ? 0 : 1;
}
