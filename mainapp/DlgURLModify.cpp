/*
 * Shows and edits one URL record at a time. Records come either from a caller's list (SetURLList)
 * or straight from the database by position (SetURLDB). One of the two must be called before the
 * dialog runs, because OnInitDialog shows the record at the start index. Prev and Next step round
 * the records and ask before dropping unapplied edits. ShowRecord copies a record's fields under
 * URLDB::Guard, fills the controls after the lock is released, and remembers the edits' texts in
 * m_shown. Apply writes back only what differs from those texts; a URL change moves the record to
 * its new sorted place. Show opens the record in its chosen browser and counts the use.
 */
#include "DlgURLModify.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "EncodingString.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "GenreCombo.h"
#include "SystemCommand.h"
#include "URLInfo.h"
#include "platform/codepage.h"
#include "platform/gui/app.h"
#include "platform/strformat.h"
#include "platform/window_seams.h"

using plat::gui::ControlKind;

namespace {
const char kErrorCaption[] = "URL情報エラー";
// Used both as the first browser item and as the label for a program that has no title.
const char kStandardBrowser[] = "標準ブラウザ";
// Programs that a record's browser kind can choose (kinds 1 to 5).
const int kBrowserPrograms = 5;

// Every refusal in this dialog uses the same caption and an OK button only.
void Error(const char* text) { plat::MessageBox(text, kErrorCaption, MB_OK); }
}  // namespace

const plat::gui::DialogTemplate& DlgURLModify::Template() {
    static const plat::gui::DialogTemplate t = [] {
        using plat::gui::kReadOnly;
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "URL内情報の変更";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 10;
        d.cx = 330;
        d.cy = 238;
        d.style = 0;  // a title bar without the system menu
        d.controls = {
            {-1, ControlKind::GroupBox, "URL検索", 4, 2, 322, 212, 0},
            {IDC_INDEX, ControlKind::Label, "index ( xxx / XXX )", 12, 15, 120, 10, 0},
            {IDC_BTN_PREV, ControlKind::PushButton, "前(&P)", 192, 12, 42, 14, 0},
            {IDC_BTN_NEXT, ControlKind::PushButton, "次(&N)", 238, 12, 42, 14, 0},
            {IDC_LABEL_REFERENCE, ControlKind::Label, "参照", 290, 15, 18, 10, 0},
            {IDC_CHK_REFERENCE, ControlKind::CheckBox, "", 310, 14, 12, 10, 0},
            {-1, ControlKind::Label, "URL：", 12, 34, 46, 10, 0},
            {IDC_EDIT_URL, ControlKind::Edit, "", 60, 32, 258, 13, 0},
            {-1, ControlKind::Label, "タイトル：", 12, 50, 46, 10, 0},
            {IDC_EDIT_TITLE, ControlKind::Edit, "", 60, 48, 258, 13, 0},
            {-1, ControlKind::Label, "コメント：", 12, 66, 46, 10, 0},
            {IDC_EDIT_COMMENT, ControlKind::Edit, "", 60, 64, 258, 13, 0},
            {-1, ControlKind::GroupBox, "カウント値", 8, 82, 148, 62, 0},
            {-1, ControlKind::Label, "最終状態：", 14, 96, 64, 10, 0},
            {IDC_EDIT_STATUS, ControlKind::Edit, "", 80, 94, 70, 13, kReadOnly},
            {-1, ControlKind::Label, "参照回数：", 14, 112, 64, 10, 0},
            {IDC_EDIT_COUNT, ControlKind::Edit, "", 80, 110, 70, 13, plat::gui::kNumber},
            {-1, ControlKind::Label, "エラーカウント：", 14, 128, 64, 10, 0},
            {IDC_EDIT_ERRORS, ControlKind::Edit, "", 80, 126, 70, 13, kReadOnly},
            {-1, ControlKind::GroupBox, "各種日付", 160, 82, 162, 78, 0},
            {-1, ControlKind::Label, "初回日時：", 166, 96, 58, 10, 0},
            {IDC_EDIT_REGISTERED, ControlKind::Edit, "", 226, 94, 90, 13, kReadOnly},
            {-1, ControlKind::Label, "最終参照日時：", 166, 112, 58, 10, 0},
            {IDC_EDIT_REFERENCED, ControlKind::Edit, "", 226, 110, 90, 13, kReadOnly},
            {-1, ControlKind::Label, "最終更新日時：", 166, 128, 58, 10, 0},
            {IDC_EDIT_UPDATED, ControlKind::Edit, "", 226, 126, 90, 13, kReadOnly},
            {-1, ControlKind::Label, "最終正常日時：", 166, 144, 58, 10, 0},
            {IDC_EDIT_NORMAL, ControlKind::Edit, "", 226, 142, 90, 13, kReadOnly},
            {-1, ControlKind::GroupBox, "", 8, 146, 148, 64, 0},
            {-1, ControlKind::Label, "文字種別：", 14, 158, 64, 10, 0},
            {IDC_CMB_ENCODING, ControlKind::ComboBox, "", 80, 156, 70, 13, 0},
            {-1, ControlKind::Label, "ブラウザ種別：", 14, 174, 64, 10, 0},
            {IDC_CMB_BROWSER, ControlKind::ComboBox, "", 80, 172, 70, 13, 0},
            {-1, ControlKind::Label, "ジャンル：", 14, 190, 64, 10, 0},
            {IDC_CMB_GENRE, ControlKind::ComboBox, "", 80, 188, 70, 13, 0},
            {-1, ControlKind::GroupBox, "", 160, 162, 162, 48, 0},
            {IDC_CHK_AUTH, ControlKind::CheckBox, "ユーザー／パスワード", 166, 166, 120, 11, 0},
            {-1, ControlKind::Label, "User　：", 166, 181, 48, 10, 0},
            {IDC_EDIT_USER, ControlKind::Edit, "", 216, 179, 100, 13, 0},
            {-1, ControlKind::Label, "Password　：", 166, 196, 48, 10, 0},
            {IDC_EDIT_PASSWORD, ControlKind::Edit, "", 216, 194, 100, 13, plat::gui::kPassword},
            {IDC_BTN_APPLY, ControlKind::PushButton, "適用(&M)", 150, 219, 54, 14, plat::gui::kDisabled},
            {IDC_BTN_SHOW, ControlKind::PushButton, "表示(&D)", 208, 219, 54, 14, 0},
            {IDCANCEL, ControlKind::PushButton, "閉じる(&C)", 266, 219, 56, 14, plat::gui::kDefault},
        };
        return d;
    }();
    return t;
}

