// The system calls that take or return names, for every module. Names are
// texts in the path charset. When that is the charset of the system's ANSI
// code page they go to the ANSI calls unchanged, so names made by other
// programs through that code page are found as before; otherwise they go
// through the wide calls, converted by the library's own converters.
//
// Each function takes the arguments of the ANSI call it stands for, in the
// same order, and answers as that call does. A name that cannot be converted
// fails the call with 17419 (recorded with the text, and left as the system
// error for the caller's capture). A name the system returns that the path
// charset cannot hold (through the ANSI calls: one that came back with "?")
// is given in its 8.3 short form where the system has one; a listing leaves
// out an entry that has neither.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

namespace nuv {

// The charset of the ANSI code page (0 when it has none here), and whether
// names in the current path charset go through the wide calls.
unsigned int ansi_path_charset();
bool path_goes_wide();

HANDLE sys_create_file(const char *path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security,
                       DWORD disposition, DWORD flags, HANDLE model);
BOOL sys_delete_file(const char *path);
DWORD sys_get_file_attributes(const char *path);
BOOL sys_get_file_attributes_ex(const char *path, GET_FILEEX_INFO_LEVELS level, void *data);
BOOL sys_create_directory(const char *path, SECURITY_ATTRIBUTES *security);
BOOL sys_remove_directory(const char *path);
BOOL sys_copy_file(const char *from, const char *to, BOOL fail_if_exists);
BOOL sys_move_file(const char *from, const char *to);
BOOL sys_move_file_ex(const char *from, const char *to, DWORD flags);
BOOL sys_create_hard_link(const char *link, const char *existing);
// The runtime's rename: 0 or -1 with errno.
int sys_rename(const char *from, const char *to);

HANDLE sys_find_first_file(const char *pattern, WIN32_FIND_DATAA *data);
BOOL sys_find_next_file(HANDLE search, WIN32_FIND_DATAA *data);

DWORD sys_get_current_directory(DWORD size, char *buffer);
BOOL sys_set_current_directory(const char *path);
DWORD sys_get_full_path_name(const char *path, DWORD size, char *buffer, char **file_part);
DWORD sys_get_temp_path(DWORD size, char *buffer);
// Variables that hold paths (folders, the command interpreter).
DWORD sys_get_environment_variable(const char *name, char *buffer, DWORD size);
DWORD sys_search_path(const char *path, const char *file, const char *extension, DWORD size, char *buffer,
                      char **file_part);

BOOL sys_get_disk_free_space(const char *root, DWORD *sectors, DWORD *bytes, DWORD *free_clusters,
                             DWORD *clusters);
UINT sys_get_drive_type(const char *root);
BOOL sys_get_volume_information(const char *root, char *volume, DWORD volume_size, DWORD *serial,
                                DWORD *component_length, DWORD *flags, char *file_system, DWORD file_system_size);

HMODULE sys_load_library(const char *name);
DWORD sys_get_module_file_name(HMODULE module, char *buffer, DWORD size);
// GetModuleFileNameEx of the process status library already loaded as psapi.
DWORD sys_get_module_file_name_ex(HMODULE psapi, HANDLE process, HMODULE module, char *buffer, DWORD size);
// Process32First and Process32Next of a snapshot, through the kernel module given.
BOOL sys_process_first(HMODULE kernel, HANDLE snapshot, PROCESSENTRY32 *entry);
BOOL sys_process_next(HMODULE kernel, HANDLE snapshot, PROCESSENTRY32 *entry);

// The command line and the directory are path texts; desktop and title too.
BOOL sys_create_process(const char *application, char *command_line, SECURITY_ATTRIBUTES *process_security,
                        SECURITY_ATTRIBUTES *thread_security, BOOL inherit, DWORD flags, void *environment,
                        const char *directory, STARTUPINFOA *startup, PROCESS_INFORMATION *information);

} // namespace nuv
