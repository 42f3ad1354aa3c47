/*
 * Builds three settings pages that share one pattern: a static control template, handlers bound in
 * the constructor, CreatePage filling the controls from the setup object, and SaveData checking
 * the controls and writing them back. On save, DlgReference restarts the local link server when
 * needed and rewrites the top pages into the chosen folder. DlgEveryuse pushes its periods and
 * error statuses into the URL database and rebuilds its lists. DlgGrpList keeps the genres in its
 * own arrays between list selections and the store button, and hands them to the setup only in
 * SaveData.
 */
#include "DlgRankingPages.h"

#include <sys/stat.h>

#include "CommonTools.h"
#include "EncodingString.h"
#include "FavoritesSetup.h"
#include "FolderChooser.h"
#include "IniFileControl.h"
#include "LinkServerControl.h"
#include "URLDB.h"
#include "WebPager.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/gui/controls.h"
#include "platform/strformat.h"
#include "platform/window_seams.h"

using plat::gui::ControlKind;
using plat::gui::ListCtrl;

namespace {
// Each combo box stores the index of the selected text, so the order of these lists is the order
// of the stored values.
const std::vector<const char*> kTimings = {"０１回毎に作成", "０５回毎に作成", "１０回毎に作成", "２０回毎に作成",
                                           "３０回毎に作成", "４０回毎に作成", "５０回毎に作成"};
const std::vector<const char*> kEveryuseCounts = {"１０件表示", "２０件表示", "３０件表示"};
const std::vector<const char*> kPeriods = {"指定無し",   "１日以内",   "２日以内",
                                           "１週間以内", "２週間以内", "４週間以内"};
// Inclusive bounds for the reference port, checked in DlgReference::SaveData.
const long kMinPort = 10000;
const long kMaxPort = 50000;
}  // namespace

// -------------------------------------------------------------- DlgReference

const plat::gui::DialogTemplate& DlgReference::Template() {
    static const plat::gui::DialogTemplate t = SettingPageTemplate(
        IDD, {
                 {IDC_COUNT, ControlKind::CheckBox, "参照回数をカウント", 10, 6, 120, 12, 0},
                 {-1, ControlKind::GroupBox, "参照ランクのWebページ", 5, 22, 210, 33, 0},
                 {-1, ControlKind::Label, "作成タイミング：", 13, 37, 62, 10, 0},
                 {IDC_TIMING, ControlKind::ComboBox, "", 78, 35, 82, 13, 0},
                 {-1, ControlKind::GroupBox, "ポート設定", 5, 59, 210, 50, 0},
                 {-1, ControlKind::Label, "localhostにPORTを開きます。(有効範囲：10000～50000)", 13, 72, 198, 10, 0},
                 {-1, ControlKind::Label, "接続PORT：", 13, 91, 45, 10, 0},
                 {IDC_PORT, ControlKind::Edit, "", 60, 89, 40, 13, plat::gui::kNumber},
                 {-1, ControlKind::GroupBox, "Webページの格納フォルダ", 5, 113, 210, 54, 0},
                 {IDC_FOLDER, ControlKind::Edit, "", 13, 127, 195, 13, 0},
                 {IDC_RESET_FOLDER, ControlKind::PushButton, "初期化(&I)", 100, 146, 52, 15, 0},
                 {IDC_BROWSE, ControlKind::PushButton, "参照(&R)", 156, 146, 52, 15, 0},
                 {-1, ControlKind::GroupBox, "", 5, 171, 210, 50, 0},
                 {IDC_USE_WEBPAGE, ControlKind::CheckBox, "Webページを表示", 13, 181, 110, 12, 0},
                 {-1, ControlKind::Label, "WebPage：", 13, 201, 42, 10, 0},
                 {IDC_WEBPAGE, ControlKind::Edit, "", 56, 199, 152, 13, 0},
             });
    return t;
}

