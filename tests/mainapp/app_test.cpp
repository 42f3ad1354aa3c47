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

namespace {

// A main window that cannot be made.
class UnmadeWnd : public CFavoritesWnd {
protected:
    int OnCreate() override { return -1; }
};

class TestApp : public CFavroitesApp {
public:
    plat::InstanceLock lock = plat::InstanceLock::Acquired;
    bool unmadeWindow = false;

protected:
    BOOL InitializeWorkingFolder() override { return TRUE; }
    plat::InstanceLock AcquireSingleInstance() override { return lock; }
    CFavoritesWnd* MakeMainWindow() override {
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
