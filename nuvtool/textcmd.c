/*
 * nuvtool number, find and ranges: commands over lines and short texts.
 */
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include "tool.h"

/* ---- lines of an input, whole however long ------------------------------------------ */

typedef struct line_reader {
    tool_input *in;
    char *buf;
    unsigned long cap, fill, pos;
    int eof;
} line_reader;

/* The next line without its line feed (and a carriage return before it);
 * null at the end or on a failure (in->failed). */
static char *next_line(line_reader *r, const char *cmd)
{
    for (;;) {
        char *start = r->buf + r->pos, *end = r->buf + r->fill;
        char *nl = r->pos < r->fill ? memchr(start, '\n', (size_t)(end - start)) : NULL;
        if (nl || (r->eof && start < end)) {
            char *stop = nl ? nl : end;
            r->pos = (unsigned long)(stop - r->buf) + (nl ? 1 : 0);
            if (stop > start && stop[-1] == '\r') stop--;
            *stop = '\0';
            return start;
        }
        if (r->eof) return NULL;
        if (r->pos) {
            memmove(r->buf, start, (size_t)(end - start));
            r->fill -= r->pos;
            r->pos = 0;
        }
        unsigned long chunk = tool_chunk_size();
        if (r->cap - r->fill < chunk + 1) {
            unsigned long cap = r->cap * 2 > r->fill + chunk + 1 ? r->cap * 2 : r->fill + chunk + 1;
            char *grown = realloc(r->buf, cap);
            if (!grown) {
                tool_say(cmd, "out of memory");
                r->in->failed = 1;
                return NULL;
            }
            r->buf = grown;
            r->cap = cap;
        }
        unsigned long n = tool_read(r->in, r->buf + r->fill, chunk, cmd);
        if (!n) r->eof = 1;
        if (r->in->failed) return NULL;
        r->fill += n;
        r->buf[r->fill] = '\0';
    }
}

static int parse_charset_option(const tool_args *args, int *i, unsigned int *charset, const char *cmd, int *r)
{
    const char *value;
    *r = tool_option(args, i, "-c", "--charset", &value, cmd);
    if (*r > 0 && !tool_charset(value, 1, charset)) *r = -1;
    return *r != 0;
}

/* ---- number ---------------------------------------------------------------------------- */

static int print_number(char *text, unsigned int charset)
{
    unsigned __int64 integer = 0;
    double fraction = 0;
    int used = 0, length = (int)strlen(text);
    char digits[24], part[32];
    if (!length || !T_GetGeneralValue(text, length, &integer, &fraction, &used, charset) || used != length) {
        tool_say("number", "'%s': not a number", text);
        return TOOL_FAIL;
    }
    fputs(T_UnsignedStr(digits, integer), stdout);
    if (fraction > 0) {
        snprintf(part, sizeof part, "%.15g", fraction);
        char *point = strchr(part, '.');
        if (point) fputs(point, stdout);
    }
    fputc('\n', stdout);
    return TOOL_OK;
}

int cmd_number(const tool_args *args, int i)
{
    const char *cmd = "number";
    unsigned int charset = 3;
    int status = TOOL_OK, r;
    while (i < args->argc) {
        const char *a = args->utf8[i];
        if (parse_charset_option(args, &i, &charset, cmd, &r)) {
            if (r < 0) return TOOL_USAGE;
        } else if (!strcmp(a, "--")) {
            i++;
            break;
        } else if (a[0] == '-' && a[1] && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.') {
            return tool_usage(cmd, "unknown option '%s'", a);
        } else {
            break;
        }
    }
    if (i < args->argc) {
        for (; i < args->argc; i++) {
            char *text = tool_text_arg(args, i, charset, cmd);
            if (!text) {
                status = TOOL_FAIL;
                continue;
            }
            if (print_number(text, charset) != TOOL_OK) status = TOOL_FAIL;
            T_MemFree(text);
        }
        return status;
    }
    tool_input in;
    line_reader lines = {&in, NULL, 0, 0, 0, 0};
    if (!tool_open_input(&in, NULL, cmd)) return TOOL_FAIL;
    for (char *line; (line = next_line(&lines, cmd)) != NULL;)
        if (print_number(line, charset) != TOOL_OK) status = TOOL_FAIL;
    if (in.failed) status = TOOL_FAIL;
    free(lines.buf);
    return status;
}

