// Second process for the shared-memory and token suites; it attaches to the
// service <key> with 3 places (SHARE_MEMORY_PATH comes from the test).
//   tokenpeer start <key> <places>          prints "start <result> <error>"
//   tokenpeer append <key> <region> <n> <v> opens region (8-byte units),
//                                           appends n units, writes v in the last
//   tokenpeer read <key> <region> <index>   prints "value <v>" of that unit
//   tokenpeer die <key> <class> <id>        holds the token and ends without
//                                           cleaning up
//   tokenpeer export <key>                  without starting the service prints
//                                           "export <n> <class>:<id>:<refs>..."
//   tokenpeer churn <key> <class> <id> <mode> <event> <seed>
//                                           sets the named event, then holds and
//                                           gives back the token (mode 0 lock,
//                                           1 reader, 2 writer), now and then
//                                           closing and opening it again, until
//                                           it is killed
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

// Holds and gives back for ever; the test kills the process at some moment.
int churn(unsigned long cls, unsigned long id, int mode, const char *event, unsigned long seed)
{
    if (!T_OpenToken(cls, id)) return fail("open");
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, event);
    if (!ready || !SetEvent(ready)) return fail("event");
    for (unsigned long round = seed;; ++round) {
        const bool held = mode == 0 ? T_HoldToken(cls, id) : T_HoldMultipleTokens(cls, id, mode == 2);
        if (!held) return fail("hold");
        Sleep(round % 3);
        if (mode == 0) T_ReleaseToken(cls, id);
        else T_ReleaseMultipleTokens(cls, id, mode == 2);
        if (round % 7 == 0) {
            T_CloseToken(cls, id);
            if (!T_OpenToken(cls, id)) return fail("reopen");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) return 100;
    const unsigned long key = number(argv[2]);
    if (strcmp(argv[1], "export") == 0) {
        tagS_TokenInfo *list = nullptr;
        const int n = T_ExportTokenService(key, &list);
        printf("export %d", n);
        if (n < 0) printf(" %lu", T_GetLastError());
        for (int i = 0; i < n; ++i) printf(" %lu:%lu:%lu", list[i].cls, list[i].id, list[i].refs);
        printf("\n");
        fflush(stdout);
        T_MemFree(list);
        return 0;
    }
    if (argc < 4) return 100;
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
    } else if (strcmp(argv[1], "churn") == 0 && argc == 8) {
        return churn(number(argv[3]), number(argv[4]), static_cast<int>(number(argv[5])), argv[6], number(argv[7]));
    } else {
        return 100;
    }
    T_CleanupTokenService();
    fflush(stdout);
    return 0;
}
