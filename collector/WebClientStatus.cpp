/*
 * Sets up and tears down the fetcher's session, and keeps its status and result texts. The
 * constructor opens the session and sets its time-outs. If that fails, m_pSession stays null, and
 * each later use checks for that. The status text is written under m_statusLock by SetStatusText,
 * which sends the notify message, and by OnStatusCallback, which posts it; GetStatusText hands out
 * a copy. The destructor closes the request, then the connection, then the session.
 */
#include "WebClient.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Log.h"

std::string WebClient::ErrorTextForLog(const std::string& message, std::size_t limit) {
    // The limit counts the terminating zero, so limit 4096 keeps at most 4095 bytes before each CR
    // LF becomes one blank.
    std::string text = message.substr(0, limit - 1);
    std::size_t at;
    while ((at = text.find("\r\n")) != std::string::npos) text.replace(at, 2, " ");
    return text;
}

WebClient::WebClient(const std::string& agent, int timeoutSeconds, DWORD context, DWORD accessType,
                     const std::string& proxy, const std::string& bypass)
    : m_nTimeoutSeconds(timeoutSeconds > 0 ? timeoutSeconds : 0) {
    // If opening the session throws, the constructor returns early without setting any time-outs,
    // and the null session is what Get later records as 0x8004.
    try {
        m_pSession.reset(new Session(this, agent, context, accessType, proxy, bypass));
    } catch (const plat::HttpException& e) {
        WriteLog(1, "WebClient::WebClient セッションを開けませんでした。(%s)",
                 ErrorTextForLog(e.GetErrorMessage(), 4096).c_str());
        return;
    } catch (const std::bad_alloc&) {
        WriteLog(1, "WebClient::WebClient セッションを開けませんでした。(メモリ不足)");
        return;
    }
    const DWORD seconds = timeoutSeconds > 0 ? static_cast<DWORD>(timeoutSeconds) : 0;
    // The integer division comes first: a setting of 15 gives 15 / 2 * 1000 = 7000 ms for connect
    // and control, and 15000 ms for data. A setting of 1 gives 0 ms here.
    const DWORD half = seconds / 2 * 1000;
    m_pSession->SetOption(plat::INTERNET_OPTION_CONNECT_TIMEOUT, half);
    m_pSession->SetOption(plat::INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, half);
    m_pSession->SetOption(plat::INTERNET_OPTION_CONTROL_SEND_TIMEOUT, half);
    m_pSession->SetOption(plat::INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, seconds * 1000);
    m_pSession->SetOption(plat::INTERNET_OPTION_DATA_SEND_TIMEOUT, seconds * 1000);
}

WebClient::~WebClient() {
    // The request is closed before the connection it was made on, and both before the session.
    CloseFile();
    CloseConnection();
    if (m_pSession) m_pSession->Close();
}

void WebClient::SetNotifyWindow(WebNotifyWindow* window, UINT message) {
    m_pNotifyWindow = window;
    m_nNotifyMessage = message;
    // Status notifications are switched on only once there is a window to tell.
    if (m_pSession) m_pSession->EnableStatusCallback(true);
}

std::string WebClient::GetStatusText() const {
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_strStatusText;
}

void WebClient::SetStatusText(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_statusLock);
        m_strStatusText = text;
    }
    // The lock is released before notifying, because the window may handle the message at once and
    // call GetStatusText on this same thread, which would block on a held lock.
    if (m_pNotifyWindow) m_pNotifyWindow->SendNotifyMessage(m_nNotifyMessage, 0, 0);
}

// ---------------------------------------------------------------------------
// Status and result texts

