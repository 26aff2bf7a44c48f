/*
 * nuvkit32: system utility library for 32-bit Windows programs.
 *
 * The one public header of nuvkit32.dll. Usable from C and C++. Every function
 * is __cdecl and exported under its plain name; link with libnuvkit32.dll.a
 * (mingw) or an import library made from nuvkit32.def (MSVC: lib /def:...).
 *
 * Conventions: failures return 0, null or -1 and leave a code and a prompt in
 * the calling thread's error record (T_GetLastError, T_GetLastErrorPrompt).
 * A length of -1 means "up to the terminating NUL". The charset argument comes
 * last: 0 plain bytes, 1 GB18030, 2 BIG5, 3 UTF-8.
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

NUVKIT_API unsigned int  NUVCALL T_MultithreadEnable(int enable);
NUVKIT_API void          NUVCALL T_FreeThreadResource(void);
NUVKIT_API unsigned long NUVCALL T_GetCurrentProcessID(void);
NUVKIT_API unsigned long NUVCALL T_GetCurrentThreadID(void);
NUVKIT_API unsigned long NUVCALL T_GetThreadProcessID(void);
NUVKIT_API unsigned int  NUVCALL T_SetThreadStackSize(int size);
NUVKIT_API void          NUVCALL T_FreePrcoessConsole(void);
NUVKIT_API int           NUVCALL T_ValidPrcoessConsole(void);

/* Routine and process ids a thread carries besides the system's. 0xFFFFFFFF
 * leaves a value unchanged; 0 removes it. Either output pointer may be null. */
NUVKIT_API int NUVCALL T_GetThreadRoutineID(unsigned long *routine_id, unsigned long *process_id);
NUVKIT_API int NUVCALL T_SetThreadRoutineID(unsigned long routine_id, unsigned long process_id);

/* ==== error reporting ==================================================== */

typedef void (NUVCALL *T_ErrorHook)(unsigned long code, char const *text);

NUVKIT_API void NUVCALL T_SetLastError(unsigned long code, char const *text, char const *file, int line);
NUVKIT_API void NUVCALL T_SetLastErrorEx(unsigned long code, char const *text, unsigned int charset,
                                         char const *file, int line);
NUVKIT_API void NUVCALL T_SetLastFileError(unsigned long code, char const *text, char const *file, int line);
NUVKIT_API void NUVCALL T_SetLastCoreError(unsigned long code, char const *text, char const *file, int line);
NUVKIT_API void NUVCALL T_SetLastMarkError(unsigned long code, unsigned int mark, char const *file, int line);
NUVKIT_API unsigned long NUVCALL T_CaptureError(unsigned long code, char const *text, char const *file, int line);
NUVKIT_API unsigned long NUVCALL T_CaptureFileError(unsigned long code, char const *text, char const *file, int line);
NUVKIT_API unsigned long NUVCALL T_CaptureCoreError(unsigned long code, char const *text, char const *file, int line);
NUVKIT_API void NUVCALL T_CancelFileError(unsigned long code);
NUVKIT_API int  NUVCALL T_ExistError(int core, int file);
NUVKIT_API unsigned long NUVCALL T_GetLastError(void);
NUVKIT_API char const *NUVCALL T_GetLastErrorPrompt(char *buffer, int size);
NUVKIT_API char const *NUVCALL T_GetLastErrorPromptEx(char *buffer, int size, unsigned int charset);
NUVKIT_API void NUVCALL T_FixLastErrorPrompt(unsigned int from, unsigned int to);
NUVKIT_API void NUVCALL T_SetErrorSysCharset(unsigned int charset, int global);
NUVKIT_API void NUVCALL T_SetErrorDefCharset(unsigned int charset);
NUVKIT_API void NUVCALL T_LockupError(void);
NUVKIT_API void NUVCALL T_UnlockError(void);
NUVKIT_API void NUVCALL T_ClearError(void);
NUVKIT_API unsigned long NUVCALL T_GetSystemError(void);
NUVKIT_API void NUVCALL T_ClearSystemError(void);
NUVKIT_API unsigned long NUVCALL T_MapSystemError(unsigned long error);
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

NUVKIT_API int  NUVCALL T_CreateCritMutex(tagCRITMUTEX *mutex, int in_process);
NUVKIT_API int  NUVCALL T_HoldCritMutex(tagCRITMUTEX *mutex);
NUVKIT_API void NUVCALL T_ReleaseCritMutex(tagCRITMUTEX *mutex);
NUVKIT_API void NUVCALL T_ProtectCritMutex(tagCRITMUTEX *mutex);
NUVKIT_API void NUVCALL T_CloseCritMutex(tagCRITMUTEX *mutex);
NUVKIT_API void NUVCALL T_IgnoreCritMutex(void);
NUVKIT_API int  NUVCALL T_CreateCritEvent(tagCRITEVENT *event, int broadcast);
NUVKIT_API int  NUVCALL T_SendCritEvent(tagCRITEVENT *event, tagCRITMUTEX *mutex);
NUVKIT_API int  NUVCALL T_RaiseCritEvent(tagCRITEVENT *event, tagCRITMUTEX *mutex);
NUVKIT_API int  NUVCALL T_WaitCritEvent(tagCRITEVENT *event, tagCRITMUTEX *mutex, unsigned long timeout);
NUVKIT_API int  NUVCALL T_WaitCritEventEx(tagCRITEVENT *event, tagCRITMUTEX *mutex, unsigned long timeout,
                                          T_CritPredicate predicate, void *argument);
NUVKIT_API int  NUVCALL T_CheckCritEvent(tagCRITEVENT *event, tagCRITMUTEX *mutex, unsigned long timeout);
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
NUVKIT_API tagS_AVLNode const *NUVCALL T_AVLSearchTree(tagS_AVLNode const *root, T_AVLKeyCmp cmp, void const *key);
NUVKIT_API int  NUVCALL T_AVLInsertNode(tagS_AVLNode **root, T_AVLNodeCmp cmp, tagS_AVLNode *node);
NUVKIT_API tagS_AVLNode const *NUVCALL T_AVLInsertTree(tagS_AVLNode **root, T_AVLCreator creator, void *arg,
                                                       T_AVLKeyCmp cmp, void const *key);
NUVKIT_API void NUVCALL T_AVLDeleteNode(tagS_AVLNode **root, T_AVLKeyCmp cmp, void const *key,
                                        T_AVLDestructor destructor, void *arg);
NUVKIT_API void NUVCALL T_AVLDeleteTree(tagS_AVLNode *root, T_AVLDestructor destructor, void *arg);
NUVKIT_API tagS_AVLNode const *NUVCALL T_AVLVerifyTree(tagS_AVLNode const *root, T_AVLNodeCmp cmp);
NUVKIT_API int  NUVCALL T_AVLTravelTree(tagS_AVLNode const *root, T_AVLVisitor visitor, void *arg, int order);
NUVKIT_API tagS_AVLNode *NUVCALL T_AVLChainizeTree(tagS_AVLNode *root, int order);
NUVKIT_API tagS_AVLNode *NUVCALL T_AVLForwardChain(tagS_AVLNode *node);
NUVKIT_API tagS_AVLNode *NUVCALL T_AVLReleaseChain(tagS_AVLNode *node, T_AVLDestructor destructor, void *arg,
                                                   int one);

/* Allocation through the runtime heap. Failures record 17009 (or the errno
 * class 17010) with the size as text and set the overflow flag. T_MemFree
 * returns null: p = T_MemFree(p). */
NUVKIT_API void *NUVCALL T_MemAlloc(unsigned int size, int zero);
NUVKIT_API void *NUVCALL T_MemRealloc(void *block, unsigned int size);
NUVKIT_API void *NUVCALL T_MemClone(void *source, unsigned int size);
NUVKIT_API void *NUVCALL T_MemFree(void *block);

/* Traced forms: once T_MemTraceStart has run, blocks allocated with a source
 * file are recorded with their size, file name and line; T_MemTracePrint and
 * T_MemTraceClose list the blocks still alive on standard output. */
NUVKIT_API void *NUVCALL T_MemTraceAlloc(unsigned int size, int zero, char const *file, int line);
NUVKIT_API void *NUVCALL T_MemTraceRealloc(void *block, unsigned int size, char const *file, int line);
NUVKIT_API void *NUVCALL T_MemTraceClone(void *source, unsigned int size, char const *file, int line);
NUVKIT_API int   NUVCALL T_MemTraceStart(void);
NUVKIT_API void  NUVCALL T_MemTracePrint(void);
NUVKIT_API void  NUVCALL T_MemTraceClose(void);

NUVKIT_API int   NUVCALL T_MemOverflow(int reset);
NUVKIT_API void  NUVCALL T_MemLeakable(void);
NUVKIT_API unsigned int NUVCALL T_MemPagesize(void);
NUVKIT_API void *NUVCALL T_MemMove(void *destination, void *source, unsigned int count);

