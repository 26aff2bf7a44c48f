// Charsubs: the single-byte ISO 8859 parts and Windows code pages 1250 to
// 1258, converted byte by byte to and from Unicode and the multibyte
// charsets, whole texts in place, and charset names as mail and web pages
// write them.
#include <climits>
#include <cstring>
#include <iterator>

#include "kitbase.h"
#include "charset.h"
#include "transcode.h"

// Routes each conversion through a Unicode code point, with 0 meaning that there is none. An
// identifier is first mapped to a table row, which the two code point lookups share; the
// single-character functions pair those lookups with the encoders and decoders of charset.h. The
// two text functions call these character by character, build the result in a work buffer and copy
// it over the caller's text only once the source's NUL is reached, so a failed conversion leaves
// the text as it was. The name parser yields the identifiers that the others accept.
static const char kModule[] = "..\\..\\source\\core\\charsub";

namespace {

#include "charsub_tables.inc"

typedef unsigned char byte;

constexpr long kStackBuffer = 4096;

// Row of the charsub in the tables, -1 for an identifier that is none.
int charsub_row(unsigned int charsub)
{
    // The three identifier ranges are packed without gaps: 1001 to 1011 give rows 0 to 10, 1013 to
    // 1016 give 11 to 14, and 1250 to 1258 give 15 to 23. 1012 has no row.
    if (charsub >= 1001 && charsub <= 1011) return static_cast<int>(charsub - 1001);
    if (charsub >= 1013 && charsub <= 1016) return static_cast<int>(charsub - 1013 + 11);
    if (charsub >= 1250 && charsub <= 1258) return static_cast<int>(charsub - 1250 + 15);
    return -1;
}

bool multibyte(unsigned int charset) { return charset >= 1 && charset <= 3; }

// Terminates the output even when nothing was encoded, so out needs five bytes: four for the
// longest character and one for the NUL. Charset 0 gives 0 here, although local_encode would
// accept it.
int encode(unsigned long code, char *out, unsigned int charset)
{
    const int n = multibyte(charset) ? nuv::local_encode(code, reinterpret_cast<byte *>(out), charset) : 0;
    out[n] = '\0';
    return n;
}

// Folds only the text to upper case, so the prefix must be given in capitals. A text shorter than
// the prefix fails at its NUL, before anything past it is read.
bool starts_with(const char *text, const char *prefix)
{
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *prefix) return false;
    }
    return true;
}

const char *skip_dash(const char *p) { return *p == '-' ? p + 1 : p; }

// Work buffer of a charsub text conversion: the stack below 4096 bytes of
// capacity, else the heap.
class WorkBuffer {
public:
    explicit WorkBuffer(long capacity)
        : data_(capacity < kStackBuffer ? stack_
                                        : static_cast<char *>(T_MemAlloc(static_cast<unsigned>(capacity), 0))) {}
    // Only a heap block is freed. data_ may point into the object's own stack_, which is also why
    // copying is ruled out.
    ~WorkBuffer() { if (data_ && data_ != stack_) T_MemFree(data_); }
    char *get() const { return data_; }
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
private:
    char stack_[kStackBuffer];
    char *data_;
};

long capacity_of(const char *text, long size)
{
    // A positive size is the whole capacity, NUL included. Otherwise five bytes are allowed per
    // source byte plus the NUL, so three bytes of text give 16, and the caller's buffer must have
    // room for whatever result is copied back.
    if (size > 0) return size;
    const size_t length = strlen(text);
    // Checked before multiplying, so that length * 5 + 1 cannot overflow a long.
    if (length >= static_cast<size_t>((LONG_MAX - 1) / 5)) return LONG_MAX;
    return static_cast<long>(length) * 5 + 1;
}

} // namespace

unsigned long NUVCALL T_CharsubToUnicode(unsigned long code, unsigned int charsub)
{
    if (code >= 0xFFFFFF80ul) code &= 0xFF; // a negative char widened to 32 bits
    // ASCII comes before the row test, so it maps to itself even for an unknown charsub.
    if (code < 0x80) return code;
    const int row = charsub_row(charsub);
    if (code > 0xFF || row < 0) return 0;
    return kCharsubToUnicode[row][code - 0x80];
}

unsigned long NUVCALL T_UnicodeToCharsub(unsigned long code, unsigned int charsub)
{
    if (code < 0x80) return code;
    const int row = charsub_row(charsub);
    if (code >= 0xFFFF || row < 0) return 0;
    const unsigned short (*rows)[2] = kCharsubFromUnicode[row];
    // Lower-bound search over 128 pairs sorted by code point: lo ends at the first pair not below
    // code. It starts at mid 64; if that pair is too small, lo becomes 65 and the next mid is 96.
    unsigned lo = 0, hi = 128;
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (rows[mid][0] < code) lo = mid + 1; else hi = mid;
    }
    // lo is 128 when every pair is below code, so the bound has to be tested before the pair is
    // read.
    return lo < 128 && rows[lo][0] == code ? rows[lo][1] : 0;
}

