// The page-text store and the URL database at the sizes of a large favorites
// collection: 100,000 page texts of about 2 KB and 100,000 URLs. Each case
// runs beside a floor measured in the same run: a plain memcpy of the same
// bytes, a std::sort of the same URLs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CommonTools.h"
#include "DBFileControl.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/files.h"

namespace {

constexpr int kTexts = 100000;
constexpr int kURLs = 100000;

// A working folder of its own for the store file, removed at exit.
struct Folder {
    // Makes the folder and makes it the working folder before any case opens the store. mkdtemp
    // fills in the XXXXXX of path in place, which is why it is given &path[0]. If it fails there
    // is no folder to work in, so the run aborts.
    Folder() {
        const char* base = getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/vtlbench-XXXXXX";
        if (!mkdtemp(&path[0])) std::abort();
        CommonTools::SetWorkingFolder(path);
        SetLogLevel(0);
    }
    // Only plain files are listed and deleted before the directory itself is removed.
    ~Folder() {
        std::vector<plat::DirEntry> entries;
        plat::ListDirectory(path, "*", plat::kListFiles, &entries);
        for (const auto& e : entries) plat::DeleteFile(plat::JoinPath(path, e.name));
        plat::RemoveDirectory(path);
    }
    std::string path;
};

// A function-local static is built on the first call and destroyed at exit. Each case that touches
// the store or the database calls this first, so the working folder is set before anything is
// written.
Folder& TheFolder() {
    static Folder folder;
    return folder;
}

// Texts of 1.5 to 2.5 KB, different in their bytes.
const std::vector<std::string>& Texts() {
    // Built once, on first use, from a fixed seed (42), so every case and every run sees the same
    // texts.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        t.reserve(kTexts);
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> size(1536, 2560);
        for (int i = 0; i < kTexts; ++i) {
            std::string s(static_cast<std::size_t>(size(rng)), 'a');
            // Every seventh byte becomes a letter chosen by record and position. For record 0
            // these are 'a' at 0, 'h' at 7 and 'o' at 14.
            for (std::size_t j = 0; j < s.size(); j += 7) s[j] = static_cast<char>('a' + (i + j) % 26);
            t.push_back(std::move(s));
        }
        return t;
    }();
    return texts;
}

// Recomputed on each call by summing the text lengths; it is only used for the byte counts
// reported after the loop.
std::int64_t TotalBytes() {
    std::int64_t total = 0;
    for (const auto& t : Texts()) total += static_cast<std::int64_t>(t.size());
    return total;
}

// Each case that constructs one gets a fresh body store for its scope. m_bUseDBFile is set before
// OpenBodyStore and cleared only after CloseBodyStore.
struct StoreOn {
    StoreOn() {
        TheFolder();
        URLInfo::m_bUseDBFile = TRUE;
        URLInfo::OpenBodyStore();
    }
    ~StoreOn() {
        URLInfo::CloseBodyStore();
        URLInfo::m_bUseDBFile = FALSE;
    }
};

