#include "VTLServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "SystemCommand.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "WebPager.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/error.h"
#include "platform/poller.h"
#include "platform/window_seams.h"

FavoritesSetup* VTLServer::m_pSetup = nullptr;
FavoritesFile* VTLServer::m_pFile = nullptr;
URLDB* VTLServer::m_pURLDB = nullptr;
std::atomic<unsigned long> VTLServer::m_nLookups{0};
std::atomic<int> VTLServer::m_nUseCount{0};
plat::SOCKET VTLServer::m_hListenSocket = plat::kInvalidSocket;
std::string& VTLServer::m_strMessage = *new std::string;
std::mutex& VTLServer::m_mutex = *new std::mutex;
std::condition_variable& VTLServer::m_changed = *new std::condition_variable;
bool VTLServer::m_bListenerStop = false;
bool VTLServer::m_bGateClosed = false;
int VTLServer::m_nConnections = 0;
int VTLServer::m_nInGate = 0;
std::set<plat::SOCKET>& VTLServer::m_openSockets = *new std::set<plat::SOCKET>;
std::deque<VTLServer::Request>& VTLServer::m_requests = *new std::deque<VTLServer::Request>;
std::condition_variable& VTLServer::m_requestQueued = *new std::condition_variable;
bool VTLServer::m_bHelpersStop = false;
int VTLServer::m_nConnectionThreads = 0;
plat::Poller* VTLServer::m_pPoller = nullptr;
bool VTLServer::m_bPageWriterRunning = false;
bool VTLServer::m_bRewritePending = false;
bool VTLServer::m_bPageWriterStop = false;
unsigned VTLServer::m_nPageWriterGeneration = 0;
unsigned VTLServer::m_nListenerGeneration = 0;
int VTLServer::m_nListenerState = VTLServer::kListenerEnded;
std::condition_variable& VTLServer::m_pageWriterWake = *new std::condition_variable;
std::array<plat::Thread, VTLServer::kConnectionThreads>& VTLServer::m_connectionThreads =
    *new std::array<plat::Thread, VTLServer::kConnectionThreads>;
plat::Thread& VTLServer::m_pageWriter = *new plat::Thread;

namespace {

const char kPortInUse[] =
    "ポートが使用されています。\nポートを変更して立ち上げなおしてください。\nこのまま使用できますが参照値はカウントされません。";
const char kListenFailed[] = "Listenに失敗しました。\nこのまま使用できますが参照値はカウントされません。";
const char kStarted[] = "使用数監視サーバが起動しました。";
const char kStopped[] = "使用数監視サーバが正常停止しました。";
const char kNoThread[] = "VTLServer::ServerExecution threadを開始できません。";

using Clock = std::chrono::steady_clock;

// Milliseconds from now until at, rounded up so that a wait never ends just
// before it; 0 once it has passed.
int MillisecondsUntil(Clock::time_point now, Clock::time_point at) {
    if (at <= now) return 0;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count()) + 1;
}

// The log's share of the requests (VTLServer::kLoggedRequestBurst): shares
// that come back at kLoggedRequestsPerSecond, and the requests left out since
// a request was last logged. Made once and never destroyed, like the
// server's other locks (see VTLServer.h).
struct RequestLogShares {
    std::mutex mutex;  // a leaf lock
    double shares = VTLServer::kLoggedRequestBurst;
    Clock::time_point counted = Clock::now();
    unsigned leftOut = 0;
};
RequestLogShares& Shares() {
    static RequestLogShares* const shares = new RequestLogShares;
    return *shares;
}

// The shares that came back since they were last counted; under the mutex.
void Refill(RequestLogShares& s) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - s.counted).count();
    s.shares = std::min<double>(VTLServer::kLoggedRequestBurst, s.shares + seconds * VTLServer::kLoggedRequestsPerSecond);
    s.counted = now;
}

