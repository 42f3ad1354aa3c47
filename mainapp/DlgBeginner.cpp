/*
 * Builds the first-run wizard: a property sheet and four pages that walk through importing
 * favorites, setting the proxy and a closing text. Each page's layout comes from PageTemplate,
 * which puts the four step labels on the left and the explanation box on the right, then appends
 * the page's own controls; each page's static Template() builds its layout once. Whenever a page
 * becomes active, DlgBeginnerPage sets the sheet's buttons, hides Cancel and highlights that
 * page's step. Pages 1 and 2 read browser profiles through the inherited m_pSetup, and page 2 adds
 * entries to m_pURLDB. Page 3 writes the proxy choice into m_pSetup when it is left.
 */
#include "DlgBeginner.h"

#include "BookmarkCollection.h"
#include "DlgFavorites.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/strformat.h"
#include "platform/window_seams.h"

using plat::gui::ControlKind;
using plat::gui::ControlTemplate;

namespace {

// Caption of the result box shown after a load on page 1 or 2.
const char kLoadCaption[] = "お気に入りの取込";
// Caption of the "continue without importing?" question that pages 1 and 2 ask on leaving.
const char kSkipCaption[] = "お気に入り登録";

// Help topics are 0x20000 plus the page's template id.
DWORD HelpTopic(UINT idd) { return 0x20000 + idd; }

}  // namespace

// ------------------------------------------------------------------ the sheet

DlgBeginner::DlgBeginner(UINT /*captionId*/, plat::gui::Window* parent, int startPage)
    : DlgBeginner(std::string(), parent, startPage) {}

// The caption is passed on as given; a page's own caption still applies to the title.
DlgBeginner::DlgBeginner(const std::string& caption, plat::gui::Window* parent, int startPage)
    : plat::gui::PropertySheet(caption, parent, startPage) {}

BOOL DlgBeginner::OnInitDialog() {
    // The base must run first so that the sheet's buttons exist before the Help button is looked
    // up.
    plat::gui::PropertySheet::OnInitDialog();
    // The main window runs the wizard without its Help button; a sheet that
    // keeps it shows this text.
    if (GetDlgItem(plat::gui::IDHELP)) SetDlgItemText(plat::gui::IDHELP, "ﾍﾙﾌﾟ(&H)");
    // TRUE leaves focus placement to the default.
    return TRUE;
}

// ------------------------------------------------------------------ pages

DlgBeginnerPage::DlgBeginnerPage(const plat::gui::DialogTemplate& dialogTemplate, int step, DWORD buttons)
    : DlgBPropertyPage(dialogTemplate), m_nStep(step), m_dwButtons(buttons) {
    // m_nIDD feeds HelpTopic in OnHelpInfo, so every page's F1 topic follows from its template id;
    // for example, DlgBeginner03 with IDD 1305 gives 0x20000 + 1305.
    m_nIDD = dialogTemplate.id;
}

// Builds the shared layout: a 320-by-150 child page with a progress group, the four step labels
// and a sunken text box at x 94, 219 wide, whose height the caller chooses so it does not overlap
// the page's own controls below it.
plat::gui::DialogTemplate DlgBeginnerPage::PageTemplate(UINT id, const char* caption, const char* text,
                                                        int textHeight, std::vector<ControlTemplate> controls) {
    plat::gui::DialogTemplate d;
    d.id = id;
    d.caption = caption;
    d.font = "ＭＳ Ｐゴシック";
    d.pointSize = 9;
    d.cx = 320;
    d.cy = 150;
    d.style = plat::gui::kChild;
    // The common controls come first, so the page's controls are appended after them in template
    // order.
    d.controls = {
        {-1, ControlKind::GroupBox, "進行状況", 7, 7, 80, 136, 0},
        {IDC_STEP1, ControlKind::Label, " １．I.E.から取込", 13, 22, 68, 12, plat::gui::kVCenter | plat::gui::kNoPrefix},
        {IDC_STEP2, ControlKind::Label, " ２．他から取込", 13, 38, 68, 12, plat::gui::kVCenter | plat::gui::kNoPrefix},
        {IDC_STEP3, ControlKind::Label, " ３．PROXY設定", 13, 54, 68, 12, plat::gui::kVCenter | plat::gui::kNoPrefix},
        {IDC_STEP4, ControlKind::Label, " ４．設定終了", 13, 70, 68, 12, plat::gui::kVCenter | plat::gui::kNoPrefix},
        {IDC_TEXT, ControlKind::Label, text, 94, 7, 219, textHeight, plat::gui::kSunken | plat::gui::kNoPrefix},
    };
    // The caller's controls are moved in after the common ones; an empty vector, as page 4 passes,
    // leaves only the common layout.
    for (ControlTemplate& c : controls) d.controls.push_back(std::move(c));
    return d;
}

