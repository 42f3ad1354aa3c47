#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VTLServer.h"
#include "WebPager.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/window_seams.h"
#include "support/DevToolsBrowser.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

namespace {

using Argv = std::vector<std::string>;

struct Post {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Post& o) const { return message == o.message && wParam == o.wParam && lParam == o.lParam; }
};

unsigned FreePort() {
    const plat::SOCKET s = plat::CreateStreamSocket();
    unsigned port = 0;
    if (plat::BindSocket(s, "127.0.0.1", 0)) port = plat::LocalPort(s);
    plat::CloseSocket(s);
    return port;
}

// Polls until done() holds, for a bound far above what a working server
// needs (the machine may be loaded and the code under a sanitizer).
template <typename Done>
bool Eventually(Done done, int boundMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Threads of this process now. A sanitizer starts a thread of its own with
// the first thread the process makes: one is made first, so that the count
// before a server's first start already holds it.
int ThreadCount() {
    static const bool primed = (std::thread([] {}).join(), true);
    (void)primed;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 8, "Threads:") == 0) return std::atoi(line.c_str() + 8);
    }
    return -1;
}

// Whether the server has closed (or answered on) s: data or its end wait.
bool PeerClosedOrAnswered(plat::SOCKET s) {
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

const char kChromium[] = "/usr/bin/chromium";

// Opens url in a headless Chromium with a profile of its own in folder and
// waits for it to end (bounded); its page as it ended is in folder's
// "dom.txt", what it said in "err.txt". extra: more flags.
int OpenInChromium(const vtltest::TempDir& folder, const std::string& url, const std::string& extra = "") {
    const std::string command = std::string("timeout 120 ") + kChromium +
                                " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                                " --disable-background-networking --disable-component-update --disable-sync"
                                " --disable-extensions --user-data-dir=" + folder.file("profile") + " " + extra +
                                " --virtual-time-budget=10000 --dump-dom '" + url + "' > " + folder.file("dom.txt") +
                                " 2> " + folder.file("err.txt");
    return std::system(command.c_str());
}

// How often text stands in the log.
std::size_t LogCount(const std::string& text) {
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

const char kPortInUse[] =
    "ポートが使用されています。\nポートを変更して立ち上げなおしてください。\nこのまま使用できますが参照値はカウントされません。";

// A running server over a small database in a fresh working folder, with
// recorders for the posted commands and the browser launches.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = FreePort();
        ASSERT_NE(port_, 0u);
        file_ = std::make_unique<FavoritesFile>();
        setup_ = std::make_unique<FavoritesSetup>();
        setup_->SetUrlRefFolder(dir_.path());
        setup_->SetUrlRefPort(std::to_string(port_));
        db_ = std::make_unique<URLDB>(0, 0, 30);
        for (const char* url : {"http://a.com/", "http://b.com/x?y=1&z=2", "https://c.jp/"}) {
            db_->Add(new URLInfo(url), FALSE);
        }
        // The browser "registered for dummy.html" is the file itself: a
        // script, so the launch reaches the recorder without a desktop.
        vtltest::WriteFileBytes(file_->GetDummyHTMLPath(), "#!/bin/sh\n");
        plat::SetFileMode(file_->GetDummyHTMLPath(), 0755);
        plat::SetLaunchHandler([this](const Argv& argv) {
            std::lock_guard<std::mutex> lock(mutex_);
            launches_.push_back(argv);
            return true;
        });
        plat::SetMainWindowPostHandler([this](UINT m, WPARAM w, LPARAM l) {
            std::lock_guard<std::mutex> lock(mutex_);
            posts_.push_back({m, w, l});
            return true;
        });
        server_ = std::make_unique<VTLServer>(setup_.get(), file_.get(), db_.get());
        ASSERT_TRUE(VTLServer::StartListener(listener_, 200)) << VTLServer::GetErrorMessage();
        EXPECT_EQ(VTLServer::GetErrorMessage(), "使用数監視サーバが起動しました。");
    }

    void TearDown() override {
        if (listener_.IsHeld()) {
            EXPECT_TRUE(VTLServer::StopListener(listener_));
        }
        server_.reset();
        plat::SetLaunchHandler(nullptr);
        plat::SetMainWindowPostHandler(nullptr);
    }

    // Sends the parts (pauseMs apart) and reads the reply until the server
    // closes (bounded, so a broken server fails instead of hanging).
    std::string Request(const std::vector<std::string>& parts, int pauseMs = 0) {
        const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port_);
        EXPECT_NE(s, plat::kInvalidSocket);
        if (s == plat::kInvalidSocket) return "";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i && pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            std::size_t sent = 0;
            EXPECT_TRUE(plat::SendAll(s, parts[i].data(), parts[i].size(), &sent, 5000));
        }
        return ReadUntilClosed(s);
    }
    // Reads until the server closes (bounded, so a broken server fails
    // instead of hanging) and closes s.
    static std::string ReadUntilClosed(plat::SOCKET s) {
        timeval tv{20, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string reply;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
        plat::CloseSocket(s);
        return reply;
    }
    // The Host line a browser sends for the server's links.
    std::string HostLine() const { return "Host: localhost:" + std::to_string(port_) + "\r\n"; }
    std::string Get(const std::string& path) { return Request({"GET " + path + " HTTP/1.0\r\n" + HostLine() + "\r\n"}); }
    // The path with this run's key in front, as Vantelo's pages write it.
    static std::string Keyed(const std::string& path) { return "/" + VTLServer::GetCommandKey() + path; }

    int UseCount(const std::string& url) {
        URLDB::Guard guard;
        const URLInfo* r = db_->FindURL(url);
        return r ? r->GetReferenceCount() : -1;
    }
    std::string TopPageTarget() const { return "file://" + dir_.file("FavoritesTopPage.html"); }

    std::vector<Post> Posts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }
    std::vector<Argv> Launches() {
        std::lock_guard<std::mutex> lock(mutex_);
        return launches_;
    }

    vtltest::WorkingFolder dir_;
    unsigned port_ = 0;
    std::unique_ptr<FavoritesFile> file_;
    std::unique_ptr<FavoritesSetup> setup_;
    std::unique_ptr<URLDB> db_;
    std::unique_ptr<VTLServer> server_;
    plat::Thread listener_;
    std::mutex mutex_;
    std::vector<Post> posts_;
    std::vector<Argv> launches_;
};

// The body's refresh target, "" when the reply has none, "(no reply)".
std::string RefreshTarget(const std::string& reply) {
    if (reply.empty()) return "(no reply)";
    const std::string key = "CONTENT=\"0;URL=";
    const std::size_t at = reply.find(key);
    if (at == std::string::npos) return "";
    const std::size_t from = at + key.size();
    return reply.substr(from, reply.find('"', from) - from);
}

