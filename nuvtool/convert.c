/*
 * nuvtool convert and nuvtool case: the streaming commands.
 *
 * convert keeps one transcoding trace per input so that the phrase rules of
 * the simplified/traditional conversion see the same neighbours as in one
 * whole-text conversion, whatever the chunk boundaries.
 */
#include <stdlib.h>
#include <string.h>

#include "stream.h"

/* Runs convert and case as streams: a command parses its arguments, fills a stream_ops table with
   callbacks, opens the output and passes both with its context to run_inputs, which sends the
   inputs in operand order through stream_run. For convert the context is a converter, whose trace
   the multibyte callbacks change as text flows while the other fields stay as parsed. The mb_
   callbacks serve pairs of charset ids 0 to 3, the sub_ ones any pair with a charsub. A step
   returns the source bytes it consumed and sets *written, or returns 0 to refuse. */
enum { REPLACE_SQUARE, REPLACE_REFERENCE, REPLACE_NONE };

typedef struct converter {
    unsigned int from, to;
    unsigned int flags;    /* Chinese direction and TRANS_BIG5EXACT */
    int replace;
    tagS_TransTrace trace;
} converter;

/* The square is the library's own default, so it needs no flag. */
static unsigned int replace_flags(const converter *c)
{
    return c->replace == REPLACE_NONE ? TRANS_NOREPLACE : c->replace == REPLACE_REFERENCE ? TRANS_REFERENCE : 0;
}

/* ---- multibyte to multibyte: the library's transcoding --------------------------- */

static long mb_text(void *context, char *text, char *out, long room)
{
    converter *c = context;
    /* One is taken off the result, so 1 means a success with empty output, while 0 and below
       become the failure value -1. */
    long r = T_TranslateText(text, c->from, out, c->to, c->flags | replace_flags(c), room);
    return r > 0 ? r - 1 : -1;
}

/* A character that BIG5 holds only as a best fit, refused under --exact-big5:
 * the library then writes nothing, so the replacement is ours. Returns the
 * character's length, 0 when the source bytes do not decode. */
static int exact_replacement(converter *c, char *s, char *out, int *written)
{
    unsigned int length = 0;
    unsigned long code = T_LocalToUnicode(s, &length, c->from);
    /* A step of length 0 would make no progress, so it counts as not decoded. */
    if (!code || !length) return 0;
    /* The reference is decimal: U+20AC becomes &#8364;. */
    if (c->replace == REPLACE_REFERENCE) sprintf(out, "&#%lu;", code);
    else T_UnicodeToBIG5(0x25A1, out); /* the white square */
    *written = (int)strlen(out);
    return (int)length;
}

/* As one step of T_TranslateText: a reference is the second attempt. */
static int mb_step(void *context, char *s, char *out, int *written)
{
    converter *c = context;
    /* Under square the library substitutes by itself. The other modes forbid that, so that a
       refusal shows up here as a zero length or an empty output. */
    unsigned int flags = c->flags | (c->replace == REPLACE_SQUARE ? 0 : TRANS_NOREPLACE);
    int n = T_TranslateCode(s, c->from, out, c->to, flags, &c->trace);
    if (n && out[0]) {
        *written = (int)strlen(out);
        return n;
    }
    /* On success n becomes the source length from exact_replacement, which is what the caller has
       to skip. */
    if (c->replace != REPLACE_NONE && (c->flags & TRANS_BIG5EXACT) && (n = exact_replacement(c, s, out, written)))
        return n;
    if (c->replace == REPLACE_REFERENCE) {
        /* This attempt passes neither the Chinese direction nor the trace, so writing a reference
           leaves the phrase state as the first attempt left it. */
        n = T_TranslateCode(s, c->from, out, c->to, TRANS_REFERENCE, NULL);
        *written = (int)strlen(out);
        return n;
    }
    return 0; /* refused, or nothing the target can hold */
}

/* An all-zero trace is also what cmd_convert starts with. */
static void mb_restart(void *context)
{
    converter *c = context;
    memset(&c->trace, 0, sizeof c->trace);
}

/* Keeps the trace's position in step when the text shifts by delta bytes. Zero means no position
   is held and must stay zero. */
static void mb_moved(void *context, long delta)
{
    converter *c = context;
    if (c->trace.expected) c->trace.expected += delta;
}

static int mb_failed_length(void *context, char *s)
{
    converter *c = context;
    unsigned int length = 0;
    /* Ids outside 1 to 3 and bytes that do not decode both give 0, so a nonzero result is the
       length of a decoded character. */
    if (c->from >= 1 && c->from <= 3 && T_LocalToUnicode(s, &length, c->from)) return (int)length;
    return 0;
}

