// Record creation and deletion, page-text appends and lookups on several
// threads while another runs the store's timer upkeep. Built with
// -DVTL_TSAN=ON (scripts/test --tsan) ThreadSanitizer checks every access;
// in the other builds the texts read back prove that no compaction lost or
// mixed them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DBFileControl.h"
#include "StoreFixture.h"
#include "URLDB.h"
#include "URLInfo.h"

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

}  // namespace
