// The settings page "02.PROXY": whether collections go through a proxy, its
// address, port and bypass list, and the proxy's user name and password.
// Refuses an empty address, and an empty or half-width-katakana user name or
// password when the password box is on.
#pragma once

#include "DlgBPropertyPage.h"

class DlgProxy : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1321 };
    enum : int {
        IDC_USE_PROXY = 1101,
        IDC_ADDRESS = 1172,
        IDC_PORT = 1173,
        IDC_BYPASS = 1164,
        IDC_USE_PASSWORD = 1102,
        IDC_USER = 1188,
        IDC_PASSWORD = 1165,
    };
    static const plat::gui::DialogTemplate& Template();

    DlgProxy();
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;

private:
    void EnableControls();
};
