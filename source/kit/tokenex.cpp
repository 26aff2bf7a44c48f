// The token service: named locks shared by every process attached to one
// service key, held as a plain lock, as one of N places or with all places,
// nested per thread in levels. The token table is a shared region; each token
// has three named semaphores. The service also runs the shared-memory
// directory and lends it its directory lock.
#include <stdio.h>
#include <string.h>

#include "kitbase.h"
#include "kitstate.h"
#include "shareex.h"

static const char kModule[] = "..\\..\\source\\kit\\tokenex";

namespace {

enum : unsigned long {
    E_NOTSTART = NUV_E_TOKEN_NOTSTART, E_PLACES = NUV_E_SYNO_EXISTS, E_NOTOPEN = NUV_E_TOKEN_NOTOPEN,
    E_WAIT = NUV_E_TOKEN_WAIT, E_OVERFLOW = NUV_E_TOKEN_OVERFLOW, E_GROW = NUV_E_TOKEN_GROW,
    E_OWNER = NUV_E_TOKEN_OWNER, E_STARTED = NUV_E_TOKEN_STARTED, E_OTHERKEY = NUV_E_TOKEN_OTHERKEY,
    E_BROKENREC = NUV_E_TOKEN_BROKEN, E_ABORTED = NUV_E_TOKEN_ABORTED,
};

constexpr unsigned kUnit = 24;
constexpr unsigned kFirstRecord = 7;
constexpr unsigned kTableUnits = 71;
constexpr unsigned kGrowth = 64;
constexpr int kMaxDepth = 64;
constexpr unsigned long kLiteClass = 1;
constexpr DWORD kMutexWait = 120000;
constexpr DWORD kSemaphorePeriod = 60000;

enum Kind { LOCK = 0, WRITER = 1, READER = 2 };

// The table header, units 0 to 6.
struct Header {
    unsigned long processes, places, capacity, first, in_use, broken, owner_pid;
    char owner_name[128];
    unsigned char unused[12];
};
static_assert(sizeof(Header) == kFirstRecord * kUnit, "header layout");

struct Record { unsigned long cls, id, key_cls, key_id, writer, refs; };
static_assert(sizeof(Record) == kUnit, "record layout");

struct Token {
    unsigned long cls, id, thread;
    HANDLE lock, places, turnstile;
    bool readers_turn;
    unsigned long n;
    int depth;
    unsigned long holds[3];
    unsigned char level[kMaxDepth][3];
    unsigned __int64 sum;
    bool broken;
};

struct Service {
    unsigned long key;
    tagHTSHARE *table;
    HANDLE table_mutex, dir_mutex;
    tagCRITMUTEX list_lock;
    Token **list;
    unsigned count, room;
    volatile bool broken, starting, removing, started, answered_broken;
    unsigned long places;
    unsigned long strays, stray_cls, stray_id;
};

Service g;

unsigned __int64 token_sum(const Token *t)
{
    return static_cast<unsigned __int64>(t->thread) + reinterpret_cast<UINT_PTR>(t->lock) +
           reinterpret_cast<UINT_PTR>(t->places) + reinterpret_cast<UINT_PTR>(t->turnstile);
}

void mutex_name(char *name, int which)
{
    sprintf(name, "%sT%dMU.%lX.%lX", T_GetSynobjectPrefix(), which, g.key, g.key + 2);
}

void semaphore_name(char *name, int which, unsigned long cls, unsigned long id)
{
    sprintf(name, "%sT%dSE.%lX.%lX.%lX", T_GetSynobjectPrefix(), which, g.key, cls, id);
}

bool wait_mutex(HANDLE mutex, const char *text)
{
    if (!mutex) return NUV_ERROR(E_NOTSTART, text), false;
    const DWORD r = WaitForSingleObject(mutex, kMutexWait);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return true;
    g.broken = true;
    NUV_ERROR(E_ABORTED, text);
    return false;
}

void release_mutex(HANDLE mutex)
{
    if (!ReleaseMutex(mutex)) g.broken = true;
}

bool wait_semaphore(HANDLE semaphore)
{
    for (;;) {
        const DWORD r = WaitForSingleObject(semaphore, kSemaphorePeriod);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return true;
        if (r == WAIT_TIMEOUT) {
            if (g.broken) return NUV_ERROR(E_ABORTED, nullptr), false;
            continue;
        }
        if (GetLastError() == ERROR_INVALID_HANDLE) g.broken = true;
        NUV_CAPTURE(E_WAIT, "token#0");
        return false;
    }
}

void release_semaphore(HANDLE semaphore, long count)
{
    if (count > 0 && !ReleaseSemaphore(semaphore, count, nullptr)) g.broken = true;
}

// ---- the table, under the table lock -------------------------------------------

bool hold_table()
{
    if (!g.started && !g.starting && !g.removing) return NUV_ERROR(E_NOTSTART, "case#1"), false;
    return wait_mutex(g.table_mutex, "case#1");
}

void release_table()
{
    T_MemShareUnseek(g.table, 1);
    release_mutex(g.table_mutex);
}

Header *table_header() { return static_cast<Header *>(T_MemShareSeek(g.table, 0)); }
Record *table_records() { return static_cast<Record *>(T_MemShareSeek(g.table, kFirstRecord)); }

Record *find_record(Header *h, unsigned long cls, unsigned long id)
{
    Record *r = table_records();
    if (!r) return nullptr;
    for (unsigned long i = 0; i < h->in_use; ++i)
        if (r[i].refs > 0 && r[i].key_cls == cls && r[i].key_id == id) return &r[i];
    return nullptr;
}

// Lowers the reference count of a record; a freed last slot lowers the mark.
void drop_record(Header *h, Record *r)
{
    if (r->refs > 0) --r->refs;
    if (r->refs > 0) return;
    memset(r, 0, sizeof *r);
    Record *first = table_records();
    while (h->in_use > 0 && first && first[h->in_use - 1].refs == 0) --h->in_use;
}

// A table record for cls and id with one more reference; *fresh when it is new.
Record *take_record(unsigned long cls, unsigned long id, bool *fresh)
{
    Header *h = table_header();
    if (!h) return nullptr;
    if (Record *r = find_record(h, cls, id)) {
        ++r->refs;
        *fresh = false;
        return r;
    }
    Record *records = table_records();
    if (!records) return nullptr;
    unsigned long slot = 0;
    while (slot < h->in_use && records[slot].refs > 0) ++slot;
    if (slot == h->capacity) {
        if (h->capacity > 0xFFFFFFFFul - kGrowth - kFirstRecord) return NUV_ERROR(E_GROW, nullptr), nullptr;
        if (!T_MemShareAppend(g.table, kGrowth)) return nullptr;
        T_MemShareUnseek(g.table, 1);
        h = table_header();
        records = table_records();
        if (!h || !records) return nullptr;
        h->capacity += kGrowth;
    }
    if (slot == h->in_use) ++h->in_use;
    records[slot] = {cls, id, cls, id, 0, 1};
    *fresh = true;
    return &records[slot];
}

HANDLE token_semaphore(int which, unsigned long cls, unsigned long id, long count, bool fresh)
{
    char name[96];
    semaphore_name(name, which, cls, id);
    if (!fresh) {
        HANDLE h;
        {
            nuv::ErrorLockup quiet; // gone with the processes that had them: made again
            h = T_OpenSemaphore(name, SEMAPHORE_ALL_ACCESS);
        }
        if (h) return h;
    }
    HANDLE h = T_CreateSemaphore(name, count, count, 1);
    if (!h) {
        nuv::ErrorLockup quiet;
        h = T_OpenSemaphore(name, SEMAPHORE_ALL_ACCESS);
    }
    return h;
}

// ---- the local list ---------------------------------------------------------------

Token *find_token(unsigned long thread, unsigned long cls, unsigned long id)
{
    for (unsigned i = 0; i < g.count; ++i) {
        Token *t = g.list[i];
        if (t->thread != thread || t->cls != cls || t->id != id) continue;
        if (!t->broken && t->sum != token_sum(t)) {
            t->broken = true;
            g.broken = true;
        }
        return t;
    }
    return nullptr;
}

void count_stray(unsigned long cls, unsigned long id)
{
    ++g.strays;
    g.stray_cls = cls;
    g.stray_id = id;
}

// Gives back amount holds of kind; the semaphores go back when a count reaches 0.
void drop_holds(Token *t, Kind kind, unsigned long amount)
{
    if (amount == 0 || t->holds[kind] == 0) return;
    t->holds[kind] -= amount > t->holds[kind] ? t->holds[kind] : amount;
    if (t->holds[kind] != 0) return;
    switch (kind) {
    case LOCK: release_semaphore(t->lock, 1); break;
    case WRITER: release_semaphore(t->places, static_cast<long>(t->holds[READER] ? t->n - 1 : t->n)); break;
    case READER: if (t->holds[WRITER] == 0) release_semaphore(t->places, 1); break;
    }
}

void reset_token(Token *t)
{
    if (t->holds[WRITER]) release_semaphore(t->places, static_cast<long>(t->n));
    else if (t->holds[READER]) release_semaphore(t->places, 1);
    if (t->holds[LOCK]) release_semaphore(t->lock, 1);
    memset(t->holds, 0, sizeof t->holds);
    memset(t->level, 0, sizeof t->level);
}

// Gives back all holds, closes the handles, lowers the table count and takes
// the token off the list (the list lock held).
void close_token(Token *t)
{
    reset_token(t);
    CloseHandle(t->lock);
    CloseHandle(t->places);
    CloseHandle(t->turnstile);
    if (hold_table()) {
        if (Header *h = table_header())
            if (Record *r = find_record(h, t->cls, t->id)) drop_record(h, r);
        release_table();
    }
    for (unsigned i = 0; i < g.count; ++i)
        if (g.list[i] == t) {
            g.list[i] = g.list[--g.count];
            break;
        }
    T_MemFree(t);
}

void close_all_tokens(bool of_thread_only, unsigned long thread)
{
    nuv::ErrorLockup quiet;
    for (unsigned i = g.count; i-- > 0;)
        if (i < g.count && (!of_thread_only || g.list[i]->thread == thread)) close_token(g.list[i]);
}

bool token_args(unsigned long cls, unsigned long id, long mark)
{
    if (cls < 2 || id == 0) return NUV_MARK(NUV_E_CORE_INVALID, mark), false;
    return true;
}

bool service_ready()
{
    if (!g.started) return NUV_ERROR(E_NOTSTART, "case#1"), false;
    return true;
}

int open_token(unsigned long cls, unsigned long id)
{
    if (!service_ready()) return 0;
    nuv::CritGuard list(&g.list_lock);
    const unsigned long thread = GetCurrentThreadId();
    if (Token *t = find_token(thread, cls, id)) {
        if (t->depth >= kMaxDepth) return NUV_MARK(E_OVERFLOW, 5), 0;
        memset(t->level[t->depth], 0, 3);
        ++t->depth;
        return 1;
    }
    if (g.count == g.room) {
        void *grown = T_MemRealloc(g.list, (g.room + kGrowth) * sizeof(Token *));
        if (!grown) return NUV_ERROR(E_GROW, nullptr), 0;
        g.list = static_cast<Token **>(grown);
        g.room += kGrowth;
    }
    auto *t = static_cast<Token *>(T_MemAlloc(sizeof(Token), 1));
    if (!t) return 0;
    if (!hold_table()) return T_MemFree(t), 0;
    bool fresh = false;
    Record *r = take_record(cls, id, &fresh);
    if (r) {
        t->readers_turn = r->writer != 0;
        t->lock = token_semaphore(0, cls, id, 1, fresh);
        t->places = token_semaphore(1, cls, id, static_cast<long>(g.places), fresh);
        t->turnstile = token_semaphore(2, cls, id, 1, fresh);
        if (!t->lock || !t->places || !t->turnstile) {
            nuv::ErrorLockup quiet;
            if (t->lock) CloseHandle(t->lock);
            if (t->places) CloseHandle(t->places);
            if (t->turnstile) CloseHandle(t->turnstile);
            if (Header *h = table_header()) drop_record(h, r);
            r = nullptr;
        }
    }
    release_table();
    if (!r) return T_MemFree(t), 0;
    t->cls = cls;
    t->id = id;
    t->thread = thread;
    t->n = g.places;
    t->depth = 1;
    t->sum = token_sum(t);
    g.list[g.count++] = t;
    return 1;
}

// The token of thread for a hold: open, sound and below its limits.
Token *hold_target(unsigned long thread, unsigned long cls, unsigned long id, Kind kind)
{
    static const long kLevelMark[3] = {2, 4, 3};
    Token *t = find_token(thread, cls, id);
    if (!t) return NUV_ERROR(E_NOTOPEN, nullptr), nullptr;
    if (t->broken || t->depth == 0) return NUV_ERROR(E_BROKENREC, nullptr), nullptr;
    if (t->holds[kind] == 0xFFFFFFFFul) return NUV_MARK(E_OVERFLOW, 1), nullptr;
    if (t->level[t->depth - 1][kind] == 255) return NUV_MARK(E_OVERFLOW, kLevelMark[kind]), nullptr;
    return t;
}

void count_hold(Token *t, Kind kind)
{
    ++t->holds[kind];
    ++t->level[t->depth - 1][kind];
}

// The waits happen without the list lock, so that the holders can give back.
int hold_lock(unsigned long cls, unsigned long id)
{
    if (!service_ready()) return 0;
    Token *t;
    {
        nuv::CritGuard list(&g.list_lock);
        if (!(t = hold_target(GetCurrentThreadId(), cls, id, LOCK))) return 0;
    }
    if (t->holds[LOCK] == 0 && !wait_semaphore(t->lock)) return 0;
    count_hold(t, LOCK);
    return 1;
}

void set_writer_flag(Token *t, unsigned long value)
{
    if (!hold_table()) return;
    if (Header *h = table_header())
        if (Record *r = find_record(h, t->cls, t->id)) r->writer = value;
    release_table();
}

int hold_places(unsigned long thread, unsigned long cls, unsigned long id, int writer)
{
    if (!service_ready()) return 0;
    if (thread == 0) thread = GetCurrentThreadId();
    Token *t;
    {
        nuv::CritGuard list(&g.list_lock);
        if (!(t = hold_target(thread, cls, id, writer ? WRITER : READER))) return 0;
    }
    if (!writer) {
        if (t->holds[READER] == 0 && t->holds[WRITER] == 0) {
            if (t->readers_turn && !wait_semaphore(t->turnstile)) return 0;
            const bool got = wait_semaphore(t->places);
            if (t->readers_turn) release_semaphore(t->turnstile, 1);
            if (!got) return 0;
        }
        count_hold(t, READER);
        return 1;
    }
    if (t->holds[WRITER] == 0) {
        const unsigned long n = t->holds[READER] ? t->n - 1 : t->n;
        const bool take_lock = t->n > 1 && t->holds[LOCK] == 0;
        if (take_lock && !wait_semaphore(t->lock)) return 0;
        unsigned long got = 0;
        if (wait_semaphore(t->turnstile)) {
            set_writer_flag(t, 1);
            while (got < n && wait_semaphore(t->places)) ++got;
            set_writer_flag(t, 0);
            release_semaphore(t->turnstile, 1);
        }
        if (take_lock) release_semaphore(t->lock, 1);
        if (got < n) {
            release_semaphore(t->places, static_cast<long>(got));
            NUV_ERROR(E_WAIT, "token#2");
            return 0;
        }
    }
    count_hold(t, WRITER);
    return 1;
}

void release_hold(unsigned long thread, unsigned long cls, unsigned long id, Kind kind)
{
    if (!g.started) return;
    if (thread == 0) thread = GetCurrentThreadId();
    nuv::CritGuard list(&g.list_lock);
    Token *t = find_token(thread, cls, id);
    if (!t) return count_stray(cls, id);
    if (t->holds[kind] == 0) return;
    for (int l = t->depth - 1; l >= 0; --l)
        if (t->level[l][kind]) {
            --t->level[l][kind];
            break;
        }
    drop_holds(t, kind, 1);
}

void reset_calls(unsigned long cls, unsigned long id)
{
    if (!g.started) return;
    nuv::CritGuard list(&g.list_lock);
    if (Token *t = find_token(GetCurrentThreadId(), cls, id)) reset_token(t);
}

void close_call(unsigned long cls, unsigned long id)
{
    if (!g.started) return;
    nuv::CritGuard list(&g.list_lock);
    Token *t = find_token(GetCurrentThreadId(), cls, id);
    if (!t) return count_stray(cls, id);
    if (t->depth <= 1) return close_token(t);
    --t->depth;
    const unsigned char *counts = t->level[t->depth];
    drop_holds(t, READER, counts[READER]);
    drop_holds(t, WRITER, counts[WRITER]);
    drop_holds(t, LOCK, counts[LOCK]);
    memset(t->level[t->depth], 0, 3);
}

int check_token(unsigned long cls, unsigned long id)
{
    if (!service_ready()) return -1;
    nuv::CritGuard list(&g.list_lock);
    for (unsigned i = 0; i < g.count; ++i)
        if (g.list[i]->cls == cls && g.list[i]->id == id && g.list[i]->depth > 0) return 1;
    if (!hold_table()) return -1;
    int result = -1;
    if (Header *h = table_header()) result = find_record(h, cls, id) ? 1 : 0;
    release_table();
    return result;
}

// Closes what start-up or clean-up leaves of this process's attachment.
void detach_objects(bool delete_files)
{
    if (g.table) T_MemShareClose(g.table);
    g.table = nullptr;
    nuv::share_stop_directory(delete_files);
    if (g.table_mutex) CloseHandle(g.table_mutex);
    if (g.dir_mutex) CloseHandle(g.dir_mutex);
    g.table_mutex = g.dir_mutex = nullptr;
}

void free_local_list()
{
    for (unsigned i = 0; i < g.count; ++i) {
        reset_token(g.list[i]);
        CloseHandle(g.list[i]->lock);
        CloseHandle(g.list[i]->places);
        CloseHandle(g.list[i]->turnstile);
        T_MemFree(g.list[i]);
    }
    T_MemFree(g.list);
    g.list = nullptr;
    g.count = g.room = 0;
}

void close_local_locks() { T_CloseCritMutex(&g.list_lock); }

bool owner_gone(const Header &h)
{
    const unsigned long pid = h.owner_pid;
    if (pid == 0 || pid == GetCurrentProcessId() || !T_CheckProcessActive(pid)) return true;
    char name[128];
    T_GetProcessProgram(pid, name, sizeof name);
    char recorded[128];
    memcpy(recorded, h.owner_name, sizeof recorded);
    recorded[sizeof recorded - 1] = 0;
    if (TSTRCMPI(name, recorded) != 0) return true;
    const DWORD start = GetTickCount();
    do {
        Sleep(5000);
        if (!T_CheckProcessActive(pid)) return true;
    } while (GetTickCount() - start < 180000);
    char text[32];
    sprintf(text, "PID:%lu", pid);
    NUV_ERROR(E_OWNER, text);
    return false;
}

// Attaches for one call to a service this process has not started.
struct Visit {
    bool attached = false, ok = false;
    explicit Visit(unsigned long key)
    {
        if (g.started) {
            if (key != 0 && key != g.key) NUV_ERROR(E_OTHERKEY, nullptr);
            else ok = true;
            return;
        }
        if (key == 0) {
            NUV_ERROR(E_NOTSTART, "case#1");
            return;
        }
        Header h;
        if (!nuv::share_read_file(key + 1, &h, sizeof h)) return;
        if (h.places == 0 || h.processes == 0) {
            NUV_ERROR(E_NOTSTART, "case#1");
            return;
        }
        ok = attached = T_StartupTokenService(key, static_cast<int>(h.places)) != 0;
    }
    ~Visit()
    {
        if (attached) {
            nuv::ErrorLockup quiet;
            T_CleanupTokenService();
        }
    }
};

} // namespace

