#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "support/TestSupport.h"

using vtltest::Hex;

namespace {

struct CodeRow {
    const char* what;
    std::string sjis;
    std::string utf8;
};

// UTF-8 bytes are spelled out: the test sources' narrow literals are Shift_JIS.
const CodeRow kRoundTrips[] = {
    {"ASCII with backslash and tilde", "a\\b~c", "a\\b~c"},
    {"trail byte 0x5C", "\x95\x5C", "\xE8\xA1\xA8"},                  // 表
    {"wave dash is the full-width tilde", "\x81\x60", "\xEF\xBD\x9E"},  // ～
    {"NEC special: circled one", "\x87\x40", "\xE2\x91\xA0"},          // ①
    {"IBM extension", "\xFA\x40", "\xE2\x85\xB0"},                     // ⅰ
    {"half-width katakana", "\xB1", "\xEF\xBD\xB1"},                   // ｱ
    {"hiragana", "\x82\xA0", "\xE3\x81\x82"},                          // あ
};

TEST(CodePage, RoundTripTable) {
    for (const auto& row : kRoundTrips) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Hex(plat::SjisToUtf8(row.sjis)), Hex(row.utf8));
        EXPECT_EQ(Hex(plat::Utf8ToSjis(row.utf8)), Hex(row.sjis));
        std::string strict;
        EXPECT_TRUE(plat::Utf8ToSjisStrict(row.utf8, &strict));
        EXPECT_EQ(Hex(strict), Hex(row.sjis));
        EXPECT_EQ(Hex(plat::Utf16ToSjis(plat::SjisToUtf16(row.sjis))), Hex(row.sjis));
    }
}

TEST(CodePage, SourceLiteralsAreShiftJis) {
    EXPECT_EQ(Hex("表"), "95 5C");
    EXPECT_EQ(Hex("ソ"), "83 5C");
}

struct BadRow {
    const char* what;
    std::string input;
    std::string expected;
};

