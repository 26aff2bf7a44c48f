// Shared pieces of the fuzz targets: choices taken from the front of the
// input, exact-size heap copies (so that AddressSanitizer sees any access
// past a stated size), and a check that stops with the property that failed.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "nuvkit32.h"

#define FUZZ_CHECK(cond)                                                                \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            fprintf(stderr, "property failed: %s at %s:%d\n", #cond, __FILE__, __LINE__); \
            abort();                                                                    \
        }                                                                               \
    } while (0)

class Input {
public:
    Input(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    uint8_t byte()
    {
        if (!n_) return 0;
        --n_;
        return *p_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    bool empty() const { return n_ == 0; }
    size_t left() const { return n_; }
    // The rest of the input up to its first NUL.
    std::string text()
    {
        std::string s(reinterpret_cast<const char *>(p_), strnlen(reinterpret_cast<const char *>(p_), n_));
        p_ += n_;
        n_ = 0;
        return s;
    }
    // The next `count` bytes (fewer at the end), NULs included.
    std::string bytes(size_t count)
    {
        if (count > n_) count = n_;
        std::string s(reinterpret_cast<const char *>(p_), count);
        p_ += count;
        n_ -= count;
        return s;
    }

private:
    const uint8_t *p_;
    size_t n_;
};

// A heap block of exactly `capacity` bytes holding text and its NUL
// (capacity at least text.size() + 1).
class Buffer {
public:
    Buffer(const std::string &text, size_t capacity) : size_(capacity), p_(static_cast<char *>(malloc(capacity)))
    {
        memset(p_, 0x5A, capacity);
        memcpy(p_, text.data(), text.size());
        p_[text.size()] = '\0';
    }
    explicit Buffer(size_t capacity) : size_(capacity), p_(static_cast<char *>(malloc(capacity ? capacity : 1)))
    {
        memset(p_, 0x5A, capacity);
    }
    ~Buffer() { free(p_); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    char *get() const { return p_; }
    size_t size() const { return size_; }
    // The terminated length, checked to lie inside the block.
    size_t length() const
    {
        const size_t n = strnlen(p_, size_);
        FUZZ_CHECK(n < size_);
        return n;
    }

private:
    size_t size_;
    char *p_;
};

// Charsets and charsubs, valid ones mostly, now and then any number.
inline unsigned int pick_charset(Input &in)
{
    static const unsigned int known[] = {0, 1, 2, 3, 1, 2, 3, 1001, 1005, 1008, 1012, 1015, 1250, 1252, 1258, 7};
    const uint8_t b = in.byte();
    return b < 0xF0 ? known[b % (sizeof known / sizeof known[0])] : in.u16();
}

inline unsigned int pick_multibyte(Input &in) { return 1 + in.byte() % 3; }

inline unsigned int pick_charsub(Input &in)
{
    const uint8_t b = in.byte();
    if (b < 0x80) return 1001 + b % 16;
    if (b < 0xF0) return 1250 + b % 9;
    return in.u16();
}
