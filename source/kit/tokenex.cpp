// The token service: named locks shared by every process attached to one
// service key, held as a plain lock, as one of N places or with all places,
// nested per thread in levels. The token table is a shared region; each token
// has three named semaphores. The service also runs the shared-memory
// directory and lends it its directory lock.
//
// A process can die holding units of a token's semaphores, which nobody else
// could give back. So every process notes in a holder region of the service
// (a shared region whose key the table header keeps in its free bytes) what
// it holds: its openings and its units of each semaphore. A unit is taken
// together with the table lock, in one wait, and noted before that lock goes
// back, so that whoever holds the table lock sees semaphores and notes agree.
// A waiter that has not got its unit after a short period looks for dead
// holders and gives back what they held.
#include <stdio.h>
#include <string.h>

#include "kitbase.h"
#include "kitstate.h"
#include "shareex.h"

// Attaches the process to one service and keeps a Token per thread, class and id in a local list,
// backed by a counted record in the shared table and three semaphores. Opening finds or makes
// these; holding waits on a semaphore only when the thread lacks what it asks for and otherwise
// just counts; releasing and closing count down and give the semaphores back. Where both are
// needed, the list lock is taken before the table mutex, and table pointers are used only until
// release_table. Start-up has to come first, and the last process to clean up removes the shared
// objects.
static const char kModule[] = "..\\..\\source\\kit\\tokenex";

