// The tray menu and the most-used popup as they are built from the settings
// and the database, and what choosing a URL item opens and counts.
#include "TrayMenus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VTLServer.h"
#include "platform/strformat.h"
#include "support/QtTestApp.h"
#include "UrlDialogFixture.h"

namespace {

using plat::gui::Menu;

std::string U(int i) { return plat::Format("http://r%02d.example/", i); }

// "id:text" per item; "-" for a separator, "[...]" around a popup's items.
std::string Describe(const Menu& menu) {
    // Walks the items in order and joins them with one space, recursing into popups so a whole
    // tree fits on one line; a grayed item gets "~" before its text, and a popup label that begins
    // with a space yields two spaces in the output.
    std::string out;
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        const Menu::Item& item = menu.GetItem(i);
        if (!out.empty()) out += " ";
        if (item.separator) {
            out += "-";
        } else if (item.popup) {
            out += item.text + "[" + Describe(*item.popup) + "]";
        } else {
            out += plat::Format("%u:%s%s", item.id, item.grayed ? "~" : "", item.text.c_str());
        }
    }
    return out;
}

// Only popup items are matched, and the text must be equal as a whole. The first match wins. A
// plain item with the same text does not count, so nullptr means "no popup by that name" even when
// a placeholder with that text is still present.
const Menu* Popup(const Menu& menu, const std::string& text) {
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        if (menu.GetItem(i).popup && menu.GetItem(i).text == text) return menu.GetItem(i).popup.get();
    }
    return nullptr;
}

// Uses the setup, db, file and launcher members of vtltest::UrlDialogTest, plus its Add and Uses
// helpers, so each test starts from that fixture's settings and database.
class TrayMenusTest : public vtltest::UrlDialogTest {
protected:
    // Loads a fresh template on every call, so a rebuild after a settings change starts again from
    // the plain items. The same TrayMenus object keeps the item ids of its latest build, and
    // FindURL and OpenItem look items up by those ids.
    Menu Build() {
        Menu menu = TrayMenus::LoadTrayMenu();
        menus.MakeTrayMenu(&menu, &setup, &db);
        return menu;
    }
    TrayMenus menus;
};

// With no favourites, no ranked URLs and no genres, the three placeholders keep their plain ids
// 34560, 34048 and 37632 and have no popup.
TEST_F(TrayMenusTest, AnEmptyDatabaseWithoutFavouritesKeepsThePlainItems) {
    const Menu menu = Build();
    EXPECT_EQ(Describe(menu),
              "1503:Favoritesの終了 - 1509:各種設定 設定実行[35328: 1. お気に入り変換 - 35330: 2. URLDB情報の保存 "
              "35331: 3. 別URLDBの取込 - 35333: 4. URL手動収集 - 35335: 5. HELP 35336: 6. バージョン情報] - "
              "34560:お気に入りURL - 34048:よく使う 37632:ジャンル別 - 1504:よく利用するページ - 1506:URL検索 "
              "1507:URL登録 1508:URL一覧");
    // The plain placeholders open nothing.
    for (UINT id : {34560u, 34048u, 37632u}) {
        // A placeholder id maps to no URL, so OpenItem reports false and the launcher stays
        // untouched.
        EXPECT_EQ(menus.FindURL(id), nullptr) << id;
        EXPECT_FALSE(menus.OpenItem(id, &setup, &file, &db)) << id;
    }
    EXPECT_TRUE(launcher.launches.empty());
}

// Slot 0 has no title and is left out. Slot 9 has a title but no URL and is still listed. Ids
// count up from 34560 in slot order rather than by slot number, so slot 9 gets 34561.
TEST_F(TrayMenusTest, FavouritesWithATitleMakeThePopupInTheirOrder) {
    setup.SetFavorites(0, "", "http://untitled.example/");
    setup.SetFavorites(2, "ニュース", "http://news.example/");
    setup.SetFavorites(9, "空のURL", "");
    const Menu menu = Build();
    const Menu* favorites = Popup(menu, "お気に入り");
    ASSERT_NE(favorites, nullptr);
    EXPECT_EQ(Describe(*favorites), "34560:ニュース 34561:空のURL");
    EXPECT_EQ(*menus.FindURL(34560), "http://news.example/");
    // Once the popup takes its place, no popup carries the placeholder's text.
    EXPECT_EQ(Popup(menu, "お気に入りURL"), nullptr);
    // In the plain menu, index 5 is the favourites placeholder: 0 is 1503, 1 a separator, 2 is
    // 1509, 3 the settings popup, 4 a separator and 5 is 34560.
    EXPECT_EQ(menu.GetItem(5).text, "お気に入り") << "the placeholder is replaced in its place";
}

