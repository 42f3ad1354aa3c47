#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "CommonTools.h"
#include "DBFileControl.h"
#include "Log.h"
#include "StoreFixture.h"
#include "URLInfo.h"
#include "platform/files.h"
#include "platform/mapping.h"
#include "platform/window_seams.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::StoreScope;
using vtltest::WindowRecorder;

namespace {

const DWORD MB3 = DBFileControl::kStepSize;

std::int64_t StoreFileSize(DBFileControl* store) {
    std::int64_t size = -1;
    plat::GetFileSize(store->GetStorePath(), &size);
    return size;
}

std::string LogText() { return ReadFileBytes(GetLogFileName()); }

TEST(DBFileControl, TextsLieBackToBackWithTheirNul) {
    StoreScope scope(false);
    DBFileControl store;
    ASSERT_TRUE(store.Initialize(MB3));
    EXPECT_EQ(store.GetStorePath(), CommonTools::GetWorkingPath("DBFile.dmp"));
    EXPECT_EQ(StoreFileSize(&store), MB3);
    EXPECT_EQ(store.Append("0123456789", 10), 0);
    EXPECT_EQ(store.Append("abcdefghij", 10), 11);
    EXPECT_EQ(store.GetDataLength(), 22u);
    EXPECT_EQ(store.Append("", 0), -1);
    EXPECT_EQ(store.GetText(11), "abcdefghij");
    EXPECT_EQ(store.GetText(5), "56789");
    EXPECT_EQ(store.GetText(-1), "");
    EXPECT_EQ(store.GetText(22), "");  // past the stored data
    EXPECT_EQ(store.GetAppendedBytes(), 20u);
}

TEST(DBFileControl, GrowthAndShrinkTableWithRealFileSizes) {
    struct Row {
        const char* name;
        std::vector<DWORD> before;  // texts stored first
        DWORD n;                    // the text that decides
        std::int64_t fileSize;      // afterwards
    } rows[] = {
        {"small text fits", {}, 10, MB3},
        {"text and NUL end one byte before the end", {}, MB3 - 2, MB3},
        {"NUL would fall on the last byte", {}, MB3 - 1, 2 * MB3},
        {"a text of exactly 3 MB", {}, MB3, 3 * MB3},
        {"growth keeps what was stored", {1000, MB3 - 2000}, 1500, 2 * MB3},
        {"a file larger than needed shrinks on the next append", {MB3}, 10, 2 * MB3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        StoreScope scope(false);
        DBFileControl store;
        ASSERT_TRUE(store.Initialize(MB3));
        std::vector<std::pair<int, std::string>> stored;
        char fill = 'a';
        for (DWORD size : r.before) {
            const std::string text(size, fill++);
            stored.emplace_back(store.Append(text.data(), size), text);
        }
        const std::string last(r.n, 'z');
        stored.emplace_back(store.Append(last.data(), r.n), last);
        EXPECT_EQ(StoreFileSize(&store), r.fileSize);
        DWORD expectedOffset = 0;
        for (const auto& s : stored) {
            EXPECT_EQ(s.first, static_cast<int>(expectedOffset));
            EXPECT_EQ(store.GetText(s.first), s.second);
            expectedOffset += static_cast<DWORD>(s.second.size()) + 1;
        }
        EXPECT_EQ(store.GetDataLength(), expectedOffset);
    }
}

TEST(DBFileControl, GrowthIsLoggedWithOldAndNewSize) {
    StoreScope scope(false);
    DBFileControl store;
    ASSERT_TRUE(store.Initialize(MB3));
    const std::string text(MB3, 'q');
    EXPECT_EQ(store.Append(text.data(), MB3), 0);
    EXPECT_NE(LogText().find("DBFileControl::ExpandDBFile : マップファイルの拡張を行いました。[3145728] → [9437184]"),
              std::string::npos);
    // The text and its NUL are in the file once it is flushed.
    store.Collect(4 * MB3);  // below the limit: a flush
    const std::string bytes = ReadFileBytes(store.GetStorePath());
    ASSERT_EQ(bytes.size(), 3u * MB3);
    EXPECT_EQ(bytes.compare(0, MB3, text), 0);
    EXPECT_EQ(bytes[MB3], '\0');
}

TEST(DBFileControl, CompactionAfterRepeatedReplacementIsByteExact) {
    StoreScope scope(true);
    DBFileControl* store = scope.store();
    ASSERT_NE(store, nullptr);
    URLInfo a("http://a/");
    URLInfo b("http://b/");
    a.SetHttpBody("one", FALSE);
    b.SetHttpBody("keep", FALSE);
    a.SetHttpBody("two", FALSE);
    {
        URLInfo gone("http://gone/");
        gone.SetHttpBody("garbage", FALSE);
    }
    a.SetHttpBody("three", FALSE);
    EXPECT_EQ(a.GetBodyOffset(), 21);
    // Two ticks after the last access: a compaction, since texts were appended.
    URLInfo::CompactBodyStoreIfNeeded();
    URLInfo::CompactBodyStoreIfNeeded();
    EXPECT_EQ(b.GetBodyOffset(), 0);
    EXPECT_EQ(a.GetBodyOffset(), 5);
    EXPECT_EQ(a.GetHttpBody(), "three");
    EXPECT_EQ(b.GetHttpBody(), "keep");
    EXPECT_EQ(store->GetDataLength(), 11u);
    EXPECT_EQ(store->GetAppendedBytes(), 0u);
    store->Collect(MB3);  // flush: unmapped, so the file shows the bytes
    std::string expected = std::string("keep\0three\0", 11) + std::string(MB3 - 11, '\0');
    EXPECT_TRUE(ReadFileBytes(store->GetStorePath()) == expected);
    EXPECT_NE(LogText().find("マップファイルの最適化を行いました．[3145728] → [3145728]"), std::string::npos);
}

TEST(DBFileControl, CompactionShrinksTheFileToTheNextStep) {
    StoreScope scope(true);
    URLInfo a("http://a/");
    a.SetHttpBody(std::string(MB3, 'x'), FALSE);  // grows to 9 MB
    a.SetHttpBody("small", FALSE);
    EXPECT_EQ(StoreFileSize(scope.store()), 2 * MB3);  // shrunk by the append itself
    EXPECT_TRUE(scope.store()->GarbegeCollection());
    EXPECT_EQ(StoreFileSize(scope.store()), MB3);
    EXPECT_EQ(a.GetBodyOffset(), 0);
    EXPECT_EQ(a.GetHttpBody(), "small");
}

TEST(DBFileControl, TimerFlushesAfterReadsAndThenRests) {
    StoreScope scope(true);
    DBFileControl* store = scope.store();
    URLInfo a("http://a/");
    a.SetHttpBody("text", FALSE);
    URLInfo::CompactBodyStoreIfNeeded();
    URLInfo::CompactBodyStoreIfNeeded();  // compaction
    const std::string compactions = LogText();
    EXPECT_EQ(a.GetHttpBody(), "text");  // a read: hold count 2 again
    EXPECT_EQ(store->GetHoldCount(), 2u);
    EXPECT_FALSE(store->CountDown());
    EXPECT_TRUE(store->CountDown());
    store->Collect(1);  // nothing appended: only a flush
    EXPECT_FALSE(store->Detach());  // the flush unmapped it already
    EXPECT_FALSE(store->CountDown());  // a third tick does nothing
    EXPECT_EQ(LogText(), compactions);  // no second compaction was logged
    EXPECT_EQ(ReadFileBytes(store->GetStorePath()).substr(0, 5), std::string("text\0", 5));
}

TEST(DBFileControl, CompactionWithoutStoredTextsLeavesTheFile) {
    StoreScope scope(true);
    DBFileControl* store = scope.store();
    URLInfo a("http://a/");
    ASSERT_EQ(store->Append("orphan", 6), 0);  // no record holds it
    store->Detach();
    const std::string before = ReadFileBytes(store->GetStorePath());
    EXPECT_FALSE(store->GarbegeCollection());
    store->Detach();
    EXPECT_TRUE(ReadFileBytes(store->GetStorePath()) == before);
    EXPECT_EQ(store->GetDataLength(), 7u);
}

TEST(DBFileControl, CompactionIgnoresDamagedSizesAndOffsets) {
    StoreScope scope(true);
    DBFileControl* store = scope.store();
    URLInfo a("http://a/"), tail("http://tail/"), lost("http://lost/"), big("http://big/"), last("http://last/");
    a.SetHttpBody("garbage", FALSE);
    a.SetHttpBody("abc", FALSE);       // at 8
    tail.SetBodyOffset(10);            // "c": the tail of a's text
    lost.SetBodyOffset(1 << 20);       // beyond the stored data
    big.SetHttpBody("xyz", FALSE);     // at 12
    big.SetBodySize(-1);               // as a damaged file could set it
    last.SetHttpBody("end", FALSE);    // at 16
    last.SetBodySize(0x7FFFFFFF);
    // The last text loses its NUL: it must end at the stored data.
    char* p = store->GetPointer(19);
    ASSERT_NE(p, nullptr);
    *p = 'Z';
    EXPECT_TRUE(store->GarbegeCollection());
    EXPECT_EQ(a.GetBodyOffset(), 0);
    EXPECT_EQ(tail.GetBodyOffset(), 2);
    EXPECT_EQ(lost.GetBodyOffset(), -1);
    EXPECT_EQ(big.GetBodyOffset(), 4);
    EXPECT_EQ(last.GetBodyOffset(), 8);
    EXPECT_EQ(a.GetHttpBody(), "abc");
    EXPECT_EQ(tail.GetHttpBody(), "c");
    EXPECT_EQ(big.GetHttpBody(), "xyz");
    EXPECT_EQ(last.GetHttpBody(), "endZ");
    EXPECT_EQ(store->GetDataLength(), 13u);
}

// The loader's texts are staged and written in blocks; whatever a reader
// sees, and the file once they are written, must be what storing each line
// at once gives: the last text grown in place, any other text stored again
// whole, other records' texts in their order, growth in the same steps.
TEST(DBFileControl, StagedLoaderTextsReadAndLandAsStoredAtOnce) {
    struct Op {
        int record;
        std::string text;
        bool loader;  // a loader's line, else a text replaced at once
    };
    const std::string line(500, 'l');
    std::vector<Op> many;
    for (int i = 0; i < 3000; ++i) many.push_back({0, line + std::to_string(i), true});  // past the stage
    std::vector<Op> growing;
    for (int i = 0; i < 20; ++i) growing.push_back({0, std::string(200000, static_cast<char>('a' + i)), true});
    growing.push_back({1, "after", true});
    const struct {
        const char* name;
        std::vector<Op> ops;
        std::int64_t fileSize;
    } rows[] = {
        {"many lines of one text", many, MB3},
        {"a line larger than the stage", {{0, "head", true}, {0, std::string(1500000, 'B'), true}, {0, "tail", true}},
         MB3},
        {"another record's text between",
         {{0, "a1", true}, {1, "b", false}, {0, "a2", true}, {0, "a3", true}, {1, "b2", true}}, MB3},
        {"growing the file while staged", growing, 2 * MB3},
        {"a text with a NUL is not grown", {{0, std::string("x\0y", 3), true}, {0, "z", true}}, MB3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        StoreScope scope(true);
        DBFileControl* store = scope.store();
        URLInfo records[2] = {URLInfo("http://a/"), URLInfo("http://b/")};
        // What storing at once gives: the file's data and each record's
        // stored bytes (a reader's text ends at the first NUL).
        const auto cut = [](const std::string& text) { return text.substr(0, text.find('\0')); };
        std::string data;
        std::string texts[2];
        int offsets[2] = {-1, -1};
        int last = -1;  // the offset a loader's line may grow in place
        for (const Op& op : r.ops) {
            URLInfo& record = records[op.record];
            if (op.loader) {
                record.AppendLoadedHttpBody(op.text);
            } else {
                record.SetHttpBody(op.text, FALSE);
            }
            std::string& text = texts[op.record];
            if (op.loader && offsets[op.record] != -1 && offsets[op.record] == last) {
                data.pop_back();
                data += op.text + '\0';
                text += op.text;
            } else {
                text = (op.loader ? cut(text) : std::string()) + op.text;
                offsets[op.record] = static_cast<int>(data.size());
                data += text + '\0';
            }
            last = text.find('\0') == std::string::npos ? offsets[op.record] : -1;
            URLInfo::CompactBodyStoreWhileLoading(0xFFFFFFFFu);
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(records[i].GetBodyOffset(), offsets[i]);
            EXPECT_TRUE(records[i].GetHttpBody() == cut(texts[i]));
        }
        {
            const DBFileControl::TextReader reader(*store);
            std::size_t limit = 0;
            const char* text = reader.Text(&records[0], &limit);
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(std::string(text, limit).compare(0, texts[0].size(), texts[0]) == 0);
        }
        URLInfo::WriteStagedBodies();
        EXPECT_EQ(store->GetDataLength(), data.size());
        EXPECT_EQ(StoreFileSize(store), r.fileSize);
        const std::string bytes = ReadFileBytes(store->GetStorePath());
        EXPECT_TRUE(bytes.compare(0, data.size(), data) == 0);
    }
}

// A block the file refuses (an I/O error) goes in through the view; the
// texts stay whole and nothing fatal happens.
TEST(DBFileControl, AStagedBlockTheFileRefusesGoesInThroughTheView) {
    StoreScope scope(true);
    WindowRecorder recorder;
    URLInfo a("http://a/");
    a.AppendLoadedHttpBody("first ");
    a.AppendLoadedHttpBody("second");
    plat::FailNextMappedFileWritesForTesting(1);
    EXPECT_EQ(a.GetHttpBody(), "first second");
    plat::FailNextMappedFileWritesForTesting(1);
    a.SetHttpBody("replaced", FALSE);
    EXPECT_EQ(a.GetHttpBody(), "replaced");
    EXPECT_FALSE(g_bAbnormalState);
    EXPECT_TRUE(recorder.boxes().empty());
    plat::FailNextMappedFileWritesForTesting(0);
    scope.store()->Collect(4 * MB3);  // a flush: the file holds what the view took
    EXPECT_EQ(ReadFileBytes(scope.store()->GetStorePath()).substr(0, 22), std::string("first second\0replaced\0", 22));
}

TEST(DBFileControl, ResizeFailureEntersTheAbnormalStateOnce) {
    StoreScope scope(true);
    DBFileControl* store = scope.store();
    // The box waits for the test: the thread that hit the failure must not.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex m;
    std::vector<std::string> boxes;
    std::vector<UINT> posts;
    std::size_t liveSeenByBox = 0;
    plat::SetApplicationTitle("Vantelo");
    plat::SetMessageBoxHandler([&](const std::string& text, const std::string& caption, UINT) {
        released.wait();
        // The store's lock is free while the box is up.
        liveSeenByBox = store->GetLiveRecordCount();
        std::lock_guard<std::mutex> lock(m);
        boxes.push_back(caption + "|" + text);
        return IDOK;
    });
    plat::SetMainWindowPostHandler([&](UINT message, WPARAM, LPARAM) {
        std::lock_guard<std::mutex> lock(m);
        posts.push_back(message);
        return true;
    });

    URLInfo a("http://a/"), b("http://b/");
    a.SetHttpBody("kept until now", FALSE);
    plat::FailNextFileResizesForTesting(1, ENOMEM);
    b.SetHttpBody(std::string(MB3, 'b'), FALSE);  // returns while the box waits
    EXPECT_TRUE(g_bAbnormalState);
    EXPECT_EQ(a.GetBodyOffset(), -1);
    EXPECT_EQ(b.GetBodyOffset(), -1);
    EXPECT_EQ(b.GetBodySize(), 0);
    EXPECT_EQ(a.GetHttpBody(), "");
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_TRUE(posts.empty());  // the post follows the box
    }
    release.set_value();
    DBFileControl::WaitForFatalNotice();
    EXPECT_EQ(liveSeenByBox, 2u);

    // A second failure posts again but shows no second box.
    plat::FailNextFileResizesForTesting(1);
    a.SetHttpBody("again", FALSE);
    EXPECT_EQ(a.GetBodyOffset(), -1);
    DBFileControl::WaitForFatalNotice();
    // Without a failure the store makes itself a new file.
    a.SetHttpBody("later", FALSE);
    EXPECT_EQ(a.GetHttpBody(), "later");

    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Vantelo|メモリ確保エラーが発生したので異常状態になっています。\nVanteloを終了させてください。");
    EXPECT_EQ(posts, (std::vector<UINT>{WM_QUERYENDSESSION, WM_QUERYENDSESSION}));
    EXPECT_NE(LogText().find("マップファイルの拡張に失敗しました。Vanteloを終了させます。Create Error [3145728] → [9437184]"),
              std::string::npos);
    plat::SetMessageBoxHandler(nullptr);
    plat::SetMainWindowPostHandler(nullptr);
}

// A full disk is no memory error: the box says that the disk is full, where,
// and how much the store asked for; the rest of the fatal path is the same
// (nothing is saved over the database, the main window is told).
TEST(DBFileControl, FullDiskIsToldAsSuch) {
    plat::SetApplicationTitle("Vantelo");
    const struct {
        const char* what;
        bool atStart;      // the start's store cannot be made either
        std::size_t text;  // the text stored then
        int error;
        const char* megabytes;
    } rows[] = {
        {"full at start", true, 10, ENOSPC, "3"},
        {"full while growing", false, MB3, ENOSPC, "6"},
        {"quota used up while growing", false, MB3, EDQUOT, "6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // At start: the store's first file, then the one the first text makes.
        plat::FailNextFileResizesForTesting(row.atStart ? 2 : 0, row.error);
        StoreScope scope(true);
        WindowRecorder recorder;
        URLInfo a("http://a/");
        if (!row.atStart) plat::FailNextFileResizesForTesting(1, row.error);
        a.SetHttpBody(std::string(row.text, 'x'), FALSE);
        DBFileControl::WaitForFatalNotice();
        EXPECT_TRUE(g_bAbnormalState);
        EXPECT_EQ(a.GetBodyOffset(), -1);
        const std::string folder = plat::DirName(scope.store()->GetStorePath());
        const std::vector<std::string> boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], std::string("Vantelo|ディスクの空きが足りません。\n作業フォルダ(") + folder +
                                ")のディスクがいっぱいなので、\nページ内容の一時ファイル(DBFile.dmp)を作れません。\n"
                                "このディスクに少なくとも" + row.megabytes +
                                " MBの空きを作ってから、\nVanteloを起動し直してください。\nVanteloを終了します。");
        EXPECT_EQ(recorder.posts(), std::vector<UINT>{WM_QUERYENDSESSION});
    }
}

// A working folder that takes no new file (its permissions, a file system
// mounted read-only) is told as such, never as a memory error, and at the
// start, whether or not a page text ever comes to need the store (a new
// user's database has none): the run could keep nothing.
TEST(DBFileControl, AnUnwritableFolderIsToldAsSuchAtTheStart) {
    plat::SetApplicationTitle("Vantelo");
    for (const bool text : {true, false}) {
        for (const int error : {EACCES, EROFS, EPERM}) {
            SCOPED_TRACE(std::string(text ? "with" : "without") + " a page text, error " + std::to_string(error));
            WindowRecorder recorder;
            plat::FailNextFileResizesForTesting(2, error);
            StoreScope scope(true);
            URLInfo a("http://a/");
            if (text) a.SetHttpBody("text", FALSE);
            DBFileControl::WaitForFatalNotice();
            EXPECT_TRUE(g_bAbnormalState);
            const std::string folder = plat::DirName(scope.store()->GetStorePath());
            const std::vector<std::string> boxes = recorder.boxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], "Vantelo|作業フォルダ(" + folder +
                                    ")に書き込めません。\nページ内容の一時ファイル(DBFile.dmp)を作れません。\n"
                                    "フォルダに書き込めるようにしてから、\nVanteloを起動し直してください。\n"
                                    "Vanteloを終了します。");
            // The main window is told to end.
            const std::vector<UINT> posts = recorder.posts();
            ASSERT_FALSE(posts.empty());
            EXPECT_EQ(posts[0], static_cast<UINT>(WM_QUERYENDSESSION));
        }
    }
}

