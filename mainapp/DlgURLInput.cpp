/*
 * Registers one typed URL in the database, either alone or by running the collection dialog on it
 * with an optional comment and genre. Afterwards it can open the URL in the browser and close. The
 * constructor takes the setup, file and database, and both action buttons return at once unless
 * all three are present. TakeURL normalises and validates the edit's text for both paths, and
 * AfterRegistration is their shared ending. The comment part is driven by m_bComment, which
 * OnInitDialog resets so that the flag and the check box start in step.
 */
#include "DlgURLInput.h"

#include "DlgURLNavi.h"
#include "EncodingString.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "GenreCombo.h"
#include "IniFileControl.h"
#include "Log.h"
#include "SystemCommand.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/codepage.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"

using plat::gui::ControlKind;

const plat::gui::DialogTemplate& DlgURLInput::Template() {
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "URL登録";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 10;
        d.cx = 282;
        d.cy = 130;
        d.style = plat::gui::kSysMenu | plat::gui::kMinimizeBox;
        d.controls = {
            {IDC_URL, ControlKind::Edit, "", 14, 28, 254, 14, 0},
            {IDC_CHKBROWSING, ControlKind::CheckBox, "登録後ブラウザで表示(&D)", 14, 48, 112, 12, 0},
            {IDC_BTNGET, ControlKind::PushButton, "登録後取得(&G)", 132, 46, 66, 16, plat::gui::kDefault},
            {IDC_BTNREGISTER, ControlKind::PushButton, "登録のみ(&R)", 202, 46, 66, 16, 0},
            {IDC_CHKCOMMENT, ControlKind::CheckBox, "コメントを登録(&W)", 12, 68, 84, 12, plat::gui::kPlain},
            {IDC_COMMENT, ControlKind::Edit, "", 14, 84, 158, 14, 0},
            {IDC_GENRE, ControlKind::ComboBox, "", 186, 84, 82, 14, 0},
            {IDCANCEL, ControlKind::PushButton, "閉じる(&C)", 202, 108, 66, 16, 0},
            {-1, ControlKind::GroupBox, "URL登録", 7, 4, 268, 62, 0},
            {-1, ControlKind::Label, "取込むURLを入力してください。", 14, 16, 200, 10, 0},
            {-1, ControlKind::GroupBox, "　　　　　　　　　　", 7, 70, 172, 34, 0},
            {-1, ControlKind::GroupBox, "ジャンル選択", 181, 70, 94, 34, 0},
            {IDC_ANIMATE, ControlKind::Animation, "", 14, 106, 20, 20, 0},
        };
        return d;
    }();
    return t;
}

DlgURLInput::DlgURLInput(FavoritesSetup* setup, FavoritesFile* file, URLDB* db, plat::gui::Window* parent)
    : plat::gui::Dialog(Template(), parent), m_pSetup(setup), m_pFile(file), m_pURLDB(db) {
    // Each button and check box is routed to its handler; the close button is left to the base
    // dialog.
    Bind(IDC_BTNGET, plat::gui::BN_CLICKED, [this] { OnBtnget(); });
    Bind(IDC_BTNREGISTER, plat::gui::BN_CLICKED, [this] { OnBtnregister(); });
    Bind(IDC_CHKBROWSING, plat::gui::BN_CLICKED, [this] { OnChkbrowsing(); });
    Bind(IDC_CHKCOMMENT, plat::gui::BN_CLICKED, [this] { OnChkcomment(); });
}

std::string DlgURLInput::PrepareURL(const std::string& input) {
    std::string url = plat::TrimSpace(plat::FullWidthSpacesToBlanks(input));
    if (url.empty()) return url;
    if (url.compare(0, 4, "http") != 0) url = "http://" + url;
    return url;
}

BOOL DlgURLInput::OnInitDialog() {
    plat::gui::Dialog::OnInitDialog();
    if (auto* animation = Item<plat::gui::Animation>(IDC_ANIMATE)) {
        animation->Open(1611);
        animation->Play();
    }
    // Index 1 is this dialog's entry in the topmost and close-after settings.
    if (m_pSetup && m_pSetup->GetTopmost(1)) SetTopmost(true);
    if (m_pSetup) {
        // The browse-after box shows the stored setting, which OnChkbrowsing writes back on every
        // click.
        CheckDlgButton(IDC_CHKBROWSING, m_pSetup->GetBrowsingUrlInput() != FALSE);
        FillGenreCombo(Item<plat::gui::ComboBox>(IDC_GENRE), m_pSetup, " %02d：全部(自動引継)");
    }
    // The comment part always opens unchecked and disabled, whatever it held at the last opening.
    m_bComment = FALSE;
    CheckDlgButton(IDC_CHKCOMMENT, false);
    EnableDlgItem(IDC_COMMENT, false);
    SetDlgItemText(IDC_COMMENT, m_strComment);
    if (auto* edit = GetDlgItem(IDC_URL)) edit->setFocus();
    return TRUE;
}

