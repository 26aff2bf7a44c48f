// Single-character decoding and encoding over 1 MB of mixed Chinese and ASCII
// text, against the system's whole-buffer conversion of the same text, against
// the system converting one character per call, and against the bare cost of
// one call per character.
//
// The system has no code page 54936 here, so GB18030 is compared with code
// page 936 on text that GBK and GB18030 encode alike (GB2312 characters and
// ASCII). The BIG5 text uses the common characters A440 to C5FE.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchkit.h"
#include "nuvkit32.h"

namespace {

const size_t kTextBytes = 1 << 20;

struct Sample {
    std::string bytes;           // the text in the charset
    std::vector<wchar_t> wide;   // the same text as the system decodes it
};

// Runs of Chinese characters with ASCII words between them, about 70% Chinese
// by bytes; `pick` gives the two bytes of a character from a random number.
template <class Pick>
Sample make_sample(unsigned codepage, Pick pick)
{
    Sample s;
    unsigned long seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245 + 12345; return (seed >> 8) & 0xFFFFFF; };
    while (s.bytes.size() < kTextBytes) {
        for (unsigned n = 4 + next() % 20; n; --n) {
            unsigned short code = pick(next());
            s.bytes += static_cast<char>(code >> 8);
            s.bytes += static_cast<char>(code & 0xFF);
        }
        for (unsigned n = 2 + next() % 12; n; --n) s.bytes += static_cast<char>('a' + next() % 26);
        s.bytes += next() % 4 ? ' ' : '\n';
    }
    int n = MultiByteToWideChar(codepage, 0, s.bytes.data(), static_cast<int>(s.bytes.size()), nullptr, 0);
    s.wide.resize(n);
    MultiByteToWideChar(codepage, 0, s.bytes.data(), static_cast<int>(s.bytes.size()), s.wide.data(), n);
    return s;
}

unsigned packed_length(unsigned long packed)
{
    return packed > 0xFFFFFF ? 4 : packed > 0xFFFF ? 3 : packed > 0xFF ? 2 : 1;
}

typedef unsigned long (NUVCALL *Decoder)(const char *, unsigned int *);
typedef unsigned long (NUVCALL *Encoder)(unsigned long, char *);

// The least a call per character costs: one flat table look-up and nothing
// checked, called through a pointer like an export. Not a conversion.
unsigned short g_bare_table[0x10000];

unsigned long NUVCALL bare_decode(const char *in, unsigned int *length)
{
    const unsigned char b = static_cast<unsigned char>(in[0]);
    if (b < 0x80) { *length = 1; return b; }
    *length = 2;
    return g_bare_table[b << 8 | static_cast<unsigned char>(in[1])];
}

unsigned long NUVCALL bare_encode(unsigned long code, char *out)
{
    if (code < 0x80) { out[0] = static_cast<char>(code); out[1] = 0; return code; }
    const unsigned v = g_bare_table[code & 0xFFFF];
    out[0] = static_cast<char>(v >> 8), out[1] = static_cast<char>(v), out[2] = 0;
    return v;
}

Decoder volatile g_bare_decoder = bare_decode;
Encoder volatile g_bare_encoder = bare_encode;

