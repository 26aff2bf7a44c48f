// Pieces of text transcoding that the charsub conversions share.
#pragma once

#include "nuvkit32.h"
#include "charset.h"

namespace nuv {

// Whether the bytes written for code in charset cs meet the flags: under
// TRANS_BIG5EXACT a BIG5 result must decode back to code (no best fit).
inline bool held_as_asked(const unsigned char *out, unsigned long code, unsigned int cs, unsigned int flags)
{
    if (cs != kCsBIG5 || !(flags & TRANS_BIG5EXACT)) return true;
    unsigned length = 0;
    return big5_decode(out, &length) == code;
}

constexpr unsigned long kReplacementChar = 0x25A1; // white square

// Writes the white square in charset cs (1 to 3) plus NUL; nothing but the
// NUL where cs cannot hold it. Returns the bytes written without the NUL.
int write_square(char *out, unsigned int cs);

// "&#N;" of a code point, "&#xH;" of a byte that does not decode; plus NUL.
int write_code_reference(char *out, unsigned long code);
int write_byte_reference(char *out, unsigned char byte);

} // namespace nuv
