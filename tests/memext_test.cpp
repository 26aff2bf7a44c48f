/*
 * Exercises the allocation calls and the allocation trace. The MemAlloc tests and the heap
 * exhaustion test call the library in process and check results, error codes and prompts. The
 * other MemTrace tests run a scenario in the memtrace helper: run_trace splits its output into
 * lines and picks out the process id and the blocks it names, entries and section build the lines
 * a listing should have, and the two are compared. Error state outlives a call, hence the
 * T_ClearError calls before an error is provoked.
 */
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

// More than a 32-bit process can ever get from its heap.
const unsigned int kHuge = 0xFFFFFF00u;

// 17009 as captured under the runtime's ENOMEM
const unsigned long kNoMemory = 17010;

TEST(MemAlloc, SizeZeroIsAMarkError)
{
    struct Case { void *(*call)(); const char *prompt; };
    const Case cases[] = {
        {[]() { return T_MemAlloc(0, 1); }, "#1"},
        {[]() { return T_MemRealloc(nullptr, 0); }, "#2"},
    };
    for (const Case &c : cases) {
        T_ClearError();
        EXPECT_EQ(c.call(), nullptr);
        EXPECT_EQ(T_GetLastError(), 17496u);
        EXPECT_EQ(prompt(), c.prompt);
    }
}

