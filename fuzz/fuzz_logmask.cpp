// The log's password masker (plat::FindUrlPasswords), over a line as a call
// site writes it: a prefix, a URL with a user and a password of any bytes
// but "/", "?", "#" and "\" (where a browser ends the authority), and a
// suffix, each from the input (parts split at NUL bytes; a missing part is
// empty). The password is found exactly, whatever stands around it, and the
// ranges are in order, apart and within the line; any input as a line of its
// own is masked without fault.
#include <cstring>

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
    std::string password;
    for (const char c : parts[1]) {
        if (!std::strchr("/?#\\", c)) password += c;
    }
    if (password.empty()) return 0;
    // The call sites' forms: "(%s)", "[%s]", "=%s", "\"%s\"", " %s".
    static const char* const kOpeners[] = {"(", "[", "=", "\"", " ", ""};
    static const char* const kClosers[] = {")", "]", "", "\"", " ", ""};
    const std::size_t form = parts[0].empty() ? 0 : static_cast<unsigned char>(parts[0].back()) % 6;
    const std::string head = parts[0] + kOpeners[form] + "http://u:";
    const std::string line = head + password + "@h/x" + kClosers[form] + parts[2];
    const std::vector<plat::TextRange> ranges = plat::FindUrlPasswords(line);
    CheckRanges(line, ranges);
    bool found = false;
    for (const plat::TextRange& r : ranges) found = found || (r.begin == head.size() && r.end == head.size() + password.size());
    Check(found, "the password of the URL is not found whole");
    Check(plat::MaskUrlPasswords(line).find("http://u:****@h/x") != std::string::npos, "the password is not masked");
    return 0;
}
