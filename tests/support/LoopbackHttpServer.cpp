#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vtltest {

namespace {

// ASCII-only case folding, enough for header names such as Content-Length.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 407: return "Proxy Authentication Required";
        case 500: return "Internal Server Error";
        // A status outside this table still gets a well-formed status line, with the generic
        // phrase Status.
        default: return "Status";
    }
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

X509* MakeCertificate(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* commonName, bool ca,
                      long serial) {
    X509* x = X509_new();
    Check(x != nullptr, "X509_new");
    // Version value 2 is X.509 v3, which the extensions below need. Validity runs from an hour
    // before now to two days after.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    // With no issuer, the certificate names itself as issuer and is its own issuer in the
    // extension context, which makes the CA self-signed.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    const std::vector<std::pair<int, const char*>> extensions =
        ca ? std::vector<std::pair<int, const char*>>{{NID_basic_constraints, "critical,CA:TRUE"},
                                                      {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                                      {NID_subject_key_identifier, "hash"}}
           : std::vector<std::pair<int, const char*>>{{NID_basic_constraints, "CA:FALSE"},
                                                      {NID_key_usage, "critical,digitalSignature"},
                                                      {NID_ext_key_usage, "serverAuth"},
                                                      {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                                      {NID_authority_key_identifier, "keyid:always"}};
    for (const auto& e : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, e.first, e.second);
        Check(ext != nullptr, "extension");
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    Check(X509_sign(x, signer, EVP_sha256()) > 0, "X509_sign");
    return x;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    Check(f != nullptr, "fopen");
    // A non-null cert is written as a certificate, otherwise key is written as an unencrypted
    // private key. The file is closed before the result is checked, so it is closed on failure
    // too.
    const bool ok = cert ? PEM_write_X509(f, cert) == 1
                         : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    Check(ok, "PEM write");
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& h : headers)
        if (EqualNoCase(h.first, name)) return h.second;
    return std::string();
}

int RecordedRequest::CountHeader(const std::string& name) const {
    int n = 0;
    for (const auto& h : headers)
        if (EqualNoCase(h.first, name)) ++n;
    return n;
}

ScriptedReply ScriptedReply::Make(int status, const std::string& headerLines, const std::string& body) {
    ScriptedReply r;
    // Content-Length is always appended, so headerLines must be whole CRLF-ended lines without it.
    // Make(404, "", "abc") gives HTTP/1.1 404 Not Found, then Content-Length: 3, then a blank line
    // and abc.
    r.bytes = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" + headerLines +
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return r;
}

ScriptedReply ScriptedReply::Stall() {
    ScriptedReply r;
    r.stall = true;
    return r;
}

TestCertificates::TestCertificates(const std::string& folder) {
    // folder is joined directly to the file names, so it needs a trailing slash for the files to
    // land inside it.
    caFile = folder + "ca.pem";
    certFile = folder + "server.pem";
    keyFile = folder + "server.key";
    EVP_PKEY* caKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    EVP_PKEY* serverKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    Check(caKey && serverKey, "keygen");
    // The CA signs itself with caKey and then signs the server certificate, serials 1 and 2. All
    // four objects are freed once the PEM files are written.
    X509* ca = MakeCertificate(caKey, caKey, nullptr, "Vantelo Test CA", true, 1);
    X509* server = MakeCertificate(serverKey, caKey, ca, "127.0.0.1", false, 2);
    WritePem(caFile, ca, nullptr);
    WritePem(certFile, server, nullptr);
    WritePem(keyFile, nullptr, serverKey);
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
}

// One accepted connection, plain or TLS.
struct LoopbackHttpServer::Conn {
    int fd = -1;
    SSL* ssl = nullptr;
    const std::atomic<bool>* stopping = nullptr;

    // Waits for data without blocking past a stop; -1 on stop, close or error.
    long Receive(char* buffer, std::size_t size) {
        for (;;) {
            if (stopping->load()) return -1;
            // TLS may already hold decrypted bytes that a socket poll would not report, so the
            // poll is skipped while SSL_pending is nonzero. The 20 ms poll means a stop is seen
            // within about that time.
            if (!ssl || SSL_pending(ssl) == 0) {
                pollfd p{fd, POLLIN, 0};
                const int ready = ::poll(&p, 1, 20);
                if (ready < 0 && errno != EINTR) return -1;
                if (ready <= 0) continue;
            }
            if (ssl) {
                const int n = SSL_read(ssl, buffer, static_cast<int>(size));
                if (n > 0) return n;
                const int err = SSL_get_error(ssl, n);
                // WANT_READ and WANT_WRITE mean a TLS record is still incomplete, so the loop
                // waits again. Any other outcome, a clean close included, ends the connection.
                if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) continue;
                return -1;
            }
            const ssize_t n = ::recv(fd, buffer, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n > 0 ? n : -1;
        }
    }

    bool Send(const char* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            long n;
            if (ssl) {
                n = SSL_write(ssl, data + done, static_cast<int>(size - done));
            } else {
                // MSG_NOSIGNAL makes a write to a closed peer an error instead of a SIGPIPE that
                // would end the test process.
                n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
            }
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
};

LoopbackHttpServer::LoopbackHttpServer() { Start(); }

LoopbackHttpServer::LoopbackHttpServer(const std::string& certFile, const std::string& keyFile) : tls_(true) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("cannot load the test certificate");
    }
    sslContext_ = ctx;
    Start();
}