TEST(DBFileControl, CompactionResizeFailureTakesTheFatalPath) {
    StoreScope scope(true);
    WindowRecorder recorder;
    URLInfo a("http://a/");
    a.SetHttpBody(std::string(MB3, 'x'), FALSE);  // 9 MB
    a.SetHttpBody(std::string(MB3 + 10, 'y'), FALSE);
    plat::FailNextFileResizesForTesting(1);
    EXPECT_FALSE(scope.store()->GarbegeCollection());
    DBFileControl::WaitForFatalNotice();
    EXPECT_TRUE(g_bAbnormalState);
    EXPECT_EQ(a.GetBodyOffset(), -1);
    EXPECT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.posts(), std::vector<UINT>{WM_QUERYENDSESSION});
}

TEST(DBFileControl, ExitDeletesBothStoreFiles) {
    vtltest::WorkingFolder folder;
    vtltest::WriteFileBytes(folder.file("DBFile2.dmp"), "left over");
    vtltest::WriteFileBytes(folder.file("DBFile.dmp"), "from an earlier run");
    auto store = std::make_unique<DBFileControl>();
    ASSERT_TRUE(store->Initialize(MB3));
    EXPECT_EQ(ReadFileBytes(folder.file("DBFile.dmp")), std::string(MB3, '\0'));  // emptied
    store.reset();
    EXPECT_FALSE(plat::PathExists(folder.file("DBFile.dmp")));
    EXPECT_FALSE(plat::PathExists(folder.file("DBFile2.dmp")));
}

