#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::on_thread;
using testkit::prompt;

namespace {

const unsigned long kAllOnes = 0xFFFFFFFFul;

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What T_MemTracePrint writes, taken from standard output.
std::string trace_listing()
{
    char dir[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "rtl", 0, path);
    const int file = _open(path, _O_RDWR | _O_TRUNC | _O_BINARY);
    fflush(stdout);
    const int saved = _dup(1);
    _dup2(file, 1);
    T_MemTracePrint();
    fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    std::string text;
    char chunk[4096];
    _lseek(file, 0, SEEK_SET);
    for (int n; (n = _read(file, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    _close(file);
    DeleteFileA(path);
    return text;
}

// The listing's lines whose CODE part names the given source file.
std::vector<std::string> traced_from(const std::string &source)
{
    std::vector<std::string> lines;
    const std::string listing = trace_listing(), tag = "@" + source + "\n";
    size_t start = 0;
    for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = listing.substr(start, end - start + 1);
        if (ends_with(line, tag)) lines.push_back(line);
    }
    return lines;
}

// The SIZE part of a listing line.
std::string size_of(const std::string &line)
{
    const size_t at = line.find("SIZE: ") + 6;
    return line.substr(at, line.find(' ', at) - at);
}

// The error left by a failed call: its code and the bare mark as its prompt.
void expect_mark(unsigned long code, const char *mark)
{
    EXPECT_EQ(T_GetLastError(), code);
    EXPECT_EQ(prompt(), mark);
}

// Waits until a thread handle reports its routine done; returns its exit code.
unsigned short finish(tagHTTHREAD *h)
{
    unsigned short code = 0xFFFF;
    for (int i = 0; i < 2000 && !T_CleanDefunctThread(h, &code); ++i) Sleep(5);
    return code;
}

// Destructors and enumeration callbacks that count what they see.
std::atomic<int> g_destroyed{0};
std::atomic<unsigned long> g_last_destroyed{0};

void NUVCALL count_destroyed(unsigned long value, int flag)
{
    EXPECT_EQ(flag, 0);
    g_last_destroyed = value;
    ++g_destroyed;
}

std::atomic<int> g_found{0};
std::vector<unsigned long> g_seen;

int NUVCALL count_found(unsigned long value)
{
    g_seen.push_back(value);
    ++g_found;
    return 0;
}

unsigned short NUVCALL report_ids(void *);

// A routine that holds until released, to see a thread while it runs.
struct Gate {
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Gate() { CloseHandle(started); CloseHandle(release); }
};

unsigned long g_gate_key;

unsigned short NUVCALL gated(void *parameter)
{
    Gate *g = *static_cast<Gate **>(parameter);
    T_SetTLSInst(&g_gate_key, 1, count_destroyed);
    SetEvent(g->started);
    WaitForSingleObject(g->release, INFINITE);
    return 7;
}

// ---- start-up and thread identity ----------------------------------------------

TEST(ThreadIdentity, StoredIdsArePerThread)
{
    const unsigned long pid = GetCurrentProcessId();
    unsigned long routine = 1, process = 1;
    ASSERT_EQ(T_GetThreadRoutineID(&routine, &process), 1);
    EXPECT_EQ(routine, 0u);
    EXPECT_EQ(process, pid);

    ASSERT_EQ(T_SetThreadRoutineID(7, 4321), 1);
    ASSERT_EQ(T_GetThreadRoutineID(&routine, &process), 1);
    EXPECT_EQ(routine, 7u);
    EXPECT_EQ(process, 4321u);

    // another thread still reads its own (none)
    EXPECT_EQ(on_thread([&] {
                  unsigned long r = 1, p = 1;
                  T_GetThreadRoutineID(&r, &p);
                  return static_cast<unsigned long>(r == 0 && p == pid);
              }),
              1u);

    // all ones keeps a value; the real process id stores nothing and keeps the earlier one
    ASSERT_EQ(T_SetThreadRoutineID(kAllOnes, pid), 1);
    ASSERT_EQ(T_GetThreadRoutineID(&routine, &process), 1);
    EXPECT_EQ(routine, 7u);
    EXPECT_EQ(process, 4321u);

    ASSERT_EQ(T_SetThreadRoutineID(0, 0), 1);
    ASSERT_EQ(T_GetThreadRoutineID(&routine, nullptr), 1);
    ASSERT_EQ(T_GetThreadRoutineID(nullptr, &process), 1);
    EXPECT_EQ(routine, 0u);
    EXPECT_EQ(process, pid);
}

TEST(ThreadResource, ReleasesInstancesAndErrorRecordAndRepeats)
{
    unsigned long key = 0;
    g_destroyed = 0;
    ASSERT_EQ(T_SetTLSInst(&key, 3, count_destroyed), 1);
    T_SetLastError(17400, "x", nullptr, 0);
    T_FreeThreadResource();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(T_GetLastError(), 0u); // a fresh record
    unsigned long value = 1;
    ASSERT_EQ(T_GetTLSInst(&key, &value), 1);
    EXPECT_EQ(value, 0u);
    T_FreeThreadResource();
    EXPECT_EQ(g_destroyed, 1);
}

// ---- thread handles ------------------------------------------------------------

unsigned short NUVCALL sum_block(void *parameter)
{
    Sleep(50); // the creator changes its block meanwhile
    const unsigned char *p = static_cast<const unsigned char *>(parameter);
    if (!p) return 0xFFFF;
    unsigned short sum = 0;
    for (int i = 0; i < 8; ++i) sum = static_cast<unsigned short>(sum * 3 + p[i]);
    return p[8] == 0 ? sum : 0xFFFE; // the copy ends in a zero byte
}

TEST(ThreadHandle, RoutineGetsItsOwnCopyAndItsResultIsTheExitCode)
{
    unsigned char block[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    unsigned short expected = 0;
    for (int i = 0; i < 8; ++i) expected = static_cast<unsigned short>(expected * 3 + block[i]);

    tagHTTHREAD *h = nullptr;
    const unsigned long tid = T_CreateNewThread(sum_block, block, 8, &h);
    ASSERT_NE(tid, 0u);
    ASSERT_NE(h, nullptr);
    memset(block, 0xEE, sizeof block);
    EXPECT_EQ(finish(h), expected);

    // size 0 or a negative size: the routine receives null
    for (int size : {0, -5}) {
        h = nullptr;
        ASSERT_NE(T_CreateNewThread(sum_block, block, size, &h), 0u);
        EXPECT_EQ(finish(h), 0xFFFF) << size;
    }
}

TEST(ThreadHandle, ActiveWhileRunningAndCleanedAfter)
{
    Gate gate;
    Gate *g = &gate;
    tagHTTHREAD *h = nullptr;
    ASSERT_NE(T_CreateNewThread(gated, &g, sizeof g, &h), 0u);
    WaitForSingleObject(gate.started, INFINITE);
    EXPECT_EQ(T_CheckThreadActive(h), 1);
    unsigned short code = 0;
    EXPECT_EQ(T_CleanDefunctThread(h, &code), 0);

    tagHTTHREAD *copy = nullptr;
    T_QuoteThreadHandle(h, &copy);
    EXPECT_EQ(copy, h);
    SetEvent(gate.release);
    EXPECT_EQ(finish(h), 7);
    // the quoted reference keeps the record: it reads as ended, cannot be terminated
    EXPECT_EQ(T_CheckThreadActive(copy), 0);
    EXPECT_EQ(T_TerminateThread(copy), 0);
    EXPECT_EQ(T_CleanDefunctThread(copy, nullptr), 1);
}

TEST(ThreadHandle, TerminateStopsARunningRoutine)
{
    Gate gate;
    Gate *g = &gate;
    tagHTTHREAD *h = nullptr;
    ASSERT_NE(T_CreateNewThread(gated, &g, sizeof g, &h), 0u);
    WaitForSingleObject(gate.started, INFINITE);
    g_destroyed = 0;
    EXPECT_EQ(T_TerminateThread(h), 1);
    EXPECT_EQ(T_CheckThreadActive(h), 0);
    // the dead thread's instances are released for it: its id may come again
    EXPECT_EQ(g_destroyed, 1);
    g_found = 0;
    T_EnumTLSInst(&g_gate_key, count_found);
    EXPECT_EQ(g_found, 0);
    EXPECT_EQ(T_TerminateThread(h), 0);
    unsigned short code = 0xFFFF;
    EXPECT_EQ(T_CleanDefunctThread(h, &code), 1);
    EXPECT_EQ(code, 0);
}

// Ends its own thread through its handle, which it finds in its parameter block.
struct SelfEnd {
    HANDLE go;
    tagHTTHREAD *volatile handle;
};

unsigned short NUVCALL end_itself(void *parameter)
{
    SelfEnd *s = *static_cast<SelfEnd **>(parameter);
    T_SetTLSInst(&g_gate_key, 2, count_destroyed);
    WaitForSingleObject(s->go, INFINITE);
    T_TerminateThread(s->handle);
    return 5; // not reached
}

TEST(ThreadHandle, ARoutineMayTerminateItself)
{
    SelfEnd self = {CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr};
    SelfEnd *p = &self;
    tagHTTHREAD *h = nullptr;
    g_destroyed = 0;
    ASSERT_NE(T_CreateNewThread(end_itself, &p, sizeof p, &h), 0u);
    self.handle = h;
    SetEvent(self.go);
    EXPECT_EQ(finish(h), 0);
    EXPECT_EQ(g_destroyed, 1);
    // the handle lock is free again: other threads still start and end
    tagHTTHREAD *next = nullptr;
    ASSERT_NE(T_CreateNewThread(report_ids, nullptr, 0, &next), 0u);
    EXPECT_NE(finish(next), 0xFFFF);
    CloseHandle(self.go);
}

unsigned short NUVCALL report_ids(void *)
{
    unsigned long routine = 1, process = 0;
    T_GetThreadRoutineID(&routine, &process);
    return static_cast<unsigned short>(routine == 0 ? process : 0xFFFF);
}

TEST(ThreadHandle, ThreadTakesTheCreatorsProcessIdNotItsRoutineId)
{
    ASSERT_EQ(T_SetThreadRoutineID(7, 4321), 1);
    tagHTTHREAD *h = nullptr;
    ASSERT_NE(T_CreateNewThread(report_ids, nullptr, 0, &h), 0u);
    EXPECT_EQ(finish(h), 4321);
}

TEST(ThreadHandle, NullArguments)
{
    T_ClearError();
    tagHTTHREAD *h = reinterpret_cast<tagHTTHREAD *>(1);
    EXPECT_EQ(T_CreateNewThread(nullptr, nullptr, 0, &h), 0u);
    expect_mark(17496, "#30");
    EXPECT_EQ(h, reinterpret_cast<tagHTTHREAD *>(1));

    EXPECT_EQ(T_CheckThreadActive(nullptr), 0);
    EXPECT_EQ(T_TerminateThread(nullptr), 0);
    EXPECT_EQ(T_CleanDefunctThread(nullptr, nullptr), 1);
    T_QuoteThreadHandle(nullptr, &h);
    EXPECT_EQ(h, nullptr);
    T_QuoteThreadHandle(nullptr, nullptr);
    T_CloseThreadHandle(nullptr);
}

// Routines that raise instead of returning. Before raising, each stores an
// instance and an error: the start routine must release them all the same.
unsigned long g_fault_key;
volatile int g_zero = 0;

void prepare_fault()
{
    T_SetTLSInst(&g_fault_key, 1, count_destroyed);
}

unsigned short NUVCALL null_dereference(void *)
{
    prepare_fault();
    return static_cast<unsigned short>(*static_cast<volatile int *>(nullptr));
}

unsigned short NUVCALL divide_by_zero(void *)
{
    prepare_fault();
    return static_cast<unsigned short>(10 / g_zero);
}

unsigned short NUVCALL foreign_cxx_throw(void *)
{
    prepare_fault();
    RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr); // another compiler's C++ throw
    return 1;
}

void NUVCALL faulting_destructor(unsigned long, int)
{
    ++g_destroyed;
    *static_cast<volatile int *>(nullptr) = 1;
}

unsigned short NUVCALL fault_in_release(void *)
{
    unsigned long *key = &g_fault_key;
    T_SetTLSInst(key, 1, faulting_destructor);
    return 9;
}

TEST(ThreadHandle, ExceptionsOfTheRoutineAreCaught)
{
    struct Case {
        const char *name;
        T_ThreadRoutine routine;
        unsigned short exit_code;
    };
    const Case cases[] = {
        {"null dereference", null_dereference, 0},
        {"divide by zero", divide_by_zero, 0},
        {"foreign C++ exception", foreign_cxx_throw, 0},
        {"fault while releasing", fault_in_release, 9},
    };
    for (const Case &c : cases) {
        g_destroyed = 0;
        tagHTTHREAD *h = nullptr;
        const unsigned long tid = T_CreateNewThread(c.routine, nullptr, 0, &h);
        ASSERT_NE(tid, 0u) << c.name;
        HANDLE t = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, tid);
        EXPECT_EQ(finish(h), c.exit_code) << c.name;
        EXPECT_EQ(g_destroyed, 1) << c.name; // the thread's instance was released
        if (t) { // the system thread itself ended normally
            EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0) << c.name;
            DWORD code = 1;
            GetExitCodeThread(t, &code);
            EXPECT_EQ(code, 0u) << c.name;
            CloseHandle(t);
        }
    }
    g_found = 0;
    T_EnumTLSInst(&g_fault_key, count_found);
    EXPECT_EQ(g_found, 0);
}

// Routines whose T_EnumTLSInst callback faults: the fault goes on to the
// start routine, and the TLS lock must not stay held on the way.
unsigned long g_enum_key;

int NUVCALL null_write_callback(unsigned long)
{
    *static_cast<volatile int *>(nullptr) = 1;
    return 0;
}

int NUVCALL raising_callback(unsigned long)
{
    RaiseException(0xE0000123, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    return 0;
}

unsigned short NUVCALL enum_with_fault(void *parameter)
{
    T_SetTLSInst(&g_enum_key, 3, nullptr);
    T_EnumTLSInst(&g_enum_key, *static_cast<T_TLSEnumFunc *>(parameter));
    return 5; // not reached: the fault is passed on
}

DWORD WINAPI tls_calls_pass(void *)
{
    unsigned long key = 0;
    const int set = T_SetTLSInst(&key, 4, nullptr);
    g_found = 0;
    T_EnumTLSInst(&key, count_found);
    T_FreeTLSInst(nullptr, nullptr);
    return set == 1 && g_found == 1;
}

TEST(TlsInstance, FaultingEnumCallbackLeavesTheLockFree)
{
    for (T_TLSEnumFunc callback : {null_write_callback, raising_callback}) {
        tagHTTHREAD *h = nullptr;
        ASSERT_NE(T_CreateNewThread(enum_with_fault, &callback, sizeof callback, &h), 0u);
        EXPECT_EQ(finish(h), 0); // the start routine caught the fault
        // every TLS call of another thread still gets the lock
        HANDLE t = CreateThread(nullptr, 0, tls_calls_pass, nullptr, 0, nullptr);
        ASSERT_NE(t, nullptr);
        if (WaitForSingleObject(t, 10000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "TLS calls hang after a faulting enumeration callback";
            fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3); // the lock would hang the process detach too
        }
        DWORD ok = 0;
        GetExitCodeThread(t, &ok);
        CloseHandle(t);
        EXPECT_EQ(ok, 1u);
    }
}

// ---- TLS instances -------------------------------------------------------------

TEST(TlsInstance, ThreadsWithoutAnInstanceReadTheVariable)
{
    unsigned long key = 40;
    unsigned long value = 0;
    ASSERT_EQ(T_GetTLSInst(&key, &value), 1);
    EXPECT_EQ(value, 40u);
    ASSERT_EQ(T_SetTLSInst(&key, 41, nullptr), 1);
    ASSERT_EQ(T_GetTLSInst(&key, &value), 1);
    EXPECT_EQ(value, 41u);
    EXPECT_EQ(T_GetTLSInstPtr(&key), reinterpret_cast<void *>(41));
    EXPECT_EQ(key, 40u); // the variable itself is untouched
    EXPECT_EQ(on_thread([&] { return reinterpret_cast<unsigned long>(T_GetTLSInstPtr(&key)); }), 40u);

    unsigned long tid = 0;
    T_FreeTLSInst(&key, &tid);
    EXPECT_EQ(tid, GetCurrentThreadId());
    EXPECT_EQ(T_GetTLSInstPtr(&key), reinterpret_cast<void *>(40));
}

TEST(TlsInstance, DestructorConvention)
{
    unsigned long key = 0;
    g_destroyed = 0;
    ASSERT_EQ(T_SetTLSInst(&key, 100, count_destroyed), 1);
    ASSERT_EQ(T_SetTLSInst(&key, 100, count_destroyed), 1); // same value: kept alive
    EXPECT_EQ(g_destroyed, 0);
    ASSERT_EQ(T_SetTLSInst(&key, 101, count_destroyed), 1); // replaced: the old value goes
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_last_destroyed, 100u);
    ASSERT_EQ(T_SetTLSInst(&key, 102, nullptr), 1);
    EXPECT_EQ(g_last_destroyed, 101u);
    ASSERT_EQ(T_SetTLSInst(&key, 103, count_destroyed), 1); // no destructor on 102
    EXPECT_EQ(g_destroyed, 2);
    T_FreeTLSInst(&key, nullptr);
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(g_last_destroyed, 103u);
    T_FreeTLSInst(&key, nullptr); // gone already
    T_FreeThreadResource();
    EXPECT_EQ(g_destroyed, 3);
}

TEST(TlsInstance, MemFreeDestructorFreesTheBlockOnce)
{
    const char kSource[] = "..\\tests\\tlsblock";
    ASSERT_EQ(T_MemTraceStart(), 1);
    unsigned long key = 0;
    void *a = T_MemTraceAlloc(64, 0, kSource, 1);
    ASSERT_EQ(T_SetTLSInst(&key, reinterpret_cast<unsigned long>(a), T_TLS_MEMFREE), 1);
    ASSERT_EQ(T_SetTLSInst(&key, reinterpret_cast<unsigned long>(a), T_TLS_MEMFREE), 1); // same value
    EXPECT_EQ(traced_from("tlsblock").size(), 1u);
    T_FreeTLSInst(&key, nullptr);
    EXPECT_EQ(traced_from("tlsblock").size(), 0u);

    // a second free of a's address would now take b's record with it
    void *b = T_MemTraceAlloc(64, 0, kSource, 2);
    T_FreeTLSInst(&key, nullptr);
    T_FreeThreadResource();
    EXPECT_EQ(traced_from("tlsblock").size(), 1u) << (a == b ? "same address" : "new address");
    T_MemFree(b);
}

TEST(TlsInstance, ManyKeysOnOneThread)
{
    // more keys than one instance block holds; removals move entries around
    static unsigned long keys[70];
    g_destroyed = 0;
    for (unsigned long i = 0; i < 70; ++i) ASSERT_EQ(T_SetTLSInst(&keys[i], 1000 + i, count_destroyed), 1);
    for (int i = 0; i < 70; i += 3) T_FreeTLSInst(&keys[i], nullptr);
    EXPECT_EQ(g_destroyed, 24);
    for (int i = 0; i < 70; i += 6) ASSERT_EQ(T_SetTLSInst(&keys[i], 5000 + i, nullptr), 1);
    for (unsigned long i = 0; i < 70; ++i) {
        const unsigned long expected = i % 6 == 0 ? 5000 + i : i % 3 == 0 ? 0 : 1000 + i;
        EXPECT_EQ(reinterpret_cast<unsigned long>(T_GetTLSInstPtr(&keys[i])), expected) << i;
    }
    T_FreeThreadResource(); // every first value once; those stored again carry none
    EXPECT_EQ(g_destroyed, 70);
    for (unsigned long i = 0; i < 70; ++i) EXPECT_EQ(T_GetTLSInstPtr(&keys[i]), nullptr);
}

// A system thread that stores an instance and holds until released.
struct Holder {
    unsigned long *key;
    unsigned long value;
    HANDLE stored, release;
};

DWORD WINAPI hold_instance(void *parameter)
{
    Holder *h = static_cast<Holder *>(parameter);
    T_SetTLSInst(h->key, h->value, count_destroyed);
    SetEvent(h->stored);
    WaitForSingleObject(h->release, INFINITE);
    return 0;
}

TEST(TlsInstance, EnumSeesEveryThreadsInstanceAndStopsOnRequest)
{
    ASSERT_EQ(T_MemTraceStart(), 1);
    unsigned long key = 0;
    const int kThreads = 40; // more than one table block of slots
    HANDLE stored[kThreads], release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    std::vector<Holder> holders(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        stored[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        holders[i] = {&key, static_cast<unsigned long>(i + 1), stored[i], release};
        threads.push_back(CreateThread(nullptr, 0, hold_instance, &holders[i], 0, nullptr));
    }
    WaitForMultipleObjects(kThreads, stored, TRUE, INFINITE);
    // the library's records by size: one instance block per thread and two
    // blocks of thread slots
    std::map<std::string, int> by_size;
    for (const std::string &line : traced_from("routine")) ++by_size[size_of(line)];
    std::vector<int> counts;
    for (auto &entry : by_size) counts.push_back(entry.second);
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{2, kThreads}));
    g_seen.clear();
    T_EnumTLSInst(&key, count_found);
    std::sort(g_seen.begin(), g_seen.end());
    ASSERT_EQ(g_seen.size(), static_cast<size_t>(kThreads));
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(g_seen[i], static_cast<unsigned long>(i + 1));