void run(const char *name, unsigned codepage, const Sample &s, Decoder decode, Encoder encode)
{
    std::vector<char> text(s.bytes.begin(), s.bytes.end());
    text.push_back('\0');
    std::vector<wchar_t> wide(s.wide.size() + 1);
    std::vector<char> narrow(s.bytes.size() + 8);

    // both sides must agree before their times mean anything
    size_t count = 0;
    for (char *p = text.data(); *p; ++count) {
        unsigned length = 0;
        const unsigned long cp = decode(p, &length);
        if (count >= s.wide.size() || cp != static_cast<unsigned long>(s.wide[count]) || !length) {
            printf("%s: decoding differs from the system at byte %u\n", name, unsigned(p - text.data()));
            return;
        }
        p += length;
    }

    std::string label(name);
    benchkit::compare(label + " decode 1 MB", [&] {
        wchar_t *w = wide.data();
        for (char *p = text.data(); *p;) {
            unsigned length;
            *w++ = static_cast<wchar_t>(decode(p, &length));
            p += length;
        }
        benchkit::keep(w);
    }, [&] {
        benchkit::keep(MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(s.bytes.size()),
                                           wide.data(), static_cast<int>(wide.size())));
    }, 1, 9);
    // like for like: the system asked one character at a time
    benchkit::compare(label + " decode, system per character", [&] {
        wchar_t *w = wide.data();
        for (char *p = text.data(); *p;) {
            unsigned length;
            *w++ = static_cast<wchar_t>(decode(p, &length));
            p += length;
        }
        benchkit::keep(w);
    }, [&] {
        wchar_t *w = wide.data();
        for (char *p = text.data(); *p;) {
            const int length = IsDBCSLeadByteEx(codepage, static_cast<BYTE>(*p)) ? 2 : 1;
            MultiByteToWideChar(codepage, 0, p, length, w++, 1);
            p += length;
        }
        benchkit::keep(w);
    }, 1, 3);
    Decoder bare = g_bare_decoder;
    benchkit::compare(label + " decode, against a bare call", [&] {
        wchar_t *w = wide.data();
        for (char *p = text.data(); *p;) {
            unsigned length;
            *w++ = static_cast<wchar_t>(decode(p, &length));
            p += length;
        }
        benchkit::keep(w);
    }, [&] {
        wchar_t *w = wide.data();
        for (char *p = text.data(); *p;) {
            unsigned length;
            *w++ = static_cast<wchar_t>(bare(p, &length));
            p += length;
        }
        benchkit::keep(w);
    }, 1, 9);
    benchkit::compare(label + " encode 1 MB", [&] {
        char *out = narrow.data();
        for (wchar_t w : s.wide) out += packed_length(encode(w, out));
        benchkit::keep(out);
    }, [&] {
        benchkit::keep(WideCharToMultiByte(codepage, 0, s.wide.data(), static_cast<int>(s.wide.size()),
                                           narrow.data(), static_cast<int>(narrow.size()), nullptr, nullptr));
    }, 1, 9);
    Encoder bare_out = g_bare_encoder;
    benchkit::compare(label + " encode, against a bare call", [&] {
        char *out = narrow.data();
        for (wchar_t w : s.wide) out += packed_length(encode(w, out));
        benchkit::keep(out);
    }, [&] {
        char *out = narrow.data();
        for (wchar_t w : s.wide) out += packed_length(bare_out(w, out));
        benchkit::keep(out);
    }, 1, 9);
    benchkit::compare(label + " encode, system per character", [&] {
        char *out = narrow.data();
        for (wchar_t w : s.wide) out += packed_length(encode(w, out));
        benchkit::keep(out);
    }, [&] {
        char *out = narrow.data();
        for (const wchar_t &w : s.wide) out += WideCharToMultiByte(codepage, 0, &w, 1, out, 4, nullptr, nullptr);
        benchkit::keep(out);
    }, 1, 3);
}

} // namespace

int main()
{
    for (unsigned i = 0; i < 0x10000; ++i) g_bare_table[i] = static_cast<unsigned short>(0x8000 | i);
    // GB2312 hanzi: B0A1 to F7FE (D7FA..D7FE are empty)
    Sample gb = make_sample(936, [](unsigned long r) {
        unsigned lead = 0xB0 + r % 72, trail = 0xA1 + (r >> 7) % 94;
        if (lead == 0xD7 && trail > 0xF9) trail = 0xF9;
        return static_cast<unsigned short>(lead << 8 | trail);
    });
    run("GB18030 (system: 936)", 936, gb, T_GB18030ToUnicode, T_UnicodeToGB18030);

    Sample big5 = make_sample(950, [](unsigned long r) {
        unsigned lead = 0xA4 + r % 34, t = (r >> 7) % 157;
        return static_cast<unsigned short>(lead << 8 | (t < 63 ? 0x40 + t : 0xA1 + t - 63));
    });
    run("BIG5 (system: 950)", 950, big5, T_BIG5ToUnicode, T_UnicodeToBIG5);
    return 0;
}