std::string WebClient::StatusTextFor(DWORD status, const std::string& information) {
    const char* format = nullptr;
    switch (status) {
        case plat::INTERNET_STATUS_RESOLVING_NAME: format = "[%s] を検索します。"; break;
        case plat::INTERNET_STATUS_NAME_RESOLVED: format = "[%s] の検索に成功しました。 "; break;
        case plat::INTERNET_STATUS_CONNECTING_TO_SERVER: format = "[%s] へ接続します。 "; break;
        case plat::INTERNET_STATUS_CONNECTED_TO_SERVER: format = "[%s]への接続に成功しました。 "; break;
        case plat::INTERNET_STATUS_SENDING_REQUEST: return "サーバーに情報要求を送信します。";
        case plat::INTERNET_STATUS_RECEIVING_RESPONSE: return "サーバーに送信した要求に対する応答待ちです。";
        case plat::INTERNET_STATUS_RESPONSE_RECEIVED:
            return "サーバーに送信した要求に対する応答の受信に成功しました。";
        case plat::INTERNET_STATUS_CLOSING_CONNECTION: return "サーバーへの接続を閉じます。";
        case plat::INTERNET_STATUS_CONNECTION_CLOSED: return "サーバーへの接続を正常に閉じました。";
        case plat::INTERNET_STATUS_HANDLE_CREATED:
            return "Win32 API 関数の InternetConnect によって使用され、新規ハンドルを作成したことを示します。"
                   "これによって、接続にかかる時間が長すぎる場合、アプリケーションは別のスレッドから Win32 関数の "
                   "InternetCloseHandle を呼び出せます。";
        case plat::INTERNET_STATUS_HANDLE_CLOSING: return "このハンドルは正常に終了しました。 ";
        case 100: return "非同期操作を正常に完了しました。";
        default: return "その他";
    }
    // "[%s]" and the rest, without a format call on a text from outside.
    const char* close = std::strstr(format, "%s");
    // The format is split at "%s" and the information is joined as plain text, so a "%" in a host
    // name is never read as a format. For example, "example.org" gives "[example.org] を検索します。".
    return std::string(format, close) + information + (close + 2);
}

std::string WebClient::ResultTextFor(int code) {
    switch (code) {
        case 0x8000: return "コネクション開始";
        case 200: return "HTMLは正常に取得できました。";
        case 304: return "キャッシュされたデータを使用するように指示されました。";
        case 400: return "指定された要求は存在しません。";
        case 403: return "アクセスが許可されていません。";
        case 404: return "HTMLがありません。";
        case 408: return "要求がタイムアウトしました。";
        case 500: return "サーバ－エラーです。";
        case 502: return "HTTP_STATUS_BAD_GATEWAY";
        case 401: return "本URLは接続が許可されていません。";
        case 0x8001: return "指定されたＵＲＬは解析出来ない文字が含まれています。";
        case 0x8002: return "指定されたサービスはサポートされていません。http又はhttpsを指定してください。";
        case 0x8003: return "Connectionを再確立しようとして失敗しました。";
        case 0x8004: return "Connectionを確立できませんでした。";
        case 0x8005: return "CHttpFileを取得できませでした。";
        case 0x8006: return "HTTP_ERROR_GOT_STATUS_CODE";
        case 0x8007: return "新たなロケーションの指定がありません。";
        default: {
            char text[64];
            // Codes outside the table are shown in decimal, at least three digits: 7 gives "(007)"
            // and 418 gives "(418)".
            std::snprintf(text, sizeof text, "想定しないエラーです。(%03d)", code);
            return text;
        }
    }
}

std::string WebClient::GetResultText() const { return ResultTextFor(GetResultCode()); }

void WebClient::OnStatusCallback(DWORD, DWORD status, const std::string& information) {
    {
        std::lock_guard<std::mutex> lock(m_statusLock);
        m_strStatusText = StatusTextFor(status, information);
    }
    // This is posted, not sent, so the session's notification returns without waiting for the
    // window.
    if (m_pNotifyWindow) m_pNotifyWindow->PostNotifyMessage(m_nNotifyMessage, 0, 0);
    // Once 100 notifications have been counted, each further one aborts the request in hand
    // instead of counting.
    if (m_nNotifyCount >= 100) {
        WriteLog(2, "WebClient::OnStatusCallback なぜかループするのでタイムアウトを設けた。それに当たったらしい。");
        // The request is in the middle of an operation here: it is aborted
        // through the layer (that operation then fails) and closed later by
        // its owner, never from inside its own notification.
        if (m_pFile) m_pFile->Abort();
    } else {
        ++m_nNotifyCount;
    }
}

void WebClient::CloseFile() {
    if (!m_pFile) return;
    // Close comes before reset, so the request is closed before it is destroyed; a second call
    // finds null and returns.
    m_pFile->Close();
    m_pFile.reset();
}

void WebClient::CloseConnection() {
    if (!m_pConnection) return;
    m_pConnection->Close();
    m_pConnection.reset();
}
