/*
 * Builds the settings pages for the URL list columns, the environment switches and the two
 * ten-entry lists. Each page reads its values from m_pSetup in CreatePage. The first two pages
 * write back in SaveData only when the page is modified and created. DlgEntryListPage holds the
 * shared list logic: selecting a row loads that entry into the edit area, ticking the check box
 * enables the edits and 適用, and OnStore trims the texts and passes them to the subclass's
 * StoreEntry, which checks them and writes one entry; on success the row shows the stored texts
 * and the edit area is locked again.
 */
#include "DlgListPages.h"

#include "EncodingString.h"
#include "FavoritesSetup.h"
#include "IniFileControl.h"
#include "platform/codepage.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/controls.h"
#include "platform/strformat.h"
#include "platform/window_seams.h"

using plat::gui::ControlKind;
using plat::gui::ListCtrl;

// ------------------------------------------------------------- DlgURLListPop

const int DlgURLListPop::kColumnIds[11] = {1109, 1078, 1096, 1104, 1080, 1091, 1064, 1103, 1095, 1097, 1075};

const plat::gui::DialogTemplate& DlgURLListPop::Template() {
    static const plat::gui::DialogTemplate t = [] {
        // The texts follow kColumnIds, so box i carries text i and stands for collection item i of
        // the settings.
        static const char* const texts[11] = {"タイトル",     "コメント",     "状態",         "参照",
                                              "エラー",       "ジャンル",     "初回日時",     "最終参照日時",
                                              "最終更新日時", "最終正常日時", "BODY SIZE(Byte)"};
        std::vector<plat::gui::ControlTemplate> controls = {
            {-1, ControlKind::GroupBox, "URL一覧表示項目", 5, 5, 210, 210, 0},
            {-1, ControlKind::Label, "表示させたい項目を選択してください。", 15, 20, 190, 10, 0},
        };
        // The boxes are 15 units apart from y 38, so the eleventh sits at 38 + 10 * 15 = 188,
        // inside the group box that ends at 5 + 210 = 215.
        for (int i = 0; i < 11; ++i) {
            controls.push_back({kColumnIds[i], ControlKind::CheckBox, texts[i], 30, 38 + i * 15, 150, 12, 0});
        }
        return SettingPageTemplate(IDD, controls);
    }();
    return t;
}

DlgURLListPop::DlgURLListPop() : DlgBPropertyPage(Template()) {
    for (int id : kColumnIds) BindChanged(id, plat::gui::BN_CLICKED);
}

BOOL DlgURLListPop::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (created && m_pSetup) {
        // Each box is ticked when its stored item is nonzero; without m_pSetup the boxes stay
        // unticked as in the template.
        for (int i = 0; i < 11; ++i) CheckDlgButton(kColumnIds[i], m_pSetup->GetCollectionItem(i) != FALSE);
    }
    return created;
}

BOOL DlgURLListPop::SaveData() {
    // With no settings, no change or no window to read, nothing is written; the result is TRUE in
    // every case.
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    for (int i = 0; i < 11; ++i) m_pSetup->SetCollectionItem(i, IsDlgButtonChecked(kColumnIds[i]) ? TRUE : FALSE);
    return TRUE;
}

void DlgURLListPop::OnDestroy() {
    DlgBPropertyPage::OnDestroy();
    if (!m_bDiscarded) SaveData();
}

// ------------------------------------------------------------------ DlgEnv01

namespace {
// The stored setting is used as the index into these texts, and GetListIndex gives the chosen
// index back to be stored; for example a page size of 2 selects "１０００".
const std::vector<const char*> kDoubleClickActions = {"URL検索", "URL登録", "URL一覧", "よく使う"};
const std::vector<const char*> kPageSizes = {"１００", "５００", "１０００", "２０００", "３０００"};
const std::vector<const char*> kEucLevels = {"検出する", "検出しやすい", "検出しずらい", "検出するかな？",
                                             "検出しない"};
}  // namespace

