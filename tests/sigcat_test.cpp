/*
 * Tests the library's timers and triggers. Timer tests come in two kinds: some replace the
 * multimedia timer calls in the library's import table and run the callback by hand, so that no
 * time passes, and others use the real service and wait. Trigger tests start a trigger in this
 * process, activate it from here or from a helper process, and watch the callback count, the flag
 * and the wait. The callbacks report into objects local to a test, so timers and triggers are
 * cleaned up before those objects go away. The fake timer state is static and shared between
 * tests.
 */
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

#include <mmsystem.h>

using testkit::prompt;

namespace {

// ---- fixtures -------------------------------------------------------------------

// Points one import of nuvkit32.dll at another function for the lifetime of
// the object, so that the library's system calls can be watched or made to fail.
class ImportPatch {
public:
    // Walks the import table of the loaded library to the slot that holds the function's address,
    // keeps that address and writes the replacement. Calls made by the library then go to the
    // replacement, while the test program's own calls are not affected. If no import matches,
    // nothing is changed and found() returns false.
    ImportPatch(const char *dll, const char *function, void *replacement)
    {
        // The library must already be loaded in this process, since every address below is an
        // offset from its base.
        auto *base = reinterpret_cast<BYTE *>(GetModuleHandleA("nuvkit32.dll"));
        auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
        auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name; ++d) {
            // Windows treats module names without regard to case, and an import table may spell
            // them either way. Function names are case-sensitive, hence strcmp further down.
            if (_stricmp(reinterpret_cast<char *>(base + d->Name), dll) != 0) continue;
            // The loader overwrites the FirstThunk table with addresses, so names have to come
            // from OriginalFirstThunk. Both tables have the same order, and stepping them together
            // keeps each name beside its slot.
            auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->OriginalFirstThunk);
            auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                // An import by ordinal has no name; its value would be misread as an offset to
                // one.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto *by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
                if (strcmp(reinterpret_cast<char *>(by_name->Name), function) != 0) continue;
                slot_ = reinterpret_cast<void **>(&slots->u1.Function);
                original_ = *slot_;
                put(replacement);
                return;
            }
        }
    }
    // Puts the first address back. Two patches of the same slot must therefore end in reverse
    // order of their creation, or the later restore would bring back a replacement.
    ~ImportPatch()
    {
        if (slot_) put(original_);
    }
    // Tests assert this before relying on a patch, because without it the library would quietly
    // call the real system function.
    bool found() const { return slot_ != nullptr; }
    void *original() const { return original_; }
    // A copy would restore the slot when it is destroyed, while the first object still counts on
    // its replacement.
    ImportPatch(const ImportPatch &) = delete;
    ImportPatch &operator=(const ImportPatch &) = delete;

private:
    // The import table may lie in a read-only page, so the page is made writable for the one store
    // and then given its former protection.
    void put(void *function)
    {
        DWORD old;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
        *slot_ = function;
        // The last argument must be a valid pointer even though the value is no longer needed;
        // with a null one the call fails and the page stays writable.
        VirtualProtect(slot_, sizeof *slot_, old, &old);
    }
    void **slot_ = nullptr;
    void *original_ = nullptr;
};

// A multimedia timer service the test drives by hand: it records what the
// library asks of it, and tick() runs the timer's callback once.
struct FakeTimers {
    // The replacements are plain functions without an object, so all that they read or record has
    // to be static. It outlives each FakeTimers, and a test finds what the previous one left
    // unless it sets or clears it.
    static inline TIMECAPS caps = {1, 65535};
    static inline MMRESULT caps_result = TIMERR_NOERROR;
    static inline UINT next_id = 77; // 0: starting fails
    static inline UINT delay, resolution, flags;
    // Filled in by set(), so tick() may be called only after the library has started a timer.
    static inline LPTIMECALLBACK proc;
    static inline DWORD_PTR user;
    // Zero means that every raised resolution was given back, whichever path the library took.
    static inline int periods; // begun minus ended
    static inline std::vector<UINT> begun, ended, killed;

