#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "platform/gui/app.h"
#include "platform/gui/tray.h"
#include "support/TestSupport.h"

using namespace plat::gui;

namespace {

// The click logic that the notification-area window builds on the notes: a
// single click one double-click time after the press unless a double click
// came; a double click on the second release.
class ClickWindow : public Window {
public:
    int clicks = 0, doubleClicks = 0, rightClicks = 0;
    bool sawDouble = false;
    bool pending = false;  // the single-click timer runs
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TRAYNOTIFY && wParam == 101) {
            switch (static_cast<UINT>(lParam)) {
            case WM_LBUTTONDOWN:
                sawDouble = false;
                pending = SetTimer(5129, static_cast<UINT>(QApplication::doubleClickInterval()));
                break;
            case WM_LBUTTONUP: if (sawDouble) ++doubleClicks; break;
            case WM_LBUTTONDBLCLK:
                sawDouble = true;
                KillTimer(5129);
                pending = false;
                break;
            case WM_RBUTTONUP: ++rightClicks; break;
            }
            return 0;
        }
        return Window::WindowProc(message, wParam, lParam);
    }
    void OnTimer(UINT id) override {
        if (id != 5129) return;
        KillTimer(id);
        pending = false;
        ++clicks;
    }
};

void Settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(TrayIcon, ActivationsBecomeTheShellsNotes) {
    using R = QSystemTrayIcon::ActivationReason;
    struct Case {
        R reason;
        bool activateOnly;
        std::vector<UINT> notes;
    };
    const std::vector<Case> cases = {
        {R::Trigger, false, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {R::DoubleClick, false, {WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {R::Context, false, {WM_RBUTTONUP}},
        {R::Trigger, true, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {R::MiddleClick, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(TrayIcon::NotesFor(c.reason, c.activateOnly), c.notes) << c.reason;
}

TEST(TrayIcon, ClickDoubleClickAndRightClickReachTheWindowOnce) {
    const int previous = QApplication::doubleClickInterval();
    // Long enough that a loaded machine (or a sanitizer build) cannot let the
    // single-click timer fire between the notes of one double click.
    QApplication::setDoubleClickInterval(250);
    using R = QSystemTrayIcon::ActivationReason;
    struct Case {
        std::vector<R> activations;
        bool activateOnly;
        int clicks, doubleClicks, rightClicks;
    };
    const std::vector<Case> cases = {
        {{R::Trigger}, false, 1, 0, 0},
        {{R::Trigger, R::DoubleClick}, false, 0, 1, 0},  // Qt's double click starts with a click
        {{R::Context}, false, 0, 0, 1},
        {{R::Trigger}, true, 0, 1, 0},
    };
    for (const Case& c : cases) {
        ClickWindow window;
        ASSERT_TRUE(window.CreateHidden("Vantelo"));
        TrayIcon tray(&window);
        tray.SetActivateOnly(c.activateOnly);
        for (R r : c.activations) tray.Activate(r);
        // Until every note is handled and no single click is pending.
        DispatchPendingMessages();
        for (int i = 0; i < 1000 && window.pending; ++i) Settle(5);
        EXPECT_EQ(window.clicks, c.clicks);
        EXPECT_EQ(window.doubleClicks, c.doubleClicks);
        EXPECT_EQ(window.rightClicks, c.rightClicks);
    }
    QApplication::setDoubleClickInterval(previous);
}

TEST(TrayIcon, ModifyFailsUnlessTheIconIsShown) {
    Window window;
    ASSERT_TRUE(window.CreateHidden("Vantelo"));
    TrayIcon tray(&window);
    EXPECT_FALSE(tray.Modify(QIcon(), "Vantelo"));
    EXPECT_FALSE(tray.Delete());
    tray.Add(QIcon(), "Vantelo");
    EXPECT_EQ(tray.Modify(QIcon(), "Vantelo"), TrayIcon::IsAvailable());
    EXPECT_TRUE(tray.Delete());
    EXPECT_FALSE(tray.Modify(QIcon(), "Vantelo"));
}

Menu TrayMenu() {
    Menu menu;
    menu.AppendItem(1503, "Favoritesの終了");
    menu.AppendSeparator();
    menu.AppendItem(35328, "各種設定実行");
    menu.AppendItem(34560, "お気に入りURL");
    menu.AppendItem(37632, "ジャンル別");
    return menu;
}

TEST(Menu, PlaceholdersAreReplacedInPlaceBySubmenus) {
    Menu menu = TrayMenu();
    Menu genres;
    genres.AppendItem(37632, " 1 . ☆よく使う☆", MF_GRAYED);
    Menu genre1;
    genre1.AppendItem(37632 + 16, "1 . ページ");
    genres.AppendPopup(genre1, " 2 . ニュース");
    ASSERT_TRUE(menu.ReplaceWithPopup(37632, genres, "ジャンル別"));
    EXPECT_FALSE(menu.ReplaceWithPopup(9999, genres, "x"));
    ASSERT_EQ(menu.GetItemCount(), 5);
    const Menu::Item& replaced = menu.GetItem(4);
    ASSERT_TRUE(replaced.popup);
    EXPECT_EQ(replaced.text, "ジャンル別");
    // The greyed title inside the popup keeps the id the placeholder had.
    const Menu::Item* title = menu.FindCommand(37632);
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->grayed);
    ASSERT_TRUE(menu.FindCommand(37648));
    EXPECT_EQ(menu.FindCommand(37648)->text, "1 . ページ");
    EXPECT_TRUE(menu.GetItem(1).separator);
}

TEST(Menu, QtMenuMirrorsTheModelAndReportsTheChoice) {
    Menu menu = TrayMenu();
    menu.EnableItem(35328, false);
    UINT chosen = 0;
    std::unique_ptr<QMenu> qmenu(BuildQMenu(menu, nullptr, [&](UINT id) { chosen = id; }));
    const auto actions = qmenu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    actions[0]->trigger();
    EXPECT_EQ(chosen, 1503u);
}

TEST(Menu, TrackedChoiceIsReturnedAndPostedToTheOwner) {
    struct Owner : Window {
        std::vector<WPARAM> commands;
        BOOL OnCommand(int id, UINT) override {
            commands.push_back(static_cast<WPARAM>(id));
            return TRUE;
        }
    } owner;
    ASSERT_TRUE(owner.CreateHidden("x"));
    SetPopupMenuHook([](const Menu& m) { return m.GetItem(0).id; });
    EXPECT_EQ(TrackPopupMenu(TrayMenu(), &owner), 1503u);
    SetPopupMenuHook([](const Menu&) { return 0u; });
    EXPECT_EQ(TrackPopupMenu(TrayMenu(), &owner), 0u);
    SetPopupMenuHook(nullptr);
    DispatchPendingMessages();
    EXPECT_EQ(owner.commands, (std::vector<WPARAM>{1503}));
}

// The tray's own context menu is built anew at each showing; what the last
// build made, submenus included, must not pile up over a long run.
TEST(TrayIcon, ContextMenuRebuiltAtEachShowingKeepsOneSetOfSubmenus) {
    ClickWindow owner;
    ASSERT_TRUE(owner.CreateHidden("tray"));
    TrayIcon tray(&owner);
    const QWidgetList before = QApplication::topLevelWidgets();
    int builds = 0;
    tray.SetContextMenu([&](Menu* menu) {
        ++builds;
        Menu sub;
        sub.AppendItem(32801, "ジャンル");
        menu->AppendItem(32771, "開く(&O)");
        menu->AppendPopup(sub, "ジャンル(&G)");
    });
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<QMenu*>(w); m && !before.contains(w)) menu = m;
    }
    ASSERT_TRUE(menu);
    for (int i = 0; i < 3; ++i) emit menu->aboutToShow();
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 1);
}

// The window that records the session's end as the layer delivers it.
struct SessionWindow : Window {
    std::vector<std::pair<UINT, LPARAM>> seen;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION) {
            seen.push_back({message, lParam});
            return TRUE;
        }
        return Window::WindowProc(message, wParam, lParam);
    }
};

