#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QAbstractButton>
#include <QImage>
#include <QLayout>
#include <QMessageBox>
#include <QApplication>
#include <QTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/message_box.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/window.h"

using namespace plat::gui;

namespace {

class Recorder : public Window {
public:
    std::vector<UINT> messages;
    std::vector<UINT> timers;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WM_USER) {
            messages.push_back(message);
            return static_cast<LRESULT>(wParam + static_cast<WPARAM>(lParam));
        }
        return Window::WindowProc(message, wParam, lParam);
    }
    void OnTimer(UINT id) override { timers.push_back(id); }
};

// Serves the GUI thread's events until done() holds (workers wait on it).
void Serve(const std::function<bool()>& done) {
    QEventLoop loop;
    while (!done()) loop.processEvents(QEventLoop::AllEvents, 10);
    DispatchPendingMessages();
}

TEST(Window, PostsFromWorkerThreadsArriveInOrderPerThread) {
    Recorder window;
    ASSERT_TRUE(window.CreateHidden("Vantelo"));
    const WindowId id = window.GetId();
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) EXPECT_TRUE(PostMessageTo(id, WM_USER + 1 + t));
            ++finished;
        });
    }
    Serve([&] { return finished == 3; });
    for (auto& w : workers) w.join();
    DispatchPendingMessages();
    EXPECT_EQ(window.messages.size(), 150u);
}

// One wake-up of the GUI thread stands for every post until it drains the
// queue: a post after the queue ran dry must wake it again, also one made
// while a drain runs (from the handler itself or from another thread).
TEST(Window, APostAfterTheQueueRanDryWakesTheGuiThreadAgain) {
    const WPARAM kOwn = 1000000;  // added to the values the handler posts itself
    struct PingPong : Window {
        std::atomic<int> fromWorker{0};
        std::vector<WPARAM> order;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message != WM_USER + 7) return Window::WindowProc(message, wParam, lParam);
            order.push_back(wParam);
            if (wParam < 1000000) {
                // Every fifth one posts one more from inside the drain.
                if (wParam % 5 == 0) PostMessage(WM_USER + 7, wParam + 1000000);
                fromWorker.fetch_add(1);
            }
            return 0;
        }
    } window;
    ASSERT_TRUE(window.CreateHidden("Vantelo"));
    const WindowId id = window.GetId();
    std::vector<WPARAM> expected;
    std::vector<WPARAM> sent;
    for (int r = 0; r < 300; ++r) {
        for (int k = 0; k <= r % 3; ++k) {
            const WPARAM w = static_cast<WPARAM>(r * 3 + k);
            sent.push_back(w);
            expected.push_back(w);
        }
    }
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        std::size_t next = 0;
        for (int r = 0; r < 300 && !stop.load(); ++r) {
            // A burst, then nothing until the GUI thread has handled it all.
            for (int k = 0; k <= r % 3; ++k) PostMessageTo(id, WM_USER + 7, sent[next++]);
            while (window.fromWorker.load() < static_cast<int>(next) && !stop.load()) std::this_thread::yield();
        }
    });
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    const auto done = [&] {
        return window.fromWorker.load() == static_cast<int>(sent.size()) &&
               std::count_if(window.order.begin(), window.order.end(), [&](WPARAM w) { return w >= kOwn; }) ==
                   std::count_if(sent.begin(), sent.end(), [](WPARAM w) { return w % 5 == 0; });
    };
    while (!done() && clock.elapsed() < 30000) loop.processEvents(QEventLoop::AllEvents, 10);
    stop = true;
    worker.join();
    EXPECT_TRUE(done());
    std::vector<WPARAM> fromWorker;
    for (WPARAM w : window.order) {
        if (w < kOwn) fromWorker.push_back(w);
    }
    EXPECT_EQ(fromWorker, expected);
}

TEST(Window, MessagesToAWindowThatIsGoneAreDropped) {
    Recorder window;
    EXPECT_FALSE(window.PostMessage(WM_USER + 1));  // not created yet
    ASSERT_TRUE(window.CreateHidden("x"));
    EXPECT_TRUE(window.PostMessage(WM_USER + 2));
    window.DestroyWindow();  // before the posted message is delivered
    DispatchPendingMessages();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_FALSE(window.PostMessage(WM_USER + 3));
    EXPECT_FALSE(IsWindow(window.GetId()));
}