/* ---- find ------------------------------------------------------------------------------ */

typedef struct finder {
    unsigned int charset;
    int fold, numbers, recurse;
    char *pattern;
    char *folded;          /* the line in lower case when folding */
    size_t folded_size;
    int found, failed;
} finder;

static char *fold(finder *f, const char *text)
{
    size_t n = strlen(text), need = 3 * n + 16;
    if (need > f->folded_size) {
        char *grown = realloc(f->folded, need);
        if (!grown) return NULL;
        f->folded = grown;
        f->folded_size = need;
    }
    memcpy(f->folded, text, n + 1);
    T_ToLowerStr(f->folded, (int)f->folded_size, f->charset);
    return f->folded;
}

static void search(finder *f, tool_input *in, const char *shown)
{
    const char *cmd = "find";
    line_reader lines = {in, NULL, 0, 0, 0, 0};
    unsigned long number = 0;
    for (char *line; (line = next_line(&lines, cmd)) != NULL;) {
        char *text = f->fold ? fold(f, line) : line;
        number++;
        if (!text) {
            tool_say(cmd, "out of memory");
            f->failed = 1;
            break;
        }
        if (T_CompareWildcardStr(text, f->pattern, 0, 1, f->charset)) continue;
        f->found = 1;
        if (shown) printf("%s:", shown);
        if (f->numbers) printf("%lu:", number);
        fputs(line, stdout);
        fputc('\n', stdout);
    }
    if (in->failed) f->failed = 1;
    free(lines.buf);
}

static void search_file(finder *f, const char *path)
{
    tool_input in;
    if (!tool_open_input(&in, path, "find")) {
        f->failed = 1;
        return;
    }
    search(f, &in, path);
    tool_close_input(&in);
}

static int NUVCALL walked_file(void *context, const char *path)
{
    search_file(context, path);
    return 1;
}

int cmd_find(const tool_args *args, int i)
{
    const char *cmd = "find";
    finder f;
    int r;
    int operands[256], count = 0;
    memset(&f, 0, sizeof f);
    f.charset = 3;
    /* options may stand anywhere before "--", as with grep */
    while (i < args->argc) {
        const char *a = args->utf8[i];
        if (parse_charset_option(args, &i, &f.charset, cmd, &r)) {
            if (r < 0) return TOOL_USAGE;
        } else if (!strcmp(a, "--")) {
            for (i++; i < args->argc && count < 256; i++) operands[count++] = i;
        } else if (a[0] == '-' && a[1]) {
            for (const char *o = a + 1; *o; o++) {
                if (*o == 'i') f.fold = 1;
                else if (*o == 'r') f.recurse = 1;
                else if (*o == 'n') f.numbers = 1;
                else return tool_usage(cmd, "unknown option '%s'", a);
            }
            i++;
        } else if (count == 256) {
            return tool_usage(cmd, "more than 256 operands");
        } else {
            operands[count++] = i++;
        }
    }
    if (!count) return tool_usage(cmd, "PATTERN is needed");
    f.pattern = tool_text_arg(args, operands[0], f.charset, cmd);
    if (!f.pattern) return TOOL_USAGE;
    if (f.fold) {
        char *folded = fold(&f, f.pattern);
        if (!folded) return TOOL_FAIL;
        T_MemFree(f.pattern);
        f.pattern = T_MemAlloc((unsigned)strlen(folded) + 1, 0);
        if (!f.pattern) return TOOL_FAIL;
        strcpy(f.pattern, folded);
    }
    if (count == 1) {
        tool_input in;
        if (tool_open_input(&in, NULL, cmd)) search(&f, &in, NULL);
        else f.failed = 1;
    }
    for (int k = 1; k < count; k++) {
        const char *path = args->ansi[operands[k]];
        tagS_FileStatus st;
        if (T_GetFileStatus(path, &st, 0) && st.isDirectory) {
            if (!f.recurse) {
                tool_say(cmd, "%s: is a directory", path);
                f.failed = 1;
            } else if (T_TravelDir(path, walked_file, &f) < 0) {
                char what[400];
                snprintf(what, sizeof what, "cannot walk %s", path);
                tool_fail(cmd, what);
                f.failed = 1;
            }
        } else {
            search_file(&f, path);
        }
    }
    fflush(stdout);
    T_MemFree(f.pattern);
    free(f.folded);
    return f.failed ? TOOL_USAGE : f.found ? TOOL_OK : TOOL_FAIL;
}

/* ---- ranges ------------------------------------------------------------------------------ */

int cmd_ranges(const tool_args *args, int i)
{
    const char *cmd = "ranges", *value;
    int count_only = 0, r;
    unsigned long wanted = 0;
    int asked = 0;
    while (i < args->argc) {
        const char *a = args->utf8[i];
        if (!strcmp(a, "--count")) {
            count_only = 1;
            i++;
        } else if ((r = tool_option(args, &i, NULL, "--contains", &value, cmd)) != 0) {
            char *end;
            if (r < 0) return TOOL_USAGE;
            wanted = strtoul(value, &end, 10);
            if (!*value || *end || !wanted) return tool_usage(cmd, "--contains needs a number above 0, not '%s'", value);
            asked = 1;
        } else if (!strcmp(a, "--")) {
            i++;
            break;
        } else if (a[0] == '-' && a[1] && !(a[1] >= '0' && a[1] <= '9')) {
            return tool_usage(cmd, "unknown option '%s'", a);
        } else {
            break;
        }
    }
    if (i >= args->argc) return tool_usage(cmd, "an expression is needed");

    /* each expression parsed alone (so that an error names it), then one set of all */
    unsigned long *all = NULL;
    long total = 0;
    for (; i < args->argc; i++) {
        char text[1024];
        long count = 0;
        if (strlen(args->utf8[i]) >= sizeof text) {
            tool_say(cmd, "expression too long");
            free(all);
            return TOOL_FAIL;
        }
        strcpy(text, args->utf8[i]);
        unsigned long *set = T_MakeRangeSet(text, &count, 0, 0);
        if (!set) {
            char what[1100];
            snprintf(what, sizeof what, "'%s'", args->utf8[i]);
            tool_fail(cmd, what);
            free(all);
            return TOOL_FAIL;
        }
        /* room for the sorting to insert a range before it merges */
        unsigned long *grown = realloc(all, sizeof *all * (size_t)(total + count + 8));
        if (!grown) {
            T_MemFree(set);
            free(all);
            tool_say(cmd, "out of memory");
            return TOOL_FAIL;
        }
        all = grown;
        memcpy(all + total, set, sizeof *set * (size_t)count);
        total += count;
        T_MemFree(set);
    }
    unsigned long numbers = T_SortRangeSet(all, &total, 0, 0);
    if (asked) {
        int in = T_CheckSortedRangeNo(all, total, wanted, 0);
        puts(in ? "yes" : "no");
        free(all);
        return in ? TOOL_OK : TOOL_FAIL;
    }
    if (count_only) {
        printf("%lu\n", numbers);
    } else {
        for (long k = 0; k < total; k++) {
            if (k) fputc(',', stdout);
            if (k + 2 < total && all[k + 1] == 0) {
                printf("%lu-%lu", all[k], all[k + 2]);
                k += 2;
            } else {
                printf("%lu", all[k]);
            }
        }
        fputc('\n', stdout);
    }
    free(all);
    return TOOL_OK;
}
