// The HTTP client that the page fetcher works with: a session (agent, direct
// or proxy access, time-outs, status notifications), a connection per server
// and a request per page, on libcurl's easy interface.
//
// The shape is the one the fetcher was written against: headers are handed to
// each send, the send reports failures that happen before the response's
// status line, and the reads report failures that happen inside the body.
// Errors are thrown as HttpException carrying a text.
//
// A request buffers its whole response during the send (up to the body limit),
// so reads never touch the network. Bodies are read decoded: a request asks
// for every content coding the layer decodes (platform/content_coding.h) and
// takes any body sent in one of them, asked for or not; a body that cannot be
// decoded, or whose stream stopped before its end, fails at the read, as one
// in a coding the layer does not take. Status notifications arrive on the thread
// that sends, inside the send. The send runs its own wait loop (libcurl's
// multi interface), so a time-out ends when it is due and an abort or a
// cancel flag ends the transfer within a tenth of a second, whatever the
// server does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace plat {

// Access types of a session.
enum : DWORD {
    INTERNET_OPEN_TYPE_DIRECT = 1,
    INTERNET_OPEN_TYPE_PROXY = 3,
};

// Session options (milliseconds).
enum : DWORD {
    INTERNET_OPTION_CONNECT_TIMEOUT = 2,
    INTERNET_OPTION_CONTROL_SEND_TIMEOUT = 5,
    INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT = 6,
    INTERNET_OPTION_DATA_SEND_TIMEOUT = 7,
    INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8,
};

// Request flags.
enum : DWORD {
    INTERNET_FLAG_RELOAD = 0x80000000u,
    INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u,
    INTERNET_FLAG_SECURE = 0x00800000u,
};

enum : WORD {
    INTERNET_DEFAULT_HTTP_PORT = 80,
    INTERNET_DEFAULT_HTTPS_PORT = 443,
};

// Status notifications.
enum : DWORD {
    INTERNET_STATUS_RESOLVING_NAME = 10,
    INTERNET_STATUS_NAME_RESOLVED = 11,
    INTERNET_STATUS_CONNECTING_TO_SERVER = 20,
    INTERNET_STATUS_CONNECTED_TO_SERVER = 21,
    INTERNET_STATUS_SENDING_REQUEST = 30,
    INTERNET_STATUS_REQUEST_SENT = 31,
    INTERNET_STATUS_RECEIVING_RESPONSE = 40,
    INTERNET_STATUS_RESPONSE_RECEIVED = 41,
    INTERNET_STATUS_CLOSING_CONNECTION = 50,
    INTERNET_STATUS_CONNECTION_CLOSED = 51,
    INTERNET_STATUS_HANDLE_CREATED = 60,
    INTERNET_STATUS_HANDLE_CLOSING = 70,
};

// Error codes carried by HttpException and the password dialog's answers.
enum : DWORD {
    ERROR_CANCELLED = 1223,
    ERROR_INTERNET_OUT_OF_HANDLES = 12001,
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_INTERNAL_ERROR = 12004,
    ERROR_INTERNET_INVALID_URL = 12005,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_INCORRECT_PASSWORD = 12014,
    ERROR_INTERNET_OPERATION_CANCELLED = 12017,
    ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019,
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
    ERROR_INTERNET_CONNECTION_ABORTED = 12030,
    ERROR_INTERNET_CONNECTION_RESET = 12031,
    ERROR_INTERNET_FORCE_RETRY = 12032,
    ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152,
    ERROR_INTERNET_SECURE_FAILURE = 12175,
    // Our own: the server's address is on this machine and the request was
    // told to refuse such a peer.
    ERROR_INTERNET_LOCAL_PEER_REFUSED = 12900,
};

// Flags of HttpRequest::ErrorDlg.
enum : DWORD {
    FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS = 0x02,
    FLAGS_ERROR_UI_FLAGS_GENERATE_DATA = 0x04,
};

// Initialises libcurl. Call once before any thread uses the layer; sessions
// call it as well, so a forgotten call costs nothing worse than a race.
void HttpGlobalInit();

class HttpException : public std::exception {
public:
    HttpException(DWORD code, std::string text) : code_(code), text_(std::move(text)) {}
    DWORD GetErrorCode() const { return code_; }
    // An English text without line breaks.
    const std::string& GetErrorMessage() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    DWORD code_;
    std::string text_;
};

// What the password dialog is told and gives back.
struct HttpCredentialsRequest {
    std::string url;     // the request's address
    std::string server;  // host name
    std::string realm;   // from the server's challenge, when it gave one
};
// Returns true when the user entered a user and password to retry with.
using HttpPasswordDialogHandler =
    std::function<bool(const HttpCredentialsRequest& request, std::string* user, std::string* password)>;
// The GUI layer installs the real dialog; without a handler the dialog is
// cancelled at once. Safe from any thread; the handler runs on the caller's.
void SetHttpPasswordDialogHandler(HttpPasswordDialogHandler handler);

