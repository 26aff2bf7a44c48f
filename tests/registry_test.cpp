// The public error constants are what the modules record, and a missing file
// gives the code the header states for each call.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvkit32.h"
#include "scratchdir.h"

namespace {

struct Case {
    const char *what;
    unsigned long expected;
    std::function<void(const std::string &dir)> call; // fails and records a code
};

void expect_codes(const std::vector<Case> &cases, const std::string &dir)
{
    for (const Case &c : cases) {
        T_ClearError();
        c.call(dir);
        char prompt[256];
        EXPECT_EQ(T_GetLastError(), c.expected)
            << c.what << ": " << T_GetLastErrorPrompt(prompt, sizeof prompt);
    }
}

using ErrorConstants = Scratch;

TEST_F(ErrorConstants, ModulesRecordThePublicConstants)
{
    const std::vector<Case> cases = {
        {"lock never created", NUV_E_INVALID, [](const std::string &) { tagCRITMUTEX m = {}; T_HoldCritMutex(&m); }},
        {"allocation of 0 bytes", NUV_E_CORE_INVALID, [](const std::string &) { T_MemAlloc(0, 0); }},
        {"no room for a conversion", NUV_E_CONVERT,
         [](const std::string &) { char out[2]; T_ConvertStream("abc", 0, out, 0, sizeof out, 0); }},
        {"character that cannot be converted", NUV_E_CONVERT2,
         [](const std::string &) {
             char out[16];
             T_ConvertStream("\xe4\xb8\xad", NUV_CHARSET_UTF8, out, NUV_CHARSET_BYTES, sizeof out, TRANS_NOREPLACE);
         }},
        {"range-set separator", NUV_E_RANGESET,
         [](const std::string &) { char t[] = "5,"; long n; T_MakeRangeSet(t, &n, 1, 100); }},
        {"range-set number 0", NUV_E_RANGESET2,
         [](const std::string &) { char t[] = "0"; long n; T_MakeRangeSet(t, &n, 0, 100); }},
        {"memory file system not running", NUV_E_MFS_NOTRUNNING,
         [](const std::string &dir) { T_MFSOpenFile((dir + "\\m").c_str(), 1, 1); }},
        {"shared region before the token service", NUV_E_TOKEN_NOTSTART,
         [](const std::string &) { T_MemShareOpen(0x4E52, 4); }},
        {"token before the token service", NUV_E_TOKEN_NOTSTART, [](const std::string &) { T_HoldToken(2, 1); }},
        {"named object of another kind", NUV_E_SYNO_EXISTS,
         [](const std::string &dir) {
             const std::string name = "nuvreg" + std::to_string(GetCurrentProcessId()) + dir.substr(dir.size() - 4);
             HANDLE event = T_CreateEvent(name.c_str(), 0, 0, 0);
             T_CreateMutex(name.c_str(), 0);
             CloseHandle(event);
         }},
        {"read past the end of a pipe", NUV_E_PIPE_READ,
         [](const std::string &) {
             void *r = nullptr, *w = nullptr;
             T_CreatePipe(&r, &w);
             T_ClosePipe(w);
             char b[4];
             T_ReadPipe(r, b, sizeof b);
             T_ClosePipe(r);
         }},
        {"exact read at the end", NUV_E_FILE_READ_EXACT,
         [](const std::string &dir) {
             tagHTFILE *f = T_CreateFile((dir + "\\empty").c_str(), 0, 0, nullptr, 0);
             char b[4];
             T_ReadFile(f, b, sizeof b, 1);
             T_CloseFile(f);
         }},
    };
    expect_codes(cases, dir);
}

TEST_F(ErrorConstants, AMissingFileGivesTheCodeTheHeaderStates)
{
    const std::vector<Case> cases = {
        {"T_OpenFile", NUV_E_FILE_OPEN,
         [](const std::string &dir) { T_OpenFile((dir + "\\none").c_str(), 1, 0, nullptr, 0); }},
        {"T_AppendFile in a missing folder", NUV_E_FILE_OPEN,
         [](const std::string &dir) { T_AppendFile((dir + "\\no\\none").c_str(), 0, 0, nullptr, 0); }},
        {"T_UploadFromFile", NUV_E_FILE_OPEN,
         [](const std::string &dir) { char b[4]; T_UploadFromFile((dir + "\\none").c_str(), b, sizeof b, 0); }},
        {"T_CopyFile streamed", NUV_E_FILE_OPEN,
         [](const std::string &dir) {
             char target[260];
             lstrcpyA(target, (dir + "\\copy").c_str());
             T_CopyFile((dir + "\\none").c_str(), target, sizeof target, 1);
         }},
        {"T_CopyFile", ERROR_FILE_NOT_FOUND,
         [](const std::string &dir) {
             char target[260];
             lstrcpyA(target, (dir + "\\copy").c_str());
             T_CopyFile((dir + "\\none").c_str(), target, sizeof target, 0);
         }},
        {"T_MoveFile", ERROR_FILE_NOT_FOUND,
         [](const std::string &dir) { T_MoveFile((dir + "\\none").c_str(), (dir + "\\moved").c_str()); }},
        {"T_GetFileSize", ERROR_FILE_NOT_FOUND,
         [](const std::string &dir) { unsigned __int64 size; T_GetFileSize((dir + "\\none").c_str(), &size); }},
        {"T_SetFileSize", ERROR_FILE_NOT_FOUND,
         [](const std::string &dir) { T_SetFileSize((dir + "\\none").c_str(), 5); }},
        {"T_IsValidFilePath", ERROR_PATH_NOT_FOUND,
         [](const std::string &dir) { T_IsValidFilePath((dir + "\\no").c_str(), NUV_E_PATH_INVALID); }},
        {"T_FindDirOpen", ERROR_PATH_NOT_FOUND,
         [](const std::string &dir) { T_FindDirClose(T_FindDirOpen((dir + "\\no").c_str(), nullptr, 1, 1)); }},
        {"T_RenameFile", NUV_E_ERRNO_ENOENT,
         [](const std::string &dir) { T_RenameFile((dir + "\\none").c_str(), (dir + "\\renamed").c_str()); }},
    };
    expect_codes(cases, dir);
}

} // namespace
