#include "platform/end_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/diag.h"

namespace plat {

namespace {

const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The signal thread's name (at most 15 bytes); tests/e2e/early_end_e2e.sh
// waits for it.
const char kSignalThreadName[] = "end-signals";

// The pipe from the handler to the signal thread; written by the handler
// only, read by the thread only. Made once, never closed.
int g_pipe[2] = {-1, -1};
std::once_flag g_once;

// What a signal does now: end at once (nothing began), the program's
// handler, or only a log line (the program's end is under way).
enum class Stage { Early, Handled, Late };
std::mutex g_mutex;
Stage g_stage = Stage::Early;
EndSignalHandler g_handler;

const char* SignalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "?";
    }
}

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char c = static_cast<unsigned char>(signal);
    // Async-signal-safe; a full pipe drops the byte (ends are already asked
    // for many times over).
    (void)!::write(g_pipe[1], &c, 1);
    errno = saved;
}

void ReadSignals() {
    // Seen from outside in /proc/<pid>/task/*/comm: the moment from which the
    // program takes the signals, whatever allocator or tool the build uses.
    ::pthread_setname_np(::pthread_self(), kSignalThreadName);
    for (;;) {
        unsigned char c = 0;
        const ssize_t n = ::read(g_pipe[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(g_mutex);
        switch (g_stage) {
        case Stage::Early:
            // Before the program said what an end is: nothing is loaded yet,
            // so the end is clean at once. The lock is kept, so no handler is
            // set while the process goes.
            Diag(3, "EndSignals %sを受けました。起動の前なので、保存するものはなく終了します。", SignalName(c));
            std::fflush(nullptr);
            ::_exit(0);
        case Stage::Handled:
            g_handler(c);
            break;
        case Stage::Late:
            Diag(3, "EndSignals %sを受けました。終了処理中です。", SignalName(c));
            break;
        }
    }
}

// The handler for the three signals; a SIGHUP ignored at this moment (nohup)
// stays ignored.
void InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndSignals) {
        struct sigaction old {};
        if (signal == SIGHUP && ::sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

bool g_ready = false;  // the thread runs; written once inside call_once

void Take() {
    sigset_t ends, before;
    sigemptyset(&ends);
    for (const int signal : kEndSignals) sigaddset(&ends, signal);
    pthread_sigmask(SIG_BLOCK, &ends, &before);
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
        Diag(1, "EndSignals pipe2 failed (%d)", errno);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    try {
        std::thread(ReadSignals).detach();
    } catch (const std::system_error&) {
        Diag(1, "EndSignals no thread for the signals");
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    InstallHandlers();
    // A signal that came while they were blocked is handed over now (also
    // when the starter had blocked them: the program takes them all the
    // same).
    g_ready = true;
    pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
}

}  // namespace

void TakeEndSignals() { std::call_once(g_once, Take); }

void SetEndSignalHandler(EndSignalHandler handler) {
    TakeEndSignals();
    std::lock_guard<std::mutex> lock(g_mutex);
    // Whoever set a signal's disposition since (a test) gives it back, with
    // the same rule for SIGHUP.
    if (handler && g_ready) InstallHandlers();
    g_stage = handler ? Stage::Handled : Stage::Late;
    g_handler = std::move(handler);
}

}  // namespace plat
