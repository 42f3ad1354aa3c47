#include "DlgURLNavi.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/http.h"
#include "platform/thread.h"

#include <QWidget>

using plat::gui::ControlKind;

namespace {
const char kAgent[] = "Vantelo";
const UINT kNaviTickMs = 400;
// The single-shot wait after "更新対象なし".
const UINT kNothingDueTimer = 1638;
// Shows the texts held back by a fast run (see PaceRepaint).
const UINT kShowTimer = 1639;
const std::int64_t kShowEveryMs = 100;

// Milliseconds of the coarse monotonic clock: the pacing below needs no
// finer, and the worker reads it at every status text.
std::int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// When the worker of this thread last posted a status message.
thread_local std::int64_t t_lastStatusMessageMs = 0;
// Counted up before a run's worker starts, down as its last act.
std::atomic<int> g_liveWorkers{0};
}  // namespace

int DlgURLNavi::GetLiveWorkerCount() { return g_liveWorkers.load(std::memory_order_acquire); }

// What one worker needs, shared between the dialog and its worker so that
// neither outlives the other's data: the fetcher, the target and the
// dialog's handle (messages to a dialog that went are dropped).
struct DlgURLNavi::Work : public WebNotifyWindow {
    explicit Work(plat::gui::WindowId id) : window(id) {}
    // The fetcher's status text is a slot the dialog shows when it gets to
    // it: the worker never waits for the GUI thread, and one status message
    // at most is queued, since the dialog reads the newest text anyway. A
    // text set soon after the last message is left to the dialog's tick (or
    // the fetch's end, which shows its own text): a fast run would otherwise
    // wake the GUI thread for every step of every URL.
    void SendNotifyMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        PostNotifyMessage(message, wParam, lParam);
    }
    void PostNotifyMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NAVI_STATUS) {
            const std::int64_t now = NowMs();
            if (now - t_lastStatusMessageMs < kShowEveryMs) return;
            if (statusQueued.exchange(TRUE, std::memory_order_acq_rel)) return;
            t_lastStatusMessageMs = now;
        }
        plat::gui::PostMessageTo(window, message, wParam, lParam);
    }
    // Taken by the dialog before it reads the status text, so a text set
    // after that read queues a message again.
    BOOL TakeStatus() { return statusQueued.exchange(FALSE, std::memory_order_acq_rel); }

    const plat::gui::WindowId window;
    std::unique_ptr<WebClient> fetcher;
    // Released by the worker after its last use of the fetcher, acquired by
    // the dialog before it lets the fetcher go.
    std::atomic<BOOL> running{FALSE};
    // Set while a status message of this worker is queued to the dialog.
    std::atomic<BOOL> statusQueued{FALSE};
    FavoritesSetup* setup = nullptr;
    URLDB* db = nullptr;
    std::string url;
    std::time_t ifModifiedSince = 0;
    int encodingKind = 0;
    BOOL automatic = FALSE;
    std::string comment;
    int genre = 0;
};

// The run's worker, shared by the dialog and its thread: the dialog hands it
// one target at a time and stops it when the run or the dialog ends; a target
// handed but not begun when it stops is dropped.
struct DlgURLNavi::Runner {
    std::mutex lock;  // leaf: guards next and stop
    std::condition_variable wake;
    std::shared_ptr<Work> next;
    bool stop = false;
};

const plat::gui::DialogTemplate& DlgURLNavi::Template() {
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "実行状態報告";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 9;
        d.cx = 230;
        d.cy = 97;
        d.style = plat::gui::kSysMenu | plat::gui::kMinimizeBox;
        d.controls = {
            {-1, ControlKind::Label, "接続URL：", 7, 20, 37, 12, 0},
            {IDC_NAVI_URL, ControlKind::Label, "", 49, 20, 174, 13,
             plat::gui::kSunken | plat::gui::kVCenter | plat::gui::kNoPrefix},
            {IDC_NAVI_STATUS, ControlKind::Label, "", 7, 37, 217, 29, plat::gui::kSunken | plat::gui::kCenter},
            {IDC_NAVI_POSITION, ControlKind::Label, "", 67, 2, 96, 12, plat::gui::kCenter},
            {IDC_CLOSE_AT_END, ControlKind::CheckBox, "終了したら閉じる", 7, 69, 65, 15, 0},
            {IDCANCEL, ControlKind::PushButton, "中断(&C)", 90, 74, 50, 14, plat::gui::kDefault},
        };
        return d;
    }();
    return t;
}

