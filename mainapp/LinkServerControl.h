// How a stored change of the link-count server's settings reaches the running
// server. The main window owns the server and installs the handler; a page
// that stored a new "URLREFPORT" or "URLREFERENCE" calls it before the top
// pages are written with the new address, so the server never listens on
// the old port while the pages lead to the new one.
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
