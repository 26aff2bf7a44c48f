/*
 * The streaming engine of convert and case (see stream.h).
 *
 * Memory stays bounded: one input buffer of two chunks and a margin, one
 * output buffer of six times a chunk (the largest growth: one undecodable
 * byte becomes the six bytes of "&#xHH;").
 */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "stream.h"

/* The character path converts a character only while this many bytes follow
 * it (or the input ends): the phrase rules look up to eight characters ahead,
 * at most six bytes each. */
#define MARGIN 64

typedef struct progress_state {
    int on;
    DWORD start, last;
    int shown;
} progress_state;

static progress_state bar;

static int console_error(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

static void progress_show(unsigned __int64 done, unsigned __int64 total, int final)
{
    DWORD now = GetTickCount();
    if (!final && now - bar.last < 250) return;
    bar.last = now;
    double seconds = (now - bar.start) / 1000.0;
    double mib = done / 1048576.0;
    double rate = seconds > 0 ? mib / seconds : 0;
    if (total) {
        int width = 30, filled = (int)(width * (double)done / (double)total);
        if (filled > width) filled = width;
        fprintf(stderr, "\r[%.*s%*s] %.1f of %.1f MiB, %.1f MiB/s ", filled, "##############################",
                width - filled, "", mib, total / 1048576.0, rate);
    } else {
        fprintf(stderr, "\r%.1f MiB, %.1f MiB/s ", mib, rate);
    }
    bar.shown = 1;
    fflush(stderr);
}

void stream_progress_end(void)
{
    if (bar.shown) fputc('\n', stderr);
    bar.shown = 0;
}

static unsigned count_lines(const char *s, const char *end)
{
    unsigned n = 0;
    for (; s < end; s++) n += *s == '\n';
    return n;
}

/* Characters from the last line feed before end (or from start) to end. */
static unsigned count_column(const char *start, const char *end, unsigned charset, unsigned column)
{
    const char *s = end;
    while (s > start && s[-1] != '\n') s--;
    if (s > start) column = 1;
    while (s < end) {
        unsigned length = 1;
        T_CodeToSequence((char *)s, &length, charset);
        s += length ? length : 1;
        column++;
    }
    return column;
}

static void report(const stream_ops *ops, void *context, tool_input *in, char *s, char *end, int eof,
                   unsigned line, unsigned column)
{
    int n = ops->failed_length ? ops->failed_length(context, s) : 0;
    if (!n) {
        unsigned length = 1;
        T_CodeToSequence(s, &length, ops->charset);
        n = length ? (int)length : 1;
        /* a character cut off by the end of the input: all of what is left */
        if (eof && end - s <= 5 && end - s > n) n = (int)(end - s);
    }
    if (n > end - s) n = (int)(end - s);
    fprintf(stderr, "nuvtool: %s:%u:%u: cannot convert bytes", in->file ? in->name : "(standard input)", line,
            column);
    for (int k = 0; k < n; k++) fprintf(stderr, " %02x", (unsigned char)s[k]);
    fputc('\n', stderr);
}

int stream_run(const stream_ops *ops, void *context, tool_input *in, tool_output *out, const char *cmd,
               unsigned __int64 total, unsigned __int64 *done)
{
    const unsigned long chunk = tool_chunk_size();
    const unsigned long cap = 2 * chunk + MARGIN;
    const long room = 6 * (long)chunk + 64;
    char *buf = malloc(cap + 1);
    char *obuf = malloc(room + 32);
    unsigned long fill = 0, p = 0;
    int eof = 0, by_char = !ops->text, status = TOOL_OK;
    unsigned line = 1, column = 1;
    long used = 0; /* output of the character path not yet written */

    if (!buf || !obuf) {
        tool_say(cmd, "out of memory");
        free(buf);
        free(obuf);
        return TOOL_FAIL;
    }
    if (ops->progress > 0 || (ops->progress < 0 && total > (16u << 20) && console_error())) {
        if (!bar.on) bar.start = bar.last = GetTickCount();
        bar.on = 1;
    }
    ops->restart(context);
    for (;;) {
        if (!eof && fill - p < chunk + MARGIN) {
            if (p) {
                memmove(buf, buf + p, fill - p);
                if (ops->moved) ops->moved(context, -(long)p);
                fill -= p;
                p = 0;
            }
            while (!eof && fill + chunk <= cap) {
                unsigned long n = tool_read(in, buf + fill, chunk, cmd);
                if (!n) {
                    eof = 1;
                    if (in->failed) status = TOOL_FAIL;
                }
                fill += n;
                *done += n;
            }
            buf[fill] = '\0';
            if (bar.on) progress_show(*done, total, 0);
        }
        if (status != TOOL_OK) break;
        if (p >= fill) break;

        if (!by_char) {
            /* whole lines, at most a chunk, through the whole-text path */
            unsigned long limit = fill - p > chunk ? p + chunk : fill, cut = limit;
            if (!eof || limit < fill) {
                while (cut > p && buf[cut - 1] != '\n') cut--;
                if (cut == p) { /* no line end in reach */
                    by_char = 1;
                    ops->restart(context);
                    continue;
                }
            }
            char keep = buf[cut];
            buf[cut] = '\0';
            unsigned long end = p + (unsigned long)strlen(buf + p);
            long written = end > p ? ops->text(context, buf + p, obuf, room) : 0;
            buf[cut] = keep;
            if (written < 0) { /* find the place character by character */
                by_char = 1;
                ops->restart(context);
                continue;
            }
            if (!tool_write(out, obuf, (unsigned long)written, cmd)) {
                status = TOOL_FAIL;
                break;
            }
            line += count_lines(buf + p, buf + end);
            column = count_column(buf + p, buf + end, ops->charset, column);
            if (end < cut) { /* a NUL byte passes as it is and ends the text */
                if (!tool_write(out, "", 1, cmd)) {
                    status = TOOL_FAIL;
                    break;
                }
                column++;
                end++;
                ops->restart(context);
            }
            p = end;
            continue;
        }

        /* character by character, while enough text follows */
        while (p < fill && (eof || fill - p >= MARGIN)) {
            char *s = buf + p;
            int written = 0, n;
            if (*s == '\0') {
                obuf[used] = '\0';
                written = 1;
                n = 1;
                ops->restart(context);
            } else {
                n = ops->step(context, s, obuf + used, &written);
                if (!n) {
                    report(ops, context, in, s, buf + fill, eof, line, column);
                    status = TOOL_FAIL;
                    break;
                }
            }
            used += written;
            p += n;
            if (*s == '\n') {
                line++;
                column = 1;
            } else {
                column++;
            }
            if (used > room - 32) {
                if (!tool_write(out, obuf, (unsigned long)used, cmd)) {
                    status = TOOL_FAIL;
                    break;
                }
                used = 0;
            }
            if ((*s == '\n' || *s == '\0') && ops->text) {
                /* a line end or NUL ends the phrase context: back to whole lines */
                by_char = 0;
                ops->restart(context);
                break;
            }
        }
        if (used && !tool_write(out, obuf, (unsigned long)used, cmd)) status = TOOL_FAIL;
        used = 0;
        if (status != TOOL_OK) break;
    }
    if (bar.on) progress_show(*done, total, 1);
    free(buf);
    free(obuf);
    return status;
}
