// The find dialog: how keywords are split, and the search from the typed
// text to the opened result page.
#include "DlgURLFind.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <string>
#include <vector>

#include "WebPager.h"
#include "platform/files.h"
#include "platform/gui/controls.h"
#include "support/QtTestApp.h"
#include "UrlDialogFixture.h"

namespace {

using Keywords = std::vector<std::string>;

// Splits on ASCII spaces and full-width spaces but not on tabs. Leading, trailing and repeated
// blanks give no keyword, so an all-blank input gives an empty list. On failure, the input is
// printed in hex.
TEST(DlgURLFindKeywords, SplitTable) {
    const struct Row {
        std::string input;
        Keywords keywords;
    } rows[] = {
        {"", {}},
        {"   ", {}},
        {"　　", {}},  // full-width spaces only
        {"news", {"news"}},
        {"a b", {"a", "b"}},
        {"天気　予報", {"天気", "予報"}},
        {" 　a　 b 　", {"a", "b"}},
        // Blanks in a row give no empty keyword, which would match everything.
        {"a  b", {"a", "b"}},
        {"a 　 b", {"a", "b"}},
        // 0x81 0x40 across two characters is no full-width space: "ａ" ends in
        // 0x81 and "@" is 0x40.
        {"ａ@b", {"ａ@b"}},
        {"x\tｙ", {"x\tｙ"}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(DlgURLFind::SplitKeywords(r.input), r.keywords) << vtltest::Hex(r.input);
    }
}

// The three records are filed under genres 0, 2 and 3, matching the genre combo indexes used
// later. Closing the find dialog after a hit is switched on.
class DlgURLFindTest : public vtltest::UrlDialogTest {
protected:
    DlgURLFindTest() {
        Add("http://weather.example/", 1, 0, "天気予報");
        Add("http://news.example/", 1, 2, "ニュース速報");
        Add("http://sports.example/", 1, 3, "スポーツニュース");
        setup.SetCloseDialog(0, TRUE);
    }
    // Fills in the keyword, picks AND or OR and the genre index, then clicks Find, in the same
    // order a user would.
    void Search(DlgURLFind& dlg, const std::string& text, bool any = false, int genre = 0) {
        dlg.SetDlgItemText(DlgURLFind::IDC_KEYWORD, text);
        dlg.Item<QAbstractButton>(any ? DlgURLFind::IDC_RADIOOR : DlgURLFind::IDC_RADIOAND)->click();
        dlg.Item<plat::gui::ComboBox>(DlgURLFind::IDC_GENRE)->SetCurSel(genre);
        dlg.Item<QAbstractButton>(DlgURLFind::IDC_BTNFIND)->click();
    }
    std::vector<std::string> Result() {
        URLDB::Guard guard;
        std::vector<std::string> urls;
        // Reads the database's current search results under its guard, in result order.
        for (int i = 0; i < db.GetResultCount(); ++i) urls.push_back(db.GetResultAt(i)->GetURL());
        return urls;
    }
    std::string FirstPage() const { return file.GetFirstPagePath(); }
};

// The combo always lists ten genres, from " 01：全部" to " 10", whether a genre is switched on or
// not. Unnamed genres show "未登録". AND starts checked, and the keyword field takes at most 64
// characters.
TEST_F(DlgURLFindTest, OpensWithTheGenresAndAndChecked) {
    setup.SetGenre(1, "仕事", FALSE);  // listed although switched off
    DlgURLFind dlg;
    dlg.SetObjects(&file, &setup, &db);
    std::vector<std::string> items;
    bool andChecked = false, orChecked = true;
    const int result = RunWith(dlg, [&] {
        const auto* combo = dlg.Item<plat::gui::ComboBox>(DlgURLFind::IDC_GENRE);
        for (int i = 0; i < combo->GetCount(); ++i) items.push_back(combo->GetLBText(i));
        EXPECT_EQ(combo->GetCurSel(), 0);
        andChecked = dlg.IsDlgButtonChecked(DlgURLFind::IDC_RADIOAND);
        orChecked = dlg.IsDlgButtonChecked(DlgURLFind::IDC_RADIOOR);
        EXPECT_EQ(dlg.Item<plat::gui::Edit>(DlgURLFind::IDC_KEYWORD)->GetLimitText(), 64u);
        dlg.Item<QAbstractButton>(DlgURLFind::IDC_RADIOOR)->click();
        EXPECT_FALSE(dlg.IsDlgButtonChecked(DlgURLFind::IDC_RADIOAND));
        EXPECT_TRUE(dlg.IsDlgButtonChecked(DlgURLFind::IDC_RADIOOR));
        dlg.Item<QAbstractButton>(IDCANCEL)->click();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(andChecked);
    EXPECT_FALSE(orChecked);
    const std::vector<std::string> expected = {" 01：全部",   " 02：仕事",   " 03：未登録", " 04：未登録", " 05：未登録",
                                               " 06：未登録", " 07：未登録", " 08：未登録", " 09：未登録", " 10：未登録"};
    EXPECT_EQ(items, expected);
}

// A blank-only keyword shows a stop-icon error box, empties the field and writes no result page. A
// result of -2 means the dialog was still open when the callback returned.
TEST_F(DlgURLFindTest, EmptyInputAsksForAConditionAndEmptiesTheField) {
    DlgURLFind dlg;
    dlg.SetObjects(&file, &setup, &db);
    std::string left = "?";
    const int result = RunWith(dlg, [&] {
        Search(dlg, "　 　");
        left = dlg.GetDlgItemText(DlgURLFind::IDC_KEYWORD);
    });
    EXPECT_EQ(result, -2) << "the dialog stays open";
    EXPECT_EQ(Boxes(), std::vector<std::string>{"条件入力エラー|条件を入力してください。"});
    EXPECT_EQ(boxes.Entries()[0].style, static_cast<UINT>(MB_OK | MB_ICONSTOP));
    EXPECT_EQ(left, "");
    EXPECT_FALSE(plat::PathExists(FirstPage()));
}

// With no match, an information box is shown, no page is written and nothing is launched.
TEST_F(DlgURLFindTest, NoHitSaysSoAndWritesNoPage) {
    DlgURLFind dlg;
    dlg.SetObjects(&file, &setup, &db);
    // In OR mode an empty keyword between the blanks would have matched all.
    const int result = RunWith(dlg, [&] { Search(dlg, "存在しない  どこにも", true); });
    EXPECT_EQ(result, -2);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"検索結果|該当の情報はありませんでした。"});
    EXPECT_FALSE(plat::PathExists(FirstPage()));
    EXPECT_TRUE(launcher.launches.empty());
}

// A hit ends the dialog with 0, shows no box, leaves both matching URLs in the result list, and
// opens the first result page with the desktop opener.
TEST_F(DlgURLFindTest, AHitWritesTheListOpensItsFirstPageAndCloses) {
    if (vtltest::Opener().empty()) GTEST_SKIP() << "no desktop opener installed";
    DlgURLFind dlg;
    dlg.SetObjects(&file, &setup, &db);
    const int result = RunWith(dlg, [&] { Search(dlg, "ニュース"); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Result(), (std::vector<std::string>{"http://news.example/", "http://sports.example/"}));
    EXPECT_TRUE(plat::PathExists(FirstPage()));
    EXPECT_EQ(launcher.launches, (std::vector<vtltest::Argv>{{vtltest::Opener(), FirstPage()}}));
}

// A search whose hits hold passwords (a blank, Japanese, "@", ":", "\",
// quotes and brackets) writes result pages that show none of them, link each
// URL whole and are the user's alone to read.
TEST_F(DlgURLFindTest, ResultPagesShowNoPassword) {
    // Every hit's URL holds a password, yet the visible text of the page must show none of the
    // markers. Each link's HREF must be the counting prefix plus the whole URL, escaped as an
    // attribute, and the page file must carry mode 0600.
    const std::vector<std::string> urls = vtltest::PasswordURLs("pw.example");
    for (const std::string& url : urls) Add(url, 1, 0, "合言葉のサイト");
    DlgURLFind dlg;
    dlg.SetObjects(&file, &setup, &db);
    RunWith(dlg, [&] { Search(dlg, "合言葉"); });
    ASSERT_EQ(Result().size(), urls.size());
    const std::string page = vtltest::ReadFileBytes(FirstPage());
    const std::string shown = vtltest::PageVisibleText(page);
    for (const std::string& marker : vtltest::PasswordMarkers()) {
        EXPECT_EQ(shown.find(marker), std::string::npos) << marker << "\n" << shown;
    }
    for (const std::string& url : urls) {
        EXPECT_NE(page.find("HREF=\"" + WebPager::EscapeAttribute(WebPager::GetCountingPrefix(&setup) + url) + "\""),
                  std::string::npos)
            << url;
    }
    EXPECT_EQ(vtltest::FilePermissions(FirstPage()), 0600);
}

// With closing off, each search replaces the result list. OR of "速報 天気" finds the news and weather
// pages. AND of both finds nothing, which shows the one "no match" box.
TEST_F(DlgURLFindTest, WithoutClosingTheDialogSearchesAgain) {
    setup.SetCloseDialog(0, FALSE);
    DlgURLFind dlg;
    dlg.SetObjects(&file, &setup, &db);
    std::vector<std::vector<std::string>> results;
    const int result = RunWith(dlg, [&] {
        Search(dlg, "天気");
        results.push_back(Result());
        Search(dlg, "速報 天気", true);
        results.push_back(Result());
        Search(dlg, "速報 天気", false);
    });
    EXPECT_EQ(result, -2);
    const std::vector<std::vector<std::string>> expected = {
        {"http://weather.example/"},
        {"http://news.example/", "http://weather.example/"},
    };
    EXPECT_EQ(results, expected);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"検索結果|該当の情報はありませんでした。"}) << "AND of both";
}

// Genre index 0 searches all records, index 2 only the news record and index 3 only sports. Index
// 1 has none, which gives the single box.
TEST_F(DlgURLFindTest, AGenreRestrictsTheSearch) {
    setup.SetCloseDialog(0, FALSE);
    DlgURLFind dlg;
    dlg.SetObjects(&file, &setup, &db);
    std::vector<std::vector<std::string>> results;
    RunWith(dlg, [&] {
        for (int genre : {0, 2, 3}) {
            Search(dlg, "ニュース", false, genre);
            results.push_back(Result());
        }
        Search(dlg, "ニュース", false, 1);
    });
    const std::vector<std::vector<std::string>> expected = {
        {"http://news.example/", "http://sports.example/"},
        {"http://news.example/"},
        {"http://sports.example/"},
    };
    EXPECT_EQ(results, expected);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"検索結果|該当の情報はありませんでした。"});
}

}  // namespace
