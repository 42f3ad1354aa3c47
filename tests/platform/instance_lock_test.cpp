#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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
