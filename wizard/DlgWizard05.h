// Page 05 "抽出条件設定": the extraction conditions. The controls are filled
// from g_pSelect when the page is first shown and written back to it when
// the user presses Next. Without a loaded database only the status boxes'
// state can be seen: nothing can be judged by the database.
#pragma once

#include "CColorButton.h"
#include "ColorControls.h"
#include "DlgBasePPage.h"

class DlgWizard05 : public DlgBasePPage {
public:
    enum : UINT { IDD = IDD_WIZARD05 };
    DlgWizard05();

    BOOL OnInitDialog() override;
    LRESULT OnWizardNext() override;
    void OnChkselect() { ShowStatusChoice(); }
    void OnBtninit() { ResetConditions(); }
    void OnChk400();
    void OnChk500();
    // Box 1010 ticked: the eight status boxes from g_pSelect, usable; not
    // ticked: the four classes ticked, the four single statuses cleared, all
    // eight greyed.
    void ShowStatusChoice();
    // The page's controls back to the defaults (g_pSelect is left alone).
    void ResetConditions();

private:
    static constexpr int kBoxes = 11;
    static constexpr int kStatics = 11;
    CColorButton m_chk[kBoxes];
    CColorStatic m_st[kStatics];
};
