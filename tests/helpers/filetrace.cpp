// Opens a file handle with a caller's site while the memory trace runs and
// prints the listing before and after closing it.
//   filetrace <path>
#include <stdio.h>

#include "nuvkit32.h"

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    T_MemTraceStart();
    tagHTFILE *f = T_CreateFile(argv[1], 0, 0, "..\\..\\tests\\host", 42);
    if (!f) return 1;
    printf("OPEN\n");
    fflush(stdout);
    T_MemTracePrint();
    fflush(stdout);
    T_AutoDeleteFile(f, 1);
    T_CloseFile(f);
    printf("CLOSED\n");
    fflush(stdout);
    T_MemTracePrint();
    fflush(stdout);
    return 0;
}
