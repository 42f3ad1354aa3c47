// An automatic collection run over 1,000 due URLs served by a loopback HTTP
// server: the run dialog and its fetchers, each outcome stored in the
// database, offscreen. Beside it, alternately in the same run, the reference:
// the same URLs fetched one after another with a single reused libcurl handle
// (VTL_BENCH_RUNS runs each, 3 by default, medians).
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
#include "bench_rows.h"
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

// One automatic run of the dialog over every URL; its seconds.
double AutomaticRun() {
    World& w = TheWorld();
    return vtlbench::Seconds([&] {
        DlgURLNavi dlg(&w.setup, &w.db);
        dlg.SetAutoCollect();
        if (dlg.DoModal() != 0) std::fprintf(stderr, "the run did not end by itself\n");
    });
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The same URLs fetched one after another with a single reused handle.
double SingleHandle() {
    World& w = TheWorld();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    const double seconds = vtlbench::Seconds([&] {
        for (const std::string& url : w.urls) {
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "a fetch failed\n");
        }
    });
    curl_easy_cleanup(curl);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plat::HttpGlobalInit();
    int qtArgc = 1;
    char name[] = "bench_collect";
    char* qtArgv[] = {name, nullptr};
    (void)argc;
    (void)argv;
    QApplication app(qtArgc, qtArgv);
    plat::gui::InitializeGui();
    std::vector<double> ours, theirs;
    for (int i = 0; i < vtlbench::Repetitions(3); ++i) {
        ours.push_back(AutomaticRun());
        theirs.push_back(SingleHandle());
        if (std::getenv("VTL_BENCH_VERBOSE")) std::fprintf(stderr, "run %d: %.3f s / %.3f s\n", i, ours.back(), theirs.back());
    }
    // Rates: the reference's over ours, so that above 1 is slower.
    std::vector<double> ourRates, theirRates;
    for (double t : ours) ourRates.push_back(t > 0 ? kURLs / t : 0);
    for (double t : theirs) theirRates.push_back(t > 0 ? kURLs / t : 0);
    vtlbench::PrintRow("automatic collection run over 1,000 loopback URLs, URLs/s (ratio: single handle / ours)",
                       vtlbench::SpreadOf(ourRates), vtlbench::SpreadOf(theirRates), "URLs/s",
                       vtlbench::SpreadOf(vtlbench::Ratios(ourRates, theirRates, true)), 2.0);
    return 0;
}
