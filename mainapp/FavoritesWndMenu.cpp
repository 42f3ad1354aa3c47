// The tray side of the main window: the menus of the notification-area icon
// and the opening of the URLs chosen in them. For now the right-click menu
// holds only the exit command.
#include "FavoritesWnd.h"

#include "CommonTools.h"
#include "FavoritesSetup.h"
#include "SystemCommand.h"
#include "platform/gui/tray.h"

void CFavoritesWnd::FillTrayMenu(plat::gui::Menu* menu) {
    menu->Clear();
    menu->AppendItem(ID_EXIT, "Favoritesの終了");
}

void CFavoritesWnd::OnTrayRButtonUp() {
    if (m_pDlgWelcome) return;
    plat::gui::Menu menu;
    FillTrayMenu(&menu);
    // The choice comes back as WM_COMMAND.
    plat::gui::TrackPopupMenu(menu, this);
}

void CFavoritesWnd::OnTrayDblClick() {
    if (m_pDlgWelcome) return;
}

void CFavoritesWnd::DeleteMenus() {}

void CFavoritesWnd::OnFavoriteURL(UINT) {}

void CFavoritesWnd::OnEveryuseURL(UINT) {}

void CFavoritesWnd::OnGenreURL(UINT) {}

void CFavoritesWnd::OnTopPage() {
    if (!m_pSetup) return;
    SystemCommand::LocalFileExecution(CommonTools::MakePathString(m_pSetup->GetUrlRefFolder(), "FavoritesTopFrame.html"));
}

void CFavoritesWnd::URLFind() {}

void CFavoritesWnd::URLInput() {}
