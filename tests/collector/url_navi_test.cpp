#include "DlgURLNavi.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FavoritesSetup.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/message_box.h"
#include "platform/gui/password_dialog.h"
#include "platform/gui/qt_text.h"
#include "platform/http.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtTestApp.h"
#include "support/TestSupport.h"

namespace {

using vtltest::LoopbackHttpServer;
using vtltest::RecordedRequest;
using vtltest::ScriptedReply;

ScriptedReply Page(const std::string& title, const std::string& text = "body") {
    return ScriptedReply::Make(200, "Content-Type: text/html\r\n",
                               "<html><head><title>" + title + "</title></head><body>" + text + "</body></html>");
}

// Holds the server's answer to chosen targets until the test opens it, so
// that the test acts while a fetch is in progress.
class Gate {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        opened_.wait(lock, [this] { return open_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    int Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
};

// Runs act on the GUI thread as soon as ready() holds (checked every few
// milliseconds from the running event loop).
void When(std::function<bool()> ready, std::function<void()> act) {
    auto* timer = new QTimer();
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, act] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start();
}

// The dialog with what it showed recorded, and its seams scripted.
class NaviProbe : public DlgURLNavi {
public:
    NaviProbe(FavoritesSetup* setup, URLDB* db) : DlgURLNavi(setup, db) { m_nNothingDueDelayMs = 20; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER || message == WM_NAVI_DONE) {
            lastUrlText = GetDlgItemText(IDC_NAVI_URL);
            lastStatusText = GetDlgItemText(IDC_NAVI_STATUS);
        }
        const LRESULT result = DlgURLNavi::WindowProc(message, wParam, lParam);
        if (message == WM_NAVI_CONNECT) {
            positions.push_back(GetDlgItemText(IDC_NAVI_POSITION));
            shownUrls.push_back(GetDlgItemText(IDC_NAVI_URL));
        }
        return result;
    }
    std::string Button() const { return GetDlgItemText(IDCANCEL); }
    void SetNothingDueDelay(int ms) { m_nNothingDueDelayMs = ms; }
    void ClickButton() { Item<QAbstractButton>(IDCANCEL)->click(); }
    void Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(Widget(), &press);
    }

    std::vector<std::string> positions, shownUrls;
    std::string lastUrlText, lastStatusText;
    int failStartAt = -1;      // the worker of this connection (0-based) cannot start
    int failConstructAt = -1;  // the fetcher of this connection cannot be made
    int connections = 0;
    std::string proxyGiven;

protected:
    std::unique_ptr<WebClient> MakeWebClient(const std::string& agent, int timeoutSeconds, DWORD context,
                                             DWORD accessType, const std::string& proxy,
                                             const std::string& bypass) override {
        proxyGiven = proxy;
        if (connections++ == failConstructAt) throw std::bad_alloc();
        return DlgURLNavi::MakeWebClient(agent, timeoutSeconds, context, accessType, proxy, bypass);
    }
    bool StartWorker(std::function<void()> body) override {
        if (connections - 1 == failStartAt) return false;
        return DlgURLNavi::StartWorker(std::move(body));
    }
};

class UrlNavi : public ::testing::Test {
protected:
    void SetUp() override {
        setup.SetAccessDenied(0);
        setup.SetCollectNoBody(FALSE);
        setup.SetUseProxy(FALSE);
        setup.SetCloseDialogUrlNavi(TRUE);
        plat::gui::InstallHttpPasswordDialog();
        server.SetFallback([this](const RecordedRequest& r) {
            if (r.target.rfind("/slow", 0) == 0) gate.Wait();
            return Page("T" + r.target.substr(1));
        });
    }
    void TearDown() override {
        gate.Open();
        plat::gui::SetHttpPasswordPresenter(nullptr);
        plat::SetHttpPasswordDialogHandler(nullptr);
    }

    // Records for the URLs (registered as the loader would) made the result list.
    void MakeResultList(const std::vector<std::string>& urls) {
        URLDB::Guard guard;
        URLInfoArray table;
        std::vector<int> rows;
        for (const std::string& url : urls) {
            if (!db.FindURL(url)) db.Add(new URLInfo(url), FALSE);
            rows.push_back(static_cast<int>(table.size()));
            table.push_back(db.FindURL(url));
        }
        db.SetResultFromIndexes(rows, table);
    }

