/*
 * Exercises the T_ functions for pipes, processes, relaunching, shell commands and clocks against
 * real Windows objects, checking their results with direct system calls where it can. Tests that
 * need a second process start procpeer.exe, either through Peer, which owns the process for one
 * scope, or through testkit::run_helper, which also hands back its output. Error checks rely on
 * state kept behind the T_ functions: T_ClearError is called first, then the call under test, then
 * T_GetLastError and prompt() are read before anything else can replace them.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <aclapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

// A helper process the test owns; ended and released at the end of the scope.
struct Peer {
    PROCESS_INFORMATION pi = {};
    // Pass inherit as true only when the child must receive handles; each such handle also needs
    // its own inherit flag set beforehand.
    explicit Peer(const std::string &arguments, bool inherit = false)
    {
        // The program path is quoted so that a directory with blanks stays one argument. The name
        // is appended directly, so program_dir() has to end with a separator.
        std::string command = "\"" + testkit::program_dir() + "procpeer.exe\" " + arguments;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, inherit, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    ~Peer()
    {
        // After a failed start pi holds only zeros, so there is nothing to end or close.
        if (!started) return;
        // A wait of zero only asks for the state: a timeout means the process still runs. A peer
        // that has already ended keeps its own exit code.
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // Waits up to the given milliseconds for the end. 12345 stands for no answer, and no test
    // expects it, so a hung peer shows up as a plain mismatch.
    unsigned long exit_code(DWORD wait = 20000)
    {
        DWORD code = 12345;
        if (WaitForSingleObject(pi.hProcess, wait) != WAIT_OBJECT_0) return 12345;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
    bool started = false;
};

// Handle values have only 32 significant bits even in 64-bit Windows, so the cast to unsigned long
// loses nothing. Eight digits and the terminator fit easily into text.
std::string hex(void *handle)
{
    char text[16];
    snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(handle)));
    return text;
}

// The prompt names the call that failed.
::testing::AssertionResult failed(unsigned long code, const char *call)
{
    // The code is compared first and the text second, so a right number with the wrong call name
    // still fails. The message carries the prompt in both cases.
    if (T_GetLastError() != code) return ::testing::AssertionFailure() << "code " << T_GetLastError() << " prompt " << prompt();
    if (prompt().find(call) == std::string::npos) return ::testing::AssertionFailure() << "prompt " << prompt();
    return ::testing::AssertionSuccess();
}

// ---- pipes ----------------------------------------------------------------------

TEST(Pipes, ReadsWaitForEveryByteAndWritesSendThemAll)
{
    EXPECT_EQ(T_SupportPipe(), 1);
    EXPECT_EQ(T_DllSupport(), 1);
    void *r = nullptr, *w = nullptr;
    ASSERT_EQ(T_CreatePipe(&r, &w), 1);
    // far more than the pipe holds: the writer blocks and the reader takes it in pieces
    std::string data(1 << 20, '\0');
    // The pattern shifts by one every 4096 bytes, so lost or swapped blocks are noticed: byte 0 is
    // 0, while byte 4096 is 28672 + 1, which is 1 in the low eight bits. The 256 blocks all start
    // differently.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
    std::string got(data.size(), '\0');
    // Reading needs its own thread, since the large write below cannot finish until somebody
    // empties the pipe. It asks for the whole megabyte in one call.
    testkit::Thread reader([&] { return static_cast<unsigned long>(T_ReadPipe(r, &got[0], static_cast<unsigned>(got.size()))); });
    EXPECT_EQ(T_WritePipe(w, &data[0], 1000), 1);
    // The pause lets the reader meet a pipe with just 1000 bytes in it. A read that returned with
    // what was there would leave got incomplete.
    Sleep(50);
    EXPECT_EQ(T_WritePipe(w, &data[1000], static_cast<unsigned>(data.size() - 1000)), 1);
    // Joining comes before the comparison because the thread writes into got until then.
    EXPECT_EQ(reader.join(), 1ul);
    EXPECT_TRUE(got == data);
    // Zero bytes succeed even with a null buffer. The pipe is empty here, so a read of zero bytes
    // must return without waiting for data.
    EXPECT_EQ(T_WritePipe(w, nullptr, 0), 1);
    EXPECT_EQ(T_ReadPipe(r, nullptr, 0), 1);
    T_ClosePipe(r);
    T_ClosePipe(w);
    T_ClosePipe(nullptr);
}

TEST(Pipes, Failures)
{
    void *r, *w;
    ASSERT_EQ(T_CreatePipe(&r, &w), 1);
    // the writer closes after 4 of the 10 bytes
    ASSERT_EQ(T_WritePipe(w, const_cast<char *>("abcd"), 4), 1);
    // Closing the only write end is what lets the read below finish; otherwise it would wait for
    // the six missing bytes.
    T_ClosePipe(w);
    char buffer[10];
    T_ClearError();
    EXPECT_EQ(T_ReadPipe(r, buffer, sizeof buffer), 0);
    EXPECT_TRUE(failed(17493, "ReadPipe"));
    // The read fails as a whole, yet the bytes that did arrive are in the buffer.
    EXPECT_EQ(memcmp(buffer, "abcd", 4), 0);

    // nobody reads any more
    ASSERT_EQ(T_CreatePipe(&r, &w), 1);
    T_ClosePipe(r);
    T_ClearError();
    EXPECT_EQ(T_WritePipe(w, const_cast<char *>("x"), 1), 0);
    EXPECT_TRUE(failed(ERROR_NO_DATA, "WritePipe"));
    T_ClosePipe(w);

    T_ClearError();
    EXPECT_EQ(T_WritePipe(nullptr, const_cast<char *>("x"), 1), 0);
    EXPECT_TRUE(failed(ERROR_INVALID_HANDLE, "WritePipe"));
    T_ClearError();
    EXPECT_EQ(T_ReadPipe(nullptr, buffer, 1), 0);
    EXPECT_TRUE(failed(ERROR_INVALID_HANDLE, "ReadPipe"));
    EXPECT_EQ(T_CreatePipe(nullptr, &w), 0);
    EXPECT_TRUE(failed(17491, "CreatePipe"));
    EXPECT_EQ(T_WritePipe(w, nullptr, 5), 0);
    EXPECT_TRUE(failed(17492, "WritePipe"));
}

TEST(Pipes, AnotherProcessTalksThroughThem)
{
    void *to_r, *to_w, *from_r, *from_w;
    ASSERT_EQ(T_CreatePipe(&to_r, &to_w), 1);
    ASSERT_EQ(T_CreatePipe(&from_r, &from_w), 1);
    // Only the two ends the peer uses become inheritable. An inherited handle has the same value
    // in the child, which is why the numbers can travel on the command line.
    SetHandleInformation(to_r, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(from_w, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    Peer peer("echo " + hex(to_r) + " " + hex(from_w), true);
    ASSERT_TRUE(peer.started);
    // Our copies of the peer's ends must go once it has started. If from_w stayed open here, the
    // pipe would still have a writer after the peer's exit and the last read would wait forever.
    T_ClosePipe(to_r);
    T_ClosePipe(from_w);

    std::string message(100000, 'm');
    // Different first and last letters make the reversal visible: the answer has to start with Z
    // and end with A.
    message[0] = 'A';
    message.back() = 'Z';
    unsigned int size = static_cast<unsigned int>(message.size());
    // The length goes first as a raw unsigned int, then the text in two parts of 33333 and 66667
    // bytes with a pause between, so the peer has to gather the message from pieces.
    ASSERT_EQ(T_WritePipe(to_w, &size, sizeof size), 1);
    ASSERT_EQ(T_WritePipe(to_w, &message[0], size / 3), 1);
    Sleep(50);
    ASSERT_EQ(T_WritePipe(to_w, &message[size / 3], size - size / 3), 1);
    std::string back(size, '\0');
    ASSERT_EQ(T_ReadPipe(from_r, &back[0], size), 1) << prompt();
    EXPECT_TRUE(back == std::string(message.rbegin(), message.rend()));
    EXPECT_EQ(peer.exit_code(), 0ul);
    // the peer has gone: its end is closed
    T_ClearError();
    EXPECT_EQ(T_ReadPipe(from_r, &back[0], 1), 0);
    EXPECT_EQ(T_GetLastError(), 17493ul);
    T_ClosePipe(to_w);
    T_ClosePipe(from_r);
}

// ---- other processes ------------------------------------------------------------

TEST(Processes, CheckOpenAndEnd)
{
    EXPECT_EQ(T_CheckProcessActive(0), 0);
    EXPECT_EQ(T_CheckProcessActive(GetCurrentProcessId()), 1);
    // Process 0 is ignored with result 0. The other results are 1 for a process that was ended and
    // -1 for a failure, as the tests below show.
    EXPECT_EQ(T_TerminateProcess(0), 0);

    Peer peer("sleep 60000");
    ASSERT_TRUE(peer.started);
    const unsigned long pid = peer.pi.dwProcessId;
    EXPECT_EQ(T_CheckProcessActive(pid), 1);

    // The second argument asks for an inheritable handle, which the flags confirm. SYNCHRONIZE is
    // included because the waits on this handle need that right.
    HANDLE opened = T_OpenProcessHandle(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, 1, pid);
    ASSERT_NE(opened, nullptr) << prompt();
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(opened, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, static_cast<DWORD>(HANDLE_FLAG_INHERIT));
    EXPECT_EQ(WaitForSingleObject(opened, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    EXPECT_EQ(T_TerminateProcess(pid), 1) << prompt();
    // Termination may complete after the call has returned, so the end is awaited before the exit
    // code and the activity are checked.
    EXPECT_EQ(WaitForSingleObject(opened, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(peer.exit_code(), 0ul); // ended with exit code 0, not by its own return
    // it has ended (our handles keep its id from being reused)
    EXPECT_EQ(T_CheckProcessActive(pid), 0);
    CloseHandle(opened);

    Peer finished("sleep 0");
    ASSERT_TRUE(finished.started);
    // A peer that returns by itself gives 3, which tells it apart from one ended by
    // T_TerminateProcess with 0.
    EXPECT_EQ(finished.exit_code(), 3ul);
    EXPECT_EQ(T_CheckProcessActive(finished.pi.dwProcessId), 0);
}

// A process of another user refuses us; it is there all the same.
TEST(Processes, RefusedProcessesCountAsRunning)
{
    Peer peer("sleep 60000");
    ASSERT_TRUE(peer.started);
    // A list with room for its header alone has no entries and therefore grants nobody access. A
    // null list would do the opposite and grant everything.
    ACL empty;
    ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
    ASSERT_EQ(SetSecurityInfo(peer.pi.hProcess, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &empty,
                              nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE probe = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, peer.pi.dwProcessId);
    if (probe) {
        CloseHandle(probe);
        GTEST_SKIP() << "the system opens processes whatever their access list says";
    }
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(T_CheckProcessActive(peer.pi.dwProcessId), 1);
    // The refusal met inside the check must not remain as the thread's last system error.
    EXPECT_EQ(GetLastError(), 0u);

    // a refused opening asks for the debug privilege once, then tries again
    HANDLE opened = T_OpenProcessHandle(PROCESS_QUERY_INFORMATION, 0, peer.pi.dwProcessId);
    // The answer -1 would mean that this call was the first to ask and was refused. After an
    // earlier request the answer is 1 if it was granted and 0 if not.
    const int state = T_BoostupProcessRight();
    EXPECT_TRUE(state == 0 || state == 1) << "the privilege was never asked for: " << state;
    if (opened) CloseHandle(opened);
    else EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_ACCESS_DENIED)) << prompt();
    // The handle from CreateProcess keeps the rights it was given at creation, so it can end the
    // peer despite the empty list.
    TerminateProcess(peer.pi.hProcess, 0);
    WaitForSingleObject(peer.pi.hProcess, 20000);
}

TEST(Processes, UnknownProcesses)
{
    const unsigned long nobody = 0xFFFFFFF0ul; // ids are multiples of 4
    EXPECT_EQ(T_CheckProcessActive(nobody), 0);
    T_ClearError();
    EXPECT_EQ(T_OpenProcessHandle(SYNCHRONIZE, 0, nobody), nullptr);
    EXPECT_NE(T_GetLastError(), 0ul);
    EXPECT_NE(prompt().find("@process"), std::string::npos) << prompt();
    T_ClearError();
    EXPECT_EQ(T_TerminateProcess(nobody), -1);
    EXPECT_NE(T_GetLastError(), 0ul);
    // The buffer starts with text so that an unknown process is seen to clear it.
    char name[16] = "untouched";
    T_GetProcessProgram(nobody, name, sizeof name);
    EXPECT_STREQ(name, "");
}

TEST(Processes, ProgramNames)
{
    Peer peer("sleep 60000");
    ASSERT_TRUE(peer.started);
    // The size counts the terminator, and the name comes without its extension. For the eight
    // letters of procpeer, size 9 fits exactly, size 8 leaves procpee, and size 1 leaves only the
    // terminator.
    struct Case {
        unsigned long pid;
        unsigned int size;
        const char *expected;
    } cases[] = {
        {peer.pi.dwProcessId, 64, "procpeer"},
        {peer.pi.dwProcessId, 4, "pro"},
        {peer.pi.dwProcessId, 9, "procpeer"},
        {peer.pi.dwProcessId, 8, "procpee"},
        {peer.pi.dwProcessId, 1, ""},
        {GetCurrentProcessId(), 64, "process_test"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pid) + " size " + std::to_string(c.size));
        char name[80];
        memset(name, '#', sizeof name);
        T_GetProcessProgram(c.pid, name, c.size);
        EXPECT_STREQ(name, c.expected);
        // The byte at index size is the first one the call may not touch. The largest size is 64,
        // so it lies inside the 80 bytes filled with marks.
        EXPECT_EQ(name[c.size], '#') << "written past the size";
    }
    char untouched[4] = "abc";
    // With size 0 there is no room even for a terminator, so the buffer stays as it was.
    T_GetProcessProgram(peer.pi.dwProcessId, untouched, 0);
    EXPECT_STREQ(untouched, "abc");
    T_GetProcessProgram(peer.pi.dwProcessId, nullptr, 10);
}

TEST(Processes, DebugPrivilegeIsAskedForOnce)
{
    // The first request answers 1 or -1. Later calls repeat 1 after a success but give 0 after a
    // refusal, so this test expects no refused request earlier in the same process.
    const int first = T_BoostupProcessRight();
    ASSERT_TRUE(first == 1 || first == -1) << first;
    EXPECT_EQ(T_BoostupProcessRight(), first == 1 ? 1 : 0);
    EXPECT_EQ(T_BoostupProcessRight(), first == 1 ? 1 : 0);
}

// What every user gets on a process whose access was opened.
struct Everybody {
    bool entry = false;
    DWORD rights = 0;
};

// Combines the rights of every allowing entry for the world group. If the process or its list
// cannot be read, entry stays false, so the caller's check fails instead of passing on zero
// rights.
Everybody everybody_on(unsigned long pid)
{
    Everybody found;
    HANDLE process = OpenProcess(READ_CONTROL, FALSE, pid);
    if (!process) return found;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    BYTE world[SECURITY_MAX_SID_SIZE];
    DWORD world_size = sizeof world;
    CreateWellKnownSid(WinWorldSid, nullptr, world, &world_size);
    if (GetSecurityInfo(process, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd) ==
            ERROR_SUCCESS && dacl) {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE *ace;
            // The type is checked before SidStart and Mask are used, because other entry types may
            // be laid out differently. Denying entries are not subtracted.
            if (GetAce(dacl, i, reinterpret_cast<void **>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                EqualSid(&ace->SidStart, world)) {
                found.entry = true;
                found.rights |= ace->Mask;
            }
        }
    }
    // dacl points into the memory of sd, so it can be released only after the loop.
    if (sd) LocalFree(sd);
    CloseHandle(process);
    return found;
}

TEST(Processes, OpenedAccessLetsEverybodyWaitAndQueryOnly)
{
    Peer peer("sleep 60000");
    ASSERT_TRUE(peer.started);
    // Process 0 means the calling process for T_EnableProcessAccess. everybody_on has no such rule
    // and needs the real id.
    for (unsigned long pid : {0ul, peer.pi.dwProcessId}) {
        SCOPED_TRACE(pid);
        ASSERT_NE(T_EnableProcessAccess(pid), 0) << prompt();
        Everybody e = everybody_on(pid ? pid : GetCurrentProcessId());
        EXPECT_TRUE(e.entry);
        EXPECT_EQ(e.rights & SYNCHRONIZE, static_cast<DWORD>(SYNCHRONIZE));
        EXPECT_EQ(e.rights & PROCESS_QUERY_INFORMATION, static_cast<DWORD>(PROCESS_QUERY_INFORMATION));
        EXPECT_EQ(e.rights & (PROCESS_TERMINATE | PROCESS_VM_WRITE | PROCESS_VM_READ | PROCESS_CREATE_THREAD |
                              WRITE_DAC | GENERIC_ALL),
                  0u);
    }
    // the process keeps its own entries: we can still end the peer
    EXPECT_EQ(T_TerminateProcess(peer.pi.dwProcessId), 1) << prompt();
    // Opening the access a second time on the same process succeeds as well.
    EXPECT_NE(T_EnableProcessAccess(0), 0);
    T_ClearError();
    EXPECT_EQ(T_EnableProcessAccess(0xFFFFFFF0ul), 0);
    EXPECT_NE(T_GetLastError(), 0ul);
}

// ---- relaunching ----------------------------------------------------------------

TEST(BootOffline, OptionChecksAndTheCopyItself)
{
    testkit::TempFile flag("flag", ".up");
    char program[] = "C:\\somewhere\\tool.exe", a[] = "a", opt[] = "-OFFLINE";
    char *argv[] = {program, a, opt, nullptr};
    // The argument -OFFLINE matches -offline whatever its case, so this process counts as the
    // copy: the argument count 3 comes back and no flag file appears.
    EXPECT_EQ(T_BootProcessOffline(3, argv, const_cast<char *>(flag.c_str()), const_cast<char *>("-offline")), 3);
    EXPECT_FALSE(flag.exists());

    struct Case {
        const char *option;
        unsigned int mark;
    } cases[] = {{"", 21}, {nullptr, 21}, {"-off line", 22}, {"-off\tline", 22}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option ? c.option : "(null)");
        T_ClearError();
        EXPECT_EQ(T_BootProcessOffline(3, argv, const_cast<char *>(flag.c_str()), const_cast<char *>(c.option)), -1);
        EXPECT_EQ(T_GetLastError(), 17496ul);
        std::string tail = "#" + std::to_string(c.mark);
        EXPECT_EQ(prompt().substr(prompt().size() - tail.size()), tail) << prompt();
        EXPECT_FALSE(flag.exists());
    }
}

TEST(BootOffline, RelaunchesAndWaitsForTheCopy)
{
    testkit::TempFile flag("flag", ".up"), record("record", ".txt");
    std::string output;
    // the copy gets every argument back, one with blanks and quotes included
    ASSERT_EQ(testkit::run_helper("procpeer", "boot \"" + std::string(flag.c_str()) + "\" \"" + record.c_str() +
                                                  "\" plain \"two words\" \"say \\\"hi\\\"\"",
                                  &output),
              0);
    // Just the first output line is the result; what follows it is ignored.
    EXPECT_EQ(output.substr(0, output.find_first_of("\r\n")), "0");
    EXPECT_FALSE(flag.exists());
    // The copy gets the option in front of the original arguments, which keep their order.
    EXPECT_EQ(record.read(), std::string("-offline\nboot\n") + flag.c_str() + "\n" + record.c_str() +
                                 "\nplain\ntwo words\nsay \"hi\"\n");
}

TEST(BootOffline, ACopyThatEndsWithoutSignallingIsReported)
{
    testkit::TempFile flag("flag", ".up"), record("record", ".txt");
    std::string output;
    ASSERT_EQ(testkit::run_helper("procpeer", "boot \"" + std::string(flag.c_str()) + "\" \"" + record.c_str() + "\" keep",
                                  &output),
              0);
    // The result -2 sets a copy that ended without signalling apart from 0 for success and -1 for
    // bad options.
    EXPECT_EQ(output.substr(0, output.find_first_of("\r\n")), "-2");
    EXPECT_FALSE(flag.exists()) << "the flag file is left behind";
    EXPECT_NE(record.read(), "<missing>"); // the copy did run
}

TEST(BootOffline, WithoutAFlagFileItDoesNotWait)
{
    // An empty name and one of blanks alone both count as no flag file.
    for (const char *flag : {"", "  "}) {
        SCOPED_TRACE(std::string("flag '") + flag + "'");
        testkit::TempFile record("record", ".txt");
        std::string output;
        ASSERT_EQ(testkit::run_helper("procpeer", "boot \"" + std::string(flag) + "\" \"" + record.c_str() + "\"", &output), 0);
        EXPECT_EQ(output.substr(0, output.find_first_of("\r\n")), "0");
        EXPECT_FALSE(testkit::exists(flag));
        // the copy runs on by itself
        for (int i = 0; i < 200 && !record.exists(); ++i) Sleep(50);
        EXPECT_TRUE(record.exists());
        Sleep(200); // let it finish writing before the file is removed
    }
}

// ---- shell commands ---------------------------------------------------------------

TEST(ShellCommand, RunsThroughTheInterpreter)
{
    // A null command only asks whether an interpreter is there: nonzero for yes, 0 for no, as the
    // broken COMSPEC below shows.
    EXPECT_NE(T_RunShellCommand(nullptr), 0);
    EXPECT_EQ(T_RunShellCommand(const_cast<char *>("exit 7")), 7);
    testkit::TempFile out("shell", ".txt");
    std::string command = "echo made>\"" + std::string(out.c_str()) + "\"";
    EXPECT_EQ(T_RunShellCommand(&command[0]), 0);
    // echo adds a line end, so only the first four characters are compared.
    EXPECT_EQ(out.read().substr(0, 4), "made");

    SetEnvironmentVariableA("COMSPEC", "C:\\no\\such\\shell.exe");
    EXPECT_EQ(T_RunShellCommand(nullptr), 0);
    T_ClearError();
    EXPECT_EQ(T_RunShellCommand(const_cast<char *>("exit 7")), -1);
    EXPECT_NE(T_GetLastError(), 0ul);
    // unset: the system's own interpreter
    SetEnvironmentVariableA("COMSPEC", nullptr);
    EXPECT_EQ(T_RunShellCommand(const_cast<char *>("exit 5")), 5);
}

// ---- clocks -----------------------------------------------------------------------

TEST(Clocks, MeasureIntervals)
{
    const unsigned __int64 ms0 = T_GetMillisecondTime(), us0 = T_GetMicrosecondTime();
    unsigned __int64 last = us0;
    for (int i = 0; i < 1000; ++i) {
        unsigned __int64 now = T_GetMicrosecondTime();
        // Two reads may fall into the same microsecond, so equal values are allowed but a step
        // back is not.
        ASSERT_GE(now, last);
        last = now;
    }
    Sleep(300);
    const unsigned __int64 ms = T_GetMillisecondTime() - ms0, us = T_GetMicrosecondTime() - us0;
    // The lower bound leaves 50 ms for coarse timers; the upper one leaves room for a busy
    // machine.
    EXPECT_GE(ms, 250u);
    EXPECT_LT(ms, 5000u);
    // both clocks read the same source
    EXPECT_LT(us / 1000 > ms ? us / 1000 - ms : ms - us / 1000, 50u) << us << " " << ms;
}

// Processor time of this process in seconds, read by the system's own call.
double used_seconds()
{
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    // A FILETIME is a 64-bit count of 100 ns units in two halves. Kernel and user time together,
    // divided by 1e7, give seconds: 8000000 units are 0.8 s.
    auto value = [](const FILETIME &t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(value(k) + value(u)) / 1e7;
}

TEST(Clocks, ProcessTimeCost)
{
    // spend some processor time, however busy the machine is
    const DWORD start = GetTickCount();
    // volatile keeps the compiler from dropping the loop, which would leave no work to measure.
    volatile unsigned long spin = 0;
    // The loop ends at 0.8 s of processor time or after 60 s by the clock. The unsigned tick
    // difference stays right when the counter wraps.
    while (used_seconds() < 0.8 && GetTickCount() - start < 60000)
        for (int i = 0; i < 100000; ++i) spin = spin + 1;
    const double before = used_seconds();
    float seconds = -1;
    // The call sits between two readings of the system's own figure, so its value has to lie
    // between them, with 1 ms allowed for rounding to float.
    const unsigned long whole = T_GetProcessTimeCost(&seconds);
    const double after = used_seconds();
    EXPECT_GE(seconds, before - 0.001);
    EXPECT_LE(seconds, after + 0.001);
    // The return value is the same time rounded to the nearest second, so 0.83 gives 1.
    EXPECT_EQ(whole, static_cast<unsigned long>(lroundf(seconds)));
    EXPECT_GE(whole, 1ul); // 0.8 s and more rounds up
    // The seconds pointer may be null. Processor time never shrinks, so the later result cannot be
    // smaller.
    EXPECT_GE(T_GetProcessTimeCost(nullptr), whole);
}

} // namespace
