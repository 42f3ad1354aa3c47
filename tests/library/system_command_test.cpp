/*
 * Exercises SystemCommand on Linux: launching browsers and the desktop opener, wildcard file
 * deletion, the next weekly time, free disk space and the OS version report. Launch tests compare
 * the argument vectors a LaunchRecorder captures with expected ones and skip when no desktop
 * opener is found. Clock tests fix the time with SetTestClock inside a ScopedTimeZone and clear it
 * at the end. UndeletableFile supplies a file that deletion must fail on, through folder
 * permissions for an ordinary user or the immutable flag for root, and undoes that in its
 * destructor.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "CommonTools.h"
#include "Log.h"
#include "SystemCommand.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "support/LaunchRecorder.h"
#include "support/ScopedTimeZone.h"
#include "support/TestSupport.h"

namespace {

using vtltest::Argv;
using vtltest::LaunchRecorder;
using vtltest::Opener;

// Each URL must arrive as one argv entry, unquoted and not passed through a shell, so the shell
// metacharacters in the second case reach the opener as they are.
TEST(SystemCommand, UrlsReachTheProgramAsExactlyOneArgument) {
    const std::string opener = Opener();
    if (opener.empty()) GTEST_SKIP() << "no desktop opener installed";
    vtltest::WorkingFolder work;
    const std::string dummy = work.file("dummy.html");
    vtltest::WriteFileBytes(dummy, "");
    const std::string browser = work.file("mybrowser");
    vtltest::WriteFileBytes(browser, "#!/bin/sh\n");
    // mybrowser is made executable so it can be run as the program given for the URL.
    ASSERT_TRUE(plat::SetFileMode(browser, 0755));

    struct Case {
        std::string file;
        std::string url;
        // Each entry is an expected argv; an empty list means nothing may be launched at all.
        std::vector<Argv> launches;
    } cases[] = {
        {dummy, "http://example.com/", {{opener, "http://example.com/"}}},
        {dummy, "http://example.com/a b&c=1;$(rm -rf ~)", {{opener, "http://example.com/a b&c=1;$(rm -rf ~)"}}},
        {browser, "http://example.com/x y", {{browser, "http://example.com/x y"}}},
        {"\"" + browser + "\"", "http://example.com/", {{browser, "http://example.com/"}}},
        {"sh", "http://example.com/", {{"/bin/sh", "http://example.com/"}}},
        // Would be an option to the program.
        {dummy, "--new-instance", {}},
        {work.file("missing.html"), "http://example.com/", {}},
    };
    std::string sh;
    ASSERT_TRUE(plat::FindProgram("sh", &sh));
    // Case 4 expects the bare name sh to be resolved to a full path, and that path varies by
    // system, so it is filled in from FindProgram before the loop.
    cases[4].launches[0][0] = sh;
    for (const Case& c : cases) {
        // A fresh recorder for each case keeps the launches of one call out of the next
        // comparison.
        LaunchRecorder recorder;
        SystemCommand::HTMLFileExecution(c.file, c.url);
        EXPECT_EQ(recorder.launches, c.launches) << c.file << " " << c.url;
    }
}

TEST(SystemCommand, LocalFilesAndFoldersOpenWithTheDesktopOpener) {
    const std::string opener = Opener();
    if (opener.empty()) GTEST_SKIP() << "no desktop opener installed";
    vtltest::WorkingFolder work;
    const std::string page = work.file("Favorites Top Page.html");
    vtltest::WriteFileBytes(page, "<html></html>");
    const std::string marked = work.file("marked.html");
    vtltest::WriteFileBytes(marked, "<html></html>");
    // marked.html is executable, yet both its cases still expect the opener, not a direct run of
    // the page.
    ASSERT_TRUE(plat::SetFileMode(marked, 0755));

    struct Case {
        // Both opening functions take one path, so a single table covers files and folders.
        void (*open)(const std::string&);
        std::string path;
        std::vector<Argv> launches;
    } cases[] = {
        {SystemCommand::LocalFileExecution, page, {{opener, page}}},
        // Already quoted for a command line: not quoted a second time.
        {SystemCommand::LocalFileExecution, "\"" + page + "\"", {{opener, page}}},
        {SystemCommand::LocalFileExecution, marked, {{opener, marked}}},
        {SystemCommand::LocalFileExecution, work.file("missing.html"), {}},
        {SystemCommand::ExplorerExecution, work.path(), {{opener, work.path()}}},
        {SystemCommand::ExplorerExecution, "\"" + work.path() + "\"", {{opener, work.path()}}},
    };
    for (const Case& c : cases) {
        LaunchRecorder recorder;
        c.open(c.path);
        EXPECT_EQ(recorder.launches, c.launches) << c.path;
    }
}

// Makes a file that this process cannot delete: a read-only folder for an
// ordinary user, the immutable flag for root (which ignores permissions).
class UndeletableFile {
public:
    // name is appended to folder as is, so folder must end in a slash. For an ordinary user, a
    // folder without write permission lets no entry in it be unlinked, so ok_ comes from
    // SetFileMode; root ignores that, so the file itself gets FS_IMMUTABLE_FL through a descriptor
    // kept open for the destructor.
    UndeletableFile(const std::string& folder, const std::string& name) : folder_(folder), path_(folder + name) {
        vtltest::WriteFileBytes(path_, "x");
        if (::geteuid() != 0) {
            ok_ = plat::SetFileMode(folder_, 0555);
            return;
        }
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        // ok_ stays false if the open or the flag read fails, and the test then skips.
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // Removes the protection so the working folder can be deleted afterwards: clears the immutable
    // flag through the same descriptor, or gives the folder write permission back when no
    // descriptor was opened.
    ~UndeletableFile() {
        if (fd_ >= 0) {
            int flags = 0;
            if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd_);
        } else {
            plat::SetFileMode(folder_, 0755);
        }
    }
    bool ok() const { return ok_; }

private:
    std::string folder_;
    std::string path_;
    // Stays -1 unless the root branch opened the file, and so picks the destructor's branch.
    int fd_ = -1;
    bool ok_ = false;
};

// The three ? marks match FavoritesHTML001 and 002 only; 0001 has four characters there, and
// FavoritesHTML100.html, which does match, is a directory and must be left alone.
TEST(SystemCommand, DeleteFilesRemovesMatchingFilesOnly) {
    vtltest::WorkingFolder work;
    ASSERT_TRUE(plat::MakeDirectories(work.file("FavoritesHTML100.html")));
    for (const char* name : {"FavoritesHTML001.html", "FavoritesHTML002.html", "FavoritesHTML0001.html",
                             "FavoritesTopPage.html"}) {
        vtltest::WriteFileBytes(work.file(name), "x");
    }
    SystemCommand::DeleteFiles(work.file("FavoritesHTML???.html"));

    std::vector<plat::DirEntry> left;
    ASSERT_TRUE(plat::ListDirectory(work.path(), "Favorites*", plat::kListAll, &left));
    std::vector<std::string> names;
    for (const plat::DirEntry& e : left) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"FavoritesHTML0001.html", "FavoritesHTML100.html",
                                               "FavoritesTopPage.html"}));
}

TEST(SystemCommand, DeleteFilesSkipsAFileItCannotDelete) {
    vtltest::WorkingFolder work;
    ASSERT_TRUE(plat::MakeDirectories(work.file("pages")));
    // The trailing slash is needed because UndeletableFile and the pattern both append names
    // directly.
    const std::string folder = work.file("pages/");
    for (const char* name : {"a001.html", "a003.html"}) vtltest::WriteFileBytes(folder + name, "x");
    {
        // The inner scope removes the protection before the log is read and the working folder is
        // cleaned up.
        UndeletableFile stuck(folder, "a002.html");
        if (!stuck.ok()) GTEST_SKIP() << "cannot make an undeletable file here";
        SystemCommand::DeleteFiles(folder + "a???.html");
        EXPECT_TRUE(plat::PathExists(folder + "a002.html"));
        // Only root's immutable flag leaves the neighbouring files deletable; for an ordinary user
        // the whole folder is read-only, so only the survival of a002 is checked.
        if (::geteuid() == 0) {
            // Only the immutable file stays; the others around it are gone.
            EXPECT_FALSE(plat::PathExists(folder + "a001.html"));
            EXPECT_FALSE(plat::PathExists(folder + "a003.html"));
        }
    }
    // The failed deletion must be logged with the function name and the file that stayed.
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    EXPECT_NE(log.find("SystemCommand::DeleteFiles"), std::string::npos);
    EXPECT_NE(log.find("a002.html"), std::string::npos);
}

// Weekdays run from 0 for Sunday to 6 for Saturday. Worked: from Saturday 12 December at 10:00,
// weekday 0 is one day ahead, Sunday 13 at 9:30; from Thursday 31 December, Friday (5) is the next
// day, 1 January 2027.
TEST(SystemCommand, NextWeeklyTimeInTokyo) {
    vtltest::WorkingFolder work;
    vtltest::ScopedTimeZone zone("Asia/Tokyo");
    // 2026-12-12 is a Saturday.
    struct Case {
        std::time_t now;
        int weekday, hour, minute;
        std::time_t expected;
    } cases[] = {
        // Sunday on a Saturday: tomorrow.
        {vtltest::LocalSeconds(2026, 12, 12, 10, 0), 0, 9, 30, vtltest::LocalSeconds(2026, 12, 13, 9, 30)},
        // Saturday on a Sunday: six days ahead.
        {vtltest::LocalSeconds(2026, 12, 13, 10, 0), 6, 23, 59, vtltest::LocalSeconds(2026, 12, 19, 23, 59)},
        // Today's weekday: today, even when the time has passed.
        {vtltest::LocalSeconds(2026, 12, 12, 10, 0), 6, 9, 0, vtltest::LocalSeconds(2026, 12, 12, 9, 0)},
        {vtltest::LocalSeconds(2026, 12, 12, 10, 0), 6, 11, 0, vtltest::LocalSeconds(2026, 12, 12, 11, 0)},
        // Across the end of the year.
        {vtltest::LocalSeconds(2026, 12, 31, 8, 0), 5, 0, 0, vtltest::LocalSeconds(2027, 1, 1, 0, 0)},
    };
    for (const Case& c : cases) {
        // Each case sets its own now; the ClearTestClock after the loop restores the real clock,
        // and failing EXPECTs do not skip it.
        plat::SetTestClock(c.now);
        EXPECT_EQ(SystemCommand::GetNextWeeklyTime(c.weekday, c.hour, c.minute), c.expected)
            << c.weekday << " " << c.hour << ":" << c.minute;
    }
    plat::ClearTestClock();
}

// From Friday 27 March at 12:00, Monday (1) is 30 March, after clocks go forward; three steps of
// 86400 seconds from 9:00 would read 10:00 there, so the local hour and minute must match what was
// asked. The October case does the same across the switch back and lands on Tuesday 27 October.
TEST(SystemCommand, NextWeeklyTimeKeepsItsHourAcrossDaylightSaving) {
    vtltest::WorkingFolder work;
    vtltest::ScopedTimeZone zone("Europe/Berlin");
    // Clocks go forward on Sunday 2026-03-29 and back on Sunday 2026-10-25.
    struct Case {
        std::time_t now;
        int weekday, hour, minute;
        int day, month;
    } cases[] = {
        {vtltest::LocalSeconds(2026, 3, 27, 12, 0), 1, 9, 0, 30, 3},
        {vtltest::LocalSeconds(2026, 10, 23, 12, 0), 2, 9, 0, 27, 10},
    };
    for (const Case& c : cases) {
        plat::SetTestClock(c.now);
        const std::tm got = plat::LocalTime(SystemCommand::GetNextWeeklyTime(c.weekday, c.hour, c.minute));
        EXPECT_EQ(got.tm_mday, c.day);
        EXPECT_EQ(got.tm_mon + 1, c.month);
        EXPECT_EQ(got.tm_hour, c.hour);
        EXPECT_EQ(got.tm_min, c.minute);
    }
    plat::ClearTestClock();
}

// Free space must come from the working folder, not from the current directory. The current
// directory is moved to /dev/shm for the call, and the two file systems must differ by at least 64
// MB (64 << 20 bytes) for a wrong choice to show.
TEST(SystemCommand, DiskFreespaceIsMeasuredWhereTheDatabaseIsWritten) {
    vtltest::WorkingFolder work;
    std::uint64_t workBytes = 0, shmBytes = 0;
    ASSERT_TRUE(plat::GetFreeDiskSpace(work.path(), &workBytes));
    if (!plat::GetFreeDiskSpace("/dev/shm", &shmBytes)) GTEST_SKIP() << "no second file system";
    const std::uint64_t apart = workBytes > shmBytes ? workBytes - shmBytes : shmBytes - workBytes;
    if (apart < (64u << 20)) GTEST_SKIP() << "the file systems have similar free space";

    std::string previous;
    ASSERT_TRUE(plat::GetCurrentFolder(&previous));
    ASSERT_EQ(::chdir("/dev/shm"), 0);
    const std::uint64_t kb = SystemCommand::GetDiskFreespace();
    // The directory is restored before any comparison, so a failing check does not leave the
    // process elsewhere.
    ASSERT_EQ(::chdir(previous.c_str()), 0);

    // GetDiskFreespace reports kilobytes, so bytes are divided by 1024, and the slack of 16 << 10
    // kilobytes is 16 MB either way.
    const std::uint64_t expected = workBytes / 1024;
    const std::uint64_t slack = 16u << 10;  // 16 MB of other activity in between
    EXPECT_LE(kb, expected + slack);
    EXPECT_GE(kb + slack, expected);
}

TEST(SystemCommand, OSVersionReportsTheNTPlatformWithTheKernelRelease) {
    vtltest::WorkingFolder work;
    // platformId starts at 9, so a call that never writes it fails the check against 2, the
    // Windows NT platform value.
    DWORD platformId = 9, major = 0, minor = 0, build = 0;
    std::string text;
    ASSERT_TRUE(SystemCommand::GetOSVersion(&platformId, &major, &minor, &build, &text));
    plat::SystemVersion version;
    ASSERT_TRUE(plat::GetSystemVersion(&version));
    EXPECT_EQ(platformId, 2u);
    EXPECT_EQ(major, version.major);
    EXPECT_EQ(text, "Linux " + version.release);
}

}  // namespace
