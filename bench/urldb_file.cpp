// Loading, saving and searching a database of 100,000 records with page
// texts of about 2 KB, each beside a floor measured in the same run on the
// same bytes: reading the file's lines without parsing them, writing the same
// bytes, and a plain substring scan over the same texts.
//
// The file is generated here, in a temporary folder that is also the working
// folder (the page-text store "DBFile.dmp" lives there while the store is on).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommonTools.h"
#include "FavoritesFile.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/files.h"

namespace {

constexpr int kRecords = 100000;
constexpr std::size_t kTextBytes = 2000;
const char kRareWord[] = "zqxrareword";  // in 10 texts, near their ends
const char kCommonWord[] = "common";     // in every text, near its start

std::string g_folder;
std::string g_dbPath;
std::vector<std::string> g_texts;
std::unique_ptr<URLDB> g_db;  // loaded once for the save and search benchmarks

// Deterministic filler words.
std::string MakeText(int record) {
    static const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                         "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};
    std::string text = "Page" + std::to_string(record) + std::string(kCommonWord);
    unsigned seed = static_cast<unsigned>(record) * 2654435761u;
    while (text.size() < kTextBytes) {
        seed = seed * 1103515245u + 12345u;
        text += kWords[(seed >> 16) % 16];
    }
    if (record % (kRecords / 10) == 0) text += kRareWord;
    return text;
}

void MakeDatabaseFile() {
    std::string bytes = "size=" + std::to_string(kRecords) + "\r\n";
    g_texts.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        char url[64];
        std::snprintf(url, sizeof url, "http://www%06d.example.jp/index.html", i);
        g_texts.push_back(MakeText(i));
        const std::string& text = g_texts.back();
        bytes += std::string("0,") + url + "\r\n1,Title " + std::to_string(i) + "\r\n2,Comment\r\n3,HTTP/1.1 200 OK\r\n";
        bytes += "4," + text + "\r\n5," + std::to_string(text.size()) + "\r\n";
        bytes += "6," + std::to_string(i % 97) +
                 "\r\n7,0\r\n8,200\r\n9,1000000000\r\n10,1000000000\r\n11,1000000000\r\n12,1\r\n"
                 "13,1000000000\r\n14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19," +
                 std::to_string(i % 10) + "\r\n";
    }
    plat::ReplaceFileContents(g_dbPath, bytes, 0600);
}

URLDB* LoadedDatabase() {
    if (!g_db) {
        g_db.reset(new URLDB(0, 0, 10));
        FavoritesFile file;
        file.Load(g_dbPath, g_db.get());
    }
    return g_db.get();
}

// ------------------------------------------------------------------ loading

void BM_Load(benchmark::State& state) {
    g_db.reset();  // one database (and store) at a time
    FavoritesFile file;
    for (auto _ : state) {
        std::unique_ptr<URLDB> db(new URLDB(0, 0, 10));
        if (!file.Load(g_dbPath, db.get())) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db->GetCount());
        state.PauseTiming();  // the load alone, not the clean-up
        db.reset();
        state.ResumeTiming();
    }
}

void BM_LoadFloor_ReadLines(benchmark::State& state) {
    for (auto _ : state) {
        plat::File file;
        file.Open(g_dbPath, plat::File::modeRead | plat::File::typeText);
        std::string line;
        std::size_t lines = 0;
        while (file.ReadString(&line)) ++lines;
        benchmark::DoNotOptimize(lines);
    }
}

// ------------------------------------------------------------------- saving

void BM_Save(benchmark::State& state) {
    URLDB* db = LoadedDatabase();
    FavoritesFile file;
    std::string path = g_folder + "saved.db";
    for (auto _ : state) {
        if (!file.Save(path, db, nullptr)) state.SkipWithError("save failed");
    }
}

void BM_SaveFloor_WriteBytes(benchmark::State& state) {
    std::string bytes;
    plat::ReadWholeFile(g_dbPath, &bytes);
    const std::string path = g_folder + "floor.db";
    for (auto _ : state) {
        plat::File file;
        file.Open(path, plat::File::modeCreate | plat::File::modeWrite, 0600);
        file.Write(bytes.data(), bytes.size());
        file.Sync();
        file.Close();
    }
}

// ---------------------------------------------------------------- searching

void BM_SearchRare(benchmark::State& state) {
    URLDB* db = LoadedDatabase();
    for (auto _ : state) {
        db->Search({kRareWord}, TRUE, 3, 0);
        benchmark::DoNotOptimize(db->GetResultCount());
    }
}

void BM_SearchCommon(benchmark::State& state) {
    URLDB* db = LoadedDatabase();
    for (auto _ : state) {
        db->Search({kCommonWord}, TRUE, 3, 0);
        benchmark::DoNotOptimize(db->GetResultCount());
    }
}

void ScanTexts(benchmark::State& state, const char* word) {
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const std::string& text : g_texts) hits += text.find(word) != std::string::npos;
        benchmark::DoNotOptimize(hits);
    }
}

void BM_SearchFloor_ScanRare(benchmark::State& state) { ScanTexts(state, kRareWord); }
void BM_SearchFloor_ScanCommon(benchmark::State& state) { ScanTexts(state, kCommonWord); }

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadFloor_ReadLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveFloor_WriteBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchRare)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchCommon)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchFloor_ScanRare)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchFloor_ScanCommon)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/vtl-bench-urldb-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    g_folder = std::string(folder) + "/";
    CommonTools::SetWorkingFolder(g_folder);
    SetLogLevel(1);
    g_dbPath = g_folder + "urldb.db";
    URLInfo::m_bUseDBFile = TRUE;  // as in Vantelo: page texts in the store
    MakeDatabaseFile();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_db.reset();
    for (const char* name : {"urldb.db", "saved.db", "saved.db.1", "saved.db.2", "floor.db", "DBFile.dmp"}) {
        plat::DeleteFile(g_folder + name);
    }
    std::vector<plat::DirEntry> rest;
    plat::ListDirectory(g_folder, "*", plat::kListFiles, &rest);
    for (const auto& entry : rest) plat::DeleteFile(g_folder + entry.name);
    plat::RemoveDirectory(g_folder);
    return 0;
}
