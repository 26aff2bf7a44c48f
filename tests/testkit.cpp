/*
 * Runs helper programs and threads, handles whole files and lays out guarded memory through
 * Windows calls, so that the library is not checked with its own functions. prompt is the
 * exception and asks the library for its error text. A filter for unhandled exceptions is
 * installed while the program's globals are built, before main runs. Threads receive a pointer to
 * their function, which must stay alive until they end.
 */
#include "testkit.h"

#include <stdio.h>
#include <windows.h>

namespace {

// An exception no handler takes ends the test process with its code: without
// this, a fault on a thread other than the test's own ends it with exit code 0
// under Wine, and the test would count as passed.
LONG WINAPI fail_process(EXCEPTION_POINTERS *e)
{
    fprintf(stderr, "unhandled exception %08lX\n", e->ExceptionRecord->ExceptionCode);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
// The initializer installs the filter as a side effect; without this definition fail_process would
// not be called.
const LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = SetUnhandledExceptionFilter(fail_process);

} // namespace

namespace testkit {

std::string program_dir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

int run_helper(const std::string &name, const std::string &arguments, std::string *output)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return -1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    std::string command = "\"" + program_dir() + name + ".exe\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The parent must drop its own write end, or the read loop would not see the end of the pipe
    // after the child exits.
    CloseHandle(write_end);
    if (!ok) {
        CloseHandle(read_end);
        return -1;
    }
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
    // waiting first would hang both.
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got) text.append(chunk, got);
    CloseHandle(read_end);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (output) *output = text;
    return static_cast<int>(code);
}

// Rounds the size up to whole pages and adds one for the guard. For 10 bytes span_ is 8192 and
// data_ is base_ + 4086, so data_ + 10 is the first byte of the guard page.
GuardBuffer::GuardBuffer(size_t size) : size_(size)
{
    const size_t page = 4096;
    span_ = (size + page - 1) / page * page + page;
    base_ = static_cast<char *>(VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + span_ - page, page, PAGE_NOACCESS, &old);
    data_ = base_ + span_ - page - size;
}

GuardBuffer::~GuardBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }

// count may not exceed size_. With a size of 3, a single byte goes to data_ + 2.
char *GuardBuffer::fill(const void *bytes, size_t count)
{
    char *start = data_ + size_ - count;
    memcpy(start, bytes, count);
    return start;
}

namespace {
DWORD WINAPI thread_trampoline(void *arg)
{
    return (*static_cast<const std::function<unsigned long()> *>(arg))();
}
} // namespace

unsigned long on_thread(const std::function<unsigned long()> &fn)
{
    HANDLE t = CreateThread(nullptr, 0, thread_trampoline, const_cast<std::function<unsigned long()> *>(&fn), 0, nullptr);
    if (!t) return ~0ul;
    WaitForSingleObject(t, INFINITE);
    DWORD code = ~0ul;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    return code;
}

Thread::Thread(std::function<unsigned long()> fn) : fn_(std::move(fn))
{
    // The thread runs from here on and uses fn_ inside this object, which is why the class cannot
    // be copied and the destructor waits.
    handle_ = CreateThread(nullptr, 0, thread_trampoline, &fn_, 0, nullptr);
}

Thread::~Thread()
{
    if (handle_) {
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
    }
}

unsigned long Thread::join()
{
    if (!handle_) return ~0ul;
    WaitForSingleObject(handle_, INFINITE);
    DWORD code = ~0ul;
    GetExitCodeThread(handle_, &code);
    CloseHandle(handle_);
    // Keeps the destructor from closing the handle twice; a second join returns ~0ul.
    handle_ = nullptr;
    return code;
}

std::string read_file(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string s;
    // One buffer serves every call, so two threads must not read files at the same time.
    static char chunk[65536];
    DWORD n = 0;
    while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n) s.append(chunk, n);
    CloseHandle(h);
    return s;
}

void write_file(const std::string &path, const std::string &bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
}

long long disk_size(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return -1;
    // The cast comes before the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 5
    // give 4294967301.
    return (static_cast<long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

bool exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TempFile::TempFile(const char *tag, const char *extension)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // Two objects with the same tag and extension share a name within one process, so they must
    // not be alive together.
    path_ = std::string(dir) + "nuv_" + tag + "_" + std::to_string(GetCurrentProcessId()) + extension;
    DeleteFileA(path_.c_str());
}

TempFile::~TempFile() { DeleteFileA(path_.c_str()); }

std::string prompt()
{
    char buffer[256];
    return T_GetLastErrorPrompt(buffer, sizeof buffer);
}

} // namespace testkit
