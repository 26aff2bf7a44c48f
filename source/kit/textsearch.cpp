// Search and comparison over texts that may hold multibyte characters, and
// the exported comparison pointers used for names, keys and paths.
#include <ctype.h>
#include <string.h>

#include "kitbase.h"
#include "charstep.h"

namespace {

int NUVCALL start_strcmp(const char *a, const char *b);
int NUVCALL start_strcmpi(const char *a, const char *b);
int NUVCALL start_strncmp(const char *a, const char *b, unsigned int n);
int NUVCALL start_strncmpi(const char *a, const char *b, unsigned int n);

// "A".."Z" folded onto "a".."z", every other byte as it is.
struct FoldTable {
    unsigned char map[256];
    constexpr FoldTable() : map()
    {
        for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
constexpr FoldTable kFold;

int NUVCALL own_strcmp(const char *a, const char *b)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x && *x == *y) ++x, ++y;
    return *x - *y;
}

int NUVCALL own_strncmp(const char *a, const char *b, unsigned int n)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    for (; n; --n, ++x, ++y)
        if (*x != *y || !*x) return *x - *y;
    return 0;
}

int NUVCALL own_strcmpi(const char *a, const char *b)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x && kFold.map[*x] == kFold.map[*y]) ++x, ++y;
    return kFold.map[*x] - kFold.map[*y];
}

int NUVCALL own_strncmpi(const char *a, const char *b, unsigned int n)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    for (; n; --n, ++x, ++y)
        if (kFold.map[*x] != kFold.map[*y] || !*x) return kFold.map[*x] - kFold.map[*y];
    return 0;
}

// The runtime's functions are __cdecl with these very signatures (size_t is
// unsigned int here), so the pointers can take them directly.
static_assert(sizeof(size_t) == sizeof(unsigned int), "32-bit target");
const T_StrCmpFunc  crt_strcmp   = &strcmp;
const T_StrCmpFunc  crt_strcmpi  = &_stricmp;
const T_StrNCmpFunc crt_strncmp  = reinterpret_cast<T_StrNCmpFunc>(&strncmp);
const T_StrNCmpFunc crt_strncmpi = reinterpret_cast<T_StrNCmpFunc>(&_strnicmp);

// A case-insensitive comparison must fold ASCII letters only: these three
// texts (two of them Latin-1 letters) must all compare unequal.
const char kFoldProbe[3][5] = {"\xC1\xDA\xE1\xFA", "\xE1\xFA\xC1\xDA", "AZaz"};
const char kPlainProbe[2][6] = {"\xB0\xA1\xA1\xF0\x01", "\xB0\xA1\xA1\xF0"};

template <typename F> bool folds_only_ascii(F cmp)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != j && cmp(kFoldProbe[i], kFoldProbe[j]) == 0) return false;
    return true;
}

int NUVCALL start_strcmp(const char *a, const char *b) { T_SetStringFunc(); return TSTRCMP(a, b); }
int NUVCALL start_strcmpi(const char *a, const char *b) { T_SetStringFunc(); return TSTRCMPI(a, b); }
int NUVCALL start_strncmp(const char *a, const char *b, unsigned int n)
{
    T_SetStringFunc();
    return TSTRNCMP(a, b, n);
}
int NUVCALL start_strncmpi(const char *a, const char *b, unsigned int n)
{
    T_SetStringFunc();
    return TSTRNCMPI(a, b, n);
}

} // namespace

extern "C" {

T_StrCmpFunc  TSTRCMP   = start_strcmp;
T_StrCmpFunc  TSTRCMPI  = start_strcmpi;
T_StrNCmpFunc TSTRNCMP  = start_strncmp;
T_StrNCmpFunc TSTRNCMPI = start_strncmpi;

void NUVCALL T_SetStringFunc(void)
{
    if (TSTRCMP == start_strcmp)
        TSTRCMP = strcmp(kPlainProbe[0], kPlainProbe[1]) != 0 ? crt_strcmp : own_strcmp;
    if (TSTRNCMP == start_strncmp)
        TSTRNCMP = strncmp(kPlainProbe[0], kPlainProbe[1], 8) != 0 ? crt_strncmp : own_strncmp;
    if (TSTRCMPI == start_strcmpi)
        TSTRCMPI = folds_only_ascii([](const char *a, const char *b) { return _stricmp(a, b); })
                       ? crt_strcmpi : own_strcmpi;
    if (TSTRNCMPI == start_strncmpi)
        TSTRNCMPI = folds_only_ascii([](const char *a, const char *b) { return _strnicmp(a, b, 8); })
                        ? crt_strncmpi : own_strncmpi;
}

int NUVCALL T_GetValidStrOffset(char *text, int length, int *validLength)
{
    if (validLength) *validLength = 0;
    if (!text) return -1;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    int i = 0;
    while ((length < 0 || i < length) && t[i] && t[i] < 0x80 && isspace(t[i])) ++i;
    if ((length >= 0 && i >= length) || !t[i]) return -1;
    int end = i, last = i;
    while ((length < 0 || end < length) && t[end]) {
        if (t[end] >= 0x80 || !isspace(t[end])) last = end;
        ++end;
    }
    if (validLength) *validLength = last - i + 1;
    return i;
}

} // extern "C"
