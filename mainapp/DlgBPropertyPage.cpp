/*
 * Implements the behaviour every page shares. OnChanged marks the page modified unless a Loading
 * guard is active. OnApply and OnKillActive store through SaveData. The helpers bind notifications
 * and fill drop-down lists and edits by control id. SettingPageTemplate gives every settings page
 * the same frame.
 */
#include "DlgBPropertyPage.h"

#include "platform/gui/controls.h"

using plat::gui::ComboBox;
using plat::gui::Edit;

DlgBPropertyPage::DlgBPropertyPage(const plat::gui::DialogTemplate& dialogTemplate)
    : plat::gui::PropertyPage(dialogTemplate) {}

DlgBPropertyPage::~DlgBPropertyPage() = default;

void DlgBPropertyPage::SetObjects(FavoritesSetup* setup, URLDB* db, FavoritesFile* file) {
    m_pSetup = setup;
    m_pURLDB = db;
    m_pFile = file;
}

void DlgBPropertyPage::SetModified(BOOL modified) {
    m_bModified = modified;
    // The page keeps its own flag next to the base's state, so IsModified answers without asking
    // the sheet.
    plat::gui::PropertyPage::SetModified(modified);
}

BOOL DlgBPropertyPage::ShowPage(UINT idd) {
    // The settings dialog can pass one id to every page, and only the matching page is shown.
    // Passing 0 shows any page.
    if (idd != 0 && idd != m_nIDD) return FALSE;
    ShowWindow(true);
    return TRUE;
}

BOOL DlgBPropertyPage::HidePage(UINT idd) {
    // Hiding is refused only for the page's own id, so a call with 0 hides every page.
    if (idd == m_nIDD) return FALSE;
    ShowWindow(false);
    return TRUE;
}

BOOL DlgBPropertyPage::OnApply() {
    SaveData();
    return TRUE;
}

void DlgBPropertyPage::OnChanged() {
    // Notifications caused by loading the controls arrive while m_bLoading is set and are dropped.
    if (m_bLoading) return;
    SetModified(TRUE);
}

BOOL DlgBPropertyPage::CreatePage(plat::gui::Window* parent) { return CreateChild(parent) ? TRUE : FALSE; }

void DlgBPropertyPage::BindChanged(int id, UINT code) {
    Bind(id, code, [this] { OnChanged(); });
}

void DlgBPropertyPage::BindListChanged(int id) {
    BindChanged(id, plat::gui::CBN_DROPDOWN);
    BindChanged(id, plat::gui::CBN_SELCHANGE);
}

void DlgBPropertyPage::FillList(int id, const std::vector<const char*>& items, int index) {
    ComboBox* list = Item<ComboBox>(id);
    if (!list) return;
    list->ResetContent();
    for (const char* item : items) list->AddString(item);
    // Example: index 3 with three items is out of range, so the selection becomes -1 and nothing
    // is selected.
    list->SetCurSel(index >= 0 && index < list->GetCount() ? index : -1);
}

int DlgBPropertyPage::GetListIndex(int id) const {
    const ComboBox* list = Item<ComboBox>(id);
    return list ? list->GetCurSel() : -1;
}

void DlgBPropertyPage::SetEdit(int id, const std::string& text, std::size_t limit) {
    Edit* edit = Item<Edit>(id);
    if (!edit) return;
    edit->SetLimitText(limit);
    edit->SetText(text);
}

plat::gui::DialogTemplate SettingPageTemplate(UINT id, std::vector<plat::gui::ControlTemplate> controls) {
    plat::gui::DialogTemplate d;
    d.id = id;
    d.font = "ＭＳ Ｐゴシック";
    d.pointSize = 9;
    d.cx = 220;
    d.cy = 240;
    d.style = plat::gui::kChild;
    d.controls = std::move(controls);
    return d;
}