const plat::gui::DialogTemplate& DlgEnv01::Template() {
    static const plat::gui::DialogTemplate t = SettingPageTemplate(
        IDD, {
                 {-1, ControlKind::GroupBox, "使用方法のカスタマイズ", 5, 5, 210, 222, 0},
                 {-1, ControlKind::GroupBox, "左２回クリック時の応答", 12, 18, 96, 34, 0},
                 {-1, ControlKind::Label, "左DClick", 18, 34, 34, 10, 0},
                 {IDC_DOUBLE_CLICK, ControlKind::ComboBox, "", 54, 32, 50, 13, 0},
                 {-1, ControlKind::GroupBox, "URL一覧(表示数)", 112, 18, 96, 34, 0},
                 {-1, ControlKind::Label, "表示範囲", 118, 34, 34, 10, 0},
                 {IDC_PAGE_SIZE, ControlKind::ComboBox, "", 154, 32, 50, 13, 0},
                 {-1, ControlKind::GroupBox, "文字コードの自動判別設定", 12, 56, 196, 34, 0},
                 {-1, ControlKind::Label, "EUC-JP", 18, 72, 34, 10, 0},
                 {IDC_EUC, ControlKind::ComboBox, "", 54, 70, 80, 13, 0},
                 {-1, ControlKind::GroupBox, "同一URL削除補助", 12, 94, 196, 28, 0},
                 {IDC_ADD_ROOT, ControlKind::CheckBox, "表示時にURLに / 追加", 18, 106, 150, 12, plat::gui::kDisabled},
                 {-1, ControlKind::GroupBox, "常に先頭に表示", 12, 126, 96, 58, 0},
                 {IDC_TOPMOST_FIND, ControlKind::CheckBox, "URL検索", 18, 139, 80, 12, 0},
                 {IDC_TOPMOST_INPUT, ControlKind::CheckBox, "URL登録", 18, 154, 80, 12, 0},
                 {-1, ControlKind::GroupBox, "処理終了後に閉じる", 112, 126, 96, 58, 0},
                 {IDC_CLOSE_FIND, ControlKind::CheckBox, "URL検索", 118, 139, 80, 12, 0},
                 {IDC_CLOSE_INPUT, ControlKind::CheckBox, "URL登録", 118, 154, 80, 12, 0},
                 {IDC_CLOSE_MODIFY, ControlKind::CheckBox, "URL変更", 118, 169, 80, 12, 0},
                 {-1, ControlKind::GroupBox, "URL情報保持設定", 12, 188, 196, 30, 0},
                 {IDC_NO_BODY, ControlKind::CheckBox, "収集時に本文無", 18, 201, 120, 12, 0},
             });
    return t;
}

DlgEnv01::DlgEnv01() : DlgBPropertyPage(Template()) {
    for (int id : {IDC_DOUBLE_CLICK, IDC_PAGE_SIZE, IDC_EUC}) BindListChanged(id);
    for (int id : {IDC_TOPMOST_INPUT, IDC_CLOSE_INPUT, IDC_CLOSE_FIND, IDC_TOPMOST_FIND, IDC_NO_BODY, IDC_CLOSE_MODIFY,
                   IDC_ADD_ROOT}) {
        BindChanged(id, plat::gui::BN_CLICKED);
    }
}

BOOL DlgEnv01::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (!created) return created;
    // The hosting dialog's default button becomes IDOK; a parent that is not a Dialog is left as
    // it is.
    if (auto* host = dynamic_cast<plat::gui::Dialog*>(parent)) host->SetDefID(IDOK);
    if (m_pSetup) {
        FillList(IDC_DOUBLE_CLICK, kDoubleClickActions, m_pSetup->GetRightClick());
        FillList(IDC_PAGE_SIZE, kPageSizes, m_pSetup->GetMaxItemRange());
        FillList(IDC_EUC, kEucLevels, m_pSetup->GetAutoConv());
        CheckDlgButton(IDC_ADD_ROOT, m_pSetup->GetAddRootMark() != 0);
        CheckDlgButton(IDC_TOPMOST_FIND, m_pSetup->GetTopmost(0) != FALSE);
        CheckDlgButton(IDC_TOPMOST_INPUT, m_pSetup->GetTopmost(1) != FALSE);
        CheckDlgButton(IDC_CLOSE_FIND, m_pSetup->GetCloseDialog(0) != FALSE);
        CheckDlgButton(IDC_CLOSE_INPUT, m_pSetup->GetCloseDialog(1) != FALSE);
        CheckDlgButton(IDC_CLOSE_MODIFY, m_pSetup->GetCloseDialog(2) != FALSE);
        CheckDlgButton(IDC_NO_BODY, m_pSetup->GetCollectNoBody() != FALSE);
        // The add-root box shows its stored value but stays disabled, as in the template, so the
        // user cannot change it, yet SaveData still writes its state back.
        EnableDlgItem(IDC_ADD_ROOT, false);
    }
    return created;
}

