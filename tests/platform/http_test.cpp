#include "platform/http.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Compression.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

namespace {

using vtltest::LoopbackHttpServer;
using vtltest::ScriptedReply;

// A session that records its notifications and can abort the request in
// progress from inside one, as the fetcher's guard does.
class RecordingSession : public plat::HttpSession {
public:
    using plat::HttpSession::HttpSession;
    // Every notification as a (status, info) pair, in arrival order.
    std::vector<std::pair<DWORD, std::string>> seen;
    // When set, this request is aborted from inside the notification whose status equals
    // abortStatus.
    plat::HttpRequest* abortOn = nullptr;
    DWORD abortStatus = 0;

protected:
    void OnStatusCallback(DWORD, DWORD status, const std::string& info) override {
        seen.emplace_back(status, info);
        if (abortOn && status == abortStatus) abortOn->Abort();
    }
};

// Reads in chunks of 7 bytes by default, small enough that a body takes several reads, until Read
// returns 0.
std::string ReadAll(plat::HttpRequest& request, std::size_t chunk = 7) {
    std::string body;
    std::vector<char> buffer(chunk);
    for (;;) {
        const std::size_t n = request.Read(buffer.data(), buffer.size());
        if (n == 0) return body;
        body.append(buffer.data(), n);
    }
}

std::unique_ptr<plat::HttpRequest> Open(plat::HttpSession& session, const LoopbackHttpServer& server,
                                        const std::string& object, DWORD flags = 0) {
    auto connection = session.GetHttpConnection("127.0.0.1", static_cast<WORD>(server.port()));
    return connection->OpenRequest("GET", object, flags);
}

TEST(HttpClient, SendsTheGivenHeadersOnceAndBuffersTheResponse) {
    LoopbackHttpServer server;
    // The server is keyed by the encoded target: the space and both bytes above 0x7F become
    // percent escapes, and the fragment is dropped.
    server.On("/a%20b/%82%A0?q=1", ScriptedReply::Make(200, "Content-Type: text/html\r\nX-Two: 2\r\n", "hello body"));
    plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    auto request = Open(session, server, "/a b/\x82\xA0?q=1#frag");
    const std::string headers = "Accept: text/*\r\nUser-Agent: Vantelo Ver.01-26\r\nX-Once: 1\r\n\r\n";
    request->SendRequest(headers);
    EXPECT_EQ(request->QueryInfoStatusCode(), 200u);
    // Content-Length 10 matches the ten-byte body.
    EXPECT_EQ(request->QueryRawHeaders(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-Two: 2\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(ReadAll(*request), "hello body");
    // Once the body is used up, even a zero-length read returns 0.
    EXPECT_EQ(request->Read(nullptr, 0), 0u);

    // A second send of the same request carries the lines once more, not twice.
    request->SendRequest(headers);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.version, "HTTP/1.1");
        EXPECT_EQ(r.CountHeader("X-Once"), 1);
        EXPECT_EQ(r.Header("User-Agent"), "Vantelo Ver.01-26");
        EXPECT_EQ(r.Header("Accept"), "text/*");
    }
    EXPECT_EQ(server.Connections(), 1);  // the connection is kept for the resend
}

TEST(HttpClient, RedirectsAreNotFollowed) {
    LoopbackHttpServer server;
    server.On("/old", ScriptedReply::Make(301, "Location: /new\r\n"));
    plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    auto request = Open(session, server, "/old");
    request->SendRequest();
    // The 301 comes back to the caller as it is, and the server saw only /old, so no request went
    // to the Location.
    EXPECT_EQ(request->QueryInfoStatusCode(), 301u);
    EXPECT_EQ(server.Targets(), std::vector<std::string>{"/old"});
}

TEST(HttpClient, InterimResponsesAreForgotten) {
    LoopbackHttpServer server;
    ScriptedReply reply = ScriptedReply::Make(200, "", "x");
    // A 100 Continue head is put in front of the real reply, and neither the status nor the raw
    // headers show it.
    reply.bytes = "HTTP/1.1 100 Continue\r\n\r\n" + reply.bytes;
    server.On("/", reply);
    plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    auto request = Open(session, server, "/");
    request->SendRequest();
    EXPECT_EQ(request->QueryInfoStatusCode(), 200u);
    EXPECT_EQ(request->QueryRawHeaders(), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n");
}

// Where a failure surfaces: before the status line the send throws, inside
// the body the read that reaches the failure does.
TEST(HttpClient, FailuresSurfaceAtTheSendOrAtTheRead) {
    // full is a complete 200 reply with a 100-byte body. headEnd is the offset just past the blank
    // line ending its head, used to cut replies inside the body.
    const std::string full = ScriptedReply::Make(200, "", std::string(100, 'b')).bytes;
    const std::size_t headEnd = full.find("\r\n\r\n") + 4;
    struct Case {
        const char* name;
        ScriptedReply reply;
        DWORD receiveTimeout;
        bool sendThrows;
        std::size_t bodyBeforeError;
    };
    ScriptedReply closedAtOnce;
    // Going by the case names, sendOnly limits how much of the reply goes out: 0 here, headEnd +
    // 40 below, so exactly 40 body bytes reach the client.
    closedAtOnce.sendOnly = 0;
    ScriptedReply headOnly;
    headOnly.bytes = full.substr(0, 10);
    headOnly.close = true;
    ScriptedReply midBody;
    midBody.bytes = full;
    midBody.sendOnly = headEnd + 40;
    ScriptedReply headStalls;
    headStalls.bytes = full.substr(0, 10);
    headStalls.stall = true;
    ScriptedReply stallBody;
    stallBody.bytes = full.substr(0, headEnd + 30);
    // Head plus 30 body bytes, then the server stalls, so the read must time out after those 30.
    stallBody.stall = true;
    const Case cases[] = {
        {"closed before answering", closedAtOnce, 0, true, 0},
        {"closed inside the status line", headOnly, 0, true, 0},
        {"closed inside the body", midBody, 0, false, 40},
        {"no answer within the time-out", ScriptedReply::Stall(), 300, true, 0},
        {"no answer, control time-out 0", ScriptedReply::Stall(), 0, true, 0},
        {"head stalls inside its status line", headStalls, 300, true, 0},
        {"body stalls past the time-out", stallBody, 300, false, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.On("/", c.reply);
        plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
        session.SetOption(plat::INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, c.receiveTimeout);
        // The data time-out is never 0 here: the row with control time-out 0 uses 300, so a
        // stalled reply still ends.
        session.SetOption(plat::INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, c.receiveTimeout ? c.receiveTimeout : 300);
        auto request = Open(session, server, "/");
        if (c.sendThrows) {
            EXPECT_THROW(request->SendRequest(), plat::HttpException);
            continue;
        }
        ASSERT_NO_THROW(request->SendRequest());
        EXPECT_EQ(request->QueryInfoStatusCode(), 200u);
        std::string body;
        char buffer[16];
        try {
            for (;;) {
                const std::size_t n = request->Read(buffer, sizeof buffer);
                // A zero read before the exception would mean the body ended cleanly, which no row
                // that gets this far may do.
                ASSERT_NE(n, 0u) << "the body ended without the failure";
                body.append(buffer, n);
            }
        } catch (const plat::HttpException& e) {
            EXPECT_FALSE(e.GetErrorMessage().empty());
        }
        // The bytes delivered before the failure are kept: exactly bodyBeforeError of them.
        EXPECT_EQ(body.size(), c.bodyBeforeError);
    }
}

// The request asks for every coding the layer decodes, and a body sent in
// one of them is decoded whether the request asked for it or not; a body in
// a coding it cannot decode fails at the read, as a body cut short does.
TEST(HttpClient, BodiesAreDecodedAskedForOrNot) {
    const std::vector<std::string> decodable = {"gzip", "deflate", "br", "zstd"};

    const std::string page = "<html>" + std::string(400, 'p') + "</html>";
    LoopbackHttpServer server;
    for (const std::string& coding : decodable) {
        server.On("/" + coding, ScriptedReply::Make(200, "Content-Encoding: " + coding + "\r\n",
                                                   vtltest::Compressed(coding, page)));
    }
    server.On("/plain", ScriptedReply::Make(200, "", page));
    server.On("/compress", ScriptedReply::Make(200, "Content-Encoding: compress\r\n", page));
    plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    // First with no extra headers, then with the caller asking for identity; the decoded result
    // must be the same page either way.
    for (const char* headers : {"", "Accept-Encoding: identity\r\n"}) {
        SCOPED_TRACE(*headers ? "asked for none" : "asked for what it decodes");
        for (const std::string& coding : decodable) {
            SCOPED_TRACE(coding);
            auto request = Open(session, server, "/" + coding);
            request->SendRequest(headers);
            EXPECT_EQ(ReadAll(*request, 1000), page);
        }
        auto plain = Open(session, server, "/plain");
        plain->SendRequest(headers);
        EXPECT_EQ(ReadAll(*plain, 1000), page);

        auto unknown = Open(session, server, "/compress");
        ASSERT_NO_THROW(unknown->SendRequest(headers));
        EXPECT_EQ(unknown->QueryInfoStatusCode(), 200u);
        // compress is not decoded: the send and its status succeed, and the failure comes at the
        // first read.
        EXPECT_THROW(ReadAll(*unknown), plat::HttpException);
    }
    // The line libcurl sent when it decoded, once.
    EXPECT_EQ(server.Requests().at(0).Header("Accept-Encoding"), "deflate, gzip, br, zstd");
    EXPECT_EQ(server.Requests().at(0).CountHeader("Accept-Encoding"), 1);
    EXPECT_EQ(server.Requests().back().Header("Accept-Encoding"), "identity");
    EXPECT_EQ(server.Requests().back().CountHeader("Accept-Encoding"), 1);
}

TEST(HttpClient, NothingListeningIsAConnectFailure) {
    // The port comes from a server already destroyed at the end of the block, so nothing is
    // listening there when the request is sent.
    int port;
    {
        LoopbackHttpServer gone;
        port = gone.port();
    }
    plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    auto request = session.GetHttpConnection("127.0.0.1", static_cast<WORD>(port))->OpenRequest("GET", "/", 0);
    try {
        request->SendRequest();
        FAIL() << "no exception";
    } catch (const plat::HttpException& e) {
        EXPECT_EQ(e.GetErrorCode(), static_cast<DWORD>(plat::ERROR_INTERNET_CANNOT_CONNECT));
        // The message is a single line.
        EXPECT_EQ(e.GetErrorMessage().find('\n'), std::string::npos);
    }
}

TEST(HttpClient, BodyStopsAtTheLimitAndKeepsWhatArrived) {
    LoopbackHttpServer server;
    server.On("/big", ScriptedReply::Make(200, "", std::string(50000, 'z')));
    plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    auto request = Open(session, server, "/big");
    // Reads stop after 1000 of the 50000 bytes without an exception, and BodyTruncated reports the
    // cut.
    request->SetMaxBodySize(1000);
    request->SendRequest();
    EXPECT_EQ(ReadAll(*request, 300), std::string(1000, 'z'));
    EXPECT_TRUE(request->BodyTruncated());
}

TEST(HttpClient, NotificationsOfANewAndOfAReusedConnection) {
    LoopbackHttpServer server;
    server.On("/", ScriptedReply::Make(200, "", "ok"));
    RecordingSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    session.EnableStatusCallback(true);
    auto request = Open(session, server, "/");
    request->SendRequest();
    const std::vector<std::pair<DWORD, std::string>> first = {
        {60, ""}, {60, ""}, {10, "127.0.0.1"}, {11, "127.0.0.1"}, {20, "127.0.0.1"}, {21, "127.0.0.1"},
        {30, ""}, {31, ""}, {40, ""}, {41, ""},
    };
    // A first send on a new connection gives ten notifications, four of them carrying the peer
    // address.
    EXPECT_EQ(session.seen, first);
    session.seen.clear();
    request->SendRequest();
    // A second send on the kept connection gives only the last four of those.
    const std::vector<std::pair<DWORD, std::string>> again = {{30, ""}, {31, ""}, {40, ""}, {41, ""}};
    EXPECT_EQ(session.seen, again);
    session.seen.clear();
    request->Close();
    // Close gives three more notifications, after which a send throws.
    EXPECT_EQ(session.seen, (std::vector<std::pair<DWORD, std::string>>{{50, ""}, {51, ""}, {70, ""}}));
    EXPECT_THROW(request->SendRequest(), plat::HttpException);
}

// While a slow server thinks, the user must read that the request went out and
// its answer is awaited, not a status that means nothing.
TEST(HttpClient, WaitingForTheResponseIsToldBeforeTheServerAnswers) {
    LoopbackHttpServer server;
    std::mutex lock;
    std::condition_variable changed;
    bool waiting = false;
    bool toldBeforeAnswer = false;
    // The server holds its answer until the client has reported
    // INTERNET_STATUS_RECEIVING_RESPONSE, waiting at most 20 seconds. wait_for with a predicate
    // returns the predicate's last value, so the flag says whether the report came before the
    // reply was made.
    server.SetFallback([&](const vtltest::RecordedRequest&) {
        std::unique_lock<std::mutex> guard(lock);
        toldBeforeAnswer = changed.wait_for(guard, std::chrono::seconds(20), [&] { return waiting; });
        return ScriptedReply::Make(200, "", "late");
    });
    class WaitingSession : public plat::HttpSession {
    public:
        using plat::HttpSession::HttpSession;
        std::function<void(DWORD)> onStatus;

    protected:
        // Forwards every status to onStatus, which must be set before notifications are enabled.
        void OnStatusCallback(DWORD, DWORD status, const std::string&) override { onStatus(status); }
    } session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    std::vector<DWORD> seen;
    session.onStatus = [&](DWORD status) {
        seen.push_back(status);
        // Only this status releases the server, and the flag is set under the lock so that the
        // waiting predicate sees it.
        if (status != plat::INTERNET_STATUS_RECEIVING_RESPONSE) return;
        std::lock_guard<std::mutex> guard(lock);
        waiting = true;
        changed.notify_all();
    };
    session.EnableStatusCallback(true);
    auto request = Open(session, server, "/slow");
    request->SendRequest();
    EXPECT_EQ(ReadAll(*request), "late");
    EXPECT_TRUE(toldBeforeAnswer);
    // The same sequence the first send gives in NotificationsOfANewAndOfAReusedConnection, with
    // nothing missing or added by the wait.
    const std::vector<DWORD> order = {60, 60, 10, 11, 20, 21, 30, 31, 40, 41};
    EXPECT_EQ(seen, order);
}

// A server that closes after its answer closes the connection inside the
// send; the handle's close then only closes the handle.
TEST(HttpClient, AConnectionTheServerClosesIsToldClosedAtTheEndOfTheSend) {
    LoopbackHttpServer server;
    ScriptedReply reply = ScriptedReply::Make(200, "Connection: close\r\n", "bye");
    reply.close = true;
    server.On("/", reply);
    RecordingSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    session.EnableStatusCallback(true);
    auto request = Open(session, server, "/");
    request->SendRequest();
    ASSERT_GE(session.seen.size(), 4u);
    // The send's last four notifications end with the two pair that Close gave in the earlier
    // test, so the close falls inside the send and Close later gives only the final one.
    const std::vector<std::pair<DWORD, std::string>> tail(session.seen.end() - 4, session.seen.end());
    EXPECT_EQ(tail, (std::vector<std::pair<DWORD, std::string>>{{40, ""}, {41, ""}, {50, ""}, {51, ""}}));
    EXPECT_EQ(ReadAll(*request), "bye");
    session.seen.clear();
    request->Close();
    EXPECT_EQ(session.seen, (std::vector<std::pair<DWORD, std::string>>{{70, ""}}));
}

// Two recording sessions given one cache (or none), as two fetchers of a run.
struct TwoFetchers {
    // Hands both sessions the same cache, or none when cache is null, and turns on their
    // notifications.
    explicit TwoFetchers(const std::shared_ptr<plat::HttpConnectionCache>& cache) {
        for (RecordingSession* s : {&first, &second}) {
            s->SetConnectionCache(cache);
            s->EnableStatusCallback(true);
        }
    }
    RecordingSession first{"Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", ""};
    RecordingSession second{"Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", ""};
};

// Two requests of different sessions one after the other, as two fetchers
// of a collection run: with a cache the second reuses the first's connection
// and neither is told of a close that does not happen in its own calls.
TEST(HttpClient, ACacheLetsLaterSessionsReuseTheConnection) {
    using Seen = std::vector<std::pair<DWORD, std::string>>;
    const Seen opened = {{60, ""}, {60, ""}, {10, "127.0.0.1"}, {11, "127.0.0.1"}, {20, "127.0.0.1"},
                         {21, "127.0.0.1"}, {30, ""}, {31, ""}, {40, ""}, {41, ""}};
    // reused is opened without the four notifications that carry the address: the second session
    // does not connect again.
    const Seen reused = {{60, ""}, {60, ""}, {30, ""}, {31, ""}, {40, ""}, {41, ""}};
    const struct {
        const char* name;
        bool cache;
        Seen second;       // the second request's send
        // Without a cache, each Close reports the connection closing; with one, the connection
        // stays in the cache and only the final notification comes.
        Seen firstClose;   // the close of either request
        int connections;
    } cases[] = {
        {"without a cache", false, opened, {{50, ""}, {51, ""}, {70, ""}}, 2},
        {"with a cache", true, reused, {{70, ""}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.SetFallback([](const vtltest::RecordedRequest& r) { return ScriptedReply::Make(200, "", r.target); });
        auto cache = c.cache ? std::make_shared<plat::HttpConnectionCache>() : nullptr;
        {
            TwoFetchers fetchers(cache);
            RecordingSession& first = fetchers.first;
            RecordingSession& second = fetchers.second;
            auto a = Open(first, server, "/a");
            a->SendRequest();
            EXPECT_EQ(ReadAll(*a), "/a");
            EXPECT_EQ(first.seen, opened);
            first.seen.clear();
            a->Close();
            EXPECT_EQ(first.seen, c.firstClose);

            auto b = Open(second, server, "/b");
            b->SendRequest();
            EXPECT_EQ(ReadAll(*b), "/b");
            EXPECT_EQ(second.seen, c.second);
            second.seen.clear();
            b->Close();
            EXPECT_EQ(second.seen, c.firstClose);
            // One server connection with a cache, two without.
            EXPECT_EQ(server.Connections(), c.connections);
        }
        // The sessions are gone: the cache closes what it kept without telling.
        cache.reset();
    }
}

// A kept connection the server closed meanwhile: the next request finds it
// dead and opens its own; the close is told to nobody, not even the request
// the connection carried, which is still open.
TEST(HttpClient, ACachedConnectionTheServerClosedIsReplacedUntold) {
    LoopbackHttpServer server;
    ScriptedReply bye = ScriptedReply::Make(200, "", "bye");
    bye.close = true;  // closed after the answer without saying so
    server.On("/bye", bye);
    server.On("/next", ScriptedReply::Make(200, "", "next"));
    auto cache = std::make_shared<plat::HttpConnectionCache>();
    TwoFetchers fetchers(cache);
    RecordingSession& first = fetchers.first;
    RecordingSession& second = fetchers.second;
    auto a = Open(first, server, "/bye");
    a->SendRequest();
    EXPECT_EQ(ReadAll(*a), "bye");
    // Lets the server's close arrive first (late, the send fails on the dead
    // connection and is retried on a new one: the same outcome).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.seen.clear();
    auto b = Open(second, server, "/next");
    b->SendRequest();
    EXPECT_EQ(ReadAll(*b), "next");
    // The first session hears nothing about its old connection.
    EXPECT_TRUE(first.seen.empty());
    for (const auto& seen : second.seen) {
        EXPECT_NE(seen.first, static_cast<DWORD>(plat::INTERNET_STATUS_CLOSING_CONNECTION));
        EXPECT_NE(seen.first, static_cast<DWORD>(plat::INTERNET_STATUS_CONNECTION_CLOSED));
    }
    // The dead connection was replaced by a second one.
    EXPECT_EQ(server.Connections(), 2);
    b->Close();
    a->Close();
}

// A name of this machine reached first by a request that may go there: the
// connection it leaves in the cache must not carry a later request that
// refuses such a peer.
TEST(HttpClient, AReusedConnectionToALocalPeerIsRefusedToo) {
    LoopbackHttpServer server;
    server.SetFallback([](const vtltest::RecordedRequest& r) { return ScriptedReply::Make(200, "", r.target); });
    const WORD port = static_cast<WORD>(server.port());
    plat::SetHttpResolveOverrides({"rebind.test:" + std::to_string(port) + ":127.0.0.1"});
    auto cache = std::make_shared<plat::HttpConnectionCache>();
    plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    session.SetConnectionCache(cache);
    auto connection = session.GetHttpConnection("rebind.test", port);

    auto own = connection->OpenRequest("GET", "/own", 0);
    own->SendRequest();
    EXPECT_EQ(ReadAll(*own), "/own");
    own->Close();

    auto frame = connection->OpenRequest("GET", "/frame", 0);
    frame->SetRefuseLocalPeer(true);
    try {
        frame->SendRequest();
        ADD_FAILURE() << "sent";
    } catch (const plat::HttpException& e) {
        EXPECT_EQ(e.GetErrorCode(), static_cast<DWORD>(plat::ERROR_INTERNET_LOCAL_PEER_REFUSED));
    }
    frame->Close();
    EXPECT_EQ(server.Targets(), std::vector<std::string>{"/own"});
    EXPECT_EQ(server.Connections(), 1);  // the refusal was on the kept connection

    // Whatever the refusal did to the kept connection, the next allowed
    // request still gets through.
    auto again = connection->OpenRequest("GET", "/again", 0);
    again->SendRequest();
    EXPECT_EQ(ReadAll(*again), "/again");
    // Clears the process-wide overrides for later tests.
    plat::SetHttpResolveOverrides({});
}

// Requests of one run with different ways out, one after the other on one
// cache: each goes out the way its own session says, and a kept connection
// carries nothing of the request before (neither its credentials nor its
// proxy's) to the next.
TEST(HttpClient, AKeptConnectionCarriesNothingOfTheRequestBefore) {
    LoopbackHttpServer origin, proxyA, proxyB;
    for (LoopbackHttpServer* s : {&origin, &proxyA, &proxyB}) {
        s->SetFallback([](const vtltest::RecordedRequest& r) { return ScriptedReply::Make(200, "", r.target); });
    }
    const std::string viaA = "127.0.0.1:" + std::to_string(proxyA.port());
    const std::string viaB = "127.0.0.1:" + std::to_string(proxyB.port());
    struct Way {
        std::string proxy;  // empty: direct
        std::string proxyUser = std::string();
        bool askedCredentials = false;  // Basic from the password dialog
    };
    const struct {
        const char* name;
        Way first, second;
    } cases[] = {
        {"through a proxy, then direct", {viaA, "puser"}, {""}},
        {"direct, then through a proxy", {""}, {viaA}},
        {"through one proxy, then another", {viaA}, {viaB}},
        {"proxy credentials, then the same proxy without", {viaA, "puser"}, {viaA}},
        {"asked credentials, then none", {"", "", true}, {""}},
        {"asked credentials through a proxy, then none", {viaA, "", true}, {viaA}},
    };
    // Every password dialog answers with the same fixed credentials; the handler is removed after
    // the loop.
    plat::SetHttpPasswordDialogHandler([](const plat::HttpCredentialsRequest&, std::string* user, std::string* pw) {
        *user = "alice";
        *pw = "s3cret";
        return true;
    });
    const std::string originUrl = "http://127.0.0.1:" + std::to_string(origin.port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache for each case, shared by its two sessions, so reuse can happen only within
        // one case.
        auto cache = std::make_shared<plat::HttpConnectionCache>();
        int step = 0;
        for (const Way* way : {&c.first, &c.second}) {
            // A target unique across all cases: the case name plus the step number.
            const std::string target = "/" + std::string(c.name) + "/" + std::to_string(++step);
            plat::HttpSession session("Vantelo", 1,
                                      way->proxy.empty() ? plat::INTERNET_OPEN_TYPE_DIRECT : plat::INTERNET_OPEN_TYPE_PROXY,
                                      way->proxy, "");
            session.SetConnectionCache(cache);
            auto connection = session.GetHttpConnection("127.0.0.1", static_cast<WORD>(origin.port()), way->proxyUser,
                                                        way->proxyUser.empty() ? "" : "ppass");
            // Encoded because the case names hold spaces and commas.
            auto request = connection->OpenRequest("GET", plat::HttpEncodeRequestTarget(target), 0);
            if (way->askedCredentials) {
                // FORCE_RETRY means the handler's credentials were taken for this request.
                ASSERT_EQ(request->ErrorDlg(plat::ERROR_INTERNET_INCORRECT_PASSWORD, 6),
                          static_cast<DWORD>(plat::ERROR_INTERNET_FORCE_RETRY));
            }
            request->SendRequest();
            ReadAll(*request);
            request->Close();
        }
    }
    plat::SetHttpPasswordDialogHandler(nullptr);
    // Where each request arrived, and what it carried.
    struct Seen {
        const LoopbackHttpServer* at;
        std::string authorization, proxyAuthorization;
    };
    // Looks for a target at all three servers. A proxy sees an absolute URL, so the origin prefix
    // is stripped before comparing, and seeing one target twice fails the test.
    auto find = [&](const std::string& target) {
        Seen seen{nullptr, "", ""};
        for (const LoopbackHttpServer* s : {&origin, &proxyA, &proxyB}) {
            for (const auto& r : s->Requests()) {
                const std::string path = r.target.compare(0, originUrl.size(), originUrl) == 0
                                             ? r.target.substr(originUrl.size())
                                             : r.target;
                if (path != plat::HttpEncodeRequestTarget(target)) continue;
                EXPECT_EQ(seen.at, nullptr) << "twice: " << target;
                seen = {s, r.Header("Authorization"), r.Header("Proxy-Authorization")};
            }
        }
        return seen;
    };
    // The expected Authorization value for the dialog's credentials and the expected
    // Proxy-Authorization value for the connection's proxy credentials.
    const std::string alice = "Basic YWxpY2U6czNjcmV0";
    const std::string puser = "Basic cHVzZXI6cHBhc3M=";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int step = 0;
        for (const Way* way : {&c.first, &c.second}) {
            const std::string target = "/" + std::string(c.name) + "/" + std::to_string(++step);
            const Seen seen = find(target);
            // Each request must arrive where its own Way points and carry only the credentials its
            // own Way gives.
            const LoopbackHttpServer* expected =
                way->proxy.empty() ? &origin : (way->proxy == viaA ? &proxyA : &proxyB);
            EXPECT_EQ(seen.at, expected) << target;
            EXPECT_EQ(seen.authorization, way->askedCredentials ? alice : "") << target;
            EXPECT_EQ(seen.proxyAuthorization, way->proxyUser.empty() ? "" : puser) << target;
        }
    }
}

// Over TLS as well: the second request goes out on the kept connection
// without the credentials the first was given.
TEST(HttpClient, AKeptTlsConnectionCarriesNoCredentialsToTheNextRequest) {
    vtltest::TempDir dir;
    vtltest::TestCertificates certs(dir.path());
    LoopbackHttpServer server(certs.certFile, certs.keyFile);
    server.SetFallback([](const vtltest::RecordedRequest& r) { return ScriptedReply::Make(200, "", r.target); });
    // The test authority is trusted for both requests and cleared after the loop.
    plat::SetHttpCaFile(certs.caFile);
    plat::SetHttpPasswordDialogHandler([](const plat::HttpCredentialsRequest&, std::string* user, std::string* pw) {
        *user = "alice";
        *pw = "s3cret";
        return true;
    });
    auto cache = std::make_shared<plat::HttpConnectionCache>();
    for (const char* target : {"/asked", "/plain"}) {
        plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
        session.SetConnectionCache(cache);
        auto request = Open(session, server, target, plat::INTERNET_FLAG_SECURE);
        if (std::string(target) == "/asked") {
            ASSERT_EQ(request->ErrorDlg(plat::ERROR_INTERNET_INCORRECT_PASSWORD, 6),
                      static_cast<DWORD>(plat::ERROR_INTERNET_FORCE_RETRY));
        }
        request->SendRequest();
        EXPECT_EQ(ReadAll(*request), target);
        request->Close();
    }
    plat::SetHttpPasswordDialogHandler(nullptr);
    plat::SetHttpCaFile("");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
    EXPECT_FALSE(requests[1].HasHeader("Authorization"));
    // Both requests used one connection, and the second has no Authorization line.
    EXPECT_EQ(server.Connections(), 1);
}

TEST(HttpClient, AbortFromANotificationEndsTheSendAndLaterReads) {
    LoopbackHttpServer server;
    server.On("/", ScriptedReply::Make(200, "", "ok"));
    RecordingSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    session.EnableStatusCallback(true);
    auto request = Open(session, server, "/");
    session.abortOn = request.get();
    // The abort fires inside the notification for a received response, so SendRequest throws
    // OPERATION_CANCELLED and every later read throws too.
    session.abortStatus = plat::INTERNET_STATUS_RESPONSE_RECEIVED;
    try {
        request->SendRequest();
        FAIL() << "no exception";
    } catch (const plat::HttpException& e) {
        EXPECT_EQ(e.GetErrorCode(), static_cast<DWORD>(plat::ERROR_INTERNET_OPERATION_CANCELLED));
    }
    char c;
    EXPECT_THROW(request->Read(&c, 1), plat::HttpException);
}

TEST(HttpClient, PasswordDialogCredentialsReplaceTheCallersAuthorization) {
    LoopbackHttpServer server;
    server.On("/secret", ScriptedReply::Make(401, "WWW-Authenticate: Basic realm=\"members\"\r\n"));
    plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    auto request = Open(session, server, "/secret");
    // The caller sends its own Authorization, and the 401 reply answers it.
    request->SendRequest("Authorization: Basic b2xkOm9sZA==\r\n");

    // Without a dialog the answer is a cancel.
    EXPECT_EQ(request->ErrorDlg(plat::ERROR_INTERNET_INCORRECT_PASSWORD, 6), static_cast<DWORD>(plat::ERROR_CANCELLED));

    plat::HttpCredentialsRequest asked;
    plat::SetHttpPasswordDialogHandler([&](const plat::HttpCredentialsRequest& r, std::string* user, std::string* pw) {
        // Keeps what the handler was given, so the realm from WWW-Authenticate and the server name
        // can be checked.
        asked = r;
        *user = "alice";
        *pw = "s3cret";
        return true;
    });
    EXPECT_EQ(request->ErrorDlg(plat::ERROR_INTERNET_INCORRECT_PASSWORD, 6),
              static_cast<DWORD>(plat::ERROR_INTERNET_FORCE_RETRY));
    plat::SetHttpPasswordDialogHandler(nullptr);
    EXPECT_EQ(asked.realm, "members");
    EXPECT_EQ(asked.server, "127.0.0.1");
    request->SendRequest("Authorization: Basic b2xkOm9sZA==\r\n");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic b2xkOm9sZA==");
    // The resend carries exactly one Authorization, the dialog's, in place of the caller's line.
    EXPECT_EQ(requests[1].CountHeader("Authorization"), 1);
    EXPECT_EQ(requests[1].Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
}

// RAII for an environment variable.
class EnvVar {
public:
    // Records whether the variable existed and its value, then overwrites it. The destructor
    // restores that value or unsets the name.
    EnvVar(const char* name, const std::string& value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // The pointer is kept as given, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(HttpClient, ProxyModeBypassListAndTheEnvironmentIgnored) {
    LoopbackHttpServer origin;
    LoopbackHttpServer proxy;
    origin.On("/page", ScriptedReply::Make(200, "", "from origin"));
    proxy.SetFallback([](const vtltest::RecordedRequest&) { return ScriptedReply::Make(200, "", "from proxy"); });
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
    const WORD originPort = static_cast<WORD>(origin.port());

    struct Case {
        const char* name;
        DWORD access;
        const char* bypass;
        const char* expectBody;
    };
    const Case cases[] = {
        {"direct ignores http_proxy", plat::INTERNET_OPEN_TYPE_DIRECT, "", "from origin"},
        {"proxy, empty bypass list", plat::INTERNET_OPEN_TYPE_PROXY, "", "from proxy"},
        {"proxy, bypass of another network", plat::INTERNET_OPEN_TYPE_PROXY, "192.168.*; <local>", "from proxy"},
        {"proxy, bypass by wildcard", plat::INTERNET_OPEN_TYPE_PROXY, "10.0.0.1 127.0.0.*", "from origin"},
    };
    // The environment points at the proxy and exempts everything: neither may
    // decide.
    EnvVar httpProxy("http_proxy", "http://" + proxyAddress);
    // With http_proxy pointing at the proxy and no_proxy exempting everything, a result that
    // depends on the environment would show in the direct or the proxied rows.
    EnvVar noProxy("no_proxy", "*");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::HttpSession session("Vantelo", 1, c.access, c.access == plat::INTERNET_OPEN_TYPE_PROXY ? proxyAddress : "",
                                  c.bypass);
        // puser and ppass are proxy credentials; they must reach only the proxy.
        auto connection = session.GetHttpConnection("127.0.0.1", originPort, "puser", "ppass");
        auto request = connection->OpenRequest("GET", "/page", 0);
        request->SendRequest("Accept: text/*\r\n");
        EXPECT_EQ(ReadAll(*request), c.expectBody);
    }
    // The proxy saw absolute targets and its own credentials; the origin never
    // saw any credentials.
    const auto viaProxy = proxy.Requests();
    // The two proxy rows without a matching bypass reach the proxy.
    ASSERT_EQ(viaProxy.size(), 2u);
    for (const auto& r : viaProxy) {
        // The proxy receives the absolute URL of the origin page as its target.
        EXPECT_EQ(r.target, "http://127.0.0.1:" + std::to_string(originPort) + "/page");
        EXPECT_EQ(r.Header("Proxy-Authorization"), "Basic cHVzZXI6cHBhc3M=");
        EXPECT_FALSE(r.HasHeader("Authorization"));
    }
    for (const auto& r : origin.Requests()) {
        EXPECT_FALSE(r.HasHeader("Authorization"));
        EXPECT_FALSE(r.HasHeader("Proxy-Authorization"));
    }
}

// A name that resolves to this machine is refused at the connection when
// the request asks for it and goes directly; through a proxy the peer is
// the proxy, and the name is the proxy's business.
TEST(HttpClient, ALocalPeerIsRefusedWhenAskedAndDirect) {
    LoopbackHttpServer server;
    LoopbackHttpServer proxy;
    server.On("/x", ScriptedReply::Make(200, "", "from origin"));
    proxy.SetFallback([](const vtltest::RecordedRequest&) { return ScriptedReply::Make(200, "", "from proxy"); });
    const std::string port = std::to_string(server.port());
    plat::SetHttpResolveOverrides({"rebind.test:" + port + ":127.0.0.1", "mapped.test:" + port + ":::ffff:127.0.0.1"});
    const struct {
        const char* name;
        const char* host;
        bool refuse;
        bool viaProxy;
        const char* body;  // nullptr: refused
    } cases[] = {
        {"name of this machine, refused", "rebind.test", true, false, nullptr},
        {"address itself, refused", "127.0.0.1", true, false, nullptr},
        {"name of this machine, not asked", "rebind.test", false, false, "from origin"},
        {"name of this machine, through a proxy", "rebind.test", true, true, "from proxy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.Requests().size();
        plat::HttpSession session("Vantelo", 1,
                                  c.viaProxy ? plat::INTERNET_OPEN_TYPE_PROXY : plat::INTERNET_OPEN_TYPE_DIRECT,
                                  c.viaProxy ? "127.0.0.1:" + std::to_string(proxy.port()) : "", "");
        auto connection = session.GetHttpConnection(c.host, static_cast<WORD>(server.port()));
        auto request = connection->OpenRequest("GET", "/x", 0);
        request->SetRefuseLocalPeer(c.refuse);
        if (!c.body) {
            try {
                request->SendRequest();
                ADD_FAILURE() << "sent";
            } catch (const plat::HttpException& e) {
                EXPECT_EQ(e.GetErrorCode(), static_cast<DWORD>(plat::ERROR_INTERNET_LOCAL_PEER_REFUSED));
                // The message names the refused address.
                EXPECT_NE(e.GetErrorMessage().find("127.0.0.1"), std::string::npos) << e.GetErrorMessage();
            }
            // The server's request count is unchanged, so nothing was sent.
            EXPECT_EQ(server.Requests().size(), before);
        } else {
            request->SendRequest();
            EXPECT_EQ(ReadAll(*request), c.body);
        }
    }
    plat::SetHttpResolveOverrides({});
}

TEST(HttpClient, LocalAddresses) {
    const struct {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},  {"127.255.0.9", true},       {"0.0.0.0", true},           {"0.1.2.3", true},
        {"::1", true},        {"::", true},                {"::ffff:127.0.0.1", true},  {"::ffff:0.0.0.0", true},
        {"127.1", true},      {"128.0.0.1", false},        {"10.0.0.1", false},         {"::2", false},
        {"::ffff:10.0.0.1", false}, {"fe80::1", false},    {"localhost", false},        {"", false},
    };
    // Local covers 127/8, the 0/8 block, ::1, :: and their IPv4-mapped forms, and the short form
    // 127.1. A name such as localhost, and the empty string, count as not local.
    for (const auto& c : cases) EXPECT_EQ(plat::IsLocalAddress(c.address), c.local) << c.address;
}

TEST(HttpClient, ProxyModeWithoutAProxyIsRefused) {
    // Proxy mode with a blank proxy string throws at construction.
    EXPECT_THROW(plat::HttpSession("Vantelo", 1, plat::INTERNET_OPEN_TYPE_PROXY, " ", ""), plat::HttpException);
}

TEST(HttpClient, BypassListMatching) {
    struct Case {
        const char* list;
        const char* host;
        WORD port;
        bool bypass;
    };
    const Case cases[] = {
        {"", "example.com", 80, false},
        {"<local>", "intranet", 80, true},
        {"<LOCAL>", "intranet", 80, true},
        {"<local>", "www.example.com", 80, false},
        {"*.example.com", "WWW.Example.COM", 80, true},
        {"*.example.com", "example.com", 80, false},
        {"a.jp;b.jp", "b.jp", 80, true},
        {"a.jp  b.jp", "b.jp", 80, true},
        {"a.jp;;", "c.jp", 80, false},
        {"192.168.*", "192.168.1.20", 80, true},
        {"192.168.*", "10.192.168.1", 80, false},
        {"host.jp:8080", "host.jp", 8080, true},
        {"host.jp:8080", "host.jp", 80, false},
    };
    // <local> matches only dotless names, in either case. *.example.com needs a subdomain, entries
    // split on ; or spaces and empty ones are ignored. 192.168.* is anchored at the start, and a
    // :port entry matches only that port.
    for (const Case& c : cases)
        EXPECT_EQ(plat::HttpBypassMatches(c.list, c.host, c.port), c.bypass) << c.list << " / " << c.host;
}

TEST(HttpClient, RequestTargetEncoding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "/"},
        {"/", "/"},
        {"/a/b.html?x=1&y=2", "/a/b.html?x=1&y=2"},
        {"/a b", "/a%20b"},
        {"/tab\there", "/tab%09here"},
        {"/\x93\xfa\x96\x7b", "/%93%FA%96{"},
        {"/page.html#section", "/page.html"},
        {"#only", "/"},
        {"/%41", "/%41"},
        {"/del\x7f", "/del%7F"},
    };
    // An empty target becomes / and the fragment is cut. Space, control bytes, DEL and bytes above
    // 0x7F become upper-case percent escapes, while printable ASCII and escapes already present
    // stay.
    for (const auto& c : cases) EXPECT_EQ(plat::HttpEncodeRequestTarget(c.first), c.second) << c.first;
}

TEST(HttpClient, HttpsVerifiesAgainstTheTrustedAuthorities) {
    vtltest::TempDir dir;
    vtltest::TestCertificates certs(dir.path());
    LoopbackHttpServer server(certs.certFile, certs.keyFile);
    server.On("/s", ScriptedReply::Make(200, "Content-Type: text/plain\r\n", "secure"));
    plat::HttpSession session("Vantelo", 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");

    // The system's store does not know the test authority.
    {
        auto request = Open(session, server, "/s", plat::INTERNET_FLAG_SECURE);
        try {
            request->SendRequest();
            FAIL() << "an unknown authority was accepted";
        } catch (const plat::HttpException& e) {
            // Without the test authority, verification fails with SECURE_FAILURE before anything
            // is sent.
            EXPECT_EQ(e.GetErrorCode(), static_cast<DWORD>(plat::ERROR_INTERNET_SECURE_FAILURE));
        }
    }
    // Trusting the test CA file makes the same request succeed; the setting is process-wide and
    // cleared right after the send.
    plat::SetHttpCaFile(certs.caFile);
    auto request = Open(session, server, "/s", plat::INTERNET_FLAG_SECURE);
    request->SendRequest();
    plat::SetHttpCaFile("");
    EXPECT_EQ(request->QueryInfoStatusCode(), 200u);
    EXPECT_EQ(ReadAll(*request), "secure");
}

}  // namespace

namespace {

TEST(HttpGlobal, InitialisationIgnoresSigpipe) {
    plat::HttpGlobalInit();
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    // With SIGPIPE ignored, a write to a closed socket returns an error instead of ending the
    // process.
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