DlgReference::DlgReference() : DlgBPropertyPage(Template()) {
    Bind(IDC_COUNT, plat::gui::BN_CLICKED, [this] { OnCountClicked(); });
    Bind(IDC_USE_WEBPAGE, plat::gui::BN_CLICKED, [this] {
        EnableDlgItem(IDC_WEBPAGE, IsDlgButtonChecked(IDC_USE_WEBPAGE));
        OnChanged();
    });
    Bind(IDC_BROWSE, plat::gui::BN_CLICKED, [this] {
        char* buffer = GetFolderBuffer();
        const std::string initial = plat::TrimSpace(GetEditText(IDC_FOLDER));
        // The folder edit changes only when the chooser confirms. The edit's trimmed text is
        // offered as the starting folder.
        if (BrowseFolder(this, buffer, initial.c_str())) SetDlgItemText(IDC_FOLDER, buffer);
    });
    Bind(IDC_RESET_FOLDER, plat::gui::BN_CLICKED,
         [this] { SetDlgItemText(IDC_FOLDER, CommonTools::GetWorkingFolder()); });
    BindListChanged(IDC_TIMING);
    // These edits and the timing list mark the page modified directly. The two checkboxes call
    // OnChanged in their own handlers.
    for (int id : {IDC_PORT, IDC_FOLDER, IDC_WEBPAGE}) BindChanged(id, plat::gui::EN_CHANGE);
}

void DlgReference::EnableCounting(bool on) {
    // The web page checkbox and its edit are left alone here; the edit follows only the web page
    // checkbox.
    for (int id : {IDC_FOLDER, IDC_PORT, IDC_TIMING, IDC_RESET_FOLDER, IDC_BROWSE}) EnableDlgItem(id, on);
}

void DlgReference::OnCountClicked() {
    const bool on = IsDlgButtonChecked(IDC_COUNT);
    // The port notice appears only when counting is switched on, while the restart notice appears
    // on every click, on or off.
    if (on && m_pSetup) {
        plat::AppMessageBox(plat::Format("localhost:%d に対して接続を行います。\nWebBrowserでPROXYの設定がされていれば\n"
                                         "localhostはPROXY対象外としてください。\n",
                                         m_pSetup->GetUrlRefPortNumber()));
    }
    plat::AppMessageBox(
        "接続方式変更のため再起動が必要なときがあります。\n接続エラーが発生するときには本アプリを立ち上げなおしてくだ"
        "さい。");
    EnableCounting(on);
    OnChanged();
}

BOOL DlgReference::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (created && m_pSetup) {
        Loading loading(this);
        const bool counting = m_pSetup->GetUrlReference() != FALSE;
        CheckDlgButton(IDC_COUNT, counting);
        FillList(IDC_TIMING, kTimings, m_pSetup->GetMakeupTiming());
        const bool withHome = m_pSetup->GetUrlRefUseWithHome() != FALSE;
        CheckDlgButton(IDC_USE_WEBPAGE, withHome);
        // The enabled states are applied only after the checkboxes hold the stored values.
        EnableCounting(counting);
        EnableDlgItem(IDC_WEBPAGE, withHome);
        SetEdit(IDC_FOLDER, m_pSetup->GetUrlRefFolder(), 256);
        SetEdit(IDC_PORT, m_pSetup->GetUrlRefPort(), 5);
        SetEdit(IDC_WEBPAGE, m_pSetup->GetUrlRefWebPage(), 256);
    }
    return created;
}

