// The link-count server under load on loopback, beside nginx serving one file
// of the same reply size, driven by the same load generator in the same run
// (alternately, VTL_BENCH_RUNS times each, 3 by default; medians and ranges):
//   - VTL_BENCH_CONNECTIONS client threads (16), each asking in turn for the
//     ranking's targets, one request per connection, for VTL_BENCH_SECONDS
//     (5): requests per second, the 99th percentile and the longest wait;
//   - a burst of 3,000 connections opened at once: how many got no answer
//     within 20 s.
// The load generator reads the reply as a browser does: until the server
// closes, taking any reply that begins with a status line and ends its
// headers (wrk and curl refuse the server's header line without a colon).
// Every request goes to 127.0.0.1 only. scripts/bench installs nginx.
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommonTools.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VTLServer.h"
#include "WebPager.h"
#include "bench_rows.h"
#include "server_support.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace {

using vtlbench::AskOnce;
using vtlbench::BrowserTakes;
using vtlbench::FreePort;
using vtlbench::kRecords;
using vtlbench::OurServer;
using vtlbench::SiteURL;
using vtlbench::TempFolder;

std::string Getenv(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// The load: `connections` client threads on loopback, each asking in turn
// for the paths, one request per connection (the server speaks HTTP/1.0 and
// closes), until the duration is over. wrk cannot be used: its parser stops at
// the reply's header line "charset=..." that has no colon.
struct LoadResult {
    std::size_t requests = 0;
    std::size_t failures = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;
};

LoadResult RunLoad(unsigned port, const std::vector<std::string>& paths, int connections, double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<LoadResult> parts(static_cast<std::size_t>(connections));
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&, t] {
            LoadResult& mine = parts[static_cast<std::size_t>(t)];
            for (std::size_t i = static_cast<std::size_t>(t); Clock::now() < end; i += static_cast<std::size_t>(connections)) {
                const Clock::time_point begin = Clock::now();
                if (!AskOnce(port, paths[i % paths.size()])) {
                    ++mine.failures;
                    continue;
                }
                ++mine.requests;
                mine.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            }
        });
    }
    for (auto& t : threads) t.join();
    LoadResult all;
    all.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const LoadResult& p : parts) {
        all.requests += p.requests;
        all.failures += p.failures;
        all.latenciesMs.insert(all.latenciesMs.end(), p.latenciesMs.begin(), p.latenciesMs.end());
    }
    std::sort(all.latenciesMs.begin(), all.latenciesMs.end());
    return all;
}

double Percentile(const LoadResult& r, double p) {
    if (r.latenciesMs.empty()) return 0;
    return r.latenciesMs[std::min(r.latenciesMs.size() - 1, static_cast<std::size_t>(p * r.latenciesMs.size()))];
}

LoadResult DriveLoad(unsigned port) {
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back("/" + SiteURL(i * (kRecords / 1000)));
    const int connections = std::atoi(Getenv("VTL_BENCH_CONNECTIONS", "16").c_str());
    const double seconds = std::atof(Getenv("VTL_BENCH_SECONDS", "5").c_str());
    return RunLoad(port, paths, connections > 0 ? connections : 16, seconds > 0 ? seconds : 5);
}

