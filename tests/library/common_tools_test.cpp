#include <gtest/gtest.h>

#include <cstring>

#include "CommonTools.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "support/TestSupport.h"

namespace {

TEST(CommonTools, WorkingFolderIsTheProgramFolderWithTrailingSlash) {
    const std::string saved = CommonTools::GetWorkingFolder();
    ASSERT_TRUE(CommonTools::InitializeWorkingFolder());
    const std::string folder = CommonTools::GetWorkingFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder[0], '/');
    EXPECT_TRUE(plat::IsDirectory(folder));
    EXPECT_EQ(CommonTools::GetWorkingPath("urldb.db"), folder + "urldb.db");
    CommonTools::SetWorkingFolder(saved);
}

TEST(CommonTools, TokenTable) {
    struct Row {
        const char* line;
        int number;
        int posAfter;
        const char* rest;
        int restInt;
    } rows[] = {
        {"7,abc,def", 7, 2, "abc,def", 0},
        {"3,", 3, 2, "", -1},
        {"no comma", -1, 0, "", -1},
        {",x", -1, 1, "x", 0},
        {"12, 42abc", 12, 3, " 42abc", 42},
        {"5,-7", 5, 2, "-7", -7},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        int pos = 0;
        EXPECT_EQ(CommonTools::GetTokenInt(r.line, pos), r.number);
        EXPECT_EQ(pos, r.posAfter);
        if (pos > 0) {
            int p2 = pos;
            EXPECT_EQ(CommonTools::GetToken(r.line, p2), r.rest);
            EXPECT_EQ(p2, pos);
            EXPECT_EQ(CommonTools::GetTokenInt(r.line, p2), r.restInt);
        }
    }
}

TEST(CommonTools, LeadingIntegerTable) {
    const struct {
        const char* text;
        long long value;
    } rows[] = {
        {"7", 7},
        {"  +12x", 12},
        {"-3000000000", -3000000000LL},
        {"x12", 0},
        {"", 0},
        {"99999999999999999999999", 1000000000000000000LL},
        {"-99999999999999999999999", -1000000000000000000LL},
    };
    for (const auto& r : rows) EXPECT_EQ(CommonTools::LeadingInteger(r.text), r.value) << r.text;
}

TEST(CommonTools, FindNoCaseTable) {
    struct Row {
        std::string text;
        std::string word;
        int expected;
    } rows[] = {
        {"Hello World", "WORLD", 11},
        {"Hello World", "", -1},
        {"", "a", -1},
        {"ab", "abc", -1},
        {"abcABC", "cab", 5},
        {"表示", "\x5C", -1},           // the trail byte of 表 is not a backslash
        {"ア", "ヂ", -1},               // 83 41 vs 83 61: folding the trail byte would match
        {"xアy", "アY", 4},
        {"\x83\x61", "\x83\x41", -1},   // double-byte characters compare exactly
        {"表a", "a", 3},
        {"a表", "表", 3},
        {"\x95\x5Cz", "\x5Cz", -1},     // no match starting on a trail byte
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CommonTools::FindNoCase(r.text, r.word), r.expected) << vtltest::Hex(r.text) << " / "
                                                                          << vtltest::Hex(r.word);
    }
}

// The plain walk one character at a time: what the search must answer.
int WalkingFindNoCase(const std::string& text, const std::string& word) {
    if (text.empty() || word.empty() || word.size() > text.size()) return -1;
    for (std::size_t i = 0; i + word.size() <= text.size();) {
        std::size_t t = i, w = 0;
        bool match = true;
        while (match && w < word.size()) {
            const std::size_t wl = plat::IsDoubleByteAt(word, w) ? 2 : 1;
            const std::size_t tl = plat::IsDoubleByteAt(text, t) ? 2 : 1;
            match = t + wl <= text.size() && wl == tl &&
                    (wl == 2 ? text.compare(t, 2, word, w, 2) == 0
                             : plat::AsciiToUpper(text[t]) == plat::AsciiToUpper(word[w]));
            t += tl;
            w += wl;
        }
        if (match) return static_cast<int>(t);
        i += plat::IsDoubleByteAt(text, i) ? 2 : 1;
    }
    return -1;
}

// Seeded draws for the random trials (a failure prints its text and word).
class Draws {
public:
    explicit Draws(unsigned seed) : m_seed(seed) {}
    unsigned operator()() {
        m_seed = m_seed * 1103515245u + 12345u;
        return m_seed >> 16;
    }
    // Fewer than limit bytes drawn from bytes.
    std::string Text(unsigned limit, const unsigned char* bytes, std::size_t count) {
        std::string text((*this)() % limit, ' ');
        for (char& c : text) c = static_cast<char>(bytes[(*this)() % count]);
        return text;
    }
    // A word cut from text (1 to 4 bytes, some letters made capitals), or
    // made of 1 to longest of the given bytes.
    std::string Word(const std::string& text, const unsigned char* bytes, std::size_t count, unsigned longest) {
        Draws& next = *this;
        std::string word;
        if (!text.empty() && next() % 2) {
            const std::size_t from = next() % text.size();
            word = text.substr(from, 1 + next() % 4);
            for (char& c : word) {
                if (next() % 3 == 0) c = plat::AsciiToUpper(c);
            }
        } else {
            word.resize(1 + next() % longest);
            for (char& c : word) c = static_cast<char>(bytes[next() % count]);
        }
        return word;
    }

private:
    unsigned m_seed;
};

