// The main window's tray side: the double click by its setting, the right
// click's menu, the commands the server posts, and the openers of the find,
// registration and import dialogs behind the open-window guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DlgFavorites.h"
#include "DlgURLFind.h"
#include "DlgURLInput.h"
#include "DlgWelcome.h"
#include "FavoritesSetup.h"
#include "FavoritesWnd.h"
#include "MainAppTestUtil.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/gui/message_box.h"
#include "platform/gui/tray.h"
#include "support/LaunchRecorder.h"

namespace {

using vtltest::RunUntil;

// Sets the flag it was given when destroyed, so the fixture can wait for the window's end. It also
// supplies vtltest::FastWelcome as the welcome dialog.
class MenuWnd : public CFavoritesWnd {
public:
    explicit MenuWnd(bool* gone) : gone_(gone) {}
    ~MenuWnd() override { *gone_ = true; }

protected:
    DlgWelcome* MakeWelcomeDialog() override { return new vtltest::FastWelcome(); }

private:
    bool* gone_;
};

// The template of the window open now, 0 for none.
UINT OpenTemplate(CFavoritesWnd* window) {
    auto* dialog = dynamic_cast<plat::gui::Dialog*>(window->GetOpenDialog());
    return dialog ? dialog->GetTemplateId() : 0;
}

class TrayWindow : public ::testing::Test {
protected:
    // The config is written before the window is created so it loads these settings. SetUp waits
    // until the window is loaded or destroyed, and stops the test if it was destroyed.
    void SetUp() override {
        vtltest::WriteConfig(folder, "URLREFERENCE=0\r\nDEBUG=3\r\n");
        window = new MenuWnd(&gone);
        ASSERT_TRUE(window->Create());
        ASSERT_TRUE(RunUntil([this] { return window->IsLoaded() || gone; }));
        ASSERT_FALSE(gone);
        setup = window->GetSetup();
        db = window->GetURLDB();
        // Turns on updating of the recent list so the recent-list behaviour is active in these
        // tests.
        db->SetRecentListUpdate(TRUE);
    }
    // The popup hook is removed first so a later test never sees this one's hook. The window is
    // destroyed only if still alive, then SetUp waits for the destructor flag.
    void TearDown() override {
        plat::gui::SetPopupMenuHook(nullptr);
        if (window && !gone) window->DestroyWindow();
        RunUntil([this] { return gone; });
    }
    // The new record is handed to the database once added; the fixture does not delete it.
    void Add(const std::string& url, int uses) {
        auto* record = new URLInfo(url);
        record->SetReferenceCount(uses);
        db->Add(record, FALSE);
    }
    // Returns -1 for a missing URL, which differs from a record with zero uses.
    int Uses(const std::string& url) {
        URLDB::Guard guard;
        const URLInfo* record = db->FindURL(url);
        return record ? record->GetReferenceCount() : -1;
    }
    // Runs what opens a dialog and returns the template of the dialog that
    // showed (0 when none did), ending it.
    UINT Opened(const std::function<void()>& open) {
        UINT shown = 0;
        bool done = false;
        vtltest::When([&] { return done || (window->GetOpenDialog() && window->GetOpenDialog()->Widget() &&
                                            window->GetOpenDialog()->Widget()->isVisible()); },
                      [&] {
                          if (done) return;
                          shown = OpenTemplate(window);
                          dynamic_cast<plat::gui::Dialog*>(window->GetOpenDialog())->EndDialog(IDCANCEL);
                      });
        open();
        done = true;
        vtltest::Serve(20);
        return shown;
    }

