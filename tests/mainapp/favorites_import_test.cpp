// The favorites import dialog on a browser profile made by the test.
#include "DlgFavorites.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <memory>
#include <string>
#include <vector>

#include "BookmarkCollection.h"
#include "NNV4Browser.h"
#include "NNV6Browser.h"
#include "Opera6Browser.h"
#include "VTLInfo.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/gui/controls.h"
#include "support/QtTestApp.h"
#include "UrlDialogFixture.h"

namespace {

// A Netscape 6 profile on a drive C: of the working folder, and the
// settings that find it.
class DlgFavoritesTest : public vtltest::UrlDialogTest {
protected:
    // Builds registry.ini so that drive C: maps to the folder's "c/" and the Netscape 6 and
    // AppData keys point inside it. It then writes the Mozilla registry.dat naming the profile, an
    // empty prefs.js and the bookmarks. The FavoritesSetup is made last, after these files exist;
    // the Opera test below makes a new one after it adds to registry.ini.
    DlgFavoritesTest() {
        const std::string c = folder.file("c/");
        vtltest::WriteFileBytes(folder.file("registry.ini"),
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape 6]\n"
                                "CurrentVersion=6.2 (ja)\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape 6\\6.2 (ja)\\Main]\n"
                                "PathToExe=C:\\Program Files\\Netscape\\Netscape 6\\netscp6.exe\n"
                                "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User "
                                "Shell Folders]\n"
                                "AppData=C:\\Users\\taro\\Application Data\n"
                                "[Drives]\nC:=" +
                                    c + "\n");
        const std::string mozilla = c + "Users/taro/Application Data/Mozilla/";
        profile = mozilla + "Profiles/taro/ab12.slt/";
        plat::MakeDirectories(profile);
        // The literal holds an inner NUL between the key and the path. The length constructor
        // below keeps it, and sizeof - 1 drops only the terminating NUL; std::string from a plain
        // const char* would stop at the first NUL.
        static const char kRegistry[] =
            "directory\0C:\\Users\\taro\\Application Data\\Mozilla\\Profiles\\taro\\ab12.slt\0";
        vtltest::WriteFileBytes(mozilla + "registry.dat", std::string(kRegistry, sizeof kRegistry - 1));
        vtltest::WriteFileBytes(profile + "prefs.js", "");
        // Converted with SjisToUtf8, so the file on disk is UTF-8, as its META line declares.
        vtltest::WriteFileBytes(profile + "bookmarks.html", plat::SjisToUtf8(kBookmarks));
        browsers = std::make_unique<FavoritesSetup>();
    }

    // Two folders (the second empty), a separator inside the first folder, and three links. The
    // link to known.example carries a title different from the one the test stores for that URL
    // beforehand.
    static constexpr const char* kBookmarks =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
        "<DT><H3 ADD_DATE=\"1000000000\">ニュース</H3>\n<DL><p>\n"
        "<DT><A HREF=\"http://news.example/\" ADD_DATE=\"1000000000\">新聞</A>\n"
        "<HR>\n"
        "<DT><A HREF=\"http://known.example/\" ADD_DATE=\"1000000000\">別の題</A>\n"
        "</DL><p>\n"
        "<DT><H3 ADD_DATE=\"1000000000\">空のフォルダ</H3>\n<DL><p>\n</DL><p>\n"
        "<DT><A HREF=\"http://weather.example/\" ADD_DATE=\"1000000000\">天気</A>\n"
        "</DL><p>\n";

    // Finds a browser's row by the type label in column 0, searching from the top; -1 when no row
    // matches, which the tests turn into an assertion failure.
    int Row(DlgFavorites& dlg, const std::string& type) {
        const auto* list = dlg.Item<plat::gui::ListCtrl>(DlgFavorites::IDC_LIST);
        for (int i = 0; i < list->GetItemCount(); ++i) {
            if (list->GetItemText(i, 0) == type) return i;
        }
        return -1;
    }
    // URLs are taken in database index order under the database guard, so the expected vectors
    // also fix the order in which imports append records.
    std::vector<std::string> URLs() {
        URLDB::Guard guard;
        std::vector<std::string> urls;
        for (int i = 0; i < db.GetCount(); ++i) urls.push_back(db.GetAt(i)->GetURL());
        return urls;
    }

    std::string profile;
    std::unique_ptr<FavoritesSetup> browsers;
};

