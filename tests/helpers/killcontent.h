// The contents the kill tests write and check: each file says by its bytes
// whether it is whole, so that a torn file cannot pass for a good one.
#pragma once

#include <stdlib.h>

#include <string>

// A 2 MiB file of one generation: the generation in its first four bytes, then
// bytes that depend on generation and position.
inline std::string kill_content(unsigned long generation)
{
    std::string bytes(2u << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(generation * 29 + i * 131 + (i >> 12));
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(generation >> (8 * i));
    return bytes;
}

// Whether bytes are exactly kill_content of the generation they name.
inline bool kill_whole(const std::string &bytes, unsigned long *generation = nullptr)
{
    if (bytes.size() != 2u << 20) return false;
    unsigned long g = 0;
    for (int i = 0; i < 4; ++i) g |= static_cast<unsigned long>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    if (generation) *generation = g;
    return bytes == kill_content(g);
}

// A profile of sections with a comment each and items that all hold value,
// written as the profile readers and T_WriteFileLineEx write it back.
inline std::string kill_profile(unsigned long value)
{
    std::string text;
    for (int s = 0; s < 8; ++s) {
        text += "; section " + std::to_string(s) + "\r\n[S" + std::to_string(s) + "]\r\n";
        for (int i = 0; i < 16; ++i) text += "key" + std::to_string(i) + " = " + std::to_string(value) + "\r\n";
    }
    return text;
}

// The value of the first item, or -1 when there is none.
inline long kill_profile_value(const std::string &text)
{
    const size_t at = text.find("key0 = ");
    return at == std::string::npos ? -1 : strtol(text.c_str() + at + 7, nullptr, 10);
}

// What the appending victim writes into unit index of the shared region.
inline unsigned long long kill_unit_value(unsigned int index) { return 0x5EED000000000000ull + index * 2654435761ull; }
