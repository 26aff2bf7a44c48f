// A scratch directory of the test's own, removed with everything below it.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "nuvkit32.h"
#include "testkit.h"

namespace {

// Gives each test a fresh empty directory under the system's temporary path. A derived fixture
// that overrides SetUp or TearDown must call the one here: first in SetUp, because dir is empty
// until then, and last in TearDown.
struct Scratch : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        // The process id separates test programs running side by side, and the counter separates
        // tests within one process. The remainder keeps that part to ten digits at most.
        dir = std::string(base) + "nuv" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(t.QuadPart % 1000000007);
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir;
    }
    void TearDown() override
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        SetCurrentDirectoryA(base); // the current directory cannot be removed
        T_RemoveDir(dir.c_str());
    }
    std::string put(const std::string &name, const std::string &content = "x")
    {
        std::string path = dir + "\\" + name;
        testkit::write_file(path, content);
        return path;
    }
    std::string mkdir(const std::string &name)
    {
        std::string path = dir + "\\" + name;
        CreateDirectoryA(path.c_str(), nullptr);
        return path;
    }
};

} // namespace
