// Temporary and log folders, unique temporary names, the captured output of a
// command, and a line typed at the console.
#include <stdio.h>
#include <string.h>

#include "kitbase.h"
#include "pathsys.h"
#include "kitstate.h"
#include "pathtext.h"

static const char kModule[] = "..\\..\\source\\kit\\filepath";

namespace {

const int kPathMax = 260;
const unsigned kPathBufferSize = 261;
const int kNameDigits = 4;
const int kCounterRange = 36 * 36 * 36 * 36;
const int kMaxCommandLetters = 40;

enum { kMarkStdout = 5, kMarkNoOutput = 40, kMarkOutputSize = 41 };

const char *const kTempVariables[] = {"NUVTEMP", "NUV_TEMP", "NUVTMP", "NUV_TMP", "TEMP", "TMP", nullptr};
const char *const kLogVariables[] = {"NUVLOG", "NUV_LOG", "LOG", nullptr};

T_PathHook volatile g_temp_hook;
T_PathHook volatile g_log_hook;

// The process-wide part of temporary names; 0 stands for "0000". Guarded by
// nuv::g_tempname_lock.
int g_temp_counter;

// The key of each thread's path buffer; the buffer is freed with the thread.
unsigned long g_path_buffer_key;

char *thread_path_buffer()
{
    void *p = T_GetTLSInstPtr(&g_path_buffer_key);
    if (p == reinterpret_cast<void *>(~0ul)) return nullptr;
    if (p) return static_cast<char *>(p);
    char *buffer = static_cast<char *>(T_MemAlloc(kPathBufferSize, 1));
    if (!buffer) return nullptr;
    if (!T_SetTLSInst(&g_path_buffer_key, reinterpret_cast<unsigned long>(buffer), T_TLS_MEMFREE)) {
        T_MemFree(buffer);
        return nullptr;
    }
    return buffer;
}

T_PathHook swap_hook(T_PathHook volatile *slot, T_PathHook hook)
{
    return reinterpret_cast<T_PathHook>(
        InterlockedExchangePointer(reinterpret_cast<void *volatile *>(slot), reinterpret_cast<void *>(hook)));
}

enum class Found { none, found, failed };

// The first of the variables that names an existing writable directory
// shorter than size, copied to buffer.
Found directory_from_variables(const char *const *names, char *buffer, unsigned size)
{
    for (; *names; ++names) {
        DWORD n = nuv::sys_get_environment_variable(*names, buffer, size);
        if (n == 0) continue; // not set, or empty
        if (n >= size) {
            // The variable is set but its folder cannot be returned: say which one.
            char *value = static_cast<char *>(T_MemAlloc(n, 0));
            if (value) {
                DWORD got = nuv::sys_get_environment_variable(*names, value, n);
                if (got == 0 || got >= n) value[0] = '\0';
            }
            NUV_ERROR(NUV_E_PATH_TOOLONG, value ? value : *names);
            T_MemFree(value);
            return Found::failed;
        }
        tagS_FileStatus st;
        if (T_GetFileStatus(buffer, &st, 0) && st.isDirectory && st.writable) return Found::found;
    }
    buffer[0] = '\0';
    return Found::none;
}

// Step 1 of both folder searches: the hook's verdict.
Found directory_from_hook(T_PathHook hook, char *buffer, unsigned size)
{
    if (!hook) return Found::none;
    int verdict = hook(buffer, size);
    buffer[size] = '\0'; // the hook was told the size; a text that fills it stays terminated
    if (verdict > 0) return Found::found;
    return verdict < 0 ? Found::failed : Found::none;
}

unsigned clamp_size(unsigned size) { return size == 0 || size >= unsigned(kPathMax) ? kPathMax - 1 : size; }

const char *temp_directory(char *buffer, unsigned size)
{
    switch (directory_from_hook(g_temp_hook, buffer, size)) {
    case Found::found: return buffer;
    case Found::failed: return nullptr;
    case Found::none: break;
    }
    switch (directory_from_variables(kTempVariables, buffer, size)) {
    case Found::found: break;
    case Found::failed: return nullptr;
    case Found::none: {
        DWORD n = nuv::sys_get_current_directory(size, buffer);
        if (n == 0 || n >= size) buffer[0] = '\0';
        break;
    }
    }
    T_AppendSubdirSymbol(buffer, 0);
    return buffer;
}

void base36(char *out, unsigned long value)
{
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = kNameDigits - 1; i >= 0; --i) {
        out[i] = kDigits[value % 36];
        value /= 36;
    }
}

bool is_name_breaker(char c) { return strchr(":*?/\\ \t\r\n", c) != nullptr; }

// A suffix may not lead the name out of its directory or break a command line.
bool suffix_allowed(const char *suffix, unsigned cs)
{
    if (strstr(suffix, "..")) return false;
    for (int i = 0; suffix[i]; i += nuv::char_step(suffix, i, -1, cs))
        if (is_name_breaker(suffix[i])) return false;
    return true;
}

