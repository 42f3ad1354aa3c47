// TCP sockets for the local link-count server: a listener on the loopback
// address and the connections it accepts.
//
// Every descriptor is made close-on-exec, so a browser started while a
// connection is open never inherits it. A listener binds with address reuse
// (a restart right after a stop finds the port free despite connections in
// TIME_WAIT), which on Linux still refuses a second listener on the same port.
// Sends never raise SIGPIPE. Failures return false (or kInvalidSocket) and set
// the thread's last error (platform/error.h).
#pragma once

#include <cstddef>
#include <string>

namespace plat {

typedef int SOCKET;
constexpr SOCKET kInvalidSocket = -1;

// Ignores SIGPIPE for the whole process (idempotent). A peer that went away
// then shows as a failed send, never as the end of the program.
void IgnoreSigpipe();

// A new IPv4 stream socket, close-on-exec.
SOCKET CreateStreamSocket();
// Binds to address (dotted IPv4, such as "127.0.0.1") and port with address
// reuse. A port in use by a listener fails with EADDRINUSE.
bool BindSocket(SOCKET s, const char* address, unsigned port);
bool ListenSocket(SOCKET s, int backlog);
// The port the socket is bound to (for a socket bound to port 0); 0 on failure.
unsigned LocalPort(SOCKET s);

// Waits for a connection; the accepted socket is close-on-exec and blocking.
// An interrupted wait, a connection lost in the queue and a lack of
// descriptors or memory (retried every 100 ms) are waited out. Fails once the
// listener has been shut down (ShutdownSocket wakes a blocked accept; a plain
// close does not on Linux).
SOCKET AcceptConnection(SOCKET listener);

// For a thread that serves many connections (platform/poller.h): the
// listener and its connections never block. A non-blocking accept of one
// waiting connection (itself non-blocking and close-on-exec):
//   kAccepted        *accepted holds it;
//   kNoneWaiting     the queue is empty (or the one waiting was lost);
//   kShortOfMemory   out of descriptors or memory for a moment: try later;
//   kFailed          the listener is shut down or broken (last error set).
enum class AcceptStatus { kAccepted, kNoneWaiting, kShortOfMemory, kFailed };
AcceptStatus AcceptWaiting(SOCKET listener, SOCKET* accepted);
bool SetNonBlocking(SOCKET s);

// Both directions. Also wakes a thread blocked in accept or receive on s.
bool ShutdownSocket(SOCKET s);
bool CloseSocket(SOCKET s);

// Sends every byte, in as many calls as the system needs, without SIGPIPE.
// *sent is the number of bytes the system took (all of them on success).
// timeoutMs bounds the whole send (0: no bound), so a peer that never reads
// cannot hold the caller for ever.
bool SendAll(SOCKET s, const char* data, std::size_t size, std::size_t* sent, int timeoutMs);

// Where a request's head ends: just past the first empty line, a line being
// what ends in LF (a CR before the LF is part of the line's end, so an empty
// line is "\n" or "\r\n" right after a line's LF); npos while none has
// arrived. The search may begin at from (an LF there or later). The one rule
// for it: the reads below stop on it and the link-count server's parser
// takes the head it gives.
std::size_t FindHeadEnd(const std::string& bytes, std::size_t from = 0);

// Appends to *request what has arrived, without waiting. True when the
// request is complete in ReceiveRequest's sense: a read ended the headers,
// the peer closed, maxBytes arrived, or a read failed (*failed, optional, set
// and the last error with it); false while more may come.
bool ReceiveAvailable(SOCKET s, std::string* request, std::size_t maxBytes, bool* failed = nullptr);

// Reads into *request until a read ends the headers (an empty line, CR LF or
// LF), the peer closes or shuts down its side, maxBytes have arrived or
// timeoutMs have passed since the call; whatever arrived is kept. False when
// a read failed with nothing received (the peer reset the connection).
bool ReceiveRequest(SOCKET s, std::string* request, std::size_t maxBytes, int timeoutMs);

// For clients (tests, benchmarks): a blocking connection to address:port.
SOCKET ConnectTo(const char* address, unsigned port);

}  // namespace plat
