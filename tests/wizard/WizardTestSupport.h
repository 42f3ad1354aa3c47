// The wizard's pages on a machine of their own: a working folder whose
// registry.ini names Internet Explorer, one Netscape 4.x profile and Opera 6
// on a drive C: inside it, and a sheet with the six pages whose message boxes,
// folder chooser and program launches are scripted.
#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "DlgBasePSheet.h"
#include "DlgWizard01.h"
#include "DlgWizard02.h"
#include "DlgWizard05.h"
#include "DlgWizard06.h"
#include "DlgWizard07.h"
#include "DlgWizard08.h"
#include "WizardObjects.h"
#include "platform/gui/message_box.h"
#include "support/TestSupport.h"

namespace wiztest {

// A literal with its NUL bytes, without the terminating one.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

struct Machine {
    vtltest::WorkingFolder wf;
    std::string c = wf.file("c/");
    // browsers: write registry.ini and the favorites of the three browsers.
    explicit Machine(bool browsers = true);
    void File(const std::string& relative, const std::string& bytes) const;
    // "urldb.db" in the working folder.
    void Database(const std::string& text) const;
    std::string IEFavorites() const { return c + "Users/taro/Favorites"; }
    std::string NetscapeFile() const { return c + "NS/Users/taro/bookmark.htm"; }
    std::string OperaFile() const { return c + "Opera/hot.adr"; }
};

// A small "urldb.db": three records, one of them with a comment and a user.
extern const char kDatabase[];

struct Wizard {
    plat::gui::MessageBoxRecorder boxes;
    std::vector<std::vector<std::string>> launches;
    std::string folder;  // what the folder chooser answers; empty cancels
    int folderRequests = 0;
    DlgBasePSheet sheet{IDS_WIZARD_CAPTION};
    DlgWizard01 p01;
    DlgWizard02 p02;
    DlgWizard05 p05;
    DlgWizard06 p06;
    DlgWizard07 p07;
    DlgWizard08 p08;

    Wizard();
    ~Wizard();
    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    // Runs the wizard; the steps run one after the other inside it, then the
    // wizard is ended (unless a step ended it).
    int Run(const std::vector<std::function<void()>>& steps);
    QAbstractButton* Button(int id) const { return sheet.Item<QAbstractButton>(id); }
    void Next() const { Button(plat::gui::ID_WIZNEXT)->click(); }
    void Back() const { Button(plat::gui::ID_WIZBACK)->click(); }
    // Clicks a control of the page shown.
    void Click(plat::gui::Dialog& page, int id) const;
    void SelectRow(plat::gui::Dialog& page, int row) const;
    std::vector<std::string> BoxTexts() const;
    UINT ActivePage() const;
    // The page shown, grabbed as a picture into $VTL_WIZARD_SHOTS/name.png
    // when that variable names a folder.
    void Shot(const std::string& name) const;
};

}  // namespace wiztest
