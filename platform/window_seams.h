// What library and collector code, on any thread, needs of the windowing
// side: posting a message to the main window and showing a message box. The
// GUI layer installs the real handlers at start-up; until then (and in tests
// that install a recorder) the calls go to whatever handler is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;

// Message-box styles and answers, with the values the programs pass around.
enum : UINT {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_ICONSTOP = 0x0010,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONEXCLAMATION = 0x0030,
    MB_ICONWARNING = 0x0030,
    MB_ICONINFORMATION = 0x0040,
    MB_DEFBUTTON1 = 0x0000,
    MB_DEFBUTTON2 = 0x0100,
    MB_SYSTEMMODAL = 0x1000,
    MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Standard window messages the programs post to themselves.
enum : UINT {
    WM_CLOSE = 0x0010,
    WM_QUERYENDSESSION = 0x0011,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_USER = 0x0400,
};

namespace plat {

// Posts (never waits) a message to the main window. Returns false when no
// main window takes messages. Safe from any thread.
using PostHandler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;
void SetMainWindowPostHandler(PostHandler handler);
bool PostToMainWindow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Shows a modal message box and returns the answer (IDOK, IDYES, ...). From a
// thread other than the GUI thread the GUI layer hands the box over and waits.
// Without a handler the text goes to standard error and the answer is IDOK.
using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, UINT style)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
int MessageBox(const std::string& text, const std::string& caption, UINT style = MB_OK);

// The application's message box: the caption is the program's title.
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();
int AppMessageBox(const std::string& text, UINT style = MB_OK);

// The framework's save-file dialog: default extension, proposed file name,
// filter ("text|pattern|...||") and the OFN_* flags. True with the chosen
// full path in *chosen (OK); false for Cancel. Without a handler (tests, or a
// program without windows) the answer is Cancel. The GUI layer's handler
// shows plat::gui::FileDialog on the GUI thread.
enum : DWORD {
    OFN_READONLY = 0x0001,
    OFN_OVERWRITEPROMPT = 0x0002,
    OFN_HIDEREADONLY = 0x0004,
    OFN_FILEMUSTEXIST = 0x1000,
};
using SaveFileDialogHandler = std::function<bool(const std::string& defaultExtension, const std::string& proposedName,
                                                 const std::string& filter, DWORD flags, std::string* chosen)>;
void SetSaveFileDialogHandler(SaveFileDialogHandler handler);
bool AskSaveFileName(const std::string& defaultExtension, const std::string& proposedName, const std::string& filter,
                     DWORD flags, std::string* chosen);

}  // namespace plat
