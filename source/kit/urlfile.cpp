// URLs: telling a URL from a path, and fetching the document a URL names
// into a new temporary file.
#include <string.h>

#include "kitbase.h"
#include "pathsys.h"
#include "charstep.h"
#include "pathtext.h"

static const char kModule[] = "..\\..\\source\\kit\\urlfile";

namespace {

const int kPathMax = 260;

// Removes the temporary name given out for a fetch that failed; the error of
// the failure stays.
int discard(const char *output)
{
    nuv::ErrorLockup keep;
    nuv::sys_delete_file(output);
    return 0;
}

// The system reads either separator, so "//host" is as much a network path as "\\host".
bool is_network_path(const char *path) { return nuv::is_separator(path[0]) && nuv::is_separator(path[1]); }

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

int NUVCALL T_GetURLFile(const char *url, char *out, int size)
{
    if (!url) {
        NUV_ERROR(NUV_E_INVALID, nullptr);
        return 0;
    }
    const int dot = T_GetFileNameSuffixOffset(url);
    if (!T_MakeTempFileNameEx(out, size, dot >= 0 ? url + dot : nullptr, nullptr)) return 0;

    const int fetched = T_OEMGetURLFile(url, out);
    if (fetched != 0) return fetched > 0;

    char path[kPathMax];
    const char *source = url;
    if (TSTRNCMPI(url, "file:", 5) == 0) {
        const char *rest = url + 5;
        if (strlen(rest) >= sizeof path) {
            NUV_ERROR(NUV_E_PATH_TOOLONG, url);
            return discard(out);
        }
        strcpy(path, rest);
        T_CorrectSubdirSymbol(path);
        int n = 0;
        while (path[n] == '\\') ++n;
        if (nuv::is_drive_letter(path[n]) && (path[n + 1] == ':' || path[n + 1] == '|')) {
            char *drive = path + n;
            drive[1] = ':';
            if (T_CopyFile(drive, out, size, 0)) return 1;
            return discard(out);
        }
        source = n == 4 ? path + 2 : path;
    }
    if (is_network_path(source)) {
        NUV_ERROR(NUV_E_URLFILE2, source);
        return discard(out);
    }
    if (!nuv::sys_copy_file(source, out, TRUE)) {
        NUV_CAPTURE(NUV_E_URLFILE, source);
        return discard(out);
    }
    return 1;
}

} // extern "C"