TEST_F(ServerTest, RequestTable) {
    struct Case {
        const char* name;
        std::string path;
        std::string refresh;  // after escaping
        std::vector<std::pair<std::string, int>> useCounts;
        int serverCount;
    };
    const std::string top = WebPager::EscapeAttribute(TopPageTarget());
    const Case cases[] = {
        {"counted URL", "/http://a.com/", "http://a.com/", {{"http://a.com/", 1}}, 1},
        {"counted URL with a query", "/http://b.com/x?y=1&z=2", "http://b.com/x?y=1&amp;z=2",
         {{"http://b.com/x?y=1&z=2", 1}}, 2},
        {"unknown URL", "/http://unknown.example/", "http://unknown.example/", {{"http://a.com/", 1}}, 2},
        {"percent-encoded form of a known URL is not found", "/http://a.com/%7E", "http://a.com/%7E",
         {{"http://a.com/", 1}}, 2},
        {"key in another case", Keyed("?httpaddurl=a.com"), "", {{"http://a.com/", 1}}, 2},
        {"command", Keyed("/http://FIND"), top, {}, 2},
        {"form: existing URL is counted, not the server's count", Keyed("?httpADDURL=http%3A%2F%2Fa.com%2F"), top,
         {{"http://a.com/", 2}}, 2},
        {"form: bare host", Keyed("?httpADDURL=new.example.com"), top, {{"http://new.example.com", 0}}, 2},
        {"form: encoded query kept as typed", Keyed("?httpADDURL=http%3A%2F%2Fq.com%2Fx%3Fy%3D1"), top,
         {{"http://q.com/x?y=1", 0}}, 2},
        {"form: port kept", Keyed("/?httpADDURL=p.com%3A8080%2F"), top, {{"http://p.com:8080/", 0}}, 2},
        {"form: not HTTP", Keyed("?httpADDURL=ftp%3A%2F%2Ff.com%2F"), top, {{"http://ftp://f.com/", -1}}, 2},
        {"no http at all", "/index.html", "(no reply)", {}, 2},
        {"http after the version", "/ HTTP/1.0 http", "", {}, 2},
        {"counted URL behind the key", Keyed("/http://a.com/"), "http://a.com/", {{"http://a.com/", 3}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = Get(c.path);
        EXPECT_EQ(RefreshTarget(reply), c.refresh) << reply;
        for (const auto& u : c.useCounts) EXPECT_EQ(UseCount(u.first), u.second) << u.first;
        EXPECT_EQ(VTLServer::m_nUseCount.load(), c.serverCount);
    }
    const Argv expected[] = {{file_->GetDummyHTMLPath(), "http://a.com/"},
                             {file_->GetDummyHTMLPath(), "http://new.example.com"},
                             {file_->GetDummyHTMLPath(), "http://q.com/x?y=1"},
                             {file_->GetDummyHTMLPath(), "http://p.com:8080/"}};
    EXPECT_EQ(Launches(), std::vector<Argv>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(Posts(), (std::vector<Post>{{WM_COMMAND, ID_URLFIND, 0}}));
}

// An image, a script or a frame aimed at the server by another page changes
// nothing and gets no reply; the same request as a page load counts.
TEST_F(ServerTest, EmbeddedRequestsAreClosedWithoutEffect) {
    for (const std::string& path : {std::string("/http://a.com/"), Keyed("?httpADDURL=evil.example"),
                                    Keyed("/http://FIND")}) {
        for (const char* dest : {"image", "script", "iframe", "frame", "empty"}) {
            SCOPED_TRACE(path + " " + dest);
            const std::string reply =
                Request({"GET " + path + " HTTP/1.1\r\n" + HostLine() + "Sec-Fetch-Dest: " + dest + "\r\n\r\n"});
            EXPECT_EQ(reply, "");
        }
    }
    EXPECT_EQ(UseCount("http://a.com/"), 0);
    EXPECT_EQ(UseCount("http://evil.example"), -1);
    EXPECT_TRUE(Launches().empty());
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(VTLServer::m_nUseCount.load(), 0);

    const std::string reply = Request(
        {"GET /http://a.com/ HTTP/1.1\r\n" + HostLine() + "Sec-Fetch-Dest: document\r\nSec-Fetch-User: ?1\r\n\r\n"});
    EXPECT_EQ(RefreshTarget(reply), "http://a.com/");
    EXPECT_EQ(UseCount("http://a.com/"), 1);
}

// The same with a real browser: a page of another origin that embeds the
// server's links as an image, a script, frames, a fetch, an object, a style
// sheet and a beacon changes nothing,
// while a counted link opened as a page still counts and sends the browser on.
TEST_F(ServerTest, ARealBrowserCannotDriveTheServerFromAnotherPage) {
    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "no " << kChromium << " to check with";
    vtltest::LoopbackHttpServer site;
    const std::string server = "http://127.0.0.1:" + std::to_string(port_);
    site.On("/hostile.html",
            vtltest::ScriptedReply::Make(
                200, "Content-Type: text/html\r\n",
                "<html><body><img src=\"" + server + "/http://a.com/\">"
                "<script src=\"" + server + "/http://FIND\"></script>"
                "<iframe src=\"" + server + "/?httpADDURL=evil.example\"></iframe>"
                "<iframe src=\"" + server + "/http://INSERT\"></iframe>"
                "<script>fetch('" + server + "/http://LIST', {mode: 'no-cors'});</script>"
                "<object data=\"" + server + "/https://c.jp/\" type=\"text/html\"></object>"
                "<link rel=\"stylesheet\" href=\"" + server + "/http://a.com/\">"
                "<script>navigator.sendBeacon('" + server + "/http://a.com/', 'x');</script>"
                "</body></html>"));
    site.On("/frames.html", vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n",
                                                        "<html><frameset rows=\"50%,50%\"><frame src=\"" + server +
                                                            "/http://a.com/\"><frame src=\"" + server +
                                                            "/http://LIST\"></frameset></html>"));
    site.On("/landing.html", vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n", "<p>landed</p>"));
    const std::string landing = site.Url("/landing.html");
    db_->Add(new URLInfo(landing), FALSE);

    vtltest::TempDir profile;
    auto open = [&](const std::string& url) { return OpenInChromium(profile, url); };
    ASSERT_EQ(open(site.Url("/hostile.html")), 0) << vtltest::ReadFileBytes(profile.file("err.txt"));
    // Each of them reached the server and was turned down there.
    for (const char* destination : {"image", "script", "iframe", "empty", "object", "style"}) {
        EXPECT_TRUE(Eventually([&] {
            return LogCount(std::string("VTLServer::ClientExecution ページ以外の要求なので応答しません。(") + destination +
                            ")") > 0;
        })) << destination;
    }
    ASSERT_EQ(open(site.Url("/frames.html")), 0) << vtltest::ReadFileBytes(profile.file("err.txt"));
    EXPECT_EQ(UseCount("http://a.com/"), 0);
    EXPECT_EQ(UseCount("https://c.jp/"), 0);
    EXPECT_EQ(UseCount("http://evil.example"), -1);
    EXPECT_TRUE(Launches().empty());
    EXPECT_TRUE(Posts().empty());

    ASSERT_EQ(open(server + "/" + landing), 0) << vtltest::ReadFileBytes(profile.file("err.txt"));
    EXPECT_EQ(UseCount(landing), 1);
    const std::vector<std::string> targets = site.Targets();
    EXPECT_NE(std::find(targets.begin(), targets.end(), "/landing.html"), targets.end());
    EXPECT_NE(vtltest::ReadFileBytes(profile.file("dom.txt")).find("landed"), std::string::npos);
}

// Another site's page (a server on another loopback port) that makes the
// browser load the server's registration and commands as whole pages, with
// no click: forms it submits itself (POST and GET), a scripted click, a
// script that sets the location, a refresh, and a guessed key. Each request
// reaches the server, which adds no URL, starts no program and opens no
// window. A counted link loaded the same way still counts: counting stays
// open to every page load.
TEST_F(ServerTest, AForeignPageCannotRegisterStartOrOpenAnything) {
    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "no " << kChromium << " to check with";
    const std::string server = "http://localhost:" + std::to_string(port_);
    const std::string guessed = "/" + std::string(32, '0') + "/http://FIND";
    const auto submitting = [](const std::string& form) {
        return "<html><body>" + form + "<script>document.forms[0].submit();</script></body></html>";
    };
    const struct {
        const char* page;
        std::string html;
    } vectors[] = {
        {"/post-form.html", submitting("<form method=\"POST\" action=\"" + server +
                                       "/?httpADDURL=evil-post.example\"><input name=\"x\" value=\"1\"></form>")},
        {"/post-command.html",
         submitting("<form method=\"POST\" action=\"" + server + "/http://FIND\"><input name=\"x\"></form>")},
        {"/get-form.html", submitting("<form method=\"GET\" action=\"" + server +
                                      "/\"><input name=\"httpADDURL\" value=\"evil-get.example\"></form>")},
        {"/click.html", "<html><body><a id=\"a\" href=\"" + server +
                            "/http://INSERT\">x</a><script>document.getElementById('a').click();</script></body></html>"},
        {"/location.html", "<html><body><script>window.location = '" + server + "/http://LIST';</script></body></html>"},
        {"/refresh.html", "<html><head><meta http-equiv=\"refresh\" content=\"0;url=" + server +
                              "/?httpADDURL=evil-meta.example\"></head><body></body></html>"},
        {"/guess.html", "<html><body><script>window.location = '" + server + guessed + "';</script></body></html>"},
    };
    vtltest::LoopbackHttpServer site;
    for (const auto& v : vectors) site.On(v.page, vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n", v.html));
    site.On("/count.html", vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n",
                                                       "<script>window.location = '" + server +
                                                           "/http://a.com/';</script>"));

    const std::string refused = "VTLServer::ClientExecution 鍵が違うので登録・コマンドを実行しません。";
    vtltest::TempDir browser;
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.page);
        const std::size_t before = LogCount(refused);
        ASSERT_EQ(OpenInChromium(browser, site.Url(v.page)), 0) << vtltest::ReadFileBytes(browser.file("err.txt"));
        // The request reached the server and was turned down there.
        EXPECT_TRUE(Eventually([&] { return LogCount(refused) > before; }))
            << vtltest::ReadFileBytes(GetLogFileName());
    }
    EXPECT_TRUE(Launches().empty());
    EXPECT_TRUE(Posts().empty());
    for (const char* url : {"http://evil-post.example", "http://evil-get.example", "http://evil-meta.example"}) {
        EXPECT_EQ(UseCount(url), -1) << url;
    }
    // Neither the key nor the guess at it reached the log; the guess's
    // request did, masked.
    EXPECT_EQ(LogCount(VTLServer::GetCommandKey()), 0u);
    EXPECT_EQ(LogCount(guessed), 0u);
    EXPECT_EQ(LogCount("GET /****/http://FIND HTTP/1.1"), 1u);

    ASSERT_EQ(OpenInChromium(browser, site.Url("/count.html")), 0) << vtltest::ReadFileBytes(browser.file("err.txt"));
    EXPECT_TRUE(Eventually([&] { return UseCount("http://a.com/") == 1; }));
}

// A page under a name that resolves to 127.0.0.1 is another site to the
// browser, one that could read the replies: it gets no reply and changes
// nothing, even with the key. So do raw requests naming another host.
TEST_F(ServerTest, AForeignHostGetsNothing) {
    const std::string key = VTLServer::GetCommandKey();
    for (const std::string& host : {std::string("rebind.example:") + std::to_string(port_), std::string("localhost"),
                                    std::string("127.0.0.1:1"), std::string()}) {
        SCOPED_TRACE(host);
        const std::string hostLine = host.empty() ? std::string() : "Host: " + host + "\r\n";
        for (const std::string& path : {"/" + key + "/http://FIND", "/" + key + "?httpADDURL=evil.example",
                                        std::string("/http://a.com/")}) {
            EXPECT_EQ(Request({"GET " + path + " HTTP/1.1\r\n" + hostLine + "\r\n"}), "") << path;
        }
    }
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(Launches().empty());
    EXPECT_EQ(UseCount("http://a.com/"), 0);
    EXPECT_EQ(UseCount("http://evil.example"), -1);
    EXPECT_EQ(LogCount(key), 0u);

    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "no " << kChromium << " to check with";
    vtltest::TempDir browser;
    const std::string rebound = "http://rebind.example:" + std::to_string(port_);
    const std::string refused = "VTLServer::ClientExecution 宛先(Host)が違うので応答しません。(rebind.example:";
    for (const std::string& path : {"/" + key + "/http://LIST", std::string("/http://a.com/")}) {
        SCOPED_TRACE(path);
        const std::size_t before = LogCount(refused);
        OpenInChromium(browser, rebound + path, "--host-resolver-rules='MAP rebind.example 127.0.0.1'");
        EXPECT_TRUE(Eventually([&] { return LogCount(refused) > before; })) << vtltest::ReadFileBytes(GetLogFileName());
    }
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(UseCount("http://a.com/"), 0);
    EXPECT_EQ(LogCount(key), 0u);
}

// text with every "%XX" escape decoded once.
std::string DecodedOnce(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned byte = 0;
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::sscanf(text.substr(i + 1, 2).c_str(), "%2x", &byte) == 1) {
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Whatever spelling, depth of escapes or place of a request carries it, the
// key never reaches the log, not even in the replies that the most talkative
// level writes, nor as the 16 digits a read cut by its time-out held; nor
// does any first path segment that looks like a key. The log is searched as
// written and decoded up to three times.
TEST_F(ServerTest, TheKeyNeverReachesTheLogInAnyCaseOrForm) {
    const unsigned saved = g_nLogLevel.load();
    SetLogLevel(6);
    const std::string key = VTLServer::GetCommandKey();
    const std::string upper = plat::AsciiUpper(key);
    const std::string escaped = vtltest::EscapedBytes(key);
    const std::string lastEscaped = key.substr(0, 31) + vtltest::EscapedBytes(key.substr(31));
    std::string twice;
    for (const char c : escaped) twice += c == '%' ? std::string("%25") : std::string(1, c);
    const std::string lookalike = "0123456789ABCDEF0123456789abcdef";
    const std::string self = "http://127.0.0.1:" + std::to_string(port_);
    const std::string host = HostLine();
    const struct {
        const char* name;
        std::string request;
        bool waitForTimeOut;  // else the sending side is shut
    } cases[] = {
        {"key", "GET /" + key + "/http://FIND HTTP/1.1\r\n" + host + "\r\n", false},
        {"key in capitals", "GET /" + upper + "/http://FIND HTTP/1.1\r\n" + host + "\r\n", false},
        {"key in capitals before a form", "GET /" + upper + "?httpADDURL=a.com HTTP/1.1\r\n" + host + "\r\n", false},
        {"every digit escaped", "GET /" + escaped + "/http://FIND HTTP/1.1\r\n" + host + "\r\n", false},
        {"the last digit escaped", "GET /" + lastEscaped + "/http://LIST HTTP/1.1\r\n" + host + "\r\n", false},
        {"escaped twice", "GET /" + twice + "/http://FIND HTTP/1.1\r\n" + host + "\r\n", false},
        {"absolute form", "GET " + self + "/" + key + "/http://FIND HTTP/1.1\r\n" + host + "\r\n", false},
        {"absolute form in capitals", "GET " + self + "/" + upper + "/http://LIST HTTP/1.1\r\n" + host + "\r\n", false},
        {"key inside a counted link", "GET /http://a.com/?k=" + upper + " HTTP/1.1\r\n" + host + "\r\n", false},
        {"escaped inside a counted link", "GET /http://a.com/?k=" + escaped + " HTTP/1.1\r\n" + host + "\r\n", false},
        {"escaped twice inside a counted link", "GET /http://a.com/" + twice + " HTTP/1.1\r\n" + host + "\r\n",
         false},
        {"the last digit escaped in a query", "GET /http://a.com/?k=" + lastEscaped + " HTTP/1.1\r\n" + host + "\r\n",
         false},
        {"in a refused form's value", "GET /?httpADDURL=a.example%2F" + escaped + " HTTP/1.1\r\n" + host + "\r\n",
         false},
        {"in a form's value that fails", "GET /" + key + "?httpADDURL=ftp%3A%2F%2F" + key + " HTTP/1.1\r\n" + host +
                                             "\r\n", false},
        // Registered: the database's own lines log the URL it stores.
        {"in a keyed registration's URL", "GET /" + key + "?httpADDURL=http%3A%2F%2Fk" + key + ".example%2F" + escaped +
                                              " HTTP/1.1\r\n" + host + "\r\n", false},
        {"in the Host header", "GET /http://a.com/ HTTP/1.1\r\nHost: " + key + ":1\r\n\r\n", false},
        {"escaped in the Host header", "GET /http://a.com/ HTTP/1.1\r\nHost: " + escaped + "\r\n\r\n", false},
        {"in Sec-Fetch-Dest", "GET /http://a.com/ HTTP/1.1\r\n" + host + "Sec-Fetch-Dest: " + key + "\r\n\r\n", false},
        {"escaped in Sec-Fetch-Dest",
         "GET /http://a.com/ HTTP/1.1\r\n" + host + "Sec-Fetch-Dest: " + twice + "\r\n\r\n", false},
        {"a segment like a key", "GET /" + lookalike + "/http://a.com/ HTTP/1.1\r\n" + host + "\r\n", false},
        {"a segment like a key, absolute form", "GET " + self + "/" + lookalike + "/http://a.com/ HTTP/1.1\r\n" + host +
                                                    "\r\n", false},
        {"a segment like a key, cut request", "GET /" + lookalike + "/http://a.com/", false},
        {"cut by the time-out after 16 digits", "GET /" + key.substr(0, 16), true},
        {"cut by the time-out after 16 escaped digits", "GET /" + escaped.substr(0, 48), true},
    };
    std::vector<plat::SOCKET> waiting;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port_);
        ASSERT_NE(s, plat::kInvalidSocket);
        std::size_t sent = 0;
        EXPECT_TRUE(plat::SendAll(s, c.request.data(), c.request.size(), &sent, 5000));
        if (c.waitForTimeOut) {
            waiting.push_back(s);
            continue;
        }
        ::shutdown(s, SHUT_WR);  // the whole request: the server need not wait for more
        ReadUntilClosed(s);
    }
    for (const plat::SOCKET s : waiting) ReadUntilClosed(s);
    SetLogLevel(saved);
    // The log was written at all levels: the replies are in it.
    EXPECT_GT(LogCount("HTTP/1.0 200 OK"), 0u);
    EXPECT_EQ(LogCount("VTLServer::ClientExecution 構文解析エラー：先頭のhttpが見つかりません。(GET /****)"), 2u);
    std::string log = vtltest::ReadFileBytes(GetLogFileName());
    for (int depth = 0; depth < 4; ++depth) {
        SCOPED_TRACE(depth);
        const std::string lower = plat::AsciiLower(log);
        EXPECT_EQ(lower.find(key.substr(0, 16)), std::string::npos) << log;
        EXPECT_EQ(lower.find(key.substr(16)), std::string::npos) << log;
        EXPECT_EQ(lower.find(plat::AsciiLower(lookalike)), std::string::npos) << log;
        log = DecodedOnce(log);
    }
    // Only the key as made opens anything.
    EXPECT_EQ(Posts(), (std::vector<Post>{{WM_COMMAND, ID_URLFIND, 0}}));
}

