/*
 * Checks FavoritesSelect in two parts: IsTarget's filtering by status class, date window and
 * minimum counts together with Initialize's defaults, and the two merges, MakeBookmarkTree and
 * MakeURLDB, which combine browser collections with a URLDB. The merge tests build a Sources pair,
 * fix the clock at kNow with TestClock and compare the result line by line through Describe.
 * Several then write the tree with a browser class or FavoritesFile and read it back, so the merge
 * and the writers are checked together. Record and Urls only build and flatten databases for these
 * comparisons.
 */
#include "FavoritesSelect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BookmarkCollection.h"
#include "FavoritesFile.h"
#include "MSBrowser.h"
#include "NNV4Browser.h"
#include "Opera6Browser.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "library/bookmark_test_util.h"
#include "platform/files.h"
#include "support/TestSupport.h"

namespace {

using bmtest::Describe;
using bmtest::Entry;
using bmtest::TestClock;

// Fixed "now" for TestClock, so merge times and GetTimeLimits give the same values on every run.
const std::time_t kNow = 1700000000;
// Seconds in one day; the date windows below are built from multiples of it.
const std::time_t kDay = 86400;

// Builds a heap URLInfo with a title and a status and leaves every other field at the
// constructor's value; every caller passes it straight to URLDB::Add.
URLInfo* Record(const std::string& url, const std::string& title = "", int status = 0) {
    URLInfo* r = new URLInfo(url);
    r->SetTitle(title);
    r->SetStatus(status);
    return r;
}

// One "url|title" string per record in database order, so the order, the titles and the merging of
// twins are all compared as one list.
std::vector<std::string> Urls(URLDB& db) {
    std::vector<std::string> out;
    for (int i = 0; i < db.GetCount(); ++i) out.push_back(db.GetAt(i)->GetURL() + "|" + db.GetAt(i)->GetTitle());
    return out;
}

// ------------------------------------------------------------------ IsTarget

TEST(FavoritesSelectIsTarget, StatusClassesByTheirBoxes) {
    // Each case sets the boxes on a fresh FavoritesSelect and lists the statuses that must pass,
    // in the order of statuses.
    struct Case {
        const char* boxes;  // the ticked status boxes
        std::function<void(FavoritesSelect&)> tick;
        std::vector<int> kept;
    };
    // One value for each class boundary: 0 is not collected, 200 and 302 fall below 400, 401, 403
    // and 404 fall in the 400s, and 500, 503 and 0x8004 fall at 500 and above.
    const std::vector<int> statuses = {0, 200, 302, 401, 403, 404, 500, 503, 0x8004};
    // Clears all eight boxes so that each case turns on only the boxes it names; the cases capture
    // it by reference.
    auto none = [](FavoritesSelect& s) {
        s.m_bNotCollected = s.m_bBelow400 = s.m_bFrom400 = s.m_bFrom500 = FALSE;
        s.m_b401 = s.m_b403 = s.m_b500 = s.m_b503 = FALSE;
    };
    // The class boxes are unions: "400番以上" also keeps the 500s, and 404, which has no box of its
    // own, passes only through that class box.
    const std::vector<Case> cases = {
        {"defaults (all four classes)", [](FavoritesSelect&) {}, statuses},
        {"nothing", none, {}},
        {"未収集URL", [&](FavoritesSelect& s) { none(s); s.m_bNotCollected = TRUE; }, {0}},
        {"300番以下", [&](FavoritesSelect& s) { none(s); s.m_bBelow400 = TRUE; }, {0, 200, 302}},
        {"400番以上", [&](FavoritesSelect& s) { none(s); s.m_bFrom400 = TRUE; }, {401, 403, 404, 500, 503, 0x8004}},
        {"401 and 403", [&](FavoritesSelect& s) { none(s); s.m_b401 = s.m_b403 = TRUE; }, {401, 403}},
        // The fetcher's own codes count with 500 and above.
        {"500番以上", [&](FavoritesSelect& s) { none(s); s.m_bFrom500 = TRUE; }, {500, 503, 0x8004}},
        {"500 and 503", [&](FavoritesSelect& s) { none(s); s.m_b500 = s.m_b503 = TRUE; }, {500, 503}},
    };
    for (const Case& c : cases) {
        FavoritesSelect select;
        // The boxes count only with m_bSelectStatus set; a fresh object has all four class boxes
        // ticked, so the defaults case keeps every status.
        select.m_bSelectStatus = TRUE;
        c.tick(select);
        std::vector<int> kept;
        for (int status : statuses) {
            URLInfo r("http://a.example/");
            r.SetStatus(status);
            // With the date windows left at their defaults, the zero limits leave the status as
            // the only test.
            if (select.IsTarget(&r, 0, 0, 0, 0)) kept.push_back(status);
        }
        EXPECT_EQ(kept, c.kept) << c.boxes;

        // Without "収集する状態を選別" the boxes decide nothing.
        select.m_bSelectStatus = FALSE;
        URLInfo r("http://a.example/");
        r.SetStatus(404);
        // 404 is used because the "nothing" case and every narrow case drop it when status
        // selection is on.
        EXPECT_TRUE(select.IsTarget(&r, 0, 0, 0, 0)) << c.boxes;
    }
}

// Each period item is tried against each of the four record dates at its exact limit and one
// second past it, with the other three dates set to now.
TEST(FavoritesSelectIsTarget, DateItemsFollowTheirTexts) {
    TestClock clock(kNow);
    struct Case {
        int item;
        std::time_t age;  // seconds before now
        bool kept;
    };
    // For example, PERIOD_3DAYS keeps a record dated kNow - 259200 (exactly three days) and drops
    // one a second older. PERIOD_MONTH's limit is 2419200 seconds, 28 days of kDay, and
    // PERIOD_BEFORE_MONTH keeps only the dates beyond it. An age of kNow gives time 0.
    const std::vector<Case> cases = {
        {FavoritesSelect::PERIOD_ALL, 400 * kDay, true},
        {FavoritesSelect::PERIOD_3DAYS, 3 * kDay, true},       // "３日以内": exactly three days
        {FavoritesSelect::PERIOD_3DAYS, 3 * kDay + 1, false},
        {FavoritesSelect::PERIOD_WEEK, 7 * kDay, true},        // "１週間以内"
        {FavoritesSelect::PERIOD_WEEK, 7 * kDay + 1, false},
        {FavoritesSelect::PERIOD_MONTH, 2419200, true},        // "１ヶ月以内"
        {FavoritesSelect::PERIOD_MONTH, 2419201, false},
        {FavoritesSelect::PERIOD_BEFORE_MONTH, 2419200, false},  // "１ヶ月以前": older only
        {FavoritesSelect::PERIOD_BEFORE_MONTH, 2419201, true},
        {FavoritesSelect::PERIOD_BEFORE_MONTH, kNow, true},    // never (time 0) is older than a month
        {FavoritesSelect::PERIOD_3DAYS, kNow, false},
        {-1, 400 * kDay, true},                                // an item no list has: no condition
    };
    using Setter = std::function<void(FavoritesSelect&, URLInfo&, int, std::time_t)>;
    // Each setter pairs one window field with the URLInfo time that it filters, so one loop covers
    // all four dates.
    const std::vector<std::pair<const char*, Setter>> dates = {
        {"first registration",
         [](FavoritesSelect& s, URLInfo& r, int item, std::time_t t) { s.m_nFirstWindow = item; r.SetRegisteredTime(t); }},
        {"last use",
         [](FavoritesSelect& s, URLInfo& r, int item, std::time_t t) { s.m_nReferenceWindow = item; r.SetReferenceTime(t); }},
        {"last attempt",
         [](FavoritesSelect& s, URLInfo& r, int item, std::time_t t) { s.m_nUpdateWindow = item; r.SetUpdateTime(t); }},
        {"last success",
         [](FavoritesSelect& s, URLInfo& r, int item, std::time_t t) { s.m_nNormalWindow = item; r.SetNormalTime(t); }},
    };
    for (const auto& date : dates) {
        for (const Case& c : cases) {
            FavoritesSelect select;
            URLInfo r("http://a.example/");
            // The other three dates are now, so only this one decides.
            r.SetRegisteredTime(kNow);
            r.SetReferenceTime(kNow);
            r.SetUpdateTime(kNow);
            r.SetNormalTime(kNow);
            // Sets this date's window item and gives the record the time kNow - age.
            date.second(select, r, c.item, kNow - c.age);
            std::time_t t1, t2, t3, t4;
            // GetTimeLimits turns the four window items into absolute times against the now it is
            // given, and IsTarget compares the record's dates with those times, so both must use
            // kNow.
            select.GetTimeLimits(kNow, &t1, &t2, &t3, &t4);
            // IsTarget returns a BOOL, so it is compared through != FALSE rather than against
            // true.
            EXPECT_EQ(select.IsTarget(&r, t1, t2, t3, t4) != FALSE, c.kept)
                << date.first << " item " << c.item << " age " << c.age;
        }
    }
}

// The minimums are unsigned while the record's counts are signed ints, so the cases cover negative
// counts and the largest unsigned minimum.
TEST(FavoritesSelectIsTarget, MinimumCounts) {
    struct Case {
        unsigned minReference, minError;
        int references, errors;
        bool kept;
    };
    // The minimums are inclusive: 3 required with 2 references is dropped and with 3 it is kept.
    // References never count toward the error minimum, so 9 references with 1 error fails a
    // minimum of 2 errors.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, true},
        {3, 0, 2, 0, false},
        {3, 0, 3, 0, true},
        {0, 2, 9, 1, false},
        {0, 2, 0, 2, true},
        // A negative count from a damaged file is no count, not a huge one.
        {3, 0, -1, 0, false},
        {0, 1, 0, -1, false},
        {0, 0, -1, -1, true},
        // A minimum of 4294967295 (what "-1" would become) keeps nothing real.
        {0xFFFFFFFFu, 0, 1000000, 0, false},
    };
    for (const Case& c : cases) {
        FavoritesSelect select;
        select.m_nMinReference = c.minReference;
        select.m_nMinError = c.minError;
        URLInfo r("http://a.example/");
        r.SetReferenceCount(c.references);
        r.SetErrorCount(c.errors);
        // Only the two counts differ from a fresh record, and the date limits are zero, so the
        // counts alone decide.
        EXPECT_EQ(select.IsTarget(&r, 0, 0, 0, 0) != FALSE, c.kept)
            << c.minReference << "/" << c.minError << " " << c.references << "/" << c.errors;
    }
}

