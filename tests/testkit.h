// Small helpers shared by the test suites.
#pragma once

#include <functional>
#include <string>

#include "nuvkit32.h"

namespace testkit {

// Directory of the running test program (where the DLL and helpers live), with a trailing "\".
std::string program_dir();

// Runs a helper program of the build tree with the given arguments; returns its
// exit code (or -1 when it could not start) and what it wrote on standard output.
int run_helper(const std::string &name, const std::string &arguments, std::string *output = nullptr);

// A buffer whose last byte is followed by an unreadable page: reading past it faults.
class GuardBuffer {
public:
    explicit GuardBuffer(size_t size);
    ~GuardBuffer();
    char *data() const { return data_; }
    size_t size() const { return size_; }
    // copies bytes so that they end exactly at the guard page
    char *fill(const void *bytes, size_t count);
    GuardBuffer(const GuardBuffer &) = delete;
    GuardBuffer &operator=(const GuardBuffer &) = delete;
private:
    char *base_ = nullptr;
    char *data_ = nullptr;
    size_t size_ = 0, span_ = 0;
};

// Runs fn on a new system thread, waits for it and returns its result.
unsigned long on_thread(const std::function<unsigned long()> &fn);

// A system thread running fn; join() waits and returns its result.
class Thread {
public:
    explicit Thread(std::function<unsigned long()> fn);
    ~Thread();
    unsigned long join();
    void *handle() const { return handle_; }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
private:
    std::function<unsigned long()> fn_;
    void *handle_ = nullptr;
};

// Whole files through the system's own calls, independent of the library.
std::string read_file(const std::string &path); // "<missing>" when it cannot be opened
void write_file(const std::string &path, const std::string &bytes);
long long disk_size(const std::string &path);   // -1 when missing
bool exists(const std::string &path);

// A file name of its own for each test process, removed again at the end.
class TempFile {
public:
    explicit TempFile(const char *tag = "f", const char *extension = ".bin");
    ~TempFile();
    const char *c_str() const { return path_.c_str(); }
    void write(const std::string &bytes) const { write_file(path_, bytes); }
    std::string read() const { return read_file(path_); }
    long long disk_size() const { return testkit::disk_size(path_); }
    bool exists() const { return testkit::exists(path_); }
private:
    std::string path_;
};

// The calling thread's prompt as a string.
std::string prompt();

} // namespace testkit
