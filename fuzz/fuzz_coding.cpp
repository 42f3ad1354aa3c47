// The content codings of a body, as the fetcher undoes them while the body
// arrives: the input's first line is the "Content-Encoding" value, its next
// byte how many bytes each piece of the body holds (0: the body at once),
// the rest the body. However the body is split, the outcome, the decoded
// bytes of a body taken and the failure are the same; nothing decodes past
// the limit, and a failure names why.
#include "FuzzSupport.h"
#include "platform/content_coding.h"

using namespace vtlfuzz;

namespace {

const std::size_t kLimit = 1u << 20;

struct Outcome {
    plat::ContentDecoder::Result result;
    std::string body;
    std::string error;
};

Outcome Decode(const std::string& coding, const std::string& body, std::size_t piece) {
    using Result = plat::ContentDecoder::Result;
    plat::ContentDecoder decoder(coding, kLimit);
    Outcome o{Result::kGoOn, std::string(), std::string()};
    for (std::size_t at = 0; at < body.size() && o.result == Result::kGoOn; at += piece)
        o.result = decoder.Write(body.data() + at, std::min(piece, body.size() - at), &o.body);
    if (o.result == Result::kGoOn) o.result = decoder.Finish();
    o.error = decoder.Error();
    Check(o.body.size() <= kLimit, "the body decoded past the limit");
    Check((o.result == Result::kFailed) == !o.error.empty(), "a failure without its reason, or a reason without one");
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input = Bytes(data, size);
    const std::size_t line = input.find('\n');
    if (line == std::string::npos || line + 1 >= input.size()) return 0;
    const std::string coding = input.substr(0, line);
    const std::size_t piece = static_cast<unsigned char>(input[line + 1]);
    const std::string body = input.substr(line + 2);
    const Outcome whole = Decode(coding, body, body.size() + 1);
    if (piece == 0) return 0;
    const Outcome split = Decode(coding, body, piece);
    Check(split.result == whole.result, "the outcome depends on how the body is split");
    // What a failed body decoded before its failure is never read.
    if (whole.result != plat::ContentDecoder::Result::kFailed)
        CheckSame(split.body, whole.body, "the decoded body depends on how it is split");
    CheckSame(split.error, whole.error, "the failure depends on how the body is split");
    return 0;
}
