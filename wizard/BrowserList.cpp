/*
 * Fills a four-column list control with one row per bookmark collection that the setup object
 * reports, and stores each collection pointer as its row's item data. FillBrowserList refreshes
 * the shared g_BrowserEntryList first, then fills each row through RefreshBrowserRow;
 * SelectedCollection reads the pointer back from the first selected row.
 */
#include "BrowserList.h"

#include <QHeaderView>

#include "BookmarkCollection.h"
#include "FavoritesSetup.h"
#include "WizardObjects.h"

using plat::gui::ListCtrl;

void FillBrowserList(ListCtrl* list) {
    g_BrowserEntryList.clear();
    g_pSetup->GetBookmarkLists(&g_BrowserEntryList);
    // The global list is refreshed even when there is no control, so callers that only need
    // g_BrowserEntryList still get it.
    if (!list) return;
    list->DeleteAllItems();
    // Columns are added only once; refilling a list that already has them only replaces the rows.
    if (list->GetColumnCount() == 0) {
        list->InsertColumn(0, "取込数", plat::gui::LVCFMT_RIGHT, 40);
        list->InsertColumn(1, "ブラウザ", plat::gui::LVCFMT_CENTER, 60);
        list->InsertColumn(2, "ユーザー", plat::gui::LVCFMT_LEFT, 80);
        list->InsertColumn(3, "フォルダ/ファイル", plat::gui::LVCFMT_LEFT, 180);
        // The paths are long: their column takes the rest of the list.
        list->header()->setStretchLastSection(true);
    }
    for (BookmarkCollection* collection : g_BrowserEntryList) {
        // Rows are appended at the current count, so row i holds the i-th collection of
        // g_BrowserEntryList, which page 07 relies on when it maps rows to its copy of that list
        // by index.
        const int row = list->InsertItem(list->GetItemCount(), std::string());
        RefreshBrowserRow(list, row, collection);
    }
}

void RefreshBrowserRow(ListCtrl* list, int row, BookmarkCollection* collection) {
    if (!list || !collection) return;
    list->SetItemText(row, 0, collection->GetCountText());
    list->SetItemText(row, 1, collection->GetTypeName());
    list->SetItemText(row, 2, collection->GetProfileName());
    list->SetItemText(row, 3, collection->GetFavoritesPath());
    // The pointer stored here is what SelectedCollection and page 02's load button cast back to a
    // collection.
    list->SetItemData(row, reinterpret_cast<LPARAM>(collection));
}

BookmarkCollection* SelectedCollection(ListCtrl* list) {
    if (!list) return nullptr;
    const std::vector<int> rows = list->GetSelectedRows();
    if (rows.empty()) return nullptr;
    return reinterpret_cast<BookmarkCollection*>(list->GetItemData(rows.front()));
}
