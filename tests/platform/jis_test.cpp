#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/jis.h"

namespace {

// Every code of JIS X 0208 against iconv: the EUC-JP form of the code and the
// Shift_JIS form that the arithmetic gives must name the same character.
TEST(Jis, ArithmeticAgreesWithIconvOverEveryJisCode) {
    int compared = 0;
    for (unsigned row = 0x21; row <= 0x7E; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            const unsigned jis = (row << 8) | cell;
            const unsigned sjis = plat::JisToSjis(jis);
            ASSERT_NE(sjis, 0u) << std::hex << jis;
            ASSERT_EQ(plat::SjisToJis(sjis), jis) << std::hex << jis;
            const std::string euc{static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)};
            const std::string sj{static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
            const std::string fromEuc = plat::ConvertEncoding(euc, "EUC-JP", "UTF-32LE");
            if (fromEuc.size() != 4 || fromEuc == std::string("?\0\0\0", 4)) continue;  // unassigned
            EXPECT_EQ(plat::ConvertEncoding(sj, "SHIFT_JIS", "UTF-32LE"), fromEuc) << std::hex << jis;
            ++compared;
        }
    }
    EXPECT_GT(compared, 6800);  // JIS X 0208 assigns 6879 codes
}

TEST(Jis, OutOfRangeCodesGiveZero) {
    const unsigned badJis[] = {0, 0x2020, 0x217F, 0x7F21, 0x2100, 0x12121, 0xA4A2};
    for (const unsigned c : badJis) EXPECT_EQ(plat::JisToSjis(c), 0u) << std::hex << c;
    // Not double-byte characters, or beyond row 0x7E (user-defined and
    // vendor areas from lead 0xF0 on).
    const unsigned badSjis[] = {0, 0x41, 0x8030, 0x817F, 0x81FD, 0xA0A0, 0xF040, 0xFC40, 0x823F};
    for (const unsigned c : badSjis) EXPECT_EQ(plat::SjisToJis(c), 0u) << std::hex << c;
    EXPECT_EQ(plat::SjisToJis(0x82A0), 0x2422u);  // あ
    EXPECT_EQ(plat::SjisToJis(0xEAA4), 0x7426u);  // last row of JIS X 0208
    EXPECT_EQ(plat::JisToSjis(0x7E7E), 0xEFFCu);
}

TEST(Jis, HalfWidthKatakanaBecomeTheirFullWidthForms) {
    for (unsigned c = 0xA1; c <= 0xDF; ++c) {
        SCOPED_TRACE(c);
        const unsigned z = plat::HankakuToZenkaku(c);
        ASSERT_NE(z, 0u);
        // Same character by compatibility: the half-width form U+FF61-FF9F
        // and the full-width form are both katakana or CJK punctuation.
        const std::u16string half = plat::SjisToUtf16(std::string(1, static_cast<char>(c)));
        const std::u16string full =
            plat::SjisToUtf16(std::string{static_cast<char>(z >> 8), static_cast<char>(z & 0xFF)});
        ASSERT_EQ(half.size(), 1u);
        ASSERT_EQ(full.size(), 1u);
        EXPECT_EQ(half[0], 0xFF61 + (c - 0xA1));
        EXPECT_TRUE((full[0] >= 0x3000 && full[0] <= 0x30FF)) << std::hex << full[0];
    }
    struct Row {
        unsigned half;
        const char* full;
    } rows[] = {
        {0xB1, "ア"}, {0xB6, "カ"}, {0xDE, "゛"}, {0xDF, "゜"}, {0xB0, "ー"}, {0xA5, "・"},
        {0xA1, "。"}, {0xA2, "「"}, {0xA6, "ヲ"}, {0xA7, "ァ"}, {0xAF, "ッ"}, {0xDD, "ン"},
    };
    for (const auto& r : rows) {
        const unsigned z = plat::HankakuToZenkaku(r.half);
        EXPECT_EQ((std::string{static_cast<char>(z >> 8), static_cast<char>(z & 0xFF)}), r.full) << std::hex << r.half;
    }
    EXPECT_EQ(plat::HankakuToZenkaku(0xA0), 0u);
    EXPECT_EQ(plat::HankakuToZenkaku(0xE0), 0u);
    EXPECT_EQ(plat::HankakuToZenkaku('A'), 0u);
}

}  // namespace
