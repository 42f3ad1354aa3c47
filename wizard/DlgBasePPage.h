// The base of every page of Quorrin's wizard: the page colour, the progress
// column of six step labels (the current step highlighted in cyan, the others
// white) and the wizard buttons that fit the step: Back and Next on the
// output page, Finish (and Close in place of Cancel) on the last page, Next
// alone elsewhere.
#pragma once

#include <QImage>

#include "ColorControls.h"
#include "WizardTemplates.h"
#include "platform/gui/property_sheet.h"
#include "platform/types.h"

class DlgBasePPage : public plat::gui::PropertyPage {
public:
    enum : UINT { IDD = IDD_BASEPAGE };
    static constexpr COLORREF kPageColor = 0xD0DEDE;
    static constexpr int kSteps = 6;

    DlgBasePPage();
    // The page's template and id (the caption id is not used: every template
    // has its own caption).
    void ConstructPage(UINT templateId, UINT captionId = 0);
    UINT GetIDD() const { return m_nIDD; }

    // Colours the page and binds the step labels.
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override { return plat::gui::PropertyPage::OnKillActive(); }
    // Every step label off, then this page's on (when it is one of the six).
    void HighlightStep();

    // The label of step index 0 to 5 (ids 1020, 1021, 1024, 1025, 1026, 1027).
    CColorStatic& StepLabel(int index) { return m_stStep[index]; }
    static int StepLabelId(int index);

protected:
    // Draws the picture of that id into control 1049 at the control's size.
    void ShowBitmap(UINT bitmapId);

    CColorStatic m_stStep[kSteps];
    CColorStatic m_stExtra[2];  // bound by no page
    QImage m_bmpPage;
    UINT m_nIDD;
};
