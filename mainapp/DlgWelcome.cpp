#include "DlgWelcome.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "DBFileControl.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "VTLServer.h"
#include "VanteloResources.h"
#include "WebPager.h"
#include "platform/error.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/strformat.h"
#include "platform/window_seams.h"

plat::Thread g_hServerThread;

namespace {
// The single-shot hold of the splash before the dialog ends.
const UINT kCloseTimer = 1339;

// Something that is not a regular file at one of the program's own names (a
// pipe, a device, a folder, or a link to one) is the user's, not the
// program's: it is never read, written or deleted, but given a name beside
// it that nothing of the program touches, and the start goes on as if the
// name were free. Found by its status, which never waits; the opens refuse
// such a thing anyway, without waiting, should one come meanwhile.
void SetAsideIfNotRegular(const std::string& path) {
    if (!plat::PathExists(path) || plat::IsRegularFile(path)) return;
    WriteLog(1, "DlgWelcome::OnInitialize 通常のファイルではないので使いません。(%s)", path.c_str());
    FavoritesFile::SetAside(path, ".unreadable");
}

// An empty file (truncated when it exists); one that cannot be made is
// skipped. Never through a symbolic link planted at the name (its target
// would be truncated): the link goes and a file of our own is made, as for
// the other files of the working folder.
void MakeEmptyFile(const std::string& path) {
    SetAsideIfNotRegular(path);
    plat::File file;
    if (file.Open(path, plat::File::modeCreate | plat::File::modeWrite | plat::File::modeNoFollow)) {
        file.Close();
        return;
    }
    if (plat::GetLastError() != ELOOP) return;
    plat::DeleteFile(path);
    if (file.Open(path, plat::File::modeCreate | plat::File::modeWrite | plat::File::modeExclusive)) file.Close();
}
}  // namespace

const plat::gui::DialogTemplate& DlgWelcome::Template() {
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 16;
        d.cx = 160;
        d.cy = 76;
        d.style = plat::gui::kFrameless;
        return d;
    }();
    return t;
}

DlgWelcome::DlgWelcome(plat::gui::Window* parent) : plat::gui::Dialog(Template(), parent) {
    OnMessage(WM_WELCOME_INITIALIZE, [this](WPARAM w, LPARAM l) { return OnInitialize(w, l); });
    OnMessage(WM_WELCOME_LOADDATA, [this](WPARAM w, LPARAM l) { return OnLoadData(w, l); });
    OnMessage(WM_WELCOME_OPENSOCKET, [this](WPARAM w, LPARAM l) { return OnOpenSocket(w, l); });
    OnMessage(WM_WELCOME_CLOSE, [this](WPARAM w, LPARAM l) { return OnWelcomeClose(w, l); });
}

DlgWelcome::~DlgWelcome() { JoinLoader(); }

void DlgWelcome::JoinLoader() {
    if (m_loader.IsHeld()) m_loader.Wait(-1);
}

BOOL DlgWelcome::OnInitDialog() {
    plat::gui::Dialog::OnInitDialog();
    if (QWidget* widget = Widget()) SetBackgroundImage(LoadWelcomeBitmap(widget->size()));
    return TRUE;
}

void DlgWelcome::OnShowWindow() {
    plat::gui::Dialog::OnShowWindow();
    // The layer calls this once per window, so the chain runs once.
    PostMessage(WM_WELCOME_INITIALIZE, 0, 0);
    m_bReady = FALSE;
}

LRESULT DlgWelcome::OnInitialize(WPARAM, LPARAM) {
    m_pFile = new FavoritesFile();
    MakeEmptyFile(m_pFile->GetHelpHTMLPath());
    MakeEmptyFile(m_pFile->GetDummyHTMLPath());

    m_pSetup = new FavoritesSetup();
    // Its place is then free for the settings of this run, as on a first start.
    SetAsideIfNotRegular(m_pFile->GetConfigPath());
    m_pSetup->Load(m_pFile->GetConfigPath());
    WebPager::SetPageStyle(m_pSetup);
    SetLogLevel(static_cast<unsigned>(m_pSetup->GetDebug()));
    WriteLog(3, "####  Vantelo 起動 ####");

    m_pURLDB = new URLDB(m_pSetup->GetEveryuseLastAccess(), m_pSetup->GetGenreLastAccess(),
                         m_pSetup->GetEveryuseItems());
    m_pURLDB->SetCountedStatus(m_pSetup);
    PostMessage(WM_WELCOME_LOADDATA, 0, 0);
    return 0;
}

LRESULT DlgWelcome::OnLoadData(WPARAM, LPARAM) {
    m_strLoadPath = m_pFile->GetURLDBPath();
    // An empty file holds no more than a missing one, and its saves would
    // rotate the backups away just the same.
    std::int64_t size = 0;
    // Something that is not a regular file is not empty: the load refuses
    // it, and it is set aside as a file it cannot read.
    const bool missing = !plat::PathExists(m_strLoadPath);
    if (missing || (plat::IsRegularFile(m_strLoadPath) && plat::GetFileSize(m_strLoadPath, &size) && size == 0)) {
        OfferReplacement(missing);
    }
    if (!m_loader.Start([this] { LoadThread(this); })) {
        WriteLog(1, "DlgWelcome::OnLoadData 読込スレッドを開始できませんでした。");
        PostMessage(WM_WELCOME_CLOSE, 0, 0);
    }
    return 0;
}

