// The first-run wizard on browser profiles made by the test: Internet
// Explorer's favorites folder and a Netscape 6 profile with a proxy.
#include "DlgBeginner.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FavoritesWnd.h"
#include "MainAppTestUtil.h"
#include "UrlDialogFixture.h"
#include "platform/codepage.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"

namespace {

using plat::gui::ListCtrl;

// The sheet as the main window makes it, run modally while act walks it.
struct Wizard {
    // Pages are added to the sheet in declaration order, so active index 0 to 3 means page1 to
    // page4 in every check below.
    DlgBeginner01 page1;
    DlgBeginner02 page2;
    DlgBeginner03 page3;
    DlgBeginner04 page4;
    // Declared after the pages, the sheet is built after them and destroyed before them, so it
    // never outlives the pages it was given by pointer.
    DlgBeginner sheet;

    // Delegates to the caption constructor with a text caption; the caption-id form is reached
    // only by passing a UINT, as the caption test does.
    Wizard(FavoritesSetup* setup, URLDB* db, FavoritesFile* file) : Wizard(setup, db, file, "初期設定") {}
    // The sheet made by its caption's text or its string id.
    template <class Caption>
    Wizard(FavoritesSetup* setup, URLDB* db, FavoritesFile* file, Caption caption) : sheet(caption) {
        page1.SetObjects(setup, db, file);
        page2.SetObjects(setup, db, file);
        page3.SetObjects(setup, db, file);
        // The last page gets the setup and the database but a null favorites file, unlike the
        // three pages before it.
        page4.SetObjects(setup, db, nullptr);
        for (plat::gui::PropertyPage* page : {static_cast<plat::gui::PropertyPage*>(&page1),
                                              static_cast<plat::gui::PropertyPage*>(&page2),
                                              static_cast<plat::gui::PropertyPage*>(&page3),
                                              static_cast<plat::gui::PropertyPage*>(&page4)}) {
            sheet.AddPage(page);
        }
        // Wizard mode and the removed help button are both set before DoModal, which only Run
        // calls.
        sheet.SetWizardMode();
        sheet.RemoveHelpButton();
    }
    // Runs act on the first turn of the modal loop that DoModal starts, because a zero-delay timer
    // fires only once events are processed. If act leaves the sheet open, EndDialog(-2) closes it
    // so the test cannot hang. Run returns DoModal's result: ID_WIZFINISH after Finish, -2
    // otherwise.
    int Run(const std::function<void()>& act) {
        QTimer::singleShot(0, [this, act] {
            act();
            // Checked first so that a sheet already ended inside act, for example by Finish, is
            // not ended a second time.
            if (sheet.IsModalRunning() && !sheet.HasEnded()) sheet.EndDialog(-2);
        });
        return sheet.DoModal();
    }
    bool CancelShown() const {
        // A missing cancel item counts as not shown, so the check holds whether the wizard hides
        // the button or never creates it.
        const QWidget* cancel = sheet.GetDlgItem(IDCANCEL);
        return cancel && cancel->isVisible();
    }
    void Shot(const char* name) {
        // Pictures are saved only when VTL_SHOTS names a folder; without it Shot does nothing.
        if (const char* shots = std::getenv("VTL_SHOTS")) {
            sheet.Widget()->grab().save(QString::fromLocal8Bit(shots) + "/" + name);
        }
    }
};

// Uses the folder, db, file, boxes and Boxes() of vtltest::UrlDialogTest. Machine must run before
// a Wizard is built, since it creates the setup that the pages are given.
class FirstRunWizard : public vtltest::UrlDialogTest {
protected:
    // The machine's browsers: Internet Explorer's favorites when ie is set,
    // and a Netscape 6 profile with a proxy.
    void Machine(bool ie) {
        // Files are made under c at the same paths the registry text gives under drive C:, and the
        // [Drives] entry written below points C: at c.
        const std::string c = folder.file("c/");
        std::string registry =
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape 6]\nCurrentVersion=6.2 (ja)\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape 6\\6.2 (ja)\\Main]\n"
            "PathToExe=C:\\Program Files\\Netscape\\Netscape 6\\netscp6.exe\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\n"
            "AppData=C:\\Users\\taro\\Application Data\n";
        // Without this entry page one finds no folder, leaving its folder edit empty and disabled,
        // as the first test checks.
        if (ie) registry += "Favorites=C:\\Users\\taro\\Favorites\n";
        registry += "[Drives]\nC:=" + c + "\n";
        // Every file is written before FavoritesSetup is made at the end, because the setup reads
        // the browsers when it is constructed.
        vtltest::WriteFileBytes(folder.file("registry.ini"), registry);
        if (ie) {
            favorites = c + "Users/taro/Favorites";
            plat::MakeDirectories(favorites + "/ニュース");
            // Two shortcuts, one of them in a subfolder: loading on page one then reports three
            // entries, the folder among them, and an import adds the two URLs.
            vtltest::WriteFileBytes(favorites + "/天気.url", "[InternetShortcut]\r\nURL=http://weather.example/\r\n");
            vtltest::WriteFileBytes(favorites + "/ニュース/新聞.url",
                                    "[InternetShortcut]\r\nURL=http://news.example/\r\n");
        }
        const std::string mozilla = c + "Users/taro/Application Data/Mozilla/";
        profile = mozilla + "Profiles/taro/ab12.slt/";
        plat::MakeDirectories(profile);
        // The two entries are separated by a NUL inside the literal.
        static const char kRegistry[] =
            "directory\0C:\\Users\\taro\\Application Data\\Mozilla\\Profiles\\taro\\ab12.slt\0";
        // sizeof minus one drops only the literal's closing NUL. The length-taking string
        // constructor keeps the inner NUL, where a plain char-pointer constructor would stop at
        // it.
        vtltest::WriteFileBytes(mozilla + "registry.dat", std::string(kRegistry, sizeof kRegistry - 1));
        // These are the values page three shows for the NNv6 row: proxy.example, 8080 and
        // localhost.
        vtltest::WriteFileBytes(profile + "prefs.js",
                                "user_pref(\"network.proxy.http\", \"proxy.example\");\n"
                                "user_pref(\"network.proxy.http_port\", 8080);\n"
                                "user_pref(\"network.proxy.no_proxies_on\", \"localhost\");\n");
        // One bookmark repeats the weather URL from the favorites, so importing both sources
        // leaves three URLs in the database, not four.
        vtltest::WriteFileBytes(profile + "bookmarks.html",
                                plat::SjisToUtf8("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                                                 "<DT><A HREF=\"http://weather.example/\">天気予報</A>\n"
                                                 "<DT><A HREF=\"http://mozilla.example/\">モジラ</A>\n"
                                                 "</DL><p>\n"));
        // Made last so that it sees every file above; a test that rewrites a file afterwards must
        // make the setup again.
        browsers = std::make_unique<FavoritesSetup>();
    }
    // Returns the first row whose first column equals type, or -1 when the list is null or has no
    // such row.
    static int Row(const ListCtrl* list, const std::string& type) {
        for (int i = 0; list && i < list->GetItemCount(); ++i) {
            if (list->GetItemText(i, 0) == type) return i;
        }
        return -1;
    }
    // Holds a URLDB::Guard across GetCount and every GetAt, and returns the URLs in the database's
    // index order, which the tests compare against.
    std::vector<std::string> URLs() {
        URLDB::Guard guard;
        std::vector<std::string> urls;
        for (int i = 0; i < db.GetCount(); ++i) urls.push_back(db.GetAt(i)->GetURL());
        return urls;
    }
    // Tests install a help handler that captures a local vector by reference; clearing it here
    // keeps the handler from outliving that vector.
    void TearDown() override { plat::gui::SetHelpHandler(nullptr); }

    // Set only by Machine(true); it stays empty otherwise.
    std::string favorites;
    // Ends with a slash, so file names are appended directly.
    std::string profile;
    std::unique_ptr<FavoritesSetup> browsers;
};

