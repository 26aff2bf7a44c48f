/*
 * nuvtool: the command-line tool of nuvkit32.dll for GB18030, BIG5 and UTF-8
 * text (conversion, simplified and traditional Chinese, case, numbers, search,
 * profiles, range sets and system information).
 *
 * This file holds the command table, the help texts and what every command
 * shares: arguments, charset names, error lines and the input and output
 * streams.
 */
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <shellapi.h>

#include "tool.h"

/* Picks the command named by the first argument and runs it, and supplies the services the
   commands share. main rebuilds the arguments in UTF-8, answers help and version requests, then
   looks the name up in the command table and returns the status of its run function. The shared
   part resolves charset names and option values, prints errors on standard error, and wraps files
   and standard streams in tool_input and tool_output. In both wrappers a null file means the
   standard stream, and failed records a read or write error for later calls. */
typedef struct command {
    const char *name;
    int (*run)(const tool_args *, int);
    const char *usage;
} command;

/* A name is matched exactly, case included. The usage text serves both "nuvtool help NAME" and
   "nuvtool NAME --help". */
static const command commands[] = {
    {"convert", cmd_convert,
     "usage: nuvtool convert -f FROM -t TO [--s2t | --t2s | --keep] [--replace=square|reference|none]\n"
     "                       [--exact-big5] [--progress] [-o OUT] [FILE...]\n"
     "Converts the files (standard input when none is given) one after another from\n"
     "charset FROM to charset TO, writing standard output or OUT.\n"
     "  --s2t, --t2s    convert to traditional or simplified Chinese on the way;\n"
     "                  without them the library's choice for the pair applies (to BIG5\n"
     "                  traditional, from BIG5 to GB18030 or UTF-8 simplified)\n"
     "  --keep          convert no Chinese forms, only re-encode\n"
     "  --replace=MODE  what the target cannot hold or the source does not decode:\n"
     "                  square (U+25A1, the default; '?' in a single-byte charset),\n"
     "                  reference (&#N; or &#xH;), none (stop with status 1)\n"
     "  --exact-big5    refuse BIG5 best-fit mappings (what does not decode back)\n"
     "  --progress      show bytes done, total and rate on standard error (by itself\n"
     "                  when standard error is a console and the input is over 16 MB)\n"},
    {"case", cmd_case,
     "usage: nuvtool case --upper | --lower [-c CHARSET] [FILE...]\n"
     "Writes the files (or standard input) in upper or lower case, every script\n"
     "the library knows; CHARSET defaults to UTF-8.\n"},
    {"number", cmd_number,
     "usage: nuvtool number [-c CHARSET] [TEXT...]\n"
     "Reads each TEXT (or each line of standard input) as a number, digits or\n"
     "Chinese numerals, and prints its value: nuvtool number 三千亿五千万零八 3.14\n"
     "prints 300050000008 and 3.14. Text that is no number gives an error line and\n"
     "status 1. Lines of standard input are in CHARSET (default UTF-8).\n"},
    {"find", cmd_find,
     "usage: nuvtool find [-c CHARSET] [-i] [-r] [-n] PATTERN [PATH...]\n"
     "Prints the lines that match the wildcard PATTERN as a whole (* any run, ? one\n"
     "character; *词* finds a word) as FILE:TEXT, or FILE:LINE:TEXT with -n.\n"
     "  -i  ignore case   -r  walk directories (links are not followed)\n"
     "  -n  line numbers  -c  charset of the files (default UTF-8)\n"
     "Status 0 when a line was found, 1 when none, 2 on an error.\n"},
    {"ini", cmd_ini,
     "usage: nuvtool ini get FILE SECTION KEY\n"
     "       nuvtool ini list FILE [SECTION]\n"
     "       nuvtool ini set FILE SECTION KEY VALUE\n"
     "Reads and writes profiles ([section] heads, key = value items, # comments).\n"
     "list prints the section names, or the items of SECTION. set rewrites FILE\n"
     "through a new file that replaces it only when complete, keeping every other\n"
     "line; a missing section or key is added. -c CHARSET (default UTF-8) gives the\n"
     "charset of the file for the texts of the command line.\n"},
    {"ranges", cmd_ranges,
     "usage: nuvtool ranges [--count] [--contains N] EXPR...\n"
     "Prints the range set of all the expressions, sorted and merged:\n"
     "nuvtool ranges \"7, 1-5, 3 TO 9\" prints 1-9. --count prints how many numbers\n"
     "it holds; --contains N prints yes (status 0) or no (status 1).\n"},
    {"sysinfo", cmd_sysinfo,
     "usage: nuvtool sysinfo [--json] [--key N]\n"
     "Prints the operating system, processors, memory and page size, and the\n"
     "processor loads over 1, 5 and 15 minutes when the statistics server of key N\n"
     "(default 0) runs.\n"},
};
/* Taken from the table's size, so a new row is found by the lookups without further change. */
enum { command_count = sizeof commands / sizeof commands[0] };