    static MMRESULT WINAPI get_caps(LPTIMECAPS out, UINT size)
    {
        // Copies no more than the caller says it has room for, and leaves the buffer alone when
        // failure is requested.
        if (caps_result == TIMERR_NOERROR) memcpy(out, &caps, size < sizeof caps ? size : sizeof caps);
        return caps_result;
    }
    static MMRESULT WINAPI begin(UINT period)
    {
        begun.push_back(period);
        ++periods;
        return TIMERR_NOERROR;
    }
    static MMRESULT WINAPI end(UINT period)
    {
        ended.push_back(period);
        --periods;
        return TIMERR_NOERROR;
    }
    static MMRESULT WINAPI set(UINT d, UINT r, LPTIMECALLBACK p, DWORD_PTR u, UINT f)
    {
        // Keeps just the latest request, which is enough because the tests run one timer at a
        // time.
        delay = d, resolution = r, proc = p, user = u, flags = f;
        return next_id;
    }
    static MMRESULT WINAPI kill(UINT id)
    {
        killed.push_back(id);
        return TIMERR_NOERROR;
    }
    // Runs the callback on the test's own thread, so its effects can be checked as soon as this
    // returns.
    static void tick() { proc(next_id, 0, user, 0, 0); }

    // The patches are installed when a FakeTimers is created and undone when it goes out of scope.
    // A timer has to be started and cleaned up within that span, or half of its calls would reach
    // the real service.
    ImportPatch patches[5] = {
        {"winmm.dll", "timeGetDevCaps", reinterpret_cast<void *>(get_caps)},
        {"winmm.dll", "timeBeginPeriod", reinterpret_cast<void *>(begin)},
        {"winmm.dll", "timeEndPeriod", reinterpret_cast<void *>(end)},
        {"winmm.dll", "timeSetEvent", reinterpret_cast<void *>(set)},
        {"winmm.dll", "timeKillEvent", reinterpret_cast<void *>(kill)},
    };
};

// Counts the calls of a timer callback and keeps what it was given.
struct TimerCalls {
    // Changed with an interlocked increment, because the real service runs the callback on another
    // thread while the test polls the value.
    LONG volatile count = 0;
    unsigned int id = 0;
    void *data = nullptr;
    std::string bytes;
    static void NUVCALL callback(unsigned int id, void *data);
};
// A timer callback receives just an id and the caller's data, so the object to report into is
// found here. It must be set before the timer starts.
TimerCalls *g_calls;

void NUVCALL TimerCalls::callback(unsigned int id, void *data)
{
    g_calls->id = id;
    g_calls->data = data;
    // Takes exactly four bytes without looking for a terminator, so any data given to a timer here
    // must be at least that long.
    if (data) g_calls->bytes.assign(static_cast<char *>(data), 4);
    // Counted last: a test that sees the new count can also rely on id, data and bytes.
    InterlockedIncrement(&g_calls->count);
}

// The interval is in seconds, and repeat 0 asks for a one-shot timer. A size of 0 passes data
// through as a bare pointer, while any other size asks for a copy of that many bytes.
tagS_TimerStartInfo timer_info(unsigned short interval, int repeat, void *data = nullptr, unsigned int size = 0)
{
    return tagS_TimerStartInfo{TimerCalls::callback, data, size, interval, repeat};
}

// Waits up to limit milliseconds for the count to reach wanted.
bool reaches(LONG volatile *count, LONG wanted, DWORD limit)
{
    // Unsigned subtraction gives the right elapsed time even if the tick count wraps to 0 during
    // the wait.
    const DWORD start = GetTickCount();
    while (*count < wanted) {
        if (GetTickCount() - start > limit) return false;
        Sleep(10);
    }
    return true;
}

// ---- timers on a service driven by the test ---------------------------------

