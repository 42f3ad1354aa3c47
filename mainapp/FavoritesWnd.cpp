#include "FavoritesWnd.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <thread>

#include "DBFileControl.h"
#include "DlgURLNavi.h"
#include "DlgWelcome.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "RunSave.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VTLServer.h"
#include "VanteloResources.h"
#include "WebPager.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui/app.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/message_box.h"
#include "platform/sysinfo.h"
#include "platform/window_seams.h"

namespace {
const UINT kScheduleMs = 10000;
// Re-tries the close of a forced end while its dialogs unwind.
const UINT kCloseRetryTimer = 1641;
const UINT kCloseRetryMs = 50;

std::int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

CFavoritesWnd::CFavoritesWnd() {
    OnMessage(WM_STARTUP, [this](WPARAM w, LPARAM l) { return OnStartup(w, l); });
    OnMessage(WM_INITIALSETUP, [this](WPARAM w, LPARAM l) { return OnInitialSetup(w, l); });
    OnMessage(WM_AUTOCOLLECT, [this](WPARAM w, LPARAM l) { return OnAutoCollect(w, l); });
    OnMessage(WM_ENDSESSION, [this](WPARAM w, LPARAM l) { return OnEndSession(w, l); });
}

CFavoritesWnd::~CFavoritesWnd() {
    // The end is over: a later box (of another window in the same process)
    // is shown again.
    plat::gui::ResumeQuestions();
    WriteLog(4, "CFavoritesWnd::~CFavoritesWnd 終了処理が実行されました。");
}

// ------------------------------------------------------------------ start-up

int CFavoritesWnd::OnCreate() {
    m_hTrayIcon = LoadTrayIcon();
    AddTrayIcon();
    PostMessage(WM_STARTUP, 0, 0);
    URLInfo::m_bUseDBFile = TRUE;
    return 0;
}

void CFavoritesWnd::AddTrayIcon() {
    const BOOL shown = NotifyIcon(NIM_ADD, m_hTrayIcon, plat::ApplicationTitle());
    if (plat::gui::TrayIcon* tray = GetTrayIcon()) {
        // Trays that report no right click show this menu themselves.
        if (tray->IsActivateOnly()) tray->SetContextMenu([this](plat::gui::Menu* menu) { FillTrayMenu(menu); });
    }
    if (!shown && !m_bTrayMissing) {
        m_bTrayMissing = TRUE;
        WriteLog(2, "CFavoritesWnd::AddTrayIcon 通知領域が見つかりません。アイコンを表示できません。");
    } else if (shown && m_bTrayMissing) {
        m_bTrayMissing = FALSE;
        WriteLog(3, "CFavoritesWnd::AddTrayIcon 通知領域にアイコンを表示しました。");
    }
}

void CFavoritesWnd::RepairTrayIcon() {
    if (NotifyIcon(NIM_MODIFY, m_hTrayIcon, plat::ApplicationTitle())) return;
    NotifyIcon(NIM_DELETE, m_hTrayIcon, std::string());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    AddTrayIcon();
}

DlgWelcome* CFavoritesWnd::MakeWelcomeDialog() { return new DlgWelcome(nullptr); }

LRESULT CFavoritesWnd::OnStartup(WPARAM, LPARAM) {
    if (m_end >= EndKind::Signal) {
        // Ended before it began (SIGTERM right after the window was made):
        // nothing was loaded, so nothing is started.
        SaveAndClose();
        return 0;
    }
    DlgWelcome* dialog = MakeWelcomeDialog();
    m_pDlgWelcome = dialog;
    dialog->DoModal();
    const BOOL ready = dialog->IsReady();
    TakeOverStart(dialog);
    delete dialog;

    if (m_end >= EndKind::Signal) {
        // Asked for meanwhile; the start has ended at once.
        SaveAndClose();
        return 0;
    }
    m_phase = Phase::Running;
    if (ready && m_end == EndKind::None) {
        PostMessage(WM_INITIALSETUP, 0, 0);
        SetTimer(IDT_SCHEDULE, kScheduleMs);
    } else {
        // A start-up that did not finish, or an exit asked for meanwhile:
        // the close takes it over.
        m_end = EndKind::None;
        PostMessage(WM_CLOSE, 0, 0);
    }
    return 0;
}

void CFavoritesWnd::TakeOverStart(DlgWelcome* dialog) {
    m_pURLDB = dialog->GetURLDB();
    m_pSetup = dialog->GetSetup();
    m_pFile = dialog->GetFile();
    m_pServer = dialog->GetServer();
    m_pDlgWelcome = nullptr;
    // Only records that the start took in are saved: a start cut short
    // before (an end during its question, a loader that could not start, the
    // abnormal state) must not save an empty or partial database over the
    // files it left as they were.
    m_bLoaded = dialog->IsDatabaseLoaded();
    // A start that an end cut short before its load changes no file: the
    // settings are not written back either.
    if (!m_bLoaded && m_end >= EndKind::Signal && m_pSetup) m_pSetup->ForgetFile();
    // Nothing of this run is to be saved: an end cut short is a good one.
    if (!m_bLoaded) plat::gui::NoteEndSaved(false);
}

LRESULT CFavoritesWnd::OnInitialSetup(WPARAM, LPARAM) {
    InitialSetup();
    // A window asked for during the start-up opens now, behind the guard as
    // any other (a first-run wizard has ended by now).
    const UINT command = m_nStartupCommand;
    m_nStartupCommand = 0;
    if (command != 0) PostMessage(WM_COMMAND, command, 0);
    return 0;
}

void CFavoritesWnd::InitialSetup() {
    if (!ActivateOpenDialog()) return;
    if (!m_pFile || !m_pSetup || !m_pURLDB) return;
    if (plat::PathExists(m_pFile->GetConfigPath())) return;
    RunFirstRunWizard();
    // Whatever the wizard did, the top pages show what it set.
    WebPager::WriteTopFrame(m_pSetup);
    WebPager::WriteTopPage(m_pSetup, m_pURLDB);
}

// ------------------------------------------------------------------ the guard

plat::gui::Window* CFavoritesWnd::GetOpenDialog() const {
    plat::gui::Window* const open[] = {m_pDlgBeginner, m_pDlgURLFind, m_pDlgURLInput, m_pDlgConfirm,
                                       m_pDlgURLNavi,  m_pDlgAbout,   m_pListFrame,   m_pDlgFavorites,
                                       m_pDlgSetting};
    for (plat::gui::Window* window : open) {
        if (window) return window;
    }
    return nullptr;
}

BOOL CFavoritesWnd::IsBusy() const {
    return m_bQuestion || m_pDlgWelcome || m_pFileDialog || GetOpenDialog() ? TRUE : FALSE;
}

CFavoritesWnd::Phase CFavoritesWnd::GetPhase() const {
    if (m_phase == Phase::Starting && m_pDlgWelcome && m_pDlgWelcome->IsAsking()) return Phase::AskingAtStart;
    return m_phase;
}

BOOL CFavoritesWnd::ActivateOpenDialog() {
    if (m_phase != Phase::Running || m_pDlgWelcome || IsEnding()) return FALSE;
    if (m_bQuestion) return FALSE;
    plat::gui::Window* open = GetOpenDialog();
    if (!open) return TRUE;
    open->BringToFront();
    return FALSE;
}

int CFavoritesWnd::RunModal(plat::gui::Dialog*& member, plat::gui::Dialog* dialog) {
    member = dialog;
    const int result = dialog->DoModal();
    member = nullptr;
    delete dialog;
    return result;
}

BOOL CFavoritesWnd::HasModalOpen() const {
    return m_pDlgBeginner || m_pDlgURLFind || m_pDlgURLInput || m_pDlgConfirm || m_pDlgURLNavi || m_pDlgAbout ||
                   m_pDlgFavorites || m_pDlgSetting || m_pFileDialog || m_pDlgWelcome || m_bQuestion
               ? TRUE
               : FALSE;
}

// ------------------------------------------------------------------ commands

BOOL CFavoritesWnd::OnCommand(int id, UINT) {
    const UINT command = static_cast<UINT>(id);
    if (m_pDlgWelcome && (command == ID_URLFIND || command == ID_URLINPUT || command == ID_URLLIST)) {
        // The link-count server answers before the splash has ended: a page
        // link clicked meanwhile must not be lost. Kept until the start-up is
        // done; dropped when it does not finish.
        m_nStartupCommand = command;
        return TRUE;
    }
    switch (command) {
    case ID_EXIT:
        OnExit();
        return TRUE;
    case ID_TOPPAGE:
        OnTopPage();
        return TRUE;
    case ID_URLFIND:
        URLFind();
        return TRUE;
    case ID_URLINPUT:
        URLInput();
        return TRUE;
    case ID_URLLIST:
        URLList();
        return TRUE;
    case ID_SETTING:
        OnSetup();
        return TRUE;
    default:
        break;
    }
    if (command >= ID_FAVORITE_FIRST && command <= ID_FAVORITE_LAST) {
        OnFavoriteURL(command);
    } else if (command >= ID_EVERYUSE_FIRST && command <= ID_EVERYUSE_LAST) {
        OnEveryuseURL(command);
    } else if (command >= ID_SETUPMENU_FIRST && command <= ID_SETUPMENU_LAST) {
        OnSetupMenu(command);
    } else if (command >= ID_GENRE_FIRST && command <= ID_GENRE_LAST) {
        OnGenreURL(command);
    } else {
        return FALSE;
    }
    return TRUE;
}

void CFavoritesWnd::OnExit() {
    if (ActivateOpenDialog()) PostMessage(WM_CLOSE, 0, 0);
}

// ------------------------------------------------------------------ schedule

void CFavoritesWnd::OnTimer(UINT id) {
    if (id == IDT_SCHEDULE) {
        if (m_pSetup && !IsEnding() && m_pSetup->GetAutoCollect() && !IsBusy() &&
            m_pSetup->GetNextCollectTime() < plat::NowSeconds()) {
            m_pSetup->SetRemainderTime(0);
            PostMessage(WM_AUTOCOLLECT, 0, 0);
        }
        RepairTrayIcon();
        URLInfo::CompactBodyStoreIfNeeded();
    } else if (id == kCloseRetryTimer) {
        KillTimer(kCloseRetryTimer);
        OnClose();
        return;
    }
    CTrayWnd::OnTimer(id);
}

DlgURLNavi* CFavoritesWnd::MakeCollectionDialog() { return new DlgURLNavi(m_pSetup, m_pURLDB, this); }

LRESULT CFavoritesWnd::OnAutoCollect(WPARAM, LPARAM) {
    if (!m_pSetup || !m_pURLDB) return 0;
    if (!ActivateOpenDialog()) return 0;
    DlgURLNavi* dialog = MakeCollectionDialog();
    m_pDlgURLNavi = dialog;
    WriteLog(4, "CFavoritesWnd::OnAutoCollect URL自動(手動)収集処理を開始する。");
    dialog->SetAutoCollect();
    dialog->DoModal();
    m_pURLDB->SetPeriods(m_pSetup->GetEveryuseLastAccess(), m_pSetup->GetGenreLastAccess(),
                         m_pSetup->GetEveryuseItems());
    m_pURLDB->UpdateLists(nullptr);
    m_pDlgURLNavi = nullptr;
    delete dialog;
    WriteLog(3, "CFavoritesWnd::OnAutoCollect URL自動(手動)収集処理を終了する。");
    return 0;
}

// ------------------------------------------------------------------ save

bool CFavoritesWnd::GetFreeSpaceKB(const std::string& folder, std::uint64_t* kilobytes) {
    std::uint64_t bytes = 0;
    if (!plat::GetFreeDiskSpace(folder, &bytes)) return false;
    *kilobytes = bytes / 1024;
    return true;
}

BOOL CFavoritesWnd::HasRoomToSave(std::uint64_t* needKB) {
    std::uint64_t need = static_cast<std::uint64_t>(m_pURLDB->GetTotalSize()) >> 10;
    need += need / 10;
    *needKB = need;
    const std::string folder = plat::DirName(m_pFile->GetURLDBPath());
    std::uint64_t freeKB = 0;
    // Space that cannot be measured is not a reason to lose the data: the
    // save itself finds a full disk and asks again.
    return !GetFreeSpaceKB(folder.empty() ? "." : folder, &freeKB) || freeKB > need ? TRUE : FALSE;
}

BOOL CFavoritesWnd::Save() {
    if (!m_bLoaded) {
        WriteLog(4, "CFavoritesWnd::Save ２回目が呼び出されました。");
        return TRUE;
    }
    if (m_phase == Phase::Saving) {
        // An end request while this save's question was up: the running save
        // answers it and ends the program; a second one inside it would free
        // the window under the first.
        WriteLog(4, "CFavoritesWnd::Save 保存中に呼び出されました。");
        return TRUE;
    }
    return SaveLoaded();
}

BOOL CFavoritesWnd::SaveLoaded() {
    WriteLog(4, "CFavoritesWnd::Save アプリケーションの終了又はOnQueryEndSessionが指定されました。");
    if (!m_pURLDB || !m_pFile) {
        // Start-up ended before the database existed: nothing to save.
        m_bLoaded = FALSE;
        RunSave::Settled();
        if (m_pSetup) m_pSetup->Save();
        return TRUE;
    }

    SaveMark saving(this);

    // While the program ends (a signal, or an end request that closed one of
    // the questions below) nobody can answer a question and nobody can stay:
    // what can be saved is saved, with one try.
    const auto asking = [this] { return m_end < EndKind::Signal; };
    BOOL write = TRUE;
    std::uint64_t need = 0;
    if (!HasRoomToSave(&need)) {
        if (asking()) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "現在必要としている空き容量は、[約%" PRIu64
                          "KB]です。Diskの空き容量が足りません。\nアプリケーションの終了を中断するならば「はい」を指定してください。\n「いいえ」を指定すると保持しているデータを破棄して終了します。",
                          need);
            const int answer = plat::MessageBox(text, "空き容量不足", MB_YESNO);
            if (asking()) {
                if (answer == IDYES) return FALSE;
                write = FALSE;
            }
        }
        if (write) WriteLog(3, "CFavoritesWnd::Save 空き容量が不足していますが、終了するので保存を試みます。");
    }
    // The program ends now (nobody stays any more): the server takes in
    // nothing after this, and what it is serving is finished or refused
    // before the file is written, so every request it answered is in the
    // file. The save on demand leaves it serving.
    StopServer();
    if (!write) {
        WriteLog(3, "CFavoritesWnd::Save データの保存せず終了しました。");
    } else {
        for (;;) {
            BOOL saved = FALSE;
            try {
                RunSave::Write writing;
                saved = m_pFile->Save(m_pFile->GetURLDBPath(), m_pURLDB, m_pSetup);
                // Written: said and settled before the write's scope lets
                // the outside end in, which would save a second time (and
                // rotate the backups once more) or end with "未完了".
                if (saved) {
                    plat::gui::NoteEndSaved(true);
                    writing.Settle();
                }
            } catch (const std::exception& e) {
                WriteLog(1, "CFavoritesWnd::Save %s", e.what());
                saved = FALSE;
            }
            if (saved) {
                WriteLog(3, "CFavoritesWnd::Save データの保存を終了しました。");
                break;
            }
            if (!asking()) {
                WriteLog(3, "CFavoritesWnd::Save データの保存に失敗しました．データを破棄します。");
                break;
            }
            const int answer =
                plat::MessageBox("データの保存に失敗しました。再度保存しますか？\nいいえを選択するとデータは破棄されます。",
                                 "データ保存後に終了", MB_YESNO);
            // An end request that closed the question gets the last try.
            if (answer != IDYES && asking()) {
                WriteLog(3, "CFavoritesWnd::Save データの保存に失敗しました．データを破棄します。");
                break;
            }
        }
    }
    // Saved, or discarded by the user's answer.
    m_bLoaded = FALSE;
    RunSave::Settled();
    if (m_pSetup) m_pSetup->Save();
    return TRUE;
}

