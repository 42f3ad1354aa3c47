// A lock by name that only one process of the user holds at a time: a
// flock on a file in the user's runtime folder ($XDG_RUNTIME_DIR, else
// /tmp/vtl-<uid>), kept until the process ends. The lock goes with the
// process, so a crashed program never blocks the next start.
#pragma once

#include <string>

namespace plat {

enum class InstanceLock { Acquired, HeldElsewhere, Failed };

// The name may hold any bytes; it is turned into a safe file name.
InstanceLock AcquireInstanceLock(const std::string& name);
// The file that stands for a name (for messages and tests).
std::string InstanceLockPath(const std::string& name);

}  // namespace plat
