/*
 * Drives the URL editor dialog through its real modal loop over a three-record list, covering
 * browsing, change tracking, validation, apply, renames, launching and help. RunEditor queues each
 * test's actions on a zero-delay timer so they run inside DoModal's loop, then cancels the dialog
 * if the actions left it open. Every test passes the world's file, setup, database and a page
 * array through SetURLList before running, and reads records afterwards under URLDB::Guard.
 * MessageBoxRecorder captures each message box shown during its lifetime and, where answers are
 * queued, replies with them in the order they were queued.
 */
#include "DlgURLModify.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ListTestSupport.h"
#include "library/StoreFixture.h"
#include "platform/files.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/message_box.h"

namespace {

using plat::gui::ComboBox;
using plat::gui::Edit;
using plat::gui::MessageBoxRecorder;
using vtltest::ListWorld;

// Runs the editor with act done once it shows; ends it unless act did.
int RunEditor(DlgURLModify& dialog, const std::function<void()>& act) {
    // A zero-delay single shot fires only once DoModal has entered its event loop, so act sees the
    // shown dialog; without the IDCANCEL fallback, a test whose actions leave the dialog open
    // would never get past DoModal.
    QTimer::singleShot(0, [&] {
        act();
        if (!dialog.HasEnded()) dialog.EndDialog(IDCANCEL);
    });
    // Returns the code the dialog ended with: IDCANCEL from the fallback, or whatever act caused,
    // such as IDOK from an apply that closes the dialog.
    return dialog.DoModal();
}

// Setting text through the control counts as a user edit: the tests rely on it enabling Apply.
void Type(DlgURLModify& dialog, int id, const std::string& text) { dialog.Item<Edit>(id)->SetText(text); }
// click() emits the button's signals as a real press would, so the dialog's own handlers run.
void Click(DlgURLModify& dialog, int id) { dialog.Item<QAbstractButton>(id)->click(); }
// The Apply button's enabled state is how these tests observe whether edits are pending.
bool ApplyEnabled(DlgURLModify& dialog) { return dialog.GetDlgItem(DlgURLModify::IDC_BTN_APPLY)->isEnabled(); }

class Editor : public ::testing::Test {
protected:
    // Three records in URL order a < m < z, with statuses 200, 404 and 0; page holds them in that
    // order, so index 1 is m, the record most tests edit, and a and z serve as its neighbours for
    // wrap-around and duplicate checks.
    void SetUp() override {
        a = world.Add({"http://www.a.jp/", "エー", 200});
        m = world.Add({"http://www.m.jp/", "エム", 404});
        z = world.Add({"http://www.z.jp/", "ゼット", 0});
        page = {a, m, z};
    }
    ListWorld world;
    URLInfo* a = nullptr;
    URLInfo* m = nullptr;
    URLInfo* z = nullptr;
    URLInfoArray page;
};

TEST_F(Editor, BrowsesThePageWrappingAroundAtBothEnds) {
    MessageBoxRecorder boxes;
    DlgURLModify dialog;
    // Starting at index 0 shows a; the index label counts from one.
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 0);
    RunEditor(dialog, [&] {
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_INDEX), "Index ( 1 / 3 )");
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_EDIT_URL), "http://www.a.jp/");
        EXPECT_FALSE(ApplyEnabled(dialog)) << "showing a record is no change";
        // Prev from the first record wraps to the last, giving 3 / 3.
        Click(dialog, DlgURLModify::IDC_BTN_PREV);
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_INDEX), "Index ( 3 / 3 )");
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_EDIT_TITLE), "ゼット");
        Click(dialog, DlgURLModify::IDC_BTN_NEXT);
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_EDIT_URL), "http://www.a.jp/");
        // From a, Next reaches m, whose status 404 is shown as text.
        Click(dialog, DlgURLModify::IDC_BTN_NEXT);
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_EDIT_STATUS), "404");
    });
    EXPECT_EQ(boxes.Count(), 0u);

    URLInfoArray one = {m};
    DlgURLModify single;
    // With one record, Next and Prev both wrap onto that record, so the label stays 1 / 1.
    single.SetURLList(&world.file, &world.setup, &world.db, &one, 0);
    RunEditor(single, [&] {
        Click(single, DlgURLModify::IDC_BTN_NEXT);
        Click(single, DlgURLModify::IDC_BTN_PREV);
        EXPECT_EQ(single.GetDlgItemText(DlgURLModify::IDC_INDEX), "Index ( 1 / 1 )");
    });
}

