// The main window's "各種設定": one settings dialog at a time, counted among
// the open windows, and the link-count server following a new port.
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

class QuickStart : public DlgWelcome {
public:
    QuickStart() : DlgWelcome(nullptr) {
        m_nCloseDelayMs = 10;
        m_nServerWaitMs = 500;
    }
};

class Window : public CFavoritesWnd {
public:
    explicit Window(bool* gone) : gone_(gone) {}
    ~Window() override { *gone_ = true; }

protected:
    DlgWelcome* MakeWelcomeDialog() override { return new QuickStart(); }

private:
    bool* gone_;
};

// A port of 127.0.0.1 that nothing listens on, within the settings' range.
int FreePort() {
    for (;;) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
        ::close(s);
        const int port = ntohs(a.sin_port);
        if (port >= 10000 && port <= 50000) return port;
    }
}

bool Listening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return connected;
}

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
    ASSERT_TRUE(RunUntil([&] { return window->IsLoaded() || gone; }));
    ASSERT_NE(window->GetServer(), nullptr);
    ASSERT_TRUE(Listening(oldPort));

    bool acted = false;
    DlgBPropertyPage* firstPage = nullptr;
    vtltest::When([] { return DlgSetting::GetPage(7) && DlgSetting::GetPage(7)->IsCreated(); },
                  [&] {
                      acted = true;
                      firstPage = DlgSetting::GetPage(0);
                      EXPECT_TRUE(window->IsBusy());
                      window->SendMessage(WM_COMMAND, ID_SETTING, 0);  // brought forward, no second one
                      EXPECT_EQ(DlgSetting::GetPage(0), firstPage);
                      auto* page = dynamic_cast<DlgReference*>(DlgSetting::GetPage(7));
                      page->SetModified(TRUE);
                      plat::gui::SetControlText(page->GetDlgItem(DlgReference::IDC_PORT), std::to_string(newPort));
                      EXPECT_TRUE(page->Save());
                      EXPECT_TRUE(Listening(newPort));
                      EXPECT_FALSE(Listening(oldPort));
                      plat::gui::Dialog* dialog = dynamic_cast<plat::gui::Dialog*>(window->GetOpenDialog());
                      ASSERT_NE(dialog, nullptr);
                      dialog->Item<QAbstractButton>(IDCANCEL)->click();
                  });
    window->SendMessage(WM_COMMAND, ID_SETTING, 0);
    EXPECT_TRUE(acted);
    EXPECT_FALSE(window->IsBusy());
    EXPECT_EQ(DlgSetting::GetPage(0), nullptr);
    EXPECT_EQ(window->GetSetup()->GetUrlRefPortNumber(), newPort);
    EXPECT_NE(vtltest::ReadFileBytes(folder.file("FavoritesTopPage.html")).find("localhost:" + std::to_string(newPort)),
              std::string::npos);
    EXPECT_EQ(boxes.Count(), 0u);

    window->DestroyWindow();
    RunUntil([&] { return gone; });
    EXPECT_FALSE(Listening(newPort));
}

}  // namespace
