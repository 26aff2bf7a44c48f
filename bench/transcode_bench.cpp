// T_TranslateText on 1 MB of text against the system's code pages (a
// MultiByteToWideChar + WideCharToMultiByte pair). Wine has no code page
// 54936, so GB18030 is compared with 936 on text that GBK and GB18030 encode
// alike (GB2312 characters, punctuation and ASCII).
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "benchkit.h"
#include "nuvkit32.h"

namespace {

// Running-text-like mix: mostly Chinese characters, some ASCII words and digits,
// punctuation, in the charset given.
std::string make_text(unsigned charset, size_t bytes)
{
    std::string text;
    unsigned seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245 + 12345; return (seed >> 16) & 0x7FFF; };
    char one[8];
    while (text.size() < bytes) {
        const unsigned pick = next() % 100;
        if (pick < 8) {
            text += "ab12 ";
        } else if (pick < 14) {
            T_UnicodeToLocal(0xFF0C, one, charset); // full-width comma
            text += one;
        } else if (charset == 2) {
            // a frequent BIG5 character (A440..C67E), decoded alike by both sides
            char big5[3] = {static_cast<char>(0xA4 + next() % 0x22), static_cast<char>(0xA1 + next() % 94), 0};
            unsigned n = 0;
            if (!T_BIG5ToUnicode(big5, &n)) continue;
            text += big5;
        } else {
            // a GB2312 level-1 character, the common ones of running text
            char gb[3] = {static_cast<char>(0xB0 + next() % 40), static_cast<char>(0xA1 + next() % 94), 0};
            unsigned n = 0;
            const unsigned long u = T_GB18030ToUnicode(gb, &n);
            if (!u || !T_UnicodeToLocal(u, one, charset)) continue;
            text += one;
        }
    }
    return text;
}

struct Peer {
    UINT from, to;
    std::vector<wchar_t> wide;
    int run(const std::string &source, char *target, int size)
    {
        wide.resize(source.size() + 1);
        const int n = MultiByteToWideChar(from, 0, source.c_str(), static_cast<int>(source.size()), wide.data(),
                                          static_cast<int>(wide.size()));
        const int m = WideCharToMultiByte(to, 0, wide.data(), n, target, size - 1, nullptr, nullptr);
        target[m] = '\0';
        return m;
    }
};

void bench_pair(const char *name, unsigned from, UINT from_cp, unsigned to, UINT to_cp)
{
    const std::string source = make_text(from, 1 << 20);
    std::vector<char> ours(source.size() * 2 + 1), peer(source.size() * 2 + 1);
    Peer p{from_cp, to_cp, {}};
    const long size = static_cast<long>(ours.size());

    // both sides must produce the same bytes, or the comparison means nothing
    const long r = T_TranslateText(const_cast<char *>(source.c_str()), from, ours.data(), to, TRANS_NOCONVERT, size);
    p.run(source, peer.data(), static_cast<int>(peer.size()));
    if (r <= 0 || strcmp(ours.data(), peer.data()) != 0) {
        size_t k = 0;
        while (ours[k] && ours[k] == peer[k]) ++k;
        printf("%s: results differ (%ld) at %u: %02X %02X %02X / %02X %02X %02X\n", name, r, (unsigned)k,
               (unsigned char)ours[k], (unsigned char)ours[k + 1], (unsigned char)ours[k + 2],
               (unsigned char)peer[k], (unsigned char)peer[k + 1], (unsigned char)peer[k + 2]);
    }

    benchkit::compare(std::string(name) + ", 1 MB, plain",
                      [&] { benchkit::keep(T_TranslateText(const_cast<char *>(source.c_str()), from, ours.data(), to,
                                                           TRANS_NOCONVERT, size)); },
                      [&] { benchkit::keep(p.run(source, peer.data(), static_cast<int>(peer.size()))); }, 5);
}

void bench_chinese(const char *name, unsigned from, unsigned to, unsigned flags)
{
    const std::string source = make_text(from, 1 << 20);
    std::vector<char> out(source.size() * 2 + 1);
    const long size = static_cast<long>(out.size());
    benchkit::compare(std::string(name) + ", conversion / plain",
                      [&] { benchkit::keep(T_TranslateText(const_cast<char *>(source.c_str()), from, out.data(), to,
                                                           flags, size)); },
                      [&] { benchkit::keep(T_TranslateText(const_cast<char *>(source.c_str()), from, out.data(), to,
                                                           TRANS_NOCONVERT, size)); }, 5);
}

} // namespace

int main()
{
    bench_pair("GB18030 -> UTF-8 (peer 936 -> 65001)", 1, 936, 3, CP_UTF8);
    bench_pair("UTF-8 -> GB18030 (peer 65001 -> 936)", 3, CP_UTF8, 1, 936);
    bench_pair("BIG5 -> UTF-8 (peer 950 -> 65001)", 2, 950, 3, CP_UTF8);
    bench_chinese("GB18030 -> BIG5 traditional", 1, 2, 0);
    bench_chinese("UTF-8 -> UTF-8 traditional", 3, 3, TRANS_TRADITIONAL);
    bench_chinese("BIG5 -> GB18030 simplified", 2, 1, 0);
    return 0;
}
