// Loading, searching and saving a database of 100,000 records with page texts
// of about 2 KB (some of them Japanese), each beside its reference in the
// same run, on the same bytes:
//   - loading: a reader that maps the file and splits its lines with memchr,
//     both sides finding the file in the same page-cache state (dropped and
//     read back in before each run: how a file got into the cache changes
//     what mapping it costs);
//   - one record of 8,000 page-text lines: the same load without the store
//     (the store must not make it grow faster than the file);
//   - searching: a memmem scan over the same texts in memory, with the same
//     keywords and the same AND / OR short cut;
//   - saving: the same bytes written the way the save writes them (a new
//     file in 1 MiB writes, writeback started every 8 MiB, fsync, renamed
//     over the previous file, whose blocks are freed as a save in steady
//     state frees its oldest generation); beside it, one write and fsync;
//   - peak memory of a fresh process loading the file, and after it has
//     searched as well (the search maps the page-text store): one that maps
//     the file and reads every page.
// The file is generated here (see MakeDatabaseFile), in a temporary folder
// that is also the working folder (the page-text store lives there).
//
//   bench_urldb_file                 every row (VTL_BENCH_RUNS runs each, 5)
//   bench_urldb_file --generate PATH only write the generated file
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "bench_rows.h"
#include "platform/files.h"

namespace {

constexpr int kRecords = 100000;
constexpr std::size_t kTextBytes = 2000;
const char kRareWord[] = "zqxrareword";  // in 10 texts, near their ends
const char kCommonWord[] = "common";     // in every text, near its start
const char kAbsentWord[] = "zqxabsent";  // in no text
const char kFrequentWord[] = "juliet";   // in almost every text, anywhere

std::string g_folder;
std::vector<std::string> g_texts;

// Deterministic filler words, a few of them double-byte.
std::string MakeText(int record) {
    static const char* const kWords[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ", "foxtrot ",
                                         "golf ",  "hotel ", "india ",   "juliet ", "kilo ", "検索 ",
                                         "日本語 ", "ページ ", "oscar ",   "papa "};
    std::string text = "Page" + std::to_string(record) + " " + kCommonWord + " ";
    unsigned seed = static_cast<unsigned>(record) * 2654435761u;
    while (text.size() < kTextBytes) {
        seed = seed * 1103515245u + 12345u;
        text += kWords[(seed >> 16) % 16];
    }
    if (record % (kRecords / 10) == 0) text += kRareWord;
    return text;
}

// The file as the database writes it: "size=N", then the twenty numbered
// field lines of each record, CR LF.
std::string MakeDatabaseBytes(std::vector<std::string>* texts) {
    std::string bytes = "size=" + std::to_string(kRecords) + "\r\n";
    for (int i = 0; i < kRecords; ++i) {
        char url[64];
        std::snprintf(url, sizeof url, "http://www%06d.example.jp/index.html", i);
        const std::string text = MakeText(i);
        bytes += std::string("0,") + url + "\r\n1,Title " + std::to_string(i) + "\r\n2,Comment\r\n3,HTTP/1.1 200 OK\r\n";
        bytes += "4," + text + "\r\n5," + std::to_string(text.size()) + "\r\n";
        bytes += "6," + std::to_string(i % 97) +
                 "\r\n7,0\r\n8,200\r\n9,1000000000\r\n10,1000000000\r\n11,1000000000\r\n12,1\r\n"
                 "13,1000000000\r\n14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19," +
                 std::to_string(i % 10) + "\r\n";
        if (texts) texts->push_back(text);
    }
    return bytes;
}

// One record whose page text comes in 8,000 lines of 200 bytes (each line
// appends to the text).
std::string MakeManyLinesBytes() {
    std::string bytes = "size=1\r\n0,http://many.example.jp/\r\n1,Many lines\r\n";
    const std::string line = "4," + std::string(198, 'm') + "\r\n";
    for (int i = 0; i < 8000; ++i) bytes += line;
    bytes += "5,1584000\r\n8,200\r\n";
    return bytes;
}

// ------------------------------------------------------------- references

struct Mapped {
    explicit Mapped(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            size = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) data = static_cast<const char*>(p);
        }
        if (fd >= 0) ::close(fd);
    }
    ~Mapped() {
        if (data) ::munmap(const_cast<char*>(data), size);
    }
    const char* data = nullptr;
    std::size_t size = 0;
};

// Maps the file and finds every line with memchr; the sum of the lengths
// keeps the work from being optimised away.
double ReadLinesReference(const std::string& path) {
    std::size_t lines = 0, bytes = 0;
    const double seconds = vtlbench::Seconds([&] {
        Mapped file(path);
        const char* p = file.data;
        const char* end = p + file.size;
        while (p && p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = lf ? lf : end;
            bytes += static_cast<std::size_t>(stop - p);
            ++lines;
            p = stop + 1;
        }
    });
    if (lines == 0 || bytes == 0) std::fprintf(stderr, "reference read nothing\n");
    return seconds;
}