// Written outside the mutex: the log's own lock comes after it.
void WriteLeftOut(unsigned leftOut) {
    if (leftOut > 0) {
        WriteLog(2, "VTLServer::ClientExecution 要求が多いので、%u件の要求を記録しませんでした。", leftOut);
    }
}

// Takes one share for a request's lines; false when none is left. The first
// request logged after some were left out says how many; the first left out
// wakes the listener, which says it once a share is back if no request does.
bool TakeRequestLogShare() {
    RequestLogShares& s = Shares();
    unsigned leftOut = 0;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Refill(s);
        if (s.shares < 1) {
            leftOut = ++s.leftOut;
        } else {
            s.shares -= 1;
            taken = true;
            std::swap(leftOut, s.leftOut);
        }
    }
    if (!taken) {
        // The listener may be asleep with nothing to wake it for long.
        if (leftOut == 1) VTLServer::WakeListener();
        return false;
    }
    WriteLeftOut(leftOut);
    return true;
}

// Milliseconds until the count of the requests left out may be written (a
// share is back); -1 when none was left out.
int LeftOutCountDueMs() {
    RequestLogShares& s = Shares();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.leftOut == 0) return -1;
    Refill(s);
    if (s.shares >= 1) return 0;
    return static_cast<int>((1 - s.shares) * 1000 / VTLServer::kLoggedRequestsPerSecond) + 1;
}

// Writes the count of the requests left out once a share allows it, or at
// once when forced (the server stops, the program ends): for the count no
// line of a later request would carry.
void WriteLeftOutCount(bool force) {
    RequestLogShares& s = Shares();
    unsigned leftOut = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.leftOut == 0) return;
        Refill(s);
        if (s.shares >= 1) {
            s.shares -= 1;
        } else if (!force) {
            return;
        }
        std::swap(leftOut, s.leftOut);
    }
    WriteLeftOut(leftOut);
}

thread_local int t_requestLogScopes = 0;

// The lines one request makes on this thread: written while the log has a
// share for it, left out otherwise; a request with the key (only Vantelo's
// own pages send one) is always written and takes no share. A scope within
// another (a connection closed to make room, then parsed) is the same
// request.
class RequestLogScope {
public:
    explicit RequestLogScope(const std::string& request)
        : m_bOuter(t_requestLogScopes++ == 0),
          m_mute(m_bOuter && !VTLServer::IsKeyedRequest(request) && !TakeRequestLogShare()) {}
    ~RequestLogScope() { --t_requestLogScopes; }
    RequestLogScope(const RequestLogScope&) = delete;
    RequestLogScope& operator=(const RequestLogScope&) = delete;

private:
    bool m_bOuter;
    LogMute m_mute;
};

}  // namespace

VTLServer::VTLServer(FavoritesSetup* setup, FavoritesFile* file, URLDB* db) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pSetup = setup;
    m_pFile = file;
    m_pURLDB = db;
    m_nUseCount = 0;
    m_bListenerStop = false;
    m_bGateClosed = false;
}

VTLServer::~VTLServer() {}

void VTLServer::SetMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strMessage = text;
}

std::string VTLServer::GetErrorMessage() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strMessage;
}

void VTLServer::ReportListener(unsigned generation, int state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the listener that the waiting start made, and only its first word.
    if (generation != m_nListenerGeneration || m_nListenerState != kListenerStarting) return;
    m_nListenerState = state;
    m_changed.notify_all();
}