    static int calls;
    calls = 0;
    T_EnumTLSInst(&key, [](unsigned long) -> int { return ++calls == 3; });
    EXPECT_EQ(calls, 3);

    g_destroyed = 0;
    SetEvent(release); // the threads end: their entry-point release runs
    WaitForMultipleObjects(kThreads, threads.data(), TRUE, INFINITE);
    EXPECT_EQ(g_destroyed, kThreads);
    g_seen.clear();
    T_EnumTLSInst(&key, count_found);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(traced_from("routine").size(), 0u);
    for (int i = 0; i < kThreads; ++i) {
        CloseHandle(stored[i]);
        CloseHandle(threads[i]);
    }
    CloseHandle(release);
}

TEST(TlsInstance, NullArguments)
{
    unsigned long key = 0, value = 0;
    T_ClearError();
    EXPECT_EQ(T_SetTLSInst(nullptr, 1, nullptr), 0);
    expect_mark(17496, "#50");
    EXPECT_EQ(T_GetTLSInst(nullptr, &value), 0);
    expect_mark(17496, "#51");
    EXPECT_EQ(T_GetTLSInst(&key, nullptr), 0);
    expect_mark(17496, "#51");
    EXPECT_EQ(T_GetTLSInstPtr(nullptr), reinterpret_cast<void *>(kAllOnes));
    expect_mark(17496, "#52");
    T_EnumTLSInst(nullptr, count_found);
    T_EnumTLSInst(&key, nullptr);
}

