// Named events, mutexes and semaphores that several processes share, the
// creation hook through which a process with fewer rights has them made for
// it, and the prefix that every named object of the library begins with.
#include <string.h>

#include "kitbase.h"

static const char kModule[] = "..\\..\\source\\kit\\synamed";

namespace {

// ---- the hook ------------------------------------------------------------------

T_SynobjectHook volatile g_hook;
void *volatile g_hook_context;
volatile LONG g_hook_creates;      // creation goes through the hook
CRITICAL_SECTION g_hook_section;   // exists while a hook is installed

HANDLE call_hook(const char *operation, const char *name, long first, long second)
{
    EnterCriticalSection(&g_hook_section);
    // the hook's type takes plain char pointers; it only reads them
    HANDLE handle = g_hook ? g_hook(g_hook_context, const_cast<char *>(operation), const_cast<char *>(name),
                                    first, second)
                           : nullptr;
    LeaveCriticalSection(&g_hook_section);
    return handle;
}

// The switch is on only when SERVE_CREATE_SYNO says TRUE; longer values count as unset.
bool hook_creates_by_environment()
{
    char value[256];
    DWORD n = GetEnvironmentVariableA("SERVE_CREATE_SYNO", value, sizeof value);
    return n > 0 && n < sizeof value && TSTRCMPI(value, "TRUE") == 0;
}

// ---- who may use the objects ---------------------------------------------------
//
// Objects are made for the processes of the user who runs this one (and the
// system account, which services acting through the hook run as), whatever
// the elevation of either side, instead of for everybody. The descriptor is
// built once per process.

struct ObjectSecurity {
    SECURITY_DESCRIPTOR descriptor;
    alignas(DWORD) BYTE acl[sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    alignas(DWORD) BYTE user[SECURITY_MAX_SID_SIZE];
    alignas(DWORD) BYTE system[SECURITY_MAX_SID_SIZE];
};

ObjectSecurity g_security;
volatile LONG g_security_state; // 0 not built, 1 being built, 2 ready

bool build_security(ObjectSecurity *s)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD got = 0;
    BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &got);
    CloseHandle(token);
    if (!ok) return false;
    PSID user = reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid;
    DWORD system_size = sizeof s->system;
    PACL acl = reinterpret_cast<PACL>(s->acl);
    return CopySid(sizeof s->user, s->user, user)
        && CreateWellKnownSid(WinLocalSystemSid, nullptr, s->system, &system_size)
        && InitializeAcl(acl, sizeof s->acl, ACL_REVISION)
        && AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, s->user)
        && AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, s->system)
        && InitializeSecurityDescriptor(&s->descriptor, SECURITY_DESCRIPTOR_REVISION)
        && SetSecurityDescriptorDacl(&s->descriptor, TRUE, acl, FALSE);
}

// The process-wide descriptor, or null when it cannot be built (system error kept).
SECURITY_DESCRIPTOR *object_security()
{
    for (;;) {
        LONG state = InterlockedCompareExchange(&g_security_state, 1, 0);
        if (state == 2) return &g_security.descriptor;
        if (state == 0) {
            const bool ok = build_security(&g_security);
            const DWORD error = GetLastError();
            InterlockedExchange(&g_security_state, ok ? 2 : 0);
            SetLastError(error);
            return ok ? &g_security.descriptor : nullptr;
        }
        Sleep(0); // another thread is building it
    }
}

// ---- creation and opening ------------------------------------------------------

enum Kind { kEvent, kMutex, kSemaphore };

const char *const kCreate[] = {"CreateEvent", "CreateMutex", "CreateSemaphore"};
const char *const kRenew[] = {"RenewEvent", "RenewMutex", "RenewSemaphore"};
const char *const kOpen[] = {"OpenEvent", "OpenMutex", "OpenSemaphore"};

