/*
 * Writes the merged favorites in every format whose box is ticked. Each press of the make button
 * asks for a folder, fetches the current bookmark lists, builds one merged tree from them and the
 * database under g_pSelect's conditions, and then has Output write each ticked format into its own
 * subfolder. A successful write sets that format's m_bOutput flag, which Next checks, and stores
 * the subfolder in the wizard-wide string that page 07 opens.
 */
#include "DlgWizard06.h"

#include <memory>
#include <vector>

#include "BookmarkCollection.h"
#include "FavoritesFile.h"
#include "FavoritesSelect.h"
#include "FavoritesSetup.h"
#include "FolderChooser.h"
#include "Log.h"
#include "URLDB.h"
#include "WizardObjects.h"
#include "platform/files.h"
#include "platform/window_seams.h"

namespace {

// Describes one output format: its check box, its subfolder and file name, and the message shown
// once it is written.
struct Format {
    int box;
    const char* subfolder;
    const char* file;       // the file inside the subfolder; null: the subfolder itself
    std::string* folder;    // the wizard-wide text page 07 opens; null for Vantelo's
    int type;               // the browser type; 0 for Vantelo's light database
    const char* message;
};

// The entry order must match the OUT_ enum, because m_chk, m_bOutput and IsOutput all use the same
// index.
const Format kFormats[DlgWizard06::OUT_COUNT] = {
    {IDC_CHK_OUT_VANTELO, "Vantelo", "urldb_light.db", nullptr, 0, "Vanteloの簡易形式でお気に入りを出力しました。"},
    {IDC_CHK_OUT_IE, "Microsoft", nullptr, &g_strIEFolder, BookmarkCollection::TYPE_IE,
     "　Microsoft形式でお気に入りを出力しました。\n　出力されたフォルダをお気に入りのフォルダにコピー\nしてください。\n"
     "　但し自己責任の上でお願いします。"},
    {IDC_CHK_OUT_NN4, "Netscape4x", "bookmark.htm", &g_strNN4Folder, BookmarkCollection::TYPE_NNV4,
     "　Netscape.4.x.形式でお気に入りを出力しました。\n　出力されたファイル出力形式に合わせて置き換え、又は追加作業を\n"
     "行ってください。\n　但し自己責任の上でお願いします。"},
    {IDC_CHK_OUT_NN6, "Netscape6x", "bookmarks.html", &g_strNN6Folder, BookmarkCollection::TYPE_NNV6,
     "　Netscape.6.x.形式でお気に入りを出力しました。\n　出力されたファイル出力形式に合わせて置き換え、又は追加作業を\n"
     "行ってください。\n　但し自己責任の上でお願いします。"},
    {IDC_CHK_OUT_NN7, "Netscape7x", "bookmarks.html", &g_strNN7Folder, BookmarkCollection::TYPE_NNV7,
     "　Netscape.7.x.形式でお気に入りを出力しました。\n　出力されたファイル出力形式に合わせて置き換え、又は追加作業を\n"
     "行ってください。\n　但し自己責任の上でお願いします。"},
    {IDC_CHK_OUT_OPERA6, "Opera6", "Opera6.adr", &g_strOpera6Folder, BookmarkCollection::TYPE_OPERA6,
     "　Opera6形式でお気に入りを出力しました。\n　出力されたファイル出力形式に合わせて置き換え、又は追加作業を\n"
     "行ってください。\n　但し自己責任の上でお願いします。"},
};

const char kFailed[] = "お気に入りが出力出来ませんでした。";

}  // namespace

DlgWizard06::DlgWizard06() : m_bOutput{} {
    ConstructPage(IDD);
    Bind(IDC_BTN_MAKE, plat::gui::BN_CLICKED, [this] { OnBtnmake(); });
}

BOOL DlgWizard06::OnInitDialog() {
    DlgBasePPage::OnInitDialog();
    ShowBitmap(IDB_WIZARD06);
    for (int i = 0; i < OUT_COUNT; ++i) {
        m_chk[i].SubclassDlgItem(kFormats[i].box, this);
        m_chk[i].SetBkColor(kPageColor);
        // The folder strings are cleared when the page is initialised, so page 07 finds no output
        // folder until this page writes one.
        m_bOutput[i] = FALSE;
        if (kFormats[i].folder) kFormats[i].folder->clear();
    }
    return TRUE;
}

void DlgWizard06::OnBtnmake() {
    // A cancelled chooser, or an empty folder path, writes nothing.
    if (!FolderDlgOnCommand(this, ID_FOLDER_BROWSE)) return;
    const std::string chosen = GetFolderBuffer();
    if (chosen.empty()) return;
    // One merge per press, with the conditions and the browser entries of now.
    std::vector<BookmarkCollection*> lists;
    g_pSetup->GetBookmarkLists(&lists);
    BookmarkCollection tree;
    // The tree is built once and shared by every tree-based format; the light-database format
    // builds its own URLDB in Output instead.
    g_pSelect->MakeBookmarkTree(g_pURLDB, lists, &tree);
    for (int i = 0; i < OUT_COUNT; ++i) {
        // A format that fails shows its own message box, and the loop still goes on to the next
        // ticked format.
        if (IsDlgButtonChecked(kFormats[i].box)) Output(i, chosen, lists, &tree);
    }
}

void DlgWizard06::Output(int format, const std::string& chosen, const std::vector<BookmarkCollection*>& lists,
                         BookmarkCollection* tree) {
    const Format& f = kFormats[format];
    // The subfolder is always placed under the chosen folder, one per format, so different formats
    // never write into the same place.
    const std::string folder = plat::JoinPath(chosen, f.subfolder);
    // A subfolder that exists already is used again; a file in its place is
    // no folder to write into.
    plat::MakeDirectories(folder);
    if (!plat::IsDirectory(folder)) {
        WriteLog(1, "DlgWizard06::OnBtnmake フォルダが作成できません。(%s)", folder.c_str());
        plat::AppMessageBox("フォルダが作成できません。");
        return;
    }
    bool written = false;
    // Type 0 marks the light-database format, which is written from a URLDB instead of the tree.
    if (f.type == 0) {
        URLDB light(0, 0, 30);
        g_pSelect->MakeURLDB(g_pURLDB, lists, &light);
        std::string path = plat::JoinPath(folder, f.file);
        written = g_pFile->SaveLight(path, &light, g_pSetup) != FALSE;
    } else {
        // A null file name makes the subfolder itself the target passed to SaveBookmarks.
        const std::string target = f.file ? plat::JoinPath(folder, f.file) : folder;
        // Only a result above zero counts as written; zero or less leads to the failure box below.
        written = g_pSetup->SaveBookmarks(f.type, target, tree) > 0;
    }
    if (!written) {
        plat::AppMessageBox(kFailed);
        return;
    }
    // The chooser's folder is easily mistaken (a typed path, the folder the
    // chooser was in), so the box says where the output went.
    plat::AppMessageBox(std::string(f.message) + "\n出力先：" + folder);
    m_bOutput[format] = TRUE;
    // The folder is recorded only after a success, so page 07 can open output folders only for
    // formats that were actually written.
    if (f.folder) *f.folder = folder;
}

LRESULT DlgWizard06::OnWizardNext() {
    // One written format is enough to move on without asking.
    for (BOOL output : m_bOutput) {
        if (output) return 0;
    }
    const int answer = plat::MessageBox("お気に入りの出力が行われてません。\n無視して先に進みますか？", "確認", MB_YESNO);
    return answer == IDYES ? 0 : -1;
}