void VTLServer::ServerExecution(void*) {
    plat::IgnoreSigpipe();
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        generation = m_nListenerGeneration;
    }
    // Every way out before the listener listened tells the start that it failed.
    struct EndReport {
        unsigned generation;
        ~EndReport() { ReportListener(generation, kListenerEnded); }
    } endReport{generation};
    const int port = m_pSetup->GetUrlRefPortNumber();

    const plat::SOCKET s = plat::CreateStreamSocket();
    if (s == plat::kInvalidSocket) {
        SetMessage(kPortInUse);
        return;
    }
    {
        // A stop that came before the socket existed ends the listener here.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bListenerStop) {
            plat::CloseSocket(s);
            return;
        }
        m_hListenSocket = s;
    }
    auto fail = [s](const char* text) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hListenSocket = plat::kInvalidSocket;
            m_strMessage = text;
        }
        plat::CloseSocket(s);
    };
    if (port < 0 || port > 0xFFFF || !plat::BindSocket(s, "127.0.0.1", static_cast<unsigned>(port))) {
        fail(kPortInUse);
        return;
    }
    // The system's largest accept queue (the kernel cuts the number to its
    // own maximum): with a short one, a burst of clicks and page loads
    // overflows it and the refused clients wait a second or more to retry.
    if (!plat::ListenSocket(s, kListenBacklog)) {
        fail(kListenFailed);
        return;
    }
    plat::Poller poller;
    if (!poller.IsValid() || !plat::SetNonBlocking(s) || !poller.Add(s, plat::Poller::kReadable)) {
        fail(kListenFailed);
        return;
    }
    SetMessage(kStarted);
    {
        // From here on a stop wakes the loop through the poller.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pPoller = &poller;
    }
    ReportListener(generation, kListenerListening);
    ServeListener(s, poller);

    // Only this thread closes the listening socket: CloseListenSocket shuts
    // it down, so its number is never reused while the other side holds it.
    // A listener that a timed-out stop left behind may end after the server
    // was started again: the socket and the state are then the new
    // listener's, and stay.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_hListenSocket == s) {
            m_hListenSocket = plat::kInvalidSocket;
            m_strMessage = kStopped;
        }
    }
    plat::ShutdownSocket(s);
    plat::CloseSocket(s);
}

void VTLServer::WakeListener() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pPoller) m_pPoller->Wake();
}

void VTLServer::WriteRequestsLeftOut() { WriteLeftOutCount(true); }

void VTLServer::CloseListenSocket() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bListenerStop = true;
    if (m_hListenSocket != plat::kInvalidSocket) plat::ShutdownSocket(m_hListenSocket);
    if (m_pPoller) m_pPoller->Wake();
}

BOOL VTLServer::OpenConnection(plat::SOCKET socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bGateClosed) {
        plat::CloseSocket(socket);
        return FALSE;
    }
    ++m_nConnections;
    m_openSockets.insert(socket);
    return TRUE;
}

