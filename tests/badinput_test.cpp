// Bad input at every entry of the library: null pointers, null or uncreated
// handles, negative and huge lengths, empty texts, texts that end at an
// unreadable page and charsets out of range. Each call must survive, give the
// failure result and leave the error record that belongs to it.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

// run clears the record before each case and compares this value with T_GetLastError afterwards,
// so a case with kNothing passes only if its call leaves no code behind when it returns.
const unsigned long kNothing = 0;            // no error may be recorded
// Default of Case::code. run skips the comparison of codes when it meets this value, so a case
// without a third field is judged by its result alone, and a recorded code of 0xFFFFFFFF could not
// be asked for in a table.
const unsigned long kAny = 0xFFFFFFFFul;     // the code is not checked
// Marks are compared as decimal text after a '#', so -1 can stand for "not checked" while 0 and
// the positive numbers stay usable as expected marks.
const int kNoMark = -1;

// One row of a table. The braces in the tests fill the fields in this order, and a row may stop
// early: after call it checks the result only, after code also the recorded error, after mark also
// the number at the end of the prompt. New fields belong at the end and need a default, otherwise
// the short rows no longer mean the same.
struct Case {
    std::string name;
    // Many of these lambdas capture locals of their test by reference, so the table has to be run
    // before those locals go out of scope. Cases in one table may also share such locals, which
    // makes their order matter.
    std::function<bool()> call; // makes the call; true when the result is the expected one
    unsigned long code = kAny;
    int mark = kNoMark;
};

// Names the case in progress when a fault ends the process, so that the
// failing entry shows in the output.
const char *volatile g_case = "";
// Runs as a vectored handler, on the faulting thread and ahead of the frame-based handlers. It
// only prints g_case and hands the exception on, so it changes nothing about how the fault ends. A
// fault that some inner __except would catch later is printed here too, because the handler sees
// it first.
LONG CALLBACK name_the_case(EXCEPTION_POINTERS *e)
{
    // Other exceptions, such as those a C++ throw raises, come through this handler as well.
    // Without the test for these two codes they would be printed as faults.
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    // The comma puts both calls under the if without braces. The flush comes at once because the
    // process may end before any later chance to write the line out.
    if (code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_STACK_OVERFLOW)
        fprintf(stderr, "fault %08lX in case: %s\n", code, g_case), fflush(stderr);
    // The search must go on: EXCEPTION_CONTINUE_EXECUTION would repeat the faulting instruction,
    // which would fault again without end.
    return EXCEPTION_CONTINUE_SEARCH;
}
// Being a global, the handler is registered during static initialisation, before any test runs.
// The 1 asks for a place at the front of the vectored handlers, and the registration is kept until
// the process ends.
const PVOID g_namer = AddVectoredExceptionHandler(1, name_the_case);

// Compares the tail of s only after the lengths are known to allow it. For "ab" and "#200" the
// sizes are 2 and 4, and the first operand stops the evaluation.
bool ends_with(const std::string &s, const std::string &tail)
{
    // The length test has to come first: 2 - 4 in size_t wraps to a huge position, and compare
    // throws std::out_of_range for a position beyond the text.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Carries out a table in order, one case after another on the calling thread. The expectations are
// of the EXPECT kind, so a failing case does not keep the later ones from running, and each
// message carries the name of its case.
void run(const std::vector<Case> &table)
{
    // The loop refers to the rows instead of copying them, because g_case points into the name of
    // the current row and must stay valid during the call.
    for (const Case &c : table) {
        // Set before the call, so that name_the_case can print the right entry when the call
        // faults.
        g_case = c.name.c_str();
        // Removes what the case before left behind. Otherwise a kNothing case would fail for an
        // error that is not its own, and a case expecting 17400 could pass on an old record.
        T_ClearError();
        // The whole case runs here, its clean-up calls included. What the record holds afterwards
        // is therefore the state after the last library call of the lambda, not after the first
        // one that failed.
        const bool as_expected = c.call();
        // Code and prompt are copied before the first expectation is evaluated, so the checks
        // below work on the record as the case left it.
        const unsigned long code = T_GetLastError();
        const std::string prompt = testkit::prompt();
        EXPECT_TRUE(as_expected) << c.name;
        // The prompt goes into the message because its text shows which entry recorded the code
        // when it is not the expected one.
        if (c.code != kAny) {
            EXPECT_EQ(c.code, code) << c.name << " " << prompt;
        }
        // The '#' is part of the compared tail. With it, mark 2 asks for "#2" and is not met by a
        // prompt ending in "#12" or "#202"; a comparison of the digits alone would accept both.
        if (c.mark != kNoMark) {
            EXPECT_TRUE(ends_with(prompt, "#" + std::to_string(c.mark))) << c.name << " " << prompt;
        }
    }
    // The names belong to the table, which may be a temporary that dies right after this call.
    // Going back to a literal keeps a later fault from printing freed text.
    g_case = "";
}

// Text bytes that end right before an unreadable page, without a NUL.
struct Edge {
    // A text and its NUL have to fit into these 64 bytes. The buffer belongs to the Edge, so a
    // pointer from text or terminated is good only while the Edge lives.
    testkit::GuardBuffer guard{64};
    // The length comes from strlen, so the bytes end at their first NUL and that NUL is not
    // placed. A call given this pointer has to respect its length argument: the byte after the
    // last one cannot be read.
    char *text(const char *bytes) { return guard.fill(bytes, strlen(bytes)); }
    // the bytes and their NUL, the NUL being the last readable byte
    char *terminated(const char *bytes, size_t n) { return guard.fill(std::string(bytes, n).append(1, '\0').data(), n + 1); }
};

// Values outside the charsets 0 to 3 that the other tables use as valid ones. 4 is the next number
// up, and 0xFFFFFFFF is -1 when read as a signed int, so a range check that only looks at the
// upper end in signed arithmetic would let it through.
const unsigned int kBadCharsets[] = {4, 1012, 1259, 0x7FFFFFFF, 0xFFFFFFFF};

// Makes n bytes whose values depend on their position, so that bytes lost, repeated or shifted in
// a file show up in a comparison.
std::string pattern_of(size_t n)
{
    std::string s(n, '\0');
    // The bytes start 7, 138, 13 (262 + 7 = 269, less 256). As 131 is odd, the values repeat only
    // after 256 positions, so within that distance a shifted block differs from the right one.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + 7);
    return s;
}

// Builds a name only and creates nothing. The process id keeps two runs at the same time apart,
// and the tag keeps the tests of one run apart, so each test needs a tag of its own. The caller
// removes what it creates under the name.
std::string scratch_path(const char *tag)
{
    char dir[MAX_PATH];
    // GetTempPathA gives a path that ends in a backslash, which is why the file name is appended
    // without a separator.
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "nuvbad_" + tag + "_" + std::to_string(GetCurrentProcessId());
}

// A text call made on texts that end at the guard page, with three limits: the
// exact length of the bytes (no NUL after them unless nul is set), the largest
// length and -1 (the text then ends in a NUL, the last readable byte).
struct EdgeCall {
    const char *name;
    // Receives the text, the limit and the charset of one combination and returns whether the
    // result is acceptable. The length is the exact byte count, 0x7FFFFFFF or -1, so a body that
    // needs the real extent has to ask room.
    std::function<bool(char *text, int length, unsigned int charset)> call;
    bool nul = false; // the exact length too gets a NUL (an occurrence may run past the limit)
};

// The bytes a limit lets a call examine.
int room(const char *text, int length) { return length >= 0 ? length : static_cast<int>(strlen(text)); }

// Adds one case for each combination of call, text, limit and charset. The table of
// CharacterClasses gets 8 x 6 x 3 x 6 = 864 cases this way, so one more text there adds 144. The
// cases are only stored here; they run when the test passes the table to run.
void add_edge_cases(std::vector<Case> &table, const std::vector<EdgeCall> &calls,
                    const std::vector<const char *> &texts, const std::vector<unsigned int> &charsets)
{
    // A true length of 0 is not among the limits, because 0 is taken as the sign for the exact
    // length. The largest limit shows whether a call adds the length to the pointer and compares
    // ends, which overflows, instead of stopping at the NUL.
    const int kLimits[] = {0, 0x7FFFFFFF, -1}; // 0 stands for the exact length
    // calls, texts and charsets are usually temporaries written in the call itself. They are gone
    // when the cases run, so nothing below may keep a reference to them.
    for (const EdgeCall &c : calls)
        for (size_t i = 0; i < texts.size(); ++i)
            for (int limit : kLimits)
                for (unsigned int cs : charsets) {
                    // Only the pointer is kept in the lambda, not the characters. The texts must
                    // therefore be string literals or otherwise outlive the table.
                    const char *bytes = texts[i];
                    // Copied into the lambda by value, because c refers to an element of a list
                    // that no longer exists when the case runs.
                    auto call = c.call;
                    // With the limits 0x7FFFFFFF and -1 a call can find the end only by a NUL, so
                    // one is placed. With the exact length it is left out, unless the EdgeCall
                    // asks for it.
                    const bool nul = c.nul || limit != 0;
                    table.push_back({std::string(c.name) + " at a guard page, text " + std::to_string(i) + ", limit " +
                                         std::to_string(limit) + ", charset " + std::to_string(cs),
                                     [bytes, cs, call, nul, limit] {
                                         // A new buffer for each case: some calls, such as
                                         // T_SegmentMultiStr, write into the text, and a shared
                                         // one would give the next case changed bytes.
                                         Edge e;
                                         const size_t n = strlen(bytes);
                                         char *t = nul ? e.terminated(bytes, n) : e.text(bytes);
                                         // For the text "1." the exact limit passes length 2 with
                                         // the third byte unreadable, while limit -1 passes -1
                                         // with a NUL as third and last readable byte.
                                         return call(t, limit ? limit : static_cast<int>(n), cs);
                                     }});
                }
}

} // namespace

// Exercises the record itself: the calls that set it, the calls that read it as a prompt, and the
// hook, charset and lock settings around it. Since run reads the record after each case, several
// rows prove themselves simply by the code that is left behind.
TEST(BadInput, ErrorRecord)
{
    // Has room for a terminator and nothing else. It is captured by reference by the row that asks
    // for a prompt of size 1, so it has to be declared before the table.
    testkit::GuardBuffer one(1);
    run({
        {"SetLastError null text and file", [] { T_SetLastError(17400, nullptr, nullptr, 0); return true; }, 17400},
        {"SetLastErrorEx charset out of range", [] {
             // The charset cannot be used for a conversion, so the text must come through as it
             // was given. No file is passed, and the prompt is then expected to be the text and
             // nothing more.
             T_SetLastErrorEx(17400, "text", 0xFFFFFFFF, nullptr, 0);
             return testkit::prompt() == "text"; }, 17400},
        {"SetLastFileError empty source", [] { T_SetLastFileError(17404, "", "", -1); return T_ExistError(0, 1) == 1; }, 17404},
        {"CaptureError null text", [] { return T_CaptureError(17403, nullptr, nullptr, 0) != 0; }},
        {"file and core captures of null text", [] {
             // Sets the Windows error by hand so that the file capture has a known number to pick
             // up: it must return 5, not its own code 17403.
             SetLastError(5);
             // Evaluated and stored before the core calls, because they overwrite the record that
             // T_ExistError asks about.
             const bool file = T_CaptureFileError(17403, nullptr, nullptr, 0) == 5 && T_ExistError(0, 1) == 1;
             // With no Windows error pending, the core capture has only its own code to return,
             // hence the 17496 expected two lines below.
             SetLastError(0);
             T_SetLastCoreError(17496, nullptr, nullptr, 0);
             return file && T_CaptureCoreError(17496, nullptr, "", 0) == 17496 && T_ExistError(1, 0) == 1; }},
        {"mark with huge mark", [] { T_SetLastMarkError(17400, 0xFFFFFFFF, nullptr, 0); return testkit::prompt() == "#4294967295"; }, 17400},
        {"source file of 1000 characters", [] {
             // The name alone is far longer than a prompt may be, so the record has to shorten it.
             std::string file(1000, 'f');
             T_SetLastError(17400, "t", file.c_str(), 7);
             // A prompt has at most 255 characters whatever goes into it, which lets callers work
             // with a 256-byte buffer.
             return testkit::prompt().size() <= 255; }, 17400},
        {"prompt into null buffer", [] { return T_GetLastErrorPrompt(nullptr, 10) != nullptr; }, kNothing},
        {"prompt size 0 leaves the buffer", [] {
             // The three letters and their NUL fill the array. Size 0 must write nothing at all,
             // not even a terminator, and still return the buffer.
             char b[4] = "xyz";
             return T_GetLastErrorPrompt(b, 0) == b && strcmp(b, "xyz") == 0; }},
        {"prompt negative size", [] {
             // A negative size has to behave like 0. Taken as unsigned, -5 would become a huge
             // size and the whole prompt would be written over the 4 bytes.
             char b[4] = "xyz";
             return T_GetLastErrorPrompt(b, -5) == b && strcmp(b, "xyz") == 0; }},
        {"prompt size 1 before a guard page", [&one] {
             // The only byte that can be written must become the terminator. A second byte would
             // land on the guard page.
             T_SetLastError(17400, "a long text that cannot fit", nullptr, 0);
             return T_GetLastErrorPrompt(one.data(), 1)[0] == '\0'; }, 17400},
        {"prompt cut to a small buffer", [] {
             // The text is longer than the 4 characters that fit beside the NUL in the buffer of
             // 5, and the charset used for the shortening is itself out of range.
             T_SetLastError(17400, "a long text that cannot fit", nullptr, 0);
             testkit::GuardBuffer five(5);
             T_GetLastErrorPromptEx(five.data(), 5, 0xFFFFFFFF);
             return strlen(five.data()) <= 4; }, 17400},
        {"text of 10000 double-byte bytes", [] {
             // 5000 pairs make 10000 bytes, so the cut to 255 bytes falls somewhere inside a long
             // run of two-byte characters.
             std::string text;
             for (int i = 0; i < 5000; ++i) text += "\xB0\xA1";
             T_SetLastErrorEx(17400, text.c_str(), 1, std::string(300, 'f').c_str(), 1);
             const std::string p = testkit::prompt();
             // T_TruncateStr gives the length without a character that is cut at the end. Equality
             // with the full size shows that the shortening did not leave a lone lead byte: with
             // one, the result would be a byte smaller.
             return p.size() <= 255 && T_TruncateStr(const_cast<char *>(p.c_str()), -1, 1) == static_cast<int>(p.size()); }, 17400},
        {"texts that look like prefixes", [] {
             // Each turn replaces the record of the one before, so run sees only the last text.
             // What matters here is that the brace forms are read without running past the end of
             // the text; the resulting prompts are not compared.
             for (const char *t : {"{", "{1", "{12@", "{12}", "{@x}", "   ", "\t{7@a}b"}) T_SetLastError(17400, t, "x.cpp", 1);
             return true; }, 17400},
        {"hook that records an error of its own", [] {
             // The hook calls the function that runs it. The library has to keep this from
             // recursing without end, and the inner error must not take the place of the outer
             // one.
             T_SetErrorHook([](unsigned long, char const *) { T_SetLastError(17401, "inner", nullptr, 0); });
             T_SetLastError(17400, "outer", nullptr, 0);
             // Taken off before anything else happens, because the hook would otherwise also
             // answer the errors of the following cases.
             T_SetErrorHook(nullptr);
             return testkit::prompt() == "outer"; }, 17400},
        {"prompt charsets out of range", [] {
             // The settings outlast the call that makes them, so the case puts both back to 0
             // before it returns. The rows after it depend on that.
             T_SetErrorSysCharset(0xFFFFFFFF, 0);
             T_SetErrorDefCharset(1012);
             // Text and file are both too long for a prompt, so the shortening has to work while
             // the configured charsets are unusable.
             T_SetLastErrorEx(17400, std::string(400, 't').c_str(), 0, std::string(300, 'f').c_str(), 1);
             char b[16];
             T_GetLastErrorPromptEx(b, sizeof b, 0xFFFFFFFF);
             T_SetErrorSysCharset(0, 0);
             T_SetErrorDefCharset(0);
             return strlen(b) < sizeof b; }, 17400},
        {"map of a huge error", [] { errno = 5; unsigned long r = T_MapSystemError(0xFFFFFFFF); errno = 0; return r == 0; }},
        {"cancel a file error not recorded", [] { T_CancelFileError(0xFFFFFFFF); return T_ExistError(0, 1) == 0; }},
        {"unlock more than locked", [] {
             // Nothing is locked at this point. A lock count that simply went down to -2 could
             // leave recording switched off or out of balance, so a plain error is set next and
             // must arrive.
             T_UnlockError(); T_UnlockError();
             T_SetLastError(17400, nullptr, nullptr, 0);
             return T_GetLastError() == 17400; }},
    });
    // a shortened prompt never splits a character nor passes the buffer
    std::vector<Case> sizes;
    // The sizes are both odd and even because they leave different room: size 4 has 3 bytes for
    // text, which hold one whole pair and half of another, while size 5 has room for exactly two
    // pairs.
    for (int size = 2; size <= 9; ++size)
        sizes.push_back({"prompt of double-byte text into " + std::to_string(size) + " bytes", [size] {
                             // Five pairs are 10 bytes, more than the 8 that the largest of these
                             // buffers can hold beside its NUL, so the prompt is shortened at each
                             // size.
                             T_SetLastErrorEx(17400, "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1", 1, nullptr, 0);
                             testkit::GuardBuffer b(size);
                             T_GetLastErrorPrompt(b.data(), size);
                             const int n = static_cast<int>(strlen(b.data()));
                             // The first operand asks for the terminator within the buffer. The
                             // second asks for a cut between characters, since T_TruncateStr would
                             // return less than n if a lone lead byte stood at the end.
                             return n < size && T_TruncateStr(b.data(), n, 1) == n; }, 17400});
    run(sizes);
}

// The functions share the code 17400 and are told apart by their marks: 200 for holding a mutex,
// 202 for creating an event, 203 for sending and raising, 204 for waiting and checking. A null
// mutex is no error when created or held, whereas a null event is refused.
TEST(BadInput, Locks)
{
    run({
        {"create mutex null", [] { return T_CreateCritMutex(nullptr, 1) == 1; }, kNothing},
        {"hold null mutex", [] { return T_HoldCritMutex(nullptr) == 1; }, kNothing},
        {"hold uncreated mutex", [] { tagCRITMUTEX m = {}; return T_HoldCritMutex(&m) == 0; }, 17400, 200},
        {"release, protect, close null and uncreated", [] {
             // A zero-filled record is what "uncreated" means here. The release, protect and close
             // calls must neither fault on it nor change its state.
             tagCRITMUTEX m = {};
             T_ReleaseCritMutex(nullptr); T_ReleaseCritMutex(&m);
             T_ProtectCritMutex(nullptr); T_ProtectCritMutex(&m);
             T_CloseCritMutex(nullptr); T_CloseCritMutex(&m);
             return m.state == 0; }},
        {"create event null", [] { return T_CreateCritEvent(nullptr, 0) == 0; }, 17400, 202},
        {"send on uncreated event", [] {
             // The mutex is created properly, so the uncreated event is the only thing wrong. Both
             // calls have to return 0, and the result is kept until the mutex has been closed.
             tagCRITMUTEX m = {}; tagCRITEVENT e = {};
             T_CreateCritMutex(&m, 1);
             bool ok = T_SendCritEvent(&e, &m) == 0 && T_RaiseCritEvent(&e, &m) == 0;
             T_CloseCritMutex(&m);
             return ok; }, 17400, 203},
        {"send with null event and mutex", [] { return T_SendCritEvent(nullptr, nullptr) == 0; }, 17400, 203},
        {"send with uncreated mutex", [] {
             // The other way round: the event is good and the mutex uncreated. The mark is the
             // same 203, so a failed send does not say which of its two arguments was refused.
             tagCRITMUTEX m = {}; tagCRITEVENT e = {};
             T_CreateCritEvent(&e, 0);
             bool ok = T_SendCritEvent(&e, &m) == 0;
             T_CloseCritEvent(&e);
             return ok; }, 17400, 203},
        {"wait with null event", [] {
             // The mutex is created and held when the wait is called, which leaves the null event
             // as the only cause of failure. It is released and closed whatever the outcome, and
             // these calls must not disturb the recorded mark.
             tagCRITMUTEX m = {};
             T_CreateCritMutex(&m, 1);
             T_HoldCritMutex(&m);
             bool ok = T_WaitCritEvent(nullptr, &m, 0) == 0 && T_CheckCritEvent(nullptr, &m, 0) == 0;
             T_ReleaseCritMutex(&m);
             T_CloseCritMutex(&m);
             return ok; }, 17400, 204},
        {"wait with uncreated records", [] {
             // Both records are zero-filled and the callback arguments are null. The call has to
             // refuse the records instead of waiting on them.
             tagCRITMUTEX m = {}; tagCRITEVENT e = {};
             return T_WaitCritEventEx(&e, &m, 0, nullptr, nullptr) == 0; }, 17400, 204},
        {"hold after a double close", [] {
             // The first close must put the record back into the uncreated state, so that the
             // second one does nothing and a later hold fails exactly as it does on a record that
             // was never created, with mark 200.
             tagCRITMUTEX m = {};
             T_CreateCritMutex(&m, 0);
             T_CloseCritMutex(&m);
             T_CloseCritMutex(&m);
             return T_HoldCritMutex(&m) == 0; }, 17400, 200},
        {"send after the event was closed twice", [] {
             // The same for an event, with a mutex that stays alive. After two closes the event
             // counts as uncreated and the send fails with mark 203.
             tagCRITMUTEX m = {};
             tagCRITEVENT e = {};
             T_CreateCritMutex(&m, 1);
             T_CreateCritEvent(&e, 1);
             T_CloseCritEvent(&e);
             T_CloseCritEvent(&e);
             const bool ok = T_SendCritEvent(&e, &m) == 0;
             T_CloseCritMutex(&m);
             return ok; }, 17400, 203},
        {"close null and uncreated events", [] {
             tagCRITEVENT e = {};
             T_CloseCritEvent(nullptr); T_CloseCritEvent(&e);
             return e.state == 0; }},
    });
}

namespace {

// node has to stay the first member. The tree knows only node addresses, and item_order turns such
// an address back into an Item by a plain cast, which is right only at offset 0.
struct Item {
    tagS_AVLNode node;
    int key;
};
// Negative, zero or positive as the key of a is below, equal to or above that of b. The difference
// is sound for the small keys used here; keys far apart with opposite signs would overflow int.
int NUVCALL item_order(tagS_AVLNode const *a, tagS_AVLNode const *b)
{
    return reinterpret_cast<const Item *>(a)->key - reinterpret_cast<const Item *>(b)->key;
}

} // namespace