long DlgReference::PortValue(const std::string& text) {
    long value = 0;
    for (char c : text) {
        // Parsing stops at the first non-digit. "12345abc" gives 12345, while empty text, a
        // leading space or a sign gives 0, which SaveData refuses as below 10000.
        if (!plat::AsciiIsDigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + (c - '0');
        // The early return keeps a long digit string from overflowing long: "9999999" stops at
        // 9999999, which is still refused as above kMaxPort.
        if (value > 1000000) return value;  // far out of range already
    }
    return value;
}

BOOL DlgReference::IsWritableVisibleFolder(const std::string& folder) {
    mode_t mode = 0;
    // A path whose mode cannot be read counts as unusable.
    if (!plat::GetFileMode(folder, &mode)) return FALSE;
    // Read-only is the owner's missing write bit (root may write anyway).
    if (!(mode & S_IWUSR)) return FALSE;
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    name = plat::BaseName(name);
    // The names "." and ".." are not treated as hidden despite their leading dot.
    return (!name.empty() && name[0] == '.' && name != "." && name != "..") ? FALSE : TRUE;
}

BOOL DlgReference::SaveData() {
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    // The raw text, not the parsed number, is what gets stored and compared with the stored port
    // below.
    const std::string portText = GetEditText(IDC_PORT);
    const long port = PortValue(portText);
    // The checks run in this order: port, folder existence, folder attributes, then the web page.
    // The first failure shows its message and stores nothing.
    if (port < kMinPort || port > kMaxPort) {
        plat::AppMessageBox("ポートは10000から50000の範囲で入力してください。");
        return FALSE;
    }
    std::string webPage = plat::TrimSpace(GetEditText(IDC_WEBPAGE));
    const std::string folder = plat::TrimSpace(GetEditText(IDC_FOLDER));
    if (folder.empty() || !plat::IsDirectory(folder)) {
        plat::AppMessageBox("指定された格納フォルダが存在しません。");
        return FALSE;
    }
    if (!IsWritableVisibleFolder(folder)) {
        plat::AppMessageBox("readonly又はhiddenの属性があります。");
        return FALSE;
    }
    const BOOL withHome = IsDlgButtonChecked(IDC_USE_WEBPAGE) ? TRUE : FALSE;
    if (withHome) {
        if (webPage.empty()) {
            plat::AppMessageBox("Webページが入力されていません。");
            return FALSE;
        }
        if (webPage.compare(0, 4, "http") != 0) webPage = "http://" + webPage;
        if (!IsValidURL(webPage)) {
            plat::AppMessageBox("解析できないURLが指定されています。");
            return FALSE;
        }
        if (EncodingString::HasHankakuKana(webPage)) {
            plat::AppMessageBox("半角カナが使用されています。");
            return FALSE;
        }
    }
    const BOOL counting = IsDlgButtonChecked(IDC_COUNT) ? TRUE : FALSE;
    // This is computed before the setters run, because afterwards the setup would already hold the
    // new values.
    const bool serverChanged = portText != m_pSetup->GetUrlRefPort() || counting != m_pSetup->GetUrlReference();
    m_pSetup->SetUrlRefPort(portText);
    m_pSetup->SetUrlReference(counting);
    m_pSetup->SetMakeupTiming(GetListIndex(IDC_TIMING));
    // The previous folder is read before it is overwritten, so the pages left there can be removed
    // after the new ones are written.
    const std::string oldFolder = m_pSetup->GetUrlRefFolder();
    m_pSetup->SetUrlRefFolder(folder);
    m_pSetup->SetUrlRefUseWithHome(withHome);
    m_pSetup->SetUrlRefWebPage(webPage);
    // The server follows before the pages announce its new address. The
    // same values applied again try once more to start a server that does
    // not listen (its port was taken when it was applied).
    if (serverChanged || (counting && !IsLinkServerListening())) RestartLinkServer();
    // The pages are replaced, never missing meanwhile: each is written over
    // the old one, and only then are those of a folder left behind removed.
    WebPager::WriteTopFrame(m_pSetup);
    // The top page needs the database and is skipped without one, but the frame is written in
    // every case.
    if (m_pURLDB) WebPager::WriteTopPage(m_pSetup, m_pURLDB);
    WebPager::DeleteTopPagesLeftIn(oldFolder, m_pSetup);
    return TRUE;
}

// --------------------------------------------------------------- DlgEveryuse

const plat::gui::DialogTemplate& DlgEveryuse::Template() {
    static const plat::gui::DialogTemplate t = SettingPageTemplate(
        IDD, {
                 {-1, ControlKind::GroupBox, "よく使う", 5, 5, 210, 54, 0},
                 {-1, ControlKind::Label, "表示数：", 15, 20, 45, 10, 0},
                 {IDC_COUNT, ControlKind::ComboBox, "", 62, 18, 70, 13, 0},
                 {-1, ControlKind::Label, "参照範囲：", 15, 39, 45, 10, 0},
                 {IDC_EVERYUSE_PERIOD, ControlKind::ComboBox, "", 62, 37, 70, 13, 0},
                 {-1, ControlKind::GroupBox, "ジャンル別", 5, 64, 210, 34, 0},
                 {-1, ControlKind::Label, "参照範囲：", 15, 79, 45, 10, 0},
                 {IDC_GENRE_PERIOD, ControlKind::ComboBox, "", 62, 77, 70, 13, 0},
                 {-1, ControlKind::GroupBox, "表示させるエラーURLの状態", 5, 103, 210, 62, 0},
                 {IDC_STATUS_401, ControlKind::CheckBox, "アクセス禁止(401)", 15, 117, 150, 12, 0},
                 {IDC_STATUS_500, ControlKind::CheckBox, "サーバエラー(500)", 15, 132, 150, 12, 0},
                 {IDC_STATUS_503, ControlKind::CheckBox, "CGIエラー等(503)", 15, 147, 150, 12, 0},
             });
    return t;
}

DlgEveryuse::DlgEveryuse() : DlgBPropertyPage(Template()) {
    for (int id : {IDC_COUNT, IDC_EVERYUSE_PERIOD, IDC_GENRE_PERIOD}) BindListChanged(id);
    for (int id : {IDC_STATUS_401, IDC_STATUS_500, IDC_STATUS_503}) BindChanged(id, plat::gui::BN_CLICKED);
}

BOOL DlgEveryuse::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (created && m_pSetup) {
        FillList(IDC_EVERYUSE_PERIOD, kPeriods, m_pSetup->GetEveryuseLastAccess());
        FillList(IDC_GENRE_PERIOD, kPeriods, m_pSetup->GetGenreLastAccess());
        FillList(IDC_COUNT, kEveryuseCounts, m_pSetup->GetEveryuseCount());
        CheckDlgButton(IDC_STATUS_401, m_pSetup->GetEveryuseStatus(0) != 0);
        CheckDlgButton(IDC_STATUS_500, m_pSetup->GetEveryuseStatus(1) != 0);
        CheckDlgButton(IDC_STATUS_503, m_pSetup->GetEveryuseStatus(2) != 0);
    }
    return created;
}

