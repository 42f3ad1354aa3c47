// SIGTERM, SIGINT and SIGHUP end the program from the first instruction of
// main to its last, read by a thread of their own.
//
// TakeEndSignals is the first call of main, before any thread exists: it
// blocks the three signals, makes the thread that reads them, installs a
// handler that only hands a signal over to that thread (through a pipe) and
// unblocks them again, so a signal that came meanwhile is handed over then.
// Threads made later, Qt's among them, and the programs started later keep
// the signals' mask and dispositions as usual (a started program gets the
// defaults back at its exec).
//
// What a signal does is said by the program (SetEndSignalHandler) and runs on
// the signal thread, never on the GUI thread: an end starts even while the
// GUI thread waits for good (on a display that does not answer). Until the
// program says it, a signal ends the process at once with status 0: before
// the main window exists nothing is loaded, so nothing is lost. Once the
// program took its handler back (its end is under way), signals are only
// logged. A SIGHUP that the starter ignored (nohup) stays ignored; SIGINT is
// taken even when the starter ignored it (a script's background job).
#pragma once

#include <functional>

namespace plat {

// Idempotent; later calls do nothing.
void TakeEndSignals();
// Runs on the signal thread for each signal, under the lock that this call
// takes too: it must not call SetEndSignalHandler, and should be short (it
// hands the end over). Null takes it back: signals are only logged from then.
using EndSignalHandler = std::function<void(int signal)>;
void SetEndSignalHandler(EndSignalHandler handler);

}  // namespace plat