// Works on a tree of one node that lives on the stack. The cases share it, and each one that is
// refused must leave root where it is, because the next rows rely on it.
TEST(BadInput, AVLTree)
{
    // A node without children and with balance value 0, so it is a complete tree by itself and
    // root can point to it without an insert.
    Item one = {{nullptr, nullptr, 0}, 1};
    tagS_AVLNode *root = &one.node;
    run({
        {"search null root", [] { return T_AVLSearchTree(nullptr, nullptr, "k") == nullptr; }, kNothing},
        {"search without comparison", [&] { return T_AVLSearchTree(root, nullptr, "k") == nullptr; }, kNothing},
        {"insert node with null root address", [&] { return T_AVLInsertNode(nullptr, item_order, &one.node) == 0; }},
        {"insert null node", [&] { return T_AVLInsertNode(&root, item_order, nullptr) == 0 && root == &one.node; }},
        {"insert without comparison", [&] {
             // two ends with the case. A call that linked it in spite of the missing comparison
             // would leave the tree pointing at a dead local, so root must still be the first
             // node.
             Item two = {{nullptr, nullptr, 0}, 2};
             return T_AVLInsertNode(&root, nullptr, &two.node) == 0 && root == &one.node; }},
        {"find-or-make with null root address", [] { return T_AVLInsertTree(nullptr, nullptr, nullptr, nullptr, "k") == nullptr; }},
        {"find-or-make without comparison", [&] { return T_AVLInsertTree(&root, nullptr, nullptr, nullptr, "k") == nullptr; }},
        {"delete with null root address and empty tree", [] {
             // An empty tree is a valid root address holding null, while the first call gets no
             // root address at all. Neither has anything to delete.
             tagS_AVLNode *empty = nullptr;
             T_AVLDeleteNode(nullptr, nullptr, nullptr, nullptr, nullptr);
             T_AVLDeleteNode(&empty, nullptr, nullptr, nullptr, nullptr);
             return empty == nullptr; }},
        {"delete by key without comparison", [&] {
             // A key without a comparison cannot be matched with a node, so nothing may be
             // removed, the root included.
             T_AVLDeleteNode(&root, nullptr, "k", nullptr, nullptr);
             return root == &one.node; }},
        {"delete, verify, travel, chain null tree", [] {
             // A null tree is an empty tree, not an error. Travelling it therefore returns 1, the
             // verification finds no offending node and returns null, and the chain calls return
             // an empty chain. No code may be recorded.
             T_AVLDeleteTree(nullptr, nullptr, nullptr);
             return T_AVLVerifyTree(nullptr, item_order) == nullptr && T_AVLTravelTree(nullptr, nullptr, nullptr, 0) == 1 &&
                    T_AVLChainizeTree(nullptr, 0) == nullptr && T_AVLForwardChain(nullptr) == nullptr &&
                    T_AVLReleaseChain(nullptr, nullptr, nullptr, 1) == nullptr; }, kNothing},
        {"verify without comparison", [&] { return T_AVLVerifyTree(root, nullptr) == nullptr; }},
    });
}

// The refusals share the code 17496 and differ in the mark, which belongs to the function: 1 for
// alloc, 2 for realloc, 3 for increase, 4 for clone, 5 for resize, and 6 to 10 for the trace
// forms.
TEST(BadInput, Memory)
{
    // In the row that increases beyond 32 bits, 16 + 0xFFFFFFF8 wraps to 8, so an unchecked sum
    // would ask for a block smaller than the old one. The block is passed straight from T_MemAlloc
    // and no pointer to it is kept, so the failing call itself has to free it.
    run({
        {"alloc 0", [] { return T_MemAlloc(0, 1) == nullptr; }, 17496, 1},
        {"alloc huge", [] { return T_MemAlloc(0xFFFFFFFF, 0) == nullptr && T_MemOverflow(1); }},
        {"realloc 0", [] { return T_MemRealloc(nullptr, 0) == nullptr; }, 17496, 2},
        {"realloc huge keeps the block", [] {
             // A failed realloc leaves the old block with the caller, who frees it here. This
             // differs from increase and resize, which give the block up when they fail.
             void *b = T_MemAlloc(8, 1);
             bool ok = T_MemRealloc(b, 0xFFFFFFF0) == nullptr;
             T_MemFree(b);
             return ok; }},
        {"clone null", [] { return T_MemClone(nullptr, 8) == nullptr; }, 17496, 4},
        {"clone 0", [] { char c = 1; return T_MemClone(&c, 0) == nullptr; }, 17496, 4},
        {"free null", [] { return T_MemFree(nullptr) == nullptr; }, kNothing},
        {"trace alloc 0", [] { return T_MemTraceAlloc(0, 0, "f.cpp", 3) == nullptr; }, 17496, 6},
        {"trace realloc 0", [] { return T_MemTraceRealloc(nullptr, 0, "f.cpp", 3) == nullptr; }, 17496, 7},
        {"trace clone null", [] { return T_MemTraceClone(nullptr, 4, nullptr, 0) == nullptr; }, 17496, 9},
        {"move with null ends", [] {
             // The result is the target in both calls, whichever end is null. The huge length of
             // the second one must not matter, because without a source nothing is copied.
             char b[2] = "a";
             return T_MemMove(nullptr, b, 1) == nullptr && T_MemMove(b, nullptr, 0xFFFFFFFF) == b && b[0] == 'a'; }, kNothing},
        {"increase by 0 without block", [] { return T_MemIncrease(nullptr, 0, 0, 0) == nullptr; }, 17496, 3},
        {"increase beyond 32 bits frees", [] { return T_MemIncrease(T_MemAlloc(16, 0), 16, 0xFFFFFFF8, 1) == nullptr; }},
        {"trace increase by 0", [] { return T_MemTraceIncrease(nullptr, 4, 0, 0, "f.cpp", 1) == nullptr; }, 17496, 8},
        {"resize null block address", [] {
             // reached starts at 9 so that the check for 0 shows that the failing call really
             // wrote it.
             unsigned int reached = 9;
             return T_MemResize(nullptr, 16, 0, &reached) == 0 && reached == 0; }, 17496, 5},
        {"resize to 0 frees", [] {
             // Resizing to 0 frees the block and sets the pointer to null but returns 0 and
             // records an error. The case therefore does not free b afterwards.
             void *b = T_MemAlloc(8, 0);
             return T_MemResize(&b, 0, 0, nullptr) == 0 && b == nullptr; }, 17496, 5},
        {"resize huge with granularity", [] {
             // Rounded up to a multiple of 16384 in 32 bits, 0xFFFFFFFF wraps round to 0. The call
             // has to notice this instead of granting an empty block, and on failure it frees the
             // old one and clears both outputs.
             void *b = T_MemAlloc(8, 0);
             unsigned int reached = 9;
             return T_MemResize(&b, 0xFFFFFFFF, 16384, &reached) == 0 && b == nullptr && reached == 0; }},
        {"trace resize to 0", [] { return T_MemTraceResize(nullptr, 0, 0, nullptr, "f.cpp", 1) == 0; }, 17496, 10},
        {"page alloc of nothing gives a page", [] {
             // A request for nothing is rounded up to one whole unit and not refused, unlike
             // T_MemAlloc(0, 1). The size reached must be one page.
             unsigned int reached = 0;
             void *b = T_MemPagealloc(nullptr, 0, 0, &reached);
             T_MemFree(b);
             return b && reached == T_MemPagesize(); }, kNothing},
        {"kilo alloc huge", [] { return T_MemKiloalloc(nullptr, 0, 0xFFFFFFFF, nullptr) == nullptr; }},
        {"trace page and kilo alloc of nothing give a unit", [] {
             // The blocks are freed first and only the pointer values are tested afterwards, which
             // keeps the test free of leaks whatever the result.
             void *p = T_MemTracePagealloc(nullptr, 0, 0, nullptr, "f.cpp", 1);
             void *k = T_MemTraceKiloalloc(nullptr, 0, 0, nullptr, nullptr, 0);
             T_MemFree(p);
             T_MemFree(k);
             return p && k; }, kNothing},
    });
}

TEST(BadInput, MemoryTraceNames)
{
    // names beyond what the trace keeps are simply not traced
    ASSERT_EQ(1, T_MemTraceStart());
    run({
        {"traced blocks under odd source names", [] {
             // Collects the blocks so that they all stay allocated until the trace has been
             // printed.
             std::vector<void *> blocks;
             // The lengths lie on both sides of 128 and include the empty name and one far too
             // long. For each of them three blocks remain in the list, so 18 in all.
             for (size_t n : {0u, 1u, 127u, 128u, 129u, 1000u}) {
                 // The string ends with each turn of the loop, while its blocks live on. When the
                 // trace is printed, the name pointers that were passed no longer refer to living
                 // text.
                 const std::string file(n, 'f');
                 // A line number of -1 and one of 0x7FFFFFFF in the next call take the line field
                 // to its ends.
                 blocks.push_back(T_MemTraceAlloc(8, 1, file.c_str(), -1));
                 blocks.push_back(T_MemTraceClone(blocks.back(), 8, file.c_str(), 0x7FFFFFFF));
                 // Replaces the clone in the list with its reallocated successor. Pushing the
                 // result instead would leave the old pointer in the list, and the loop at the end
                 // would free a block that is already gone.
                 blocks.back() = T_MemTraceRealloc(blocks.back(), 100, file.c_str(), 3);
                 // An increase that starts from a null block of 0 bytes acts as an allocation,
                 // here of 16 bytes.
                 blocks.push_back(T_MemTraceIncrease(nullptr, 0, 16, 1, file.c_str(), 1));
             }
             // The pointers are checked before they are freed, and the answer is held until all of
             // them have been released.
             bool all = true;
             for (void *b : blocks) all = all && b != nullptr;
             // Called while the blocks are still outstanding, so that the print has entries with
             // these odd names to show.
             T_MemTracePrint();
             for (void *b : blocks) T_MemFree(b);
             return all; }},
        {"traced resize to huge keeps nothing", [] {
             // A traced resize that fails must free the block and clear both outputs, exactly like
             // the untraced form. No free follows here either.
             void *b = T_MemTraceAlloc(8, 0, "x.cpp", 1);
             unsigned int reached = 5;
             return T_MemTraceResize(&b, 0xFFFFFFFF, 16384, &reached, "x.cpp", 2) == 0 && b == nullptr && reached == 0; }},
    });
    // Ends the trace begun above, so that the tests that follow allocate without it.
    T_MemTraceClose();
}

// Uses two pools: one built with unit 1, which serves requests of different sizes, and one built
// with unit 16, which takes only that size. The rows in between must not harm them, because later
// rows allocate from them again.
TEST(BadInput, MemoryPools)
{
    // The -5 is a negative value in an argument where other calls pass 0, and the pool must still
    // be built.
    tagHTMPOOL *pool = T_MemPoolBuild(1, 4096, -5, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, pool);
    // Holds units of 16 bytes. That is why a request for 20 is refused below with mark 14, while
    // one for 16 is served.
    tagHTMPOOL *items = T_MemPoolBuild(16, 10, 0, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, items);
    run({
        {"build with no items", [] { return T_MemPoolBuild(0, 100, 0, nullptr, nullptr, 0) == nullptr; }, 17496, 11},
        {"build overflowing 32 bits", [] {
             // The address 1 cannot be read, so the call faults if it follows the old value of
             // this output. 0x10000 x 0x10000 is 2 to the power 32 and wraps to 0 in 32 bits; the
             // build must refuse it and set the output to null.
             unsigned int *growth = reinterpret_cast<unsigned int *>(1);
             return T_MemPoolBuild(0x10000, 0x10000, 0, &growth, nullptr, 0) == nullptr && growth == nullptr; }, 17496, 11},
        {"build just below 4 GiB", [] { return T_MemPoolBuild(0xFFFFFFFF, 1, 0, nullptr, nullptr, 0) == nullptr; }},
        {"allot from null pool", [] { return T_MemPoolAllot(nullptr, 8, 0, 0) == nullptr; }, 17496, 12},
        {"allot 0", [&] { return T_MemPoolAllot(pool, 0, 0, 0) == nullptr; }, 17496, 12},
        {"allot huge", [&] { return T_MemPoolAllot(pool, 0xFFFFFFFF, 1, 0) == nullptr; }},
        {"allot huge unaligned", [&] { return T_MemPoolAllot(pool, 0xFFFFFFFD, 0, 1) == nullptr; }},
        {"allot with alignment code out of range", [&] {
             // An alignment code that makes no sense must still lead to a usable block. Its first
             // byte is read to show that the memory is there and has been zeroed.
             char *p = static_cast<char *>(T_MemPoolAllot(pool, 3, 1, 0xFFFFFFFF));
             return p && p[0] == 0; }},
        {"allot other than the item size", [&] { return T_MemPoolAllot(items, 20, 0, 0) == nullptr; }, 17496, 14},
        {"reuse into null pool and null item", [&] {
             // x does not come from any pool. After the two refused calls an allotment must not
             // hand out its address, which would happen if it had been put on a list for reuse.
             int x = 0;
             return T_MemPoolReuse(nullptr, &x) == nullptr && T_MemPoolReuse(items, nullptr) == nullptr &&
                    T_MemPoolAllot(items, 16, 0, 0) != &x; }},
        {"reset and close null", [] { T_MemPoolReset(nullptr, 1); T_MemPoolClose(nullptr); return true; }, kNothing},
    });
    T_MemPoolClose(items);
    T_MemPoolClose(pool);
}

// Covers the creation of threads, the handles to them, and the per-thread instances. An output
// that must be reset starts out as an unlikely value, so that an untouched one is noticed.
TEST(BadInput, ThreadsAndTLS)
{
    // Static, so that the lambdas can use it without a capture, and therefore zero at the start.
    // The rows that pass it do so without a place for the result, or ask to walk or free instances
    // it does not have.
    static unsigned long key;
    run({
        {"thread without routine", [] {
             // h starts as an address that cannot be read, so a call that tried to use or release
             // the old value would fault.
             tagHTTHREAD *h = reinterpret_cast<tagHTTHREAD *>(1);
             return T_CreateNewThread(nullptr, nullptr, 4, &h) == 0; }, 17496, 30},
        {"null thread handles", [] {
             // Quoting a null handle must set the copy to null. The exit code, on the other hand,
             // stays at 7: cleaning a null handle reports success but has no code to deliver.
             tagHTTHREAD *copy = reinterpret_cast<tagHTTHREAD *>(1);
             unsigned short exit_code = 7;
             T_QuoteThreadHandle(nullptr, &copy);
             T_QuoteThreadHandle(nullptr, nullptr);
             T_CloseThreadHandle(nullptr);
             return copy == nullptr && T_CheckThreadActive(nullptr) == 0 && T_TerminateThread(nullptr) == 0 &&
                    T_CleanDefunctThread(nullptr, &exit_code) == 1 && exit_code == 7; }, kNothing},
        {"set TLS with null key", [] { return T_SetTLSInst(nullptr, 1, nullptr) == 0; }, 17496, 50},
        {"get TLS with null key", [] { unsigned long v = 0; return T_GetTLSInst(nullptr, &v) == 0; }, 17496, 51},
        {"get TLS into null", [] { return T_GetTLSInst(&key, nullptr) == 0; }, 17496, 51},
        {"TLS pointer of null key", [] { return T_GetTLSInstPtr(nullptr) == reinterpret_cast<void *>(0xFFFFFFFF); }, 17496, 52},
        {"enumerate and free with nulls", [] {
             // Walking without a callback and freeing without a thread id have to return quietly,
             // for a null key as well as for a key that holds nothing.
             T_EnumTLSInst(nullptr, nullptr);
             T_EnumTLSInst(&key, nullptr);
             T_FreeTLSInst(&key, nullptr);
             return true; }},
        {"routine ids into nulls", [] { return T_GetThreadRoutineID(nullptr, nullptr) == 1; }, kNothing},
        {"thread with a parameter block too large to copy", [] {
             // The array has 16 bytes while the stated size is 0x7FFFFFFF. The call has to give up
             // before it copies, because reading that much would run far past the array.
             char parameter[16] = {};
             tagHTTHREAD *h = reinterpret_cast<tagHTTHREAD *>(1);
             return T_CreateNewThread([](void *) -> unsigned short { return 0; }, parameter, 0x7FFFFFFF, &h) == 0; }},
        {"TLS instance of a freeing destructor with value 0", [] {
             // A key of its own, so that the freeing destructor set here cannot reach instances of
             // another case. With the value 0 the destructor is left with a null pointer, which
             // must be harmless.
             static unsigned long k;
             const bool ok = T_SetTLSInst(&k, 0, T_TLS_MEMFREE) == 1;
             T_FreeTLSInst(&k, nullptr);
             return ok; }},
        {"free every instance of a thread that has none", [] {
             // Runs on a new thread, because the test thread may hold instances by now. A null key
             // stands for all instances of the thread, and with none present the call still
             // reports the id of the calling thread.
             return testkit::on_thread([] {
                 unsigned long id = 0;
                 T_FreeTLSInst(nullptr, &id);
                 T_FreeTLSInst(nullptr, nullptr);
                 return id == GetCurrentThreadId() ? 1ul : 0ul; }) == 1; }},
        {"routine ids of every kind of value", [] {
             // The two variables start at 5, a value that none of the calls below sets, so that an
             // untouched output would show.
             unsigned long routine = 5, process = 5;
             // Extreme values and zeros are accepted alike. Only the last pair is read back, so it
             // has to be the last one set.
             const bool set = T_SetThreadRoutineID(0xFFFFFFFF, 0xFFFFFFFF) == 1 && T_SetThreadRoutineID(0, 0) == 1 &&
                              T_SetThreadRoutineID(0xFFFFFFFE, T_GetCurrentProcessID()) == 1;
             T_GetThreadRoutineID(&routine, &process);
             // Puts the ids back to 0, so that the later tests on this thread do not inherit them.
             T_SetThreadRoutineID(0, 0);
             return set && routine == 0xFFFFFFFE && process == T_GetCurrentProcessID(); }},
        {"stack size of any value", [] { return T_SetThreadStackSize(-1) == 0 && T_SetThreadStackSize(0x7FFFFFFF) == 0; }},
    });
}

TEST(BadInput, ThreadWithNegativeParameterSize)
{
    // a negative size counts as none: the routine sees no parameter block
    static volatile LONG saw_null = 0;
    // h has to start as null and is filled in by the creating call. The flag above is static
    // because the routine has no capture, which it needs to be passed as a plain function pointer.
    tagHTTHREAD *h = nullptr;
    int parameter = 5;
    // Creates the thread with a real parameter pointer but the size -100. Taken as unsigned, the
    // size would ask for a copy of almost 4 GiB; taken as no size, the routine gets null instead
    // of the pointer.
    const unsigned long id = T_CreateNewThread([](void *p) -> unsigned short {
        // The comparison is stored instead of being asserted, because the routine runs on another
        // thread and the check is left to the test thread.
        saw_null = p == nullptr;
        return 3;
    }, &parameter, -100, &h);
    // Stops the test when no thread was started, since the loop below would then poll a null
    // handle.
    ASSERT_NE(0ul, id);
    unsigned short code = 0;
    // Waits up to 500 x 10 ms, five seconds, for the thread to end. If it does not, code keeps its
    // 0 and the next expectation fails, so the loop needs no check of its own.
    for (int i = 0; i < 500 && !T_CleanDefunctThread(h, &code); ++i) Sleep(10);
    // Also shows that the routine ran to its return statement, so the flag tested next has been
    // written by then.
    EXPECT_EQ(3, code);
    EXPECT_EQ(1, saw_null);
}

// Covers decoding and encoding of single characters. The decoders return 0 and set the length to 0
// on null, the encoders return 0 and leave an empty output, and neither counts as an error to be
// recorded; only the charset settings do that.
TEST(BadInput, Charsets)
{
    std::vector<Case> table = {
        {"assign locale charset 4", [] { return T_AssignCharset(4, 1) == 0 && T_LocaleCharset(0) == 1; }, 17400, 300},
        {"assign locale charset all ones", [] { return T_AssignCharset(0xFFFFFFFF, 0) == 0; }, 17400, 300},
        {"path charset 0", [] { return T_SetPathPanCharset(0, 1) == 0; }, 17400, 301},
        {"path charset 1012", [] { return T_SetPathPanCharset(1012, 0) == 0; }, 17400, 301},
        {"path charset all ones", [] { return T_SetPathPanCharset(0xFFFFFFFF, 1) == 0; }, 17400, 301},
        {"decoders of null", [] {
             // Four separate counters, each starting at 9, show that each decoder resets its own.
             // With one shared counter the first call would hide a later one that leaves it alone.
             unsigned int n = 9, m = 9, k = 9, l = 9;
             return T_GB18030ToUnicode(nullptr, &n) == 0 && n == 0 && T_BIG5ToUnicode(nullptr, &m) == 0 && m == 0 &&
                    T_UTF8ToUnicode(nullptr, &k) == 0 && k == 0 && T_LocalToUnicode(nullptr, &l, 1) == 0 && l == 0; }, kNothing},
        {"decoders without length", [] {
             // The length output is optional. The bytes B0 A1 are U+554A in GB18030, so the right
             // code must come back even though nobody asks for the length.
             char a[] = "\xB0\xA1";
             return T_GB18030ToUnicode(a, nullptr) == 0x554A && T_CodeToSequence(a, nullptr, 1) == 9282; }, kNothing},
        {"encoders without output", [] {
             // The encoders also return their result without an output, here the same pair in the
             // other direction. 0x110000 is the first number after the last Unicode code point,
             // 0x10FFFF, and must give 0.
             return T_UnicodeToGB18030(0x554A, nullptr) == 0xB0A1 && T_UnicodeToBIG5(0x110000, nullptr) == 0 &&
                    T_UnicodeToUTF8(0xFFFFFFFF, nullptr) == 0 && T_SequenceToCode(0xFFFFFFFF, nullptr, 1) == 0; }, kNothing},
        {"encoders beyond Unicode", [] {
             // The output is filled with letters first, so that out[0] == 0 proves that the
             // failing encoder cleared it. Otherwise a caller would append the bytes of an earlier
             // character.
             char out[8] = "xxxxxxx";
             return T_UnicodeToGB18030(0x110000, out) == 0 && out[0] == 0 && T_UnicodeToUTF8(0x7FFFFFFF, out) == 0 &&
                    out[0] == 0; }, kNothing},
        {"sequence numbers out of range", [] {
             // Tries the largest number in each of the three charsets, and must get 0 instead of
             // an index beyond the tables.
             char out[8] = "xxxxxxx";
             return T_SequenceToCode(0xFFFFFFFF, out, 3) == 0 && out[0] == 0 && T_SequenceToCode(0xFFFFFF, out, 2) == 0 &&
                    T_SequenceToCode(0xFFFFFFFF, out, 1) == 0; }, kNothing},
    };
    for (unsigned int cs : kBadCharsets)
        table.push_back({"conversions in a charset out of range", [cs] {
                             // The pair would be one character in charset 1. In an unknown charset
                             // it must not be taken as one.
                             char in[] = "\xB0\xA1";
                             char out[8] = "xxxxxxx";
                             unsigned int n = 9;
                             const bool decoded = T_LocalToUnicode(in, &n, cs) == 0 && n == 0;
                             const bool encoded = T_UnicodeToLocal(0x41, out, cs) == 0 && out[0] == 0;
                             // Numbering works byte by byte when the charset is unknown: the
                             // result is the first byte, 0xB0, with length 1. In the other
                             // direction 300 does not fit into a byte, so it gives 0 and an empty
                             // output.
                             const bool sequence = T_CodeToSequence(in, &n, cs) == 0xB0 && n == 1 &&
                                                   T_SequenceToCode(300, out, cs) == 0 && out[0] == 0;
                             return decoded && encoded && sequence; }, kNothing});
    // a character cut by the NUL that ends the text right before the guard page
    const struct { const char *bytes; size_t n; unsigned int cs; } cut[] = {
        {"\x81", 1, 1}, {"\x81\x30", 2, 1}, {"\x81\x30\x81", 3, 1}, {"\xA4", 1, 2},
        {"\xF0", 1, 3}, {"\xF0\x9F", 2, 3}, {"\xF0\x9F\x98", 3, 3}, {"\xED\xA0", 2, 3}, {"\xE4", 1, 3},
    };
    // A decoder that trusts the lead byte reads too far: for "\x81" the NUL is the second byte and
    // the third is already unreadable, while the lead byte may announce four.
    for (const auto &c : cut)
        table.push_back({"decoding a character cut at the end, charset " + std::to_string(c.cs) + ", " +
                             std::to_string(c.n) + " bytes", [c] {
                             // Lives in the lambda, so that the buffer exists for as long as the
                             // calls read from it.
                             Edge e;
                             char *t = e.terminated(c.bytes, c.n);
                             unsigned int n = 0, m = 0;
                             const unsigned long code = T_LocalToUnicode(t, &n, c.cs);
                             const unsigned long seq = T_CodeToSequence(t, &m, c.cs);
                             // A cut character has no code, but its sequence number is not 0 and
                             // its length is at least 1. A loop that steps through a text by this
                             // length therefore moves on, and as m does not exceed c.n, it does
                             // not step over the NUL.
                             return code == 0 && n <= c.n && seq != 0 && m >= 1 && m <= c.n; }, kNothing});
    run(table);
}

