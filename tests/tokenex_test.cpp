/*
 * Runs the token calls from threads of this process and from peer processes, some of them killed
 * halfway, and checks the results, the error codes and the raw bytes of the table file. The
 * fixture adds table readers and peer control to ServiceDir, which supplies the key, the directory
 * and the peer launcher, and the tests expect the service to be running for that key already, with
 * three places. Threads report progress through atomics and their outcome through the exit code
 * that join returns, where 0 means success. A token has to be open before it can be held, and
 * closing a level or ending the thread gives back what is still held.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "servicedir.h"

namespace {

// The helpers read the table file under key + 1 at fixed offsets: a 16-byte head, then 24-byte
// slots, of which the first seven (168 bytes) come before the token records. A change to the
// table's layout must be followed here and in the owner test below.
struct TokenService : ServiceDir {
    // The number of processes attached, from the token table's file.
    unsigned long processes_attached() const
    {
        const std::string table = testkit::read_file(file_of(key + 1));
        // This value stays when the file is missing or shorter than 20 bytes, so a failed read
        // can't pass for a real count such as 1.
        unsigned long n = 0xFFFFFFFF;
        if (table.size() >= 20) memcpy(&n, table.data() + 16, 4);
        return n;
    }
    // Starts a tokenpeer that holds and gives back cls/id in mode until it is
    // killed; returns once the peer has the token open.
    PROCESS_INFORMATION churner(unsigned long cls, unsigned long id, int mode, unsigned long seed)
    {
        // The process id keeps concurrent runs of this program apart. Successive peers share the
        // name, so the previous one must have ended before the next starts, or its signalled event
        // would be found again.
        const std::string event = "tokenchurn." + std::to_string(GetCurrentProcessId());
        // Manual reset and initially unsignalled: the wait below can end only once the event has
        // been set, even if that happens before the wait begins.
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        std::string command = "\"" + testkit::program_dir() + "tokenpeer.exe\" churn " + std::to_string(key) + " " +
                              std::to_string(cls) + " " + std::to_string(id) + " " + std::to_string(mode) + " " +
                              event + " " + std::to_string(seed);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        // Zeroed so that hProcess stays null when the process can't be started; callers check for
        // that before going on.
        PROCESS_INFORMATION pi = {};
        // CreateProcessA takes a non-const command line, hence &command[0] instead of c_str().
        const bool started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        EXPECT_TRUE(started);
        EXPECT_TRUE(started && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0);
        CloseHandle(ready);
        return pi;
    }
    // Ends the peer with no chance to clean up and closes both handles, so pi must not be used
    // afterwards.
    static void kill(PROCESS_INFORMATION &pi)
    {
        TerminateProcess(pi.hProcess, 9);
        // TerminateProcess returns before the process is gone. Without this wait a caller could
        // look at the table while the peer still counts as alive.
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // The writer flags of the token table's records in use, added up.
    unsigned long writer_flags() const
    {
        const std::string table = testkit::read_file(file_of(key + 1));
        unsigned long in_use = 0, sum = 0, flag = 0;
        // Too short to hold the seven leading slots (184 bytes): the result is a value no real sum
        // reaches, so it fails a comparison with 0 or 1.
        if (table.size() < 16 + 7 * 24) return 0xFFFFFFFF;
        memcpy(&in_use, table.data() + 16 + 16, 4);
        // The size check keeps a record count larger than the file from causing a read past its
        // end. For i = 0 the file must have 16 + 8 * 24 = 208 bytes, and the flag is read at 16 +
        // 7 * 24 + 16 = 200.
        for (unsigned long i = 0; i < in_use && 16 + (8 + i) * 24 <= table.size(); ++i) {
            memcpy(&flag, table.data() + 16 + (7 + i) * 24 + 16, 4);
            sum += flag;
        }
        return sum;
    }
};
using testkit::Thread;

// Waits up to ms for flag to become true.
bool soon(const std::atomic<bool> &flag, DWORD ms = 5000)
{
    // Counts nominal 10 ms steps, so the default allows 500 sleeps; the real time can be longer.
    // Reading the flag again on return catches a change during the last sleep.
    for (DWORD waited = 0; !flag && waited < ms; waited += 10) Sleep(10);
    return flag;
}

TEST_F(TokenService, StartupRefusesASecondStartAndOtherPlaceCounts)
{
    // The fixture has started this key in this process, so even an identical start is refused.
    // Another key and key 0 each give their own error.
    EXPECT_EQ(0, T_StartupTokenService(key, 3));
    EXPECT_EQ(17901u, T_GetLastError());
    EXPECT_EQ(0, T_StartupTokenService(key + 7, 3));
    EXPECT_EQ(17902u, T_GetLastError());
    EXPECT_EQ(0, T_StartupTokenService(0, 3));
    EXPECT_EQ(17496u, T_GetLastError());
    // Another process may join only with the place count in use: 4 against 3 is refused, 3 is
    // accepted.
    EXPECT_EQ("start 0 17442\n", peer("start " + std::to_string(key) + " 4"));
    EXPECT_EQ("start 1 0\n", peer("start " + std::to_string(key) + " 3"));
    EXPECT_EQ(1, T_CheckTokenService(0));
    EXPECT_EQ(1, T_CheckTokenService(1));
}

TEST_F(TokenService, LockExcludesOtherThreadsAndNestsPerThread)
{
    ASSERT_EQ(1, T_OpenToken(5, 9));
    ASSERT_EQ(1, T_HoldToken(5, 9));
    ASSERT_EQ(1, T_HoldToken(5, 9)); // the holding thread may hold again
    std::atomic<bool> got{false};
    Thread other([&] {
        // Exit code 1 tells a failed call from a thread that is merely blocked, which never sets
        // got.
        if (!T_OpenToken(5, 9) || !T_HoldToken(5, 9)) return 1ul;
        got = true;
        T_ReleaseToken(5, 9);
        T_CloseToken(5, 9);
        return 0ul;
    });
    // Gives the other thread time to open the token and block in its hold; got must still be false
    // after that.
    Sleep(200);
    EXPECT_FALSE(got);
    T_ReleaseToken(5, 9);
    Sleep(100);
    EXPECT_FALSE(got); // one hold is left
    T_ReleaseToken(5, 9);
    EXPECT_TRUE(soon(got));
    EXPECT_EQ(0u, other.join());
    // The check follows the opening, not the hold: still 1 after both releases, and 0 once the
    // token is closed.
    EXPECT_EQ(1, T_CheckToken(5, 9));
    T_CloseToken(5, 9);
    EXPECT_EQ(0, T_CheckToken(5, 9));
}

TEST_F(TokenService, ReadersShareThePlacesAndAWriterWaitsForAll)
{
    std::atomic<int> readers{0};
    std::atomic<bool> go{false}, written{false};
    // The last argument selects the kind of hold: 0 takes one place as a reader, 1 takes them all
    // as a writer.
    auto reader = [&] {
        if (!T_OpenToken(6, 1) || !T_HoldMultipleTokens(6, 1, 0)) return 1ul;
        ++readers;
        while (!go) Sleep(5);
        T_ReleaseMultipleTokens(6, 1, 0);
        T_CloseToken(6, 1);
        return 0ul;
    };
    Thread r1(reader), r2(reader), r3(reader);
    // Polls for up to about 5 s. The readers keep their places until go is set, so the count can
    // reach 3 only if they hold at the same time.
    for (int i = 0; i < 500 && readers < 3; ++i) Sleep(10);
    ASSERT_EQ(3, readers.load()); // three places, three readers at once
    Thread writer([&] {
        if (!T_OpenToken(6, 1) || !T_HoldMultipleTokens(6, 1, 1)) return 1ul;
        written = true;
        T_ReleaseMultipleTokens(6, 1, 1);
        T_CloseToken(6, 1);
        return 0ul;
    });
    Sleep(200);
    EXPECT_FALSE(written);
    go = true;
    EXPECT_TRUE(soon(written));
    // Each thread returns 0 or 1, so the sum is 0 only if all four succeeded.
    EXPECT_EQ(0u, r1.join() + r2.join() + r3.join() + writer.join());
}

TEST_F(TokenService, ReaderBecomingWriterWaitsForTheOtherPlaces)
{
    std::atomic<bool> other_holds{false}, let_go{false}, upgraded{false};
    Thread other([&] {
        if (!T_OpenToken(6, 2) || !T_HoldMultipleTokens(6, 2, 0)) return 1ul;
        other_holds = true;
        while (!let_go) Sleep(5);
        T_ReleaseMultipleTokens(6, 2, 0);
        T_CloseToken(6, 2);
        return 0ul;
    });
    ASSERT_TRUE(soon(other_holds));
    Thread upgrade([&] {
        // The writer hold is taken on top of the thread's own reader hold. It must wait for the
        // other thread's place but not for its own, or it would never return.
        if (!T_OpenToken(6, 2) || !T_HoldMultipleTokens(6, 2, 0) || !T_HoldMultipleTokens(6, 2, 1)) return 1ul;
        upgraded = true;
        // The holds are given back in reverse order, the writer's first and then the reader's.
        T_ReleaseMultipleTokens(6, 2, 1);
        T_ReleaseMultipleTokens(6, 2, 0);
        T_CloseToken(6, 2);
        return 0ul;
    });
    Sleep(200);
    EXPECT_FALSE(upgraded);
    let_go = true;
    EXPECT_TRUE(soon(upgraded));
    EXPECT_EQ(0u, other.join() + upgrade.join());
    // every place came back: a writer gets all three at once
    ASSERT_EQ(1, T_OpenToken(6, 2));
    EXPECT_EQ(1, T_HoldMultipleTokens(6, 2, 1));
    // Closes without a release: the close gives back the holds of the level it ends, as the next
    // test checks.
    T_CloseToken(6, 2);
}

TEST_F(TokenService, NestingStopsAtSixtyFourAndCloseGivesBackTheLevelsHolds)
{
    for (int i = 0; i < 64; ++i) ASSERT_EQ(1, T_OpenToken(8, 1)) << i;
    // The 65th opening is refused and adds no level, so the closes below still count from 64.
    EXPECT_EQ(0, T_OpenToken(8, 1));
    EXPECT_EQ(17445u, T_GetLastError());
    EXPECT_NE(std::string::npos, testkit::prompt().find("#5"));
    ASSERT_EQ(1, T_HoldToken(8, 1)); // held at the innermost level
    // Leaves 63 levels open but must give back the hold taken at level 64, or the other thread
    // would wait in vain.
    T_CloseToken(8, 1);
    std::atomic<bool> got{false};
    Thread other([&] {
        const bool ok = T_OpenToken(8, 1) && T_HoldToken(8, 1);
        got = ok;
        T_CloseToken(8, 1);
        return ok ? 0ul : 1ul;
    });
    EXPECT_TRUE(soon(got));
    EXPECT_EQ(0u, other.join());
    // 63 - 62 = 1 level is left, so the token still counts as open until the last close.
    for (int i = 0; i < 62; ++i) T_CloseToken(8, 1);
    EXPECT_EQ(1, T_CheckToken(8, 1));
    T_CloseToken(8, 1);
    EXPECT_EQ(0, T_CheckToken(8, 1));
}

TEST_F(TokenService, LeakedAndStrayTokensAreReported)
{
    unsigned long cls = 0, id = 0;
    T_ReleaseToken(7, 8); // never opened: counted, not an error
    // -1 reports a release without an opening and names the token in cls and id. The report is
    // used up by this call: the next one returns 0.
    EXPECT_EQ(-1, T_FreeLeakedTokens(0, &cls, &id));
    EXPECT_EQ(7u, cls);
    EXPECT_EQ(8u, id);
    EXPECT_EQ(0, T_FreeLeakedTokens(0, &cls, &id));

    ASSERT_EQ(1, T_OpenToken(3, 4));
    ASSERT_EQ(1, T_OpenToken(3, 5));
    ASSERT_EQ(1, T_HoldToken(3, 5));
    // Token 3/4 is open but not held, so the one reported is 3/5. The argument 1 drops the hold
    // and keeps the opening; the call with 0 further down closes as well.
    EXPECT_EQ(1, T_FreeLeakedTokens(1, &cls, &id)); // keep: released, still open
    EXPECT_EQ(5u, id);
    EXPECT_EQ(1, T_CheckToken(3, 5));
    EXPECT_EQ(0, T_FreeLeakedTokens(0, &cls, &id)); // closes both, none held
    EXPECT_EQ(0, T_CheckToken(3, 4));
    EXPECT_EQ(0, T_CheckToken(3, 5));
}

TEST_F(TokenService, ThreadEndClosesItsTokens)
{
    // Ends without releasing or closing. The join comes before the taker starts, so the taker
    // could be blocked only by something the ended thread left behind.
    Thread holder([] { return T_OpenToken(4, 4) && T_HoldToken(4, 4) ? 0ul : 1ul; });
    ASSERT_EQ(0u, holder.join());
    std::atomic<bool> got{false};
    Thread taker([&] {
        const bool ok = T_OpenToken(4, 4) && T_HoldToken(4, 4);
        got = ok;
        return ok ? 0ul : 1ul;
    });
    EXPECT_TRUE(soon(got));
    EXPECT_EQ(0u, taker.join());
    EXPECT_EQ(0, T_CheckToken(4, 4));
}

TEST_F(TokenService, DeadProcessLosesItsOpeningsAndHolds)
{
    ASSERT_EQ(1, T_OpenToken(5, 9)); // keeps the semaphores alive past the peer
    ASSERT_EQ("held\n", peer("die " + std::to_string(key) + " 5 9"));
    std::atomic<bool> got{false};
    Thread taker([&] {
        got = T_OpenToken(5, 9) && T_HoldToken(5, 9);
        T_CloseToken(5, 9);
        return 0ul;
    });
    EXPECT_TRUE(soon(got));
    // got can turn true before the taker has closed its token. Joining first keeps its opening out
    // of the refs checked below.
    taker.join();
    tagS_TokenInfo *list = nullptr;
    // The export returns the number of tokens and hands out a list that the caller frees with
    // T_MemFree.
    ASSERT_EQ(1, T_ExportTokenService(0, &list));
    EXPECT_EQ(9u, list[0].id);
    EXPECT_EQ(1u, list[0].refs); // ours alone
    T_MemFree(list);
    EXPECT_EQ(1u, processes_attached());
    T_CloseToken(5, 9);
    EXPECT_EQ(0, T_CheckToken(5, 9));
}

TEST_F(TokenService, LiteTokensAreClassOne)
{
    ASSERT_EQ(1, T_OpenLiteToken(12));
    ASSERT_EQ(1, T_HoldLiteToken(12));
    EXPECT_EQ(1, T_CheckLiteToken(12));
    // The same id in another class is a different token, so it isn't open.
    EXPECT_EQ(0, T_CheckToken(2, 12));
    tagS_TokenInfo *list = nullptr;
    ASSERT_EQ(1, T_ExportTokenService(key, &list));
    EXPECT_EQ(1u, list[0].cls);
    T_MemFree(list);
    T_ReleaseLiteToken(12);
    ASSERT_EQ(1, T_HoldLiteMultipleTokens(12, 1));
    T_ResetLiteToken(12);
    ASSERT_EQ(1, T_HoldLiteMultipleTokens(12, 1)); // the reset gave every place back
    T_ReleaseLiteMultipleTokens(12, 1);
    T_CloseLiteToken(12);
    EXPECT_EQ(0, T_CheckLiteToken(12));
    // With no token open the count is 0 and the pointer is set to null, so there is nothing to
    // free.
    EXPECT_EQ(0, T_ExportTokenService(0, &list));
    EXPECT_EQ(nullptr, list);
}

TEST_F(TokenService, BadArgumentsGetTheirMarks)
{
    // The calls run while the array is being filled, before any result is compared; mark just
    // labels a failure. T_CheckToken and T_CheckLiteToken answer bad arguments with -1, since 0
    // means not open, and the + 1 brings that to the common 0.
    struct { int result; long mark; } cases[] = {
        {T_OpenToken(1, 5), 63},          {T_OpenToken(2, 0), 63},
        {T_HoldToken(0, 5), 64},          {T_HoldMultipleTokens(1, 1, 0), 65},
        {T_CheckToken(2, 0) + 1, 66},     {T_OpenLiteToken(0), 67},
        {T_HoldLiteToken(0), 68},         {T_HoldLiteMultipleTokens(0, 1), 69},
        {T_CheckLiteToken(0) + 1, 70},    {T_HoldMultipleTokensEx(0, 1, 1, 1), 71},
        {T_CorrelateTokenService(0, 0), 61},
    };
    for (auto &c : cases) EXPECT_EQ(0, c.result) << c.mark;
    EXPECT_EQ(0, T_HoldToken(9, 9)); // not opened
    EXPECT_EQ(17443u, T_GetLastError());
}

TEST_F(TokenService, CorrelatedOwnerIsRecordedAndExportNeedsTheRightKey)
{
    EXPECT_EQ(1, T_CorrelateTokenService(key, 0));
    EXPECT_EQ(0, T_CorrelateTokenService(key, 0x7FFFFFF0)); // not running
    EXPECT_EQ(17496u, T_GetLastError());
    const std::string table = testkit::read_file(file_of(key + 1));
    // Makes sure the leading slots are there before the raw reads: the owner's pid at offset 40
    // and its NUL-terminated name at 44.
    ASSERT_GE(table.size(), 16u + 168u);
    unsigned long pid = 0;
    memcpy(&pid, table.data() + 16 + 24, 4);
    // Still this process after the refused call, so a pid that isn't running doesn't replace the
    // recorded owner.
    EXPECT_EQ(GetCurrentProcessId(), pid);
    EXPECT_EQ("tokenex_test", std::string(table.data() + 16 + 28));
    tagS_TokenInfo *list = nullptr;
    EXPECT_EQ(-1, T_ExportTokenService(key + 5, &list));
    EXPECT_EQ(17902u, T_GetLastError());
}

TEST_F(TokenService, LastCleanupRemovesTheServiceFiles)
{
    EXPECT_TRUE(testkit::exists(file_of(key)));
    EXPECT_TRUE(testkit::exists(file_of(key + 1)));
    // This is the only process attached, so its clean-up is the last one and takes both files with
    // it.
    T_CleanupTokenService();
    EXPECT_FALSE(testkit::exists(file_of(key)));
    EXPECT_FALSE(testkit::exists(file_of(key + 1)));
    EXPECT_EQ(0, T_OpenToken(2, 2));
    EXPECT_EQ(17439u, T_GetLastError());
    // a fresh start after it creates everything again
    ASSERT_EQ(1, T_StartupTokenService(key, 2));
    EXPECT_TRUE(testkit::exists(file_of(key + 1)));
}

TEST_F(TokenService, ExportFromAProcessThatHasNotStartedTheService)
{
    std::atomic<bool> opened{false}, done{false};
    // A second opening of 5/1, kept until done is set, so that the export has a token with two
    // references to show.
    Thread second([&] {
        if (!T_OpenToken(5, 1)) return 1ul;
        opened = true;
        while (!done) Sleep(5);
        T_CloseToken(5, 1);
        return 0ul;
    });
    ASSERT_EQ(1, T_OpenToken(5, 1));
    ASSERT_EQ(1, T_OpenToken(7, 2));
    ASSERT_EQ(1, T_HoldToken(7, 2));
    ASSERT_TRUE(soon(opened));
    const std::string before = testkit::read_file(file_of(key + 1));
    // The peer prints the count and then class:id:refs for each token. Nothing here changes the
    // table between the two reads, so equal bytes mean that the export neither attached the peer
    // nor altered a record.
    EXPECT_EQ("export 2 5:1:2 7:2:1\n", peer("export " + std::to_string(key)));
    EXPECT_EQ(before, testkit::read_file(file_of(key + 1))); // the table as it was
    EXPECT_EQ(1u, processes_attached());
    EXPECT_EQ("export -1 17439\n", peer("export " + std::to_string(key + 9))); // no such service
    done = true;
    EXPECT_EQ(0u, second.join());
}

TEST_F(TokenService, WriterKilledInTheTurnstileLeavesNoWriterFlag)
{
    ASSERT_EQ(1, T_OpenToken(6, 3));
    ASSERT_EQ(1, T_HoldMultipleTokens(6, 3, 0)); // the peer's writer waits for this place
    PROCESS_INFORMATION pi = churner(6, 3, 2, 1);
    ASSERT_NE(nullptr, pi.hProcess);
    // The flag appears in the table while the writer is still waiting, which marks the moment to
    // kill it. An unreadable table also ends the loop, but then fails the check for exactly 1.
    for (int i = 0; i < 500 && writer_flags() == 0; ++i) Sleep(10);
    ASSERT_EQ(1u, writer_flags());
    kill(pi);
    tagS_TokenInfo *list = nullptr;
    // Must come before the flags are read again: writer_flags only looks at the file, while this
    // call does the recovery.
    ASSERT_EQ(1, T_ExportTokenService(0, &list)); // gives back what the dead one held
    EXPECT_EQ(1u, list[0].refs);
    T_MemFree(list);
    EXPECT_EQ(0u, writer_flags());
    T_ReleaseMultipleTokens(6, 3, 0);
    std::atomic<bool> got{false};
    Thread writer([&] {
        got = T_OpenToken(6, 3) && T_HoldMultipleTokens(6, 3, 1); // places and turnstile are back
        return 0ul;
    });
    EXPECT_TRUE(soon(got));
    writer.join();
    T_CloseToken(6, 3);
}

TEST_F(TokenService, ExCallsOnAThreadsTokensWhileItOpensHoldsAndClosesThem)
{
    std::atomic<unsigned long> owner_id{0};
    std::atomic<bool> stop{false};
    Thread owner([&] {
        // Published first, because the helper threads pass this id to hold and release on the
        // owner's behalf.
        owner_id = GetCurrentThreadId();
        unsigned long faults = 0;
        for (int i = 0; i < 1500; ++i) {
            if (!T_OpenToken(9, 1)) ++faults;
            // Every third round opens a second level, matched by the extra close below. Writer
            // holds come every fifth round, so both kinds meet nested and single openings.
            if (i % 3 == 0 && !T_OpenToken(9, 1)) ++faults; // a nested level
            if (!T_HoldMultipleTokens(9, 1, i % 5 == 0)) ++faults;
            if (i % 2) Sleep(0);
            T_ReleaseMultipleTokens(9, 1, i % 5 == 0);
            if (i % 3 == 0) T_CloseToken(9, 1);
            T_CloseToken(9, 1);
        }
        stop = true;
        return faults;
    });
    while (!owner_id) Sleep(1);
    auto ex = [&](int writer_every) {
        // writer_every is copied because the parameter is gone by the time the thread runs; the
        // captured locals of the test outlive the threads.
        return [&, writer_every] {
            for (int k = 0; !stop; ++k) {
                const int writer = k % writer_every == 0;
                // The hold can fail when the owner has the token closed at that moment. That isn't
                // counted as a fault, and the release is then skipped.
                if (T_HoldMultipleTokensEx(owner_id, 9, 1, writer)) T_ReleaseMultipleTokensEx(owner_id, 9, 1, writer);
            }
            return 0ul;
        };
    };
    // The first two write on every 4th and every 7th turn, starting with turn 0; the third is a
    // reader on practically all its turns.
    Thread a(ex(4)), b(ex(7)), c(ex(1000000));
    // Waits with a limit before the join, so that a lost unit shows up as a failure and not as a
    // hang.
    if (WaitForSingleObject(owner.handle(), 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the owner thread is stuck: a unit was lost";
        // TerminateProcess doesn't flush the stdio buffers, so the failure text would be lost
        // without this.
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3); // the stuck threads would never end
    }
    EXPECT_EQ(0u, owner.join());
    a.join(), b.join(), c.join();
    EXPECT_EQ(1, T_CheckTokenService(0)); // no release failed
    EXPECT_EQ(0, T_CheckToken(9, 1));
    // every unit came back: a writer gets lock, turnstile and all places
    ASSERT_EQ(1, T_OpenToken(9, 1));
    std::atomic<bool> got{false};
    Thread writer([&] {
        got = T_OpenToken(9, 1) && T_HoldMultipleTokens(9, 1, 1);
        T_CloseToken(9, 1);
        return 0ul;
    });
    EXPECT_TRUE(soon(got));
    writer.join();
    T_CloseToken(9, 1);
}

// Peer processes hold, wait for and give back a token until they are killed
// at some moment; a waiter here must get the token soon after each kill, and
// the counts must be back where they were. NUVKIT_TOKENKILL_ROUNDS sets the
// number of rounds (scripts/tokenkill.sh runs many).
TEST_F(TokenService, HoldersKilledAtAnyMomentGiveBackWhatTheyHeld)
{
    char text[16] = {};
    int rounds = 24;
    // An unset variable, or text that atoi doesn't turn into a positive number, leaves the 24
    // rounds, which make 8 kills per mode.
    if (GetEnvironmentVariableA("NUVKIT_TOKENKILL_ROUNDS", text, sizeof text) && atoi(text) > 0) rounds = atoi(text);
    const DWORD bound = 5000;
    const unsigned long cls = 20;
    for (unsigned long id = 1; id <= 3; ++id) ASSERT_EQ(1, T_OpenToken(cls, id)); // semaphores outlive the peers
    std::vector<DWORD> times[3];
    unsigned long violations = 0;
    for (int round = 0; round < rounds; ++round) {
        const int mode = round % 3; // lock, reader, writer
        const unsigned long id = 1 + mode;
        // Each mode has its own token. Round 5, for example, gives mode 2, id 3 and seed 39595.
        PROCESS_INFORMATION pi = churner(cls, id, mode, round * 7919);
        ASSERT_NE(nullptr, pi.hProcess) << "round " << round;
        // a thread here contends, so that the peer also dies waiting
        std::atomic<bool> stop{false};
        auto contend = [&] {
            if (!T_OpenToken(cls, id)) return 1ul;
            while (!stop) {
                // Against a lock holder it competes for the lock, otherwise as a writer, since a
                // mere reader could share the places with the peer. The exit codes 1 and 2 tell a
                // failed opening from a failed hold.
                if (!(mode == 0 ? T_HoldToken(cls, id) : T_HoldMultipleTokens(cls, id, 1))) return 2ul;
                Sleep(round % 2);
                if (mode == 0) T_ReleaseToken(cls, id);
                else T_ReleaseMultipleTokens(cls, id, 1);
            }
            T_CloseToken(cls, id);
            return 0ul;
        };
        auto *contender = new Thread(contend);
        // Spreads the kills over 5 to 64 ms after the contender starts; round 5 waits 5 + 185 % 60
        // = 10 ms.
        Sleep(5 + (round * 37) % 60);
        kill(pi);
        const DWORD killed = GetTickCount();
        stop = true;
        std::atomic<bool> got{false};
        Thread waiter([&] {
            // the writer hold needs the lock, the turnstile and every place
            got = T_OpenToken(cls, id) && T_HoldMultipleTokens(cls, id, 1);
            return 0ul;
        });
        // The time comes from the tick counter, not from counted sleeps, and the unsigned
        // difference stays right when the counter wraps. The limit is 6000 ms.
        for (DWORD waited = 0; !got && waited < bound + 1000; waited = GetTickCount() - killed) Sleep(1);
        const DWORD took = GetTickCount() - killed;
        // If the waiter got the token, the contender has up to 5000 ms more to finish; it too may
        // have been waiting behind the killed peer.
        if (!got || WaitForSingleObject(contender->handle(), bound) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "round " << round << " mode " << mode << ": no token " << took << " ms after the kill";
            fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3); // the stuck threads would never end
        }
        EXPECT_EQ(0u, contender->join()) << "round " << round;
        delete contender;
        waiter.join(); // its thread end gave the hold back
        times[mode].push_back(took);
        tagS_TokenInfo *list = nullptr;
        const int n = T_ExportTokenService(0, &list);
        // Expects the three tokens opened at the start, one attached process and, in the loop
        // below, one reference each. Contender and waiter are joined by now, so anything above
        // that was left by the dead peer.
        bool counts_back = n == 3 && processes_attached() == 1;
        for (int i = 0; counts_back && i < n; ++i) counts_back = list[i].cls == cls && list[i].refs == 1;
        T_MemFree(list);
        if (!counts_back) ++violations;
        EXPECT_TRUE(counts_back) << "round " << round << ": " << n << " tokens, " << processes_attached()
                                 << " processes";
    }
    EXPECT_EQ(1, T_CheckTokenService(0));
    std::vector<DWORD> all;
    for (int mode = 0; mode < 3; ++mode) {
        std::sort(times[mode].begin(), times[mode].end());
        all.insert(all.end(), times[mode].begin(), times[mode].end());
        // With fewer than three rounds some modes have no times, and back() on an empty vector is
        // undefined. The median is the element at size / 2, the fifth smallest of 8.
        if (!times[mode].empty())
            printf("tokenkill mode %d: %u kills, recovery median %lu ms, worst %lu ms\n", mode,
                   static_cast<unsigned>(times[mode].size()), times[mode][times[mode].size() / 2], times[mode].back());
    }
    // The per-mode lists were appended one after another, so the whole has to be sorted again. It
    // isn't empty, as there is at least one round.
    std::sort(all.begin(), all.end());
    printf("tokenkill: %d rounds, median %lu ms, worst %lu ms, %lu count violations\n", rounds,
           all[all.size() / 2], all.back(), violations);
    fflush(stdout);
    for (unsigned long id = 1; id <= 3; ++id) T_CloseToken(cls, id);
    // the last clean-up leaves no file and no named object behind
    T_CleanupTokenService();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    std::string left;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Collects names instead of counting them, so that a failure shows which files stayed
            // behind.
            if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, "..")) left += std::string(found.cFileName) + " ";
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    EXPECT_EQ("", left);
    char name[96];
    // Opening by name fails with null once no handle to the object is left. A name that was never
    // used gives null too, so these formats must stay in step with the names the library builds.
    sprintf(name, "%sT0MU.%lX.%lX", T_GetSynobjectPrefix(), key, key + 2);
    EXPECT_EQ(nullptr, OpenMutexA(SYNCHRONIZE, FALSE, name));
    sprintf(name, "%sT1SE.%lX.%lX.%lX", T_GetSynobjectPrefix(), key, cls, 2ul);
    EXPECT_EQ(nullptr, OpenSemaphoreA(SYNCHRONIZE, FALSE, name));
}

} // namespace