/* Total physical memory in MiB, rounded up to a multiple of unit (0: as it is). */
NUVKIT_API unsigned int NUVCALL T_MemDetect(unsigned int unit);

/* Growable blocks. On failure the old block is freed, so that the caller never
 * holds a block the call meant to replace. The granularity of T_MemResize is
 * raised to 1024, 2048, 4096, 8192 or 16384. */
NUVKIT_API void *NUVCALL T_MemIncrease(void *block, unsigned int old, unsigned int increment, int zero);
NUVKIT_API int   NUVCALL T_MemResize(void **block, unsigned int size, unsigned int granularity, unsigned int *reached);
NUVKIT_API void *NUVCALL T_MemPagealloc(void *block, unsigned int current, unsigned int needed, unsigned int *reached);
NUVKIT_API void *NUVCALL T_MemKiloalloc(void *block, unsigned int current, unsigned int needed, unsigned int *reached);
NUVKIT_API void *NUVCALL T_MemTraceIncrease(void *block, unsigned int old, unsigned int increment, int zero,
                                            char const *file, int line);
NUVKIT_API int   NUVCALL T_MemTraceResize(void **block, unsigned int size, unsigned int granularity,
                                          unsigned int *reached, char const *file, int line);
NUVKIT_API void *NUVCALL T_MemTracePagealloc(void *block, unsigned int current, unsigned int needed,
                                             unsigned int *reached, char const *file, int line);
NUVKIT_API void *NUVCALL T_MemTraceKiloalloc(void *block, unsigned int current, unsigned int needed,
                                             unsigned int *reached, char const *file, int line);

/* Memory pools: items carved from large chunks and released all at once by
 * T_MemPoolReset or T_MemPoolClose. A pool built with a unit of 4 bytes or more
 * serves that size only and takes items back with T_MemPoolReuse. The
 * alignment code of T_MemPoolAllot: 0 aligns to 8 bytes, 2 or 6 to 2, 4 to 4,
 * odd codes not at all. T_MemPoolBuild hands out the address of the pool's
 * counter of heap bytes taken by the last allotment. */
typedef struct tagHTMPOOL tagHTMPOOL;

NUVKIT_API tagHTMPOOL *NUVCALL T_MemPoolBuild(unsigned int unit, unsigned int count, long limit,
                                              unsigned int **growth, char const *file, int line);
NUVKIT_API void *NUVCALL T_MemPoolAllot(tagHTMPOOL *pool, unsigned int size, int zero, unsigned int align);
NUVKIT_API void *NUVCALL T_MemPoolReuse(tagHTMPOOL *pool, void *item);
NUVKIT_API void  NUVCALL T_MemPoolReset(tagHTMPOOL *pool, int keep);
NUVKIT_API void  NUVCALL T_MemPoolClose(tagHTMPOOL *pool);

/* ==== threads and TLS instances ===================================== */

/* Reference-counted handle of a thread started by T_CreateNewThread. The
 * creator and the thread hold one reference each; T_QuoteThreadHandle adds
 * one, T_CloseThreadHandle and T_CleanDefunctThread drop the caller's. */
typedef struct tagHTTHREAD tagHTTHREAD;

/* The routine receives its own copy of the parameter block (null when the
 * size was 0); its result is the thread's exit code. */
typedef unsigned short (NUVCALL *T_ThreadRoutine)(void *parameter);

NUVKIT_API unsigned long NUVCALL T_CreateNewThread(T_ThreadRoutine routine, void *parameter, int size,
                                                   tagHTTHREAD **handle);
NUVKIT_API int  NUVCALL T_CheckThreadActive(tagHTTHREAD *handle);
NUVKIT_API int  NUVCALL T_TerminateThread(tagHTTHREAD *handle);
NUVKIT_API void NUVCALL T_QuoteThreadHandle(tagHTTHREAD *handle, tagHTTHREAD **copy);
NUVKIT_API void NUVCALL T_CloseThreadHandle(tagHTTHREAD *handle);
NUVKIT_API int  NUVCALL T_CleanDefunctThread(tagHTTHREAD *handle, unsigned short *exit_code);

/* TLS instances: per-thread values stored under the address of a variable;
 * threads without an instance read the variable itself. A destructor runs when
 * the instance is replaced or released: null for none, T_TLS_MEMFREE for a
 * block to be given to T_MemFree, else a function called as (value, 0). */
typedef void (NUVCALL *T_TLSDestructor)(unsigned long value, int flag);
typedef int  (NUVCALL *T_TLSEnumFunc)(unsigned long value);
#define T_TLS_MEMFREE ((T_TLSDestructor)1)

NUVKIT_API int   NUVCALL T_SetTLSInst(unsigned long *key, unsigned long value, T_TLSDestructor destructor);
NUVKIT_API int   NUVCALL T_GetTLSInst(unsigned long *key, unsigned long *value);
NUVKIT_API void *NUVCALL T_GetTLSInstPtr(unsigned long *key);
NUVKIT_API void  NUVCALL T_EnumTLSInst(unsigned long *key, T_TLSEnumFunc callback);
NUVKIT_API void  NUVCALL T_FreeTLSInst(unsigned long *key, unsigned long *thread_id);

/* ==== thread pools and groups ======================================= */

/* A bounded set of worker threads that stay alive between tasks. */
typedef struct tagHTTPOOL tagHTTPOOL;

/* Called as (argument, 0) to run. When its worker cannot run it (the task
 * raised an exception), it is called once more as (argument, 1) so that it
 * can release its argument; that worker then ends. */
typedef void (NUVCALL *T_ThreadPoolTask)(void *argument, int abandon);

/* allot_wait: how long T_AllotThreadPool waits for an idle worker when every
 * worker is busy: 0 not at all (error 17498), 0xFFFFFFFF no limit, else
 * milliseconds per wait. A non-empty file traces the pool's memory. */
NUVKIT_API tagHTTPOOL *NUVCALL T_CreateThreadPool(int max_workers, unsigned long allot_wait,
                                                  char const *file, int line);
/* worker (may be null) receives a reference to the worker's handle, to be
 * released with T_CloseThreadHandle. */
NUVKIT_API int NUVCALL T_AllotThreadPool(tagHTTPOOL *pool, T_ThreadPoolTask task, void *argument,
                                         tagHTTHREAD **worker);
/* Without an idle time-out: quits the workers idle for at least idle_seconds
 * (all idle ones for 0). With one: makes idle workers check their idle time.
 * Returns the workers left; with none left and set nonzero, makes idle_seconds
 * the idle time-out (0: none) and returns 0. -1 on failure. */
NUVKIT_API int NUVCALL T_ReduceThreadPool(tagHTTPOOL *pool, unsigned int idle_seconds, int set);
/* Returns how many tasks can be allotted without waiting; -1 on failure. */
NUVKIT_API int NUVCALL T_AvailThreadPool(tagHTTPOOL *pool, int *max_workers, int *workers);
/* Stops every worker and frees the pool; force terminates workers still busy.
 * 0 leaves the pool open (and closing) with the reason in outcome. */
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

/* count: tasks in the group at once. keep nonzero: workers wait for further
 * tasks after theirs. A non-empty file traces the group's memory. */
NUVKIT_API tagHTTGROUP *NUVCALL T_CreateThreadGroup(int count, T_ThreadGroupHook hook, void *context,
                                                    int keep, char const *file, int line);
/* While the group has no worker: the routine and process ids its workers take
 * (0xFFFFFFFF leaves them, 0 takes the caller's) and the pool that runs them
 * (null: threads of the group's own). */
NUVKIT_API void NUVCALL T_CustomThreadGroup(tagHTTGROUP *group, unsigned long routine_id,
                                            unsigned long process_id, tagHTTPOOL *pool);
/* Starts a task at once; 0 with error 17479 when every slot is taken. */
NUVKIT_API int NUVCALL T_AllotThreadGroup(tagHTTGROUP *group, T_ThreadGroupTask task, void *argument, int tag);
/* Collects the next finished task: its result and tag, and its error when it
 * failed. With no task left: 1, tag -1 and a null result. timeout in
 * milliseconds, 0 = no limit (error 17058 when it runs out). */
NUVKIT_API int NUVCALL T_WaitThreadGroup(tagHTTGROUP *group, unsigned long timeout, void **result, int *tag);
/* mode > 0 keeps the caller's error, mode 0 sets the kept one on the caller,
 * mode < 0 forgets it; an error of code `ignore` is neither kept nor set. */
NUVKIT_API void NUVCALL T_ErrorThreadGroup(tagHTTGROUP *group, int mode, unsigned long ignore);
/* As T_ReduceThreadPool. */
NUVKIT_API int NUVCALL T_ReduceThreadGroup(tagHTTGROUP *group, unsigned int idle_seconds, int set);
/* Returns count less the tasks not yet collected; -1 on failure. */
NUVKIT_API int NUVCALL T_AvailThreadGroup(tagHTTGROUP *group, int *count, int *workers);
/* Drops uncollected results, stops the workers and frees the group; force
 * terminates workers still running. outcome -1: some worker failed on its own
 * (a hook, or the worker itself). 0 leaves the group open and closing. */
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

