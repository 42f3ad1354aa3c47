// The link-count server's request handling without sockets: the request line,
// registrations from the ranking page's form, the stored spellings of a
// percent-encoded target, the reply and what of them the log gets.
#include "FuzzSupport.h"
#include "VTLServer.h"
#include "WebPager.h"

using namespace vtlfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string request = Bytes(data, size);
    std::string target;
    int reason = 0;
    if (VTLServer::ParseRequestTarget(request, &target, &reason)) {
        if (VTLServer::IsRegistration(target)) {
            const std::size_t at = target.find("ADDURL=");
            std::string url;
            if (at != std::string::npos) VTLServer::MakeRegistrationURL(target.substr(at + 7), &url);
        }
        std::size_t spellings = 0;
        VTLServer::FindStoredForm(target, target.size(), [&spellings](const std::string&) {
            // However many characters with twins the target holds, the
            // spellings stay few.
            if (++spellings > 4 * VTLServer::kMaxSpellings) __builtin_trap();
            return false;
        });
        WebPager::MakeRedirectResponse(target, [&request](const std::string& text) {
            return VTLServer::LoggedText(text, request);
        });
    }
    VTLServer::LoggedRequestLine(request);
    VTLServer::DecodeFormValue(request);
    std::string url;
    VTLServer::MakeRegistrationURL(request, &url);
    return 0;
}