void DlgWelcome::LoadThread(DlgWelcome* dialog) {
    // Only the handle is used after the load: the dialog joins this thread
    // before it goes, and a post to a dialog that went is dropped.
    const plat::gui::WindowId id = dialog->GetId();
    try {
        dialog->m_pFile->Load(dialog->m_strLoadPath, dialog->m_pURLDB, &dialog->m_loadReport);
    } catch (const std::exception& e) {
        WriteLog(1, "DlgWelcome::LoadThread %s", e.what());
    }
    plat::gui::PostMessageTo(id, g_bAbnormalState ? WM_WELCOME_CLOSE : WM_WELCOME_OPENSOCKET, 0, 0);
}

LRESULT DlgWelcome::OnOpenSocket(WPARAM, LPARAM) {
    JoinLoader();
    // A pipe, a device or a folder at the name holds no data, but it is the
    // user's and no save may go there: it is set aside the same way.
    if (m_loadReport.Unreadable() || m_loadReport.notRegular) KeepUnreadableFile();
    WebPager::WriteTopFrame(m_pSetup);
    WebPager::WriteTopPage(m_pSetup, m_pURLDB);
    m_bReady = TRUE;
    if (m_pSetup->GetUrlReference() && !m_pServer && !m_bEndRequested) {
        m_pServer = new VTLServer(m_pSetup, m_pFile, m_pURLDB);
        if (!VTLServer::StartListener(g_hServerThread, m_nServerWaitMs)) {
            const std::string text = VTLServer::GetErrorMessage();
            WriteLog(2, "DlgWelcome::OnOpenSocket %s", text.c_str());
            plat::AppMessageBox(text, MB_OK);
            // The listener has ended (or never started): nothing to stop.
            delete m_pServer;
            m_pServer = nullptr;
        }
    }
    PostMessage(WM_WELCOME_CLOSE, 0, 0);
    return 0;
}

void DlgWelcome::OfferReplacement(bool missing) {
    const std::string& path = m_pFile->GetURLDBPath();
    const std::vector<std::string> complete = FavoritesFile::FindReplacements(path, true);
    if (complete.empty()) return;
    const std::string& newest = complete.front();
    std::time_t mtime = 0;
    plat::GetModificationTime(newest, &mtime);
    const std::tm saved = plat::LocalTime(mtime);
    const std::string text = plat::Format(
        "%s%s\n%s(%04d/%02d/%02d %02d:%02d 保存)が残っています。\nこのファイルを読み込みますか？\n\n"
        "「いいえ」を選ぶと空の状態で起動します。\n残っているファイルは名前の末尾に\".kept\"を付けて残します。",
        plat::BaseName(path).c_str(), missing ? "がありません。" : "が空です。", plat::BaseName(newest).c_str(), saved.tm_year + 1900, saved.tm_mon + 1,
        saved.tm_mday, saved.tm_hour, saved.tm_min);
    WriteLog(1, "DlgWelcome::OfferReplacement %s%s(%s)", path.c_str(), missing ? "がありません。" : "が空です。",
             newest.c_str());
    if (plat::MessageBox(text, "URLDBの復元", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        WriteLog(1, "DlgWelcome::OfferReplacement %sを読み込みます。", newest.c_str());
        m_strLoadPath = newest;
        return;
    }
    // Out of the backup rotation's reach, which would replace them one by
    // one at the next saves, and of the next save, which removes "urldb.db.tmp".
    for (const std::string& name : FavoritesFile::FindReplacements(path, false)) {
        FavoritesFile::SetAside(name, ".kept");
    }
}

void DlgWelcome::KeepUnreadableFile() {
    const std::string kept = FavoritesFile::SetAside(m_strLoadPath, ".unreadable");
    int count = 0;
    {
        URLDB::Guard guard;
        count = m_pURLDB->GetCount();
    }
    const std::string name = plat::BaseName(m_strLoadPath);
    std::string text;
    if (!kept.empty()) {
        text = plat::Format("%sを読み込めませんでした。\nファイルは\"%s\"の名前で残しました。\n"
                            "読み込めたURL情報(%d件)で起動します。",
                            name.c_str(), plat::BaseName(kept).c_str(), count);
    } else {
        text = plat::Format("%sを読み込めませんでした。\nファイルの名前を変更できません。\n"
                            "ファイルを別の場所にコピーしてください。\n読み込めたURL情報(%d件)で起動します。",
                            name.c_str(), count);
    }
    WriteLog(1, "DlgWelcome::KeepUnreadableFile 読み込めないファイルです。(%s) (%s) %d件", m_strLoadPath.c_str(),
             kept.c_str(), count);
    plat::AppMessageBox(text, MB_OK | MB_ICONWARNING);
}

LRESULT DlgWelcome::OnWelcomeClose(WPARAM, LPARAM) {
    if (m_bClosing) return 0;
    m_bClosing = TRUE;
    JoinLoader();
    if (m_bEndRequested) {
        EndDialog(-1);
        return 0;
    }
    // The splash stays a while; the GUI thread keeps serving meanwhile.
    SetTimer(kCloseTimer, static_cast<UINT>(m_nCloseDelayMs > 0 ? m_nCloseDelayMs : 0));
    return 0;
}

void DlgWelcome::RequestEnd() {
    if (m_bEndRequested) return;
    m_bEndRequested = TRUE;
    WriteLog(3, "DlgWelcome::RequestEnd 起動中に終了が要求されました。");
    if (m_bClosing) {
        // In the hold: the loader has been joined.
        KillTimer(kCloseTimer);
        EndDialog(-1);
    }
}

void DlgWelcome::OnTimer(UINT id) {
    if (id != kCloseTimer) return;
    KillTimer(kCloseTimer);
    EndDialog(-1);
}

void DlgWelcome::OnDestroy() {
    plat::gui::Dialog::OnDestroy();
    JoinLoader();
}
