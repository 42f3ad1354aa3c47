#include "FavoritesWnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CommonTools.h"
#include "DlgConfirm.h"
#include "DlgWelcome.h"
#include "FavoritesFile.h"
#include "Log.h"
#include "MainAppTestUtil.h"
#include "URLDB.h"
#include "platform/files.h"
#include "platform/gui/message_box.h"

namespace vtltest {
std::string ReadTodaysLog() {
    std::string bytes;
    plat::ReadWholeFile(GetLogFileName(), &bytes);
    return bytes;
}
}  // namespace vtltest

namespace {

using vtltest::RunUntil;

class QuickWelcome : public DlgWelcome {
public:
    QuickWelcome() : DlgWelcome(nullptr) {
        m_nCloseDelayMs = 10;
        m_nServerWaitMs = 500;
    }
};

// The main window with its waits shortened and its free space scripted.
class TestWnd : public CFavoritesWnd {
public:
    explicit TestWnd(bool* gone) : gone_(gone) {}
    ~TestWnd() override { *gone_ = true; }

    // Runs a window of the program (a plain notice standing for any dialog)
    // in the given member, as an opener does.
    void RunDialog() {
        auto* dialog = new DlgConfirm();
        dialog->SetMessage("テスト", "開いています", "");
        RunModal(m_pDlgAbout, dialog);
    }
    plat::gui::Dialog* OpenDialog() const { return m_pDlgAbout; }

    std::uint64_t freeKB = ~std::uint64_t(0);

protected:
    DlgWelcome* MakeWelcomeDialog() override { return new QuickWelcome(); }
    bool GetFreeSpaceKB(const std::string&, std::uint64_t* kilobytes) override {
        *kilobytes = freeKB;
        return true;
    }

private:
    bool* gone_;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogLevel(4);
        vtltest::WriteConfig(folder, "URLREFERENCE=0\r\nDEBUG=4\r\n");
    }
    void TearDown() override {
        if (window && !gone) window->DestroyWindow();
        RunUntil([this] { return gone || !window; });
    }
    // Creates the window and waits for the end of start-up.
    void Start() {
        window = new TestWnd(&gone);
        ASSERT_TRUE(window->Create());
        ASSERT_TRUE(RunUntil([this] { return window->IsLoaded() || gone; }));
        ASSERT_FALSE(gone);
    }
    std::string Log() { return vtltest::ReadTodaysLog(); }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    vtltest::WorkingFolder folder;
    plat::gui::MessageBoxRecorder boxes;
    TestWnd* window = nullptr;
    bool gone = false;
};

TEST_F(MainWindow, StartsWithoutDatabaseOrServer) {
    Start();
    EXPECT_NE(window->GetSetup(), nullptr);
    EXPECT_NE(window->GetURLDB(), nullptr);
    EXPECT_NE(window->GetFile(), nullptr);
    EXPECT_EQ(window->GetServer(), nullptr);
    EXPECT_EQ(window->GetURLDB()->GetCount(), 0);
    for (const char* name : {"help.html", "dummy.html"}) {
        std::int64_t size = -1;
        EXPECT_TRUE(plat::GetFileSize(folder.file(name), &size)) << name;
        EXPECT_EQ(size, 0) << name;
    }
    EXPECT_TRUE(plat::PathExists(folder.file("FavoritesTopPage.html")));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_FALSE(window->IsBusy());
}

TEST_F(MainWindow, ExitWithAWindowOpenBringsItForward) {
    Start();
    bool exitTried = false;
    vtltest::When([this] { return window->OpenDialog() && window->OpenDialog()->IsVisible(); },
                  [&] {
                      window->SendMessage(WM_COMMAND, ID_EXIT, 0);
                      plat::gui::DispatchPendingMessages();
                      exitTried = true;
                      EXPECT_FALSE(gone);
                      window->OpenDialog()->EndDialog(IDOK);
                  });
    window->RunDialog();
    EXPECT_TRUE(exitTried);
    EXPECT_FALSE(gone);
    EXPECT_FALSE(plat::PathExists(folder.file("urldb.db")));
    // Nothing open now: the exit saves and ends.
    window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    EXPECT_TRUE(plat::PathExists(folder.file("urldb.db")));
}

TEST_F(MainWindow, LogOffWithNothingOpenSavesOnce) {
    Start();
    EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    const std::string log = Log();
    EXPECT_EQ(Count(log, "CFavoritesWnd::Save データの保存を終了しました。"), 1);
    EXPECT_EQ(Count(log, "CFavoritesWnd::Save ２回目が呼び出されました。"), 1);
    EXPECT_TRUE(plat::PathExists(folder.file("urldb.db")));
    EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