// A password written into a URL never reaches the log, whatever bytes stand
// around it: in a registration typed with a control byte in its user name,
// one a browser encoded, one that fails, and a counted link.
TEST_F(ServerTest, APasswordNeverReachesTheLog) {
    const unsigned saved = g_nLogLevel.load();
    SetLogLevel(6);
    for (const std::string& path :
         {Keyed("?httpADDURL=http://a%12:b!&*$@host.example:1234/x"),
          Keyed("?httpADDURL=http%3A%2F%2Fa%12%3Ab!%26*%24%40host.example%3A1234%2Fx"),
          Keyed("?httpADDURL=http%3A%2F%2Fu%3Ab!%26*%24%40ok.example%2F"),
          std::string("/?httpADDURL=http%3A%2F%2Fu%3Ab!%26*%24%40ok.example%2F"),
          std::string("/http://u:b!&*$@a.com/"), std::string("/http://u:b!&*$ x@a.com/")}) {
        SCOPED_TRACE(path);
        Get(path);
    }
    SetLogLevel(saved);
    EXPECT_GT(LogCount("HTTP/1.0 200 OK"), 0u);
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    for (const std::string& password : {"b!&*$", "b!%26*%24"}) EXPECT_EQ(log.find(password), std::string::npos) << log;
    EXPECT_NE(log.find(":****@host.example:1234/x"), std::string::npos) << log;
}

// URLs typed into the ranking page's form with a user and a password that
// holds a blank, "|", a quote, a backquote, "\" or Japanese (a second byte
// "\" among them), and of a domain user ("CORP\alice"), are stored and
// opened as typed, and the log at its most detailed holds none of the
// passwords.
TEST_F(ServerTest, AURLRegisteredThroughTheFormIsStoredAsTyped) {
    const unsigned saved = g_nLogLevel.load();
    SetLogLevel(6);
    // As a browser sends a form of a Shift_JIS page.
    const auto formEncoded = [](const std::string& text) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (const char c : text) {
            const unsigned char b = static_cast<unsigned char>(c);
            if (plat::AsciiIsDigit(b) || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || std::strchr("-._*", c)) {
                out += c;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kDigits[b >> 4];
                out += kDigits[b & 15];
            }
        }
        return out;
    };
    const std::vector<std::string> urls = {
        "http://user:PWJ blank@r1.invalid/", "http://user:PWK|bar@r2.invalid/x?y=1",
        "https://user:PWL\"quote@r3.invalid:8443/", "http://user:PWM`back@r4.invalid",
        "http://user:PWN\x95\x5C\x83\x5C@r5.invalid/", "http://user:PWOあい　う@r6.invalid/",
        "http://user:PWP\\back\\@r7.invalid/", "http://CORP\\alice:PWQ:\\[x]@r8.invalid/"};
    std::vector<Argv> expected;
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(RefreshTarget(Get(Keyed("?httpADDURL=" + formEncoded(url)))),
                  WebPager::EscapeAttribute(TopPageTarget()));
        URLDB::Guard guard;
        const URLInfo* r = db_->FindURL(url);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetURL(), url);
        expected.push_back({file_->GetDummyHTMLPath(), url});
    }
    SetLogLevel(saved);
    EXPECT_EQ(Launches(), expected);
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    EXPECT_NE(log.find("構文解析に成功しました。(http://user:****@r1.invalid/)"), std::string::npos) << log;
    EXPECT_NE(log.find("構文解析に成功しました。(http://CORP\\alice:****@r8.invalid/)"), std::string::npos) << log;
    for (const char* password : {"PWJ", "PWK", "PWL", "PWM", "PWN", "PWO", "PWP", "PWQ"}) {
        EXPECT_EQ(log.find(password), std::string::npos) << password << "\n" << log;
    }
}

// A counted link heavy with characters of two and three codes is looked up
// in its spellings only while they may be as long as a stored URL: against
// a database of short URLs, a long one costs the one lookup of the target
// as sent, and one as short as the stored URLs all its spellings.
TEST_F(ServerTest, NoSpellingLongerThanTheLongestStoredURLIsLookedUp) {
    std::string path = "http://x/", query = "?q=";
    for (int i = 0; i < 40; ++i) {
        path += "%E2%88%B5";  // ∵, three codes
        query += "%87%9A";
    }
    const struct {
        const char* name;
        std::string target;
        bool spelled;
    } cases[] = {
        {"longer than every stored URL", "/" + path + query, false},
        {"as short as the stored URLs", "/http://x/%E2%88%B5%E2%88%B5?q=%87%9A", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned long before = VTLServer::m_nLookups.load();
        EXPECT_NE(RefreshTarget(Get(c.target)), "(no reply)");
        const unsigned long lookups = VTLServer::m_nLookups.load() - before;
        if (c.spelled) {
            EXPECT_GT(lookups, 1ul);
        } else {
            EXPECT_EQ(lookups, 1ul);
        }
    }
}

// A flood of refused and unreadable 64 KB requests (no target, no end of the
// target, a head that never ends, another host) makes the log grow by at
// most a few megabytes a minute, at the default level and the most
// detailed: each line takes the head's first bytes and its size, and only
// so many requests a second are logged, the others counted.
TEST_F(ServerTest, AFloodOfRefusedRequestsCannotFloodTheLog) {
    const unsigned saved = g_nLogLevel.load();
    const std::string big(64 * 1024, 'a');
    const std::vector<std::string> requests = {
        "GET /" + big + " HTTP/1.0\r\n" + HostLine() + "\r\n",
        "GET /http://a.com/" + big + "\r\n" + HostLine() + "\r\n",
        "GET /http://a.com/" + big + " HTTP/1.0\r\n" + HostLine(),
        "GET /http://a.com/ HTTP/1.0\r\nHost: elsewhere.example\r\nX-Pad: " + big + "\r\n\r\n",
    };
    for (const unsigned level : {2u, 6u}) {
        SCOPED_TRACE(level);
        SetLogLevel(level);
        const std::string log = GetLogFileName();
        const auto sizeOfLog = [&log] {
            std::int64_t size = 0;
            return plat::GetFileSize(log, &size) ? static_cast<double>(size) : 0.0;
        };
        const double sizeBefore = sizeOfLog();
        const auto begin = std::chrono::steady_clock::now();
        std::atomic<int> sent{0};
        // At least 3 s of flood (the log's share is counted by the second)
        // and enough requests, however slow a loaded machine or a sanitizer
        // makes them.
        const auto flooding = [&] {
            const auto spent = std::chrono::steady_clock::now() - begin;
            return spent < std::chrono::seconds(3) || (sent.load() <= 100 && spent < std::chrono::seconds(240));
        };
        std::vector<std::thread> clients;
        for (int t = 0; t < 4; ++t) {
            clients.emplace_back([&, t] {
                for (int i = t; flooding(); ++i) {
                    const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port_);
                    if (s == plat::kInvalidSocket) continue;
                    const std::string& r = requests[static_cast<std::size_t>(i) % requests.size()];
                    std::size_t done = 0;
                    plat::SendAll(s, r.data(), r.size(), &done, 5000);
                    ::shutdown(s, SHUT_WR);
                    ReadUntilClosed(s);
                    ++sent;
                }
            });
        }
        for (std::thread& c : clients) c.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double grown = sizeOfLog() - sizeBefore;
        // Enough requests that whole heads would have written megabytes.
        EXPECT_GT(sent.load(), 100);
        EXPECT_LT(grown / seconds * 60, 3.0 * 1024 * 1024) << grown << " bytes in " << seconds << " s, "
                                                             << sent.load() << " requests";
    }
    SetLogLevel(saved);
    const std::string text = vtltest::ReadFileBytes(GetLogFileName());
    EXPECT_NE(text.find("構文解析エラー：先頭のhttpが見つかりません。(GET /aaaa"), std::string::npos);
    EXPECT_NE(text.find("...(以下略、全"), std::string::npos);
}

