/*
 * Tests the INI reader and writer. ReadIniValue and WriteIniValue work on a file by path, while
 * IniDocument parses text with Parse, answers lookups with Get, changes a value with Set and gives
 * the text back with Serialize. Section and key names match without regard to ASCII case, and the
 * first matching section and key win. Writes keep every unrelated line and end each line with CR
 * LF. A write the format cannot hold is refused with EINVAL and leaves the file as it was, and so
 * is a write to a file that cannot be read. ParseIniInt turns value text into an int, with a
 * default for empty text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::TempDir;
using vtltest::WriteFileBytes;

namespace {

// Each row names a section and key to look up in the fixture, with the expected result and value;
// section spellings differ only in case, so every spelling must reach the same section.
TEST(Ini, ReadsTheHandWrittenFixture) {
    const std::string path = vtltest::FixturePath("enc/sample.ini");
    struct Row {
        const char* section;
        const char* key;
        bool found;
        std::string value;
    } rows[] = {
        {"CONFIG", "mixed key", true, "spaced value"},        // case and blanks around names and values
        {"config", "QUOTED", true, "  keep inner blanks  "},  // one pair of quotes removed, inner blanks kept
        {"Config", "SINGLE", true, "x"},
        {"CONFIG", "HALF", true, "\"open"},                   // a lone quote stays
        {"CONFIG", "EMPTY", true, ""},
        {"CONFIG", "NUM", true, "12ab"},                      // LF-only line among CR LF lines
        {"CONFIG", "JAPANESE", true, "テスト"},
        {"CONFIG", "; a comment", false, ""},
        {"CONFIG", "KEY", false, ""},                          // belongs to another section
        {"Other", "key", true, "other value"},
        {"user prefs", "HOT LIST FILE VER2", true, "C:\\opera\\opera6.adr"},
        {"Missing", "KEY", false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.section) + "/" + r.key);
        // The value is compared only for rows marked found, so the seed text only shows when a
        // miss writes into the output.
        std::string value = "unchanged";
        EXPECT_EQ(plat::ReadIniValue(path, r.section, r.key, &value), r.found);
        if (r.found) {
            EXPECT_EQ(value, r.value);
        }
    }
    std::string value;
    TempDir dir;
    // A file that does not exist reads as "not found", like a missing key.
    EXPECT_FALSE(plat::ReadIniValue(dir.file("none.ini"), "CONFIG", "KEY", &value));
}

TEST(Ini, FirstSectionAndFirstKeyWin) {
    plat::IniDocument doc;
    // "[a]" is the same section as "[A]" because names match without regard to case, and only the
    // first copy counts, so K reads 1 and J, which exists only in the second copy, is not found.
    doc.Parse("[A]\nK=1\nK=2\n[a]\nK=3\nJ=4\n");
    std::string v;
    ASSERT_TRUE(doc.Get("A", "K", &v));
    EXPECT_EQ(v, "1");
    EXPECT_FALSE(doc.Get("A", "J", &v));
}

TEST(Ini, DoubleByteNamesCompareExactly) {
    // 0x83 0x41 (ア) and 0x83 0x61 (ャ) differ only in an ASCII-looking
    // second byte, which must not be folded.
    EXPECT_FALSE(plat::IniNameEqual("\x83\x41", "\x83\x61"));
    // ASCII letters fold ("ab" matches "AB") while the double-byte pair after them must still
    // match byte for byte.
    EXPECT_TRUE(plat::IniNameEqual("ab\x83\x41", "AB\x83\x41"));
    // A section name ending in a second byte 0x5D (the "]" byte).
    plat::IniDocument doc;
    // The parser has to take 0x5D as the second byte of a two-byte character here, not as the "]"
    // that closes the section name.
    doc.Parse("[\x81\x5D]\nK=v\n");
    std::string v;
    EXPECT_TRUE(doc.Get("\x81\x5D", "K", &v));
}

TEST(Ini, WritesKeepEveryOtherLineAndWriteCrLf) {
    TempDir dir;
    const std::string path = dir.file("t.ini");
    WriteFileBytes(path,
                   "; header comment\n"
                   "[CONFIG]\n"
                   "Hand = written by hand\n"
                   "KEEP=1\n"
                   "\n"
                   "[NEXT]\n"
                   "X=y\n");
    ASSERT_TRUE(plat::WriteIniValue(path, "config", "keep", "2"));  // replaced where it stands, spelling kept
    ASSERT_TRUE(plat::WriteIniValue(path, "CONFIG", "NEW1", "a"));  // appended at the end of its section
    ASSERT_TRUE(plat::WriteIniValue(path, "CONFIG", "NEW2", "b"));
    ASSERT_TRUE(plat::WriteIniValue(path, "THIRD", "Z", "z"));      // new section at the end
    // NEW1 and NEW2 land after the last key of CONFIG, before the blank line that ends it, and the
    // hand-written spacing of "Hand" survives the rewrite.
    EXPECT_EQ(ReadFileBytes(path),
              "; header comment\r\n"
              "[CONFIG]\r\n"
              "Hand = written by hand\r\n"
              "KEEP=2\r\n"
              "NEW1=a\r\n"
              "NEW2=b\r\n"
              "\r\n"
              "[NEXT]\r\n"
              "X=y\r\n"
              "[THIRD]\r\n"
              "Z=z\r\n");
}

TEST(Ini, WriteCreatesTheFileAndOrderFollowsFirstWrites) {
    TempDir dir;
    const std::string path = dir.file("new.ini");
    // A is written twice, and the second write replaces the value in place, so the order stays B,
    // A, C, as the first writes left it.
    for (const char* key : {"B", "A", "C", "A"}) ASSERT_TRUE(plat::WriteIniValue(path, "CONFIG", key, key));
    EXPECT_EQ(ReadFileBytes(path), "[CONFIG]\r\nB=B\r\nA=A\r\nC=C\r\n");
    // The listing must hold only new.ini, so no helper file survives the writes.
    EXPECT_FALSE(plat::PathExists(path + ".tmp"));
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir.path(), "*", plat::kListAll, &entries));
    EXPECT_EQ(entries.size(), 1u);  // no temporary file left behind
}

TEST(Ini, LongValuesAndHighBytesRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("long.ini");
    // Each pass adds three bytes, a double-byte character and "x"; from 19 bytes it takes 194
    // passes to reach 601 bytes, well past a short line buffer.
    std::string value = "http://example.com/";
    while (value.size() < 600) value += "\x83\x65x";
    ASSERT_TRUE(plat::WriteIniValue(path, "CONFIG", "URL", value));
    std::string read;
    ASSERT_TRUE(plat::ReadIniValue(path, "CONFIG", "URL", &read));
    EXPECT_EQ(read, value);
}

TEST(Ini, RefusesWhatTheFormatCannotHold) {
    TempDir dir;
    const std::string path = dir.file("r.ini");
    ASSERT_TRUE(plat::WriteIniValue(path, "CONFIG", "OK", "1"));
    const std::string before = ReadFileBytes(path);
    struct Row {
        const char* section;
        const char* key;
        const char* value;
    } rows[] = {
        {"CONFIG", "K", "two\r\nlines"}, {"CONFIG", "K", "lf\n[EVIL]"}, {"CONFIG", "", "v"},
        {"CONFIG", "A=B", "v"},          {"CONFIG", ";K", "v"},         {"CON]FIG", "K", "v"},
        {"CONFIG\n", "K", "v"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_FALSE(plat::WriteIniValue(path, r.section, r.key, r.value));
        EXPECT_EQ(plat::GetLastError(), EINVAL);
    }
    // None of the refused writes may have touched the file.
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(Ini, UnreadableFileIsNeverReplaced) {
    // Root passes mode checks, so the write-only mode below would not stop it from reading the
    // file.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    const std::string path = dir.file("locked.ini");
    WriteFileBytes(path, "[CONFIG]\r\nA=1\r\n");
    // With mode 0200 the file cannot be read, so the write must fail rather than rebuild the file
    // from nothing and lose A=1.
    ASSERT_TRUE(plat::SetFileMode(path, 0200));
    EXPECT_FALSE(plat::WriteIniValue(path, "CONFIG", "B", "2"));
    ASSERT_TRUE(plat::SetFileMode(path, 0600));
    EXPECT_EQ(ReadFileBytes(path), "[CONFIG]\r\nA=1\r\n");
}

TEST(Ini, WriteKeepsTheFilePermissions) {
    TempDir dir;
    const std::string path = dir.file("p.ini");
    WriteFileBytes(path, "[CONFIG]\r\n");
    ASSERT_TRUE(plat::SetFileMode(path, 0600));
    ASSERT_TRUE(plat::WriteIniValue(path, "CONFIG", "PASSWORD", "x"));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Rewriting the file must leave its 0600 mode as it was.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Ini, WriteIntoAMissingFolderFails) {
    TempDir dir;
    EXPECT_FALSE(plat::WriteIniValue(dir.file("no/such/x.ini"), "CONFIG", "A", "1"));
    // Only a nonzero error is required here, not a particular code.
    EXPECT_NE(plat::GetLastError(), 0);
}

TEST(Ini, IntegerReadingTable) {
    struct Row {
        const char* text;
        int expected;
    } rows[] = {
        {"12", 12}, {"12ab", 12}, {"abc", 0}, {"-7", -7}, {"+5", 5}, {" 3", 3}, {"-", 0},
        {"", 99},  // empty: the default
        {"4294967295", -1},  // wraps like the 32-bit reading
        {"0x10", 0},
    };
    // Leading blanks and a sign are read, and reading stops at the first non-digit. "-" alone and
    // "abc" give 0, and only empty text gives the default. "0x10" stops at the "x" after its 0.
    // 4294967295 gives -1 as a 32-bit wrap.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(plat::ParseIniInt(r.text, 99), r.expected);
    }
}

}  // namespace

namespace {

// Files that passed through other tools: each must read as the user wrote it.
TEST(Ini, LineEndsAndByteOrderMarkAsTheUserWroteThem) {
    // Every row spells the same three keys in two sections, differing only in line ends, stray CR
    // before blanks and tabs, and one or two byte-order marks in front.
    struct Row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"CR LF", "[CONFIG]\r\nA=1\r\nB=two words\r\n[Other]\r\nA=x\r\n"},
        {"LF", "[CONFIG]\nA=1\nB=two words\n[Other]\nA=x\n"},
        {"CR CR LF", "[CONFIG]\r\r\nA=1\r\r\nB=two words\r\r\n[Other]\r\r\nA=x\r\r\n"},
        {"CR only", "[CONFIG]\rA=1\rB=two words\r[Other]\rA=x\r"},
        {"CR only, blank lines", "\r[CONFIG]\r\rA=1\r\rB=two words\r\r[Other]\rA=x"},
        {"byte-order mark", "\xEF\xBB\xBF[CONFIG]\r\nA=1\r\nB=two words\r\n[Other]\r\nA=x\r\n"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[CONFIG]\r\nA=1\r\nB=two words\r\n[Other]\r\nA=x\r\n"},
        {"byte-order mark, CR CR LF", "\xEF\xBB\xBF[CONFIG]\r\r\nA=1\r\r\nB=two words\r\r\n[Other]\r\r\nA=x"},
        {"CR before a blank", "[CONFIG]\r\nA=1\r \r\nB=two words\t\r\r\n[Other]\r\nA=x\r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        plat::IniDocument doc;
        doc.Parse(r.bytes);
        std::string v;
        EXPECT_TRUE(doc.Get("CONFIG", "A", &v));
        EXPECT_EQ(v, "1");
        EXPECT_TRUE(doc.Get("CONFIG", "B", &v));
        EXPECT_EQ(v, "two words");
        EXPECT_TRUE(doc.Get("Other", "A", &v));
        EXPECT_EQ(v, "x");
        // A write changes the key in place: one section, CR LF, no mark.
        ASSERT_TRUE(doc.Set("CONFIG", "A", "0"));
        ASSERT_TRUE(doc.Set("CONFIG", "C", "new"));
        const std::string out = doc.Serialize();
        // The first and last "[CONFIG]" sit at the same place, so the section was not written out
        // a second time.
        EXPECT_EQ(out.find("[CONFIG]"), out.rfind("[CONFIG]"));
        plat::IniDocument again;
        again.Parse(out);
        EXPECT_TRUE(again.Get("CONFIG", "A", &v));
        EXPECT_EQ(v, "0");
        EXPECT_TRUE(again.Get("CONFIG", "C", &v));
        EXPECT_EQ(v, "new");
        // Serialize writes plain CR LF, with no doubled CR and no byte-order mark, whatever the
        // input used.
        EXPECT_EQ(out.find("\r\r"), std::string::npos);
        EXPECT_EQ(out.find("\xEF\xBB\xBF"), std::string::npos);
    }
}

TEST(Ini, AWriteIntoAFileWithAByteOrderMarkKeepsOneSection) {
    TempDir dir;
    const std::string path = dir.file("x.ini");
    WriteFileBytes(path, "\xEF\xBB\xBF[CONFIG]\r\nKEY=old\r\n");
    ASSERT_TRUE(plat::WriteIniValue(path, "CONFIG", "KEY", "new"));
    // The mark is dropped on write, and the existing section is reused rather than a second one
    // being added.
    EXPECT_EQ(ReadFileBytes(path), "[CONFIG]\r\nKEY=new\r\n");
}

}  // namespace
