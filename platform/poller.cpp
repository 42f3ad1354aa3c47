/*
 * Waits on many sockets through one epoll descriptor. Each socket is registered with its own
 * number as the event's mark, and an eventfd registered under kWakeMark lets Wake end a Wait from
 * another thread. Wait turns epoll events into Event records and drains the eventfd.
 */
#include "platform/poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/error.h"

namespace plat {

namespace {

// The wake-up descriptor's mark in the events: no socket has this number.
constexpr std::uint64_t kWakeMark = ~std::uint64_t{0};

std::uint32_t EpollEvents(unsigned interest) {
    std::uint32_t events = 0;
    // EPOLLRDHUP makes a peer's half-close wake a reader even when no data is left.
    if (interest & Poller::kReadable) events |= EPOLLIN | EPOLLRDHUP;
    if (interest & Poller::kWritable) events |= EPOLLOUT;
    return events;
}

bool Control(int epoll, int op, int fd, std::uint32_t events, std::uint64_t mark) {
    epoll_event e{};
    e.events = events;
    e.data.u64 = mark;
    if (::epoll_ctl(epoll, op, fd, &e) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

}  // namespace

Poller::Poller() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On any failure both descriptors are closed and set to -1, so IsValid reports false and the
    // destructor closes nothing.
    if (epoll_ < 0 || wake_ < 0 || !Control(epoll_, EPOLL_CTL_ADD, wake_, EPOLLIN, kWakeMark)) {
        SetLastErrorFromErrno();
        if (epoll_ >= 0) ::close(epoll_);
        if (wake_ >= 0) ::close(wake_);
        epoll_ = wake_ = -1;
    }
}

Poller::~Poller() {
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
}

bool Poller::IsValid() const { return epoll_ >= 0; }

bool Poller::Add(SOCKET s, unsigned interest) {
    return Control(epoll_, EPOLL_CTL_ADD, s, EpollEvents(interest), static_cast<std::uint64_t>(s));
}

bool Poller::Modify(SOCKET s, unsigned interest) {
    return Control(epoll_, EPOLL_CTL_MOD, s, EpollEvents(interest), static_cast<std::uint64_t>(s));
}

bool Poller::Remove(SOCKET s) { return Control(epoll_, EPOLL_CTL_DEL, s, 0, 0); }

bool Poller::Wait(int timeoutMs, std::vector<Event>* events) {
    events->clear();
    epoll_event ready[256];
    const int n = ::epoll_wait(epoll_, ready, 256, timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0) {
        // A signal ends the wait with no events and is not an error.
        if (errno == EINTR) return true;
        SetLastErrorFromErrno();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (ready[i].data.u64 == kWakeMark) {
            std::uint64_t count = 0;
            // The read resets the eventfd's counter, so several Wakes give one return and the
            // descriptor stops being ready.
            while (::read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
            }
            continue;
        }
        const std::uint32_t e = ready[i].events;
        // Hang-up and error set both flags, so whichever call comes next reports the condition.
        events->push_back({static_cast<SOCKET>(ready[i].data.u64),
                           (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0,
                           (e & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0});
    }
    return true;
}

void Poller::Wake() {
    const std::uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace plat
