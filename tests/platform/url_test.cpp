#include <gtest/gtest.h>

#include "platform/url.h"

namespace {

TEST(Url, AcceptsAndRefusesTable) {
    struct Row {
        std::string url;
        bool valid;
    } rows[] = {
        {"http://www.example.com/", true},
        {"http://www.example.com", true},
        {"HTTPS://Example.COM/a?b=c#d", true},
        {"ftp://ftp.example.jp/pub/", true},
        {"gopher://gopher.example.org/1", true},
        {"file:///home/user/a.html", true},  // file URLs may have no host
        {"file://server/share/a.html", true},
        {"http://host:8080/x", true},
        {"http://host:1/", true},
        {"http://host:65535/", true},
        {"http://user:pass@host/x", true},
        {"http://[::1]:18888/x", true},
        {"http://www.example.jp/\x83\x65\x83\x58\x83\x67.html", true},  // bytes >= 0x80 in the path
        {"http://www.example.com/path ", true},                         // trailing blank
        {"http://host?query", true},
        {"www.example.com/path", false},  // bare host and path
        {"example.com", false},
        {"http://", false},
        {"http:///path", false},  // empty host
        {"http://:80/", false},
        {"mailto:someone@example.com", false},
        {"javascript://x", false},  // unknown scheme
        {"://host/", false},
        {"http:/host/", false},
        {"http://host:0/", false},
        {"http://host:65536/", false},
        {"http://host:/", false},
        {"http://host:8a/", false},
        {"http://ho st/", false},
        {"http://host/a\r\nInjected: 1", false},
        {"", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.url);
        plat::ParsedUrl parsed;
        EXPECT_EQ(plat::ParseUrl(r.url, &parsed), r.valid);
    }
}

TEST(Url, SplitsTheParts) {
    plat::ParsedUrl p;
    ASSERT_TRUE(plat::ParseUrl("https://me:secret@Example.com:8443/a/b?c=@d ", &p));
    EXPECT_EQ(p.scheme, plat::UrlScheme::kHttps);
    EXPECT_EQ(p.user, "me");
    EXPECT_EQ(p.password, "secret");
    EXPECT_EQ(p.host, "Example.com");
    EXPECT_EQ(p.port, 8443u);
    EXPECT_TRUE(p.explicitPort);
    EXPECT_EQ(p.path, "/a/b?c=@d");

    ASSERT_TRUE(plat::ParseUrl("http://example.com", &p));
    EXPECT_EQ(p.port, 80u);
    EXPECT_FALSE(p.explicitPort);
    EXPECT_EQ(p.path, "");
    EXPECT_EQ(p.user, "");
}

}  // namespace

