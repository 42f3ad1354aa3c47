/*
 * Asks whether the selected URLs are shown in the browser or saved to a file, and which file to
 * use. The radio handlers and the browse button set m_nChoice and call UpdateControls, which keeps
 * the radios, the OK button's label and the file name edit in step with that choice. OnOK checks
 * that the chosen file's folder exists before it closes the dialog.
 */
#include "DlgSelURLOut.h"

#include "CommonTools.h"
#include "platform/gui/common_dialogs.h"
#include "platform/window_seams.h"

using plat::gui::ControlKind;

namespace {
const char kShow[] = "表示";
const char kSave[] = "保存";
// Description and pattern pairs separated by '|', with a doubled '|' ending the list.
const char kFilter[] = "HTML文書(*.htm;*.html)|*.htm; *.html|その他(*.*)|*.*||";
}  // namespace

const plat::gui::DialogTemplate& DlgSelURLOut::Template() {
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "選択URLの表示／保存";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 9;
        d.cx = 232;
        d.cy = 98;
        d.style = plat::gui::kSysMenu;
        d.controls = {
            {IDC_RADIO_BROWSER, ControlKind::RadioButton, "ブラウザで表示する。", 12, 8, 180, 12, 0},
            {IDC_RADIO_FILE, ControlKind::RadioButton, "ファイル名を指定して別途保存する。", 12, 22, 180, 12, 0},
            {-1, ControlKind::GroupBox, "ファイル名", 7, 38, 218, 32, 0},
            {IDC_EDIT_FILENAME, ControlKind::Edit, "", 14, 51, 180, 13, plat::gui::kDisabled},
            {IDC_BTN_BROWSE, ControlKind::PushButton, "...", 198, 51, 20, 13, 0},
            {IDOK, ControlKind::PushButton, kShow, 62, 77, 50, 14, plat::gui::kDefault},
            {IDCANCEL, ControlKind::PushButton, "閉じる", 120, 77, 50, 14, 0},
        };
        return d;
    }();
    return t;
}

DlgSelURLOut::DlgSelURLOut(plat::gui::Window* parent) : plat::gui::Dialog(Template(), parent) {
    Bind(IDC_RADIO_BROWSER, plat::gui::BN_CLICKED, [this] { OnRadiobrowser(); });
    Bind(IDC_RADIO_FILE, plat::gui::BN_CLICKED, [this] { OnRadiofile(); });
    Bind(IDC_BTN_BROWSE, plat::gui::BN_CLICKED, [this] { OnBtnbrowse(); });
}

BOOL DlgSelURLOut::OnInitDialog() {
    m_nChoice = 0;
    m_strFileName.clear();
    if (auto* edit = Item<plat::gui::Edit>(IDC_EDIT_FILENAME)) edit->SetLimitText(256);
    UpdateControls(0);
    return TRUE;
}

void DlgSelURLOut::UpdateControls(int choice) {
    // Returns without changing anything while the radio buttons do not exist yet.
    if (!GetDlgItem(IDC_RADIO_BROWSER) || !GetDlgItem(IDC_RADIO_FILE)) return;
    const bool file = choice != 0;
    CheckDlgButton(IDC_RADIO_BROWSER, !file);
    CheckDlgButton(IDC_RADIO_FILE, file);
    // The OK button's label tracks the choice, reading kSave for a file and kShow for the browser.
    SetDlgItemText(IDOK, file ? kSave : kShow);
    EnableDlgItem(IDC_EDIT_FILENAME, file);
}

void DlgSelURLOut::OnRadiobrowser() {
    m_nChoice = 0;
    UpdateControls(0);
}

void DlgSelURLOut::OnRadiofile() {
    m_nChoice = 1;
    UpdateControls(1);
}

void DlgSelURLOut::OnBtnbrowse() {
    plat::gui::FileDialog dialog(false, "*.html", m_strFileName, plat::gui::OFN_HIDEREADONLY | plat::gui::OFN_OVERWRITEPROMPT,
                                 kFilter, this);
    if (dialog.DoModal() != IDOK) return;
    m_strFileName = dialog.GetPathName();
    SetDlgItemText(IDC_EDIT_FILENAME, m_strFileName);
    // Picking a file switches the choice to saving, even when the browser radio was checked.
    m_nChoice = 1;
    UpdateControls(1);
}

void DlgSelURLOut::OnOK() {
    if (m_nChoice == 0) {
        EndDialog(IDOK);
        return;
    }
    // The edit's text, whether typed or picked, replaces the stored name.
    m_strFileName = GetDlgItemText(IDC_EDIT_FILENAME);
    std::string folder;
    CommonTools::SplitPath(m_strFileName, &folder, nullptr, nullptr);
    DWORD attributes = 0;
    // The folder part with "." appended is probed. If it cannot be read, a message is shown and
    // the dialog stays open for correction.
    if (!CommonTools::GetAttributes(folder + ".", &attributes)) {
        plat::MessageBox("フォルダがありません。", "出力ファイル名指定エラー", MB_OK);
        return;
    }
    EndDialog(IDOK);
}
