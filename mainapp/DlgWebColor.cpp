/*
 * Builds and runs the web colour settings page from one table that ties each of the seven colours
 * to its button, sample label and settings index; both the dialog template and the click bindings
 * are generated from that table. CreatePage fills the samples from the stored colours, converted
 * to colour values, and fills in the image path. Each button runs the colour dialog on its own
 * sample and marks the page changed. SaveData converts the samples back, stores them with the
 * image path and reapplies the page style, and a colour dialog still open is ended when the page
 * is destroyed.
 */
#include "DlgWebColor.h"

#include "FavoritesSetup.h"
#include "WebPager.h"
#include "platform/gui/controls.h"

using plat::gui::ControlKind;

const DlgWebColor::ColorItem DlgWebColor::kColors[7] = {
    {1050, 1207, "TEXT", FavoritesSetup::COLOR_TEXT},
    {1047, 1204, "BGCOLOR", FavoritesSetup::COLOR_BGCOLOR},
    {1048, 1205, "LINK", FavoritesSetup::COLOR_LINK},
    {1051, 1209, "VLINK", FavoritesSetup::COLOR_VLINK},
    {1046, 1203, "ALINK", FavoritesSetup::COLOR_ALINK},
    {1045, 1208, "TITLE BGCOLOR", FavoritesSetup::COLOR_TITLE_BGCOLOR},
    {1049, 1206, "LIST BGCOLOR", FavoritesSetup::COLOR_LIST_BGCOLOR},
};

const plat::gui::DialogTemplate& DlgWebColor::Template() {
    static const plat::gui::DialogTemplate t = [] {
        std::vector<plat::gui::ControlTemplate> controls = {
            {-1, ControlKind::GroupBox, "よく使う", 5, 5, 210, 98, 0},
            {-1, ControlKind::GroupBox, "検索結果画面", 5, 108, 210, 44, 0},
            {-1, ControlKind::GroupBox, "BG Image File", 5, 157, 210, 32, 0},
            {IDC_IMAGE_FILE, ControlKind::Edit, "", 13, 170, 170, 13, 0},
            {IDC_IMAGE_BROWSE, ControlKind::PushButton, "...", 188, 170, 20, 13, 0},
        };
        // Rows are 17 units apart: items 0 to 4 sit at y 18 to 86, and items 5 and 6 at 121 and
        // 138, inside the two group boxes. Each label sits 2 lower to line up with its 12-high
        // sample.
        for (int i = 0; i < 7; ++i) {
            // Five rows in the first group, two in the second.
            const int y = i < 5 ? 18 + i * 17 : 121 + (i - 5) * 17;
            controls.push_back({-1, ControlKind::Label, kColors[i].label, 15, y + 2, 75, 10, 0});
            controls.push_back({kColors[i].sample, ControlKind::Label, "", 95, y, 60, 12, plat::gui::kSunken});
            controls.push_back({kColors[i].button, ControlKind::PushButton, "...", 160, y, 20, 12, 0});
        }
        return SettingPageTemplate(IDD, controls);
    }();
    return t;
}

DlgWebColor::DlgWebColor() : DlgBPropertyPage(Template()) {
    for (int i = 0; i < 7; ++i) {
        Bind(kColors[i].button, plat::gui::BN_CLICKED, [this, i] { ChooseColor(m_samples[i]); });
    }
    Bind(IDC_IMAGE_BROWSE, plat::gui::BN_CLICKED, [this] { OnImageBrowse(); });
    BindChanged(IDC_IMAGE_FILE, plat::gui::EN_CHANGE);
}

DlgWebColor::~DlgWebColor() = default;

COLORREF DlgWebColor::PageToColorValue(COLORREF pageColor) {
    // Swaps the lowest and third bytes and drops the top byte, so 0x112233 becomes 0x332211; since
    // the swap is its own inverse, ColorValueToPage reuses it.
    return ((pageColor & 0xFF) << 16) | (pageColor & 0xFF00) | ((pageColor >> 16) & 0xFF);
}

COLORREF DlgWebColor::ColorValueToPage(COLORREF colorValue) { return PageToColorValue(colorValue); }

BOOL DlgWebColor::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    // Cleared so that OnDestroy never ends a dialog left over from an earlier window of this page.
    m_pColorDialog = nullptr;
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (!created) return created;
    Loading loading(this);
    for (int i = 0; i < 7; ++i) {
        m_samples[i].SubclassDlgItem(kColors[i].sample, this);
        if (m_pSetup) m_samples[i].SetBkColor(PageToColorValue(m_pSetup->GetColor(kColors[i].colorIndex)));
    }
    m_imageEdit.SubclassDlgItem(IDC_IMAGE_FILE, this);
    if (m_pSetup) SetDlgItemText(IDC_IMAGE_FILE, m_pSetup->GetFinderImageFile());
    return created;
}

BOOL DlgWebColor::ChooseColor(CColorStatic& sample) {
    plat::gui::ColorDialog dialog(sample.GetBkColor());
    // Kept so that OnDestroy can end the dialog with -1 when the page goes away first.
    m_pColorDialog = &dialog;
    // The page may be deleted while the dialog runs (the program ending).
    const std::weak_ptr<bool> alive = m_alive;
    const int result = dialog.DoModal();
    // Expired means the page's members are gone, so nothing of this object may be touched,
    // m_pColorDialog included.
    if (alive.expired()) return FALSE;
    m_pColorDialog = nullptr;
    if (result != IDOK) return FALSE;
    sample.SetBkColor(dialog.GetColor());
    sample.Invalidate();
    OnChanged();
    return TRUE;
}

void DlgWebColor::OnImageBrowse() {
    const std::string initial = m_pSetup ? m_pSetup->GetFinderImageFile() : std::string();
    plat::gui::FileDialog dialog(true, "*.*", initial, plat::gui::OFN_HIDEREADONLY,
                                 "JPG文書(*.jpg;*.jpeg)|*.jpg; *.jpeg|その他(*.*)|*.*||", this);
    if (dialog.DoModal() != IDOK) return;
    SetDlgItemText(IDC_IMAGE_FILE, dialog.GetPathName());
    OnChanged();
}

BOOL DlgWebColor::SaveData() {
    // A page never created has samples that hold no colours, so writing them would overwrite the
    // settings.
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    for (int i = 0; i < 7; ++i) {
        m_pSetup->SetColor(kColors[i].colorIndex, ColorValueToPage(m_samples[i].GetBkColor()));
    }
    m_pSetup->SetFinderImageFile(GetEditText(IDC_IMAGE_FILE));
    WebPager::SetPageStyle(m_pSetup);
    return TRUE;
}

void DlgWebColor::OnDestroy() {
    DlgBPropertyPage::OnDestroy();
    // Makes the running DoModal return, and ChooseColor then checks whether the page still exists
    // before using it.
    if (m_pColorDialog) m_pColorDialog->EndDialog(-1);
}
