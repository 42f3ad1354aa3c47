// A small notice that stays above every other window: one text and an OK
// button. The main window reports the outcome of saving the database to
// another file and of reading another database file with it.
#pragma once

#include <string>

#include "VanteloIds.h"
#include "platform/gui/dialog.h"

class DlgConfirm : public plat::gui::Dialog {
public:
    enum : UINT { IDD = IDD_CONFIRM };
    enum : int { IDC_CONFIRM_TEXT = 1211 };
    static const plat::gui::DialogTemplate& Template();

    explicit DlgConfirm(plat::gui::Window* parent = nullptr);

    // Call before DoModal. The caption always replaces the template's, also
    // when it is empty; the third text is kept and not shown.
    void SetMessage(const std::string& caption, const std::string& message, const std::string& extra);

    BOOL OnInitDialog() override;

private:
    std::string m_strCaption;
    std::string m_strMessage;
    std::string m_strExtra;
};
