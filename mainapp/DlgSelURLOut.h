// "選択URLの表示／保存": where the HTML list of the URL list's selected rows
// goes, shown in the browser (0) or saved under a file name (1). The caller
// reads GetChoice and GetFileName after DoModal returned IDOK.
#pragma once

#include <string>

#include "platform/gui/dialog.h"

class DlgSelURLOut : public plat::gui::Dialog {
public:
    enum : UINT { IDD = 172 };
    enum : int {
        IDC_RADIO_BROWSER = 1153,
        IDC_RADIO_FILE = 1154,
        IDC_EDIT_FILENAME = 1155,
        IDC_BTN_BROWSE = 1159,
    };
    static const plat::gui::DialogTemplate& Template();

    explicit DlgSelURLOut(plat::gui::Window* parent = nullptr);

    int GetChoice() const { return m_nChoice; }
    std::string GetFileName() const { return m_strFileName; }
    void UpdateControls(int choice);

    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void OnRadiobrowser();
    void OnRadiofile();
    void OnBtnbrowse();

    std::string m_strFileName;
    int m_nChoice = 0;
};
