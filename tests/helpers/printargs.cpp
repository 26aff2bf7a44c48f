// Writes its arguments on standard output, one per line, then "END"; notes
// each run with a line in "printargs.log" of the current directory.
//   printargs [argument...]
#include <stdio.h>

int main(int argc, char **argv)
{
    if (FILE *log = fopen("printargs.log", "a")) {
        fprintf(log, "run\n");
        fclose(log);
    }
    for (int i = 1; i < argc; ++i) printf("%s\n", argv[i]);
    printf("END\n");
    return 0;
}
