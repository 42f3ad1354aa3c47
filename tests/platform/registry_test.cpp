#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/TestSupport.h"

namespace {

const char kSample[] =
    "; comment\r\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\r\n"
    "Favorites = C:\\Users\\taro\\Favorites\r\n"
    "Empty=\r\n"
    "[hkey_local_machine\\software\\netscape\\netscape 6\\6.2 (ja)\\Main]\r\n"
    "PathToExe=\"C:\\Program Files\\Netscape\\netscp6.exe\"\r\n"
    "[Windows]\r\n"
    "Folder=C:\\WINDOWS\r\n"
    "[Drives]\r\n"
    "C:=/srv/win-c/\r\n"
    "d=/srv/win-d\r\n";

TEST(Registry, KeyAbsentIsDistinctFromValueAbsent) {
    plat::Registry reg;
    reg.Parse(kSample);
    const char* shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    std::string value;
    EXPECT_TRUE(reg.KeyExists(plat::RegRoot::CurrentUser, shell));
    EXPECT_TRUE(reg.QueryValue(plat::RegRoot::CurrentUser, shell, "favorites", &value));
    EXPECT_EQ(value, "C:\\Users\\taro\\Favorites");
    EXPECT_TRUE(reg.QueryValue(plat::RegRoot::CurrentUser, shell, "Empty", &value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(reg.QueryValue(plat::RegRoot::CurrentUser, shell, "AppData", &value));
    // The same key under the other root is another key.
    EXPECT_FALSE(reg.KeyExists(plat::RegRoot::LocalMachine, shell));
}

TEST(Registry, KeysMatchWithoutCaseAndParentsOfNamedKeysExist) {
    plat::Registry reg;
    reg.Parse(kSample);
    struct Row {
        const char* key;
        bool exists;
    } rows[] = {
        {"SOFTWARE\\Netscape\\Netscape 6\\6.2 (ja)\\Main", true},
        {"SOFTWARE\\Netscape\\Netscape 6", true},
        {"SOFTWARE\\Netscape", true},
        {"SOFTWARE\\Netscape\\Netscape", false},  // a prefix of a name is no parent
        {"SOFTWARE\\Netscape\\Netscape 6\\6.2 (ja)\\Main\\Sub", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(reg.KeyExists(plat::RegRoot::LocalMachine, r.key), r.exists);
    }
    std::string exe;
    ASSERT_TRUE(reg.QueryValue(plat::RegRoot::LocalMachine, "SOFTWARE\\NETSCAPE\\Netscape 6\\6.2 (ja)\\Main",
                               "pathtoexe", &exe));
    EXPECT_EQ(exe, "C:\\Program Files\\Netscape\\netscp6.exe");  // quotes removed
}

TEST(Registry, WindowsPathsTranslateThroughTheDriveMap) {
    plat::Registry reg;
    reg.Parse(kSample);
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {"C:\\Netscape\\Users\\taro\\", "/srv/win-c/Netscape/Users/taro/"},
        {"c:/a/b", "/srv/win-c/a/b"},
        {"D:\\x", "/srv/win-d/x"},
        {"C:", "/srv/win-c/"},
        {"E:\\unmapped", "E:/unmapped"},
        {"/home/taro/bm.html", "/home/taro/bm.html"},
        // 表 and ソ end in the byte 0x5C, which is no separator.
        {"C:\\表\\ソフト\\", "/srv/win-c/表/ソフト/"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(reg.TranslateWindowsPath(r.in), r.out);
    }
    std::string windows;
    ASSERT_TRUE(reg.GetWindowsFolder(&windows));
    EXPECT_EQ(windows, "/srv/win-c/WINDOWS");
}

TEST(Registry, MissingFileIsEmptyAndUtf8FilesAreReadAsShiftJis) {
    vtltest::TempDir dir;
    plat::Registry reg;
    EXPECT_TRUE(reg.Load(dir.file("registry.ini")));
    EXPECT_FALSE(reg.KeyExists(plat::RegRoot::CurrentUser, "Software"));
    std::string folder;
    EXPECT_FALSE(reg.GetWindowsFolder(&folder));

    // "お気に入り" written in UTF-8 by an editor of this system.
    vtltest::WriteFileBytes(dir.file("registry.ini"),
                            "[Drives]\nC:=/home/taro/\xE3\x81\x8A\xE6\xB0\x97\xE3\x81\xAB\xE5\x85\xA5\xE3\x82\x8A\n");
    ASSERT_TRUE(reg.Load(dir.file("registry.ini")));
    EXPECT_EQ(reg.TranslateWindowsPath("C:\\a"), "/home/taro/お気に入り/a");

    vtltest::WriteFileBytes(dir.file("registry.ini"), "[Drives]\nC:=/home/taro/お気に入り\n");
    ASSERT_TRUE(reg.Load(dir.file("registry.ini")));
    EXPECT_EQ(reg.TranslateWindowsPath("C:\\a"), "/home/taro/お気に入り/a");
}

}  // namespace
