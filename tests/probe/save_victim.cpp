// A program that saves one kind of file over and over, for the crash trials
// of tests/library/crash_safety_test.cpp, which kill it with SIGKILL:
//
//   vtl_save_victim db|settings|ini FOLDER FIRST COUNT
//   vtl_save_victim tinyfs FOLDER
//
// FOLDER is the working folder; saves FIRST to FIRST+COUNT-1 are made one
// after the other, each announced on standard output ("<i>\n") just before
// it starts. With VTL_VICTIM_STOP set, the program stops itself (SIGSTOP)
// after its first announcement, so a tracer can count the system calls of
// the save from there.
//
// "tinyfs" mounts a 2 MB file system of its own on FOLDER (in a user and
// mount namespace of its own; exit 77 when the system allows none), fills it
// and checks that every save on the full disk either fails and leaves the
// old files whole, or succeeds whole; it prints what went wrong and exits 1.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <vector>
#include <cstdlib>
#include <memory>
#include <string>

#include "CommonTools.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/files.h"
#include "support/SaveTrials.h"

namespace {

void Announce(int i) {
    const std::string line = std::to_string(i) + "\n";
    if (::write(1, line.data(), line.size()) < 0) std::_Exit(3);
}

bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A file system of 2 MB on folder, seen by this process alone.
bool MountTinyFileSystem(const std::string& folder) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return false;
    if (!WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return false;
    return ::mount("none", folder.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    plat::ReadWholeFile(path, &bytes);
    return bytes;
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::vector<plat::FolderItem> items;
    plat::ListFolderItems(folder, &items);
    for (const auto& item : items) {
        if (item.name == "filler" || item.name.compare(0, 3, "Log") == 0) continue;
        files[item.name] = ReadAll(CommonTools::GetWorkingPath(item.name));
    }
    return files;
}

int g_failures = 0;

void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    ++g_failures;
}

// Fills the file system but for about free bytes.
void Fill(std::size_t free) {
    const std::string path = CommonTools::GetWorkingPath("filler");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    static const std::string block(65536, 'f');
    off_t size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n <= 0) break;
        size += n;
    }
    if (::ftruncate(fd, size > static_cast<off_t>(free) ? size - static_cast<off_t>(free) : 0) != 0) {
        Fail("the filler cannot be cut");
    }
    ::close(fd);
}

