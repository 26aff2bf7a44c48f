// Second process for the shared-memory and token suites; it attaches to the
// service <key> with 3 places (SHARE_MEMORY_PATH comes from the test).
//   tokenpeer start <key> <places>          prints "start <result> <error>"
//   tokenpeer append <key> <region> <n> <v> opens region (8-byte units),
//                                           appends n units, writes v in the last
//   tokenpeer read <key> <region> <index>   prints "value <v>" of that unit
//   tokenpeer die <key> <class> <id>        holds the token and ends without
//                                           cleaning up
// Exit code 0 when every step went as expected.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nuvkit32.h"

namespace {

unsigned long number(const char *text) { return strtoul(text, nullptr, 0); }

int fail(const char *what)
{
    printf("%s failed %lu\n", what, T_GetLastError());
    fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) return 100;
    const unsigned long key = number(argv[2]);
    if (strcmp(argv[1], "start") == 0) {
        const int r = T_StartupTokenService(key, static_cast<int>(number(argv[3])));
        printf("start %d %lu\n", r, r ? 0ul : T_GetLastError());
        fflush(stdout);
        return 0;
    }
    if (!T_StartupTokenService(key, 3)) return fail("start");
    if (strcmp(argv[1], "append") == 0 && argc == 6) {
        tagHTSHARE *h = T_MemShareOpen(number(argv[3]), 8);
        if (!h) return fail("open");
        if (!T_MemShareAppend(h, static_cast<unsigned int>(number(argv[4])))) return fail("append");
        unsigned __int64 value = number(argv[5]);
        auto *last = static_cast<unsigned __int64 *>(T_MemShareSeek(h, 0));
        if (!last) return fail("seek");
        unsigned int units = 0;
        while (T_MemShareSeek(h, units)) ++units;
        if (!T_MemShareWrite(h, &value, units - 1, 1)) return fail("write");
        T_MemShareClose(h);
    } else if (strcmp(argv[1], "read") == 0 && argc == 5) {
        tagHTSHARE *h = T_MemShareOpen(number(argv[3]), 8);
        if (!h) return fail("open");
        unsigned __int64 value = 0;
        if (!T_MemShareRead(h, &value, static_cast<unsigned int>(number(argv[4])), 1)) return fail("read");
        printf("value %llu\n", value);
        T_MemShareClose(h);
    } else if (strcmp(argv[1], "die") == 0 && argc == 5) {
        if (!T_OpenToken(number(argv[3]), number(argv[4])) || !T_HoldToken(number(argv[3]), number(argv[4])))
            return fail("hold");
        printf("held\n");
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 0);
    } else {
        return 100;
    }
    T_CleanupTokenService();
    fflush(stdout);
    return 0;
}
