// Vantelo's application object: one Vantelo per user, the working folder and
// the help file, and the hidden main window; then the single message loop.
// Everything that loads data happens later, in the main window's start-up.
//
// Run order: the QApplication and the GUI layer, InitInstance (working
// folder, help file, single-instance lock, HTTP layer, templates, help and
// session-end handlers, main window), the event loop, ExitInstance.
#pragma once

#include <string>

#include "platform/instance_lock.h"
#include "platform/types.h"

class CFavoritesWnd;

class CFavroitesApp {
public:
    CFavroitesApp();
    virtual ~CFavroitesApp();
    CFavroitesApp(const CFavroitesApp&) = delete;
    CFavroitesApp& operator=(const CFavroitesApp&) = delete;

    // The whole program: makes the QApplication and runs it; the exit code.
    int Run(int& argc, char** argv);
    // The part of Run after the QApplication exists.
    int RunInstance();

    // TRUE to run the message loop (which ends at once without a main window).
    virtual BOOL InitInstance();
    // Ends the layer's handlers; the exit code: 1 when the main window ran
    // and a save of its data was due and is not on disk, else 0.
    virtual int ExitInstance();
    // Context help: opens "Vantelo.chm" for a HELP_CONTEXT request; a missing
    // file is only logged.
    virtual void WinHelp(DWORD dwData, UINT nCmd);

    const std::string& GetHelpFilePath() const { return m_strHelpFilePath; }
    CFavoritesWnd* GetMainWnd() const { return m_pMainWnd; }

    // The name of the single-instance lock.
    static const char kInstanceName[];

protected:
    // Seams for tests.
    virtual BOOL InitializeWorkingFolder();
    virtual plat::InstanceLock AcquireSingleInstance();
    virtual CFavoritesWnd* MakeMainWindow();

    std::string m_strHelpFilePath;
    CFavoritesWnd* m_pMainWnd = nullptr;
    // The main window was made (its end decides the status).
    bool m_bWindowMade = false;
};