TEST_F(FirstRunWizard, WithoutAnInternetExplorerFolderNextAsks) {
    Machine(false);
    std::vector<DWORD> topics;
    plat::gui::SetHelpHandler([&](DWORD data, UINT) { topics.push_back(data); });
    Wizard w(browsers.get(), &db, &file);
    std::vector<int> pages;
    w.Run([&] {
        // With no favorites folder the folder edit is empty, and both the edit and the load button
        // are disabled.
        EXPECT_EQ(w.page1.GetDlgItemText(DlgBeginner01::IDC_FOLDER), "");
        EXPECT_FALSE(w.page1.GetDlgItem(DlgBeginner01::IDC_FOLDER)->isEnabled());
        EXPECT_FALSE(w.page1.GetDlgItem(DlgBeginner01::IDC_BTNLOAD)->isEnabled());
        // Each answer is queued before the Next that raises the question. No keeps the sheet on
        // page 0 and Yes lets it move to page 1, so the same question is recorded twice.
        boxes.Answer(IDNO);
        w.sheet.Next();
        pages.push_back(w.sheet.GetActiveIndex());
        boxes.Answer(IDYES);
        w.sheet.Next();
        pages.push_back(w.sheet.GetActiveIndex());
    });
    EXPECT_EQ(pages, (std::vector<int>{0, 1}));
    EXPECT_EQ(Boxes(), (std::vector<std::string>(
                           2, "お気に入り登録|MS-Internet Explorerのお気に入りを\n取り込んでいません。\n取り込まずに次に進みますか？")));
    // The help opens with the wizard.
    EXPECT_EQ(topics, std::vector<DWORD>{0x20517});
    // Nothing was imported on either page.
    EXPECT_EQ(db.GetCount(), 0);
}

