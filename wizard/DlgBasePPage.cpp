/*
 * Gives every wizard page the same base: the page colour, the six bound step labels, the label of
 * the current page highlighted, and the wizard buttons chosen when the page becomes active. Both
 * the highlight and the buttons are picked by m_nIDD, so each derived constructor must call
 * ConstructPage with its own id; otherwise m_nIDD keeps the base id, which matches no step and
 * takes the Next-only branch.
 */
#include "DlgBasePPage.h"

#include <QWidget>

namespace {
// kStepIds and kStepPages are parallel: entry i of one is the label of the page at entry i of the
// other, so both must keep the same order.
const int kStepIds[DlgBasePPage::kSteps] = {IDC_STEP01, IDC_STEP02, IDC_STEP05, IDC_STEP06, IDC_STEP07, IDC_STEP08};
const UINT kStepPages[DlgBasePPage::kSteps] = {IDD_WIZARD01, IDD_WIZARD02, IDD_WIZARD05,
                                               IDD_WIZARD06, IDD_WIZARD07, IDD_WIZARD08};
}  // namespace

DlgBasePPage::DlgBasePPage() : plat::gui::PropertyPage(WizardPageTemplate(IDD)), m_nIDD(IDD) {}

void DlgBasePPage::ConstructPage(UINT templateId, UINT /*captionId*/) {
    SetTemplate(WizardPageTemplate(templateId));
    m_nIDD = templateId;
}

// An index out of range gives 0 instead of reading past the table; for example, StepLabelId(6) is
// 0.
int DlgBasePPage::StepLabelId(int index) { return index >= 0 && index < kSteps ? kStepIds[index] : 0; }

BOOL DlgBasePPage::OnInitDialog() {
    SetBackgroundColor(kPageColor, true);
    for (int i = 0; i < kSteps; ++i) m_stStep[i].SubclassDlgItem(kStepIds[i], this);
    return TRUE;
}

BOOL DlgBasePPage::OnSetActive() {
    HighlightStep();
    if (plat::gui::PropertySheet* sheet = GetSheet()) {
        if (m_nIDD == IDD_WIZARD08) {
            sheet->SetWizardButtons(plat::gui::PSWIZB_FINISH);
            sheet->CancelToClose();
        } else if (m_nIDD == IDD_WIZARD06) {
            sheet->SetWizardButtons(plat::gui::PSWIZB_BACK | plat::gui::PSWIZB_NEXT);
        } else {
            sheet->SetWizardButtons(plat::gui::PSWIZB_NEXT);
        }
    }
    return plat::gui::PropertyPage::OnSetActive();
}

void DlgBasePPage::HighlightStep() {
    // Every label is cleared first, so a page whose id is in no entry of kStepPages shows no
    // highlight at all.
    for (int i = 0; i < kSteps; ++i) m_stStep[i].SetHighlight(FALSE);
    for (int i = 0; i < kSteps; ++i) {
        if (kStepPages[i] == m_nIDD) m_stStep[i].SetHighlight(TRUE);
    }
}

void DlgBasePPage::ShowBitmap(UINT bitmapId) {
    auto* picture = Item<plat::gui::Picture>(IDC_PICTURE);
    if (!picture) return;
    m_bmpPage = WizardBitmap(bitmapId, picture->size());
    picture->SetImage(m_bmpPage);
}