// ------------------------------------------------------------------ shut-down

// Every kind of end goes through End(); these handlers only name the kind.

void CFavoritesWnd::OnClose() {
    if (m_bDestroying) return;
    End(EndKind::Exit);
}

BOOL CFavoritesWnd::OnQueryEndSession(LPARAM lParam) {
    if ((lParam & ENDSESSION_CRITICAL) == 0) return End(EndKind::LogOff);
    return End(plat::gui::DisplayGone() ? EndKind::Display : EndKind::Signal);
}

LRESULT CFavoritesWnd::OnEndSession(WPARAM wParam, LPARAM) {
    // The session ends now, whatever the query was answered.
    if (wParam) End(plat::gui::DisplayGone() ? EndKind::Display : EndKind::Signal);
    return 0;
}

BOOL CFavoritesWnd::End(EndKind kind) {
    if (m_bDestroying) return TRUE;
    const Phase phase = GetPhase();
    // A question of the start or of a save may be up: a log-off cannot wait
    // for its answer any more than a signal.
    if (kind == EndKind::LogOff && phase != Phase::Running && phase != Phase::Ending) kind = EndKind::Signal;
    if (kind >= EndKind::Signal && kind > m_end) m_end = kind;
    switch (phase) {
    case Phase::Starting:
    case Phase::AskingAtStart:
        if (kind == EndKind::Exit) {
            // Closed once the start-up dialog has ended.
            if (m_end == EndKind::None) m_end = EndKind::Exit;
            return TRUE;
        }
        EndDuringStartUp(TRUE);
        // The rest follows when the start-up dialog has ended (OnStartup);
        // when the display went, it never ends: its objects are taken now.
        if (kind == EndKind::Display && m_pDlgWelcome) {
            DlgWelcome* dialog = m_pDlgWelcome;
            dialog->EndNow();
            TakeOverStart(dialog);
            SaveAndClose();
        }
        return TRUE;
    case Phase::Saving:
        if (kind == EndKind::Exit) return TRUE;  // the running save closes the window when it is done
        // The end answers the save's question; the running save makes its
        // last try and the program ends once it is done. When the display
        // went, that save never goes on: its last try is made here.
        plat::gui::EndQuestions();
        if (kind == EndKind::Display) {
            if (m_bLoaded && !g_bAbnormalState) SaveLoaded();
            SaveAndClose();
        }
        return TRUE;
    case Phase::Ending:
        // Already on the way out (the dialogs are unwinding).
        if (kind == EndKind::Exit) break;
        if (kind >= EndKind::Signal) plat::gui::EndQuestions();
        // Not saved yet when a save on demand that an end cut short left the
        // exit's save to the WM_CLOSE it posted: with the display gone that
        // never comes, so the save is made here.
        if (kind == EndKind::Display && m_bLoaded) SaveAndClose();
        return TRUE;
    case Phase::Running:
        if (kind >= EndKind::Signal) {
            WriteSystemErrorLog(g_bAbnormalState ? "CFavoritesWnd::OnQueryEndSession 異常終了メッセージを受信しました。"
                                                 : "CFavoritesWnd::OnQueryEndSession Shutdown信号を受信しました。");
            SaveAndClose();
            return TRUE;
        }
        if (kind == EndKind::LogOff) {
            if (!ActivateOpenDialog()) {
                if (!m_bAsking) {
                    m_bAsking = TRUE;
                    if (g_bAbnormalState) {
                        plat::MessageBox("開いているダイアログ等を閉じてください。\n状態が不定なのでデータのセーブはしません。",
                                         "AP異常状態", MB_OK);
                    } else {
                        plat::MessageBox("開いているダイアログ等を閉じてください。", "OS終了要求", MB_OK);
                    }
                    m_bAsking = FALSE;
                }
                return FALSE;
            }
            BOOL result = TRUE;
            if (g_bAbnormalState) {
                WriteSystemErrorLog("CFavoritesWnd::OnQueryEndSession 異常終了メッセージを受信しました。");
            } else {
                WriteSystemErrorLog("CFavoritesWnd::OnQueryEndSession Shutdown信号を受信しました。");
                result = Save();
            }
            if (result) PostMessage(WM_CLOSE, 0, 0);
            return result;
        }
        // The exit.
        if (!ActivateOpenDialog()) return FALSE;
        if (!g_bAbnormalState && !Save()) return FALSE;
        // An end that came during the save's question has made it Ending.
        if (m_end < EndKind::Signal) m_phase = Phase::Ending;
        break;
    }
    // Ending, by WM_CLOSE: close as soon as the dialogs have unwound.
    if (HasModalOpen()) {
        // The dialogs were told to end; wait for their modal loops to
        // unwind before the objects they use go.
        if (m_nForcedCloseStartMs == 0) m_nForcedCloseStartMs = MonotonicMs();
        if (MonotonicMs() - m_nForcedCloseStartMs > m_nForcedCloseLimitMs) {
            WriteLog(2, "CFavoritesWnd::OnClose 開いているダイアログが終了しないので終了します。");
            // Ends every event loop; the program's end destroys the window.
            QCoreApplication::exit(0);
            return TRUE;
        }
        CloseDialog(FALSE);
        SetTimer(kCloseRetryTimer, kCloseRetryMs);
        return TRUE;
    }
    // A save on demand that an end cut short leaves the exit's save.
    if (m_bLoaded && !g_bAbnormalState) Save();
    CloseDialog();
    DestroyWindow();
    return TRUE;
}

