#include "platform/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <utility>

#include "platform/codepage.h"
#include "platform/content_coding.h"
#include "platform/files.h"
#include "platform/socket.h"

namespace plat {

namespace {

std::once_flag g_initOnce;

std::mutex g_seamLock;
HttpPasswordDialogHandler g_passwordDialog;
std::string g_caFile;
std::vector<std::string> g_resolve;

// The stall clock of a transfer, read in every libcurl callback: time-outs
// are whole seconds, so the coarse monotonic clock (a memory read, a few
// milliseconds fine) does.
struct Clock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return time_point(duration(static_cast<rep>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && AsciiEqualNoCase(text.substr(0, n), prefix);
}

// The host part of "scheme://host:port/...".
std::string HostOfUrl(const std::string& url) {
    std::size_t begin = url.find("://");
    begin = begin == std::string::npos ? 0 : begin + 3;
    if (begin < url.size() && url[begin] == '[') {
        const std::size_t close = url.find(']', begin);
        if (close != std::string::npos) return url.substr(begin + 1, close - begin - 1);
    }
    std::size_t end = url.find_first_of(":/", begin);
    if (end == std::string::npos) end = url.size();
    return url.substr(begin, end - begin);
}

// The bytes the system has received on a TCP socket so far; false when it
// does not tell (the caller then goes by what libcurl hands over).
bool BytesReceived(int socket, std::uint64_t* bytes) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return false;
    *bytes = info.tcpi_bytes_received;
    return true;
}

// Error codes and texts in the manner of the platform the fetcher expects:
// one English sentence, with libcurl's own detail in brackets.
HttpException MakeError(CURLcode code, const char* detail) {
    DWORD error = ERROR_INTERNET_INTERNAL_ERROR;
    const char* text = "An internal error occurred";
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            error = ERROR_INTERNET_NAME_NOT_RESOLVED;
            text = "The server name or address could not be resolved";
            break;
        case CURLE_COULDNT_CONNECT:
            error = ERROR_INTERNET_CANNOT_CONNECT;
            text = "The connection with the server could not be established";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            error = ERROR_INTERNET_TIMEOUT;
            text = "The operation timed out";
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            error = ERROR_INTERNET_SECURE_FAILURE;
            text = "A security error occurred";
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            error = ERROR_INTERNET_CONNECTION_RESET;
            text = "The connection with the server was reset";
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            error = ERROR_INTERNET_CONNECTION_ABORTED;
            text = "The connection with the server was terminated abnormally";
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
            text = "The server response could not be parsed";
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            error = ERROR_INTERNET_INVALID_URL;
            text = "The URL is invalid";
            break;
        case CURLE_OUT_OF_MEMORY:
            error = ERROR_INTERNET_OUT_OF_HANDLES;
            text = "No more memory could be allocated";
            break;
        default:
            break;
    }
    std::string message = text;
    std::string more = detail && *detail ? detail : curl_easy_strerror(code);
    for (char& c : more) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    while (!more.empty() && more.back() == ' ') more.pop_back();
    if (!more.empty()) message += " (" + more + ")";
    return HttpException(error, message);
}

}  // namespace

void HttpGlobalInit() {
    std::call_once(g_initOnce, [] {
        // With signals off, libcurl leaves SIGPIPE to us: a server that drops
        // the connection mid-send must fail the request, not end the program.
        IgnoreSigpipe();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

void SetHttpPasswordDialogHandler(HttpPasswordDialogHandler handler) {
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_passwordDialog = std::move(handler);
}

void SetHttpCaFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_caFile = path;
}

void SetHttpResolveOverrides(const std::vector<std::string>& entries) {
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_resolve = entries;
}

bool IsLocalAddress(const std::string& address) {
    in_addr v4{};
    if (::inet_aton(address.c_str(), &v4) != 0) {
        const std::uint32_t a = ntohl(v4.s_addr);
        return (a >> 24) == 127 || (a >> 24) == 0;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            const std::uint8_t first = v6.s6_addr[12];
            return first == 127 || first == 0;
        }
    }
    return false;
}

bool HttpBypassMatches(const std::string& bypassList, const std::string& host, WORD port) {
    const std::string hostPort = host + ":" + std::to_string(port);
    std::size_t i = 0;
    while (i < bypassList.size()) {
        const std::size_t end = bypassList.find_first_of("; \t", i);
        const std::string entry = bypassList.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? bypassList.size() : end + 1;
        if (entry.empty()) continue;
        if (AsciiEqualNoCase(entry, "<local>")) {
            if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
            continue;
        }
        const bool withPort = entry.find(':') != std::string::npos;
        if (WildcardMatch(entry, withPort ? hostPort : host, true)) return true;
    }
    return false;
}

std::string HttpEncodeRequestTarget(const std::string& object) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string target;
    const std::size_t end = std::min(object.find('#'), object.size());
    if (end == 0 || object[0] != '/') target += '/';
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(object[i]);
        if (c <= 0x20 || c >= 0x7F) {
            target += '%';
            target += kHex[c >> 4];
            target += kHex[c & 0x0F];
        } else {
            target += static_cast<char>(c);
        }
    }
    return target;
}

