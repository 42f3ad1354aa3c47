/*
 * Checks how each browser reader finds its program, its profiles and their bookmark files and
 * proxy settings on a fake machine. Machine writes a registry.ini into a working folder and maps
 * drive C: to a subfolder, so drive paths in the registry values and profile lists resolve to
 * files the test writes there. Initialize on a reader then fills one BookmarkCollection per usable
 * profile, and GetPath, GetAt and Proxy report what it found. Bytes builds binary profile lists
 * with NULs inside, and kPrefs is the shared preference text whose proxy the readers parse the
 * same way.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "BookmarkCollection.h"
#include "MSBrowser.h"
#include "NNV4Browser.h"
#include "NNV6Browser.h"
#include "NNV7Browser.h"
#include "Opera6Browser.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "bookmark_test_util.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::WriteFileBytes;

namespace {

using bmtest::Proxy;

// A working folder with registry.ini whose drive C: is a folder of its own.
struct Machine {
    // The folder is removed with the test. c lies inside it, so member order matters: wf must be
    // built before c is computed from it.
    vtltest::WorkingFolder wf;
    std::string c = wf.file("c/");
    explicit Machine(const std::string& registry) {
        std::string text = registry;
        // "@DRIVE_C@" is nine characters, so replace swaps the whole marker for the folder path;
        // only the first marker is replaced.
        const std::size_t at = text.find("@DRIVE_C@");
        if (at != std::string::npos) text.replace(at, 9, c);
        WriteFileBytes(wf.file("registry.ini"), text);
    }
    // Writes under the fake drive, making any missing folders first, so relative uses forward
    // slashes as c does.
    void File(const std::string& relative, const std::string& bytes) {
        plat::MakeDirectories(plat::DirName(c + relative));
        WriteFileBytes(c + relative, bytes);
    }
};

// A literal with its NUL bytes, without the terminating one.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, so N - 1 drops just that one. The length-taking
    // constructor keeps the NULs inside, which a plain const char* would cut at.
    return std::string(text, N - 1);
}

const char kPrefs[] =
    "user_pref(\"network.proxy.http\", \"proxy.example\");\n"
    "user_pref(\"network.proxy.http_port\", 8080);\n"
    "user_pref(\"network.proxy.no_proxies_on\", \"localhost, 127.0.0.1\");\n";

TEST(NNBrowser, ProxyPreferencesTable) {
    struct Row {
        const char* prefs;
        const char* proxy;
    } rows[] = {
        {kPrefs, "proxy.example|8080|localhost, 127.0.0.1"},
        // Without the blank after the comma the port loses its first digit.
        {"user_pref(\"network.proxy.http\", \"p\");\nuser_pref(\"network.proxy.http_port\",8080);\n", "p|080|"},
        {"USER_PREF(\"NETWORK.PROXY.HTTP\", \"caps\");\nUser_Pref(\"network.proxy.http_port\", 1);\n", "caps|1|"},
        {"  user_pref(\"network.proxy.http\", \"indented\");\nuser_pref(\"network.proxy.http_port\", 1);\n", "||"},
        {"user_pref(\"network.proxy.http\", \"hostonly\");\n", "||"},
        {"user_pref(\"network.proxy.http_port\", 3128);\n", "||"},
        {"user_pref(\"network.proxy.http\", \"a\");\nuser_pref(\"network.proxy.http\", \"b\");\n"
         "user_pref(\"network.proxy.http_port\", 2);\n",
         "b|2|"},
        // Delimiters missing or crossed: passed over, never read past the line.
        {"user_pref(\"network.proxy.http\", bare);\nuser_pref(\"network.proxy.http_port\", 1);\n", "||"},
        {"user_pref(\"network.proxy.http\", \"x\");\nuser_pref(\"network.proxy.http_port\")\n"
         "user_pref(\"network.proxy.no_proxies_on\",)\n",
         "||"},
    };
    // Each row gets its own folder and reader, and the expected text is server|port|bypass as
    // Proxy joins it. The rows show that keys match without regard to case, that a line with
    // leading blanks is not read, that host and port are both needed for either to be kept, and
    // that a later setting of the same key wins.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.prefs);
        vtltest::TempDir dir;
        WriteFileBytes(dir.file("prefs.js"), r.prefs);
        NNV4Browser nn;
        BookmarkCollection c;
        nn.ParseProxyPrefs(dir.file("prefs.js"), &c);
        EXPECT_EQ(Proxy(&c), r.proxy);
    }
}

TEST(NNV4Browser, ProfilesFromNsregInFileOrder) {
    Machine m(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator]\nCurrentVersion=4.7\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator\\4.7\\Main]\nInstall Directory=C:\\NS\n"
        "[Windows]\nFolder=C:\\WINDOWS\n[Drives]\nC:=@DRIVE_C@\n");
    // The last profile text has no NUL before the end of the file.
    m.File("WINDOWS/nsreg.dat", Bytes("\x01\x02ProfileLocation\0C:\\NS\\Users\\taro\0\x05\x06") +
                                    Bytes("ProfileLocation\0C:\\NS\\Users\\nobm\0") +
                                    Bytes("ProfileLocation\0C:\\NS\\Users\\hanako"));
    // The middle profile gets prefs but no bookmark file, so it makes no collection and the count
    // is 2, in the order the profile list names them.
    for (const char* user : {"taro", "hanako"}) {
        m.File(std::string("NS/Users/") + user + "/bookmark.htm", "<DL>\n");
        // Only the first profile gets proxy settings, so the second's empty prefs give "||".
        m.File(std::string("NS/Users/") + user + "/prefs.js", user == std::string("taro") ? kPrefs : "");
    }
    m.File("NS/Users/nobm/prefs.js", kPrefs);

    NNV4Browser nn;
    nn.Initialize();
    // The program path is the version's Install Directory, mapped through the fake drive, with the
    // program's relative path appended.
    EXPECT_EQ(nn.GetPath(), m.c + "NS/Program/netscape.exe");
    ASSERT_EQ(nn.GetCount(), 2);
    EXPECT_EQ(nn.GetAt(0)->GetType(), 2);
    EXPECT_EQ(nn.GetAt(0)->GetTypeName(), "NNv4");
    EXPECT_EQ(nn.GetAt(0)->GetProfileName(), "taro");
    EXPECT_EQ(nn.GetAt(0)->GetFavoritesPath(), m.c + "NS/Users/taro/bookmark.htm");
    EXPECT_EQ(Proxy(nn.GetAt(0)), "proxy.example|8080|localhost, 127.0.0.1");
    EXPECT_EQ(nn.GetAt(1)->GetProfileName(), "hanako");
    EXPECT_EQ(Proxy(nn.GetAt(1)), "||");
}

TEST(NNV4Browser, NoCollectionWithoutTheVersionsInstallDirectory) {
    Machine m(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator]\nCurrentVersion=4.7\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator\\4.7\\Main]\nOther=x\n"
        "[Windows]\nFolder=C:\\WINDOWS\n[Drives]\nC:=@DRIVE_C@\n");
    // The profile files exist, but without Install Directory under the current version's Main key
    // the reader makes nothing, not even a program path.
    m.File("WINDOWS/nsreg.dat", Bytes("ProfileLocation\0C:\\P\0"));
    m.File("P/bookmark.htm", "");
    m.File("P/prefs.js", "");
    NNV4Browser nn;
    nn.Initialize();
    EXPECT_EQ(nn.GetCount(), 0);
    EXPECT_EQ(nn.GetPath(), "");
}

TEST(NNV6Browser, TwinsShareTheProfilesOfRegistryDat) {
    const std::string mozillaKeys =
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\n"
        "AppData=C:\\AppData\n"
        "[Drives]\nC:=@DRIVE_C@\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape\\7.1\\Main]\nPathToExe=/usr/bin/netscape7\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape]\nCurrentVersion=7.1\n";
    // Runs without and then with the keys for the type 3 reader. The type 4 reader's result must
    // be the same in both runs.
    for (bool with6 : {false, true}) {
        SCOPED_TRACE(with6);
        Machine m(mozillaKeys + (with6 ? "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape 6]\nCurrentVersion=6\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape 6\\6\\Main]\n"
                                         "PathToExe=C:\\N6\\netscp6.exe\n"
                                       : ""));
        // The only profile text ends with the file, without a NUL.
        m.File("AppData/Mozilla/registry.dat",
               Bytes("\0\0directory\0C:\\Data\\Mozilla\\Profiles\\default\\xk7qp2wz.slt"));
        // Both readers take the profile from the same list file under AppData, and the profile
        // name is the folder above the last one in its path.
        m.File("Data/Mozilla/Profiles/default/xk7qp2wz.slt/bookmarks.html", "");
        m.File("Data/Mozilla/Profiles/default/xk7qp2wz.slt/prefs.js", kPrefs);

        NNV6Browser v6;
        NNV7Browser v7;
        v6.Initialize();
        v7.Initialize();
        ASSERT_EQ(v7.GetCount(), 1);
        // This PathToExe is not a drive path and comes back as written.
        EXPECT_EQ(v7.GetPath(), "/usr/bin/netscape7");
        BookmarkCollection* c7 = v7.GetAt(0);
        EXPECT_EQ(c7->GetType(), 4);
        EXPECT_EQ(c7->GetTypeName(), "NNv7");
        EXPECT_EQ(c7->GetProfileName(), "default");
        EXPECT_EQ(c7->GetFavoritesPath(), m.c + "Data/Mozilla/Profiles/default/xk7qp2wz.slt/bookmarks.html");
        EXPECT_EQ(Proxy(c7), "proxy.example|8080|localhost, 127.0.0.1");
        if (!with6) {
            EXPECT_EQ(v6.GetCount(), 0);
            EXPECT_EQ(v6.GetPath(), "");
            continue;
        }
        ASSERT_EQ(v6.GetCount(), 1);
        // With the extra keys, the type 3 reader's PathToExe is a C: path mapped through the fake
        // drive, and it points at the same bookmark file as type 4.
        EXPECT_EQ(v6.GetPath(), m.c + "N6/netscp6.exe");
        EXPECT_EQ(v6.GetAt(0)->GetType(), 3);
        EXPECT_EQ(v6.GetAt(0)->GetFavoritesPath(), c7->GetFavoritesPath());
        EXPECT_EQ(v6.GetAt(0)->GetProfileName(), "default");
    }
}

TEST(Opera6Browser, ProxyFromOpera6Ini) {
    struct Row {
        const char* proxy;  // the "[Proxy]" section
        const char* expected;
    } rows[] = {
        {"Use HTTP=1\nHTTP Server=op.example:3128\n", "op.example|3128|"},
        {"Use HTTP=1\nHTTP Server=op.example\n", "op.example||"},
        {"Use HTTP=0\nHTTP Server=op.example:3128\n", "||"},
        {"Use HTTP=1\nHTTP Server=h:1\nNo Proxy Servers Check=1\nNo Proxy Servers=a;b\n", "h|1|a;b"},
        {"No Proxy Servers Check=0\nNo Proxy Servers=a;b\n", "||"},
        {"", "||"},
    };
    // Each row is a fresh machine and ini file. The server value is split at the colon into host
    // and port, a missing port stays empty, Use HTTP=0 drops the server, and the bypass list is
    // kept when its check key is 1.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.proxy);
        Machine m("[HKEY_CURRENT_USER\\Software\\Opera Software]\nLast Directory=C:\\Opera\n[Drives]\nC:=@DRIVE_C@\n");
        // The first lines end in CR LF and the proxy rows in LF alone, so both line ends are read.
        m.File("Opera/opera6.ini",
               std::string("[User Prefs]\r\nHot List File Ver2=C:\\Opera\\opera6.adr\r\n[Proxy]\r\n") + r.proxy);
        Opera6Browser opera;
        opera.Initialize();
        // The program is Last Directory, mapped through the fake drive, plus the program file
        // name. The favorites path is the Hot List File Ver2 value, mapped the same way.
        EXPECT_EQ(opera.GetPath(), m.c + "Opera/Opera6.exe");
        ASSERT_EQ(opera.GetCount(), 1);
        EXPECT_EQ(opera.GetAt(0)->GetFavoritesPath(), m.c + "Opera/opera6.adr");
        EXPECT_EQ(Proxy(opera.GetAt(0)), r.expected);
    }
    // No opera6.ini: the collection is still made, empty.
    Machine m("[HKEY_CURRENT_USER\\Software\\Opera Software]\nLast Directory=/nowhere\n");
    Opera6Browser opera;
    opera.Initialize();
    // Without the ini file the reader still makes one collection, with an empty favorites path,
    // from which Load reads no entries.
    ASSERT_EQ(opera.GetCount(), 1);
    EXPECT_EQ(opera.GetAt(0)->GetFavoritesPath(), "");
    EXPECT_EQ(opera.Load(opera.GetAt(0)->GetFavoritesPath(), opera.GetAt(0)), 0);
}

TEST(Browsers, OneRegistryFileNamesAllFive) {
    // One fixture registry names all five programs, and the files written below give each reader
    // exactly one profile to load.
    Machine m(ReadFileBytes(vtltest::FixturePath("browsers/registry.ini")));
    ::setenv("VTLTEST_USER", "taro", 1);
    // The type 1 reader's favorites are a folder of shortcut files. This one holds a single
    // shortcut, which matches its count of 1.
    m.File("Users/taro/Favorites/News.url", "[InternetShortcut]\r\nURL=http://news.example/\r\n");
    m.File("WINDOWS/nsreg.dat", Bytes("ProfileLocation\0C:\\Program Files\\Netscape\\Users\\taro\0"));
    m.File("Program Files/Netscape/Users/taro/bookmark.htm",
           ReadFileBytes(vtltest::FixturePath("browsers/nn-read.htm")));
    m.File("Program Files/Netscape/Users/taro/prefs.js", kPrefs);
    m.File("Users/taro/Application Data/Mozilla/registry.dat",
           Bytes("directory\0C:\\Users\\taro\\Application Data\\Mozilla\\Profiles\\taro\\ab12.slt\0"));
    m.File("Users/taro/Application Data/Mozilla/Profiles/taro/ab12.slt/bookmarks.html",
           ReadFileBytes(vtltest::FixturePath("browsers/nn6-golden.html")));
    m.File("Users/taro/Application Data/Mozilla/Profiles/taro/ab12.slt/prefs.js", "");
    m.File("Program Files/Opera/opera6.ini", "[User Prefs]\nHot List File Ver2=C:\\Program Files\\Opera\\hot.adr\n");
    m.File("Program Files/Opera/hot.adr", ReadFileBytes(vtltest::FixturePath("browsers/opera-read.adr")));

    MSBrowser ie;
    NNV4Browser v4;
    NNV6Browser v6;
    NNV7Browser v7;
    Opera6Browser opera;
    struct Row {
        Browser* browser;
        const char* typeName;
        std::string program;
        int entries;
    } rows[] = {
        {&ie, "I.E.", m.c + "Program Files/Internet Explorer/IEXPLORE.EXE", 1},
        {&v4, "NNv4", m.c + "Program Files/Netscape/Communicator/Program/netscape.exe", 8},
        {&v6, "NNv6", m.c + "Program Files/Netscape/Netscape 6/netscp6.exe", 4},
        {&v7, "NNv7", m.c + "Program Files/Netscape/Netscape/Netscp.exe", 4},
        {&opera, "Opera6", m.c + "Program Files/Opera/Opera6.exe", 7},
    };
    std::string user;
    // The type 1 and type 5 readers name their profile after the user name the platform reports,
    // while the others name theirs after the profile folder.
    ASSERT_TRUE(plat::GetUserName(&user));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typeName);
        r.browser->Initialize();
        EXPECT_EQ(r.browser->GetPath(), r.program);
        ASSERT_EQ(r.browser->GetCount(), 1);
        BookmarkCollection* c = r.browser->GetAt(0);
        EXPECT_EQ(c->GetTypeName(), r.typeName);
        EXPECT_EQ(c->GetProfileName(), std::string(r.typeName) == "I.E." || std::string(r.typeName) == "Opera6"
                                           ? user
                                           : std::string("taro"));
        // Load returns the number of entries it read from the fixture bookmark file given to that
        // reader.
        EXPECT_EQ(r.browser->Load(c->GetFavoritesPath(), c), r.entries);
    }
    EXPECT_EQ(ie.GetAt(0)->GetFavoritesPath(), m.c + "Users/taro/Favorites");
    // The type 1 proxy comes from the fixture registry, and the type 2 one from kPrefs.
    EXPECT_EQ(Proxy(ie.GetAt(0)), "ie-proxy.example|8080|<local>");
    EXPECT_EQ(Proxy(v4.GetAt(0)), "proxy.example|8080|localhost, 127.0.0.1");
    ::unsetenv("VTLTEST_USER");
}

}  // namespace
