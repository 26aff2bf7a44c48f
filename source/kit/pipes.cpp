// Anonymous pipes: whole-buffer writes and exact reads over the two ends.
#include "kitbase.h"

// Creating, writing and reading return 1 on success and 0 after recording an error. A transfer
// loops until the requested size has moved, and no length travels with the data, so both sides
// must agree on byte counts. The caller owns both handles and closes each one separately.
static const char kModule[] = "..\\..\\source\\kit\\pipes";

extern "C" {

int NUVCALL T_CreatePipe(void **read, void **write)
{
    if (!read || !write) {
        NUV_ERROR(NUV_E_PIPE_CREATE, "CreatePipe");
        return 0;
    }
    T_ClearSystemError();
    HANDLE r = nullptr, w = nullptr;
    // Null attributes make both handles non-inheritable, and size 0 selects the system's default
    // buffer.
    if (!CreatePipe(&r, &w, nullptr, 0)) {
        NUV_CAPTURE(NUV_E_PIPE_CREATE, "CreatePipe");
        return 0;
    }
    *read = r;
    *write = w;
    return 1;
}

int NUVCALL T_WritePipe(void *handle, const void *data, unsigned int size)
{
    if (!data && size) {
        NUV_ERROR(NUV_E_PIPE_WRITE, "WritePipe");
        return 0;
    }
    const BYTE *at = static_cast<const BYTE *>(data);
    while (size) {
        T_ClearSystemError();
        DWORD moved = 0;
        if (!WriteFile(handle, at, size, &moved, nullptr)) {
            NUV_CAPTURE(NUV_E_PIPE_WRITE, "WritePipe");
            return 0;
        }
        if (moved == 0) {
            NUV_ERROR(NUV_E_PIPE_WRITE, "WritePipe");
            return 0;
        }
        at += moved;
        size -= moved;
    }
    return 1;
}

int NUVCALL T_ReadPipe(void *handle, void *buffer, unsigned int size)
{
    if (!buffer && size) {
        NUV_ERROR(NUV_E_PIPE_READ, "ReadPipe");
        return 0;
    }
    BYTE *at = static_cast<BYTE *>(buffer);
    while (size) {
        T_ClearSystemError();
        DWORD moved = 0;
        // A broken pipe falls through with moved at 0. If 10 bytes are wanted and the writer
        // closes after 4, the next pass fails with those 4 already in buffer.
        if (!ReadFile(handle, at, size, &moved, nullptr) && GetLastError() != ERROR_BROKEN_PIPE) {
            NUV_CAPTURE(NUV_E_PIPE_READ, "ReadPipe");
            return 0;
        }
        // a closed writer is the end of the data: the rest never comes
        if (moved == 0) {
            NUV_ERROR(NUV_E_PIPE_READ, "ReadPipe");
            return 0;
        }
        at += moved;
        size -= moved;
    }
    return 1;
}

void NUVCALL T_ClosePipe(void *handle)
{
    if (handle) CloseHandle(handle);
}

int NUVCALL T_SupportPipe(void) { return 1; }

} // extern "C"
