// The tray side of the main window: the menus of the notification-area icon,
// the opening of the URLs chosen in them, and the openers of the find and
// registration dialogs and of the favorites import.
#include "FavoritesWnd.h"

#include "CommonTools.h"
#include "DlgFavorites.h"
#include "DlgURLFind.h"
#include "DlgURLInput.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "SystemCommand.h"
#include "platform/gui/tray.h"

void CFavoritesWnd::FillTrayMenu(plat::gui::Menu* menu) {
    *menu = TrayMenus::LoadTrayMenu();
    if (m_pSetup && m_pURLDB) m_menus.MakeTrayMenu(menu, m_pSetup, m_pURLDB);
}

void CFavoritesWnd::OnTrayRButtonUp() {
    if (m_pDlgWelcome) return;
    plat::gui::Menu menu;
    FillTrayMenu(&menu);
    // The layer posts the choice back as WM_COMMAND; its return value is not
    // dispatched as well, so a command runs once.
    plat::gui::TrackPopupMenu(menu, this);
}

void CFavoritesWnd::OnTrayDblClick() {
    if (m_pDlgWelcome || !m_pSetup) return;
    switch (m_pSetup->GetRightClick()) {
    case 0:
        URLFind();
        break;
    case 1:
        URLInput();
        break;
    case 2:
        URLList();
        break;
    case 3:
        PopupEveryuseMenu();
        break;
    default:
        break;
    }
}

void CFavoritesWnd::PopupEveryuseMenu() {
    if (!ActivateOpenDialog() || !m_pSetup || !m_pURLDB) return;
    plat::gui::Menu menu;
    m_menus.MakeEveryuseMenu(&menu, m_pSetup, m_pURLDB);
    plat::gui::TrackPopupMenu(menu, this);
}

void CFavoritesWnd::DeleteMenus() { m_menus.DeleteMenus(); }

// The three ranges open the URL their item showed when the menu was built.
void CFavoritesWnd::OnFavoriteURL(UINT id) {
    if (!ActivateOpenDialog() || !m_pSetup || !m_pURLDB || !m_pFile) return;
    m_menus.OpenItem(id, m_pSetup, m_pFile, m_pURLDB);
}

void CFavoritesWnd::OnEveryuseURL(UINT id) { OnFavoriteURL(id); }

void CFavoritesWnd::OnGenreURL(UINT id) { OnFavoriteURL(id); }

void CFavoritesWnd::OnTopPage() {
    if (!m_pSetup) return;
    SystemCommand::LocalFileExecution(CommonTools::MakePathString(m_pSetup->GetUrlRefFolder(), "FavoritesTopFrame.html"));
}

void CFavoritesWnd::URLFind() {
    if (!ActivateOpenDialog() || !m_pSetup || !m_pURLDB || !m_pFile) return;
    auto* dialog = new DlgURLFind();
    dialog->SetObjects(m_pFile, m_pSetup, m_pURLDB);
    RunModal(m_pDlgURLFind, dialog);
}

void CFavoritesWnd::URLInput() {
    if (!ActivateOpenDialog() || !m_pSetup || !m_pURLDB || !m_pFile) return;
    RunModal(m_pDlgURLInput, new DlgURLInput(m_pSetup, m_pFile, m_pURLDB));
}

void CFavoritesWnd::Control_DlgFavorites() {
    if (!ActivateOpenDialog() || !m_pSetup || !m_pURLDB) return;
    WriteLog(3, "CFavoritesWnd::Control_DlgFavorites 開始");
    auto* dialog = new DlgFavorites();
    dialog->SetObjects(m_pSetup, m_pURLDB);
    RunModal(m_pDlgFavorites, dialog);
    WriteLog(3, "CFavoritesWnd::Control_DlgFavorites 終了");
}
