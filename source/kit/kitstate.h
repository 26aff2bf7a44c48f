// Process-wide state that several modules share, and the start-up and
// thread-release steps that each module contributes.
#pragma once

#include "nuvkit32.h"

namespace nuv {

// error records
void error_list_init();
void error_free_thread_record();
void error_free_all_records();

// locks created at start-up
extern tagCRITMUTEX g_thread_handle_lock; // thread handles
extern tagCRITMUTEX g_tempname_lock;      // temporary file names

} // namespace nuv
