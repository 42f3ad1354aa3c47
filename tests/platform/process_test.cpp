/*
 * Tests LaunchDetached, which starts a program from an argument vector and returns at once. The
 * probe program named by VTL_LAUNCH_PROBE writes a report of prefixed lines to the path it gets as
 * its first argument. WaitForReport polls for that report and Lines picks out the lines with a
 * given prefix. The tests check that arguments arrive untouched, that only the three standard
 * descriptors reach the program, that it runs in its own session and that the test process keeps
 * no child. They also cover failure codes, the SetLaunchHandler seam, FindRegisteredProgram, and
 * the free space and version calls of sysinfo.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sysinfo.h"

namespace {

// The probe writes its report through a temporary name; waiting for it is
// not a timing test, the bound only keeps a broken launch from hanging.
std::string WaitForReport(const std::string& path) {
    // 600 polls of 50 ms bound the wait at about 30 seconds; an empty string means the report
    // never appeared.
    for (int i = 0; i < 600; ++i) {
        if (plat::PathExists(path)) return vtltest::ReadFileBytes(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string();
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A line counts only when it starts with the prefix, and the prefix is cut off from what
        // is kept.
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
}

TEST(Launcher, ProgramGetsExactArgumentsNoDescriptorsOwnSessionAndLeavesNoChild) {
    vtltest::TempDir dir;
    // A descriptor opened without close-on-exec must not reach the program
    // either.
    const int leaky = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaky, 0);

    const std::vector<std::string> args = {
        "http://example.com/a b&c=1;d",
        "$(touch " + dir.file("pwned") + ")",
        "\"quoted\" 'single' `tick` | > <",
        "日本語",
        "",
    };
    std::vector<std::string> argv = {VTL_LAUNCH_PROBE, dir.file("report")};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(plat::LaunchDetached(argv)) << plat::LastErrorText();
    ::close(leaky);

    // The intermediate child is reaped and the program is not ours.
    int status = 0;
    errno = 0;
    // ECHILD means the test process has no child left at all: the intermediate child was already
    // reaped and the program is not a child of this process.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    const std::string report = WaitForReport(dir.file("report"));
    ASSERT_FALSE(report.empty());
    // argc counts the probe path, the report path and the five arguments: 2 + 5 = 7.
    EXPECT_EQ(Lines(report, "argc="), std::vector<std::string>{"7"});
    // The empty last argument must arrive as an argument of its own, not be dropped.
    const std::vector<std::string> expected = {
        args[0], args[1], args[2], "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "",
    };
    EXPECT_EQ(Lines(report, "arg="), expected);
    // Only descriptors 0 to 2 appear, all on /dev/null, so the leaky descriptor did not reach the
    // program.
    EXPECT_EQ(Lines(report, "fd="),
              (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
    // A session id different from the test's own shows the program was started in a new session.
    EXPECT_NE(Lines(report, "sid="), std::vector<std::string>{std::to_string(::getsid(0))});
    EXPECT_FALSE(plat::PathExists(dir.file("pwned")));
}

TEST(Launcher, LaunchesFromSeveralThreadsAtOnce) {
    vtltest::TempDir dir;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&dir, i] {
            EXPECT_TRUE(plat::LaunchDetached({VTL_LAUNCH_PROBE, dir.file("r" + std::to_string(i)), "x"}));
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(WaitForReport(dir.file("r" + std::to_string(i))).empty()) << i;
    // Four launches from four threads must still leave no child behind to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Launcher, FailuresAreReportedWithTheReason) {
    vtltest::TempDir dir;
    // Executable bit, but no program format: the exec itself fails.
    vtltest::WriteFileBytes(dir.file("notaprogram"), "plain text\n");
    ASSERT_TRUE(plat::SetFileMode(dir.file("notaprogram"), 0755));

    struct Case {
        std::vector<std::string> argv;
        int error;
    } cases[] = {
        {{dir.file("missing"), "x"}, ENOENT},
        {{"vtl-no-such-program-anywhere", "x"}, ENOENT},
        {{dir.file("notaprogram"), "x"}, ENOEXEC},
        {{}, EINVAL},
    };
    // Each failure must report the errno of its cause, including ENOEXEC from the exec of a text
    // file and EINVAL for an empty argument vector.
    for (const Case& c : cases) {
        EXPECT_FALSE(plat::LaunchDetached(c.argv));
        EXPECT_EQ(plat::GetLastError(), c.error) << (c.argv.empty() ? "" : c.argv[0]);
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Launcher, TheSeamRecordsInsteadOfStartingAndAnswersForTheLaunch) {
    std::vector<std::vector<std::string>> seen;
    bool answer = true;
    plat::SetLaunchHandler([&](const std::vector<std::string>& argv) {
        seen.push_back(argv);
        return answer;
    });
    // Neither program exists: only the handler can make these succeed.
    EXPECT_TRUE(plat::LaunchDetached({"/nonexistent/browser", "a b"}));
    answer = false;
    EXPECT_FALSE(plat::LaunchDetached({"/nonexistent/other"}));
    plat::SetLaunchHandler(nullptr);
    // After the handler is cleared, the same call goes to a real launch, which fails; seen keeps
    // only the two calls made while the handler was set.
    EXPECT_FALSE(plat::LaunchDetached({"/nonexistent/browser", "a b"}));
    const std::vector<std::vector<std::string>> expected = {{"/nonexistent/browser", "a b"}, {"/nonexistent/other"}};
    EXPECT_EQ(seen, expected);
}

TEST(Launcher, RegisteredProgramOfAFile) {
    vtltest::TempDir dir;
    std::string opener;
    // Documents are expected to resolve to xdg-open, so those rows expect whatever FindProgram
    // finds for it, and expect no match when it is missing.
    const bool haveOpener = plat::FindProgram("xdg-open", &opener);
    vtltest::WriteFileBytes(dir.file("page.html"), "<html></html>");
    vtltest::WriteFileBytes(dir.file("exec.html"), "<html></html>");
    ASSERT_TRUE(plat::SetFileMode(dir.file("exec.html"), 0755));
    vtltest::WriteFileBytes(dir.file("script"), "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(plat::SetFileMode(dir.file("script"), 0755));
    std::string sh;
    ASSERT_TRUE(plat::FindProgram("sh", &sh));

    struct Case {
        std::string file;
        bool found;
        std::string program;
    } cases[] = {
        {dir.file("page.html"), haveOpener, opener},
        // An HTML file with the execute bit (a file system without
        // permissions) is still a document.
        {dir.file("exec.html"), haveOpener, opener},
        {dir.path(), haveOpener, opener},
        {dir.file("script"), true, dir.file("script")},
        {"sh", true, sh},
        {dir.file("missing.html"), false, ""},
    };
    for (const Case& c : cases) {
        std::string program;
        EXPECT_EQ(plat::FindRegisteredProgram(c.file, &program), c.found) << c.file;
        if (c.found) {
            EXPECT_EQ(program, c.program) << c.file;
        }
    }
}

TEST(SystemInfo, FreeSpaceAndVersion) {
    vtltest::TempDir dir;
    std::uint64_t bytes = 0;
    EXPECT_TRUE(plat::GetFreeDiskSpace(dir.path(), &bytes));
    EXPECT_GT(bytes, 0u);
    // A path whose folders do not exist gives false.
    EXPECT_FALSE(plat::GetFreeDiskSpace(dir.file("missing/deeper"), &bytes));

    plat::SystemVersion version;
    ASSERT_TRUE(plat::GetSystemVersion(&version));
    EXPECT_EQ(version.platformId, static_cast<unsigned>(plat::SystemVersion::kPlatformNT));
    ASSERT_FALSE(version.release.empty());
    // The release text must begin with the major number and a dot.
    EXPECT_EQ(std::to_string(version.major) + ".", version.release.substr(0, version.release.find('.') + 1));
}

}  // namespace
