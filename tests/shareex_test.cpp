/*
 * Drives the T_MemShare functions with a fresh directory for each test. A region is created or
 * opened by key, used through a handle and backed by a file in that directory, so results are
 * checked through the handle, in the file's bytes and through a helper process that opens the same
 * key. A failed call is judged by its return value and then by T_GetLastError or the prompt text,
 * read before another library call can replace them. The tests at the end run with the token
 * service not started.
 */
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "servicedir.h"

namespace {

using SharedRegion = ServiceDir;

// Reads four bytes in the machine's own order. The caller must have checked that at + 4 lies
// within bytes, which is why the file size is asserted before the first use.
unsigned long word(const std::string &bytes, size_t at)
{
    unsigned long w = 0;
    memcpy(&w, bytes.data() + at, 4);
    return w;
}

TEST_F(SharedRegion, CreateWritesHeaderAndUnitsToTheBackingFile)
{
    // The fixture spaces its keys 0x400 apart per process id, so offsets such as 100 stay inside
    // this process's own range.
    const unsigned long k = key + 100;
    // Taken before the create call, so the stamp in the header cannot be earlier. The upper bound
    // below allows five seconds for a slow machine.
    const unsigned long before = static_cast<unsigned long>(time(nullptr));
    tagHTSHARE *h = T_MemShareCreate(k, 10, 24);
    ASSERT_NE(nullptr, h) << testkit::prompt();
    char unit[24];
    memset(unit, 'q', sizeof unit);
    ASSERT_EQ(1, T_MemShareWrite(h, unit, 9, 1));

    const std::string bytes = testkit::read_file(file_of(k));
    // 16 header bytes plus 10 units of 24 bytes make 256.
    ASSERT_EQ(256u, bytes.size());
    EXPECT_EQ(k, word(bytes, 0));
    EXPECT_EQ(key, word(bytes, 4)); // the directory's root
    const unsigned long stamp = word(bytes, 8);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 5);
    // The fourth word is derived from the key and the stamp, so it changes whenever either of them
    // does.
    EXPECT_EQ((k * 2) ^ stamp, word(bytes, 12));
    // Units 0 to 8 were not written and must read as zeros. Unit 9 starts at 16 + 24 * 9 = 232 and
    // ends exactly at the end of the file.
    EXPECT_EQ(std::string(24 * 9, '\0'), bytes.substr(16, 24 * 9));
    EXPECT_EQ(std::string(24, 'q'), bytes.substr(16 + 24 * 9));

    char *p = static_cast<char *>(T_MemShareSeek(h, 9));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ('q', p[23]);
    T_MemShareUnseek(h, 1);
    T_MemShareClose(h);
    EXPECT_TRUE(testkit::exists(file_of(k))); // still in the directory
}

TEST_F(SharedRegion, RangesAreCheckedAndNamedInTheError)
{
    tagHTSHARE *h = T_MemShareCreate(key + 100, 4, 8);
    ASSERT_NE(nullptr, h);
    char buffer[64] = {};
    EXPECT_EQ(nullptr, T_MemShareSeek(h, 4));
    EXPECT_EQ(17429u, T_GetLastError());
    EXPECT_NE(std::string::npos, testkit::prompt().find("TOTAL:4 INDEX:4"));
    // With 4 units, {3, 1} ends exactly at the limit, while {3, 2} would reach 5. In the last case
    // 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a check that merely adds index and count would let
    // it through.
    struct { unsigned index, count; int ok; } cases[] = {{0, 4, 1}, {3, 1, 1}, {3, 2, 0}, {4, 0, 0}, {1, 0xFFFFFFFF, 0}};
    for (auto &c : cases) {
        EXPECT_EQ(c.ok, T_MemShareRead(h, buffer, c.index, c.count)) << c.index << "+" << c.count;
        EXPECT_EQ(c.ok, T_MemShareWrite(h, buffer, c.index, c.count)) << c.index << "+" << c.count;
        if (!c.ok) {
            EXPECT_EQ(17429u, T_GetLastError());
        }
    }
    T_MemShareClose(h);
}