// The step labels and the text box are subclassed into color statics here, so OnSetActive can
// highlight a step afterwards.
BOOL DlgBeginnerPage::OnInitDialog() {
    DlgBPropertyPage::OnInitDialog();
    const int ids[4] = {IDC_STEP1, IDC_STEP2, IDC_STEP3, IDC_STEP4};
    // The ids array keeps the labels in step order, even though IDC_STEP4 has a lower id than
    // IDC_STEP1, so m_steps[i] is step i + 1.
    for (int i = 0; i < 4; ++i) m_steps[i].SubclassDlgItem(ids[i], this);
    m_text.SubclassDlgItem(IDC_TEXT, this);
    return TRUE;
}

BOOL DlgBeginnerPage::OnSetActive() {
    // GetSheet may return null when the page is not in a sheet; the buttons are then left alone,
    // but the steps are still highlighted.
    if (plat::gui::PropertySheet* sheet = GetSheet()) {
        sheet->SetWizardButtons(m_dwButtons);
        // Cancel is hidden on every page, so the wizard can only end through Finish or the
        // window's close box.
        sheet->ShowDlgItem(IDCANCEL, false);
    }
    for (int i = 0; i < 4; ++i) {
        // m_nStep counts from 1; with m_nStep 3, only m_steps[2] is highlighted and the other
        // three are cleared.
        m_steps[i].SetHighlight(i + 1 == m_nStep ? TRUE : FALSE);
        // Invalidate makes each label repaint with its new highlight state.
        m_steps[i].Invalidate();
    }
    return DlgBPropertyPage::OnSetActive();
}

BOOL DlgBeginnerPage::OnHelpInfo(int controlId) {
    // Requests that come without a control, or that come from the Help button itself, go to the
    // base handler.
    if (controlId < 1 || controlId == plat::gui::IDHELP) return DlgBPropertyPage::OnHelpInfo(controlId);
    // Any other control opens the page's topic as context help, rather than help for the control.
    plat::gui::AppHelp(HelpTopic(m_nIDD), plat::gui::HELP_CONTEXT);
    return TRUE;
}

// ------------------------------------------------------------------ 1. I.E.

const plat::gui::DialogTemplate& DlgBeginner01::Template() {
    // The function-local static builds the template on first use and shares it among all
    // instances.
    static const plat::gui::DialogTemplate t = PageTemplate(
        IDD, "お気に入り変換",
        "\n  InternetExplorerのお気に入りを取り込みます。\n\n  「取込」を押してください。\n\n"
        "  取込を行いたくないとき又は無効表示になっているときは「次へ」\n\n進んでください。",
        100,
        {
            {-1, ControlKind::Label, "お気に入りフォルダ：", 94, 113, 100, 10, 0},
            {IDC_FOLDER, ControlKind::Edit, "", 94, 125, 165, 14, plat::gui::kReadOnly},
            {IDC_BTNLOAD, ControlKind::PushButton, "取込(&L)", 263, 125, 50, 14, 0},
        });
    // The returned reference points at that static, so it stays valid for the program's life.
    return t;
}

// Only Next is offered on the first page, because there is nothing to go back to.
DlgBeginner01::DlgBeginner01() : DlgBeginnerPage(Template(), 1, plat::gui::PSWIZB_NEXT) {
    // The load button is the only control this page binds.
    Bind(IDC_BTNLOAD, plat::gui::BN_CLICKED, [this] { OnBtnload(); });
}

BOOL DlgBeginner01::OnInitDialog() {
    DlgBeginnerPage::OnInitDialog();
    m_editFolder.SubclassDlgItem(IDC_FOLDER, this);
    // The profile is looked up again at each init, so a stale pointer from an earlier init is not
    // reused.
    m_pIE = nullptr;
    if (m_pSetup) {
        std::vector<BookmarkCollection*> profiles;
        m_pSetup->GetBookmarkLists(&profiles);
        for (BookmarkCollection* profile : profiles) {
            // Takes the first non-null profile whose type is 1; if none is found, m_pIE stays null
            // and the page shows an empty folder.
            if (profile && profile->GetType() == 1) {
                m_pIE = profile;
                break;
            }
        }
    }
    const std::string folder = m_pIE ? m_pIE->GetFavoritesPath() : std::string();
    // The edit is limited to 256 characters before its text is set.
    if (auto* edit = Item<plat::gui::Edit>(IDC_FOLDER)) edit->SetLimitText(256);
    SetDlgItemText(IDC_FOLDER, folder);
    // With an empty path or a missing directory, both the folder box and the load button are
    // disabled, and the user can only go on with Next.
    const bool exists = !folder.empty() && plat::IsDirectory(folder);
    EnableDlgItem(IDC_FOLDER, exists);
    EnableDlgItem(IDC_BTNLOAD, exists);
    // Every init starts as not imported, so leaving the page asks again until a load succeeds.
    m_bImported = FALSE;
    // The help opens with the wizard.
    plat::gui::AppHelp(HelpTopic(IDD), plat::gui::HELP_CONTEXT);
    return TRUE;
}

