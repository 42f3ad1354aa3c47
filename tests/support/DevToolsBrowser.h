// A headless Chromium that a test drives as the user would, over the
// browser's DevTools pipe (it reads commands on its descriptor 3 and writes
// answers and events on 4, each a JSON text ended by a NUL byte): open a page,
// look into any of its frames, click at an element with the mouse, type.
// Started with the flags this machine's browser needs (no sandbox, no GPU,
// no background networking) and a profile of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vtltest {

class DevToolsBrowser {
public:
    // The browser at /usr/bin/chromium with its profile in folder (which
    // must exist); extraFlags are added to its command line.
    explicit DevToolsBrowser(const std::string& folder, const std::vector<std::string>& extraFlags = {});
    ~DevToolsBrowser();
    DevToolsBrowser(const DevToolsBrowser&) = delete;
    DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

    static bool Available();
    // Whether the browser runs and a page is attached.
    bool Ready() const { return !session_.empty(); }

    // Sends a command (params a JSON object) to the page (or, with
    // toBrowser, to the browser itself) and waits, bounded, for its answer:
    // the answer's JSON text, "" when none came.
    std::string Call(const std::string& method, const std::string& params = "{}", bool toBrowser = false);

    // Loads url in the page and waits until it and every frame finished
    // loading. False on time-out.
    bool Navigate(const std::string& url);
    // Evaluates expression in the frame of that name (its NAME attribute;
    // "" for the top document), in a world of the test's own that shares
    // the frame's document. The result's "value" as JSON text ("" when the
    // evaluation failed).
    std::string Evaluate(const std::string& frameName, const std::string& expression);
    // Scrolls the element that selector finds in the frame into view and
    // clicks its middle with the mouse. False when there is no such element.
    bool Click(const std::string& frameName, const std::string& selector);

    // text as a JSON string literal.
    static std::string Json(const std::string& text);

private:
    bool Send(const std::string& message);
    // The next whole message, "" after timeoutMs.
    std::string Receive(int timeoutMs);
    std::string FrameId(const std::string& frameName);

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    std::string pending_;
    int nextId_ = 1;
    std::string session_;
};

}  // namespace vtltest
