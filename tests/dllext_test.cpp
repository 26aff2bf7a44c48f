/*
 * Checks loading libraries, looking up their functions, and finding the path of the module that
 * holds an address or bears a name. Paths are compared with what Windows reports for the same
 * module, and GetModuleHandleA shows whether a library is still loaded. Bad arguments give code
 * 17400 and a mark that mark_error reads from the prompt, while a library or function that cannot
 * be found leaves the Windows error code. T_ClearError between two failures keeps the first from
 * answering for the second.
 */
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

// "{<line>@dllext}#<mark>"
::testing::AssertionResult mark_error(unsigned int mark)
{
    // Only the end of the prompt is compared, for example "@dllext}#101", because the line number
    // in front of it may change.
    std::string p = prompt(), tail("@dllext}#");
    tail += std::to_string(mark);
    if (T_GetLastError() != 17400) return ::testing::AssertionFailure() << "code " << T_GetLastError();
    // The length is tested first, since the unsigned subtraction after it would wrap for a prompt
    // shorter than the tail.
    if (p.size() < tail.size() || p.compare(p.size() - tail.size(), tail.size(), tail) != 0 || p[0] != '{')
        return ::testing::AssertionFailure() << "prompt " << p;
    return ::testing::AssertionSuccess();
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string module_path(HMODULE module)
{
    char path[MAX_PATH];
    // The returned length leaves out the terminating zero, so it is the length of the string.
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, n);
}

// Its address lies in the test program itself, which gives the trace a module other than a
// library.
void function_of_this_program() {}

