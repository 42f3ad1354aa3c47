/*
 * Tests how Opera6Browser reads Opera hot lists into a BookmarkCollection and writes a collection
 * back out. Each test gets an .adr file from a fixture, from an embedded text given chosen line
 * ends, or from a string built in place. It then calls Load or Save and checks the returned count
 * against the expected number of entries. Read results are compared row by row through Describe,
 * whose expected rows put the URL first, the level last and the enclosing folder path just before
 * it. Written files are compared byte for byte with a golden file, or read back to check the tree
 * survives.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BookmarkCollection.h"
#include "NNV4Browser.h"
#include "Log.h"
#include "Opera6Browser.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "bookmark_test_util.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::WriteFileBytes;

namespace {

using bmtest::Describe;
using bmtest::Entry;
using bmtest::TestClock;

// The fixture yields seven rows, and Load's return value must equal that count of entries added.
TEST(Opera6Browser, ReadsBlocksByTheKeysAtTheStartOfTheirLines) {
    Opera6Browser opera;
    BookmarkCollection c;
    // Load's return is the number of entries placed in c.
    EXPECT_EQ(opera.Load(vtltest::FixturePath("browsers/opera-read.adr"), &c), 7);
    EXPECT_EQ(Describe(c), (std::vector<std::string>{
                               "http://top.example/|Top|Top||1",
                               "|日本語フォルダ|日本語フォルダ||1",
                               // "NAME=" inside the URL is no name line.
                               "http://a.example/?NAME=fake|Real name|日本語フォルダ\\Real name|日本語フォルダ|2",
                               // A block ends at the next "#URL" without swallowing it.
                               "http://b.example/|Indented|日本語フォルダ\\Indented|日本語フォルダ|2",
                               // A nameless folder's contents stay in the enclosing folder, and
                               // its "-" closes only itself.
                               "http://c.example/|In nameless|日本語フォルダ\\In nameless|日本語フォルダ|2",
                               "http://d.example/|After nameless|日本語フォルダ\\After nameless|日本語フォルダ|2",
                               "http://last.example/|Last|Last||1",
                           }));
}

// The later versions' blocks: an "ID=" right after "#URL"/"#FOLDER", keys
// before and after the name and the URL, "#SEPERATOR" blocks and a trash
// folder. Written with "\n"; each row chooses its line end.
const char kLaterWithIds[] =
    u8"Opera Hotlist version 2.0\n"
    u8"Options: encoding = utf8, version=3\n"
    u8"\n"
    u8"#FOLDER\n"
    u8"\tID=1\n"
    u8"\tNAME=ニュース\n"
    u8"\tCREATED=1100000000\n"
    u8"\tEXPANDED=YES\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=2\n"
    u8"\tNAME=新聞\n"
    u8"\tURL=http://news.example/\n"
    u8"\tCREATED=1100000000\n"
    u8"\tVISITED=1100000100\n"
    u8"\n"
    u8"#FOLDER\n"
    u8"\tID=3\n"
    u8"\tNAME=海外\n"
    u8"\tCREATED=1100000000\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=4\n"
    u8"\tNAME=Новости\n"
    u8"\tURL=http://ru.example/\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=5\n"
    u8"\tNAME=中文书签\n"
    u8"\tURL=http://cn.example/\n"
    u8"\n"
    u8"-\n"
    u8"\n"
    u8"-\n"
    u8"\n"
    u8"#URL\n"
    u8"  ID=6\n"
    u8"\tNAME=Top\n"
    u8"\tURL=http://top.example/\n"
    u8"\tICONFILE=top.ico\n"
    u8"\n";

// Covers keys a URL block can carry besides NAME and URL, some placed before the name and some
// after it. It also has "#SEPERATOR" blocks, a nameless folder and three nested folders closed by
// three "-" lines in a row. A trash folder holding a named folder and a nameless one must take all
// of its own "-" lines with it, so "After the trash" lands back at level 1.
const char kLaterWithAllKeys[] =
    u8"Opera Hotlist version 2.0\n"
    u8"Options: encoding = utf8, version=3\n"
    u8"\n"
    u8"#FOLDER\n"
    u8"\tID=10\n"
    u8"\tUNIQUEID=0A1B2C3D4E5F60718293A4B5C6D7E8F9\n"
    u8"\tNAME=仕事\n"
    u8"\tCREATED=1200000000\n"
    u8"\tEXPANDED=YES\n"
    u8"\tON PERSONALBAR=YES\n"
    u8"\tPERSONALBAR_POS=0\n"
    u8"\tDELETABLE=YES\n"
    u8"\tMOVE_IS_COPY=NO\n"
    u8"\tSEPARATOR_ALLOWED=YES\n"
    u8"\tACTIVE=YES\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=11\n"
    u8"\tUNIQUEID=1A1B2C3D4E5F60718293A4B5C6D7E8F9\n"
    u8"\tPARTNERID=partner\n"
    u8"\tSHORT NAME=nippo\n"
    u8"\tDISPLAY URL=http://display.example/\n"
    u8"\tNAME=日報\n"
    u8"\tURL=http://report.example/\n"
    u8"\tDISPLAY URL=http://shown.example/\n"
    u8"\tTARGET=_blank\n"
    u8"\tCREATED=1200000000\n"
    u8"\tVISITED=0\n"
    u8"\tICONFILE=report.ico\n"
    u8"\tON PERSONALBAR=NO\n"
    u8"\n"
    u8"#SEPERATOR\n"
    u8"\tID=12\n"
    u8"\tUNIQUEID=2A1B2C3D4E5F60718293A4B5C6D7E8F9\n"
    u8"\n"
    u8"#FOLDER\n"
    u8"\tID=13\n"
    u8"\tCREATED=1200000000\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=14\n"
    u8"\tNAME=名前のないフォルダの中\n"
    u8"\tURL=http://nameless.example/\n"
    u8"\n"
    u8"-\n"
    u8"\n"
    u8"#FOLDER\n"
    u8"\tID=15\n"
    u8"\tNAME=深い\n"
    u8"\n"
    u8"#FOLDER\n"
    u8"\tID=16\n"
    u8"\tNAME=もっと深い\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=17\n"
    u8"\tNAME=底\n"
    u8"\tURL=http://bottom.example/\n"
    u8"\n"
    u8"-\n"
    u8"\n"
    u8"-\n"
    u8"\n"
    u8"-\n"
    u8"\n"
    u8"#SEPERATOR\n"
    u8"\tID=18\n"
    u8"\n"
    u8"#FOLDER\n"
    u8"\tID=20\n"
    u8"\tNAME=ごみ箱\n"
    u8"\tTRASH FOLDER=YES\n"
    u8"\tDELETABLE=NO\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=21\n"
    u8"\tNAME=消したページ\n"
    u8"\tURL=http://deleted.example/\n"
    u8"\n"
    u8"#FOLDER\n"
    u8"\tID=22\n"
    u8"\tNAME=消したフォルダ\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=23\n"
    u8"\tNAME=消したフォルダの中\n"
    u8"\tURL=http://deleted-inside.example/\n"
    u8"\n"
    u8"-\n"
    u8"\n"
    u8"#FOLDER\n"
    u8"\tID=24\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=25\n"
    u8"\tNAME=消した名前のないフォルダの中\n"
    u8"\tURL=http://deleted-nameless.example/\n"
    u8"\n"
    u8"-\n"
    u8"\n"
    u8"-\n"
    u8"\n"
    u8"#URL\n"
    u8"\tID=30\n"
    u8"\tNAME=After the trash\n"
    u8"\tURL=http://after.example/\n"
    u8"\n";

// Replaces every '\n' with end and copies every other byte unchanged, so one text gives its CR LF,
// LF and CR forms; for example "a\nb" with "\r\n" becomes "a\r\nb".
std::string WithLineEnds(const std::string& text, const std::string& end) {
    std::string out;
    for (char ch : text) {
        if (ch == '\n')
            out += end;
        else
            out += ch;
    }
    return out;
}

TEST(Opera6Browser, ReadsTheHotListsOfTheLaterVersions) {
    // The two-space indent before ID=6 must still be accepted, and the two "-" lines close 海外 then
    // ニュース, so Top comes back at level 1.
    const std::vector<std::string> withIds = {
        "|ニュース|ニュース||1",
        "http://news.example/|新聞|ニュース\\新聞|ニュース|2",
        "|海外|ニュース\\海外|ニュース|2",
        "http://ru.example/|Новости|ニュース\\海外\\Новости|ニュース\\海外|3",
        // Characters that Shift_JIS lacks become "?".
        "http://cn.example/|中文??|ニュース\\海外\\中文??|ニュース\\海外|3",
        "http://top.example/|Top|Top||1",
    };
    // Seven rows: separator blocks and everything inside the trash folder add none.
    const std::vector<std::string> withAllKeys = {
        "|仕事|仕事||1",
        // "SHORT NAME=" and "DISPLAY URL=" are neither its name nor its URL.
        "http://report.example/|日報|仕事\\日報|仕事|2",
        // A nameless folder's contents stay in the enclosing folder.
        "http://nameless.example/|名前のないフォルダの中|仕事\\名前のないフォルダの中|仕事|2",
        "|深い|仕事\\深い|仕事|2",
        "|もっと深い|仕事\\深い\\もっと深い|仕事\\深い|3",
        "http://bottom.example/|底|仕事\\深い\\もっと深い\\底|仕事\\深い\\もっと深い|4",
        // Nothing of the trash folder; its "-" closes it and nothing more.
        "http://after.example/|After the trash|After the trash||1",
    };
    // The UTF-8 byte-order mark, put before the header line to check that the reader still
    // recognises the list.
    const std::string bom = "\xEF\xBB\xBF";
    // entries points at one of the two shared expectation vectors, so several line-end variants
    // check against the same rows.
    const struct Row {
        std::string name;
        std::string bytes;
        const std::vector<std::string>* entries;
    } rows[] = {
        {"ids, CR LF", WithLineEnds(kLaterWithIds, "\r\n"), &withIds},
        {"ids, LF", WithLineEnds(kLaterWithIds, "\n"), &withIds},
        {"ids, CR", WithLineEnds(kLaterWithIds, "\r"), &withIds},
        {"ids, LF after a byte-order mark", bom + WithLineEnds(kLaterWithIds, "\n"), &withIds},
        {"ids, CR LF after a byte-order mark", bom + WithLineEnds(kLaterWithIds, "\r\n"), &withIds},
        {"all keys, CR LF", WithLineEnds(kLaterWithAllKeys, "\r\n"), &withAllKeys},
        {"all keys, LF", WithLineEnds(kLaterWithAllKeys, "\n"), &withAllKeys},
        {"all keys, CR", WithLineEnds(kLaterWithAllKeys, "\r"), &withAllKeys},
        {"all keys, LF after a byte-order mark", bom + WithLineEnds(kLaterWithAllKeys, "\n"), &withAllKeys},
    };
    // One temporary folder serves every row; each row overwrites the same later.adr before loading
    // it.
    vtltest::TempDir dir;
    for (const Row& row : rows) {
        // Labels any failure with the row's name, since all variants run inside one test.
        SCOPED_TRACE(row.name);
        WriteFileBytes(dir.file("later.adr"), row.bytes);
        // A fresh reader and collection for each row, so nothing read by an earlier variant can
        // reach the next comparison.
        Opera6Browser opera;
        BookmarkCollection c;
        // The expected count is the size of that row's expectation vector, so the count and the
        // rows are checked together.
        EXPECT_EQ(opera.Load(dir.file("later.adr"), &c), static_cast<int>(row.entries->size()));
        EXPECT_EQ(Describe(c), *row.entries);
    }
}

TEST(Opera6Browser, TheTrashFolderIsLoggedAndSkippedWherever) {
    vtltest::WorkingFolder folder;
    // A trash folder inside another folder, its "TRASH FOLDER=" before its
    // name, and a block that ends at the next one without an empty line.
    const std::string list = WithLineEnds(u8"Opera Hotlist version 2.0\n\n"
                                          u8"#FOLDER\n\tID=1\n\tNAME=外\n\n"
                                          u8"#FOLDER\n\tID=2\n\tTRASH FOLDER=YES\n\tNAME=Trash\n"
                                          u8"#URL\n\tID=3\n\tNAME=gone\n\tURL=http://gone.example/\n\n"
                                          u8"-\n\n"
                                          u8"#URL\n\tID=4\n\tNAME=kept\n\tURL=http://kept.example/\n\n"
                                          u8"-\n\n"
                                          u8"#URL\n\tID=5\n\tNAME=top\n\tURL=http://top.example/\n\n",
                                          "\n");
    WriteFileBytes(folder.file("trash.adr"), list);
    Opera6Browser opera;
    BookmarkCollection c;
    // Three entries: 外, kept and top; neither the trash folder nor "gone" is counted.
    EXPECT_EQ(opera.Load(folder.file("trash.adr"), &c), 3);
    EXPECT_EQ(Describe(c), (std::vector<std::string>{
                               "|外|外||1",
                               "http://kept.example/|kept|外\\kept|外|2",
                               "http://top.example/|top|top||1",
                           }));
    // The skipped folder must be reported in the log file, with its name in brackets at the end of
    // the message.
    EXPECT_NE(ReadFileBytes(GetLogFileName()).find("Opera6Browser::make_vtlinfo ごみ箱のフォルダとその中身は読みません。[Trash]"),
              std::string::npos);
}

TEST(Opera6Browser, UnreadableFilesGiveNothingAndLfEndsALine) {
    vtltest::TempDir dir;
    Opera6Browser opera;
    BookmarkCollection c;
    // Filling c first makes the next check meaningful: a failed load must leave c empty, not keep
    // the earlier entries.
    ASSERT_GT(opera.Load(vtltest::FixturePath("browsers/opera-read.adr"), &c), 0);
    // A missing file gives 0 and clears the collection.
    EXPECT_EQ(opera.Load(dir.file("none.adr"), &c), 0);
    EXPECT_EQ(c.GetCount(), 0);

    WriteFileBytes(dir.file("empty.adr"), "");
    // An empty file and an empty path both give 0 as well.
    EXPECT_EQ(opera.Load(dir.file("empty.adr"), &c), 0);
    EXPECT_EQ(opera.Load("", &c), 0);

    // LF-only line ends and a block without an ID line still give one entry.
    WriteFileBytes(dir.file("lf.adr"), "Opera Hotlist version 2.0\n\n#URL\n\tNAME=a\n\tURL=http://a/\n\n");
    EXPECT_EQ(opera.Load(dir.file("lf.adr"), &c), 1);
    EXPECT_EQ(Describe(c), (std::vector<std::string>{"http://a/|a|a||1"}));
}

TEST(Opera6Browser, WriterMatchesTheGoldenHotList) {
    // A fixed test clock keeps the written bytes comparable with the golden file from run to run.
    TestClock clock(4102444800);
    vtltest::TempDir dir;
    BookmarkCollection c;
    c.AddEntry(Entry("", "フォルダ", "", 1));
    c.AddEntry(Entry("http://a.example/?x=1&y=2", "エー", "フォルダ", 2));
    // A separator row: it writes no block of its own.
    c.AddEntry(Entry("<HR>", "", "フォルダ", 2));
    c.AddEntry(Entry("", "空", "フォルダ", 2));
    c.AddEntry(Entry("http://b.example/", "ビー", "", 1));
    Opera6Browser opera;
    // Five entries go in but Save returns 4, since the "<HR>" separator is not written.
    EXPECT_EQ(opera.Save(dir.file("out.adr"), &c), 4);
    // Compared in hex form, so a mismatch shows as a difference in byte values.
    EXPECT_EQ(vtltest::Hex(ReadFileBytes(dir.file("out.adr"))),
              vtltest::Hex(ReadFileBytes(vtltest::FixturePath("browsers/opera-golden.adr"))));

    // The same tree one level lower (as a Netscape page gives it) writes the
    // same blocks.
    BookmarkCollection lower;
    // Copies every entry one level deeper, as a Netscape page would give the same tree.
    BOOKMARKPOS pos = c.GetHeadPosition();
    while (VTLInfo* e = c.GetNext(pos)) {
        VTLInfo* copy = new VTLInfo(*e);
        copy->SetLevel(e->GetLevel() + 1);
        lower.AddEntry(copy);
    }
    EXPECT_EQ(opera.Save(dir.file("lower.adr"), &lower), 4);
    // The lower tree must produce exactly the same bytes, so the writer does not depend on the
    // starting level.
    EXPECT_EQ(ReadFileBytes(dir.file("lower.adr")), ReadFileBytes(dir.file("out.adr")));

    // The target's folder does not exist, so Save writes nothing and returns 0.
    EXPECT_EQ(opera.Save(dir.file("none/x.adr"), &c), 0);
}

TEST(Opera6Browser, ASeparatorWritesNoBlockButStillClosesTheFoldersAboveItsLevel) {
    vtltest::TempDir dir;
    BookmarkCollection c;
    c.AddEntry(Entry("", "F", "", 1));
    c.AddEntry(Entry("http://a.example/", "a", "F", 2));
    // At level 1 the separator closes F before b is written, so b, though at level 2, comes back
    // outside F.
    c.AddEntry(Entry("<HR>", "", "", 1));  // ends F, as it does in the Netscape page
    c.AddEntry(Entry("http://b.example/", "b", "", 2));
    Opera6Browser opera;
    // Three of the four entries are written; the separator is not counted.
    EXPECT_EQ(opera.Save(dir.file("sep.adr"), &c), 3);
    const std::string bytes = ReadFileBytes(dir.file("sep.adr"));
    // The separator's "<HR>" marker must not appear anywhere in the written file.
    EXPECT_EQ(bytes.find("<HR>"), std::string::npos);
    BookmarkCollection back;
    EXPECT_EQ(opera.Load(dir.file("sep.adr"), &back), 3);
    // Read back, names and URLs carry the writer's trailing blank and b sits at level 1 with no
    // folder.
    EXPECT_EQ(Describe(back), (std::vector<std::string>{
                                  "|F |F ||1",
                                  "http://a.example/ |a |F \\a |F |2",
                                  "http://b.example/ |b |b ||1",
                              }));
}

TEST(Opera6Browser, WriteThenReadKeepsTheTree) {
    vtltest::TempDir dir;
    NNV4Browser nn;
    BookmarkCollection fromPage;
    // The Netscape page is the source tree; its eight entries must all be written and all read
    // back.
    ASSERT_EQ(nn.Load(vtltest::FixturePath("browsers/nn-read.htm"), &fromPage), 8);
    Opera6Browser opera;
    ASSERT_EQ(opera.Save(dir.file("rt.adr"), &fromPage), 8);
    BookmarkCollection back;
    EXPECT_EQ(opera.Load(dir.file("rt.adr"), &back), 8);
    // Levels start at 1 instead of 2; titles and URLs end with the writer's
    // blank; the paths are rebuilt from the titles.
    const std::vector<std::string> got = Describe(back);
    // Checking the size first keeps the indexed checks below within the vector.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "http://sjis.example/ |日本語のタイトル |日本語のタイトル ||1");
    EXPECT_EQ(got[4], "|Folder & Co |Folder & Co ||1");
    EXPECT_EQ(got[5], "http://in.example/a?b=1&c=2 |In <1> 'q' \" |Folder & Co \\In <1> 'q' \" |Folder & Co |2");
    // Its level (4) is deeper than the open folder's, so the folder holds it.
    EXPECT_EQ(got[6], "http://deep.example/ |deep |Folder & Co \\deep |Folder & Co |2");
    EXPECT_EQ(got[7], "http://bare.example/x |bare |bare ||1");
}

// 300 nested folders, each with a name but no ID, then one URL at the bottom and 300 "-" lines to
// close them all.
TEST(Opera6Browser, DeepFoldersAreReadFlat) {
    vtltest::TempDir dir;
    const int depth = 300;
    std::string list = "Opera Hotlist version 2.0\r\n\r\n";
    for (int i = 0; i < depth; ++i) list += "#FOLDER\r\n\tNAME=f\r\n\r\n";
    list += "#URL\r\n\tNAME=bottom\r\n\tURL=http://bottom/\r\n\r\n";
    // The closing "-" lines follow each other with no blank line between them.
    for (int i = 0; i < depth; ++i) list += "-\r\n";
    list += "#URL\r\n\tNAME=top\r\n\tURL=http://top/\r\n\r\n";
    WriteFileBytes(dir.file("deep.adr"), list);
    Opera6Browser opera;
    BookmarkCollection c;
    // 302 is the 300 folders plus the two URLs.
    EXPECT_EQ(opera.Load(dir.file("deep.adr"), &c), depth + 2);
    const std::vector<std::string> got = Describe(c);
    // "top" at level 1 shows that all 300 "-" lines closed a folder each.
    EXPECT_EQ(got.back(), "http://top/|top|top||1");
}

}  // namespace
