#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/instance_lock.h"
#include "support/TestSupport.h"

namespace {

TEST(InstanceLock, OnlyTheFirstHolderGetsTheLockUntilItEnds) {
    vtltest::TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string name = "It's Ulmar's application";
    EXPECT_EQ(plat::InstanceLockPath(name), runtime.path() + "It_27s_20Ulmar_27s_20application.lock");

    // A child process holds the lock, then ends.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        const bool got = plat::AcquireInstanceLock(name) == plat::InstanceLock::Acquired;
        char c = got ? '1' : '0';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    EXPECT_EQ(plat::AcquireInstanceLock(name), plat::InstanceLock::HeldElsewhere);
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(plat::AcquireInstanceLock(name), plat::InstanceLock::Acquired);
    EXPECT_EQ(plat::AcquireInstanceLock("another name"), plat::InstanceLock::Acquired);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace

namespace {

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// What AcquireInstanceLock gives in a child process, so that the lock of
// this process stays free for the next case; as another user when asUser is
// not 0 (root only).
plat::InstanceLock AcquireInChild(const std::string& name, uid_t asUser = 0) {
    int result[2];
    if (pipe(result) != 0) return plat::InstanceLock::Failed;
    const pid_t child = fork();
    if (child == 0) {
        char c = 'x';
        if (asUser == 0 || (::setgid(asUser) == 0 && ::setuid(asUser) == 0)) {
            c = static_cast<char>('0' + static_cast<int>(plat::AcquireInstanceLock(name)));
        }
        (void)!write(result[1], &c, 1);
        _exit(0);
    }
    char c = '0' + static_cast<int>(plat::InstanceLock::Failed);
    if (read(result[0], &c, 1) != 1) c = '0' + static_cast<int>(plat::InstanceLock::Failed);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {result[0], result[1]}) close(fd);
    return static_cast<plat::InstanceLock>(c - '0');
}

bool IsLinkAt(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Without a runtime folder the lock lies in a shared folder, where anyone may
// make the name first. Each row prepares "<shared>/vtl-<uid>" (or the
// runtime folder) as another user or a mistake would leave it: the lock is
// still taken, never in a folder others own or can write, and never through
// a link.
TEST(InstanceLock, OnlyAFolderOfTheUsersAloneHoldsTheLock) {
    const std::string uidName = "vtl-" + std::to_string(::getuid());
    const std::string name = "Vantelo lock test";
    const std::string file = "Vantelo_20lock_20test.lock";
    int held = -1;  // another user's lock
    struct Row {
        const char* what;
        // Prepares the folders; returns where the lock is expected.
        std::function<std::string(const std::string& shared, const std::string& fallback,
                                  const std::string& elsewhere)>
            prepare;
    };
    const Row rows[] = {
        {"missing: made for the user alone",
         [&](const std::string& shared, const std::string&, const std::string&) { return shared + uidName; }},
        {"made first by another user, who holds a lock in it",
         [&](const std::string& shared, const std::string& fallback, const std::string&) {
             const std::string folder = shared + uidName;
             EXPECT_EQ(::mkdir(folder.c_str(), 0777), 0);
             EXPECT_EQ(::chmod(folder.c_str(), 0777), 0);
             EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
             held = ::open((folder + "/" + file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             EXPECT_GE(held, 0);
             EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
             return fallback;
         }},
        {"the user's, but writable by others",
         [&](const std::string& shared, const std::string& fallback, const std::string&) {
             const std::string folder = shared + uidName;
             EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
             EXPECT_EQ(::chmod(folder.c_str(), 0733), 0);
             return fallback;
         }},
        {"a link to a folder elsewhere",
         [&](const std::string& shared, const std::string& fallback, const std::string& elsewhere) {
             EXPECT_EQ(::symlink(elsewhere.c_str(), (shared + uidName).c_str()), 0);
             return fallback;
         }},
        {"a runtime folder writable by others",
         [&](const std::string& shared, const std::string&, const std::string& elsewhere) {
             EXPECT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
             setenv("XDG_RUNTIME_DIR", elsewhere.c_str(), 1);
             return shared + uidName;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        unsetenv("XDG_RUNTIME_DIR");
        vtltest::TempDir shared, fallbackParent, elsewhere;
        const std::string fallback = fallbackParent.path() + "private";
        plat::SetInstanceLockFoldersForTesting(shared.path(), fallback);
        const std::string expected = row.prepare(shared.path(), fallback, elsewhere.path());
        EXPECT_EQ(plat::InstanceLockPath(name), expected + "/" + file);
        EXPECT_EQ(AcquireInChild(name), plat::InstanceLock::Acquired);
        struct stat st;
        ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 022, 0u);
        EXPECT_FALSE(plat::PathExists(elsewhere.file(file)));
        if (held >= 0) close(held);
        held = -1;
        unsetenv("XDG_RUNTIME_DIR");
    }
    plat::SetInstanceLockFoldersForTesting("", "");
}

// A link, or something else than a file, at the lock file's name is never
// followed or used: the program makes a lock file of its own and takes the
// lock (it ran without one before).
TEST(InstanceLock, ALinkAtTheLockFileIsNeverFollowed) {
    const std::string name = "Vantelo lock test";
    for (const char* kind : {"link to a file", "dangling link", "fifo"}) {
        SCOPED_TRACE(kind);
        vtltest::TempDir runtime, elsewhere;
        ::chmod(runtime.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        const std::string lock = plat::InstanceLockPath(name);
        const std::string target = elsewhere.file("target");
        if (std::string(kind) == "link to a file") {
            FILE* f = std::fopen(target.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("someone else's file", f);
            std::fclose(f);
        }
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
        }
        EXPECT_EQ(AcquireInChild(name), plat::InstanceLock::Acquired);
        EXPECT_FALSE(IsLinkAt(lock));
        EXPECT_TRUE(plat::IsRegularFile(lock));
        if (std::string(kind) == "link to a file") {
            EXPECT_EQ(ReadBytes(target), "someone else's file");
        } else {
            EXPECT_FALSE(plat::PathExists(target));
        }
        unsetenv("XDG_RUNTIME_DIR");
    }
}

// A pipe at the lock file's name goes without being opened.
TEST(InstanceLock, APipeAtTheLockFileIsNeverOpened) {
    const std::string name = "Vantelo lock test";
    vtltest::TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string lock = plat::InstanceLockPath(name);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    const std::string kept = runtime.file("pipe");
    ASSERT_EQ(::link(lock.c_str(), kept.c_str()), 0);  // the pipe outlives its name
    const vtltest::DeviceOpenReport report = vtltest::ProbeDeviceOpen(kept, [&] {
        if (plat::AcquireInstanceLock(name) != plat::InstanceLock::Acquired) ::_exit(4);
    });
    EXPECT_TRUE(report.ran);
    EXPECT_FALSE(report.opened);
    EXPECT_TRUE(plat::IsRegularFile(lock));
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace

namespace {

// A lock file the user left with another mode (read-only, or no access at
// all) still gives the lock: the program never runs without one because of
// it. Run as another user than root, whom no mode stops.
TEST(InstanceLock, ALockFileOfAnotherModeStillGivesTheLock) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const uid_t user = 65534;
    const std::string name = "Vantelo lock test";
    const std::string file = "Vantelo_20lock_20test.lock";
    for (const mode_t mode : {mode_t(0400), mode_t(0000), mode_t(0200)}) {
        SCOPED_TRACE(mode);
        unsetenv("XDG_RUNTIME_DIR");
        vtltest::TempDir shared, fallbackParent;
        ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
        const std::string folder = shared.path() + "vtl-" + std::to_string(user);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
        const std::string lock = folder + "/" + file;
        const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::chown(lock.c_str(), user, user), 0);
        ASSERT_EQ(::chmod(lock.c_str(), mode), 0);
        plat::SetInstanceLockFoldersForTesting(shared.path(), fallbackParent.path() + "private");
        EXPECT_EQ(AcquireInChild(name, user), plat::InstanceLock::Acquired);
        // In its own folder, as a file of the user's.
        EXPECT_FALSE(plat::PathExists(fallbackParent.path() + "private"));
        struct stat st;
        ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, user);
        plat::SetInstanceLockFoldersForTesting("", "");
    }
}

}  // namespace