void DlgBeginner01::OnBtnload() {
    // The path is read back from the read-only box, and it is checked again at click time, because
    // the directory may have been removed since init.
    const std::string folder = GetDlgItemText(IDC_FOLDER);
    std::string message;
    if (m_pIE && m_pSetup && !folder.empty() && plat::IsDirectory(folder)) {
        // LoadBookmarks returns the number of entries read; 0 or a negative count is reported as a
        // folder that could not be opened.
        const int n = m_pSetup->LoadBookmarks(m_pIE);
        if (n < 1) {
            message = "エラーです。\n指定されたフォルダが開けませんでした。";
        } else {
            message = plat::Format("[%d]件取込ました。", n);
            // Only a successful load lets the page be left without the confirmation question.
            m_bImported = TRUE;
        }
    } else {
        message = "指定されたフォルダが存在しません。";
    }
    plat::MessageBox(message, kLoadCaption, MB_OK);
}

// Once an import has succeeded, the page is left silently; otherwise the user is asked, and No
// returns FALSE, keeping the wizard on this page.
BOOL DlgBeginner01::OnKillActive() {
    if (m_bImported) return TRUE;
    return plat::MessageBox("MS-Internet Explorerのお気に入りを\n取り込んでいません。\n取り込まずに次に進みますか？",
                            kSkipCaption, MB_YESNO) == IDYES
               ? TRUE
               : FALSE;
}

// ------------------------------------------------------------------ 2. any browser

const plat::gui::DialogTemplate& DlgBeginner02::Template() {
    static const plat::gui::DialogTemplate t = PageTemplate(
        IDD, "お気に入り変換",
        "\n　各種ブラウザのお気に入りを取り込みます。\n　ユーザー毎に選択出来ます。\n"
        "　取込みたい情報を選択して「取込」を押下してください。",
        44,
        {
            {IDC_LIST, ControlKind::ListView, "", 94, 55, 219, 64,
             plat::gui::kSingleSel | plat::gui::kShowSelAlways},
            {IDC_PATH, ControlKind::Edit, "", 94, 125, 165, 14, plat::gui::kReadOnly},
            {IDC_BTNLOAD, ControlKind::PushButton, "取込(&L)", 263, 125, 50, 14, 0},
        });
    return t;
}

// Back and Next are both offered; the load button stays enabled even when no profile is selected,
// and OnBtnload then reports what is missing.
DlgBeginner02::DlgBeginner02() : DlgBeginnerPage(Template(), 2, plat::gui::PSWIZB_BACK | plat::gui::PSWIZB_NEXT) {
    Bind(IDC_BTNLOAD, plat::gui::BN_CLICKED, [this] { OnBtnload(); });
    // Every change in the list, including a selection being removed, updates the selected profile
    // and its path.
    BindNotify(IDC_LIST, plat::gui::LVN_ITEMCHANGED, [this](const plat::gui::Notification&) { OnItemchangedList(); });
}

BOOL DlgBeginner02::OnInitDialog() {
    DlgBeginnerPage::OnInitDialog();
    m_editPath.SubclassDlgItem(IDC_PATH, this);
    m_pSelected = nullptr;
    // Fills the list before the load button is enabled, so the button never acts on an empty list.
    FillBrowserList();
    EnableDlgItem(IDC_BTNLOAD, true);
    m_bImported = FALSE;
    return TRUE;
}

void DlgBeginner02::FillBrowserList() {
    // The vector is cleared first, so calling this again does not duplicate profiles.
    m_listProfiles.clear();
    if (m_pSetup) m_pSetup->GetBookmarkLists(&m_listProfiles);
    ::FillBrowserList(Item<plat::gui::ListCtrl>(IDC_LIST), m_listProfiles);
}

