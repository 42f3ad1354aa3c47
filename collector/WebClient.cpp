/*
 * Fetches one recorded URL over HTTP or HTTPS, follows at most one 301, 302 or 303 redirect, reads
 * the body within a size limit, converts it to plain text and gathers frame pages up to three
 * levels deep, then stores the outcome through URLDB::Add. Get only guards Collect against
 * exceptions. Collect reads the setup, picks credentials and the password-dialog rule, and calls
 * WebCollects for the top page and each frame. WebCollects runs Connect, SendRequestWithAuth,
 * FoundLocation and ReadBody in that order, since Connect opens the m_pFile that the later steps
 * use. The current-request members set by Connect, plus m_bTopPage and m_bRedirecting, steer what
 * SendRequest sends and which peers are refused. Every step calls SetResultCode, so the last call
 * decides what GetResultText reports.
 */
#include "WebClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "CommonTools.h"
#include "EncodingString.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "WebPager.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/url.h"

namespace {

// Bytes asked of each Read (8191).
const int kReadChunk = 0x1FFF;
// The batch is appended to the body once it passes 65536 bytes, so m_szBatch must hold at least
// 65536 + 8191 = 73727 bytes, the most a batch reaches before that flush.
const std::size_t kBatchFlush = 0x10000;

// The log never shows a Basic credential: what follows "Basic " up to the
// line end becomes "****".
std::string MaskAuthorization(const std::string& headers) {
    std::string masked = headers;
    std::size_t from = 0;
    for (;;) {
        // FindNoCase searches only the rest of the string from the current position, so its result
        // is an offset into that substring.
        const int found = CommonTools::FindNoCase(masked.substr(from), "Basic ");
        if (found < 0) return masked;
        const std::size_t begin = from + static_cast<std::size_t>(found);
        std::size_t end = masked.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = masked.size();
        // The replaced span starts at "Basic " itself, so "Authorization: Basic xyz\r\n" becomes
        // "Authorization: ****\r\n".
        masked.replace(begin, end - begin, "****");
        // Searching resumes after the four stars, so each pass moves forward and the mask is never
        // matched again.
        from = begin + 4;
    }
}

std::string HttpDate(std::time_t t) {
    std::tm tm;
    // Returns an empty string when gmtime_r fails, and SendRequest leaves out If-Modified-Since in
    // that case.
    if (!gmtime_r(&t, &tm)) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", plat::WeekdayAbbrev(tm.tm_wday),
                  tm.tm_mday, plat::MonthAbbrev(tm.tm_mon), tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The value of the first header line that begins with "Location:" (ASCII
// letters without case), blanks after the colon skipped; false when none.
bool FindLocation(const std::string& header, std::string* location) {
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find('\n', at);
        if (end == std::string::npos) end = header.size();
        std::string line = header.substr(at, end - at);
        // Moving past the '\n' ends the loop once the last line is read, even when it has no line
        // end.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines shorter than "Location:" are skipped, so "Location:" alone gives an empty value,
        // while "location:  /a \r" gives "/a".
        if (line.size() < 9 || !plat::AsciiEqualNoCase(line.substr(0, 9), "Location:")) continue;
        std::size_t v = 9;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
        *location = line.substr(v);
        while (!location->empty() && (location->back() == ' ' || location->back() == '\t')) location->pop_back();
        return true;
    }
    return false;
}

// Appends text to all as far as the page's limit allows, never cutting a
// double-byte character; false when something was left out.
bool AppendWithinLimit(std::string& all, const std::string& text) {
    // room is zero, not a wrapped huge number, when all already holds kMaxBodyBytes or more.
    const std::size_t room = WebClient::kMaxBodyBytes - std::min(all.size(), WebClient::kMaxBodyBytes);
    if (text.size() <= room) {
        all += text;
        return true;
    }
    std::size_t end = 0;
    // Walks whole characters. With room 5 and a double-byte character starting at offset 4, end
    // stops at 4 and that character is left out.
    while (end < room) {
        const std::size_t step = plat::IsDoubleByteAt(text, end) ? 2 : 1;
        if (end + step > room) break;
        end += step;
    }
    all.append(text, 0, end);
    // false tells the caller the page is full and no more text should be added.
    return false;
}

// "Foo.LocalHost." counts (case and trailing dots are ignored), "localhost.com" does not, and
// ".localhost" alone does not either.
bool IsLoopbackAddress(const std::string& host) {
    if (plat::IsLocalAddress(host)) return true;
    std::string name = plat::AsciiLower(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    const std::string suffix = ".localhost";
    return name == "localhost" ||
           (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

// A URL that cannot be split is not loopback; Connect rejects it anyway.
bool WebClient::IsLoopbackURL(const std::string& url) {
    unsigned service = 0;
    unsigned port = 0;
    std::string server;
    std::string object;
    if (!plat::SplitUrl(url, &service, &server, &object, &port)) return false;
    return IsLoopbackAddress(server);
}

// ---------------------------------------------------------------------------
// The fetch

void WebClient::Get(FavoritesSetup* setup, URLDB* db, const std::string& url, std::time_t ifModifiedSince,
                    int encodingKind, BOOL automatic, const std::string& comment, int genre) {
    try {
        Collect(setup, db, url, ifModifiedSince, encodingKind, automatic, comment, genre);
    } catch (const std::exception& e) {
        // Only an allocation can fail here; the worker must go on with the
        // next URL. The outcome is still recorded when memory allows it.
        CloseFile();
        // Handles are released before logging, so a failed fetch never keeps its connection open
        // into the next URL.
        CloseConnection();
        WriteLog(1, "WebClient::Get (%s)の収集中に例外が発生しました。(%s)", url.c_str(), e.what());
        try {
            // A failure is stored as status 500 with an empty header, text and title.
            SetResultCode(500);
            db->Add(500, setup->GetCollectNoBody(), url, std::string(), std::string(), std::string(), comment,
                    genre);
        } catch (const std::exception&) {
            WriteLog(1, "WebClient::Get (%s)の結果を記録できませんでした。", url.c_str());
        }
    }
}

void WebClient::Collect(FavoritesSetup* setup, URLDB* db, const std::string& url, std::time_t ifModifiedSince,
                        int encodingKind, BOOL automatic, const std::string& comment, int genre) {
    WriteLog(3, "WebClient::Get (%s)からHTMLの収集を開始", url.c_str());
    Page top;
    top.url = url;
    // A cancel left over from an earlier URL must not stop this one.
    m_bCancel.store(FALSE);
    // A page that trickles never reaches the idle time-outs: the whole page
    // has a limit of its own.
    m_tPageDeadline = m_nTimeoutSeconds > 0 ? std::chrono::steady_clock::now() +
                                                  std::chrono::seconds(m_nTimeoutSeconds * kPageTimeoutFactor)
                                            : std::chrono::steady_clock::time_point{};
    // When m_nTimeoutSeconds is zero the deadline stays a default time_point, and the frame loop
    // below skips its deadline check.
    SetStatusText("HTMLの収集を開始します。");

    const int mode = setup->GetAccessDenied();
    m_bUseProxy = setup->GetUseProxy();
    m_bProxyPassword = setup->GetProxyCheckPassword();
    m_strProxyUser = setup->GetProxyUser();
    m_strProxyPassword = setup->GetProxyPassword();
    const BOOL noBody = setup->GetCollectNoBody();
    // If-Modified-Since is sent only for automatic collection; a manual fetch always asks for the
    // full page.
    m_tIfModifiedSince = automatic ? ifModifiedSince : 0;

    // When the record itself points at this machine, frames and redirects to this machine are
    // allowed too.
    m_bRecordLoopback = IsLoopbackURL(url);
    m_nRecordService = 0;
    m_strRecordServer.clear();
    m_nRecordPort = 0;
    std::string object;
    // The record's scheme, host and port are kept so SendRequest sends credentials only there. The
    // return value is ignored: an unparsable URL leaves the cleared values.
    plat::SplitUrl(url, &m_nRecordService, &m_strRecordServer, &object, &m_nRecordPort);

    m_strExtraHeader.clear();
    m_bPasswordDialog = FALSE;
    // Modes 3 to 5 load the stored Authorization header. Modes 1 and 4 show the dialog only
    // outside automatic collection, modes 2 and 5 always show it, and 0 and unknown modes never
    // do.
    switch (mode) {
        case 0:
            WriteLog(4, "WebClient::Get [%s]パスワード収集無し(Access Denied Error 容認) %d", url.c_str(), mode);
            break;
        case 1:
            m_bPasswordDialog = !automatic;
            WriteLog(4, "WebClient::Get [%s]パスワード収集無し(自動収集時以外パスワード入力ダイアログ表示)) %d",
                     url.c_str(), mode);
            break;
        case 2:
            m_bPasswordDialog = TRUE;
            WriteLog(4, "WebClient::Get [%s]パスワード収集無し(パスワード入力ダイアログ表示) %d", url.c_str(), mode);
            break;
        case 3:
            m_strExtraHeader = db->GetAuthorization(url);
            WriteLog(4, "WebClient::Get [%s][%s]パスワード収集有り(未設定URLならば、Access Denied Error 容認) %d",
                     url.c_str(), MaskAuthorization(m_strExtraHeader).c_str(), mode);
            break;
        case 4:
            m_strExtraHeader = db->GetAuthorization(url);
            m_bPasswordDialog = !automatic;
            WriteLog(4, "WebClient::Get [%s][%s]パスワード収集無し(自動収集時以外パスワード入力ダイアログ表示)) %d",
                     url.c_str(), MaskAuthorization(m_strExtraHeader).c_str(), mode);
            break;
        case 5:
            m_strExtraHeader = db->GetAuthorization(url);
            m_bPasswordDialog = TRUE;
            WriteLog(4, "WebClient::Get [%s][%s]パスワード収集無し(パスワード入力ダイアログ表示) %d", url.c_str(),
                     MaskAuthorization(m_strExtraHeader).c_str(), mode);
            break;
        default:
            WriteLog(4, "WebClient::Get [%s]とりあえずダイアログ無し %d", url.c_str(), mode);
            break;
    }

    std::vector<std::string> frames;
    // m_bTopPage is TRUE only while the top page is fetched, so If-Modified-Since and the
    // local-peer refusal treat frames differently.
    m_bTopPage = TRUE;
    WebCollects(top, frames, encodingKind);
    m_bTopPage = FALSE;
    // The top page's code is kept because frame fetches overwrite the result code; it is restored
    // after the frames.
    const int code = GetResultCode();

    if (code == 200) {
        if (noBody) {
            top.text.clear();
        } else {
            // One page, frames included, stores at most kMaxBodyBytes of
            // text: thirty frames of the per-body maximum each would store
            // half a gigabyte in one record.
            std::string all;
            bool full = !AppendWithinLimit(all, top.text);
            bool late = false;  // the page's time is up
            std::set<std::string> fetched;
            // Level 0 fetches the frames the top page lists, level 1 the frames those list, and
            // level 2 one more. For example, if the top lists A and B and A lists C, A and B are
            // fetched at level 0 and C at level 1.
            for (int level = 0; level < 3 && !full && !late && !m_bCancel.load(); ++level) {
                WriteLog(4, "WebClient::Get %02d 階層のフレームの情報生成", level);
                // Frames are fetched in the order the pages list them; one
                // listed twice is fetched once.
                std::vector<std::string> pending;
                for (const std::string& frame : frames) {
                    // fetched spans all levels, so a frame already seen at an earlier level is
                    // skipped.
                    if (!fetched.insert(frame).second) continue;
                    pending.push_back(frame);
                    WriteLog(4, "WebClient::Get [%d] 未収集のURL %s", level, frame.c_str());
                }
                // Cleared so the WebCollects calls below refill it with the next level's frames.
                frames.clear();
                for (const std::string& frameUrl : pending) {
                    if (full || m_bCancel.load()) break;
                    if (m_nTimeoutSeconds > 0 && std::chrono::steady_clock::now() >= m_tPageDeadline) {
                        WriteLog(2,
                                 "WebClient::Get ページ全体の収集時間が上限(%d秒)を超えたので以降のフレームは収集しません。(%s)",
                                 m_nTimeoutSeconds * kPageTimeoutFactor, url.c_str());
                        late = true;
                        break;
                    }
                    if (!m_bRecordLoopback && IsLoopbackURL(frameUrl)) {
                        WriteLog(2, "WebClient::Get このコンピュータを指すフレームは収集しません。(%s)",
                                 frameUrl.c_str());
                        continue;
                    }
                    Page frame;
                    frame.url = frameUrl;
                    WebCollects(frame, frames, encodingKind);
                    // Only frames answering 200 add text. A failed frame adds nothing and does not
                    // change the stored code, which stays the top page's.
                    if (GetResultCode() == 200) full = !AppendWithinLimit(all, frame.text);
                }
            }
            if (full) {
                WriteLog(2, "WebClient::Get ページ全体の本文が上限(%d)を超えたので以降を読み捨てました。(%s)",
                         static_cast<int>(kMaxBodyBytes), url.c_str());
            }
            if (!all.empty()) top.text = std::move(all);
        }
    }
    SetResultCode(code);
    if (code == 304) {
        WriteLog(4, "WebClient::Get Status(%s)", GetResultText().c_str());
    } else if (code != 200) {
        WriteLog(2, "WebClient::Get Frame Get Error Status(%s)", GetResultText().c_str());
    }

    SetStatusText("終了しました。データを追加します。");
    // The outcome is stored whatever the code, with the top page's header and title and the
    // combined text.
    db->Add(code, noBody, url, top.header, top.text, top.title, comment, genre);
    WriteLog(3, "WebClient::Get (%s)からHTMLの収集を終了", url.c_str());
}

void WebClient::WebCollects(Page& page, std::vector<std::string>& frames, int encodingKind) {
    WriteLog(3, "WebClient::WebCollects 開始(%s)", page.url.c_str());
    // Cleared for each page; ReadBody clears it again after every read.
    m_nNotifyCount = 0;
    std::string rawHeader;
    std::string body;
    int status = Connect(page.url);
    // Any code other than 0x8000 leaves the page empty, and Connect has already set it as the
    // result.
    if (status != 0x8000) {
        WriteLog(3, "WebClient::WebCollects Connectエラー(%s)", GetResultText().c_str());
        WriteLog(3, "WebClient::WebCollects Webページの取込終了 (%s)", GetResultText().c_str());
        return;
    }
    status = SendRequestWithAuth();
    // 408 also stands for a refused local peer or any send error, and then no redirect is
    // followed.
    if (status == 408) {
        WriteLog(3, "WebClient::WebCollects SendRequest エラー(%s)", GetResultText().c_str());
    } else {
        // FoundLocation fills rawHeader and may return the redirect target's 200.
        status = FoundLocation(status, rawHeader, page.url);
        if (status == 200) {
            // A failed read becomes 500 and the partial body is already cleared.
            if (!ReadBody(body)) status = 500;
            SetResultCode(status);
        }
    }
    // The handles are closed before conversion and tag removal, so the connection is not held
    // during that work.
    CloseFile();
    CloseConnection();

    EncodingString encoding;
    // The reply's own header lines name its charset; the blanks and line
    // ends that tell them apart are gone after the clean-up.
    const int declared = status == 200 ? EncodingString::DeclaredEncoding(rawHeader, body) : 0;
    WebPager::RemoveSPnCRLF(rawHeader);
    std::string header;
    // The header is converted with the record's setting, not with the encoding detected for the
    // body.
    encoding.Convert(encodingKind, header, rawHeader, FALSE);
    page.header = header;

    // The clean-up removed the blanks, so "Content-Type: text/html" matches here. Other content
    // types log an error and leave the page's text and title empty.
    if (status == 200 && CommonTools::FindNoCase(header, "content-type:text") >= 0) {
        SetStatusText("文字種別の変換及びTAGの除去を行っています。");
        // An encoding set in the record wins; else what the page declares,
        // weighed against its bytes as every reader of pages weighs it.
        int kind = encodingKind;
        if (kind == ENCODE_DETECT) {
            // With automatic detection, the declared charset and the body's bytes together decide
            // the encoding.
            kind = encoding.CheckPageEncoding(body, declared);
            WriteLog(4, "WebClient::WebCollects 宣言された文字種別(%d) 読む文字種別(%d 0は自動判別)", declared, kind);
        }
        std::string html;
        encoding.Convert(kind, html, body, FALSE);
        body.clear();
        // The raw body is freed before tag removal, so the raw bytes, the converted HTML and the
        // text are not held all at once.
        body.shrink_to_fit();
        std::string text;
        std::string title;
        // Relative frames are relative to the page as it was finally served,
        // after a redirect too.
        WebPager::RemoveTag(text, title, frames, html, m_strCurrentURL.empty() ? page.url : m_strCurrentURL);
        page.title = title;
        page.text = text;
    } else if (status == 200) {
        WriteLog(2, "WebClient::WebCollects=(%s) HTML文書エラー(%s)", page.url.c_str(), header.c_str());
    } else if (status == 304) {
        SetStatusText("変更が無いので前回のデータをそのまま使用します。");
    } else {
        WriteLog(2, "WebClient::WebCollects=(%s) 応答取得エラー(%s)", page.url.c_str(), GetResultText().c_str());
    }
    WriteLog(3, "WebClient::WebCollects Webページの取込終了 (%s)", GetResultText().c_str());
}

BOOL WebClient::ReadBody(std::string& body) {
    // Only the bytes each read wrote are looked at: the buffers need no
    // clearing (90 KB per page).
    std::size_t batch = 0;
    body.clear();
    try {
        for (;;) {
            // Reads up to kReadChunk bytes; a return of zero means the body is complete.
            const std::size_t n = m_pFile->Read(m_szReadBuffer, kReadChunk);
            if (n == 0) break;
            m_nNotifyCount = 0;
            // A zero byte ends what this read contributes.
            const std::size_t kept = strnlen(m_szReadBuffer, n);
            std::memcpy(m_szBatch + batch, m_szReadBuffer, kept);
            batch += kept;
            // Collecting in m_szBatch keeps appends to body to about one per 64 KB.
            if (batch > kBatchFlush) {
                body.append(m_szBatch, batch);
                batch = 0;
            }
        }
        // The last partial batch is appended here, even when it is empty.
        body.append(m_szBatch, batch);
    } catch (const plat::HttpException& e) {
        WriteLog(2, "WebClient::WebCollects HTTP BODY取得中にエラーが発生しました。(%s)",
                 ErrorTextForLog(e.GetErrorMessage(), 4096).c_str());
        // A read error drops everything read so far, and WebCollects turns the FALSE into 500.
        body.clear();
        return FALSE;
    }
    if (!m_pFile->BodyNote().empty()) {
        // Servers that pad what they send lose no page over it; the log
        // keeps what was passed over.
        WriteLog(4, "WebClient::WebCollects HTTP BODYの後の余分なデータを無視しました。(%s)",
                 ErrorTextForLog(m_pFile->BodyNote(), 4096).c_str());
    }
    // Hitting the size limit is not a failure: the bytes up to the limit are kept and TRUE is
    // returned.
    if (m_pFile->BodyTruncated()) {
        WriteLog(2, "WebClient::WebCollects HTTP BODYが上限(%d)を超えたので以降を読み捨てました。",
                 static_cast<int>(kMaxBodyBytes));
    }
    WriteLog(4, "WebClient::WebCollects HTTP BODYを取得しました。(size=%d)", static_cast<int>(body.size()));
    return TRUE;
}

int WebClient::Connect(const std::string& url) {
    // 0x8000 is success; 0x8001 means an unparsable URL, 0x8002 a scheme other than HTTP(S),
    // 0x8004 no session, no connection or an exception, and 0x8005 no request handle.
    int code = 0x8000;
    WriteLog(4, "WebClient::Connect Connectionの確立開始 (%s)", url.c_str());
    CloseFile();
    // Any earlier request is closed first, so a redirect's request replaces the original one.
    CloseConnection();
    unsigned service = 0;
    unsigned port = 0;
    std::string server;
    std::string object;
    if (!plat::SplitUrl(url, &service, &server, &object, &port)) {
        code = 0x8001;
        WriteLog(2, "WebClient::Connect 解析できないURLです。(%s)", url.c_str());
    } else if (service != plat::AFX_INET_SERVICE_HTTP && service != plat::AFX_INET_SERVICE_HTTPS) {
        code = 0x8002;
        WriteLog(2, "WebClient::Connect HTTP又はHTTPS以外のプロトコルが指定されました。(%X)", service);
    } else if (!m_pSession) {
        code = 0x8004;
        WriteLog(1, "WebClient::Connect セッションがありません。");
    } else {
        // Set before opening, so SendRequest compares the host actually asked for with the
        // record's host.
        m_strCurrentURL = url;
        m_nCurrentService = service;
        m_strCurrentServer = server;
        m_nCurrentPort = port;
        try {
            const WORD wport = static_cast<WORD>(port);
            if (m_bUseProxy && m_bProxyPassword) {
                m_pConnection = m_pSession->GetHttpConnection(server, wport, m_strProxyUser, m_strProxyPassword);
                WriteLog(4, "WebClient::Connect GetHttpConnectionProxyPassあり(%s, %d, %s, %s)", server.c_str(),
                         static_cast<int>(port), m_strProxyUser.c_str(), m_strProxyPassword.empty() ? "" : "****");
            } else {
                m_pConnection = m_pSession->GetHttpConnection(server, wport);
                WriteLog(4, "WebClient::Connect GetHttpConnectionProxyPassなし(%s, %d)", server.c_str(),
                         static_cast<int>(port));
            }
            if (!m_pConnection) {
                code = 0x8004;
            } else {
                // Always reloads and never writes the cache; HTTPS adds the secure flag.
                DWORD flags = plat::INTERNET_FLAG_RELOAD | plat::INTERNET_FLAG_NO_CACHE_WRITE;
                if (service == plat::AFX_INET_SERVICE_HTTPS) flags |= plat::INTERNET_FLAG_SECURE;
                m_pFile = m_pConnection->OpenRequest("GET", object, flags);
                if (m_pFile) {
                    // The file itself enforces the body limit, the cancel flag and the page
                    // deadline while reading.
                    m_pFile->SetMaxBodySize(kMaxBodyBytes);
                    m_pFile->SetCancelFlag(&m_bCancel);
                    m_pFile->SetDeadline(m_tPageDeadline);
                    // A frame's or redirect's name may resolve to this machine
                    // although it does not look like it; the connection tells.
                    m_pFile->SetRefuseLocalPeer(!m_bRecordLoopback && (!m_bTopPage || m_bRedirecting));
                    // The top page's first request is not refused even when its name resolves to
                    // this machine; only frames and redirect targets are.
                    code = 0x8000;
                    SetStatusText("指定サイトへのセッションは確立しました。");
                } else {
                    CloseConnection();
                    code = 0x8005;
                }
            }
        } catch (const plat::HttpException& e) {
            WriteLog(1, "WebClient::Connect %s", ErrorTextForLog(e.GetErrorMessage(), 4095).c_str());
            CloseFile();
            CloseConnection();
            code = 0x8004;
        }
    }
    SetResultCode(code);
    WriteLog(4, "WebClient::Connect Connectionの確立終了 Result = %s", GetResultText().c_str());
    return code;
}

int WebClient::SendRequest() {
    int status = 200;
    // The Date header carries the current time on every send, retries included.
    const std::string date = HttpDate(plat::NowSeconds());
    // The record's validator belongs to its own page: a frame answering 304
    // would lose its text from the stored page.
    std::string ifModified;
    if (m_tIfModifiedSince != 0 && m_bTopPage) {
        const std::string since = HttpDate(m_tIfModifiedSince);
        // An empty date from HttpDate leaves the header out.
        if (!since.empty()) ifModified = "If-Modified-Since: " + since + "\r\n";
    }
    // The record's credentials go only to the record's own scheme, host and
    // port, never to a redirect target or frame elsewhere.
    std::string extra;
    if (!m_strExtraHeader.empty() && m_nCurrentService == m_nRecordService && m_nCurrentPort == m_nRecordPort &&
        plat::AsciiEqualNoCase(m_strCurrentServer, m_strRecordServer))
        extra = m_strExtraHeader;
    // The block is closed by a final "\r\n" after the optional If-Modified-Since and credential
    // lines. For example, credentials for an HTTPS record are not sent to the same host over HTTP,
    // because the service differs.
    const std::string headers = "Accept: text/*\r\nAccept-Language: ja\r\nDate: " + date +
                                "\r\nUser-Agent: Vantelo Ver.01-26\r\n" + ifModified + extra + "\r\n";
    try {
        // The log masks any Basic credential in the block.
        WriteLog(4, "WebClient::SendRequest HTTP ヘッダ送信します。(%s)", MaskAuthorization(headers).c_str());
        if (!m_pFile)
            throw plat::HttpException(plat::ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The request was closed");
        // Cleared on each send, so FoundLocation reads the outcome of the latest request only.
        m_bPeerRefused = FALSE;
        m_pFile->SendRequest(headers);
        status = static_cast<int>(m_pFile->QueryInfoStatusCode());
    } catch (const plat::HttpException& e) {
        // A refused local peer returns 408 at once with m_bPeerRefused set, so FoundLocation can
        // tell it apart from other send errors.
        if (e.GetErrorCode() == plat::ERROR_INTERNET_LOCAL_PEER_REFUSED) {
            m_bPeerRefused = TRUE;
            WriteLog(2, "WebClient::SendRequest このコンピュータを指す接続先には接続しません。(%s)(%s)",
                     m_strCurrentURL.c_str(), ErrorTextForLog(e.GetErrorMessage(), 4096).c_str());
            SetResultCode(408);
            return 408;
        }
        WriteLog(2,
                 "WebClient::SendRequest HTTP ヘッダ送信時にエラーが発生しました。URL又はPROXYの設定がおかしい可能性が"
                 "あります。(%s)",
                 ErrorTextForLog(e.GetErrorMessage(), 4096).c_str());
        // Any other send error is also reported as 408.
        status = 408;
    }
    SetResultCode(status);
    return status;
}

int WebClient::SendRequestWithAuth() {
    // At most three sends: after a first 401 the request is sent once more, and if it is still 401
    // and the dialog is allowed, a third send follows only when the dialog asks for a retry.
    int status = SendRequest();
    if (status == 401) {
        status = SendRequest();
        if (m_bPasswordDialog && status == 401 && m_pFile &&
            m_pFile->ErrorDlg(plat::ERROR_INTERNET_INCORRECT_PASSWORD, plat::FLAGS_ERROR_UI_FLAGS_GENERATE_DATA |
                                                                           plat::FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS) ==
                plat::ERROR_INTERNET_FORCE_RETRY)
            status = SendRequest();
    }
    SetResultCode(status);
    return status;
}

int WebClient::FoundLocation(int status, std::string& header, const std::string& url) {
    int code = status;
    WriteLog(4, "WebClient::FoundLocation Connectionの確立後のheader内容確認開始 (%s)", header.c_str());
    // The header is replaced with the current request's raw headers before the status is examined.
    header = m_pFile ? m_pFile->QueryRawHeaders() : std::string();
    // Only one hop is followed: if the target answers with another redirect, that status is the
    // result.
    if (code == 301 || code == 302 || code == 303) {
        std::string location;
        if (!FindLocation(header, &location)) {
            // A redirect without a Location line yields 0x8007.
            code = 0x8007;
        } else {
            // A relative Location is resolved against the URL that was requested.
            location = WebPager::MakeURLOfFrame(url, location);
            WriteLog(4, "WebClient::FoundLocation Redirectがかかった。(%s)[header(%s)]", location.c_str(),
                     header.c_str());
            if (!m_bRecordLoopback && IsLoopbackURL(location)) {
                // Not followed: the redirect's own status stays the outcome.
                WriteLog(2, "WebClient::FoundLocation このコンピュータへのRedirectには従いません。(%s)",
                         location.c_str());
            } else {
                // m_bRedirecting makes Connect refuse a local peer even during the top page.
                m_bRedirecting = TRUE;
                code = Connect(location);
                m_bRedirecting = FALSE;
                if (code == 0x8000) {
                    // The target gets a plain SendRequest, so a 401 from it is not retried.
                    code = SendRequest();
                    if (code == 200) {
                        // The target's headers replace the redirect's, so the charset check and
                        // the stored header come from the final reply.
                        header = m_pFile->QueryRawHeaders();
                        code = 200;
                    } else if (m_bPeerRefused) {
                        // Skipped as a redirect to this machine by its name is.
                        code = status;
                    }
                }
            }
        }
    }
    // When the target cannot be reached or answers with an error, its code from Connect or
    // SendRequest becomes the result.
    SetResultCode(code);
    WriteLog(4, "WebClient::FoundLocation Connectionの確立後のheader内容確認終了 (%s)", GetResultText().c_str());
    return code;
}
