// The URL list window over 100,000 records: opening it with the first page
// drawn, sorting the page by each kind of column (text, number, time) and
// changing the page, for the smallest, the default and the largest page.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <ctime>
#include <string>

#include "FavoritesFile.h"
#include "FavoritesListFWnd.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/gui/window.h"
#include "support/TestSupport.h"

namespace {

// Each record is added once; the scatter below visits every index k from 0 to 99999 exactly once,
// since 7919 shares no factor with 100000.
constexpr int kRecords = 100000;

struct World {
    World() {
        SetLogLevel(0);
        // Switches on collection items 0 through 10; the column numbers used in
        // BM_SortPageByColumn assume all of them are on.
        for (int item = 0; item < 11; ++item) setup.SetCollectionItem(item, TRUE);
        const std::time_t base = 1000000000;
        const char* titles[] = {"日本語の題名", "Example page", "ニュース", "日記帳", "趣味のページ"};
        for (int i = 0; i < kRecords; ++i) {
            char url[80];
            std::snprintf(url, sizeof url, "http://www.site%06d.example.jp/page/index.html", i);
            auto* record = new URLInfo(url);
            // Scattered values, so that no column arrives sorted.
            const int k = static_cast<int>((i * 7919L) % kRecords);
            // Example: i = 1 gives k = 7919, so the title is titles[4] followed by "7919".
            record->SetTitle(std::string(titles[k % 5]) + std::to_string(k));
            // The multiple-of-7 test comes first, so k = 77 gets 404, not 0.
            record->SetStatus(k % 7 == 0 ? 404 : (k % 11 == 0 ? 0 : 200));
            record->SetReferenceCount(k % 1000);
            // Registration times are a minute apart per k and reference times 30 seconds apart,
            // both counted from base.
            record->SetRegisteredTime(base + k * 60);
            record->SetReferenceTime(base + k * 30);
            record->SetBodySize(k * 13);
            record->SetReferenceFlag(k % 3 ? 1 : 0);
            db.Add(record, FALSE);
        }
        // The view reads these static pointers, so they must be set before any window is opened.
        FavoritesListView::m_pSetup = &setup;
        FavoritesListView::m_pFavoritesFile = &file;
        FavoritesListView::m_pURLDB = &db;
    }
    // The callback stores the opened frame in frame, which Close reads to find the window to
    // destroy.
    FavoritesListFWnd::FrameNotice Notice() {
        return [this](plat::gui::Window* f) { frame = static_cast<FavoritesListFWnd*>(f); };
    }

    vtltest::WorkingFolder folder;
    FavoritesFile file;
    FavoritesSetup setup;
    URLDB db{0, 0, 20};
    FavoritesListFWnd* frame = nullptr;
};

// Built once, on first use, and shared by every benchmark; settings such as the page size carry
// over, so each benchmark sets its own.
World& TheWorld() {
    static World world;
    return world;
}

// Paints the whole window now (the first page, as the user sees it).
void Draw(FavoritesListFWnd* frame) {
    // Runs pending events first, so the grab paints the window in its current state.
    QApplication::processEvents();
    const QImage shot = frame->Widget()->grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
}

void Close(World& w) {
    if (!w.frame) return;
    FavoritesListFWnd* frame = w.frame;
    frame->DestroyWindow();
    // Gives the events queued by the destruction a hundred rounds to run before the next window
    // opens.
    for (int i = 0; i < 100; ++i) QApplication::processEvents();
}

void BM_OpenAndDrawFirstPage(benchmark::State& state) {
    World& w = TheWorld();
    // The argument selects the page size; the resulting row count is reported in the rows counter.
    w.setup.SetMaxItemRange(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FavoritesListFWnd* frame = FavoritesListFWnd::Open(w.Notice());
        if (!frame) {
            state.SkipWithError("the window could not be made");
            break;
        }
        Draw(frame);
        // Closing is left out of the timing, so only opening and the first draw are measured.
        state.PauseTiming();
        Close(w);
        state.ResumeTiming();
    }
    state.counters["rows"] = w.setup.GetMaxItems();
}
BENCHMARK(BM_OpenAndDrawFirstPage)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Display columns with all switches on: 0 URL, 1 title, 3 status, 4 count,
// 7 first registration time, 11 body size.
void BM_SortPageByColumn(benchmark::State& state) {
    World& w = TheWorld();
    w.setup.SetMaxItemRange(4);
    FavoritesListFWnd* frame = FavoritesListFWnd::Open(w.Notice());
    FavoritesListView* view = frame->GetActiveView();
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Sends the list the same notification a click on that column header would.
        view->Notify(plat::gui::Notification{FavoritesListView::IDC_LIST, plat::gui::LVN_COLUMNCLICK, column});
        Draw(frame);
    }
    Close(w);
    state.counters["rows"] = w.setup.GetMaxItems();
}
BENCHMARK(BM_SortPageByColumn)
    ->Arg(0)->Arg(1)->Arg(3)->Arg(4)->Arg(7)->Arg(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ChangePage(benchmark::State& state) {
    World& w = TheWorld();
    w.setup.SetMaxItemRange(static_cast<int>(state.range(0)));
    FavoritesListFWnd* frame = FavoritesListFWnd::Open(w.Notice());
    FavoritesListView* view = frame->GetActiveView();
    const int pages = view->GetPageCount();
    int page = 0;
    for (auto _ : state) {
        // Steps seven pages at a time; with 10 pages the visits run 7, 4, 1, 8, so each draw shows
        // a different page.
        page = (page + 7) % pages;
        view->SelectPage(page);
        Draw(frame);
    }
    Close(w);
    state.counters["rows"] = w.setup.GetMaxItems();
}
BENCHMARK(BM_ChangePage)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps any platform already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt gets its own argument list, so the benchmark flags in argv reach benchmark::Initialize
    // untouched.
    int qtArgc = 1;
    char name[] = "bench_urllist";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    plat::gui::InitializeGui();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
