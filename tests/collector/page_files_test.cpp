// The ranking page and the URL list pages against byte-exact golden files in
// tests/fixtures/server (written with CR LF, as the programs write them).
// VTL_UPDATE_GOLDEN=1 rewrites the golden files from the output.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VTLServer.h"
#include "WebPager.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "support/TestSupport.h"

namespace {

// The server's key differs from run to run: the golden files hold "{key}"
// where the pages carry it.
std::string WithoutKey(std::string page) {
    const std::string& key = VTLServer::GetCommandKey();
    for (std::size_t at = page.find(key); at != std::string::npos; at = page.find(key, at)) {
        page.replace(at, key.size(), "{key}");
    }
    return page;
}

void ExpectGolden(const std::string& output, const std::string& name) {
    const std::string actual = WithoutKey(output);
    const std::string path = vtltest::FixturePath("server/" + name);
    if (std::getenv("VTL_UPDATE_GOLDEN")) vtltest::WriteFileBytes(path, actual);
    EXPECT_EQ(actual, vtltest::ReadFileBytes(path)) << name;
}

std::string SiteURL(int k) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "http://site%02d.example/", k);
    return buf;
}

// n records whose use counts rank them in order k = 0, 1, ...; every third
// has a comment, every other a title; record 1 carries markup and record 2 a
// URL longer than 50 bytes with "&" in it.
void FillRanking(URLDB* db, int n) {
    for (int k = 0; k < n; ++k) {
        std::string url = SiteURL(k);
        if (k == 2) url += "a/very/long/path/beyond/fifty/bytes/index.cgi?x=1&y=2";
        auto* r = new URLInfo(url);
        if (k % 2 == 0) r->SetTitle("サイト" + std::to_string(k));
        if (k % 3 == 0) r->SetComment("説明" + std::to_string(k));
        if (k == 1) r->SetTitle("A&B <i>\"x\"</i> &amp;");
        r->SetReferenceCount(100 - k);
        db->Add(r, FALSE);
    }
    db->UpdateLists(nullptr);
}

struct TopPageCase {
    const char* golden;
    int entries;
    BOOL counting;
    BOOL withHome;
    const char* webPage;
};

TEST(RankingPage, GoldenPages) {
    const TopPageCase cases[] = {
        {"top-grid-0.html", 0, TRUE, FALSE, ""},
        {"top-grid-12.html", 12, TRUE, FALSE, ""},
        {"top-grid-30.html", 30, TRUE, FALSE, ""},
        {"top-grid-12-no-counting.html", 12, FALSE, FALSE, ""},
        {"top-column-12.html", 12, TRUE, TRUE, "http://home.example/?a=1&b=2"},
        {"top-column-0-empty-home.html", 0, TRUE, TRUE, ""},
    };
    for (const TopPageCase& c : cases) {
        SCOPED_TRACE(c.golden);
        vtltest::WorkingFolder dir;
        FavoritesSetup setup;
        setup.SetUrlRefFolder(dir.path());
        setup.SetUrlReference(c.counting);
        setup.SetUrlRefUseWithHome(c.withHome);
        setup.SetUrlRefWebPage(c.webPage);
        URLDB db(0, 0, 30);
        FillRanking(&db, c.entries);
        ASSERT_EQ(db.GetListCount(0), c.entries);

        WebPager::WriteTopPage(&setup, &db);
        ExpectGolden(vtltest::ReadFileBytes(dir.file("FavoritesTopPage.html")), c.golden);
        // With counting on the page carries the server's key: the user's
        // alone to read.
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("FavoritesTopPage.html").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.counting ? 0600u : 0644u);
        // Writing the page counts no use.
        if (c.entries > 0) {
            URLDB::Guard guard;
            EXPECT_EQ(db.FindURL(SiteURL(0))->GetReferenceCount(), 100);
        }
    }
}

TEST(RankingPage, PortTextIsWrittenAsStoredAndEscaped) {
    vtltest::WorkingFolder dir;
    FavoritesSetup setup;
    setup.SetUrlRefFolder(dir.path());
    setup.SetUrlRefPort("18888\"><x");
    URLDB db(0, 0, 30);
    FillRanking(&db, 1);
    WebPager::WriteTopPage(&setup, &db);
    const std::string page = vtltest::ReadFileBytes(dir.file("FavoritesTopPage.html"));
    EXPECT_NE(page.find("action=\"http://localhost:18888&quot;&gt;&lt;x/" + VTLServer::GetCommandKey() + " \">"),
              std::string::npos);
    EXPECT_NE(page.find("<A HREF=\"http://localhost:18888&quot;&gt;&lt;x/http://site00.example/\""), std::string::npos);
    EXPECT_EQ(page.find("<x"), std::string::npos);
}