// Changes five fields away from their defaults, then expects Initialize to bring back the values a
// freshly built object has.
TEST(FavoritesSelectIsTarget, DefaultsAndInitialize) {
    FavoritesSelect select;
    select.m_bDeleteUnheld = TRUE;
    select.m_nNormalWindow = 3;
    select.m_nMinError = 7;
    select.m_b503 = TRUE;
    select.m_bBelow400 = FALSE;
    select.Initialize();
    // A separately built object gives the constructor defaults for the status boxes, which the
    // reset object is not checked against.
    const FavoritesSelect fresh;
    EXPECT_FALSE(select.m_bDeleteUnheld);
    EXPECT_EQ(select.m_nNormalWindow, 0);
    EXPECT_EQ(select.m_nMinError, 0u);
    EXPECT_FALSE(select.m_b503);
    EXPECT_TRUE(select.m_bBelow400);
    EXPECT_TRUE(fresh.m_bNotCollected && fresh.m_bBelow400 && fresh.m_bFrom400 && fresh.m_bFrom500);
    EXPECT_FALSE(fresh.m_bSelectStatus || fresh.m_b401 || fresh.m_b403 || fresh.m_b500 || fresh.m_b503);
}

// -------------------------------------------------------------------- merges

// An Internet Explorer profile (levels from 1) and a Netscape one (levels
// from 2), as their readers give them.
struct Sources {
    // The lists hold the IE collection first, and the merged tree takes its entries first, as the
    // expected lines show.
    BookmarkCollection ie, nn;
    std::vector<BookmarkCollection*> lists{&ie, &nn};
    Sources() {
        // The merge brings both flavours to level 1 at the top: Netscape's level-2 entries come
        // out at level 1.
        ie.SetType(BookmarkCollection::TYPE_IE);
        nn.SetType(BookmarkCollection::TYPE_NNV4);
    }
};

