// The main window's opener of the settings dialog, and the restart of the
// link-count server when the dialog stored a new port or a change of counting,
// or the same values while the server does not listen.
#include "DlgSetting.h"
#include "DlgWelcome.h"
#include "FavoritesSetup.h"
#include "FavoritesWnd.h"
#include "LinkServerControl.h"
#include "Log.h"
#include "RunSave.h"
#include "VTLServer.h"
#include "platform/window_seams.h"

void CFavoritesWnd::OnSetup() {
    if (!ActivateOpenDialog()) return;
    auto* dialog = new DlgSetting(nullptr);
    dialog->SetObjects(m_pSetup, m_pURLDB, m_pFile);
    SetLinkServerRestartHandler([this] { RestartServer(); });
    SetLinkServerListeningQuery([this] { return IsServerListening(); });
    RunModal(m_pDlgSetting, dialog);
    SetLinkServerListeningQuery(nullptr);
    SetLinkServerRestartHandler(nullptr);
}

bool CFavoritesWnd::IsServerListening() {
    // A listener that ended on its own leaves the server object behind; its
    // thread is joined here and a restart makes a new one.
    return m_pServer && !g_hServerThread.Wait(0);
}

void CFavoritesWnd::RestartServer() {
    bool failed = false;
    std::string failure;
    {
        // The stop and the start as one write: the outside end's stop of
        // the server and its save never run beside them (StopServer's own
        // scope nests in this one). The box below comes after it: the
        // outside end does not wait for a click.
        RunSave::Write writing;
        if (!StopServer()) WriteLog(2, "CFavoritesWnd::RestartServer 接続スレッドが終了しません。");
        if (!m_pSetup || !m_pSetup->GetUrlReference()) {
            WriteLog(3, "CFavoritesWnd::RestartServer 参照回数のカウントを止めました。");
            return;
        }
        m_pServer = new VTLServer(m_pSetup, m_pFile, m_pURLDB);
        if (!VTLServer::StartListener(g_hServerThread)) {
            failed = true;
            failure = VTLServer::GetErrorMessage();
            delete m_pServer;
            m_pServer = nullptr;
        }
    }
    if (failed) {
        // As at start-up: the program runs on without the server.
        WriteLog(2, "CFavoritesWnd::RestartServer %s", failure.c_str());
        plat::AppMessageBox(failure, MB_OK);
        return;
    }
    WriteLog(3, "CFavoritesWnd::RestartServer PORT %d で待ち受けます。", m_pSetup->GetUrlRefPortNumber());
}