namespace {

enum : unsigned long {
    E_NOTSTART = NUV_E_TOKEN_NOTSTART, E_PLACES = NUV_E_SYNO_EXISTS, E_NOTOPEN = NUV_E_TOKEN_NOTOPEN,
    E_WAIT = NUV_E_TOKEN_WAIT, E_OVERFLOW = NUV_E_TOKEN_OVERFLOW, E_GROW = NUV_E_TOKEN_GROW,
    E_OWNER = NUV_E_TOKEN_OWNER, E_STARTED = NUV_E_TOKEN_STARTED, E_OTHERKEY = NUV_E_TOKEN_OTHERKEY,
    E_BROKENREC = NUV_E_TOKEN_BROKEN, E_ABORTED = NUV_E_TOKEN_ABORTED, E_INUSE = NUV_E_SHARE_INUSE,
};

constexpr unsigned kUnit = 24;
constexpr unsigned kFirstRecord = 7;
constexpr unsigned kTableUnits = 71;
constexpr unsigned kGrowth = 64;
constexpr int kMaxDepth = 64;
constexpr unsigned long kLiteClass = 1;
constexpr DWORD kMutexWait = 120000;
constexpr DWORD kSemaphorePeriod = 60000;
// How long a waiter waits before it looks for dead holders: well inside the
// few seconds a live waiter may lose to a dead one.
constexpr DWORD kSweepPeriod = 500;
constexpr unsigned kHolderUnit = 32;
constexpr unsigned kHolderKeyTries = 256;

enum Kind { LOCK = 0, WRITER = 1, READER = 2 };
// The three semaphores of a token.
enum Sem { S_LOCK = 0, S_PLACES = 1, S_TURN = 2 };

// The table header, units 0 to 6.
struct Header {
    unsigned long processes, places, capacity, first, in_use, broken, owner_pid;
    char owner_name[128];
    unsigned long holders; // key of the holder region (0: none yet)
    unsigned char unused[8];
};
static_assert(sizeof(Header) == kFirstRecord * kUnit, "header layout");

// refs counts the tokens open on this class and id over the attached processes, nested opens of
// one thread counting once; 0 marks a free slot. writer is nonzero while a writer is gathering
// places.
struct Record { unsigned long cls, id, key_cls, key_id, writer, refs; };
static_assert(sizeof(Record) == kUnit, "record layout");

// An entry of the holder region (unit 0 holds the number of entries, which
// follow from unit 1): one per attached process (cls 0, with its creation
// time, so that a reused process id is not taken for it) and one per process
// and token it has open.
struct Holder {
    unsigned long pid; // 0: free entry
    unsigned long cls;
    unsigned long id;   // process entry: creation time, low word
    unsigned long refs; // process entry: creation time, high word
    unsigned long held[3];
    unsigned long writer; // this process has the token's writer flag set
};
static_assert(sizeof(Holder) == kHolderUnit, "holder layout");

struct Token {
    unsigned long cls, id, thread;
    HANDLE sem[3];
    // Copied from the record's writer flag at opening and not changed later. When set, a reader
    // passes the turnstile before it takes a place.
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
    tagHTSHARE *table, *holders;
    HANDLE table_mutex, dir_mutex;
    tagCRITMUTEX list_lock;
    Token **list;
    unsigned count, room;
    volatile bool broken, starting, removing, started, answered_broken;
    unsigned long places;
    unsigned long strays, stray_cls, stray_id;
    unsigned long pid, birth_low, birth_high;
};

Service g;

unsigned __int64 token_sum(const Token *t)
{
    return static_cast<unsigned __int64>(t->thread) + reinterpret_cast<UINT_PTR>(t->sem[S_LOCK]) +
           reinterpret_cast<UINT_PTR>(t->sem[S_PLACES]) + reinterpret_cast<UINT_PTR>(t->sem[S_TURN]);
}

// which is 0 for the table mutex and 1 for the directory mutex. Key 0x10 gives T0MU.10.12 after
// the prefix for the table.
void mutex_name(char *name, int which)
{
    sprintf(name, "%sT%dMU.%lX.%lX", T_GetSynobjectPrefix(), which, g.key, g.key + 2);
}

// which is 0 for the lock, 1 for the places and 2 for the turnstile. Key 0x10, class 2 and id 5
// give T1SE.10.2.5 after the prefix for the places.
void semaphore_name(char *name, int which, unsigned long cls, unsigned long id)
{
    sprintf(name, "%sT%dSE.%lX.%lX.%lX", T_GetSynobjectPrefix(), which, g.key, cls, id);
}

long semaphore_size(int which) { return which == S_PLACES ? static_cast<long>(g.places) : 1; }

bool wait_mutex(HANDLE mutex, const char *text, bool *abandoned = nullptr)
{
    if (!mutex) return NUV_ERROR(E_NOTSTART, text), false;
    const DWORD r = WaitForSingleObject(mutex, kMutexWait);
    if (abandoned) *abandoned = r == WAIT_ABANDONED;
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return true;
    g.broken = true;
    NUV_ERROR(E_ABORTED, text);
    return false;
}

void release_mutex(HANDLE mutex)
{
    if (!ReleaseMutex(mutex)) g.broken = true;
}

// ---- the table, under the table lock -------------------------------------------

void sweep_dead(bool rebuild);

bool hold_table()
{
    if (!g.started && !g.starting && !g.removing) return NUV_ERROR(E_NOTSTART, "case#1"), false;
    bool abandoned = false;
    if (!wait_mutex(g.table_mutex, "case#1", &abandoned)) return false;
    // its last owner died inside: the table and the notes may be half changed
    if (abandoned) sweep_dead(true);
    return true;
}

void release_table()
{
    T_MemShareUnseek(g.table, 1);
    if (g.holders) T_MemShareUnseek(g.holders, 1);
    release_mutex(g.table_mutex);
}

Header *table_header() { return g.table ? static_cast<Header *>(T_MemShareSeek(g.table, 0)) : nullptr; }
Record *table_records() { return g.table ? static_cast<Record *>(T_MemShareSeek(g.table, kFirstRecord)) : nullptr; }

Record *find_record(Header *h, unsigned long cls, unsigned long id)
{
    Record *r = table_records();
    if (!r) return nullptr;
    for (unsigned long i = 0; i < h->in_use; ++i)
        if (r[i].refs > 0 && r[i].key_cls == cls && r[i].key_id == id) return &r[i];
    return nullptr;
}

void lower_mark(Header *h)
{
    Record *first = table_records();
    while (h->in_use > 0 && first && first[h->in_use - 1].refs == 0) --h->in_use;
}

// Lowers the reference count of a record; a freed last slot lowers the mark.
void drop_record(Header *h, Record *r)
{
    if (r->refs > 0) --r->refs;
    if (r->refs > 0) return;
    memset(r, 0, sizeof *r);
    lower_mark(h);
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
    records[slot] = {cls, id, cls, id, 0, 1};
    if (slot == h->in_use) ++h->in_use;
    *fresh = true;
    return &records[slot];
}

void set_writer_flag(unsigned long cls, unsigned long id, unsigned long value)
{
    if (Header *h = table_header())
        if (Record *r = find_record(h, cls, id)) r->writer = value;
}

// ---- the holder region, under the table lock --------------------------------------

// The entries and their number; null without a holder region.
Holder *holder_entries(unsigned long *count)
{
    *count = 0;
    if (!g.holders) return nullptr;
    auto *size = static_cast<unsigned long *>(T_MemShareSeek(g.holders, 0));
    auto *entries = static_cast<Holder *>(T_MemShareSeek(g.holders, 1));
    // the count is shared data: it must fit the region
    if (!size || !entries || *size == 0 || !T_MemShareSeek(g.holders, *size)) return nullptr;
    *count = *size;
    return entries;
}

// The entry of pid for a token (cls 0: the process's own), made when asked.
Holder *find_holder(unsigned long pid, unsigned long cls, unsigned long id, bool make)
{
    unsigned long count = 0;
    Holder *e = holder_entries(&count);
    if (!e) return nullptr;
    Holder *free_entry = nullptr;
    for (unsigned long i = 0; i < count; ++i) {
        if (e[i].pid == pid && e[i].cls == cls && (cls == 0 || e[i].id == id)) return &e[i];
        if (e[i].pid == 0 && !free_entry) free_entry = &e[i];
    }
    if (!make) return nullptr;
    if (!free_entry) {
        nuv::ErrorLockup quiet;
        if (!T_MemShareAppend(g.holders, kGrowth)) return nullptr;
        T_MemShareUnseek(g.holders, 1);
        auto *size = static_cast<unsigned long *>(T_MemShareSeek(g.holders, 0));
        e = static_cast<Holder *>(T_MemShareSeek(g.holders, 1));
        if (!size || !e) return nullptr;
        free_entry = &e[*size];
        *size += kGrowth;
    }
    *free_entry = {0, cls, cls ? id : g.birth_low, cls ? 0 : g.birth_high, {0, 0, 0}, 0};
    free_entry->pid = pid; // the entry counts from here
    return free_entry;
}

Holder *mine(unsigned long cls, unsigned long id, bool make) { return find_holder(g.pid, cls, id, make); }

// A token entry with nothing left is freed.
void settle(Holder *h)
{
    if (h && h->cls && !h->refs && !h->held[0] && !h->held[1] && !h->held[2] && !h->writer) h->pid = 0;
}

bool process_lives(const Holder &p)
{
    if (p.pid == g.pid) return true;
    if (!T_CheckProcessActive(p.pid)) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, p.pid);
    if (!h) return true; // refused: it runs, as someone else's
    FILETIME created, ended, kernel, user;
    const bool same = !GetProcessTimes(h, &created, &ended, &kernel, &user) ||
                      (created.dwLowDateTime == p.id && created.dwHighDateTime == p.refs);
    CloseHandle(h);
    return same;
}

