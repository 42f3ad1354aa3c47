/*
 * Starts a headless browser as a child process with pipes on its descriptors 3 and 4, and speaks
 * its remote-debugging protocol as NUL-ended JSON messages. The constructor spawns it, finds the
 * page target and attaches to it with a flattened session. Call stamps each command with a fresh
 * id and that session, Send writes it, and Receive splits the incoming stream at NULs until the
 * answer with the same id arrives, dropping events. Evaluate, Navigate and Click are built on Call
 * and pull fields out with plain string searches, and every wait is bounded.
 */
#include "support/DevToolsBrowser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace vtltest {
namespace {

const char kBrowser[] = "/usr/bin/chromium";
const int kAnswerWaitMs = 30000;

using Clock = std::chrono::steady_clock;

// The text of the first JSON string value named key after from, "" when none.
// Enough for ids and URLs, which hold no escaped quotes.
std::string StringField(const std::string& json, const std::string& key, std::size_t from = 0) {
    // The key matches only in the form "key":"..." with no space after the colon, so a non-string
    // value is not found. Starting at from lets a caller pick the entry after a position found
    // earlier; key id on "id":"A1" gives A1.
    const std::string tag = "\"" + key + "\":\"";
    const std::size_t at = json.find(tag, from);
    if (at == std::string::npos) return std::string();
    const std::size_t begin = at + tag.size();
    const std::size_t end = json.find('"', begin);
    return end == std::string::npos ? std::string() : json.substr(begin, end - begin);
}

// The raw JSON text of the value of the first field named key.
std::string RawField(const std::string& json, const std::string& key) {
    const std::string tag = "\"" + key + "\":";
    const std::size_t at = json.find(tag);
    if (at == std::string::npos) return std::string();
    std::size_t i = at + tag.size();
    const std::size_t begin = i;
    // A string value comes back with its quotes and escapes left in place, skipping the character
    // after each backslash so an escaped quote does not end it. Other values run to the next comma
    // or closing bracket, which gives a number such as an execution context id as its digits.
    if (i < json.size() && json[i] == '"') {
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] == '\\') ++i;
        }
        return json.substr(begin, i + 1 - begin);
    }
    while (i < json.size() && json[i] != ',' && json[i] != '}' && json[i] != ']') ++i;
    return json.substr(begin, i - begin);
}

}  // namespace

bool DevToolsBrowser::Available() { return ::access(kBrowser, X_OK) == 0; }

std::string DevToolsBrowser::Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