TEST(TimerTicks, ThePeriodSuitsTheIntervalAndTheCallbackComesOncePerInterval)
{
    // The period is the longest of 60, 10 and 1 seconds that divides the interval evenly: 120 s
    // gives 2 ticks of 60 s, but 90 s is no multiple of 60 and gives 9 ticks of 10 s. The
    // resolution is 1000 ms moved into the device's range, so a maximum of 500 gives 500 and a
    // minimum of 2000 gives 2000.
    struct Case {
        unsigned short interval;
        UINT min, max;                    // supported periods of the device
        UINT period, resolution, ticks;   // what the timer must use
    } cases[] = {
        {120, 1, 65535, 60000, 1000, 2},
        {90, 1, 65535, 10000, 1000, 9},
        {7, 1, 65535, 1000, 1000, 7},
        {1, 1, 65535, 1000, 1000, 1},
        {7, 1, 500, 1000, 500, 7},        // a device that cannot go slower than 500 ms
        {30, 2000, 65535, 10000, 2000, 3}, // nor faster than 2000 ms
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interval);
        FakeTimers fake;
        ASSERT_TRUE(fake.patches[4].found());
        FakeTimers::caps = {c.min, c.max};
        TimerCalls calls;
        g_calls = &calls;
        tagS_TimerStartInfo info = timer_info(c.interval, 1);
        void *timer = T_StartupTimer(&info);
        ASSERT_NE(timer, nullptr) << prompt();
        EXPECT_EQ(FakeTimers::delay, c.period);
        EXPECT_EQ(FakeTimers::resolution, c.resolution);
        EXPECT_TRUE(FakeTimers::flags & TIME_PERIODIC);
        EXPECT_EQ(FakeTimers::begun, std::vector<UINT>{c.resolution});

        std::vector<UINT> calls_at;
        // Runs three full intervals and notes the ticks that brought a call. For 90 s these must
        // be 9, 18 and 27 out of 27, which shows that the tick count starts over after each call.
        for (UINT tick = 1; tick <= 3 * c.ticks; ++tick) {
            const LONG before = calls.count;
            FakeTimers::tick();
            if (calls.count != before) calls_at.push_back(tick);
        }
        EXPECT_EQ(calls_at, (std::vector<UINT>{c.ticks, 2 * c.ticks, 3 * c.ticks}));
        EXPECT_EQ(calls.id, 77u);
        EXPECT_TRUE(FakeTimers::killed.empty()); // a repeating timer runs on

        T_CleanupTimer(timer);
        EXPECT_EQ(FakeTimers::killed, std::vector<UINT>{77});
        // Windows requires timeEndPeriod to be given the same value as timeBeginPeriod, so the
        // value is compared and not just the number of calls.
        EXPECT_EQ(FakeTimers::ended, std::vector<UINT>{c.resolution});
        // The lists are static and would otherwise carry this case's entries into the next.
        FakeTimers::begun.clear(), FakeTimers::ended.clear(), FakeTimers::killed.clear();
    }
}

TEST(TimerTicks, AOneShotTimerStopsItselfAndCleanupDoesNotStopItAgain)
{
    FakeTimers fake;
    TimerCalls calls;
    g_calls = &calls;
    tagS_TimerStartInfo info = timer_info(7, 0);
    void *timer = T_StartupTimer(&info);
    ASSERT_NE(timer, nullptr) << prompt();
    // An interval of 7 s runs on 1 s ticks: six pass silently, and the seventh both calls back and
    // stops the timer.
    for (int tick = 0; tick < 6; ++tick) FakeTimers::tick();
    EXPECT_EQ(calls.count, 0);
    EXPECT_TRUE(FakeTimers::killed.empty());
    FakeTimers::tick();
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(FakeTimers::killed, std::vector<UINT>{77});
    // the id may belong to another timer by now: cleanup must leave it alone
    T_CleanupTimer(timer);
    EXPECT_EQ(FakeTimers::killed, std::vector<UINT>{77});
    // The resolution must be given back once, whether the last tick or the cleanup does it; a
    // second end would make this negative.
    EXPECT_EQ(FakeTimers::periods, 0);
}

