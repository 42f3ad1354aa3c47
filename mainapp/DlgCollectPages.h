// The settings pages of the collection: "01.URL情報の自動収集" (the weekly
// automatic collection), "03.URL情報の収集01" (which URLs a collection
// fetches) and "04.URL情報の収集02" (how it answers a site that asks for a
// password). None of them refuses its data.
#pragma once

#include "DlgBPropertyPage.h"

class DlgAutoCollect : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1301 };
    enum : int {
        IDC_AUTOCOLLECT = 1074,
        IDC_WEEK = 1006,
        IDC_HOUR = 1004,
        IDC_MINUTE = 1005,
        IDC_NONEOPE = 1094,
        IDC_NONEOPE_HOURS = 1116,
    };
    static const plat::gui::DialogTemplate& Template();

    DlgAutoCollect();
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;
    BOOL OnHelpInfo(int controlId) override;
    // Stores the edits once more, unless the user chose to discard them.
    void OnDestroy() override;

private:
    void EnableSchedule();
};

class DlgUrlCollect : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1327 };
    enum : int {
        IDC_ALL = 1214,
        IDC_CONDITIONAL = 1216,
        IDC_RANGE = 1108,
        IDC_DAYS = 1175,
        IDC_COND_000 = 1053,
        IDC_COND_200 = 1065,
        IDC_COND_400 = 1066,
        IDC_COND_401 = 1067,
        IDC_COND_500 = 1069,
        IDC_COND_500_INTERNAL = 1070,
        IDC_COND_503 = 1071,
    };
    static const plat::gui::DialogTemplate& Template();
    // The condition boxes in the order of the conditions 0 to 6.
    static const int kConditionIds[7];

    DlgUrlCollect();
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;
    void OnChanged() override;
    void UpdateConditionControls();

private:
    void OnTypeClicked(int id);
};

class DlgURLCollect02 : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1328 };
    // The radio buttons of the "ACCESSDENIED" values 0 to 5.
    enum : int { IDC_POLICY_FIRST = 1220, IDC_POLICY_LAST = 1225 };
    static const plat::gui::DialogTemplate& Template();

    DlgURLCollect02();
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;
    void OnChanged() override;
};
