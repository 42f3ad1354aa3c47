// Wildcard matching ("pattern\0name") and the proxy bypass list
// ("list\0host"): every pattern, however many stars, is matched in time.
#include "FuzzSupport.h"
#include "platform/files.h"
#include "platform/http.h"

using namespace vtlfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes = Bytes(data, size);
    const std::size_t nul = bytes.find('\0');
    const std::string pattern = bytes.substr(0, nul);
    const std::string name = nul == std::string::npos ? std::string() : bytes.substr(nul + 1);
    const bool noCase = plat::WildcardMatch(pattern, name, true);
    const bool exact = plat::WildcardMatch(pattern, name, false);
    Check(noCase || !exact, "a match with case is no match without case");
    plat::HttpBypassMatches(pattern, name, 80);
    plat::HttpBypassMatches(pattern, name, 8080);
    return 0;
}
