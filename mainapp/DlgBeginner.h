// The first-run wizard "初期設定": 1. read the Internet Explorer favorites,
// 2. import the favorites of any browser profile into the URL database,
// 3. the proxy, 4. a closing page. The main window runs it once, when there
// is no settings file yet; it changes the settings and the database in
// memory only (they are written when the program saves them).
//
// Every page shows the four steps on its left with its own highlighted, sets
// the sheet's buttons and hides its Cancel: the wizard is left by Finish (or
// the close box). The browser profiles belong to the settings' browser
// readers and are borrowed for the run.
//
// GUI thread only (the browser readers belong to the settings' thread).
#pragma once

#include <string>
#include <vector>

#include "ColorControls.h"
#include "DlgBPropertyPage.h"
#include "platform/gui/property_sheet.h"

class BookmarkCollection;

class DlgBeginner : public plat::gui::PropertySheet {
public:
    // By caption string id or by text. The program keeps no string table,
    // so an id gives an empty caption: the title bar shows the caption of
    // the page shown, as with the text (every page has its own).
    explicit DlgBeginner(UINT captionId, plat::gui::Window* parent = nullptr, int startPage = 0);
    explicit DlgBeginner(const std::string& caption, plat::gui::Window* parent = nullptr, int startPage = 0);
    BOOL OnInitDialog() override;
};

// What the four pages share: the step labels, the explanation text, the
// sheet's buttons and the help topic of the page.
class DlgBeginnerPage : public DlgBPropertyPage {
public:
    enum : int {
        IDC_TEXT = 1007,
        IDC_STEP1 = 1197,
        IDC_STEP2 = 1198,
        IDC_STEP3 = 1199,
        IDC_STEP4 = 1196,
    };
    // Sets the wizard buttons, hides Cancel and highlights this page's step.
    BOOL OnSetActive() override;
    // F1 on a control of the page: the page's help topic.
    BOOL OnHelpInfo(int controlId) override;
    BOOL OnInitDialog() override;

protected:
    DlgBeginnerPage(const plat::gui::DialogTemplate& dialogTemplate, int step, DWORD buttons);
    // A page of 320 by 150 dialog units: the steps on the left, the text and
    // the page's own controls on the right.
    static plat::gui::DialogTemplate PageTemplate(UINT id, const char* caption, const char* text, int textHeight,
                                                  std::vector<plat::gui::ControlTemplate> controls);

private:
    int m_nStep;
    DWORD m_dwButtons;
    CColorStatic m_steps[4];
    CColorStatic m_text;
};

// 1. The Internet Explorer favorites are read (not yet added to the database).
class DlgBeginner01 : public DlgBeginnerPage {
public:
    enum : UINT { IDD = 1303 };
    enum : int { IDC_FOLDER = 1162, IDC_BTNLOAD = 1028 };
    static const plat::gui::DialogTemplate& Template();
    DlgBeginner01();

    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    void OnBtnload();

private:
    BOOL m_bImported = FALSE;
    BookmarkCollection* m_pIE = nullptr;
    CColorEdit m_editFolder;
};

// 2. The favorites of a chosen profile are added to the database.
class DlgBeginner02 : public DlgBeginnerPage {
public:
    enum : UINT { IDD = 1304 };
    enum : int { IDC_LIST = 1142, IDC_PATH = 1143, IDC_BTNLOAD = 1028 };
    static const plat::gui::DialogTemplate& Template();
    DlgBeginner02();

    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    void FillBrowserList();
    void OnItemchangedList();
    void OnBtnload();

private:
    BOOL m_bImported = FALSE;
    BookmarkCollection* m_pSelected = nullptr;
    std::vector<BookmarkCollection*> m_listProfiles;
    CColorEdit m_editPath;
};

// 3. The proxy: on (with an address) or off; a profile's proxy fills it in.
class DlgBeginner03 : public DlgBeginnerPage {
public:
    enum : UINT { IDD = 1305 };
    enum : int { IDC_USEPROXY = 1101, IDC_ADDRESS = 1172, IDC_PORT = 1173, IDC_BYPASS = 1164, IDC_LIST = 1142 };
    static const plat::gui::DialogTemplate& Template();
    DlgBeginner03();

    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    void FillBrowserList();
    void OnChkuseproxy();
    void OnItemchangedList();

private:
    void ShowProxy(BookmarkCollection* profile);
    void EnableProxyEdits(bool enable);

    BookmarkCollection* m_pSelected = nullptr;
    std::vector<BookmarkCollection*> m_listProfiles;
};

// 4. The closing text.
class DlgBeginner04 : public DlgBeginnerPage {
public:
    enum : UINT { IDD = 1306 };
    static const plat::gui::DialogTemplate& Template();
    DlgBeginner04();

    BOOL OnWizardFinish() override { return TRUE; }
    // Leaving it stores nothing.
    BOOL OnKillActive() override { return TRUE; }
};
