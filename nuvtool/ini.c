/*
 * nuvtool ini: profiles read with the library's profile readers. set finds
 * the place with the readers, then rewrites the raw bytes so that every other
 * line stays exactly as it was, and replaces the file only once the new one
 * is complete.
 */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "tool.h"

#define ITEM_SIZE 2048

static const char *cmd = "ini";

static void fail_on(const char *what, const char *path)
{
    char text[600];
    snprintf(text, sizeof text, "%s %s", what, path);
    tool_fail(cmd, text);
}

/* Moves h to the items of section; 1 found, 0 not, -1 failure (printed). */
static int seek_section(tagHTFILE *h, const char *path, const char *section)
{
    int r = T_SeekProfileSect(h, section);
    if (r < 0) fail_on("cannot read", path);
    return r;
}

/* The next item: 1 (key in buf, *value its value), 0 end of section, -1 failure. */
static int next_item(tagHTFILE *h, const char *path, char *buf, char **value)
{
    int size = ITEM_SIZE;
    int r = T_ReadProfileItem(h, buf, &size, NULL, NULL, NULL);
    if (r < 0) {
        fail_on("cannot read", path);
        return -1;
    }
    *value = buf + size;
    return r > 0;
}

static int ini_get(const char *path, const char *section, const char *key)
{
    char buf[ITEM_SIZE], *value;
    int r, status = TOOL_FAIL;
    tagHTFILE *h = T_OpenFile(path, 1, 0, NULL, 0);
    if (!h) {
        fail_on("cannot open", path);
        return TOOL_FAIL;
    }
    if ((r = seek_section(h, path, section)) > 0) {
        while ((r = next_item(h, path, buf, &value)) > 0)
            if (!TSTRCMPI(buf, key)) {
                printf("%s\n", value);
                status = TOOL_OK;
                break;
            }
        if (!r) tool_say(cmd, "%s: no key '%s' in section '%s'", path, key, section);
    } else if (!r) {
        tool_say(cmd, "%s: no section '%s'", path, section);
    }
    T_CloseFile(h);
    return status;
}

static int ini_list(const char *path, const char *section)
{
    char buf[ITEM_SIZE], *value;
    int r;
    tagHTFILE *h = T_OpenFile(path, 1, 0, NULL, 0);
    if (!h) {
        fail_on("cannot open", path);
        return TOOL_FAIL;
    }
    if (!section) {
        while ((r = T_ReadProfileSect(h, buf, sizeof buf, NULL)) > 0) printf("%s\n", buf);
        if (r < 0) fail_on("cannot read", path);
    } else if ((r = seek_section(h, path, section)) > 0) {
        while ((r = next_item(h, path, buf, &value)) > 0) printf("%s = %s\n", buf, value);
    } else if (!r) {
        tool_say(cmd, "%s: no section '%s'", path, section);
        r = -1;
    }
    T_CloseFile(h);
    return r < 0 ? TOOL_FAIL : TOOL_OK;
}

/* Where set goes: the item line to change ([start, end) with its line end) or
 * the offset to insert a new item at; both -1 for a new section at the end. */
typedef struct place {
    long start, end;
    long insert;
} place;

static int locate(const char *path, const char *section, const char *key, place *at)
{
    char buf[ITEM_SIZE], *value;
    unsigned __int64 offset = 0;
    int r;
    at->start = at->end = at->insert = -1;
    tagHTFILE *h = T_OpenFile(path, 1, 0, NULL, 0);
    if (!h) {
        fail_on("cannot open", path);
        return 0;
    }
    if ((r = seek_section(h, path, section)) > 0) {
        T_GetFileOffset(h, &offset);
        at->insert = (long)offset;
        while ((r = next_item(h, path, buf, &value)) > 0) {
            T_GetFileOffset(h, &offset);
            if (!TSTRCMPI(buf, key)) {
                at->end = (long)offset;
                break;
            }
            at->insert = (long)offset;
        }
    }
    T_CloseFile(h);
    return r >= 0;
}

/* What a profile line cannot hold: set would write another line than asked. */
static int bad_text(const char *what, const char *text, const char *refused)
{
    if (*text && !strpbrk(text, refused)) return 0;
    tool_usage(cmd, "%s '%s' cannot be written in a profile", what, text);
    return 1;
}