DlgURLModify::DlgURLModify(plat::gui::Window* parent) : plat::gui::Dialog(Template(), parent) {
    // Typing in any editable field, toggling the reference box and opening a combo's drop-down
    // list all reach OnChanged. For the combos it is the opening of the list, not a change of
    // selection, that is bound.
    for (int id : {IDC_EDIT_URL, IDC_EDIT_TITLE, IDC_EDIT_COMMENT, IDC_EDIT_COUNT, IDC_EDIT_USER, IDC_EDIT_PASSWORD}) {
        Bind(id, plat::gui::EN_CHANGE, [this] { OnChanged(); });
    }
    Bind(IDC_CHK_REFERENCE, plat::gui::BN_CLICKED, [this] { OnChanged(); });
    for (int id : {IDC_CMB_ENCODING, IDC_CMB_BROWSER, IDC_CMB_GENRE}) {
        Bind(id, plat::gui::CBN_DROPDOWN, [this] { OnChanged(); });
    }
    Bind(IDC_BTN_PREV, plat::gui::BN_CLICKED, [this] { OnBtnprev(); });
    Bind(IDC_BTN_NEXT, plat::gui::BN_CLICKED, [this] { OnBtnnext(); });
    Bind(IDC_BTN_APPLY, plat::gui::BN_CLICKED, [this] { OnBtnapply(); });
    Bind(IDC_BTN_SHOW, plat::gui::BN_CLICKED, [this] { OnBtnshow(); });
    Bind(IDC_CHK_AUTH, plat::gui::BN_CLICKED, [this] { OnChkauth(); });
}

// The count is taken from the list's size at this call, and start is not checked here; ShowRecord
// ignores an index outside 0..count-1.
void DlgURLModify::SetURLList(FavoritesFile* file, FavoritesSetup* setup, URLDB* db, URLInfoArray* list, int start) {
    m_pFile = file;
    m_pSetup = setup;
    m_pURLDB = db;
    m_pList = list;
    m_nCount = list ? static_cast<int>(list->size()) : 0;
    m_nIndex = start;
}

// Clearing m_pList makes GetRecord read the database by position. The count is a snapshot of the
// database size at this call.
void DlgURLModify::SetURLDB(FavoritesFile* file, FavoritesSetup* setup, URLDB* db, int start) {
    m_pFile = file;
    m_pSetup = setup;
    m_pURLDB = db;
    m_pList = nullptr;
    m_nCount = db ? db->GetCount() : 0;
    m_nIndex = start;
}