TEST_F(FirstRunWizard, ReadingOnPageOneAddsNothingAndPageTwoImportsOnce) {
    Machine(true);
    Wizard w(browsers.get(), &db, &file);
    std::vector<std::string> afterPageOne, afterFirstImport;
    std::string folderShown, pathShown;
    w.Run([&] {
        folderShown = w.page1.GetDlgItemText(DlgBeginner01::IDC_FOLDER);
        EXPECT_TRUE(w.page1.GetDlgItem(DlgBeginner01::IDC_BTNLOAD)->isEnabled());
        // Reading the folder on page one reports three entries but writes none of them to the
        // database.
        w.page1.Item<QAbstractButton>(DlgBeginner01::IDC_BTNLOAD)->click();
        afterPageOne = URLs();
        w.sheet.Next();  // read: no question
        ASSERT_EQ(w.sheet.GetActiveIndex(), 1);
        auto* list = w.page2.Item<ListCtrl>(DlgBeginner02::IDC_LIST);
        // Nothing chosen yet.
        w.page2.Item<QAbstractButton>(DlgBeginner02::IDC_BTNLOAD)->click();
        // Choosing the I.E. row fills the path edit with the favorites folder.
        list->SetItemSelected(Row(list, "I.E."), true);
        pathShown = w.page2.GetDlgItemText(DlgBeginner02::IDC_PATH);
        // The first import adds the two favorites URLs.
        w.page2.Item<QAbstractButton>(DlgBeginner02::IDC_BTNLOAD)->click();
        afterFirstImport = URLs();
        // A second import of the same row again reports three entries, but adds no duplicates: the
        // final list holds each URL once.
        w.page2.Item<QAbstractButton>(DlgBeginner02::IDC_BTNLOAD)->click();
        // NNv6 adds only its second bookmark, because its weather bookmark is already in the
        // database.
        list->SetItemSelected(Row(list, "NNv6"), true);
        w.page2.Item<QAbstractButton>(DlgBeginner02::IDC_BTNLOAD)->click();
        EXPECT_TRUE(list->isEnabled());
        w.sheet.Next();  // imported: no question
        EXPECT_EQ(w.sheet.GetActiveIndex(), 2);
    });
    EXPECT_EQ(folderShown, favorites);
    EXPECT_EQ(pathShown, favorites);
    EXPECT_TRUE(afterPageOne.empty());
    const std::vector<std::string> ie = {"http://news.example/", "http://weather.example/"};
    EXPECT_EQ(afterFirstImport, ie);
    EXPECT_EQ(URLs(), (std::vector<std::string>{"http://mozilla.example/", "http://news.example/",
                                                "http://weather.example/"}));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           // The folder counts among the entries read.
                           "お気に入りの取込|[3]件取込ました。",
                           "お気に入り取込|お気に入りが指定されていません。",
                           "お気に入りの取込|[3] 件のお気に入りを取込みました。",
                           "お気に入りの取込|[3] 件のお気に入りを取込みました。",
                           "お気に入りの取込|[2] 件のお気に入りを取込みました。",
                       }));
    // Of the two titles for the weather URL, 天気 from the shortcut and 天気予報 from the bookmarks, the
    // first one stays.
    URLDB::Guard guard;
    // The record from the first import keeps its title.
    EXPECT_EQ(db.FindURL("http://weather.example/")->GetTitle(), "天気");
}