void VTLServer::ServeListener(plat::SOCKET listener, plat::Poller& poller) {
    // A request being read. The serial tells a deadline of an earlier
    // connection on the same descriptor number from its own.
    struct Reading {
        std::string text;
        std::uint64_t serial;
    };
    struct Deadline {
        Clock::time_point at;
        plat::SOCKET socket;
        std::uint64_t serial;
    };
    std::unordered_map<plat::SOCKET, Reading> reading;
    // Every read waits the same time from its accept: the list is in
    // deadline order.
    std::deque<Deadline> deadlines;
    std::uint64_t serial = 0;
    bool accepting = true;
    Clock::time_point resumeAccepting;
    std::vector<plat::Poller::Event> events;

    auto pauseAccepting = [&](int ms) {
        accepting = false;
        resumeAccepting = Clock::now() + std::chrono::milliseconds(ms);
        poller.Modify(listener, plat::Poller::kNone);
    };
    // Closes the connection that has waited longest for (the rest of) its
    // request, whatever it sent (the deadlines are in accept order), so that
    // it never keeps a request behind it in the accept queue; FALSE when no
    // connection has waited kIdleCloseMs. One whose request has just arrived
    // whole is served instead. A client that opens many connections first and
    // sends on them a moment later has sent its requests by then.
    auto closeWaitingLongest = [&]() -> bool {
        // The deadline of a read accepted kIdleCloseMs ago.
        const Clock::time_point idleSince =
            Clock::now() + std::chrono::milliseconds(kReadTimeoutMs - kIdleCloseMs);
        for (auto d = deadlines.begin(); d != deadlines.end() && d->at <= idleSince;) {
            const auto it = reading.find(d->socket);
            if (it == reading.end() || it->second.serial != d->serial) {
                d = deadlines.erase(d);  // the read ended earlier
                continue;
            }
            const plat::SOCKET s = d->socket;
            poller.Remove(s);
            std::string text = std::move(it->second.text);
            reading.erase(it);
            deadlines.erase(d);
            if (plat::ReceiveAvailable(s, &text, kMaxRequestBytes)) {
                Dispatch(s, std::move(text));
                return true;
            }
            // What it sent is parsed and logged as for a read that the stop
            // cut, and never served: half a request must not count or
            // command anything.
            const RequestLogScope logScope(text);
            WriteLog(4, "VTLServer::ServeListener 接続が多いので、要求の残りを最も長く待っている接続を閉じます。");
            ServeConnection(s, text, true);
            return true;
        }
        return false;
    };
    auto acceptWaiting = [&]() -> bool {
        while (accepting) {
            bool full = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                full = m_nConnections >= kMaxOpenConnections;
            }
            if (full && !closeWaitingLongest()) {
                // Every open connection is busy: the rest wait in the accept
                // queue until some end.
                pauseAccepting(10);
                break;
            }
            if (full) continue;
            plat::SOCKET c = plat::kInvalidSocket;
            const plat::AcceptStatus status = plat::AcceptWaiting(listener, &c);
            if (status == plat::AcceptStatus::kNoneWaiting) break;
            if (status == plat::AcceptStatus::kShortOfMemory) {
                // Out of descriptors: an idle connection makes room, else
                // the queue waits a while.
                if (closeWaitingLongest()) continue;
                pauseAccepting(100);
                break;
            }
            if (status == plat::AcceptStatus::kFailed) return false;
            if (!OpenConnection(c)) continue;
            // A client usually sends its request right after connecting:
            // often it is there already and needs no wait at all.
            std::string text;
            if (plat::ReceiveAvailable(c, &text, kMaxRequestBytes) || !poller.Add(c, plat::Poller::kReadable)) {
                Dispatch(c, std::move(text));
                continue;
            }
            reading[c] = Reading{std::move(text), ++serial};
            deadlines.push_back({Clock::now() + std::chrono::milliseconds(kReadTimeoutMs), c, serial});
        }
        return true;
    };

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bListenerStop) break;
        }
        Clock::time_point now = Clock::now();
        int timeout = -1;
        if (!deadlines.empty()) timeout = MillisecondsUntil(now, deadlines.front().at);
        if (!accepting) {
            const int ms = MillisecondsUntil(now, resumeAccepting);
            if (timeout < 0 || ms < timeout) timeout = ms;
        }
        // The count of requests whose lines were left out waits for a share
        // only, never for a request to carry it.
        const int countDue = LeftOutCountDueMs();
        if (countDue >= 0 && (timeout < 0 || countDue < timeout)) timeout = countDue;
        if (!poller.Wait(timeout, &events)) break;

        bool listenerFailed = false;
        for (const plat::Poller::Event& e : events) {
            if (e.socket == listener) {
                if (!acceptWaiting()) listenerFailed = true;
                continue;
            }
            const auto it = reading.find(e.socket);
            if (it == reading.end() || !plat::ReceiveAvailable(e.socket, &it->second.text, kMaxRequestBytes)) continue;
            poller.Remove(e.socket);
            Dispatch(e.socket, std::move(it->second.text));
            reading.erase(it);
        }
        if (listenerFailed) break;

        // Reads that ran out of time are handed on with what arrived: a
        // head that did not end is logged and closed there, never served.
        now = Clock::now();
        while (!deadlines.empty() && deadlines.front().at <= now) {
            const Deadline d = deadlines.front();
            deadlines.pop_front();
            const auto it = reading.find(d.socket);
            if (it == reading.end() || it->second.serial != d.serial) continue;
            poller.Remove(d.socket);
            Dispatch(d.socket, std::move(it->second.text));
            reading.erase(it);
        }
        if (!accepting && now >= resumeAccepting) {
            accepting = poller.Modify(listener, plat::Poller::kReadable);
            if (!accepting) resumeAccepting = now + std::chrono::milliseconds(100);
        }
        WriteLeftOutCount(false);
    }

    // The listener ends: requests still being read get no answer (the gate
    // closes next), but their lines are logged, with what had arrived, as for
    // any request whose read the stop ended.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pPoller == &poller) m_pPoller = nullptr;
    }
    for (auto& entry : reading) {
        plat::ReceiveAvailable(entry.first, &entry.second.text, kMaxRequestBytes);
        ServeConnection(entry.first, entry.second.text, true);
    }
}