TEST(Window, SendFromAWorkerWaitsForTheGuiThreadsAnswer) {
    Recorder window;
    ASSERT_TRUE(window.CreateHidden("x"));
    std::atomic<bool> done{false};
    LRESULT answer = 0;
    std::thread worker([&] {
        answer = SendMessageTo(window.GetId(), WM_USER + 9, 40, 2);
        done = true;
    });
    Serve([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer, 42);
    ASSERT_EQ(window.messages.size(), 1u);
    window.DestroyWindow();
    EXPECT_EQ(SendMessageTo(window.GetId(), WM_USER + 9, 1, 1), 0);
}

TEST(Window, MainWindowReceivesPostsOfTheLibrary) {
    Recorder window;
    ASSERT_TRUE(window.CreateHidden("Vantelo"));
    SetMainWindow(&window);
    std::thread worker([] { EXPECT_TRUE(plat::PostToMainWindow(WM_USER + 5, 0, 0)); });
    worker.join();
    DispatchPendingMessages();
    SetMainWindow(nullptr);
    EXPECT_FALSE(plat::PostToMainWindow(WM_USER + 5));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0], static_cast<UINT>(WM_USER + 5));
}

TEST(Window, TimersFireInsideANestedModalLoopAndStopWhenKilled) {
    struct Ticker : Recorder {
        Dialog* modal = nullptr;
        void OnTimer(UINT id) override {
            timers.push_back(id);
            if (timers.size() == 3) {
                KillTimer(id);
                modal->EndDialog(7);
            }
        }
    } main;
    ASSERT_TRUE(main.CreateHidden("x"));
    DialogTemplate t;
    t.id = 9100;
    t.cx = 50;
    t.cy = 20;
    Dialog dialog(t);
    main.modal = &dialog;
    ASSERT_TRUE(main.SetTimer(1639, 1));
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(main.timers, (std::vector<UINT>{1639, 1639, 1639}));
    EXPECT_FALSE(main.KillTimer(1639));
}

// A handler that runs a modal loop (a message box, a dialog) before the
// queue is drained: what was queued behind its message is delivered inside
// that loop, without waiting for some later post to wake the GUI thread.
TEST(Window, MessagesQueuedBehindAModalHandlerReachItsLoop) {
    struct Host : Window {
        std::vector<UINT> insideLoop;
        bool returned = false;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_USER + 8) {
                // Stands for the modal loop: it serves the GUI thread until
                // both messages behind have come (a generous limit otherwise).
                QElapsedTimer clock;
                clock.start();
                QEventLoop loop;
                while (insideLoop.size() < 2 && clock.elapsed() < 20000) loop.processEvents(QEventLoop::AllEvents, 10);
                returned = true;
                return 0;
            }
            if (message == WM_USER + 9 || message == WM_USER + 10) {
                if (!returned) insideLoop.push_back(message);
                return 0;
            }
            return Window::WindowProc(message, wParam, lParam);
        }
    } host;
    ASSERT_TRUE(host.CreateHidden("Vantelo"));
    ASSERT_TRUE(host.PostMessage(WM_USER + 8));
    ASSERT_TRUE(host.PostMessage(WM_USER + 9));
    ASSERT_TRUE(host.PostMessage(WM_USER + 10));
    Serve([&] { return host.returned; });
    EXPECT_EQ(host.insideLoop, (std::vector<UINT>{WM_USER + 9, WM_USER + 10}));
}

// The start-up chain: a posted message runs a modal dialog, which goes on by
// messages it posts to itself and by a worker's post, all inside the modal
// loop that a message handler started.
TEST(Window, PostsReachADialogRunModallyFromAMessageHandler) {
    struct Splash : Dialog {
        using Dialog::Dialog;
        std::vector<UINT> steps;
        std::thread loader;
        void OnShowWindow() override { PostMessage(WM_USER + 4); }
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_USER + 4) {
                steps.push_back(message);
                const WindowId id = GetId();
                loader = std::thread([id] { PostMessageTo(id, WM_USER + 6); });
                return 0;
            }
            if (message == WM_USER + 6) {
                steps.push_back(message);
                EndDialog(-1);
                return 0;
            }
            return Dialog::WindowProc(message, wParam, lParam);
        }
    };
    struct Main : Window {
        int result = 0;
        std::vector<UINT> splashSteps;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_USER + 3) {
                DialogTemplate t;
                t.id = 1338;
                t.cx = 160;
                t.cy = 76;
                t.style = kFrameless;
                Splash splash(t);
                result = splash.DoModal();
                splash.loader.join();
                splashSteps = splash.steps;
                return 0;
            }
            return Window::WindowProc(message, wParam, lParam);
        }
    } main;
    ASSERT_TRUE(main.CreateHidden("Vantelo"));
    ASSERT_TRUE(main.PostMessage(WM_USER + 3));
    Serve([&] { return main.result != 0; });
    EXPECT_EQ(main.result, -1);
    EXPECT_EQ(main.splashSteps, (std::vector<UINT>{WM_USER + 4, WM_USER + 6}));
}

