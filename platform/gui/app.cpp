#include "platform/gui/app.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include "platform/diag.h"
#include "platform/gui/qt_text.h"

namespace plat {
namespace gui {

namespace {

HelpHandler g_help;
HelpOpener g_opener;

int g_signalFds[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;
QMetaObject::Connection g_commit;
WindowId g_sessionWindow = 0;

// The signals that end the program as the session's end does: SIGTERM,
// Ctrl+C in the terminal (SIGINT) and the terminal closed (SIGHUP). A SIGHUP
// that the starter ignored (nohup) stays ignored: the program was asked to
// outlive its terminal.
const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
bool g_handled[3] = {false, false, false};

void OnEndSignal(int) {
    const int saved = errno;
    const char c = 1;
    // Async-signal-safe hand-over to the event loop.
    (void)!::write(g_signalFds[0], &c, 1);
    errno = saved;
}

// An end that cannot be refused must not hang for good (a save stuck on a
// dead disk, a thread that never lets go): once it has run this long the
// process ends anyway. The save writes a new file and renames it over the
// old one, so an end cut short keeps the old "urldb.db" whole. The bound
// lies above the bounded waits of a normal end (the server's threads, the
// collection workers with the default time-out), which it is not meant to
// cut.
constexpr int kEndBoundMs = 120000;
std::atomic<int> g_endBoundMs{kEndBoundMs};
// Bumped by every install and removal: a watch armed before sees a newer
// number and ends without a word.
std::atomic<unsigned> g_endGeneration{0};
std::atomic<bool> g_endArmed{false};
// What the window said of its data (NoteEndSaved): an end cut short after
// that still counts as a good one.
enum : int { kEndUnsaved = 0, kEndSaved = 1, kEndNothingToSave = 2 };
std::atomic<int> g_endSaved{kEndUnsaved};
// The one rule for the status and the log's word, from what the window said.
int StatusFor(int saved) { return saved != kEndUnsaved ? 0 : 1; }
const char* WordFor(int saved) {
    return saved == kEndSaved ? "済み" : saved == kEndNothingToSave ? "不要" : "未完了";
}
std::atomic<bool> g_endBoundLogged{false};

void ArmEndBound() {
    if (g_endArmed.exchange(true)) return;
    const unsigned generation = g_endGeneration.load();
    const int boundMs = g_endBoundMs.load();
    try {
        // Only atomics and the log: nothing that static destructors take away.
        std::thread([generation, boundMs] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
            while (std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (g_endGeneration.load() != generation) return;
            }
            // What the window said by now decides, once: the word and the
            // status agree even if it says more meanwhile.
            const int saved = g_endSaved.load();
            const int status = StatusFor(saved);
            const char* const word = WordFor(saved);
            // The log line is written by a thread of its own, waited for a
            // moment only: the stuck end may hold the log's lock (a write to
            // the same dead disk).
            try {
                std::thread([boundMs, word] {
                    Diag(1, "SessionEnd 終了処理が%dミリ秒で終わらないので終了します。(保存%s)", boundMs, word);
                    g_endBoundLogged = true;
                }).detach();
                for (int i = 0; i < 20 && !g_endBoundLogged.load(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            } catch (const std::system_error&) {
            }
            ::_exit(status);
        }).detach();
    } catch (const std::system_error&) {
        Diag(1, "SessionEnd no thread for the end's bound");
    }
}

// The session's end that cannot be refused, on the GUI thread: the window
// saves without asking, then closes as soon as its dialogs have unwound.
// TRUE when the window agreed.
LRESULT EndSessionNow() {
    ArmEndBound();
    const WindowId id = g_sessionWindow;
    const LRESULT agreed = SendMessageTo(id, WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
    SendMessageTo(id, WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
    return agreed;
}

// ---- The display going away. Qt's X11 layer ends the process with exit(1)
// as soon as its event loop finds the connection broken; it says so first
// ("The X11 connection broke ..."), on the GUI thread. The message is caught
// there: while the connection is broken, the session ends at once, inside
// that call, as at SIGTERM (the display going away is the session's end: a
// log-off, a display server that died, a remote display cut), and the
// process ends with status 0 without going back to Qt.
QtMessageHandler g_previousMessages = nullptr;
bool g_messagesInstalled = false;
bool g_displayEnding = false;
#if QT_CONFIG(xcb)
xcb_connection_t* g_xcb = nullptr;
#endif

bool DisplayConnectionBroken() {
#if QT_CONFIG(xcb)
    return g_xcb && xcb_connection_has_error(g_xcb) != 0;
#else
    return false;
#endif
}

}  // namespace

void EndForLostDisplay() {
    g_displayEnding = true;
    Diag(2, "SessionEnd 画面(Xサーバ)との接続が切れました。セッションの終了として保存して終了します。");
    const WindowId id = g_sessionWindow;
    EndSessionNow();
    // No event loop runs any more (each would end the process at once): the
    // window is destroyed here, as the program's end does after its loop.
    if (Window* window = FromId(id)) window->DestroyWindow();
    const int saved = g_endSaved.load();
    const int status = StatusFor(saved);
    Diag(3, "SessionEnd 画面がなくなったので終了しました。(保存%s)", WordFor(saved));
    std::fflush(nullptr);
    // Not exit(): the static destructors and Qt's own would run under the
    // toolkit's frames still on this stack.
    ::_exit(status);
}

namespace {

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_previousMessages) g_previousMessages(type, context, text);
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    // Once the end runs, a message inside it (Qt warning about the dead
    // connection while windows go) is only a message.
    if (g_displayEnding || !g_sessionWindow) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    if (DisplayConnectionBroken()) EndForLostDisplay();
}

void WatchDisplay() {
#if QT_CONFIG(xcb)
    g_xcb = nullptr;
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        g_xcb = x11->connection();
    }
    if (!g_xcb) return;  // another platform (offscreen, Wayland): nothing to watch
    g_previousMessages = qInstallMessageHandler(OnQtMessage);
    g_messagesInstalled = true;
#endif
}

void UnwatchDisplay() {
    if (g_messagesInstalled) qInstallMessageHandler(g_previousMessages);
    g_messagesInstalled = false;
    g_previousMessages = nullptr;
#if QT_CONFIG(xcb)
    g_xcb = nullptr;
#endif
}

}  // namespace

void SetHelpHandler(HelpHandler handler) { g_help = std::move(handler); }

void AppHelp(DWORD data, UINT command) {
    HelpHandler handler = g_help;
    if (handler) handler(data, command);
}

void SetHelpOpener(HelpOpener opener) { g_opener = std::move(opener); }

bool OpenHelpFile(const std::string& path, DWORD context) {
    HelpOpener opener = g_opener;
    if (opener) return opener(path, context);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(path)));
}

void InstallSessionEndHandler(Window* window) {
    RemoveSessionEndHandler();
    if (!window) return;
    g_sessionWindow = window->GetId();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
        Diag(1, "InstallSessionEndHandler socketpair failed");
        g_signalFds[0] = g_signalFds[1] = -1;
    } else {
        ::fcntl(g_signalFds[0], F_SETFL, O_NONBLOCK);
        g_notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read);
        QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [] {
            char buffer[16];
            while (::read(g_signalFds[1], buffer, sizeof buffer) > 0) {
            }
            if (!EndSessionNow()) QCoreApplication::exit(0);
        });
        ::fcntl(g_signalFds[1], F_SETFL, O_NONBLOCK);
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i) {
            struct sigaction before {};
            if (kEndSignals[i] == SIGHUP && ::sigaction(SIGHUP, nullptr, &before) == 0 &&
                before.sa_handler == SIG_IGN) {
                continue;
            }
            g_handled[i] = ::sigaction(kEndSignals[i], &action, nullptr) == 0;
        }
    }
    WatchDisplay();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        g_commit = QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& manager) {
            const LRESULT agreed = SendMessageTo(g_sessionWindow, WM_QUERYENDSESSION, 0, 0);
            if (!agreed && manager.allowsInteraction()) manager.cancel();
        });
    }
}

void SetSessionEndBound(int ms) { g_endBoundMs = ms > 0 ? ms : kEndBoundMs; }

bool DisplayGone() { return g_displayEnding; }

void NoteEndSaved(bool written) {
    // A save written stays written, whatever is said after it.
    int expected = kEndUnsaved;
    if (written) {
        g_endSaved = kEndSaved;
    } else {
        g_endSaved.compare_exchange_strong(expected, kEndNothingToSave);
    }
}

int EndStatus() { return StatusFor(g_endSaved.load()); }

const char* EndSavedWord() { return WordFor(g_endSaved.load()); }

void RemoveSessionEndHandler() {
    UnwatchDisplay();
    ++g_endGeneration;
    g_endArmed = false;
    g_endSaved = kEndUnsaved;
    if (g_commit) QObject::disconnect(g_commit);
    g_commit = QMetaObject::Connection();
    if (g_notifier) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i) {
            if (g_handled[i]) ::sigaction(kEndSignals[i], &action, nullptr);
            g_handled[i] = false;
        }
        delete g_notifier;
        g_notifier = nullptr;
    }
    for (int& fd : g_signalFds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    g_sessionWindow = 0;
}

}  // namespace gui
}  // namespace plat