TEST(DBFileControl, OnlyRecordsMadeWhileTheStoreIsOpenAreLive) {
    std::unique_ptr<URLInfo> before(new URLInfo("http://before/"));
    StoreScope scope(true);
    EXPECT_EQ(scope.store()->GetLiveRecordCount(), 0u);
    {
        URLInfo a("http://a/");
        URLInfo copy(a);
        EXPECT_EQ(scope.store()->GetLiveRecordCount(), 2u);
    }
    EXPECT_EQ(scope.store()->GetLiveRecordCount(), 0u);
    before.reset();  // never registered: leaving is harmless
    EXPECT_EQ(scope.store()->GetLiveRecordCount(), 0u);
}


// The store finds its live records through links kept in the records: a
// compaction moves the text of every record still alive, whichever records
// were copied, assigned or destroyed before (the first, the last or one in
// between of the store's list), and never reaches one that is gone.
TEST(DBFileControl, CompactionReachesEveryLiveRecordAfterCopiesAndRemovals) {
    const struct {
        const char* name;
        std::vector<int> removed;  // indices into the records, in this order
    } rows[] = {
        {"none", {}},
        {"the newest", {5}},
        {"the oldest", {0}},
        {"one in between", {2}},
        {"every other", {1, 3, 5}},
        {"all but one", {0, 5, 1, 4, 2}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        StoreScope scope(true);
        DBFileControl* store = scope.store();
        std::vector<std::unique_ptr<URLInfo>> records;
        std::vector<std::string> texts;
        for (int i = 0; i < 3; ++i) {
            records.emplace_back(new URLInfo("http://r" + std::to_string(i) + "/"));
            texts.push_back("text " + std::to_string(i));
            records.back()->SetHttpBody(texts.back(), FALSE);
        }
        // A copy, an assignment over a live record and a self-assignment
        // change texts but never which records the store holds.
        records.emplace_back(new URLInfo(*records[0]));
        texts.push_back(texts[0]);
        records.emplace_back(new URLInfo("http://assigned/"));
        texts.push_back(texts[1]);
        *records.back() = *records[1];
        records.emplace_back(new URLInfo("http://self/"));
        texts.push_back("self");
        records.back()->SetHttpBody("self", FALSE);
        URLInfo& self = *records.back();
        self = self;
        // Garbage in front of every text, so that each one moves.
        for (auto& record : records) record->SetHttpBody(record->GetHttpBody(), FALSE);
        for (int index : r.removed) records[static_cast<std::size_t>(index)].reset();
        std::size_t live = 0;
        for (const auto& record : records) live += record ? 1 : 0;
        EXPECT_EQ(store->GetLiveRecordCount(), live);

        ASSERT_TRUE(store->GarbegeCollection());
        std::string data;
        std::vector<int> offsets;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!records[i]) continue;
            EXPECT_EQ(records[i]->GetHttpBody(), texts[i]) << i;
            offsets.push_back(records[i]->GetBodyOffset());
        }
        // The moved texts lie back to back from the start, one per record.
        std::sort(offsets.begin(), offsets.end());
        EXPECT_EQ(offsets.front(), 0);
        EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
        std::size_t total = 0;
        for (const auto& record : records) total += record ? record->GetHttpBody().size() + 1 : 0;
        EXPECT_EQ(store->GetDataLength(), total);
    }
}