void VTLServer::Dispatch(plat::SOCKET socket, std::string&& request) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nConnectionThreads > 0 && !m_bHelpersStop) {
            m_requests.push_back({socket, std::move(request)});
            m_requestQueued.notify_one();
            return;
        }
    }
    // No connection thread (none could be made, or the server is stopping
    // and the gate is closed): served here, which then takes no time.
    ServeConnection(socket, request);
}

void VTLServer::ConnectionExecution() {
    for (;;) {
        Request r;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_requestQueued.wait(lock, [] { return !m_requests.empty() || m_bHelpersStop; });
            if (m_requests.empty()) {
                --m_nConnectionThreads;
                m_changed.notify_all();
                return;
            }
            r = std::move(m_requests.front());
            m_requests.pop_front();
        }
        ServeConnection(r.socket, r.text);
    }
}

void VTLServer::EndConnection(plat::SOCKET socket) {
    {
        // Out of the set before the close, so a stop never shuts down a
        // number that a new descriptor took over. The close itself (the
        // costliest call of a connection) runs without the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openSockets.erase(socket);
        --m_nConnections;
        m_changed.notify_all();
    }
    plat::CloseSocket(socket);
}

BOOL VTLServer::EnterGate(Objects* objects) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bGateClosed) return FALSE;
    ++m_nInGate;
    *objects = {m_pSetup, m_pFile, m_pURLDB};
    return TRUE;
}

void VTLServer::LeaveGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nInGate;
    m_changed.notify_all();
}

std::string VTLServer::ServeTarget(const ParsedRequest& request, const Objects& objects) {
    static const struct {
        const char* target;
        UINT command;
    } kCommands[] = {{"http://FIND", ID_URLFIND}, {"http://INSERT", ID_URLINPUT}, {"http://LIST", ID_URLLIST}};
    const std::string topPage = "file://" + plat::JoinPath(objects.setup->GetUrlRefFolder(), "FavoritesTopPage.html");

    // What adds a URL, starts a program or opens a window comes only from
    // Vantelo's own pages, which carry the key; any page can make the
    // browser load such an address. The answer without the key sends the
    // browser nowhere and names no folder.
    const std::string& target = request.target;
    bool command = IsRegistration(target) != FALSE;
    for (const auto& c : kCommands) command = command || target == c.target;
    if (command && !request.keyed) {
        WriteLog(2, "VTLServer::ClientExecution 鍵が違うので登録・コマンドを実行しません。(%s)",
                 request.loggedLine.c_str());
        return std::string();
    }

    for (const auto& c : kCommands) {
        if (target == c.target) {
            plat::PostToMainWindow(WM_COMMAND, c.command, 0);
            return topPage;
        }
    }

    if (IsRegistration(target)) {
        const std::size_t k = target.find("ADDURL=");
        if (k == std::string::npos) return std::string();
        std::string url;
        if (!MakeRegistrationURL(target.substr(k + 7), &url)) {
            WriteLog(2, "VTLServer::ClientExecution 構文解析に失敗しました。(%s)", LoggedURL(url).c_str());
            return topPage;
        }
        {
            URLDB::Guard guard;
            if (!objects.db->CountUse(url)) objects.db->Add(new URLInfo(url), FALSE);
        }
        WriteLog(4, "VTLServer::ClientExecution 構文解析に成功しました。(%s)", LoggedURL(url).c_str());
        // The browser is started outside every lock.
        SystemCommand::HTMLFileExecution(objects.file->GetDummyHTMLPath(), objects.setup->GetBrowseURL(url));
        return topPage;
    }

    // A browser sends a URL with Japanese in it percent-encoded: when the
    // database does not hold the target as sent, its stored spellings are
    // looked up.
    ++m_nLookups;
    const bool counted = objects.db->CountUse(target) != FALSE || CountStoredForm(target, objects.db);
    if (counted) {
        int count = ++m_nUseCount;
        const int threshold = objects.setup->GetMakeupCount();
        // Exactly one thread resets the count that passed the threshold and
        // asks for the pages.
        if (count > threshold && m_nUseCount.compare_exchange_strong(count, 0)) {
            WriteLog(4, "VTLServer::ClientExecution 参照数が規定値を越えたので新しいページを生成します。(%d < %d)",
                     threshold, count);
            RequestTopPages(objects);
        }
    }
    return target;
}

