// Text search, comparison and number reading beside the C runtime's functions.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "benchkit.h"
#include "nuvkit32.h"
#include "../source/core/charstep.h"
#include "../tests/corpus/news.inc"

namespace {

// Words of lower-case ASCII letters, with the pattern only at the end.
std::string ascii_text(size_t size, const std::string &pattern)
{
    // The fixed seed makes each run search the same text, so times from separate runs can be
    // compared.
    std::mt19937 random(1);
    std::string text;
    // The size is checked between words. A word has 3 to 8 letters and a space follows it, so the
    // filler can end up to 8 bytes past size.
    while (text.size() < size) {
        // The length is drawn once, in the loop's initialiser; after that there is one draw per
        // letter.
        for (int k = 3 + random() % 6; k > 0; --k) text += static_cast<char>('a' + random() % 26);
        text += ' ';
    }
    // The filler ends in a space, so the pattern starts as a word of its own.
    return text + pattern;
}

// Two-byte GB18030 characters (rows B0 to D7 of the GB2312 part) and some ASCII.
std::string gb_text(size_t size, const std::string &pattern)
{
    std::mt19937 random(2);
    std::string text;
    while (text.size() < size) {
        // About one step in eight adds a single space, so characters fall on odd as well as even
        // offsets.
        if (random() % 8 == 0) {
            text += ' ';
            continue;
        }
        // Lead bytes run from B0 to D7 (0xB0 + 39) and trail bytes from A1 to FE (0xA1 + 93). The
        // ranges overlap, so a byte such as D6 can be either half of a character.
        text += static_cast<char>(0xB0 + random() % 40);
        text += static_cast<char>(0xA1 + random() % 94);
    }
    return text + pattern;
}

// Three-byte UTF-8 characters (U+4E00 to U+5DFF) and some ASCII.
std::string utf8_text(size_t size, const std::string &pattern)
{
    std::mt19937 random(5);
    std::string text;
    while (text.size() < size) {
        if (random() % 8 == 0) {
            text += ' ';
            continue;
        }
        // The range stops at U+5DFF, so lead bytes are E4 or E5. A pattern holding a character
        // with lead byte E6 therefore can't occur in the filler.
        const unsigned code = 0x4E00 + random() % 0x1000;
        // Splits the code into 4, 6 and 6 bits: 0x4E2D gives E4, B8, AD.
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text + pattern;
}

// News sentences, one a line, repeated to about size bytes, in charset cs;
// pattern follows at the end.
std::string news_text(size_t size, unsigned cs, const std::string &pattern)
{
    std::string utf8;
    // The size is measured in UTF-8, before any conversion. GB18030 text comes out shorter, since
    // common Chinese characters take two bytes there instead of three.
    for (size_t k = 0; utf8.size() < size; ++k) {
        // The index wraps round at the corpus's element count, so a short corpus is repeated.
        utf8 += kCorpusSimplified[k % (sizeof kCorpusSimplified / sizeof *kCorpusSimplified)];
        utf8 += '\n';
    }
    if (cs == 3) return utf8 + pattern;
    char *converted = nullptr;
    // When the conversion fails or yields nothing, the pattern alone is the text and the match is
    // at offset 0.
    if (T_TransformText(const_cast<char *>(utf8.c_str()), 3, cs, &converted, 0) <= 0 || !converted) return pattern;
    // The library's buffer has to be copied before T_MemFree releases it.
    std::string text(converted);
    T_MemFree(converted);
    return text + pattern;
}

// The search as a caller would write it: memcmp at every character boundary
// whose first byte is the pattern's.
int plain_first(const char *text, const char *pattern, size_t plen, unsigned cs)
{
    // Stepping by whole characters means a trail byte equal to the pattern's first byte is not
    // tried as a start. The loop ends at the NUL, and the first-byte test spares most memcmp
    // calls. An empty pattern gives -1, as its first byte is the NUL.
    for (int i = 0; text[i]; i += nuv::char_step(text, i, -1, cs))
        if (text[i] == pattern[0] && memcmp(text + i, pattern, plen) == 0) return i;
    return -1;
}

// Checks that the library and plain_first return the same byte offset, then times both on that
// input. When they differ it prints a message and takes no times, and main goes on with the next
// case.
void compare_with_plain_loop(const char *name, const std::string &text, const std::string &pattern, unsigned cs)
{
    // The longest pattern passed here has 12 bytes, so a memcmp starting at the last text byte
    // reads at most 11 bytes further, within the 16 added. A much longer pattern needs more
    // padding.
    const std::string padded = text + std::string(16, '\0'); // memcmp may read past the NUL
    char *t = const_cast<char *>(padded.c_str());
    char *p = const_cast<char *>(pattern.c_str());
    if (T_GetFirstSubStrOffset(t, -1, p, -1, cs) != plain_first(t, p, pattern.size(), cs)) {
        printf("%s: the results differ\n", name);
        return;
    }
    benchkit::compare(name, [&] { benchkit::keep(T_GetFirstSubStrOffset(t, -1, p, -1, cs)); },
                      [&] { benchkit::keep(plain_first(t, p, pattern.size(), cs)); }, 20);
}

} // namespace

// Each input is built before its compare call, so the times cover only the calls under test. The
// lambdas capture by reference, and the strings behind the raw pointers must live until compare
// returns.
int main()
{
    // multibyte search against the step-and-memcmp loop: the target is a ratio of 0.8 at most
    compare_with_plain_loop("T_GetFirstSubStrOffset charset 1 vs step-and-memcmp loop, 1 MB GB18030, at the end",
                            gb_text(1 << 20, "\xD6\xD0\xCE\xC4\xD7\xD6\xB7\xFB"), "\xD6\xD0\xCE\xC4\xD7\xD6\xB7\xFB", 1);
    compare_with_plain_loop("T_GetFirstSubStrOffset charset 3 vs step-and-memcmp loop, 1 MB UTF-8, at the end",
                            utf8_text(1 << 20, "\xE4\xB8\xAD\xE6\x96\x87"), "\xE4\xB8\xAD\xE6\x96\x87", 3);
    {
        // news text; the pattern (GB18030 and UTF-8 of a phrase the corpus lacks) at the end
        const std::string gb = "\xB2\xE9\xD5\xD2\xC4\xA9\xCE\xB2", utf8 = "\xE6\x9F\xA5\xE6\x89\xBE\xE6\x9C\xAB\xE5\xB0\xBE";
        compare_with_plain_loop("T_GetFirstSubStrOffset charset 1 vs step-and-memcmp loop, 1 MB GB18030 news, at the end",
                                news_text(1 << 20, 1, gb), gb, 1);
        compare_with_plain_loop("T_GetFirstSubStrOffset charset 3 vs step-and-memcmp loop, 1 MB UTF-8 news, at the end",
                                news_text(1 << 20, 3, utf8), utf8, 3);
    }
    {
        // only Chinese characters: no byte that starts a character wherever it stands
        std::string dense;
        // Each pass adds two bytes, so the filler is exactly 1 MB, or 524288 characters.
        for (std::mt19937 random(6); dense.size() < (1u << 20);) {
            dense += static_cast<char>(0xB0 + random() % 40);
            dense += static_cast<char>(0xA1 + random() % 94);
        }
        compare_with_plain_loop("T_GetFirstSubStrOffset charset 1 vs step-and-memcmp loop, 1 MB GB18030 without ASCII",
                                dense + "\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4", 1);
    }
    {
        // The two-letter word "in" can't occur in the filler, whose words have at least three
        // letters, so both searches must run to the end.
        const std::string pattern = "needle in the haystack";
        const std::string text = ascii_text(64 * 1024, pattern);
        char *t = const_cast<char *>(text.c_str());
        char *p = const_cast<char *>(pattern.c_str());
        benchkit::compare("T_GetFirstSubStrOffset charset 0 vs strstr, 64 KB ASCII",
                          [&] { benchkit::keep(T_GetFirstSubStrOffset(t, -1, p, -1, 0)); },
                          [&] { benchkit::keep(strstr(t, p)); }, 200);
    }
    {
        const std::string pattern = "\xD6\xD0\xCE\xC4\xD7\xD6\xB7\xFB";
        const std::string text = gb_text(64 * 1024, pattern);
        char *t = const_cast<char *>(text.c_str());
        char *p = const_cast<char *>(pattern.c_str());
        // strstr compares bytes at any offset and knows nothing of character boundaries, so it
        // does less work than a search by character.
        benchkit::compare("T_GetFirstSubStrOffset charset 1 vs strstr, 64 KB GB18030",
                          [&] { benchkit::keep(T_GetFirstSubStrOffset(t, -1, p, -1, 1)); },
                          [&] { benchkit::keep(strstr(t, p)); }, 200);
    }
    {
        std::vector<std::string> a, b;
        std::mt19937 random(3);
        for (int k = 0; k < 256; ++k) {
            std::string x;
            for (int n = 8 + random() % 40; n > 0; --n) x += static_cast<char>('a' + random() % 26);
            std::string y = x;
            // About half the letters are made upper case by subtracting 32, as 'a' (97) becomes
            // 'A' (65).
            for (char &c : y)
                if (random() % 2) c = static_cast<char>(c - 32);
            // Every fourth pair, 64 of the 256, differs in its last character; the others are
            // equal but for case. Either way a comparison has to reach the end of the string.
            if (k % 4 == 0) y.back() = '#';
            a.push_back(x);
            b.push_back(y);
        }
        benchkit::compare("T_CompareCaseStr charset 0 vs _stricmp, 256 ASCII pairs",
                          [&] {
                              int s = 0;
                              for (size_t k = 0; k < a.size(); ++k)
                                  s += T_CompareCaseStr(const_cast<char *>(a[k].c_str()), const_cast<char *>(b[k].c_str()), -1, 0);
                              // Adding up the results makes each call count towards the kept
                              // value. The sums of the two sides are not compared, since _stricmp
                              // defines only the sign of its result.
                              benchkit::keep(static_cast<unsigned long long>(s));
                          },
                          [&] {
                              int s = 0;
                              for (size_t k = 0; k < a.size(); ++k) s += _stricmp(a[k].c_str(), b[k].c_str());
                              benchkit::keep(static_cast<unsigned long long>(s));
                          },
                          2000);
    }
    {
        std::vector<std::string> numbers;
        std::mt19937 random(4);
        for (int k = 0; k < 256; ++k) {
            char text[40];
            // The fraction is not padded with zeros: 42 is written as ".42", not ".00042". The
            // longest text has 13 characters.
            snprintf(text, sizeof text, "%u.%u", static_cast<unsigned>(random() % 10000000),
                     static_cast<unsigned>(random() % 100000));
            numbers.push_back(text);
        }
        benchkit::compare("T_GetGeneralValue charset 0 vs strtod, 256 decimal texts",
                          [&] {
                              unsigned long long sum = 0;
                              for (const std::string &n : numbers) {
                                  unsigned __int64 integer = 0;
                                  double fraction = 0;
                                  T_GetGeneralValue(const_cast<char *>(n.c_str()), -1, &integer, &fraction, nullptr, 0);
                                  // Both outputs go into the sum, so neither can be dropped:
                                  // integer 12 and fraction 0.5 add 12 + 50000.
                                  sum += integer + static_cast<unsigned long long>(fraction * 1e5);
                              }
                              benchkit::keep(sum);
                          },
                          [&] {
                              double sum = 0;
                              for (const std::string &n : numbers) sum += strtod(n.c_str(), nullptr);
                              benchkit::keep(static_cast<unsigned long long>(sum));
                          },
                          2000);
        // The same texts are read again with charset 1, so the two printed lines show what the
        // charset argument costs.
        benchkit::compare("T_GetGeneralValue charset 1 vs strtod, 256 decimal texts",
                          [&] {
                              unsigned long long sum = 0;
                              for (const std::string &n : numbers) {
                                  unsigned __int64 integer = 0;
                                  double fraction = 0;
                                  T_GetGeneralValue(const_cast<char *>(n.c_str()), -1, &integer, &fraction, nullptr, 1);
                                  sum += integer + static_cast<unsigned long long>(fraction * 1e5);
                              }
                              benchkit::keep(sum);
                          },
                          [&] {
                              double sum = 0;
                              for (const std::string &n : numbers) sum += strtod(n.c_str(), nullptr);
                              benchkit::keep(static_cast<unsigned long long>(sum));
                          },
                          2000);
    }
    // The exit code is 0 whatever the ratios or offset checks gave; the outcome is in the printed
    // lines.
    return 0;
}
