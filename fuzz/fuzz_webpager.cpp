// Page clean-up and frames: any page (Shift_JIS, as the fetcher hands it on)
// reduces to text without a fault, and the frame addresses are absolute http
// or https URLs. The first line of the input is the page's own address.
#include <vector>

#include "FuzzSupport.h"
#include "WebPager.h"
#include "platform/codepage.h"

using namespace vtlfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes = Bytes(data, size);
    const std::size_t nl = bytes.find('\n');
    const std::string url = nl == std::string::npos ? "http://example.jp/dir/page.html" : bytes.substr(0, nl);
    const std::string html = nl == std::string::npos ? bytes : bytes.substr(nl + 1);

    std::string text, title;
    std::vector<std::string> frames;
    WebPager::RemoveTag(text, title, frames, html, url);
    for (const auto& frame : frames) {
        // The scheme keeps the letter case the page wrote.
        const std::string scheme = plat::AsciiLower(frame.substr(0, 8));
        CheckSame(scheme.compare(0, 7, "http://") == 0 || scheme == "https://" ? "http(s)" : frame, "http(s)",
                  "a frame address is not an http or https URL");
    }
    std::vector<std::string> more;
    WebPager::ParseFrameset(html, url, more);
    WebPager::MakeURLOfFrame(url, html.substr(0, 512));
    std::string spaced = html;
    WebPager::RemoveSPnCRLF(spaced);
    Check(spaced.find_first_of(" \t\r\n") == std::string::npos, "blanks or line breaks stay after their removal");
    return 0;
}
