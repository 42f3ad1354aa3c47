// The splash dialog of Vantelo's start: it creates the three objects that
// live for the whole run (file locations, settings, URL database), loads
// "urldb.db" on a loader thread, writes the two top pages, starts the
// link-count server when "URLREFERENCE" is on, and ends. The main window then
// takes the objects over through the getters; the dialog never deletes them.
//
// No start costs a record, whatever the user answers. When "urldb.db" is
// missing (or empty) but a backup generation (or "urldb.db.tmp") lies beside
// it, the user is asked before the load whether to load the newest one that
// loads whole (when none does, the one that gives the most records, with
// how many of how many); when it holds data the load could not take in
// whole, it is renamed to "urldb.db.unreadable" (".2", ... when taken)
// after the load, the user is told what was read and asked the same about
// the backups. In both cases every backup is renamed to "<name>.kept", out
// of the backup rotation's reach, whatever the answer. A whole
// "urldb.db.tmp" not older than "urldb.db" is a save cut short before its
// rename: it is offered before the load, with the records of both files,
// and the file not chosen is kept ("urldb.db.tmp.kept", or "urldb.db.kept"
// beside "urldb.db"). A "urldb.db.tmp" not offered is kept as
// "urldb.db.tmp.kept" once the load is the run's, before any save.
//
// The steps are chained by messages the dialog posts to itself, so the splash
// stays painted between them:
//   show -> WM_WELCOME_INITIALIZE (objects) -> WM_WELCOME_LOADDATA (loader
//   thread) -> WM_WELCOME_OPENSOCKET (pages, server; ready) or, in the
//   abnormal state, straight on -> WM_WELCOME_CLOSE (ends a second later).
//
// Threads: the GUI thread runs every handler; the loader thread runs only
// FavoritesFile::Load on the database and then posts to the dialog by its
// handle. The dialog joins the loader before its window goes, so nothing
// loads into the database after the main window has taken it over. The user
// cannot end the dialog (Esc, Enter, the close box): a start-up cut short
// would hand over a half-loaded database to be saved.
#pragma once

#include <string>

#include "FavoritesFile.h"
#include "VanteloIds.h"
#include "platform/gui/dialog.h"
#include "platform/thread.h"

class FavoritesFile;
class FavoritesSetup;
class URLDB;
class VTLServer;

// The listener thread of the link-count server: started here, stopped by the
// main window before it frees the objects.
extern plat::Thread g_hServerThread;

class DlgWelcome : public plat::gui::Dialog {
public:
    enum : UINT { IDD = IDD_WELCOME };
    static const plat::gui::DialogTemplate& Template();

    explicit DlgWelcome(plat::gui::Window* parent = nullptr);
    ~DlgWelcome() override;

    BOOL IsReady() const { return m_bReady; }
    URLDB* GetURLDB() const { return m_pURLDB; }
    FavoritesSetup* GetSetup() const { return m_pSetup; }
    FavoritesFile* GetFile() const { return m_pFile; }
    VTLServer* GetServer() const { return m_pServer; }

    // The program is to end (the session's end or a signal during start-up;
    // the caller has ended the questions, so the port's notice is closed):
    // the server is not started any more, and the dialog ends as soon as the
    // loader has finished, without the hold. The loader is never cut short
    // (a half-loaded database is not saved).
    void RequestEnd();
    BOOL IsEndRequested() const { return m_bEndRequested; }
    // The display went away: no frame of this dialog goes on (a question up
    // stays unanswered). Ends the start where it stands: the loader is
    // waited for, and what the step of an unanswered question had changed
    // is put back. The getters then give what there is.
    void EndNow();
    // The records the loader read are the run's: the load ran to its end
    // and whatever the start asked about them was answered (its notice may
    // still be up). Until then an end saves nothing.
    BOOL IsDatabaseLoaded() const { return m_bDatabaseLoaded; }
    // A notice or a question about the files is up.
    BOOL IsAsking() const { return m_bAsking; }