bool VTLServer::CountStoredForm(const std::string& target, URLDB* db) {
    // A URL one byte longer than the longest stored may still be its twin
    // with a "/" at its end; nothing longer is spelled.
    const std::size_t maxLength = db->GetLongestURLLength() + 1;
    return FindStoredForm(target, maxLength, [db](const std::string& form) {
        ++m_nLookups;
        return db->CountUse(form) != FALSE;
    });
}

void VTLServer::RequestTopPages(const Objects& objects) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bPageWriterRunning && !m_bPageWriterStop) {
            // Requests while a rewrite runs make one more rewrite, which
            // takes the newest ranking when it begins.
            m_bRewritePending = true;
            m_pageWriterWake.notify_one();
            return;
        }
    }
    WebPager::WriteTopFrame(objects.setup);
    WebPager::WriteTopPage(objects.setup, objects.db);
}

void VTLServer::PageWriterExecution(unsigned generation) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_pageWriterWake.wait(lock, [generation] {
            return m_bRewritePending || m_bPageWriterStop || generation != m_nPageWriterGeneration;
        });
        // Left behind by a stop that timed out, and the server started again:
        // the new writer takes the rewrites and owns the flags.
        if (generation != m_nPageWriterGeneration) return;
        // A rewrite asked for before the stop is still written: the stop
        // comes before the objects are freed.
        if (!m_bRewritePending) break;
        m_bRewritePending = false;
        ++m_nInGate;
        FavoritesSetup* const setup = m_pSetup;
        URLDB* const db = m_pURLDB;
        lock.unlock();
        WebPager::WriteTopFrame(setup);
        WebPager::WriteTopPage(setup, db);
        lock.lock();
        --m_nInGate;
        m_changed.notify_all();
    }
    m_bPageWriterRunning = false;
    m_changed.notify_all();
}

void VTLServer::ServeConnection(plat::SOCKET s, const std::string& request, bool cut) {
    const RequestLogScope logScope(request);
    WriteLog(4, "VTLServer::ClientExecution thread を開始させます。");
    std::string reply;
    bool answered = false;
    // The last guard: whatever a connection sent, its thread (and so the
    // program) goes on, and the connection is closed.
    try {
        answered = AnswerRequest(request, plat::LocalPort(s), s, cut, &reply) != FALSE;
    } catch (const std::exception& e) {
        WriteLog(2, "VTLServer::ClientExecution 要求を処理できないので閉じます。(%s)", e.what());
        answered = false;
    } catch (...) {
        WriteLog(2, "VTLServer::ClientExecution 要求を処理できないので閉じます。");
        answered = false;
    }
    if (!answered) {
        FinishConnection(s, false, 0, 0);
        return;
    }
    // One bounded send. On loopback the system normally takes the whole
    // reply at once (a loopback connection's send buffer starts near a
    // megabyte), so only the longest replies to a client that does not read,
    // or a system short of memory, make this thread wait.
    std::size_t sent = 0;
    const bool ok = plat::SendAll(s, reply.data(), reply.size(), &sent, kSendTimeoutMs);
    FinishConnection(s, ok, sent, reply.size());
}

