// Helpers shared by the test programs.
#pragma once

#include <sys/resource.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vtltest {

// The process runs out of file descriptors: the soft limit is lowered to the
// lowest free descriptor until End() or destruction puts it back. Began()
// says whether the limit could be lowered.
class DescriptorDrought {
public:
    DescriptorDrought();
    ~DescriptorDrought() { End(); }
    DescriptorDrought(const DescriptorDrought&) = delete;
    DescriptorDrought& operator=(const DescriptorDrought&) = delete;

    bool Began() const { return lowered_; }
    // True when the old limit is back (or was never changed).
    bool End();

private:
    rlimit saved_{};
    bool lowered_ = false;
};

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction. Its path is plain ASCII, so Shift_JIS and UTF-8
// spell it alike; a suffix may add Japanese (given in Shift_JIS).
class TempDir {
public:
    explicit TempDir(const std::string& sjisSuffix = std::string());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Shift_JIS path with a trailing "/".
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string root_;  // native path of the folder that is removed
    std::string path_;
};

// A TempDir that is also the library's working folder for the test's life.
class WorkingFolder : public TempDir {
public:
    explicit WorkingFolder(const std::string& sjisSuffix = std::string());
    ~WorkingFolder();

private:
    std::string previous_;
};

// Path of a file under tests/fixtures.
std::string FixturePath(const std::string& name);

// Whole files, raw bytes (Shift_JIS paths).
std::string ReadFileBytes(const std::string& path);
// Every byte of text as a "%XX" escape (upper-case digits).
std::string EscapedBytes(const std::string& text);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// n bytes of a fixed pseudo-random sequence (the same for the same seed): a
// file of another kind, for the readers' tests.
std::string PseudoRandomBytes(std::size_t n, unsigned seed);

// Runs a program (args[0] its path) with this process's environment and
// waits up to boundMs for its end; one still running then is killed. The
// wait status, or -1 when it could not be started; *ended (optional) says
// whether it ended by itself in time.
int RunBounded(const std::vector<std::string>& args, int boundMs, bool* ended = nullptr);

// Frees whatever waits on the pipe at fifo (native path) for longer than
// 20 s, by opening its other end now and then from a thread of its own, so
// that a test of code that must not wait there ends with a failure instead
// of hanging. Rescued() says whether it had to.
class PipeRescue {
public:
    explicit PipeRescue(const std::string& fifo);
    ~PipeRescue();
    PipeRescue(const PipeRescue&) = delete;
    PipeRescue& operator=(const PipeRescue&) = delete;
    bool Rescued() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs call under a PipeRescue of fifo: true when it returned without one.
bool ReturnsWithoutWaitingOnPipe(const std::string& fifo, const std::function<void()>& call);

// The far end of a pseudo-terminal (a terminal that the test may place at a
// name with a symbolic link); the near end is closed on destruction.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    bool Made() const { return master_ >= 0; }
    // Native path in /dev/pts.
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// What an attempt to open a name did to the terminal, pipe or other special
// file at native path (reached through the name, directly or by a link).
struct DeviceOpenReport {
    bool ran = false;         // the attempt returned within 20 s
    bool opened = false;      // the special file was opened at all
    bool terminal = false;    // the attempt left its process a controlling terminal
};
// Runs attempt in a child process that leads a session of its own, which
// has no controlling terminal until it opens one, while the special file at
// device is watched for opens.
DeviceOpenReport ProbeDeviceOpen(const std::string& device, const std::function<void()>& attempt);

// URLs on host (with its port, if any) whose passwords hold a blank,
// Japanese, "@", ":", "\", quotes and brackets, of a plain user and of a
// domain user ("CORP\alice"); each password begins with one of
// PasswordMarkers(), which no other text of a test holds.
std::vector<std::string> PasswordURLs(const std::string& host);
const std::vector<std::string>& PasswordMarkers();
// What a browser shows of a page: its text outside the tags (an attribute
// value never holds ">", the pages escape it).
std::string PageVisibleText(const std::string& page);
// The permission bits of the file at path, -1 when it is missing.
int FilePermissions(const std::string& path);

// Literals in the test sources are Shift_JIS already; these help to write
// UTF-8 expectations and to print bytes.
std::string Hex(const std::string& bytes);

}  // namespace vtltest
