#include "Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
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

// Called with the lock held. The log must not log about itself, so the name
// is converted here without the layer's diagnostics.
int AppendLine(unsigned level, const std::string& message) {
    // One reading of the clock gives the file name, the staleness test and the
    // prefix, so that a line written across midnight cannot delete the log of
    // the day it belongs to.
    const plat::Timestamp now = plat::Now();
    const std::tm local = plat::LocalTime(now.seconds);
    std::string native;
    if (!plat::SjisToUtf8Strict(LogFileNameFor(local), &native)) return 0;

    struct stat st;
    if (::stat(native.c_str(), &st) == 0) {
        const std::tm modified = plat::LocalTime(st.st_mtime);
        if (modified.tm_year != local.tm_year || modified.tm_mon != local.tm_mon ||
            modified.tm_mday != local.tm_mday) {
            // Last week's file of this weekday. If it cannot be deleted (held
            // by another program), the line goes to the old file instead.
            ::unlink(native.c_str());
        }
    }

    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%04d/%02d/%02d %02d:%02d:%02d.%03d-%s] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.milliseconds,
                  kLevelLetters[level < 7 ? level : 6]);
    // A password written into a URL ("http://user:pw@host/") never reaches
    // the log, whichever line carries the URL.
    const std::string line = plat::ToCrLf(prefix + plat::MaskUrlPasswords(message) + "\n");

    // Appended with one write, so that lines of Vantelo and Quorrin sharing a
    // file do not interleave either. The log tells which sites the user
    // keeps: it is the user's alone, and a link planted in its place is not
    // followed (the line is lost instead).
    const int fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return 0;
    }
    if ((opened.st_mode & 077) != 0) ::fchmod(fd, opened.st_mode & 0700);  // one made by an older version
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return 1;
}

int WriteLogText(unsigned level, const std::string& message) {
    const unsigned threshold = g_nLogLevel.load(std::memory_order_relaxed);
    if (threshold == 0 || level > threshold) return 0;
    std::lock_guard<std::mutex> lock(g_logLock);
    return AppendLine(level, message);
}

void DiagToLog(unsigned level, const std::string& message) { WriteLogText(level, message); }

const bool g_diagInstalled = (plat::SetDiagSink(&DiagToLog), true);

}  // namespace

int WriteLog(unsigned level, const char* format, ...) {
    const unsigned threshold = g_nLogLevel.load(std::memory_order_relaxed);
    if (threshold == 0 || level > threshold) return 0;
    va_list args;
    va_start(args, format);
    std::string message = plat::FormatV(format, args);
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
