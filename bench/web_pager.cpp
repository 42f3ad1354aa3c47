// Reducing a collected page to its text, on pages of 1 MB: an ordinary page,
// and hostile ones full of script or title tags that are never closed (each
// such tag looks for its closing tag). The floor is a plain copy of the same
// bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Log.h"
#include "WebPager.h"

namespace {

constexpr std::size_t kPageBytes = 1024 * 1024;

std::string Repeat(const std::string& piece) {
    std::string page;
    page.reserve(kPageBytes + piece.size());
    while (page.size() < kPageBytes) page += piece;
    return page;
}

void Run(benchmark::State& state, const std::string& html) {
    SetLogLevel(0);
    for (auto _ : state) {
        std::string text;
        std::string title;
        std::vector<std::string> frames;
        WebPager::RemoveTag(text, title, frames, html, "http://www.example.com/dir/index.html");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}

void BM_CopyFloor(benchmark::State& state) {
    const std::string html = Repeat("<p>Some words of text&nbsp;here</p>\n");
    std::string copy(html.size(), '\0');
    for (auto _ : state) {
        std::memcpy(&copy[0], html.data(), html.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}

void BM_OrdinaryPage(benchmark::State& state) { Run(state, Repeat("<p>Some words of text&nbsp;here</p>\n")); }
void BM_UnclosedScripts(benchmark::State& state) { Run(state, Repeat("<script>x")); }
void BM_UnclosedTitles(benchmark::State& state) { Run(state, Repeat("<title>x>")); }

BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedScripts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedTitles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
