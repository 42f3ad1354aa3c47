/*
 * Tests WebPager's page output: text and attribute escaping, the class-wide page style taken from
 * a FavoritesSetup, writing and deleting the top frameset files in the reference folder, the
 * ranking table's row and tail, and the whole redirect reply. The style is static state shared by
 * every test, read under WebPager::m_styleMutex and put back to defaults by StyleGuard. Frame
 * tests work in fresh folders and compare whole files byte for byte. The redirect test fixes the
 * clock and zone so the Date header is predictable.
 */
#include <gtest/gtest.h>

#include <string>

#include "FavoritesSetup.h"
#include "Log.h"
#include "VTLServer.h"
#include "WebPager.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/ScopedTimeZone.h"
#include "support/TestSupport.h"

namespace {

// Restores the class-wide page style after a test that changes it.
struct StyleGuard {
    // Runs when the guard leaves scope, even after a failed expectation, and applies a
    // default-constructed FavoritesSetup so later tests start from the default style.
    ~StyleGuard() {
        FavoritesSetup defaults;
        WebPager::SetPageStyle(&defaults);
    }
};

// Expectations are written with "\n", but the written page files use CRLF, so they are converted
// before byte comparison.
std::string CrLf(const std::string& text) { return plat::ToCrLf(text); }

// EscapeText keeps a well-formed reference such as "&amp;", "&#39;" or "&x;" and escapes a
// malformed one like "&#;", "& ;" or "&amp" with no semicolon. EscapeAttribute escapes every
// ampersand, so "&amp;" becomes "&amp;amp;".
TEST(WebPagerEscape, TextAndAttributeTable) {
    struct Case {
        const char* input;
        const char* text;
        const char* attribute;
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"<b>\"x\"</b>", "&lt;b&gt;&quot;x&quot;&lt;/b&gt;", "&lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
        {"a&b", "a&amp;b", "a&amp;b"},
        {"Tom &amp; Jerry", "Tom &amp; Jerry", "Tom &amp;amp; Jerry"},
        {"&#39;&#x27;&nbsp;", "&#39;&#x27;&nbsp;", "&amp;#39;&amp;#x27;&amp;nbsp;"},
        {"&#;&x;&;& ;&#x;", "&amp;#;&x;&amp;;&amp; ;&amp;#x;", "&amp;#;&amp;x;&amp;;&amp; ;&amp;#x;"},
        {"?a=1&b=2", "?a=1&amp;b=2", "?a=1&amp;b=2"},
        {"trailing &amp", "trailing &amp;amp", "trailing &amp;amp"},
        // Double-byte characters pass whole ("表" ends in 0x5C, "ソ" in 0x5C too).
        {"表示ソ<", "表示ソ&lt;", "表示ソ&lt;"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Labels each failure with the input that produced it.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(WebPager::EscapeText(c.input), c.text);
        EXPECT_EQ(WebPager::EscapeAttribute(c.input), c.attribute);
    }
}

TEST(WebPagerStyle, InitialValuesAndSettings) {
    StyleGuard restore;
    {
        // The static style fields are read under their mutex. The block scope releases it before
        // SetPageStyle is called below.
        std::lock_guard<std::mutex> lock(WebPager::m_styleMutex);
        EXPECT_EQ(WebPager::m_nTextColor, 0x000000u);
        EXPECT_EQ(WebPager::m_nBgColor, 0xFFFFCCu);
        EXPECT_EQ(WebPager::m_nLinkColor, 0x0000EEu);
        EXPECT_EQ(WebPager::m_nVLinkColor, 0x551A8Bu);
        EXPECT_EQ(WebPager::m_nALinkColor, 0xFF0000u);
        EXPECT_EQ(WebPager::m_nTitleBgColor, 0xDDFFFFu);
        EXPECT_EQ(WebPager::m_nListBgColor, 0xCCCCEEu);
        EXPECT_EQ(WebPager::m_strImageFile, "img.jpg");
    }
    FavoritesSetup setup;
    // Indexes 0 to 4 and 10, 11 receive 0x10 to 0x16 in order. The asserts show 0 to 4 feed the
    // body's text, bgcolor, link, vlink and alink, and 10 and 11 the title and list backgrounds
    // (0x15, 0x16).
    const int indexes[] = {0, 1, 2, 3, 4, 10, 11};
    for (int k = 0; k < 7; ++k) setup.SetColor(indexes[k], 0x10 + k);
    // A value wider than 24 bits is printed whole, as eight hex digits "#1ABCDEF0", not masked to
    // six.
    setup.SetColor(4, 0x1ABCDEF0);
    // An empty image file name replaces the default "img.jpg" rather than being ignored.
    setup.SetFinderImageFile("");
    WebPager::SetPageStyle(&setup);

    std::string head;
    WebPager::AppendTopPageHead(head, &setup);
    EXPECT_NE(head.find("<body text=\"#000010\" bgcolor=\"#000011\" link=\"#000012\" vlink=\"#000013\" "
                        "alink=\"#1ABCDEF0\">\n"),
              std::string::npos);
    // Declared after restore, so this lock is released before StyleGuard's destructor resets the
    // style.
    std::lock_guard<std::mutex> lock(WebPager::m_styleMutex);
    EXPECT_EQ(WebPager::m_nTitleBgColor, 0x15u);
    EXPECT_EQ(WebPager::m_nListBgColor, 0x16u);
    EXPECT_EQ(WebPager::m_strImageFile, "");
}

// The frameset around its FRAMESET and FRAME lines, for the ranking page at
// page (already escaped).
std::string ExpectedFrame(const std::string& frames, const std::string& page) {
    // The frames text is expected to end with its last FRAME line. The closing tags and the
    // NOFRAMES fallback link to the ranking page follow it.
    return "<HTML><HEAD>\n"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-euc\">\n"
           "<META HTTP-EQUIV=\"Cache-Control\" CONTENT=\"private\">\n"
           "<TITLE>Vantelo Reference Top 30</TITLE></HEAD>\n" +
           frames +
           "</FRAME>\n<NOFRAMES>\n"
           "<BODY>FRAME対応のブラウザで表示してください。<BR><A HREF=\"" +
           page +
           "\">参照数ページを表示</A></BODY>\n"
           "</NOFRAMES>\n</FRAMESET>\n</HTML>\n";
}

// Without the home page the ranking page fills one "main" frame at 100% and the web page is
// unused. With it, the ranking page goes in "menu" and the web page, attribute-escaped, in "main".
// An empty web page gives an empty SRC.
TEST(WebPagerTopFrame, GoldenFramesets) {
    struct Case {
        const char* name;
        BOOL withHome;
        const char* webPage;
        const char* frames;  // @ stands for the ranking page's path
    };
    const Case cases[] = {
        {"alone", FALSE, "http://ignored/", "<FRAMESET COLS=\"100%,*\">\n<FRAME SRC=\"file://@\" NAME=\"main\">\n"},
        {"beside the home page", TRUE, "http://home.example/?a=1&b=\"2\"",
         "<FRAMESET COLS=\"28%,*%\">\n<FRAME SRC=\"file://@\" NAME=\"menu\">\n"
         "<FRAME SRC=\"http://home.example/?a=1&amp;b=&quot;2&quot;\" NAME=\"main\">\n"},
        {"beside an empty home page", TRUE, "",
         "<FRAMESET COLS=\"28%,*%\">\n<FRAME SRC=\"file://@\" NAME=\"menu\">\n<FRAME SRC=\"\" NAME=\"main\">\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder name holds "&" and Japanese characters, so the ranking page's path itself
        // must be escaped in SRC and in the fallback link.
        vtltest::WorkingFolder dir("&参照");
        FavoritesSetup setup;
        setup.SetUrlRefFolder(dir.path());
        setup.SetUrlRefUseWithHome(c.withHome);
        setup.SetUrlRefWebPage(c.webPage);
        WebPager::WriteTopFrame(&setup);
        const std::string page = WebPager::EscapeAttribute(dir.file("FavoritesTopPage.html"));
        std::string frames = c.frames;
        // Each case's frames text holds exactly one '@', replaced by the escaped path.
        frames.replace(frames.find('@'), 1, page);
        EXPECT_EQ(vtltest::ReadFileBytes(dir.file("FavoritesTopFrame.html")), CrLf(ExpectedFrame(frames, page)));
    }
}

// Listing the parent shows no file starting with "FavoritesTop" when the reference folder is
// absent, so neither the page nor any temporary file is left behind.
TEST(WebPagerTopFrame, AMissingFolderWritesNothingAndKeepsNoTemporaryFile) {
    vtltest::WorkingFolder dir;
    FavoritesSetup setup;
    setup.SetUrlRefFolder(dir.file("gone"));
    WebPager::WriteTopFrame(&setup);
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir.path(), "*", plat::kListAll, &entries));
    for (const auto& e : entries) EXPECT_EQ(e.name.find("FavoritesTop"), std::string::npos) << e.name;
}

TEST(WebPagerTopFrame, RewriteReplacesTheOldFileAndDeleteRemovesBoth) {
    vtltest::WorkingFolder dir;
    FavoritesSetup setup;
    setup.SetUrlRefFolder(dir.path());
    // The old frame is far longer than the new one, so any leftover '~' would show that the
    // rewrite did not fully replace it.
    vtltest::WriteFileBytes(dir.file("FavoritesTopFrame.html"), std::string(100000, '~'));
    vtltest::WriteFileBytes(dir.file("FavoritesTopPage.html"), "old");
    WebPager::WriteTopFrame(&setup);
    const std::string frame = vtltest::ReadFileBytes(dir.file("FavoritesTopFrame.html"));
    EXPECT_EQ(frame.compare(0, 14, "<HTML><HEAD>\r\n"), 0);
    EXPECT_EQ(frame.find('~'), std::string::npos);

    WebPager::DeleteTopPages(&setup);
    EXPECT_FALSE(plat::PathExists(dir.file("FavoritesTopFrame.html")));
    EXPECT_FALSE(plat::PathExists(dir.file("FavoritesTopPage.html")));
    WebPager::DeleteTopPages(&setup);  // nothing there: no error
}

// Names that differ only in case are separate files here. Only the two exact names are removed.
TEST(WebPagerTopFrame, DeleteRemovesTheTwoPagesByTheirExactNames) {
    vtltest::WorkingFolder dir;
    for (const char* name : {"FavoritesTopFrame.html", "FavoritesTopPage.html", "favoritestoppage.html",
                             "FAVORITESTOPFRAME.HTML"}) {
        vtltest::WriteFileBytes(dir.file(name), "x");
    }
    FavoritesSetup setup;
    setup.SetUrlRefFolder(dir.path());
    WebPager::DeleteTopPages(&setup);
    EXPECT_FALSE(plat::PathExists(dir.file("FavoritesTopFrame.html")));
    EXPECT_FALSE(plat::PathExists(dir.file("FavoritesTopPage.html")));
    EXPECT_TRUE(plat::PathExists(dir.file("favoritestoppage.html")));
    EXPECT_TRUE(plat::PathExists(dir.file("FAVORITESTOPFRAME.HTML")));
}

TEST(WebPagerTopPage, RankingRowAndTailForms) {
    std::string text;
    // The rank is printed with "番". The name gets a leading full-width space and the link cell a
    // trailing one.
    WebPager::AppendRankingRow(text, 3, "名前", "<A HREF=\"u\" target=\"otherwindow\">u</A>");
    EXPECT_EQ(text,
              "\t\t\t\t\t<tr>\n"
              "\t\t\t\t\t<th width=20><BR>3番<BR></th><td>　名前</td>\n"
              "\t\t\t\t\t</tr>\n"
              "\t\t\t\t\t<tr>\n"
              "\t\t\t\t\t<td colspan=2><A HREF=\"u\" target=\"otherwindow\">u</A>　</td>\n"
              "\t\t\t\t\t</tr>\n");

    FavoritesSetup setup;
    setup.SetUrlRefPort("18888");
    std::string tail;
    // The tail closes the ranking table. With URL references on, it adds FIND, INSERT and LIST
    // links to the local server at the configured port, prefixed by the command key.
    WebPager::AppendTopPageTail(&setup, tail);
    // The command links carry the server's key of this run.
    const std::string key = VTLServer::GetCommandKey();
    EXPECT_EQ(tail,
              "\t\t\t</table>\n\t\t\t</td>\n\t\t</tr>\n\t</table>\n"
              "<A HREF=\"http://localhost:18888/" + key + "/http://FIND \" target=\"_top\"><H4>URL検索を開く</H4></A>\n"
              "<A HREF=\"http://localhost:18888/" + key + "/http://INSERT \" target=\"_top\"><H4>URL登録を開く</H4></A>\n"
              "<A HREF=\"http://localhost:18888/" + key + "/http://LIST \" target=\"_top\"><H4>URL一覧を開く</H4></A>\n"
              "</center>\n\n<br>&nbsp;\n</body>\n</html>\n");
    // With the home page alongside, the links target the "menu" frame instead of "_top".
    setup.SetUrlRefUseWithHome(TRUE);
    tail.clear();
    WebPager::AppendTopPageTail(&setup, tail);
    EXPECT_NE(tail.find("<A HREF=\"http://localhost:18888/" + key + "/http://LIST \" target=\"menu\">"),
              std::string::npos);
    // With URL references off, only the closing tags remain.
    setup.SetUrlReference(FALSE);
    tail.clear();
    WebPager::AppendTopPageTail(&setup, tail);
    EXPECT_EQ(tail, "\t\t\t</table>\n\t\t\t</td>\n\t\t</tr>\n\t</table>\n</center>\n\n<br>&nbsp;\n</body>\n</html>\n");
}

// The date line comes from the C library's fixed form, so a fixed clock and
// zone give fixed bytes.
TEST(WebPagerRedirect, WholeReplyWithEscapedTargetAndExactLength) {
    // With UTC and the clock at zero, the Date header is the epoch in the C library's fixed form,
    // followed by a space.
    vtltest::ScopedTimeZone zone("UTC");
    plat::SetTestClock(0);
    struct Case {
        const char* name;
        std::string target;
        std::string body;
    };
    // The title uses text escaping, so "&amp;" stays as it is. The Refresh URL and HREF use
    // attribute escaping, giving "&amp;amp;". Control bytes, NUL and DEL become %XX. An empty
    // target drops the Refresh line.
    const Case cases[] = {
        {"plain URL", "http://a.com/x",
         "<HTML>\n<HEAD>\n<TITLE>http://a.com/x</TITLE>\n"
         "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=http://a.com/x\">\n"
         "</HEAD>\n<BODY>\n<A HREF=\"http://a.com/x\">click here</A></BODY>\n</HTML>\n"},
        {"markup in the target", "http://a.com/\"><script>&amp;",
         "<HTML>\n<HEAD>\n<TITLE>http://a.com/&quot;&gt;&lt;script&gt;&amp;</TITLE>\n"
         "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=http://a.com/&quot;&gt;&lt;script&gt;&amp;amp;\">\n"
         "</HEAD>\n<BODY>\n<A HREF=\"http://a.com/&quot;&gt;&lt;script&gt;&amp;amp;\">click here</A></BODY>\n"
         "</HTML>\n"},
        // A request's control bytes go as escapes, never as they came.
        {"control bytes in the target", std::string("http://a.com/\r\n\x1B[1m") + '\0' + "\x7F\t",
         "<HTML>\n<HEAD>\n<TITLE>http://a.com/%0D%0A%1B[1m%00%7F%09</TITLE>\n"
         "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=http://a.com/%0D%0A%1B[1m%00%7F%09\">\n"
         "</HEAD>\n<BODY>\n<A HREF=\"http://a.com/%0D%0A%1B[1m%00%7F%09\">click here</A></BODY>\n</HTML>\n"},
        {"empty target: no refresh", "",
         "<HTML>\n<HEAD>\n<TITLE></TITLE>\n</HEAD>\n<BODY>\n<A HREF=\"\">click here</A></BODY>\n</HTML>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected =
            "HTTP/1.0 200 OK\r\nServer: Vantelo\r\nDate: Thu Jan  1 00:00:00 1970 \r\n"
            "Content-Type: text/html\r\ncharset=\"x-euc\"\r\nContent-Length: " +
            std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
        EXPECT_EQ(WebPager::MakeRedirectResponse(c.target), expected);
    }
    // Restores the real clock for later tests. The zone is restored by ScopedTimeZone's
    // destructor.
    plat::ClearTestClock();
}

}  // namespace