// SIGTERM, Ctrl+C in the terminal (SIGINT) and the terminal closed (SIGHUP)
// each end the program as an end of the session that cannot be refused,
// also when the starter left the signal ignored (a background job of a
// script ignores SIGINT) -- except SIGHUP under nohup, below.
TEST(Session, EndSignalsAskTheWindowAsAnEndThatCannotBeRefused) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const bool ignoredBefore : {false, true}) {
            if (signal == SIGHUP && ignoredBefore) continue;
            SCOPED_TRACE(testing::Message() << "signal " << signal << (ignoredBefore ? ", ignored before" : ""));
            struct sigaction before {};
            before.sa_handler = ignoredBefore ? SIG_IGN : SIG_DFL;
            sigemptyset(&before.sa_mask);
            ASSERT_EQ(::sigaction(signal, &before, nullptr), 0);
            SessionWindow main;
            ASSERT_TRUE(main.CreateHidden("Vantelo"));
            InstallSessionEndHandler(&main);
            // Sent to the process, as kill(1) and a terminal send it.
            ::kill(::getpid(), signal);
            for (int i = 0; i < 2000 && main.seen.size() < 2; ++i) Settle(5);
            RemoveSessionEndHandler();
            ASSERT_EQ(main.seen.size(), 2u);
            EXPECT_EQ(main.seen[0].first, static_cast<UINT>(WM_QUERYENDSESSION));
            EXPECT_EQ(main.seen[0].second, ENDSESSION_CRITICAL);
            EXPECT_EQ(main.seen[1].first, static_cast<UINT>(WM_ENDSESSION));
        }
    }
}