// ---------------------------------------------------------------------------
// Session

HttpSession::HttpSession(const std::string& agent, DWORD context, DWORD accessType, const std::string& proxy,
                         const std::string& bypass, DWORD /*flags*/)
    : agent_(agent), context_(context), useProxy_(accessType == INTERNET_OPEN_TYPE_PROXY), bypass_(bypass) {
    HttpGlobalInit();
    if (useProxy_) {
        const std::string p = TrimSpace(proxy);
        if (p.empty() || HostOfUrl(p).empty())
            throw HttpException(ERROR_INTERNET_INVALID_URL, "The proxy server is not set");
        proxyUrl_ = p.find("://") == std::string::npos ? "http://" + p : p;
    }
}

HttpSession::~HttpSession() = default;

void HttpSession::SetOption(DWORD option, DWORD value) {
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT: connectTimeout_ = value; break;
        case INTERNET_OPTION_CONTROL_SEND_TIMEOUT: controlSendTimeout_ = value; break;
        case INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT: controlReceiveTimeout_ = value; break;
        case INTERNET_OPTION_DATA_SEND_TIMEOUT: dataSendTimeout_ = value; break;
        case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: dataReceiveTimeout_ = value; break;
        default: break;
    }
}

DWORD HttpSession::GetOption(DWORD option) const {
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT: return connectTimeout_;
        case INTERNET_OPTION_CONTROL_SEND_TIMEOUT: return controlSendTimeout_;
        case INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT: return controlReceiveTimeout_;
        case INTERNET_OPTION_DATA_SEND_TIMEOUT: return dataSendTimeout_;
        case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: return dataReceiveTimeout_;
        default: return 0;
    }
}

std::string HttpSession::ProxyFor(const std::string& host, WORD port) const {
    if (!useProxy_ || HttpBypassMatches(bypass_, host, port)) return std::string();
    return proxyUrl_;
}

std::unique_ptr<HttpConnection> HttpSession::GetHttpConnection(const std::string& server, WORD port,
                                                               const std::string& proxyUser,
                                                               const std::string& proxyPassword) {
    if (server.empty()) throw HttpException(ERROR_INTERNET_INVALID_URL, "The server name is empty");
    std::unique_ptr<HttpConnection> connection(new HttpConnection(this, server, port, proxyUser, proxyPassword));
    Notify(INTERNET_STATUS_HANDLE_CREATED);
    return connection;
}

void HttpSession::OnStatusCallback(DWORD, DWORD, const std::string&) {}

void HttpSession::Notify(DWORD status, const std::string& information) {
    if (callbackOn_.load()) OnStatusCallback(context_, status, information);
}

// ---------------------------------------------------------------------------
// Connection