TEST_F(Editor, PendingChangesAreKeptUnlessTheUserDropsThem) {
    MessageBoxRecorder boxes;
    // The first discard question is answered No and the second Yes.
    boxes.Answer(IDNO);
    boxes.Answer(IDYES);
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
    RunEditor(dialog, [&] {
        Type(dialog, DlgURLModify::IDC_EDIT_TITLE, "書きかけ");
        EXPECT_TRUE(ApplyEnabled(dialog));
        // With an edit pending, Next asks first; No keeps the dialog on m and keeps the typed
        // title.
        Click(dialog, DlgURLModify::IDC_BTN_NEXT);  // No
        EXPECT_EQ(dialog.GetIndex(), 1);
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_EDIT_TITLE), "書きかけ");
        // Yes drops the edit and moves to z, which opens with nothing pending.
        Click(dialog, DlgURLModify::IDC_BTN_NEXT);  // Yes
        EXPECT_EQ(dialog.GetIndex(), 2);
        EXPECT_FALSE(ApplyEnabled(dialog));
    });
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Entries()[0].caption, "修正チェック");
    // The question's default is the second button, No, so accepting the default keeps the edits.
    EXPECT_EQ(boxes.Entries()[0].style, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2));
    URLDB::Guard guard;
    // The dropped title was never written to m.
    EXPECT_EQ(m->GetTitle(), "エム");
}

TEST_F(Editor, RefusedAppliesLeaveTheRecordAsItWas) {
    struct Case {
        const char* name;
        std::function<void(DlgURLModify&)> edit;
        std::string message;
    };
    // Each case breaks one rule on top of a valid title and count edit. The capitals case shows
    // the scheme check is case-sensitive, and the last two show that a clash with another record
    // is found both for the exact URL and for one with the host in capitals and no trailing slash.
    const std::vector<Case> cases = {
        {"empty URL", [](DlgURLModify& d) { Type(d, DlgURLModify::IDC_EDIT_URL, "   "); }, "URLが入力されていません。"},
        {"other scheme", [](DlgURLModify& d) { Type(d, DlgURLModify::IDC_EDIT_URL, "ftp://www.m.jp/"); },
         "URLは、http://又はhttps://から始まる文字で入力してください。"},
        {"scheme in capitals", [](DlgURLModify& d) { Type(d, DlgURLModify::IDC_EDIT_URL, "HTTP://www.m.jp/"); },
         "URLは、http://又はhttps://から始まる文字で入力してください。"},
        {"half-width kana title", [](DlgURLModify& d) { Type(d, DlgURLModify::IDC_EDIT_TITLE, "ｶﾅ"); },
         "半角カナ文字が使用されています。"},
        {"half-width kana comment", [](DlgURLModify& d) { Type(d, DlgURLModify::IDC_EDIT_COMMENT, "ｺﾒﾝﾄ"); },
         "半角カナ文字が使用されています。"},
        {"half-width kana user",
         [](DlgURLModify& d) {
             // The user and password fields are enabled only while the auth box is checked, so it
             // is clicked first.
             Click(d, DlgURLModify::IDC_CHK_AUTH);
             Type(d, DlgURLModify::IDC_EDIT_USER, "ﾕｰｻﾞ");
         },
         "半角カナ文字が使用されています。"},
        {"half-width kana password",
         [](DlgURLModify& d) {
             Click(d, DlgURLModify::IDC_CHK_AUTH);
             // A valid user is typed so that only the password breaks the rule.
             Type(d, DlgURLModify::IDC_EDIT_USER, "user");
             Type(d, DlgURLModify::IDC_EDIT_PASSWORD, "ﾊﾟｽ");
         },
         "半角カナ文字が使用されています。"},
        {"URL of another record", [](DlgURLModify& d) { Type(d, DlgURLModify::IDC_EDIT_URL, "http://www.z.jp/"); },
         "指定されたURLは既に登録されています。"},
        {"slash twin of another record",
         [](DlgURLModify& d) { Type(d, DlgURLModify::IDC_EDIT_URL, "http://WWW.A.JP"); },
         "指定されたURLは既に登録されています。"},
    };
    for (const Case& c : cases) {
        MessageBoxRecorder boxes;
        DlgURLModify dialog;
        dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
        RunEditor(dialog, [&] {
            Type(dialog, DlgURLModify::IDC_EDIT_TITLE, "新しい題名");
            Type(dialog, DlgURLModify::IDC_EDIT_COUNT, "77");
            c.edit(dialog);
            // A refused apply leaves Apply enabled: the edits are still pending, not discarded.
            Click(dialog, DlgURLModify::IDC_BTN_APPLY);
            EXPECT_TRUE(ApplyEnabled(dialog)) << c.name << ": the edits stay pending";
        });
        const std::vector<MessageBoxRecorder::Entry> entries = boxes.Entries();
        ASSERT_FALSE(entries.empty()) << c.name;
        // Only the last box is compared, because checking the auth box raises a security warning
        // before the error.
        EXPECT_EQ(entries.back().text, c.message) << c.name;
        EXPECT_EQ(entries.back().caption, "URL情報エラー") << c.name;
        URLDB::Guard guard;
        // Nothing is partly written: the same object stays at page[1], its URL, title, count and
        // auth flag are unchanged, and the database still holds exactly the three URLs.
        EXPECT_EQ(page[1], m) << c.name;
        EXPECT_EQ(m->GetURL(), "http://www.m.jp/") << c.name;
        EXPECT_EQ(m->GetTitle(), "エム") << c.name;
        EXPECT_EQ(m->GetReferenceCount(), 0) << c.name;
        EXPECT_EQ(m->GetAuthFlag(), 0) << c.name;
        EXPECT_EQ(world.Urls(), (std::vector<std::string>{"http://www.a.jp/", "http://www.m.jp/", "http://www.z.jp/"}));
    }
}