TEST_F(FirstRunWizard, TheProxyPage) {
    Machine(false);
    std::vector<DWORD> topics;
    plat::gui::SetHelpHandler([&](DWORD data, UINT) { topics.push_back(data); });
    // The proxy is switched on before the wizard opens, yet row 0 still shows an empty, disabled
    // address.
    browsers->SetUseProxy(TRUE);
    Wizard w(browsers.get(), &db, &file);
    std::vector<std::string> shown;
    std::vector<int> pages;
    w.Run([&] {
        // Two Yes answers, one for each question raised by leaving pages 0 and 1 with nothing read
        // or imported.
        boxes.Answer(IDYES);
        boxes.Answer(IDYES);
        w.sheet.Next();
        w.sheet.Next();
        ASSERT_EQ(w.sheet.GetActiveIndex(), 2);
        DlgBeginner03& p = w.page3;
        // Row 0 is Internet Explorer's, which has no proxy here.
        shown.push_back(p.GetDlgItemText(DlgBeginner03::IDC_ADDRESS));
        EXPECT_FALSE(p.GetDlgItem(DlgBeginner03::IDC_ADDRESS)->isEnabled());
        auto* list = p.Item<ListCtrl>(DlgBeginner03::IDC_LIST);
        // Selecting the NNv6 row fills the address, port and bypass from that profile's prefs.
        list->SetItemSelected(Row(list, "NNv6"), true);
        shown.push_back(p.GetDlgItemText(DlgBeginner03::IDC_ADDRESS) + "|" +
                        p.GetDlgItemText(DlgBeginner03::IDC_PORT) + "|" + p.GetDlgItemText(DlgBeginner03::IDC_BYPASS));
        p.Item<QAbstractButton>(DlgBeginner03::IDC_USEPROXY)->click();
        EXPECT_TRUE(p.GetDlgItem(DlgBeginner03::IDC_ADDRESS)->isEnabled());
        // An address made only of spaces counts as blank.
        p.SetDlgItemText(DlgBeginner03::IDC_ADDRESS, "   ");
        // Back is refused like Next.
        w.sheet.Back();
        pages.push_back(w.sheet.GetActiveIndex());
        // Next is refused the same way, leaving the sheet on page 2 with a second blank-address
        // box.
        w.sheet.Next();
        pages.push_back(w.sheet.GetActiveIndex());
        p.SetDlgItemText(DlgBeginner03::IDC_ADDRESS, " 10.0.0.1 ");
        p.SetDlgItemText(DlgBeginner03::IDC_BYPASS, " localhost ");
        w.sheet.Next();
        pages.push_back(w.sheet.GetActiveIndex());
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"", "proxy.example|8080|localhost"}));
    EXPECT_EQ(pages, (std::vector<int>{2, 2, 3}));
    // The first topic comes with the wizard, and one more is reported during the walk.
    EXPECT_EQ(topics, (std::vector<DWORD>{0x20517, 0x20519}));
    const std::vector<std::string> all = Boxes();
    ASSERT_EQ(all.size(), 4u);
    // Boxes 0 and 1 are the two questions answered Yes.
    EXPECT_EQ(all[2], "Vantelo|IPアドレスが空白です。");
    EXPECT_EQ(all[3], "Vantelo|IPアドレスが空白です。");
    EXPECT_TRUE(browsers->GetUseProxy());
    EXPECT_EQ(browsers->GetProxyIP(), "10.0.0.1");
    EXPECT_EQ(browsers->GetProxyPort(), "8080");
    EXPECT_EQ(browsers->GetProxyBypass(), "localhost");
}

