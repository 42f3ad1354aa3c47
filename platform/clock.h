// Wall-clock time for the programs, with a seam that tests can set.
#pragma once

#include <ctime>
#include <string>

namespace plat {

struct Timestamp {
    std::time_t seconds = 0;  // 64-bit seconds since the epoch
    int milliseconds = 0;
};

// The current time (the test clock when one is set).
Timestamp Now();
std::time_t NowSeconds();

// Broken-down local time; thread-safe.
std::tm LocalTime(std::time_t t);
// Local time back to seconds (tm_isdst as given; -1 lets the calendar decide).
std::time_t MakeLocalTime(std::tm tm);

// Abbreviated English names, as the "C" locale's "%a" and "%b" give them.
const char* WeekdayAbbrev(int wday);  // 0 = Sun
const char* MonthAbbrev(int mon);     // 0 = Jan

// Test seam: fixes the clock at the given time until cleared. Seconds and
// milliseconds advance only when a test sets them again.
void SetTestClock(std::time_t seconds, int milliseconds = 0);
void ClearTestClock();

}  // namespace plat