BOOL VTLServer::AnswerRequest(const std::string& bytes, unsigned localPort, plat::SOCKET socket, bool cut,
                              std::string* reply) {
    const ParsedRequest request = ReadRequest(bytes);
    const char* const line = request.loggedLine.c_str();
    if (request.fault == ParsedRequest::kEmpty) return FALSE;
    if (!IsPageLoad(request)) {
        // An image, a script or a frame that some page aims at the server
        // must not drive the program: no answer, nothing done.
        WriteLog(2, "VTLServer::ClientExecution ページ以外の要求なので応答しません。(%s) (%s)",
                 LoggedText(request.fetchDest).c_str(), line);
        return FALSE;
    }
    switch (request.fault) {
        case ParsedRequest::kNoTarget:
            WriteLog(2, "VTLServer::ClientExecution 構文解析エラー：先頭のhttpが見つかりません。(%s)", line);
            return FALSE;
        case ParsedRequest::kNoTargetEnd:
            WriteLog(2, "VTLServer::ClientExecution 構文解析エラー：終端のHTMLが見つかりません。(%s)", line);
            return FALSE;
        case ParsedRequest::kNotWhole:
            // Half a request (the read's time-out, the peer's close or 64 KB
            // came first) must not count or command anything.
            WriteLog(2, "VTLServer::ClientExecution 要求の終わり(空行)が届かないので応答しません。(%s)", line);
            return FALSE;
        default:
            break;
    }
    if (!IsOwnHost(request, localPort)) {
        // A page under another name that resolves to this machine could read
        // the replies (they name the user's folder) and drive the program: it
        // gets nothing.
        WriteLog(2, "VTLServer::ClientExecution 宛先(Host)が違うので応答しません。(%s) (%s)",
                 LoggedText(request.host).c_str(), line);
        return FALSE;
    }

    // A request whose read was cut, or a stop that began while it was read,
    // gets no work done.
    Objects objects;
    if (cut || !EnterGate(&objects)) return FALSE;
    std::string replyTarget;
    {
        // Left however the work ends, so a stop never waits for it in vain.
        struct InGate {
            ~InGate() { LeaveGate(); }
        } inGate;
        WriteLog(1, "VTLServer::ClientExecution socketが閉じられています。%X", static_cast<unsigned>(socket));
        replyTarget = ServeTarget(request, objects);
    }
    const std::time_t now = plat::NowSeconds();
    *reply = WebPager::MakeRedirectResponse(replyTarget, now);
    if (g_nLogLevel.load() >= 5) {
        // The reply as built for what the log may hold of its target.
        const std::string logged = replyTarget == request.target ? request.loggedTarget : LoggedText(replyTarget);
        WriteLog(5, "%s", WebPager::MakeRedirectResponse(logged, now).c_str());
    }
    return TRUE;
}

void VTLServer::FinishConnection(plat::SOCKET s, bool sent, std::size_t sentBytes, std::size_t replyBytes) {
    if (replyBytes > 0) {
        if (sent) {
            WriteLog(2, "VTLServer::ClientExecution データ送信正常終了(%d)", static_cast<int>(sentBytes));
        } else {
            WriteSystemErrorLog("VTLServer::ClientExecution sendで失敗");
            WriteLog(2, "VTLServer::ClientExecution データ送信異常終了(%d)byteに対して(%d)byte送信しました。",
                     static_cast<int>(replyBytes), static_cast<int>(sentBytes));
        }
    }
    if (!plat::ShutdownSocket(s) && plat::GetLastError() != ENOTCONN) {
        WriteSystemErrorLog("VTLServer::ClientExecution shutdown ");
    }
    WriteLog(4, "VTLServer::ClientExecution thread を終了させます。");
    EndConnection(s);
}

