#include "WebClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EncodingString.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "support/Compression.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

namespace {

using vtltest::LoopbackHttpServer;
using vtltest::ScriptedReply;

ScriptedReply Html(const std::string& body, int status = 200, const std::string& more = std::string()) {
    return ScriptedReply::Make(status, "Content-Type: text/html\r\n" + more, body);
}

std::string Page(const std::string& title, const std::string& text) {
    return "<html><head><title>" + title + "</title></head><body>" + text + "</body></html>";
}

// A META tag declaring charset, and the stored text without what the page's
// clean-up keeps of it.
std::string MetaCharsetTag(const std::string& charset) {
    return "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset + "\">";
}
std::string Euc(const std::string& sjis) { return plat::ConvertEncoding(sjis, "CP932", "EUC-JP"); }
std::string AfterMetaTag(const std::string& text) {
    const std::size_t at = text.find("charset=");
    return at == std::string::npos ? text : text.substr(text.find('"', at) + 1);
}

struct Stored {
    bool found = false;
    int status = 0;
    std::string title;
    std::string text;
    std::string header;
};

class WebClientFetch : public ::testing::Test {
protected:
    void SetUp() override {
        setup.SetAccessDenied(0);
        setup.SetCollectNoBody(FALSE);
        setup.SetUseProxy(FALSE);
        plat::SetHttpPasswordDialogHandler([this](const plat::HttpCredentialsRequest&, std::string*, std::string*) {
            ++dialogs;
            return false;
        });
    }
    void TearDown() override { plat::SetHttpPasswordDialogHandler(nullptr); }

    int Fetch(const std::string& url, BOOL automatic = TRUE, std::time_t ims = 0, int kind = 0) {
        WebClient client("Vantelo", timeout, 1, access, proxy, bypass);
        client.Get(&setup, &db, url, ims, kind, automatic, "", 0);
        return client.GetResultCode();
    }

    Stored Record(const std::string& url) {
        URLDB::Guard guard;
        Stored s;
        URLInfo* r = db.FindURL(url);
        if (!r) return s;
        s.found = true;
        s.status = r->GetStatus();
        s.title = r->GetTitle();
        s.text = r->GetHttpBody();
        s.header = r->GetHttpHeader();
        return s;
    }

    vtltest::WorkingFolder folder;
    FavoritesSetup setup;
    URLDB db{0, 0, 0};
    LoopbackHttpServer server;
    int timeout = 60;
    DWORD access = plat::INTERNET_OPEN_TYPE_DIRECT;
    std::string proxy;
    std::string bypass;
    int dialogs = 0;
};

TEST_F(WebClientFetch, OutcomesRecorded) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, ScriptedReply>> script;
        std::string url;  // a path on the server, or a whole URL
        int code;
        std::vector<std::string> targets;
        std::string title;
        std::string text;
        std::string headerHas;
    };
    ScriptedReply midBody = Html(Page("T", std::string(5000, 'x')));
    midBody.sendOnly = midBody.bytes.size() - 3000;
    const Case cases[] = {
        {"plain page", {{"/p", Html(Page("Title One", "Hello World"))}}, "/p", 200, {"/p"}, "TitleOne",
         "HelloWorld", "Content-Type:text/html"},
        {"301 to an absolute path",
         {{"/dir/page.html", ScriptedReply::Make(301, "Location: /new.html\r\n")},
          {"/new.html", Html(Page("N", "moved"))}},
         "/dir/page.html", 200, {"/dir/page.html", "/new.html"}, "N", "moved", "Content-Type:text/html"},
        {"relative redirect keeps folder and port",
         {{"/dir/page.html", ScriptedReply::Make(302, "Location: other.html\r\n")},
          {"/dir/other.html", Html(Page("O", "other"))}},
         "/dir/page.html", 200, {"/dir/page.html", "/dir/other.html"}, "O", "other", ""},
        {"two redirects in a row",
         {{"/a", ScriptedReply::Make(302, "Location: /b\r\n")}, {"/b", ScriptedReply::Make(302, "Location: /c\r\n")}},
         "/a", 302, {"/a", "/b"}, "", "", "Location:/b"},
        {"redirect without a location", {{"/a", ScriptedReply::Make(302, "X-No: 1\r\n")}}, "/a", 0x8007, {"/a"}, "",
         "", ""},
        {"303 is followed as well",
         {{"/a", ScriptedReply::Make(303, "Location: /b\r\n")}, {"/b", Html(Page("B", "seen"))}}, "/a", 200,
         {"/a", "/b"}, "B", "seen", "Content-Type:text/html"},
        {"redirect to another scheme",
         {{"/a", ScriptedReply::Make(302, "Location: ftp://127.0.0.1/x\r\n")}}, "/a", 0x8001, {"/a"}, "", "", ""},
        {"lower-case location",
         {{"/a", ScriptedReply::Make(301, "location: /b\r\n")}, {"/b", Html(Page("B", "bee"))}}, "/a", 200,
         {"/a", "/b"}, "B", "bee", ""},
        {"content-location does not decide",
         {{"/a", ScriptedReply::Make(301, "Content-Location: /wrong\r\nLocation: /right\r\n")},
          {"/right", Html(Page("R", "right"))}},
         "/a", 200, {"/a", "/right"}, "R", "right", ""},
        {"not found", {}, "/missing", 404, {"/missing"}, "", "", "404NotFound"},
        {"not a text", {{"/img", ScriptedReply::Make(200, "Content-Type: image/png\r\n", "PNG")}}, "/img", 200,
         {"/img"}, "", "", "Content-Type:image/png"},
        {"closed inside the body", {{"/cut", midBody}}, "/cut", 500, {"/cut"}, "", "", "Content-Type:text/html"},
        {"ftp is not collected", {}, "ftp://127.0.0.1/x", 0x8002, {}, "", "", ""},
        {"unparsable", {}, "no url at all", 0x8001, {}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer local;
        for (const auto& s : c.script) local.On(s.first, s.second);
        const std::string url = c.url[0] == '/' ? local.Url(c.url) : c.url;
        EXPECT_EQ(Fetch(url), c.code);
        EXPECT_EQ(local.Targets(), c.targets);
        const Stored s = Record(url);
        ASSERT_TRUE(s.found);
        EXPECT_EQ(s.status, c.code);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.text, c.text);
        if (!c.headerHas.empty()) {
            EXPECT_NE(s.header.find(c.headerHas), std::string::npos) << s.header;
        }
    }
    EXPECT_EQ(dialogs, 0);
}

TEST_F(WebClientFetch, RefusedTwiceInAnAutomaticRunShowsNoDialog) {
    setup.SetAccessDenied(1);
    server.On("/s", ScriptedReply::Make(401, "WWW-Authenticate: Basic realm=\"r\"\r\n"));
    EXPECT_EQ(Fetch(server.Url("/s"), TRUE), 401);
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(Record(server.Url("/s")).status, 401);
}

