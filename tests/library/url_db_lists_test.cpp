// The ranking and recent lists as the menus read them, keyword search, the
// result list and the choice of the URLs due for collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FavoritesSetup.h"
#include "StoreFixture.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/clock.h"

using vtltest::StoreScope;

namespace {

// Fixed clock value for every test; kDay is one day in seconds, for reference and update times.
constexpr std::time_t kNow = 1700000000;
constexpr std::time_t kDay = 86400;

// Every test runs twice, with StoreScope given true and then false, named On and Off.
class ListsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { plat::SetTestClock(kNow); }
    // db_ is destroyed first, while the test clock is still set, and only then does the real clock
    // come back.
    void TearDown() override {
        db_.reset();
        plat::ClearTestClock();
    }
    // A new record of the given use count (and status, genre), added as the
    // loader adds them.
    URLInfo* Add(const std::string& url, int count = 0, int status = 0, int genre = 0) {
        URLInfo* r = new URLInfo(url);
        r->SetReferenceCount(count);
        r->SetStatus(status);
        r->SetGenre(genre);
        EXPECT_GE(db_->Add(r, FALSE), 0) << url;
        return r;
    }
    // n selects the list: 0 is the most-used list and other values the list of that genre, as
    // List(3) and List(4) are used. TRUE asks GetListAt for the entry without counting a use, so
    // reading a list leaves the counts alone. The Guard covers the count and every read.
    std::vector<std::string> List(int n) {
        std::vector<std::string> urls;
        URLDB::Guard guard;
        for (int i = 0; i < db_->GetListCount(n); ++i) urls.push_back(db_->GetListAt(i, n, TRUE)->GetURL());
        return urls;
    }
    std::vector<std::string> Recent() {
        std::vector<std::string> urls;
        URLDB::Guard guard;
        for (int i = 0; i < db_->GetRecentCount(); ++i) urls.push_back(db_->GetRecentAt(i, TRUE)->GetURL());
        return urls;
    }
    std::vector<std::string> Result() {
        std::vector<std::string> urls;
        URLDB::Guard guard;
        for (int i = 0; i < db_->GetResultCount(); ++i) urls.push_back(db_->GetResultAt(i)->GetURL());
        return urls;
    }
    // Sets the two periods and the item count, then rebuilds the lists from the stored records.
    void Rebuild(int everyusePeriod, int genrePeriod, int items) {
        db_->SetPeriods(everyusePeriod, genrePeriod, items);
        db_->UpdateLists(nullptr);
    }

    StoreScope scope_{GetParam()};
    // Built with the values that Rebuild(0, 0, 10) sets again, so tests start with no period limit
    // and 10 items.
    std::unique_ptr<URLDB> db_{new URLDB(0, 0, 10)};
};

INSTANTIATE_TEST_SUITE_P(Store, ListsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// Two-digit padding keeps URL order equal to numeric order for i below 100.
std::string U(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "http://r%02d.jp/", i);
    return text;
}

// Out-of-range indexes and list numbers must give nullptr and an empty name.
TEST_P(ListsTest, EntriesOutsideAListAreNone) {
    // Empty lists first: no index is valid, not even 0.
    const struct {
        int index;
        int list;
    } rows[] = {{0, 0}, {-1, 0}, {1, 0}, {0, 9}, {0, 10}, {0, -1}};
    for (const auto& row : rows) {
        EXPECT_EQ(db_->GetListAt(row.index, row.list, FALSE), nullptr) << row.index << "/" << row.list;
        EXPECT_EQ(db_->GetListName(row.index, row.list), "");
    }
    EXPECT_EQ(db_->GetRecentAt(0, FALSE), nullptr);
    EXPECT_EQ(db_->GetRecentName(0), "");
    // With the recent list switched on, a single record of count 1 makes index 0 the only valid
    // index in list 0.
    db_->SetRecentListUpdate(TRUE);
    Add("http://a.jp/", 1);
    ASSERT_EQ(db_->GetListCount(0), 1);
    // Indexes -1, 1 and 2 lie on both sides of the one-entry lists.
    for (const int index : {-1, 1, 2}) {
        EXPECT_EQ(db_->GetListAt(index, 0, FALSE), nullptr) << index;
        EXPECT_EQ(db_->GetRecentAt(index, FALSE), nullptr) << index;
    }
    URLDB::Guard guard;
    EXPECT_EQ(db_->FindURL("http://a.jp/")->GetReferenceCount(), 1);  // nothing was counted
}

