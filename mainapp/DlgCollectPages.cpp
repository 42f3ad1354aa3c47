/*
 * Builds three settings pages for collecting URLs: the automatic collection schedule, which URLs
 * to collect by status, and what to do when access is denied. Each page builds its layout once
 * through SettingPageTemplate. CreatePage sets the help id, lets the base create the window, then
 * fills the controls from m_pSetup. A change in any bound control marks the page modified, and
 * SaveData writes back only when the page is modified and created. The enable state of dependent
 * controls is recomputed after loading and after every change.
 */
#include "DlgCollectPages.h"

#include "FavoritesSetup.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"

using plat::gui::ControlKind;
using plat::gui::kDisabled;
using plat::gui::kHidden;

namespace {

// Weekday names, Sunday first; a stored cycle week is used as an index into this list.
const std::vector<const char*> kWeekdays = {"日", "月", "火", "水", "木", "金", "土"};
// The three choices of the idle-time interval combo, whose index is stored.
const std::vector<const char*> kNoneOpeHours = {"０１", "０２", "０３"};

// "００" to the last number, in full-width digits.
std::vector<const char*> FullWidthNumbers(int count) {
    // The texts are built once and kept in a function-local static, so the returned pointers stay
    // valid for the program's life.
    static const char* const digits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    static std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        // Two full-width digits per number; for example, n = 37 gives digits[3] + digits[7], "３７".
        for (int n = 0; n < 60; ++n) all.push_back(std::string(digits[n / 10]) + digits[n % 10]);
        return all;
    }();
    std::vector<const char*> items;
    // Only 60 texts exist, so count must be 60 or less; the callers pass 24 for hours and 60 for
    // minutes.
    for (int n = 0; n < count; ++n) items.push_back(texts[static_cast<std::size_t>(n)].c_str());
    return items;
}

}  // namespace

// ------------------------------------------------------------ DlgAutoCollect

const plat::gui::DialogTemplate& DlgAutoCollect::Template() {
    // The idle-time group and its controls are created hidden and disabled; the code still loads
    // and saves their values.
    static const plat::gui::DialogTemplate t = SettingPageTemplate(
        IDD, {
                 {-1, ControlKind::GroupBox, "自動収集の設定", 5, 5, 210, 82, 0},
                 {IDC_AUTOCOLLECT, ControlKind::CheckBox, "自動収集する", 15, 19, 120, 12, 0},
                 {-1, ControlKind::Label, "周期設定", 25, 40, 50, 10, 0},
                 {IDC_WEEK, ControlKind::ComboBox, "", 80, 38, 36, 13, 0},
                 {-1, ControlKind::Label, "曜日", 121, 40, 30, 10, 0},
                 {-1, ControlKind::Label, "開始時間設定", 25, 62, 52, 10, 0},
                 {IDC_HOUR, ControlKind::ComboBox, "", 80, 60, 36, 13, 0},
                 {-1, ControlKind::Label, "：", 119, 62, 8, 10, 0},
                 {IDC_MINUTE, ControlKind::ComboBox, "", 129, 60, 36, 13, 0},
                 {-1, ControlKind::GroupBox, "自動収集（無操作時）の設定", 5, 95, 210, 60, kHidden | kDisabled},
                 {IDC_NONEOPE, ControlKind::CheckBox, "所定時間の間、無操作ならば自動収集する。", 15, 109, 195,
                  12, kHidden | kDisabled},
                 {-1, ControlKind::Label, "時間間隔", 25, 131, 50, 10, kHidden | kDisabled},
                 {IDC_NONEOPE_HOURS, ControlKind::ComboBox, "", 80, 129, 36, 13, kHidden | kDisabled},
             });
    return t;
}

DlgAutoCollect::DlgAutoCollect() : DlgBPropertyPage(Template()) {
    // Ticking the main box marks the page changed and enables or disables the three schedule
    // combos.
    Bind(IDC_AUTOCOLLECT, plat::gui::BN_CLICKED, [this] {
        OnChanged();
        EnableSchedule();
    });
    Bind(IDC_NONEOPE, plat::gui::BN_CLICKED, [this] {
        OnChanged();
        // The interval combo follows its own checkbox, independently of the schedule.
        EnableDlgItem(IDC_NONEOPE_HOURS, IsDlgButtonChecked(IDC_NONEOPE));
    });
    // Each combo marks the page modified when its selection changes.
    for (int id : {IDC_WEEK, IDC_HOUR, IDC_MINUTE, IDC_NONEOPE_HOURS}) BindListChanged(id);
}