// ---- the entry point, in a child process ---------------------------------------

TEST(EntryPoint, ThreadDetachReleasesAForeignThreadsState)
{
    std::string out;
    ASSERT_EQ(testkit::run_helper("routine_detach", "thread", &out), 0);
    EXPECT_EQ(out, "destroyed 1 left 0\n");
}

TEST(EntryPoint, ProcessDetachDestroysEveryInstanceAndClosesTls)
{
    std::string out;
    ASSERT_EQ(testkit::run_helper("routine_detach", "process", &out), 0);
    // both threads' instances are destroyed, after TLS was closed
    EXPECT_EQ(out.substr(0, 8), "exiting\n") << out;
    EXPECT_NE(out.find("destroyed 11 stored 0 error 17453\n"), std::string::npos) << out;
    EXPECT_NE(out.find("destroyed 22 stored 0 error 17453\n"), std::string::npos) << out;
}

// ---- many short threads --------------------------------------------------------

// Each thread checks its own parameter copy: a record freed while the thread
// still runs would soon hold another block.
struct StressBlock {
    unsigned long magic;
    unsigned long index;
    unsigned long sleep_ms;
};
const unsigned long kStressMagic = 0x5EED1234ul;
std::atomic<int> g_ran{0}, g_bad_copy{0}, g_released{0};
unsigned long g_stress_key;

