/*
 * Tests the buffered file handle: reading, writing, seeking, truncating, caching and the way
 * failures are reported. The central test runs random operations on a real handle and on a plain
 * in-memory model of the file, compares them after each step and compares the file on disk after
 * closing. The other tests pin single rules with chosen sizes, many of them built around a buffer
 * of 4096 bytes. Since written bytes can wait in that buffer, disk_size() shows what has left it
 * so far, while offset_of() gives the logical position with pending bytes included. A file's final
 * contents are therefore compared after T_CloseFile.
 */
#include <errno.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

using testkit::TempFile;

// Bytes that can be recomputed from position and seed. Without the i >> 8 term the sequence would
// repeat every 256 bytes, and data taken from a wrong block could pass as correct; with it, offset
// 0 gives 7 and offset 256 gives 8 for seed 1.
std::string pattern(size_t n, unsigned seed = 1)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    // The length check has to come first: for a string shorter than the tail the subtraction would
    // wrap, and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

unsigned __int64 offset_of(tagHTFILE *f)
{
    // Starts at the largest value, which T_SeekFile refuses as a position, so a call that leaves
    // the output alone cannot look like a valid offset.
    unsigned __int64 p = ~0ull;
    T_GetFileOffset(f, &p);
    return p;
}

// ---- the buffer against a plain model of the file -----------------------------

// The file as it should be: bytes, position and a pending cut.
struct Model {
    std::string bytes;
    // May lie beyond the end of bytes, as a file position can; read and write both allow for that.
    size_t pos = 0;
    // Set by a deferred truncation. The cut takes effect in close(), unless a write passes it
    // first.
    bool cut_pending = false;
    size_t cut = 0;

    void write(const std::string &data)
    {
        // Growing first fills a gap with zeros and keeps replace() within range. With 100 bytes
        // and position 120, writing 5 bytes gives 125, of which 100 to 119 are zero.
        if (pos + data.size() > bytes.size()) bytes.resize(pos + data.size(), '\0');
        bytes.replace(pos, data.size(), data);
        pos += data.size();
        // A write that ends exactly at the cut leaves it pending; one byte more drops it for good,
        // even if the position later moves back.
        if (cut_pending && pos > cut) cut_pending = false;
    }
    std::string read(size_t n)
    {
        // At or past the end nothing is returned and the position stays put. The check is also
        // needed because substr throws for a start beyond the size.
        if (pos >= bytes.size()) return "";
        std::string s = bytes.substr(pos, n);
        pos += s.size();
        return s;
    }
    void close()
    {
        // The final position counts too: with a cut at 1000, closing at position 1500 removes
        // nothing. The size test keeps a cut beyond the end from lengthening the file.
        if (cut_pending && pos <= cut && bytes.size() > cut) bytes.resize(cut);
    }
};

// One buffer configuration for a whole model run. The name becomes part of the test name.
struct CacheSetting {
    const char *name;
    unsigned long cache;  // 0: keep the built-in buffer
    int read_cache;       // argument of T_SwicthReadCache, or 2 for none
};