TEST_F(WebClientFetch, ManualRunAsksOnceAndSendsOneMoreRequest) {
    setup.SetAccessDenied(1);
    server.On("/s", ScriptedReply::Make(401, "WWW-Authenticate: Basic realm=\"r\"\r\n"));
    server.On("/s", ScriptedReply::Make(401, "WWW-Authenticate: Basic realm=\"r\"\r\n"));
    server.On("/s", Html(Page("Secret", "inside")));
    plat::SetHttpPasswordDialogHandler([this](const plat::HttpCredentialsRequest& r, std::string* u, std::string* p) {
        ++dialogs;
        EXPECT_EQ(r.realm, "r");
        *u = "user";
        *p = "pass";
        return true;
    });
    EXPECT_EQ(Fetch(server.Url("/s"), FALSE), 200);
    EXPECT_EQ(dialogs, 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[1].HasHeader("Authorization"));
    EXPECT_EQ(requests[2].Header("Authorization"), "Basic dXNlcjpwYXNz");
    EXPECT_EQ(Record(server.Url("/s")).text, "inside");
}

TEST_F(WebClientFetch, HeadersOfTheRequest) {
    server.On("/p", Html(Page("T", "x")));
    plat::SetTestClock(1700000000);  // Tue, 14 Nov 2023 22:13:20 GMT
    Fetch(server.Url("/p"), FALSE);
    plat::ClearTestClock();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.Header("Accept"), "text/*");
    EXPECT_EQ(r.Header("Accept-Language"), "ja");
    EXPECT_EQ(r.Header("Date"), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(r.Header("User-Agent"), "Vantelo Ver.01-26");
    EXPECT_FALSE(r.HasHeader("If-Modified-Since"));
    EXPECT_FALSE(r.HasHeader("Authorization"));
}

TEST_F(WebClientFetch, IfModifiedSinceOnTheTopPageOnlyAnd304KeepsTextAndTitle) {
    const std::string url = server.Url("/top.html");
    db.Add(200, FALSE, url, "old-header", "oldtext", "OldTitle", "", 0);
    server.On("/top.html", ScriptedReply::Make(304, "X-Fresh: yes\r\n"));
    const std::time_t since = 1000000000;  // Sun, 09 Sep 2001 01:46:40 GMT

    // A manual run never sends it.
    EXPECT_EQ(Fetch(url, FALSE, since), 304);
    EXPECT_FALSE(server.Requests().back().HasHeader("If-Modified-Since"));

    EXPECT_EQ(Fetch(url, TRUE, since), 304);
    EXPECT_EQ(server.Requests().back().Header("If-Modified-Since"), "Sun, 09 Sep 2001 01:46:40 GMT");
    const Stored s = Record(url);
    EXPECT_EQ(s.status, 304);
    EXPECT_EQ(s.text, "oldtext");
    EXPECT_EQ(s.title, "OldTitle");
    EXPECT_NE(s.header.find("X-Fresh:yes"), std::string::npos);

    // A frame never gets the page's validator.
    LoopbackHttpServer frames;
    frames.On("/f.html", Html("<frameset><frame src=\"a.html\"></frameset>"));
    frames.On("/a.html", Html(Page("A", "frametext")));
    EXPECT_EQ(Fetch(frames.Url("/f.html"), TRUE, since), 200);
    const auto requests = frames.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].HasHeader("If-Modified-Since"));
    EXPECT_FALSE(requests[1].HasHeader("If-Modified-Since"));
    EXPECT_EQ(Record(frames.Url("/f.html")).text, "frametext");
}

TEST_F(WebClientFetch, LongBodyWithAZeroByte) {
    // 70 KB: more than one batch. The zero byte ends what its read (the
    // first 8191 bytes) contributes; later reads count whole.
    std::string body = "<title>Z</title>" + std::string(70000, 'a');
    body[100] = '\0';
    server.On("/z", Html(body));
    EXPECT_EQ(Fetch(server.Url("/z")), 200);
    const Stored s = Record(server.Url("/z"));
    EXPECT_EQ(s.title, "Z");
    EXPECT_EQ(s.text, std::string(100 - 16, 'a') + std::string(body.size() - 8191, 'a'));
}

TEST_F(WebClientFetch, BodyStopsAtSixteenMegabytes) {
    server.On("/huge", Html(std::string(WebClient::kMaxBodyBytes + 5000, 'h')));
    EXPECT_EQ(Fetch(server.Url("/huge")), 200);
    EXPECT_EQ(Record(server.Url("/huge")).text.size(), WebClient::kMaxBodyBytes);
}

// The limit holds for the whole page, frames included: a frameset of many
// full-size frames stores at most 16 MB, cut at a character's edge, and
// the frames past the limit are not even fetched.
TEST_F(WebClientFetch, APageWithItsFramesStopsAtSixteenMegabytes) {
    const std::size_t part = WebClient::kMaxBodyBytes / 3;  // three frames fill it all but a little
    std::string frameset = "top";
    for (int k = 0; k < 6; ++k) frameset += "<frame src=\"f" + std::to_string(k) + ".html\">";
    server.On("/set.html", Html(frameset));
    // Double-byte text ("表" is 0x95 0x5C), so a cut in the middle would be seen.
    std::string text;
    for (std::size_t i = 0; i < part / 2; ++i) text += "\x95\x5C";
    for (int k = 0; k < 6; ++k) server.On("/f" + std::to_string(k) + ".html", Html(text));
    EXPECT_EQ(Fetch(server.Url("/set.html"), TRUE, 0, 104), 200);  // Shift_JIS as it is
    const std::string stored = Record(server.Url("/set.html")).text;
    EXPECT_LE(stored.size(), WebClient::kMaxBodyBytes);
    EXPECT_GE(stored.size(), WebClient::kMaxBodyBytes - 1);
    EXPECT_EQ(stored.compare(0, 3, "top"), 0);
    EXPECT_EQ((stored.size() - 3) % 2, 0u);  // whole characters only
    EXPECT_EQ(stored.compare(stored.size() - 2, 2, "\x95\x5C"), 0);
    const auto targets = server.Targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/f4.html"), 0);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/f5.html"), 0);
}

