// The settings pages one by one: what each stores, refuses and rewrites.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "DlgCollectPages.h"
#include "DlgListPages.h"
#include "DlgProxy.h"
#include "DlgRankingPages.h"
#include "DlgWebColor.h"
#include "LinkServerControl.h"
#include "SettingFixture.h"
#include "URLInfo.h"
#include "WebPager.h"
#include "platform/files.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/controls.h"
#include "platform/gui/qt_text.h"

namespace {

using plat::gui::Edit;
using plat::gui::ListCtrl;
using vtltest::SettingDialog;

// Replaces an edit's text as the user would (select all, type).
void Type(plat::gui::Dialog& page, int id, const std::string& sjis) {
    // Looks the edit up by its control id. The asserts end the helper early, with the id in the
    // failure message, when the control is missing or disabled.
    Edit* edit = page.Item<Edit>(id);
    ASSERT_NE(edit, nullptr) << id;
    ASSERT_TRUE(edit->isEnabled()) << id;
    // Clearing the selected text first makes the typed string replace the old value instead of
    // being inserted into it.
    edit->selectAll();
    edit->del();
    // Key by key with their text (Qt's key helpers know ASCII only).
    for (const QChar ch : plat::gui::ToQ(sjis)) {
        // Each character goes in as its own key press, with key code 0 and the character as the
        // event text. The edit therefore handles it as typed input, so any limit the edit applies
        // to typing also applies here.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
}

// Reads a control's current text back as a std::string through the page. Used to see what an edit
// kept after typing.
std::string Text(plat::gui::Dialog& page, int id) { return page.GetDlgItemText(id); }

// ------------------------------------------------------------------ proxy

TEST_F(SettingDialog, ProxyPageStoresOrRefusesByItsRules) {
    // One row per scenario: the proxy and password switches to end up with, what is typed, the
    // expected refusal message, and the address and user the setup should hold afterwards.
    struct Case {
        const char* name;
        bool proxy, password;
        const char* address;
        const char* port;
        const char* user;
        const char* secret;
        const char* message;  // "" when stored
        const char* storedAddress;
        const char* storedUser;
    };
    const Case cases[] = {
        {"proxy off keeps the rest", false, false, "", "", "", "", "", "old.example.jp", "olduser"},
        {"empty address", true, false, "  ", "8080", "", "", "IPアドレスが空白です。", "old.example.jp", "olduser"},
        {"empty address with password", true, true, "", "8080", "u", "p", "IPアドレスが空白です。", "old.example.jp",
         "olduser"},
        {"user without password", true, true, "p.example.jp", "8080", "a", "  ",
         "ユーザー名とパスワードを入力してください。", "old.example.jp", "olduser"},
        {"half-width katakana user", true, true, "p.example.jp", "8080", "\xB1\xB2", "p", "半角カナが使用されています。",
         "old.example.jp", "olduser"},
        {"half-width katakana password", true, true, "p.example.jp", "8080", "u", "\xB3", "半角カナが使用されています。",
         "old.example.jp", "olduser"},
        {"stored trimmed, port as typed", true, true, " p.example.jp ", "", " 田中 ", "pw", "", "p.example.jp", "田中"},
        {"no password box keeps the user", true, false, "p.example.jp", "3128", "", "", "", "p.example.jp", "olduser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::gui::MessageBoxRecorder recorder;
        // The switch starts opposite to c.proxy, so the single click on the page's checkbox below
        // turns it to the wanted state. Each case also reseeds the old address, user and password,
        // so refusals can be checked against them.
        setup.SetUseProxy(c.proxy ? FALSE : TRUE);
        setup.SetProxyIP("old.example.jp");
        setup.SetProxyPort("1");
        setup.SetProxyCheckPassword(FALSE);
        setup.SetProxyUser("olduser");
        setup.SetProxyPassword("oldpw");
        BOOL saved = TRUE;
        Run([&](DlgSetting&) {
            DlgProxy* page = Page<DlgProxy>(1);
            // Typing only happens with the proxy on. With it off the fields stay as loaded, and
            // the "proxy off keeps the rest" case checks that the old address and user survive.
            Click(*page, DlgProxy::IDC_USE_PROXY);  // flips it
            if (c.proxy) {
                Type(*page, DlgProxy::IDC_ADDRESS, c.address);
                Type(*page, DlgProxy::IDC_PORT, c.port);
                if (c.password) {
                    Click(*page, DlgProxy::IDC_USE_PASSWORD);
                    Type(*page, DlgProxy::IDC_USER, c.user);
                    Type(*page, DlgProxy::IDC_PASSWORD, c.secret);
                }
            }
            // Save's result is kept to compare with the expected outcome. A refused save must
            // return FALSE and show exactly one message box.
            saved = page->Save();
        });
        // An empty expected message marks a case that must be stored.
        const bool refused = *c.message != '\0';
        EXPECT_EQ(saved, refused ? FALSE : TRUE);
        ASSERT_EQ(recorder.Count(), refused ? 1u : 0u);
        if (refused) EXPECT_EQ(recorder.Entries()[0].text, c.message);
        // Use-proxy is stored on only when the case wants it and was not refused. A refused proxy
        // case keeps the FALSE it was seeded with.
        EXPECT_EQ(setup.GetUseProxy() != FALSE, c.proxy && !refused);
        EXPECT_EQ(setup.GetProxyIP(), c.storedAddress);
        EXPECT_EQ(setup.GetProxyUser(), c.storedUser);
        // The port is stored exactly as typed, even when empty, while the address and user are
        // trimmed. The only stored case that opens the password box types "pw"; the other stored
        // case keeps the seeded password.
        if (c.proxy && !refused) {
            EXPECT_EQ(setup.GetProxyPort(), c.port);
            EXPECT_EQ(setup.GetProxyCheckPassword() != FALSE, c.password);
            EXPECT_EQ(setup.GetProxyPassword(), c.password ? "pw" : "oldpw");
        }
    }
}

TEST_F(SettingDialog, EditLimitsCountShiftJisBytes) {
    const std::string kanji(40 * 2, '\0');  // placeholder size
    std::string typed;
    // Forty two-byte characters make 80 bytes, longer than every limit below.
    for (int i = 0; i < 40; ++i) typed += "漢";
    std::vector<std::size_t> lengths;
    Run([&](DlgSetting&) {
        DlgSCUTList* favorites = Page<DlgSCUTList>(5);
        Click(*favorites, DlgSCUTList::IDC_CHECK);
        Type(*favorites, DlgSCUTList::IDC_TITLE, typed);  // limit 64
        lengths.push_back(Text(*favorites, DlgSCUTList::IDC_TITLE).size());
        DlgSendto* programs = Page<DlgSendto>(9);
        Click(*programs, DlgSendto::IDC_CHECK);
        Type(*programs, DlgSendto::IDC_TITLE, typed + "a");  // limit 32
        lengths.push_back(Text(*programs, DlgSendto::IDC_TITLE).size());
        DlgGrpList* genres = Page<DlgGrpList>(11);
        Click(*genres, DlgGrpList::IDC_CHECK);
        Type(*genres, DlgGrpList::IDC_NAME, "a" + typed);  // limit 64: 31 kanji after the "a"
        lengths.push_back(Text(*genres, DlgGrpList::IDC_NAME).size());
    });
    // The favourites title keeps 32 characters (64 bytes) and the program title keeps 16 (32
    // bytes). The genre name keeps 1 + 31×2 = 63 bytes, because a 32nd character would reach byte
    // 65 and is dropped whole rather than split.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{64, 32, 63}));
}

// ------------------------------------------------------- favourites and programs

TEST_F(SettingDialog, FavouriteEntriesAreStoredByTheirOwnButton) {
    struct Case {
        const char* name;
        const char* title;
        const char* url;
        const char* message;
        const char* storedTitle;
        const char* storedUrl;
    };
    const Case cases[] = {
        {"bare host gets http://", " ニュース ", "news.example.jp/", "", "ニュース", "http://news.example.jp/"},
        {"any scheme is kept", "ftp", "ftp://files.example.jp/", "", "ftp", "ftp://files.example.jp/"},
        {"empty title clears", "", "http://typed.example.jp/", "", "", ""},
        {"half-width katakana title", "\xB1", "http://a.example.jp/", "半角カナが使用されています。", "old", "http://old/"},
        {"half-width katakana URL", "t", "http://a.example.jp/\xB1", "半角カナが使用されています。", "old", "http://old/"},
        {"unparsable URL", "t", "http://", "入力されたURLが異常です。", "old", "http://old/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::gui::MessageBoxRecorder recorder;
        // Row 2 is seeded with an old entry, so refused cases can be seen to leave both the setup
        // and the list row unchanged.
        setup.SetFavorites(2, "old", "http://old/");
        std::string rowTitle, rowUrl;
        bool editOpen = true;
        Run([&](DlgSetting&) {
            DlgSCUTList* page = Page<DlgSCUTList>(5);
            ListCtrl* list = page->Item<ListCtrl>(DlgSCUTList::IDC_LIST);
            // Selecting the row loads its entry into the edits, as the title read below checks.
            // The checkbox click then makes the edits typeable, which Type asserts.
            list->SetItemSelected(2, true);
            EXPECT_EQ(Text(*page, DlgSCUTList::IDC_TITLE), "old");
            Click(*page, DlgSCUTList::IDC_CHECK);
            Type(*page, DlgSCUTList::IDC_TITLE, c.title);
            Type(*page, DlgSCUTList::IDC_URL, c.url);
            // The store button writes the entry straight into the setup with no Save call. The
            // setup is read after Run without the page ever being saved.
            Click(*page, DlgSCUTList::IDC_STORE);
            rowTitle = list->GetItemText(2, 1);
            rowUrl = list->GetItemText(2, 2);
            // After a successful store the store button is disabled again. A refusal leaves it
            // enabled, so the entry can be corrected.
            editOpen = page->Item<QWidget>(DlgSCUTList::IDC_STORE)->isEnabled();
        });
        const bool refused = *c.message != '\0';
        ASSERT_EQ(recorder.Count(), refused ? 1u : 0u);
        if (refused) EXPECT_EQ(recorder.Entries()[0].text, c.message);
        EXPECT_EQ(setup.GetFavoritesTitle(2), c.storedTitle);
        EXPECT_EQ(setup.GetFavoritesURL(2), c.storedUrl);
        EXPECT_EQ(rowTitle, c.storedTitle);
        EXPECT_EQ(rowUrl, c.storedUrl);
        EXPECT_EQ(editOpen, refused);
    }
}

TEST_F(SettingDialog, ProgramEntriesAreStoredByTheirOwnButton) {
    struct Case {
        const char* name;
        const char* title;
        const char* path;
        bool refused;
        const char* storedTitle;
        const char* storedPath;
    };
    // Unlike favourites, a path from the half-width case is accepted and only the title is
    // refused. An empty path clears both title and path.
    const Case cases[] = {
        {"stored", " ブラウザ ", " /usr/bin/firefox ", false, "ブラウザ", "/usr/bin/firefox"},
        {"half-width katakana path is stored", "b", "/opt/\xB1", false, "b", "/opt/\xB1"},
        {"half-width katakana title", "\xB1", "/bin/true", true, "old", "/old"},
        {"empty path clears", "t", "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::gui::MessageBoxRecorder recorder;
        setup.SetExecApp(7, "old", "/old");
        std::string rowPath;
        Run([&](DlgSetting&) {
            DlgSendto* page = Page<DlgSendto>(9);
            page->Item<ListCtrl>(DlgSendto::IDC_LIST)->SetItemSelected(7, true);
            Click(*page, DlgSendto::IDC_CHECK);
            Type(*page, DlgSendto::IDC_TITLE, c.title);
            Type(*page, DlgSendto::IDC_PROGRAM, c.path);
            Click(*page, DlgSendto::IDC_STORE);
            rowPath = page->Item<ListCtrl>(DlgSendto::IDC_LIST)->GetItemText(7, 2);
        });
        EXPECT_EQ(recorder.Count(), c.refused ? 1u : 0u);
        // The getters return optionals. value_or lets a missing value compare equal to an empty
        // expected string.
        EXPECT_EQ(setup.GetExecAppTitle(7).value_or(""), c.storedTitle);
        EXPECT_EQ(setup.GetExecApp(7).value_or(""), c.storedPath);
        EXPECT_EQ(rowPath, c.storedPath);
    }
}

TEST_F(SettingDialog, ProgramBrowseAsksForAProgramFile) {
    std::string defaultExtension, initial;
    std::size_t filters = 0;
    // The hook answers in place of a real file dialog. It records how the page set the dialog up
    // and answers OK with a fixed path, which the page must copy into the program edit.
    plat::gui::FileDialog::SetHook([&](plat::gui::FileDialog& d, std::string* chosen) {
        defaultExtension = d.DefaultExtension();
        initial = d.InitialFile();
        filters = d.Filters().size();
        *chosen = "/usr/local/bin/ブラウザ";
        return IDOK;
    });
    std::string value;
    Run([&](DlgSetting&) {
        DlgSendto* page = Page<DlgSendto>(9);
        Click(*page, DlgSendto::IDC_BROWSE);
        value = Text(*page, DlgSendto::IDC_PROGRAM);
    });
    // The hook is removed after Run returns, so later tests get no scripted answer. A failing
    // EXPECT inside Run does not skip this line.
    plat::gui::FileDialog::SetHook(nullptr);
    EXPECT_EQ(defaultExtension, "*.exe");
    EXPECT_EQ(initial, "*.exe");
    EXPECT_EQ(filters, 2u);
    EXPECT_EQ(value, "/usr/local/bin/ブラウザ");
}

// -------------------------------------------------------------- reference

class ReferencePage : public SettingDialog {
protected:
    // Each test starts with counting on, port 18888, the temp folder as storage and home use off.
    // The handler logs the port and counting state in force at each server restart, so tests can
    // check both the order and the values.
    void SetUp() override {
        SettingDialog::SetUp();
        setup.SetUrlReference(TRUE);
        setup.SetUrlRefPort("18888");
        setup.SetUrlRefFolder(dir.path());
        setup.SetUrlRefUseWithHome(FALSE);
        SetLinkServerRestartHandler([this] {
            restarts.push_back(setup.GetUrlRefPort() + (setup.GetUrlReference() ? " on" : " off"));
        });
    }
    // Clears the restart handler before the base teardown, so no later restart reaches this
    // fixture's restarts vector.
    void TearDown() override {
        SetLinkServerRestartHandler(nullptr);
        SettingDialog::TearDown();
    }
    // Edits the page, stores it; the message boxes it showed.
    BOOL Store(const std::function<void(DlgReference&)>& edit) {
        // saved starts FALSE, so a run that never reaches Save counts as refused.
        BOOL saved = FALSE;
        Run([&](DlgSetting&) {
            DlgReference* page = Page<DlgReference>(7);
            edit(*page);
            saved = page->Save();
        });
        return saved;
    }
    // One entry per restart, as "port on" or "port off".
    std::vector<std::string> restarts;
};

TEST_F(ReferencePage, PortMustLieFrom10000To50000) {
    // The bounds are inclusive: 10000 and 50000 pass, while 9999 and 50001 fail. An empty port and
    // "00" fail as well.
    const std::pair<const char*, bool> cases[] = {
        {"9999", false}, {"10000", true}, {"50000", true}, {"50001", false}, {"", false}, {"00", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        plat::gui::MessageBoxRecorder recorder;
        setup.SetUrlRefPort("18888");
        const BOOL saved = Store([&](DlgReference& p) { Type(p, DlgReference::IDC_PORT, c.first); });
        EXPECT_EQ(saved != FALSE, c.second);
        // A refused port leaves 18888, which is reseeded before each case.
        EXPECT_EQ(setup.GetUrlRefPort(), c.second ? c.first : "18888");
        if (!c.second) {
            ASSERT_EQ(recorder.Count(), 1u);
            EXPECT_EQ(recorder.Entries()[0].text, "ポートは10000から50000の範囲で入力してください。");
        }
    }
}

TEST_F(ReferencePage, TheFolderMustBeAWritableVisibleDirectory) {
    // The trailing slashes make these folder paths. readOnly gets mode 0555 below, and hidden has
    // a name starting with a dot.
    const std::string readOnly = dir.file("ro") + "/";
    const std::string hidden = dir.file(".hidden") + "/";
    const std::string plainFile = dir.file("file");
    ASSERT_TRUE(plat::MakeDirectories(readOnly));
    ASSERT_TRUE(plat::MakeDirectories(hidden));
    ASSERT_TRUE(plat::SetFileMode(readOnly, 0555));
    vtltest::WriteFileBytes(plainFile, "x");
    // Read-only and dot-named folders get one message. A plain file, a missing path and an empty
    // field all get the not-exists message.
    const std::pair<std::string, const char*> cases[] = {
        {readOnly, "readonly又はhiddenの属性があります。"},
        {hidden, "readonly又はhiddenの属性があります。"},
        {plainFile, "指定された格納フォルダが存在しません。"},
        {dir.file("missing"), "指定された格納フォルダが存在しません。"},
        {"", "指定された格納フォルダが存在しません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        plat::gui::MessageBoxRecorder recorder;
        EXPECT_FALSE(Store([&](DlgReference& p) { Type(p, DlgReference::IDC_FOLDER, c.first); }));
        ASSERT_EQ(recorder.Count(), 1u);
        EXPECT_EQ(recorder.Entries()[0].text, c.second);
        // Every refusal leaves the folder at the fixture's temp directory.
        EXPECT_EQ(setup.GetUrlRefFolder(), dir.path());
    }
    // Gives the folder write permission back so the temp directory can be removed.
    plat::SetFileMode(readOnly, 0755);
}

TEST_F(ReferencePage, StoringMovesTheTopPagesToTheNewFolder) {
    // Both top pages are written into the old folder first. Storing the new folder, typed with
    // spaces around it, moves both files and stores the trimmed path.
    const std::string next = dir.file("pages") + "/";
    ASSERT_TRUE(plat::MakeDirectories(next));
    vtltest::WriteFileBytes(dir.file("FavoritesTopFrame.html"), "old");
    vtltest::WriteFileBytes(dir.file("FavoritesTopPage.html"), "old");
    EXPECT_TRUE(Store([&](DlgReference& p) { Type(p, DlgReference::IDC_FOLDER, " " + next + " "); }));
    EXPECT_EQ(setup.GetUrlRefFolder(), next);
    EXPECT_FALSE(plat::PathExists(dir.file("FavoritesTopFrame.html")));
    EXPECT_FALSE(plat::PathExists(dir.file("FavoritesTopPage.html")));
    EXPECT_TRUE(plat::IsRegularFile(next + "FavoritesTopFrame.html"));
    EXPECT_TRUE(plat::IsRegularFile(next + "FavoritesTopPage.html"));
    EXPECT_TRUE(restarts.empty());  // neither port nor counting changed
}

TEST_F(ReferencePage, ANewPortOrCountingRestartsTheServerBeforeThePagesAnnounceIt) {
    EXPECT_TRUE(Store([&](DlgReference& p) { Type(p, DlgReference::IDC_PORT, "20000"); }));
    EXPECT_TRUE(Store([&](DlgReference& p) {
        Click(p, DlgReference::IDC_COUNT);  // off
    }));
    // Each store restarts the server once. The first restart uses the new port with counting on;
    // the second follows the click that turned counting off, still at 20000.
    EXPECT_EQ(restarts, (std::vector<std::string>{"20000 on", "20000 off"}));
    const std::string page = vtltest::ReadFileBytes(dir.file("FavoritesTopPage.html"));
    // The rewritten top page no longer names the old port.
    EXPECT_EQ(page.find("localhost:18888"), std::string::npos);
}

// Applying the same values again starts the server again only when it does
// not listen (its port was taken) and counting is on.
TEST_F(ReferencePage, TheSameValuesRestartTheServerOnlyWhenItDoesNotListen) {
    struct Case {
        bool counting;
        bool listening;
        std::vector<std::string> restarts;
    };
    // Only counting on with nothing listening restarts the server. A listening server, or counting
    // off, leaves it alone.
    const Case cases[] = {
        {true, false, {"18888 on"}},
        {true, true, {}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.counting ? "on" : "off") + (c.listening ? ", listening" : ""));
        restarts.clear();
        setup.SetUrlReference(c.counting ? TRUE : FALSE);
        // The query answers whether the server listens. It is reset right after the store so it
        // cannot leak into the next case.
        SetLinkServerListeningQuery([&] { return c.listening; });
        // Marking the page modified makes Save apply the unchanged values.
        EXPECT_TRUE(Store([&](DlgReference& p) { p.SetModified(TRUE); }));
        SetLinkServerListeningQuery(nullptr);
        EXPECT_EQ(restarts, c.restarts);
    }
}

// The top pages are replaced, never missing: while the server restarts at
// a new port the old pages are still there, and afterwards each holds the
// new address. The same folder in another spelling keeps its pages.
TEST_F(ReferencePage, TheTopPagesAreReplacedNotDeletedWhileThePortChanges) {
    const std::string frame = dir.file("FavoritesTopFrame.html");
    const std::string top = dir.file("FavoritesTopPage.html");
    struct Case {
        const char* port;
        std::string folder;  // typed into the folder field
    };
    // The same folder in three spellings, each with a different port. Every case must restart the
    // server and rewrite the pages in place rather than move them away.
    const Case cases[] = {
        {"20000", dir.path()},
        {"20001", dir.path() + "/"},
        {"20002", dir.path() + "/./"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        vtltest::WriteFileBytes(frame, "old");
        vtltest::WriteFileBytes(top, "old");
        bool pagesDuringRestart = false;
        // This handler replaces the fixture's, so restarts are not logged here. It only records
        // whether both old pages exist when the server restarts.
        SetLinkServerRestartHandler([&] {
            pagesDuringRestart = plat::IsRegularFile(frame) && plat::IsRegularFile(top);
        });
        EXPECT_TRUE(Store([&](DlgReference& p) {
            Type(p, DlgReference::IDC_PORT, c.port);
            Type(p, DlgReference::IDC_FOLDER, c.folder);
        }));
        EXPECT_TRUE(pagesDuringRestart);
        ASSERT_TRUE(plat::IsRegularFile(frame));
        ASSERT_TRUE(plat::IsRegularFile(top));
        // After the store, the top page names the new port and the frame page has been rewritten.
        EXPECT_NE(vtltest::ReadFileBytes(top).find(std::string("localhost:") + c.port), std::string::npos);
        EXPECT_NE(vtltest::ReadFileBytes(frame), "old");
    }
}

TEST_F(ReferencePage, CountingClickTellsThePortAndTheRestart) {
    // With counting off, the click turns it on, enables the port field and shows the notice at
    // once, before anything is saved.
    setup.SetUrlReference(FALSE);
    Store([&](DlgReference& p) {
        Click(p, DlgReference::IDC_COUNT);
        EXPECT_TRUE(p.Item<QWidget>(DlgReference::IDC_PORT)->isEnabled());
        Type(p, DlgReference::IDC_PORT, "30000");  // the stored port is what the message names
    });
    // The notice names 18888, the stored port, not the 30000 typed after the click. Two boxes are
    // shown in all, but only the first is checked.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Entries()[0].text,
              "localhost:18888 に対して接続を行います。\nWebBrowserでPROXYの設定がされていれば\n"
              "localhostはPROXY対象外としてください。\n");
    EXPECT_EQ(boxes.Entries()[0].caption, "Vantelo");
}

TEST_F(ReferencePage, TheWebPageIsCheckedOnlyWhenShown) {
    struct Case {
        bool show;
        const char* typed;
        const char* message;
        const char* stored;
    };
    const Case cases[] = {
        {true, "www.example.jp", "", "http://www.example.jp"},
        {true, "https://www.example.jp/", "", "https://www.example.jp/"},
        {true, "  ", "Webページが入力されていません。", "http://old/"},
        {true, "http://", "解析できないURLが指定されています。", "http://old/"},
        {true, "http://a.example.jp/\xB1", "半角カナが使用されています。", "http://old/"},
        {false, " anything at all ", "", "anything at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        plat::gui::MessageBoxRecorder recorder;
        setup.SetUrlRefWebPage("http://old/");
        setup.SetUrlRefUseWithHome(FALSE);
        Store([&](DlgReference& p) {
            if (c.show) Click(p, DlgReference::IDC_USE_WEBPAGE);
            // Set directly rather than with Type, which asserts the edit is enabled, so the field
            // can be filled even when the web page option is off.
            plat::gui::SetControlText(p.GetDlgItem(DlgReference::IDC_WEBPAGE), c.typed);
        });
        ASSERT_EQ(recorder.Count(), *c.message ? 1u : 0u);
        if (*c.message) EXPECT_EQ(recorder.Entries()[0].text, c.message);
        EXPECT_EQ(setup.GetUrlRefWebPage(), c.stored);
    }
}

// ---------------------------------------------------------------- everyuse

TEST_F(SettingDialog, EveryusePageReranksAtOnce) {
    // Twenty-five URLs with reference counts from 100 down to 76. site0 has the highest count but
    // status 500.
    for (int i = 0; i < 25; ++i) {
        URLInfo* r = new URLInfo("http://site" + std::to_string(i) + ".example.jp/");
        r->SetReferenceCount(100 - i);
        r->SetReferenceFlag(1);
        r->SetStatus(i == 0 ? 500 : 200);
        ASSERT_GE(db.Add(r, FALSE), 0);
    }
    setup.SetEveryuseCount(0);
    db.SetPeriods(0, 0, 10);
    db.UpdateLists(nullptr);
    // With count 0 and the 500 status not selected, site0 is left out and 24 entries remain.
    ASSERT_EQ(db.GetListCount(0), 24);  // the server error is left out
    Run([&](DlgSetting&) {
        DlgEveryuse* page = Page<DlgEveryuse>(8);
        // Index 1 is picked through the combo, which the page stores as count 1.
        page->Item<plat::gui::ComboBox>(DlgEveryuse::IDC_COUNT)->setCurrentIndex(1);  // as the user does
        Click(*page, DlgEveryuse::IDC_STATUS_500);
        EXPECT_TRUE(page->Save());
    });
    EXPECT_EQ(setup.GetEveryuseCount(), 1);
    EXPECT_EQ(setup.GetEveryuseStatus(1), 500);
    // Save reranks the list at once: site0 is now included and, having the highest count, comes
    // first.
    EXPECT_EQ(db.GetListCount(0), 25);
    URLDB::Guard guard;
    EXPECT_EQ(db.GetListAt(0, 0, TRUE)->GetURL(), "http://site0.example.jp/");  // the 500 now counts
}

// --------------------------------------------------------------- colours

TEST_F(SettingDialog, AChosenBlueIsStoredAndWrittenRedFirst) {
    std::vector<COLORREF> initial;
    // The hook records the colour the dialog starts from and answers OK with 0xFF0000.
    plat::gui::ColorDialog::SetHook([&](plat::gui::ColorDialog& d, COLORREF* chosen) {
        initial.push_back(d.InitialColor());
        *chosen = 0xFF0000;  // blue: red in the lowest byte
        return IDOK;
    });
    // The folder points to the temp dir so WriteTopPage below writes there.
    setup.SetUrlRefFolder(dir.path());
    bool modified = false;
    Run([&](DlgSetting&) {
        DlgWebColor* page = Page<DlgWebColor>(10);
        Click(*page, DlgWebColor::kColors[2].button);  // LINK
        modified = page->IsModified();
        EXPECT_EQ(page->Sample(2).GetBkColor(), 0xFF0000u);
        EXPECT_TRUE(page->Save());
    });
    plat::gui::ColorDialog::SetHook(nullptr);
    ASSERT_EQ(initial.size(), 1u);
    EXPECT_EQ(initial[0], 0xEE0000u);  // the stored 0x0000EE as the dialog's value
    EXPECT_TRUE(modified);
    // The chosen 0xFF0000 is stored byte-swapped as 0x0000FF, and the top page writes it as
    // #0000FF.
    EXPECT_EQ(setup.GetColor(FavoritesSetup::COLOR_LINK), 0x0000FFu);
    WebPager::WriteTopPage(&setup, &db);
    const std::string page = vtltest::ReadFileBytes(dir.file("FavoritesTopPage.html"));
    EXPECT_NE(page.find("link=\"#0000FF\""), std::string::npos);
    WebPager::SetPageStyle(&setup);
}

TEST_F(SettingDialog, CancellingTheColourDialogChangesNothing) {
    // Cancelling returns IDCANCEL without touching the colour, so the page must stay unmodified.
    plat::gui::ColorDialog::SetHook([](plat::gui::ColorDialog&, COLORREF*) { return IDCANCEL; });
    bool modified = true;
    Run([&](DlgSetting&) {
        DlgWebColor* page = Page<DlgWebColor>(10);
        Click(*page, DlgWebColor::kColors[0].button);
        modified = page->IsModified();
    });
    plat::gui::ColorDialog::SetHook(nullptr);
    EXPECT_FALSE(modified);
}

// ------------------------------------------------------ collection pages

TEST_F(SettingDialog, UncheckingAutomaticCollectionStoresOnlyThatSwitch) {
    // Seeded values that unchecking must not change: week 2, hour 5 and the next collection time.
    setup.SetAutoCollect(TRUE);
    setup.SetCycleWeek(2);
    setup.SetCycleHour(5);
    setup.SetRemainderTime(1234567);
    Run([&](DlgSetting&) {
        DlgAutoCollect* page = Page<DlgAutoCollect>(0);
        // The hour is changed before the switch is cleared. Once cleared, the hour combo is
        // disabled and its new index 9 is not stored.
        page->Item<plat::gui::ComboBox>(DlgAutoCollect::IDC_HOUR)->setCurrentIndex(9);
        Click(*page, DlgAutoCollect::IDC_AUTOCOLLECT);
        EXPECT_FALSE(page->Item<QWidget>(DlgAutoCollect::IDC_HOUR)->isEnabled());
        page->Save();
    });
    EXPECT_FALSE(setup.GetAutoCollect());
    EXPECT_EQ(setup.GetCycleWeek(), 2);
    EXPECT_EQ(setup.GetCycleHour(), 5);
    EXPECT_EQ(setup.GetNextCollectTime(), 1234567);
}

TEST_F(SettingDialog, ConditionBoxesEnableByTheirNeighboursAndAreAllStored) {
    // Collection type starts TRUE and all seven conditions start FALSE.
    setup.SetCollectionType(TRUE);
    for (int i = 0; i < 7; ++i) setup.SetCollectionCondition(i, FALSE);
    setup.SetConditionDays("30");
    std::vector<bool> enabled;
    Run([&](DlgSetting&) {
        DlgUrlCollect* page = Page<DlgUrlCollect>(2);
        EXPECT_FALSE(page->Item<QWidget>(DlgUrlCollect::IDC_COND_400)->isEnabled());
        // The first click flips the collection type, which is stored as FALSE below, and enables
        // the condition boxes, which start disabled.
        Click(*page, DlgUrlCollect::IDC_CONDITIONAL);
        Click(*page, DlgUrlCollect::IDC_COND_401);
        Click(*page, DlgUrlCollect::IDC_COND_400);
        for (int id : DlgUrlCollect::kConditionIds) enabled.push_back(page->Item<QWidget>(id)->isEnabled());
        EXPECT_FALSE(page->Item<QWidget>(DlgUrlCollect::IDC_DAYS)->isEnabled());
        Click(*page, DlgUrlCollect::IDC_RANGE);
        Type(*page, DlgUrlCollect::IDC_DAYS, "");  // stored as typed, also empty
        page->Save();
    });
    // After the clicks only the fourth box in kConditionIds order is disabled, yet conditions 2
    // and 3 are both stored as checked.
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, false, true, true, true}));
    EXPECT_FALSE(setup.GetCollectionType());
    EXPECT_TRUE(setup.GetCollectionCondition(2));
    EXPECT_TRUE(setup.GetCollectionCondition(3));  // disabled, still stored
    EXPECT_EQ(setup.GetConditionDays(), "");
}

TEST_F(SettingDialog, PasswordPolicyIsTheOneRadioClicked) {
    // Each pair is the stored value to start from and the radio id to click. The stored policy is
    // the id minus 1220: clicking 1222 from 4 stores 2, and clicking 1225 from 0 stores 5.
    const std::pair<int, int> cases[] = {{4, 1222}, {7, 1220}, {0, 1225}};
    for (const auto& c : cases) {
        setup.SetAccessDenied(c.first);
        std::vector<bool> checked;
        Run([&](DlgSetting&) {
            DlgURLCollect02* page = Page<DlgURLCollect02>(3);
            Click(*page, c.second);
            for (int id = 1220; id <= 1225; ++id) checked.push_back(page->IsDlgButtonChecked(id));
            page->Save();
        });
        EXPECT_EQ(setup.GetAccessDenied(), c.second - 1220);
        // Clicking one radio unchecks the one loaded from the setup, leaving exactly one of the
        // six checked.
        EXPECT_EQ(std::count(checked.begin(), checked.end(), true), 1);
    }
}

// ------------------------------------------------------------ genres, env

TEST_F(SettingDialog, GenreZeroShowsEditsButIsNeverStored) {
    // Genre 3 starts named and switched off.
    setup.SetGenre(3, "趣味", FALSE);
    std::string row0;
    Run([&](DlgSetting&) {
        DlgGrpList* page = Page<DlgGrpList>(11);
        ListCtrl* list = page->Item<ListCtrl>(DlgGrpList::IDC_LIST);
        list->SetItemSelected(0, true);
        Click(*page, DlgGrpList::IDC_CHECK);
        Type(*page, DlgGrpList::IDC_NAME, "すべて");
        // Storing row 0 updates the list row but not the setup, whose genre 0 name stays as
        // checked below.
        Click(*page, DlgGrpList::IDC_STORE);
        row0 = list->GetItemText(0, 2);
        list->SetItemSelected(3, true);
        EXPECT_EQ(Text(*page, DlgGrpList::IDC_NAME), "趣味");
        EXPECT_TRUE(page->IsDlgButtonChecked(DlgGrpList::IDC_OFF));
        Click(*page, DlgGrpList::IDC_CHECK);
        // Turning row 3 on clears its off radio, and once stored the row's column 1 shows the
        // mark.
        Click(*page, DlgGrpList::IDC_ON);
        EXPECT_FALSE(page->IsDlgButtonChecked(DlgGrpList::IDC_OFF));
        Click(*page, DlgGrpList::IDC_STORE);
        EXPECT_EQ(list->GetItemText(3, 1), "○");
        EXPECT_TRUE(page->Save());
    });
    EXPECT_EQ(row0, "すべて");
    std::string name;
    BOOL on = FALSE;
    setup.GetGenre(0, name, on);
    EXPECT_EQ(name, "全部");
    setup.GetGenre(3, name, on);
    EXPECT_EQ(name, "趣味");
    EXPECT_TRUE(on);
}

TEST_F(SettingDialog, GenreNameWithHalfWidthKatakanaIsRefusedWithItsOwnCaption) {
    Run([&](DlgSetting&) {
        DlgGrpList* page = Page<DlgGrpList>(11);
        page->Item<ListCtrl>(DlgGrpList::IDC_LIST)->SetItemSelected(1, true);
        Click(*page, DlgGrpList::IDC_CHECK);
        // Unlike the other pages, this refusal uses its own message text and its own caption.
        Type(*page, DlgGrpList::IDC_NAME, "\xB1\xB2");
        Click(*page, DlgGrpList::IDC_STORE);
    });
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text, "半角カナ文字が使用されています。");
    EXPECT_EQ(boxes.Entries()[0].caption, "入力文字エラー");
}

TEST_F(SettingDialog, EnvironmentPageStoresAllTenValues) {
    // Values set beforehand; the range of 2 must come through unchanged.
    setup.SetMaxItemRange(2);
    setup.SetAutoConv(1);
    setup.SetTopmost(1, FALSE);
    Run([&](DlgSetting&) {
        DlgEnv01* page = Page<DlgEnv01>(6);
        // Index 4 of this combo is stored as AutoConv 4. Clicking the topmost box turns setting 1
        // on and leaves the add-root box disabled.
        page->Item<plat::gui::ComboBox>(DlgEnv01::IDC_EUC)->setCurrentIndex(4);
        Click(*page, DlgEnv01::IDC_TOPMOST_INPUT);
        EXPECT_FALSE(page->Item<QWidget>(DlgEnv01::IDC_ADD_ROOT)->isEnabled());
        page->Save();
    });
    EXPECT_EQ(setup.GetMaxItemRange(), 2);
    EXPECT_EQ(setup.GetAutoConv(), 4);
    EXPECT_TRUE(setup.GetTopmost(1));
}

}  // namespace

namespace {

TEST_F(SettingDialog, TheSettingsFileStaysReadableByItsOwnerOnly) {
    const std::string path = dir.file("FavoritesConfig.ini");
    // The file starts readable by everyone, mode 0644, before it is loaded.
    vtltest::WriteFileBytes(path, "[CONFIG]\r\nUSE_PROXY=0\r\n");
    ASSERT_TRUE(plat::SetFileMode(path, 0644));
    setup.Load(path);
    Run([&](DlgSetting& dialog) {
        DlgProxy* page = Page<DlgProxy>(1);
        Click(*page, DlgProxy::IDC_USE_PROXY);
        Type(*page, DlgProxy::IDC_ADDRESS, "proxy.example.jp");
        Click(*page, DlgProxy::IDC_USE_PASSWORD);
        Type(*page, DlgProxy::IDC_USER, "user");
        Type(*page, DlgProxy::IDC_PASSWORD, "secret");
        // OK on the whole dialog applies the page, including the typed password, before Save
        // writes the file.
        Click(dialog, IDOK);
    });
    setup.Save();
    mode_t mode = 0;
    ASSERT_TRUE(plat::GetFileMode(path, &mode));
    // After the save only the owner may read or write the file, and the password does not appear
    // in it as plain text.
    EXPECT_EQ(mode & 0777, 0600u);
    EXPECT_EQ(vtltest::ReadFileBytes(path).find("secret"), std::string::npos);
}

}  // namespace
