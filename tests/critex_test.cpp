/*
 * Checks a lock that one thread may hold repeatedly, and an event that is waited for together with
 * that lock. Two lock tests run over both kinds of lock; most event tests share a fixture that
 * creates both records first and closes the event before the lock. A successful T_WaitCritEvent
 * returns with the lock held, so the caller must release it, while a wait that times out leaves it
 * free. Second threads test whether the lock is free, since its owner could simply take it again.
 */
#include <string.h>

#include <atomic>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::on_thread;
using testkit::prompt;

namespace {

// The parameter goes to T_CreateCritMutex as its second argument: 1 makes a critical section, 0 a
// mutex object.
class CritMutexKinds : public ::testing::TestWithParam<int> {};

TEST(CritMutex, UncreatedAndNullRecords)
{
    tagCRITMUTEX m;
    memset(&m, 0, sizeof m);
    T_ClearError();
    // An all-zero record counts as not created, so holding it fails with an error instead of
    // waiting.
    EXPECT_EQ(T_HoldCritMutex(&m), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_NE(prompt().find("critex}#200"), std::string::npos) << prompt();
    T_ReleaseCritMutex(&m);  // nothing happens
    T_CloseCritMutex(&m);
    T_ProtectCritMutex(&m);
    EXPECT_EQ(m.state, 0);

    T_ClearError();
    // A null record is different from an uncreated one: hold and create report success and no
    // error is set.
    EXPECT_EQ(T_HoldCritMutex(nullptr), 1);
    T_ReleaseCritMutex(nullptr);
    EXPECT_EQ(T_CreateCritMutex(nullptr, 1), 1);
    T_CloseCritMutex(nullptr);
    EXPECT_EQ(T_GetLastError(), 0u);
}

TEST_P(CritMutexKinds, RecursiveHoldExcludesOtherThreads)
{
    // Static storage lets the captureless lambda below reach the record.
    static tagCRITMUTEX m;
    ASSERT_EQ(T_CreateCritMutex(&m, GetParam()), 1);
    EXPECT_EQ(m.state, 1);
    // Only the mutex object kind fills in the handle; the critical section kind leaves it null.
    EXPECT_EQ(m.mutex == nullptr, GetParam() != 0);
    ASSERT_EQ(T_HoldCritMutex(&m), 1);
    ASSERT_EQ(T_HoldCritMutex(&m), 1);

    static std::atomic<int> got;
    // The static outlives one run of this test body, so it is reset for the second parameter.
    got = 0;
    testkit::Thread worker([] {
        if (T_HoldCritMutex(&m)) {
            got = 1;
            T_ReleaseCritMutex(&m);
        }
        return 0ul;
    });
    // Gives the worker time to arrive at the held lock; without the pause, got could be 0 merely
    // because the worker had not started.
    Sleep(100);
    EXPECT_EQ(got.load(), 0);
    T_ReleaseCritMutex(&m);
    Sleep(100);
    EXPECT_EQ(got.load(), 0); // still held once
    T_ReleaseCritMutex(&m);
    // The second release balances the second hold, and only then can the worker finish.
    EXPECT_EQ(WaitForSingleObject(worker.handle(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(got.load(), 1);

    EXPECT_EQ(T_CreateCritMutex(&m, GetParam()), 1); // created already: nothing changes
    T_CloseCritMutex(&m);
    tagCRITMUTEX zero;
    memset(&zero, 0, sizeof zero);
    // Close clears the whole record, so the static one is uncreated again when the next parameter
    // runs.
    EXPECT_EQ(memcmp(&m, &zero, sizeof m), 0);
}

TEST_P(CritMutexKinds, ProtectedLockSurvivesClose)
{
    tagCRITMUTEX m = {};
    ASSERT_EQ(T_CreateCritMutex(&m, GetParam()), 1);
    T_ProtectCritMutex(&m);
    // State goes from 1 to -1, and close leaves a record in that state usable.
    EXPECT_EQ(m.state, -1);
    T_CloseCritMutex(&m);
    EXPECT_EQ(m.state, -1);
    EXPECT_EQ(T_HoldCritMutex(&m), 1);
    T_ReleaseCritMutex(&m);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CritMutexKinds, ::testing::Values(1, 0),
                         [](const auto &info) { return info.param ? "CriticalSection" : "MutexObject"; });

TEST(CritMutex, IgnoreSwitchTurnsOffExclusion)
{
    static tagCRITMUTEX m;
    T_CreateCritMutex(&m, 1);
    ASSERT_EQ(T_HoldCritMutex(&m), 1);
    // The call names no lock: it affects both m and the record below that was never created.
    T_IgnoreCritMutex();
    // another thread now passes at once, though the lock is held
    EXPECT_EQ(on_thread([] { return (unsigned long)T_HoldCritMutex(&m); }), 1u);
    tagCRITMUTEX never = {};
    EXPECT_EQ(T_HoldCritMutex(&never), 1); // even an uncreated lock
}

struct EventFixture : ::testing::Test {
    tagCRITMUTEX m = {};
    tagCRITEVENT e = {};
    void SetUp() override
    {
        ASSERT_EQ(T_CreateCritMutex(&m, 1), 1);
        // A 0 here asks for an event that counts its signals; 1 asks for a broadcast event.
        ASSERT_EQ(T_CreateCritEvent(&e, 0), 1);
    }
    void TearDown() override
    {
        T_CloseCritEvent(&e);
        T_CloseCritMutex(&m);
    }
    // holds the mutex when the call above returned 1: give it back
    bool free_again() { return on_thread([this] {
        // This runs on another thread because the thread under test could re-enter its own lock,
        // which would hide a hold it forgot to release.
        if (!T_HoldCritMutex(&m)) return 0ul;
        T_ReleaseCritMutex(&m);
        return 1ul;
    }) == 1; }
};

TEST_F(EventFixture, PendingSignalsAreCounted)
{
    EXPECT_EQ(T_RaiseCritEvent(&e, &m), 1);
    EXPECT_EQ(T_RaiseCritEvent(&e, &m), 1);
    EXPECT_EQ(e.pending, 2u);
    // Each successful wait takes one signal off the count, here 2 to 1 and then 1 to 0, without
    // blocking.
    ASSERT_EQ(T_WaitCritEvent(&e, &m, 1000), 1);
    T_ReleaseCritMutex(&m);
    ASSERT_EQ(T_WaitCritEvent(&e, &m, 1000), 1);
    T_ReleaseCritMutex(&m);
    EXPECT_EQ(e.pending, 0u);
    EXPECT_TRUE(free_again());

    // every signal was consumed: the next wait times out
    T_ClearError();
    DWORD start = GetTickCount();
    EXPECT_EQ(T_WaitCritEvent(&e, &m, 100), 0);
    DWORD spent = GetTickCount() - start;
    EXPECT_EQ(T_GetLastError(), 17058u);
    EXPECT_NE(prompt().find("WaitEvent"), std::string::npos);
    // The tick count moves in steps of some 10 to 16 ms, so a 100 ms wait may measure a little
    // short.
    EXPECT_GE(spent, 80u);
    EXPECT_LT(spent, 3000u);
    EXPECT_TRUE(free_again());
}

TEST_F(EventFixture, WaiterWakesOnSignalFromAnotherThread)
{
    testkit::Thread sender([this] {
        Sleep(100);
        return (unsigned long)T_RaiseCritEvent(&e, &m);
    });
    EXPECT_EQ(T_WaitCritEvent(&e, &m, 0), 1); // no time limit
    EXPECT_EQ(e.pending, 0u);
    T_ReleaseCritMutex(&m);
    EXPECT_EQ(sender.join(), 1u);
}

TEST_F(EventFixture, PredicateAndCheck)
{
    T_CritPredicate yes = [](void *arg) { return *static_cast<int *>(arg); };
    int truth = 1;
    // A true predicate ends the wait at once and, as with a signal, the lock is held on return.
    EXPECT_EQ(T_WaitCritEventEx(&e, &m, 100, yes, &truth), 1); // no signal needed
    T_ReleaseCritMutex(&m);
    truth = 0;
    EXPECT_EQ(T_WaitCritEventEx(&e, &m, 50, yes, &truth), 0);
    EXPECT_EQ(T_GetLastError(), 17058u);

    EXPECT_EQ(T_RaiseCritEvent(&e, &m), 1);
    // The check uses up the signal just raised, so the one after it times out.
    EXPECT_EQ(T_CheckCritEvent(&e, &m, 1000), 1);
    EXPECT_TRUE(free_again()); // check never leaves the mutex held
    EXPECT_EQ(T_CheckCritEvent(&e, &m, 50), 0);
    EXPECT_TRUE(free_again());
}

TEST_F(EventFixture, BroadcastWakesEveryWaiterAndKeepsNoMemory)
{
    tagCRITEVENT b = {};
    ASSERT_EQ(T_CreateCritEvent(&b, 1), 1);
    // A waiter wakes holding the lock and must give it back, or the other two could not return
    // from their waits.
    auto wait_once = [this, &b] {
        if (!T_WaitCritEvent(&b, &m, 5000)) return 0ul;
        T_ReleaseCritMutex(&m);
        return 1ul;
    };
    testkit::Thread w1(wait_once), w2(wait_once), w3(wait_once);
    // A broadcast reaches only threads already waiting, so one that arrived late would run into
    // its 5000 ms limit.
    Sleep(300); // let all three wait
    EXPECT_EQ(T_RaiseCritEvent(&b, &m), 1);
    EXPECT_EQ(w1.join(), 1u);
    EXPECT_EQ(w2.join(), 1u);
    EXPECT_EQ(w3.join(), 1u);
    EXPECT_EQ(b.pending, 0u);
    // a pulse with nobody waiting is lost
    EXPECT_EQ(T_RaiseCritEvent(&b, &m), 1);
    EXPECT_EQ(T_WaitCritEvent(&b, &m, 100), 0);

    int truth = 1;
    // A broadcast event refuses a predicate: the call fails with mark 205 although the predicate
    // would answer 1.
    EXPECT_EQ(T_WaitCritEventEx(&b, &m, 10, [](void *) { return 1; }, &truth), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_NE(prompt().find("#205"), std::string::npos);
    T_CloseCritEvent(&b);
}

TEST(CritEvent, Marks)
{
    tagCRITMUTEX m = {};
    tagCRITEVENT e = {};
    // Reads the digits after the "#" in the prompt, so a text ending in "#204" gives 204.
    auto mark_of = [] {
        std::string p = prompt();
        return static_cast<unsigned int>(atoi(p.c_str() + p.find('#') + 1));
    };

    EXPECT_EQ(T_CreateCritEvent(nullptr, 0), 0);
    EXPECT_EQ(mark_of(), 202u);
    EXPECT_EQ(T_SendCritEvent(&e, &m), 0);
    EXPECT_EQ(mark_of(), 203u);
    EXPECT_EQ(T_RaiseCritEvent(&e, nullptr), 0);
    EXPECT_EQ(mark_of(), 203u);
    EXPECT_EQ(T_WaitCritEvent(&e, &m, 10), 0);
    EXPECT_EQ(mark_of(), 204u);
    EXPECT_EQ(T_CheckCritEvent(nullptr, &m, 10), 0);
    EXPECT_EQ(mark_of(), 204u);
    EXPECT_EQ(T_GetLastError(), 17400u);

    // an uncreated mutex with a created event
    ASSERT_EQ(T_CreateCritEvent(&e, 0), 1);
    // The second create succeeds but does not turn the counting event into a broadcast one.
    EXPECT_EQ(T_CreateCritEvent(&e, 1), 1); // created already
    EXPECT_EQ(e.broadcast, 0);
    EXPECT_EQ(T_WaitCritEvent(&e, &m, 10), 0);
    EXPECT_EQ(mark_of(), 204u);
    T_CloseCritEvent(&e);
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(e.event, nullptr);
    // Closing a closed record or null must simply return.
    T_CloseCritEvent(&e);
    T_CloseCritEvent(nullptr);
}

} // namespace
