#include "platform/gui/app.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

#include <X11/Xlib.h>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include "platform/codepage.h"
#include "platform/diag.h"
#include "platform/end_signals.h"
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

// An end that cannot be refused must not hang for good (a save stuck on a
// dead disk, a thread that never lets go): once it has run this long the
// process ends anyway. The save writes a new file and renames it over the
// old one, so an end cut short keeps the old "urldb.db" whole. The bound
// lies above the bounded waits of a normal end (the server's threads, the
// collection workers with the default time-out), which it is not meant to
// cut.
constexpr int kEndBoundMs = 120000;
std::atomic<int> g_endBoundMs{kEndBoundMs};
// Bumped by every install: a watch armed for an earlier window sees a newer
// number and ends without a word. A removal leaves it: what is armed stays
// armed until the process ends.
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

// The GUI thread may never reach the end (it waits for good on a display
// that does not answer: the X server stopped, a remote display whose network
// stalls). Once the end has run this long the program's outside end (its
// save from this thread) is asked for, well within the bound, and the
// process ends as soon as it is done. The grace lies above what a live GUI
// thread needs before its save (the server's threads stopped first).
constexpr int kOutsideGraceMs = 60000;
std::atomic<int> g_outsideGraceMs{kOutsideGraceMs};
std::mutex g_outsideMutex;
OutsideEndHandler g_outside;  // under g_outsideMutex

void ArmOutsideEnd(unsigned generation, int graceMs, int boundMs) {
    try {
        std::thread([generation, graceMs, boundMs] {
            const auto start = std::chrono::steady_clock::now();
            const auto grace = start + std::chrono::milliseconds(graceMs);
            const auto bound = start + std::chrono::milliseconds(boundMs);
            while (std::chrono::steady_clock::now() < grace) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (g_endGeneration.load() != generation) return;
            }
            bool logged = false;
            while (std::chrono::steady_clock::now() < bound) {
                if (g_endGeneration.load() != generation) return;
                OutsideEndHandler handler;
                {
                    std::lock_guard<std::mutex> lock(g_outsideMutex);
                    handler = g_outside;
                }
                if (!handler) return;  // the bound ends it
                if (!logged) {
                    // The program's outside end says what it finds (a save
                    // of its own, or the GUI thread's end still freeing).
                    Diag(2, "SessionEnd 終了処理が%dミリ秒で終わらないので、画面の処理の外から終了を進めます。",
                         graceMs);
                    logged = true;
                }
                if (handler()) {
                    // The one rule of the end's status and word, read once.
                    const int saved = g_endSaved.load();
                    Diag(2, "SessionEnd 画面の処理の外から終了しました。(保存%s)", WordFor(saved));
                    std::fflush(nullptr);
                    ::_exit(StatusFor(saved));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }).detach();
    } catch (const std::system_error&) {
        Diag(1, "SessionEnd no thread for the end's outside save");
    }
}

void ArmEndBound() {
    if (g_endArmed.exchange(true)) return;
    const unsigned generation = g_endGeneration.load();
    const int boundMs = g_endBoundMs.load();
    ArmOutsideEnd(generation, g_outsideGraceMs.load(), boundMs);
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

// ---- The session manager's "Die". Qt's X11 layer turns it into a Quit
// event to the application object, which would close every window and end
// the event loops without the window's end: no save, a modal dialog closed
// under its opener. A Die comes after the save the manager asked for (a
// log-off that saves first) or alone (an immediate shutdown asks nobody):
// either way the session is over, so it is the end that cannot be refused,
// as at SIGTERM, and the Quit goes no further. Nothing else of the program
// sends a Quit (the loops end by QCoreApplication::exit).
class SessionDieFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
        if (!g_sessionWindow) return false;
        Diag(3, "SessionEnd セッションの終了を受けました。保存して終了します。");
        if (!EndSessionNow()) QCoreApplication::exit(0);
        return true;
    }
};
SessionDieFilter* g_dieFilter = nullptr;

// ---- The display going away. Qt's X11 layer ends the process with exit(1)
// as soon as its event loop finds the connection broken; it says so first
// ("The X11 connection broke ..."), on the GUI thread. The message is caught
// there: while the connection is broken, the session ends at once, inside
// that call, as at SIGTERM (the display going away is the session's end: a
// log-off, a display server that died, a remote display cut), and the
// process ends with status 0 without going back to Qt.
QtMessageHandler g_previousMessages = nullptr;
bool g_messagesInstalled = false;
// Installed by MakeApplication, for the whole run.
bool g_watchedFromStart = false;
// A main window took the session's end at some time.
bool g_sessionEverInstalled = false;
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

