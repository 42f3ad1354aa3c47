// The link-count server: a small HTTP/1.0 server on 127.0.0.1 at the port of
// "URLREFPORT". The ranking page and the paged URL lists lead their links
// through it ("http://localhost:<port>/<target URL>"); it counts one use of a
// registered target, registers a URL typed into the ranking page's form,
// forwards three commands to the main window and answers with a page that
// sends the browser on. Every connection serves one request and closes.
//
// All state is class-wide; the program makes one object per run. The three
// object pointers are borrowed from the main window.
//
// Threads: the listener, a fixed pool of connection threads, the page writer
// and the GUI thread, which constructs, starts, stops and deletes the
// server. The listener accepts and reads every request on one event loop (so
// a slow or silent client holds up nobody) and hands each whole request to
// the pool. A connection thread touches the settings, the file locations and
// the database only inside the server's gate; the page writer rewrites the top
// pages when the use count passed the threshold. StopListener ends the
// listener, closes the gate, wakes every open connection, waits (bounded)
// for the connection threads, then lets the page writer finish a pending
// rewrite and end, so none of them uses the objects after the main window
// frees them. Counting and registration take the database lock; the use
// counter is atomic; page rewrites take the page-writer lock (see
// WebPager.h). m_mutex is a leaf lock (socket calls, queue and flag changes
// only).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/types.h"

class FavoritesFile;
class FavoritesSetup;
class URLDB;
namespace plat {
class Poller;
}

// Menu commands of the main window that the server posts (WM_COMMAND, lParam 0).
enum : UINT { ID_URLFIND = 1506, ID_URLINPUT = 1507, ID_URLLIST = 1508 };

class VTLServer {
public:
    VTLServer(FavoritesSetup* setup, FavoritesFile* file, URLDB* db);
    virtual ~VTLServer();

    // Thread body of the listener ("Counter Thread"); the argument is unused.
    static void ServerExecution(void* argument);
    // Wakes and ends the listener's accept loop (also before it has begun).
    static void CloseListenSocket();
    // Wakes the listener's loop without ending it: a request's lines were
    // left out, and the listener writes their count once a share is back.
    static void WakeListener();
    // The listener's latest state or failure text.
    static std::string GetErrorMessage();

    // The creator's side. Starts the connection threads, the page writer
    // and the listener on thread and waits until the listener listens or
    // has failed, at most waitMs (negative: no limit); TRUE when it listens
    // or has said nothing by then (on failure the other threads are ended
    // again).
    static BOOL StartListener(plat::Thread& thread, int waitMs = 3000);
    // Closes the listener, waits up to listenerWaitMs for its thread (logging
    // and detaching it on time-out), then closes the gate and waits up to
    // connectionWaitMs for the connection threads and the page writer (which
    // writes a rewrite still pending first). TRUE when every thread ended in
    // time.
    static BOOL StopListener(plat::Thread& thread, int listenerWaitMs = 10000, int connectionWaitMs = 10000);
    // Closes the gate and waits for the connection threads and the page
    // writer (see above).
    static BOOL WaitForConnections(int timeoutMs);