// Covers the conversions between charsets: single codes, whole texts, streams, results in new
// memory, and conversions in place. The rows from null arguments come first, then bad charsets,
// tight buffers, default sizes and cut sources.
TEST(BadInput, Transcoding)
{
    std::vector<Case> table = {
        {"code of null source", [] { char out[16]; return T_TranslateCode(nullptr, 1, out, 3, 0, nullptr) == 0; }},
        {"code into null target", [] { char s[] = "\xB0\xA1"; return T_TranslateCode(s, 1, nullptr, 3, 0, nullptr) == 2; }},
        {"text into null", [] { char s[] = "a"; return T_TranslateText(s, 1, nullptr, 3, 0, 10) == 0; }, kNothing},
        {"text of null and empty", [] {
             // A null text and an empty text give the same result: return value 1 and an empty
             // target.
             char out[4] = "xx", e[] = "";
             const bool null_ok = T_TranslateText(nullptr, 1, out, 3, 0, 4) == 1 && out[0] == 0;
             // Put back to a letter, so that the second check cannot be met by the NUL the first
             // call wrote.
             out[0] = 'x';
             return null_ok && T_TranslateText(e, 1, out, 3, 0, 4) == 1 && out[0] == 0; }, kNothing},
        {"stream into null", [] { char s[] = "a"; return T_ConvertStream(s, 1, nullptr, 3, 10, 0) == -1; }, 17489},
        {"transform of null", [] {
             // The result pointer starts as an unreadable address and has to be null after the
             // failure, because a caller would free or read whatever it finds there.
             char *r = reinterpret_cast<char *>(1);
             return T_TransformText(nullptr, 1, 3, &r, 0) == 0 && r == nullptr; }},
        {"transform without result pointer", [] { char s[] = "a"; T_TransformText(s, 1, 3, nullptr, 0); return true; }},
        {"change of null and empty", [] { char e[] = ""; return T_ChangeCharset(nullptr, 1, 3, 10, 0) == 0 && T_ChangeCharset(e, 1, 3, 10, 0) == 0; }},
        {"desurrogate null", [] { return T_DesurrogateUTF8(nullptr) <= 0; }},
        {"charsub code above a byte", [] { return T_CharsubToUnicode(0x100, 1252) == 0; }},
        {"unknown charsub", [] { return T_CharsubToUnicode(0xE9, 9999) == 0 && T_CharsubToUnicode(0x41, 9999) == 0x41; }},
        {"unknown charsub from Unicode", [] { return T_UnicodeToCharsub(0xE9, 0xFFFFFFFF) == 0; }},
        {"charsub into null", [] { return T_CharsubToCharset(0xE9, 1252, nullptr, 3) >= 0 && T_CharsubToCharset(0xE9, 9999, nullptr, 2) == 0; }},
        {"unknown charsub into a charset", [] { char out[8] = "xx"; return T_CharsubToCharset(0xE9, 9999, out, 3) == 0 && out[0] == 0; }},
        {"charset to charsub of null", [] { unsigned int n = 9; return T_CharsetToCharsub(nullptr, 3, &n, 1252) == 0; }},
        {"charset to charsub without length", [] { char s[] = "\xC3\xA9"; return T_CharsetToCharsub(s, 3, nullptr, 1252) == 0xE9; }},
        {"translate charsub into null", [] { return T_TranslateCharsub(0xE9, 9999, nullptr, 3, TRANS_REFERENCE) == 0; }},
        {"charsub texts of null", [] {
             return T_ChangeCharsub(nullptr, 1252, 3, 10, 0) == 0 && T_RevertCharsub(nullptr, 3, 1252, 10, 0) == 0; }},
        {"recognise null names", [] {
             // An unknown name must reset the charset output to 0, even when there is no name at
             // all.
             unsigned int cs = 9;
             return T_RecogniseCharsub(nullptr, nullptr) == 0 && T_RecogniseCharsub(nullptr, &cs) == 0 && cs == 0; }},
        {"recognise a name of 5000 bytes", [] {
             // Far longer than any charset name. It must be rejected without being copied into a
             // small buffer of fixed size.
             unsigned int cs = 9;
             std::string n(5000, 'c');
             return T_RecogniseCharsub(&n[0], &cs) == 0 && cs == 0; }},
    };
    // charsets out of range on either side
    for (unsigned int bad : kBadCharsets)
        table.push_back({"conversions with charset " + std::to_string(bad), [bad] {
                             // The bad charset is used as source, as target and on both sides. No
                             // particular result is asked for, because only the lack of a fault
                             // and a terminated output count here.
                             char s[] = "a\xB0\xA1", out[64];
                             T_TranslateCode(s, bad, out, 3, 0, nullptr);
                             T_TranslateCode(s, 1, out, bad, TRANS_REFERENCE, nullptr);
                             T_TranslateText(s, bad, out, 1, 0, sizeof out);
                             T_TranslateText(s, 1, out, bad, 0, sizeof out);
                             T_ConvertStream(s, bad, out, bad, sizeof out, 0);
                             // The conversions in place are told they have 64 bytes, so the string
                             // really has to have them. resize fills the rest with NULs and leaves
                             // the text itself unchanged.
                             std::string t(s);
                             t.resize(64);
                             T_ChangeCharset(&t[0], bad, 3, 64, 0);
                             T_ChangeCharsub(&t[0], bad, bad, 64, 0);
                             T_RevertCharsub(&t[0], bad, bad, 64, TRANS_REFERENCE);
                             return strlen(out) < sizeof out; }});
    // outputs that end at a guard page, of every size from 1 to 12
    for (long size = 1; size <= 12; ++size)
        table.push_back({"text into " + std::to_string(size) + " bytes", [size] {
                             // Starts with two whole pairs and goes on with bytes that are cut or
                             // do not belong together, so the conversions meet good characters and
                             // replacements within a few bytes of the buffer's end.
                             char s[] = "\xB0\xA1\xB0\xA1\x81\x30\x81\xE4\xB8";
                             // Made in the exact size that is passed on, so that the first byte
                             // written beyond it lands on the guard page.
                             testkit::GuardBuffer out(size);
                             T_TranslateText(s, 1, out.data(), 3, TRANS_REFERENCE, size);
                             T_ConvertStream(s, 1, out.data(), 2, size, 0);
                             T_TranslateText(s, 3, out.data(), 1, TRANS_TRADITIONAL, size);
                             // Judges only what the last conversion left. The two before it
                             // overwrite each other, and for them the guard page is the check.
                             return strlen(out.data()) < static_cast<size_t>(size); }});
    // The same sizes for conversions in place, where the growing result and the source that is
    // still to be read share one buffer.
    for (long size = 1; size <= 12; ++size)
        table.push_back({"in place within " + std::to_string(size) + " bytes", [size] {
                             const char *texts[] = {"\xB0\xA1\xB0\xA1", "na\xEFve", "\xE9t\xE9"};
                             bool kept = true;
                             for (const char *text : texts) {
                                 const size_t n = strlen(text);
                                 // A text that does not fit with its NUL is left out. They need 5,
                                 // 6 and 4 bytes, so the sizes 1 to 3 try none of them and size 4
                                 // tries only the last one.
                                 if (n + 1 > static_cast<size_t>(size)) continue;
                                 testkit::GuardBuffer g(size);
                                 // The text is copied in again before each conversion, because the
                                 // one before has replaced it.
                                 memcpy(g.data(), text, n + 1);
                                 T_ChangeCharset(g.data(), 1, 3, size, 0);
                                 // Gathers the outcome of each step, so one output without a
                                 // terminator in range makes the whole case fail even if the later
                                 // ones are in order.
                                 kept = kept && strlen(g.data()) < static_cast<size_t>(size);
                                 memcpy(g.data(), text, n + 1);
                                 T_ChangeCharsub(g.data(), 1252, 3, size, TRANS_REFERENCE);
                                 kept = kept && strlen(g.data()) < static_cast<size_t>(size);
                                 memcpy(g.data(), text, n + 1);
                                 T_RevertCharsub(g.data(), 3, 1251, size, TRANS_REFERENCE);
                                 kept = kept && strlen(g.data()) < static_cast<size_t>(size);
                             }
                             return kept; }});
    // the default sizes (2 x and 5 x the source length + 1) are all a call
    // may use, even when references would need more
    for (const char *src : {"\x81", "\x81\x81\x81", "\xA1\xBC\x81\x30\x81", "\xE9\xE9\xE9\xE9"})
        table.push_back({"default sizes for " + std::to_string(strlen(src)) + " bytes", [src] {
                             const size_t n = strlen(src);
                             // Buffers of exactly the sizes a call may assume when it is given
                             // none: for four source bytes 9 and 21, each including the NUL.
                             testkit::GuardBuffer twice(2 * n + 1), five(5 * n + 1);
                             // The longest of the sources has five bytes, so 16 are enough for the
                             // copy with its NUL.
                             char copy[16];
                             strcpy(copy, src);
                             // A size of 0 asks for the default here, and the next call does the
                             // same with -5. A negative size is thus neither refused nor taken as
                             // a huge unsigned one.
                             T_TranslateText(copy, 1, twice.data(), 3, TRANS_REFERENCE, 0);
                             T_TranslateText(copy, 1252, twice.data(), 2, TRANS_REFERENCE, -5);
                             memcpy(five.data(), src, n + 1);
                             T_ChangeCharset(five.data(), 1, 3, 0, TRANS_REFERENCE);
                             memcpy(five.data(), src, n + 1);
                             T_ChangeCharsub(five.data(), 1251, 3, 0, TRANS_REFERENCE);
                             memcpy(five.data(), src, n + 1);
                             T_RevertCharsub(five.data(), 1, 1251, -1, TRANS_REFERENCE);
                             // The bounds are without the NUL: for four source bytes at most 8 and
                             // 20 characters, one less than each buffer holds.
                             return strlen(twice.data()) <= 2 * n && strlen(five.data()) <= 5 * n; }});
    // both working paths of the in-place conversions (below and from 4096
    // bytes of capacity), with a result that fits and one that does not
    for (long capacity : {4095L, 4096L, 6000L})
        for (int chars : {900, 1400, 2047})
            table.push_back({"in place at capacity " + std::to_string(capacity) + ", " + std::to_string(chars) + " characters",
                             [capacity, chars] {
                                 // Each character has two bytes here and three in UTF-8, so the
                                 // conversion in place makes the text grow by half.
                                 std::string text;
                                 for (int i = 0; i < chars; ++i) text += "\xB0\xA1";
                                 // Leaves out texts that would not fit into the buffer to begin
                                 // with. With the present numbers this does not happen: the
                                 // longest text needs 2047 x 2 + 1 = 4095 bytes, exactly the
                                 // smallest capacity.
                                 if (text.size() + 1 > static_cast<size_t>(capacity)) return true;
                                 testkit::GuardBuffer g(capacity);
                                 memcpy(g.data(), text.c_str(), text.size() + 1);
                                 const long r = T_ChangeCharset(g.data(), 1, 3, capacity, 0);
                                 // 900 characters give 2700 bytes and fit everywhere, 1400 give
                                 // 4200 and fit only into 6000, and 2047 give 6141 and fit
                                 // nowhere. The comparison is strict because the NUL needs a byte
                                 // as well.
                                 const bool fits = static_cast<long>(text.size() / 2 * 3) < capacity;
                                 // On success the length of the result is returned. When the
                                 // result does not fit, the call must return -1, record 17489 and
                                 // leave the source text as it was, not half converted.
                                 const bool ok = fits ? r == static_cast<long>(text.size() / 2 * 3)
                                                      : r == -1 && T_GetLastError() == 17489 && text == g.data();
                                 // Byte E9 of charset 1252 becomes two bytes in UTF-8, so this
                                 // text doubles. With 1800, 2800 and 4094 bytes it again covers a
                                 // result that fits everywhere, one that needs the large buffer
                                 // and one that fits nowhere.
                                 std::string latin(text.size(), '\xE9');
                                 // The buffer may hold converted text by now, so it is filled
                                 // again with a source of the right charset.
                                 memcpy(g.data(), latin.c_str(), latin.size() + 1);
                                 const long c = T_ChangeCharsub(g.data(), 1252, 3, capacity, 0);
                                 // The same rule as above for the other function: the new length,
                                 // or -1 with the source untouched.
                                 const bool sub_ok = latin.size() * 2 < static_cast<size_t>(capacity) ? c == static_cast<long>(latin.size() * 2)
                                                                                                      : c == -1 && latin == g.data();
                                 return ok && sub_ok && strlen(g.data()) < static_cast<size_t>(capacity); }});
    // sources cut inside a character, their NUL the last readable byte
    const char *const cut[] = {"\x81", "\x81\x30", "\x81\x30\x81", "\xF0\x9F", "\xED\xA0\xBD", "\xED\xA0\xBD\xED", "\xA4"};
    // The array of sources is captured by reference and the index by value, since the index
    // changes with the loop while the array lives until run has finished.
    for (size_t i = 0; i < sizeof cut / sizeof cut[0]; ++i)
        table.push_back({"sources cut inside a character, " + std::to_string(i), [&cut, i] {
                             Edge e;
                             char *src = e.terminated(cut[i], strlen(cut[i]));
                             char out[64];
                             for (unsigned int from : {1u, 2u, 3u})
                                 for (unsigned int to : {0u, 1u, 2u, 3u, 1252u}) {
                                     // Made anew for each pair of charsets, so that no state of a
                                     // conversion in one charset is carried into the next.
                                     tagS_TransTrace trace = {};
                                     T_TranslateCode(src, from, out, to, TRANS_REFERENCE, &trace);
                                     T_TranslateCode(src, from, out, to, TRANS_ONECHAR, nullptr);
                                     // Sources are read under charsets they do not belong to as
                                     // well. The results are not compared; the case fails only by
                                     // a fault.
                                     T_TranslateText(src, from, out, to, TRANS_REFERENCE, sizeof out);
                                     unsigned int n = 0;
                                     T_CharsetToCharsub(src, from, &n, 1252);
                                 }
                             // T_DesurrogateUTF8 gets a copy of its own because it works on the
                             // text it is given.
                             std::string copy(src);
                             T_DesurrogateUTF8(&copy[0]);
                             return true; }});
    run(table);
}

// Covers the tests for kinds of characters and the change of case. Null and empty texts are
// answered with 0, without an error; the remaining cases look for reads and writes beyond the
// limit.
TEST(BadInput, CharacterClasses)
{
    std::vector<Case> table = {
        {"single characters of null", [] {
             // The outputs are supplied so that the null text is the only thing missing. Only the
             // return values are checked.
             char role = 1, digit = 1;
             int gb = 1;
             unsigned long script = 1, marker = 1;
             return T_IsBlank(nullptr, 1) == 0 && T_IsPunct(nullptr, 1, &role) == 0 && T_IsIdeograph(nullptr, 1, &gb) == 0 &&
                    T_IsAlphabet(nullptr, 1, &script) == 0 && T_IsDigital(nullptr, 1, &digit, &script) == 0 &&
                    T_IsDigitComma(nullptr, 1, &marker) == 0 && T_IsDigitDot(nullptr, 3, &marker) == 0; }, kNothing},
        {"whole texts of null", [] {
             // Both explicit lengths and -1 are tried, because a null text with a positive length
             // must not be read either.
             return T_IsHexDigitStr(nullptr, -1) == 0 && T_IsDigitalStr(nullptr, 5, 1) == 0 &&
                    T_IsNumberStr(nullptr, -1, 1) == 0 && T_IsBlankStr(nullptr, -1, 1) == 0 &&
                    T_IsNormalStr(nullptr, -1, 3) == 0; }, kNothing},
        {"case of null", [] {
             // The call that reports a length must set it to 0 for a null text, and the last call
             // shows that it may be left out.
             unsigned int n = 9;
             return T_ToUpperStr(nullptr, 10, 1) == 0 && T_ToLowerStr(nullptr, -1, 0) == 0 &&
                    T_ToUpperUnicode(nullptr, 4, 1, &n) == 0 && n == 0 && T_ToLowerUnicode(nullptr, -1, 3, nullptr) == 0; }, kNothing},
        {"case of length 0", [] {
             // Length 0 means that no byte may be touched, although a whole text stands there. Nor
             // may it be mistaken for "up to the NUL", which is -1.
             char t[] = "abc";
             unsigned int n = 9;
             return T_ToUpperStr(t, 0, 1) == 0 && strcmp(t, "abc") == 0 && T_ToUpperUnicode(t, 0, 1, &n) == 0 && n == 0; }},
        {"empty texts", [] {
             // An empty text does not count as consisting of digits or blanks. The checks return
             // 0, so a caller need not test for emptiness first.
             char t[] = "";
             return T_IsHexDigitStr(t, -1) == 0 && T_IsDigitalStr(t, -1, 1) == 0 && T_IsBlankStr(t, 0, 1) == 0 &&
                    T_IsNumberStr(t, -1, 2) == 0 && T_IsNormalStr(t, -1, 0) == 0; }},
    };
    // Most of these accept any result that is not negative: the cut and mixed bytes make the exact
    // answer depend on the charset, and the point is the unreadable byte after the text.
    add_edge_cases(table, {
        {"hex digits", [](char *t, int n, unsigned) { return T_IsHexDigitStr(t, n) >= 0; }},
        {"digits", [](char *t, int n, unsigned cs) { return T_IsDigitalStr(t, n, cs) >= 0; }},
        {"number", [](char *t, int n, unsigned cs) { return T_IsNumberStr(t, n, cs) >= 0; }},
        {"blanks", [](char *t, int n, unsigned cs) { return T_IsBlankStr(t, n, cs) >= 0; }},
        {"normal", [](char *t, int n, unsigned cs) { return T_IsNormalStr(t, n, cs) >= 0; }},
        {"upper code", [](char *t, int n, unsigned cs) {
             // k starts above the bound of 6, so a call that forgets to set the length fails here
             // too.
             unsigned int k = 9;
             T_ToUpperUnicode(t, n, cs, &k);
             return k <= 6; }},
        {"single characters", [](char *t, int, unsigned cs) {
             // These functions take no length, so the text has to end in a NUL; that is what the
             // true at the end of the entry asks for. The length argument is left unnamed because
             // it is not used.
             char role, digit;
             int gb;
             unsigned long script, marker;
             // Moves on by one byte, not by one character, so that the functions are also called
             // in the middle of a character and on a lone lead byte right before the NUL.
             for (char *p = t; *p; ++p) {
                 T_IsBlank(p, cs); T_IsPunct(p, cs, &role); T_IsIdeograph(p, cs, &gb); T_IsAlphabet(p, cs, &script);
                 T_IsDigital(p, cs, &digit, &script); T_IsDigitComma(p, cs, &marker); T_IsDigitDot(p, cs, &marker);
                 T_ChineseToDigit(p, cs); T_ChineseToAscii(p, cs);
             }
             return true; }, true},
        {"lower code", [](char *t, int n, unsigned cs) {
             unsigned int k = 9;
             T_ToLowerUnicode(t, n, cs, &k);
             return k <= 6; }},
    }, {"0123456789abcdef", "   \t  ", "\xB0\xA1\xB0", "\xE4\xB8", "abc\xE6", "\x81\x30\x81"},
       {0, 1, 2, 3, 1252, 0xFFFFFFFF});
    // case conversion of a capacity that ends at the guard page, in place
    for (unsigned int cs : {0u, 1u, 2u, 3u, 0xFFFFFFFFu})
        table.push_back({"case conversion within its capacity", [cs] {
                             // The text has 8 bytes and the stated capacity is 9, so there is no
                             // room to grow.
                             Edge e;
                             char *t = e.terminated("abc\xA8\xA4xyz", 8); // GB18030 a-grave grows when upper-cased
                             const int r = T_ToUpperStr(t, 9, cs);
                             const int s = T_ToLowerStr(t, 9, cs);
                             // Either sign is accepted for the results, since a conversion may be
                             // incomplete for lack of room, but the text must still be terminated
                             // within its 8 characters.
                             return r != 0 && s != 0 && strlen(t) <= 8; }});
    // growing conversions in buffers of every capacity from the text's own to
    // eight bytes more, the capacity ending at the guard page
    for (int extra = 0; extra <= 8; ++extra)
        table.push_back({"growing upper case with " + std::to_string(extra) + " bytes to spare", [extra] {
                             // The literal is in pieces because a hexadecimal escape takes all the
                             // hexadecimal digits that follow: written together, the letters a and
                             // b would become part of "\xA4". The text has 10 bytes.
                             const std::string text = "\xA8\xA4" "a\xA8\xA4\xA8\xA4" "b\xA8\xA4";
                             // Between 11 and 19 bytes. Each of the four accented letters grows
                             // from two bytes to four in GB18030, so the full result has 18 bytes
                             // and fits with its NUL only when extra is 8.
                             const int capacity = static_cast<int>(text.size()) + 1 + extra;
                             testkit::GuardBuffer g(capacity);
                             memcpy(g.data(), text.c_str(), text.size() + 1);
                             const int r = T_ToUpperStr(g.data(), capacity, 1);
                             const int n = static_cast<int>(strlen(g.data()));
                             const int back = T_ToLowerStr(g.data(), capacity, 1);
                             // The size of the result is the new length in either case, and a
                             // minus sign tells that not all letters could be converted. Turning
                             // the text back must then work within the same capacity.
                             return n < capacity && (r == n || r == -n) && back != 0 && strlen(g.data()) < static_cast<size_t>(capacity); }});
    table.push_back({"growing upper case without a capacity", [] {
                         // The buffer ends with the text's own NUL, and the -1 gives the call no
                         // capacity to go by.
                         const std::string text = "a\xA8\xA4" "b";
                         testkit::GuardBuffer g(text.size() + 1);
                         memcpy(g.data(), text.c_str(), text.size() + 1);
                         // Without a known capacity a character must not grow. The plain letters
                         // are changed, the accented one stays lower case, and the result is
                         // negative to say so.
                         return T_ToUpperStr(g.data(), -1, 1) < 0 && std::string(g.data()) == "A\xA8\xA4" "B"; }});
    for (unsigned int cs : kBadCharsets)
        table.push_back({"classes in a charset out of range", [cs] {
                             // An ideographic space, an ideograph and a full-width digit in GB
                             // code. An unknown charset has no two-byte characters, so none of
                             // them may be recognised, while the ASCII space still counts as a
                             // blank.
                             char blank[] = "\xA1\xA1", ideo[] = "\xB0\xA1", digit[] = "\xA3\xB1";
                             return T_IsBlank(blank, cs) == 0 && T_IsIdeograph(ideo, cs, nullptr) == 0 &&
                                    T_IsDigital(digit, cs, nullptr, nullptr) == 0 && T_IsBlank(const_cast<char *>(" "), cs) == 1; }, kNothing});
    run(table);
}