int TinyFileSystem(const std::string& folder) {
    if (!MountTinyFileSystem(folder)) return 77;
    CommonTools::SetWorkingFolder(folder);
    const std::string ini = CommonTools::GetWorkingPath("FavoritesConfig.ini");
    const std::string wizard = CommonTools::GetWorkingPath("Wizard.ini");
    const std::string database = CommonTools::GetWorkingPath("urldb.db");
    // The files as they are (a database with one generation) and as each
    // save would make them.
    auto saveDatabase = [](std::string path, int i) {
        URLDB db(0, 0, 10);
        vtltest::FillTrialDatabase(&db, i);
        FavoritesFile file;
        return file.Save(path, &db, nullptr) == TRUE;
    };
    if (!saveDatabase(database, -1) || !saveDatabase(database, 0) || !vtltest::SaveTrialIni(wizard, 0)) {
        Fail("the files cannot be made on an empty disk");
        return 1;
    }
    vtltest::SaveTrialSettings(ini, 0);
    std::map<std::string, std::string> next;
    saveDatabase(CommonTools::GetWorkingPath("next.db"), 1);
    next["urldb.db"] = ReadAll(CommonTools::GetWorkingPath("next.db"));
    plat::DeleteFile(CommonTools::GetWorkingPath("next.db"));
    plat::DeleteFile(CommonTools::GetWorkingPath("next.db.1"));
    for (const char* name : {"FavoritesConfig.ini", "Wizard.ini"}) {
        const std::string copy = CommonTools::GetWorkingPath(std::string("next-") + name);
        plat::ReplaceFileContents(copy, ReadAll(CommonTools::GetWorkingPath(name)));
        if (std::string(name) == "Wizard.ini") {
            vtltest::SaveTrialIni(copy, 1);
        } else {
            vtltest::SaveTrialSettings(copy, 1);
        }
        next[name] = ReadAll(copy);
        plat::DeleteFile(copy);
    }
    const std::map<std::string, std::string> before = Snapshot(folder);

    // No room at all, room for part of the database, room for a small file.
    for (const std::size_t free : {std::size_t(0), std::size_t(100 * 1024), std::size_t(8 * 1024)}) {
        const std::string round = "with " + std::to_string(free) + " bytes free: ";
        Fill(free);
        const bool savedDatabase = saveDatabase(database, 1);
        vtltest::SaveTrialSettings(ini, 1);
        const bool savedIni = vtltest::SaveTrialIni(wizard, 1);
        plat::DeleteFile(CommonTools::GetWorkingPath("filler"));
        const std::map<std::string, std::string> after = Snapshot(folder);
        for (const auto& file : after) {
            const auto old = before.find(file.first);
            if (old == before.end()) {
                Fail(round + "a file was left behind: " + file.first);
                continue;
            }
            const auto changed = next.find(file.first);
            const bool isOld = file.second == old->second;
            const bool isNew = changed != next.end() && file.second == changed->second;
            if (!isOld && !isNew) Fail(round + file.first + " is neither the old nor the new file");
            if (file.first == "urldb.db" && savedDatabase != isNew) Fail(round + "urldb.db does not match the save's result");
            if (file.first == "Wizard.ini" && savedIni != isNew) Fail(round + "Wizard.ini does not match the save's result");
        }
        for (const auto& file : before) {
            if (!after.count(file.first)) Fail(round + file.first + " is gone");
        }
        if (free == 0 && (savedDatabase || savedIni)) Fail(round + "a save on a full disk reported success");
        // Back to the old files for the next round.
        for (const auto& file : before) plat::ReplaceFileContents(CommonTools::GetWorkingPath(file.first), file.second);
    }
    // With room again, every save succeeds.
    if (!saveDatabase(database, 1) || ReadAll(database) != next["urldb.db"]) Fail("the database is not saved with room again");
    return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "tinyfs") {
        URLInfo::m_bUseDBFile = FALSE;
        return TinyFileSystem(argv[2]);
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s db|settings|ini FOLDER FIRST COUNT [BACKUP]\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const std::string folder = argv[2];
    const int first = std::atoi(argv[3]);
    const int count = std::atoi(argv[4]);
    CommonTools::SetWorkingFolder(folder);
    URLInfo::m_bUseDBFile = FALSE;
    const bool stop = std::getenv("VTL_VICTIM_STOP") != nullptr;

    // The settings with the backup generations of the database.
    const std::string ini = CommonTools::GetWorkingPath("FavoritesConfig.ini");
    std::unique_ptr<FavoritesSetup> settings;
    if (kind == "db") {
        settings.reset(new FavoritesSetup());
        settings->Load(ini);
    }
    for (int i = first; i < first + count; ++i) {
        // What the save needs is made before it is announced, so that the
        // system calls counted from there are the save's own.
        std::unique_ptr<URLDB> db;
        std::unique_ptr<FavoritesSetup> changed;
        if (kind == "db") {
            db.reset(new URLDB(0, 0, 10));
            vtltest::FillTrialDatabase(db.get(), i);
        } else if (kind == "settings") {
            changed.reset(new FavoritesSetup());
            changed->Load(ini);
            changed->SetUrlRefWebPage(vtltest::TrialSettingsValue(i));
        }
        Announce(i);
        if (stop && i == first) ::raise(SIGSTOP);
        if (kind == "db") {
            FavoritesFile file;
            std::string path = CommonTools::GetWorkingPath("urldb.db");
            if (!file.Save(path, db.get(), settings.get())) return 4;
        } else if (kind == "settings") {
            changed->Save();
        } else if (kind == "ini") {
            if (!vtltest::SaveTrialIni(CommonTools::GetWorkingPath("Wizard.ini"), i)) return 4;
        } else {
            return 2;
        }
    }
    return 0;
}