    vtltest::WorkingFolder folder;
    plat::gui::MessageBoxRecorder boxes;
    vtltest::LaunchRecorder launcher;
    MenuWnd* window = nullptr;
    bool gone = false;
    FavoritesSetup* setup = nullptr;
    URLDB* db = nullptr;
};

// Setting 0 opens the find dialog and 1 the registration dialog. Setting 3 pops the ranked list,
// here one URL. Setting 7 does none of these. The hook returns 0, so no item is chosen from the
// popup.
TEST_F(TrayWindow, TheDoubleClickDoesWhatRightClickSays) {
    Add("http://a.example/", 5);
    std::vector<std::string> popups;
    plat::gui::SetPopupMenuHook([&](const plat::gui::Menu& menu) {
        for (int i = 0; i < menu.GetItemCount(); ++i) popups.push_back(menu.GetItem(i).text);
        return 0u;
    });
    const struct Row {
        int setting;
        UINT dialog;
        std::vector<std::string> popup;
    } rows[] = {
        {0, DlgURLFind::IDD, {}},
        {1, DlgURLInput::IDD, {}},
        {3, 0, {"1 . http://a.example/"}},
        {7, 0, {}},
    };
    for (const Row& r : rows) {
        popups.clear();
        setup->SetRightClick(r.setting);
        EXPECT_EQ(Opened([&] { window->OnTrayDblClick(); }), r.dialog) << r.setting;
        EXPECT_EQ(popups, r.popup) << r.setting;
        // Each row must end with no dialog open, or the open-window guard would keep the next
        // row's dialog from showing.
        EXPECT_EQ(window->GetOpenDialog(), nullptr);
    }
}

// While the find dialog is up, the posted registration and find commands are dispatched, yet the
// open dialog is still the find dialog. Once it closes, a new registration command opens its
// dialog.
TEST_F(TrayWindow, TheServersCommandsOpenTheirDialogsOneAtATime) {
    bool tried = false;
    vtltest::When([&] { return OpenTemplate(window) == DlgURLFind::IDD && window->GetOpenDialog()->Widget()->isVisible(); },
                  [&] {
                      // Posted by a connection thread while the find dialog is up.
                      window->PostMessage(WM_COMMAND, ID_URLINPUT, 0);
                      window->PostMessage(WM_COMMAND, ID_URLFIND, 0);
                      plat::gui::DispatchPendingMessages();
                      tried = true;
                      EXPECT_EQ(OpenTemplate(window), static_cast<UINT>(DlgURLFind::IDD));
                      dynamic_cast<plat::gui::Dialog*>(window->GetOpenDialog())->EndDialog(IDCANCEL);
                  });
    window->PostMessage(WM_COMMAND, ID_URLFIND, 0);
    ASSERT_TRUE(RunUntil([&] { return tried && !window->GetOpenDialog(); }));
    EXPECT_EQ(Opened([&] {
                  window->PostMessage(WM_COMMAND, ID_URLINPUT, 0);
                  // The 10000 ms wait allows for the dialog taking a while to appear.
                  RunUntil([&] { return window->GetOpenDialog() != nullptr; }, 10000);
                  RunUntil([&] { return window->GetOpenDialog() == nullptr; });
              }),
              static_cast<UINT>(DlgURLInput::IDD));
}

// The hook picks item 1 of the "よく使う" popup, the 3-use second URL, and returns its id as the
// chosen command.
TEST_F(TrayWindow, AURLChosenInTheTrayMenuOpensOnceAndCountsOnce) {
    Add("http://top.example/", 9);
    Add("http://second.example/", 3);
    UINT offered = 0;
    plat::gui::SetPopupMenuHook([&](const plat::gui::Menu& menu) {
        for (int i = 0; i < menu.GetItemCount(); ++i) {
            const auto& item = menu.GetItem(i);
            if (item.popup && item.text == "よく使う") offered = item.popup->GetItem(1).id;
        }
        return offered;
    });
    window->OnTrayRButtonUp();
    ASSERT_EQ(offered, static_cast<UINT>(ID_EVERYUSE_FIRST + 1));
    ASSERT_TRUE(RunUntil([&] { return !launcher.launches.empty(); }));
    // The extra 50 ms of serving would reveal a second launch. Its count goes from 3 to 4, proving
    // it was counted once.
    vtltest::Serve(50);
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].back(), "http://second.example/");
    EXPECT_EQ(Uses("http://second.example/"), 4);
}

// A URL command that arrives while the find dialog is open launches nothing and leaves the use
// count at 9.
TEST_F(TrayWindow, AURLItemWhileADialogIsOpenBringsTheDialogForward) {
    Add("http://top.example/", 9);
    plat::gui::SetPopupMenuHook([](const plat::gui::Menu&) { return 0u; });
    // The hook chooses nothing, but building the menu gives ID_EVERYUSE_FIRST an entry for the
    // later command to refer to.
    window->OnTrayRButtonUp();  // builds the menu
    bool tried = false;
    vtltest::When([&] { return OpenTemplate(window) == DlgURLFind::IDD && window->GetOpenDialog()->Widget()->isVisible(); },
                  [&] {
                      window->SendMessage(WM_COMMAND, ID_EVERYUSE_FIRST, 0);
                      tried = true;
                      dynamic_cast<plat::gui::Dialog*>(window->GetOpenDialog())->EndDialog(IDCANCEL);
                  });
    window->URLFind();
    // URLFind returns only after the dialog ended, so the trigger must already have run.
    EXPECT_TRUE(tried);
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_EQ(Uses("http://top.example/"), 9);
}

// Besides opening the import dialog, the command writes a start line and an end line to the day's
// log.
TEST_F(TrayWindow, TheFirstSetupItemOpensTheFavoritesImport) {
    EXPECT_EQ(Opened([&] { window->SendMessage(WM_COMMAND, ID_SETUP_FAVORITES, 0); }),
              static_cast<UINT>(DlgFavorites::IDD));
    const std::string log = vtltest::ReadTodaysLog();
    EXPECT_NE(log.find("CFavoritesWnd::Control_DlgFavorites 開始"), std::string::npos);
    EXPECT_NE(log.find("CFavoritesWnd::Control_DlgFavorites 終了"), std::string::npos);
}

}  // namespace