/* stages: 2 or more. A non-empty file traces the flow's memory. */
NUVKIT_API tagHTTFLOW *NUVCALL T_CreateThreadFlow(int stages, T_ThreadFlowHook hook, void *context,
                                                  char const *file, int line);
/* Before the first start: as T_CustomThreadGroup. */
NUVKIT_API void NUVCALL T_CustomThreadFlow(tagHTTFLOW *flow, unsigned long routine_id,
                                           unsigned long process_id, tagHTTPOOL *pool);
/* Starts the workers, or restarts a flow parked at the end of its input (or
 * paused) with a new routine and argument; 0 with error 17912 while items are
 * still in flight. */
NUVKIT_API int NUVCALL T_StartThreadFlow(tagHTTFLOW *flow, T_ThreadFlowStage routine, void *argument,
                                         T_ThreadFlowIdle idle);
/* Waits for the end of the input (unless no_wait) and freezes the flow by
 * holding every stage lock; T_StartThreadFlow or T_CloseThreadFlow, called on
 * the same thread, lets it go. stop (or a failed worker) stops the workers
 * instead. status (may be null) receives a failed worker's status (1 its own
 * error, -1 an exception) and its error is set on the caller. */
NUVKIT_API int NUVCALL T_PauseThreadFlow(tagHTTFLOW *flow, int no_wait, int stop, int *status);
/* Returns the entry counter of a stage (odd while a worker is inside). idle:
 * 1 when paused, parked at the end of the input or not started. status as in
 * T_PauseThreadFlow. */
NUVKIT_API unsigned int NUVCALL T_CheckThreadFlow(tagHTTFLOW *flow, int stage, int *stages, int *idle,
                                                  int *status);
/* Stops the workers and frees the flow; force terminates workers still inside
 * a stage. outcome -1: a worker raised an exception. 0 leaves the flow open
 * (and stopping) with outcome 1 and error 17913. */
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

NUVKIT_API void *NUVCALL T_StartupTimer(tagS_TimerStartInfo *info);
NUVKIT_API void  NUVCALL T_CleanupTimer(void *timer);

/* The trigger: one per process, an event named after the process id that any
 * process may set with T_ActivateTrigger (by id, or by the handle value that
 * T_StartupTrigger returned, duplicated from the owner). On each activation a
 * thread of the library calls the callback with its context and raises the
 * fired flag, which stays up until T_CheckupTrigger(1). T_CleanupTrigger
 * waits for a callback in progress; called from the callback itself it
 * returns at once and the thread ends after the callback. */
typedef void (NUVCALL *T_TriggerCallback)(void *context);

NUVKIT_API unsigned long NUVCALL T_StartupTrigger(T_TriggerCallback callback, void *context);
NUVKIT_API void NUVCALL T_CleanupTrigger(void);
NUVKIT_API int  NUVCALL T_ActivateTrigger(unsigned long pid, unsigned long handle);
NUVKIT_API int  NUVCALL T_ExistTrigger(unsigned long pid, unsigned long handle);
NUVKIT_API int  NUVCALL T_CheckupTrigger(int reset);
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
NUVKIT_API unsigned long NUVCALL T_UnicodeToGB18030(unsigned long code, char *out);
NUVKIT_API unsigned long NUVCALL T_UnicodeToBIG5(unsigned long code, char *out);
NUVKIT_API unsigned long NUVCALL T_UnicodeToUTF8(unsigned long code, char *out);
NUVKIT_API unsigned long NUVCALL T_UnicodeToLocal(unsigned long code, char *out, unsigned int charset);
NUVKIT_API unsigned long NUVCALL T_GB18030ToUnicode(char *in, unsigned int *length);
NUVKIT_API unsigned long NUVCALL T_BIG5ToUnicode(char *in, unsigned int *length);
NUVKIT_API unsigned long NUVCALL T_UTF8ToUnicode(char *in, unsigned int *length);
NUVKIT_API unsigned long NUVCALL T_LocalToUnicode(char *in, unsigned int *length, unsigned int charset);

/* Dense number of every character of charsets 1 to 3 (bytes 0 to 255 are their
 * own numbers); T_CodeToSequence never fails, T_SequenceToCode writes like an encoder. */
NUVKIT_API unsigned long NUVCALL T_CodeToSequence(char *in, unsigned int *length, unsigned int charset);
NUVKIT_API unsigned long NUVCALL T_SequenceToCode(unsigned long sequence, char *out, unsigned int charset);

/* The locale charset (what texts are written in; 0 to 3) and the path charset
 * (what file names are written in), process-wide (global != 0) or for the
 * calling thread. Unassigned, T_LocaleCharset(0) reports 1 and
 * T_GetPathPanCharset(0) takes the charset of the system's default language. */
NUVKIT_API int          NUVCALL T_AssignCharset(unsigned int charset, int global);
NUVKIT_API unsigned int NUVCALL T_LocaleCharset(int raw);
NUVKIT_API int          NUVCALL T_SetPathPanCharset(unsigned int charset, int global);
NUVKIT_API unsigned int NUVCALL T_GetPathPanCharset(int raw);

/* ==== text transcoding and charsubs ================================= */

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

NUVKIT_API int  NUVCALL T_TranslateCode(char *source, unsigned int from, char *target, unsigned int to,
                                        unsigned int flags, tagS_TransTrace *trace);
NUVKIT_API long NUVCALL T_TranslateText(char *source, unsigned int from, char *target, unsigned int to,
                                        unsigned int flags, long size);
NUVKIT_API long NUVCALL T_ConvertStream(char *source, unsigned int from, char *target, unsigned int to,
                                        long size, unsigned int flags);
NUVKIT_API long NUVCALL T_TransformText(char *source, unsigned int from, unsigned int to, char **result,
                                        unsigned int flags);
NUVKIT_API long NUVCALL T_ChangeCharset(char *text, unsigned int from, unsigned int to, long size,
                                        unsigned int flags);
NUVKIT_API long NUVCALL T_DesurrogateUTF8(char *text);

/* Charsubs: ISO 8859-N as 1000 + N, Windows code pages 1250 to 1258. */
NUVKIT_API unsigned long NUVCALL T_CharsubToUnicode(unsigned long code, unsigned int charsub);
NUVKIT_API unsigned long NUVCALL T_UnicodeToCharsub(unsigned long code, unsigned int charsub);
NUVKIT_API int  NUVCALL T_CharsubToCharset(unsigned long code, unsigned int charsub, char *out,
                                           unsigned int charset);
NUVKIT_API unsigned long NUVCALL T_CharsetToCharsub(char *text, unsigned int charset, unsigned int *length,
                                                    unsigned int charsub);
NUVKIT_API int  NUVCALL T_TranslateCharsub(unsigned long code, unsigned int charsub, char *out,
                                           unsigned int charset, unsigned int flags);
NUVKIT_API long NUVCALL T_ChangeCharsub(char *text, unsigned int charsub, unsigned int charset, long size,
                                        unsigned int flags);
NUVKIT_API long NUVCALL T_RevertCharsub(char *text, unsigned int charset, unsigned int charsub, long size,
                                        unsigned int flags);
NUVKIT_API unsigned int NUVCALL T_RecogniseCharsub(char *name, unsigned int *charset);

/* ==== character classes and case ==================================== */

/* One character at text: the result is its length in bytes when it is in the
 * class, else 0. The out-parameters may be null. Script codes name the script
 * by the first code point of its block (0 Latin, 0x370 Greek, 0x400 Cyrillic ...). */
NUVKIT_API int NUVCALL T_IsBlank(char *text, unsigned int charset);
/* role: "!", ",", ".", ";", "?" for sentence marks, 0xFF for opening marks, 0 for others */
NUVKIT_API int NUVCALL T_IsPunct(char *text, unsigned int charset, char *role);
NUVKIT_API int NUVCALL T_IsIdeograph(char *text, unsigned int charset, int *inGB2312);
NUVKIT_API int NUVCALL T_IsAlphabet(char *text, unsigned int charset, unsigned long *script);
/* digit: the ASCII digit of the character's value */
NUVKIT_API int NUVCALL T_IsDigital(char *text, unsigned int charset, char *digit, unsigned long *script);
/* marker: 0 for the ASCII character, 0xFF00 for the others */
NUVKIT_API int NUVCALL T_IsDigitComma(char *text, unsigned int charset, unsigned long *marker);
NUVKIT_API int NUVCALL T_IsDigitDot(char *text, unsigned int charset, unsigned long *marker);

