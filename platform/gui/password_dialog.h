// The password dialog of the HTTP layer: when a request is refused with 401
// and its caller allows it, the fetcher asks for a user and a password.
//
// InitializeGui installs the handler behind plat::SetHttpPasswordDialogHandler:
// the fetcher calls it on its worker thread, the dialog is shown on the GUI
// thread (application-modal, over whatever dialog is running there) and the
// worker waits for the answer. What shows the dialog on the GUI thread is a
// presenter; tests replace it. While the program ends (EndQuestions) the
// dialog is not shown and the request is cancelled; one that is up then is
// closed, and its worker answered as cancelled at once.
#pragma once

#include <functional>
#include <string>

#include "platform/http.h"

namespace plat {
namespace gui {

// Called on the GUI thread; true with the user and password to retry with.
using HttpPasswordPresenter =
    std::function<bool(const HttpCredentialsRequest& request, std::string* user, std::string* password)>;

void InstallHttpPasswordDialog();
// Null restores the Qt dialog. Returns the presenter that was set.
HttpPasswordPresenter SetHttpPasswordPresenter(HttpPasswordPresenter presenter);
// The Qt dialog: the site and realm, a user field and a hidden password
// field, OK and キャンセル. Text that Shift_JIS cannot hold is refused in
// place (the dialog stays open) rather than sent mangled.
bool ShowHttpPasswordDialog(const HttpCredentialsRequest& request, std::string* user, std::string* password);

// Object names of the Qt dialog's parts, for tests that drive it.
extern const char* const kPasswordDialogName;
extern const char* const kPasswordUserField;
extern const char* const kPasswordPasswordField;

}  // namespace gui
}  // namespace plat
