#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "BookmarkCollection.h"
#include "NNV4Browser.h"
#include "NNV6Browser.h"
#include "Opera6Browser.h"
#include "platform/clock.h"
#include "platform/codepage.h"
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

TEST(NNBrowser, ReadsHrefValuesEntitiesAndShortTitles) {
    NNV4Browser nn;
    BookmarkCollection c;
    EXPECT_EQ(nn.Load(vtltest::FixturePath("browsers/nn-read.htm"), &c), 8);
    EXPECT_EQ(Describe(c), (std::vector<std::string>{
                               "http://sjis.example/|日本語のタイトル|日本語のタイトル||2",
                               // Half-width katakana become full-width.
                               "http://kana.example/|テスト|テスト||2",
                               "http://short.example/|山|山||2",
                               "http://sign.example/|①髙橋|①髙橋||2",
                               "|Folder & Co|Folder & Co||2",
                               // Blanks around the HREF value are no part of the URL.
                               "http://in.example/a?b=1&c=2|In <1> 'q' \"|Folder & Co\\In <1> 'q' \"|Folder & Co|3",
                               // The ftp bookmark is dropped, not given the "http" of another attribute;
                               // the list after a folder line without "</H3>" opens at the top.
                               "http://deep.example/|deep|deep||4",
                               "http://bare.example/x|bare|bare||2",
                           }));
}

// A Japanese export with short titles, each of which alone looks like
// another encoding: half-width katakana (EUC-JP pairs to a line-by-line
// guess, and first in the file), three-character titles, and a title whose
// Shift_JIS bytes also form UTF-8.
const std::vector<std::string> kShortTitles = {
    "http://kana.example/|コ゛ルフニュース|コ゛ルフニュース||2",
    "http://golf.example/|ゴルフ|ゴルフ||2",
    "http://delphi.example/|DELPHI盒子|DELPHI盒子||2",
    "|山|山||2",
    "http://yotei.example/|予定表|山\\予定表|山|3",
    "http://tenki.example/|天気|山\\天気|山|3",
    "http://hankaku.example/|テスト|山\\テスト|山|3",
    "http://news.example/|Yahoo!ニュース - 最新の話題|Yahoo!ニュース - 最新の話題||2",
};

TEST(NNBrowser, ShortJapaneseTitlesReadInEveryEncodingWithAndWithoutTheirCharset) {
    vtltest::TempDir dir;
    const std::string utf8 = ReadFileBytes(vtltest::FixturePath("browsers/short-titles.html"));
    const std::string meta = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n";
    const std::size_t metaAt = utf8.find(meta);
    ASSERT_NE(metaAt, std::string::npos);
    struct Row {
        const char* iconvName;
        const char* charset;  // as the export declares it
    } rows[] = {{"UTF-8", "UTF-8"}, {"CP932", "Shift_JIS"}, {"EUC-JP", "EUC-JP"}, {"CP932", "x-sjis"},
                {"EUC-JP", "euc-jp"}};
    for (const Row& r : rows) {
        const std::string page = plat::ConvertEncoding(utf8, "UTF-8", r.iconvName);
        ASSERT_EQ(plat::ConvertEncoding(page, r.iconvName, "UTF-8"), utf8) << r.iconvName;
        std::string declared = page, bare = page;
        declared.replace(metaAt, meta.size(),
                         std::string("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=") + r.charset +
                             "\">\r\n");
        bare.erase(metaAt, meta.size());
        for (const std::string* form : {&declared, &bare}) {
            SCOPED_TRACE(std::string(r.charset) + (form == &bare ? " without its META line" : " declared"));
            WriteFileBytes(dir.file("export.html"), *form);
            NNV4Browser nn;
            BookmarkCollection c;
            EXPECT_EQ(nn.Load(dir.file("export.html"), &c), 8);
            EXPECT_EQ(Describe(c), kShortTitles);
        }
    }
}