// The session manager's Die comes to the application as the Quit that Qt's
// X11 layer makes of it, after a save the manager asked for or alone (an
// immediate shutdown asks nobody): the session is over either way, so the
// window gets the end that cannot be refused, and the Quit goes no further
// (it would close the windows and end the loops under the window's end).
TEST(Session, TheSessionManagersDieAsksTheWindowAsAnEndThatCannotBeRefused) {
    SessionWindow main;
    ASSERT_TRUE(main.CreateHidden("Vantelo"));
    // A dialog that is up is the window's end's to close, not Qt's.
    QWidget dialog;
    dialog.show();
    InstallSessionEndHandler(&main);
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    Settle(20);
    RemoveSessionEndHandler();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(main.seen.size(), 2u);
    EXPECT_EQ(main.seen[0].first, static_cast<UINT>(WM_QUERYENDSESSION));
    EXPECT_EQ(main.seen[0].second, ENDSESSION_CRITICAL);
    EXPECT_EQ(main.seen[1].first, static_cast<UINT>(WM_ENDSESSION));
}

// An end that cannot be refused ends the process even when it never
// finishes (a save stuck on a dead disk): once the bound has passed, with
// status 0 only once the window said that its save was written; agreeing to
// the end is not enough (the save may come after it).
TEST(Session, AnEndThatNeverFinishesEndsTheProcessAfterTheBound) {
    const struct {
        const char* hang;
        int status;
    } cases[] = {{"before", 1}, {"after", 1}, {"saved", 0}, {"stuck", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hang);
        bool ended = false;
        const int status = vtltest::RunBounded({VTL_SESSION_END_PROBE, c.hang, "1000"}, 30000, &ended);
        ASSERT_TRUE(ended) << "the process still ran 30 s after its end began";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "status " << status;
    }
}

