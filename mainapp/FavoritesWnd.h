// Vantelo's main window: the never-shown notification-area window that owns
// the program's shared objects (settings, file locations, URL database, the
// link-count server) from the end of start-up until exit, runs the weekly
// collection from its 10-second timer, keeps track of the program's open
// windows, and saves "urldb.db" and the settings once, in order, at the end.
//
// The open-window guard. Every opener of a window asks ActivateOpenDialog
// first and does nothing when it refuses (an open window is then brought
// forward instead); while its window runs, the window is named in its member
// below, and the member is null again before the opener returns:
//
//     void CFavoritesWnd::URLFind() {
//         if (!ActivateOpenDialog()) return;
//         auto* dialog = new DlgURLFind(...);
//         RunModal(m_pDlgURLFind, dialog);  // sets, runs, nulls, deletes
//     }
//
// A yes/no question of the window holds the guard with a QuestionMark. The
// modeless URL list frame registers itself with SetListFrame and clears it
// when it goes. The start-up dialog counts as busy: openers refuse, and an
// end of the session or a close that comes during start-up ends the program
// once the start-up dialog has ended.
//
// Commands arrive as WM_COMMAND and are dispatched in OnCommand, one case
// per command or range; each handler lives in the file of its dialogs.
//
// Shut-down. The window is in one phase at a time (Phase below), and every
// kind of end goes through End(), which takes the step of that phase:
//
//   kind \ phase  starting (asking)  running           saving          ending
//   exit          after the start    waits for open    the save's      closes once
//                                    windows; may ask  caller closes   the dialogs
//                                                                      unwound
//   log-off       as a signal        refused while a   as a signal     agreed
//                                    window is open;
//                                    may ask
//   signal        start ends at      save, no          question        agreed
//                 once, then save    question; close   closes, last
//                 if loaded          after unwinding   try, close
//   display       as a signal, but   as a signal, but  the last try    save if not
//                 now: start taken   destroyed now     here, then      saved yet
//                 over, then save                      destroyed
//
// The exit command and the desktop's log-off wait while a window is open;
// SIGTERM, SIGINT and SIGHUP (a query with ENDSESSION_CRITICAL) and the
// display going away cannot be refused: nobody is asked any more (every
// question up closes, answering as closed), the run's records are saved
// once the database is loaded, and the program closes. A question of the
// start that an end closed is no answer: its step leaves the files as they
// were. When the display goes no loop may run again, so the frames below
// the end (the start's, a save's question) never go on: the end does their
// part at once and the layer destroys the window and ends the process. The
// end's save stops the link-count server before it writes (a request it
// answered is then in the file); the save on demand does not. On the way
// out collection workers still running are waited for before the settings
// and the database are freed.
//
// Threads: every member is used by the GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "TrayMenus.h"
#include "TrayWnd.h"
#include "VanteloIds.h"
#include "platform/gui/dialog.h"

class DlgURLNavi;
class DlgWelcome;
class FavoritesFile;
class FavoritesSetup;
class URLDB;
class VTLServer;

namespace plat {
namespace gui {
class FileDialog;
class Menu;
}  // namespace gui
}  // namespace plat

class CFavoritesWnd : public CTrayWnd {
public:
    CFavoritesWnd();
    ~CFavoritesWnd() override;

    // ---- The open-window guard.
    // TRUE when no window of the program is open (the caller may open its
    // own). Otherwise FALSE: the open window is brought forward, a question
    // that is up is left alone.
    BOOL ActivateOpenDialog();
    // The first open window, or null (the question mark is not a window).
    plat::gui::Window* GetOpenDialog() const;
    // An open window, a question up, or start-up running.
    BOOL IsBusy() const;
    // Runs dialog modally while member names it, then nulls the member and
    // deletes the dialog; returns the dialog's result.
    int RunModal(plat::gui::Dialog*& member, plat::gui::Dialog* dialog);
    // Holds the guard while a question of the window is up.
    class QuestionMark {
    public:
        explicit QuestionMark(CFavoritesWnd* window) : window_(window) { window_->m_bQuestion = TRUE; }
        ~QuestionMark() { window_->m_bQuestion = FALSE; }
        QuestionMark(const QuestionMark&) = delete;
        QuestionMark& operator=(const QuestionMark&) = delete;

