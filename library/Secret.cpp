/*
 * Turns a password into its stored text and back: each byte becomes two upper-case hexadecimal
 * digits, and the digit string is Base64-encoded; decoding reverses both steps.
 */
#include "Secret.h"

#include "EncodingString.h"

std::string EncodeSecret(const std::string& user, const std::string& password) {
    (void)user;
    if (password.empty()) return std::string();
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(password.size() * 2);
    // Example: the byte 0x4A becomes "4A", high nibble first.
    for (const char c : password) {
        const unsigned char b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return EncodingString::EncodeBase64(hex);
}

namespace {

// Digits and capital letters give their value; anything else some value, as
// files written by hand have always read.
int HexValue(char c) {
    const signed char s = static_cast<signed char>(c);
    // 'A' (65) minus 55 gives 10 and '7' (55) minus 48 gives 7, so "4A" decodes to 4 * 16 + 10 =
    // 74.
    return s >= 'A' ? s - 55 : s - 48;
}

}  // namespace

std::string DecodeSecret(const std::string& text) {
    if (text.empty()) return std::string();
    const std::string hex = EncodingString::DecodeBase64(text);
    if (hex.size() % 2 != 0) return std::string();
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out += static_cast<char>((HexValue(hex[i]) * 16 + HexValue(hex[i + 1])) & 0xFF);
    }
    return out;
}
