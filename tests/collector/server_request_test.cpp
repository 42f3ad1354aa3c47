#include <gtest/gtest.h>

#include <string>

#include "VTLServer.h"

namespace {

TEST(ServerRequest, TargetFromTheRequestLine) {
    struct Case {
        const char* name;
        std::string request;
        BOOL answered;
        int reason;
        std::string target;
    };
    const Case cases[] = {
        {"counting link", "GET /http://a.com/x HTTP/1.0\r\nHost: localhost\r\n\r\n", TRUE, 0, "http://a.com/x"},
        {"HTTP/1.1 and bare LF", "GET /https://b.jp/ HTTP/1.1\nHost: x\n\n", TRUE, 0, "https://b.jp/"},
        {"command", "GET /http://FIND HTTP/1.1\r\n\r\n", TRUE, 0, "http://FIND"},
        {"form", "GET /?httpADDURL=a.com HTTP/1.1\r\n\r\n", TRUE, 0, "httpADDURL=a.com"},
        {"no http at all", "GET /ftp://a.com/ HTTP/1.0\r\n\r\n", FALSE, 1, ""},
        {"http only in a later header", "GET /ftp://a.com/ HTTP/1.0\r\nReferer: http://x/\r\n\r\n", FALSE, 1, ""},
        {"no version", "GET /http://a.com/", FALSE, 2, ""},
        {"http after the version", "GET / HTTP/1.0 http\r\n\r\n", TRUE, 0, ""},
        {"line without its end", "GET /http://a.com/ HTTP/1.0", TRUE, 0, "http://a.com/"},
        {"empty", "", FALSE, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = "unchanged";
        int reason = -1;
        EXPECT_EQ(VTLServer::ParseRequestTarget(c.request, &target, &reason), c.answered);
        EXPECT_EQ(reason, c.reason);
        if (c.answered) {
            EXPECT_EQ(target, c.target);
        }
    }
}

// Only a page load may count, register or command: what a browser fetches
// for an image, a script or a frame that some page embeds must not.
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
        std::string destination = "unchanged";
        EXPECT_EQ(VTLServer::IsPageLoad(request, &destination), c.pageLoad);
        EXPECT_EQ(destination, c.destination);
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
        {"www.example.com", TRUE, "http://www.example.com"},
        {"www.example.com%2F", TRUE, "http://www.example.com"},
        {"http%3A%2F%2Fa.com%2Fx%3Fy%3D1", TRUE, "http://a.com/x?y=1"},
        {"https%3A%2F%2Fa.com%2Fdir%2F", TRUE, "https://a.com/dir/"},
        {"HTTPS%3A%2F%2FA.com", TRUE, "https://A.com"},
        {"a.com%3A8080%2Fx", TRUE, "http://a.com:8080/x"},
        {"http%3A%2F%2Fa.com%3A80%2Fx", TRUE, "http://a.com/x"},
        {"https%3A%2F%2Fa.com%3A443%2F", TRUE, "https://a.com"},
        {"https%3A%2F%2Fa.com%3A80%2F", TRUE, "https://a.com:80"},
        {"a.com%2Fsearch%3Fq%3Da%2Bb%26c%3Dd+e", TRUE, "http://a.com/search?q=a+b&c=d e"},
        {"http%3A%2F%2Fuser%3Apw%40a.com%2F", TRUE, "http://a.com"},
        {"http%3A%2F%2F%5B%3A%3A1%5D%3A81%2F", TRUE, "http://[::1]:81"},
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

}  // namespace