TEST(FavoritesSelectMerge, TreeTakesEveryEntryOnceAndNestsBySourcePaths) {
    TestClock clock(kNow);
    Sources s;
    s.ie.AddEntry(Entry("", "News", "", 1));
    s.ie.AddEntry(Entry("http://news.example/", "Daily", "News", 2));
    s.ie.AddEntry(Entry("", "Tools", "", 1));
    s.ie.AddEntry(Entry("http://tool.example/", "Tool", "Tools", 2));
    s.nn.AddEntry(Entry("", "News", "", 2));
    s.nn.AddEntry(Entry("http://NEWS.example", "Daily", "News", 3));      // slash twin at the same path
    s.nn.AddEntry(Entry("http://other.example/", "Daily", "News", 3));   // same title, another URL
    s.nn.AddEntry(Entry("http://top.example/", "Top", "", 2));
    // The database is empty, so no "Vantelo Only" folder is added.
    URLDB db(0, 0, 30);
    FavoritesSelect select;
    BookmarkCollection tree;
    select.MakeBookmarkTree(&db, s.lists, &tree);
    EXPECT_EQ(Describe(tree), (std::vector<std::string>{
                                  "|News|News||1",
                                  "http://news.example/|Daily|News\\Daily|News|2",
                                  "http://other.example/|Daily|News\\Daily|News|2",
                                  "|Tools|Tools||1",
                                  "http://tool.example/|Tool|Tools\\Tool|Tools|2",
                                  "http://top.example/|Top|Top||1",
                              }));

    // Written as Netscape and read back, every entry sits in its folder.
    vtltest::TempDir dir;
    NNV4Browser nn;
    // The counts match the four URL entries in tree and the seven lines that come back, which
    // include the three folders.
    ASSERT_EQ(nn.Save(dir.file("bookmark.htm"), &tree), 4);
    BookmarkCollection back;
    ASSERT_EQ(nn.Load(dir.file("bookmark.htm"), &back), 7);
    // Read back, the tree sits under an added folder at level 2, so every level shifts by one, and
    // the titles carry the trailing blank that the writer puts after them.
    EXPECT_EQ(Describe(back), (std::vector<std::string>{
                                  "|Vantelo 追加フォルダ|Vantelo 追加フォルダ||2",
                                  "| News |Vantelo 追加フォルダ\\ News |Vantelo 追加フォルダ|3",
                                  "http://news.example/|Daily |Vantelo 追加フォルダ\\ News \\Daily |Vantelo 追加フォルダ\\ News |4",
                                  "http://other.example/|Daily |Vantelo 追加フォルダ\\ News \\Daily |Vantelo 追加フォルダ\\ News |4",
                                  "| Tools |Vantelo 追加フォルダ\\ Tools |Vantelo 追加フォルダ|3",
                                  "http://tool.example/|Tool |Vantelo 追加フォルダ\\ Tools \\Tool |Vantelo 追加フォルダ\\ Tools |4",
                                  "http://top.example/|Top |Vantelo 追加フォルダ\\Top |Vantelo 追加フォルダ|3",
                              }));

    // As an Opera hot list the same: Top is no part of Tools.
    Opera6Browser opera;
    ASSERT_EQ(opera.Save(dir.file("o.adr"), &tree), 6);
    const std::string adr = vtltest::ReadFileBytes(dir.file("o.adr"));
    // The text sought runs from the end of Tool's record through the "-" line that closes Tools to
    // Top's record, which shows that Top is written after that folder is closed.
    EXPECT_NE(adr.find("NAME=Tool \r\n\tURL=http://tool.example/ \r\n\tCREATED=1700000000\r\n\tVISITED=0\r\n\tORDER=0\r\n"
                       "\tDESCRIPTION=\r\n\tSHORT NAME=\r\n\r\n-\r\n#URL\r\n\tNAME=Top "),
              std::string::npos)
        << adr;
}