// A Japanese page that an editor saved again in its own encoding and whose
// META line it kept: UTF-8 under a Shift_JIS or EUC-JP declaration,
// Shift_JIS under an EUC-JP, UTF-8 or ISO-2022-JP one, EUC-JP under a UTF-8
// or Shift_JIS one, ISO-2022-JP under any other. Every title reads right, as
// where the declaration is true.
TEST(NNBrowser, PagesWhoseCharsetNoLongerMatchesTheirBytesReadEveryTitle) {
    vtltest::TempDir dir;
    const std::string utf8 = ReadFileBytes(vtltest::FixturePath("browsers/ten-titles.html"));
    const std::string meta = "charset=UTF-8\">";
    const std::size_t metaAt = utf8.find(meta);
    ASSERT_NE(metaAt, std::string::npos);
    const std::vector<std::string> titles = {
        "|ニュースと天気|ニュースと天気||2",
        "http://nikkei.example/|日本経済新聞 電子版|ニュースと天気\\日本経済新聞 電子版|ニュースと天気|3",
        "http://weather.example/|東京都の天気予報|ニュースと天気\\東京都の天気予報|ニュースと天気|3",
        "http://saigai.example/|ヤフー天気・災害|ニュースと天気\\ヤフー天気・災害|ニュースと天気|3",
        "http://hatena.example/|はてなブックマーク|はてなブックマーク||2",
        "http://rakuten.example/|楽天市場 - 通販サイト|楽天市場 - 通販サイト||2",
        "http://kakaku.example/|価格.com - 比較サイト|価格.com - 比較サイト||2",
        "http://yubin.example/|郵便番号検索|郵便番号検索||2",
        "http://norikae.example/|乗換案内（ジョルダン）|乗換案内（ジョルダン）||2",
        "http://wiki.example/|ウィキペディア日本語版|ウィキペディア日本語版||2",
        "http://ndl.example/|国立国会図書館|国立国会図書館||2",
    };
    struct Row {
        const char* iconvName;  // what the bytes are
        const char* charset;    // what the META line says
    } rows[] = {
        {"UTF-8", "Shift_JIS"}, {"UTF-8", "EUC-JP"},      {"CP932", "EUC-JP"},
        {"CP932", "UTF-8"},     {"CP932", "ISO-2022-JP"}, {"EUC-JP", "UTF-8"},
        {"UTF-8", "UTF-8"},     {"CP932", "Shift_JIS"},   {"EUC-JP", "EUC-JP"},
        {"EUC-JP", "Shift_JIS"}, {"ISO-2022-JP", "Shift_JIS"}, {"ISO-2022-JP", "EUC-JP"},
        {"ISO-2022-JP", "UTF-8"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.iconvName) + " bytes under " + r.charset);
        std::string page = utf8;
        page.replace(metaAt, meta.size(), std::string("charset=") + r.charset + "\">");
        page = plat::ConvertEncoding(page, "UTF-8", r.iconvName);
        WriteFileBytes(dir.file("bookmarks.html"), page);
        NNV4Browser v4;
        NNV7Browser v7;
        for (NNBrowser* reader : std::initializer_list<NNBrowser*>{&v4, &v7}) {
            BookmarkCollection c;
            EXPECT_EQ(reader->Load(dir.file("bookmarks.html"), &c), 11);
            EXPECT_EQ(Describe(c), titles);
        }
    }
}

