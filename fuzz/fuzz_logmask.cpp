// The log's password masker (plat::FindUrlPasswords), over a line as a call
// site writes it: a prefix, a URL with a user and a password built from
// every byte ("\" included), and a suffix, each from the input (parts split
// at NUL bytes; a missing part is empty). The parser judges the URL: where
// it reads a password, the masker finds exactly that password, whatever
// stands around it; a password of any bytes but "/", "?" and "#" (where every
// reader ends the authority) is found whole even where the parser refuses
// the URL (a control byte). The ranges are in order, apart and within the
// line; any input as a line of its own is masked without fault.
#include "FuzzSupport.h"
#include "platform/url.h"

using namespace vtlfuzz;

namespace {

void CheckRanges(const std::string& text, const std::vector<plat::TextRange>& ranges) {
    std::size_t last = 0;
    for (const plat::TextRange& r : ranges) {
        Check(r.begin >= last && r.begin < r.end && r.end <= text.size(), "ranges out of order or outside the text");
        last = r.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input = Bytes(data, size);
    CheckRanges(input, plat::FindUrlPasswords(input));
    plat::MaskUrlPasswords(input);

    std::string parts[3];
    std::size_t at = 0;
    for (std::string& part : parts) {
        if (at > input.size()) break;
        const std::size_t nul = std::min(input.find('\0', at), input.size());
        part = input.substr(at, nul - at);
        at = nul + 1;
    }
    // Every byte of the part, "\" included; the parser's own ends of the
    // authority are left out, since a password cannot hold them.
    std::string password;
    for (const char c : parts[1]) {
        if (c != '/' && c != '?' && c != '#') password += c;
    }
    if (password.empty()) return 0;
    // The call sites' forms: "(%s)", "[%s]", "=%s", "\"%s\"", " %s".
    static const char* const kOpeners[] = {"(", "[", "=", "\"", " ", ""};
    static const char* const kClosers[] = {")", "]", "", "\"", " ", ""};
    const std::size_t form = parts[0].empty() ? 0 : static_cast<unsigned char>(parts[0].back()) % 6;
    // A domain user ("CORP\u") when the suffix's first byte is odd.
    const char* const user = !parts[2].empty() && (parts[2][0] & 1) ? "CORP\\u" : "u";
    const std::string url = std::string("http://") + user + ":" + password + "@h/x";
    const std::string head = parts[0] + kOpeners[form] + "http://" + user + ":";
    const std::string line = parts[0] + kOpeners[form] + url + kClosers[form] + parts[2];
    plat::ParsedUrl parsed;
    if (plat::ParseUrl(url, &parsed)) {
        Check(parsed.user == user && parsed.password == password && parsed.host == "h",
              "the parser reads the user part elsewhere than it was written");
    }
    const std::vector<plat::TextRange> ranges = plat::FindUrlPasswords(line);
    CheckRanges(line, ranges);
    bool found = false;
    for (const plat::TextRange& r : ranges) found = found || (r.begin == head.size() && r.end == head.size() + password.size());
    Check(found, "the password of the URL is not found whole");
    Check(plat::MaskUrlPasswords(line).find(std::string("http://") + user + ":****@h/x") != std::string::npos,
          "the password is not masked");
    return 0;
}
