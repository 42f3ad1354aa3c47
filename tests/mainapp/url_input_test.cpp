// The registration dialog: how a typed URL is prepared, registering alone
// and with a collection, the comment and the browser option.
#include "DlgURLInput.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <string>
#include <tuple>
#include <vector>

#include "DlgURLFind.h"
#include "DlgURLNavi.h"
#include "Log.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtTestApp.h"
#include "UrlDialogFixture.h"

namespace {

TEST(DlgURLInputURL, PreparationTable) {
    const struct Row {
        std::string input, url;
    } rows[] = {
        {"", ""},
        {"  \t", ""},
        {"　 　", ""},
        {"www.example.jp/", "http://www.example.jp/"},
        {" 　https://secure.example/a　", "https://secure.example/a"},
        {"http://plain.example/", "http://plain.example/"},
        // Only "http" at the very start counts, in lower case.
        {"HTTP://upper.example/", "http://HTTP://upper.example/"},
        {"see http://later.example/", "http://see http://later.example/"},
        // "ａ" ends in 0x81 and "@" is 0x40: no full-width space between them.
        {"ａ@b.example", "http://ａ@b.example"},
    };
    for (const Row& r : rows) EXPECT_EQ(DlgURLInput::PrepareURL(r.input), r.url) << r.input;
}

// Registration closes its dialog (slot 1), the browser option starts off, no proxy is used and the
// access-denied setting is 0.
class DlgURLInputTest : public vtltest::UrlDialogTest {
protected:
    DlgURLInputTest() {
        setup.SetCloseDialog(1, TRUE);
        setup.SetBrowsingUrlInput(FALSE);
        setup.SetUseProxy(FALSE);
        setup.SetAccessDenied(0);
        setup.SetCloseDialogUrlNavi(TRUE);
    }
    // A value snapshot of one record, so a test can compare the state before and after as one
    // object.
    struct Stored {
        bool found = false;
        std::string title, comment;
        int genre = 0, errors = 0, uses = 0, status = 0;
        bool operator==(const Stored& o) const {
            return found == o.found && title == o.title && comment == o.comment && genre == o.genre &&
                   errors == o.errors && uses == o.uses && status == o.status;
        }
    };
    // A missing URL gives the default snapshot, with found false and empty fields.
    Stored Record(const std::string& url) {
        URLDB::Guard guard;
        Stored s;
        const URLInfo* r = db.FindURL(url);
        if (!r) return s;
        s = Stored{true, r->GetTitle(), r->GetComment(), r->GetGenre(), r->GetErrorCount(), r->GetReferenceCount(),
                   r->GetStatus()};
        return s;
    }
    void Click(DlgURLInput& dlg, int id) { dlg.Item<QAbstractButton>(id)->click(); }
};

// The browser option follows the setting. The comment box starts unchecked, with its field
// disabled, and toggling the box enables or disables the field. Genre index 0 reads "全部(自動引継)",
// and genre 3's name appears at index 3 as " 04".
TEST_F(DlgURLInputTest, OpensWithTheSettingAndTheCommentOff) {
    setup.SetBrowsingUrlInput(TRUE);
    setup.SetGenre(3, "趣味", TRUE);
    DlgURLInput dlg(&setup, &file, &db);
    bool browsing = false, comment = true, commentEnabled = true;
    std::vector<std::string> genres;
    RunWith(dlg, [&] {
        browsing = dlg.IsDlgButtonChecked(DlgURLInput::IDC_CHKBROWSING);
        comment = dlg.IsDlgButtonChecked(DlgURLInput::IDC_CHKCOMMENT);
        commentEnabled = dlg.GetDlgItem(DlgURLInput::IDC_COMMENT)->isEnabled();
        const auto* combo = dlg.Item<plat::gui::ComboBox>(DlgURLInput::IDC_GENRE);
        for (int i : {0, 1, 3}) genres.push_back(combo->GetLBText(i));
        Click(dlg, DlgURLInput::IDC_CHKCOMMENT);
        EXPECT_TRUE(dlg.GetDlgItem(DlgURLInput::IDC_COMMENT)->isEnabled());
        EXPECT_TRUE(dlg.IsDlgButtonChecked(DlgURLInput::IDC_CHKCOMMENT));
        Click(dlg, DlgURLInput::IDC_CHKCOMMENT);
        EXPECT_FALSE(dlg.GetDlgItem(DlgURLInput::IDC_COMMENT)->isEnabled());
    });
    EXPECT_TRUE(browsing);
    EXPECT_FALSE(comment);
    EXPECT_FALSE(commentEnabled);
    EXPECT_EQ(genres, (std::vector<std::string>{" 01：全部(自動引継)", " 02：未登録", " 04：趣味"}));
}

TEST_F(DlgURLInputTest, RegisterOnlyAddsTheURLWithItsScheme) {
    DlgURLInput dlg(&setup, &file, &db);
    const int result = RunWith(dlg, [&] {
        dlg.SetDlgItemText(DlgURLInput::IDC_URL, "　new.example/page ");
        Click(dlg, DlgURLInput::IDC_BTNREGISTER);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Record("http://new.example/page").found);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Vantelo|URLの登録が完了しました。"});
    EXPECT_TRUE(launcher.launches.empty()) << "the browser option is off";
}

// Registering a URL already stored shows the same completion box but changes nothing: the typed
// comment and genre 5 are ignored, the count stays, and every stored field matches the snapshot.
TEST_F(DlgURLInputTest, RegisterOnlyLeavesAnExistingRecordAsItWas) {
    {
        auto* record = new URLInfo("http://known.example/");
        record->SetTitle("既知");
        record->SetComment("大事なメモ");
        record->SetGenre(3);
        record->SetErrorCount(2);
        record->SetReferenceCount(7);
        record->SetStatus(200);
        db.Add(record, FALSE);
    }
    const Stored before = Record("http://known.example/");
    const int count = db.GetCount();
    setup.SetCloseDialog(1, FALSE);
    DlgURLInput dlg(&setup, &file, &db);
    const int result = RunWith(dlg, [&] {
        dlg.SetDlgItemText(DlgURLInput::IDC_URL, "http://known.example/");
        Click(dlg, DlgURLInput::IDC_CHKCOMMENT);
        dlg.SetDlgItemText(DlgURLInput::IDC_COMMENT, "無視される");
        dlg.Item<plat::gui::ComboBox>(DlgURLInput::IDC_GENRE)->SetCurSel(5);
        Click(dlg, DlgURLInput::IDC_BTNREGISTER);
    });
    EXPECT_EQ(result, -2) << "CLOSEDIALOG_URLINPUT is off";
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Vantelo|URLの登録が完了しました。"});
    EXPECT_EQ(db.GetCount(), count);
    EXPECT_TRUE(Record("http://known.example/") == before);
}

// "http://Example.com/" and "http://example.com/" are two URLs, and
// "http://example.com" is one URL with each: registering it leaves one
// record (the merge logged with both spellings), which a save and a load
// give back as it was, and a second save writes the same bytes.
TEST_F(DlgURLInputTest, RegisteringASpellingOfTwoRecordsLeavesOneThatLoadsBack) {
    for (const auto& [url, title, comment] :
         {std::tuple<const char*, const char*, const char*>{"http://Example.com/", "first", "note A"},
          {"http://example.com/", "second", "note B"}}) {
        auto* record = new URLInfo(url);
        record->SetTitle(title);
        record->SetComment(comment);
        db.Add(record, FALSE);
    }
    ASSERT_EQ(db.GetCount(), 2);
    DlgURLInput dlg(&setup, &file, &db);
    RunWith(dlg, [&] {
        dlg.SetDlgItemText(DlgURLInput::IDC_URL, "http://example.com");
        Click(dlg, DlgURLInput::IDC_BTNREGISTER);
    });
    ASSERT_EQ(db.GetCount(), 1);
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    EXPECT_TRUE(log.find("まとめました。(http://Example.com/) (http://example.com/)") != std::string::npos ||
                log.find("まとめました。(http://example.com/) (http://Example.com/)") != std::string::npos)
        << log;
    std::string path = folder.file("urldb.db");
    ASSERT_TRUE(file.Save(path, &db, nullptr));
    const std::string saved = vtltest::ReadFileBytes(path);
    URLDB again(0, 0, 30);
    ASSERT_TRUE(file.Load(path, &again));
    ASSERT_EQ(again.GetCount(), 1);
    {
        URLDB::Guard guard;
        EXPECT_EQ(again.GetAt(0)->GetURL(), db.GetAt(0)->GetURL());
        EXPECT_EQ(again.GetAt(0)->GetTitle(), db.GetAt(0)->GetTitle());
        EXPECT_EQ(again.GetAt(0)->GetComment(), db.GetAt(0)->GetComment());
    }
    ASSERT_TRUE(file.Save(path, &again, nullptr));
    EXPECT_EQ(vtltest::ReadFileBytes(path), saved);
}

// A blank input is refused with no box. A URL without "://" shows the syntax box once per button,
// so the expected list holds it twice. In both cases the dialog stays open and nothing is stored.
TEST_F(DlgURLInputTest, RefusedInputRegistersNothing) {
    const struct Row {
        std::string url;
        std::vector<std::string> boxes;
    } rows[] = {
        {"　 ", {}},
        {"http//no-colon.example/", {"Vantelo|URLの構文が間違っています。\n先頭にhttp://又はhttps://をつけて下さい。"}},
    };
    for (const Row& r : rows) {
        plat::gui::MessageBoxRecorder recorder;
        DlgURLInput dlg(&setup, &file, &db);
        const int result = RunWith(dlg, [&] {
            dlg.SetDlgItemText(DlgURLInput::IDC_URL, r.url);
            Click(dlg, DlgURLInput::IDC_BTNREGISTER);
            Click(dlg, DlgURLInput::IDC_BTNGET);
        });
        EXPECT_EQ(result, -2) << r.url;
        std::vector<std::string> shown;
        for (const auto& e : recorder.Entries()) shown.push_back(e.caption + "|" + e.text);
        std::vector<std::string> expected = r.boxes;
        if (!expected.empty()) expected.push_back(expected.front());
        EXPECT_EQ(shown, expected) << r.url;
    }
    EXPECT_EQ(db.GetCount(), 0);
}

// Half-width katakana in an enabled comment is refused with its own box, and the URL is not
// stored.
TEST_F(DlgURLInputTest, ACommentWithHalfWidthKatakanaIsRefused) {
    DlgURLInput dlg(&setup, &file, &db);
    RunWith(dlg, [&] {
        dlg.SetDlgItemText(DlgURLInput::IDC_URL, "http://kana.example/");
        Click(dlg, DlgURLInput::IDC_CHKCOMMENT);
        dlg.SetDlgItemText(DlgURLInput::IDC_COMMENT, "ｶﾀｶﾅ");
        Click(dlg, DlgURLInput::IDC_BTNGET);
    });
    EXPECT_EQ(Boxes(), std::vector<std::string>{"コメント入力文字エラー|コメントに半角カナ文字が使用されています。"});
    EXPECT_FALSE(Record("http://kana.example/").found);
}

// "Register and collect" fetches the page. The record keeps status 200, the page's title, the
// typed comment and genre index 4. The URL is opened only when a desktop opener exists.
TEST_F(DlgURLInputTest, RegisterAndCollectStoresThePageWithCommentAndGenre) {
    vtltest::LoopbackHttpServer server;
    server.On("/page", vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n",
                                                    "<html><head><title>Page</title></head><body>x</body></html>"));
    setup.SetBrowsingUrlInput(TRUE);
    const std::string url = server.Url("/page");
    DlgURLInput dlg(&setup, &file, &db);
    const int result = RunWith(dlg, [&] {
        dlg.SetDlgItemText(DlgURLInput::IDC_URL, url);
        Click(dlg, DlgURLInput::IDC_CHKCOMMENT);
        dlg.SetDlgItemText(DlgURLInput::IDC_COMMENT, "取得のメモ");
        dlg.Item<plat::gui::ComboBox>(DlgURLInput::IDC_GENRE)->SetCurSel(4);
        Click(dlg, DlgURLInput::IDC_BTNGET);
    });
    EXPECT_EQ(result, 0);
    const Stored stored = Record(url);
    EXPECT_TRUE(stored.found);
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.title, "Page");
    EXPECT_EQ(stored.comment, "取得のメモ");
    EXPECT_EQ(stored.genre, 4);
    if (!vtltest::Opener().empty()) {
        EXPECT_EQ(launcher.launches, (std::vector<vtltest::Argv>{{vtltest::Opener(), url}}));
    }
}

