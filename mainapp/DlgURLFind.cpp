/*
 * Runs the keyword search dialog. The typed text is split into keywords, and the database is
 * searched in AND or OR mode, optionally within one genre. On a hit, the result list is written
 * out as paged link files and the first page is opened. SetObjects must supply the file, setup and
 * database first; without all three the find button does nothing. The two radio buttons are kept
 * exclusive by their own handlers, and AND is the mode every opening starts in.
 */
#include "DlgURLFind.h"

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "GenreCombo.h"
#include "Log.h"
#include "SystemCommand.h"
#include "URLDB.h"
#include "WebPager.h"
#include "platform/codepage.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"

using plat::gui::ControlKind;

namespace {
// Limit handed to the keyword edit in OnInitDialog.
const std::size_t kKeywordBytes = 64;
// The sort key of the search: the database's URL order.
const int kSortByURL = 3;
}  // namespace

// Built once, on the first call, and shared by every instance of the dialog.
const plat::gui::DialogTemplate& DlgURLFind::Template() {
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "URL検索";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 10;
        d.cx = 252;
        d.cy = 100;
        d.style = plat::gui::kSysMenu | plat::gui::kMinimizeBox;
        d.controls = {
            {IDC_KEYWORD, ControlKind::Edit, "", 14, 18, 224, 14, 0},
            {IDC_RADIOAND, ControlKind::RadioButton, "&AND(全て)", 14, 40, 56, 12, plat::gui::kPlain},
            {IDC_RADIOOR, ControlKind::RadioButton, "&OR（どれか）", 74, 40, 66, 12, plat::gui::kPlain},
            {IDC_GENRE, ControlKind::ComboBox, "", 14, 72, 126, 14, 0},
            {IDC_BTNFIND, ControlKind::PushButton, "検索(&F)", 178, 56, 60, 16, plat::gui::kDefault},
            {IDCANCEL, ControlKind::PushButton, "閉じる(&C)", 178, 76, 60, 16, 0},
            {-1, ControlKind::GroupBox, "検索文字列を入力してださい。（複数は空白区切）", 7, 4, 238, 34, 0},
            {-1, ControlKind::GroupBox, "ジャンル選択", 7, 58, 140, 34, 0},
            {IDC_ANIMATE, ControlKind::Animation, "", 150, 40, 20, 20, 0},
        };
        return d;
    }();
    return t;
}

// The radio buttons are bound like push buttons. Each handler sets both check states, so exactly
// one is checked after any click.
DlgURLFind::DlgURLFind(plat::gui::Window* parent) : plat::gui::Dialog(Template(), parent) {
    Bind(IDC_BTNFIND, plat::gui::BN_CLICKED, [this] { OnBtnfind(); });
    Bind(IDC_RADIOAND, plat::gui::BN_CLICKED, [this] { OnRadioand(); });
    Bind(IDC_RADIOOR, plat::gui::BN_CLICKED, [this] { OnRadioor(); });
}

void DlgURLFind::SetObjects(FavoritesFile* file, FavoritesSetup* setup, URLDB* db) {
    m_pFile = file;
    m_pSetup = setup;
    m_pURLDB = db;
}

std::vector<std::string> DlgURLFind::SplitKeywords(const std::string& input) {
    const std::string text = plat::TrimSpace(plat::FullWidthSpacesToBlanks(input));
    std::vector<std::string> keywords;
    std::size_t start = 0;
    // The bound is <= rather than <, so the text after the last blank is still taken. For "ab cd",
    // the first pass takes "ab" and sets start to 3. The second pass finds no blank, takes "cd" up
    // to size 5 and sets start to 6, which ends the loop. Empty text makes one pass that yields
    // nothing.
    while (start <= text.size()) {
        std::size_t blank = text.find(' ', start);
        if (blank == std::string::npos) blank = text.size();
        // An empty keyword would match every record in OR mode.
        const std::string keyword = plat::TrimSpace(text.substr(start, blank - start));
        if (!keyword.empty()) keywords.push_back(keyword);
        start = blank + 1;
    }
    return keywords;
}

