/*
 * Wraps std::thread with a shared completion flag so that a wait can time out. Start runs the body
 * and then sets the flag under the mutex. Wait blocks on the condition variable until the flag is
 * set or the time runs out, and joins only once it is set. Detach and the destructor let the
 * thread run on unowned.
 */
#include "platform/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace plat {

struct Thread::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

Thread::~Thread() { Detach(); }

bool Thread::Start(std::function<void()> body) {
    // A second Start fails while a thread is held, even one that has finished but has not been
    // waited for.
    if (thread_.joinable()) return false;
    auto state = std::make_shared<State>();
    try {
        // The state is shared with the thread, so a detached thread still
        // signals into memory that lives.
        thread_ = std::thread([state, body = std::move(body)] {
            body();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->finished = true;
            state->done.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    state_ = std::move(state);
    return true;
}

bool Thread::IsHeld() const { return thread_.joinable(); }

bool Thread::Wait(int timeoutMs) {
    if (!thread_.joinable()) return true;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        // A negative timeout waits without limit and 0 only checks the flag. A timeout returns
        // false and keeps the thread held for a later Wait.
        if (timeoutMs < 0) {
            state_->done.wait(lock, [this] { return state_->finished; });
        } else if (!state_->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [this] { return state_->finished; })) {
            return false;
        }
    }
    // The flag is set as the body's last step, so this join returns almost at once.
    thread_.join();
    state_.reset();
    return true;
}

void Thread::Detach() {
    if (thread_.joinable()) thread_.detach();
    state_.reset();
}

}  // namespace plat
