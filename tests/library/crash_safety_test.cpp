// Crash and disk-full safety of the files that are rewritten: "urldb.db"
// with its backup generations, the settings file and an INI file rewritten
// through the INI engine (as Quorrin keeps its own).
//
// A helper program (tests/probe/save_victim.cpp) saves one kind of file over
// and over and is killed with SIGKILL: at random moments (seeded: the seed is
// printed with every failure, VTL_CRASH_SEED repeats it, VTL_CRASH_TRIALS
// sets the number of trials) and, traced, at each system call of one save.
// After each kill the file must be whole and equal to the content before or
// after the save that was running, and every backup generation whole.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CommonTools.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "StoreFixture.h"
#include "URLDB.h"
#include "platform/files.h"
#include "support/SaveTrials.h"
#include "support/TestSupport.h"

extern char** environ;

using vtltest::ReadFileBytes;
using vtltest::WriteFileBytes;

namespace {

// The next collection is given, so that no save depends on the clock.
const char kInitialSettings[] =
    "[CONFIG]\r\nBACKUP=3\r\nAUTOCOLLECT_NEXTDOT=4102444800\r\n[BACKUP]\r\nkept by hand=1\r\n";
const int kGenerations = 3;

enum class Kind { kDatabase, kSettings, kIni };

const char* KindArgument(Kind kind) {
    switch (kind) {
    case Kind::kDatabase: return "db";
    case Kind::kSettings: return "settings";
    default: return "ini";
    }
}

const char* FileOf(Kind kind) {
    switch (kind) {
    case Kind::kDatabase: return "urldb.db";
    case Kind::kSettings: return "FavoritesConfig.ini";
    default: return "Wizard.ini";
    }
}

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// The environment of the victim: the test's own, without leak checking (a
// traced process cannot be traced again by the leak checker, and a killed
// one never gets that far).
std::vector<std::string> VictimEnvironment(bool stop) {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.compare(0, 13, "ASAN_OPTIONS=") == 0) {
            asan = entry + ":detect_leaks=0";
        } else if (entry.compare(0, 16, "VTL_VICTIM_STOP=") != 0) {
            env.push_back(entry);
        }
    }
    env.push_back(asan);
    if (stop) env.push_back("VTL_VICTIM_STOP=1");
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

// Reads what the victim announced; the last number is the save in progress.
class Announcements {
public:
    explicit Announcements(int fd) : fd_(fd) {}
    ~Announcements() { ::close(fd_); }
    // Waits (bounded) until save n is announced; false when the victim ended.
    bool WaitFor(int n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (last_ < n && std::chrono::steady_clock::now() < deadline) {
            if (!ReadSome()) return false;
        }
        return last_ >= n;
    }
    // What is left to read now (the victim was killed: its end of the pipe
    // is closed, so this ends).
    int Drain() {
        while (ReadSome()) {
        }
        return last_;
    }
    int last() const { return last_; }

private:
    bool ReadSome() {
        char buffer[256];
        ssize_t n;
        do {
            n = ::read(fd_, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                last_ = std::atoi(pending_.c_str());
                pending_.clear();
            } else {
                pending_ += buffer[i];
            }
        }
        return true;
    }
    int fd_;
    int last_ = -1000;
    std::string pending_;
};

class CrashSafety : public ::testing::Test {
protected:
    // The bytes of the file after save i (computed here, the same way the
    // victim saves it, from the same starting files).
    const std::string& Expected(Kind kind, int i) {
        auto& cache = expected_[kind];
        auto found = cache.find(i);
        if (found != cache.end()) return found->second;
        // Made in the same working folder as the victim's (the settings
        // hold paths of it), under a name of its own.
        const std::string path = Folder() + "expected-" + FileOf(kind);
        plat::DeleteFile(path);
        if (kind == Kind::kDatabase) {
            URLDB db(0, 0, 10);
            vtltest::FillTrialDatabase(&db, i);
            FavoritesFile file;
            std::string p = path;
            EXPECT_TRUE(file.Save(p, &db, nullptr));
        } else if (kind == Kind::kSettings) {
            WriteFileBytes(path, kInitialSettings);
            vtltest::SaveTrialSettings(path, i);
        } else {
            EXPECT_TRUE(vtltest::SaveTrialIni(path, i));
        }
        cache[i] = ReadFileBytes(path);
        plat::DeleteFile(path);
        return cache[i];
    }

