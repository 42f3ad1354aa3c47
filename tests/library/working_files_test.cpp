// Files in the working folder hold page texts, passwords and the sites the
// user keeps: they are the user's alone (mode 0600), and a symbolic link
// planted at one of their names is never written through, truncated or
// given another mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "CommonTools.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "StoreFixture.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/files.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::WriteFileBytes;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(-1);
}

bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class WorkingFilesTest : public ::testing::Test {
protected:
    void SetUp() override { savedLevel_ = g_nLogLevel.load(); }
    void TearDown() override { SetLogLevel(savedLevel_); }
    unsigned savedLevel_ = 3;
};

TEST_F(WorkingFilesTest, PrivateFilesAreMadeForTheUserAlone) {
    vtltest::StoreScope scope(true);
    SetLogLevel(3);
    // A log left readable by others by an older version is closed to them.
    WriteFileBytes(GetLogFileName(), "old line\r\n");
    ASSERT_EQ(::chmod(GetLogFileName().c_str(), 0644), 0);
    WriteLog(1, "a line");
    EXPECT_EQ(ModeOf(GetLogFileName()), 0600);
    EXPECT_NE(ReadFileBytes(GetLogFileName()).find("old line\r\n"), std::string::npos);

    URLDB db(0, 0, 10);
    URLInfo* record = new URLInfo("http://a.jp/");
    record->SetHttpBody("page text", FALSE);
    db.Add(record, FALSE);
    const std::string store = CommonTools::GetWorkingPath("DBFile.dmp");
    ASSERT_TRUE(plat::PathExists(store));
    EXPECT_EQ(ModeOf(store), 0600);
    FavoritesFile file;
    std::string path = file.GetURLDBPath();
    ASSERT_TRUE(file.Save(path, &db, nullptr));
    EXPECT_EQ(ModeOf(path), 0600);
}

// A backup generation is a second name of the old file: one that arrived
// readable by others (copied in by the user, made by a tool) is closed to
// them before it gets the name, and a generation an earlier version left
// readable is closed too. Every file a save leaves is the user's alone.
TEST_F(WorkingFilesTest, EveryFileASaveLeavesIsTheUsersAlone) {
    vtltest::WorkingFolder folder;
    const std::string path = folder.file("urldb.db");
    WriteFileBytes(path, "size=1\r\n0,http://old.example/\r\n");
    WriteFileBytes(path + ".2", "size=0\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((path + ".2").c_str(), 0644), 0);
    URLDB db(0, 0, 10);
    db.Add(new URLInfo("http://a.jp/"), FALSE);
    FavoritesFile file;
    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE(save);
        std::string saved = path;
        ASSERT_TRUE(file.Save(saved, &db, nullptr));
        for (const std::string& name : {path, path + ".1", path + ".2"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ModeOf(name), 0600);
        }
    }
}