void DlgAutoCollect::EnableSchedule() {
    const bool on = IsDlgButtonChecked(IDC_AUTOCOLLECT);
    for (int id : {IDC_WEEK, IDC_HOUR, IDC_MINUTE}) EnableDlgItem(id, on);
}

BOOL DlgAutoCollect::CreatePage(plat::gui::Window* parent) {
    // m_nIDD is set before the base creates the page, so the page uses this page's id.
    m_nIDD = IDD;
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (created && m_pSetup) {
        Loading loading(this);
        CheckDlgButton(IDC_AUTOCOLLECT, m_pSetup->GetAutoCollect() != FALSE);
        // Each combo is filled and its stored index is selected.
        FillList(IDC_WEEK, kWeekdays, m_pSetup->GetCycleWeek());
        FillList(IDC_HOUR, FullWidthNumbers(24), m_pSetup->GetCycleHour());
        FillList(IDC_MINUTE, FullWidthNumbers(60), m_pSetup->GetCycleMinute());
        // Runs after the checkbox is set, so the combos' enabled state matches the loaded value.
        EnableSchedule();
        CheckDlgButton(IDC_NONEOPE, m_pSetup->GetNoneOpe() != FALSE);
        FillList(IDC_NONEOPE_HOURS, kNoneOpeHours, m_pSetup->GetCycleHourNoneOpe());
        EnableDlgItem(IDC_NONEOPE_HOURS, m_pSetup->GetNoneOpe() != FALSE);
    }
    return created;
}

BOOL DlgAutoCollect::SaveData() {
    // Nothing is written when there is no settings object, when the user changed nothing, or when
    // the page was never created, because the controls would then hold no values.
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    const BOOL autoCollect = IsDlgButtonChecked(IDC_AUTOCOLLECT) ? TRUE : FALSE;
    m_pSetup->SetAutoCollect(autoCollect);
    // The schedule is stored only while automatic collection is on; turning it off keeps the last
    // schedule in the settings.
    if (autoCollect) {
        m_pSetup->SetCycleWeek(GetListIndex(IDC_WEEK));
        m_pSetup->SetCycleHour(GetListIndex(IDC_HOUR));
        m_pSetup->SetCycleMinute(GetListIndex(IDC_MINUTE));
        // A new schedule resets the remainder time to 0.
        m_pSetup->SetRemainderTime(0);
    }
    const BOOL noneOpe = IsDlgButtonChecked(IDC_NONEOPE) ? TRUE : FALSE;
    m_pSetup->SetNoneOpe(noneOpe);
    // The interval is stored only when idle collection is on, in the same way as the schedule.
    if (noneOpe) m_pSetup->SetCycleHourNoneOpe(GetListIndex(IDC_NONEOPE_HOURS));
    return TRUE;
}

BOOL DlgAutoCollect::OnHelpInfo(int controlId) {
    // Returning FALSE leaves help requests without a control, or from the Help button itself,
    // unhandled.
    if (controlId < 1 || controlId == plat::gui::IDHELP) return FALSE;
    plat::gui::AppHelp(0x20000 + IDD);
    return TRUE;
}

void DlgAutoCollect::OnDestroy() {
    DlgBPropertyPage::OnDestroy();
    // A page that is destroyed without being discarded saves its changes on the way out.
    if (!m_bDiscarded) SaveData();
}

// ------------------------------------------------------------- DlgUrlCollect

const int DlgUrlCollect::kConditionIds[7] = {IDC_COND_000, IDC_COND_200, IDC_COND_400,         IDC_COND_401,
                                             IDC_COND_500, IDC_COND_500_INTERNAL, IDC_COND_503};

