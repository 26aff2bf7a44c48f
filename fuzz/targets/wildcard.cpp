// The wildcard matcher against a slow reference over plain bytes: "?" takes
// one byte, the star any run, everything else itself. Patterns in which a
// star run is followed by "?" take the matcher's own documented rule and are
// only run. Other charsets and the escape are run for safety alone.
#include "fuzzkit.h"

namespace {

// Classic dynamic programme: match[i][j] = text from i matches pattern from j.
bool reference(const std::string &text, const std::string &pattern, char star)
{
    const size_t n = text.size(), m = pattern.size();
    std::vector<std::vector<char>> match(n + 1, std::vector<char>(m + 1, 0));
    match[n][m] = 1;
    for (size_t j = m; j-- > 0;) match[n][j] = pattern[j] == star && match[n][j + 1];
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;) {
            if (pattern[j] == star) match[i][j] = match[i][j + 1] || match[i + 1][j];
            else if (pattern[j] == '?' || pattern[j] == text[i]) match[i][j] = match[i + 1][j + 1];
        }
    return match[0][0];
}

bool star_before_question(const std::string &pattern, char star)
{
    for (size_t i = 0; i + 1 < pattern.size(); ++i)
        if (pattern[i] == star && pattern[i + 1] == '?') return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const uint8_t mode = in.byte();
    const char star = mode & 1 ? '%' : '*';
    const int escape = mode & 2 ? 1 : 0;
    const unsigned int cs = mode & 4 ? pick_charset(in) : 0;
    std::string pattern = in.bytes(in.byte() % 24);
    pattern.resize(strnlen(pattern.c_str(), pattern.size()));
    std::string text = in.text();
    if (text.size() > 256) text.resize(256);
    Buffer t(text, text.size() + 1);
    Buffer p(pattern, pattern.size() + 1);
    const int result = T_CompareWildcardStr(t.get(), p.get(), mode & 1 ? '%' : 0, escape, cs);
    if (!escape && cs == 0 && !star_before_question(pattern, star))
        FUZZ_CHECK((result == 0) == reference(text, pattern, star));
    return 0;
}