// The record for known.example is added first with its own title, comment and use count. The
// import must leave all three alone and add only the two new URLs. The second import must add
// nothing.
TEST_F(DlgFavoritesTest, ImportingTwiceAddsTheURLsOnceAndReportsTheEntriesLoaded) {
    {
        auto* known = new URLInfo("http://known.example/");
        known->SetTitle("元の題");
        known->SetComment("メモ");
        known->SetReferenceCount(4);
        db.Add(known, FALSE);
    }
    DlgFavorites dlg;
    dlg.SetObjects(browsers.get(), &db);
    std::vector<std::string> row;
    std::string path;
    std::vector<std::string> afterFirst;
    // Everything runs inside the dialog's modal loop. OK is clicked twice with the NNv6 row
    // selected, and the URL list is kept between the clicks.
    const int result = RunWith(dlg, [&] {
        const auto* list = dlg.Item<plat::gui::ListCtrl>(DlgFavorites::IDC_LIST);
        const int at = Row(dlg, "NNv6");
        ASSERT_GE(at, 0);
        // Columns 0 to 2 hold the browser type, the profile name and the bookmark file's path.
        for (int column = 0; column < 3; ++column) row.push_back(list->GetItemText(at, column));
        dlg.Item<plat::gui::ListCtrl>(DlgFavorites::IDC_LIST)->SetItemSelected(at, true);
        path = dlg.GetDlgItemText(DlgFavorites::IDC_PATH);
        dlg.Item<QAbstractButton>(IDOK)->click();
        afterFirst = URLs();
        dlg.Item<QAbstractButton>(IDOK)->click();
        // After an import the OK button is still enabled, so the user can import again.
        EXPECT_TRUE(dlg.GetDlgItem(IDOK)->isEnabled());
    });
    // -2 is what RunWith ends a still-open dialog with: neither import closed the dialog.
    EXPECT_EQ(result, -2) << "the dialog stays open";
    EXPECT_EQ(row, (std::vector<std::string>{"NNv6", "taro", profile + "bookmarks.html"}));
    EXPECT_EQ(path, profile + "bookmarks.html");
    const std::vector<std::string> expected = {"http://known.example/", "http://news.example/",
                                               "http://weather.example/"};
    EXPECT_EQ(afterFirst, expected) << "no record for a folder or a separator";
    EXPECT_EQ(URLs(), expected);
    // The count is that of the entries loaded, folders and separators too.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"お気に入り取込|[5]件のお気に入りを取込みました。",
                                                  "お気に入り取込|[5]件のお気に入りを取込みました。"}));
    URLDB::Guard guard;
    const URLInfo* known = db.FindURL("http://known.example/");
    // The imported title for this URL differed; the stored title, comment and count of 4 show the
    // existing record was kept as it was.
    EXPECT_EQ(known->GetTitle(), "元の題");
    EXPECT_EQ(known->GetComment(), "メモ");
    EXPECT_EQ(known->GetReferenceCount(), 4);
    EXPECT_EQ(db.FindURL("http://news.example/")->GetTitle(), "新聞");
}

// Quorrin's Netscape and Opera files put a blank after each URL, and the
// Opera reader keeps it: importing such a file into a database that holds its URLs
// adds no second record, in either import of favorites.
TEST_F(DlgFavoritesTest, ReimportingWrittenBookmarksAddsNoSecondRecord) {
    // The fixture is read with the Netscape 4 reader (8 entries) and imported, so the database
    // already holds every URL. Each writer then saves that collection, reads it back and imports
    // it again.
    BookmarkCollection source;
    NNV4Browser page;
    ASSERT_EQ(page.Load(vtltest::FixturePath("browsers/nn-read.htm"), &source), 8);
    ASSERT_GT(DlgFavorites::ImportEntries(&source, &db), 0);
    const std::vector<std::string> before = URLs();
    Opera6Browser opera;
    NNV4Browser nn4;
    NNV6Browser nn6;
    const struct {
        const char* name;
        Browser* browser;
    } writers[] = {{"opera.adr", &opera}, {"bookmark.htm", &nn4}, {"bookmarks.html", &nn6}};
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string path = folder.file(w.name);
        ASSERT_GT(w.browser->Save(path, &source), 0);
        BookmarkCollection back;
        ASSERT_GT(w.browser->Load(path, &back), 0);
        int blanks = 0;
        BOOKMARKPOS pos = back.GetHeadPosition();
        while (const VTLInfo* entry = back.GetNext(pos)) {
            if (!entry->GetURL().empty() && entry->GetURL().back() == ' ') ++blanks;
        }
        // The hot list is read as written (the page reader drops the blank).
        if (w.browser == &opera) EXPECT_GT(blanks, 0);
        // ImportEntries returns how many records it added, so 0 together with an unchanged URL
        // list means no URL, blank-ended or not, made a second record.
        EXPECT_EQ(DlgFavorites::ImportEntries(&back, &db), 0);
        EXPECT_EQ(URLs(), before);
    }
}

