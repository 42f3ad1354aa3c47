#include "platform/gui/window.h"

#include "platform/gui/common_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QThread>
#include <QCloseEvent>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QTimerEvent>
#include <QTranslator>
#include <sys/eventfd.h>
#include <unistd.h>
#include <deque>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/diag.h"
#include "platform/gui/message_box.h"
#include "platform/gui/password_dialog.h"
#include "platform/gui/qt_text.h"

namespace plat {
namespace gui {

namespace {

std::atomic<WindowId> g_nextId{1};
// Handles of the windows that exist. Touched by the GUI thread only: other
// threads post by handle and the lookup happens on delivery.
std::unordered_map<WindowId, Window*>& Registry() {
    static std::unordered_map<WindowId, Window*> registry;
    return registry;
}
// Which handles exist, for IsWindow and the early refusal of posts from other
// threads. Leaf lock: nothing is called under it.
std::mutex g_liveMutex;
std::unordered_map<WindowId, bool> g_live;

Window* g_mainWindow = nullptr;
QPointer<QWidget> g_hiddenOwner;

// The answer to a message sent (or a function run) from another thread.
struct SendState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;
    void Finish(LRESULT r) {
        std::lock_guard<std::mutex> lock(mutex);
        if (finished) return;
        result = r;
        finished = true;
        done.notify_all();
    }
    LRESULT Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return finished; });
        return result;
    }
};

struct QueuedItem {
    WindowId id = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> fn;            // set: run this instead of a message
    std::shared_ptr<SendState> answer;   // set: someone waits for the result
};

// The GUI thread's queue of posted messages. Other threads append under the
// mutex and wake the GUI thread through an eventfd; the GUI thread takes one
// item at a time under the mutex and delivers it without. Our own queue
// rather than Qt's posted events: every hand-over is then visible to the
// thread checker, and the order is one FIFO for messages and functions.
// Delivery also happens in nested (modal) loops, since the socket notifier
// fires in any event loop of the GUI thread.
class Dispatcher {
public:
    bool Start() {
        fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd_ < 0) return false;
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { Drain(); });
        return true;
    }
    void Push(QueuedItem item) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(item));
            // One wake-up stands for every item pushed until the GUI thread
            // takes it: a busy stream of posts costs no system call each.
            wake = !signalled_;
            signalled_ = true;
        }
        if (wake) Wake();
    }
    void Drain() {
        std::uint64_t count;
        (void)!::read(fd_, &count, sizeof count);
        {
            // Items pushed from here on are taken by the loop below or wake
            // the thread again.
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = false;
        }
        for (;;) {
            QueuedItem item;
            bool wake = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty()) return;
                item = std::move(queue_.front());
                queue_.pop_front();
                // The item may run a modal loop (a message box, a dialog)
                // before this loop goes on: what stays queued behind it
                // keeps a wake-up of its own, which that loop answers.
                wake = !queue_.empty() && !signalled_;
                if (wake) signalled_ = true;
            }
            if (wake) Wake();
            LRESULT result = 0;
            if (item.fn) {
                item.fn();
            } else if (Window* window = FromId(item.id)) {
                result = window->WindowProc(item.message, item.wParam, item.lParam);
            }
            if (item.answer) item.answer->Finish(result);
        }
    }

private:
    void Wake() {
        const std::uint64_t one = 1;
        (void)!::write(fd_, &one, sizeof one);
    }

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::mutex mutex_;  // leaf lock: guards queue_ and signalled_ only
    std::deque<QueuedItem> queue_;
    bool signalled_ = false;  // the eventfd was written and not yet read
};

std::atomic<Dispatcher*> g_dispatcher{nullptr};

bool IsLive(WindowId id) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return g_live.count(id) != 0;
}

}  // namespace