LoopbackHttpServer::~LoopbackHttpServer() {
    Stop();
    SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

void LoopbackHttpServer::Start() {
    // Port 0 lets the kernel pick a free port, read back with getsockname. The accept thread
    // starts only once port_ is known.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void LoopbackHttpServer::Stop() {
    if (stopping_.exchange(true)) return;
    // The accept thread is joined first, so no worker can be added after the list is swapped out
    // under the lock.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(lock_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::On(const std::string& target, ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(lock_);
    scripts_[target].push_back(std::move(reply));
}

void LoopbackHttpServer::SetFallback(std::function<ScriptedReply(const RecordedRequest&)> handler) {
    std::lock_guard<std::mutex> lock(lock_);
    fallback_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
}

std::vector<std::string> LoopbackHttpServer::Targets() const {
    std::vector<std::string> targets;
    for (const auto& r : Requests()) targets.push_back(r.target);
    return targets;
}

ScriptedReply LoopbackHttpServer::ReplyFor(const RecordedRequest& request) {
    std::function<ScriptedReply(const RecordedRequest&)> fallback;
    {
        std::lock_guard<std::mutex> lock(lock_);
        requests_.push_back(request);
        auto it = scripts_.find(request.target);
        // Scripted replies are served in the order they were added, and the last one repeats. With
        // two replies for /a, the first two requests get them in turn and every later one gets the
        // second.
        if (it != scripts_.end() && !it->second.empty()) {
            std::size_t& used = used_[request.target];
            const std::size_t i = std::min(used, it->second.size() - 1);
            ++used;
            return it->second[i];
        }
        // The fallback is copied and called outside the lock, so a slow handler does not hold up
        // other workers or calls to Requests.
        fallback = fallback_;
    }
    if (fallback) return fallback(request);
    return ScriptedReply::Make(404, "Content-Type: text/html\r\n", "<html>not found</html>");
}

void LoopbackHttpServer::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(lock_);
        // Each connection gets its own thread, kept in workers_ for Stop to join; connections_
        // counts every accepted socket.
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

void LoopbackHttpServer::Serve(int fd) {
    Conn conn;
    conn.fd = fd;
    conn.stopping = &stopping_;
    if (tls_) {
        conn.ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
        SSL_set_fd(conn.ssl, fd);
        // A failed TLS handshake closes the socket without recording any request.
        if (SSL_accept(conn.ssl) != 1) {
            SSL_free(conn.ssl);
            ::close(fd);
            return;
        }
    }
    std::string pending;
    char buffer[16384];
    bool open = true;
    while (open) {
        std::size_t end;
        // Bytes are read until a header block ends in a blank line. Anything past it stays in
        // pending, for the body or for a pipelined next request.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const long n = conn.Receive(buffer, sizeof buffer);
            if (n <= 0) {
                open = false;
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        if (!open) break;
        RecordedRequest request;
        request.raw = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        std::size_t lineEnd = request.raw.find("\r\n");
        const std::string first = request.raw.substr(0, lineEnd);
        const std::size_t s1 = first.find(' ');
        // The method runs to the first space and the version from the last space, so the target is
        // everything between. A line with one space or none closes the connection.
        const std::size_t s2 = first.rfind(' ');
        if (s1 == std::string::npos || s2 == s1) break;
        request.method = first.substr(0, s1);
        request.target = first.substr(s1 + 1, s2 - s1 - 1);
        request.version = first.substr(s2 + 1);
        std::size_t pos = lineEnd + 2;
        while (pos < request.raw.size()) {
            const std::size_t e = request.raw.find("\r\n", pos);
            const std::string line = request.raw.substr(pos, e - pos);
            pos = e + 2;
            if (line.empty()) break;
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
        // A request body (none is expected) is consumed so the next request parses.
        const std::string length = request.Header("Content-Length");
        if (!length.empty()) {
            // Only Content-Length framing is understood. The body is read and discarded, and a
            // failed read ends the wait with whatever arrived.
            const std::size_t want = std::strtoul(length.c_str(), nullptr, 10);
            while (pending.size() < want) {
                const long n = conn.Receive(buffer, sizeof buffer);
                if (n <= 0) break;
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            pending.erase(0, std::min(want, pending.size()));
        }
        const ScriptedReply reply = ReplyFor(request);
        // count caps the send at sendOnly bytes. Any sendOnly other than the largest size_t value
        // also closes the connection after sending, which is how a reply is cut short.
        const std::size_t count = std::min(reply.sendOnly, reply.bytes.size());
        if (reply.trickleMs > 0) {
            const std::size_t head =
                reply.trickleHead ? 0 : std::min(count, reply.bytes.find("\r\n\r\n") + 4);
            bool sent = conn.Send(reply.bytes.data(), head);
            for (std::size_t i = head; sent && i < count && !stopping_.load(); ++i) {
                for (int waited = 0; waited < reply.trickleMs && !stopping_.load(); waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                sent = conn.Send(reply.bytes.data() + i, 1);
            }
            if (sent) {
                // After a trickle, input is read and dropped until the client closes or the server
                // stops, and then the connection closes.
                while (conn.Receive(buffer, sizeof buffer) > 0) {
                }
            }
            break;
        }
        if (!conn.Send(reply.bytes.data(), count)) break;
        if (reply.sendOnly != static_cast<std::size_t>(-1) || reply.close) break;
        // A reply from Stall() sets no bytes, so nothing is sent. The connection is then held
        // open, reading until the client hangs up or the server stops.
        if (reply.stall) {
            while (conn.Receive(buffer, sizeof buffer) > 0) {
            }
            break;
        }
        // Otherwise the connection stays open for the next request, unless the client sent
        // Connection: close.
        if (EqualNoCase(request.Header("Connection"), "close")) break;
    }
    if (conn.ssl) {
        SSL_shutdown(conn.ssl);
        SSL_free(conn.ssl);
    }
    ::close(fd);
}

}  // namespace vtltest
