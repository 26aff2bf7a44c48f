// Entry points between the shared-memory directory and the token service.
#pragma once

#include "nuvkit32.h"

namespace nuv {

// The directory of shared regions, rooted at the service key (shareex).
bool share_start_directory(unsigned long root, bool create);
void share_stop_directory(bool delete_files);
bool share_directory_running();
// The folder of the shared files with its final separator; false when unknown.
bool share_folder(char *out, unsigned int size);
// Reads the first bytes of the backing file of key (1 read, 0 missing or short).
bool share_read_file(unsigned long key, void *buffer, unsigned int size);

// The token service's inter-process lock over the directory (tokenex).
bool token_hold_directory();
void token_release_directory();

} // namespace nuv
