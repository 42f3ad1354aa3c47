/*
 * Edits the extraction conditions held in the global g_pSelect. OnInitDialog colours the controls
 * and fills them from g_pSelect. ShowStatusChoice and the two range handlers keep the status
 * boxes' ticks and enabled states consistent, and ResetConditions sets the controls back to their
 * defaults. OnWizardNext copies every control back into g_pSelect. The tables at the top pair
 * control ids with the members they edit, so kStatusBoxes must keep the order of kStatusFields and
 * kCombos the order of kPeriodFields.
 */
#include "DlgWizard05.h"

#include <climits>

#include "CommonTools.h"
#include "FavoritesSelect.h"
#include "URLDB.h"
#include "WizardObjects.h"

namespace {

using plat::gui::ComboBox;

// The -1 ends the table: OnInitDialog stops at the first id that is not positive, so ten boxes are
// bound and the eleventh CColorButton slot is left unbound.
const int kCheckBoxes[] = {IDC_CHK_DELETE_UNHELD, IDC_CHK_SELECT, IDC_CHK_NOT_COLLECTED, IDC_CHK_BELOW400,
                           IDC_CHK_FROM400,       IDC_CHK_401,    IDC_CHK_403,           IDC_CHK_FROM500,
                           IDC_CHK_500,           IDC_CHK_503,    -1};
const int kStaticIds[] = {IDC_GRP_COUNTS,     IDC_LBL_REFERENCE, IDC_LBL_REFERENCE_UNIT, IDC_LBL_ERROR,
                          IDC_LBL_ERROR_UNIT, IDC_GRP_DATES,     IDC_LBL_FIRST,          IDC_LBL_REFERENCE_TIME,
                          IDC_LBL_UPDATE,     IDC_LBL_NORMAL,    IDC_LBL_GUIDE};
const int kCombos[] = {IDC_CMB_FIRST, IDC_CMB_REFERENCE, IDC_CMB_UPDATE, IDC_CMB_NORMAL};
// Each drop-down list gets these five texts in this order, and the selected item's index is stored
// unchanged in the matching period field.
const char* const kPeriods[] = {"すべて", "３日以内", "１週間以内", "１ヶ月以内", "１ヶ月以前"};
const int kStatusBoxes[] = {IDC_CHK_NOT_COLLECTED, IDC_CHK_BELOW400, IDC_CHK_FROM400, IDC_CHK_401,
                            IDC_CHK_403,           IDC_CHK_FROM500,  IDC_CHK_500,     IDC_CHK_503};

// The status field of each box of kStatusBoxes.
BOOL FavoritesSelect::* const kStatusFields[] = {
    &FavoritesSelect::m_bNotCollected, &FavoritesSelect::m_bBelow400, &FavoritesSelect::m_bFrom400,
    &FavoritesSelect::m_b401,          &FavoritesSelect::m_b403,      &FavoritesSelect::m_bFrom500,
    &FavoritesSelect::m_b500,          &FavoritesSelect::m_b503};
// The period field of each drop-down list of kCombos.
int FavoritesSelect::* const kPeriodFields[] = {&FavoritesSelect::m_nFirstWindow, &FavoritesSelect::m_nReferenceWindow,
                                                &FavoritesSelect::m_nUpdateWindow, &FavoritesSelect::m_nNormalWindow};

// A count as the C library reads it (leading digits, 0 for none); what no
// count can be is clamped rather than wrapped round.
unsigned ParseCount(const std::string& text) {
    // Worked examples: "-5" gives 0, "5000000000" gives UINT_MAX, and "12ab" gives 12.
    const long long value = CommonTools::LeadingInteger(text);
    if (value < 0) return 0;
    return value > UINT_MAX ? UINT_MAX : static_cast<unsigned>(value);
}

// A database counts as loaded only when it holds at least one record, so an empty database greys
// the same controls as a missing one.
bool DatabaseLoaded() { return g_pURLDB && g_pURLDB->GetCount() > 0; }

}  // namespace

DlgWizard05::DlgWizard05() {
    ConstructPage(IDD);
    Bind(IDC_CHK_SELECT, plat::gui::BN_CLICKED, [this] { OnChkselect(); });
    Bind(IDC_BTN_INIT, plat::gui::BN_CLICKED, [this] { OnBtninit(); });
    Bind(IDC_CHK_FROM400, plat::gui::BN_CLICKED, [this] { OnChk400(); });
    Bind(IDC_CHK_FROM500, plat::gui::BN_CLICKED, [this] { OnChk500(); });
}

