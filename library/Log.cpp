#include "Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "CommonTools.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/diag.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/strformat.h"
#include "platform/url.h"

std::atomic<unsigned> g_nLogLevel{3};

namespace {

std::mutex g_logLock;

const char* const kLevelLetters[] = {"N", "E", "W", "I", "D", "V", "A"};

std::string LogFileNameFor(const std::tm& local) {
    return CommonTools::GetWorkingPath(std::string("Log") + plat::WeekdayAbbrev(local.tm_wday) + ".log");
}

// The log file kept open between lines (under the lock): its name, the
// local day it was opened on and that day's bounds. A line of the same day
// to the same name is appended to it while it is still linked under a name,
// a regular file and last changed that day; anything else (a new day, a
// working folder of its own, a file deleted or aged by someone else) opens
// the file again, with the staleness test.
struct OpenLog {
    int fd = -1;
    std::string name;
    int year = 0, month = 0, day = 0;
    std::time_t dayStart = 0, dayEnd = 0;

    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        name.clear();
    }
    bool Serves(const std::string& lineName, const std::tm& local) const {
        if (fd < 0 || lineName != name || local.tm_year != year || local.tm_mon != month || local.tm_mday != day) {
            return false;
        }
        struct stat st;
        return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 0 && st.st_mtime >= dayStart &&
               st.st_mtime < dayEnd;
    }
};
OpenLog g_openLog;

// The descriptor for the line's file, opened (and the stale file of last week
// deleted) unless the open one serves; -1 when it cannot be had.
int LogDescriptor(const std::string& name, const std::tm& local, std::time_t now) {
    if (g_openLog.Serves(name, local)) return g_openLog.fd;
    g_openLog.Close();
    std::string native;
    if (!plat::SjisToUtf8Strict(name, &native)) return -1;

    struct stat st;
    if (::stat(native.c_str(), &st) == 0) {
        const std::tm modified = plat::LocalTime(st.st_mtime);
        // Last week's file of this weekday. If it cannot be deleted (held by
        // another program), the line goes to the old file instead. What is
        // not a regular file (a pipe, a device, a folder) is the user's own:
        // it is never deleted, nor written to (below), and lines are lost
        // while it is there.
        if (S_ISREG(st.st_mode) && (modified.tm_year != local.tm_year || modified.tm_mon != local.tm_mon ||
                                    modified.tm_mday != local.tm_mday)) {
            ::unlink(native.c_str());
        }
    }
    // The log tells which sites the user keeps: it is the user's alone, and
    // a link planted in its place is not followed (the line is lost instead).
    // Never waiting: a pipe nobody reads at the name would hold the lock,
    // and every thread that logs, for good.
    // Nor is anything opened that is not a regular file: a terminal at the
    // name would become the process's controlling terminal.
    struct stat there;
    if (::lstat(native.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) return -1;
    const int fd =
        ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Writes to a regular file wait for the disk as they always did.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if ((opened.st_mode & 077) != 0) ::fchmod(fd, opened.st_mode & 0700);  // one made by an older version
    g_openLog.fd = fd;
    g_openLog.name = name;
    g_openLog.year = local.tm_year;
    g_openLog.month = local.tm_mon;
    g_openLog.day = local.tm_mday;
    // The day's bounds from the clock's reading, checked against the local
    // time (mktime is not used: it re-reads the time zone, which another
    // thread's localtime_r may be reading). A day that is not 24 hours long
    // (a daylight-saving change) keeps no bounds: every line then takes the
    // path above.
    const std::time_t start = now - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    const auto sameDay = [&local](const std::tm& t) {
        return t.tm_year == local.tm_year && t.tm_mon == local.tm_mon && t.tm_mday == local.tm_mday;
    };
    const std::tm first = plat::LocalTime(start), before = plat::LocalTime(start - 1);
    const std::tm last = plat::LocalTime(start + 86399), after = plat::LocalTime(start + 86400);
    const bool whole = sameDay(first) && first.tm_hour == 0 && first.tm_min == 0 && first.tm_sec == 0 &&
                       !sameDay(before) && sameDay(last) && !sameDay(after);
    g_openLog.dayStart = whole ? start : 0;
    g_openLog.dayEnd = whole ? start + 86400 : 0;
    return fd;
}

// Called with the lock held. The log must not log about itself, so the name
// is converted here without the layer's diagnostics.
int AppendLine(unsigned level, const std::string& message) {
    // One reading of the clock gives the file name, the staleness test and the
    // prefix, so that a line written across midnight cannot delete the log of
    // the day it belongs to.
    const plat::Timestamp now = plat::Now();
    const std::tm local = plat::LocalTime(now.seconds);

    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%04d/%02d/%02d %02d:%02d:%02d.%03d-%s] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.milliseconds,
                  kLevelLetters[level < 7 ? level : 6]);
    // A password written into a URL ("http://user:pw@host/") never reaches
    // the log, whichever line carries the URL.
    const std::string line = plat::ToCrLf(prefix + plat::MaskUrlPasswords(message) + "\n");

    // Appended with one write, so that lines of Vantelo and Quorrin sharing a
    // file do not interleave either.
    const int fd = LogDescriptor(LogFileNameFor(local), local, now.seconds);
    if (fd < 0) return 0;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return 1;
}

std::atomic<LogFilter> g_logFilter{nullptr};

std::string Filtered(std::string message) {
    const LogFilter filter = g_logFilter.load(std::memory_order_acquire);
    return filter ? filter(message) : message;
}

thread_local bool t_muted = false;

int WriteLogText(unsigned level, const std::string& message) {
    const unsigned threshold = g_nLogLevel.load(std::memory_order_relaxed);
    if (threshold == 0 || level > threshold || t_muted) return 0;
    const std::string line = Filtered(message);
    std::lock_guard<std::mutex> lock(g_logLock);
    return AppendLine(level, line);
}

void DiagToLog(unsigned level, const std::string& message) { WriteLogText(level, message); }

const bool g_diagInstalled = (plat::SetDiagSink(&DiagToLog), true);

}  // namespace

int WriteLog(unsigned level, const char* format, ...) {
    const unsigned threshold = g_nLogLevel.load(std::memory_order_relaxed);
    if (threshold == 0 || level > threshold || t_muted) return 0;
    va_list args;
    va_start(args, format);
    const std::string message = Filtered(plat::FormatV(format, args));
    va_end(args);
    std::lock_guard<std::mutex> lock(g_logLock);
    return AppendLine(level, message);
}

void WriteSystemErrorLog(const char* text) {
    (void)g_diagInstalled;
    std::string system = plat::LastErrorText();
    if (system.empty()) return;
    std::string cleaned;
    for (const char c : system) {
        if (c != '\r' && c != '\n') cleaned += c;
    }
    WriteLog(1, "%s SystemMessage=(%s)", text, cleaned.c_str());
}

std::string GetLogFileName() { return LogFileNameFor(plat::LocalTime(plat::NowSeconds())); }

void SetLogLevel(unsigned level) { g_nLogLevel.store(level, std::memory_order_relaxed); }

void SetLogFilter(LogFilter filter) { g_logFilter.store(filter, std::memory_order_release); }

LogMute::LogMute(bool mute) : m_bPrevious(t_muted) { t_muted = m_bPrevious || mute; }

LogMute::~LogMute() { t_muted = m_bPrevious; }