void VTLServer::StartHelpers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHelpersStop = false;
        m_bPageWriterStop = false;
        m_bRewritePending = false;
    }
    for (plat::Thread& t : m_connectionThreads) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_nConnectionThreads;
        }
        if (!t.Start([] { ConnectionExecution(); })) {
            WriteLog(2, kNoThread);
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_nConnectionThreads;
        }
    }
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bPageWriterRunning = true;
        generation = ++m_nPageWriterGeneration;
        // A writer left behind may be waiting for work: it ends now.
        m_pageWriterWake.notify_all();
    }
    if (!m_pageWriter.Start([generation] { PageWriterExecution(generation); })) {
        WriteLog(2, kNoThread);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bPageWriterRunning = false;
    }
}

BOOL VTLServer::StartListener(plat::Thread& thread, int waitMs) {
    {
        // A new server's requests are logged from a full share.
        RequestLogShares& shares = Shares();
        std::lock_guard<std::mutex> lock(shares.mutex);
        shares.shares = kLoggedRequestBurst;
        shares.counted = Clock::now();
    }
    StartHelpers();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nListenerGeneration;
        m_nListenerState = kListenerStarting;
    }
    if (thread.Start([] { ServerExecution(nullptr); })) {
        // The listener says when it listens or has failed; one that has said
        // neither by the end of the wait is taken as listening.
        bool listening;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto said = [] { return m_nListenerState != kListenerStarting; };
            if (waitMs < 0) {
                m_changed.wait(lock, said);
            } else {
                m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), said);
            }
            listening = m_nListenerState != kListenerEnded;
        }
        if (listening) return TRUE;
        // It has failed and is ending.
        thread.Wait(-1);
    }
    WaitForConnections(10000);
    return FALSE;
}

BOOL VTLServer::WaitForConnections(int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bGateClosed = true;
    m_bHelpersStop = true;
    m_requestQueued.notify_all();
    for (const plat::SOCKET s : m_openSockets) plat::ShutdownSocket(s);
    bool ended = m_changed.wait_until(lock, deadline, [] { return m_nConnections == 0 && m_nConnectionThreads == 0; });
    // The page writer ends after the connection threads, which may still
    // have asked it for a rewrite. A writer that an earlier stop left behind
    // may still be rewriting: it counts in the gate.
    m_bPageWriterStop = true;
    m_pageWriterWake.notify_all();
    if (ended) {
        ended = m_changed.wait_until(lock, deadline, [] { return !m_bPageWriterRunning && m_nInGate == 0; });
    }
    BOOL ok = TRUE;
    if (!ended) {
        // A rewrite not yet begun is dropped: the pages are made again from
        // the database at the next start.
        m_bRewritePending = false;
        const int inGate = m_nInGate;
        lock.unlock();
        WriteLog(2, "VTLServer::WaitForConnections 接続スレッドが終了しません。(%d)", inGate);
        // Threads outside the gate no longer touch the shared objects; wait
        // for those inside a while longer.
        lock.lock();
        ok = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return m_nInGate == 0; }) ? TRUE
                                                                                                         : FALSE;
    }
    lock.unlock();
    // Threads that announced their end are joined; any other goes on alone.
    for (plat::Thread& t : m_connectionThreads) {
        if (!t.Wait(ended ? -1 : 0)) t.Detach();
    }
    if (!m_pageWriter.Wait(ended ? -1 : 0)) m_pageWriter.Detach();
    return ok;
}

BOOL VTLServer::StopListener(plat::Thread& thread, int listenerWaitMs, int connectionWaitMs) {
    CloseListenSocket();
    BOOL ok = TRUE;
    if (!thread.Wait(listenerWaitMs)) {
        // There is no forced end of a thread here: it is left to end alone.
        WriteLog(2, "CFavoritesWnd::OnDestroy Counter Threadに対してTerminateThreadを実行しました。");
        thread.Detach();
        ok = FALSE;
    }
    if (!WaitForConnections(connectionWaitMs)) ok = FALSE;
    // No request comes any more to carry the count.
    WriteLeftOutCount(true);
    return ok;
}
