/*
 * Checks the platform clock: a test clock fixes Now until it is cleared, weekday and month names
 * come from fixed English tables with a placeholder for indexes past them, and time_t is 64-bit,
 * so dates past 2038 convert.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(Clock, TestClockFixesNowUntilCleared) {
    plat::SetTestClock(1700000000, 123);
    EXPECT_EQ(plat::Now().seconds, 1700000000);
    EXPECT_EQ(plat::Now().milliseconds, 123);
    plat::ClearTestClock();
    EXPECT_GT(plat::NowSeconds(), 1700000000);
}

TEST(Clock, NamesComeFromTablesNotTheLocale) {
    EXPECT_STREQ(plat::WeekdayAbbrev(0), "Sun");
    EXPECT_STREQ(plat::WeekdayAbbrev(6), "Sat");
    EXPECT_STREQ(plat::MonthAbbrev(11), "Dec");
    EXPECT_STREQ(plat::WeekdayAbbrev(7), "???");
}

TEST(Clock, TimeIsSixtyFourBit) {
    static_assert(sizeof(std::time_t) == 8, "time_t must be 64-bit");
    const std::time_t after2038 = 4102444800;  // 2100-01-01 UTC
    EXPECT_EQ(plat::LocalTime(after2038).tm_year + 1900 >= 2099, true);
}

}  // namespace