namespace {

TEST(SplitUrl, ServiceServerObjectAndPort) {
    struct Case {
        const char* url;
        bool ok;
        unsigned service;
        const char* server;
        const char* object;
        unsigned port;
    };
    const Case cases[] = {
        {"http://www.example.com", true, plat::AFX_INET_SERVICE_HTTP, "www.example.com", "/", 80},
        {"http://www.example.com/dir/a.html?x=1&y=/z", true, plat::AFX_INET_SERVICE_HTTP, "www.example.com",
         "/dir/a.html?x=1&y=/z", 80},
        {"https://host:8443/p", true, plat::AFX_INET_SERVICE_HTTPS, "host", "/p", 8443},
        {"HTTPS://host", true, plat::AFX_INET_SERVICE_HTTPS, "host", "/", 443},
        {"http://host?q=1", true, plat::AFX_INET_SERVICE_HTTP, "host", "/?q=1", 80},
        {"http://user:pw@host:81/", true, plat::AFX_INET_SERVICE_HTTP, "host", "/", 81},
        {"http://[::1]:8080/x", true, plat::AFX_INET_SERVICE_HTTP, "::1", "/x", 8080},
        {"ftp://ftp.example.com/pub", true, plat::AFX_INET_SERVICE_FTP, "ftp.example.com", "/pub", 21},
        {"gopher://g.example.com/", true, plat::AFX_INET_SERVICE_GOPHER, "g.example.com", "/", 70},
        {"menu.html", false, 0, "", "", 0},
        {"/dir/menu.html", false, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        unsigned service = 0, port = 0;
        std::string server, object;
        ASSERT_EQ(plat::SplitUrl(c.url, &service, &server, &object, &port), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(service, c.service);
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(port, c.port);
    }
}

}  // namespace

namespace {

// Every format of a log line that carries a stored URL (levels 1 to 5) and
// every URL form: the password of each, whatever bytes it holds, is
// "****" and nothing else of the line changes.
TEST(MaskUrlPasswords, EveryLogLineFormatAndPasswordTable) {
    const char* const formats[] = {
        "WebClient::WebCollects=(%s) 応答取得エラー(408 タイムアウト)",
        "WebClient::WebCollects=(%s) HTML文書エラー(Content-Type:image/png)",
        "WebClient::WebCollects 開始(%s)",
        "WebClient::Get (%s)からHTMLの収集を開始",
        "WebClient::Get (%s)からHTMLの収集を終了",
        "WebClient::Get [%s]パスワード収集無し(Access Denied Error 容認) 0",
        "WebClient::Get [%s][Basic ****]パスワード収集有り(未設定URLならば、Access Denied Error 容認) 3",
        "WebClient::Get [2] 未収集のURL %s",
        "WebClient::Get このコンピュータを指すフレームは収集しません。(%s)",
        "WebClient::Get ページ全体の収集時間が上限(300秒)を超えたので以降のフレームは収集しません。(%s)",
        "WebClient::Connect Connectionの確立開始 (%s)",
        "WebClient::Connect 解析できないURLです。(%s)",
        "WebClient::SendRequest このコンピュータを指す接続先には接続しません。(%s)(refused)",
        "WebClient::FoundLocation Redirectがかかった。(%s)[header(HTTP/1.1 302 Found)]",
        "DlgURLNavi::GetNext 削除されたURLは収集しません。(%s)",
        "DlgURLNavi::ConnectSession Connect Start(%s)",
        "DlgURLNavi 収集中のまま終了します。(%s)",
        "URLDB::Add 最後に追加する。 (%s)",
        "URLDB::Add URLを更新 (%s)",
        "URLDB::Add(各種引数有り) 追加開始 (%s) 存在=0",
        "URLDB::Delete 見つかったので削除します。idx=3 GetURL=(%s)",
        "URLDB::UpdateEveryuseInfo 最初によく使うに追加 (%s / 3 / 2026)",
        "URLDB::AutoCollectRequest 指定範囲内なので処理しません。(%s) [指定日付(2026/12/06) <= 対象日付(2026/12/13)]",
        "URLDB::AutoCollectRequest Server Error URL=%s",
        "URLDB::AutoCollectRequest 状態が正常(200)=(%s)",
        "VTLServer::ClientExecution 構文解析に成功しました。(%s)",
        "<A HREF=\"%s\">click here</A>",
        "%s",
    };
    const char* const passwords[] = {
        "PWA blank", "PW|bar", "PW\"quote", "PW`back", "PW\x95\x5C" "表",  // 表: its second byte is "\"
        "PW\x83\x5C", "PW　全角", "PWあいう", "PW)paren", "PW]bracket", "PW>angle", "PW@at", "PW:colon",
        "PW!$&'*+,;=", "PW'single'",
    };
    const char* const hosts[] = {"host.example/", "host.example", "host.example:8080/dir/a.html?q=1#f",
                                 "host.example?q=1", "host.example#top", "[::1]:18888", "例え.jp/パス"};
    for (const char* format : formats) {
        for (const char* password : passwords) {
            for (const char* host : hosts) {
                const std::string url = std::string("http://user:") + password + "@" + host;
                const std::string masked = std::string("http://user:****@") + host;
                std::string line = format, expected = format;
                line.replace(line.find("%s"), 2, url);
                expected.replace(expected.find("%s"), 2, masked);
                SCOPED_TRACE(line);
                EXPECT_EQ(plat::MaskUrlPasswords(line), expected);
            }
        }
    }
}

// Where a URL's authority ends: at "/", "?" or "#", or at the end of the
// text, never at a "\" (a domain user's or a password's), a bracket or a
// quote of the line (a password may hold it); only a password (between the
// first ":" and the last "@") changes, and an "@" later in the line takes
// more of it in, never less.
TEST(MaskUrlPasswords, WhereTheAuthorityEnds) {
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"no URL at all: a:b@c", "no URL at all: a:b@c"},
        {"http://host.example/a:b@c", "http://host.example/a:b@c"},
        {"http://user@host.example/", "http://user@host.example/"},
        {"http://user:@host.example/", "http://user:@host.example/"},
        {"http://h:8080/a@b", "http://h:8080/a@b"},
        {"http://u:p\\q@h/", "http://u:****@h/"},                   // "\" is the password's
        {"http://CORP\\alice:pw@h/", "http://CORP\\alice:****@h/"},  // a Windows domain user
        {"http://CORP\\alice@h/", "http://CORP\\alice@h/"},
        {"(http://u:p\\)q@h\\x) 理由", "(http://u:****@h\\x) 理由"},
        {"http://u:p\x95\x5Cq@h/", "http://u:****@h/"},            // 表 does not
        {"(http://u:a)b@h) 理由", "(http://u:****@h) 理由"},
        {"(http://u:a)b@h/x", "(http://u:****@h/x"},  // a bracket never closed
        {"(http://u:a@b)c@h/x", "(http://u:****@h/x"},
        {"(http://u:p@h) (https://v:q r@k)", "(http://u:****@h) (https://v:****@k)"},
        {"\"http://u:a\"b@h\" and more", "\"http://u:****@h\" and more"},
        {"URL=http://u:p q@h 応答", "URL=http://u:****@h 応答"},
        {"(http://u:p@h", "(http://u:****@h"},
        // A later "@" with no "/" between: more is masked, never less.
        {"(http://host.example) 理由: me@example.jp", "(http://host.example) 理由:****@example.jp"},
        {"(http://u:p@h) me@example.jp", "(http://u:****@example.jp"},
        {"http://u:p\x12q@h/", "http://u:****@h/"},
        {"http://a@b:pw@h/", "http://a@b:****@h/"},
        {"ftp://u:p@h/ svn+ssh://u:p@h/", "ftp://u:****@h/ svn+ssh://u:****@h/"},
        {"http://u:p@h/?r=http://v:q@k/", "http://u:****@h/?r=http://v:****@k/"},
        {":// ://a:b@c", ":// ://a:****@c"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::MaskUrlPasswords(c.text), c.masked) << c.text;
}

// The parser, and with it the registration and the fetcher, reads the user,
// the password and the host where the masker does: the password the parser
// finds is the very range the masker hides, "\" and every other byte in it.
TEST(UrlUserPart, TheParserAndTheMaskerAgree) {
    const struct {
        const char* url;
        const char* user;
        const char* password;
        const char* host;
    } cases[] = {
        {"http://u:p@h/", "u", "p", "h"},
        {"http://CORP\\alice:secret@host.example/", "CORP\\alice", "secret", "host.example"},
        {"http://CORP\\alice@host.example/", "CORP\\alice", "", "host.example"},
        {"http://u:a\\b@h:8080/x", "u", "a\\b", "h"},
        {"http://u:\\@h", "u", "\\", "h"},
        {"https://u:p\\q@h\\x/y", "u", "p\\q", "h\\x"},
        {"http://u:a@b:c\\d@h?q", "u", "a@b:c\\d", "h"},
        {"http://u:p\x95\x5C@h/", "u", "p\x95\x5C", "h"},
        {"http://u:p 　\"'<>()[]{}@h#f", "u", "p 　\"'<>()[]{}", "h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string url = c.url;
        plat::ParsedUrl parsed;
        ASSERT_TRUE(plat::ParseUrl(url, &parsed));
        EXPECT_EQ(parsed.user, c.user);
        EXPECT_EQ(parsed.password, c.password);
        EXPECT_EQ(parsed.host, c.host);
        const std::vector<plat::TextRange> ranges = plat::FindUrlPasswords(url);
        if (parsed.password.empty()) {
            EXPECT_TRUE(ranges.empty());
            continue;
        }
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(url.substr(ranges[0].begin, ranges[0].end - ranges[0].begin), parsed.password);
    }
}

}  // namespace