DlgURLNavi::DlgURLNavi(FavoritesSetup* setup, URLDB* db, plat::gui::Window* parent)
    : plat::gui::Dialog(Template(), parent), m_pSetup(setup), m_pDB(db) {
    OnMessage(WM_NAVI_CONNECT, [this](WPARAM w, LPARAM l) { return OnNaviConnect(w, l); });
    OnMessage(WM_NAVI_STATUS, [this](WPARAM w, LPARAM l) { return OnNaviStatus(w, l); });
    OnMessage(WM_AUTOCOLLECT, [this](WPARAM w, LPARAM l) { return OnAutoCollect(w, l); });
    OnMessage(WM_NAVI_DONE, [this](WPARAM, LPARAM) {
        OnWorkerEnded();
        return LRESULT(0);
    });
}

DlgURLNavi::~DlgURLNavi() {
    ReleaseWork();
    StopWorker();
}

// ------------------------------------------------------------------ targets

void DlgURLNavi::SetTarget(const std::string& url, const std::string& comment, int genre) {
    m_arTargets.assign(1, url);
    m_bResultTargets = FALSE;
    m_nIndex = 0;
    m_nCount = 1;
    m_bContinue = TRUE;
    m_tIfModifiedSince = 0;
    m_strComment = comment;
    m_nGenre = genre;
}

void DlgURLNavi::SetResultTargets() {
    std::vector<std::string> urls;
    {
        URLDB::Guard guard;
        const int count = m_pDB->GetResultCount();
        urls.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
        for (int i = 0; i < count; ++i) {
            if (const URLInfo* record = m_pDB->GetResultAt(i)) urls.push_back(record->GetURL());
        }
    }
    m_arTargets = std::move(urls);
    m_bResultTargets = TRUE;
    m_nIndex = 0;
    m_nCount = static_cast<unsigned int>(m_arTargets.size());
    m_bContinue = TRUE;
    m_tIfModifiedSince = 0;
}

void DlgURLNavi::SetAutoCollect() { m_bAutomatic = TRUE; }

void DlgURLNavi::SetTargets(const std::vector<std::string>& urls) {
    m_arTargets = urls;
    m_bResultTargets = FALSE;
    m_nIndex = 0;
    m_nCount = static_cast<unsigned int>(m_arTargets.size());
    m_bContinue = TRUE;
    m_tIfModifiedSince = 0;
}

BOOL DlgURLNavi::GetNext(std::string& url, std::time_t& ifModifiedSince, int& encodingKind) {
    ifModifiedSince = 0;
    const BOOL collectNoBody = m_bResultTargets ? m_pSetup->GetCollectNoBody() : FALSE;
    while (m_nIndex < m_nCount && m_nIndex < m_arTargets.size()) {
        const std::string target = m_arTargets[m_nIndex];
        ++m_nIndex;
        if (!m_bResultTargets) {
            url = target;
            encodingKind = 0;
            return TRUE;
        }
        {
            URLDB::Guard guard;
            if (const URLInfo* record = m_pDB->FindURL(target)) {
                url = target;
                encodingKind = record->GetEncodingKind();
                const int status = record->GetStatus();
                if ((record->GetBodySize() != 0 || collectNoBody) && (status == 200 || status == 304)) {
                    ifModifiedSince = record->GetNormalTime();
                }
                return TRUE;
            }
        }
        // Deleted since the run began: collecting it would bring it back.
        WriteLog(3, "DlgURLNavi::GetNext 削除されたURLは収集しません。(%s)", target.c_str());
    }
    return FALSE;
}

// ------------------------------------------------------------------ fetcher

std::unique_ptr<WebClient> DlgURLNavi::MakeWebClient(const std::string& agent, int timeoutSeconds, DWORD context,
                                                     DWORD accessType, const std::string& proxy,
                                                     const std::string& bypass) {
    return std::unique_ptr<WebClient>(new WebClient(agent, timeoutSeconds, context, accessType, proxy, bypass));
}

bool DlgURLNavi::StartWorker(std::function<void()> body) {
    plat::Thread thread;
    if (!thread.Start(std::move(body))) return false;
    thread.Detach();
    return true;
}