void DlgBeginner02::OnItemchangedList() {
    m_pSelected = GetSelectedProfile(Item<plat::gui::ListCtrl>(IDC_LIST));
    // With no selection, the path box is cleared, and OnBtnload will then refuse to load.
    SetDlgItemText(IDC_PATH, m_pSelected ? m_pSelected->GetFavoritesPath() : std::string());
}

void DlgBeginner02::OnBtnload() {
    // Every prerequisite is checked before any work starts: a shown path, a selected profile, the
    // settings object and the database.
    if (GetDlgItemText(IDC_PATH).empty() || !m_pSelected || !m_pSetup || !m_pURLDB) {
        plat::MessageBox("お気に入りが指定されていません。", "お気に入り取込", MB_OK);
        return;
    }
    // The button and the list are disabled while loading, so the selection cannot change and the
    // load cannot be started twice; both are enabled again before the result box opens.
    EnableDlgItem(IDC_BTNLOAD, false);
    EnableDlgItem(IDC_LIST, false);
    std::string message;
    const int n = m_pSetup->LoadBookmarks(m_pSelected);
    if (n > 0) {
        // The read entries are added to the URL database; ImportEntries returns how many of them
        // were new, and that count goes only to the log.
        const int added = DlgFavorites::ImportEntries(m_pSelected, m_pURLDB);
        WriteLog(3, "DlgBeginner02::OnBtnload [%d]件中[%d]件を新しく登録しました。", n, added);
        // The message reports n, the number read, not the number newly added.
        message = plat::Format("[%d] 件のお気に入りを取込みました。", n);
        // The profile's entries are dropped after import, so the next click reads them again from
        // the browser instead of stacking on top of the old ones.
        m_pSelected->RemoveAllEntries();
        m_bImported = TRUE;
    } else {
        message = "お気に入りが有りませんでした。";
    }
    EnableDlgItem(IDC_BTNLOAD, true);
    EnableDlgItem(IDC_LIST, true);
    plat::MessageBox(message, kLoadCaption, MB_OK);
}

// Works like page 1: without a successful import, the user must confirm before the page can be
// left.
BOOL DlgBeginner02::OnKillActive() {
    if (m_bImported) return TRUE;
    return plat::MessageBox("Netscape Communicatorのお気に入りを\n取り込んでいません。\n取り込まずに次に進みますか？",
                            kSkipCaption, MB_YESNO) == IDYES
               ? TRUE
               : FALSE;
}

// ------------------------------------------------------------------ 3. proxy

const plat::gui::DialogTemplate& DlgBeginner03::Template() {
    static const plat::gui::DialogTemplate t = PageTemplate(
        IDD, "PROXY",
        "  PROXYの使用／未使用を必ず設定してください。\n  設定が終了したら「次へ」進んでください。\n"
        "  設定が不明なときは「PROXY使用」をチェックしないでください。",
        32,
        {
            {IDC_USEPROXY, ControlKind::CheckBox, "PROXY使用(IP指定)", 94, 43, 120, 10, 0},
            {-1, ControlKind::Label, "IPアドレス ：", 102, 58, 56, 10, plat::gui::kNoPrefix},
            {IDC_ADDRESS, ControlKind::Edit, "", 160, 56, 153, 12, 0},
            {-1, ControlKind::Label, "PORT番号　：", 102, 72, 56, 10, plat::gui::kNoPrefix},
            {IDC_PORT, ControlKind::Edit, "", 160, 70, 40, 12, plat::gui::kNumber},
            {-1, ControlKind::Label, "PROXY除外　：", 102, 86, 56, 10, plat::gui::kNoPrefix},
            {IDC_BYPASS, ControlKind::Edit, "", 160, 84, 153, 12, 0},
            {IDC_LIST, ControlKind::ListView, "", 94, 100, 219, 43,
             plat::gui::kSingleSel | plat::gui::kShowSelAlways},
        });
    return t;
}

// Binds the proxy checkbox and the profile list; the edits have no handlers, and their text is
// only read in OnKillActive.
DlgBeginner03::DlgBeginner03() : DlgBeginnerPage(Template(), 3, plat::gui::PSWIZB_BACK | plat::gui::PSWIZB_NEXT) {
    Bind(IDC_USEPROXY, plat::gui::BN_CLICKED, [this] { OnChkuseproxy(); });
    BindNotify(IDC_LIST, plat::gui::LVN_ITEMCHANGED, [this](const plat::gui::Notification&) { OnItemchangedList(); });
}

