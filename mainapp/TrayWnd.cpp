/*
 * Turns tray notes into three virtual calls: OnTrayNotify times left clicks and reposts each
 * result to the window itself as a plain mouse message, which WindowProc maps to OnTrayClick,
 * OnTrayDblClick or OnTrayRButtonUp. NotifyIcon makes the icon object on its first add, and
 * DestroyWindow removes the window, the icon and, for the main window, the event loop, then
 * deletes the object.
 */
#include "TrayWnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>

#include "Log.h"
#include "VanteloIds.h"

CTrayWnd::CTrayWnd() {
    OnMessage(plat::gui::WM_TRAYNOTIFY, [this](WPARAM w, LPARAM l) { return OnTrayNotify(w, l); });
}

CTrayWnd::~CTrayWnd() = default;

BOOL CTrayWnd::Create() {
    // The qualified call below reaches the base class, not this class's override, so a failed
    // Create never runs PostNcDestroy and the caller still owns the object.
    if (!CreateHidden("Vantelo") || OnCreate() == -1) {
        WriteSystemErrorLog("CTrayWnd::Create WS_EX_TOOLWINDOWが生成できませんでした。");
        if (IsCreated()) plat::gui::Window::DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

BOOL CTrayWnd::NotifyIcon(UINT operation, const QIcon& icon, const std::string& tip) {
    switch (operation) {
    case NIM_ADD:
        // Only an add makes the icon object; a modify or delete before any add gives FALSE.
        if (!m_pTrayIcon) m_pTrayIcon = std::make_unique<plat::gui::TrayIcon>(this, IDI_TRAY);
        return m_pTrayIcon->Add(icon, tip) ? TRUE : FALSE;
    case NIM_MODIFY:
        return m_pTrayIcon && m_pTrayIcon->Modify(icon, tip) ? TRUE : FALSE;
    case NIM_DELETE:
        return m_pTrayIcon && m_pTrayIcon->Delete() ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

UINT CTrayWnd::GetDoubleClickTime() const {
    const int ms = QGuiApplication::styleHints() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 400;
    return static_cast<UINT>(ms > 0 ? ms : 400);
}

LRESULT CTrayWnd::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam != IDI_TRAY) return 0;
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDOWN:
        m_bDblClick = FALSE;
        // Example: with a 500 ms double-click time, a double click arriving at 300 ms kills this
        // timer, so no single click is reported; without one, OnTimer posts the single click at
        // 500 ms.
        SetTimer(IDT_TRAYCLICK, GetDoubleClickTime());
        break;
    case WM_LBUTTONUP:
        if (m_bDblClick) PostMessage(WM_LBUTTONDBLCLK, 0, 0);
        break;
    case WM_LBUTTONDBLCLK:
        m_bDblClick = TRUE;
        KillTimer(IDT_TRAYCLICK);
        break;
    case WM_RBUTTONUP:
        PostMessage(WM_RBUTTONUP, 0, 0);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CTrayWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONUP:
        OnTrayClick();
        return 0;
    case WM_LBUTTONDBLCLK:
        OnTrayDblClick();
        return 0;
    case WM_RBUTTONUP:
        OnTrayRButtonUp();
        return 0;
    default:
        return plat::gui::Window::WindowProc(message, wParam, lParam);
    }
}

void CTrayWnd::OnTimer(UINT id) {
    if (id != IDT_TRAYCLICK) return;
    KillTimer(IDT_TRAYCLICK);
    PostMessage(WM_LBUTTONUP, 0, 0);
}

void CTrayWnd::DestroyWindow() {
    if (!IsCreated() || m_bDestroying) return;
    m_bDestroying = TRUE;
    plat::gui::Window::DestroyWindow();
    m_pTrayIcon.reset();
    if (plat::gui::GetMainWindow() == this) {
        plat::gui::SetMainWindow(nullptr);
        // The program's last window: the message loop ends.
        QCoreApplication::exit(0);
    }
    // This deletes the object, so it has to be the last step.
    PostNcDestroy();
}

void CTrayWnd::PostNcDestroy() { delete this; }