    std::string Folder() const { return CommonTools::GetWorkingFolder(); }
    std::string File(const std::string& name) const { return CommonTools::GetWorkingPath(name); }

    // The folder as before every trial: the file of save 0 and, for the
    // database, a full set of older generations (the oldest first by time).
    void Prepare(Kind kind) {
        std::vector<plat::FolderItem> items;
        plat::ListFolderItems(Folder(), &items);
        for (const auto& item : items) {
            if (item.kind == plat::FolderItem::kFile) plat::DeleteFile(File(item.name));
        }
        WriteFileBytes(File("FavoritesConfig.ini"), kInitialSettings);
        WriteFileBytes(File(FileOf(kind)), Expected(kind, 0));
        if (kind == Kind::kDatabase) {
            for (int g = 1; g <= kGenerations; ++g) {
                const std::string name = File(std::string(FileOf(kind)) + "." + std::to_string(g));
                WriteFileBytes(name, Expected(kind, -g));
                plat::SetModificationTime(name, 1500000000 - g * 1000);
            }
        }
    }

    // After a kill during save `running` (saves before it completed): the
    // file is whole, from the save before or this one; every generation is
    // still there, whole, from some earlier state.
    void Check(Kind kind, int running, const std::string& trial) {
        SCOPED_TRACE(trial + ", killed during save " + std::to_string(running));
        const std::string path = File(FileOf(kind));
        ASSERT_TRUE(plat::IsRegularFile(path)) << "the file is gone";
        const std::string bytes = ReadFileBytes(path);
        const int from = running < 1 ? 0 : running - 1;
        const int to = running < 1 ? 0 : running;
        bool known = false;
        for (int i = from; i <= to && !known; ++i) known = bytes == Expected(kind, i);
        EXPECT_TRUE(known) << "not a whole file of save " << from << " or " << to << " (" << bytes.size()
                           << " bytes)";
        if (kind != Kind::kDatabase) return;
        for (int g = 1; g <= kGenerations; ++g) {
            const std::string name = path + "." + std::to_string(g);
            ASSERT_TRUE(plat::IsRegularFile(name)) << "generation " << g << " is gone";
            const std::string generation = ReadFileBytes(name);
            bool whole = false;
            for (int i = -kGenerations; i <= to && !whole; ++i) whole = generation == Expected(kind, i);
            EXPECT_TRUE(whole) << "generation " << g << " is not a whole earlier file";
        }
    }

