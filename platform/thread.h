// A thread whose end can be awaited with a time-out, standing in for a
// thread handle and a timed wait on it. Linux has no forced termination of a
// thread: a caller whose wait times out detaches the thread instead, and the
// thread then runs to its end on its own.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace plat {

class Thread {
public:
    Thread() = default;
    // Detaches a thread that is still running.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread. False when a thread is already held or the
    // system refused a new one.
    bool Start(std::function<void()> body);
    // True when a thread was started and is neither joined nor detached.
    bool IsHeld() const;
    // Waits up to timeoutMs (negative: for ever) for the body to return; true
    // (and the thread joined) when it did or no thread is held.
    bool Wait(int timeoutMs);
    // Lets a running thread go on alone; the object is then empty.
    void Detach();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace plat