double ScanReference(const std::vector<std::string>& words, bool any) {
    std::size_t hits = 0;
    const double seconds = vtlbench::Seconds([&] {
        for (const std::string& text : g_texts) {
            bool take = !any;
            for (const std::string& word : words) {
                const bool hit = ::memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
                if (any && hit) {
                    take = true;
                    break;
                }
                if (!any && !hit) {
                    take = false;
                    break;
                }
            }
            hits += take;
        }
    });
    if (hits > static_cast<std::size_t>(kRecords)) std::fprintf(stderr, "impossible\n");
    return seconds;
}

// Puts the file into the same page-cache state before each run of either
// side: its pages dropped, then read back in 1 MiB reads, as a program that
// reads it finds them. How the pages got there changes what mapping them
// costs: a file written in one go mapped in 0.01 s where one generated apart
// took 0.06-0.11 s, while the load took the same either way.
void SettleInCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    ssize_t n;
    while ((n = ::pread(fd, buffer.data(), buffer.size(), at)) > 0) at += n;
    ::close(fd);
}

// The save's own way of writing: a new file in 1 MiB writes with writeback
// started every 8 MiB, fsync, then renamed over the previous file.
double WriteLikeTheSave(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".tmp";
    return vtlbench::Seconds([&] {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = fd >= 0;
        const std::size_t chunk = 1 << 20;
        for (std::size_t at = 0; ok && at < bytes.size(); at += chunk) {
            const std::size_t n = std::min(chunk, bytes.size() - at);
            ok = ::write(fd, bytes.data() + at, n) == static_cast<ssize_t>(n);
            if (ok && (at + n) % (8u << 20) < chunk) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        ok = ok && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok) std::fprintf(stderr, "reference save failed\n");
    });
}

// ---------------------------------------------------------------- our code

double LoadOnce(const std::string& path, bool store) {
    URLInfo::m_bUseDBFile = store ? TRUE : FALSE;
    URLInfo::OpenBodyStore();
    std::unique_ptr<URLDB> db(new URLDB(0, 0, 10));
    FavoritesFile file;
    BOOL ok = FALSE;
    const double seconds = vtlbench::Seconds([&] { ok = file.Load(path, db.get()); });
    if (!ok || db->GetCount() == 0) std::fprintf(stderr, "load failed: %s\n", path.c_str());
    db.reset();
    URLInfo::CloseBodyStore();
    URLInfo::m_bUseDBFile = FALSE;
    return seconds;
}

// A fresh process of this program that reports its peak memory.
double PeakOfChild(const char* mode, const std::string& path) {
    int pipes[2];
    if (::pipe(pipes) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipes[1], 1);
        ::execl("/proc/self/exe", "bench_urldb_file", mode, path.c_str(), g_folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipes[1]);
    char buffer[64] = {};
    const ssize_t n = ::read(pipes[0], buffer, sizeof buffer - 1);
    ::close(pipes[0]);
    ::waitpid(child, nullptr, 0);
    return n > 0 ? std::atof(buffer) : 0;
}

int PeakMain(const std::string& mode, const std::string& path, const std::string& folder) {
    if (mode == "--peak-load" || mode == "--peak-search") {
        CommonTools::SetWorkingFolder(folder);
        SetLogLevel(1);
        URLInfo::m_bUseDBFile = TRUE;
        URLInfo::OpenBodyStore();
        URLDB db(0, 0, 10);
        FavoritesFile file;
        file.Load(path, &db);
        if (mode == "--peak-search") db.Search({kRareWord}, FALSE, 3, 0);
        std::printf("%.1f\n", vtlbench::PeakResidentMiB());
        std::fflush(stdout);
        URLInfo::CloseBodyStore();
        return 0;
    }
    Mapped file(path);
    volatile unsigned char sink = 0;
    for (std::size_t i = 0; i < file.size; i += 4096) sink = sink + static_cast<unsigned char>(file.data[i]);
    std::printf("%.1f\n", vtlbench::PeakResidentMiB());
    return 0;
}

