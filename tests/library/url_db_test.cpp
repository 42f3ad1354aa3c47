/*
 * Tests for URLDB's sorted array of URLInfo records and the lists built from it, each run twice
 * through the parameter: once with the StoreScope store on and once with it off. They cover the
 * URL lookup and its slash-twin rule, Add of new, duplicate and refused records, merges that
 * rename, collection results, Delete, use counting, the most-used list, the authorization header,
 * and ArrayControl's compare, sort and search on their own. Table tests rebuild the database for
 * every row, so no row sees records from another. Direct reads of records and of the protected
 * arrays happen under URLDB::Guard, and tests that pin the clock rely on TearDown to release it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DBFileControl.h"
#include "Log.h"
#include "StoreFixture.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/clock.h"
#include "support/TestSupport.h"

using vtltest::StoreScope;

namespace {

// Reaches the lists that only searches and selections fill.
class TestDB : public URLDB {
public:
    // Opens the protected arrays so tests can compare lists entry by entry and plant records that
    // Add would not let in.
    TestDB() : URLDB(0, 0, 10) {}
    using URLDB::m_arEveryuse;
    using URLDB::m_arRecent;
    using URLDB::m_arResult;
    using URLDB::m_arURLInfo;
};

// The parameter turns the store on or off for StoreScope, and each test gets a fresh TestDB.
class URLDBTest : public ::testing::TestWithParam<bool> {
protected:
    // SetTestClock stays in force until it is cleared here, so a pinned time cannot reach the next
    // test.
    void TearDown() override { plat::ClearTestClock(); }
    // Copies the URLs in array order under the guard; since Add keeps the array sorted, tests
    // compare the result against byte-ordered vectors.
    std::vector<std::string> URLs() {
        std::vector<std::string> urls;
        URLDB::Guard guard;
        for (int i = 0; i < db_->GetCount(); ++i) urls.push_back(db_->GetAt(i)->GetURL());
        return urls;
    }
    // Adds without merging and returns the pointer it made; when the URL is already held, that
    // record is discarded, so callers use the pointer only for new URLs.
    URLInfo* AddNew(const std::string& url) {
        URLInfo* r = new URLInfo(url);
        db_->Add(r, FALSE);
        return r;
    }
    // Declared before db_, so the scope is set up first and, since members are destroyed in
    // reverse order, outlives the database.
    StoreScope scope_{GetParam()};
    std::unique_ptr<TestDB> db_{new TestDB()};
};

// Each TEST_P runs twice, with the suffix On for the store and Off without it.
INSTANTIATE_TEST_SUITE_P(Store, URLDBTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// A lookup matches the exact URL or a spelling that differs by one trailing slash, case ignored in
// that case only; it returns the stored spelling. Same slash with other case, or two extra
// slashes, finds nothing.
TEST_P(URLDBTest, LookupTable) {
    struct Row {
        const char* name;
        std::vector<std::string> records;
        std::string lookup;
        const char* found;  // nullptr: not found
    } rows[] = {
        {"exact", {"http://a.jp/", "http://b.jp/x", "http://c.jp/"}, "http://b.jp/x", "http://b.jp/x"},
        {"one more slash", {"http://b.jp/x"}, "http://b.jp/x/", "http://b.jp/x"},
        {"one slash less", {"http://b.jp/x/"}, "http://b.jp/x", "http://b.jp/x/"},
        {"slash twin without case", {"http://b.jp/x"}, "http://B.JP/X/", "http://b.jp/x"},
        {"case alone is no twin", {"http://b.jp/x"}, "http://B.JP/X", nullptr},
        {"two more slashes", {"http://b.jp/x"}, "http://b.jp/x//", nullptr},
        {"empty database", {}, "http://b.jp/x", nullptr},
        {"among others", {"http://a.jp/", "http://b.jp/x", "http://c.jp/", "http://d.jp/"}, "http://c.jp",
         "http://c.jp/"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The old database is destroyed before the new one is built, so the previous row's records
        // are gone before this row adds its own.
        db_.reset();
        db_.reset(new TestDB());
        for (const auto& url : r.records) AddNew(url);
        URLDB::Guard guard;
        const URLInfo* found = db_->FindURL(r.lookup);
        if (r.found) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetURL(), r.found);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

// Add returns the index where the record was filed: m goes to 0, z to 1 after m, a to 0 in front,
// and n to 2 between m and z. Level 5 lets the placement messages reach the log, and level 3 is
// restored before the file is read.
TEST_P(URLDBTest, AddKeepsTheListSortedAndLogs) {
    SetLogLevel(5);
    EXPECT_EQ(db_->Add(new URLInfo("http://m.jp/"), FALSE), 0);
    EXPECT_EQ(db_->Add(new URLInfo("http://z.jp/"), FALSE), 1);
    EXPECT_EQ(db_->Add(new URLInfo("http://a.jp/"), FALSE), 0);
    EXPECT_EQ(db_->Add(new URLInfo("http://n.jp/"), FALSE), 2);
    SetLogLevel(3);
    EXPECT_EQ(URLs(), (std::vector<std::string>{"http://a.jp/", "http://m.jp/", "http://n.jp/", "http://z.jp/"}));
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    EXPECT_NE(log.find("URLDB::Add 最後に追加する。 (http://z.jp/)"), std::string::npos);
    EXPECT_NE(log.find("URLDB::Add 間に追加する。 (http://n.jp/)"), std::string::npos);
}

// The new record differs only by the trailing slash, so Add without merge returns the held
// record's index 0 and keeps its title and zero error count, even though the new record had status
// 404.
TEST_P(URLDBTest, AddOfAKnownURLWithoutMergeDiscardsTheNewRecord) {
    URLInfo* first = AddNew("http://a.jp/");
    first->SetTitle("first");
    AddNew("http://b.jp/");
    URLInfo* second = new URLInfo("http://a.jp");
    second->SetTitle("second");
    second->SetStatus(404);
    EXPECT_EQ(db_->Add(second, FALSE), 0);  // second is deleted (the sanitizers watch)
    EXPECT_EQ(URLs(), (std::vector<std::string>{"http://a.jp/", "http://b.jp/"}));
    URLDB::Guard guard;
    EXPECT_EQ(db_->GetAt(0), first);
    EXPECT_EQ(first->GetTitle(), "first");
    EXPECT_EQ(first->GetErrorCount(), 0);
    if (GetParam()) {
        // Only the two held records remain live in the store; the discarded one gave its record
        // back.
        EXPECT_EQ(scope_.store()->GetLiveRecordCount(), 2u);
    }
}

// A record with an empty URL is refused with -1 and freed, and a null pointer is refused the same
// way.
TEST_P(URLDBTest, ARefusedRecordIsDeletedNotLeaked) {
    URLInfo* empty = new URLInfo();
    EXPECT_EQ(db_->Add(empty, TRUE), -1);  // deleted: the leak checker would tell
    EXPECT_EQ(db_->GetCount(), 0);
    if (GetParam()) {
        EXPECT_EQ(scope_.store()->GetLiveRecordCount(), 0u);
    }
    EXPECT_EQ(db_->Add(nullptr, TRUE), -1);
}

// Adding a pointer the database already holds, with merge, returns its index and keeps the record
// in place under its URL.
TEST_P(URLDBTest, AddingTheSameRecordTwiceKeepsIt) {
    URLInfo* r = AddNew("http://a.jp/");
    EXPECT_EQ(db_->Add(r, TRUE), 0);
    URLDB::Guard guard;
    EXPECT_EQ(db_->GetAt(0), r);
    EXPECT_EQ(r->GetURL(), "http://a.jp/");
}

// A merge gives the held twin the newer spelling and refiles it. "a/" sorts after "a." because '/'
// (0x2F) follows '.' (0x2E), so it lands at 2. Upper case sorts before lower, so "X.JP" lands at
// 0. The merge leaves one use counted on the kept record.
TEST_P(URLDBTest, AMergeThatChangesTheURLKeepsTheListSorted) {
    struct Row {
        const char* name;
        const char* newer;
        std::vector<std::string> after;
        int index;
    } rows[] = {
        {"slash added", "http://x.jp/a/", {"http://x.jp/", "http://x.jp/a.", "http://x.jp/a/"}, 2},
        {"slash and case", "http://X.JP/A/", {"http://X.JP/A/", "http://x.jp/", "http://x.jp/a."}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        db_.reset();
        db_.reset(new TestDB());
        AddNew("http://x.jp/");
        URLInfo* twin = AddNew("http://x.jp/a");
        AddNew("http://x.jp/a.");
        URLInfo* newer = new URLInfo(r.newer);
        newer->SetStatus(200);
        EXPECT_EQ(db_->Add(newer, TRUE), r.index);
        EXPECT_EQ(URLs(), r.after);
        URLDB::Guard guard;
        EXPECT_EQ(db_->GetAt(r.index), twin);
        EXPECT_EQ(twin->GetReferenceCount(), 1);
        EXPECT_EQ(db_->FindURL(r.newer), twin);
    }
}

// A slash twin is found wherever it sorts: URLs between the two spellings
// ("#", "." and "-" sort before "/") must not hide it, so no duplicate enters.
TEST_P(URLDBTest, TwinsSeparatedByOtherURLsAreFound) {
    // Each row lists the held URLs, the spelling then added, and the held spelling the lookup must
    // return.
    const struct {
        const char* name;
        std::vector<std::string> records;
        std::string added;
        std::string found;
    } rows[] = {
        {"slash added behind a fragment", {"http://h/x", "http://h/x#top"}, "http://h/x/", "http://h/x"},
        {"slash left off behind a fragment", {"http://h/x#top", "http://h/x/"}, "http://h/x", "http://h/x/"},
        {"many between", {"http://h/x", "http://h/x#a", "http://h/x-b", "http://h/x.c", "http://h/x.d"}, "http://h/x/",
         "http://h/x"},
        {"double slash", {"http://h/x/", "http://h/x/#a"}, "http://h/x//", "http://h/x/"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        db_.reset();
        db_.reset(new TestDB());
        for (const auto& url : r.records) AddNew(url);
        {
            URLDB::Guard guard;
            const URLInfo* found = db_->FindURL(r.added);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetURL(), r.found);
        }
        // Both a plain add and a merging add of the twin spelling must leave the count unchanged.
        const std::size_t before = r.records.size();
        URLInfo* again = new URLInfo(r.added);
        db_->Add(again, FALSE);
        EXPECT_EQ(db_->GetCount(), static_cast<int>(before));
        URLInfo* merged = new URLInfo(r.added);
        merged->SetStatus(200);
        db_->Add(merged, TRUE);
        EXPECT_EQ(db_->GetCount(), static_cast<int>(before));
        URLDB::Guard guard;
        EXPECT_NE(db_->FindURL(r.added), nullptr);
        // Strict byte order between neighbours proves both that no duplicate entered and that a
        // rename kept the array sorted.
        for (int i = 1; i < db_->GetCount(); ++i) EXPECT_LT(db_->GetAt(i - 1)->GetURL(), db_->GetAt(i)->GetURL());
    }
}

// The lookup as a scan of every record makes it: a record that the identity
// rule makes one URL with the URL (in its stored form), at its place, else
// the place where the URL belongs in byte order.
bool LookupByScan(const URLInfoArray& list, const std::string& url, int* index) {
    // The probe is put in the form Add would store it, so the scan compares like with like.
    const std::string key = ArrayControl::StoredURL(url);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (ArrayControl::CompareURL(list[i]->GetURL(), key) == 0) {
            *index = static_cast<int>(i);
            return true;
        }
    }
    *index = static_cast<int>(std::lower_bound(list.begin(), list.end(), key,
                                               [](const URLInfo* e, const std::string& k) {
                                                   return std::strcmp(e->GetURL().c_str(), k.c_str()) < 0;
                                               }) -
                              list.begin());
    return false;
}

// The lookup finds what a scan of every record finds, at the same index,
// whatever the byte order puts between the spellings: slash twins, twins
// that differ in case too (far apart among many other URLs), URLs ending in
// blanks, line ends or a NUL, and the places of URLs not held.
TEST_P(URLDBTest, LookupAgreesWithAScanOfEveryRecord) {
    // The explicit length keeps the NUL and "tail" in the string; the plain char* constructor
    // would stop at the NUL.
    const std::string nul("http://h/n\0tail", 15);
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"http://h/x"},
        {"http://h/x/"},
        {"http://h/a", "http://h/x", "http://h/x#top", "http://h/x-b", "http://h/x.c"},
        {"http://h/x#top", "http://h/x/", "http://h/y"},
        {"HTTP://H/X/", "http://h/a", "http://h/b"},
        {"HTTP://H/X", "http://h/a", "http://h/x#/", "http://h/Y/", "http://h/z"},
        {"http://h/x", "http://h/x//"},
        {"http://h/m", nul, "http://h/n/", "http://h/o"},
        {"a", "b/", "c", "d", "e#", "e/", "f"},
    };
    // The same among many others, so that a binary search passes them by.
    std::vector<std::vector<std::string>> crowded = lists;
    for (auto& urls : crowded) {
        for (int i = 0; i < 200; ++i) {
            urls.push_back("http://" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
            urls.push_back("http://H/" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
        }
    }
    // The original short lists are appended too, so every list runs both alone and crowded.
    crowded.insert(crowded.end(), lists.begin(), lists.end());
    for (const auto& urls : crowded) {
        db_.reset();
        db_.reset(new TestDB());
        for (const auto& url : urls) AddNew(url);
        URLDB::Guard guard;
        ASSERT_EQ(db_->GetCount(), static_cast<int>(urls.size()));
        // The fixed probes sort before everything (the empty string and "a"), after everything
        // ("zzz"), or touch the NUL entry and its prefixes.
        std::vector<std::string> probes = {"", "a", "http://h/", "zzz", "http://h/zz/", nul, nul + "/",
                                           std::string("http://h/n\0", 11), "http://h/n"};
        for (const auto& url : urls) {
            std::string upper = url, lower = url;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // For each held URL the probes cover slash added, doubled and removed, neighbours that
            // sort nearby ('#', '.', '~'), full upper and lower case with and without a slash, and
            // trailing blanks and line ends that storage removes.
            for (const std::string& p : {url, url + "/", url + "//", url.substr(0, url.size() ? url.size() - 1 : 0),
                                         url + "#", url + ".", upper, upper + "/", lower, lower + "/", url + "~",
                                         url + " ", url + "\r", url + "/\t", url + "\n"}) {
                probes.push_back(p);
            }
        }
        for (const auto& probe : probes) {
            SCOPED_TRACE(::testing::PrintToString(urls.size() > 20 ? std::vector<std::string>(urls.begin(), urls.begin() + 5) : urls) +
                         " looking up " + ::testing::PrintToString(probe));
            // Different start values for the two indexes mean that equality cannot come from both
            // lookups leaving their index unset.
            int expectedIndex = -7, index = -9;
            const bool expected = LookupByScan(db_->m_arURLInfo, probe, &expectedIndex);
            const URLInfo* found = db_->FindURL(probe, &index);
            EXPECT_EQ(found != nullptr, expected);
            EXPECT_EQ(index, expectedIndex);
            if (found) {
                EXPECT_EQ(found, db_->m_arURLInfo[static_cast<std::size_t>(expectedIndex)]);
            }
            // The lookup without an index pointer must return the same record.
            EXPECT_EQ(db_->FindURL(probe), found);
        }
    }
}

// A slash twin that differs in case too is found however far the byte order
// puts it from the new spelling: the new record is not added beside it (the
// file would hold two spellings that a later load merges), and the ranking
// list keeps the one entry.
TEST_P(URLDBTest, ACaseTwinFarAwayInByteOrderIsFound) {
    // Each row holds a twin whose case puts it far from the added spelling in byte order.
    const struct {
        const char* name;
        std::string held;
        std::string added;
    } rows[] = {
        {"twin in other case", "HTTP://H/X/", "http://h/x"},
        {"shorter twin in other case", "HTTP://H/X", "http://h/x/"},
        {"mixed case", "http://H/x/", "http://h/X"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        db_.reset();
        db_.reset(new TestDB());
        URLInfo* held = AddNew(r.held);
        for (int i = 0; i < 300; ++i) AddNew("http://h/" + std::to_string(i));
        const int before = db_->GetCount();
        AddNew(r.added);
        URLDB::Guard guard;
        EXPECT_EQ(db_->GetCount(), before);
        EXPECT_EQ(db_->FindURL(r.added), held);
        // A second record for the same URL would also give the most-used list a second entry.
        EXPECT_EQ(std::count(db_->m_arEveryuse[0].begin(), db_->m_arEveryuse[0].end(), held), 1);
    }
}

// Add with a collection result updates a held record or creates one. Statuses 200, 301, 302 and
// 304 set the normal time to the result time; 404, 0x8001, 506 and -1 add an error instead. The
// last three also keep the old header, and only 200 and 302 take the new title and text. A 200
// without body empties the held record's title, text and header. Genre 0 with no description
// leaves genre 2 on the held record.
TEST_P(URLDBTest, CollectionResultTable) {
    const std::time_t t0 = 1000000, t1 = 2000000;
    struct Row {
        const char* name;
        bool existing;
        int status;
        BOOL noBody;
        const char* description;
        int genre;
        // expectations
        const char* title;
        const char* text;
        const char* comment;
        const char* header;
        int errors;
        std::time_t normal;
        int genreAfter;
    } rows[] = {
        {"304 keeps title and text", true, 304, FALSE, "", 0, "old title", "old text", "", "NEW HEADER", 0, t1, 2},
        {"404 counts an error", true, 404, FALSE, "", 0, "old title", "old text", "", "NEW HEADER", 1, t0, 2},
        {"200 takes title and text", true, 200, FALSE, "", 0, "new title", "new text", "new title", "NEW HEADER", 0,
         t1, 2},
        {"200 with a description", true, 200, FALSE, "desc", 4, "new title", "new text", "desc", "NEW HEADER", 0, t1,
         4},
        {"200 without body", true, 200, TRUE, "", 0, "", "", "", "", 0, t1, 2},
        {"301 keeps title and text", true, 301, FALSE, "", 0, "old title", "old text", "", "NEW HEADER", 0, t1, 2},
        {"0x8001 keeps the header", true, 0x8001, FALSE, "", 0, "old title", "old text", "", "old header", 1, t0, 2},
        {"506 keeps the header", true, 506, FALSE, "", 0, "old title", "old text", "", "old header", 1, t0, 2},
        {"negative status is large", true, -1, FALSE, "", 0, "old title", "old text", "", "old header", 1, t0, 2},
        {"new, 200 without body", false, 200, TRUE, "", 0, "", "", "new title", "", 0, t1, 0},
        {"new, 200 without body, description", false, 200, TRUE, "desc", 3, "", "", "desc", "", 0, t1, 3},
        {"new, 302 takes title and text", false, 302, FALSE, "", 0, "new title", "new text", "new title",
         "NEW HEADER", 0, t1, 0},
        {"new, 404", false, 404, FALSE, "", 0, "", "", "", "NEW HEADER", 1, t1, 0},
        {"new, 0x8001", false, 0x8001, FALSE, "", 0, "", "", "", "", 1, t1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        db_.reset();
        db_.reset(new TestDB());
        // Records are made at t0 and results come at t1, so the registered and reference times
        // tell an updated record from a created one.
        plat::SetTestClock(t0);
        AddNew("http://a.jp/");
        if (r.existing) {
            URLInfo* old = AddNew("http://site.jp/page");
            URLDB::Guard guard;
            old->SetTitle("old title");
            old->SetHttpBody("old text", FALSE);
            old->SetHttpHeader("old header");
            old->SetGenre(2);
            old->SetStatus(200);
        }
        plat::SetTestClock(t1);
        const int result = db_->Add(r.status, r.noBody, "http://site.jp/page", "NEW HEADER", "new text", "new title",
                                    r.description, r.genre);
        EXPECT_EQ(result, r.existing ? -1 : 1);
        URLDB::Guard guard;
        const URLInfo* rec = db_->FindURL("http://site.jp/page");
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->GetTitle(), r.title);
        EXPECT_EQ(rec->GetHttpBody(), r.text);
        EXPECT_EQ(rec->GetComment(), r.comment);
        EXPECT_EQ(rec->GetHttpHeader(), r.header);
        EXPECT_EQ(rec->GetErrorCount(), r.errors);
        EXPECT_EQ(rec->GetNormalTime(), r.normal);
        EXPECT_EQ(rec->GetUpdateTime(), t1);
        EXPECT_EQ(rec->GetStatus(), r.status);
        EXPECT_EQ(rec->GetGenre(), r.genreAfter);
        EXPECT_EQ(rec->GetRegisteredTime(), r.existing ? t0 : t1);
        EXPECT_EQ(rec->GetReferenceTime(), r.existing ? t0 : t1);
    }
}

TEST_P(URLDBTest, DeleteRemovesExactlyTheGivenSlashTwin) {
    // Twins that Add never lets in, as a list damaged by hand would hold them.
    URLInfo* plain = AddNew("http://a.jp/x");
    URLInfo* dot = AddNew("http://a.jp/x.");
    URLInfo* slash = new URLInfo("http://a.jp/x/");
    {
        URLDB::Guard guard;
        // push_back skips Add's twin check. "x/" sorts after "x." because '/' follows '.', so the
        // array stays in byte order: x, x., x/.
        db_->m_arURLInfo.push_back(slash);
    }
    ASSERT_EQ(db_->GetCount(), 3);
    // Delete returns the index the record had; "x." sat at 1.
    EXPECT_EQ(db_->Delete(dot), 1);
    // The search for "x" now lands on "x/" first.
    EXPECT_EQ(db_->Delete(plain), 0);
    ASSERT_EQ(db_->GetCount(), 1);
    URLDB::Guard guard;
    EXPECT_EQ(db_->GetAt(0), slash);
    EXPECT_EQ(slash->GetURL(), "http://a.jp/x/");
}

TEST_P(URLDBTest, DeleteClearsEveryListAndRefusesStrangers) {
    URLInfo* a = AddNew("http://a.jp/");
    URLInfo* b = AddNew("http://b.jp/");
    {
        URLDB::Guard guard;
        // The results list is not in URL order here, so Delete cannot rely on a sorted search to
        // clear it.
        db_->m_arResult = {b, a};  // as a search sorted by another key leaves it
    }
    // Counting a use puts a into the most-used list, so Delete has an entry there to remove.
    EXPECT_TRUE(db_->CountUse("http://a.jp/"));
    EXPECT_EQ(db_->Delete(a), 0);
    EXPECT_EQ(db_->GetResultCount(), 1);
    EXPECT_EQ(db_->GetResultAt(0), b);
    {
        URLDB::Guard guard;
        for (const auto& list : db_->m_arEveryuse)
            for (const URLInfo* r : list) EXPECT_NE(r, a);
        for (const URLInfo* r : db_->m_arRecent) EXPECT_NE(r, a);
    }
    URLInfo stranger("http://b.jp/");  // same URL, not ours
    // A record with a held URL but a different address is refused with -1 and logged, and the
    // count stays 1.
    EXPECT_EQ(db_->Delete(&stranger), -1);
    EXPECT_EQ(db_->GetCount(), 1);
    EXPECT_NE(vtltest::ReadFileBytes(GetLogFileName())
                  .find("URLDB::Delete 見つからなかったので削除しませんでした。(http://b.jp/)"),
              std::string::npos);
}

// The longest URL follows every way a record comes and goes: an add, one
// filed in place, a merge that renames, one that merges two records into
// one, a delete; a URL added as a save would change it counts as stored.
TEST_P(URLDBTest, TheLongestURLFollowsEveryAddMergeAndDelete) {
    EXPECT_EQ(db_->GetLongestURLLength(), 0u);
    URLInfo* shortOne = AddNew("http://a.jp/");
    EXPECT_EQ(db_->GetLongestURLLength(), 12u);
    AddNew("http://a.jp/long   \n");  // kept without its blanks and line end
    EXPECT_EQ(db_->GetLongestURLLength(), 16u);
    {
        URLDB::Guard guard;
        int index = 0;
        ASSERT_EQ(db_->FindURL("http://a.jp/longest", &index), nullptr);
        // The index FindURL gives on a miss is the sorted insertion point that Insert expects.
        db_->Insert(new URLInfo("http://a.jp/longest"), index);
    }
    EXPECT_EQ(db_->GetLongestURLLength(), 19u);
    db_->Add(new URLInfo("http://a.jp/longest/"), TRUE);  // renames the record
    EXPECT_EQ(db_->GetLongestURLLength(), 20u);
    db_->Add(new URLInfo("http://A.JP/LONG/"), TRUE);  // a twin of "http://a.jp/long" takes its spelling
    EXPECT_EQ(db_->GetCount(), 3);
    EXPECT_EQ(db_->GetLongestURLLength(), 20u);
    URLInfo* longest = db_->FindURL("http://a.jp/longest/");
    ASSERT_NE(longest, nullptr);
    db_->Delete(longest);
    EXPECT_EQ(db_->GetLongestURLLength(), 17u);
    db_->Delete(db_->FindURL("http://A.JP/LONG/"));
    db_->Delete(shortOne);
    EXPECT_EQ(db_->GetLongestURLLength(), 0u);
}

// CountUse finds the record through the slash twin, adds one use, stamps the reference time with
// the clock (6000), and returns false for an unknown URL.
TEST_P(URLDBTest, CountUseFilesTheRecordIntoTheMostUsedList) {
    plat::SetTestClock(5000);
    AddNew("http://a.jp/");
    plat::SetTestClock(6000);
    EXPECT_TRUE(db_->CountUse("http://a.jp"));
    EXPECT_FALSE(db_->CountUse("http://unknown.jp/"));
    URLDB::Guard guard;
    const URLInfo* r = db_->FindURL("http://a.jp/");
    EXPECT_EQ(r->GetReferenceCount(), 1);
    EXPECT_EQ(r->GetReferenceTime(), 6000);
    ASSERT_EQ(db_->GetListCount(0), 1);
    EXPECT_EQ(db_->m_arEveryuse[0][0], r);
}

// Counts 5, 3, 5 file as r0, r2, r1: higher counts first, and equal counts keep the order in which
// they were filed.
TEST_P(URLDBTest, MostUsedListOrdersByCountThenByFiling) {
    const int counts[] = {5, 3, 5};
    std::vector<URLInfo*> records;
    for (int i = 0; i < 3; ++i) {
        URLInfo* r = new URLInfo("http://r" + std::to_string(i) + ".jp/");
        r->SetReferenceCount(counts[i]);
        db_->Add(r, FALSE);
        records.push_back(r);
    }
    URLDB::Guard guard;
    EXPECT_EQ(db_->m_arEveryuse[0], (URLInfoArray{records[0], records[2], records[1]}));
    // Refiling a record already in the list must not add a second entry.
    db_->UpdateLists(records[1]);  // filed again: still one entry
    EXPECT_EQ(db_->GetListCount(0), 3);
}

TEST_P(URLDBTest, GetAuthorizationTable) {
    URLInfo* r = AddNew("http://secret.jp/");
    EXPECT_EQ(db_->GetAuthorization("http://secret.jp/"), "");
    {
        URLDB::Guard guard;
        r->SetAuthFlag(1);
        r->SetUser("user");
        r->SetPassword("pass");
    }
    EXPECT_EQ(db_->GetAuthorization("http://secret.jp"), "Authorization: Basic dXNlcjpwYXNz\r\n");
    EXPECT_EQ(db_->GetAuthorization("http://other.jp/"), "");
}

// CompareURL returns -1, 0 or 1. One trailing slash of difference compares equal, case ignored;
// same slash with other case compares by bytes, so 'A' before 'a'. Two slashes differ, and bytes
// compare unsigned, so 0x82 sorts after 'a'.
TEST(ArrayControl, CompareURLTable) {
    const struct {
        const char* a;
        const char* b;
        int r;
    } rows[] = {
        {"http://a/", "http://a/", 0},   {"http://a", "http://a/", 0},    {"http://a/", "http://a", 0},
        {"http://A", "http://a/", 0},    {"http://A", "http://a", -1},    {"http://a", "http://a//", -1},
        {"http://a", "http://b", -1},    {"http://b", "http://a", 1},     {"http://a", "http://a.", -1},
        {"http://\x82\xa0", "http://a", 1},  // bytes compare unsigned
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ArrayControl::CompareURL(row.a, row.b), row.r) << row.a << " / " << row.b;
    }
}

// Three records with different URLs, counts, registered times and update times get a separate
// order for each of the kinds 0 to 3.
TEST(ArrayControl, SortAndBinarySearchByEachKind) {
    URLInfo a("http://c/"), b("http://a/"), c("http://b/");
    a.SetReferenceCount(2);
    b.SetReferenceCount(9);
    c.SetReferenceCount(1);
    a.SetRegisteredTime(30);
    b.SetRegisteredTime(10);
    c.SetRegisteredTime(20);
    a.SetUpdateTime(1);
    b.SetUpdateTime(3);
    c.SetUpdateTime(2);
    const struct {
        int kind;
        URLInfoArray sorted;
    } rows[] = {
        {0, {&b, &c, &a}},
        {1, {&a, &c, &b}},
        {2, {&c, &a, &b}},
        {3, {&b, &c, &a}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        // The null entry is dropped by Sort, leaving the three records.
        URLInfoArray array{&a, nullptr, &b, &c};
        ArrayControl::Sort(array, row.kind);
        EXPECT_EQ(array, row.sorted);
        int index = -1;
        // BinarySearch by the same kind must find the middle record at index 1.
        EXPECT_TRUE(ArrayControl::BinarySearch(&index, array, row.sorted[1], row.kind));
        EXPECT_EQ(index, 1);
    }
    URLInfoArray withHole{&b, nullptr, &a};
    int index = -1;
    // With a hole in the array, a record that is not held must be reported missing.
    EXPECT_FALSE(ArrayControl::BinarySearch(&index, withHole, &c, 3));
}

}  // namespace
