// Message boxes on Qt. InitializeGui installs the handler behind
// plat::MessageBox: from any thread the box is handed to the GUI thread and
// the caller waits for the answer. What shows the box there is a presenter;
// tests replace it with a MessageBoxRecorder.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window_seams.h"

namespace plat {
namespace gui {

// Called on the GUI thread; returns IDOK, IDYES, IDNO or IDCANCEL.
using MessageBoxPresenter = std::function<int(const std::string& text, const std::string& caption, UINT style)>;

void InstallMessageBoxHandler();
// Null restores the Qt presenter. Returns the presenter that was set.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
// The Qt box: Japanese button labels "OK", "はい", "いいえ", "キャンセル",
// the style's icon and default button, above other windows for
// MB_TOPMOST / MB_SYSTEMMODAL.
int ShowQtMessageBox(const std::string& text, const std::string& caption, UINT style);

// The end of the program cannot wait for a click. EndQuestions closes every
// message box that is up (boxes of other threads included) and every other
// question registered with QuestionUp (the save chooser of
// plat::AskSaveFileName); until ResumeQuestions, a box shown later answers at
// once without being shown, and the chooser is cancelled. A closed box
// answers as if closed without a button: IDNO for Yes/No, IDCANCEL where
// there is Cancel, IDOK for OK alone. The caller's own state tells why the
// box went. GUI thread only; QuestionsEnded from any thread.
void EndQuestions();
void ResumeQuestions();
bool QuestionsEnded();
// From any thread (the end made from outside the GUI thread, which may never
// come back): from now on a box or chooser asked for answers as closed at
// once, never handed to the GUI thread. What is up stays up.
void RefuseQuestions();
// The answer of a box of style closed without a button.
int ClosedBoxAnswer(UINT style);
// Registers a question of the GUI thread while it is up; EndQuestions calls
// close (which must end its modal loop).
class QuestionUp {
public:
    explicit QuestionUp(std::function<void()> close);
    ~QuestionUp();
    QuestionUp(const QuestionUp&) = delete;
    QuestionUp& operator=(const QuestionUp&) = delete;
    // EndQuestions closed it.
    bool Closed() const { return closed_; }

private:
    friend void EndQuestions();
    std::function<void()> close_;
    bool closed_ = false;
};

// Records every box shown while it lives and answers from a script. With the
// script empty it answers the first button (IDOK or IDYES).
class MessageBoxRecorder {
public:
    struct Entry {
        std::string text;
        std::string caption;
        UINT style;
        bool onGuiThread;
    };
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    void Answer(int answer);
    // Runs on the GUI thread right after a box was recorded (to act while the
    // box is up, such as ending a dialog).
    void OnShown(std::function<void(const Entry&)> hook);
    std::vector<Entry> Entries() const;
    std::size_t Count() const;

private:
    mutable std::mutex mutex_;  // leaf lock
    std::vector<Entry> entries_;
    std::deque<int> answers_;
    std::function<void(const Entry&)> hook_;
    MessageBoxPresenter previous_;
};

}  // namespace gui
}  // namespace plat
