// The link-count server under load on loopback, beside a minimal static HTTP
// server (nginx serving one file of the same reply size) in the same run.
//
// scripts/bench-server installs nginx and runs this program. Every request
// goes to 127.0.0.1 only; each benchmark drives its server once for a bounded
// time (VTL_BENCH_SECONDS, default 5, with VTL_BENCH_CONNECTIONS client
// threads, default 16) and reports requests per second and latency
// percentiles as counters.
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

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
#include "platform/socket.h"
#include "platform/thread.h"

namespace {

constexpr int kRecords = 20000;

std::string Getenv(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

unsigned FreePort() {
    const plat::SOCKET s = plat::CreateStreamSocket();
    unsigned port = 0;
    if (s != plat::kInvalidSocket && plat::BindSocket(s, "127.0.0.1", 0)) port = plat::LocalPort(s);
    plat::CloseSocket(s);
    return port;
}

std::string TempFolder() {
    char pattern[] = "/tmp/vtl-bench-server-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    return dir ? std::string(dir) + "/" : std::string();
}

std::string SiteURL(int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "http://site%05d.example.com/index.html", i);
    return buf;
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
            char buf[16384];
            for (std::size_t i = static_cast<std::size_t>(t); Clock::now() < end; i += static_cast<std::size_t>(connections)) {
                const std::string request = "GET " + paths[i % paths.size()] +
                                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
                const Clock::time_point begin = Clock::now();
                const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port);
                if (s == plat::kInvalidSocket) {
                    ++mine.failures;
                    continue;
                }
                timeval tv{5, 0};
                ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                std::size_t sent = 0;
                std::size_t got = 0;
                bool ok = plat::SendAll(s, request.data(), request.size(), &sent, 5000);
                while (ok) {
                    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
                    if (n < 0) ok = false;
                    if (n <= 0) break;
                    got += static_cast<std::size_t>(n);
                }
                plat::CloseSocket(s);
                if (!ok || got == 0) {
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

void Report(benchmark::State& state, const LoadResult& r) {
    auto percentile = [&r](double p) {
        if (r.latenciesMs.empty()) return 0.0;
        return r.latenciesMs[std::min(r.latenciesMs.size() - 1, static_cast<std::size_t>(p * r.latenciesMs.size()))];
    };
    state.counters["req_per_s"] = r.seconds > 0 ? r.requests / r.seconds : 0;
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p90_ms"] = percentile(0.90);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["failures"] = static_cast<double>(r.failures);
}

void DriveLoad(benchmark::State& state, unsigned port) {
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back("/" + SiteURL(i * (kRecords / 1000)));
    const int connections = std::atoi(Getenv("VTL_BENCH_CONNECTIONS", "16").c_str());
    const double seconds = std::atof(Getenv("VTL_BENCH_SECONDS", "5").c_str());
    LoadResult result;
    for (auto _ : state) result = RunLoad(port, paths, connections > 0 ? connections : 16, seconds > 0 ? seconds : 5);
    Report(state, result);
}

void BM_LinkCountServer(benchmark::State& state) {
    const std::string folder = TempFolder();
    CommonTools::SetWorkingFolder(folder);
    SetLogLevel(2);  // Vantelo's default "DEBUG" level
    const unsigned port = FreePort();
    auto setup = std::make_unique<FavoritesSetup>();
    setup->SetUrlRefFolder(folder);
    setup->SetUrlRefPort(std::to_string(port));
    auto db = std::make_unique<URLDB>(0, 0, 30);
    for (int i = 0; i < kRecords; ++i) db->Add(new URLInfo(SiteURL(i)), FALSE);
    WebPager::WriteTopFrame(setup.get());
    WebPager::WriteTopPage(setup.get(), db.get());

    VTLServer server(setup.get(), nullptr, db.get());
    plat::Thread listener;
    if (!VTLServer::StartListener(listener, 500)) {
        state.SkipWithError(VTLServer::GetErrorMessage().c_str());
        return;
    }
    DriveLoad(state, port);
    VTLServer::StopListener(listener);
    const std::string reply = WebPager::MakeRedirectResponse(SiteURL(0));
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// nginx serving one file of the size of the server's reply body.
void BM_StaticNginx(benchmark::State& state) {
    const std::string folder = TempFolder();
    const unsigned port = FreePort();
    const std::string reply = WebPager::MakeRedirectResponse(SiteURL(0));
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    {
        std::ofstream page(folder + "page.html");
        page << body;
        std::ofstream conf(folder + "nginx.conf");
        conf << "daemon off;\nworker_processes 1;\npid " << folder << "nginx.pid;\nerror_log " << folder
             << "error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
             << "  client_body_temp_path " << folder << ";\n  proxy_temp_path " << folder << ";\n"
             << "  fastcgi_temp_path " << folder << ";\n  uwsgi_temp_path " << folder << ";\n"
             << "  scgi_temp_path " << folder << ";\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << folder << ";\n"
             << "    location / { default_type text/html; try_files /page.html =404; }\n  }\n}\n";
    }
    const std::string nginx = Getenv("VTL_BENCH_NGINX", "/usr/sbin/nginx");
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string conf = folder + "nginx.conf";
        ::execl(nginx.c_str(), nginx.c_str(), "-p", folder.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until it accepts (bounded).
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        const plat::SOCKET s = plat::ConnectTo("127.0.0.1", port);
        up = s != plat::kInvalidSocket;
        if (up) plat::CloseSocket(s);
        else ::usleep(50000);
    }
    if (!up) {
        state.SkipWithError("nginx did not start (is it installed?)");
    } else {
        DriveLoad(state, port);
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

BENCHMARK(BM_LinkCountServer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticNginx)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