DevToolsBrowser::DevToolsBrowser(const std::string& folder, const std::vector<std::string>& extraFlags) {
    if (!Available()) return;
    int in[2], out[2];
    // Both pipes are close-on-exec, so the child keeps only the two ends that dup2 puts on
    // descriptors 3 and 4, since dup2 clears the flag on its target. Every early return leaves
    // session_ empty, so Ready reports false.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    std::vector<std::string> args = {kBrowser,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-extensions",
                                     "--window-size=1280,1600",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + folder + "/profile"};
    args.insert(args.end(), extraFlags.begin(), extraFlags.end());
    args.push_back("about:blank");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 3);
    posix_spawn_file_actions_adddup2(&actions, out[1], 4);
    const std::string log = folder + "/browser.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int spawned = ::posix_spawn(&pid_, kBrowser, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    if (spawned != 0) {
        pid_ = -1;
        return;
    }

    // The page the browser opened, attached so that commands reach it.
    const auto end = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    std::string target;
    while (target.empty() && Clock::now() < end) {
        // The target list is asked of the browser itself, because no page session exists yet. It
        // is asked again every 100 ms until a page appears or kAnswerWaitMs runs out.
        const std::string targets = Call("Target.getTargets", "{}", true);
        const std::size_t page = targets.find("\"type\":\"page\"");
        if (page != std::string::npos) {
            // The targetId found by searching backwards from "type":"page" is taken as that page's
            // own. This holds while each target object lists its targetId before its type.
            const std::size_t info = targets.rfind("\"targetId\":\"", page);
            if (info != std::string::npos) target = StringField(targets, "targetId", info);
        }
        if (target.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (target.empty()) return;
    // With flatten true, page commands travel over this same pipe, addressed by the returned
    // sessionId, which Call adds to every command not sent toBrowser.
    const std::string attached =
        Call("Target.attachToTarget", "{\"targetId\":" + Json(target) + ",\"flatten\":true}", true);
    session_ = StringField(attached, "sessionId");
}

DevToolsBrowser::~DevToolsBrowser() {
    // Closing the command pipe is what asks the browser to quit. waitpid is then polled every 20
    // ms for up to 10 s before SIGKILL and a blocking reap.
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
    if (pid_ > 0) {
        // The browser ends when its pipe closes; a bounded wait, then force.
        const auto end = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

bool DevToolsBrowser::Send(const std::string& message) {
    if (toBrowser_ < 0) return false;
    // The NUL is the separator the pipe protocol uses. Writes repeat until every byte, terminator
    // included, is out; they retry on EINTR and fail on any other error or a zero-byte write.
    const std::string bytes = message + '\0';
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(toBrowser_, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string DevToolsBrowser::Receive(int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A message already buffered by an earlier read is returned before any new read, since one
        // read can bring several messages.
        const std::size_t nul = pending_.find('\0');
        if (nul != std::string::npos) {
            std::string message = pending_.substr(0, nul);
            pending_.erase(0, nul + 1);
            return message;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || fromBrowser_ < 0) return std::string();
        pollfd p{fromBrowser_, POLLIN, 0};
        // A poll time-out or interruption loops back, where the recomputed remaining time ends the
        // wait. End-of-file or a read error returns "" at once.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(fromBrowser_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::string();
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string DevToolsBrowser::Call(const std::string& method, const std::string& params, bool toBrowser) {
    const int id = nextId_++;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + Json(method) + ",\"params\":" + params;
    if (!toBrowser) message += ",\"sessionId\":" + Json(session_);
    message += "}";
    if (!Send(message)) return std::string();
    // The answer is recognised by the prefix {"id":N, so this relies on the browser writing id as
    // the first field; for id 7 the prefix is {"id":7,.
    const std::string answer = "{\"id\":" + std::to_string(id) + ",";
    const auto end = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    while (Clock::now() < end) {
        const std::string reply = Receive(
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()) + 1);
        if (reply.compare(0, answer.size(), answer) == 0) return reply;
        // An empty reply means Receive timed out or the pipe closed, so waiting longer cannot
        // help.
        if (reply.empty()) break;  // events are read and dropped
    }
    return std::string();
}

std::string DevToolsBrowser::FrameId(const std::string& frameName) {
    const std::string tree = Call("Page.getFrameTree");
    // With no name, the first "id" string in the tree is taken as the top frame's. With a name,
    // the nearest "id" before that name is taken, which depends on each frame listing its id
    // before its name.
    if (frameName.empty()) return StringField(tree, "id");
    const std::size_t named = tree.find("\"name\":" + Json(frameName));
    if (named == std::string::npos) return std::string();
    const std::size_t frame = tree.rfind("\"id\":\"", named);
    return frame == std::string::npos ? std::string() : StringField(tree, "id", frame);
}

std::string DevToolsBrowser::Evaluate(const std::string& frameName, const std::string& expression) {
    const std::string frame = FrameId(frameName);
    if (frame.empty()) return std::string();
    // A fresh isolated world is created for every evaluation. Its script sees the frame's DOM but
    // not the page's own script variables.
    const std::string world = Call("Page.createIsolatedWorld", "{\"frameId\":" + Json(frame) + ",\"worldName\":\"test\"}");
    const std::string context = RawField(world, "executionContextId");
    if (context.empty()) return std::string();
    const std::string result = Call("Runtime.evaluate", "{\"expression\":" + Json(expression) + ",\"contextId\":" +
                                                            context + ",\"returnByValue\":true}");
    // A thrown exception gives "", as does a missing frame or context. Otherwise the value comes
    // back as JSON text, so a string keeps its quotes, which is why Navigate compares against a
    // quoted about:blank.
    if (result.find("\"exceptionDetails\"") != std::string::npos) return std::string();
    return RawField(result, "value");
}

bool DevToolsBrowser::Navigate(const std::string& url) {
    const auto end = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    // Through an empty page first, so that the same address loaded again is
    // never taken for loaded while its old document still stands.
    if (url != "about:blank") {
        if (Call("Page.navigate", "{\"url\":\"about:blank\"}").empty()) return false;
        while (Evaluate("", "location.href") != "\"about:blank\"") {
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (Call("Page.navigate", "{\"url\":" + Json(url) + "}").empty()) return false;
    while (Clock::now() < end) {
        // Loaded when the top document and every frame in it are complete.
        const std::string state = Evaluate(
            "", "document.readyState === 'complete' && location.href === " + Json(url) +
                    " && Array.from(window.frames).every(function (f) { try { return f.document.readyState === "
                    "'complete'; } catch (e) { return true; } })");
        // Frames whose document the script cannot read throw and are counted as complete. So the
        // frame tree is checked too: while any entry still shows about:blank, the load is not
        // taken as finished.
        if (state == "true") {
            // A cross-origin frame tells nothing above: its own tree entry
            // must be there with a URL.
            const std::string tree = Call("Page.getFrameTree");
            if (tree.find("\"url\":\"about:blank\"") == std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool DevToolsBrowser::Click(const std::string& frameName, const std::string& selector) {
    // Where the frame stands in the window, then where the element stands in
    // the frame.
    double frameX = 0, frameY = 0;
    if (!frameName.empty()) {
        // The frame's offset is measured in the top document, because coordinates found inside the
        // frame are relative to that frame, while the mouse events below use window coordinates.
        const std::string at = Evaluate("", "(function () { var f = document.querySelector('[name=\"" + frameName +
                                                "\"]'); var r = f.getBoundingClientRect(); return r.left + ',' + "
                                                "r.top; })()");
        if (std::sscanf(at.c_str(), "\"%lf,%lf\"", &frameX, &frameY) != 2) return false;
    }
    // Aimed at the middle of a box of its text (or of the element) where the
    // element itself is hit: a block inside a link may lie under a floating
    // table while its text stands below it (the ranking page's
    // "<A><H4>...</H4></A>"). Measured again while the page still moves (its
    // fonts loading).
    double x = 0, y = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    for (;;) {
        const std::string at = Evaluate(
            frameName,
            "(function () { var e = document.querySelector(" + Json(selector) +
                "); if (!e) return ''; e.scrollIntoView({block: 'center'}); var range = document.createRange(); "
                "range.selectNodeContents(e); var rects = Array.from(range.getClientRects()).concat("
                "Array.from(e.getClientRects())); for (var i = 0; i < rects.length; ++i) { var r = rects[i]; "
                "if (r.width <= 0 || r.height <= 0) continue; var x = r.left + r.width / 2, y = r.top + r.height / 2; "
                "var h = document.elementFromPoint(x, y); if (h && (h === e || e.contains(h))) return x + ',' + y; } "
                "return 'moving'; })()");
        // An empty result means the evaluation failed, and an empty JSON string means no element
        // matched; both give false. "moving" fails the parse and is retried every 100 ms until the
        // deadline.
        if (at.empty() || at == "\"\"") return false;
        if (std::sscanf(at.c_str(), "\"%lf,%lf\"", &x, &y) == 2) break;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // For example, a frame at 0,120 and an element centred at 40,15 inside it give a click at
    // 40,135.
    x += frameX;
    y += frameY;
    // The pointer moves there first, as a user's does: a press that comes
    // from nowhere may be lost.
    for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
        const std::string params = std::string("{\"type\":\"") + type + "\",\"x\":" + std::to_string(x) +
                                   ",\"y\":" + std::to_string(y) + ",\"button\":\"left\",\"clickCount\":1}";
        if (Call("Input.dispatchMouseEvent", params).empty()) return false;
    }
    return true;
}

}  // namespace vtltest