// A URL with a password (a blank, "|" and Japanese in it) is shown on the
// ranking page without it, as a link's text and as the name of a record
// that has neither comment nor title, in both forms of the ranking; the
// link's address keeps the URL whole, so that the browser still logs in.
TEST(RankingPage, TheShownURLHoldsNoPassword) {
    for (const BOOL withHome : {FALSE, TRUE}) {
        SCOPED_TRACE(withHome);
        vtltest::WorkingFolder dir;
        FavoritesSetup setup;
        setup.SetUrlRefFolder(dir.path());
        setup.SetUrlRefUseWithHome(withHome);
        URLDB db(0, 0, 30);
        const std::string url = "http://user:PWQ x|あ@secret.example/";
        auto* r = new URLInfo(url);
        r->SetReferenceCount(5);
        db.Add(r, FALSE);
        db.UpdateLists(nullptr);
        WebPager::WriteTopPage(&setup, &db);
        const std::string page = vtltest::ReadFileBytes(dir.file("FavoritesTopPage.html"));
        // Once, in the address; the text shows "****".
        const std::size_t first = page.find("PWQ");
        ASSERT_NE(first, std::string::npos) << page;
        EXPECT_EQ(page.find("PWQ", first + 1), std::string::npos) << page;
        const std::size_t href = page.rfind("HREF=\"", first);
        ASSERT_NE(href, std::string::npos) << page;
        EXPECT_GT(page.find('>', href), first) << page;  // still inside the address
        EXPECT_NE(page.find("http://user:****@secret.example/"), std::string::npos) << page;
    }
}

// Connection threads and the GUI thread rewrite the top pages at once while
// the style changes: a reader only ever sees a whole page.
TEST(RankingPage, ConcurrentWritersNeverLeaveAPartialPage) {
    vtltest::WorkingFolder dir;
    FavoritesSetup setup;
    setup.SetUrlRefFolder(dir.path());
    URLDB db(0, 0, 30);
    FillRanking(&db, 30);
    const std::string page = dir.file("FavoritesTopPage.html");
    const std::string frame = dir.file("FavoritesTopFrame.html");
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                WebPager::WriteTopFrame(&setup);
                WebPager::WriteTopPage(&setup, &db);
                db.CountUse(SiteURL(29));
            }
        });
    }
    std::thread styler([&] {
        FavoritesSetup other;
        while (!done) {
            other.SetColor(1, 0x123456);
            WebPager::SetPageStyle(&other);
            WebPager::SetPageStyle(&setup);
        }
    });
    int seen = 0;
    while (seen < 200) {
        for (const std::string& path : {page, frame}) {
            if (!plat::PathExists(path)) continue;
            const std::string bytes = vtltest::ReadFileBytes(path);
            ASSERT_GE(bytes.size(), 9u);
            const std::string end = bytes.substr(bytes.size() - 9);
            EXPECT_TRUE(end == "</html>\r\n" || end == "</HTML>\r\n") << path;
            ++seen;
        }
    }
    for (auto& w : writers) w.join();
    done = true;
    styler.join();
    FavoritesSetup defaults;
    WebPager::SetPageStyle(&defaults);
    std::vector<plat::DirEntry> entries;
    plat::ListDirectory(dir.path(), "*.tmp-*", plat::kListFiles, &entries);
    EXPECT_TRUE(entries.empty());
}

// The records of the result list: the status picks the row colour.
void FillResults(URLDB* db, int n) {
    URLInfoArray table;
    for (int k = 0; k < n; ++k) {
        auto* r = new URLInfo(SiteURL(k));
        r->SetTitle("T" + std::to_string(k));
        static const int kStatuses[] = {0, 200, 304, 404, 500, 0x8001, 199, 399};
        r->SetStatus(kStatuses[k % 8]);
        r->SetReferenceCount(k * 3);
        r->SetErrorCount(k == 5 ? 123456 : k % 2);
        if (k == 1) r->SetComment("<script>&");
        db->Add(r, FALSE);
    }
    URLDB::Guard guard;
    std::vector<int> rows;
    for (int i = 0; i < db->GetCount(); ++i) {
        table.push_back(db->GetAt(i));
        rows.push_back(i);
    }
    db->SetResultFromIndexes(rows, table);
}

