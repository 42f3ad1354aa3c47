// The link-count server while another local program holds many connections
// that send nothing and opens a new one as soon as the server closes one:
// how long a counted link then waits, from its connect to the end of its
// reply, beside the same link without those connections, in the same run
// (VTL_BENCH_RUNS runs, 3 by default; each run's longest and median wait of
// kAsks links asked one after the other). The server holds 1,024 and closes
// the one that has waited longest once it needs room; the rest wait in the
// system's accept queue (net.core.somaxconn, 4,096 by default), and past it
// the system drops their connection requests, which the clients retry after
// 1, 3 and 7 s.
#include <errno.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_rows.h"
#include "server_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAsks = 10;

// count connections to port that send nothing; each one the server closes
// is opened again at once, until the object ends.
class Flood {
public:
    Flood(unsigned port, int count) : m_port(port) {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < count; ++i) Open();
        m_thread = std::thread([this] { Run(); });
    }
    ~Flood() {
        m_stop = true;
        m_thread.join();
        for (int s = 0; s < static_cast<int>(m_open.size()); ++s) {
            if (m_open[static_cast<std::size_t>(s)]) ::close(s);
        }
        ::close(m_epoll);
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;
    long Reopened() const { return m_reopened; }

private:
    void Open() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            ::close(s);
            return;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = s;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, s, &event);
        if (m_open.size() <= static_cast<std::size_t>(s)) m_open.resize(static_cast<std::size_t>(s) + 1, false);
        m_open[static_cast<std::size_t>(s)] = true;
    }
    void Run() {
        std::vector<epoll_event> events(1024);
        while (!m_stop) {
            const int n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 50);
            for (int i = 0; i < n; ++i) {
                const int s = events[static_cast<std::size_t>(i)].data.fd;
                char byte;
                if (::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) continue;
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, s, nullptr);
                ::close(s);
                m_open[static_cast<std::size_t>(s)] = false;
                ++m_reopened;
                Open();
            }
        }
    }
    unsigned m_port;
    int m_epoll = -1;
    std::vector<bool> m_open;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_reopened{0};
    std::thread m_thread;
};

struct Waits {
    double longest = 0;
    double median = 0;
    int unanswered = 0;
};

// kAsks counted links one after the other, 100 ms apart.
Waits AskLinks(unsigned port) {
    std::vector<double> waits;
    Waits result;
    for (int i = 0; i < kAsks; ++i) {
        const Clock::time_point begin = Clock::now();
        const bool answered = vtlbench::AskOnce(port, "/" + vtlbench::SiteURL(i));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (answered) waits.push_back(ms);
        else ++result.unanswered;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    result.median = vtlbench::Median(waits);
    for (const double w : waits) result.longest = std::max(result.longest, w);
    return result;
}

}  // namespace

int main() {
    const rlim_t descriptors = vtlbench::PrepareForManyConnections();
    for (const int count : {1000, 3000, 5000, 8000}) {
        const std::string what = "link-count server, " + std::to_string(count) +
                                 " silent connections opened again as soon as closed: a counted link's longest wait "
                                 "(reference: without them)";
        if (!vtlbench::Wanted(what)) continue;
        if (static_cast<rlim_t>(count) + 2000 > descriptors) {
            std::fprintf(stderr, "%s: the descriptor limit is below %d\n", what.c_str(), count + 2000);
            continue;
        }
        std::vector<double> flooded, medians, quiet;
        int unanswered = 0;
        for (int run = 0; run < vtlbench::Repetitions(3); ++run) {
            vtlbench::OurServer server;
            if (!server.up) return 1;
            quiet.push_back(AskLinks(server.port).longest);
            Flood flood(server.port, count);
            std::this_thread::sleep_for(std::chrono::seconds(2));  // the server full, the queue filled
            const Waits w = AskLinks(server.port);
            flooded.push_back(w.longest);
            medians.push_back(w.median);
            unanswered += w.unanswered;
            if (std::getenv("VTL_BENCH_VERBOSE")) {
                std::fprintf(stderr, "%d connections: longest %.0f ms, median %.0f ms, %d unanswered, %ld reopened\n",
                             count, w.longest, w.median, w.unanswered, flood.Reopened());
            }
        }
        const vtlbench::Spread longest = vtlbench::SpreadOf(flooded);
        const vtlbench::Spread ratio = vtlbench::SpreadOf(vtlbench::Ratios(flooded, quiet));
        vtlbench::PrintGoalRow(what + ", median " + vtlbench::Figure(vtlbench::Median(medians)) + " ms, " +
                                   std::to_string(unanswered) + " unanswered",
                               longest, vtlbench::SpreadOf(quiet), "ms", &ratio, "< 1000 ms",
                               longest.high < 1000 && unanswered == 0);
    }
    return 0;
}
