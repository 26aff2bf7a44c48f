// A token service of the test's own: its key made from the process id, its
// shared-memory folder a scratch directory (which helper processes inherit).
#pragma once

#include <stdio.h>

#include <string>

#include "scratchdir.h"

namespace {

struct ServiceDir : Scratch {
    unsigned long key = 0;
    bool start = true;
    void SetUp() override
    {
        Scratch::SetUp();
        SetEnvironmentVariableA("SHARE_MEMORY_PATH", dir.c_str());
        key = 0x10000 + GetCurrentProcessId() * 0x400;
        if (start) {
            ASSERT_EQ(1, T_StartupTokenService(key, 3)) << testkit::prompt();
        }
    }
    void TearDown() override
    {
        T_CleanupTokenService();
        Scratch::TearDown();
    }
    std::string file_of(unsigned long k) const { return dir + "\\T" + std::to_string(k) + "SH"; }
    std::string peer(const std::string &arguments, int *code = nullptr)
    {
        std::string out;
        const int rc = testkit::run_helper("tokenpeer", arguments, &out);
        if (code) *code = rc;
        std::string text; // the helper's standard output is in text mode
        for (char c : out)
            if (c != '\r') text += c;
        return text;
    }
};

} // namespace