BOOL DlgEveryuse::SaveData() {
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    // The setup is updated first, because the database calls below read the periods, item count
    // and statuses back from it.
    m_pSetup->SetEveryuseLastAccess(GetListIndex(IDC_EVERYUSE_PERIOD));
    m_pSetup->SetEveryuseCount(GetListIndex(IDC_COUNT));
    m_pSetup->SetGenreLastAccess(GetListIndex(IDC_GENRE_PERIOD));
    // Each box stores its status code when checked and 0 when not, in fixed slots 0, 1 and 2.
    m_pSetup->SetEveryuseStatus(0, IsDlgButtonChecked(IDC_STATUS_401) ? 401 : 0);
    m_pSetup->SetEveryuseStatus(1, IsDlgButtonChecked(IDC_STATUS_500) ? 500 : 0);
    m_pSetup->SetEveryuseStatus(2, IsDlgButtonChecked(IDC_STATUS_503) ? 503 : 0);
    if (m_pURLDB) {
        // The guard stays alive across all three database calls, from the status update to the
        // list rebuild.
        URLDB::Guard guard;
        m_pURLDB->SetCountedStatus(m_pSetup);
        m_pURLDB->SetPeriods(m_pSetup->GetEveryuseLastAccess(), m_pSetup->GetGenreLastAccess(),
                             m_pSetup->GetEveryuseItems());
        m_pURLDB->UpdateLists(nullptr);
    }
    return TRUE;
}

// ---------------------------------------------------------------- DlgGrpList

const plat::gui::DialogTemplate& DlgGrpList::Template() {
    static const plat::gui::DialogTemplate t = SettingPageTemplate(
        IDD, {
                 {IDC_LIST, ControlKind::ListView, "", 5, 5, 210, 128, plat::gui::kSingleSel | plat::gui::kShowSelAlways},
                 {-1, ControlKind::GroupBox, "", 5, 138, 210, 74, 0},
                 {IDC_CHECK, ControlKind::CheckBox, "ジャンル登録", 12, 148, 100, 12, 0},
                 {IDC_NAME, ControlKind::Edit, "", 15, 166, 140, 13, 0},
                 {IDC_STORE, ControlKind::PushButton, "登録", 160, 165, 48, 15, 0},
                 {IDC_ON, ControlKind::RadioButton, "有効", 20, 188, 50, 12, 0},
                 {IDC_OFF, ControlKind::RadioButton, "無効", 80, 188, 50, 12, 0},
             });
    return t;
}

DlgGrpList::DlgGrpList() : DlgBPropertyPage(Template()) {
    Bind(IDC_CHECK, plat::gui::BN_CLICKED, [this] { EnableEntryControls(IsDlgButtonChecked(IDC_CHECK)); });
    Bind(IDC_LIST, plat::gui::LVN_ITEMCHANGED, [this] { OnItemChanged(); });
    Bind(IDC_STORE, plat::gui::BN_CLICKED, [this] { OnStore(); });
    // The two radio buttons form one group.
    Bind(IDC_ON, plat::gui::BN_CLICKED, [this] { CheckDlgButton(IDC_OFF, false); });
    Bind(IDC_OFF, plat::gui::BN_CLICKED, [this] { CheckDlgButton(IDC_ON, false); });
}