TEST_F(Editor, ApplyTrimsAndWritesEveryEditableField) {
    MessageBoxRecorder boxes;
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
    RunEditor(dialog, [&] {
        // Blanks around the URL are trimmed, so it equals m's own URL and the record object is
        // kept.
        Type(dialog, DlgURLModify::IDC_EDIT_URL, "  http://www.m.jp/  ");
        Type(dialog, DlgURLModify::IDC_EDIT_TITLE, " 題名 ");
        Type(dialog, DlgURLModify::IDC_EDIT_COMMENT, "説明");
        Type(dialog, DlgURLModify::IDC_EDIT_COUNT, "0");
        dialog.Item<ComboBox>(DlgURLModify::IDC_CMB_ENCODING)->SetCurSel(3);
        dialog.Item<ComboBox>(DlgURLModify::IDC_CMB_GENRE)->SetCurSel(4);
        Click(dialog, DlgURLModify::IDC_CHK_REFERENCE);
        Click(dialog, DlgURLModify::IDC_BTN_APPLY);
        // A successful apply clears the pending state.
        EXPECT_FALSE(ApplyEnabled(dialog));
    });
    EXPECT_EQ(boxes.Count(), 0u);
    URLDB::Guard guard;
    EXPECT_EQ(page[1], m) << "an unchanged URL keeps the record itself";
    EXPECT_EQ(m->GetTitle(), "題名");
    EXPECT_EQ(m->GetComment(), "説明");
    EXPECT_EQ(m->GetEncodingKind(), 3);
    EXPECT_EQ(m->GetGenre(), 4);
    EXPECT_EQ(m->GetReferenceFlag(), 0);
    EXPECT_EQ(m->GetStatus(), 404) << "read-only fields are never written back";
}

TEST_F(Editor, ReferenceCountIsKeptWhenItsFieldIsEmpty) {
    {
        URLDB::Guard guard;
        m->SetReferenceCount(9);
    }
    // Each pair is the typed count and the count then stored: an empty field keeps 9, while 0 and
    // 123 are written as typed.
    for (const auto& c : std::vector<std::pair<std::string, int>>{{"", 9}, {"0", 0}, {"123", 123}}) {
        DlgURLModify dialog;
        dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
        RunEditor(dialog, [&] {
            Type(dialog, DlgURLModify::IDC_EDIT_COUNT, c.first);
            Click(dialog, DlgURLModify::IDC_BTN_APPLY);
        });
        URLDB::Guard guard;
        EXPECT_EQ(m->GetReferenceCount(), c.second) << "'" << c.first << "'";
        // Reset to 9 so that every case starts from the same stored count.
        m->SetReferenceCount(9);
    }
}

