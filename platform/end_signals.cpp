#include "platform/end_signals.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/diag.h"
#include "platform/strformat.h"

namespace plat {

namespace {

const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The signal thread's name (at most 15 bytes); tests/e2e/early_end_e2e.sh
// waits for it.
const char kSignalThreadName[] = "end-signals";

std::once_flag g_once;

// The thread that takes the signals; set once before any handler exists.
pthread_t g_thread;
std::atomic<bool> g_ready{false};

// What a signal does now: end at once (nothing began), the program's
// handler, or end at once with the status of the end that has run.
enum class Stage { Early, Handled, Ended };
std::mutex g_mutex;
Stage g_stage = Stage::Early;
EndSignalHandler g_handler;
int g_endedStatus = 0;

sigset_t EndSet() {
    sigset_t ends;
    sigemptyset(&ends);
    for (const int signal : kEndSignals) sigaddset(&ends, signal);
    return ends;
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "?";
    }
}

// Runs only on a thread that has the signals unblocked: the signal goes on
// to the signal thread, where it is blocked and so waits for sigwaitinfo.
void PassOn(int signal) {
    const int saved = errno;
    if (g_ready.load()) ::pthread_kill(g_thread, signal);
    errno = saved;
}

// A line said where the log may be held for good by a thread stuck on a dead
// disk (the log lies beside the data): written by a thread of its own,
// waited for a moment only, so the signal thread goes on all the same.
void SayBriefly(unsigned level, const std::string& text) {
    auto said = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread([level, text, said] {
            Diag(level, "%s", text.c_str());
            *said = true;
        }).detach();
    } catch (const std::system_error&) {
        return;
    }
    for (int i = 0; i < 20 && !said->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void TakeSignals() {
    // Seen from outside in /proc/<pid>/task/*/comm: the moment from which the
    // program takes the signals, whatever allocator or tool the build uses.
    ::pthread_setname_np(::pthread_self(), kSignalThreadName);
    const sigset_t ends = EndSet();
    for (;;) {
        siginfo_t info {};
        const int signal = ::sigwaitinfo(&ends, &info);
        if (signal < 0) {
            if (errno == EINTR) continue;
            g_ready = false;
            Diag(1, "EndSignals sigwaitinfo failed (%d)", errno);
            return;
        }
        // A blocked signal is kept even while it is ignored: a SIGHUP that
        // the starter ignored (nohup) is dropped here.
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        std::lock_guard<std::mutex> lock(g_mutex);
        switch (g_stage) {
        case Stage::Early:
            // Before the program said what an end is: nothing is loaded yet,
            // so the end is clean at once. The lock is kept, so no handler is
            // set while the process goes.
            SayBriefly(3, Format("EndSignals %sを受けました。起動の前なので、保存するものはなく終了します。",
                                 SignalName(signal)));
            ::_exit(0);
        case Stage::Handled:
            // The end is handed over first (the bound armed), then said at
            // once, whatever the other threads do (a save waiting on a slow
            // disk).
            g_handler(signal);
            SayBriefly(3, Format("EndSignals %sを受けました。終了処理を始めます。", SignalName(signal)));
            break;
        case Stage::Ended:
            // The program's end has run (its save made or given up): what
            // is left (the toolkit's teardown, which may wait on a display
            // that does not answer) is not waited for.
            SayBriefly(3, Format("EndSignals %sを受けました。終了処理は済んでいるので、このまま終了します。(%d)",
                                 SignalName(signal), g_endedStatus));
            ::_exit(g_endedStatus);
        }
    }
}

// A handler for the three signals, for a thread that has them unblocked; a
// SIGHUP ignored at this moment (nohup) stays ignored, so the kernel drops
// it before anyone could take it.
void InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = PassOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndSignals) {
        struct sigaction old {};
        if (signal == SIGHUP && ::sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void Take() {
    // Blocked for good on this thread and, through the mask they inherit,
    // on every thread made from now on.
    const sigset_t ends = EndSet();
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);
    try {
        std::thread taker(TakeSignals);
        g_thread = taker.native_handle();
        taker.detach();
    } catch (const std::system_error&) {
        // Without the thread nobody would take them: the defaults again.
        Diag(1, "EndSignals no thread for the signals");
        pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
        return;
    }
    g_ready = true;
    InstallHandlers();
}

}  // namespace

void TakeEndSignals() { std::call_once(g_once, Take); }

void SetEndSignalHandler(EndSignalHandler handler) {
    TakeEndSignals();
    std::lock_guard<std::mutex> lock(g_mutex);
    // Whoever set a signal's disposition since (a test) gives it back, with
    // the same rule for SIGHUP.
    if (handler && g_ready.load()) InstallHandlers();
    g_stage = handler ? Stage::Handled : Stage::Ended;
    g_handler = std::move(handler);
}

void SetEndedStatus(int status) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_endedStatus = status;
}

void WithEndSignalsUnblocked(const std::function<void()>& call) {
    const sigset_t ends = EndSet();
    sigset_t before;
    pthread_sigmask(SIG_UNBLOCK, &ends, &before);
    call();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace plat
