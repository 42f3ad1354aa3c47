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
