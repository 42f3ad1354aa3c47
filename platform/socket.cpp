/*
 * Thin POSIX wrappers for IPv4 TCP that report failures through the thread's last error. A
 * listener is built by CreateStreamSocket, BindSocket and ListenSocket in that order. It is then
 * served either by the blocking AcceptConnection or by the non-blocking AcceptWaiting, which share
 * ClassifyAcceptError to decide which errors are retried. ReceiveAvailable reads without waiting
 * until FindHeadEnd sees an empty line, and ReceiveRequest wraps it in a poll loop bounded by a
 * deadline. SendAll likewise pairs sends that never block with poll.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/error.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

bool FillAddress(const char* address, unsigned port, sockaddr_in* out) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<unsigned short>(port));
    // A port above 65535 and an address inet_pton does not read as dotted IPv4 both give EINVAL;
    // the port is checked because the cast above would wrap it.
    if (port > 0xFFFF || ::inet_pton(AF_INET, address, &out->sin_addr) != 1) {
        SetLastError(EINVAL);
        return false;
    }
    return true;
}

// Milliseconds left until deadline, at least 0; -1 (wait for ever) without one.
int MillisecondsLeft(bool bounded, Clock::time_point deadline) {
    if (!bounded) return -1;
    // Truncated to whole milliseconds: 0.9 ms left gives 0, which callers take as the deadline
    // having passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool HeadersEnded(const std::string& text, std::size_t searchFrom) {
    // An empty line may straddle two reads: its LF, CR and LF may be the
    // last two bytes before them and the first after.
    return FindHeadEnd(text, searchFrom > 2 ? searchFrom - 2 : 0) != std::string::npos;
}

}  // namespace

// Example: "GET / HTTP/1.0\r\n\r\n" has its first LF at 15, then CR at 16 and LF at 17, so the
// result is 18, the whole string; any body starts there.
std::size_t FindHeadEnd(const std::string& bytes, std::size_t from) {
    for (std::size_t lf = bytes.find('\n', from); lf != std::string::npos; lf = bytes.find('\n', lf + 1)) {
        if (lf + 1 < bytes.size() && bytes[lf + 1] == '\n') return lf + 2;
        if (lf + 2 < bytes.size() && bytes[lf + 1] == '\r' && bytes[lf + 2] == '\n') return lf + 3;
    }
    return std::string::npos;
}

void IgnoreSigpipe() {
    static std::once_flag once;
    // call_once makes concurrent first calls install the handler a single time.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

SOCKET CreateStreamSocket() {
    // SOCK_CLOEXEC is set in the same call that creates the descriptor, so a fork and exec on
    // another thread cannot catch it before a separate fcntl.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) SetLastErrorFromErrno();
    return s < 0 ? kInvalidSocket : s;
}

bool BindSocket(SOCKET s, const char* address, unsigned port) {
    sockaddr_in addr;
    if (!FillAddress(address, port, &addr)) return false;
    const int on = 1;
    // SO_REUSEADDR must be set before bind to take effect; the || stops at the first failing call,
    // whose errno is recorded.
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool ListenSocket(SOCKET s, int backlog) {
    if (::listen(s, backlog) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

unsigned LocalPort(SOCKET s) {
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    // Example: after binding port 0 the kernel has chosen a port; getsockname reveals it and ntohs
    // turns it out of network order.
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    return ntohs(addr.sin_port);
}

namespace {

// What a failed accept means for the listener.
AcceptStatus ClassifyAcceptError(int error) {
    // Never returns kAccepted; EINTR is grouped with lost connections because a plain retry suits
    // both.
    switch (error) {
        // A connection reset while it waited in the queue, or a network
        // error that Linux hands on from it, is not the listener's failure.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENOPROTOOPT:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENONET:
        case EOPNOTSUPP:
            return AcceptStatus::kNoneWaiting;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return AcceptStatus::kShortOfMemory;
        default:
            return AcceptStatus::kFailed;
    }
}

}  // namespace

SOCKET AcceptConnection(SOCKET listener) {
    for (;;) {
        const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0) return s;
        // kNoneWaiting goes straight back into the blocking accept, which waits for the next
        // connection.
        switch (ClassifyAcceptError(errno)) {
            case AcceptStatus::kAccepted:
            case AcceptStatus::kNoneWaiting:
                continue;
            // Out of descriptors or memory for a moment: wait for some to be
            // freed rather than end the caller's loop for good. A shutdown of
            // the listener still ends the wait (the next accept fails).
            case AcceptStatus::kShortOfMemory:
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            case AcceptStatus::kFailed:
                SetLastErrorFromErrno();
                return kInvalidSocket;
        }
    }
}

AcceptStatus AcceptWaiting(SOCKET listener, SOCKET* accepted) {
    for (;;) {
        const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (s >= 0) {
            *accepted = s;
            return AcceptStatus::kAccepted;
        }
        // Checked before classifying, since ClassifyAcceptError would report EAGAIN as kFailed.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return AcceptStatus::kNoneWaiting;
        const AcceptStatus status = ClassifyAcceptError(errno);
        if (status == AcceptStatus::kNoneWaiting) continue;  // the next one may be there
        // Reached for kShortOfMemory and kFailed, which both leave with the last error set.
        SetLastErrorFromErrno();
        return status;
    }
}

bool SetNonBlocking(SOCKET s) {
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool ShutdownSocket(SOCKET s) {
    if (::shutdown(s, SHUT_RDWR) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool CloseSocket(SOCKET s) {
    if (::close(s) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool SendAll(SOCKET s, const char* data, std::size_t size, std::size_t* sent, int timeoutMs) {
    // timeoutMs of 0 or less makes MillisecondsLeft return -1, so poll waits without end.
    const bool bounded = timeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        // MSG_DONTWAIT keeps each send from blocking even on a blocking socket, so only poll waits
        // and the deadline holds; MSG_NOSIGNAL turns a vanished peer into EPIPE.
        const ssize_t n = ::send(s, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{s, POLLOUT, 0};
            const int left = MillisecondsLeft(bounded, deadline);
            // Example: with 500 ms, a poll that times out returns 0. The loop then sends again,
            // gets EAGAIN and finds 0 ms left, so the call fails with ETIMEDOUT.
            if (left == 0) {
                SetLastError(ETIMEDOUT);
                ok = false;
                break;
            }
            const int r = ::poll(&p, 1, left);
            if (r < 0 && errno != EINTR) {
                SetLastErrorFromErrno();
                ok = false;
                break;
            }
            continue;
        }
        SetLastErrorFromErrno();
        ok = false;
        break;
    }
    // Set on failure too, so the caller learns how much went out.
    if (sent) *sent = done;
    return ok;
}

bool ReceiveAvailable(SOCKET s, std::string* request, std::size_t maxBytes, bool* failed) {
    if (failed) *failed = false;
    char buffer[8192];
    while (request->size() < maxBytes) {
        // Example: with maxBytes 10000 and 9000 already held, at most 1000 bytes are read, so
        // *request never grows past maxBytes.
        const std::size_t want = std::min(sizeof buffer, maxBytes - request->size());
        const ssize_t n = ::recv(s, buffer, want, MSG_DONTWAIT);
        if (n > 0) {
            const std::size_t before = request->size();
            request->append(buffer, static_cast<std::size_t>(n));
            // Only the new bytes, plus two before them, are searched, so a long request is not
            // rescanned on each read.
            if (HeadersEnded(*request, before)) return true;
            continue;
        }
        if (n == 0) return true;  // the peer closed or shut down its side
        if (errno == EINTR) continue;
        // The only false return: nothing more for now, and the caller should wait.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        SetLastErrorFromErrno();
        if (failed) *failed = true;
        return true;
    }
    return true;
}

bool ReceiveRequest(SOCKET s, std::string* request, std::size_t maxBytes, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool failed = false;
        // A failed read still counts as success when some bytes arrived before it.
        if (ReceiveAvailable(s, request, maxBytes, &failed)) return !failed || !request->empty();
        const int left = MillisecondsLeft(true, deadline);
        // Timing out is not a failure: the caller gets whatever has arrived, possibly nothing.
        if (left == 0) return true;
        pollfd p{s, POLLIN, 0};
        // A poll that times out returns 0 and loops; the next ReceiveAvailable finds nothing and
        // the deadline check returns.
        if (::poll(&p, 1, left) < 0 && errno != EINTR) {
            SetLastErrorFromErrno();
            return !request->empty();
        }
    }
}

SOCKET ConnectTo(const char* address, unsigned port) {
    sockaddr_in addr;
    if (!FillAddress(address, port, &addr)) return kInvalidSocket;
    const SOCKET s = CreateStreamSocket();
    if (s == kInvalidSocket) return s;
    for (;;) {
        if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return s;
        if (errno == EINTR) continue;
        SetLastErrorFromErrno();
        ::close(s);
        // The socket was closed just above, so on failure the caller holds nothing to release.
        return kInvalidSocket;
    }
}

}  // namespace plat
