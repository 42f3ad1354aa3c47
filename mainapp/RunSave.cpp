#include "RunSave.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "DBFileControl.h"
#include "DlgWelcome.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLInfo.h"
#include "VTLServer.h"
#include "platform/gui/app.h"
#include "platform/gui/message_box.h"

namespace {

struct State {
    URLDB* db = nullptr;
    FavoritesFile* file = nullptr;
    FavoritesSetup* setup = nullptr;
    bool held = false;      // the run's records are in db
    bool settled = false;   // the end's save was made or given up
    bool loading = false;   // the start's loader runs
    int writing = 0;        // writes of the GUI thread under way
    bool released = false;  // the GUI thread frees the data
    bool freed = false;     // and has done so
    bool outside = false;   // the outside end has the run
    // When the outside end first found the GUI thread freeing the data.
    std::chrono::steady_clock::time_point freeingSeen{};
};

std::mutex g_mutex;
State g_state;

// How long the outside end waits for a GUI thread that frees the data (a
// hundred thousand records take a few seconds, a store on a slow disk more)
// before it ends the process anyway: well inside the bound, which the grace
// leaves a minute of.
constexpr int kFreeWaitMs = 30000;
std::atomic<int> g_freeWaitMs{kFreeWaitMs};
std::atomic<void (*)()> g_afterWrite{nullptr};

// The GUI thread's end has its data in hand and said what it saved; it frees
// the data now (a large database, a store on a slow disk: seconds). The
// process does not end under it: the store's files, the one thing its end
// leaves on disk, are deleted from here at once, then that end is waited
// for, for the free wait at most. TRUE when the process may end.
bool AwaitFreed(std::unique_lock<std::mutex>& lock) {
    if (g_state.freed) {
        lock.unlock();
        WriteLog(3, "RunSave::SaveFromOutside 画面の終了処理は済んでいます。");
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool first = g_state.freeingSeen == std::chrono::steady_clock::time_point();
    if (first) g_state.freeingSeen = now;
    const bool waited = now - g_state.freeingSeen >= std::chrono::milliseconds(g_freeWaitMs.load());
    lock.unlock();
    if (first) {
        URLInfo::RemoveBodyStoreFiles();
        WriteLog(3, "RunSave::SaveFromOutside 画面の終了処理がデータを解放中です。ページ内容の一時ファイルを削除し、その終了を待ちます。");
    }
    if (!waited) return false;
    WriteLog(2, "RunSave::SaveFromOutside 画面の終了処理が%dミリ秒で終わらないので、待たずに終了します。", g_freeWaitMs.load());
    return true;
}

}  // namespace

void RunSave::Hold(URLDB* db, FavoritesFile* file, FavoritesSetup* setup) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.db = db;
    g_state.file = file;
    g_state.setup = setup;
    g_state.held = db && file;
}

void RunSave::Loading(bool running) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.loading = running;
}

bool RunSave::BeginWrite() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_state.outside) return false;
    ++g_state.writing;
    return true;
}

void RunSave::EndWrite(bool settled) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_state.writing > 0) --g_state.writing;
        if (settled) g_state.settled = true;
    }
    if (void (*call)() = g_afterWrite.load()) call();
}

void RunSave::Settled() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.settled = true;
}

bool RunSave::Release() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_state.outside) return false;
    g_state.released = true;
    return true;
}

void RunSave::Freed() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.freed = true;
}

void RunSave::AwaitOutsideEnd() {
    WriteLog(2, "RunSave::AwaitOutsideEnd 終了処理は別のスレッドで行われています。");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool RunSave::SaveFromOutside() {
    State run;
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        if (g_state.writing > 0 || g_state.loading) return false;
        if (g_state.released) return AwaitFreed(lock);
        g_state.outside = true;
        run = g_state;
    }
    // Nobody answers a question now, and none is handed to the GUI thread.
    plat::gui::RefuseQuestions();
    if (!run.held || g_bAbnormalState) {
        // The start never took records in (or the store failed): the files
        // stay as they are, and that is a good end.
        WriteLog(3, "RunSave::SaveFromOutside 保存するデータはありません。");
        plat::gui::NoteEndSaved(false);
    } else if (!run.settled) {
        // The server takes in nothing more: what it answered is in the file.
        VTLServer::StopListener(g_hServerThread, 10000, 10000);
        std::string path = run.file->GetURLDBPath();
        BOOL saved = FALSE;
        try {
            saved = run.file->Save(path, run.db, run.setup);
        } catch (const std::exception& e) {
            WriteLog(1, "RunSave::SaveFromOutside %s", e.what());
        }
        if (saved) {
            WriteLog(3, "RunSave::SaveFromOutside データの保存を終了しました。");
            plat::gui::NoteEndSaved(true);
        } else {
            WriteLog(1, "RunSave::SaveFromOutside データの保存に失敗しました。");
        }
        if (run.setup) run.setup->Save();
    }
    URLInfo::RemoveBodyStoreFiles();
    return true;
}

void RunSave::ResetForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state = State();
}

void RunSave::SetFreeWaitForTesting(int ms) { g_freeWaitMs = ms > 0 ? ms : kFreeWaitMs; }

void RunSave::SetAfterWriteForTesting(void (*call)()) { g_afterWrite = call; }