void CFavoritesWnd::SaveAndClose() {
    // Nobody can be asked any more (the boxes up are closed, and the save's
    // fallbacks do not wait for a click); with nothing to save the data is
    // safe all the same.
    plat::gui::EndQuestions();
    if (m_bLoaded && !g_bAbnormalState) Save();
    if (!m_pURLDB || g_bAbnormalState) plat::gui::NoteEndSaved(false);
    m_phase = Phase::Ending;
    CloseDialog();
    // The display gone, the layer destroys the window: no loop runs to
    // deliver a message.
    if (m_end != EndKind::Display) PostMessage(WM_CLOSE, 0, 0);
}

void CFavoritesWnd::EndDuringStartUp(BOOL bCritical) {
    // Nobody is asked any more (the port's notice and the start's questions
    // among them): a question closed so is no answer.
    if (bCritical) plat::gui::EndQuestions();
    // The start-up ends at once (its notice closed, no hold, no server).
    if (m_pDlgWelcome) m_pDlgWelcome->RequestEnd();
}

void CFavoritesWnd::CloseDialog(BOOL bLog) {
    plat::gui::Dialog* const dialogs[] = {m_pDlgURLFind, m_pDlgURLInput, m_pDlgWelcome};
    for (plat::gui::Dialog* dialog : dialogs) {
        if (dialog) dialog->EndDialog(2);
    }
    if (m_pFileDialog) m_pFileDialog->EndDialog(2);
    plat::gui::Dialog* const more[] = {m_pDlgConfirm,  m_pDlgAbout,   m_pDlgFavorites,
                                       m_pDlgBeginner, m_pDlgSetting, m_pDlgURLNavi};
    for (plat::gui::Dialog* dialog : more) {
        if (dialog) dialog->EndDialog(2);
    }
    if (bLog) WriteLog(4, "CFavoritesWnd::CloseDialog アプリケーションの終了又はOnQueryEndSessionが指定されました。");
}

