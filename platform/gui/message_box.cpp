#include "platform/gui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <iterator>

#include "platform/gui/qt_text.h"
#include "platform/gui/window.h"

namespace plat {
namespace gui {

namespace {
MessageBoxPresenter g_presenter;  // GUI thread only

// The questions up, the innermost last; and whether the program ends.
std::vector<QuestionUp*> g_questions;  // GUI thread only
// Set and cleared on the GUI thread; read from any (the password question
// of a worker is refused before it is handed over).
std::atomic<bool> g_questionsEnded{false};
// The Qt box that ShowQtMessageBox shows for the box Present registered.
QPointer<QMessageBox>* g_showing = nullptr;

int Present(const std::string& text, const std::string& caption, UINT style) {
    // Nobody is left to answer while the program ends.
    if (g_questionsEnded) return ClosedBoxAnswer(style);
    MessageBoxPresenter presenter = g_presenter;
    QPointer<QMessageBox> box;
    QuestionUp up([&box] {
        if (QMessageBox* shown = box.data()) static_cast<QDialog*>(shown)->done(QDialog::Rejected);
    });
    QPointer<QMessageBox>* const outer = g_showing;
    g_showing = &box;
    int answer;
    try {
        answer = presenter ? presenter(text, caption, style) : ShowQtMessageBox(text, caption, style);
    } catch (...) {
        g_showing = outer;
        throw;
    }
    g_showing = outer;
    return up.Closed() ? ClosedBoxAnswer(style) : answer;
}
}  // namespace

QuestionUp::QuestionUp(std::function<void()> close) : close_(std::move(close)) { g_questions.push_back(this); }

QuestionUp::~QuestionUp() {
    const auto at = std::find(g_questions.begin(), g_questions.end(), this);
    if (at != g_questions.end()) g_questions.erase(at);
}

int ClosedBoxAnswer(UINT style) {
    switch (style & 0x0F) {
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    default: return IDOK;
    }
}

void EndQuestions() {
    g_questionsEnded = true;
    // The innermost first; a loop unwinds only after this returns.
    const std::vector<QuestionUp*> up = g_questions;
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
        if ((*it)->closed_) continue;
        (*it)->closed_ = true;
        if ((*it)->close_) (*it)->close_();
    }
}

void ResumeQuestions() { g_questionsEnded = false; }

void RefuseQuestions() { g_questionsEnded = true; }

bool QuestionsEnded() { return g_questionsEnded; }

void InstallMessageBoxHandler() {
    plat::SetMessageBoxHandler([](const std::string& text, const std::string& caption, UINT style) {
        // Not handed over while the program ends: the GUI thread may be the
        // one that cannot go on.
        if (g_questionsEnded) return ClosedBoxAnswer(style);
        int answer = IDOK;
        RunOnGuiThread([&] { answer = Present(text, caption, style); });
        return answer;
    });
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    MessageBoxPresenter previous = std::move(g_presenter);
    g_presenter = std::move(presenter);
    return previous;
}

int ShowQtMessageBox(const std::string& text, const std::string& caption, UINT style) {
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    // On the heap: the box is a child of the window below it and goes with
    // that window's widget when it is destroyed while the box is up.
    QPointer<QMessageBox> box = new QMessageBox(parent);
    // Known to EndQuestions while it is up.
    QPointer<QMessageBox>* const registered = g_showing;
    g_showing = nullptr;
    if (registered) *registered = box;
    box->setWindowTitle(ToQ(caption));
    box->setText(ToQ(text));
    box->setTextFormat(Qt::PlainText);
    switch (style & 0xF0) {
    case MB_ICONSTOP: box->setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box->setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
    default: box->setIcon(QMessageBox::NoIcon); break;
    }
    struct Choice {
        const char* label;
        QMessageBox::ButtonRole role;
        int answer;
    };
    // The buttons of each style, fixed tables: the box only picks one.
    static const Choice kOk[] = {{"OK", QMessageBox::AcceptRole, IDOK}};
    static const Choice kOkCancel[] = {{"OK", QMessageBox::AcceptRole, IDOK},
                                       {"キャンセル", QMessageBox::RejectRole, IDCANCEL}};
    static const Choice kYesNoCancel[] = {{"はい", QMessageBox::YesRole, IDYES},
                                          {"いいえ", QMessageBox::NoRole, IDNO},
                                          {"キャンセル", QMessageBox::RejectRole, IDCANCEL}};
    static const Choice kYesNo[] = {{"はい", QMessageBox::YesRole, IDYES}, {"いいえ", QMessageBox::NoRole, IDNO}};
    const Choice* choices = kOk;
    std::size_t count = std::size(kOk);
    switch (style & 0x0F) {
    case MB_OKCANCEL:
        choices = kOkCancel;
        count = std::size(kOkCancel);
        break;
    case MB_YESNOCANCEL:
        choices = kYesNoCancel;
        count = std::size(kYesNoCancel);
        break;
    case MB_YESNO:
        choices = kYesNo;
        count = std::size(kYesNo);
        break;
    default: break;
    }
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < count; ++i) buttons.push_back(box->addButton(ToQ(choices[i].label), choices[i].role));
    const std::size_t def = (style & MB_DEFBUTTON2) ? 1 : 0;
    if (def < buttons.size()) box->setDefaultButton(buttons[def]);
    if (count == 1) box->setEscapeButton(buttons[0]);
    if (style & (MB_TOPMOST | MB_SYSTEMMODAL)) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // Closed without a button: what Esc means for the box.
    int answer = ClosedBoxAnswer(style);
    if (box) {
        QAbstractButton* clicked = box->clickedButton();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (clicked == buttons[i]) answer = choices[i].answer;
        }
        delete box.data();
    }
    return answer;
}

MessageBoxRecorder::MessageBoxRecorder() {
    previous_ = SetMessageBoxPresenter([this](const std::string& text, const std::string& caption, UINT style) {
        Entry entry{text, caption, style, IsGuiThread()};
        int answer;
        std::function<void(const Entry&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.push_back(entry);
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            } else {
                const UINT buttons = style & 0x0F;
                answer = (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
            }
            hook = hook_;
        }
        if (hook) hook(entry);
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxPresenter(std::move(previous_)); }

void MessageBoxRecorder::Answer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

void MessageBoxRecorder::OnShown(std::function<void(const Entry&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<MessageBoxRecorder::Entry> MessageBoxRecorder::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::size_t MessageBoxRecorder::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace gui
}  // namespace plat