// What the log holds of the requests since it was offset bytes long: how many
// were logged (each writes "thread を開始させます" at level 4) and how many
// the lines that count the ones left out add up to.
struct LoggedRequests {
    std::size_t logged = 0;
    std::size_t leftOut = 0;
};
LoggedRequests RequestsLoggedSince(std::size_t offset) {
    const std::string log = vtltest::ReadFileBytes(GetLogFileName()).substr(offset);
    LoggedRequests r;
    for (std::size_t at = log.find("thread を開始させます"); at != std::string::npos;
         at = log.find("thread を開始させます", at + 1)) {
        ++r.logged;
    }
    const std::string counted = "要求が多いので、";
    for (std::size_t at = log.find(counted); at != std::string::npos; at = log.find(counted, at + 1)) {
        r.leftOut += std::strtoul(log.c_str() + at + counted.size(), nullptr, 10);
    }
    return r;
}

// 200 counted links at once, more than the log's share takes: each is then
// logged or counted as left out.
void Flood(unsigned port) {
    std::vector<std::thread> clients;
    for (int t = 0; t < 20; ++t) {
        clients.emplace_back([port] {
            for (int i = 0; i < 10; ++i) {
                const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port);
                if (s == plat::kInvalidSocket) continue;
                const std::string r = "GET /http://a.com/ HTTP/1.0\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n";
                std::size_t done = 0;
                plat::SendAll(s, r.data(), r.size(), &done, 5000);
                timeval tv{20, 0};
                setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                char buf[4096];
                while (::recv(s, buf, sizeof buf, 0) > 0) {
                }
                plat::CloseSocket(s);
            }
        });
    }
    for (std::thread& c : clients) c.join();
}

// A flood, then at once a registration with the key and a request refused
// for want of it, then the server's stop: the registration's lines are
// written whatever the share, and every request is either logged or counted
// in a line that the stop writes at the latest.
TEST_F(ServerTest, AStopAfterAFloodLosesNeitherTheKeyedLinesNorTheCount) {
    const unsigned saved = g_nLogLevel.load();
    SetLogLevel(4);
    const std::size_t before = vtltest::ReadFileBytes(GetLogFileName()).size();
    Flood(port_);
    Get(Keyed("?httpADDURL=http%3A%2F%2Fflood.example%2F"));
    Get("/?httpADDURL=http%3A%2F%2Frefused.example%2F");
    EXPECT_TRUE(VTLServer::StopListener(listener_));
    SetLogLevel(saved);
    const std::string log = vtltest::ReadFileBytes(GetLogFileName()).substr(before);
    EXPECT_NE(log.find("構文解析に成功しました。(http://flood.example/)"), std::string::npos) << log;
    const LoggedRequests r = RequestsLoggedSince(before);
    EXPECT_GT(r.leftOut, 0u) << log;
    EXPECT_EQ(r.logged + r.leftOut, 202u) << log;
}

// After a flood nothing more comes: the count of the requests left out is
// written once the share allows, without a request to carry it.
TEST_F(ServerTest, TheCountOfRequestsLeftOutIsWrittenInAQuietMoment) {
    const unsigned saved = g_nLogLevel.load();
    SetLogLevel(4);
    const std::size_t before = vtltest::ReadFileBytes(GetLogFileName()).size();
    Flood(port_);
    EXPECT_TRUE(Eventually([&] {
        const LoggedRequests r = RequestsLoggedSince(before);
        return r.leftOut > 0 && r.logged + r.leftOut == 200;
    }));
    SetLogLevel(saved);
}

// The reply carries none of the request's control bytes; markup stays
// escaped.
TEST_F(ServerTest, TheReplyCarriesNoControlByteOfTheRequest) {
    const std::string line = std::string("GET /http://a.com/\r\x1B[2J") + '\0' + "\x7F\"><b> HTTP/1.0\r\n";
    const std::string reply = Request({line + HostLine() + "\r\n"});
    const std::size_t split = reply.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << reply;
    const std::string body = reply.substr(split + 4);
    for (const char c : body) {
        const unsigned char b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << static_cast<int>(b);
    }
    EXPECT_EQ(RefreshTarget(reply), "http://a.com/%0D%1B[2J%00%7F&quot;&gt;&lt;b&gt;");
}

// A head without its closing empty line is never served: not when the read's
// time-out ends it, not when the client shuts its side; keyed commands and
// registrations included.
TEST_F(ServerTest, AHeadThatNeverEndsIsNeverServed) {
    std::vector<plat::SOCKET> held;
    for (const std::string& path : {Keyed("/http://FIND"), Keyed("?httpADDURL=half.example"),
                                    std::string("/http://a.com/")}) {
        for (const bool shut : {false, true}) {
            const std::string head = "GET " + path + " HTTP/1.1\r\n" + HostLine();
            const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port_);
            ASSERT_NE(s, plat::kInvalidSocket);
            std::size_t sent = 0;
            EXPECT_TRUE(plat::SendAll(s, head.data(), head.size(), &sent, 5000));
            if (shut) ::shutdown(s, SHUT_WR);
            held.push_back(s);
        }
    }
    for (const plat::SOCKET s : held) EXPECT_EQ(ReadUntilClosed(s), "");
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(Launches().empty());
    EXPECT_EQ(UseCount("http://half.example"), -1);
    EXPECT_EQ(UseCount("http://a.com/"), 0);
    EXPECT_EQ(LogCount("VTLServer::ClientExecution 要求の終わり(空行)が届かないので応答しません。"), 6u);
}

// A link's escapes that a browser does not make itself are the stored URL's
// own: they are not decoded once more to find a record.
TEST_F(ServerTest, AnEscapeOfTheLinkItselfIsNotDecodedAgain) {
    for (const char* url : {"http://d.com/a/b", "http://d.com/%41", "http://d.com/a b", "http://d.com/日/a b"}) {
        db_->Add(new URLInfo(url), FALSE);
    }
    const struct {
        const char* path;
        const char* counted;  // "" for none
    } cases[] = {
        {"/http://d.com/a%2Fb", ""},
        {"/http://d.com/a%2fb", ""},
        {"/http://d.com/%2541", ""},
        {"/http://d.com/a/b", "http://d.com/a/b"},
        {"/http://d.com/%41", "http://d.com/%41"},
        // What a browser sends for a stored blank and Japanese.
        {"/http://d.com/a%20b", "http://d.com/a b"},
        {"/http://d.com/%E6%97%A5/a%20b", "http://d.com/日/a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<std::string> urls = {"http://d.com/a/b", "http://d.com/%41", "http://d.com/a b",
                                               "http://d.com/日/a b"};
        std::vector<int> before;
        for (const std::string& u : urls) before.push_back(UseCount(u));
        EXPECT_EQ(RefreshTarget(Get(c.path)), std::string(c.path + 1));
        for (std::size_t i = 0; i < urls.size(); ++i) {
            EXPECT_EQ(UseCount(urls[i]), before[i] + (urls[i] == c.counted ? 1 : 0)) << urls[i];
        }
    }
}

// A browser sends a URL with Japanese in it percent-encoded: the path in
// UTF-8, the query in the encoding of the page the link is on. Chromium
// follows such a link on a Shift_JIS page and such an address typed as it
// stands; both uses are counted on the record the database holds in
// Shift_JIS, and the browser reaches the page.
TEST_F(ServerTest, AJapaneseURLIsCountedAsChromiumSendsIt) {
    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "no " << kChromium << " to check with";
    vtltest::LoopbackHttpServer site;
    site.SetFallback([](const vtltest::RecordedRequest&) {
        return vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n", "<p>landed</p>");
    });
    const std::string japanese = site.Url("/日本語/?q=検索");  // Shift_JIS, as the database holds it
    db_->Add(new URLInfo(japanese), FALSE);
    const std::string link = "http://localhost:" + std::to_string(port_) + "/" + japanese;
    site.On("/links.html", vtltest::ScriptedReply::Make(200, "Content-Type: text/html; charset=Shift_JIS\r\n",
                                                       "<html><body><a id=\"j\" href=\"" + link +
                                                           "\">日本語</a><script>document.getElementById('j').click();"
                                                           "</script></body></html>"));
    vtltest::TempDir browser;
    ASSERT_EQ(OpenInChromium(browser, site.Url("/links.html")), 0) << vtltest::ReadFileBytes(browser.file("err.txt"));
    EXPECT_TRUE(Eventually([&] { return UseCount(japanese) == 1; })) << vtltest::ReadFileBytes(GetLogFileName());
    // Typed (or pasted) into the address bar, the query is UTF-8 too.
    ASSERT_EQ(OpenInChromium(browser, plat::SjisToUtf8(link)), 0) << vtltest::ReadFileBytes(browser.file("err.txt"));
    EXPECT_TRUE(Eventually([&] { return UseCount(japanese) == 2; })) << vtltest::ReadFileBytes(GetLogFileName());
    // The browser reached the page both times (what it showed when it ended
    // depends on the machine's load: the requests tell).
    const std::vector<std::string> targets = site.Targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/%E6%97%A5%E6%9C%AC%E8%AA%9E/?q=%8C%9F%8D%F5"), 1);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/%E6%97%A5%E6%9C%AC%E8%AA%9E/?q=%E6%A4%9C%E7%B4%A2"), 1);
    EXPECT_EQ(VTLServer::m_nUseCount.load(), 2);
}