// Worked: U(1) has 5 and U(2) has 4. The first counted open lifts U(2) to 5, level with U(1), and
// it stays at index 1 because a tie does not move ahead; the open below makes it 6, and it moves
// to the front.
TEST_P(ListsTest, OpeningAnEntryCountsAUseAndRefilesIt) {
    Add(U(1), 5);
    URLInfo* low = Add(U(2), 4);
    // Moving the clock by 60 seconds makes the new reference time differ from the one set at Add.
    plat::SetTestClock(kNow + 60);
    ASSERT_EQ(List(0), (std::vector<std::string>{U(1), U(2)}));
    EXPECT_EQ(db_->GetListAt(1, 0, TRUE), low);  // the page writers: no count
    EXPECT_EQ(low->GetReferenceCount(), 4);
    EXPECT_EQ(db_->GetListAt(1, 0, FALSE), low);  // a menu opens it
    EXPECT_EQ(low->GetReferenceCount(), 5);
    EXPECT_EQ(low->GetReferenceTime(), kNow + 60);
    EXPECT_EQ(db_->GetListAt(1, 0, FALSE), low);  // 5: still behind the first 5
    EXPECT_EQ(List(0), (std::vector<std::string>{U(2), U(1)}));
}

TEST_P(ListsTest, DisplayNameFallsBackFromCommentToTitleToURL) {
    const struct {
        const char* comment;
        const char* title;
        const char* expected;
    } rows[] = {
        {"comment", "title", "comment"},
        {"", "title", "title"},
        {"", "", "http://r03.jp/"},
    };
    // Counts 9, 8 and 7 keep the list order equal to the row order.
    int i = 0;
    for (const auto& row : rows) {
        ++i;
        URLInfo* r = Add(U(i), 10 - i);
        // Comment and title are changed after the record has joined db_, under a guard.
        URLDB::Guard guard;
        r->SetComment(row.comment);
        r->SetTitle(row.title);
    }
    for (i = 0; i < 3; ++i) EXPECT_EQ(db_->GetListName(i, 0), rows[i].expected);
}

// Worked: counts run from 100 for U(0) down to 71 for U(29). A new 71 only ties the last entry and
// is refused. A new 80 ties U(20) and goes right after it at index 21, so the expected list is the
// first 21 entries, then high.jp, then U(21) to U(28); U(29) at 71 drops off. Genre list 4 holds
// the same 30 records and changes the same way.
TEST_P(ListsTest, AFullRankingListKeepsThirtyAndRefusesTheLowest) {
    for (int i = 0; i < 30; ++i) Add(U(i), 100 - i, 200, 4);  // counts 100 down to 71
    std::vector<std::string> before = List(0);
    ASSERT_EQ(before.size(), 30u);
    Add("http://low.jp/", 71, 200, 4);  // not higher than any entry: stays out
    EXPECT_EQ(List(0), before);
    EXPECT_EQ(List(4), before);
    Add("http://high.jp/", 80, 200, 4);  // pushes out the lowest
    std::vector<std::string> expected(before.begin(), before.begin() + 21);
    expected.push_back("http://high.jp/");
    expected.insert(expected.end(), before.begin() + 21, before.begin() + 29);
    EXPECT_EQ(List(0), expected);
    EXPECT_EQ(List(4), expected);
}

