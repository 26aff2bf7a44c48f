// Thread starts and TLS lookups beside the system's own.
#include <windows.h>

#include "benchkit.h"
#include "nuvkit32.h"

namespace {

unsigned short NUVCALL nothing(void *) { return 0; }
DWORD WINAPI nothing_system(void *) { return 0; }

// The addresses of these elements serve as keys and as sample pointers; their contents are not
// read here.
unsigned long g_keys[8];

} // namespace

int main()
{
    // a thread that has stored a few instances, as library threads do
    for (unsigned long i = 0; i < 8; ++i) T_SetTLSInst(&g_keys[i], i + 1, nullptr);
    DWORD index = TlsAlloc();
    TlsSetValue(index, &g_keys[7]);
    unsigned long value = 0;
    benchkit::compare("get instance", [&] { T_GetTLSInst(&g_keys[7], &value); benchkit::keep(value); },
                      [&] { benchkit::keep(TlsGetValue(index)); }, 200000);
    // value goes on counting across both sides, so each call stores something new. The mask with 7
    // keeps the peer's index within the eight elements.
    benchkit::compare("replace instance", [&] { T_SetTLSInst(&g_keys[3], value++, nullptr); },
                      [&] { TlsSetValue(index, &g_keys[value++ & 7]); }, 200000);

    benchkit::compare("start and end a thread",
                      [] {
                          tagHTTHREAD *h = nullptr;
                          T_CreateNewThread(nothing, nullptr, 0, &h);
                          while (!T_CleanDefunctThread(h, nullptr)) Sleep(0);
                      },
                      [] {
                          HANDLE t = CreateThread(nullptr, 0, nothing_system, nullptr, 0, nullptr);
                          WaitForSingleObject(t, INFINITE);
                          CloseHandle(t);
                      },
                      300, 3);
    return 0;
}
