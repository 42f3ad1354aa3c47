/*
 * Implements the shared test helpers: scoped objects whose constructors change process or
 * file-system state and whose destructors undo it (a lowered descriptor limit, temporary folders,
 * the library's working folder, a pseudo-terminal), byte helpers that read, write, escape and
 * print file contents, and runners for code that may hang. RunBounded and ProbeDeviceOpen run
 * their work in another process, so a hang or a changed session stays out of the test process.
 * PipeRescue instead uses a thread that, after 20 seconds, keeps opening a FIFO so that a call
 * blocked on it returns. Setup failures either throw std::runtime_error or are reported through
 * gtest's ADD_FAILURE.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "CommonTools.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace vtltest {

DescriptorDrought::DescriptorDrought() {
    // If the current limits cannot be read, nothing is changed and Began() stays false.
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    // open returns the lowest free descriptor number; closing it frees that number again, so every
    // descriptor below it is in use and it is the next one an open would take.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0) return;
    ::close(lowest);
    rlimit low = saved_;
    // The soft limit is one above the highest descriptor number allowed, so a limit equal to
    // lowest forbids lowest and every number after it: with 0 to 6 open, lowest is 7 and any later
    // open fails with EMFILE. The hard limit is kept so that End() can raise the soft one back.
    low.rlim_cur = static_cast<rlim_t>(lowest);
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
}

bool DescriptorDrought::End() {
    if (!lowered_) return true;
    // Cleared first, so the destructor's call after an explicit End() returns true without setting
    // the limit again.
    lowered_ = false;
    return ::setrlimit(RLIMIT_NOFILE, &saved_) == 0;
}

namespace {
// Called for each entry after its contents (FTW_DEPTH); errors are ignored, and returning 0 keeps
// the walk going so one failed removal does not stop the rest.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::chmod(path, 0700);
    ::remove(path);
    return 0;
}
}  // namespace

TempDir::TempDir(const std::string& sjisSuffix) {
    const char* base = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place,
    // which is why it gets the string's own buffer.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vtltest-XXXXXX";
    if (!mkdtemp(&templ[0])) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    // root_ is what the destructor removes, so the suffix folder below it goes too; path() always
    // ends in '/', so file() can simply append a name.
    path_ = templ + "/";
    if (!sjisSuffix.empty()) {
        path_ += sjisSuffix + "/";
        if (!plat::MakeDirectories(path_)) throw std::runtime_error("cannot create the test folder");
    }
}

TempDir::~TempDir() {
    // Depth-first, so that folders are empty when they are removed.
    nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

WorkingFolder::WorkingFolder(const std::string& sjisSuffix) : TempDir(sjisSuffix) {
    // Saved before the switch and restored by the destructor; the TempDir base is built first and
    // destroyed last, so the folder exists for as long as it is the working folder.
    previous_ = CommonTools::GetWorkingFolder();
    CommonTools::SetWorkingFolder(path());
}

WorkingFolder::~WorkingFolder() { CommonTools::SetWorkingFolder(previous_); }

std::string FixturePath(const std::string& name) { return std::string(VTL_FIXTURES_DIR) + "/" + name; }

std::string EscapedBytes(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Each byte, ASCII included, becomes three characters: "A" gives "%41". The cast to unsigned
    // char keeps bytes above 0x7F from sign-extending, so 0xE3 gives "%E3".
    for (const char c : text) {
        out += '%';
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

const std::vector<std::string>& PasswordMarkers() {
    static const std::vector<std::string> markers = {"PWA", "PWB", "PWC", "PWD", "PWE", "PWF", "PWG"};
    return markers;
}

std::vector<std::string> PasswordURLs(const std::string& host) {
    // One rest per marker, paired by index, so this list and PasswordMarkers() must keep the same
    // length (seven).
    static const char* const kRests[] = {" blank", "あい　う", "@at@", ":colon:", "\\back\\",
                                         "\"dq'sq`", "(p)[b]<a>{c}"};
    std::vector<std::string> urls;
    for (const char* user : {"user", "CORP\\alice"}) {
        for (std::size_t i = 0; i < PasswordMarkers().size(); ++i) {
            urls.push_back(std::string("http://") + user + ":" + PasswordMarkers()[i] + kRests[i] + "@" + host +
                           "/p" + std::to_string(i));
        }
    }
    return urls;
}

std::string PageVisibleText(const std::string& page) {
    std::string text;
    bool inTag = false;
    for (const char c : page) {
        // '<' is tested before the append and '>' after it, so both brackets are dropped with the
        // tag: "a<b>c" gives "ac". An unclosed '<' drops the rest of the page.
        if (c == '<') inTag = true;
        if (!inTag) text += c;
        if (c == '>') inTag = false;
    }
    return text;
}

int FilePermissions(const std::string& path) {
    mode_t mode = 0;
    if (!plat::GetFileMode(path, &mode)) return -1;
    // 07777 keeps the permission, set-ID and sticky bits and drops the file-type bits: a regular
    // file with mode 0100644 gives 0644.
    return static_cast<int>(mode & 07777);
}

std::string ReadFileBytes(const std::string& path) {
    std::string bytes;
    if (!plat::ReadWholeFile(path, &bytes)) throw std::runtime_error("cannot read " + path);
    return bytes;
}

std::string PseudoRandomBytes(std::size_t n, unsigned seed) {
    std::string bytes;
    unsigned state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        // A linear congruential step with unsigned wraparound; bits 16 to 23 of the state make
        // each byte, so the output depends only on seed and n.
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>((state >> 16) & 0xFF);
    }
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    plat::File f;
    // Short-circuits: the first failing step skips the rest and throws, so the caller never goes
    // on after a partial write.
    if (!f.Open(path, plat::File::modeWrite | plat::File::modeCreate) || !f.Write(bytes.data(), bytes.size()) ||
        !f.Close())
        throw std::runtime_error("cannot write " + path);
}

std::string Hex(const std::string& bytes) {
    std::string out;
    // Two digits, a space and the terminating NUL fill exactly four chars.
    char buf[4];
    for (const unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    // Drops the trailing space: bytes 0x01 0xFF give "01 FF", and empty input gives "".
    if (!out.empty()) out.pop_back();
    return out;
}

int RunBounded(const std::vector<std::string>& args, int boundMs, bool* ended) {
    if (ended) *ended = false;
    if (args.empty()) return -1;
    // posix_spawn takes char* arguments, so the strings are copied into writable storage that
    // outlives the call.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is used as the path itself, with no PATH search.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        // With WNOHANG, waitpid returns 0 while the child runs; it is polled every 20 ms until the
        // deadline, so a boundMs of 0 still checks once before the kill.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (ended) *ended = true;
            return status;
        }
        // At the deadline the child is killed with SIGKILL and reaped by a blocking waitpid, so no
        // zombie is left; the status then shows the signal, and *ended stays false.
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
}

// Shared by the object and its thread: mutex guards done and rescued, and wake lets the destructor
// cut either wait short.
struct PipeRescue::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool rescued = false;
    std::thread thread;
};

PipeRescue::PipeRescue(const std::string& fifo) : state_(std::make_shared<State>()) {
    State* state = state_.get();
    // The thread keeps a raw pointer, which stays valid because the destructor joins the thread
    // before state_ can be released.
    state->thread = std::thread([state, fifo] {
        std::unique_lock<std::mutex> lock(state->mutex);
        // Returns at once when the destructor sets done within 20 s; otherwise the call under test
        // is taken to be stuck.
        if (state->wake.wait_for(lock, std::chrono::seconds(20), [state] { return state->done; })) return;
        // A write into the pipe after its reader went must fail, not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        state->rescued = true;
        while (!state->done) {
            // Both ends at once (O_RDWR never waits on Linux) free an open
            // waiting as either; closed again, they end a read or a write
            // that follows.
            const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            // wait_for releases the lock while it waits, so Rescued() and the destructor can take
            // it; each pass holds the opened ends for up to 200 ms, then closes them and opens
            // again.
            state->wake.wait_for(lock, std::chrono::milliseconds(200), [state] { return state->done; });
            if (fd >= 0) ::close(fd);
        }
    });
}

PipeRescue::~PipeRescue() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Set under the lock, so the thread's predicate cannot miss it between its check and its
        // wait.
        state_->done = true;
    }
    state_->wake.notify_all();
    // The loop ends within one 200 ms wait after done is set, so the join is bounded.
    state_->thread.join();
}

bool PipeRescue::Rescued() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->rescued;
}

bool ReturnsWithoutWaitingOnPipe(const std::string& fifo, const std::function<void()>& call) {
    PipeRescue rescue(fifo);
    // If call stays blocked on the FIFO past 20 s, the rescue frees it and the result is false;
    // the rescue's destructor then stops the thread before returning.
    call();
    return !rescue.Rescued();
}

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    // ptsname is taken before grantpt and unlockpt but kept only after both succeed; on any
    // failure master_ is -1, so Made() is false and path() stays empty.
    const char* name = ::ptsname(master_);
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || !name) {
        ::close(master_);
        master_ = -1;
        return;
    }
    path_ = name;
}

PseudoTerminal::~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
}

DeviceOpenReport ProbeDeviceOpen(const std::string& device, const std::function<void()>& attempt) {
    DeviceOpenReport report;
    // Non-blocking, so the drain below ends when no event is left instead of waiting.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, device.c_str(), IN_OPEN) < 0) {
        ADD_FAILURE() << "cannot watch " << device;
        if (watch >= 0) ::close(watch);
        return report;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        // alarm(20) kills a child whose attempt hangs; a death by signal makes WIFEXITED false, so
        // ran stays false. setsid leaves the child without a controlling terminal, and if it
        // fails, exit code 3 also leaves ran false.
        if (::setsid() < 0) ::_exit(3);
        attempt();
        // /dev/tty opens only for a process with a controlling terminal, so exit 1 means the
        // attempt acquired one and 0 means it did not; _exit skips exit handlers and the buffers
        // copied from the parent.
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::_exit(tty >= 0 ? 1 : 0);
    }
    int status = 0;
    if (child > 0) {
        // Retried on EINTR so that a signal to the parent does not lose the child's status.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        report.ran = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
        report.terminal = WIFEXITED(status) && WEXITSTATUS(status) == 1;
    } else {
        ADD_FAILURE() << "fork failed";
    }
    // Aligned for inotify_event because the records are read in place.
    alignas(struct inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(watch, events, sizeof events);
        // read returns -1 with EAGAIN once the queue is empty.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
            if (event->mask & IN_OPEN) report.opened = true;
            // Each record is its header plus len bytes of name, and the next record starts right
            // after.
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    ::close(watch);
    return report;
}

}  // namespace vtltest