// Sets the three semaphores of a token to their size less the units its
// holders have noted. Sound under the table lock only: every taking of a unit
// needs that lock too, so nothing is taken meanwhile. A handle left null is
// opened by name (a token nobody has open has no semaphores to set).
void refill(unsigned long cls, unsigned long id, HANDLE given[3])
{
    unsigned long held[3] = {0, 0, 0}, count = 0;
    Holder *e = holder_entries(&count);
    for (unsigned long i = 0; e && i < count; ++i)
        if (e[i].pid && e[i].cls == cls && e[i].id == id)
            for (int s = 0; s < 3; ++s) held[s] += e[i].held[s];
    for (int s = 0; s < 3; ++s) {
        HANDLE sem = given ? given[s] : nullptr;
        if (!sem) {
            char name[96];
            semaphore_name(name, s, cls, id);
            sem = T_OpenSemaphore(name, SEMAPHORE_ALL_ACCESS);
            if (!sem) continue;
        }
        const long size = semaphore_size(s);
        for (long drained = 0; drained < size && WaitForSingleObject(sem, 0) == WAIT_OBJECT_0; ++drained) {}
        const long free_units = size - static_cast<long>(held[s]);
        if (free_units > 0) ReleaseSemaphore(sem, free_units, nullptr);
        if (!given || !given[s]) CloseHandle(sem);
    }
}