TEST(FavoritesSelectMerge, DatabaseOnlyURLsGoIntoTheirFolder) {
    TestClock clock(kNow);
    Sources s;
    s.ie.AddEntry(Entry("http://both.example/", "Both", "", 1));
    URLDB db(0, 0, 30);
    // This record matches the IE entry despite the missing slash, so it stays out of the folder
    // and the tree keeps the IE title.
    db.Add(Record("http://both.example", "Both in db"), FALSE);  // slash twin of the IE entry: taken
    db.Add(Record("http://only.example/", "a/b:c"), FALSE);
    db.Add(Record("http://untitled.example/x"), FALSE);
    FavoritesSelect select;
    BookmarkCollection tree;
    select.MakeBookmarkTree(&db, s.lists, &tree);
    EXPECT_EQ(Describe(tree), (std::vector<std::string>{
                                  "http://both.example/|Both|Both||1",
                                  "|Vantelo Only|Vantelo Only||1",
                                  "http://only.example/|a-b-c|Vantelo Only\\a-b-c|Vantelo Only|2",
                                  "http://untitled.example/x|http---untitled.example-x|"
                                  "Vantelo Only\\http---untitled.example-x|Vantelo Only|2",
                              }));
    // The folder's entries carry order 0 and the time of the merge.
    BOOKMARKPOS pos = tree.GetHeadPosition();
    // Skips the browser's own entry, so that only the folder and its entries are checked.
    tree.GetNext(pos);
    // GetNext returns null after the last entry, which ends the loop.
    while (VTLInfo* e = tree.GetNext(pos)) {
        EXPECT_EQ(e->GetOrder(), 0);
        EXPECT_EQ(e->GetTime(), kNow);
    }

    // An empty database gives no folder at all.
    URLDB empty(0, 0, 30);
    BookmarkCollection alone;
    select.MakeBookmarkTree(&empty, s.lists, &alone);
    EXPECT_EQ(Describe(alone), (std::vector<std::string>{"http://both.example/|Both|Both||1"}));

    // A browser that holds the folder already (an earlier output copied back)
    // gets the new entries in it, not a second folder.
    BookmarkCollection again;
    again.AddEntry(Entry("", "Vantelo Only", "", 2));
    again.AddEntry(Entry("http://kept.example/", "Kept", "Vantelo Only", 3));
    BookmarkCollection merged;
    // The folder's level 2 becomes 1. "Kept" stays first and the database records follow it. Since
    // this source lacks the IE entry, both.example now comes in under the database's spelling and
    // title.
    select.MakeBookmarkTree(&db, {&again}, &merged);
    EXPECT_EQ(Describe(merged), (std::vector<std::string>{
                                    "|Vantelo Only|Vantelo Only||1",
                                    "http://kept.example/|Kept|Vantelo Only\\Kept|Vantelo Only|2",
                                    "http://both.example|Both in db|Vantelo Only\\Both in db|Vantelo Only|2",
                                    "http://only.example/|a-b-c|Vantelo Only\\a-b-c|Vantelo Only|2",
                                    "http://untitled.example/x|http---untitled.example-x|"
                                    "Vantelo Only\\http---untitled.example-x|Vantelo Only|2",
                                }));
}