// The two radio buttons choose between collecting everything and collecting by condition; the
// grouped checkboxes below hold the conditions.
const plat::gui::DialogTemplate& DlgUrlCollect::Template() {
    static const plat::gui::DialogTemplate t = SettingPageTemplate(
        IDD, {
                 {IDC_ALL, ControlKind::RadioButton, "全て収集", 10, 8, 100, 12, 0},
                 {IDC_CONDITIONAL, ControlKind::RadioButton, "条件設定収集", 10, 23, 100, 12, 0},
                 {-1, ControlKind::GroupBox, "", 20, 36, 192, 26, 0},
                 {IDC_RANGE, ControlKind::CheckBox, "指定日数経過URL", 27, 45, 85, 12, 0},
                 {IDC_DAYS, ControlKind::Edit, "", 113, 44, 20, 13, plat::gui::kNumber},
                 {-1, ControlKind::Label, "日間アクセスなし", 137, 47, 72, 10, 0},
                 {-1, ControlKind::GroupBox, "収集対象", 20, 67, 192, 166, 0},
                 {IDC_COND_000, ControlKind::CheckBox, "non accessed (000)", 28, 80, 170, 12, 0},
                 {IDC_COND_200, ControlKind::CheckBox, "request completed(200)", 28, 95, 170, 12, 0},
                 {IDC_COND_400, ControlKind::CheckBox, "Page Error (400)", 28, 110, 170, 12, 0},
                 {-1, ControlKind::GroupBox, "でも収集対象とする", 40, 124, 164, 28, 0},
                 {IDC_COND_401, ControlKind::CheckBox, "access denied (401)", 50, 136, 145, 12, 0},
                 {IDC_COND_500, ControlKind::CheckBox, "Server Error(500)", 28, 158, 170, 12, 0},
                 {-1, ControlKind::GroupBox, "でも収集対象とする", 40, 172, 164, 43, 0},
                 {IDC_COND_500_INTERNAL, ControlKind::CheckBox, "Internal Server Error (500)", 50, 184, 145, 12, 0},
                 {IDC_COND_503, ControlKind::CheckBox, "temporarily overloaded (503)", 50, 199, 145, 12, 0},
             });
    return t;
}

DlgUrlCollect::DlgUrlCollect() : DlgBPropertyPage(Template()) {
    Bind(IDC_ALL, plat::gui::BN_CLICKED, [this] { OnTypeClicked(IDC_ALL); });
    Bind(IDC_CONDITIONAL, plat::gui::BN_CLICKED, [this] { OnTypeClicked(IDC_CONDITIONAL); });
    BindChanged(IDC_DAYS, plat::gui::EN_CHANGE);
    BindChanged(IDC_RANGE, plat::gui::BN_CLICKED);
    // kConditionIds has seven entries, in the order of the indexes passed to
    // Get/SetCollectionCondition.
    for (int id : kConditionIds) BindChanged(id, plat::gui::BN_CLICKED);
}

void DlgUrlCollect::OnTypeClicked(int id) {
    SetModified(TRUE);
    // Both radios are set explicitly, so exactly one of them is checked after a click.
    CheckDlgButton(IDC_ALL, id == IDC_ALL);
    CheckDlgButton(IDC_CONDITIONAL, id == IDC_CONDITIONAL);
    UpdateConditionControls();
}

void DlgUrlCollect::UpdateConditionControls() {
    const bool conditional = IsDlgButtonChecked(IDC_CONDITIONAL);
    // Conditional mode enables the range box and the top-level status boxes; collecting everything
    // disables them all.
    for (int id : {IDC_RANGE, IDC_COND_000, IDC_COND_200, IDC_COND_400, IDC_COND_500}) EnableDlgItem(id, conditional);
    // The day count can be edited only when the range box is also ticked.
    EnableDlgItem(IDC_DAYS, conditional && IsDlgButtonChecked(IDC_RANGE));
    // Ticking 400 disables the nested 401 box, and ticking 500 disables the nested 500 internal
    // and 503 boxes.
    EnableDlgItem(IDC_COND_401, conditional && !IsDlgButtonChecked(IDC_COND_400));
    const bool serverErrorsOpen = conditional && !IsDlgButtonChecked(IDC_COND_500);
    EnableDlgItem(IDC_COND_500_INTERNAL, serverErrorsOpen);
    EnableDlgItem(IDC_COND_503, serverErrorsOpen);
}

BOOL DlgUrlCollect::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (created && m_pSetup) {
        Loading loading(this);
        // A non-zero collection type means everything is collected.
        const bool all = m_pSetup->GetCollectionType() != FALSE;
        CheckDlgButton(IDC_ALL, all);
        CheckDlgButton(IDC_CONDITIONAL, !all);
        CheckDlgButton(IDC_RANGE, m_pSetup->GetCollectionRange() != FALSE);
        // The day count edit is limited to 2 characters.
        SetEdit(IDC_DAYS, m_pSetup->GetConditionDays(), 2);
        for (int i = 0; i < 7; ++i) CheckDlgButton(kConditionIds[i], m_pSetup->GetCollectionCondition(i) != FALSE);
        // Runs after every box is loaded, so the enabled states follow the stored values.
        UpdateConditionControls();
    }
    return created;
}