/* The command list here is separate text, so a new row in the table needs its line here too. The
   caller chooses the stream: standard output when help was asked for, standard error when the
   command is missing. */
static void general_help(FILE *to)
{
    fputs("usage: nuvtool COMMAND [OPTION...] [ARGUMENT...]\n"
          "Chinese text on the command line, by nuvkit32.dll " NUVKIT32_VERSION_STRING ".\n\n"
          "commands:\n"
          "  convert   convert between charsets, simplified and traditional Chinese\n"
          "  case      upper or lower case\n"
          "  number    read numbers written in digits or Chinese numerals\n"
          "  find      print the lines that match a wildcard pattern\n"
          "  ini       read and write profiles\n"
          "  ranges    normalise range sets such as 1-5,7\n"
          "  sysinfo   system information\n\n"
          "nuvtool COMMAND --help describes a command; nuvtool --version prints the\n"
          "library's version. Status: 0 success, 1 the work failed, 2 usage error.\n",
          to);
}

/* Returns 0 for an unknown name and prints nothing, which lets main fall back to the general help. */
int tool_help(const char *cmd, FILE *to)
{
    for (int k = 0; k < command_count; k++)
        if (!strcmp(commands[k].name, cmd)) {
            fputs(commands[k].usage, to);
            return 1;
        }
    return 0;
}

/* ---- messages --------------------------------------------------------------- */

void tool_fail(const char *cmd, const char *what)
{
    /* The reason comes from the library's last error, so this belongs directly after the failing
       call, before another library call can replace it. */
    char prompt[512];
    fprintf(stderr, "nuvtool: %s: %s: %s\n", cmd, what, T_GetLastErrorPrompt(prompt, sizeof prompt));
}

/* For errors the library has no reason for: the whole message comes from the caller. */
void tool_say(const char *cmd, const char *format, ...)
{
    va_list list;
    va_start(list, format);
    fprintf(stderr, "nuvtool: %s: ", cmd);
    vfprintf(stderr, format, list);
    fputc('\n', stderr);
    va_end(list);
}

/* Returns TOOL_USAGE so that a caller can report and leave in one statement. */
int tool_usage(const char *cmd, const char *format, ...)
{
    va_list list;
    va_start(list, format);
    fprintf(stderr, "nuvtool: %s: ", cmd);
    vfprintf(stderr, format, list);
    fprintf(stderr, "\nTry 'nuvtool %s --help'.\n", cmd);
    va_end(list);
    return TOOL_USAGE;
}

/* ---- charsets --------------------------------------------------------------- */

/* Names the library's recogniser does not know, and those that only describe
 * input: GBK, GB2312 and CP936 text is GB18030 text, but what GB18030 writes
 * beyond them (four-byte codes) is no GBK. */
static const struct { const char *name; unsigned int id; int input_only; } extra_names[] = {
    {"BYTES", 0, 0},  {"BIG5-HKSCS", 2, 0}, {"BIG5HKSCS", 2, 0}, {"GBK", 1, 1},
    {"GB2312", 1, 1}, {"GB-2312", 1, 1},    {"CP936", 1, 1},     {"WINDOWS-936", 1, 1},
};

static void list_charsets(void)
{
    fputs("charsets: GB18030 (as input also GBK, GB2312, CP936), BIG5 (BIG5-HKSCS, CP950),\n"
          "  UTF-8 (UTF8), ISO-8859-1 to ISO-8859-11 and ISO-8859-13 to ISO-8859-16,\n"
          "  CP1250 to CP1258 (WINDOWS-1250 ...), BYTES (plain bytes); case does not matter\n",
          stderr);
}

/* Resolves a charset name to its id; input is nonzero for text to be read. *id is written on
   success only, and a failure has already been printed, so callers just return. */
