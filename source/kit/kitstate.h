// Process-wide state that several modules share, and the start-up and
// thread-release steps that each module contributes.
#pragma once

#include "nuvkit32.h"

namespace nuv {

// error records
void error_list_init();
void error_free_thread_record();
// Closes the tokens the calling thread still has open (tokenex).
void token_free_thread();
void error_free_all_records();

// locks created at start-up
extern tagCRITMUTEX g_thread_handle_lock; // thread handles
extern tagCRITMUTEX g_tempname_lock;      // temporary file names

// TLS tables: opened at process attach, closed for good at process detach.
void tls_open_at_attach();
void tls_close_at_detach();

// Runs fn(argument) and catches what it raises: C++ exceptions of this module
// and structured exceptions (access violations, divide by zero, exceptions of
// other compilers' C++). Returns false when fn did not return normally.
// Informational exceptions (severity bits 00 or 01) are left to outer handlers.
bool call_guarded(void (*fn)(void *), void *argument);

} // namespace nuv
