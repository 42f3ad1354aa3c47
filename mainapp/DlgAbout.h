// The version dialog: the program's icon, its version and an OK button.
#pragma once

#include "VanteloIds.h"
#include "platform/gui/dialog.h"

class DlgAbout : public plat::gui::Dialog {
public:
    enum : UINT { IDD = IDD_ABOUT };
    enum : int { IDC_ABOUT_ICON = 1301, IDC_ABOUT_TEXT = 1302 };
    static const plat::gui::DialogTemplate& Template();

    explicit DlgAbout(plat::gui::Window* parent = nullptr);

    BOOL OnInitDialog() override;
};
