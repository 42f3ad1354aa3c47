// A program whose end of the session never finishes, for
// tests/gui/tray_test.cpp:
//
//   vtl_session_end_probe before|after|saved|stuck|stuck-saved|stuck-nothing|removed-saved|removed-unsaved BOUND_MS
//
// Its window hangs on the session's end, as a save stuck on a dead disk
// would: "before" inside the query (the save never returns), "after" once
// it has agreed but before it said that its save was written, "saved" after
// that. The end is asked for by SIGTERM with the layer's bound set to
// BOUND_MS. The "stuck" cases hang the GUI thread before the signal, as a
// display that does not answer does, so the window never hears of the end:
// without an outside end ("stuck"), with one that saves ("stuck-saved") or
// finds nothing to save ("stuck-nothing"), after a grace of a tenth of the
// bound. The "removed" cases end the window's end first (its save written
// or not), take the handler back as the program's end does, then the signal
// comes while the GUI thread hangs in what is left (the toolkit's teardown
// on a display that does not answer). Exit status 3 when the event loop ends
// by itself (it must not).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <QApplication>
#include <QTimer>

#include "platform/gui/app.h"
#include "platform/gui/window.h"

namespace {

using namespace plat::gui;

[[noreturn]] void Hang() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

struct HangingWindow : Window {
    bool before = true;
    bool saved = false;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_QUERYENDSESSION) {
            if (before) Hang();
            if (saved) NoteEndSaved(true);
            return TRUE;
        }
        if (message == WM_ENDSESSION && !before) Hang();
        return Window::WindowProc(message, wParam, lParam);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: vtl_session_end_probe "
                     "before|after|saved|stuck|stuck-saved|stuck-nothing|removed-saved|removed-unsaved BOUND_MS\n");
        return 2;
    }
    QApplication app(argc, argv);
    HangingWindow window;
    const std::string mode = argv[1];
    window.before = mode == "before";
    window.saved = mode == "saved";
    if (!window.CreateHidden("Vantelo")) return 2;
    InstallSessionEndHandler(&window);
    const int bound = std::atoi(argv[2]);
    SetSessionEndBound(bound);
    SetOutsideEndGrace(bound / 10);
    if (mode == "stuck-saved" || mode == "stuck-nothing") {
        const bool saved = mode == "stuck-saved";
        SetOutsideEndHandler([saved] {
            NoteEndSaved(saved);
            return true;
        });
    }
    if (mode.rfind("removed", 0) == 0) {
        const bool saved = mode == "removed-saved";
        QTimer::singleShot(0, [saved] {
            if (saved) NoteEndSaved(true);
            RemoveSessionEndHandler();
            ::kill(::getpid(), SIGTERM);
            Hang();
        });
    } else if (mode.rfind("stuck", 0) == 0) {
        QTimer::singleShot(0, [] {
            ::kill(::getpid(), SIGTERM);
            Hang();
        });
    } else {
        QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    }
    QApplication::exec();
    return 3;
}
