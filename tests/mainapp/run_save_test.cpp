// The run's save between the GUI thread and the end made from outside it
// (the GUI thread waits for good on a display that does not answer): the
// outside end saves only what the start took in and nobody saved yet, never
// beside a write of the GUI thread or during the start's load, and from then
// on the GUI thread writes and frees nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "MainAppTestUtil.h"
#include "RunSave.h"
#include "support/TestSupport.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/files.h"
#include "platform/gui/message_box.h"

namespace {

struct RunSaveTest : ::testing::Test {
    vtltest::WorkingFolder folder;
    BOOL useStore = URLInfo::m_bUseDBFile;
    URLDB* db = nullptr;
    FavoritesFile file;
    FavoritesSetup setup;

    void SetUp() override {
        SetLogLevel(4);
        RunSave::ResetForTesting();
        // The store's file, as in the program, which the outside end deletes.
        URLInfo::m_bUseDBFile = TRUE;
        db = new URLDB(30, 30, 10);
        db->Add(200, FALSE, "http://www.example.com/", "", "page text", "Title", "", 0);
    }
    void TearDown() override {
        RunSave::SetFreeWaitForTesting(0);
        delete db;
        URLInfo::m_bUseDBFile = useStore;
        RunSave::ResetForTesting();
        plat::gui::ResumeQuestions();
    }
    bool Saved() const { return plat::PathExists(folder.file("urldb.db")); }
    bool StoreLeft() const { return plat::PathExists(folder.file("DBFile.dmp")); }
};

TEST_F(RunSaveTest, TheOutsideEndSavesOnlyRecordsOfTheRunThatNobodySaved) {
    enum class Step { None, Hold, HoldSettled, HoldReleased };
    const struct {
        const char* name;
        Step step;
        bool saved;
    } rows[] = {
        // The start took nothing in (its question up, its load unanswered):
        // every file stays as it was.
        {"nothing held", Step::None, false},
        {"held", Step::Hold, true},
        // The GUI thread's end saved (or gave the save up) already.
        {"settled", Step::HoldSettled, false},
        // The GUI thread freed the data: its end did all.
        {"released", Step::HoldReleased, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        plat::DeleteFile(folder.file("urldb.db"));
        RunSave::ResetForTesting();
        plat::gui::ResumeQuestions();
        if (row.step != Step::None) RunSave::Hold(db, &file, &setup);
        if (row.step == Step::HoldSettled) RunSave::Settled();
        if (row.step == Step::HoldReleased) {
            ASSERT_TRUE(RunSave::Release());
            RunSave::Freed();
        }
        EXPECT_TRUE(RunSave::SaveFromOutside());
        EXPECT_EQ(Saved(), row.saved);
        if (row.saved) {
            const std::string bytes = vtltest::ReadFileBytes(folder.file("urldb.db"));
            EXPECT_NE(bytes.find("0,http://www.example.com/"), std::string::npos);
        }
        if (row.step != Step::HoldReleased) {
            // The outside end has the run: the GUI thread writes and frees
            // nothing any more, and nobody is asked anything.
            EXPECT_FALSE(RunSave::BeginWrite());
            EXPECT_FALSE(RunSave::Release());
            EXPECT_TRUE(plat::gui::QuestionsEnded());
            EXPECT_FALSE(StoreLeft());
        }
    }
}

// Never two writers of "urldb.db", and never a load cut short: the outside
// end waits while the GUI thread writes or the start's loader runs.
TEST_F(RunSaveTest, TheOutsideEndWaitsForAWriteOfTheGuiThreadAndForTheLoad) {
    RunSave::Hold(db, &file, &setup);
    ASSERT_TRUE(RunSave::BeginWrite());
    EXPECT_FALSE(RunSave::SaveFromOutside());
    EXPECT_FALSE(Saved());
    RunSave::EndWrite();
    RunSave::Loading(true);
    EXPECT_FALSE(RunSave::SaveFromOutside());
    EXPECT_FALSE(Saved());
    RunSave::Loading(false);
    EXPECT_TRUE(RunSave::SaveFromOutside());
    EXPECT_TRUE(Saved());
}

// The GUI thread's end has released the data and frees it (a large
// database, a store on a slow disk) when the outside end comes: the process
// does not end under it. The outside end deletes the page-text store's files
// at once (the one thing that end leaves on disk) and ends only once the data
// is freed; a GUI thread that never gets there is waited for a while only.
TEST_F(RunSaveTest, TheOutsideEndWaitsForAGuiThreadThatFreesTheData) {
    ASSERT_TRUE(StoreLeft());
    RunSave::Hold(db, &file, &setup);
    RunSave::Settled();
    ASSERT_TRUE(RunSave::Release());
    // The outside end's thread, asked every few milliseconds as the layer
    // asks it.
    std::atomic<bool> ended{false};
    std::thread outside([&] {
        while (!RunSave::SaveFromOutside()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = true;
    });
    for (int i = 0; i < 400 && StoreLeft(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(StoreLeft()) << "the store's files were not deleted by the outside end";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ended.load()) << "the process would end under the GUI thread's end";
    // The GUI thread's end frees the data.
    delete db;
    db = nullptr;
    RunSave::Freed();
    outside.join();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(Saved());
    EXPECT_NE(vtltest::ReadTodaysLog().find("RunSave::SaveFromOutside 画面の終了処理は済んでいます。"), std::string::npos);
}

TEST_F(RunSaveTest, AGuiThreadThatNeverFreesTheDataIsWaitedForAWhile) {
    RunSave::SetFreeWaitForTesting(300);
    RunSave::Hold(db, &file, &setup);
    RunSave::Settled();
    ASSERT_TRUE(RunSave::Release());
    EXPECT_FALSE(RunSave::SaveFromOutside());
    EXPECT_FALSE(StoreLeft());
    const auto start = std::chrono::steady_clock::now();
    while (!RunSave::SaveFromOutside()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_NE(vtltest::ReadTodaysLog().find("RunSave::SaveFromOutside 画面の終了処理が300ミリ秒で終わらないので"),
              std::string::npos);
}

}  // namespace