TEST(CodePage, BadBytesBecomeQuestionMarksAndConversionGoesOn) {
    const BadRow rows[] = {
        {"stray byte 0x80", "a\x80" "b", "a?b"},
        {"lead byte at the end", "ab\x82", "ab?"},
        {"unassigned double-byte code", "\x85\x40x", "?x"},
        {"lead byte before a line feed", "\x82\n", "?\n"},
        {"unassigned pair is one character", "\x82" "A", "?"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(plat::SjisToUtf8(row.input), row.expected);
        std::string out = "untouched";
        EXPECT_FALSE(plat::SjisToUtf8Strict(row.input, &out));
        EXPECT_EQ(out, "untouched");
    }
}

TEST(CodePage, CharactersShiftJisCannotHold) {
    // U+1F600 (four bytes of UTF-8) and U+00E9 have no code in code page 932.
    EXPECT_EQ(plat::Utf8ToSjis("a\xF0\x9F\x98\x80" "b"), "a?b");
    EXPECT_EQ(plat::Utf8ToSjis("caf\xC3\xA9"), "caf?");
    EXPECT_EQ(plat::Utf8ToSjis("x\xE3\x81"), "x?");  // truncated at the end
    std::string out;
    EXPECT_FALSE(plat::Utf8ToSjisStrict("caf\xC3\xA9", &out));
}

// Browsers export titles with U+00A0; code page 932 has no such character,
// and the reader sees a blank there.
TEST(CodePage, NoBreakSpaceBecomesABlank) {
    EXPECT_EQ(plat::Utf8ToSjis("Top\xC2\xA0Page\xC2\xA0\xE3\x81\x82"), "Top Page あ");
    EXPECT_EQ(plat::Utf16ToSjis(u"a\u00A0b\u00A0"), "a b ");
    EXPECT_EQ(plat::ConvertEncoding(std::string("\0\xA0\0x", 4), "UTF-16BE", "CP932"), " x");
    // Other targets and the strict forms (file names) are not touched.
    EXPECT_EQ(plat::ConvertEncoding("\xC2\xA0", "UTF-8", "EUC-JP"), "?");
    std::string out = "untouched";
    EXPECT_FALSE(plat::Utf8ToSjisStrict("a\xC2\xA0", &out));
    EXPECT_EQ(out, "untouched");
}

TEST(CodePage, LeadAndTrailRangesAreFixed) {
    EXPECT_TRUE(plat::IsLeadByte(0x81));
    EXPECT_TRUE(plat::IsLeadByte(0x9F));
    EXPECT_FALSE(plat::IsLeadByte(0xA0));
    EXPECT_FALSE(plat::IsLeadByte(0xDF));
    EXPECT_TRUE(plat::IsLeadByte(0xE0));
    EXPECT_TRUE(plat::IsLeadByte(0xFC));
    EXPECT_FALSE(plat::IsLeadByte(0xFD));
    EXPECT_TRUE(plat::IsTrailByte(0x40));
    EXPECT_TRUE(plat::IsTrailByte(0x5C));
    EXPECT_FALSE(plat::IsTrailByte(0x7F));
    EXPECT_TRUE(plat::IsTrailByte(0xFC));
    EXPECT_FALSE(plat::IsTrailByte(0x3F));
}

TEST(CodePage, AsciiHelpersIgnoreEverythingElse) {
    EXPECT_EQ(plat::AsciiUpper("abc\x82\xa0xyz"), "ABC\x82\xa0XYZ");
    EXPECT_EQ(plat::AsciiCompareNoCase("Hello", "hELLO"), 0);
    EXPECT_LT(plat::AsciiCompareNoCase("a", "B"), 0);
    EXPECT_FALSE(plat::AsciiIsPrint(0xB1));
    EXPECT_FALSE(plat::AsciiIsSpace(0xA0));
}

// Every spelling ForEachSjisSpelling makes of sjis (split where its second
// part begins), in hexadecimal, in its order.
std::vector<std::string> Spellings(const std::string& sjis, std::size_t split, std::size_t mixtureLimit = 81) {
    std::vector<std::string> got;
    plat::ForEachSjisSpelling(sjis, split, mixtureLimit, [&got](const std::string& spelling) {
        got.push_back(Hex(spelling));
        return false;
    });
    return got;
}

// The codes under which code page 932 holds one character: every spelling,
// the text's own first, then each family of codes, then the mixtures.
TEST(CodePage, SpellingsOfCharactersWithMoreThanOneCode) {
    const struct {
        const char* what;
        std::string sjis;
        std::vector<std::string> spellings;
    } cases[] = {
        {"no such character", "a\x82\xA0\xB1", {"a\x82\xA0\xB1"}},
        {"row 13 beside JIS X 0208 and IBM's", "/\x81\xE6/", {"/\x81\xE6/", "/\x87\x9A/", "/\xFA\x5B/"}},
        {"from NEC's code", "\x87\x9A", {"\x87\x9A", "\xFA\x5B", "\x81\xE6"}},
        {"kanji of NEC's selection and IBM's", "\xFA\x5C", {"\xFA\x5C", "\xED\x40"}},
        {"two of them", "\x81\xE6\xFA\x5C",
         {"\x81\xE6\xFA\x5C", "\x87\x9A\xED\x40", "\xFA\x5B\xFA\x5C", "\x81\xE6\xED\x40", "\x87\x9A\xFA\x5C",
          "\xFA\x5B\xED\x40"}},
        {"a trail byte is no character", "\x82\xFA\x5C", {"\x82\xFA\x5C"}},
        {"a lead byte at the end", "a\xFA", {"a\xFA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> expected;
        for (const std::string& e : c.spellings) expected.push_back(Hex(e));
        EXPECT_EQ(Spellings(c.sjis, c.sjis.size()), expected);
    }
}

// The two parts (a URL's path and query) each in one family of their own
// come after the families of the whole text and before the other mixtures,
// and beyond the mixture limit they alone are made.
TEST(CodePage, SpellingsOfTwoPartsEachInOneFamily) {
    const std::string jis = "\x81\xE6";
    const std::string nec = "\x87\x9A";
    const std::string ibm = "\xFA\x5B";
    const std::string text = jis + "?" + jis;
    const std::vector<std::string> pairs = {
        Hex(jis + "?" + jis), Hex(nec + "?" + nec), Hex(ibm + "?" + ibm),  // as given, NEC's, IBM's
        Hex(jis + "?" + nec), Hex(jis + "?" + ibm), Hex(nec + "?" + jis),
        Hex(nec + "?" + ibm), Hex(ibm + "?" + jis), Hex(ibm + "?" + nec)};
    // Nine mixtures in all, every one of them a pair of families.
    EXPECT_EQ(Spellings(text, 2), pairs);
    // Without a split they are all mixtures, the same in code order.
    EXPECT_EQ(Spellings(text, text.size()), pairs);
    // Past the limit, only the families of each part.
    EXPECT_EQ(Spellings(text, 2, 8), pairs);
    EXPECT_EQ(Spellings(text, text.size(), 8),
              (std::vector<std::string>{Hex(jis + "?" + jis), Hex(nec + "?" + nec), Hex(ibm + "?" + ibm)}));
}

// However many such characters there are, the spellings stay few, each is
// made once, and the walk stops at the first one taken.
TEST(CodePage, ManyCharactersWithTwinsMakeFewSpellings) {
    std::string many;
    for (int i = 0; i < 50; ++i) many += "\x81\xE6";
    std::string manyFa;
    for (int i = 0; i < 50; ++i) manyFa += "\xFA\x5C";
    const std::string text = many + "?" + manyFa;
    std::vector<std::string> got = Spellings(text, many.size());
    EXPECT_EQ(got.size(), 6u);  // three families in the path, two in the query
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
    // Six of two codes each: all 64 mixtures.
    EXPECT_EQ(Spellings(manyFa.substr(0, 12), 12).size(), 64u);

    int calls = 0;
    std::string nec;
    for (int i = 0; i < 50; ++i) nec += "\x87\x9A";
    EXPECT_TRUE(plat::ForEachSjisSpelling(many, many.size(), 81, [&](const std::string& spelling) {
        ++calls;
        return spelling == nec;
    }));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(plat::ForEachSjisSpelling("abc", 3, 81, [](const std::string&) { return false; }));
}

}  // namespace