size_t min_size(long a, long b) { return static_cast<size_t>(a < b ? a : b); }

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || nuv::is_drive_letter(c); }

// current directory + the letters and digits that begin the command's file
// name + "_<thread>.out"; out holds at least kPathMax + 64 bytes.
bool stdout_file_name(const char *command, char *out)
{
    if (!T_GetCurrentDir(out, kPathMax)) return false;
    T_AppendSubdirSymbol(out, 1);
    size_t n = strlen(out);
    const char *name = command + nuv::path_dir_length(command, T_GetPathPanCharset(0));
    for (int i = 0; i < kMaxCommandLetters && is_alnum(name[i]); ++i) out[n++] = name[i];
    sprintf(out + n, "_%lu.out", T_GetCurrentThreadID());
    return true;
}

// Runs the command line hidden and waits until it ends.
bool run_hidden(char *command_line)
{
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi;
    if (!nuv::sys_create_process(nullptr, command_line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

} // namespace

extern "C" {

T_PathHook NUVCALL T_SetTempFilePathHook(T_PathHook hook) { return swap_hook(&g_temp_hook, hook); }

T_PathHook NUVCALL T_SetLogFilePathHook(T_PathHook hook) { return swap_hook(&g_log_hook, hook); }

const char *NUVCALL T_GetTempFilePath(unsigned size)
{
    char *buffer = thread_path_buffer();
    return buffer ? temp_directory(buffer, clamp_size(size)) : nullptr;
}

const char *NUVCALL T_GetLogFilePath(unsigned size)
{
    char *buffer = thread_path_buffer();
    if (!buffer) return nullptr;
    size = clamp_size(size);
    switch (directory_from_hook(g_log_hook, buffer, size)) {
    case Found::found: return buffer;
    case Found::failed: return nullptr;
    case Found::none: break;
    }
    switch (directory_from_variables(kLogVariables, buffer, size)) {
    case Found::found: break;
    case Found::failed: return nullptr;
    case Found::none: return temp_directory(buffer, size);
    }
    T_AppendSubdirSymbol(buffer, 0);
    return buffer;
}

int NUVCALL T_MakeTempFileNameEx(char *out, int size, const char *suffix, const char *dir)
{
    if (!out) {
        NUV_MARK(NUV_E_INVALID, kMarkNoOutput);
        return 0;
    }
    if (suffix) {
        if (!suffix_allowed(suffix, T_GetPathPanCharset(0))) {
            NUV_ERROR(NUV_E_TEMP_NAME, suffix);
            return 0;
        }
        if (suffix[0] == '.') ++suffix;
        if (!suffix[0]) suffix = nullptr; // nothing after the dot: a name without suffix
    }

    // The directory is copied first: it may live in the output buffer.
    char folder[kPathMax + 2];
    if (!dir) {
        dir = T_GetTempFilePath(0);
        if (!dir) return 0;
    }
    size_t dir_length = strlen(dir);
    if (dir_length >= size_t(kPathMax)) {
        NUV_ERROR(NUV_E_PATH_TOOLONG, dir);
        return 0;
    }
    memcpy(folder, dir, dir_length + 1);
    if (folder[0]) {
        if (!T_IsValidFilePath(folder, NUV_E_PATH_INVALID)) return 0;
        T_AppendSubdirSymbol(folder, 0);
        dir_length = strlen(folder);
    }
    const size_t suffix_length = suffix ? strlen(suffix) + 1 : 0;
    if (size <= 0 || size_t(size) <= dir_length + 2 * kNameDigits + 1 + suffix_length) {
        NUV_MARK(NUV_E_INVALID, kMarkOutputSize);
        return 0;
    }

    char *name = out + dir_length;
    memcpy(out, folder, dir_length);
    base36(name, T_GetCurrentThreadID() % kCounterRange);
    name[2 * kNameDigits] = '\0';
    if (suffix) {
        name[2 * kNameDigits] = '.';
        memcpy(name + 2 * kNameDigits + 1, suffix, suffix_length);
    }

    nuv::CritGuard lock(&nuv::g_tempname_lock);
    if (!lock.held()) {
        out[0] = '\0';
        return 0;
    }
    const int start = g_temp_counter;
    for (;;) {
        g_temp_counter = (g_temp_counter + 1) % kCounterRange;
        base36(name + kNameDigits, static_cast<unsigned long>(g_temp_counter));
        if (nuv::sys_get_file_attributes(out) == INVALID_FILE_ATTRIBUTES) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND) {
                T_ClearSystemError();
                return 1;
            }
            NUV_CAPTURE(NUV_E_TEMP_CREATE, out);
            break;
        }
        if (g_temp_counter == start) {
            T_ClearSystemError();
            NUV_CAPTURE(NUV_E_TEMP_CREATE, out);
            break;
        }
    }
    out[0] = '\0';
    return 0;
}

int NUVCALL T_MakeTempFileName(char *out, int size, const char *dir)
{
    return T_MakeTempFileNameEx(out, size, nullptr, dir);
}

tagHTFILE *NUVCALL T_GetStdoutFile(const char *command, const char *arguments, int delete_on_close,
                                   const char *file, int line)
{
    if (!command || !command[0]) {
        NUV_MARK(NUV_E_INVALID, kMarkStdout);
        return nullptr;
    }
    if (arguments && !arguments[0]) arguments = nullptr;
    const size_t command_length = strlen(command), arguments_length = arguments ? strlen(arguments) : 0;
    if (command_length + arguments_length >= size_t(kPathMax)) {
        NUV_ERROR(NUV_E_INVALID, command);
        return nullptr;
    }
    char output[kPathMax + 64];
    if (!stdout_file_name(command, output)) return nullptr;

    // "<interpreter>" /c <command> <arguments> >"<output>"; the shell command
    // gets the line from <command> on.
    const DWORD interpreter_length = nuv::sys_get_environment_variable("COMSPEC", nullptr, 0);
    const size_t room = interpreter_length + 8 + command_length + 1 + arguments_length + 3 + strlen(output) + 2;
    char *command_line = static_cast<char *>(T_MemAlloc(static_cast<unsigned>(room), 0));
    if (!command_line) return nullptr;
    size_t n = 0;
    if (interpreter_length > 1) {
        command_line[n++] = '"';
        DWORD got = nuv::sys_get_environment_variable("COMSPEC", command_line + n, interpreter_length);
        if (got == 0 || got >= interpreter_length) {
            n = 0; // changed under us: go without the interpreter
        } else {
            n += got;
            memcpy(command_line + n, "\" /c ", 5);
            n += 5;
        }
    }
    char *const shell_line = command_line + n;
    memcpy(command_line + n, command, command_length);
    n += command_length;
    if (arguments) {
        command_line[n++] = ' ';
        memcpy(command_line + n, arguments, arguments_length);
        n += arguments_length;
    }
    sprintf(command_line + n, " >\"%s\"", output);

    nuv::sys_delete_file(output);
    tagHTFILE *handle = nullptr;
    // Without an interpreter nobody would act on the redirection: the command
    // would run once for nothing before the shell runs it again.
    if (shell_line != command_line && run_hidden(command_line)) {
        nuv::ErrorLockup keep; // a missing output file sends the line to the shell
        handle = T_OpenFile(output, 1, 0, file, line);
    }
    if (!handle) {
        if (T_RunShellCommand(shell_line) == -1) NUV_CAPTURE(NUV_E_STDOUT_FILE, shell_line);
        else handle = T_OpenFile(output, 1, 0, file, line);
    }
    T_MemFree(command_line);
    if (!handle) {
        nuv::ErrorLockup keep;
        nuv::sys_delete_file(output);
        return nullptr;
    }
    T_AutoDeleteFile(handle, delete_on_close);
    return handle;
}

long NUVCALL T_InputConsoleLine(char *buffer, int size, int unquote)
{
    const long room = buffer && size > 0 ? size - 1 : -1; // -1: nothing can be stored
    long count = 0;
    int c = 0;
    // One lock for the whole line, and the runtime's buffer read in place: it
    // is shared with the host, so nothing past the line is taken from it.
    FILE *const in = stdin;
    _lock_file(in);
    for (;;) {
        if (in->_cnt <= 0) {
            c = _filbuf(in); // refills and hands out the first byte
            if (c == EOF) break;
            ++in->_cnt;
            --in->_ptr;
        }
        const char *p = in->_ptr, *const end = p + in->_cnt;
        bool line_end = false;
        while (p < end) {
            if (count == 0) { // white space and empty lines before the text
                c = static_cast<unsigned char>(*p++);
                if (is_space(c)) continue;
                if (room > 0) buffer[0] = static_cast<char>(c);
                count = 1;
                continue;
            }
            const char *run = p;
            while (p < end && *p != '\n' && *p != '\r') ++p;
            if (count < room) memcpy(buffer + count, run, min_size(p - run, room - count));
            count += static_cast<long>(p - run);
            if (p < end && *p++ == '\n') {
                c = '\n';
                line_end = true;
                break;
            }
        }
        in->_cnt -= static_cast<int>(p - in->_ptr);
        in->_ptr = const_cast<char *>(p);
        if (line_end) break;
    }
    _unlock_file(in);
    if (room < 0) return c == EOF ? -1 : count;
    const bool fit = count <= room;
    buffer[fit ? count : room] = '\0';
    if (c == EOF) return -1;
    if (!fit) return count;
    while (count > 0 && is_space(static_cast<unsigned char>(buffer[count - 1]))) buffer[--count] = '\0';
    if (unquote && count >= 2 && buffer[0] == '"' && buffer[count - 1] == '"') {
        memmove(buffer, buffer + 1, count - 2);
        count -= 2;
        buffer[count] = '\0';
    }
    return count;
}

} // extern "C"
