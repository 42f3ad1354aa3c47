// The list of browser profiles that pages 02 and 07 show: one row per
// collection of the browser objects, with its entry count, browser, profile
// name and favorites folder or file, and the collection as the row's data.
#pragma once

#include "platform/gui/controls.h"

class BookmarkCollection;

// Refills g_BrowserEntryList from the settings' browser objects, then the
// list control (its four columns, then one row per collection).
void FillBrowserList(plat::gui::ListCtrl* list);
// Rewrites the row's four texts and its data.
void RefreshBrowserRow(plat::gui::ListCtrl* list, int row, BookmarkCollection* collection);
// The collection of the first selected row, or null.
BookmarkCollection* SelectedCollection(plat::gui::ListCtrl* list);