    // Runs the dialog; a run that hangs ends with -2 and fails the test.
    int Run(NaviProbe& dlg) {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the run did not end";
            gate.Open();
            dlg.EndDialog(-2);
        });
        watchdog.start(60000);
        return dlg.DoModal();
    }

    struct Stored {
        bool found = false;
        int status = 0;
        std::string comment;
        int genre = 0;
        int errors = 0;
    };
    Stored Record(const std::string& url) {
        URLDB::Guard guard;
        Stored s;
        const URLInfo* r = db.FindURL(url);
        if (!r) return s;
        s.found = true;
        s.status = r->GetStatus();
        s.comment = r->GetComment();
        s.genre = r->GetGenre();
        s.errors = r->GetErrorCount();
        return s;
    }

    vtltest::WorkingFolder folder;
    FavoritesSetup setup;
    URLDB db{0, 0, 0};
    Gate gate;
    LoopbackHttpServer server;
};

TEST_F(UrlNavi, ThreeTargetsShowTheirPositionsAndAreAllCollected) {
    const std::vector<std::string> urls = {server.Url("/a"), server.Url("/b"), server.Url("/c")};
    MakeResultList(urls);
    NaviProbe dlg(&setup, &db);
    dlg.SetResultTargets();
    EXPECT_EQ(Run(dlg), 0);
    EXPECT_EQ(dlg.positions, (std::vector<std::string>{"URL( 1 / 3 )", "URL( 2 / 3 )", "URL( 3 / 3 )"}));
    EXPECT_EQ(dlg.shownUrls, urls);
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/a", "/b", "/c"}));
    for (const std::string& url : urls) EXPECT_EQ(Record(url).status, 200) << url;
}

// The fetchers of one run keep their connections for the next URL of the
// same server: one connection per server, whatever the order.
TEST_F(UrlNavi, ARunKeepsOneConnectionPerServer) {
    LoopbackHttpServer other;
    other.SetFallback([](const RecordedRequest& r) { return Page("O" + r.target.substr(1)); });
    const std::vector<std::string> urls = {server.Url("/a"), other.Url("/b"), server.Url("/c"), other.Url("/d"),
                                           server.Url("/e")};
    MakeResultList(urls);
    NaviProbe dlg(&setup, &db);
    dlg.SetResultTargets();
    EXPECT_EQ(Run(dlg), 0);
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/a", "/c", "/e"}));
    EXPECT_EQ(other.Targets(), (std::vector<std::string>{"/b", "/d"}));
    for (const std::string& url : urls) EXPECT_EQ(Record(url).status, 200) << url;
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(other.Connections(), 1);
}