// Covers searching, splitting, comparing and wildcards. "Not found" is -1 or null, and a null
// argument gives the same answer as a search without a match.
TEST(BadInput, SearchAndCompare)
{
    std::vector<Case> table = {
        {"offsets of null", [] {
             // The length output must be reset to 0 when there is no text, and it may also be
             // null.
             int v = 9;
             return T_GetValidStrOffset(nullptr, -1, &v) == -1 && v == 0 && T_GetValidLineOffset(nullptr, 4, nullptr) == -1; }, kNothing},
        {"substrings with nulls", [] {
             // Null text, null pattern and empty pattern are each tried alone, so that one refusal
             // does not hide another. An empty pattern matches nowhere, not at offset 0.
             char t[] = "abc", p[] = "b", empty[] = "";
             return T_GetFirstSubStrOffset(nullptr, -1, p, -1, 1) == -1 && T_GetFirstSubStrOffset(t, -1, nullptr, -1, 1) == -1 &&
                    T_GetFirstSubStrOffset(t, -1, empty, -1, 1) == -1 && T_GetFirstSubStrOffset(empty, -1, p, -1, 1) == -1 &&
                    T_GetFirstSubStr(nullptr, 3, p, 1, 0) == nullptr && T_GetNextSubStr(nullptr, -1, p, -1, 1) == nullptr &&
                    T_GetNextSubStr(t, -1, nullptr, -1, 1) == nullptr && T_GetLastSubStr(nullptr, -1, p, -1, 1) == nullptr &&
                    T_GetLastSubStr(t, -1, nullptr, 0, 1) == nullptr; }, kNothing},
        {"pattern length 0 and beyond the pattern", [] {
             // A pattern length of 0 counts as an empty pattern, although there is a letter to be
             // read.
             char t[] = "abc", p[] = "b";
             return T_GetFirstSubStrOffset(t, -1, p, 0, 1) == -1; }},
        {"characters with nulls", [] {
             // The NUL cannot be searched for as a character. It ends the text and does not belong
             // to it, so the answer is -1 and not the offset 3.
             char t[] = "abc";
             return T_GetFirstCharOffset(nullptr, -1, 'a', 1) == -1 && T_GetFirstCharOffset(t, -1, '\0', 1) == -1 &&
                    T_GetFirstAnyCharOffset(nullptr, -1, t, 1) == -1 && T_GetFirstAnyCharOffset(t, -1, nullptr, 1) == -1; }, kNothing},
        {"multi-strings with nulls", [] {
             // Joining gets no result to check and must simply return for a null text, whatever
             // count it is told.
             char t[] = "a,b", empty[] = "";
             T_UnSegmentMultiStr(nullptr, 5, ',');
             return T_SegmentMultiStr(nullptr, t, 1) == 0 && T_SegmentMultiStr(empty, t, 1) == 0 &&
                    T_FindFromMultiStr(nullptr, t, t, 1) == -1 && T_FindFromMultiStr(t, nullptr, t, 1) == -1 &&
                    T_FindFromMultiStr(empty, t, t, 1) == -1; }, kNothing},
        {"segment without separators", [] {
             // Without separators the text is one segment. The blanks at both ends are removed in
             // place, while the one in the middle stays.
             char t[] = " a b ";
             return T_SegmentMultiStr(t, nullptr, 1) == 1 && strcmp(t, "a b") == 0; }},
        {"un-segment more segments than there are", [] {
             // Segments lie one after the other, each ended by a NUL. Joining two of them replaces
             // the NUL between a and b with the comma and keeps the one after b as the end of the
             // text.
             char t[] = "a\0b\0\0\0";
             T_UnSegmentMultiStr(t, 2, ',');
             return strcmp(t, "a,b") == 0; }},
        {"case comparison with nulls", [] {
             // A null text is equal to another null and comes before any real text. With length 0
             // no character is compared, so the texts count as equal.
             char t[] = "a";
             return T_CompareCaseStr(nullptr, nullptr, -1, 1) == 0 && T_CompareCaseStr(t, nullptr, -1, 1) > 0 &&
                    T_CompareCaseStr(nullptr, t, -1, 1) < 0 && T_CompareCaseStr(t, t, 0, 1) == 0; }},
        {"wildcards with nulls", [] {
             // Two nulls match each other, whereas a null text does not match a real pattern.
             char t[] = "a";
             return T_CompareWildcardStr(nullptr, nullptr, 0, 0, 1) == 0 && T_CompareWildcardStr(nullptr, t, 0, 0, 1) == -1; }},
        {"wildcards with a pattern ending in an escape", [] {
             // The escape character has nothing after it but the NUL. Only the return matters
             // here, because taking the NUL as the escaped character would carry the scan past the
             // end.
             char t[] = "a\\", p[] = "a\\";
             T_CompareWildcardStr(t, p, 0, 1, 1);
             return true; }},
    };
    // Calls that look for a pattern ask for a NUL even with the exact length, since an occurrence
    // may begin within the limit and end beyond it. The others get an unreadable byte right after
    // the limit.
    add_edge_cases(table, {
        {"valid offset", [](char *t, int n, unsigned) { int v = 9; T_GetValidStrOffset(t, n, &v); return v >= 0 && v <= room(t, n); }},
        {"valid line offset", [](char *t, int n, unsigned) { int v = 9; T_GetValidLineOffset(t, n, &v); return v >= 0 && v <= room(t, n); }},
        {"first substring", [](char *t, int n, unsigned cs) {
             // No text in the list below contains a z, so the second pattern must not be found.
             // The first one does occur in some of them, and there the offset has to lie within
             // the limit.
             char p[] = "\xB0\xA1", q[] = "zz";
             return T_GetFirstSubStrOffset(t, n, p, -1, cs) < room(t, n) && T_GetFirstSubStrOffset(t, n, q, -1, cs) == -1; }, true},
        {"last substring", [](char *t, int n, unsigned cs) { char p[] = "\xB0\xA1"; char *r = T_GetLastSubStr(t, n, p, -1, cs); return !r || r - t < room(t, n); }, true},
        {"next substring", [](char *t, int n, unsigned cs) { char p[] = "\xB0\xA1"; char *r = T_GetNextSubStr(t, n, p, -1, cs); return !r || r - t < room(t, n); }, true},
        {"first character", [](char *t, int n, unsigned cs) { return T_GetFirstCharOffset(t, n, 'z', cs) == -1; }},
        {"first of a set", [](char *t, int n, unsigned cs) { char set[] = "xz"; return T_GetFirstAnyCharOffset(t, n, set, cs) < room(t, n); }},
        {"pattern at the guard page", [](char *t, int n, unsigned cs) { char u[] = "xxabcabc"; return T_GetFirstSubStrOffset(u, -1, t, n, cs) >= -1; }},
        {"case comparison", [](char *t, int n, unsigned cs) { char u[] = "ABCABCXX"; T_CompareCaseStr(t, u, n, cs); T_CompareCaseStr(u, t, n, cs); return true; }},
        {"case comparison of equal texts", [](char *t, int n, unsigned cs) {
             // The copy takes the NUL along, so it is compared under the same conditions as the
             // original. Equal bytes have to compare as equal under each limit and charset.
             std::string copy(t, strlen(t) + 1);
             return T_CompareCaseStr(t, &copy[0], n, cs) == 0; }, true},
        {"wildcards", [](char *t, int, unsigned cs) {
             // The text at the guard page is used as the text, as the pattern and as both at once.
             // Those ending in a backslash put an escape directly before the last readable byte.
             char text[] = "abc\xB0\xA1", star[] = "*x*", any[] = "?*";
             T_CompareWildcardStr(t, star, 0, 1, cs);
             T_CompareWildcardStr(t, any, '%', 0, cs);
             T_CompareWildcardStr(text, t, 0, 1, cs);
             T_CompareWildcardStr(t, t, 0, 0, cs);
             return true; }, true},
        {"multi-strings", [](char *t, int, unsigned cs) {
             // Splitting writes NULs into the text at the guard page, and joining then uses the
             // count that splitting returned. A wrong count would make the join walk off the page.
             char sep[] = " b", word[] = "c";
             T_FindFromMultiStr(t, word, sep, cs);
             const int count = T_SegmentMultiStr(t, sep, cs);
             T_UnSegmentMultiStr(t, count, ',');
             return count >= 0; }, true},
    }, {"abcabc", "  x  ", "\xB0\xA1\xB0\xA1", "\xB0\xA1\xB0", "ab\xE4\xB8", "\x81\x30\x81", "a\\", "*\\", "b b \xB0"},
       {0, 1, 2, 3, 0xFFFFFFFF});
    run(table);
}

// Random byte texts, rich in lead and trail bytes of the multibyte charsets,
// through every length-limited text call with the limit at the guard page.
TEST(BadInput, RandomTextsAtAGuardPage)
{
    static const unsigned char kBytes[] = {0x00, 0x20, 0x2C, 0x2E, 0x30, 0x35, 0x39, 0x3D, 0x41, 0x5C, 0x61, 0x80,
                                           0x81, 0x8F, 0x9F, 0xA1, 0xA3, 0xA8, 0xB0, 0xBF, 0xC2, 0xD2, 0xE0, 0xE4,
                                           0xED, 0xF0, 0xF4, 0xFE, 0xFF};
    // A fixed start value gives the same texts in each run, so a round number in a failure message
    // is enough to find the bytes again.
    unsigned int state = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps by definition. The upper
    // half of the state is used because the lowest bits of such a generator repeat after only a
    // few steps.
    auto next = [&state] { state = state * 1103515245u + 12345u; return state >> 16; };
    // One buffer for all rounds. It is filled again twice in each round, first without and then
    // with a NUL, and n + 1 is at most 13 bytes.
    testkit::GuardBuffer g(16);
    for (int round = 0; round < 3000; ++round) {
        // Between 1 and 12 bytes, so that most multibyte characters end up close to the end of the
        // text.
        const int n = 1 + static_cast<int>(next() % 12);
        char bytes[16];
        for (int i = 0; i < n; ++i) {
            bytes[i] = static_cast<char>(kBytes[next() % sizeof kBytes]);
            // A zero byte would end the text early. Replaced by a letter, it keeps strlen equal to
            // n in the second half of the round, and the first half really runs up to the guard
            // page.
            if (!bytes[i]) bytes[i] = 'x';
        }
        // No NUL follows, so the calls below have only the length n to tell them where to stop.
        char *t = g.fill(bytes, n);
        for (unsigned int cs : {0u, 1u, 2u, 3u}) {
            // run is not used here, so the name for the fault message is set by hand. It does not
            // say which round it was.
            g_case = "random text";
            // The outputs start at 0, so a call that finds nothing and leaves them alone passes
            // the assertion below.
            int v = 0, consumed = 0, end = 0, digits = 0;
            unsigned int k = 0;
            unsigned __int64 integer = 0;
            double fraction = 0;
            unsigned long value = 0;
            // The small texts are made anew for each charset, so nothing a call might do to them
            // is carried over.
            char key[] = "a", set[] = ",=", pattern[] = "\xB0\xA1", out[64];
            T_IsHexDigitStr(t, n); T_IsDigitalStr(t, n, cs); T_IsNumberStr(t, n, cs); T_IsBlankStr(t, n, cs);
            T_IsNormalStr(t, n, cs); T_ToUpperUnicode(t, n, cs, &k); T_ToLowerUnicode(t, n, cs, &k);
            T_GetValidStrOffset(t, n, &v); T_GetValidLineOffset(t, n, &v);
            T_GetFirstCharOffset(t, n, ',', cs); T_GetFirstAnyCharOffset(t, n, set, cs);
            T_GetGeneralValue(t, n, &integer, &fraction, &consumed, cs);
            T_GetDigitalValue(t, n, 0, 0xFFFFFFFF, &value, &end);
            T_GetDigitalStrOffset(t, n, &digits);
            T_GetValueStrOffset(t, n, key, &v, cs);
            T_AsciiToChineseStr(t, n, out, cs); T_ChineseToAsciiStr(t, n, out, cs);
            T_NumerateStr(t, n, 0x20, cs);
            // Keeps the length of the text without a character cut at its end. It may be 0 when
            // the text is only a part of one character, but not more than n.
            const int kept = T_TruncateStr(t, n, cs);
            T_GetFirstSubStrOffset(pattern, -1, t, n, cs);
            // The assertion is fatal and leaves the test at the first text that breaks a bound, so
            // the message names the one round to look at. The values compared are lengths and
            // offsets, none of which may lie beyond the n bytes given.
            ASSERT_TRUE(kept >= 0 && kept <= n && consumed <= n && end <= n && k <= static_cast<unsigned>(n))
                << "round " << round << " charset " << cs;
        }
        // the same bytes ending in a NUL, for the calls that read up to it
        char *z = g.fill(std::string(bytes, n).append(1, '\0').data(), n + 1);
        for (unsigned int cs : {0u, 1u, 2u, 3u}) {
            char role, digit, text[] = "a\xB0\xA1,b", word[] = "b", seps[] = ",";
            int gb;
            unsigned int k = 0;
            unsigned long script;
            // Steps by single bytes, so the functions are called in the middle of characters too.
            // The last position tried is the byte right before the NUL.
            for (char *p = z; *p; ++p) {
                T_IsBlank(p, cs); T_IsPunct(p, cs, &role); T_IsIdeograph(p, cs, &gb); T_IsAlphabet(p, cs, &script);
                T_IsDigital(p, cs, &digit, &script); T_IsDigitComma(p, cs, &script); T_IsDigitDot(p, cs, &script);
                T_ChineseToDigit(p, cs); T_ChineseToAscii(p, cs);
                T_LocalToUnicode(p, &k, cs); T_CodeToSequence(p, &k, cs);
            }
            // text + 1 is the pair without the letter before it, followed by a comma and a letter,
            // so the pattern is longer than many of the texts it is searched in.
            T_GetFirstSubStr(z, n, text + 1, -1, cs); T_GetLastSubStr(z, -1, word, -1, cs);
            T_GetNextSubStr(z, -1, z, -1, cs);
            T_CompareCaseStr(z, text, -1, cs); T_CompareCaseStr(text, z, -1, cs);
            T_CompareWildcardStr(z, z, 0, 1, cs); T_CompareWildcardStr(text, z, 0, 1, cs);
            T_CompareWildcardStr(z, text, '?', 0, cs);
            T_FindFromMultiStr(z, word, seps, cs);
            T_GetFileNameSuffixOffset(z); T_GetFileNamePathLength(z);
            // Splitting writes into its text, and z is still needed for the conversions below and
            // for the other charsets. The copy includes the NUL of z and has its own after it.
            std::string copy(z, n + 1);
            T_SegmentMultiStr(&copy[0], seps, cs);
            for (unsigned int to : {1u, 2u, 3u}) {
                // Seven bytes are often too few for the result with references, so the call has to
                // stop in time and still leave a NUL.
                testkit::GuardBuffer small(7);
                T_TranslateText(z, cs, small.data(), to, TRANS_REFERENCE, 7);
                tagS_TransTrace trace = {};
                // Moves through the text by the number of bytes each call reports as used. No
                // target is given, so only the measuring is tested, and the trace carries the
                // state from one character to the next.
                for (char *p = z; *p;) {
                    const int used = T_TranslateCode(p, cs, nullptr, to, TRANS_REFERENCE, &trace);
                    // Without this a result of 0 would keep the loop in the same place for good.
                    if (used <= 0) break;
                    p += used;
                }
                // Only four bytes more than the text with its NUL less one, so growing conversions
                // reach the end of the buffer quickly. Within this block the name hides the
                // function room.
                testkit::GuardBuffer room(n + 4);
                memcpy(room.data(), z, n + 1);
                T_ChangeCharset(room.data(), cs, to, n + 4, TRANS_REFERENCE);
                // Filled again because the conversion before has worked on the same bytes.
                memcpy(room.data(), z, n + 1);
                T_RevertCharsub(room.data(), to, 1252, n + 4, TRANS_REFERENCE);
            }
        }
    }
    // The loop sets the name by hand, so it has to be cleared by hand as well.
    g_case = "";
}

// Covers numbers read from and written to text, the search for the value of a key, and full-width
// forms. Functions that report how far they read must stay within the limit given.
TEST(BadInput, NumbersInText)
{
    std::vector<Case> table = {
        {"values of null", [] {
             // The variables start at 9. For a null text the end of the digital value has to come
             // back as 0, because a caller continues reading from there.
             unsigned __int64 i = 9;
             double f = 9;
             int consumed = 9, end = 9, digits = 9, value_length = 9;
             unsigned long v = 9;
             char key[] = "k";
             return T_GetGeneralValue(nullptr, -1, &i, &f, &consumed, 1) == 0 && T_GetDigitalValue(nullptr, -1, 0, 10, &v, &end) == 0 &&
                    end == 0 && T_GetDigitalStrOffset(nullptr, -1, &digits) == -1 &&
                    T_GetValueStrOffset(nullptr, -1, key, &value_length, 1) == -1 && T_DigitizeStr(nullptr) == 0; }, kNothing},
        {"value without outputs", [] {
             // The return value alone answers whether there is a number, so each of the outputs
             // may be null.
             char t[] = "12.5";
             return T_GetGeneralValue(t, -1, nullptr, nullptr, nullptr, 1) == 1 &&
                    T_GetDigitalValue(t, -1, 0, 100, nullptr, nullptr) == 1; }},
        {"key null", [] {
             char t[] = "a = b";
             int n = 0;
             return T_GetValueStrOffset(t, -1, nullptr, &n, 1) < 0; }},
        {"key value without length output", [] {
             // In "a = b" the value starts at offset 4, after the key, the blanks and the sign.
             // The offset must be right even when nobody asks for the length.
             char t[] = "a = b", key[] = "a";
             return T_GetValueStrOffset(t, -1, key, nullptr, 1) == 4; }},
        {"numerals of null", [] {
             // A null source gives 0. T_AsciiToChinese takes its character by value, so there the
             // target is the null argument, and a positive result is still expected.
             return T_ChineseToDigit(nullptr, 1) == 0 && T_ChineseToAscii(nullptr, 1) == 0 && T_AsciiToChinese('A', nullptr, 1) > 0 &&
                    T_NumerateStr(nullptr, -1, 0, 1) == 0 && T_TruncateStr(nullptr, 5, 1) == 0; }},
        {"whole conversions with nulls", [] {
             // A null source counts as an empty text: the result is 1 and the target is emptied.
             // The next case shows that a null target is different and gives 0.
             char out[4] = "xx";
             return T_AsciiToChineseStr(nullptr, -1, out, 1) == 1 && out[0] == 0 && T_ChineseToAsciiStr(nullptr, 3, out, 1) == 1; }},
        {"whole conversions into null", [] {
             char t[] = "ab";
             return T_AsciiToChineseStr(t, -1, nullptr, 1) == 0 && T_ChineseToAsciiStr(t, -1, nullptr, 1) == 0; }},
        {"omitted copy into size 0 or below", [] {
             // With no room at all, not even a NUL may be written. The target is returned in both
             // calls, so the return value does not reveal that nothing was copied.
             char target[4] = "xyz", source[] = "abcdef";
             return T_CopyOmittedStr(target, source, 0, 1) == target && strcmp(target, "xyz") == 0 &&
                    T_CopyOmittedStr(target, source, -3, 1) == target && strcmp(target, "xyz") == 0; }},
        {"omitted copy with nulls", [] {
             // The result is the target pointer, therefore null when the target is null. A null
             // source empties the target and does not leave the old text in it.
             char target[4] = "xyz";
             return T_CopyOmittedStr(nullptr, target, 4, 1) == nullptr && T_CopyOmittedStr(target, nullptr, 4, 1) == target &&
                    target[0] == 0; }},
        {"signed and unsigned into null", [] { return T_SignedStr(nullptr, -5) == nullptr && T_UnsignedStr(nullptr, 5) == nullptr; }},
        {"extreme numbers", [] {
             // The longest results have 20 characters, namely 18446744073709551615 and
             // -9223372036854775808, so 21 bytes with the NUL are just enough.
             char b[21];
             char big[] = "99999999999999999999999", low[] = "-9223372036854775808";
             // The number has more digits than 64 bits can hold. Its result is not compared; the
             // call only has to come back.
             T_DigitizeStr(big);
             // The smallest number is written as -9223372036854775807 - 1, because
             // 9223372036854775808 without its sign does not fit a signed 64-bit literal.
             return strcmp(T_SignedStr(b, (-9223372036854775807LL - 1)), "-9223372036854775808") == 0 &&
                    T_DigitizeStr(low) == (-9223372036854775807LL - 1) &&
                    strcmp(T_UnsignedStr(b, 0xFFFFFFFFFFFFFFFFull), "18446744073709551615") == 0; }},
        {"digital value with min above max", [] {
             // No number lies between 10 and 1, so the 5 is refused, and the end is set to 0 as if
             // nothing had been read.
             char t[] = "5";
             int end = 9;
             return T_GetDigitalValue(t, -1, 10, 1, nullptr, &end) == 0 && end == 0; }},
    };
    for (unsigned int size : {1u, 2u, 3u, 4u})
        table.push_back({"omitted copy into a small buffer at the guard page", [size] {
                             // Size 1 has room for the NUL only, and size 2 for one byte of a
                             // two-byte character. In both cases the copy has to leave the
                             // character out and not write half a mark of omission over the end.
                             testkit::GuardBuffer target(size);
                             char source[] = "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1";
                             T_CopyOmittedStr(target.data(), source, static_cast<int>(size), 1);
                             return strlen(target.data()) < size; }});
    add_edge_cases(table, {
        {"general value", [](char *t, int n, unsigned cs) {
             // The value itself is not compared, because the texts mean different numbers in
             // different charsets. The number of bytes consumed must lie within what the limit
             // allows.
             unsigned __int64 i = 0;
             double f = 0;
             int consumed = 0;
             T_GetGeneralValue(t, n, &i, &f, &consumed, cs);
             return consumed >= 0 && consumed <= room(t, n); }},
        {"digital value", [](char *t, int n, unsigned) {
             unsigned long v = 0;
             int end = 0;
             T_GetDigitalValue(t, n, 0, 0xFFFFFFFF, &v, &end);
             return end >= 0 && end <= room(t, n); }},
        {"digits offset", [](char *t, int n, unsigned) { int d = 0; return T_GetDigitalStrOffset(t, n, &d) < room(t, n) && d <= room(t, n); }},
        {"key value", [](char *t, int n, unsigned cs) {
             // For "k = v" with the exact limit the value is at 4 with length 1, and 4 + 1 = 5 is
             // just allowed. For "k =" there is no value to point at, and a negative offset is
             // accepted.
             char key[] = "k";
             int length = 0;
             const int at = T_GetValueStrOffset(t, n, key, &length, cs);
             return at < 0 || at + length <= room(t, n); }},
        {"to full width", [](char *t, int n, unsigned cs) { char out[64]; T_AsciiToChineseStr(t, n, out, cs); return true; }},
        {"to ASCII", [](char *t, int n, unsigned cs) { char out[64]; T_ChineseToAsciiStr(t, n, out, cs); return static_cast<int>(strlen(out)) <= room(t, n); }},
        {"numerate", [](char *t, int n, unsigned cs) { return T_NumerateStr(t, n, 0, cs) <= room(t, n); }},
        {"truncate", [](char *t, int n, unsigned cs) { const int k = T_TruncateStr(t, n, cs); return k >= 0 && k <= room(t, n); }},
    }, {"12345", "  12", "1.", "\xD2\xBB\xCD\xF2", "\xD2\xBB\xCD", "k = v", "k =", "\xA3\xB1", "\x81\x30\x81"},
       {0, 1, 2, 3, 0xFFFFFFFF});
    run(table);
}

