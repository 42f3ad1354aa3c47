/*
 * Lists the browser profiles as page 02 does and keeps a copy of g_BrowserEntryList indexed by
 * row. One button opens the selected profile's favorites location in the file manager. The other
 * opens the output folder that page 06 recorded for that profile's browser type. Both buttons show
 * a message box when no row is selected, and the output button also does so when that type has no
 * output folder.
 */
#include "DlgWizard07.h"

#include "BookmarkCollection.h"
#include "BrowserList.h"
#include "CommonTools.h"
#include "Log.h"
#include "SystemCommand.h"
#include "WizardObjects.h"
#include "platform/window_seams.h"

namespace {
const char kCaption[] = "コピー元フォルダ";
}

DlgWizard07::DlgWizard07() {
    ConstructPage(IDD);
    Bind(IDC_BTN_OPEN_BROWSER, plat::gui::BN_CLICKED, [this] { OnBtnopenbrowser(); });
    Bind(IDC_BTN_OPEN_OUTPUT, plat::gui::BN_CLICKED, [this] { OnBtnopenoutput(); });
}

BOOL DlgWizard07::OnInitDialog() {
    DlgBasePPage::OnInitDialog();
    FillList();
    // The copy is taken right after FillList, so its indexes match the rows, and a later refill of
    // the global list does not change it.
    m_arCollections = g_BrowserEntryList;
    return TRUE;
}

void DlgWizard07::FillList() { FillBrowserList(Item<plat::gui::ListCtrl>(IDC_BROWSER_LIST)); }

void DlgWizard07::RefreshRow(int row, BookmarkCollection* collection) {
    RefreshBrowserRow(Item<plat::gui::ListCtrl>(IDC_BROWSER_LIST), row, collection);
}

BookmarkCollection* DlgWizard07::Selected() const {
    auto* list = Item<plat::gui::ListCtrl>(IDC_BROWSER_LIST);
    if (!list) return nullptr;
    const std::vector<int> rows = list->GetSelectedRows();
    // A row with no entry in the copy gives null instead of reading past the vector.
    if (rows.empty() || rows.front() >= static_cast<int>(m_arCollections.size())) return nullptr;
    return m_arCollections[static_cast<std::size_t>(rows.front())];
}

void DlgWizard07::OnBtnopenbrowser() {
    BookmarkCollection* collection = Selected();
    if (!collection) {
        plat::MessageBox("選択されている項目がありません。", kCaption, MB_OK);
        return;
    }
    const std::string path = collection->GetFavoritesPath();
    if (path.empty()) {
        // Nothing was found for this profile: there is no folder to open.
        WriteLog(2, "DlgWizard07::OnBtnopenbrowser お気に入りの場所がありません。(%s)",
                 collection->GetTypeName().c_str());
        return;
    }
    // For this type the path itself is opened; for every other type only the folder part of the
    // path is opened.
    if (collection->GetType() == BookmarkCollection::TYPE_IE) {
        SystemCommand::ExplorerExecution(path);
        return;
    }
    std::string folder;
    // Only the folder part is requested; for example, a path C:\p\bookmarks.html opens the folder
    // C:\p.
    CommonTools::SplitPath(path, &folder, nullptr, nullptr);
    SystemCommand::ExplorerExecution(folder);
}

void DlgWizard07::OnBtnopenoutput() {
    BookmarkCollection* collection = Selected();
    if (!collection) {
        plat::MessageBox("選択されている項目がありません。", kCaption, MB_OK);
        return;
    }
    std::string folder;
    // A type with no case here leaves the folder empty, so it gets the not-written message.
    switch (collection->GetType()) {
    case BookmarkCollection::TYPE_IE: folder = g_strIEFolder; break;
    case BookmarkCollection::TYPE_NNV4: folder = g_strNN4Folder; break;
    case BookmarkCollection::TYPE_NNV6: folder = g_strNN6Folder; break;
    case BookmarkCollection::TYPE_NNV7: folder = g_strNN7Folder; break;
    case BookmarkCollection::TYPE_OPERA6: folder = g_strOpera6Folder; break;
    default: break;
    }
    // The string is also empty when page 06 did not write that format, because page 06 clears it
    // on init and sets it only after a successful write.
    if (folder.empty()) {
        plat::MessageBox("対象のお気に入りが出力されていません。", kCaption, MB_OK);
        return;
    }
    SystemCommand::ExplorerExecution(folder);
}