// A domain user ("CORP\alice") and passwords that hold "\", registered and
// collected through the window at log levels 2, 3 and 6: the site is asked
// with them, no log line holds a password, and "urldb.db" keeps each URL as
// typed.
TEST_F(DlgURLInputTest, ADomainUserOrAPasswordWithABackslashNeverReachesTheLog) {
    vtltest::LoopbackHttpServer server;
    server.On("/page", vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n",
                                                    "<html><head><title>Page</title></head><body>x</body></html>"));
    const unsigned saved = g_nLogLevel.load();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    std::vector<std::string> urls;
    for (const unsigned level : {2u, 3u, 6u}) {
        SetLogLevel(level);
        const std::string n = std::to_string(level);
        for (const std::string& url : {"http://CORP\\alice:PWA" + n + "@" + host + "/page",
                                       "http://user:PWB" + n + "\\x\\@" + host + "/page",
                                       "http://CORP\\bob:PWC" + n + "\\ :@[x]@" + host + "/page"}) {
            SCOPED_TRACE(url);
            DlgURLInput dlg(&setup, &file, &db);
            const int result = RunWith(dlg, [&] {
                dlg.SetDlgItemText(DlgURLInput::IDC_URL, url);
                Click(dlg, DlgURLInput::IDC_BTNGET);
            });
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Record(url).status, 200);
            urls.push_back(url);
        }
    }
    SetLogLevel(saved);
    std::string path = folder.file("urldb.db");
    ASSERT_TRUE(file.Save(path, &db, &setup));
    const std::string stored = vtltest::ReadFileBytes(path);
    for (const std::string& url : urls) EXPECT_NE(stored.find("\n0," + url + "\r\n"), std::string::npos) << url;
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    EXPECT_NE(log.find("CORP\\alice:****@" + host), std::string::npos) << log;
    for (const char* password : {"PWA", "PWB", "PWC"}) EXPECT_EQ(log.find(password), std::string::npos) << log;
}