// Covers the compact forms of integers, the big-endian forms and the one-byte codes for floats.
// Counting and measuring work with a null output, while a null input or an impossible length gives
// 0.
TEST(BadInput, IntegerCodecs)
{
    std::vector<Case> table = {
        {"decode null", [] {
             unsigned long v = 5;
             unsigned __int64 w = 5;
             return T_UncompressINT32(nullptr, &v) == 0 && T_UncompressINT64(nullptr, &w) == 0; }, kNothing},
        {"arrays with nulls", [] {
             // The huge counts do not match the small arrays. They must be refused by their value
             // alone, before the first element beyond the array is read.
             unsigned int values[2] = {1, 2};
             unsigned char out[16];
             return T_CompressINT32Ex(nullptr, 2, out) == 0 && T_CompressINT32Ex(values, 2, nullptr) == 0 &&
                    T_CompressINT64As(values, 0xFFFFFFFF, out) == 0 && T_UncompressINT32Ex(nullptr, 4, values, 0) == 0 &&
                    T_UncompressINT64Ex(out, 0x80000000u, nullptr, 0) == 0; }, kNothing},
        {"big-endian into null", [] {
             // The value must be reset to 0 although there are no bytes to read, and the second
             // call has neither an input nor an output.
             unsigned long v = 5;
             T_UntruncateLONG(nullptr, 4, &v);
             T_UntruncateLARGE(nullptr, 8, nullptr);
             return v == 0 && T_TruncateLONG(1, nullptr, 4) == 0 && T_TruncateLARGE(1, nullptr, 0) == 0; }, kNothing},
        {"values beyond the compact forms into outputs at a guard page", [] {
             // The buffers have exactly the 4 and 8 bytes that the largest values take. The same
             // lengths have to be returned for a null output, so that a caller can measure first.
             testkit::GuardBuffer four(4), eight(8);
             return T_CompressINT32(0xFFFFFFFF, reinterpret_cast<unsigned char *>(four.data())) == 4 &&
                    T_CompressINT32(0xFFFFFFFF, nullptr) == 4 &&
                    T_CompressINT64(~0ull, reinterpret_cast<unsigned char *>(eight.data())) == 8 &&
                    T_CompressINT64(~0ull, nullptr) == 8; }},
        {"codes through a null scale", [] { return T_ByteToFloatEx(255, nullptr, 0) > 0 && T_ByteToFloat(0) == 0.0f; }},
        {"floats out of range", [] {
             // The product is far above the largest float, so it becomes infinity. Codes have to
             // be limited to 0 and 255 on both sides, infinities included.
             const float inf = 1e30f * 1e30f;
             return T_FloatToByte(-1.0f) == 0 && T_FloatToByte(inf) == 255 && T_FloatToByte(-inf) == 0 &&
                    T_FloatToByteEx(0xFFFFFFFFFFFFFFFFull, nullptr, 0) == 255; }},
    };
    // arrays whose last value is cut by the length, at a guard page
    const struct { const char *bytes; unsigned n; int count32, count64; } cut[] = {
        {"\x01\x45", 2, 1, 1}, {"\x01\xC0\x00", 3, 1, 1}, {"\x01\xFF\xFF\xFF", 4, 1, 1}, {"\x41\x01\x21", 3, 2, 1}, {"\xFF", 1, 0, 0},
        {"\x01\x02\x03\x04\x05\x06\x07\xE0", 8, 7, 7},
    };
    // In the first row 01 is a whole value and 45 starts one that needs more bytes, so one value
    // is counted and the rest is dropped. The two counts differ where a byte announces different
    // lengths in the 32-bit and 64-bit forms.
    for (const auto &c : cut)
        table.push_back({"arrays cut at a guard page, " + std::to_string(c.n) + " bytes", [c] {
                             // Has exactly the bytes of the row and no NUL, so a decoder that
                             // follows a lead byte beyond the length faults.
                             testkit::GuardBuffer b(c.n);
                             unsigned char *in = reinterpret_cast<unsigned char *>(b.fill(c.bytes, c.n));
                             // The most values a row can hold is 7, one for each whole byte, so 16
                             // entries leave room to spare in each of the arrays.
                             unsigned int v32[16];
                             unsigned short v16[16];
                             unsigned __int64 v64[16];
                             unsigned long one = 0;
                             T_UntruncateLONG(in, c.n, &one);
                             // The same input is decoded into an array and, in the third operand,
                             // without one. Counting alone has to give the same number, since
                             // callers use it to find the size they need.
                             return T_UncompressINT32Ex(in, c.n, v32, 0) == c.count32 &&
                                    T_UncompressINT32As(in, c.n, v16, 1) <= c.count32 &&
                                    T_UncompressINT32Ex(in, c.n, nullptr, 0) == c.count32 &&
                                    T_UncompressINT64Ex(in, c.n, v64, 0) == c.count64 &&
                                    T_UncompressINT64As(in, c.n, v32, 0) == c.count64; }});
    // outputs of exactly the stated size at a guard page
    table.push_back({"arrays into outputs of the stated size", [] {
                         // The largest value of each width takes the longest form, so five of them
                         // need the most room that five values can need.
                         unsigned int v[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
                         unsigned short s[5] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
                         unsigned __int64 w[5] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
                         // The room per value is 4 bytes for 32 bits, 3 for 16 bits, 8 for 64 bits
                         // and 5 for a 32-bit value in the 64-bit form, which makes 20, 15, 40 and
                         // 25 for five.
                         testkit::GuardBuffer o4(20), o3(15), o8(40), o5(25);
                         T_CompressINT32Ex(v, 5, reinterpret_cast<unsigned char *>(o4.data()));
                         T_CompressINT32As(s, 5, reinterpret_cast<unsigned char *>(o3.data()));
                         T_CompressINT64Ex(w, 5, reinterpret_cast<unsigned char *>(o8.data()));
                         T_CompressINT64As(v, 5, reinterpret_cast<unsigned char *>(o5.data()));
                         testkit::GuardBuffer one(1);
                         // A width of 0 writes nothing and returns 0. A width of 1 may use the
                         // single byte that is there.
                         return T_TruncateLONG(0, reinterpret_cast<unsigned char *>(one.data()), 0) == 0 &&
                                T_TruncateLARGE(0xFF, reinterpret_cast<unsigned char *>(one.data()), 1) == 1; }});
    run(table);
}

namespace {

// A range set whose last entry is the last readable word.
struct EdgeSet {
    testkit::GuardBuffer guard;
    unsigned long *set;
    long count;
    EdgeSet(std::initializer_list<unsigned long> entries)
        : guard(entries.size() * 4), set(reinterpret_cast<unsigned long *>(guard.data())), count(static_cast<long>(entries.size()))
    {
        std::copy(entries.begin(), entries.end(), set);
    }
};

} // namespace

// In a set, a 0 between two numbers joins them to a range, so {1, 0, 5} holds 1 to 5. The cases
// first give null or impossible arguments and then sets that do not keep to this form.
TEST(BadInput, RangeSets)
{
    std::vector<Case> table = {
        {"make from null", [] { long n = 5; return T_MakeRangeSet(nullptr, &n, 0, 0) == nullptr && n == 0; }, 17400, 500},
        {"make without count", [] { char t[] = "1"; return T_MakeRangeSet(t, nullptr, 0, 0) == nullptr; }, 17400, 500},
        {"make from empty", [] { char t[] = ""; long n = 5; return T_MakeRangeSet(t, &n, 0, 0) == nullptr && n == 0; }, 17400, 500},
        {"make from a number beyond 32 bits", [] {
             // 99999999999 is above 4294967295, the largest number an entry can hold. It must be
             // refused with a code of its own and not be cut down to its lower 32 bits.
             char t[] = "99999999999";
             long n = 5;
             return T_MakeRangeSet(t, &n, 0, 0) == nullptr && n == 0; }, 17425},
        {"make from a byte above 0x7F", [] { char t[] = "1,\xB0\xA1"; long n = 0; return T_MakeRangeSet(t, &n, 0, 0) == nullptr; }, 17424},
        {"enumerate null", [] { return T_EnumRangeNo(nullptr, 3, [](void *, unsigned long) { return 0; }, nullptr) == 0; }, 17400, 501},
        {"enumerate without callback", [] { unsigned long s[] = {1}; return T_EnumRangeNo(s, 1, nullptr, nullptr) == 0; }, 17400, 501},
        {"enumerate negative count", [] { unsigned long s[] = {1}; return T_EnumRangeNo(s, -1, [](void *, unsigned long) { return 0; }, nullptr) == 0; }, 17400, 501},
        {"max and min of null", [] { unsigned long a = 5, b = 5; return T_GetMaxMinRangeNo(nullptr, 1, &a, &b) == 0; }, 17400, 502},
        {"max and min of count 0", [] { unsigned long s[] = {1}; return T_GetMaxMinRangeNo(s, 0, nullptr, nullptr) == 0; }, 17400, 502},
        {"walks with nulls", [] {
             // The set itself is valid, and each call lacks another argument. The number starts at
             // 7 so that the check for 0 means something, and the last two calls return their
             // fourth argument when there is no set to look in.
             unsigned long s[] = {1, 0, 5}, n = 7;
             long i = 0;
             return T_GetNextRangeNo(s, 3, nullptr, &i) == 0 && T_GetNextRangeNo(nullptr, 3, &n, &i) == 0 && n == 0 &&
                    T_GetBackRangeNo(s, 3, &n, nullptr) == 0 && T_SeekRangeNo(s, 3, nullptr, &i, 1) == 0 &&
                    T_SeekRangeNo(s, 3, &n, nullptr, 1) == 0 && T_GetMaxRangeNo(nullptr, 5) == 0 && T_GetMinRangeNo(nullptr, 5) != 1 &&
                    T_CheckRangeNo(nullptr, 3, 1, 7) == 7 && T_CheckSortedRangeNo(nullptr, 3, 1, 7) == 7; }},
        {"inserts into null", [] {
             // The count has to stay 0 when there is no set to insert into, as it would otherwise
             // claim entries that do not exist.
             long n = 0;
             unsigned long s[4] = {};
             T_InsertRangeNo(nullptr, &n, 5);
             T_InsertRangeNo(s, nullptr, 5);
             T_InsertRangeSet(nullptr, &n, 1, 5);
             T_InsertRangeSet(s, nullptr, 1, 5);
             return n == 0 && T_SortRangeSet(nullptr, &n, 0, 0) == 0 && T_SortRangeSet(s, nullptr, 0, 0) == 0; }},
        {"insert into a negative count", [] {
             // A negative count is taken as an empty set: the number goes to the first place and
             // the count becomes 1, not -4.
             unsigned long s[4] = {};
             long n = -5;
             T_InsertRangeNo(s, &n, 5);
             return n == 1 && s[0] == 5; }},
        {"locate with negative start and count", [] { unsigned long s[] = {1}; return T_LocateRangeNo(s, -1, -5, 1) == 0; }},
        {"seek the whole number space", [] {
             // The set holds all numbers from 1 to 0xFFFFFFFF. Seeking beyond the last one gives 0
             // and leaves the index at the count. A step for each number would take more than four
             // billion turns.
             unsigned long s[] = {1, 0, 0xFFFFFFFF}, n = 0;
             long i = 0;
             return T_SeekRangeNo(s, 3, &n, &i, 0xFFFFFFFF) == 0 && n == 0 && i == 3; }},
    };
    // sets that break the stated forms, their last entry at a guard page: no
    // call may read past count entries, and every walk ends
    const std::vector<std::vector<unsigned long>> odd = {
        {0}, {0, 5}, {5, 0}, {1, 0, 0, 5}, {9, 0, 3}, {0, 0, 0}, {7, 7, 7}, {5, 3, 0, 1}, {1, 0, 0xFFFFFFFF},
    };
    // The sets are captured by reference and the index by value; the list outlives run, the loop
    // variable does not.
    for (size_t k = 0; k < odd.size(); ++k)
        table.push_back({"set breaking the form " + std::to_string(k), [&odd, k] {
                             const std::vector<unsigned long> &v = odd[k];
                             const long count = static_cast<long>(v.size());
                             // Four bytes for each entry, the size of an unsigned long on Windows.
                             // The buffer has the exact size of the set, so an index equal to
                             // count already faults.
                             testkit::GuardBuffer g(v.size() * 4);
                             unsigned long *set = reinterpret_cast<unsigned long *>(g.fill(v.data(), v.size() * 4));
                             // Starts before the set, inside it, at its last entry, just behind it
                             // and well beyond it. For a set of one entry some of these are the
                             // same place.
                             for (long start : {-3L, 0L, 1L, count - 1, count, count + 5}) {
                                 T_LocateRangeNo(set, count, start, 4);
                                 // The walk begins with no current number. Both the number and the
                                 // index are changed by the calls, so they are set again before
                                 // each walk.
                                 unsigned long n = 0;
                                 long i = start;
                                 int steps = 0;
                                 // The limit is needed even for a proper set: {1, 0, 0xFFFFFFFF}
                                 // has over four billion numbers. steps is not reset for the walk
                                 // back, which therefore goes on to 100 in total.
                                 while (T_GetNextRangeNo(set, count, &n, &i) && ++steps < 50) {
                                 }
                                 n = 0;
                                 i = start;
                                 while (T_GetBackRangeNo(set, count, &n, &i) && ++steps < 100) {
                                 }
                                 n = 0;
                                 i = start;
                                 T_SeekRangeNo(set, count, &n, &i, 3);
                             }
                             unsigned long hi = 0, lo = 0;
                             T_GetMaxMinRangeNo(set, count, &hi, &lo);
                             T_GetMaxRangeNo(set, count);
                             T_GetMinRangeNo(set, count);
                             T_EnumRangeNo(set, count, [](void *, unsigned long) { return 1; }, nullptr);
                             // Numbers below, inside and between the entries, with 0 as the mark
                             // of a range and the largest number as the two extremes.
                             for (unsigned long x : {0ul, 1ul, 4ul, 6ul, 0xFFFFFFFFul}) {
                                 T_CheckRangeNo(set, count, x, 0);
                                 T_CheckSortedRangeNo(set, count, x, 0);
                             }
                             return true; }});
    run(table);
}

// Covers the sorts and the heap functions. Arguments that cannot be used must lead to a return
// without touching the array and without recording an error.
TEST(BadInput, Sorting)
{
    // The difference cannot overflow for the small numbers used here. The lambda has no capture
    // because it is passed as a plain function pointer; the third argument is the caller's
    // context, which is null throughout.
    const T_SortCompare by_int = [](const void *a, const void *b, void *) {
        return *static_cast<const int *>(a) - *static_cast<const int *>(b);
    };
    run({
        {"null base, comparison and widths", [&] {
             // Not in ascending order on purpose: a sort that ran in spite of a missing comparison
             // or a width of 0 could not leave 3, 1, 2 as it is.
             int v[3] = {3, 1, 2};
             T_QuickSort(nullptr, 3, 4, by_int, nullptr);
             T_QuickSort(v, 3, 4, nullptr, nullptr);
             T_QuickSort(v, 3, 0, by_int, nullptr);
             T_HeapSort(nullptr, 3, 4, by_int, nullptr);
             T_HeapSort(v, 3, 4, nullptr, nullptr);
             T_HSortBuild(nullptr, 3, 4, by_int, nullptr);
             T_HSortRenew(nullptr, 3, 4, 1, by_int, nullptr);
             T_HSortRenew(v, 3, 4, 1, nullptr, nullptr);
             T_HSortEject(v, 3, 0, by_int, nullptr);
             return v[0] == 3 && v[1] == 1 && v[2] == 2 && T_HSortCheck(nullptr, 3, 4, by_int, nullptr) == 0 &&
                    T_HSortCheck(v, 3, 4, nullptr, nullptr) == 0; }, kNothing},
        {"counts 0 and 1", [&] {
             // With one element there is nothing to compare or move, and a single element counts
             // as a proper heap. The position -1 must not lead to an access before the array.
             int v[1] = {5};
             T_QuickSort(v, 0, 4, by_int, nullptr);
             T_HeapSort(v, 1, 4, by_int, nullptr);
             T_HSortRenew(v, 0, 4, -1, by_int, nullptr);
             T_HSortRenew(v, 1, 4, -1, by_int, nullptr);
             return v[0] == 5 && T_HSortCheck(v, 1, 4, by_int, nullptr) == 1; }},
        {"arrays ending at a guard page", [&] {
             // The widths 3 and 7 do not match any machine word, so an exchange of elements that
             // works in words of four bytes would write beyond the last element.
             for (unsigned int width : {1u, 3u, 4u, 7u}) {
                 testkit::GuardBuffer g(17 * width);
                 // Fills the elements with changing bytes; 37 is odd, so the first 256 of them are
                 // all different and the sorts have something to move.
                 for (unsigned i = 0; i < 17 * width; ++i) g.data()[i] = static_cast<char>(i * 37);
                 // Looks at the first byte only, so that it works for each of the widths. The
                 // difference of two signed bytes lies between -255 and 255.
                 const T_SortCompare by_byte = [](const void *a, const void *b, void *) {
                     return *static_cast<const signed char *>(a) - *static_cast<const signed char *>(b);
                 };
                 T_QuickSort(g.data(), 17, width, by_byte, nullptr);
                 T_HeapSort(g.data(), 17, width, by_byte, nullptr);
                 T_HSortBuild(g.data(), 17, width, by_byte, nullptr);
                 // Works on the first 16 of the 17 elements, while the other calls use them all.
                 // The order that results is not checked, only that nothing beyond the buffer is
                 // touched.
                 T_HSortRenew(g.data(), 16, width, 1, by_byte, nullptr);
                 T_HSortEject(g.data(), 17, width, by_byte, nullptr);
             }
             return true; }},
    });
}

// Uses a catalogue with records of fixed length and one that was not opened. The marks tell the
// refusals apart: 401 for reading, 402 for creating below the base, 403 and 404 for writing.
TEST(BadInput, Catalog)
{
    // Zero-filled, which is the state of a catalogue without a fixed record length here. unopened
    // is passed to reads and writes as it is.
    tagS_CataDesc fixed = {}, unopened = {};
    // Records of 8 bytes, numbered from 1000. This is why 999 is the number just below the base in
    // the cases, and 7 the wrong length.
    ASSERT_EQ(1, T_CatalogOpen(&fixed, 8, 16, 1000));
    // The order matters at the largest number: it is first read with create, where the result is
    // 0, and a later case writes a record of 8 bytes there and reads it back.
    run({
        {"open null", [] { return T_CatalogOpen(nullptr, 4, 4, 0) == 0; }, 17400, 400},
        {"open with a pool too large", [] { tagS_CataDesc c = {}; return T_CatalogOpen(&c, 0x10000, 0x10000, 0) == 0; }, 17496, 11},
        {"read null", [] { const unsigned char *r = reinterpret_cast<const unsigned char *>(1); return T_CatalogRead(nullptr, 1, 0, &r) == -1 && r == nullptr; }, 17400, 401},
        {"read with create, variable length", [&] { return T_CatalogRead(&unopened, 1, 1, nullptr) == -1; }, 17400, 401},
        {"read below the base with create", [&] { return T_CatalogRead(&fixed, 999, 1, nullptr) == -1; }, 17400, 402},
        {"read below the base", [&] { return T_CatalogRead(&fixed, 0, 0, nullptr) == 0; }, kNothing},
        {"read without a record pointer", [&] { return T_CatalogRead(&fixed, 0xFFFFFFFF, 1, nullptr) == 0; }},
        {"write null", [] { unsigned char d[8] = {}; return T_CatalogWrite(nullptr, 1, d, 8) == 0; }, 17400, 403},
        {"write below the base", [&] { unsigned char d[8] = {}; return T_CatalogWrite(&fixed, 999, d, 8) == 0; }, 17400, 403},
        {"write null data", [&] { return T_CatalogWrite(&unopened, 1, nullptr, 5) == 0; }, 17400, 403},
        {"write the wrong length", [&] { unsigned char d[8] = {}; return T_CatalogWrite(&fixed, 1000, d, 7) == 0; }, 17400, 404},
        {"write a huge length", [&] { unsigned char d[8] = {}; return T_CatalogWrite(&unopened, 1, d, 0xFFFFFFFF) == 0; }, 17400, 404},
        {"write and read at the largest number", [&] {
             // The bytes are all different, and the last one is compared, so a record that was cut
             // short would be noticed.
             unsigned char d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             const unsigned char *r = nullptr;
             return T_CatalogWrite(&fixed, 0xFFFFFFFF, d, 8) == 1 && T_CatalogRead(&fixed, 0xFFFFFFFF, 0, &r) == 8 &&
                    r && r[7] == 8; }},
        {"write of an empty record", [&] { return T_CatalogWrite(&unopened, 7, nullptr, 0) >= 0; }},
        {"close null and unopened", [] { tagS_CataDesc c = {}; T_CatalogClose(nullptr); T_CatalogClose(&c); return true; }, kNothing},
    });
    // Closed as well, because the case with the empty record passes it to a write that may
    // succeed.
    T_CatalogClose(&unopened);
    T_CatalogClose(&fixed);
}

// Gives a null handle to the file functions one by one. The mark is the number of the function
// within the code 17400, so a swap of two checks would show.
TEST(BadInput, FileHandleNull)
{
    // Close, flush and truncate take null as "nothing to do" and return 1 without an error, so
    // clean-up code may call them blindly. Reading, writing and seeking have no such meaning and
    // must record their failure.
    run({
        {"create with null path", [] { return T_CreateFile(nullptr, 0, 0, nullptr, 0) == nullptr; }, 17400, 2},
        {"create read-only mode", [] { return T_CreateFile("x", 1, 0, nullptr, 0) == nullptr; }, 17400, 2},
        {"open mode 6", [] { return T_OpenFile("x", 6, 0, nullptr, 0) == nullptr; }, 17400, 4},
        {"append mode 3", [] { return T_AppendFile("x", 3, 0, nullptr, 0) == nullptr; }, 17400, 3},
        {"open null path", [] { return T_OpenFile(nullptr, 1, 0, nullptr, 0) == nullptr; }, 17400, 1},
        {"open empty path", [] { return T_OpenFile("", 1, 0, "f.cpp", 1) == nullptr; }, 17400, 1},
        {"append null path", [] { return T_AppendFile(nullptr, 0, 0, nullptr, 0) == nullptr; }, 17400, 1},
        {"close null", [] { return T_CloseFile(nullptr) == 1; }, kNothing},
        {"flush null", [] { return T_FlushFile(nullptr, 1) == 1; }, kNothing},
        {"read null handle", [] { char b[4]; return T_ReadFile(nullptr, b, 4, 0) == 0; }, 17400, 14},
        {"write null handle", [] { return T_WriteFile(nullptr, "ab", 2) == 0; }, 17400, 10},
        {"read byte null", [] { return T_ReadFileChar(nullptr) == -1; }, 17400, 11},
        {"write byte null", [] { return T_WriteFileChar(nullptr, 'a') == 0; }, 17400, 7},
        {"seek null", [] { return T_SeekFile(nullptr, 0) == 0; }, 17400, 17},
        {"seek fore null", [] { return T_SeekFileFore(nullptr, 1) == 0; }, 17400, 17},
        {"seek back null", [] { return T_SeekFileBack(nullptr, 1) == 0; }, 17400, 17},
        {"seek end null", [] { return T_SeekFileEnd(nullptr) == 0; }, 17400, 18},
        {"offset null", [] { unsigned __int64 o = 5; return T_GetFileOffset(nullptr, &o) == 0; }, 17400, 16},
        {"offset ex null", [] { unsigned long o = 5; return T_GetFileOffsetEx(nullptr, &o, 0) == 0; }, 17400, 16},
        {"truncate null", [] { return T_TruncateFile(nullptr, 0, 1) == 1; }, kNothing},
        {"end of file null", [] { return T_EndOfFile(nullptr) == 0; }, 17400, 23},
        {"error flag null", [] { return T_FileError(nullptr) == 0; }, kNothing},
        {"names of null", [] {
             // Filled with letters, so that the empty path afterwards is the work of the call.
             char out[8] = "xxxxxxx";
             T_OverflowFile(nullptr);
             T_AutoDeleteFile(nullptr, 1);
             T_SwicthReadCache(nullptr, 1);
             T_SetRewriteHook(nullptr, nullptr, nullptr);
             T_GetFilePath(nullptr, out);
             // Read before the next call, which shows that the output itself may be null too.
             const bool path_empty = out[0] == 0;
             T_GetFilePath(nullptr, nullptr);
             return path_empty && strcmp(T_GetFileName(nullptr), "") == 0 && T_GetFilePathLength(nullptr) == 0 &&
                    T_GetFileSuffixOffset(nullptr) == -1; }, kNothing},
        {"duplicate name null", [] { return T_DuplicateFileName(nullptr) == nullptr; }, 17400, 24},
        {"cache null", [] { return T_SetFileCache(nullptr, 4096) == 0; }, 17400, 6},
        {"try cache null", [] { return T_TryCacheFile(nullptr, 0, nullptr, nullptr) == 0; }, kNothing},
        {"back cache null", [] { return T_BackcacheFile(nullptr, 10, 10) == 0; }, 17400, 15},
        {"line reads null", [] {
             // The output for a complete line is supplied, so the missing handle is the only
             // reason to refuse.
             char b[8];
             int complete = 5;
             return T_ReadFileLine(nullptr, b, 8, &complete) == 0; }, 17400, 12},
        {"line reads ex null", [] { char b[8]; return T_ReadFileLineEx(nullptr, b, 8, nullptr, 1) == 0; }, 17400, 13},
        {"line write null", [] { return T_WriteFileLine(nullptr, "a") == 0; }, 17400, 8},
        {"line write ex null", [] { return T_WriteFileLineEx(nullptr, "a", 1) == 0; }, 17400, 9},
        {"section read null", [] { char b[8]; return T_ReadProfileSect(nullptr, b, 8, nullptr) == -1; }, 17400, 23},
        {"section seek null", [] { return T_SeekProfileSect(nullptr, "a") == -1; }, 17400, 23},
        {"item read null", [] { char b[8]; int n = 8; return T_ReadProfileItem(nullptr, b, &n, nullptr, nullptr, nullptr) == -1; }, 17400, 16},
        {"site save null", [] { return T_SaveProfileSite(nullptr) == 0; }, 17400, 21},
        {"site seek null", [] { return T_SeekProfileSite(nullptr) == 0; }, 17400, 22},
        {"profile error null", [] { T_SetProfileError(nullptr, 17460); return true; }, kNothing},
    });
}

// The handles are good here and the other arguments are bad. Both handles refer to the same small
// file, and a last look at its size shows that no refused call has written to it.
TEST(BadInput, FileHandleArguments)
{
    const std::string path = scratch_path("f") + ".ini";
    // The content has 4 + 6 = 10 bytes. This number comes back below as the end of the file and as
    // its final size.
    ASSERT_TRUE(T_DownloadToFile(path.c_str(), "[a]\nk = v\n", 10));
    // Mode 0 gives a handle that reads and writes, and mode 1 below gives one that only reads. The
    // two are open at the same time, so the first must not lock the second out.
    tagHTFILE *f = T_OpenFile(path.c_str(), 0, 0, nullptr, 0);
    ASSERT_NE(nullptr, f);
    tagHTFILE *ro = T_OpenFile(path.c_str(), 1, 0, nullptr, 0);
    ASSERT_NE(nullptr, ro);
    run({
        {"read into null", [&] { return T_ReadFile(f, nullptr, 4, 0) == 0; }, 17400, 14},
        {"read 0 bytes", [&] { char b[4]; return T_ReadFile(f, b, 0, 1) == 0; }, 17400, 14},
        {"write from null", [&] { return T_WriteFile(f, nullptr, 4) == 0; }, 17400, 10},
        {"write 0 bytes", [&] { return T_WriteFile(f, "a", 0) == 0; }, 17400, 10},
        {"write to read-only", [&] { return T_WriteFile(ro, "a", 1) == 0 && T_WriteFileChar(ro, 'a') == 0; }, 17406},
        {"seek to all ones", [&] { return T_SeekFile(f, 0xFFFFFFFFFFFFFFFFull) == 0; }},
        {"seek back beyond the start", [&] {
             // Going back further than the start stops at 0 and counts as success. Going forward
             // too far is different: in the next case 2 + 0xFFFFFFFFFFFFFFFD gives the largest
             // 64-bit number, and the seek has to be refused.
             unsigned __int64 at = 9;
             T_SeekFile(f, 2);
             return T_SeekFileBack(f, 0xFFFFFFFFFFFFFFFFull) == 1 && T_GetFileOffset(f, &at) && at == 0; }},
        {"seek fore beyond the end of offsets", [&] { T_SeekFile(f, 2); return T_SeekFileFore(f, 0xFFFFFFFFFFFFFFFDull) == 0; }, 17407},
        {"cache of 0 bytes", [&] { return T_SetFileCache(f, 0) == 0; }, 17400, 6},
        {"cache of a huge size", [&] { return T_SetFileCache(f, 0xFFFFFFFF) == 0; }},
        {"line into null", [&] { return T_ReadFileLine(f, nullptr, 8, nullptr) == 0; }, 17400, 12},
        {"line of size 1, 0 and -1", [&] {
             // A line needs room for at least one character and a NUL. The smaller sizes are
             // refused before anything is written, so the letter stays.
             char b[2] = "x";
             return T_ReadFileLine(f, b, 1, nullptr) == 0 && T_ReadFileLine(f, b, 0, nullptr) == 0 &&
                    T_ReadFileLine(f, b, -1, nullptr) == 0 && b[0] == 'x'; }, 17400, 12},
        {"line ex of size 1", [&] { char b[2] = "x"; return T_ReadFileLineEx(f, b, 1, nullptr, 0xFFFFFFFF) == 0 && b[0] == 'x'; }, 17400, 13},
        {"line ex into null", [&] { return T_ReadFileLineEx(f, nullptr, 100, nullptr, 1) == 0; }, 17400, 13},
        {"line write of null text", [&] { return T_WriteFileLine(f, nullptr) == 0; }, 17400, 8},
        {"line write ex of null text", [&] { return T_WriteFileLineEx(f, nullptr, 0) == 0; }, 17400, 9},
        {"section into null", [&] { return T_ReadProfileSect(f, nullptr, 8, nullptr) == -1; }, 17400, 19},
        {"section of size 0", [&] { char b[4]; return T_ReadProfileSect(f, b, 0, nullptr) == -1; }, 17400, 19},
        {"section seek of null and empty", [&] { return T_SeekProfileSect(f, nullptr) == 0 && T_SeekProfileSect(f, "") == 0; }},
        {"item into null", [&] { int n = 8; return T_ReadProfileItem(f, nullptr, &n, nullptr, nullptr, nullptr) == -1; }, 17400, 20},
        {"item with null size", [&] { char b[8]; return T_ReadProfileItem(f, b, nullptr, nullptr, nullptr, nullptr) == -1; }, 17400, 20},
        {"item of size 0 and -1", [&] {
             // The size is passed by address, so a value of 0 or -1 is only seen inside the call
             // and has to be checked there.
             char b[8];
             int n = 0, m = -1;
             return T_ReadProfileItem(f, b, &n, nullptr, nullptr, nullptr) == -1 &&
                    T_ReadProfileItem(f, b, &m, nullptr, nullptr, nullptr) == -1; }, 17400, 20},
        {"back cache at all ones", [&] { return T_BackcacheFile(f, 0xFFFFFFFFFFFFFFFFull, 10) >= 0; }},
        {"offset above a limit of 1", [&] {
             // The position 5 is above the limit of 1 that the caller accepts, so the call fails
             // and sets the output to 0 instead of a shortened number.
             unsigned long o = 9;
             T_SeekFile(f, 5);
             return T_GetFileOffsetEx(f, &o, 1) == 0 && o == 0; }},
        {"truncate a read-only handle", [&] { return T_TruncateFile(ro, 0, 1) == 0; }, 17406},
        {"truncate beyond the end", [&] { return T_TruncateFile(f, 0xFFFFFFFFFFFFFFFFull, 1) == 1; }},
        {"try cache of a writable handle", [&] { return T_TryCacheFile(f, 0xFFFFFFFF, nullptr, nullptr) == 0; }},
        {"try cache with a huge limit", [&] { return T_TryCacheFile(ro, 0xFFFFFFFF, nullptr, nullptr) >= 0; }},
        {"positions no file can have", [&] {
             // a refused seek leaves the handle where it was
             char head[11] = {};
             T_SeekFile(f, 0);
             // Reads the whole file and so leaves the handle at offset 10, the position that each
             // refused seek below has to keep.
             T_ReadFile(f, head, 10, 1);
             bool refused = true;
             // Each of these has its top bit set and is negative as a signed 64-bit offset, which
             // the system would refuse or take as relative to something else.
             for (unsigned __int64 p : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull}) {
                 unsigned __int64 at = 0;
                 // The handle's offset is asked for after each attempt, so a failure that moved
                 // the position first would show.
                 refused = refused && T_SeekFile(f, p) == 0 && T_GetFileOffset(f, &at) && at == 10;
             }
             unsigned __int64 at = 0;
             // After the refusals the handle still has to work. It stands at the end of the file,
             // so reading a byte gives -1, and the bytes read at the beginning are the right ones.
             return refused && T_SeekFileFore(f, 0xFFFFFFFFFFFFFFF0ull) == 0 && T_GetFileOffset(f, &at) && at == 10 &&
                    T_ReadFileChar(f) == -1 && memcmp(head, "[a]\nk = v\n", 10) == 0; }},
        {"small buffers at the guard page", [&] {
             // Goes back to the start before each group, because the cases before it leave the
             // position anywhere.
             T_SeekFile(f, 0);
             // Two bytes hold one character and a NUL, the least these calls accept. The item
             // reader gets three.
             testkit::GuardBuffer b2(2), b3(3);
             T_ReadFileLine(f, b2.data(), 2, nullptr);
             T_ReadFileLineEx(f, b2.data(), 2, nullptr, 1);
             T_SeekFile(f, 0);
             T_ReadProfileSect(f, b2.data(), 2, nullptr);
             int n = 3;
             T_ReadProfileItem(f, b3.data(), &n, nullptr, nullptr, nullptr);
             return true; }},
        {"duplicate name", [&] {
             // The name is a new block that belongs to the caller and is released with T_MemFree
             // after it has been compared.
             char *name = T_DuplicateFileName(f);
             const bool same = name && path == name;
             T_MemFree(name);
             return same; }},
    });
    EXPECT_EQ(1, T_CloseFile(ro));
    // This handle tried the writes, so it must be closed before the size is read: bytes still
    // waiting in its buffer would reach the file only now.
    T_CloseFile(f);
    // none of the refused writes reached the file
    EXPECT_EQ(10ul, T_GetFileSizeEx(path.c_str(), 0));
    T_DeleteFile(path.c_str());
}

