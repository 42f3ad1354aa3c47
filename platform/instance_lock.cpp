#include "platform/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/diag.h"

namespace plat {

namespace {
std::string RuntimeFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        std::string folder = runtime;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    char folder[64];
    std::snprintf(folder, sizeof folder, "/tmp/vtl-%u", static_cast<unsigned>(getuid()));
    ::mkdir(folder, 0700);
    return folder;
}
}  // namespace

std::string InstanceLockPath(const std::string& name) {
    std::string file;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.') {
            file += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", c);
            file += hex;
        }
    }
    return RuntimeFolder() + "/" + file + ".lock";
}

InstanceLock AcquireInstanceLock(const std::string& name) {
    const std::string path = InstanceLockPath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Diag(1, "AcquireInstanceLock open failed (%s) errno=%d", path.c_str(), errno);
        return InstanceLock::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return InstanceLock::HeldElsewhere;
        Diag(1, "AcquireInstanceLock flock failed (%s) errno=%d", path.c_str(), error);
        return InstanceLock::Failed;
    }
    // The descriptor stays open on purpose: the lock lives as long as the
    // process.
    return InstanceLock::Acquired;
}

}  // namespace plat