TEST(MemAlloc, ZeroFillAndResizeKeepContents)
{
    unsigned char *p = static_cast<unsigned char *>(T_MemAlloc(1000, 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
    memset(p, 0x5A, 1000);
    // Only the first 1000 bytes are compared afterwards; nothing is expected of the 99000 bytes
    // that the resize adds.
    p = static_cast<unsigned char *>(T_MemRealloc(p, 100000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0x5A) << i;
    EXPECT_EQ(T_MemFree(p), nullptr);
    EXPECT_EQ(T_MemFree(nullptr), nullptr);

    void *fresh = T_MemRealloc(nullptr, 64); // a null block is a fresh allocation
    ASSERT_NE(fresh, nullptr);
    T_MemFree(fresh);
}

TEST(MemAlloc, HeapExhaustedRecordsTheSize)
{
    T_ClearError();
    EXPECT_EQ(T_MemAlloc(kHuge, 0), nullptr);
    EXPECT_EQ(T_GetLastError(), kNoMemory);
    EXPECT_EQ(prompt(), std::to_string(kHuge));
    EXPECT_EQ(T_ExistError(1, 0), 1); // a core error

    T_ClearError();
    EXPECT_EQ(T_MemAlloc(kHuge, 1), nullptr);
    EXPECT_EQ(T_GetLastError(), kNoMemory);
}

TEST(MemAlloc, FailedResizeLeavesTheOldBlock)
{
    char *p = static_cast<char *>(T_MemAlloc(32, 0));
    ASSERT_NE(p, nullptr);
    strcpy(p, "still here");
    T_ClearError();
    // A failed resize returns null while the old block still belongs to the caller. The result is
    // therefore not assigned to p, which would lose the block.
    EXPECT_EQ(T_MemRealloc(p, kHuge), nullptr);
    EXPECT_EQ(T_GetLastError(), kNoMemory);
    EXPECT_STREQ(p, "still here");
    T_MemFree(p);
}

} // namespace

namespace {

const char kAllocFile[] = "..\\..\\tests\\alloc";

TEST(MemAlloc, OtherMarkErrorsCarryTheCallersPlace)
{
    char source[4] = "abc";
    struct Case { void *(*call)(char *); const char *prompt; };
    const Case cases[] = {
        {[](char *) { return T_MemClone(nullptr, 4); }, "#4"},
        {[](char *s) { return T_MemClone(s, 0); }, "#4"},
        {[](char *) { return T_MemTraceAlloc(0, 0, kAllocFile, 5); }, "{5@alloc}#6"},
        {[](char *) { return T_MemTraceRealloc(nullptr, 0, kAllocFile, 6); }, "{6@alloc}#7"},
        {[](char *) { return T_MemTraceClone(nullptr, 4, kAllocFile, 7); }, "{7@alloc}#9"},
        {[](char *s) { return T_MemTraceClone(s, 0, nullptr, 0); }, "#9"},
    };
    for (const Case &c : cases) {
        T_ClearError();
        EXPECT_EQ(c.call(source), nullptr);
        EXPECT_EQ(T_GetLastError(), 17496u);
        EXPECT_EQ(prompt(), c.prompt);
    }
}

TEST(MemAlloc, CloneCopies)
{
    char text[] = "clone me";
    for (void *p : {T_MemClone(text, sizeof text), T_MemTraceClone(text, sizeof text, kAllocFile, 1)}) {
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p, static_cast<void *>(text));
        EXPECT_STREQ(static_cast<char *>(p), text);
        T_MemFree(p);
    }
}

TEST(MemAlloc, OverflowFlagReportsOnceWhenReset)
{
    // An argument of 1 clears the flag as it is read. After the one failure below, the calls with
    // 0, 1 and 1 return 1, 1 and 0: it is the second that clears it.
    EXPECT_EQ(T_MemOverflow(1), 0);
    EXPECT_EQ(T_MemTraceAlloc(kHuge, 0, kAllocFile, 12), nullptr);
    EXPECT_EQ(T_GetLastError(), kNoMemory);
    EXPECT_EQ(prompt(), "{12@alloc}" + std::to_string(kHuge));
    EXPECT_EQ(T_MemOverflow(0), 1); // reading without reset keeps it
    EXPECT_EQ(T_MemOverflow(1), 1);
    EXPECT_EQ(T_MemOverflow(1), 0);
}

TEST(MemAlloc, LeakableFreeLeavesBlocksAlone)
{
    char *p = static_cast<char *>(T_MemAlloc(16, 0));
    ASSERT_NE(p, nullptr);
    strcpy(p, "readable");
    T_MemLeakable();
    EXPECT_EQ(T_MemFree(p), nullptr);
    EXPECT_STREQ(p, "readable");
}

TEST(MemAlloc, PageSizeAndMove)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_EQ(T_MemPagesize(), si.dwPageSize);

    // overlapping moves both ways, against a copy through a separate buffer
    struct Case { int to, from, count; };
    // {0, 5, 20} moves down and {5, 0, 20} moves up, each with 15 bytes of overlap. A plain
    // forward copy would spoil the upward move, because it overwrites source bytes before reading
    // them. {0, 20, 10} and {20, 0, 10} do not overlap, and the highest index touched is 31,
    // within the 40 bytes.
    const Case cases[] = {{0, 5, 20}, {5, 0, 20}, {3, 3, 10}, {0, 20, 10}, {20, 0, 10}, {1, 0, 31}};
    for (const Case &c : cases) {
        char buffer[40], expected[40], copy[40];
        for (int i = 0; i < 40; ++i) buffer[i] = expected[i] = static_cast<char>('a' + i);
        memcpy(copy, expected + c.from, c.count);
        memcpy(expected + c.to, copy, c.count);
        EXPECT_EQ(T_MemMove(buffer + c.to, buffer + c.from, c.count), buffer + c.to);
        EXPECT_EQ(std::string(buffer, 40), std::string(expected, 40)) << c.to << " " << c.from;
    }
    EXPECT_EQ(T_MemMove(nullptr, nullptr, 5), nullptr);
}

// With the heap used up down to its last 16 bytes, a traced allocation gets its
// block but no page for the trace's bookkeeping: it must give the block back.
TEST(MemTrace, BookkeepingFailureGivesTheBlockBack)
{
    T_ClearError(); // the error record exists before the heap runs dry
    T_MemTraceStart();
    std::vector<void *> hog;
    // Reserved up front, because a push_back that had to grow the vector would itself need heap
    // when hardly any is left.
    hog.reserve(1 << 20);
    // Sizes halve from 256 MiB to 16 bytes, and each is repeated until malloc refuses it, so the
    // large gaps go first and the small ones after them.
    for (size_t size = 256u << 20; size >= 16; size /= 2)
        while (hog.size() < hog.capacity())
            if (void *p = malloc(size)) hog.push_back(p);
            else break;
    free(hog.back()); // one hole of 16 bytes
    hog.pop_back();

    // Results go into locals and a stack buffer while the heap is still used up. The checks wait
    // until the hog is released, since they need heap for their own strings and messages.
    void *traced = T_MemTraceAlloc(16, 0, kAllocFile, 3);
    const unsigned long code = T_GetLastError();
    char text[256];
    T_GetLastErrorPrompt(text, sizeof text);
    void *again = malloc(16); // the hole is free again when the block went back
    const int overflow = T_MemOverflow(1);
    if (again) free(again);
    for (void *p : hog) free(p);

    ASSERT_LT(hog.size(), hog.capacity()) << "the heap did not run dry";
    EXPECT_EQ(traced, nullptr);
    EXPECT_EQ(code, kNoMemory);
    // The prompt is {3@alloc} followed by the size that failed. Finding the page size there
    // instead of 16 shows that the block was obtained and the bookkeeping page was not. With no
    // brace in the text, npos + 1 wraps to 0 and the whole text is compared.
    const std::string page = std::to_string(T_MemPagesize());
    EXPECT_EQ(std::string(text).substr(std::string(text).find('}') + 1), page) << text;
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(overflow, 1);
}

// ---- the listing, as another program reads it ------------------------------------

struct Listing {
    std::vector<std::string> lines;
    unsigned long pid = 0;
    std::vector<std::string> blocks; // "BLOCK" lines, address first
};

// Splits the output at newlines and keeps blank lines, since a listing starts with one; a final
// newline adds no empty line. The prefix "PID " with its space matches the helper's own line but
// not the listing entries, which begin with "PID: ".
Listing run_trace(const std::string &scenario)
{
    std::string out;
    Listing l;
    EXPECT_EQ(testkit::run_helper("memtrace", scenario, &out), 0) << scenario;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back(); // standard output is in text mode
        l.lines.push_back(line);
        at = end + 1;
    }
    for (const std::string &line : l.lines) {
        if (line.rfind("PID ", 0) == 0) l.pid = std::stoul(line.substr(4));
        if (line.rfind("BLOCK ", 0) == 0) l.blocks.push_back(line.substr(6));
    }
    return l;
}