// The display could not be reached at the start, or went before the program
// had a main window with its end (a program without one, Quorrin, at any
// time): nothing began, so nothing is lost. Said on the terminal
// and in the log, then the process ends with a status of its own (Qt would
// abort, or end with status 1 as if data had been lost).
struct NoDisplayWords {
    std::string logText;   // Shift_JIS
    std::string terminal;  // UTF-8, one line
};

NoDisplayWords SayNoDisplay(bool lost) {
    const char* display = std::getenv("DISPLAY");
    const bool named = display && *display;
    // The name as the environment gives it (ASCII); the texts in Shift_JIS
    // for the log, in UTF-8 for the terminal.
    const char* what = lost ? "との接続が切れました" : "に接続できません";
    // The display's name as the environment gives it (ASCII), between the
    // Shift_JIS words: in the log as it is, on the terminal in UTF-8.
    const std::string head = named ? "画面(ディスプレイ " : "画面(ディスプレイの指定なし";
    const std::string tail = std::string(")") + what + "。終了します。";
    const std::string name = named ? display : "";
    NoDisplayWords words;
    words.logText = "SessionEnd " + head + name + tail;
    words.terminal = std::string(program_invocation_short_name) + ": " + SjisToUtf8(head) + name + SjisToUtf8(tail) + "\n";
    return words;
}

[[noreturn]] void EndWithoutDisplay(bool lost) {
    const NoDisplayWords words = SayNoDisplay(lost);
    Diag(1, "%s", words.logText.c_str());
    (void)!::write(2, words.terminal.data(), words.terminal.size());
    std::fflush(nullptr);
    ::_exit(kNoDisplayStatus);
}

// Qt's X11 layer does not always get as far as a fatal message when the
// server goes while the application object is made: it may crash on a reply
// that never came. While the object is made such a crash is the display's: the
// words are made beforehand, the terminal told at once (async-signal-safe),
// the log a moment later if it can be (a crash may have left a lock held:
// an alarm ends the process all the same).
NoDisplayWords g_crashWords;
const int kStartCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction g_crashBefore[3];

void OnStartCrash(int) {
    (void)!::write(2, g_crashWords.terminal.data(), g_crashWords.terminal.size());
    struct sigaction alarm {};
    alarm.sa_handler = [](int) { ::_exit(kNoDisplayStatus); };
    sigemptyset(&alarm.sa_mask);
    ::sigaction(SIGALRM, &alarm, nullptr);
    ::alarm(2);
    Diag(1, "%s", g_crashWords.logText.c_str());
    ::_exit(kNoDisplayStatus);
}

void CatchStartCrashes(bool on) {
    if (on) {
        g_crashWords = SayNoDisplay(false);
        struct sigaction action {};
        action.sa_handler = OnStartCrash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        for (int i = 0; i < 3; ++i) ::sigaction(kStartCrashSignals[i], &action, &g_crashBefore[i]);
    } else {
        for (int i = 0; i < 3; ++i) ::sigaction(kStartCrashSignals[i], &g_crashBefore[i], nullptr);
    }
}

// Made by MakeApplication until the application object stands: a fatal
// message in that time is the platform's plugin that found no display.
std::atomic<bool> g_makingApplication{false};

// Qt's messages while the object is made: said only once it stands. When
// the display cannot be reached they are Qt's own words for it (and its
// advice to reinstall the program, which would not help): the program's line
// is said in their place.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> g_heldMessages;

void SayHeldMessages() {
    std::vector<HeldMessage> held;
    held.swap(g_heldMessages);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (g_previousMessages) g_previousMessages(message.type, context, message.text);
    }
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_makingApplication.load()) {
        if (type == QtFatalMsg) EndWithoutDisplay(false);
        g_heldMessages.push_back({type, QByteArray(context.category ? context.category : ""), text});
    } else if (g_previousMessages) {
        g_previousMessages(type, context, text);
    }
    // The X library's I/O error while the object is made, which Qt's handler
    // says before the library ends the process with status 1 (the
    // connection is not known yet to be looked at).
    if (type == QtWarningMsg && g_makingApplication.load() && text.startsWith(QLatin1String("The X11 connection broke"))) {
        EndWithoutDisplay(true);
    }
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    // Once the end runs, a message inside it (Qt warning about the dead
    // connection while windows go) is only a message.
    if (g_displayEnding) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    if (!DisplayConnectionBroken()) return;
    if (g_sessionWindow) EndForLostDisplay();
    // After the window's end the process is on its way out anyway.
    if (!g_sessionEverInstalled) EndWithoutDisplay(true);
}