// kBurst connections opened at once, each sending its request; the count of
// those without a reply a browser takes within 20 s.
constexpr int kBurst = 3000;
int Burst(unsigned port) {
    std::vector<plat::SOCKET> sockets;
    int unanswered = 0;
    for (int i = 0; i < kBurst; ++i) {
        const plat::SOCKET s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s < 0 || (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)) {
            if (s >= 0) ::close(s);
            ++unanswered;
            continue;
        }
        sockets.push_back(s);
    }
    const std::string request =
        "GET /" + SiteURL(0) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    std::vector<std::string> replies(sockets.size());
    std::vector<bool> sent(sockets.size(), false), done(sockets.size(), false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t open = sockets.size();
    char buf[4096];
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (done[i]) continue;
            fds.push_back({sockets[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
            which.push_back(i);
        }
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            const std::size_t i = which[k];
            if (!fds[k].revents) continue;
            if (!sent[i]) {
                sent[i] = ::send(sockets[i], request.data(), request.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(request.size());
                if (!sent[i]) done[i] = true, --open;
                continue;
            }
            const ssize_t n = ::recv(sockets[i], buf, sizeof buf, 0);
            if (n > 0) {
                replies[i].append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                done[i] = true;
                --open;
            }
        }
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (!done[i] || !BrowserTakes(replies[i])) ++unanswered;
        ::close(sockets[i]);
    }
    return unanswered;
}

struct Measured {
    std::vector<double> rates, p99s, longest, unanswered;
    void Add(const LoadResult& r, int burst) {
        rates.push_back(r.seconds > 0 ? r.requests / r.seconds : 0);
        p99s.push_back(Percentile(r, 0.99));
        longest.push_back(r.latenciesMs.empty() ? 0 : r.latenciesMs.back());
        unanswered.push_back(burst + static_cast<double>(r.failures));
    }
};

// nginx serving one file of the size of the server's reply body, with as
// many worker processes as the server has connection threads.
struct Nginx {
    Nginx() : folder(TempFolder()), port(FreePort()) {
        const std::string reply = WebPager::MakeRedirectResponse(SiteURL(0));
        const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
        {
            std::ofstream page(folder + "page.html");
            page << body;
            std::ofstream conf(folder + "nginx.conf");
            conf << "daemon off;\nworker_processes " << VTLServer::kConnectionThreads << ";\npid " << folder << "nginx.pid;\nerror_log " << folder
                 << "error.log;\nevents { worker_connections 8192; }\nhttp {\n  access_log off;\n"
                 << "  client_body_temp_path " << folder << ";\n  proxy_temp_path " << folder << ";\n"
                 << "  fastcgi_temp_path " << folder << ";\n  uwsgi_temp_path " << folder << ";\n"
                 << "  scgi_temp_path " << folder << ";\n"
                 << "  server {\n    listen 127.0.0.1:" << port << " backlog=4096;\n    root " << folder << ";\n"
                 << "    location / { default_type text/html; try_files /page.html =404; }\n  }\n}\n";
        }
        const std::string nginx = Getenv("VTL_BENCH_NGINX", "/usr/sbin/nginx");
        child = ::fork();
        if (child == 0) {
            const std::string conf = folder + "nginx.conf";
            ::execl(nginx.c_str(), nginx.c_str(), "-p", folder.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !up; ++i) {
            const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port);
            up = s != plat::kInvalidSocket;
            if (up) plat::CloseSocket(s);
            else ::usleep(50000);
        }
        if (!up) std::fprintf(stderr, "nginx did not start (is it installed?)\n");
    }
    ~Nginx() {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    unsigned port;
    pid_t child = -1;
    bool up = false;
};

}  // namespace

int main() {
    // The burst needs a descriptor per connection on both sides.
    vtlbench::PrepareForManyConnections();
    Measured ours, theirs;
    for (int run = 0; run < vtlbench::Repetitions(3); ++run) {
        {
            OurServer server;
            if (!server.up) return 1;
            const LoadResult load = DriveLoad(server.port);
            ours.Add(load, Burst(server.port));
        }
        {
            Nginx nginx;
            if (!nginx.up) return 1;
            const LoadResult load = DriveLoad(nginx.port);
            theirs.Add(load, Burst(nginx.port));
        }
        if (std::getenv("VTL_BENCH_VERBOSE")) {
            std::fprintf(stderr, "run %d: %.0f req/s p99 %.2f ms max %.0f ms unanswered %.0f / nginx %.0f req/s p99 %.2f ms\n",
                         run, ours.rates.back(), ours.p99s.back(), ours.longest.back(), ours.unanswered.back(),
                         theirs.rates.back(), theirs.p99s.back());
        }
    }
    using vtlbench::SpreadOf;
    const vtlbench::Spread rateRatio = SpreadOf(vtlbench::Ratios(ours.rates, theirs.rates, true));
    vtlbench::PrintRow("link-count server, 16 connections, requests/s (ratio: nginx / ours)", SpreadOf(ours.rates),
                       SpreadOf(theirs.rates), "req/s", rateRatio, 2.0);
    const vtlbench::Spread p99 = SpreadOf(ours.p99s);
    const vtlbench::Spread p99Ratio = SpreadOf(vtlbench::Ratios(ours.p99s, theirs.p99s));
    vtlbench::PrintGoalRow("link-count server, p99 latency", p99, SpreadOf(theirs.p99s), "ms", &p99Ratio, "<= 5 ms",
                           p99.median <= 5.0);
    const vtlbench::Spread longest = SpreadOf(ours.longest);
    const vtlbench::Spread longestRatio = SpreadOf(vtlbench::Ratios(ours.longest, theirs.longest));
    vtlbench::PrintGoalRow("link-count server, longest wait (stall)", longest, SpreadOf(theirs.longest), "ms",
                           &longestRatio, "< 1000 ms", longest.median < 1000.0);
    const vtlbench::Spread unanswered = SpreadOf(ours.unanswered);
    vtlbench::PrintGoalRow("link-count server, 3,000 connections at once: unanswered in 20 s", unanswered,
                           SpreadOf(theirs.unanswered), "conn.", nullptr, "0", unanswered.high == 0);
    return 0;
}
