/*
 * Reads the wall clock through gettimeofday unless a test has fixed it. The other functions are
 * thin wrappers over the C time library.
 */
#include "platform/clock.h"

#include <sys/time.h>

#include <atomic>
#include <mutex>

namespace plat {

namespace {
std::mutex g_testClockMutex;
bool g_testClockSet = false;
Timestamp g_testClock;
// Lets Now skip the mutex when no test clock is in use; the set flag is read again under the lock,
// since ClearTestClock may run in between.
std::atomic<bool> g_testClockActive{false};
}  // namespace

Timestamp Now() {
    if (g_testClockActive.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_testClockMutex);
        if (g_testClockSet) return g_testClock;
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    Timestamp ts;
    ts.seconds = tv.tv_sec;
    // Microseconds become whole milliseconds, 0 to 999.
    ts.milliseconds = static_cast<int>(tv.tv_usec / 1000);
    return ts;
}

std::time_t NowSeconds() { return Now().seconds; }

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    // localtime_r fills the caller's struct, so threads never share the C library's static one.
    localtime_r(&t, &tm);
    return tm;
}

// mktime normalises its argument, which is why the struct is taken by value.
std::time_t MakeLocalTime(std::tm tm) { return std::mktime(&tm); }

const char* WeekdayAbbrev(int wday) {
    static const char* const kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return (wday >= 0 && wday < 7) ? kNames[wday] : "???";
}

const char* MonthAbbrev(int mon) {
    static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return (mon >= 0 && mon < 12) ? kNames[mon] : "???";
}

void SetTestClock(std::time_t seconds, int milliseconds) {
    std::lock_guard<std::mutex> lock(g_testClockMutex);
    g_testClock.seconds = seconds;
    g_testClock.milliseconds = milliseconds;
    g_testClockSet = true;
    g_testClockActive.store(true, std::memory_order_release);
}

void ClearTestClock() {
    std::lock_guard<std::mutex> lock(g_testClockMutex);
    g_testClockSet = false;
    g_testClockActive.store(false, std::memory_order_release);
}

}  // namespace plat
