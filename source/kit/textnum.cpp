// Numbers in text, and the length rules that keep a shortened text whole.
#include <string.h>

#include "kitbase.h"
#include "charstep.h"

extern "C" {

// Returns how many bytes can be kept without splitting a character. If a two-byte character starts
// at offset 3 and length is 4, the result is 3. A single byte that is no lead byte is stepped over
// like ASCII.
int NUVCALL T_TruncateStr(char *text, int length, unsigned int charset)
{
    if (!text || length == 0) return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    int i = 0;
    while ((length < 0 || i < length) && t[i]) {
        int k = nuv::char_step(text, i, length, charset);
        if (k == 1 && nuv::is_lead_byte(t[i], charset)) break; // incomplete or cut by length
        i += k;
    }
    return i;
}

char *NUVCALL T_CopyOmittedStr(char *target, char *source, int size, unsigned int charset)
{
    if (!target || size < 1) return target;
    if (!source) {
        target[0] = '\0';
        return target;
    }
    // strnlen: the source is read no further than size bytes
    size_t length = strnlen(source, static_cast<size_t>(size));
    // The NUL lies within size bytes, so the whole text fits and is copied with it. memmove allows
    // target and source to be the same buffer.
    if (length < static_cast<size_t>(size)) {
        memmove(target, source, length + 1);
        return target;
    }
    // Leaves room for three points and the NUL. A size of 10 keeps up to 6 bytes; a size of 4 or
    // less has no room for any text and gives an empty string.
    int keep = size - 4;
    if (keep < 1) {
        target[0] = '\0';
        return target;
    }
    // Moves the cut back to a character boundary, so keep can shrink further. With charset 0 the
    // cut is made at the byte.
    if (charset) keep = T_TruncateStr(source, keep, charset);
    memmove(target, source, keep);
    memcpy(target + keep, "...", 4);
    return target;
}

} // extern "C"