// Test seam: a PEM file of certificate authorities trusted instead of the
// system's store (empty restores the system's store).
void SetHttpCaFile(const std::string& path);

// Test seam: libcurl resolve entries ("name:port:address") used by every
// later request instead of the resolver for those names (empty: none).
void SetHttpResolveOverrides(const std::vector<std::string>& entries);

// True when address is a numeric address of this machine or an unspecified
// one: 127.0.0.0/8, 0.0.0.0/8, ::1, :: and their IPv4-mapped forms. Takes
// every form inet_aton reads ("127.1", "2130706433"); names are false.
bool IsLocalAddress(const std::string& address);

// True when host goes directly under a bypass list: entries separated by ";"
// or blanks, "*" matching any run of characters, ASCII letters compared
// without case, "<local>" matching any host without a dot. An entry with a
// port ("host:8080") matches only that port.
bool HttpBypassMatches(const std::string& bypassList, const std::string& host, WORD port);

// The request target as it goes on the wire: the fragment dropped and blanks,
// control bytes and bytes >= 0x80 percent-encoded; "/" when empty.
std::string HttpEncodeRequestTarget(const std::string& object);

class HttpSession;
struct HttpSocketBook;

// Connections kept open between requests: every session given the same
// cache lets its requests reuse the connections of the earlier ones, so that
// pages fetched one after another from one server share one connection. A
// new connection is told as always (10 to 21); a reused one is not. A
// connection is told closed (50, 51) only inside the send or the close of
// the request it carries; closed at any other time (found dead by a later
// request, or with the cache) it goes silently. A request to a reused
// connection is checked for a refused local peer like one to a new one.
// The cache lives until the last request given it is closed; its requests
// may run on any thread.
class HttpConnectionCache {
public:
    // Throws HttpException when libcurl cannot make one.
    HttpConnectionCache();
    // Closes the connections still open.
    ~HttpConnectionCache();
    HttpConnectionCache(const HttpConnectionCache&) = delete;
    HttpConnectionCache& operator=(const HttpConnectionCache&) = delete;

private:
    friend class HttpRequest;
    struct State;
    std::unique_ptr<State> state_;
};