TEST_F(WebClientFetch, FramesetWithAFrameListedTwice) {
    server.On("/dir/index.html",
              Html("<title>Frames</title>own<frameset><frame src=\"a.html\"><frame src=\"/b.html\">"
                   "<frame src=\"a.html\"><frame src=\"\"></frameset>"));
    server.On("/dir/a.html", Html(Page("A", "alpha") + "<frameset><frame src=\"deep.html\"></frameset>"));
    server.On("/b.html", Html(Page("B", "beta")));
    server.On("/dir/deep.html", Html(Page("D", "deep")));
    EXPECT_EQ(Fetch(server.Url("/dir/index.html")), 200);
    EXPECT_EQ(server.Targets(),
              (std::vector<std::string>{"/dir/index.html", "/dir/a.html", "/b.html", "/dir/deep.html"}));
    const Stored s = Record(server.Url("/dir/index.html"));
    EXPECT_EQ(s.title, "Frames");
    EXPECT_EQ(s.text, "ownalphabetadeep");
}

TEST_F(WebClientFetch, FramesStopAtTheThirdLevel) {
    server.On("/0.html", Html("zero<frame src=\"1.html\">"));
    server.On("/1.html", Html("one<frame src=\"2.html\">"));
    server.On("/2.html", Html("two<frame src=\"3.html\">"));
    server.On("/3.html", Html("three<frame src=\"4.html\">"));
    EXPECT_EQ(Fetch(server.Url("/0.html")), 200);
    EXPECT_EQ(Record(server.Url("/0.html")).text, "zeroonetwothree");
    EXPECT_EQ(server.Targets().size(), 4u);
}

TEST_F(WebClientFetch, FramesOfARedirectedPageAreRelativeToItsNewAddress) {
    server.On("/old/", ScriptedReply::Make(301, "Location: /new/index.html\r\n"));
    server.On("/new/index.html", Html("<frame src=\"menu.html\">"));
    server.On("/new/menu.html", Html("menu"));
    EXPECT_EQ(Fetch(server.Url("/old/")), 200);
    EXPECT_EQ(Record(server.Url("/old/")).text, "menu");
}

TEST_F(WebClientFetch, CancelDuringTheFrameWalkKeepsWhatWasFetched) {
    WebClient client("Vantelo", timeout, 1, access, proxy, bypass);
    server.On("/f.html", Html("top<frame src=\"a.html\"><frame src=\"b.html\">"));
    server.SetFallback([&client](const vtltest::RecordedRequest& r) {
        if (r.target == "/a.html") client.Cancel();
        return Html(r.target == "/a.html" ? "alpha" : "beta");
    });
    client.Get(&setup, &db, server.Url("/f.html"), 0, 0, TRUE, "", 0);
    EXPECT_EQ(client.GetResultCode(), 200);
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/f.html", "/a.html"}));
    // The frame in progress when the cancel came was cut off: it adds nothing.
    EXPECT_EQ(Record(server.Url("/f.html")).text, "top");
}

TEST_F(WebClientFetch, StalledServerTimesOut) {
    timeout = 2;  // one second for the answer
    server.On("/slow", ScriptedReply::Stall());
    EXPECT_EQ(Fetch(server.Url("/slow")), 408);
    EXPECT_EQ(Record(server.Url("/slow")).status, 408);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A page whose body arrives one byte at a time, never quite idle.
ScriptedReply Trickle(std::size_t bytes, int everyMs) {
    ScriptedReply reply = Html(std::string(bytes, 't'));
    reply.trickleMs = everyMs;
    return reply;
}

TEST_F(WebClientFetch, SilentServerTimesOutAtHalfTheSetting) {
    timeout = 4;  // two seconds for the answer
    server.On("/silent", ScriptedReply::Stall());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(server.Url("/silent")), 408);
    const double took = SecondsSince(start);
    EXPECT_GE(took, 1.9);
    // A second late is the fault; the machine may be loaded.
    EXPECT_LT(took, 2.7);
}

// One page, frames included, ends ten times the time-out setting after it
// began, however steadily its bytes arrive.
TEST_F(WebClientFetch, ATricklingPageEndsAsATimeOut) {
    timeout = 1;  // a second of silence ends a transfer, ten seconds a page
    server.On("/trickle", Trickle(300, 200));  // a minute in all
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(server.Url("/trickle")), 500);
    EXPECT_LT(SecondsSince(start), 45.0);
    EXPECT_EQ(Record(server.Url("/trickle")).status, 500);
}

// Before the body as inside it, the time-out waits for bytes, not for whole
// lines: a head that arrives one byte at a time is read to its end.
TEST_F(WebClientFetch, AHeadThatTricklesWithinThePagesLimitIsStored) {
    timeout = 2;  // a second of silence before the body, twenty seconds a page
    ScriptedReply reply = Html("slow");
    reply.trickleMs = 100;  // each line of the head takes longer than a second
    reply.trickleHead = true;
    ASSERT_LT(reply.bytes.size(), 80u);
    server.On("/slowhead", reply);
    EXPECT_EQ(Fetch(server.Url("/slowhead")), 200);
    const Stored s = Record(server.Url("/slowhead"));
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.text, "slow");
}

TEST_F(WebClientFetch, TricklingFramesCountAgainstTheirPagesLimit) {
    timeout = 1;
    server.On("/f.html", Html(Page("F", "top<frame src=\"a.html\"><frame src=\"b.html\">")));
    server.On("/a.html", Trickle(100, 200));  // twenty seconds each
    server.On("/b.html", Trickle(100, 200));
    EXPECT_EQ(Fetch(server.Url("/f.html")), 200);
    // The first frame ran into the page's limit; the second was never asked for.
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/f.html", "/a.html"}));
    const Stored s = Record(server.Url("/f.html"));
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.text, "top");
}