TEST_P(ListsTest, RecentListTakesWhatTheMostUsedMenuDoesNotShow) {
    // Item count 10: entries at positions 0 to 9 are in the menu already.
    for (int i = 0; i < 20; ++i) Add(U(i), 100 - i);
    db_->SetRecentListUpdate(TRUE);
    // All twenty records fit, because the list keeps up to 30.
    ASSERT_EQ(db_->GetListCount(0), 20);
    const struct {
        const char* url;
        int count;
        std::vector<std::string> recent;
    } rows[] = {
        {"http://a.jp/", 88, {"http://a.jp/"}},                  // position 12
        {"http://b.jp/", 97, {"http://a.jp/"}},                  // position 3: in the menu
        {"http://c.jp/", 0, {"http://a.jp/", "http://c.jp/"}},   // position 22
    };
    // Each row adds one record and then reads the whole recent list: a record ranked beyond the
    // menu joins it, one ranked inside the menu does not, and c.jp at count 0 ranks last of 23 but
    // still fits among the 30.
    for (const auto& row : rows) {
        Add(row.url, row.count);
        EXPECT_EQ(Recent(), row.recent) << row.url;
    }
    // Counting a use of a listed record that then moves into the menu takes
    // it out of the recent list.
    {
        URLDB::Guard guard;
        // 97 places a.jp just behind the front entries; counting one use makes it 98, among the
        // first ten, and that is what takes it out of the recent list.
        db_->FindURL("http://a.jp/")->SetReferenceCount(97);
    }
    // CountUse returns TRUE for a URL it finds.
    EXPECT_TRUE(db_->CountUse("http://a.jp/"));
    EXPECT_EQ(Recent(), (std::vector<std::string>{"http://c.jp/"}));
    // With 30 entries of higher counts a record stays out (-1) and is recent;
    // a sixth one pushes out the oldest.
    for (int i = 20; i < 30; ++i) Add(U(i), 100 - i);
    for (int i = 0; i < 5; ++i) Add("http://x" + std::to_string(i) + ".jp/", 0);
    EXPECT_EQ(Recent(), (std::vector<std::string>{"http://x0.jp/", "http://x1.jp/", "http://x2.jp/",
                                                  "http://x3.jp/", "http://x4.jp/"}));
    // A rebuild empties the recent list and does not refill it.
    Rebuild(0, 0, 10);
    EXPECT_EQ(Recent(), std::vector<std::string>{});
    // The rebuilt list again holds 30 entries.
    EXPECT_EQ(db_->GetListCount(0), 30);
}

// Records are added with count 0, so only their status and reference flag decide membership. The
// rows show 0, 200 and 304 counted without configuration, 401 counted through slot 0 of the
// every-use statuses, and 404, 500 and 302 left out; a flag of 0 keeps out even a 200.
TEST_P(ListsTest, CountedStatusesDecideWhoEntersTheLists) {
    FavoritesSetup settings;
    settings.SetEveryuseStatus(0, 401);
    db_->SetCountedStatus(&settings);
    const struct {
        const char* url;
        int status;
        int flag;
        bool listed;
    } rows[] = {
        {"http://s000.jp/", 0, 1, true},    {"http://s200.jp/", 200, 1, true},  {"http://s304.jp/", 304, 1, true},
        {"http://s401.jp/", 401, 1, true},  {"http://s404.jp/", 404, 1, false}, {"http://s500.jp/", 500, 1, false},
        {"http://sflag.jp/", 200, 0, false}, {"http://s302.jp/", 302, 1, false},
    };
    for (const auto& row : rows) {
        URLInfo* r = new URLInfo(row.url);
        r->SetStatus(row.status);
        r->SetReferenceFlag(row.flag);
        // Genre 2 lets the same rule be checked on a genre list too.
        r->SetGenre(2);
        db_->Add(r, FALSE);
    }
    for (const auto& row : rows) {
        URLDB::Guard guard;
        const URLInfo* r = db_->FindURL(row.url);
        bool inMost = false, inGenre = false;
        for (int i = 0; i < db_->GetListCount(0); ++i) inMost |= db_->GetListAt(i, 0, TRUE) == r;
        for (int i = 0; i < db_->GetListCount(2); ++i) inGenre |= db_->GetListAt(i, 2, TRUE) == r;
        EXPECT_EQ(inMost, row.listed) << row.url;
        EXPECT_EQ(inGenre, row.listed) << row.url;
    }
    // Clearing slot 0 and putting 500 into slot 1 swaps which error status counts; Rebuild applies
    // the new set to records already in db_.
    settings.SetEveryuseStatus(0, 0);
    settings.SetEveryuseStatus(1, 500);
    db_->SetCountedStatus(&settings);
    Rebuild(0, 0, 10);
    std::vector<std::string> listed = List(0);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "http://s500.jp/"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "http://s401.jp/"), listed.end());
}

