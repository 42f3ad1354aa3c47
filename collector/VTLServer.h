// The link-count server: a small HTTP/1.0 server on 127.0.0.1 at the port of
// "URLREFPORT". The ranking page and the paged URL lists lead their links
// through it ("http://localhost:<port>/<target URL>"); it counts one use of a
// registered target, registers a URL typed into the ranking page's form,
// forwards three commands to the main window and answers with a page that
// sends the browser on. One listener thread accepts; each connection gets a
// thread of its own, serves one request and closes.
//
// All state is class-wide; the program makes one object per run. The three
// object pointers are borrowed from the main window.
//
// Threads: the listener, one thread per connection, and the GUI thread, which
// constructs, starts, stops and deletes the server. A connection thread
// touches the settings, the file locations and the database only inside the
// server's gate: StopListener closes the gate, wakes every open connection
// and waits (bounded) for the connection threads, so none of them uses the
// objects after the main window frees them. Counting and registration take
// the database lock; the use counter is atomic; page rewrites take the
// page-writer lock (see WebPager.h). m_mutex is a leaf lock (socket calls and
// flag changes only).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/types.h"

class FavoritesFile;
class FavoritesSetup;
class URLDB;

// Menu commands of the main window that the server posts (WM_COMMAND, lParam 0).
enum : UINT { ID_URLFIND = 1506, ID_URLINPUT = 1507, ID_URLLIST = 1508 };

class VTLServer {
public:
    VTLServer(FavoritesSetup* setup, FavoritesFile* file, URLDB* db);
    virtual ~VTLServer();

    // Thread body of the listener ("Counter Thread"); the argument is unused.
    static void ServerExecution(void* argument);
    // Thread body of one accepted connection; the argument is its socket.
    static void ClientExecution(void* socket);
    // Wakes and ends the listener's accept loop (also before it has begun).
    static void CloseListenSocket();
    // The listener's latest state or failure text.
    static std::string GetErrorMessage();

    // The creator's side. Starts the listener on thread and waits up to
    // waitMs for it to fail; TRUE when it is still running then.
    static BOOL StartListener(plat::Thread& thread, int waitMs = 3000);
    // Closes the listener, waits up to listenerWaitMs for its thread (logging
    // and detaching it on time-out), then closes the gate and waits up to
    // connectionWaitMs for the connection threads. TRUE when every thread
    // ended in time.
    static BOOL StopListener(plat::Thread& thread, int listenerWaitMs = 10000, int connectionWaitMs = 10000);
    // Closes the gate and waits for the connection threads (see above).
    static BOOL WaitForConnections(int timeoutMs);

    // ---- Request handling, without sockets.
    // The target of a request: on its first line, from the first "http" to
    // the first " HTTP" (empty when that comes first). FALSE when the line
    // lacks either word: such a request gets no answer. *reason (optional)
    // is 1 for a missing "http", 2 for a missing " HTTP".
    static BOOL ParseRequestTarget(const std::string& request, std::string* target, int* reason = nullptr);
    // The value of the first header line named name (ASCII letters without
    // case), blanks around it trimmed; "" when the request has none. Only the
    // lines after the request line and before the first empty line count.
    static std::string HeaderValue(const std::string& request, const char* name);
    // Whether the request may count, register or command: a top-level page
    // load. Browsers name what a request is for in "Sec-Fetch-Dest"; only
    // "document" passes, and a frame's page ("frame", "iframe") only when the
    // user clicked for it ("Sec-Fetch-User: ?1": a link of the ranking
    // frameset aimed at its menu frame). An image, a script, a fetch, or a
    // frame that a page embeds by itself does not. Requests without the
    // header (older browsers) pass. *destination gets the header's value.
    static BOOL IsPageLoad(const std::string& request, std::string* destination);
    // A target from the ranking page's form: it begins "httpADDURL=" (case
    // ignored; the value itself is found by the exact "ADDURL=").
    static BOOL IsRegistration(const std::string& target);
    // Form data decoding: "+" is a blank, "%XX" the byte XX; anything else,
    // a "%" without two hexadecimal digits included, stays as it is.
    static std::string DecodeFormValue(const std::string& value);
    // The URL to register for the form value V (after "ADDURL="): decoded,
    // given "http://" when it does not begin with "http", parsed and rebuilt
    // from scheme, server, a port other than the scheme's own, and the object
    // unless it is "/". *url gets the text that was parsed when it fails;
    // FALSE when it is no HTTP or HTTPS URL.
    static BOOL MakeRegistrationURL(const std::string& value, std::string* url);

    static FavoritesSetup* m_pSetup;
    static FavoritesFile* m_pFile;
    static URLDB* m_pURLDB;
    static std::atomic<int> m_nUseCount;
    static plat::SOCKET m_hListenSocket;
    static std::string m_strMessage;

    // Bounds of one request: bytes read and the time waited for them, and
    // the time a reply may take to leave.
    static constexpr std::size_t kMaxRequestBytes = 64 * 1024;
    static constexpr int kReadTimeoutMs = 3000;
    static constexpr int kSendTimeoutMs = 10000;
    // Asked of listen(); Linux takes at most net.core.somaxconn.
    static constexpr int kListenBacklog = 65535;

private:
    static void SetMessage(const std::string& text);
    // Hands an accepted socket to a new connection thread (or closes it when
    // the gate is closed or no thread can be made).
    static void StartConnection(plat::SOCKET socket);
    static void EndConnection(plat::SOCKET socket);
    // Enter before touching the shared objects; FALSE once the gate closed.
    static BOOL EnterGate();
    static void LeaveGate();
    // The work on a parsed target; returns the reply target.
    static std::string ServeTarget(const std::string& target);

    static std::mutex m_mutex;
    static std::condition_variable m_changed;
    static bool m_bListenerStop;
    static bool m_bGateClosed;
    static int m_nConnections;  // live connection threads
    static int m_nInGate;       // connection threads using the shared objects
    static std::set<plat::SOCKET> m_openSockets;
};
