// Writing and reading back short files through the memory flag of the file
// handle, against the same files written and read through the system's own
// file calls on disk.
#include <stdio.h>

#include <string>
#include <vector>

#include "benchkit.h"
#include "nuvkit32.h"

namespace {

std::string temp_name(int i)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "nuvbench_mfs_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(i);
}

} // namespace

int main()
{
    if (!T_StartupMFS(65536, 4096, "RAM")) {
        printf("memory file system did not start\n");
        return 1;
    }
    const std::string bytes(64 * 1024, 'm');
    std::vector<char> back(bytes.size());
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) names.push_back(temp_name(i));

    // the same names each round: files stay in memory while the writer waits for quiet
    benchkit::compare("64 KiB file written and read back, 16 files", [&] {
        for (const std::string &n : names) {
            tagHTFILE *f = T_CreateFile(n.c_str(), 0, 1, nullptr, 0);
            T_WriteFile(f, bytes.data(), static_cast<unsigned long>(bytes.size()));
            T_SeekFile(f, 0);
            T_ReadFile(f, back.data(), static_cast<unsigned long>(back.size()), 1);
            T_CloseFile(f);
        }
    }, [&] {
        for (const std::string &n : names) {
            HANDLE h = CreateFileA(n.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD done;
            WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
            SetFilePointer(h, 0, nullptr, FILE_BEGIN);
            ReadFile(h, back.data(), static_cast<DWORD>(back.size()), &done, nullptr);
            CloseHandle(h);
        }
    }, 20);

    benchkit::compare("byte-wise writes of 64 KiB", [&] {
        tagHTFILE *f = T_CreateFile(names[0].c_str(), 0, 1, nullptr, 0);
        for (char c : bytes) T_WriteFileChar(f, c);
        T_CloseFile(f);
    }, [&] {
        FILE *f = fopen(names[1].c_str(), "wb");
        for (char c : bytes) fputc(c, f);
        fclose(f);
    }, 20);

    for (const std::string &n : names) T_DeleteFile(n.c_str());
    T_CleanupMFS();
    for (const std::string &n : names) DeleteFileA(n.c_str());
    return 0;
}