BOOL DlgURLFind::OnInitDialog() {
    plat::gui::Dialog::OnInitDialog();
    if (auto* animation = Item<plat::gui::Animation>(IDC_ANIMATE)) {
        animation->Open(1611);
        animation->Play();
    }
    // Every opening starts in AND mode; the mode is not kept between runs.
    CheckDlgButton(IDC_RADIOAND, true);
    CheckDlgButton(IDC_RADIOOR, false);
    if (auto* edit = Item<plat::gui::Edit>(IDC_KEYWORD)) edit->SetLimitText(kKeywordBytes);
    // Index 0 is the entry this dialog reads for both the topmost and the close-after settings.
    // The registration dialog reads 1 and the modify dialog reads 2.
    if (m_pSetup && m_pSetup->GetTopmost(0)) SetTopmost(true);
    if (m_pSetup) FillGenreCombo(Item<plat::gui::ComboBox>(IDC_GENRE), m_pSetup, " %02d：全部");
    if (auto* edit = GetDlgItem(IDC_KEYWORD)) edit->setFocus();
    return TRUE;
}

void DlgURLFind::OnRadioand() {
    CheckDlgButton(IDC_RADIOAND, true);
    CheckDlgButton(IDC_RADIOOR, false);
}

void DlgURLFind::OnRadioor() {
    CheckDlgButton(IDC_RADIOAND, false);
    CheckDlgButton(IDC_RADIOOR, true);
}

void DlgURLFind::OnBtnfind() {
    // Returns silently unless SetObjects gave all three objects.
    if (!m_pFile || !m_pSetup || !m_pURLDB) return;
    const std::vector<std::string> keywords = SplitKeywords(GetDlgItemText(IDC_KEYWORD));
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        WriteLog(4, "DlgURLFind::OnBtnfind 検索文字列[(%d) = %s]", static_cast<int>(i + 1), keywords[i].c_str());
    }
    // Blank-only input ends here: the edit is cleared and nothing is searched.
    if (keywords.empty()) {
        plat::MessageBox("条件を入力してください。", "条件入力エラー", MB_OK | MB_ICONSTOP);
        SetDlgItemText(IDC_KEYWORD, "");
        return;
    }
    // TRUE asks for records matching any keyword, FALSE for records matching all of them.
    const BOOL any = IsDlgButtonChecked(IDC_RADIOOR) ? TRUE : FALSE;
    const auto* combo = Item<plat::gui::ComboBox>(IDC_GENRE);
    // The first item and no selection (-1) both send genre 0; item n sends n.
    const int genre = combo && combo->GetCurSel() > 0 ? combo->GetCurSel() : 0;
    if (!m_pURLDB->Search(keywords, any, kSortByURL, genre)) {
        plat::MessageBox("該当の情報はありませんでした。", "検索結果", MB_OK);
        return;
    }
    // A failed write stops here with no message from this dialog, and no browser is started.
    if (!WebPager::WritePagedLinkList(m_pFile, m_pSetup, m_pURLDB)) return;
    SystemCommand::LocalFileExecution(m_pFile->GetFirstPagePath());
    // Closes only after a hit has been written; a miss keeps the dialog open for another try.
    if (m_pSetup->GetCloseDialog(0)) EndDialog(0);
}

// Any positive control id except 9 gets the help topic whose context is 0x20000 plus this dialog's
// IDD. Every other id goes to the base dialog.
BOOL DlgURLFind::OnHelpInfo(int controlId) {
    if (controlId > 0 && controlId != 9) {
        plat::gui::AppHelp(0x20000 + IDD, plat::gui::HELP_CONTEXT);
        return TRUE;
    }
    return plat::gui::Dialog::OnHelpInfo(controlId);
}