// Worked: old was last referenced 2 days before kNow and fresh half a day before. A period of 1
// day drops old and a period of 2 keeps it, so the limit includes its end; 0 and 9 set no limit.
// The every-use period acts on list 0 and the genre period on genre lists such as 3.
TEST_P(ListsTest, PeriodsKeepOldUsesOutOfARebuild) {
    URLInfo* old = Add("http://old.jp/", 9, 200, 3);
    URLInfo* fresh = Add("http://fresh.jp/", 1, 200, 3);
    {
        URLDB::Guard guard;
        old->SetReferenceTime(kNow - 2 * kDay);
        fresh->SetReferenceTime(kNow - kDay / 2);
    }
    const struct {
        int everyuse;
        int genre;
        std::vector<std::string> most;
        std::vector<std::string> genre3;
    } rows[] = {
        {0, 0, {"http://old.jp/", "http://fresh.jp/"}, {"http://old.jp/", "http://fresh.jp/"}},
        {1, 0, {"http://fresh.jp/"}, {"http://old.jp/", "http://fresh.jp/"}},
        {0, 1, {"http://old.jp/", "http://fresh.jp/"}, {"http://fresh.jp/"}},
        {2, 2, {"http://old.jp/", "http://fresh.jp/"}, {"http://old.jp/", "http://fresh.jp/"}},  // exactly 2 days
        {5, 9, {"http://old.jp/", "http://fresh.jp/"}, {"http://old.jp/", "http://fresh.jp/"}},  // 9: no limit
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.everyuse) + "/" + std::to_string(row.genre));
        Rebuild(row.everyuse, row.genre, 10);
        EXPECT_EQ(List(0), row.most);
        EXPECT_EQ(List(3), row.genre3);
    }
    Rebuild(1, 1, 10);
    // With both periods at 1 day, old's count of 10 and its new reference time bring it back into
    // both lists ahead of fresh, with no rebuild.
    EXPECT_TRUE(db_->CountUse("http://old.jp/"));  // its reference time becomes now
    EXPECT_EQ(List(0), (std::vector<std::string>{"http://old.jp/", "http://fresh.jp/"}));
    EXPECT_EQ(List(3), (std::vector<std::string>{"http://old.jp/", "http://fresh.jp/"}));
}

// ------------------------------------------------------------------ search

