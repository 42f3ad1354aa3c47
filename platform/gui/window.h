// Windows, messages and timers on Qt.
//
// A Window is the programs' view of a window: it has a WindowId (the handle
// that other threads keep), receives posted and sent messages through
// WindowProc, and owns timers by id. The Qt widget behind it exists only
// between creation and destruction; messages posted to a window that does
// not exist (yet or any more) are dropped, like messages to a destroyed
// handle.
//
// Everything here runs on the GUI thread except PostMessageTo and
// SendMessageTo, which any thread may call.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/types.h"
#include "platform/window_seams.h"

typedef std::intptr_t LRESULT;

inline WORD LOWORD(WPARAM v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(WPARAM v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline WPARAM MAKEWPARAM(unsigned lo, unsigned hi) { return (lo & 0xFFFF) | ((hi & 0xFFFF) << 16); }

enum : UINT {
    WM_DESTROY = 0x0002,
    WM_ENDSESSION = 0x0016,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONUP = 0x0205,
};
// lParam of WM_QUERYENDSESSION when the end cannot be refused (SIGTERM).
enum : LPARAM { ENDSESSION_CRITICAL = 0x40000000 };

namespace plat {
namespace gui {

// Handle of a window; never reused within a run. 0 is no window.
typedef std::uint64_t WindowId;

// Sets up the layer once the QApplication exists (on its thread): the
// dispatcher of posted messages, the real message-box and save-file handlers
// and the HTTP layer's password dialog (password_dialog.h). Idempotent.
void InitializeGui();
bool IsGuiThread();
// Runs fn on the GUI thread and waits for it (directly when already there).
// The GUI thread must be running an event loop, or serving one soon.
void RunOnGuiThread(const std::function<void()>& fn);
// Runs fn on the GUI thread from the queue of posted messages, in their
// order, without waiting for it (at once when there is no GUI).
void PostToGuiThread(std::function<void()> fn);

class Window;
class TimerHost;

// Any thread. False when the window does not exist when the message is posted;
// a message that arrives after the window went is dropped.
bool PostMessageTo(WindowId id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Any thread. Waits until the GUI thread has handled the message; 0 when the
// window does not exist. From the GUI thread the call is direct.
LRESULT SendMessageTo(WindowId id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
bool IsWindow(WindowId id);
// GUI thread: delivers every message posted so far, now (tests, and code that
// must see posted messages before it goes on).
void DispatchPendingMessages();
// GUI thread: the window behind a handle, or null.
Window* FromId(WindowId id);

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowId GetId() const { return id_; }
    QWidget* Widget() const { return widget_.data(); }
    bool IsCreated() const { return !widget_.isNull(); }

    // A never-shown top-level window (the notification-area window).
    bool CreateHidden(const std::string& title);
    // A modeless top-level window of that client size in pixels, not yet
    // shown (the URL list window). Its widget lays its children out top to
    // bottom (add them to Widget()->layout()); the close box is WM_CLOSE.
    bool CreateFrame(const std::string& title, int width, int height);
    // Destroys the widget: OnDestroy, timers killed, handle unregistered.
    virtual void DestroyWindow();

    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Timers by id: setting an id that runs restarts it with the new period.
    // They fire in any event loop of the GUI thread, modal ones included, as
    // WM_TIMER through WindowProc.
    bool SetTimer(UINT id, UINT milliseconds);
    bool KillTimer(UINT id);

    // Handlers of private messages, consulted before the standard routing.
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    void OnMessage(UINT message, MessageHandler handler);

    // Routing: bound handlers, then WM_TIMER to OnTimer, WM_COMMAND to
    // OnCommand (id in the low word, notification in the high word), WM_CLOSE
    // to OnClose, WM_QUERYENDSESSION to OnQueryEndSession.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnTimer(UINT /*id*/) {}
    virtual BOOL OnCommand(int /*id*/, UINT /*code*/) { return FALSE; }
    virtual void OnClose() { DestroyWindow(); }
    virtual BOOL OnQueryEndSession(LPARAM /*lParam*/) { return TRUE; }
    virtual void OnDestroy() {}

    // Restores a minimised window, raises and activates it and gives it focus.
    void BringToFront();
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;

protected:
    // Registers the widget under this window's handle.
    void AttachWidget(QWidget* widget);
    // Unregisters and forgets the widget without deleting it.
    QWidget* DetachWidget();
    // Kills the timers, unregisters the widget and deletes it later (it may
    // be inside one of its own event handlers).
    void ReleaseWidget();
    // The widget is being deleted by someone else: kills the timers and
    // unregisters the handle without touching the widget.
    void ForgetWidget();

private:
    friend class TimerHost;
    WindowId id_;
    QPointer<QWidget> widget_;
    TimerHost* timers_ = nullptr;
    std::map<UINT, MessageHandler> handlers_;
};

// The program's main window: posts of plat::PostToMainWindow go to it, and
// dialogs without a parent are modal over it only (so the modeless URL list
// is not blocked by unrelated dialogs). With none set, a hidden widget of the
// layer serves as the owner of parentless dialogs.
void SetMainWindow(Window* window);
Window* GetMainWindow();
QWidget* OwnerWidget(Window* parent);

}  // namespace gui
}  // namespace plat