TEST(DllLoad, OpenLinkAndClose)
{
    // a library this process has not loaded yet: every open adds a reference
    ASSERT_EQ(GetModuleHandleA("lz32.dll"), nullptr);
    HMODULE first = T_DllOpen("lz32.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(T_DllOpen("LZ32.DLL"), first);
    T_DllClose(first);
    // Two opens and one close leave one reference. GetModuleHandleA adds none of its own, so
    // asking does not disturb the count.
    EXPECT_EQ(GetModuleHandleA("lz32.dll"), first);
    T_DllClose(first);
    EXPECT_EQ(GetModuleHandleA("lz32.dll"), nullptr);
    T_DllClose(nullptr);

    HMODULE kernel = T_DllOpen("KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(T_DllAttach(kernel, "GetTickCount"), reinterpret_cast<void *>(GetProcAddress(kernel, "GetTickCount")));
    auto tick = reinterpret_cast<DWORD(WINAPI *)()>(T_DllLink(kernel, "GetTickCount"));
    ASSERT_NE(tick, nullptr);
    EXPECT_LE(tick() - GetTickCount(), 1000u);
    T_DllClose(kernel);
    // None of the successful calls, nor closing null, may leave an error behind.
    EXPECT_EQ(T_GetLastError(), 0ul);
}

TEST(DllLoad, Failures)
{
    EXPECT_EQ(T_DllOpen(nullptr), nullptr);
    EXPECT_TRUE(mark_error(100));

    // the system's own error stands in place of the library's code
    T_ClearError();
    EXPECT_EQ(T_DllOpen("no_such_library_here.dll"), nullptr);
    EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(prompt().find("no_such_library_here.dll"), std::string::npos) << prompt();

    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    EXPECT_EQ(T_DllLink(kernel, "NoSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(prompt().find("NoSuchFunctionAnywhere"), std::string::npos) << prompt();
    // An ordinal is a small number in place of a pointer, so reading it as text for the message
    // would fault.
    EXPECT_EQ(T_DllAttach(kernel, MAKEINTRESOURCEA(65000)), nullptr);  // an ordinal: no text to quote
    EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_PROC_NOT_FOUND));

    EXPECT_EQ(T_DllAttach(nullptr, "GetTickCount"), nullptr);
    EXPECT_TRUE(mark_error(101));
    // Both lookups give the same mark, so without clearing the second check could pass on the
    // error of the first.
    T_ClearError();
    EXPECT_EQ(T_DllLink(nullptr, "GetTickCount"), nullptr);
    EXPECT_TRUE(mark_error(101));

    EXPECT_EQ(T_DllSupport(), 1);
}

TEST(DllTrace, ByAddressFindsTheModuleThatHoldsIt)
{
    struct Case { const void *address; HMODULE module; };
    HMODULE library = GetModuleHandleA("nuvkit32.dll"), kernel = GetModuleHandleA("KERNEL32.DLL");
    // A module handle is the address where the module begins, so the handle plus 1 lies inside it
    // without being the start of a function.
    const Case cases[] = {
        {reinterpret_cast<const void *>(&T_DllSupport), library},
        {reinterpret_cast<const char *>(library) + 1, library},
        {reinterpret_cast<const void *>(&function_of_this_program), GetModuleHandleA(nullptr)},
        {reinterpret_cast<const void *>(GetProcAddress(kernel, "GetTickCount")), kernel},
    };
    for (const Case &c : cases) {
        // The preset text makes sure that a matching path was really written by the call.
        char buffer[MAX_PATH] = "untouched";
        long n = T_DllTrace(c.address, nullptr, buffer, sizeof buffer);
        const std::string expected = module_path(c.module);
        EXPECT_EQ(buffer, expected);
        EXPECT_EQ(n, static_cast<long>(expected.size()));
    }
    char own[MAX_PATH];
    // An empty name counts as no name, so the address decides.
    T_DllTrace(reinterpret_cast<const void *>(&T_DllSupport), "", own, sizeof own);
    // 13 is the length of the expected ending: a backslash, 8 letters and digits, and ".dll".
    EXPECT_EQ(lower(own).substr(strlen(own) - 13), "\\nuvkit32.dll");
    EXPECT_EQ(T_GetLastError(), 0ul);
}

TEST(DllTrace, ByNameFindsASystemLibrary)
{
    char buffer[MAX_PATH];
    long n = T_DllTrace(nullptr, "KERNEL32.DLL", buffer, sizeof buffer);
    EXPECT_EQ(buffer, module_path(GetModuleHandleA("KERNEL32.DLL")));
    EXPECT_EQ(n, static_cast<long>(strlen(buffer)));
    EXPECT_EQ(lower(buffer).substr(n - 13), "\\kernel32.dll");

    // the name wins over the address, and the reference taken is released again
    ASSERT_EQ(GetModuleHandleA("lz32.dll"), nullptr);
    n = T_DllTrace(reinterpret_cast<const void *>(&T_DllSupport), "lz32.dll", buffer, sizeof buffer);
    // The ending has 9 characters here. The address passed belongs to nuvkit32.dll, so this result
    // can only come from the name.
    EXPECT_EQ(lower(buffer).substr(n - 9), "\\lz32.dll");
    EXPECT_EQ(GetModuleHandleA("lz32.dll"), nullptr);

    T_ClearError();
    EXPECT_EQ(T_DllTrace(nullptr, "no_such_library_here.dll", buffer, sizeof buffer), -1);
    EXPECT_EQ(T_GetLastError(), static_cast<unsigned long>(ERROR_MOD_NOT_FOUND));
}

TEST(DllTrace, CutBufferKeepsTheSystemLength)
{
    const std::string path = module_path(GetModuleHandleA("nuvkit32.dll"));
    char probe[4];
    // The system is asked with the same 4-byte size, so the expected value is whatever it returns
    // for a path that does not fit.
    const DWORD reported = GetModuleFileNameA(GetModuleHandleA("nuvkit32.dll"), probe, sizeof probe);

    testkit::GuardBuffer guard(4);  // a write past the 4 bytes faults
    long n = T_DllTrace(reinterpret_cast<const void *>(&T_DllSupport), nullptr, guard.data(), 4);
    EXPECT_EQ(n, static_cast<long>(reported));
    EXPECT_NE(n, -1);
    // Four bytes hold three characters and the terminating zero, for example "C:\" for a library
    // on drive C.
    EXPECT_EQ(std::string(guard.data()), path.substr(0, 3));

    testkit::GuardBuffer one(1);
    // A single byte has room for the terminating zero only, and the call still counts as a
    // success.
    EXPECT_EQ(T_DllTrace(nullptr, "KERNEL32.DLL", one.data(), 1), 1);
    EXPECT_EQ(one.data()[0], '\0');
}

TEST(DllTrace, Failures)
{
    char buffer[16] = "untouched";
    // A null buffer and a size of zero share one mark; having neither an address nor a usable name
    // has another.
    EXPECT_EQ(T_DllTrace(reinterpret_cast<const void *>(&T_DllSupport), nullptr, nullptr, 16), -1);
    EXPECT_TRUE(mark_error(102));
    T_ClearError();
    EXPECT_EQ(T_DllTrace(reinterpret_cast<const void *>(&T_DllSupport), nullptr, buffer, 0), -1);
    EXPECT_TRUE(mark_error(102));
    T_ClearError();
    EXPECT_EQ(T_DllTrace(nullptr, nullptr, buffer, sizeof buffer), -1);
    EXPECT_TRUE(mark_error(103));
    T_ClearError();
    EXPECT_EQ(T_DllTrace(nullptr, "", buffer, sizeof buffer), -1);
    EXPECT_TRUE(mark_error(103));

    // memory that belongs to no module
    void *loose = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    T_ClearError();
    EXPECT_EQ(T_DllTrace(loose, nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(T_GetLastError(), 17908ul);
    // A failed trace leaves the caller's buffer as it was.
    EXPECT_STREQ(buffer, "untouched");
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree(loose, 0, MEM_RELEASE);
}

} // namespace