/* Whole texts (length bytes, negative: up to the NUL): 1 when every character is in the class. */
NUVKIT_API int NUVCALL T_IsHexDigitStr(char *text, int length);
NUVKIT_API int NUVCALL T_IsDigitalStr(char *text, int length, unsigned int charset);
NUVKIT_API int NUVCALL T_IsNumberStr(char *text, int length, unsigned int charset);
NUVKIT_API int NUVCALL T_IsBlankStr(char *text, int length, unsigned int charset);
NUVKIT_API int NUVCALL T_IsNormalStr(char *text, int length, unsigned int charset);

/* In place; length is the capacity of the buffer (text and NUL), negative: no
 * room to grow. Returns the new length, negated when a character was left
 * unconverted for lack of room. */
NUVKIT_API int NUVCALL T_ToUpperStr(char *text, int length, unsigned int charset);
NUVKIT_API int NUVCALL T_ToLowerStr(char *text, int length, unsigned int charset);
NUVKIT_API unsigned long NUVCALL T_ToUpperUnicode(char *text, int length, unsigned int charset,
                                                 unsigned int *charLength);
NUVKIT_API unsigned long NUVCALL T_ToLowerUnicode(char *text, int length, unsigned int charset,
                                                 unsigned int *charLength);

/* ==== search and comparison ============================================== */

typedef int (NUVCALL *T_StrCmpFunc)(const char *a, const char *b);
typedef int (NUVCALL *T_StrNCmpFunc)(const char *a, const char *b, unsigned int n);

/* Byte-wise and ASCII case-insensitive comparisons used for names, keys and paths. */
NUVKIT_API extern T_StrCmpFunc  TSTRCMP;
NUVKIT_API extern T_StrCmpFunc  TSTRCMPI;
NUVKIT_API extern T_StrNCmpFunc TSTRNCMP;
NUVKIT_API extern T_StrNCmpFunc TSTRNCMPI;

NUVKIT_API void NUVCALL T_SetStringFunc(void);
NUVKIT_API int  NUVCALL T_GetValidStrOffset(char *text, int length, int *validLength);
NUVKIT_API int  NUVCALL T_GetValidLineOffset(char *text, int length, int *validLength);

/* Occurrences start only where a character begins and before length bytes. */
NUVKIT_API int   NUVCALL T_GetFirstSubStrOffset(char *text, int length, char *pattern, int patternLength,
                                                unsigned int charset);
NUVKIT_API char *NUVCALL T_GetFirstSubStr(char *text, int length, char *pattern, int patternLength,
                                          unsigned int charset);
NUVKIT_API char *NUVCALL T_GetNextSubStr(char *text, int length, char *pattern, int patternLength,
                                         unsigned int charset);
NUVKIT_API char *NUVCALL T_GetLastSubStr(char *text, int length, char *pattern, int patternLength,
                                         unsigned int charset);
NUVKIT_API int   NUVCALL T_GetFirstCharOffset(char *text, int length, char c, unsigned int charset);
NUVKIT_API int   NUVCALL T_GetFirstAnyCharOffset(char *text, int length, char *set, unsigned int charset);

/* A multi-string: NUL-terminated segments one after another; the count is returned. */
NUVKIT_API int  NUVCALL T_SegmentMultiStr(char *text, char *separators, unsigned int charset);
NUVKIT_API void NUVCALL T_UnSegmentMultiStr(char *text, int count, char separator);
NUVKIT_API int  NUVCALL T_FindFromMultiStr(char *text, char *word, char *separators, unsigned int charset);

/* n: most bytes compared, negative: whole texts. */
NUVKIT_API int NUVCALL T_CompareCaseStr(char *a, char *b, int n, unsigned int charset);
/* 0 when text matches; star 0 means "*"; escape: "\\" quotes the next pattern character. */
NUVKIT_API int NUVCALL T_CompareWildcardStr(char *text, char *pattern, char star, int escape,
                                            unsigned int charset);

/* ==== numbers in text ==================================================== */

/* Reads one number (ASCII, other scripts' and full-width digits, Chinese
 * numerals with units, a decimal point); integer and fraction stay below 2^50. */
NUVKIT_API int NUVCALL T_GetGeneralValue(char *text, int length, unsigned __int64 *integer, double *fraction,
                                         int *consumed, unsigned int charset);
NUVKIT_API int NUVCALL T_GetDigitalValue(char *text, int length, unsigned long min, unsigned long max,
                                         unsigned long *value, int *end);
NUVKIT_API int NUVCALL T_GetDigitalStrOffset(char *text, int length, int *digits);
/* key = value: offset and length of the trimmed value; -1 no key or "=", -2 empty value */
NUVKIT_API int NUVCALL T_GetValueStrOffset(char *text, int length, char *key, int *valueLength,
                                           unsigned int charset);
/* "0" to "9", ":" ten, ";" hundred, "<" thousand, "=" ten thousand, ">" hundred million; 0 none */
NUVKIT_API char NUVCALL T_ChineseToDigit(char *text, unsigned int charset);
NUVKIT_API int  NUVCALL T_AsciiToChinese(char c, char *out, unsigned int charset);
NUVKIT_API char NUVCALL T_ChineseToAscii(char *text, unsigned int charset);
NUVKIT_API int  NUVCALL T_AsciiToChineseStr(char *text, int length, char *out, unsigned int charset);
NUVKIT_API int  NUVCALL T_ChineseToAsciiStr(char *text, int length, char *out, unsigned int charset);
/* multibyte characters, and single bytes above c */
NUVKIT_API int  NUVCALL T_NumerateStr(char *text, int length, char c, unsigned int charset);
NUVKIT_API int NUVCALL T_TruncateStr(char *text, int length, unsigned int charset);
NUVKIT_API char *NUVCALL T_CopyOmittedStr(char *target, char *source, int size, unsigned int charset);
NUVKIT_API __int64 NUVCALL T_DigitizeStr(char *text);
/* buffer holds 21 bytes */
NUVKIT_API char *NUVCALL T_SignedStr(void *buffer, __int64 value);
NUVKIT_API char *NUVCALL T_UnsignedStr(void *buffer, unsigned __int64 value);


/* ==== integer compression, range sets, sorting, catalog ============= */

/* Compact integer forms (big-endian, stored by callers). INT32: 1-4 bytes,
 * 30 value bits; INT64: 1-8 bytes, 61 value bits. The single-value functions
 * return the length; with a null pointer they only measure. */
NUVKIT_API int NUVCALL T_CompressINT32(unsigned long value, unsigned char *out);
NUVKIT_API int NUVCALL T_UncompressINT32(unsigned char *in, unsigned long *value);
NUVKIT_API int NUVCALL T_CompressINT64(unsigned __int64 value, unsigned char *out);
NUVKIT_API int NUVCALL T_UncompressINT64(unsigned char *in, unsigned __int64 *value);

/* Arrays, back to back. out must hold count x 4 (INT32Ex), x 3 (INT32As),
 * x 8 (INT64Ex) or x 5 (INT64As) bytes; the result is the bytes written.
 * The decoders return the number of values in all `length` bytes (with a
 * null `values` they only count; `limit` 0 means no limit). */
NUVKIT_API int NUVCALL T_CompressINT32Ex(unsigned int *values, unsigned int count, unsigned char *out);
NUVKIT_API int NUVCALL T_CompressINT32As(unsigned short *values, unsigned int count, unsigned char *out);
NUVKIT_API int NUVCALL T_CompressINT64Ex(unsigned __int64 *values, unsigned int count, unsigned char *out);
NUVKIT_API int NUVCALL T_CompressINT64As(unsigned int *values, unsigned int count, unsigned char *out);
NUVKIT_API int NUVCALL T_UncompressINT32Ex(unsigned char *in, unsigned int length, unsigned int *values,
                                           unsigned int limit);
NUVKIT_API int NUVCALL T_UncompressINT32As(unsigned char *in, unsigned int length, unsigned short *values,
                                           unsigned int limit);
NUVKIT_API int NUVCALL T_UncompressINT64Ex(unsigned char *in, unsigned int length, unsigned __int64 *values,
                                           unsigned int limit);
NUVKIT_API int NUVCALL T_UncompressINT64As(unsigned char *in, unsigned int length, unsigned int *values,
                                           unsigned int limit);

/* Big-endian integers: width 0 writes the minimal form (no leading zero bytes),
 * width W exactly W bytes. Untruncate reads `length` bytes big-endian. */
NUVKIT_API int  NUVCALL T_TruncateLONG(unsigned long value, unsigned char *out, unsigned int width);
NUVKIT_API int  NUVCALL T_TruncateLARGE(unsigned __int64 value, unsigned char *out, unsigned int width);
NUVKIT_API void NUVCALL T_UntruncateLONG(unsigned char *in, unsigned int length, unsigned long *value);
NUVKIT_API void NUVCALL T_UntruncateLARGE(unsigned char *in, unsigned int length, unsigned __int64 *value);