void DlgGrpList::EnableEntryControls(bool enable) {
    for (int id : {IDC_ON, IDC_OFF, IDC_NAME, IDC_STORE}) EnableDlgItem(id, enable);
}

BOOL DlgGrpList::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (!created) return created;
    // Each new page starts on genre 0, with the entry controls disabled and the On radio checked.
    m_nCurrent = 0;
    EnableEntryControls(false);
    SetEdit(IDC_NAME, std::string(), 64);
    CheckDlgButton(IDC_ON, true);
    if (ListCtrl* list = Item<ListCtrl>(IDC_LIST)) {
        list->DeleteAllItems();
        list->InsertColumn(0, "番", plat::gui::LVCFMT_CENTER, 30);
        list->InsertColumn(1, "有／無", plat::gui::LVCFMT_CENTER, 70);
        list->InsertColumn(2, "ジャンル名", plat::gui::LVCFMT_LEFT, 240);
    }
    if (m_pSetup) {
        // Copies the ten genres from the setup into the page's arrays. Without a setup, the arrays
        // keep their current contents.
        for (int g = 0; g < 10; ++g) m_pSetup->GetGenre(g, m_names[g], m_on[g]);
    }
    FillGenreList();
    return created;
}

void DlgGrpList::FillGenreList() {
    if (ListCtrl* list = Item<ListCtrl>(IDC_LIST)) {
        list->DeleteAllItems();
        for (int g = 0; g < 10; ++g) {
            // Row labels are one-based and zero-padded, so genre 0 shows as "01".
            list->InsertItem(g, plat::Format("%02d", g + 1), g);
            ShowRow(g);
        }
    }
    // Refilling the list is not an edit, so the page counts as unmodified until the store button
    // is pressed.
    SetModified(FALSE);
}

void DlgGrpList::ShowRow(int genre) {
    if (ListCtrl* list = Item<ListCtrl>(IDC_LIST)) {
        list->SetItemText(genre, 1, m_on[genre] ? "○" : "×");
        list->SetItemText(genre, 2, m_names[genre]);
    }
}

void DlgGrpList::OnItemChanged() {
    const ListCtrl* list = Item<ListCtrl>(IDC_LIST);
    if (!list) return;
    const std::vector<int> rows = list->GetSelectedRows();
    // With no row selected, the name is cleared and Off is checked, but m_nCurrent keeps the last
    // selected genre, which the store button then writes to.
    if (rows.empty()) {
        SetDlgItemText(IDC_NAME, std::string());
        CheckDlgButton(IDC_ON, false);
        CheckDlgButton(IDC_OFF, true);
        return;
    }
    const int g = rows.front();
    // Rows outside 0 to 9 are ignored, so the arrays are never indexed past their ten slots.
    if (g < 0 || g > 9) return;
    SetDlgItemText(IDC_NAME, m_names[g]);
    CheckDlgButton(IDC_ON, m_on[g] != FALSE);
    CheckDlgButton(IDC_OFF, m_on[g] == FALSE);
    m_nCurrent = g;
}

void DlgGrpList::OnStore() {
    // The page is marked modified before the name is checked, so even a refused entry makes
    // SaveData run.
    SetModified(TRUE);
    const std::string name = plat::TrimSpace(GetEditText(IDC_NAME));
    if (!name.empty() && EncodingString::HasHankakuKana(name)) {
        plat::MessageBox("半角カナ文字が使用されています。", "入力文字エラー", MB_OK);
        return;
    }
    // The name may be empty, in which case storing clears the genre's name.
    m_names[m_nCurrent] = name;
    m_on[m_nCurrent] = IsDlgButtonChecked(IDC_ON) ? TRUE : FALSE;
    // Storing unchecks the registration box and disables the entry controls again, so each new
    // entry starts from that box.
    CheckDlgButton(IDC_CHECK, false);
    EnableEntryControls(false);
    ShowRow(m_nCurrent);
}

BOOL DlgGrpList::SaveData() {
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    // The names are checked before any is written, so one refused name leaves the stored genres
    // unchanged.
    for (int g = 1; g < 10; ++g) {
        if (EncodingString::HasHankakuKana(m_names[g])) {
            plat::AppMessageBox("半角カナが使用されています。");
            return FALSE;
        }
    }
    for (int g = 1; g < 10; ++g) m_pSetup->SetGenre(g, m_names[g], m_on[g]);
    return TRUE;
}