TEST_F(WebClientFetch, CancelEndsTheTransferInProgress) {
    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    const Case cases[] = {
        {"server that never answers", ScriptedReply::Stall()},
        {"page that trickles", Trickle(400, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer local;
        local.On("/p", c.reply);
        WebClient client("Vantelo", timeout, 1, access, proxy, bypass);
        std::atomic<bool> cancelled{false};
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread canceller([&] {
            // Cancel once the transfer is well under way.
            for (int i = 0; i < 3000 && local.Requests().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            cancelledAt = std::chrono::steady_clock::now();
            cancelled = true;
            client.Cancel();
        });
        client.Get(&setup, &db, local.Url("/p"), 0, 0, TRUE, "", 0);
        const auto returned = std::chrono::steady_clock::now();
        canceller.join();
        ASSERT_TRUE(cancelled.load());
        // Without the cancel the page would take half a minute or more.
        EXPECT_LT(std::chrono::duration<double>(returned - cancelledAt).count(), 10.0);
        EXPECT_EQ(client.GetResultCode(), 408);
        EXPECT_EQ(Record(local.Url("/p")).status, 408);
    }
}

TEST_F(WebClientFetch, PagesInEveryEncodingAreStoredAsShiftJis) {
    const std::string sjis = "日本語のテキスト";
    const std::string title = "表題";
    const std::string page = Page(title, sjis);
    struct Case {
        const char* name;
        std::string body;
        int kind;
    };
    const Case cases[] = {
        {"Shift_JIS", page, 0},
        {"EUC-JP", plat::ConvertEncoding(page, "CP932", "EUC-JP"), 0},
        {"JIS", plat::ConvertEncoding(page, "CP932", "ISO-2022-JP"), 0},
        {"UTF-8", plat::SjisToUtf8(page), 0},
        {"UTF-8 by the record's kind", plat::SjisToUtf8(page), 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/enc" + std::to_string(n++);
        server.On(path, Html(c.body));
        EXPECT_EQ(Fetch(server.Url(path), TRUE, 0, c.kind), 200);
        const Stored s = Record(server.Url(path));
        EXPECT_EQ(s.text, sjis) << vtltest::Hex(s.text);
        EXPECT_EQ(s.title, title);
    }
}

// An EUC-JP page that declares its encoding is read in it, whether the
// reply's header, the page's META or both declare it, also where detection
// alone fails: a half-width katakana or a JIS X 0212 character before the
// fourth kanji looks like Shift_JIS, and two characters are too few to say.
TEST_F(WebClientFetch, DeclaredEucJpPagesAreReadInIt) {
    const std::string meta = MetaCharsetTag("EUC-JP");
    struct Declared {
        const char* where;
        std::string header;  // the Content-Type line's value
        std::string head;    // put in the page's head
    } declarations[] = {
        {"header", "text/html; charset=EUC-JP", ""},
        {"meta", "text/html", meta},
        {"both", "text/html;charset=\"euc-jp\"", meta},
    };
    struct Text {
        const char* what;
        std::string title, body;  // in EUC-JP
        std::string storedTitle, storedText;
    } texts[] = {
        {"half-width katakana first", Euc("ｹｰﾀｲ最新ニュース"), Euc("ｹｰﾀｲ最新ニュース"), "ケータイ最新ニュース",
         "ケータイ最新ニュース"},
        // "～" as JIS X 0212 (0x2237), as glibc writes it
        {"jis x 0212 first", Euc("東京") + "\x8F\xA2\xB7" + Euc("大阪の新幹線"),
         Euc("東京") + "\x8F\xA2\xB7" + Euc("大阪の新幹線"), "東京～大阪の新幹線", "東京～大阪の新幹線"},
        {"two characters", Euc("日"), Euc("本"), "日", "本"},
    };
    int n = 0;
    for (const Declared& d : declarations) {
        for (const Text& t : texts) {
            SCOPED_TRACE(std::string(t.what) + " declared in the " + d.where);
            const std::string path = "/euc" + std::to_string(n++);
            const std::string body =
                "<html><head>" + d.head + "<title>" + t.title + "</title></head><body>" + t.body + "</body></html>";
            server.On(path, ScriptedReply::Make(200, "Content-Type: " + d.header + "\r\n", body));
            EXPECT_EQ(Fetch(server.Url(path)), 200);
            const Stored s = Record(server.Url(path));
            EXPECT_EQ(s.title, t.storedTitle) << vtltest::Hex(s.title);
            EXPECT_EQ(AfterMetaTag(s.text), t.storedText) << vtltest::Hex(s.text);
        }
    }
}

// Pages declared wrongly are read by their bytes, as detection reads them:
// Shift_JIS under EUC-JP, EUC-JP under Shift_JIS, UTF-8 (Japanese and
// Latin-script) under either, ISO-2022-JP under any other; and an encoding
// set in the record wins over a declaration.
TEST_F(WebClientFetch, PagesDeclaredWronglyAreReadByTheirBytes) {
    const std::string japanese = "日本語のテキスト";
    const std::string latin = plat::Utf8ToSjis("Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x9CZ\xC3\xBCrich\xE2\x80\x9D");
    struct Case {
        const char* what;
        std::string text;     // as stored
        std::string bytes;    // the page's text as sent
        const char* charset;  // declared in the header, or in the META
        int kind;             // the record's
    } cases[] = {
        {"shift_jis under euc-jp", japanese, japanese, "EUC-JP", 0},
        {"euc-jp under shift_jis", japanese, plat::ConvertEncoding(japanese, "CP932", "EUC-JP"), "Shift_JIS", 0},
        {"utf-8 japanese under shift_jis", japanese, plat::SjisToUtf8(japanese), "Shift_JIS", 0},
        {"utf-8 japanese under euc-jp", japanese, plat::SjisToUtf8(japanese), "EUC-JP", 0},
        {"utf-8 latin under shift_jis", latin, "Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x9CZ\xC3\xBCrich\xE2\x80\x9D",
         "Shift_JIS", 0},
        {"utf-8 latin under euc-jp", latin, "Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x9CZ\xC3\xBCrich\xE2\x80\x9D",
         "EUC-JP", 0},
        {"iso-2022-jp under shift_jis", japanese, plat::ConvertEncoding(japanese, "CP932", "ISO-2022-JP"),
         "Shift_JIS", 0},
        {"iso-2022-jp under euc-jp", japanese, plat::ConvertEncoding(japanese, "CP932", "ISO-2022-JP"), "EUC-JP",
         0},
        {"iso-2022-jp under utf-8", japanese, plat::ConvertEncoding(japanese, "CP932", "ISO-2022-JP"), "UTF-8", 0},
        // "ｹｰﾀｲ" in Shift_JIS is two EUC-JP kanji too: the record says.
        {"the record's shift_jis over a declared euc-jp", "ケータイ", "\xB9\xB0\xC0\xB2", "EUC-JP", 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const bool inHeader : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (inHeader ? " in the header" : " in the meta"));
            const std::string path = "/wrong" + std::to_string(n++);
            const std::string body = "<html><head>" + (inHeader ? std::string() : MetaCharsetTag(c.charset)) +
                                     "<title>" + c.bytes + "</title></head><body>" + c.bytes + "</body></html>";
            server.On(path, ScriptedReply::Make(200,
                                                inHeader ? "Content-Type: text/html; charset=" + std::string(c.charset) +
                                                               "\r\n"
                                                         : std::string("Content-Type: text/html\r\n"),
                                                body));
            EXPECT_EQ(Fetch(server.Url(path), TRUE, 0, c.kind), 200);
            const Stored s = Record(server.Url(path));
            std::string text = c.text;
            text.erase(std::remove(text.begin(), text.end(), ' '), text.end());  // pages keep no blanks
            EXPECT_EQ(s.title, text) << vtltest::Hex(s.title);
            EXPECT_EQ(AfterMetaTag(s.text), text) << vtltest::Hex(s.text);
        }
    }
}

// The body in chunks of at most size bytes, as "Transfer-Encoding: chunked".
ScriptedReply Chunked(const std::string& headerLines, const std::string& body, std::size_t size = 100) {
    ScriptedReply reply;
    reply.bytes = "HTTP/1.1 200 OK\r\n" + headerLines + "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += size) {
        const std::string part = body.substr(at, size);
        char length[32];
        std::snprintf(length, sizeof length, "%zx\r\n", part.size());
        reply.bytes += length + part + "\r\n";
    }
    reply.bytes += "0\r\n\r\n";
    return reply;
}

// Servers send compressed pages whatever the request asked for (files kept
// compressed, servers that take every client for one that decodes): the
// text is stored decoded, and read in its encoding from the decoded bytes.
TEST_F(WebClientFetch, CompressedPagesAreStoredDecoded) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line" + std::to_string(i) + "日本語の本文";
    const std::string title = "圧縮された頁";
    const std::string euc = plat::ConvertEncoding(Page(title, text), "CP932", "EUC-JP");
    struct Case {
        const char* name;
        std::string contentEncoding;  // the header's value
        std::string body;             // as sent
        bool chunked;
    };
    using vtltest::Compressed;
    const Case cases[] = {
        {"gzip", "gzip", Compressed("gzip", euc), false},
        {"gzip, chunked", "gzip", Compressed("gzip", euc), true},
        {"x-gzip", "x-gzip", Compressed("gzip", euc), false},
        {"deflate", "deflate", Compressed("deflate", euc), false},
        {"deflate, chunked", "deflate", Compressed("deflate", euc), true},
        {"deflate without its zlib wrapper", "deflate", Compressed("deflate-raw", euc), false},
        {"br", "br", Compressed("br", euc), false},
        {"br, chunked", "br", Compressed("br", euc), true},
        {"zstd", "zstd", Compressed("zstd", euc), false},
        {"zstd, chunked", "zstd", Compressed("zstd", euc), true},
        {"br, then gzip", "br, gzip", Compressed("gzip", Compressed("br", euc)), false},
        {"upper-case name", "GZIP", Compressed("gzip", euc), false},
        {"identity", "identity", euc, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/z" + std::to_string(n++);
        const std::string lines = "Content-Type: text/html\r\nContent-Encoding: " + c.contentEncoding + "\r\n";
        server.On(path, c.chunked ? Chunked(lines, c.body) : ScriptedReply::Make(200, lines, c.body));
        EXPECT_EQ(Fetch(server.Url(path)), 200);
        const Stored s = Record(server.Url(path));
        EXPECT_EQ(s.status, 200);
        EXPECT_EQ(s.text, text) << vtltest::Hex(s.text.substr(0, 64));
        EXPECT_EQ(s.title, title);
    }
    // The request asked for what the fetcher decodes.
    const std::string asked = server.Requests().at(0).Header("Accept-Encoding");
    for (const char* coding : {"gzip", "deflate"}) EXPECT_NE(asked.find(coding), std::string::npos) << asked;

    // A small page as the servers of the field send it.
    server.On("/lines", ScriptedReply::Make(200, "Content-Type: text/plain\r\nContent-Encoding: gzip\r\n",
                                            Compressed("gzip", "line1\nline2\nline3\n")));
    EXPECT_EQ(Fetch(server.Url("/lines")), 200);
    EXPECT_EQ(Record(server.Url("/lines")).text, "line1line2line3");
}

// A reply whose body ends with the connection: no length, no chunks.
ScriptedReply CloseDelimited(const std::string& headerLines, const std::string& body) {
    ScriptedReply reply;
    reply.bytes = "HTTP/1.1 200 OK\r\n" + headerLines + "Connection: close\r\n\r\n" + body;
    reply.close = true;
    return reply;
}

// Every compressed stream the fetcher stores must have come whole: a stream
// cut short (its framing whole, so nothing but the decoder can tell) is a
// failed read with no text, whatever the coding and the framing; bytes after
// a whole stream do not cost the page, and a second gzip member is the
// page's too.
TEST_F(WebClientFetch, OnlyWholeCompressedStreamsAreStored) {
    using vtltest::Compressed;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "part" + std::to_string(i) + "圧縮の本文";
    const std::string title = "全部届いた頁";
    const std::string page = plat::ConvertEncoding(Page(title, text), "CP932", "EUC-JP");
    const std::string second = "<p>second member</p>";
    enum Framing { kLength, kChunked, kClose };
    const struct {
        const char* name;
        Framing framing;
    } framings[] = {{"Content-Length", kLength}, {"chunked", kChunked}, {"close-delimited", kClose}};
    struct Case {
        std::string name;
        std::string contentEncoding;
        std::string body;
        int code;          // what is recorded
        std::string text;  // the stored text ("" for none)
        std::string logHas;
    };
    std::vector<Case> cases;
    // Where each coding's own header ends (gzip: 10 bytes, zlib: 2, a zstd
    // frame's magic and descriptor: 6; brotli's first byte holds its window).
    const std::pair<std::string, std::size_t> codings[] = {{"gzip", 5}, {"deflate", 1}, {"br", 1}, {"zstd", 5}};
    for (const auto& coding : codings) {
        const std::string& name = coding.first;
        const std::string whole = Compressed(name, page);
        const std::string cut = "The " + name + " stream of the body ended before its end";
        cases.push_back({name + " whole", name, whole, 200, text, ""});
        cases.push_back({name + " cut inside its header", name, whole.substr(0, coding.second), 500, "", cut});
        cases.push_back({name + " cut at half", name, whole.substr(0, whole.size() / 2), 500, "", cut});
        cases.push_back({name + " one byte short", name, whole.substr(0, whole.size() - 1), 500, "", cut});
        cases.push_back({name + " then NULs", name, whole + std::string(16, '\0'), 200, text, ""});
        cases.push_back({name + " then CR LF", name, whole + "\r\n", 200, text, ""});
        cases.push_back({name + " then other bytes", name, whole + "garbage after the stream", 200, text, ""});
    }
    cases.push_back({"deflate without its zlib wrapper, one byte short", "deflate",
                     Compressed("deflate-raw", page).substr(0, Compressed("deflate-raw", page).size() - 1), 500, "",
                     "The deflate stream of the body ended before its end"});
    cases.push_back({"two gzip members", "gzip", Compressed("gzip", page) + Compressed("gzip", second), 200,
                     text + "secondmember", ""});
    cases.push_back({"two gzip members, the second cut", "gzip",
                     Compressed("gzip", page) + Compressed("gzip", second).substr(0, 12), 500, "",
                     "The gzip stream of the body ended before its end"});
    std::string sixTimes = page;
    for (int i = 0; i < 6; ++i) sixTimes = Compressed("gzip", sixTimes);
    cases.push_back({"six codings", "gzip, gzip, gzip, gzip, gzip, gzip", sixTimes, 200, text, ""});
    const std::string mixed = Compressed("gzip", Compressed("zstd", Compressed("br", Compressed("deflate", page))));
    cases.push_back({"four codings, the inner one cut", "deflate, br, zstd, gzip",
                     Compressed("gzip", Compressed("zstd", Compressed("br", Compressed("deflate", page).substr(0, 30)))),
                     500, "", "The deflate stream of the body ended before its end"});
    cases.push_back({"four codings", "deflate, br, zstd, gzip", mixed, 200, text, ""});
    std::string nineTimes = page;
    for (int i = 0; i < 9; ++i) nineTimes = Compressed("gzip", nineTimes);
    cases.push_back({"more codings than are decoded", "gzip, gzip, gzip, gzip, gzip, gzip, gzip, gzip, gzip",
                     nineTimes, 500, "", "content codings"});
    cases.push_back({"an unknown coding", "gzip, compress", Compressed("gzip", page), 500, "",
                     "The content coding \"compress\" of the body is not supported"});

    const unsigned savedLevel = g_nLogLevel.load();
    SetLogLevel(6);
    int n = 0;
    for (const auto& framing : framings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", " + framing.name);
            const std::string path = "/whole" + std::to_string(n++);
            const std::string lines = "Content-Type: text/html\r\nContent-Encoding: " + c.contentEncoding + "\r\n";
            server.On(path, framing.framing == kLength    ? ScriptedReply::Make(200, lines, c.body)
                            : framing.framing == kChunked ? Chunked(lines, c.body)
                                                          : CloseDelimited(lines, c.body));
            const std::size_t logged = vtltest::ReadFileBytes(GetLogFileName()).size();
            EXPECT_EQ(Fetch(server.Url(path)), c.code);
            const Stored s = Record(server.Url(path));
            EXPECT_EQ(s.status, c.code);
            EXPECT_EQ(s.text, c.text) << vtltest::Hex(s.text.substr(0, 64));
            EXPECT_EQ(s.title, c.text.empty() ? "" : title);
            const std::string log = vtltest::ReadFileBytes(GetLogFileName()).substr(logged);
            if (!c.logHas.empty()) {
                EXPECT_NE(log.find(c.logHas), std::string::npos) << log;
            }
        }
    }
    SetLogLevel(savedLevel);
}

