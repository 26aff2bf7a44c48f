/*
 * nuvtool: a small host program of nuvkit32.dll.
 *
 *   nuvtool [file [charset [width]]]
 *
 * Shows what the library does: records an error and prints its prompt, runs
 * the locks and comparison pointers, then reads the file line by line through
 * the buffered file handle and, for each line, counts its characters, shortens
 * it to `width` bytes (default 24) without cutting a character of the charset
 * (0 bytes, 1 GB18030, 2 BIG5, 3 UTF-8; default 3), upper-cases it, shows it in
 * traditional and simplified Chinese (UTF-8 text) and reads a number at its
 * start (digits or Chinese numerals).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nuvkit32.h"

_Static_assert(sizeof(tagCRITMUTEX) == 32, "tagCRITMUTEX as the library lays it out");
_Static_assert(sizeof(tagCRITEVENT) == 24, "tagCRITEVENT as the library lays it out");

static void show_errors(void)
{
    char prompt[256];
    T_SetLastError(17403, "  open  ", "..\\..\\source\\kit\\filepath", 768);
    printf("error %lu: %s\n", T_GetLastError(), T_GetLastErrorPrompt(prompt, sizeof prompt));
    T_SetLastMarkError(17400, 200, NULL, 0);
    printf("error %lu: %s\n", T_GetLastError(), T_GetLastErrorPrompt(prompt, sizeof prompt));
    SetLastError(ERROR_ACCESS_DENIED);
    printf("captured %lu\n", T_CaptureError(17473, "CreateMutex", "tool", __LINE__));
    T_ClearError();
}

static void show_locks(void)
{
    static tagCRITMUTEX lock;
    static tagCRITEVENT event;
    char prompt[256];
    int held = T_HoldCritMutex(&lock);
    printf("hold before create: %d (error %lu: %s)\n", held, T_GetLastError(),
           T_GetLastErrorPrompt(prompt, sizeof prompt));
    T_CreateCritMutex(&lock, 1);
    T_CreateCritEvent(&event, 0);
    T_RaiseCritEvent(&event, &lock);
    printf("wait after raise: %d\n", T_CheckCritEvent(&event, &lock, 100));
    held = T_CheckCritEvent(&event, &lock, 50);
    printf("wait with no signal: %d (error %lu: %s)\n", held, T_GetLastError(),
           T_GetLastErrorPrompt(prompt, sizeof prompt));
    T_CloseCritEvent(&event);
    T_CloseCritMutex(&lock);
}

static void show_compare(void)
{
    printf("TSTRCMP(\"abc\", \"abd\") = %d\n", TSTRCMP("abc", "abd"));
    printf("TSTRCMPI(\"Profile\", \"PROFILE\") = %d\n", TSTRCMPI("Profile", "PROFILE"));
    printf("TSTRNCMPI(\"KeyName\", \"keyword\", 3) = %d\n", TSTRNCMPI("KeyName", "keyword", 3));
}

static void show_lines(const char *path, unsigned int charset, int width)
{
    char line[4096], out[4096], upper[8192];
    int complete = 0;
    tagHTFILE *f = T_OpenFile(path, 1, 0, __FILE__, __LINE__);
    if (!f) {
        char prompt[256];
        printf("cannot open %s: error %lu %s\n", path, T_GetLastError(), T_GetLastErrorPrompt(prompt, sizeof prompt));
        return;
    }
    while (T_ReadFileLine(f, line, sizeof line, &complete) > 0 || !T_EndOfFile(f)) {
        int valid = 0;
        int start = T_GetValidStrOffset(line, -1, &valid);
        unsigned __int64 number = 0;
        double fraction = 0;
        int used = 0;
        if (start < 0) continue;
        line[start + valid] = '\0';
        T_CopyOmittedStr(out, line + start, width, charset);
        printf("%3d bytes, %3d characters: %s\n", valid, T_NumerateStr(line + start, -1, 0, charset), out);
        strcpy(upper, line + start);
        T_ToUpperStr(upper, sizeof upper, charset);
        if (strcmp(upper, line + start)) printf("    upper case: %s\n", upper);
        if (charset == 3 && T_TranslateText(line + start, 3, out, 3, TRANS_TRADITIONAL, sizeof out) > 0 &&
            strcmp(out, line + start))
            printf("    traditional: %s\n", out);
        if (charset == 3 && T_TranslateText(line + start, 3, out, 3, TRANS_SIMPLIFIED, sizeof out) > 0 &&
            strcmp(out, line + start))
            printf("    simplified:  %s\n", out);
        if (T_GetGeneralValue(line + start, -1, &number, &fraction, &used, charset))
        {
            char digits[21];
            printf("    reads as the number %s%s (%d bytes)\n", T_UnsignedStr(digits, number),
                   fraction > 0 ? " and a fraction" : "", used);
        }
    }
    T_CloseFile(f);
}

int main(int argc, char **argv)
{
    char os[128];
    if (T_GetOperationSystem(os, sizeof os)) printf("system: %s, %lu processors\n", os, T_GetProcessorAmount());
    show_errors();
    show_locks();
    show_compare();
    if (argc > 1)
        show_lines(argv[1], argc > 2 ? (unsigned)atoi(argv[2]) : 3u, argc > 3 ? atoi(argv[3]) : 24);
    return 0;
}
