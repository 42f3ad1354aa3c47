// The main window's "設定実行" items and the first-run wizard.
#include "FavoritesWnd.h"

#include "platform/gui/app.h"

void CFavoritesWnd::OnSetupMenu(UINT id) {
    if (!ActivateOpenDialog()) return;
    switch (id) {
    case ID_SETUP_FAVORITES:
        Control_DlgFavorites();
        break;
    case ID_SETUP_HELP:
        plat::gui::AppHelp(HELP_CONTEXT_TRAYMENU, plat::gui::HELP_CONTEXT);
        break;
    default:
        break;
    }
}

void CFavoritesWnd::RunFirstRunWizard() {}
