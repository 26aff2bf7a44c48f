// Private helpers shared by every module of the library.
#pragma once

#include <cstring>

#include "nuvkit32.h"
#include "errcodes.h"

// Each module names itself once: static const char kModule[] = "..\\..\\source\\kit\\name";
// and records errors through these, so that prompts carry the module and line.
#define NUV_MARK(code, mark)          T_SetLastMarkError((code), (mark), nuv::mark_source(kModule), __LINE__)
#define NUV_ERROR(code, text)         T_SetLastError((code), (text), kModule, __LINE__)
#define NUV_CAPTURE(code, text)       T_CaptureError((code), (text), kModule, __LINE__)
#define NUV_CAPTURE_CORE(code, text)  T_CaptureCoreError((code), (text), kModule, __LINE__)
#define NUV_CAPTURE_FILE(code, text)  T_CaptureFileError((code), (text), kModule, __LINE__)

// Invariants that checked builds (Debug, and the host build of the core for
// fuzzing) test where a structure changes; a broken one stops the process at
// its place. Release builds compile them away.
#ifdef NUVKIT_CHECKED
#include <stdio.h>
#include <stdlib.h>
#define NUV_INVARIANT(cond) \
    ((cond) ? (void)0 : (fprintf(stderr, "nuvkit32: invariant %s broken at %s:%d\n", #cond, __FILE__, __LINE__), abort()))
#else
#define NUV_INVARIANT(cond) ((void)0)
#endif

namespace nuv {

// True unless the lock is a critical section that the calling thread does not
// hold (mutex objects cannot tell); for NUV_INVARIANT in functions that
// expect a lock to be held.
bool crit_held(const tagCRITMUTEX *m);

// The file name and extension of a source file text, drive and directories
// removed: what error prompts and the memory trace show of a location.
inline const char *source_file_name(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

// The location a mark of this module carries: its own source only in the
// modules whose errors are documented with it; elsewhere callers read the
// bare "#N" prompt.
inline const char *mark_source(const char *module)
{
    static const char *const located[] = {"critex", "dllext", "pipes", "process", "sigcat", "systat"};
    const char *name = source_file_name(module);
    for (const char *m : located)
        if (std::strcmp(name, m) == 0) return module;
    return nullptr;
}

// Holds a tagCRITMUTEX for the lifetime of a scope.
class CritGuard {
public:
    explicit CritGuard(tagCRITMUTEX *m) : m_(m), held_(T_HoldCritMutex(m) != 0) {}
    ~CritGuard() { if (held_) T_ReleaseCritMutex(m_); }
    bool held() const { return held_; }
    CritGuard(const CritGuard &) = delete;
    CritGuard &operator=(const CritGuard &) = delete;
private:
    tagCRITMUTEX *m_;
    bool held_;
};

// Runs T_LockupError / T_UnlockError around clean-up work.
class ErrorLockup {
public:
    ErrorLockup() { T_LockupError(); }
    ~ErrorLockup() { T_UnlockError(); }
    ErrorLockup(const ErrorLockup &) = delete;
    ErrorLockup &operator=(const ErrorLockup &) = delete;
};

} // namespace nuv