BOOL DlgEnv01::SaveData() {
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    // The selected indexes of the three lists are stored directly as the settings' values.
    m_pSetup->SetRightClick(GetListIndex(IDC_DOUBLE_CLICK));
    m_pSetup->SetMaxItemRange(GetListIndex(IDC_PAGE_SIZE));
    m_pSetup->SetAutoConv(GetListIndex(IDC_EUC));
    m_pSetup->SetAddRootMark(IsDlgButtonChecked(IDC_ADD_ROOT) ? 1 : 0);
    m_pSetup->SetTopmost(0, IsDlgButtonChecked(IDC_TOPMOST_FIND) ? TRUE : FALSE);
    m_pSetup->SetTopmost(1, IsDlgButtonChecked(IDC_TOPMOST_INPUT) ? TRUE : FALSE);
    m_pSetup->SetCloseDialog(0, IsDlgButtonChecked(IDC_CLOSE_FIND) ? TRUE : FALSE);
    m_pSetup->SetCloseDialog(1, IsDlgButtonChecked(IDC_CLOSE_INPUT) ? TRUE : FALSE);
    m_pSetup->SetCloseDialog(2, IsDlgButtonChecked(IDC_CLOSE_MODIFY) ? TRUE : FALSE);
    m_pSetup->SetCollectNoBody(IsDlgButtonChecked(IDC_NO_BODY) ? TRUE : FALSE);
    return TRUE;
}

// ---------------------------------------------------------- DlgEntryListPage

DlgEntryListPage::DlgEntryListPage(const plat::gui::DialogTemplate& dialogTemplate, const Ids& ids)
    : DlgBPropertyPage(dialogTemplate), m_ids(ids) {
    // Ticking the box enables the title, the value and 適用, and unticking disables them.
    Bind(m_ids.check, plat::gui::BN_CLICKED, [this] { EnableEntryControls(IsDlgButtonChecked(m_ids.check)); });
    Bind(m_ids.list, plat::gui::LVN_ITEMCHANGED, [this] { OnItemChanged(); });
    Bind(m_ids.store, plat::gui::BN_CLICKED, [this] { OnStore(); });
}

void DlgEntryListPage::EnableEntryControls(bool enable) {
    EnableDlgItem(m_ids.title, enable);
    EnableDlgItem(m_ids.value, enable);
    EnableDlgItem(m_ids.store, enable);
}

BOOL DlgEntryListPage::CreatePage(plat::gui::Window* parent) {
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (!created) return created;
    // Entry 0 is current until a row is selected, which matches the entry shown by ShowEntry(0)
    // below.
    m_nCurrent = 0;
    EnableEntryControls(false);
    // The edits start empty with the length limits from Ids, for example 64 and 260 on the
    // favourites page.
    SetEdit(m_ids.title, std::string(), m_ids.titleLimit);
    SetEdit(m_ids.value, std::string(), m_ids.valueLimit);
    if (ListCtrl* list = Item<ListCtrl>(m_ids.list)) {
        list->DeleteAllItems();
        list->InsertColumn(0, "番号", plat::gui::LVCFMT_CENTER, 30);
        list->InsertColumn(1, "タイトル", plat::gui::LVCFMT_LEFT, 100);
        list->InsertColumn(2, m_ids.valueColumn, plat::gui::LVCFMT_LEFT, 200);
    }
    if (m_pSetup) {
        FillList();
        ShowEntry(0);
    }
    return created;
}

