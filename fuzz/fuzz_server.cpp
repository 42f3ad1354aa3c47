// The link-count server's request path as a connection thread takes it,
// without the socket: the request is read once, checked, served (counting,
// registration, commands, the page rewrite) and answered, with the log at its
// most talkative level. The fuzzer cannot know this run's key, so markers in
// the input stand for it in the forms a client could send it ("\x01" and a
// letter, see WithKeys); the log must hold none of them, in no depth of
// escapes, and the reply's body no control byte but its line ends.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "FuzzSupport.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VTLServer.h"
#include "platform/codepage.h"

using namespace vtlfuzz;

namespace {

const unsigned kPort = 18888;

// The objects a server borrows, made anew now and then so that the
// registrations of many inputs do not pile up.
struct Objects {
    FavoritesSetup setup;
    FavoritesFile file;
    URLDB db{0, 0, 30};
    std::unique_ptr<VTLServer> server;
    Objects() {
        setup.SetUrlRefFolder(Scratch());
        setup.SetUrlRefPort(std::to_string(kPort));
        for (const char* url : {"http://a.com/", "http://b.com/x?y=1&z=2", "http://x/\x81\xE6", "http://d.com/%41"}) {
            db.Add(new URLInfo(url), FALSE);
        }
        server = std::make_unique<VTLServer>(&setup, &file, &db);
    }
};

// Every byte of text as a "%XX" escape.
std::string Escaped(const std::string& text) {
    std::string out;
    char escape[4];
    for (const char c : text) {
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        out += escape;
    }
    return out;
}

// input with each marker replaced by the key in one form: K as made, U in
// capitals, E every digit escaped, L only the last, D escaped twice, H its
// first 16 digits.
std::string WithKeys(const std::string& input, const std::string& key) {
    std::string out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] != '\x01' || i + 1 >= input.size()) {
            out += input[i];
            continue;
        }
        switch (input[++i]) {
            case 'K': out += key; break;
            case 'U': out += plat::AsciiUpper(key); break;
            case 'E': out += Escaped(key); break;
            case 'L': out += key.substr(0, 31) + Escaped(key.substr(31)); break;
            case 'D': {
                std::string twice;
                for (const char c : Escaped(key)) twice += c == '%' ? std::string("%25") : std::string(1, c);
                out += twice;
                break;
            }
            case 'H': out += key.substr(0, 16); break;
            default: out += input[i - 1]; out += input[i]; break;
        }
    }
    return out;
}

// text with every "%XX" escape decoded once.
std::string DecodedOnce(const std::string& text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Setup();
    static std::unique_ptr<Objects> objects;
    static int inputs = 0;
    if (!objects || ++inputs % 1000 == 0) {
        objects.reset();
        objects = std::make_unique<Objects>();
    }
    const std::string& key = VTLServer::GetCommandKey();
    const std::string request = WithKeys(Bytes(data, size), key);

    SetLogLevel(6);
    const std::string logName = GetLogFileName();
    std::string reply;
    const bool answered = VTLServer::AnswerRequest(request, kPort, 7, false, &reply) != FALSE;
    SetLogLevel(0);

    std::string log = plat::AsciiLower(ReadScratch(logName));
    ::truncate(logName.c_str(), 0);
    for (int depth = 0; depth < 4; ++depth) {
        Check(log.find(key) == std::string::npos, "the key reached the log");
        Check(log.find(key.substr(0, 16)) == std::string::npos, "the key's first 16 digits reached the log");
        log = plat::AsciiLower(DecodedOnce(log));
    }
    if (answered) {
        const std::size_t body = reply.find("\r\n\r\n");
        Check(body != std::string::npos, "a reply without its head's end");
        for (std::size_t i = body + 4; i < reply.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(reply[i]);
            Check(c == '\n' || (c >= 0x20 && c != 0x7F), "a control byte in the reply's body");
        }
    }
    // However many characters with twins the target holds, the spellings a
    // counted link looks up stay few.
    const std::string target = VTLServer::ReadRequest(request).target;
    std::size_t spellings = 0;
    VTLServer::FindStoredForm(target, target.size(), [&spellings](const std::string&) {
        Check(++spellings <= 4 * VTLServer::kMaxSpellings, "a counted link looks up too many spellings");
        return false;
    });
    return 0;
}