void RemoveFolder() {
    std::vector<plat::DirEntry> rest;
    plat::ListDirectory(g_folder, "*", plat::kListFiles, &rest);
    for (const auto& entry : rest) plat::DeleteFile(g_folder + entry.name);
    plat::RemoveDirectory(g_folder);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strncmp(argv[1], "--peak-", 7) == 0) return PeakMain(argv[1], argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        return plat::ReplaceFileContents(argv[2], MakeDatabaseBytes(nullptr), 0600) ? 0 : 1;
    }
    char folder[] = "/tmp/vtl-bench-urldb-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    g_folder = std::string(folder) + "/";
    CommonTools::SetWorkingFolder(g_folder);
    SetLogLevel(1);
    const std::string dbPath = g_folder + "urldb.db";
    const std::string manyPath = g_folder + "many.db";
    g_texts.reserve(kRecords);
    plat::ReplaceFileContents(dbPath, MakeDatabaseBytes(&g_texts), 0600);
    plat::ReplaceFileContents(manyPath, MakeManyLinesBytes(), 0600);
    std::int64_t fileBytes = 0;
    plat::GetFileSize(dbPath, &fileBytes);
    std::printf("# %d records, %.0f MB file\n", kRecords, static_cast<double>(fileBytes) / 1e6);

    vtlbench::TimeRow(
        "FavoritesFile::Load (store on)",
        [&] {
            SettleInCache(dbPath);
            return LoadOnce(dbPath, true);
        },
        [&] {
            SettleInCache(dbPath);
            return ReadLinesReference(dbPath);
        },
        2.0);
    vtlbench::TimeRow(
        "Load of one record with 8,000 page-text lines (store on; ref. store off)",
        [&] { return LoadOnce(manyPath, true); }, [&] { return LoadOnce(manyPath, false); }, 2.0);

    // One database, store on, for the searches and the save.
    URLInfo::m_bUseDBFile = TRUE;
    URLInfo::OpenBodyStore();
    std::unique_ptr<URLDB> db(new URLDB(0, 0, 10));
    {
        FavoritesFile file;
        file.Load(dbPath, db.get());
    }
    struct Search {
        const char* what;
        std::vector<std::string> words;
        bool any;
    } searches[] = {
        {"search, rare word", {kRareWord}, false},
        {"search, common word", {kCommonWord}, false},
        {"search, two words AND", {kFrequentWord, kRareWord}, false},
        {"search, two words OR", {kRareWord, kAbsentWord}, true},
    };
    for (const Search& s : searches) {
        vtlbench::TimeRow(
            s.what,
            [&] { return vtlbench::Seconds([&] { db->Search(s.words, s.any ? TRUE : FALSE, 3, 0); }); },
            [&] { return ScanReference(s.words, s.any); }, 1.5);
    }

    const char kSaveRow[] = "FavoritesFile::Save";
    std::string savedPath = g_folder + "saved.db";
    const auto saveOnce = [&] {
        FavoritesFile file;
        return vtlbench::Seconds([&] { file.Save(savedPath, db.get(), nullptr); });
    };
    saveOnce();
    std::string savedBytes;
    plat::ReadWholeFile(savedPath, &savedBytes);
    // Over its previous file, whose blocks are freed as ours free the oldest
    // backup generation that the save replaces.
    const auto writeReference = [&] { return WriteLikeTheSave(g_folder + "reference.db", savedBytes); };
    const auto oneWriteReference = [&] {
        const std::string path = g_folder + "reference.db";
        return vtlbench::Seconds([&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (::write(fd, savedBytes.data(), savedBytes.size()) != static_cast<ssize_t>(savedBytes.size())) {
                std::fprintf(stderr, "reference write failed\n");
            }
            ::fsync(fd);
            ::close(fd);
        });
    };
    if (vtlbench::Wanted(kSaveRow)) {
        // Both are timed in their steady state, each writing into memory
        // that its run before freed: ours once both backup generations exist
        // and one save has freed the oldest, the reference once its file
        // exists. Before that each one's page cache grows into memory that
        // the system has not used yet, which in a virtual machine costs the
        // host's faults and made single runs of either side four times
        // slower.
        for (int i = 0; i < 3; ++i) saveOnce();
        writeReference();
    }
    vtlbench::TimeRow(kSaveRow, saveOnce, writeReference, 1.2);
    if (vtlbench::Wanted(kSaveRow)) oneWriteReference();
    vtlbench::TimeRow("FavoritesFile::Save (ref. one write and fsync)", saveOnce, oneWriteReference, 1.2);
    db.reset();
    URLInfo::CloseBodyStore();
    URLInfo::m_bUseDBFile = FALSE;
    g_texts.clear();
    g_texts.shrink_to_fit();

    for (const char* mode : {"--peak-load", "--peak-search"}) {
        const std::string what =
            std::string("peak memory ") + (mode[7] == 'l' ? "loading the file" : "after loading and one search");
        if (!vtlbench::Wanted(what)) continue;
        std::vector<double> ours, theirs;
        for (int i = 0; i < vtlbench::Repetitions(); ++i) {
            ours.push_back(PeakOfChild(mode, dbPath));
            theirs.push_back(PeakOfChild("--peak-map", dbPath));
        }
        vtlbench::PrintRow(what, vtlbench::SpreadOf(ours), vtlbench::SpreadOf(theirs), "MiB",
                           vtlbench::SpreadOf(vtlbench::Ratios(ours, theirs)), 1.1);
    }

    RemoveFolder();
    return 0;
}
