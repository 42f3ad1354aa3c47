// The lists under the three kinds of threads that share the database: a
// server connection counting uses and registering URLs, a collection worker
// storing results with page texts, and the GUI thread rebuilding the lists,
// reading them as the menus do, searching, saving and running the store's
// timer upkeep. Built with -DVTL_TSAN=ON (scripts/test --tsan)
// ThreadSanitizer checks every access; in every build the lists must point
// only to records of the database when the threads are done.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommonTools.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "StoreFixture.h"
#include "URLDB.h"
#include "URLInfo.h"

namespace {

std::string UrlOf(int i) { return "http://site" + std::to_string(i % 40) + ".jp/"; }

TEST(URLDBListsThreads, ServerWorkerAndGuiShareTheLists) {
    vtltest::StoreScope scope(true);
    URLDB db(0, 0, 10);
    db.SetRecentListUpdate(TRUE);
    constexpr int kRounds = 1000;
    std::atomic<int> running{2};

    std::thread server([&] {
        for (int i = 0; i < kRounds; ++i) {
            db.CountUse(UrlOf(i * 7));
            URLInfo* added = new URLInfo(UrlOf(i * 3 + 1));
            added->SetGenre(i % 10);
            db.Add(added, FALSE);
        }
        running.fetch_sub(1);
    });
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) {
            const int status = (i % 5 == 0) ? 404 : 200;
            db.Add(status, FALSE, UrlOf(i), "HTTP/1.1 200 OK", "page text " + std::to_string(i) + std::string(i % 50, 'x'),
                   "title " + std::to_string(i), "", i % 10);
        }
        running.fetch_sub(1);
    });

    FavoritesSetup settings;
    FavoritesFile file;
    std::string path = CommonTools::GetWorkingPath("urldb.db");
    int rounds = 0;
    while (running.load() > 0 || rounds < 20) {
        ++rounds;
        db.SetPeriods(rounds % 6, rounds % 3, 10);
        db.SetCountedStatus(&settings);
        db.UpdateLists(nullptr);
        URLInfo::CompactBodyStoreIfNeeded();
        URLInfo::CompactBodyStore(1);
        for (int n = 0; n < 10; ++n) {
            for (int i = 0; i < db.GetListCount(n); ++i) db.GetListName(i, n);
        }
        for (int i = 0; i < db.GetRecentCount(); ++i) db.GetRecentName(i);
        db.GetListAt(0, 0, FALSE);  // a menu opens the first entry
        db.Search({"text", "title"}, rounds % 2, rounds % 4, 0);
        db.AutoCollectRequest(&settings);
        db.GetTotalSize();
        if (rounds % 10 == 0) file.Save(path, &db, &settings);
    }
    server.join();
    worker.join();

    ASSERT_TRUE(file.Save(path, &db, &settings));
    URLDB::Guard guard;
    std::set<const URLInfo*> records;
    for (int i = 0; i < db.GetCount(); ++i) records.insert(db.GetAt(i));
    EXPECT_EQ(db.GetCount(), 40);
    for (int n = 0; n < 10; ++n) {
        EXPECT_LE(db.GetListCount(n), 30);
        for (int i = 0; i < db.GetListCount(n); ++i) EXPECT_EQ(records.count(db.GetListAt(i, n, TRUE)), 1u);
    }
    EXPECT_LE(db.GetRecentCount(), 5);
    for (int i = 0; i < db.GetRecentCount(); ++i) EXPECT_EQ(records.count(db.GetRecentAt(i, TRUE)), 1u);
    for (int i = 0; i < db.GetResultCount(); ++i) EXPECT_EQ(records.count(db.GetResultAt(i)), 1u);

    URLDB loaded(0, 0, 10);
    ASSERT_TRUE(file.Load(path, &loaded));
    EXPECT_EQ(loaded.GetCount(), db.GetCount());
    EXPECT_FALSE(g_bAbnormalState);
}

}  // namespace