TEST_F(Editor, UserAndPasswordRules) {
    {
        URLDB::Guard guard;
        // m starts with auth on and a stored user and password, so the dialog opens with the user
        // field enabled.
        m->SetAuthFlag(1);
        m->SetUser("user");
        m->SetPassword("secret");
    }
    MessageBoxRecorder boxes;
    {
        // Unchecking clears the flag but keeps what is stored.
        DlgURLModify dialog;
        dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
        RunEditor(dialog, [&] {
            EXPECT_TRUE(dialog.GetDlgItem(DlgURLModify::IDC_EDIT_USER)->isEnabled());
            Click(dialog, DlgURLModify::IDC_CHK_AUTH);
            EXPECT_FALSE(dialog.GetDlgItem(DlgURLModify::IDC_EDIT_USER)->isEnabled());
            Click(dialog, DlgURLModify::IDC_BTN_APPLY);
        });
        URLDB::Guard guard;
        EXPECT_EQ(m->GetAuthFlag(), 0);
        EXPECT_EQ(m->GetUser(), "user");
        EXPECT_EQ(m->GetPassword(), "secret");
    }
    EXPECT_EQ(boxes.Count(), 0u) << "no warning when the box is unchecked";
    {
        // Checking it warns; an empty user stores no user, no password and
        // no flag.
        DlgURLModify dialog;
        dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
        RunEditor(dialog, [&] {
            // Checking the box raises the security warning, which is the only box in this run.
            Click(dialog, DlgURLModify::IDC_CHK_AUTH);
            Type(dialog, DlgURLModify::IDC_EDIT_USER, "  ");
            Type(dialog, DlgURLModify::IDC_EDIT_PASSWORD, "pw");
            Click(dialog, DlgURLModify::IDC_BTN_APPLY);
        });
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Entries()[0].caption, "セキュリティ警告");
        URLDB::Guard guard;
        EXPECT_EQ(m->GetAuthFlag(), 0);
        EXPECT_EQ(m->GetUser(), "");
        EXPECT_EQ(m->GetPassword(), "");
    }
    {
        DlgURLModify dialog;
        dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
        RunEditor(dialog, [&] {
            Click(dialog, DlgURLModify::IDC_CHK_AUTH);
            // Blanks around both the user and the password are trimmed before they are stored.
            Type(dialog, DlgURLModify::IDC_EDIT_USER, " 利用者 ");
            Type(dialog, DlgURLModify::IDC_EDIT_PASSWORD, " pw ");
            Click(dialog, DlgURLModify::IDC_BTN_APPLY);
        });
        URLDB::Guard guard;
        EXPECT_EQ(m->GetAuthFlag(), 1);
        EXPECT_EQ(m->GetUser(), "利用者");
        EXPECT_EQ(m->GetPassword(), "pw");
    }
}

TEST_F(Editor, ChangedUrlMovesTheRecordToItsSortedPlace) {
    MessageBoxRecorder boxes;
    std::vector<std::pair<int, URLInfo*>> replaced;
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
    // The handler receives the page index and the record that took the old one's place; it is
    // called only when the URL changes.
    dialog.SetReplacedHandler([&](int index, URLInfo* record) { replaced.emplace_back(index, record); });
    RunEditor(dialog, [&] {
        Type(dialog, DlgURLModify::IDC_EDIT_URL, "http://www.zz.jp/");
        Type(dialog, DlgURLModify::IDC_EDIT_TITLE, "移動");
        Click(dialog, DlgURLModify::IDC_BTN_APPLY);
        // Browsing goes on over the same page entries.
        Click(dialog, DlgURLModify::IDC_BTN_NEXT);
        Click(dialog, DlgURLModify::IDC_BTN_PREV);
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_EDIT_URL), "http://www.zz.jp/");
    });
    EXPECT_EQ(boxes.Count(), 0u);
    // zz sorts after z, and m is gone from the list.
    EXPECT_EQ(world.Urls(), (std::vector<std::string>{"http://www.a.jp/", "http://www.z.jp/", "http://www.zz.jp/"}));
    URLDB::Guard guard;
    URLInfo* moved = world.db.FindURL("http://www.zz.jp/");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetTitle(), "移動");
    EXPECT_EQ(moved->GetStatus(), 404) << "the record keeps what it knew";
    EXPECT_EQ(world.db.FindURL("http://www.m.jp/"), nullptr);
    EXPECT_EQ(page[1], moved);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0], std::make_pair(1, moved));
}