// A record reached by a name of this machine keeps its own page; a frame of
// it to such a name is refused although the page's connection is kept open
// for it, and a frame elsewhere on the same server is not.
TEST_F(UrlNavi, AKeptConnectionToThisMachineStillRefusesTheFramesOfARecordElsewhere) {
    const std::string port = std::to_string(server.port());
    const std::string rebound = "http://rebind.test:" + port;
    plat::SetHttpResolveOverrides({"rebind.test:" + port + ":127.0.0.1"});
    server.On("/own", Page("own", "top<frame src=\"" + rebound + "/planted\">"));
    server.On("/planted", Page("planted", "planted"));
    server.On("/local", Page("local", "top<frame src=\"/framed\">"));
    server.On("/framed", Page("framed", "framed"));
    const struct {
        const char* name;
        std::string url;
        std::vector<std::string> targets;
    } cases[] = {
        {"record elsewhere by name", rebound + "/own", {"/own"}},
        {"record on this machine", server.Url("/local"), {"/local", "/framed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t requestsBefore = server.Targets().size();
        const int connectionsBefore = server.Connections();
        NaviProbe dlg(&setup, &db);
        dlg.SetTarget(c.url, "", 0);
        EXPECT_EQ(Run(dlg), 0);
        const auto targets = server.Targets();
        EXPECT_EQ(std::vector<std::string>(targets.begin() + static_cast<std::ptrdiff_t>(requestsBefore), targets.end()),
                  c.targets);
        EXPECT_EQ(Record(c.url).status, 200);
        EXPECT_EQ(server.Connections() - connectionsBefore, 1);
    }
    plat::SetHttpResolveOverrides({});
}

// The run's worker ends with the run, also while the dialog stays up at its
// end, so that the program's end never waits for an idle worker.
TEST_F(UrlNavi, TheWorkerEndsWithTheRunWhileTheDialogStaysUp) {
    setup.SetCloseDialogUrlNavi(FALSE);
    const std::vector<std::string> urls = {server.Url("/a"), server.Url("/b")};
    MakeResultList(urls);
    NaviProbe dlg(&setup, &db);
    dlg.SetResultTargets();
    bool endedWhileUp = false;
    When([&] { return dlg.Button() == "終了" && DlgURLNavi::GetLiveWorkerCount() == 0; }, [&] {
        endedWhileUp = dlg.IsCreated();
        dlg.ClickButton();
    });
    EXPECT_EQ(Run(dlg), IDCANCEL);
    EXPECT_TRUE(endedWhileUp);
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/a", "/b"}));
}

// A fast run holds the window's painting back between its texts; at its end
// the window shows the final texts, also when it stays up.
TEST_F(UrlNavi, AFastRunEndsShowingItsFinalTexts) {
    setup.SetCloseDialogUrlNavi(FALSE);
    std::vector<std::string> urls;
    for (int i = 0; i < 20; ++i) urls.push_back(server.Url("/p" + std::to_string(i)));
    MakeResultList(urls);
    NaviProbe dlg(&setup, &db);
    dlg.SetResultTargets();
    std::string url, status, position;
    When([&] { return dlg.Button() == "終了" && dlg.Widget()->updatesEnabled(); }, [&] {
        url = dlg.GetDlgItemText(DlgURLNavi::IDC_NAVI_URL);
        status = dlg.GetDlgItemText(DlgURLNavi::IDC_NAVI_STATUS);
        position = dlg.GetDlgItemText(DlgURLNavi::IDC_NAVI_POSITION);
        dlg.ClickButton();
    });
    EXPECT_EQ(Run(dlg), IDCANCEL);
    EXPECT_EQ(url, urls.back());
    EXPECT_EQ(status, "処理は終了しました。");
    EXPECT_EQ(position, "URL( 20 / 20 )");
}

// What the window shows on the screen: the picture its last paint left (the
// offscreen screen hands out the window's backing store).
QImage Painted(QWidget* window) {
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
// What the window would show if it were painted now, from its current texts.
QImage Current(QWidget* window) { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The end of a run is painted without any later event to wake the window: a
// run whose steps come now slower, now faster than the window may repaint
// (pages that take a while, pages of this machine, addresses nobody
// answers) leaves the window showing its final texts, "URL( N / N )" and
// "処理は終了しました。" among them. (The window once stopped painting for
// the rest of the run when its repaint was held back while a paint of texts
// shown at once was still on its way.)
TEST_F(UrlNavi, ARunPaintsItsEndWithNothingElseToWakeTheWindow) {
    setup.SetCloseDialogUrlNavi(FALSE);
    server.SetFallback([](const RecordedRequest& r) {
        // Longer than the window waits between two paints.
        if (r.target.rfind("/thinking", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return Page("T" + r.target.substr(1));
    });
    std::vector<std::string> urls;
    for (int i = 0; i < 20; ++i) {
        urls.push_back(server.Url("/thinking" + std::to_string(i)));
        urls.push_back(server.Url("/p" + std::to_string(i)));
        // Refused at once: nothing listens on port 1 of this machine.
        urls.push_back("http://127.0.0.1:1/gone" + std::to_string(i));
    }
    MakeResultList(urls);
    NaviProbe dlg(&setup, &db);
    dlg.SetResultTargets();
    std::string position, status;
    bool painted = false;
    When([&] { return dlg.Button() == "終了" && DlgURLNavi::GetLiveWorkerCount() == 0; }, [&] {
        position = dlg.GetDlgItemText(DlgURLNavi::IDC_NAVI_POSITION);
        status = dlg.GetDlgItemText(DlgURLNavi::IDC_NAVI_STATUS);
        // Nothing happens in the window from here on: only its own paced
        // repaint may bring the picture up to date (generous bound).
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        When([&, started] { return Painted(dlg.Widget()) == Current(dlg.Widget()) || started->elapsed() > 20000; },
             [&] {
                 painted = Painted(dlg.Widget()) == Current(dlg.Widget());
                 dlg.ClickButton();
             });
    });
    EXPECT_EQ(Run(dlg), IDCANCEL);
    EXPECT_EQ(position, "URL( 60 / 60 )");
    EXPECT_EQ(status, "処理は終了しました。");
    EXPECT_TRUE(painted) << "the window does not show the run's end";
}

// While a server thinks, the newest status of the fetch reaches the window
// although it came too soon after the last one to be sent on its own (the
// URL before it has just sent one).
TEST_F(UrlNavi, ASlowAnswerShowsTheNewestStatusWhileItWaits) {
    MakeResultList({server.Url("/fast"), server.Url("/slow")});
    NaviProbe dlg(&setup, &db);
    dlg.SetResultTargets();
    bool shown = false;
    When([&] {
        return gate.Waiting() > 0 &&
               dlg.GetDlgItemText(DlgURLNavi::IDC_NAVI_STATUS) == "サーバーに送信した要求に対する応答待ちです。";
    },
         [&] {
             shown = true;
             gate.Open();
         });
    EXPECT_EQ(Run(dlg), 0);
    EXPECT_TRUE(shown);
}

// Button 2 and the keys that act as it.
struct ButtonTwo {
    const char* name;
    std::function<void(NaviProbe&)> press;
};
const ButtonTwo kButtonTwoWays[] = {
    {"button", [](NaviProbe& d) { d.ClickButton(); }},
    {"Esc", [](NaviProbe& d) { d.Key(Qt::Key_Escape); }},
    {"Enter", [](NaviProbe& d) { d.Key(Qt::Key_Return); }},
};

TEST_F(UrlNavi, StopDuringASlowResponseEndsThatUrlAndStartsNoOther) {
    for (const ButtonTwo& c : kButtonTwoWays) {
        SCOPED_TRACE(c.name);
        Gate slow;
        LoopbackHttpServer local;
        local.SetFallback([&](const RecordedRequest& r) {
            if (r.target == "/slow") slow.Wait();
            return Page("x");
        });
        const std::vector<std::string> urls = {local.Url("/slow"), local.Url("/b"), local.Url("/c")};
        MakeResultList(urls);
        NaviProbe dlg(&setup, &db);
        setup.SetCloseDialogUrlNavi(FALSE);
        dlg.SetResultTargets();
        std::string whileStopping, closeBoxIgnored;
        std::vector<std::string> targetsAtEnd;
        When([&] { return slow.Waiting() > 0; }, [&] {
            // The close box does nothing, even during a fetch.
            dlg.Widget()->close();
            closeBoxIgnored = dlg.Button();
            c.press(dlg);
            whileStopping = dlg.Button();
            slow.Open();
            When([&] { return dlg.Button() == "終了"; }, [&] {
                targetsAtEnd = local.Targets();
                dlg.ClickButton();
            });
        });
        EXPECT_EQ(Run(dlg), IDCANCEL);
        slow.Open();
        EXPECT_EQ(closeBoxIgnored, "中断(&C)");
        EXPECT_EQ(whileStopping, "中断処理中");
        EXPECT_EQ(targetsAtEnd, std::vector<std::string>{"/slow"});
        EXPECT_EQ(local.Targets(), std::vector<std::string>{"/slow"});
        // The stop ended the wait for the answer; the URL is still recorded.
        EXPECT_EQ(Record(urls[0]).status, 408);
        EXPECT_EQ(dlg.positions, std::vector<std::string>{"URL( 1 / 3 )"});
        EXPECT_FALSE(setup.GetCloseDialogUrlNavi());
    }
}

TEST_F(UrlNavi, CloseAtEndFollowsTheBoxAndStoresIt) {
    struct Case {
        const char* name;
        BOOL setting;
        bool toggle;  // the user clicks the box during the fetch
        int code;
        BOOL stored;
    };
    const Case cases[] = {
        {"ticked", TRUE, false, 0, TRUE},
        {"ticked during the run", FALSE, true, 0, TRUE},
        {"unticked during the run", TRUE, true, IDCANCEL, FALSE},
        {"unticked", FALSE, false, IDCANCEL, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup.SetCloseDialogUrlNavi(c.setting);
        Gate slow;
        LoopbackHttpServer local;
        local.SetFallback([&](const RecordedRequest&) {
            slow.Wait();
            return Page("x");
        });
        NaviProbe dlg(&setup, &db);
        dlg.SetTarget(local.Url("/slow"), "", 0);
        std::string buttonAtEnd;
        When([&] { return slow.Waiting() > 0; }, [&] {
            if (c.toggle) dlg.Item<QAbstractButton>(DlgURLNavi::IDC_CLOSE_AT_END)->click();
            slow.Open();
            if (c.code == IDCANCEL) {
                When([&] { return dlg.Button() == "終了"; }, [&] {
                    buttonAtEnd = dlg.Button();
                    dlg.ClickButton();
                });
            }
        });
        EXPECT_EQ(Run(dlg), c.code);
        slow.Open();
        EXPECT_EQ(setup.GetCloseDialogUrlNavi(), c.stored);
        if (c.code == IDCANCEL) {
            EXPECT_EQ(buttonAtEnd, "終了");
        }
        EXPECT_EQ(Record(local.Url("/slow")).status, 200);
    }
}

TEST_F(UrlNavi, NothingToCollectShowsItsTextsAndEndsWithOk) {
    struct Case {
        const char* name;
        std::function<void(NaviProbe&)> mode;
    };
    const Case cases[] = {
        {"automatic run with nothing due", [](NaviProbe& d) { d.SetAutoCollect(); }},
        {"empty result list", [](NaviProbe& d) { d.SetResultTargets(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NaviProbe dlg(&setup, &db);
        c.mode(dlg);
        EXPECT_EQ(Run(dlg), IDOK);
        EXPECT_EQ(dlg.lastUrlText, "更新対象なし");
        EXPECT_EQ(dlg.lastStatusText, "更新対象のURLが存在しません。");
        EXPECT_TRUE(dlg.positions.empty());
    }
    EXPECT_TRUE(server.Targets().empty());
}

// While "更新対象なし" is up the dialog is on its way out with IDOK: button 2,
// Esc and Enter neither change the result nor store the check box.
TEST_F(UrlNavi, NothingToCollectIgnoresButtonTwoDuringItsWait) {
    for (const ButtonTwo& c : kButtonTwoWays) {
        SCOPED_TRACE(c.name);
        setup.SetCloseDialogUrlNavi(FALSE);
        NaviProbe dlg(&setup, &db);
        dlg.SetNothingDueDelay(500);
        dlg.SetResultTargets();
        bool pressed = false;
        When([&] { return dlg.IsCreated() && dlg.GetDlgItemText(DlgURLNavi::IDC_NAVI_URL) == "更新対象なし"; },
             [&] {
                 dlg.Item<QAbstractButton>(DlgURLNavi::IDC_CLOSE_AT_END)->click();
                 c.press(dlg);
                 pressed = true;
             });
        EXPECT_EQ(Run(dlg), IDOK);
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(setup.GetCloseDialogUrlNavi());
    }
}

TEST_F(UrlNavi, AutomaticRunCollectsTheDueUrlsWithIfModifiedSince) {
    setup.SetCollectionType(TRUE);  // every record is due
    const std::string fresh = server.Url("/fresh"), stored = server.Url("/stored");
    MakeResultList({fresh, stored});
    {
        URLDB::Guard guard;
        URLInfo* r = db.FindURL(stored);
        r->SetStatus(200);
        r->SetBodySize(120);
        r->SetNormalTime(1700000000);  // Tue, 14 Nov 2023 22:13:20 GMT
    }
    db.SetResultFromIndexes({}, {});
    NaviProbe dlg(&setup, &db);
    dlg.SetAutoCollect();
    EXPECT_EQ(Run(dlg), 0);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/fresh");
    EXPECT_FALSE(requests[0].HasHeader("If-Modified-Since"));
    EXPECT_EQ(requests[1].target, "/stored");
    EXPECT_EQ(requests[1].Header("If-Modified-Since"), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(dlg.positions, (std::vector<std::string>{"URL( 1 / 2 )", "URL( 2 / 2 )"}));
}

TEST_F(UrlNavi, GetNextTakesIfModifiedSinceOnlyForAStoredGoodPage) {
    struct Case {
        int status;
        int bodySize;
        BOOL collectNoBody;
        bool sends;
    };
    const Case cases[] = {
        {200, 10, FALSE, true},   {304, 10, FALSE, true},  {200, 0, FALSE, false}, {304, 0, FALSE, false},
        {200, 0, TRUE, true},     {304, 0, TRUE, true},    {404, 10, FALSE, false}, {500, 10, TRUE, false},
        {0x8004, 10, TRUE, false}, {0, 0, FALSE, false},   {302, 10, FALSE, false}, {401, 0, TRUE, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status << " size " << c.bodySize << " nobody "
                                          << c.collectNoBody);
        const std::string url = "http://127.0.0.1:1/page" + std::to_string(n++);
        MakeResultList({url});
        {
            URLDB::Guard guard;
            URLInfo* r = db.FindURL(url);
            r->SetStatus(c.status);
            r->SetBodySize(c.bodySize);
            r->SetNormalTime(1600000000);
            r->SetEncodingKind(3);
        }
        setup.SetCollectNoBody(c.collectNoBody);
        DlgURLNavi dlg(&setup, &db);
        dlg.SetResultTargets();
        std::string got;
        std::time_t ims = -1;
        int kind = -1;
        ASSERT_TRUE(dlg.GetNext(got, ims, kind));
        EXPECT_EQ(got, url);
        EXPECT_EQ(kind, 3);
        EXPECT_EQ(ims, c.sends ? 1600000000 : 0);
        EXPECT_FALSE(dlg.GetNext(got, ims, kind));
    }
}

TEST_F(UrlNavi, ExplicitTargetTakesNoIfModifiedSinceAndDetectsTheEncoding) {
    const std::string url = "http://127.0.0.1:1/registered";
    MakeResultList({url});
    {
        URLDB::Guard guard;
        URLInfo* r = db.FindURL(url);
        r->SetStatus(200);
        r->SetBodySize(10);
        r->SetNormalTime(1600000000);
        r->SetEncodingKind(2);
    }
    DlgURLNavi dlg(&setup, &db);
    dlg.SetTarget(url, "", 0);
    std::string got;
    std::time_t ims = -1;
    int kind = -1;
    ASSERT_TRUE(dlg.GetNext(got, ims, kind));
    EXPECT_EQ(got, url);
    EXPECT_EQ(ims, 0);
    EXPECT_EQ(kind, 0);
    EXPECT_FALSE(dlg.GetNext(got, ims, kind));
}

TEST_F(UrlNavi, RecordDeletedDuringTheRunIsSkippedNotCollectedBack) {
    const std::vector<std::string> urls = {server.Url("/a"), server.Url("/gone"), server.Url("/c")};
    MakeResultList(urls);
    NaviProbe dlg(&setup, &db);
    dlg.SetResultTargets();
    // The URL list window deletes a record while the first URL is fetched.
    server.SetFallback([&](const RecordedRequest& r) {
        if (r.target == "/a") {
            URLDB::Guard guard;
            db.Delete(db.FindURL(urls[1]));
        }
        return Page("x");
    });
    EXPECT_EQ(Run(dlg), 0);
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_FALSE(Record(urls[1]).found);
    EXPECT_EQ(dlg.positions, (std::vector<std::string>{"URL( 1 / 3 )", "URL( 3 / 3 )"}));
}

TEST_F(UrlNavi, RegisteredUrlGetsItsCommentAndGenreOthersKeepTheirs) {
    const std::string registered = server.Url("/new");
    {
        NaviProbe dlg(&setup, &db);
        dlg.SetTarget(registered, "my note", 4);
        EXPECT_EQ(Run(dlg), 0);
    }
    Stored s = Record(registered);
    EXPECT_EQ(s.comment, "my note");
    EXPECT_EQ(s.genre, 4);

    // Collected again from the list: the comment and genre stay.
    MakeResultList({registered});
    NaviProbe dlg(&setup, &db);
    dlg.SetResultTargets();
    EXPECT_EQ(Run(dlg), 0);
    s = Record(registered);
    EXPECT_EQ(s.comment, "my note");
    EXPECT_EQ(s.genre, 4);
    EXPECT_EQ(server.Targets().size(), 2u);
}

TEST_F(UrlNavi, FailureToPrepareAUrlCountsForItAndTheRunGoesOn) {
    struct Case {
        const char* name;
        int failStartAt, failConstructAt;
        int firstStatus;  // recorded for the first URL (0: untouched)
        int firstErrors;
    };
    const Case cases[] = {
        {"worker cannot start", 0, -1, 0, 0},
        {"fetcher cannot be made", -1, 0, WEBCLIENT_NO_CONNECTION, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer local;
        const std::vector<std::string> urls = {local.Url("/a"), local.Url("/b")};
        local.On("/a", Page("A"));
        local.On("/b", Page("B"));
        MakeResultList(urls);
        NaviProbe dlg(&setup, &db);
        dlg.failStartAt = c.failStartAt;
        dlg.failConstructAt = c.failConstructAt;
        dlg.SetResultTargets();
        EXPECT_EQ(Run(dlg), 0);
        EXPECT_EQ(local.Targets(), std::vector<std::string>{"/b"});
        EXPECT_EQ(Record(urls[0]).status, c.firstStatus);
        EXPECT_EQ(Record(urls[0]).errors, c.firstErrors);
        EXPECT_EQ(Record(urls[1]).status, 200);
        EXPECT_EQ(dlg.positions, (std::vector<std::string>{"URL( 1 / 2 )", "URL( 2 / 2 )"}));
    }
}

TEST_F(UrlNavi, ProxySettingsReachTheFetcher) {
    // The loopback server serves as the proxy for a host that does not exist.
    setup.SetUseProxy(TRUE);
    setup.SetProxyIP("127.0.0.1");
    setup.SetProxyPort(std::to_string(server.port()));
    const std::string url = "http://collected.invalid/page";
    NaviProbe dlg(&setup, &db);
    dlg.SetTarget(url, "", 0);
    EXPECT_EQ(Run(dlg), 0);
    EXPECT_EQ(dlg.proxyGiven, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.Targets(), std::vector<std::string>{url});
    EXPECT_EQ(Record(url).status, 200);
}

TEST_F(UrlNavi, HelpAsksForTheDialogsTopic) {
    std::vector<DWORD> asked;
    plat::gui::SetHelpHandler([&](DWORD data, UINT) { asked.push_back(data); });
    NaviProbe dlg(&setup, &db);
    EXPECT_TRUE(dlg.OnHelpInfo(DlgURLNavi::IDC_NAVI_STATUS));
    EXPECT_FALSE(dlg.OnHelpInfo(0));
    plat::gui::SetHelpHandler(nullptr);
    EXPECT_EQ(asked, std::vector<DWORD>{0x20537});
}

// A page behind Basic authorization: 200 with the right credentials, else 401.
ScriptedReply Protected(const RecordedRequest& r) {
    if (r.Header("Authorization") == "Basic dXNlcjpwYXNz") return Page("Inside");
    return ScriptedReply::Make(401, "WWW-Authenticate: Basic realm=\"members\"\r\n");
}

TEST_F(UrlNavi, PasswordDialogRunsOnTheGuiThreadWhileTheWorkerWaits) {
    struct Case {
        const char* name;
        bool answer;
        int status;
        std::size_t requests;
    };
    const Case cases[] = {
        {"entered", true, 200, 3},
        {"cancelled", false, 401, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup.SetAccessDenied(2);
        LoopbackHttpServer local;
        local.SetFallback(Protected);
        std::vector<plat::HttpCredentialsRequest> asked;
        std::vector<bool> onGuiThread;
        plat::gui::SetHttpPasswordPresenter(
            [&](const plat::HttpCredentialsRequest& r, std::string* user, std::string* password) {
                asked.push_back(r);
                onGuiThread.push_back(plat::gui::IsGuiThread());
                *user = "user";
                *password = "pass";
                return c.answer;
            });
        NaviProbe dlg(&setup, &db);
        dlg.SetTarget(local.Url("/members"), "", 0);
        EXPECT_EQ(Run(dlg), 0);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(onGuiThread[0]);
        EXPECT_EQ(asked[0].server, "127.0.0.1");
        EXPECT_EQ(asked[0].realm, "members");
        EXPECT_EQ(local.Requests().size(), c.requests);
        EXPECT_EQ(Record(local.Url("/members")).status, c.status);
    }
}

// Drives the Qt dialog itself: fills its fields and presses one of its buttons.
void AnswerPasswordDialog(const QString& user, const QString& password, const QString& button,
                          std::vector<std::string>* seen) {
    When(
        [] {
            QWidget* w = QApplication::activeModalWidget();
            return w && w->objectName() == plat::gui::kPasswordDialogName;
        },
        [=] {
            QWidget* w = QApplication::activeModalWidget();
            w->findChild<QLineEdit*>(plat::gui::kPasswordUserField)->setText(user);
            auto* pw = w->findChild<QLineEdit*>(plat::gui::kPasswordPasswordField);
            seen->push_back(pw->echoMode() == QLineEdit::Password ? "hidden" : "shown");
            pw->setText(password);
            for (QPushButton* b : w->findChildren<QPushButton*>()) {
                if (b->text() == button) {
                    b->click();
                    break;
                }
            }
            if (w->isVisible()) {
                // Refused: the dialog stays; give up with Cancel.
                seen->push_back("stayed open");
                for (QPushButton* b : w->findChildren<QPushButton*>()) {
                    if (b->text() == plat::gui::ToQ("キャンセル")) b->click();
                }
            }
        });
}

TEST_F(UrlNavi, QtPasswordDialogAnswersTheFetcher) {
    struct Case {
        const char* name;
        QString user;
        QString button;
        int status;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"OK", "user", "OK", 200, {"hidden"}},
        {"Cancel", "user", plat::gui::ToQ("キャンセル"), 401, {"hidden"}},
        // A character Shift_JIS cannot hold is refused in place, never sent as "?".
        {"user Shift_JIS cannot hold", QString::fromUtf8("us\xF0\x9F\x98\x80r"), "OK", 401,
         {"hidden", "stayed open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup.SetAccessDenied(2);
        LoopbackHttpServer local;
        local.SetFallback(Protected);
        std::vector<std::string> seen;
        AnswerPasswordDialog(c.user, "pass", c.button, &seen);
        NaviProbe dlg(&setup, &db);
        dlg.SetTarget(local.Url("/members"), "", 0);
        EXPECT_EQ(Run(dlg), 0);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(Record(local.Url("/members")).status, c.status);
    }
}

// While the program ends nobody is left to answer: the password question is
// not asked, and one that is up when the end comes answers the fetcher as
// cancelled at once, before its own frame returns (when the display goes,
// the end never goes back to that frame).
TEST_F(UrlNavi, AnEndRefusesThePasswordQuestion) {
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up ? "the question up when the end comes" : "the end first");
        setup.SetAccessDenied(2);
        LoopbackHttpServer local;
        local.SetFallback(Protected);
        const std::string url = local.Url("/members");
        int asked = 0;
        bool answeredWhileUp = false;
        plat::gui::SetHttpPasswordPresenter(
            [&](const plat::HttpCredentialsRequest&, std::string* user, std::string* password) {
                ++asked;
                *user = "user";
                *password = "pass";
                plat::gui::EndQuestions();
                QElapsedTimer waited;
                waited.start();
                while (!answeredWhileUp && waited.elapsed() < 15000) {
                    answeredWhileUp = Record(url).status == 401;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return true;
            });
        if (!up) plat::gui::EndQuestions();
        NaviProbe dlg(&setup, &db);
        dlg.SetTarget(url, "", 0);
        EXPECT_EQ(Run(dlg), 0);
        plat::gui::ResumeQuestions();
        plat::gui::SetHttpPasswordPresenter(nullptr);
        EXPECT_EQ(asked, up ? 1 : 0);
        EXPECT_EQ(answeredWhileUp, up);
        EXPECT_EQ(Record(url).status, 401);
        EXPECT_EQ(local.Requests().size(), 2u);
    }
}

}  // namespace
