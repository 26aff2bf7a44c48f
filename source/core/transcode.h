// Pieces of text transcoding that the charsub conversions share.
#pragma once

namespace nuv {

constexpr unsigned long kReplacementChar = 0x25A1; // white square

// Writes the white square in charset cs (1 to 3) plus NUL; nothing but the
// NUL where cs cannot hold it. Returns the bytes written without the NUL.
int write_square(char *out, unsigned int cs);

// "&#N;" of a code point, "&#xH;" of a byte that does not decode; plus NUL.
int write_code_reference(char *out, unsigned long code);
int write_byte_reference(char *out, unsigned char byte);

} // namespace nuv