void CFavoritesWnd::OnDestroy() {
    // No window opens any more, also while the shut-down waits for threads,
    // and no question comes up (a collection worker's password question).
    m_phase = Phase::Ending;
    plat::gui::EndQuestions();
    // In the abnormal state no save is made: there is nothing that could be
    // saved, and the end's status says so.
    if (g_bAbnormalState) plat::gui::NoteEndSaved(false);
    DestroyMembers();
    WriteLog(4, "CFavoritesWnd::OnDestroy 終了処理が実行されました。");
}

BOOL CFavoritesWnd::WaitForCollectionWorkers() {
    if (DlgURLNavi::GetLiveWorkerCount() == 0) return TRUE;
    const int timeout = m_pSetup ? m_pSetup->GetConnectionTimeout() : 60;
    const std::int64_t limitMs = (static_cast<std::int64_t>(timeout > 0 ? timeout : 60) + 2) * 1000;
    WriteLog(3, "CFavoritesWnd::DestroyMembers 収集スレッドの終了を待ちます。");
    // The worker's status texts and password questions need the GUI thread:
    // they come through the program's own queue, which is served here, never
    // Qt's events. Should the display go during this wait, Qt would end the
    // process in the middle of the end as soon as it processed an event. With
    // the display already gone nothing is served. A password question is
    // never asked during the end, and one that was up has been answered as
    // cancelled (the end ended the questions), so no worker waits for one.
    const bool serve = !plat::gui::DisplayGone();
    const std::int64_t start = MonotonicMs();
    while (DlgURLNavi::GetLiveWorkerCount() > 0 && MonotonicMs() - start < limitMs) {
        if (serve) plat::gui::DispatchPendingMessages();
        QThread::msleep(10);
    }
    return DlgURLNavi::GetLiveWorkerCount() == 0 ? TRUE : FALSE;
}

