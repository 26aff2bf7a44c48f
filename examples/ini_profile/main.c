/* Reads a value from an INI profile and changes another, keeping every other
 * line and comment as it was.
 *
 *   ini_profile FILE SECTION KEY NEWVALUE
 *
 * Prints every item of SECTION, then sets KEY to NEWVALUE there (adding the
 * key when it is missing). The new profile is written beside the old one and
 * then replaces it. */
#include <stdio.h>
#include <string.h>
#include "nuvkit32.h"

static int fail(const char *what)
{
    char prompt[256];
    fprintf(stderr, "ini_profile: %s: error %lu %s\n", what, T_GetLastError(),
            T_GetLastErrorPrompt(prompt, sizeof prompt));
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: ini_profile FILE SECTION KEY NEWVALUE\n");
        return 2;
    }
    const char *path = argv[1], *section = argv[2], *key = argv[3], *value = argv[4];
    char item[1024], name[256], temp[MAX_PATH + 8];

    /* Reading: find the section, then its items one by one. */
    tagHTFILE *in = T_OpenFile(path, 1, 0, NULL, 0);
    if (!in) return fail("open");
    if (T_SeekProfileSect(in, section) != 1) {
        T_CloseFile(in);
        fprintf(stderr, "ini_profile: no section [%s]\n", section);
        return 1;
    }
    int size = sizeof item, kind;
    while ((kind = T_ReadProfileItem(in, item, &size, NULL, NULL, NULL)) > 0) {
        printf("%s = %s\n", item, item + size);   /* key, NUL, value; size is the value's offset */
        size = sizeof item;
    }
    if (kind < 0) return fail("read");

    /* Changing: copy the profile line by line into a new file. The readers copy
     * comments and blank lines to the copy handle themselves; heads and items
     * are written back here, with the one item changed. */
    snprintf(temp, sizeof temp, "%s.new", path);
    tagHTFILE *out = T_CreateFile(temp, 0, 0, NULL, 0);
    if (!out) return fail("create");
    T_SeekFile(in, 0);
    int in_section = 0, done = 0, ok = 1;
    for (;;) {
        size = sizeof item;
        kind = T_ReadProfileItem(in, item, &size, NULL, NULL, out);
        if (kind > 0) {                           /* an item of the current section */
            int change = in_section && _stricmp(item, key) == 0;
            char line[2048];
            snprintf(line, sizeof line, "%s = %s", item, change ? value : item + size);
            done |= change;
            ok &= T_WriteFileLineEx(out, line, 1) > 0;
            continue;
        }
        if (kind < 0) { ok = 0; break; }
        if (in_section && !done) {                /* the section ends without the key */
            char line[2048];
            snprintf(line, sizeof line, "%s = %s", key, value);
            ok &= T_WriteFileLineEx(out, line, 1) > 0;
            done = 1;
        }
        int head = T_ReadProfileSect(in, name, sizeof name, out);
        if (head <= 0) { ok &= head == 0; break; }
        char line[300];
        snprintf(line, sizeof line, "[%s]", name);
        ok &= T_WriteFileLineEx(out, line, 1) > 0;
        in_section = _stricmp(name, section) == 0;
    }
    T_CloseFile(in);
    if (!T_CloseFile(out) || !ok) { T_DeleteFile(temp); return fail("write"); }
    char *fresh[1] = {temp}, *old[1] = {(char *)path};
    if (!T_ReplaceFiles(fresh, old, 1, NULL)) { T_DeleteFile(temp); return fail("replace"); }
    printf("[%s] %s = %s written to %s\n", section, key, value, path);
    return 0;
}
