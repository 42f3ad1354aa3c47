// The settings pages of the rankings and the pages built from them:
// "08.参照回数" (counting through the local server, its port, the rebuild
// interval, the folder of the top pages and the web page beside the ranking;
// storing rewrites the top pages), "09.よく使う" (size and periods of the
// rankings and the error statuses they keep; storing re-ranks the database)
// and "12.ジャンルリスト" (the genres' names and on/off states).
#pragma once

#include <string>

#include "DlgBPropertyPage.h"

class DlgReference : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1322 };
    enum : int {
        IDC_COUNT = 1106,
        IDC_TIMING = 1123,
        IDC_PORT = 1171,
        IDC_FOLDER = 1174,
        IDC_BROWSE = 1038,
        IDC_RESET_FOLDER = 1039,
        IDC_USE_WEBPAGE = 1111,
        IDC_WEBPAGE = 1190,
    };
    static const plat::gui::DialogTemplate& Template();

    DlgReference();
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;

    // The leading decimal number of text (0 without one), saturated.
    static long PortValue(const std::string& text);
    // A folder the top pages may go to: no read-only (owner cannot write)
    // or hidden (dot name) folder.
    static BOOL IsWritableVisibleFolder(const std::string& folder);

private:
    void EnableCounting(bool on);
    void OnCountClicked();
};

class DlgEveryuse : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1310 };
    enum : int {
        IDC_COUNT = 1114,
        IDC_EVERYUSE_PERIOD = 1118,
        IDC_GENRE_PERIOD = 1119,
        IDC_STATUS_401 = 1068,
        IDC_STATUS_500 = 1069,
        IDC_STATUS_503 = 1072,
    };
    static const plat::gui::DialogTemplate& Template();

    DlgEveryuse();
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;
};

class DlgGrpList : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1313 };
    enum : int {
        IDC_LIST = 1144,
        IDC_CHECK = 1063,
        IDC_NAME = 1160,
        IDC_STORE = 1145,
        IDC_ON = 1146,
        IDC_OFF = 1147,
    };
    static const plat::gui::DialogTemplate& Template();

    DlgGrpList();
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;
    void EnableEntryControls(bool enable);
    void FillGenreList();
    int GetCurrentGenre() const { return m_nCurrent; }

private:
    void OnItemChanged();
    void OnStore();
    void ShowRow(int genre);

    std::string m_names[10];
    BOOL m_on[10] = {};
    int m_nCurrent = 0;
};