    private:
        CFavoritesWnd* window_;
    };
    // What the program is doing, for the end that comes.
    enum class Phase {
        Starting,       // the start-up dialog runs
        AskingAtStart,  // the start-up dialog asks or tells about the files
        Running,        // started: windows may open
        Saving,         // a save of "urldb.db" runs (its question may be up)
        Ending,         // saved; the window goes once its dialogs unwound
    };
    // What asks for the end, from the one that may wait to the one that
    // cannot even return to the frames below it.
    enum class EndKind {
        None,
        Exit,     // the tray menu's exit, WM_CLOSE
        LogOff,   // the desktop's question (may be refused)
        Signal,   // SIGTERM, SIGINT, SIGHUP: cannot be refused
        Display,  // the display went away: no loop runs any more
    };
    Phase GetPhase() const;
    // Marks a save of "urldb.db" while it runs (its questions may be up): no
    // other save starts inside it, and no opener or close. An end that came
    // meanwhile goes on once it is done.
    class SaveMark {
    public:
        explicit SaveMark(CFavoritesWnd* window) : window_(window), before_(window->m_phase) {
            window_->m_phase = Phase::Saving;
        }
        ~SaveMark() { window_->m_phase = window_->m_end >= EndKind::Signal ? Phase::Ending : before_; }
        SaveMark(const SaveMark&) = delete;
        SaveMark& operator=(const SaveMark&) = delete;

    private:
        CFavoritesWnd* window_;
        Phase before_;
    };
    // The URL list frame while it is open; null when it goes.
    void SetListFrame(plat::gui::Window* frame) { m_pListFrame = frame; }

    // ---- Lifetime.
    // Saves "urldb.db" and the settings once; FALSE when the user chose to
    // keep the program running.
    BOOL Save();
    // Ends every dialog that still runs (code 2).
    // bLog FALSE: a repeated request while the dialogs unwind, logged once already.
    void CloseDialog(BOOL bLog = TRUE);
    void DestroyMembers();
    // The first-run wizard when there is no settings file.
    void InitialSetup();

    FavoritesSetup* GetSetup() const { return m_pSetup; }
    URLDB* GetURLDB() const { return m_pURLDB; }
    FavoritesFile* GetFile() const { return m_pFile; }
    VTLServer* GetServer() const { return m_pServer; }
    BOOL IsLoaded() const { return m_bLoaded; }

    // ---- Messages.
    BOOL OnCommand(int id, UINT code) override;
    void OnTimer(UINT id) override;
    void OnClose() override;
    BOOL OnQueryEndSession(LPARAM lParam) override;
    void OnDestroy() override;
    void OnExit();

    // ---- Tray and menus (FavoritesWndMenu.cpp).
    void OnTrayRButtonUp() override;
    void OnTrayDblClick() override;
    // The tray menu, also for trays that show a menu of their own.
    void FillTrayMenu(plat::gui::Menu* menu);
    void DeleteMenus();
    void OnFavoriteURL(UINT id);
    void OnEveryuseURL(UINT id);
    void OnGenreURL(UINT id);
    void OnTopPage();
    // The double click's most-used popup (RIGHTCLICK 3).
    void PopupEveryuseMenu();
    void URLFind();
    void URLInput();
    // " 1. お気に入り変換": the favorites import dialog.
    void Control_DlgFavorites();
    // The URL list window (FavoritesWndList.cpp).
    void URLList();
    // The settings dialog (FavoritesWndSetting.cpp).
    void OnSetup();
    // Stops the link-count server and, while counting is on, starts it again
    // at the stored port (the settings dialog stored a change of either).
    void RestartServer();
    // Stops the link-count server and frees it: it accepts nothing more, and
    // what it is serving is answered or refused first. FALSE when some of
    // its threads did not end in time (the shared objects are then left to
    // the process's end). Before the end's save and at the window's end.
    BOOL StopServer();
    // Whether the link-count server listens: it was started and its listener
    // has not ended (a failed start leaves no server).
    bool IsServerListening();
    // The "設定実行" items and the first-run wizard (FavoritesWndOpeners.cpp).
    void OnSetupMenu(UINT id);
    // " 2. URLDB情報の保存": saves "urldb.db" now, after a question.
    void SaveURLDB();
    // " 3. 別URLDBの取込": adds the records of another database file (such
    // as Quorrin's "urldb_light.db") whose URLs are not held yet.
    void ImportURLDB();
    // " 4. URL手動収集": after a question, a collection run by hand.
    void ManualCollect();
    // " 6. バージョン情報".
    void ShowVersion();
    // Runs the first-run wizard modally in m_pDlgBeginner.
    virtual void RunFirstRunWizard();

protected:
    int OnCreate() override;
    LRESULT OnStartup(WPARAM, LPARAM);
    LRESULT OnInitialSetup(WPARAM, LPARAM);
    LRESULT OnAutoCollect(WPARAM, LPARAM);
    LRESULT OnEndSession(WPARAM, LPARAM);
    // The one path of every end; FALSE when it was refused (a window open at
    // a log-off, the user chose to stay).
    BOOL End(EndKind kind);
    // An end that cannot wait during start-up: the start ends at once.
    void EndDuringStartUp(BOOL bCritical);
    // The step of an end that cannot wait: the save without a question (when
    // the database is loaded), the dialogs ended, the window closed (by the
    // layer when the display went).
    void SaveAndClose();
    // The objects of the start-up dialog, taken over when it has ended (or,
    // the display gone, when it never goes on).
    void TakeOverStart(DlgWelcome* dialog);
    // The save's body: one try without a question while the program ends.
    BOOL SaveLoaded();
    // An end is under way (nobody may open a window any more).
    BOOL IsEnding() const { return m_end != EndKind::None || m_phase == Phase::Ending ? TRUE : FALSE; }

