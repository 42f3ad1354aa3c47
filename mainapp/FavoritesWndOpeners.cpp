// The main window's "設定実行" items: the favorites import, the save of
// "urldb.db" on demand, the import of another database file, a collection by
// hand, the help and the version dialog; and the first-run wizard.
#include "FavoritesWnd.h"

#include <cinttypes>
#include <exception>
#include <memory>

#include "CommonTools.h"
#include "DlgAbout.h"
#include "DlgBeginner.h"
#include "DlgConfirm.h"
#include "FavoritesFile.h"
#include "Log.h"
#include "RunSave.h"
#include "URLDB.h"
#include "platform/gui/app.h"
#include "platform/gui/common_dialogs.h"
#include "platform/strformat.h"
#include "platform/window_seams.h"

namespace {

// Names a dialog in a member of the guard for as long as it lives: the
// member is null again on every way out, so a failure never leaves the
// program busy (which would refuse every opener and the exit).
template <class T, class Member>
class Registered {
public:
    Registered(Member*& member, T* object) : member_(member), object_(object) { member_ = object; }
    ~Registered() { member_ = nullptr; }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;
    T* get() const { return object_.get(); }
    T* operator->() const { return object_.get(); }

private:
    Member*& member_;
    std::unique_ptr<T> object_;
};

}  // namespace

void CFavoritesWnd::OnSetupMenu(UINT id) {
    if (!ActivateOpenDialog()) return;
    switch (id) {
    case ID_SETUP_FAVORITES:
        Control_DlgFavorites();
        break;
    case ID_SETUP_SAVEURLDB:
        SaveURLDB();
        break;
    case ID_SETUP_IMPORTURLDB:
        ImportURLDB();
        break;
    case ID_SETUP_MANUALCOLLECT:
        ManualCollect();
        break;
    case ID_SETUP_HELP:
        plat::gui::AppHelp(HELP_CONTEXT_TRAYMENU, plat::gui::HELP_CONTEXT);
        break;
    case ID_SETUP_VERSION:
        ShowVersion();
        break;
    default:
        break;
    }
}

void CFavoritesWnd::SaveURLDB() {
    if (!ActivateOpenDialog() || !m_pURLDB || !m_pFile) return;
    Registered<DlgConfirm, plat::gui::Dialog> confirm(m_pDlgConfirm, new DlgConfirm());
    if (plat::MessageBox("URL情報の保存を行いますか？", "URLDB情報の保存", MB_YESNO) != IDYES) return;
    // The session may have ended (and saved) while the question was up.
    if (IsEnding() || !m_bLoaded) return;

    std::string caption;
    std::string text;
    std::uint64_t need = 0;
    if (HasRoomToSave(&need)) {
        caption = "URL情報の保存";
        // A copy: a name chosen in the save's failure path is for this save
        // only; the exit saves to "urldb.db" again.
        std::string path = m_pFile->GetURLDBPath();
        BOOL saved = FALSE;
        {
            // Its failure asks for another name: an end meanwhile answers
            // that, and the exit's save waits until this one is done.
            SaveMark saving(this);
            try {
                RunSave::Write writing;
                saved = m_pFile->Save(path, m_pURLDB, m_pSetup);
            } catch (const std::exception& e) {
                WriteLog(1, "CFavoritesWnd::SaveURLDB %s", e.what());
            }
        }
        text = saved ? "URL情報の保存が終了しました。" : "データの保存に失敗しました。";
        WriteLog(3, "CFavoritesWnd::SaveURLDB %s", text.c_str());
        if (IsEnding()) {
            // The program ends: no notice, the exit's save follows.
            PostMessage(WM_CLOSE, 0, 0);
            return;
        }
    } else {
        caption = "Disk Full";
        text = plat::Format("必要容量は[約%" PRIu64 "KB]です。", need);
    }
    confirm->SetMessage(caption, text, std::string());
    confirm->DoModal();
    // m_bLoaded stays: the exit saves again.
}

void CFavoritesWnd::ImportURLDB() {
    if (!ActivateOpenDialog() || !m_pURLDB || !m_pFile) return;
    Registered<DlgConfirm, plat::gui::Dialog> confirm(m_pDlgConfirm, new DlgConfirm());
    if (plat::MessageBox("他のURL情報の取込を行いますか？", "別URLDBの取込", MB_YESNO) != IDYES) return;
    if (IsEnding() || !m_bLoaded) return;

    std::string path;
    {
        Registered<plat::gui::FileDialog, plat::gui::FileDialog> chooser(
            m_pFileDialog,
            new plat::gui::FileDialog(true, "*.db",
                                      CommonTools::MakePathString(CommonTools::GetWorkingFolder(), "urldb.db"),
                                      plat::OFN_HIDEREADONLY | plat::OFN_OVERWRITEPROMPT, "URLDB(*.db)|*.db|その他(*.*)|*.*||",
                                      this));
        if (chooser->DoModal() != IDOK) return;
        path = chooser->GetPathName();
    }
    // The session may have ended (and saved) while the chooser ran.
    if (path.empty() || IsEnding() || !m_bLoaded) return;
    const int before = m_pURLDB->GetCount();
    const BOOL loaded = m_pFile->Load(path, m_pURLDB);
    WriteLog(3, "CFavoritesWnd::ImportURLDB [%s] [%d]件を追加しました。", path.c_str(), m_pURLDB->GetCount() - before);
    confirm->SetMessage("URL情報の取込", loaded ? "URL情報の取込に成功しました。" : "URL情報の取込に失敗しました。",
                        std::string());
    confirm->DoModal();
}

void CFavoritesWnd::ManualCollect() {
    if (!ActivateOpenDialog()) return;
    BOOL yes;
    {
        QuestionMark question(this);
        yes = plat::MessageBox("URL情報の手動収集を行いますか？", "URL情報の手動収集", MB_YESNO) == IDYES ? TRUE : FALSE;
    }
    if (yes && !IsEnding()) PostMessage(WM_AUTOCOLLECT, 0, 1);
}

void CFavoritesWnd::ShowVersion() {
    if (!ActivateOpenDialog()) return;
    RunModal(m_pDlgAbout, new DlgAbout());
}

void CFavoritesWnd::RunFirstRunWizard() {
    // The pages outlive the sheet that shows them.
    DlgBeginner01 page1;
    DlgBeginner02 page2;
    DlgBeginner03 page3;
    DlgBeginner04 page4;
    page1.SetObjects(m_pSetup, m_pURLDB, m_pFile);
    page2.SetObjects(m_pSetup, m_pURLDB, m_pFile);
    page3.SetObjects(m_pSetup, m_pURLDB, m_pFile);
    page4.SetObjects(m_pSetup, m_pURLDB, nullptr);
    auto* sheet = new DlgBeginner("初期設定", this);
    sheet->AddPage(&page1);
    sheet->AddPage(&page2);
    sheet->AddPage(&page3);
    sheet->AddPage(&page4);
    sheet->SetWizardMode();
    sheet->RemoveHelpButton();
    RunModal(m_pDlgBeginner, sheet);
}
