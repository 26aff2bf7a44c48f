/*
 * Runs the token service's T_ calls in the test process, in extra threads and in a peer process,
 * and checks who may hold a token, who must wait and which error number is left. The tests rely on
 * the fixture for the key, the file names, the peer and a service with three places that already
 * runs when the body starts. Where a wait is tested, a thread sets an atomic flag after its hold
 * succeeds; the main thread sees the flag stay false, lets the blocking hold go and then sees it
 * turn true.
 */
#include <string.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "servicedir.h"

namespace {

using TokenService = ServiceDir;
using testkit::Thread;

// Waits up to ms for flag to become true.
bool soon(const std::atomic<bool> &flag, DWORD ms = 5000)
{
    // Polls in steps of 10 ms, so the default of 5000 allows 500 sleeps. The flag is read once
    // more after the loop, so a change during the last sleep still counts.
    for (DWORD waited = 0; !flag && waited < ms; waited += 10) Sleep(10);
    return flag;
}

TEST_F(TokenService, StartupRefusesASecondStartAndOtherPlaceCounts)
{
    EXPECT_EQ(0, T_StartupTokenService(key, 3));
    EXPECT_EQ(17901u, T_GetLastError());
    EXPECT_EQ(0, T_StartupTokenService(key + 7, 3));
    EXPECT_EQ(17902u, T_GetLastError());
    EXPECT_EQ(0, T_StartupTokenService(0, 3));
    EXPECT_EQ(17496u, T_GetLastError());
    // The peer prints the result and error number of its own start. Four places do not match the
    // three in use, so it gets 0 and 17442; with three it joins the service.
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
        if (!T_OpenToken(5, 9) || !T_HoldToken(5, 9)) return 1ul;
        got = true;
        T_ReleaseToken(5, 9);
        T_CloseToken(5, 9);
        return 0ul;
    });
    // Gives the other thread time to reach its wait. A slow machine cannot fail the test here,
    // since the flag is also false before the thread runs.
    Sleep(200);
    EXPECT_FALSE(got);
    T_ReleaseToken(5, 9);
    Sleep(100);
    EXPECT_FALSE(got); // one hold is left
    T_ReleaseToken(5, 9);
    EXPECT_TRUE(soon(got));
    EXPECT_EQ(0u, other.join());
    EXPECT_EQ(1, T_CheckToken(5, 9));
    T_CloseToken(5, 9);
    EXPECT_EQ(0, T_CheckToken(5, 9));
}

