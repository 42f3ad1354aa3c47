#include <gtest/gtest.h>

#include <vector>

#include "BookmarkCollection.h"
#include "NNV4Browser.h"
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

TEST(Opera6Browser, ReadsBlocksByTheKeysAtTheStartOfTheirLines) {
    Opera6Browser opera;
    BookmarkCollection c;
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

TEST(Opera6Browser, UnreadableOrLfOnlyFilesGiveNothing) {
    vtltest::TempDir dir;
    Opera6Browser opera;
    BookmarkCollection c;
    ASSERT_GT(opera.Load(vtltest::FixturePath("browsers/opera-read.adr"), &c), 0);
    EXPECT_EQ(opera.Load(dir.file("none.adr"), &c), 0);
    EXPECT_EQ(c.GetCount(), 0);

    WriteFileBytes(dir.file("empty.adr"), "");
    EXPECT_EQ(opera.Load(dir.file("empty.adr"), &c), 0);
    EXPECT_EQ(opera.Load("", &c), 0);

    WriteFileBytes(dir.file("lf.adr"), "Opera Hotlist version 2.0\n\n#URL\n\tNAME=a\n\tURL=http://a/\n\n");
    EXPECT_EQ(opera.Load(dir.file("lf.adr"), &c), 0);
}

TEST(Opera6Browser, WriterMatchesTheGoldenHotList) {
    TestClock clock(4102444800);
    vtltest::TempDir dir;
    BookmarkCollection c;
    c.AddEntry(Entry("", "フォルダ", "", 1));
    c.AddEntry(Entry("http://a.example/?x=1&y=2", "エー", "フォルダ", 2));
    c.AddEntry(Entry("<HR>", "", "フォルダ", 2));
    c.AddEntry(Entry("", "空", "フォルダ", 2));
    c.AddEntry(Entry("http://b.example/", "ビー", "", 1));
    Opera6Browser opera;
    EXPECT_EQ(opera.Save(dir.file("out.adr"), &c), 4);
    EXPECT_EQ(vtltest::Hex(ReadFileBytes(dir.file("out.adr"))),
              vtltest::Hex(ReadFileBytes(vtltest::FixturePath("browsers/opera-golden.adr"))));

    // The same tree one level lower (as a Netscape page gives it) writes the
    // same blocks.
    BookmarkCollection lower;
    BOOKMARKPOS pos = c.GetHeadPosition();
    while (VTLInfo* e = c.GetNext(pos)) {
        VTLInfo* copy = new VTLInfo(*e);
        copy->SetLevel(e->GetLevel() + 1);
        lower.AddEntry(copy);
    }
    EXPECT_EQ(opera.Save(dir.file("lower.adr"), &lower), 4);
    EXPECT_EQ(ReadFileBytes(dir.file("lower.adr")), ReadFileBytes(dir.file("out.adr")));

    EXPECT_EQ(opera.Save(dir.file("none/x.adr"), &c), 0);
}

TEST(Opera6Browser, ASeparatorWritesNoBlockButStillClosesTheFoldersAboveItsLevel) {
    vtltest::TempDir dir;
    BookmarkCollection c;
    c.AddEntry(Entry("", "F", "", 1));
    c.AddEntry(Entry("http://a.example/", "a", "F", 2));
    c.AddEntry(Entry("<HR>", "", "", 1));  // ends F, as it does in the Netscape page
    c.AddEntry(Entry("http://b.example/", "b", "", 2));
    Opera6Browser opera;
    EXPECT_EQ(opera.Save(dir.file("sep.adr"), &c), 3);
    const std::string bytes = ReadFileBytes(dir.file("sep.adr"));
    EXPECT_EQ(bytes.find("<HR>"), std::string::npos);
    BookmarkCollection back;
    EXPECT_EQ(opera.Load(dir.file("sep.adr"), &back), 3);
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
    ASSERT_EQ(nn.Load(vtltest::FixturePath("browsers/nn-read.htm"), &fromPage), 8);
    Opera6Browser opera;
    ASSERT_EQ(opera.Save(dir.file("rt.adr"), &fromPage), 8);
    BookmarkCollection back;
    EXPECT_EQ(opera.Load(dir.file("rt.adr"), &back), 8);
    // Levels start at 1 instead of 2; titles and URLs end with the writer's
    // blank; the paths are rebuilt from the titles.
    const std::vector<std::string> got = Describe(back);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "http://sjis.example/ |日本語のタイトル |日本語のタイトル ||1");
    EXPECT_EQ(got[4], "|Folder & Co |Folder & Co ||1");
    EXPECT_EQ(got[5], "http://in.example/a?b=1&c=2 |In <1> 'q' \" |Folder & Co \\In <1> 'q' \" |Folder & Co |2");
    // Its level (4) is deeper than the open folder's, so the folder holds it.
    EXPECT_EQ(got[6], "http://deep.example/ |deep |Folder & Co \\deep |Folder & Co |2");
    EXPECT_EQ(got[7], "http://bare.example/x |bare |bare ||1");
}

TEST(Opera6Browser, DeepFoldersAreReadFlat) {
    vtltest::TempDir dir;
    const int depth = 300;
    std::string list = "Opera Hotlist version 2.0\r\n\r\n";
    for (int i = 0; i < depth; ++i) list += "#FOLDER\r\n\tNAME=f\r\n\r\n";
    list += "#URL\r\n\tNAME=bottom\r\n\tURL=http://bottom/\r\n\r\n";
    for (int i = 0; i < depth; ++i) list += "-\r\n";
    list += "#URL\r\n\tNAME=top\r\n\tURL=http://top/\r\n\r\n";
    WriteFileBytes(dir.file("deep.adr"), list);
    Opera6Browser opera;
    BookmarkCollection c;
    EXPECT_EQ(opera.Load(dir.file("deep.adr"), &c), depth + 2);
    const std::vector<std::string> got = Describe(c);
    EXPECT_EQ(got.back(), "http://top/|top|top||1");
}

}  // namespace
