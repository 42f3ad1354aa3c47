/*
 * Tests MSBrowser, the "I.E." browser type, against files on disk. Initialize, GetIEProxy,
 * GetIEPath and the free function GetUserShellFolder take their values from a registry.ini in the
 * working folder, whose sections stand for registry keys and whose [Drives] section maps a drive
 * letter to a directory. Load walks a favorites folder depth first into a BookmarkCollection, one
 * entry per folder and per shortcut file that holds an accepted URL, and returns how many entries
 * it added. Save writes one "title .url" file per URL entry under an output folder, creating
 * subfolders for folder entries, and returns the number of files. Boxes records message box texts,
 * bmtest::Entry builds entries and Describe turns a collection into the strings the tests compare.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "BookmarkCollection.h"
#include "MSBrowser.h"
#include "platform/files.h"
#include "platform/window_seams.h"
#include "bookmark_test_util.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::WriteFileBytes;

namespace {

using bmtest::Describe;
using bmtest::Entry;

// Captures every message box text while in scope and answers each with IDOK; the destructor
// removes the handler so later tests see the default.
struct Boxes {
    std::vector<std::string> texts;
    Boxes() {
        // Only the text is kept; the caption and the style flags are ignored.
        plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, UINT) {
            texts.push_back(text);
            return IDOK;
        });
    }
    ~Boxes() { plat::SetMessageBoxHandler(nullptr); }
};

// "url|title|folder path|parent|level" for each entry.

TEST(MSBrowser, WithoutRegistryFileOneEmptyCollectionIsMade) {
    vtltest::WorkingFolder wf;
    MSBrowser ie;
    ie.Initialize();
    // Without a registry.ini Initialize still yields exactly one collection, with empty favorites
    // path, program path and proxy.
    ASSERT_EQ(ie.GetCount(), 1);
    BookmarkCollection* c = ie.GetAt(0);
    EXPECT_EQ(c->GetType(), 1);
    EXPECT_EQ(c->GetTypeName(), "I.E.");
    EXPECT_EQ(c->GetFavoritesPath(), "");
    EXPECT_EQ(ie.GetPath(), "");
    std::string s, p, b;
    c->GetProxy(s, p, b);
    EXPECT_EQ(s + p + b, "");
    // Loading from the empty favorites path adds nothing and returns 0.
    EXPECT_EQ(ie.Load(c->GetFavoritesPath(), c), 0);
}

TEST(MSBrowser, ProxyServerValues) {
    struct Row {
        const char* lines;  // values of the Internet Settings key
        const char* server;
        const char* port;
        const char* bypass;
    } rows[] = {
        {"ProxyServer=proxy.example:8080\n", "proxy.example", "8080", ""},
        {"ProxyServer=ftp=f:21;http=h.example:3128;https=s:443\nProxyOverride=<local>\n", "h.example", "3128",
         "<local>"},
        {"ProxyServer=http=h.example\n", "h.example", "", ""},
        {"ProxyServer=ftp=f:21;gopher=g:70\n", "", "", ""},  // no HTTP proxy among them
        {"ProxyOverride=*.local\n", "", "", "*.local"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lines);
        vtltest::WorkingFolder wf;
        WriteFileBytes(wf.file("registry.ini"),
                       std::string("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                                   "Settings]\n") +
                           r.lines);
        MSBrowser ie;
        BookmarkCollection c;
        // Preset values show that every field is overwritten, with an empty string where the
        // settings give nothing.
        c.SetProxy("old", "1", "old");
        ie.GetIEProxy(&c);
        std::string s, p, b;
        c.GetProxy(s, p, b);
        // "host:port" splits at the colon; in a per-protocol list only the "http=" entry is used,
        // and with no such entry server and port are empty.
        EXPECT_EQ(s, r.server);
        EXPECT_EQ(p, r.port);
        EXPECT_EQ(b, r.bypass);
    }
}

TEST(MSBrowser, ShellFolderAndProgramPath) {
    vtltest::WorkingFolder wf;
    ::setenv("VTLTEST_USERPROFILE", "C:\\Users\\taro", 1);
    // "%vtltest_userprofile%\Favorites" becomes "C:\Users\taro\Favorites", then [Drives] maps "C:"
    // to "/srv/c" and backslashes become slashes: "/srv/c/Users/taro/Favorites".
    WriteFileBytes(wf.file("registry.ini"),
                   "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\n"
                   "Favorites=%vtltest_userprofile%\\Favorites\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\IE Setup\\Setup]\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\IE4\\Setup]\n"
                   "Path=C:\\IE4\n"
                   "[Drives]\n"
                   "C=/srv/c\n");
    // Preset to "x" so that the empty result below shows the value was cleared.
    std::string path = "x";
    EXPECT_TRUE(GetUserShellFolder(path, "Favorites"));
    EXPECT_EQ(path, "/srv/c/Users/taro/Favorites");
    // The key exists but holds no "AppData" value: the call succeeds with an empty path.
    EXPECT_TRUE(GetUserShellFolder(path, "AppData"));  // key there, value missing
    EXPECT_EQ(path, "");

    MSBrowser ie;
    std::string program = "x";
    ie.GetIEPath(program);
    EXPECT_EQ(program, "");  // the first key opens: its missing value does not lead to the second

    // With only the second key present its Path is used, with "/IEXPLORE.EXE" appended.
    WriteFileBytes(wf.file("registry.ini"), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\IE4\\Setup]\nPath=/opt/ie\n");
    ie.GetIEPath(program);
    EXPECT_EQ(program, "/opt/ie/IEXPLORE.EXE");
    // Without the User Shell Folders section the lookup fails.
    EXPECT_FALSE(GetUserShellFolder(path, "Favorites"));
    ::unsetenv("VTLTEST_USERPROFILE");
}

TEST(MSBrowser, LoadReadsTheTreeDepthFirstInNameOrder) {
    vtltest::WorkingFolder wf;
    const std::string fav = wf.file("Favorites/");
    // "v1.2" is a folder, so its dot stays part of the title.
    ASSERT_TRUE(plat::MakeDirectories(fav + "Sub/v1.2"));
    WriteFileBytes(fav + "News.url", "[InternetShortcut]\r\nURL=http://news.example/\r\n");
    WriteFileBytes(fav + "a.txt", "URL=http://a.example/\n");
    // An ftp URL is not taken, so ftp.url adds no entry.
    WriteFileBytes(fav + "ftp.url", "[InternetShortcut]\r\nURL=ftp://f.example/\r\n");
    // The lower-case "url=" key is not read, so this file adds no entry.
    WriteFileBytes(fav + "lower.url", "url=http://lower.example/\r\n");
    // The first URL line holds only "http"; the entry gets the later full URL.
    WriteFileBytes(fav + "second.url", "URL=http\r\nURL=http://second.example/\r\n");
    WriteFileBytes(fav + "embedded.url", "URL=go?to=http://evil.example/\r\n");
    WriteFileBytes(fav + "Sub/日本語.url", "URL=http://jp.example/\r\n");
    WriteFileBytes(fav + "Sub/v1.2/deep.url", "URL=http://deep.example/x\r\n");
    // A link back to the parent is not followed: the listing below has no repeated entries.
    ASSERT_EQ(::symlink("..", (fav + "Sub/up").c_str()), 0);

    MSBrowser ie;
    BookmarkCollection c;
    c.AddEntry(new VTLInfo);  // emptied by the load
    // Seven entries: two folders and five shortcuts. Titles drop the extension, folder paths join
    // with backslashes, levels count from 1 at the top.
    EXPECT_EQ(ie.Load(fav, &c), 7);
    // Byte order of the names: capitals first; any file is tried, whatever
    // its extension ("a.txt").
    EXPECT_EQ(Describe(c), (std::vector<std::string>{
                               "http://news.example/|News|News||1",
                               "|Sub|Sub||1",
                               "|v1.2|Sub\\v1.2|Sub|2",
                               "http://deep.example/x|deep|Sub\\v1.2\\deep|Sub\\v1.2|3",
                               "http://jp.example/|日本語|Sub\\日本語|Sub|2",
                               "http://a.example/|a|a||1",
                               "http://second.example/|second|second||1",
                           }));
}

TEST(MSBrowser, SaveWritesShortcutsByteForByte) {
    vtltest::WorkingFolder wf;
    const std::string out = wf.file("out");
    ASSERT_TRUE(plat::MakeDirectories(out));
    BookmarkCollection c;
    // A folder entry "A" with a URL entry inside it at level 2.
    c.AddEntry(Entry("", "A", "", 1));
    c.AddEntry(Entry("http://example.com/b?x=1&y=2", "b", "A", 2));
    // An "<HR>" separator entry is not written.
    c.AddEntry(Entry("<HR>", "sep", "", 1));
    c.AddEntry(Entry("http://example.com/b?x=1&y=2", "News", "", 1));
    MSBrowser ie;
    Boxes boxes;
    // Two shortcut files; the folder and the separator are not counted.
    EXPECT_EQ(ie.Save(out, &c), 2);
    EXPECT_TRUE(boxes.texts.empty());
    const std::string golden = ReadFileBytes(vtltest::FixturePath("browsers/ie-shortcut.url"));
    // Each file is named title plus " .url"; both hold the same URL and match the fixture byte for
    // byte.
    EXPECT_EQ(ReadFileBytes(out + "/A/b .url"), golden);
    EXPECT_EQ(ReadFileBytes(out + "/News .url"), golden);
    EXPECT_FALSE(plat::PathExists(out + "/sep .url"));

    // Read back: the space before the extension is part of the title.
    BookmarkCollection back;
    // Reading back gives the folder and both shortcuts, their titles now ending in the space.
    EXPECT_EQ(ie.Load(out, &back), 3);
    EXPECT_EQ(Describe(back), (std::vector<std::string>{
                                  "|A|A||1",
                                  "http://example.com/b?x=1&y=2|b |A\\b |A|2",
                                  "http://example.com/b?x=1&y=2|News |News ||1",
                              }));
}

TEST(MSBrowser, SaveRewritesExistingTargetsAndCopiesOnlyFromARealFavoritesFolder) {
    vtltest::WorkingFolder wf;
    const std::string out = wf.file("out");
    const std::string fav = wf.file("fav");
    ASSERT_TRUE(plat::MakeDirectories(out));
    ASSERT_TRUE(plat::MakeDirectories(fav));
    // A shortcut already at the target name, holding another URL.
    WriteFileBytes(out + "/Old .url", "URL=http://stale.example/\r\n");
    // A file of the same name in the favorites folder, with bytes no shortcut writer would make.
    WriteFileBytes(fav + "/Kept .url", "source bytes");

    BookmarkCollection c;
    c.AddEntry(Entry("http://new.example/", "Old", "", 1));
    c.AddEntry(Entry("http://k.example/", "Kept", "", 1));
    MSBrowser ie;
    EXPECT_EQ(ie.Save(out, &c), 2);
    // Without a favorites path the existing file is rewritten with the entry's URL.
    EXPECT_NE(ReadFileBytes(out + "/Old .url").find("URL=http://new.example/\r\n"), std::string::npos);
    EXPECT_NE(ReadFileBytes(out + "/Kept .url").find("URL=http://k.example/"), std::string::npos);

    c.SetFavoritesPath(fav);
    // With the favorites path set, the entry's file there is copied as it stands instead of
    // written.
    EXPECT_EQ(ie.Save(out, &c), 2);
    EXPECT_EQ(ReadFileBytes(out + "/Kept .url"), "source bytes");

    // An empty favorites path must not copy from the current directory.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // Moving into fav makes any lookup relative to the current directory find "Kept .url".
    ASSERT_EQ(::chdir(fav.c_str()), 0);
    c.SetFavoritesPath("");
    EXPECT_EQ(ie.Save(out, &c), 2);
    // The directory is restored before the check so the process leaves this test where it began.
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_NE(ReadFileBytes(out + "/Kept .url").find("URL=http://k.example/"), std::string::npos);
}

TEST(MSBrowser, SaveKeepsEveryPathInsideTheOutputFolder) {
    vtltest::WorkingFolder wf;
    const std::string out = wf.file("out/inner");
    const std::string outside = wf.file("outside");
    ASSERT_TRUE(plat::MakeDirectories(out));
    ASSERT_TRUE(plat::MakeDirectories(outside));
    // A link inside the output folder that leads out of it.
    ASSERT_EQ(::symlink(outside.c_str(), (out + "/Link").c_str()), 0);

    BookmarkCollection c;
    c.AddEntry(Entry("", "..", "", 1));
    c.AddEntry(Entry("http://a.example/", "..", "..", 2));
    c.AddEntry(Entry("http://b.example/", "x/y", "", 1));
    c.AddEntry(Entry("http://c.example/", "a\\b", "", 1));
    c.AddEntry(Entry("http://d.example/", ".", "", 1));
    c.AddEntry(Entry("", "Link", "", 1));
    c.AddEntry(Entry("http://e.example/", "esc", "Link", 2));
    c.AddEntry(Entry("http://f.example/", std::string(300, 'L'), "", 1));
    c.AddEntry(Entry("http://g.example/", "last", "", 1));
    MSBrowser ie;
    // Seven URL entries, six files: "." and ".." become "-", slashes and backslashes become "-",
    // the entry under the linked "Link" folder is not written, and the 300-byte title is cut to
    // 231 bytes.
    EXPECT_EQ(ie.Save(out, &c), 6);
    EXPECT_TRUE(plat::IsRegularFile(out + "/-/- .url"));
    EXPECT_TRUE(plat::IsRegularFile(out + "/x-y .url"));
    EXPECT_TRUE(plat::IsRegularFile(out + "/a-b .url"));
    EXPECT_TRUE(plat::IsRegularFile(out + "/- .url"));
    // A title too long for a name is cut to one that can be made.
    EXPECT_TRUE(plat::IsRegularFile(out + "/" + std::string(231, 'L') + " .url"));
    EXPECT_TRUE(plat::IsRegularFile(out + "/last .url"));
    // Nothing lands in the output folder's parent or in the folder the link points to.
    EXPECT_FALSE(plat::PathExists(wf.file("out/- .url")));
    EXPECT_FALSE(plat::PathExists(outside + "/esc .url"));
}

TEST(MSBrowser, SaveMessagesForAMissingOrWrongOutputFolder) {
    vtltest::WorkingFolder wf;
    WriteFileBytes(wf.file("file"), "x");
    BookmarkCollection empty;
    BookmarkCollection one;
    one.AddEntry(Entry("http://a.example/", "a", "", 1));
    struct Row {
        BookmarkCollection* c;
        std::string folder;
        const char* message;
    } rows[] = {
        {&empty, wf.file("none"), nullptr},
        {&one, wf.file("none"), "出力先のフォルダが存在しません。"},
        {&one, wf.file("file"), "出力先はフォルダではありません。"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.folder);
        Boxes boxes;
        MSBrowser ie;
        // A missing folder and a path that is a file each give 0 and exactly one message.
        EXPECT_EQ(ie.Save(r.folder, r.c), 0);
        if (r.message) {
            EXPECT_EQ(boxes.texts, std::vector<std::string>{r.message});
        } else {
            EXPECT_TRUE(boxes.texts.empty());
        }
    }
}

}  // namespace

namespace {

// Shortcut files are INI files: their lines end as the INI engine reads them.
TEST(MSBrowser, ShortcutsWithStrayCarriageReturnsOrAByteOrderMark) {
    vtltest::WorkingFolder wf;
    const std::string fav = wf.file("Favorites/");
    ASSERT_TRUE(plat::MakeDirectories(fav));
    // Every line ends in "\r\r\n"; the stray carriage return is not part of the URL.
    WriteFileBytes(fav + "a.url", "[InternetShortcut]\r\r\nURL=http://a.example/\r\r\nModified=0\r\r\n");
    // Lone CRs end the lines, and an earlier [DEFAULT] section with its own BASEURL does not stop
    // the URL being found.
    WriteFileBytes(fav + "b.url", "[DEFAULT]\rBASEURL=http://b.example/\r[InternetShortcut]\rURL=http://b.example/\r");
    // A UTF-8 byte order mark in front of the first key does not hide it.
    WriteFileBytes(fav + "c.url", "\xEF\xBB\xBFURL=http://c.example/\r\n");
    MSBrowser ie;
    BookmarkCollection c;
    EXPECT_EQ(ie.Load(fav, &c), 3);
    EXPECT_EQ(Describe(c), (std::vector<std::string>{
                               "http://a.example/|a|a||1",
                               "http://b.example/|b|b||1",
                               "http://c.example/|c|c||1",
                           }));
}

}  // namespace

namespace {

// The URLs a tree read back holds, in the order of the walk.
std::vector<std::string> URLsOf(BookmarkCollection& c) {
    std::vector<std::string> urls;
    BOOKMARKPOS pos = c.GetHeadPosition();
    while (VTLInfo* e = c.GetNext(pos)) {
        // Folder entries are skipped; only shortcuts have URLs.
        if (!e->IsFolder()) urls.push_back(e->GetURL());
    }
    // Sorted, so the comparison does not depend on the order the load returned.
    std::sort(urls.begin(), urls.end());
    return urls;
}

// Entries that share their folder path (one title, two URLs; records of the
// database with one title) each get a shortcut, and the count is the number
// of files there are.
TEST(MSBrowser, SaveGivesEveryEntryAFileOfItsOwn) {
    struct Row {
        const char* what;
        std::vector<std::vector<std::string>> entries;  // url, title, parent
        std::vector<std::string> files;                 // relative to the output folder
    } rows[] = {
        {"two URLs under one title",
         {{"http://a.example/1", "a", ""}, {"http://a.example/2", "a", ""}},
         {"a .url", "a (2) .url"}},
        {"three in a folder, and a title that is already a second name",
         {{"", "F", ""},
          {"http://f.example/1", "x", "F"},
          {"http://f.example/2", "x (2)", "F"},
          {"http://f.example/3", "x", "F"},
          {"http://f.example/4", "x", "F"}},
         {"F/x .url", "F/x (2) .url", "F/x (3) .url", "F/x (4) .url"}},
        {"records of the database alone, one Japanese title",
         {{"", "Vantelo Only", ""},
          {"http://j.example/1", "日本語のページ", "Vantelo Only"},
          {"http://j.example/2", "日本語のページ", "Vantelo Only"}},
         {"Vantelo Only/日本語のページ .url", "Vantelo Only/日本語のページ (2) .url"}},
        {"one title in two folders is no clash",
         {{"", "A", ""}, {"", "B", ""}, {"http://x.example/a", "t", "A"}, {"http://x.example/b", "t", "B"}},
         {"A/t .url", "B/t .url"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        vtltest::WorkingFolder wf;
        const std::string out = wf.file("out");
        ASSERT_TRUE(plat::MakeDirectories(out));
        BookmarkCollection c;
        std::vector<std::string> urls;
        for (const auto& e : r.entries) {
            // An entry with a parent sits at level 2, one without at level 1.
            const int level = e[2].empty() ? 1 : 2;
            c.AddEntry(Entry(e[0], e[1], e[2], level));
            // Only URL entries are expected back; folders have none.
            if (!e[0].empty()) urls.push_back(e[0]);
        }
        std::sort(urls.begin(), urls.end());
        MSBrowser ie;
        // A second run into the same folder rewrites the same names.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            // The returned count equals the number of files listed for the row, on both runs.
            EXPECT_EQ(ie.Save(out, &c), static_cast<int>(r.files.size()));
            for (const std::string& file : r.files) EXPECT_TRUE(plat::IsRegularFile(out + "/" + file)) << file;
            BookmarkCollection back;
            ie.Load(out, &back);
            // Every URL is read back once, so no entry's file overwrote another's.
            EXPECT_EQ(URLsOf(back), urls);
        }
    }
}

// Shortcut files made on this system are UTF-8; their URL is the same as the
// one a Shift_JIS file holds, and goes through a save and load unchanged.
// A title longer than a file name may be (255 bytes, and the names are
// UTF-8 on the disk: 3 bytes for most Japanese characters) still gives its
// entry a shortcut, and so does a folder of such a name.
TEST(MSBrowser, TitlesLongerThanAFileNameStillGiveEveryEntryItsShortcut) {
    std::string kanji;
    // 120 characters, 360 bytes as a UTF-8 name, more than a file name may hold.
    for (int i = 0; i < 120; ++i) kanji += "あ";
    std::string folder;
    for (int i = 0; i < 100; ++i) folder += "フ";
    const std::string ascii(300, 'x');
    vtltest::WorkingFolder wf;
    const std::string out = wf.file("out");
    ASSERT_TRUE(plat::MakeDirectories(out));
    BookmarkCollection c;
    c.AddEntry(Entry("http://l.example/1", kanji, "", 1));
    // A second entry with the same long title, so the cut names must still differ.
    c.AddEntry(Entry("http://l.example/2", kanji, "", 1));
    c.AddEntry(Entry("http://l.example/3", ascii, "", 1));
    c.AddEntry(Entry("", folder, "", 1));
    // A long title inside a folder whose own name is too long as well.
    c.AddEntry(Entry("http://l.example/4", kanji, folder, 2));
    const std::vector<std::string> urls = {"http://l.example/1", "http://l.example/2", "http://l.example/3",
                                           "http://l.example/4"};
    MSBrowser ie;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(ie.Save(out, &c), 4);
        BookmarkCollection back;
        ie.Load(out, &back);
        EXPECT_EQ(URLsOf(back), urls);
    }
}

TEST(MSBrowser, ShortcutsInUTF8AndShiftJISGiveTheSameURL) {
    const std::string url = "http://example.jp/日本語/ページ?q=検索";  // Shift_JIS
    // The same URL as explicit UTF-8 bytes.
    const std::string utf8 = "http://example.jp/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/"
                             "\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8?q=\xE6\xA4\x9C\xE7\xB4\xA2";
    vtltest::WorkingFolder wf;
    const std::string fav = wf.file("Favorites/");
    ASSERT_TRUE(plat::MakeDirectories(fav));
    WriteFileBytes(fav + "s.url", "[InternetShortcut]\r\nURL=" + url + "\r\n");
    // LF line endings and an extra key after the URL.
    WriteFileBytes(fav + "u.url", "[InternetShortcut]\nURL=" + utf8 + "\nIconIndex=0\n");
    // UTF-8 with a byte order mark in front of the section.
    WriteFileBytes(fav + "b.url", "\xEF\xBB\xBF[InternetShortcut]\nURL=" + utf8 + "\n");
    WriteFileBytes(fav + "a.url", "[InternetShortcut]\nURL=http://ascii.example/\n");
    MSBrowser ie;
    BookmarkCollection c;
    EXPECT_EQ(ie.Load(fav, &c), 4);
    // The three Japanese files give the one Shift_JIS URL; entries come in name order a, b, s, u.
    EXPECT_EQ(Describe(c), (std::vector<std::string>{
                               "http://ascii.example/|a|a||1",
                               url + "|b|b||1",
                               url + "|s|s||1",
                               url + "|u|u||1",
                           }));

    const std::string out = wf.file("out");
    ASSERT_TRUE(plat::MakeDirectories(out));
    // Saving the four entries writes four files, which then read back as before.
    EXPECT_EQ(ie.Save(out, &c), 4);
    BookmarkCollection back;
    ie.Load(out, &back);
    EXPECT_EQ(URLsOf(back), (std::vector<std::string>{"http://ascii.example/", url, url, url}));
}

TEST(MSBrowser, AShiftJISShortcutThatLooksLikeUTF8KeepsItsURL) {
    // Shift_JIS bytes that also pass as UTF-8 sequences: a half-width kana
    // pair read as a two-byte character ("ﾄｲ" is C4 B2, "ﾀｱ" the overlong
    // C0 B1). Neither is text of UTF-8 that Shift_JIS can hold, so the file
    // is Shift_JIS and its URL is taken as it stands.
    const std::vector<std::string> urls = {
        "http://example.jp/ﾄｲ/",
        "http://example.jp/ﾀｱ/",
        "http://example.jp/?q=ﾄｲ",
    };
    for (const std::string& url : urls) {
        // A fresh folder for each URL, so every load sees a single file.
        vtltest::WorkingFolder wf;
        const std::string fav = wf.file("Favorites/");
        ASSERT_TRUE(plat::MakeDirectories(fav));
        WriteFileBytes(fav + "s.url", "[InternetShortcut]\r\nURL=" + url + "\r\n");
        MSBrowser ie;
        BookmarkCollection c;
        // The shortcut is read and its URL is kept exactly as written.
        EXPECT_EQ(ie.Load(fav, &c), 1) << url;
        EXPECT_EQ(URLsOf(c), (std::vector<std::string>{url})) << url;
    }
}

}  // namespace