TEST_F(SharedRegion, ExistingKeyIsRefusedAndOpenChecksTheUnitSize)
{
    const unsigned long k = key + 100;
    tagHTSHARE *h = T_MemShareCreate(k, 2, 8);
    ASSERT_NE(nullptr, h);
    unsigned __int64 v = 0x1122334455667788ull;
    ASSERT_EQ(1, T_MemShareWrite(h, &v, 1, 1));
    // A create with the same shape is refused too; it does not turn into an open.
    EXPECT_EQ(nullptr, T_MemShareCreate(k, 2, 8));
    EXPECT_EQ(17430u, T_GetLastError());
    // A wrong unit size and an unknown key have separate codes, so a caller can tell a mismatch
    // from a region that does not exist.
    EXPECT_EQ(nullptr, T_MemShareOpen(k, 4));
    EXPECT_EQ(17432u, T_GetLastError());
    EXPECT_EQ(nullptr, T_MemShareOpen(key + 101, 8));
    EXPECT_EQ(17431u, T_GetLastError());

    tagHTSHARE *again = T_MemShareOpen(k, 8);
    ASSERT_NE(nullptr, again);
    unsigned __int64 got = 0;
    ASSERT_EQ(1, T_MemShareRead(again, &got, 1, 1));
    EXPECT_EQ(v, got);
    T_MemShareClose(h);
    ASSERT_EQ(1, T_MemShareRead(again, &got, 1, 1)); // the record lives while a handle does
    EXPECT_EQ(nullptr, T_MemShareSeek(h, 0));        // ...but not the closed handle
    T_MemShareClose(again);
}

TEST_F(SharedRegion, AppendInAnotherProcessIsSeenThroughTheOpenHandle)
{
    const unsigned long k = key + 100;
    tagHTSHARE *h = T_MemShareCreate(k, 3, 8);
    ASSERT_NE(nullptr, h);
    unsigned __int64 first = 77;
    ASSERT_EQ(1, T_MemShareWrite(h, &first, 0, 1));

    int code = -1;
    const std::string out = peer("append " + std::to_string(key) + " " + std::to_string(k) + " 5 4242", &code);
    ASSERT_EQ(0, code) << out;

    unsigned __int64 units[8] = {};
    // The handle was made for 3 units and the peer appended 5, so reading 8 works only if the
    // handle follows the new size. The peer's value sits in the last unit, index 7, and the
    // untouched unit 5 is zero.
    ASSERT_EQ(1, T_MemShareRead(h, units, 0, 8)) << testkit::prompt();
    EXPECT_EQ(77u, units[0]);
    EXPECT_EQ(0u, units[5]);
    EXPECT_EQ(4242u, units[7]);
    EXPECT_EQ(16 + 8 * 8, testkit::disk_size(file_of(k)));

    // and the other way: this process appends, a new process reads
    ASSERT_EQ(1, T_MemShareAppend(h, 2));
    unsigned __int64 v = 9001;
    // 8 units plus 2 make 10, so index 9 is the new last unit.
    ASSERT_EQ(1, T_MemShareWrite(h, &v, 9, 1));
    EXPECT_EQ("value 9001\n", peer("read " + std::to_string(key) + " " + std::to_string(k) + " 9"));
    T_MemShareClose(h);
}

TEST_F(SharedRegion, DirectoryGrowsBeyondOneSegmentForEveryProcess)
{
    std::vector<tagHTSHARE *> handles;
    // 70 regions are more than the first segment can list, and all handles stay open so that no
    // entry is given up along the way.
    for (unsigned long i = 0; i < 70; ++i) {
        tagHTSHARE *h = T_MemShareCreate(key + 100 + i, 1, 8);
        ASSERT_NE(nullptr, h) << i << " " << testkit::prompt();
        unsigned __int64 v = 500 + i;
        T_MemShareWrite(h, &v, 0, 1);
        handles.push_back(h);
    }
    // the first segment has room for 63 besides the token table
    EXPECT_TRUE(testkit::exists(file_of(key + 2)));
    // The last key is key + 100 + 69 and holds 500 + 69 = 569. Reading it from a new process shows
    // that the lookup goes on past the first segment there as well.
    EXPECT_EQ("value 569\n", peer("read " + std::to_string(key) + " " + std::to_string(key + 169) + " 0"));
    for (auto h : handles) T_MemShareClose(h);
}

