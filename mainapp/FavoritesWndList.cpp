// The main window's opener of the URL list window.
#include "FavoritesListFWnd.h"
#include "FavoritesListView.h"
#include "FavoritesWnd.h"

void CFavoritesWnd::URLList() {
    // An open list (or any other window of ours) is brought forward instead.
    if (!ActivateOpenDialog()) return;
    if (!m_pFile || !m_pSetup || !m_pURLDB) return;
    FavoritesListView::m_pSetup = m_pSetup;
    FavoritesListView::m_pFavoritesFile = m_pFile;
    FavoritesListView::m_pURLDB = m_pURLDB;
    FavoritesListFWnd::Open([this](plat::gui::Window* frame) { SetListFrame(frame); });
}