std::vector<std::string> PageFiles(const std::string& folder) {
    std::vector<plat::DirEntry> entries;
    plat::ListDirectory(folder, "FavoritesHTML*", plat::kListFiles, &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

TEST(PagedLinkList, PagesNavigationAndOldPagesDeleted) {
    struct Case {
        int results;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {30, {"FavoritesHTML001.html"}},
        {31, {"FavoritesHTML001.html", "FavoritesHTML002.html"}},
        {61, {"FavoritesHTML001.html", "FavoritesHTML002.html", "FavoritesHTML003.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.results);
        vtltest::WorkingFolder dir;
        FavoritesFile file;
        FavoritesSetup setup;
        URLDB db(0, 0, 30);
        // Pages of an earlier, longer list, whatever their number (a list of
        // more than 999 pages numbers on with four digits and more), and
        // files that are no result page, which stay.
        for (const char* old : {"FavoritesHTML004.html", "FavoritesHTML005.html", "FavoritesHTML999.html",
                                "FavoritesHTML1000.html", "FavoritesHTML3334.html", "FavoritesHTML123456.html"}) {
            vtltest::WriteFileBytes(dir.file(old), "old");
        }
        const std::vector<std::string> spared = {"FavoritesHTML01.html", "FavoritesHTML1000a.html",
                                                 "FavoritesHTML1000.htm", "FavoritesHTMLnotes.html"};
        for (const std::string& name : spared) vtltest::WriteFileBytes(dir.file(name), "mine");
        FillResults(&db, c.results);
        EXPECT_TRUE(WebPager::WritePagedLinkList(&file, &setup, &db));
        std::vector<std::string> expected = c.files;
        expected.insert(expected.end(), spared.begin(), spared.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(PageFiles(dir.path()), expected);
        for (const std::string& name : spared) EXPECT_EQ(vtltest::ReadFileBytes(dir.file(name)), "mine");

        const std::string first = vtltest::ReadFileBytes(dir.file("FavoritesHTML001.html"));
        const std::string last = vtltest::ReadFileBytes(dir.file(c.files.back()));
        auto rows = [](const std::string& page) {
            int n = 0;
            for (std::size_t at = page.find("<TR ALIGN=LEFT>"); at != std::string::npos;
                 at = page.find("<TR ALIGN=LEFT>", at + 1)) {
                ++n;
            }
            return n;
        };
        EXPECT_EQ(rows(first), 30);
        EXPECT_EQ(rows(last), c.results - 30 * (static_cast<int>(c.files.size()) - 1));
        if (c.results == 30) {
            EXPECT_EQ(first.find("ページ＞"), std::string::npos);
        } else if (c.results == 31) {
            EXPECT_NE(first.find("<A HREF=\"FavoritesHTML002.html\">◎＜最終ページ＞◎</A>\r\n"
                                 "<A HREF=\"FavoritesHTML002.html\">★＜次ページ＞★</A>\r\n"),
                      std::string::npos);
            EXPECT_NE(last.find("<A HREF=\"FavoritesHTML001.html\">☆＜前ページ＞☆</A>\r\n"
                                "<A HREF=\"FavoritesHTML001.html\">○＜先頭ページ＞○</A>\r\n"),
                      std::string::npos);
        } else {
            const std::string middle = vtltest::ReadFileBytes(dir.file("FavoritesHTML002.html"));
            EXPECT_NE(first.find("<A HREF=\"FavoritesHTML003.html\">◎＜最終ページ＞◎</A>"), std::string::npos);
            EXPECT_NE(middle.find("<A HREF=\"FavoritesHTML001.html\">☆＜前ページ＞☆</A>\r\n"
                                  "<A HREF=\"FavoritesHTML003.html\">★＜次ページ＞★</A>\r\n"),
                      std::string::npos);
        }
    }
}

TEST(PagedLinkList, EmptyResultWritesNothingAndKeepsOldPages) {
    vtltest::WorkingFolder dir;
    FavoritesFile file;
    FavoritesSetup setup;
    URLDB db(0, 0, 30);
    vtltest::WriteFileBytes(dir.file("FavoritesHTML001.html"), "old");
    vtltest::WriteFileBytes(dir.file("chosen.html"), "mine");
    EXPECT_FALSE(WebPager::WritePagedLinkList(&file, &setup, &db));
    EXPECT_FALSE(WebPager::WriteLinkList(&file, &setup, &db, dir.file("chosen.html").c_str()));
    EXPECT_EQ(vtltest::ReadFileBytes(dir.file("FavoritesHTML001.html")), "old");
    EXPECT_EQ(vtltest::ReadFileBytes(dir.file("chosen.html")), "mine");
}

TEST(PagedLinkList, GoldenPagesWithAndWithoutCounting) {
    vtltest::WorkingFolder dir;
    FavoritesFile file;
    FavoritesSetup setup;
    setup.SetFinderImageFile("/images/back ground.jpg");
    WebPager::SetPageStyle(&setup);
    URLDB db(0, 0, 30);
    FillResults(&db, 9);

    EXPECT_TRUE(WebPager::WritePagedLinkList(&file, &setup, &db));
    ExpectGolden(vtltest::ReadFileBytes(dir.file("FavoritesHTML001.html")), "list-paged-9.html");

    setup.SetUrlReference(FALSE);
    setup.SetFinderImageFile("");
    WebPager::SetPageStyle(&setup);
    EXPECT_TRUE(WebPager::WritePagedLinkList(&file, &setup, &db));
    ExpectGolden(vtltest::ReadFileBytes(dir.file("FavoritesHTML001.html")), "list-paged-9-no-counting.html");

    // The link list links directly even while counting is on.
    setup.SetUrlReference(TRUE);
    EXPECT_TRUE(WebPager::WriteLinkList(&file, &setup, &db, dir.file("chosen list.html").c_str()));
    ExpectGolden(vtltest::ReadFileBytes(dir.file("chosen list.html")), "list-single-9.html");

    FavoritesSetup defaults;
    WebPager::SetPageStyle(&defaults);
}

// URLs of other schemes (from an imported database) become text, never a
// link, on every page; http, https and ftp stay links.
TEST(GeneratedPages, OnlyWebURLsBecomeLinks) {
    vtltest::WorkingFolder dir;
    vtltest::WriteFileBytes(dir.file("import.db"), vtltest::ReadFileBytes(vtltest::FixturePath("urldb/script-urls.urldb.db")));
    FavoritesFile file;
    FavoritesSetup setup;
    setup.SetUrlRefFolder(dir.path());
    URLDB db(0, 0, 30);
    ASSERT_TRUE(file.Load(dir.file("import.db"), &db));
    for (const char* url : {"JavaScript:void(0)", " javascript:alert(1)", "vbscript:x", "file:///etc/passwd",
                            "https://ok.example/", "FTP://files.example/", "http://plain.example/"}) {
        db.Add(new URLInfo(url), FALSE);
    }
    {
        URLDB::Guard guard;
        URLInfoArray table;
        std::vector<int> rows;
        for (int i = 0; i < db.GetCount(); ++i) {
            db.GetAt(i)->SetReferenceCount(10 + i);
            table.push_back(db.GetAt(i));
            rows.push_back(i);
        }
        db.UpdateLists(nullptr);
        db.SetResultFromIndexes(rows, table);
    }
    WebPager::WriteTopPage(&setup, &db);
    setup.SetUrlRefUseWithHome(TRUE);
    WebPager::WriteTopPage(&setup, &db);
    const std::string column = vtltest::ReadFileBytes(dir.file("FavoritesTopPage.html"));
    ASSERT_TRUE(WebPager::WritePagedLinkList(&file, &setup, &db));
    ASSERT_TRUE(WebPager::WriteLinkList(&file, &setup, &db, dir.file("list.html").c_str()));
    for (const std::string& page : {column, vtltest::ReadFileBytes(dir.file("FavoritesHTML001.html")),
                                    vtltest::ReadFileBytes(dir.file("list.html"))}) {
        std::string lower = page;
        for (char& ch : lower) ch = plat::AsciiToLower(ch);
        for (const char* scheme : {"javascript:", "data:", "vbscript:", "file:"}) {
            SCOPED_TRACE(scheme);
            // Shown as text...
            EXPECT_NE(lower.find(scheme), std::string::npos);
            // ...but never the target of a link, whether counted or not.
            EXPECT_EQ(lower.find(std::string("href=\"") + scheme), std::string::npos);
            EXPECT_EQ(lower.find(std::string("/") + scheme), std::string::npos);
            EXPECT_EQ(lower.find(std::string("href=\" ") + scheme), std::string::npos);
        }
        EXPECT_NE(page.find("https://ok.example/\""), std::string::npos);
        EXPECT_NE(page.find("FTP://files.example/\""), std::string::npos);
        EXPECT_NE(page.find("http://plain.example/\""), std::string::npos);
    }
}

// Every page that lists URLs (the paged results, with and without counting,
// the link-list page at a chosen path, the ranking page in both forms and
// with counting off) shows them without their passwords (a blank, Japanese,
// "@", ":", "\", quotes, brackets; a domain user's too); the links keep
// each URL whole, and a page whose links hold a password is the user's
// alone to read. A page of URLs without passwords stays readable to all.
TEST(GeneratedPages, NoPageShowsAPasswordAndThoseWithOneAreTheUsers) {
    for (const bool passwords : {true, false}) {
        for (const BOOL counting : {TRUE, FALSE}) {
            SCOPED_TRACE(std::string(passwords ? "passwords" : "none") + (counting ? ", counting" : ""));
            vtltest::WorkingFolder dir;
            FavoritesFile file;
            FavoritesSetup setup;
            setup.SetUrlRefFolder(dir.path());
            setup.SetUrlReference(counting);
            URLDB db(0, 0, 30);
            std::vector<std::string> urls = vtltest::PasswordURLs("pw.example");
            if (!passwords) urls = {"http://plain.example/", "http://user@plain.example/x"};
            {
                URLInfoArray table;
                std::vector<int> rows;
                for (std::size_t i = 0; i < urls.size(); ++i) {
                    auto* r = new URLInfo(urls[i]);
                    r->SetReferenceCount(static_cast<int>(100 - i));
                    db.Add(r, FALSE);
                }
                db.UpdateLists(nullptr);
                URLDB::Guard guard;
                for (int i = 0; i < db.GetCount(); ++i) {
                    table.push_back(db.GetAt(i));
                    rows.push_back(i);
                }
                db.SetResultFromIndexes(rows, table);
            }
            const std::string prefix = WebPager::GetCountingPrefix(&setup);
            const std::string chosen = dir.file("一覧 選択.html");
            ASSERT_TRUE(WebPager::WritePagedLinkList(&file, &setup, &db));
            ASSERT_TRUE(WebPager::WriteLinkList(&file, &setup, &db, chosen.c_str()));
            const struct {
                std::string path;
                std::string prefix;
            } pages[] = {{dir.file("FavoritesHTML001.html"), prefix}, {chosen, ""}};
            for (const auto& page : pages) {
                SCOPED_TRACE(page.path);
                const std::string text = vtltest::ReadFileBytes(page.path);
                const std::string shown = vtltest::PageVisibleText(text);
                for (const std::string& marker : vtltest::PasswordMarkers()) {
                    EXPECT_EQ(shown.find(marker), std::string::npos) << marker << "\n" << shown;
                }
                for (const std::string& url : urls) {
                    EXPECT_NE(text.find("HREF=\"" + WebPager::EscapeAttribute(page.prefix + url) + "\""),
                              std::string::npos)
                        << url;
                }
                EXPECT_EQ(vtltest::FilePermissions(page.path), passwords ? 0600 : 0644);
            }
            for (const BOOL withHome : {FALSE, TRUE}) {
                setup.SetUrlRefUseWithHome(withHome);
                WebPager::WriteTopPage(&setup, &db);
                const std::string path = dir.file("FavoritesTopPage.html");
                const std::string text = vtltest::ReadFileBytes(path);
                const std::string shown = vtltest::PageVisibleText(text);
                for (const std::string& marker : vtltest::PasswordMarkers()) {
                    EXPECT_EQ(shown.find(marker), std::string::npos) << marker << "\n" << shown;
                }
                for (std::size_t i = 0; i < std::min<std::size_t>(urls.size(), withHome ? 10 : 30); ++i) {
                    EXPECT_NE(text.find("HREF=\"" + WebPager::EscapeAttribute(prefix + urls[i]) + "\""),
                              std::string::npos)
                        << urls[i];
                }
                EXPECT_EQ(vtltest::FilePermissions(path), passwords || counting ? 0600 : 0644);
            }
        }
    }
}

TEST(PagedLinkList, AFolderThatCannotTakeThePagesReportsNothingWritten) {
    vtltest::WorkingFolder dir;
    FavoritesFile file;
    FavoritesSetup setup;
    URLDB db(0, 0, 30);
    FillResults(&db, 3);
    EXPECT_FALSE(WebPager::WriteLinkList(&file, &setup, &db, dir.file("missing/list.html").c_str()));
}

}  // namespace