std::unique_ptr<HttpRequest> HttpConnection::OpenRequest(const std::string& verb, const std::string& object,
                                                         DWORD flags) {
    if (closed_) throw HttpException(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The connection was closed");
    if (verb != "GET") throw HttpException(ERROR_INTERNET_INTERNAL_ERROR, "Only GET requests are supported");
    const bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
    std::string url = secure ? "https://" : "http://";
    url += server_.find(':') != std::string::npos ? "[" + server_ + "]" : server_;
    if (port_ != (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT))
        url += ":" + std::to_string(port_);
    url += HttpEncodeRequestTarget(object);
    std::unique_ptr<HttpRequest> request(
        new HttpRequest(session_, url, server_, port_, proxyUser_, proxyPassword_, session_->cache_));
    session_->Notify(INTERNET_STATUS_HANDLE_CREATED);
    return request;
}

// Which open request each connection carries: the data of libcurl's close-
// socket callback. libcurl keeps a connection's callback data from the
// handle that opened it, also when a later request or the cache closes it,
// so the book outlives every request that may use the connection: the
// cache's, or a request's own when it has no cache.
struct HttpSocketBook {
    struct Entry {
        curl_socket_t fd;
        HttpRequest* carrier = nullptr;  // the open request it carries
        bool identified = false;         // the addresses below were read
        std::string local, peer;
        int localPort = 0, peerPort = 0;
    };
    std::mutex lock;  // leaf: guards the entries only
    std::vector<Entry> entries;
};

namespace {

// The request whose send or close runs on this thread: a connection's close
// is told only to the request it carries, and only there.
thread_local HttpRequest* t_working = nullptr;

class WorkingOn {
public:
    explicit WorkingOn(HttpRequest* request) : previous_(t_working) { t_working = request; }
    ~WorkingOn() { t_working = previous_; }
    WorkingOn(const WorkingOn&) = delete;
    WorkingOn& operator=(const WorkingOn&) = delete;

private:
    HttpRequest* previous_;
};

bool SocketAddress(int fd, bool peer, std::string* address, int* port) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    sockaddr* sa = reinterpret_cast<sockaddr*>(&storage);
    if ((peer ? ::getpeername(fd, sa, &length) : ::getsockname(fd, sa, &length)) != 0) return false;
    char text[INET6_ADDRSTRLEN] = "";
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        *port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        *port = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    *address = text;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection cache

namespace {

// A libcurl handle and the multi handle its sends wait in; both null when
// libcurl cannot make them.
struct HandlePair {
    CURL* easy;
    CURLM* multi;
};

HandlePair MakeHandlePair() {
    CURL* easy = curl_easy_init();
    CURLM* multi = easy ? curl_multi_init() : nullptr;
    if (!multi) {
        if (easy) curl_easy_cleanup(easy);
        return {nullptr, nullptr};
    }
    return {easy, multi};
}

}  // namespace

struct HttpConnectionCache::State {
    CURLSH* share = nullptr;
    // libcurl's share locks, one per kind of shared data.
    std::mutex locks[CURL_LOCK_DATA_LAST];
    HttpSocketBook book;
    // Handles of closed requests, kept for the next ones: a new handle costs
    // libcurl a multi handle and a socket pair of its own for every request.
    using Handles = HandlePair;
    std::mutex idleLock;  // leaf: guards idle only
    std::vector<Handles> idle;
    static constexpr std::size_t kIdleHandles = 4;

    // Both null when libcurl cannot make them.
    Handles Take() {
        {
            std::lock_guard<std::mutex> lock(idleLock);
            if (!idle.empty()) {
                const Handles handles = idle.back();
                idle.pop_back();
                return handles;
            }
        }
        return MakeHandlePair();
    }
    void Give(CURL* curl, CURLM* multi) {
        // Nothing of the request that used it stays set.
        curl_easy_reset(curl);
        {
            std::lock_guard<std::mutex> lock(idleLock);
            if (idle.size() < kIdleHandles) {
                try {
                    idle.push_back({curl, multi});
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        curl_multi_cleanup(multi);
        curl_easy_cleanup(curl);
    }

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* userptr) {
        static_cast<State*>(userptr)->locks[data < CURL_LOCK_DATA_LAST ? data : 0].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* userptr) {
        static_cast<State*>(userptr)->locks[data < CURL_LOCK_DATA_LAST ? data : 0].unlock();
    }
};

HttpConnectionCache::HttpConnectionCache() : state_(new State) {
    HttpGlobalInit();
    CURLSH* share = curl_share_init();
    if (!share) throw HttpException(ERROR_INTERNET_OUT_OF_HANDLES, "No more handles could be generated");
    if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &State::Lock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &State::Unlock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_USERDATA, state_.get()) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
        curl_share_cleanup(share);
        throw HttpException(ERROR_INTERNET_OUT_OF_HANDLES, "No more handles could be generated");
    }
    state_->share = share;
}

HttpConnectionCache::~HttpConnectionCache() {
    // Every request given the cache is closed by now (each holds it), so only
    // the idle handles use it, and its connections close untold.
    for (const State::Handles& handles : state_->idle) {
        curl_multi_cleanup(handles.multi);
        curl_easy_cleanup(handles.easy);
    }
    curl_share_cleanup(state_->share);
}

// ---------------------------------------------------------------------------
// Request

// What the callbacks of one send share.
struct HttpRequest::Transfer {
    HttpRequest* request;
    Clock::time_point lastActivity;
    bool requestSent = false;  // the stall clock runs from here
    bool connected = false;    // a new connection was opened by this send
    bool timedOut = false;
    bool outOfMemory = false;
    bool waitingTold = false;  // 31 and 40 went out for this send
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    // The connection the request went out on and the bytes received on it
    // at the last look (libcurl hands the head over line by line only).
    curl_socket_t socket = CURL_SOCKET_BAD;
    bool receivedKnown = false;
    std::uint64_t received = 0;
    std::string proxyHost;  // resolved instead of the server when a proxy is used
    std::string address;
    bool refuseLocalPeer = false;
    bool refused = false;
    std::string refusedPeer;  // the local address the send was refused at
    // The body's content codings, undone as it arrives; made at its first
    // byte, from the head of the response it belongs to.
    bool decoderMade = false;
    std::unique_ptr<ContentDecoder> decoder;
    bool decodeFailed = false;  // decoder->Error() says why
};

HttpRequest::HttpRequest(HttpSession* session, std::string url, std::string host, WORD port, std::string proxyUser,
                         std::string proxyPassword, std::shared_ptr<HttpConnectionCache> cache)
    : session_(session),
      url_(std::move(url)),
      host_(std::move(host)),
      port_(port),
      proxyUser_(std::move(proxyUser)),
      proxyPassword_(std::move(proxyPassword)),
      cache_(std::move(cache)) {
    if (cache_) {
        book_ = &cache_->state_->book;
    } else {
        ownBook_.reset(new HttpSocketBook);
        book_ = ownBook_.get();
    }
}

HttpRequest::~HttpRequest() { Close(); }

void HttpRequest::Close() {
    if (closed_) return;
    closed_ = true;
    if (curl_) {
        if (cache_) {
            // The connection stays in the cache and the handles go back to it.
            cache_->state_->Give(static_cast<CURL*>(curl_), static_cast<CURLM*>(multi_));
        } else {
            // The multi handle keeps the request's connection; its cleanup
            // closes it (50 and 51 from its socket's close).
            WorkingOn working(this);
            curl_multi_cleanup(static_cast<CURLM*>(multi_));
            curl_easy_cleanup(static_cast<CURL*>(curl_));
        }
        curl_ = nullptr;
        multi_ = nullptr;
        {
            std::lock_guard<std::mutex> lock(book_->lock);
            for (HttpSocketBook::Entry& entry : book_->entries) {
                if (entry.carrier == this) entry.carrier = nullptr;
            }
        }
        session_->Notify(INTERNET_STATUS_HANDLE_CLOSING);
    }
    body_.clear();
    body_.shrink_to_fit();
}

// The libcurl callbacks of one send. They run inside curl_easy_perform on the
// sending thread; none lets an exception through libcurl.
struct HttpCallbacks {
    using Transfer = HttpRequest::Transfer;

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
        Transfer* t = static_cast<Transfer*>(userdata);
        HttpRequest* r = t->request;
        const std::size_t n = size * count;
        if (r->Stopping()) return 0;
        try {
            t->lastActivity = Clock::now();
            std::string line(data, n);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (line.compare(0, 5, "HTTP/") == 0) {
                // A new response: an interim 1xx one is forgotten.
                r->headers_.clear();
                r->body_.clear();
                t->decoderMade = false;
                t->decoder.reset();
                r->headersDone_ = false;
                r->status_ = 0;
                const std::size_t sp = line.find(' ');
                if (sp != std::string::npos) {
                    DWORD status = 0;
                    for (std::size_t i = sp + 1; i < line.size() && AsciiIsDigit(line[i]) && status < 100000; ++i)
                        status = status * 10 + static_cast<DWORD>(line[i] - '0');
                    r->status_ = status;
                }
            }
            r->headers_ += line;
            r->headers_ += "\r\n";
            if (line.empty() && r->status_ >= 200) {
                r->headersDone_ = true;
                r->session_->Notify(INTERNET_STATUS_RESPONSE_RECEIVED);
            }
        } catch (const std::bad_alloc&) {
            t->outOfMemory = true;
            return 0;
        }
        return r->Stopping() ? 0 : n;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* userdata) {
        Transfer* t = static_cast<Transfer*>(userdata);
        HttpRequest* r = t->request;
        const std::size_t n = size * count;
        if (r->Stopping()) return 0;
        t->lastActivity = Clock::now();
        try {
            if (!t->decoderMade) {
                t->decoderMade = true;
                const std::string codings = ContentEncodingOf(r->headers_);
                if (!codings.empty()) {
                    t->decoder.reset(new ContentDecoder(codings, r->maxBody_));
                    if (t->decoder->None()) t->decoder.reset();
                }
            }
            if (t->decoder) {
                switch (t->decoder->Write(data, n, &r->body_)) {
                    case ContentDecoder::Result::kGoOn:
                        return n;
                    case ContentDecoder::Result::kFull:
                        r->truncated_ = true;
                        return 0;  // stops the transfer; what was decoded is kept
                    case ContentDecoder::Result::kFailed:
                        t->decodeFailed = true;
                        return 0;
                }
            }
            const std::size_t room = r->maxBody_ > r->body_.size() ? r->maxBody_ - r->body_.size() : 0;
            if (n > room) {
                r->body_.append(data, room);
                r->truncated_ = true;
                return 0;  // stops the transfer; what arrived is kept
            }
            r->body_.append(data, n);
        } catch (const std::bad_alloc&) {
            t->outOfMemory = true;
            return 0;
        }
        return n;
    }

    static int OnProgress(void* userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        Transfer* t = static_cast<Transfer*>(userdata);
        if (t->request->Stopping()) return 1;
        if (dlnow != t->lastDown || ulnow != t->lastUp) {
            t->lastDown = dlnow;
            t->lastUp = ulnow;
            t->lastActivity = Clock::now();
        }
        return 0;
    }

    // How long the send may still wait, in milliseconds; 0 when it has timed
    // out, -1 when no time-out applies.
    static long long TimeLeft(const Transfer* t, Clock::time_point now,
                              std::chrono::steady_clock::time_point deadline) {
        long long left = -1;
        if (deadline != std::chrono::steady_clock::time_point{}) {
            left = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        }
        if (!t->requestSent) return left;
        // Waiting for the answer counts against the receive time-out of the
        // control channel, a stalled body against the data one.
        const HttpRequest* r = t->request;
        const HttpSession* s = r->session_;
        // A control time-out of 0 (one second halved) falls back to the data
        // one, so that a silent server never holds the worker for ever.
        const DWORD limit = r->headersDone_ || s->controlReceiveTimeout_ == 0 ? s->dataReceiveTimeout_
                                                                               : s->controlReceiveTimeout_;
        if (limit == 0) return left;
        const long long idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity).count();
        const long long idleLeft = std::max<long long>(0, static_cast<long long>(limit) - idle);
        return left < 0 ? idleLeft : std::min(left, idleLeft);
    }

    static std::string AddressText(const struct sockaddr* sa) {
        char text[INET6_ADDRSTRLEN] = "";
        if (sa->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
        else if (sa->sa_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
        return text;
    }

    // Called for a new connection only, so the resolving notifications come
    // here: libcurl does not tell beforehand whether it reuses a connection.
    static curl_socket_t OnOpenSocket(void* userdata, curlsocktype purpose, struct curl_sockaddr* address) {
        Transfer* t = static_cast<Transfer*>(userdata);
        HttpRequest* r = t->request;
        if (r->Stopping()) return CURL_SOCKET_BAD;
        if (purpose == CURLSOCKTYPE_IPCXN) {
            try {
                const std::string ip = AddressText(&address->addr);
                if (!t->connected) {
                    r->session_->Notify(INTERNET_STATUS_RESOLVING_NAME,
                                        t->proxyHost.empty() ? r->host_ : t->proxyHost);
                    r->session_->Notify(INTERNET_STATUS_NAME_RESOLVED, ip);
                }
                t->connected = true;
                t->address = ip;
                r->session_->Notify(INTERNET_STATUS_CONNECTING_TO_SERVER, ip);
            } catch (const std::bad_alloc&) {
                t->outOfMemory = true;
                return CURL_SOCKET_BAD;
            }
        }
        if (r->Stopping()) return CURL_SOCKET_BAD;
        HttpSocketBook* book = r->book_;
        std::lock_guard<std::mutex> lock(book->lock);
        try {
            book->entries.reserve(book->entries.size() + 1);
        } catch (const std::bad_alloc&) {
            t->outOfMemory = true;
            return CURL_SOCKET_BAD;
        }
        const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket != CURL_SOCKET_BAD) {
            HttpSocketBook::Entry entry;
            entry.fd = socket;
            book->entries.push_back(std::move(entry));
        }
        return socket;
    }

    // The peer is checked here, on the connection itself, whatever the
    // name resolved to: a public name may point at this machine.
    // A reused connection comes here as well: the refusal holds for it.
    static int OnPrereq(void* userdata, char* peer, char* local, int peerPort, int localPort) {
        Transfer* t = static_cast<Transfer*>(userdata);
        HttpRequest* r = t->request;
        try {
            if (t->refuseLocalPeer && (!peer || IsLocalAddress(peer))) {
                t->refused = true;
                t->refusedPeer = peer ? peer : "";
                return CURL_PREREQFUNC_ABORT;
            }
            if (t->connected) r->session_->Notify(INTERNET_STATUS_CONNECTED_TO_SERVER, t->address);
            t->socket = MarkCarrier(r, peer, local, peerPort, localPort);
            // What arrives from here on is the answer.
            t->receivedKnown = t->socket != CURL_SOCKET_BAD && BytesReceived(t->socket, &t->received);
            r->session_->Notify(INTERNET_STATUS_SENDING_REQUEST);
        } catch (const std::bad_alloc&) {
            t->outOfMemory = true;
            return CURL_PREREQFUNC_ABORT;
        }
        t->requestSent = true;
        t->lastActivity = Clock::now();
        return r->Stopping() ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
    }

    // The request's head has gone out to the server: from here on the user
    // waits for the answer, however long the server takes.
    static int OnDebug(CURL*, curl_infotype type, char*, std::size_t, void* userdata) {
        Transfer* t = static_cast<Transfer*>(userdata);
        if (type != CURLINFO_HEADER_OUT || !t->requestSent || t->waitingTold) return 0;
        t->waitingTold = true;
        try {
            t->request->session_->Notify(INTERNET_STATUS_REQUEST_SENT);
            t->request->session_->Notify(INTERNET_STATUS_RECEIVING_RESPONSE);
        } catch (const std::bad_alloc&) {
            t->outOfMemory = true;
        }
        return 0;
    }

    // The connection this send goes out on (the four addresses that name
    // it) carries the request from now on; attempts that lost the race are
    // closed by now and never carried it.
    // Returns its socket, CURL_SOCKET_BAD when it is not known.
    static curl_socket_t MarkCarrier(HttpRequest* r, const char* peer, const char* local, int peerPort,
                                     int localPort) {
        if (!peer || !local) return CURL_SOCKET_BAD;
        HttpSocketBook* book = r->book_;
        std::lock_guard<std::mutex> lock(book->lock);
        for (HttpSocketBook::Entry& entry : book->entries) {
            if (!entry.identified) {
                entry.identified = SocketAddress(entry.fd, false, &entry.local, &entry.localPort) &&
                                   SocketAddress(entry.fd, true, &entry.peer, &entry.peerPort);
                if (!entry.identified) continue;
            }
            if (entry.localPort == localPort && entry.peerPort == peerPort && entry.local == local &&
                entry.peer == peer) {
                entry.carrier = r;
                return entry.fd;
            }
        }
        return CURL_SOCKET_BAD;
    }

    // Bytes that reached the request's connection since the last look are
    // activity, in the head as in the body: libcurl hands the head over only
    // a whole line at a time, so a head that arrives slowly would look idle
    // between its line ends. The book's lock keeps the socket open meanwhile
    // (it is closed only after its entry is gone).
    static void NoteArrivals(Transfer* t) {
        if (t->socket == CURL_SOCKET_BAD) return;
        HttpSocketBook* book = t->request->book_;
        std::lock_guard<std::mutex> lock(book->lock);
        const bool open = std::any_of(book->entries.begin(), book->entries.end(),
                                      [t](const HttpSocketBook::Entry& entry) { return entry.fd == t->socket; });
        std::uint64_t received = 0;
        if (!open || !BytesReceived(t->socket, &received)) return;
        if (t->receivedKnown && received != t->received) t->lastActivity = Clock::now();
        t->received = received;
        t->receivedKnown = true;
    }

    // libcurl closes a connection's socket here: at the end of a transfer
    // (the server's "Connection: close", an error), when a later request
    // finds it dead, when the handle goes or with the cache.
    static int OnCloseSocket(void* clientp, curl_socket_t socket) {
        HttpSocketBook* book = static_cast<HttpSocketBook*>(clientp);
        HttpRequest* told = nullptr;
        {
            std::lock_guard<std::mutex> lock(book->lock);
            for (auto it = book->entries.begin(); it != book->entries.end(); ++it) {
                if (it->fd != socket) continue;
                if (it->carrier && it->carrier == t_working) told = it->carrier;
                book->entries.erase(it);
                break;
            }
        }
        try {
            if (told) told->session_->Notify(INTERNET_STATUS_CLOSING_CONNECTION);
            ::close(socket);
            if (told) told->session_->Notify(INTERNET_STATUS_CONNECTION_CLOSED);
        } catch (const std::bad_alloc&) {
        }
        return 0;
    }
};

void HttpRequest::SendRequest(const std::string& headers) {
    if (closed_) throw HttpException(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The request was closed");
    if (Stopping()) throw HttpException(ERROR_INTERNET_OPERATION_CANCELLED, "The operation was cancelled");
    if (!curl_) {
        const HandlePair handles = cache_ ? cache_->state_->Take() : MakeHandlePair();
        if (!handles.easy) throw HttpException(ERROR_INTERNET_OUT_OF_HANDLES, "No more handles could be generated");
        curl_ = handles.easy;
        multi_ = handles.multi;
    }
    CURL* curl = static_cast<CURL*>(curl_);
    curl_easy_reset(curl);

    status_ = 0;
    headers_.clear();
    headersDone_ = false;
    body_.clear();
    readPos_ = 0;
    truncated_ = false;
    failed_ = false;
    failCode_ = 0;
    failText_.clear();
    bodyNote_.clear();

    // A fresh list for every send: a resend after a refusal must not carry
    // the lines twice. Credentials from the password dialog replace the
    // caller's own authorization line.
    // Servers send compressed bodies whether they were asked to or not: the
    // request asks for every coding the layer decodes, where libcurl put
    // that line (a caller's own line replaces it), and every body sent in one
    // of them is decoded (ContentDecoder), never by libcurl, which cannot
    // tell a stream that stopped short from a whole one.
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t end = headers.find('\n', pos);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) continue;
        if (!user_.empty() && StartsWithNoCase(line, "Authorization:")) continue;
        lines.push_back(line);
    }
    if (std::none_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return StartsWithNoCase(line, "Accept-Encoding:"); }))
        lines.insert(lines.begin(), kAcceptEncodingLine);
    struct curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        struct curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) {
            curl_slist_free_all(list);
            throw HttpException(ERROR_INTERNET_OUT_OF_HANDLES, "No more memory could be allocated");
        }
        list = next;
    }

    const std::string proxy = session_->ProxyFor(host_, port_);
    std::string caFile;
    struct curl_slist* resolve = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_seamLock);
        caFile = g_caFile;
        for (const std::string& entry : g_resolve) {
            struct curl_slist* next = curl_slist_append(resolve, entry.c_str());
            if (!next) {
                curl_slist_free_all(resolve);
                curl_slist_free_all(list);
                throw HttpException(ERROR_INTERNET_OUT_OF_HANDLES, "No more memory could be allocated");
            }
            resolve = next;
        }
    }

    WorkingOn working(this);
    Transfer transfer;
    transfer.request = this;
    transfer.lastActivity = Clock::now();
    char errbuf[CURL_ERROR_SIZE] = "";

    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, session_->GetAgent().c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    if (resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    // An empty proxy switches the environment's proxies off as well; the
    // empty exception list keeps "no_proxy" from overriding our bypass list.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    if (!proxy.empty()) {
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!proxyUser_.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
        }
        transfer.proxyHost = HostOfUrl(proxy);
    }
    transfer.refuseLocalPeer = refuseLocalPeer_ && proxy.empty();
    if (!user_.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(session_->connectTimeout_));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpCallbacks::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpCallbacks::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpCallbacks::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &HttpCallbacks::OnOpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &HttpCallbacks::OnPrereq);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &HttpCallbacks::OnCloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, book_);
    // Every send: the reset above may not keep it.
    if (cache_) curl_easy_setopt(curl, CURLOPT_SHARE, cache_->state_->share);
    // The debug callback is the only one told when the request's head is out;
    // with it installed libcurl writes nothing to the standard error.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &HttpCallbacks::OnDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    const CURLcode code = static_cast<CURLcode>(Perform(transfer));
    curl_slist_free_all(list);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_slist_free_all(resolve);
    curl_easy_setopt(curl, CURLOPT_RESOLVE, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    // The transfer's state dies with this call; the closing of the handle
    // must not reach it.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, static_cast<curl_debug_callback>(nullptr));
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, static_cast<void*>(nullptr));

    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && truncated_ && !Stopping())) {
        if (!headersDone_) throw HttpException(ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server returned no response");
        if (transfer.decoder) {
            // A body cut at the limit ends where it was cut; any other must
            // have ended every stream it holds.
            if (!truncated_ && transfer.decoder->Finish() == ContentDecoder::Result::kFailed) {
                failed_ = true;
                failCode_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
                failText_ = transfer.decoder->Error();
            }
            bodyNote_ = transfer.decoder->Note();
        }
        return;
    }
    if (transfer.decodeFailed && !Stopping()) {
        failed_ = true;
        failCode_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        failText_ = transfer.decoder->Error();
        return;
    }
    if (Stopping()) throw HttpException(ERROR_INTERNET_OPERATION_CANCELLED, "The operation was cancelled");
    if (transfer.refused) {
        throw HttpException(ERROR_INTERNET_LOCAL_PEER_REFUSED,
                            "The server's address is on this computer (" + transfer.refusedPeer + ")");
    }
    HttpException error = transfer.timedOut ? HttpException(ERROR_INTERNET_TIMEOUT, "The operation timed out")
                          : transfer.outOfMemory
                              ? HttpException(ERROR_INTERNET_OUT_OF_HANDLES, "No more memory could be allocated")
                              : MakeError(code, errbuf);
    if (!headersDone_) throw error;
    failed_ = true;
    failCode_ = error.GetErrorCode();
    failText_ = error.GetErrorMessage();
}

