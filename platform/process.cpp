#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "platform/codepage.h"
#include "platform/diag.h"
#include "platform/error.h"
#include "platform/files.h"

extern char** environ;

namespace plat {

namespace {

std::mutex g_handlerMutex;
LaunchHandler g_handler;

bool IsExecutableFile(const std::string& native) {
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.c_str(), X_OK) == 0;
}

// A program file, not merely a file with the execute bit (file systems
// without permissions mark every file executable): an ELF image or a script.
bool IsProgramFile(const std::string& native) {
    if (!IsExecutableFile(native)) return false;
    const int fd = OpenRegularFile(native, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    char head[4] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return (n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
           (n >= 2 && head[0] == '#' && head[1] == '!');
}

// The descriptor of the child's end of the report pipe must not be closed
// before the exec, so every descriptor above the standard three is marked
// close-on-exec instead of closed; the exec then drops them all at once.
void MarkDescriptorsCloseOnExec(long maxFd) {
#ifdef CLOSE_RANGE_CLOEXEC
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    for (long fd = 3; fd < maxFd; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

void WriteErrno(int fd, int err) {
    while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
    }
}

// Runs in the forked child of a possibly multi-threaded process: only
// async-signal-safe calls from here on, nothing that allocates.
[[noreturn]] void RunIntermediateChild(char* const* argv, int devNull, int reportFd, long maxFd) {
    ::setsid();
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    const pid_t grandchild = ::_Fork();
#else
    const pid_t grandchild = ::fork();
#endif
    if (grandchild < 0) {
        WriteErrno(reportFd, errno);
        ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);

    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    MarkDescriptorsCloseOnExec(maxFd);
    ::execve(argv[0], argv, environ);
    WriteErrno(reportFd, errno);
    ::_exit(127);
}

}  // namespace

void SetLaunchHandler(LaunchHandler handler) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_handler = std::move(handler);
}

bool FindProgram(const std::string& name, std::string* path) {
    if (name.empty()) {
        SetLastError(ENOENT);
        return false;
    }
    std::string native;
    if (!ToNativePath(name, &native)) return false;
    if (native.find('/') != std::string::npos) {
        if (!IsExecutableFile(native)) {
            SetLastError(ENOENT);
            return false;
        }
        *path = name;
        return true;
    }
    const char* env = std::getenv("PATH");
    const std::string list = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + native;
        std::string sjis;
        if (IsExecutableFile(candidate) && Utf8ToSjisStrict(candidate, &sjis)) {
            *path = sjis;
            return true;
        }
        start = end + 1;
    }
    SetLastError(ENOENT);
    return false;
}

bool FindRegisteredProgram(const std::string& file, std::string* program) {
    std::string native;
    if (!ToNativePath(file, &native)) return false;
    if (::access(native.c_str(), F_OK) != 0) {
        // A bare program name stands for the program found along PATH.
        if (native.find('/') == std::string::npos) return FindProgram(file, program);
        SetLastErrorFromErrno();
        return false;
    }
    if (IsProgramFile(native)) {
        *program = file;
        return true;
    }
    return FindProgram("xdg-open", program);
}

bool LaunchDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        SetLastError(EINVAL);
        return false;
    }
    LaunchHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler) return handler(argv);

    std::string program;
    if (!FindProgram(argv[0], &program)) return false;
    std::vector<std::string> native(argv.size());
    if (!ToNativePath(program, &native[0])) return false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (!SjisToUtf8Strict(argv[i], &native[i])) {
            SetLastError(EILSEQ);
            Diag(1, "plat::LaunchDetached 変換できない引数です (%s)", argv[i].c_str());
            return false;
        }
    }
    std::vector<char*> cargv;
    for (std::string& arg : native) cargv.push_back(&arg[0]);
    cargv.push_back(nullptr);

    long maxFd = ::sysconf(_SC_OPEN_MAX);
    if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        SetLastErrorFromErrno();
        ::close(devNull);
        return false;
    }

    const pid_t child = ::fork();
    if (child == 0) RunIntermediateChild(cargv.data(), devNull, report[1], maxFd);
    const int forkErr = errno;
    ::close(report[1]);
    ::close(devNull);
    if (child < 0) {
        ::close(report[0]);
        SetLastError(forkErr);
        return false;
    }

    // The intermediate child exits at once; reaping it here leaves no zombie,
    // and the program itself belongs to init from now on.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The report pipe closes without data when the exec succeeded.
    int err = 0;
    ssize_t n;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        SetLastError(err);
        return false;
    }
    return true;
}

}  // namespace plat