void NUVCALL count_release(unsigned long, int) { ++g_released; }

bool copy_intact(const StressBlock *b, unsigned long index)
{
    return b->magic == kStressMagic && b->index == index &&
           reinterpret_cast<const unsigned char *>(b)[sizeof *b] == 0;
}

unsigned short NUVCALL stress_routine(void *parameter)
{
    const StressBlock *b = static_cast<const StressBlock *>(parameter);
    const unsigned long index = b->index;
    T_SetTLSInst(&g_stress_key, index, count_release);
    Sleep(b->sleep_ms);
    if (!copy_intact(b, index)) ++g_bad_copy;
    ++g_ran;
    if (index % 16 == 5) *static_cast<volatile int *>(nullptr) = 0; // some end in a fault
    return static_cast<unsigned short>(index);
}

// References shared by the test's threads: each entry is one owned reference.
struct HandlePool {
    CRITICAL_SECTION lock;
    std::vector<tagHTTHREAD *> owned;
    std::atomic<bool> creating{true};
    HandlePool() { InitializeCriticalSection(&lock); }
    ~HandlePool() { DeleteCriticalSection(&lock); }
    void put(tagHTTHREAD *h)
    {
        EnterCriticalSection(&lock);
        owned.push_back(h);
        LeaveCriticalSection(&lock);
    }
    tagHTTHREAD *take(unsigned int pick)
    {
        EnterCriticalSection(&lock);
        tagHTTHREAD *h = nullptr;
        if (!owned.empty()) {
            size_t i = pick % owned.size();
            h = owned[i];
            owned[i] = owned.back();
            owned.pop_back();
        }
        LeaveCriticalSection(&lock);
        return h;
    }
};

struct Creator {
    HandlePool *pool;
    unsigned long first, count;
};

DWORD WINAPI create_threads(void *parameter)
{
    Creator *c = static_cast<Creator *>(parameter);
    for (unsigned long i = c->first; i < c->first + c->count; ++i) {
        StressBlock b = {kStressMagic, i, i % 3};
        tagHTTHREAD *h = nullptr;
        while (T_CreateNewThread(stress_routine, &b, sizeof b, i % 2 ? &h : nullptr) == 0) Sleep(1);
        b.magic = 0; // the thread has its own copy
        if (h) c->pool->put(h);
    }
    return 0;
}

// Takes blocks of the handle record's size from the heap and fills them, so
// that a record freed too early is soon overwritten while someone still reads
// it. The blocks are traced: a record freed twice after its address went to
// one of them takes that block's trace record with it.
class Scribbler {
public:
    ~Scribbler() { for (void *p : ring_) T_MemFree(p); }
    void scribble()
    {
        T_MemFree(ring_[next_]);
        ring_[next_] = T_MemTraceAlloc(kRecordSize, 0, "scribble", 1);
        if (ring_[next_]) memset(ring_[next_], 0xAB, kRecordSize);
        next_ = (next_ + 1) % kRing;
    }
    static const size_t kRing = 32;
private:
    static const size_t kRecordSize = 36 + sizeof(StressBlock) + 1;
    void *ring_[kRing] = {};
    size_t next_ = 0;
};

// Quotes, closes, cleans and tests references taken from the pool at random.
struct Mixer {
    HandlePool *pool;
    Scribbler scribbler;
};

DWORD WINAPI mix_references(void *parameter)
{
    HandlePool *pool = static_cast<Mixer *>(parameter)->pool;
    Scribbler &scribbler = static_cast<Mixer *>(parameter)->scribbler;
    // A full ring from the start: a mixer that gets little time under load
    // still leaves all its blocks behind, so the count at the end is exact.
    for (size_t i = 0; i < Scribbler::kRing; ++i) scribbler.scribble();
    unsigned int seed = GetCurrentThreadId();
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (;;) {
        scribbler.scribble();
        tagHTTHREAD *h = pool->take(next());
        if (!h) {
            if (!pool->creating) return 0;
            Sleep(0);
            continue;
        }
        const int active = T_CheckThreadActive(h);
        if (active != 0 && active != 1) ++g_bad_copy; // a freed record
        switch (next() % 4) {
        case 0: {
            tagHTTHREAD *copy = nullptr;
            T_QuoteThreadHandle(h, &copy);
            pool->put(copy);
            pool->put(h);
            break;
        }
        case 1:
            T_CloseThreadHandle(h);
            break;
        default:
            if (!T_CleanDefunctThread(h, nullptr)) pool->put(h);
            break;
        }
    }
}

TEST(ThreadStress, SharedReferencesAreReleasedOnceAndNeverEarly)
{
    const unsigned long kPerCreator = 100, kCreators = 4, kMixers = 3;
    const unsigned long total = kPerCreator * kCreators;
    ASSERT_EQ(T_MemTraceStart(), 1);
    HandlePool pool;
    std::vector<HANDLE> workers;
    Creator creators[kCreators];
    for (unsigned long i = 0; i < kCreators; ++i) {
        creators[i] = {&pool, i * kPerCreator, kPerCreator};
        workers.push_back(CreateThread(nullptr, 0, create_threads, &creators[i], 0, nullptr));
    }
    std::vector<HANDLE> mixers;
    Mixer mixing[kMixers];
    for (unsigned long i = 0; i < kMixers; ++i) {
        mixing[i].pool = &pool;
        mixers.push_back(CreateThread(nullptr, 0, mix_references, &mixing[i], 0, nullptr));
    }
    WaitForMultipleObjects(kCreators, workers.data(), TRUE, INFINITE);
    pool.creating = false;
    WaitForMultipleObjects(kMixers, mixers.data(), TRUE, INFINITE);
    for (HANDLE t : workers) CloseHandle(t);
    for (HANDLE t : mixers) CloseHandle(t);

    // every record of the library goes once the last thread has released its state
    size_t left = 0;
    for (int i = 0; i < 300 && (left = traced_from("routine").size()) > 0; ++i) Sleep(20);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(g_ran, static_cast<int>(total));
    EXPECT_EQ(g_released, static_cast<int>(total));
    EXPECT_EQ(g_bad_copy, 0);
    EXPECT_EQ(traced_from("scribble").size(), kMixers * Scribbler::kRing);
}

} // namespace