// Texts a loader left staged belong to records that may go before the stage
// is written (a record deleted, the database cleared): the texts of the others
// come out whole and in place, a compaction drops the dead ones, and a store
// closed with texts still staged leaves nothing behind.
TEST(DBFileControl, StagedTextsOfRecordsThatGoBeforeTheStageIsWritten) {
    const struct {
        const char* name;
        std::vector<int> removed;
        bool compact;  // a compaction, else a plain read, after the removal
    } rows[] = {
        {"a record in between, then read", {1}, false},
        {"a record in between, then compacted", {1}, true},
        {"the last one grown in place, then compacted", {2}, true},
        {"every record, then compacted", {0, 1, 2}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path;
        {
            StoreScope scope(true);
            DBFileControl* store = scope.store();
            path = store->GetStorePath();
            std::vector<std::unique_ptr<URLInfo>> records;
            std::vector<std::string> texts;
            for (int i = 0; i < 3; ++i) {
                records.emplace_back(new URLInfo("http://s" + std::to_string(i) + "/"));
                texts.emplace_back();
                for (int line = 0; line < 3; ++line) {
                    const std::string text = "line " + std::to_string(i) + "." + std::to_string(line) + " ";
                    records.back()->AppendLoadedHttpBody(text);
                    texts.back() += text;
                }
            }
            for (int index : r.removed) records[static_cast<std::size_t>(index)].reset();
            if (r.compact) URLInfo::CompactBodyStore(0);
            std::string expected;
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (!records[i]) continue;
                EXPECT_EQ(records[i]->GetHttpBody(), texts[i]) << i;
                if (r.compact) {
                    EXPECT_EQ(records[i]->GetBodyOffset(), static_cast<int>(expected.size())) << i;
                }
                expected += texts[i] + '\0';
            }
            if (r.compact && !expected.empty()) {
                EXPECT_EQ(store->GetDataLength(), expected.size());
                EXPECT_EQ(ReadFileBytes(path).compare(0, expected.size(), expected), 0);
            }
            // A text staged anew when the store closes.
            if (records[0]) records[0]->AppendLoadedHttpBody("staged at exit");
            EXPECT_FALSE(g_bAbnormalState);
        }
        EXPECT_FALSE(plat::PathExists(path));
    }
}

}  // namespace