// Under the table lock: the processes noted as holders that no longer run
// lose their entries and what they held goes back: the table's reference
// counts, writer flags and process count are set from the living holders, the
// semaphores of the dead ones' tokens refilled. With rebuild the counts are
// set even when no dead process is found (the table lock's last owner died
// in the middle of a change).
void sweep_dead(bool rebuild)
{
    nuv::ErrorLockup quiet;
    unsigned long count = 0;
    Holder *e = holder_entries(&count);
    Header *h = table_header();
    if (!e || !h) return;
    auto *dead = static_cast<unsigned char *>(T_MemAlloc(count, 1));
    if (!dead) return;
    bool any = false;
    for (unsigned long i = 0; i < count; ++i) {
        if (!e[i].pid) continue;
        bool lives = false;
        for (unsigned long j = 0; j < count && !lives; ++j)
            if (e[j].pid == e[i].pid && e[j].cls == 0) lives = j < i ? !dead[j] : process_lives(e[j]);
        dead[i] = !lives;
        any = any || !lives;
    }
    if (any) {
        // the dead ones' tokens, to refill once their entries are gone
        for (unsigned long i = 0; i < count; ++i)
            if (dead[i]) e[i].pid = 0;
        for (unsigned long i = 0; i < count; ++i) {
            if (!dead[i] || e[i].cls == 0) continue;
            bool seen = false;
            for (unsigned long j = 0; j < i && !seen; ++j)
                seen = dead[j] && e[j].cls == e[i].cls && e[j].id == e[i].id;
            if (!seen) refill(e[i].cls, e[i].id, nullptr);
        }
    }
    if (any || rebuild) {
        unsigned long processes = 0;
        for (unsigned long i = 0; i < count; ++i) processes += e[i].pid && e[i].cls == 0;
        h->processes = processes;
        Record *r = table_records();
        for (unsigned long k = 0; r && k < h->in_use; ++k) {
            unsigned long refs = 0, writer = 0;
            for (unsigned long i = 0; i < count; ++i)
                if (e[i].pid && e[i].cls && e[i].cls == r[k].key_cls && e[i].id == r[k].key_id) {
                    refs += e[i].refs;
                    writer |= e[i].writer;
                }
            if (refs == 0) memset(&r[k], 0, sizeof r[k]);
            else r[k].refs = refs, r[k].writer = writer ? 1 : 0;
        }
        lower_mark(h);
    }
    T_MemFree(dead);
}

// ---- taking and giving back semaphore units ---------------------------------------

// Takes one unit of a token semaphore in one wait with the table lock, notes
// it (with writer_flag also the token's writer flag) and gives the table lock
// back. A period that ends without the unit looks for dead holders.
bool take_unit(unsigned long cls, unsigned long id, HANDLE sem, Sem which, bool writer_flag)
{
    HANDLE both[2] = {g.table_mutex, sem};
    DWORD waited = 0;
    for (;;) {
        const DWORD r = WaitForMultipleObjects(2, both, TRUE, kSweepPeriod);
        if (r <= WAIT_OBJECT_0 + 1 || (r >= WAIT_ABANDONED_0 && r <= WAIT_ABANDONED_0 + 1)) {
            Holder *h = mine(cls, id, true);
            if (h) ++h->held[which];
            else if (!ReleaseSemaphore(sem, 1, nullptr)) g.broken = true;
            // noted first: the sweep sets the semaphores from the notes
            if (r >= WAIT_ABANDONED_0) sweep_dead(true);
            if (h && writer_flag) {
                if (Holder *w = mine(cls, id, false)) w->writer = 1;
                set_writer_flag(cls, id, 1);
            }
            release_table();
            if (!h) return NUV_ERROR(E_GROW, nullptr), false;
            return true;
        }
        if (r == WAIT_TIMEOUT) {
            waited += kSweepPeriod;
            if (g.broken && waited >= kSemaphorePeriod) return NUV_ERROR(E_ABORTED, nullptr), false;
            if (hold_table()) {
                sweep_dead(false);
                release_table();
            }
            continue;
        }
        if (GetLastError() == ERROR_INVALID_HANDLE) g.broken = true;
        NUV_CAPTURE(E_WAIT, "token#0");
        return false;
    }
}

// Gives back count units of a token semaphore and takes them off the notes;
// with clear_writer the token's writer flag goes down in the same step.
void give_units(unsigned long cls, unsigned long id, HANDLE sem, Sem which, long count, bool clear_writer = false)
{
    if (count <= 0 && !clear_writer) return;
    const bool locked = hold_table(); // without it the units still go back
    if (locked && clear_writer) set_writer_flag(cls, id, 0);
    if (count > 0 && !ReleaseSemaphore(sem, count, nullptr)) g.broken = true;
    if (!locked) return;
    if (Holder *h = mine(cls, id, false)) {
        const unsigned long n = static_cast<unsigned long>(count > 0 ? count : 0);
        h->held[which] -= n > h->held[which] ? h->held[which] : n;
        if (clear_writer) h->writer = 0;
        settle(h);
    }
    release_table();
}

// The units one hold has taken and not yet counted on a token record. For
// another thread's record (an Ex call) on handles of its own, since that
// thread may close the record meanwhile; the calling thread's record stays
// while it waits. What is still here at the end goes back (the turnstile with
// the writer flag).
struct Taken {
    unsigned long cls, id;
    HANDLE sem[3] = {nullptr, nullptr, nullptr};
    long units[3] = {0, 0, 0};
    bool flag = false, own_handles = false;

