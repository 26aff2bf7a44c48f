// Character classes and letter case on code points, for the text modules.
#pragma once

#include "charstep.h"

namespace nuv {

constexpr unsigned long kNoCode = 0xFFFFFFFFul;

// Code point of the character of n bytes at text (n from char_step), or
// kNoCode when it is none: a NUL, a byte of 0x80 or more standing alone, a
// code that does not decode. Outside charsets 1 to 3 only ASCII has a code.
unsigned long char_code(const char *text, int n, unsigned int cs);

// Value 0 to 9 of a decimal digit of the charset (script: its script code), or -1.
int digit_value(unsigned long code, unsigned int cs, unsigned long *script);

bool is_blank_code(unsigned long code, unsigned int cs);

// Decimal point and comma: 0 for the ASCII one, 0xFF00 for the others, -1 for none.
long digit_dot_marker(unsigned long code, unsigned int cs);
long digit_comma_marker(unsigned long code, unsigned int cs);

// The Unicode case table; a code point in no row is its own upper and lower case.
unsigned long to_lower_code(unsigned long code);
unsigned long to_upper_code(unsigned long code);

inline bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
inline unsigned char ascii_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

} // namespace nuv