// The proxy edits' limits (256, 5 and 512 bytes) hold for typing only: a
// browser's proxy longer than them is stored whole.
TEST_F(FirstRunWizard, ABrowsersLongProxyIsStoredWhole) {
    Machine(false);
    // Grows in ten-byte steps from 6 to 306 bytes, past the 256-byte address limit.
    std::string host = "proxy.";
    while (host.size() < 300) host += "abcdefghij";
    // Grows in twelve-byte steps from 9 to 609 bytes, past the 512-byte limit. The port 123456 has
    // six digits against a limit of five.
    std::string bypass = "localhost";
    while (bypass.size() < 600) bypass += ",.example.jp";
    vtltest::WriteFileBytes(profile + "prefs.js", "user_pref(\"network.proxy.http\", \"" + host +
                                                      "\");\nuser_pref(\"network.proxy.http_port\", 123456);\n"
                                                      "user_pref(\"network.proxy.no_proxies_on\", \"" +
                                                      bypass + "\");\n");
    browsers = std::make_unique<FavoritesSetup>();  // reads the browsers again
    Wizard w(browsers.get(), &db, &file);
    std::string shown;
    w.Run([&] {
        boxes.Answer(IDYES);
        boxes.Answer(IDYES);
        w.sheet.Next();
        w.sheet.Next();
        ASSERT_EQ(w.sheet.GetActiveIndex(), 2);
        DlgBeginner03& p = w.page3;
        auto* list = p.Item<ListCtrl>(DlgBeginner03::IDC_LIST);
        list->SetItemSelected(Row(list, "NNv6"), true);
        // Only the first six characters are checked, so the test does not depend on how much of
        // the long value the edit shows.
        shown = p.GetDlgItemText(DlgBeginner03::IDC_ADDRESS);
        p.Item<QAbstractButton>(DlgBeginner03::IDC_USEPROXY)->click();
        w.sheet.Next();
    });
    ASSERT_EQ(shown.substr(0, 6), "proxy.") << "the browser's proxy was not shown";
    EXPECT_TRUE(browsers->GetUseProxy());
    // Each stored value equals the full string from prefs.js.
    EXPECT_EQ(browsers->GetProxyIP(), host);
    EXPECT_EQ(browsers->GetProxyPort(), "123456");
    EXPECT_EQ(browsers->GetProxyBypass(), bypass);
}

TEST_F(FirstRunWizard, LeavingTheProxyPageUncheckedSwitchesTheProxyOff) {
    Machine(false);
    browsers->SetUseProxy(TRUE);
    browsers->SetProxyIP("old.example");
    Wizard w(browsers.get(), &db, &file);
    int result = 0;
    // Starts as true so that a page the walk never reaches fails the check below.
    bool cancelShown[4] = {true, true, true, true};
    result = w.Run([&] {
        boxes.Answer(IDYES);
        boxes.Answer(IDYES);
        for (int page = 0; page < 4; ++page) {
            // Read before each Next, so each slot holds that page's state.
            cancelShown[page] = w.CancelShown();
            if (page < 3) w.sheet.Next();
        }
        ASSERT_EQ(w.sheet.GetActiveIndex(), 3);
        w.sheet.Finish();
    });
    EXPECT_EQ(result, plat::gui::ID_WIZFINISH);
    for (int page = 0; page < 4; ++page) EXPECT_FALSE(cancelShown[page]) << page;
    // Leaving the box unchecked turns the proxy off but keeps the stored address.
    EXPECT_FALSE(browsers->GetUseProxy());
    EXPECT_EQ(browsers->GetProxyIP(), "old.example");
}

TEST_F(FirstRunWizard, AMachineWithoutBrowsers) {
    // No registry.ini: Internet Explorer's profile alone, without a folder
    // and without a proxy.
    browsers = std::make_unique<FavoritesSetup>();
    Wizard w(browsers.get(), &db, &file);
    std::vector<std::string> rows;
    std::string proxy = "unset";
    w.Run([&] {
        boxes.Answer(IDYES);
        w.sheet.Next();
        auto* list = w.page2.Item<ListCtrl>(DlgBeginner02::IDC_LIST);
        for (int i = 0; i < list->GetItemCount(); ++i) rows.push_back(list->GetItemText(i, 0));
        // Row 0 is the only row, the I.E. one, and it has no folder here, so loading it raises the
        // not-specified box.
        list->SetItemSelected(0, true);
        w.page2.Item<QAbstractButton>(DlgBeginner02::IDC_BTNLOAD)->click();
        boxes.Answer(IDYES);
        w.sheet.Next();
        ASSERT_EQ(w.sheet.GetActiveIndex(), 2);
        proxy = w.page3.GetDlgItemText(DlgBeginner03::IDC_ADDRESS) + w.page3.GetDlgItemText(DlgBeginner03::IDC_PORT) +
                w.page3.GetDlgItemText(DlgBeginner03::IDC_BYPASS);
    });
    EXPECT_EQ(rows, std::vector<std::string>{"I.E."});
    EXPECT_EQ(proxy, "");
    // Three boxes: the question on leaving page one, the not-specified box and the question on
    // leaving page two.
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[1], "お気に入り取込|お気に入りが指定されていません。");
    EXPECT_EQ(db.GetCount(), 0);
}