WebClient* DlgURLNavi::ConnectSession(FavoritesSetup* setup, const std::string& url) {
    ReleaseWork();
    WriteLog(3, "DlgURLNavi::ConnectSession Connect Start(%s)", url.c_str());
    auto work = std::make_shared<Work>(GetId());
    try {
        const int timeout = setup->GetConnectionTimeout();
        if (setup->GetUseProxy()) {
            const std::string proxy = setup->GetProxyIP() + ":" + setup->GetProxyPort();
            work->fetcher = MakeWebClient(kAgent, timeout, 1, plat::INTERNET_OPEN_TYPE_PROXY, proxy,
                                          setup->GetProxyBypass());
            WriteLog(4, "DlgURLNavi::ConnectSession Connect End of use Proxy");
        } else {
            work->fetcher = MakeWebClient(kAgent, timeout, 1, plat::INTERNET_OPEN_TYPE_DIRECT, std::string(),
                                          std::string());
            WriteLog(4, "DlgURLNavi::ConnectSession Connect End of noProxy");
        }
    } catch (const std::exception& e) {
        WriteLog(1, "DlgURLNavi::ConnectSession (%s)の接続を準備できませんでした。(%s)", url.c_str(), e.what());
        return nullptr;
    }
    if (!work->fetcher) return nullptr;
    // One cache for the run: the next page of a server goes out on the
    // connection the last one left open.
    if (!m_pConnections) {
        try {
            m_pConnections = std::make_shared<plat::HttpConnectionCache>();
        } catch (const std::exception& e) {
            WriteLog(2, "DlgURLNavi::ConnectSession 接続を使い回せません。(%s)", e.what());
        }
    }
    work->fetcher->SetConnectionCache(m_pConnections);
    m_pWork = std::move(work);
    return m_pWork->fetcher.get();
}

void DlgURLNavi::SetRunning(BOOL running) {
    if (m_pWork) m_pWork->running.store(running, std::memory_order_release);
}

BOOL DlgURLNavi::IsRunning() const {
    return m_pWork && m_pWork->running.load(std::memory_order_acquire);
}

void DlgURLNavi::ReleaseWork() {
    if (!m_pWork) return;
    if (m_pWork->running.load(std::memory_order_acquire)) {
        // Only when the dialog is torn down from outside during a fetch (the
        // event loops ended at session end): the worker keeps the fetcher
        // alive and ends on its own.
        m_pWork->fetcher->Cancel();
        WriteLog(2, "DlgURLNavi 収集中のまま終了します。(%s)", m_pWork->url.c_str());
    }
    m_pWork.reset();
}

void DlgURLNavi::NaviExecution(const std::shared_ptr<Work>& work) {
    work->fetcher->Get(work->setup, work->db, work->url, work->ifModifiedSince, work->encodingKind, work->automatic,
                       work->comment, work->genre);
    work->running.store(FALSE, std::memory_order_release);
    // Wakes the dialog at once instead of at the next tick.
    work->PostNotifyMessage(WM_NAVI_DONE, 0, 0);
}

void DlgURLNavi::WorkerLoop(const std::shared_ptr<Runner>& runner) {
    for (;;) {
        std::shared_ptr<Work> work;
        {
            std::unique_lock<std::mutex> lock(runner->lock);
            runner->wake.wait(lock, [&] { return runner->next || runner->stop; });
            work = std::move(runner->next);
            if (runner->stop) break;
        }
        NaviExecution(work);
    }
    g_liveWorkers.fetch_sub(1, std::memory_order_acq_rel);
}

bool DlgURLNavi::HandToWorker() {
    if (!m_pRunner) {
        std::shared_ptr<Runner> runner;
        try {
            runner = std::make_shared<Runner>();
        } catch (const std::bad_alloc&) {
            return false;
        }
        g_liveWorkers.fetch_add(1, std::memory_order_acq_rel);
        if (!StartWorker([runner] { WorkerLoop(runner); })) {
            // Without this the program would wait for a worker that never ends.
            g_liveWorkers.fetch_sub(1, std::memory_order_acq_rel);
            return false;
        }
        m_pRunner = std::move(runner);
    }
    {
        std::lock_guard<std::mutex> lock(m_pRunner->lock);
        m_pRunner->next = m_pWork;
    }
    m_pRunner->wake.notify_one();
    return true;
}

void DlgURLNavi::StopWorker() {
    if (!m_pRunner) return;
    {
        std::lock_guard<std::mutex> lock(m_pRunner->lock);
        m_pRunner->stop = true;
    }
    m_pRunner->wake.notify_one();
    m_pRunner.reset();
}

// ------------------------------------------------------------------ handlers

