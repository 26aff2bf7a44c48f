/*
 * Checks the character class and case conversion functions against expected answers that are
 * worked out here on their own. Lists of code points kept as text are parsed once into runs, and a
 * single shared object answers from them whether a code point in a given charset is a letter,
 * mark, blank, digit or ideograph. One helper compares those answers with the tested functions for
 * one encoded character, and sweeps over the Basic Multilingual Plane and the BIG5 byte pairs call
 * it. Tests with fixed case tables then cover whole texts, lengths that cut a character, missing
 * input, and case conversion in place, including texts that grow or shrink.
 */
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"
#include "textenc.h"

using textenc::code;
using textenc::enc;

namespace {

// The tested functions take char *, so const is cast away. The pointer lasts as long as the
// string: a temporary, as in w(code(...)), lives to the end of the full expression. The case
// functions write through it, so pass them a string that nothing else relies on.
char *w(const std::string &s) { return const_cast<char *>(s.c_str()); }

// ---- the classes as listed, kept here as text and parsed ----------------

struct Run {
    // Both ends are inclusive, and a single code point has first equal to last. The value is a
    // script code for letters, a role byte for punctuation and 0 where nothing needs to be told
    // apart.
    unsigned long first, last, value;
};

// "U+0041 to U+005A, U+00AA, 0x22, 0x26 to 0x2B; ..." into runs with the value.
void parse_runs(const char *list, unsigned long value, std::vector<Run> *runs)
{
    // The scan stops only at a "U+" or "0x" prefix, so commas, semicolons and words such as
    // "ASCII" or "and" in the lists are skipped without special handling.
    const char *p = list;
    while (*p) {
        while (*p && !(p[0] == 'U' && p[1] == '+') && !(p[0] == '0' && p[1] == 'x')) ++p;
        // The skip loop also stops at the NUL, so text after the last code must end the parse here
        // and not be read as a number.
        if (!*p) break;
        char *end;
        // Both prefixes are two characters long, hence p + 2. For "U+0041 to U+005A" this gives
        // 0x41 and leaves end at " to ".
        const unsigned long first = strtoul(p + 2, &end, 16);
        unsigned long last = first;
        // Six characters are skipped: four for " to " and two for the second prefix. The separator
        // must be spelled exactly so; with other spacing the two ends would become two single
        // runs.
        if (strncmp(end, " to ", 4) == 0) last = strtoul(end + 6, &end, 16);
        runs->push_back({first, last, value});
        // Going on from the end of the last number keeps the upper end of a range from being
        // parsed again as a run of its own.
        p = end;
    }
}

// The script code is what T_IsAlphabet must report for a letter of that row. A row may gather
// ranges far apart: 0x370 also holds U+1F00 and up, and 0xF00 reaches beyond the Basic
// Multilingual Plane with U+F0000 to U+F1645. Keep the rows disjoint, since the lookup returns the
// first run that matches.
const struct {
    unsigned long script;
    const char *list;
} kLetterRows[] = {
    {0x0, "U+0041 to U+005A, U+0061 to U+007A, U+00C0 to U+00D6, U+00D8 to U+00F6, U+00F8 to U+02AF, U+0300 to U+0357, U+035D to U+036F, U+1D00 to U+1D25, U+1D2C to U+1D5C, U+1D62 to U+1D65, U+1D6B, U+1E00 to U+1EFF, U+2C60 to U+2C6F, U+2C71 to U+2C7D, U+A720 to U+A787, U+A7FB to U+A7FF, U+FB00 to U+FB06, U+FE20 to U+FE23, U+FF21 to U+FF3A, U+FF41 to U+FF5A"},
    {0x370, "U+0386, U+0388 to U+038A, U+038C, U+038E to U+03A1, U+03A3 to U+03CE, U+03D0 to U+03FB, U+1D26 to U+1D2A, U+1D5D to U+1D61, U+1D66 to U+1D6A, U+1F00 to U+1F15, U+1F18 to U+1F1D, U+1F20 to U+1F45, U+1F48 to U+1F4D, U+1F50 to U+1F57, U+1F59, U+1F5B, U+1F5D, U+1F5F to U+1F7D, U+1F80 to U+1FB4, U+1FB6 to U+1FBC, U+1FC2 to U+1FC4, U+1FC6 to U+1FCC, U+1FD0 to U+1FD3, U+1FD6 to U+1FDB, U+1FE0 to U+1FEC, U+1FF2 to U+1FF4, U+1FF6 to U+1FFC"},
    {0x400, "U+0400 to U+0481, U+0483 to U+0487, U+048A to U+0523, U+1D2B, U+2DE0 to U+2DFF, U+A640 to U+A65F, U+A662 to U+A66D, U+A67C to U+A67D, U+A680 to U+A697"},
    {0x530, "U+0531 to U+0556, U+0561 to U+0587"},
    {0x590, "U+0591 to U+05A1, U+05A3 to U+05B9, U+05BB to U+05BC, U+05BF, U+05C1 to U+05C2, U+05C4, U+05D0 to U+05F2"},
    {0x600, "U+0610 to U+061A, U+0621 to U+065E, U+066E to U+06D3, U+06D5 to U+06DC, U+06DF to U+06E4, U+06E7 to U+06E8, U+06EA to U+06EF, U+06FA to U+06FC, U+06FF, U+0750 to U+077F, U+FB50 to U+FBB1, U+FBD3 to U+FD3D, U+FD50 to U+FD8F, U+FD92 to U+FDC7, U+FDF0 to U+FDFB, U+FE80 to U+FEFC"},
    {0x700, "U+0710 to U+074A, U+074D to U+074F"},
    {0x780, "U+0780 to U+07B1"},
    {0x900, "U+0901 to U+0939, U+093C to U+094D, U+0950 to U+0954, U+0958 to U+0963"},
    {0x980, "U+0981 to U+0983, U+0985 to U+098C, U+098F to U+0990, U+0993 to U+09B0, U+09B2, U+09B6 to U+09B9, U+09BC to U+09C4, U+09C7 to U+09C8, U+09CB to U+09CD, U+09D7, U+09DC to U+09DD, U+09DF to U+09E3, U+09F0 to U+09F1"},
    {0xA00, "U+0A01 to U+0A03, U+0A05 to U+0A0A, U+0A0F to U+0A10, U+0A13 to U+0A28, U+0A2A to U+0A30, U+0A32 to U+0A33, U+0A35 to U+0A36, U+0A38 to U+0A39, U+0A3C, U+0A3E to U+0A42, U+0A47 to U+0A48, U+0A4B to U+0A4D, U+0A59 to U+0A5C, U+0A5E, U+0A70 to U+0A74"},
    {0xA80, "U+0A81 to U+0A83, U+0A85 to U+0A8D, U+0A8F to U+0A91, U+0A93 to U+0AA8, U+0AAA to U+0AB0, U+0AB2 to U+0AB3, U+0AB5 to U+0AB9, U+0ABC to U+0AC5, U+0AC7 to U+0AC9, U+0ACB to U+0ACD, U+0AD0, U+0AE0 to U+0AE3"},
    {0xB00, "U+0B01 to U+0B03, U+0B05 to U+0B0C, U+0B0F to U+0B10, U+0B13 to U+0B28, U+0B2A to U+0B30, U+0B32 to U+0B33, U+0B35 to U+0B39, U+0B3C to U+0B43, U+0B47 to U+0B48, U+0B4B to U+0B4D, U+0B56 to U+0B57, U+0B5C to U+0B5D, U+0B5F to U+0B61, U+0B70 to U+0B71"},
    {0xB80, "U+0B82 to U+0B83, U+0B85 to U+0B8A, U+0B8E to U+0B90, U+0B92 to U+0B95, U+0B99 to U+0B9A, U+0B9C, U+0B9E to U+0B9F, U+0BA3 to U+0BA4, U+0BA8 to U+0BAA, U+0BAE to U+0BB5, U+0BB7 to U+0BB9, U+0BBE to U+0BC2, U+0BC6 to U+0BC8, U+0BCA to U+0BCD, U+0BD7"},
    {0xC00, "U+0C01 to U+0C03, U+0C05 to U+0C0C, U+0C0E to U+0C10, U+0C12 to U+0C28, U+0C2A to U+0C33, U+0C35 to U+0C39, U+0C3E to U+0C44, U+0C46 to U+0C48, U+0C4A to U+0C4D, U+0C55 to U+0C56, U+0C60 to U+0C61"},
    {0xC80, "U+0C82 to U+0C83, U+0C85 to U+0C8C, U+0C8E to U+0C90, U+0C92 to U+0CA8, U+0CAA to U+0CB3, U+0CB5 to U+0CB9, U+0CBC to U+0CC4, U+0CC6 to U+0CC8, U+0CCA to U+0CCD, U+0CD5 to U+0CD6, U+0CDE, U+0CE0 to U+0CE1"},
    {0xD00, "U+0D02 to U+0D03, U+0D05 to U+0D0C, U+0D0E to U+0D10, U+0D12 to U+0D28, U+0D2A to U+0D39, U+0D3E to U+0D43, U+0D46 to U+0D48, U+0D4A to U+0D4D, U+0D57, U+0D60 to U+0D61"},
    {0xD80, "U+0D82 to U+0D83, U+0D85 to U+0D96, U+0D9A to U+0DB1, U+0DB3 to U+0DBB, U+0DBD, U+0DC0 to U+0DC6, U+0DCA, U+0DCF to U+0DD4, U+0DD6, U+0DD8 to U+0DDF, U+0DF2 to U+0DF3"},
    {0xE00, "U+0E01 to U+0E3A, U+0E40 to U+0E4F"},
    {0xE80, "U+0E81 to U+0E82, U+0E84, U+0E87 to U+0E88, U+0E8A, U+0E8D, U+0E94 to U+0E97, U+0E99 to U+0E9F, U+0EA1 to U+0EA3, U+0EA5, U+0EA7, U+0EAA to U+0EAB, U+0EAD to U+0EB9, U+0EBB to U+0EBD, U+0EC0 to U+0EC4, U+0EC6, U+0EC8 to U+0ECD, U+0EDC to U+0EDD"},
    {0xF00, "U+0F40 to U+0F6C, U+0F71 to U+0F8B, U+0F90 to U+0FBC, U+F300 to U+F8FF, and U+F0000 to U+F1645"},
    {0x1000, "U+1000 to U+1021, U+1023 to U+1027, U+1029 to U+102A, U+102C to U+1032, U+1036 to U+1039"},
    {0x10A0, "U+10A0 to U+10C5, U+10D0 to U+10F8"},
    {0x13A0, "U+13A0 to U+13F4"},
    {0x1680, "U+1681 to U+1694"},
    {0x16A0, "U+16A0 to U+16EA"},
    {0x1700, "U+1700 to U+170C, U+170E to U+1714"},
    {0x1720, "U+1720 to U+1734"},
    {0x1740, "U+1740 to U+1753"},
    {0x1760, "U+1760 to U+176C, U+176E to U+1770, U+1772 to U+1773"},
    {0x1780, "U+1780 to U+17D2, U+17DD"},
    {0x1800, "U+1820 to U+18AA"},
    {0x1900, "U+1900 to U+191C, U+1920 to U+192B, U+1930 to U+193B"},
    {0x1950, "U+1950 to U+196D, U+1970 to U+1974"},
};

// Used in place of kLetterRows for charset 2. The sets differ in both directions: U+00AF counts as
// a letter here but not there, while U+00C2 is a letter there but not here.
const struct {
    unsigned long script;
    const char *list;
} kBig5LetterRows[] = {
    {0x0, "U+0041 to U+005A, U+0061 to U+007A, U+FF21 to U+FF3A, U+FF41 to U+FF5A, U+00AF, U+00C0, U+00C1, "
          "U+00C8 to U+00CA, U+00D2, U+00D3, U+00E0, U+00E1, U+00E8 to U+00EA, U+00EC, U+00ED, U+00F2, U+00F3, "
          "U+00F8 to U+00FA, U+00FC, U+0100, U+0101, U+0112, U+0113, U+011A, U+011B, U+012B, U+014B to U+014D, "
          "U+0153, U+016B, U+01CD, U+01CE, U+01D0 to U+01D2, U+01D4, U+01D6, U+01D8, U+01DA, U+01DC, U+0250, "
          "U+0251, U+0254, U+025B, U+0261, U+026A, U+0275, U+0283, U+028A, U+1EBE to U+1EC1"},
    {0x370, "U+0391 to U+03A1, U+03A3 to U+03A9, U+03B1 to U+03C1, U+03C3 to U+03C9"},
    {0x400, "U+0401, U+0410 to U+044F, U+0451"},
};

// The role is the byte T_IsPunct must store. The 0xFF row has marks that open a quotation or
// bracket, such as U+201C and U+300A. The 0 row has marks that are punctuation without such a
// role, so a stored 0 alone does not mean that the character is no punctuation.
const struct {
    char role;
    const char *list;
} kPunctRows[] = {
    {'!', "U+0021, U+00A1, U+055C, U+1944, U+203C, U+2048, U+FE57, U+FF01"},
    {',', "U+002C, U+055D, U+060C, U+0F14, U+1363, U+1802, U+1808, U+FE50, U+FF0C"},
    {'.', "U+002E, U+0589, U+06D4, U+0700 to U+0702, U+0DF4, U+0E5A, U+0E5B, U+0F0D, U+0F0E, U+10FB, U+1362, U+169C, U+17D4, U+17D5, U+1803, U+1805, U+1809, U+3002, U+FE52, U+FF0E, U+FF61"},
    {';', "U+003B, U+061B, U+1364, U+204F, U+FE54, U+FF1B"},
    {'?', "U+003F, U+00BF, U+037E, U+055E, U+061F, U+1367, U+1945, U+2047, U+2049, U+FE56, U+FF1F"},
    {'\xFF', "U+2018, U+201C, U+3008, U+300A, U+300C, U+300E, U+3010, U+3014, U+3016, U+FE35, U+FE37, U+FE39, U+FE3B, U+FE3D, U+FE3F, U+FE41, U+FE43, U+FE59, U+FE5B, U+FE5D, U+FE64"},
    {'\0', "ASCII 0x22, 0x23, 0x26 to 0x2B, 0x2D, 0x2F, 0x3A, 0x3C to 0x3E, 0x40, 0x5B to 0x60, 0x7B to 0x7E; U+2013 to U+2015, U+2019, U+201D, U+2026, U+2236, U+3001, U+3009, U+300B, U+300D, U+300F, U+3011, U+3015, U+3017, U+30FC, U+FE36, U+FE38, U+FE3A, U+FE3C, U+FE3E, U+FE40, U+FE42, U+FE44, U+FE51, U+FE55, U+FE5A, U+FE5C, U+FE5E to U+FE63, U+FE65, U+FE66, U+FE68, U+FE6B, U+FF02, U+FF03, U+FF06 to U+FF0B, U+FF0D, U+FF0F, U+FF1A, U+FF1C to U+FF1E, U+FF20, U+FF5B to U+FF5E"},
};

// Consulted for charsets other than 0 and 2, which have shorter rules in blank(). Tab and line
// breaks are absent because T_IsBlank does not count them, unlike T_IsBlankStr.
const char kBlanks[] = "U+0020, U+00A0, U+0F0B, U+0F0C, U+1680, U+2002 to U+200B, U+202F, U+2060, U+3000, "
                       "U+303F, U+E5E5, U+FEFF";
// Wider than Han characters: kana, Hangul and half-width forms count too. The ideographic space
// U+3000 is left out.
const char kIdeographs[] = "U+2E80 to U+2FDF, U+3041 to U+3096, U+30A1 to U+30FA, U+3131 to U+3163, "
                           "U+3165 to U+318E, U+31F0 to U+31FF, U+3400 to U+4DBF, U+4E00 to U+9FAF, "
                           "U+A000 to U+A4CF, U+AC00 to U+D7AF, U+F900 to U+FAFF, U+FF66 to U+FF9D, "
                           "U+FFA1 to U+FFDC, U+20000 to U+2A6DF, U+2F800 to U+2FA1F";

// Digit zeros with their script code per charset (-1: not a digit there).
const struct {
    // Each row stands for ten consecutive code points starting at this zero.
    unsigned long zero;
    // The charsets disagree on some rows. U+0660 has script 0x600 in GB18030 but 0 in UTF-8, and
    // the full-width zero U+FF10 is a digit in GB18030 and BIG5 but not in UTF-8.
    long gb, utf8, big5;
} kDigitRows[] = {
    {0x30, 0, 0, 0},          {0xFF10, 0, -1, 0},       {0x660, 0x600, 0, -1},    {0x6F0, -1, 0x600, -1},
    {0x966, 0x900, 0x900, -1}, {0x9E6, 0x980, 0x980, -1}, {0xA66, 0xA00, 0xA00, -1}, {0xAE6, 0xA80, 0xA80, -1},
    {0xB66, 0xB00, 0xB00, -1}, {0xBE6, 0xB80, 0xB80, -1}, {0xC66, 0xC00, 0xC00, -1}, {0xCE6, 0xC80, 0xC80, -1},
    {0xD66, 0xD00, 0xD00, -1}, {0xE50, 0xE00, 0xE00, -1}, {0xED0, 0xE80, 0xE80, -1}, {0xF20, 0xF00, 0xF00, -1},
    {0x17E0, 0x1780, 0x1780, -1}, {0x1810, 0x1800, 0x1800, -1}, {0x1946, 0x1900, 0x1900, -1},
};

// Returns the first run that holds cp, or null. The result points into the vector, so it is valid
// only while the vector is not changed.
const Run *find(const std::vector<Run> &runs, unsigned long cp)
{
    for (const Run &r : runs)
        if (cp >= r.first && cp <= r.last) return &r;
    return nullptr;
}

// What the lists say about one code point in one charset.
struct Classes {
    // Filled by the constructor and only read afterwards. BIG5 has its own letters and
    // punctuation; its blanks are decided in code, and the ideograph list does not depend on the
    // charset.
    std::vector<Run> letters, big5_letters, punct, big5_punct, blanks, ideographs;

