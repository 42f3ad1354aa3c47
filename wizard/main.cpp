// Quorrin: the favorites conversion wizard.
#include <QApplication>

#include "QuorrinApp.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"
#include "platform/window_seams.h"

int main(int argc, char** argv) {
    // A display that cannot be reached is told and ends the program with a
    // status of its own, not Qt's abort.
    const std::unique_ptr<QApplication> app = plat::gui::MakeApplication(argc, argv);
    plat::gui::InitializeGui();
    InstallSaveDialogGuard();
    CQuorrinApp theApp(CQuorrinApp::ProgramBaseName());
    // The application's message boxes carry the program's name.
    plat::SetApplicationTitle(theApp.GetAppName());
    theApp.InitInstance();
    return 0;
}