    // ---- Request handling, without sockets.
    // One request as the server reads it, once, from the bytes that arrived:
    // every decision (serve, count, register, command) and every log line
    // take this value, never the bytes again.
    struct ParsedRequest {
        // Why the request is not served, in the order the server checks.
        enum Fault {
            kNone,
            kEmpty,        // nothing arrived
            kNoTarget,     // the request line holds no "http"
            kNoTargetEnd,  // ... or no " HTTP"
            kNotWhole,     // no empty line ended the head
        };
        Fault fault = kNone;
        // An empty line ended the head ("\r\n\r\n" or "\n\n").
        bool whole = false;
        // The request line up to its first blank.
        std::string method;
        // The first segment of the path in the origin form
        // ("/<key>/http://FIND", "/<key>?httpADDURL=..."); "" when the path
        // has none before the target. Never logged.
        std::string key;
        // key is this run's key (see GetCommandKey).
        bool keyed = false;
        // From the request line's first "http" to its first " HTTP", as
        // sent; "" when " HTTP" comes first.
        std::string target;
        // The first "Host", "Sec-Fetch-Dest" and "Sec-Fetch-User" of the
        // head, blanks around them trimmed; "" when absent.
        std::string host;
        std::string fetchDest;
        std::string fetchUser;
        // The request line and the target for the log: a first path segment
        // that looks like a key (32 hexadecimal digits, as sent or escaped)
        // and the password of every URL in the target (also of the URL a
        // form value stands for) written "****", then as LoggedText.
        std::string loggedLine;
        std::string loggedTarget;
    };
    // Reads a request: the head's lines end in LF (a CR before it dropped);
    // the request line is its first line. Never fails: what is missing is
    // said by fault.
    static ParsedRequest ReadRequest(const std::string& bytes);
    // Whether the request line carries this run's key (ReadRequest's keyed,
    // read from the line alone): a request that only Vantelo's own pages
    // send, whose lines the log's share never leaves out.
    static bool IsKeyedRequest(const std::string& bytes);
    // Writes how many requests' lines the log's share left out, if any,
    // whatever the share: the stop and the program's end call it, so the
    // count is never lost.
    static void WriteRequestsLeftOut();
    // Whether the request may count, register or command: a top-level page
    // load. Browsers name what a request is for in "Sec-Fetch-Dest"; only
    // "document" passes, and a frame's page ("frame", "iframe") only when the
    // user clicked for it ("Sec-Fetch-User: ?1": a link of the ranking
    // frameset aimed at its menu frame). An image, a script, a fetch, or a
    // frame that a page embeds by itself does not. Requests without the
    // header (older browsers) pass.
    static BOOL IsPageLoad(const ParsedRequest& request);
    // A target from the ranking page's form: it begins "httpADDURL=" (case
    // ignored; the value itself is found by the exact "ADDURL=").
    static BOOL IsRegistration(const std::string& target);

    // ---- Who may drive the server. Any page the browser shows can send it
    // a top-level page load (a form, a script, a refresh), and a page under
    // a name that resolves to 127.0.0.1 could even read the replies.
    // Whether the request's "Host" names this server as the browser's own
    // links do: "127.0.0.1:<port>" or "localhost:<port>", letters without
    // case (port 80 also without ":<port>", as browsers write it). A request
    // without it fails.
    static BOOL IsOwnHost(const ParsedRequest& request, unsigned port);
    // This run's key: 32 hexadecimal digits from the system's random source,
    // made at the first call. Only the pages Vantelo writes carry it (in the
    // registration form's address and in the command links), and the
    // registration and the commands are honoured only with it. "" when the
    // random source failed: then none of them is.
    static const std::string& GetCommandKey();
    // Whether key is this run's key; the comparison takes the same time
    // whichever byte differs.
    static BOOL IsCommandKey(const std::string& key);
    // text from a request (or what the server makes of one) for the log:
    // cut to its first kLoggedTextBytes with its size after it, control
    // bytes written "%XX", and every run of hexadecimal digits and
    // "%" that spells 8 or more digits of the key in a row, in any case, as
    // sent or after decoding its escapes any number of times, written
    // "****". So neither the key (whole, escaped, or cut short by the end of
    // a read) nor a line break of the client's ever reaches the log.
    static std::string LoggedText(const std::string& text);
    // Every log line of the program, once a key exists: the key written
    // "****" as LoggedText does. A keyed registration may store a URL that
    // holds the key, and the database's own lines log that URL.
    static std::string KeyOutOfLog(const std::string& line);
    // A URL for the log: its password (between the first ":" after "://"
    // and the last "@" of the authority, whatever bytes stand around it)
    // written "****", then as LoggedText.
    static std::string LoggedURL(const std::string& url);
    // Looks a counted target up in the stored (Shift_JIS) spellings it may
    // stand for when a browser sent it percent-encoded: browsers write a
    // path's characters beyond ASCII as "%XX" escapes of their UTF-8 bytes,
    // and a query's in the encoding of the page the link was on (Shift_JIS
    // for Vantelo's pages) or, typed, in UTF-8. The path must convert from
    // UTF-8 exactly; the query is taken first as the bytes sent, then, when
    // it is UTF-8, converted. Each of these with only the escapes of bytes
    // 0x80 and above decoded (an escape the stored URL holds itself stays),
    // then also with those a browser makes of ASCII bytes (control bytes,
    // the blank, " ' < > ` { }); any other escape ("%2F", "%25") is the
    // stored URL's own and stays. Each form once, in the database's
    // stored form, and in the spellings of its characters that code page
    // 932 holds under more than one code (plat::ForEachSjisSpelling, the
    // path and the query spelled apart, every mixture while there are at
    // most kMaxSpellings). tryForm gets each spelling as it is made, except
    // the target itself, until it returns true (then true). No form longer
    // than maxLength is spelled: a request costs a few lookups of at most
    // the database's longest URL, whatever its length.
    static bool FindStoredForm(const std::string& target, std::size_t maxLength,
                               const std::function<bool(const std::string&)>& tryForm);
    // The work of one request up to its reply, as a connection thread does
    // it: reads the request, logs what keeps it from being served, or does
    // its work (inside the gate) and logs the reply at level 5. TRUE with
    // *reply when it is answered. localPort: the connection's own port (see
    // IsOwnHost); socket: only named in the log. cut: the read was cut (by
    // the stop, or to make room for others): logged, never served.
    static BOOL AnswerRequest(const std::string& bytes, unsigned localPort, plat::SOCKET socket, bool cut,
                              std::string* reply);
    // Form data decoding: "+" is a blank, "%XX" the byte XX; anything else,
    // a "%" without two hexadecimal digits included, stays as it is.
    static std::string DecodeFormValue(const std::string& value);
    // The URL to register for the form value V (after "ADDURL="): decoded,
    // given "http://" when it does not begin with "http", and kept as typed
    // (user, password, port and path as they stand) when it parses as an
    // HTTP or HTTPS URL. *url gets that text in both cases; FALSE when it is
    // no HTTP or HTTPS URL.
    static BOOL MakeRegistrationURL(const std::string& value, std::string* url);

