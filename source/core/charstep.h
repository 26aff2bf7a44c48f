// The character step: the one rule by which every text function finds the
// length of the character at a position. No text function splits a character.
#pragma once

namespace nuv {

// Bytes of the character at text[pos] in charset cs. limit < 0: no byte limit
// (the text's NUL stops every multibyte test, so nothing past it is read).
// A position at or past the limit steps one byte.
inline int char_step(const char *text, int pos, int limit, unsigned int cs)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text) + pos;
    long room = limit < 0 ? 0x7FFFFFFF : static_cast<long>(limit) - pos;
    if (room <= 1 || p[0] < 0x80) return 1;
    const unsigned char b0 = p[0];
    switch (cs) {
    case 1: // GB18030
        if (b0 > 0xFE || b0 == 0x80) return 1;
        if (p[1] >= 0x40 && p[1] <= 0xFE && p[1] != 0x7F) return 2;
        if (room >= 4 && p[1] >= 0x30 && p[1] <= 0x39 && p[2] >= 0x81 && p[2] <= 0xFE &&
            p[3] >= 0x30 && p[3] <= 0x39)
            return 4;
        return 1;
    case 2: // BIG5
        if (b0 > 0xFE || b0 == 0x80) return 1;
        return (p[1] >= 0x40 && p[1] <= 0xFE && p[1] != 0x7F && p[1] != 0x80) ? 2 : 1;
    case 3: { // UTF-8, RFC 3629, plus the six-byte form of a surrogate pair
        auto trail = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
        if (b0 >= 0xC2 && b0 <= 0xDF) return trail(p[1]) ? 2 : 1;
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (room < 3) return 1;
            unsigned char lo = 0x80, hi = 0xBF;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) {
                if (room >= 6 && p[1] >= 0xA0 && p[1] <= 0xAF && trail(p[2]) && p[3] == 0xED &&
                    p[4] >= 0xB0 && p[4] <= 0xBF && trail(p[5]))
                    return 6;
                hi = 0x9F;
            }
            return (p[1] >= lo && p[1] <= hi && trail(p[2])) ? 3 : 1;
        }
        if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (room < 4) return 1;
            unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
            return (p[1] >= lo && p[1] <= hi && trail(p[2]) && trail(p[3])) ? 4 : 1;
        }
        return 1;
    }
    default:
        return 1;
    }
}

// Whether the byte can stand inside a multibyte character of cs, after its
// first byte, by the step above. A byte that cannot is never stepped over:
// a character starts wherever it stands.
inline bool inner_byte(unsigned char b, unsigned int cs)
{
    switch (cs) {
    case 1: return (b >= 0x30 && b <= 0x39) || (b >= 0x40 && b <= 0xFE && b != 0x7F);
    case 2: return b >= 0x40 && b <= 0xFE && b != 0x7F && b != 0x80;
    case 3: return (b >= 0x80 && b <= 0xBF) || b == 0xED; // ED: the second half of a surrogate pair
    default: return false;
    }
}

// Whether the byte starts a multibyte character in cs (a lead byte).
inline bool is_lead_byte(unsigned char b, unsigned int cs)
{
    switch (cs) {
    case 1: case 2: return b >= 0x81 && b <= 0xFE;
    case 3: return b >= 0xC2 && b <= 0xF4;
    default: return false;
    }
}

} // namespace nuv