// Returns 1 or 0, not a byte count. A null out turns the call into a test of whether the character
// can be converted.
int NUVCALL T_CharsubToCharset(unsigned long code, unsigned int charsub, char *out, unsigned int charset)
{
    char scratch[8];
    if (!out) out = scratch;
    const unsigned long u = T_CharsubToUnicode(code, charsub);
    if (!u) {
        out[0] = '\0';
        return 0;
    }
    return encode(u, out, charset) ? 1 : 0;
}

unsigned long NUVCALL T_CharsetToCharsub(const char *text, unsigned int charset, unsigned int *length,
                                         unsigned int charsub)
{
    unsigned n = 0;
    unsigned long result = 0;
    if (text && multibyte(charset)) {
        const byte *p = reinterpret_cast<const byte *>(text);
        const unsigned long u = nuv::local_decode(p, &n, charset);
        if (u) {
            result = T_UnicodeToCharsub(u, charsub);
        } else {
            n = 1;
            nuv::code_to_sequence(p, &n, charset); // the bytes a failed character spans
        }
    }
    // The length is reported even when the result is 0, so a caller can tell how far to step over
    // a character the charsub lacks. It is 0 for a null text or a charset outside 1 to 3.
    if (length) *length = n;
    return result;
}

int NUVCALL T_TranslateCharsub(unsigned long code, unsigned int charsub, char *out, unsigned int charset,
                               unsigned int flags)
{
    char scratch[8];
    const unsigned long u = T_CharsubToUnicode(code, charsub);
    char *to = out ? out : scratch;
    if (u && encode(u, to, charset) && nuv::held_as_asked(reinterpret_cast<const byte *>(to), u, charset, flags))
        return 1;
    // With no output buffer no replacement is tried, so the result says whether the character
    // itself converts.
    if (!out) return 0;
    // Tested before TRANS_REFERENCE, so it wins when both flags are set. The output is cleared
    // because a form turned down by held_as_asked may already be in it.
    if (flags & TRANS_NOREPLACE) {
        out[0] = '\0';
        return 0;
    }
    if (flags & TRANS_REFERENCE) {
        if (u)
            nuv::write_code_reference(out, u);
        else
            nuv::write_byte_reference(out, static_cast<byte>(code));
        return 1;
    }
    // a charset that cannot hold the square gets nothing: no success then
    nuv::write_square(out, charset);
    return out[0] != '\0';
}

long NUVCALL T_ChangeCharsub(char *text, unsigned int charsub, unsigned int charset, long size,
                             unsigned int flags)
{
    if (!text || !*text) return 0;
    const long capacity = capacity_of(text, size);
    WorkBuffer work(capacity);
    char *out = work.get();
    if (!out) return -2;
    const bool fallback = flags & TRANS_REFERENCE;
    // The first attempt must report failure instead of writing a reference straight into the work
    // buffer, where only five free bytes are assured. The reference is made later in scratch and
    // measured before it is copied.
    if (fallback) flags = (flags & ~TRANS_REFERENCE) | TRANS_NOREPLACE;

    const byte *src = reinterpret_cast<const byte *>(text);
    long written = 0;
    bool failed = false;
    for (; *src; ++src) {
        const long room = capacity - written;
        if (*src < 0x80) {
            // One byte for the character and one kept for the final NUL.
            if (room < 2) break;
            out[written++] = static_cast<char>(*src);
            continue;
        }
        char scratch[16];
        int ok;
        long len;
        // Five bytes hold any encoded character and its NUL, so it is written in place. Nearer the
        // end it goes through scratch: with room 3 a two-byte character fits, with room 2 it stops
        // the loop.
        if (room >= 5) {
            ok = T_TranslateCharsub(*src, charsub, out + written, charset, flags);
            len = static_cast<long>(strlen(out + written));
        } else {
            ok = T_TranslateCharsub(*src, charsub, scratch, charset, flags);
            len = static_cast<long>(strlen(scratch));
            if (ok && len) {
                if (len >= room) break;
                memcpy(out + written, scratch, len);
            }
        }
        if (!ok || !len) {
            if (!fallback) { failed = true; break; }
            // TRANS_NOREPLACE is left out of these flags, as it would suppress the reference.
            ok = T_TranslateCharsub(*src, charsub, scratch, charset, TRANS_REFERENCE | (flags & TRANS_BIG5EXACT));
            len = static_cast<long>(strlen(scratch));
            if (!ok || !len) { failed = true; break; }
            if (len >= room) break;
            memcpy(out + written, scratch, len);
        }
        written += len;
    }
    // A source not used up means the loop broke off: failed marks a character that could not be
    // converted, reported by its position; otherwise the capacity ran out and the start of the
    // text is reported.
    if (*src) {
        if (failed)
            NUV_ERROR(NUV_E_CONVERT2, reinterpret_cast<const char *>(src));
        else
            NUV_ERROR(NUV_E_CONVERT, text);
        return -1;
    }
    out[written] = '\0';
    memcpy(text, out, written + 1);
    return written;
}

