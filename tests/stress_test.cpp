// Every subsystem from 16 threads at once (tests/helpers/stresspeer.cpp):
// afterwards no traced block, handle or thread of the run is left over.
// NUVKIT_STRESS_ROUNDS sets the rounds (scripts/stress.sh runs ten times more).
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "scratchdir.h"
#include "testkit.h"

namespace {

int stress_rounds()
{
    const char *text = getenv("NUVKIT_STRESS_ROUNDS");
    const int n = text ? atoi(text) : 0;
    return n > 0 ? n : 6;
}

// The lines between the markers of the memory trace listing.
std::string trace_records(const std::string &output)
{
    const std::string open = "**** PRINT OUT ****", close = "**** PRINT END ****";
    const size_t a = output.find(open), b = output.find(close);
    if (a == std::string::npos || b == std::string::npos || b < a) return "<no listing>";
    std::string inside = output.substr(a + open.size(), b - a - open.size());
    inside.erase(0, inside.find_first_not_of("\r\n"));
    return inside;
}

TEST_F(Scratch, StressLeavesNothingBehind)
{
    std::string out;
    const int code = testkit::run_helper("stresspeer", std::to_string(stress_rounds()) + " \"" + dir + "\"", &out);
    EXPECT_EQ(0, code) << out;
    EXPECT_EQ("", trace_records(out)) << out;
}

} // namespace