// The GUI thread waits for good (on a display that does not answer) before
// it hears of the signal: the signal is read on a thread of its own, which
// arms the bound there, and after the grace the program's outside end says
// what it saved and the process ends at once with that status. Only the
// outside end says anything of the save here: an end by the bound would
// have status 1, on a machine of any speed.
TEST(Session, AnEndWhileTheGuiThreadHangsIsMadeFromOutsideIt) {
    const struct {
        const char* mode;
        int status;
    } cases[] = {{"stuck-saved", 0}, {"stuck-nothing", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        bool ended = false;
        // The bound is 20 s, the grace 2 s: the outside end comes first.
        const int status = vtltest::RunBounded({VTL_SESSION_END_PROBE, c.mode, "20000"}, 120000, &ended);
        ASSERT_TRUE(ended) << "the process still ran 120 s after its end began";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "status " << status << " (1: ended by the bound)";
    }
}

// Once the window's end has run (its handler removed, as the program's end
// does before the toolkit's teardown, which may wait on a display that does
// not answer), a signal ends the process at once, with the status the end's
// rule gives: 0 when the save was written, 1 when it was due and is not.
TEST(Session, ASignalAfterTheWindowsEndEndsTheProcessAtOnceWithItsStatus) {
    const struct {
        const char* mode;
        int status;
    } cases[] = {{"removed-saved", 0}, {"removed-unsaved", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        bool ended = false;
        const auto start = std::chrono::steady_clock::now();
        // The bound (armed by the first signal) is 60 s: the end must not
        // wait for it.
        const int status = vtltest::RunBounded({VTL_SESSION_END_PROBE, c.mode, "60000"}, 30000, &ended);
        ASSERT_TRUE(ended) << "the process still ran 30 s after the signal";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "status " << status;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

// The signal thread alone takes the three signals: they stay blocked on the
// GUI thread and on every thread made after it, so a thread asleep in a
// write to a slow disk never holds one back.
TEST(Session, OnlyTheSignalThreadTakesTheEndSignals) {
    SessionWindow main;
    ASSERT_TRUE(main.CreateHidden("Vantelo"));
    InstallSessionEndHandler(&main);
    const auto blocked = [] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGHUP) == 1;
    };
    bool onLater = false;
    std::thread([&] { onLater = blocked(); }).join();
    const bool onGui = blocked();
    RemoveSessionEndHandler();
    EXPECT_TRUE(onGui);
    EXPECT_TRUE(onLater);
}

// Started under nohup the program outlives its terminal: SIGHUP stays ignored.
TEST(Session, ASighupIgnoredAtStartStaysIgnored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, nullptr), 0);
    SessionWindow main;
    ASSERT_TRUE(main.CreateHidden("Vantelo"));
    InstallSessionEndHandler(&main);
    ::kill(::getpid(), SIGHUP);
    Settle(100);
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
    RemoveSessionEndHandler();
    EXPECT_TRUE(main.seen.empty());
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ignore.sa_handler = SIG_DFL;
    ::sigaction(SIGHUP, &ignore, nullptr);
}

TEST(Help, RequestsGoToTheApplicationsHandlerAndFilesToTheOpener) {
    AppHelp(0x2053A);  // no handler: nothing happens
    std::vector<std::pair<DWORD, UINT>> requests;
    SetHelpHandler([&](DWORD data, UINT command) { requests.push_back({data, command}); });
    AppHelp(0x20537);
    AppHelp(0x20531, 2);
    SetHelpHandler(nullptr);
    EXPECT_EQ(requests, (std::vector<std::pair<DWORD, UINT>>{{0x20537, HELP_CONTEXT}, {0x20531, 2}}));
    std::string opened;
    SetHelpOpener([&](const std::string& path, DWORD) {
        opened = path;
        return true;
    });
    EXPECT_TRUE(OpenHelpFile("/work/Vantelo.chm", 0x2053A));
    SetHelpOpener(nullptr);
    EXPECT_EQ(opened, "/work/Vantelo.chm");
}

}  // namespace