// Builds one listing line. The longest code used here, 2@ and 128 characters, gives 46 + 130 = 176
// characters for a process id of up to 6 digits, which fits the 200-byte buffer; snprintf would
// cut a longer line.
std::string entry(unsigned long pid, const std::string &address, const char *size, const char *code)
{
    char line[200];
    snprintf(line, sizeof line, "PID: %-6luADDR: %s  SIZE: %-7sCODE: %s", pid, address.c_str(), size, code);
    return line;
}

TEST(MemTrace, PrintListsLiveTracedBlocks)
{
    Listing l = run_trace("basic");
    ASSERT_EQ(l.blocks.size(), 1u);
    const std::vector<std::string> expected = {
        "PID " + std::to_string(l.pid),
        "BLOCK " + l.blocks[0],
        "",
        "**** PRINT OUT ****",
        entry(l.pid, l.blocks[0], "100 ", "12@alloc"),
        "**** PRINT END ****",
    };
    EXPECT_EQ(l.lines, expected);
    // the columns, spelled out
    const std::string pid = std::to_string(l.pid);
    // Spelled out without entry, so that a mistake in its format string cannot hide on both sides.
    // "100 " padded to 7 leaves four blanks before CODE.
    EXPECT_EQ(l.lines[4], "PID: " + pid + std::string(6 - pid.size(), ' ') + "ADDR: " + l.blocks[0] +
                              "  SIZE: 100    CODE: 12@alloc");
}