/* ---- charsubs: byte by byte through the library's charsub functions -------------- */

/* The character at s (length n, charset from 0 to 3) into charsub to. */
static int to_charsub(const converter *c, char *s, unsigned int n, unsigned int from, char *out, int *written)
{
    /* The conversion works in place and the terminator goes to one[n], so n must be below 16. */
    char one[16];
    memcpy(one, s, n);
    one[n] = '\0';
    long r = T_RevertCharsub(one, from, c->to, sizeof one, c->replace == REPLACE_REFERENCE ? TRANS_REFERENCE : 0);
    if (r > 0) {
        /* A reference takes several bytes, so r rather than 1 is copied. */
        memcpy(out, one, (size_t)r);
        *written = (int)r;
        return 1;
    }
    /* Under reference the library has had its attempt above, and under none the character must be
       refused. */
    if (c->replace != REPLACE_SQUARE) return 0;
    out[0] = '?'; /* a single-byte charset holds no square */
    *written = 1;
    return 1;
}

static int sub_step(void *context, char *s, char *out, int *written)
{
    converter *c = context;
    /* Unsigned, since a plain char may be negative and would then pass the ASCII test below. */
    unsigned char b = (unsigned char)*s;
    if (b < 0x80) { /* ASCII is common to every charset */
        out[0] = (char)b;
        *written = 1;
        return 1;
    }
    /* One side is a charsub whenever this step is in use, so a multibyte source implies a charsub
       target. */
    if (!tool_is_charsub(c->from)) {
        unsigned int n = 1;
        T_CodeToSequence(s, &n, c->from);
        /* At least one byte is consumed, so that a broken sequence cannot stall the step. */
        if (!n) n = 1;
        return to_charsub(c, s, n, c->from, out, written) ? (int)n : 0;
    }
    if (!tool_is_charsub(c->to)) {
        if (!T_TranslateCharsub(b, c->from, out, c->to, replace_flags(c) | (c->flags & TRANS_BIG5EXACT)) || !out[0])
            return 0;
        *written = (int)strlen(out);
        return 1;
    }
    /* charsub to charsub through UTF-8 */
    char utf8[16];
    /* Without TRANS_NOREPLACE an undefined byte could come back as a substitute and be converted
       as if it were real text. */
    if (T_TranslateCharsub(b, c->from, utf8, 3, TRANS_NOREPLACE) && utf8[0])
        return to_charsub(c, utf8, (unsigned int)strlen(utf8), 3, out, written);
    /* The byte has no UTF-8 form, so a reference can only name the byte itself, in hex: 0x81 gives
       the six characters &#x81;. */
    if (c->replace == REPLACE_NONE) return 0;
    *written = c->replace == REPLACE_REFERENCE ? sprintf(out, "&#x%x;", b) : (out[0] = '?', 1);
    return 1;
}

static void sub_restart(void *context) { (void)context; }

/* A charsub character is one byte, so its length is known even when it does not convert. */
static int sub_failed_length(void *context, char *s)
{
    converter *c = context;
    return tool_is_charsub(c->from) ? 1 : mb_failed_length(context, s);
}

/* ---- the commands ------------------------------------------------------------------ */

/* The operands among the arguments: options may stand anywhere before "--". */
typedef struct inputs {
    /* at holds argument indices, not strings, so that an operand can be looked up in both
       args->utf8 and args->ansi. The array belongs to the command. */
    int *at, count;
} inputs;

/* What is not an option of the command: "--" and the operands after it, an
 * unknown option (a usage error), or one operand. */
static int take_operand(const tool_args *args, int *i, inputs *files, const char *cmd)
{
    const char *a = args->utf8[*i];
    if (!strcmp(a, "--")) {
        /* What follows "--" is taken unexamined, so a file name may begin with a dash. */
        for (++*i; *i < args->argc && files->count < 256; ++*i) files->at[files->count++] = *i;
    } else if (a[0] == '-' && a[1]) {
        return tool_usage(cmd, "unknown option '%s'", a);
    } else if (files->count == 256) {
        return tool_usage(cmd, "more than 256 files");
    } else {
        files->at[files->count++] = (*i)++;
    }
    return TOOL_OK;
}

/* Takes over the open output and closes it on success and failure alike. Inputs are opened one at
   a time, and the first failure ends the run. */