class SearchTest : public ListsTest {
protected:
    // Five records in URL order a to e: genres 3, 3, 1, 3, 0, counts 7, 2, 5, 1, 0 and
    // registration times 300, 100, 200, 400, 50, which the sort kinds use.
    void SetUp() override {
        ListsTest::SetUp();
        // url, title, comment, text, genre, count, registered
        const struct {
            const char* url;
            const char* title;
            const char* comment;
            const char* text;
            int genre;
            int count;
            std::time_t registered;
        } rows[] = {
            {"http://a.jp/", "Apple pie", "", "", 3, 7, 300},
            {"http://b.jp/", "", "apple and BANANA", "", 3, 2, 100},
            {"http://c.jp/", "", "", "banana split, APPLE crumble", 1, 5, 200},
            {"http://d.jp/banana", "", "", "", 3, 1, 400},
            {"http://e.jp/", "\x8c\x9f\x8d\xf5", "", "", 0, 0, 50},  // "検索"
        };
        for (const auto& row : rows) {
            URLInfo* r = new URLInfo(row.url);
            r->SetTitle(row.title);
            r->SetComment(row.comment);
            r->SetHttpBody(row.text, FALSE);
            r->SetGenre(row.genre);
            r->SetReferenceCount(row.count);
            r->SetRegisteredTime(row.registered);
            db_->Add(r, FALSE);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Store, SearchTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// any TRUE takes a record matching at least one keyword, FALSE one matching all of them. Kind 3
// keeps URL order. Worked for kind 2, lowest count first: d 1, b 2, c 5, a 7. Genre 0 means every
// genre, and genre 9 has no records. An empty keyword list finds nothing either way, and each call
// replaces the previous result.
TEST_P(SearchTest, AnyAllGenreAndSortKind) {
    using V = std::vector<std::string>;
    const struct {
        V keywords;
        BOOL any;
        int kind;
        int genre;
        BOOL found;
        V result;
    } rows[] = {
        {{"apple"}, TRUE, 3, 0, TRUE, {"http://a.jp/", "http://b.jp/", "http://c.jp/"}},
        {{"apple", "banana"}, FALSE, 3, 0, TRUE, {"http://b.jp/", "http://c.jp/"}},
        {{"apple", "banana"}, TRUE, 3, 0, TRUE, {"http://a.jp/", "http://b.jp/", "http://c.jp/", "http://d.jp/banana"}},
        {{"apple", "banana"}, TRUE, 3, 3, TRUE, {"http://a.jp/", "http://b.jp/", "http://d.jp/banana"}},
        {{"apple", "banana"}, FALSE, 3, 3, TRUE, {"http://b.jp/"}},
        // sort kinds: 2 by reference count, 0 by registered time, lowest first
        {{"apple", "banana"}, TRUE, 2, 0, TRUE, {"http://d.jp/banana", "http://b.jp/", "http://c.jp/", "http://a.jp/"}},
        {{"apple"}, TRUE, 0, 0, TRUE, {"http://b.jp/", "http://c.jp/", "http://a.jp/"}},
        // the URL is compared exactly, the rest without case
        {{"BANANA"}, TRUE, 3, 0, TRUE, {"http://b.jp/", "http://c.jp/"}},
        {{"\x8c\x9f\x8d\xf5"}, TRUE, 3, 0, TRUE, {"http://e.jp/"}},
        {{"cherry"}, TRUE, 3, 0, FALSE, {}},
        {{"apple"}, TRUE, 3, 9, FALSE, {}},
        {{}, TRUE, 3, 0, FALSE, {}},
        {{}, FALSE, 3, 0, FALSE, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.keywords) + " any=" + std::to_string(row.any) +
                     " kind=" + std::to_string(row.kind) + " genre=" + std::to_string(row.genre));
        // Search returns TRUE exactly when the result list is not empty.
        EXPECT_EQ(db_->Search(row.keywords, row.any, row.kind, row.genre), row.found);
        EXPECT_EQ(Result(), row.result);
    }
}

// GetAt follows URL order a to e, so source is e, nullptr, d, c, b, a, and the null entry must be
// skipped. The ArrayControl functions append to the array they are given instead of clearing it,
// which is why result keeps e ahead of c.
TEST_P(SearchTest, ArrayControlAppendsAndLeavesTheResultAloneWithoutKeywords) {
    URLDB::Guard guard;
    URLInfoArray source;
    for (int i = db_->GetCount() - 1; i >= 0; --i) source.push_back(db_->GetAt(i));  // reverse URL order
    source.insert(source.begin() + 1, nullptr);
    URLInfoArray result{db_->GetAt(4)};
    EXPECT_FALSE(ArrayControl::SearchAny(result, source, {}, 3, 0));
    EXPECT_EQ(result.size(), 1u);
    EXPECT_TRUE(ArrayControl::SearchAll(result, source, {"banana", "split"}, 3, 0));
    EXPECT_EQ(result, (URLInfoArray{db_->GetAt(4), db_->GetAt(2)}));
    // kind 3 keeps the source's order
    URLInfoArray hits;
    // Worked: crumble matches c and pie matches a; kind 3 follows the reversed source, so c comes
    // before a.
    EXPECT_TRUE(ArrayControl::SearchAny(hits, source, {"crumble", "pie"}, 3, 0));
    EXPECT_EQ(hits, (URLInfoArray{db_->GetAt(2), db_->GetAt(0)}));
    URLInfoArray none;
    EXPECT_FALSE(ArrayControl::SearchAny(none, source, {"zzz"}, 2, 0));
    EXPECT_TRUE(none.empty());
}

// A search reaches its records in batches before it scans them, and looks in
// the page text before the URL, title and comment: over many batches (their
// count not a multiple of the batch), with records of no text, texts that
// end in the keyword or in half of it right before the next text, and
// genres, it must find exactly the records that match one by one.
TEST_P(ListsTest, SearchOverManyRecordsFindsWhatEachRecordMatches) {
    // Each i picks its features by divisibility, so the final check can list the matches from i
    // alone.
    constexpr int kCount = 301;
    for (int i = 0; i < kCount; ++i) {
        char url[48];
        std::snprintf(url, sizeof url, "http://s%03d.jp/%s", i, i % 17 == 0 ? "needle" : "");
        URLInfo* r = new URLInfo(url);
        r->SetTitle(i % 13 == 0 ? "Needle title" : "title");
        r->SetComment(i % 11 == 0 ? "a NEEDLE" : "");
        std::string text;
        if (i % 7 == 0) {
            // Multiples of 7 get no text, which overrides the 5 and 3 cases below; 35 and 21, for
            // example, get none.
            text = "";  // no text stored
        } else if (i % 5 == 0) {
            text = "haystack and a needle";  // at the very end
        } else if (i % 3 == 0) {
            text = "eNeEdLe first, \x8c\x9f\x8d\xf5 then";
        } else {
            text = "haystack " + std::string(i % 90, 'x') + " needl";  // every third next text begins with "e"
        }
        r->SetHttpBody(text, FALSE);
        r->SetGenre(i % 4);
        ASSERT_GE(db_->Add(r, FALSE), 0);
    }
    using V = std::vector<std::string>;
    const struct {
        V keywords;
        bool any;
        int genre;
    } rows[] = {
        {{"needle"}, false, 0},
        {{"NEEDLE"}, true, 0},
        {{"needle", "haystack"}, false, 0},
        {{"needle", "haystack"}, true, 0},
        {{"needle"}, false, 2},
        {{"title", "\x8c\x9f"}, false, 3},
        {{"dle"}, true, 1},
        {{"needle", "absent"}, true, 0},
        {{"absent"}, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.keywords) + " any=" + std::to_string(row.any) +
                     " genre=" + std::to_string(row.genre));
        V expected;
        {
            URLDB::Guard guard;
            // The expected list is built record by record from URLInfo::Matches, in URL order,
            // which kind 3 keeps.
            for (int i = 0; i < db_->GetCount(); ++i) {
                const URLInfo* r = db_->GetAt(i);
                if (row.genre != 0 && r->GetGenre() != row.genre) continue;
                // For all keywords, take starts true and the first keyword that fails to match
                // clears it; for any, it starts false and the first match sets it.
                bool take = !row.any;
                for (const std::string& keyword : row.keywords) {
                    if ((r->Matches(keyword) != FALSE) == row.any) {
                        take = row.any;
                        break;
                    }
                }
                if (take) expected.push_back(r->GetURL());
            }
        }
        // Search must return TRUE just when the expected list holds a record.
        EXPECT_EQ(db_->Search(row.keywords, row.any ? TRUE : FALSE, 3, row.genre), expected.empty() ? FALSE : TRUE);
        EXPECT_EQ(Result(), expected);
    }
    // And by the rule the records were made with: the URL, the title, the
    // comment or the text alone brings a record in, half a keyword before
    // the NUL and the rest of it in the next text does not.
    V needles;
    for (int i = 0; i < kCount; ++i) {
        // Worked: i = 10 is in because its text ends in needle; i = 14 is out because its text is
        // empty and it is not a multiple of 17, 13 or 11; i = 1 is out because its text stops at
        // needl.
        if (i % 17 == 0 || i % 13 == 0 || i % 11 == 0 || (i % 7 != 0 && (i % 5 == 0 || i % 3 == 0))) {
            char url[48];
            std::snprintf(url, sizeof url, "http://s%03d.jp/%s", i, i % 17 == 0 ? "needle" : "");
            needles.push_back(url);
        }
    }
    // With one keyword, requiring all keywords gives the same records as any.
    EXPECT_TRUE(db_->Search({"needle"}, FALSE, 3, 0));
    EXPECT_EQ(Result(), needles);
}

// table is d, b, a. Index 2 gives a, 0 gives d and 1 gives b; -1, 3 and 1000 fall outside the
// three rows and are skipped.
TEST_P(SearchTest, ResultFromIndexesSkipsRowsOutsideTheTable) {
    URLInfoArray table;
    {
        URLDB::Guard guard;
        table = {db_->GetAt(3), db_->GetAt(1), db_->GetAt(0)};
    }
    db_->SetResultFromIndexes({2, 0, -1, 3, 1, 1000}, table);
    EXPECT_EQ(Result(), (std::vector<std::string>{"http://a.jp/", "http://d.jp/banana", "http://b.jp/"}));
    // An empty index list clears the result, after which index 0 and index -1 both give nullptr.
    db_->SetResultFromIndexes({}, table);
    EXPECT_EQ(db_->GetResultCount(), 0);
    EXPECT_EQ(db_->GetResultAt(0), nullptr);
    EXPECT_EQ(db_->GetResultAt(-1), nullptr);
}

TEST_P(SearchTest, TotalSizeSumsTheRecordEstimates) {
    DWORD expected = 0;
    {
        URLDB::Guard guard;
        for (int i = 0; i < db_->GetCount(); ++i) expected += db_->GetAt(i)->GetRecordSize();
    }
    EXPECT_EQ(db_->GetTotalSize(), expected);
    // With five records the sum must exceed 660 bytes, an average above 132 per record.
    EXPECT_GT(expected, 5u * 132u);
    // A database with no records reports 0.
    URLDB empty(0, 0, 10);
    EXPECT_EQ(empty.GetTotalSize(), 0u);
}

// ------------------------------------------------------ collection targets

TEST_P(ListsTest, AutoCollectRequestByStatusClass) {
    // Every record was updated 10 days before kNow, and no range is set, so only the status
    // classes decide. 0x8003 falls in the 500 class of condition 4 but not under condition 5.
    const int statuses[] = {0, -5, 150, 200, 304, 399, 400, 401, 404, 500, 502, 503, 0x8003};
    for (const int s : statuses) {
        URLInfo* r = new URLInfo("http://s" + std::to_string(s) + ".jp/");
        r->SetStatus(s);
        r->SetUpdateTime(kNow - 10 * kDay);
        db_->Add(r, FALSE);
    }
    using V = std::vector<int>;
    // conditions c0 to c6: never, 200, 400, 401, 500, 500 internal, 503
    const struct {
        V on;
        V selected;
    } rows[] = {
        {{0}, {-5, 0, 150}},
        {{1}, {200, 304, 399}},
        {{2}, {400, 401, 404}},
        {{3}, {401}},
        {{4}, {500, 502, 503, 0x8003}},
        {{5}, {500}},
        {{6}, {503}},
        {{5, 6}, {500, 503}},
        {{2, 3}, {400, 401, 404}},
        {{0, 1, 2, 3, 4, 5, 6}, {-5, 0, 150, 200, 304, 399, 400, 401, 404, 500, 502, 503, 0x8003}},
        {{}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.on));
        FavoritesSetup settings;
        settings.SetCollectionType(FALSE);
        // Each row uses a new settings object with every condition cleared before its own are set,
        // so no row carries over into the next.
        for (int i = 0; i < 7; ++i) settings.SetCollectionCondition(i, FALSE);
        for (const int c : row.on) settings.SetCollectionCondition(c, TRUE);
        db_->AutoCollectRequest(&settings);
        std::vector<std::string> expected;
        {
            // the result is in URL order
            URLDB::Guard guard;
            for (int i = 0; i < db_->GetCount(); ++i) {
                const URLInfo* r = db_->GetAt(i);
                // Each record is checked once against each selected status, so a record selected
                // by two conditions, such as 401 under 2 and 3, must appear only once in the
                // result.
                for (const int s : row.selected) {
                    if (r->GetStatus() == s) expected.push_back(r->GetURL());
                }
            }
        }
        EXPECT_EQ(Result(), expected);
    }
}

