// Text lines and profiles (sections of key = value items) on top of the
// buffered file handle. The line reader works straight on the handle's buffer.
#include <stdio.h>
#include <string.h>

#include "charstep.h"
#include "filebuf.h"

// Reads and writes text lines on a file handle and parses profiles on top of them. Profile lines
// pass through next_profile_line, which counts them, and classify, which sorts them into comments,
// heads and items. A caller first finds a section with the section functions and then takes its
// items one by one until the result is 0, which leaves the next head unread. Position and line
// number live in the handle, so whatever moves backwards has to restore both, or error texts would
// name the wrong line.
static const char kModule[] = "..\\..\\source\\kit\\filepath";

namespace {

enum {
    kMarkWriteLine = 8, kMarkWriteLineEx = 9, kMarkReadLine = 12, kMarkReadLineEx = 13,
    kMarkReadSect = 19, kMarkReadItem = 20, kMarkSaveSite = 21, kMarkSeekSite = 22,
};

// Profile lines hold at most 1023 bytes; one more byte of room lets the line
// reader see the line feed of a line of exactly that length, so that only
// longer lines come back incomplete.
constexpr int kProfileLine = 1025;

// Removes carriage returns from n bytes in place; returns the bytes left.
int drop_returns(char *p, int n)
{
    // Bytes before the first carriage return stay where they are, so text without any is not
    // copied. From a\rb\r two bytes remain.
    char *cr = static_cast<char *>(memchr(p, '\r', n));
    if (!cr) return n;
    char *out = cr;
    for (char *in = cr; in < p + n; ++in)
        if (*in != '\r') *out++ = *in;
    return static_cast<int>(out - p);
}

// Whether the backslash ending the stored bytes continues the line: it must be
// a character of its own, right after a one-byte character that is not itself
// a backslash, or be the only byte.
bool continues(const char *text, int stored, unsigned int charset)
{
    if (stored == 1) return true;
    int pos = 0;
    while (pos < stored - 1) {
        const int step = nuv::char_step(text, pos, stored, charset);
        if (pos == stored - 2) return step == 1 && text[pos] != '\\';
        pos += step;
    }
    return false;
}

// Reads one line into buffer (size >= 2); joins backslash-continued lines when
// join is set. Result as T_ReadFileLine.
unsigned read_line(tagHTFILE *f, char *buffer, int size, int *complete, bool join, unsigned int charset)
{
    f->error = 0;
    if (!nuv::filebuf::flush(f)) return 0;
    if (complete) *complete = 0;
    int stored = 0;
    bool at_end = false;
    for (;;) {
        const int room = size - 1 - stored;
        // The buffer is full, so complete stays 0 and the rest remains unread. With size 4, abcdef
        // arrives as abc, then def, then an empty complete line for the line feed.
        if (room == 0) break;
        if (!f->buffer) { // memory-backed: byte by byte
            const int c = T_ReadFileChar(f);
            if (c < 0) {
                if (!T_EndOfFile(f)) {
                    buffer[stored] = '\0';
                    return 0;
                }
                at_end = true;
                if (complete) *complete = 1;
                break;
            }
            if (c == '\n') {
                if (join && stored > 0 && buffer[stored - 1] == '\\' && continues(buffer, stored, charset)) {
                    --stored;
                    continue;
                }
                if (complete) *complete = 1;
                break;
            }
            if (c != '\r') buffer[stored++] = static_cast<char>(c);
            continue;
        }
        if (f->unread == 0) {
            if (!nuv::filebuf::fill(f, 1)) {
                buffer[stored] = '\0';
                return 0;
            }
            // A successful fill that brings nothing means the end of the file. A last line without
            // a line feed still counts as complete.
            if (f->unread == 0) {
                f->end_state = 2;
                at_end = true;
                if (complete) *complete = 1;
                break;
            }
        }
        char *p = reinterpret_cast<char *>(f->buffer + f->consumed);
        const int avail = f->unread < static_cast<unsigned long>(room) ? static_cast<int>(f->unread) : room;
        const char *nl = static_cast<const char *>(memchr(p, '\n', avail));
        const int seg = nl ? static_cast<int>(nl - p) : avail;
        memcpy(buffer + stored, p, seg);
        // Dropped carriage returns free their room again, and a backslash before \r\n ends up as
        // the last stored byte, where the check for continued lines looks.
        stored += drop_returns(buffer + stored, seg);
        f->consumed += seg;
        f->unread -= seg;
        if (!nl) continue;
        // Steps over the line feed, which is not stored.
        ++f->consumed;
        --f->unread;
        if (join && stored > 0 && buffer[stored - 1] == '\\' && continues(buffer, stored, charset)) {
            --stored;
            continue;
        }
        if (complete) *complete = 1;
        break;
    }
    buffer[stored] = '\0';
    return stored == 0 && at_end ? 0 : static_cast<unsigned>(stored) + 1;
}

// Reads and drops the rest of a line that did not fit, so that the reader
// stands on the next line.
void skip_rest(tagHTFILE *f)
{
    char scrap[256];
    int complete = 0;
    // Ends as well when read_line returns 0, so a read failure cannot keep it looping.
    while (!complete && read_line(f, scrap, sizeof scrap, &complete, false, 0)) {
    }
}

// Trims white space at both ends of [*text, *text + *n).
void trim(const char **text, int *n)
{
    int valid = 0;
    const int offset = T_GetValidStrOffset(const_cast<char *>(*text), *n, &valid);
    // A negative offset is taken as nothing but white space; text itself then stays where it was.
    if (offset < 0) {
        *n = 0;
        return;
    }
    *text += offset;
    *n = valid;
}

// The section reader passes over an empty_head like a comment, whereas the item reader takes it as
// the end of the section.
enum class LineKind { comment, head, empty_head, bad_head, item };

// What a profile line is; for heads, name receives the trimmed name.
LineKind classify(const char *line, int length, const char **name, int *name_length)
{
    // The # has to be the very first byte; with blanks before it the line is classified as an
    // item.
    if (length == 0 || line[0] == '#') return LineKind::comment;
    const char *p = line;
    int n = length;
    trim(&p, &n);
    if (n == 0) return LineKind::comment;
    if (p[0] != '[') return LineKind::item;
    // Also catches a lone [, whose name length would otherwise be -1.
    if (n < 2 || p[n - 1] != ']') return LineKind::bad_head;
    *name = p + 1;
    *name_length = n - 2;
    // The name points into line and is not terminated. For [ abc ] it is abc with length 3.
    trim(name, name_length);
    return *name_length ? LineKind::head : LineKind::empty_head;
}

bool copy_line(tagHTFILE *copy, const char *line)
{
    // Without a copy file there is nothing to do, and that counts as success.
    return !copy || T_WriteFileLineEx(copy, line, 1) != 0;
}

// Reads one profile line and counts it; -1 on a failure (recorded), 0 at the end.
int next_profile_line(tagHTFILE *f, char *line, int *length)
{
    int complete = 0;
    const unsigned r = T_ReadFileLine(f, line, kProfileLine, &complete);
    if (r == 0) return T_EndOfFile(f) ? 0 : -1;
    // Counted before the length check, so the error text names the line that is too long.
    ++f->line_no;
    if (!complete) {
        T_SetProfileError(f, NUV_E_PROFILE);
        // Leaves the reader on the next line, so a caller may go on after the error.
        if (!complete) skip_rest(f);
        return -1;
    }
    *length = static_cast<int>(r - 1);
    return 1;
}

bool equals_word(const char *text, int n, const char *word)
{
    // The lengths are compared first, so ONE does not match ON.
    return static_cast<int>(strlen(word)) == n && TSTRNCMPI(text, word, n) == 0;
}

} // namespace