// Code page 932 holds some characters under two or three codes: NEC's row 13
// beside JIS X 0208 ("∵" at 81 E6 and 87 9A, and IBM's FA 5B), NEC's
// selection of IBM's kanji beside IBM's own ("纊" at ED 40 and FA 5C). A link
// on a Shift_JIS page reaches the server with its path percent-encoded in
// UTF-8, which converts back to one code alone, and its query in the
// browser's own Shift_JIS, whose bytes may also read as UTF-8 of other
// characters. Each row: the records, the request a browser sends (for a link
// to the record counted, where link is set), and the record that counts.
TEST_F(ServerTest, EachShiftJisSpellingCountsAsABrowserSendsIt) {
    const std::string nec = "\x87\x9A";      // ∵ in NEC's row 13
    const std::string jis = "\x81\xE6";      // ∵ in JIS X 0208
    const std::string ibm = "\xFA\x5B";      // ∵ in IBM's codes
    const std::string necKanji = "\xED\x40";  // 纊 in NEC's selection
    const std::string ibmKanji = "\xFA\x5C";  // 纊 in IBM's codes
    const std::string manyNec = [&] {
        std::string text;
        for (int i = 0; i < 12; ++i) text += nec + necKanji;
        return text;
    }();
    const std::string manySent = [] {
        std::string text;
        for (int i = 0; i < 12; ++i) text += "%E2%88%B5%E7%BA%8A";
        return text;
    }();
    const struct {
        const char* name;
        std::vector<std::string> stored;
        std::string sent;
        int counted;  // index into stored, -1 none
        bool link;
    } cases[] = {
        {"query bytes as sent, before their reading as UTF-8",
         {"http://q1.example/q?w=\xE3\x81\xB1", "http://q1.example/q?w=ぱ"}, "/http://q1.example/q?w=%E3%81%B1", 0,
         true},
        {"query typed, read as UTF-8 when its bytes stand for no record", {"http://q2.example/q?w=ぱ"},
         "/http://q2.example/q?w=%E3%81%B1", 0, false},
        {"path in NEC's row 13", {"http://p1.example/" + nec + "/"}, "/http://p1.example/%E2%88%B5/", 0, true},
        {"path in IBM's codes", {"http://p2.example/" + ibm + "/"}, "/http://p2.example/%E2%88%B5/", 0, true},
        {"path in JIS X 0208", {"http://p3.example/" + jis + "/"}, "/http://p3.example/%E2%88%B5/", 0, true},
        {"kanji of NEC's selection in the path", {"http://p4.example/" + necKanji}, "/http://p4.example/%E7%BA%8A", 0,
         true},
        {"kanji of IBM's codes in the path", {"http://p5.example/" + ibmKanji}, "/http://p5.example/%E7%BA%8A", 0,
         true},
        {"roman numeral of NEC's selection", {"http://p6.example/\xEE\xEF"}, "/http://p6.example/%E2%85%B0", 0, true},
        {"not sign of IBM's codes", {"http://p7.example/\xFA\x54"}, "/http://p7.example/%EF%BF%A2", 0, true},
        {"a record under each code: JIS X 0208's counts",
         {"http://d1.example/" + nec, "http://d1.example/" + jis, "http://d1.example/" + ibm},
         "/http://d1.example/%E2%88%B5", 1, true},
        {"a record under NEC's and IBM's code: NEC's counts", {"http://d2.example/" + ibm, "http://d2.example/" + nec},
         "/http://d2.example/%E2%88%B5", 1, true},
        {"query of a Shift_JIS page in NEC's row 13", {"http://s1.example/?q=" + nec}, "/http://s1.example/?q=%81%E6", 0,
         true},
        // Its second byte is "\", which the browser does not escape.
        {"query of a Shift_JIS page with a kanji of NEC's selection", {"http://s2.example/?q=" + necKanji},
         "/http://s2.example/?q=%FA\\", 0, true},
        {"query typed with a character of NEC's row 13", {"http://s3.example/?q=" + nec},
         "/http://s3.example/?q=%E2%88%B5", 0, false},
        {"many such characters, all in NEC's codes", {"http://m1.example/" + manyNec + "/"},
         "/http://m1.example/" + manySent + "/", 0, true},
        {"a character without a twin stays as it is", {"http://n1.example/" + nec + "/"}, "/http://n1.example/%E2%89%A0/",
         -1, false},
    };
    for (const auto& c : cases) {
        for (const std::string& url : c.stored) db_->Add(new URLInfo(url), FALSE);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RefreshTarget(Get(c.sent)), WebPager::EscapeAttribute(c.sent.substr(1)));
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            EXPECT_EQ(UseCount(c.stored[i]), static_cast<int>(i) == c.counted ? 1 : 0)
                << plat::SjisToUtf8(c.stored[i]);
        }
    }

    // What a browser sends for these links: a Shift_JIS page that loads each
    // record's address from a recording site, as Vantelo's pages link to it.
    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "no " << kChromium << " to check the requests with";
    vtltest::LoopbackHttpServer site;
    site.SetFallback(
        [](const vtltest::RecordedRequest&) { return vtltest::ScriptedReply::Make(404, "", "not here"); });
    std::string page = "<html><body>";
    for (const auto& c : cases) {
        if (c.link) page += "<img src=\"" + site.Url("/" + c.stored[static_cast<std::size_t>(c.counted)]) + "\">";
    }
    page += "</body></html>";
    site.On("/links.html", vtltest::ScriptedReply::Make(200, "Content-Type: text/html; charset=Shift_JIS\r\n", page));
    vtltest::TempDir browser;
    ASSERT_EQ(OpenInChromium(browser, site.Url("/links.html")), 0) << vtltest::ReadFileBytes(browser.file("err.txt"));
    const std::vector<std::string> targets = site.Targets();
    std::string sentTargets;
    for (const std::string& t : targets) sentTargets += t + "\n";
    for (const auto& c : cases) {
        if (!c.link) continue;
        SCOPED_TRACE(c.name);
        EXPECT_NE(std::find(targets.begin(), targets.end(), c.sent), targets.end()) << sentTargets;
    }
}

// A URL may hold such characters in codes of more than one family: the path
// and the query each in their own (a browser's link whose path the user
// pasted and whose query a Shift_JIS page wrote), or mixed within one part.
// The path and the query each count in any family, and every mixture counts
// while there are at most 81 of them (any four such characters); beyond that
// a mixture within one part does not. Each row: the record and the request
// that a link to it sends; whether it counts.
TEST_F(ServerTest, MixedSpellingsCountWherePathAndQueryEachKeepOneFamily) {
    const std::string jis = "\x81\xE6";  // ∵ in JIS X 0208
    const std::string nec = "\x87\x9A";  // ∵ in NEC's row 13
    const std::string ibm = "\xFA\x5B";  // ∵ in IBM's codes
    const std::string because = "%E2%88%B5";
    const auto times = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    const struct {
        const char* name;
        std::string stored;
        std::string sent;
        bool counts;
    } cases[] = {
        // 鍈 and 銈: NEC's selection ED 42, ED 43; a Shift_JIS page sends IBM's FA 5E, FA 5F.
        {"path in IBM's codes, query in NEC's selection, as a browser's link sends it",
         "http://b1.example/" + times(ibm, 3) + "?q=\xED\x42\xED\x43", "/http://b1.example/" + times(because, 3) +
         "?q=%FA^%FA_", true},
        {"six in the path in NEC's codes, six in the query in IBM's",
         "http://b2.example/" + times(nec, 6) + "?q=" + times(ibm, 6),
         "/http://b2.example/" + times(because, 6) + "?q=" + times(because, 6), true},
        {"the path as the conversion gives it, the query in NEC's codes",
         "http://b3.example/" + times(jis, 6) + "?q=" + times(nec, 6),
         "/http://b3.example/" + times(because, 6) + "?q=" + times(because, 6), true},
        {"four mixed in the path: the 64th of their 81 mixtures", "http://b4.example/" + ibm + nec + jis + jis,
         "/http://b4.example/" + times(because, 4), true},
        {"four mixed in the path: the last of their mixtures", "http://b5.example/" + ibm + ibm + ibm + nec,
         "/http://b5.example/" + times(because, 4), true},
        {"two in the path and two in the query, mixed in both",
         "http://b6.example/" + nec + ibm + "?q=" + jis + nec, "/http://b6.example/" + times(because, 2) + "?q=" +
         times(because, 2), true},
        {"five mixed in one part have 243 mixtures: not looked up", "http://b7.example/" + ibm + nec + jis + jis + jis,
         "/http://b7.example/" + times(because, 5), false},
    };
    for (const auto& c : cases) db_->Add(new URLInfo(c.stored), FALSE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RefreshTarget(Get(c.sent)), WebPager::EscapeAttribute(c.sent.substr(1)));
        EXPECT_EQ(UseCount(c.stored), c.counts ? 1 : 0);
    }
}

// The ranking pages as the user opens them (the tray opens the frameset from
// its folder), clicked with the mouse in a real browser: the ranking link
// counts its use (a URL with Japanese in it included) and reaches the page,
// the three command links open their windows, and the form registers the
// URL typed into it and starts the browser on it. Both layouts: the ranking
// page alone, and in the narrow frame beside the user's own web page.
TEST_F(ServerTest, TheRankingPageOpenedFromItsFolderStillDrivesTheServer) {
    if (!vtltest::DevToolsBrowser::Available()) GTEST_SKIP() << "no headless browser to check with";
    vtltest::LoopbackHttpServer site;
    site.SetFallback([](const vtltest::RecordedRequest&) {
        return vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n", "<p>landed</p>");
    });
    const std::string japanese = site.Url("/日本語/");
    {
        auto* record = new URLInfo(japanese);
        record->SetReferenceCount(100);  // first in the ranking
        db_->Add(record, FALSE);
        db_->UpdateLists(nullptr);
    }
    setup_->SetUrlReference(TRUE);
    const std::string frameset = "file://" + dir_.file("FavoritesTopFrame.html");

    for (const bool withHome : {false, true}) {
        SCOPED_TRACE(withHome ? "beside the home page" : "alone");
        setup_->SetUrlRefUseWithHome(withHome ? TRUE : FALSE);
        setup_->SetUrlRefWebPage(withHome ? site.Url("/home.html") : "");
        WebPager::WriteTopFrame(setup_.get());
        WebPager::WriteTopPage(setup_.get(), db_.get());
        const char* frame = withHome ? "menu" : "main";
        const std::size_t posts = Posts().size();
        const std::size_t launches = Launches().size();
        const int uses = UseCount(japanese);

        vtltest::TempDir folder;
        vtltest::DevToolsBrowser browser(folder.path());
        ASSERT_TRUE(browser.Ready()) << vtltest::ReadFileBytes(folder.file("browser.log"));

        const UINT commands[][2] = {{0, ID_URLFIND}, {1, ID_URLINPUT}, {2, ID_URLLIST}};
        const char* const names[] = {"FIND", "INSERT", "LIST"};
        for (const auto& c : commands) {
            SCOPED_TRACE(names[c[0]]);
            ASSERT_TRUE(browser.Navigate(frameset));
            ASSERT_TRUE(browser.Click(frame, std::string("a[href*=\"/http://") + names[c[0]] + "\"]"));
            EXPECT_TRUE(Eventually([&] { return Posts().size() == posts + c[0] + 1; }))
                << vtltest::ReadFileBytes(GetLogFileName());
            if (Posts().size() == posts + c[0] + 1) {
                EXPECT_EQ(Posts().back().wParam, c[1]);
            }
        }

        const std::string typed = withHome ? "home-typed.example" : "typed.example";
        ASSERT_TRUE(browser.Navigate(frameset));
        EXPECT_EQ(browser.Evaluate(frame, "document.querySelector('input[name=httpADDURL]').value = '" + typed + "'"),
                  "\"" + typed + "\"");
        ASSERT_TRUE(browser.Click(frame, "input[type=SUBMIT]"));
        EXPECT_TRUE(Eventually([&] { return Launches().size() == launches + 1; }))
            << vtltest::ReadFileBytes(GetLogFileName());
        if (Launches().size() == launches + 1) {
            EXPECT_EQ(Launches().back(), (Argv{file_->GetDummyHTMLPath(), "http://" + typed}));
        }
        EXPECT_EQ(UseCount("http://" + typed), 0);

        // Last: the ranking link opens a window of its own.
        ASSERT_TRUE(browser.Navigate(frameset));
        ASSERT_TRUE(browser.Click(frame, "a[target=\"otherwindow\"]"));
        EXPECT_TRUE(Eventually([&] { return UseCount(japanese) == uses + 1; }))
            << vtltest::ReadFileBytes(GetLogFileName());
        EXPECT_TRUE(Eventually([&] {
            const std::vector<std::string> targets = site.Targets();
            return std::count(targets.begin(), targets.end(), "/%E6%97%A5%E6%9C%AC%E8%AA%9E/") == (withHome ? 2 : 1);
        }));
    }
    EXPECT_EQ(LogCount(VTLServer::GetCommandKey()), 0u);
}