// A body the fetcher cannot decode is a failed page, never stored as text.
TEST_F(WebClientFetch, ABodyThatCannotBeDecodedIsAFailure) {
    const std::string page = Page("T", "compressedtext");
    const std::string gz = vtltest::Compressed("gzip", page);
    const struct {
        const char* name;
        std::string contentEncoding;
        std::string body;
    } cases[] = {
        {"an unknown coding", "compress", page},
        {"an unknown coding after a known one", "gzip, compress", gz},
        {"not gzip at all", "gzip", "<html><title>T</title>plain</html>"},
        {"gzip broken halfway", "gzip", gz.substr(0, gz.size() / 2) + std::string(64, '\x01')},
        {"not brotli", "br", std::string(40, '\xFF')},
        {"not zstd", "zstd", "plain bytes, no frame"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/bad" + std::to_string(n++);
        server.On(path, ScriptedReply::Make(200, "Content-Type: text/html\r\nContent-Encoding: " +
                                                     c.contentEncoding + "\r\n",
                                            c.body));
        EXPECT_EQ(Fetch(server.Url(path)), 500);
        const Stored s = Record(server.Url(path));
        EXPECT_EQ(s.status, 500);
        EXPECT_EQ(s.text, "");
        EXPECT_EQ(s.title, "");
    }
}

// The limit of a body holds for the decoded bytes: a small reply that
// inflates to far more is cut at the limit, as a plain one is, in every
// coding and under stacked ones.
TEST_F(WebClientFetch, ADecodedBodyStopsAtSixteenMegabytes) {
    using vtltest::Compressed;
    const std::string page = "<title>B</title>" + std::string(WebClient::kMaxBodyBytes * 4, 'b');
    const struct {
        const char* contentEncoding;
        std::string body;
    } cases[] = {
        {"gzip", Compressed("gzip", page)},
        {"deflate", Compressed("deflate", page)},
        {"br", Compressed("br", page)},
        {"zstd", Compressed("zstd", page)},
        {"gzip, gzip", Compressed("gzip", Compressed("gzip", page))},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentEncoding);
        ASSERT_LT(c.body.size(), 200000u);
        const std::string path = "/bomb" + std::to_string(n++);
        server.On(path, ScriptedReply::Make(200, "Content-Type: text/html\r\nContent-Encoding: " +
                                                     std::string(c.contentEncoding) + "\r\n",
                                            c.body));
        EXPECT_EQ(Fetch(server.Url(path)), 200);
        const Stored s = Record(server.Url(path));
        EXPECT_EQ(s.title, "B");
        EXPECT_EQ(s.text, std::string(WebClient::kMaxBodyBytes - 16, 'b'));
    }
}

