/*
 * Thin wrappers over statvfs, uname and getrandom that store errno as the last error when the
 * system call fails.
 */
#include "platform/sysinfo.h"

#include <sys/random.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/files.h"

namespace plat {

bool GetFreeDiskSpace(const std::string& path, std::uint64_t* bytes) {
    std::string native;
    if (!ToNativePath(path, &native)) return false;
    struct statvfs vfs;
    if (::statvfs(native.c_str(), &vfs) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // Blocks available to an unprivileged user, not the root reserve.
    *bytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    return true;
}

bool GetSystemVersion(SystemVersion* version) {
    struct utsname uts;
    if (::uname(&uts) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    SystemVersion v;
    v.release = uts.release;
    // Fields fill in order, and parsing stops at the first non-digit that is not a dot.
    // "6.1.0-18-amd64" gives 6, 1, 0, and "5.15" leaves build at 0; a release not starting with a
    // digit leaves all three at 0.
    unsigned* const fields[] = {&v.major, &v.minor, &v.build};
    const char* p = uts.release;
    for (unsigned* field : fields) {
        if (*p < '0' || *p > '9') break;
        unsigned n = 0;
        while (*p >= '0' && *p <= '9') n = n * 10 + static_cast<unsigned>(*p++ - '0');
        *field = n;
        if (*p != '.') break;
        ++p;
    }
    *version = v;
    return true;
}

bool GetSystemRandomBytes(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    // getrandom may hand back fewer bytes than asked, so the loop goes on from where it stopped;
    // EINTR is retried.
    while (got < size) {
        const ssize_t n = ::getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno();
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace plat
