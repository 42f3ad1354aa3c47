/*
 * Tests one URL record, each test run twice through the parameter: once with the page-text store
 * open and once without it. Fresh records take their times from the test clock. Setters also
 * rewrite the matching text fields. Title and comment are cut to 64 bytes at a character boundary.
 * Merging with another record follows a table of fetch statuses. Copies get a page text of their
 * own. The keyword search and the record size are also checked. Only the page-text offset differs
 * between the two store settings.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "DBFileControl.h"
#include "Log.h"
#include "StoreFixture.h"
#include "URLInfo.h"
#include "platform/clock.h"
#include "support/TestSupport.h"

using vtltest::StoreScope;

namespace {

// Every record test runs with the page-text store open and without it.
class URLInfoTest : public ::testing::TestWithParam<bool> {
protected:
    // Clears the fixed clock so that the next test reads the real time again.
    void TearDown() override { plat::ClearTestClock(); }
    // The parameter opens the page-text store (true) or leaves it closed (false) for the test's
    // lifetime.
    StoreScope scope_{GetParam()};
};

// The name generator gives the instances the suffixes "On" and "Off" instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Store, URLInfoTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// Builds a local time from calendar numbers: the year is offset from 1900 and the month becomes
// 0-based, so (2004, 3, 7, ...) is 7 March 2004.
std::time_t LocalTimeOf(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets the conversion decide whether daylight saving applies, so the expected texts match
    // the local clock.
    tm.tm_isdst = -1;
    return plat::MakeLocalTime(tm);
}

TEST_P(URLInfoTest, FreshRecordDefaults) {
    // Every time field of a new record is taken from this fixed clock.
    plat::SetTestClock(LocalTimeOf(2004, 3, 7, 21, 5, 9));
    URLInfo r("http://example.jp/");
    EXPECT_EQ(r.GetURL(), "http://example.jp/");
    EXPECT_EQ(r.GetStatus(), 0);
    EXPECT_STREQ(r.GetStatusText(), "0");
    EXPECT_EQ(r.GetReferenceFlag(), 1);
    EXPECT_EQ(r.GetReferenceFlagText(), "1");
    EXPECT_EQ(r.GetBodyOffset(), -1);
    EXPECT_EQ(r.GetBodySize(), 0);
    EXPECT_EQ(r.GetTitle(), "");
    EXPECT_EQ(r.GetComment(), "");
    EXPECT_EQ(r.GetHttpBody(), "");
    // Genre 0 shows as "1", because the genre text counts from 1.
    EXPECT_STREQ(r.GetGenreText(), "1");
    // Registration, update, normal and reference times all start as the same moment.
    const std::time_t t = r.GetRegisteredTime();
    EXPECT_EQ(r.GetUpdateTime(), t);
    EXPECT_EQ(r.GetNormalTime(), t);
    EXPECT_EQ(r.GetReferenceTime(), t);
    // Time texts use the form year/month/day hours:minutes:seconds with zero padding.
    EXPECT_STREQ(r.GetRegisteredTimeText(), "2004/03/07 21:05:09");
    EXPECT_STREQ(r.GetReferenceTimeText(), "2004/03/07 21:05:09");
}

TEST_P(URLInfoTest, SettersRewriteTheirTexts) {
    URLInfo r;
    // Each row pairs a setter with the text getter that must reflect the new value at once.
    struct Row {
        const char* name;
        void (URLInfo::*set)(int);
        int value;
        const char* (URLInfo::*text)() const;
        const char* expected;
    } rows[] = {
        {"genre counts from 1", &URLInfo::SetGenre, 3, &URLInfo::GetGenreText, "4"},
        {"negative status", &URLInfo::SetStatus, -1, &URLInfo::GetStatusText, "-1"},
        {"fetcher code", &URLInfo::SetStatus, 0x8001, &URLInfo::GetStatusText, "32769"},
        {"reference count", &URLInfo::SetReferenceCount, 123456789, &URLInfo::GetReferenceCountText, "123456789"},
        {"error count", &URLInfo::SetErrorCount, 7, &URLInfo::GetErrorCountText, "7"},
        {"body size", &URLInfo::SetBodySize, -1, &URLInfo::GetBodySizeText, "-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        (r.*row.set)(row.value);
        EXPECT_STREQ((r.*row.text)(), row.expected);
    }
    // The reference flag text is a std::string, so it is compared with EXPECT_EQ rather than as a
    // C string.
    r.SetReferenceFlag(0);
    EXPECT_EQ(r.GetReferenceFlagText(), "0");
    r.SetUpdateTime(LocalTimeOf(1999, 12, 31, 23, 59, 58));
    EXPECT_STREQ(r.GetUpdateTimeText(), "1999/12/31 23:59:58");
}

TEST_P(URLInfoTest, ExtremeNumbersFromADamagedFileNeitherWrapNorOverflow) {
    // The file reader clamps an oversized number to INT_MAX; counting on from
    // there must not wrap to a negative count, nor a genre text overflow.
    URLInfo r("http://a/");
    // The genre text adds 1 without overflow: INT_MAX shows as 2147483648, and INT_MIN as
    // -2147483647.
    r.SetGenre(INT_MAX);
    EXPECT_STREQ(r.GetGenreText(), "2147483648");
    r.SetGenre(INT_MIN);
    EXPECT_STREQ(r.GetGenreText(), "-2147483647");
    r.SetReferenceCount(INT_MAX);
    // CountUse at INT_MAX leaves the count at INT_MAX; CountError below does the same for the
    // error count.
    r.CountUse();
    EXPECT_EQ(r.GetReferenceCount(), INT_MAX);
    EXPECT_STREQ(r.GetReferenceCountText(), "2147483647");
    r.SetErrorCount(INT_MAX);
    r.CountError();
    EXPECT_EQ(r.GetErrorCount(), INT_MAX);
    EXPECT_STREQ(r.GetErrorCountText(), "2147483647");
}

TEST_P(URLInfoTest, BrowserKindTable) {
    const struct {
        int given, kept;
    } rows[] = {{0, 0}, {5, 5}, {6, 0}, {-1, 0}, {3, 3}};
    URLInfo r;
    // Kinds 0 to 5 are kept; 6 and -1 fall back to 0.
    for (const auto& row : rows) {
        r.SetBrowserKind(row.given);
        EXPECT_EQ(r.GetBrowserKind(), row.kept) << row.given;
    }
}

// With two bytes per double-byte character, the cut keeps at most 64 bytes and drops a character
// that would straddle byte 64. For example, 63 'a's plus "あい" keep only the 63 'a's, while 62 'b's
// plus "あい" keep "あ" whole, ending exactly at byte 64.
TEST_P(URLInfoTest, TitleAndCommentKeepWholeCharactersWithin64Bytes) {
    const std::string a63(63, 'a');
    const struct {
        const char* name;
        std::string given;
        std::string kept;
    } rows[] = {
        {"70 ASCII bytes", std::string(70, 't'), std::string(64, 't')},
        {"exactly 64", std::string(64, 'u'), std::string(64, 'u')},
        {"double-byte character across the cut", a63 + "あい", a63},
        {"double-byte character ending at 64", std::string(62, 'b') + "あい", std::string(62, 'b') + "あ"},
        {"32 double-byte characters", std::string("日本語のタイトル") + "日本語のタイトル" + "日本語のタイトル" +
                                          "日本語のタイトル" + "余分",
         std::string("日本語のタイトル") + "日本語のタイトル" + "日本語のタイトル" + "日本語のタイトル"},
        {"short", "abc", "abc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        URLInfo r;
        // The long title is set first, so the check also covers a shorter value fully replacing an
        // older, longer one.
        r.SetTitle(std::string(100, 'x'));
        r.SetTitle(row.given);  // a shorter title leaves no trace of the longer
        EXPECT_EQ(r.GetTitle(), row.kept);
        r.SetComment(row.given);
        EXPECT_EQ(r.GetComment(), row.kept);
    }
}

TEST_P(URLInfoTest, PageTextReplaceAndAppend) {
    URLInfo r("http://a/");
    // FALSE replaces the page text and TRUE appends to it.
    r.SetHttpBody("abc", FALSE);
    const int first = r.GetBodyOffset();
    r.SetHttpBody("def", TRUE);
    EXPECT_EQ(r.GetHttpBody(), "abcdef");
    EXPECT_EQ(r.GetBodySize(), 6);
    // With the store open, the appended text is stored anew after the old "abc" and its
    // terminating NUL, so the offset moves to 4. Without the store, no offset is ever taken.
    if (GetParam()) {
        EXPECT_NE(r.GetBodyOffset(), first);
        EXPECT_EQ(r.GetBodyOffset(), 4);  // "abc\0" before it
    } else {
        EXPECT_EQ(r.GetBodyOffset(), -1);
    }
    // Replacing the text with an empty one drops the offset back to -1 and the size back to 0.
    r.SetHttpBody("", FALSE);
    EXPECT_EQ(r.GetHttpBody(), "");
    EXPECT_EQ(r.GetBodySize(), 0);
    EXPECT_EQ(r.GetBodyOffset(), -1);
}

TEST_P(URLInfoTest, ARefusedTextIsLogged) {
    if (!GetParam()) GTEST_SKIP() << "only the store refuses texts";
    URLInfo r("http://a/");
    // With the store open, an empty text on a fresh record writes this line, with an empty pair of
    // parentheses after the message.
    r.SetHttpBody("", FALSE);
    EXPECT_NE(vtltest::ReadFileBytes(GetLogFileName()).find("URLInfo::SetHttpBody Mapのコピーに失敗したらしい。()"),
              std::string::npos);
}

// "mine" starts with status 200, genre 2, title "Old" and old times, and is merged with "theirs".
// Per row, theirs' status decides the outcome. 200 takes the text, counts a use and moves the
// normal time. A title is taken only if it contains "Bookmark". 404, 304 and 0x8001 count an error
// and keep the old text. Status 0 (never collected) changes neither status nor error count. In
// these rows, genre 0 leaves genre 2 and any other genre replaces it.
TEST_P(URLInfoTest, MergeTable) {
    const std::time_t old = LocalTimeOf(2003, 1, 1, 0, 0, 0);
    const std::time_t newer = LocalTimeOf(2004, 6, 1, 12, 0, 0);
    struct Row {
        const char* name;
        int status;
        const char* newTitle;
        int newGenre;
        const char* title;
        const char* text;
        int errors;
        int uses;
        int resultStatus;
        int genre;
    } rows[] = {
        {"404 counts an error", 404, "Other", 0, "Old", "old text", 1, 0, 404, 2},
        {"200 with Bookmark takes the title", 200, "My Bookmark", 5, "My Bookmark", "new text", 0, 1, 200, 5},
        {"200 without Bookmark keeps the title", 200, "Plain", 0, "Old", "new text", 0, 1, 200, 2},
        {"304 is no success here", 304, "Plain", 0, "Old", "old text", 1, 0, 304, 2},
        {"never collected: no error, genre kept", 0, "Plain", 0, "Old", "old text", 0, 0, 200, 2},
        {"0x8001 counts an error", 0x8001, "", 3, "Old", "old text", 1, 0, 0x8001, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        URLInfo mine("http://a/");
        mine.SetTitle("Old");
        mine.SetComment("mine");
        mine.SetHttpBody("old text", FALSE);
        mine.SetStatus(200);
        mine.SetGenre(2);
        mine.SetNormalTime(old);
        mine.SetUpdateTime(old);
        mine.SetUser("u");
        URLInfo theirs("http://A/");
        theirs.SetStatus(row.status);
        theirs.SetTitle(row.newTitle);
        theirs.SetHttpBody("new text", FALSE);
        theirs.SetHttpHeader("HTTP/1.1 x");
        theirs.SetGenre(row.newGenre);
        theirs.SetNormalTime(newer);
        theirs.SetUpdateTime(newer);
        mine.Merge(theirs);
        // The URL always takes the spelling of the merged record, here upper case.
        EXPECT_EQ(mine.GetURL(), "http://A/");
        EXPECT_EQ(mine.GetTitle(), row.title);
        EXPECT_EQ(mine.GetHttpBody(), row.text);
        EXPECT_EQ(mine.GetBodySize(), static_cast<int>(std::string(row.text).size()));
        EXPECT_EQ(mine.GetErrorCount(), row.errors);
        EXPECT_EQ(mine.GetReferenceCount(), row.uses);
        EXPECT_EQ(mine.GetStatus(), row.resultStatus);
        EXPECT_EQ(mine.GetGenre(), row.genre);
        // The update time and the header are taken whatever the status, while the comment and the
        // user stay mine.
        EXPECT_EQ(mine.GetUpdateTime(), newer);
        EXPECT_EQ(mine.GetNormalTime(), row.status == 200 ? newer : old);
        EXPECT_EQ(mine.GetHttpHeader(), "HTTP/1.1 x");
        EXPECT_EQ(mine.GetComment(), "mine");
        EXPECT_EQ(mine.GetUser(), "u");
    }
}

TEST_P(URLInfoTest, CopyCarriesEveryFieldAndAPageTextOfItsOwn) {
    URLInfo a("http://a/");
    a.SetTitle("title");
    a.SetComment("comment");
    a.SetErrorCount(4);
    a.SetHttpBody("body", FALSE);
    a.SetHttpHeader("header");
    a.SetReferenceCount(9);
    a.SetStatus(304);
    a.SetRegisteredTime(1000);
    a.SetUpdateTime(2000);
    a.SetNormalTime(3000);
    a.SetReferenceTime(4000);
    a.SetReferenceFlag(0);
    a.SetAuthFlag(1);
    a.SetUser("user");
    a.SetPassword("pass");
    a.SetEncodingKind(3);
    a.SetBrowserKind(2);
    a.SetGenre(7);
    // Both the copy constructor and assignment are checked. Target c already holds a text, so
    // assignment must replace it.
    URLInfo b(a);
    URLInfo c;
    c.SetHttpBody("to be replaced", FALSE);
    c = a;
    for (const URLInfo* r : {&b, &c}) {
        EXPECT_EQ(r->GetURL(), "http://a/");
        EXPECT_EQ(r->GetTitle(), "title");
        EXPECT_EQ(r->GetComment(), "comment");
        EXPECT_EQ(r->GetErrorCount(), 4);
        EXPECT_EQ(r->GetHttpBody(), "body");
        EXPECT_EQ(r->GetBodySize(), 4);
        EXPECT_EQ(r->GetHttpHeader(), "header");
        EXPECT_EQ(r->GetReferenceCount(), 9);
        EXPECT_EQ(r->GetStatus(), 304);
        EXPECT_EQ(r->GetRegisteredTime(), 1000);
        EXPECT_EQ(r->GetUpdateTime(), 2000);
        EXPECT_EQ(r->GetNormalTime(), 3000);
        EXPECT_EQ(r->GetReferenceTime(), 4000);
        EXPECT_EQ(r->GetReferenceFlag(), 0);
        EXPECT_EQ(r->GetAuthFlag(), 1);
        EXPECT_EQ(r->GetUser(), "user");
        EXPECT_EQ(r->GetPassword(), "pass");
        EXPECT_EQ(r->GetEncodingKind(), 3);
        EXPECT_EQ(r->GetBrowserKind(), 2);
        EXPECT_EQ(r->GetGenre(), 7);
        // With the store open, each copy stores its text at its own offset rather than sharing the
        // source's.
        if (GetParam()) {
            EXPECT_NE(r->GetBodyOffset(), a.GetBodyOffset());
        }
    }
    // A copy of a record without text has none either.
    URLInfo empty("http://e/");
    // Assigning a record without text clears the old text, its offset and its size.
    c = empty;
    EXPECT_EQ(c.GetHttpBody(), "");
    EXPECT_EQ(c.GetBodyOffset(), -1);
    EXPECT_EQ(c.GetBodySize(), 0);
}

// The URL is searched with case, while title, comment and page text are searched without case. A
// row matches if any one of them contains the keyword.
TEST_P(URLInfoTest, MatchesTable) {
    const struct {
        const char* name;
        const char* title;
        const char* comment;
        const char* text;
        const char* keyword;
        bool match;
    } rows[] = {
        {"URL is compared with case", "", "", "", "EXAMPLE", false},
        {"URL exact", "", "", "", "example", true},
        {"title without case", "an example page", "", "", "EXAMPLE", true},
        {"comment without case", "", "Notes", "", "NOTE", true},
        {"page text without case", "", "", "Hello World", "world", true},
        {"Japanese in the text", "", "", "日本語のページ", "ページ", true},
        {"nowhere", "t", "c", "x", "zzz", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        URLInfo r("http://example.jp/");
        r.SetTitle(row.title);
        r.SetComment(row.comment);
        r.SetHttpBody(row.text, FALSE);
        EXPECT_EQ(r.Matches(row.keyword) != FALSE, row.match);
    }
    URLInfo r("http://x/");
    r.SetHttpBody("Body Only", FALSE);
    // BodyContains searches only the page text, without case, so a word found only in the title
    // does not count.
    EXPECT_TRUE(r.BodyContains("ONLY"));
    r.SetTitle("only title");
    EXPECT_FALSE(r.BodyContains("title"));
}

TEST_P(URLInfoTest, CountsAndRecordSize) {
    plat::SetTestClock(5000);
    // The record size follows the URL set last, not the one given to the constructor.
    URLInfo r("http://a.jp");  // 11 bytes
    r.SetURL("http://ab/");   // 10 bytes
    // A 10-byte URL gives 142, and the 9-byte URL below gives 141, so each URL byte adds one to a
    // fixed 132.
    EXPECT_EQ(r.GetRecordSize(), 142u);
    URLInfo nine("http://a/");
    nine.SetURL("123456789");
    EXPECT_EQ(nine.GetRecordSize(), 141u);
    r.SetTitle("tt");
    r.SetHttpBody("12345", FALSE);
    // The 2-byte title and the 5-byte text add 7 more: 142 + 2 + 5 = 149.
    EXPECT_EQ(r.GetRecordSize(), 149u);
    plat::SetTestClock(9000);
    // CountUse stamps the reference time with the current clock (9000), while the registration
    // time keeps 5000.
    r.CountUse();
    EXPECT_EQ(r.GetReferenceCount(), 1);
    EXPECT_EQ(r.GetReferenceTime(), 9000);
    EXPECT_EQ(r.GetRegisteredTime(), 5000);
    r.CountError();
    r.CountError();
    EXPECT_EQ(r.GetErrorCount(), 2);
    EXPECT_STREQ(r.GetErrorCountText(), "2");
}

}  // namespace
