// Search, trimming, segments and lists over any text, pattern, limit and
// charset: every position found lies inside the text and the limit and holds
// what was looked for; segments are trimmed and fit where the text was.
#include <ctype.h>

#include "fuzzkit.h"

namespace {

// The cast is needed because isspace is undefined for negative values, which bytes from 0x80 up
// become where char is signed.
bool space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Checks the search functions against each other and against the text itself. The offset and
// pointer forms must agree, and a first match must exist exactly when a last one does.
void search(const std::string &text, const std::string &pattern, int length, unsigned int cs)
{
    Buffer t(text, text.size() + 1);
    Buffer p(pattern, pattern.size() + 1);
    const size_t limit = length < 0 ? text.size() : std::min<size_t>(length, text.size());
    const int first = T_GetFirstSubStrOffset(t.get(), length, p.get(), -1, cs);
    char *found = T_GetFirstSubStr(t.get(), length, p.get(), -1, cs);
    FUZZ_CHECK(first == -1 ? !found : found == t.get() + first);
    if (first >= 0) {
        // An empty pattern must never be found. Only the start of the match is held to the limit
        // here.
        FUZZ_CHECK(static_cast<size_t>(first) < limit && !pattern.empty());
        FUZZ_CHECK(text.compare(first, pattern.size(), pattern) == 0);
        // The search goes on from the match, so the limit shrinks by its offset: length 10 and a
        // match at 4 leave 6. The next match has to start later, or a caller's loop would never
        // end.
        char *next = T_GetNextSubStr(found, length < 0 ? -1 : length - first, p.get(), -1, cs);
        if (next) FUZZ_CHECK(next > found && text.compare(next - t.get(), pattern.size(), pattern) == 0);
        char *last = T_GetLastSubStr(t.get(), length, p.get(), -1, cs);
        FUZZ_CHECK(last && last >= found && text.compare(last - t.get(), pattern.size(), pattern) == 0);
    } else {
        FUZZ_CHECK(!T_GetLastSubStr(t.get(), length, p.get(), -1, cs));
    }
    const char c = pattern.empty() ? 'a' : pattern[0];
    const int at = T_GetFirstCharOffset(t.get(), length, c, cs);
    if (at >= 0) FUZZ_CHECK(static_cast<size_t>(at) < limit && text[at] == c);
    // Here the pattern serves as a set of characters, and any one of them is a hit.
    const int any = T_GetFirstAnyCharOffset(t.get(), length, p.get(), cs);
    if (any >= 0) FUZZ_CHECK(static_cast<size_t>(any) < limit && pattern.find(text[any]) != std::string::npos);
    else if (pattern.empty()) FUZZ_CHECK(any == -1);

    for (int line = 0; line < 2; ++line) {
        // No function should return this value, so a failure that does not set the length to 0 is
        // noticed.
        int valid = -7;
        const int o = line ? T_GetValidLineOffset(t.get(), length, &valid) : T_GetValidStrOffset(t.get(), length, &valid);
        if (o < 0) {
            FUZZ_CHECK(valid == 0);
            continue;
        }
        FUZZ_CHECK(valid >= 0 && static_cast<size_t>(o) + valid <= limit);
        if (valid) FUZZ_CHECK(!space(text[o + valid - 1]));
        // Only the string form must start on a non-space and be non-empty; the line form may give
        // an empty line or leading spaces.
        if (!line) FUZZ_CHECK(valid > 0 && !space(text[o]));
    }
}

// Splits the text in place into segments that lie one after another, each with its own NUL, then
// joins them again and looks up a word in a list.
void segments(const std::string &text, const std::string &separators, unsigned int cs)
{
    Buffer t(text, text.size() + 1);
    Buffer s(separators, separators.size() + 1);
    const int count = T_SegmentMultiStr(t.get(), s.get(), cs);
    FUZZ_CHECK(count >= 0);
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        FUZZ_CHECK(at < text.size());
        const size_t n = strlen(t.get() + at);
        // The segment's NUL may be at most the last byte of the block, at index text.size().
        FUZZ_CHECK(n > 0 && at + n < text.size() + 1);
        FUZZ_CHECK(!space(t.get()[at]) && !space(t.get()[at + n - 1]));
        // Steps over the NUL to the next segment: "a" and "b" packed together start at 0 and 2.
        at += n + 1;
    }
    if (count >= 2 && !separators.empty()) {
        T_UnSegmentMultiStr(t.get(), count, separators[0]);
        t.length();
    }
    // A fresh copy is needed, as the split and the join have changed the first one.
    Buffer list(text, text.size() + 1);
    Buffer word(separators, separators.size() + 1);
    const int found = T_FindFromMultiStr(list.get(), word.get(), s.get(), cs);
    FUZZ_CHECK(found >= -1 && found <= static_cast<int>(text.size()));
}

// Checks that a string equals itself, that swapping the arguments swaps the sign, and that ASCII
// case makes no difference.
void compare(const std::string &a, const std::string &b, int n, unsigned int cs)
{
    Buffer x(a, a.size() + 1);
    Buffer y(b, b.size() + 1);
    FUZZ_CHECK(T_CompareCaseStr(x.get(), x.get(), n, cs) == 0);
    const int ab = T_CompareCaseStr(x.get(), y.get(), n, cs);
    const int ba = T_CompareCaseStr(y.get(), x.get(), n, cs);
    // Only the signs must be opposite; the sizes of the two results may differ.
    FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
    // ASCII letters in either case compare equal (where no multibyte
    // character can hold them).
    bool ascii = true;
    for (char c : a) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii && cs >= 1 && cs <= 3) return;
    std::string upper(a);
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    Buffer u(upper, upper.size() + 1);
    FUZZ_CHECK(T_CompareCaseStr(x.get(), u.get(), n, cs) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const unsigned int cs = pick_charset(in);
    const int length = in.byte() & 1 ? -1 : in.byte();
    const int n = in.byte() & 1 ? -1 : in.byte();
    const std::string pattern = in.bytes(in.byte() % 8);
    const std::string text = in.text();
    // The library sees the pattern as ending at its first NUL, so it is cut there; otherwise the
    // comparisons over pattern.size() bytes would expect more than was searched for.
    const std::string cut = pattern.substr(0, strnlen(pattern.c_str(), pattern.size()));
    // The same short string acts as pattern, as separators and as the second string to compare.
    search(text, cut, length, cs);
    segments(text, cut, cs);
    compare(text, cut, n, cs);
    return 0;
}