TEST(TimerTicks, DataWithASizeIsAPrivateCopyAndWithoutOneIsPassedAsGiven)
{
    FakeTimers fake;
    TimerCalls calls;
    g_calls = &calls;
    char bytes[] = "abcd";
    tagS_TimerStartInfo copied = timer_info(1, 1, bytes, 4);
    void *timer = T_StartupTimer(&copied);
    ASSERT_NE(timer, nullptr);
    memcpy(bytes, "wxyz", 4); // after start-up: the copy keeps the old bytes
    // Clearing the pointer as well shows that the start-up record is no longer consulted once the
    // timer runs.
    copied.data = nullptr;
    FakeTimers::tick();
    EXPECT_EQ(calls.bytes, "abcd");
    EXPECT_NE(calls.data, static_cast<void *>(bytes));
    T_CleanupTimer(timer);

    tagS_TimerStartInfo given = timer_info(1, 1, bytes, 0);
    timer = T_StartupTimer(&given);
    ASSERT_NE(timer, nullptr);
    FakeTimers::tick();
    // With size 0 the callback gets the caller's own address and sees its present contents, so the
    // caller must keep the data alive until cleanup.
    EXPECT_EQ(calls.data, static_cast<void *>(bytes));
    EXPECT_EQ(calls.bytes, "wxyz");
    T_CleanupTimer(timer);
    EXPECT_EQ(FakeTimers::periods, 0);
}