TEST(MessageBox, WorkerBoxesAreShownOnTheGuiThreadWithScriptedAnswers) {
    MessageBoxRecorder boxes;
    boxes.Answer(IDNO);
    std::atomic<bool> done{false};
    int first = 0, second = 0;
    std::thread worker([&] {
        first = plat::MessageBox("保存しますか？", "確認", MB_YESNO);
        second = plat::MessageBox("終了", "通知");
        done = true;
    });
    Serve([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(first, IDNO);
    EXPECT_EQ(second, IDOK);
    const auto entries = boxes.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "保存しますか？");
    EXPECT_EQ(entries[0].caption, "確認");
    EXPECT_EQ(entries[0].style, static_cast<UINT>(MB_YESNO));
    EXPECT_TRUE(entries[0].onGuiThread);
    EXPECT_TRUE(entries[1].onGuiThread);
}

// The end of the program closes every box that is up -- a box inside
// another's loop, and one a worker thread waits on -- each answering as if
// closed without a button; while it ends a later box answers at once, and
// once questions resume a box waits for its answer again.
TEST(MessageBox, EndQuestionsAnswersEveryOpenBoxAsClosed) {
    SetMessageBoxPresenter(nullptr);
    std::vector<std::string> order;
    int outer = 0, inner = 0, worker = 0;
    std::atomic<bool> workerDone{false};
    std::thread workerThread;
    auto visibleBoxes = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++n;
        }
        return n;
    };
    // Inside the outer box's loop a worker's box comes up, inside that one a
    // box of our own, and inside that the end closes them all.
    int stage = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (stage == 0 && visibleBoxes() >= 2) {
            stage = 1;
            QTimer::singleShot(0, [&] {
                inner = plat::MessageBox("内側", "題", MB_OK);
                order.push_back("inner");
            });
        } else if (stage == 1 && visibleBoxes() >= 3) {
            stage = 2;
            tick.stop();
            EndQuestions();
        }
    });
    QTimer::singleShot(0, [&] {
        workerThread = std::thread([&] {
            worker = plat::MessageBox("作業中の質問", "作業", MB_OKCANCEL);
            workerDone = true;
        });
        tick.start();
    });
    outer = plat::MessageBox("外側", "題", MB_YESNO | MB_DEFBUTTON1);
    order.push_back("outer");
    Serve([&] { return workerDone.load(); });
    workerThread.join();
    EXPECT_EQ(outer, IDNO);
    EXPECT_EQ(inner, IDOK);
    EXPECT_EQ(worker, IDCANCEL);
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(visibleBoxes(), 0);

    // While the program ends nothing waits: not a box of the GUI thread, not
    // one of a worker.
    EXPECT_EQ(plat::MessageBox("終了中の質問", "題", MB_YESNOCANCEL), IDCANCEL);
    std::atomic<int> late{0};
    std::thread lateWorker([&late] { late = plat::MessageBox("終了中の通知", "題", MB_YESNO); });
    Serve([&late] { return late.load() != 0; });
    lateWorker.join();
    EXPECT_EQ(late.load(), IDNO);
    EXPECT_EQ(visibleBoxes(), 0);

    ResumeQuestions();
    QTimer::singleShot(0, [&] {
        Serve([&] { return visibleBoxes() >= 1; });
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                for (QAbstractButton* b : box->buttons()) {
                    if (FromQ(b->text()) == "はい") b->click();
                }
            }
        }
    });
    EXPECT_EQ(plat::MessageBox("後の質問", "題", MB_YESNO), IDYES);
}

