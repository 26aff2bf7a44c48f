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

#ifdef NUVKIT_BUILDING
#  define NUVKIT_API
#else
#  define NUVKIT_API __declspec(dllimport)
#endif
#define NUVCALL __cdecl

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

/* ==== numbers in text ==================================================== */

NUVKIT_API int NUVCALL T_TruncateStr(char *text, int length, unsigned int charset);
NUVKIT_API char *NUVCALL T_CopyOmittedStr(char *target, char *source, int size, unsigned int charset);

/* ==== integer compression, range sets, sorting, catalog ============= */

/* ==== buffered files, lines and profiles ============================ */

/* ==== paths, directories and file operations ======================== */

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

/* 1 when the readings were taken; loads and times are 0 while no statistics run. */
NUVKIT_API int           NUVCALL T_GetSystemUsageInfo(tagS_UsageInfo *info);
NUVKIT_API unsigned long NUVCALL T_GetProcessorAmount(void);   /* 0 when unreadable */
NUVKIT_API unsigned long NUVCALL T_GetMemoryTotalSize(void);   /* MiB, 0 when unreadable */
/* Name of the operating system, cut to size - 1 characters; 0 on failure. */
NUVKIT_API int           NUVCALL T_GetOperationSystem(char *buffer, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif /* NUVKIT32_H */