// Where the scan over raw bytes could part from the walk: candidates inside
// double-byte characters (runs of lead-byte values of both parities), a
// keyword starting with a trail-byte value, folding of letters only, empty
// texts, matches at the very end, and texts longer than one block of the scan.
TEST(CommonTools, FindNoCaseAgreesWithTheCharacterWalk) {
    const std::string block(40, 'x');
    struct Row {
        std::string text;
        std::string word;
        int expected;
    } rows[] = {
        {"", "a", -1},
        {"a", "", -1},
        {"abc", "ABC", 3},
        {block + "abC", "Abc", 43},                  // at the very end, past the first blocks
        {block + "ab", "abc", -1},
        {block + "表", "表", 42},
        {block + "\x95", "\x95", 41},                // a lone lead byte at the end is a character
        {"\x95\x95\x95\x95" + block + "a", "\x95" "a", -1},  // even run: 95 95 | 95 95 | ..., a after x
        {"\x95\x95\x95" "a", "\x95" "a", 4},         // odd run: the last lead pairs with a
        {"\x95\x95\x95\x95" "a", "\x95" "a", -1},    // even run plus one: 95 95 | 95 95 | a
        {"\x95\x95\x95\x95" "a", "a", 5},
        {"\x95\x95\x95" "a", "a", -1},               // a is the trail of 95 61
        {block + "\x95\x95\x95" "ab" + block + "ab", "AB", 87},
        {"\x82\xA0" "@", "`", -1},                   // 0x40 and 0x60 are no letters
        {"@" + block, "`", -1},
        {"[" + block + "{", "{", 42},
        {"Ab" + block, "aB", 2},
        {block + "\x83\x61", "\x83\x41", -1},        // double-byte characters compare exactly
        {block + "\x83\x41", "\x83\x41", 42},
        {block + "a\x83", "A\x83", 42},              // the word's lone lead byte ends the text too
        {block + "a\x83" "b", "A\x83", -1},          // ...but here it pairs with b
        {block + "a\x83" "\x0A", "A\x83", 42},       // ...and here it does not
        {std::string("ab\0cd", 5) + block, std::string("\0c", 2), 4},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(WalkingFindNoCase(r.text, r.word), r.expected) << vtltest::Hex(r.text) << " / " << vtltest::Hex(r.word);
        EXPECT_EQ(CommonTools::FindNoCase(r.text, r.word), r.expected) << vtltest::Hex(r.text) << " / "
                                                                          << vtltest::Hex(r.word);
    }

    // Texts drawn from the bytes that matter (letters of both cases, lead
    // bytes, trail-only bytes, the folding partners of letters), every one
    // against words cut from it and words made up.
    const unsigned char alphabet[] = {'a', 'A', 'b', 'B', 0x81, 0x95, 0xE0, 0xFC, 0x40, 0x60, 0x5C, 0x7E, 0xA0, ' '};
    Draws draws(12345);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = draws.Text(70, alphabet, sizeof alphabet);
        const std::string word = draws.Word(text, alphabet, sizeof alphabet, 3);
        ASSERT_EQ(CommonTools::FindNoCase(text, word), WalkingFindNoCase(text, word))
            << vtltest::Hex(text) << " / " << vtltest::Hex(word);
    }
}

// In the page-text store a text ends at its NUL, and what follows is another
// record's text: never a match there, nor across the NUL.
TEST(CommonTools, FindNoCaseInPlaceStopsAtTheNul) {
    const std::string block(40, 'x');
    struct Row {
        std::string stored;
        std::string word;
        long expected;
    } rows[] = {
        {std::string("abc\0abd", 7), "abd", -1},
        {block + std::string("ab\0cd", 5), std::string("b\0c", 3), -1},
        {block + std::string("ab\0cd", 5), "AB", 42},
        {std::string("\0abc", 4), "abc", -1},
        {block + block + std::string("\0", 1) + "needle" + block, "needle", -1},
        {block + block + "needle" + std::string("\0", 1) + block, "NEEDLE", 86},
        {"needle", "needle", 6},  // no NUL: the bytes end the text
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CommonTools::FindNoCase(r.stored.data(), r.stored.size(), r.word, true), r.expected)
            << vtltest::Hex(r.stored) << " / " << vtltest::Hex(r.word);
    }
}