// Reads the list when one was given, otherwise the database, and returns null when there is
// neither. Callers that read or change fields take URLDB::Guard around it.
URLInfo* DlgURLModify::GetRecord(int index) {
    if (m_pList) return URLDB::GetAtChecked(m_pList, index);
    return m_pURLDB ? m_pURLDB->GetAt(index) : nullptr;
}

// Keeps the flag and the Apply button in step; the template creates Apply disabled.
void DlgURLModify::SetModified(BOOL modified) {
    m_bModified = modified;
    EnableDlgItem(IDC_BTN_APPLY, modified != FALSE);
}

BOOL DlgURLModify::OnInitDialog() {
    using plat::gui::ComboBox;
    using plat::gui::Edit;
    // An item's position is the encoding kind stored for it: "自動判別" is 0 and "JIS" is 5.
    // ShowRecord selects by kind, and Apply stores the selected position.
    if (auto* encoding = Item<ComboBox>(IDC_CMB_ENCODING)) {
        encoding->ResetContent();
        for (const char* item : {"自動判別", "USASCII", "SHIFT-JIS", "EUC-JP", "UTF-8", "JIS"}) encoding->AddString(item);
    }
    // Character limits of the editable fields, for example 512 for the URL and 8 for the count.
    const struct {
        int id;
        std::size_t limit;
    } limits[] = {{IDC_EDIT_URL, 512},   {IDC_EDIT_TITLE, 64}, {IDC_EDIT_COMMENT, 64},
                  {IDC_EDIT_COUNT, 8},   {IDC_EDIT_USER, 64},  {IDC_EDIT_PASSWORD, 64}};
    for (const auto& l : limits) {
        if (auto* edit = Item<Edit>(l.id)) edit->SetLimitText(l.limit);
    }
    // The loop bound of 7 matches the seven ids listed here. Each of these edits gets a white
    // background through its entry in m_edits.
    const int colourEdits[] = {IDC_EDIT_COUNT,      IDC_EDIT_STATUS,  IDC_EDIT_ERRORS,    IDC_EDIT_REFERENCED,
                               IDC_EDIT_NORMAL,     IDC_EDIT_UPDATED, IDC_EDIT_REGISTERED};
    for (int i = 0; i < 7; ++i) {
        m_edits[i].SubclassDlgItem(colourEdits[i], this);
        m_edits[i].SetBkColor(0xFFFFFF);
    }
    // Item 0 is the standard browser, and item i+1 is program i of the setup. This matches
    // OnBtnshow, which runs program kind-1 for a kind above 0.
    if (auto* browser = Item<ComboBox>(IDC_CMB_BROWSER)) {
        browser->ResetContent();
        browser->AddString(kStandardBrowser);
        for (int i = 0; i < kBrowserPrograms; ++i) {
            const std::optional<std::string> title = m_pSetup ? m_pSetup->GetExecAppTitle(i) : std::nullopt;
            browser->AddString(title && !title->empty() ? *title : std::string(kStandardBrowser));
        }
    }
    FillGenreCombo(Item<ComboBox>(IDC_CMB_GENRE), m_pSetup, " %02d：全部");
    // Shows the start record given to SetURLList or SetURLDB.
    ShowRecord(m_nIndex);
    return TRUE;
}

void DlgURLModify::EnableAuthEdits(bool enable) {
    EnableDlgItem(IDC_EDIT_USER, enable);
    EnableDlgItem(IDC_EDIT_PASSWORD, enable);
}