void DlgURLInput::OnChkcomment() {
    // Toggles the flag rather than reading the box, then forces the box to match the flag. This
    // depends on OnInitDialog having set both to off.
    m_bComment = !m_bComment;
    CheckDlgButton(IDC_CHKCOMMENT, m_bComment != FALSE);
    EnableDlgItem(IDC_COMMENT, m_bComment != FALSE);
}

void DlgURLInput::OnChkbrowsing() {
    // Writes the setting at once, so it changes even if the dialog is closed without registering.
    // AfterRegistration reads it from the setup, not from the box.
    if (m_pSetup) m_pSetup->SetBrowsingUrlInput(IsDlgButtonChecked(IDC_CHKBROWSING) ? TRUE : FALSE);
}

std::string DlgURLInput::TakeURL() {
    const std::string url = PrepareURL(GetDlgItemText(IDC_URL));
    if (url.empty()) return url;
    // Returns empty after the message, so callers treat a refused URL like no URL and stop without
    // a second message.
    if (!IsValidURL(url)) {
        plat::AppMessageBox("URLの構文が間違っています。\n先頭にhttp://又はhttps://をつけて下さい。", MB_OK);
        return std::string();
    }
    return url;
}

int DlgURLInput::RunCollection(DlgURLNavi& navi) { return navi.DoModal(); }

void DlgURLInput::OnBtnget() {
    if (!m_pSetup || !m_pFile || !m_pURLDB) return;
    std::string comment;
    // The comment is read and checked only while its box is checked; otherwise an empty comment
    // goes to the collection.
    if (m_bComment) {
        comment = GetDlgItemText(IDC_COMMENT);
        if (!comment.empty() && EncodingString::HasHankakuKana(comment)) {
            plat::MessageBox("コメントに半角カナ文字が使用されています。", "コメント入力文字エラー", MB_OK);
            return;
        }
    }
    const std::string url = TakeURL();
    if (url.empty()) return;
    const auto* combo = Item<plat::gui::ComboBox>(IDC_GENRE);
    // Genre 0 for the first item or no selection, otherwise the item's index.
    const int genre = combo && combo->GetCurSel() > 0 ? combo->GetCurSel() : 0;
    {
        // The collection dialog lives only in this block, so it is destroyed before
        // AfterRegistration opens the browser or ends this dialog.
        DlgURLNavi navi(m_pSetup, m_pURLDB, this);
        navi.SetTarget(url, comment, genre);
        // The result is not inspected: the shared ending runs whatever the collection did.
        RunCollection(navi);
    }
    AfterRegistration(url);
}

void DlgURLInput::OnBtnregister() {
    if (!m_pSetup || !m_pFile || !m_pURLDB) return;
    const std::string url = TakeURL();
    if (url.empty()) return;
    // A URL already held is merged with a record of the URL alone, which
    // keeps its genre, comment and counts.
    m_pURLDB->Add(new URLInfo(url), TRUE);
    // Only the register-only path logs the registration and confirms it with a message.
    WriteLog(3, "DlgURLInput::OnBtnregister URLを登録しました。[%s]", url.c_str());
    plat::AppMessageBox("URLの登録が完了しました。", MB_OK);
    AfterRegistration(url);
}

// Shared ending of both buttons. It relies on the callers having checked that m_pSetup and m_pFile
// are set. The URL is opened through the dummy HTML file in the setup's browse form, and the
// dialog then ends if entry 1 of the close setting asks for it.
void DlgURLInput::AfterRegistration(const std::string& url) {
    if (m_pSetup->GetBrowsingUrlInput()) {
        SystemCommand::HTMLFileExecution(m_pFile->GetDummyHTMLPath(), m_pSetup->GetBrowseURL(url));
    }
    if (m_pSetup->GetCloseDialog(1)) EndDialog(0);
}

BOOL DlgURLInput::OnHelpInfo(int controlId) {
    // Same routing as the other dialogs: positive ids other than 9 get this dialog's topic,
    // everything else goes to the base dialog.
    if (controlId > 0 && controlId != 9) {
        plat::gui::AppHelp(0x20000 + IDD, plat::gui::HELP_CONTEXT);
        return TRUE;
    }
    return plat::gui::Dialog::OnHelpInfo(controlId);
}
