#include "FavroitesApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include "CommonTools.h"
#include "FavoritesWnd.h"
#include "Log.h"
#include "RunSave.h"
#include "VTLServer.h"
#include "VanteloTemplates.h"
#include "platform/files.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"
#include "platform/http.h"
#include "platform/socket.h"
#include "platform/window_seams.h"

const char CFavroitesApp::kInstanceName[] = "It's Ulmar's application";

CFavroitesApp::CFavroitesApp() = default;
CFavroitesApp::~CFavroitesApp() = default;

int CFavroitesApp::Run(int& argc, char** argv) {
    // The log lies in the program's folder from the first line, also the
    // line of a display that cannot be reached (a name the folder cannot
    // have is told by InitInstance).
    CommonTools::InitializeWorkingFolder();
    const std::unique_ptr<QApplication> app = plat::gui::MakeApplication(argc, argv);
    return RunInstance();
}

int CFavroitesApp::RunInstance() {
    plat::gui::InitializeGui();
    if (!InitInstance()) return ExitInstance();
    if (plat::gui::GetMainWindow()) QCoreApplication::exec();
    // The loop also ends when the session's end could not wait for the
    // window: it goes now, without a further question.
    if (plat::gui::Window* window = plat::gui::GetMainWindow()) window->DestroyWindow();
    m_pMainWnd = nullptr;
    // Windows that free themselves once their window went (the URL list's
    // frame) do it from a queued call: run what is queued before the end.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ExitInstance();
}

BOOL CFavroitesApp::InitializeWorkingFolder() { return CommonTools::InitializeWorkingFolder(); }

plat::InstanceLock CFavroitesApp::AcquireSingleInstance() { return plat::AcquireInstanceLock(kInstanceName); }

CFavoritesWnd* CFavroitesApp::MakeMainWindow() { return new CFavoritesWnd(); }

BOOL CFavroitesApp::InitInstance() {
    plat::SetApplicationTitle("Vantelo");
    if (!InitializeWorkingFolder()) {
        plat::AppMessageBox("Vanteloのフォルダ名を扱えません。\n別の名前のフォルダに置いて起動してください。", MB_OK);
        return FALSE;
    }
    m_strHelpFilePath = CommonTools::GetWorkingPath("Vantelo.chm");

    switch (AcquireSingleInstance()) {
    case plat::InstanceLock::HeldElsewhere:
        WriteLog(3, "CFavroitesApp::InitInstance 既に起動しています。");
        plat::AppMessageBox("既に起動しています。", MB_OK);
        return TRUE;
    case plat::InstanceLock::Failed:
        // Without the lock the program still runs, as it would without the
        // mutex; a second copy is then not refused.
        WriteLog(2, "CFavroitesApp::InitInstance 多重起動防止のロックを作成できませんでした。(%s)",
                 plat::InstanceLockPath(kInstanceName).c_str());
        break;
    case plat::InstanceLock::Acquired:
        break;
    }

    // In place of the sockets' start: the HTTP layer before any worker, and
    // no end of the program by a peer's closed connection.
    plat::HttpGlobalInit();
    plat::IgnoreSigpipe();

    RegisterVanteloTemplates();
    plat::gui::SetHelpHandler([this](DWORD data, UINT command) { WinHelp(data, command); });

    CFavoritesWnd* window = MakeMainWindow();
    if (!window->Create()) {
        // Without its window the program would run unseen, holding the lock.
        delete window;
        WriteLog(1, "CFavroitesApp::InitInstance メインウィンドウを作成できませんでした。");
        plat::AppMessageBox("Vanteloのウィンドウを作成できませんでした。\nVanteloを終了します。", MB_OK);
        return FALSE;
    }
    m_pMainWnd = window;
    plat::gui::SetMainWindow(window);
    plat::gui::InstallSessionEndHandler(window);
    m_bWindowMade = true;
    // When the GUI thread cannot reach the end's save (it waits on a display
    // that does not answer), the end saves from the layer's thread.
    plat::gui::SetOutsideEndHandler(&RunSave::SaveFromOutside);
    return TRUE;
}

int CFavroitesApp::ExitInstance() {
    // The run's data decides the status, by the same rule as an end that ran
    // out of time: a save that was due and is not on disk ends with 1.
    int status = 0;
    // A server left running by an end that could not wait for it still gets
    // its count of the requests the log left out.
    VTLServer::WriteRequestsLeftOut();
    if (m_bWindowMade) {
        status = plat::gui::EndStatus();
        WriteLog(3, "CFavroitesApp::ExitInstance 終了します。(保存%s)", plat::gui::EndSavedWord());
    }
    plat::gui::SetOutsideEndHandler(nullptr);
    plat::gui::RemoveSessionEndHandler();
    plat::gui::SetHelpHandler(nullptr);
    return status;
}

void CFavroitesApp::WinHelp(DWORD dwData, UINT nCmd) {
    const std::string& path = m_strHelpFilePath;
    if (!plat::PathExists(path)) {
        WriteLog(4, "CFavroitesApp::WinHelp Not Exist Html Help File   File Path [ %s ]", path.c_str());
        return;
    }
    if (nCmd != plat::gui::HELP_CONTEXT) return;
    // A desktop viewer has no topic numbers: the context is only logged.
    WriteLog(4, "CFavroitesApp::WinHelp hp = %s, dwData = %X, nCmd = %X", path.c_str(), static_cast<unsigned>(dwData),
             nCmd);
    plat::gui::OpenHelpFile(path, dwData);
}
