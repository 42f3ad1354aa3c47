// A lock by name that only one process of the user holds at a time: a
// flock on a file in a folder of the user's alone, kept until the process
// ends. The lock goes with the process, so a crashed program never blocks the
// next start.
//
// The folder is the first of $XDG_RUNTIME_DIR, "/tmp/vtl-<uid>" (made 0700
// when missing) and "<home>/.cache/vtl" (likewise) that is a directory the
// user owns and others cannot write: anyone may make "/tmp/vtl-<uid>" first,
// and a folder of another's would let them hold the lock (the program would
// refuse to start) or take the file away. A refused folder is logged. The
// lock file is never opened through a link; whatever else lies at its name
// is replaced by a file of the user's own.
#pragma once

#include <string>

namespace plat {

enum class InstanceLock { Acquired, HeldElsewhere, Failed };

// The name may hold any bytes; it is turned into a safe file name.
InstanceLock AcquireInstanceLock(const std::string& name);
// The file that stands for a name (for messages and tests); empty when no
// folder is usable.
std::string InstanceLockPath(const std::string& name);
// Puts the shared temporary folder ("/tmp" when empty) and the last private
// fallback ("<home>/.cache/vtl" when empty) elsewhere, for tests.
void SetInstanceLockFoldersForTesting(const std::string& sharedBase, const std::string& privateFallback);

}  // namespace plat
