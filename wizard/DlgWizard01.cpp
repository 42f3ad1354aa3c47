/*
 * Offers, on page 01, to load the URL database before the wizard goes on. When the box is ticked,
 * Next loads the database from the file object's path into g_pURLDB and reports either the record
 * count or the failure in a message box. The page moves on in every case.
 */
#include "DlgWizard01.h"

#include <cstdio>

#include "FavoritesFile.h"
#include "URLDB.h"
#include "WizardObjects.h"
#include "platform/window_seams.h"

DlgWizard01::DlgWizard01() { ConstructPage(IDD); }

BOOL DlgWizard01::OnInitDialog() {
    DlgBasePPage::OnInitDialog();
    m_chkURLDB.SubclassDlgItem(IDC_CHK_URLDB, this);
    m_chkURLDB.SetBkColor(kPageColor);
    // The box starts ticked, so Next loads the database unless the user clears the box.
    CheckDlgButton(IDC_CHK_URLDB, true);
    ShowBitmap(IDB_WIZARD01);
    return TRUE;
}

LRESULT DlgWizard01::OnWizardNext() {
    // With the box unticked, nothing is loaded and 0 is returned at once, as on every other path.
    if (!IsDlgButtonChecked(IDC_CHK_URLDB)) return 0;
    if (g_pFile->Load(g_pFile->GetURLDBPath(), g_pURLDB)) {
        char text[128];
        std::snprintf(text, sizeof text, "Vanteloのお気に入り[%d]件を取込ました。", g_pURLDB->GetCount());
        plat::MessageBox(text, "URLDB取込完了", MB_OK);
    } else {
        plat::MessageBox("URLDB情報の取込に失敗しました。存在していないか壊れている可能性があります。", "URLDB取込失敗",
                         MB_OK);
    }
    return 0;
}