    // Seams for tests.
    virtual DlgWelcome* MakeWelcomeDialog();
    virtual DlgURLNavi* MakeCollectionDialog();
    // Free space in kilobytes of the file system that holds folder; false
    // when it cannot be measured.
    virtual bool GetFreeSpaceKB(const std::string& folder, std::uint64_t* kilobytes);
    // The need of a save of "urldb.db" in kilobytes, and whether its folder
    // has more free space than that.
    BOOL HasRoomToSave(std::uint64_t* needKB);
    // How long a forced end waits for the dialogs to unwind.
    int m_nForcedCloseLimitMs = 10000;

    // Adds the icon, or logs once that there is no notification area.
    void AddTrayIcon();
    // Puts the icon back when the tray lost it.
    void RepairTrayIcon();
    // Waits (serving events) for collection workers left running; FALSE when
    // some still run after the connection time-out.
    BOOL WaitForCollectionWorkers();
    // A modal window still unwinding (the forced end waits for it).
    BOOL HasModalOpen() const;

    FavoritesSetup* m_pSetup = nullptr;
    URLDB* m_pURLDB = nullptr;
    FavoritesFile* m_pFile = nullptr;
    VTLServer* m_pServer = nullptr;
    QIcon m_hTrayIcon;
    // The texts and URLs of the menu last shown.
    TrayMenus m_menus;

    plat::gui::Window* m_pListFrame = nullptr;
    plat::gui::Dialog* m_pDlgBeginner = nullptr;
    plat::gui::Dialog* m_pDlgURLFind = nullptr;
    plat::gui::Dialog* m_pDlgURLInput = nullptr;
    DlgURLNavi* m_pDlgURLNavi = nullptr;
    plat::gui::Dialog* m_pDlgFavorites = nullptr;
    plat::gui::FileDialog* m_pFileDialog = nullptr;
    plat::gui::Dialog* m_pDlgConfirm = nullptr;
    DlgWelcome* m_pDlgWelcome = nullptr;
    plat::gui::Dialog* m_pDlgAbout = nullptr;
    // The settings dialog counts among the open windows: a second one would
    // share its pages, and the exit would free what its pages edit.
    plat::gui::Dialog* m_pDlgSetting = nullptr;

    BOOL m_bLoaded = FALSE;   // from the end of start-up until the save
    BOOL m_bAsking = FALSE;   // the end-of-session message box is up
    BOOL m_bQuestion = FALSE; // a yes/no question of the window is up
    Phase m_phase = Phase::Starting;
    // The end asked for that is still to be done (kept across the start and
    // a save), the strongest one.
    EndKind m_end = EndKind::None;
    BOOL m_bTrayMissing = FALSE;   // logged that there is no notification area
    BOOL m_bServerThreadsLeft = FALSE;  // a stop of the server left threads running
    // The last opener command (find, registration, list) that came while the
    // start-up ran: the server listens before the splash ends.
    UINT m_nStartupCommand = 0;
    std::int64_t m_nForcedCloseStartMs = 0;
};