int HttpRequest::Perform(Transfer& transfer) {
    // The longest wait between two looks at the abort and cancel flags.
    static constexpr long long kLookMs = 100;
    CURL* curl = static_cast<CURL*>(curl_);
    CURLM* multi = static_cast<CURLM*>(multi_);
    CURLMcode mc = curl_multi_add_handle(multi, curl);
    if (mc != CURLM_OK) return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            code = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == curl) code = message->data.result;
            }
            break;
        }
        if (Stopping()) break;
        if (transfer.requestSent) HttpCallbacks::NoteArrivals(&transfer);
        const long long left = HttpCallbacks::TimeLeft(&transfer, Clock::now(), deadline_);
        if (left == 0) {
            transfer.timedOut = true;
            break;
        }
        // libcurl shortens the wait itself for its own timers.
        const long long wait = left < 0 ? kLookMs : std::min(left, kLookMs);
        mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
        if (mc != CURLM_OK) {
            code = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
            break;
        }
    }
    // A transfer left unfinished loses its connection here (50 and 51 when
    // it carried the request).
    curl_multi_remove_handle(multi, curl);
    return code;
}

DWORD HttpRequest::QueryInfoStatusCode() const { return status_; }

std::string HttpRequest::QueryRawHeaders() const { return headers_; }

