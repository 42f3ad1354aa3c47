// The notification-area icon and popup menus.
//
// The icon turns Qt's activations into the mouse notes the shell gave: the
// owner receives its callback message (wParam the icon id, lParam
// WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK or WM_RBUTTONUP), posted in
// order. Qt reports a double click as a click followed by a double click, so
// the notes of a double click are down, up, double-click, up, as the shell's
// were. On trays that only report "activate" (the D-Bus status notifier
// kind) an activation counts as the double click.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/window.h"

class QMenu;
class QWidget;

namespace plat {
namespace gui {

enum : UINT { MF_GRAYED = 0x0001 };

// A menu as data: items with command ids and texts, separators, greyed items
// and submenus. Menus are values; a submenu is copied when it is inserted.
class Menu {
public:
    struct Item {
        UINT id = 0;
        std::string text;
        bool separator = false;
        bool grayed = false;
        std::shared_ptr<const Menu> popup;  // null for a command
    };

    void AppendItem(UINT id, const std::string& text, UINT flags = 0);
    void AppendSeparator();
    void AppendPopup(const Menu& popup, const std::string& text);
    // Replaces the command item with this id (searched through the
    // submenus) by the popup, in its place. False when there is no such item.
    bool ReplaceWithPopup(UINT id, const Menu& popup, const std::string& text);
    bool EnableItem(UINT id, bool enable);
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    const Item& GetItem(int index) const { return items_[static_cast<std::size_t>(index)]; }
    const Item* FindCommand(UINT id) const;
    void Clear() { items_.clear(); }
    bool IsEmpty() const { return items_.empty(); }

private:
    std::vector<Item> items_;
};

// The Qt menu of a model; chosen commands come out through the callback.
QMenu* BuildQMenu(const Menu& menu, QWidget* parent, const std::function<void(UINT)>& chosen);

// Shows the menu at the point (the cursor when null) and returns the chosen
// command, 0 for none. With an owner the command is also posted to it as
// WM_COMMAND, as the platform's menus did.
UINT TrackPopupMenu(const Menu& menu, Window* owner = nullptr, const QPoint* at = nullptr);
// Replaces the Qt menu for tests: returns the command to choose.
using PopupMenuHook = std::function<UINT(const Menu& menu)>;
void SetPopupMenuHook(PopupMenuHook hook);

enum : UINT { WM_TRAYNOTIFY = 0x1410 };

class TrayIcon {
public:
    explicit TrayIcon(Window* owner, UINT iconId = 101, UINT callbackMessage = WM_TRAYNOTIFY);
    ~TrayIcon();

    static bool IsAvailable();
    bool Add(const QIcon& icon, const std::string& tip);
    // False when the icon is not shown (never added, deleted, or the tray
    // has gone): the caller then deletes and adds it again.
    bool Modify(const QIcon& icon, const std::string& tip);
    bool Delete();
    bool IsShown() const;

    // The notes for one Qt activation.
    static std::vector<UINT> NotesFor(QSystemTrayIcon::ActivationReason reason, bool activateOnly);
    void SetActivateOnly(bool activateOnly) { activateOnly_ = activateOnly; }
    bool IsActivateOnly() const { return activateOnly_; }
    // Feeds an activation as the tray would (the tray's signal and tests).
    void Activate(QSystemTrayIcon::ActivationReason reason);

    // Trays that show a context menu of their own (and never report the right
    // button) get this menu, built anew each time it is about to show; the
    // chosen command goes to the owner as WM_COMMAND.
    void SetContextMenu(std::function<void(Menu* menu)> build);

private:
    Window* owner_;
    UINT iconId_;
    UINT message_;
    bool activateOnly_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> contextMenu_;
    std::function<void(Menu*)> build_;
};

}  // namespace gui
}  // namespace plat