// A hot list written by Quorrin and read back puts a blank after each URL:
// the entry is still the URL of its record (not a second entry of it in
// "Vantelo Only"), and one folder takes the two spellings once.
TEST(FavoritesSelectMerge, ABlankAfterTheURLIsTheSameURL) {
    // The spelling with a blank comes first and is kept; the plain twin at the same path and title
    // is dropped. The record matches it, so "Vantelo Only" is written with no entries, and
    // MakeURLDB gives only the database's record.
    TestClock clock(kNow);
    Sources s;
    s.ie.AddEntry(Entry("http://both.example/ ", "Both", "", 1));
    s.ie.AddEntry(Entry("http://both.example/", "Both", "", 1));
    URLDB db(0, 0, 30);
    db.Add(Record("http://both.example/", "Both in db"), FALSE);
    FavoritesSelect select;
    BookmarkCollection tree;
    select.MakeBookmarkTree(&db, s.lists, &tree);
    EXPECT_EQ(Describe(tree),
              (std::vector<std::string>{"http://both.example/ |Both|Both||1", "|Vantelo Only|Vantelo Only||1"}));
    URLDB out(0, 0, 30);
    select.MakeURLDB(&db, s.lists, &out);
    EXPECT_EQ(Urls(out), (std::vector<std::string>{"http://both.example/|Both in db"}));
}

