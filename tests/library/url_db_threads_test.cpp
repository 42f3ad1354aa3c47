// Record creation and deletion, page-text appends and lookups on several
// threads while another runs the store's timer upkeep. Built with
// -DVTL_TSAN=ON (scripts/test --tsan) ThreadSanitizer checks every access;
// in the other builds the texts read back prove that no compaction lost or
// mixed them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CommonTools.h"
#include "DBFileControl.h"
#include "FavoritesFile.h"
#include "StoreFixture.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "support/TestSupport.h"

namespace {

TEST(URLDBThreads, WorkersAndTheTimerUpkeepShareTheDatabaseAndTheStore) {
    vtltest::StoreScope scope(true);
    URLDB db(0, 0, 10);
    constexpr int kWorkers = 4;
    constexpr int kRounds = 150;
    std::atomic<int> running{kWorkers};
    std::atomic<int> mismatches{0};

    std::thread timer([&] {
        while (running.load() > 0) {
            URLInfo::CompactBodyStoreIfNeeded();
            URLInfo::CompactBodyStore(1);  // a compaction whenever anything was appended
            std::this_thread::yield();
        }
    });

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            const std::string prefix = "http://w" + std::to_string(w) + ".jp/";
            for (int i = 0; i < kRounds; ++i) {
                const std::string url = prefix + std::to_string(i % 20);
                // Now and then a large text, so that the store grows meanwhile.
                const std::size_t filler = (i % 50 == 49) ? (1u << 20) : static_cast<std::size_t>(i);
                const std::string text = "text " + std::to_string(w) + " " + std::to_string(i) + std::string(filler, 'x');
                // A collection result: creates the record or replaces its text.
                db.Add(200, FALSE, url, "header", text, "title", "", 0);
                {
                    URLDB::Guard guard;
                    URLInfo* r = db.FindURL(url);
                    if (!r || r->GetHttpBody() != text) ++mismatches;
                    if (r) r->SetHttpBody("+", TRUE);
                    if (r && r->GetHttpBody() != text + "+") ++mismatches;
                }
                db.CountUse(url);
                db.GetAuthorization(url);
                {
                    URLInfo key(url);  // a temporary record outside the database
                    key.SetHttpBody("key", FALSE);
                }
                if (i % 7 == 6) {
                    URLDB::Guard guard;
                    if (URLInfo* r = db.FindURL(url)) db.Delete(r);
                }
                URLInfo* fresh = new URLInfo(prefix + "fresh" + std::to_string(i));
                fresh->SetHttpBody("fresh", FALSE);
                db.Add(fresh, FALSE);
            }
            running.fetch_sub(1);
        });
    }
    for (auto& t : workers) t.join();
    timer.join();

    EXPECT_EQ(mismatches.load(), 0);
    URLDB::Guard guard;
    for (int i = 0; i < db.GetCount(); ++i) {
        const URLInfo* r = db.GetAt(i);
        if (r->GetURL().find("fresh") != std::string::npos) {
            EXPECT_EQ(r->GetHttpBody(), "fresh") << r->GetURL();
        }
        if (i > 0) {
            EXPECT_LT(db.GetAt(i - 1)->GetURL(), r->GetURL());
        }
    }
    EXPECT_FALSE(g_bAbnormalState);
}

// An import of "urldb.db" stages its page texts while collection results,
// searches and text reads run on other threads and the timer upkeep
// compacts: every reader sees whole texts, and every record ends with its
// own text.
TEST(URLDBThreads, AnImportSharesTheStoreWithWorkersReadersAndTheTimer) {
    vtltest::StoreScope scope(true);
    URLDB db(0, 0, 10);
    constexpr int kImported = 600;
    // More text than the loader's stage holds.
    const auto importedText = [](int i) {
        return "import" + std::to_string(i) + " " + std::string(1800 + i % 7, 'a' + i % 26) + " end" +
               std::to_string(i);
    };
    std::string file = "size=" + std::to_string(kImported) + "\r\n";
    for (int i = 0; i < kImported; ++i) {
        const std::string text = importedText(i);
        file += "0,http://import.jp/" + std::to_string(10000 + i) + "\r\n";
        // The text in four lines, grown in place while it stays the last one.
        const std::size_t quarter = text.size() / 4;
        for (int part = 0; part < 4; ++part) {
            file += "4," + text.substr(part * quarter, part == 3 ? std::string::npos : quarter) + "\r\n";
        }
        file += "8,200\r\n";
    }
    const std::string path = CommonTools::GetWorkingPath("urldb.db");
    vtltest::WriteFileBytes(path, file);

    std::atomic<bool> loading{true};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (loading.load()) {
            URLInfo::CompactBodyStoreIfNeeded();
            URLInfo::CompactBodyStore(1);
            // Each compaction moves every text: a pause lets the import on.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    threads.emplace_back([&] {
        // A collection worker: its results go into the same store.
        for (int i = 0; loading.load() || i < 50; ++i) {
            const std::string url = "http://worker.jp/" + std::to_string(i % 30);
            const std::string text = "worker " + std::to_string(i);
            db.Add(200, FALSE, url, "header", text, "title", "", 0);
            URLDB::Guard guard;
            const URLInfo* r = db.FindURL(url);
            if (!r || r->GetHttpBody() != text) ++mismatches;
        }
    });
    threads.emplace_back([&] {
        // Searches and text reads of whatever the import has filed so far.
        while (loading.load()) {
            db.Search({"end"}, FALSE, 3, 0);
            URLDB::Guard guard;
            for (int i = 0; i < db.GetCount(); i += 17) {
                const URLInfo* r = db.GetAt(i);
                const std::string text = r->GetHttpBody();
                if (r->GetURL().rfind("http://import.jp/", 0) == 0 &&
                    text != importedText(std::stoi(r->GetURL().substr(17)) - 10000)) {
                    ++mismatches;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    FavoritesFile loader;
    EXPECT_TRUE(loader.Load(path, &db));
    loading.store(false);
    for (auto& t : threads) t.join();

    EXPECT_EQ(mismatches.load(), 0);
    URLDB::Guard guard;
    int imported = 0;
    for (int i = 0; i < db.GetCount(); ++i) {
        const URLInfo* r = db.GetAt(i);
        if (r->GetURL().rfind("http://import.jp/", 0) != 0) continue;
        ++imported;
        const int n = std::stoi(r->GetURL().substr(17)) - 10000;
        EXPECT_EQ(r->GetHttpBody(), importedText(n)) << r->GetURL();
        EXPECT_EQ(r->GetBodySize(), static_cast<int>(importedText(n).size()));
    }
    EXPECT_EQ(imported, kImported);
    EXPECT_FALSE(g_bAbnormalState);
}

}  // namespace