static int run_inputs(const tool_args *args, inputs files, const stream_ops *ops, void *context,
                      tool_output *out, const char *cmd)
{
    unsigned __int64 total = 0, done = 0;
    int status = TOOL_OK;
    for (int k = 0; k < files.count; k++) {
        tagS_FileStatus st;
        const char *path = args->ansi[files.at[k]];
        /* Standard input and files without a status add nothing, so total can be less than what is
           read. */
        if (strcmp(path, "-") && T_GetFileStatus(path, &st, 0)) total += st.size;
    }
    /* Without operands the loop still runs once, and the NULL path selects standard input. */
    for (int k = 0; k < (files.count ? files.count : 1) && status == TOOL_OK; k++) {
        tool_input in;
        if (!tool_open_input(&in, files.count ? args->ansi[files.at[k]] : NULL, cmd)) {
            status = TOOL_FAIL;
            break;
        }
        status = stream_run(ops, context, &in, out, cmd, total, &done);
        tool_close_input(&in);
    }
    stream_progress_end();
    /* Closing can reveal a failed write, which must turn an otherwise good status into TOOL_FAIL. */
    if (!tool_close_output(out, cmd)) status = TOOL_FAIL;
    return status;
}

int cmd_convert(const tool_args *args, int i)
{
    const char *cmd = "convert", *from = NULL, *to = NULL, *output = NULL, *value;
    converter c;
    stream_ops ops;
    /* chinese is the index of the direction option; 0 can mean none because main starts the
       arguments at 2. progress stays -1 unless the option is given. */
    int chinese = 0, progress = -1, exact = 0, r;
    int operands[256];
    inputs files = {operands, 0};
    memset(&c, 0, sizeof c);
    c.replace = REPLACE_SQUARE;
    while (i < args->argc) {
        const char *a = args->utf8[i];
        /* tool_option gives 1 when it consumed the option, 0 when the argument is another one, and
           -1 after printing a usage error. */
        if ((r = tool_option(args, &i, "-f", "--from", &value, cmd)) != 0) {
            if (r < 0) return TOOL_USAGE;
            from = value;
        } else if ((r = tool_option(args, &i, "-t", "--to", &value, cmd)) != 0) {
            if (r < 0) return TOOL_USAGE;
            to = value;
        } else if ((r = tool_option(args, &i, "-o", "--output", &value, cmd)) != 0) {
            if (r < 0) return TOOL_USAGE;
            /* File functions get the ANSI spelling. i has already moved past the option, as
               tool_ansi_value expects. */
            output = tool_ansi_value(args, i, value);
        } else if ((r = tool_option(args, &i, NULL, "--replace", &value, cmd)) != 0) {
            if (r < 0) return TOOL_USAGE;
            if (!strcmp(value, "square")) c.replace = REPLACE_SQUARE;
            else if (!strcmp(value, "reference")) c.replace = REPLACE_REFERENCE;
            else if (!strcmp(value, "none")) c.replace = REPLACE_NONE;
            else return tool_usage(cmd, "unknown replacement '%s' (square, reference or none)", value);
        } else if (!strcmp(a, "--s2t") || !strcmp(a, "--t2s") || !strcmp(a, "--keep")) {
            /* Repeating the same option is accepted: --s2t --s2t passes, --s2t --keep is refused. */
            if (chinese && strcmp(a, args->utf8[chinese]))
                return tool_usage(cmd, "%s and %s exclude each other", args->utf8[chinese], a);
            chinese = i++;
        } else if (!strcmp(a, "--exact-big5")) {
            exact = 1;
            i++;
        } else if (!strcmp(a, "--progress")) {
            progress = 1;
            i++;
        } else if ((r = take_operand(args, &i, &files, cmd)) != TOOL_OK) {
            return r;
        }
    }
    if (!from || !to) return tool_usage(cmd, "both -f FROM and -t TO are needed");
    /* The second argument tells reading from writing: GBK is accepted for -f and refused for -t. */
    if (!tool_charset(from, 1, &c.from) || !tool_charset(to, 0, &c.to)) return TOOL_USAGE;
    if (chinese) {
        const char *a = args->utf8[chinese];
        c.flags = !strcmp(a, "--s2t") ? TRANS_TRADITIONAL : !strcmp(a, "--t2s") ? TRANS_SIMPLIFIED : TRANS_NOCONVERT;
        if (c.flags == TRANS_SIMPLIFIED && c.to == 2)
            return tool_usage(cmd, "--t2s cannot write BIG5, which holds traditional Chinese");
        if (c.flags != TRANS_NOCONVERT && (tool_is_charsub(c.from) || tool_is_charsub(c.to)))
            return tool_usage(cmd, "%s needs GB18030, BIG5 or UTF-8 on both sides", a);
    }
    /* Must follow the checks above, which compare c.flags for equality with a single direction. */
    if (exact) c.flags |= TRANS_BIG5EXACT;

    /* The charsub branch sets neither text nor moved, so they have to be null from here. */
    memset(&ops, 0, sizeof ops);
    /* A charsub source is passed as 0, the id of plain bytes. */
    ops.charset = tool_is_charsub(c.from) ? 0 : c.from;
    ops.progress = progress;
    if (tool_is_charsub(c.from) || tool_is_charsub(c.to)) {
        ops.step = sub_step;
        ops.restart = sub_restart;
        ops.failed_length = sub_failed_length;
    } else {
        ops.text = mb_text;
        ops.step = mb_step;
        ops.restart = mb_restart;
        ops.moved = mb_moved;
        ops.failed_length = mb_failed_length;
    }
    /* creating the output would empty an input before it is read */
    for (int k = 0; output && k < files.count; k++) {
        tagS_ContrastFile same;
        memset(&same, 0, sizeof same);
        T_ContrastFile(args->ansi[files.at[k]], output, &same);
        if (same.sameFile) return tool_usage(cmd, "the output %s is also an input", output);
    }
    tool_output out;
    /* Opened after the last usage check, so a mistaken command line leaves an existing output file
       as it was. */
    if (!tool_open_output(&out, output, cmd)) return TOOL_FAIL;
    return run_inputs(args, files, &ops, &c, &out, cmd);
}