TEST_F(ServerTest, CommandsArePostedAndAnsweredWithTheRankingPage) {
    const std::string top = WebPager::EscapeAttribute(TopPageTarget());
    EXPECT_EQ(RefreshTarget(Get(Keyed("/http://FIND"))), top);
    EXPECT_EQ(RefreshTarget(Get(Keyed("/http://INSERT"))), top);
    EXPECT_EQ(RefreshTarget(Get(Keyed("/http://LIST"))), top);
    EXPECT_EQ(RefreshTarget(Get(Keyed("/http://list"))), "http://list");
    EXPECT_EQ(Posts(), (std::vector<Post>{{WM_COMMAND, ID_URLFIND, 0}, {WM_COMMAND, ID_URLINPUT, 0},
                                          {WM_COMMAND, ID_URLLIST, 0}}));
    EXPECT_EQ(VTLServer::m_nUseCount.load(), 0);
}

TEST_F(ServerTest, ReplyIsWholeWithItsLength) {
    const std::string reply = Get("/http://a.com/");
    const std::size_t split = reply.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    const std::string body = reply.substr(split + 4);
    EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(reply.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0);
}

TEST_F(ServerTest, SlowLongAndAbandonedRequests) {
    // The request line in two parts, 200 ms apart.
    EXPECT_EQ(RefreshTarget(Request({"GET /http://a.c", "om/ HTTP/1.0\r\n" + HostLine() + "\r\n"}, 200)),
              "http://a.com/");
    EXPECT_EQ(UseCount("http://a.com/"), 1);

    // Over 8 KB, read in several pieces and parsed whole.
    const std::string longURL = "http://long.example/" + std::string(9000, 'a');
    db_->Add(new URLInfo(longURL), FALSE);
    EXPECT_EQ(RefreshTarget(Get("/" + longURL)), longURL);
    EXPECT_EQ(UseCount(longURL), 1);

    // Headers that never end: closed after the read's wait, not served.
    EXPECT_EQ(Request({"GET /http://a.com/ HTTP/1.0\r\n" + HostLine()}), "");
    EXPECT_EQ(UseCount("http://a.com/"), 1);

    // A client gone before the reply leaves the server serving.
    for (int i = 0; i < 5; ++i) {
        const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port_);
        const std::string req = "GET /http://c.jp/ HTTP/1.0\r\n" + HostLine() + "\r\n";
        ::send(s, req.data(), req.size(), MSG_NOSIGNAL);
        ::shutdown(s, SHUT_RDWR);
        plat::CloseSocket(s);
    }
    EXPECT_EQ(RefreshTarget(Get("/http://b.com/")), "http://b.com/");
}

// Nothing a connection sends ends the server or the program: every broken
// request line, and a real request cut at each of its bytes, sent whole (the
// sending side shut) or left to the read's time-out, or held while the
// server stops, is closed, and the next request is answered. The log is at
// its most talkative level, so every line a request can make is written.
TEST_F(ServerTest, MalformedRequestsLeaveTheServerServing) {
    const unsigned saved = g_nLogLevel.load();
    SetLogLevel(6);
    const std::string real = "GET /http://a.com/ HTTP/1.1\r\n" + HostLine() + "\r\n";
    std::vector<std::pair<std::string, std::string>> cases = {
        {"lone blank", " "},
        {"method only", "GET"},
        {"method and blank", "GET "},
        {"method and blank, CR LF CR LF", "GET \r\n\r\n"},
        {"method and blank, LF LF", "GET \n\n"},
        {"a letter and blank", "X \r\n"},
        {"blank line only", "\r\n\r\n"},
        {"blanks and a line end", "   \r\n\r\n"},
        {"no version", "GET /http://a.com/\r\n" + HostLine() + "\r\n"},
        {"no path", "GET  HTTP/1.1\r\n" + HostLine() + "\r\n"},
        {"slash only", "GET / HTTP/1.1\r\n" + HostLine() + "\r\n"},
        {"bare http", "GET http HTTP/1.1\r\n" + HostLine() + "\r\n"},
        {"absolute form without a path", "GET http://x HTTP/1.1\r\n" + HostLine() + "\r\n"},
        {"absolute form, blank after the scheme", "GET http:// HTTP/1.1\r\n\r\n"},
        {"control bytes", std::string("GET /http://a.com/") + '\0' + "\x1B\x7F HTTP/1.1\r\n" + HostLine() + "\r\n"},
        {"header without a colon", "GET /http://a.com/ HTTP/1.1\r\nHost\r\n\r\n"},
        {"header with an empty name", "GET /http://a.com/ HTTP/1.1\r\n: x\r\n\r\n"},
        {"form without a value", "GET /" + VTLServer::GetCommandKey() + "?httpADDURL HTTP/1.1\r\n" + HostLine() +
                                     "\r\n"},
        {"form with a cut escape", "GET /" + VTLServer::GetCommandKey() + "?httpADDURL=%4 HTTP/1.1\r\n" +
                                       HostLine() + "\r\n"},
    };
    for (std::size_t n = 0; n < real.size(); ++n) cases.push_back({"cut at byte " + std::to_string(n), real.substr(0, n)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port_);
        ASSERT_NE(s, plat::kInvalidSocket);
        std::size_t sent = 0;
        if (!c.second.empty()) EXPECT_TRUE(plat::SendAll(s, c.second.data(), c.second.size(), &sent, 5000));
        ::shutdown(s, SHUT_WR);
        ReadUntilClosed(s);
        EXPECT_EQ(RefreshTarget(Get("/http://b.com/")), "http://b.com/");
    }

    // The same left open until the read's time-out closes them.
    std::vector<plat::SOCKET> waiting;
    for (const char* part : {"GET ", " ", "X ", "GET", "GET /"}) {
        waiting.push_back(plat::ConnectTo("127.0.0.1", port_));
        ASSERT_NE(waiting.back(), plat::kInvalidSocket);
        std::size_t sent = 0;
        EXPECT_TRUE(plat::SendAll(waiting.back(), part, std::strlen(part), &sent, 5000));
    }
    for (const plat::SOCKET s : waiting) ReadUntilClosed(s);
    EXPECT_EQ(RefreshTarget(Get("/http://b.com/")), "http://b.com/");

    // And held while the server stops: the stop ends cleanly.
    std::vector<plat::SOCKET> held;
    for (const char* part : {"GET ", " ", "X ", "GET /"}) {
        held.push_back(plat::ConnectTo("127.0.0.1", port_));
        ASSERT_NE(held.back(), plat::kInvalidSocket);
        std::size_t sent = 0;
        EXPECT_TRUE(plat::SendAll(held.back(), part, std::strlen(part), &sent, 5000));
    }
    EXPECT_EQ(RefreshTarget(Get("/http://b.com/")), "http://b.com/");
    EXPECT_TRUE(VTLServer::StopListener(listener_));
    for (const plat::SOCKET s : held) EXPECT_EQ(ReadUntilClosed(s), "");
    SetLogLevel(saved);
    EXPECT_EQ(LogCount("要求を処理できないので閉じます"), 0u);
}

// Where the listener's reads end a request: each case is sent in pieces
// (a pause between them, so each arrives in a read of its own; "" shuts the
// client's sending side down) and answered as one request read whole.
TEST_F(ServerTest, RequestFramingTable) {
    const std::string host = HostLine();
    std::string exactly = "GET /http://a.com/ HTTP/1.0\r\n" + host + "X: ";
    exactly += std::string(VTLServer::kMaxRequestBytes - exactly.size() - 4, 'x') + "\r\n\r\n";
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string refresh;
    } cases[] = {
        {"empty line split after its CR", {"GET /http://a.com/ HTTP/1.0\r\n" + host + "\r", "\n"}, "http://a.com/"},
        {"empty line split between the line ends", {"GET /http://a.com/ HTTP/1.0\r\n" + host, "\r\n"},
         "http://a.com/"},
        {"request line in three pieces", {"GET /http://a.c", "om/ HTTP/1.0\r", "\n" + host + "\r\n"},
         "http://a.com/"},
        {"LF line ends", {"GET /http://a.com/ HTTP/1.0\nHost: localhost:" + std::to_string(port_) + "\n", "\n"},
         "http://a.com/"},
        {"sending side shut without an empty line", {"GET /http://a.com/ HTTP/1.0\r\n" + host, ""},
         "(no reply)"},
        {"sending side shut after the empty line's CR", {"GET /http://a.com/ HTTP/1.0\r\n" + host + "\r", ""},
         "(no reply)"},
        {"shut before a whole request line", {"GET /http://a.com/", ""}, "(no reply)"},
        {"nothing sent", {""}, "(no reply)"},
        {"exactly the largest request", {exactly}, "http://a.com/"},
        {"largest request in pieces", {exactly.substr(0, 30000), exactly.substr(30000)}, "http://a.com/"},
        {"request line cut at the largest request",
         {"GET /http://a.com/" + std::string(VTLServer::kMaxRequestBytes, 'y') + " HTTP/1.0\r\n" + host + "\r\n"},
         "(no reply)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port_);
        ASSERT_NE(s, plat::kInvalidSocket);
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (c.pieces[i].empty()) {
                ::shutdown(s, SHUT_WR);
                continue;
            }
            std::size_t sent = 0;
            EXPECT_TRUE(plat::SendAll(s, c.pieces[i].data(), c.pieces[i].size(), &sent, 5000));
        }
        EXPECT_EQ(RefreshTarget(ReadUntilClosed(s)), c.refresh);
    }
}

TEST_F(ServerTest, TopPagesAreRewrittenWhenTheCountPassesTheThreshold) {
    const std::string frame = dir_.file("FavoritesTopFrame.html");
    const std::string page = dir_.file("FavoritesTopPage.html");
    ASSERT_EQ(setup_->GetMakeupCount(), 10);
    for (int use = 1; use <= 22; ++use) {
        SCOPED_TRACE(use);
        Get("/http://a.com/");
        const bool rewritten = use == 11 || use == 22;
        if (rewritten) {
            // The pages are written by the server's page writer, after the reply.
            ASSERT_TRUE(Eventually([&] { return plat::PathExists(frame) && plat::PathExists(page); }));
            EXPECT_NE(vtltest::ReadFileBytes(page).find("http://localhost:" + std::to_string(port_) +
                                                       "/http://a.com/"),
                      std::string::npos);
            WebPager::DeleteTopPages(setup_.get());
        } else {
            EXPECT_FALSE(plat::PathExists(frame));
            EXPECT_FALSE(plat::PathExists(page));
        }
        EXPECT_EQ(VTLServer::m_nUseCount.load(), rewritten ? 0 : use % 11);
    }
    // Uses counted elsewhere never move the server's count.
    db_->CountUse("http://a.com/");
    EXPECT_EQ(VTLServer::m_nUseCount.load(), 0);
}

