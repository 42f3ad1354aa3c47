// Vantelo's main window whose display goes away at a chosen moment, for
// tests/mainapp/display_end_test.cpp:
//
//   vtl_display_end_probe FOLDER MOMENT
//
// FOLDER is the working folder (the test lays out its files). The display's
// end is the layer's own (plat::gui::EndForLostDisplay), called where Qt's
// message handler would call it: from the frame that is up at MOMENT.
//   start       the start-up's hold (the database loaded, the server asked
//               for): a URL is registered first, as the server would
//   box:TEXT    a message box whose text or caption holds TEXT is up
//   loading:TEXT  the start's question whose text or caption holds TEXT
//               was answered with its default (Yes), and the load it asked
//               for runs (or has run, its message not yet handled)
//   nospace     the exit's save asks about the disk space
//   failedsave  the exit's save asks whether to try again (the writes fail
//               until then)
//   exit:TEXT   the exit's save shows a box whose text holds TEXT
//   ondemand    a save on demand (a URL registered first) cannot write and
//               tells so; a signal comes then (the writes work again), and
//               the display goes before the WM_CLOSE that the save on
//               demand leaves for the exit's save
// The end ends the process with status 0; status 3 when the program ended
// otherwise, 4 when the moment never came.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CommonTools.h"
#include "DlgWelcome.h"
#include "FavoritesWnd.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VanteloIds.h"
#include "VanteloTemplates.h"
#include "platform/files.h"
#include "platform/gui/app.h"
#include "platform/gui/message_box.h"
#include "platform/gui/window.h"
#include "platform/window_seams.h"

namespace {

class QuickWelcome : public DlgWelcome {
public:
    QuickWelcome() : DlgWelcome(nullptr) {
        // The hold is where the first moment comes: long enough to be met.
        m_nCloseDelayMs = 5000;
        m_nServerWaitMs = 3000;
    }
};

// Posted to the window: the display goes when the message is handled.
const UINT kDisplayGoes = 0x7F01;

class ProbeWnd : public CFavoritesWnd {
public:
    ProbeWnd() {
        OnMessage(kDisplayGoes, [](WPARAM, LPARAM) -> LRESULT { plat::gui::EndForLostDisplay(); });
    }
    bool noSpace = false;
    DlgWelcome* Welcome() const { return m_pDlgWelcome; }

protected:
    DlgWelcome* MakeWelcomeDialog() override { return new QuickWelcome(); }
    void RunFirstRunWizard() override {}
    bool GetFreeSpaceKB(const std::string&, std::uint64_t* kilobytes) override {
        *kilobytes = noSpace ? 0 : ~std::uint64_t(0);
        return true;
    }
};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vtl_display_end_probe FOLDER MOMENT\n");
        return 2;
    }
    QApplication app(argc, argv);
    plat::gui::InitializeGui();
    plat::SetApplicationTitle("Vantelo");
    CommonTools::SetWorkingFolder(argv[1]);
    RegisterVanteloTemplates();
    const std::string moment = argv[2];

    plat::gui::MessageBoxRecorder boxes;
    auto* window = new ProbeWnd();
    window->noSpace = moment == "nospace";
    std::string boxText;
    if (moment.rfind("box:", 0) == 0) boxText = moment.substr(4);
    const bool afterAnswer = moment.rfind("loading:", 0) == 0;
    if (afterAnswer) boxText = moment.substr(8);
    if (moment == "nospace") boxText = "空き容量不足";
    if (moment == "failedsave") boxText = "データ保存後に終了";
    const bool exits = moment == "nospace" || moment == "failedsave" || moment.rfind("exit:", 0) == 0;
    if (moment.rfind("exit:", 0) == 0) boxText = moment.substr(5);
    const bool onDemand = moment == "ondemand";
    if (onDemand) boxText = "urldb.dbにデータを保存できません";
    boxes.OnShown([&](const plat::gui::MessageBoxRecorder::Entry& entry) {
        if (boxText.empty() || !(Holds(entry.text, boxText) || Holds(entry.caption, boxText))) return;
        if (onDemand) {
            // The save on demand is still running (its chooser comes next):
            // the signal ends it, and the display goes before the close that
            // it posts once it has unwound.
            boxText.clear();
            plat::DeleteFile(CommonTools::GetWorkingPath("urldb.db.tmp/x"));
            plat::RemoveDirectory(CommonTools::GetWorkingPath("urldb.db.tmp"));
            window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
            window->PostMessage(kDisplayGoes, 0, 0);
            return;
        }
        // The last try of the save may succeed.
        plat::FailNextFileWritesForTesting(0);
        if (afterAnswer) {
            // Queued now, so it comes before the loader's message: the
            // answer is given when this returns, and the load starts.
            boxText.clear();
            QTimer::singleShot(0, [] { plat::gui::EndForLostDisplay(); });
            return;
        }
        plat::gui::EndForLostDisplay();
    });
    if (!window->Create()) return 2;
    plat::gui::SetMainWindow(window);
    plat::gui::InstallSessionEndHandler(window);

    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        DlgWelcome* welcome = window->Welcome();
        if (moment == "start") {
            if (!welcome || !welcome->IsReady()) return;
            watch.stop();
            welcome->GetURLDB()->Add(new URLInfo("http://registered.example/"), FALSE);
            plat::gui::EndForLostDisplay();
        }
        if (onDemand && window->IsLoaded() && !welcome) {
            watch.stop();
            window->GetURLDB()->Add(new URLInfo("http://registered.example/"), FALSE);
            window->PostMessage(WM_COMMAND, ID_SETUP_SAVEURLDB, 0);
        }
        if (exits && window->IsLoaded() && !welcome) {
            watch.stop();
            if (moment == "failedsave") plat::FailNextFileWritesForTesting(1000);
            window->PostMessage(WM_CLOSE, 0, 0);
        }
    });
    watch.start();
    QTimer::singleShot(60000, [] { std::_Exit(4); });
    QApplication::exec();
    return 3;
}