// The X library's end of a broken connection while Qt opens its display,
// before Qt puts its own handler in place (it would exit(1) after this
// returns).
int OnXlibIoError(Display*) { EndWithoutDisplay(true); }

void FindDisplayConnection() {
#if QT_CONFIG(xcb)
    g_xcb = nullptr;
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        g_xcb = x11->connection();
    }
#endif
}

void WatchDisplay() {
    FindDisplayConnection();
#if QT_CONFIG(xcb)
    if (!g_xcb || g_messagesInstalled) return;  // another platform (offscreen, Wayland): nothing to watch
    g_previousMessages = qInstallMessageHandler(OnQtMessage);
    g_messagesInstalled = true;
#endif
}

void UnwatchDisplay() {
    // The application's own watch stays for the rest of the process.
    if (g_messagesInstalled && !g_watchedFromStart) qInstallMessageHandler(g_previousMessages);
    if (!g_watchedFromStart) {
        g_messagesInstalled = false;
        g_previousMessages = nullptr;
    }
}

}  // namespace

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
    g_previousMessages = qInstallMessageHandler(OnQtMessage);
    g_messagesInstalled = true;
    g_watchedFromStart = true;
    XSetIOErrorHandler(OnXlibIoError);
    g_makingApplication = true;
    CatchStartCrashes(true);
    auto app = std::make_unique<QApplication>(argc, argv);
    CatchStartCrashes(false);
    g_makingApplication = false;
    SayHeldMessages();
    FindDisplayConnection();
    return app;
}

void SetHelpHandler(HelpHandler handler) { g_help = std::move(handler); }

void AppHelp(DWORD data, UINT command) {
    HelpHandler handler = g_help;
    if (handler) handler(data, command);
}

void SetHelpOpener(HelpOpener opener) { g_opener = std::move(opener); }

bool OpenHelpFile(const std::string& path, DWORD context) {
    HelpOpener opener = g_opener;
    if (opener) return opener(path, context);
    // The desktop's opener is a program that Qt starts from this thread:
    // it gets the end signals unblocked, as every program started does.
    bool opened = false;
    WithEndSignalsUnblocked([&] { opened = QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(path))); });
    return opened;
}

void InstallSessionEndHandler(Window* window) {
    RemoveSessionEndHandler();
    // A new window's end: a bound armed for an earlier one (only tests make
    // a second) ends without a word, and nothing is said of its data yet.
    ++g_endGeneration;
    g_endArmed = false;
    g_endSaved = kEndUnsaved;
    if (!window) return;
    g_sessionWindow = window->GetId();
    g_sessionEverInstalled = true;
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
        // The signal is read on a thread of its own: the bound (and the end
        // from outside the GUI thread) is armed there, whatever the GUI
        // thread is doing; the end itself is handed to the GUI thread.
        plat::SetEndSignalHandler([](int) {
            ArmEndBound();
            const char c = 1;
            (void)!::write(g_signalFds[0], &c, 1);
        });
    }
    WatchDisplay();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        g_dieFilter = new SessionDieFilter;
        app->installEventFilter(g_dieFilter);
        g_commit = QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& manager) {
            const LRESULT agreed = SendMessageTo(g_sessionWindow, WM_QUERYENDSESSION, 0, 0);
            if (!agreed && manager.allowsInteraction()) manager.cancel();
        });
    }
}

void SetSessionEndBound(int ms) { g_endBoundMs = ms > 0 ? ms : kEndBoundMs; }

void SetOutsideEndHandler(OutsideEndHandler handler) {
    std::lock_guard<std::mutex> lock(g_outsideMutex);
    g_outside = std::move(handler);
}

void SetOutsideEndGrace(int ms) { g_outsideGraceMs = ms > 0 ? ms : kOutsideGraceMs; }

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
    // A bound armed stays armed to the process's last instruction, and what
    // the window said of its data stays what the bound ends with: the rest
    // (the toolkit's teardown) may wait on a display that does not answer.
    if (g_commit) QObject::disconnect(g_commit);
    g_commit = QMetaObject::Connection();
    delete g_dieFilter;  // leaves the application's filters by itself
    g_dieFilter = nullptr;
    if (g_notifier) {
        // The window's end has run: a signal from now on ends the process
        // at once, with the status its end gives.
        plat::SetEndedStatus(EndStatus());
        plat::SetEndSignalHandler(nullptr);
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