namespace nuv {

bool token_hold_directory()
{
    if (g.removing) return true;
    if (!g.dir_mutex) return NUV_ERROR(E_NOTSTART, "case#2"), false;
    return wait_mutex(g.dir_mutex, "case#2");
}

void token_release_directory()
{
    if (g.removing || !g.dir_mutex) return;
    release_mutex(g.dir_mutex);
}

void token_free_thread()
{
    if (!g.started) return;
    nuv::ErrorLockup quiet;
    nuv::CritGuard list(&g.list_lock);
    close_all_tokens(true, GetCurrentThreadId());
}

} // namespace nuv

extern "C" {

int NUVCALL T_StartupTokenService(unsigned long key, int places)
{
    if (key == 0 || places <= 0) return NUV_MARK(NUV_E_CORE_INVALID, 60), 0;
    if (g.started || g.starting) return NUV_ERROR(key == g.key ? E_STARTED : E_OTHERKEY, nullptr), 0;
    g.starting = true;
    // the named mutexes are recursive per thread by themselves: only the list needs a lock here
    T_CreateCritMutex(&g.list_lock, 1);
    g.key = key;
    g.places = static_cast<unsigned long>(places);
    char table_name[96], dir_name[96];
    mutex_name(table_name, 0);
    mutex_name(dir_name, 1);
    {
        nuv::ErrorLockup quiet; // a service not there yet is the usual case
        g.table_mutex = T_OpenMutex(table_name, MUTEX_ALL_ACCESS);
        g.dir_mutex = T_OpenMutex(dir_name, MUTEX_ALL_ACCESS);
    }
    bool ok = false;
    const bool exists = g.table_mutex && g.dir_mutex;
    if (!exists) {
        if (g.table_mutex) CloseHandle(g.table_mutex);
        if (g.dir_mutex) CloseHandle(g.dir_mutex);
        g.table_mutex = g.dir_mutex = nullptr;
        {
            nuv::ErrorLockup quiet;
            T_RemoveTokenService(key);
        }
        g.key = key;
        g.starting = true;
        g.table_mutex = T_CreateMutex(table_name, 1);
        g.dir_mutex = g.table_mutex ? T_CreateMutex(dir_name, 1) : nullptr;
        if (g.dir_mutex && hold_table()) {
            if (nuv::share_start_directory(key, true) && (g.table = T_MemShareCreate(key + 1, kTableUnits, kUnit))) {
                if (Header *h = table_header()) {
                    memset(h, 0, sizeof *h);
                    h->processes = 1;
                    h->places = g.places;
                    h->capacity = kGrowth;
                    h->first = kFirstRecord;
                    ok = true;
                }
            }
            release_table();
        }
    } else if (hold_table()) {
        if (nuv::share_start_directory(key, false) && (g.table = T_MemShareOpen(key + 1, kUnit))) {
            if (Header *h = table_header()) {
                if (h->places != g.places) NUV_ERROR(E_PLACES, nullptr);
                else {
                    ++h->processes;
                    ok = true;
                }
            }
        }
        release_table();
    }
    if (!ok) {
        nuv::ErrorLockup quiet;
        detach_objects(false);
        close_local_locks();
        g.key = 0;
        g.starting = false;
        return 0;
    }
    g.count = 0;
    g.broken = false;
    g.answered_broken = false;
    g.strays = 0;
    g.started = true;
    g.starting = false;
    T_ClearError();
    return 1;
}

void NUVCALL T_CleanupTokenService(void)
{
    if (!g.started) return;
    unsigned long left = 1;
    {
        nuv::CritGuard list(&g.list_lock);
        close_all_tokens(false, 0);
        if (hold_table()) {
            if (Header *h = table_header()) {
                if (h->processes > 0) --h->processes;
                left = h->processes;
            }
            release_table();
        }
        free_local_list();
    }
    if (left == 0) {
        T_RemoveTokenService(0);
    } else {
        detach_objects(false);
    }
    g.started = false;
    g.key = 0;
    close_local_locks();
}

int NUVCALL T_RemoveTokenService(unsigned long key)
{
    if (key == 0) {
        if (!g.started) return 1;
        key = g.key;
    }
    const bool own = g.started && key == g.key;
    if (g.started && !own) return NUV_ERROR(E_OTHERKEY, nullptr), 0;
    g.removing = true;
    g.key = key;
    Header h;
    bool have = false;
    if (own && g.table) {
        if (Header *p = table_header()) {
            h = *p;
            have = true;
        }
        T_MemShareUnseek(g.table, 1);
    } else {
        nuv::ErrorLockup quiet;
        have = nuv::share_read_file(key + 1, &h, sizeof h);
    }
    if (have && !owner_gone(h)) {
        g.removing = false;
        if (!own) g.key = 0;
        return 0;
    }
    {
        nuv::ErrorLockup quiet;
        if (g.table) T_MemShareClose(g.table);
        g.table = nullptr;
        if (own) {
            nuv::CritGuard list(&g.list_lock);
            free_local_list();
        }
        // remains of a service not running here: the chain of segments is
        // found through its root
        if (!nuv::share_directory_running()) nuv::share_start_directory(key, false);
        nuv::share_stop_directory(true);
        if (g.table_mutex) CloseHandle(g.table_mutex);
        if (g.dir_mutex) CloseHandle(g.dir_mutex);
        g.table_mutex = g.dir_mutex = nullptr;
        T_MemShareRemove(key + 1);
        T_MemShareRemove(key);
    }
    g.removing = false;
    g.started = false;
    return 1;
}

int NUVCALL T_CorrelateTokenService(unsigned long key, unsigned long pid)
{
    if (key == 0) return NUV_MARK(NUV_E_CORE_INVALID, 61), 0;
    if (pid != 0 && !T_CheckProcessActive(pid)) return NUV_MARK(NUV_E_CORE_INVALID, 62), 0;
    if (pid == 0) pid = GetCurrentProcessId();
    Visit visit(key);
    if (!visit.ok || !hold_table()) return 0;
    int ok = 0;
    if (Header *h = table_header()) {
        h->owner_pid = pid;
        memset(h->owner_name, 0, sizeof h->owner_name);
        T_GetProcessProgram(pid, h->owner_name, sizeof h->owner_name);
        ok = 1;
    }
    release_table();
    return ok;
}

int NUVCALL T_ExportTokenService(unsigned long key, tagS_TokenInfo **list)
{
    if (!list) return 0;
    *list = nullptr;
    Visit visit(key);
    if (!visit.ok || !hold_table()) return -1;
    int count = -1;
    Header *h = table_header();
    Record *r = h ? table_records() : nullptr;
    if (r) {
        count = 0;
        for (unsigned long i = 0; i < h->in_use; ++i) count += r[i].refs > 0;
        if (count > 0) {
            *list = static_cast<tagS_TokenInfo *>(T_MemAlloc(count * sizeof(tagS_TokenInfo), 0));
            if (!*list) {
                count = -1;
            } else {
                int k = 0;
                for (unsigned long i = 0; i < h->in_use; ++i)
                    if (r[i].refs > 0) (*list)[k++] = {r[i].key_cls, r[i].key_id, r[i].refs};
            }
        }
    }
    release_table();
    return count;
}

int NUVCALL T_CheckTokenService(int quick)
{
    if (g.answered_broken) return 0;
    if (!service_ready()) return 0;
    if (!g.broken) {
        if (quick) return 1;
        if (!hold_table()) return 0;
        if (Header *h = table_header())
            if (h->broken) g.broken = true;
        release_table();
        if (!g.broken) return 1;
    }
    if (hold_table()) {
        if (Header *h = table_header()) h->broken = 1;
        release_table();
    }
    g.answered_broken = true;
    return 0;
}

int NUVCALL T_FreeLeakedTokens(int keep, unsigned long *cls, unsigned long *id)
{
    if (!g.started) return 0;
    nuv::CritGuard list(&g.list_lock);
    const unsigned long thread = GetCurrentThreadId();
    int held = 0;
    for (unsigned i = g.count; i-- > 0;) {
        Token *t = g.list[i];
        if (t->thread != thread) continue;
        const bool holds = t->holds[LOCK] || t->holds[WRITER] || t->holds[READER];
        if (holds) {
            ++held;
            if (cls) *cls = t->cls;
            if (id) *id = t->id;
        }
        if (!keep) close_token(t);
        else if (holds) reset_token(t);
    }
    if (held == 0 && g.strays > 0) {
        held = -static_cast<int>(g.strays);
        if (cls) *cls = g.stray_cls;
        if (id) *id = g.stray_id;
        g.strays = 0;
    }
    return held;
}

int NUVCALL T_OpenToken(unsigned long cls, unsigned long id)
{
    return token_args(cls, id, 63) ? open_token(cls, id) : 0;
}

int NUVCALL T_HoldToken(unsigned long cls, unsigned long id)
{
    return token_args(cls, id, 64) ? hold_lock(cls, id) : 0;
}

int NUVCALL T_HoldMultipleTokens(unsigned long cls, unsigned long id, int writer)
{
    return token_args(cls, id, 65) ? hold_places(0, cls, id, writer) : 0;
}

int NUVCALL T_HoldMultipleTokensEx(unsigned long thread, unsigned long cls, unsigned long id, int writer)
{
    return token_args(cls, id, 71) ? hold_places(thread, cls, id, writer) : 0;
}

void NUVCALL T_ReleaseToken(unsigned long cls, unsigned long id) { release_hold(0, cls, id, LOCK); }

void NUVCALL T_ReleaseMultipleTokens(unsigned long cls, unsigned long id, int writer)
{
    release_hold(0, cls, id, writer ? WRITER : READER);
}

void NUVCALL T_ReleaseMultipleTokensEx(unsigned long thread, unsigned long cls, unsigned long id, int writer)
{
    release_hold(thread, cls, id, writer ? WRITER : READER);
}

void NUVCALL T_ResetToken(unsigned long cls, unsigned long id) { reset_calls(cls, id); }
void NUVCALL T_CloseToken(unsigned long cls, unsigned long id) { close_call(cls, id); }

int NUVCALL T_CheckToken(unsigned long cls, unsigned long id)
{
    return token_args(cls, id, 66) ? check_token(cls, id) : -1;
}

static bool lite_args(unsigned long id, long mark)
{
    if (id == 0) return NUV_MARK(NUV_E_CORE_INVALID, mark), false;
    return true;
}

int NUVCALL T_OpenLiteToken(unsigned long id) { return lite_args(id, 67) ? open_token(kLiteClass, id) : 0; }
int NUVCALL T_HoldLiteToken(unsigned long id) { return lite_args(id, 68) ? hold_lock(kLiteClass, id) : 0; }

int NUVCALL T_HoldLiteMultipleTokens(unsigned long id, int writer)
{
    return lite_args(id, 69) ? hold_places(0, kLiteClass, id, writer) : 0;
}

void NUVCALL T_ReleaseLiteToken(unsigned long id) { release_hold(0, kLiteClass, id, LOCK); }

void NUVCALL T_ReleaseLiteMultipleTokens(unsigned long id, int writer)
{
    release_hold(0, kLiteClass, id, writer ? WRITER : READER);
}

void NUVCALL T_ResetLiteToken(unsigned long id) { reset_calls(kLiteClass, id); }
void NUVCALL T_CloseLiteToken(unsigned long id) { close_call(kLiteClass, id); }

int NUVCALL T_CheckLiteToken(unsigned long id)
{
    return lite_args(id, 70) ? check_token(kLiteClass, id) : -1;
}

} // extern "C"