TEST_F(WebClientFetch, RecordCredentialsGoOnlyToTheRecordsOwnServer) {
    LoopbackHttpServer other;
    const std::string url = server.Url("/members/index.html");
    {
        URLDB::Guard guard;
        URLInfo* record = new URLInfo(url);
        record->SetAuthFlag(1);
        record->SetUser("alice");
        record->SetPassword("pw");
        db.Add(record, FALSE);
    }
    setup.SetAccessDenied(3);
    server.On("/members/index.html",
              Html("own<frame src=\"local.html\"><frame src=\"" + other.Url("/remote.html") + "\">"));
    server.On("/members/local.html", Html("local"));
    other.On("/remote.html", Html("remote"));
    EXPECT_EQ(Fetch(url), 200);
    for (const auto& r : server.Requests()) EXPECT_EQ(r.Header("Authorization"), "Basic YWxpY2U6cHc=") << r.target;
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_FALSE(other.Requests()[0].HasHeader("Authorization"));
    EXPECT_EQ(Record(url).text, "ownlocalremote");

    // Nor to a redirect target on another server.
    server.On("/members/moved.html", ScriptedReply::Make(302, "Location: " + other.Url("/elsewhere") + "\r\n"));
    other.On("/elsewhere", Html("away"));
    {
        URLDB::Guard guard;
        URLInfo* record = new URLInfo(server.Url("/members/moved.html"));
        record->SetAuthFlag(1);
        record->SetUser("alice");
        record->SetPassword("pw");
        db.Add(record, FALSE);
    }
    EXPECT_EQ(Fetch(server.Url("/members/moved.html")), 200);
    EXPECT_TRUE(server.Requests().back().HasHeader("Authorization"));
    EXPECT_FALSE(other.Requests().back().HasHeader("Authorization"));
}

