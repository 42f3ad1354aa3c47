#include "VTLServer.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "SystemCommand.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "WebPager.h"
#include "platform/files.h"
#include "platform/error.h"
#include "platform/window_seams.h"

FavoritesSetup* VTLServer::m_pSetup = nullptr;
FavoritesFile* VTLServer::m_pFile = nullptr;
URLDB* VTLServer::m_pURLDB = nullptr;
std::atomic<int> VTLServer::m_nUseCount{0};
plat::SOCKET VTLServer::m_hListenSocket = plat::kInvalidSocket;
std::string VTLServer::m_strMessage;
std::mutex VTLServer::m_mutex;
std::condition_variable VTLServer::m_changed;
bool VTLServer::m_bListenerStop = false;
bool VTLServer::m_bGateClosed = false;
int VTLServer::m_nConnections = 0;
int VTLServer::m_nInGate = 0;
std::set<plat::SOCKET> VTLServer::m_openSockets;

namespace {

const char kPortInUse[] =
    "ポートが使用されています。\nポートを変更して立ち上げなおしてください。\nこのまま使用できますが参照値はカウントされません。";
const char kListenFailed[] = "Listenに失敗しました。\nこのまま使用できますが参照値はカウントされません。";
const char kStarted[] = "使用数監視サーバが起動しました。";
const char kStopped[] = "使用数監視サーバが正常停止しました。";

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

void VTLServer::ServerExecution(void*) {
    plat::IgnoreSigpipe();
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
    SetMessage(kStarted);

    for (;;) {
        const plat::SOCKET client = plat::AcceptConnection(s);
        if (client == plat::kInvalidSocket) break;
        StartConnection(client);
    }

    // Only this thread closes the listening socket: CloseListenSocket shuts
    // it down, so its number is never reused while the other side holds it.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hListenSocket = plat::kInvalidSocket;
        m_strMessage = kStopped;
    }
    plat::ShutdownSocket(s);
    plat::CloseSocket(s);
}

void VTLServer::CloseListenSocket() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bListenerStop = true;
    if (m_hListenSocket != plat::kInvalidSocket) plat::ShutdownSocket(m_hListenSocket);
}

void VTLServer::StartConnection(plat::SOCKET socket) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bGateClosed) {
            plat::CloseSocket(socket);
            return;
        }
        ++m_nConnections;
        m_openSockets.insert(socket);
    }
    try {
        std::thread(ClientExecution, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket))).detach();
    } catch (const std::system_error&) {
        WriteLog(2, "VTLServer::ServerExecution threadを開始できません。");
        EndConnection(socket);
    }
}

void VTLServer::EndConnection(plat::SOCKET socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Out of the set before the close, so a stop never shuts down a number
    // that a new descriptor took over.
    m_openSockets.erase(socket);
    plat::CloseSocket(socket);
    --m_nConnections;
    m_changed.notify_all();
}

BOOL VTLServer::EnterGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bGateClosed) return FALSE;
    ++m_nInGate;
    return TRUE;
}

void VTLServer::LeaveGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nInGate;
    m_changed.notify_all();
}

std::string VTLServer::ServeTarget(const std::string& target) {
    static const struct {
        const char* target;
        UINT command;
    } kCommands[] = {{"http://FIND", ID_URLFIND}, {"http://INSERT", ID_URLINPUT}, {"http://LIST", ID_URLLIST}};
    const std::string topPage = "file://" + plat::JoinPath(m_pSetup->GetUrlRefFolder(), "FavoritesTopPage.html");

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
            WriteLog(2, "VTLServer::ClientExecution 構文解析に失敗しました。(%s)", url.c_str());
            return topPage;
        }
        {
            URLDB::Guard guard;
            if (!m_pURLDB->CountUse(url)) m_pURLDB->Add(new URLInfo(url), FALSE);
        }
        WriteLog(4, "VTLServer::ClientExecution 構文解析に成功しました。(%s)", url.c_str());
        // The browser is started outside every lock.
        SystemCommand::HTMLFileExecution(m_pFile->GetDummyHTMLPath(), m_pSetup->GetBrowseURL(url));
        return topPage;
    }

    if (m_pURLDB->CountUse(target)) {
        int count = ++m_nUseCount;
        const int threshold = m_pSetup->GetMakeupCount();
        // Exactly one thread resets the count that passed the threshold and
        // rewrites the pages.
        if (count > threshold && m_nUseCount.compare_exchange_strong(count, 0)) {
            WriteLog(4, "VTLServer::ClientExecution 参照数が規定値を越えたので新しいページを生成します。(%d < %d)",
                     threshold, count);
            WebPager::WriteTopFrame(m_pSetup);
            WebPager::WriteTopPage(m_pSetup, m_pURLDB);
        }
    }
    return target;
}