// A rewrite asked for just before the stop is written before StopListener
// returns, with the ranking of that moment.
TEST_F(ServerTest, ARewriteAskedForBeforeTheStopIsWritten) {
    const std::string frame = dir_.file("FavoritesTopFrame.html");
    const std::string page = dir_.file("FavoritesTopPage.html");
    for (int use = 1; use <= 11; ++use) Get("/http://a.com/");
    ASSERT_TRUE(Eventually([&] { return plat::PathExists(frame) && plat::PathExists(page); }));
    // Unused, c.jp ranks below b.com; with its uses, above.
    const auto cAboveB = [](const std::string& text) {
        const std::size_t c = text.find("/https://c.jp/"), b = text.find("/http://b.com/x");
        EXPECT_NE(c, std::string::npos);
        EXPECT_NE(b, std::string::npos);
        return c < b;
    };
    EXPECT_FALSE(cAboveB(vtltest::ReadFileBytes(page)));
    WebPager::DeleteTopPages(setup_.get());
    for (int use = 1; use <= 11; ++use) Get("/https://c.jp/");
    EXPECT_TRUE(VTLServer::StopListener(listener_));
    ASSERT_TRUE(plat::PathExists(page));
    EXPECT_TRUE(plat::PathExists(frame));
    EXPECT_TRUE(cAboveB(vtltest::ReadFileBytes(page)));
}

TEST_F(ServerTest, ManyClientsAtOnceCountEveryUseOnce) {
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([this] {
            for (int i = 0; i < 10; ++i) Get("/http://a.com/");
        });
    }
    for (auto& c : clients) c.join();
    EXPECT_EQ(UseCount("http://a.com/"), 80);
    // Whichever thread passed the threshold last reset the count.
    EXPECT_LE(VTLServer::m_nUseCount.load(), 10);
    EXPECT_TRUE(Eventually([&] { return plat::PathExists(dir_.file("FavoritesTopPage.html")); }));
}

// Clients that never read a long reply, or never send at all, are each
// waited for on their own: more of them than the server has connection
// threads leave a request in between served, and each long reply still
// arrives whole once its client reads.
TEST_F(ServerTest, SilentAndNonReadingClientsHoldUpNobody) {
    // Every "&" of the target is written five times into the reply, thrice.
    const std::string longTarget = "http://wide.example/?" + std::string(50000, '&');
    db_->Add(new URLInfo(longTarget), FALSE);
    const int many = VTLServer::kConnectionThreads + 2;
    std::vector<plat::SOCKET> nonReading;
    for (int i = 0; i < many; ++i) {
        const plat::SOCKET s = plat::CreateStreamSocket();
        const int small = 4096;
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string request = "GET /" + longTarget + " HTTP/1.0\r\n" + HostLine() + "\r\n";
        std::size_t sent = 0;
        ASSERT_TRUE(plat::SendAll(s, request.data(), request.size(), &sent, 5000));
        nonReading.push_back(s);
    }
    ASSERT_TRUE(Eventually([&] { return UseCount(longTarget) == many; }));

    std::vector<plat::SOCKET> silent;
    for (int i = 0; i < many; ++i) {
        silent.push_back(plat::ConnectTo("127.0.0.1", port_));
        ASSERT_NE(silent.back(), plat::kInvalidSocket);
    }
    EXPECT_EQ(RefreshTarget(Get("/http://a.com/")), "http://a.com/");
    // Served while the silent clients were still being waited for.
    for (const plat::SOCKET s : silent) EXPECT_FALSE(PeerClosedOrAnswered(s));

    const std::string expected = WebPager::EscapeAttribute(longTarget);
    for (const plat::SOCKET s : nonReading) {
        const std::string reply = ReadUntilClosed(s);
        EXPECT_EQ(RefreshTarget(reply), expected);
        const std::size_t split = reply.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos);
        EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(reply.size() - split - 4) + "\r\n"),
                  std::string::npos);
    }
    for (const plat::SOCKET s : silent) plat::CloseSocket(s);
}

// Running out of descriptors holds new connections in the accept queue for
// a while; it ends nothing, and the waiting client is answered afterwards.
TEST_F(ServerTest, ALackOfDescriptorsDelaysAcceptingButEndsNothing) {
    const plat::SOCKET client = plat::CreateStreamSocket();  // made while there are descriptors
    ASSERT_NE(client, plat::kInvalidSocket);
    vtltest::DescriptorDrought drought;
    ASSERT_TRUE(drought.Began());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server meets the limit
    ASSERT_TRUE(drought.End());
    ASSERT_EQ(connected, 0);

    const std::string request = "GET /http://a.com/ HTTP/1.0\r\n" + HostLine() + "\r\n";
    std::size_t sent = 0;
    ASSERT_TRUE(plat::SendAll(client, request.data(), request.size(), &sent, 5000));
    EXPECT_EQ(RefreshTarget(ReadUntilClosed(client)), "http://a.com/");
    EXPECT_EQ(UseCount("http://a.com/"), 1);
    EXPECT_EQ(RefreshTarget(Get("/http://a.com/")), "http://a.com/");
}

// Raises the soft limit of descriptors for clients connections of this
// process beside the server's side of them (which lives here too), as far
// as the hard limit lets it, and puts it back at the end.
struct DescriptorRoom {
    explicit DescriptorRoom(int clients) : needed(static_cast<rlim_t>(clients) + VTLServer::kMaxOpenConnections + 512) {
        if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return;
        rlimit raised = saved;
        raised.rlim_cur = std::max(saved.rlim_cur, std::min(needed, saved.rlim_max));
        changed = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }
    ~DescriptorRoom() {
        if (changed) ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    bool Enough() const {
        rlimit now{};
        return ::getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur >= needed;
    }
    const rlim_t needed;
    rlimit saved{};
    bool changed = false;
};

// Many clients connect at once, more than the server keeps open, and each
// sends its request a moment after all have connected: the server must not
// take them for idle ones, and answers every one.
TEST_F(ServerTest, ClientsThatConnectFirstAndSendAMomentLaterAreAllAnswered) {
    const int kClients = VTLServer::kMaxOpenConnections + 200;
    DescriptorRoom room(kClients);
    if (!room.Enough()) GTEST_SKIP() << "the descriptor limit is below " << room.needed;
    std::vector<plat::SOCKET> clients;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(plat::ConnectTo("127.0.0.1", port_));
        ASSERT_NE(clients.back(), plat::kInvalidSocket) << i;
    }
    const std::string request = "GET /http://a.com/ HTTP/1.0\r\n" + HostLine() + "\r\n";
    for (const plat::SOCKET s : clients) {
        std::size_t sent = 0;
        ASSERT_TRUE(plat::SendAll(s, request.data(), request.size(), &sent, 5000));
    }
    // Only a burst that sends within the server's idle allowance is one: a
    // machine too slow to make it (a sanitizer's build on a loaded machine)
    // leaves the first clients idle that long, and then they may be closed.
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (took >= VTLServer::kIdleCloseMs) {
        for (const plat::SOCKET s : clients) plat::CloseSocket(s);
        GTEST_SKIP() << "the burst took " << took << " ms";
    }
    int answered = 0;
    for (const plat::SOCKET s : clients) answered += RefreshTarget(ReadUntilClosed(s)) == "http://a.com/" ? 1 : 0;
    EXPECT_EQ(answered, kClients);
    EXPECT_EQ(UseCount("http://a.com/"), kClients);
}

// A local process holds thousands of connections open and sends nothing on
// them, or the first byte of a request and nothing more. The server closes
// the one that has waited longest whenever it needs room, so a counted link,
// a command and a registration queued behind them are each answered before
// any held connection's read time-out could have ended.
TEST_F(ServerTest, HeldConnectionsNeverKeepARequestWaiting) {
    const int kHeld = 3000;
    DescriptorRoom room(kHeld);
    if (!room.Enough()) GTEST_SKIP() << "the descriptor limit is below " << room.needed;

    int round = 0;
    for (const std::string sent : {"", "G"}) {
        SCOPED_TRACE("held connections that sent \"" + sent + "\"");
        ++round;
        const struct {
            const char* name;
            std::string path;
            std::function<bool()> done;
        } requests[] = {
            {"counted link", "/http://a.com/", [&] { return UseCount("http://a.com/") == round; }},
            {"command", Keyed("/http://LIST"), [&] { return static_cast<int>(Posts().size()) == round; }},
            {"registration", Keyed("?httpADDURL=idle.example"),
             [&] { return static_cast<int>(Launches().size()) == round; }},
        };
        for (const auto& r : requests) {
            SCOPED_TRACE(r.name);
            std::vector<plat::SOCKET> held;
            for (int i = 0; i < kHeld; ++i) {
                held.push_back(plat::ConnectTo("127.0.0.1", port_));
                ASSERT_NE(held.back(), plat::kInvalidSocket) << i;
                std::size_t n = 0;
                if (!sent.empty()) ASSERT_TRUE(plat::SendAll(held.back(), sent.data(), sent.size(), &n, 5000));
            }
            const auto start = std::chrono::steady_clock::now();
            const std::string reply = Get(r.path);
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count();
            EXPECT_NE(reply, "");
            EXPECT_LT(waited, VTLServer::kReadTimeoutMs) << "answered after " << waited << " ms";
            std::printf("%s behind %d connections that sent \"%s\": answered after %lld ms\n", r.name, kHeld,
                        sent.c_str(), static_cast<long long>(waited));
            EXPECT_TRUE(r.done());
            for (const plat::SOCKET s : held) plat::CloseSocket(s);
        }
    }
    // The second registration found the URL that the first one made.
    EXPECT_EQ(UseCount("http://idle.example"), 1);
}

TEST_F(ServerTest, StopEndsPromptlyWhileAClientHoldsAnIdleConnection) {
    const plat::SOCKET idle = plat::ConnectTo("127.0.0.1", port_);
    ASSERT_NE(idle, plat::kInvalidSocket);
    const plat::SOCKET half = plat::ConnectTo("127.0.0.1", port_);
    ::send(half, "GET /http://a.com/", 18, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The bounds are far above what a working stop needs; the read's own
    // wait (3 s) must not be what ends the connections.
    EXPECT_TRUE(VTLServer::StopListener(listener_, 10000, 2000));
    EXPECT_EQ(VTLServer::GetErrorMessage(), "使用数監視サーバが正常停止しました。");
    EXPECT_EQ(UseCount("http://a.com/"), 0);
    plat::CloseSocket(idle);
    plat::CloseSocket(half);
    // Nobody listens any more.
    EXPECT_EQ(plat::ConnectTo("127.0.0.1", port_), plat::kInvalidSocket);
}

// The settings dialog restarts the server on a port change: the main window
// stops it, deletes it and makes a new one over the same objects. Each
// restarted server serves, counts, rewrites the top pages with the newest
// ranking and stops cleanly again.
TEST_F(ServerTest, ARestartedServerServesCountsAndRewritesAgain) {
    const std::string page = dir_.file("FavoritesTopPage.html");
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(VTLServer::StopListener(listener_));
        EXPECT_EQ(VTLServer::GetErrorMessage(), "使用数監視サーバが正常停止しました。");
        EXPECT_EQ(plat::ConnectTo("127.0.0.1", port_), plat::kInvalidSocket);
        server_.reset();
        WebPager::DeleteTopPages(setup_.get());
        if (round % 2 == 0) {
            port_ = FreePort();
            setup_->SetUrlRefPort(std::to_string(port_));
        }
        server_ = std::make_unique<VTLServer>(setup_.get(), file_.get(), db_.get());
        ASSERT_TRUE(VTLServer::StartListener(listener_, 200)) << VTLServer::GetErrorMessage();
        EXPECT_EQ(VTLServer::GetErrorMessage(), "使用数監視サーバが起動しました。");

        const int before = UseCount("https://c.jp/");
        for (int use = 1; use <= 11; ++use) EXPECT_EQ(RefreshTarget(Get("/https://c.jp/")), "https://c.jp/");
        EXPECT_EQ(UseCount("https://c.jp/"), before + 11);
        EXPECT_EQ(RefreshTarget(Get(Keyed("/http://FIND"))), WebPager::EscapeAttribute(TopPageTarget()));
        ASSERT_TRUE(Eventually([&] { return plat::PathExists(page); }));
        EXPECT_NE(vtltest::ReadFileBytes(page).find("/https://c.jp/"), std::string::npos);
    }
    EXPECT_EQ(Posts().size(), 4u);
}