TEST_F(SharedRegion, RemovedKeyLosesItsFileAtTheLastClose)
{
    const unsigned long k = key + 100;
    tagHTSHARE *a = T_MemShareCreate(k, 1, 8);
    tagHTSHARE *b = T_MemShareOpen(k, 8);
    ASSERT_TRUE(a && b);
    T_MemShareRemove(k); // Windows refuses while the file is mapped, Wine deletes it
    char buffer[8];
    // Removal takes effect for handles already open, even where the file itself has to wait for
    // the last close.
    EXPECT_EQ(0, T_MemShareRead(a, buffer, 0, 1));
    EXPECT_EQ(17437u, T_GetLastError());
    T_MemShareClose(a);
    T_MemShareClose(b);
    EXPECT_FALSE(testkit::exists(file_of(k)));

    // the key is free again
    tagHTSHARE *c = T_MemShareCreate(k, 2, 4);
    // The new region has another unit count and size than the removed one, so a leftover of the
    // old record would show up as a refusal here.
    ASSERT_NE(nullptr, c) << testkit::prompt();
    T_MemShareClose(c);
    // With no handle open, nothing holds the file, so the result of the removal can be checked on
    // every platform.
    EXPECT_EQ(1, T_MemShareRemove(k));
    EXPECT_FALSE(testkit::exists(file_of(k)));
    // Key 0 is accepted as nothing to remove, unlike in T_MemShareCreate, where it is an argument
    // fault.
    EXPECT_EQ(1, T_MemShareRemove(0));
}

TEST_F(SharedRegion, HandleOutlivingTheServiceFailsCleanly)
{
    tagHTSHARE *h = T_MemShareCreate(key + 100, 1, 8);
    ASSERT_NE(nullptr, h);
    T_CleanupTokenService();
    char buffer[8];
    EXPECT_EQ(0, T_MemShareRead(h, buffer, 0, 1));
    EXPECT_EQ(17437u, T_GetLastError());
    ASSERT_EQ(1, T_StartupTokenService(key, 3)); // a new directory without the key
    EXPECT_EQ(nullptr, T_MemShareOpen(key + 100, 8));
    EXPECT_EQ(17431u, T_GetLastError());
    // Starting the service again under the same key must not revive a handle from the earlier run.
    EXPECT_EQ(0, T_MemShareRead(h, buffer, 0, 1));
    EXPECT_EQ(17437u, T_GetLastError());
    T_MemShareClose(h);
}

TEST_F(SharedRegion, BadArgumentsAndHandlesGetTheirMarks)
{
    EXPECT_EQ(nullptr, T_MemShareCreate(0, 1, 8));
    EXPECT_EQ(17496u, T_GetLastError());
    EXPECT_EQ(nullptr, T_MemShareCreate(key + 100, 1, 0));
    EXPECT_EQ(17496u, T_GetLastError());
    EXPECT_EQ(nullptr, T_MemShareOpen(key + 100, 0));
    EXPECT_EQ(17496u, T_GetLastError());
    char buffer[8];
    EXPECT_EQ(nullptr, T_MemShareSeek(nullptr, 0));
    // The number after # tells which function met the null handle, since the checks differ by
    // function and not by error code.
    EXPECT_NE(std::string::npos, testkit::prompt().find("#83"));
    EXPECT_EQ(0, T_MemShareRead(nullptr, buffer, 0, 1));
    EXPECT_NE(std::string::npos, testkit::prompt().find("#84"));
    EXPECT_EQ(0, T_MemShareWrite(nullptr, buffer, 0, 1));
    EXPECT_NE(std::string::npos, testkit::prompt().find("#85"));
    EXPECT_EQ(0, T_MemShareAppend(nullptr, 1));
    EXPECT_NE(std::string::npos, testkit::prompt().find("#82"));
    // These two return nothing to check; the test passes if they come back from a null handle.
    T_MemShareClose(nullptr);
    T_MemShareUnseek(nullptr, 1);
}

// Clears start before the base SetUp, which reads it. The directory, the key and the environment
// variable are still prepared, so a test can start the service itself.
struct WithoutService : ServiceDir {
    void SetUp() override
    {
        start = false;
        ServiceDir::SetUp();
    }
};

TEST_F(WithoutService, RegionsNeedTheTokenService)
{
    EXPECT_EQ(nullptr, T_MemShareCreate(key + 100, 1, 8));
    EXPECT_EQ(17439u, T_GetLastError());
    EXPECT_NE(std::string::npos, testkit::prompt().find("case#2"));
    EXPECT_EQ(nullptr, T_MemShareOpen(key + 100, 8));
    EXPECT_EQ(17439u, T_GetLastError());
}

TEST_F(WithoutService, FolderMustBeAFolder)
{
    // Replaces the folder set by the fixture with the path of an ordinary file, so the start fails
    // on the folder and not on the key.
    SetEnvironmentVariableA("SHARE_MEMORY_PATH", put("plain").c_str());
    EXPECT_EQ(0, T_StartupTokenService(key, 3));
    EXPECT_EQ(17434u, T_GetLastError());
}

} // namespace
