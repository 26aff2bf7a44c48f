// Interval clocks, named-object creation and pipe transfers beside the system calls they wrap.
#include <string>

#include "benchkit.h"
#include "nuvkit32.h"

int main()
{
    // the peers read the same sources and convert as a caller would
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    benchkit::compare("T_GetMicrosecondTime / QueryPerformanceCounter in us", [] {
        benchkit::keep(T_GetMicrosecondTime());
    }, [&] {
        LARGE_INTEGER v;
        QueryPerformanceCounter(&v);
        benchkit::keep(static_cast<unsigned long long>(v.QuadPart / frequency.QuadPart * 1000000 +
                                                       v.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart));
    }, 200000);
    // (GetTickCount64 is cheaper still, but advances in steps of the system tick)
    benchkit::compare("T_GetMillisecondTime / QueryPerformanceCounter in ms", [] {
        benchkit::keep(T_GetMillisecondTime());
    }, [&] {
        LARGE_INTEGER v;
        QueryPerformanceCounter(&v);
        benchkit::keep(static_cast<unsigned long long>(v.QuadPart / (frequency.QuadPart / 1000)));
    }, 200000);

    std::string name = std::string(T_GetSynobjectPrefix()) + "nuvbench." + std::to_string(GetCurrentProcessId());
    benchkit::compare("T_CreateEvent / CreateEventA", [&] {
        CloseHandle(T_CreateEvent(&name[0], 1, 0, 0));
    }, [&] {
        CloseHandle(CreateEventA(nullptr, 1, 0, name.c_str()));
    }, 20000);

    void *r, *w;
    T_CreatePipe(&r, &w);
    char block[512] = {};
    benchkit::compare("T_WritePipe+T_ReadPipe / WriteFile+ReadFile", [&] {
        T_WritePipe(w, block, sizeof block);
        T_ReadPipe(r, block, sizeof block);
    }, [&] {
        DWORD n;
        WriteFile(w, block, sizeof block, &n, nullptr);
        ReadFile(r, block, sizeof block, &n, nullptr);
    }, 20000);
    T_ClosePipe(r);
    T_ClosePipe(w);
    return 0;
}