class TimerHost : public QObject {
public:
    explicit TimerHost(Window* owner) : owner_(owner) {}
    ~TimerHost() override { KillAll(); }
    bool Set(UINT id, UINT ms) {
        Kill(id);
        const int qtId = startTimer(static_cast<int>(ms), Qt::PreciseTimer);
        if (qtId == 0) return false;
        byOurs_[id] = qtId;
        byQt_[qtId] = id;
        return true;
    }
    bool Kill(UINT id) {
        auto it = byOurs_.find(id);
        if (it == byOurs_.end()) return false;
        killTimer(it->second);
        byQt_.erase(it->second);
        byOurs_.erase(it);
        return true;
    }
    void KillAll() {
        for (auto& entry : byOurs_) killTimer(entry.second);
        byOurs_.clear();
        byQt_.clear();
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        auto it = byQt_.find(event->timerId());
        if (it == byQt_.end()) return;
        const UINT id = it->second;
        owner_->WindowProc(WM_TIMER, id, 0);
    }

private:
    Window* owner_;
    std::map<UINT, int> byOurs_;
    std::map<int, UINT> byQt_;
};

namespace {

// Qt's own widgets (the file and colour dialogs' buttons and labels) speak
// the programs' language; without the translation they stay in English.
void InstallQtTranslation() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
        Diag(2, "InitializeGui Qt's Japanese translation qtbase_ja is not in %s; Qt's dialogs stay in English",
             FromQ(folder).c_str());
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
}

}  // namespace

void InitializeGui() {
    if (g_dispatcher.load()) return;
    if (!QCoreApplication::instance()) return;
    auto* dispatcher = new Dispatcher();
    if (!dispatcher->Start()) {
        delete dispatcher;
        return;
    }
    g_dispatcher.store(dispatcher);
    // The programs live in the notification area or in one modal wizard:
    // closing the last visible dialog must not end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslation();
    InstallMessageBoxHandler();
    InstallSaveFileDialogHandler();
    InstallHttpPasswordDialog();
}

bool IsGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

void RunOnGuiThread(const std::function<void()>& fn) {
    Dispatcher* dispatcher = g_dispatcher.load();
    if (IsGuiThread() || !dispatcher) {
        fn();
        return;
    }
    QueuedItem item;
    item.fn = fn;
    item.answer = std::make_shared<SendState>();
    auto answer = item.answer;
    dispatcher->Push(std::move(item));
    answer->Wait();
}

void PostToGuiThread(std::function<void()> fn) {
    Dispatcher* dispatcher = g_dispatcher.load();
    if (!dispatcher) {
        fn();
        return;
    }
    QueuedItem item;
    item.fn = std::move(fn);
    dispatcher->Push(std::move(item));
}

bool PostMessageTo(WindowId id, UINT message, WPARAM wParam, LPARAM lParam) {
    Dispatcher* dispatcher = g_dispatcher.load();
    if (!dispatcher || !IsLive(id)) return false;
    QueuedItem item;
    item.id = id;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    dispatcher->Push(std::move(item));
    return true;
}

LRESULT SendMessageTo(WindowId id, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsGuiThread()) {
        Window* window = FromId(id);
        return window ? window->WindowProc(message, wParam, lParam) : 0;
    }
    Dispatcher* dispatcher = g_dispatcher.load();
    if (!dispatcher || !IsLive(id)) return 0;
    QueuedItem item;
    item.id = id;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    item.answer = std::make_shared<SendState>();
    auto answer = item.answer;
    dispatcher->Push(std::move(item));
    return answer->Wait();
}

void DispatchPendingMessages() {
    if (Dispatcher* dispatcher = g_dispatcher.load()) dispatcher->Drain();
}

bool IsWindow(WindowId id) { return id != 0 && IsLive(id); }

Window* FromId(WindowId id) {
    auto it = Registry().find(id);
    return it == Registry().end() ? nullptr : it->second;
}

Window::Window() : id_(g_nextId.fetch_add(1)) {}

Window::~Window() {
    if (g_mainWindow == this) SetMainWindow(nullptr);
    delete timers_;
    timers_ = nullptr;
    QWidget* widget = DetachWidget();
    delete widget;
}

