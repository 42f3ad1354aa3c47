// The registration dialog "URL登録": a URL typed by the user is registered
// alone ("登録のみ(&R)") or collected at once ("登録後取得(&G)", with an
// optional comment and genre), and optionally opened in the browser after.
//
// Threads: GUI thread. "登録後取得(&G)" runs the collection dialog, whose
// worker writes into the database while this dialog waits in its loop.
#pragma once

#include <string>

#include "platform/gui/dialog.h"

class DlgURLNavi;
class FavoritesFile;
class FavoritesSetup;
class URLDB;

class DlgURLInput : public plat::gui::Dialog {
public:
    enum : UINT { IDD = 1330 };
    enum : int {
        IDC_ANIMATE = 1002,
        IDC_BTNGET = 1025,
        IDC_BTNREGISTER = 1041,
        IDC_CHKBROWSING = 1076,
        IDC_CHKCOMMENT = 1078,
        IDC_GENRE = 1115,
        IDC_COMMENT = 1145,
        IDC_URL = 1161,
    };
    static const plat::gui::DialogTemplate& Template();

    DlgURLInput(FavoritesSetup* setup, FavoritesFile* file, URLDB* db, plat::gui::Window* parent = nullptr);

    // The URL as it is registered: full-width spaces as blanks, trimmed, and
    // "http://" in front unless it begins with "http". Empty for no URL.
    static std::string PrepareURL(const std::string& input);

    BOOL OnInitDialog() override;
    BOOL OnHelpInfo(int controlId) override;

    void OnBtnget();
    void OnBtnregister();
    void OnChkbrowsing();
    void OnChkcomment();

protected:
    // Seam for tests: the collection run of "登録後取得(&G)".
    virtual int RunCollection(DlgURLNavi& navi);

private:
    // The prepared URL of the edit; empty when there is none or it was
    // refused (after the message).
    std::string TakeURL();
    void AfterRegistration(const std::string& url);

    FavoritesSetup* m_pSetup;
    FavoritesFile* m_pFile;
    URLDB* m_pURLDB;
    BOOL m_bComment = FALSE;
    std::string m_strComment;
};