// Malformed profile and line files read into buffers that end at a guard
// page: every reader stays inside its buffer and reaches the end of the file.
TEST(BadInput, MalformedLines)
{
    // The ending is that of a profile, since the same file is read by sections, by items and by
    // lines.
    const std::string path = scratch_path("m") + ".ini";
    // Brackets that are not closed, empty or split over two lines, a line without a sign, and
    // signs without a key or a value.
    std::string content = "[\n[]\n[   ]\n[sect\n]\nkey\n=value\nk=\n = \n";
    content += std::string("a\0b = c\0d\n", 12);
    // Names, keys and lines go far beyond the small buffers below, with lengths of 1023 and 1024
    // on both sides of a power of two, where a buffer of fixed size inside a reader would be
    // likely to end.
    content += "\r\r\r\n[" + std::string(1500, 's') + "]\n" + std::string(1023, 'k') + "=v\n";
    content += std::string(1024, 'x') + "\n" + std::string(5000, 'y') + "\n";
    // A lead byte stands right before the closing bracket and another right before a backslash,
    // where it can be mistaken for the first half of a character. The file ends in a backslash
    // without a line end, so a continued line has nothing to continue with.
    content += "[\xB0\xA1\xB0]\nk = \xB0\\\nv\\\n\\\n\\";
    ASSERT_TRUE(T_DownloadToFile(path.c_str(), content.data(), static_cast<unsigned>(content.size())));
    std::vector<Case> table;
    // Size 1 has room only for a NUL, and the larger ones let the readers cut at different places
    // of the same lines.
    for (int size = 1; size <= 6; ++size) {
        table.push_back({"sections into " + std::to_string(size) + " bytes", [&path, size] {
                             tagHTFILE *f = T_OpenFile(path.c_str(), 1, 0, nullptr, 0);
                             testkit::GuardBuffer b(size);
                             // r starts at 1 only to enter the loop. The limit of 1000 rounds
                             // turns a reader that stops moving forward into a failed case instead
                             // of a test that hangs.
                             int r = 1, rounds = 0;
                             while (r != 0 && ++rounds < 1000) r = T_ReadProfileSect(f, b.data(), size, nullptr);
                             T_CloseFile(f);
                             return rounds < 1000; }});
        table.push_back({"items into " + std::to_string(size) + " bytes", [&path, size] {
                             tagHTFILE *f = T_OpenFile(path.c_str(), 1, 0, nullptr, 0);
                             testkit::GuardBuffer b(size);
                             int rounds = 0;
                             // An item reader that returns 0 has reached the end of its section,
                             // and reading a section takes the handle to the next one. The two
                             // together have to bring the handle to the end of the file.
                             while (!T_EndOfFile(f) && ++rounds < 1000) {
                                 // n is set again in each round, because its address is passed and
                                 // the call may change it.
                                 int n = size, boolean = 0;
                                 unsigned long number = 0;
                                 if (T_ReadProfileItem(f, b.data(), &n, &boolean, &number, nullptr) == 0)
                                     T_ReadProfileSect(f, b.data(), size, nullptr);
                             }
                             T_CloseFile(f);
                             return rounds < 1000; }});
        table.push_back({"lines into " + std::to_string(size) + " bytes", [&path, size] {
                             tagHTFILE *f = T_OpenFile(path.c_str(), 1, 0, nullptr, 0);
                             testkit::GuardBuffer b(size);
                             int rounds = 0, complete = 0;
                             // With size 1 the reader refuses and the loop ends at once. With size
                             // 2 it can take one character at a time, which needs thousands of
                             // calls for this file.
                             while (T_ReadFileLine(f, b.data(), size, &complete) && ++rounds < 100000) {
                             }
                             // rounds goes on counting over all charsets. At one byte a call the
                             // file of about 8,600 bytes takes some 43,000 calls for the five
                             // passes, so the limit of 100000 leaves room for slow progress and
                             // still ends a standstill.
                             for (unsigned int cs : {0u, 1u, 3u, 0xFFFFFFFFu})
                                 for (T_SeekFile(f, 0); T_ReadFileLineEx(f, b.data(), size, &complete, cs) && ++rounds < 100000;) {
                                 }
                             T_CloseFile(f);
                             return rounds < 100000; }});
    }
    run(table);
    T_DeleteFile(path.c_str());
}

// Buffer sizes set while bytes wait to be written: refused or granted, the
// bytes reach the file.
TEST(BadInput, CacheSizesWithPendingBytes)
{
    const std::string path = scratch_path("cache");
    std::vector<Case> table;
    for (unsigned long size : {1ul, 2ul, 100ul, 4096ul, 0ul, 0x7FFFFFFFul, 0xFFFFFFFFul})
        table.push_back({"cache of " + std::to_string(size) + " bytes with pending bytes", [&path, size] {
                             // Creates the file anew for each size, so the bytes counted at the
                             // end are those of this case alone.
                             tagHTFILE *f = T_CreateFile(path.c_str(), 0, 0, nullptr, 0);
                             if (!f) return false;
                             // 300 bytes are more than the sizes 1, 2 and 100 and less than 4096,
                             // so the writes are both larger and smaller than the buffer that is
                             // asked for.
                             const std::string bytes = pattern_of(300);
                             T_WriteFile(f, bytes.data(), 300);
                             // The result is ignored on purpose, since some of the sizes may be
                             // refused. The bytes that were written before are still pending here
                             // and must not be lost when the buffer is replaced.
                             T_SetFileCache(f, size);
                             T_WriteFile(f, bytes.data(), 300);
                             // Moves to reading back and changes the read cache between two
                             // writes. Neither may drop pending bytes or change the place where
                             // the next write goes.
                             T_BackcacheFile(f, 10, 0xFFFFFFFF);
                             T_SwicthReadCache(f, -1);
                             T_WriteFile(f, bytes.data(), 300);
                             // The file is closed before it is read again, because only then have
                             // the pending bytes surely been handed over.
                             const bool closed = T_CloseFile(f) == 1;
                             char back[1000] = {};
                             const unsigned int n = T_UploadFromFile(path.c_str(), back, sizeof back, 0);
                             // Three writes of 300 bytes make 900. Each block is compared with the
                             // pattern, so bytes missing at the point where the buffer was changed
                             // would shift the rest and be noticed.
                             return closed && n == 900 && memcmp(back, bytes.data(), 300) == 0 &&
                                    memcmp(back + 300, bytes.data(), 300) == 0 && memcmp(back + 600, bytes.data(), 300) == 0; }});
    run(table);
    T_DeleteFile(path.c_str());
}

