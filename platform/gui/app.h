// What the application object gave: context help and the end of the
// desktop session.
#pragma once

#include <functional>
#include <string>

#include "platform/gui/window.h"

namespace plat {
namespace gui {

enum : UINT { HELP_CONTEXT = 0x0001 };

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
// the window as WM_QUERYENDSESSION. The desktop's question may be refused
// (FALSE cancels the log-off where the session manager lets us). A signal
// cannot be refused:
// its query carries lParam ENDSESSION_CRITICAL (the window saves and ends
// without asking), and when the window still answers FALSE the layer ends
// every event loop itself.
// The X display going away (a log-off, a display server that died, a remote
// display cut) is such an end too, whichever comes first, it or a signal:
// Qt would end the process with status 1 from inside its event loop, so the
// layer sends the same two messages there, destroys the window (the program's
// end after its loop) and ends the process itself, with EndStatus. Once such
// an end (signal or display) has run for two minutes, the process ends even
// if the end has not finished, also with EndStatus: 0 when the window had
// said that its data is safe (NoteEndSaved), else 1.
void InstallSessionEndHandler(Window* window);
void RemoveSessionEndHandler();
// The time after which an end that cannot be refused ends the process
// anyway; tests shorten it (0: the two minutes again).
void SetSessionEndBound(int ms);
// The window's word for the bound: written, its save is on disk; not
// written, there was nothing to save (the database never loaded). Agreeing
// to the end says nothing of the kind: the save may come after it.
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
