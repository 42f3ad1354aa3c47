/*
 * Builds the fixed template of the confirmation notice and fills it from the texts that SetMessage
 * stored. OnInitDialog puts the caption on the window and the message into the centred label, then
 * raises the window above the others.
 */
#include "DlgConfirm.h"

using plat::gui::ControlKind;

const plat::gui::DialogTemplate& DlgConfirm::Template() {
    // The template is built once, on the first call, and the same object is returned afterwards;
    // the label starts empty and gets its text only in OnInitDialog.
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "確認";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 9;
        d.cx = 138;
        d.cy = 67;
        d.style = plat::gui::kSysMenu;
        d.controls = {
            {IDC_CONFIRM_TEXT, ControlKind::Label, "", 7, 7, 124, 34, plat::gui::kCenter | plat::gui::kNoPrefix},
            {IDOK, ControlKind::PushButton, "&OK", 44, 46, 50, 14, plat::gui::kDefault},
        };
        return d;
    }();
    return t;
}

DlgConfirm::DlgConfirm(plat::gui::Window* parent) : plat::gui::Dialog(Template(), parent) {}

void DlgConfirm::SetMessage(const std::string& caption, const std::string& message, const std::string& extra) {
    m_strCaption = caption;
    m_strMessage = message;
    m_strExtra = extra;
}

BOOL DlgConfirm::OnInitDialog() {
    // The base runs first so that the controls exist before their texts are set; m_strExtra is not
    // read here.
    plat::gui::Dialog::OnInitDialog();
    SetWindowText(m_strCaption);
    SetDlgItemText(IDC_CONFIRM_TEXT, m_strMessage);
    // Before the first show: Qt re-creates a shown window to change its flags.
    SetTopmost(true);
    return TRUE;
}
