// "URL内情報の変更": every field of one URL record, with the URL, title,
// comment, reference count and flag, user and password, encoding, browser
// kind and genre editable; apply, open the URL, and step to the previous or
// next record of a list (wrapping around at both ends).
//
// The URL list window opens it on the records of its page (SetURLList); the
// dialog changes records in place, except that a changed URL files the record
// at its sorted place in the database: the record is then replaced by a copy
// with the new URL, and the caller's array entry is updated to it.
//
// Threads: GUI thread. Records are read and written under the database lock
// (URLDB::Guard), never across a message box or a program start.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "ColorControls.h"
#include "URLDB.h"
#include "platform/gui/dialog.h"

class FavoritesFile;
class FavoritesSetup;

class DlgURLModify : public plat::gui::Dialog {
public:
    enum : UINT { IDD = 1334 };
    enum : int {
        IDC_BTN_SHOW = 1016,
        IDC_BTN_APPLY = 1029,
        IDC_BTN_NEXT = 1030,
        IDC_BTN_PREV = 1032,
        IDC_CHK_AUTH = 1073,
        IDC_CHK_REFERENCE = 1105,
        IDC_CMB_ENCODING = 1112,
        IDC_CMB_BROWSER = 1113,
        IDC_CMB_GENRE = 1115,
        IDC_EDIT_REGISTERED = 1126,
        IDC_EDIT_ERRORS = 1127,
        IDC_EDIT_UPDATED = 1129,
        IDC_EDIT_STATUS = 1130,
        IDC_EDIT_NORMAL = 1132,
        IDC_EDIT_REFERENCED = 1133,
        IDC_EDIT_COUNT = 1134,
        IDC_EDIT_PASSWORD = 1139,
        IDC_EDIT_USER = 1140,
        IDC_EDIT_COMMENT = 1145,
        IDC_EDIT_TITLE = 1176,
        IDC_EDIT_URL = 1182,
        IDC_INDEX = 1200,
        IDC_LABEL_REFERENCE = 1226,
    };
    static const plat::gui::DialogTemplate& Template();

    explicit DlgURLModify(plat::gui::Window* parent = nullptr);

    // Browse list (not owned; entries may be replaced, see above) from start.
    void SetURLList(FavoritesFile* file, FavoritesSetup* setup, URLDB* db, URLInfoArray* list, int start);
    // Browse every record of the database in its order.
    void SetURLDB(FavoritesFile* file, FavoritesSetup* setup, URLDB* db, int start);
    URLInfo* GetRecord(int index);
    void SetModified(BOOL modified);
    BOOL IsModified() const { return m_bModified; }
    void ShowRecord(int index);
    int GetIndex() const { return m_nIndex; }
    // Told (under the database lock) when a changed URL replaced the list's
    // entry index by record, before anything can paint the old one again.
    void SetReplacedHandler(std::function<void(int index, URLInfo* record)> handler) {
        m_onReplaced = std::move(handler);
    }

    BOOL OnInitDialog() override;
    void OnCancel() override;
    BOOL OnHelpInfo(int controlId) override;

private:
    void OnChanged() { SetModified(TRUE); }
    void OnBtnprev();
    void OnBtnnext();
    void OnBtnapply();
    void OnBtnshow();
    void OnChkauth();
    // TRUE when there is no pending change or the user lets it go.
    BOOL ConfirmDiscard();
    void EnableAuthEdits(bool enable);
    // A combo's selection, or keep when it has none.
    int Selection(int id, int keep) const;
    // Whether the user changed the edit since the record was shown: a field
    // left as shown is never written back (nor checked), so it stays exactly
    // as stored, however long it is.
    bool Changed(int id) const;

    FavoritesFile* m_pFile = nullptr;
    FavoritesSetup* m_pSetup = nullptr;
    URLDB* m_pURLDB = nullptr;
    int m_nIndex = 0;
    int m_nCount = 0;
    BOOL m_bModified = FALSE;
    URLInfoArray* m_pList = nullptr;
    std::function<void(int, URLInfo*)> m_onReplaced;
    CColorEdit m_edits[7];
    // The editable fields' texts as the record filled them in.
    std::map<int, std::string> m_shown;
};
