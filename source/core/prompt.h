// Composition of the error prompt: the located, shortened text that an error
// record carries (errors.cpp keeps the records).
#pragma once

namespace nuv {

const int kPromptSize = 256;

// Writes into prompt[kPromptSize] the prompt of an error: "{line@file}" or
// "{line@file,system_error}" unless the text carries a "{..." prefix of its
// own, then the meaningful part of the text in charset cs, each shortened with
// "..." on a whole character when it does not fit.
void compose_prompt(char *prompt, const char *text, unsigned long system_error, unsigned int cs,
                    const char *source, int line);

// Copies a prompt into buffer[size] (size >= 2), shortened with "..." on a
// whole character of charset cs when it does not fit.
void copy_prompt(char *buffer, int size, const char *prompt, unsigned int cs);

} // namespace nuv
