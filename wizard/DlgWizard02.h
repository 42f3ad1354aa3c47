// Page 02 "お気に入り取込": lists the browser profiles that the browser
// objects found and loads the favorites of the one the user picks.
#pragma once

#include "DlgBasePPage.h"

class BookmarkCollection;

class DlgWizard02 : public DlgBasePPage {
public:
    enum : UINT { IDD = IDD_WIZARD02 };
    DlgWizard02();

    BOOL OnInitDialog() override;
    // Asks before going on when the chosen profile holds nothing.
    LRESULT OnWizardNext() override;
    void FillList();
    void RefreshRow(int row, BookmarkCollection* collection);
    // Button 1052: reads the selected profile's favorites.
    void OnBtnload();
};
