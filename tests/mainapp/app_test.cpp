#include "FavroitesApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommonTools.h"
#include "FavoritesWnd.h"
#include "Log.h"
#include "MainAppTestUtil.h"
#include "platform/gui/app.h"
#include "platform/gui/message_box.h"
#include "platform/gui/window.h"
#include "platform/files.h"
#include "DBFileControl.h"
#include "URLDB.h"
#include "VanteloIds.h"

namespace {

// A main window that cannot be made.
class UnmadeWnd : public CFavoritesWnd {
protected:
    int OnCreate() override { return -1; }
};

// A main window whose start is quick and whose free space is scripted.
class QuickWnd : public CFavoritesWnd {
public:
    ~QuickWnd() override { ++destroyed; }
    static int destroyed;
    DlgWelcome* Welcome() const { return m_pDlgWelcome; }
    std::uint64_t freeKB = ~std::uint64_t(0);

protected:
    DlgWelcome* MakeWelcomeDialog() override { return new vtltest::FastWelcome(); }
    void RunFirstRunWizard() override {}
    bool GetFreeSpaceKB(const std::string&, std::uint64_t* kilobytes) override {
        *kilobytes = freeKB;
        return true;
    }
};

int QuickWnd::destroyed = 0;

class TestApp : public CFavroitesApp {
public:
    plat::InstanceLock lock = plat::InstanceLock::Acquired;
    bool unmadeWindow = false;
    bool quickWindow = false;

protected:
    BOOL InitializeWorkingFolder() override { return TRUE; }
    plat::InstanceLock AcquireSingleInstance() override { return lock; }
    CFavoritesWnd* MakeMainWindow() override {
        if (quickWindow) return new QuickWnd();
        return unmadeWindow ? new UnmadeWnd() : CFavroitesApp::MakeMainWindow();
    }
};

class App : public ::testing::Test {
protected:
    void SetUp() override { SetLogLevel(4); }
    void TearDown() override {
        plat::gui::SetHelpOpener(nullptr);
        plat::gui::SetHelpHandler(nullptr);
    }
    vtltest::WorkingFolder folder;
    plat::gui::MessageBoxRecorder boxes;
};

TEST_F(App, ASecondStartIsRefusedWithoutAWindow) {
    TestApp app;
    app.lock = plat::InstanceLock::HeldElsewhere;
    EXPECT_EQ(app.InitInstance(), TRUE);
    EXPECT_EQ(app.GetMainWnd(), nullptr);
    EXPECT_EQ(plat::gui::GetMainWindow(), nullptr);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text, "既に起動しています。");
    EXPECT_EQ(boxes.Entries()[0].caption, "Vantelo");
    EXPECT_NE(vtltest::ReadTodaysLog().find("CFavroitesApp::InitInstance 既に起動しています。"), std::string::npos);
    EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(App, AMainWindowThatCannotBeMadeEndsTheProgram) {
    TestApp app;
    app.unmadeWindow = true;
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_EQ(plat::gui::GetMainWindow(), nullptr);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].caption, "Vantelo");
    EXPECT_NE(vtltest::ReadTodaysLog().find("CFavroitesApp::InitInstance メインウィンドウを作成できませんでした。"),
              std::string::npos);
}

// The status tells a session manager whether the run's data is safe, by
// the same rule as an end that ran out of time: 0 after a written save or
// with nothing to save, 1 when a save was due and is not on disk (a full
// disk: the measure finds no room, the write fails). One program per row:
// the application object runs once in a process.
struct EndCase {
    bool critical;  // a signal, else the tray menu's exit
    bool full;      // no room by the measure, and every write fails
    bool abnormal;
    int status;
    const char* word;
};

