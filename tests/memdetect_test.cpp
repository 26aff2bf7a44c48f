/*
 * Checks that T_MemDetect returns the memory total rounded up to a multiple of the given unit,
 * first for edge values and then as a general property.
 */
#include <gtest/gtest.h>

#include "nuvkit32.h"

namespace {

TEST(MemDetect, RoundsTheMemoryTotalUpToTheUnit)
{
    const unsigned int total = T_GetMemoryTotalSize();
    ASSERT_GT(total, 2u);
    struct Case { unsigned int unit, expected; };
    // For a total of 1000, unit 999 gives 1998 and unit 1001 gives 1001.
    const Case cases[] = {
        {0, total},                   // no unit: as it is
        {1, total},
        {total, total},
        {total + 1, total + 1},
        {total - 1, 2 * (total - 1)},
        {0x80000000u, 0x80000000u},   // no overflow on the way
    };
    for (const Case &c : cases) EXPECT_EQ(T_MemDetect(c.unit), c.expected) << "unit " << c.unit;
    for (unsigned int unit : {3u, 64u, 1000u, 1024u}) {
        const unsigned int r = T_MemDetect(unit);
        EXPECT_EQ(r % unit, 0u) << unit;
        EXPECT_GE(r, total) << unit;
        EXPECT_LT(r - total, unit) << unit;
    }
}

} // namespace