// Enter in the proxy address goes to the last page; Enter there finishes,
// whichever way led to the last page.
TEST_F(FirstRunWizard, EnterFromTheProxyAddressThenEnterFinishes) {
    // Each pass rebuilds the machine files, the setup and the wizard, while the database is shared
    // between passes.
    for (const bool backAndForth : {false, true}) {
        SCOPED_TRACE(backAndForth ? "page 4, back to 3, then Enter" : "straight");
        Machine(false);
        Wizard w(browsers.get(), &db, &file);
        std::vector<int> pages;
        const int result = w.Run([&] {
            boxes.Answer(IDYES);
            boxes.Answer(IDYES);
            // Qt moves the focus out of a hidden widget only in the active window.
            w.sheet.Widget()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(w.sheet.Widget()));
            w.sheet.Next();
            w.sheet.Next();
            if (backAndForth) {
                w.sheet.Next();
                // Going back from the last page returns to the proxy page, so Enter is tried on a
                // page reached from both directions.
                w.sheet.Back();
            }
            ASSERT_EQ(w.sheet.GetActiveIndex(), 2);
            DlgBeginner03& p = w.page3;
            p.Item<QAbstractButton>(DlgBeginner03::IDC_USEPROXY)->click();
            QWidget* address = p.GetDlgItem(DlgBeginner03::IDC_ADDRESS);
            address->setFocus();
            // Checking the box first enables the edit; the typed address is the one Enter then
            // stores.
            QTest::keyClicks(address, "192.0.2.1");
            QTest::keyClick(address, Qt::Key_Return);
            pages.push_back(w.sheet.GetActiveIndex());
            QWidget* focus = w.sheet.Widget()->focusWidget();
            // Enter goes to whichever widget holds the focus on the last page, or to the sheet
            // when none does.
            QTest::keyClick(focus ? focus : w.sheet.Widget(), Qt::Key_Return);
            pages.push_back(w.sheet.GetActiveIndex());
        });
        EXPECT_EQ(result, plat::gui::ID_WIZFINISH);
        // The second index is read after Finish has ended the sheet, which stays on page 3.
        EXPECT_EQ(pages, (std::vector<int>{3, 3}));
        EXPECT_TRUE(browsers->GetUseProxy());
        EXPECT_EQ(browsers->GetProxyIP(), "192.0.2.1");
    }
}

// The sheet made by a caption's string id runs like the one made by a text:
// the program has no string table, and the title bar shows each page's caption.
TEST_F(FirstRunWizard, TheSheetByCaptionIdShowsThePagesCaptions) {
    Machine(false);
    Wizard w(browsers.get(), &db, &file, UINT(1303));
    std::vector<std::string> titles;
    const int result = w.Run([&] {
        boxes.Answer(IDYES);
        boxes.Answer(IDYES);
        for (int page = 0; page < 4; ++page) {
            // The title is read before each Next, so the four titles follow the four pages in
            // order.
            titles.push_back(w.sheet.GetWindowText());
            if (page < 3) w.sheet.Next();
        }
        w.sheet.Finish();
    });
    EXPECT_EQ(result, plat::gui::ID_WIZFINISH);
    EXPECT_EQ(titles, (std::vector<std::string>{"お気に入り変換", "お気に入り変換", "PROXY", "設定終了"}));
}