/* ---- case -------------------------------------------------------------------------- */

typedef struct caser {
    unsigned int charset;
    /* 1 for upper, 0 for lower, -1 until an option is seen. */
    int upper;
} caser;

static long case_text(void *context, char *text, char *out, long room)
{
    caser *k = context;
    size_t n = strlen(text);
    /* The case functions work in place, so the text is copied first, terminator included; room
       must exceed its length. */
    memcpy(out, text, n + 1);
    int r = k->upper ? T_ToUpperStr(out, (int)room, k->charset) : T_ToLowerStr(out, (int)room, k->charset);
    /* Unlike in mb_text, the result is passed on without taking one off, and 0 is a success. */
    return r < 0 ? -1 : r;
}

static int case_step(void *context, char *s, char *out, int *written)
{
    caser *k = context;
    unsigned int n = 1;
    T_CodeToSequence(s, &n, k->charset);
    if (!n) n = 1;
    memcpy(out, s, n);
    out[n] = '\0';
    /* The library may use 32 bytes here, so out must have that much space even for a one-byte
       character. */
    int r = k->upper ? T_ToUpperStr(out, 32, k->charset) : T_ToLowerStr(out, 32, k->charset);
    if (r < 0) return 0;
    *written = r;
    return (int)n;
}

static void case_restart(void *context) { (void)context; }

int cmd_case(const tool_args *args, int i)
{
    const char *cmd = "case", *value;
    caser k = {3, -1};
    stream_ops ops;
    int r, operands[256];
    inputs files = {operands, 0};
    while (i < args->argc) {
        const char *a = args->utf8[i];
        if ((r = tool_option(args, &i, "-c", "--charset", &value, cmd)) != 0) {
            if (r < 0 || !tool_charset(value, 1, &k.charset)) return TOOL_USAGE;
        } else if (!strcmp(a, "--upper") || !strcmp(a, "--lower")) {
            /* The third character tells the two apart: 'u' in --upper, 'l' in --lower. */
            int upper = a[2] == 'u';
            if (k.upper >= 0 && k.upper != upper) return tool_usage(cmd, "--upper and --lower exclude each other");
            k.upper = upper;
            i++;
        } else if ((r = take_operand(args, &i, &files, cmd)) != TOOL_OK) {
            return r;
        }
    }
    if (k.upper < 0) return tool_usage(cmd, "--upper or --lower is needed");
    /* case sets neither moved nor failed_length, which stay null. */
    memset(&ops, 0, sizeof ops);
    ops.text = case_text;
    ops.step = case_step;
    ops.restart = case_restart;
    ops.charset = k.charset;
    ops.progress = 0;
    tool_output out;
    if (!tool_open_output(&out, NULL, cmd)) return TOOL_FAIL;
    return run_inputs(args, files, &ops, &k, &out, cmd);
}
