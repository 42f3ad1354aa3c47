#include "platform/gui/app.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QUrl>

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
            const WindowId id = g_sessionWindow;
            const LRESULT agreed = SendMessageTo(id, WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
            SendMessageTo(id, WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
            if (!agreed) QCoreApplication::exit(0);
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
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        g_commit = QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& manager) {
            const LRESULT agreed = SendMessageTo(g_sessionWindow, WM_QUERYENDSESSION, 0, 0);
            if (!agreed && manager.allowsInteraction()) manager.cancel();
        });
    }
}

void RemoveSessionEndHandler() {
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
