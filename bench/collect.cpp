// An automatic collection run over 1,000 due URLs served by a loopback HTTP
// server: the run dialog, one worker and one fetcher per URL, each outcome
// stored in the database. Beside it, in the same run, the floor: the same
// URLs fetched one after another with a single reused libcurl handle.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <stdlib.h>

#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "DlgURLNavi.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/gui/window.h"
#include "platform/http.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

namespace {

constexpr int kURLs = 1000;

std::string PageFor(const std::string& target) {
    return "<html><head><title>Page " + target + "</title></head><body>" + std::string(1500, 'x') +
           "</body></html>";
}

struct World {
    World() {
        SetLogLevel(0);
        server.SetFallback([](const vtltest::RecordedRequest& r) {
            return vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n", PageFor(r.target));
        });
        setup.SetCollectionType(TRUE);  // every record is due
        setup.SetCloseDialogUrlNavi(TRUE);
        setup.SetAccessDenied(0);
        for (int i = 0; i < kURLs; ++i) {
            urls.push_back(server.Url("/page" + std::to_string(i)));
            db.Add(new URLInfo(urls.back()), FALSE);
        }
    }
    vtltest::WorkingFolder folder;
    FavoritesSetup setup;
    URLDB db{0, 0, 0};
    vtltest::LoopbackHttpServer server;
    std::vector<std::string> urls;
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_AutomaticRun(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        DlgURLNavi dlg(&w.setup, &w.db);
        dlg.SetAutoCollect();
        if (dlg.DoModal() != 0) state.SkipWithError("the run did not end by itself");
    }
    state.SetItemsProcessed(state.iterations() * kURLs);
    state.counters["urls_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kURLs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AutomaticRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_SingleHandleFloor(benchmark::State& state) {
    World& w = TheWorld();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    for (auto _ : state) {
        for (const std::string& url : w.urls) {
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("a fetch failed");
        }
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations() * kURLs);
    state.counters["urls_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kURLs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingleHandleFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plat::HttpGlobalInit();
    int qtArgc = 1;
    char name[] = "bench_collect";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    plat::gui::InitializeGui();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
