// What the application object gave: context help and the end of the
// desktop session.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/window.h"

class QApplication;

namespace plat {
namespace gui {

enum : UINT { HELP_CONTEXT = 0x0001 };

// The status of a program whose display could not be reached (not 0, not the
// 1 of an end whose save was not written, not an abort).
enum : int { kNoDisplayStatus = 2 };
// Makes the application object. A display that cannot be reached (DISPLAY
// unset or naming no server, a server that went during the start), where Qt
// would abort, is told on standard error and in the log, and the process
// ends with kNoDisplayStatus; so too when the display goes before the main
// window took the session's end (InstallSessionEndHandler), or in a program
// that never does. Nothing began then, so nothing is lost.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv);

// Every help request of the program goes to the application's handler (its
// WinHelp): dialogs ask AppHelp(0x20000 + their template id). Without a
// handler a request does nothing.
using HelpHandler = std::function<void(DWORD data, UINT command)>;
void SetHelpHandler(HelpHandler handler);
void AppHelp(DWORD data, UINT command = HELP_CONTEXT);

// Opens a help file with the desktop's handler for its type (the context is
// for the log only: a desktop viewer has no topic numbers). Tests replace
// the opener.
using HelpOpener = std::function<bool(const std::string& path, DWORD context)>;
void SetHelpOpener(HelpOpener opener);
bool OpenHelpFile(const std::string& path, DWORD context);

// The desktop session's end and SIGTERM, SIGINT (Ctrl+C) and SIGHUP (the
// terminal closed; not when it was ignored at start, as under nohup) reach
// the window as WM_QUERYENDSESSION. The signals are read on a thread of their
// own (platform/end_signals.h): the bound below is armed there, never on the
// GUI thread, so it runs also when the GUI thread waits for good. The desktop's question may be refused
// (FALSE cancels the log-off where the session manager lets us). A signal
// cannot be refused:
// its query carries lParam ENDSESSION_CRITICAL (the window saves and ends
// without asking), and when the window still answers FALSE the layer ends
// every event loop itself.
// The session manager's "Die" (the session is over, whether it asked for a
// save first or not) is such an end too: the Quit that Qt makes of it goes
// no further.
// The X display going away (a log-off, a display server that died, a remote
// display cut) is such an end too, whichever comes first, it or a signal:
// Qt would end the process with status 1 from inside its event loop, so the
// layer sends the same two messages there, destroys the window (the program's
// end after its loop) and ends the process itself, with EndStatus. Once such
// an end (signal or display) has run for two minutes, the process ends even
// if the end has not finished, also with EndStatus: 0 when the window had
// said that its data is safe (NoteEndSaved), else 1. One minute into it (the
// grace), the program's outside end is asked for, from a thread of the
// layer: when the GUI thread waits on a display that does not answer, what
// the run holds is saved from there and the process ends as soon as that is
// done.
// The removal is the program's word that the window's end has run (its
// save made or given up): a signal from then on ends the process at once
// with EndStatus, and a bound armed before stays armed until the process
// ends (the toolkit's teardown may wait on a display that does not answer).
void InstallSessionEndHandler(Window* window);
void RemoveSessionEndHandler();
// The time after which an end that cannot be refused ends the process
// anyway; tests shorten it (0: the two minutes again).
void SetSessionEndBound(int ms);
// The program's end from outside the GUI thread, called on a thread of the
// layer every 100 ms from the grace on, until it returns true: then the
// process ends at once, with the status and the log word that NoteEndSaved
// left (its caller says what it saved). False: not yet (a save of the GUI
// thread is being written). Null: the bound alone ends a stuck end.
using OutsideEndHandler = std::function<bool()>;
void SetOutsideEndHandler(OutsideEndHandler handler);
// The grace before the outside end; tests shorten it (0: one minute again).
void SetOutsideEndGrace(int ms);
// The window's word for the bound: written, its save is on disk; not
// written, there was nothing to save (the database never loaded). Agreeing
// to the end says nothing of the kind: the save may come after it. Any
// thread.
void NoteEndSaved(bool written);
// The one rule for the process's status at the end, whichever way it ends
// (the bound, the display's end, the normal end after the loop): 0 when the
// window said that its save was written or that there was nothing to save,
// else 1 (a save was due and is not on disk: a session manager must not
// take the run as safe).
int EndStatus();
// The same rule as the word the log gives it: "済み", "不要" or "未完了".
const char* EndSavedWord();
// TRUE while the end for a display that went away runs. No event loop may
// run then, not even to process pending events: Qt's X11 layer would end the
// process at once with status 1, in the middle of the end. A wait of the end
// polls what it waits for instead.
bool DisplayGone();
// The display went away (called where Qt says so, before it would end the
// process): the end above, then EndStatus. Never returns.
[[noreturn]] void EndForLostDisplay();

}  // namespace gui
}  // namespace plat