/* One-byte codes of non-negative floats (4 exponent, 4 mantissa bits) and of
 * counts through an optional scale function. */
NUVKIT_API unsigned char NUVCALL T_FloatToByte(float value);
NUVKIT_API float         NUVCALL T_ByteToFloat(unsigned char code);
NUVKIT_API unsigned char NUVCALL T_FloatToByteEx(unsigned __int64 value,
                                                 float (NUVCALL *scale)(unsigned __int64, long), long param);
NUVKIT_API float         NUVCALL T_ByteToFloatEx(unsigned char code,
                                                 float (NUVCALL *scale)(unsigned __int64, long), long param);

/* Range sets: arrays of positive numbers in which an entry 0 between a and b
 * stands for a..b. T_MakeRangeSet parses texts such as "1,3,5-9" or
 * "2 TILL 4" (rewriting the text in place) into a new array for T_MemFree.
 * Sorted sets hold ascending numbers with runs of three or more as a, 0, b.
 * Walks keep a number (0 at the start) and an entry index: 0 forward, count - 1
 * backward; a returned 0 ends the walk. T_InsertRangeNo needs room for one
 * more entry, T_InsertRangeSet for three. */
NUVKIT_API unsigned long *NUVCALL T_MakeRangeSet(char *text, long *count, unsigned long min, unsigned long max);
NUVKIT_API long NUVCALL T_LocateRangeNo(unsigned long *set, long count, long start, unsigned long number);
NUVKIT_API void NUVCALL T_InsertRangeNo(unsigned long *set, long *count, unsigned long number);
NUVKIT_API void NUVCALL T_InsertRangeSet(unsigned long *set, long *count, unsigned long from, unsigned long to);
NUVKIT_API unsigned long NUVCALL T_SortRangeSet(unsigned long *set, long *count, unsigned long min,
                                                unsigned long max);
NUVKIT_API unsigned long NUVCALL T_GetNextRangeNo(unsigned long *set, long count, unsigned long *number,
                                                  long *index);
NUVKIT_API unsigned long NUVCALL T_GetBackRangeNo(unsigned long *set, long count, unsigned long *number,
                                                  long *index);
NUVKIT_API unsigned long NUVCALL T_SeekRangeNo(unsigned long *set, long count, unsigned long *number, long *index,
                                               unsigned long skip);
NUVKIT_API int NUVCALL T_EnumRangeNo(unsigned long *set, long count,
                                     int (NUVCALL *callback)(void *context, unsigned long number), void *context);
NUVKIT_API int NUVCALL T_CheckRangeNo(unsigned long *set, long count, unsigned long number, int empty);
NUVKIT_API int NUVCALL T_CheckSortedRangeNo(unsigned long *set, long count, unsigned long number, int empty);
NUVKIT_API int NUVCALL T_GetMaxMinRangeNo(unsigned long *set, long count, unsigned long *max, unsigned long *min);
NUVKIT_API unsigned long NUVCALL T_GetMaxRangeNo(unsigned long *set, long count);
NUVKIT_API unsigned long NUVCALL T_GetMinRangeNo(unsigned long *set, long count);

/* Sorting of fixed-size elements in place. The comparison gets the caller's
 * context; the comparison (T_SortCompare)-1 takes the elements as pointers to
 * texts and orders them with TSTRCMP. The heap is a max-heap numbered from 1. */
typedef int (NUVCALL *T_SortCompare)(const void *a, const void *b, void *context);

NUVKIT_API void NUVCALL T_QuickSort(void *base, unsigned int count, unsigned int width, T_SortCompare compare,
                                    void *context);
NUVKIT_API void NUVCALL T_HSortBuild(void *base, unsigned int count, unsigned int width, T_SortCompare compare,
                                     void *context);
/* mode > 0: a new element was placed after the `count` heap elements;
 * mode 0: the first element was replaced; mode < 0: the first was taken. */
NUVKIT_API void NUVCALL T_HSortRenew(void *base, unsigned int count, unsigned int width, int mode,
                                     T_SortCompare compare, void *context);
NUVKIT_API int  NUVCALL T_HSortCheck(void *base, unsigned int count, unsigned int width, T_SortCompare compare,
                                     void *context);
NUVKIT_API void NUVCALL T_HSortEject(void *base, unsigned int count, unsigned int width, T_SortCompare compare,
                                     void *context);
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

NUVKIT_API void NUVCALL T_CatalogInit(void);
NUVKIT_API int  NUVCALL T_CatalogOpen(tagS_CataDesc *catalog, unsigned int size, unsigned int block,
                                      unsigned long base);
NUVKIT_API int  NUVCALL T_CatalogWrite(tagS_CataDesc *catalog, unsigned long number, unsigned char *data,
                                       unsigned int length);
/* Returns the record's length (0 absent, -1 error) and points *record at it; a
 * record of several pieces is returned in the descriptor's buffer, valid until
 * the next read. With create, a missing fixed-size record is made zero-filled
 * and returned with length 0. */
NUVKIT_API int  NUVCALL T_CatalogRead(tagS_CataDesc *catalog, unsigned long number, int create,
                                      const unsigned char **record);
NUVKIT_API void NUVCALL T_CatalogClose(tagS_CataDesc *catalog);

/* ==== buffered files, lines and profiles ============================ */

/* Buffered file handle with 64-bit offsets; opened by T_CreateFile,
 * T_OpenFile or T_AppendFile and released by T_CloseFile. Modes: 0 read-write,
 * 1 read-only, 2 read-write random, 3 read-only random, 4 read-only sequential,
 * 5 read-write temporary. */
typedef struct tagHTFILE tagHTFILE;

/* Called when a write fails on a full disk: < 0 gives up, 0 retries at once,
 * n > 0 retries after n seconds. */
typedef int (NUVCALL *T_FileRewriteHook)(void *context);
/* Called between chunks of a long read with the percentage and the bytes read:
 * > 0 goes on, 0 stops quietly, < 0 fails the read. */
typedef int (NUVCALL *T_FileProgress)(void *context, int percent, unsigned int done);

NUVKIT_API tagHTFILE *NUVCALL T_CreateFile(char const *path, unsigned int mode, int memory,
                                           char const *file, int line);
NUVKIT_API tagHTFILE *NUVCALL T_OpenFile(char const *path, unsigned int mode, int memory,
                                         char const *file, int line);
NUVKIT_API tagHTFILE *NUVCALL T_AppendFile(char const *path, unsigned int mode, int memory,
                                           char const *file, int line);
NUVKIT_API int  NUVCALL T_CloseFile(tagHTFILE *handle);
NUVKIT_API void NUVCALL T_AutoDeleteFile(tagHTFILE *handle, int on);
NUVKIT_API int  NUVCALL T_FlushFile(tagHTFILE *handle, int toDisk);
NUVKIT_API unsigned long NUVCALL T_ReadFile(tagHTFILE *handle, void *buffer, unsigned long count, int exact);
NUVKIT_API unsigned long NUVCALL T_WriteFile(tagHTFILE *handle, void const *buffer, unsigned long count);
NUVKIT_API int  NUVCALL T_ReadFileChar(tagHTFILE *handle);
NUVKIT_API int  NUVCALL T_WriteFileChar(tagHTFILE *handle, int byte);
NUVKIT_API int  NUVCALL T_SeekFile(tagHTFILE *handle, unsigned __int64 position);
NUVKIT_API int  NUVCALL T_SeekFileFore(tagHTFILE *handle, unsigned __int64 distance);
NUVKIT_API int  NUVCALL T_SeekFileBack(tagHTFILE *handle, unsigned __int64 distance);
NUVKIT_API int  NUVCALL T_SeekFileEnd(tagHTFILE *handle);
NUVKIT_API int  NUVCALL T_GetFileOffset(tagHTFILE *handle, unsigned __int64 *offset);
NUVKIT_API int  NUVCALL T_GetFileOffsetEx(tagHTFILE *handle, unsigned long *offset, unsigned long limit);
NUVKIT_API int  NUVCALL T_TruncateFile(tagHTFILE *handle, unsigned __int64 size, int now);
NUVKIT_API int  NUVCALL T_EndOfFile(tagHTFILE *handle);
NUVKIT_API int  NUVCALL T_FileError(tagHTFILE *handle);
NUVKIT_API void NUVCALL T_OverflowFile(tagHTFILE *handle);
NUVKIT_API char const *NUVCALL T_GetFileName(tagHTFILE *handle);
NUVKIT_API char *NUVCALL T_DuplicateFileName(tagHTFILE *handle);
NUVKIT_API int  NUVCALL T_GetFilePathLength(tagHTFILE *handle);
NUVKIT_API void NUVCALL T_GetFilePath(tagHTFILE *handle, char *out);
NUVKIT_API int  NUVCALL T_GetFileSuffixOffset(tagHTFILE *handle);
NUVKIT_API int  NUVCALL T_SetFileCache(tagHTFILE *handle, unsigned long size);
NUVKIT_API int  NUVCALL T_TryCacheFile(tagHTFILE *handle, unsigned long limit, T_FileProgress progress,
                                       void *context);
