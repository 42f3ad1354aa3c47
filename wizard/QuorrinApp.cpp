/*
 * Sets up the working folder, reads the log level from the INI file, builds the shared wizard
 * objects, runs the six pages as one modal wizard, then deletes the objects and records the
 * working folder. The sheet and its pages live in an inner scope, so they are destroyed before
 * DeleteWizardObjects removes the objects they read. InstallSaveDialogGuard separately replaces
 * the platform's save-file dialog with one that runs on the GUI thread and turns down any file
 * named urldb.db.
 */
#include "QuorrinApp.h"

#include "CommonTools.h"
#include "DlgBasePSheet.h"
#include "DlgWizard01.h"
#include "DlgWizard02.h"
#include "DlgWizard05.h"
#include "DlgWizard06.h"
#include "DlgWizard07.h"
#include "DlgWizard08.h"
#include "IniFileControl.h"
#include "Log.h"
#include "WizardObjects.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/window.h"
#include "platform/module.h"
#include "platform/window_seams.h"

CQuorrinApp::CQuorrinApp(const std::string& appName) : m_strAppName(appName) {}

std::string CQuorrinApp::ProgramBaseName() {
    std::string program, name;
    // When the module path cannot be read, name stays empty and the fallback below applies.
    if (plat::GetModulePath(&program)) CommonTools::SplitPath(program, nullptr, &name, nullptr);
    return name.empty() ? std::string("Quorrin") : name;
}

BOOL CQuorrinApp::InitInstance() {
    if (!CommonTools::InitializeWorkingFolder()) {
        // There is no right place for the INI file, the log or the output.
        plat::AppMessageBox("作業フォルダの名前が扱えないので起動できません。");
        return FALSE;
    }
    RunWizard();
    return FALSE;
}

void CQuorrinApp::RunWizard() {
    // The working folder must already be set by InitInstance, since the INI path is built from it.
    const std::string iniPath = CommonTools::MakeFullPath(CommonTools::GetWorkingFolder(), m_strAppName, "ini");
    IniFileControl ini("CONFIG", iniPath);
    SetLogLevel(static_cast<unsigned>(ini.GetInt("DEBUG", 3)));
    // The shared objects must exist before the sheet runs any page.
    CreateWizardObjects();
    {
        DlgBasePSheet sheet(IDS_WIZARD_CAPTION, nullptr, 0);
        DlgWizard01 page01;
        DlgWizard02 page02;
        DlgWizard05 page05;
        DlgWizard06 page06;
        DlgWizard07 page07;
        DlgWizard08 page08;
        // The order added here is the page order, which matches the six step labels of the page
        // templates.
        for (plat::gui::PropertyPage* page :
             std::initializer_list<plat::gui::PropertyPage*>{&page01, &page02, &page05, &page06, &page07, &page08}) {
            sheet.AddPage(page);
        }
        // The sheet is the main window only while it is modal, and it is unregistered before it
        // goes out of scope.
        plat::gui::SetMainWindow(&sheet);
        sheet.SetWizardMode();
        sheet.DoModal();
        plat::gui::SetMainWindow(nullptr);
    }
    DeleteWizardObjects();
    DeleteWizardObjects();
    // Written after the wizard ends, so it holds the folder as it stands at the end of the run.
    ini.WriteString("WORKFOLDER", CommonTools::GetWorkingFolder());
}

void InstallSaveDialogGuard() {
    plat::SetSaveFileDialogHandler([](const std::string& extension, const std::string& proposed,
                                      const std::string& filter, DWORD flags, std::string* chosen) {
        bool ok = false;
        plat::gui::RunOnGuiThread([&] {
            plat::gui::FileDialog dialog(false, extension, proposed, flags, filter);
            // A cancelled dialog leaves ok false, so the handler reports no file chosen.
            if (dialog.DoModal() != IDOK) return;
            const std::string path = dialog.GetPathName();
            // The comparison covers only the base name and ignores case, so "URLDB.DB" in any
            // folder is refused too, and chosen is left untouched.
            if (plat::AsciiEqualNoCase(plat::BaseName(path), "urldb.db")) {
                WriteLog(2, "CQuorrinApp 出力先にurldb.dbは使えません。(%s)", path.c_str());
                return;
            }
            *chosen = path;
            ok = true;
        });
        return ok;
    });
}
