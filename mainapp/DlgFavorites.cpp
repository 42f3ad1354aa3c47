/*
 * Lists the browser bookmark collections that the settings object reports and imports the chosen
 * one into the URL database. SetObjects must come before DoModal, because without both objects
 * OnInitDialog ends the dialog with -1. Selecting a row stores its collection in m_pCollection and
 * shows its path in the read-only edit. OnOK then loads that collection through the settings, adds
 * its entries one record at a time, logs how many were new, empties the collection and reports in
 * a message box, and the dialog stays open for another import.
 */
#include "DlgFavorites.h"

#include "BookmarkCollection.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VTLInfo.h"
#include "platform/gui/controls.h"
#include "platform/strformat.h"

using plat::gui::ControlKind;

namespace {
const char kCaption[] = "お気に入り取込";
}  // namespace

const plat::gui::DialogTemplate& DlgFavorites::Template() {
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "お気に入りを取込";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 10;
        d.cx = 250;
        d.cy = 172;
        d.style = 0;
        d.controls = {
            {IDC_LIST, ControlKind::ListView, "", 14, 16, 222, 90, plat::gui::kSingleSel | plat::gui::kShowSelAlways},
            {IDC_PATH, ControlKind::Edit, "", 14, 126, 222, 14, plat::gui::kReadOnly},
            {IDC_BTNREFER, ControlKind::PushButton, "...", 220, 126, 16, 14, plat::gui::kHidden | plat::gui::kDisabled},
            {IDOK, ControlKind::PushButton, "取　込", 95, 150, 60, 16, plat::gui::kDefault},
            {-1, ControlKind::GroupBox, "取込む情報を選択してください。", 7, 4, 236, 108, 0},
            {-1, ControlKind::GroupBox, "取込まれるファイル名", 7, 114, 236, 32, 0},
        };
        return d;
    }();
    return t;
}

DlgFavorites::DlgFavorites(plat::gui::Window* parent) : plat::gui::Dialog(Template(), parent) {
    // Each change of a list item, deselection included, reads the selection again.
    BindNotify(IDC_LIST, plat::gui::LVN_ITEMCHANGED, [this](const plat::gui::Notification&) { OnItemchangedList(); });
}

void DlgFavorites::SetObjects(FavoritesSetup* setup, URLDB* db) {
    m_pSetup = setup;
    m_pURLDB = db;
}

BOOL DlgFavorites::OnInitDialog() {
    plat::gui::Dialog::OnInitDialog();
    // No collection counts as chosen until a row is selected.
    m_pCollection = nullptr;
    m_editPath.SubclassDlgItem(IDC_PATH, this);
    if (m_pSetup && m_pURLDB) {
        FillList();
    } else {
        EndDialog(-1);
    }
    return TRUE;
}

void FillBrowserList(plat::gui::ListCtrl* list, const std::vector<BookmarkCollection*>& profiles) {
    if (!list) return;
    list->DeleteAllItems();
    // Columns are added only on the first fill, so filling the list again keeps a single set of
    // headers.
    if (list->GetColumnCount() == 0) {
        list->InsertColumn(0, "ブラウザ", plat::gui::LVCFMT_CENTER, 60);
        list->InsertColumn(1, "ユーザー", plat::gui::LVCFMT_LEFT, 80);
        list->InsertColumn(2, "フォルダ/ファイル", plat::gui::LVCFMT_LEFT, 180);
    }
    int row = 0;
    for (BookmarkCollection* collection : profiles) {
        if (!collection) continue;
        // A null profile makes no row, and the row counter advances only for real ones, so rows
        // stay contiguous; the pointer kept as item data is what GetSelectedProfile reads back.
        const int at = list->InsertItem(row++, collection->GetTypeName(), reinterpret_cast<LPARAM>(collection));
        list->SetItemText(at, 1, collection->GetProfileName());
        list->SetItemText(at, 2, collection->GetFavoritesPath());
    }
}

void DlgFavorites::FillList() {
    m_listCollections.clear();
    m_pSetup->GetBookmarkLists(&m_listCollections);
    FillBrowserList(Item<plat::gui::ListCtrl>(IDC_LIST), m_listCollections);
}

BookmarkCollection* GetSelectedProfile(const plat::gui::ListCtrl* list) {
    const std::vector<int> rows = list ? list->GetSelectedRows() : std::vector<int>();
    // Only the first selected row counts; with no selection the result is null.
    return rows.empty() ? nullptr : reinterpret_cast<BookmarkCollection*>(list->GetItemData(rows.front()));
}

void DlgFavorites::OnItemchangedList() {
    m_pCollection = GetSelectedProfile(Item<plat::gui::ListCtrl>(IDC_LIST));
    SetDlgItemText(IDC_PATH, m_pCollection ? m_pCollection->GetFavoritesPath() : std::string());
}

int DlgFavorites::ImportEntries(BookmarkCollection* collection, URLDB* db) {
    int added = 0;
    BOOKMARKPOS pos = collection->GetHeadPosition();
    // GetNext moves pos on and returns null at the end, which ends the loop.
    while (const VTLInfo* entry = collection->GetNext(pos)) {
        // Folders have no URL and separators "<HR>": neither is a page.
        if (entry->IsFolder() || entry->IsSeparator()) continue;
        auto* record = new URLInfo(entry->GetURL());
        record->SetTitle(entry->GetTitle());
        // The guard covers one record's Add and count check, so the lock is released between
        // records.
        URLDB::Guard guard;
        const int before = db->GetCount();
        db->Add(record, FALSE);
        // A record counts only if Add grew the database; for example 12 URL entries of which 3 are
        // already held give added = 9.
        if (db->GetCount() > before) ++added;
    }
    return added;
}

void DlgFavorites::OnOK() {
    // The path edit is empty when no row is selected, so this catches a missing choice before
    // m_pCollection is checked.
    if (GetDlgItemText(IDC_PATH).empty()) {
        plat::MessageBox("お気に入りが指定されていません。", kCaption, MB_OK);
        return;
    }
    if (!m_pCollection) return;
    std::string result = "有効なお気に入りが存在しませんでした。";
    // The button is disabled while loading and importing, so it cannot be pressed again until the
    // import is done.
    EnableDlgItem(IDOK, false);
    const int n = m_pSetup->LoadBookmarks(m_pCollection);
    if (n > 0) {
        const int added = ImportEntries(m_pCollection, m_pURLDB);
        WriteLog(3, "DlgFavorites::OnOK [%d]件中[%d]件を新しく登録しました。", n, added);
        result = plat::Format("[%d]件のお気に入りを取込みました。", n);
        // The entries are dropped after the import, and the next import loads them again through
        // LoadBookmarks.
        m_pCollection->RemoveAllEntries();
    }
    EnableDlgItem(IDOK, true);
    plat::MessageBox(result, kCaption, MB_OK);
}