// Text typed into the comment field while its box is unchecked is not stored with the record.
TEST_F(DlgURLInputTest, ACommentTypedWithTheBoxOffIsNotUsed) {
    vtltest::LoopbackHttpServer server;
    server.On("/c", vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n", "<html>c</html>"));
    const std::string url = server.Url("/c");
    DlgURLInput dlg(&setup, &file, &db);
    RunWith(dlg, [&] {
        dlg.SetDlgItemText(DlgURLInput::IDC_URL, url);
        dlg.SetDlgItemText(DlgURLInput::IDC_COMMENT, "使われない");
        Click(dlg, DlgURLInput::IDC_BTNGET);
    });
    EXPECT_TRUE(Record(url).found);
    EXPECT_EQ(Record(url).comment, "");
}

// Ticking the browser option updates the setting at once, and it stays changed even though the
// dialog is cancelled and nothing is registered.
TEST_F(DlgURLInputTest, TheBrowserOptionChangesTheSettingAtOnce) {
    DlgURLInput dlg(&setup, &file, &db);
    const int result = RunWith(dlg, [&] {
        Click(dlg, DlgURLInput::IDC_CHKBROWSING);
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(setup.GetBrowsingUrlInput());
    EXPECT_EQ(db.GetCount(), 0);
}

}  // namespace

namespace {

// Each dialog's help topic and its "TOPMOST_*" setting.
TEST_F(DlgURLInputTest, HelpTopicsAndTopmostSettings) {
    std::vector<DWORD> asked;
    plat::gui::SetHelpHandler([&](DWORD data, UINT) { asked.push_back(data); });
    for (BOOL topmost : {FALSE, TRUE}) {
        setup.SetTopmost(0, topmost);
        setup.SetTopmost(1, !topmost);
        DlgURLFind find;
        find.SetObjects(&file, &setup, &db);
        DlgURLInput input(&setup, &file, &db);
        bool findOnTop = !topmost, inputOnTop = topmost;
        RunWith(find, [&] {
            findOnTop = find.Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(find.OnHelpInfo(DlgURLFind::IDC_KEYWORD));
            EXPECT_FALSE(find.OnHelpInfo(0));
        });
        RunWith(input, [&] {
            inputOnTop = input.Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(input.OnHelpInfo(DlgURLInput::IDC_URL));
            EXPECT_FALSE(input.OnHelpInfo(9));
        });
        EXPECT_EQ(findOnTop, topmost != FALSE);
        EXPECT_EQ(inputOnTop, topmost == FALSE);
    }
    // The handler is cleared so later tests do not call into this test's captured vector.
    plat::gui::SetHelpHandler(nullptr);
    EXPECT_EQ(asked, (std::vector<DWORD>{0x20531, 0x20532, 0x20531, 0x20532}));
}

}  // namespace