    Taken(unsigned long c, unsigned long i) : cls(c), id(i) {}
    ~Taken()
    {
        nuv::ErrorLockup quiet;
        give(S_PLACES, units[S_PLACES]);
        give(S_TURN, units[S_TURN]);
        give(S_LOCK, units[S_LOCK]);
        for (HANDLE h : sem)
            if (h && own_handles) CloseHandle(h);
    }
    bool copy(const Token *t)
    {
        if (sem[0]) return true;
        if (t->thread == GetCurrentThreadId()) {
            memcpy(sem, t->sem, sizeof sem);
            return true;
        }
        own_handles = true;
        const HANDLE self = GetCurrentProcess();
        for (int s = 0; s < 3; ++s)
            if (!DuplicateHandle(self, t->sem[s], self, &sem[s], 0, FALSE, DUPLICATE_SAME_ACCESS))
                return NUV_CAPTURE(E_WAIT, "token#0"), false;
        return true;
    }
    bool take(Sem which, bool set_flag = false)
    {
        if (!take_unit(cls, id, sem[which], which, set_flag)) return false;
        ++units[which];
        flag = flag || set_flag;
        return true;
    }
    void give(Sem which, long count)
    {
        if (count > units[which]) count = units[which];
        const bool clear = which == S_TURN && flag && count > 0;
        if (count > 0) give_units(cls, id, sem[which], which, count, clear);
        if (clear) flag = false;
        units[which] -= count;
    }
    Taken(const Taken &) = delete;
    Taken &operator=(const Taken &) = delete;
};

// Creates (a first opening) or opens a token semaphore. Either can find the
// other case: a semaphore kept by a handle of a hold in flight is still there
// for a first opening (*existed), and one whose last handle closes meanwhile
// is gone for a later one; so the two are tried in turn.
HANDLE token_semaphore(int which, unsigned long cls, unsigned long id, bool fresh, bool *existed)
{
    char name[96];
    semaphore_name(name, which, cls, id);
    const long count = semaphore_size(which);
    bool open = !fresh;
    for (int attempt = 0; attempt < 8; ++attempt, open = !open) {
        HANDLE h;
        {
            nuv::ErrorLockup quiet;
            h = open ? T_OpenSemaphore(name, SEMAPHORE_ALL_ACCESS) : T_CreateSemaphore(name, count, count, 1);
        }
        if (h && open && fresh) *existed = true;
        if (h) return h;
    }
    return T_OpenSemaphore(name, SEMAPHORE_ALL_ACCESS); // records why it failed
}

// ---- the local list ---------------------------------------------------------------

Token *find_token(unsigned long thread, unsigned long cls, unsigned long id)
{
    for (unsigned i = 0; i < g.count; ++i) {
        Token *t = g.list[i];
        if (t->thread != thread || t->cls != cls || t->id != id) continue;
        // A token with a wrong sum is still returned: hold_target refuses it, while closing can
        // take it off the list.
        if (!t->broken && t->sum != token_sum(t)) {
            t->broken = true;
            g.broken = true;
        }
        return t;
    }
    return nullptr;
}

// The count is for the whole process, not per thread, and only the latest class and id are kept.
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
    case LOCK: give_units(t->cls, t->id, t->sem[S_LOCK], S_LOCK, 1); break;
    case WRITER:
        give_units(t->cls, t->id, t->sem[S_PLACES], S_PLACES, static_cast<long>(t->holds[READER] ? t->n - 1 : t->n));
        break;
    case READER:
        if (t->holds[WRITER] == 0) give_units(t->cls, t->id, t->sem[S_PLACES], S_PLACES, 1);
        break;
    }
}

void reset_token(Token *t)
{
    const unsigned long places = t->holds[WRITER] ? t->n : t->holds[READER] ? 1 : 0;
    give_units(t->cls, t->id, t->sem[S_PLACES], S_PLACES, static_cast<long>(places));
    if (t->holds[LOCK]) give_units(t->cls, t->id, t->sem[S_LOCK], S_LOCK, 1);
    memset(t->holds, 0, sizeof t->holds);
    memset(t->level, 0, sizeof t->level);
}

void close_handles(Token *t)
{
    for (HANDLE &h : t->sem) {
        if (h) CloseHandle(h);
        h = nullptr;
    }
}