namespace {
// A frame's close box goes to its window as WM_CLOSE; the window is looked up
// by id, so a close that comes after the window went does nothing.
class FrameWidget : public QWidget {
public:
    explicit FrameWidget(WindowId id) : QWidget(nullptr, Qt::Window), id_(id) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (Window* window = FromId(id_)) window->WindowProc(WM_CLOSE, 0, 0);
    }

private:
    WindowId id_;
};
}  // namespace

bool Window::CreateFrame(const std::string& title, int width, int height) {
    if (IsCreated()) return false;
    auto* widget = new FrameWidget(id_);
    widget->setWindowTitle(ToQ(title));
    widget->resize(width, height);
    AttachWidget(widget);
    return true;
}

bool Window::CreateHidden(const std::string& title) {
    if (IsCreated()) return false;
    auto* widget = new QWidget(nullptr, Qt::Tool);
    widget->setWindowTitle(ToQ(title));
    AttachWidget(widget);
    return true;
}

void Window::DestroyWindow() {
    if (!IsCreated()) return;
    OnDestroy();
    ReleaseWidget();
}

void Window::ReleaseWidget() {
    if (timers_) timers_->KillAll();
    QWidget* widget = DetachWidget();
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
}

void Window::ForgetWidget() {
    if (timers_) timers_->KillAll();
    DetachWidget();
}

void Window::AttachWidget(QWidget* widget) {
    widget_ = widget;
    Registry()[id_] = this;
    std::lock_guard<std::mutex> lock(g_liveMutex);
    g_live[id_] = true;
}

QWidget* Window::DetachWidget() {
    Registry().erase(id_);
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.erase(id_);
    }
    QWidget* widget = widget_.data();
    widget_.clear();
    return widget;
}

bool Window::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageTo(id_, message, wParam, lParam);
}

LRESULT Window::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageTo(id_, message, wParam, lParam);
}

bool Window::SetTimer(UINT id, UINT milliseconds) {
    if (!timers_) timers_ = new TimerHost(this);
    return timers_->Set(id, milliseconds);
}

bool Window::KillTimer(UINT id) { return timers_ && timers_->Kill(id); }

void Window::OnMessage(UINT message, MessageHandler handler) { handlers_[message] = std::move(handler); }

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = handlers_.find(message);
    if (it != handlers_.end() && it->second) return it->second(wParam, lParam);
    switch (message) {
    case WM_TIMER:
        OnTimer(static_cast<UINT>(wParam));
        return 0;
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_QUERYENDSESSION:
        return OnQueryEndSession(lParam);
    default:
        return 0;
    }
}

void Window::BringToFront() {
    QWidget* w = Widget();
    if (!w) return;
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
    w->setFocus(Qt::ActiveWindowFocusReason);
}

void Window::SetWindowText(const std::string& text) {
    if (QWidget* w = Widget()) w->setWindowTitle(ToQ(text));
}

std::string Window::GetWindowText() const {
    QWidget* w = Widget();
    return w ? FromQ(w->windowTitle()) : std::string();
}

void SetMainWindow(Window* window) {
    g_mainWindow = window;
    if (!window) {
        plat::SetMainWindowPostHandler(nullptr);
        return;
    }
    const WindowId id = window->GetId();
    plat::SetMainWindowPostHandler(
        [id](UINT message, WPARAM wParam, LPARAM lParam) { return PostMessageTo(id, message, wParam, lParam); });
}

Window* GetMainWindow() { return g_mainWindow; }

QWidget* OwnerWidget(Window* parent) {
    if (parent && parent->Widget()) return parent->Widget();
    if (g_mainWindow && g_mainWindow->Widget()) return g_mainWindow->Widget();
    if (!g_hiddenOwner) g_hiddenOwner = new QWidget(nullptr, Qt::Tool);
    return g_hiddenOwner.data();
}

}  // namespace gui
}  // namespace plat