TEST(BadInput, PathTexts)
{
    // 3 + 300 + 1 + 300 = 604 bytes, too long for the system. The directory part with its last
    // backslash is 304 bytes long, the number expected below.
    const std::string long_path = "C:\\" + std::string(300, 'a') + "\\" + std::string(300, 'b');
    std::vector<Case> table = {
        {"path parts of null", [] {
             // Filled with letters, so that the empty result proves that the call wrote a NUL.
             char out[8] = "xxxxxxx";
             T_GetFileNamePath(out, nullptr);
             const bool empty = out[0] == 0;
             T_GetFileNamePath(nullptr, "C:\\a\\b");
             T_AppendSubdirSymbol(nullptr, 1);
             T_DeappendSubdirSymbol(nullptr);
             return empty && T_GetFileNamePathLength(nullptr) == 0 && T_GetFileNameSuffixOffset(nullptr) == -1 &&
                    T_IsAbsoluteDevice(nullptr) == 0 && T_CorrectSubdirSymbol(nullptr) == nullptr; }, kNothing},
        {"path parts of empty", [] {
             // An empty path must stay empty when the separator is not forced. Adding one would
             // turn "the current directory" into the root of the drive.
             char e[4] = "";
             T_AppendSubdirSymbol(e, 0);
             const bool unforced = e[0] == 0;
             T_DeappendSubdirSymbol(e);
             return unforced && T_GetFileNamePathLength("") == 0 && T_GetFileNameSuffixOffset("") == -1 && T_IsAbsoluteDevice("") == 0; }},
        {"validity of null", [] { return T_IsValidFilePath(nullptr, 0) == 0 && T_IsValidFileName(nullptr) == 0; }, kNothing},
        {"validity of null with code", [] { return T_IsValidFilePath(nullptr, 17420) == 0; }, 17420},
        {"long paths", [&] {
             // The functions that only look at the text have to work at any length, while those
             // that ask the system must answer that no such path exists.
             return T_IsValidFilePath(long_path.c_str(), 0) == 0 && T_IsValidFileName(long_path.c_str()) == 0 &&
                    T_GetFileNamePathLength(long_path.c_str()) == 304 && T_GetFileNameSuffixOffset(long_path.c_str()) == -1; }},
        {"full path of a long path", [&] { char out[260] = "x"; return T_GetFileFullPath(long_path.c_str(), out) == -1 && out[0] == 'x'; }},
        {"full path into null", [] { return T_GetFileFullPath("a", nullptr) > 0; }},
        {"current dir into size 0", [] { char b[4]; return T_GetCurrentDir(b, 0) == nullptr && T_GetCurrentDir(b, -1) == nullptr; }, 17400, 35},
        {"current dir into a small buffer", [] {
             // The shortest absolute path, such as "C:\", needs 4 bytes with its NUL, so nothing
             // can fit into 3 and both calls have to return null.
             testkit::GuardBuffer b(3);
             return T_GetCurrentDir(b.data(), 3) == nullptr && T_GetParentDir(b.data(), 3) == nullptr; }},
        {"parent dir into size 0", [] { char b[4]; return T_GetParentDir(b, 0) == nullptr; }, 17400, 35},
        {"change to null or long dir", [&] { return T_ChangeDir(nullptr) == 0 && T_ChangeDir(long_path.c_str()) == 0; }, 17420},
        {"program dir of a long path", [&] { return T_GotoProgramDir(long_path.c_str()) == 0; }, 17419},
        {"program dir of null", [] { return T_GotoProgramDir(nullptr) == 1; }},
        {"create dir null", [] { return T_CreateDir(nullptr, 0) == 0; }, 17400, 34},
        {"create a long dir", [&] { return T_CreateDir(long_path.c_str(), 0) == 0; }},
        {"remove and cleanse null", [] { return T_RemoveDir(nullptr) == 1 && T_CleanseDir(nullptr) == 0; }},
        {"delete null and empty", [] { return T_DeleteFile(nullptr) == 1 && T_DeleteFile("") == 1; }},
        {"delete files null dir", [] { return T_DeleteFiles(nullptr, "*") == 0; }, 17400, 30},
        {"delete files of a missing dir", [] { return T_DeleteFiles("C:\\nuv-no-such-dir", nullptr) == 0; }},
        {"search without callback", [] { return T_SearchFiles(".", "*", nullptr, nullptr) == 0; }},
        {"search null pattern", [] {
             return T_SearchFiles(".", nullptr, [](void *, const char *) { return 1; }, nullptr) == -1; }, 17400, 33},
        {"search null dir", [] { return T_SearchFiles(nullptr, "*", [](void *, const char *) { return 1; }, nullptr) == -1; }},
        {"travel without callback", [] { return T_TravelDir(".", nullptr, nullptr) == 0; }},
        {"travel a missing dir", [] { return T_TravelDir("C:\\nuv-no-such-dir", [](void *, const char *) { return 1; }, nullptr) == -1; }},
        {"travel null dir", [] { return T_TravelDir(nullptr, [](void *, const char *) { return 1; }, nullptr) == -1; }},
        {"same path and name of nulls", [] {
             // Two missing paths are not the same path: the answer is 0 even when both are null.
             return T_IsSameFilePath(nullptr, nullptr) == 0 && T_IsSameFilePath(".", nullptr) == 0 &&
                    T_IsSameFileName(nullptr, "a") == 0; }},
        {"underlie with nulls", [] { return T_UnderlieDir(nullptr, nullptr) >= 0; }},
        {"underlie a long path", [&] { return T_UnderlieDir(".", long_path.c_str()) == 0; }},
    };
    // path texts that end right at the guard page
    for (const char *bytes : {"C:\\dir\\name.txt", "C:", "dir/", "\\\\", "name.", "\xB0\\"}) {
        // The last of the texts ends in a backslash after the byte B0. In a double-byte charset
        // that backslash is the second half of a character and not a separator, and a scan that
        // skips pairs comes to stand on the NUL.
        table.push_back({"path texts ending at a guard page", [bytes] {
                             Edge e;
                             char *t = e.terminated(bytes, strlen(bytes));
                             char out[64];
                             T_GetFileNamePath(out, t);
                             T_GetFileNamePathLength(t);
                             T_GetFileNameSuffixOffset(t);
                             T_IsAbsoluteDevice(t);
                             // This and the next call change the text, so they come after those
                             // that only read it. Appending a separator is left out, as there is
                             // no byte behind the NUL for it.
                             T_DeappendSubdirSymbol(t);
                             T_CorrectSubdirSymbol(t);
                             return true; }});
    }
    run(table);
}

// Paths at and beyond the system's limit of 260 bytes, and one whose drive
// colon lies beyond it, at every call that takes a path.
TEST(BadInput, LongPaths)
{
    // The first two lie at the system's limit, which counts the NUL: 259 bytes just fit and 260 do
    // not. The third has 608 bytes with a separator and a suffix, the fourth its colon at index
    // 300, and the last is nothing but separators.
    const std::string paths[] = {
        "C:\\" + std::string(256, 'a'),                // 259 bytes
        "C:\\" + std::string(257, 'a'),                // 260 bytes
        "C:\\" + std::string(300, 'a') + "\\" + std::string(300, 'b') + ".txt",
        std::string(300, 'a') + ":\\x",
        std::string(5000, '\\'),
    };
    // Each entry is tried with each of the paths. Most have to fail, because no such file exists
    // or the path is too long, so an entry passes only if the call reports that failure itself.
    const std::vector<std::pair<const char *, std::function<bool(const char *)>>> calls = {
        {"valid path", [](const char *p) { return T_IsValidFilePath(p, 0xFFFFFFFF) == 0; }},
        {"valid name", [](const char *p) { return T_IsValidFileName(p) == 0; }},
        {"full path", [](const char *p) { char out[260]; T_GetFileFullPath(p, out); return true; }},
        {"change dir", [](const char *p) { return T_ChangeDir(p) == 0; }},
        {"program dir", [](const char *p) {
             // The call changes the current directory of the whole process, so it is saved and put
             // back. Without this the relative paths of later cases would refer to another place.
             char here[MAX_PATH];
             GetCurrentDirectoryA(sizeof here, here);
             const int r = T_GotoProgramDir(p);
             SetCurrentDirectoryA(here);
             // Only the first two paths are shorter than 300 bytes with the colon in second place.
             // Their directory part is "C:\", which exists, so the call succeeds for them although
             // the name itself is too long, and it fails for the other three.
             return r == (strlen(p) < 300 && p[1] == ':'); }},
        {"create dir", [](const char *p) { return T_CreateDir(p, 0) == 0; }},
        {"remove dir", [](const char *p) { return T_RemoveDir(p) == 1; }},
        {"cleanse dir", [](const char *p) { return T_CleanseDir(p) == 0; }},
        {"delete file", [](const char *p) { T_DeleteFile(p); return true; }},
        {"delete files", [](const char *p) { return T_DeleteFiles(p, "*") == 0; }},
        {"search files", [](const char *p) { return T_SearchFiles(p, "*", [](void *, const char *) { return 1; }, nullptr) == -1; }},
        {"travel dir", [](const char *p) { return T_TravelDir(p, [](void *, const char *) { return 1; }, nullptr) == -1; }},
        {"same path", [](const char *p) { return T_IsSameFilePath(p, ".") == 0 && T_IsSameFilePath(p, p) == 1; }},
        {"same name", [](const char *p) { return T_IsSameFileName(".", p) == 0; }},
        {"underlie", [](const char *p) { return T_UnderlieDir(p, ".") == 0; }},
        {"open enumerator", [](const char *p) { return T_FindDirOpen(p, "*", 1, 1) == nullptr; }},
        {"create file", [](const char *p) { return T_CreateFile(p, 0, 0, nullptr, 0) == nullptr; }},
        {"open file", [](const char *p) { return T_OpenFile(p, 1, 0, "f.cpp", 1) == nullptr; }},
        {"append file", [](const char *p) { return T_AppendFile(p, 0, 0, nullptr, 0) == nullptr; }},
        {"copy", [](const char *p) { char t[8] = "x"; return T_CopyFile(p, t, 8, 1) == 0; }},
        {"copy onto", [](const char *p) { std::string t(p); return T_CopyFile("C:\\nuv-no-such-file", &t[0], 0, 0) == 0; }},
        {"clone", [](const char *p) { return T_CloneFile(p, "x") == 0; }},
        {"move", [](const char *p) { return T_MoveFile(p, p) == 0; }},
        {"rename", [](const char *p) { return T_RenameFile(p, "x") == 0; }},
        {"duplicate files", [](const char *p) { return T_DuplicateFiles(p, p, "*", 1, nullptr) == 0; }},
        {"duplicate tree", [](const char *p) { return T_DuplicateDir(p, p, nullptr, 0) == 0; }},
        {"contrast", [](const char *p) {
             // The record is not set beforehand, so the check for 0 also shows that the call fills
             // it in when the paths cannot be opened.
             tagS_ContrastFile r;
             T_ContrastFile(p, ".", &r);
             return r.sameFile == 0; }},
        {"set time", [](const char *p) { return T_SetFileTime(p, p) == 0; }},
        {"device free", [](const char *p) {
             unsigned long c = 0, b = 0;
             T_GetFileDeviceFree(p, &c, &b);
             return true; }},
        {"same device", [](const char *p) { return T_IsSameFileDevice(p, ".") == 0; }},
        {"download", [](const char *p) { return T_DownloadToFile(p, "a", 1) == 0; }},
        {"upload", [](const char *p) { char b[4]; return T_UploadFromFile(p, b, 4, 0) == 0; }},
        {"status", [](const char *p) { tagS_FileStatus st; return T_GetFileStatus(p, &st, 1) == 0; }},
        {"size", [](const char *p) { unsigned __int64 n = 0; return T_GetFileSize(p, &n) == 0; }},
        {"size ex", [](const char *p) { return T_GetFileSizeEx(p, 0) == 0; }},
        {"set size", [](const char *p) { return T_SetFileSize(p, 1) == 0; }},
        {"path texts", [](const char *p) {
             // Two bytes more than the path with no terminator counted, so that the directory part
             // of a path made only of separators fits with its NUL.
             std::string out(strlen(p) + 2, 'x');
             T_GetFileNamePath(&out[0], p);
             return T_GetFileNamePathLength(p) < static_cast<int>(out.size()) && T_GetFileNameSuffixOffset(p) < static_cast<int>(strlen(p)); }},
    };
    std::vector<Case> table;
    for (const auto &call : calls)
        for (const std::string &path : paths) {
            // The function and the path are copied into the case, so it does not depend on the
            // loop variables.
            auto fn = call.second;
            table.push_back({std::string(call.first) + " of " + std::to_string(path.size()) + " bytes",
                             [fn, path] { return fn(path.c_str()); }});
        }
    run(table);
}

// Uses one enumerator for all the rows. A reset that is refused must leave it usable, because the
// rows that follow reset it again.
TEST(BadInput, DirectoryEnumerator)
{
    // No directory and no pattern are given, and the open must still succeed with its defaults.
    tagHTDIR *dir = T_FindDirOpen(nullptr, nullptr, 1, 1);
    ASSERT_NE(nullptr, dir);
    run({
        {"reset null", [] { return T_FindDirReset(nullptr, "*", 1, 1) == 1; }, kNothing},
        {"first and next of null", [] {
             T_FindDirClose(nullptr);
             return T_FindDirFirst(nullptr) == nullptr && T_FindDirNext(nullptr) == nullptr; }},
        {"open a missing dir", [] { return T_FindDirOpen("C:\\nuv-no-such-dir", "*", 1, 1) == nullptr; }, 3},
        {"open a long dir", [] {
             // 400 bytes are beyond the system's limit for a path, and the name must not be copied
             // into a shorter buffer.
             std::string d(400, 'd');
             return T_FindDirOpen(d.c_str(), "*", 1, 1) == nullptr; }},
        {"empty pattern", [&] { return T_FindDirReset(dir, "", 1, 1) == 0; }, 17400},
        {"pattern with a directory part", [&] { return T_FindDirReset(dir, "a\\*", 1, 1) == 0; }, 17400},
        {"pattern of 300 bytes", [&] {
             // The length is checked on the pattern itself: 80 bytes are accepted and 81 are not,
             // as the rows below show.
             std::string p(300, '*');
             return T_FindDirReset(dir, p.c_str(), 1, 1) == 0; }, 17400},
        {"pattern of 80 bytes", [&] { return T_FindDirReset(dir, std::string(80, '*').c_str(), 1, 1) == 1; }},
        {"pattern of 81 bytes", [&] { return T_FindDirReset(dir, std::string(81, '*').c_str(), 1, 1) == 0; }, 17400},
        {"pattern of a line feed only", [&] { return T_FindDirReset(dir, "\n", 1, 1) == 0; }, 17400},
        {"pattern cut by a line feed", [&] {
             // 40 + 1 + 39 = 80 bytes, the longest pattern allowed. What follows the line feed
             // does not count as pattern, and a pattern that consists only of a line feed is
             // refused as empty.
             const std::string p = std::string(40, '*') + "\n" + std::string(39, 'x');
             return T_FindDirReset(dir, p.c_str(), 1, 1) == 1; }},
        {"open with a bad pattern", [] { return T_FindDirOpen(nullptr, "x\\y", 1, 1) == nullptr; }, 17400},
        {"nothing wanted", [&] { T_FindDirReset(dir, nullptr, 0, 0); return T_FindDirFirst(dir) == nullptr; }},
        {"next before first", [&] { T_FindDirReset(dir, "*", 1, 1); T_FindDirNext(dir); return true; }},
    });
    // The enumerator must survive all the refused resets and be closed once, here.
    T_FindDirClose(dir);
}

TEST(BadInput, FileOperations)
{
    // A real file of three bytes, so that in the cases with one bad argument the other one is
    // good.
    const std::string a = scratch_path("a");
    ASSERT_TRUE(T_DownloadToFile(a.c_str(), "abc", 3));
    const std::string long_path = "C:\\" + std::string(300, 'a');
    run({
        {"copy null source", [] { char t[8] = "x"; return T_CopyFile(nullptr, t, 8, 0) == 0; }, 17400, 25},
        {"copy null target", [&] { return T_CopyFile(a.c_str(), nullptr, 0, 1) == 0; }, 17400, 25},
        {"clone null source", [] { return T_CloneFile(nullptr, "x") == 0; }, 17400, 26},
        {"clone empty target", [&] { return T_CloneFile(a.c_str(), "") == 0; }, 17400, 26},
        {"clone null target", [&] { return T_CloneFile(a.c_str(), nullptr) == 0; }, 17400, 26},
        {"rename nulls", [] { return T_RenameFile(nullptr, "x") == 0 && T_RenameFile("x", nullptr) == 0; }, 17400, 27},
        {"move nulls", [] { return T_MoveFile(nullptr, "x") == 0 && T_MoveFile("x", nullptr) == 0; }, 17400, 28},
        {"replace with null lists", [] {
             // The lists have one entry, which is null, but the cases leave out a whole list,
             // which has to be noticed before the entries are looked at.
             char *names[1] = {nullptr};
             return T_ReplaceFiles(nullptr, names, 1, nullptr) == 0 && T_ReplaceFiles(names, nullptr, 1, nullptr) == 0; }, 17400, 29},
        {"replace a negative count", [] {
             // Both lists are there, and only the count is impossible. Taken as unsigned, -1 would
             // run far beyond the single entry.
             char *names[1] = {nullptr};
             return T_ReplaceFiles(names, names, -1, nullptr) == 0; }, 17400, 29},
        {"duplicate files to null", [] { return T_DuplicateFiles(".", nullptr, "*", 0, nullptr) == 0; }, 17400, 31},
        {"duplicate files null pattern", [] { return T_DuplicateFiles(".", ".", nullptr, 0, nullptr) == 0; }, 17400, 31},
        {"duplicate files from null", [] { return T_DuplicateFiles(nullptr, ".", "*", 0, nullptr) == 0; }},
        {"duplicate tree to null", [] { return T_DuplicateDir(".", nullptr, nullptr, 0) == 0; }, 17400, 32},
        {"duplicate tree from null", [] { return T_DuplicateDir(nullptr, "x", nullptr, 0) == 0; }},
        {"contrast with nulls", [&] {
             // The fields start at 5 and must all be 0 when one of the files is missing. The
             // second call shows that the record may be left out.
             tagS_ContrastFile r = {5, 5, 5};
             T_ContrastFile(nullptr, a.c_str(), &r);
             T_ContrastFile(a.c_str(), a.c_str(), nullptr);
             return r.sameDevice == 0 && r.sameDirectory == 0 && r.sameFile == 0; }},
        {"set time null target", [] { return T_SetFileTime(nullptr, nullptr) == 0; }, 17400, 37},
        {"device free null path", [] { unsigned long c, b; return T_GetFileDeviceFree(nullptr, &c, &b) == 0; }, 17420},
        {"device free with the colon beyond the path limit", [] {
             // The colon stands at index 300, so a search for it must not lead to copying that
             // many bytes as the name of a device. On this failure the outputs keep their 5.
             const std::string p = std::string(300, 'a') + ":\\x";
             unsigned long c = 5, b = 5;
             return T_GetFileDeviceFree(p.c_str(), &c, &b) == 0 && c == 5 && b == 5; }, 17419},
        {"device free into null", [&] { return T_GetFileDeviceFree(a.c_str(), nullptr, nullptr) == 0; }, 17400, 39},
        {"same device of nulls", [] { return T_IsSameFileDevice(nullptr, nullptr) == 0; }},
        {"device list without output", [] { return T_GetFileDeviceList(1, nullptr) >= 0; }},
        {"download null path", [] { return T_DownloadToFile(nullptr, "a", 1) == 0; }},
        {"download from null", [] {
             // A null source with a length of 4 has to be refused before it is read. The file is
             // removed afterwards in case the call has created it by then.
             const std::string b = scratch_path("b");
             const int r = T_DownloadToFile(b.c_str(), nullptr, 4);
             T_DeleteFile(b.c_str());
             return r == 0; }},
        {"upload null path", [] { char b[4]; return T_UploadFromFile(nullptr, b, 4, 0) == 0; }},
        {"upload into null", [&] { return T_UploadFromFile(a.c_str(), nullptr, 4, 0) == 0; }},
        {"status of null and empty", [] {
             // Without a code to record, the missing file is a normal answer and leaves no error;
             // the next case passes a code and expects one.
             tagS_FileStatus s;
             return T_GetFileStatus(nullptr, &s, 0) == 0 && T_GetFileStatus("", nullptr, 0) == 0; }, kNothing},
        {"status of null with code", [] { return T_GetFileStatus(nullptr, nullptr, 1) == 0; }, 17400, 38},
        {"status of a long path", [&] { return T_GetFileStatus(long_path.c_str(), nullptr, 1) == 0; }, 17419},
        {"status without record", [&] { return T_GetFileStatus(a.c_str(), nullptr, 1) == 1; }},
        {"size of null", [] { unsigned __int64 s = 5; return T_GetFileSize(nullptr, &s) == 0 && s == 0; }},
        {"size without output", [&] { return T_GetFileSize(a.c_str(), nullptr) == 1; }},
        {"size ex of null", [] { return T_GetFileSizeEx(nullptr, 0) == 0; }},
        {"delete a directory as a file", [] {
             // The directory is made for this case and removed at its end. As run reads the record
             // only after that, the successful calls in between must leave the 17045 in place.
             const std::string d = scratch_path("deldir");
             T_CreateDir(d.c_str(), 0);
             const int r = T_DeleteFile(d.c_str());
             // Asked for before the clean-up, which removes the directory itself.
             const bool kept = T_IsValidFilePath(d.c_str(), 0) == 1;
             T_RemoveDir(d.c_str());
             return r == 0 && kept; }, 17045},
        {"set size of null", [] { return T_SetFileSize(nullptr, 4) == 0; }, 17400, 36},
        {"set size all ones", [&] { return T_SetFileSize(a.c_str(), 0xFFFFFFFFFFFFFFFFull) == 0; }, 17400, 36},
    });
    T_DeleteFile(a.c_str());
}

// A file given as both source and target of an operation: the call may fail,
// but the file keeps its bytes.
TEST(BadInput, SourceIsTarget)
{
    // The name of the one file that serves as source and as target.
    const std::string a = scratch_path("same");
    // File names do not depend on case in Windows, so this is another spelling of the same file. A
    // comparison of the two names as text would take them for different files and empty the source
    // by opening it as the target.
    std::string upper = a;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and a char above 0x7F is negative here.
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"copy", [&] { std::string t = a; T_CopyFile(a.c_str(), &t[0], 0, 0); }},
        {"streamed copy", [&] { std::string t = a; T_CopyFile(a.c_str(), &t[0], 0, 1); }},
        {"streamed copy, other case", [&] { std::string t = upper; T_CopyFile(a.c_str(), &t[0], 0, 1); }},
        {"clone", [&] { T_CloneFile(a.c_str(), a.c_str()); }},
        {"move", [&] { T_MoveFile(a.c_str(), a.c_str()); }},
        {"move, other case", [&] { T_MoveFile(a.c_str(), upper.c_str()); }},
        {"rename", [&] { T_RenameFile(a.c_str(), a.c_str()); }},
        {"replace", [&] {
             // The list needs pointers to writable characters, although the name belongs to a
             // constant string.
             char *n[1] = {const_cast<char *>(a.c_str())};
             T_ReplaceFiles(n, n, 1, nullptr); }},
        {"replace with backups", [&] {
             // the file in place is its own new file: no backup, its own name reported
             char backup[300] = "x";
             // The source list and the target list are the same array, so the new file and the
             // file to be replaced are one.
             char *n[1] = {const_cast<char *>(a.c_str())}, *b[1] = {backup};
             // The call succeeds, as the file is already in its place. It must not move it to a
             // backup first, because then there would be nothing left to put there.
             EXPECT_EQ(1, T_ReplaceFiles(n, n, 1, b));
             EXPECT_EQ(a, backup);
             EXPECT_EQ(0, T_IsValidFileName((a + ".$BAK$").c_str())); }},
        {"set time", [&] { T_SetFileTime(a.c_str(), a.c_str()); }},
    };
    std::vector<Case> table;
    for (const auto &call : calls) {
        auto fn = call.second;
        table.push_back({std::string(call.first) + " onto itself", [&a, fn] {
                             // Written again for each case, so that damage done by one operation
                             // is not blamed on the next one.
                             T_DownloadToFile(a.c_str(), "keep me", 7);
                             fn();
                             char b[16] = {};
                             // The result of the operation does not matter, only that the file can
                             // be read afterwards with the same 7 bytes.
                             return T_UploadFromFile(a.c_str(), b, sizeof b, 0) == 7 && memcmp(b, "keep me", 7) == 0; }});
    }
    run(table);
    T_DeleteFile(a.c_str());
}

