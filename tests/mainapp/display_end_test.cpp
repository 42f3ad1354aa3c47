// The display going away at every moment of a run that holds a frame of its
// own: the start's hold, the start's notices and questions, the exit's save
// asking. Qt would end the process from that frame, so the end runs there
// and never goes back to it; the probe program (tests/probe/
// display_end_probe.cpp) is ended so for real, and its folder is looked at.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "MainAppTestUtil.h"
#include "platform/files.h"
#include "platform/strformat.h"

#ifdef VTL_DISPLAY_END_PROBE

namespace {

std::string Record(const std::string& url, int uses) {
    return "0," + url + "\r\n1,Title\r\n2,\r\n3,\r\n4,\r\n5,0\r\n6," + std::to_string(uses) +
           "\r\n7,0\r\n8,200\r\n9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n"
           "13,1700000000\r\n14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n";
}

// Every file of the folder with its bytes, but the log and the files the
// start makes anew each time (the empty pages, the generated top pages).
std::map<std::string, std::string> DataFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return files;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.rfind("Log", 0) == 0 || name.find(".htm") != std::string::npos) {
            continue;
        }
        std::string bytes;
        plat::ReadWholeFile(folder + "/" + name, &bytes);
        files[name] = bytes;
    }
    ::closedir(dir);
    return files;
}

std::string Names(const std::map<std::string, std::string>& files) {
    std::string names;
    for (const auto& f : files) names += f.first + " ";
    return names;
}

std::string WholeLog(const std::string& folder) {
    std::string all;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return all;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("Log", 0) != 0) continue;
        std::string bytes;
        plat::ReadWholeFile(folder + "/" + name, &bytes);
        all += bytes;
    }
    ::closedir(dir);
    return all;
}

int RunProbe(const std::string& folder, const std::string& moment) {
    bool ended = false;
    const int status = vtltest::RunBounded({VTL_DISPLAY_END_PROBE, folder, moment}, 120000, &ended);
    if (!ended || status < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// Whatever frame is up when the display goes, the run's records are saved
// once the database is loaded, and only then does the program end with
// status 0; a question of the start that was not answered leaves every file
// as it was, so that the next start asks again. Nothing leaves the page-text
// store behind.
TEST(DisplayEnd, EveryMomentKeepsWhatTheRunTookIn) {
    const std::string one = "size=1\r\n" + Record("http://a.example/", 3);
    const std::string cut = "size=3\r\n" + Record("http://a.example/", 3);
    const std::string backup = "size=1\r\n" + Record("http://backup.example/", 5);
    // No backup loads whole: the one chosen ends in NULs inside its last
    // record (as a crash leaves a file), which the load drops.
    const std::string partial = "size=3\r\n" + Record("http://p1.example/", 1) + Record("http://p2.example/", 2) +
                                "0,http://p3.example/\r\n1,x" + std::string(100, '\0');
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        const char* moment;
        // What "urldb.db" must hold afterwards; empty: every file as before.
        std::vector<std::string> saved;
        // The name the file read in part is kept under, or null.
        const char* keptAs;
    } rows[] = {
        {"the start's hold, after a registration", {{"urldb.db", one}}, "start",
         {"http://a.example/", "http://registered.example/"}, nullptr},
        {"the notice of a database read in part", {{"urldb.db", cut}}, "box:途中で切れているかもしれません",
         {"http://a.example/"}, "urldb.db.unreadable"},
        {"the offer of a backup for a missing database", {{"urldb.db.1", backup}}, "box:URLDBの復元", {}, nullptr},
        {"the offer of a backup for a database read in part", {{"urldb.db", cut}, {"urldb.db.1", backup}},
         "box:URLDBの復元", {}, nullptr},
        {"the load of a backup chosen knowing that it is not whole", {{"urldb.db.1", partial}},
         "loading:URLDBの復元", {"http://p1.example/", "http://p2.example/"}, nullptr},
        {"the exit's question about the disk space", {{"urldb.db", one}}, "nospace", {"http://a.example/"}, nullptr},
        {"the exit's question after a failed write", {{"urldb.db", one}}, "failedsave", {"http://a.example/"}, nullptr},
        // The new file is whole and the old one not yet replaced.
        {"the exit's notice that the backup failed", {{"urldb.db", one}, {"urldb.db.1/", ""}, {"urldb.db.2/", ""}},
         "exit:バックアップに失敗しました", {"http://a.example/"}, nullptr},
        // The save on demand could not write; the signal that ended it left
        // the exit's save to a close that the display's end never reaches.
        {"a failed save on demand, a signal, then before the close", {{"urldb.db", one}, {"urldb.db.tmp/", ""}},
         "ondemand", {"http://a.example/", "http://registered.example/"}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::TempDir folder;
        vtltest::WriteFileBytes(folder.file("FavoritesConfig.ini"), "[CONFIG]\r\nURLREFERENCE=0\r\nDEBUG=4\r\n");
        for (const auto& f : row.files) {
            // A name ending in "/" is a folder that holds a file (no backup
            // can be renamed over it).
            if (f.first.back() == '/') {
                ::mkdir(folder.file(f.first).c_str(), 0700);
                vtltest::WriteFileBytes(folder.file(f.first + "x"), "x");
                continue;
            }
            vtltest::WriteFileBytes(folder.file(f.first), f.second);
        }
        const auto before = DataFiles(folder.path());

        EXPECT_EQ(RunProbe(folder.path(), row.moment), 0);
        const std::string log = WholeLog(folder.path());
        EXPECT_NE(log.find("SessionEnd 画面がなくなったので終了しました。"), std::string::npos);
        EXPECT_FALSE(plat::PathExists(folder.file("DBFile.dmp")));
        const auto after = DataFiles(folder.path());
        if (row.saved.empty()) {
            EXPECT_EQ(Names(after), Names(before));
            EXPECT_TRUE(after == before);
            EXPECT_EQ(log.find("CFavoritesWnd::Save データの保存を終了しました。"), std::string::npos);
            continue;
        }
        EXPECT_NE(log.find("CFavoritesWnd::Save データの保存を終了しました。"), std::string::npos);
        const std::string saved = after.count("urldb.db") ? after.at("urldb.db") : std::string();
        EXPECT_EQ(saved.rfind(plat::Format("size=%zu\r\n", row.saved.size()), 0), 0u) << saved.substr(0, 40);
        for (const std::string& url : row.saved) EXPECT_NE(saved.find("0," + url + "\r\n"), std::string::npos) << url;
        if (row.keptAs) {
            EXPECT_EQ(after.count(row.keptAs), 1u) << Names(after);
            if (after.count(row.keptAs)) EXPECT_EQ(after.at(row.keptAs), row.files.at("urldb.db"));
        }
    }
}

#endif
