// Page 07 "お気に入りコピー": Quorrin never rewrites a browser's favorites;
// this page opens a profile's favorites folder and the matching output folder
// in the file manager, so that the user copies by hand.
#pragma once

#include <vector>

#include "DlgBasePPage.h"

class BookmarkCollection;

class DlgWizard07 : public DlgBasePPage {
public:
    enum : UINT { IDD = IDD_WIZARD07 };
    DlgWizard07();

    BOOL OnInitDialog() override;
    void FillList();
    void RefreshRow(int row, BookmarkCollection* collection);
    // Button 1035: the folder that holds the selected profile's favorites.
    void OnBtnopenbrowser();
    // Button 1036: the output folder of the selected profile's format.
    void OnBtnopenoutput();

private:
    BookmarkCollection* Selected() const;

    std::vector<BookmarkCollection*> m_arCollections;  // by row
};
