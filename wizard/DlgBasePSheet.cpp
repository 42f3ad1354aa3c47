/*
 * Builds the wizard's property sheet. The caption-id constructor delegates to the text constructor
 * with an empty caption. Both constructors drop the Help button, and OnInitDialog hides it again
 * after the base initialisation has run.
 */
#include "DlgBasePSheet.h"

#include "DlgBasePPage.h"

DlgBasePSheet::DlgBasePSheet(UINT /*captionId*/, plat::gui::Window* parent, int startPage)
    : DlgBasePSheet(std::string(), parent, startPage) {}

DlgBasePSheet::DlgBasePSheet(const std::string& caption, plat::gui::Window* parent, int startPage)
    : plat::gui::PropertySheet(caption, parent, startPage) {
    RemoveHelpButton();
}

BOOL DlgBasePSheet::OnInitDialog() {
    SetBackgroundColor(DlgBasePPage::kPageColor, true);
    const BOOL result = plat::gui::PropertySheet::OnInitDialog();
    ShowDlgItem(plat::gui::IDHELP, false);
    return result;
}