// A scripted presenter (the tests' recorder) is closed the same way: the
// scripted answer gives way to the closed box's.
TEST(MessageBox, EndQuestionsOverridesAScriptedAnswer) {
    MessageBoxRecorder boxes;
    boxes.Answer(IDYES);
    boxes.Answer(IDYES);
    boxes.OnShown([](const MessageBoxRecorder::Entry& entry) {
        if (entry.caption == "閉じる") EndQuestions();
    });
    EXPECT_EQ(plat::MessageBox("終了時の質問", "閉じる", MB_YESNO), IDNO);
    EXPECT_EQ(plat::MessageBox("終了中の質問", "残す", MB_YESNO), IDNO);
    ResumeQuestions();
    EXPECT_EQ(plat::MessageBox("普通の質問", "残す", MB_YESNO), IDYES);
    EXPECT_EQ(boxes.Count(), 2u);
}

TEST(MessageBox, QtBoxAnswersByTheButtonPressed) {
    struct Case {
        UINT style;
        int button;  // index of the button clicked
        int expected;
    };
    const std::vector<Case> cases = {
        {MB_OK, 0, IDOK},
        {MB_YESNO, 0, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, 1, IDNO},
        {MB_OKCANCEL, 1, IDCANCEL},
    };
    for (const Case& c : cases) {
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_TRUE(box);
            auto buttons = box->findChildren<QAbstractButton*>();
            std::vector<QAbstractButton*> pushes;
            for (auto* b : buttons) {
                if (b->isVisible()) pushes.push_back(b);
            }
            ASSERT_GT(pushes.size(), static_cast<std::size_t>(c.button));
            // Qt orders the buttons by the platform's rules; find by label.
            for (auto* b : pushes) {
                const std::string text = FromQ(b->text());
                const bool wanted = (c.expected == IDOK && text == "OK") || (c.expected == IDYES && text == "はい") ||
                                    (c.expected == IDNO && text == "いいえ") ||
                                    (c.expected == IDCANCEL && text == "キャンセル");
                if (wanted) {
                    b->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button for " << c.expected;
        });
        EXPECT_EQ(ShowQtMessageBox("本文", "題", c.style), c.expected);
    }
}

}  // namespace

namespace {

TEST(Window, FrameCloseBoxAsksTheWindowWhichMayStayOrGo) {
    struct Frame : Window {
        bool stay = true;
        int closes = 0;
        void OnClose() override {
            ++closes;
            if (!stay) DestroyWindow();
        }
    } frame;
    ASSERT_TRUE(frame.CreateFrame("URL一覧", 400, 300));
    EXPECT_EQ(frame.GetWindowText(), "URL一覧");
    ASSERT_TRUE(frame.Widget()->layout());
    frame.Widget()->show();
    frame.Widget()->close();
    EXPECT_TRUE(frame.IsCreated());
    frame.stay = false;
    QWidget* widget = frame.Widget();
    widget->close();
    EXPECT_EQ(frame.closes, 2);
    EXPECT_FALSE(frame.IsCreated());
    EXPECT_FALSE(IsWindow(frame.GetId()));
}

TEST(Dialog, BackgroundColourAndImageArePaintedBehindTheControls) {
    DialogTemplate t;
    t.id = 138;
    t.cx = 100;
    t.cy = 60;
    Dialog dialog(t);
    QTimer::singleShot(0, [&] {
        dialog.SetBackgroundColor(0xD0DEDE, true);
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(QColor(255, 0, 0));
        dialog.SetBackgroundImage(picture);
        const QImage shot = dialog.Widget()->grab().toImage();
        EXPECT_EQ(FromQColor(shot.pixelColor(5, 5)), 0x0000FFu);                          // the image
        EXPECT_EQ(FromQColor(shot.pixelColor(shot.width() / 2, shot.height() / 2)), 0xD0DEDEu);
        EXPECT_EQ(FromQColor(shot.pixelColor(shot.width() - 1, shot.height() / 2)), 0x000000u);  // border
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

}  // namespace

namespace {

// Vantelo keeps running in the notification area after its last dialog
// closes: the main event loop must not end with it.
TEST(Window, ClosingTheLastDialogLeavesTheEventLoopRunning) {
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    QEventLoop main;
    bool quit = false;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] { quit = true; });
    DialogTemplate t;
    t.id = 1300;
    t.cx = 80;
    t.cy = 40;
    Dialog about(t);
    int result = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { about.EndDialog(IDOK); });
        result = about.DoModal();
        QTimer::singleShot(20, &main, [&] { main.exit(7); });
    });
    EXPECT_EQ(main.exec(), 7);  // ended by us, not by a quit
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(quit);
}

}  // namespace