TEST_F(Editor, UrlMayBecomeItsOwnSlashTwin) {
    MessageBoxRecorder boxes;
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
    RunEditor(dialog, [&] {
        // Dropping the trailing slash gives a URL that matches only m itself, so no clash is
        // reported and the new spelling is stored.
        Type(dialog, DlgURLModify::IDC_EDIT_URL, "http://www.m.jp");
        Click(dialog, DlgURLModify::IDC_BTN_APPLY);
    });
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(world.Urls(), (std::vector<std::string>{"http://www.a.jp/", "http://www.m.jp", "http://www.z.jp/"}));
}

TEST_F(Editor, UrlThatIsOneURLWithAnotherRecordBesideItsOwnTwinIsRefused) {
    // "http://www.m.jp" is one URL with the record itself ("http://www.m.jp/")
    // and with "http://WWW.M.JP/", which is not one URL with the record: the
    // change would leave two records that one load makes one.
    URLInfo* capitals = world.Add({"http://WWW.M.JP/", "大文字", 200});
    ASSERT_NE(capitals, nullptr);
    MessageBoxRecorder boxes;
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
    RunEditor(dialog, [&] {
        Type(dialog, DlgURLModify::IDC_EDIT_URL, "http://www.m.jp");
        Type(dialog, DlgURLModify::IDC_EDIT_TITLE, "新しい題名");
        Click(dialog, DlgURLModify::IDC_BTN_APPLY);
    });
    const std::vector<MessageBoxRecorder::Entry> entries = boxes.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, "指定されたURLは既に登録されています。");
    // The refused rename leaves all four URLs in place.
    ASSERT_EQ(world.Urls(), (std::vector<std::string>{"http://WWW.M.JP/", "http://www.a.jp/", "http://www.m.jp/",
                                                      "http://www.z.jp/"}));
    URLDB::Guard guard;
    EXPECT_EQ(page[1], m);
    EXPECT_EQ(world.db.FindURL("http://www.m.jp/"), m);
    EXPECT_EQ(m->GetTitle(), "エム");
    EXPECT_EQ(capitals->GetTitle(), "大文字");
}

TEST_F(Editor, DropDownWithoutSelectionKeepsTheStoredValue) {
    {
        URLDB::Guard guard;
        m->SetEncodingKind(9);  // as a hand-edited file may have it
        m->SetGenre(12);
    }
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
    RunEditor(dialog, [&] {
        // A stored value with no matching entry leaves the combo with no selection (-1); apply
        // then keeps 9 and 12 instead of writing a selection.
        EXPECT_EQ(dialog.Item<ComboBox>(DlgURLModify::IDC_CMB_ENCODING)->GetCurSel(), -1);
        Type(dialog, DlgURLModify::IDC_EDIT_TITLE, "題名");
        Click(dialog, DlgURLModify::IDC_BTN_APPLY);
    });
    URLDB::Guard guard;
    EXPECT_EQ(m->GetTitle(), "題名");
    EXPECT_EQ(m->GetEncodingKind(), 9);
    EXPECT_EQ(m->GetGenre(), 12);
}

TEST_F(Editor, OpeningAListCountsAsAChange) {
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 0);
    RunEditor(dialog, [&] {
        auto* genre = dialog.Item<ComboBox>(DlgURLModify::IDC_CMB_GENRE);
        // The genre list has ten entries, labelled with two-digit numbers.
        EXPECT_EQ(genre->GetCount(), 10);
        EXPECT_EQ(genre->GetLBText(0), " 01：全部");
        EXPECT_EQ(genre->GetLBText(1), " 02：未登録");
        EXPECT_EQ(dialog.Item<ComboBox>(DlgURLModify::IDC_CMB_BROWSER)->GetLBText(1), "標準ブラウザ");
        // Showing and hiding the popup without choosing an item still counts as an edit.
        genre->showPopup();
        genre->hidePopup();
        EXPECT_TRUE(ApplyEnabled(dialog));
    });
}

