// The settings pages of the lists, menus and environment: "05.URL一覧表示項目"
// (the columns of the URL list window), "06.お気に入り一覧" (the ten favourite
// URLs of the tray menu), "07.各種環境" (double-click action, page size, EUC-JP
// detection, topmost and close-after-use switches, page texts) and
// "10.実行形式リスト" (the ten programs that open URLs).
//
// The favourite and program lists store one entry at a time with their own
// button "適用"; their SaveData stores nothing.
#pragma once

#include "DlgBPropertyPage.h"

class DlgURLListPop : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1333 };
    static const plat::gui::DialogTemplate& Template();
    // The boxes of the list's columns 0 to 10.
    static const int kColumnIds[11];

    DlgURLListPop();
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;
    // Stores the edits once more, unless the user chose to discard them.
    void OnDestroy() override;
};

class DlgEnv01 : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1309 };
    enum : int {
        IDC_DOUBLE_CLICK = 1122,
        IDC_PAGE_SIZE = 1121,
        IDC_EUC = 1112,
        IDC_ADD_ROOT = 1110,
        IDC_TOPMOST_FIND = 1089,
        IDC_TOPMOST_INPUT = 1093,
        IDC_CLOSE_FIND = 1088,
        IDC_CLOSE_INPUT = 1092,
        IDC_CLOSE_MODIFY = 1098,
        IDC_NO_BODY = 1099,
    };
    static const plat::gui::DialogTemplate& Template();

    DlgEnv01();
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;
};

// What the two entry lists have in common: ten rows "01" to "10" of title
// and value, and an edit area that stores the current row.
class DlgEntryListPage : public DlgBPropertyPage {
public:
    struct Ids {
        int list, check, title, value, store;
        std::size_t titleLimit, valueLimit;
        const char* valueColumn;
    };
    DlgEntryListPage(const plat::gui::DialogTemplate& dialogTemplate, const Ids& ids);
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override { return TRUE; }
    void EnableEntryControls(bool enable);
    int GetCurrentEntry() const { return m_nCurrent; }

protected:
    virtual std::string EntryTitle(int index) const = 0;
    virtual std::string EntryValue(int index) const = 0;
    // Stores the trimmed texts of the edit area for the current entry; FALSE
    // (after its message) refuses. *value may be changed to what was stored.
    virtual BOOL StoreEntry(const std::string& title, std::string* value) = 0;
    void FillList();

    const Ids m_ids;
    int m_nCurrent = -1;

private:
    void OnItemChanged();
    void OnStore();
    void ShowEntry(int index);
};

class DlgSCUTList : public DlgEntryListPage {
public:
    enum : UINT { IDD = 1325 };
    enum : int { IDC_LIST = 1152, IDC_CHECK = 1150, IDC_TITLE = 1176, IDC_URL = 1182, IDC_STORE = 1151 };
    static const plat::gui::DialogTemplate& Template();

    DlgSCUTList();
    BOOL CreatePage(plat::gui::Window* parent) override;
    void FillFavoritesList() { FillList(); }

protected:
    std::string EntryTitle(int index) const override;
    std::string EntryValue(int index) const override;
    BOOL StoreEntry(const std::string& title, std::string* value) override;
};

class DlgSendto : public DlgEntryListPage {
public:
    enum : UINT { IDD = 1323 };
    enum : int {
        IDC_LIST = 1147,
        IDC_CHECK = 1149,
        IDC_TITLE = 1176,
        IDC_PROGRAM = 1153,
        IDC_BROWSE = 1038,
        IDC_STORE = 1148,
    };
    static const plat::gui::DialogTemplate& Template();

    DlgSendto();
    BOOL CreatePage(plat::gui::Window* parent) override;
    void FillProgramList() { FillList(); }

protected:
    std::string EntryTitle(int index) const override;
    std::string EntryValue(int index) const override;
    BOOL StoreEntry(const std::string& title, std::string* value) override;

private:
    void OnBrowse();
};