// A title pasted in UTF-8 into a page of another encoding reads as UTF-8,
// weighed line by line as the whole page is, also where its bytes are valid
// in the page's encoding ("音楽配信ストア" is Shift_JIS too); the page's own
// titles read as before, among them the Shift_JIS ones that are UTF-8 by
// chance.
TEST(NNBrowser, AUtf8TitleAmongTitlesOfTheDeclaredEncodingReads) {
    vtltest::TempDir dir;
    const std::string utf8 = ReadFileBytes(vtltest::FixturePath("browsers/ten-titles.html"));
    const std::string meta = "charset=UTF-8\">";
    const std::size_t metaAt = utf8.find(meta);
    ASSERT_NE(metaAt, std::string::npos);
    const std::string pasted =
        "    <DT><A HREF=\"http://music.example/\" ADD_DATE=\"1100000000\">\xE9\x9F\xB3\xE6\xA5\xBD\xE9\x85\x8D"
        "\xE4\xBF\xA1\xE3\x82\xB9\xE3\x83\x88\xE3\x82\xA2</A>\n";
    struct Row {
        const char* iconvName;
        const char* charset;  // "" for a page without its META line
        std::string more;     // lines of the page's own encoding after the pasted one
        std::vector<std::string> moreTitles;
    } rows[] = {
        {"CP932", "Shift_JIS", "", {}},
        {"CP932", "Shift_JIS",
         "    <DT><A HREF=\"http://delphi.example/\">DELPHI\xE1\xB4\x8Eq</A>\n"
         "    <DT><A HREF=\"http://kana.example/\">\xC3\xBD</A>\n",
         {"http://delphi.example/|DELPHI盒子|DELPHI盒子||2", "http://kana.example/|テス|テス||2"}},
        {"CP932", "", "", {}},
        {"EUC-JP", "EUC-JP", "", {}},
        {"UTF-8", "UTF-8", "", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.iconvName) + " page declaring " + r.charset);
        std::string page = utf8;
        if (*r.charset) {
            page.replace(metaAt, meta.size(), std::string("charset=") + r.charset + "\">");
        } else {
            const std::size_t line = utf8.rfind('\n', metaAt) + 1;
            page.erase(line, utf8.find('\n', metaAt) + 1 - line);
        }
        page = plat::ConvertEncoding(page, "UTF-8", r.iconvName);
        const std::size_t end = page.rfind("</DL>");
        page.insert(end, pasted + r.more);
        WriteFileBytes(dir.file("bookmarks.html"), page);
        NNV4Browser v4;
        BookmarkCollection c;
        EXPECT_EQ(v4.Load(dir.file("bookmarks.html"), &c), static_cast<int>(12 + r.moreTitles.size()));
        const std::vector<std::string> got = Describe(c);
        ASSERT_GE(got.size(), 12u);
        EXPECT_EQ(got[4], "http://hatena.example/|はてなブックマーク|はてなブックマーク||2");
        EXPECT_EQ(got[10], "http://ndl.example/|国立国会図書館|国立国会図書館||2");
        EXPECT_EQ(got[11], "http://music.example/|音楽配信ストア|音楽配信ストア||2");
        EXPECT_EQ(std::vector<std::string>(got.begin() + 12, got.end()), r.moreTitles);
    }
}

// Latin-script titles in UTF-8 (accented letters, typographic quotes) read
// as UTF-8 under a Shift_JIS or EUC-JP declaration, whose half-width
// katakana and kanji their bytes also are, in a page of their own and as a
// line among Japanese titles of the declared encoding.
TEST(NNBrowser, LatinScriptUtf8TitlesReadUnderAJapaneseDeclaration) {
    vtltest::TempDir dir;
    for (const std::string latin : {"Caf\xC3\xA9 M\xC3\xBCller", "\xE2\x80\x9CZ\xC3\xBCrich\xE2\x80\x9D Stra\xC3\x9F" "e"}) {
        for (const char* charset : {"Shift_JIS", "EUC-JP"}) {
            for (const bool alone : {true, false}) {
                SCOPED_TRACE(latin + " under " + charset + (alone ? ", alone" : ", among japanese titles"));
                const std::string japanese =
                    alone ? std::string()
                          : plat::ConvertEncoding("<DT><A HREF=\"http://b.example/\">日本語のタイトル</A>\n", "CP932",
                                                  charset == std::string("Shift_JIS") ? "CP932" : "EUC-JP");
                WriteFileBytes(dir.file("page.html"),
                               std::string("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=") +
                                   charset + "\">\n<DL><p>\n" + japanese + "<DT><A HREF=\"http://a.example/\">" +
                                   latin + "</A>\n</DL>\n");
                NNV4Browser nn;
                BookmarkCollection c;
                ASSERT_EQ(nn.Load(dir.file("page.html"), &c), alone ? 1 : 2);
                BOOKMARKPOS pos = c.GetHeadPosition();
                if (!alone) EXPECT_EQ(c.GetNext(pos)->GetTitle(), "日本語のタイトル");
                EXPECT_EQ(c.GetNext(pos)->GetTitle(), plat::Utf8ToSjis(latin));
            }
        }
    }
}