// With the range on and 7 days, only records updated more than 7 days before kNow are requested,
// with the conditions left as FavoritesSetup starts them; recent500 at 3 days and edge200 stay
// out.
TEST_P(ListsTest, AutoCollectRequestRangeAndCollectAll) {
    const struct {
        const char* url;
        int status;
        std::time_t updated;
    } records[] = {
        {"http://recent500.jp/", 500, kNow - 3 * kDay},
        {"http://old500.jp/", 500, kNow - 10 * kDay},
        {"http://edge200.jp/", 200, kNow - 7 * kDay},   // exactly at the limit: skipped
        {"http://older200.jp/", 200, kNow - 7 * kDay - 1},
    };
    for (const auto& rec : records) {
        URLInfo* r = new URLInfo(rec.url);
        r->SetStatus(rec.status);
        r->SetUpdateTime(rec.updated);
        db_->Add(r, FALSE);
    }
    FavoritesSetup settings;
    settings.SetCollectionType(FALSE);
    settings.SetCollectionRange(TRUE);
    settings.SetConditionDays("7");
    db_->AutoCollectRequest(&settings);
    EXPECT_EQ(Result(), (std::vector<std::string>{"http://old500.jp/", "http://older200.jp/"}));

    // A day count read as atoi reads it, and one whose seconds overflow 32 bits.
    const struct {
        const char* days;
        std::vector<std::string> expected;
    } dayRows[] = {
        {"2 days", {"http://edge200.jp/", "http://old500.jp/", "http://older200.jp/", "http://recent500.jp/"}},
        {"x", {"http://edge200.jp/", "http://old500.jp/", "http://older200.jp/", "http://recent500.jp/"}},  // 0
        {"30000", {}},
        {"99999999", {}},
    };
    // Worked: "2 days" reads as 2 and "x" as 0, so all four records, each older than that, come
    // back in URL order. 30000 days is 2,592,000,000 seconds, above the signed 32-bit limit of
    // 2,147,483,647, and must still select nothing.
    for (const auto& row : dayRows) {
        SCOPED_TRACE(row.days);
        settings.SetConditionDays(row.days);
        db_->AutoCollectRequest(&settings);
        EXPECT_EQ(Result(), row.expected);
    }

    // With the range off and every condition cleared, nothing is requested.
    settings.SetCollectionRange(FALSE);
    for (int i = 0; i < 7; ++i) settings.SetCollectionCondition(i, FALSE);
    db_->AutoCollectRequest(&settings);
    EXPECT_EQ(db_->GetResultCount(), 0);
    settings.SetCollectionType(TRUE);  // collect all, whatever the rest says
    settings.SetCollectionRange(TRUE);
    // The day count is still 99999999 from the loop, which alone selected nothing, so the range no
    // longer limits anything under collect-all.
    db_->AutoCollectRequest(&settings);
    EXPECT_EQ(Result(), (std::vector<std::string>{"http://edge200.jp/", "http://old500.jp/", "http://older200.jp/",
                                                  "http://recent500.jp/"}));
}

}  // namespace
