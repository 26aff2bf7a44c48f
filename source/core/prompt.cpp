// Composition of the error prompt; platform-free, so that the host build
// fuzzes the same code that the DLL runs.
#include <stdio.h>
#include <string.h>

#include "kitbase.h"
#include "prompt.h"

namespace {

// Like T_GetValidStrOffset over the whole text: the meaningful part of a text.
int meaningful_part(const char *text, int *length)
{
    *length = 0;
    if (!text) return -1;
    return T_GetValidStrOffset(const_cast<char *>(text), -1, length);
}

bool carries_prefix(const char *text)
{
    if (text[0] != '{') return false;
    int i = 1;
    while (text[i] >= '0' && text[i] <= '9') ++i;
    return i > 1 && (text[i] == '}' || text[i] == '@');
}

// Appends at most `room` characters of text[0..length) to the prompt, shortened
// with "..." when it does not fit.
void append_shortened(char *prompt, const char *text, int length, int room, unsigned int cs)
{
    if (room <= 0) return;
    size_t used = strlen(prompt);
    if (length <= room) {
        memcpy(prompt + used, text, length);
        prompt[used + length] = '\0';
        return;
    }
    char piece[nuv::kPromptSize + 1];
    memcpy(piece, text, room + 1); // one more than fits: forces the shortening
    piece[room + 1] = '\0';
    T_CopyOmittedStr(prompt + used, piece, room + 1, cs);
}

} // namespace

namespace nuv {

void compose_prompt(char *prompt, const char *text, unsigned long system_error, unsigned int cs,
                    const char *source, int line)
{
    memset(prompt, 0, kPromptSize);
    int part_length = 0;
    const int part = meaningful_part(text, &part_length);
    const bool has_part = part >= 0 && part_length > 0;

    if (!(has_part && carries_prefix(text))) {
        if (source && *source) {
            const char *name = source_file_name(source);
            if (*name) {
                int n = snprintf(prompt, kPromptSize, "{%d@", line);
                int budget = has_part ? 240 - part_length : 256;
                if (budget < 64) budget = 64;
                if (budget > kPromptSize - 2 - n) budget = kPromptSize - 2 - n; // keep room for "}"
                append_shortened(prompt, name, static_cast<int>(strlen(name)), budget, 0);
                strcat(prompt, "}");
            }
        }
        if (system_error) {
            size_t used = strlen(prompt);
            if (used == 0)
                snprintf(prompt, kPromptSize, "{%lu}", system_error);
            else
                snprintf(prompt + used - 1, kPromptSize - (used - 1), ",%lu}", system_error);
        }
    }
    if (has_part)
        append_shortened(prompt, text + part, part_length,
                         kPromptSize - 1 - static_cast<int>(strlen(prompt)), cs);
}

void copy_prompt(char *buffer, int size, const char *prompt, unsigned int cs)
{
    if (static_cast<int>(strlen(prompt)) <= size - 1)
        strcpy(buffer, prompt);
    else
        T_CopyOmittedStr(buffer, const_cast<char *>(prompt), size, cs);
}

} // namespace nuv
