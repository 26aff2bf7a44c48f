/* Converts a GB18030 or UTF-8 text file to BIG5 in traditional Chinese.
 *
 *   convert_big5 INPUT FROM OUTPUT      FROM: gb18030 or utf-8
 *
 * The whole file is read into memory and converted in one call; for files of
 * any size see nuvtool's convert command, which streams. */
#include <stdio.h>
#include <string.h>
#include "nuvkit32.h"

static int fail(const char *what)
{
    char prompt[256];
    fprintf(stderr, "convert_big5: %s: error %lu %s\n", what, T_GetLastError(),
            T_GetLastErrorPrompt(prompt, sizeof prompt));
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: convert_big5 INPUT gb18030|utf-8 OUTPUT\n");
        return 2;
    }
    unsigned int from = _stricmp(argv[2], "utf-8") == 0 ? NUV_CHARSET_UTF8 : NUV_CHARSET_GB18030;

    /* Read the source: T_OpenFile mode 1 is read-only; the text must end in a NUL. */
    tagHTFILE *in = T_OpenFile(argv[1], 1, 0, NULL, 0);
    if (!in) return fail("open");
    unsigned __int64 size = 0;
    T_SeekFileEnd(in);
    T_GetFileOffset(in, &size);
    T_SeekFile(in, 0);
    char *text = (char *)T_MemAlloc((unsigned int)size + 1, 0);
    if (!text) return fail("memory");
    unsigned long got = T_ReadFile(in, text, (unsigned long)size, 1);
    T_CloseFile(in);
    if (got != size) return fail("read");
    text[size] = 0;

    /* To BIG5 the library converts to traditional forms by itself; the result
     * is a new buffer of the library's, released with T_MemFree. */
    char *big5 = NULL;
    long n = T_TransformText(text, from, NUV_CHARSET_BIG5, &big5, 0);
    T_MemFree(text);
    if (n < 0) return fail("convert");

    tagHTFILE *out = T_CreateFile(argv[3], 0, 0, NULL, 0);
    if (!out) return fail("create");
    unsigned long put = n > 0 ? T_WriteFile(out, big5, (unsigned long)n) : 0;
    T_MemFree(big5);
    if (put != (unsigned long)n || !T_CloseFile(out)) return fail("write");
    printf("%s: %lu bytes in, %ld bytes of BIG5 out\n", argv[3], got, n);
    return 0;
}
