// Second process for the process suite.
//   procpeer sleep <ms>                 sleeps, then ends with code 3
//   procpeer echo <in> <out>            reads a 4-byte length and that many bytes
//                                       from pipe handle <in>, writes them back
//                                       reversed to <out>; ends with 0 or 1
//   procpeer boot <flag> <record> [keep] [args...]
//                                       relaunches itself with -offline; the copy
//                                       writes its arguments to <record> (one a
//                                       line) and deletes <flag>, unless keep is
//                                       given. Prints the result of the relaunch.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "nuvkit32.h"

namespace {

int echo(void *in, void *out)
{
    unsigned int size = 0;
    if (!T_ReadPipe(in, &size, sizeof size)) return 1;
    std::string data(size, '\0');
    if (!T_ReadPipe(in, &data[0], size)) return 1;
    std::string back(data.rbegin(), data.rend());
    return T_WritePipe(out, &back[0], size) ? 0 : 1;
}

// at: where "boot" stands (1 in the first process, 2 in the copy)
int boot(int argc, char **argv, int at)
{
    const char *record_name = argv[at + 2];
    const bool keep = argc > at + 3 && strcmp(argv[at + 3], "keep") == 0;
    const int result = T_BootProcessOffline(argc, argv, argv[at + 1], const_cast<char *>("-offline"));
    if (result == argc && at == 2) {
        FILE *record = fopen(record_name, "wb");
        if (!record) return 1;
        for (int i = 1; i < argc; ++i) fprintf(record, "%s\n", argv[i]);
        fclose(record);
        if (!keep) DeleteFileA(argv[at + 1]);
        return 0;
    }
    printf("%d\n", result);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "sleep") == 0) {
        Sleep(strtoul(argv[2], nullptr, 10));
        return 3;
    }
    if (argc == 4 && strcmp(argv[1], "echo") == 0)
        return echo(reinterpret_cast<void *>(strtoul(argv[2], nullptr, 16)),
                    reinterpret_cast<void *>(strtoul(argv[3], nullptr, 16)));
    // the copy sees "-offline boot <flag> <record> ...": its own words start one later
    if (argc >= 4 && strcmp(argv[1], "boot") == 0) return boot(argc, argv, 1);
    if (argc >= 5 && strcmp(argv[2], "boot") == 0) return boot(argc, argv, 2);
    return 100;
}