BOOL DlgURLNavi::OnInitDialog() {
    plat::gui::Dialog::OnInitDialog();
    CheckDlgButton(IDC_CLOSE_AT_END, m_pSetup->GetCloseDialogUrlNavi() != FALSE);
    return TRUE;
}

void DlgURLNavi::OnShowWindow() {
    plat::gui::Dialog::OnShowWindow();
    if (m_bAutomatic) {
        SetDlgItemText(IDC_NAVI_URL, "自動収集用URL検索中");
        SetDlgItemText(IDC_NAVI_STATUS, "ちょっと待ってね！");
        PostMessage(WM_AUTOCOLLECT, 0, 0);
        return;
    }
    StartFirstOrNothing();
}

void DlgURLNavi::StartFirstOrNothing() {
    if (GetNext(m_strCurrentURL, m_tIfModifiedSince, m_nEncodingKind)) {
        PostMessage(WM_NAVI_CONNECT, 0, 0);
        return;
    }
    SetDlgItemText(IDC_NAVI_URL, "更新対象なし");
    SetDlgItemText(IDC_NAVI_STATUS, "更新対象のURLが存在しません。");
    // The texts stay up for a while; the GUI thread keeps serving meanwhile.
    m_bNothingDue = TRUE;
    SetTimer(kNothingDueTimer, static_cast<UINT>(m_nNothingDueDelayMs > 0 ? m_nNothingDueDelayMs : 0));
}

LRESULT DlgURLNavi::OnAutoCollect(WPARAM, LPARAM) {
    m_pDB->AutoCollectRequest(m_pSetup);
    SetResultTargets();
    StartFirstOrNothing();
    return 0;
}

LRESULT DlgURLNavi::OnNaviConnect(WPARAM, LPARAM) {
    PaceRepaint();
    SetDlgItemText(IDC_NAVI_URL, m_strCurrentURL);
    char position[64];
    std::snprintf(position, sizeof position, "URL( %d / %d )", static_cast<int>(m_nIndex), static_cast<int>(m_nCount));
    SetDlgItemText(IDC_NAVI_POSITION, position);
    SetDlgItemText(IDCANCEL, "中断(&C)");

    m_bTargetOpen = TRUE;
    WebClient* fetcher = ConnectSession(m_pSetup, m_strCurrentURL);
    // One tick for the whole run, not one per URL.
    if (!m_bTicking) m_bTicking = SetTimer(IDT_NAVI, kNaviTickMs) ? TRUE : FALSE;
    if (!fetcher) {
        RecordConnectFailure();
        m_strComment.clear();
        PostMessage(WM_NAVI_DONE, 0, 0);
        return 0;
    }
    Work& work = *m_pWork;
    work.setup = m_pSetup;
    work.db = m_pDB;
    work.url = m_strCurrentURL;
    work.ifModifiedSince = m_tIfModifiedSince;
    work.encodingKind = m_nEncodingKind;
    work.automatic = m_bAutomatic;
    work.comment = m_strComment;
    work.genre = m_nGenre;
    // The comment belongs to the registered URL only.
    m_strComment.clear();
    fetcher->SetNotifyWindow(&work, WM_NAVI_STATUS);
    SetRunning(TRUE);
    if (!HandToWorker()) {
        // Without this the dialog would wait for a fetch that never ends.
        SetRunning(FALSE);
        WriteLog(1, "DlgURLNavi::OnNaviConnect (%s)の収集スレッドを開始できませんでした。", m_strCurrentURL.c_str());
        PostMessage(WM_NAVI_DONE, 0, 0);
        return 0;
    }
    SetDlgItemText(IDC_NAVI_STATUS, "ＵＲＬへの接続完了");
    return 0;
}

void DlgURLNavi::RecordConnectFailure() {
    try {
        m_pDB->Add(WEBCLIENT_NO_CONNECTION, m_pSetup->GetCollectNoBody(), m_strCurrentURL, std::string(),
                   std::string(), std::string(), m_strComment, m_nGenre);
    } catch (const std::exception&) {
        WriteLog(1, "DlgURLNavi (%s)の結果を記録できませんでした。", m_strCurrentURL.c_str());
    }
    SetDlgItemText(IDC_NAVI_STATUS, WebClient::ResultTextFor(WEBCLIENT_NO_CONNECTION));
}

