/*
 * Checks how passwords are stored: EncodeSecret writes the password bytes as uppercase hex and
 * that hex as Base64, ignoring the user name, and DecodeSecret reverses it. The tests round-trip
 * every nonzero byte value and each Base64 tail length, and fix what DecodeSecret returns for
 * texts it cannot fully read.
 */
#include <gtest/gtest.h>

#include "EncodingString.h"
#include "Secret.h"
#include "support/TestSupport.h"

using vtltest::Hex;

namespace {

TEST(Secret, EncodingTable) {
    struct Row {
        std::string password;
        std::string stored;
    } rows[] = {
        {"", ""},
        {"abc", EncodingString::EncodeBase64("616263")},
        {"\xE3", EncodingString::EncodeBase64("E3")},  // bytes taken as unsigned
        {"パス", EncodingString::EncodeBase64("83708358")},
        {"\x01\x7F\x80\xFF", EncodingString::EncodeBase64("017F80FF")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(Hex(r.password));
        EXPECT_EQ(EncodeSecret("user", r.password), r.stored);
        EXPECT_EQ(EncodeSecret("", r.password), r.stored);  // the user name takes no part
        EXPECT_EQ(Hex(DecodeSecret(r.stored)), Hex(r.password));
    }
    // The stored form is also checked against a fixed literal, the same text the abc row builds
    // from its hex.
    EXPECT_EQ(EncodeSecret("abc", "abc"), "NjE2MjYz");
}

TEST(Secret, EveryByteRoundTrips) {
    std::string all;
    // Byte 0 is left out; the loop starts at 1.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Hex(DecodeSecret(EncodeSecret("u", all))), Hex(all));
    // n bytes give 2n hex characters, so n = 1, 2, 3 give 2, 4, 6 characters, leaving remainders
    // 2, 1, 0 in a three-character Base64 group; 4 and 5 repeat the first two.
    for (std::size_t n = 1; n <= 5; ++n) {  // every length of the last Base64 group
        // Index 0x7E holds byte 0x7F, because the string starts at byte 1, so every piece starts
        // across the 0x7F to 0x80 boundary.
        const std::string p = all.substr(0x7E, n);
        EXPECT_EQ(Hex(DecodeSecret(EncodeSecret("u", p))), Hex(p));
    }
}

// Texts that are not Base64 of an even run of hex come back empty; the last two rows are valid
// Base64, and their decoded bytes come back as some bytes rather than nothing.
TEST(Secret, DecodingOddAndBrokenTexts) {
    struct Row {
        const char* what;
        std::string stored;
        std::string expected;
    } rows[] = {
        {"empty", "", ""},
        {"odd decoded length", EncodingString::EncodeBase64("616"), ""},
        {"outside the Base64 alphabet", "NjE2*jYz", ""},
        {"incomplete group", "NjE2Mj", ""},
        {"small letters give some byte", EncodingString::EncodeBase64("6a"), std::string(1, '\x8A')},
        {"stored in plain", "password", "\xCB\x52\x4D"},  // decodes to bytes that are no hex text
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Hex(DecodeSecret(r.stored)), Hex(r.expected));
    }
}

}  // namespace
