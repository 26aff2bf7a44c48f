/* Reads the calling thread's error record after a failure.
 *
 * A failing call returns 0, null or -1 and leaves a code and a prompt in the
 * thread's record: the prompt names where it was recorded ({line@module}) and
 * what failed. The record stays until the next error replaces it. */
#include <stdio.h>
#include "nuvkit32.h"

static void show(const char *call)
{
    char prompt[256];
    printf("%s failed: error %lu, prompt \"%s\"\n", call, T_GetLastError(),
           T_GetLastErrorPrompt(prompt, sizeof prompt));
}

int main(void)
{
    /* A file that does not exist: the open records 17403 with the path. */
    tagHTFILE *f = T_OpenFile("no such folder\\no such file.txt", 1, 0, NULL, 0);
    if (!f) show("T_OpenFile");
    else T_CloseFile(f);

    /* A text that is no GB18030: the conversion records 17490 with the text
     * from the failing character on, in the source's charset. */
    char bad[] = {'o', 'k', (char)0x81, (char)0x30, 0};
    char out[16];
    if (T_ConvertStream(bad, NUV_CHARSET_GB18030, out, NUV_CHARSET_UTF8, sizeof out, TRANS_NOREPLACE) < 0)
        show("T_ConvertStream");

    /* A caller's own error, recorded with its location, as the library does. */
    T_SetLastError(50001, "the sample's own failure", __FILE__, __LINE__);
    show("the sample");
    return 0;
}
