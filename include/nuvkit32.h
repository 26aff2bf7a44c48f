/*
 * nuvkit32: system utility library for 32-bit Windows programs.
 *
 * The one public header of nuvkit32.dll and its reference: every function has
 * its contract beside its declaration. Usable from C and C++. Every function
 * is __cdecl and exported under its plain name; link with libnuvkit32.dll.a
 * (mingw) or an import library made from nuvkit32.def (MSVC: lib /def:...).
 *
 * Conventions that hold unless a comment says otherwise:
 * - Failures return 0, null or -1 and leave a code (NUV_E_..., below) and a
 *   prompt in the calling thread's error record (T_GetLastError,
 *   T_GetLastErrorPrompt). Success does not clear the record.
 * - Texts are NUL-terminated. A length of -1 (any negative value) means "up
 *   to the terminating NUL"; sizes are in bytes and count the NUL. Output
 *   texts are always terminated. The charset argument comes last
 *   (NUV_CHARSET_...).
 * - Memory the library hands over is freed with T_MemFree. Every create, open
 *   or start call has its close or cleanup call, which accepts null.
 * - "17400 mark N" is NUV_E_INVALID with the prompt "#N" (an argument fault);
 *   "17496 mark N" the same with NUV_E_CORE_INVALID. "The system's code"
 *   means that a capture records the system's own error number instead of
 *   the library's code when the system reports one (see T_CaptureError).
 * - A trailing (file, line) pair names the caller's source for memory
 *   tracing; null or "" traces nothing.
 */
#ifndef NUVKIT32_H
#define NUVKIT32_H

#include <windows.h>
#include <time.h>

/* The library's version; the build checks that it matches the CMake project's. */
#define NUVKIT32_VERSION_MAJOR 1
#define NUVKIT32_VERSION_MINOR 0
#define NUVKIT32_VERSION_PATCH 0
#define NUVKIT32_VERSION_STRING "1.0.0"

#ifdef NUVKIT_BUILDING
#  define NUVKIT_API
#else
#  define NUVKIT_API __declspec(dllimport)
#endif
#define NUVCALL __cdecl

/* ==== charset identifiers ================================================ */

/* The charset argument of text functions (it comes last in their lists). */
#define NUV_CHARSET_BYTES   0U  /* plain bytes: every byte is one character */
#define NUV_CHARSET_GB18030 1U  /* GB18030 (one, two and four bytes) */
#define NUV_CHARSET_BIG5    2U  /* BIG5 with the Hong Kong characters */
#define NUV_CHARSET_UTF8    3U  /* UTF-8 */
/* Single-byte charsets (charsubs): ISO 8859 part n (1 to 11, 13 to 16) and the
 * Windows code pages 1250 to 1258. */
#define NUV_CHARSET_ISO8859(n)   (1000U + (n))
#define NUV_CHARSET_WINDOWS(cp)  ((unsigned int)(cp))

/* ==== error codes ======================================================== */

/* Codes in the calling thread's error record (T_GetLastError). Below 17000:
 * the system's own error numbers, recorded unchanged by the capture calls.
 * 17000 to 17112: classes of the C runtime's errno (17000 + a class number).
 * 17400 and up, 19801 and up: the library's own codes. Argument faults are
 * NUV_E_INVALID or NUV_E_CORE_INVALID with the prompt "#<mark>", the mark
 * naming the call site. This list is the library's one registry of codes. */

/* errno classes (T_MapSystemError maps errno 1 to 42 onto them) */
#define NUV_E_ERRNO_EINTR        17000UL /* interrupted call (errno EINTR) */
#define NUV_E_ERRNO_EBADF        17001UL /* bad file descriptor (errno EBADF) */
#define NUV_E_ERRNO_EACCES       17002UL /* permission denied (errno EACCES) */
#define NUV_E_ERRNO_EFAULT       17003UL /* bad address (errno EFAULT) */
#define NUV_E_ERRNO_EINVAL       17004UL /* invalid argument to the runtime (errno EINVAL) */
#define NUV_E_ERRNO_EMFILE       17005UL /* too many open files (errno EMFILE) */
#define NUV_E_ERRNO_ENOENT       17007UL /* no such file or directory (errno ENOENT) */
#define NUV_E_ERRNO_ENOMEM       17010UL /* the runtime is out of memory (errno ENOMEM) */
#define NUV_E_ERRNO_ENODEV       17016UL /* no such device (errno ENODEV) */
#define NUV_E_ERRNO_E2BIG        17020UL /* argument list too long (errno E2BIG) */
#define NUV_E_ERRNO_ENOEXEC      17021UL /* not an executable (errno ENOEXEC) */
#define NUV_E_ERRNO_EXDEV        17022UL /* link across devices (errno EXDEV) */
#define NUV_E_ERRNO_ENFILE       17023UL /* too many open files in the system (errno ENFILE) */
#define NUV_E_ERRNO_ECHILD       17024UL /* no child process (errno ECHILD) */
#define NUV_E_ERRNO_ENOTTY       17025UL /* not a terminal (errno ENOTTY) */
#define NUV_E_ERRNO_EFBIG        17027UL /* file too large (errno EFBIG) */
#define NUV_E_ERRNO_ENOSPC       17028UL /* no space left on the device (errno ENOSPC) */
#define NUV_E_ERRNO_ESPIPE       17029UL /* seek on a pipe (errno ESPIPE) */
#define NUV_E_ERRNO_EROFS        17030UL /* read-only file system (errno EROFS) */
#define NUV_E_ERRNO_EMLINK       17031UL /* too many links (errno EMLINK) */
#define NUV_E_ERRNO_EPIPE        17032UL /* broken pipe (errno EPIPE) */
#define NUV_E_ERRNO_EDOM         17033UL /* argument out of the function's domain (errno EDOM) */
#define NUV_E_ERRNO_ERANGE       17034UL /* result out of range (errno ERANGE) */
#define NUV_E_ERRNO_EEXIST       17035UL /* the file exists (errno EEXIST) */
#define NUV_E_ERRNO_EDEADLK      17036UL /* deadlock avoided (errno EDEADLK) */
#define NUV_E_ERRNO_EPERM        17037UL /* operation not permitted (errno EPERM) */
#define NUV_E_ERRNO_ESRCH        17038UL /* no such process (errno ESRCH) */
#define NUV_E_ERRNO_EIO          17039UL /* input or output error (errno EIO) */
#define NUV_E_ERRNO_ENXIO        17040UL /* no such device or address (errno ENXIO) */
#define NUV_E_ERRNO_EAGAIN       17041UL /* resource temporarily unavailable (errno EAGAIN) */
#define NUV_E_ERRNO_EBUSY        17043UL /* device or resource busy (errno EBUSY) */
#define NUV_E_ERRNO_ENOTDIR      17044UL /* not a directory (errno ENOTDIR; also set by the path checks) */
#define NUV_E_ERRNO_EISDIR       17045UL /* is a directory (errno EISDIR; also set by T_DeleteFile and copies) */
#define NUV_E_ERRNO_ENOLCK       17053UL /* no lock available (errno ENOLCK) */
#define NUV_E_ERRNO_ENOSYS       17072UL /* function not supported (errno ENOSYS) */
#define NUV_E_ERRNO_EILSEQ       17074UL /* illegal byte sequence (errno EILSEQ) */
#define NUV_E_ERRNO_ENAMETOOLONG 17111UL /* file name too long (errno ENAMETOOLONG) */
#define NUV_E_ERRNO_ENOTEMPTY    17112UL /* directory not empty (errno ENOTEMPTY) */

/* runtime core */
#define NUV_E_NOMEMORY         17009UL /* the heap had no block of the size asked (the prompt holds the size) */
#define NUV_E_TIMEOUT          17058UL /* a wait ran out of time */
#define NUV_E_INVALID          17400UL /* invalid argument or object state; the prompt "#<mark>" names the call site */
#define NUV_E_CORE_INVALID     17496UL /* invalid argument or state in memory, threads, shared memory, tokens or processes; prompt "#<mark>" */
#define NUV_E_CREATE_MUTEX     17473UL /* creating a lock's mutex object failed */
#define NUV_E_HOLD_MUTEX       17474UL /* holding a lock failed */
#define NUV_E_CREATE_EVENT     17475UL /* creating an event failed */
#define NUV_E_SEND_EVENT       17476UL /* signalling an event failed */
#define NUV_E_WAIT_EVENT       17477UL /* waiting for an event failed */

/* files */
#define NUV_E_FILE_CREATE      17402UL /* a file cannot be created */
#define NUV_E_FILE_OPEN        17403UL /* a file cannot be opened (also: it does not exist) */
#define NUV_E_FILE_READ        17404UL /* a read failed, or an exact read came up short after some bytes */
#define NUV_E_FILE_TRANSFER    17405UL /* a write to the disk failed */
#define NUV_E_FILE_WRITE       17406UL /* write or truncation on a read-only handle */
#define NUV_E_FILE_TOOLARGE    17407UL /* a position or size beyond the limit of the handle or the caller */
#define NUV_E_FILE_TRANSFER2   17408UL /* the system's file position cannot be read */
#define NUV_E_FILE_SEEK        17409UL /* a seek failed */
#define NUV_E_FILE_FLUSH       17410UL /* forcing the system's buffers to disk failed */
#define NUV_E_FILE_CLOSE       17411UL /* closing the system handle failed */
#define NUV_E_FILE_SETSIZE     17412UL /* a file size cannot be set */
#define NUV_E_FILE_READ_EXACT  17903UL /* an exact read found the end of the file before any byte */
#define NUV_E_FILE_CACHE       17915UL /* a cache size above the memory ceiling */
#define NUV_E_TEMP_CREATE      17413UL /* no free temporary name, or the name cannot be checked */
#define NUV_E_FILE_COPY        17414UL /* copying a file failed */
#define NUV_E_RENAME           17415UL /* renaming failed */
#define NUV_E_MOVE             17416UL /* moving failed */
#define NUV_E_DIR_CREATE       17417UL /* a directory cannot be created */
#define NUV_E_DIR_REMOVE       17418UL /* a directory cannot be removed */
#define NUV_E_PATH_TOOLONG     17419UL /* a path of 260 bytes or more, or one that does not fit the buffer */
#define NUV_E_PATH_INVALID     17420UL /* a path or directory that is not valid or does not exist */
#define NUV_E_TEMP_NAME        17421UL /* a temporary-name suffix with forbidden characters or ".." */
#define NUV_E_DEVICE_FREE      17422UL /* the free space of a device cannot be read */
#define NUV_E_CURRENT_DIR      17467UL /* the current directory cannot be read */
#define NUV_E_FILE_STATUS      17484UL /* the system cannot form the full path */
#define NUV_E_FILE_STATUS2     17485UL /* the entry does not exist (default code of T_GetFileStatus) */
#define NUV_E_PROFILE          17459UL /* a profile line of 1024 bytes or more, or a part too long for the buffer */
#define NUV_E_PROFILE_LINE     17460UL /* a malformed profile line (the prompt names the line and file) */
#define NUV_E_URLFILE          17457UL /* the file of a URL cannot be copied */
#define NUV_E_URLFILE2         17486UL /* a network path given as URL */
#define NUV_E_STDOUT_FILE      17495UL /* the command whose output was asked for could not be run */

/* charsets and containers */
#define NUV_E_CONVERT          17489UL /* converting a text ran out of output space */
#define NUV_E_CONVERT2         17490UL /* a character could not be converted */
#define NUV_E_RANGESET         17424UL /* a range-set text is not valid: a bad character or separator, or nothing kept */
#define NUV_E_RANGESET2        17425UL /* a range-set number is 0, outside min..max, or too large */

/* memory file system */
#define NUV_E_MFS_NOTRUNNING   19801UL /* the memory file system is not running */
#define NUV_E_MFS_NOTINMEMORY  19802UL /* the name is not in memory (the buffered file then uses the disk) */
#define NUV_E_MFS_NOROOM       19803UL /* no free block, no new files now, or 75 % of the blocks in use (the disk is used) */
#define NUV_E_MFS_STARTUP      19812UL /* start-up failed: no physical-page functions or privilege, no backing file or mapping */
#define NUV_E_MFS_POSITION     19818UL /* a relative seek cannot read the position */
#define NUV_E_MFS_RANGE        19819UL /* a seek would pass offset 0 or overflow, or the size cannot be read */
#define NUV_E_MFS_MAP          19822UL /* a memory block could not be mapped */
#define NUV_E_MFS_UNMAP        19823UL /* a memory block could not be unmapped */

/* threads, pools, groups, flows, timers and triggers */
#define NUV_E_START_THREAD     17423UL /* starting a thread or a process failed */
#define NUV_E_TLS              17453UL /* the TLS instance service is not available */
#define NUV_E_TIMER_START      17454UL /* starting a timer failed */
#define NUV_E_TRIGGER_ACTIVATE 17465UL /* activating a trigger failed */
#define NUV_E_TRIGGER_START    17466UL /* starting the trigger failed */
#define NUV_E_POOL_BUSY        17498UL /* every worker of the pool is busy and the pool does not wait */
#define NUV_E_POOL_NOEND       17499UL /* a pool worker did not end at close */
#define NUV_E_POOL_ABANDONED   17497UL /* the attached pool abandoned a group worker */
#define NUV_E_GROUP_WORKER     17478UL /* a group worker failed without an error of its own */
#define NUV_E_GROUP_FULL       17479UL /* every slot of the group is taken */
#define NUV_E_GROUP_NOEND      17480UL /* a group worker did not end at close */
#define NUV_E_GROUP_HOOK       17481UL /* a group hook raised an exception */
#define NUV_E_GROUP_TASK       17482UL /* a group task raised an exception */
#define NUV_E_FLOW_WORKER      17909UL /* a flow worker failed without an error of its own */
#define NUV_E_FLOW_HOOK        17910UL /* a flow hook raised an exception */
#define NUV_E_FLOW_STAGE       17911UL /* a flow stage routine raised an exception */
#define NUV_E_FLOW_BUSY        17912UL /* a flow restart while items are still in flight */
#define NUV_E_FLOW_NOEND       17913UL /* a flow worker did not end at close */
#define NUV_E_FLOW_HANDSHAKE   17914UL /* a flow barrier, start or stop handshake timed out (mark error) */

/* named objects, shared memory, tokens, processes and pipes */
#define NUV_E_SYNO_CREATE      17440UL /* creating a named object failed */
#define NUV_E_SYNO_OPEN        17441UL /* opening a named object failed */
/* Two meanings, one number: a named object exists already (renew asked, or the
 * name belongs to an object of another kind), and a token service started with
 * another place count than the running one. */
#define NUV_E_SYNO_EXISTS      17442UL /* a named object exists already; or a token service's place count differs */
#define NUV_E_SHARE_CREATE     17426UL /* creating a shared region's backing file or mapping failed */
#define NUV_E_SHARE_OPEN       17427UL /* opening a shared region's backing file or mapping failed */
#define NUV_E_SHARE_REMAP      17428UL /* mapping a shared region again after an append failed */
#define NUV_E_SHARE_RANGE      17429UL /* a unit index or count outside the shared region */
#define NUV_E_SHARE_INUSE      17430UL /* the shared-region key is in use already */
#define NUV_E_SHARE_NOTFOUND   17431UL /* no shared region of the key, or its backing file is missing */
#define NUV_E_SHARE_MISMATCH   17432UL /* a shared region's sizes or check word do not agree */
#define NUV_E_SHARE_NOTEMP     17433UL /* no temporary folder for the shared regions */
#define NUV_E_SHARE_BADFOLDER  17434UL /* SHARE_MEMORY_PATH is not an existing folder */
#define NUV_E_SHARE_LONGFOLDER 17435UL /* the shared-memory folder does not fit in 258 characters */
#define NUV_E_SHARE_VIEW       17436UL /* mapping the view of a shared region failed */
#define NUV_E_SHARE_GONE       17437UL /* the directory of shared regions is missing, or the key was removed */
#define NUV_E_SHARE_NOSEGKEY   17450UL /* no free key for a directory segment */
#define NUV_E_SHARE_TABLE      17451UL /* the table of open shared regions cannot grow */
#define NUV_E_TOKEN_NOTSTART   17439UL /* the token service is not started in this process */
#define NUV_E_TOKEN_NOTOPEN    17443UL /* the token is not open in the calling thread */
#define NUV_E_TOKEN_WAIT       17444UL /* waiting for a token's places failed */
#define NUV_E_TOKEN_OVERFLOW   17445UL /* a token's hold count, level count or nesting depth is at its limit */
#define NUV_E_TOKEN_GROW       17448UL /* the token table or the thread's token list cannot grow */
#define NUV_E_TOKEN_OWNER      17494UL /* the token service's owner process still runs after 180 s */
#define NUV_E_TOKEN_STARTED    17901UL /* the token service is started already in this process */
#define NUV_E_TOKEN_OTHERKEY   17902UL /* another token service key is started in this process */
#define NUV_E_TOKEN_BROKEN     17916UL /* the thread's token record is broken, or more closes than opens */
#define NUV_E_TOKEN_ABORTED    17917UL /* a token wait was aborted: the service is broken or a mutex not acquired */
#define NUV_E_PIPE_CREATE      17491UL /* creating a pipe failed */
#define NUV_E_PIPE_WRITE       17492UL /* writing to a pipe failed or moved nothing */
#define NUV_E_PIPE_READ        17493UL /* reading from a pipe failed or returned nothing (end of the data) */

/* platform */
#define NUV_E_DLL_LOAD         17463UL /* loading a dynamic library failed */
#define NUV_E_DLL_ATTACH       17464UL /* a symbol of a loaded library cannot be found */
#define NUV_E_FILTER_FAILED    17470UL /* a document filter failed (its own text, or the function's name) */
#define NUV_E_FETCH_FAILED     17471UL /* a URL fetcher failed (its own text, or the function's name) */
#define NUV_E_PLUGIN_FAULT     17472UL /* a filter or fetcher raised a fault */
#define NUV_E_STATISTICS       17456UL /* a system statistics query failed */
#define NUV_E_OS_IDENTIFY      17900UL /* identifying the operating system failed */
#define NUV_E_SNAPSHOT         17906UL /* taking or walking the module snapshot failed */
#define NUV_E_MODULE_NAME      17907UL /* the system gave no module file name */
#define NUV_E_MODULE_NONE      17908UL /* no module of the process holds the address */


