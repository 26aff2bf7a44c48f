/*
 * Tests the in-memory file store, first through its own T_MFS calls and then through the buffered
 * file handles that sit on top of it. A store has to be started before files can be opened. Bytes
 * written stay in its blocks until the background writer or a cleanup copies them to disk, or a
 * delete drops them. The fixtures start a store before a test and stop it afterwards; a test that
 * needs the drained disk copy stops the store itself, because TearDown runs only after the test
 * body.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::TempFile;

namespace {

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Makes lowercase text that differs from block to block, so that a block read from the wrong place
// is noticed. With the i / 4096 term each block is shifted by 19 letters against the one before,
// and the text repeats only after 26 blocks; without it the shift would be 18 and blocks 13 apart
// would be equal.
std::string pattern(size_t n, unsigned seed = 7)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 31 + seed + i / 4096) % 26);
    return s;
}

// Reads from the current position, not from the start, so a caller that has just written seeks to
// 0 first. The request exceeds the files used here: the read runs into the end and the string is
// cut to the count returned.
std::string read_all(tagMFSFILE *h, size_t limit = 1 << 22)
{
    std::string out(limit, '\0');
    const unsigned long n = T_MFSReadFile(h, &out[0], static_cast<unsigned long>(limit));
    out.resize(n);
    return out;
}

// Returns void because ASSERT_NE requires it; a failed assertion leaves only this function, not
// the calling test. After the close the bytes are still in memory and not yet on disk.
void write_mfs(const char *name, const std::string &bytes)
{
    tagMFSFILE *h = T_MFSCreateFile(name);
    ASSERT_NE(h, nullptr) << testkit::prompt();
    EXPECT_EQ(T_MFSWriteFile(h, bytes.data(), static_cast<unsigned long>(bytes.size())), bytes.size());
    EXPECT_EQ(T_MFSCloseFile(h), 1);
}

// A heap store of 1 MiB in 4096-byte blocks (256 blocks).
struct HeapStore : ::testing::Test {
    void SetUp() override { ASSERT_EQ(T_MFSStartup(1024, 4096, nullptr, 1), 1) << testkit::prompt(); }
    void TearDown() override { T_MFSCleanup(); }
};

// ---- the store ------------------------------------------------------------------

TEST(MfsStore, StartupArgumentsAndLifetime)
{
    EXPECT_EQ(T_MFSCheckActive(), 0);
    T_ClearError();
    EXPECT_EQ(T_MFSStartup(0, 4096, nullptr, 1), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_TRUE(ends_with(testkit::prompt(), "#800")) << testkit::prompt();
    EXPECT_EQ(T_MFSCheckActive(), 0);
    T_ClearError();
    EXPECT_EQ(T_MFSStartup(1024, 4096, "", 4), 0);
    EXPECT_TRUE(ends_with(testkit::prompt(), "#802")) << testkit::prompt();
    EXPECT_EQ(T_MFSCheckActive(), 0);

    ASSERT_EQ(T_MFSStartup(65536, 4096, nullptr, 1), 1);
    EXPECT_EQ(T_MFSCheckActive(), 1);
    // Free memory is counted in KiB, like the size given to start-up, so an unused 64 MiB store
    // reports 65536.
    EXPECT_EQ(T_MFSFreeMemoySize(), 65536u);
    EXPECT_EQ(T_MFSCleanup(), 1);
    EXPECT_EQ(T_MFSCheckActive(), 0);
    EXPECT_EQ(T_MFSFreeMemoySize(), 0u);
    // files are refused once it stopped
    TempFile name("stopped");
    T_ClearError();
    EXPECT_EQ(T_MFSOpenFile(name.c_str(), 0, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 19801u);
    EXPECT_EQ(T_MFSDeleteFile(name.c_str()), 0);
    EXPECT_EQ(T_GetLastError(), 19801u);
}

TEST(MfsStore, BlockSizes)
{
    // one byte written takes one block: the drop in free memory is the block size
    struct Case { unsigned long kib, request, block_kib; };
    // A request of 10000 is cut down to 8192, a multiple of 4096, while 0 and 100 give 64 KiB
    // blocks.
    const Case cases[] = {
        {1024, 4096, 4}, {1024, 10000, 8}, {1024, 0, 64}, {1024, 100, 64},
        {0x100000, 4096, 64}, // stores of 1 GiB or more use 64 KiB blocks
    };
    TempFile name("geometry");
    for (const Case &c : cases) {
        ASSERT_EQ(T_MFSStartup(c.kib, c.request, nullptr, 1), 1) << c.kib << " " << c.request;
        const unsigned long total = T_MFSFreeMemoySize();
        EXPECT_EQ(total % c.block_kib, 0u);
        EXPECT_LE(total, c.kib);
        // The 1 GiB store may end up with less memory than was asked for, so the exact total is
        // required of the smaller stores only.
        if (c.kib < 0x100000) {
            EXPECT_EQ(total, c.kib);
        }
        tagMFSFILE *h = T_MFSCreateFile(name.c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(T_MFSWriteFile(h, "x", 1), 1u);
        EXPECT_EQ(total - T_MFSFreeMemoySize(), c.block_kib) << c.kib << " " << c.request;
        T_MFSDeleteFile(name.c_str());
        T_MFSCloseFile(h);
        T_MFSCleanup();
    }
}

TEST(MfsStore, PhysicalPages)
{
    T_ClearError();
    // Windows hands out physical pages only to accounts with the privilege to lock pages in
    // memory, so a refusal is an accepted outcome. It must report 19812 and leave no store active,
    // and the rest is skipped.
    if (!T_MFSStartup(1024, 4096, nullptr, 2)) {
        EXPECT_EQ(T_GetLastError(), 19812u);
        EXPECT_EQ(T_MFSCheckActive(), 0);
        GTEST_SKIP() << "physical pages not available: " << testkit::prompt();
    }
    TempFile name("awe");
    const std::string bytes = pattern(3 * 4096 + 17);
    write_mfs(name.c_str(), bytes);
    tagMFSFILE *h = T_MFSOpenFile(name.c_str(), 1, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(read_all(h), bytes);
    T_MFSCloseFile(h);
    T_MFSCleanup();
    EXPECT_EQ(name.read(), bytes);
}

TEST(MfsStore, BackingFile)
{
    TempFile backing("backing", ".mfs"), name("onbacking");
    // blocks are rounded to the allocation granularity of mapped views
    ASSERT_EQ(T_MFSStartup(1024, 4096, backing.c_str(), 4), 1) << testkit::prompt();
    EXPECT_EQ(T_MFSFreeMemoySize(), 1024u);
    // The 4096 request has become 65536 here: 200000 bytes fill three blocks and part of a fourth,
    // 256 KiB in all.
    const std::string bytes = pattern(200000);
    write_mfs(name.c_str(), bytes);
    EXPECT_EQ(T_MFSFreeMemoySize(), 1024u - 256u); // four 64 KiB blocks
    tagMFSFILE *h = T_MFSOpenFile(name.c_str(), 1, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(read_all(h), bytes);
    T_MFSCloseFile(h);
    T_MFSCleanup();
    EXPECT_EQ(name.read(), bytes);
    EXPECT_FALSE(backing.exists());
}

// ---- files ------------------------------------------------------------------

TEST_F(HeapStore, WriterMovesIdleFileToDisk)
{
    TempFile name("idle");
    write_mfs(name.c_str(), "0123456789");
    EXPECT_FALSE(name.exists()); // nothing on disk yet
    EXPECT_EQ(T_MFSFreeMemoySize(), 1024u - 4u);
    tagMFSFILE *h = T_MFSOpenFile(name.c_str(), 1, 1);
    ASSERT_NE(h, nullptr);
    unsigned __int64 size = 0;
    EXPECT_EQ(T_MFSGetFileSize(h, &size), 1);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(read_all(h), "0123456789");
    T_MFSCloseFile(h);
    // after a quiet window the writer copies the file and frees its block
    for (int i = 0; i < 300 && T_MFSFreeMemoySize() != 1024u; ++i) Sleep(100);
    EXPECT_EQ(T_MFSFreeMemoySize(), 1024u);
    EXPECT_EQ(name.read(), "0123456789");
    T_ClearError();
    // The third argument says whether a file that is not in memory may be read from disk. With 0
    // the open fails with 19802 although the file exists there.
    EXPECT_EQ(T_MFSOpenFile(name.c_str(), 1, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 19802u);
}

TEST_F(HeapStore, CleanupDrainsFilesToDisk)
{
    TempFile a("drain_a"), b("drain_b");
    const std::string big = pattern(5 * 4096 + 100);
    // The old copy has 100000 bytes and the new content 20580, so the drain must also shorten the
    // disk file, not just overwrite its start.
    b.write(std::string(100000, 'z')); // an older, longer disk copy
    write_mfs(a.c_str(), "alpha");
    write_mfs(b.c_str(), big);
    T_MFSCleanup();
    EXPECT_EQ(a.read(), "alpha");
    EXPECT_EQ(b.read(), big);
}

TEST_F(HeapStore, EmptyFileAndMissingNames)
{
    TempFile name("empty");
    tagMFSFILE *h = T_MFSCreateFile(name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(T_MFSCloseFile(h), 1);
    EXPECT_EQ(T_MFSFreeMemoySize(), 1024u); // dropped at once
    T_ClearError();
    EXPECT_EQ(T_MFSOpenFile(name.c_str(), 1, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), 19802u);
    // neither in memory nor on disk
    EXPECT_EQ(T_MFSOpenFile(name.c_str(), 0, 1), nullptr);
    EXPECT_EQ(T_MFSFreeMemoySize(), 1024u);
    // on disk only: read through the disk file
    name.write("from disk");
    h = T_MFSOpenFile(name.c_str(), 0, 1);
    ASSERT_NE(h, nullptr) << testkit::prompt();
    EXPECT_EQ(read_all(h), "from disk");
    T_MFSCloseFile(h);
}

TEST_F(HeapStore, PositionsAcrossBlocks)
{
    TempFile name("blocks");
    const std::string bytes = pattern(3 * 4096 + 500);
    tagMFSFILE *h = T_MFSCreateFile(name.c_str());
    ASSERT_NE(h, nullptr);
    // written in uneven pieces across block ends
    for (size_t at = 0; at < bytes.size(); at += 1000) {
        // The last of the 13 pieces has 788 bytes; the fifth, from 4000 to 4999, is the first to
        // cross a block end, at 4096.
        const size_t n = std::min<size_t>(1000, bytes.size() - at);
        ASSERT_EQ(T_MFSWriteFile(h, bytes.data() + at, static_cast<unsigned long>(n)), n);
    }
    struct Case { unsigned __int64 at; unsigned long n; };
    // {4095, 8200} takes the last byte of block 0, all of blocks 1 and 2 and 7 bytes of block 3,
    // whereas {8192, 4096} is exactly one block. None reaches past the 12788 bytes of the file, so
    // full counts are required.
    const Case reads[] = {{0, 10}, {4090, 20}, {8192, 4096}, {4095, 8200}, {12000, 100}, {100, 12000}};
    for (const Case &c : reads) {
        ASSERT_EQ(T_MFSSeekFile(h, c.at), 1);
        std::string got(c.n, '\0');
        ASSERT_EQ(T_MFSReadFile(h, &got[0], c.n), c.n) << c.at;
        EXPECT_EQ(got, bytes.substr(static_cast<size_t>(c.at), c.n)) << c.at;
        unsigned __int64 p = 0;
        EXPECT_EQ(T_MFSGetFileOffset(h, &p), 1);
        EXPECT_EQ(p, c.at + c.n);
    }
    // relative moves
    ASSERT_EQ(T_MFSSeekFile(h, 5000), 1);
    // 5000 + 3000 - 7000 leaves the position at 1000, from which the refused moves below start.
    EXPECT_EQ(T_MFSSeekFileFore(h, 3000), 1);
    EXPECT_EQ(T_MFSSeekFileBack(h, 7000), 1);
    unsigned __int64 p = 0;
    T_MFSGetFileOffset(h, &p);
    EXPECT_EQ(p, 1000u);
    T_ClearError();
    // Going back 1001 from 1000 would fall below 0, and going forward by 2^64 - 1 would wrap round
    // to 999. Both are refused with 19819, and the offset read after the first is still 1000.
    EXPECT_EQ(T_MFSSeekFileBack(h, 1001), 0);
    EXPECT_EQ(T_GetLastError(), 19819u);
    T_MFSGetFileOffset(h, &p);
    EXPECT_EQ(p, 1000u);
    EXPECT_EQ(T_MFSSeekFileFore(h, ~0ull), 0);
    EXPECT_EQ(T_GetLastError(), 19819u);
    EXPECT_EQ(T_MFSSeekFileEnd(h), 1);
    T_MFSGetFileOffset(h, &p);
    EXPECT_EQ(p, bytes.size());
    EXPECT_NE(T_MFSEndOfFile(h), 0);
    // overwrite in the middle, then read everything back
    ASSERT_EQ(T_MFSSeekFile(h, 4094), 1);
    // W and X land in the last two bytes of block 0, Y and Z in the first two of block 1.
    EXPECT_EQ(T_MFSWriteFile(h, "WXYZ", 4), 4u);
    std::string expect = bytes;
    expect.replace(4094, 4, "WXYZ");
    ASSERT_EQ(T_MFSSeekFile(h, 0), 1);
    EXPECT_EQ(read_all(h), expect);
    T_MFSCloseFile(h);
    T_MFSCleanup();
    EXPECT_EQ(name.read(), expect);
}

TEST_F(HeapStore, ReadingPastTheEnd)
{
    TempFile name("pastend");
    write_mfs(name.c_str(), std::string(4096, 'q') + "tail");
    tagMFSFILE *h = T_MFSOpenFile(name.c_str(), 1, 1);
    ASSERT_NE(h, nullptr);
    char buf[8192];
    // The first read ends exactly at the block end with 4 bytes still to come, so neither flag is
    // set. The second asks for 8192 bytes and gets 4; such a short read sets both the error and
    // the end-of-file flag.
    EXPECT_EQ(T_MFSReadFile(h, buf, 4096), 4096u);
    EXPECT_EQ(T_MFSFileError(h), 0);
    EXPECT_EQ(T_MFSEndOfFile(h), 0);
    EXPECT_EQ(T_MFSReadFile(h, buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "tail");
    EXPECT_NE(T_MFSFileError(h), 0);
    EXPECT_NE(T_MFSEndOfFile(h), 0);
    EXPECT_EQ(T_MFSReadFile(h, buf, 1), 0u);
    // a reader moving past the end does not lengthen the file
    EXPECT_EQ(T_MFSSeekFile(h, 8192), 1);
    T_MFSCloseFile(h);
    T_MFSCleanup();
    EXPECT_EQ(name.disk_size(), 4100);
}

TEST_F(HeapStore, SeekPastTheEndLeavesZeros)
{
    TempFile name("gap");
    // fill blocks with bytes first, so that reused blocks would show them
    write_mfs(name.c_str(), std::string(20000, 'x'));
    ASSERT_EQ(T_MFSDeleteFile(name.c_str()), 1);
    tagMFSFILE *h = T_MFSCreateFile(name.c_str());
    ASSERT_NE(h, nullptr);
    // The 10000 bytes before this position are never written, and the blocks may be ones the
    // delete has just given back. Unless the store clears them, old x bytes would show up in the
    // gap.
    ASSERT_EQ(T_MFSSeekFile(h, 10000), 1);
    EXPECT_EQ(T_MFSWriteFile(h, "end", 3), 3u);
    ASSERT_EQ(T_MFSSeekFile(h, 0), 1);
    EXPECT_EQ(read_all(h), std::string(10000, '\0') + "end");
    T_MFSCloseFile(h);
}

TEST_F(HeapStore, AppendContinuesTheFile)
{
    TempFile name("append");
    write_mfs(name.c_str(), "abc");
    tagMFSFILE *h = T_MFSAppendFile(name.c_str());
    ASSERT_NE(h, nullptr);
    unsigned __int64 p = 0;
    T_MFSGetFileOffset(h, &p);
    EXPECT_EQ(p, 3u);
    EXPECT_EQ(T_MFSWriteFile(h, "def", 3), 3u);
    T_MFSCloseFile(h);
    T_MFSCleanup();
    EXPECT_EQ(name.read(), "abcdef");
}

TEST_F(HeapStore, TruncationReachesTheDiskCopy)
{
    TempFile name("trunc");
    const std::string bytes = pattern(10000);
    tagMFSFILE *h = T_MFSCreateFile(name.c_str());
    ASSERT_NE(h, nullptr);
    T_MFSWriteFile(h, bytes.data(), 10000);
    // Opened while the file has 10000 bytes and closed after the cut to 100, this handle could
    // carry the old size back into the file. The drain must go by the shorter one.
    tagMFSFILE *other = T_MFSOpenFile(name.c_str(), 1, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(T_MFSTruncateFile(h, 100, 1), 1);
    unsigned __int64 p = 0;
    T_MFSGetFileOffset(h, &p);
    EXPECT_EQ(p, 100u);
    T_MFSCloseFile(other); // its larger size must not bring the bytes back
    T_MFSCloseFile(h);
    T_MFSCleanup();
    EXPECT_EQ(name.read(), bytes.substr(0, 100));
}

TEST_F(HeapStore, DeletingAnOpenFile)
{
    TempFile name("delete");
    tagMFSFILE *h = T_MFSCreateFile(name.c_str());
    ASSERT_NE(h, nullptr);
    T_MFSWriteFile(h, "new bytes", 9);
    name.write("placeholder"); // the name on disk while the bytes are in memory
    // The name on disk goes at once although h is still open. The bytes in memory go with it:
    // neither the close nor the drain may bring the file back.
    EXPECT_EQ(T_MFSDeleteFile(name.c_str()), 1);
    EXPECT_FALSE(name.exists()); // at once
    T_MFSCloseFile(h);
    T_MFSCleanup(); // dropped, not written
    EXPECT_FALSE(name.exists());
    // a name in neither place counts as deleted
    ASSERT_EQ(T_MFSStartup(1024, 4096, nullptr, 1), 1);
    EXPECT_EQ(T_MFSDeleteFile(name.c_str()), 1);
}

TEST_F(HeapStore, BlocksRunOutMidFile)
{
    // Replaces the fixture's store by one of 64 KiB. Its 16 blocks hold 65536 of the 100000 bytes,
    // so the other 34464 go to the disk file, while the write still reports the full count.
    T_MFSCleanup();
    ASSERT_EQ(T_MFSStartup(64, 4096, nullptr, 1), 1); // 16 blocks
    TempFile name("spill");
    const std::string bytes = pattern(100000);
    tagMFSFILE *h = T_MFSCreateFile(name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(T_MFSWriteFile(h, bytes.data(), 100000), 100000u);
    EXPECT_EQ(T_MFSFreeMemoySize(), 0u);
    unsigned __int64 size = 0;
    EXPECT_EQ(T_MFSGetFileSize(h, &size), 1);
    EXPECT_EQ(size, 100000u);
    T_MFSCloseFile(h);
    EXPECT_EQ(name.read(), bytes); // the disk file holds the whole content
    // and the same bytes read back through the store
    h = T_MFSOpenFile(name.c_str(), 1, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(read_all(h), bytes);
    T_MFSCloseFile(h);
    // appending continues on disk behind the bytes held in memory
    h = T_MFSAppendFile(name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(T_MFSWriteFile(h, "tail", 4), 4u);
    T_MFSCloseFile(h);
    T_MFSCleanup();
    EXPECT_EQ(name.read(), bytes + "tail");
}

TEST_F(HeapStore, CreationRefusedWhenMostBlocksUsed)
{
    TempFile a("full_a"), b("full_b");
    tagMFSFILE *h = T_MFSCreateFile(a.c_str());
    ASSERT_NE(h, nullptr);
    // 786431 bytes fill 191 blocks and all but one byte of the 192nd. At this level a new name is
    // refused with 19803 although 64 blocks are still free.
    const std::string bytes = pattern(192 * 4096 - 1); // 192 of 256 blocks: 75 %
    EXPECT_EQ(T_MFSWriteFile(h, bytes.data(), static_cast<unsigned long>(bytes.size())), bytes.size());
    T_ClearError();
    EXPECT_EQ(T_MFSCreateFile(b.c_str()), nullptr);
    EXPECT_EQ(T_GetLastError(), 19803u);
    T_MFSCloseFile(h);
}

TEST_F(HeapStore, CompareFiles)
{
    TempFile a("cmp_a"), b("cmp_b"), c("cmp_c"), d("cmp_d"), e("cmp_e");
    const std::string same = pattern(3000);
    write_mfs(a.c_str(), same);
    b.write(same); // one side on disk only
    // c is d without its last byte. The pair is compared in both orders, so that extra length on
    // either side makes the files differ.
    write_mfs(c.c_str(), same.substr(0, 1024));
    write_mfs(d.c_str(), same.substr(0, 1025));
    // The explicit length of 5 keeps the bytes behind the zero, which is where these two strings
    // differ.
    std::string zeros("ab\0cd", 5), zeros2("ab\0ce", 5);
    write_mfs(e.c_str(), zeros);
    TempFile f("cmp_f");
    f.write(zeros2);
    EXPECT_EQ(T_MFSCompareFiles(a.c_str(), b.c_str()), 1);
    EXPECT_EQ(T_MFSCompareFiles(c.c_str(), d.c_str()), 0);
    EXPECT_EQ(T_MFSCompareFiles(d.c_str(), c.c_str()), 0);
    EXPECT_EQ(T_MFSCompareFiles(e.c_str(), f.c_str()), 0); // bytes after a zero count too
    EXPECT_EQ(T_MFSCompareFiles(a.c_str(), "Z:\\no\\such\\file"), 0);
}

TEST_F(HeapStore, NamesIgnoreCase)
{
    TempFile name("Case");
    write_mfs(name.c_str(), "cased");
    std::string upper = name.c_str();
    // toupper is undefined for negative values other than EOF, so the char goes through unsigned
    // char first. The whole path changes case, not only the file name.
    for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    tagMFSFILE *h = T_MFSOpenFile(upper.c_str(), 1, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(read_all(h), "cased");
    T_MFSCloseFile(h);
}

TEST_F(HeapStore, NullHandlesAndNames)
{
    struct Call { int mark; int (*call)(); int expect; };
    // These two are static so that the lambdas can use them without a capture; one with captures
    // would not convert to a plain function pointer.
    static unsigned __int64 value;
    static char bytes[4];
    // Each null call records 17400 and a mark of its own, except that open and append share 803.
    // End of file is the one that answers 1, so a loop that reads until the end also stops on a
    // null handle.
    const Call calls[] = {
        {803, [] { return T_MFSOpenFile(nullptr, 0, 0) ? 1 : 0; }, 0},
        {803, [] { return T_MFSAppendFile("") ? 1 : 0; }, 0},
        {804, [] { return T_MFSCloseFile(nullptr); }, 0},
        {805, [] { return T_MFSDeleteFile(nullptr); }, 0},
        {806, [] { return T_MFSGetFileOffset(nullptr, &value); }, 0},
        {807, [] { return T_MFSSeekFileFore(nullptr, 1); }, 0},
        {808, [] { return T_MFSSeekFileBack(nullptr, 1); }, 0},
        {809, [] { return T_MFSSeekFileEnd(nullptr); }, 0},
        {810, [] { return T_MFSSeekFile(nullptr, 0); }, 0},
        {811, [] { return static_cast<int>(T_MFSReadFile(nullptr, bytes, 4)); }, 0},
        {812, [] { return static_cast<int>(T_MFSWriteFile(nullptr, bytes, 4)); }, 0},
        {813, [] { return T_MFSEndOfFile(nullptr); }, 1},
        {814, [] { return T_MFSGetFileSize(nullptr, &value); }, 0},
        {815, [] { return T_MFSTruncateFile(nullptr, 0, 1); }, 0},
        {816, [] { return T_MFSFileError(nullptr); }, 0},
    };
    for (const Call &c : calls) {
        T_ClearError();
        EXPECT_EQ(c.call(), c.expect) << c.mark;
        EXPECT_EQ(T_GetLastError(), 17400u) << c.mark;
        EXPECT_TRUE(ends_with(testkit::prompt(), "#" + std::to_string(c.mark))) << testkit::prompt();
    }
}

} // namespace

namespace {

TEST_F(HeapStore, ThreadsOnTheirOwnAndSharedFiles)
{
    TempFile shared("shared");
    write_mfs(shared.c_str(), pattern(20000, 3));
    std::vector<std::unique_ptr<TempFile>> names;
    // The names are declared before the threads and held by pointer, so the addresses taken below
    // stay valid when the vector grows and for as long as the threads exist.
    for (int t = 0; t < 4; ++t) names.emplace_back(new TempFile(("thr" + std::to_string(t)).c_str()));
    std::vector<std::unique_ptr<testkit::Thread>> threads;
    for (int t = 0; t < 4; ++t) {
        const char *name = names[t]->c_str();
        // The thread body counts faults and returns the count, which the main thread checks at the
        // join; 1000 stands for a private file that could not be opened.
        threads.emplace_back(new testkit::Thread([name, &shared, t]() -> unsigned long {
            unsigned long faults = 0;
            for (int round = 0; round < 20; ++round) {
                const std::string bytes = pattern(6000 + round * 300, t + round);
                tagMFSFILE *h = T_MFSOpenFile(name, 0, 0);
                if (!h) return 1000;
                T_MFSTruncateFile(h, 0, 1);
                faults += T_MFSWriteFile(h, bytes.data(), static_cast<unsigned long>(bytes.size())) != bytes.size();
                faults += !T_MFSSeekFile(h, 0) || read_all(h) != bytes;
                T_MFSCloseFile(h);
                // a reader of the shared file alongside the others
                tagMFSFILE *r = T_MFSOpenFile(shared.c_str(), 1, 1);
                // A null r counts as a fault before read_all is reached, so no read is tried on
                // it.
                faults += !r || read_all(r) != pattern(20000, 3);
                T_MFSCloseFile(r);
            }
            return faults;
        }));
    }
    for (auto &th : threads) EXPECT_EQ(th->join(), 0u);
    T_MFSCleanup();
    EXPECT_EQ(shared.read(), pattern(20000, 3));
    // Round 19 wrote last and each round truncates first, so 6000 + 19 * 300 = 11700 bytes with
    // seed t + 19 must remain.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(names[t]->read(), pattern(6000 + 19 * 300, t + 19));
}

} // namespace

// ---- the buffered file handle on memory files ------------------------------------

namespace {

struct MemoryHandles : ::testing::Test {
    void SetUp() override { ASSERT_EQ(T_StartupMFS(1024, 4096, "ram"), 1) << testkit::prompt(); }
    void TearDown() override { T_CleanupMFS(); }
};

std::string read_handle(tagHTFILE *f)
{
    std::string out(1 << 20, '\0');
    out.resize(T_ReadFile(f, &out[0], static_cast<unsigned long>(out.size()), 0));
    return out;
}

TEST_F(MemoryHandles, StartupOnceAndCleanup)
{
    EXPECT_EQ(T_StartupMFS(64, 4096, "RAM"), 1); // already running: no second store
    // Still 1024 and not 64: the second start-up reported success but left the running store as it
    // was.
    EXPECT_EQ(T_MFSFreeMemoySize(), 1024u);
    T_CleanupMFS();
    EXPECT_EQ(T_MFSCheckActive(), 0);
    T_CleanupMFS(); // nothing left to stop
    // the default source on these systems is physical pages
    T_ClearError();
    if (T_StartupMFS(1024, 4096, nullptr) == 0) {
        EXPECT_EQ(T_GetLastError(), 19812u);
    }
    T_CleanupMFS();
    // after the stop the memory flag opens disk files
    TempFile name("afterstop", ".txt");
    tagHTFILE *f = T_CreateFile(name.c_str(), 0, 1, nullptr, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(T_WriteFile(f, "disk", 4), 4u);
    EXPECT_EQ(T_CloseFile(f), 1);
    EXPECT_EQ(name.read(), "disk");
}

TEST_F(MemoryHandles, CreateWriteReadAndDrain)
{
    TempFile name("handle", ".txt");
    const std::string text = "first line\r\nsecond\n" + pattern(9000) + "\nlast";
    tagHTFILE *f = T_CreateFile(name.c_str(), 0, 1, nullptr, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(name.exists());
    EXPECT_EQ(name.disk_size(), 0); // a placeholder: the bytes are in memory
    EXPECT_EQ(T_WriteFile(f, text.data(), static_cast<unsigned long>(text.size())), text.size());
    EXPECT_EQ(T_WriteFileChar(f, '!'), 1);
    EXPECT_LT(T_MFSFreeMemoySize(), 1024u);
    unsigned __int64 p = 0;
    EXPECT_EQ(T_GetFileOffset(f, &p), 1);
    EXPECT_EQ(p, text.size() + 1);
    // The first line and its two line-end bytes take 12 bytes, so offset 12 is the s of "second".
    // Reading it moves to 13, and going back 13 returns to the start.
    ASSERT_EQ(T_SeekFile(f, 12), 1);
    EXPECT_EQ(T_ReadFileChar(f), 's');
    EXPECT_EQ(T_SeekFileBack(f, 13), 1);
    EXPECT_EQ(read_handle(f), text + "!");
    EXPECT_NE(T_EndOfFile(f), 0);
    EXPECT_EQ(T_CloseFile(f), 1);
    EXPECT_EQ(name.disk_size(), 0);

    f = T_OpenFile(name.c_str(), 1, 1, nullptr, 0);
    ASSERT_NE(f, nullptr);
    char line[64];
    int complete = 0;
    // The count includes the newline but not the carriage return: 10 + 1 = 11 here and 6 + 1 = 7
    // for the next line. The text itself comes back without either.
    EXPECT_EQ(T_ReadFileLine(f, line, sizeof line, &complete), 11u);
    EXPECT_STREQ(line, "first line");
    EXPECT_EQ(T_ReadFileLine(f, line, sizeof line, &complete), 7u);
    EXPECT_STREQ(line, "second");
    EXPECT_EQ(T_WriteFile(f, "x", 1), 0u); // read-only
    EXPECT_EQ(T_CloseFile(f), 1);

    T_CleanupMFS();
    EXPECT_EQ(name.read(), text + "!");
}

TEST_F(MemoryHandles, DeclinedOpensUseTheDisk)
{
    TempFile disk("ondisk", ".txt"), big("big", ".bin"), next("next", ".bin");
    disk.write("on disk only");
    tagHTFILE *f = T_OpenFile(disk.c_str(), 1, 1, nullptr, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_handle(f), "on disk only");
    T_CloseFile(f);
    // three quarters of the blocks in use: new files go to disk
    f = T_CreateFile(big.c_str(), 0, 1, nullptr, 0);
    ASSERT_NE(f, nullptr);
    // 819200 bytes take 200 of the 256 blocks, past the 192 that make up three quarters. The
    // create that follows still succeeds, but as a plain disk file.
    const std::string bytes = pattern(200 * 4096);
    EXPECT_EQ(T_WriteFile(f, bytes.data(), static_cast<unsigned long>(bytes.size())), bytes.size());
    tagHTFILE *g = T_CreateFile(next.c_str(), 0, 1, nullptr, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(T_WriteFile(g, "direct", 6), 6u);
    EXPECT_EQ(T_CloseFile(g), 1);
    EXPECT_EQ(next.read(), "direct"); // written at once: a disk handle
    EXPECT_EQ(T_CloseFile(f), 1);
}

TEST_F(MemoryHandles, AppendTruncateAndDelete)
{
    TempFile name("append", ".txt"), gone("gone", ".txt"), autodel("autodel", ".txt");
    tagHTFILE *f = T_CreateFile(name.c_str(), 0, 1, nullptr, 0);
    ASSERT_NE(f, nullptr);
    T_WriteFile(f, "0123456789", 10);
    // The content goes from 0123456789 to 0123, then the append adds abc, and xy follows at the
    // end in spite of the seek to 0, giving 0123abcxy.
    EXPECT_EQ(T_TruncateFile(f, 4, 1), 1);
    T_CloseFile(f);
    f = T_AppendFile(name.c_str(), 0, 1, nullptr, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(T_WriteFile(f, "abc", 3), 3u);
    ASSERT_EQ(T_SeekFile(f, 0), 1);
    EXPECT_EQ(T_WriteFile(f, "xy", 2), 2u); // append mode: at the end all the same
    T_CloseFile(f);

    for (const TempFile *t : {&gone, &autodel}) {
        tagHTFILE *h = T_CreateFile(t->c_str(), 0, 1, nullptr, 0);
        ASSERT_NE(h, nullptr);
        T_WriteFile(h, "bytes", 5);
        // autodel disappears when its own handle closes, while gone waits for the T_DeleteFile
        // call after the loop.
        if (t == &autodel) T_AutoDeleteFile(h, 1);
        T_CloseFile(h);
    }
    EXPECT_EQ(T_DeleteFile(gone.c_str()), 1);
    EXPECT_FALSE(gone.exists());
    EXPECT_FALSE(autodel.exists());
    T_ClearError();
    EXPECT_EQ(T_OpenFile(gone.c_str(), 1, 1, nullptr, 0), nullptr); // in neither place
    // The drain is where bytes still held for a deleted name would reach the disk, so both names
    // are looked for once more after it.
    T_CleanupMFS();
    EXPECT_EQ(name.read(), "0123abcxy");
    EXPECT_FALSE(gone.exists());
    EXPECT_FALSE(autodel.exists());
}

} // namespace
