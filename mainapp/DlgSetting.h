// The settings dialog "各種設定": a tree of twelve pages on the left, the page
// of the selected item on the right, "適用" (store every page, stay open),
// "閉じる" (store every page and close; when a page refuses, ask whether to
// discard the changes) and "ヘルプ" (the topic of the page shown).
//
// The pages are modeless children of the dialog, made when it starts and
// destroyed with it. Their table is process-wide, so one settings dialog may
// exist at a time: the main window counts it among its open windows.
//
// GUI thread only.
#pragma once

#include <vector>

#include "VanteloIds.h"
#include "platform/gui/dialog.h"
#include "platform/types.h"

class DlgBPropertyPage;
class FavoritesFile;
class FavoritesSetup;
class URLDB;

class DlgSetting : public plat::gui::Dialog {
public:
    enum : UINT { IDD = 1302 };
    enum : int { IDC_TREE = 1230, IDC_HELP = 9 };
    enum : int { PAGE_COUNT = 12 };
    // Where a page stands in the dialog's client area: right of the tree
    // (in dialog units, so the tree's labels fit in any font), 10 pixels
    // from the top.
    enum : int { PAGE_X_DLU = 121, PAGE_Y = 10 };
    static const plat::gui::DialogTemplate& Template();

    explicit DlgSetting(plat::gui::Window* parent = nullptr);
    ~DlgSetting() override;

    void SetObjects(FavoritesSetup* setup, URLDB* db, FavoritesFile* file);

    BOOL OnInitDialog() override;
    // "適用" and Enter: every page stores itself; the dialog stays open.
    void OnOK() override;
    // "閉じる" and Esc.
    void OnCancel() override;
    void OnDestroy() override;
    BOOL OnHelpInfo(int controlId) override;

    // Asks every page in table order to store itself; at the first refusal
    // the refusing page is shown (posted) and the later pages are not asked.
    BOOL ApplyAll();
    UINT GetCurrentIDD() const { return m_nCurrentIDD; }
    BOOL IsCreateFailed() const { return m_bCreateFailed; }

    // The table: the page of an entry exists while a dialog runs.
    static UINT GetPageIDD(int index);
    static const char* GetPageLabel(int index);
    static DlgBPropertyPage* GetPage(int index);

protected:
    // The page object of a table entry (a test may refuse one).
    virtual DlgBPropertyPage* NewPage(int index);

private:
    BOOL CreatePages();
    void FillTree();
    void DestroyPages();
    LRESULT OnShowPage(WPARAM idd, LPARAM);

    BOOL m_bCreateFailed = FALSE;
    FavoritesSetup* m_pSetup = nullptr;
    URLDB* m_pURLDB = nullptr;
    FavoritesFile* m_pFile = nullptr;
    UINT m_nCurrentIDD = 0;
};