    // Starts the victim on saves first.. with its output on a pipe.
    pid_t Spawn(Kind kind, int first, int count, int* out) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> args = {VTL_SAVE_VICTIM, KindArgument(kind), Folder(), std::to_string(first),
                                         std::to_string(count)};
        std::vector<std::string> env = VictimEnvironment(false);
        std::vector<char*> argv = Pointers(args), envp = Pointers(env);
        pid_t pid = -1;
        if (posix_spawn(&pid, VTL_SAVE_VICTIM, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        *out = fds[0];
        return pid;
    }

    static int Reap(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    // Random moments: the victim saves on and on; once it has begun save m
    // (1 to 3), it is killed after a random part of a save's duration.
    void RandomKills(Kind kind, int trials) {
        // How long one save takes here, to spread the kills over it.
        Prepare(kind);
        int out = -1;
        const auto start = std::chrono::steady_clock::now();
        const pid_t timing = Spawn(kind, 1, 4, &out);
        ASSERT_GT(timing, 0);
        Announcements(out).Drain();
        const int status = Reap(timing);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the victim failed: " << status;
        const auto perSave =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 4;
        Check(kind, 4, "uninterrupted run");

        const unsigned seed = static_cast<unsigned>(EnvInt("VTL_CRASH_SEED", static_cast<int>(std::random_device()())));
        std::mt19937 random(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VTL_CRASH_SEED repeats it)");
        // A machine under heavy load (sanitizers, every core busy) ends the
        // run early rather than at the test's time-out, after a good number
        // of trials all the same.
        const auto begun = std::chrono::steady_clock::now();
        for (int trial = 0; trial < trials && !HasFatalFailure(); ++trial) {
            if (trial >= 50 && std::chrono::steady_clock::now() - begun > std::chrono::seconds(150)) {
                std::printf("crash trials: %d of %d within the time allowed\n", trial, trials);
                break;
            }
            Prepare(kind);
            const pid_t pid = Spawn(kind, 1, 1000000, &out);
            ASSERT_GT(pid, 0);
            Announcements announced(out);
            const int m = 1 + static_cast<int>(random() % 3);
            const auto delay = std::chrono::microseconds(random() % (perSave.count() * 3 / 2 + 1));
            const bool began = announced.WaitFor(m);
            if (began) std::this_thread::sleep_for(delay);
            ::kill(pid, SIGKILL);
            Reap(pid);
            ASSERT_TRUE(began) << "the victim ended before save " << m;
            Check(kind, announced.Drain(), "trial " + std::to_string(trial));
        }
    }

    // Each system call of one save: trial n kills the traced victim when it
    // enters its n-th system call after announcing the save, until a trial
    // finds the save complete. Returns the number of system calls, or -1
    // when this machine does not allow tracing.
    int KillsAtEachSystemCall(Kind kind) {
        std::vector<std::string> args = {VTL_SAVE_VICTIM, KindArgument(kind), Folder(), "1", "1"};
        std::vector<std::string> env = VictimEnvironment(true);
        std::vector<char*> argv = Pointers(args), envp = Pointers(env);
        for (int n = 1; n < 100000; ++n) {
            Prepare(kind);
            const int result = TraceAndKill(argv, envp, n);
            if (result < 0) return -1;
            if (result == 0) {
                Check(kind, 1, "ran to its end");
                EXPECT_EQ(ReadFileBytes(File(FileOf(kind))), Expected(kind, 1));
                return n - 1;
            }
            Check(kind, 1, "killed at system call " + std::to_string(n));
            if (HasFatalFailure()) return n;
        }
        return -1;
    }

    // 1: killed at system call n; 0: the victim ended before it; -1: no tracing.
    int TraceAndKill(std::vector<char*>& argv, std::vector<char*>& envp, int n) {
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(devNull, 1);
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(77);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(devNull);
        if (pid < 0) return -1;
        int status = 0;
        Wait(pid, &status);
        if (WIFEXITED(status)) return -1;  // 77: tracing refused
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                 reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
        // Run to the victim's own stop before the save.
        for (;;) {
            if (::ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) return -1;
            Wait(pid, &status);
            if (WIFEXITED(status) || WIFSIGNALED(status)) return -1;
            if (WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP) break;
        }
        int entries = 0;
        long signal = 0;  // the stop itself is not passed on
        for (;;) {
            if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(signal)) != 0) break;
            Wait(pid, &status);
            if (WIFEXITED(status) || WIFSIGNALED(status)) return 0;
            signal = 0;
            if (!WIFSTOPPED(status)) continue;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                signal = WSTOPSIG(status);
                continue;
            }
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
            if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
            if (++entries == n) break;
        }
        ::kill(pid, SIGKILL);
        Reap(pid);
        return 1;
    }

    static void Wait(pid_t pid, int* status) {
        while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
        }
    }

    vtltest::StoreScope scope_{false};  // no page-text store: the texts stay in the records
    std::map<Kind, std::map<int, std::string>> expected_;
};

TEST_F(CrashSafety, DatabaseSaveKilledAtRandomMoments) {
    RandomKills(Kind::kDatabase, EnvInt("VTL_CRASH_TRIALS", 200));
}