    // The loader thread's body.
    static void LoadThread(DlgWelcome* dialog);

    BOOL OnInitDialog() override;
    void OnShowWindow() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnDestroy() override;
    void OnTimer(UINT id) override;

protected:
    LRESULT OnInitialize(WPARAM, LPARAM);
    LRESULT OnLoadData(WPARAM, LPARAM);
    LRESULT OnOpenSocket(WPARAM, LPARAM);
    LRESULT OnWelcomeClose(WPARAM, LPARAM);
    // Waits for the loader thread, if one runs.
    void JoinLoader();
    // The one rule of when the records the finished load brought are the
    // run's, so that an end saves them: the file was read whole, or it is a
    // backup that the user chose knowing that it is not whole. Asked by the
    // posted steps and by the display's immediate end alike.
    bool LoadIsTheRuns() const;
    // The load is the run's (IsDatabaseLoaded): from here an end saves, so
    // what that save would remove unseen goes out of its reach first.
    void TakeLoad();
    // A "urldb.db.tmp" the start did not offer is kept as
    // "urldb.db.tmp.kept" and named in the log.
    void KeepLeftoverSave();
    // Starts the loader thread on m_strLoadPath.
    void StartLoader();
    // With "urldb.db" missing (or empty) and a backup generation or a new
    // file beside it: asks whether to load the newest that loads whole, or
    // when none does the one that gives the most records (told with how
    // many of how many). Whatever the answer, they are all set aside as
    // "<name>.kept"; when none gives a record the user is told so.
    void OfferReplacement(bool missing);
    // With "urldb.db" in place and a save cut short before its rename
    // beside it ("urldb.db.tmp", whole and not older): asks whether to load
    // that instead; whatever the answer it is set aside as "<name>.kept", so
    // that no save removes it unseen.
    void OfferUnfinishedSave();
    // The start's notice and its question about the files, both logged.
    void Tell(const std::string& text);
    bool AskToRestore(const std::string& text);
    // A file the load could not take in whole is renamed out of the saves'
    // reach and the user told, with its new name and the records read of
    // how many it holds. For "urldb.db" a backup is offered as well, chosen
    // as above (and the backups set aside as above). True when that backup
    // is being loaded: the loader posts WM_WELCOME_OPENSOCKET again.
    bool KeepIncompleteFile();
    // Sets every backup and the new file aside as "<name>.kept"; the new
    // name of chosen (its old name when it could not be renamed).
    std::string KeepGenerations(const std::string& chosen);
    // An end closed the question up: it is no answer, and the file set aside
    // for it goes back to its name, so that the next start asks again.
    void PutBackUnanswered();

    // How long start-up waits for the listener to listen or fail, and how
    // long the splash stays after the last step (tests shorten them).
    int m_nServerWaitMs = 3000;
    int m_nCloseDelayMs = 1000;

    BOOL m_bReady = FALSE;
    URLDB* m_pURLDB = nullptr;
    FavoritesSetup* m_pSetup = nullptr;
    FavoritesFile* m_pFile = nullptr;
    VTLServer* m_pServer = nullptr;

private:
    plat::Thread m_loader;
    // Set on the GUI thread before the loader starts; the report is written
    // by the loader and read after it was joined.
    std::string m_strLoadPath;
    FavoritesFile::LoadReport m_loadReport;
    // The files KeepGenerations set aside, for the message.
    std::string m_strKeptNames;
    // A backup the user chose to load knowing that it does not load whole.
    std::string m_strPartialChosen;
    BOOL m_bClosing = FALSE;
    BOOL m_bEndRequested = FALSE;
    BOOL m_bDatabaseLoaded = FALSE;
    BOOL m_bAsking = FALSE;
    // While the question about an unreadable "urldb.db" is up: its name and
    // the name it was set aside as.
    std::string m_strAsideFrom;
    std::string m_strAsideAs;
};