// A hot list as a later version of Opera writes it (an "ID=" first in every
// block, lines ending in LF, a trash folder) imports its URLs, none of the
// trash.
TEST_F(DlgFavoritesTest, ALaterOperaHotListImportsAllButTheTrash) {
    // Adds the Opera key to the registry file and an opera6.ini that names the hot list. The hot
    // list has a separator, a trash folder holding deleted.example, and LF line ends.
    const std::string c = folder.file("c/");
    vtltest::WriteFileBytes(folder.file("registry.ini"),
                            vtltest::ReadFileBytes(folder.file("registry.ini")) +
                                "[HKEY_CURRENT_USER\\Software\\Opera Software]\n"
                                "Last Directory=C:\\Program Files\\Opera\n");
    plat::MakeDirectories(c + "Program Files/Opera");
    vtltest::WriteFileBytes(c + "Program Files/Opera/opera6.ini",
                            "[User Prefs]\nHot List File Ver2=C:\\Program Files\\Opera\\opera6.adr\n");
    vtltest::WriteFileBytes(c + "Program Files/Opera/opera6.adr",
                            u8"Opera Hotlist version 2.0\nOptions: encoding = utf8, version=3\n\n"
                            u8"#FOLDER\n\tID=1\n\tNAME=ニュース\n\tEXPANDED=YES\n\n"
                            u8"#URL\n\tID=2\n\tNAME=新聞\n\tURL=http://news.example/\n\tDISPLAY URL=http://shown.example/\n\n"
                            u8"-\n\n"
                            u8"#SEPERATOR\n\tID=3\n\n"
                            u8"#FOLDER\n\tID=4\n\tNAME=ごみ箱\n\tTRASH FOLDER=YES\n\n"
                            u8"#URL\n\tID=5\n\tNAME=消した\n\tURL=http://deleted.example/\n\n"
                            u8"-\n\n"
                            u8"#URL\n\tID=6\n\tNAME=天気\n\tURL=http://weather.example/\n\n");
    // A fresh FavoritesSetup, made after the registry change, so that the dialog's list offers an
    // "Opera6" row.
    browsers = std::make_unique<FavoritesSetup>();
    DlgFavorites dlg;
    dlg.SetObjects(browsers.get(), &db);
    RunWith(dlg, [&] {
        const int at = Row(dlg, "Opera6");
        ASSERT_GE(at, 0);
        dlg.Item<plat::gui::ListCtrl>(DlgFavorites::IDC_LIST)->SetItemSelected(at, true);
        dlg.Item<QAbstractButton>(IDOK)->click();
    });
    EXPECT_EQ(URLs(), (std::vector<std::string>{"http://news.example/", "http://weather.example/"}));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"お気に入り取込|[3]件のお気に入りを取込みました。"}));
    URLDB::Guard guard;
    const URLInfo* news = db.FindURL("http://news.example/");
    ASSERT_NE(news, nullptr);
    // The record's title comes from NAME; the hot list's DISPLAY URL does not replace the imported
    // URL.
    EXPECT_EQ(news->GetTitle(), "新聞");
}

// Five entries: one with an empty URL (a folder), two "<HR>" separators and the same URL twice.
// Only one record is made, and it keeps the first title, "エー", not the later "重複".
TEST_F(DlgFavoritesTest, FoldersAndSeparatorsMakeNoRecord) {
    BookmarkCollection collection;
    const struct {
        const char* url;
        const char* title;
    } entries[] = {{"", "フォルダ"}, {"<HR>", ""}, {"http://a.example/", "エー"}, {"<HR>", ""}, {"http://a.example/", "重複"}};
    for (const auto& e : entries) {
        auto* entry = new VTLInfo();
        entry->SetURL(e.url);
        entry->SetTitle(e.title);
        collection.AddEntry(entry);
    }
    EXPECT_EQ(DlgFavorites::ImportEntries(&collection, &db), 1);
    EXPECT_EQ(URLs(), std::vector<std::string>{"http://a.example/"});
    URLDB::Guard guard;
    EXPECT_EQ(db.FindURL("http://a.example/")->GetTitle(), "エー");
}

// Three OK clicks in turn: with no row selected; with the Internet Explorer row, whose folder does
// not exist here; and with the NNv6 row after its bookmarks.html has been emptied. The first two
// give the same "not specified" box, the last the "no valid favorites" box, and nothing reaches
// the database.
TEST_F(DlgFavoritesTest, NoRowChosenOrNothingLoaded) {
    DlgFavorites dlg;
    dlg.SetObjects(browsers.get(), &db);
    RunWith(dlg, [&] {
        dlg.Item<QAbstractButton>(IDOK)->click();
        // Internet Explorer's collection has no folder on this machine.
        const int ie = Row(dlg, "I.E.");
        ASSERT_GE(ie, 0);
        dlg.Item<plat::gui::ListCtrl>(DlgFavorites::IDC_LIST)->SetItemSelected(ie, true);
        dlg.Item<QAbstractButton>(IDOK)->click();
        vtltest::WriteFileBytes(profile + "bookmarks.html", "");
        const int nn = Row(dlg, "NNv6");
        dlg.Item<plat::gui::ListCtrl>(DlgFavorites::IDC_LIST)->SetItemSelected(nn, true);
        dlg.Item<QAbstractButton>(IDOK)->click();
    });
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"お気に入り取込|お気に入りが指定されていません。",
                                                  "お気に入り取込|お気に入りが指定されていません。",
                                                  "お気に入り取込|有効なお気に入りが存在しませんでした。"}));
    EXPECT_EQ(db.GetCount(), 0);
}

// DoModal returns -1 at once, both before SetObjects and when the database given to it is null.
TEST_F(DlgFavoritesTest, WithoutTheSharedObjectsTheDialogEndsAtOnce) {
    DlgFavorites dlg;
    EXPECT_EQ(dlg.DoModal(), -1);
    dlg.SetObjects(browsers.get(), nullptr);
    EXPECT_EQ(dlg.DoModal(), -1);
}

}  // namespace