TEST_F(CrashSafety, SettingsSaveKilledAtRandomMoments) {
    RandomKills(Kind::kSettings, EnvInt("VTL_CRASH_TRIALS", 100));
}

TEST_F(CrashSafety, IniFileRewriteKilledAtRandomMoments) {
    RandomKills(Kind::kIni, EnvInt("VTL_CRASH_TRIALS", 100));
}

TEST_F(CrashSafety, DatabaseSaveKilledAtEachSystemCall) {
    const int calls = KillsAtEachSystemCall(Kind::kDatabase);
    if (calls < 0) GTEST_SKIP() << "this machine does not let the test trace its child (ptrace)";
    // The save writes, syncs, links and renames: far more than a handful.
    EXPECT_GT(calls, 10);
}

TEST_F(CrashSafety, SettingsSaveKilledAtEachSystemCall) {
    if (KillsAtEachSystemCall(Kind::kSettings) < 0) GTEST_SKIP() << "this machine does not let the test trace its child";
}

TEST_F(CrashSafety, IniFileRewriteKilledAtEachSystemCall) {
    if (KillsAtEachSystemCall(Kind::kIni) < 0) GTEST_SKIP() << "this machine does not let the test trace its child";
}

// Disk full through the layer's seam: every write of plat::File fails as on
// a full disk. Nothing changes, nothing is left behind, and the next save
// with room works.
TEST_F(CrashSafety, DiskFullThroughTheWriteFailureSeam) {
    for (const Kind kind : {Kind::kDatabase, Kind::kSettings, Kind::kIni}) {
        SCOPED_TRACE(FileOf(kind));
        Prepare(kind);
        std::vector<plat::FolderItem> before;
        plat::ListFolderItems(Folder(), &before);
        auto save = [&]() {
            if (kind == Kind::kDatabase) {
                URLDB db(0, 0, 10);
                vtltest::FillTrialDatabase(&db, 1);
                FavoritesSetup settings;
                settings.Load(File("FavoritesConfig.ini"));
                FavoritesFile file;
                std::string path = File(FileOf(kind));
                return file.Save(path, &db, &settings) == TRUE;
            }
            if (kind == Kind::kSettings) {
                vtltest::SaveTrialSettings(File(FileOf(kind)), 1);
                return true;
            }
            return vtltest::SaveTrialIni(File(FileOf(kind)), 1);
        };
        for (const int failures : {1, 1000}) {
            plat::FailNextFileWritesForTesting(failures);
            const bool saved = save();
            plat::FailNextFileWritesForTesting(0);
            if (kind != Kind::kSettings) {
                EXPECT_FALSE(saved);
            }
            Check(kind, 0, "full disk");
            std::vector<plat::FolderItem> after;
            plat::ListFolderItems(Folder(), &after);
            std::vector<std::string> names;
            for (const auto& item : after) {
                if (item.name.compare(0, 3, "Log") != 0) names.push_back(item.name);
            }
            std::vector<std::string> expected;
            for (const auto& item : before) {
                if (item.name.compare(0, 3, "Log") != 0) expected.push_back(item.name);
            }
            EXPECT_EQ(names, expected);
        }
        EXPECT_TRUE(save());
        EXPECT_EQ(ReadFileBytes(File(FileOf(kind))), Expected(kind, 1));
    }
}

// Disk full for real: the helper mounts a 2 MB file system of its own (in a
// user namespace), fills it to several levels and saves every kind of file.
TEST_F(CrashSafety, DiskFullOnATinyFileSystem) {
    vtltest::TempDir mountPoint;
    vtltest::TempDir output;
    const std::string errors = output.file("errors.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {VTL_SAVE_VICTIM, "tinyfs", mountPoint.path()};
    std::vector<std::string> env = VictimEnvironment(false);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, VTL_SAVE_VICTIM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    const int status = Reap(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no user namespace here to mount a small file system in; the disk-full seam test still runs";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFileBytes(errors);
}

}  // namespace