NUVKIT_API int  NUVCALL T_BackcacheFile(tagHTFILE *handle, unsigned __int64 position, unsigned long size);
NUVKIT_API void NUVCALL T_SwicthReadCache(tagHTFILE *handle, int on);
NUVKIT_API void NUVCALL T_SetRewriteHook(tagHTFILE *handle, T_FileRewriteHook hook, void *context);
NUVKIT_API unsigned int NUVCALL T_GetFileOpenLimit(void);
NUVKIT_API void NUVCALL T_UseLowLevelFile(int use);
/* Starts the memory file system once per process for the memory flag of the
 * open functions: method null or "" default source, "AWE" physical pages,
 * "RAM" heap, any other text the path of a backing file. */
NUVKIT_API int  NUVCALL T_StartupMFS(unsigned long size_kib, unsigned long block_size, char const *method);
NUVKIT_API void NUVCALL T_CleanupMFS(void);

/* Lines: the line feed is consumed and carriage returns are dropped. Results
 * are the bytes stored + 1 (an empty line gives 1), 0 at the end or on failure.
 * complete (may be null) is 0 when the buffer filled before the line ended. */
NUVKIT_API unsigned NUVCALL T_ReadFileLine(tagHTFILE *handle, char *buffer, int size, int *complete);
/* As T_ReadFileLine; a line ending in a backslash of its own continues on the next. */
NUVKIT_API unsigned NUVCALL T_ReadFileLineEx(tagHTFILE *handle, char *buffer, int size, int *complete,
                                             unsigned int charset);
NUVKIT_API unsigned NUVCALL T_WriteFileLine(tagHTFILE *handle, char const *text);
NUVKIT_API unsigned NUVCALL T_WriteFileLineEx(tagHTFILE *handle, char const *text, int lineEnd);

/* Profiles: [section] heads and key = value items, "#" comments. Readers copy
 * the lines they skip to copy (may be null); faults record 17459 or 17460
 * naming the line. T_ReadProfileItem stores key and value one after the other
 * and sets *size to the offset of the value; 1 text, 2 boolean, 3 number. */
NUVKIT_API int  NUVCALL T_ReadProfileSect(tagHTFILE *handle, char *name, int size, tagHTFILE *copy);
NUVKIT_API int  NUVCALL T_SeekProfileSect(tagHTFILE *handle, char const *name);
NUVKIT_API int  NUVCALL T_ReadProfileItem(tagHTFILE *handle, char *buffer, int *size, int *boolean,
                                          unsigned long *number, tagHTFILE *copy);
NUVKIT_API int  NUVCALL T_SaveProfileSite(tagHTFILE *handle);
NUVKIT_API int  NUVCALL T_SeekProfileSite(tagHTFILE *handle);
NUVKIT_API void NUVCALL T_SetProfileError(tagHTFILE *handle, unsigned long code);

/* ==== memory file system ============================================ */

/* Files held in memory blocks and written to disk behind the caller by a
 * writer thread once nobody has them open. Sources: 1 heap, 2 physical pages
 * (needs the lock-memory privilege), 4 a backing file at path. */
NUVKIT_API int NUVCALL T_MFSStartup(unsigned long size_kib, unsigned long block_size, char const *path,
                                    unsigned long source);
NUVKIT_API int NUVCALL T_MFSCheckActive(void);
NUVKIT_API int NUVCALL T_MFSCleanup(void);
NUVKIT_API unsigned long NUVCALL T_MFSFreeMemoySize(void);

/* Handle of an open memory file; T_MFSCloseFile releases it. */
typedef struct tagMFSFILE tagMFSFILE;

NUVKIT_API tagMFSFILE *NUVCALL T_MFSCreateFile(char const *name);
NUVKIT_API tagMFSFILE *NUVCALL T_MFSOpenFile(char const *name, int must_exist, int read_only);
NUVKIT_API tagMFSFILE *NUVCALL T_MFSAppendFile(char const *name);
NUVKIT_API int NUVCALL T_MFSCloseFile(tagMFSFILE *handle);
NUVKIT_API int NUVCALL T_MFSDeleteFile(char const *name);
NUVKIT_API unsigned long NUVCALL T_MFSReadFile(tagMFSFILE *handle, void *buffer, unsigned long count);
NUVKIT_API unsigned long NUVCALL T_MFSWriteFile(tagMFSFILE *handle, void const *buffer, unsigned long count);
NUVKIT_API int NUVCALL T_MFSSeekFile(tagMFSFILE *handle, unsigned __int64 position);
NUVKIT_API int NUVCALL T_MFSSeekFileFore(tagMFSFILE *handle, unsigned __int64 distance);
NUVKIT_API int NUVCALL T_MFSSeekFileBack(tagMFSFILE *handle, unsigned __int64 distance);
NUVKIT_API int NUVCALL T_MFSSeekFileEnd(tagMFSFILE *handle);
NUVKIT_API int NUVCALL T_MFSGetFileOffset(tagMFSFILE *handle, unsigned __int64 *offset);
NUVKIT_API int NUVCALL T_MFSGetFileSize(tagMFSFILE *handle, unsigned __int64 *size);
NUVKIT_API int NUVCALL T_MFSEndOfFile(tagMFSFILE *handle);
NUVKIT_API int NUVCALL T_MFSFileError(tagMFSFILE *handle);
NUVKIT_API int NUVCALL T_MFSTruncateFile(tagMFSFILE *handle, unsigned __int64 size, int now);
NUVKIT_API int NUVCALL T_MFSCompareFiles(char const *first, char const *second);

/* ==== paths, directories and file operations ======================== */

/* Directory enumerator: entries of one directory filtered by a wildcard pattern
 * (upper-cased, "*" and "?") and by kind. Opaque; T_FindDirClose frees it. */
typedef struct tagHTDIR tagHTDIR;
typedef int (NUVCALL *T_PathCallback)(void *context, const char *path);

NUVKIT_API tagHTDIR   *NUVCALL T_FindDirOpen(const char *dir, const char *pattern, int want_files, int want_dirs);
NUVKIT_API int         NUVCALL T_FindDirReset(tagHTDIR *dir, const char *pattern, int want_files, int want_dirs);
NUVKIT_API const char *NUVCALL T_FindDirFirst(tagHTDIR *dir);
NUVKIT_API const char *NUVCALL T_FindDirNext(tagHTDIR *dir);
NUVKIT_API void        NUVCALL T_FindDirClose(tagHTDIR *dir);

NUVKIT_API int         NUVCALL T_GetFileNamePathLength(const char *path);
NUVKIT_API void        NUVCALL T_GetFileNamePath(char *out, const char *path);
NUVKIT_API int         NUVCALL T_GetFileNameSuffixOffset(const char *path);
NUVKIT_API void        NUVCALL T_AppendSubdirSymbol(char *path, int force);
NUVKIT_API void        NUVCALL T_DeappendSubdirSymbol(char *path);
NUVKIT_API const char *NUVCALL T_CorrectSubdirSymbol(char *path);
NUVKIT_API int         NUVCALL T_IsAbsoluteDevice(const char *path);

NUVKIT_API int   NUVCALL T_IsValidFilePath(const char *path, unsigned long code);
NUVKIT_API int   NUVCALL T_IsValidFileName(const char *path);
NUVKIT_API int   NUVCALL T_GetFileFullPath(const char *path, char *out);
NUVKIT_API char *NUVCALL T_GetCurrentDir(char *buffer, int size);
NUVKIT_API char *NUVCALL T_GetParentDir(char *buffer, int size);
NUVKIT_API int   NUVCALL T_ChangeDir(const char *dir);
NUVKIT_API int   NUVCALL T_GotoProgramDir(const char *path);
NUVKIT_API int   NUVCALL T_CreateDir(const char *dir, int unused);
NUVKIT_API int   NUVCALL T_RemoveDir(const char *dir);
NUVKIT_API int   NUVCALL T_CleanseDir(const char *dir);
NUVKIT_API int   NUVCALL T_DeleteFile(const char *path);
NUVKIT_API int   NUVCALL T_DeleteFiles(const char *dir, const char *pattern);
NUVKIT_API int   NUVCALL T_SearchFiles(const char *dir, const char *pattern, T_PathCallback callback, void *context);
NUVKIT_API int   NUVCALL T_TravelDir(const char *dir, T_PathCallback callback, void *context);
NUVKIT_API int   NUVCALL T_IsSameFilePath(const char *a, const char *b);
NUVKIT_API int   NUVCALL T_IsSameFileName(const char *a, const char *b);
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

