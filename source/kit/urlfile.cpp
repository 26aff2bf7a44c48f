// URLs: telling a URL from a path.
#include <string.h>

#include "kitbase.h"
#include "charstep.h"

namespace {

bool begins_with(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

} // namespace

extern "C" {

int NUVCALL T_CheckURLName(const char *text)
{
    if (!text || T_IsValidFilePath(text, 0)) return 0;
    if (TSTRNCMPI(text, "file:", 5) == 0) return 1;
    const unsigned cs = T_LocaleCharset(0);
    const char *rest = text;
    if (begins_with(text, "http://")) rest += 7;
    else if (begins_with(text, "ftp://")) rest += 6;
    else if (begins_with(text, "www.")) rest += 4;
    else if (begins_with(text, "\\\\")) return 0; // a network path
    else
        for (int k = 0; k < 2 && rest[0]; ++k) rest += nuv::char_step(rest, 0, -1, cs);

    // a host (or whatever stands first) followed by a separator
    if (!rest[0]) return 0;
    for (int i = nuv::char_step(rest, 0, -1, cs); rest[i]; i += nuv::char_step(rest, i, -1, cs))
        if (rest[i] == '/' || rest[i] == '\\') return 1;
    return 0;
}

} // extern "C"
