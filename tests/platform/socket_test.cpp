#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/poller.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "support/TestSupport.h"

namespace {

// A listener on a free loopback port, closed at the end of the test.
struct Listener {
    plat::SOCKET s = plat::kInvalidSocket;
    unsigned port = 0;
    Listener() {
        s = plat::CreateStreamSocket();
        if (s != plat::kInvalidSocket && plat::BindSocket(s, "127.0.0.1", 0) && plat::ListenSocket(s, 5)) {
            port = plat::LocalPort(s);
        }
    }
    ~Listener() {
        if (s != plat::kInvalidSocket) plat::CloseSocket(s);
    }
};

bool IsCloseOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A connected pair over loopback: client end and the accepted end.
struct Pair {
    Listener listener;
    plat::SOCKET client = plat::kInvalidSocket;
    plat::SOCKET server = plat::kInvalidSocket;
    Pair() {
        client = plat::ConnectTo("127.0.0.1", listener.port);
        server = plat::AcceptConnection(listener.s);
    }
    ~Pair() {
        if (client != plat::kInvalidSocket) plat::CloseSocket(client);
        if (server != plat::kInvalidSocket) plat::CloseSocket(server);
    }
    void SendFromClient(const std::string& bytes) {
        ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
};

TEST(Sockets, ListenerAndAcceptedSocketsAreCloseOnExecAndASecondListenerIsRefused) {
    Listener first;
    ASSERT_NE(first.port, 0u) << plat::LastErrorText();
    EXPECT_TRUE(IsCloseOnExec(first.s));

    // Address reuse must not let a second listener share the port.
    const plat::SOCKET second = plat::CreateStreamSocket();
    ASSERT_NE(second, plat::kInvalidSocket);
    EXPECT_FALSE(plat::BindSocket(second, "127.0.0.1", first.port));
    EXPECT_EQ(plat::GetLastError(), EADDRINUSE);
    plat::CloseSocket(second);

    Pair pair;
    ASSERT_NE(pair.server, plat::kInvalidSocket);
    EXPECT_TRUE(IsCloseOnExec(pair.server));
    EXPECT_TRUE(IsCloseOnExec(pair.client));
}

TEST(Sockets, PortIsFreeAgainRightAfterTheListenerWithAConnectionCloses) {
    unsigned port = 0;
    {
        Pair pair;
        ASSERT_NE(pair.server, plat::kInvalidSocket);
        port = pair.listener.port;
        // The server side closes first, leaving its end in TIME_WAIT.
        plat::CloseSocket(pair.server);
        pair.server = plat::kInvalidSocket;
    }
    const plat::SOCKET again = plat::CreateStreamSocket();
    EXPECT_TRUE(plat::BindSocket(again, "127.0.0.1", port)) << plat::LastErrorText();
    plat::CloseSocket(again);
}

TEST(Sockets, ShutdownWakesABlockedAccept) {
    Listener listener;
    ASSERT_NE(listener.port, 0u);
    std::atomic<plat::SOCKET> accepted{0};
    plat::Thread thread;
    ASSERT_TRUE(thread.Start([&] { accepted = plat::AcceptConnection(listener.s); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it block
    EXPECT_TRUE(plat::ShutdownSocket(listener.s));
    // The bound only keeps a broken wake-up from hanging the test.
    ASSERT_TRUE(thread.Wait(10000));
    EXPECT_EQ(accepted.load(), plat::kInvalidSocket);
}

// Running out of descriptors is passing: the listener waits for one instead
// of failing (a failed accept ends the server's loop for the rest of the
// run), and a shutdown still ends the wait. Little runs while the limit is
// low: the sanitizers' runtime needs descriptors of its own.
TEST(Sockets, AcceptWaitsOutALackOfDescriptorsAndStillEndsOnShutdown) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while waiting" : "descriptors freed");
        Listener listener;
        ASSERT_NE(listener.port, 0u);
        std::atomic<bool> go{false};
        std::atomic<plat::SOCKET> accepted{-2};
        plat::Thread thread;
        ASSERT_TRUE(thread.Start([&] {
            while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            accepted = plat::AcceptConnection(listener.s);
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it start

        // No descriptor left, so the accept cannot even begin.
        vtltest::DescriptorDrought drought;
        ASSERT_TRUE(drought.Began());
        go = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it meet the limit
        if (stop) plat::ShutdownSocket(listener.s);
        ASSERT_TRUE(drought.End());

        const plat::SOCKET client = stop ? plat::kInvalidSocket : plat::ConnectTo("127.0.0.1", listener.port);
        // The bound only keeps a broken wake-up from hanging the test.
        ASSERT_TRUE(thread.Wait(10000));
        if (stop) {
            EXPECT_EQ(accepted.load(), plat::kInvalidSocket);
        } else {
            EXPECT_NE(client, plat::kInvalidSocket);
            EXPECT_NE(accepted.load(), plat::kInvalidSocket) << "the accept gave up";
            if (accepted.load() >= 0) plat::CloseSocket(accepted);
            plat::CloseSocket(client);
        }
    }
}

TEST(Sockets, SendToAPeerThatWentAwayFailsWithoutSignal) {
    Pair pair;
    ASSERT_NE(pair.server, plat::kInvalidSocket);
    plat::CloseSocket(pair.client);
    pair.client = plat::kInvalidSocket;
    const std::string big(1 << 20, 'x');
    std::size_t sent = 0;
    // The first bytes may still be taken; a later write meets the reset.
    bool ok = true;
    for (int i = 0; i < 8 && ok; ++i) ok = plat::SendAll(pair.server, big.data(), big.size(), &sent, 2000);
    EXPECT_FALSE(ok);
}

TEST(Sockets, SendAllDeliversEverythingToASlowReader) {
    Pair pair;
    ASSERT_NE(pair.server, plat::kInvalidSocket);
    const std::string big(4 << 20, 'y');
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(pair.client, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
    });
    std::size_t sent = 0;
    EXPECT_TRUE(plat::SendAll(pair.server, big.data(), big.size(), &sent, 0));
    EXPECT_EQ(sent, big.size());
    plat::ShutdownSocket(pair.server);
    reader.join();
    EXPECT_EQ(got.size(), big.size());
}

TEST(Sockets, SendAllGivesUpOnAPeerThatNeverReads) {
    Pair pair;
    ASSERT_NE(pair.server, plat::kInvalidSocket);
    const std::string big(64 << 20, 'z');
    std::size_t sent = 0;
    EXPECT_FALSE(plat::SendAll(pair.server, big.data(), big.size(), &sent, 200));
    EXPECT_EQ(plat::GetLastError(), ETIMEDOUT);
    EXPECT_LT(sent, big.size());
}

struct ReceiveCase {
    const char* name;
    std::vector<std::string> parts;  // sent 100 ms apart
    bool closeAfter;
    std::size_t cap;
    std::string expected;
};

TEST(Sockets, ReceiveRequestTable) {
    const std::string longLine = "GET /" + std::string(20000, 'a') + " HTTP/1.0\r\n\r\n";
    const ReceiveCase cases[] = {
        {"whole request", {"GET /x HTTP/1.0\r\nHost: h\r\n\r\n"}, false, 65536, "GET /x HTTP/1.0\r\nHost: h\r\n\r\n"},
        {"split request line", {"GET /http://a.c", "om/ HTTP/1.0\r\n\r\n"}, false, 65536,
         "GET /http://a.com/ HTTP/1.0\r\n\r\n"},
        {"terminator split between reads", {"GET / HTTP/1.0\r\n\r", "\n"}, false, 65536, "GET / HTTP/1.0\r\n\r\n"},
        {"bare line feeds", {"GET / HTTP/1.0\n\n"}, false, 65536, "GET / HTTP/1.0\n\n"},
        {"peer closes before the headers end", {"GET / HTTP/1.0\r\n"}, true, 65536, "GET / HTTP/1.0\r\n"},
        {"longer than one read", {longLine}, false, 65536, longLine},
        {"cut at the cap", {longLine}, false, 1000, longLine.substr(0, 1000)},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        ASSERT_NE(pair.server, plat::kInvalidSocket);
        std::thread sender([&] {
            for (std::size_t i = 0; i < c.parts.size(); ++i) {
                if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                pair.SendFromClient(c.parts[i]);
            }
            if (c.closeAfter) ::shutdown(pair.client, SHUT_WR);
        });
        std::string request;
        EXPECT_TRUE(plat::ReceiveRequest(pair.server, &request, c.cap, 10000));
        sender.join();
        EXPECT_EQ(request, c.expected);
    }
}

// One rule for where a head ends: an empty line ("\n" or "\r\n") right after
// a line's LF, wherever the reads split it. A read that holds it is complete
// at once; one that does not waits for more.
TEST(Sockets, TheHeadEndsAtTheFirstEmptyLineAfterAnyLineEnd) {
    const struct {
        const char* name;
        std::vector<std::string> parts;
        std::size_t end;  // FindHeadEnd of the whole; npos: none yet
    } cases[] = {
        {"CR LF lines", {"GET / HTTP/1.0\r\nHost: h\r\n\r\n"}, 27},
        {"LF lines", {"GET / HTTP/1.0\nHost: h\n\n"}, 24},
        {"LF, then CR LF", {"GET / HTTP/1.0\nHost: h\n\r\n"}, 25},
        {"CR LF, then LF", {"GET / HTTP/1.0\r\nHost: h\r\n\n"}, 26},
        {"LF, then CR LF, split after the LF", {"GET / HTTP/1.0\nHost: h\n", "\r\n"}, 25},
        {"LF, then CR LF, split after the CR", {"GET / HTTP/1.0\nHost: h\n\r", "\n"}, 25},
        {"CR LF split in three", {"GET / HTTP/1.0\r\n", "\r", "\n"}, 18},
        {"an empty request line, then an empty line", {"\n\n"}, 2},
        {"a body after the head", {"GET / HTTP/1.0\n\r\nbody\n\n"}, 17},
        {"headers go on", {"GET / HTTP/1.0\r\nHost: h\r\n"}, std::string::npos},
        {"a line of two CRs is not empty", {"GET / HTTP/1.0\r\n\r\r\n"}, std::string::npos},
        {"a CR alone is no line end", {"GET / HTTP/1.0\r\r"}, std::string::npos},
        {"the empty line not yet ended", {"GET / HTTP/1.0\n\r"}, std::string::npos},
        {"one line end only", {"\r\n"}, std::string::npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        for (const std::string& part : c.parts) whole += part;
        EXPECT_EQ(plat::FindHeadEnd(whole), c.end);
        Pair pair;
        ASSERT_NE(pair.server, plat::kInvalidSocket);
        std::string request;
        bool complete = false;
        for (const std::string& part : c.parts) {
            pair.SendFromClient(part);
            complete = plat::ReceiveAvailable(pair.server, &request, 65536);
        }
        EXPECT_EQ(request, whole);
        EXPECT_EQ(complete, c.end != std::string::npos);
    }
}

TEST(Sockets, ReceiveRequestKeepsWhatArrivedWhenTheTimeRunsOut) {
    Pair pair;
    ASSERT_NE(pair.server, plat::kInvalidSocket);
    pair.SendFromClient("GET /partial");
    std::string request;
    EXPECT_TRUE(plat::ReceiveRequest(pair.server, &request, 65536, 200));
    EXPECT_EQ(request, "GET /partial");
}

TEST(Sockets, AcceptWaitingNeverBlocksAndFailsOnceTheListenerIsShutDown) {
    Listener listener;
    ASSERT_NE(listener.port, 0u);
    ASSERT_TRUE(plat::SetNonBlocking(listener.s));
    plat::SOCKET accepted = plat::kInvalidSocket;
    EXPECT_EQ(plat::AcceptWaiting(listener.s, &accepted), plat::AcceptStatus::kNoneWaiting);

    const plat::SOCKET client = plat::ConnectTo("127.0.0.1", listener.port);
    ASSERT_NE(client, plat::kInvalidSocket);
    ASSERT_EQ(plat::AcceptWaiting(listener.s, &accepted), plat::AcceptStatus::kAccepted);
    EXPECT_TRUE(IsCloseOnExec(accepted));
    EXPECT_NE(::fcntl(accepted, F_GETFL) & O_NONBLOCK, 0);
    // Nothing sent yet: a read must not wait.
    std::string request;
    EXPECT_FALSE(plat::ReceiveAvailable(accepted, &request, 65536));
    EXPECT_EQ(request, "");

    // Out of descriptors: the caller is told to try later, and the
    // connection is still there once some are free.
    const plat::SOCKET second = plat::ConnectTo("127.0.0.1", listener.port);
    ASSERT_NE(second, plat::kInvalidSocket);
    vtltest::DescriptorDrought drought;
    ASSERT_TRUE(drought.Began());
    plat::SOCKET none = plat::kInvalidSocket;
    const plat::AcceptStatus whileShort = plat::AcceptWaiting(listener.s, &none);
    ASSERT_TRUE(drought.End());
    EXPECT_EQ(whileShort, plat::AcceptStatus::kShortOfMemory);
    plat::SOCKET later = plat::kInvalidSocket;
    ASSERT_EQ(plat::AcceptWaiting(listener.s, &later), plat::AcceptStatus::kAccepted);
    plat::CloseSocket(later);
    plat::CloseSocket(second);

    plat::ShutdownSocket(listener.s);
    EXPECT_EQ(plat::AcceptWaiting(listener.s, &accepted), plat::AcceptStatus::kFailed);
    plat::CloseSocket(accepted);
    plat::CloseSocket(client);
}

// The poller reports a connection once data or the peer's close arrived, and
// a wake from another thread ends a wait with no events.
TEST(Poller, ReportsReadyConnectionsAndEndsAWaitOnWake) {
    Pair pair;
    ASSERT_NE(pair.server, plat::kInvalidSocket);
    ASSERT_TRUE(plat::SetNonBlocking(pair.server));
    plat::Poller poller;
    ASSERT_TRUE(poller.IsValid());
    ASSERT_TRUE(poller.Add(pair.server, plat::Poller::kReadable));
    std::vector<plat::Poller::Event> events;
    ASSERT_TRUE(poller.Wait(0, &events));
    EXPECT_TRUE(events.empty());

    pair.SendFromClient("GET /x HTTP/1.0\r\n");
    ASSERT_TRUE(poller.Wait(10000, &events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].socket, pair.server);
    EXPECT_TRUE(events[0].readable);
    std::string request;
    EXPECT_FALSE(plat::ReceiveAvailable(pair.server, &request, 65536));  // the headers go on

    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        poller.Wake();
    });
    ASSERT_TRUE(poller.Wait(-1, &events));
    waker.join();
    EXPECT_TRUE(events.empty());

    ::shutdown(pair.client, SHUT_WR);
    ASSERT_TRUE(poller.Wait(10000, &events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].readable);
    EXPECT_TRUE(plat::ReceiveAvailable(pair.server, &request, 65536));
    EXPECT_EQ(request, "GET /x HTTP/1.0\r\n");

    // Removed, it is reported no more.
    ASSERT_TRUE(poller.Remove(pair.server));
    ASSERT_TRUE(poller.Wait(0, &events));
    EXPECT_TRUE(events.empty());
}

TEST(Threads, WaitTimesOutWhileTheBodyRunsAndJoinsWhenItEnds) {
    std::atomic<bool> release{false};
    plat::Thread thread;
    ASSERT_TRUE(thread.Start([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }));
    EXPECT_FALSE(thread.Start([] {}));
    EXPECT_FALSE(thread.Wait(50));
    EXPECT_TRUE(thread.IsHeld());
    release = true;
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_FALSE(thread.IsHeld());
    EXPECT_TRUE(thread.Wait(0));
}

TEST(Threads, ADetachedThreadRunsToItsEndAfterItsObjectIsGone) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        plat::Thread thread;
        ASSERT_TRUE(thread.Start([release, ended] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            *ended = true;
        }));
        EXPECT_FALSE(thread.Wait(10));
        thread.Detach();
        EXPECT_FALSE(thread.IsHeld());
    }
    *release = true;
    for (int i = 0; i < 2000 && !*ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(*ended);
}

}  // namespace