void DlgURLModify::ShowRecord(int index) {
    // An out-of-range index leaves the controls as they are. Index 0 of 20 is shown as "Index ( 1
    // / 20 )".
    if (index < 0 || index >= m_nCount) return;
    SetDlgItemText(IDC_INDEX, plat::Format("Index ( %d / %d )", index + 1, m_nCount));
    // Copies of the fields, taken under the lock; the controls are filled
    // after it (their change notifications run our handlers).
    struct Shown {
        std::string url, title, comment, count, errors, status, registered, referenced, updated, normal;
        std::string user, password;
        int referenceFlag = 0, authFlag = 0, encoding = 0, browser = 0, genre = 0;
    } s;
    {
        URLDB::Guard guard;
        const URLInfo* record = GetRecord(index);
        // A missing record returns with the fields untouched and the lock released by the guard.
        if (!record) return;
        s.url = record->GetURL();
        s.title = record->GetTitle();
        s.comment = record->GetComment();
        s.count = record->GetReferenceCountText();
        s.errors = record->GetErrorCountText();
        s.status = record->GetStatusText();
        s.registered = record->GetRegisteredTimeText();
        s.referenced = record->GetReferenceTimeText();
        s.updated = record->GetUpdateTimeText();
        s.normal = record->GetNormalTimeText();
        s.user = record->GetUser();
        s.password = record->GetPassword();
        s.referenceFlag = record->GetReferenceFlag();
        s.authFlag = record->GetAuthFlag();
        s.encoding = record->GetEncodingKind();
        s.browser = record->GetBrowserKind();
        s.genre = record->GetGenre();
    }
    SetDlgItemText(IDC_EDIT_URL, s.url);
    SetDlgItemText(IDC_EDIT_TITLE, s.title);
    SetDlgItemText(IDC_EDIT_COMMENT, s.comment);
    SetDlgItemText(IDC_EDIT_COUNT, s.count);
    SetDlgItemText(IDC_EDIT_ERRORS, s.errors);
    SetDlgItemText(IDC_EDIT_STATUS, s.status);
    SetDlgItemText(IDC_EDIT_REGISTERED, s.registered);
    SetDlgItemText(IDC_EDIT_REFERENCED, s.referenced);
    SetDlgItemText(IDC_EDIT_UPDATED, s.updated);
    SetDlgItemText(IDC_EDIT_NORMAL, s.normal);
    CheckDlgButton(IDC_CHK_REFERENCE, s.referenceFlag != 0);
    CheckDlgButton(IDC_CHK_AUTH, s.authFlag != 0);
    EnableAuthEdits(s.authFlag != 0);
    SetDlgItemText(IDC_EDIT_USER, s.user);
    SetDlgItemText(IDC_EDIT_PASSWORD, s.password);
    // The baseline is read back from the controls after filling, so any truncation by the edit
    // limits is part of it. Changed compares against these texts.
    m_shown.clear();
    for (int id : {IDC_EDIT_URL, IDC_EDIT_TITLE, IDC_EDIT_COMMENT, IDC_EDIT_COUNT, IDC_EDIT_USER, IDC_EDIT_PASSWORD})
        m_shown[id] = GetDlgItemText(id);
    // A kind outside a combo's items leaves it without a selection, and
    // Apply then keeps the stored value.
    if (auto* combo = Item<plat::gui::ComboBox>(IDC_CMB_ENCODING)) combo->SetCurSel(s.encoding);
    if (auto* combo = Item<plat::gui::ComboBox>(IDC_CMB_BROWSER)) combo->SetCurSel(s.browser);
    if (auto* combo = Item<plat::gui::ComboBox>(IDC_CMB_GENRE)) combo->SetCurSel(s.genre);
    // Must come last: the SetDlgItemText calls above send change notifications to OnChanged, and
    // this clears whatever they set.
    SetModified(FALSE);
}