TEST(TimerTicks, AServiceThatCannotBeReadOrStartedFailsWith17454AndRestoresTheResolution)
{
    // The two cases fail at different depths. When timeSetEvent returns 0, a resolution may
    // already have been raised, and it must be given back before the start reports failure.
    struct Case {
        MMRESULT caps_result;
        UINT id;
        const char *call;
    } cases[] = {
        {TIMERR_NOCANDO, 77, "timeGetDevCaps"},
        {TIMERR_NOERROR, 0, "timeSetEvent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        FakeTimers fake;
        FakeTimers::caps_result = c.caps_result;
        FakeTimers::next_id = c.id;
        TimerCalls calls;
        g_calls = &calls;
        tagS_TimerStartInfo info = timer_info(1, 1);
        // Clears any earlier error, so the code checked below comes from this start.
        T_ClearError();
        EXPECT_EQ(T_StartupTimer(&info), nullptr);
        EXPECT_EQ(T_GetLastError(), 17454u);
        EXPECT_NE(prompt().find(c.call), std::string::npos) << prompt();
        EXPECT_EQ(FakeTimers::periods, 0);
        // Put back by hand, because a new FakeTimers does not reset the static values and later
        // tests need a service that works.
        FakeTimers::caps_result = TIMERR_NOERROR;
        FakeTimers::next_id = 77;
    }
}

// ---- timers on the system's service -------------------------------------------

TEST(Timer, ARepeatingTimerCallsEverySecondUntilItIsCleanedUp)
{
    TimerCalls calls;
    g_calls = &calls;
    tagS_TimerStartInfo info = timer_info(1, 1);
    const DWORD start = GetTickCount();
    void *timer = T_StartupTimer(&info);
    ASSERT_NE(timer, nullptr) << prompt();
    ASSERT_TRUE(reaches(&calls.count, 3, 20000)) << calls.count;
    // The bound is 2500 and not 3000 because GetTickCount moves in coarse steps and a timer may
    // fire slightly early.
    EXPECT_GE(GetTickCount() - start, 2500u); // three calls take three seconds
    EXPECT_EQ(calls.id, *static_cast<unsigned int *>(timer)); // the system timer id leads the record
    T_CleanupTimer(timer);
    // Read after the cleanup has returned: from then on no call may arrive. The 2.5 seconds that
    // follow would have room for two.
    const LONG after = calls.count;
    Sleep(2500);
    EXPECT_EQ(calls.count, after);
}

TEST(Timer, AOneShotTimerCallsOnce)
{
    TimerCalls calls;
    g_calls = &calls;
    tagS_TimerStartInfo info = timer_info(1, 0);
    void *timer = T_StartupTimer(&info);
    ASSERT_NE(timer, nullptr) << prompt();
    ASSERT_TRUE(reaches(&calls.count, 1, 20000));
    // Long enough for two more one-second calls, had the timer gone on.
    Sleep(2500);
    EXPECT_EQ(calls.count, 1);
    T_CleanupTimer(timer);
    // A null timer is accepted and ignored.
    T_CleanupTimer(nullptr);
}

// ---- argument faults ------------------------------------------------------------

TEST(TimersAndTriggers, ArgumentFaultsAreMarked)
{
    tagS_TimerStartInfo no_interval = timer_info(0, 1);
    tagS_TimerStartInfo no_callback = timer_info(1, 1);
    no_callback.callback = nullptr;
    // A size of 4 with no data leaves nothing to copy, so it counts as an argument fault. Null
    // data with size 0 is fine, as the other tests use it.
    tagS_TimerStartInfo no_data = timer_info(1, 1, nullptr, 4);
    struct Case {
        tagS_TimerStartInfo *info;
        const char *mark;
    } cases[] = {{&no_interval, "#600"}, {&no_callback, "#600"}, {&no_data, "#600"}, {nullptr, "#601"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mark);
        T_ClearError();
        EXPECT_EQ(T_StartupTimer(c.info), nullptr);
        EXPECT_EQ(T_GetLastError(), 17400u);
        EXPECT_NE(prompt().find(c.mark), std::string::npos) << prompt();
    }
    // a size beyond what fits beside the record fails as a size, not as an overrun
    char byte = 0;
    // UINT_MAX - 8 is 4294967287, and adding a record of, say, 16 bytes would wrap to 7 and give a
    // far too small block. The error must name 4294967295 instead, the largest size, which shows
    // that the sum was capped.
    tagS_TimerStartInfo huge = timer_info(1, 1, &byte, UINT_MAX - 8);
    T_ClearError();
    EXPECT_EQ(T_StartupTimer(&huge), nullptr);
    EXPECT_EQ(T_GetLastError(), 17010u) << prompt();
    EXPECT_NE(prompt().find("4294967295"), std::string::npos) << prompt();
    T_ClearError();
    EXPECT_EQ(T_ActivateTrigger(0, 0), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_NE(prompt().find("#602"), std::string::npos) << prompt();
    T_ClearError();
    // Asking whether a trigger exists is a question, so zero arguments give the answer no and
    // leave the error clear, unlike activation just above.
    EXPECT_EQ(T_ExistTrigger(0, 0), 0);
    EXPECT_EQ(T_GetLastError(), 0u);
}

// ---- the trigger within one process ---------------------------------------------

struct TriggerCalls {
    // Raised on entry, while finished is raised on the way out. A test that sees 1 and 0 knows
    // that the callback is running at that moment.
    LONG volatile count = 0;
    LONG volatile finished = 0;
    DWORD linger = 0;          // milliseconds the callback takes
    bool cleanup = false;      // the callback cleans the trigger up itself
    static void NUVCALL callback(void *context)
    {
        auto *c = static_cast<TriggerCalls *>(context);
        InterlockedIncrement(&c->count);
        Sleep(c->linger);
        // From the test, cleanup waits for a running callback to end. Called from here it must
        // not, since it would be waiting for itself.
        if (c->cleanup) T_CleanupTrigger();
        InterlockedIncrement(&c->finished);
    }
};

const unsigned long kOwnPid = GetCurrentProcessId();

TEST(Trigger, AnActivationRunsTheCallbackAndRaisesTheFlagUntilItIsReset)
{
    TriggerCalls calls;
    EXPECT_EQ(T_ExistTrigger(kOwnPid, 0), 0);
    ASSERT_NE(T_StartupTrigger(TriggerCalls::callback, &calls), 0u) << prompt();
    EXPECT_EQ(T_ExistTrigger(kOwnPid, 0), 1);
    // A limit of 0 checks once and returns without waiting.
    EXPECT_EQ(T_WaitForTrigger(0), 0);
    EXPECT_EQ(T_ActivateTrigger(kOwnPid, 0), 1) << prompt();
    EXPECT_EQ(T_WaitForTrigger(20), 1);
    EXPECT_EQ(calls.count, 1);
    // An argument of 0 reads the flag and leaves it up, so two reads agree. An argument of 1 also
    // returns the old value but lowers the flag, so the read after it gives 0.
    EXPECT_EQ(T_CheckupTrigger(0), 1);
    EXPECT_EQ(T_CheckupTrigger(0), 1);
    EXPECT_EQ(T_CheckupTrigger(1), 1);
    EXPECT_EQ(T_CheckupTrigger(0), 0);

    // a second activation, waited for from the start
    testkit::Thread later([] { Sleep(300); return static_cast<unsigned long>(T_ActivateTrigger(kOwnPid, 0)); });
    const DWORD start = GetTickCount();
    EXPECT_EQ(T_WaitForTrigger(20), 1);
    // The wait may last 20 seconds and the activation comes after 0.3, so returning in under 15
    // shows that the trigger ended the wait and not the time limit.
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_EQ(later.join(), 1u);
    EXPECT_EQ(calls.count, 2);
    T_CleanupTrigger();
}

TEST(Trigger, WaitingRunsItsTimeWhenNothingFires)
{
    // In the last case the event is still signalled although the flag is down. A wait that trusted
    // the event alone would return at once instead of running its full second.
    struct Case {
        bool started;
        bool stale; // the fired event is still set from a firing whose flag was reset
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case &c : cases) {
        // Shows the case as a number: 0 for not started, 2 for started, 3 for started and stale.
        SCOPED_TRACE(c.started * 2 + c.stale);
        if (c.started) {
            // A trigger needs no callback; activation still raises the flag.
            ASSERT_NE(T_StartupTrigger(nullptr, nullptr), 0u) << prompt();
        }
        if (c.stale) {
            ASSERT_EQ(T_ActivateTrigger(kOwnPid, 0), 1);
            const DWORD start = GetTickCount();
            while (!T_CheckupTrigger(0) && GetTickCount() - start < 20000) Sleep(10);
            // Returns 1 for the flag that was up and lowers it, without touching the event that
            // T_WaitForTrigger waits on.
            ASSERT_EQ(T_CheckupTrigger(1), 1);
        }
        const DWORD start = GetTickCount();
        EXPECT_EQ(T_WaitForTrigger(1), 0);
        EXPECT_GE(GetTickCount() - start, 900u);
        T_CleanupTrigger();
    }
}

TEST(Trigger, ASecondStartLeavesExactlyOneWorkingTrigger)
{
    TriggerCalls first, second;
    ASSERT_NE(T_StartupTrigger(TriggerCalls::callback, &first), 0u) << prompt();
    ASSERT_NE(T_StartupTrigger(TriggerCalls::callback, &second), 0u) << prompt();
    EXPECT_EQ(T_ActivateTrigger(kOwnPid, 0), 1);
    EXPECT_EQ(T_WaitForTrigger(20), 1);
    // The second start replaces the first, so a single activation must reach the second callback
    // and not both.
    EXPECT_EQ(first.count, 0);
    EXPECT_EQ(second.count, 1);
    T_CleanupTrigger();
}

TEST(Trigger, CleanupLetsARunningCallbackFinishAndRemovesTheTrigger)
{
    TriggerCalls calls;
    // Long enough that the cleanup below is called while the callback is still asleep.
    calls.linger = 700;
    ASSERT_NE(T_StartupTrigger(TriggerCalls::callback, &calls), 0u) << prompt();
    ASSERT_EQ(T_ActivateTrigger(kOwnPid, 0), 1);
    ASSERT_TRUE(reaches(&calls.count, 1, 20000));
    T_CleanupTrigger();
    EXPECT_EQ(calls.finished, 1); // not cut off half-way
    EXPECT_EQ(T_CheckupTrigger(0), 0);
    EXPECT_EQ(T_ExistTrigger(kOwnPid, 0), 0);
    T_ClearError();
    EXPECT_EQ(T_ActivateTrigger(kOwnPid, 0), 0);
    // 2 is ERROR_FILE_NOT_FOUND, the system's own code, passed on unchanged.
    EXPECT_EQ(T_GetLastError(), 2u) << prompt(); // the name is gone
    T_CleanupTrigger();                           // nothing left to clean up
    // the name is free for a new start
    ASSERT_NE(T_StartupTrigger(nullptr, nullptr), 0u) << prompt();
    T_CleanupTrigger();
}

TEST(Trigger, TheCallbackMayCleanUpItsOwnTrigger)
{
    TriggerCalls calls;
    calls.cleanup = true;
    ASSERT_NE(T_StartupTrigger(TriggerCalls::callback, &calls), 0u) << prompt();
    ASSERT_EQ(T_ActivateTrigger(kOwnPid, 0), 1);
    // Waits for finished and not for count, because the cleanup happens between the two.
    ASSERT_TRUE(reaches(&calls.finished, 1, 20000));
    EXPECT_EQ(T_ExistTrigger(kOwnPid, 0), 0);
    // Gives the trigger's thread time to return from the callback, which is when a flag raised by
    // mistake would show.
    Sleep(100);
    EXPECT_EQ(T_CheckupTrigger(0), 0); // a cleaned-up trigger raises no flag
    ASSERT_NE(T_StartupTrigger(TriggerCalls::callback, &calls), 0u) << prompt();
    // Set before the activation, while no callback is running, so the next run leaves the trigger
    // in place for the wait below.
    calls.cleanup = false;
    EXPECT_EQ(T_ActivateTrigger(kOwnPid, 0), 1);
    EXPECT_EQ(T_WaitForTrigger(20), 1);
    EXPECT_EQ(calls.count, 2);
    T_CleanupTrigger();
}

// Events the library makes without a name fail on request.
DWORD g_unnamed_error;
// The event that other processes look up has a name and is still created, so the start gets past
// that step and fails at the unnamed one. The call to CreateEventA here goes through the test
// program's own import, which is not patched, so it does not come back to this function.
HANDLE WINAPI failing_unnamed_event(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCSTR name)
{
    if (!name) {
        SetLastError(g_unnamed_error);
        return nullptr;
    }
    return CreateEventA(sa, manual, initial, name);
}

TEST(Trigger, AFiredEventThatCannotBeMadeFailsTheStartAndFreesTheName)
{
    // With a system error of 0 there is nothing to pass on, so the library's own code 17466 is
    // recorded.
    struct Case {
        DWORD system_error;
        unsigned long code; // a system error is recorded as itself
    } cases[] = {{0, 17466}, {ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        g_unnamed_error = c.system_error;
        {
            ImportPatch patch("kernel32.dll", "CreateEventA", reinterpret_cast<void *>(failing_unnamed_event));
            ASSERT_TRUE(patch.found());
            T_ClearError();
            EXPECT_EQ(T_StartupTrigger(nullptr, nullptr), 0u);
            EXPECT_EQ(T_GetLastError(), c.code);
            EXPECT_NE(prompt().find("CreateEvent"), std::string::npos) << prompt();
        }
        // The named event was made before the failure and must have been closed again, or the
        // trigger would seem to exist. The start that follows runs with the patch already undone.
        EXPECT_EQ(T_ExistTrigger(kOwnPid, 0), 0);
        ASSERT_NE(T_StartupTrigger(nullptr, nullptr), 0u) << prompt();
        T_CleanupTrigger();
    }
}

BOOL WINAPI failing_set_event(HANDLE)
{
    // Leaves no system error, so the library has to report its own code for the failed call.
    SetLastError(0);
    return FALSE;
}

TEST(Trigger, AnEventThatCannotBeSetFailsTheActivationWith17465)
{
    // Started before the patch is in place, so that the failure hits the activation and not the
    // start.
    ASSERT_NE(T_StartupTrigger(nullptr, nullptr), 0u) << prompt();
    {
        ImportPatch patch("kernel32.dll", "SetEvent", reinterpret_cast<void *>(failing_set_event));
        ASSERT_TRUE(patch.found());
        T_ClearError();
        EXPECT_EQ(T_ActivateTrigger(kOwnPid, 0), 0);
        EXPECT_EQ(T_GetLastError(), 17465u);
        EXPECT_NE(prompt().find("SetEvent"), std::string::npos) << prompt();
    }
    // Gives the trigger's thread time to act, so a flag raised despite the failed call would be
    // seen.
    Sleep(200);
    EXPECT_EQ(T_CheckupTrigger(0), 0);
    T_CleanupTrigger();
}

// ---- the trigger fired from another process --------------------------------------

struct PeerReport {
    int exit_code;
    std::string output;
};

// Runs the helper to look for the trigger of pid and fire it, passing handle as the value to use
// if the name is not found; null offers no such fallback. Windows handles have 32 significant bits
// even in 64-bit programs, so the cast to unsigned long loses nothing.
PeerReport fire_from_peer(unsigned long pid, HANDLE handle)
{
    char arguments[64];
    snprintf(arguments, sizeof arguments, "fire %lu %lx", pid,
             static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(handle)));
    PeerReport report;
    std::string output;
    report.exit_code = testkit::run_helper("sigpeer", arguments, &output);
    for (char ch : output)
        if (ch != '\r') report.output += ch;
    return report;
}

TEST(TriggerAcrossProcesses, AnotherProcessFindsAndFiresTheTriggerByProcessId)
{
    TriggerCalls calls;
    ASSERT_NE(T_StartupTrigger(TriggerCalls::callback, &calls), 0u) << prompt();
    PeerReport peer = fire_from_peer(kOwnPid, nullptr);
    ASSERT_EQ(peer.exit_code, 0);
    // The helper reports what it found and whether firing worked, on two lines that are searched
    // for as one piece, so their order matters too.
    EXPECT_NE(peer.output.find("exist 1\nactivate 1\n"), std::string::npos) << peer.output;
    EXPECT_EQ(T_WaitForTrigger(20), 1);
    EXPECT_EQ(calls.count, 1);

    T_CleanupTrigger();
    peer = fire_from_peer(kOwnPid, nullptr);
    // The same request now fails at both steps, since the name is gone and no handle value was
    // given.
    EXPECT_NE(peer.output.find("exist 0\nactivate 0\n"), std::string::npos) << peer.output;
    EXPECT_EQ(calls.count, 1);
}

TEST(TriggerAcrossProcesses, WithoutTheNameTheOwnersHandleValueIsUsed)
{
    // no trigger here: the peer finds no name and duplicates the value given
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    PeerReport peer = fire_from_peer(kOwnPid, event);
    ASSERT_EQ(peer.exit_code, 0);
    // The helper reports the trigger as existing although there is no name, because the handle
    // value alone is enough to reach it.
    EXPECT_NE(peer.output.find("exist 1\nactivate 1\n"), std::string::npos) << peer.output;
    // Shows that the helper set this very event, and not merely that it reported success. The
    // event was created unsignalled, so nothing else could end the wait early.
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    CloseHandle(event);
}

} // namespace