int tool_charset(const char *name, int input, unsigned int *id)
{
    char copy[64];
    unsigned int multibyte = 0;
    /* This table goes first because it carries the input_only mark: GBK gives id 1 for reading,
       but is refused when input is 0. */
    for (unsigned k = 0; k < sizeof extra_names / sizeof extra_names[0]; k++)
        if (!TSTRCMPI(name, extra_names[k].name)) {
            if (extra_names[k].input_only && !input) {
                fprintf(stderr, "nuvtool: charset '%s' is read as GB18030 but cannot be written exactly; write GB18030\n",
                        name);
                return 0;
            }
            *id = extra_names[k].id;
            return 1;
        }
    /* The recogniser gets its own copy of the name. One of 64 characters or more does not fit and
       ends as unknown. */
    if (strlen(name) < sizeof copy) {
        strcpy(copy, name);
        unsigned int sub = T_RecogniseCharsub(copy, &multibyte);
        /* A single-byte charset comes back as the result, a multibyte one through the second
           argument; both zero means the name is unknown. */
        if (sub || multibyte) {
            /* Other names the recogniser maps to id 1 may describe input, but for output just the
               two spellings of GB18030 are accepted. */
            if (multibyte == 1 && !input && TSTRCMPI(name, "GB18030") && TSTRCMPI(name, "GB-18030")) {
                fprintf(stderr, "nuvtool: charset '%s' is read as GB18030 but cannot be written exactly; write GB18030\n",
                        name);
                return 0;
            }
            *id = sub ? sub : multibyte;
            return 1;
        }
    }
    fprintf(stderr, "nuvtool: unknown charset '%s'\n", name);
    list_charsets();
    return 0;
}

/* Ids 0 to 3 are plain bytes, GB18030, BIG5 and UTF-8; what lies above is a single-byte charset. */
int tool_is_charsub(unsigned int id) { return id > 3; }

const char *tool_charset_name(unsigned int id)
{
    /* Shared by calls for ids above 3: the next such call overwrites the name returned before. */
    static char name[16];
    switch (id) {
    case 0: return "BYTES";
    case 1: return "GB18030";
    case 2: return "BIG5";
    case 3: return "UTF-8";
    }
    /* Ids from 1001 to 1099 carry the part number: 1002 gives ISO-8859-2. Others are code page
       numbers, so 1252 gives CP1252. */
    if (id > 1000 && id < 1100) sprintf(name, "ISO-8859-%u", id - 1000);
    else sprintf(name, "CP%u", id);
    return name;
}

/* Returns an allocated copy of argument i in charset, which the caller releases with T_MemFree, or
   NULL after printing a message. */
char *tool_text_arg(const tool_args *args, int i, unsigned int charset, const char *cmd)
{
    char *text = NULL;
    char *source = args->utf8[i];
    /* Empty text is copied here whatever the charset, because the transformation below treats a
       length of 0 as failure. */
    if (charset == 3 || !*source) {
        size_t n = strlen(source) + 1;
        text = T_MemAlloc(n, 0);
        if (text) memcpy(text, source, n);
    } else if (tool_is_charsub(charset)) {
        size_t n = strlen(source) + 1;
        text = T_MemAlloc(n, 0);
        if (text) {
            memcpy(text, source, n);
            /* Converts in place within n bytes, which is enough since a single-byte character is
               no longer than its UTF-8 form. A character the charset lacks is an error rather than
               a silent substitute. */
            if (T_RevertCharsub(text, 3, charset, (long)n, TRANS_NOREPLACE) < 0) {
                T_MemFree(text);
                text = NULL;
            }
        }
    } else if (T_TransformText(source, 3, charset, &text, TRANS_NOCONVERT | TRANS_NOREPLACE) <= 0) {
        /* The source is not empty in this branch, so a result of 0 cannot be a valid empty text. */
        text = NULL;
    }
    if (!text) tool_say(cmd, "'%s' cannot be written in %s", source, tool_charset_name(charset));
    return text;
}

/* Tries one option at *i, written as two arguments or as --name=value. Returns 1 with *value set
   and *i past it, 0 with *i untouched if it is another argument, and -1 when the value is missing,
   after printing the error. */
int tool_option(const tool_args *args, int *i, const char *brief, const char *name, const char **value,
                const char *cmd)
{
    const char *a = args->utf8[*i];
    size_t n = name ? strlen(name) : 0;
    if ((brief && !strcmp(a, brief)) || (name && !strcmp(a, name))) {
        /* The next argument is taken whatever it looks like, even with a leading dash, so just the
           end of the line counts as missing. */
        if (*i + 1 >= args->argc) {
            tool_usage(cmd, "option '%s' needs a value", a);
            return -1;
        }
        *i += 2;
        *value = args->utf8[*i - 1];
        return 1;
    }
    /* The '=' has to follow the name directly: with --to, n is 4, so --to=BIG5 yields BIG5 while
       --total=5 does not match. The brief form has no joined spelling. */
    if (name && !strncmp(a, name, n) && a[n] == '=') {
        *i += 1;
        *value = a + n + 1;
        return 1;
    }
    return 0;
}