#ifdef __cplusplus
extern "C" {
#endif

/* ==== start-up and thread identity ====================================== */

/* Runs the library's one-time set-up of the process (the entry point does it at load): the
 * string comparison functions, the t_ time zone, the thread-handle and error-list locks, the
 * catalog tables. 1 when enable is 0 or the set-up ran before, 2 when it ran now. */
NUVKIT_API unsigned int  NUVCALL T_MultithreadEnable(int enable);

/* Releases the calling thread's library state: its TLS instances, the tokens it still holds
 * (without touching its error) and its error record. Threads the library starts call it
 * themselves; calling it twice is harmless. */
NUVKIT_API void          NUVCALL T_FreeThreadResource(void);

/* The system's id of the calling process. */
NUVKIT_API unsigned long NUVCALL T_GetCurrentProcessID(void);

/* The system's id of the calling thread. */
NUVKIT_API unsigned long NUVCALL T_GetCurrentThreadID(void);

/* The same value as T_GetCurrentProcessID. */
NUVKIT_API unsigned long NUVCALL T_GetThreadProcessID(void);

/* Has no effect; always returns 0. */
NUVKIT_API unsigned int  NUVCALL T_SetThreadStackSize(int size);

/* Detaches the process from its console (FreeConsole); T_ValidPrcoessConsole answers 0 from
 * then on. The name is spelled "Prcoess" in the export table. */
NUVKIT_API void          NUVCALL T_FreePrcoessConsole(void);

/* 1 until T_FreePrcoessConsole has been called, then 0. */
NUVKIT_API int           NUVCALL T_ValidPrcoessConsole(void);

/* Reads the routine id and the process id the calling thread carries besides the system's: a
 * routine id never set reads 0, a process id never set reads the real process id. Either
 * pointer may be null. 1, or 0 when a TLS lookup failed (17453 or 17496). */
NUVKIT_API int NUVCALL T_GetThreadRoutineID(unsigned long *routine_id, unsigned long *process_id);

/* Sets the routine id and process id of the calling thread: 0xFFFFFFFF leaves a value
 * unchanged, 0 removes it. Workers of pools, groups and flows carry the ids given to
 * T_CustomThreadGroup. 1, or 0 when a TLS store failed (17453 or 17496). */
NUVKIT_API int NUVCALL T_SetThreadRoutineID(unsigned long routine_id, unsigned long process_id);

/* ==== error reporting ==================================================== */

typedef void (NUVCALL *T_ErrorHook)(unsigned long code, char const *text);

/* Records an error in the calling thread's record: code, and a prompt made of the location
 * "{line@name}" (name: the file name of file; null or "" for none) and text (trimmed; cut with
 * "..." so that the prompt stays within 255 bytes). A text that already begins with "{digits}"
 * or "{digits@" is kept as it is. Nothing is recorded while T_LockupError is in force. Clears
 * the system's last error and errno. */
NUVKIT_API void NUVCALL T_SetLastError(unsigned long code, char const *text, char const *file, int line);

/* As T_SetLastError, stating the charset of text (0: the thread's default charset, see
 * T_SetErrorDefCharset), so that the prompt can be shown in another charset later. */
NUVKIT_API void NUVCALL T_SetLastErrorEx(unsigned long code, char const *text, unsigned int charset,
                                         char const *file, int line);

/* As T_SetLastError, and marks the error as a file error (see T_ExistError). */
NUVKIT_API void NUVCALL T_SetLastFileError(unsigned long code, char const *text, char const *file, int line);

/* As T_SetLastError, and marks the error as a core-service error (memory, shared memory,
 * tokens; see T_ExistError). */
NUVKIT_API void NUVCALL T_SetLastCoreError(unsigned long code, char const *text, char const *file, int line);

/* Records an argument fault: code (normally NUV_E_INVALID or NUV_E_CORE_INVALID) with the text
 * "#<mark>". */
NUVKIT_API void NUVCALL T_SetLastMarkError(unsigned long code, unsigned int mark, char const *file, int line);

/* Records the system's pending error under code: a pending system error replaces code by its
 * own number (below 17000), a known errno by its NUV_E_ERRNO_ class; with nothing pending code
 * stays. Returns the code recorded (also while the record is locked). */
NUVKIT_API unsigned long NUVCALL T_CaptureError(unsigned long code, char const *text, char const *file, int line);

/* As T_CaptureError, marking a file error. */
NUVKIT_API unsigned long NUVCALL T_CaptureFileError(unsigned long code, char const *text, char const *file, int line);

/* As T_CaptureError, marking a core-service error. */
NUVKIT_API unsigned long NUVCALL T_CaptureCoreError(unsigned long code, char const *text, char const *file, int line);

/* Clears the file-error mark when code is 0 or the recorded code. */
NUVKIT_API void NUVCALL T_CancelFileError(unsigned long code);

/* 1 when core is nonzero and the last error is a core-service error, or file is nonzero and it
 * is a file error; with both 0, 1 when any error is recorded. Else 0. */
NUVKIT_API int  NUVCALL T_ExistError(int core, int file);

/* The calling thread's last error code; 0 for none. Success does not clear it: call
 * T_ClearError before an operation whose failure you test this way. */
NUVKIT_API unsigned long NUVCALL T_GetLastError(void);

/* The prompt of the last error in the thread's display charset (T_SetErrorSysCharset). buffer:
 * where to copy it, size its bytes (at most size - 1 characters are written and a NUL; a longer
 * prompt is cut with "..."; size below 2 gives an empty text). With a null buffer the record's
 * own text is returned, valid until the thread's next error call. */
NUVKIT_API char const *NUVCALL T_GetLastErrorPrompt(char *buffer, int size);

/* As T_GetLastErrorPrompt, converted into charset (0: the thread's display charset). Converting
 * rewrites the stored prompt. */
NUVKIT_API char const *NUVCALL T_GetLastErrorPromptEx(char *buffer, int size, unsigned int charset);

/* Converts the stored prompt from charset from (when its charset was not stated) into charset
 * to and marks it as not to be converted again. */
NUVKIT_API void NUVCALL T_FixLastErrorPrompt(unsigned int from, unsigned int to);

/* Sets the charset prompts are shown in: with global nonzero the process default for threads
 * whose record is made later, else the calling thread's (resetting the process default to 0). */
NUVKIT_API void NUVCALL T_SetErrorSysCharset(unsigned int charset, int global);

/* Sets the calling thread's charset for T_SetLastErrorEx calls that give 0. */
NUVKIT_API void NUVCALL T_SetErrorDefCharset(unsigned int charset);

/* Stops the calling thread's error record from changing (nested; T_ClearError clears nothing
 * meanwhile), so that clean-up code cannot overwrite the error being reported. */
NUVKIT_API void NUVCALL T_LockupError(void);

/* Undoes one T_LockupError. */
NUVKIT_API void NUVCALL T_UnlockError(void);

/* Clears the system error and, unless locked, the calling thread's error code, prompt and
 * marks. */
NUVKIT_API void NUVCALL T_ClearError(void);

/* The C runtime's errno if it is set, else the system's last error. */
NUVKIT_API unsigned long NUVCALL T_GetSystemError(void);

/* Sets errno and the system's last error to 0. */
NUVKIT_API void NUVCALL T_ClearSystemError(void);

/* While errno is set, error is taken as an errno and mapped to its NUV_E_ERRNO_ class (0 when
 * it has none); otherwise error is returned unchanged. */
NUVKIT_API unsigned long NUVCALL T_MapSystemError(unsigned long error);

/* Installs a process-wide hook called with the code and text of every error recorded
 * afterwards, on the recording thread (null removes it). Errors raised inside the hook are
 * dropped. */
NUVKIT_API void NUVCALL T_SetErrorHook(T_ErrorHook hook);

/* ==== in-process locks =================================================== */

/* Recursive lock; all zeros = not created. state: 0 not created, 1 created,
 * -1 created and protected (closing it then does nothing). */
typedef struct tagCRITMUTEX {
    LONG             state;
    HANDLE           mutex;    /* unnamed mutex object, or null for the critical section */
    CRITICAL_SECTION section;
} tagCRITMUTEX;

/* Event used with a tagCRITMUTEX like a condition variable; all zeros = not created. */
typedef struct tagCRITEVENT {
    LONG             state;
    int              broadcast; /* nonzero: manual-reset, pulsed; 0: auto-reset */
    unsigned __int64 pending;   /* signals sent and not yet consumed (auto-reset only) */
    HANDLE           event;
} tagCRITEVENT;

typedef int (NUVCALL *T_CritPredicate)(void *argument);

/* Creates the lock in a zero-filled record: in_process nonzero a critical section, else an
 * unnamed mutex object. 1; 1 without doing anything for a null or created record; 0 when the
 * mutex cannot be made (17473). */
NUVKIT_API int  NUVCALL T_CreateCritMutex(tagCRITMUTEX *mutex, int in_process);

/* Takes the lock, waiting without limit; recursive for the holding thread (each hold needs a
 * release). 1 held (also for a null record); 0 for a record never created (17400, mark 200) or
 * a failed wait (17474). */
NUVKIT_API int  NUVCALL T_HoldCritMutex(tagCRITMUTEX *mutex);

/* Gives back one hold; nothing for a null or uncreated record. */
NUVKIT_API void NUVCALL T_ReleaseCritMutex(tagCRITMUTEX *mutex);

/* Makes T_CloseCritMutex leave the lock alone for good; holding and releasing go on working.
 * For locks other threads may still be inside at shutdown. */
NUVKIT_API void NUVCALL T_ProtectCritMutex(tagCRITMUTEX *mutex);

/* Destroys a created, unprotected lock and zero-fills the record; the lock must not be held. */
NUVKIT_API void NUVCALL T_CloseCritMutex(tagCRITMUTEX *mutex);

/* From now on every hold of every tagCRITMUTEX succeeds at once and releases do nothing, in the
 * whole process, for good. Only for the last steps of a shutdown. */
NUVKIT_API void NUVCALL T_IgnoreCritMutex(void);

/* Creates the event in a zero-filled record: broadcast nonzero wakes every thread waiting at
 * the moment of a send (a send without waiter is lost); 0 wakes one waiter and counts sends not
 * yet consumed. 1 (also when created before); 0 for a null record (17400, mark 202) or when the
 * system refuses (17475). */
NUVKIT_API int  NUVCALL T_CreateCritEvent(tagCRITEVENT *event, int broadcast);

/* Signals the event and releases mutex, which the caller holds. 1; 0 with mutex still held on
 * failure (17400 mark 203, 17476). */
NUVKIT_API int  NUVCALL T_SendCritEvent(tagCRITEVENT *event, tagCRITMUTEX *mutex);

/* Holds mutex, signals the event and releases mutex: the caller does not hold mutex before. 1
 * or 0 (as T_SendCritEvent). */
NUVKIT_API int  NUVCALL T_RaiseCritEvent(tagCRITEVENT *event, tagCRITMUTEX *mutex);

/* Waits for the event, taking mutex itself: the caller must NOT hold mutex before the call
 * (unlike a condition variable), and holds it after a result of 1. timeout in milliseconds, 0 =
 * no limit. On an auto-reset event a signal sent before the wait and not yet consumed returns at once. 1: signalled,
 * mutex held, release it with T_ReleaseCritMutex. 0: mutex not held; 17058 on time-out, 17477
 * when the wait failed, 17400 mark 204 for a missing or uncreated event or mutex.
 * Pattern, with an auto-reset event (a send before the wait is not lost):
 *     waiting thread                              signalling thread
 *     while (T_WaitCritEvent(&ev, &lock, 0)) {    T_HoldCritMutex(&lock);
 *         int ready = shared.ready;               shared.ready = 1;
 *         T_ReleaseCritMutex(&lock);              T_SendCritEvent(&ev, &lock);
 *         if (ready) break;                       (the send released lock)
 *     }
 */
NUVKIT_API int  NUVCALL T_WaitCritEvent(tagCRITEVENT *event, tagCRITMUTEX *mutex, unsigned long timeout);

/* As T_WaitCritEvent, but first asks predicate(argument) once with mutex held: nonzero returns
 * 1 at once, holding mutex. Not for broadcast events (17400, mark 205). */
NUVKIT_API int  NUVCALL T_WaitCritEventEx(tagCRITEVENT *event, tagCRITMUTEX *mutex, unsigned long timeout,
                                          T_CritPredicate predicate, void *argument);

/* As T_WaitCritEvent, but never returns holding mutex: 1 signalled, 0 not. */
NUVKIT_API int  NUVCALL T_CheckCritEvent(tagCRITEVENT *event, tagCRITMUTEX *mutex, unsigned long timeout);

/* Destroys a created event and zero-fills the record. */
NUVKIT_API void NUVCALL T_CloseCritEvent(tagCRITEVENT *event);

/* ==== memory: AVL tree, allocation and tracing, pools and growable blocks === */

/* Node header at the start of a caller's record in an AVL tree. balance is the
 * height of the left subtree minus that of the right one. In a chain, left is
 * the previous node and right the next. As a key, null selects the smallest
 * node and the all-ones pointer value the largest. */
typedef struct tagS_AVLNode {
    struct tagS_AVLNode *left;
    struct tagS_AVLNode *right;
    short                balance;
} tagS_AVLNode;

typedef int  (NUVCALL *T_AVLKeyCmp)(void const *key, tagS_AVLNode const *node);
typedef int  (NUVCALL *T_AVLNodeCmp)(tagS_AVLNode const *a, tagS_AVLNode const *b);
typedef tagS_AVLNode *(NUVCALL *T_AVLCreator)(void const *key, void *arg);
typedef void (NUVCALL *T_AVLDestructor)(tagS_AVLNode *node, void *arg);
typedef int  (NUVCALL *T_AVLVisitor)(tagS_AVLNode const *node, void *arg);

/* Orders of T_AVLTravelTree and T_AVLChainizeTree: -1 descending; 1 node, left,
 * right; 2 node, right, left; anything else ascending. */

/* Finds the node whose key compares equal (cmp(key, node) returns <0, 0, >0 as key sorts
 * before, at or after node). Null key: the smallest node; key (void *)-1: the largest. The
 * node, or null. */
NUVKIT_API tagS_AVLNode const *NUVCALL T_AVLSearchTree(tagS_AVLNode const *root, T_AVLKeyCmp cmp, void const *key);

/* Links a node the caller made into the tree at *root, ordered by cmp (the caller keeps keys
 * unique). 1, or 0 for a null root, comparison or node. */
NUVKIT_API int  NUVCALL T_AVLInsertNode(tagS_AVLNode **root, T_AVLNodeCmp cmp, tagS_AVLNode *node);

/* Finds the node of key or, when there is none, makes one with creator(key, arg) and links it.
 * The node found or made; null when the creator returned null. */
NUVKIT_API tagS_AVLNode const *NUVCALL T_AVLInsertTree(tagS_AVLNode **root, T_AVLCreator creator, void *arg,
                                                       T_AVLKeyCmp cmp, void const *key);

/* Unlinks the node of key, if any, and hands it to destructor(node, arg); a null destructor
 * frees it with T_MemFree. */
NUVKIT_API void NUVCALL T_AVLDeleteNode(tagS_AVLNode **root, T_AVLKeyCmp cmp, void const *key,
                                        T_AVLDestructor destructor, void *arg);

/* Hands every node of the tree to destructor (null: T_MemFree). The caller then clears its
 * root. */
NUVKIT_API void NUVCALL T_AVLDeleteTree(tagS_AVLNode *root, T_AVLDestructor destructor, void *arg);

/* Checks order, balance and heights; null when the tree is sound, else the first node found at
 * fault. */
NUVKIT_API tagS_AVLNode const *NUVCALL T_AVLVerifyTree(tagS_AVLNode const *root, T_AVLNodeCmp cmp);

/* Calls visitor(node, arg) for each node in order (see above); a visitor result of 0 stops. 1
 * when every node was visited, 0 when the visitor stopped the walk. */
NUVKIT_API int  NUVCALL T_AVLTravelTree(tagS_AVLNode const *root, T_AVLVisitor visitor, void *arg, int order);

/* Turns the tree into a doubly linked chain in order (left = previous, right = next) and
 * returns its head, null for an empty tree; the tree is gone. */
NUVKIT_API tagS_AVLNode *NUVCALL T_AVLChainizeTree(tagS_AVLNode *root, int order);

/* The node after node in a chain (its right link), null for a null node. */
NUVKIT_API tagS_AVLNode *NUVCALL T_AVLForwardChain(tagS_AVLNode *node);

/* one = 0: releases node and every node after it (destructor, or T_MemFree when null) and
 * returns null. one nonzero: releases node alone and returns the next node, the new head. */
NUVKIT_API tagS_AVLNode *NUVCALL T_AVLReleaseChain(tagS_AVLNode *node, T_AVLDestructor destructor, void *arg,
                                                   int one);

/* Allocation through the runtime heap. Failures record 17009 (or the errno
 * class 17010) with the size as text and set the overflow flag. T_MemFree
 * returns null: p = T_MemFree(p). */

/* Allocates size bytes (zero-filled when zero is nonzero) from the runtime heap; free with
 * T_MemFree. Null on failure: 17009 with the size as text (or 17010), and T_MemOverflow reports
 * 1; size 0 fails with 17496 mark 1. */
NUVKIT_API void *NUVCALL T_MemAlloc(unsigned int size, int zero);

/* Resizes block (null: allocates) to size bytes; free the result with T_MemFree. Null on
 * failure, the old block then still valid and still the caller's. */
NUVKIT_API void *NUVCALL T_MemRealloc(void *block, unsigned int size);

/* A new copy of size bytes at source; free with T_MemFree. Null on failure. */
NUVKIT_API void *NUVCALL T_MemClone(const void *source, unsigned int size);

/* Frees a block of the library's allocators (null is ignored) and returns null, for p =
 * T_MemFree(p). After T_MemLeakable it frees nothing. */
NUVKIT_API void *NUVCALL T_MemFree(void *block);

/* Traced forms: once T_MemTraceStart has run, blocks allocated with a source
 * file are recorded with their size, file name and line; T_MemTracePrint and
 * T_MemTraceClose list the blocks still alive on standard output. */

/* As T_MemAlloc; after T_MemTraceStart and with a non-empty file the block is listed with its
 * size, file and line until freed. */
NUVKIT_API void *NUVCALL T_MemTraceAlloc(unsigned int size, int zero, char const *file, int line);

/* As T_MemRealloc, traced like T_MemTraceAlloc. */
NUVKIT_API void *NUVCALL T_MemTraceRealloc(void *block, unsigned int size, char const *file, int line);

/* As T_MemClone, traced like T_MemTraceAlloc. */
NUVKIT_API void *NUVCALL T_MemTraceClone(const void *source, unsigned int size, char const *file, int line);

/* Turns tracing on for good: traced blocks allocated from now on are recorded. 1, or 0 when the
 * trace lock cannot be made. */
NUVKIT_API int   NUVCALL T_MemTraceStart(void);

/* Prints the traced blocks still alive on standard output, one line each ("line@file" and
 * size), in address order. */
NUVKIT_API void  NUVCALL T_MemTracePrint(void);

/* Prints like T_MemTracePrint and empties the trace; tracing stays on. */
NUVKIT_API void  NUVCALL T_MemTraceClose(void);

/* 1 when an allocation failed for lack of memory since the flag was last reset, else 0; reset
 * nonzero clears the flag after reading. */
NUVKIT_API int   NUVCALL T_MemOverflow(int reset);

/* From now on T_MemFree frees nothing (for the last moments of a process, when freeing would
 * only cost time). */
NUVKIT_API void  NUVCALL T_MemLeakable(void);

/* The system's page size in bytes (4096). */
NUVKIT_API unsigned int NUVCALL T_MemPagesize(void);

/* Copies count bytes from source to destination, the ranges may overlap. Returns destination. */
NUVKIT_API void *NUVCALL T_MemMove(void *destination, const void *source, unsigned int count);

/* Total physical memory in MiB, rounded up to a multiple of unit (0: as it is); 0 when
 * unreadable. */
NUVKIT_API unsigned int NUVCALL T_MemDetect(unsigned int unit);

/* Growable blocks. On failure the old block is freed, so that the caller never
 * holds a block the call meant to replace. The granularity of T_MemResize is
 * raised to 1024, 2048, 4096, 8192 or 16384. */

/* Grows block from old bytes by increment bytes (the new bytes zeroed when zero is nonzero);
 * free the result with T_MemFree. Null on failure, block then freed. */
NUVKIT_API void *NUVCALL T_MemIncrease(void *block, unsigned int old, unsigned int increment, int zero);

/* Sets *block to size bytes rounded up to the granularity (raised to the next of 1024 ...
 * 16384) and stores the capacity in *reached (may be null). 1, or 0 with *block freed and null. */
NUVKIT_API int   NUVCALL T_MemResize(void **block, unsigned int size, unsigned int granularity,
                                     unsigned int *reached);

/* Returns block when it already holds needed bytes (current nonzero and at least needed), else
 * the block grown to needed bytes rounded up to whole pages; *reached gets the capacity. Null
 * on failure, block then freed. */
NUVKIT_API void *NUVCALL T_MemPagealloc(void *block, unsigned int current, unsigned int needed,
                                        unsigned int *reached);

/* As T_MemPagealloc, in whole KiB. */
NUVKIT_API void *NUVCALL T_MemKiloalloc(void *block, unsigned int current, unsigned int needed,
                                        unsigned int *reached);

/* As T_MemIncrease, traced with file and line. */
NUVKIT_API void *NUVCALL T_MemTraceIncrease(void *block, unsigned int old, unsigned int increment, int zero,
                                            char const *file, int line);

/* As T_MemResize, traced with file and line. */
NUVKIT_API int   NUVCALL T_MemTraceResize(void **block, unsigned int size, unsigned int granularity,
                                          unsigned int *reached, char const *file, int line);

/* As T_MemPagealloc, traced with file and line. */
NUVKIT_API void *NUVCALL T_MemTracePagealloc(void *block, unsigned int current, unsigned int needed,
                                             unsigned int *reached, char const *file, int line);

/* As T_MemKiloalloc, traced with file and line. */
NUVKIT_API void *NUVCALL T_MemTraceKiloalloc(void *block, unsigned int current, unsigned int needed,
                                             unsigned int *reached, char const *file, int line);

/* Memory pools: items carved from large chunks and released all at once by
 * T_MemPoolReset or T_MemPoolClose. A pool built with a unit of 4 bytes or more
 * serves that size only and takes items back with T_MemPoolReuse. The
 * alignment code of T_MemPoolAllot: 0 aligns to 8 bytes, 2 or 6 to 2, 4 to 4,
 * odd codes not at all. T_MemPoolBuild hands out the address of the pool's
 * counter of heap bytes taken by the last allotment. */
typedef struct tagHTMPOOL tagHTMPOOL;

/* Builds a pool whose chunks hold unit x count bytes: unit 4 or more makes a pool of that item
 * size only, whose items T_MemPoolReuse takes back; limit is the request size from which an
 * item gets a block of its own (below 64: none). *growth (may be null) receives the address of
 * the counter described above. file and line trace the pool's memory when file is not empty.
 * Free with T_MemPoolClose. Null on failure (17496 mark 11 for a zero or overflowing unit x
 * count; 17009). */
NUVKIT_API tagHTMPOOL *NUVCALL T_MemPoolBuild(unsigned int unit, unsigned int count, long limit,
                                              unsigned int **growth, char const *file, int line);

/* An item of size bytes (zero-filled when zero is nonzero), aligned by the code align; it lives
 * until the pool is reset or closed. Null on failure (17496 mark 12 for a null pool or size 0,
 * mark 14 for another size than a fixed-size pool's; 17009). */
NUVKIT_API void *NUVCALL T_MemPoolAllot(tagHTMPOOL *pool, unsigned int size, int zero, unsigned int align);

/* Gives an item of a fixed-size pool back for the next allotment; returns null. */
NUVKIT_API void *NUVCALL T_MemPoolReuse(tagHTMPOOL *pool, void *item);

/* Releases every item at once; keep nonzero keeps the chunks for reuse. */
NUVKIT_API void  NUVCALL T_MemPoolReset(tagHTMPOOL *pool, int keep);

/* Frees the pool and every item (null is ignored). */
NUVKIT_API void  NUVCALL T_MemPoolClose(tagHTMPOOL *pool);

/* ==== threads and TLS instances ===================================== */

/* Reference-counted handle of a thread started by T_CreateNewThread. The
 * creator and the thread hold one reference each; T_QuoteThreadHandle adds
 * one, T_CloseThreadHandle and T_CleanDefunctThread drop the caller's. */
typedef struct tagHTTHREAD tagHTTHREAD;

/* The routine receives its own copy of the parameter block (null when the
 * size was 0); its result is the thread's exit code. */
typedef unsigned short (NUVCALL *T_ThreadRoutine)(void *parameter);

/* Starts routine on a new thread with its own copy of the size bytes at parameter (size 0: the
 * routine gets null). *handle (may be null) receives a reference to the thread's handle, to be
 * dropped with T_CloseThreadHandle or T_CleanDefunctThread. The thread inherits the creator's
 * process id (T_SetThreadRoutineID) and releases its library state when the routine returns; an
 * exception in the routine ends the thread, not the process. The thread id, or 0 on failure
 * (17496 mark 30 for a null routine; 17423 or the system's code; 17009). */
NUVKIT_API unsigned long NUVCALL T_CreateNewThread(T_ThreadRoutine routine, void *parameter, int size,
                                                   tagHTTHREAD **handle);

/* 1 while the thread's routine runs, 0 after it returned or for null. */
NUVKIT_API int  NUVCALL T_CheckThreadActive(tagHTTHREAD *handle);

/* Ends the thread the hard way (TerminateThread; its resources are not released). 1 terminated,
 * 0 not running or null, -1 failed (the system error captured). */
NUVKIT_API int  NUVCALL T_TerminateThread(tagHTTHREAD *handle);

/* Stores a new reference to handle in *copy, to be dropped with T_CloseThreadHandle. */
NUVKIT_API void NUVCALL T_QuoteThreadHandle(tagHTTHREAD *handle, tagHTTHREAD **copy);

/* Drops the caller's reference; the record goes with the last one. Null is ignored. */
NUVKIT_API void NUVCALL T_CloseThreadHandle(tagHTTHREAD *handle);

/* When the thread has ended: stores its exit code in *exit_code (may be null), drops the
 * caller's reference and returns 1 (also for null). 0 while it still runs, the reference kept. */
NUVKIT_API int  NUVCALL T_CleanDefunctThread(tagHTTHREAD *handle, unsigned short *exit_code);

/* TLS instances: per-thread values stored under the address of a variable;
 * threads without an instance read the variable itself. A destructor runs when
 * the instance is replaced or released: null for none, T_TLS_MEMFREE for a
 * block to be given to T_MemFree, else a function called as (value, 0). */
typedef void (NUVCALL *T_TLSDestructor)(unsigned long value, int flag);
typedef int  (NUVCALL *T_TLSEnumFunc)(unsigned long value);
#define T_TLS_MEMFREE ((T_TLSDestructor)1)

/* Stores value as the calling thread's instance of the variable at key, running the destructor
 * of the value it replaces. 1, or 0 (17453 once the TLS service is closed at process exit,
 * 17496 mark 50 for a null key, 17009). */
NUVKIT_API int   NUVCALL T_SetTLSInst(unsigned long *key, unsigned long value, T_TLSDestructor destructor);

/* Stores the calling thread's instance of key in *value, or the variable's own value when the
 * thread has none. 1, or 0 (17453; 17496 mark 51 for a null argument). */
NUVKIT_API int   NUVCALL T_GetTLSInst(unsigned long *key, unsigned long *value);

/* The calling thread's instance of key as a pointer (the variable's own value when the thread
 * has none); the all-ones pointer on failure (17496 mark 52). */
NUVKIT_API void *NUVCALL T_GetTLSInstPtr(unsigned long *key);

/* Calls callback(value) for each thread's instance of key, under the TLS lock; a nonzero
 * result stops the walk. */
NUVKIT_API void  NUVCALL T_EnumTLSInst(unsigned long *key, T_TLSEnumFunc callback);

/* Destroys the calling thread's instance of key (running its destructor), or with a null key
 * all its instances. *thread_id (may be null) receives the thread id. */
NUVKIT_API void  NUVCALL T_FreeTLSInst(unsigned long *key, unsigned long *thread_id);

/* ==== thread pools and groups ======================================= */

/* A bounded set of worker threads that stay alive between tasks. */
typedef struct tagHTTPOOL tagHTTPOOL;

/* Called as (argument, 0) to run. When its worker cannot run it (the task
 * raised an exception), it is called once more as (argument, 1) so that it
 * can release its argument; that worker then ends. */
typedef void (NUVCALL *T_ThreadPoolTask)(void *argument, int abandon);

/* Creates a pool of at most max_workers worker threads, started as tasks come and kept alive
 * between tasks. allot_wait: how long T_AllotThreadPool waits for an idle worker when every
 * worker is busy: 0 not at all (error 17498), 0xFFFFFFFF no limit, else milliseconds per wait.
 * A non-empty file traces the pool's memory. Close with T_CloseThreadPool. Null on failure
 * (17496 mark 40 for max_workers below 1; 17009). */
NUVKIT_API tagHTTPOOL *NUVCALL T_CreateThreadPool(int max_workers, unsigned long allot_wait,
                                                  char const *file, int line);

/* Runs task(argument, 0) on an idle or new worker; when every worker is busy it waits as
 * allot_wait says (a wait of 0 does not wait at all). *worker (may be null) receives a
 * reference to the worker's handle, to be released with T_CloseThreadHandle. 1 handed over; 0
 * with 17498 (all busy and no wait), 17058 (the wait ran out), 17496 mark 42 (null pool or
 * task). */
NUVKIT_API int NUVCALL T_AllotThreadPool(tagHTTPOOL *pool, T_ThreadPoolTask task, void *argument,
                                         tagHTTHREAD **worker);

/* Without an idle time-out set: quits the workers idle for at least idle_seconds (all idle ones
 * for 0). With one: makes idle workers check their idle time. Returns the workers left; with
 * none left and set nonzero, makes idle_seconds the idle time-out (0: none) and returns 0. -1
 * on failure (17496 mark 41). */
NUVKIT_API int NUVCALL T_ReduceThreadPool(tagHTTPOOL *pool, unsigned int idle_seconds, int set);

/* How many tasks can be allotted now without waiting; *max_workers and *workers (may be null)
 * receive the limit and the workers alive. -1 on failure (17496 mark 41). */
NUVKIT_API int NUVCALL T_AvailThreadPool(tagHTTPOOL *pool, int *max_workers, int *workers);

/* Stops every worker once its task is done and frees the pool; force nonzero terminates workers
 * still busy. 1 closed (also for null). 0 leaves the pool open and closing, with the reason in
 * *outcome (may be null): 4 and error 17499 when a worker did not end within 5 s of its last
 * progress. */
NUVKIT_API int NUVCALL T_CloseThreadPool(tagHTTPOOL *pool, int force, int *outcome);

/* A batch of tasks run in parallel whose results come back one by one, each
 * with the caller's tag (a number of 0 or more). */
typedef struct tagHTTGROUP tagHTTGROUP;

/* Returns nonzero for success, 0 for failure (its error then reaches the
 * waiter); stores its result through the second argument. */
typedef int (NUVCALL *T_ThreadGroupTask)(void *argument, void **result);

/* Called with 1 when a worker starts (0 keeps it from taking tasks) and with
 * 0 when it ends. */
typedef int (NUVCALL *T_ThreadGroupHook)(void *context, int starting);

/* Creates a group of count slots (tasks in the group at once); keep nonzero makes workers wait
 * for further tasks after theirs. hook (may be null) runs as each worker starts and ends. A
 * non-empty file traces the group's memory. Close with T_CloseThreadGroup. Null on failure
 * (17496 mark 43 for count below 1; 17009). */
NUVKIT_API tagHTTGROUP *NUVCALL T_CreateThreadGroup(int count, T_ThreadGroupHook hook, void *context,
                                                    int keep, char const *file, int line);

/* While the group has no worker: the routine and process ids its workers take (0xFFFFFFFF
 * leaves them, 0 takes the caller's) and the pool that runs them (null: threads of the group's
 * own). */
NUVKIT_API void NUVCALL T_CustomThreadGroup(tagHTTGROUP *group, unsigned long routine_id,
                                            unsigned long process_id, tagHTTPOOL *pool);

/* Starts task(argument, &result) at once, with tag (0 or more). 1; 0 with 17479 when every slot
 * is taken, 17498 when the attached pool had no worker in time, 17496 mark 45 for bad
 * arguments. */
NUVKIT_API int NUVCALL T_AllotThreadGroup(tagHTTGROUP *group, T_ThreadGroupTask task, void *argument, int tag);

/* Collects the next finished task: its result in *result and its tag in *tag (may be null); a
 * task that failed (returned 0, or raised an exception: 17482) hands its error to the caller.
 * With no task left: 1, tag -1 and a null result. timeout in milliseconds, 0 = no limit (error
 * 17058 when it runs out). 0 on failure (17496 mark 46 for a null group or result). */
NUVKIT_API int NUVCALL T_WaitThreadGroup(tagHTTGROUP *group, unsigned long timeout, void **result, int *tag);

/* What becomes of the errors of failed tasks: mode > 0 keeps the caller's error, mode 0 sets
 * the kept one on the caller, mode < 0 forgets it; an error of code ignore is neither kept nor
 * set. */
NUVKIT_API void NUVCALL T_ErrorThreadGroup(tagHTTGROUP *group, int mode, unsigned long ignore);

/* As T_ReduceThreadPool, for the group's own workers. */
NUVKIT_API int NUVCALL T_ReduceThreadGroup(tagHTTGROUP *group, unsigned int idle_seconds, int set);

/* count less the tasks not yet collected; *count and *workers (may be null) receive the slots
 * and the workers alive. -1 on failure (17496 mark 44). */
NUVKIT_API int NUVCALL T_AvailThreadGroup(tagHTTGROUP *group, int *count, int *workers);

/* Drops uncollected results, stops the workers and frees the group; force nonzero terminates
 * workers still running. 1 closed (also for null); *outcome -1 when some worker failed on its
 * own (a hook, or the worker itself). 0 leaves the group open and closing, *outcome 5 and error
 * 17480 when a worker did not end within 5 s of its last progress. */
NUVKIT_API int NUVCALL T_CloseThreadGroup(tagHTTGROUP *group, int force, int *outcome);

/* A pipeline: as many worker threads as stages push items through the stages
 * of one routine; items enter every stage in the order they left stage 0. */
typedef struct tagHTTFLOW tagHTTFLOW;

/* Called as (item, next, &stage) with stage = k. Stage 0's item is the start
 * argument; below the last stage the routine stores the item for stage k+1 in
 * *next (next is null at the last stage). Negative: error, the flow stops;
 * 0: the item goes no further; positive: *next goes on to stage k+1. At stage
 * 0 a negative stage value announces the end of the input (with a positive
 * result *next is the last item). An item that will not be processed comes
 * back as (item, null, &stage) with stage = -(its stage) to be released. */
typedef int (NUVCALL *T_ThreadFlowStage)(void *item, void **next, int *stage);

/* Called with 1 when a worker starts (0 fails the worker) and 0 when it ends. */
typedef int (NUVCALL *T_ThreadFlowHook)(void *context, int starting);

/* Called with the start argument while T_PauseThreadFlow waits. */
typedef void (NUVCALL *T_ThreadFlowIdle)(void *argument);

/* Creates a flow of stages stages (2 or more); hook (may be null) runs as each worker starts
 * and ends. A non-empty file traces the flow's memory. Close with T_CloseThreadFlow. Null on
 * failure (17496 mark 47; 17009). */
NUVKIT_API tagHTTFLOW *NUVCALL T_CreateThreadFlow(int stages, T_ThreadFlowHook hook, void *context,
                                                  char const *file, int line);

/* Before the first start: the workers' ids and pool, as T_CustomThreadGroup. */
NUVKIT_API void NUVCALL T_CustomThreadFlow(tagHTTFLOW *flow, unsigned long routine_id,
                                           unsigned long process_id, tagHTTPOOL *pool);

/* Starts the workers, or restarts a flow parked at the end of its input (or paused) with a new
 * routine and argument; idle (may be null) is called while T_PauseThreadFlow waits. 1; 0 with
 * 17912 while items are still in flight, 17914 when a handshake ran out, 17496 mark 48 for a
 * null flow or routine. */
NUVKIT_API int NUVCALL T_StartThreadFlow(tagHTTFLOW *flow, T_ThreadFlowStage routine, void *argument,
                                         T_ThreadFlowIdle idle);

/* Waits for the end of the input (unless no_wait) and freezes the flow by holding every stage
 * lock; T_StartThreadFlow or T_CloseThreadFlow, called on the same thread, lets it go. stop (or
 * a failed worker) stops the workers instead. *status (may be null) receives a failed worker's
 * status (1 its own error, -1 an exception) and its error is set on the caller. 1, or 0 (17496
 * mark 49, 17914). */
NUVKIT_API int NUVCALL T_PauseThreadFlow(tagHTTFLOW *flow, int no_wait, int stop, int *status);

/* The entry counter of stage (odd while a worker is inside). *idle: 1 when paused, parked at
 * the end of the input or not started. *status as in T_PauseThreadFlow. Each pointer may be
 * null. */
NUVKIT_API unsigned int NUVCALL T_CheckThreadFlow(tagHTTFLOW *flow, int stage, int *stages, int *idle,
                                                  int *status);

/* Stops the workers and frees the flow; force nonzero terminates workers still inside a stage.
 * 1 closed (also for null); *outcome -1 when a worker raised an exception. 0 leaves the flow
 * open (and stopping) with *outcome 1 and error 17913. */
NUVKIT_API int NUVCALL T_CloseThreadFlow(tagHTTFLOW *flow, int force, int *outcome);

/* ==== timers and triggers ============================================= */

/* A timer calls its callback every interval seconds (or once, repeat 0) on the
 * system's multimedia timer thread. With a data size the callback receives a
 * private copy of the data made at start-up, else the data pointer as given.
 * T_CleanupTimer stops the timer (waiting for a call in progress) and releases
 * it; it is needed once for every started timer, one-shot ones included, and
 * is not to be called from the timer's own callback. */
typedef void (NUVCALL *T_TimerCallback)(unsigned int timer_id, void *data);

typedef struct tagS_TimerStartInfo {
    T_TimerCallback callback;  /* must not be null */
    void           *data;
    unsigned int    data_size; /* 0: data is passed as it is */
    unsigned short  interval;  /* seconds, not 0 */
    int             repeat;    /* 0: call once */
} tagS_TimerStartInfo;

/* Starts a timer as info says (info is copied). The timer handle for T_CleanupTimer; null on
 * failure (17400 mark 600 for a bad info, 601 for none; 17454 when the system timer cannot
 * start; 17009). */
NUVKIT_API void *NUVCALL T_StartupTimer(tagS_TimerStartInfo *info);

/* Stops the timer, waits for a callback in progress and frees it; null is ignored. Not from the
 * timer's own callback. */
NUVKIT_API void  NUVCALL T_CleanupTimer(void *timer);

/* The trigger: one per process, an event named after the process id that any
 * process may set with T_ActivateTrigger (by id, or by the handle value that
 * T_StartupTrigger returned, duplicated from the owner). On each activation a
 * thread of the library calls the callback with its context and raises the
 * fired flag, which stays up until T_CheckupTrigger(1). T_CleanupTrigger
 * waits for a callback in progress; called from the callback itself it
 * returns at once and the thread ends after the callback. */
typedef void (NUVCALL *T_TriggerCallback)(void *context);

/* Starts this process's trigger: callback (may be null) runs with context on the trigger's
 * thread at each activation. The handle value of the trigger event (for T_ActivateTrigger), or
 * 0 on failure (17466). */
NUVKIT_API unsigned long NUVCALL T_StartupTrigger(T_TriggerCallback callback, void *context);

/* Stops the trigger thread and closes the event. */
NUVKIT_API void NUVCALL T_CleanupTrigger(void);

/* Fires the trigger of process pid (or the event handle value a caller got from that process).
 * 1 set; 0 when there is no such trigger or its event cannot be set (17465; 17400 mark 602 for
 * pid 0). */
NUVKIT_API int  NUVCALL T_ActivateTrigger(unsigned long pid, unsigned long handle);

/* 1 when process pid has a trigger, else 0. */
NUVKIT_API int  NUVCALL T_ExistTrigger(unsigned long pid, unsigned long handle);

/* The fired flag (1 after an activation); reset nonzero clears it after reading. */
NUVKIT_API int  NUVCALL T_CheckupTrigger(int reset);

/* Waits up to seconds for an activation; returns the fired flag. */
NUVKIT_API int  NUVCALL T_WaitForTrigger(unsigned int seconds);

/* ==== charsets: identifiers and code conversions ==================== */

/* Charset identifiers: 0 plain bytes, 1 GB18030, 2 BIG5, 3 UTF-8; 1001 to 1011 and
 * 1013 to 1016 ISO 8859 part N as 1000 + N; 1250 to 1258 Windows code pages.
 *
 * Encoders write the bytes of one code point and a NUL to out (optional, at least
 * 5 bytes) and return them packed, first byte most significant; 0 and an empty
 * string when the charset has no form for the code point.
 * Decoders return the code point of the character at in and store its length in
 * bytes; 0 for a NUL (length 1) or for bytes that are no valid character. */

/* GB18030 bytes of code (all of Unicode, four-byte forms included), as described above. */
NUVKIT_API unsigned long NUVCALL T_UnicodeToGB18030(unsigned long code, char *out);

/* BIG5 bytes of code (Hong Kong characters and the user-defined areas included), as described
 * above. */
NUVKIT_API unsigned long NUVCALL T_UnicodeToBIG5(unsigned long code, char *out);

/* UTF-8 bytes of code (1 to 4 bytes), as described above. */
NUVKIT_API unsigned long NUVCALL T_UnicodeToUTF8(unsigned long code, char *out);

/* Bytes of code in charset 1 to 3 (as the functions above), or in charset 0 the code itself
 * when below 256; other charsets fail. */
NUVKIT_API unsigned long NUVCALL T_UnicodeToLocal(unsigned long code, char *out, unsigned int charset);

/* Code point of the GB18030 character at in (NUL-terminated), as described above. */
NUVKIT_API unsigned long NUVCALL T_GB18030ToUnicode(const char *in, unsigned int *length);

/* Code point of the BIG5 character at in (NUL-terminated), as described above. */
NUVKIT_API unsigned long NUVCALL T_BIG5ToUnicode(const char *in, unsigned int *length);

/* Code point of the UTF-8 character at in (NUL-terminated), as described above. */
NUVKIT_API unsigned long NUVCALL T_UTF8ToUnicode(const char *in, unsigned int *length);

/* Code point of the character at in, in charset 1 to 3; charset 0 returns the first byte
 * (length 1); other charsets 0 (length 0). */
NUVKIT_API unsigned long NUVCALL T_LocalToUnicode(const char *in, unsigned int *length, unsigned int charset);

/* Dense number of every character of charsets 1 to 3 (bytes 0 to 255 are their
 * own numbers); T_CodeToSequence never fails, T_SequenceToCode writes like an encoder. */

/* Sequence number of the character at in and its length in *length (1, 2, 4, or 6 for a UTF-8
 * surrogate pair); a byte that starts no valid character is returned as itself with length 1. */
NUVKIT_API unsigned long NUVCALL T_CodeToSequence(const char *in, unsigned int *length, unsigned int charset);

/* Writes the character of number sequence (and a NUL) to out (at least 5 bytes) and returns its
 * packed bytes; 0 and an empty text when no character has that number. */
NUVKIT_API unsigned long NUVCALL T_SequenceToCode(unsigned long sequence, char *out, unsigned int charset);

/* The locale charset (what texts are written in; 0 to 3) and the path charset
 * (what file names are written in), process-wide (global != 0) or for the
 * calling thread. Unassigned, T_LocaleCharset(0) reports 1 and
 * T_GetPathPanCharset(0) takes the charset of the system's default language. */

/* Sets the locale charset (0 to 3; 0 unassigns), process-wide with global nonzero, else for
 * the calling thread; the charset prompts are shown in follows (T_SetErrorSysCharset). 1, or 0
 * for a value above 3 (17400 mark 300) or a failed TLS store. */
NUVKIT_API int          NUVCALL T_AssignCharset(unsigned int charset, int global);

/* The locale charset in force for the calling thread (its own, else the process's); unassigned
 * reads 1 (GB18030) with raw 0, and 0 with raw nonzero. */
NUVKIT_API unsigned int NUVCALL T_LocaleCharset(int raw);

/* Sets the path charset: 1 to 3, an ISO 8859 part (1001 to 1011, 1013 to 1016) or a Windows
 * code page (1250 to 1258 but 1257), process-wide with global nonzero, else for the calling
 * thread. 1, or 0 for another value (17400 mark 301) or a failed TLS store. */
NUVKIT_API int          NUVCALL T_SetPathPanCharset(unsigned int charset, int global);

/* The path charset in force for the calling thread. Unassigned, it is taken from the system's
 * default language and kept: 1 for 0804 and 1004, 2 for 0404 and 0C04, the ISO 8859 part or
 * Windows code page of European, Cyrillic, Greek, Turkish, Hebrew, Arabic, Baltic, Thai and
 * Vietnamese languages (1252 for 0409), else 3 (UTF-8); raw nonzero re-reads the language and
 * answers 0 for one not in the table. */
NUVKIT_API unsigned int NUVCALL T_GetPathPanCharset(int raw);

/* ==== text transcoding and charsubs ================================= */

/* Whole-text conversion between charsets 0 to 3, with simplified/traditional
 * Chinese conversion by phrase. Without a flag a GB18030 or UTF-8 text
 * converted to BIG5 becomes traditional Chinese and a BIG5 text converted to
 * GB18030 or UTF-8 simplified. A character the target lacks becomes the white
 * square U+25A1 (nothing in charset 0) unless a flag says otherwise. The
 * results differ by call; beware:
 *   T_TranslateText  bytes written WITH the NUL; 0 when target is too small,
 *                    WITHOUT an error record;
 *   T_ConvertStream  bytes written WITHOUT the NUL; -1 and 17489 when too small;
 *   T_ChangeCharset  new length WITHOUT the NUL; -1 and 17489 when too small.
 * size is always the capacity of the target buffer in bytes, NUL included;
 * sources are NUL-terminated. */

/* Transcoding flags. */
#define TRANS_NOREPLACE   0x100   /* what cannot be converted fails the call (no square, no reference) */
#define TRANS_REFERENCE   0x200   /* what the target lacks becomes "&#N;", an undecodable byte "&#xH;" */
#define TRANS_ONECHAR     0x400   /* the source holds exactly one character */
#define TRANS_BIG5EXACT   0x800   /* a BIG5 result must decode back to the same code point */
#define TRANS_NOCONVERT   0x1000  /* no simplified/traditional conversion */
#define TRANS_TRADITIONAL 0x2000  /* convert to traditional Chinese whatever the charsets */
#define TRANS_SIMPLIFIED  0x4000  /* convert to simplified Chinese, unless the target is BIG5 */
#define TRANS_BIG5FORMS   0x10000 /* with TRANS_TRADITIONAL: BIG5 variant forms for any target */

/* Context of one text converted character by character with T_TranslateCode:
 * zero it before the first character and move the source by each result. */
typedef struct tagS_TransTrace {
    unsigned short history[16]; /* ring of decoded code points */
    unsigned int   current;     /* ring slot of the character being converted */
    unsigned int   ahead;       /* characters decoded from the current one on (at most 8) */
    unsigned int   behind;      /* characters before the current one held (at most 7) */
    unsigned int   aheadBytes;  /* source bytes from the current character to the first not decoded */
    char          *expected;    /* where the next call should start; null: no context */
} tagS_TransTrace;

/* Converts the one character at source (NUL-terminated) from charset from to charset to,
 * writing it and a NUL to target: at least 11 bytes with TRANS_REFERENCE, else 5 (null: only
 * measured). trace (may be null) carries the context of phrase conversion between calls.
 * Returns the source bytes consumed, 0 on failure (TRANS_NOREPLACE or TRANS_BIG5EXACT refused
 * the character); other failures become a square or a reference. No error record. */
NUVKIT_API int  NUVCALL T_TranslateCode(char *source, unsigned int from, char *target, unsigned int to,
                                        unsigned int flags, tagS_TransTrace *trace);

/* Converts the NUL-terminated source into target, writing at most size bytes (the capacity of
 * target, NUL included; size 0 or less: the caller guarantees 2 x strlen(source) + 1). Returns
 * the bytes written WITH the NUL (an empty result gives 1); 0 when target is too small (target
 * holds the converted prefix; no error record); -1 - offset when the character at that source
 * offset cannot be converted under TRANS_NOREPLACE. A null target gives 0, a null or empty
 * source an empty text and 1. */
NUVKIT_API long NUVCALL T_TranslateText(const char *source, unsigned int from, char *target, unsigned int to,
                                        unsigned int flags, long size);

/* T_TranslateText with an error record; note the order of size and flags. Returns the bytes
 * written WITHOUT the NUL; -1 on failure with 17489 (target too small; also for a null target)
 * or 17490 (a character that cannot be converted), recorded with the source's charset. */
NUVKIT_API long NUVCALL T_ConvertStream(const char *source, unsigned int from, char *target, unsigned int to,
                                        long size, unsigned int flags);

/* Converts source (NUL-terminated) into a new buffer stored in *result, to be freed with
 * T_MemFree; returns its length without the NUL. With nothing written *result is null and the
 * return 0 (null or empty source, or empty output), -1 (17489 or 17490 recorded) or -2 (no
 * memory). */
NUVKIT_API long NUVCALL T_TransformText(const char *source, unsigned int from, unsigned int to, char **result,
                                        unsigned int flags);

/* Converts text in place; size is the capacity of the buffer (0 or less: the caller guarantees
 * 5 x strlen(text) + 1). Returns the new length WITHOUT the NUL, 0 for a null or empty text, -1
 * on failure with 17489 (no room; text unchanged) or 17490. */
NUVKIT_API long NUVCALL T_ChangeCharset(char *text, unsigned int from, unsigned int to, long size,
                                        unsigned int flags);

/* Rewrites, in place, UTF-8 surrogate pairs encoded as two three-byte sequences into the
 * four-byte form; returns the new length. */
NUVKIT_API long NUVCALL T_DesurrogateUTF8(char *text);

/* Charsubs: ISO 8859-N as 1000 + N, Windows code pages 1250 to 1258. */

/* Code point of the byte code in charsub (codes below 0x80 unchanged; a sign-extended char is
 * taken as its low byte); 0 when there is none or charsub is unknown. */
NUVKIT_API unsigned long NUVCALL T_CharsubToUnicode(unsigned long code, unsigned int charsub);

/* The byte of code point code in charsub, or 0. */
NUVKIT_API unsigned long NUVCALL T_UnicodeToCharsub(unsigned long code, unsigned int charsub);

/* Writes the character of byte code of charsub in charset 1 to 3 and a NUL to out (at least 5
 * bytes). 1, or 0 with an empty out. */
NUVKIT_API int  NUVCALL T_CharsubToCharset(unsigned long code, unsigned int charsub, char *out,
                                           unsigned int charset);

/* The byte in charsub of the character at text (charset 1 to 3), its length in *length (may be
 * null); 0 when charsub has none, and for other charsets (length 0). */
NUVKIT_API unsigned long NUVCALL T_CharsetToCharsub(const char *text, unsigned int charset, unsigned int *length,
                                                    unsigned int charsub);

/* As T_CharsubToCharset with the replacement rules of TRANS_NOREPLACE and TRANS_REFERENCE (out
 * at least 11 bytes with TRANS_REFERENCE). 1 when something was written, else 0. */
NUVKIT_API int  NUVCALL T_TranslateCharsub(unsigned long code, unsigned int charsub, char *out,
                                           unsigned int charset, unsigned int flags);

/* Converts text in place from charsub to charset 1 to 3; size is the capacity of the buffer (0
 * or less: the caller guarantees 5 x strlen(text) + 1). The new length without the NUL, 0 for a
 * null or empty text, -1 on failure (17489 no room, 17490 a byte that cannot be converted), -2
 * without memory. */
NUVKIT_API long NUVCALL T_ChangeCharsub(char *text, unsigned int charsub, unsigned int charset, long size,
                                        unsigned int flags);

/* Converts text in place from charset 1 to 3 to charsub, with the conventions of
 * T_ChangeCharsub. */
NUVKIT_API long NUVCALL T_RevertCharsub(char *text, unsigned int charset, unsigned int charsub, long size,
                                        unsigned int flags);

/* The charsub identifier named by name (such as "iso-8859-15", "windows-1257"), or 0. With
 * charset not null, *charset receives 1 to 3 for names of multibyte charsets ("gb2312", "big5",
 * "utf-8" ...; the result is then 0), else 0. */
NUVKIT_API unsigned int NUVCALL T_RecogniseCharsub(const char *name, unsigned int *charset);

/* ==== character classes and case ==================================== */

/* One character at text: the result is its length in bytes when it is in the
 * class, else 0. The out-parameters may be null. Script codes name the script
 * by the first code point of its block (0 Latin, 0x370 Greek, 0x400 Cyrillic ...). */

/* Length of the character at text when it is blank: the space, and in charsets 1 to 3 the
 * ideographic and other Unicode spaces; tab, carriage return and line feed are not. Else 0. */
NUVKIT_API int NUVCALL T_IsBlank(const char *text, unsigned int charset);

/* Length of the character at text when it is punctuation, else 0; *role (may be null): "!",
 * ",", ".", ";", "?" for sentence marks, 0xFF for opening marks, 0 for others. */
NUVKIT_API int NUVCALL T_IsPunct(const char *text, unsigned int charset, char *role);

/* Length of the character at text when it is an ideograph in the wide sense (CJK, kana,
 * hangul, Yi, half-width forms), else 0; *inGB2312 (may be null) 1 when it lies in the GB2312
 * part of GB18030. */
NUVKIT_API int NUVCALL T_IsIdeograph(const char *text, unsigned int charset, int *inGB2312);

/* Length of the character at text when it is a letter, else 0; *script (may be null) receives
 * its script code. */
NUVKIT_API int NUVCALL T_IsAlphabet(const char *text, unsigned int charset, unsigned long *script);

/* Length of the character at text when it is a decimal digit of any script (full-width
 * included), else 0; *digit (may be null) the ASCII digit of its value, *script (may be null)
 * its script code. */
NUVKIT_API int NUVCALL T_IsDigital(const char *text, unsigned int charset, char *digit, unsigned long *script);

/* Length of the character at text when it is a comma that can group digits, else 0; *marker
 * (may be null) 0 for the ASCII comma, 0xFF00 for the others. */
NUVKIT_API int NUVCALL T_IsDigitComma(const char *text, unsigned int charset, unsigned long *marker);

/* Length of the character at text when it is a full stop that can be a decimal point, else 0;
 * *marker (may be null) 0 for the ASCII full stop, 0xFF00 for the others. */
NUVKIT_API int NUVCALL T_IsDigitDot(const char *text, unsigned int charset, unsigned long *marker);

/* Whole texts (length bytes, negative: up to the NUL): 1 when every character is in the class. */

/* 1 when the text holds only 0-9, a-f and A-F. */
NUVKIT_API int NUVCALL T_IsHexDigitStr(const char *text, int length);

/* 1 when the text holds only decimal digits. */
NUVKIT_API int NUVCALL T_IsDigitalStr(const char *text, int length, unsigned int charset);

/* 1 when the text holds decimal digits with at most one decimal point. */
NUVKIT_API int NUVCALL T_IsNumberStr(const char *text, int length, unsigned int charset);

/* 1 when the text holds only blanks. */
NUVKIT_API int NUVCALL T_IsBlankStr(const char *text, int length, unsigned int charset);

/* 1 when the text holds only identifier characters and does not start with an ASCII digit. */
NUVKIT_API int NUVCALL T_IsNormalStr(const char *text, int length, unsigned int charset);

/* In place; length is the capacity of the buffer (text and NUL), negative: no
 * room to grow. Returns the new length, negated when a character was left
 * unconverted for lack of room. */

/* Upper-cases text in place, as described above. */
NUVKIT_API int NUVCALL T_ToUpperStr(char *text, int length, unsigned int charset);

/* Lower-cases text in place, as described above. */
NUVKIT_API int NUVCALL T_ToLowerStr(char *text, int length, unsigned int charset);

/* Upper-case code point of the character at text (text unchanged); its length in *charLength
 * (may be null). */
NUVKIT_API unsigned long NUVCALL T_ToUpperUnicode(const char *text, int length, unsigned int charset,
                                                  unsigned int *charLength);

/* Lower-case code point of the character at text (text unchanged); its length in *charLength
 * (may be null). */
NUVKIT_API unsigned long NUVCALL T_ToLowerUnicode(const char *text, int length, unsigned int charset,
                                                  unsigned int *charLength);

/* ==== search and comparison ============================================== */

typedef int (NUVCALL *T_StrCmpFunc)(const char *a, const char *b);
typedef int (NUVCALL *T_StrNCmpFunc)(const char *a, const char *b, unsigned int n);

/* Byte-wise and ASCII case-insensitive comparisons used for names, keys and paths. */
NUVKIT_API extern T_StrCmpFunc  TSTRCMP;   /* byte-wise comparison, as strcmp */
NUVKIT_API extern T_StrCmpFunc  TSTRCMPI;  /* ASCII case-insensitive comparison */
NUVKIT_API extern T_StrNCmpFunc TSTRNCMP;  /* byte-wise comparison of at most n bytes */
NUVKIT_API extern T_StrNCmpFunc TSTRNCMPI; /* ASCII case-insensitive, at most n bytes */

/* Settles the four comparison pointers (the start-up does it). */
NUVKIT_API void NUVCALL T_SetStringFunc(void);

/* Offset of the first byte of text that is not ASCII white space (within length; negative: up
 * to the NUL), or -1 for none; *validLength (may be null) receives the length from there to the
 * last such byte. */
NUVKIT_API int  NUVCALL T_GetValidStrOffset(const char *text, int length, int *validLength);

/* As T_GetValidStrOffset, but keeps the indentation of the first line that is not blank:
 * returns the offset after the last line break among the leading white space. */
NUVKIT_API int  NUVCALL T_GetValidLineOffset(const char *text, int length, int *validLength);

/* Occurrences start only where a character begins and before length bytes. */

/* Offset of the first occurrence of pattern (patternLength bytes, negative: NUL-terminated) in
 * text, or -1 (also for a null or empty text or pattern). */
NUVKIT_API int   NUVCALL T_GetFirstSubStrOffset(const char *text, int length, const char *pattern, int patternLength,
                                                unsigned int charset);

/* As T_GetFirstSubStrOffset, as a pointer into text, or null. */
NUVKIT_API char *NUVCALL T_GetFirstSubStr(char *text, int length, const char *pattern, int patternLength,
                                          unsigned int charset);

/* The next occurrence after the one at text (overlapping ones included), or null; length counts
 * from text. */
NUVKIT_API char *NUVCALL T_GetNextSubStr(char *text, int length, const char *pattern, int patternLength,
                                         unsigned int charset);

/* The last occurrence of pattern in text, or null. */
NUVKIT_API char *NUVCALL T_GetLastSubStr(char *text, int length, const char *pattern, int patternLength,
                                         unsigned int charset);

/* Offset of the first character whose first byte is c, or -1 (also for a null text or c NUL). */
NUVKIT_API int   NUVCALL T_GetFirstCharOffset(const char *text, int length, char c, unsigned int charset);

/* Offset of the first character whose first byte is in the NUL-terminated set, or -1. */
NUVKIT_API int   NUVCALL T_GetFirstAnyCharOffset(const char *text, int length, const char *set, unsigned int charset);

/* A multi-string: NUL-terminated segments one after another; the count is returned. */

/* Splits text in place at each character whose first byte is in separators, trims the pieces,
 * drops the empty ones and packs the rest into a multi-string; returns their count. */
NUVKIT_API int  NUVCALL T_SegmentMultiStr(char *text, const char *separators, unsigned int charset);

/* Joins the first count segments of a multi-string again with separator. */
NUVKIT_API void NUVCALL T_UnSegmentMultiStr(char *text, int count, char separator);

/* Offset of the item of text equal to word (case-insensitive, T_CompareCaseStr), items
 * separated by any character of separators; -1 when none. */
NUVKIT_API int  NUVCALL T_FindFromMultiStr(const char *text, const char *word, const char *separators,
                                           unsigned int charset);

/* Compares a and b without regard to case (ASCII, full-width and other scripts' letters); n is
 * the most bytes compared, negative: whole texts. <0, 0 or >0. */
NUVKIT_API int NUVCALL T_CompareCaseStr(const char *a, const char *b, int n, unsigned int charset);

/* Compares text with the wildcard pattern ("?" one character; star any run, 0 meaning "*"),
 * case-sensitive; escape nonzero makes "\" quote the next pattern character. 0 when it matches,
 * else nonzero. */
NUVKIT_API int NUVCALL T_CompareWildcardStr(const char *text, const char *pattern, char star, int escape,
                                            unsigned int charset);

/* ==== numbers in text ==================================================== */

/* Reads one number at the start of text (length bytes, negative: up to the NUL): ASCII, other
 * scripts' and full-width digits, Chinese numerals with units, a decimal point; integer and
 * fraction stay below 2^50. 1 with *integer, *fraction (0 <= fraction < 1) and *consumed (bytes
 * read, blanks around the number included; each may be null); 0 when there is no number. */
NUVKIT_API int NUVCALL T_GetGeneralValue(const char *text, int length, unsigned __int64 *integer, double *fraction,
                                         int *consumed, unsigned int charset);

/* Reads an ASCII decimal integer between min and max after optional blanks: 1 with *value and,
 * in *end, the offset after it and its trailing blanks (both may be null); else 0 (*end 0). */
NUVKIT_API int NUVCALL T_GetDigitalValue(const char *text, int length, unsigned long min, unsigned long max,
                                         unsigned long *value, int *end);

/* Offset of the first byte that is not white space, and in *digits the ASCII digits that start
 * there; -1 when there is no such byte (or, with digits given, no digit). */
NUVKIT_API int NUVCALL T_GetDigitalStrOffset(const char *text, int length, int *digits);

/* Reads a line "key = value" (key compared without regard to case): the offset of the trimmed
 * value, its length in *valueLength; -1 when the key or "=" is missing, -2 for an empty value. */
NUVKIT_API int NUVCALL T_GetValueStrOffset(const char *text, int length, const char *key, int *valueLength,
                                           unsigned int charset);

/* Numeral code of the Chinese numeral at text (charset 1 to 3): "0" to "9", ":" ten, ";"
 * hundred, "<" thousand, "=" ten thousand, ">" hundred million; 0 for none. */
NUVKIT_API char NUVCALL T_ChineseToDigit(const char *text, unsigned int charset);

/* Writes the full-width form of the printable ASCII character c and a NUL to out (may be null:
 * only measured; at least 4 bytes); its length, 0 for other characters or charsets. */
NUVKIT_API int  NUVCALL T_AsciiToChinese(char c, char *out, unsigned int charset);

/* The ASCII character of the character at text (full-width forms and the ideographic space), or
 * 0. */
NUVKIT_API char NUVCALL T_ChineseToAscii(const char *text, unsigned int charset);

/* Writes the text (length bytes, negative: up to the NUL) to out with its printable ASCII in
 * full-width forms and its multibyte characters copied; out must hold 3 x the text's length + 1
 * bytes. 1; 0 at a control character or a broken character, out then not terminated. */
NUVKIT_API int  NUVCALL T_AsciiToChineseStr(const char *text, int length, char *out, unsigned int charset);

/* Writes the text to out with full-width forms and the ideographic space as ASCII (out needs
 * the text's length + 1 bytes). 1; 0 at a character that has no ASCII form, out terminated
 * there. */
NUVKIT_API int  NUVCALL T_ChineseToAsciiStr(const char *text, int length, char *out, unsigned int charset);

/* Counts the characters of text: every multibyte character, and single bytes above c (compared
 * unsigned). 0 for a null or empty text. */
NUVKIT_API int  NUVCALL T_NumerateStr(const char *text, int length, char c, unsigned int charset);

/* How many bytes of text, at most length (negative: all), can be kept without cutting a
 * character; the text is not changed. */
NUVKIT_API int NUVCALL T_TruncateStr(const char *text, int length, unsigned int charset);

/* Copies the NUL-terminated source into target, which holds size bytes; when it does not fit,
 * as much as fits in whole characters followed by "...". Returns target. */
NUVKIT_API char *NUVCALL T_CopyOmittedStr(char *target, const char *source, int size, unsigned int charset);

/* The signed 64-bit value of a decimal integer (optional sign, after ASCII blanks); 0 for a
 * null text. */
NUVKIT_API __int64 NUVCALL T_DigitizeStr(const char *text);

/* Writes value in decimal to buffer, which must hold 21 bytes; returns buffer. */
NUVKIT_API char *NUVCALL T_SignedStr(void *buffer, __int64 value);

/* Writes value in decimal to buffer, which must hold 21 bytes; returns buffer. */
NUVKIT_API char *NUVCALL T_UnsignedStr(void *buffer, unsigned __int64 value);


/* ==== integer compression, range sets, sorting, catalog ============= */

/* Compact integer forms (big-endian, stored by callers). INT32: 1-4 bytes,
 * 30 value bits; INT64: 1-8 bytes, 61 value bits. The single-value functions
 * return the length; with a null pointer they only measure. */

/* Writes value (below 2^30) in the compact INT32 form to out (null: only measured) and returns
 * its length, 1 to 4. */
NUVKIT_API int NUVCALL T_CompressINT32(unsigned long value, unsigned char *out);

/* Reads one compact INT32 value at in into *value and returns its length (value null: only the
 * length). */
NUVKIT_API int NUVCALL T_UncompressINT32(const unsigned char *in, unsigned long *value);

/* Writes value (below 2^61) in the compact INT64 form to out (null: only measured) and returns
 * its length, 1 to 8. */
NUVKIT_API int NUVCALL T_CompressINT64(unsigned __int64 value, unsigned char *out);

/* Reads one compact INT64 value at in into *value and returns its length (value null: only the
 * length). */
NUVKIT_API int NUVCALL T_UncompressINT64(const unsigned char *in, unsigned __int64 *value);

/* Arrays, back to back. out must hold count x 4 (INT32Ex), x 3 (INT32As),
 * x 8 (INT64Ex) or x 5 (INT64As) bytes; the result is the bytes written.
 * The decoders return the number of values in all `length` bytes (with a
 * null `values` they only count; `limit` 0 means no limit). */

/* Compresses count 32-bit values (compact INT32) into out (count x 4 bytes); the bytes written. */
NUVKIT_API int NUVCALL T_CompressINT32Ex(const unsigned int *values, unsigned int count, unsigned char *out);

/* Compresses count 16-bit values (compact INT32) into out (count x 3 bytes); the bytes written. */
NUVKIT_API int NUVCALL T_CompressINT32As(const unsigned short *values, unsigned int count, unsigned char *out);

/* Compresses count 64-bit values (compact INT64) into out (count x 8 bytes); the bytes written. */
NUVKIT_API int NUVCALL T_CompressINT64Ex(const unsigned __int64 *values, unsigned int count, unsigned char *out);

/* Compresses count 32-bit values (compact INT64) into out (count x 5 bytes); the bytes written. */
NUVKIT_API int NUVCALL T_CompressINT64As(const unsigned int *values, unsigned int count, unsigned char *out);

/* Decodes the compact INT32 values in length bytes at in into values (at most limit of them),
 * as described above. */
NUVKIT_API int NUVCALL T_UncompressINT32Ex(const unsigned char *in, unsigned int length, unsigned int *values,
                                           unsigned int limit);

/* As T_UncompressINT32Ex, keeping the low 16 bits of each value. */
NUVKIT_API int NUVCALL T_UncompressINT32As(const unsigned char *in, unsigned int length, unsigned short *values,
                                           unsigned int limit);

/* Decodes the compact INT64 values in length bytes at in into values (at most limit of them),
 * as described above. */
NUVKIT_API int NUVCALL T_UncompressINT64Ex(const unsigned char *in, unsigned int length, unsigned __int64 *values,
                                           unsigned int limit);

/* As T_UncompressINT64Ex, keeping the low 32 bits of each value. */
NUVKIT_API int NUVCALL T_UncompressINT64As(const unsigned char *in, unsigned int length, unsigned int *values,
                                           unsigned int limit);

/* Big-endian integers: width 0 writes the minimal form (no leading zero bytes),
 * width W exactly W bytes. Untruncate reads `length` bytes big-endian. */

/* Writes value big-endian to out (0 to 4 bytes minimal, or width bytes); the bytes written. */
NUVKIT_API int  NUVCALL T_TruncateLONG(unsigned long value, unsigned char *out, unsigned int width);

/* Writes value big-endian to out (0 to 8 bytes minimal, or width bytes); the bytes written. */
NUVKIT_API int  NUVCALL T_TruncateLARGE(unsigned __int64 value, unsigned char *out, unsigned int width);

/* Reads length bytes big-endian at in into *value (only the last 4 count; length 0 stores 0). */
NUVKIT_API void NUVCALL T_UntruncateLONG(const unsigned char *in, unsigned int length, unsigned long *value);

/* Reads length bytes big-endian at in into *value (only the last 8 count; length 0 stores 0). */
NUVKIT_API void NUVCALL T_UntruncateLARGE(const unsigned char *in, unsigned int length, unsigned __int64 *value);

/* One-byte codes of non-negative floats (4 exponent, 4 mantissa bits) and of
 * counts through an optional scale function. */

/* The one-byte code of a non-negative float. */
NUVKIT_API unsigned char NUVCALL T_FloatToByte(float value);

/* The float a one-byte code stands for. */
NUVKIT_API float         NUVCALL T_ByteToFloat(unsigned char code);

/* The one-byte code of a count value, through scale(value, param) when scale is not null. */
NUVKIT_API unsigned char NUVCALL T_FloatToByteEx(unsigned __int64 value,
                                                 float (NUVCALL *scale)(unsigned __int64, long), long param);

/* The value a code of T_FloatToByteEx stands for, through the same scale and param. */
NUVKIT_API float         NUVCALL T_ByteToFloatEx(unsigned char code,
                                                 float (NUVCALL *scale)(unsigned __int64, long), long param);

/* Range sets: arrays of positive numbers in which an entry 0 between a and b
 * stands for a..b. T_MakeRangeSet parses texts such as "1,3,5-9" or
 * "2 TILL 4" (rewriting the text in place) into a new array for T_MemFree.
 * Sorted sets hold ascending numbers with runs of three or more as a, 0, b.
 * Walks keep a number (0 at the start) and an entry index: 0 forward, count - 1
 * backward; a returned 0 ends the walk. T_InsertRangeNo needs room for one
 * more entry, T_InsertRangeSet for three. */

/* Parses text (NUL-terminated; rewritten in place, so pass a copy of constant text) into a new
 * array of numbers within min..max, *count receiving its entries. Free with T_MemFree. Null and
 * *count 0 on failure: 17424 (bad character or separator, nothing kept), 17425 (a number 0, out
 * of min..max or too large), 17400 mark 500 (null or empty text, null count). */
NUVKIT_API unsigned long *NUVCALL T_MakeRangeSet(char *text, long *count, unsigned long min, unsigned long max);

/* Position of number in a sorted set, searching from index start: the index of the equal entry,
 * of the marker of the range that holds it, or of the first entry above it (count when none);
 * 0 for number 0. */
NUVKIT_API long NUVCALL T_LocateRangeNo(const unsigned long *set, long count, long start, unsigned long number);

/* Inserts number into a sorted set (room for one more entry needed), updating *count. */
NUVKIT_API void NUVCALL T_InsertRangeNo(unsigned long *set, long *count, unsigned long number);

/* Inserts the range from..to into a sorted set (room for three more entries needed), updating
 * *count. */
NUVKIT_API void NUVCALL T_InsertRangeSet(unsigned long *set, long *count, unsigned long from, unsigned long to);

/* Sorts and merges a set in place, updating *count, and clips it: numbers up to min and from
 * max on are removed (exclusive bounds, unlike T_MakeRangeSet; 0 for no bound). Returns how
 * many numbers it holds. */
NUVKIT_API unsigned long NUVCALL T_SortRangeSet(unsigned long *set, long *count, unsigned long min,
                                                unsigned long max);

/* The next number of a forward walk (see above), or 0 at the end. */
NUVKIT_API unsigned long NUVCALL T_GetNextRangeNo(const unsigned long *set, long count, unsigned long *number,
                                                  long *index);

/* The next number of a backward walk (see above), or 0 at the end. */
NUVKIT_API unsigned long NUVCALL T_GetBackRangeNo(const unsigned long *set, long count, unsigned long *number,
                                                  long *index);

/* Takes skip + 1 steps of a forward walk at once and returns the number reached, or 0 past the
 * end. */
NUVKIT_API unsigned long NUVCALL T_SeekRangeNo(const unsigned long *set, long count, unsigned long *number,
                                               long *index, unsigned long skip);

/* Calls callback(context, number) for every number of the set in order (ranges low to high);
 * a nonzero result stops the walk. 1 when the callback stopped it, 0 after the last number,
 * and 0 for a null set or callback or an empty set (17400 mark 501). */
NUVKIT_API int NUVCALL T_EnumRangeNo(const unsigned long *set, long count,
                                     int (NUVCALL *callback)(void *context, unsigned long number), void *context);

/* 1 when number is in the set (sorted or not); empty is the answer for an empty set. */
NUVKIT_API int NUVCALL T_CheckRangeNo(const unsigned long *set, long count, unsigned long number, int empty);

/* As T_CheckRangeNo for a sorted set (a binary search). */
NUVKIT_API int NUVCALL T_CheckSortedRangeNo(const unsigned long *set, long count, unsigned long number, int empty);

/* Stores the largest and smallest number of the set (either pointer may be null). 1, or 0 for a
 * null or empty set (17400 mark 502). */
NUVKIT_API int NUVCALL T_GetMaxMinRangeNo(const unsigned long *set, long count, unsigned long *max,
                                          unsigned long *min);

/* The largest number of the set, 0 when empty. */
NUVKIT_API unsigned long NUVCALL T_GetMaxRangeNo(const unsigned long *set, long count);

/* The smallest number of the set, 0xFFFFFFFF when empty. */
NUVKIT_API unsigned long NUVCALL T_GetMinRangeNo(const unsigned long *set, long count);

/* Sorting of fixed-size elements in place. The comparison gets the caller's
 * context; the comparison (T_SortCompare)-1 takes the elements as pointers to
 * texts and orders them with TSTRCMP. The heap is a max-heap numbered from 1. */
typedef int (NUVCALL *T_SortCompare)(const void *a, const void *b, void *context);

/* Sorts count elements of width bytes at base ascending by compare. */
NUVKIT_API void NUVCALL T_QuickSort(void *base, unsigned int count, unsigned int width, T_SortCompare compare,
                                    void *context);

/* Turns the array into a max-heap. */
NUVKIT_API void NUVCALL T_HSortBuild(void *base, unsigned int count, unsigned int width, T_SortCompare compare,
                                     void *context);

/* Restores the heap after a change; count is the heap's elements before it. mode > 0: a new
 * element was placed after them (count + 1 now); mode 0: the first element was replaced; mode <
 * 0: the first was taken (count - 1 now). */
NUVKIT_API void NUVCALL T_HSortRenew(void *base, unsigned int count, unsigned int width, int mode,
                                     T_SortCompare compare, void *context);

/* 1 when the array is a heap (also for fewer than 2 elements), else 0. */
NUVKIT_API int  NUVCALL T_HSortCheck(void *base, unsigned int count, unsigned int width, T_SortCompare compare,
                                     void *context);

/* Turns a heap into an ascending array. */
NUVKIT_API void NUVCALL T_HSortEject(void *base, unsigned int count, unsigned int width, T_SortCompare compare,
                                     void *context);

/* Sorts ascending by heap sort (T_HSortBuild, then T_HSortEject). */
NUVKIT_API void NUVCALL T_HeapSort(void *base, unsigned int count, unsigned int width, T_SortCompare compare,
                                   void *context);

/* Catalog: a sparse array from numbers (base and up) to records. Record size
 * 0: byte strings of any length, written once; 1 to 4: values kept in place (a
 * value of 0 reads as absent); above 4: fixed-size records from a memory pool.
 * The caller owns the descriptor, zero-filled or opened; the catalog owns the
 * rest. One thread at a time. */
typedef struct tagS_CataDesc {
    unsigned long  base;      /* smallest number accepted */
    unsigned long  size;      /* record size */
    int            depth;     /* levels of the tree, 0 to 3 */
    void          *root;
    void          *chunks;    /* chunks of variable-length records, newest first */
    unsigned char *buffer;    /* where records of several pieces are gathered */
    unsigned int   bufsize;
    unsigned long  memory;    /* bytes taken by nodes, chunks and pool blocks */
    unsigned int  *growth;    /* the pool's last-growth counter */
    tagHTMPOOL    *pool;
} tagS_CataDesc;

/* Fills the catalog's constant tables once (the start-up and T_CatalogOpen do it). */
NUVKIT_API void NUVCALL T_CatalogInit(void);

/* Clears the descriptor and opens a catalog of records of size bytes (size or block 0:
 * variable-length records), block records per pool chunk, numbers from base. 1, or 0 (17400
 * mark 400 for a null descriptor; a pool failure). */
NUVKIT_API int  NUVCALL T_CatalogOpen(tagS_CataDesc *catalog, unsigned int size, unsigned int block,
                                      unsigned long base);

/* Stores the length bytes at data as record number. 1, or 0 (17400 mark 403 for a null
 * descriptor or a number below base, 404 for a wrong length; 17009). */
NUVKIT_API int  NUVCALL T_CatalogWrite(tagS_CataDesc *catalog, unsigned long number, const unsigned char *data,
                                       unsigned int length);

/* Finds record number: its length (0 absent) and *record pointing at it; a record of several
 * pieces is gathered in the descriptor's buffer, valid until the next read. With create, a
 * missing fixed-size record is made zero-filled and returned with length 0, to be filled in
 * place. -1 on error (17400 mark 401 for a null descriptor or create on a variable-length
 * catalog, 402 for create below base). */
NUVKIT_API int  NUVCALL T_CatalogRead(tagS_CataDesc *catalog, unsigned long number, int create,
                                      const unsigned char **record);

/* Frees everything the catalog holds and clears the descriptor. */
NUVKIT_API void NUVCALL T_CatalogClose(tagS_CataDesc *catalog);

/* ==== buffered files, lines and profiles ============================ */

/* Buffered file handle with 64-bit offsets and a 4096-byte buffer; opened by
 * T_CreateFile, T_OpenFile or T_AppendFile and released by T_CloseFile. Modes:
 * 0 read-write, 1 read-only, 2 read-write random, 3 read-only random,
 * 4 read-only sequential, 5 read-write temporary. Paths are in the path
 * charset (T_GetPathPanCharset) and shorter than 260 bytes.
 *
 * A file that does not exist gives different codes by call, because some
 * calls record the library's code and others capture the system's:
 *   17403 (NUV_E_FILE_OPEN): T_OpenFile, T_AppendFile (a missing folder),
 *         T_UploadFromFile, T_CloneFile, T_CopyFile streamed, T_OEMLoadLib;
 *   2 (the system's "file not found"): T_CopyFile, T_MoveFile,
 *         T_GetFileStatus, T_GetFileSize, T_SetFileSize, T_SetFileTime;
 *   3 (the system's "path not found"): T_IsValidFilePath and T_FindDirOpen,
 *         for a folder that does not exist; T_ChangeDir gives the system's
 *         own 2 or 3;
 *   17007 (NUV_E_ERRNO_ENOENT): T_RenameFile, which uses the runtime. */
typedef struct tagHTFILE tagHTFILE;

/* Called when a write fails on a full disk: < 0 gives up, 0 retries at once,
 * n > 0 retries after n seconds. */
typedef int (NUVCALL *T_FileRewriteHook)(void *context);

/* Called between chunks of a long read with the percentage and the bytes read:
 * > 0 goes on, 0 stops quietly, < 0 fails the read. */
typedef int (NUVCALL *T_FileProgress)(void *context, int percent, unsigned int done);

/* Creates path anew (an existing file is emptied) for reading and writing, modes 0, 2 or 5.
 * memory nonzero keeps it in the memory file system when that runs and takes it. file and line
 * trace the handle's memory when file is not empty. Close with T_CloseFile. Null on failure:
 * 17402 (or the system's code), 17400 mark 1 (empty path) or 2 (bad mode), 17009. */
NUVKIT_API tagHTFILE *NUVCALL T_CreateFile(char const *path, unsigned int mode, int memory,
                                           char const *file, int line);

/* Opens the existing file path, modes 0 to 5 (1, 3, 4 read-only), otherwise as T_CreateFile.
 * Null on failure: a file that does not exist gives 17403 (not the system's 2 or 3), other
 * failures 17403 or the system's code as a file error; 17400 mark 1 or 4. */
NUVKIT_API tagHTFILE *NUVCALL T_OpenFile(char const *path, unsigned int mode, int memory,
                                         char const *file, int line);

/* Opens path for reading and writing at its end, creating it when absent, modes 0, 2 or 5;
 * every write goes to the end. Null on failure (17403, 17400 mark 1 or 3). */
NUVKIT_API tagHTFILE *NUVCALL T_AppendFile(char const *path, unsigned int mode, int memory,
                                           char const *file, int line);

/* Writes the buffer back, applies a deferred truncation, closes and frees the handle (deleting
 * the file when so marked). 1 (also for null), 0 when closing failed (17411 and others); the
 * handle is freed either way. */
NUVKIT_API int  NUVCALL T_CloseFile(tagHTFILE *handle);

/* on nonzero: the file is deleted when the handle is closed. */
NUVKIT_API void NUVCALL T_AutoDeleteFile(tagHTFILE *handle, int on);

/* Writes the buffered bytes; with toDisk nonzero also forces the system's buffers to the disk
 * (17410). 1 or 0. */
NUVKIT_API int  NUVCALL T_FlushFile(tagHTFILE *handle, int toDisk);

/* Reads up to count bytes into buffer. The bytes read; with exact nonzero a short read fails
 * with 0 (17903 when nothing was read, 17404 when some was). 0 also on failure (17404; 17400
 * mark 14). */
NUVKIT_API unsigned long NUVCALL T_ReadFile(tagHTFILE *handle, void *buffer, unsigned long count, int exact);

/* Writes count bytes from buffer. count, or 0 on failure (17405 disk write, 17406 read-only
 * handle, 17407 past the offset limit; 17400 mark 10). */
NUVKIT_API unsigned long NUVCALL T_WriteFile(tagHTFILE *handle, void const *buffer, unsigned long count);

/* The next byte (0 to 255), or -1 at the end or on failure. */
NUVKIT_API int  NUVCALL T_ReadFileChar(tagHTFILE *handle);

/* Writes one byte. 1 or 0. */
NUVKIT_API int  NUVCALL T_WriteFileChar(tagHTFILE *handle, int byte);

/* Moves to position (beyond the end is allowed). 1 or 0 (17409). */
NUVKIT_API int  NUVCALL T_SeekFile(tagHTFILE *handle, unsigned __int64 position);

/* Moves forward by distance. 1 or 0. */
NUVKIT_API int  NUVCALL T_SeekFileFore(tagHTFILE *handle, unsigned __int64 distance);

/* Moves back by distance, stopping at offset 0. 1 or 0. */
NUVKIT_API int  NUVCALL T_SeekFileBack(tagHTFILE *handle, unsigned __int64 distance);

/* Moves to the end of the file. 1 or 0. */
NUVKIT_API int  NUVCALL T_SeekFileEnd(tagHTFILE *handle);

/* Stores the logical position in *offset (may be null). 1 or 0. */
NUVKIT_API int  NUVCALL T_GetFileOffset(tagHTFILE *handle, unsigned __int64 *offset);

/* Stores the position in *offset (may be null) when it is not above limit (0: 0x7FFFFFFF).
 * 1, or 0 with *offset 0 (17407 above the limit). */
NUVKIT_API int  NUVCALL T_GetFileOffsetEx(tagHTFILE *handle, unsigned long *offset, unsigned long limit);

/* Cuts the file at size; it never lengthens a file. With now nonzero at once (a file not longer
 * than size stays as it is); with now 0 the handle moves to size and the cut happens at close,
 * unless writing went past size. 1 (also for null) or 0 (17412; 17406 on a read-only
 * handle). */
NUVKIT_API int  NUVCALL T_TruncateFile(tagHTFILE *handle, unsigned __int64 size, int now);

/* Nonzero once a read met the end of the file. */
NUVKIT_API int  NUVCALL T_EndOfFile(tagHTFILE *handle);

/* The handle's error flag (nonzero after a failed operation); 0 for null. */
NUVKIT_API int  NUVCALL T_FileError(tagHTFILE *handle);

/* Records 17407 with the handle's name and sets its error flag. */
NUVKIT_API void NUVCALL T_OverflowFile(tagHTFILE *handle);

/* The path the handle was opened with, owned by the handle; "" for null. */
NUVKIT_API char const *NUVCALL T_GetFileName(tagHTFILE *handle);

/* A copy of the handle's path, to be freed with T_MemFree; null on failure. */
NUVKIT_API char *NUVCALL T_DuplicateFileName(tagHTFILE *handle);

/* Length of the directory part of the handle's path (T_GetFileNamePathLength); 0 for null. */
NUVKIT_API int  NUVCALL T_GetFilePathLength(tagHTFILE *handle);

/* Copies the directory part of the handle's path to out (at most the path's length + 1 bytes). */
NUVKIT_API void NUVCALL T_GetFilePath(tagHTFILE *handle, char *out);

/* Offset of the suffix dot in the handle's path (T_GetFileNameSuffixOffset); -1 for null. */
NUVKIT_API int  NUVCALL T_GetFileSuffixOffset(tagHTFILE *handle);

/* Sets the handle's buffer to size bytes (at most about 40 % of the available memory: else
 * 17915); a writable handle keeps a larger buffer it has. 1 or 0 (17400 mark 6). */
NUVKIT_API int  NUVCALL T_SetFileCache(tagHTFILE *handle, unsigned long size);

/* Reads the whole of a read-only file into the handle's buffer when it is at most limit MiB
 * (0: no limit), calling progress (may be null) between chunks; otherwise warms the system's
 * cache by reading it once. 1 cached, 0 not cached (writable handle, too large, too little
 * memory), -1 failure. */
NUVKIT_API int  NUVCALL T_TryCacheFile(tagHTFILE *handle, unsigned long limit, T_FileProgress progress,
                                       void *context);

/* Preloads size bytes of the buffer ending at position, for reading backwards. 1 or 0. */
NUVKIT_API int  NUVCALL T_BackcacheFile(tagHTFILE *handle, unsigned __int64 position, unsigned long size);

/* on > 0: read cache on, 0 off, < 0 random access. The name is spelled "Swicth" in the export
 * table. */
NUVKIT_API void NUVCALL T_SwicthReadCache(tagHTFILE *handle, int on);

/* Sets the hook asked when a write fails on a full disk (null: fail at once). */
NUVKIT_API void NUVCALL T_SetRewriteHook(tagHTFILE *handle, T_FileRewriteHook hook, void *context);

/* Always 1024: the library keeps no count of open files. */
NUVKIT_API unsigned int NUVCALL T_GetFileOpenLimit(void);

/* Accepted and ignored. */
NUVKIT_API void NUVCALL T_UseLowLevelFile(int use);

/* Starts the memory file system once per process for the memory flag of the open functions,
 * through T_MFSStartup with size_kib and block_size: method null or "" the default source,
 * "AWE" physical pages, "RAM" heap, any other text the path of a backing file. 1 (at once after
 * an earlier success), or 0 with the error of T_MFSStartup. */
NUVKIT_API int  NUVCALL T_StartupMFS(unsigned long size_kib, unsigned long block_size, char const *method);

/* Stops the memory file system when T_StartupMFS started it. */
NUVKIT_API void NUVCALL T_CleanupMFS(void);

/* Reads one line into buffer (size bytes, 2 or more): the line feed is consumed and carriage
 * returns are dropped. The bytes stored + 1 (an empty line gives 1); 0 at the end of the file
 * or on failure (17400 mark 12). *complete (may be null) is 0 when the buffer filled before the
 * line ended; the rest stays for the next call. */
NUVKIT_API unsigned NUVCALL T_ReadFileLine(tagHTFILE *handle, char *buffer, int size, int *complete);

/* As T_ReadFileLine; a line ending in a backslash of its own (not the last byte of a multibyte
 * character of charset, nor a second backslash) continues on the next (17400 mark 13). */
NUVKIT_API unsigned NUVCALL T_ReadFileLineEx(tagHTFILE *handle, char *buffer, int size, int *complete,
                                             unsigned int charset);

/* Writes the NUL-terminated text and a line feed; the bytes written (length + 1), 0 on failure
 * (17406 read-only; 17400 mark 8). */
NUVKIT_API unsigned NUVCALL T_WriteFileLine(tagHTFILE *handle, char const *text);

/* Writes text with each line feed as carriage return and line feed, then (lineEnd nonzero, or
 * an empty text) a line end; the bytes written, 0 on failure (17400 mark 9). */
NUVKIT_API unsigned NUVCALL T_WriteFileLineEx(tagHTFILE *handle, char const *text, int lineEnd);

/* Profiles: [section] heads and key = value items, lines of at most 1023
 * bytes. Comments are lines whose FIRST byte is "#", and blank lines; nothing
 * else: a "#" after blanks, a ";" line or a "#" after a value are not
 * comments (such a line is read as an item, and "value # note" is the value).
 * Keys and values are trimmed; there are no quotes, escapes or continuations.
 * Readers copy the lines they skip to copy (may be null); faults record 17459
 * or 17460 naming the line and the file. */

/* Reads on to the next section head and stores its trimmed name in name (size bytes). 1 a head
 * was read, 0 end of file, -1 failure (17459 a line of 1024 bytes or more or a name that does
 * not fit, 17460 a head without "]", 17400 mark 19). */
NUVKIT_API int  NUVCALL T_ReadProfileSect(tagHTFILE *handle, char *name, int size, tagHTFILE *copy);

/* Reads on, from the current position, to the head of section name (case-insensitive); it never
 * rewinds: seek to 0 first to search the whole file. 1 found (the handle stands after the
 * head), 0 not found or an empty name, -1 failure. */
NUVKIT_API int  NUVCALL T_SeekProfileSect(tagHTFILE *handle, char const *name);

/* Reads the next item of the current section into buffer: *size is the buffer's size on entry
 * and the offset of the value on return. boolean and number (may be null) ask for a
 * classification: "TRUE", "YES", "ON" / "FALSE", "NO", "OFF" (any case) give 2 and *boolean, a
 * decimal number (optional sign) 3 and *number; else 1. 0 at the next section head (which stays
 * for T_ReadProfileSect) or the end; -1 failure (17459, 17460, 17400 mark 20). */
NUVKIT_API int  NUVCALL T_ReadProfileItem(tagHTFILE *handle, char *buffer, int *size, int *boolean,
                                          unsigned long *number, tagHTFILE *copy);

/* Remembers the position and line number. 1 or 0. */
NUVKIT_API int  NUVCALL T_SaveProfileSite(tagHTFILE *handle);

/* Returns to the remembered position and line number (offset 0 when none was saved). 1 or 0. */
NUVKIT_API int  NUVCALL T_SeekProfileSite(tagHTFILE *handle);

/* Records code with the text "the line <n> in "<file name>"" for the line just read. */
NUVKIT_API void NUVCALL T_SetProfileError(tagHTFILE *handle, unsigned long code);

/* ==== memory file system ============================================ */

/* Files held in memory blocks and written to disk behind the caller by a
 * writer thread once nobody has them open. Sources: 1 heap, 2 physical pages
 * (needs the lock-memory privilege), 4 a backing file at path. */

/* Starts the memory file system once per process: size_kib KiB of blocks of block_size bytes
 * (rounded to whole pages; 64 KiB for stores of 1 GiB and more) from source (outside 1 to 4: 2
 * on this system), path the backing file for source 4. Starts the writer thread. 1, or 0 (17400
 * mark 800 for size 0, 802 for source 4 without path; 19812 when the pages, the privilege, the
 * backing file or its mapping cannot be had). */
NUVKIT_API int NUVCALL T_MFSStartup(unsigned long size_kib, unsigned long block_size, char const *path,
                                    unsigned long source);

/* 1 while the writer thread runs. */
NUVKIT_API int NUVCALL T_MFSCheckActive(void);

/* Writes every memory file to disk, stops the writer and frees the blocks; returns 1. */
NUVKIT_API int NUVCALL T_MFSCleanup(void);

/* Free memory of the store in KiB. The name is spelled "Memoy" in the export table. */
NUVKIT_API unsigned long NUVCALL T_MFSFreeMemoySize(void);

/* Handle of an open memory file; T_MFSCloseFile releases it. */
typedef struct tagMFSFILE tagMFSFILE;

/* A new, empty memory file of the NUL-terminated name (a memory file of that name is emptied
 * and its disk file deleted). Close with T_MFSCloseFile. Null with 19803 when the store takes
 * no new file now (creation paused, or 75 % of the blocks in use; the buffered file then uses
 * the disk), 19801 when it is not running, 17400 mark 803. */
NUVKIT_API tagMFSFILE *NUVCALL T_MFSCreateFile(char const *name);

/* Opens the memory file of name (read_only nonzero: for reading); with must_exist nonzero a
 * name not in memory fails with 19802, else a node is made for it, reading through to a disk
 * file of the name where memory holds nothing. Null on failure (19801, 19802, 19803 no free
 * block, 17400 mark 803). */
NUVKIT_API tagMFSFILE *NUVCALL T_MFSOpenFile(char const *name, int must_exist, int read_only);

/* Opens or creates the memory file of name, positioned at its end. Null on failure (as
 * T_MFSOpenFile). */
NUVKIT_API tagMFSFILE *NUVCALL T_MFSAppendFile(char const *name);

/* Closes the handle; the writer takes the file to disk once no handle is open. 1 or 0 (17400
 * mark 804). */
NUVKIT_API int NUVCALL T_MFSCloseFile(tagMFSFILE *handle);

/* Deletes the memory file of name (later, when handles are open) and the disk file of the name;
 * a missing one counts as deleted. 1 or 0 (19801, 17400 mark 805). */
NUVKIT_API int NUVCALL T_MFSDeleteFile(char const *name);

/* Reads up to count bytes into buffer; the bytes read (fewer at the end or on failure; 17400
 * mark 811). */
NUVKIT_API unsigned long NUVCALL T_MFSReadFile(tagMFSFILE *handle, void *buffer, unsigned long count);

/* Writes count bytes from buffer (going on in the disk file when the store runs out of blocks);
 * the bytes written (17400 mark 812). */
NUVKIT_API unsigned long NUVCALL T_MFSWriteFile(tagMFSFILE *handle, void const *buffer, unsigned long count);

/* Moves to position. 1 or 0 (17400 mark 810). */
NUVKIT_API int NUVCALL T_MFSSeekFile(tagMFSFILE *handle, unsigned __int64 position);

/* Moves forward by distance. 1 or 0 (19818, 19819). */
NUVKIT_API int NUVCALL T_MFSSeekFileFore(tagMFSFILE *handle, unsigned __int64 distance);

/* Moves back by distance. 1 or 0 (19818; 19819 beyond offset 0). */
NUVKIT_API int NUVCALL T_MFSSeekFileBack(tagMFSFILE *handle, unsigned __int64 distance);

/* Moves to the end. 1 or 0 (19819). */
NUVKIT_API int NUVCALL T_MFSSeekFileEnd(tagMFSFILE *handle);

/* Stores the position in *offset. 1 or 0 (17400 mark 806). */
NUVKIT_API int NUVCALL T_MFSGetFileOffset(tagMFSFILE *handle, unsigned __int64 *offset);

/* Stores the file's size in *size. 1 or 0 (17400 mark 814). */
NUVKIT_API int NUVCALL T_MFSGetFileSize(tagMFSFILE *handle, unsigned __int64 *size);

/* Nonzero at the end of the file, and for null. */
NUVKIT_API int NUVCALL T_MFSEndOfFile(tagMFSFILE *handle);

/* The handle's error flag. */
NUVKIT_API int NUVCALL T_MFSFileError(tagMFSFILE *handle);

/* Sets the file's size, at once with now nonzero, else at close. 1 or 0 (17400 mark 815). */
NUVKIT_API int NUVCALL T_MFSTruncateFile(tagMFSFILE *handle, unsigned __int64 size, int now);

/* 1 when the two named files (memory or disk) have the same content, else 0. */
NUVKIT_API int NUVCALL T_MFSCompareFiles(char const *first, char const *second);

/* ==== paths, directories and file operations ======================== */

/* Directory enumerator: entries of one directory filtered by a wildcard pattern
 * (upper-cased, "*" and "?") and by kind. Opaque; T_FindDirClose frees it. */
typedef struct tagHTDIR tagHTDIR;
typedef int (NUVCALL *T_PathCallback)(void *context, const char *path);

/* Opens an enumerator of dir (null: the current directory) for pattern (null: "*"), listing
 * files and/or directories as the flags say ("." and ".." never). Free with T_FindDirClose.
 * Null on failure (the system's 3 for a missing directory; 17419; 17400 for a refused
 * pattern). */
NUVKIT_API tagHTDIR   *NUVCALL T_FindDirOpen(const char *dir, const char *pattern, int want_files, int want_dirs);

/* Restarts the enumeration with a new pattern (null: keep it) and flags. 1 (also for null) or
 * 0. */
NUVKIT_API int         NUVCALL T_FindDirReset(tagHTDIR *dir, const char *pattern, int want_files, int want_dirs);

/* The first matching entry name (no folder), owned by the enumerator until the next call; null
 * when none. */
NUVKIT_API const char *NUVCALL T_FindDirFirst(tagHTDIR *dir);

/* The next matching entry name, as T_FindDirFirst; null at the end. */
NUVKIT_API const char *NUVCALL T_FindDirNext(tagHTDIR *dir);

/* Frees the enumerator (null is ignored). */
NUVKIT_API void        NUVCALL T_FindDirClose(tagHTDIR *dir);

/* Length of the directory part of path with its last separator (or up to a drive colon); 0 for
 * none or null. */
NUVKIT_API int         NUVCALL T_GetFileNamePathLength(const char *path);

/* Copies the directory part of path to out (at most strlen(path) + 1 bytes); "" when there is
 * none. */
NUVKIT_API void        NUVCALL T_GetFileNamePath(char *out, const char *path);

/* Offset of the last "." of the file name part of path, -1 when none or null. */
NUVKIT_API int         NUVCALL T_GetFileNameSuffixOffset(const char *path);

/* Appends a backslash unless path ends with a separator; "" and a bare drive get one only with
 * force. path needs room for one more byte. */
NUVKIT_API void        NUVCALL T_AppendSubdirSymbol(char *path, int force);

/* Removes trailing separators, keeping a one-byte path and the backslash of a drive root. */
NUVKIT_API void        NUVCALL T_DeappendSubdirSymbol(char *path);

/* Replaces every "/" byte of path by "\"; returns path. */
NUVKIT_API const char *NUVCALL T_CorrectSubdirSymbol(char *path);

/* 1 for "X:\..." , -1 for a path starting with "\" or "X:" without a backslash, 0 otherwise and
 * for null. */
NUVKIT_API int         NUVCALL T_IsAbsoluteDevice(const char *path);

/* 1 when path names an existing directory ("", "." and "\" included). Otherwise 0, and
 * unless code is 0 an error: a path naming a file 17044, a missing path the system's 3 (in
 * place of code, by the capture rule), other faults code (0xFFFFFFFF: 17420). */
NUVKIT_API int   NUVCALL T_IsValidFilePath(const char *path, unsigned long code);

/* 1 when path names an existing entry that is not a directory; else 0, recording nothing. */
NUVKIT_API int   NUVCALL T_IsValidFileName(const char *path);

/* Writes the full path of path ("" or null: the current directory) to out, which must hold 260
 * bytes. The length of its directory part for an existing file, else of the whole path; -1 on
 * failure (17484, 17419). */
NUVKIT_API int   NUVCALL T_GetFileFullPath(const char *path, char *out);

/* The current directory in buffer (size bytes), or with a null buffer in a new 260-byte block
 * to be freed with T_MemFree. Null on failure (17467; 17400 mark 35 for a size of 0 or less). */
NUVKIT_API char *NUVCALL T_GetCurrentDir(char *buffer, int size);

/* The parent of the current directory, with the conventions of T_GetCurrentDir. */
NUVKIT_API char *NUVCALL T_GetParentDir(char *buffer, int size);

/* Makes dir the current directory. 1, or 0 (the system's 2 or 3 for a missing directory,
 * 17420). */
NUVKIT_API int   NUVCALL T_ChangeDir(const char *dir);

/* Makes the directory of the file path (such as argv[0]) the current directory. 1 or 0. */
NUVKIT_API int   NUVCALL T_GotoProgramDir(const char *path);

/* Creates one directory level; the int is ignored. 1, or 0: an existing directory fails too
 * (the system's 183 by the capture rule, else 17417; 17400 mark 34 for null). */
NUVKIT_API int   NUVCALL T_CreateDir(const char *dir, int unused);

/* Removes dir and everything below it; a directory that does not exist, "." and ".." count as
 * removed. 1 or 0 (17418, or the first failed deletion inside). */
NUVKIT_API int   NUVCALL T_RemoveDir(const char *dir);

/* Removes everything below dir and keeps it. 1 or 0 (17420 for a missing directory, the first
 * failed deletion inside). */
NUVKIT_API int   NUVCALL T_CleanseDir(const char *dir);

/* Deletes the file (through the memory file system when it runs); a missing file counts as
 * deleted. 1, or 0 (17045 for a directory). */
NUVKIT_API int   NUVCALL T_DeleteFile(const char *path);

/* Deletes the files of dir matching pattern (not below it). 1 or 0 (17400 mark 30). */
NUVKIT_API int   NUVCALL T_DeleteFiles(const char *dir, const char *pattern);

/* Calls callback(context, full path) for each file of dir matching pattern; the path buffer
 * (520 bytes) is reused. 1 when all were visited, else the callback's stopping result (0 or
 * negative) or -1 (17400 mark 33). */
NUVKIT_API int   NUVCALL T_SearchFiles(const char *dir, const char *pattern, T_PathCallback callback, void *context);

/* Calls callback(context, full path) for every file of dir, then walks each subdirectory whose
 * name does not begin with "." the same way. 1 after a complete walk (2 when a subdirectory was
 * walked), else the callback's stopping result, or -1 when dir is not a directory; 0 for a null
 * callback. */
NUVKIT_API int   NUVCALL T_TravelDir(const char *dir, T_PathCallback callback, void *context);

/* 1 when both texts name the same directory. */
NUVKIT_API int   NUVCALL T_IsSameFilePath(const char *a, const char *b);

/* 1 when both texts name the same file. */
NUVKIT_API int   NUVCALL T_IsSameFileName(const char *a, const char *b);

/* 1 when base is path's directory or one of its ancestors. */
NUVKIT_API int   NUVCALL T_UnderlieDir(const char *base, const char *path);

/* Identity of two paths, filled by T_ContrastFile (for two directories the
 * third field tells whether they are the same directory). */
typedef struct tagS_ContrastFile {
    int sameDevice;
    int sameDirectory;
    int sameFile;
} tagS_ContrastFile;

/* A filter sees the full source path: > 0 copies the entry, 0 skips it, < 0 fails the call. */
typedef int (NUVCALL *T_CopyFilter)(const char *path);

/* Copies source to target, overwriting it (streamed nonzero: through the library's own read and
 * write, else the system's copy). An empty target receives a new temporary name, so target must
 * then be a writable buffer of target_size bytes. 1, or 0: the system's code for a missing
 * source (2), 17403 when streamed, 17414, 17400 mark 25. */
NUVKIT_API int  NUVCALL T_CopyFile(const char *source, char *target, int target_size, int streamed);

/* Streamed copy that also takes the source's access and modification times. 1, or 0 (17403 for
 * a missing source; 17400 mark 26). */
NUVKIT_API int  NUVCALL T_CloneFile(const char *source, const char *target);

/* Deletes target and moves source there. 1, or 0 (2 for a missing source, 17416; 17400 mark
 * 28). */
NUVKIT_API int  NUVCALL T_MoveFile(const char *source, const char *target);

/* Renames old_name to new_name (the runtime's rename). 1, or 0 (17007 for a missing file,
 * 17415; 17400 mark 27). */
NUVKIT_API int  NUVCALL T_RenameFile(const char *old_name, const char *new_name);

/* Replaces each existing old_files[i] by new_files[i] (count pairs; a new file whose old one
 * does not exist is deleted). With backups (null, or backups[0] null: none), each old file is
 * first renamed to its name + ".$BAK$", and the library WRITES that backup name into the
 * caller's buffer backups[i], which must hold 260 bytes (a new file without old one reports its
 * own name there); deleting the backups is the caller's job. On any failure the run is undone
 * and 0 returned (17400 mark 29). */
NUVKIT_API int  NUVCALL T_ReplaceFiles(char **new_files, char **old_files, int count, char **backups);

/* Clones the files of source matching pattern, accepted by filter (may be null), into the
 * directory target (created first with create nonzero). 1 or 0 (17420; 17400 mark 31). */
NUVKIT_API int  NUVCALL T_DuplicateFiles(const char *source, const char *target, const char *pattern, int create,
                                         T_CopyFilter filter);

/* Clones the tree source into target, filtered; must_be_new nonzero refuses an existing target.
 * 1 or 0 (17400 mark 32). */
NUVKIT_API int  NUVCALL T_DuplicateDir(const char *source, const char *target, T_CopyFilter filter, int must_be_new);

/* Fills *result with what a and b share: device, directory, file. */
NUVKIT_API void NUVCALL T_ContrastFile(const char *a, const char *b, tagS_ContrastFile *result);

/* Sets target's access and modification times to source's (null or blank: now). 1, or 0 (2 for
 * a missing target; 17400 mark 37). */
NUVKIT_API int  NUVCALL T_SetFileTime(const char *target, const char *source);

/* The total clusters of path's drive, its free clusters in *free_clusters and the cluster size
 * in *bytes_per_cluster; 0 on failure (17422; 17400 mark 39). */
NUVKIT_API unsigned long NUVCALL T_GetFileDeviceFree(const char *path, unsigned long *free_clusters,
                                                     unsigned long *bytes_per_cluster);

/* The fixed drives: two texts each, the root ("C:\") and "0:<file system>\t1:<RW|RO|WO|NA>", as
 * a multi-string, or with line_form nonzero one text of lines. *list (null: the list is only
 * counted) receives a new block to be freed with T_MemFree. The number of texts, -1 on failure. */
NUVKIT_API int  NUVCALL T_GetFileDeviceList(int line_form, char **list);

/* 1 when both paths lie on the same drive. */
NUVKIT_API int  NUVCALL T_IsSameFileDevice(const char *a, const char *b);

/* Creates path with exactly the count bytes at buffer. 1 or 0. */
NUVKIT_API int  NUVCALL T_DownloadToFile(const char *path, const void *buffer, unsigned int count);

/* Reads up to count bytes from the start of path into buffer; the bytes read, 0 on failure
 * (17403 for a missing file; with exact a shorter file fails). */
NUVKIT_API unsigned int NUVCALL T_UploadFromFile(const char *path, void *buffer, unsigned int count, int exact);

/* Status of a directory entry; times in seconds since 1970-01-01 UTC. mode:
 * 0x4000 directory, 0x8000 regular, 0x1000 pipe, 0x2000 character device,
 * 0x100 readable, 0x80 writable, 0x40 executable (copied to group and other). */
typedef struct tagS_FileStatus {
    unsigned __int64 node;
    __int64          links;
    unsigned __int64 size;
    unsigned         device;     /* drive number, 0 for A: */
    unsigned         rdevice;
    unsigned         ctime;
    unsigned         mtime;
    unsigned         atime;
    unsigned         mode;
    int              owner;
    int              group;
    int              isDirectory;
    int              isPipe;
    int              isCharDevice;
    int              isRegular;
    int              readable;
    int              writable;
    int              executable;
} tagS_FileStatus;

/* Fills *status (may be null: existence only). 1 when the entry exists; else 0, recording code:
 * 0 records nothing, 0xFFFFFFFF stands for 17485, and by the capture rule a missing entry
 * records the system's 2. 17400 mark 38 for an empty path, 17419 for 260 bytes or more. */
NUVKIT_API int NUVCALL T_GetFileStatus(char const *path, tagS_FileStatus *status, unsigned long code);

/* Stores the size in *size (null: existence only). 1, or 0 (2 for a missing file, 17400 for a
 * directory, 17407 for all ones). */
NUVKIT_API int NUVCALL T_GetFileSize(char const *path, unsigned __int64 *size);

/* The file's size when it is at most limit (0: 0x7FFFFFFF); 0 on failure (17407 above the
 * limit). */
NUVKIT_API unsigned long NUVCALL T_GetFileSizeEx(char const *path, unsigned long limit);

/* Sets the existing file's size (longer or shorter). 1 or 0 (2 for a missing file, 17412; 17400
 * mark 36). */
NUVKIT_API int NUVCALL T_SetFileSize(char const *path, unsigned __int64 size);

/* ==== temporary, log and console files ============================== */

/* Replaces the built-in search for the temporary or the log folder: > 0 the
 * hook filled the buffer, < 0 fails the call, 0 goes on with the search. */
typedef int (NUVCALL *T_PathHook)(char *buffer, unsigned int size);

/* Installs the hook for T_GetTempFilePath (null: none); returns the previous one. */
NUVKIT_API T_PathHook NUVCALL T_SetTempFilePathHook(T_PathHook hook);

/* Installs the hook for T_GetLogFilePath (null: none); returns the previous one. */
NUVKIT_API T_PathHook NUVCALL T_SetLogFilePathHook(T_PathHook hook);

/* The folder with a final backslash, in a buffer of the calling thread that
 * the next call of either function overwrites; null on failure. */

/* The temporary folder: the hook's, else the first writable folder of NUVTEMP, NUV_TEMP,
 * NUVTMP, NUV_TMP, TEMP, TMP, else the current directory. size: the most bytes to use (0 or 260
 * and more: 259). Null on failure (17419). */
NUVKIT_API const char *NUVCALL T_GetTempFilePath(unsigned int size);

/* The log folder: the hook's, else NUVLOG, NUV_LOG, LOG, else the temporary folder; as
 * T_GetTempFilePath. */
NUVKIT_API const char *NUVCALL T_GetLogFilePath(unsigned int size);

/* A name that no file has yet, in dir (null: the temporary folder; "": no
 * folder). The file itself is not created. */

/* Writes a new unused name (8 characters) in dir to out, which holds size bytes (more than the
 * folder's length + 9). 1, or 0 (17413 every name taken, 17419, 17420, 17400 mark 40 null out,
 * 41 size too small). */
NUVKIT_API int NUVCALL T_MakeTempFileName(char *out, int size, const char *dir);

/* As T_MakeTempFileName with "." and suffix appended (one leading "." of suffix is ignored).
 * 17421 for a suffix with ":*?/\" blanks or "..". */
NUVKIT_API int NUVCALL T_MakeTempFileNameEx(char *out, int size, const char *suffix, const char *dir);

/* Runs command with arguments (through COMSPEC /c, hidden; together under 260 bytes) and opens
 * what it wrote on standard output read-only, traced with file and line; with delete_on_close
 * the output file goes when the handle is closed. Close with T_CloseFile. Null on failure
 * (17495 could not be run, 17400 mark 5). */
NUVKIT_API tagHTFILE *NUVCALL T_GetStdoutFile(const char *command, const char *arguments, int delete_on_close,
                                              const char *file, int line);

/* Reads a line from standard input without leading and trailing white space into buffer (size
 * bytes; at most size - 1 characters and a NUL): the count of its characters (also those that
 * did not fit), -1 at the end of the input. unquote drops a pair of double quotes around a line
 * that fit. */
NUVKIT_API long NUVCALL T_InputConsoleLine(char *buffer, int size, int unquote);

/* 1 when text looks like a URL ("file:", "http://", "ftp://", "www." ... followed by a path)
 * rather than a local path; 0 for an existing directory or null. */
NUVKIT_API int NUVCALL T_CheckURLName(const char *text);

/* Fetches the document into a new temporary file whose name is written to out (size bytes):
 * through the URL fetchers first, else as a "file:" URL or a local path. 1, or 0 (17486 for a
 * network path, 17457, a fetcher's error). */
NUVKIT_API int NUVCALL T_GetURLFile(const char *url, char *out, int size);

/* ==== time functions ================================================ */

/* Times are unsigned seconds since 1970-01-01 00:00:00 UTC; 0 means now.
 * struct tm is filled in the library's convention: tm_mon 1..12, tm_year the
 * full year, tm_wday 1..7 with Sunday = 7, tm_yday 1..366.
 * ts_*: the runtime's conversion in the system zone (tm_isdst as it sets it).
 * t_*:  the library's own calendar with a fixed offset, no daylight saving:
 *       the system's offset as read at load (the start-up calls t_tzset with
 *       null), until t_tzset changes it; tm_isdst is always -1.
 * Text buffers take 26 bytes. */

/* Breaks time down in the system's zone into *tm (library convention); all fields 0 when the
 * runtime fails; nothing for a null tm. */
NUVKIT_API void          NUVCALL ts_localtime(unsigned long time, struct tm *tm);

/* As ts_localtime, in UTC. */
NUVKIT_API void          NUVCALL ts_gmtime(unsigned long time, struct tm *tm);

/* The time of *tm (library convention) taken as local time of the system's zone; 0 for null or
 * failure. *tm is not changed. */
NUVKIT_API unsigned long NUVCALL ts_mktime(const struct tm *tm);

/* Writes the runtime's ctime text of time (26 bytes with newline and NUL) to buffer; "" when
 * the runtime fails. */
NUVKIT_API void          NUVCALL ts_ctime(unsigned long time, char *buffer);

/* Writes the runtime's asctime text of time, broken down locally (local nonzero) or in UTC, to
 * buffer (26 bytes). */
NUVKIT_API void          NUVCALL ts_asctime(unsigned long time, int local, char *buffer);

/* Sets the zone of the t_ functions. zone: "E<hours>" (0 to 12) or "W<hours>" (1 to 12),
 * letters in either case; null or "" derives the zone from the system's. The integers are
 * unused. */
NUVKIT_API void          NUVCALL t_tzset(const char *zone, int unused1, int unused2, int unused3);

/* Breaks time down in the library's zone into *tm (may be null) and returns the day of the year
 * (1 to 366). */
NUVKIT_API int           NUVCALL t_localtime(unsigned long time, struct tm *tm);

/* Breaks time down in UTC into *tm. */
NUVKIT_API void          NUVCALL t_gmtime(unsigned long time, struct tm *tm);

/* The time of *tm taken as local time of the library's zone; 0 for null. */
NUVKIT_API unsigned long NUVCALL t_mktime(const struct tm *tm);

/* Writes time as "Www Mmm dd hh:mm:ss yyyy\n" (local nonzero: in the library's zone) to buffer
 * (26 bytes). */
NUVKIT_API void          NUVCALL t_asctime(unsigned long time, int local, char *buffer);

/* t_asctime of time in the library's zone. */
NUVKIT_API void          NUVCALL t_ctime(unsigned long time, char *buffer);

/* strtok on text and delimiters, with the runtime's per-thread position; null when context is
 * null (context itself is not written). */
NUVKIT_API char         *NUVCALL t_strtok(char *text, const char *delimiters, char **context);

/* The next value (0 to 0x7FFF) of the calling thread's generator; a seed other than 1 is
 * applied first and then set to 1. */
NUVKIT_API int           NUVCALL t_rand(unsigned int *seed);

/* Sleeps milliseconds (0: returns at once). */
NUVKIT_API void          NUVCALL t_sleep(unsigned long milliseconds);

/* ==== dynamic libraries and system information ====================== */

typedef void (NUVCALL *T_DllProc)(void);

/* Loading by name (the system's search rules); failures leave an error record. */

/* Loads the library name (or adds a reference to a loaded one); release with T_DllClose. Null
 * on failure (17463 or the system's code, such as 126; 17400 mark 100 for a null name). */
NUVKIT_API HMODULE   NUVCALL T_DllOpen(const char *name);

/* Address of the exported symbol (a name, or an ordinal as MAKEINTRESOURCE) of module; null on
 * failure (17464 or the system's code; 17400 mark 101 for a null module). */
NUVKIT_API void     *NUVCALL T_DllAttach(HMODULE module, const char *symbol);

/* As T_DllAttach, typed as a function pointer to cast to the symbol's type. */
NUVKIT_API T_DllProc NUVCALL T_DllLink(HMODULE module, const char *symbol);

/* Drops a reference to module (null is ignored). */
NUVKIT_API void      NUVCALL T_DllClose(HMODULE module);

/* Writes the file name of the library called name, or (name null or empty) of the module that
 * holds address, to buffer, cut to size - 1 characters. The length the system reports; -1 on
 * failure (17400 mark 102 for a null buffer or size 0, 103 for a null address; 17906 to 17908). */
NUVKIT_API long      NUVCALL T_DllTrace(const void *address, const char *name, char *buffer, unsigned int size);

/* Always 1: dynamic libraries are supported. */
NUVKIT_API int       NUVCALL T_DllSupport(void);

/* Processor load over the last 1, 5 and 15 sampling intervals of a minute, the
 * processor count, the processor times, and physical memory in MiB (rounded up). */
typedef struct tagS_UsageInfo {
    float         load1;           /* fraction 0..1 of processor time not idle */
    float         load5;
    float         load15;
    unsigned long processors;
    double        elapsed;         /* seconds since the system started */
    double        idle;            /* idle seconds per processor */
    unsigned long memoryTotal;
    unsigned long memoryAvailable;
} tagS_UsageInfo;

/* Starts the shared processor statistics under key: the server process (server nonzero) samples
 * the load once a minute into the file "T<key>SH.CPU" of SHARE_MEMORY_PATH (else the temporary
 * folder); clients map the samples of a running server. 1 on success, 0 on failure. A new
 * server starts after a killed one, except while a client still maps the dead server's file:
 * then every new server is refused and the loads stay frozen for as long as that client lives. */
NUVKIT_API int           NUVCALL T_StartCPUStatistics(unsigned long key, int server);

/* Stops this process's sampler, unmaps the samples and deletes the file. */
NUVKIT_API void          NUVCALL T_CloseCPUStatistics(void);

/* Fills *info: 1 when the readings were taken, 0 when the system query failed (17456). Loads
 * and times are 0 while no statistics run. */
NUVKIT_API int           NUVCALL T_GetSystemUsageInfo(tagS_UsageInfo *info);

/* The number of processors (cached after the first success); 0 when unreadable. */
NUVKIT_API unsigned long NUVCALL T_GetProcessorAmount(void);

/* Total physical memory in MiB (cached); 0 when unreadable. */
NUVKIT_API unsigned long NUVCALL T_GetMemoryTotalSize(void);

/* Writes the name of the operating system to buffer (size bytes, 2 or more), cut to size - 1
 * characters. 1, or 0 (17400 mark 701, 17900). */
NUVKIT_API int           NUVCALL T_GetOperationSystem(char *buffer, unsigned int size);

/* ==== document filter plug-ins ====================================== */

/* Libraries named in a plug-in profile: document filters (by format or file
 * suffix), URL fetchers (by kind: HTTP, FTP, FILE) and product libraries whose
 * functions are looked up by identity and name, with an environment block of
 * "name=value" texts. The entry points of a plug-in use the system's calling
 * convention (__stdcall); they return non-zero on success, and may hand a text
 * to the reporter, which records it (17470 filters, 17471 fetchers). */
typedef void (__stdcall *T_OEMReporter)(const char *text);
typedef int  (__stdcall *T_OEMFilterFunc)(const char *source, const char *output, const char *charset,
                                          T_OEMReporter report);
typedef int  (__stdcall *T_OEMFetchFunc)(const char *url, const char *output, T_OEMReporter report);

/* Loads the registry from the plug-in profile once; later calls return 1 without reading a
 * profile. 1, or 0 (17403 for a missing profile, the profile's 17459 or 17460, a library's
 * 17463 or 17464). */
NUVKIT_API int       NUVCALL T_OEMLoadLib(const char *profile);

/* Used length of the environment block of profile (0 empty, -1 failure); *block (block may be
 * null) receives the block of "name=value" texts, owned by the registry until T_OEMFreeLib, or
 * null when it is empty. */
NUVKIT_API int       NUVCALL T_OEMLoadEnv(const char *profile, const char **block);

/* 1 when a filter takes documents of format (a name) or of the suffix of path, else 0. */
NUVKIT_API int       NUVCALL T_OEMFilterExist(const char *format, const char *path);

/* Extracts the text of the document source into the file output with the filter of format (or
 * of the source's suffix). charset: a name, or the pointer values 0 to 3 for "ENGLISH", "GB",
 * "BIG5", "UTF8". 1 extracted, 0 not extracted (no filter, an empty output, or with quiet a
 * failure the filter reported), -1 failure (17470, 17472). Without a filter, and after a
 * failure, the output is deleted. */
NUVKIT_API int       NUVCALL T_OEMFilterDoc(const char *format, const char *source, const char *output,
                                            const char *charset, int quiet);

/* Fetches url into the file output with the fetcher of its kind: 1 fetched, 0 no fetcher for
 * the URL (or an empty output), -1 failure (17471, 17472). */
NUVKIT_API int       NUVCALL T_OEMGetURLFile(const char *url, const char *output);

/* The function name of the product library identity, cast to its type; null when there is none. */
NUVKIT_API T_DllProc NUVCALL T_OEMImportFunc(const char *identity, const char *name);

/* Unloads every plug-in library and forgets the registry. */
NUVKIT_API void      NUVCALL T_OEMFreeLib(void);

/* ==== named objects, processes and pipes ============================ */

/* Named events, mutexes and semaphores shared between processes. Names are
 * used as given: put T_GetSynobjectPrefix() in front for names seen across
 * sessions. Objects are open to the processes of the creating user. renew:
 * the object must be new (an existing one fails with 17442). Close the
 * handles with CloseHandle. */
typedef HANDLE (NUVCALL *T_SynobjectHook)(void *context, char *operation, char *name, long first, long second);

/* Installs the hook that creates or opens objects for a process that may not do it itself (null
 * removes it; a second hook while one is installed is ignored). Creation goes through it when
 * SERVE_CREATE_SYNO is "TRUE" at installation; openings refused (5) or not found (2) always ask
 * it. */
NUVKIT_API void   NUVCALL T_SetSynobjectHook(T_SynobjectHook hook, void *context);

/* Creates or opens the event name (manual-reset when manual is nonzero, signalled when initial
 * is nonzero and it is new). Null on failure: 17442 (renew and it exists, or the name is used
 * by another kind of object), 17440 or the system's code. */
NUVKIT_API HANDLE NUVCALL T_CreateEvent(const char *name, int manual, int initial, int renew);

/* Creates or opens the mutex name, not owned by the caller. Null on failure, as T_CreateEvent. */
NUVKIT_API HANDLE NUVCALL T_CreateMutex(const char *name, int renew);

/* Creates or opens the semaphore name with initial and maximum counts. Null on failure, as
 * T_CreateEvent. */
NUVKIT_API HANDLE NUVCALL T_CreateSemaphore(const char *name, long initial, long maximum, int renew);

/* Opens the existing event name with access (not inheritable). Null on failure (17441 or the
 * system's code, such as 2). */
NUVKIT_API HANDLE NUVCALL T_OpenEvent(const char *name, unsigned long access);

/* Opens the existing mutex name with access. Null on failure, as T_OpenEvent. */
NUVKIT_API HANDLE NUVCALL T_OpenMutex(const char *name, unsigned long access);

/* Opens the existing semaphore name with access. Null on failure, as T_OpenEvent. */
NUVKIT_API HANDLE NUVCALL T_OpenSemaphore(const char *name, unsigned long access);

/* The prefix for names seen by every session, "Global\" (or "" on old systems); never null. */
NUVKIT_API char const *NUVCALL T_GetSynobjectPrefix(void);

/* Anonymous pipes (default security). Writes send every byte and reads wait
 * for exactly size bytes: 1, or 0 with 17491 / 17492 / 17493 (a read that
 * meets the end of the data fails). T_ClosePipe closes either end. */

/* Creates an anonymous pipe: *read and *write receive its ends. 1, or 0 (17491). */
NUVKIT_API int  NUVCALL T_CreatePipe(void **read, void **write);

/* Writes all size bytes of data. 1 (also for size 0), or 0 (17492). */
NUVKIT_API int  NUVCALL T_WritePipe(void *handle, const void *data, unsigned int size);

/* Reads exactly size bytes into buffer. 1, or 0 (17493, also when the writer closed its end
 * first). */
NUVKIT_API int  NUVCALL T_ReadPipe(void *handle, void *buffer, unsigned int size);

/* Closes one end of a pipe. */
NUVKIT_API void NUVCALL T_ClosePipe(void *handle);

/* Always 1: pipes are supported. */
NUVKIT_API int  NUVCALL T_SupportPipe(void);

/* Enables the debug privilege in this process's token: the first call 1 or -1 (the system's
 * error captured), later calls the outcome as 1 or 0. */
NUVKIT_API int    NUVCALL T_BoostupProcessRight(void);

/* OpenProcess of pid with access (inherit: inheritable); refused access is tried once more with
 * the debug privilege. Close with CloseHandle. Null on failure (the system's code). */
NUVKIT_API HANDLE NUVCALL T_OpenProcessHandle(unsigned long access, int inherit, unsigned long pid);

/* Lets every user's processes wait for and query the process (pid 0: this one). Nonzero, or 0
 * (the system's code). */
NUVKIT_API int    NUVCALL T_EnableProcessAccess(unsigned long pid);

/* Ends process pid with exit code 0: 1 ended, -1 not opened or not ended, 0 for pid 0. */
NUVKIT_API int    NUVCALL T_TerminateProcess(unsigned long pid);

/* 1 while process pid runs (also when access to it is refused, and for this process), 0 when it
 * ended or is unknown, and for pid 0. */
NUVKIT_API int    NUVCALL T_CheckProcessActive(unsigned long pid);

/* Writes the program file name of process pid, without folder and extension, to name: cut to
 * size - 1 bytes of whole characters; empty when it cannot be found; nothing for a null name or
 * size 0. */
NUVKIT_API void   NUVCALL T_GetProcessProgram(unsigned long pid, char *name, unsigned int size);

/* Starts a copy of the current program with option added and waits while the flag file (created
 * here) exists: the copy deletes it once it runs. argc, argv: the program's arguments; option
 * must not be empty or hold white space (17496 mark 21, 22). Returns argc in the copy (option
 * among the arguments), 0 started, -2 the copy ended without deleting the flag, -1 failed
 * (17423). */
NUVKIT_API int    NUVCALL T_BootProcessOffline(int argc, char **argv, const char *flagfile, const char *option);

/* Runs COMSPEC (or cmd.exe) /c command: its exit code, -1 when not started; a null command asks
 * whether an interpreter is there (nonzero: yes). */
NUVKIT_API int    NUVCALL T_RunShellCommand(const char *command);

/* Interval clocks; processor time of this process in seconds (rounded) and,
 * when seconds is given, exactly. */

/* A count of milliseconds for measuring intervals. */
NUVKIT_API unsigned __int64 NUVCALL T_GetMillisecondTime(void);

/* A count of microseconds for measuring intervals. */
NUVKIT_API unsigned __int64 NUVCALL T_GetMicrosecondTime(void);

/* Processor time (kernel and user) this process used, as described above. */
NUVKIT_API unsigned long    NUVCALL T_GetProcessTimeCost(float *seconds);

/* ==== shared memory and token service ================================ */

/* Shared regions: growable arrays of units of one size, named by a key, kept
 * in files "T<key>SH" of SHARE_MEMORY_PATH (else the temporary folder) and
 * mapped by every process that opens them. Usable once the token service has
 * started in the process. Pointers from T_MemShareSeek stay valid until an
 * append by any process makes this one map the region again. */
typedef struct tagHTSHARE tagHTSHARE;

/* Creates the region key of units units of size bytes each (zeroed), replacing a stale backing
 * file. Close with T_MemShareClose, delete with T_MemShareRemove. Null on failure: 17439 before
 * the token service started, 17430 key in use, 17426, 17436, 17433 to 17435 (the folder), 17496
 * mark 80 or 81. The token service uses the keys it was started with and the next one: keep
 * them free. */
NUVKIT_API tagHTSHARE *NUVCALL T_MemShareCreate(unsigned long key, unsigned int units, unsigned int size);

/* Opens the existing region key, whose unit size must be size. Null on failure: 17439, 17431
 * (no such key), 17432 (another unit size), 17427, 17496 mark 81. */
NUVKIT_API tagHTSHARE *NUVCALL T_MemShareOpen(unsigned long key, unsigned int size);

/* Address of unit index in this process's view; give it back with T_MemShareUnseek. Null on
 * failure (17429 index at or past the end, 17437 the key was removed, 17496 mark 83). */
NUVKIT_API void *NUVCALL T_MemShareSeek(tagHTSHARE *handle, unsigned int index);

/* Gives back one pointer of T_MemShareSeek, or with all nonzero all of this handle's. */
NUVKIT_API void  NUVCALL T_MemShareUnseek(tagHTSHARE *handle, int all);

/* Copies count units from unit index into buffer (count x size bytes). 1, or 0 (17429, 17437,
 * 17496 mark 84). */
NUVKIT_API int   NUVCALL T_MemShareRead(tagHTSHARE *handle, void *buffer, unsigned int index, unsigned int count);

/* Copies count units from buffer to the region from unit index. 1, or 0 (17429, 17437, 17496
 * mark 85). */
NUVKIT_API int   NUVCALL T_MemShareWrite(tagHTSHARE *handle, void *buffer, unsigned int index, unsigned int count);

/* Grows the region by count zeroed units (1 at once for 0). 1, or 0 (17428, 17496 mark 82). */
NUVKIT_API int   NUVCALL T_MemShareAppend(tagHTSHARE *handle, unsigned int count);

/* Closes the handle (null is ignored); the region stays for the other processes. */
NUVKIT_API void  NUVCALL T_MemShareClose(tagHTSHARE *handle);

/* Removes key from the directory and deletes its backing file; the result of the deletion (1
 * for key 0). */
NUVKIT_API int   NUVCALL T_MemShareRemove(unsigned long key);

/* Tokens: cross-process locks named by class (2 or more; class 1 is for the
 * lite calls) and id (not 0), held as a lock, one of N places (readers) or
 * all N places (a writer), nested per thread. The service is a key chosen by
 * the application; the last process to clean up removes its objects. */
typedef struct tagS_TokenInfo {
    unsigned long cls;
    unsigned long id;
    unsigned long refs;   /* openings in all processes and threads */
} tagS_TokenInfo;

/* Starts (first process) or joins the token service key with places places per token (the N of
 * reader and writer holds); call it once per process before any token or shared region. 1, or
 * 0: 17901 started already, 17902 another key started, 17442 a running service has another
 * place count, 17496 mark 60 for key or places 0. */
NUVKIT_API int  NUVCALL T_StartupTokenService(unsigned long key, int places);

/* Detaches the process: closes the calling process's tokens; the last process to leave removes
 * the service's objects. The library calls it at process exit. */
NUVKIT_API void NUVCALL T_CleanupTokenService(void);

/* 1 while the service is sound; 0 once it is broken (a wait on or a release of its shared
 * objects failed, in any process), for good. quick nonzero reads only this process's flag. */
NUVKIT_API int  NUVCALL T_CheckTokenService(int quick);

/* Removes the shared objects of service key (0: the started one), waiting up to 180 s for a
 * recorded owner process to end. 1 (also when there is none), or 0 (17494). */
NUVKIT_API int  NUVCALL T_RemoveTokenService(unsigned long key);

/* Records process pid (0: this one) as the owner of service key, whose end T_RemoveTokenService
 * waits for. 1, or 0 (17496 mark 61 key 0, 62 pid not running). */
NUVKIT_API int  NUVCALL T_CorrelateTokenService(unsigned long key, unsigned long pid);

/* Lists the tokens of service key (0: the started one): their count and in *list a new array of
 * them, to be freed with T_MemFree; 0 none (no array, also for a null list), -1 failure (17902
 * for another started key). */
NUVKIT_API int  NUVCALL T_ExportTokenService(unsigned long key, tagS_TokenInfo **list);

/* Deals with the tokens the calling thread still has open: those it holds are counted (the last
 * one's class and id stored in *cls and *id) and, with keep 0, every one is closed, else the
 * held ones only released. Returns that count; none held: minus the count of stray releases
 * (the last stray class and id stored). The library does the same when a thread ends. */
NUVKIT_API int  NUVCALL T_FreeLeakedTokens(int keep, unsigned long *cls, unsigned long *id);

/* Opens token (cls, id) for the calling thread, or enters one more nesting level (at most 64).
 * 1, or 0 (17439, 17445 mark 5, 17448, 17496 mark 63 for cls below 2 or id 0). */
NUVKIT_API int  NUVCALL T_OpenToken(unsigned long cls, unsigned long id);

/* Takes the token's lock (nested holds count). The token must be open in this thread. 1, or 0
 * (17443 not open, 17445, 17916, 17917, 17496 mark 64). */
NUVKIT_API int  NUVCALL T_HoldToken(unsigned long cls, unsigned long id);

/* Takes one of the token's places (writer 0: a reader) or all of them (a writer, which first
 * takes the lock). 1, or 0 as T_HoldToken (17444; 17496 mark 65). */
NUVKIT_API int  NUVCALL T_HoldMultipleTokens(unsigned long cls, unsigned long id, int writer);

/* As T_HoldMultipleTokens for thread (0: the calling one); 17496 mark 71. */
NUVKIT_API int  NUVCALL T_HoldMultipleTokensEx(unsigned long thread, unsigned long cls, unsigned long id, int writer);

/* Gives back one lock hold; a release of a token not open counts as stray (T_FreeLeakedTokens). */
NUVKIT_API void NUVCALL T_ReleaseToken(unsigned long cls, unsigned long id);

/* Gives back one reader (writer 0) or writer hold. */
NUVKIT_API void NUVCALL T_ReleaseMultipleTokens(unsigned long cls, unsigned long id, int writer);

/* As T_ReleaseMultipleTokens for thread (0: the calling one). */
NUVKIT_API void NUVCALL T_ReleaseMultipleTokensEx(unsigned long thread, unsigned long cls, unsigned long id,
                                                  int writer);

/* Gives back every hold of the calling thread on the token, keeping it open. */
NUVKIT_API void NUVCALL T_ResetToken(unsigned long cls, unsigned long id);

/* Leaves one nesting level; the outermost closes the token (giving back its holds). */
NUVKIT_API void NUVCALL T_CloseToken(unsigned long cls, unsigned long id);

/* 1 when token (cls, id) is open anywhere, 0 when not, -1 on failure (17496 mark 66). */
NUVKIT_API int  NUVCALL T_CheckToken(unsigned long cls, unsigned long id);

/* T_OpenToken of class 1 (17496 mark 67). */
NUVKIT_API int  NUVCALL T_OpenLiteToken(unsigned long id);

/* T_HoldToken of class 1 (17496 mark 68). */
NUVKIT_API int  NUVCALL T_HoldLiteToken(unsigned long id);

/* T_HoldMultipleTokens of class 1 (17496 mark 69). */
NUVKIT_API int  NUVCALL T_HoldLiteMultipleTokens(unsigned long id, int writer);

/* T_ReleaseToken of class 1. */
NUVKIT_API void NUVCALL T_ReleaseLiteToken(unsigned long id);

/* T_ReleaseMultipleTokens of class 1. */
NUVKIT_API void NUVCALL T_ReleaseLiteMultipleTokens(unsigned long id, int writer);

/* T_ResetToken of class 1. */
NUVKIT_API void NUVCALL T_ResetLiteToken(unsigned long id);

/* T_CloseToken of class 1. */
NUVKIT_API void NUVCALL T_CloseLiteToken(unsigned long id);

/* T_CheckToken of class 1 (17496 mark 70). */
NUVKIT_API int  NUVCALL T_CheckLiteToken(unsigned long id);

#ifdef __cplusplus
}
#endif

#endif /* NUVKIT32_H */
