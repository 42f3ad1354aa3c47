// The database file "urldb.db": its bytes, the reader's leniency, backup
// generations, the failure paths of saving and the light form.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "CommonTools.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "StoreFixture.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/window_seams.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::StoreScope;
using vtltest::WriteFileBytes;

namespace {

class FavoritesFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        savedLevel_ = g_nLogLevel.load();
        path_ = CommonTools::GetWorkingPath("urldb.db");
    }
    void TearDown() override {
        db_.reset();
        SetLogLevel(savedLevel_);
        plat::FailNextFileWritesForTesting(0);
        plat::SetSaveFileDialogHandler(nullptr);
        plat::ClearTestClock();
    }
    std::string Folder() const { return CommonTools::GetWorkingFolder(); }
    // Settings with the given BACKUP, as a hand-edited settings file holds it.
    std::unique_ptr<FavoritesSetup> SettingsWithBackup(int generations) {
        const std::string ini = CommonTools::GetWorkingPath("FavoritesConfig.ini");
        WriteFileBytes(ini, "[CONFIG]\r\nBACKUP=" + std::to_string(generations) + "\r\n");
        std::unique_ptr<FavoritesSetup> settings(new FavoritesSetup());
        settings->Load(ini);
        return settings;
    }
    std::vector<std::string> URLs(URLDB& db) {
        std::vector<std::string> urls;
        URLDB::Guard guard;
        for (int i = 0; i < db.GetCount(); ++i) urls.push_back(db.GetAt(i)->GetURL());
        return urls;
    }

    StoreScope scope_{GetParam()};
    unsigned savedLevel_ = 3;
    std::string path_;
    std::unique_ptr<URLDB> db_{new URLDB(0, 0, 10)};
    FavoritesFile file_;
};