BOOL CFavoritesWnd::StopServer() {
    if (!m_pServer) return TRUE;
    // Never beside the stop and the save of an end made from outside the
    // GUI thread.
    RunSave::Write writing;
    // Its threads need nothing of the GUI thread (page commands are only
    // posted, the database lock is not held here), so the bounded waits
    // end.
    const BOOL ended = VTLServer::StopListener(g_hServerThread, 10000, 10000);
    if (!ended) m_bServerThreadsLeft = TRUE;
    delete m_pServer;
    m_pServer = nullptr;
    return ended;
}

void CFavoritesWnd::DestroyMembers() {
    StopServer();
    BOOL threadsEnded = m_bServerThreadsLeft ? FALSE : TRUE;
    KillTimer(IDT_SCHEDULE);
    KillTimer(kCloseRetryTimer);
    if (m_pListFrame) plat::gui::SendMessageTo(m_pListFrame->GetId(), WM_CLOSE, 0, 0);
    DeleteMenus();
    // A run whose window is still up (the display went away under its modal
    // loop, which never unwinds) is ended here: its worker writes into the
    // data that goes below.
    if (m_pDlgURLNavi) m_pDlgURLNavi->StopRun();
    if (!WaitForCollectionWorkers()) {
        WriteLog(2, "CFavoritesWnd::DestroyMembers 収集スレッドが終了しません。");
        threadsEnded = FALSE;
    }
    // An end made from outside the GUI thread (which took too long to come
    // here) has the data: it ends the process.
    if (!RunSave::Release()) RunSave::AwaitOutsideEnd();
    if (threadsEnded) {
        delete m_pSetup;
        delete m_pFile;
        delete m_pURLDB;
    } else {
        // A thread may still use them; the process is ending anyway.
        WriteLog(2, "CFavoritesWnd::DestroyMembers 動作中のスレッドがあるのでデータを解放しません。");
        if (m_pSetup) m_pSetup->Save();
    }
    m_pSetup = nullptr;
    m_pFile = nullptr;
    m_pURLDB = nullptr;
    // Nothing of the end is left for the outside end to wait for (the icon
    // below is the display's).
    RunSave::Freed();
    NotifyIcon(NIM_DELETE, m_hTrayIcon, std::string());
}
