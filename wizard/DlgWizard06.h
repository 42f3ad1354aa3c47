// Page 06 "お気に入り作成": asks for an output folder and writes the merged
// favorites there in every format the user ticked, each into a subfolder of
// its own ("Vantelo", "Microsoft", "Netscape4x", "Netscape6x", "Netscape7x",
// "Opera6"). It never writes into a browser's own favorites.
#pragma once

#include <string>
#include <vector>

#include "CColorButton.h"
#include "DlgBasePPage.h"

class BookmarkCollection;

class DlgWizard06 : public DlgBasePPage {
public:
    enum : UINT { IDD = IDD_WIZARD06 };
    // The formats in the order they are written.
    enum : int { OUT_VANTELO, OUT_IE, OUT_NN4, OUT_NN6, OUT_NN7, OUT_OPERA6, OUT_COUNT };

    DlgWizard06();

    BOOL OnInitDialog() override;
    // Button 1032: merges anew and writes every ticked format into the
    // folder chosen now.
    void OnBtnmake();
    // Asks before going on when nothing was written.
    LRESULT OnWizardNext() override;

    // Whether that format was written by a press of the button.
    BOOL IsOutput(int format) const { return m_bOutput[format]; }

private:
    void Output(int format, const std::string& chosen, const std::vector<BookmarkCollection*>& lists,
                BookmarkCollection* tree);

    CColorButton m_chk[OUT_COUNT];
    BOOL m_bOutput[OUT_COUNT];
};