extern "C" {

unsigned NUVCALL T_ReadFileLine(tagHTFILE *f, char *buffer, int size, int *complete)
{
    if (!f || !buffer || size < 2) {
        NUV_MARK(NUV_E_INVALID, kMarkReadLine);
        return 0;
    }
    return read_line(f, buffer, size, complete, false, 0);
}

unsigned NUVCALL T_ReadFileLineEx(tagHTFILE *f, char *buffer, int size, int *complete, unsigned int charset)
{
    if (!f || !buffer || size < 2) {
        NUV_MARK(NUV_E_INVALID, kMarkReadLineEx);
        return 0;
    }
    return read_line(f, buffer, size, complete, true, charset);
}

unsigned NUVCALL T_WriteFileLine(tagHTFILE *f, char const *text)
{
    if (!f || !text) {
        NUV_MARK(NUV_E_INVALID, kMarkWriteLine);
        return 0;
    }
    const unsigned long n = static_cast<unsigned long>(strlen(text));
    // Writes a bare line feed and leaves the text as it is, unlike T_WriteFileLineEx.
    if (!nuv::filebuf::write(f, text, n) || !nuv::filebuf::write(f, "\n", 1)) return 0;
    return n + 1;
}

unsigned NUVCALL T_WriteFileLineEx(tagHTFILE *f, char const *text, int line_end)
{
    if (!f || !text) {
        NUV_MARK(NUV_E_INVALID, kMarkWriteLineEx);
        return 0;
    }
    if (!nuv::filebuf::write(f, nullptr, 0)) return 0;
    // Line feeds become carriage return and line feed; carriage returns go.
    char out[512];
    int used = 0;
    unsigned written = 0;
    for (const char *p = text;; ++p) {
        // One pass adds up to two bytes, so the 512 bytes are written out once 511 are used. The
        // same branch writes what is left at the end of the text.
        if (used > static_cast<int>(sizeof out) - 2 || !*p) {
            if (used && !nuv::filebuf::write(f, out, used)) return 0;
            written += used;
            used = 0;
            if (!*p) break;
        }
        if (*p == '\r') continue;
        if (*p == '\n') out[used++] = '\r';
        out[used++] = *p;
    }
    // Text that produced no bytes gets a line end even if none was asked for, so 0 is returned
    // only on failure. The text a\nb with line_end set gives 6 bytes.
    if (line_end || written == 0) {
        if (!nuv::filebuf::write(f, "\r\n", 2)) return 0;
        written += 2;
    }
    return written;
}

// Returns 1 with the name of the next section, 0 at the end and -1 on failure. Lines passed on the
// way go to copy, but the head that was found does not.
int NUVCALL T_ReadProfileSect(tagHTFILE *f, char *name, int size, tagHTFILE *copy)
{
    if (!name || size <= 0) {
        NUV_MARK(NUV_E_INVALID, kMarkReadSect);
        return -1;
    }
    char line[kProfileLine];
    for (;;) {
        int length = 0;
        const int r = next_profile_line(f, line, &length);
        if (r <= 0) return r;
        const char *head = nullptr;
        int head_length = 0;
        switch (classify(line, length, &head, &head_length)) {
        case LineKind::bad_head:
            T_SetProfileError(f, NUV_E_PROFILE_LINE);
            return -1;
        case LineKind::head:
            // The name needs a byte for its terminator, so a length equal to size is refused.
            if (head_length >= size) {
                T_SetProfileError(f, NUV_E_PROFILE);
                return -1;
            }
            memcpy(name, head, head_length);
            name[head_length] = '\0';
            return 1;
        default:
            if (!copy_line(copy, line)) return -1;
            break;
        }
    }
}

// Searches from the current position to the end and does not start over, so a repeated call finds
// a later section of the same name.
int NUVCALL T_SeekProfileSect(tagHTFILE *f, char const *name)
{
    if (!name || !*name) return 0;
    // A head has at most 1021 bytes between its brackets, so this room is always enough.
    char head[1024];
    for (;;) {
        const int r = T_ReadProfileSect(f, head, sizeof head, nullptr);
        if (r != 1) return r;
        if (TSTRCMPI(head, name) == 0) return 1;
    }
}

// On entry size holds the room in buffer; on success it becomes the offset of the value, so it has
// to be set again before each call. The result is 1 for text, 2 for a boolean, 3 for a number, 0
// at the end of the section or file, and -1 on failure.
int NUVCALL T_ReadProfileItem(tagHTFILE *f, char *buffer, int *size, int *boolean, unsigned long *number,
                              tagHTFILE *copy)
{
    if (!buffer || !size || *size <= 0) {
        NUV_MARK(NUV_E_INVALID, kMarkReadItem);
        return -1;
    }
    char line[kProfileLine];
    for (;;) {
        // Remembered before the line is read, so that a head can be handed back.
        unsigned __int64 start = 0;
        if (!T_GetFileOffset(f, &start)) return -1;
        int length = 0;
        const int r = next_profile_line(f, line, &length);
        if (r <= 0) return r;
        const char *head = nullptr;
        int head_length = 0;
        const LineKind kind = classify(line, length, &head, &head_length);
        if (kind == LineKind::comment) {
            if (!copy_line(copy, line)) return -1;
            continue;
        }
        if (kind != LineKind::item) {
            // The next section begins: leave its head for the section reader.
            const unsigned long line_no = f->line_no;
            if (!T_SeekFile(f, start)) return -1;
            // One less, because the section reader will count the head again.
            f->line_no = line_no - 1;
            return 0;
        }
        // The first = divides the line, so the value may contain more of them.
        const char *eq = static_cast<const char *>(memchr(line, '=', length));
        const char *key = line;
        int key_length = eq ? static_cast<int>(eq - line) : 0;
        trim(&key, &key_length);
        if (!eq || key_length == 0) {
            T_SetProfileError(f, NUV_E_PROFILE_LINE);
            return -1;
        }
        const char *value = eq + 1;
        int value_length = static_cast<int>(line + length - value);
        trim(&value, &value_length);
        // Key, value and a terminator for each must fit: port = 80 needs 8 bytes and is stored as
        // port, a zero byte, 80 and another zero byte, with size set to 5.
        if (key_length + 1 >= *size || key_length + 1 + value_length >= *size) {
            T_SetProfileError(f, NUV_E_PROFILE);
            return -1;
        }
        memcpy(buffer, key, key_length);
        buffer[key_length] = '\0';
        char *stored = buffer + key_length + 1;
        memcpy(stored, value, value_length);
        stored[value_length] = '\0';
        *size = key_length + 1;

        if (boolean) {
            static const char *const kTrue[] = {"TRUE", "YES", "ON"};
            static const char *const kFalse[] = {"FALSE", "NO", "OFF"};
            for (int i = 0; i < 3; ++i) {
                // The comma operator sets the flag first and then returns 2.
                if (equals_word(stored, value_length, kTrue[i])) return *boolean = 1, 2;
                if (equals_word(stored, value_length, kFalse[i])) return *boolean = 0, 2;
            }
        }
        // Reached when the value is none of the boolean words; an empty value stays text.
        if (number && value_length > 0) {
            char *digits = stored;
            int digits_length = value_length;
            const bool negative = *digits == '-';
            if (*digits == '-' || *digits == '+') ++digits, --digits_length;
            unsigned long v = 0;
            // A sign without digits is text. A minus sign wraps in unsigned arithmetic, so -5 is
            // delivered as 4294967291.
            if (digits_length > 0 && T_IsDigitalStr(digits, digits_length, 0) &&
                T_GetDigitalValue(digits, digits_length, 0, 0xFFFFFFFFul, &v, nullptr)) {
                *number = negative ? 0ul - v : v;
                return 3;
            }
        }
        return 1;
    }
}

// A handle has one saved site, and saving again replaces it.
int NUVCALL T_SaveProfileSite(tagHTFILE *f)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkSaveSite);
        return 0;
    }
    f->saved_site = nuv::filebuf::position(f);
    f->saved_line_no = f->line_no;
    return 1;
}

int NUVCALL T_SeekProfileSite(tagHTFILE *f)
{
    if (!f) {
        NUV_MARK(NUV_E_INVALID, kMarkSeekSite);
        return 0;
    }
    if (!nuv::filebuf::seek(f, f->saved_site)) return 0;
    // Restored only after the seek worked, so the number keeps matching the position.
    f->line_no = f->saved_line_no;
    return 1;
}

void NUVCALL T_SetProfileError(tagHTFILE *f, unsigned long code)
{
    if (!f) return;
    // The 128 bytes cover the fixed words, the line number and the terminator around the file
    // name.
    const size_t size = strlen(f->name) + 128;
    char *text = static_cast<char *>(T_MemAlloc(static_cast<unsigned int>(size), 0));
    // When memory runs out the profile code is not recorded; callers still return their failure
    // value.
    if (!text) return;
    snprintf(text, size, "the line %lu in \"%s\"", f->line_no, f->name);
    NUV_ERROR(code, text);
    T_MemFree(text);
}

} // extern "C"