void DlgEntryListPage::FillList() {
    ListCtrl* list = Item<ListCtrl>(m_ids.list);
    if (!list || !m_pSetup) return;
    list->DeleteAllItems();
    for (int i = 0; i < 10; ++i) {
        // Rows read "01" to "10", and each row's item data is its entry index 0 to 9.
        const int row = list->InsertItem(i, plat::Format("%02d", i + 1), i);
        list->SetItemText(row, 1, EntryTitle(i));
        list->SetItemText(row, 2, EntryValue(i));
    }
    // Filling from the settings is not an edit, so the page is marked unmodified.
    SetModified(FALSE);
}

void DlgEntryListPage::ShowEntry(int index) {
    SetDlgItemText(m_ids.title, EntryTitle(index));
    SetDlgItemText(m_ids.value, EntryValue(index));
}

void DlgEntryListPage::OnItemChanged() {
    const ListCtrl* list = Item<ListCtrl>(m_ids.list);
    if (!list || !m_pSetup) return;
    const std::vector<int> rows = list->GetSelectedRows();
    // With nothing selected the edits are cleared, but m_nCurrent keeps the last entry, so 適用
    // still stores into it.
    if (rows.empty()) {
        SetDlgItemText(m_ids.title, std::string());
        SetDlgItemText(m_ids.value, std::string());
        return;
    }
    // Only rows 0 to 9 stand for entries; any other row leaves the current entry unchanged.
    if (rows.front() < 0 || rows.front() > 9) return;
    m_nCurrent = rows.front();
    ShowEntry(m_nCurrent);
}

void DlgEntryListPage::OnStore() {
    if (!m_pSetup || m_nCurrent < 0) return;
    std::string title = plat::TrimSpace(GetEditText(m_ids.title));
    std::string value = plat::TrimSpace(GetEditText(m_ids.value));
    // An entry needs both texts: if either is empty after trimming, both are cleared and the entry
    // is emptied. For example, title "  " with value "x" stores "" and "".
    if (title.empty() || value.empty()) {
        title.clear();
        value.clear();
    }
    // When the store is refused, the edits stay enabled with their texts so the user can correct
    // them.
    if (!StoreEntry(title, &value)) return;
    if (ListCtrl* list = Item<ListCtrl>(m_ids.list)) {
        list->SetItemText(m_nCurrent, 1, title);
        list->SetItemText(m_nCurrent, 2, value);
    }
    // After a store the box is unticked and the edits are locked, so each further store needs a
    // new tick.
    CheckDlgButton(m_ids.check, false);
    EnableEntryControls(false);
}

// --------------------------------------------------------------- DlgSCUTList

namespace {

// Both entry pages share this layout. A browse id of 0 means no browse button and a value edit 143
// wide instead of 121.
std::vector<plat::gui::ControlTemplate> EntryListControls(int list, int check, const char* checkText, int title,
                                                          const char* valueLabel, int value, int store,
                                                          int browse) {
    std::vector<plat::gui::ControlTemplate> controls = {
        {list, ControlKind::ListView, "", 5, 5, 210, 128, plat::gui::kSingleSel | plat::gui::kShowSelAlways},
        {-1, ControlKind::GroupBox, "", 5, 138, 210, 92, 0},
        {check, ControlKind::CheckBox, checkText, 12, 148, 100, 12, 0},
        {-1, ControlKind::Label, "タイトル：　", 15, 168, 48, 10, 0},
        {title, ControlKind::Edit, "", 65, 166, 143, 13, 0},
        {-1, ControlKind::Label, valueLabel, 15, 187, 48, 10, 0},
        {value, ControlKind::Edit, "", 65, 185, browse ? 121 : 143, 13, 0},
        {store, ControlKind::PushButton, "適用", 158, 207, 50, 15, 0},
    };
    // The button sits to the right of the shortened edit, which ends at 65 + 121 = 186, while the
    // button starts at 189.
    if (browse) controls.push_back({browse, ControlKind::PushButton, "...", 189, 185, 19, 13, 0});
    return controls;
}

}  // namespace

