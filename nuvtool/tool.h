/*
 * nuvtool: shared pieces of the commands (arguments, charset names, errors,
 * input and output streams). The tool is a plain C program built only on the
 * exports of nuvkit32.dll and the system.
 */
#ifndef NUVTOOL_TOOL_H
#define NUVTOOL_TOOL_H

#include <stdio.h>
#include "nuvkit32.h"

enum { TOOL_OK = 0, TOOL_FAIL = 1, TOOL_USAGE = 2 };

/* One command line: the arguments in the system's code page (for file names)
 * and in UTF-8 (for texts, which the commands bring into their charset). */
typedef struct tool_args {
    int argc;
    char **ansi;
    char **utf8;
} tool_args;

/* Prints "nuvtool: cmd: what: <the library's prompt>" to standard error. */
void tool_fail(const char *cmd, const char *what);
/* Prints "nuvtool: cmd: <message>" to standard error (no prompt). */
void tool_say(const char *cmd, const char *format, ...);
/* Usage error: the message and a hint to --help; returns TOOL_USAGE. */
int tool_usage(const char *cmd, const char *format, ...);

/* A charset argument: 0 to 3 or a charsub identifier. input != 0 also takes
 * the names that only describe what is read (GBK, GB2312, CP936). Prints the
 * error and the list of names and returns 0 on failure. */
int tool_charset(const char *name, int input, unsigned int *id);
int tool_is_charsub(unsigned int id);
const char *tool_charset_name(unsigned int id);

/* The text of argument i brought into charset (NOCONVERT); a new buffer for
 * T_MemFree, null (with the error printed) when it cannot be written there. */
char *tool_text_arg(const tool_args *args, int i, unsigned int charset, const char *cmd);

/* Option matching: "-x VALUE", "--long VALUE" and "--long=VALUE". On a match
 * *i moves past the value and *value points at it; returns 1, 0 when the
 * argument is another one, -1 (error printed) when the value is missing. */
int tool_option(const tool_args *args, int *i, const char *brief, const char *name, const char **value,
                const char *cmd);

/* The value tool_option found (argument i - 1 or its part after "="), in the
 * system's code page: for file names. */
const char *tool_ansi_value(const tool_args *args, int i, const char *value);

/* Input: a file through the library's buffered handle, or standard input. */
typedef struct tool_input {
    tagHTFILE *file;
    const char *name;          /* as shown in messages */
    unsigned __int64 size;     /* 0 when unknown */
    int failed;
} tool_input;

int  tool_open_input(tool_input *in, const char *path, const char *cmd);
/* Bytes read, 0 at the end; on failure 0 with failed set and the error printed. */
unsigned long tool_read(tool_input *in, void *buffer, unsigned long count, const char *cmd);
void tool_close_input(tool_input *in);

/* Output: a file created through the library, or standard output. */
typedef struct tool_output {
    tagHTFILE *file;
    const char *name;
    int failed;
} tool_output;

int  tool_open_output(tool_output *out, const char *path, const char *cmd);
int  tool_write(tool_output *out, const void *data, unsigned long count, const char *cmd);
int  tool_close_output(tool_output *out, const char *cmd);

/* Read size of the streaming commands; NUVTOOL_CHUNK (bytes) overrides it
 * so that tests can put chunk boundaries anywhere. */
unsigned long tool_chunk_size(void);

/* The commands: argument i is the first after the command's name. */
int cmd_convert(const tool_args *args, int i);
int cmd_case(const tool_args *args, int i);
int cmd_number(const tool_args *args, int i);
int cmd_find(const tool_args *args, int i);
int cmd_ini(const tool_args *args, int i);
int cmd_ranges(const tool_args *args, int i);
int cmd_sysinfo(const tool_args *args, int i);

/* --help of each command */
int tool_help(const char *cmd, FILE *to);

#endif
