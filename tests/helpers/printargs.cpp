// Writes its arguments on standard output, one per line, then "END".
//   printargs [argument...]
#include <stdio.h>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) printf("%s\n", argv[i]);
    printf("END\n");
    return 0;
}