TEST_F(FirstRunWizard, AProxyPageWithoutSettingsStoresNothing) {
    // A proxy page alone, without a SetObjects call, has an empty list and leaves without a box.
    DlgBeginner03 page;
    DlgBeginner sheet("初期設定");
    sheet.AddPage(&page);
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(page.Item<ListCtrl>(DlgBeginner03::IDC_LIST)->GetItemCount(), 0);
        EXPECT_EQ(page.OnKillActive(), TRUE);
        // The timer must end the sheet, because nothing else closes it and DoModal would not
        // return.
        sheet.EndDialog(-2);
    });
    EXPECT_EQ(sheet.DoModal(), -2);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(FirstRunWizard, Pictures) {
    if (!std::getenv("VTL_SHOTS")) GTEST_SKIP() << "VTL_SHOTS names a folder for the pictures";
    Machine(true);
    Wizard w(browsers.get(), &db, &file);
    w.Run([&] {
        boxes.Answer(IDYES);
        boxes.Answer(IDYES);
        w.Shot("wizard1.png");
        w.sheet.Next();
        w.page2.Item<ListCtrl>(DlgBeginner02::IDC_LIST)->SetItemSelected(1, true);
        w.Shot("wizard2.png");
        w.sheet.Next();
        w.page3.Item<QAbstractButton>(DlgBeginner03::IDC_USEPROXY)->click();
        w.Shot("wizard3.png");
        // An address is typed so that Next leaves the proxy page without the blank-address box.
        w.page3.SetDlgItemText(DlgBeginner03::IDC_ADDRESS, "10.0.0.1");
        w.sheet.Next();
        w.Shot("wizard4.png");
    });
}

// The main window of a first start: no settings file in the working folder.
class FirstStartWnd : public CFavoritesWnd {
public:
    // gone points at a flag owned by the test, which outlives the window.
    explicit FirstStartWnd(bool* gone) : gone_(gone) {}
    // Setting the flag in the destructor lets the test wait for the window to be deleted after
    // ID_EXIT.
    ~FirstStartWnd() override { *gone_ = true; }
    // Null while no wizard is open, or when m_pDlgBeginner is not a DlgBeginner.
    DlgBeginner* Wizard() const { return dynamic_cast<DlgBeginner*>(m_pDlgBeginner); }

protected:
    DlgWelcome* MakeWelcomeDialog() override { return new vtltest::FastWelcome(); }

private:
    bool* gone_;
};

TEST(FirstStart, TheWizardRunsOnceAndTheTopPagesAreWrittenAfterIt) {
    vtltest::WorkingFolder folder;
    plat::SetApplicationTitle("Vantelo");
    plat::gui::MessageBoxRecorder boxes;
    // A handler that ignores help topics. It is cleared at the end, since this plain test has no
    // TearDown.
    plat::gui::SetHelpHandler([](DWORD, UINT) {});
    bool gone = false;
    // Never deleted by the test; its destruction after the exit command is seen through gone.
    auto* window = new FirstStartWnd(&gone);
    ASSERT_TRUE(window->Create());
    bool topPageGoneDuringWizard = false;
    bool walked = false;
    // The walk runs once the window has made its wizard and shown it.
    vtltest::When([window] { return window->Wizard() && window->Wizard()->IsVisible(); },
                  [&] {
                      DlgBeginner* sheet = window->Wizard();
                      EXPECT_EQ(sheet->GetPageCount(), 4);
                      // Other windows wait for it.
                      EXPECT_FALSE(window->ActivateOpenDialog());
                      // The top page is removed while the wizard is open, so finding it again
                      // later shows that it is written after the wizard.
                      plat::DeleteFile(folder.file("FavoritesTopPage.html"));
                      topPageGoneDuringWizard = !plat::PathExists(folder.file("FavoritesTopPage.html"));
                      boxes.Answer(IDYES);
                      boxes.Answer(IDYES);
                      sheet->Next();
                      sheet->Next();
                      sheet->Next();
                      EXPECT_EQ(sheet->GetActiveIndex(), 3);
                      sheet->Finish();
                      walked = true;
                  });
    // Waits until the walk is done and the window has dropped its wizard.
    ASSERT_TRUE(vtltest::RunUntil([&] { return walked && !window->Wizard(); }));
    EXPECT_TRUE(topPageGoneDuringWizard);
    EXPECT_TRUE(plat::PathExists(folder.file("FavoritesTopPage.html")));
    EXPECT_TRUE(plat::PathExists(folder.file("FavoritesTopFrame.html")));
    // The walk never checked the proxy box, so the proxy stays off.
    EXPECT_FALSE(window->GetSetup()->GetUseProxy());
    EXPECT_FALSE(window->IsBusy());
    // The exit writes the settings file: the next start has no wizard.
    window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    ASSERT_TRUE(vtltest::RunUntil([&] { return gone; }));
    EXPECT_TRUE(plat::PathExists(folder.file("FavoritesConfig.ini")));
    plat::gui::SetHelpHandler(nullptr);
}

}  // namespace
