// Page 08 "完了": the end of the wizard; Finish (or Close) ends the program.
#pragma once

#include "DlgBasePPage.h"

class DlgWizard08 : public DlgBasePPage {
public:
    enum : UINT { IDD = IDD_WIZARD08 };
    DlgWizard08() { ConstructPage(IDD); }

    BOOL OnInitDialog() override {
        DlgBasePPage::OnInitDialog();
        ShowBitmap(IDB_WIZARD08);
        return TRUE;
    }
};
