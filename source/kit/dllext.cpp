// Dynamic libraries: loading and symbol lookup with the library's error
// reporting, and the name of the module file that holds a code address.
#include "kitbase.h"
#include "pathsys.h"
#include "dllext.h"

#include <tlhelp32.h>

namespace {

// Loads libraries, looks up symbols in them and finds the file behind a module, recording failures
// as the thread's error. T_DllTrace takes either a library name, which it loads for the length of
// the call, or a code address, which module_at seeks in a snapshot of the process; both ways end
// in module_file_name. The system error is cleared ahead of the calls whose failure is captured,
// since a stale errno would be recorded in its place.
static const char kModule[] = "..\\..\\source\\kit\\dllext";

using SnapshotFn = HANDLE(WINAPI *)(DWORD, DWORD);
using ModuleWalkFn = BOOL(WINAPI *)(HANDLE, MODULEENTRY32 *);

// Module of the process whose image covers the address, or null (error recorded).
HMODULE module_at(const void *address)
{
    // The snapshot functions are looked up at run time. T_DllLink records the one that is absent,
    // and the walk is then skipped.
    HMODULE kernel = T_DllOpen("KERNEL32.DLL");
    if (!kernel) return nullptr;
    auto snapshot = reinterpret_cast<SnapshotFn>(T_DllLink(kernel, "CreateToolhelp32Snapshot"));
    auto first = reinterpret_cast<ModuleWalkFn>(T_DllLink(kernel, "Module32First"));
    auto next = reinterpret_cast<ModuleWalkFn>(T_DllLink(kernel, "Module32Next"));
    HMODULE found = nullptr;
    if (snapshot && first && next) {
        T_ClearSystemError();
        // Process id 0 stands for the calling process.
        HANDLE snap = snapshot(TH32CS_SNAPMODULE, 0);
        if (snap == INVALID_HANDLE_VALUE) {
            NUV_CAPTURE(NUV_E_SNAPSHOT, "snapmod#1");
        } else {
            const BYTE *at = static_cast<const BYTE *>(address);
            MODULEENTRY32 entry;
            // Module32First fails unless dwSize is set beforehand.
            entry.dwSize = sizeof entry;
            for (BOOL more = first(snap, &entry); more; more = next(snap, &entry)) {
                // The range is half open: a module at 0x10000 of size 0x5000 covers 0x10000 to
                // 0x14FFF.
                if (entry.modBaseAddr <= at && at < entry.modBaseAddr + entry.modBaseSize) {
                    found = entry.hModule;
                    break;
                }
            }
            if (!found) {
                // A walk that reached its end leaves ERROR_NO_MORE_FILES. The test has to come
                // before CloseHandle, which may change the last error.
                if (GetLastError() == ERROR_NO_MORE_FILES) NUV_ERROR(NUV_E_MODULE_NONE, nullptr);
                else NUV_CAPTURE(NUV_E_SNAPSHOT, "snapmod#2");
            }
            CloseHandle(snap);
        }
    }
    T_DllClose(kernel);
    return found;
}

// Reads the module's file name, cut to the buffer; returns the system's length.
long module_file_name(HMODULE module, char *buffer, unsigned int size)
{
    T_ClearSystemError();
    DWORD length = nuv::sys_get_module_file_name(module, buffer, size);
    if (length == 0) {
        NUV_CAPTURE(NUV_E_MODULE_NAME, nullptr);
        return -1;
    }
    // A name that was cut comes back with a length equal to size, so the terminator takes the last
    // byte: size 10 and length 10 write buffer[9]. Size 0 is not allowed here; T_DllTrace turns it
    // away.
    buffer[length < size ? length : size - 1] = '\0';
    return static_cast<long>(length);
}

} // namespace

extern "C" {

HMODULE NUVCALL T_DllOpen(const char *name)
{
    if (!name) {
        NUV_MARK(NUV_E_INVALID, 100);
        return nullptr;
    }
    T_ClearSystemError();
    HMODULE module = nuv::sys_load_library(name);
    if (!module) NUV_CAPTURE(NUV_E_DLL_LOAD, name);
    return module;
}

void *NUVCALL T_DllAttach(HMODULE module, const char *symbol)
{
    if (!module) {
        NUV_MARK(NUV_E_INVALID, 101);
        return nullptr;
    }
    T_ClearSystemError();
    FARPROC address = GetProcAddress(module, symbol);
    if (!address) {
        // an ordinal in place of a name is no text to quote
        if (IS_INTRESOURCE(symbol)) NUV_CAPTURE(NUV_E_DLL_ATTACH, nullptr);
        else NUV_CAPTURE(NUV_E_DLL_ATTACH, symbol);
    }
    return reinterpret_cast<void *>(address);
}

T_DllProc NUVCALL T_DllLink(HMODULE module, const char *symbol)
{
    return reinterpret_cast<T_DllProc>(T_DllAttach(module, symbol));
}

void NUVCALL T_DllClose(HMODULE module)
{
    if (module) FreeLibrary(module);
}

// A name that is not empty wins over the address. Returns the length of the file name, or -1 with
// the error recorded.
long NUVCALL T_DllTrace(const void *address, const char *name, char *buffer, unsigned int size)
{
    if (!buffer || size == 0) {
        NUV_MARK(NUV_E_INVALID, 102);
        return -1;
    }
    if (name && name[0]) {
        HMODULE module = T_DllOpen(name);
        if (!module) return -1;
        long length = module_file_name(module, buffer, size);
        T_DllClose(module);
        return length;
    }
    if (!address) {
        NUV_MARK(NUV_E_INVALID, 103);
        return -1;
    }
    HMODULE module = module_at(address);
    return module ? module_file_name(module, buffer, size) : -1;
}

int NUVCALL T_DllSupport(void) { return 1; }

} // extern "C"
