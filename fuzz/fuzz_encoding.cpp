// The encoding detector, the page's declared encoding and every conversion:
// no fault on any text, the clean-up leaves only printable ASCII and
// Shift_JIS pairs, the EUC-JP and UTF-8 conversions keep what follows a
// broken character, and Base64 reads back what it wrote.
#include "EncodingString.h"
#include "FuzzSupport.h"
#include "platform/codepage.h"

using namespace vtlfuzz;

namespace {

void CheckCleanedUp(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A Shift_JIS pair as the conversions take it (trail 0x7F included).
        if (i + 1 < text.size() && plat::IsLeadByte(c) && static_cast<unsigned char>(text[i + 1]) >= 0x40 &&
            static_cast<unsigned char>(text[i + 1]) <= 0xFC) {
            ++i;
            continue;
        }
        Check(c >= 0x20 && c < 0x7F, "a converted text holds a byte outside printable ASCII and Shift_JIS pairs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string in = Bytes(data, size);
    EncodingString enc;
    enc.CheckEncodingType(in);
    std::string out;
    for (const int kind : {0, 1, 2, 3, 4, 5}) {
        enc.Convert(kind, out, in, kind == 2);
        CheckCleanedUp(out);
    }
    for (const int code : {100, 101, 102, 104, 105}) {
        enc.Convert(code, out, in, FALSE);
        CheckCleanedUp(out);
    }
    enc.Convert(103, out, in, FALSE);
    // A broken character never takes what follows it along.
    for (const int code : {101, 102}) {
        enc.Convert(code, out, in + "Z", FALSE);
        Check(!out.empty() && out.back() == 'Z', "a conversion lost the letter after a broken character");
    }
    // Any text as a reply's header and as a page names one of ours or none,
    // and a page's encoding under any declaration is one of ours or left to
    // detection.
    const int declared = EncodingString::DeclaredEncoding(in, in);
    Check(declared == 0 || (declared >= ENCODE_SJIS && declared <= ENCODE_JIS), "a declaration names no encoding");
    for (int kind = ENCODE_DETECT; kind <= ENCODE_JIS; ++kind) {
        const int page = enc.CheckPageEncoding(in, kind);
        Check(page >= ENCODE_DETECT && page <= ENCODE_JIS, "a declared page gets no encoding");
    }
    EncodingString::HasHankakuKana(in);
    EncodingString::DecodeBase64(in);
    const std::string encoded = EncodingString::EncodeBase64(in);
    Check(EncodingString::DecodeBase64(encoded) == in.substr(0, in.find('\0')), "Base64 reads back otherwise");

    plat::SjisToUtf8(in);
    plat::Utf8ToSjis(in);
    plat::SjisToUtf16(in);
    std::string strict;
    plat::SjisToUtf8Strict(in, &strict);
    plat::Utf8ToSjisStrict(in, &strict);
    plat::ConvertEncoding(in, "EUC-JP", "CP932");
    plat::ConvertEncoding(in, "ISO-2022-JP", "CP932");
    plat::ConvertEncoding(in, "UTF-16LE", "CP932");
    plat::ConvertEncoding(in, "UTF-16BE", "CP932");
    return 0;
}