    Classes()
    {
        // The row's script code goes into each of its runs, so a lookup in the merged vector still
        // tells which row matched.
        for (const auto &r : kLetterRows) parse_runs(r.list, r.script, &letters);
        for (const auto &r : kBig5LetterRows) parse_runs(r.list, r.script, &big5_letters);
        for (const auto &r : kPunctRows) {
            // Each row is parsed into a list of its own first, because the BIG5 rule below has to
            // be applied to code points one by one, not to whole ranges.
            std::vector<Run> runs;
            // The cast makes '\xFF' 255. Where char is signed it would otherwise widen to a huge
            // value that role() turns into -1, its answer for no punctuation.
            parse_runs(r.list, static_cast<unsigned char>(r.role), &runs);
            for (const Run &run : runs)
                for (unsigned long cp = run.first; cp <= run.last; ++cp) {
                    punct.push_back({cp, cp, run.value});
                    // BIG5: sentence marks only in ASCII, small and full-width forms, and U+3002
                    const bool sentence = r.role != '\0' && r.role != '\xFF';
                    // Of the '!' row, U+00A1 and U+203C are dropped for BIG5, while U+0021, U+FE57
                    // and U+FF01 stay. Marks with role 0 or 0xFF are kept except for the four code
                    // points named here.
                    const bool keep = sentence ? cp < 0x80 || (cp >= 0xFE50 && cp <= 0xFE5F) ||
                                                     (cp >= 0xFF00 && cp <= 0xFFEF) || cp == 0x3002
                                               : cp != 0x3016 && cp != 0x2015 && cp != 0x2236 && cp != 0x3017;
                    if (keep) big5_punct.push_back({cp, cp, run.value});
                }
        }
        // U+2500 is punctuation in BIG5 only, without a role, so it cannot come from the shared
        // rows.
        big5_punct.push_back({0x2500, 0x2500, 0});
        parse_runs(kBlanks, 0, &blanks);
        parse_runs(kIdeographs, 0, &ideographs);
    }

