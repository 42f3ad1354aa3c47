#include <gtest/gtest.h>

#include <vector>

#include "BookmarkCollection.h"
#include "NNV4Browser.h"
#include "NNV6Browser.h"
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

void FillGoldenCollection(BookmarkCollection& c) {
    c.AddEntry(Entry("", "フォルダ & \"x\"", "", 1));
    c.AddEntry(Entry("http://a.example/?x=1&y=2", "A <b>", "フォルダ & \"x\"", 2));
    c.AddEntry(Entry("<HR>", "", "", 1));
    c.AddEntry(Entry("http://b.example/", "ビー", "", 1));
}

TEST(NNBrowser, ReadsEveryEncodingHrefValuesAndEntities) {
    NNV4Browser nn;
    BookmarkCollection c;
    EXPECT_EQ(nn.Load(vtltest::FixturePath("browsers/nn-read.htm"), &c), 8);
    EXPECT_EQ(Describe(c), (std::vector<std::string>{
                               "http://sjis.example/|日本語のタイトル|日本語のタイトル||2",
                               "http://euc.example/|日本語のタイトル|日本語のタイトル||2",
                               "http://utf8.example/|日本語のタイトル|日本語のタイトル||2",
                               "http://jis.example/|日本語のタイトル|日本語のタイトル||2",
                               "|Folder & Co|Folder & Co||2",
                               // Blanks around the HREF value are no part of the URL.
                               "http://in.example/a?b=1&c=2|In <1> 'q' \"|Folder & Co\\In <1> 'q' \"|Folder & Co|3",
                               // The ftp bookmark is dropped, not given the "http" of another attribute;
                               // the list after a folder line without "</H3>" opens at the top.
                               "http://deep.example/|deep|deep||4",
                               "http://bare.example/x|bare|bare||2",
                           }));
}

TEST(NNBrowser, UnreadableFileEmptiesTheCollectionAndCancelStopsReading) {
    NNV4Browser nn;
    BookmarkCollection c;
    ASSERT_GT(nn.Load(vtltest::FixturePath("browsers/nn-read.htm"), &c), 0);
    EXPECT_EQ(nn.Load(vtltest::FixturePath("browsers/none.htm"), &c), 0);
    EXPECT_EQ(c.GetCount(), 0);

    nn.SetCancel(1);
    EXPECT_EQ(nn.Load(vtltest::FixturePath("browsers/nn-read.htm"), &c), 0);
}

TEST(NNBrowser, NestingBeyondTheLimitIsReadFlat) {
    vtltest::TempDir dir;
    const int depth = 300;
    std::string page = "<DL><p>\n";
    for (int i = 0; i < depth; ++i) page += "<DT><H3 A=\"1\">f" + std::to_string(i) + "</H3>\n<DL><p>\n";
    page += "<DT><A HREF=\"http://bottom.example/\">bottom</A>\n";
    for (int i = 0; i < depth; ++i) page += "</DL><p>\n";
    page += "<DT><A HREF=\"http://top.example/\">top</A>\n</DL>\n";
    WriteFileBytes(dir.file("deep.htm"), page);

    NNV4Browser nn;
    BookmarkCollection c;
    EXPECT_EQ(nn.Load(dir.file("deep.htm"), &c), depth + 2);
    BOOKMARKPOS pos = c.GetHeadPosition();
    VTLInfo* last = nullptr;
    VTLInfo* bottom = nullptr;
    while (VTLInfo* e = c.GetNext(pos)) {
        if (e->GetURL() == "http://bottom.example/") bottom = e;
        last = e;
    }
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->GetLevel(), NNBrowser::kMaxListNesting + 1);
    // The flat lists' closings do not end the outer lists early.
    EXPECT_EQ(last->GetURL(), "http://top.example/");
    EXPECT_EQ(last->GetLevel(), 2);
}

TEST(NNBrowser, WritersMatchTheGoldenPages) {
    TestClock clock(4102444800);  // beyond 32 bits
    vtltest::TempDir dir;
    BookmarkCollection c;
    FillGoldenCollection(c);
    struct Row {
        NNBrowser* browser;
        const char* golden;
    };
    NNV4Browser v4;
    NNV6Browser v6;
    NNV7Browser v7;
    const Row rows[] = {{&v4, "browsers/nn4-golden.htm"}, {&v6, "browsers/nn6-golden.html"},
                        {&v7, "browsers/nn6-golden.html"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.golden);
        EXPECT_EQ(r.browser->Save(dir.file("out.html"), &c), 2);
        EXPECT_EQ(vtltest::Hex(ReadFileBytes(dir.file("out.html"))),
                  vtltest::Hex(ReadFileBytes(vtltest::FixturePath(r.golden))));
    }
}

TEST(NNBrowser, WriteThenReadMovesEverythingOneLevelIntoTheFrameFolder) {
    vtltest::TempDir dir;
    BookmarkCollection c;
    FillGoldenCollection(c);
    NNV4Browser v4;
    NNV6Browser v6;
    for (NNBrowser* nn : std::vector<NNBrowser*>{&v4, &v6}) {
        ASSERT_EQ(nn->Save(dir.file("rt.html"), &c), 2);
        BookmarkCollection back;
        EXPECT_EQ(nn->Load(dir.file("rt.html"), &back), 4);
        EXPECT_EQ(Describe(back),
                  (std::vector<std::string>{
                      "|Vantelo 追加フォルダ|Vantelo 追加フォルダ||2",
                      "| フォルダ & \"x\" |Vantelo 追加フォルダ\\ フォルダ & \"x\" |Vantelo 追加フォルダ|3",
                      "http://a.example/?x=1&y=2|A <b> |Vantelo 追加フォルダ\\ フォルダ & \"x\" \\A <b> |"
                      "Vantelo 追加フォルダ\\ フォルダ & \"x\" |4",
                      "http://b.example/|ビー |Vantelo 追加フォルダ\\ビー |Vantelo 追加フォルダ|3",
                  }));
    }
}

TEST(NNBrowser, WriterEdgeCases) {
    vtltest::TempDir dir;
    NNV4Browser nn;
    BookmarkCollection empty;
    EXPECT_EQ(nn.Save(dir.file("empty.htm"), &empty), 0);
    const std::string page = ReadFileBytes(dir.file("empty.htm"));
    EXPECT_NE(page.find("<H3 ADD_DATE="), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 31), "    </DL><p>\r\n\r\n<HR>\r\n\r\n</DL>\r\n");

    BookmarkCollection headAtZero;
    headAtZero.AddEntry(Entry("http://a.example/", "a", "", 0));
    headAtZero.AddEntry(Entry("http://b.example/", "b", "", 1));
    EXPECT_EQ(nn.Save(dir.file("zero.htm"), &headAtZero), 0);
    EXPECT_EQ(ReadFileBytes(dir.file("zero.htm")).find("<DT><A"), std::string::npos);

    EXPECT_EQ(nn.Save(dir.file("none/x.htm"), &headAtZero), -1);
}

}  // namespace
