// Quorrin's application object: no main window of its own; it runs the
// six-page wizard modally and returns, so the program ends with the wizard.
//
// Its INI file is the program file's base name with ".ini" in the working
// folder, section "CONFIG": "DEBUG" (the log level, default 3) is read at
// start, "WORKFOLDER" written at the end of every run.
#pragma once

#include <string>

#include "platform/types.h"

class CQuorrinApp {
public:
    // appName: the base name of the program file (the program has no title).
    explicit CQuorrinApp(const std::string& appName);

    const std::string& GetAppName() const { return m_strAppName; }
    // The working folder from the program file, then the run. Always FALSE:
    // the program ends without a message loop.
    BOOL InitInstance();
    // The run itself, in the working folder set: INI file, log level, the
    // shared objects, the wizard, and "WORKFOLDER" at the end.
    void RunWizard();

    // The base name of the running program file; "Quorrin" when it cannot
    // be read.
    static std::string ProgramBaseName();

private:
    std::string m_strAppName;
};

// Quorrin never writes Vantelo's database: a save dialog of the library (the
// light database's failure path) that is given "urldb.db" refuses it.
void InstallSaveDialogGuard();