// Gives back all holds, closes the handles, lowers the table count and takes
// the token off the list (the list lock held).
void close_token(Token *t)
{
    reset_token(t);
    close_handles(t);
    if (hold_table()) {
        if (Header *h = table_header())
            if (Record *r = find_record(h, t->cls, t->id)) drop_record(h, r);
        if (Holder *mark = mine(t->cls, t->id, false)) {
            if (mark->refs > 0) --mark->refs;
            settle(mark);
        }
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
    // Goes from the end because close_token moves the last entry into the gap. Closing entry 1 of
    // three moves entry 2 to 1, and that one has already been looked at.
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

// Under the table lock: one more opening of the token in the table and the
// notes, and the three semaphores. False with nothing changed.
bool join_token(Token *t, unsigned long cls, unsigned long id)
{
    bool fresh = false;
    Record *r = take_record(cls, id, &fresh);
    if (!r) return false;
    Holder *mark = mine(cls, id, true);
    if (!mark) {
        NUV_ERROR(E_GROW, nullptr);
    } else {
        ++mark->refs;
        t->readers_turn = r->writer != 0;
        bool existed = false;
        for (int s = 0; s < 3; ++s) t->sem[s] = token_semaphore(s, cls, id, fresh, &existed);
        if (t->sem[S_LOCK] && t->sem[S_PLACES] && t->sem[S_TURN]) {
            // a first opening that finds them still there (kept by a handle of
            // a hold in flight) sets them from the notes
            if (existed) refill(cls, id, t->sem);
            return true;
        }
        --mark->refs;
        settle(mark);
    }
    nuv::ErrorLockup quiet;
    close_handles(t);
    if (Header *h = table_header()) drop_record(h, r);
    return false;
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
    const bool joined = join_token(t, cls, id);
    release_table();
    if (!joined) return T_MemFree(t), 0;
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
    // A level counts each kind in one byte, hence the limit of 255 per level. A nested open starts
    // again from 0.
    if (t->level[t->depth - 1][kind] == 255) return NUV_MARK(E_OVERFLOW, kLevelMark[kind]), nullptr;
    return t;
}

// Called once the semaphores are held, so a failed wait leaves the counts as they were.
void count_hold(Token *t, Kind kind)
{
    ++t->holds[kind];
    ++t->level[t->depth - 1][kind];
}

// Every hold below waits without the list lock, so that holders can give
// back, and looks at the token record only under it: after each wait the
// record is found again (an Ex call's thread may have changed or closed it)
// and what it needs now is compared with what has been taken.

int hold_lock(unsigned long cls, unsigned long id)
{
    if (!service_ready()) return 0;
    const unsigned long thread = GetCurrentThreadId();
    Taken taken(cls, id);
    for (;;) {
        {
            nuv::CritGuard list(&g.list_lock);
            Token *t = hold_target(thread, cls, id, LOCK);
            if (!t) return 0;
            if (t->holds[LOCK] > 0 || taken.units[S_LOCK] > 0) {
                if (t->holds[LOCK] == 0) taken.units[S_LOCK] = 0; // the record's now
                count_hold(t, LOCK);
                return 1;
            }
            if (!taken.copy(t)) return 0;
        }
        if (!taken.take(S_LOCK)) return 0;
    }
}

int hold_reader(unsigned long thread, unsigned long cls, unsigned long id)
{
    Taken taken(cls, id);
    for (;;) {
        bool turn;
        {
            nuv::CritGuard list(&g.list_lock);
            Token *t = hold_target(thread, cls, id, READER);
            if (!t) return 0;
            const long need = t->holds[READER] == 0 && t->holds[WRITER] == 0 ? 1 : 0;
            if (taken.units[S_PLACES] >= need) {
                taken.units[S_PLACES] -= need;
                count_hold(t, READER);
                return 1;
            }
            if (!taken.copy(t)) return 0;
            turn = t->readers_turn;
        }
        if (turn && !taken.take(S_TURN)) return 0;
        const bool got = taken.take(S_PLACES);
        if (turn) taken.give(S_TURN, 1);
        if (!got) return 0;
    }
}

int hold_writer(unsigned long thread, unsigned long cls, unsigned long id)
{
    Taken taken(cls, id);
    bool take_lock;
    {
        nuv::CritGuard list(&g.list_lock);
        Token *t = hold_target(thread, cls, id, WRITER);
        if (!t) return 0;
        if (t->holds[WRITER] > 0) {
            count_hold(t, WRITER);
            return 1;
        }
        if (!taken.copy(t)) return 0;
        take_lock = t->n > 1 && t->holds[LOCK] == 0;
    }
    if (take_lock && !taken.take(S_LOCK)) return 0;
    if (!taken.take(S_TURN, true)) return 0;
    for (;;) {
        {
            nuv::CritGuard list(&g.list_lock);
            Token *t = hold_target(thread, cls, id, WRITER);
            if (!t) return 0;
            const long need = t->holds[WRITER] ? 0 : static_cast<long>(t->holds[READER] ? t->n - 1 : t->n);
            if (taken.units[S_PLACES] >= need) {
                taken.units[S_PLACES] -= need;
                count_hold(t, WRITER);
                return 1; // the turnstile and the lock go back with taken
            }
        }
        if (!taken.take(S_PLACES)) return NUV_ERROR(E_WAIT, "token#2"), 0;
    }
}

int hold_places(unsigned long thread, unsigned long cls, unsigned long id, int writer)
{
    if (!service_ready()) return 0;
    if (thread == 0) thread = GetCurrentThreadId();
    return writer ? hold_writer(thread, cls, id) : hold_reader(thread, cls, id);
}

void release_hold(unsigned long thread, unsigned long cls, unsigned long id, Kind kind)
{
    if (!g.started) return;
    if (thread == 0) thread = GetCurrentThreadId();
    nuv::CritGuard list(&g.list_lock);
    Token *t = find_token(thread, cls, id);
    if (!t) return count_stray(cls, id);
    if (t->holds[kind] == 0) return;
    // Charges the innermost level that has a hold of this kind, so a release may also answer a
    // hold made before a nested open. Closing that level later then does not give it back a second
    // time.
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
    // Closing the outermost level closes the token itself, together with its handles and its table
    // reference.
    if (t->depth <= 1) return close_token(t);
    --t->depth;
    const unsigned char *counts = t->level[t->depth];
    // Gives back just what this level took. With 3 reader holds in all, 2 of them from this level,
    // 1 remains and the place is kept.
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
    sweep_dead(false); // openings of dead processes do not count
    int result = -1;
    if (Header *h = table_header()) result = find_record(h, cls, id) ? 1 : 0;
    release_table();
    return result;
}

// Closes what start-up or clean-up leaves of this process's attachment.
void detach_objects(bool delete_files)
{
    if (g.table) T_MemShareClose(g.table);
    if (g.holders) T_MemShareClose(g.holders);
    g.table = g.holders = nullptr;
    nuv::share_stop_directory(delete_files);
    if (g.table_mutex) CloseHandle(g.table_mutex);
    if (g.dir_mutex) CloseHandle(g.dir_mutex);
    g.table_mutex = g.dir_mutex = nullptr;
}

void free_local_list()
{
    for (unsigned i = 0; i < g.count; ++i) {
        reset_token(g.list[i]);
        close_handles(g.list[i]);
        T_MemFree(g.list[i]);
    }
    T_MemFree(g.list);
    g.list = nullptr;
    g.count = g.room = 0;
}

void close_local_locks() { T_CloseCritMutex(&g.list_lock); }

// The table header of key's service read from its backing file.
bool read_header(unsigned long key, Header *h)
{
    unsigned char bytes[16 + sizeof(Header)]; // the region header comes first
    if (!nuv::share_read_file(key + 1, bytes, sizeof bytes)) return false;
    memcpy(h, bytes + 16, sizeof *h);
    return true;
}

// True when nothing holds back a removal: no owner recorded, the owner is this process, it has
// ended, or its process id now belongs to another program.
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
    // A live owner gets about three minutes to end, looked at every 5 seconds. The unsigned
    // difference stays right when the tick count wraps.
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

// Under the table lock: the holder region (made by the first process that
// finds none) and this process's own entry in it.
bool join_holders(Header *h)
{
    if (h->holders) {
        g.holders = T_MemShareOpen(h->holders, kHolderUnit);
    } else {
        for (unsigned i = 0; i < kHolderKeyTries && !g.holders; ++i) {
            const unsigned long key = g.key + 2 + i;
            if (key == 0 || key == g.key || key == g.key + 1) continue;
            {
                nuv::ErrorLockup quiet;
                g.holders = T_MemShareCreate(key, 1 + kGrowth, kHolderUnit);
            }
            if (g.holders) h->holders = key;
            else if (T_GetLastError() != E_INUSE) break;
        }
        if (g.holders)
            if (auto *size = static_cast<unsigned long *>(T_MemShareSeek(g.holders, 0))) *size = kGrowth;
    }
    if (!g.holders) return false;
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    g.pid = GetCurrentProcessId();
    g.birth_low = created.dwLowDateTime;
    g.birth_high = created.dwHighDateTime;
    sweep_dead(false);
    if (!mine(0, 0, true)) return NUV_ERROR(E_GROW, nullptr), false;
    return true;
}

// Creates the service or attaches to it. With places 0 only attaches, with
// the place count of the running service.
bool attach(unsigned long key, unsigned long places)
{
    g.starting = true;
    T_CreateCritMutex(&g.list_lock, 1);
    g.key = key;
    g.places = places;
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
    if (!exists && places == 0) {
        NUV_ERROR(E_NOTSTART, "case#1");
    } else if (!exists) {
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
                    ok = join_holders(h);
                }
            }
            release_table();
        }
    } else if (hold_table()) {
        if (nuv::share_start_directory(key, false) && (g.table = T_MemShareOpen(key + 1, kUnit))) {
            if (Header *h = table_header()) {
                if (places == 0) g.places = places = h->places;
                if (places == 0 || h->places != places) {
                    NUV_ERROR(E_PLACES, nullptr);
                } else if (join_holders(h)) {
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
        return false;
    }
    g.count = 0;
    g.broken = false;
    g.answered_broken = false;
    g.strays = 0;
    g.started = true;
    g.starting = false;
    return true;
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
        if (key == 0 || g.starting) {
            NUV_ERROR(E_NOTSTART, "case#1");
            return;
        }
        ok = attached = attach(key, 0);
    }
    ~Visit()
    {
        if (attached) {
            nuv::ErrorLockup quiet;
            T_CleanupTokenService();
        }
    }
    Visit(const Visit &) = delete;
    Visit &operator=(const Visit &) = delete;
};

} // namespace

