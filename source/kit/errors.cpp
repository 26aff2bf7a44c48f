// Error reporting: one error record per thread, its prompt, capture of system
// errors and the mapping of errno values to the library's classes.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kitbase.h"
#include "kitstate.h"
#include "prompt.h"

namespace {

using nuv::kPromptSize;

// Keeps a thread's last error in a heap record, found in a list by thread id and made on first
// use. The setters and the capturing functions meet in record, which respects the thread's lock
// count, calls the process-wide hook and then stores code, flags and prompt. Before that, capture
// swaps the caller's code for the mapped system error where there is one. Readers translate the
// stored prompt in place, on demand. error_list_init has to run before a second thread uses the
// list, which is unguarded until then.
struct ErrorRecord {
    ErrorRecord  *previous;
    ErrorRecord  *next;
    unsigned long thread_id;
    unsigned long lock_count;
    unsigned int  prompt_charset;
    unsigned int  system_charset;
    unsigned int  default_charset;
    int           file_error;
    int           core_error;
    int           in_hook;
    unsigned long code;
    char          prompt[kPromptSize];
};

// The list lock is a plain critical section: the mutex module reports its own
// failures here, so this module cannot stand on it.
CRITICAL_SECTION g_list_lock;
// Zero until error_list_init has run; ListLock takes no lock before that.
volatile LONG    g_list_lock_ready;
ErrorRecord     *g_list_head;
// Used when no record can be allocated. It is recognised by its address and gets no prompt.
ErrorRecord      g_fallback;
T_ErrorHook volatile g_hook;
unsigned int     g_default_system_charset;

// locked remembers whether this object entered the section, so the destructor does not leave one
// it never entered.
struct ListLock {
    bool locked;
    ListLock() : locked(g_list_lock_ready != 0) { if (locked) EnterCriticalSection(&g_list_lock); }
    ~ListLock() { if (locked) LeaveCriticalSection(&g_list_lock); }
};

// Readers come here too, so even a query gives the thread a record.
ErrorRecord *find_record()
{
    const unsigned long tid = GetCurrentThreadId();
    {
        ListLock lock;
        for (ErrorRecord *r = g_list_head; r; r = r->next)
            if (r->thread_id == tid) return r;
        ErrorRecord *r = static_cast<ErrorRecord *>(calloc(1, sizeof(ErrorRecord)));
        if (r) {
            r->thread_id = tid;
            r->system_charset = g_default_system_charset;
            r->next = g_list_head;
            if (g_list_head) g_list_head->previous = r;
            g_list_head = r;
            return r;
        }
    }
    SetLastError(0);
    // Wiped at each use, so nothing stored here lasts until the next call: T_GetLastError then
    // returns 0.
    memset(&g_fallback, 0, sizeof g_fallback);
    g_fallback.thread_id = tid;
    g_fallback.system_charset = g_default_system_charset;
    return &g_fallback;
}

void record(unsigned long code, const char *text, int core, int file, unsigned long system_error,
            unsigned int charset, const char *source, int line)
{
    // The system error is lost from here on, which is why capture reads it first and passes it in.
    T_ClearSystemError();
    ErrorRecord *r = find_record();
    // A locked record keeps the error it has, and the hook is not called either.
    if (r->lock_count) return;
    if (T_ErrorHook hook = g_hook) {
        // On a thread with its own record, an error raised inside the hook is dropped here instead
        // of calling the hook again.
        if (r->in_hook) return;
        r->in_hook = 1;
        hook(code, text);
        r->in_hook = 0;
    }
    r->prompt_charset = charset;
    r->file_error = file;
    r->core_error = core;
    r->code = code;
    if (r == &g_fallback) return;

    // Without a given charset the prompt is composed in the thread's system charset, or 1 if that
    // is unset. prompt_charset stays 0, which keeps translate_prompt away from it.
    const unsigned int cs = charset ? charset : (r->system_charset ? r->system_charset : 1);
    nuv::compose_prompt(r->prompt, text, system_error, cs, source, line);
}

// With errno 0 and last error 5, the recorded code becomes 5 whatever the caller passed. With
// errno 15, whose class is 0, the caller's code stays and 15 goes into the prompt. Returns the
// code chosen, even if a lock kept it from being stored.
unsigned long capture(unsigned long code, const char *text, int core, int file, const char *source,
                      int line)
{
    // errno must not change between these two calls: T_MapSystemError looks at it to tell an errno
    // number from a system code.
    const unsigned long system_error = T_GetSystemError();
    const unsigned long mapped = T_MapSystemError(system_error);
    if (mapped == 0 || mapped == code)
        record(code, text, core, file, system_error, 0, source, line);
    else
        record(code = mapped, text, core, file, 0, 0, source, line);
    return code;
}

// errno 0 to 42 (the numbers of the C runtime); 0 where no class is defined
const unsigned short kErrnoClass[43] = {
    0,                 NUV_E_ERRNO_EPERM,  NUV_E_ERRNO_ENOENT, NUV_E_ERRNO_ESRCH,   NUV_E_ERRNO_EINTR,
    NUV_E_ERRNO_EIO,   NUV_E_ERRNO_ENXIO,  NUV_E_ERRNO_E2BIG,  NUV_E_ERRNO_ENOEXEC, NUV_E_ERRNO_EBADF,
    NUV_E_ERRNO_ECHILD, NUV_E_ERRNO_EAGAIN, NUV_E_ERRNO_ENOMEM, NUV_E_ERRNO_EACCES, NUV_E_ERRNO_EFAULT,
    0,                 NUV_E_ERRNO_EBUSY,  NUV_E_ERRNO_EEXIST, NUV_E_ERRNO_EXDEV,   NUV_E_ERRNO_ENODEV,
    NUV_E_ERRNO_ENOTDIR, NUV_E_ERRNO_EISDIR, NUV_E_ERRNO_EINVAL, NUV_E_ERRNO_ENFILE, NUV_E_ERRNO_EMFILE,
    NUV_E_ERRNO_ENOTTY, 0,                 NUV_E_ERRNO_EFBIG,  NUV_E_ERRNO_ENOSPC,  NUV_E_ERRNO_ESPIPE,
    NUV_E_ERRNO_EROFS, NUV_E_ERRNO_EMLINK, NUV_E_ERRNO_EPIPE,  NUV_E_ERRNO_EDOM,    NUV_E_ERRNO_ERANGE,
    0,                 NUV_E_ERRNO_EDEADLK, 0,                 NUV_E_ERRNO_ENAMETOOLONG, NUV_E_ERRNO_ENOLCK,
    NUV_E_ERRNO_ENOSYS, NUV_E_ERRNO_ENOTEMPTY, NUV_E_ERRNO_EILSEQ,
};

} // namespace

