/*
 * Tests for WriteLog, which writes each line whose level is at or below the threshold from
 * SetLogLevel into a file named Log plus the weekday abbreviation plus ".log", found through
 * GetLogFileName. Each line gets a bracketed local date and time with milliseconds, a level letter
 * and a CRLF ending, all read from the clock that plat::SetTestClock can fix. A file of the same
 * weekday from an earlier date is replaced, while one from today is appended to. The LogTest
 * fixture saves the threshold in SetUp and restores it, and clears the test clock, in TearDown, so
 * no test leaves its level or clock to the next. The cases cover levels, line breaks, stale files,
 * files changed between lines, midnight, directories, pipes and terminals at the log's name,
 * append-only files, threads, system error text and a Japanese folder name.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "CommonTools.h"
#include "Log.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/files.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::WorkingFolder;
using vtltest::WriteFileBytes;

namespace {

// Local noon of a given day, so that tests do not depend on the time zone.
std::time_t LocalNoon(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    // A negative tm_isdst asks the conversion to work out daylight saving itself, so the result is
    // 12:00 on that date whether or not summer time applies.
    tm.tm_isdst = -1;
    return plat::MakeLocalTime(tm);
}

// Restoring state in TearDown keeps each test's threshold and fixed clock from leaking into the
// tests that follow.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_nLogLevel.load(); }
    void TearDown() override {
        SetLogLevel(saved_);
        plat::ClearTestClock();
    }
    // The log is written under this folder while it exists, so tests build expected paths with
    // folder_.file().
    WorkingFolder folder_;
    unsigned saved_ = 3;
};

TEST_F(LogTest, ThresholdAndLetters) {
    // Today's date: the file's real modification time must not look stale.
    const std::tm today = plat::LocalTime(plat::NowSeconds());
    // The second argument is milliseconds: 7 shows as ".007" in every prefix below.
    plat::SetTestClock(LocalNoon(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday), 7);
    SetLogLevel(3);
    char date[40];
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted back to give the
    // "YYYY/MM/DD" form of the prefix.
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
    const std::string d = date;
    // With threshold 3, levels 1 to 3 are written and return 1; their letters are E, W and I.
    EXPECT_EQ(WriteLog(1, "A::B one"), 1);
    EXPECT_EQ(WriteLog(2, "A::B two"), 1);
    EXPECT_EQ(WriteLog(3, "A::B %s", "three"), 1);
    // Levels above the threshold return 0 and add nothing to the file.
    EXPECT_EQ(WriteLog(4, "A::B four"), 0);
    EXPECT_EQ(WriteLog(5, "A::B five"), 0);
    EXPECT_EQ(GetLogFileName(), folder_.file(std::string("Log") + plat::WeekdayAbbrev(today.tm_wday) + ".log"));
    EXPECT_EQ(ReadFileBytes(GetLogFileName()), "[" + d + " 12:00:00.007-E] A::B one\r\n[" + d +
                                                   " 12:00:00.007-W] A::B two\r\n[" + d +
                                                   " 12:00:00.007-I] A::B three\r\n");
}

TEST_F(LogTest, ThresholdZeroWritesNothing) {
    SetLogLevel(0);
    // At threshold 0 even a level-0 line is refused, and no file is created at all.
    EXPECT_EQ(WriteLog(0, "x"), 0);
    EXPECT_EQ(WriteLog(1, "x"), 0);
    EXPECT_FALSE(plat::PathExists(GetLogFileName()));
}

TEST_F(LogTest, MessageLineBreaksBecomeCrLfWithOnePrefix) {
    plat::SetTestClock(LocalNoon(2026, 12, 15), 0);
    WriteLog(1, "X::Y a\nb");
    // The embedded "\n" becomes "\r\n" and the second part gets no prefix of its own; 2026/12/15
    // is a Tuesday, so the name is LogTue.log.
    EXPECT_EQ(ReadFileBytes(folder_.file("LogTue.log")), "[2026/12/15 12:00:00.000-E] X::Y a\r\nb\r\n");
}

TEST_F(LogTest, StaleFileOfTheWeekdayIsReplaced) {
    struct Row {
        const char* what;
        std::time_t modified;
        bool replaced;
    } rows[] = {
        {"last week", LocalNoon(2026, 12, 7), true},
        {"same day of month, other month", LocalNoon(2026, 11, 14), true},
        {"same day, other year", LocalNoon(2025, 12, 14), true},
        {"earlier today", LocalNoon(2026, 12, 14) - 3600, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row writes a fresh "old" file, so no row depends on what the previous one left.
        WriteFileBytes(folder_.file("LogMon.log"), "old\r\n");
        ASSERT_TRUE(plat::SetModificationTime(folder_.file("LogMon.log"), row.modified));
        // All rows write on Monday 2026/12/14; only a file last modified on that same date counts
        // as current.
        plat::SetTestClock(LocalNoon(2026, 12, 14), 0);
        WriteLog(1, "N::M new");
        const std::string content = ReadFileBytes(folder_.file("LogMon.log"));
        // A starts-with check: the old content survives only where the file was not replaced.
        EXPECT_EQ(content.rfind("old", 0) == 0, !row.replaced);
        EXPECT_NE(content.find("N::M new\r\n"), std::string::npos);
    }
}

// The log stays open between lines; whatever another program does to the
// file in between, the next line still lands in the file under the log's
// name.
TEST_F(LogTest, LinesFollowTheFileUnderItsName) {
    SetLogLevel(1);
    plat::SetTestClock(LocalNoon(2026, 12, 14), 0);
    const std::string path = folder_.file("LogMon.log");
    // The prefix every line gets under the fixed Monday noon clock.
    const std::string line = "[2026/12/14 12:00:00.000-E] ";
    struct Row {
        const char* what;
        void (*between)(const std::string& path);
        const char* kept;  // what stays of the file before the second line
    } rows[] = {
        {"nothing", [](const std::string&) {}, "first"},
        {"deleted", [](const std::string& p) { plat::DeleteFile(p); }, nullptr},
        {"replaced by another file",
         [](const std::string& p) {
             // The replacing file is given today's date on the test clock so it is not stale and
             // the second line appends to it.
             WriteFileBytes(p + ".new", "other\r\n");
             plat::SetModificationTime(p + ".new", LocalNoon(2026, 12, 14));
             plat::RenameReplace(p + ".new", p);
         },
         "other"},
        {"aged to last week", [](const std::string& p) { plat::SetModificationTime(p, LocalNoon(2026, 12, 7)); },
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts without a file, so "first" always creates it.
        plat::DeleteFile(path);
        WriteLog(1, "first");
        // The file's real modification time is the real date, not the 2026 clock's day; without
        // this the file would look stale and every row would replace it.
        plat::SetModificationTime(path, LocalNoon(2026, 12, 14));  // the test clock's day
        row.between(path);
        WriteLog(1, "second");
        const std::string content = ReadFileBytes(path);
        // "second\r\n" is 8 bytes, so this checks that the second line is the file's last.
        EXPECT_EQ(content.find("second\r\n"), content.size() - 8) << content;
        if (row.kept) {
            EXPECT_NE(content.find(row.kept), std::string::npos) << content;
        } else {
            // Where nothing is kept, the file holds exactly the one new line.
            EXPECT_EQ(content, line + "second\r\n");
        }
    }
    // Another working folder has its own log.
    WorkingFolder other;
    // With a new WorkingFolder in place, the line goes to that folder's LogMon.log rather than to
    // the file already open in folder_.
    WriteLog(1, "elsewhere");
    EXPECT_EQ(ReadFileBytes(other.file("LogMon.log")), line + "elsewhere\r\n");
}

TEST_F(LogTest, MidnightCrossingUsesOneReadingOfTheClock) {
    // 23:59:59.999 on Monday: name, staleness and prefix all belong to Monday.
    const std::time_t lastSecond = LocalNoon(2026, 12, 14) + 12 * 3600 - 1;
    plat::SetTestClock(lastSecond, 999);
    WriteLog(1, "M::N late");
    // One second later it is 00:00:00.000 on Tuesday, so the line goes to LogTue.log with
    // Tuesday's date.
    plat::SetTestClock(lastSecond + 1, 0);
    WriteLog(1, "M::N early");
    // Monday's file holds only the late line: name, staleness and prefix were not taken from two
    // readings straddling midnight.
    EXPECT_EQ(ReadFileBytes(folder_.file("LogMon.log")), "[2026/12/14 23:59:59.999-E] M::N late\r\n");
    EXPECT_EQ(ReadFileBytes(folder_.file("LogTue.log")), "[2026/12/15 00:00:00.000-E] M::N early\r\n");
}

TEST_F(LogTest, StaleEntryThatCannotBeDeletedNeverThrows) {
    // A folder in the log file's place can neither be deleted nor appended to.
    ASSERT_TRUE(plat::MakeDirectories(folder_.file("LogMon.log/inside")));
    plat::SetTestClock(LocalNoon(2026, 12, 14), 0);
    // Both calls return 0 and return normally; the folder stays where it was.
    EXPECT_EQ(WriteLog(1, "X::Y line"), 0);
    EXPECT_EQ(WriteLog(1, "X::Y again"), 0);
    EXPECT_TRUE(plat::IsDirectory(folder_.file("LogMon.log")));
}

// A pipe (or a link to one) at the log's name, whether made today or last
// week: lines are lost at once, never waiting for a reader, and the pipe is
// left where it is.
TEST_F(LogTest, PipeAtTheLogsNameIsNeitherWaitedOnNorDeleted) {
    const std::string path = folder_.file("LogMon.log");
    const std::string fifo = folder_.file("pipe");
    // The separate "pipe" is the target of the link row.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        bool link;
        std::time_t modified;
    } rows[] = {
        {"pipe of today", false, LocalNoon(2026, 12, 14)},
        {"pipe of last week", false, LocalNoon(2026, 12, 7)},
        {"link to a pipe of last week", true, LocalNoon(2026, 12, 7)},
    };
    plat::SetTestClock(LocalNoon(2026, 12, 14), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears what the previous row left at the log's name.
        plat::DeleteFile(path);
        if (row.link) {
            ASSERT_EQ(::symlink(fifo.c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        // Today's date tries the append path, last week's the replace path.
        ASSERT_TRUE(plat::SetModificationTime(path, row.modified));
        int written = -1;
        EXPECT_TRUE(vtltest::ReturnsWithoutWaitingOnPipe(path, [&] { written = WriteLog(1, "X::Y line"); }));
        // A line sent to a pipe counts as not written.
        EXPECT_EQ(written, 0);
        struct stat st;
        // stat follows the link, so for the link row this checks that the pipe it points to still
        // exists.
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// A pipe that another program reads, or a terminal, at the log's name is
// never opened: the line is lost, and the process gains no terminal.
TEST_F(LogTest, ATerminalOrAReadPipeAtTheLogsNameIsNeverOpened) {
    const std::string path = folder_.file("LogMon.log");
    plat::SetTestClock(LocalNoon(2026, 12, 14), 0);
    const std::string fifo = folder_.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Holding a read end open makes the pipe one a writer could open without blocking, which is
    // the case under test.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    vtltest::PseudoTerminal pty;
    ASSERT_TRUE(pty.Made());
    const struct {
        const char* what;
        std::string device;
        bool link;
    } rows[] = {{"pipe", fifo, false}, {"link to a pipe", fifo, true}, {"link to a terminal", pty.path(), true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        plat::DeleteFile(path);
        if (row.link) {
            ASSERT_EQ(::symlink(row.device.c_str(), path.c_str()), 0);
        } else {
            // The plain pipe row moves the pipe itself to the log's name; it is moved back below
            // so the link rows still find it.
            ASSERT_EQ(::rename(fifo.c_str(), path.c_str()), 0);
        }
        const vtltest::DeviceOpenReport report =
            vtltest::ProbeDeviceOpen(row.link ? row.device : path, [&] {
                // Any non-zero result ends the process at once with status 4, skipping destructors
                // and exit handlers.
                if (WriteLog(1, "X::Y line") != 0) ::_exit(4);
            });
        EXPECT_TRUE(report.ran);
        EXPECT_FALSE(report.opened);
        EXPECT_FALSE(report.terminal);
        if (!row.link) {
            ASSERT_EQ(::rename(path.c_str(), fifo.c_str()), 0);
        }
    }
    ::close(reader);
}

// Sets or clears the append-only flag, which forbids deleting a file but lets
// it be appended to; false where the file system or the user cannot set it.
bool SetAppendOnly(const std::string& path, bool on) {
    // Paths are given as Shift_JIS strings and converted to UTF-8 before the system call.
    const int fd = ::open(plat::SjisToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // FS_IOC_GETFLAGS reads the inode flags; failure leaves ok false and the flags unchanged.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the append bit is set or cleared; every other flag is written back as read.
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// The file dates from last week, so it would be replaced, but append-only forbids deleting it.
TEST_F(LogTest, StaleFileThatCannotBeDeletedTakesTheLineAfterItsOldOnes) {
    const std::string path = folder_.file("LogMon.log");
    WriteFileBytes(path, "old\r\n");
    ASSERT_TRUE(plat::SetModificationTime(path, LocalNoon(2026, 12, 7)));
    // Setting the flag needs file system support and privilege, so the test is skipped where it
    // fails.
    if (!SetAppendOnly(path, true)) GTEST_SKIP() << "no append-only flag here";
    plat::SetTestClock(LocalNoon(2026, 12, 14), 0);
    const int written = WriteLog(1, "X::Y kept");
    // The flag is cleared before any expectation, so the working folder can still be removed if
    // one fails.
    SetAppendOnly(path, false);
    EXPECT_EQ(written, 1);
    // WriteLog returns 1 and the line follows the old content.
    EXPECT_EQ(ReadFileBytes(path), "old\r\n[2026/12/14 12:00:00.000-E] X::Y kept\r\n");
}

TEST_F(LogTest, ConcurrentWritersProduceWholeLines) {
    SetLogLevel(3);
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // 8 threads of 200 lines each give 1600 lines.
            for (int i = 0; i < kLines; ++i) WriteLog(2, "T::Run thread=%d line=%d %s", t, i, "abcdefghij");
        });
    }
    for (auto& th : threads) th.join();
    const std::string content = ReadFileBytes(GetLogFileName());
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        // Every line must end in CRLF; a missing terminator fails at once.
        const std::size_t end = content.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = content.substr(start, end - start);
        // A line split or mixed with another's would fail the opening bracket, the level marker or
        // the fixed suffix.
        EXPECT_EQ(line[0], '[');
        EXPECT_NE(line.find("-W] T::Run thread="), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 10), "abcdefghij") << line;
        ++lines;
        start = end + 2;
    }
    // Exactly 1600 lines means none was lost or run into another.
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}

TEST_F(LogTest, SystemErrorTextIsAppendedOnOneLine) {
    plat::SetTestClock(LocalNoon(2026, 12, 14), 0);
    // ENOENT's system text is added in parentheses after "SystemMessage=" on the same line.
    plat::SetLastError(ENOENT);
    WriteSystemErrorLog("F::G open");
    // With error 0 nothing is written, so the file holds just the first line.
    plat::SetLastError(0);
    WriteSystemErrorLog("F::G nothing");
    EXPECT_EQ(ReadFileBytes(folder_.file("LogMon.log")),
              "[2026/12/14 12:00:00.000-E] F::G open SystemMessage=(No such file or directory)\r\n");
}

TEST(LogFolder, WorkingFolderWithJapaneseName) {
    WorkingFolder folder("作業フォルダ");
    // The log is found under the Japanese-named folder and the Japanese message reads back
    // unchanged.
    WriteLog(1, "J::K 日本語");
    const std::string content = ReadFileBytes(GetLogFileName());
    EXPECT_NE(content.find("J::K 日本語\r\n"), std::string::npos);
}

}  // namespace