// Each writer of the working folder, with a link planted at its file's name
// pointing at a file elsewhere: the target keeps its bytes and its mode.
TEST_F(WorkingFilesTest, LinksPlantedInTheWorkingFolderAreNotFollowed) {
    struct Row {
        const char* name;
        std::string file;  // in the working folder
        std::function<void(const std::string& folder)> write;
    };
    const Row rows[] = {
        {"log", "", [](const std::string&) {
             SetLogLevel(3);
             WriteLog(1, "written");
         }},
        {"temporary database file", "urldb.db.tmp", [](const std::string& folder) {
             URLDB db(0, 0, 10);
             db.Add(new URLInfo("http://a.jp/"), FALSE);
             FavoritesFile file;
             std::string path = folder + "urldb.db";
             EXPECT_TRUE(file.Save(path, &db, nullptr));
             EXPECT_NE(ReadFileBytes(path).find("0,http://a.jp/"), std::string::npos);
         }},
        {"backup generation", "urldb.db.1", [](const std::string& folder) {
             WriteFileBytes(folder + "urldb.db", "size=0\r\n");
             URLDB db(0, 0, 10);
             FavoritesFile file;
             std::string path = folder + "urldb.db";
             EXPECT_TRUE(file.Save(path, &db, nullptr));
         }},
        {"page-text store", "DBFile.dmp", [](const std::string&) {
             URLInfo::m_bUseDBFile = TRUE;
             EXPECT_TRUE(URLInfo::OpenBodyStore());
             URLInfo record("http://a.jp/");
             record.SetHttpBody("page text", FALSE);
             EXPECT_EQ(record.GetHttpBody(), "page text");
             URLInfo::CloseBodyStore();
             URLInfo::m_bUseDBFile = FALSE;
         }},
        {"settings", "FavoritesConfig.ini", [](const std::string& folder) {
             FavoritesSetup setup;
             setup.Load(folder + "FavoritesConfig.ini");
             setup.Save();
             EXPECT_EQ(ModeOf(folder + "FavoritesConfig.ini"), 0600);
             EXPECT_NE(ReadFileBytes(folder + "FavoritesConfig.ini").find("BACKUP="), std::string::npos);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::TempDir elsewhere;
        const std::string target = elsewhere.file("target");
        const std::string bytes = "[CONFIG]\r\nBACKUP=3\r\nsomeone else's file\r\n";
        WriteFileBytes(target, bytes);
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        vtltest::WorkingFolder folder;
        const std::string link = row.file.empty() ? GetLogFileName() : folder.file(row.file);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        row.write(folder.path());
        EXPECT_EQ(ReadFileBytes(target), bytes);
        EXPECT_EQ(ModeOf(target), 0644);
    }
}

// A dangling link is no file either: nothing is created at its target.
TEST_F(WorkingFilesTest, ADanglingLinkGetsNoFileMadeAtItsTarget) {
    vtltest::TempDir elsewhere;
    vtltest::WorkingFolder folder;
    for (const char* name : {"urldb.db.tmp", "FavoritesConfig.ini"}) {
        SCOPED_TRACE(name);
        const std::string target = elsewhere.file(std::string("made-") + name);
        ASSERT_EQ(::symlink(target.c_str(), folder.file(name).c_str()), 0);
    }
    URLDB db(0, 0, 10);
    db.Add(new URLInfo("http://a.jp/"), FALSE);
    FavoritesFile file;
    std::string path = folder.file("urldb.db");
    EXPECT_TRUE(file.Save(path, &db, nullptr));
    FavoritesSetup setup;
    setup.Load(folder.file("FavoritesConfig.ini"));
    setup.Save();
    EXPECT_FALSE(plat::PathExists(elsewhere.file("made-urldb.db.tmp")));
    EXPECT_FALSE(plat::PathExists(elsewhere.file("made-FavoritesConfig.ini")));
    EXPECT_FALSE(IsLink(folder.file("FavoritesConfig.ini")));
    EXPECT_EQ(ModeOf(folder.file("FavoritesConfig.ini")), 0600);
}

// A password written into a URL is masked in every log line that carries it.
TEST_F(WorkingFilesTest, PasswordsInURLsAreMaskedInTheLog) {
    vtltest::WorkingFolder folder;
    SetLogLevel(5);
    WriteLog(1, "fetch (http://user:secret@host.example/page) and [https://u2:pw2@[::1]:8443/] done");
    WriteLog(1, "GET /http://a:b@c/ HTTP/1.1");
    WriteLog(1, "typed (http://a\x12:b!&*$@host.example:1234/x)");
    const std::string log = ReadFileBytes(GetLogFileName());
    EXPECT_NE(log.find("(http://user:****@host.example/page)"), std::string::npos) << log;
    EXPECT_NE(log.find("[https://u2:****@[::1]:8443/]"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /http://a:****@c/ HTTP/1.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find("pw2"), std::string::npos);
    // A control byte in the user name does not end the authority.
    EXPECT_NE(log.find("(http://a\x12:****@host.example:1234/x)"), std::string::npos) << log;
    EXPECT_EQ(log.find("b!&*$"), std::string::npos) << log;
}

}  // namespace
