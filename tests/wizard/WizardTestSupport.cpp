/*
 * Sets up the wizard tests. Machine writes a fake machine's files: a registry fixture, plus
 * bookmark and profile files for several browsers. Wizard builds the wizard's objects and property
 * sheet and replaces the folder dialog and program launching with hooks that record what is asked.
 * Run queues scripted steps that execute inside the sheet's modal loop, and the other helpers
 * click, select, read message boxes and save screenshots while the sheet is open. Wizard's
 * destructor clears both hooks and the wizard objects, so each test starts from nothing.
 */
#include "WizardTestSupport.h"

#include <QDir>
#include <QWidget>
#include <cstdlib>

#include "platform/files.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/controls.h"
#include "platform/gui/qt_text.h"
#include "platform/process.h"

namespace wiztest {

// Text for Database(): a size line, then three records, each a run of number,value lines ending in
// CR LF.
const char kDatabase[] =
    "size=3\r\n"
    "0,http://db-only.example/\r\n1,データベースだけ\r\n2,\r\n6,4\r\n8,200\r\n9,1600000000\r\n"
    "0,http://news.example/\r\n1,News in db\r\n2,毎朝読む\r\n6,9\r\n8,200\r\n14,1\r\n15,taro\r\n"
    "0,http://old.example/\r\n1,Old\r\n6,1\r\n8,404\r\n";

Machine::Machine(bool browsers) {
    // With browsers false, no file is written.
    if (!browsers) return;
    std::string text = vtltest::ReadFileBytes(vtltest::FixturePath("wizard/registry.ini"));
    const std::size_t at = text.find("@DRIVE_C@");
    // 9 is the length of "@DRIVE_C@"; only its first occurrence is replaced.
    if (at != std::string::npos) text.replace(at, 9, c);
    vtltest::WriteFileBytes(wf.file("registry.ini"), text);
    File("Users/taro/Favorites/News.url", "[InternetShortcut]\r\nURL=http://news.example/\r\n");
    File("Users/taro/Favorites/Tools/Editor.url", "[InternetShortcut]\r\nURL=http://editor.example/\r\n");
    File("WINDOWS/nsreg.dat", Bytes("ProfileLocation\0C:\\NS\\Users\\taro\0"));
    File("NS/Users/taro/prefs.js", "");
    File("NS/Users/taro/bookmark.htm",
         "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
         "    <DT><H3 ADD_DATE=\"1\">Tools</H3>\n    <DL><p>\n"
         "        <DT><A HREF=\"http://compiler.example/\" ADD_DATE=\"1\">Compiler</A>\n"
         "    </DL><p>\n"
         "    <DT><A HREF=\"http://news.example\" ADD_DATE=\"1\">News</A>\n"
         "</DL><p>\n");
    File("Program Files/Opera/opera6.ini", "[User Prefs]\nHot List File Ver2=C:\\Opera\\hot.adr\n");
    File("Opera/hot.adr",
         "Opera Hotlist version 2.0\r\nOptions:encoding=utf8,version=3\r\n\r\n"
         "#URL\r\n\tNAME=Weather\r\n\tURL=http://weather.example/\r\n\tCREATED=1000000000\r\n\r\n");
}

void Machine::File(const std::string& relative, const std::string& bytes) const {
    // Parent folders are made first so that nested paths such as Users/taro/Favorites/Tools can be
    // written; the result of MakeDirectories is not checked.
    plat::MakeDirectories(plat::DirName(c + relative));
    vtltest::WriteFileBytes(c + relative, bytes);
}

void Machine::Database(const std::string& text) const { vtltest::WriteFileBytes(wf.file("urldb.db"), text); }

Wizard::Wizard() {
    // Reset before creating, so objects from an earlier test do not carry over.
    ResetWizardObjectsForTesting();
    CreateWizardObjects();
    for (plat::gui::PropertyPage* page :
         std::initializer_list<plat::gui::PropertyPage*>{&p01, &p02, &p05, &p06, &p07, &p08}) {
        sheet.AddPage(page);
    }
    // Counts every folder request; with folder empty it returns false and leaves chosen unset,
    // otherwise it answers with folder.
    plat::gui::SetFolderHook([this](const plat::gui::FolderRequest&, QString* chosen) {
        ++folderRequests;
        if (folder.empty()) return false;
        *chosen = plat::gui::ToQ(folder);
        return true;
    });
    // Records each argv and reports success.
    plat::SetLaunchHandler([this](const std::vector<std::string>& argv) {
        launches.push_back(argv);
        return true;
    });
}

Wizard::~Wizard() {
    // The hooks are cleared before the reset because both capture this.
    plat::gui::SetFolderHook(nullptr);
    plat::SetLaunchHandler(nullptr);
    ResetWizardObjectsForTesting();
}

int Wizard::Run(const std::vector<std::function<void()>>& steps) {
    // singleShot(0) runs once DoModal's event loop is going. The steps stop as soon as one ends
    // the sheet, and a sheet still open after the last step is ended with -2, so Run returns -2
    // instead of hanging.
    QTimer::singleShot(0, [this, steps] {
        for (const auto& step : steps) {
            if (sheet.HasEnded()) break;
            step();
        }
        if (!sheet.HasEnded()) sheet.EndDialog(-2);
    });
    return sheet.DoModal();
}

void Wizard::Click(plat::gui::Dialog& page, int id) const {
    // An id that is not on the page is ignored.
    if (auto* button = page.Item<QAbstractButton>(id)) button->click();
}

void Wizard::SelectRow(plat::gui::Dialog& page, int row) const {
    // Uses only IDC_BROWSER_LIST of the given page; nothing happens when the page lacks that list.
    if (auto* list = page.Item<plat::gui::ListCtrl>(IDC_BROWSER_LIST)) list->SetItemSelected(row, true);
}

std::vector<std::string> Wizard::BoxTexts() const {
    std::vector<std::string> out;
    // Each entry becomes "caption: text".
    for (const auto& entry : boxes.Entries()) out.push_back(entry.caption + ": " + entry.text);
    return out;
}

UINT Wizard::ActivePage() const {
    const plat::gui::PropertyPage* page = sheet.GetActivePage();
    // 0 when no page is active.
    return page ? page->GetTemplateId() : 0;
}

void Wizard::Shot(const std::string& name) const {
    const char* dir = std::getenv("VTL_WIZARD_SHOTS");
    // Shots are taken only when VTL_WIZARD_SHOTS names a folder and the sheet has a widget; the
    // folder is created as needed, and each shot is saved as name.png.
    if (!dir || !*dir || !sheet.Widget()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    sheet.Widget()->grab().save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace wiztest
