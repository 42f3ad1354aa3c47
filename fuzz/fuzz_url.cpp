// URL parsing and checking: the parser, the fetcher's split, the dialogs'
// check, the log's masker and the request target's encoding agree and never
// fault.
#include "FuzzSupport.h"
#include "IniFileControl.h"
#include "platform/http.h"
#include "platform/url.h"

using namespace vtlfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string url = Bytes(data, size);
    plat::ParsedUrl parsed;
    const bool ok = plat::ParseUrl(url, &parsed);
    unsigned service = 0, port = 0;
    std::string server, object;
    Check(plat::SplitUrl(url, &service, &server, &object, &port) == ok, "the split and the parser disagree");
    if (ok && !parsed.password.empty()) {
        // The masker hides the very password the parser reads (and the
        // registration stores and the fetcher sends).
        const std::vector<plat::TextRange> ranges = plat::FindUrlPasswords(url);
        Check(!ranges.empty() && url.compare(ranges[0].begin, ranges[0].end - ranges[0].begin, parsed.password) == 0,
              "the masker and the parser read the password apart");
    }
    if (ok) {
        Check(!parsed.explicitPort || (parsed.port >= 1 && parsed.port <= 65535), "a port outside 1-65535");
        const std::string target = plat::HttpEncodeRequestTarget(object);
        for (const char c : target) {
            const unsigned char b = static_cast<unsigned char>(c);
            Check(b > 0x20 && b < 0x7F, "the request target holds a blank, a control or a high byte");
        }
    }
    IsValidURL(url);
    return 0;
}
