// A plug-in library for the registry tests: document filters, URL fetchers and
// product functions whose results show what the registry handed them.
#include <windows.h>

#include <string>

#define PLUGIN extern "C" __declspec(dllexport)

// On 32-bit x86 a stdcall function removes its own arguments from the stack, so the signatures
// here have to match what the registry passes.
typedef void(__stdcall *Reporter)(const char *text);

namespace {

// Replaces an existing file. An empty string still creates the file and counts as success, which
// ExtractNothing depends on; a short write counts as failure.
bool write_all(const char *path, const std::string &bytes)
{
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
    return ok && done == bytes.size();
}

// Appends until a read yields 0 bytes, so the caller starts with an empty string.
bool read_all(const char *path, std::string *bytes)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) bytes->append(buffer, got);
    CloseHandle(h);
    return true;
}

} // namespace

// Writes "<charset>|<source bytes>".
PLUGIN int __stdcall ExtractText(const char *source, const char *output, const char *charset, Reporter report)
{
    std::string text;
    if (!read_all(source, &text)) {
        report("cannot open the source");
        return 0;
    }
    return write_all(output, std::string(charset) + "|" + text);
}

// Writes "other|<charset>".
PLUGIN int __stdcall ExtractOther(const char *, const char *output, const char *charset, Reporter)
{
    return write_all(output, std::string("other|") + charset);
}

// Returns 1 with an empty output, which the registry has to tell apart from a failure.
PLUGIN int __stdcall ExtractNothing(const char *, const char *output, const char *, Reporter)
{
    return write_all(output, "");
}

// The failures leave a partial output behind for the registry to remove.
PLUGIN int __stdcall ExtractRefuse(const char *, const char *output, const char *, Reporter report)
{
    write_all(output, "partial");
    report("the document is locked");
    return 0;
}

// Fails without calling the reporter, so the registry has no message to pass on and names the
// function instead.
PLUGIN int __stdcall ExtractSilently(const char *, const char *output, const char *, Reporter)
{
    write_all(output, "partial");
    return 0;
}

// The write through null raises an access violation, and volatile keeps the compiler from dropping
// it; the return is not reached.
PLUGIN int __stdcall ExtractCrash(const char *, const char *output, const char *, Reporter)
{
    write_all(output, "partial");
    *static_cast<int volatile *>(nullptr) = 1;
    return 1;
}

// Does nothing; it gives the TRACER setting a name that can be resolved.
PLUGIN void __stdcall TraceFilter(const char *) {}

// Writes the URL it was given.
PLUGIN int __stdcall FetchCopy(const char *url, const char *output, Reporter)
{
    return write_all(output, url);
}

PLUGIN int __stdcall FetchRefuse(const char *, const char *output, Reporter report)
{
    write_all(output, "partial");
    report("host unreachable");
    return 0;
}

PLUGIN int __stdcall FetchSilently(const char *, const char *output, Reporter)
{
    write_all(output, "partial");
    return 0;
}

PLUGIN int __stdcall FetchCrash(const char *, const char *output, Reporter)
{
    write_all(output, "partial");
    *static_cast<int volatile *>(nullptr) = 1;
    return 1;
}

// This and ProductVersion differ in signature, as the registry hands out bare addresses that the
// caller casts.
PLUGIN int __stdcall ProductSum(int a, int b) { return a + b; }

PLUGIN int __stdcall ProductVersion(void) { return 7; }