// Applies random operations to a handle and the model and compares them after
// every step; returns the number of the first step that disagreed, or -1.
void run_model(tagHTFILE *f, Model &m, std::mt19937 &rng, int steps, bool writable, std::string *failure)
{
    // Both bounds are included, so callers may pass lo equal to hi but not lo above hi.
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    // Mixes small transfers that fit the buffer with ones longer than its 4096 bytes. The middle
    // range straddles 2048, where writes change from buffered to direct.
    auto some_count = [&]() -> size_t {
        switch (pick(0, 3)) {
        case 0: return pick(1, 8);
        case 1: return pick(1, 300);
        case 2: return pick(1500, 2600); // around half the built-in buffer
        default: return pick(1, 9000);
        }
    };
    for (int step = 0; step < steps; ++step) {
        // Operations 0 to 7 leave the file unchanged and are the ones a read-only handle gets; 8
        // to 12 need a writable one. A new operation has to be numbered on the right side of that
        // line.
        const int op = static_cast<int>(pick(0, writable ? 12 : 7));
        std::string what;
        switch (op) {
        case 0: { // read
            const size_t n = some_count();
            std::string got(n, '\0');
            const unsigned long r = T_ReadFile(f, &got[0], static_cast<unsigned long>(n), 0);
            // Shortened to the reported count, so the comparison checks the length and the bytes
            // at once.
            got.resize(r);
            const std::string want = m.read(n);
            if (got != want) what = "read " + std::to_string(n) + " got " + std::to_string(r);
            break;
        }
        case 1: { // read char
            const int c = T_ReadFileChar(f);
            const std::string want = m.read(1);
            // The cast keeps byte 0xFF at 255; as a signed char it would be -1 and look like the
            // end of the file.
            const int w = want.empty() ? -1 : static_cast<unsigned char>(want[0]);
            if (c != w) what = "read char";
            break;
        }
        case 2: { // absolute seek, sometimes past the end
            // From past the end a read must return nothing, and a write must leave zeros in the
            // gap.
            const size_t p = pick(0, m.bytes.size() + 50);
            if (!T_SeekFile(f, p)) what = "seek";
            m.pos = p;
            break;
        }
        case 3: { // forward
            const size_t d = pick(0, 5000);
            if (!T_SeekFileFore(f, d)) what = "seek fore";
            m.pos += d;
            break;
        }
        case 4: { // back, by more than the position now and then
            const size_t d = pick(0, 6000);
            if (!T_SeekFileBack(f, d)) what = "seek back";
            // Stepping back further than the position stops at 0 and still counts as success: 6000
            // back from 100 gives 0.
            m.pos = d >= m.pos ? 0 : m.pos - d;
            break;
        }
        case 5:
            if (!T_SeekFileEnd(f)) what = "seek end";
            m.pos = m.bytes.size();
            break;
        case 6: { // a short step back and a read: the backward pattern
            const size_t d = pick(1, 700);
            // The result is not checked here, but a wrong position shows up in the read below or
            // in the comparison after the switch.
            T_SeekFileBack(f, d);
            m.pos = d >= m.pos ? 0 : m.pos - d;
            char b[64];
            const size_t n = pick(1, sizeof b);
            const unsigned long r = T_ReadFile(f, b, static_cast<unsigned long>(n), 0);
            if (std::string(b, r) != m.read(n)) what = "read after step back";
            break;
        }
        case 7: { // preload a window that ends near a position, then go there
            const size_t p = pick(0, m.bytes.size() + 10);
            // The preload may leave the position at the start of its window, so an explicit seek
            // follows before handle and model are compared.
            if (T_BackcacheFile(f, p, static_cast<unsigned long>(pick(0, 3000))) != 1) what = "backcache";
            if (!T_SeekFile(f, p)) what = "seek after backcache";
            m.pos = p;
            break;
        }
        case 8: case 9: { // write
            // The step number as seed makes successive writes differ, so old bytes left in place
            // are noticed.
            const std::string data = pattern(some_count(), static_cast<unsigned>(step));
            if (T_WriteFile(f, data.data(), static_cast<unsigned long>(data.size())) != data.size())
                what = "write";
            m.write(data);
            break;
        }
        case 10: { // write char
            const char c = static_cast<char>(pick(0, 255));
            if (T_WriteFileChar(f, c) != 1) what = "write char";
            m.write(std::string(1, c));
            break;
        }
        case 11: { // truncation, now or at close
            const size_t s = pick(0, m.bytes.size());
            if (pick(0, 1)) {
                if (!T_TruncateFile(f, s, 1)) what = "truncate now";
                // s is at most the current size, so the new end, and with it the position, is s. A
                // deferred cut set earlier stays pending in the model.
                if (m.bytes.size() > s) m.bytes.resize(s);
                m.pos = m.bytes.size();
            } else {
                if (!T_TruncateFile(f, s, 0)) what = "truncate later";
                // The deferred form moves the position at once but keeps every byte until close. A
                // later deferred call replaces the earlier cut.
                m.pos = s;
                m.cut = s;
                m.cut_pending = true;
            }
            break;
        }
        default:
            // The model has nothing to do here: a flush must change neither contents nor position,
            // whichever argument it gets.
            if (!T_FlushFile(f, static_cast<int>(pick(0, 1)))) what = "flush";
            break;
        }
        // Checked after each operation, so a drifting position is reported at the step that caused
        // it. An earlier mismatch is kept, as it says more.
        if (what.empty() && offset_of(f) != m.pos) what = "position after op " + std::to_string(op);
        if (!what.empty()) {
            *failure = "step " + std::to_string(step) + ": " + what + " (model at " + std::to_string(m.pos) +
                       ", handle at " + std::to_string(offset_of(f)) + ")";
            return;
        }
    }
}

void apply(tagHTFILE *f, const CacheSetting &s)
{
    // Zero is skipped because T_SetFileCache refuses it as a size. The assertion inside ends just
    // this helper, not the test that called it.
    if (s.cache) {
        ASSERT_EQ(T_SetFileCache(f, s.cache), 1);
    }
    if (s.read_cache != 2) T_SwicthReadCache(f, s.read_cache);
}

class BufferModel : public ::testing::TestWithParam<CacheSetting> {};

