// memwatch COMMAND LINE...: runs the command with this program's standard
// handles, and prints its exit code and peak memory to standard error:
//   memwatch: exit 0, peak working set 5.1 MiB, peak private 3.2 MiB
// The peaks are polled while it runs and read once more after its end.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <string.h>

int main()
{
    // the command line after our own name, as it was given
    const char *line = GetCommandLineA();
    bool quoted = *line == '"';
    for (line += quoted; *line && (quoted ? *line != '"' : *line != ' '); line++) {}
    if (*line == '"') line++;
    while (*line == ' ') line++;
    if (!*line) {
        fprintf(stderr, "usage: memwatch COMMAND...\n");
        return 2;
    }
    char command[32768];
    snprintf(command, sizeof command, "%s", line);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        fprintf(stderr, "memwatch: cannot start %s (error %lu)\n", command, GetLastError());
        return 2;
    }
    SIZE_T peak_ws = 0, peak_private = 0;
    for (;;) {
        DWORD r = WaitForSingleObject(pi.hProcess, 20);
        PROCESS_MEMORY_COUNTERS pmc = {};
        pmc.cb = sizeof pmc;
        if (GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc)) {
            if (pmc.PeakWorkingSetSize > peak_ws) peak_ws = pmc.PeakWorkingSetSize;
            if (pmc.PeakPagefileUsage > peak_private) peak_private = pmc.PeakPagefileUsage;
        }
        if (r != WAIT_TIMEOUT) break;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    fprintf(stderr, "memwatch: exit %lu, peak working set %.1f MiB, peak private %.1f MiB\n", code,
            peak_ws / 1048576.0, peak_private / 1048576.0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}