NUVKIT_API int  NUVCALL T_CopyFile(const char *source, char *target, int target_size, int streamed);
NUVKIT_API int  NUVCALL T_CloneFile(const char *source, const char *target);
NUVKIT_API int  NUVCALL T_MoveFile(const char *source, const char *target);
NUVKIT_API int  NUVCALL T_RenameFile(const char *old_name, const char *new_name);
NUVKIT_API int  NUVCALL T_ReplaceFiles(char **new_files, char **old_files, int count, char **backups);
NUVKIT_API int  NUVCALL T_DuplicateFiles(const char *source, const char *target, const char *pattern, int create,
                                         T_CopyFilter filter);
NUVKIT_API int  NUVCALL T_DuplicateDir(const char *source, const char *target, T_CopyFilter filter, int must_be_new);
NUVKIT_API void NUVCALL T_ContrastFile(const char *a, const char *b, tagS_ContrastFile *result);
NUVKIT_API int  NUVCALL T_SetFileTime(const char *target, const char *source);
NUVKIT_API unsigned long NUVCALL T_GetFileDeviceFree(const char *path, unsigned long *free_clusters,
                                                     unsigned long *bytes_per_cluster);
NUVKIT_API int  NUVCALL T_GetFileDeviceList(int line_form, char **list);
NUVKIT_API int  NUVCALL T_IsSameFileDevice(const char *a, const char *b);
NUVKIT_API int  NUVCALL T_DownloadToFile(const char *path, const void *buffer, unsigned int count);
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

/* code: 0 records nothing when the entry is missing, 0xFFFFFFFF stands for 17485. */
NUVKIT_API int NUVCALL T_GetFileStatus(char const *path, tagS_FileStatus *status, unsigned long code);
NUVKIT_API int NUVCALL T_GetFileSize(char const *path, unsigned __int64 *size);
NUVKIT_API unsigned long NUVCALL T_GetFileSizeEx(char const *path, unsigned long limit);
NUVKIT_API int NUVCALL T_SetFileSize(char const *path, unsigned __int64 size);

/* ==== temporary, log and console files ============================== */

/* Replaces the built-in search for the temporary or the log folder: > 0 the
 * hook filled the buffer, < 0 fails the call, 0 goes on with the search. */
typedef int (NUVCALL *T_PathHook)(char *buffer, unsigned int size);

NUVKIT_API T_PathHook NUVCALL T_SetTempFilePathHook(T_PathHook hook);
NUVKIT_API T_PathHook NUVCALL T_SetLogFilePathHook(T_PathHook hook);
/* The folder with a final backslash, in a buffer of the calling thread that
 * the next call of either function overwrites; null on failure. */
NUVKIT_API const char *NUVCALL T_GetTempFilePath(unsigned int size);
NUVKIT_API const char *NUVCALL T_GetLogFilePath(unsigned int size);
/* A name that no file has yet, in dir (null: the temporary folder; "": no
 * folder). The file itself is not created. */
NUVKIT_API int NUVCALL T_MakeTempFileName(char *out, int size, const char *dir);
NUVKIT_API int NUVCALL T_MakeTempFileNameEx(char *out, int size, const char *suffix, const char *dir);
/* Runs the command and opens what it wrote on standard output, read-only;
 * with delete_on_close the file goes when the handle is closed. */
NUVKIT_API tagHTFILE *NUVCALL T_GetStdoutFile(const char *command, const char *arguments, int delete_on_close,
                                              const char *file, int line);
/* Reads a line from standard input without leading and trailing white space:
 * the count of its characters (also those that did not fit), -1 at the end.
 * unquote drops a pair of double quotes around a line that fit. */
NUVKIT_API long NUVCALL T_InputConsoleLine(char *buffer, int size, int unquote);
/* 1 when the text looks like a URL rather than a local path. */
NUVKIT_API int NUVCALL T_CheckURLName(const char *text);
/* Fetches the document into a new temporary file named in out: through the
 * URL fetchers first, else as a "file:" URL or a local path. */
NUVKIT_API int NUVCALL T_GetURLFile(const char *url, char *out, int size);

/* ==== time functions ================================================ */

/* Times are unsigned seconds since 1970-01-01 00:00:00 UTC; 0 means now.
 * struct tm is filled in the library's convention: tm_mon 1..12, tm_year the
 * full year, tm_wday 1..7 with Sunday = 7, tm_yday 1..366.
 * ts_*: the runtime's conversion in the system zone (tm_isdst as it sets it).
 * t_*:  the library's own calendar in its fixed zone (UTC+8 until t_tzset);
 *       tm_isdst is always -1. Text buffers take 26 bytes. */
NUVKIT_API void          NUVCALL ts_localtime(unsigned long time, struct tm *tm);
NUVKIT_API void          NUVCALL ts_gmtime(unsigned long time, struct tm *tm);
NUVKIT_API unsigned long NUVCALL ts_mktime(const struct tm *tm);
NUVKIT_API void          NUVCALL ts_ctime(unsigned long time, char *buffer);
NUVKIT_API void          NUVCALL ts_asctime(unsigned long time, int local, char *buffer);

/* zone: "E<hours>" (0..12) or "W<hours>" (1..12), letters in either case;
 * null or empty derives the zone from the system's. The integers are unused. */
NUVKIT_API void          NUVCALL t_tzset(const char *zone, int unused1, int unused2, int unused3);
NUVKIT_API int           NUVCALL t_localtime(unsigned long time, struct tm *tm); /* day of year */
NUVKIT_API void          NUVCALL t_gmtime(unsigned long time, struct tm *tm);
NUVKIT_API unsigned long NUVCALL t_mktime(const struct tm *tm);
NUVKIT_API void          NUVCALL t_asctime(unsigned long time, int local, char *buffer);
NUVKIT_API void          NUVCALL t_ctime(unsigned long time, char *buffer);
/* strtok with the runtime's per-thread position; null when context is null. */
NUVKIT_API char         *NUVCALL t_strtok(char *text, const char *delimiters, char **context);
/* Per-thread generator; a seed other than 1 is applied and then set to 1. */
NUVKIT_API int           NUVCALL t_rand(unsigned int *seed);
NUVKIT_API void          NUVCALL t_sleep(unsigned long milliseconds);

/* ==== dynamic libraries and system information ====================== */

typedef void (NUVCALL *T_DllProc)(void);

/* Loading by name (the system's search rules); failures leave an error record. */
NUVKIT_API HMODULE   NUVCALL T_DllOpen(const char *name);
NUVKIT_API void     *NUVCALL T_DllAttach(HMODULE module, const char *symbol);
NUVKIT_API T_DllProc NUVCALL T_DllLink(HMODULE module, const char *symbol);
NUVKIT_API void      NUVCALL T_DllClose(HMODULE module);
/* File name of the library called name, or (name null or empty) of the module
 * that holds address. Cut to size - 1 characters; returns the length the system
 * reports, -1 on failure. */
NUVKIT_API long      NUVCALL T_DllTrace(const void *address, const char *name, char *buffer, unsigned int size);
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

/* Shared processor statistics under key: the server process samples the load
 * once a minute into the file "T<key>SH.CPU" of SHARE_MEMORY_PATH (else the
 * temporary folder); clients map the samples of a running server. 1 on success. */
NUVKIT_API int           NUVCALL T_StartCPUStatistics(unsigned long key, int server);
/* Stops this process's sampler, unmaps the samples and deletes the file. */
NUVKIT_API void          NUVCALL T_CloseCPUStatistics(void);
/* 1 when the readings were taken, 0 when the system query failed (17456); loads
 * and times are 0 while no statistics run. */
NUVKIT_API int           NUVCALL T_GetSystemUsageInfo(tagS_UsageInfo *info);
NUVKIT_API unsigned long NUVCALL T_GetProcessorAmount(void);   /* 0 when unreadable */
NUVKIT_API unsigned long NUVCALL T_GetMemoryTotalSize(void);   /* MiB, 0 when unreadable */
/* Name of the operating system, cut to size - 1 characters; 0 on failure. */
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

/* Loads the registry once; later calls return 1 without reading a profile. */
NUVKIT_API int       NUVCALL T_OEMLoadLib(const char *profile);
/* Used length of the environment block (0 empty, -1 failure); *block (may be
 * null) receives the block, or null when it is empty. */
NUVKIT_API int       NUVCALL T_OEMLoadEnv(const char *profile, const char **block);
NUVKIT_API int       NUVCALL T_OEMFilterExist(const char *format, const char *path);
/* charset: a name, or the pointer values 0 to 3 for "ENGLISH", "GB", "BIG5",
 * "UTF8". 1 extracted, 0 not extracted (no filter, an empty output, or with
 * quiet a failure the filter reported), -1 failure. Without a filter, and after
 * a failure, the output is deleted. */
NUVKIT_API int       NUVCALL T_OEMFilterDoc(const char *format, const char *source, const char *output,
                                            const char *charset, int quiet);