// A stop whose page writer does not end in time leaves it behind (and says
// so: the main window then keeps the objects). The settings dialog restarts
// the server all the same. The writer left behind ends once its rewrite is
// written, instead of living on beside the new server's writer; and the next
// stop reports success only once no rewrite runs any more.
TEST_F(ServerTest, AWriterLeftBehindByAStopEndsAfterItsRewrite) {
    const std::string page = dir_.file("FavoritesTopPage.html");
    const int threads = ThreadCount();
    {
        // The rewrite asked for waits for the page-writer lock.
        std::lock_guard<std::mutex> pages(WebPager::m_pageWriterMutex);
        for (int use = 1; use <= 11; ++use) Get("/http://a.com/");
        for (int stop = 1; stop <= 2; ++stop) {
            SCOPED_TRACE(stop);
            // The second stop finds its own writer idle, but the one left
            // behind still about to read the database.
            EXPECT_FALSE(VTLServer::StopListener(listener_, 10000, 300));
            server_.reset();
            server_ = std::make_unique<VTLServer>(setup_.get(), file_.get(), db_.get());
            ASSERT_TRUE(VTLServer::StartListener(listener_, 200)) << VTLServer::GetErrorMessage();
        }
    }
    ASSERT_TRUE(Eventually([&] { return plat::PathExists(page); }));
    // The new server's threads and the test's own, nothing more.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threads; }));
    WebPager::DeleteTopPages(setup_.get());

    std::unique_lock<std::mutex> pages(WebPager::m_pageWriterMutex);
    for (int use = 1; use <= 11; ++use) Get("/https://c.jp/");
    std::atomic<bool> stopped{false};
    BOOL result = FALSE;
    bool pageAtStop = false;
    std::thread stopper([&] {
        result = VTLServer::StopListener(listener_, 10000, 60000);
        pageAtStop = plat::PathExists(page);
        stopped = true;
    });
    // A stop that returned while the rewrite still waits for the lock would
    // let the main window free what the rewrite is about to read.
    Eventually([&] { return stopped.load(); }, 1500);
    pages.unlock();
    stopper.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(pageAtStop);
}

// Clients keep clicking counted links, registering and half-sending while
// the main window stops the server and frees the settings, the file
// locations and the database right after: no thread of the server touches
// them then (the sanitizers see it if one does), and each round's stop ends
// in time.
TEST(ServerStop, AStopUnderLoadLeavesTheObjectsFreeToGo) {
    vtltest::WorkingFolder dir;
    std::atomic<int> launches{0};
    plat::SetLaunchHandler([&](const Argv&) {
        ++launches;
        return true;
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const unsigned port = FreePort();
        auto setup = std::make_unique<FavoritesSetup>();
        setup->SetUrlRefFolder(dir.path());
        setup->SetUrlRefPort(std::to_string(port));
        auto file = std::make_unique<FavoritesFile>();
        vtltest::WriteFileBytes(file->GetDummyHTMLPath(), "#!/bin/sh\n");
        plat::SetFileMode(file->GetDummyHTMLPath(), 0755);
        auto db = std::make_unique<URLDB>(0, 0, 30);
        db->Add(new URLInfo("http://a.com/"), FALSE);
        auto server = std::make_unique<VTLServer>(setup.get(), file.get(), db.get());
        plat::Thread listener;
        ASSERT_TRUE(VTLServer::StartListener(listener, 200)) << VTLServer::GetErrorMessage();

        std::atomic<bool> done{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 6; ++c) {
            clients.emplace_back([&, c] {
                const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
                const std::string requests[] = {
                    "GET /http://a.com/ HTTP/1.0\r\n" + host + "\r\n",
                    "GET /" + VTLServer::GetCommandKey() + "?httpADDURL=r" + std::to_string(c) + ".example HTTP/1.0\r\n" +
                        host + "\r\n",
                    "GET /http://a.com/ HTTP/1.0\r\n"};
                for (int i = 0; !done; ++i) {
                    const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port);
                    if (s == plat::kInvalidSocket) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        continue;
                    }
                    // The last client only half-sends: its reads are still
                    // going on when the stop comes.
                    const std::string& request = c == 5 ? requests[2] : requests[(c + i) % 2];
                    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
                    timeval tv{20, 0};
                    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                    char buffer[4096];
                    if (::recv(s, buffer, sizeof buffer, 0) > 0) ++answered;
                    plat::CloseSocket(s);
                }
            });
        }
        EXPECT_TRUE(Eventually([&] { return answered.load() >= 100; }));
        EXPECT_TRUE(VTLServer::StopListener(listener));
        server.reset();
        db.reset();
        file.reset();
        setup.reset();
        done = true;
        for (std::thread& t : clients) t.join();
    }
    EXPECT_GT(launches.load(), 0);
    plat::SetLaunchHandler(nullptr);
}

// Connections whose requests are still being read when the server stops get
// no answer and change nothing, and they leave the log lines a connection
// always leaves: its start, what its request lacks, its end.
TEST_F(ServerTest, ReadsCutByTheStopAreLoggedAsBefore) {
    const unsigned saved = g_nLogLevel.load();
    SetLogLevel(4);
    std::vector<plat::SOCKET> held;
    for (const std::string part : {"GET /http://a.com/", "GET /http://a.com/ HTTP/1.0\r\n", "", "GET /index.html"}) {
        held.push_back(plat::ConnectTo("127.0.0.1", port_));
        ASSERT_NE(held.back(), plat::kInvalidSocket);
        std::size_t sent = 0;
        if (!part.empty()) EXPECT_TRUE(plat::SendAll(held.back(), part.data(), part.size(), &sent, 5000));
    }
    // Served while the others are still being read: the server has them all.
    EXPECT_EQ(RefreshTarget(Get("/http://b.com/x?y=1&z=2")), "http://b.com/x?y=1&amp;z=2");
    EXPECT_TRUE(VTLServer::StopListener(listener_));
    SetLogLevel(saved);
    for (const plat::SOCKET s : held) EXPECT_EQ(ReadUntilClosed(s), "");
    EXPECT_EQ(UseCount("http://a.com/"), 0);

    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    const auto count = [&log](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("] VTLServer::ClientExecution thread を開始させます。\r\n"), 5u) << log;
    EXPECT_EQ(count("] VTLServer::ClientExecution thread を終了させます。\r\n"), 5u) << log;
    EXPECT_EQ(count("-W] VTLServer::ClientExecution 構文解析エラー：終端のHTMLが見つかりません。(GET /http://a.com/)\r\n"), 1u)
        << log;
    EXPECT_EQ(count("-W] VTLServer::ClientExecution 構文解析エラー：先頭のhttpが見つかりません。(GET /index.html)\r\n"), 1u)
        << log;
}

TEST(ServerStart, APortInUseFailsTheStartWithItsText) {
    vtltest::WorkingFolder dir;
    const plat::SOCKET other = plat::CreateStreamSocket();
    ASSERT_TRUE(plat::BindSocket(other, "127.0.0.1", 0));
    ASSERT_TRUE(plat::ListenSocket(other, 5));
    FavoritesSetup setup;
    setup.SetUrlRefPort(std::to_string(plat::LocalPort(other)));
    URLDB db(0, 0, 30);
    VTLServer server(&setup, nullptr, &db);
    plat::Thread listener;
    const int threads = ThreadCount();
    EXPECT_FALSE(VTLServer::StartListener(listener, 10000));
    EXPECT_EQ(VTLServer::GetErrorMessage(), kPortInUse);
    EXPECT_FALSE(listener.IsHeld());
    // Nor are the connection threads and the page writer left running.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threads; }));
    plat::CloseSocket(other);
}

// The start waits for the listener's word, not for the whole wait: with a
// wait far longer than any start takes, it returns once the port listens.
// (Before, a listener that started well was known only when the wait ran
// out, so every start took it whole.)
TEST(ServerStart, TheStartReturnsOnceTheListenerListens) {
    vtltest::WorkingFolder dir;
    FavoritesSetup setup;
    const unsigned port = FreePort();
    ASSERT_NE(port, 0u);
    setup.SetUrlRefPort(std::to_string(port));
    URLDB db(0, 0, 30);
    VTLServer server(&setup, nullptr, &db);
    plat::Thread listener;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(VTLServer::StartListener(listener, 240000)) << VTLServer::GetErrorMessage();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(VTLServer::GetErrorMessage(), "使用数監視サーバが起動しました。");
    // Listening when the start returns: a client connects at once.
    const plat::SOCKET client = plat::ConnectTo("127.0.0.1", port);
    EXPECT_NE(client, plat::kInvalidSocket);
    if (client != plat::kInvalidSocket) plat::CloseSocket(client);
    EXPECT_TRUE(VTLServer::StopListener(listener));
    // A bound that only a start waiting out the 240 s could pass.
    EXPECT_LT(waited, std::chrono::seconds(120));
}

TEST(ServerStart, AStopBeforeTheListenerBeganEndsIt) {
    vtltest::WorkingFolder dir;
    FavoritesSetup setup;
    setup.SetUrlRefPort(std::to_string(FreePort()));
    URLDB db(0, 0, 30);
    VTLServer server(&setup, nullptr, &db);
    VTLServer::CloseListenSocket();
    plat::Thread listener;
    const int threads = ThreadCount();
    EXPECT_FALSE(VTLServer::StartListener(listener, 10000));
    EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threads; }));
}

// A process that ends by exit() while the server runs (a toolkit that lost its
// display does so from inside the event loop) ends: its threads wait on
// nothing that the static destructors take away.
TEST(ServerStop, ExitWithTheServerRunningEnds) {
    vtltest::WorkingFolder dir;
    const unsigned port = FreePort();
    ASSERT_NE(port, 0u);
    bool ended = false;
    const int status = vtltest::RunBounded({VTL_SERVER_EXIT_PROBE, dir.path(), std::to_string(port)}, 60000, &ended);
    ASSERT_TRUE(ended) << "the process still ran a minute after its exit()";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
