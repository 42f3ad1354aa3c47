// The hidden window that owns the notification-area icon and turns the
// tray's mouse notes into three calls: a single click, a double click and a
// right-button release.
//
// A single click is reported one double-click time after the button went
// down, when no double click came in between; a double click when the button
// is released the second time (the single click of its first half is never
// reported); a right click when the button is released.
//
// The object is made with new and deletes itself once its window is
// destroyed (PostNcDestroy). When it is the program's main window, its
// destruction also ends the event loop.
#pragma once

#include <QIcon>
#include <memory>
#include <string>

#include "platform/gui/tray.h"
#include "platform/gui/window.h"
#include "platform/types.h"

// Operations of NotifyIcon.
enum : UINT { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };

class CTrayWnd : public plat::gui::Window {
public:
    CTrayWnd();
    ~CTrayWnd() override;

    // A never-shown tool window titled "Vantelo"; then OnCreate. FALSE (and
    // the failure logged) when it cannot be made.
    virtual BOOL Create();
    // Adds, changes or removes the icon; the result of the tray.
    BOOL NotifyIcon(UINT operation, const QIcon& icon, const std::string& tip);

    virtual void OnTrayRButtonUp() {}
    virtual void OnTrayClick() {}
    virtual void OnTrayDblClick() {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT id) override;
    // Destroys the window, then PostNcDestroy.
    void DestroyWindow() override;

    plat::gui::TrayIcon* GetTrayIcon() const { return m_pTrayIcon.get(); }

protected:
    // Right after the window is made; -1 refuses the creation.
    virtual int OnCreate() { return 0; }
    // The tray's note: wParam the icon id, lParam the mouse message.
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    // The system's double-click time in milliseconds (tests shorten it).
    virtual UINT GetDoubleClickTime() const;
    // After the window is gone: deletes the object.
    virtual void PostNcDestroy();

    BOOL m_bDblClick = FALSE;
    // Set while the window is being destroyed: a close that arrives in an
    // event loop run meanwhile (waiting for threads) does nothing.
    BOOL m_bDestroying = FALSE;

private:
    std::unique_ptr<plat::gui::TrayIcon> m_pTrayIcon;
};