void DlgUrlCollect::OnChanged() {
    DlgBPropertyPage::OnChanged();
    // Every change, including a tick on a parent box, recomputes which nested boxes are enabled.
    UpdateConditionControls();
}

BOOL DlgUrlCollect::SaveData() {
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    m_pSetup->SetCollectionType(IsDlgButtonChecked(IDC_ALL) ? TRUE : FALSE);
    m_pSetup->SetCollectionRange(IsDlgButtonChecked(IDC_RANGE) ? TRUE : FALSE);
    m_pSetup->SetConditionDays(GetEditText(IDC_DAYS));
    // Conditions are saved whether or not their boxes are enabled, so a disabled nested box keeps
    // its tick in the settings.
    for (int i = 0; i < 7; ++i) m_pSetup->SetCollectionCondition(i, IsDlgButtonChecked(kConditionIds[i]) ? TRUE : FALSE);
    return TRUE;
}

// ----------------------------------------------------------- DlgURLCollect02

const plat::gui::DialogTemplate& DlgURLCollect02::Template() {
    static const plat::gui::DialogTemplate t = SettingPageTemplate(
        IDD, {
                 {-1, ControlKind::GroupBox, "収集時のパスワード入力", 5, 5, 210, 205, 0},
                 {1220, ControlKind::RadioButton, "パスワード送出無し\n(Access Denied Error 容認)", 15, 20, 195, 24, 0},
                 {1221, ControlKind::RadioButton, "パスワード送出無し\n(自動収集以外パスワード入力)", 15, 51, 195, 24,
                  0},
                 {1222, ControlKind::RadioButton, "パスワード送出無し\n(常にパスワード入力)", 15, 82, 195, 24, 0},
                 {1223, ControlKind::RadioButton,
                  "パスワード送出有り\n（未設定URLは、Access Denied Error　容認）", 15, 113, 195, 24, 0},
                 {1224, ControlKind::RadioButton,
                  "パスワード送出有り\n（未設定URLは、自動収集以外パスワード入力)", 15, 144, 195, 24, 0},
                 {1225, ControlKind::RadioButton, "パスワード送出有り\n(未設定URL時、パスワード入力)", 15, 175, 195,
                  24, 0},
             });
    return t;
}

DlgURLCollect02::DlgURLCollect02() : DlgBPropertyPage(Template()) {
    // One handler per radio button; each lambda captures its own id.
    for (int id = IDC_POLICY_FIRST; id <= IDC_POLICY_LAST; ++id) {
        // The buttons form one group: a click leaves only the clicked one on.
        Bind(id, plat::gui::BN_CLICKED, [this, id] {
            for (int other = IDC_POLICY_FIRST; other <= IDC_POLICY_LAST; ++other) CheckDlgButton(other, other == id);
            OnChanged();
        });
    }
}

BOOL DlgURLCollect02::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (created && m_pSetup) {
        const int policy = m_pSetup->GetAccessDenied();
        // A stored policy from 0 to 4 selects the button at that offset; any other value selects
        // the last button. For example, 2 gives IDC_POLICY_FIRST + 2, and 7 gives IDC_POLICY_LAST.
        const int checked = policy >= 0 && policy <= 4 ? IDC_POLICY_FIRST + policy : IDC_POLICY_LAST;
        for (int id = IDC_POLICY_FIRST; id <= IDC_POLICY_LAST; ++id) CheckDlgButton(id, id == checked);
    }
    return created;
}

void DlgURLCollect02::OnChanged() {
    DlgBPropertyPage::OnChanged();
    // Keeps the first checked button before the last one, or the last one if none of those is
    // checked, so exactly one button stays on.
    int keep = IDC_POLICY_LAST;
    for (int id = IDC_POLICY_FIRST; id < IDC_POLICY_LAST; ++id) {
        if (IsDlgButtonChecked(id)) {
            keep = id;
            break;
        }
    }
    for (int id = IDC_POLICY_FIRST; id <= IDC_POLICY_LAST; ++id) CheckDlgButton(id, id == keep);
}

BOOL DlgURLCollect02::SaveData() {
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    // The offset of the first checked button is saved; with none checked, 0 is saved.
    int policy = 0;
    for (int id = IDC_POLICY_FIRST; id <= IDC_POLICY_LAST; ++id) {
        if (IsDlgButtonChecked(id)) {
            policy = id - IDC_POLICY_FIRST;
            break;
        }
    }
    m_pSetup->SetAccessDenied(policy);
    return TRUE;
}