BOOL DlgBeginner03::OnInitDialog() {
    DlgBeginnerPage::OnInitDialog();
    // Without settings, the page keeps its template state, and OnKillActive then lets the user
    // pass without storing anything.
    if (!m_pSetup) return TRUE;
    FillBrowserList();
    CheckDlgButton(IDC_USEPROXY, false);
    // Limits the input lengths: 256 for the address, 5 for the port, which fits any port up to
    // 65535, and 512 for the bypass list.
    SetEdit(IDC_ADDRESS, std::string(), 256);
    SetEdit(IDC_PORT, std::string(), 5);
    SetEdit(IDC_BYPASS, std::string(), 512);
    // Without any browser profile the fields stay empty.
    m_pSelected = m_listProfiles.empty() ? nullptr : m_listProfiles.front();
    // Shows the first profile's proxy as a suggestion; the checkbox still starts unchecked, so
    // nothing is stored unless the user turns it on.
    ShowProxy(m_pSelected);
    // The edits stay disabled until the checkbox is ticked.
    EnableProxyEdits(false);
    return TRUE;
}

void DlgBeginner03::FillBrowserList() {
    m_listProfiles.clear();
    if (m_pSetup) m_pSetup->GetBookmarkLists(&m_listProfiles);
    ::FillBrowserList(Item<plat::gui::ListCtrl>(IDC_LIST), m_listProfiles);
}

// Any null profile, or empty values from one, clear all three fields, so nothing shown earlier is
// left behind.
void DlgBeginner03::ShowProxy(BookmarkCollection* profile) {
    std::string server, port, bypass;
    if (profile) profile->GetProxy(server, port, bypass);
    SetDlgItemText(IDC_ADDRESS, server);
    SetDlgItemText(IDC_PORT, port);
    SetDlgItemText(IDC_BYPASS, bypass);
}

void DlgBeginner03::EnableProxyEdits(bool enable) {
    for (int id : {IDC_ADDRESS, IDC_PORT, IDC_BYPASS}) EnableDlgItem(id, enable);
}

// Help opens only when the box is ticked, not when it is cleared.
void DlgBeginner03::OnChkuseproxy() {
    const bool on = IsDlgButtonChecked(IDC_USEPROXY);
    if (on) plat::gui::AppHelp(HelpTopic(IDD), plat::gui::HELP_CONTEXT);
    EnableProxyEdits(on);
}

void DlgBeginner03::OnItemchangedList() {
    m_pSelected = GetSelectedProfile(Item<plat::gui::ListCtrl>(IDC_LIST));
    // Selecting another profile replaces whatever the user has typed in the three fields.
    ShowProxy(m_pSelected);
}

BOOL DlgBeginner03::OnKillActive() {
    WriteLog(3, "DlgBeginner03::OnKillActive 次が指定されました。");
    // Without settings, the page is always left without checks.
    if (!m_pSetup) return TRUE;
    if (IsDlgButtonChecked(IDC_USEPROXY)) {
        const std::string address = plat::TrimSpace(GetDlgItemText(IDC_ADDRESS));
        // The address is trimmed before the check, so an address of spaces only counts as empty;
        // FALSE keeps the wizard on this page.
        if (address.empty()) {
            plat::AppMessageBox("IPアドレスが空白です。");
            return FALSE;
        }
        m_pSetup->SetUseProxy(TRUE);
        m_pSetup->SetProxyIP(address);
        // The port is stored untrimmed and may be empty; the edit's number style keeps it to
        // digits.
        m_pSetup->SetProxyPort(GetDlgItemText(IDC_PORT));
        m_pSetup->SetProxyBypass(plat::TrimSpace(GetDlgItemText(IDC_BYPASS)));
    } else {
        // Turning the proxy off sets only the flag; any stored address, port and bypass list are
        // left as they were.
        m_pSetup->SetUseProxy(FALSE);
    }
    return TRUE;
}

// ------------------------------------------------------------------ 4. end

const plat::gui::DialogTemplate& DlgBeginner04::Template() {
    static const plat::gui::DialogTemplate t = PageTemplate(
        IDD, "設定終了",
        "\n　お気に入りの取込及びPROXYの設定が終了しました。\n\n"
        "　参照回数をカウントするためにはlocalhostへアクセスします。\n\n"
        "　PROXYの設定をされている方はお使いのブラウザに対して\n\n"
        "　localhostの 設定を忘れないでください。\n\n"
        "　設定方法は、HELPを参照してください。\n\n"
        "　では、快適なThe Internetの世界をお楽しみください。",
        136, {});
    return t;
}

// The last page offers Back and Finish.
DlgBeginner04::DlgBeginner04() : DlgBeginnerPage(Template(), 4, plat::gui::PSWIZB_BACK | plat::gui::PSWIZB_FINISH) {}
