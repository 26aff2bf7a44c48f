// Second process for the processor statistics suite (SHARE_MEMORY_PATH comes
// from the test):
//   cpupeer client <key>   prints "start <result> <error>" and, when started,
//                          "usage <elapsed> <load1> <load5> <load15>"
//   cpupeer server <key>   prints "start <result> <error>"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nuvkit32.h"

int main(int argc, char **argv)
{
    if (argc < 3) return 100;
    const unsigned long key = strtoul(argv[2], nullptr, 0);
    const bool server = strcmp(argv[1], "server") == 0;
    const int r = T_StartCPUStatistics(key, server ? 1 : 0);
    printf("start %d %lu\n", r, r ? 0ul : T_GetLastError());
    if (r && !server) {
        tagS_UsageInfo info;
        if (!T_GetSystemUsageInfo(&info)) return 1;
        printf("usage %.3f %.3f %.3f %.3f\n", info.elapsed, info.load1, info.load5, info.load15);
    }
    fflush(stdout);
    T_CloseCPUStatistics();
    return 0;
}