BOOL DlgURLModify::ConfirmDiscard() {
    // With nothing modified, it returns TRUE without asking. Otherwise "No" is the default button,
    // so Enter keeps the edits.
    if (!m_bModified) return TRUE;
    return plat::MessageBox("修正されています。破棄してもよろしいですか？", "修正チェック",
                            MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void DlgURLModify::OnBtnprev() {
    if (m_nCount <= 0 || !ConfirmDiscard()) return;
    // Wraps around: with 5 records, Prev from index 0 goes to 4.
    m_nIndex = m_nIndex > 0 ? m_nIndex - 1 : m_nCount - 1;
    ShowRecord(m_nIndex);
}

void DlgURLModify::OnBtnnext() {
    if (m_nCount <= 0 || !ConfirmDiscard()) return;
    // With 5 records, Next from index 4 goes to (4+1)%5 = 0.
    m_nIndex = (m_nIndex + 1) % m_nCount;
    ShowRecord(m_nIndex);
}

bool DlgURLModify::Changed(int id) const {
    const auto it = m_shown.find(id);
    // An id with no baseline, such as before any record is shown, counts as changed.
    return it == m_shown.end() || GetDlgItemText(id) != it->second;
}

int DlgURLModify::Selection(int id, int keep) const {
    const auto* combo = Item<plat::gui::ComboBox>(id);
    // No combo, or no selection (-1), gives back keep, the record's stored value.
    const int selected = combo ? combo->GetCurSel() : -1;
    return selected >= 0 ? selected : keep;
}

void DlgURLModify::OnBtnapply() {
    // A click with nothing modified does nothing.
    if (!m_bModified) return;
    // Checked before any text is read, so a vanished record is reported before validation
    // messages.
    if (!GetRecord(m_nIndex)) {
        Error("指定されたURL情報が存在しません。");
        return;
    }
    // Only what the user changed is read back, trimmed and checked; the rest
    // keeps the record's own value.
    const bool auth = IsDlgButtonChecked(IDC_CHK_AUTH);
    const bool urlChanged = Changed(IDC_EDIT_URL);
    const bool titleChanged = Changed(IDC_EDIT_TITLE);
    const bool commentChanged = Changed(IDC_EDIT_COMMENT);
    const bool userChanged = auth && Changed(IDC_EDIT_USER);
    const bool passwordChanged = auth && Changed(IDC_EDIT_PASSWORD);
    std::string user, password;
    if (userChanged) user = plat::TrimSpace(GetDlgItemText(IDC_EDIT_USER));
    if (passwordChanged) password = plat::TrimSpace(GetDlgItemText(IDC_EDIT_PASSWORD));
    std::string url;
    if (urlChanged) {
        url = plat::TrimSpace(GetDlgItemText(IDC_EDIT_URL));
        if (url.empty()) {
            Error("URLが入力されていません。");
            return;
        }
        if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) {
            Error("URLは、http://又はhttps://から始まる文字で入力してください。");
            return;
        }
    }
    const std::string title = titleChanged ? plat::TrimSpace(GetDlgItemText(IDC_EDIT_TITLE)) : std::string();
    const std::string comment = commentChanged ? plat::TrimSpace(GetDlgItemText(IDC_EDIT_COMMENT)) : std::string();
    // Unchanged fields are empty strings here and always pass the kana check.
    for (const std::string& text : {user, password, title, comment}) {
        if (EncodingString::HasHankakuKana(text)) {
            Error("半角カナ文字が使用されています。");
            return;
        }
    }
    // Empty when the field is unchanged or cleared, and the stored count is then kept. Otherwise
    // atoi turns "12" into 12, and text without leading digits into 0.
    const std::string count = Changed(IDC_EDIT_COUNT) ? plat::TrimSpace(GetDlgItemText(IDC_EDIT_COUNT)) : std::string();
    const bool referenceFlag = IsDlgButtonChecked(IDC_CHK_REFERENCE);

    // Both outcomes are decided under the guard, but their messages are shown after it is
    // released, so no message box runs while the lock is held.
    bool taken = false;
    bool gone = false;
    {
        URLDB::Guard guard;
        URLInfo* record = GetRecord(m_nIndex);
        // A URL edited and trimmed back to the stored spelling is not a rename.
        const bool renamed = record && urlChanged && record->GetURL() != url;
        if (!record) {
            gone = true;
        } else if (renamed && m_pURLDB) {
            // The database finds records by URL: another record of this URL
            // (or its slash twin) would make one of the two unreachable. The
            // new spelling may be one URL with the record itself and with
            // another record as well ("http://a" with "http://a/" and
            // "http://A/"), so every record of it is asked, not the first.
            URLInfoArray same;
            m_pURLDB->FindAll(url, &same);
            // Hits equal to the record itself are ignored; any other hit refuses the rename, and
            // no field is written at all.
            taken = std::any_of(same.begin(), same.end(), [&](const URLInfo* other) { return other != record; });
        }
        if (record && !taken) {
            if (titleChanged) record->SetTitle(title);
            if (commentChanged) record->SetComment(comment);
            if (!count.empty()) record->SetReferenceCount(std::atoi(count.c_str()));
            // The reference flag is always written from its box, changed or not.
            record->SetReferenceFlag(referenceFlag ? 1 : 0);
            if (auth) {
                // Example: the user "bob" is unchanged and the password is edited to "x". The user
                // stays "bob" and only the password is written. If the user is edited to empty,
                // the password is cleared as well and the auth flag ends up 0.
                if (!userChanged) user = record->GetUser();
                if (!passwordChanged) password = record->GetPassword();
                // A password without its user is dropped.
                if (user.empty()) password.clear();
                if (userChanged) record->SetUser(user);
                if (passwordChanged || user.empty()) record->SetPassword(password);
            }
            // The flag is set only when the box is checked and a user remains.
            record->SetAuthFlag(auth && !user.empty() ? 1 : 0);
            record->SetEncodingKind(Selection(IDC_CMB_ENCODING, record->GetEncodingKind()));
            record->SetBrowserKind(Selection(IDC_CMB_BROWSER, record->GetBrowserKind()));
            record->SetGenre(Selection(IDC_CMB_GENRE, record->GetGenre()));
            if (renamed && m_pURLDB) {
                // The records are kept sorted by URL: a copy under the new
                // URL takes the record's place at its sorted position.
                auto* moved = new URLInfo(*record);
                moved->SetURL(url);
                m_pURLDB->Delete(record);
                const int index = m_pURLDB->Add(moved, FALSE);
                // In list mode, the caller's slot at m_nIndex now points at the copy, and
                // m_onReplaced, when set, passes the index and the copy to the owner. In database
                // mode, m_nIndex follows the record to its new sorted position, and a negative
                // index leaves m_nIndex unchanged.
                if (m_pList) {
                    (*m_pList)[static_cast<std::size_t>(m_nIndex)] = moved;
                    if (m_onReplaced) m_onReplaced(m_nIndex, moved);
                } else if (index >= 0) {
                    m_nIndex = index;
                }
            } else if (renamed) {
                // Without a database there is no sorted order to keep, so the URL is changed in
                // place.
                record->SetURL(url);
            }
        }
    }
    if (gone) {
        Error("指定されたURL情報が存在しません。");
        return;
    }
    if (taken) {
        Error("指定されたURLは既に登録されています。");
        return;
    }
    // Success only: Apply is disabled again, and entry 2 of the close setting decides whether the
    // dialog ends with IDOK.
    SetModified(FALSE);
    if (m_pSetup && m_pSetup->GetCloseDialog(2)) EndDialog(IDOK);
}

void DlgURLModify::OnBtnshow() {
    std::string url;
    int kind = 0;
    {
        // The URL and browser kind are copied under the lock, and the program is launched after it
        // is released.
        URLDB::Guard guard;
        const URLInfo* record = GetRecord(m_nIndex);
        if (!record) return;
        url = record->GetURL();
        kind = record->GetBrowserKind();
    }
    const std::string target = m_pSetup ? m_pSetup->GetBrowseURL(url) : url;
    std::optional<std::string> program;
    if (kind > 0 && m_pSetup) program = m_pSetup->GetExecApp(kind - 1);
    // Kind 0, or a program path that is missing or empty, opens the URL through the dummy HTML
    // file.
    if (program && !program->empty()) {
        SystemCommand::HTMLFileExecution(*program, target);
    } else if (m_pFile) {
        SystemCommand::HTMLFileExecution(m_pFile->GetDummyHTMLPath(), target);
    }
    {
        // The record is fetched again by index under a new lock before its use is counted and the
        // database's lists are updated.
        URLDB::Guard guard;
        if (URLInfo* record = GetRecord(m_nIndex)) {
            record->CountUse();
            if (m_pURLDB) m_pURLDB->UpdateLists(record);
        }
    }
    // Refills every control from the record, showing the new counts and clearing the modified
    // state, so unapplied edits on screen are replaced.
    ShowRecord(m_nIndex);
    if (m_pSetup && m_pSetup->GetCloseDialog(2)) EndDialog(IDOK);
}

void DlgURLModify::OnChkauth() {
    // Marks the record modified directly, because the check box is bound only here and not to
    // OnChanged. The warning appears only when the box becomes checked.
    const bool checked = IsDlgButtonChecked(IDC_CHK_AUTH);
    EnableAuthEdits(checked);
    SetModified(TRUE);
    if (checked) {
        plat::MessageBox("本設定はユーザー／パスワードに対して簡易の暗号化しか行っていないので\n"
                         "セキュリティ上問題が発生するかも知れません。\nご承知の上本機能をご使用ください。\n",
                         "セキュリティ警告", MB_OK);
    }
}

void DlgURLModify::OnCancel() {
    // With unapplied edits, answering "No" keeps the dialog open.
    if (!ConfirmDiscard()) return;
    EndDialog(IDCANCEL);
}

BOOL DlgURLModify::OnHelpInfo(int controlId) {
    // Positive ids other than 9 get this dialog's help topic; everything else goes to the base
    // dialog.
    if (controlId > 0 && controlId != 9) {
        plat::gui::AppHelp(0x20000 + IDD, plat::gui::HELP_CONTEXT);
        return TRUE;
    }
    return plat::gui::Dialog::OnHelpInfo(controlId);
}
