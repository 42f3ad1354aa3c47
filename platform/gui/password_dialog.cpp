#include "platform/gui/password_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/gui/message_box.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/window.h"

namespace plat {
namespace gui {

const char* const kPasswordDialogName = "vtlHttpPasswordDialog";
const char* const kPasswordUserField = "vtlHttpPasswordUser";
const char* const kPasswordPasswordField = "vtlHttpPasswordPassword";

namespace {
std::mutex g_presenterMutex;  // leaf lock: held only to copy the presenter
HttpPasswordPresenter g_presenter;

bool Present(const HttpCredentialsRequest& request, std::string* user, std::string* password) {
    HttpPasswordPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_presenterMutex);
        presenter = g_presenter;
    }
    return presenter ? presenter(request, user, password) : ShowHttpPasswordDialog(request, user, password);
}

// The answer a worker waits for. Given once: by the question, or at once by
// the program's end, which cannot wait for the question's frame to return
// (when the display went away, it never does).
struct PasswordAnswer {
    std::mutex mutex;  // leaf lock
    std::condition_variable given;
    bool done = false;
    bool entered = false;
    std::string user;
    std::string password;

    void Give(bool e, const std::string& u, const std::string& p) {
        std::lock_guard<std::mutex> lock(mutex);
        if (done) return;
        done = true;
        entered = e;
        user = u;
        password = p;
        given.notify_all();
    }
};

// On the GUI thread.
void Ask(const HttpCredentialsRequest& request, const std::shared_ptr<PasswordAnswer>& answer) {
    // While the program ends nobody is left to answer.
    if (QuestionsEnded()) {
        answer->Give(false, std::string(), std::string());
        return;
    }
    QuestionUp up([answer] { answer->Give(false, std::string(), std::string()); });
    std::string u, p;
    const bool entered = Present(request, &u, &p);
    answer->Give(entered && !up.Closed(), u, p);
}
}  // namespace

void InstallHttpPasswordDialog() {
    plat::SetHttpPasswordDialogHandler(
        [](const HttpCredentialsRequest& request, std::string* user, std::string* password) {
            if (QuestionsEnded()) return false;
            auto answer = std::make_shared<PasswordAnswer>();
            if (IsGuiThread()) {
                Ask(request, answer);
            } else {
                PostToGuiThread([request, answer] { Ask(request, answer); });
            }
            std::unique_lock<std::mutex> lock(answer->mutex);
            answer->given.wait(lock, [&] { return answer->done; });
            if (!answer->entered) return false;
            *user = answer->user;
            *password = answer->password;
            return true;
        });
}

HttpPasswordPresenter SetHttpPasswordPresenter(HttpPasswordPresenter presenter) {
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    HttpPasswordPresenter previous = std::move(g_presenter);
    g_presenter = std::move(presenter);
    return previous;
}

bool ShowHttpPasswordDialog(const HttpCredentialsRequest& request, std::string* user, std::string* password) {
    // On the heap: a child of the dialog below it, it goes with that dialog's
    // widget when the dialog is destroyed while this one is up.
    QPointer<QDialog> dialog = new QDialog(QApplication::activeModalWidget());
    dialog->setObjectName(kPasswordDialogName);
    dialog->setWindowTitle(ToQ("ネットワーク パスワードの入力"));
    dialog->setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(dialog.data());
    auto* intro = new QLabel(ToQ("ユーザー名とパスワードを入力してください。"), dialog.data());
    layout->addWidget(intro);
    auto* form = new QFormLayout();
    auto* site = new QLabel(ToQ(request.server), dialog.data());
    site->setTextFormat(Qt::PlainText);
    form->addRow(ToQ("サイト:"), site);
    if (!request.realm.empty()) {
        auto* realm = new QLabel(ToQ(request.realm), dialog.data());
        realm->setTextFormat(Qt::PlainText);
        form->addRow(ToQ("領域:"), realm);
    }
    auto* userEdit = new QLineEdit(dialog.data());
    userEdit->setObjectName(kPasswordUserField);
    form->addRow(ToQ("ユーザー名(&U):"), userEdit);
    auto* passwordEdit = new QLineEdit(dialog.data());
    passwordEdit->setObjectName(kPasswordPasswordField);
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(ToQ("パスワード(&P):"), passwordEdit);
    layout->addLayout(form);
    auto* refused = new QLabel(ToQ("使用できない文字が含まれています。"), dialog.data());
    refused->hide();
    layout->addWidget(refused);

    auto* buttons = new QDialogButtonBox(dialog.data());
    QPushButton* ok = buttons->addButton(ToQ("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(ToQ("キャンセル"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);

    std::string u, p;
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.data(), [&] {
        // A character Shift_JIS cannot hold would go out as "?": the user
        // would be refused again without knowing why.
        if (!FromQStrict(userEdit->text(), &u) || !FromQStrict(passwordEdit->text(), &p)) {
            refused->show();
            return;
        }
        dialog->accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.data(), &QDialog::reject);
    userEdit->setFocus();

    // The program's end closes it as cancelled.
    QuestionUp up([&dialog] {
        if (dialog) dialog->reject();
    });
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete dialog.data();
    if (!accepted) return false;
    *user = u;
    *password = p;
    return true;
}

}  // namespace gui
}  // namespace plat