    static FavoritesSetup* m_pSetup;
    static FavoritesFile* m_pFile;
    static URLDB* m_pURLDB;
    static std::atomic<int> m_nUseCount;
    // Lookups in the database for counted targets since the program began
    // (the target as sent and each spelling tried): what requests cost it.
    static std::atomic<unsigned long> m_nLookups;
    static plat::SOCKET m_hListenSocket;
    static std::string& m_strMessage;

    // Mixtures of codes of one form of a counted target that are all looked
    // up: any four characters with two or three codes each (81), or six
    // with two. Beyond that, only the path and the query each in one family.
    static constexpr std::size_t kMaxSpellings = 81;
    // Bounds of one request: bytes read and the time waited for them, and
    // the time a reply may take to leave.
    static constexpr std::size_t kMaxRequestBytes = 64 * 1024;
    static constexpr int kReadTimeoutMs = 3000;
    static constexpr int kSendTimeoutMs = 10000;
    // Asked of listen(); Linux takes at most net.core.somaxconn.
    static constexpr int kListenBacklog = 65535;
    // What the log takes from one request: each text of it (the request
    // line, the target, a header) at most this many bytes, and the lines of
    // at most kLoggedRequestBurst requests at once, then
    // kLoggedRequestsPerSecond; the lines of the others are left out and
    // counted in a line of its own as soon as the share allows (the next
    // request logged, or the listener once a share is back), at the latest
    // when the server stops. So no client makes the log grow faster than
    // about a megabyte a minute at the default level (a few at the most
    // detailed). Requests with the key (registrations and commands, which
    // no foreign page can send) are always logged and take no share.
    static constexpr std::size_t kLoggedTextBytes = 256;
    static constexpr int kLoggedRequestBurst = 100;
    static constexpr int kLoggedRequestsPerSecond = 10;
    // Threads that serve whole requests. Serving is short (a lookup under
    // the database lock, two log lines, a send the socket takes at once),
    // so a few keep up with many clients; one that starts the browser for a
    // registration leaves the others serving.
    static constexpr int kConnectionThreads = 4;
    // Connections open at once (read, queued, served or being sent); more
    // wait in the accept queue, so a burst cannot use up the memory with a
    // 64 KB request each.
    static constexpr int kMaxOpenConnections = 1024;
    // When the table is full (or the process is out of descriptors), a
    // connection still waiting for (the rest of) its request this long after
    // its accept is closed to make room, whatever it sent, the one waiting
    // longest first: connections that send nothing or a part of a request
    // never hold a request back by more than a moment, while a client that
    // opens many connections first and sends on them a little later keeps
    // them.
    static constexpr int kIdleCloseMs = 250;

private:
    // The borrowed objects as one thread took them under m_mutex: a thread
    // that a timed-out stop left behind goes on with its own copy while a
    // new server sets the members.
    struct Objects {
        FavoritesSetup* setup;
        FavoritesFile* file;
        URLDB* db;
    };
    struct Request {
        plat::SOCKET socket;
        std::string text;
    };

