// The find dialog "URL検索": keywords, all or any of them, a genre. The hits
// become the database's result list, are written as the paged link list and
// its first page is opened in the browser; the dialog shows no hits itself.
//
// Threads: GUI thread; the search takes the database lock inside URLDB.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/dialog.h"

class FavoritesFile;
class FavoritesSetup;
class URLDB;

class DlgURLFind : public plat::gui::Dialog {
public:
    enum : UINT { IDD = 1329 };
    enum : int {
        IDC_ANIMATE = 1002,
        IDC_BTNFIND = 1023,
        IDC_GENRE = 1115,
        IDC_KEYWORD = 1136,
        IDC_RADIOAND = 1215,
        IDC_RADIOOR = 1219,
    };
    static const plat::gui::DialogTemplate& Template();

    explicit DlgURLFind(plat::gui::Window* parent = nullptr);

    void SetObjects(FavoritesFile* file, FavoritesSetup* setup, URLDB* db);

    // The keywords of an input: full-width spaces count as blanks, blanks
    // separate, and empty keywords (blanks in a row) are dropped.
    static std::vector<std::string> SplitKeywords(const std::string& input);

    BOOL OnInitDialog() override;
    BOOL OnHelpInfo(int controlId) override;

    void OnBtnfind();
    void OnRadioand();
    void OnRadioor();

private:
    FavoritesFile* m_pFile = nullptr;
    FavoritesSetup* m_pSetup = nullptr;
    URLDB* m_pURLDB = nullptr;
};