void EndTheRun(const EndCase& c, plat::gui::MessageBoxRecorder& boxes) {
    vtltest::WriteFileBytes(CommonTools::GetWorkingPath("FavoritesConfig.ini"),
                            "[CONFIG]\r\nURLREFERENCE=0\r\nDEBUG=4\r\n");
    vtltest::WriteFileBytes(CommonTools::GetWorkingPath("urldb.db"),
                            "size=1\r\n0,http://a.example/\r\n1,A\r\n2,\r\n3,\r\n4,\r\n5,0\r\n6,1\r\n7,0\r\n"
                            "8,200\r\n9,0\r\n10,0\r\n11,0\r\n12,1\r\n13,0\r\n14,0\r\n15,\r\n16,\r\n17,0\r\n"
                            "18,0\r\n19,0\r\n");
    const std::string before = vtltest::ReadFileBytes(CommonTools::GetWorkingPath("urldb.db"));
    TestApp app;
    app.quickWindow = true;
    ASSERT_EQ(app.InitInstance(), TRUE);
    auto* window = static_cast<QuickWnd*>(app.GetMainWnd());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(vtltest::RunUntil([window] { return window->IsLoaded() && !window->Welcome(); }));
    window->GetURLDB()->CountUse("http://a.example/");
    const int destroyed = QuickWnd::destroyed;
    if (c.abnormal) g_bAbnormalState = TRUE;
    if (c.full) {
        window->freeKB = 0;
        plat::FailNextFileWritesForTesting(100000);
    }
    if (c.critical) {
        window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
        window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
    } else {
        // With too little space the exit asks; "いいえ" ends without
        // writing, and the run's changes are lost.
        boxes.Answer(IDNO);
        window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    }
    ASSERT_TRUE(vtltest::RunUntil([destroyed] { return QuickWnd::destroyed > destroyed; }));
    plat::FailNextFileWritesForTesting(0);
    g_bAbnormalState = FALSE;
    EXPECT_EQ(app.ExitInstance(), c.status);
    EXPECT_NE(vtltest::ReadTodaysLog().find(std::string("CFavroitesApp::ExitInstance 終了します。") + c.word),
              std::string::npos);
    const std::string after = vtltest::ReadFileBytes(CommonTools::GetWorkingPath("urldb.db"));
    if (c.status == 0 && !c.abnormal) {
        EXPECT_NE(after.find("\r\n6,2\r\n"), std::string::npos);  // the use of this run
    } else {
        EXPECT_EQ(after, before);
    }
}

TEST_F(App, TheStatusIs0AfterTheExitsSave) { EndTheRun({false, false, false, 0, "(保存済み)"}, boxes); }
TEST_F(App, TheStatusIs1WhenTheExitCouldNotSave) { EndTheRun({false, true, false, 1, "(保存未完了)"}, boxes); }
TEST_F(App, TheStatusIs0AfterASignalsSave) { EndTheRun({true, false, false, 0, "(保存済み)"}, boxes); }
TEST_F(App, TheStatusIs1WhenASignalsSaveFoundTheDiskFull) { EndTheRun({true, true, false, 1, "(保存未完了)"}, boxes); }
TEST_F(App, TheStatusIs0InTheAbnormalStateWithNothingToSave) { EndTheRun({true, false, true, 0, "(保存不要)"}, boxes); }

TEST_F(App, HelpOpensTheFileForAContextRequestOnly) {
    TestApp app;
    app.lock = plat::InstanceLock::HeldElsewhere;  // no window needed
    app.InitInstance();
    EXPECT_EQ(app.GetHelpFilePath(), folder.file("Vantelo.chm"));
    std::vector<std::pair<std::string, DWORD>> opened;
    plat::gui::SetHelpOpener([&](const std::string& path, DWORD context) {
        opened.emplace_back(path, context);
        return true;
    });

    // Missing file: only the log says so, with the path in brackets.
    app.WinHelp(0x2053A, plat::gui::HELP_CONTEXT);
    EXPECT_TRUE(opened.empty());
    EXPECT_NE(vtltest::ReadTodaysLog().find("CFavroitesApp::WinHelp Not Exist Html Help File   File Path [ " +
                                            folder.file("Vantelo.chm") + " ]"),
              std::string::npos);

    vtltest::WriteFileBytes(folder.file("Vantelo.chm"), "help");
    app.WinHelp(0x2053A, 2);  // not a context request
    EXPECT_TRUE(opened.empty());
    app.WinHelp(0x2053A, plat::gui::HELP_CONTEXT);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, folder.file("Vantelo.chm"));
    EXPECT_EQ(opened[0].second, 0x2053Au);
    EXPECT_NE(vtltest::ReadTodaysLog().find("dwData = 2053A, nCmd = 1"), std::string::npos);
    app.ExitInstance();
}

}  // namespace