TEST_F(WebClientFetch, ThroughTheProxyWithItsCredentialsAndBypassList) {
    LoopbackHttpServer proxyServer;
    proxyServer.SetFallback([](const vtltest::RecordedRequest&) { return Html("viaproxy"); });
    server.On("/direct", Html("direct"));
    setup.SetUseProxy(TRUE);
    setup.SetProxyCheckPassword(TRUE);
    setup.SetProxyUser("puser");
    setup.SetProxyPassword("ppass");
    access = plat::INTERNET_OPEN_TYPE_PROXY;
    proxy = "127.0.0.1:" + std::to_string(proxyServer.port());

    EXPECT_EQ(Fetch(server.Url("/direct")), 200);
    EXPECT_EQ(Record(server.Url("/direct")).text, "viaproxy");
    ASSERT_EQ(proxyServer.Requests().size(), 1u);
    EXPECT_EQ(proxyServer.Requests()[0].target, server.Url("/direct"));
    EXPECT_EQ(proxyServer.Requests()[0].Header("Proxy-Authorization"), "Basic cHVzZXI6cHBhc3M=");
    EXPECT_FALSE(proxyServer.Requests()[0].HasHeader("Authorization"));

    bypass = "<local>;127.0.0.*";
    EXPECT_EQ(Fetch(server.Url("/direct")), 200);
    EXPECT_EQ(Record(server.Url("/direct")).text, "direct");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_FALSE(server.Requests()[0].HasHeader("Proxy-Authorization"));
    EXPECT_FALSE(server.Requests()[0].HasHeader("Authorization"));
}

TEST(WebClientLoopback, AddressesOfThisMachine) {
    const struct {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8080/x", true},   {"http://127.9.8.7/", true},       {"http://127.1/", true},
        {"http://2130706433/", true},        {"http://0x7f.0.0.1/", true},      {"http://0177.0.0.1/", true},
        {"http://0.0.0.0:80/", true},        {"http://[::1]:8080/", true},      {"http://[::]/", true},
        {"http://[::ffff:127.0.0.1]/", true}, {"https://localhost/", true},     {"http://LocalHost./", true},
        {"http://app.localhost:1/", true},   {"http://128.0.0.1/", false},      {"http://10.0.0.1/", false},
        {"http://[::2]/", false},            {"http://localhost.example/", false}, {"http://mylocalhost/", false},
        {"http://site.example/", false},     {"not a url", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WebClient::IsLoopbackURL(c.url), c.loopback);
    }
}

// A page elsewhere cannot lead the fetcher to this machine (where the
// link-count server listens): its frames and redirects there are skipped.
// The record's site is reached through the proxy, which answers for it.
TEST_F(WebClientFetch, FramesAndRedirectsToThisMachineAreNotFollowed) {
    LoopbackHttpServer proxyServer;
    const std::string local = server.Url("/?httpADDURL=planted.example");
    const std::string named = "http://localhost:" + std::to_string(server.port()) + "/http://FIND";
    proxyServer.SetFallback([&](const vtltest::RecordedRequest& r) {
        if (r.target == "http://site.example/frames.html") {
            return Html("top<frameset><frame src=\"" + local + "\"><frame src=\"" + named +
                        "\"><frame src=\"/ok.html\"></frameset>");
        }
        if (r.target == "http://site.example/ok.html") return Html(Page("ok", "fine"));
        if (r.target == "http://site.example/moved") {
            return ScriptedReply::Make(302, "Location: " + named + "\r\n");
        }
        return Html("proxied " + r.target);
    });
    setup.SetUseProxy(TRUE);
    access = plat::INTERNET_OPEN_TYPE_PROXY;
    proxy = "127.0.0.1:" + std::to_string(proxyServer.port());

    EXPECT_EQ(Fetch("http://site.example/frames.html"), 200);
    EXPECT_EQ(Record("http://site.example/frames.html").text, "topfine");
    EXPECT_EQ(Fetch("http://site.example/moved"), 302);
    EXPECT_EQ(Record("http://site.example/moved").status, 302);
    EXPECT_EQ(proxyServer.Targets(),
              (std::vector<std::string>{"http://site.example/frames.html", "http://site.example/ok.html",
                                        "http://site.example/moved"}));
    EXPECT_TRUE(server.Requests().empty());

    // A record on this machine may use it for its frames and redirects.
    server.On("/frames.html", Html("own<frame src=\"" + named + "\">"));
    server.On("/http://FIND", Html("framed"));
    bypass = "<local>;127.0.0.*;localhost";
    EXPECT_EQ(Fetch(server.Url("/frames.html")), 200);
    EXPECT_EQ(Record(server.Url("/frames.html")).text, "ownframed");
}

// A name that does not look like this machine but resolves to it is
// refused at the connection, for frames and redirects of a record elsewhere;
// a record on this machine keeps them, and a proxy's peer is the proxy.
TEST_F(WebClientFetch, FramesAndRedirectsToANameOfThisMachineAreRefusedAtTheConnection) {
    LoopbackHttpServer site;  // the record's site, reached by its own name
    const std::string port = std::to_string(server.port());
    const std::string rebound = "http://rebind.test:" + port;
    plat::SetHttpResolveOverrides({"rebind.test:" + port + ":127.0.0.1",
                                   "site.test:" + std::to_string(site.port()) + ":127.0.0.1"});
    const std::string siteUrl = "http://site.test:" + std::to_string(site.port());
    site.On("/frames.html", Html("top<frame src=\"" + rebound + "/planted\">"));
    site.On("/moved", ScriptedReply::Make(302, "Location: " + rebound + "/planted\r\n"));
    server.On("/planted", Html("planted"));
    server.On("/frames.html", Html("own<frame src=\"" + rebound + "/planted\">"));
    server.On("/moved", ScriptedReply::Make(302, "Location: " + rebound + "/planted\r\n"));

    LoopbackHttpServer proxyServer;
    proxyServer.SetFallback([&](const vtltest::RecordedRequest& r) {
        if (r.target == "http://site.example/frames.html") return Html("top<frame src=\"" + rebound + "/planted\">");
        if (r.target == "http://site.example/moved") {
            return ScriptedReply::Make(302, "Location: " + rebound + "/planted\r\n");
        }
        return Html("proxied");
    });
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxyServer.port());

    const struct {
        const char* name;
        std::string url;
        bool viaProxy;
        int status;
        const char* text;
        std::size_t planted;  // requests that reach the planted page
    } cases[] = {
        {"frame, direct", siteUrl + "/frames.html", false, 200, "top", 0},
        {"redirect, direct", siteUrl + "/moved", false, 302, "", 0},
        {"frame, record on this machine", server.Url("/frames.html"), false, 200, "ownplanted", 1},
        {"redirect, record on this machine", server.Url("/moved"), false, 200, "planted", 1},
        {"frame, through a proxy", "http://site.example/frames.html", true, 200, "topproxied", 0},
        {"redirect, through a proxy", "http://site.example/moved", true, 200, "proxied", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup.SetUseProxy(c.viaProxy ? TRUE : FALSE);
        access = c.viaProxy ? plat::INTERNET_OPEN_TYPE_PROXY : plat::INTERNET_OPEN_TYPE_DIRECT;
        proxy = c.viaProxy ? proxyAddress : "";
        const std::size_t before = server.Targets().size();
        EXPECT_EQ(Fetch(c.url), c.status);
        const Stored s = Record(c.url);
        EXPECT_EQ(s.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(s.text, c.text);
        }
        const auto targets = server.Targets();
        EXPECT_EQ(static_cast<std::size_t>(std::count(targets.begin() + static_cast<std::ptrdiff_t>(before),
                                                      targets.end(), std::string("/planted"))),
                  c.planted);
    }
    plat::SetHttpResolveOverrides({});
}