void BM_StoreAppendAndRead(benchmark::State& state) {
    const auto& texts = Texts();
    for (auto _ : state) {
        StoreOn store;
        DBFileControl* s = URLInfo::m_pDBFileControl;
        std::vector<int> offsets;
        offsets.reserve(texts.size());
        // Append returns the offset where it put the text, and GetText reads it back from that
        // offset in the second loop.
        for (const auto& t : texts) offsets.push_back(s->Append(t.data(), static_cast<DWORD>(t.size())));
        std::size_t read = 0;
        for (int offset : offsets) read += s->GetText(offset).size();
        benchmark::DoNotOptimize(read);
    }
    // Times two because each text is written once and read once.
    state.SetBytesProcessed(state.iterations() * TotalBytes() * 2);
}
BENCHMARK(BM_StoreAppendAndRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemcpyFloorForAppendAndRead(benchmark::State& state) {
    const auto& texts = Texts();
    for (auto _ : state) {
        // The area has room for one terminator per text. std::string(char*) then stops at that
        // '\0', as a read back to the text's end would.
        std::unique_ptr<char[]> area(new char[static_cast<std::size_t>(TotalBytes()) + texts.size()]);
        std::size_t pos = 0;
        std::vector<std::size_t> offsets;
        offsets.reserve(texts.size());
        for (const auto& t : texts) {
            std::memcpy(area.get() + pos, t.data(), t.size());
            area[pos + t.size()] = '\0';
            offsets.push_back(pos);
            pos += t.size() + 1;
        }
        std::size_t read = 0;
        for (std::size_t offset : offsets) read += std::string(area.get() + offset).size();
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes() * 2);
}
BENCHMARK(BM_MemcpyFloorForAppendAndRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every record's text replaced once: half the stored bytes are garbage, and
// one compaction moves the live half down.
void BM_StoreCompaction(benchmark::State& state) {
    const auto& texts = Texts();
    for (auto _ : state) {
        // Building the records and replacing their texts is set-up, so the clock only runs around
        // the compaction.
        state.PauseTiming();
        StoreOn store;
        std::vector<std::unique_ptr<URLInfo>> records;
        records.reserve(texts.size());
        for (const auto& t : texts) {
            records.emplace_back(new URLInfo());
            records.back()->SetHttpBody(t, FALSE);
        }
        // Each record takes the text of its mirror record. The live texts are the same set of
        // bytes, and the first copies all become garbage.
        for (std::size_t i = 0; i < records.size(); ++i) records[i]->SetHttpBody(texts[records.size() - 1 - i], FALSE);
        state.ResumeTiming();
        benchmark::DoNotOptimize(URLInfo::m_pDBFileControl->GarbegeCollection());
        state.PauseTiming();
        records.clear();
        state.ResumeTiming();
    }
    // Counted once: only the live half is moved.
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_StoreCompaction)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemcpyFloorForCompaction(benchmark::State& state) {
    const auto& texts = Texts();
    const std::size_t total = static_cast<std::size_t>(TotalBytes()) + texts.size();
    // Filled once before the loop so the pages already exist. Each iteration then moves the upper
    // half onto the lower, as compaction moves live bytes down.
    std::unique_ptr<char[]> area(new char[2 * total]);
    std::memset(area.get(), 'x', 2 * total);
    for (auto _ : state) {
        std::memmove(area.get(), area.get() + total, total);
        benchmark::DoNotOptimize(area.get());
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_MemcpyFloorForCompaction)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::vector<std::string>& SortedURLs() {
    static const std::vector<std::string> urls = [] {
        std::vector<std::string> u;
        u.reserve(kURLs);
        for (int i = 0; i < kURLs; ++i) {
            char buffer[64];
            // 977 hosts share the 100,000 pages. For example, i = 1000 gives
            // www023.example.jp/page/001000.html.
            std::snprintf(buffer, sizeof buffer, "http://www%03d.example.jp/page/%06d.html", i % 977, i);
            u.push_back(buffer);
        }
        std::sort(u.begin(), u.end());
        return u;
    }();
    return urls;
}

const std::vector<std::string>& ShuffledURLs() {
    static const std::vector<std::string> urls = [] {
        std::vector<std::string> u = SortedURLs();
        // A copy of the sorted list shuffled with a fixed seed (7): the same URLs in an order that
        // is the same in every run.
        std::shuffle(u.begin(), u.end(), std::mt19937(7));
        return u;
    }();
    return urls;
}

void AddAll(benchmark::State& state, const std::vector<std::string>& urls) {
    TheFolder();
    for (auto _ : state) {
        // A new database for each iteration, so every timed pass adds into an empty one.
        std::unique_ptr<URLDB> db(new URLDB(0, 0, 30));
        for (const auto& url : urls) db->Add(new URLInfo(url), FALSE);
        benchmark::DoNotOptimize(db->GetCount());
        state.PauseTiming();
        db.reset();  // freeing is not part of the case
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}

void BM_URLDBAddSorted(benchmark::State& state) { AddAll(state, SortedURLs()); }
BENCHMARK(BM_URLDBAddSorted)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_URLDBAddRandom(benchmark::State& state) { AddAll(state, ShuffledURLs()); }
BENCHMARK(BM_URLDBAddRandom)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortFloorForAdd(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is made untimed on every pass, since sorting in place would leave later passes
        // sorting input that is already in order.
        std::vector<std::string> urls = ShuffledURLs();
        state.ResumeTiming();
        std::sort(urls.begin(), urls.end());
        benchmark::DoNotOptimize(urls.data());
    }
    state.SetItemsProcessed(state.iterations() * kURLs);
}
BENCHMARK(BM_SortFloorForAdd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Supplies main, which runs every case registered above.
BENCHMARK_MAIN();
