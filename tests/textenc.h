// Test texts written in UTF-8 in the sources, re-encoded for the charset under test.
#pragma once

#include <string>

#include "nuvkit32.h"

namespace textenc {

// The UTF-8 text in charset cs (1 GB18030, 2 BIG5, 3 UTF-8); a character the
// charset cannot encode leaves "?" in its place.
inline std::string enc(const std::string &utf8, unsigned int cs)
{
    if (cs == 3) return utf8;
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned int n = 0;
        const unsigned long code = T_UTF8ToUnicode(const_cast<char *>(utf8.c_str()) + i, &n);
        char bytes[8];
        out += T_UnicodeToLocal(code, bytes, cs) ? bytes : "?";
        i += n ? n : 1;
    }
    return out;
}

// The bytes of one code point in charset cs ("" when it has none).
inline std::string code(unsigned long cp, unsigned int cs)
{
    char bytes[8];
    return T_UnicodeToLocal(cp, bytes, cs) ? std::string(bytes) : std::string();
}

} // namespace textenc