TEST_F(TrayMenusTest, FiveRankedAndThreeRecentItems) {
    // Use counts run from 20 down to 13, so U(0) ranks first and the titles 題0 to 題7 follow that
    // order.
    for (int i = 0; i < 8; ++i) Add(U(i), 20 - i, 0, plat::Format("題%d", i));
    db.KeepRanked(0, 5);
    db.SetRecent({U(5), U(6), U(7)});
    const Menu menu = Build();
    const Menu* everyuse = Popup(menu, "よく使う");
    ASSERT_NE(everyuse, nullptr);
    // Ranked items are numbered from 34048. After a separator, the recent items start at 34176,
    // which is 34048 + 128, and carry a "Last n" prefix.
    EXPECT_EQ(Describe(*everyuse),
              "34048:1 . 題0 34049:2 . 題1 34050:3 . 題2 34051:4 . 題3 34052:5 . 題4 - "
              "34176:Last 1 . 題5 34177:Last 2 . 題6 34178:Last 3 . 題7");
    EXPECT_EQ(*menus.FindURL(34052), U(4));
    EXPECT_EQ(*menus.FindURL(34178), U(7));
}

// With no recent list, the popup holds only ranked items: setting 0 shows 10, setting 1 shows 20,
// and setting 2 shows all 25 present, because the database has no more.
TEST_F(TrayMenusTest, TheMenuLengthSettingLimitsEachList) {
    for (int i = 0; i < 25; ++i) Add(U(i), 100 - i);
    struct Row {
        int setting;
        int items;
    } rows[] = {{0, 10}, {1, 20}, {2, 25}};
    for (const Row& r : rows) {
        setup.SetEveryuseCount(r.setting);
        const Menu menu = Build();
        ASSERT_NE(Popup(menu, "よく使う"), nullptr);
        // Each row rebuilds the menu, so the count reflects only that row's setting.
        EXPECT_EQ(Popup(menu, "よく使う")->GetItemCount(), r.items) << r.setting;
    }
}

// Genre n is labelled with number n+1, since the grayed "☆よく使う☆" header (id 37632) takes number 1.
// A genre switched off, or switched on with no URLs, gets no popup, so genres 2 and 3 vanish and
// genre 4 is shown as " 5 . ". Item ids continue across genres, 37633 then 37634.
TEST_F(TrayMenusTest, GenresShowWhenSwitchedOnAndFilled) {
    setup.SetGenre(1, "仕事", TRUE);
    setup.SetGenre(2, "趣味", FALSE);  // off: no popup although it has items
    setup.SetGenre(3, "空", TRUE);     // on but empty
    // 33 bytes whose 32nd byte begins a double-byte character.
    const std::string longName = std::string(31, 'x') + "名前";
    setup.SetGenre(4, longName, TRUE);
    Add("http://work.example/", 3, 1, "職場");
    Add("http://hobby.example/", 3, 2);
    Add("http://long.example/", 3, 4, "長い");
    const Menu menu = Build();
    const Menu* genres = Popup(menu, "ジャンル別");
    ASSERT_NE(genres, nullptr);
    // The long name is cut to its 31 single-byte 'x' characters, so the character that starts at
    // byte 32 is not split.
    EXPECT_EQ(Describe(*genres), "37632:~ 1 . ☆よく使う☆  2 . 仕事[37633:1 . 職場]  5 . " + std::string(31, 'x') +
                                     "[37634:1 . 長い]");
    EXPECT_EQ(*menus.FindURL(37633), "http://work.example/");
    EXPECT_EQ(*menus.FindURL(37634), "http://long.example/");

    // Switching off both genres that had URLs leaves no genre popup, yet the plain 37632 item
    // stays so the menu layout keeps its place.
    setup.SetGenre(1, "仕事", FALSE);
    setup.SetGenre(4, longName, FALSE);
    const Menu without = Build();
    EXPECT_EQ(Popup(without, "ジャンル別"), nullptr);
    EXPECT_NE(without.FindCommand(37632), nullptr) << "the plain item stays";
}

// Genre 1 gets U(0) to U(19) and genre 2 gets U(20) to U(23). With the 20-item setting, the whole
// first genre shows. Index 16 is labelled "17 . ", and with no title the URL itself is the text.
TEST_F(TrayMenusTest, ItemSeventeenOfATwentyItemGenreOpensItsOwnRecord) {
    setup.SetEveryuseCount(1);  // 20 items
    setup.SetGenre(1, "一", TRUE);
    setup.SetGenre(2, "二", TRUE);
    for (int i = 0; i < 20; ++i) Add(U(i), 100 - i, 1);
    for (int i = 20; i < 24; ++i) Add(U(i), 100 - i, 2);
    const Menu menu = Build();
    const Menu* genres = Popup(menu, "ジャンル別");
    ASSERT_NE(genres, nullptr);
    const Menu* first = Popup(*genres, " 2 . 一");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetItemCount(), 20);
    const Menu::Item& item = first->GetItem(16);
    EXPECT_EQ(item.text, "17 . " + U(16));
    // No id of the first genre is also an id of the second one.
    const Menu* second = Popup(*genres, " 3 . 二");
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < second->GetItemCount(); ++i) {
        EXPECT_EQ(first->FindCommand(second->GetItem(i).id), nullptr);
    }

    // Opening the item adds exactly one use to its own record and passes that URL as the
    // launcher's last argument.
    const int before = Uses(U(16));
    ASSERT_TRUE(menus.OpenItem(item.id, &setup, &file, &db));
    EXPECT_EQ(Uses(U(16)), before + 1);
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].back(), U(16));
}

