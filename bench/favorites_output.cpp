// Quorrin's Internet Explorer output of 20,000 records (a tree of shortcut
// files in 20 folders) beside its reference in the same run: the same files,
// with the same bytes, written by plain open, write and close with one flush
// of the file system at the end, as an export needs.
//
//   bench_favorites_output           the row (VTL_BENCH_RUNS runs, 5)
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BookmarkCollection.h"
#include "Log.h"
#include "MSBrowser.h"
#include "../tests/library/bookmark_test_util.h"
#include "bench_rows.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace {

// 20,000 records spread over 20 folders by index modulo kFolders, so each folder holds 1,000
// records.
constexpr int kRecords = 20000;
constexpr int kFolders = 20;

std::string Title(int i) { return "ページ" + std::to_string(i); }
std::string Folder(int i) { return "フォルダ" + std::to_string(i % kFolders); }
// URLs cycle through 97 host names, so many records share a host while every path stays unique.
std::string URL(int i) { return "http://www" + std::to_string(i % 97) + ".example.jp/page/" + std::to_string(i); }

// Adds the folders before the records that name them, in the same order the reference later
// creates its directories.
void Fill(BookmarkCollection* c) {
    for (int f = 0; f < kFolders; ++f) c->AddEntry(bmtest::Entry("", Folder(f), "", 1));
    for (int i = 0; i < kRecords; ++i) c->AddEntry(bmtest::Entry(URL(i), Title(i), Folder(i), 2));
}

// A failed removal is only reported, so a run may go on with files left from the previous one.
void RemoveTree(const std::string& folder) {
    const std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder.c_str());
}

}  // namespace

int main() {
    char base[] = "/tmp/vtl-bench-output-XXXXXX";
    if (!::mkdtemp(base)) return 1;
    const std::string root = base;
    SetLogLevel(1);
    BookmarkCollection collection;
    Fill(&collection);

    int written = 0;
    // Removing and recreating the output folder happens outside the timing, so each timed Save
    // writes into an empty tree.
    const auto ours = [&] {
        const std::string out = root + "/ours";
        RemoveTree(out);
        plat::MakeDirectories(out);
        MSBrowser ie;
        const double s = vtlbench::Seconds([&] { written = ie.Save(out, &collection); });
        return s;
    };
    // Unlike ours, the reference creates its folders inside the timed part, together with the
    // files.
    const auto reference = [&] {
        const std::string out = root + "/reference";
        RemoveTree(out);
        plat::MakeDirectories(out);
        return vtlbench::Seconds([&] {
            std::vector<std::string> native(kFolders);
            for (int f = 0; f < kFolders; ++f) {
                native[f] = out + "/" + plat::SjisToUtf8(Folder(f));
                ::mkdir(native[f].c_str(), 0755);
            }
            for (int i = 0; i < kRecords; ++i) {
                const std::string url = URL(i);
                // Every file carries the same fixed Modified value and CRLF line ends, so only the
                // URL differs between files.
                const std::string bytes = plat::ToCrLf("[DEFAULT]\nBASEURL=" + url + "\n[InternetShortcut]\nURL=" + url +
                                                       "\nModified=C01E14E0FE9EBF012E\n");
                const std::string path = native[i % kFolders] + "/" + plat::SjisToUtf8(Title(i)) + " .url";
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                // A failed open or short write is reported without stopping the run; the
                // descriptor is closed only when it was opened.
                if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                    std::fprintf(stderr, "reference write failed\n");
                }
                if (fd >= 0) ::close(fd);
            }
            // The directory descriptor only names the file system, so one syncfs flushes all
            // 20,000 files at once.
            const int dir = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::syncfs(dir);
            ::close(dir);
        });
    };
    // The row is met when the median of the runs' ratios of Save's time to the reference's time is
    // at most 3.
    vtlbench::TimeRow("MSBrowser::Save, 20,000 records", ours, reference, 3.0);
    if (written != kRecords) std::fprintf(stderr, "MSBrowser::Save wrote %d of %d\n", written, kRecords);
    RemoveTree(root);
    // The exit status rests only on the last run's count, since written is overwritten on each
    // run.
    return written == kRecords ? 0 : 1;
}
