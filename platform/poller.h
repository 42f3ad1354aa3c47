// Readiness of many sockets on one thread (epoll), and a wake-up that any
// other thread may trigger. Level-triggered: a socket stays ready until it
// was read (or written) up to the point where the call would block.
#pragma once

#include <vector>

#include "platform/socket.h"

namespace plat {

class Poller {
public:
    enum Interest : unsigned { kNone = 0, kReadable = 1, kWritable = 2 };
    struct Event {
        SOCKET socket;
        // Readable also on the peer's close or an error: the next read tells.
        bool readable;
        bool writable;
    };

    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // False when the system gave no poller (out of descriptors).
    bool IsValid() const;
    bool Add(SOCKET s, unsigned interest);
    bool Modify(SOCKET s, unsigned interest);
    bool Remove(SOCKET s);
    // Waits up to timeoutMs (negative: for ever) for ready sockets or a
    // Wake, and replaces *events with the ready ones (none after a wake or
    // the time-out). False when the wait failed (last error set).
    bool Wait(int timeoutMs, std::vector<Event>* events);
    // Ends a Wait now or the next one; safe from any thread.
    void Wake();

private:
    int epoll_ = -1;
    int wake_ = -1;
};

}  // namespace plat