std::size_t HttpRequest::Read(void* buffer, std::size_t count) {
    if (closed_) throw HttpException(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The request was closed");
    if (aborted_.load()) throw HttpException(ERROR_INTERNET_OPERATION_CANCELLED, "The operation was cancelled");
    const std::size_t left = body_.size() - readPos_;
    const std::size_t n = std::min(left, count);
    if (n == 0 && failed_) throw HttpException(failCode_, failText_);
    if (n > 0) std::memcpy(buffer, body_.data() + readPos_, n);
    readPos_ += n;
    return n;
}

DWORD HttpRequest::ErrorDlg(DWORD /*error*/, DWORD /*flags*/) {
    HttpPasswordDialogHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_seamLock);
        handler = g_passwordDialog;
    }
    if (!handler) return ERROR_CANCELLED;
    HttpCredentialsRequest request;
    request.url = url_;
    request.server = host_;
    // The realm of a Basic challenge, for the dialog's text.
    std::size_t at = 0;
    while (at < headers_.size()) {
        std::size_t end = headers_.find("\r\n", at);
        if (end == std::string::npos) end = headers_.size();
        const std::string line = headers_.substr(at, end - at);
        at = end + 2;
        if (!StartsWithNoCase(line, "WWW-Authenticate:")) continue;
        const std::size_t realm = line.find("realm=\"");
        if (realm == std::string::npos) continue;
        const std::size_t close = line.find('"', realm + 7);
        if (close != std::string::npos) request.realm = line.substr(realm + 7, close - realm - 7);
        break;
    }
    std::string user;
    std::string password;
    if (!handler(request, &user, &password) || user.empty()) return ERROR_CANCELLED;
    user_ = user;
    password_ = password;
    return ERROR_INTERNET_FORCE_RETRY;
}

}  // namespace plat