TEST(MemTrace, SizeCodes)
{
    struct Case { unsigned long size; const char *text; };
    // Sizes below 16384 are shown in bytes with a trailing space, then in K while below 16384K,
    // then in M. Fractions are dropped: 20000 / 1024 is 19.5 and gives 19K. 5 MiB is still below
    // the limit and stays 5120K.
    const Case cases[] = {
        {1, "1 "}, {16383, "16383 "}, {16384, "16K"}, {20000, "19K"},
        {16383u * 1024 + 1023, "16383K"}, {16384u * 1024, "16M"}, {5u << 20, "5120K"},
    };
    std::string args = "sizes";
    for (const Case &c : cases) args += " " + std::to_string(c.size);
    Listing l = run_trace(args);
    std::vector<std::string> expected = {"PID " + std::to_string(l.pid)};
    std::vector<std::string> entries;
    for (const std::string &b : l.blocks) {
        expected.push_back("BLOCK " + b);
        unsigned long size = std::stoul(b.substr(9));
        const char *text = nullptr;
        for (const Case &c : cases)
            if (c.size == size) text = c.text;
        entries.push_back(entry(l.pid, b.substr(0, 8), text, "4464@sizes.cpp")); // line 70000 mod 65536
    }
    ASSERT_EQ(entries.size(), std::size(cases));
    expected.push_back("");
    expected.push_back("**** PRINT OUT ****");
    expected.insert(expected.end(), entries.begin(), entries.end());
    expected.push_back("**** PRINT END ****");
    EXPECT_EQ(l.lines, expected);
}

// Expected listing lines for tagged blocks, in the order the helper gave them.
std::vector<std::string> entries(const Listing &l, const std::map<std::string, std::pair<const char *, const char *>> &by_tag)
{
    std::vector<std::string> out;
    for (const std::string &b : l.blocks) {
        // The tag starts at index 9, after 8 address digits and a blank. An unknown tag fails the
        // check and is left out of the result.
        auto it = by_tag.find(b.substr(9));
        EXPECT_NE(it, by_tag.end()) << b;
        if (it != by_tag.end()) out.push_back(entry(l.pid, b.substr(0, 8), it->second.first, it->second.second));
    }
    return out;
}

// With no entries the blank line, title and end line remain, which is how a listing of an empty
// trace is expected to look.
std::vector<std::string> section(const char *title, const char *end, const std::vector<std::string> &entries)
{
    std::vector<std::string> out = {"", title};
    out.insert(out.end(), entries.begin(), entries.end());
    out.push_back(end);
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MemTrace, ResizedBlocksKeepOneRecordAtTheNewAddress)
{
    // a traced resize that moved its block, an untraced one that moved a traced
    // block, and a traced resize that failed
    Listing l = run_trace("resize");
    ASSERT_EQ(l.blocks.size(), 2u);
    // Two blocks, two entries: a record left behind at an address that a block has moved away from
    // would show up as an extra line.
    const std::vector<std::string> expected =
        std::vector<std::string>{"PID " + std::to_string(l.pid), "MOVED 1 1 1", "BLOCK " + l.blocks[0],
                                 "BLOCK " + l.blocks[1]} +
        section("**** PRINT OUT ****", "**** PRINT END ****",
                entries(l, {{"grown", {"1024K", "2@grow"}}, {"moved", {"64 ", "3@alloc"}}}));
    EXPECT_EQ(l.lines, expected);
}

TEST(MemTrace, CloseListsLeaksAndStartsAfresh)
{
    Listing l = run_trace("close");
    ASSERT_EQ(l.blocks.size(), 4u);
    // The helper names a, b and c before the first close and d after AGAIN, so its blocks are
    // split three and one. The second print and close must list d alone, which shows that the
    // first close emptied the trace.
    Listing first = l, second = l;
    first.blocks.resize(3);
    second.blocks.erase(second.blocks.begin(), second.blocks.begin() + 3);
    std::vector<std::string> expected = {"PID " + std::to_string(l.pid)};
    for (int i = 0; i < 3; ++i) expected.push_back("BLOCK " + l.blocks[i]);
    const auto again = entries(second, {{"d", {"40 ", "4@three"}}});
    expected = expected +
               section("**** CLOSE OUT ****", "**** CLOSE END ****",
                       entries(first, {{"a", {"10 ", "1@one"}}, {"b", {"20 ", "2@two"}}, {"c", {"30 ", "3@one"}}})) +
               std::vector<std::string>{"AGAIN", "BLOCK " + l.blocks[3]} +
               section("**** PRINT OUT ****", "**** PRINT END ****", again) +
               section("**** CLOSE OUT ****", "**** CLOSE END ****", again);
    EXPECT_EQ(l.lines, expected);
}