namespace nuv {

void error_list_init()
{
    if (InterlockedCompareExchange(&g_list_lock_ready, 0, 0)) return;
    InitializeCriticalSection(&g_list_lock);
    // Set last, so that ListLock cannot enter the section before it is initialized.
    g_list_lock_ready = 1;
}

// For a thread about to end. A prompt pointer obtained without a buffer points into this record
// and dies with it.
void error_free_thread_record()
{
    const unsigned long tid = GetCurrentThreadId();
    ErrorRecord *found = nullptr;
    {
        ListLock lock;
        for (ErrorRecord *r = g_list_head; r; r = r->next) {
            if (r->thread_id != tid) continue;
            if (r->previous) r->previous->next = r->next; else g_list_head = r->next;
            if (r->next) r->next->previous = r->previous;
            found = r;
            break;
        }
    }
    free(found);
}

// Frees the records of all threads, so no other thread may still be using its own.
void error_free_all_records()
{
    ErrorRecord *list;
    {
        ListLock lock;
        list = g_list_head;
        g_list_head = nullptr;
    }
    while (list) {
        ErrorRecord *next = list->next;
        free(list);
        list = next;
    }
}

} // namespace nuv

extern "C" {

void NUVCALL T_SetLastError(unsigned long code, char const *text, char const *file, int line)
{
    record(code, text, 0, 0, 0, 0, file, line);
}

void NUVCALL T_SetLastErrorEx(unsigned long code, char const *text, unsigned int charset,
                              char const *file, int line)
{
    // If the default is 0 as well, the text counts as having no known charset.
    if (!charset) charset = find_record()->default_charset;
    record(code, text, 0, 0, 0, charset, file, line);
}

void NUVCALL T_SetLastFileError(unsigned long code, char const *text, char const *file, int line)
{
    record(code, text, 0, 1, 0, 0, file, line);
}

void NUVCALL T_SetLastCoreError(unsigned long code, char const *text, char const *file, int line)
{
    record(code, text, 1, 0, 0, 0, file, line);
}

void NUVCALL T_SetLastMarkError(unsigned long code, unsigned int mark, char const *file, int line)
{
    char text[16];
    snprintf(text, sizeof text, "#%u", mark);
    record(code, text, 0, 0, 0, 0, file, line);
}

unsigned long NUVCALL T_CaptureError(unsigned long code, char const *text, char const *file, int line)
{
    return capture(code, text, 0, 0, file, line);
}

unsigned long NUVCALL T_CaptureFileError(unsigned long code, char const *text, char const *file, int line)
{
    return capture(code, text, 0, 1, file, line);
}

unsigned long NUVCALL T_CaptureCoreError(unsigned long code, char const *text, char const *file, int line)
{
    return capture(code, text, 1, 0, file, line);
}

// Takes back the file flag but leaves code and prompt. Code 0 does so for whatever error is
// recorded, another code only if it is the recorded one.
void NUVCALL T_CancelFileError(unsigned long code)
{
    ErrorRecord *r = find_record();
    if (code == 0 || code == r->code) r->file_error = 0;
}

// With both arguments 0 any recorded code counts; otherwise only the flags asked for do, so a
// plain error gives 0 for T_ExistError(1, 1).
int NUVCALL T_ExistError(int core, int file)
{
    ErrorRecord *r = find_record();
    if (core && r->core_error) return 1;
    if (file && r->file_error) return 1;
    if (!core && !file) return r->code != 0;
    return 0;
}

unsigned long NUVCALL T_GetLastError(void)
{
    return find_record()->code;
}

// Brings the prompt into charset `to` once: the translation takes at most
// 252 bytes, and "..." marks a prompt that did not fit whole.
static void translate_prompt(ErrorRecord *r, unsigned int to)
{
    // Charset 0 marks a prompt that must not be translated.
    if (!r->prompt_charset || !to || r->prompt_charset == to) return;
    char translated[kPromptSize];
    const long result = T_TranslateText(r->prompt, r->prompt_charset, translated, to, 0, 252);
    if (result < 1) strcat(translated, "...");
    strcpy(r->prompt, translated);
    r->prompt_charset = to;
}

// Without a buffer the result points into the thread's record and changes with its next error. The
// stored prompt itself is translated, so later readers see it in the new charset. A size below 2
// yields an empty string.
char const *NUVCALL T_GetLastErrorPromptEx(char *buffer, int size, unsigned int charset)
{
    static char empty[1];
    ErrorRecord *r = find_record();
    if (r == &g_fallback) {
        if (!buffer) return empty;
        if (size > 0) buffer[0] = '\0';
        return buffer;
    }
    translate_prompt(r, charset ? charset : r->system_charset);
    if (!buffer) return r->prompt;
    if (size < 2) {
        if (size > 0) buffer[0] = '\0';
        return buffer;
    }
    nuv::copy_prompt(buffer, size, r->prompt,
                     r->prompt_charset ? r->prompt_charset : (r->system_charset ? r->system_charset : 1));
    return buffer;
}

// from applies only to a prompt whose charset is not known yet.
void NUVCALL T_FixLastErrorPrompt(unsigned int from, unsigned int to)
{
    ErrorRecord *r = find_record();
    if (r == &g_fallback) return;
    if (!r->prompt_charset) r->prompt_charset = from;
    translate_prompt(r, to);
    r->prompt_charset = 0; // translated for good: never again
}

char const *NUVCALL T_GetLastErrorPrompt(char *buffer, int size)
{
    return T_GetLastErrorPromptEx(buffer, size, 0);
}

// The global form sets the charset for records made later; existing ones keep theirs. The thread
// form also resets that default to 0.
void NUVCALL T_SetErrorSysCharset(unsigned int charset, int global)
{
    if (global) {
        g_default_system_charset = charset;
    } else {
        find_record()->system_charset = charset;
        g_default_system_charset = 0;
    }
}

void NUVCALL T_SetErrorDefCharset(unsigned int charset)
{
    find_record()->default_charset = charset;
}

// Locks nest, and each needs its own T_UnlockError. The count stops at its maximum instead of
// wrapping to 0, which would unlock.
void NUVCALL T_LockupError(void)
{
    ErrorRecord *r = find_record();
    if (r->lock_count != 0xFFFFFFFFUL) ++r->lock_count;
}

void NUVCALL T_UnlockError(void)
{
    ErrorRecord *r = find_record();
    if (r->lock_count) --r->lock_count;
}

// The system error is cleared even under a lock; the record is not. Charset settings survive.
void NUVCALL T_ClearError(void)
{
    T_ClearSystemError();
    ErrorRecord *r = find_record();
    if (r->lock_count) return;
    r->code = 0;
    memset(r->prompt, 0, kPromptSize);
    r->file_error = 0;
    r->core_error = 0;
    r->prompt_charset = 0;
}

// errno goes first, so one left over from earlier hides the last error.
unsigned long NUVCALL T_GetSystemError(void)
{
    return errno ? static_cast<unsigned long>(errno) : GetLastError();
}

void NUVCALL T_ClearSystemError(void)
{
    errno = 0;
    SetLastError(0);
}

// A nonzero errno makes the argument an errno number, and 43 or more gives 0. With errno 0 the
// system code passes through unchanged.
unsigned long NUVCALL T_MapSystemError(unsigned long error)
{
    if (errno == 0) return error;
    return error < sizeof kErrnoClass / sizeof kErrnoClass[0] ? kErrnoClass[error] : 0;
}

void NUVCALL T_SetErrorHook(T_ErrorHook hook)
{
    g_hook = hook;
}

} // extern "C"
