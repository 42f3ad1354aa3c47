/*
 * Keeps a menu model of commands, separators and nested popups, turns it into Qt menus, and runs a
 * tray icon that reports to an owner window by posted messages. TrackPopupMenu shows a model, or
 * hands it to a hook, and posts the chosen id as WM_COMMAND. TrayIcon wraps QSystemTrayIcon and
 * creates it in Add. NotesFor turns each activation into mouse notes posted with the callback
 * message. SetContextMenu rebuilds the tray menu from a callback each time it is about to show.
 */
#include "platform/gui/tray.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QMenu>

#include "platform/gui/qt_text.h"

namespace plat {
namespace gui {

namespace {

// When set, TrackPopupMenu shows nothing and takes the command this returns.
PopupMenuHook g_popupHook;

bool ReplaceIn(std::vector<Menu::Item>& items, UINT id, const Menu& popup, const std::string& text);

// The status-notifier trays report an activation, never a double click.
bool DetectActivateOnly() {
    // Wayland always counts as activation-only; without a session bus the tray is assumed to
    // report double clicks.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

void Fill(QMenu* target, const Menu& menu, const std::function<void(UINT)>& chosen) {
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        const Menu::Item& item = menu.GetItem(i);
        if (item.separator) {
            target->addSeparator();
        } else if (item.popup) {
            // A grayed popup disables its whole submenu, filled recursively.
            QMenu* sub = target->addMenu(ToQ(item.text));
            sub->setEnabled(!item.grayed);
            Fill(sub, *item.popup, chosen);
        } else {
            QAction* action = target->addAction(ToQ(item.text));
            action->setEnabled(!item.grayed);
            const UINT id = item.id;
            // The id is captured by value and chosen copied into each action, so both outlive this
            // call.
            QObject::connect(action, &QAction::triggered, action, [chosen, id] { chosen(id); });
        }
    }
}

}  // namespace

void Menu::AppendItem(UINT id, const std::string& text, UINT flags) {
    Item item;
    item.id = id;
    item.text = text;
    // Of the flags only MF_GRAYED is read.
    item.grayed = (flags & MF_GRAYED) != 0;
    items_.push_back(item);
}

void Menu::AppendSeparator() {
    Item item;
    item.separator = true;
    items_.push_back(item);
}

void Menu::AppendPopup(const Menu& popup, const std::string& text) {
    Item item;
    item.text = text;
    // The popup is copied; later changes to the argument do not reach this item.
    item.popup = std::make_shared<const Menu>(popup);
    items_.push_back(item);
}

namespace {
// Searches this level's commands first, then descends. A nested popup is const and may be shared
// by copies of the menu, so the match is made in a copy and the pointer swapped. Other menus
// sharing the old popup stay unchanged. The replaced item becomes a popup with id 0.
bool ReplaceIn(std::vector<Menu::Item>& items, UINT id, const Menu& popup, const std::string& text) {
    for (Menu::Item& item : items) {
        if (!item.separator && !item.popup && item.id == id) {
            item.popup = std::make_shared<const Menu>(popup);
            item.text = text;
            item.id = 0;
            return true;
        }
    }
    for (Menu::Item& item : items) {
        if (item.popup) {
            Menu copy = *item.popup;
            if (copy.ReplaceWithPopup(id, popup, text)) {
                item.popup = std::make_shared<const Menu>(copy);
                return true;
            }
        }
    }
    return false;
}
}  // namespace

bool Menu::ReplaceWithPopup(UINT id, const Menu& popup, const std::string& text) {
    return ReplaceIn(items_, id, popup, text);
}

// Searches this level only, not submenus, unlike FindCommand.
bool Menu::EnableItem(UINT id, bool enable) {
    for (Item& item : items_) {
        if (!item.separator && !item.popup && item.id == id) {
            item.grayed = !enable;
            return true;
        }
    }
    return false;
}

// Depth first in item order; the first command with that id wins.
const Menu::Item* Menu::FindCommand(UINT id) const {
    for (const Item& item : items_) {
        if (!item.separator && !item.popup && item.id == id) return &item;
        if (item.popup) {
            if (const Item* found = item.popup->FindCommand(id)) return found;
        }
    }
    return nullptr;
}

QMenu* BuildQMenu(const Menu& menu, QWidget* parent, const std::function<void(UINT)>& chosen) {
    // Owned by parent when given; with nullptr the caller deletes it, as TrackPopupMenu does.
    auto* qmenu = new QMenu(parent);
    Fill(qmenu, menu, chosen);
    return qmenu;
}

void SetPopupMenuHook(PopupMenuHook hook) { g_popupHook = std::move(hook); }

UINT TrackPopupMenu(const Menu& menu, Window* owner, const QPoint* at) {
    UINT command = 0;
    if (g_popupHook) {
        command = g_popupHook(menu);
    } else {
        std::unique_ptr<QMenu> qmenu(BuildQMenu(menu, nullptr, [&command](UINT id) { command = id; }));
        // exec blocks until the menu closes; a dismissed menu leaves command at 0.
        qmenu->exec(at ? *at : QCursor::pos());
    }
    // Posted rather than sent, so the owner handles it after this returns; 0 posts nothing.
    if (command != 0 && owner) owner->PostMessage(WM_COMMAND, command, 0);
    return command;
}

TrayIcon::TrayIcon(Window* owner, UINT iconId, UINT callbackMessage)
    : owner_(owner), iconId_(iconId), message_(callbackMessage), activateOnly_(DetectActivateOnly()) {}

TrayIcon::~TrayIcon() { Delete(); }

bool TrayIcon::IsAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayIcon::Add(const QIcon& icon, const std::string& tip) {
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) { Activate(reason); });
        // A context menu set before the first Add is attached now.
        if (build_) icon_->setContextMenu(contextMenu_.get());
    }
    icon_->setIcon(icon);
    icon_->setToolTip(ToQ(tip));
    icon_->show();
    // Reports whether a tray exists, not whether the icon appeared.
    return IsAvailable();
}