// With m_bDeleteUnheld off, every entry is taken whatever the conditions say. With it on, entries
// whose URL no record holds are dropped, while the "<HR>" separator stays.
TEST(FavoritesSelectMerge, ConditionsApplyOnlyWhenUnheldURLsAreDropped) {
    TestClock clock(kNow);
    Sources s;
    s.ie.AddEntry(Entry("", "Folder", "", 1));
    s.ie.AddEntry(Entry("http://unheld.example/", "Unheld", "Folder", 2));
    s.ie.AddEntry(Entry("http://e404.example/", "404", "Folder", 2));
    s.ie.AddEntry(Entry("http://e503.example/", "503", "Folder", 2));
    // A separator with no title, so its path ends in a bare backslash.
    s.ie.AddEntry(Entry("<HR>", "", "Folder", 2));
    URLDB db(0, 0, 30);
    db.Add(Record("http://e404.example/", "db404", 404), FALSE);
    db.Add(Record("http://e503.example/", "db503", 503), FALSE);

    struct Case {
        const char* name;
        std::function<void(FavoritesSelect&)> set;
        std::vector<std::string> tree;
    };
    const std::vector<Case> cases = {
        {"defaults: everything taken",
         [](FavoritesSelect&) {},
         {"|Folder|Folder||1", "http://unheld.example/|Unheld|Folder\\Unheld|Folder|2",
          "http://e404.example/|404|Folder\\404|Folder|2", "http://e503.example/|503|Folder\\503|Folder|2",
          "<HR>||Folder\\|Folder|2", "|Vantelo Only|Vantelo Only||1"}},
        {"unheld dropped",
         [](FavoritesSelect& f) { f.m_bDeleteUnheld = TRUE; },
         {"|Folder|Folder||1", "http://e404.example/|404|Folder\\404|Folder|2",
          "http://e503.example/|503|Folder\\503|Folder|2", "<HR>||Folder\\|Folder|2", "|Vantelo Only|Vantelo Only||1"}},
        {"500 and above only: the 404 entry leaves its record to Vantelo Only",
         [](FavoritesSelect& f) {
             f.m_bDeleteUnheld = TRUE;
             f.m_bSelectStatus = TRUE;
             // Only the 500-and-above class is left, so the 404 entry fails. Its record then
             // counts as held by no entry and appears in "Vantelo Only" under the database title.
             f.m_bNotCollected = f.m_bBelow400 = f.m_bFrom400 = FALSE;
         },
         {"|Folder|Folder||1", "http://e503.example/|503|Folder\\503|Folder|2", "<HR>||Folder\\|Folder|2",
          "|Vantelo Only|Vantelo Only||1", "http://e404.example/|db404|Vantelo Only\\db404|Vantelo Only|2"}},
    };
    for (const Case& c : cases) {
        FavoritesSelect select;
        c.set(select);
        BookmarkCollection tree;
        select.MakeBookmarkTree(&db, s.lists, &tree);
        EXPECT_EQ(Describe(tree), c.tree) << c.name;
    }
}

