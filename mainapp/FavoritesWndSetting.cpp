// The main window's opener of the settings dialog.
#include "FavoritesWnd.h"

void CFavoritesWnd::OnSetup() {}