// One request. Not thread-safe, except Abort.
class HttpRequest {
public:
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Sends the request with these header lines (each "Name: value\r\n"; they
    // replace the library's lines of the same name and are used for this send
    // only) and receives the whole response. Throws when no response status
    // arrived; a failure inside the body is thrown later by Read.
    void SendRequest(const std::string& headers = std::string());
    // The last response's status, 0 before any.
    DWORD QueryInfoStatusCode() const;
    // The last response's status line and headers, each ending in CR LF, then
    // an empty line; empty before any response.
    std::string QueryRawHeaders() const;
    // Copies up to count bytes of the body; 0 at its end. Throws when the
    // transfer failed at this point of the body, or after Abort/Close.
    std::size_t Read(void* buffer, std::size_t count);
    // True when the body was cut at the limit (the reads end there cleanly).
    bool BodyTruncated() const { return truncated_; }
    // The limit counts decoded bytes.
    void SetMaxBodySize(std::size_t bytes) { maxBody_ = bytes; }
    // Bytes after a whole compressed stream that began no new one, ignored
    // as browsers ignore them: one English line, "" when none.
    const std::string& BodyNote() const { return bodyNote_; }
    // Refuses to send when the connection's peer is an address of this
    // machine (IsLocalAddress), whatever the name resolved to: the send throws
    // ERROR_INTERNET_LOCAL_PEER_REFUSED. Only for requests that go directly;
    // through a proxy the peer is the proxy, which may be local.
    void SetRefuseLocalPeer(bool refuse) { refuseLocalPeer_ = refuse; }

    // Asks the user for a user and password (seam above). Returns
    // ERROR_INTERNET_FORCE_RETRY when the next send should carry them, else
    // ERROR_CANCELLED.
    DWORD ErrorDlg(DWORD error, DWORD flags);

    // Makes the send in progress (or the next one) fail and every later read
    // throw. Safe from any thread and from inside a status notification.
    void Abort() { aborted_.store(true); }
    // A flag of the caller's, set from any thread while the request lives:
    // once it is non-zero, the send in progress (or the next one) fails as
    // cancelled. A body already received stays readable.
    void SetCancelFlag(const std::atomic<BOOL>* flag) { cancel_ = flag; }
    // A time past which the send in progress (or the next one) fails as
    // timed out, whatever arrives meanwhile: the limit of a whole page,
    // beside the session's idle time-outs. The epoch (the default) is none.
    void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
    // Releases the handle; later sends and reads throw.
    void Close();

    const std::string& GetURL() const { return url_; }

private:
    friend class HttpConnection;
    friend struct HttpCallbacks;
    HttpRequest(HttpSession* session, std::string url, std::string host, WORD port, std::string proxyUser,
                std::string proxyPassword, std::shared_ptr<HttpConnectionCache> cache);

    struct Transfer;

    HttpSession* session_;
    std::string url_;
    std::string host_;
    WORD port_;
    std::string proxyUser_;
    std::string proxyPassword_;
    std::string user_;  // from the password dialog
    std::string password_;
    void* curl_ = nullptr;
    void* multi_ = nullptr;  // the wait loop's, kept with the handle
    // The connections' bookkeeping: the cache's, or this request's own.
    std::shared_ptr<HttpConnectionCache> cache_;
    std::unique_ptr<HttpSocketBook> ownBook_;
    HttpSocketBook* book_ = nullptr;
    bool closed_ = false;
    std::atomic<bool> aborted_{false};
    const std::atomic<BOOL>* cancel_ = nullptr;
    std::chrono::steady_clock::time_point deadline_{};
    bool refuseLocalPeer_ = false;

    bool Stopping() const { return aborted_.load() || (cancel_ && cancel_->load() != 0); }
    // Runs the transfer to its end, an abort, a cancel or a time-out.
    int Perform(Transfer& transfer);

    DWORD status_ = 0;
    std::string headers_;
    bool headersDone_ = false;
    std::string body_;
    std::size_t readPos_ = 0;
    std::size_t maxBody_ = 16u * 1024u * 1024u;
    bool truncated_ = false;
    bool failed_ = false;  // the body ended in a failure: Read throws at its end
    DWORD failCode_ = 0;
    std::string failText_;
    std::string bodyNote_;
};

class HttpConnection {
public:
    ~HttpConnection() { Close(); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // A GET-style request for the object (path and query) on this server,
    // https when flags hold INTERNET_FLAG_SECURE.
    std::unique_ptr<HttpRequest> OpenRequest(const std::string& verb, const std::string& object, DWORD flags);
    void Close() { closed_ = true; }

    const std::string& GetServerName() const { return server_; }
    WORD GetPort() const { return port_; }

private:
    friend class HttpSession;
    HttpConnection(HttpSession* session, std::string server, WORD port, std::string proxyUser,
                   std::string proxyPassword)
        : session_(session),
          server_(std::move(server)),
          port_(port),
          proxyUser_(std::move(proxyUser)),
          proxyPassword_(std::move(proxyPassword)) {}

    HttpSession* session_;
    std::string server_;
    WORD port_;
    std::string proxyUser_;
    std::string proxyPassword_;
    bool closed_ = false;
};

class HttpSession {
public:
    // accessType INTERNET_OPEN_TYPE_PROXY with proxy "host:port" (or
    // "http://host:port") and the bypass list; anything else goes direct and
    // ignores the environment's proxies. Throws HttpException for a proxy
    // that cannot be used.
    HttpSession(const std::string& agent, DWORD context, DWORD accessType, const std::string& proxy,
                const std::string& bypass, DWORD flags = 0);
    virtual ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void SetOption(DWORD option, DWORD value);
    DWORD GetOption(DWORD option) const;
    void EnableStatusCallback(bool enable) { callbackOn_.store(enable); }
    // The cache the requests opened from now on use (null: each request
    // keeps its connections to itself and closes them when it is closed).
    void SetConnectionCache(std::shared_ptr<HttpConnectionCache> cache) { cache_ = std::move(cache); }

    // A connection to server:port. The user and password are the proxy's: they
    // go to the proxy only, never to the server.
    std::unique_ptr<HttpConnection> GetHttpConnection(const std::string& server, WORD port,
                                                      const std::string& proxyUser = std::string(),
                                                      const std::string& proxyPassword = std::string());
    void Close() {}

    const std::string& GetAgent() const { return agent_; }
    // The proxy URL used for host:port, or "" when it goes direct.
    std::string ProxyFor(const std::string& host, WORD port) const;

protected:
    // Called on the sending thread for each notification while the callback is
    // on. information is a host name or address for the resolving and
    // connecting notifications, otherwise empty.
    virtual void OnStatusCallback(DWORD context, DWORD status, const std::string& information);

private:
    friend class HttpRequest;
    friend class HttpConnection;
    friend struct HttpCallbacks;
    void Notify(DWORD status, const std::string& information = std::string());

    std::string agent_;
    DWORD context_;
    bool useProxy_;
    std::string proxyUrl_;
    std::string bypass_;
    DWORD connectTimeout_ = 0;
    DWORD controlSendTimeout_ = 0;
    DWORD controlReceiveTimeout_ = 0;
    DWORD dataSendTimeout_ = 0;
    DWORD dataReceiveTimeout_ = 0;
    std::atomic<bool> callbackOn_{false};
    std::shared_ptr<HttpConnectionCache> cache_;
};

}  // namespace plat