// MakeURLDB copies the held records with their database title, comment, authentication flag, user
// and password, not the browser's title, and adds the records that only the database holds.
TEST(FavoritesSelectMerge, LightDatabaseKeepsWhatTheHeldRecordsKnow) {
    TestClock clock(kNow);
    Sources s;
    s.ie.AddEntry(Entry("", "Folder", "", 1));
    s.ie.AddEntry(Entry("http://held.example/", "IE title", "Folder", 2));
    s.ie.AddEntry(Entry("http://fresh.example/", "Fresh", "Folder", 2));
    s.ie.AddEntry(Entry("<HR>", "", "Folder", 2));
    // A twin of "fresh" in another folder and with another title; in the kept case they merge into
    // one record.
    s.nn.AddEntry(Entry("http://FRESH.example", "Fresh elsewhere", "", 2));  // slash twin in another folder
    s.nn.AddEntry(Entry("http://used.example/", "Used", "", 2));
    URLDB db(0, 0, 30);
    URLInfo* held = Record("http://held.example/", "DB title", 200);
    held->SetReferenceCount(5);
    held->SetComment("comment");
    held->SetAuthFlag(1);
    held->SetUser("user");
    held->SetPassword("secret");
    db.Add(held, FALSE);
    URLInfo* used = Record("http://used.example/", "Used twice", 200);
    used->SetReferenceCount(2);
    db.Add(used, FALSE);
    db.Add(Record("http://only.example/", "Only"), FALSE);

    for (BOOL deleteUnheld : {FALSE, TRUE}) {
        FavoritesSelect select;
        select.m_bDeleteUnheld = deleteUnheld;
        select.m_nMinReference = 3;  // "used" fails it when conditions apply
        URLDB out(0, 0, 30);
        select.MakeURLDB(&db, s.lists, &out);
        if (deleteUnheld) {
            // "fresh" is unheld and dropped; "used" fails the minimum, but its
            // record is still copied as a database-only URL.
            EXPECT_EQ(Urls(out), (std::vector<std::string>{"http://held.example/|DB title",
                                                           "http://only.example/|Only",
                                                           "http://used.example/|Used twice"}));
        } else {
            // The two fresh twins end as one record; no "<HR>" record.
            EXPECT_EQ(Urls(out), (std::vector<std::string>{"http://FRESH.example|Fresh",
                                                           "http://held.example/|DB title",
                                                           "http://only.example/|Only",
                                                           "http://used.example/|Used twice"}))
                << "(the twin keeps the first record's title and takes the later URL)";
        }
        // Checks the copied fields directly on the output database before the file round trip.
        const URLInfo* copy = out.FindURL("http://held.example/");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetComment(), "comment");
        EXPECT_EQ(copy->GetAuthFlag(), 1);
        EXPECT_EQ(copy->GetUser(), "user");
        EXPECT_EQ(copy->GetPassword(), "secret");

        // Through the light file and Vantelo's loader, the same again.
        vtltest::WorkingFolder folder;
        // SaveLight and Load must carry the same fields, so the loaded database is compared with
        // the output record for record.
        FavoritesFile file;
        std::string path = folder.file("urldb_light.db");
        ASSERT_TRUE(file.SaveLight(path, &out, nullptr));
        URLDB back(0, 0, 30);
        ASSERT_TRUE(file.Load(path, &back));
        EXPECT_EQ(Urls(back), Urls(out));
        const URLInfo* loaded = back.FindURL("http://held.example/");
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetComment() + "|" + loaded->GetUser() + "|" + loaded->GetPassword(), "comment|user|secret");
        EXPECT_EQ(loaded->GetAuthFlag(), 1);
    }

    // An empty database applies no condition.
    URLDB empty(0, 0, 30);
    FavoritesSelect strict;
    strict.m_bDeleteUnheld = TRUE;
    strict.m_nMinReference = 3;
    URLDB out(0, 0, 30);
    strict.MakeURLDB(&empty, s.lists, &out);
    // The 3 are held, fresh (its twins made one) and used; "<HR>" gives no record.
    EXPECT_EQ(out.GetCount(), 3);
}

// Titles "." and ".." would name the current and the parent folder as file names. MSBrowser writes
// them as "-", so every file stays under out/Microsoft.
TEST(FavoritesSelectMerge, DotTitlesStayInsideTheInternetExplorerOutput) {
    TestClock clock(kNow);
    vtltest::TempDir dir;
    Sources s;
    s.ie.AddEntry(Entry("", "..", "", 1));
    s.ie.AddEntry(Entry("http://up.example/", "..", "..", 2));
    URLDB db(0, 0, 30);
    db.Add(Record("http://dots.example/", ".."), FALSE);
    db.Add(Record("http://dot.example/", "."), FALSE);
    FavoritesSelect select;
    BookmarkCollection tree;
    select.MakeBookmarkTree(&db, s.lists, &tree);
    const std::string out = dir.file("out/Microsoft");
    // Save is given a folder that already exists.
    ASSERT_TRUE(plat::MakeDirectories(out));
    MSBrowser ie;
    EXPECT_EQ(ie.Save(out, &tree), 3);
    std::vector<std::string> names;
    std::vector<plat::FolderItem> items;
    // Listing "out" itself shows that nothing was written beside Microsoft.
    ASSERT_TRUE(plat::ListFolderItems(dir.file("out"), &items));
    for (const auto& item : items) names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Microsoft"}));
    EXPECT_TRUE(plat::IsRegularFile(out + "/-/- .url"));
    EXPECT_TRUE(plat::IsRegularFile(out + "/Vantelo Only/- .url"));
}

}  // namespace