TEST_F(Editor, ShowOpensTheStoredUrlWithItsProgramAndDropsTheEdits) {
    const std::string program = world.work.file("browser");
    // Writes a minimal shell script and makes it executable, so it can be set as the program for
    // exec app slot 1.
    vtltest::WriteFileBytes(program, "#!/bin/sh\n");
    ASSERT_TRUE(plat::SetFileMode(program, 0755));
    // Slot 1 appears as browser combo item 2, and m's browser kind 2 selects it.
    world.setup.SetExecApp(1, "ブラウザ２", program);
    {
        URLDB::Guard guard;
        m->SetBrowserKind(2);
    }
    vtltest::LaunchRecorder launches;
    MessageBoxRecorder boxes;
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 1);
    RunEditor(dialog, [&] {
        EXPECT_EQ(dialog.Item<ComboBox>(DlgURLModify::IDC_CMB_BROWSER)->GetLBText(2), "ブラウザ２");
        Type(dialog, DlgURLModify::IDC_EDIT_URL, "http://www.other.jp/");
        // Show opens m's stored URL rather than the typed one and reloads the record: the typed
        // URL is dropped, the count shows 1, and nothing is pending.
        Click(dialog, DlgURLModify::IDC_BTN_SHOW);
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_EDIT_URL), "http://www.m.jp/");
        EXPECT_EQ(dialog.GetDlgItemText(DlgURLModify::IDC_EDIT_COUNT), "1");
        EXPECT_FALSE(ApplyEnabled(dialog));
    });
    EXPECT_EQ(boxes.Count(), 0u) << "no discard question on close after showing";
    ASSERT_EQ(launches.launches.size(), 1u);
    // The launch gets the program path followed by the stored URL.
    EXPECT_EQ(launches.launches[0], (std::vector<std::string>{program, "http://www.m.jp/"}));
    URLDB::Guard guard;
    // Showing raises m's stored reference count from 0 to 1.
    EXPECT_EQ(m->GetReferenceCount(), 1);
}

TEST_F(Editor, ClosesAfterApplyWhenTheSettingSaysSo) {
    // With close-dialog setting 2 on, a successful apply ends the dialog with IDOK.
    world.setup.SetCloseDialog(2, TRUE);
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 0);
    const int result = RunEditor(dialog, [&] {
        Type(dialog, DlgURLModify::IDC_EDIT_TITLE, "閉じる");
        Click(dialog, DlgURLModify::IDC_BTN_APPLY);
    });
    EXPECT_EQ(result, IDOK);
}

}  // namespace

namespace {

TEST_F(Editor, HelpComesForItsControls) {
    std::vector<DWORD> topics;
    // The handler records each help data value; it is reset to nullptr afterwards so that later
    // code does not call into this test's vector.
    plat::gui::SetHelpHandler([&](DWORD data, UINT) { topics.push_back(data); });
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 0);
    RunEditor(dialog, [&] {
        // Only a known control gives help and returns true; ids 0 and 9 return false and make no
        // call, so exactly one topic is recorded.
        EXPECT_TRUE(dialog.OnHelpInfo(DlgURLModify::IDC_EDIT_URL));
        EXPECT_FALSE(dialog.OnHelpInfo(0));
        EXPECT_FALSE(dialog.OnHelpInfo(9));
    });
    plat::gui::SetHelpHandler(nullptr);
    EXPECT_EQ(topics, std::vector<DWORD>{0x20536});
}

}  // namespace

namespace {

// With the page-text store open, as in Vantelo: the copy that takes a
// renamed record's place keeps its page text, and the old text goes.
TEST(EditorWithStore, AMovedRecordKeepsItsPageText) {
    // Keeps the page-text store open for the length of this test.
    vtltest::StoreScope store(true);
    ListWorld world;
    URLInfo* m = world.Add({"http://www.m.jp/", "エム", 200});
    {
        URLDB::Guard guard;
        // Gives m page text before the rename.
        m->SetHttpBody("本文のテキスト", FALSE);
    }
    URLInfoArray page = {m};
    MessageBoxRecorder boxes;
    DlgURLModify dialog;
    dialog.SetURLList(&world.file, &world.setup, &world.db, &page, 0);
    RunEditor(dialog, [&] {
        Type(dialog, DlgURLModify::IDC_EDIT_URL, "http://www.n.jp/");
        Click(dialog, DlgURLModify::IDC_BTN_APPLY);
    });
    EXPECT_EQ(boxes.Count(), 0u);
    URLDB::Guard guard;
    // Still one record: the rename replaced m rather than adding a record beside it.
    ASSERT_EQ(world.db.GetCount(), 1);
    URLInfo* moved = world.db.FindURL("http://www.n.jp/");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(page[0], moved);
    EXPECT_EQ(moved->GetHttpBody(), "本文のテキスト");
    EXPECT_EQ(moved->GetTitle(), "エム");
}

}  // namespace
