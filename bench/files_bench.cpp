// The buffered file handle beside the runtime's streams, and the profile
// readers beside the system's per-item profile lookup.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchkit.h"
#include "nuvkit32.h"

namespace {

// The process id keeps simultaneous runs from sharing files. No separator is added because
// GetTempPathA returns a path that ends in a backslash.
std::string temp_path(const char *name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "nuvbench_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

// About 50 MB of text lines of 20 to 140 bytes.
void make_text_file(const std::string &path)
{
    FILE *out = fopen(path.c_str(), "wb");
    std::string line;
    unsigned seed = 12345;
    for (size_t total = 0; total < 50u << 20;) {
        seed = seed * 1103515245u + 12345u;
        // The length is 20 to 139 before the line ending. It comes from the upper half of seed
        // because the low bits of this kind of generator repeat after short periods.
        const size_t n = 20 + (seed >> 16) % 120;
        line.assign(n, 'a' + static_cast<char>(seed % 26));
        line += "\r\n";
        fwrite(line.data(), 1, line.size(), out);
        total += line.size();
    }
    fclose(out);
}

// Reads the whole file in pieces until a call returns 0. Opening and closing lie inside the timed
// part on both sides, and both read into the same buffer.
void read_pieces(const std::string &path, unsigned long piece)
{
    std::vector<char> buffer(piece);
    const std::string name = "read " + std::to_string(piece) + "-byte pieces: T_ReadFile / fread";
    benchkit::compare(name, [&] {
        tagHTFILE *f = T_OpenFile(path.c_str(), 4, 0, nullptr, 0);
        unsigned long long total = 0;
        while (unsigned long n = T_ReadFile(f, buffer.data(), piece, 0)) total += n;
        T_CloseFile(f);
        benchkit::keep(total);
    }, [&] {
        FILE *f = fopen(path.c_str(), "rb");
        unsigned long long total = 0;
        while (size_t n = fread(buffer.data(), 1, piece, f)) total += n;
        fclose(f);
        benchkit::keep(total);
    }, 1, 3);
}

// Writes whole pieces only, so a size that is not a multiple of piece is rounded up: 250 bytes in
// pieces of 100 would write 300. Closing is timed too, because fclose still has to write out what
// the stream has buffered.
void write_pieces(const std::string &path, unsigned long piece, unsigned long long size)
{
    std::vector<char> buffer(piece, 'w');
    const std::string name = "write " + std::to_string(piece) + "-byte pieces: T_WriteFile / fwrite";
    benchkit::compare(name, [&] {
        tagHTFILE *f = T_CreateFile(path.c_str(), 0, 0, nullptr, 0);
        for (unsigned long long done = 0; done < size; done += piece) T_WriteFile(f, buffer.data(), piece);
        T_CloseFile(f);
    }, [&] {
        FILE *f = fopen(path.c_str(), "wb");
        for (unsigned long long done = 0; done < size; done += piece) fwrite(buffer.data(), 1, piece, f);
        fclose(f);
    }, 1, 3);
}

} // namespace

int main()
{
    const std::string text = temp_path("lines.txt");
    make_text_file(text);

    benchkit::compare("50 MB line by line: T_ReadFileLine / fgets", [&] {
        tagHTFILE *f = T_OpenFile(text.c_str(), 4, 0, nullptr, 0);
        // The longest generated line is 141 bytes with its ending, so 1024 bytes hold any line
        // whole and neither side has to split one.
        char line[1024];
        unsigned long long total = 0;
        while (unsigned n = T_ReadFileLine(f, line, sizeof line, nullptr)) total += n;
        T_CloseFile(f);
        benchkit::keep(total);
    }, [&] {
        // text mode, so that the runtime drops the carriage returns as ours does
        FILE *f = fopen(text.c_str(), "rt");
        char line[1024];
        unsigned long long total = 0;
        while (fgets(line, sizeof line, f)) total += strlen(line);
        fclose(f);
        benchkit::keep(total);
    }, 1, 3);

    benchkit::compare("read 1-byte pieces: T_ReadFileChar / fgetc", [&] {
        tagHTFILE *f = T_OpenFile(text.c_str(), 4, 0, nullptr, 0);
        unsigned long long sum = 0;
        // The result stays an int until it has been tested: a negative value ends the loop, while
        // bytes 0 to 255 are data. Storing it in a char first would confuse byte 0xFF with the
        // end.
        for (int c; (c = T_ReadFileChar(f)) >= 0;) sum += static_cast<unsigned>(c);
        T_CloseFile(f);
        benchkit::keep(sum);
    }, [&] {
        FILE *f = fopen(text.c_str(), "rb");
        unsigned long long sum = 0;
        for (int c; (c = fgetc(f)) != EOF;) sum += static_cast<unsigned>(c);
        fclose(f);
        benchkit::keep(sum);
    }, 1, 3);
    read_pieces(text, 1);
    read_pieces(text, 100);
    read_pieces(text, 65536);

    const std::string out = temp_path("out.bin");
    benchkit::compare("write 1-byte pieces: T_WriteFileChar / fputc", [&] {
        tagHTFILE *f = T_CreateFile(out.c_str(), 0, 0, nullptr, 0);
        for (unsigned long i = 0; i < (20ul << 20); ++i) T_WriteFileChar(f, static_cast<int>(i));
        T_CloseFile(f);
    }, [&] {
        FILE *f = fopen(out.c_str(), "wb");
        for (unsigned long i = 0; i < (20ul << 20); ++i) fputc(static_cast<int>(i & 0xFF), f);
        fclose(f);
    }, 1, 3);
    // The amounts differ: 20 MiB here is 20971520 calls, while the 50 MiB below take 524288 calls
    // of 100 bytes and 800 of 65536. Compare ratios between these lines, not times.
    write_pieces(out, 1, 20ull << 20);
    write_pieces(out, 100, 50ull << 20);
    write_pieces(out, 65536, 50ull << 20);
    DeleteFileA(out.c_str());
    // The text file is the input of every reading test above, so it can go only now.
    DeleteFileA(text.c_str());

    // A profile of 1000 items in 20 sections: one scan against a lookup per item.
    const std::string ini = temp_path("profile.ini");
    // Records each section and key as the file is written, so that the peer can ask for the same
    // 1000 items by name.
    std::vector<std::pair<std::string, std::string>> items;
    {
        FILE *f = fopen(ini.c_str(), "wb");
        for (int s = 0; s < 20; ++s) {
            fprintf(f, "; section %d\r\n[Section%d]\r\n", s, s);
            for (int i = 0; i < 50; ++i) {
                fprintf(f, "Key%d = value of item %d in %d\r\n", i, i, s);
                items.emplace_back("Section" + std::to_string(s), "Key" + std::to_string(i));
            }
        }
        fclose(f);
    }
    benchkit::compare("1000 profile items: T_ReadProfileSect+Item / GetPrivateProfileStringA", [&] {
        tagHTFILE *f = T_OpenFile(ini.c_str(), 4, 0, nullptr, 0);
        char name[64], buffer[256];
        unsigned long long total = 0;
        // Each successful call moves to a section, and the inner loop then takes its items until
        // the result is no longer positive. The reader goes forward through one open handle, so
        // sections and items come in file order.
        while (T_ReadProfileSect(f, name, sizeof name, nullptr) == 1) {
            // size works both ways: it carries the buffer's capacity into the call and comes back
            // as the offset of the value within buffer, which is why strlen starts at buffer +
            // size. It must be set again before the next call, or that offset would be passed as
            // the capacity.
            int size = sizeof buffer;
            while (T_ReadProfileItem(f, buffer, &size, nullptr, nullptr, nullptr) > 0) {
                total += strlen(buffer + size);
                size = sizeof buffer;
            }
        }
        T_CloseFile(f);
        benchkit::keep(total);
    }, [&] {
        char value[256];
        unsigned long long total = 0;
        // Each lookup names the file, section and key afresh. The return value is the length
        // copied without the terminator, so the peer also totals value lengths.
        for (const auto &item : items)
            total += GetPrivateProfileStringA(item.first.c_str(), item.second.c_str(), "", value, sizeof value,
                                              ini.c_str());
        benchkit::keep(total);
    }, 1, 3);
    DeleteFileA(ini.c_str());
    return 0;
}