bool TrayIcon::Modify(const QIcon& icon, const std::string& tip) {
    if (!icon_ || !icon_->isVisible() || !IsAvailable()) return false;
    icon_->setIcon(icon);
    icon_->setToolTip(ToQ(tip));
    return true;
}

// The context menu is kept, so a later Add attaches it again.
bool TrayIcon::Delete() {
    if (!icon_) return false;
    icon_->hide();
    icon_.reset();
    return true;
}

bool TrayIcon::IsShown() const { return icon_ && icon_->isVisible(); }

std::vector<UINT> TrayIcon::NotesFor(QSystemTrayIcon::ActivationReason reason, bool activateOnly) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // An activation-only tray never reports a double click, so one activation is reported as
        // down, up, double click, up.
        if (activateOnly) return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
        return {WM_LBUTTONDOWN, WM_LBUTTONUP};
    case QSystemTrayIcon::DoubleClick:
        return {WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    case QSystemTrayIcon::Context:
        return {WM_RBUTTONUP};
    default:
        return {};
    }
}

void TrayIcon::Activate(QSystemTrayIcon::ActivationReason reason) {
    if (!owner_) return;
    // Each note is posted with the icon id as wParam and the note as lParam.
    for (UINT note : NotesFor(reason, activateOnly_)) owner_->PostMessage(message_, iconId_, static_cast<LPARAM>(note));
}

void TrayIcon::SetContextMenu(std::function<void(Menu*)> build) {
    build_ = std::move(build);
    // Each call replaces the previous menu, which the smart pointer destroys.
    contextMenu_ = std::make_unique<QMenu>();
    QMenu* qmenu = contextMenu_.get();
    QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [this, qmenu] {
        // clear() leaves the submenus of the last build: they are children of
        // the menu, not actions it owns.
        for (QMenu* sub : qmenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete sub;
        qmenu->clear();
        // Rebuilt from a fresh model at every showing, so it reflects the state at that moment.
        Menu model;
        if (build_) build_(&model);
        Fill(qmenu, model, [this](UINT id) {
            // Commands go to the owner as WM_COMMAND.
            if (owner_) owner_->PostMessage(WM_COMMAND, id, 0);
        });
    });
    if (icon_) icon_->setContextMenu(qmenu);
}

}  // namespace gui
}  // namespace plat