HANDLE create_object(Kind kind, const char *name, long first, long second, int renew)
{
    if (g_hook && g_hook_creates) return call_hook((renew ? kRenew : kCreate)[kind], name, first, second);

    T_ClearSystemError();
    HANDLE handle = nullptr;
    if (SECURITY_DESCRIPTOR *descriptor = object_security()) {
        SECURITY_ATTRIBUTES sa = {sizeof sa, descriptor, FALSE};
        switch (kind) {
        case kEvent: handle = CreateEventA(&sa, first != 0, second != 0, name); break;
        case kMutex: handle = CreateMutexA(&sa, FALSE, name); break;
        case kSemaphore: handle = CreateSemaphoreA(&sa, first, second, name); break;
        }
    }
    if (handle) {
        if (renew && GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(handle);
            NUV_ERROR(NUV_E_SYNO_EXISTS, name);
            return nullptr;
        }
        return handle;
    }
    if (GetLastError() == ERROR_INVALID_HANDLE) NUV_ERROR(NUV_E_SYNO_EXISTS, name);
    else NUV_CAPTURE(NUV_E_SYNO_CREATE, name);
    return nullptr;
}

HANDLE open_once(Kind kind, const char *name, unsigned long access)
{
    T_ClearSystemError();
    switch (kind) {
    case kEvent: return OpenEventA(access, FALSE, name);
    case kMutex: return OpenMutexA(access, FALSE, name);
    case kSemaphore: return OpenSemaphoreA(access, FALSE, name);
    }
    return nullptr;
}

HANDLE open_object(Kind kind, const char *name, unsigned long access)
{
    HANDLE handle = open_once(kind, name, access);
    if (handle) return handle;
    const DWORD error = GetLastError();
    // Only a missing object or a refused one is worth asking the hook about.
    if (g_hook && (error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED)) {
        handle = call_hook(kOpen[kind], name, static_cast<long>(access), 0);
        if (handle) return handle;
        handle = open_once(kind, name, access);
        if (handle) return handle;
    }
    NUV_CAPTURE(NUV_E_SYNO_OPEN, name);
    return nullptr;
}

} // namespace

extern "C" {

void NUVCALL T_SetSynobjectHook(T_SynobjectHook hook, void *context)
{
    if (hook) {
        if (g_hook) return;
        InitializeCriticalSection(&g_hook_section);
        g_hook_context = context;
        g_hook = hook;
        g_hook_creates = hook_creates_by_environment();
        return;
    }
    if (!g_hook) return;
    EnterCriticalSection(&g_hook_section);
    g_hook_creates = 0;
    g_hook = nullptr;
    g_hook_context = nullptr;
    LeaveCriticalSection(&g_hook_section);
    DeleteCriticalSection(&g_hook_section);
}

HANDLE NUVCALL T_CreateEvent(const char *name, int manual, int initial, int renew)
{
    return create_object(kEvent, name, manual, initial, renew);
}

HANDLE NUVCALL T_CreateMutex(const char *name, int renew)
{
    return create_object(kMutex, name, 0, 0, renew);
}

HANDLE NUVCALL T_CreateSemaphore(const char *name, long initial, long maximum, int renew)
{
    return create_object(kSemaphore, name, initial, maximum, renew);
}

HANDLE NUVCALL T_OpenEvent(const char *name, unsigned long access)
{
    return open_object(kEvent, name, access);
}

HANDLE NUVCALL T_OpenMutex(const char *name, unsigned long access)
{
    return open_object(kMutex, name, access);
}

HANDLE NUVCALL T_OpenSemaphore(const char *name, unsigned long access)
{
    return open_object(kSemaphore, name, access);
}

char const *NUVCALL T_GetSynobjectPrefix(void)
{
    static char const *volatile prefix;
    if (char const *known = prefix) return known;
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    // Session-wide names need the Global\ namespace, which NT 5 brought.
    char const *found = "";
    if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5)
        found = "Global\\";
    prefix = found;
    return found;
}

} // extern "C"
