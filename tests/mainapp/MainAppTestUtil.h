// Helpers of the main program's tests: running the event loop until
// something holds, and a working folder with Vantelo's files.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "DlgURLNavi.h"
#include "DlgWelcome.h"
#include "platform/gui/window.h"
#include "support/TestSupport.h"

namespace vtltest {

// Serves events until ready() holds; false after limitMs (generous: the
// tests run in parallel and under sanitizers).
inline bool RunUntil(const std::function<bool()>& ready, int limitMs = 30000) {
    const auto start = std::chrono::steady_clock::now();
    while (!ready()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limitMs)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        plat::gui::DispatchPendingMessages();
        QThread::msleep(2);
    }
    return true;
}

// Serves events for a while.
inline void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The watches of When that have not fired yet.
inline std::vector<QPointer<QTimer>>& PendingWhens() {
    static std::vector<QPointer<QTimer>> pending;
    return pending;
}

// A watch that never fired goes with its test: its condition may refer to
// the test's objects, which are gone afterwards.
class WhenCleaner : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (QPointer<QTimer>& timer : PendingWhens()) delete timer.data();
        PendingWhens().clear();
    }
};
inline const bool g_whenCleanerInstalled =
    (::testing::UnitTest::GetInstance()->listeners().Append(new WhenCleaner), true);

// Runs act on the GUI thread as soon as ready() holds, from whatever event
// loop runs then (modal ones included); a watch whose condition never held
// is dropped at the end of the test.
inline void When(std::function<bool()> ready, std::function<void()> act) {
    auto* timer = new QTimer();
    PendingWhens().push_back(timer);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, act] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start();
}

// The start-up dialog with its waits shortened.
class FastWelcome : public DlgWelcome {
public:
    FastWelcome() : DlgWelcome(nullptr) {
        m_nCloseDelayMs = 10;
        m_nServerWaitMs = 500;
    }
};

// A collection run whose "nothing due" pause is short.
class FastCollection : public DlgURLNavi {
public:
    FastCollection(FavoritesSetup* setup, URLDB* db, plat::gui::Window* parent) : DlgURLNavi(setup, db, parent) {
        m_nNothingDueDelayMs = 10;
    }
};

// "FavoritesConfig.ini" with the given lines of section CONFIG.
inline void WriteConfig(const WorkingFolder& folder, const std::string& lines) {
    WriteFileBytes(folder.file("FavoritesConfig.ini"), "[CONFIG]\r\n" + lines);
}

// The whole log of today (Shift_JIS).
std::string ReadTodaysLog();

}  // namespace vtltest