// A password in the record's URL appears in no log line of a fetch.
TEST_F(WebClientFetch, APasswordInTheURLIsNeverLogged) {
    const unsigned saved = g_nLogLevel.load();
    SetLogLevel(6);
    server.On("/frames.html", Html("<frame src=\"f.html\">"));
    server.On("/f.html", ScriptedReply::Make(302, "Location: /g.html\r\n"));
    server.On("/g.html", Html(Page("G", "text")));
    const std::string url = "http://user:topsecret@127.0.0.1:" + std::to_string(server.port()) + "/frames.html";
    Fetch(url);
    SetLogLevel(saved);
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    EXPECT_NE(log.find("user:****@127.0.0.1"), std::string::npos);
    EXPECT_EQ(log.find("topsecret"), std::string::npos) << log;
}

TEST_F(WebClientFetch, SessionThatCannotOpenIsRecordedAsNoConnection) {
    access = plat::INTERNET_OPEN_TYPE_PROXY;
    proxy = "";
    EXPECT_EQ(Fetch(server.Url("/x")), 0x8004);
    EXPECT_EQ(Record(server.Url("/x")).status, 0x8004);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebClientFetch, Https) {
    vtltest::TempDir dir;
    vtltest::TestCertificates certs(dir.path());
    LoopbackHttpServer secure(certs.certFile, certs.keyFile);
    secure.On("/s.html", Html(Page("Secure", "overtls")));
    plat::SetHttpCaFile(certs.caFile);
    const int code = Fetch(secure.Url("/s.html"));
    plat::SetHttpCaFile("");
    EXPECT_EQ(code, 200);
    EXPECT_EQ(Record(secure.Url("/s.html")).text, "overtls");
    EXPECT_EQ(Record(secure.Url("/s.html")).title, "Secure");

    // An authority the system does not know is a failed send.
    EXPECT_EQ(Fetch(secure.Url("/s.html")), 408);
}

// Floods the fetcher with notifications from inside the first one that
// arrives while the top page is answered, as a looping platform would.
class FloodingWindow : public WebNotifyWindow {
public:
    WebClient* client = nullptr;
    bool flooding = false;
    bool flooded = false;
    void SendNotifyMessage(UINT, WPARAM, LPARAM) override {}
    void PostNotifyMessage(UINT, WPARAM, LPARAM) override {
        if (flooding || flooded || client->GetStatusText() != WebClient::StatusTextFor(40, "")) return;
        flooding = true;
        for (int i = 0; i < 150; ++i) client->OnStatusCallback(1, 42, "");
        flooding = false;
        flooded = true;
    }
};

TEST_F(WebClientFetch, EndlessNotificationsAbortTheRequest) {
    server.On("/loop", Html(Page("L", "never")));
    WebClient client("Vantelo", timeout, 1, access, proxy, bypass);
    FloodingWindow window;
    window.client = &client;
    client.SetNotifyWindow(&window, 0x2401);
    client.Get(&setup, &db, server.Url("/loop"), 0, 0, TRUE, "", 0);
    EXPECT_TRUE(window.flooded);
    EXPECT_EQ(client.GetResultCode(), 408);
    EXPECT_EQ(Record(server.Url("/loop")).text, "");
}

// Records the status text at each message the fetcher sends and posts.
class StatusWindow : public WebNotifyWindow {
public:
    WebClient* client = nullptr;
    std::vector<std::string> sent;
    std::vector<std::string> posted;
    void SendNotifyMessage(UINT, WPARAM, LPARAM) override { sent.push_back(client->GetStatusText()); }
    void PostNotifyMessage(UINT, WPARAM, LPARAM) override { posted.push_back(client->GetStatusText()); }
};

TEST_F(WebClientFetch, StatusTextsReachTheWindow) {
    StatusWindow window;
    server.On("/p", Html(Page("T", "x")));
    WebClient client("Vantelo", timeout, 1, access, proxy, bypass);
    window.client = &client;
    client.SetNotifyWindow(&window, 0x2401);
    client.Get(&setup, &db, server.Url("/p"), 0, 0, TRUE, "", 0);
    const std::vector<std::string> expected = {"HTMLの収集を開始します。", "指定サイトへのセッションは確立しました。",
                                               "文字種別の変換及びTAGの除去を行っています。",
                                               "終了しました。データを追加します。"};
    EXPECT_EQ(window.sent, expected);
    EXPECT_FALSE(window.posted.empty());
}

// The status line of the collection dialog follows the fetch: it waits for
// the answer, receives it and closes the connection, in that order.
TEST_F(WebClientFetch, PostedStatusTextsFollowTheFetchInOrder) {
    StatusWindow window;
    server.On("/p", Html(Page("T", "x")));
    WebClient client("Vantelo", timeout, 1, access, proxy, bypass);
    window.client = &client;
    client.SetNotifyWindow(&window, 0x2401);
    client.Get(&setup, &db, server.Url("/p"), 0, 0, TRUE, "", 0);
    const std::vector<std::string> order = {
        "サーバーに情報要求を送信します。",
        "サーバーに送信した要求に対する応答待ちです。",
        "サーバーに送信した要求に対する応答の受信に成功しました。",
        "サーバーへの接続を閉じます。",
        "サーバーへの接続を正常に閉じました。",
        "このハンドルは正常に終了しました。 ",
    };
    std::size_t next = 0;
    for (const std::string& text : window.posted) {
        if (next < order.size() && text == order[next]) ++next;
    }
    EXPECT_EQ(next, order.size()) << "missing: " << (next < order.size() ? order[next] : "");
}

}  // namespace
