#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VTLServer.h"
#include "platform/codepage.h"
#include "support/TestSupport.h"

namespace {

std::string AsciiUpperCopy(const std::string& text) { return plat::AsciiUpper(text); }

// The one reading of a request: its target, and what keeps it from being
// served.
TEST(ServerRequest, ReadingTable) {
    using R = VTLServer::ParsedRequest;
    struct Case {
        const char* name;
        std::string request;
        R::Fault fault;
        bool whole;
        std::string method;
        std::string target;
    };
    const Case cases[] = {
        {"counting link", "GET /http://a.com/x HTTP/1.0\r\nHost: localhost\r\n\r\n", R::kNone, true, "GET",
         "http://a.com/x"},
        {"HTTP/1.1 and bare LF", "GET /https://b.jp/ HTTP/1.1\nHost: x\n\n", R::kNone, true, "GET", "https://b.jp/"},
        {"mixed line ends", "GET /https://b.jp/ HTTP/1.1\r\nHost: x\n\r\n", R::kNone, true, "GET", "https://b.jp/"},
        {"command", "GET /http://FIND HTTP/1.1\r\n\r\n", R::kNone, true, "GET", "http://FIND"},
        {"form", "POST /?httpADDURL=a.com HTTP/1.1\r\n\r\n", R::kNone, true, "POST", "httpADDURL=a.com"},
        {"no http at all", "GET /ftp://a.com/ HTTP/1.0\r\n\r\n", R::kNoTarget, true, "GET", ""},
        {"http only in a later header", "GET /ftp://a.com/ HTTP/1.0\r\nReferer: http://x/\r\n\r\n", R::kNoTarget,
         true, "GET", ""},
        {"no version", "GET /http://a.com/\r\n\r\n", R::kNoTargetEnd, true, "GET", ""},
        {"http after the version", "GET / HTTP/1.0 http\r\n\r\n", R::kNone, true, "GET", ""},
        {"line without its end", "GET /http://a.com/ HTTP/1.0", R::kNotWhole, false, "GET", "http://a.com/"},
        {"line cut after its CR", "GET /http://a.com/ HTTP/1.0\r", R::kNotWhole, false, "GET", "http://a.com/"},
        {"headers without the empty line", "GET /http://a.com/ HTTP/1.0\r\nHost: x\r\n", R::kNotWhole, false, "GET",
         "http://a.com/"},
        {"empty line cut after its CR", "GET /http://a.com/ HTTP/1.0\r\nHost: x\r\n\r", R::kNotWhole, false, "GET",
         "http://a.com/"},
        {"empty", "", R::kEmpty, false, "", ""},
        {"lone blank", " ", R::kNoTarget, false, "", ""},
        {"method and blank", "GET ", R::kNoTarget, false, "GET", ""},
        {"method and blank, whole", "GET \r\n\r\n", R::kNoTarget, true, "GET", ""},
        {"method and blank, LF", "GET \n\n", R::kNoTarget, true, "GET", ""},
        {"a letter and blank", "X \r\n", R::kNoTarget, false, "X", ""},
        {"empty line only", "\r\n\r\n", R::kNoTarget, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const R r = VTLServer::ReadRequest(c.request);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.whole, c.whole);
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
    }
}

// Only a page load may count, register or command: what a browser fetches
// for an image, a script or a frame that some page embeds must not.
// The parser takes the head where the socket layer stops reading it
// (plat::FindHeadEnd): a head ending in "\n\r\n" is whole for both, and a
// header after the empty line is the body's, not the head's.
TEST(ServerRequest, TheHeadEndsWhereTheReadsStop) {
    const struct {
        const char* name;
        std::string bytes;
        bool whole;
        const char* host;
    } cases[] = {
        {"CR LF", "GET /http://a.com/ HTTP/1.1\r\nHost: h\r\n\r\n", true, "h"},
        {"LF", "GET /http://a.com/ HTTP/1.1\nHost: h\n\n", true, "h"},
        {"LF, then CR LF", "GET /http://a.com/ HTTP/1.1\nHost: h\n\r\n", true, "h"},
        {"CR LF, then LF", "GET /http://a.com/ HTTP/1.1\r\nHost: h\r\n\n", true, "h"},
        {"a Host after the head", "GET /http://a.com/ HTTP/1.1\n\r\nHost: h\r\n\r\n", true, ""},
        {"no empty line", "GET /http://a.com/ HTTP/1.1\r\nHost: h\r\n", false, "h"},
        {"two CRs", "GET /http://a.com/ HTTP/1.1\r\nHost: h\r\n\r\r\n", false, "h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VTLServer::ParsedRequest r = VTLServer::ReadRequest(c.bytes);
        EXPECT_EQ(r.whole, c.whole);
        EXPECT_EQ(r.whole, plat::FindHeadEnd(c.bytes) != std::string::npos);
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(r.fault, c.whole ? VTLServer::ParsedRequest::kNone : VTLServer::ParsedRequest::kNotWhole);
    }
}

TEST(ServerRequest, PageLoadsByTheFetchDestination) {
    const struct {
        const char* name;
        std::string headers;
        BOOL pageLoad;
        std::string destination;
    } cases[] = {
        {"older browser without the header", "Host: localhost\r\n", TRUE, ""},
        {"link opened as a page", "Sec-Fetch-Dest: document\r\nSec-Fetch-User: ?1\r\n", TRUE, "document"},
        {"name and value in another case", "sec-fetch-dest:  Document \r\n", TRUE, "Document"},
        {"image", "Sec-Fetch-Dest: image\r\n", FALSE, "image"},
        {"script", "Sec-Fetch-Dest: script\r\n", FALSE, "script"},
        {"fetch from a page", "Sec-Fetch-Dest: empty\r\n", FALSE, "empty"},
        {"frame a page embeds", "Sec-Fetch-Dest: iframe\r\n", FALSE, "iframe"},
        {"frame of a frameset", "Sec-Fetch-Dest: frame\r\nSec-Fetch-User: ?0\r\n", FALSE, "frame"},
        {"link clicked into a frame", "Sec-Fetch-User: ?1\r\nSec-Fetch-Dest: frame\r\n", TRUE, "frame"},
        {"header after the end of the headers", "\r\nSec-Fetch-Dest: image\r\n", TRUE, ""},
        {"a longer name is another header", "Sec-Fetch-Destination: image\r\n", TRUE, ""},
        {"bare LF line ends", "Sec-Fetch-Dest: image\n", FALSE, "image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string request = "GET /http://a.com/ HTTP/1.1\r\n" + c.headers + "\r\n";
        const VTLServer::ParsedRequest r = VTLServer::ReadRequest(request);
        EXPECT_EQ(VTLServer::IsPageLoad(r), c.pageLoad);
        EXPECT_EQ(r.fetchDest, c.destination);
    }
}

TEST(ServerRequest, FormValueDecoding) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a+b", "a b"},
        {"http%3A%2F%2Fa.com%2Fx%3Fy%3D1", "http://a.com/x?y=1"},
        {"%41%7e%7E", "A~~"},
        {"100%", "100%"},
        {"%G1%4", "%G1%4"},
        {"%25", "%"},
        {"%95%5C", "\x95\x5C"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(VTLServer::DecodeFormValue(c.in), c.out) << c.in;
}

TEST(ServerRequest, RegistrationURLTable) {
    struct Case {
        const char* value;
        BOOL accepted;
        const char* url;
    };
    const Case cases[] = {
        // Kept as typed: path, port, user and password as they stand.
        {"www.example.com", TRUE, "http://www.example.com"},
        {"www.example.com%2F", TRUE, "http://www.example.com/"},
        {"http%3A%2F%2Fa.com%2Fx%3Fy%3D1", TRUE, "http://a.com/x?y=1"},
        {"https%3A%2F%2Fa.com%2Fdir%2F", TRUE, "https://a.com/dir/"},
        {"HTTPS%3A%2F%2FA.com", TRUE, "HTTPS://A.com"},
        {"a.com%3A8080%2Fx", TRUE, "http://a.com:8080/x"},
        {"http%3A%2F%2Fa.com%3A80%2Fx", TRUE, "http://a.com:80/x"},
        {"https%3A%2F%2Fa.com%3A443%2F", TRUE, "https://a.com:443/"},
        {"https%3A%2F%2Fa.com%3A80%2F", TRUE, "https://a.com:80/"},
        {"a.com%2Fsearch%3Fq%3Da%2Bb%26c%3Dd+e", TRUE, "http://a.com/search?q=a+b&c=d e"},
        {"http%3A%2F%2Fuser%3Apw%40a.com%2F", TRUE, "http://user:pw@a.com/"},
        {"http%3A%2F%2Fuser%3APWJ+blank%40r1.invalid%2F", TRUE, "http://user:PWJ blank@r1.invalid/"},
        {"user%3Ap%7C%22%60%82%A0%95%5C%40r1.invalid", TRUE, "http://user:p|\"`\x82\xA0\x95\x5C@r1.invalid"},
        {"a.com%2Fx+++", TRUE, "http://a.com/x"},
        {"http%3A%2F%2F%5B%3A%3A1%5D%3A81%2F", TRUE, "http://[::1]:81/"},
        // Typed encoded, so sent double-encoded: still taken as the scheme.
        {"http%253A%252F%252Fa.com", TRUE, "http://a.com"},
        {"ftp%3A%2F%2Fa.com%2F", FALSE, "http://ftp://a.com/"},
        {"ftp.a.com", TRUE, "http://ftp.a.com"},
        {"", FALSE, "http://"},
        {"a+b.com", FALSE, "http://a b.com"},
        {"a.com%0Ax", FALSE, "http://a.com\nx"},
        {"httpx", FALSE, "httpx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string url;
        EXPECT_EQ(VTLServer::MakeRegistrationURL(c.value, &url), c.accepted);
        EXPECT_EQ(url, c.url);
    }
}

// Only the names the browser uses for the server's own links, with the
// server's port: a page under another name that resolves to 127.0.0.1 is
// another site to the browser and gets nothing.
TEST(ServerRequest, HostNamesThisServer) {
    const struct {
        const char* name;
        std::string headers;
        unsigned port;
        BOOL own;
    } cases[] = {
        {"localhost", "Host: localhost:18888\r\n", 18888, TRUE},
        {"address", "Host: 127.0.0.1:18888\r\n", 18888, TRUE},
        {"letters without case", "host: LocalHost:18888\r\n", 18888, TRUE},
        {"blanks around the value", "Host:   localhost:18888  \r\n", 18888, TRUE},
        {"bare LF", "Host: localhost:18888\n", 18888, TRUE},
        {"another port", "Host: localhost:18889\r\n", 18888, FALSE},
        {"no port", "Host: localhost\r\n", 18888, FALSE},
        {"no port where the browser writes none", "Host: localhost\r\n", 80, TRUE},
        {"port 80 written", "Host: 127.0.0.1:80\r\n", 80, TRUE},
        {"a name that resolves here", "Host: rebind.example:18888\r\n", 18888, FALSE},
        {"a name ending like it", "Host: evil.localhost:18888\r\n", 18888, FALSE},
        {"another loopback address", "Host: 127.0.0.2:18888\r\n", 18888, FALSE},
        {"IPv6 loopback", "Host: [::1]:18888\r\n", 18888, FALSE},
        {"trailing dot", "Host: localhost.:18888\r\n", 18888, FALSE},
        {"port with a leading zero", "Host: localhost:018888\r\n", 18888, FALSE},
        {"no Host line", "Accept: */*\r\n", 18888, FALSE},
        {"empty Host", "Host:\r\n", 18888, FALSE},
        {"only after the end of the headers", "\r\nHost: localhost:18888\r\n", 18888, FALSE},
        {"the first Host counts", "Host: evil.example:18888\r\nHost: localhost:18888\r\n", 18888, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTLServer::IsOwnHost(VTLServer::ReadRequest("GET /http://a.com/ HTTP/1.1\r\n" + c.headers + "\r\n"), c.port),
                  c.own);
    }
}

// The key: made once per run from the random source, 128 bits written as
// 32 hexadecimal digits (so it never holds "http" or a path's delimiter).
TEST(ServerRequest, TheKeyIsOnePerRun) {
    const std::string& key = VTLServer::GetCommandKey();
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_EQ(&VTLServer::GetCommandKey(), &key);
    EXPECT_NE(key, std::string(32, '0'));
}

// Where a request carries the key, and which keys pass.
TEST(ServerRequest, KeyOfTheRequest) {
    const std::string key = VTLServer::GetCommandKey();
    std::string wrong = key;
    wrong[31] = wrong[31] == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::string request;
        std::string carried;
        BOOL valid;
    } cases[] = {
        {"command link", "GET /" + key + "/http://FIND HTTP/1.1\r\n\r\n", key, TRUE},
        {"form", "GET /" + key + "?httpADDURL=a.com HTTP/1.1\r\n\r\n", key, TRUE},
        {"form with a slash", "GET /" + key + "/?httpADDURL=a.com HTTP/1.1\r\n\r\n", key, TRUE},
        {"POST form", "POST /" + key + "?httpADDURL=a.com HTTP/1.1\r\n\r\n", key, TRUE},
        {"no key", "GET /http://FIND HTTP/1.1\r\n\r\n", "http:", FALSE},
        {"form without key", "GET /?httpADDURL=a.com HTTP/1.1\r\n\r\n", "", FALSE},
        {"one digit wrong", "GET /" + wrong + "/http://FIND HTTP/1.1\r\n\r\n", wrong, FALSE},
        {"key in capitals", "GET /" + AsciiUpperCopy(key) + "/http://FIND HTTP/1.1\r\n\r\n", AsciiUpperCopy(key),
         key == AsciiUpperCopy(key)},
        {"one digit short", "GET /" + key.substr(1) + "/http://FIND HTTP/1.1\r\n\r\n", key.substr(1), FALSE},
        {"one digit more", "GET /" + key + "0/http://FIND HTTP/1.1\r\n\r\n", key + "0", FALSE},
        {"key later in the path", "GET /x/" + key + "/http://FIND HTTP/1.1\r\n\r\n", "x", FALSE},
        {"key in a header only", "GET /http://FIND HTTP/1.1\r\nX: /" + key + "/\r\n\r\n", "http:", FALSE},
        {"key as the whole path", "GET /" + key + " HTTP/1.1\r\n\r\n", key, TRUE},
        {"no path", "GET", "", FALSE},
        {"empty", "", "", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VTLServer::ParsedRequest r = VTLServer::ReadRequest(c.request);
        EXPECT_EQ(r.key, c.carried);
        EXPECT_EQ(r.keyed, c.valid != FALSE);
        EXPECT_EQ(VTLServer::IsCommandKey(r.key), c.valid);
    }
    EXPECT_FALSE(VTLServer::IsCommandKey(""));
}

// Lines of requests go to the log without the key, in whatever case, depth
// of escapes or place it was sent, or cut short; without any first path
// segment that looks like a key; and without a control byte of the client's.
TEST(ServerRequest, TheLogNeverHoldsTheKey) {
    const std::string key = VTLServer::GetCommandKey();
    const std::string upper = AsciiUpperCopy(key);
    const std::string lookalike = "0123456789ABCDEF0123456789abcdef";
    const std::string escaped = vtltest::EscapedBytes(key);
    std::string twice;
    for (const char c : escaped) twice += c == '%' ? std::string("%25") : std::string(1, c);
    const struct {
        const char* name;
        std::string request;
        std::string logged;
    } cases[] = {
        {"command", "GET /" + key + "/http://FIND HTTP/1.1\r\nHost: x\r\n\r\n", "GET /****/http://FIND HTTP/1.1"},
        {"every copy", "GET /" + key + "?httpADDURL=" + key + "&x=" + key + " HTTP/1.1\n\n",
         "GET /****?httpADDURL=****&x=**** HTTP/1.1"},
        {"no key", "GET /http://a.com/ HTTP/1.1\r\n\r\n", "GET /http://a.com/ HTTP/1.1"},
        {"key in capitals", "GET /" + upper + "/http://FIND HTTP/1.1\r\n\r\n", "GET /****/http://FIND HTTP/1.1"},
        {"key in capitals later on", "GET /http://a.com/?k=" + upper + " HTTP/1.1\r\n\r\n",
         "GET /http://a.com/?k=**** HTTP/1.1"},
        {"every digit escaped", "GET /" + escaped + "/http://FIND HTTP/1.1\r\n\r\n", "GET /****/http://FIND HTTP/1.1"},
        {"only the last digit escaped",
         "GET /" + key.substr(0, 31) + vtltest::EscapedBytes(key.substr(31)) + "/http://FIND HTTP/1.1",
         "GET /****/http://FIND HTTP/1.1"},
        {"escaped twice", "GET /" + twice + "/http://FIND HTTP/1.1\r\n\r\n", "GET /****/http://FIND HTTP/1.1"},
        {"escaped twice in the query", "GET /http://a.com/?k=" + twice + "&l=1 HTTP/1.1\r\n\r\n",
         "GET /http://a.com/?k=****&l=1 HTTP/1.1"},
        {"escaped in the query of a form", "GET /?httpADDURL=a.com%2F" + escaped + " HTTP/1.1\r\n\r\n",
         "GET /?httpADDURL=a.com**** HTTP/1.1"},
        {"cut after 16 digits", "GET /" + key.substr(0, 16), "GET /****"},
        {"cut after 16 escaped digits", "GET /" + escaped.substr(0, 48), "GET /****"},
        {"absolute form", "GET http://127.0.0.1:18888/" + key + "/http://FIND HTTP/1.1\r\n\r\n",
         "GET http://127.0.0.1:18888/****/http://FIND HTTP/1.1"},
        {"a first segment like a key", "GET /" + lookalike + "/http://FIND HTTP/1.1\r\n\r\n",
         "GET /****/http://FIND HTTP/1.1"},
        {"the same, escaped", "GET /" + vtltest::EscapedBytes(lookalike) + "/http://FIND HTTP/1.1\r\n\r\n",
         "GET /****/http://FIND HTTP/1.1"},
        {"the same, absolute form", "GET HTTP://localhost:1/" + lookalike + "?httpADDURL=a HTTP/1.1\r\n\r\n",
         "GET HTTP://localhost:1/****?httpADDURL=a HTTP/1.1"},
        {"the same, the whole path", "GET /" + lookalike + " HTTP/1.1\r\n\r\n", "GET /**** HTTP/1.1"},
        {"hexadecimal later in the path", "GET /http://a.com/" + lookalike + " HTTP/1.1\r\n\r\n",
         "GET /http://a.com/" + lookalike + " HTTP/1.1"},
        {"one digit more", "GET /" + lookalike + "0/x HTTP/1.1\r\n\r\n", "GET /" + lookalike + "0/x HTTP/1.1"},
        {"seven digits of the key", "GET /http://a.com/?k=" + key.substr(3, 7) + " HTTP/1.1",
         "GET /http://a.com/?k=" + key.substr(3, 7) + " HTTP/1.1"},
        {"control bytes", std::string("GET /http://a.com/\x1B[2J\r\x7F") + '\0' + " HTTP/1.1\r\n\r\n",
         "GET /http://a.com/%1B[2J%0D%7F%00 HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTLServer::ReadRequest(c.request).loggedLine, c.logged);
    }
    // What the log gets of the headers and the target.
    EXPECT_EQ(VTLServer::LoggedText(key + ":18888"), "****:18888");
    EXPECT_EQ(VTLServer::LoggedText(escaped), "****");
    EXPECT_EQ(VTLServer::LoggedText("document" + twice), "document****");
    EXPECT_EQ(VTLServer::ReadRequest("GET http://localhost:1/" + key + "/http://a.com/ HTTP/1.1\r\n\r\n").loggedTarget,
              "http://localhost:1/****/http://a.com/");
    EXPECT_EQ(VTLServer::ReadRequest("GET /http://a.com/?k=" + escaped + " HTTP/1.1\r\n\r\n").loggedTarget,
              "http://a.com/?k=****");
}

// A password written into a URL never reaches the log, whatever bytes stand
// around it: in a counted link, in a registration's form value as typed or
// as a browser encodes it, and in the URL a registration makes of it.
TEST(ServerRequest, TheLogNeverHoldsAPassword) {
    const struct {
        const char* name;
        std::string request;
        std::string logged;
    } cases[] = {
        {"counted link", "GET /http://u:pw@a.com/ HTTP/1.1\r\n\r\n", "GET /http://u:****@a.com/ HTTP/1.1"},
        {"a blank in it", "GET /http://u:p w@a.com/ HTTP/1.1\r\n\r\n", "GET /http://u:****@a.com/ HTTP/1.1"},
        {"an @ in it", "GET /http://u:p@w@a.com/x@y HTTP/1.1\r\n\r\n", "GET /http://u:****@a.com/x@y HTTP/1.1"},
        {"a control byte in the user name", "GET /http://a\x12:b@h/ HTTP/1.1\r\n\r\n",
         "GET /http://a%12:****@h/ HTTP/1.1"},
        {"a URL in the query", "GET /http://a.com/?u=http://v:pw@b.com/ HTTP/1.1\r\n\r\n",
         "GET /http://a.com/?u=http://v:****@b.com/ HTTP/1.1"},
        {"form value as typed", "GET /?httpADDURL=http://a%12:b!&*$@host.example:1234/x HTTP/1.1\r\n\r\n",
         "GET /?httpADDURL=http://a%12:****@host.example:1234/x HTTP/1.1"},
        {"form value as a browser encodes it",
         "GET /?httpADDURL=http%3A%2F%2Fa%12%3Ab%21%26*%24%40host.example%3A1234%2Fx HTTP/1.1\r\n\r\n",
         "GET /?httpADDURL=http%3A%2F%2Fa%12%3A****%40host.example%3A1234%2Fx HTTP/1.1"},
        {"bare host with a password", "GET /?httpADDURL=u%3Ap+w%40h.example HTTP/1.1\r\n\r\n",
         "GET /?httpADDURL=u%3A****%40h.example HTTP/1.1"},
        {"no password", "GET /?httpADDURL=http%3A%2F%2Fu%40h.example%2F HTTP/1.1\r\n\r\n",
         "GET /?httpADDURL=http%3A%2F%2Fu%40h.example%2F HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTLServer::ReadRequest(c.request).loggedLine, c.logged);
    }
    EXPECT_EQ(VTLServer::LoggedURL("http://a\x12:b!&*$@host.example:1234/x"), "http://a%12:****@host.example:1234/x");
    EXPECT_EQ(VTLServer::LoggedURL("http://u:p w@h/"), "http://u:****@h/");
    EXPECT_EQ(VTLServer::LoggedURL("http://h:8080/a@b"), "http://h:8080/a@b");
}

// What the log takes from a request is its first bytes and its size, never
// half a double-byte character; a password before the cut is still masked.
TEST(ServerRequest, TheLogTakesTheHeadsFirstBytesAndItsSize) {
    const std::string pad(64 * 1024, 'a');
    const std::string line = "GET /http://u:p w@a.com/" + pad + " HTTP/1.1";
    const VTLServer::ParsedRequest r = VTLServer::ReadRequest(line + "\r\n\r\n");
    const std::string kept = "GET /http://u:****@a.com/" + std::string(VTLServer::kLoggedTextBytes - 25, 'a');
    // Its size as masked: "p w" became "****".
    EXPECT_EQ(r.loggedLine, kept + "...(以下略、全" + std::to_string(line.size() + 1) + "バイト)");
    // A double-byte character at the cut stays whole or goes whole.
    const std::string japanese = "GET /http://a.com/" + std::string(VTLServer::kLoggedTextBytes - 19, 'a') + "あ" + pad;
    const std::string logged = VTLServer::LoggedText(japanese);
    EXPECT_EQ(logged.substr(0, logged.find("...")), japanese.substr(0, VTLServer::kLoggedTextBytes - 1));
    EXPECT_EQ(VTLServer::LoggedText("GET /short"), "GET /short");
}

// Every spelling FindStoredForm offers for target, in its order, none
// longer than maxLength.
std::vector<std::string> StoredForms(const std::string& target, std::size_t maxLength = std::string::npos) {
    std::vector<std::string> forms;
    VTLServer::FindStoredForm(target, maxLength, [&forms](const std::string& form) {
        forms.push_back(form);
        return false;
    });
    return forms;
}

// What a browser sends for a link to a URL with Japanese in it, back to the
// Shift_JIS spellings the database may hold.
TEST(ServerRequest, StoredFormsOfAPercentEncodedTarget) {
    const struct {
        const char* name;
        std::string target;
        std::vector<std::string> forms;
    } cases[] = {
        {"path in UTF-8", "http://x/%E6%97%A5%E6%9C%AC%E8%AA%9E/", {"http://x/日本語/"}},
        {"nothing encoded", "http://x/a b", {}},
        {"an escape of ASCII only", "http://x/a%20b", {"http://x/a b"}},
        {"an escape the stored URL holds itself", "http://x/%E6%97%A5/a%20b",
         {"http://x/日/a%20b", "http://x/日/a b"}},
        {"hex digits in small letters", "http://x/%e6%97%a5", {"http://x/日"}},
        {"query in Shift_JIS, as from Vantelo's pages", "http://x/%E6%97%A5?q=%8C%9F%8D%F5", {"http://x/日?q=検索"}},
        // Its bytes as sent come first: they are Shift_JIS too.
        {"query in UTF-8, as typed", "http://x/?q=%E6%A4%9C%E7%B4%A2&r=1",
         {"http://x/?q=\xE6\xA4\x9C\xE7\xB4\xA2&r=1", "http://x/?q=検索&r=1"}},
        {"query bytes that read as UTF-8 too", "http://x/q?w=%E3%81%B1", {"http://x/q?w=\xE3\x81\xB1", "http://x/q?w=ぱ"}},
        {"a character with three codes in the path", "http://x/%E2%88%B5",
         {"http://x/\x81\xE6", "http://x/\x87\x9A", "http://x/\xFA\x5B"}},
        {"a character with two codes in the query", "http://x/?q=%FA\\",
         {"http://x/?q=\xFA\x5C", "http://x/?q=\xED\x40"}},
        {"a second ? belongs to the query", "http://x/%E6%97%A5?a=%3F?b", {"http://x/日?a=%3F?b"}},
        // A browser escapes none of these itself: the link held them so, and
        // so does the stored URL.
        {"an escaped slash stays", "http://x/a%2Fb", {}},
        {"an escaped percent sign stays", "http://x/%2541", {}},
        {"an escaped slash beside Japanese stays", "http://x/%E6%97%A5/a%2Fb?c=%26", {"http://x/日/a%2Fb?c=%26"}},
        {"what browsers escape of ASCII", "http://x/a%22%3C%3E%60%7B%7D%09?q=%27",
         {"http://x/a\"<>`{}\t?q='"}},
        {"wave dash", "http://x/%E3%80%9C", {"http://x/～"}},
        {"path in Shift_JIS is no browser's", "http://x/%93%FA/", {}},
        {"a character Shift_JIS lacks", "http://x/%F0%9F%98%80/", {}},
        {"a cut escape", "http://x/%E6%97%A5%E", {"http://x/日%E"}},
        {"a lone percent sign", "http://x/100%", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StoredForms(c.target), c.forms);
    }
}

// Many characters with more than one code each do not make the lookup try
// every mixture of them: the forms stay few, the forms where the path and the
// query each are in one family of codes are among them, and none of them is
// made twice.
TEST(ServerRequest, ManyCharactersWithTwinsKeepTheFormsFew) {
    std::string target = "http://x/";
    std::string nec = "http://x/";
    std::string ibmThenNec = "http://x/";
    for (int i = 0; i < 40; ++i) {
        target += "%E2%88%B5";  // ∵
        nec += "\x87\x9A";
        ibmThenNec += "\xFA\x5B";
    }
    target += "?q=";
    nec += "?q=";
    ibmThenNec += "?q=";
    for (int i = 0; i < 40; ++i) {
        target += "%87%9A";
        nec += "\x87\x9A";
        ibmThenNec += "\x87\x9A";
    }
    std::vector<std::string> forms = StoredForms(target);
    EXPECT_LE(forms.size(), 16u);
    EXPECT_NE(std::find(forms.begin(), forms.end(), nec), forms.end());
    EXPECT_NE(std::find(forms.begin(), forms.end(), ibmThenNec), forms.end());
    std::sort(forms.begin(), forms.end());
    EXPECT_EQ(std::adjacent_find(forms.begin(), forms.end()), forms.end());
}

// No form longer than the database's longest URL is spelled: a long target
// costs nothing beyond its decoding, while one the database may hold is
// still found. A blank the database would not keep at the end does not
// count in the length.
TEST(ServerRequest, NoFormLongerThanTheLongestStoredURLIsSpelled) {
    const std::string target = "http://x/%E2%88%B5/a";  // ∵
    const std::vector<std::string> all = StoredForms(target);
    ASSERT_EQ(all.size(), 3u);
    const std::size_t length = all.front().size();
    EXPECT_EQ(StoredForms(target, length), all);
    EXPECT_TRUE(StoredForms(target, length - 1).empty());
    // Decoded, the blanks go; kept as escapes, the form is too long.
    EXPECT_EQ(StoredForms(target + "%20%20", length), all);
}

}  // namespace