namespace nuv {

bool token_hold_directory()
{
    // A removal may run where no directory mutex was opened, so it goes on without one;
    // token_release_directory skips the release to match.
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
    // Has to run on the thread concerned, since it goes by the current thread id. Windows can give
    // that id to a later thread, which would then find the old tokens as its own.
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
    if (!attach(key, static_cast<unsigned long>(places))) return 0;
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
            sweep_dead(false); // a dead process must not keep the service alive
            unsigned long count = 0;
            Holder *e = holder_entries(&count);
            for (unsigned long i = 0; e && i < count; ++i)
                if (e[i].pid == g.pid) e[i].pid = 0;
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
        have = read_header(key, &h);
    }
    if (have && !owner_gone(h)) {
        g.removing = false;
        if (!own) g.key = 0;
        return 0;
    }
    {
        nuv::ErrorLockup quiet;
        if (own) {
            nuv::CritGuard list(&g.list_lock);
            free_local_list();
        }
        if (g.table) T_MemShareClose(g.table);
        if (g.holders) T_MemShareClose(g.holders);
        g.table = g.holders = nullptr;
        // remains of a service not running here: the chain of segments is
        // found through its root
        if (!nuv::share_directory_running()) nuv::share_start_directory(key, false);
        nuv::share_stop_directory(true);
        if (g.table_mutex) CloseHandle(g.table_mutex);
        if (g.dir_mutex) CloseHandle(g.dir_mutex);
        g.table_mutex = g.dir_mutex = nullptr;
        T_MemShareRemove(key + 1);
        if (have && h.holders) T_MemShareRemove(h.holders);
        T_MemShareRemove(key);
    }
    g.removing = false;
    g.started = false;
    return 1;
}

// Records a process as owner, so that removals by others wait for it to end. pid 0 stands for the
// calling process. Program name and id are stored together because an id alone may come to belong
// to another program.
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
    sweep_dead(false); // the counts of the living only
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

// A quick check looks only at this process's own flag; a full one also reads the flag that another
// process may have set in the table.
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
    // Passes the finding on through the table, so that full checks in the other processes fail as
    // well.
    if (hold_table()) {
        if (Header *h = table_header()) h->broken = 1;
        release_table();
    }
    g.answered_broken = true;
    return 0;
}

// Returns how many of the calling thread's tokens still had holds. With keep they are emptied but
// stay open, otherwise all of the thread's tokens are closed. cls and id receive the last one
// found.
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
    // Stray releases and closes are reported only when no holds were found, as a negative number:
    // three of them give -3. The count then starts again from 0.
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

// thread names the thread whose token is counted; the waiting is done by the caller.
int NUVCALL T_HoldMultipleTokensEx(unsigned long thread, unsigned long cls, unsigned long id, int writer)
{
    return token_args(cls, id, 71) ? hold_places(thread, cls, id, writer) : 0;
}

// The release, reset and close calls do not check their arguments. A release or close without an
// open token is counted as a stray, a reset is ignored.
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