    // script code of a letter, -1 for none
    long letter(unsigned long cp, unsigned cs) const
    {
        // Setting bit 32 folds capitals onto small letters: 'A' 0x41 becomes 0x61. The neighbours
        // stay outside, as '@' gives 0x60 and '[' gives 0x7B. In charset 0 a code from 0x80 up is
        // above 'z' after the fold, so it yields -1.
        if (cp < 0x80 || cs == 0) return (cp | 32) >= 'a' && (cp | 32) <= 'z' ? 0 : -1;
        const Run *r = find(cs == 2 ? big5_letters : letters, cp);
        // Script 0 is a valid answer for Latin letters, so callers must test for >= 0 and not for
        // nonzero.
        return r ? static_cast<long>(r->value) : -1;
    }
    // role of a punctuation mark, -1 for none
    int role(unsigned long cp, unsigned cs) const
    {
        // Charset 0 has punctuation in ASCII only; from 0x80 up the shared list must not be asked.
        if (cp >= 0x80 && cs == 0) return -1;
        const Run *r = find(cs == 2 ? big5_punct : punct, cp);
        return r ? static_cast<int>(r->value) : -1;
    }
    bool blank(unsigned long cp, unsigned cs) const
    {
        // The plain space is blank in each charset, including 0, so it is settled before the
        // charsets part ways.
        if (cp == 0x20) return true;
        if (cs == 2) return cp == 0x3000 || cp == 0xE5E5;
        return cs != 0 && find(blanks, cp);
    }
    // value of a digit (script in *script), -1 for none
    int digit(unsigned long cp, unsigned cs, unsigned long *script) const
    {
        for (const auto &r : kDigitRows) {
            // Charsets other than 1, 2 and 3 know only the ASCII digits, the row whose zero is
            // 0x30.
            const long sc = cs == 1 ? r.gb : cs == 3 ? r.utf8 : cs == 2 ? r.big5 : (r.zero == 0x30 ? 0 : -1);
            // A row marked -1 is passed over even if cp lies in it. For U+0663 in GB18030 the row
            // 0x660 matches, giving the value 3 and script 0x600.
            if (sc >= 0 && cp >= r.zero && cp <= r.zero + 9) {
                *script = static_cast<unsigned long>(sc);
                return static_cast<int>(cp - r.zero);
            }
        }
        // *script is left as it was when no row matches, so the caller must look at the result
        // first.
        return -1;
    }
    bool ideograph(unsigned long cp) const { return find(ideographs, cp) != nullptr; }
};

// The static object is built on the first call, so the lists are parsed once although the sweeps
// come here for each character.
const Classes &classes()
{
    static const Classes c;
    return c;
}

// Checks every class function on one character against the lists.
void check_character(const std::string &bytes, unsigned long cp, unsigned cs)
{
    // The ASSERT macros return from this helper only, not from the calling test, so a sweep goes
    // on to its next character after a failure.
    const Classes &c = classes();
    char *text = w(bytes);
    const int n = static_cast<int>(bytes.size());
    // 99 is no script code of the lists, so a letter reported without storing its script is caught
    // by the comparison below.
    unsigned long script = 99;
    const long letter = c.letter(cp, cs);
    // A class function returns the byte length of the character when it belongs to the class and 0
    // when it does not; n is the whole string, so bytes must hold exactly one character.
    ASSERT_EQ(T_IsAlphabet(text, cs, &script), letter >= 0 ? n : 0) << std::hex << cp << " cs " << cs;
    if (letter >= 0) {
        ASSERT_EQ(script, static_cast<unsigned long>(letter)) << std::hex << cp << " cs " << cs;
    }
    // The role must be written in both outcomes: it is expected to be 0 when the character is no
    // punctuation, so a leftover 'x' fails.
    char role = 'x';
    const int r = c.role(cp, cs);
    ASSERT_EQ(T_IsPunct(text, cs, &role), r >= 0 ? n : 0) << std::hex << cp << " cs " << cs;
    // Compared as an unsigned byte so that the role 0xFF matches the 255 kept in the lists.
    ASSERT_EQ(static_cast<unsigned char>(role), r >= 0 ? r : 0) << std::hex << cp << " cs " << cs;
    ASSERT_EQ(T_IsBlank(text, cs), c.blank(cp, cs) ? n : 0) << std::hex << cp << " cs " << cs;
    unsigned long expected_script = 0;
    const int d = c.digit(cp, cs, &expected_script);
    char digit = 'x';
    ASSERT_EQ(T_IsDigital(text, cs, &digit, &script), d >= 0 ? n : 0) << std::hex << cp << " cs " << cs;
    // Digit and script are compared only for a digit; for other characters nothing is required of
    // the two outputs.
    if (d >= 0) {
        ASSERT_EQ(digit, '0' + d) << std::hex << cp;
        ASSERT_EQ(script, expected_script) << std::hex << cp << " cs " << cs;
    }
    // The list is compared for UTF-8 only. The other charsets also decide by byte areas, which the
    // Ideographs test covers with fixed byte strings.
    if (cs == 3) {
        ASSERT_EQ(T_IsIdeograph(text, cs, nullptr), c.ideograph(cp) ? n : 0) << std::hex << cp;
    }
}

TEST(Classes, EveryCodePointOfTheBasicPlaneInUtf8AndGB18030)
{
    // Code point 0 is left out because its byte would be the terminator of the text.
    for (unsigned cs : {3u, 1u})
        for (unsigned long cp = 1; cp <= 0xFFFF; ++cp) {
            // Surrogates are not characters on their own.
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            const std::string bytes = code(cp, cs);
            // Both charsets must encode each remaining code point. An empty string here means the
            // conversion failed, and the class checks would then say nothing.
            ASSERT_FALSE(bytes.empty()) << std::hex << cp;
            check_character(bytes, cp, cs);
        }
}

TEST(Classes, EveryBig5Code)
{
    // Goes over byte pairs and not code points, so pairs that decode to nothing are tested as
    // well.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F || trail == 0x80) continue;
            const char bytes[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
            unsigned int n = 0;
            // The code point for the lists comes from the library's own decoder, so this test
            // checks the classes and takes the BIG5 mapping as given.
            const unsigned long cp = T_BIG5ToUnicode(const_cast<char *>(bytes), &n);
            if (!cp) {
                // no character: in no class, whatever its bytes look like
                EXPECT_EQ(T_IsAlphabet(const_cast<char *>(bytes), 2, nullptr), 0);
                EXPECT_EQ(T_IsPunct(const_cast<char *>(bytes), 2, nullptr), 0);
                continue;
            }
            // The array becomes a string up to its NUL, which is the two bytes of the character.
            check_character(bytes, cp, 2);
        }
    // The pairs above do not include single bytes, so ASCII under BIG5 is checked separately.
    for (unsigned long cp = 1; cp < 0x80; ++cp) check_character(std::string(1, static_cast<char>(cp)), cp, 2);
}

TEST(Classes, OutsideTheBasicPlaneAndInOtherCharsets)
{
    struct Case {
        unsigned long cp;
        bool letter, ideograph;
    };
    // The values sit on both sides of each range edge. For the range ending at 0x2A6DF, that code
    // is an ideograph and 0x2A6E0 is not.
    const Case cases[] = {
        {0xEFFFF, false, false}, {0xF0000, true, false},  {0xF1645, true, false},  {0xF1646, false, false},
        {0x1FFFF, false, false}, {0x20000, false, true},  {0x2A6DF, false, true},  {0x2A6E0, false, false},
        {0x2F7FF, false, false}, {0x2F800, false, true},  {0x2FA1F, false, true},  {0x2FA20, false, false},
    };
    for (unsigned cs : {1u, 3u})
        for (const Case &c : cases) {
            const std::string bytes = code(c.cp, cs);
            unsigned long script = 0;
            // Code points beyond 0xFFFF take four bytes in GB18030 as well as in UTF-8, so one
            // expected length serves both.
            EXPECT_EQ(T_IsAlphabet(w(bytes), cs, &script), c.letter ? 4 : 0) << std::hex << c.cp << " " << cs;
            if (c.letter) {
                EXPECT_EQ(script, 0xF00u);
            }
            EXPECT_EQ(T_IsIdeograph(w(bytes), cs, nullptr), c.ideograph ? 4 : 0) << std::hex << c.cp << " " << cs;
        }
    // charset 0 and the charsub charsets: only ASCII has classes
    for (unsigned cs : {0u, 1252u, 1001u}) {
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            // The second byte gives a function that wrongly joined two bytes a complete pair to
            // classify.
            const char bytes[3] = {static_cast<char>(b), static_cast<char>(0xA1), 0};
            // None of the five may claim the byte, so their results must add up to 0.
            EXPECT_EQ(T_IsAlphabet(const_cast<char *>(bytes), cs, nullptr) + T_IsPunct(const_cast<char *>(bytes), cs, nullptr) +
                          T_IsBlank(const_cast<char *>(bytes), cs) + T_IsDigital(const_cast<char *>(bytes), cs, nullptr, nullptr) +
                          T_IsIdeograph(const_cast<char *>(bytes), cs, nullptr),
                      0) << b << " " << cs;
        }
        // ASCII keeps its classes in these charsets, so the full check against the lists applies
        // to it.
        for (unsigned long cp = 1; cp < 0x80; ++cp) check_character(std::string(1, static_cast<char>(cp)), cp, cs);
    }
}

