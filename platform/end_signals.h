// SIGTERM, SIGINT and SIGHUP end the program from the first instruction of
// main to its last, taken by one thread of their own and by no other.
//
// TakeEndSignals is the first call of main, before any thread exists: it
// blocks the three signals and makes the thread that takes them with
// sigwaitinfo. Every thread made later (Qt's, libcurl's, the program's)
// inherits the blocked mask, so the kernel hands a signal sent to the process
// only to that thread: a GUI thread asleep in a write or an fsync to a slow
// disk never holds one back. A thread that had them unblocked anyway (made
// before main by a sanitizer's runtime, or one that unblocked them) passes a
// signal on to the signal thread from a handler. A program started later
// gets them unblocked and at their defaults again (platform/process.cpp,
// WithEndSignalsUnblocked).
//
// A signal that comes before main (the dynamic loader and the libraries'
// constructors still run) takes the default action: the process ends and
// nothing is written, as nothing was loaded.
//
// What a signal does is said by the program (SetEndSignalHandler) and runs on
// the signal thread, never on the GUI thread: an end starts even while the
// GUI thread waits for good. Until the program says it, and again once it
// took its handler back (its end has run: SetEndSignalHandler(nullptr)), a
// signal ends the process at once, with status 0 before and with the status
// given by SetEndedStatus after. A SIGHUP that the starter ignored (nohup)
// stays ignored; SIGINT is taken even when the starter ignored it (a
// script's background job).
#pragma once

#include <functional>

namespace plat {

// Idempotent; later calls do nothing.
void TakeEndSignals();
// Runs on the signal thread for each signal, under the lock that this call
// takes too: it must not call SetEndSignalHandler, and should be short (it
// hands the end over). Null takes it back: the program's end has run, and a
// signal from then on ends the process at once.
using EndSignalHandler = std::function<void(int signal)>;
void SetEndSignalHandler(EndSignalHandler handler);
// The status a signal ends the process with once the handler was taken back.
void SetEndedStatus(int status);
// Runs call with the three signals unblocked on the calling thread, for a
// library that starts a program from it (the program inherits the mask); a
// signal meanwhile is passed on to the signal thread.
void WithEndSignalsUnblocked(const std::function<void()>& call);

}  // namespace plat