static int ini_set(const char *path, const char *section, const char *key, const char *value)
{
    if (bad_text("section", section, "]\r\n") || bad_text("key", key, "=\r\n") ||
        (*value && bad_text("value", value, "\r\n")))
        return TOOL_USAGE;
    if (key[0] == '[' || key[0] == '#') /* the line would read as a head or a comment */
        return tool_usage(cmd, "key '%s' cannot be written in a profile", key);
    tagS_FileStatus st;
    unsigned __int64 size = 0;
    place at = {-1, -1, -1};
    char *old = NULL;
    int exists = T_GetFileStatus(path, &st, 0);
    if (exists) {
        if (!st.writable) {
            tool_say(cmd, "cannot write %s: the file is read-only", path);
            return TOOL_FAIL;
        }
        if (!locate(path, section, key, &at)) return TOOL_FAIL;
        size = st.size;
        if (size > 0x7FFFFFF) {
            tool_say(cmd, "%s: too large for a profile", path);
            return TOOL_FAIL;
        }
        old = malloc((size_t)size + 1);
        if (!old || T_UploadFromFile(path, old, (unsigned)size, 1) != (unsigned)size) {
            free(old);
            fail_on("cannot read", path);
            return TOOL_FAIL;
        }
    }
    const char *eol = old && memchr(old, '\r', (size_t)size) ? "\r\n" : "\n";
    long n = (long)size;
    int ends_line = n == 0 || old[n - 1] == '\n';

    /* the new text: head [0, cut), the new part, tail [resume, n) */
    long cut = n, resume = n;
    char part[4 * ITEM_SIZE];
    int w = 0;
    if (at.end >= 0) { /* change the value, keeping the key and what surrounds "=" */
        long line_end = at.end;
        if (line_end > 0 && old[line_end - 1] == '\n') line_end--;
        if (line_end > 0 && old[line_end - 1] == '\r') line_end--;
        long start = line_end;
        while (start > 0 && old[start - 1] != '\n') start--;
        char *equals = memchr(old + start, '=', (size_t)(line_end - start));
        long keep = (long)(equals - old) + 1;
        while (keep < line_end && (old[keep] == ' ' || old[keep] == '\t')) keep++;
        cut = keep;
        resume = line_end;
        w = snprintf(part, sizeof part, "%s", value);
    } else if (at.insert >= 0) { /* a new item after the section's last one */
        cut = resume = at.insert;
        int before = at.insert > 0 && old[at.insert - 1] != '\n';
        w = snprintf(part, sizeof part, "%s%s = %s%s", before ? eol : "", key, value, eol);
    } else { /* a new section at the end */
        w = snprintf(part, sizeof part, "%s%s[%s]%s%s = %s%s", ends_line ? "" : eol, n ? eol : "", section, eol,
                     key, value, eol);
    }
    if (w < 0 || w >= (int)sizeof part) {
        free(old);
        tool_say(cmd, "value too long");
        return TOOL_FAIL;
    }

    /* write it beside the file, then replace the file in one step */
    char temp[MAX_PATH + 32];
    snprintf(temp, sizeof temp, "%s.%lu.new", path, GetCurrentProcessId());
    tagHTFILE *h = T_CreateFile(temp, 0, 0, NULL, 0);
    int ok = h != NULL;
    if (ok) {
        ok = (!cut || T_WriteFile(h, old, (unsigned long)cut) == (unsigned long)cut) &&
             T_WriteFile(h, part, (unsigned long)w) == (unsigned long)w &&
             (resume == n || T_WriteFile(h, old + resume, (unsigned long)(n - resume)) == (unsigned long)(n - resume));
        ok = T_CloseFile(h) && ok;
        if (!ok) fail_on("cannot write", temp);
    } else {
        fail_on("cannot create", temp);
    }
    free(old);
    if (ok && !MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        tool_say(cmd, "cannot replace %s (system error %lu); it is unchanged", path, GetLastError());
        ok = 0;
    }
    if (!ok) DeleteFileA(temp);
    return ok ? TOOL_OK : TOOL_FAIL;
}

int cmd_ini(const tool_args *args, int i)
{
    unsigned int charset = 3;
    const char *value;
    int r;
    while (i < args->argc && (r = tool_option(args, &i, "-c", "--charset", &value, cmd)) != 0)
        if (r < 0 || !tool_charset(value, 1, &charset)) return TOOL_USAGE;
    if (i >= args->argc) return tool_usage(cmd, "get, list or set is needed");
    const char *what = args->utf8[i++];
    int wanted = !strcmp(what, "get") ? 3 : !strcmp(what, "set") ? 4 : !strcmp(what, "list") ? 1 : 0;
    if (!wanted) return tool_usage(cmd, "unknown action '%s' (get, list or set)", what);
    int given = args->argc - i;
    if (given < wanted || given > (wanted == 1 ? 2 : wanted))
        return tool_usage(cmd, "%s takes %s", what,
                          wanted == 3 ? "FILE SECTION KEY" : wanted == 4 ? "FILE SECTION KEY VALUE" : "FILE [SECTION]");
    const char *path = args->ansi[i];
    char *texts[3] = {NULL, NULL, NULL};
    int status = TOOL_OK;
    for (int k = 0; k < given - 1; k++)
        if (!(texts[k] = tool_text_arg(args, i + 1 + k, charset, cmd))) status = TOOL_USAGE;
    if (status == TOOL_OK) {
        if (wanted == 3) status = ini_get(path, texts[0], texts[1]);
        else if (wanted == 4) status = ini_set(path, texts[0], texts[1], texts[2]);
        else status = ini_list(path, texts[0]);
    }
    for (int k = 0; k < 3; k++) T_MemFree(texts[k]);
    return status;
}
