#include "platform/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/diag.h"

namespace plat {

namespace {

// Where the folders lie (tests point them elsewhere): "<shared>/vtl-<uid>"
// without a runtime folder, "<private>" when that one is refused.
std::mutex g_foldersMutex;
std::string g_sharedBase = "/tmp";
std::string g_privateFallback;  // empty: "<home>/.cache/vtl"

std::string HomeFolder() {
    const char* home = getenv("HOME");
    if (home && *home == '/') return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::string();
}

std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// A candidate folder for the lock: the runtime folder as the session gives
// it (never made here), else a folder in the shared temporary folder, else
// one in the user's home; the last two are made 0700 when missing.
struct Candidate {
    std::string path;
    bool make;
    bool linkAllowed;  // the session's own runtime folder may be a link
};

std::vector<Candidate> Candidates() {
    std::vector<Candidate> list;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') list.push_back({WithoutTrailingSlash(runtime), false, true});
    std::string shared, fallback;
    {
        std::lock_guard<std::mutex> lock(g_foldersMutex);
        shared = g_sharedBase;
        fallback = g_privateFallback;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/vtl-%u", static_cast<unsigned>(::getuid()));
    list.push_back({WithoutTrailingSlash(shared) + name, true, false});
    if (fallback.empty()) {
        const std::string home = HomeFolder();
        if (!home.empty()) {
            ::mkdir((WithoutTrailingSlash(home) + "/.cache").c_str(), 0700);
            fallback = WithoutTrailingSlash(home) + "/.cache/vtl";
        }
    }
    if (!fallback.empty()) list.push_back({WithoutTrailingSlash(fallback), true, false});
    return list;
}

// Opens the folder when it is one that nobody but the user can put a file
// into: a directory the user owns that others cannot write. In a shared
// folder (/tmp) anyone may make that name first, with any owner and mode;
// such a folder is refused (logged), never used. -1 when refused or absent.
int OpenPrivateFolder(const Candidate& candidate) {
    if (candidate.make && ::mkdir(candidate.path.c_str(), 0700) != 0 && errno != EEXIST) {
        Diag(1, "AcquireInstanceLock mkdir failed (%s) errno=%d", candidate.path.c_str(), errno);
        return -1;
    }
    const int fd =
        ::open(candidate.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (candidate.linkAllowed ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        Diag(1, "AcquireInstanceLock folder refused (%s) errno=%d", candidate.path.c_str(), errno);
        return -1;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0) {
        Diag(1, "AcquireInstanceLock folder refused: not the user's alone (%s) owner=%u mode=%03o",
             candidate.path.c_str(), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 0777));
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first usable folder (its descriptor in *fd, -1 when none).
std::string ChooseFolder(int* fd) {
    *fd = -1;
    for (const Candidate& candidate : Candidates()) {
        const int opened = OpenPrivateFolder(candidate);
        if (opened < 0) continue;
        *fd = opened;
        return candidate.path;
    }
    return std::string();
}

std::string FileName(const std::string& name) {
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
    return file + ".lock";
}

// A regular file of the user's, for reading (a flock needs no more).
bool IsOwnFile(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

// Opens the lock file in the folder, never through a link. Whatever else
// lies at its name (a link, a file the user cannot open, something not a
// file) goes, and a file of our own is made: only the user can have put it
// into a folder of the user's alone.
int OpenLockFile(int folder, const std::string& file) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Something other than a regular file goes without being opened: opening
    // a device (a terminal) acts on it.
    struct stat st;
    if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        ::unlinkat(folder, file.c_str(), 0);
    int fd = ::openat(folder, file.c_str(), flags | O_CREAT, 0600);
    if (fd >= 0 && IsOwnFile(fd)) return fd;
    if (fd >= 0) ::close(fd);
    ::unlinkat(folder, file.c_str(), 0);
    fd = ::openat(folder, file.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 && !IsOwnFile(fd)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace

void SetInstanceLockFoldersForTesting(const std::string& sharedBase, const std::string& privateFallback) {
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    g_sharedBase = sharedBase.empty() ? "/tmp" : sharedBase;
    g_privateFallback = privateFallback;
}

std::string InstanceLockPath(const std::string& name) {
    int fd = -1;
    const std::string folder = ChooseFolder(&fd);
    if (fd >= 0) ::close(fd);
    return folder.empty() ? std::string() : folder + "/" + FileName(name);
}

InstanceLock AcquireInstanceLock(const std::string& name) {
    int folder = -1;
    const std::string path = ChooseFolder(&folder) + "/" + FileName(name);
    if (folder < 0) {
        Diag(1, "AcquireInstanceLock no private folder for the lock");
        return InstanceLock::Failed;
    }
    const int fd = OpenLockFile(folder, FileName(name));
    const int openError = errno;
    ::close(folder);
    if (fd < 0) {
        Diag(1, "AcquireInstanceLock open failed (%s) errno=%d", path.c_str(), openError);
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
