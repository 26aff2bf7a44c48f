// The catalog as random sequences of writes and reads in all three kinds
// (variable-length, in place, pooled), checked after every step against a
// plain map: what was written reads back, absent numbers read as absent.
#include <map>

#include "fuzzkit.h"

namespace {

// Writes and reads records under chosen numbers and keeps the expected contents in a map. The
// first input bytes fix the record size, which selects the kind, and the base, the lowest number
// the catalog accepts. Each later step picks a number and either writes generated bytes or reads
// and compares. Numbers written or created are remembered so that later steps can return to them.
std::string record_bytes(uint32_t seed, size_t length)
{
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes the top byte because the low bits of this kind of generator repeat after short
        // periods.
        s[i] = static_cast<char>(seed >> 24);
    }
    return s;
}

bool all_zero(const std::string &s) { return s.find_first_not_of('\0') == std::string::npos; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const uint8_t kind = in.byte() % 3;
    // Size 0 means variable length, 1 to 4 bytes in place, and 5 to 64 pooled.
    const unsigned int record_size = kind == 0 ? 0 : kind == 1 ? 1 + in.byte() % 4 : 5 + in.byte() % 60;
    const unsigned long base = in.byte() & 1 ? in.u32() : in.byte();
    tagS_CataDesc catalog;
    FUZZ_CHECK(T_CatalogOpen(&catalog, record_size, record_size ? 1 + in.byte() % 16 : 0, base));
    std::map<unsigned long, std::string> model;
    std::vector<unsigned long> used;

    while (!in.empty()) {
        const uint8_t op = in.byte();
        // Numbers near those used, near the base, at level edges, or anywhere.
        unsigned long number;
        switch (op >> 5) {
        case 0: number = used.empty() ? base : used[in.byte() % used.size()]; break;
        case 1: number = base + in.u16(); break;
        case 2: number = base + (2047ul << (11 * (in.byte() % 3))) + in.byte() % 4; break;
        // With base 0 this wraps round to the highest numbers, which are not below the base, so
        // the checks compare number with base instead of trusting the case.
        case 3: number = base - 1 - in.byte() % 2; break;
        default: number = in.u32(); break;
        }
        if (op & 1) {
            size_t length = record_size;
            if (!record_size) length = op & 2 ? in.u16() % 40000 : in.byte();
            const std::string bytes = record_bytes(in.u32(), length);
            std::vector<unsigned char> copy(bytes.begin(), bytes.end());
            const int ok = T_CatalogWrite(&catalog, number, copy.data(), static_cast<unsigned int>(length));
            FUZZ_CHECK(ok == (number >= base));
            if (ok) {
                used.push_back(number);
                // A fixed-size record takes the new bytes, while a variable-length one keeps those
                // of its first write, although a repeated write also reports success.
                if (record_size || !model.count(number)) model[number] = bytes;
            }
        } else {
            // Creating on read is tried only for pooled records, those above 4 bytes.
            const int create = record_size > 4 && (op & 2);
            const unsigned char *record = nullptr;
            const int length = T_CatalogRead(&catalog, number, create, &record);
            auto found = model.find(number);
            if (number < base) {
                FUZZ_CHECK(length == (create ? -1 : 0));
            } else if (found == model.end() || (record_size && record_size <= 4 && all_zero(found->second))) {
                FUZZ_CHECK(length == 0);
                // The creating read still returns length 0 but hands out a zeroed record; from
                // then on the number counts as present and must read back with its full size.
                if (create) {
                    FUZZ_CHECK(record && all_zero(std::string(reinterpret_cast<const char *>(record), record_size)));
                    model[number] = std::string(record_size, '\0');
                    used.push_back(number);
                }
            } else {
                // A variable-length record may have been written with length 0, and then no record
                // pointer is required.
                FUZZ_CHECK(length == static_cast<int>(found->second.size()) && (length == 0 || record));
                FUZZ_CHECK(std::string(reinterpret_cast<const char *>(record), length) == found->second);
            }
        }
    }
    T_CatalogClose(&catalog);
    return 0;
}
