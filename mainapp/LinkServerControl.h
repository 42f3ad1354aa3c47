// How a stored change of the link-count server's settings reaches the running
// server. The main window owns the server and installs the handlers; a page
// that stored a new "URLREFPORT" or "URLREFERENCE" calls the restart before
// the top pages are written with the new address, so the server never
// listens on the old port while the pages lead to the new one. A page that
// stored the same values again asks whether the server listens, and restarts
// it when it does not: a port that was taken when it was applied is tried
// again by applying it again.
//
// GUI thread only.
#pragma once

#include <functional>

// The handler stops a running listener and, when counting is on, starts it
// at the stored port. Null removes it.
using LinkServerRestartHandler = std::function<void()>;
void SetLinkServerRestartHandler(LinkServerRestartHandler handler);
// Runs the handler; nothing without one (no server is managed).
void RestartLinkServer();

// Whether the managed server listens now. Null removes it.
using LinkServerListeningQuery = std::function<bool()>;
void SetLinkServerListeningQuery(LinkServerListeningQuery query);
// The query's answer; true without one (no server is managed, so there is
// none to start again).
bool IsLinkServerListening();