void VTLServer::ClientExecution(void* argument) {
    const plat::SOCKET s = static_cast<plat::SOCKET>(reinterpret_cast<std::intptr_t>(argument));
    WriteLog(4, "VTLServer::ClientExecution thread を開始させます。");

    std::string request;
    plat::ReceiveRequest(s, &request, kMaxRequestBytes, kReadTimeoutMs);
    std::string target;
    int reason = 0;
    bool answer = false;
    if (!request.empty()) {
        std::string destination;
        if (!IsPageLoad(request, &destination)) {
            // An image, a script or a frame that some page aims at the
            // server must not drive the program: no answer, nothing done.
            const std::string line = request.substr(0, request.find_first_of("\r\n"));
            WriteLog(2, "VTLServer::ClientExecution ページ以外の要求なので応答しません。(%s) (%s)", destination.c_str(),
                     line.c_str());
        } else if (ParseRequestTarget(request, &target, &reason)) {
            answer = true;
        } else {
            const std::string line = request.substr(0, request.find_first_of("\r\n"));
            if (reason == 1) {
                WriteLog(2, "VTLServer::ClientExecution 構文解析エラー：先頭のhttpが見つかりません。(%s)", line.c_str());
            } else {
                WriteLog(2, "VTLServer::ClientExecution 構文解析エラー：終端のHTMLが見つかりません。(%s)", line.c_str());
            }
        }
    }

    // A stop that began while the request was read gets no work done.
    if (answer && EnterGate()) {
        WriteLog(1, "VTLServer::ClientExecution socketが閉じられています。%X", static_cast<unsigned>(s));
        const std::string replyTarget = ServeTarget(target);
        LeaveGate();

        const std::string reply = WebPager::MakeRedirectResponse(replyTarget);
        std::size_t sent = 0;
        if (plat::SendAll(s, reply.data(), reply.size(), &sent, kSendTimeoutMs)) {
            WriteLog(2, "VTLServer::ClientExecution データ送信正常終了(%d)", static_cast<int>(sent));
        } else {
            WriteSystemErrorLog("VTLServer::ClientExecution sendで失敗");
            WriteLog(2, "VTLServer::ClientExecution データ送信異常終了(%d)byteに対して(%d)byte送信しました。",
                     static_cast<int>(reply.size()), static_cast<int>(sent));
        }
    }

    if (!plat::ShutdownSocket(s) && plat::GetLastError() != ENOTCONN) {
        WriteSystemErrorLog("VTLServer::ClientExecution shutdown ");
    }
    WriteLog(4, "VTLServer::ClientExecution thread を終了させます。");
    EndConnection(s);
}

BOOL VTLServer::StartListener(plat::Thread& thread, int waitMs) {
    if (!thread.Start([] { ServerExecution(nullptr); })) return FALSE;
    // A listener that fails ends at once; one still running after the wait
    // is listening.
    return thread.Wait(waitMs) ? FALSE : TRUE;
}

BOOL VTLServer::WaitForConnections(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bGateClosed = true;
    for (const plat::SOCKET s : m_openSockets) plat::ShutdownSocket(s);
    const bool ended = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [] { return m_nConnections == 0; });
    if (!ended) {
        const int inGate = m_nInGate;
        lock.unlock();
        WriteLog(2, "VTLServer::WaitForConnections 接続スレッドが終了しません。(%d)", inGate);
        // Threads outside the gate no longer touch the shared objects; wait
        // for those inside a while longer.
        lock.lock();
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return m_nInGate == 0; })
                   ? TRUE
                   : FALSE;
    }
    return TRUE;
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
    return ok;
}
