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
#include "RunSave.h"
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
    // An end before the load: nothing is loaded, so nothing is saved.
    if (m_bEndRequested) {
        PostMessage(WM_WELCOME_CLOSE, 0, 0);
        return 0;
    }
    m_strLoadPath = m_pFile->GetURLDBPath();
    // An empty file holds no more than a missing one, and its saves would
    // rotate the backups away just the same.
    std::int64_t size = 0;
    // Something that is not a regular file is not empty: the load refuses
    // it, and it is set aside as a file it cannot read.
    const bool missing = !plat::PathExists(m_strLoadPath);
    if (missing || (plat::IsRegularFile(m_strLoadPath) && plat::GetFileSize(m_strLoadPath, &size) && size == 0)) {
        OfferReplacement(missing);
    } else {
        OfferUnfinishedSave();
    }
    // An end closed the offer: every file stays as it was.
    if (m_bEndRequested) {
        PostMessage(WM_WELCOME_CLOSE, 0, 0);
        return 0;
    }
    StartLoader();
    return 0;
}

void DlgWelcome::StartLoader() {
    m_loadReport = FavoritesFile::LoadReport();
    // An end made from outside the GUI thread waits for the load.
    RunSave::Loading(true);
    if (!m_loader.Start([this] { LoadThread(this); })) {
        RunSave::Loading(false);
        WriteLog(1, "DlgWelcome::OnLoadData 読込スレッドを開始できませんでした。");
        PostMessage(WM_WELCOME_CLOSE, 0, 0);
    }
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
    RunSave::Loading(false);
    plat::gui::PostMessageTo(id, g_bAbnormalState ? WM_WELCOME_CLOSE : WM_WELCOME_OPENSOCKET, 0, 0);
}

bool DlgWelcome::LoadIsTheRuns() const {
    if (g_bAbnormalState) return false;
    // A backup offered as not whole was chosen knowing how much it gives.
    if (m_strLoadPath == m_strPartialChosen) return true;
    // A pipe, a device or a folder at the name holds no data, but it is the
    // user's and no save may go there: it is set aside as a file read in
    // part is.
    return !m_loadReport.Incomplete() && !m_loadReport.notRegular;
}

void DlgWelcome::TakeLoad() {
    m_bDatabaseLoaded = TRUE;
    KeepLeftoverSave();
    // From here on the end saves them, also when the GUI thread cannot
    // reach its save (a notice of the start up on a display that does not
    // answer).
    RunSave::Hold(m_pURLDB, m_pFile, m_pSetup);
}

void DlgWelcome::KeepLeftoverSave() {
    // The next save removes a new file left before it writes its own. One
    // that the start did not offer (older than the database, cut while it
    // was written, holding a NUL) may still hold a record that no other file
    // holds: it goes out of that save's reach, whole or not.
    const std::string temporary = m_pFile->GetURLDBPath() + ".tmp";
    if (!plat::IsRegularFile(temporary)) return;
    const std::string kept = FavoritesFile::SetAside(temporary, ".kept");
    if (kept.empty()) return;
    WriteLog(1, "DlgWelcome 読み込まなかった%sは\"%s\"の名前で残しました。", plat::BaseName(temporary).c_str(),
             plat::BaseName(kept).c_str());
}

