/*
 * Holds the single restart handler and the single listening query that the main window installs,
 * and calls them on request; both stay empty until set.
 */
#include "LinkServerControl.h"

#include <utility>

namespace {
LinkServerRestartHandler& Handler() {
    // Built on first use, so a set made from any start-up code finds it ready.
    static LinkServerRestartHandler handler;
    return handler;
}
LinkServerListeningQuery& Query() {
    static LinkServerListeningQuery query;
    return query;
}
}  // namespace

void SetLinkServerRestartHandler(LinkServerRestartHandler handler) { Handler() = std::move(handler); }

void RestartLinkServer() {
    // A copy: the handler may replace itself.
    const LinkServerRestartHandler handler = Handler();
    if (handler) handler();
}

void SetLinkServerListeningQuery(LinkServerListeningQuery query) { Query() = std::move(query); }

bool IsLinkServerListening() {
    const LinkServerListeningQuery query = Query();
    return query ? query() : true;
}
