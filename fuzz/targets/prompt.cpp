// The error prompt from long and multibyte texts, file names and system
// errors: it stays inside its 256 bytes, a copy stays inside the caller's
// buffer, and a shortened prompt never ends inside a multibyte character.
#include "fuzzkit.h"
#include "prompt.h"

namespace {

// The prompt without a trailing "..." ends on a whole character.
void check_whole(const char *text, unsigned int cs)
{
    std::string s(text);
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, "...") == 0) s.resize(s.size() - 3);
    Buffer b(s, s.size() + 1);
    FUZZ_CHECK(T_TruncateStr(b.get(), -1, cs) == static_cast<int>(s.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const unsigned int cs = pick_multibyte(in);
    const unsigned long system_error = in.byte() & 1 ? in.u32() : 0;
    const int line = static_cast<int>(in.u32());
    const int copy_size = 2 + in.u16() % 300;
    std::string source = in.bytes(in.byte() % 160);
    source.resize(strnlen(source.c_str(), source.size()));
    const std::string text = in.text();

    Buffer t(text, text.size() + 1);
    Buffer s(source, source.size() + 1);
    // Inputs of whole characters must give prompts of whole characters.
    bool whole = T_TruncateStr(t.get(), -1, cs) == static_cast<int>(text.size());
    for (char c : source) whole = whole && static_cast<unsigned char>(c) < 0x80;
    Buffer prompt(nuv::kPromptSize);
    nuv::compose_prompt(prompt.get(), t.get(), system_error, cs, s.get(), line);
    prompt.length();
    if (whole) check_whole(prompt.get(), cs);
    nuv::compose_prompt(prompt.get(), t.get(), system_error, cs, nullptr, 0);
    prompt.length();
    if (whole) check_whole(prompt.get(), cs);

    Buffer copy(static_cast<size_t>(copy_size));
    nuv::copy_prompt(copy.get(), copy_size, prompt.get(), cs);
    copy.length();
    if (strlen(prompt.get()) < static_cast<size_t>(copy_size)) FUZZ_CHECK(strcmp(copy.get(), prompt.get()) == 0);
    else if (whole) check_whole(copy.get(), cs);

    // The same through the error record's entry points.
    T_ClearError();
    T_SetLastErrorEx(17490, t.get(), cs, s.get(), line);
    Buffer shown(static_cast<size_t>(copy_size));
    T_GetLastErrorPrompt(shown.get(), copy_size);
    shown.length();
    return 0;
}
