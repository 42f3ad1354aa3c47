/*
 * Lists the browser profiles through the shared list helpers. The load button asks the setup
 * object to read the selected profile's bookmarks, refreshes that row and logs every entry read.
 * Next asks before moving on when no selected profile holds entries.
 */
#include "DlgWizard02.h"

#include "BookmarkCollection.h"
#include "BrowserList.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "WizardObjects.h"
#include "platform/window_seams.h"

DlgWizard02::DlgWizard02() {
    ConstructPage(IDD);
    Bind(IDC_BTN_LOAD, plat::gui::BN_CLICKED, [this] { OnBtnload(); });
}

BOOL DlgWizard02::OnInitDialog() {
    DlgBasePPage::OnInitDialog();
    FillList();
    return TRUE;
}

void DlgWizard02::FillList() { FillBrowserList(Item<plat::gui::ListCtrl>(IDC_BROWSER_LIST)); }

void DlgWizard02::RefreshRow(int row, BookmarkCollection* collection) {
    RefreshBrowserRow(Item<plat::gui::ListCtrl>(IDC_BROWSER_LIST), row, collection);
}

void DlgWizard02::OnBtnload() {
    auto* list = Item<plat::gui::ListCtrl>(IDC_BROWSER_LIST);
    if (!list) return;
    const std::vector<int> rows = list->GetSelectedRows();
    if (rows.empty()) return;
    auto* collection = reinterpret_cast<BookmarkCollection*>(list->GetItemData(rows.front()));
    if (!collection) return;
    // A result of zero or less means nothing was read, so the row and the log are left as they
    // were.
    if (g_pSetup->LoadBookmarks(collection) <= 0) return;
    // The refresh rewrites the row's texts, so the count column shows the number just read.
    RefreshRow(rows.front(), collection);
    WriteLog(3, "DlgWizard02::OnBtnload *** start ***");
    BOOKMARKPOS pos = collection->GetHeadPosition();
    // The loop ends when GetNext returns null, and the log then gets one line per entry.
    while (const VTLInfo* entry = collection->GetNext(pos)) {
        WriteLog(4, "DlgWizard02::OnBtnload [%s][%s][%s][%s]", entry->GetFolderPath().c_str(),
                 entry->GetParentFolder().c_str(), entry->GetTitle().c_str(), entry->GetURL().c_str());
    }
    WriteLog(3, "DlgWizard02::OnBtnload *** end ***\n");
}

LRESULT DlgWizard02::OnWizardNext() {
    const BookmarkCollection* collection = SelectedCollection(Item<plat::gui::ListCtrl>(IDC_BROWSER_LIST));
    // Moving on is silent only when a row is selected and its collection has at least one entry;
    // every other case asks the user.
    if (collection && collection->GetCount() > 0) return 0;
    const int answer = plat::MessageBox("お気に入りの出力が行われてません。\n無視して先に進みますか？", "確認", MB_YESNO);
    // Answering No returns -1, which the page returns to stay; Yes returns 0, as in the silent
    // case.
    return answer == IDYES ? 0 : -1;
}