const plat::gui::DialogTemplate& DlgSCUTList::Template() {
    static const plat::gui::DialogTemplate t = SettingPageTemplate(
        IDD, EntryListControls(IDC_LIST, IDC_CHECK, "お気に入り", IDC_TITLE, "URL：　", IDC_URL, IDC_STORE, 0));
    return t;
}

DlgSCUTList::DlgSCUTList()
    : DlgEntryListPage(Template(), Ids{IDC_LIST, IDC_CHECK, IDC_TITLE, IDC_URL, IDC_STORE, 64, 260, "URL"}) {}

BOOL DlgSCUTList::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    return DlgEntryListPage::CreatePage(parent);
}

std::string DlgSCUTList::EntryTitle(int index) const { return m_pSetup->GetFavoritesTitle(index); }
std::string DlgSCUTList::EntryValue(int index) const { return m_pSetup->GetFavoritesURL(index); }

BOOL DlgSCUTList::StoreEntry(const std::string& title, std::string* url) {
    // An empty title means a cleared entry, which is stored without any checks.
    if (!title.empty()) {
        if (url->find("://") == std::string::npos) *url = "http://" + *url;
        // Half-width katakana in either text refuses the store after a message.
        if (EncodingString::HasHankakuKana(title) || EncodingString::HasHankakuKana(*url)) {
            plat::AppMessageBox("半角カナが使用されています。");
            return FALSE;
        }
        if (!IsValidURL(*url)) {
            plat::AppMessageBox("入力されたURLが異常です。");
            return FALSE;
        }
    }
    // m_nCurrent is the row selected last, or 0 if no row was selected.
    m_pSetup->SetFavorites(m_nCurrent, title, *url);
    return TRUE;
}

// ----------------------------------------------------------------- DlgSendto

const plat::gui::DialogTemplate& DlgSendto::Template() {
    static const plat::gui::DialogTemplate t =
        SettingPageTemplate(IDD, EntryListControls(IDC_LIST, IDC_CHECK, "実行形式名", IDC_TITLE, "実行形式：　",
                                                   IDC_PROGRAM, IDC_STORE, IDC_BROWSE));
    return t;
}

DlgSendto::DlgSendto()
    : DlgEntryListPage(Template(),
                       Ids{IDC_LIST, IDC_CHECK, IDC_TITLE, IDC_PROGRAM, IDC_STORE, 32, 260, "実行ファイル名"}) {
    Bind(IDC_BROWSE, plat::gui::BN_CLICKED, [this] { OnBrowse(); });
}

BOOL DlgSendto::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    return DlgEntryListPage::CreatePage(parent);
}

// A missing program entry shows as an empty text.
std::string DlgSendto::EntryTitle(int index) const { return m_pSetup->GetExecAppTitle(index).value_or(std::string()); }
std::string DlgSendto::EntryValue(int index) const { return m_pSetup->GetExecApp(index).value_or(std::string()); }

BOOL DlgSendto::StoreEntry(const std::string& title, std::string* path) {
    // Only the title is checked, and the path is stored as typed after trimming.
    if (!title.empty() && EncodingString::HasHankakuKana(title)) {
        plat::AppMessageBox("半角カナが使用されています。");
        return FALSE;
    }
    m_pSetup->SetExecApp(m_nCurrent, title, *path);
    // The entry is already written to the settings, so the page is marked unmodified.
    SetModified(FALSE);
    return TRUE;
}

void DlgSendto::OnBrowse() {
    // The filter offers .com, .exe and .bat files or all files; only an OK choice replaces the
    // path edit, and the user still stores the path with 適用.
    plat::gui::FileDialog dialog(true, "*.exe", "*.exe", plat::gui::OFN_HIDEREADONLY,
                                 "EXE(*.com;*.exe;*.bat)|*.com;*.exe;*.bat|その他(*.*)|*.*||", this);
    if (dialog.DoModal() == IDOK) SetDlgItemText(IDC_PROGRAM, dialog.GetPathName());
}
