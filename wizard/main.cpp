// Quorrin: the favorites conversion wizard.
#include <QApplication>

#include "QuorrinApp.h"
#include "platform/gui/window.h"
#include "platform/window_seams.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    plat::gui::InitializeGui();
    InstallSaveDialogGuard();
    CQuorrinApp theApp(CQuorrinApp::ProgramBaseName());
    // The application's message boxes carry the program's name.
    plat::SetApplicationTitle(theApp.GetAppName());
    theApp.InitInstance();
    return 0;
}
