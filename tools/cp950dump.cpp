// Dumps code page 950 as the system maps it, for gen_big5.py.
// Build: i686-w64-mingw32-g++-posix -O2 -static -o cp950dump.exe tools/cp950dump.cpp
// Run under Wine: build/wine-run cp950dump.exe tools/cp950_system.txt
//
// Lines written:
//   D <code hex> <code point hex>   decoding of a one- or two-byte code
//   E <code point hex> <code hex>   encoding of a BMP code point (best fit included)
// Codes the system does not map are left out.
#include <windows.h>
#include <stdio.h>

static void decode(FILE *out, const unsigned char *bytes, int count, unsigned code)
{
    WCHAR w[4];
    int n = MultiByteToWideChar(950, MB_ERR_INVALID_CHARS, (const char *)bytes, count, w, 4);
    if (n == 1) fprintf(out, "D %X %X\n", code, w[0]);
}

int main(int argc, char **argv)
{
    if (argc != 2) { fprintf(stderr, "usage: cp950dump out.txt\n"); return 2; }
    FILE *out = fopen(argv[1], "w");
    if (!out) return 1;
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        unsigned char s[1] = { (unsigned char)b };
        decode(out, s, 1, b);
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            unsigned char s[2] = { (unsigned char)lead, (unsigned char)trail };
            decode(out, s, 2, lead << 8 | trail);
        }
    for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        WCHAR w = (WCHAR)u;
        char s[4];
        BOOL used_default = FALSE;
        int n = WideCharToMultiByte(950, 0, &w, 1, s, sizeof s, NULL, &used_default);
        if (n <= 0 || used_default) continue;
        unsigned code = 0;
        for (int i = 0; i < n; ++i) code = code << 8 | (unsigned char)s[i];
        fprintf(out, "E %X %X\n", u, code);
    }
    fclose(out);
    return 0;
}