LRESULT DlgURLNavi::OnNaviStatus(WPARAM, LPARAM) {
    // A message of an earlier worker (its end already handled) finds the
    // next one's work here: it shows that one's text, which is current.
    if (!m_pWork || !m_pWork->fetcher) return 0;
    PaceRepaint();
    m_pWork->TakeStatus();
    SetDlgItemText(IDC_NAVI_STATUS, m_pWork->fetcher->GetStatusText());
    return 0;
}

void DlgURLNavi::OnTimer(UINT id) {
    if (id == kShowTimer) {
        ReleaseRepaint();
        return;
    }
    if (id == kNothingDueTimer) {
        KillTimer(kNothingDueTimer);
        EndDialog(IDOK);
        return;
    }
    // The newest status text of a fetch in progress, which may have been left
    // to the tick.
    if (IsRunning()) {
        OnNaviStatus(0, 0);
        return;
    }
    OnWorkerEnded();
}

void DlgURLNavi::OnWorkerEnded() {
    if (!m_bTargetOpen || IsRunning()) return;
    m_bTargetOpen = FALSE;
    PaceRepaint();
    SetDlgItemText(IDCANCEL, "終了");
    SetDefID(IDCANCEL);
    if (auto* button = Item<plat::gui::PushButton>(IDCANCEL)) button->setDefault(true);
    SetDlgItemText(IDC_NAVI_STATUS, "処理は終了しました。");
    ReleaseWork();

    const BOOL closeAtEnd = IsDlgButtonChecked(IDC_CLOSE_AT_END) ? TRUE : FALSE;
    if (m_bContinue && m_nIndex < m_nCount && GetNext(m_strCurrentURL, m_tIfModifiedSince, m_nEncodingKind)) {
        PostMessage(WM_NAVI_CONNECT, 0, 0);
    } else {
        KillTimer(IDT_NAVI);
        m_bTicking = FALSE;
        StopWorker();
        if (closeAtEnd) EndDialog(0);
    }
    m_pSetup->SetCloseDialogUrlNavi(closeAtEnd);
}

void DlgURLNavi::OnCancel() {
    // The wait stands for a pause in which the dialog took no input: it ends
    // with IDOK and stores nothing.
    if (m_bNothingDue) return;
    if (IsRunning()) {
        m_bContinue = FALSE;
        m_pWork->fetcher->Cancel();
        SetDlgItemText(IDCANCEL, "中断処理中");
        return;
    }
    m_pSetup->SetCloseDialogUrlNavi(IsDlgButtonChecked(IDC_CLOSE_AT_END) ? TRUE : FALSE);
    plat::gui::Dialog::OnCancel();
}

void DlgURLNavi::StopRun() {
    m_bContinue = FALSE;
    m_bTargetOpen = FALSE;
    KillTimer(IDT_NAVI);
    m_bTicking = FALSE;
    ReleaseWork();
    StopWorker();
}

void DlgURLNavi::OnDestroy() {
    ReleaseRepaint();
    plat::gui::Dialog::OnDestroy();
    if (m_pWork) {
        KillTimer(IDT_NAVI);
        ReleaseWork();
    }
    StopWorker();
}

void DlgURLNavi::PaceRepaint() {
    QWidget* window = Widget();
    if (!window || m_bRepaintHeld) return;
    const std::int64_t now = NowMs();
    if (now - m_nLastRepaintMs >= kShowEveryMs) {
        // Shown at once; what follows soon after waits for the timer.
        m_nLastRepaintMs = now;
        return;
    }
    window->setUpdatesEnabled(false);
    m_bRepaintHeld = TRUE;
    SetTimer(kShowTimer, static_cast<UINT>(kShowEveryMs - (now - m_nLastRepaintMs)));
}

void DlgURLNavi::ReleaseRepaint() {
    if (!m_bRepaintHeld) return;
    KillTimer(kShowTimer);
    m_bRepaintHeld = FALSE;
    m_nLastRepaintMs = NowMs();
    QWidget* window = Widget();
    if (!window) return;
    window->setUpdatesEnabled(true);
    // Repaints the whole window with the newest texts now, not by a request
    // to Qt: a paint requested before the hold and due during it was dropped
    // with the window's changed parts kept, and Qt asks for no further paint
    // while parts are kept (the window would show these texts until an
    // outside event, a click, painted it).
    window->repaint();
}

BOOL DlgURLNavi::OnHelpInfo(int controlId) {
    if (controlId > 0 && controlId != 9) {
        plat::gui::AppHelp(0x20000 + IDD, plat::gui::HELP_CONTEXT);
        return TRUE;
    }
    return plat::gui::Dialog::OnHelpInfo(controlId);
}