BOOL DlgWizard05::OnInitDialog() {
    DlgBasePPage::OnInitDialog();
    for (int i = 0; i < kBoxes && kCheckBoxes[i] > 0; ++i) {
        m_chk[i].SubclassDlgItem(kCheckBoxes[i], this);
        m_chk[i].SetBkColor(kPageColor);
    }
    for (int i = 0; i < kStatics; ++i) {
        m_st[i].SubclassDlgItem(kStaticIds[i], this);
        m_st[i].SetBkColor(kPageColor);
    }
    for (int id : kCombos) {
        if (auto* combo = Item<ComboBox>(id)) {
            combo->ResetContent();
            for (const char* period : kPeriods) combo->AddString(period);
        }
    }
    // g_pSelect is dereferenced without a check, so it must be set before this page is created.
    const FavoritesSelect& select = *g_pSelect;
    CheckDlgButton(IDC_CHK_DELETE_UNHELD, select.m_bDeleteUnheld != FALSE);
    for (int id : {IDC_EDT_ERROR, IDC_EDT_REFERENCE}) {
        // Eight characters at most, so a typed count of up to 99999999 fits an unsigned value.
        if (auto* edit = Item<plat::gui::Edit>(id)) edit->SetLimitText(8);
        EnableDlgItem(id, true);
    }
    SetDlgItemText(IDC_EDT_ERROR, std::to_string(select.m_nMinError));
    SetDlgItemText(IDC_EDT_REFERENCE, std::to_string(select.m_nMinReference));
    CheckDlgButton(IDC_CHK_SELECT, select.m_bSelectStatus != FALSE);
    // This call comes after IDC_CHK_SELECT has been set, because ShowStatusChoice reads that box
    // to choose its branch.
    ShowStatusChoice();
    for (int i = 0; i < 4; ++i) {
        if (auto* combo = Item<ComboBox>(kCombos[i])) combo->SetCurSel(select.*kPeriodFields[i]);
    }
    // Without records nothing can be judged, so these inputs are greyed, and the status boxes keep
    // whatever state ShowStatusChoice gave them.
    if (!DatabaseLoaded()) {
        for (int id : {IDC_CHK_DELETE_UNHELD, IDC_EDT_ERROR, IDC_EDT_REFERENCE, IDC_CHK_SELECT}) EnableDlgItem(id, false);
        for (int id : kCombos) EnableDlgItem(id, false);
    }
    return TRUE;
}

void DlgWizard05::ShowStatusChoice() {
    if (IsDlgButtonChecked(IDC_CHK_SELECT)) {
        // The boxes show g_pSelect's stored values, not the ticks last shown on screen.
        for (int i = 0; i < 8; ++i) CheckDlgButton(kStatusBoxes[i], (g_pSelect->*kStatusFields[i]) != FALSE);
        for (int id : {IDC_CHK_NOT_COLLECTED, IDC_CHK_BELOW400, IDC_CHK_FROM400, IDC_CHK_FROM500}) EnableDlgItem(id, true);
        // Running both range handlers greys the single-code boxes under a ticked range; for
        // example, 401 and 403 are greyed while the from-400 box is ticked.
        OnChk400();
        OnChk500();
        return;
    }
    for (int id : {IDC_CHK_NOT_COLLECTED, IDC_CHK_BELOW400, IDC_CHK_FROM400, IDC_CHK_FROM500}) CheckDlgButton(id, true);
    for (int id : {IDC_CHK_401, IDC_CHK_403, IDC_CHK_500, IDC_CHK_503}) CheckDlgButton(id, false);
    // All eight boxes are greyed, so the defaults just set cannot be changed while selection by
    // status is off.
    for (int id : kStatusBoxes) EnableDlgItem(id, false);
}

void DlgWizard05::OnChk400() {
    // The single codes are usable only while their whole range is unticked; a ticked range already
    // covers them.
    const bool single = !IsDlgButtonChecked(IDC_CHK_FROM400);
    EnableDlgItem(IDC_CHK_401, single);
    EnableDlgItem(IDC_CHK_403, single);
}

void DlgWizard05::OnChk500() {
    const bool single = !IsDlgButtonChecked(IDC_CHK_FROM500);
    EnableDlgItem(IDC_CHK_500, single);
    EnableDlgItem(IDC_CHK_503, single);
}

void DlgWizard05::ResetConditions() {
    CheckDlgButton(IDC_CHK_DELETE_UNHELD, false);
    // The counts stay editable while there is a database to judge by.
    for (int id : {IDC_EDT_ERROR, IDC_EDT_REFERENCE}) {
        SetDlgItemText(id, "0");
        EnableDlgItem(id, DatabaseLoaded());
    }
    // Clearing the select box before ShowStatusChoice makes it apply the default ticks and grey
    // all the status boxes.
    CheckDlgButton(IDC_CHK_SELECT, false);
    ShowStatusChoice();
    for (int id : kCombos) {
        if (auto* combo = Item<ComboBox>(id)) combo->SetCurSel(0);
    }
}

LRESULT DlgWizard05::OnWizardNext() {
    FavoritesSelect& select = *g_pSelect;
    // This is the only place where the page writes the controls back into g_pSelect.
    select.m_bDeleteUnheld = IsDlgButtonChecked(IDC_CHK_DELETE_UNHELD) ? TRUE : FALSE;
    for (int i = 0; i < 4; ++i) {
        if (auto* combo = Item<ComboBox>(kCombos[i])) select.*kPeriodFields[i] = combo->GetCurSel();
    }
    select.m_nMinReference = ParseCount(GetDlgItemText(IDC_EDT_REFERENCE));
    select.m_nMinError = ParseCount(GetDlgItemText(IDC_EDT_ERROR));
    select.m_bSelectStatus = IsDlgButtonChecked(IDC_CHK_SELECT) ? TRUE : FALSE;
    // Greyed boxes are read too, so with selection off the defaults are stored: the four ranges
    // ticked and the four single codes cleared.
    for (int i = 0; i < 8; ++i) select.*kStatusFields[i] = IsDlgButtonChecked(kStatusBoxes[i]) ? TRUE : FALSE;
    return 0;
}
