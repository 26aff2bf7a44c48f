/* zhconvert: converts a UTF-8 file line by line between simplified and
 * traditional Chinese with the library, for tools/compare_opencc.py.
 *
 *   zhconvert s2t|t2s INPUT OUTPUT
 *
 * Each line goes through T_TranslateText on its own (UTF-8 to UTF-8, flag
 * TRANS_TRADITIONAL or TRANS_SIMPLIFIED), so the lines of the output match
 * those of the input. Prints the bytes converted and the time the
 * conversion took (reading and writing the files left out) on stderr. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "nuvkit32.h"

static char *read_file(const char *path, long *size)
{
    FILE *f = fopen(path, "rb");
    char *data;
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = (char *)malloc((size_t)*size + 1);
    if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    if (data) data[*size] = '\0';
    return data;
}

int main(int argc, char **argv)
{
    unsigned flags;
    long size, longest = 0, start = 0, i, used = 0;
    char *text, *line_out, *out;
    LARGE_INTEGER t0, t1, freq;
    FILE *f;

    if (argc != 4 || (strcmp(argv[1], "s2t") && strcmp(argv[1], "t2s"))) {
        fprintf(stderr, "usage: zhconvert s2t|t2s INPUT OUTPUT\n");
        return 2;
    }
    flags = strcmp(argv[1], "s2t") ? TRANS_SIMPLIFIED : TRANS_TRADITIONAL;
    text = read_file(argv[2], &size);
    if (!text) {
        fprintf(stderr, "zhconvert: cannot read %s\n", argv[2]);
        return 1;
    }
    /* lines become NUL-terminated texts in place */
    for (i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\n') {
            text[i] = '\0';
            if (i - start > longest) longest = i - start;
            start = i + 1;
        }
    }
    /* the converted form of a UTF-8 character is never longer than 4 bytes */
    out = (char *)malloc((size_t)size * 4 + 16);
    line_out = out;
    if (!out) return 1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    for (start = 0; start < size; start += (long)strlen(text + start) + 1) {
        long r = T_TranslateText(text + start, 3, line_out, 3, flags, longest * 4 + 16);
        if (r <= 0) {
            fprintf(stderr, "zhconvert: line at byte %ld: result %ld\n", start, r);
            return 1;
        }
        line_out += r - 1;
        *line_out++ = '\n';
    }
    QueryPerformanceCounter(&t1);
    used = (long)(line_out - out);
    f = fopen(argv[3], "wb");
    if (!f || fwrite(out, 1, (size_t)used, f) != (size_t)used) {
        fprintf(stderr, "zhconvert: cannot write %s\n", argv[3]);
        return 1;
    }
    fclose(f);
    fprintf(stderr, "zhconvert: %ld bytes in %.3f ms\n", size,
            1000.0 * (double)(t1.QuadPart - t0.QuadPart) / (double)freq.QuadPart);
    return 0;
}