// A directory duplicated onto itself or into a directory below it: the call
// ends, and the files it started from keep their bytes.
TEST(BadInput, DirectoryIsTarget)
{
    // The directory and the file in it are named here and made anew in each case.
    const std::string d = scratch_path("dir");
    const std::string file = d + "\\f.txt";
    // The target lies inside the source in some of these. A copy that lists the directory while it
    // adds to it would find its own new entries and go deeper without end.
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"duplicate files onto their own directory", [&] { T_DuplicateFiles(d.c_str(), d.c_str(), "*", 0, nullptr); }},
        {"duplicate files onto their own directory, with create", [&] { T_DuplicateFiles(d.c_str(), d.c_str(), "*", 1, nullptr); }},
        {"duplicate a tree onto itself", [&] { T_DuplicateDir(d.c_str(), d.c_str(), nullptr, 0); }},
        {"duplicate a tree into itself", [&] { T_DuplicateDir(d.c_str(), (d + "\\sub").c_str(), nullptr, 0); }},
        {"duplicate a tree into itself, must be new", [&] { T_DuplicateDir(d.c_str(), (d + "\\sub").c_str(), nullptr, 1); }},
    };
    std::vector<Case> table;
    for (const auto &call : calls) {
        auto fn = call.second;
        table.push_back({call.first, [&d, &file, fn] {
                             // Removes what the case before has left, such as the directory sub.
                             // One of the cases asks for a target that must be new, so a leftover
                             // would change what it tests.
                             T_RemoveDir(d.c_str());
                             T_CreateDir(d.c_str(), 0);
                             T_DownloadToFile(file.c_str(), "keep me", 7);
                             fn();
                             char b[16] = {};
                             // Only the original file is checked. Whether a copy was made, and
                             // what the call returned, is left open.
                             return T_UploadFromFile(file.c_str(), b, sizeof b, 0) == 7 && memcmp(b, "keep me", 7) == 0; }});
    }
    // Runs the first table before the second one is built, since both use the same directory.
    run(table);

    // a directory named where a file is expected: the calls fail, and the
    // directory and its file stay
    const std::vector<std::pair<const char *, std::function<bool()>>> file_calls = {
        {"open", [&] { return T_OpenFile(d.c_str(), 1, 0, nullptr, 0) == nullptr; }},
        {"create", [&] { return T_CreateFile(d.c_str(), 0, 0, nullptr, 0) == nullptr; }},
        {"create temporary", [&] { return T_CreateFile(d.c_str(), 5, 0, nullptr, 0) == nullptr; }},
        {"append", [&] { return T_AppendFile(d.c_str(), 0, 0, nullptr, 0) == nullptr; }},
        {"download", [&] { return T_DownloadToFile(d.c_str(), "x", 1) == 0; }},
        {"upload", [&] { char b[4]; return T_UploadFromFile(d.c_str(), b, 4, 0) == 0; }},
        {"size", [&] { unsigned __int64 n = 5; return T_GetFileSize(d.c_str(), &n) == 0 && n == 0; }},
        {"set size", [&] { return T_SetFileSize(d.c_str(), 0) == 0; }},
        {"copy over", [&] { std::string t = d; return T_CopyFile(file.c_str(), &t[0], 0, 1) == 0; }},
        {"clone over", [&] { return T_CloneFile(file.c_str(), d.c_str()) == 0; }},
        {"move over", [&] { return T_MoveFile(file.c_str(), d.c_str()) == 0; }},
    };
    std::vector<Case> as_file;
    for (const auto &call : file_calls) {
        auto fn = call.second;
        as_file.push_back({std::string(call.first) + " of a directory as a file", [&d, &file, fn] {
                               // The same preparation as above, because a call that wrongly
                               // succeeded would have replaced the directory or its file.
                               T_RemoveDir(d.c_str());
                               T_CreateDir(d.c_str(), 0);
                               T_DownloadToFile(file.c_str(), "keep me", 7);
                               // Kept until the directory has been looked at, so a call that
                               // reports failure but did damage fails the case as well.
                               const bool refused = fn();
                               char b[16] = {};
                               // The directory must still be there, and its file must still have
                               // its 7 bytes: moving or copying the file over the directory must
                               // not have used up the source.
                               return refused && T_IsValidFilePath(d.c_str(), 0) == 1 &&
                                      T_UploadFromFile(file.c_str(), b, sizeof b, 0) == 7; }});
    }
    run(as_file);
    T_RemoveDir(d.c_str());
}

TEST(BadInput, NamedObjectsProcessesAndPipes)
{
    // Longer than the system allows for the name of an object, so creating and opening must both
    // fail. A prefix put before it must not overflow a buffer either.
    const std::string long_name = "nuvbad" + std::string(5000, 'n');
    run({
        {"unnamed objects", [] {
             // Objects without a name are allowed and private to the process, so each creation
             // succeeds and the handles have to be closed.
             HANDLE e = T_CreateEvent(nullptr, 1, 0, 1), m = T_CreateMutex(nullptr, 0), s = T_CreateSemaphore(nullptr, 0, 1, 0);
             const bool made = e && m && s;
             // Each handle is tested before it is closed, because one of the creations may have
             // failed while the others did not.
             if (e) CloseHandle(e);
             if (m) CloseHandle(m);
             if (s) CloseHandle(s);
             return made; }},
        {"opening null names", [] {
             return T_OpenEvent(nullptr, EVENT_ALL_ACCESS) == nullptr && T_OpenMutex(nullptr, SYNCHRONIZE) == nullptr &&
                    T_OpenSemaphore(nullptr, SEMAPHORE_ALL_ACCESS) == nullptr; }},
        {"names of 5000 bytes", [&] {
             std::string n = long_name;
             return T_CreateEvent(&n[0], 0, 0, 0) == nullptr && T_CreateMutex(&n[0], 1) == nullptr &&
                    T_CreateSemaphore(&n[0], 0, 1, 0) == nullptr && T_OpenEvent(&n[0], EVENT_ALL_ACCESS) == nullptr; }},
        {"semaphore counts out of order", [] {
             // The process id keeps the name from meeting an object of another run, whose existing
             // semaphore would be opened instead and hide the bad counts.
             char n[64];
             snprintf(n, sizeof n, "nuvbad-sem-%lu", GetCurrentProcessId());
             // The maximum must be above 0 and the initial count between 0 and the maximum. The
             // four calls break this by 5 above 1, by -1, and by a maximum of -5 and of 0.
             return T_CreateSemaphore(n, 5, 1, 0) == nullptr && T_CreateSemaphore(n, -1, 1, 0) == nullptr &&
                    T_CreateSemaphore(n, 0, -5, 0) == nullptr && T_CreateSemaphore(n, 0, 0, 0) == nullptr; }},
        {"prefix", [] { return T_GetSynobjectPrefix() != nullptr; }},
        {"pipes of null handles", [] {
             char b[4] = "abc";
             T_ClosePipe(nullptr);
             return T_WritePipe(nullptr, b, 3) == 0 && T_ReadPipe(nullptr, b, 3) == 0; }},
        {"pipe into nulls", [] { void *r = nullptr; return T_CreatePipe(&r, nullptr) == 0 && T_CreatePipe(nullptr, nullptr) == 0; }},
        {"pipe writes and reads with null buffers", [] {
             // Needs a real pipe, because the handles are checked first and a bad one would hide
             // the missing buffer.
             void *r = nullptr, *w = nullptr;
             if (!T_CreatePipe(&r, &w)) return false;
             // Without a buffer, 4 bytes are refused, while 0 bytes are a write of nothing and
             // succeed.
             const bool refused = T_WritePipe(w, nullptr, 4) == 0 && T_WritePipe(w, nullptr, 0) == 1;
             // Puts data into the pipe before the read is tried. On an empty pipe a read that got
             // past the check would wait for good instead of failing.
             T_WritePipe(w, const_cast<char *>("abcd"), 4);
             const bool no_read = T_ReadPipe(r, nullptr, 4) == 0;
             T_ClosePipe(w);
             T_ClosePipe(r);
             return refused && no_read; }},
        {"processes that do not exist", [] {
             // Taken as an id that belongs to no process. Termination answers differently for it
             // and for 0: -1 for a process that cannot be reached, 0 for an id that is not
             // accepted.
             const unsigned long none = 0xFFFFFFF0;
             return T_OpenProcessHandle(PROCESS_QUERY_INFORMATION, 0, none) == nullptr && T_CheckProcessActive(none) == 0 &&
                    T_TerminateProcess(0) == 0 && T_TerminateProcess(none) == -1 && T_EnableProcessAccess(none) == 0; }},
        {"program name into nothing", [] {
             char b[2] = "x";
             // Null with a size and a buffer with size 0 must both write nothing. With size 1 the
             // NUL alone fits, and the old letter has to give way to it.
             T_GetProcessProgram(0, nullptr, 10);
             T_GetProcessProgram(0, b, 0);
             const bool untouched = b[0] == 'x';
             T_GetProcessProgram(GetCurrentProcessId(), b, 1);
             return untouched && b[0] == 0; }},
        {"program names at a guard page", [] {
             // The test program's name is longer than these buffers, so each is filled to the last
             // byte before its NUL. A shorter length would mean that a byte was wasted.
             for (unsigned int size = 2; size <= 5; ++size) {
                 testkit::GuardBuffer b(size);
                 T_GetProcessProgram(GetCurrentProcessId(), b.data(), size);
                 if (strlen(b.data()) != size - 1) return false;
                 // For a process that does not exist the result is an empty text, and the name
                 // from the call before must not remain.
                 T_GetProcessProgram(0xFFFFFFF0, b.data(), size);
                 if (b.data()[0]) return false;
             }
             return true; }},
        {"offline start with a bad option", [] {
             // The option that marks the restarted process must be a single word. Empty, null and
             // split by a blank are refused with -1, which has to happen before a process is
             // started: the test program would otherwise start itself again.
             char program[] = "x", empty[] = "", blank[] = "a b", flag[] = "nuvbad-flag";
             char *argv[] = {program, nullptr};
             return T_BootProcessOffline(1, argv, flag, empty) == -1 && T_BootProcessOffline(1, argv, flag, nullptr) == -1 &&
                    T_BootProcessOffline(1, argv, flag, blank) == -1; }, 17496},
        {"process time into null", [] { T_GetProcessTimeCost(nullptr); return true; }},
    });
}

// Loads profiles that are missing or malformed and asks for functions and filters that they do not
// provide. Results are checked only where no profile is loaded.
TEST(BadInput, Plugins)
{
    // Only a name is made here, and no file is created under it.
    const std::string missing = scratch_path("noprofile") + ".ini";
    run({
        {"load of null and missing profiles", [&] {
             // block points to a text, so that a call that reads the old value finds something
             // readable.
             const char *block = "x";
             return T_OEMLoadLib(nullptr) == 0 && T_OEMLoadLib(missing.c_str()) == 0 &&
                    T_OEMLoadEnv(nullptr, &block) == -1 && T_OEMLoadEnv(missing.c_str(), nullptr) == -1; }},
        {"filters with nulls", [] {
             // The address 3 cannot be read. With an empty file name and empty formats the call
             // has to give up before it looks at that argument.
             return T_OEMFilterExist(nullptr, nullptr) == 0 && T_OEMFilterDoc(nullptr, nullptr, nullptr, nullptr, 0) <= 0 &&
                    T_OEMFilterDoc("", "", "", reinterpret_cast<const char *>(3), 1) <= 0; }},
        {"fetch with nulls", [] { return T_OEMGetURLFile(nullptr, nullptr) <= 0 && T_OEMGetURLFile("http://x", nullptr) <= 0; }},
        {"imports with nulls", [] {
             return T_OEMImportFunc(nullptr, nullptr) == nullptr && T_OEMImportFunc("", "x") == nullptr &&
                    T_OEMImportFunc("x", nullptr) == nullptr; }, kNothing},
        {"malformed plug-in profiles", [] {
             // One file is used for all profiles and is overwritten in each round.
             const std::string path = scratch_path("plug") + ".ini";
             // Five of these in the first profile come to more than 5000 bytes, and single ones go
             // beyond what a short field can hold.
             const std::string long_value(1000, 'v');
             const std::string profiles[] = {
                 "[OEMEnvironment]\nA = " + long_value + "\nB = " + long_value + "\nC = " + long_value + "\nD = " +
                     long_value + "\nE = " + long_value + "\n",
                 "[OEMFilterDoc]\nFORMAT = ;;,,;\nMODULE = nuv-no-such.dll\nFILTER = f\n",
                 "[OEMFilterDoc]\nFORMAT = " + std::string(1000, ';') + "\nSUFFIX = ...\nMODULE = x\nFILTER = f\n",
                 "[DOCExtract]\nUNKNOWN = 1\n",
                 "[OEMGetURL]\nFORMAT = HTTP\nMODULE = kernel32.dll\nFETCH = NoSuchFunction\n",
                 "[DLLProduct]\nIDENTY = " + long_value + "\nIMPORT = " + std::string(1000, ',') + "\nMODULE = kernel32.dll\n",
                 "[DLLProduct]\nIDENTY = k\nIMPORT = GetTickCount," + std::string(900, 'x') + "\nMODULE = kernel32.dll\n",
                 "[VAREnviron]\n=\n = x\n[\n",
             };
             // Each profile goes through the same steps: write, load, read the environment, ask
             // for a filter and a function, free. The results are not compared, as it is enough
             // that none of the steps faults.
             for (const std::string &profile : profiles) {
                 T_DownloadToFile(path.c_str(), profile.data(), static_cast<unsigned>(profile.size()));
                 T_OEMLoadLib(path.c_str());
                 // Set to null in each round, because the block of the profile before may have
                 // been freed with it.
                 const char *block = nullptr;
                 T_OEMLoadEnv(path.c_str(), &block);
                 T_OEMFilterExist("", "a.doc");
                 // The identity k and the function GetTickCount are those named in one of the
                 // profiles, so that with it the lookup can get as far as the import list.
                 T_OEMImportFunc("k", "GetTickCount");
                 // Frees the plug-ins before the file is replaced, so that the entries of one
                 // profile do not add to those of the next.
                 T_OEMFreeLib();
             }
             T_DeleteFile(path.c_str());
             return true; }},
        {"free twice", [] { T_OEMFreeLib(); T_OEMFreeLib(); return true; }},
        {"prompt charsets out of range", [] {
             // The record holds text in charset 1, which is then converted from a bad charset to
             // another and from 1 to 3. The growth in the second conversion must not push the
             // prompt beyond 255 characters.
             T_SetLastErrorEx(17400, "\xB0\xA1 text", 1, nullptr, 0);
             T_FixLastErrorPrompt(0xFFFFFFFF, 9999);
             T_FixLastErrorPrompt(1, 3);
             return testkit::prompt().size() < 256; }},
    });
}

// Covers the breakdown of times, the way back, the texts and the random numbers. Null outputs are
// accepted without an error.
TEST(BadInput, TimeFunctions)
{
    run({
        {"breakdowns into null", [] {
             // Both the earliest and the latest time are used, so the missing output is met at
             // either end of the range.
             ts_localtime(0, nullptr);
             ts_gmtime(0xFFFFFFFF, nullptr);
             t_gmtime(0xFFFFFFFF, nullptr);
             return t_localtime(0xFFFFFFFF, nullptr) >= 1; }, kNothing},
        {"mktime of null", [] { return ts_mktime(nullptr) == 0 && t_mktime(nullptr) == 0; }, kNothing},
        {"texts into null", [] {
             ts_ctime(0, nullptr); ts_asctime(0, 1, nullptr); t_asctime(0, 0, nullptr); t_ctime(0, nullptr);
             return true; }, kNothing},
        {"mktime of fields far out of range", [] {
             // The fields are at the ends of int. Adding 1900 to the year or multiplying the hours
             // by 3600 overflows, so the call has to check the fields or calculate with more bits.
             struct tm t = {};
             t.tm_sec = 0x7FFFFFFF; t.tm_min = -0x7FFFFFFF; t.tm_hour = 0x7FFFFFFF;
             t.tm_mday = -0x7FFFFFFF; t.tm_mon = 0x7FFFFFFF; t.tm_year = 0x7FFFFFFF;
             ts_mktime(&t);
             t_mktime(&t);
             // The standard mktime writes corrected fields back into its argument. These functions
             // must leave the record as it was, at least for fields like these.
             return t.tm_year == 0x7FFFFFFF; }},
        {"mktime of month 0 and year 0", [] {
             // A zero-filled record has day 0, which no month has, and the year 1900. The result
             // is not compared; the lookup of the month must not go outside its table.
             struct tm t = {};
             t_mktime(&t);
             ts_mktime(&t);
             return true; }},
        {"text of the largest time", [] {
             // The standard form, such as "Thu Jan  1 00:00:00 1970" with a line feed and a NUL,
             // has exactly 26 bytes, so a year of five digits or an unpadded field would reach the
             // guard page.
             testkit::GuardBuffer b(26);
             t_asctime(0xFFFFFFFF, 1, b.data());
             t_ctime(0xFFFFFFFF, b.data());
             ts_ctime(0xFFFFFFFF, b.data());
             ts_asctime(0xFFFFFFFF, 0, b.data());
             return strlen(b.data()) < 26; }},
        {"zones out of range", [] {
             // Zones with too large a number, no number, no direction, an unknown letter and a
             // small letter. Each must be read without a fault; the last call passes null.
             for (const char *z : {"E13", "W0", "W99999999999", "E-5", "X", "E", "w12"}) t_tzset(z, 0, 0, 0);
             t_tzset(nullptr, 0, 0, 0);
             return true; }},
        {"strtok without context", [] { char t[] = "a b"; return t_strtok(t, " ", nullptr) == nullptr; }},
        {"strtok without delimiters", [] {
             // Without delimiters there is nothing to split at, so the call returns null and must
             // not write a NUL into the text.
             char t[] = "a b", *context = nullptr;
             return t_strtok(t, nullptr, &context) == nullptr && strcmp(t, "a b") == 0; }},
        {"strtok with no text yet", [] {
             // The first call normally brings the text and the later ones pass null. Here the
             // order is wrong, and the context has nothing to go on with.
             char *context = nullptr;
             t_strtok(nullptr, " ", &context);
             return true; }},
        {"rand of null", [] { const int r = t_rand(nullptr); return r >= 0 && r <= 0x7FFF; }, kNothing},
    });
}

// Covers libraries loaded at run time and questions about the system. Outputs too small for the
// answer have to be cut and terminated, not overrun.
TEST(BadInput, LibrariesAndSystem)
{
    run({
        {"open null", [] { return T_DllOpen(nullptr) == nullptr; }, 17400, 100},
        {"open empty", [] { return T_DllOpen("") == nullptr; }},
        {"attach and link null module", [] {
             // Attaching and linking share the mark 101, and both are called so that the missing
             // module is noticed in each.
             return T_DllAttach(nullptr, "x") == nullptr && T_DllLink(nullptr, "x") == nullptr; }, 17400, 101},
        {"attach null symbol", [] { return T_DllAttach(GetModuleHandleA("kernel32.dll"), nullptr) == nullptr; }},
        {"close null", [] { T_DllClose(nullptr); return true; }, kNothing},
        {"trace into null", [] { return T_DllTrace(nullptr, "kernel32.dll", nullptr, 10) == -1; }, 17400, 102},
        {"trace into size 0", [] { char b[4]; return T_DllTrace(nullptr, "kernel32.dll", b, 0) == -1; }, 17400, 102},
        {"trace of null address", [] { char b[4]; return T_DllTrace(nullptr, nullptr, b, 4) == -1; }, 17400, 103},
        {"trace of an address in no module", [] {
             // The lowest addresses belong to no module, so the lookup has to fail with -1 and
             // must not read at the address itself.
             char b[8] = "x";
             return T_DllTrace(reinterpret_cast<void *>(16), nullptr, b, 8) == -1; }},
        {"trace into a small buffer at the guard page", [] {
             // Two characters and a NUL fit. The result is above 2 although only two characters
             // are stored, so a caller can tell from it that the name was cut.
             testkit::GuardBuffer b(3);
             return T_DllTrace(nullptr, "kernel32.dll", b.data(), 3) > 2 && strlen(b.data()) == 2; }},
        {"trace of a library not loaded", [] {
             // Asking for a library must not load it: a name that is not in the process gives -1.
             char b[8] = "x";
             return T_DllTrace(nullptr, "nuv-no-such-library.dll", b, 8) == -1; }},
        {"trace of a name of 2000 characters", [] {
             char b[8] = "x";
             return T_DllTrace(nullptr, std::string(2000, 'n').c_str(), b, 8) == -1; }},
        {"link of an empty and a long symbol", [] {
             // The module is real, so the symbol alone is at fault. Neither the empty name nor the
             // one of 5000 bytes may be found, and the long one must not be copied into a short
             // buffer.
             HMODULE k = GetModuleHandleA("kernel32.dll");
             return T_DllLink(k, "") == nullptr && T_DllLink(k, std::string(5000, 's').c_str()) == nullptr; }},
        {"memory rounded to a huge unit", [] { T_MemDetect(0xFFFFFFFF); return T_MemDetect(1) == T_GetMemoryTotalSize(); }},
        {"shell without a command", [] { return T_RunShellCommand(nullptr) != 0; }},
        {"usage into null", [] { return T_GetSystemUsageInfo(nullptr) == 0; }},
        {"system name into null", [] { return T_GetOperationSystem(nullptr, 10) == 0; }, 17400, 701},
        {"system name into size 1", [] { char b[1] = {'x'}; return T_GetOperationSystem(b, 1) == 0; }, 17400, 701},
        {"system name into a small buffer at the guard page", [] {
             // Here the result is the length that was stored, 1, and not the length the full name
             // would need, unlike the trace of a library above.
             testkit::GuardBuffer b(2);
             return T_GetOperationSystem(b.data(), 2) == 1 && strlen(b.data()) == 1; }},
    });
}
