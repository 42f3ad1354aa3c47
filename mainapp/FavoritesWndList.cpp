// The main window's opener of the URL list window.
#include "FavoritesWnd.h"

void CFavoritesWnd::URLList() {}
