// The fetcher's page path as a server's reply reaches it: the input is the
// whole reply (head and body, in any content coding), sent by a server of
// the harness's own on 127.0.0.1, which the fetcher reaches as its proxy, so
// every address the reply leads to (frames, a redirect) gets the same reply
// and nothing leaves this machine. The server closes after each reply. The
// outcome must be recorded, with a text only for a page that came whole
// (200), and the text without blanks or line breaks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "FavoritesSetup.h"
#include "FuzzSupport.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "WebClient.h"

using namespace vtlfuzz;

namespace {

// A listening socket on an ephemeral port of 127.0.0.1, made once per
// process (in the fork server's child); its port.
int Listener(int* port) {
    static int fd = -1;
    static int bound = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        Check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::listen(fd, 16) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0,
              "the harness's server cannot listen");
        bound = ntohs(addr.sin_port);
    }
    *port = bound;
    return fd;
}

// Rings when an input is done, so the server ends at once rather than at
// its next look (most of a run's time otherwise).
int DoneBell() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Check(fd >= 0, "the harness's bell cannot be made");
    return fd;
}

// Answers every connection with reply until done: reads the request's head,
// sends the reply and closes.
void Serve(int listener, const std::string& reply, const std::atomic<bool>& done) {
    while (!done.load()) {
        pollfd p[2] = {{listener, POLLIN, 0}, {DoneBell(), POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0 || !(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && !done.load()) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 10) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Setup();
    int port = 0;
    const int listener = Listener(&port);
    const std::string reply = Bytes(data, size);
    std::atomic<bool> done{false};
    eventfd_t rung = 0;
    ::eventfd_read(DoneBell(), &rung);  // a ring of the input before
    std::thread server([&] { Serve(listener, reply, done); });

    FavoritesSetup setup;
    setup.SetAccessDenied(0);
    setup.SetCollectNoBody(FALSE);
    setup.SetUseProxy(TRUE);
    URLDB db{0, 0, 0};
    const std::string url = "http://fuzz.example/dir/page.html";
    int code = 0;
    {
        // A second of silence ends a transfer, ten seconds the page.
        WebClient client("Vantelo", 1, 1, plat::INTERNET_OPEN_TYPE_PROXY, "127.0.0.1:" + std::to_string(port), "");
        client.Get(&setup, &db, url, 0, 0, FALSE, "", 0);
        code = client.GetResultCode();
    }
    done.store(true);
    ::eventfd_write(DoneBell(), 1);
    server.join();

    URLDB::Guard guard;
    URLInfo* record = db.FindURL(url);
    Check(record != nullptr, "the outcome is not recorded");
    Check(record->GetStatus() == code, "the record's status is not the fetch's outcome");
    const std::string text = record->GetHttpBody();
    Check(code == 200 || text.empty(), "a page that did not come whole has a text");
    Check(text.find_first_of(" \t\r\n") == std::string::npos, "the stored text holds blanks or line breaks");
    return 0;
}