// Takes the charset before the charsub, the reverse of T_ChangeCharsub. Returns the new length
// without the NUL, 0 for a null or empty text, -1 when conversion stops early and -2 when there is
// no work buffer.
long NUVCALL T_RevertCharsub(char *text, unsigned int charset, unsigned int charsub, long size,
                             unsigned int flags)
{
    if (!text || !*text) return 0;
    const long capacity = capacity_of(text, size);
    WorkBuffer work(capacity);
    char *out = work.get();
    if (!out) return -2;

    const byte *src = reinterpret_cast<const byte *>(text);
    long written = 0;
    bool failed = false;
    while (*src) {
        const long room = capacity - written;
        if (*src < 0x80) {
            if (room < 2) break;
            out[written++] = static_cast<char>(*src++);
            continue;
        }
        unsigned length = 0;
        if (unsigned long b = T_CharsetToCharsub(const_cast<char *>(reinterpret_cast<const char *>(src)),
                                                 charset, &length, charsub)) {
            if (room < 2) break;
            out[written++] = static_cast<char>(b);
            src += length;
            continue;
        }
        if (!(flags & TRANS_REFERENCE)) { failed = true; break; }
        char reference[16];
        unsigned n = 0;
        // Decoded again because the failed lookup does not tell an invalid sequence from a valid
        // character that the charsub lacks.
        const unsigned long u = multibyte(charset)
            ? nuv::local_decode(src, &n, charset) : 0;
        long len;
        if (!u) {
            len = nuv::write_byte_reference(reference, *src);
            // Only the first byte of an invalid sequence is consumed, so the bytes after it are
            // examined afresh.
            n = 1;
        } else if (u <= 0xFF) {
            // The reference carries the code point, not the source bytes: UTF-8 C3 A9 decodes to
            // E9 with length 2 and becomes one reference to E9.
            len = nuv::write_byte_reference(reference, static_cast<byte>(u));
        } else {
            len = nuv::write_code_reference(reference, u);
        }
        if (len >= room) break;
        memcpy(out + written, reference, len);
        written += len;
        src += n;
    }
    if (*src) {
        if (failed)
            T_SetLastErrorEx(NUV_E_CONVERT2, reinterpret_cast<const char *>(src), charset, kModule, __LINE__);
        else
            T_SetLastErrorEx(NUV_E_CONVERT, text, charset, kModule, __LINE__);
        return -1;
    }
    out[written] = '\0';
    memcpy(text, out, written + 1);
    return written;
}

// Returns a charsub identifier, or 0. A multibyte name also returns 0 and is told apart only
// through *charset, so with a null charset it looks like an unknown name.
unsigned int NUVCALL T_RecogniseCharsub(const char *name, unsigned int *charset)
{
    if (charset) *charset = 0;
    if (!name) return 0;
    if (charset) {
        struct Multibyte { const char *prefix; const char *rest; unsigned int charset; };
        static const Multibyte kNames[] = {
            {"GB", "18030", 1}, {"GB", "2312", 1}, {"GB", "K", 1}, {"GB", "k", 1},
            {"BIG", "5", 2}, {"UTF", "8", 3},
        };
        for (const Multibyte &m : kNames) {
            // The prefix matches in either case but the rest must match exactly, hence the
            // separate entries for K and k. For "utf-8" the dash is skipped and "8" selects
            // charset 3.
            if (starts_with(name, m.prefix) && !strcmp(skip_dash(name + strlen(m.prefix)), m.rest)) {
                *charset = m.charset;
                return 0;
            }
        }
    }
    if (!starts_with(name, "ISO")) {
        if (!starts_with(name, "WINDOWS") && !starts_with(name, "CP")) return 0;
        const char *p = skip_dash(name + (name[0] == 'W' || name[0] == 'w' ? 7 : 2));
        // The digit must end the name: "windows-1252" leaves "1252" and gives 1252, while
        // "cp12521" is refused.
        if (!strncmp(p, "125", 3) && p[3] >= '0' && p[3] <= '8' && !p[4])
            return 1250 + static_cast<unsigned int>(p[3] - '0');
        if (charset) {
            if (!strcmp(p, "936")) *charset = 1;
            else if (!strcmp(p, "950")) *charset = 2;
        }
        return 0;
    }
    const char *p = skip_dash(name + 3);
    if (strncmp(p, "8859-", 5)) return 0;
    p += 5;
    if (p[0] < '1' || p[0] > '9') return 0;
    unsigned int part = static_cast<unsigned int>(p[0] - '0');
    if (p[1]) {
        // A second digit is accepted only after a 1 and must be the last character, so "8859-15"
        // gives part 15 and identifier 1015.
        if (p[0] != '1' || p[1] < '0' || p[1] > '9' || p[2]) return 0;
        part = 10 + static_cast<unsigned int>(p[1] - '0');
    }
    // Keeps the result within the identifiers that charsub_row knows.
    if (part == 12 || part > 16) return 0;
    return 1000 + part;
}