/* 1 fetched, 0 no fetcher for the URL (or an empty output), -1 failure. */
NUVKIT_API int       NUVCALL T_OEMGetURLFile(const char *url, const char *output);
NUVKIT_API T_DllProc NUVCALL T_OEMImportFunc(const char *identity, const char *name);
NUVKIT_API void      NUVCALL T_OEMFreeLib(void);
/* ==== named objects, processes and pipes ============================ */

/* Named events, mutexes and semaphores shared between processes. Names are
 * used as given: put T_GetSynobjectPrefix() in front for names seen across
 * sessions. Objects are open to the processes of the creating user. renew:
 * the object must be new (an existing one fails with 17442). Close the
 * handles with CloseHandle. */
typedef HANDLE (NUVCALL *T_SynobjectHook)(void *context, char *operation, char *name, long first, long second);

/* The hook creates or opens objects for a process that may not do it itself.
 * Creation goes through it when SERVE_CREATE_SYNO is "TRUE" at installation;
 * openings refused (5) or not found (2) always ask it. Null removes it. */
NUVKIT_API void   NUVCALL T_SetSynobjectHook(T_SynobjectHook hook, void *context);
NUVKIT_API HANDLE NUVCALL T_CreateEvent(char *name, int manual, int initial, int renew);
NUVKIT_API HANDLE NUVCALL T_CreateMutex(char *name, int renew);   /* not owned */
NUVKIT_API HANDLE NUVCALL T_CreateSemaphore(char *name, long initial, long maximum, int renew);
NUVKIT_API HANDLE NUVCALL T_OpenEvent(char *name, unsigned long access);
NUVKIT_API HANDLE NUVCALL T_OpenMutex(char *name, unsigned long access);
NUVKIT_API HANDLE NUVCALL T_OpenSemaphore(char *name, unsigned long access);
NUVKIT_API char const *NUVCALL T_GetSynobjectPrefix(void);  /* "Global\\" or "" */

/* Anonymous pipes (default security). Writes send every byte and reads wait
 * for exactly size bytes: 1, or 0 with 17491 / 17492 / 17493 (a read that
 * meets the end of the data fails). T_ClosePipe closes either end. */
NUVKIT_API int  NUVCALL T_CreatePipe(void **read, void **write);
NUVKIT_API int  NUVCALL T_WritePipe(void *handle, void *data, unsigned int size);
NUVKIT_API int  NUVCALL T_ReadPipe(void *handle, void *buffer, unsigned int size);
NUVKIT_API void NUVCALL T_ClosePipe(void *handle);
NUVKIT_API int  NUVCALL T_SupportPipe(void);

/* Debug privilege: the first call 1 or -1, later calls the outcome as 1 or 0. */
NUVKIT_API int    NUVCALL T_BoostupProcessRight(void);
/* OpenProcess; refused access is tried once more with the debug privilege. */
NUVKIT_API HANDLE NUVCALL T_OpenProcessHandle(unsigned long access, int inherit, unsigned long pid);
/* Lets every user's processes wait for and query the process (pid 0: this one). */
NUVKIT_API int    NUVCALL T_EnableProcessAccess(unsigned long pid);
/* Exit code 0: 1 ended, -1 not opened or not ended, 0 for pid 0. */
NUVKIT_API int    NUVCALL T_TerminateProcess(unsigned long pid);
/* 1 running (or refused to us), 0 ended or unknown. */
NUVKIT_API int    NUVCALL T_CheckProcessActive(unsigned long pid);
/* Program file name without folder and extension, cut to size - 1 bytes of
 * whole characters; empty when it cannot be found. */
NUVKIT_API void   NUVCALL T_GetProcessProgram(unsigned long pid, char *name, unsigned int size);
/* Starts a copy of the current program with option added and waits while the
 * flag file (created here) exists: the copy deletes it once it runs. Returns
 * argc in the copy (option among the arguments), 0 started, -2 the copy ended
 * without deleting the flag, -1 failed. */
NUVKIT_API int    NUVCALL T_BootProcessOffline(int argc, char **argv, char *flagfile, char *option);
/* COMSPEC (or cmd.exe) /c command: its exit code, -1 when not started; a null
 * command asks whether an interpreter is there. */
NUVKIT_API int    NUVCALL T_RunShellCommand(char *command);

/* Interval clocks; processor time of this process in seconds (rounded) and,
 * when seconds is given, exactly. */
NUVKIT_API unsigned __int64 NUVCALL T_GetMillisecondTime(void);
NUVKIT_API unsigned __int64 NUVCALL T_GetMicrosecondTime(void);
NUVKIT_API unsigned long    NUVCALL T_GetProcessTimeCost(float *seconds);

/* ==== shared memory and token service ================================ */

/* Shared regions: growable arrays of units of one size, named by a key, kept
 * in files "T<key>SH" of SHARE_MEMORY_PATH (else the temporary folder) and
 * mapped by every process that opens them. Usable once the token service has
 * started in the process. Pointers from T_MemShareSeek stay valid until an
 * append by any process makes this one map the region again. */
typedef struct tagHTSHARE tagHTSHARE;

NUVKIT_API tagHTSHARE *NUVCALL T_MemShareCreate(unsigned long key, unsigned int units, unsigned int size);
NUVKIT_API tagHTSHARE *NUVCALL T_MemShareOpen(unsigned long key, unsigned int size);
NUVKIT_API void *NUVCALL T_MemShareSeek(tagHTSHARE *handle, unsigned int index);
NUVKIT_API void  NUVCALL T_MemShareUnseek(tagHTSHARE *handle, int all);
NUVKIT_API int   NUVCALL T_MemShareRead(tagHTSHARE *handle, void *buffer, unsigned int index, unsigned int count);
NUVKIT_API int   NUVCALL T_MemShareWrite(tagHTSHARE *handle, void *buffer, unsigned int index, unsigned int count);
NUVKIT_API int   NUVCALL T_MemShareAppend(tagHTSHARE *handle, unsigned int count);
NUVKIT_API void  NUVCALL T_MemShareClose(tagHTSHARE *handle);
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

NUVKIT_API int  NUVCALL T_StartupTokenService(unsigned long key, int places);
NUVKIT_API void NUVCALL T_CleanupTokenService(void);
NUVKIT_API int  NUVCALL T_CheckTokenService(int quick);
NUVKIT_API int  NUVCALL T_RemoveTokenService(unsigned long key);
NUVKIT_API int  NUVCALL T_CorrelateTokenService(unsigned long key, unsigned long pid);
/* Count of tokens and a new array of them (T_MemFree); 0 none, -1 failure. */
NUVKIT_API int  NUVCALL T_ExportTokenService(unsigned long key, tagS_TokenInfo **list);
/* Tokens the thread still holds (the last one's class and id stored): closed,
 * or with keep only released. None held: minus the count of stray releases. */
NUVKIT_API int  NUVCALL T_FreeLeakedTokens(int keep, unsigned long *cls, unsigned long *id);

NUVKIT_API int  NUVCALL T_OpenToken(unsigned long cls, unsigned long id);
NUVKIT_API int  NUVCALL T_HoldToken(unsigned long cls, unsigned long id);
NUVKIT_API int  NUVCALL T_HoldMultipleTokens(unsigned long cls, unsigned long id, int writer);
NUVKIT_API int  NUVCALL T_HoldMultipleTokensEx(unsigned long thread, unsigned long cls, unsigned long id, int writer);
NUVKIT_API void NUVCALL T_ReleaseToken(unsigned long cls, unsigned long id);
NUVKIT_API void NUVCALL T_ReleaseMultipleTokens(unsigned long cls, unsigned long id, int writer);
NUVKIT_API void NUVCALL T_ReleaseMultipleTokensEx(unsigned long thread, unsigned long cls, unsigned long id,
                                                  int writer);
NUVKIT_API void NUVCALL T_ResetToken(unsigned long cls, unsigned long id);
NUVKIT_API void NUVCALL T_CloseToken(unsigned long cls, unsigned long id);
/* 1 open anywhere, 0 not, -1 failure. */
NUVKIT_API int  NUVCALL T_CheckToken(unsigned long cls, unsigned long id);

NUVKIT_API int  NUVCALL T_OpenLiteToken(unsigned long id);
NUVKIT_API int  NUVCALL T_HoldLiteToken(unsigned long id);
NUVKIT_API int  NUVCALL T_HoldLiteMultipleTokens(unsigned long id, int writer);
NUVKIT_API void NUVCALL T_ReleaseLiteToken(unsigned long id);
NUVKIT_API void NUVCALL T_ReleaseLiteMultipleTokens(unsigned long id, int writer);
NUVKIT_API void NUVCALL T_ResetLiteToken(unsigned long id);
NUVKIT_API void NUVCALL T_CloseLiteToken(unsigned long id);
NUVKIT_API int  NUVCALL T_CheckLiteToken(unsigned long id);

#ifdef __cplusplus
}
#endif

#endif /* NUVKIT32_H */