TEST(NNBrowser, DeclaredCharsetHoldsOverWhatTheBytesLookLikeAndJisReads) {
    vtltest::TempDir dir;
    // Half-width katakana in EUC-JP are also Shift_JIS kanji, and two
    // half-width katakana in Shift_JIS are also a letter in UTF-8: the
    // declaration decides. A page that declares UTF-8 but holds a Shift_JIS
    // line (an editor saved it so) still reads that line.
    struct Row {
        const char* what;
        std::string page;
        const char* title;
    } rows[] = {
        {"euc-jp declared",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=EUC-JP\">\n<DL><p>\n"
         "<DT><A HREF=\"http://a.example/\">\x8E\xBA\x8E\xDE</A>\n</DL>\n",
         "コ゛"},
        {"shift_jis declared in lower case",
         "<meta http-equiv='content-type' content='text/html;charset=shift_jis'>\n<DL><p>\n"
         "<DT><A HREF=\"http://a.example/\">DELPHI\xE1\xB4\x8Eq</A>\n</DL>\n",
         "DELPHI盒子"},
        {"html5 meta charset",
         "<meta charset=\"Shift_JIS\">\n<DL><p>\n<DT><A HREF=\"http://a.example/\">\xC3\xBD</A>\n</DL>\n",
         "テス"},
        {"utf-8 declared, one line in shift_jis",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n<DL><p>\n"
         "<DT><A HREF=\"http://b.example/\">\xE3\x82\xB4</A>\n"
         "<DT><A HREF=\"http://a.example/\">\x97\x5C\x92\xE8\x95\x5C</A>\n</DL>\n",
         "予定表"},
        {"jis page without a declaration",
         "<DL><p>\n<DT><A HREF=\"http://a.example/\">\x1B$B%4%k%U\x1B(B</A>\n</DL>\n", "ゴルフ"},
        {"unknown charset: the bytes decide",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-unknown\">\n<DL><p>\n"
         "<DT><A HREF=\"http://a.example/\">\xA5\xB4\xA5\xEB\xA5\xD5</A>\n</DL>\n",
         "ゴルフ"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WriteFileBytes(dir.file("page.html"), r.page);
        NNV4Browser nn;
        BookmarkCollection c;
        ASSERT_GE(nn.Load(dir.file("page.html"), &c), 1);
        BOOKMARKPOS pos = c.GetHeadPosition();
        VTLInfo* last = nullptr;
        while (VTLInfo* e = c.GetNext(pos)) last = e;
        EXPECT_EQ(last->GetURL(), "http://a.example/");
        EXPECT_EQ(last->GetTitle(), r.title);
    }
}

// Every writer's file reads back with the titles that were written, the ones
// whose bytes look like another encoding among them.
TEST(NNBrowser, EveryWriterReadsBackTheSameTitles) {
    vtltest::TempDir dir;
    NNV4Browser source;
    BookmarkCollection c;
    ASSERT_EQ(source.Load(vtltest::FixturePath("browsers/short-titles.html"), &c), 8);
    c.AddEntry(bmtest::Entry("http://maru.example/", "①髙橋～", "", 2));
    c.AddEntry(bmtest::Entry("http://alone.example/", "盒子", "", 2));
    std::vector<std::pair<std::string, bool>> titles;  // and whether a folder's
    BOOKMARKPOS pos = c.GetHeadPosition();
    while (VTLInfo* e = c.GetNext(pos)) titles.emplace_back(e->GetTitle(), e->IsFolder());

    NNV4Browser v4;
    NNV6Browser v6;
    NNV7Browser v7;
    Opera6Browser opera;
    struct Row {
        const char* what;
        Browser* browser;
        const char* folderPrefix;  // what the writer puts before a folder's title
        std::size_t frame;         // entries the writer adds in front
    } rows[] = {{"4.x", &v4, " ", 1}, {"6.x", &v6, " ", 1}, {"7.x", &v7, " ", 1}, {"opera", &opera, "", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_GT(r.browser->Save(dir.file("written"), &c), 0);
        BookmarkCollection back;
        r.browser->Load(dir.file("written"), &back);
        std::vector<std::string> read;
        BOOKMARKPOS at = back.GetHeadPosition();
        for (std::size_t i = 0; VTLInfo* e = back.GetNext(at); ++i) {
            if (i >= r.frame) read.push_back(e->GetTitle());
        }
        std::vector<std::string> expected;
        // Each writer puts a blank after every title.
        for (const auto& t : titles) expected.push_back((t.second ? r.folderPrefix : "") + t.first + " ");
        EXPECT_EQ(read, expected);
    }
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
