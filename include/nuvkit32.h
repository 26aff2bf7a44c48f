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

/* ==== text transcoding and charsubs ================================= */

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

/* ==== paths, directories and file operations ======================== */

/* ==== time functions ================================================ */

/* ==== dynamic libraries and system information ====================== */

#ifdef __cplusplus
}
#endif

#endif /* NUVKIT32_H */
