// "URL一覧から検索": asks for the text that the URL list looks for in the
// URLs of its page. GetText after DoModal returned IDOK; there is no check
// (an empty text matches every URL).
#pragma once

#include <string>

#include "ColorControls.h"
#include "platform/gui/dialog.h"

class DlgListSearch : public plat::gui::Dialog {
public:
    enum : UINT { IDD = 1317 };
    enum : int {
        IDC_ANIMATE = 1002,
        IDC_BTN_FIND = 1023,
        IDC_EDIT_TEXT = 1136,
    };
    enum : UINT { kClip = 1611 };
    static const plat::gui::DialogTemplate& Template();

    explicit DlgListSearch(plat::gui::Window* parent = nullptr);

    std::string GetText() const { return m_strText; }

    BOOL OnInitDialog() override;

private:
    void OnBtnfind();

    std::string m_strText;
    CColorEdit m_editText;
};