TEST_P(BufferModel, RandomOperationsMatchThePlainFile)
{
    const CacheSetting setting = GetParam();
    TempFile tmp("model");
    // Derived from the setting, so a failing run can be repeated and each listed setting gets its
    // own sequence of operations.
    std::mt19937 rng(20261223u + setting.cache + static_cast<unsigned>(setting.read_cache));
    Model m;
    m.bytes = pattern(20000, 3);
    tmp.write(m.bytes);

    // read-write phase
    tagHTFILE *f = T_OpenFile(tmp.c_str(), 0, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    apply(f, setting);
    std::string failure;
    run_model(f, m, rng, 4000, true, &failure);
    ASSERT_EQ(failure, "");
    ASSERT_EQ(T_CloseFile(f), 1);
    // Applies a cut that is still pending, as closing the handle has just done, so this must come
    // before the comparison with the disk.
    m.close();
    ASSERT_EQ(tmp.read(), m.bytes) << "after the read-write phase";

    // read-only phase: here a smaller cache really shrinks the buffer
    f = T_OpenFile(tmp.c_str(), 1, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    apply(f, setting);
    // The model keeps its bytes from the first phase, but the new handle starts at 0 and knows
    // nothing of an old cut; close() does not reset either field.
    m.pos = 0;
    m.cut_pending = false;
    run_model(f, m, rng, 3000, false, &failure);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(T_CloseFile(f), 1);
}

// The last argument names the instances. Such names must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    CacheSettings, BufferModel,
    ::testing::Values(CacheSetting{"builtin", 0, 2}, CacheSetting{"small", 512, 2},
                      CacheSetting{"large", 40000, 2}, CacheSetting{"cache_on", 0, 1},
                      CacheSetting{"cache_off", 0, 0}, CacheSetting{"random_access", 0, -1},
                      CacheSetting{"small_off", 512, 0}),
    [](const ::testing::TestParamInfo<CacheSetting> &info) { return std::string(info.param.name); });

// ---- buffer rules --------------------------------------------------------------

TEST(FileBuffer, WritesBypassTheBufferOnlyWhenLargeAndNothingPending)
{
    // on_disk is the file size before closing, so it shows which bytes have already left the
    // buffer.
    struct Case { std::vector<unsigned long> writes; long long on_disk; };
    // Traced for 100 then 7000: 3996 bytes fill the buffer to 4096 and it is flushed, then the
    // remaining 3004 exceed 2048 with nothing pending and go straight out, giving 7100.
    const Case cases[] = {
        {{3000}, 3000},              // more than half: straight to the file
        {{2049}, 2049},
        {{2048}, 0},                 // exactly half: buffered
        {{100, 3000}, 0},            // large but bytes pending: buffered
        {{1000, 2000, 2000}, 4096},  // fills the buffer, flushes it, keeps 904
        {{100, 4000}, 4096},         // fills and flushes, keeps the last 4 bytes
        {{100, 7000}, 7100},         // fills and flushes, writes the large rest directly
    };
    for (const Case &c : cases) {
        TempFile tmp("bypass");
        tagHTFILE *f = T_CreateFile(tmp.c_str(), 0, 0, nullptr, 0);
        ASSERT_NE(f, nullptr);
        std::string all;
        for (unsigned long n : c.writes) {
            const std::string data = pattern(n, static_cast<unsigned>(all.size()));
            ASSERT_EQ(T_WriteFile(f, data.data(), n), n);
            all += data;
        }
        EXPECT_EQ(tmp.disk_size(), c.on_disk) << c.writes.size() << " writes, first " << c.writes[0];
        // The logical position covers the bytes still waiting in the buffer, whatever the disk
        // size is.
        EXPECT_EQ(offset_of(f), all.size());
        ASSERT_EQ(T_CloseFile(f), 1);
        EXPECT_EQ(tmp.read(), all);
    }
}

TEST(FileBuffer, WriteAfterReadLandsAtTheLogicalPosition)
{
    TempFile tmp("readwrite");
    std::string content = pattern(10000);
    tmp.write(content);
    tagHTFILE *f = T_OpenFile(tmp.c_str(), 0, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    char b[10];
    ASSERT_EQ(T_ReadFile(f, b, 10, 1), 10u);
    EXPECT_EQ(offset_of(f), 10u);
    // The write has to land at 10, where the caller stopped reading, however far the handle has
    // read ahead. Byte 13 afterwards must still be the original one.
    ASSERT_EQ(T_WriteFile(f, "XYZ", 3), 3u);
    EXPECT_EQ(offset_of(f), 13u);
    EXPECT_EQ(T_ReadFileChar(f), static_cast<unsigned char>(content[13]));
    ASSERT_EQ(T_CloseFile(f), 1);
    content.replace(10, 3, "XYZ");
    EXPECT_EQ(tmp.read(), content);
}

TEST(FileBuffer, ExactReadsAtAndNearTheEnd)
{
    TempFile tmp("exact");
    tmp.write(pattern(20));
    tagHTFILE *f = T_OpenFile(tmp.c_str(), 1, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    char b[16];

    ASSERT_EQ(T_SeekFile(f, 20), 1);
    // With the last argument 1 a short read is a failure that returns 0. Nothing left at all gives
    // 17903; 5 bytes left of the 10 wanted gives 17404.
    EXPECT_EQ(T_ReadFile(f, b, 10, 1), 0u);
    EXPECT_EQ(T_GetLastError(), 17903u);
    EXPECT_NE(T_FileError(f), 0);

    ASSERT_EQ(T_SeekFile(f, 15), 1);
    EXPECT_EQ(T_EndOfFile(f), 0);
    EXPECT_EQ(T_ReadFile(f, b, 10, 1), 0u);
    EXPECT_EQ(T_GetLastError(), 17404u);

    ASSERT_EQ(T_SeekFile(f, 15), 1);
    // The same request with 0 accepts the 5 remaining bytes, and the error flag of the failed read
    // is gone.
    EXPECT_EQ(T_ReadFile(f, b, 10, 0), 5u);
    EXPECT_EQ(T_FileError(f), 0);
    EXPECT_NE(T_EndOfFile(f), 0);
    EXPECT_EQ(T_ReadFileChar(f), -1);
    T_CloseFile(f);
}

TEST(FileBuffer, SeekLimits)
{
    TempFile tmp("seek");
    tmp.write(pattern(100));
    tagHTFILE *f = T_OpenFile(tmp.c_str(), 0, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(T_SeekFile(f, 50), 1);
    EXPECT_EQ(T_SeekFileBack(f, 80), 1);
    EXPECT_EQ(offset_of(f), 0u);
    ASSERT_EQ(T_SeekFile(f, 100), 1);

    // From 100 this would reach 0xFFFFFFFFFFFFFFFF, a position that T_SeekFile refuses as well.
    // The failed moves leave the handle usable and at 100.
    EXPECT_EQ(T_SeekFileFore(f, 0xFFFFFFFFFFFFFFFEull - 99), 0); // would pass the offset limit
    EXPECT_EQ(T_GetLastError(), 17407u);
    EXPECT_NE(T_FileError(f), 0);
    EXPECT_EQ(T_SeekFileFore(f, 0), 1);
    EXPECT_EQ(T_SeekFile(f, 0xFFFFFFFFFFFFFFFFull), 0);
    EXPECT_EQ(T_GetLastError(), 17407u);
    EXPECT_EQ(offset_of(f), 100u);

    // Starts at 1 so that the 0 stored on failure can be seen.
    unsigned long small = 1;
    ASSERT_EQ(T_SeekFile(f, 0x80000000ull), 1);
    EXPECT_EQ(T_GetFileOffsetEx(f, &small, 0), 0);  // 0 stands for 0x7FFFFFFF
    EXPECT_EQ(small, 0u);
    EXPECT_EQ(T_GetFileOffsetEx(f, &small, 0xFFFFFFFF), 1);
    EXPECT_EQ(small, 0x80000000ul);
    ASSERT_EQ(T_SeekFile(f, 0xFFFFFFFFull), 1);
    EXPECT_EQ(T_GetFileOffsetEx(f, &small, 0xFFFFFFFF), 0); // limit is 0xFFFFFFFE
    T_AutoDeleteFile(f, 1);
    T_CloseFile(f);
}

TEST(FileBuffer, BackwardReadingIsServedFromOneFill)
{
    TempFile tmp("backward");
    const std::string content = pattern(100000);
    tmp.write(content);
    tagHTFILE *f = T_OpenFile(tmp.c_str(), 1, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    // Walk records of 16 bytes from the end towards the start.
    for (size_t p = content.size() - 16;; p -= 16) {
        char b[16];
        ASSERT_EQ(T_SeekFile(f, p), 1);
        ASSERT_EQ(T_ReadFile(f, b, 16, 1), 16u);
        ASSERT_EQ(std::string(b, 16), content.substr(p, 16)) << p;
        // Has to leave the loop before p -= 16, because p is unsigned and would wrap. The walk
        // starts at 99984, a multiple of 16, so the last record is the one at 0.
        if (p < 16) break;
    }
    // A preloaded window ending at a position, then reads just before it.
    ASSERT_EQ(T_BackcacheFile(f, 50000, 200), 1);
    unsigned __int64 window = offset_of(f);
    // The window is one buffer long and keeps 200 bytes from the target onwards, so 3896 lie
    // before it: it starts at 46104 and ends at 50200. The reads below stay inside that range.
    EXPECT_EQ(window, 50000u - (4096 - 200));
    for (size_t p = 49990; p > 49000; p -= 10) {
        char b[10];
        ASSERT_EQ(T_SeekFile(f, p), 1);
        ASSERT_EQ(T_ReadFile(f, b, 10, 1), 10u);
        ASSERT_EQ(std::string(b, 10), content.substr(p, 10));
    }
    T_CloseFile(f);
}

// ---- truncation and close --------------------------------------------------------

TEST(FileBuffer, DeferredAndImmediateTruncation)
{
    // Each block below has its own file and handle; the braces end the trace message and the
    // temporary file together.
    const std::string content = pattern(5000);
    {
        SCOPED_TRACE("deferred, nothing written beyond");
        TempFile tmp("cut1");
        tmp.write(content);
        tagHTFILE *f = T_OpenFile(tmp.c_str(), 0, 0, nullptr, 0);
        // The position moves to the cut although the disk still holds all 5000 bytes.
        ASSERT_EQ(T_TruncateFile(f, 1000, 0), 1);
        EXPECT_EQ(offset_of(f), 1000u);
        EXPECT_EQ(tmp.disk_size(), 5000);
        ASSERT_EQ(T_SeekFile(f, 10), 1);
        // This write ends at 12, well below the cut at 1000, so closing still shortens the file.
        ASSERT_EQ(T_WriteFile(f, "ab", 2), 2u);
        ASSERT_EQ(T_CloseFile(f), 1);
        std::string want = content.substr(0, 1000);
        want.replace(10, 2, "ab");
        EXPECT_EQ(tmp.read(), want);
    }
    {
        SCOPED_TRACE("deferred, written beyond and moved back");
        TempFile tmp("cut2");
        tmp.write(content);
        tagHTFILE *f = T_OpenFile(tmp.c_str(), 0, 0, nullptr, 0);
        ASSERT_EQ(T_TruncateFile(f, 1000, 0), 1);
        // Ends at 1006 and thereby cancels the cut. Seeking back to 0 before closing must not
        // bring it back, so all 5000 bytes survive.
        ASSERT_EQ(T_WriteFile(f, "abcdef", 6), 6u);
        ASSERT_EQ(T_SeekFile(f, 0), 1);
        ASSERT_EQ(T_CloseFile(f), 1);
        std::string want = content;
        want.replace(1000, 6, "abcdef");
        EXPECT_EQ(tmp.read(), want);
    }
    {
        SCOPED_TRACE("deferred beyond the end never lengthens");
        TempFile tmp("cut3");
        tmp.write(content);
        tagHTFILE *f = T_OpenFile(tmp.c_str(), 0, 0, nullptr, 0);
        ASSERT_EQ(T_TruncateFile(f, 9000, 0), 1);
        ASSERT_EQ(T_CloseFile(f), 1);
        EXPECT_EQ(tmp.read(), content);
    }
    {
        SCOPED_TRACE("immediate");
        TempFile tmp("cut4");
        tmp.write(content);
        tagHTFILE *f = T_OpenFile(tmp.c_str(), 0, 0, nullptr, 0);
        ASSERT_EQ(T_WriteFile(f, "xyz", 3), 3u); // pending bytes go out first
        // A size beyond the end leaves the length alone and puts the position at the real end,
        // 5000, rather than at 9000.
        ASSERT_EQ(T_TruncateFile(f, 9000, 1), 1);
        EXPECT_EQ(offset_of(f), 5000u);
        EXPECT_NE(T_EndOfFile(f), 0);
        ASSERT_EQ(T_TruncateFile(f, 2000, 1), 1);
        EXPECT_EQ(tmp.disk_size(), 2000);
        EXPECT_EQ(offset_of(f), 2000u);
        ASSERT_EQ(T_CloseFile(f), 1);
        EXPECT_EQ(tmp.read(), "xyz" + content.substr(3, 1997));
    }
}

TEST(FileBuffer, AutoDeleteDropsUnwrittenBytesAndTheFile)
{
    TempFile tmp("autodel");
    tagHTFILE *f = T_CreateFile(tmp.c_str(), 5, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(T_WriteFile(f, "pending", 7), 7u);
    // The 7 bytes are still in the buffer. Closing has to succeed without them and remove the
    // file.
    T_AutoDeleteFile(f, 1);
    EXPECT_EQ(T_CloseFile(f), 1);
    EXPECT_FALSE(tmp.exists());

    f = T_CreateFile(tmp.c_str(), 0, 0, nullptr, 0);
    T_AutoDeleteFile(f, 1);
    // The last call decides: switching the mark off again makes the close write and keep the file.
    T_AutoDeleteFile(f, 0);
    ASSERT_EQ(T_WriteFile(f, "kept", 4), 4u);
    EXPECT_EQ(T_CloseFile(f), 1);
    EXPECT_EQ(tmp.read(), "kept");
}

TEST(FileBuffer, AppendModeWritesAtTheEnd)
{
    TempFile tmp("append");
    tmp.write("head");
    tagHTFILE *f = T_AppendFile(tmp.c_str(), 0, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(offset_of(f), 4u);
    ASSERT_EQ(T_SeekFile(f, 1), 1);
    EXPECT_EQ(T_ReadFileChar(f), 'e');
    // Reading 'e' left the position at 2, yet the bytes go to the end at 4, and the position
    // follows them to 9.
    ASSERT_EQ(T_WriteFile(f, "-tail", 5), 5u);
    EXPECT_EQ(offset_of(f), 9u);
    ASSERT_EQ(T_CloseFile(f), 1);
    EXPECT_EQ(tmp.read(), "head-tail");

    TempFile fresh("append_new");
    // Append mode creates a file that does not exist yet.
    f = T_AppendFile(fresh.c_str(), 2, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(T_WriteFileChar(f, 'z'), 1);
    ASSERT_EQ(T_CloseFile(f), 1);
    EXPECT_EQ(fresh.read(), "z");
}

// ---- caches --------------------------------------------------------------------

TEST(FileCache, ResizeKeepsTheLogicalPosition)
{
    TempFile tmp("resize");
    const std::string content = pattern(300000);
    tmp.write(content);
    tagHTFILE *f = T_OpenFile(tmp.c_str(), 1, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    char b[100];
    ASSERT_EQ(T_ReadFile(f, b, 100, 1), 100u);
    ASSERT_EQ(T_SetFileCache(f, 50000), 1);   // larger: read data carried over
    ASSERT_EQ(T_ReadFile(f, b, 100, 1), 100u);
    EXPECT_EQ(std::string(b, 100), content.substr(100, 100));
    ASSERT_EQ(T_SetFileCache(f, 300), 1);     // smaller: read data given back
    // Bytes that were read ahead and no longer fit are given up, but the caller's position must
    // stay at 200 and the next read continue from there.
    EXPECT_EQ(offset_of(f), 200u);
    ASSERT_EQ(T_ReadFile(f, b, 100, 1), 100u);
    EXPECT_EQ(std::string(b, 100), content.substr(200, 100));
    EXPECT_EQ(T_SetFileCache(f, 0), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    T_CloseFile(f);

    // a writable handle keeps its buffer and its pending bytes
    TempFile w("resize_w");
    f = T_CreateFile(w.c_str(), 0, 0, nullptr, 0);
    ASSERT_EQ(T_WriteFile(f, "abc", 3), 3u);
    ASSERT_EQ(T_SetFileCache(f, 100), 1);
    ASSERT_EQ(T_SetFileCache(f, 100000), 1);
    // A refused size must leave the handle as it was: the pending "abc" survives and "def" is
    // still accepted after it.
    EXPECT_EQ(T_SetFileCache(f, 0xF0000000ul), 0);  // above the memory ceiling
    EXPECT_EQ(T_GetLastError(), 17915u);
    ASSERT_EQ(T_WriteFile(f, "def", 3), 3u);
    ASSERT_EQ(T_CloseFile(f), 1);
    EXPECT_EQ(w.read(), "abcdef");
}

// Records the percentages a progress callback receives and can answer one chosen call differently.
// It arrives through the context pointer, because the callback is a plain function.
struct ProgressLog {
    std::vector<int> percents;
    int answer_at = -1; // index of the call that answers `answer`
    int answer = 1;
    static int NUVCALL call(void *context, int percent, unsigned int)
    {
        auto *log = static_cast<ProgressLog *>(context);
        log->percents.push_back(percent);
        // The entry was just added, so size - 1 is the index of this call. The default answer_at
        // of -1 matches none, and 1 means carry on.
        return static_cast<int>(log->percents.size()) - 1 == log->answer_at ? log->answer : 1;
    }
};

TEST(FileCache, WholeFileCache)
{
    TempFile tmp("whole");
    const std::string content = pattern(150000);
    tmp.write(content);

    tagHTFILE *w = T_OpenFile(tmp.c_str(), 0, 0, nullptr, 0);
    // A writable handle is not cached: the call returns 0 and the position stays at the start.
    EXPECT_EQ(T_TryCacheFile(w, 0, nullptr, nullptr), 0);
    EXPECT_EQ(offset_of(w), 0u);
    T_CloseFile(w);

    tagHTFILE *f = T_OpenFile(tmp.c_str(), 1, 0, nullptr, 0);
    ProgressLog log;
    ASSERT_EQ(T_TryCacheFile(f, 0, &ProgressLog::call, &log), 1);
    // Success leaves the position at 1, not 0, so a caller has to seek before reading from the
    // start, as is done below.
    EXPECT_EQ(offset_of(f), 1u);
    ASSERT_FALSE(log.percents.empty());
    EXPECT_EQ(log.percents.back(), 100);
    // everything is now served from memory, even while another writer changes the file
    HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    DWORD n;
    WriteFile(h, "!!!!", 4, &n, nullptr);
    CloseHandle(h);
    char b[4];
    ASSERT_EQ(T_SeekFile(f, 0), 1);
    ASSERT_EQ(T_ReadFile(f, b, 4, 1), 4u);
    EXPECT_EQ(std::string(b, 4), content.substr(0, 4));
    T_CloseFile(f);

    // above the caller's limit the file is only streamed once
    TempFile big("whole_big");
    big.write(pattern(3 << 20));
    f = T_OpenFile(big.c_str(), 1, 0, nullptr, 0);
    ProgressLog streamed;
    // Returns 0 because 3 MiB exceed the limit of 1. The progress still runs to 100 and the
    // position is back at 0 afterwards.
    EXPECT_EQ(T_TryCacheFile(f, 1, &ProgressLog::call, &streamed), 0);
    EXPECT_EQ(offset_of(f), 0u);
    ASSERT_FALSE(streamed.percents.empty());
    EXPECT_EQ(streamed.percents.back(), 100);
    T_CloseFile(f);

    TempFile empty("whole_empty");
    empty.write("");
    f = T_OpenFile(empty.c_str(), 1, 0, nullptr, 0);
    EXPECT_EQ(T_TryCacheFile(f, 0, nullptr, nullptr), -1);
    T_CloseFile(f);
}

TEST(FileCache, ProgressCallbackStopsOrAbortsALongRead)
{
    // 200 MiB, sparse where the file system allows: four 64 MiB pieces.
    TempFile tmp("progress");
    tmp.write("");
    ASSERT_EQ(T_SetFileSize(tmp.c_str(), 200ull << 20), 1);
    for (int answer : {0, -1}) {
        tagHTFILE *f = T_OpenFile(tmp.c_str(), 1, 0, nullptr, 0);
        ASSERT_NE(f, nullptr);
        ProgressLog log;
        log.answer_at = 1; // the call before the third piece
        log.answer = answer;
        // Cleared so that the memory error tested below can come from this call and not from an
        // earlier one.
        T_ClearError();
        const int r = T_TryCacheFile(f, 0, &ProgressLog::call, &log);
        if (r == 0 && T_GetLastError() == 17915u) {
            // Closed by hand because GTEST_SKIP returns from the test at once.
            T_CloseFile(f);
            GTEST_SKIP() << "not enough memory for a 200 MiB cache here";
        }
        // The second call comes at 128 of 200 MiB, or 64 percent. A third entry would mean that
        // its answer had been ignored.
        ASSERT_EQ(log.percents.size(), 2u);
        EXPECT_EQ(log.percents[0], 32);    // 64 of 200 MiB
        EXPECT_EQ(log.percents[1], 64);
        if (answer == 0) {
            EXPECT_EQ(r, 1) << "a stop keeps what was read";
            EXPECT_EQ(T_FileError(f), 0);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_NE(T_FileError(f), 0);
            EXPECT_EQ(T_GetLastError(), 17404u);
        }
        T_CloseFile(f);
    }
}

// ---- failures --------------------------------------------------------------------

TEST(FileErrors, BadArgumentsAndModes)
{
    TempFile tmp("args");
    // The opening functions share one signature, so a table can drive them. mark is the number at
    // the end of the prompt that tells which check refused the call.
    struct Case { tagHTFILE *(NUVCALL *open)(char const *, unsigned int, int, char const *, int);
                  const char *path; unsigned int mode; unsigned int mark; };
    const Case cases[] = {
        {T_CreateFile, tmp.c_str(), 1, 2}, {T_CreateFile, nullptr, 0, 2}, {T_CreateFile, "", 0, 1},
        {T_OpenFile, tmp.c_str(), 6, 4},   {T_OpenFile, nullptr, 0, 1},
        {T_AppendFile, tmp.c_str(), 4, 3}, {T_AppendFile, "", 0, 1},
    };
    for (const Case &c : cases) {
        T_ClearError();
        EXPECT_EQ(c.open(c.path, c.mode, 0, nullptr, 0), nullptr);
        EXPECT_EQ(T_GetLastError(), 17400u);
        // Compares just the ending, so a location in front of the mark does not matter. A null
        // path yields mark 2 from T_CreateFile but 1 from T_OpenFile.
        EXPECT_TRUE(ends_with(testkit::prompt(), "#" + std::to_string(c.mark))) << testkit::prompt();
    }
    EXPECT_FALSE(tmp.exists());
    // only the low 16 bits of the mode count
    tagHTFILE *f = T_CreateFile(tmp.c_str(), 0x10002, 0, nullptr, 0);
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(T_CloseFile(f), 1);

    // null handles
    char b[4];
    // A null handle counts as success for closing, truncating and flushing, while reading, writing
    // and seeking report an error with their own marks.
    EXPECT_EQ(T_CloseFile(nullptr), 1);
    EXPECT_EQ(T_ReadFile(nullptr, b, 4, 0), 0u);
    EXPECT_TRUE(ends_with(testkit::prompt(), "#14"));
    EXPECT_EQ(T_WriteFile(nullptr, b, 4), 0u);
    EXPECT_TRUE(ends_with(testkit::prompt(), "#10"));
    EXPECT_EQ(T_ReadFileChar(nullptr), -1);
    EXPECT_EQ(T_SeekFileEnd(nullptr), 0);
    EXPECT_TRUE(ends_with(testkit::prompt(), "#18"));
    EXPECT_EQ(T_FileError(nullptr), 0);
    EXPECT_STREQ(T_GetFileName(nullptr), "");
    EXPECT_EQ(T_DuplicateFileName(nullptr), nullptr);
    EXPECT_TRUE(ends_with(testkit::prompt(), "#24"));
    EXPECT_EQ(T_TruncateFile(nullptr, 0, 1), 1);
    EXPECT_EQ(T_FlushFile(nullptr, 1), 1);
    EXPECT_EQ(T_GetFileOpenLimit(), 1024u);
}

TEST(FileErrors, ReadOnlyHandleRefusesWrites)
{
    TempFile tmp("readonly");
    tmp.write("abc");
    tagHTFILE *f = T_OpenFile(tmp.c_str(), 4, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(T_WriteFile(f, "x", 1), 0u);
    EXPECT_EQ(T_GetLastError(), 17406u);
    EXPECT_NE(T_FileError(f), 0);
    EXPECT_EQ(T_WriteFileChar(f, 'x'), 0);
    EXPECT_EQ(T_TruncateFile(f, 0, 1), 0);
    EXPECT_EQ(T_GetLastError(), 17406u);
    EXPECT_EQ(T_ReadFileChar(f), 'a');  // the next read clears the flag
    EXPECT_EQ(T_FileError(f), 0);
    // The name is a copy that the caller must release with T_MemFree.
    char *name = T_DuplicateFileName(f);
    EXPECT_STREQ(name, tmp.c_str());
    T_MemFree(name);
    EXPECT_EQ(T_CloseFile(f), 1);
    EXPECT_EQ(tmp.read(), "abc");
}

TEST(FileErrors, MissingFileIsAPlainError)
{
    TempFile tmp("missing");
    T_ClearError();
    EXPECT_EQ(T_OpenFile(tmp.c_str(), 1, 0, nullptr, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), 17403u);
    // A missing file records a code but not the file flag, so callers can tell it from a file that
    // is there and fails.
    EXPECT_EQ(T_ExistError(0, 1), 0);
    EXPECT_NE(testkit::prompt().find(tmp.c_str()), std::string::npos);

    // a name that exists but cannot be opened as a file is a file error
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    T_ClearError();
    EXPECT_EQ(T_OpenFile(dir, 0, 0, nullptr, 0), nullptr);
    // The exact code is left open, since it comes from how the system refuses to open a directory.
    EXPECT_NE(T_GetLastError(), 0u);
    EXPECT_NE(T_ExistError(0, 1), 0);
}

struct HookLog {
    int calls = 0;
    int answers[3] = {0, 0, 0};
    static int NUVCALL call(void *context)
    {
        auto *log = static_cast<HookLog *>(context);
        const int i = log->calls++;
        // Calls after the second get the last answer again, so a hook asked more often than
        // planned stays inside the array.
        return log->answers[i < 2 ? i : 2];
    }
};

// /dev/full refuses every write with "no space left on the device", through
// the drive that maps the Unix root.
TEST(FileErrors, RewriteHookOnAFullDisk)
{
    const char *full = "Z:\\dev\\full";
    tagHTFILE *f = T_OpenFile(full, 0, 0, nullptr, 0);
    if (!f) GTEST_SKIP() << "no full device reachable";
    // More than half the buffer with nothing pending, so the write goes straight to the device and
    // T_WriteFile itself meets the failure.
    const std::string data = pattern(3000);

    HookLog log;
    log.answers[0] = 0;   // retry at once
    log.answers[1] = 1;   // retry after a second
    log.answers[2] = -1;  // then give up
    T_SetRewriteHook(f, &HookLog::call, &log);
    const DWORD started = GetTickCount();
    EXPECT_EQ(T_WriteFile(f, data.data(), static_cast<unsigned long>(data.size())), 0u);
    // Answer 1 waits about a second. The bound is 900 ms because GetTickCount advances in coarse
    // steps.
    EXPECT_GE(GetTickCount() - started, 900u);
    EXPECT_EQ(log.calls, 3);
    EXPECT_NE(T_FileError(f), 0);
    EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_DISK_FULL));
    EXPECT_NE(testkit::prompt().find("full"), std::string::npos);
    EXPECT_EQ(offset_of(f), 0u);

    // without a hook a buffered write fails at the flush, and the close says so
    T_SetRewriteHook(f, nullptr, nullptr);
    // Three bytes just go into the buffer, so this succeeds even on a full device and the error
    // appears at the flush.
    ASSERT_EQ(T_WriteFile(f, "abc", 3), 3u);
    errno = EINVAL; // left over from the caller: not what the write reports
    EXPECT_EQ(T_FlushFile(f, 0), 0);
    EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_DISK_FULL));
    EXPECT_EQ(offset_of(f), 3u);  // the bytes are still pending
    // Closing has to write the pending bytes, fails again and returns 0.
    EXPECT_EQ(T_CloseFile(f), 0);
}

TEST(FileLarge, OffsetsAboveFourGiB)
{
    TempFile tmp("large");
    tmp.write("");
    // 5 GiB is 0x140000000, so an offset cut to 32 bits anywhere on the way would end up at 1 GiB.
    const unsigned __int64 at = 5ull << 30;
    if (!T_SetFileSize(tmp.c_str(), at)) GTEST_SKIP() << "no sparse 5 GiB file here";
    tagHTFILE *f = T_OpenFile(tmp.c_str(), 2, 0, nullptr, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(T_SeekFileEnd(f), 1);
    EXPECT_EQ(offset_of(f), at);
    ASSERT_EQ(T_WriteFile(f, "tail", 4), 4u);
    // Starts one byte into the text just written, so the read has to return those bytes whether or
    // not they have reached the disk.
    ASSERT_EQ(T_SeekFile(f, at + 1), 1);
    char b[3];
    ASSERT_EQ(T_ReadFile(f, b, 3, 1), 3u);
    EXPECT_EQ(std::string(b, 3), "ail");
    // Exactly 4 GiB, which is 0 in 32 bits: a shortened distance would not move at all. The right
    // result is 1 GiB + 4.
    ASSERT_EQ(T_SeekFileBack(f, 0x100000000ull), 1);
    EXPECT_EQ(offset_of(f), at + 4 - 0x100000000ull);
    unsigned __int64 size = 0;
    ASSERT_EQ(T_CloseFile(f), 1);
    ASSERT_EQ(T_GetFileSize(tmp.c_str(), &size), 1);
    EXPECT_EQ(size, at + 4);
}

} // namespace

namespace {

TEST(FileTrace, HandleIsTracedAtTheCallersSite)
{
    TempFile tmp("trace");
    std::string out;
    // Runs in a helper process whose output is captured; the path is quoted because it may contain
    // spaces.
    ASSERT_EQ(testkit::run_helper("filetrace", std::string("\"") + tmp.c_str() + "\"", &out), 0);
    const size_t open = out.find("OPEN"), closed = out.find("CLOSED");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(closed, std::string::npos);
    EXPECT_NE(out.substr(open, closed - open).find("42@host"), std::string::npos) << out;
    EXPECT_EQ(out.substr(closed).find("42@host"), std::string::npos) << out;
}

} // namespace
