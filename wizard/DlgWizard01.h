// Page 01 "Vantelo取込": loads Vantelo's URL database "urldb.db" from the
// working folder into the wizard's database when its box is ticked.
#pragma once

#include "CColorButton.h"
#include "DlgBasePPage.h"

class DlgWizard01 : public DlgBasePPage {
public:
    enum : UINT { IDD = IDD_WIZARD01 };
    DlgWizard01();

    BOOL OnInitDialog() override;
    // Loads (or not) and always goes on.
    LRESULT OnWizardNext() override;

private:
    CColorButton m_chkURLDB;
};
