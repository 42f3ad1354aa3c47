#include "platform/gui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/gui/qt_text.h"
#include "platform/gui/window.h"

namespace plat {
namespace gui {

namespace {
MessageBoxPresenter g_presenter;  // GUI thread only

int Present(const std::string& text, const std::string& caption, UINT style) {
    MessageBoxPresenter presenter = g_presenter;
    return presenter ? presenter(text, caption, style) : ShowQtMessageBox(text, caption, style);
}
}  // namespace

void InstallMessageBoxHandler() {
    plat::SetMessageBoxHandler([](const std::string& text, const std::string& caption, UINT style) {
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
    std::vector<Choice> choices;
    switch (style & 0x0F) {
    case MB_OKCANCEL:
        choices = {{"OK", QMessageBox::AcceptRole, IDOK}, {"キャンセル", QMessageBox::RejectRole, IDCANCEL}};
        break;
    case MB_YESNOCANCEL:
        choices = {{"はい", QMessageBox::YesRole, IDYES},
                   {"いいえ", QMessageBox::NoRole, IDNO},
                   {"キャンセル", QMessageBox::RejectRole, IDCANCEL}};
        break;
    case MB_YESNO:
        choices = {{"はい", QMessageBox::YesRole, IDYES}, {"いいえ", QMessageBox::NoRole, IDNO}};
        break;
    default:
        choices = {{"OK", QMessageBox::AcceptRole, IDOK}};
        break;
    }
    std::vector<QPushButton*> buttons;
    for (const Choice& c : choices) buttons.push_back(box->addButton(ToQ(c.label), c.role));
    const std::size_t def = (style & MB_DEFBUTTON2) ? 1 : 0;
    if (def < buttons.size()) box->setDefaultButton(buttons[def]);
    if (choices.size() == 1) box->setEscapeButton(buttons[0]);
    if (style & (MB_TOPMOST | MB_SYSTEMMODAL)) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // Closed without a button: what Esc means for the box.
    int answer = choices.size() == 1 ? IDOK : ((style & 0x0F) == MB_YESNO ? IDNO : IDCANCEL);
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
