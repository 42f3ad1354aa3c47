// What the link-count server's benchmarks share: the server over a generated
// database on a free loopback port, and what a browser takes as a reply.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "CommonTools.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VTLServer.h"
#include "WebPager.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace vtlbench {

constexpr int kRecords = 20000;

inline unsigned FreePort() {
    const plat::SOCKET s = plat::CreateStreamSocket();
    unsigned port = 0;
    if (s != plat::kInvalidSocket && plat::BindSocket(s, "127.0.0.1", 0)) port = plat::LocalPort(s);
    plat::CloseSocket(s);
    return port;
}

inline std::string TempFolder() {
    char pattern[] = "/tmp/vtl-bench-server-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    return dir ? std::string(dir) + "/" : std::string();
}

inline std::string SiteURL(int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "http://site%05d.example.com/index.html", i);
    return buf;
}

// Many connections need a descriptor each on both sides: the soft limit is
// raised to the hard one (returned), and a peer's close must not end the
// benchmark.
inline rlim_t PrepareForManyConnections() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::signal(SIGPIPE, SIG_IGN);
    return limit.rlim_cur;
}

// What a browser needs to go on: a status line and the end of the headers.
inline bool BrowserTakes(const std::string& reply) {
    return reply.compare(0, 7, "HTTP/1.") == 0 && reply.find("\r\n\r\n") != std::string::npos;
}

// One request for target ("/..."), one connection (the server speaks
// HTTP/1.0 and closes), the reply read to its end; whether a browser takes it.
inline bool AskOnce(unsigned port, const std::string& target) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port);
    if (s == plat::kInvalidSocket) return false;
    timeval tv{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::size_t sent = 0;
    std::string reply;
    bool ok = plat::SendAll(s, request.data(), request.size(), &sent, 5000);
    char buf[16384];
    while (ok) {
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n < 0) ok = false;
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    plat::CloseSocket(s);
    return ok && BrowserTakes(reply);
}

// The link-count server over a database of kRecords targets (and one more
// URL, unless extra is empty), at Vantelo's default log level.
struct OurServer {
    explicit OurServer(const std::string& extra = std::string()) : folder(TempFolder()), port(FreePort()) {
        CommonTools::SetWorkingFolder(folder);
        SetLogLevel(2);  // Vantelo's default "DEBUG" level
        setup = std::make_unique<FavoritesSetup>();
        setup->SetUrlRefFolder(folder);
        setup->SetUrlRefPort(std::to_string(port));
        db = std::make_unique<URLDB>(0, 0, 30);
        for (int i = 0; i < kRecords; ++i) db->Add(new URLInfo(SiteURL(i)), FALSE);
        if (!extra.empty()) db->Add(new URLInfo(extra), FALSE);
        WebPager::WriteTopFrame(setup.get());
        WebPager::WriteTopPage(setup.get(), db.get());
        server = std::make_unique<VTLServer>(setup.get(), nullptr, db.get());
        up = VTLServer::StartListener(listener, 500);
        if (!up) std::fprintf(stderr, "%s\n", VTLServer::GetErrorMessage().c_str());
    }
    ~OurServer() {
        if (up) VTLServer::StopListener(listener);
        server.reset();
        db.reset();
        setup.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    OurServer(const OurServer&) = delete;
    OurServer& operator=(const OurServer&) = delete;
    std::string folder;
    unsigned port;
    std::unique_ptr<FavoritesSetup> setup;
    std::unique_ptr<URLDB> db;
    std::unique_ptr<VTLServer> server;
    plat::Thread listener;
    bool up = false;
};

}  // namespace vtlbench