TEST(MemTrace, NamesBeyond128CharactersAreNotTraced)
{
    Listing l = run_trace("names");
    ASSERT_EQ(l.blocks.size(), 2u);
    const std::string fits = "2@" + std::string(128, 'f');
    const auto listed = entries(l, {{"long", {"8 ", fits.c_str()}}, {"file7", {"8 ", "9@file7.c"}}});
    std::vector<std::string> expected = {"PID " + std::to_string(l.pid), "BLOCK " + l.blocks[0], "BLOCK " + l.blocks[1]};
    EXPECT_EQ(l.lines, expected + section("**** PRINT OUT ****", "**** PRINT END ****", listed));
}

TEST(MemTrace, TracedPoolBlocksGoWithTheirPool)
{
    Listing l = run_trace("pool");
    ASSERT_EQ(l.blocks.size(), 3u);
    // chunk and large block lines carry the library's own line numbers
    std::vector<std::string> lines = l.lines;
    for (std::string &line : lines) {
        size_t code = line.find("CODE: ");
        // The suffix is looked at only once "CODE: " was found, so the line is longer than the 7
        // characters subtracted from its size.
        if (code != std::string::npos && line.substr(line.size() - 7) == "@memext")
            line = line.substr(0, code) + "CODE: *@memext";
    }
    Listing pool_only = l;
    pool_only.blocks.clear();
    for (const std::string &b : l.blocks)
        if (b.substr(9) == "pool") pool_only.blocks.push_back(b);
    const auto whole = entries(l, {{"pool", {"4096 ", "5@pool"}}, {"chunk", {"4096 ", "*@memext"}},
                                   {"large", {"9004 ", "*@memext"}}});
    std::vector<std::string> expected = {"PID " + std::to_string(l.pid)};
    for (const std::string &b : l.blocks) expected.push_back("BLOCK " + b);
    // Three listings are expected: all blocks, then the pool's own record without its chunk and
    // large block, then an empty frame.
    expected = expected + section("**** PRINT OUT ****", "**** PRINT END ****", whole) +
               section("**** PRINT OUT ****", "**** PRINT END ****", entries(pool_only, {{"pool", {"4096 ", "5@pool"}}})) +
               section("**** PRINT OUT ****", "**** PRINT END ****", {});
    EXPECT_EQ(lines, expected);
}

TEST(MemTrace, ThreadsShareTheTrace)
{
    // four threads, each leaving its last ten blocks alive; every listed line
    // names the thread's file and no address appears twice
    Listing l = run_trace("threads");
    std::set<std::string> addresses;
    std::map<std::string, int> per_file;
    bool in_listing = false;
    for (const std::string &line : l.lines) {
        if (line == "**** PRINT OUT ****") in_listing = true;
        else if (line == "**** PRINT END ****") in_listing = false;
        else if (in_listing) {
            addresses.insert(line.substr(line.find("ADDR: ") + 6, 8));
            per_file[line.substr(line.find('@') + 1)]++;
        }
    }
    // The set drops repeats, so 40 distinct addresses together with 4 * 10 counted lines mean that
    // no address is listed twice.
    EXPECT_EQ(addresses.size(), 40u);
    const std::map<std::string, int> expected = {{"thread0", 10}, {"thread1", 10}, {"thread2", 10}, {"thread3", 10}};
    EXPECT_EQ(per_file, expected);
}

} // namespace
