// The main window's "各種設定": one settings dialog at a time, counted among
// the open windows, and the link-count server following a new port or trying
// a taken one again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>

#include "DlgRankingPages.h"
#include "DlgSetting.h"
#include "DlgWelcome.h"
#include "FavoritesSetup.h"
#include "FavoritesWnd.h"
#include "MainAppTestUtil.h"
#include "VTLServer.h"
#include "platform/gui/controls.h"
#include "platform/gui/message_box.h"

namespace {

using vtltest::RunUntil;

// Sets a 10 close delay and a 500 server wait, so the start does not hold the test up.
class QuickStart : public DlgWelcome {
public:
    QuickStart() : DlgWelcome(nullptr) {
        m_nCloseDelayMs = 10;
        m_nServerWaitMs = 500;
    }
};

// Sets *gone when destroyed, so a test can wait with RunUntil for the window's end. It also makes
// its start dialog a QuickStart.
class Window : public CFavoritesWnd {
public:
    explicit Window(bool* gone) : gone_(gone) {}
    ~Window() override { *gone_ = true; }

protected:
    DlgWelcome* MakeWelcomeDialog() override { return new QuickStart(); }

private:
    bool* gone_;
};

// A port within the settings' range that a socket of the test listens on
// until it closes *fd.
int HoldPort(int* fd) {
    // The address is zeroed, so sin_port is 0 and bind lets the system pick a port, which
    // getsockname reads back. A port outside 10000..50000, or a socket that fails to listen, is
    // closed and the loop tries again.
    for (;;) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
        const int port = ntohs(a.sin_port);
        if (port >= 10000 && port <= 50000 && ::listen(s, 1) == 0) {
            *fd = s;
            return port;
        }
        ::close(s);
    }
}

// A port of 127.0.0.1 that nothing listens on, within the settings' range.
int FreePort() {
    int fd = -1;
    // The port is bound and listened on, then closed, so nothing of the test listens on it
    // afterwards.
    const int port = HoldPort(&fd);
    ::close(fd);
    return port;
}

bool Listening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A completed connect means a listener is there; a refusal means the port is free.
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return connected;
}

// Opens the settings and asks for them again while they are open, then saves page 7 with a new
// port. The server must move from the old port to the new one, the top page must link the new
// port, and the window's end must stop the server.
TEST(SettingOpener, OneDialogCountedAsOpenAndTheServerMovesToTheNewPort) {
    vtltest::WorkingFolder folder;
    plat::gui::MessageBoxRecorder boxes;
    const int oldPort = FreePort();
    int newPort = FreePort();
    while (newPort == oldPort) newPort = FreePort();
    vtltest::WriteConfig(folder, "URLREFERENCE=1\r\nURLREFPORT=" + std::to_string(oldPort) + "\r\n");
    bool gone = false;
    auto* window = new Window(&gone);
    ASSERT_TRUE(window->Create());
    // Also stops waiting if the window was destroyed during its start, rather than waiting for a
    // load that never comes.
    ASSERT_TRUE(RunUntil([&] { return window->IsLoaded() || gone; }));
    ASSERT_NE(window->GetServer(), nullptr);
    ASSERT_TRUE(Listening(oldPort));

    bool acted = false;
    DlgBPropertyPage* firstPage = nullptr;
    // Runs once page 7 exists, while the dialog opened at 553 is up. That SendMessage returns only
    // after the dialog closes.
    vtltest::When([] { return DlgSetting::GetPage(7) && DlgSetting::GetPage(7)->IsCreated(); },
                  [&] {
                      acted = true;
                      firstPage = DlgSetting::GetPage(0);
                      EXPECT_TRUE(window->IsBusy());
                      // The same page 0 pointer afterwards shows that no second dialog was built.
                      window->SendMessage(WM_COMMAND, ID_SETTING, 0);  // brought forward, no second one
                      EXPECT_EQ(DlgSetting::GetPage(0), firstPage);
                      auto* page = dynamic_cast<DlgReference*>(DlgSetting::GetPage(7));
                      page->SetModified(TRUE);
                      plat::gui::SetControlText(page->GetDlgItem(DlgReference::IDC_PORT), std::to_string(newPort));
                      // Saving page 7 restarts the server on the new port and stops the old one,
                      // before the dialog closes.
                      EXPECT_TRUE(page->Save());
                      EXPECT_TRUE(Listening(newPort));
                      EXPECT_FALSE(Listening(oldPort));
                      plat::gui::Dialog* dialog = dynamic_cast<plat::gui::Dialog*>(window->GetOpenDialog());
                      ASSERT_NE(dialog, nullptr);
                      // Cancel closes the dialog, but the port that page 7 saved stays.
                      dialog->Item<QAbstractButton>(IDCANCEL)->click();
                  });
    window->SendMessage(WM_COMMAND, ID_SETTING, 0);
    EXPECT_TRUE(acted);
    EXPECT_FALSE(window->IsBusy());
    // The page registry is cleared once the dialog has closed.
    EXPECT_EQ(DlgSetting::GetPage(0), nullptr);
    EXPECT_EQ(window->GetSetup()->GetUrlRefPortNumber(), newPort);
    EXPECT_NE(vtltest::ReadFileBytes(folder.file("FavoritesTopPage.html")).find("localhost:" + std::to_string(newPort)),
              std::string::npos);
    // No message box appears anywhere in the run.
    EXPECT_EQ(boxes.Count(), 0u);

    window->DestroyWindow();
    RunUntil([&] { return gone; });
    // Destroying the window stops the server.
    EXPECT_FALSE(Listening(newPort));
}