// The results are byte lengths: U+FF0C takes 2 in GB18030 and U+FE50 takes 3 in UTF-8. The marker
// is 0 for the ASCII form and 0xFF00 for the full-width and small forms. The ideographic stop
// U+3002 and comma U+3001 do not count as decimal signs.
TEST(Classes, DecimalCommaAndPoint)
{
    struct Case {
        unsigned long cp;
        unsigned cs;
        int comma, dot;
        unsigned long marker;
    };
    const Case cases[] = {
        {',', 0, 1, 0, 0},       {'.', 0, 0, 1, 0},       {'.', 2, 0, 1, 0},       {0xFF0C, 1, 2, 0, 0xFF00},
        {0xFE50, 3, 3, 0, 0xFF00}, {0xFF0E, 2, 0, 2, 0xFF00}, {0xFE52, 1, 0, 2, 0xFF00}, {0x3002, 1, 0, 0, 0},
        {0x3001, 3, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const std::string bytes = code(c.cp, c.cs);
        unsigned long marker = 7;
        EXPECT_EQ(T_IsDigitComma(w(bytes), c.cs, &marker), c.comma) << std::hex << c.cp;
        // The marker has a defined value only after a match, so it is not compared otherwise.
        if (c.comma) {
            EXPECT_EQ(marker, c.marker);
        }
        EXPECT_EQ(T_IsDigitDot(w(bytes), c.cs, &marker), c.dot) << std::hex << c.cp;
        if (c.dot) {
            EXPECT_EQ(marker, c.marker);
        }
    }
}

TEST(Classes, Ideographs)
{
    struct Case {
        const char *bytes;
        unsigned cs;
        int result, gb2312;
    };
    // Result and flag are independent. The bytes A1 A1 are no ideograph but set the GB2312 flag,
    // while 81 40 is an ideograph of two bytes without the flag.
    const Case cases[] = {
        {"\xB0\xA1", 1, 2, 1},       // GB2312 hanzi
        {"\x81\x40", 1, 2, 0},       // GBK
        {"\xA4\xA1", 1, 2, 1},       // hiragana, in the GB2312 symbol rows
        {"\xA1\xA1", 1, 0, 1},       // the ideographic space is no ideograph
        {"\xA3\xC1", 1, 0, 1},       // full-width A
        {"\xAA\xA1", 1, 0, 1},       // user-defined area
        {"\xAA\x40", 1, 2, 0},       // the GBK area taken whole
        {"\xF8\xA1", 1, 0, 0},
        {"\x81\x39\xEE\x39", 1, 4, 0}, // U+3400 in four bytes
        {"\x86\x30\x81\x30", 1, 4, 0}, // the four-byte area after the Basic Multilingual Plane
        {"\x8F\x39\xFE\x39", 1, 4, 0},
        {"\x90\x30\x81\x30", 1, 0, 0}, // U+10000
        {"\xB0", 1, 0, 0},             // a lead byte alone
        {"A", 1, 0, 0},
        {"\xA4\x40", 2, 2, 0},         // BIG5 一
        {"\xF9\xDC", 2, 2, 0},
        {"\xC6\xA1", 2, 0, 0},         // BIG5 symbols: kana are decoded, these are not ideographs
        {"\xA1\x40", 2, 0, 0},
        {"\xE4\xB8\x80", 3, 3, 1},     // 一: in GB2312
        {"\xE4\xB8\x82", 3, 3, 0},     // 丂: GBK only
        {"\xE3\x80\x80", 3, 0, 1},
        {"\xE4\xB8\x80", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Starting at 9 shows that the flag is written in each case, also when the result is 0.
        int gb2312 = 9;
        EXPECT_EQ(T_IsIdeograph(const_cast<char *>(c.bytes), c.cs, &gb2312), c.result) << c.cs << " " << c.bytes;
        EXPECT_EQ(gb2312, c.gb2312) << c.cs << " " << c.bytes;
    }
    // the kana row of BIG5 is decoded and found in the ranges
    EXPECT_EQ(T_IsIdeograph(w(code(0x3041, 2)), 2, nullptr), 2);
}

TEST(Classes, ExamplesAndTrailBytes)
{
    char role = 'x', digit = 'x';
    unsigned long script = 9;
    // A single tab is not blank to T_IsBlank, though T_IsBlankStr accepts it within a text.
    EXPECT_EQ(T_IsBlank(w("\t"), 1), 0);
    EXPECT_EQ(T_IsBlank(w("\xA1\xA1"), 1), 2);
    EXPECT_EQ(T_IsPunct(w("\xA3\xAC"), 1, &role), 2);
    EXPECT_EQ(role, ',');
    EXPECT_EQ(T_IsPunct(w("$"), 1, &role), 0);
    // The role still held ',' from the call before, so this shows that a character outside the
    // class resets it to 0.
    EXPECT_EQ(role, 0);
    EXPECT_EQ(T_IsDigital(w(code(0xFF13, 1)), 1, &digit, &script), 2);
    EXPECT_EQ(digit, '3');
    EXPECT_EQ(script, 0u);
    // U+0663 lies outside the two-byte area of GB18030, hence four bytes.
    EXPECT_EQ(T_IsDigital(w(code(0x663, 1)), 1, &digit, &script), 4);
    EXPECT_EQ(script, 0x600u);
    EXPECT_EQ(T_IsAlphabet(w("1"), 3, &script), 0);
    // a trail byte is never taken for ASCII, and a broken character is in no class
    EXPECT_EQ(T_IsAlphabet(w("\xB0\x41"), 1, nullptr), 0);
    EXPECT_EQ(T_IsDigital(w("\xB0\x31"), 2, nullptr, nullptr), 0);
    EXPECT_EQ(T_IsPunct(w("\xB0\x21"), 2, nullptr), 0);
    EXPECT_EQ(T_IsBlank(w("\xC3"), 3), 0);
    // Empty and null texts belong to no class, whatever the charset.
    for (unsigned cs = 0; cs <= 3; ++cs) {
        EXPECT_EQ(T_IsBlank(w(""), cs) + T_IsAlphabet(w(""), cs, nullptr) + T_IsPunct(w(""), cs, nullptr), 0);
        EXPECT_EQ(T_IsBlank(nullptr, cs) + T_IsAlphabet(nullptr, cs, nullptr) + T_IsIdeograph(nullptr, cs, nullptr), 0);
    }
}

TEST(TextClasses, WholeTexts)
{
    enum Fn { Digital, Number, Blank, Normal, Hex };
    struct Case {
        Fn fn;
        const char *text; // UTF-8, re-encoded for the charset
        // Counted in bytes of the re-encoded text; -1 means up to the NUL.
        int length;
        unsigned cs;
        int result;
    };
    // A positive length picks a prefix, so "3.x" with 2 is the number "3.", but "12" with 3 runs
    // past the text and fails. A lone point is a number, while a sign or a second point is not. An
    // identifier may not start with an ASCII digit. Full-width "１２" is four bytes in GB18030, so
    // length 3 cuts the second digit and the whole text fails.
    const Case cases[] = {
        {Digital, "123", -1, 0, 1},   {Digital, "12", 3, 0, 0},    {Digital, "123", 2, 0, 1},
        {Digital, "12a", -1, 0, 0},   {Digital, "", -1, 0, 0},     {Digital, "１２", -1, 1, 1},
        {Digital, "１２", -1, 3, 0},  {Digital, "١٢", -1, 3, 1},   {Digital, "１２", 3, 1, 0},   // cut character
        {Digital, "１２", -1, 0, 0},
        {Number, "3.14", -1, 0, 1},   {Number, ".", -1, 0, 1},     {Number, "1.2.3", -1, 0, 0},
        {Number, "-1", -1, 0, 0},     {Number, "3.x", 2, 0, 1},    {Number, "3．5", -1, 1, 1},
        {Number, "3．5.", -1, 2, 0},  {Number, "3．5", -1, 0, 0},
        {Blank, " \t\r\n\v\f", -1, 0, 1}, {Blank, "\u3000 ", -1, 1, 1}, {Blank, "\u3000", -1, 0, 0},
        {Blank, "\u00A0", -1, 2, 0},  {Blank, "\u00A0", -1, 3, 1}, {Blank, " x", 1, 0, 1},
        {Blank, "\u3000", 2, 3, 0},   // the character does not fit in the length
        {Normal, "9abc", -1, 0, 0},   {Normal, "abc_9", -1, 0, 1}, {Normal, "中文", -1, 1, 1},
        {Normal, "中-文", -1, 1, 0},  {Normal, "中文", -1, 0, 1},  {Normal, "é中", -1, 3, 1},
        {Normal, "a b", -1, 0, 0},    {Normal, "ab", 1, 0, 1},
        {Hex, "09afAF", -1, 0, 1},    {Hex, "0x1", -1, 0, 0},      {Hex, "ag", 1, 0, 1},
    };
    for (const Case &c : cases) {
        // For charset 0 the UTF-8 bytes are passed unchanged, since that charset looks at single
        // bytes.
        const std::string text = c.cs ? enc(c.text, c.cs) : std::string(c.text);
        char *t = w(text);
        // -1 is no expected result, so a kind without a branch in the switch would fail and not
        // pass by chance.
        int got = -1;
        switch (c.fn) {
        case Digital: got = T_IsDigitalStr(t, c.length, c.cs); break;
        case Number: got = T_IsNumberStr(t, c.length, c.cs); break;
        case Blank: got = T_IsBlankStr(t, c.length, c.cs); break;
        case Normal: got = T_IsNormalStr(t, c.length, c.cs); break;
        // Hexadecimal digits are ASCII only, so this function takes no charset.
        case Hex: got = T_IsHexDigitStr(t, c.length); break;
        }
        EXPECT_EQ(got, c.result) << c.fn << " " << c.text << " " << c.length << " cs " << c.cs;
    }
    // a GB18030 code that does not come back the same from its code point is no identifier
    EXPECT_EQ(T_IsNormalStr(w("a\x85\x30\x81\x30"), -1, 1), 0);
    EXPECT_EQ(T_IsNormalStr(nullptr, -1, 1), 0);
}

TEST(TextClasses, NothingReadAtOrPastLength)
{
    testkit::GuardBuffer buffer(8);
    const std::string full = enc("１２", 1);
    // The four bytes are copied without a NUL and end at the unreadable page, so reading even one
    // byte at the given length would crash the test.
    char *t = buffer.fill(full.data(), full.size());
    EXPECT_EQ(T_IsDigitalStr(t, 4, 1), 1);
    EXPECT_EQ(T_IsNumberStr(t, 4, 1), 1);
    // Full-width digits may start an identifier, unlike the ASCII 9 in the table above.
    EXPECT_EQ(T_IsNormalStr(t, 4, 1), 1);
    EXPECT_EQ(T_IsBlankStr(t, 4, 1), 0);
    // With length 3 the second character is incomplete; its last byte exists in memory but must
    // not be used.
    EXPECT_EQ(T_IsDigitalStr(t, 3, 1), 0);
    t = buffer.fill("\xE3\x80", 2); // the start of U+3000, cut by the page
    EXPECT_EQ(T_IsBlankStr(t, 2, 3), 0);
    // There is no NUL here either, so the length alone has to stop the scan.
    t = buffer.fill("12af", 4);
    EXPECT_EQ(T_IsHexDigitStr(t, 4), 1);
}

TEST(Case, NothingReadPastTheLengthOrTheNul)
{
    testkit::GuardBuffer buffer(8);
    char *t = buffer.fill("\xC3\x89", 2);
    unsigned int n = 0;
    // C3 89 is U+00C9, whose small form is U+00E9.
    EXPECT_EQ(T_ToLowerUnicode(t, 2, 3, &n), 0xE9u);
    EXPECT_EQ(n, 2u);
    // With only one byte allowed the character is incomplete, and the byte itself comes back as
    // the value.
    EXPECT_EQ(T_ToLowerUnicode(t, 1, 3, &n), 0xC3u);
    EXPECT_EQ(T_ToLowerStr(t, 2, 3), 2);
    // The text has no terminator, so the string is built with an explicit size.
    EXPECT_EQ(std::string(t, 2), "\xC3\xA9");
    // Three bytes are copied, the last being the literal's NUL. A lead byte that took the NUL as
    // its trail byte and read on would hit the page.
    t = buffer.fill("a\xF0", 3); // a lead byte, and the NUL last
    for (unsigned cs = 0; cs <= 3; ++cs) {
        EXPECT_EQ(T_ToUpperStr(t, -1, cs), 2);
        EXPECT_EQ(T_IsBlank(t + 1, cs) + T_IsAlphabet(t + 1, cs, nullptr) + T_IsIdeograph(t + 1, cs, nullptr), 0);
        // Charset 0 accepts the high byte as it stands, while in the others it begins a character
        // that is not complete.
        EXPECT_EQ(T_IsNormalStr(t, -1, cs), cs == 0 ? 1 : 0);
    }
    t = buffer.fill("a\xF0\x9F\x98", 5); // three bytes of a four-byte UTF-8 character
    // The length returned covers the three bytes of the broken character too; they are passed over
    // and not dropped.
    EXPECT_EQ(T_ToUpperStr(t, -1, 3), 4);
    EXPECT_EQ(T_IsAlphabet(t + 1, 3, nullptr) + T_IsIdeograph(t + 1, 3, nullptr) + T_IsPunct(t + 1, 3, nullptr), 0);
}

TEST(Case, UnicodeTableRules)
{
    struct Case {
        unsigned long cp, upper, lower;
    };
    // U+01C5 is a title-case letter, so it changes both ways: up to U+01C4 and down to U+01C6.
    // U+0130, U+0149 and U+03C2 come back unchanged, as do gaps such as U+1F16.
    const Case cases[] = {
        {0x41, 0x41, 0x61},       {0x7A, 0x5A, 0x7A},       {0xC0, 0xC0, 0xE0},       {0xD7, 0xD7, 0xD7},
        {0xFE, 0xDE, 0xFE},       {0xFF, 0xFF, 0xFF},       {0x100, 0x100, 0x101},    {0x12F, 0x12E, 0x12F},
        {0x130, 0x130, 0x130},    {0x139, 0x139, 0x13A},    {0x148, 0x147, 0x148},    {0x149, 0x149, 0x149},
        {0x1C4, 0x1C4, 0x1C6},    {0x1C5, 0x1C4, 0x1C6},    {0x1C6, 0x1C4, 0x1C6},    {0x1CA, 0x1CA, 0x1CC},
        {0x1CB, 0x1CA, 0x1CC},    {0x1F2, 0x1F1, 0x1F3},    {0x391, 0x391, 0x3B1},    {0x3C2, 0x3C2, 0x3C2},
        {0x3C9, 0x3A9, 0x3C9},    {0x400, 0x400, 0x450},    {0x45F, 0x40F, 0x45F},    {0x410, 0x410, 0x430},
        {0x531, 0x531, 0x561},    {0x586, 0x556, 0x586},    {0x587, 0x587, 0x587},    {0x1E00, 0x1E00, 0x1E01},
        {0x1F00, 0x1F08, 0x1F00}, {0x1F08, 0x1F08, 0x1F00}, {0x1F16, 0x1F16, 0x1F16}, {0x1F50, 0x1F50, 0x1F50},
        {0x1F51, 0x1F59, 0x1F51}, {0x1F59, 0x1F59, 0x1F51}, {0x1F5E, 0x1F5E, 0x1F5E}, {0x1FB0, 0x1FB8, 0x1FB0},
        {0x1FE4, 0x1FEC, 0x1FE4}, {0x2C67, 0x2C67, 0x2C68}, {0xA640, 0xA640, 0xA641}, {0xFF21, 0xFF21, 0xFF41},
        {0xFF5A, 0xFF3A, 0xFF5A}, {0x4E2D, 0x4E2D, 0x4E2D},
    };
    for (const Case &c : cases) {
        const std::string bytes = code(c.cp, 3);
        unsigned int n = 0;
        EXPECT_EQ(T_ToUpperUnicode(w(bytes), -1, 3, &n), c.upper) << std::hex << c.cp;
        // n counts the bytes read from the text, so a caller can step to the next character with
        // it.
        EXPECT_EQ(n, bytes.size());
        EXPECT_EQ(T_ToLowerUnicode(w(bytes), -1, 3, &n), c.lower) << std::hex << c.cp;
    }
    unsigned int n = 9;
    // A length of 0 gives code 0 and also sets n to 0, overwriting the 9.
    EXPECT_EQ(T_ToUpperUnicode(w("a"), 0, 3, &n), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(T_ToUpperUnicode(w("a"), -1, 0, &n), static_cast<unsigned long>('A'));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(T_ToLowerUnicode(w("\xC3\x89"), 1, 3, &n), 0xC3u);   // cut by the length: one byte
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(T_ToLowerUnicode(w("\xA8\xA6"), -1, 1, &n), 0xE9u);  // é in GB18030
    EXPECT_EQ(n, 2u);
}

TEST(Case, TextsInPlace)
{
    // The literal is split because b and c are hexadecimal digits and would otherwise be taken
    // into the escape.
    char utf8[] = "\xC3\xA1" "bc";  // ábc
    EXPECT_EQ(T_ToUpperStr(utf8, -1, 3), 4);
    EXPECT_STREQ(utf8, "\xC3\x81" "BC");
    EXPECT_EQ(T_ToLowerStr(utf8, -1, 3), 4);
    EXPECT_STREQ(utf8, "\xC3\xA1" "bc");

    const std::string greek = enc("Ωμέγα Привет ǅ", 3);
    // The conversion writes into the string's own storage, so it works on a copy and greek remains
    // for the size comparison.
    std::string upper = greek;
    EXPECT_EQ(T_ToUpperStr(w(upper), -1, 3), static_cast<int>(greek.size()));
    EXPECT_EQ(upper, enc("ΩΜέΓΑ ПРИВЕТ Ǆ", 3)); // έ has no row of its own

    // characters without case keep their bytes, even where another form exists
    char pair[] = "\xED\xA0\x80\xED\xB0\x80" "a"; // U+10000 as a surrogate pair
    // The seven bytes are three for each surrogate and one for the letter, which is still
    // converted after the pair.
    EXPECT_EQ(T_ToUpperStr(pair, -1, 3), 7);
    EXPECT_STREQ(pair, "\xED\xA0\x80\xED\xB0\x80" "A");

    // a trail byte that looks like a letter stays; charset 0 converts bytes
    char gb[] = "\xB0\x61z";
    EXPECT_EQ(T_ToUpperStr(gb, -1, 1), 3);
    EXPECT_STREQ(gb, "\xB0\x61Z");
    // As charset 0 has no trail bytes, the same 0x61 is now a letter and becomes 0x41.
    EXPECT_EQ(T_ToUpperStr(gb, -1, 0), 3);
    EXPECT_STREQ(gb, "\xB0\x41Z");
    char cut[] = "ab";
    // Only the first byte is within the length, so the b stays small.
    EXPECT_EQ(T_ToUpperStr(cut, 1, 0), 1);
    EXPECT_STREQ(cut, "Ab");
    EXPECT_EQ(T_ToUpperStr(cut, 0, 3), 0);
    EXPECT_EQ(T_ToUpperStr(nullptr, -1, 3), 0);
}

TEST(Case, GrowsWithinTheCapacityAndNeverPastIt)
{
    // In GB18030 this small letter has a two-byte code and its capital a four-byte code, so
    // converting it makes the text two bytes longer.
    const std::string small_a = enc("à", 1), big_a = enc("À", 1);
    ASSERT_EQ(small_a.size(), 2u);
    ASSERT_EQ(big_a.size(), 4u);
    struct Case {
        std::string text;
        int capacity;            // -1: no room to grow
        // Negative when some character could not grow: its size is the length of the text as it
        // ends up, so -6 means six bytes with at least one character left unconverted.
        int result;
        std::string converted;
    };
    // The capacity includes the NUL. Two small letters take 4 bytes and both capitals need 8 + 1,
    // so 9 suffices. With 7 only the first can grow: 4 + 2 bytes and the NUL fill the buffer
    // exactly. The mixed text needs 1 + 4 + 1 + 4 + 1 bytes and the NUL, which is 12.
    const Case cases[] = {
        {small_a, -1, -2, small_a},                               // cannot grow
        {small_a, 3, -2, small_a},                                // room for the text only
        {small_a, 5, 4, big_a},
        {small_a + small_a, 9, 8, big_a + big_a},                 // one move makes room for both
        {small_a + small_a, 7, -6, big_a + small_a},              // room for one of them
        {"x" + small_a + "y" + small_a + "z", 12, 11, "X" + big_a + "Y" + big_a + "Z"},
        {small_a + "\xA8\xA2", 7, -6, big_a + "\xA8\xA2"},         // á could not grow either
    };
    for (const Case &c : cases) {
        // the buffer ends at an unreadable page: nothing is read or written past the capacity
        const size_t size = c.capacity < 0 ? c.text.size() + 1 : static_cast<size_t>(c.capacity);
        testkit::GuardBuffer buffer(size);
        char *t = buffer.data();
        // The filler is not zero, so a terminator that was not moved along with the text shows up
        // as extra characters in the comparison below.
        memset(t, '#', size);
        memcpy(t, c.text.c_str(), c.text.size() + 1);
        // The capacity goes in as the length argument; the text itself ends at its NUL before
        // that.
        EXPECT_EQ(T_ToUpperStr(t, c.capacity, 1), c.result) << c.capacity;
        EXPECT_EQ(std::string(t), c.converted) << c.capacity;
    }
    // shrinking: À back to à, and the text ends where it became shorter
    std::string text = big_a + "B";
    // The four-byte capital shrinks to two bytes and the B follows it, giving 3.
    EXPECT_EQ(T_ToLowerStr(w(text), -1, 1), 3);
    // The string object still has its old size of 5, so the comparison goes through c_str(), which
    // ends at the NUL written by the conversion.
    EXPECT_EQ(std::string(text.c_str()), small_a + "b");
}

} // namespace
