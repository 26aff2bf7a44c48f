// Second process for the trigger suite.
//   sigpeer fire <pid> <handle>   asks whether process <pid> has a trigger, then
//                                 activates it (handle: hexadecimal value of the
//                                 owner's event, 0 for none).
// Prints "exist N", "activate N" and "error CODE"; the exit code is 0 when
// the arguments were understood.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nuvkit32.h"

int main(int argc, char **argv)
{
    if (argc != 4 || strcmp(argv[1], "fire") != 0) return 100;
    const unsigned long pid = strtoul(argv[2], nullptr, 10);
    const unsigned long handle = strtoul(argv[3], nullptr, 16);
    T_ClearError();
    printf("exist %d\n", T_ExistTrigger(pid, handle));
    printf("activate %d\n", T_ActivateTrigger(pid, handle));
    printf("error %lu\n", T_GetLastError());
    fflush(stdout);
    return 0;
}
