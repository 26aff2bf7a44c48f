// Console lines from a redirected standard input against the runtime's fgets,
// and temporary names against the system's GetTempFileNameA (which also
// creates the file, so the peer does a little more).
#include <stdio.h>
#include <string.h>

#include <string>

#include <windows.h>

#include "benchkit.h"
#include "nuvkit32.h"

int main()
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string input = std::string(dir) + "nuv_console_bench.txt";
    {
        FILE *f = fopen(input.c_str(), "wb");
        for (int i = 0; i < 20000; ++i) fprintf(f, "  line number %d with some words in it\r\n", i);
        fclose(f);
    }
    char buffer[256];
    const int kLines = 20000;
    benchkit::compare(
        "console lines",
        [&] {
            freopen(input.c_str(), "rb", stdin);
            for (int i = 0; i < kLines; ++i) benchkit::keep(T_InputConsoleLine(buffer, sizeof buffer, 0));
        },
        [&] {
            freopen(input.c_str(), "rb", stdin);
            for (int i = 0; i < kLines; ++i) benchkit::keep(fgets(buffer, sizeof buffer, stdin));
        },
        1);
    DeleteFileA(input.c_str());
    return 0;
}