// Ids map to the URL shown when the menu was built, not to whatever holds that rank when the click
// arrives.
TEST_F(TrayMenusTest, AClickOpensTheURLItShowedAfterTheListsChanged) {
    for (int i = 0; i < 3; ++i) Add(U(i), 10 - i);
    const Menu menu = Build();
    ASSERT_EQ(*menus.FindURL(34048), U(0));
    // A server thread counts the third URL to the top before the click.
    for (int i = 0; i < 20; ++i) db.CountUse(U(2));
    // U(2) started at 8 uses and now has 28, so it tops the list over U(0)'s 10.
    ASSERT_EQ(db.GetListName(0, 0), U(2));
    ASSERT_TRUE(menus.OpenItem(34048, &setup, &file, &db));
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].back(), U(0));
    // U(0) goes from 10 to 11 uses: the click counts the URL it opened.
    EXPECT_EQ(Uses(U(0)), 11);
}

// A record's browser kind k runs the program set in exec slot k-1. Kind 2 therefore uses slot 1's
// viewer. Kind 3 finds slot 2 empty and falls back to the desktop opener, as does a favourite.
TEST_F(TrayMenusTest, OpeningCountsOneUseAndStartsTheRecordsProgram) {
    if (vtltest::Opener().empty()) GTEST_SKIP() << "no desktop opener installed";
    const std::string program = folder.file("viewer");
    // A minimal shell script with mode 0755 gives a program that can actually be started.
    vtltest::WriteFileBytes(program, "#!/bin/sh\n");
    ASSERT_TRUE(plat::SetFileMode(program, 0755));
    setup.SetExecApp(1, "ビューア", program);
    Add("http://kind2.example/a b?x=1&y=2", 5);
    Add("http://kind3.example/", 4);
    {
        // Records reached through FindURL are changed only while a URLDB::Guard is alive, as the
        // fixture's Uses does too.
        URLDB::Guard guard;
        db.FindURL("http://kind2.example/a b?x=1&y=2")->SetBrowserKind(2);
        db.FindURL("http://kind3.example/")->SetBrowserKind(3);  // EXEC_APP03 is empty
    }
    setup.SetFavorites(0, "外", "http://outside.example/");
    const Menu menu = Build();
    // 34048 and 34049 are the 5-use and 4-use URLs, in rank order, and 34560 is the one favourite.
    ASSERT_TRUE(menus.OpenItem(34048, &setup, &file, &db));
    ASSERT_TRUE(menus.OpenItem(34049, &setup, &file, &db));
    ASSERT_TRUE(menus.OpenItem(34560, &setup, &file, &db));
    const std::vector<vtltest::Argv> expected = {
        {program, "http://kind2.example/a b?x=1&y=2"},
        {vtltest::Opener(), "http://kind3.example/"},
        {vtltest::Opener(), "http://outside.example/"},
    };
    // The URL with a space and "&" arrives as one whole argument after the program.
    EXPECT_EQ(launcher.launches, expected);
    EXPECT_EQ(Uses("http://kind2.example/a b?x=1&y=2"), 6);
    EXPECT_EQ(Uses("http://kind3.example/"), 5);
    EXPECT_EQ(db.FindURL("http://outside.example/"), nullptr) << "a favourite outside the database is not added";
}

// The double-click popup lists only the ranked URLs, with no separator and no recent section, even
// though a recent list is set.
TEST_F(TrayMenusTest, TheDoubleClickPopupHasOnlyTheRankedItems) {
    for (int i = 0; i < 4; ++i) Add(U(i), 10 - i);
    db.SetRecent({U(3)});
    Menu popup;
    menus.MakeEveryuseMenu(&popup, &setup, &db);
    EXPECT_EQ(Describe(popup), "34048:1 . " + U(0) + " 34049:2 . " + U(1) + " 34050:3 . " + U(2) + " 34051:4 . " +
                                   U(3));
    EXPECT_EQ(*menus.FindURL(34051), U(3));
    // The recent ids of the last tray menu are gone.
    EXPECT_EQ(menus.FindURL(34176), nullptr);
}

}  // namespace
