// The directory enumerator's record, for the modules that walk directories.
#pragma once

#include "nuvkit32.h"

struct tagHTDIR {
    unsigned int     charset;      // path charset taken at open
    int              want_files;
    int              want_dirs;
    int              dotless;      // names containing "." are rejected
    int              dir_length;   // directory text with its final separator
    char             dir[260];     // the search appends "*" here
    char             pattern[96];  // upper-cased, at most 80 bytes
    HANDLE           search;
    char             name_copy[276];
    WIN32_FIND_DATAA find;         // the name handed out points into it
};

namespace nuv {

// A reparse point (junction, symbolic link) is removed as an entry of its own,
// never walked into: what it points at lies outside the tree.
inline bool entry_is_link(const tagHTDIR *d) { return (d->find.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
inline bool entry_is_dir(const tagHTDIR *d) { return (d->find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// dir + name into a walking buffer of 520 bytes; false when it does not fit.
bool entry_path(const tagHTDIR *d, const char *name, char *out, size_t size);

} // namespace nuv