TEST_F(TokenService, ReadersShareThePlacesAndAWriterWaitsForAll)
{
    std::atomic<int> readers{0};
    std::atomic<bool> go{false}, written{false};
    auto reader = [&] {
        // The last argument 0 takes one place as a reader; 1, as in the writer below, takes all
        // three.
        if (!T_OpenToken(6, 1) || !T_HoldMultipleTokens(6, 1, 0)) return 1ul;
        // Counted after the hold and before the wait for go, so a count of 3 means that all three
        // hold at the same moment.
        ++readers;
        while (!go) Sleep(5);
        T_ReleaseMultipleTokens(6, 1, 0);
        T_CloseToken(6, 1);
        return 0ul;
    };
    Thread r1(reader), r2(reader), r3(reader);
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
    // The upgrade may start only once the other place is taken; otherwise all three could be free
    // and nothing would have to wait.
    ASSERT_TRUE(soon(other_holds));
    Thread upgrade([&] {
        // Of three places this thread has one and the other thread one, so the writer hold cannot
        // be complete until the other lets go.
        if (!T_OpenToken(6, 2) || !T_HoldMultipleTokens(6, 2, 0) || !T_HoldMultipleTokens(6, 2, 1)) return 1ul;
        upgraded = true;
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
    T_CloseToken(6, 2);
}

TEST_F(TokenService, NestingStopsAtSixtyFourAndCloseGivesBackTheLevelsHolds)
{
    for (int i = 0; i < 64; ++i) ASSERT_EQ(1, T_OpenToken(8, 1)) << i;
    EXPECT_EQ(0, T_OpenToken(8, 1));
    EXPECT_EQ(17445u, T_GetLastError());
    EXPECT_NE(std::string::npos, testkit::prompt().find("#5"));
    ASSERT_EQ(1, T_HoldToken(8, 1)); // held at the innermost level
    // Closing level 64 must also give back the hold made there; no T_ReleaseToken is called, so
    // the other thread depends on it.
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
    // Of 64 openings one is closed already. 62 more closes leave a single one, so the token is
    // still known until the last close.
    for (int i = 0; i < 62; ++i) T_CloseToken(8, 1);
    EXPECT_EQ(1, T_CheckToken(8, 1));
    T_CloseToken(8, 1);
    EXPECT_EQ(0, T_CheckToken(8, 1));
}

TEST_F(TokenService, LeakedAndStrayTokensAreReported)
{
    unsigned long cls = 0, id = 0;
    T_ReleaseToken(7, 8); // never opened: counted, not an error
    EXPECT_EQ(-1, T_FreeLeakedTokens(0, &cls, &id));
    EXPECT_EQ(7u, cls);
    EXPECT_EQ(8u, id);
    EXPECT_EQ(0, T_FreeLeakedTokens(0, &cls, &id));

    ASSERT_EQ(1, T_OpenToken(3, 4));
    ASSERT_EQ(1, T_OpenToken(3, 5));
    ASSERT_EQ(1, T_HoldToken(3, 5));
    EXPECT_EQ(1, T_FreeLeakedTokens(1, &cls, &id)); // keep: released, still open
    EXPECT_EQ(5u, id);
    EXPECT_EQ(1, T_CheckToken(3, 5));
    EXPECT_EQ(0, T_FreeLeakedTokens(0, &cls, &id)); // closes both, none held
    EXPECT_EQ(0, T_CheckToken(3, 4));
    EXPECT_EQ(0, T_CheckToken(3, 5));
}

TEST_F(TokenService, ThreadEndClosesItsTokens)
{
    Thread holder([] { return T_OpenToken(4, 4) && T_HoldToken(4, 4) ? 0ul : 1ul; });
    // Joined before the taker starts, so the holder is certainly gone and its hold can only have
    // been given back by the end of the thread.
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

TEST_F(TokenService, TokenOfADeadProcessIsTakenOver)
{
    const std::string out = peer("die " + std::to_string(key) + " 5 9");
    ASSERT_EQ("held\n", out);
    EXPECT_EQ(1, T_CheckToken(5, 9)); // the dead holder's opening stays in the table
    ASSERT_EQ(1, T_OpenToken(5, 9));
    std::atomic<bool> got{false};
    Thread taker([&] {
        got = T_OpenToken(5, 9) && T_HoldToken(5, 9);
        return 0ul;
    });
    EXPECT_TRUE(soon(got));
    // The taker's own opening ends with its thread, so the join must come before the export, which
    // expects two openings.
    taker.join();
    tagS_TokenInfo *list = nullptr;
    ASSERT_EQ(1, T_ExportTokenService(0, &list));
    EXPECT_EQ(5u, list[0].cls);
    EXPECT_EQ(9u, list[0].id);
    EXPECT_EQ(2u, list[0].refs); // ours and the dead one's
    T_MemFree(list);
    T_CloseToken(5, 9);
}

TEST_F(TokenService, LiteTokensAreClassOne)
{
    ASSERT_EQ(1, T_OpenLiteToken(12));
    ASSERT_EQ(1, T_HoldLiteToken(12));
    EXPECT_EQ(1, T_CheckLiteToken(12));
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
    // With nothing open the export returns 0 and sets the pointer to null; the pointer still held
    // the freed list before.
    EXPECT_EQ(0, T_ExportTokenService(0, &list));
    EXPECT_EQ(nullptr, list);
}

TEST_F(TokenService, BadArgumentsGetTheirMarks)
{
    // The calls run while this array is built; the loop only reads their results. T_CheckToken and
    // its lite form answer bad arguments with -1, so 1 is added to compare with 0. The mark is
    // just the label printed on failure.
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
    ASSERT_GE(table.size(), 16u + 168u);
    unsigned long pid = 0;
    memcpy(&pid, table.data() + 16 + 24, 4);
    // The refused call for the other process must not have replaced the owner recorded by the
    // first.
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
    T_CleanupTokenService();
    EXPECT_FALSE(testkit::exists(file_of(key)));
    EXPECT_FALSE(testkit::exists(file_of(key + 1)));
    // Once cleaned up, the service refuses an opening that would otherwise be valid.
    EXPECT_EQ(0, T_OpenToken(2, 2));
    EXPECT_EQ(17439u, T_GetLastError());
    // a fresh start after it creates everything again
    ASSERT_EQ(1, T_StartupTokenService(key, 2));
    EXPECT_TRUE(testkit::exists(file_of(key + 1)));
}

} // namespace
