/*
 * The streaming engine of convert and case: reads chunks, never splits a
 * character, and hands the text on either in whole lines (the library's
 * whole-text functions, fast) or character by character (long lines, and
 * characters whose neighbours matter across a chunk boundary).
 */
#ifndef NUVTOOL_STREAM_H
#define NUVTOOL_STREAM_H

#include "tool.h"

typedef struct tool_stream tool_stream;

typedef struct stream_ops {
    /* Whole NUL-terminated text (whole lines; no NUL inside) into out of room
     * bytes: bytes written, or -1 when it failed somewhere (the engine then goes
     * over it character by character to find the place). Null: no such path. */
    long (*text)(void *context, char *text, char *out, long room);
    /* The one character at s (followed by at least 63 bytes or by the NUL
     * at the end of the input) into out (room 32): source bytes consumed, 0 on
     * failure; *written receives the bytes written. */
    int (*step)(void *context, char *s, char *out, int *written);
    /* A new text starts (new input, or after a line end or NUL in the
     * character path): the context drops what it knew of the one before. */
    void (*restart)(void *context);
    /* The buffer moved by delta bytes (pointers into it kept by the context). */
    void (*moved)(void *context, long delta);
    /* Bytes shown for a failure at s: 0 means the character's own length. */
    int (*failed_length)(void *context, char *s);
    unsigned int charset;       /* of the input, for steps and columns */
    int progress;               /* 1 on, 0 off, -1 by itself (console, input over 16 MB) */
} stream_ops;

/* Runs one input through the engine into out; TOOL_OK or TOOL_FAIL (the
 * failure printed as "nuvtool: FILE:LINE:COLUMN: cannot convert bytes ..."). */
int stream_run(const stream_ops *ops, void *context, tool_input *in, tool_output *out, const char *cmd,
               unsigned __int64 total, unsigned __int64 *done);
void stream_progress_end(void);

#endif