/* Finds the ANSI spelling of a value just returned by tool_option; i must be the index after that
   option, so i - 1 is the argument holding the value. */
const char *tool_ansi_value(const tool_args *args, int i, const char *value)
{
    const char *ansi = args->ansi[i - 1], *equals;
    /* Comparing pointers, not text: equality means the value was an argument of its own. */
    if (value == args->utf8[i - 1]) return ansi;
    /* In the joined form the '=' is searched again, because the text can have another length in
       ANSI than in UTF-8. */
    equals = strchr(ansi, '=');
    return equals ? equals + 1 : ansi;
}

/* ---- streams ------------------------------------------------------------------ */

unsigned long tool_chunk_size(void)
{
    /* The environment can set another chunk size. An unset, zero or non-numeric value gives 1 <<
       18, that is 262144 bytes. */
    const char *v = getenv("NUVTOOL_CHUNK");
    unsigned long n = v ? strtoul(v, NULL, 10) : 0;
    return n ? n : 1UL << 18;
}

int tool_open_input(tool_input *in, const char *path, const char *cmd)
{
    tagS_FileStatus status;
    /* Clears file, size and failed, so standard input is left with a null file and size 0. */
    memset(in, 0, sizeof *in);
    if (!path || !strcmp(path, "-")) {
        in->name = "-";
        return 1;
    }
    in->name = path;
    /* A missing status is no error yet: the size stays 0 and the open below decides. */
    if (T_GetFileStatus(path, &status, 0xFFFFFFFF)) {
        if (status.isDirectory) {
            tool_say(cmd, "%s: is a directory", path);
            return 0;
        }
        in->size = status.size;
    }
    in->file = T_OpenFile(path, 4, 0, NULL, 0);
    if (!in->file) {
        char what[400];
        snprintf(what, sizeof what, "cannot open %s", path);
        tool_fail(cmd, what);
        return 0;
    }
    return 1;
}

/* Returns the bytes read. 0 stands for the end as well as for an error, so the caller must look at
   in->failed to tell them apart. */
unsigned long tool_read(tool_input *in, void *buffer, unsigned long count, const char *cmd)
{
    unsigned long n;
    if (!in->file) {
        /* the system's read returns what is there (a console line, a pipe's
         * bytes), so that line commands answer at once */
        DWORD got = 0;
        if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, count, &got, NULL)) {
            DWORD error = GetLastError();
            /* A pipe whose writer has closed is the normal end of the input, not a failure. */
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
            in->failed = 1;
            tool_say(cmd, "cannot read standard input (system error %lu)", error);
            return 0;
        }
        /* Can be less than count well before the end, for instance after one console line. */
        return got;
    }
    n = T_ReadFile(in->file, buffer, count, 0);
    /* An empty read is an error only if the file says so; otherwise it is the end. */
    if (!n && T_FileError(in->file)) {
        char what[400];
        in->failed = 1;
        snprintf(what, sizeof what, "cannot read %s", in->name);
        tool_fail(cmd, what);
    }
    return n;
}

void tool_close_input(tool_input *in)
{
    if (in->file) T_CloseFile(in->file);
    /* Cleared so that a second call finds nothing to close. */
    in->file = NULL;
}

int tool_open_output(tool_output *out, const char *path, const char *cmd)
{
    memset(out, 0, sizeof *out);
    if (!path || !strcmp(path, "-")) {
        out->name = "standard output";
        /* In text mode the C runtime would write each line feed as two bytes, which would damage
           converted text. */
        _setmode(_fileno(stdout), _O_BINARY);
        return 1;
    }
    out->name = path;
    /* This empties an existing file, so checks that may still refuse the command belong before the
       call. */
    out->file = T_CreateFile(path, 0, 0, NULL, 0);
    if (!out->file) {
        char what[400];
        snprintf(what, sizeof what, "cannot create %s", path);
        tool_fail(cmd, what);
        return 0;
    }
    return 1;
}

/* Returns 1 when the whole block was written. The first failure is printed and remembered in
   out->failed. */