// The same over stored texts: random texts with NULs among the bytes, read
// in place, answer as the walk over the text up to its first NUL. A keyword
// of single-byte characters only takes a comparison of folded bytes there,
// so bytes of 0x80 and above whose low bits spell a letter are in the mix.
TEST(CommonTools, FindNoCaseInPlaceAgreesWithTheWalkUpToTheNul) {
    const unsigned char alphabet[] = {'a', 'A', 'b', 'B', 0x81, 0x95, 0xE0, 0xFC, 0xC1, 0xE1, 0xC2,
                                      0x40, 0x60, 0x5C, 0x7E, 0xA0, ' ', 0x00};
    const unsigned char words[] = {'a', 'A', 'b', 'B', 0x40, 0x60, 0x5C, 0x7E, ' ', 0x81, 0x95, 0xC1};
    Draws draws(777);
    for (int round = 0; round < 3000; ++round) {
        const std::string stored = draws.Text(80, alphabet, sizeof alphabet);
        const std::string text = stored.substr(0, std::strlen(stored.c_str()));
        const std::string word = draws.Word(text, words, sizeof words, 4);
        ASSERT_EQ(CommonTools::FindNoCase(stored.data(), stored.size(), word, true), WalkingFindNoCase(text, word))
            << vtltest::Hex(stored) << " / " << vtltest::Hex(word);
    }
}

TEST(CommonTools, FindCharSkipsTrailBytes) {
    EXPECT_EQ(CommonTools::FindChar("表\\x", '\\'), 2);
    EXPECT_EQ(CommonTools::FindChar("表", '\\'), -1);
    EXPECT_EQ(CommonTools::FindChar("\\", '\\'), 0);
    EXPECT_EQ(CommonTools::FindChar("abc", 'B'), 1);
    EXPECT_EQ(CommonTools::FindChar("", 'a'), -1);
}

TEST(CommonTools, PathToFileURLTable) {
    struct Row {
        std::string path;
        std::string url;
    } rows[] = {
        {"C:\\dir\\表.html", "file://C:/dir/表.html"},
        {"\"D:\\x y\\a.htm\"", "file://D:/x y/a.htm"},
        {"dir\\a.htm", "dir/a.htm"},
        {"/home/u/Vantelo/FavoritesHTML001.html", "file:///home/u/Vantelo/FavoritesHTML001.html"},
        {"\"", "\""},       // one byte is no quoted path
        {"\"\"", ""},
        {"http://a/b", "http://a/b"},
    };
    for (const auto& r : rows) {
        std::string out;
        CommonTools::PathToFileURL(r.path, out);
        EXPECT_EQ(out, r.url) << r.path;
    }
}

TEST(CommonTools, MakeValidFileNameTable) {
    struct Row {
        std::string name;
        std::string expected;
    } rows[] = {
        {"a/b:c", "a-b-c"},
        {"ソフト", "ソフト"},
        {"ソフト|x", "ソフト-x"},
        {"\\/:,;*?\"<>|", "-----------"},
        {"", ""},
    };
    for (const auto& r : rows) {
        std::string out;
        CommonTools::MakeValidFileName(out, r.name);
        EXPECT_EQ(out, r.expected) << r.name;
    }
}

TEST(CommonTools, SplitPathAndList) {
    std::string folder, name, ext;
    CommonTools::SplitPath("/a/prof.slt/bookmarks.html", &folder, &name, &ext);
    EXPECT_EQ(folder, "/a/prof.slt/");
    EXPECT_EQ(name, "bookmarks");
    EXPECT_EQ(ext, ".html");
    CommonTools::SplitPath("noext", &folder, &name, &ext);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(name, "noext");
    EXPECT_EQ(ext, "");

    std::vector<std::string> list{"keep"};
    EXPECT_EQ(CommonTools::SplitPathList("/a/prof.slt/bookmarks.html", &list), 6);
    EXPECT_EQ(list, (std::vector<std::string>{"keep", "", "a", "prof", "bookmarks", ".html"}));

    EXPECT_EQ(CommonTools::MakeFullPath("/w", "Quorrin", "ini"), "/w/Quorrin.ini");
    EXPECT_EQ(CommonTools::MakeFullPath("/w/", "a", ".url"), "/w/a.url");
    EXPECT_EQ(CommonTools::MakeFullPath("/w/", "a", ""), "/w/a");
}

TEST(CommonTools, GetAttributes) {
    vtltest::TempDir dir;
    DWORD attrs = 0;
    EXPECT_TRUE(CommonTools::GetAttributes(dir.path(), &attrs));
    EXPECT_TRUE(attrs & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(CommonTools::GetAttributes(dir.file("missing"), &attrs));
    vtltest::WriteFileBytes(dir.file("f"), "");
    EXPECT_TRUE(CommonTools::GetAttributes(dir.file("f"), &attrs));
    EXPECT_FALSE(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace
