// Library lifecycle and threads: the entry point, the one-time start-up, the
// release of a thread's state, the process and thread identity calls, thread
// handles, and TLS instances (per-thread values of library variables).
#include <stddef.h>
#include <string.h>

#include <winternl.h>

#include "kitbase.h"
#include "kitstate.h"

static const char kModule[] = "..\\..\\source\\kit\\routine";

namespace nuv {
tagCRITMUTEX g_thread_handle_lock;
tagCRITMUTEX g_tempname_lock;
}

namespace {

volatile unsigned long g_started_pid; // process for which start-up has run
volatile LONG g_console_freed;

// TLS keys of the routine id and the process id a thread carries. Their own
// value turns from 0 to all ones once any thread has stored an id.
unsigned long volatile g_routine_key;
unsigned long volatile g_process_key;

const unsigned long kAllOnes = 0xFFFFFFFFul;

enum { kMarkNoRoutine = 30, kMarkSetNoKey = 50, kMarkGetArgs = 51, kMarkPtrNoKey = 52 };

// The library's own records carry this module as their source: a host that
// traces its memory sees thread handles and TLS blocks it has left alive.
void *zero_alloc(unsigned int size, int line) { return T_MemTraceAlloc(size, 1, kModule, line); }

// ---- catching what caller code raises ------------------------------------------
//
// GCC on i686 has no __try. A registration record on the thread's handler chain
// (FS:[0]) gets every exception that no inner handler took; its handler unwinds
// the inner records and resumes after the guarded call through a saved context.

struct GuardFrame {
    GuardFrame *previous; // the layout of a system registration record
    void       *handler;
    void       *resume[5]; // __builtin_setjmp context
};

GuardFrame *chain_head()
{
    GuardFrame *head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void set_chain_head(GuardFrame *head)
{
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// RtlUnwind does not keep ebx, esi and edi on every system version: keep them here.
__attribute__((noinline)) void unwind_inner_frames(GuardFrame *frame, EXCEPTION_RECORD *record)
{
    asm volatile("pushl %%ebp\n\t"
                 "pushl %%ebx\n\t"
                 "pushl %%esi\n\t"
                 "pushl %%edi\n\t"
                 "pushl $0\n\t"
                 "pushl %1\n\t"
                 "pushl $0\n\t"
                 "pushl %0\n\t"
                 "call _RtlUnwind@16\n\t"
                 "popl %%edi\n\t"
                 "popl %%esi\n\t"
                 "popl %%ebx\n\t"
                 "popl %%ebp"
                 :
                 : "r"(frame), "r"(record)
                 : "eax", "ecx", "edx", "memory", "cc");
}

extern "C" EXCEPTION_DISPOSITION __cdecl guard_handler(EXCEPTION_RECORD *record, void *established,
                                                       CONTEXT *, void *)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    // Informational codes (debug prints, thread names) are meant to be continued.
    if (!(record->ExceptionCode & 0x80000000ul)) return ExceptionContinueSearch;
    GuardFrame *frame = static_cast<GuardFrame *>(established);
    unwind_inner_frames(frame, record);
    __builtin_longjmp(frame->resume, 1);
}

// A registration record that releases a lock when an exception raised below
// it unwinds the frame, wherever that exception is then caught: caller code
// that faults under one of our locks must not leave it held.
struct UnwindRelease {
    UnwindRelease *previous; // the layout of a system registration record
    void          *handler;
    tagCRITMUTEX  *lock;
};

extern "C" EXCEPTION_DISPOSITION __cdecl release_on_unwind(EXCEPTION_RECORD *record, void *established,
                                                           CONTEXT *, void *)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        T_ReleaseCritMutex(static_cast<UnwindRelease *>(established)->lock);
    return ExceptionContinueSearch;
}

__attribute__((noinline)) bool call_catching_cxx(void (*fn)(void *), void *argument)
{
    try {
        fn(argument);
        return true;
    } catch (...) {
        return false;
    }
}

// ---- TLS tables ----------------------------------------------------------------

const int kSlots = 32;

struct InstanceBlock {
    short          count;
    unsigned long *keys[kSlots];
    unsigned long  values[kSlots];
    T_TLSDestructor destructors[kSlots];
    InstanceBlock *next;
};

struct ThreadTable {
    short          high_water; // one more than the highest slot in use
    short          used;
    unsigned char  in_use[kSlots];
    unsigned long  thread_ids[kSlots];
    InstanceBlock *chains[kSlots];
    ThreadTable   *next;
};

// A thread's place in the tables. The block of a slot stays where it is while
// the slot is in use, so its owner keeps the address of its chain head in a
// system TLS slot and finds its instances without the lock.
struct Slot {
    ThreadTable *table = nullptr;
    int index = 0;
    explicit operator bool() const { return table != nullptr; }
    InstanceBlock *&chain() const { return table->chains[index]; }
};

enum : LONG { kTlsNotOpen = 0, kTlsOpen = 1, kTlsClosed = -1 };

tagCRITMUTEX  g_tls_lock;
volatile LONG g_tls_state;
volatile LONG g_tls_opening;
ThreadTable  *g_tables;      // newest first
DWORD         g_chain_slot;  // system TLS index + 1 of the chain heads; 0: none, walk the tables

// Only the owner thread edits its chain, and it does so under the table lock
// wherever T_EnumTLSInst, which reads every chain under the lock, could see a
// half-made change or a value whose destructor has run.

bool tls_ready()
{
    LONG state = g_tls_state;
    if (state == kTlsOpen) return true;
    if (state == kTlsNotOpen) {
        if (InterlockedCompareExchange(&g_tls_opening, 1, 0) == 0) {
            T_CreateCritMutex(&g_tls_lock, 1);
            // Without a system slot the tables are walked instead: slower, not wrong.
            const DWORD index = TlsAlloc();
            if (index != TLS_OUT_OF_INDEXES) g_chain_slot = index + 1;
            InterlockedCompareExchange(&g_tls_state, kTlsOpen, kTlsNotOpen);
        } else {
            while (g_tls_state == kTlsNotOpen) Sleep(0);
        }
        state = g_tls_state;
        if (state == kTlsOpen) return true;
    }
    NUV_ERROR(NUV_E_TLS, "TLS closed");
    return false;
}

// With the table lock held.
Slot find_slot(unsigned long tid)
{
    NUV_INVARIANT(nuv::crit_held(&g_tls_lock));
    for (ThreadTable *t = g_tables; t; t = t->next)
        for (int i = 0; i < t->high_water; ++i)
            if (t->in_use[i] && t->thread_ids[i] == tid) return Slot{t, i};
    return Slot{};
}

// The calling thread's chain head, or null when it has no slot.
InstanceBlock **own_chain()
{
    if (const DWORD slot = g_chain_slot) {
        // The first 64 system slots sit in the thread's own block; TlsGetValue
        // would also clear the thread's last system error.
        if (slot <= TLS_MINIMUM_AVAILABLE) {
            TEB *teb;
            asm("movl %%fs:0x18, %0" : "=r"(teb));
            return static_cast<InstanceBlock **>(teb->TlsSlots[slot - 1]);
        }
        const DWORD saved = GetLastError();
        void *head = TlsGetValue(slot - 1);
        SetLastError(saved);
        return static_cast<InstanceBlock **>(head);
    }
    nuv::CritGuard lock(&g_tls_lock);
    Slot s = find_slot(GetCurrentThreadId());
    return s ? &s.chain() : nullptr;
}

void remember_own_chain(InstanceBlock **head)
{
    if (g_chain_slot) TlsSetValue(g_chain_slot - 1, head);
}

struct Entry {
    InstanceBlock *block = nullptr;
    int index = 0;
    explicit operator bool() const { return block != nullptr; }
};

Entry find_entry(InstanceBlock *chain, const unsigned long *key)
{
    for (InstanceBlock *b = chain; b; b = b->next)
        for (int i = 0; i < b->count; ++i)
            if (b->keys[i] == key) return Entry{b, i};
    return Entry{};
}

// With the table lock held: callback(value) for each thread's instance of
// the key, until it answers nonzero.
void enum_instances(const unsigned long *key, T_TLSEnumFunc callback)
{
    for (ThreadTable *t = g_tables; t; t = t->next)
        for (int i = 0; i < t->high_water; ++i) {
            if (!t->in_use[i]) continue;
            Entry e = find_entry(t->chains[i], key);
            if (e && callback(e.block->values[e.index])) return;
        }
}

void destroy_value(unsigned long value, T_TLSDestructor destructor)
{
    if (!destructor) return;
    if (destructor == T_TLS_MEMFREE) T_MemFree(reinterpret_cast<void *>(value));
    else destructor(value, 0);
}

InstanceBlock *new_instance_block(unsigned long *key, unsigned long value, T_TLSDestructor destructor)
{
    auto *b = static_cast<InstanceBlock *>(zero_alloc(sizeof(InstanceBlock), __LINE__));
    if (!b) return nullptr;
    b->keys[0] = key;
    b->values[0] = value;
    b->destructors[0] = destructor;
    b->count = 1;
    return b;
}

// Gives the calling thread a slot holding `chain`. With the table lock held.
bool take_slot(InstanceBlock *chain)
{
    NUV_INVARIANT(nuv::crit_held(&g_tls_lock));
    ThreadTable *t = g_tables;
    while (t && t->used == kSlots) t = t->next;
    if (!t) {
        t = static_cast<ThreadTable *>(zero_alloc(sizeof(ThreadTable), __LINE__));
        if (!t) return false;
        t->next = g_tables;
        g_tables = t;
    }
    int i = 0;
    while (t->in_use[i]) ++i;
    t->in_use[i] = 1;
    t->thread_ids[i] = GetCurrentThreadId();
    t->chains[i] = chain;
    if (i >= t->high_water) t->high_water = static_cast<short>(i + 1);
    ++t->used;
    remember_own_chain(&t->chains[i]);
    return true;
}

// Takes a slot out of the tables and hands back its chain; returns the table
// block when it became empty (unlinked, for the caller to free outside the lock).
// With the table lock held.
ThreadTable *drop_slot(Slot s, InstanceBlock **chain)
{
    NUV_INVARIANT(nuv::crit_held(&g_tls_lock));
    ThreadTable *t = s.table;
    *chain = t->chains[s.index];
    t->chains[s.index] = nullptr;
    t->in_use[s.index] = 0;
    t->thread_ids[s.index] = 0;
    while (t->high_water > 0 && !t->in_use[t->high_water - 1]) --t->high_water;
    if (--t->used > 0) return nullptr;
    for (ThreadTable **p = &g_tables; *p; p = &(*p)->next)
        if (*p == t) {
            *p = t->next;
            break;
        }
    return t;
}

void destroy_chain(InstanceBlock *chain, bool guarded);

// A destructor that faults at process detach must not take the unload down.
struct DestroyCall {
    unsigned long value;
    T_TLSDestructor destructor;
};

void destroy_call(void *argument)
{
    auto *c = static_cast<DestroyCall *>(argument);
    destroy_value(c->value, c->destructor);
}

void destroy_chain(InstanceBlock *chain, bool guarded)
{
    while (chain) {
        InstanceBlock *next = chain->next;
        for (int i = 0; i < chain->count; ++i) {
            DestroyCall c{chain->values[i], chain->destructors[i]};
            if (guarded) nuv::call_guarded(destroy_call, &c);
            else destroy_call(&c);
        }
        T_MemFree(chain);
        chain = next;
    }
}

// Releases every instance of the thread `tid` (its slot, chain and table block).
// Returns false when the thread has no slot.
bool release_thread_instances(unsigned long tid, bool guarded)
{
    InstanceBlock *chain = nullptr;
    ThreadTable *empty = nullptr;
    {
        nuv::CritGuard lock(&g_tls_lock);
        Slot s = find_slot(tid);
        if (!s) return false;
        empty = drop_slot(s, &chain);
    }
    if (tid == GetCurrentThreadId()) remember_own_chain(nullptr);
    T_MemFree(empty);
    destroy_chain(chain, guarded);
    return true;
}

// ---- thread handles ------------------------------------------------------------

} // namespace

struct tagHTTHREAD {
    T_ThreadRoutine routine;
    int volatile    active; // the second word, as T_CheckThreadActive reads it
    unsigned long   exit_code;
    unsigned long   process_id;
    void           *parameter;
    HANDLE          thread;
    __int64         references;
    unsigned long   thread_id;
    char            copy[1]; // the parameter block, then one zero byte
};

namespace {

void free_handle_record(tagHTTHREAD *h)
{
    if (h->thread && !CloseHandle(h->thread)) NUV_CAPTURE(0, "CloseHandle");
    T_MemFree(h);
}

// Drops one reference; the side that drops the last frees the record, after
// the lock is released.
void drop_reference(tagHTTHREAD *h, bool thread_side)
{
    bool last;
    {
        nuv::CritGuard lock(&nuv::g_thread_handle_lock);
        last = --h->references <= 0;
        if (thread_side) h->active = 0;
    }
    if (last) free_handle_record(h);
}

void run_routine(void *argument)
{
    auto *h = static_cast<tagHTTHREAD *>(argument);
    h->exit_code = h->routine(h->parameter);
}

void free_thread_resource(void *) { T_FreeThreadResource(); }

DWORD WINAPI thread_start(void *argument)
{
    auto *h = static_cast<tagHTTHREAD *>(argument);
    T_SetThreadRoutineID(kAllOnes, h->process_id);
    if (!nuv::call_guarded(run_routine, h)) h->exit_code = 0;
    drop_reference(h, true);
    nuv::call_guarded(free_thread_resource, nullptr);
    return 0;
}

} // namespace

namespace nuv {

bool call_guarded(void (*fn)(void *), void *argument)
{
    GuardFrame frame;
    frame.handler = reinterpret_cast<void *>(guard_handler);
    frame.previous = chain_head();
    if (__builtin_setjmp(frame.resume)) {
        // resumed by guard_handler: the inner records are unwound, ours is on top
        set_chain_head(frame.previous);
        return false;
    }
    set_chain_head(&frame);
    const bool returned = call_catching_cxx(fn, argument);
    set_chain_head(frame.previous);
    return returned;
}

void tls_open_at_attach()
{
    if (g_tls_state == kTlsNotOpen) tls_ready();
}

void tls_close_at_detach()
{
    if (g_tls_state != kTlsOpen) return;
    // Threads may still be inside the lock: protect it, never destroy it.
    T_ProtectCritMutex(&g_tls_lock);
    ThreadTable *tables;
    {
        CritGuard lock(&g_tls_lock);
        tables = g_tables;
        g_tables = nullptr;
        g_tls_state = kTlsClosed; // destructors that run below find TLS closed
    }
    // Every call now stops at the closed state before it would read the slot;
    // give the index back, or each load and unload of the library costs one.
    if (const DWORD slot = g_chain_slot) {
        g_chain_slot = 0;
        TlsFree(slot - 1);
    }
    while (tables) {
        ThreadTable *next = tables->next;
        for (int i = 0; i < tables->high_water; ++i)
            if (tables->in_use[i]) destroy_chain(tables->chains[i], true);
        T_MemFree(tables);
        tables = next;
    }
}

} // namespace nuv

extern "C" {

// ---- start-up and thread identity ----------------------------------------------

unsigned int NUVCALL T_MultithreadEnable(int enable)
{
    if (!enable) return 1;
    const unsigned long pid = GetCurrentProcessId();
    if (pid == g_started_pid) return 1;
    T_SetStringFunc();
    g_started_pid = pid;
    t_tzset(nullptr, -1, -1, 0);
    T_CreateCritMutex(&nuv::g_thread_handle_lock, 1);
    nuv::error_list_init();
    T_CatalogInit();
    Sleep(200);
    return 2;
}

void NUVCALL T_FreeThreadResource(void)
{
    T_FreeTLSInst(nullptr, nullptr);
    nuv::token_free_thread();
    nuv::error_free_thread_record();
}

unsigned long NUVCALL T_GetCurrentProcessID(void) { return GetCurrentProcessId(); }
unsigned long NUVCALL T_GetCurrentThreadID(void) { return GetCurrentThreadId(); }
unsigned long NUVCALL T_GetThreadProcessID(void) { return GetCurrentProcessId(); }

int NUVCALL T_GetThreadRoutineID(unsigned long *routine_id, unsigned long *process_id)
{
    if (routine_id) {
        unsigned long value = 0;
        if (g_routine_key && !T_GetTLSInst(const_cast<unsigned long *>(&g_routine_key), &value)) return 0;
        *routine_id = value == kAllOnes ? 0 : value;
    }
    if (process_id) {
        if (g_process_key) {
            unsigned long value = 0;
            if (!T_GetTLSInst(const_cast<unsigned long *>(&g_process_key), &value)) return 0;
            if (value != 0 && value != kAllOnes) {
                *process_id = value;
                return 1;
            }
        }
        *process_id = GetCurrentProcessId();
    }
    return 1;
}

// Stores one id of the thread: all ones keeps it, 0 removes it.
static int set_thread_id(unsigned long volatile *key, unsigned long id)
{
    unsigned long *k = const_cast<unsigned long *>(key);
    if (id == kAllOnes) return 1;
    if (id == 0) {
        T_FreeTLSInst(k, nullptr);
        return 1;
    }
    if (!T_SetTLSInst(k, id, nullptr)) return 0;
    *key = kAllOnes;
    return 1;
}

int NUVCALL T_SetThreadRoutineID(unsigned long routine_id, unsigned long process_id)
{
    if (!set_thread_id(&g_routine_key, routine_id)) return 0;
    // The real process id is what a thread without a stored one reads anyway.
    if (process_id == GetCurrentProcessId()) return 1;
    return set_thread_id(&g_process_key, process_id);
}

unsigned int NUVCALL T_SetThreadStackSize(int) { return 0; }

void NUVCALL T_FreePrcoessConsole(void)
{
    InterlockedExchange(&g_console_freed, 1);
    FreeConsole();
}

int NUVCALL T_ValidPrcoessConsole(void) { return g_console_freed == 0; }

// ---- thread handles ------------------------------------------------------------

unsigned long NUVCALL T_CreateNewThread(T_ThreadRoutine routine, void *parameter, int size,
                                        tagHTTHREAD **handle)
{
    if (!routine) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkNoRoutine);
        return 0;
    }
    if (size < 0 || !parameter) size = 0;
    auto *h = static_cast<tagHTTHREAD *>(
        zero_alloc(static_cast<unsigned int>(offsetof(tagHTTHREAD, copy) + size + 1), __LINE__));
    if (!h) return 0;
    h->references = 2;
    h->active = 1;
    h->routine = routine;
    if (size > 0) {
        memcpy(h->copy, parameter, size);
        h->parameter = h->copy;
    }
    if (!T_GetThreadRoutineID(nullptr, &h->process_id)) {
        T_MemFree(h);
        return 0;
    }
    // Default security: a thread open to every user could be suspended or
    // injected into by any of them, and nothing here needs others to open it.
    // The thread drops its reference under the lock, so it cannot free the
    // record before its handle is stored.
    DWORD tid = 0;
    {
        nuv::CritGuard lock(&nuv::g_thread_handle_lock);
        h->thread = CreateThread(nullptr, 0, thread_start, h, 0, &tid);
        h->thread_id = tid;
    }
    if (!h->thread) {
        NUV_CAPTURE(NUV_E_START_THREAD, "CreateThread");
        T_MemFree(h);
        return 0;
    }
    if (handle) *handle = h;
    else T_CloseThreadHandle(h);
    return tid;
}

int NUVCALL T_CheckThreadActive(tagHTTHREAD *h)
{
    return h ? h->active : 0;
}

int NUVCALL T_TerminateThread(tagHTTHREAD *h)
{
    if (!h) return 0;
    bool last;
    if (h->thread_id == GetCurrentThreadId()) {
        // A routine ending itself: the lock must not die held with the thread.
        {
            nuv::CritGuard lock(&nuv::g_thread_handle_lock);
            if (!h->active) return 0;
            last = --h->references <= 0;
            h->active = 0;
        }
        if (g_tls_state == kTlsOpen) release_thread_instances(h->thread_id, true);
        if (last) free_handle_record(h);
        TerminateThread(GetCurrentThread(), 0);
        NUV_CAPTURE(0, nullptr);
        return -1;
    }
    {
        nuv::CritGuard lock(&nuv::g_thread_handle_lock);
        if (!h->active) return 0;
        if (!TerminateThread(h->thread, 0)) {
            NUV_CAPTURE(0, nullptr);
            return -1;
        }
        // Termination completes asynchronously; until the thread is gone it
        // could still reach the point where it drops its own reference.
        WaitForSingleObject(h->thread, 10000);
        last = --h->references <= 0;
        h->active = 0;
    }
    // The thread ran no clean-up: release its instances here, or a later
    // thread given the same id would find them as its own.
    if (g_tls_state == kTlsOpen) release_thread_instances(h->thread_id, true);
    if (last) free_handle_record(h);
    return 1;
}

void NUVCALL T_QuoteThreadHandle(tagHTTHREAD *h, tagHTTHREAD **copy)
{
    if (!copy) return;
    if (h) {
        nuv::CritGuard lock(&nuv::g_thread_handle_lock);
        ++h->references;
    }
    *copy = h;
}

void NUVCALL T_CloseThreadHandle(tagHTTHREAD *h)
{
    if (h) drop_reference(h, false);
}

int NUVCALL T_CleanDefunctThread(tagHTTHREAD *h, unsigned short *exit_code)
{
    if (!h) return 1;
    if (h->active) return 0;
    if (exit_code) *exit_code = static_cast<unsigned short>(h->exit_code);
    drop_reference(h, false);
    return 1;
}

// ---- TLS instances -------------------------------------------------------------

int NUVCALL T_SetTLSInst(unsigned long *key, unsigned long value, T_TLSDestructor destructor)
{
    if (!key) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkSetNoKey);
        return 0;
    }
    if (!tls_ready()) return 0;
    InstanceBlock **head = own_chain();
    if (!head) {
        InstanceBlock *chain = new_instance_block(key, value, destructor);
        if (!chain) return 0;
        bool taken;
        {
            nuv::CritGuard lock(&g_tls_lock);
            taken = take_slot(chain);
        }
        if (!taken) T_MemFree(chain);
        return taken;
    }

    Entry e = find_entry(*head, key);
    if (!e) {
        InstanceBlock *room = *head;
        while (room && room->count == kSlots) room = room->next;
        if (!room) {
            InstanceBlock *b = new_instance_block(key, value, destructor);
            if (!b) return 0;
            nuv::CritGuard lock(&g_tls_lock);
            b->next = *head;
            *head = b;
            return 1;
        }
        nuv::CritGuard lock(&g_tls_lock);
        const int i = room->count;
        room->keys[i] = key;
        room->values[i] = value;
        room->destructors[i] = destructor;
        room->count = static_cast<short>(i + 1);
        return 1;
    }

    const unsigned long old_value = e.block->values[e.index];
    const T_TLSDestructor old_destructor = e.block->destructors[e.index];
    if (old_destructor && old_value == value) return 1;
    if (!old_destructor) { // nothing to destroy that T_EnumTLSInst could still be handing out
        e.block->values[e.index] = value;
        e.block->destructors[e.index] = destructor;
        return 1;
    }
    {
        nuv::CritGuard lock(&g_tls_lock);
        e.block->values[e.index] = value;
        e.block->destructors[e.index] = destructor;
    }
    destroy_value(old_value, old_destructor);
    return 1;
}

int NUVCALL T_GetTLSInst(unsigned long *key, unsigned long *value)
{
    if (!key || !value) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkGetArgs);
        return 0;
    }
    if (!tls_ready()) return 0;
    *value = *key;
    if (InstanceBlock **head = own_chain())
        if (Entry e = find_entry(*head, key)) *value = e.block->values[e.index];
    return 1;
}

void *NUVCALL T_GetTLSInstPtr(unsigned long *key)
{
    void *const failed = reinterpret_cast<void *>(kAllOnes);
    if (!key) {
        NUV_MARK(NUV_E_CORE_INVALID, kMarkPtrNoKey);
        return failed;
    }
    unsigned long value = 0;
    return T_GetTLSInst(key, &value) ? reinterpret_cast<void *>(value) : failed;
}

void NUVCALL T_EnumTLSInst(unsigned long *key, T_TLSEnumFunc callback)
{
    if (!key || !callback || g_tls_state != kTlsOpen) return;
    if (!T_HoldCritMutex(&g_tls_lock)) return;
    // the callback is the caller's code: a fault in it unwinds through here
    UnwindRelease frame;
    frame.previous = reinterpret_cast<UnwindRelease *>(chain_head());
    frame.handler = reinterpret_cast<void *>(release_on_unwind);
    frame.lock = &g_tls_lock;
    set_chain_head(reinterpret_cast<GuardFrame *>(&frame));
    enum_instances(key, callback);
    set_chain_head(reinterpret_cast<GuardFrame *>(frame.previous));
    T_ReleaseCritMutex(&g_tls_lock);
}

void NUVCALL T_FreeTLSInst(unsigned long *key, unsigned long *thread_id)
{
    const unsigned long tid = GetCurrentThreadId();
    if (thread_id) *thread_id = tid;
    if (g_tls_state != kTlsOpen) return;
    InstanceBlock **head = own_chain();
    if (!head) return;
    if (!key) {
        release_thread_instances(tid, false);
        return;
    }
    Entry e = find_entry(*head, key);
    if (!e) return;
    InstanceBlock *b = e.block;
    const unsigned long value = b->values[e.index];
    const T_TLSDestructor destructor = b->destructors[e.index];
    {
        nuv::CritGuard lock(&g_tls_lock);
        const int last = b->count - 1;
        b->keys[e.index] = b->keys[last];
        b->values[e.index] = b->values[last];
        b->destructors[e.index] = b->destructors[last];
        b->keys[last] = nullptr;
        b->values[last] = 0;
        b->destructors[last] = nullptr;
        b->count = static_cast<short>(last);
    }
    destroy_value(value, destructor);
}

// ---- entry point ---------------------------------------------------------------

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        T_MultithreadEnable(1);
        nuv::error_list_init();
        nuv::tls_open_at_attach();
        T_CreateCritMutex(&nuv::g_tempname_lock, 1);
        break;
    case DLL_THREAD_DETACH:
        T_FreeThreadResource();
        break;
    case DLL_PROCESS_DETACH:
        T_ProtectCritMutex(&nuv::g_tempname_lock);
        T_CloseCritMutex(&nuv::g_tempname_lock);
        nuv::tls_close_at_detach();
        T_CleanupTokenService();
        nuv::error_free_all_records();
        break;
    default:
        break;
    }
    return TRUE;
}

} // extern "C"