int tool_write(tool_output *out, const void *data, unsigned long count, const char *cmd)
{
    /* After a failure later blocks are refused without a second message; an empty block succeeds
       without touching the stream. */
    if (out->failed || !count) return !out->failed;
    /* A short write counts as a failure, for files and standard output alike. */
    if (out->file ? T_WriteFile(out->file, data, count) != count
                  : fwrite(data, 1, count, stdout) != count) {
        char what[400];
        out->failed = 1;
        snprintf(what, sizeof what, "cannot write %s", out->name);
        /* Standard output is written by the C runtime, so the library holds no reason for its
           failure. */
        if (out->file) tool_fail(cmd, what);
        else tool_say(cmd, "%s", what);
        return 0;
    }
    return 1;
}

/* Returns 0 if this or an earlier write failed. Call it even after a failure, since it also
   releases the file. */
int tool_close_output(tool_output *out, const char *cmd)
{
    int ok = !out->failed;
    if (out->file) {
        /* The close stands before the test of ok, so the file is closed even when a write has
           already failed. */
        if (!T_CloseFile(out->file) && ok) {
            char what[400];
            snprintf(what, sizeof what, "cannot write %s", out->name);
            tool_fail(cmd, what);
            ok = 0;
        }
        out->file = NULL;
    } else if (fflush(stdout) && ok) {
        /* fwrite may only have filled the buffer, so a full disk or a closed pipe can show first
           at the flush. */
        tool_say(cmd, "cannot write standard output");
        ok = 0;
    }
    return ok;
}

/* ---- main ----------------------------------------------------------------------- */

/* The texts of the command line in UTF-8: the ANSI arguments of the C runtime
 * lose every character the system's code page lacks. */
static char **utf8_arguments(int argc, char **ansi)
{
    int n = 0;
    /* Splits the command line again, this time from its wide form. */
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &n);
    char **utf8 = T_MemAlloc(sizeof(char *) * (argc + 1), 0);
    /* Without memory for the table the ANSI arguments serve in its place. */
    if (!utf8) return ansi;
    for (int k = 0; k < argc; k++) {
        /* The ANSI text stands in wherever the conversion below is impossible or fails. */
        utf8[k] = ansi[k];
        /* The wide text is used only if both splits give the same count; otherwise wide[k] and
           ansi[k] might be different arguments. */
        if (wide && n == argc) {
            /* The length -1 makes the size include the terminator, so text needs no extra byte. */
            int size = WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, NULL, 0, NULL, NULL);
            char *text = size > 0 ? T_MemAlloc(size, 0) : NULL;
            if (text && WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, text, size, NULL, NULL) > 0) utf8[k] = text;
        }
    }
    utf8[argc] = NULL;
    /* The wide strings share one block with their table, so a single release is enough. */
    if (wide) LocalFree(wide);
    return utf8;
}

int main(int argc, char **argv)
{
    tool_args args = {argc, argv, utf8_arguments(argc, argv)};
    /* bytes as the commands write them: line feeds stay line feeds */
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    /* Running without a command is a usage error, unlike asking for help, which ends with TOOL_OK. */
    if (argc < 2) {
        general_help(stderr);
        return TOOL_USAGE;
    }
    const char *name = args.utf8[1];
    if (!strcmp(name, "--help") || !strcmp(name, "-h") || !strcmp(name, "help")) {
        /* "help convert" prints that command's text; an unknown name drops to the general help. */
        if (argc > 2 && strcmp(name, "help") == 0 && tool_help(args.utf8[2], stdout)) return TOOL_OK;
        general_help(stdout);
        return TOOL_OK;
    }
    if (!strcmp(name, "--version") || !strcmp(name, "-V")) {
        printf("nuvtool %s\n", NUVKIT32_VERSION_STRING);
        return TOOL_OK;
    }
    for (int k = 0; k < command_count; k++)
        if (!strcmp(commands[k].name, name)) {
            /* --help wins over the command wherever it stands before "--", even where an option
               would expect a value. After "--" it is an ordinary operand. */
            for (int j = 2; j < argc && strcmp(args.utf8[j], "--"); j++)
                if (!strcmp(args.utf8[j], "--help")) {
                    fputs(commands[k].usage, stdout);
                    return TOOL_OK;
                }
            /* 2 is the index of the first argument after the command name. */
            return commands[k].run(&args, 2);
        }
    fprintf(stderr, "nuvtool: unknown command '%s'\nTry 'nuvtool --help'.\n", name);
    return TOOL_USAGE;
}
