#include "LinkServerControl.h"

#include <utility>

namespace {
LinkServerRestartHandler& Handler() {
    static LinkServerRestartHandler handler;
    return handler;
}
}  // namespace

void SetLinkServerRestartHandler(LinkServerRestartHandler handler) { Handler() = std::move(handler); }

void RestartLinkServer() {
    // A copy: the handler may replace itself.
    const LinkServerRestartHandler handler = Handler();
    if (handler) handler();
}