LRESULT DlgWelcome::OnOpenSocket(WPARAM, LPARAM) {
    JoinLoader();
    // A file the load could not take in whole is set aside and told; a backup
    // chosen then is loaded first, and this message comes again.
    if (LoadIsTheRuns()) {
        TakeLoad();
    } else if (!g_bAbnormalState && KeepIncompleteFile()) {
        return 0;
    }
    if (!m_bDatabaseLoaded) {
        // An end closed the question about the file: it is as it was.
        PostMessage(WM_WELCOME_CLOSE, 0, 0);
        return 0;
    }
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

namespace {

// "name(YYYY/MM/DD hh:mm 保存)" of a file that may replace the database.
std::string SavedText(const std::string& path) {
    std::time_t mtime = 0;
    plat::GetModificationTime(path, &mtime);
    const std::tm saved = plat::LocalTime(mtime);
    return plat::Format("%s(%04d/%02d/%02d %02d:%02d 保存)", plat::BaseName(path).c_str(), saved.tm_year + 1900,
                        saved.tm_mon + 1, saved.tm_mday, saved.tm_hour, saved.tm_min);
}

// What becomes of the files left, and how the user adds the records of one
// to those the run holds (renaming it to "urldb.db" would put it in place of
// them).
// The import's open dialog shows "*.db" files first: a kept file is listed
// under its other file type.
#define VTL_KEPT_HOW_TO                                                                  \
    "そのファイルのURL情報を加えるときは、\n\"設定実行\"の\" 3. 別URLDBの取込\"で\n" \
    "ファイルの種類を\"その他(*.*)\"にして\nそのファイルを選んでください。"
const char kKeptNote[] =
    "どちらを選んでも、残っているファイルは\n名前の末尾に\".kept\"を付けて残します。\n" VTL_KEPT_HOW_TO;
const char kKeptHowTo[] = VTL_KEPT_HOW_TO;
#undef VTL_KEPT_HOW_TO

// A record that the end of the data cut, which the load takes with what it
// has: said in the same words of every file the start reads or offers.
std::string CutLastText(const FavoritesFile::LoadReport& report) {
    return report.cutTaken ? "そのうち最後の1件は途中で切れているので、\n読み込めるのはその一部です。\n" : "";
}

// What a load found in the file, in the user's words: what the file is not,
// or how many of the records it holds were read, and what else kept it from
// being read whole. Only what was counted in the file, never what its
// "size=" line claims.
std::string WhatWasRead(const FavoritesFile::LoadReport& report, const std::string& name) {
    if (report.notRegular) return name + "はファイルではありません(フォルダやパイプなど)。\n";
    if (!report.opened) return name + "を開けませんでした。\n";
    if (report.foreign) return name + "はURL情報のファイルではありません。\n";
    std::string text;
    if (report.held == 0) {
        text = name + "にはURL情報がありません。\n";
    } else if (report.records < report.held) {
        text = plat::Format("%sのURL情報は、%ld件中%ld件を読み込みました。\n", name.c_str(), report.held,
                            report.records);
    } else if (report.cutTaken) {
        text = plat::Format("%sのURL情報は、%ld件を読み込みました。\n", name.c_str(), report.records);
    } else {
        text = plat::Format("%sのURL情報は、%ld件すべてを読み込みました。\n", name.c_str(), report.records);
    }
    text += CutLastText(report);
    if (report.stopped) text += "ファイルを最後まで読めませんでした。\n";
    if (report.cutRecord) text += "最後のURL情報は途中で切れていました。\n";
    if (report.repeated > 0) {
        text += plat::Format("前と同じURLのURL情報が%ld件ありました。\n(前にあるほうを読み込みました。)\n",
                             report.repeated);
    }
    if (report.withoutURL > 0) text += plat::Format("URLが無いURL情報が%ld件ありました。\n", report.withoutURL);
    if (report.strayLines > 0) text += plat::Format("URL情報として読めない行が%ld行ありました。\n", report.strayLines);
    if (report.FewerThanPromised() && !report.stopped) {
        text += "ファイルの先頭に書かれた件数より少ないので、\nファイルが途中で切れているかもしれません。\n";
    }
    return text;
}

// How much of a backup a load takes in, for the offer: as many records as
// the load will take, a cut last one among them said as such.
std::string OfferedCount(const FavoritesFile::LoadReport& report, bool whole) {
    if (whole) return std::string();
    std::string text =
        report.records >= report.held
            ? plat::Format("このファイルは途中で切れているかもしれませんが、\n%ld件のURL情報を読み込めます。\n",
                           report.records)
            : plat::Format("このファイルは全部は読み込めませんが、\n%ld件中%ld件のURL情報を読み込めます。\n",
                           report.held, report.records);
    return text + CutLastText(report);
}

// The records of a file, for the offer of a new file beside the database.
std::string HeldText(const FavoritesFile::LoadReport& report) {
    if (report.records < report.held) {
        return plat::Format("%ld件(読み込めるのは%ld件)", report.held, report.records);
    }
    return plat::Format("%ld件", report.records);
}

}  // namespace

// What the start tells the user about the files, also in the log: a user
// who answered in haste, or a helper, finds there what was said. An end
// closes it (m_bAsking).
void DlgWelcome::Tell(const std::string& text) {
    WriteLog(1, "DlgWelcome %s", text.c_str());
    m_bAsking = TRUE;
    plat::AppMessageBox(text, MB_OK | MB_ICONWARNING);
    m_bAsking = FALSE;
}

// The start's question about the files (caption "URLDBの復元"), logged with
// its answer: true for Yes. An end closes it and is no answer (the caller
// looks at m_bEndRequested).
bool DlgWelcome::AskToRestore(const std::string& text) {
    WriteLog(1, "DlgWelcome URLDBの復元 %s", text.c_str());
    m_bAsking = TRUE;
    const bool yes = plat::MessageBox(text, "URLDBの復元", MB_YESNO | MB_ICONQUESTION) == IDYES;
    m_bAsking = FALSE;
    if (!m_bEndRequested) WriteLog(1, "DlgWelcome URLDBの復元 %s", yes ? "はい" : "いいえ");
    return yes;
}

std::string DlgWelcome::KeepGenerations(const std::string& chosen) {
    // Out of the backup rotation's reach, which would replace them one by
    // one at the next saves, and of the next save, which removes
    // "urldb.db.tmp": whatever is loaded now, none of them holds less than
    // it may be needed for.
    std::string chosenKept;
    for (const std::string& name : FavoritesFile::FindReplacements(m_pFile->GetURLDBPath(), false)) {
        const std::string kept = FavoritesFile::SetAside(name, ".kept");
        if (name == chosen) chosenKept = kept.empty() ? name : kept;
        if (!kept.empty()) {
            if (!m_strKeptNames.empty()) m_strKeptNames += "、";
            m_strKeptNames += plat::BaseName(name);
        }
    }
    return chosenKept;
}

void DlgWelcome::OfferReplacement(bool missing) {
    const std::string& path = m_pFile->GetURLDBPath();
    if (FavoritesFile::FindReplacements(path, false).empty()) return;
    const char* reason = missing ? "がありません。" : "が空です。";
    FavoritesFile::LoadReport report;
    bool whole = false;
    const std::string offered = FavoritesFile::OfferedReplacement(path, &report, &whole);
    WriteLog(1, "DlgWelcome::OfferReplacement %s%s(%s) %ld/%ld", path.c_str(), reason, offered.c_str(),
             report.records, report.held);
    if (offered.empty()) {
        // None gives a record: each may still hold bytes that no other holds.
        KeepGenerations(std::string());
        Tell(plat::Format("%s%s\n残っているファイルからは、URL情報を読み込めません。\n"
                          "名前の末尾に\".kept\"を付けて残しました。\n(%s)\n空の状態で起動します。",
                          plat::BaseName(path).c_str(), reason, m_strKeptNames.c_str()));
        return;
    }
    const std::string text = plat::Format(
        "%s%s\n%s%sが残っています。\n%sこのファイルを読み込みますか？\n\n「いいえ」を選ぶと空の状態で起動します。\n%s",
        plat::BaseName(path).c_str(), reason, whole ? "" : "残っているファイルはどれも全部は読み込めません。\n",
        SavedText(offered).c_str(), OfferedCount(report, whole).c_str(), kKeptNote);
    const bool load = AskToRestore(text);
    // An end is no answer: the backups stay where they are.
    if (m_bEndRequested) return;
    const std::string kept = KeepGenerations(offered);
    if (load) {
        WriteLog(1, "DlgWelcome::OfferReplacement %sを読み込みます。", kept.c_str());
        m_strLoadPath = kept;
        if (!whole) m_strPartialChosen = kept;
    }
}

void DlgWelcome::OfferUnfinishedSave() {
    const std::string& path = m_pFile->GetURLDBPath();
    FavoritesFile::LoadReport newReport;
    const std::string unfinished = FavoritesFile::UnfinishedSave(path, &newReport);
    if (unfinished.empty()) return;
    FavoritesFile::LoadReport report;
    FavoritesFile::LoadsWhole(path, &report);
    WriteLog(1, "DlgWelcome::OfferUnfinishedSave 保存の途中で終わったファイルがあります。(%s) %ld/%ld %ld/%ld",
             unfinished.c_str(), newReport.records, newReport.held, report.records, report.held);
    const std::string newName = plat::BaseName(unfinished);
    const std::string name = plat::BaseName(path);
    const std::string text = plat::Format(
        "%sが残っています。\n前回の保存が途中で終わったときのファイルで、\n%sより新しい内容です。\n"
        "URL情報は、%sに%s、\n%sに%sあります。\n"
        "このファイルを読み込みますか？\n\n「いいえ」を選ぶと%sを読み込みます。\n"
        "どちらを選んでも、選ばなかったファイルは\n名前の末尾に\".kept\"を付けて残します。\n%s",
        SavedText(unfinished).c_str(), SavedText(path).c_str(), newName.c_str(), HeldText(newReport).c_str(),
        name.c_str(), HeldText(report).c_str(), name.c_str(), kKeptHowTo);
    const bool load = AskToRestore(text);
    // An end is no answer: the file stays, and the next start asks again.
    if (m_bEndRequested) return;
    // Out of the next save's reach, which removes a new file left before it
    // writes its own.
    const std::string kept = FavoritesFile::SetAside(unfinished, ".kept");
    if (!kept.empty()) m_strKeptNames = newName;
    if (load) {
        // The database the user did not choose keeps its records under a
        // second name: the saves of this run would rotate it out of the
        // backups. It stays in place meanwhile, so that a run cut short
        // leaves the start as it found it.
        if (plat::IsRegularFile(path)) FavoritesFile::KeepSecondName(path, ".kept");
        WriteLog(1, "DlgWelcome::OfferUnfinishedSave %sを読み込みます。", kept.c_str());
        m_strLoadPath = kept.empty() ? unfinished : kept;
    }
}

bool DlgWelcome::KeepIncompleteFile() {
    const FavoritesFile::LoadReport report = m_loadReport;
    const std::string& path = m_pFile->GetURLDBPath();
    // A backup loaded in its place is already out of the saves' reach.
    const bool database = m_strLoadPath == path;
    const std::string kept = database ? FavoritesFile::SetAside(m_strLoadPath, ".unreadable") : m_strLoadPath;
    const std::string name = plat::BaseName(m_strLoadPath);
    WriteLog(1, "DlgWelcome::KeepIncompleteFile 全部は読み込めないファイルです。(%s) (%s) %ld/%ld (size=%ld)",
             m_strLoadPath.c_str(), kept.c_str(), report.records, report.held, report.promised);
    std::string head = WhatWasRead(report, name);
    if (!kept.empty()) {
        head += plat::Format("%sは\"%s\"の名前で残しました。\n", report.notRegular ? "それ" : "ファイル",
                             plat::BaseName(kept).c_str());
    } else {
        head += "ファイルの名前を変更できません。\nファイルを別の場所にコピーしてください。\n";
    }
    const std::string readNow = report.records > 0
                                    ? plat::Format("読み込めたURL情報(%ld件)で起動します。", report.records)
                                    : std::string("空の状態で起動します。");
    FavoritesFile::LoadReport offeredReport;
    bool whole = false;
    const std::string offered =
        database ? FavoritesFile::OfferedReplacement(path, &offeredReport, &whole) : std::string();
    if (!offered.empty()) {
        const std::string text = plat::Format(
            "%s\n%s%sが残っています。\n%sこのファイルのURL情報も読み込みますか？\n\n「いいえ」を選ぶと、\n%s\n%s",
            head.c_str(), whole ? "" : "残っているファイルはどれも全部は読み込めません。\n",
            SavedText(offered).c_str(), OfferedCount(offeredReport, whole).c_str(), readNow.c_str(), kKeptNote);
        if (database && !kept.empty()) {
            m_strAsideFrom = path;
            m_strAsideAs = kept;
        }
        const bool load = AskToRestore(text);
        if (m_bEndRequested) {
            PutBackUnanswered();
            return false;
        }
        m_strAsideFrom.clear();
        m_strAsideAs.clear();
        const std::string chosen = KeepGenerations(offered);
        if (!load) {
            TakeLoad();
            return false;
        }
        WriteLog(1, "DlgWelcome::KeepIncompleteFile %sも読み込みます。", chosen.c_str());
        m_strLoadPath = chosen;
        if (!whole) m_strPartialChosen = chosen;
        StartLoader();
        return true;
    }
    std::string text = head + readNow;
    if (database && !FavoritesFile::FindReplacements(path, false).empty()) {
        // None gives a record: each may still hold bytes that no other holds.
        KeepGenerations(std::string());
        text += plat::Format("\n残っているファイルからも、URL情報を読み込めません。\n"
                             "名前の末尾に\".kept\"を付けて残しました。\n(%s)",
                             m_strKeptNames.c_str());
    }
    // The records read are the run's from here on: an end while the notice
    // is up saves them.
    TakeLoad();
    Tell(text);
    return false;
}

void DlgWelcome::PutBackUnanswered() {
    if (m_strAsideAs.empty()) return;
    if (plat::RenameNoReplace(m_strAsideAs, m_strAsideFrom)) {
        WriteLog(1, "DlgWelcome::PutBackUnanswered %sを%sに戻しました。", m_strAsideAs.c_str(), m_strAsideFrom.c_str());
    } else {
        WriteLog(1, "DlgWelcome::PutBackUnanswered %sを%sに戻せません。%s", m_strAsideAs.c_str(), m_strAsideFrom.c_str(),
                 plat::LastErrorText().c_str());
    }
    m_strAsideFrom.clear();
    m_strAsideAs.clear();
}

void DlgWelcome::EndNow() {
    RequestEnd();
    const bool loading = m_loader.IsHeld();
    JoinLoader();
    PutBackUnanswered();
    // A load that ran to its end is the run's when its message would have
    // made it so (a backup the user chose: its files are set aside already).
    if (loading && LoadIsTheRuns()) TakeLoad();
}

LRESULT DlgWelcome::OnWelcomeClose(WPARAM, LPARAM) {
    if (m_bClosing) return 0;
    m_bClosing = TRUE;
    JoinLoader();
    WriteLog(3, "DlgWelcome::OnWelcomeClose 起動処理を終えました。");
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