    // What the listener says to the start that waits for it.
    enum { kListenerStarting, kListenerListening, kListenerEnded };
    // Sets m_nListenerState once for the listener of generation (a listener
    // that a timed-out stop left behind is not heard).
    static void ReportListener(unsigned generation, int state);
    static void SetMessage(const std::string& text);
    // The event loop of the listener: accepts, reads whole requests and
    // hands them on. Returns when the listener is shut down or fails.
    static void ServeListener(plat::SOCKET listener, plat::Poller& poller);
    // Counts an accepted socket as open; FALSE (and the socket closed) when
    // the gate is closed.
    static BOOL OpenConnection(plat::SOCKET socket);
    // Hands a whole request to the connection threads (or serves it here
    // when there are none; closes it when the server is stopping).
    static void Dispatch(plat::SOCKET socket, std::string&& request);
    // Thread body of one connection thread.
    static void ConnectionExecution();
    // Answers one request that has been read and closes the connection.
    // cut: the read was cut (by the stop, or to make room for others); the
    // request is parsed and logged as any other, but never served.
    static void ServeConnection(plat::SOCKET socket, const std::string& request, bool cut = false);
    // The send's log lines, the shutdown and the close of a connection.
    static void FinishConnection(plat::SOCKET socket, bool sent, std::size_t sentBytes, std::size_t replyBytes);
    static void EndConnection(plat::SOCKET socket);
    // Enter before touching the shared objects (*objects gets them); FALSE
    // once the gate closed.
    static BOOL EnterGate(Objects* objects);
    static void LeaveGate();
    // The work on the target of a request that is served; returns the reply
    // target.
    static std::string ServeTarget(const ParsedRequest& request, const Objects& objects);
    // Counts one use of the first stored spelling of a percent-encoded
    // target (FindStoredForm) that db holds; false when it holds none. Each
    // lookup takes the database lock on its own, so the decoding and the
    // conversion of a long target never hold it.
    static bool CountStoredForm(const std::string& target, URLDB* db);
    // Asks the page writer for a rewrite of the top pages (or rewrites them
    // here when there is no writer).
    static void RequestTopPages(const Objects& objects);
    // Thread body of the page writer started as the generation-th (see
    // m_nPageWriterGeneration).
    static void PageWriterExecution(unsigned generation);
    // Starts the connection threads and the page writer.
    static void StartHelpers();

    // The locks, queues and threads below are made once and never
    // destroyed: a thread that a stop left behind, or one still waiting when
    // the process ends by exit() (the toolkit does so when its display goes
    // away), would otherwise wait on or use an object that the static
    // destructors take away; destroying a condition variable that a thread
    // waits on blocks for good.
    static std::mutex& m_mutex;
    static std::condition_variable& m_changed;
    static bool m_bListenerStop;
    static bool m_bGateClosed;
    static int m_nConnections;  // open connections, from accept to close
    static int m_nInGate;       // threads using the shared objects
    static std::set<plat::SOCKET>& m_openSockets;
    // Whole requests waiting for a connection thread.
    static std::deque<Request>& m_requests;
    static std::condition_variable& m_requestQueued;
    static bool m_bHelpersStop;  // connection threads end once the queue is empty
    static int m_nConnectionThreads;  // running connection threads
    // The listener's poller while it runs (a stop wakes it).
    static plat::Poller* m_pPoller;
    // The page writer: a rewrite is asked for while one runs, or stop.
    static bool m_bPageWriterRunning;
    static bool m_bRewritePending;
    static bool m_bPageWriterStop;
    // Counts the starts of a page writer. A writer that a timed-out stop left
    // behind sees a newer number once the server is started again: it ends
    // after its rewrite and leaves the flags above to the new writer.
    static unsigned m_nPageWriterGeneration;
    static std::condition_variable& m_pageWriterWake;
    // Counts the starts of a listener, and what the newest one said (under
    // m_mutex; m_changed wakes the start that waits for it).
    static unsigned m_nListenerGeneration;
    static int m_nListenerState;
    static std::array<plat::Thread, kConnectionThreads>& m_connectionThreads;
    static plat::Thread& m_pageWriter;
};
