// A scripted HTTP/1.1 server on 127.0.0.1 for the tests of the fetcher and of
// everything that collects pages: it listens on an ephemeral port, answers each
// request with the reply scripted for its target and records every request.
// The same server serves as a forward proxy (requests then carry absolute
// targets) and, given a certificate, as an HTTPS server.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vtltest {

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: a path, or an absolute URL through a proxy
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
    std::string raw;                                            // the head as received

    // The first value of the header (name without case), "" when absent.
    std::string Header(const std::string& name) const;
    int CountHeader(const std::string& name) const;
    bool HasHeader(const std::string& name) const { return CountHeader(name) > 0; }
};

struct ScriptedReply {
    std::string bytes;  // sent as they are
    // Send only this many bytes of bytes, then close (a server dying mid-body).
    std::size_t sendOnly = static_cast<std::size_t>(-1);
    // After sending, keep the connection open and silent until the client
    // leaves or the server stops.
    bool stall = false;
    bool close = false;  // close after sending
    // When above 0, what follows the head goes out one byte per this many
    // milliseconds (a page that trickles), then the connection stays silent
    // as with stall.
    int trickleMs = 0;
    // With trickleMs: the head trickles as well, from its first byte.
    bool trickleHead = false;

    // "HTTP/1.1 <status> <reason>", the given header lines (each ending in
    // CR LF), a Content-Length for the body, the body.
    static ScriptedReply Make(int status, const std::string& headerLines = std::string(),
                              const std::string& body = std::string());
    // Only the status line and headers, then silence.
    static ScriptedReply Stall();
};

// Certificate files for an HTTPS server: a test CA and a server certificate
// for 127.0.0.1 and localhost signed by it, made fresh into folder.
struct TestCertificates {
    explicit TestCertificates(const std::string& folder);
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    // HTTPS with this certificate and key (PEM files).
    LoopbackHttpServer(const std::string& certFile, const std::string& keyFile);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https) followed by path.
    std::string Url(const std::string& path = "/") const;

    // Replies for a request target, used in order; the last one repeats.
    // Targets without a script get 404.
    void On(const std::string& target, ScriptedReply reply);
    // Consulted for targets without a script.
    void SetFallback(std::function<ScriptedReply(const RecordedRequest&)> handler);

    std::vector<RecordedRequest> Requests() const;
    std::vector<std::string> Targets() const;
    // Number of connections accepted so far.
    int Connections() const { return connections_.load(); }

    void Stop();

private:
    struct Conn;
    void Start();
    void AcceptLoop();
    void Serve(int fd);
    ScriptedReply ReplyFor(const RecordedRequest& request);

    int listenFd_ = -1;
    int port_ = 0;
    bool tls_ = false;
    void* sslContext_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::vector<std::thread> workers_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, std::vector<ScriptedReply>> scripts_;
    std::map<std::string, std::size_t> used_;
    std::function<ScriptedReply(const RecordedRequest&)> fallback_;
};

}  // namespace vtltest
