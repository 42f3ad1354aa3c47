// The progress dialog of a collection run ("実行状態報告"): collects its
// targets one after the other, each with its own WebClient on the run's one
// worker thread (the fetchers share the run's connections), shows the URL,
// the position and the fetcher's status, lets the user stop the run and
// closes by itself at the end when asked to.
//
// Three ways in: one URL just registered (SetTarget), the database's result
// list (SetResultTargets), or an automatic run (SetAutoCollect: the due URLs
// are selected when the dialog shows). Then DoModal: 0 when the dialog closed
// itself after the last URL, IDOK when there was nothing to collect,
// IDCANCEL when the user closed it.
//
// Threads: every handler runs on the GUI thread; the run's worker runs
// WebClient::Get for one target at a time, handed to it by the dialog. It
// gets its own copy of everything it needs (the fetcher, URL, times,
// comment, genre) and reaches the dialog only by its window handle (its
// status texts and its end posted; one status message at most is queued,
// and the dialog shows the newest text), so it never touches the dialog
// object and never waits for the GUI thread. The running mark is atomic: set
// before the target is handed over, cleared by the worker as its last act on
// the fetcher. The dialog learns the end from the posted WM_NAVI_DONE at
// once, or from the IDT_NAVI tick, and stops the worker when the run ends.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WebClient.h"
#include "platform/gui/dialog.h"
#include "platform/types.h"

class FavoritesSetup;
class URLDB;

// Private messages of the collection run. WM_AUTOCOLLECT also asks the main
// window for a scheduled run.
enum : UINT {
    WM_NAVI_CONNECT = 0x2400,
    WM_NAVI_STATUS = 0x2401,
    WM_NAVI_DONE = 0x2402,  // the worker has ended (posted, handled like a tick)
    WM_AUTOCOLLECT = 0x2C00,
};
enum : UINT { IDT_NAVI = 1637 };

class DlgURLNavi : public plat::gui::Dialog {
public:
    enum : UINT { IDD = 1335 };
    enum : int {
        IDC_CLOSE_AT_END = 1082,  // "終了したら閉じる"
        IDC_NAVI_URL = 1211,
        IDC_NAVI_STATUS = 1212,
        IDC_NAVI_POSITION = 1213,
    };
    static const plat::gui::DialogTemplate& Template();

    DlgURLNavi(FavoritesSetup* setup, URLDB* db, plat::gui::Window* parent = nullptr);
    ~DlgURLNavi() override;

    void SetTarget(const std::string& url, const std::string& comment, int genre);
    // The result list as it stands now: its URLs are taken here, and each
    // record is looked up again when its turn comes (a record deleted in the
    // meantime is skipped, never collected back into the database).
    void SetResultTargets();
    void SetAutoCollect();
    // Ends the run at once while its window stays: a fetch in progress is
    // cancelled and the worker told to end after it; no further target is
    // started, and the worker's last message finds nothing to do. For the
    // program's end when the run's modal loop cannot unwind first (the
    // display went away under it).
    void StopRun();
    void SetTargets(const std::vector<std::string>& urls);

    // The next target; TRUE (and the index advanced) when one is left.
    BOOL GetNext(std::string& url, std::time_t& ifModifiedSince, int& encodingKind);
    // The fetcher of url, kept as the current one; null (logged) when it
    // could not be made.
    WebClient* ConnectSession(FavoritesSetup* setup, const std::string& url);
    void SetRunning(BOOL running);
    BOOL IsRunning() const;
    // Workers of every run that have not ended yet, also those a dialog torn
    // down from outside left to end alone (the program waits for them before
    // it frees the settings and the database).
    static int GetLiveWorkerCount();

    BOOL OnInitDialog() override;
    void OnShowWindow() override;
    void OnCancel() override;
    // The close box and Alt+F4 do nothing: only button 2 or the end of the
    // run closes the dialog.
    void OnClose() override {}
    void OnDestroy() override;
    void OnTimer(UINT id) override;
    BOOL OnHelpInfo(int controlId) override;

protected:
    // Seams for tests: the fetcher's construction and the worker's start.
    virtual std::unique_ptr<WebClient> MakeWebClient(const std::string& agent, int timeoutSeconds, DWORD context,
                                                     DWORD accessType, const std::string& proxy,
                                                     const std::string& bypass);
    virtual bool StartWorker(std::function<void()> body);
    // How long "更新対象なし" stays up before the dialog ends with IDOK.
    int m_nNothingDueDelayMs = 3000;

private:
    struct Work;
    struct Runner;
    static void NaviExecution(const std::shared_ptr<Work>& work);
    static void WorkerLoop(const std::shared_ptr<Runner>& runner);
    // Hands the current work to the run's worker, starting one when there is
    // none; false (nothing handed) when it cannot start.
    bool HandToWorker();
    // Lets the run's worker end once its fetch in progress, if any, is done.
    void StopWorker();

    LRESULT OnNaviConnect(WPARAM, LPARAM);
    LRESULT OnNaviStatus(WPARAM, LPARAM);
    LRESULT OnAutoCollect(WPARAM, LPARAM);
    // The worker's end, from the tick or from WM_NAVI_DONE.
    void OnWorkerEnded();
    // Connects to the next target, or shows that there is none.
    void StartFirstOrNothing();
    void RecordConnectFailure();
    // Lets go of the current fetcher; a worker still running is told to stop
    // and keeps the fetcher until it ends.
    void ReleaseWork();
    // Called before the labels change: a change soon after the last one shown
    // holds the window's painting back until a short timer shows the newest
    // texts at once, so a fast run does not spend itself on painting texts
    // nobody could read. The texts themselves are always current.
    void PaceRepaint();
    void ReleaseRepaint();

    FavoritesSetup* m_pSetup;
    URLDB* m_pDB;
    std::shared_ptr<Work> m_pWork;
    std::shared_ptr<Runner> m_pRunner;
    std::shared_ptr<plat::HttpConnectionCache> m_pConnections;  // null when none could be made
    std::string m_strComment;
    std::string m_strCurrentURL;
    std::vector<std::string> m_arTargets;
    BOOL m_bResultTargets = FALSE;  // targets are records of the database
    unsigned int m_nIndex = 0;
    unsigned int m_nCount = 0;
    int m_nEncodingKind = 0;
    int m_nGenre = 0;
    BOOL m_bContinue = TRUE;
    BOOL m_bAutomatic = FALSE;
    BOOL m_bTargetOpen = FALSE;  // a target was started and its end not yet handled
    BOOL m_bNothingDue = FALSE;  // "更新対象なし" is up; the timer ends the dialog
    BOOL m_bTicking = FALSE;  // IDT_NAVI runs (from the first target to the run's end)
    BOOL m_bRepaintHeld = FALSE;
    std::int64_t m_nLastRepaintMs = 0;
    std::time_t m_tIfModifiedSince = 0;
};
