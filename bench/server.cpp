// The link-count server under load on loopback, beside a minimal static HTTP
// server (nginx serving one file of the same reply size) in the same run.
//
// The load generator is wrk; bench/run-server-bench installs wrk and nginx
// and runs this program. Every request goes to 127.0.0.1 only. Each
// benchmark runs wrk once for a bounded time and reports requests per second
// and latency percentiles as counters.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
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
const char* const kDuration = "5s";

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

// Runs wrk with a Lua script that asks for the given paths in turn, and
// turns its summary into counters.
void RunWrk(benchmark::State& state, unsigned port, const std::string& folder, const std::string& luaPaths) {
    const std::string script = folder + "paths.lua";
    {
        std::ofstream lua(script);
        lua << "local paths = {" << luaPaths << "}\n"
            << "local i = 0\n"
            << "request = function()\n"
            << "  i = i % #paths + 1\n"
            << "  return wrk.format(\"GET\", paths[i], {[\"Connection\"] = \"close\"})\n"
            << "end\n";
    }
    const std::string threads = Getenv("VTL_BENCH_WRK_THREADS", "2");
    const std::string connections = Getenv("VTL_BENCH_WRK_CONNECTIONS", "16");
    const std::string command = "wrk --latency -t" + threads + " -c" + connections + " -d" +
                                Getenv("VTL_BENCH_DURATION", kDuration) + " -s " + script +
                                " http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
    std::string output;
    for (auto _ : state) {
        output.clear();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("wrk could not be started");
            return;
        }
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
        if (::pclose(pipe) != 0) {
            state.SkipWithError(("wrk failed (is it installed?): " + output).c_str());
            return;
        }
    }
    auto millis = [](const std::string& value) {
        double v = std::atof(value.c_str());
        if (value.find("us") != std::string::npos) return v / 1000.0;
        if (value.find("ms") != std::string::npos) return v;
        if (value.find('s') != std::string::npos) return v * 1000.0;
        return v;
    };
    std::istringstream in(output);
    std::string line;
    bool distribution = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "Requests/sec:") state.counters["req_per_s"] = std::atof(second.c_str());
        if (first == "Latency" && second == "Distribution") distribution = true;
        if (distribution && (first == "50%" || first == "90%" || first == "99%")) {
            state.counters["p" + first.substr(0, 2) + "_ms"] = millis(second);
        }
        if (first == "Non-2xx" || first == "Socket") state.SetLabel(line);
    }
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
    std::string paths;
    for (int i = 0; i < 1000; ++i) paths += "\"/" + SiteURL(i * (kRecords / 1000)) + "\",";
    RunWrk(state, port, folder, paths);
    VTLServer::StopListener(listener);
    const std::string reply = WebPager::MakeRedirectResponse(SiteURL(0));
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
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
        std::string paths;
        for (int i = 0; i < 1000; ++i) paths += "\"/" + SiteURL(i * (kRecords / 1000)) + "\",";
        RunWrk(state, port, folder, paths);
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

}  // namespace

BENCHMARK(BM_LinkCountServer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticNginx)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
