/*
 * Tests WebPager's static HTML helpers with tables of cases. RemoveTag turns a page into text with
 * its blanks and markup stripped, takes the title and collects frame addresses. ParseFrameset
 * reads the first double-quoted source of a squeezed frame tag. MakeURLOfFrame joins a frame
 * address with the page address, and RemoveSPnCRLF squeezes blanks and line breaks out of a
 * header. Failing rows are named by SCOPED_TRACE or by the values streamed after the check.
 */
#include "WebPager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const char kPage[] = "http://www.example.com/dir/index.html";

TEST(WebPagerRemoveTag, TextAndTitle) {
    struct Case {
        const char* name;
        std::string html;
        std::string text;
        std::string title;  // "old" when the page has none
    };
    // The rows pin down the parser's exact behaviour. For example, "a<!-- b > c d -->e" gives
    // "acd-->e": the comment is treated as a tag from "<" to the first ">", then the blanks in " c
    // d -->e" are dropped.
    const Case cases[] = {
        {"entity for a blank joins", "A&nbsp;B", "AB", "old"},
        {"entity without case", "A&NBSP;B", "AB", "old"},
        {"semicolon and blank dropped", "A; B", "AB", "old"},
        {"markup around words", "<b>two</b> <b>words</b>", "twowords", "old"},
        {"tabs and line breaks", "a\tb\r\nc\nd", "abcd", "old"},
        {"script and its content", "x<script>if (a < b) f();</script>y", "xy", "old"},
        {"script in capitals", "x<SCRIPT language=\"js\">a</SCRIPT>y", "xy", "old"},
        {"unclosed script is a tag", "x<script>abc>def", "xabc>def", "old"},
        {"every unclosed script is a tag", "x<script>a>y<SCRIPT>b>z<script>", "xa>yb>z", "old"},
        {"closed script after an unclosed title", "<title>a<script>b</script>c", "bc", "old"},
        {"unclosed script before a title", "<script>x<title>t</title>y", "xy", "t"},
        {"comment ends at its first >", "a<!-- b > c d -->e", "acd-->e", "old"},
        {"title", "<TITLE>Two Words</TITLE>body", "body", "TwoWords"},
        {"title without case", "<title>t</TITLE>b", "b", "t"},
        {"later title replaces", "<title>one</title><title>two</title>", "", "two"},
        {"title with attributes is a tag", "<title lang=\"ja\">Hi</title>x", "Hix", "old"},
        {"unclosed title", "<TITLE>abc>rest", "rest", "old"},
        {"every unclosed title is a tag", "<TITLE>one<TITLE>two<title>x>three", "twothree", "old"},
        {"closed title then an unclosed one", "<title>a</title>b<title>>c", "b", "a"},
        {"meta goes into the text", "<META http-equiv=\"Content-Type\" content=\"text/html\">x",
         "<METAhttp-equiv=\"Content-Type\"content=\"text/html\"x", "old"},
        {"unclosed tag swallows the rest", "a<b c d", "a", "old"},
        {"full-width text", "日本語<b>テキスト</b>", "日本語テキスト", "old"},
        {"full-width title", "<title>表題 です</title>", "", "表題です"},
        {"double-byte in a tag skipped whole", "<a title=\"ソ表\">x</a>", "x", "old"},
        {"zero byte ends the page", std::string("ab\0cd", 5), "ab", "old"},
        {"lone lead byte at the end", "abc\x82", "abc\x82", "old"},
        {"cut entity at the end", "ab&nbs", "ab&nbs", "old"},
        {"cut script at the end", "ab<SCRIP", "ab", "old"},
        {"script closed at the very end", "ab<script></script", "ab", "old"},
        {"cut title at the end", "ab<TITLE>", "ab", "old"},
        {"cut meta at the end", "ab<META x", "ab", "old"},
        {"cut frame at the end", "ab<FRAME src=\"x", "ab", "old"},
        {"empty", "", "", "old"},
        // Text is taken in runs: each run must end where a tag, an entity, a
        // dropped byte, a double-byte character or the page's end begins.
        {"entity and tag after runs", "abc&nbsp;def<i>g</i>h", "abcdefgh", "old"},
        {"blanks inside a run", "a b\tc;d\r\ne", "abcde", "old"},
        {"double-byte after a run", "ab\x82\xA0" "cd", "ab\x82\xA0" "cd", "old"},
        {"double-byte with a letter as second byte", "x\x83\x61y<b>z", "x\x83\x61yz", "old"},
        {"zero byte inside a run", std::string("abc\0de<b>", 10), "abc", "old"},
        {"run up to a cut tag at the end", "abcdefgh<", "abcdefgh", "old"},
        {"long run", "<p>" + std::string(5000, 'x') + "</p>", std::string(5000, 'x'), "old"},
        {"entity inside a tag", "<a b=&nbsp;>x", "x", "old"},
        {"entity cut short inside a tag", "<a&nbs>b>c", "b>c", "old"},
        {"double-byte inside a tag before its end", "<a t=\"\x83\x61\">x</a>y", "xy", "old"},
        {"ampersand alone in a run", "a&b&&c", "a&b&&c", "old"},
        {"lone lead byte after a run", "abc\x82", "abc\x82", "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // text starts as "stale" and title as "old" to show that RemoveTag always replaces the
        // text. The title changes only when a closed title without attributes is found, so the
        // empty page gives "" and "old".
        std::string text = "stale";
        std::string title = "old";
        std::vector<std::string> frames;
        WebPager::RemoveTag(text, title, frames, c.html, kPage);
        // The text is also streamed through vtltest::Hex on failure, because several rows hold
        // zero or double-byte characters.
        EXPECT_EQ(text, c.text) << vtltest::Hex(text);
        EXPECT_EQ(title, c.title);
        // None of these pages adds a frame; the cut FRAME row has no closing quote on its source.
        EXPECT_TRUE(frames.empty());
    }
}

TEST(WebPagerRemoveTag, FramesButNotInlineFrames) {
    // Both FRAME spellings are taken in order, even with blanks around "=", while iframe and
    // FRAMESET add nothing. The noframes text "no frames" loses its blank and becomes "noframes".
    const std::string html =
        "<html><FRAMESET cols=\"20%,*\">\n"
        "<FRAME SRC=\"menu.html\" name=\"m\">\n"
        "<frame src = \"/top/main.html\">\n"
        "<iframe src=\"inline.html\"></iframe>\n"
        "</FRAMESET><noframes>no frames</noframes></html>";
    std::string text, title;
    // frames starts non-empty to show that RemoveTag appends to the list rather than clearing it.
    std::vector<std::string> frames = {"http://earlier/"};
    WebPager::RemoveTag(text, title, frames, html, kPage);
    const std::vector<std::string> expected = {"http://earlier/", "http://www.example.com/dir/menu.html",
                                               "http://www.example.com/top/main.html"};
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(text, "noframes");
}

TEST(WebPagerParseFrameset, OnlyADoubleQuotedFirstSource) {
    struct Case {
        const char* tag;
        const char* url;
        const char* added;  // nullptr: nothing
    };
    // Tags arrive already squeezed of blanks and without the closing ">". Only the first src
    // counts, and it must be double-quoted, non-empty and closed. "INDEX.HTML" on a page ending in
    // index.html adds nothing, so a frame resolving to the page itself, compared without case, is
    // skipped. Non-http sources and a page address that is not a URL add nothing either.
    const Case cases[] = {
        {"<FRAMESRC=\"menu.html\"name=\"m\"", kPage, "http://www.example.com/dir/menu.html"},
        {"<framesrc=\"menu.html\"", kPage, "http://www.example.com/dir/menu.html"},
        {"<FRAMEname=\"a\"src=\"x.html\"src=\"y.html\"", kPage, "http://www.example.com/dir/x.html"},
        {"<FRAMESRC='menu.html'", kPage, nullptr},
        {"<FRAMESRC=menu.html", kPage, nullptr},
        {"<FRAMESRC=\"\"", kPage, nullptr},
        {"<FRAMESRC=\"menu.html", kPage, nullptr},
        {"<FRAMESRC=\"INDEX.HTML\"", "http://www.example.com/dir/index.html", nullptr},
        {"<FRAMESRC=\"http://WWW.EXAMPLE.COM/dir/index.html\"", kPage, nullptr},
        {"<FRAMESRC=\"ftp://www.example.com/x\"", kPage, nullptr},
        {"<FRAMESRC=\"menu.html\"", "not a url", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<std::string> frames;
        // The result is true exactly when one address was appended, as both branches below check.
        const BOOL added = WebPager::ParseFrameset(c.tag, c.url, frames);
        if (!c.added) {
            EXPECT_FALSE(added);
            EXPECT_TRUE(frames.empty());
        } else {
            EXPECT_TRUE(added);
            EXPECT_EQ(frames, std::vector<std::string>{c.added});
        }
    }
}

TEST(WebPagerMakeURLOfFrame, JoinsWithThePageAddress) {
    struct Case {
        const char* url;
        const char* address;
        const char* result;
    };
    const Case cases[] = {
        {"http://h/dir/index.html", "menu.html", "http://h/dir/menu.html"},
        {"http://h/", "menu.html", "http://h/menu.html"},
        {"http://h/index.html", "menu.html", "http://h/menu.html"},
        {"http://h", "menu.html", "http://h/menu.html"},
        {"http://h/a/b/c.html", "d.html", "http://h/a/b/d.html"},
        {"http://h/dir/", "menu.html", "http://h/dir/menu.html"},
        {"http://h/dir/a.html", "/top/b.html", "http://h/top/b.html"},
        {"http://h/dir/a.html", "b.cgi?u=/x/y", "http://h/dir/b.cgi?u=/x/y"},
        {"http://h/dir/a.html?x=/q/r", "b.html", "http://h/dir/b.html"},
        {"http://h/a.html?x=/q/r", "b.html", "http://h/b.html"},
        {"https://h/d/a.html", "../up.html", "https://h/d/../up.html"},
        {"http://user:pw@h/d/a.html", "b.html", "http://h/d/b.html"},
        // A non-default port stays; the default one is not written.
        {"http://h:8080/dir/a.html", "menu.html", "http://h:8080/dir/menu.html"},
        {"http://h:8080/dir/a.html", "/new.html", "http://h:8080/new.html"},
        {"https://h:443/dir/a.html", "b.html", "https://h/dir/b.html"},
        {"https://h:8443/", "b.html", "https://h:8443/b.html"},
        // Absolute addresses are used whole, when they are http or https.
        {"http://h/dir/a.html", "https://other.example/x", "https://other.example/x"},
        {"http://h/dir/a.html", "http://other:81/x", "http://other:81/x"},
        {"http://h/dir/a.html", "ftp://other/x", ""},
        {"not a url", "menu.html", ""},
        {"", "/x.html", ""},
    };
    // Both inputs are streamed on failure, since a bare row has no name.
    for (const Case& c : cases)
        EXPECT_EQ(WebPager::MakeURLOfFrame(c.url, c.address), c.result) << c.url << " + " << c.address;
}

TEST(WebPagerRemoveSPnCRLF, SqueezesTheHeader) {
    // Spaces, tabs, CR and LF are removed in place. For example, "\tX: a b\r\n" becomes "X:ab",
    // and the blank line at the end vanishes.
    std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\n\tX: a b\r\n\r\n";
    WebPager::RemoveSPnCRLF(header);
    EXPECT_EQ(header, "HTTP/1.1200OKContent-Type:text/html;charset=Shift_JISX:ab");
    // An empty header stays empty, with no error.
    std::string empty;
    WebPager::RemoveSPnCRLF(empty);
    EXPECT_EQ(empty, "");
}

}  // namespace
