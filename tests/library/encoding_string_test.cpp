/*
 * Tests EncodingString's detection of Japanese encodings in single lines, whole texts and pages
 * with a declared charset, its conversions to Shift_JIS (and from Shift_JIS to UTF-8), its
 * single-byte clean-up, Base64 and half-width kana check. Most tests are tables whose rows run
 * under SCOPED_TRACE, so a failing row reports its own description. The EUC threshold is a
 * process-wide static that rows rewrite, so every test that touches it holds a ThresholdGuard to
 * put the old value back afterwards. Glibc's conversions, reached through plat::ConvertEncoding,
 * serve as the reference for the character-by-character test. The Japanese literals here must
 * compile to Shift_JIS bytes, since rows compare them byte for byte with Shift_JIS output.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "EncodingString.h"
#include "platform/codepage.h"
#include "platform/jis.h"
#include "support/TestSupport.h"

using vtltest::Hex;

namespace {

// Restores the process-wide threshold after a test changes it.
class ThresholdGuard {
public:
    // Reads the static threshold through load() when the guard is made, before the test changes
    // it.
    ThresholdGuard() : saved_(EncodingString::m_nEucThreshold.load()) {}
    // Runs when the test body's scope ends, so a threshold set by one row or test never reaches
    // the next test.
    ~ThresholdGuard() { EncodingString::m_nEucThreshold = saved_; }

private:
    // The threshold in force when the guard was made.
    int saved_;
};

// One EUC-JP pair; Repeat(kEucA, n) gives a text of exactly n pairs for the threshold rows.
const std::string kEucA = "\xA4\xA2";  // あ in EUC-JP

// Concatenates s n times; n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Return codes seen in these rows: 1 ascii, 2 Shift_JIS, 3 EUC-JP, 4 UTF-8, 5 JIS. EUC-JP wins
// only when the pair count exceeds the threshold: three pairs at threshold 3 give 1, four give 3,
// two at threshold 1 give 3. Threshold 0 never yields EUC-JP, even with 50 pairs.
TEST(EncodingString, DetectionTable) {
    ThresholdGuard guard;
    struct Row {
        const char* what;
        std::string text;
        int threshold;
        int expected;
    } rows[] = {
        {"ascii", "hello world", 3, 1},
        {"empty", "", 3, 1},
        {"ascii with ESC $ B", "abc\x1B$Bdef", 3, 5},
        {"ESC without a sequence", "abc\x1B" "xyz", 3, 1},
        {"one utf-8 character", "a\xE3\x81\x82z", 3, 4},
        {"shift_jis pair", "\x82\xA0", 3, 2},
        {"three euc pairs at threshold 3", Repeat(kEucA, 3) + "abc", 3, 1},
        {"four euc pairs at threshold 3", Repeat(kEucA, 4) + "abc", 3, 3},
        {"two euc pairs at threshold 1", Repeat(kEucA, 2), 1, 3},
        {"many euc pairs at threshold 0", Repeat(kEucA, 50), 0, 1},
        {"undecided euc with a JIS escape", Repeat(kEucA, 2) + "\x1B(B", 3, 5},
        {"euc kana pair counts as shift_jis", "\x8E\xB1", 3, 2},
        {"half-width kana then shift_jis", "\xB1\x82\xA0", 3, 2},
        {"truncated utf-8 reads as a shift_jis pair", "\xE3\x81", 3, 2},
    };
    // Each row sets its own threshold, and the guard above restores the old one when the test
    // ends.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The threshold is static, so it has to be set before the detection call; the object made
        // on the next line has no copy of its own.
        EncodingString::m_nEucThreshold = r.threshold;
        // A fresh object per row, so no state from an earlier row affects this one.
        EncodingString enc;
        EXPECT_EQ(enc.CheckEncodingType(r.text), r.expected);
    }
}

// One decision for a whole file: what each reading makes of all its bytes.
TEST(EncodingString, WholeTextDetectionTable) {
    ThresholdGuard guard;
    EncodingString::m_nEucThreshold = 0;  // it weighs single lines, not files
    // Shift_JIS bytes only because the literal compiles to Shift_JIS; rows prepend or append it to
    // make a page plainly Shift_JIS.
    const std::string sjisHeader = "<!-- これは自動生成されたファイルです。 -->\n";
    struct Row {
        const char* what;
        std::string text;
        int expected;
    } rows[] = {
        {"ascii", "<DL><p>\n<DT><A HREF=\"http://a/\">a</A>\n", 1},
        {"jis", "<DT>\x1B$B%4%k%U\x1B(B\n", 5},
        {"byte-order mark", "\xEF\xBB\xBF<DT>\xC3\xBD\n", 4},
        {"utf-8", "<DT>\xE3\x82\xB4\xE3\x83\xAB\xE3\x83\x95\n", 4},
        {"utf-8 with an accent", "<DT>caf\xC3\xA9\n", 4},
        {"euc-jp katakana alone", "<DT>\xA5\xB4\xA5\xEB\xA5\xD5</A>\n", 3},
        {"euc-jp kanji alone", "<DT>\xC6\xFC\xCB\xDC</A>\n", 3},
        {"shift_jis that is utf-8 too", "<DT>DELPHI\xE1\xB4\x8Eq</A>\n", 2},
        {"shift_jis kanji", "<DT>\x97\x5C\x92\xE8\x95\x5C</A>\n", 2},
        {"half-width katakana beside shift_jis", "<DT>\xBA\xDE\xD9\xCC\xC6\xAD\xB0\xBD\n" + sjisHeader, 2},
        {"shift_jis page with a cut title", sjisHeader + "<DT>\x83S\x83</A>\n", 2},
        {"euc-jp page with a cut title",
         "<DT>\xA4\xB3\xA4\xEC\xA4\xCF\xC6\xFC\xCB\xDC\xB8\xEC\n<DT>\xA5\xB4\xA5</A>\n", 3},
        {"euc-jp half-width katakana beside kana", "<DT>\x8E\xBA\x8E\xDE\n<DT>\xA4\xB3\xA4\xEC\n", 3},
    };
    // With threshold 0, line detection never says EUC-JP, so the rows that expect 3 show that
    // whole-text detection reaches EUC-JP without the threshold.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // One verdict for all lines of the text, unlike CheckEncodingType, which judges a single
        // string.
        EXPECT_EQ(EncodingString().CheckWholeTextEncoding(r.text), r.expected);
    }
    // Charset names map to the same codes detection returns; a name of none of the known
    // encodings, or an empty one, gives 0.
    EXPECT_EQ(EncodingString::EncodingOfCharset("Shift_JIS"), 2);
    EXPECT_EQ(EncodingString::EncodingOfCharset("x-sjis"), 2);
    EXPECT_EQ(EncodingString::EncodingOfCharset("EUC-JP"), 3);
    EXPECT_EQ(EncodingString::EncodingOfCharset("utf-8"), 4);
    EXPECT_EQ(EncodingString::EncodingOfCharset("ISO-2022-JP"), 5);
    EXPECT_EQ(EncodingString::EncodingOfCharset("iso-8859-1"), 0);
    EXPECT_EQ(EncodingString::EncodingOfCharset(""), 0);
}

// A declared encoding holds where the bytes are valid in it and are not
// plainly UTF-8 Japanese; bytes that are not valid in it throughout were
// saved again in another encoding, which the bytes decide; a few lines of
// another encoding leave the declaration standing.
TEST(EncodingString, DeclaredEncodingAgainstTheBytesTable) {
    // Restores the threshold that the next line zeroes.
    ThresholdGuard guard;
    EncodingString::m_nEucThreshold = 0;
    // Valid UTF-8 and, per the first row, not valid Shift_JIS throughout.
    const std::string utf8 = "<DT>\xE3\x82\xB4\xE3\x83\xAB\xE3\x83\x95</A>\n";  // "ゴルフ"
    // Two Shift_JIS lines, so rows can weigh a declaration against more than one line.
    const std::string sjis = "<DT>\x97\x5C\x92\xE8\x95\x5C</A>\n<DT>\x83\x53\x83\x8B\x83\x74</A>\n";
    struct Row {
        const char* what;
        std::string text;
        int declared;
        int expected;
    } rows[] = {
        {"utf-8 japanese declared shift_jis, not valid in it", utf8, 2, 4},
        {"utf-8 japanese declared shift_jis, pairing up as shift_jis", "<DT>\xE5\xB1\xB1</A>\n", 2, 4},
        {"utf-8 japanese declared euc-jp", utf8, 3, 4},
        {"shift_jis declared euc-jp", sjis, 3, 2},
        {"shift_jis declared iso-2022-jp", sjis, 5, 2},
        {"shift_jis declared utf-8 throughout", sjis, 4, 2},
        {"utf-8 declared, one shift_jis line among utf-8 ones", utf8 + "<DT>\x97\x5C\x92\xE8\x95\x5C</A>\n" + utf8,
         4, 4},
        // Valid in the declared encoding and as UTF-8, but no Japanese there.
        {"shift_jis that is utf-8 too, declared", "<DT>DELPHI\xE1\xB4\x8Eq</A>\n", 2, 2},
        {"half-width katakana that are a utf-8 letter, declared", "<DT>\xC3\xBD</A>\n", 2, 2},
        {"euc-jp half-width katakana, declared", "<DT>\x8E\xBA\x8E\xDE</A>\n", 3, 3},
        {"shift_jis declared", sjis, 2, 2},
        {"utf-8 declared", utf8, 4, 4},
        {"iso-2022-jp declared", "<DT>\x1B$B%4%k%U\x1B(B\n", 5, 5},
        {"ascii under a declaration", "<DL><p>\n", 3, 3},
        {"no declaration: the bytes decide", sjis, 0, 2},
        {"no declaration, utf-8", utf8, 0, 4},
    };
    // Declared 0 means no declaration, and then the bytes alone decide, as the last two rows show.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Returns the declared code where the bytes bear it out, otherwise the encoding the bytes
        // show.
        EXPECT_EQ(EncodingString().CheckDeclaredTextEncoding(r.text, r.declared), r.expected);
    }
}

// ReadsCleanly is static and is true only when every byte of the text is valid in the given
// encoding; an overlong UTF-8 form fails, and encoding 0 fails even for plain letters.
TEST(EncodingString, ReadsCleanlyTable) {
    struct Row {
        std::string text;
        int encoding;
        bool clean;
    } rows[] = {
        {"\xE3\x82\xB4", 4, true},        {"\x97\x5C", 4, false},  {"\xE3\x82", 4, false},
        {"\xC0\xAF", 4, false},  // an overlong form
        {"\x97\x5C", 2, true},            {"\x8E\xBA", 3, true},   {"\x97\x5C", 3, false},
        {"abc", 1, true},                  {"\x97\x5C", 1, false},  {"abc", 5, true},
        {"\x1B$B%4\x1B(B", 5, true},       {"\x1B$B%4\x1B(B", 2, false},
        {"\x97\x5C", 5, false},           {"abc", 0, false},
    };
    // The trace shows the raw bytes beside the encoding code.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text + " in " + std::to_string(r.encoding));
        EXPECT_EQ(EncodingString::ReadsCleanly(r.text, r.encoding), r.clean);
    }
}

// The one rule both readers of HTML pages ask: the declaration holds where
// the bytes are valid in it and do not plainly say another encoding; 0
// leaves the page to the reader's detection.
TEST(EncodingString, PageEncodingAgainstTheDeclarationTable) {
    // Rows set the threshold, so it is restored when the test ends.
    ThresholdGuard guard;
    const std::string eucNews = "\x8E\xB9\x8E\xB0\x8E\xC0\x8E\xB2\xBA\xC7\xBF\xB7";  // "ｹｰﾀｲ最新"
    const std::string euc0212 = "\xC5\xEC\xB5\xFE\x8F\xA2\xB7\xC2\xE7\xBA\xE5";    // "東京～大阪"
    const std::string eucText = "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8";  // "日本語のテキスト"
    const std::string sjisText = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67";
    const std::string utf8Text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE";  // "日本語の"
    // Latin UTF-8 with no Japanese in it, checking that UTF-8 overrides a declaration without
    // Japanese text.
    const std::string cafe = "Caf\xC3\xA9 M\xC3\xBCller";
    struct Row {
        const char* what;
        std::string text;
        int declared;
        int threshold;
        // Under a Shift_JIS declaration, EUC-JP bytes override it only as line detection would:
        // three pairs at threshold 3 keep 2, two pairs at threshold 1 give 3, and at threshold 0
        // the declaration stands. A Shift_JIS text under another declaration gives 0, leaving the
        // page to detection, as an unknown charset code such as 9 does.
        int expected;
    } rows[] = {
        {"nothing declared", eucText, 0, 3, 0},
        {"euc-jp declared, half-width katakana first", eucNews, 3, 3, 3},
        {"euc-jp declared, jis x 0212 first", euc0212, 3, 3, 3},
        {"euc-jp declared, two characters", "\xC6\xFC\xCB\xDC", 3, 3, 3},
        {"euc-jp under shift_jis", eucText, 2, 3, 3},
        {"euc-jp under shift_jis, jis x 0212 and kana too", eucText + euc0212 + eucNews, 2, 3, 3},
        {"euc-jp under shift_jis, as few pairs as the threshold", "\xB8\xEC\xC6\xFC\xCB\xDC", 2, 3, 2},
        {"euc-jp under shift_jis, detection never says euc-jp", eucText, 2, 0, 2},
        {"euc-jp under shift_jis, the threshold 1", "\xC6\xFC\xCB\xDC", 2, 1, 3},
        {"euc-jp under utf-8", eucText, 4, 3, 3},
        {"euc-jp under iso-2022-jp", eucText, 5, 3, 3},
        {"shift_jis under euc-jp", sjisText, 3, 3, 0},
        {"shift_jis under utf-8", sjisText, 4, 3, 0},
        {"shift_jis declared", sjisText, 2, 3, 2},
        {"utf-8 japanese under shift_jis", utf8Text, 2, 3, 4},
        {"utf-8 japanese under euc-jp", utf8Text, 3, 3, 4},
        {"utf-8 latin under shift_jis", cafe, 2, 3, 4},
        {"utf-8 latin under euc-jp", cafe, 3, 3, 4},
        {"utf-8 latin with typographic quotes", "\xE2\x80\x9CZ\xC3\xBCrich\xE2\x80\x9D", 2, 3, 4},
        {"utf-8 declared", utf8Text + cafe, 4, 3, 4},
        // Shift_JIS that is UTF-8 by chance, but neither Japanese nor words there.
        {"two half-width katakana alone", "<A>\xC3\xBD</A>", 2, 3, 2},
        {"a rare letter beside ascii ones", "DELPHI\xE1\xB4\x8Eq", 2, 3, 2},
        {"iso-2022-jp under shift_jis", "\x1B$BF|K\\\x1B(B", 2, 3, 5},
        {"iso-2022-jp under euc-jp", "\x1B$BF|K\\\x1B(B", 3, 3, 5},
        {"iso-2022-jp under utf-8", "\x1B$BF|K\\\x1B(B", 4, 3, 5},
        {"ascii under a declaration", "<html></html>", 3, 3, 3},
        {"a charset of none of ours", eucText, 9, 3, 0},
        // A few lines of another encoding leave the declaration standing.
        {"one shift_jis line among euc-jp ones", eucText + "\n" + eucText + "\n" + sjisText + "\n", 3, 3, 3},
        {"mostly shift_jis under euc-jp", eucText + "\n" + sjisText + "\n" + sjisText + "\n", 3, 3, 0},
    };
    // Each row sets its threshold before the call; CheckPageEncoding is then asked about the whole
    // text at once.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EncodingString::m_nEucThreshold = r.threshold;
        EXPECT_EQ(EncodingString().CheckPageEncoding(r.text, r.declared), r.expected);
    }
}

// What a page declares: the reply's Content-Type first, then a META tag of
// its head; charsets of none of ours do not count.
TEST(EncodingString, DeclaredEncodingTable) {
    // Status line and a header unrelated to charsets; rows append their own Content-Type, or none.
    const std::string head = "HTTP/1.1 200 OK\r\nServer: x\r\n";
    // A META inside head; rows check that a charset from the reply header takes precedence over
    // it.
    const std::string metaEuc = "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">";
    struct Row {
        const char* what;
        std::string header;
        std::string page;
        // The header is searched first, then META tags in the page's head; a charset in another
        // header, a META in the body or one after the first list gives 0.
        int expected;
    } rows[] = {
        {"header", head + "Content-Type: text/html; charset=EUC-JP\r\n\r\n", "<html>", 3},
        {"header, quoted and in lower case", head + "content-type: text/html;charset=\"shift_jis\"\r\n\r\n", "", 2},
        {"header, last line without its end", head + "Content-Type: text/html; charset=UTF-8", "", 4},
        {"header before the meta", head + "Content-Type: text/html; charset=UTF-8\r\n\r\n", metaEuc, 4},
        {"meta", head + "Content-Type: text/html\r\n\r\n", metaEuc, 3},
        {"meta under a header charset of none of ours", head + "Content-Type: text/html; charset=ISO-8859-1\r\n\r\n",
         metaEuc, 3},
        {"html5 meta", "", "<META CHARSET=iso-2022-jp>", 5},
        {"a meta without a charset, then one with", "", "<meta name=\"a\"><meta charset='x-sjis'>", 2},
        {"a charset elsewhere in the header", head + "X-Charset: charset=EUC-JP\r\n\r\n", "", 0},
        {"a meta in the body", "", "<html><body><meta charset=\"EUC-JP\">", 0},
        {"a meta after the first list", "", "<DL><p>\n<meta charset=\"EUC-JP\">", 0},
        {"nothing", head + "\r\n", "<html>", 0},
    };
    // DeclaredEncoding is static and takes the raw reply header and the page text separately.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(EncodingString::DeclaredEncoding(r.header, r.page), r.expected);
    }
}

// CheckUTF8 returns 4 once at least one valid multi-byte character is present and nothing is
// broken, otherwise 0; a 0xFE byte alone neither counts nor fails.
TEST(EncodingString, CheckUtf8Table) {
    struct Row {
        std::string text;
        int expected;
    } rows[] = {
        {"abc", 0},                  // no lead byte
        {"\xC3\xA9", 4},             // two bytes
        {"\xF0\x9F\x98\x80", 4},     // four bytes
        {"\xE3\x81\x82\x81", 0},     // stray continuation
        {"\xE3\x81" "a", 0},         // continuation missing
        {"\xFE", 0},                 // stands for itself, no lead
        {"\xFE\xC3\xA9", 4},
    };
    // Hex traces make rows of raw bytes readable in failure messages.
    for (const auto& r : rows) {
        SCOPED_TRACE(Hex(r.text));
        EncodingString enc;
        EXPECT_EQ(enc.CheckUTF8(r.text), r.expected);
    }
}

// Conversion codes seen here: 100 reads JIS, 101 EUC-JP, 102 UTF-8 and 105 an EUC kana pair, all
// into Shift_JIS; 103 turns Shift_JIS into UTF-8, and 104 only cleans Shift_JIS up. Convert
// returns 1 in every row of this table.
TEST(EncodingString, ConversionTable) {
    struct Row {
        const char* what;
        int code;
        std::string in;
        std::string out;
    } rows[] = {
        // The clean-up.
        {"half-width kana with voiced mark", 104, "\xB6\xDE\r\n", "カ゛"},
        {"controls and stray bytes dropped", 104, "a\tb\x01\x80\xFD" "c", "abc"},
        {"double-byte kept, trail 0x7F included", 104, "\x82\xA0\x81\x7F", "\x82\xA0\x81\x7F"},
        {"lone lead byte at the end", 104, "ab\x82", "ab"},
        {"letter case kept", 104, "AbC", "AbC"},
        // EUC-JP.
        {"euc hiragana", 101, "x\xA4\xA2y", "xあy"},
        {"euc kana pair", 105, "\x8E\xB6\x8E\xDE", "カ゛"},
        {"euc truncated pair", 101, "ab\xA4", "ab"},
        {"euc stray bytes", 101, "\x80\xFF" "a\n", "a"},
        // JIS X 0212: its Shift_JIS form where code page 932 has the
        // character, else nothing; never a JIS X 0208 character.
        {"euc X 0212 tilde", 101, "\xC5\xEC\x8F\xA2\xB7\xC2\xE7", "東～大"},
        {"euc X 0212 numero sign", 101, "\x8F\xA2\xF1" "a", "№a"},
        {"euc X 0212 kanji without a Shift_JIS form", 101, "a\x8F\xB0\xA1" "b", "ab"},
        {"euc X 0212 kanji of IBM's extension", 101, "\x8F\xD4\xE3", "\xFA\x5C"},
        {"euc X 0212 code without a character", 101, "a\x8F\xA1\xA1" "b", "ab"},
        {"euc 0x8F cut at the end", 101, "a\x8F\xA2", "a"},
        {"euc 0x8F before ascii", 101, "\x8F" "ab\xA4\xA2", "abあ"},
        {"euc 0x8F before a kana pair", 101, "\x8F\x8E\xB1", "ア"},
        // JIS.
        {"jis head and tail", 100, "abc\x1B$B\x24\x22\x1B(Bdef", "abcあdef"},
        {"jis odd segment drops its last byte", 100, "\x1B$B\x24\x22\x24\x1B(Bx", "あx"},
        {"jis line breaks between characters in two-byte mode", 100, "\x1B$B\x24\x22\r\n\x24\x24", "あい"},
        {"jis double ESC", 100, "\x1B\x1B$B\x24\x22", "あ"},
        {"jis ESC ( I half-width kana made full-width", 100, "\x1B(I\x31\x32\x3F\x5E\x1B(B\x31", "アイソ゛1"},
        {"jis ESC ( I eight-bit kana", 100, "\x1B(I\xB1", "ア"},
        {"jis ESC ( I bytes without a kana dropped", 100, "\x1B(I\x31\x60\x7E\r\n \x32", "ア イ"},
        {"jis X 0212 after ESC $ ( D", 100, "a\x1B$(D\x22\x37\x22\x71\x30\x21\x1B(Bb", "a～№b"},
        {"jis X 0212 after ESC $ D", 100, "a\x1B$D\x30\x21\x22\x37\x1B(Bb", "a～b"},
        {"jis text ending in two-byte mode", 100, "\x1B$B\x24\x22\x24\x24", "あい"},
        // UTF-8 to Shift_JIS.
        {"utf-8 hiragana", 102, "\xE3\x81\x82" "a", "あa"},
        // A broken character is one "?", as a character without a Shift_JIS
        // form is, and what follows it is kept.
        {"utf-8 stray continuation in the middle", 102, "ab\xE3\x81\x82\x80\xE3\x81\x84", "abあ?い"},
        {"utf-8 two stray continuations", 102, "a\x80\xBF" "b", "a??b"},
        {"utf-8 lead byte cut before ascii", 102, "A\xE3<B", "A?<B"},
        {"utf-8 lead byte cut after one continuation", 102, "A\xE3\x81<B", "A?<B"},
        {"utf-8 lead byte cut by another character", 102, "\xE3\x81\xE3\x81\x84", "?い"},
        {"utf-8 truncated at the end", 102, "ab\xE3\x81", "ab?"},
        {"utf-8 overlong slash", 102, "a\xC0\xAF" "b", "a?b"},
        {"utf-8 overlong three-byte form", 102, "a\xE0\x80\xBC\xE3\x81\x82", "a?あ"},
        {"utf-8 overlong four-byte form of a kana", 102, "\xF0\x83\x81\x82" "b", "?b"},
        {"utf-8 beyond unicode", 102, "\xF4\x90\x80\x80" "b", "?b"},
        {"utf-8 five-byte form", 102, "\xF8\x88\x80\x80\x80" "b", "?b"},
        {"utf-8 above U+FFFF", 102, "a\xF0\x9F\x98\x80z", "a?z"},
        {"utf-8 surrogate half", 102, "a\xED\xA0\x80z", "a?z"},
        {"utf-8 no Shift_JIS form", 102, "\xC3\xA9", "?"},
        {"utf-8 half-width kana cleaned up", 102, "\xEF\xBD\xB1", "ア"},
        {"utf-8 line breaks dropped", 102, "a\r\nb", "ab"},
        {"utf-8 no-break space is a blank", 102, "\xC2\xA0\xE3\x81\x82\xC2\xA0x\xC2\xA0", " あ x "},
        // Shift_JIS to UTF-8.
        {"sjis to utf-8", 103, "あa\x82\xA2", "\xE3\x81\x82" "a\xE3\x81\x84"},
        {"sjis half-width kana to utf-8", 103, "\xB1", "\xEF\xBD\xB1"},
        {"sjis keeps line breaks", 103, "a\r\n", "a\r\n"},
        {"sjis stray byte", 103, "a\x82", "a?"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EncodingString enc;
        // Filled beforehand so each row also proves that Convert replaces the output rather than
        // appending to it.
        std::string out = "old content";
        // The last argument is the upper-case flag; FALSE leaves letter case alone, as the
        // clean-up row "letter case kept" shows.
        EXPECT_EQ(enc.Convert(r.code, out, r.in, FALSE), 1);
        // Compared as hex so a mismatch shows the bytes, not mojibake.
        EXPECT_EQ(Hex(out), Hex(r.out));
    }
}

// glibc's conversions are the reference: a text they cannot convert
// exactly comes back empty.
std::string Reference(const std::string& text, const char* from, const char* to) {
    // A '?' in glibc's output counts as a failed conversion, so the empty string marks any
    // character the reference cannot convert exactly.
    const std::string out = plat::ConvertEncoding(text, from, to);
    return out.find('?') == std::string::npos ? out : std::string();
}

// Wraps a two-byte code in an escape and returns to ASCII with ESC ( B; code 0x2422 gives the
// escape, 0x24, 0x22, then ESC ( B.
std::string Jis(const char* escape, unsigned code) {
    return std::string(escape) + static_cast<char>(code >> 8) + static_cast<char>(code & 0xFF) + "\x1B(B";
}

// Sets the high bit of both bytes of a row-cell code: 0x2422 becomes 0xA4 0xA2, the bytes of
// kEucA.
std::string Euc(unsigned code) { return {static_cast<char>(code >> 8 | 0x80), static_cast<char>(code & 0xFF | 0x80)}; }

// Every character of JIS X 0208, JIS X 0212 and NEC's and IBM's extensions,
// in each encoding that can carry it, between two letters: it converts to
// the code page 932 form of its code point, or where code page 932 lacks
// the character to nothing ("?" from UTF-8, as every character there that
// Shift_JIS cannot hold); never to another character, and the letters stay.
TEST(EncodingString, EveryJapaneseCharacterConvertsToItsOwnShiftJisForm) {
    // One character with every byte form it can arrive in; an empty form means code page 932 lacks
    // it.
    struct Character {
        std::string what;
        std::string form;                  // its Shift_JIS form, or empty
        std::string utf8;                  // the code point
        std::vector<std::string> euc;      // its EUC-JP forms
        std::vector<std::string> jis;      // ISO-2022-JP
        std::vector<std::string> sjis;     // Shift_JIS
    };
    std::vector<Character> characters;
    // Counts per group, checked against fixed totals after the loops.
    int jis0208 = 0, jis0212 = 0, extensions = 0;
    // Rows and cells both run 0x21-0x7E, so every 94 by 94 code of JIS X 0208 and of JIS X 0212 is
    // tried.
    for (unsigned row = 0x21; row <= 0x7E; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            const unsigned code = row << 8 | cell;
            char name[32];
            // A code counts as a JIS X 0208 character only where glibc converts its EUC-JP form to
            // UTF-8 exactly.
            const std::string utf8 = Reference(Euc(code), "EUC-JP", "UTF-8");
            if (!utf8.empty()) {
                std::snprintf(name, sizeof name, "JIS X 0208 %04X", code);
                const std::string form = Reference(utf8, "UTF-8", "CP932");
                // An empty form still goes in the Shift_JIS list, where "a" + "" + "b" simply
                // expects "ab".
                characters.push_back({name, form, utf8, {Euc(code)}, {Jis("\x1B$B", code)}, {form}});
                ++jis0208;
            }
            // The 0x8F prefix selects JIS X 0212 in EUC-JP, making a three-byte form.
            const std::string euc0212 = "\x8F" + Euc(code);
            const std::string utf8Of0212 = Reference(euc0212, "EUC-JP", "UTF-8");
            if (!utf8Of0212.empty()) {
                std::snprintf(name, sizeof name, "JIS X 0212 %04X", code);
                // The broken bar, which code page 932 holds only in its
                // full-width form, is that as Windows's text writes it.
                std::string form = Reference(utf8Of0212, "UTF-8", "CP932");
                // Falls back to glibc's EUC-JP-MS reading when plain EUC-JP and code page 932 give
                // no Shift_JIS form.
                if (form.empty()) form = Reference(Reference(euc0212, "EUC-JP-MS", "UTF-8"), "UTF-8", "CP932");
                // Both escapes are tried, ESC $ ( D and the short ESC $ D, as in the conversion
                // rows for JIS X 0212.
                characters.push_back({name, form, utf8Of0212, {euc0212}, {Jis("\x1B$(D", code), Jis("\x1B$D", code)},
                                      form.empty() ? std::vector<std::string>{} : std::vector<std::string>{form}});
                ++jis0212;
            }
        }
    }
    // NEC's row 13 (87), NEC's selection of IBM's kanji (ED, EE) and IBM's
    // own (FA-FC): in EUC-JP and ISO-2022-JP as Windows writes them (the
    // Shift_JIS arithmetic, where the code has a JIS form) and as glibc's
    // EUC-JP-MS writes the character.
    for (const unsigned lead : {0x87u, 0xEDu, 0xEEu, 0xFAu, 0xFBu, 0xFCu}) {
        // Trail bytes 0x40-0xFC include codes code page 932 leaves unmapped; the next check skips
        // those.
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const unsigned code = lead << 8 | trail;
            const std::string sjis = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = Reference(sjis, "CP932", "UTF-8");
            if (utf8.empty()) continue;
            char name[32];
            std::snprintf(name, sizeof name, "extension %04X", code);
            Character c{name, sjis, utf8, {}, {}, {sjis}};
            // SjisToJis gives 0 for a code with no JIS row-cell form, and then there is no EUC-JP
            // or JIS form from the Shift_JIS arithmetic.
            const unsigned jis = plat::SjisToJis(code);
            if (jis != 0) {
                c.euc.push_back(Euc(jis));
                c.jis.push_back(Jis("\x1B$B", jis));
            }
            const std::string eucMs = Reference(utf8, "UTF-8", "EUC-JP-MS");
            if (!eucMs.empty()) {
                c.euc.push_back(eucMs);
                // A three-byte EUC-JP-MS form is a 0x8F JIS X 0212 code, so its JIS form drops the
                // high bit of bytes 1 and 2 under ESC $ ( D.
                if (eucMs.size() == 3) {
                    c.jis.push_back(Jis("\x1B$(D", (static_cast<unsigned char>(eucMs[1]) & 0x7F) << 8 |
                                                       (static_cast<unsigned char>(eucMs[2]) & 0x7F)));
                }
            }
            characters.push_back(c);
            ++extensions;
        }
    }
    // Fixed totals make a change in glibc's tables fail here instead of quietly testing fewer
    // characters.
    EXPECT_EQ(jis0208, 6879);
    EXPECT_EQ(jis0212, 6067);
    EXPECT_EQ(extensions, 83 + 374 + 388);

    std::vector<std::string> wrong;
    int withForm = 0;
    // One object serves every conversion, so state left by one call would show up in a later
    // character.
    EncodingString enc;
    for (const Character& c : characters) {
        if (!c.form.empty()) ++withForm;
        // Records one failure per wrong conversion instead of stopping, so the report shows how
        // many went wrong.
        const auto check = [&](const char* encoding, int kind, const std::string& text, const std::string& form,
                               const std::string& missing) {
            std::string out;
            // Each input is the character between "a" and "b", so a conversion that eats or adds
            // bytes around it is caught too.
            enc.Convert(kind, out, text, FALSE);
            // Twins (NEC's and IBM's codes of one character) are the same character.
            const bool right = form.empty() ? out == "a" + missing + "b"
                                            : plat::SjisToUtf8(out) == plat::SjisToUtf8("a" + form + "b");
            if (!right) wrong.push_back(c.what + " from " + encoding + ": " + Hex(text) + " gave " + Hex(out));
        };
        for (const std::string& e : c.euc) check("EUC-JP", ENCODE_EUC, "a" + e + "b", c.form, "");
        for (const std::string& j : c.jis) check("ISO-2022-JP", ENCODE_JIS, "a" + j + "b", c.form, "");
        for (const std::string& s : c.sjis) check("Shift_JIS", ENCODE_SJIS, "a" + s + "b", c.form, "");
        // The expected UTF-8 result comes from converting the code point itself; where code page
        // 932 lacks it, "?" is expected between the letters.
        check("UTF-8", ENCODE_UTF8, "a" + c.utf8 + "b", Reference(c.utf8, "UTF-8", "CP932"), "?");
    }
    // Guards against a run where most characters lack a form and the checks compare almost
    // nothing.
    EXPECT_GT(withForm, 7000);
    std::string shown;
    // At most 20 failures are shown; the full count is still reported.
    for (std::size_t i = 0; i < wrong.size() && i < 20; ++i) shown += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " conversions went wrong, among them:\n" << shown;
}

// Half-width katakana after ESC ( I read as the same bytes in Shift_JIS do.
TEST(EncodingString, JisHalfWidthKatakanaReadAsShiftJisOnes) {
    EncodingString enc;
    // b | 0x80 maps 0x21-0x5F onto 0xA1-0xDF, the Shift_JIS bytes of the same half-width kana.
    for (unsigned b = 0x21; b <= 0x5F; ++b) {
        SCOPED_TRACE(b);
        std::string fromJis, fromSjis;
        enc.Convert(ENCODE_JIS, fromJis, std::string("\x1B(I") + static_cast<char>(b) + "\x1B(B", FALSE);
        enc.Convert(ENCODE_SJIS, fromSjis, std::string(1, static_cast<char>(b | 0x80)), FALSE);
        EXPECT_EQ(Hex(fromJis), Hex(fromSjis));
        // Each kana comes out as one two-byte character, since conversion makes half-width kana
        // full-width.
        EXPECT_EQ(fromJis.size(), 2u);
    }
}

TEST(EncodingString, UpperFlagOnlyTouchesSingleByteLetters) {
    EncodingString enc;
    std::string out;
    // 0x61 follows a lead byte here, so upper-casing it would change the character; only the lone
    // letters change.
    enc.ConvertSJISToUpper(out, "ab\x83\x61z", TRUE);  // ャ has an ASCII-looking second byte
    EXPECT_EQ(out, "AB\x83\x61Z");
    // ConvertEUC2SJIS takes the same flag and applies it to the single-byte letters only.
    enc.ConvertEUC2SJIS(out, "x\xA4\xA2", TRUE);
    EXPECT_EQ(out, "Xあ");
}

// Single-byte text is copied in runs: each run must end where a letter is
// to be upper-cased, a byte is dropped or a double-byte or half-width kana
// character begins.
TEST(EncodingString, CleanUpRunsEndWhereTheyMust) {
    // Each row feeds a case where a copied run has to stop; the expected outputs fail if a run
    // runs past such a byte.
    struct Row {
        const char* what;
        std::string in;
        BOOL upper;
        std::string out;
    } rows[] = {
        {"letters kept", "abc DEF ghi", FALSE, "abc DEF ghi"},
        {"letters upper-cased", "abc DEF ghi", TRUE, "ABC DEF GHI"},
        {"controls and DEL end runs", "ab\tc\x7F" "d\x01" "e\r\n", FALSE, "abcde"},
        {"half-width kana after a run", "ab\xB1" "c", FALSE, "abアc"},
        {"pair with a letter as second byte", "ab\x83\x61" "cd", TRUE, "AB\x83\x61" "CD"},
        {"lone lead byte after a run", "abc\x82", FALSE, "abc"},
        {"zero byte dropped", std::string("ab\0cd", 5), FALSE, "abcd"},
        {"long run", std::string(5000, 'x') + "y", TRUE, std::string(5000, 'X') + "Y"},
        {"empty", "", TRUE, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EncodingString enc;
        // Prefilled, so the empty row proves the output is cleared.
        std::string out = "old content";
        enc.ConvertSJISToUpper(out, r.in, r.upper);
        EXPECT_EQ(Hex(out), Hex(r.out));
    }
}

// Kind 0 detects first, then converts; the result is 1 for UTF-8 and EUC-JP input and 0 otherwise,
// and a given kind 3 or 4 also returns 1. An unknown kind such as 9 is cleaned up as Shift_JIS.
TEST(EncodingString, AutomaticConversionTable) {
    ThresholdGuard guard;
    // Set explicitly so that four EUC-JP pairs exceed it and are detected as EUC-JP.
    EncodingString::m_nEucThreshold = 3;
    struct Row {
        const char* what;
        int kind;
        std::string in;
        std::string out;
        int result;
    } rows[] = {
        {"detected utf-8", 0, "\xE3\x81\x82\r\n", "あ", 1},
        {"detected euc", 0, Repeat(kEucA, 4), "ああああ", 1},
        {"detected shift_jis", 0, "\x82\xA0\xB1", "あア", 0},
        {"detected jis", 0, "a\x1B$B\x24\x22\x1B(B", "aあ", 0},
        {"detected ascii", 0, "a\tb", "ab", 0},
        {"empty", 0, "", "", 0},
        {"kind utf-8 given", 4, "\xE3\x81\x82", "あ", 1},
        {"kind euc given", 3, kEucA, "あ", 1},
        {"kind ascii given on shift_jis", 1, "\x82\xA0", "あ", 0},
        {"unknown kind", 9, "a\x82\xA0", "aあ", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EncodingString enc;
        std::string out = "old";
        EXPECT_EQ(enc.Convert(r.kind, out, r.in, FALSE), r.result);
        EXPECT_EQ(Hex(out), Hex(r.out));
    }
}

// The same string serves as input and output in each call below.
TEST(EncodingString, OutputMayBeTheInput) {
    EncodingString enc;
    std::string text = "\xE3\x81\x82\xE3\x81\x84";
    // Kind 0 detects UTF-8 here and converts it to Shift_JIS in place.
    enc.Convert(0, text, text, FALSE);
    EXPECT_EQ(text, "あい");
    // Kind 103 turns the Shift_JIS back into the original UTF-8 bytes.
    enc.Convert(103, text, text, FALSE);
    EXPECT_EQ(text, "\xE3\x81\x82\xE3\x81\x84");
    text = "abc\x1B$B\x24\x22";
    enc.ConvertJIS2SJIS(text, text, FALSE);
    EXPECT_EQ(text, "abcあ");
}

// Shift_JIS to UTF-8 and back must give the starting bytes, with detection recognising the
// intermediate text as UTF-8.
TEST(EncodingString, Utf8RoundTripOfJapaneseText) {
    const std::string sjis = "お気に入り一覧 Vantelo「テスト」①～";
    EncodingString enc;
    std::string utf8, back;
    enc.Convert(103, utf8, sjis, FALSE);
    EXPECT_EQ(enc.CheckEncodingType(utf8), 4);
    // Kind 0 relies on detection to choose UTF-8 for the way back.
    enc.Convert(0, back, utf8, FALSE);
    EXPECT_EQ(Hex(back), Hex(sjis));
}

// Three bytes make four characters; one or two leftover bytes pad with "==" or "=".
TEST(EncodingString, Base64Table) {
    struct Row {
        std::string bytes;
        std::string base64;
    } rows[] = {
        {"", ""},
        {"\xE3\x81\x82", "44GC"},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"user:pass", "dXNlcjpwYXNz"},
        {"\xFF\xFE\xFD\x80", "//79gA=="},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.base64);
        EXPECT_EQ(EncodingString::EncodeBase64(r.bytes), r.base64);
        // Decoding each encoding must give the original bytes back.
        EXPECT_EQ(Hex(EncodingString::DecodeBase64(r.base64)), Hex(r.bytes));
    }
}

// Any malformed input decodes to an empty string: bad length, blanks, bytes outside the alphabet,
// misplaced padding or a trailing newline.
TEST(EncodingString, Base64RefusesWhatItCannotDecode) {
    const char* bad[] = {
        "YQ",        // incomplete group
        "YWJjZ",     // five characters
        "YW J",      // blank
        "YW\x82\xA0", // byte outside the alphabet, also above 0x7F
        "Y===",      // too much padding
        "=QWE",
        "YQ==YQ==",  // padding inside
        "YW=j",
        "YWJj\n",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(Hex(b));
        EXPECT_EQ(EncodingString::DecodeBase64(b), "");
    }
    // The decoded text ends at its first zero byte.
    EXPECT_EQ(EncodingString::DecodeBase64(EncodingString::EncodeBase64(std::string("ab\0cd", 5))), "ab");
}

// HasHankakuKana steps over double-byte pairs, so a trail byte in 0xA1-0xDF is not counted and a
// lone lead byte gives 0.
TEST(EncodingString, HasHankakuKanaTable) {
    struct Row {
        std::string text;
        int expected;
    } rows[] = {
        {"\xB1", 1},          // ｱ
        {"ア", 0},
        {"\x82\xA2", 0},      // い: its second byte lies in 0xA1-0xDF
        {"abc\xDE", 1},
        {"\x82", 0},          // lone lead byte
        {"\x82\xA2\xB1", 1},
        {"", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(Hex(r.text));
        EXPECT_EQ(EncodingString::HasHankakuKana(r.text), r.expected);
    }
}

}  // namespace

namespace {

// The settings change the threshold on the GUI thread while collection
// workers detect pages; the thread sanitizer build checks that this is safe.
TEST(EncodingString, ThresholdChangesWhileWorkersDetect) {
    // Restores the threshold after the main thread leaves it at 3.
    ThresholdGuard guard;
    // Five pairs give 3 at threshold 3 and 1 at threshold 0, so both values the main thread writes
    // have a known answer.
    const std::string text = Repeat(kEucA, 5);
    std::vector<std::thread> workers;
    std::atomic<bool> wrong{false};
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&] {
            EncodingString enc;
            for (int i = 0; i < 2000; ++i) {
                const int type = enc.CheckEncodingType(text);
                // Any answer other than those two fails the test; the flag is atomic because three
                // threads may set it.
                if (type != 3 && type != 1) wrong = true;
            }
        });
    }
    // Alternates 0 and 3 while the workers run; the last write, with i odd, is 3.
    for (int i = 0; i < 2000; ++i) EncodingString::m_nEucThreshold = (i % 2) ? 3 : 0;
    // Joins every worker before the flag is read.
    for (auto& w : workers) w.join();
    EXPECT_FALSE(wrong);
}

}  // namespace