INSTANTIATE_TEST_SUITE_P(Store, FavoritesFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// Two records, the second without page text, in the exact bytes of the file.
const char kTwoRecords[] =
    "size=2\r\n"
    "0,http://a.jp/\r\n1,\x83\x5e\x83\x43\x83\x67\x83\x8b\r\n2,note, with comma\r\n3,HTTP/1.1 200 OK\r\n"
    "4,page text\r\n5,9\r\n6,3\r\n7,1\r\n8,200\r\n9,1000000001\r\n10,1000000002\r\n11,1000000003\r\n12,1\r\n"
    "13,1000000004\r\n14,1\r\n15,user\r\n16,NzA3Nw==\r\n17,2\r\n18,5\r\n19,4\r\n"
    "0,http://b.jp/\r\n1,\r\n2,\r\n3,\r\n"
    "5,0\r\n6,0\r\n7,0\r\n8,0\r\n9,1000000005\r\n10,1000000005\r\n11,1000000005\r\n12,0\r\n"
    "13,1000000005\r\n14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n";

void FillTwoRecords(URLDB& db) {
    plat::SetTestClock(1000000005);
    URLInfo* b = new URLInfo("http://b.jp/");
    b->SetReferenceFlag(0);
    URLInfo* a = new URLInfo("http://a.jp/");
    a->SetTitle("\x83\x5e\x83\x43\x83\x67\x83\x8b");  // "タイトル"
    a->SetComment("note, with comma");
    a->SetHttpHeader("HTTP/1.1 200 OK");
    a->SetHttpBody("page text", FALSE);
    a->SetReferenceCount(3);
    a->SetErrorCount(1);
    a->SetStatus(200);
    a->SetRegisteredTime(1000000001);
    a->SetUpdateTime(1000000002);
    a->SetNormalTime(1000000003);
    a->SetReferenceTime(1000000004);
    a->SetAuthFlag(1);
    a->SetUser("user");
    a->SetPassword("pw");
    a->SetEncodingKind(2);
    a->SetBrowserKind(5);
    a->SetGenre(4);
    db.Add(b, FALSE);
    db.Add(a, FALSE);
    plat::ClearTestClock();
}

TEST_P(FavoritesFileTest, SaveWritesTheGoldenBytesAndLoadReadsThemBack) {
    FillTwoRecords(*db_);
    std::string path = path_;
    ASSERT_TRUE(file_.Save(path, db_.get(), nullptr));
    EXPECT_EQ(path, path_);
    EXPECT_EQ(ReadFileBytes(path_), kTwoRecords);
    EXPECT_FALSE(plat::PathExists(path_ + ".tmp"));
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds passwords

    URLDB loaded(0, 0, 10);
    ASSERT_TRUE(file_.Load(path_, &loaded));
    ASSERT_EQ(URLs(loaded), (std::vector<std::string>{"http://a.jp/", "http://b.jp/"}));
    URLDB::Guard guard;
    for (int i = 0; i < 2; ++i) {
        const URLInfo* x = db_->GetAt(i);
        const URLInfo* y = loaded.GetAt(i);
        SCOPED_TRACE(x->GetURL());
        EXPECT_EQ(y->GetTitle(), x->GetTitle());
        EXPECT_EQ(y->GetComment(), x->GetComment());
        EXPECT_EQ(y->GetHttpHeader(), x->GetHttpHeader());
        EXPECT_EQ(y->GetHttpBody(), x->GetHttpBody());
        EXPECT_EQ(y->GetBodySize(), x->GetBodySize());
        EXPECT_EQ(y->GetReferenceCount(), x->GetReferenceCount());
        EXPECT_EQ(y->GetErrorCount(), x->GetErrorCount());
        EXPECT_EQ(y->GetStatus(), x->GetStatus());
        EXPECT_EQ(y->GetRegisteredTime(), x->GetRegisteredTime());
        EXPECT_EQ(y->GetUpdateTime(), x->GetUpdateTime());
        EXPECT_EQ(y->GetNormalTime(), x->GetNormalTime());
        EXPECT_EQ(y->GetReferenceTime(), x->GetReferenceTime());
        EXPECT_EQ(y->GetReferenceFlag(), x->GetReferenceFlag());
        EXPECT_EQ(y->GetAuthFlag(), x->GetAuthFlag());
        EXPECT_EQ(y->GetUser(), x->GetUser());
        EXPECT_EQ(y->GetPassword(), x->GetPassword());
        EXPECT_EQ(y->GetEncodingKind(), x->GetEncodingKind());
        EXPECT_EQ(y->GetBrowserKind(), x->GetBrowserKind());
        EXPECT_EQ(y->GetGenre(), x->GetGenre());
    }
    EXPECT_EQ(loaded.GetAt(0)->GetPassword(), "pw");
    // Saving the loaded database gives the same bytes again.
    std::string again = Folder() + "again.db";
    ASSERT_TRUE(file_.Save(again, &loaded, nullptr));
    EXPECT_EQ(ReadFileBytes(again), kTwoRecords);
}

TEST_P(FavoritesFileTest, LineEndsAndNulsInsideValuesBecomeBlanks) {
    URLInfo* r = new URLInfo("http://a.jp/x\ny");
    r->SetComment("two\r\nlines");
    r->SetUser("us\rer");
    r->SetHttpHeader(std::string("a\0b", 3));
    r->SetHttpBody("te\nxt", FALSE);
    db_->Add(r, FALSE);
    std::string path = path_;
    ASSERT_TRUE(file_.Save(path, db_.get(), nullptr));
    const std::string bytes = ReadFileBytes(path_);
    EXPECT_NE(bytes.find("0,http://a.jp/x y\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("2,two  lines\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("3,a b\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("4,te xt\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("15,us er\r\n"), std::string::npos);
    URLDB loaded(0, 0, 10);
    ASSERT_TRUE(file_.Load(path_, &loaded));
    ASSERT_EQ(loaded.GetCount(), 1);
    URLDB::Guard guard;
    EXPECT_EQ(loaded.GetAt(0)->GetUser(), "us er");
    EXPECT_EQ(loaded.GetAt(0)->GetComment(), "two  lines");
    EXPECT_EQ(loaded.GetAt(0)->GetGenre(), 0);
}

// A CR inside a value is written as a blank, as a line feed is: a value
// never splits its record (in a file with CR line ends a lone CR would end
// its line), and two URLs that differ only in a CR and a blank are one URL
// from the start, never two records that a save and a load would make one.
TEST_P(FavoritesFileTest, ACrInsideAValueNeverSplitsItsRecord) {
    URLDB db(0, 0, 10);
    URLInfo* cr = new URLInfo("http://a/x\ry");
    cr->SetTitle("first\rtitle");
    cr->SetReferenceCount(5);
    db.Add(cr, FALSE);
    URLInfo* blank = new URLInfo("http://a/x y");
    blank->SetReferenceCount(7);
    db.Add(blank, FALSE);
    ASSERT_EQ(URLs(db), std::vector<std::string>{"http://a/x y"});
    std::string path = path_;
    ASSERT_TRUE(file_.Save(path, &db, nullptr));
    const std::string first = ReadFileBytes(path_);
    EXPECT_NE(first.find("0,http://a/x y\r\n1,first title\r\n"), std::string::npos) << first;
    URLDB again(0, 0, 10);
    FavoritesFile::LoadReport report;
    ASSERT_TRUE(file_.Load(path_, &again, &report));
    EXPECT_FALSE(report.Incomplete());
    {
        URLDB::Guard guard;
        ASSERT_EQ(again.GetCount(), 1);
        EXPECT_EQ(again.GetAt(0)->GetTitle(), "first title");
        EXPECT_EQ(again.GetAt(0)->GetReferenceCount(), 5);
    }
    ASSERT_TRUE(file_.Save(path, &again, nullptr));
    EXPECT_EQ(ReadFileBytes(path_), first);
    // A file an earlier release wrote with a CR inside a URL, beside the
    // same URL with a blank: the CR stays in its line, the two are one URL,
    // and the second record gives nothing, which the load reports.
    WriteFileBytes(path_, ReadFileBytes(vtltest::FixturePath("urldb/cr-collapse.urldb.db")));
    URLDB old(0, 0, 10);
    ASSERT_TRUE(file_.Load(path_, &old, &report));
    EXPECT_EQ(URLs(old), (std::vector<std::string>{"http://a/x y"}));
    EXPECT_EQ(report.strayLines, 0);
    EXPECT_EQ(report.held, 2);
    EXPECT_EQ(report.records, 1);
    EXPECT_TRUE(report.Incomplete());
}

struct Expect {
    std::string url;
    std::string title;
    std::string comment;
    std::string body;
    int bodySize;
    int count;
};

TEST_P(FavoritesFileTest, ReaderLeniencyTable) {
    const struct {
        const char* name;
        std::string bytes;
        BOOL result;
        std::vector<Expect> records;
    } rows[] = {
        {"only size=0", "size=0\r\n", FALSE, {}},
        {"size=0 and a comment", "size=0\r\n# a comment\r\n", TRUE, {}},
        {"foreign file", "<html>\r\n0,http://a.jp/\r\n", FALSE, {}},
        {"field order 0/1/0/6", "size=2\r\n0,http://a.jp/\r\n1,t\r\n0,http://b.jp/\r\n6,3\r\n", TRUE,
         {{"http://a.jp/", "t", "", "", 0, 0}, {"http://b.jp/", "", "", "", 0, 3}}},
        {"repeated field 4", "size=1\r\n0,http://a.jp/\r\n4,xy\r\n4,z\r\n", TRUE,
         {{"http://a.jp/", "", "", "xyz", 3, 0}}},
        {"empty number", "size=1\r\n0,http://a.jp/\r\n5,\r\n", TRUE, {{"http://a.jp/", "", "", "", -1, 0}}},
        {"comma in the value, blanks trimmed", "size=1\r\n  0,http://a.jp/ \r\n2,a,b,c\t\r\n", TRUE,
         {{"http://a.jp/", "", "a,b,c", "", 0, 0}}},
        {"skipped lines", "size=1\r\n\r\n#0,http://no.jp/\r\n0,http://a.jp/\r\nno comma\r\n,7\r\n20,x\r\n-1,x\r\n6,2\r\n",
         TRUE, {{"http://a.jp/", "", "", "", 0, 2}}},
        {"duplicate URL keeps the first", "size=2\r\n0,http://a.jp/\r\n1,first\r\n0,http://a.jp/\r\n1,second\r\n",
         TRUE, {{"http://a.jp/", "first", "", "", 0, 0}}},
        {"LF line ends", "size=2\n0,http://a.jp/\n4,text\n6,4\n0,http://b.jp/\n", TRUE,
         {{"http://a.jp/", "", "", "text", 4, 4}, {"http://b.jp/", "", "", "", 0, 0}}},
        {"a repeated URL line begins a record", "size=2\r\n0,http://z.jp/\r\n0,http://y.jp/\r\n", TRUE,
         {{"http://y.jp/", "", "", "", 0, 0}, {"http://z.jp/", "", "", "", 0, 0}}},
        {"records in any order", "size=2\r\n0,http://z.jp/\r\n6,0\r\n0,http://m.jp/\r\n", TRUE,
         {{"http://m.jp/", "", "", "", 0, 0}, {"http://z.jp/", "", "", "", 0, 0}}},
        {"last line without line end: its record is whole",
         "size=2\r\n0,http://a.jp/\r\n6,5\r\n0,http://b.jp/\r\n6,5", TRUE,
         {{"http://a.jp/", "", "", "", 0, 5}, {"http://b.jp/", "", "", "", 0, 5}}},
        {"lone CR line ends", "size=2\r0,http://a.jp/\r4,text\r6,4\r0,http://b.jp/\r", TRUE,
         {{"http://a.jp/", "", "", "text", 4, 4}, {"http://b.jp/", "", "", "", 0, 0}}},
        {"mixed and doubled line ends", "size=2\r0,http://a.jp/\n4,text\r\r6,4\r\n0,http://b.jp/\n\r", TRUE,
         {{"http://a.jp/", "", "", "text", 4, 4}, {"http://b.jp/", "", "", "", 0, 0}}},
        // The CRs before the first LF are its line end: CRs inside a later
        // line belong to its value.
        {"a first line ended by CR CR LF, CRs inside a line",
         "size=2\r\r\n0,http://a.jp/\n4,text\r\r6,4\r\n0,http://b.jp/\n\r", TRUE,
         {{"http://a.jp/", "", "", "text\r\r6,4", 9, 0}, {"http://b.jp/", "", "", "", 0, 0}}},
        {"field numbers written otherwise are read like atoi",
         "size=1\r\n00,http://a.jp/\r\n1x,t\r\n+2,c\r\n04,p\r\n4 ,q\r\n6z,8\r\n019,1\r\n", TRUE,
         {{"http://a.jp/", "t", "c", "pq", 2, 8}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path_, row.bytes);
        URLDB db(0, 0, 10);
        EXPECT_EQ(file_.Load(path_, &db), row.result);
        ASSERT_EQ(db.GetCount(), static_cast<int>(row.records.size()));
        URLDB::Guard guard;
        for (std::size_t i = 0; i < row.records.size(); ++i) {
            const URLInfo* r = db.GetAt(static_cast<int>(i));
            const Expect& e = row.records[i];
            EXPECT_EQ(r->GetURL(), e.url);
            EXPECT_EQ(r->GetTitle(), e.title);
            EXPECT_EQ(r->GetComment(), e.comment);
            EXPECT_EQ(r->GetHttpBody(), e.body);
            EXPECT_EQ(r->GetBodySize(), e.bodySize);
            EXPECT_EQ(r->GetReferenceCount(), e.count);
        }
    }
}

// Files in every form their writers leave: an earlier release of this
// program and the original program (CR LF line ends, a lone CR kept inside
// a value, with or without a comma after it), a conversion tool (lone CRs),
// an editor (LF, or LF mixed with CR LF), a hand edit (a URL line pasted
// above another, a plain list of URL lines under "size=0"), a NUL inside a
// record. Each gives exactly the records it holds, whole, and the next save
// writes what loads back the same.
TEST_P(FavoritesFileTest, FilesOfEveryWriterLoadAsTheyWereMeantTable) {
    struct Want {
        std::string url;
        std::string title;
        std::string header;
        int count;
        std::string user;
    };
    std::string crOnly = kTwoRecords;
    for (std::size_t at = crOnly.find("\r\n"); at != std::string::npos; at = crOnly.find("\r\n", at)) {
        crOnly.erase(at + 1, 1);
    }
    std::string lfOnly = kTwoRecords;
    for (std::size_t at = lfOnly.find("\r\n"); at != std::string::npos; at = lfOnly.find("\r\n", at)) {
        lfOnly.erase(at, 1);
    }
    // A CR LF file that a text-mode copy converted once more (a CR before
    // every LF), and twice more.
    const auto converted = [](std::string bytes, int times) {
        for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + times + 1)) {
            bytes.insert(at, static_cast<std::size_t>(times), '\r');
        }
        return bytes;
    };
    const std::string loneCr =
        "size=2\r\n0,http://a.example/\r\n1,Title\rpart two, three\r\n2,note\r\n6,42\r\n15,user\r\n"
        "0,http://b.example/\r\n1,Tail\r\r\n3,line one\r0,http://evil.example/\r\n6,1\r\n";
    const std::vector<Want> loneCrWant = {{"http://a.example/", "Title\rpart two, three", "", 42, "user"},
                                          {"http://b.example/", "Tail", "line one\r0,http://evil.example/", 1, ""}};
    std::string firstLineOnly = loneCr;
    firstLineOnly.insert(firstLineOnly.find('\n'), "\r");
    std::string mixed = kTwoRecords;
    for (std::size_t at = mixed.find("\r\n0,"); at != std::string::npos; at = mixed.find("\r\n0,", at)) {
        mixed.erase(at, 1);
    }
    std::string list = "size=0\r\n";
    std::vector<Want> listed;
    for (int i = 0; i < 21; ++i) {
        list += "0,http://l" + std::to_string(i + 10) + ".example/\r\n";
        listed.push_back({"http://l" + std::to_string(i + 10) + ".example/", "", "", 0, ""});
    }
    const Want a{"http://a.jp/", "\x83\x5e\x83\x43\x83\x67\x83\x8b", "HTTP/1.1 200 OK", 3, "user"};
    const Want b{"http://b.jp/", "", "", 0, ""};
    const struct {
        const char* name;
        std::string bytes;
        std::vector<Want> records;
    } rows[] = {
        {"earlier release: a lone CR in a title, a comma after it",
         "size=1\r\n0,http://a.example/\r\n1,Title\rpart two, three\r\n2,note\r\n6,4\r\n15,user\r\n",
         {{"http://a.example/", "Title\rpart two, three", "", 4, "user"}}},
        {"earlier release: a lone CR in a title, no comma after it",
         "size=1\r\n0,http://a.example/\r\n1,Title\rpart two\r\n6,4\r\n15,user\r\n",
         {{"http://a.example/", "Title\rpart two", "", 4, "user"}}},
        {"earlier release: a lone CR before what looks like a URL line",
         "size=1\r\n0,http://a.example/\r\n3,line one\r0,http://evil.example/\r\n6,2\r\n",
         {{"http://a.example/", "", "line one\r0,http://evil.example/", 2, ""}}},
        {"earlier release: a lone CR inside a URL", "size=1\r\n0,http://a/x\ry,z\r\n1,t\r\n6,1\r\n",
         {{"http://a/x y,z", "t", "", 1, ""}}},
        {"earlier release: a lone CR at a value's end", "size=1\r\n0,http://a.example/\r\n1,Title\r\r\n6,3\r\n",
         {{"http://a.example/", "Title", "", 3, ""}}},
        {"the original program's writer (CR LF)", kTwoRecords, {a, b}},
        {"a conversion tool (lone CR)", crOnly, {a, b}},
        {"an editor (LF)", lfOnly, {a, b}},
        {"an editor (LF mixed with CR LF)", mixed, {a, b}},
        {"a CR LF file converted once more (CR CR LF)", converted(kTwoRecords, 1), {a, b}},
        {"a CR LF file converted twice more (CR CR CR LF)", converted(kTwoRecords, 2), {a, b}},
        {"earlier release: lone CRs in values (CR LF)", loneCr, loneCrWant},
        {"earlier release converted once more: lone CRs in values (CR CR LF)", converted(loneCr, 1), loneCrWant},
        {"earlier release converted twice more: lone CRs in values (CR CR CR LF)", converted(loneCr, 2), loneCrWant},
        {"earlier release, only its first line ended by CR CR LF", firstLineOnly, loneCrWant},
        {"a URL line pasted above another",
         "size=2\r\n0,http://a.example/\r\n0,http://b.example/\r\n1,t\r\n6,5\r\n",
         {{"http://a.example/", "", "", 0, ""}, {"http://b.example/", "t", "", 5, ""}}},
        {"a plain list of URL lines under size=0", list, listed},
        {"a NUL inside a record",
         "size=2\r\n0,http://a.example/\r\n1,ti" + std::string(1, '\0') + "tle\r\n6,2\r\n0,http://b.example/\r\n6,1\r\n",
         {{"http://a.example/", "ti tle", "", 2, ""}, {"http://b.example/", "", "", 1, ""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path_, row.bytes);
        URLDB db(0, 0, 10);
        FavoritesFile::LoadReport report;
        EXPECT_TRUE(file_.Load(path_, &db, &report));
        EXPECT_FALSE(report.Incomplete());
        EXPECT_EQ(report.records, static_cast<long>(row.records.size()));
        EXPECT_TRUE(FavoritesFile::LoadsWhole(path_));
        {
            URLDB::Guard guard;
            ASSERT_EQ(db.GetCount(), static_cast<int>(row.records.size()));
            for (std::size_t i = 0; i < row.records.size(); ++i) {
                const URLInfo* r = db.GetAt(static_cast<int>(i));
                const Want& w = row.records[i];
                EXPECT_EQ(r->GetURL(), w.url);
                EXPECT_EQ(r->GetTitle(), w.title);
                EXPECT_EQ(r->GetHttpHeader(), w.header);
                EXPECT_EQ(r->GetReferenceCount(), w.count);
                EXPECT_EQ(r->GetUser(), w.user);
            }
        }
        std::string saved = path_ + ".saved";
        ASSERT_TRUE(file_.Save(saved, &db, nullptr));
        const std::string first = ReadFileBytes(saved);
        URLDB again(0, 0, 10);
        FavoritesFile::LoadReport second;
        file_.Load(saved, &again, &second);
        EXPECT_FALSE(second.Incomplete());
        EXPECT_EQ(URLs(again), URLs(db));
        ASSERT_TRUE(file_.Save(saved, &again, nullptr));
        EXPECT_EQ(ReadFileBytes(saved), first);
        for (const char* suffix : {"", ".1", ".2"}) plat::DeleteFile(saved + suffix);
    }
}

TEST_P(FavoritesFileTest, MissingOrEmptyFilesLoadNothing) {
    db_.reset(new URLDB(0, 0, 0));  // every counted use goes to the recent list
    URLInfo* kept = new URLInfo("http://kept.jp/");
    db_->Add(kept, FALSE);
    EXPECT_FALSE(file_.Load(Folder() + "missing.db", db_.get()));
    WriteFileBytes(path_, "");
    EXPECT_FALSE(file_.Load(path_, db_.get()));
    EXPECT_EQ(URLs(*db_), std::vector<std::string>{"http://kept.jp/"});
    // The recent list is on again after a load, whatever its outcome.
    db_->SetRecentListUpdate(FALSE);
    EXPECT_FALSE(file_.Load(path_, db_.get()));
    EXPECT_TRUE(db_->CountUse("http://kept.jp/"));
    EXPECT_EQ(db_->GetRecentCount(), 1);
}

const char kWithNul[] = "size=3\r\n0,http://a.jp/\r\n6,1\r\n0,http://b.jp/x\0yz\r\n6,1\r\n0,http://c.jp/\r\n";

TEST_P(FavoritesFileTest, DamagedFilesAreReportedInTheLog) {
    SetLogLevel(2);
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> urls;
        const char* logged;
    } rows[] = {
        {"NUL byte (read as a blank)", std::string(kWithNul, sizeof kWithNul - 1),
         {"http://a.jp/", "http://b.jp/x yz", "http://c.jp/"}, "NUL"},
        {"record without URL", "size=3\r\n0,http://a.jp/\r\n1,lost\r\n6,2\r\n1,orphan\r\n0,http://c.jp/\r\n",
         {"http://a.jp/", "http://c.jp/"}, "URL"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        plat::DeleteFile(GetLogFileName());
        WriteFileBytes(path_, row.bytes);
        URLDB db(0, 0, 10);
        EXPECT_TRUE(file_.Load(path_, &db));
        EXPECT_EQ(URLs(db), row.urls);
        const std::string log = ReadFileBytes(GetLogFileName());
        EXPECT_NE(log.find("FavoritesFile::Load"), std::string::npos) << log;
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
    }
}

// A NUL byte costs no more than itself wherever it lies against the
// reader's 1 MB chunks (before, on and after a boundary, in a line that
// spans one, in a line longer than a chunk, in the first line): it is read
// as a blank, the reading goes on, and it is logged. Only in the last line
// without a line end (data that ends in NULs, as a crash leaves a file) it
// cuts that line, and its record is dropped.
TEST_P(FavoritesFileTest, ANulCostsNoMoreThanItselfWhereverItLies) {
    SetLogLevel(2);
    std::string bytes = "size=2000\r\n";
    const std::size_t kChunk = 1 << 20;
    std::size_t longStart = 0;
    for (int i = 0; bytes.size() < 3 * kChunk + kChunk / 2; ++i) {
        bytes += "0,http://r" + std::to_string(i) + ".jp/\r\n1,t\r\n4,";
        if (i == 700) longStart = bytes.size();
        bytes += std::string(i == 700 ? kChunk + kChunk / 2 : 1990, static_cast<char>('a' + i % 26)) + "\r\n6,1\r\n";
    }
    bytes += "0,http://last.jp/\r\n1,end";  // no line end
    const std::size_t at[] = {3,
                              kChunk - 1,
                              kChunk,
                              kChunk + 1,
                              longStart + 5,
                              longStart + kChunk,
                              2 * kChunk + 3,
                              3 * kChunk,
                              bytes.size() - 1};
    const auto load = [&](const std::string& content, std::vector<std::pair<std::string, std::string>>* records) {
        WriteFileBytes(path_, content);
        URLDB db(0, 0, 10);
        const BOOL result = file_.Load(path_, &db);
        URLDB::Guard guard;
        for (int i = 0; i < db.GetCount(); ++i) {
            records->emplace_back(db.GetAt(i)->GetURL(), db.GetAt(i)->GetHttpBody() + "|" + db.GetAt(i)->GetTitle());
        }
        return result;
    };
    for (std::size_t p : at) {
        SCOPED_TRACE(p);
        if (bytes[p - 1] == '\r') --p;  // a CR just before the NUL stays in its line
        std::string damaged = bytes;
        damaged[p] = '\0';
        plat::DeleteFile(GetLogFileName());
        std::vector<std::pair<std::string, std::string>> loaded, expected;
        const BOOL result = load(damaged, &loaded);
        // (A cut "size=" line is a foreign file, logged as such.)
        if (p > 5) {
            EXPECT_NE(ReadFileBytes(GetLogFileName()).find("NULを含む行がありました。"), std::string::npos);
        }
        std::string blank = bytes;
        blank[p] = ' ';
        if (p + 1 == bytes.size()) blank = bytes.substr(0, bytes.rfind("\n0,") + 1);
        EXPECT_EQ(result, load(blank, &expected));
        EXPECT_EQ(loaded.size(), expected.size());
        EXPECT_TRUE(loaded == expected);
    }
}

// What a load reports of its file: a UTF-8 byte-order mark in front (as some
// editors write) is skipped; a last record whose last line has no line end
// (which every save writes) was cut there: it is taken with what it has and
// said as such; a record that a NUL cuts is dropped and logged (never taken
// in half). A load
// that takes in fewer records than the file holds or promises, or leaves
// lines behind, is incomplete: the start must never save over that file.
// The check of a file without loading it agrees with the load on each.
TEST_P(FavoritesFileTest, WhatALoadTakesInOfDamagedAndOddFilesTable) {
    SetLogLevel(1);
    const std::string whole = "size=1\r\n0,http://a.jp/\r\n6,5\r\n";
    std::string nineteen = "size=20\r\n";
    for (int i = 0; i < 19; ++i) nineteen += "0,http://r" + std::to_string(i) + ".jp/\r\n6,1\r\n";
    std::vector<std::string> nineteenURLs;
    for (int i = 0; i < 19; ++i) nineteenURLs.push_back("http://r" + std::to_string(i) + ".jp/");
    std::sort(nineteenURLs.begin(), nineteenURLs.end());
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> urls;
        bool cut;
        bool incomplete;
        long held;               // records in the file, whole or not
        bool cutTaken = false;   // the last record is taken cut
    } rows[] = {
        {"a good file behind a byte-order mark", "\xEF\xBB\xBF" + std::string(kTwoRecords),
         {"http://a.jp/", "http://b.jp/"}, false, false, 2},
        {"a byte-order mark and LF line ends", "\xEF\xBB\xBFsize=1\n0,http://a.jp/\n6,5\n", {"http://a.jp/"}, false,
         false, 1},
        {"lone CR line ends", "size=2\r0,http://a.jp/\r6,5\r0,http://b.jp/\r6,1\r", {"http://a.jp/", "http://b.jp/"},
         false, false, 2},
        {"a last line without line end", "size=2\r\n0,http://a.jp/\r\n6,5\r\n0,http://b.jp/\r\n6,0",
         {"http://a.jp/", "http://b.jp/"}, false, true, 2, true},
        {"cut inside the last record's title", whole + "0,http://b.jp/\r\n1,Whole T", {"http://a.jp/", "http://b.jp/"},
         false, true, 2, true},
        {"cut inside the last record's URL", whole + "0,http://b.j", {"http://a.jp/", "http://b.j"}, false, true, 2,
         true},
        {"cut inside a count, size= one more", "size=3\r\n0,http://a.jp/\r\n6,5\r\n0,http://b.jp/\r\n6,12",
         {"http://a.jp/", "http://b.jp/"}, false, true, 2, true},
        {"cut inside a field number", whole + "0,http://b.jp/\r\n6,12\r\n1", {"http://a.jp/", "http://b.jp/"}, false,
         true, 2, true},
        {"cut inside a repeated URL's record", whole + "0,http://a.jp/\r\n1,Ti", {"http://a.jp/"}, false, true, 2},
        {"a last line without line end, ended by a lone CR", whole + "0,http://b.jp/\r\n6,12\r",
         {"http://a.jp/", "http://b.jp/"}, false, false, 2},
        {"a saved file without its last line end", std::string(kTwoRecords).substr(0, sizeof kTwoRecords - 3),
         {"http://a.jp/", "http://b.jp/"}, false, true, 2, true},
        {"a whole last line", whole, {"http://a.jp/"}, false, false, 1},
        {"a comment without line end", whole + "# note", {"http://a.jp/"}, false, false, 1},
        {"size=20, then 19 whole records", nineteen, nineteenURLs, false, true, 19},
        {"only the size line", "size=3\r\n", {}, false, true, 0},
        {"random bytes", vtltest::PseudoRandomBytes(4096, 12345), {}, false, true, 0},
        {"a byte-order mark before another kind of file", "\xEF\xBB\xBF<html>\r\n0,http://a.jp/\r\n", {}, false, true,
         0},
        {"records without a URL only", "size=1\r\n1,title\r\n6,2\r\n", {}, false, true, 1},
        {"a record without a URL among others", "size=3\r\n0,http://a.jp/\r\n1,t\r\n2,c\r\n1,lost\r\n0,http://c.jp/\r\n",
         {"http://a.jp/", "http://c.jp/"}, false, true, 3},
        {"a URL twice", "size=2\r\n0,http://a.jp/\r\n1,first\r\n0,http://a.jp/\r\n1,second\r\n", {"http://a.jp/"},
         false, true, 2},
        {"a URL with a lone CR twice", "size=2\r\n0,http://a.jp/x\ry\r\n1,first\r\n0,http://a.jp/x\ry\r\n1,second\r\n",
         {"http://a.jp/x y"}, false, true, 2},
        {"a line that is no field", whole + "6;5\r\n", {"http://a.jp/"}, false, true, 1},
        {"a NUL byte", std::string(kWithNul, sizeof kWithNul - 1), {"http://a.jp/", "http://b.jp/x yz", "http://c.jp/"},
         false, false, 3},
        {"data that ends in NULs inside a record", whole + "0,http://b.jp/\r\n1,ti" + std::string(300, '\0'),
         {"http://a.jp/"}, true, true, 2},
        {"NULs after the last line", whole + std::string(300, '\0'), {"http://a.jp/"}, false, false, 1},
        {"only size=0", "size=0\r\n", {}, false, false, 0},
        {"size=0 and comments", "size=0\r\n# a comment\r\n", {}, false, false, 0},
        {"empty", "", {}, false, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        plat::DeleteFile(GetLogFileName());
        WriteFileBytes(path_, row.bytes);
        URLDB db(0, 0, 10);
        FavoritesFile::LoadReport report;
        file_.Load(path_, &db, &report);
        EXPECT_EQ(URLs(db), row.urls);
        EXPECT_EQ(report.cutRecord, row.cut);
        EXPECT_EQ(report.cutTaken, row.cutTaken);
        EXPECT_EQ(report.strayLines, std::string(row.name) == "a line that is no field" ? 1 : 0);
        EXPECT_EQ(report.Incomplete(), row.incomplete);
        EXPECT_EQ(report.held, row.held);
        EXPECT_EQ(report.records, static_cast<long>(row.urls.size()));
        FavoritesFile::LoadReport checked;
        EXPECT_EQ(FavoritesFile::LoadsWhole(path_, &checked), !row.incomplete);
        EXPECT_EQ(checked.records, report.records);
        EXPECT_EQ(checked.held, report.held);
        EXPECT_EQ(checked.repeated, report.repeated);
        EXPECT_EQ(checked.withoutURL, report.withoutURL);
        EXPECT_EQ(checked.cutTaken, report.cutTaken);
        const std::string log = plat::PathExists(GetLogFileName()) ? ReadFileBytes(GetLogFileName()) : "";
        EXPECT_EQ(log.find("途中で切れている最後のデータを読み飛ばしました。") != std::string::npos, row.cut) << log;
        // What was taken in is saved whole, and loads whole.
        std::string saved = path_ + ".saved";
        ASSERT_TRUE(file_.Save(saved, &db, nullptr));
        URLDB again(0, 0, 10);
        FavoritesFile::LoadReport second;
        file_.Load(saved, &again, &second);
        EXPECT_EQ(URLs(again), row.urls);
        EXPECT_FALSE(second.Incomplete());
        for (const char* suffix : {"", ".1", ".2"}) plat::DeleteFile(saved + suffix);
    }
    // A file that cannot be opened (a folder in its place) is no data.
    plat::DeleteFile(path_);
    ASSERT_TRUE(plat::MakeDirectories(path_));
    URLDB db(0, 0, 10);
    FavoritesFile::LoadReport report;
    file_.Load(path_, &db, &report);
    EXPECT_FALSE(report.Incomplete());
    plat::RemoveDirectory(path_);
}

// A pipe, a link to one or a folder at the database's name (Vantelo's start
// and Quorrin's reading alike): the load returns at once with nothing read,
// and says what it found.
TEST_P(FavoritesFileTest, APipeOrFolderIsNoDatabaseAndNeverWaitedOn) {
    const std::string fifo = path_ + ".pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        int (*make)(const std::string& fifo, const std::string& path);
    } rows[] = {
        {"pipe", [](const std::string& f, const std::string& p) { return ::link(f.c_str(), p.c_str()); }},
        {"link to a pipe", [](const std::string& f, const std::string& p) { return ::symlink(f.c_str(), p.c_str()); }},
        {"folder", [](const std::string&, const std::string& p) { return ::mkdir(p.c_str(), 0700); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(row.make(fifo, path_), 0);
        URLDB db(0, 0, 10);
        FavoritesFile::LoadReport report;
        BOOL loaded = TRUE;
        EXPECT_TRUE(vtltest::ReturnsWithoutWaitingOnPipe(fifo, [&] { loaded = file_.Load(path_, &db, &report); }));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(db.GetCount(), 0);
        EXPECT_TRUE(report.notRegular);
        EXPECT_FALSE(report.opened);
        ::unlink(path_.c_str());
        ::rmdir(path_.c_str());
    }
    ::unlink(fifo.c_str());
}

// What ends the lines of a file, decided from its first line end, for every
// form that files take: the CRs right before an LF are one line end with it,
// only a CR followed by something else makes a file of CR line ends, and a
// decision waits for the byte after the CRs unless the data ends there.
TEST(FavoritesFileLineEnds, DecidedFromTheFirstLineEndTable) {
    using Ends = FavoritesFile::LineEnds;
    const struct {
        const char* name;
        std::string start;
        bool whole;
        Ends ends;
    } rows[] = {
        {"CR LF (every writer of this program and the original)", "size=2\r\n0,http://a/\r\n", true, Ends::kLf},
        {"CR LF, a lone CR in a later value", "size=1\r\n1,Title\rpart two\r\n", true, Ends::kLf},
        {"CR CR LF (a CR LF file converted once more)", "size=2\r\r\n0,http://a/\r\r\n", true, Ends::kLf},
        {"CR CR LF, a lone CR in a later value", "size=1\r\r\n1,Title\rpart two\r\r\n", true, Ends::kLf},
        {"CR CR LF on the first line only", "size=1\r\r\n0,http://a/\r\n", true, Ends::kLf},
        {"CR CR CR LF (converted twice more)", "size=1\r\r\r\n0,http://a/\r\r\r\n", true, Ends::kLf},
        {"CR only (a conversion tool)", "size=1\r0,http://a/\r", true, Ends::kCr},
        {"CR only, an empty line after the first", "size=1\r\r0,http://a/\r", true, Ends::kCr},
        {"LF (an editor)", "size=1\n0,http://a/\n", true, Ends::kLf},
        {"LF first, CR LF after it (an editor)", "size=1\n0,http://a/\r\n", true, Ends::kLf},
        {"CR LF first, LF after it (an editor)", "size=1\r\n0,http://a/\n", true, Ends::kLf},
        {"LF first, a lone CR after it", "size=1\n1,a\rb\n", true, Ends::kLf},
        {"more CRs before the LF than conversions leave", "size=1" + std::string(9, '\r') + "\n", true,
         Ends::kCr},
        {"as many CRs as conversions may leave", "size=1" + std::string(8, '\r') + "\n", true, Ends::kLf},
        {"no line end in the whole data", "size=0", true, Ends::kLf},
        {"no data", "", true, Ends::kLf},
        {"CRs as the last bytes of the data", "size=0\r\r", true, Ends::kCr},
        {"no line end yet", "size=0", false, Ends::kUndecided},
        {"nothing read yet", "", false, Ends::kUndecided},
        {"CRs at the end of what was read", "size=0\r\r", false, Ends::kUndecided},
        {"more CRs than conversions leave at the end of what was read", "size=0" + std::string(9, '\r'), false,
         Ends::kCr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FavoritesFile::DecideLineEnds(row.start, row.whole), row.ends);
    }
}

// Line ends wherever they lie against the reader's 1 MB chunks: a CR LF split
// by a chunk's end is one line end, a lone CR at a chunk's end is one, and a
// large file of lone CRs loads every record.
TEST_P(FavoritesFileTest, LineEndsAcrossTheReadersChunksTable) {
    const std::size_t kChunk = 1 << 20;
    const auto build = [](const char* end, int records, std::size_t textSize) {
        std::string bytes = "size=" + std::to_string(records) + end;
        for (int i = 0; i < records; ++i) {
            bytes += "0,http://r" + std::to_string(i) + ".jp/" + end + "4," + std::string(textSize, 'x') + end +
                     "6," + std::to_string(i) + end;
        }
        return bytes;
    };
    // A record whose first line ends just at a chunk's end: its line end
    // falls on the last byte of the chunk, or past it by the bytes given.
    const auto aligned = [&](const char* end, std::size_t past = 0) {
        std::string head = "size=2";
        head += end;
        std::string first = "0,http://first.jp/";
        first += end;
        first += "4,";
        std::string text(kChunk - head.size() - first.size() - std::strlen(end) + 1 + past, 'y');
        text.pop_back();
        return head + first + text + end + "0,http://second.jp/" + end + "6,3" + end;
    };
    const struct {
        const char* name;
        std::string bytes;
        int records;
    } rows[] = {
        {"lone CRs, many chunks", build("\r", 3000, 1500), 3000},
        {"LFs, many chunks", build("\n", 3000, 1500), 3000},
        {"CR LFs, many chunks", build("\r\n", 3000, 1500), 3000},
        {"a CR LF across a chunk's end", aligned("\r\n"), 2},
        {"a lone CR at a chunk's end", aligned("\r"), 2},
        {"CR CR LFs, many chunks", build("\r\r\n", 3000, 1500), 3000},
        {"a CR CR LF at a chunk's end", aligned("\r\r\n"), 2},
        {"a CR CR LF whose LF begins the next chunk", aligned("\r\r\n", 1), 2},
        {"a CR CR LF whose CRs the chunks split", aligned("\r\r\n", 2), 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path_, row.bytes);
        URLDB db(0, 0, 10);
        FavoritesFile::LoadReport report;
        ASSERT_TRUE(file_.Load(path_, &db, &report));
        EXPECT_FALSE(report.Incomplete());
        EXPECT_EQ(report.strayLines, 0);
        ASSERT_EQ(db.GetCount(), row.records);
        URLDB::Guard guard;
        for (int i = 0; i < db.GetCount(); ++i) {
            const URLInfo* record = db.GetAt(i);
            EXPECT_EQ(record->GetURL().find('\r'), std::string::npos);
            EXPECT_EQ(record->GetHttpBody().find('\r'), std::string::npos);
        }
    }
}

// The names a start sets a file aside under: never one that exists.
TEST_P(FavoritesFileTest, SetAsideNeverReplacesAFile) {
    WriteFileBytes(path_ + ".unreadable", "first");
    WriteFileBytes(path_ + ".unreadable.2", "second");
    WriteFileBytes(path_, "third");
    EXPECT_EQ(FavoritesFile::SetAside(path_, ".unreadable"), path_ + ".unreadable.3");
    EXPECT_FALSE(plat::PathExists(path_));
    EXPECT_EQ(ReadFileBytes(path_ + ".unreadable"), "first");
    EXPECT_EQ(ReadFileBytes(path_ + ".unreadable.2"), "second");
    EXPECT_EQ(ReadFileBytes(path_ + ".unreadable.3"), "third");
    EXPECT_EQ(FavoritesFile::SetAside(path_, ".unreadable"), "");  // nothing there
}

// Which files may replace a missing or unreadable database file, newest
// first, and which of them a load takes in whole.
TEST_P(FavoritesFileTest, ReplacementsOfAMissingFileTable) {
    const std::string complete = kTwoRecords;
    const struct {
        const char* name;
        std::vector<std::tuple<std::string, std::string, int>> files;  // suffix, bytes, age
        std::vector<std::string> onlyComplete;
        std::vector<std::string> all;
    } rows[] = {
        {"none", {}, {}, {}},
        {"generations, newest first", {{".1", complete, 20}, {".2", complete, 10}, {".5", complete, 30}},
         {".2", ".1", ".5"}, {".2", ".1", ".5"}},
        {"a finished new file", {{".tmp", complete, 0}, {".1", complete, 20}}, {".tmp", ".1"}, {".tmp", ".1"}},
        {"a new file without the LF of its last CR LF: whole",
         {{".tmp", complete.substr(0, complete.size() - 1), 0}, {".1", complete, 20}}, {".tmp", ".1"}, {".tmp", ".1"}},
        {"a new file cut at a record's start", {{".tmp", complete.substr(0, complete.find("0,http://b.jp/")), 0}},
         {}, {".tmp"}},
        {"a new file cut inside its last URL", {{".tmp", complete.substr(0, complete.find("b.jp/")), 0}}, {},
         {".tmp"}},
        {"a new file with a record less than it says",
         {{".tmp", "size=3" + complete.substr(6), 0}}, {}, {".tmp"}},
        {"a damaged newest generation", {{".1", complete, 20}, {".2", std::string(4096, '\0'), 10},
          {".3", complete.substr(0, 60), 5}}, {".1"}, {".3", ".2", ".1"}},
        {"a generation without its last line end", {{".1", complete.substr(0, complete.size() - 2), 20}}, {},
         {".1"}},
        {"a saved empty database holds nothing to offer", {{".1", "size=0\r\n", 10}, {".2", complete, 20}}, {".2"},
         {".1", ".2"}},
        {"a new file with a NUL", {{".tmp", complete.substr(0, 20) + std::string(1, '\0') + complete.substr(21), 0}},
         {}, {".tmp"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* suffix : {"", ".tmp", ".1", ".2", ".3", ".4", ".5"}) plat::DeleteFile(path_ + suffix);
        for (const auto& f : row.files) {
            WriteFileBytes(path_ + std::get<0>(f), std::get<1>(f));
            plat::SetModificationTime(path_ + std::get<0>(f), 1600000000 - std::get<2>(f));
        }
        std::vector<std::string> expected, expectedAll;
        for (const auto& suffix : row.onlyComplete) expected.push_back(path_ + suffix);
        for (const auto& suffix : row.all) expectedAll.push_back(path_ + suffix);
        EXPECT_EQ(FavoritesFile::FindReplacements(path_, true), expected);
        EXPECT_EQ(FavoritesFile::FindReplacements(path_, false), expectedAll);
        EXPECT_EQ(FavoritesFile::NewestReplacement(path_), expected.empty() ? std::string() : expected.front());
    }
}

// Sets up the database file and generations 1..n with distinct contents and
// modification times (older for a larger "age").
void MakeGenerations(const std::string& path, const std::vector<std::pair<int, int>>& generations) {
    WriteFileBytes(path, "current");
    for (const auto& g : generations) {
        const std::string name = path + "." + std::to_string(g.first);
        WriteFileBytes(name, "generation " + std::to_string(g.first));
        plat::SetModificationTime(name, 1600000000 - g.second * 1000);
    }
}

TEST_P(FavoritesFileTest, BackupRotationTable) {
    const struct {
        const char* name;
        int backup;
        std::vector<std::pair<int, int>> present;  // generation, age
        int target;                                // the generation that takes the file
    } rows[] = {
        {"3: a gap is filled first", 3, {{1, 1}, {3, 2}}, 2},
        {"3: the oldest is replaced", 3, {{1, 1}, {2, 3}, {3, 2}}, 2},
        {"3: the oldest is the first", 3, {{1, 9}, {2, 3}, {3, 2}}, 1},
        {"3: none yet", 3, {}, 1},
        {"0 means two", 0, {{1, 5}, {2, 1}}, 1},
        {"9 means two", 9, {{1, 1}, {2, 5}}, 2},
        {"9 never reaches three", 9, {{1, 1}, {2, 5}, {3, 9}}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::TempDir dir;
        const std::string path = dir.file("urldb.db");
        MakeGenerations(path, row.present);
        EXPECT_TRUE(FavoritesFile::MakeBackupFile(path, row.backup));
        // The file stays in place: a crash before the new file is renamed
        // over it must not leave the folder without a database.
        EXPECT_EQ(ReadFileBytes(path), "current");
        EXPECT_EQ(ReadFileBytes(path + "." + std::to_string(row.target)), "current");
        EXPECT_FALSE(plat::PathExists(path + "." + std::to_string(row.target) + ".new"));
        for (const auto& g : row.present) {
            if (g.first != row.target) {
                EXPECT_EQ(ReadFileBytes(path + "." + std::to_string(g.first)), "generation " + std::to_string(g.first));
            }
        }
        EXPECT_FALSE(plat::PathExists(path + ".0"));
    }
    // Nothing to back up.
    vtltest::TempDir empty;
    EXPECT_TRUE(FavoritesFile::MakeBackupFile(empty.file("urldb.db"), 2));
    EXPECT_FALSE(plat::PathExists(empty.file("urldb.db.1")));
}

// A generation made while the database file is in place must not change when
// the file is replaced, nor the file when a generation goes.
TEST_P(FavoritesFileTest, GenerationsAreIndependentOfTheFileTheyCameFrom) {
    FillTwoRecords(*db_);
    WriteFileBytes(path_, "current");
    std::string path = path_;
    ASSERT_TRUE(file_.Save(path, db_.get(), nullptr));
    EXPECT_EQ(ReadFileBytes(path_ + ".1"), "current");
    ASSERT_TRUE(file_.Save(path, db_.get(), nullptr));
    EXPECT_EQ(ReadFileBytes(path_ + ".1"), "current");
    EXPECT_EQ(ReadFileBytes(path_ + ".2"), kTwoRecords);
    ASSERT_TRUE(plat::DeleteFile(path_ + ".2"));
    EXPECT_EQ(ReadFileBytes(path_), kTwoRecords);
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The user is told in the log when the database is gone but a backup or an
// unfinished new file could bring it back.
TEST_P(FavoritesFileTest, AMissingFileBesideItsBackupsIsLogged) {
    SetLogLevel(1);
    const struct {
        const char* name;
        std::vector<std::string> present;
        bool logged;
    } rows[] = {
        {"backup", {".2"}, true},
        {"temporary file", {".tmp"}, true},
        {"nothing", {}, false},
        {"the file itself", {""}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        plat::DeleteFile(GetLogFileName());
        for (const char* suffix : {"", ".tmp", ".1", ".2"}) plat::DeleteFile(path_ + suffix);
        for (const auto& suffix : row.present) WriteFileBytes(path_ + suffix, kTwoRecords);
        URLDB db(0, 0, 10);
        file_.Load(path_, &db);
        const std::string log = plat::PathExists(GetLogFileName()) ? ReadFileBytes(GetLogFileName()) : "";
        const bool logged = log.find("FavoritesFile::Load " + path_ + "がありません") != std::string::npos;
        EXPECT_EQ(logged, row.logged) << log;
        for (const auto& suffix : row.present) {
            if (!suffix.empty()) {
                EXPECT_NE(log.find(path_ + suffix), std::string::npos) << log;
            }
        }
    }
}

// A file that already holds slash twins (separated by a third URL) loads
// both records' data into one record, logged, and the next save and load
// keep it; an import never changes a running record through a twin.
TEST_P(FavoritesFileTest, TwinsInOneFileAreMergedNotDropped) {
    SetLogLevel(2);
    plat::DeleteFile(GetLogFileName());
    WriteFileBytes(path_, ReadFileBytes(vtltest::FixturePath("urldb/slash-twin.urldb.db")));
    std::string path = path_;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        URLDB db(0, 0, 10);
        ASSERT_TRUE(file_.Load(path_, &db));
        EXPECT_EQ(URLs(db), (std::vector<std::string>{"http://h/a", "http://h/x", "http://h/x#top"}));
        {
            URLDB::Guard guard;
            const URLInfo* x = db.FindURL("http://h/x/");
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(x->GetTitle(), "with slash");
            EXPECT_EQ(x->GetReferenceCount(), 42);
        }
        ASSERT_TRUE(file_.Save(path, &db, nullptr));
    }
    EXPECT_NE(ReadFileBytes(GetLogFileName()).find("(http://h/x/) (http://h/x)"), std::string::npos);

    // Importing the file into a database that has one twin leaves it as it was.
    WriteFileBytes(path_, ReadFileBytes(vtltest::FixturePath("urldb/slash-twin.urldb.db")));
    URLDB running(0, 0, 10);
    URLInfo* mine = new URLInfo("http://h/x");
    mine->SetTitle("mine");
    running.Add(mine, FALSE);
    ASSERT_TRUE(file_.Load(path_, &running));
    EXPECT_EQ(URLs(running), (std::vector<std::string>{"http://h/a", "http://h/x", "http://h/x#top"}));
    URLDB::Guard guard;
    EXPECT_EQ(mine->GetTitle(), "mine");
    EXPECT_EQ(mine->GetReferenceCount(), 0);
}

// Which spellings of one URL a load merges, and into what: twins by slash
// (also differing in case) that one file brings merge by the merge rule, an
// exact repetition and a case twin without a slash do not merge, and a twin of
// a record that an earlier load brought (also one saved and loaded again)
// leaves that record alone.
TEST_P(FavoritesFileTest, TwinsMergeOnlyWithinTheLoadThatBroughtThemTable) {
    struct In {
        std::string url, title;
        int count, status;
    };
    struct Out {
        std::string url, title, text;
        int count;
    };
    const auto fileOf = [](const std::vector<In>& records) {
        std::string bytes = "size=" + std::to_string(records.size()) + "\r\n";
        for (const In& r : records) {
            bytes += "0," + r.url + "\r\n1," + r.title + "\r\n4,text of " + r.title + "\r\n6," +
                     std::to_string(r.count) + "\r\n8," + std::to_string(r.status) + "\r\n";
        }
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<std::vector<In>> files;  // loaded in turn into one database
        bool saveBetween;                    // the first load saved and loaded again
        std::vector<Out> after;
    } rows[] = {
        {"slash twin within one file",
         {{{"http://h/x", "a", 1, 200}, {"http://h/x/", "Bookmark b", 2, 200}}},
         false,
         {{"http://h/x/", "Bookmark b", "text of Bookmark b", 2}}},
        {"slash twin within one file, the longer first",
         {{{"http://h/x/", "a", 1, 200}, {"http://h/x", "Bookmark b", 2, 404}}},
         false,
         {{"http://h/x", "a", "text of a", 1}}},
        {"slash twin differing in case",
         {{{"HTTP://H/X", "a", 1, 200}, {"http://h/x/", "Bookmark b", 2, 200}}},
         false,
         {{"http://h/x/", "Bookmark b", "text of Bookmark b", 2}}},
        {"slash twins with another URL between",
         {{{"http://h/x", "a", 1, 200}, {"http://h/x#top", "c", 3, 200}, {"http://h/x/", "Bookmark b", 2, 200}}},
         false,
         {{"http://h/x#top", "c", "text of c", 3}, {"http://h/x/", "Bookmark b", "text of Bookmark b", 2}}},
        {"three spellings",
         {{{"http://h/x", "a", 1, 200}, {"http://h/x/", "Bookmark b", 2, 200}, {"HTTP://H/X", "Bookmark c", 3, 200}}},
         false,
         {{"HTTP://H/X", "Bookmark c", "text of Bookmark c", 3}}},
        {"exact repetition",
         {{{"http://h/x", "a", 1, 200}, {"http://h/x", "Bookmark b", 2, 200}}},
         false,
         {{"http://h/x", "a", "text of a", 1}}},
        {"case twin without a slash",
         {{{"http://h/X", "a", 1, 200}, {"http://h/x", "b", 2, 200}}},
         false,
         {{"http://h/X", "a", "text of a", 1}, {"http://h/x", "b", "text of b", 2}}},
        {"twin of a record an earlier load brought",
         {{{"http://h/x", "a", 1, 200}}, {{"http://h/x/", "Bookmark b", 2, 200}}},
         false,
         {{"http://h/x", "a", "text of a", 1}}},
        {"twins in a second file beside a record of the first",
         {{{"http://h/y", "y", 5, 200}},
          {{"http://h/x", "a", 1, 200}, {"http://h/x/", "Bookmark b", 2, 200}, {"http://h/y/", "Bookmark z", 7, 200}}},
         false,
         {{"http://h/x/", "Bookmark b", "text of Bookmark b", 2}, {"http://h/y", "y", "text of y", 5}}},
        {"twin of a record saved and loaded again",
         {{{"http://h/x", "a", 1, 200}}, {{"http://h/x/", "Bookmark b", 2, 200}}},
         true,
         {{"http://h/x", "a", "text of a", 1}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        URLDB db(0, 0, 10);
        for (std::size_t i = 0; i < r.files.size(); ++i) {
            WriteFileBytes(path_, fileOf(r.files[i]));
            ASSERT_TRUE(file_.Load(path_, &db));
            if (r.saveBetween && i == 0) {
                std::string saved = CommonTools::GetWorkingPath("saved.db");
                ASSERT_TRUE(file_.Save(saved, &db, nullptr));
                ASSERT_TRUE(file_.Load(saved, &db));
            }
        }
        URLDB::Guard guard;
        ASSERT_EQ(db.GetCount(), static_cast<int>(r.after.size()));
        for (std::size_t i = 0; i < r.after.size(); ++i) {
            const URLInfo* got = db.GetAt(static_cast<int>(i));
            EXPECT_EQ(got->GetURL(), r.after[i].url) << i;
            EXPECT_EQ(got->GetTitle(), r.after[i].title) << i;
            EXPECT_EQ(got->GetHttpBody(), r.after[i].text) << i;
            EXPECT_EQ(got->GetReferenceCount(), r.after[i].count) << i;
        }
    }
}

// Twins merge only with a record that the same load brought: loading the
// file a second time into the database it filled leaves every record alone.
TEST_P(FavoritesFileTest, ASecondLoadOfTheSameFileMergesNothing) {
    SetLogLevel(2);
    plat::DeleteFile(GetLogFileName());
    WriteFileBytes(path_, ReadFileBytes(vtltest::FixturePath("urldb/slash-twin.urldb.db")));
    URLDB db(0, 0, 10);
    ASSERT_TRUE(file_.Load(path_, &db));
    const std::string logged = ReadFileBytes(GetLogFileName());
    {
        URLDB::Guard guard;
        db.FindURL("http://h/x")->SetTitle("changed since");
    }
    ASSERT_TRUE(file_.Load(path_, &db));
    EXPECT_EQ(URLs(db), (std::vector<std::string>{"http://h/a", "http://h/x", "http://h/x#top"}));
    EXPECT_EQ(ReadFileBytes(GetLogFileName()), logged);  // no second merge
    URLDB::Guard guard;
    const URLInfo* x = db.FindURL("http://h/x");
    EXPECT_EQ(x->GetTitle(), "changed since");
    EXPECT_EQ(x->GetReferenceCount(), 42);
}

TEST_P(FavoritesFileTest, SaveRotatesByTheBackupSetting) {
    const auto settings = SettingsWithBackup(3);
    FillTwoRecords(*db_);
    MakeGenerations(path_, {{1, 1}, {2, 3}, {3, 2}});
    std::string path = path_;
    ASSERT_TRUE(file_.Save(path, db_.get(), settings.get()));
    EXPECT_EQ(ReadFileBytes(path_), kTwoRecords);
    EXPECT_EQ(ReadFileBytes(path_ + ".1"), "generation 1");
    EXPECT_EQ(ReadFileBytes(path_ + ".2"), "current");
    EXPECT_EQ(ReadFileBytes(path_ + ".3"), "generation 3");
}

TEST_P(FavoritesFileTest, FailedWritesLeaveTheFileAndEveryGenerationAlone) {
    vtltest::WindowRecorder recorder;
    FillTwoRecords(*db_);
    MakeGenerations(path_, {{1, 1}, {2, 2}});
    const std::vector<std::string> names = {path_, path_ + ".1", path_ + ".2"};
    std::vector<std::string> before;
    for (const auto& n : names) before.push_back(ReadFileBytes(n));
    // The main window retries; three failures in a row must not eat the
    // generations one by one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        plat::FailNextFileWritesForTesting(1);
        std::string path = path_;
        EXPECT_FALSE(file_.Save(path, db_.get(), nullptr));
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadFileBytes(names[i]), before[i]) << names[i];
        EXPECT_FALSE(plat::PathExists(path_ + ".tmp"));
        EXPECT_FALSE(plat::PathExists(path_ + ".3"));
    }
    std::string path = path_;
    plat::FailNextFileWritesForTesting(1);
    EXPECT_FALSE(file_.SaveLight(path, db_.get(), nullptr));
    EXPECT_EQ(ReadFileBytes(path_), "current");
    EXPECT_TRUE(recorder.boxes().empty());
    ASSERT_TRUE(file_.Save(path, db_.get(), nullptr));
    EXPECT_EQ(ReadFileBytes(path_), kTwoRecords);
}

TEST_P(FavoritesFileTest, AFailedBackupIsToldAndTheFileStillSaved) {
    vtltest::WindowRecorder recorder;
    plat::SetApplicationTitle("Vantelo");
    FillTwoRecords(*db_);
    WriteFileBytes(path_, "current");
    // Generations that cannot be replaced: folders with something inside.
    for (int g = 1; g <= 2; ++g) {
        ASSERT_TRUE(plat::MakeDirectories(path_ + "." + std::to_string(g) + "/x"));
    }
    std::string path = path_;
    ASSERT_TRUE(file_.Save(path, db_.get(), nullptr));
    EXPECT_EQ(ReadFileBytes(path_), kTwoRecords);
    EXPECT_EQ(recorder.boxes(),
              std::vector<std::string>{"Vantelo|権限等の問題で前回データのバックアップに失敗しました。"});
    EXPECT_TRUE(plat::IsDirectory(path_ + ".1/x"));
    plat::SetApplicationTitle("");
}

TEST_P(FavoritesFileTest, AnUnwritablePathAsksForAnotherName) {
    vtltest::WindowRecorder recorder;
    FillTwoRecords(*db_);
    ASSERT_TRUE(plat::MakeDirectories(path_ + "/inside"));  // "urldb.db" is a folder
    struct Asked {
        std::string extension, proposed, filter;
        DWORD flags = 0;
    } asked;
    const std::string other = Folder() + "other.db";
    bool answer = false;
    plat::SetSaveFileDialogHandler([&](const std::string& extension, const std::string& proposed,
                                       const std::string& filter, DWORD flags, std::string* chosen) {
        asked = {extension, proposed, filter, flags};
        *chosen = other;
        return answer;
    });
    std::string path = path_;
    EXPECT_FALSE(file_.Save(path, db_.get(), nullptr));  // Cancel
    EXPECT_EQ(path, path_);
    EXPECT_FALSE(plat::PathExists(other));
    EXPECT_FALSE(plat::PathExists(path_ + ".tmp"));
    EXPECT_EQ(asked.extension, "*.db");
    EXPECT_EQ(asked.proposed, path_);
    EXPECT_EQ(asked.filter, "URLDB文書(*.DB)|*.DB|その他(*.*)|*.*||");
    EXPECT_EQ(asked.flags, static_cast<DWORD>(plat::OFN_HIDEREADONLY | plat::OFN_OVERWRITEPROMPT));
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_NE(recorder.boxes()[0].find("urldb.dbにデータを保存できません。別名称を入力してください。\nその後"),
              std::string::npos);
    EXPECT_NE(recorder.boxes()[0].find("\"CHKDSK /F\""), std::string::npos);

    answer = true;
    EXPECT_TRUE(file_.Save(path, db_.get(), nullptr));
    EXPECT_EQ(path, other);  // later saves go to the chosen file
    EXPECT_EQ(ReadFileBytes(other), kTwoRecords);
    EXPECT_TRUE(plat::IsDirectory(path_ + "/inside"));
}

// A folder that takes no new file (a permission problem, most often) must
// still offer another name: giving up would lose every change at exit.
TEST_P(FavoritesFileTest, ANewFileThatCannotBeCreatedAsksForAnotherName) {
    vtltest::WindowRecorder recorder;
    FillTwoRecords(*db_);
    WriteFileBytes(path_, "current");
    ASSERT_TRUE(plat::MakeDirectories(path_ + ".tmp/inside"));  // the new file cannot be made
    const std::string other = Folder() + "other.db";
    int asked = 0;
    bool answer = false;
    plat::SetSaveFileDialogHandler([&](const std::string&, const std::string& proposed, const std::string&, DWORD,
                                       std::string* chosen) {
        ++asked;
        EXPECT_EQ(proposed, path_);
        *chosen = other;
        return answer;
    });
    std::string path = path_;
    EXPECT_FALSE(file_.Save(path, db_.get(), nullptr));  // Cancel
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(path, path_);
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_NE(recorder.boxes()[0].find("urldb.dbにデータを保存できません。別名称を入力してください。"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(path_), "current");
    EXPECT_FALSE(plat::PathExists(path_ + ".1"));

    answer = true;
    EXPECT_TRUE(file_.Save(path, db_.get(), nullptr));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(path, other);
    EXPECT_EQ(ReadFileBytes(other), kTwoRecords);
    EXPECT_EQ(ReadFileBytes(path_), "current");
}

TEST_P(FavoritesFileTest, LightFileImportsIntoAFilledDatabase) {
    FillTwoRecords(*db_);
    std::string light = Folder() + "urldb_light.db";
    ASSERT_TRUE(file_.SaveLight(light, db_.get(), nullptr));
    EXPECT_EQ(ReadFileBytes(light),
              "size=2\r\n"
              "0,http://a.jp/\r\n1,\x83\x5e\x83\x43\x83\x67\x83\x8b\r\n2,note, with comma\r\n14,1\r\n15,user\r\n"
              "16,NzA3Nw==\r\n"
              "0,http://b.jp/\r\n1,\r\n2,\r\n14,0\r\n15,\r\n16,\r\n");

    URLDB target(0, 0, 10);
    URLInfo* mine = new URLInfo("http://b.jp/");
    mine->SetTitle("mine");
    mine->SetReferenceCount(8);
    target.Add(mine, FALSE);
    plat::SetTestClock(1234567890);
    ASSERT_TRUE(file_.Load(light, &target));
    ASSERT_EQ(URLs(target), (std::vector<std::string>{"http://a.jp/", "http://b.jp/"}));
    URLDB::Guard guard;
    const URLInfo* a = target.GetAt(0);
    EXPECT_EQ(a->GetTitle(), "\x83\x5e\x83\x43\x83\x67\x83\x8b");
    EXPECT_EQ(a->GetComment(), "note, with comma");
    EXPECT_EQ(a->GetAuthFlag(), 1);
    EXPECT_EQ(a->GetUser(), "user");
    EXPECT_EQ(a->GetPassword(), "pw");
    EXPECT_EQ(a->GetStatus(), 0);
    EXPECT_EQ(a->GetReferenceFlag(), 1);
    EXPECT_EQ(a->GetReferenceCount(), 0);
    EXPECT_EQ(a->GetRegisteredTime(), 1234567890);
    EXPECT_EQ(a->GetUpdateTime(), 1234567890);
    EXPECT_EQ(a->GetHttpBody(), "");
    const URLInfo* b = target.GetAt(1);  // already present: unchanged
    EXPECT_EQ(b, mine);
    EXPECT_EQ(b->GetTitle(), "mine");
    EXPECT_EQ(b->GetReferenceCount(), 8);
}

TEST_P(FavoritesFileTest, PathsLieInTheWorkingFolder) {
    const std::string f = Folder();
    EXPECT_EQ(file_.GetFirstPagePath(), f + "FavoritesHTML001.html");
    EXPECT_EQ(file_.GetPageBasePath(), f + "FavoritesHTML");
    EXPECT_EQ(file_.GetDummyHTMLPath(), f + "dummy.html");
    EXPECT_EQ(file_.GetHelpHTMLPath(), f + "help.html");
    EXPECT_EQ(file_.GetConfigPath(), f + "FavoritesConfig.ini");
    EXPECT_EQ(file_.GetURLDBPath(), f + "urldb.db");
}

}  // namespace

namespace {

// Where the loader's fast paths could part from reading each line into a
// copy: page-text lines appended in place (also after another record's text,
// and after a text that is not the last one any more), lines longer than the
// reader's chunk, a last line without its line end, and numbers read from the
// line in place.
TEST_P(FavoritesFileTest, PageTextLinesAndLongLinesLoadAsWritten) {
    const std::string longLine(3 << 20, 'L');  // longer than a read chunk
    std::string many = "size=1\r\n0,http://many.jp/\r\n";
    std::string manyText;
    for (int i = 0; i < 500; ++i) {
        const std::string part = "\x8a\xbf" + std::to_string(i) + "-";  // a double-byte start
        many += "4," + part + "\r\n";
        manyText += part;
    }
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::pair<std::string, std::string>> texts;  // URL, page text
    } rows[] = {
        {"two lines, then another record", "size=2\r\n0,http://a.jp/\r\n4,ab\r\n4,cd\r\n0,http://b.jp/\r\n4,x\r\n",
         {{"http://a.jp/", "abcd"}, {"http://b.jp/", "x"}}},
        {"a line after a blank one", "size=1\r\n0,http://a.jp/\r\n4,ab\r\n\r\n4,  cd  \r\n6, 7x\r\n",
         {{"http://a.jp/", "ab  cd"}}},  // the line is trimmed, not the value
        {"a long line", "size=2\r\n0,http://a.jp/\r\n4," + longLine + "\r\n4,tail\r\n0,http://b.jp/\r\n4,b\r\n",
         {{"http://a.jp/", longLine + "tail"}, {"http://b.jp/", "b"}}},
        {"many lines", many, {{"http://many.jp/", manyText}}},
        {"an empty value adds nothing", "size=1\r\n0,http://a.jp/\r\n4,\r\n4,z\r\n", {{"http://a.jp/", "z"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path_, row.bytes);
        URLDB db(0, 0, 10);
        ASSERT_TRUE(file_.Load(path_, &db));
        URLDB::Guard guard;
        ASSERT_EQ(db.GetCount(), static_cast<int>(row.texts.size()));
        for (std::size_t i = 0; i < row.texts.size(); ++i) {
            const URLInfo* record = db.GetAt(static_cast<int>(i));
            EXPECT_EQ(record->GetURL(), row.texts[i].first);
            EXPECT_TRUE(record->GetHttpBody() == row.texts[i].second);
            EXPECT_EQ(record->GetBodySize(), static_cast<int>(row.texts[i].second.size()));
        }
    }
    // The numbers of a line are read in place as before: "6, 7x" is 7.
    WriteFileBytes(path_, rows[1].bytes);
    URLDB db(0, 0, 10);
    ASSERT_TRUE(file_.Load(path_, &db));
    URLDB::Guard guard;
    EXPECT_EQ(db.GetAt(0)->GetReferenceCount(), 7);
}

}  // namespace
