// Fetches one URL of the database over HTTP or HTTPS: one redirect, Basic
// authorization and the password dialog, the page converted to Shift_JIS and
// reduced to text, its frames three levels deep, and the outcome stored with
// one URLDB::Add.
//
// Threads: Get runs on a collection worker. Cancel and GetStatusText may be
// called from the GUI thread at any time; the status text is handed out as a
// copy. The database is touched only by URLDB::GetAuthorization and the final
// URLDB::Add, each under the database lock, never during network I/O.
#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "platform/types.h"
#include "platform/window_seams.h"

class FavoritesSetup;
class URLDB;

// The window that receives the fetcher's notify message (the collection
// dialog). Both calls come from the worker thread.
class WebNotifyWindow {
public:
    virtual ~WebNotifyWindow() = default;
    // A status text the fetcher set itself. The window may handle it before
    // returning or queue it (the collection dialog queues it: the fetcher's
    // status text is read when the message is handled, so the newest shows).
    virtual void SendNotifyMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Queues the message and returns at once.
    virtual void PostNotifyMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Result codes of the fetcher's own (beside the HTTP statuses).
enum : int {
    WEBCLIENT_CONNECTING = 0x8000,
    WEBCLIENT_BAD_URL = 0x8001,
    WEBCLIENT_BAD_SERVICE = 0x8002,
    WEBCLIENT_RECONNECT_FAILED = 0x8003,
    WEBCLIENT_NO_CONNECTION = 0x8004,
    WEBCLIENT_NO_REQUEST = 0x8005,
    WEBCLIENT_GOT_STATUS = 0x8006,
    WEBCLIENT_NO_LOCATION = 0x8007,
};

class WebClient {
public:
    // A body is read up to this many bytes; the rest is dropped (and logged).
    static constexpr std::size_t kMaxBodyBytes = 16u * 1024u * 1024u;

    // Opens the session. A session that cannot be opened is not an
    // exception: Get then records the URL with 0x8004.
    WebClient(const std::string& agent, int timeoutSeconds, DWORD context, DWORD accessType,
              const std::string& proxy, const std::string& bypass);
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    void SetNotifyWindow(WebNotifyWindow* window, UINT message);
    // Connections kept for the fetchers after this one and taken from those
    // before (a collection run); null: each request closes its own.
    void SetConnectionCache(std::shared_ptr<plat::HttpConnectionCache> cache) {
        if (m_pSession) m_pSession->SetConnectionCache(std::move(cache));
    }

    // Fetches url and records the outcome in db. Never throws.
    void Get(FavoritesSetup* setup, URLDB* db, const std::string& url, std::time_t ifModifiedSince,
             int encodingKind, BOOL automatic, const std::string& comment, int genre);
    // Ends the transfer in progress (within a tenth of a second) and every
    // later one of this Get; what is fetched by then is recorded.
    void Cancel() { m_bCancel.store(TRUE); }

    std::string GetStatusText() const;
    void SetStatusText(const std::string& text);
    int GetResultCode() const { return m_nResultCode.load(); }
    void SetResultCode(int code) { m_nResultCode.store(code); }
    // The text of the current result code (a copy: safe from any thread).
    std::string GetResultText() const;

    // The session's status notification: sets the status text, posts the
    // notify message and guards against notifications that never end.
    void OnStatusCallback(DWORD context, DWORD status, const std::string& information);

    // Whether the URL's server is this machine: a loopback or unspecified
    // address (127.0.0.0/8 in any of the forms an IPv4 address may take,
    // 0.0.0.0/8, ::1, ::, the same mapped into IPv6) or "localhost" (and
    // names below it). False for a URL that cannot be parsed.
    static bool IsLoopbackURL(const std::string& url);

    // The texts of both tables, for the callback and GetResultText.
    static std::string StatusTextFor(DWORD status, const std::string& information);
    static std::string ResultTextFor(int code);

    // The session (null when it could not be opened); for the collection
    // dialog's tests and the time-out settings.
    plat::HttpSession* GetSession() { return m_pSession.get(); }

private:
    // Forwards the session's notifications to the fetcher.
    class Session : public plat::HttpSession {
    public:
        Session(WebClient* owner, const std::string& agent, DWORD context, DWORD accessType,
                const std::string& proxy, const std::string& bypass)
            : plat::HttpSession(agent, context, accessType, proxy, bypass), m_pOwner(owner) {}

    protected:
        void OnStatusCallback(DWORD context, DWORD status, const std::string& information) override {
            m_pOwner->OnStatusCallback(context, status, information);
        }

    private:
        WebClient* m_pOwner;
    };
    struct Page {
        std::string url;
        std::string header;
        std::string title;
        std::string text;
    };

    void Collect(FavoritesSetup* setup, URLDB* db, const std::string& url, std::time_t ifModifiedSince,
                 int encodingKind, BOOL automatic, const std::string& comment, int genre);
    void WebCollects(Page& page, std::vector<std::string>& frames, int encodingKind);
    int Connect(const std::string& url);
    int SendRequest();
    int SendRequestWithAuth();
    int FoundLocation(int status, std::string& header, const std::string& url);
    BOOL ReadBody(std::string& body);
    void CloseFile();
    void CloseConnection();
    // A platform error text for the log: cut to limit bytes with the
    // terminating zero, each CR LF made a blank.
    static std::string ErrorTextForLog(const std::string& message, std::size_t limit);
    plat::HttpRequest* GetFile() { return m_pFile.get(); }

    std::unique_ptr<Session> m_pSession;
    std::unique_ptr<plat::HttpConnection> m_pConnection;
    std::unique_ptr<plat::HttpRequest> m_pFile;

    char m_szBatch[81920];
    char m_szReadBuffer[8192];

    WebNotifyWindow* m_pNotifyWindow = nullptr;
    UINT m_nNotifyMessage = 0;
    mutable std::mutex m_statusLock;  // leaf: guards the status text only
    std::string m_strStatusText;
    std::atomic<int> m_nResultCode{0};
    std::atomic<BOOL> m_bCancel{FALSE};
    // The limit of one page with its redirect and frames: ten times the
    // time-out setting from the start of Get (none when the setting is 0).
    static constexpr int kPageTimeoutFactor = 10;
    int m_nTimeoutSeconds = 0;
    std::chrono::steady_clock::time_point m_tPageDeadline{};
    int m_nNotifyCount = 0;

    std::time_t m_tIfModifiedSince = 0;
    BOOL m_bUseProxy = FALSE;
    BOOL m_bProxyPassword = FALSE;
    std::string m_strProxyUser;
    std::string m_strProxyPassword;
    BOOL m_bPasswordDialog = FALSE;
    std::string m_strExtraHeader;

    // Where the record's own authorization and If-Modified-Since may go.
    // A page elsewhere may not lead the fetcher to this machine (the link-
    // count server listens there): only a record on it may.
    bool m_bRecordLoopback = false;
    BOOL m_bRedirecting = FALSE;  // Connect is opening a redirect's target
    BOOL m_bPeerRefused = FALSE;  // the last send found the peer on this machine
    unsigned m_nRecordService = 0;
    std::string m_strRecordServer;
    unsigned m_nRecordPort = 0;
    BOOL m_bTopPage = FALSE;
    // The request in hand: its address (the base of its frames) and origin.
    std::string m_strCurrentURL;
    unsigned m_nCurrentService = 0;
    std::string m_strCurrentServer;
    unsigned m_nCurrentPort = 0;
};
