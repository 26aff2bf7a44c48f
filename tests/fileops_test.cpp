/*
 * Checks what the library reports about a file's kind, mode and size, and which error it records
 * when a query fails. Files come from make_file in the system's temporary directory, and the tests
 * delete them at their end. The last error is state shared between calls, so tests clear or preset
 * it before a call whose effect on it matters.
 */
#include <string>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

// GetTempPathA ends its result with a backslash, so callers append a name directly.
std::string temp_dir()
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return dir;
}

// The process id in the name keeps test runs going on at the same time apart. CREATE_ALWAYS
// empties a leftover of the same name, and size 0 skips the write.
std::string make_file(const std::string &name, size_t size)
{
    const std::string path = temp_dir() + std::to_string(GetCurrentProcessId()) + "_" + name;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string bytes(size, 'x');
    DWORD n;
    if (size) WriteFile(h, bytes.data(), static_cast<DWORD>(size), &n, nullptr);
    CloseHandle(h);
    return path;
}

TEST(FileStatus, KindsAndModes)
{
    const std::string file = make_file("st.txt", 10), exe = make_file("st.EXE", 1);
    const std::string ro = make_file("st_ro.txt", 3);
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    std::string dir = temp_dir();

    struct Case { std::string path; unsigned mode; unsigned long long size; };
    // The low bits are Unix permissions: 0x180 | 0x30 | 0x6 is octal 666, the exe row is 777 and
    // the read-only row 444. The exe holds a single x, so its execute bits come from the suffix,
    // in whatever case.
    const Case cases[] = {
        {file, 0x8000 | 0x180 | 0x30 | 0x6, 10},
        {exe, 0x8000 | 0x1C0 | 0x38 | 0x7, 1},
        {ro, 0x8000 | 0x100 | 0x20 | 0x4, 3},
        {dir, 0x4000 | 0x1C0 | 0x38 | 0x7, 0},                  // trailing separator removed
        {dir.substr(0, dir.size() - 1), 0x4000 | 0x1C0 | 0x38 | 0x7, 0},
        {dir.substr(0, 3), 0x4000 | 0x1C0 | 0x38 | 0x7, 0},     // a drive root stays the root
    };
    for (const Case &c : cases) {
        tagS_FileStatus st;
        ASSERT_EQ(T_GetFileStatus(c.path.c_str(), &st, 0), 1) << c.path;
        EXPECT_EQ(st.mode, c.mode) << c.path;
        if (!(c.mode & 0x4000)) {
            EXPECT_EQ(st.size, c.size);
        }
        EXPECT_EQ(st.links, 1);
        // Drives count from A as 0, so C: gives 2.
        EXPECT_EQ(st.device, static_cast<unsigned>(toupper(dir[0]) - 'A'));
        // The flags must agree with the mode bits: 0x80 is the owner's write bit, 0x40 the execute
        // bit.
        EXPECT_EQ(st.isDirectory, (c.mode & 0x4000) != 0);
        EXPECT_EQ(st.isRegular, (c.mode & 0x8000) != 0);
        EXPECT_EQ(st.writable, (c.mode & 0x80) != 0);
        EXPECT_EQ(st.executable, (c.mode & 0x40) != 0);
        EXPECT_GT(st.mtime, 1600000000u);
    }
    tagS_FileStatus st;
    EXPECT_EQ(T_GetFileStatus("NUL", &st, 0), 1);
    EXPECT_EQ(st.isCharDevice, 1);

    // DeleteFileA refuses a read-only file, so the attribute is reset first.
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(ro.c_str());
    DeleteFileA(file.c_str());
    DeleteFileA(exe.c_str());
}

TEST(FileStatus, MissingEntriesAndBadPaths)
{
    const std::string missing = temp_dir() + "no_such_entry_here";
    tagS_FileStatus st;
    T_ClearError();
    EXPECT_EQ(T_GetFileStatus(missing.c_str(), &st, 0), 0);
    EXPECT_EQ(T_GetLastError(), 0u);     // code 0 records nothing
    // 0xFFFFFFFF as code asks for the system's own error number.
    EXPECT_EQ(T_GetFileStatus(missing.c_str(), &st, 0xFFFFFFFF), 0);
    EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(testkit::prompt().find("no_such_entry_here"), std::string::npos);

    T_ClearError();
    EXPECT_EQ(T_GetFileStatus("", &st, 0), 0);
    EXPECT_EQ(T_GetLastError(), 0u);
    // A null path records 17400, not the code 1 passed in.
    EXPECT_EQ(T_GetFileStatus(nullptr, &st, 1), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    // 3 + 257 = 260 bytes, one more than fits into MAX_PATH together with the closing NUL.
    const std::string long_path = "C:\\" + std::string(257, 'a');
    EXPECT_EQ(T_GetFileStatus(long_path.c_str(), nullptr, 1), 0);
    EXPECT_EQ(T_GetLastError(), 17419u);
}

TEST(FileSize, SizesAndLimits)
{
    const std::string file = make_file("sz", 1000), empty = make_file("sz0", 0);
    unsigned __int64 size = 7;
    EXPECT_EQ(T_GetFileSize(file.c_str(), &size), 1);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(T_GetFileSize(file.c_str(), nullptr), 1);
    // Plants an old error so that the 0 read below proves it was cleared.
    T_SetLastError(1, "old", nullptr, 0);
    EXPECT_EQ(T_GetFileSize(empty.c_str(), &size), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(T_GetLastError(), 0u);    // an empty file clears the record

    EXPECT_EQ(T_GetFileSize(temp_dir().c_str(), &size), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(T_GetFileSizeEx(file.c_str(), 0), 1000u);
    // The second argument is the largest size accepted, and 0 selects the default. A 1000-byte
    // file exceeds 999, so the result is 0 with an error.
    EXPECT_EQ(T_GetFileSizeEx(file.c_str(), 999), 0u);
    EXPECT_EQ(T_GetLastError(), 17407u);

    // a sparse 3 GiB file: above the default limit of 0x7FFFFFFF
    ASSERT_EQ(T_SetFileSize(file.c_str(), 3ull << 30), 1);
    EXPECT_EQ(T_GetFileSizeEx(file.c_str(), 0), 0u);
    EXPECT_EQ(T_GetLastError(), 17407u);
    // 3 GiB is 3221225472, which still fits a 32-bit unsigned long and lies below the limit of
    // 4294967295.
    EXPECT_EQ(T_GetFileSizeEx(file.c_str(), 0xFFFFFFFF), 3ul << 30);
    ASSERT_EQ(T_SetFileSize(file.c_str(), 5), 1);
    EXPECT_EQ(T_GetFileSizeEx(file.c_str(), 0), 5u);
    EXPECT_EQ(T_SetFileSize(nullptr, 5), 0);
    EXPECT_EQ(T_GetLastError(), 17400u);
    EXPECT_EQ(T_SetFileSize((temp_dir() + "no_such_file").c_str(), 5), 0);
    EXPECT_NE(T_GetLastError(), 0u);
    DeleteFileA(file.c_str());
    DeleteFileA(empty.c_str());
}

} // namespace