// A port that is taken when it is applied (or was taken at the start) leaves
// nothing listening; once it is free, applying the same port again starts
// the server there.
TEST(SettingOpener, ApplyingATakenPortAgainStartsTheServerOnceItIsFree) {
    // In the first pass the server starts on a free port and the applied port is taken. In the
    // second pass the configured port is taken from the start, so no server runs at first.
    for (const bool takenAtStart : {false, true}) {
        SCOPED_TRACE(takenAtStart ? "taken at the start" : "taken when applied");
        vtltest::WorkingFolder folder;
        plat::gui::MessageBoxRecorder boxes;
        int holder = -1;
        // The test's socket keeps this port taken until it is closed inside the dialog step.
        const int takenPort = HoldPort(&holder);
        int startPort = FreePort();
        while (startPort == takenPort) startPort = FreePort();
        vtltest::WriteConfig(folder, "URLREFERENCE=1\r\nURLREFPORT=" +
                                         std::to_string(takenAtStart ? takenPort : startPort) + "\r\n");
        bool gone = false;
        auto* window = new Window(&gone);
        ASSERT_TRUE(window->Create());
        ASSERT_TRUE(RunUntil([&] { return window->IsLoaded() || gone; }));
        EXPECT_EQ(window->GetServer() == nullptr, takenAtStart);
        // A port taken at the start may already have shown a box, so only later boxes are counted.
        const std::size_t toldAtStart = boxes.Count();

        bool acted = false;
        vtltest::When([] { return DlgSetting::GetPage(7) && DlgSetting::GetPage(7)->IsCreated(); },
                      [&] {
                          acted = true;
                          auto* page = dynamic_cast<DlgReference*>(DlgSetting::GetPage(7));
                          page->SetModified(TRUE);
                          plat::gui::SetControlText(page->GetDlgItem(DlgReference::IDC_PORT),
                                                    std::to_string(takenPort));
                          plat::gui::Dialog* dialog = dynamic_cast<plat::gui::Dialog*>(window->GetOpenDialog());
                          ASSERT_NE(dialog, nullptr);
                          // OK with the taken port shows one box and leaves no server. The dialog
                          // is still open afterwards, so OK is pressed again below.
                          dialog->Item<QAbstractButton>(IDOK)->click();
                          EXPECT_EQ(boxes.Count(), toldAtStart + 1);
                          if (boxes.Count() > toldAtStart) {
                              // rfind at position 0 returns 0 only when the text begins with that
                              // phrase.
                              EXPECT_EQ(boxes.Entries().back().text.rfind("ポートが使用されています。", 0), 0u);
                          }
                          EXPECT_EQ(window->GetServer(), nullptr);
                          ::close(holder);
                          holder = -1;
                          EXPECT_FALSE(Listening(takenPort));
                          // Once the holder is closed, the same port applied again starts the
                          // server there.
                          dialog->Item<QAbstractButton>(IDOK)->click();  // the same port again
                          EXPECT_TRUE(Listening(takenPort));
                          EXPECT_NE(window->GetServer(), nullptr);
                          dialog->Item<QAbstractButton>(IDOK)->click();  // listening: left alone
                          EXPECT_TRUE(Listening(takenPort));
                          dialog->Item<QAbstractButton>(IDCANCEL)->click();
                      });
        window->SendMessage(WM_COMMAND, ID_SETTING, 0);
        EXPECT_TRUE(acted);
        // Exactly one box across all three OKs: only the first apply, with the port taken, told
        // the user.
        EXPECT_EQ(boxes.Count(), toldAtStart + 1);
        // The taken port was kept in the settings even though the first apply could not listen on
        // it.
        EXPECT_EQ(window->GetSetup()->GetUrlRefPortNumber(), takenPort);
        // Closes the holder if the step ended before reaching its own close.
        if (holder >= 0) ::close(holder);

        window->DestroyWindow();
        RunUntil([&] { return gone; });
        EXPECT_FALSE(Listening(takenPort));
    }
}

}  // namespace
