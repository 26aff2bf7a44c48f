// Private helpers of the path modules: byte searches that step over whole
// characters of the path charset.
#pragma once

#include "charstep.h"

namespace nuv {

inline bool is_separator(char c) { return c == '\\' || c == '/'; }

// Offset of the first byte c at a character start, from `from` on; -1 when none.
inline int path_find(const char *path, int from, char c, unsigned int cs)
{
    for (int i = from; path[i]; i += char_step(path, i, -1, cs))
        if (path[i] == c) return i;
    return -1;
}

// Length of the directory part including its last separator (after a drive
// colon when there is no separator); slashes are looked for before backslashes.
inline int path_dir_length(const char *path, unsigned int cs)
{
    if (!path) return 0;
    int colon = path_find(path, 0, ':', cs);
    int start = colon >= 0 ? colon + 1 : 0;
    for (;;) {
        int k = path_find(path, start, '/', cs);
        if (k < 0) k = path_find(path, start, '\\', cs);
        if (k < 0) return start;
        start = k + 1;
    }
}

// A drive root "X:\" or "X:/"... is three bytes: letter, colon, backslash.
inline bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace nuv
