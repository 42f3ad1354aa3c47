/*
 * Builds the small search dialog. OnInitDialog limits the text to 64 characters and plays the
 * animation clip kClip if it opens. The 検索 button copies the edit's text into m_strText and ends
 * the dialog with IDOK, and that text is what GetText returns.
 */
#include "DlgListSearch.h"

using plat::gui::ControlKind;

const plat::gui::DialogTemplate& DlgListSearch::Template() {
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "URL一覧から検索";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 10;
        d.cx = 236;
        d.cy = 46;
        d.style = plat::gui::kSysMenu;
        d.controls = {
            {-1, ControlKind::GroupBox, "入力された文字を持つ最初のURL情報を表示します。", 6, 4, 178, 36, 0},
            {IDC_EDIT_TEXT, ControlKind::Edit, "", 13, 19, 164, 13, 0},
            {IDC_BTN_FIND, ControlKind::PushButton, "検索(&F)", 190, 7, 40, 14, plat::gui::kDefault},
            {IDC_ANIMATE, ControlKind::Animation, "", 200, 25, 20, 16, 0},
        };
        return d;
    }();
    return t;
}

DlgListSearch::DlgListSearch(plat::gui::Window* parent) : plat::gui::Dialog(Template(), parent) {
    Bind(IDC_BTN_FIND, plat::gui::BN_CLICKED, [this] { OnBtnfind(); });
}

BOOL DlgListSearch::OnInitDialog() {
    m_editText.SubclassDlgItem(IDC_EDIT_TEXT, this);
    if (auto* edit = Item<plat::gui::Edit>(IDC_EDIT_TEXT)) edit->SetLimitText(64);
    if (auto* clip = Item<plat::gui::Animation>(IDC_ANIMATE)) {
        // If the clip cannot be opened, the control stays empty and the search works all the same.
        if (clip->Open(kClip)) clip->Play();
    }
    return TRUE;
}

void DlgListSearch::OnBtnfind() {
    // The text is read before EndDialog, while the edit still exists; closing the dialog any other
    // way leaves m_strText as it was.
    m_strText = GetDlgItemText(IDC_EDIT_TEXT);
    EndDialog(IDOK);
}
