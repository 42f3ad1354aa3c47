/*
 * Tests IniFileControl, which reads and writes typed values in one named section of an INI file.
 * It covers boolean, integer, string and colour reads with defaults, writes that append keys in
 * first-write order with CRLF endings, logging of failed writes, the IsValidURL check, and files
 * with stray carriage returns or a UTF-8 byte-order mark. Each test writes raw bytes into its own
 * WorkingFolder, so the exact form on disk can be compared.
 */
#include <gtest/gtest.h>

#include "IniFileControl.h"
#include "Log.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::WorkingFolder;
using vtltest::WriteFileBytes;

namespace {

// Only "1" reads as TRUE. A key that is present with any other text is FALSE whatever the default,
// and an absent key returns its default, with 2 normalised to TRUE. Integers take the leading
// digits ("12ab" is 12), read a word as 0, and use the default when the value is empty or absent.
// Key lookup ignores case, as "s" finds S.
TEST(IniFileControl, TypedReadsTable) {
    WorkingFolder dir;
    const std::string path = dir.file("FavoritesConfig.ini");
    WriteFileBytes(path,
                   "[CONFIG]\r\n"
                   "B_ONE=1\r\nB_TRUE=true\r\nB_TWO=2\r\nB_BLANK_ONE=\" 1\"\r\nB_EMPTY=\r\n"
                   "I_MIXED=12ab\r\nI_WORD=abc\r\nI_NEG=-3\r\nI_EMPTY=\r\n"
                   "S=some text\r\n");
    IniFileControl ini("CONFIG", path);

    struct BoolRow {
        const char* key;
        BOOL def;
        BOOL expected;
    } bools[] = {
        {"B_ONE", FALSE, TRUE}, {"B_TRUE", TRUE, FALSE},       {"B_TWO", TRUE, FALSE},
        {"B_BLANK_ONE", TRUE, FALSE},  {"B_EMPTY", TRUE, FALSE},  // present but empty: not "1"
        {"B_ABSENT", 2, TRUE},  {"B_ABSENT", FALSE, FALSE},
    };
    for (const auto& r : bools) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(ini.GetBool(r.key, r.def), r.expected);
    }

    struct IntRow {
        const char* key;
        int expected;
    } ints[] = {{"I_MIXED", 12}, {"I_WORD", 0}, {"I_NEG", -3}, {"I_EMPTY", 42}, {"I_ABSENT", 42}};
    for (const auto& r : ints) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(ini.GetInt(r.key, 42), r.expected);
    }

    EXPECT_EQ(ini.GetString("s", "def"), "some text");
    EXPECT_EQ(ini.GetString("ABSENT", "def"), "def");
    IniFileControl missing("CONFIG", dir.file("none.ini"));
    EXPECT_EQ(missing.GetString("S", "def"), "def");
    EXPECT_EQ(missing.GetInt("DEBUG", 3), 3);
}

// The first write creates the file with the section header, and each new key is appended after the
// last. A BOOL of 5 is written as 1, and a colour as its decimal parts joined by commas.
TEST(IniFileControl, WritesRoundTripInFirstWriteOrder) {
    WorkingFolder dir;
    const std::string path = dir.file("Quorrin.ini");
    IniFileControl ini("CONFIG", path);
    EXPECT_TRUE(ini.WriteInt("DEBUG", -12));
    EXPECT_TRUE(ini.WriteBool("AUTOCOLLECT", 5));
    EXPECT_TRUE(ini.WriteBool("TOPMOST01", FALSE));
    EXPECT_TRUE(ini.WriteString("WORKFOLDER", "/home/user/ファイル/"));
    EXPECT_TRUE(ini.WriteColor("COLOR", RGB(64, 128, 192)));
    EXPECT_EQ(ReadFileBytes(path),
              "[CONFIG]\r\nDEBUG=-12\r\nAUTOCOLLECT=1\r\nTOPMOST01=0\r\nWORKFOLDER=/home/user/ファイル/\r\n"
              "COLOR=64,128,192\r\n");
    EXPECT_EQ(ini.GetInt("DEBUG", 3), -12);
    EXPECT_EQ(ini.GetBool("AUTOCOLLECT", FALSE), TRUE);
    EXPECT_EQ(ini.GetString("WORKFOLDER", ""), "/home/user/ファイル/");
    EXPECT_EQ(ini.GetColor("COLOR", ""), static_cast<long>(RGB(64, 128, 192)));
}

// A value of more than 300 characters reads back whole, not cut to a fixed buffer.
TEST(IniFileControl, LongValueReadsWhole) {
    WorkingFolder dir;
    IniFileControl ini("CONFIG", dir.file("a.ini"));
    const std::string url = "http://www.example.com/" + std::string(300, 'x');
    ASSERT_TRUE(ini.WriteString("FAVORITES_URL01", url));
    EXPECT_EQ(ini.GetString("FAVORITES_URL01", ""), url);
}

// A colour needs three numbers and packs them as r + g * 256 + b * 65536, so "1, 2, 3" gives 1 +
// 512 + 196608 = 197121, with spaces allowed. Two parts, a word, or a present but empty value give
// -1. The default string is parsed only when the key is absent, so "255,0,0" gives 255.
TEST(IniFileControl, ColorTable) {
    WorkingFolder dir;
    const std::string path = dir.file("c.ini");
    WriteFileBytes(path, "[CONFIG]\r\nTWO=1,2\r\nEMPTY=\r\nSPACED=1, 2, 3\r\nWORD=red\r\n");
    IniFileControl ini("CONFIG", path);
    EXPECT_EQ(ini.GetColor("TWO", ""), -1);
    EXPECT_EQ(ini.GetColor("EMPTY", "1,2,3"), -1);  // present and empty
    EXPECT_EQ(ini.GetColor("ABSENT", ""), -1);
    EXPECT_EQ(ini.GetColor("ABSENT", "255,0,0"), 255);
    EXPECT_EQ(ini.GetColor("SPACED", ""), 1 + 2 * 256 + 3 * 65536);
    EXPECT_EQ(ini.GetColor("WORD", ""), -1);
}

TEST(IniFileControl, FailedWriteIsReportedAndLogged) {
    WorkingFolder dir;
    const unsigned saved = g_nLogLevel;
    // The level is set to 1 for the failing writes and restored before the log is read.
    SetLogLevel(1);
    IniFileControl ini("CONFIG", dir.file("no-such-folder/x.ini"));
    EXPECT_FALSE(ini.WriteString("KEY", "v"));
    EXPECT_FALSE(ini.WriteInt("KEY", 1));
    SetLogLevel(saved);
    const std::string log = ReadFileBytes(GetLogFileName());
    EXPECT_NE(log.find("IniFileControl::WriteString"), std::string::npos);
    EXPECT_NE(log.find("no-such-folder/x.ini"), std::string::npos);
}

// A URL needs an http or https scheme followed by more text. A trailing space is accepted, while a
// missing scheme, an empty remainder or any other scheme is refused.
TEST(IniFileControl, IsValidUrlForTheDialogsAndReaders) {
    struct Row {
        const char* url;
        BOOL valid;
    } rows[] = {
        {"http://www.example.com/index.html", TRUE},
        {"https://www.example.com/", TRUE},
        {"http://www.example.com/a.html ", TRUE},  // as the bookmark writer leaves it
        {"www.example.com/index.html", FALSE},
        {"http://", FALSE},
        {"news://host/", FALSE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.url);
        EXPECT_EQ(IsValidURL(r.url), r.valid);
    }
}

}  // namespace

namespace {

// Quorrin's INI file and Vantelo's settings go through the same reads.
TEST(IniFileControl, TypedReadsIgnoreStrayCarriageReturnsAndAByteOrderMark) {
    const std::string body[] = {
        "[CONFIG]\r\r\nDEBUG=4\r\r\nWORKFOLDER=/home/taro/out\r\r\nAUTOCOLLECT=1\r\r\n",
        "[CONFIG]\rDEBUG=4\rWORKFOLDER=/home/taro/out\rAUTOCOLLECT=1\r",
        "\xEF\xBB\xBF[CONFIG]\r\nDEBUG=4\r\nWORKFOLDER=/home/taro/out\r\nAUTOCOLLECT=1\r\n",
    };
    for (const std::string& bytes : body) {
        SCOPED_TRACE(bytes);
        // A fresh folder for each body keeps one case's file from affecting the next.
        WorkingFolder dir;
        const std::string path = dir.file("Quorrin.ini");
        WriteFileBytes(path, bytes);
        IniFileControl ini("CONFIG", path);
        EXPECT_EQ(ini.GetInt("DEBUG", 3), 4);
        EXPECT_EQ(ini.GetString("WORKFOLDER", ""), "/home/taro/out");
        EXPECT_EQ(ini.GetBool("AUTOCOLLECT", 0), 1);
    }
}

// A file that begins with a UTF-8 byte-order mark is UTF-8: its values read
// in Shift_JIS, and the next write leaves the whole file in Shift_JIS.
TEST(IniFileControl, AFileWithAUtf8ByteOrderMarkReadsAsUtf8) {
    WorkingFolder dir;
    const std::string path = dir.file("FavoritesConfig.ini");
    WriteFileBytes(path, "\xEF\xBB\xBF[CONFIG]\r\nFAVORITES_TITLE01=" + plat::SjisToUtf8("予定表") +
                             "\r\nGENRE_NAME01=" + plat::SjisToUtf8("ｺﾞﾙﾌ①") + "\r\n[" +
                             plat::SjisToUtf8("日本語") + "]\r\nKEY=1\r\n");
    IniFileControl ini("CONFIG", path);
    EXPECT_EQ(ini.GetString("FAVORITES_TITLE01", ""), "予定表");
    EXPECT_EQ(ini.GetString("GENRE_NAME01", ""), "ｺﾞﾙﾌ①");
    // A section name stored in UTF-8 is found by its Shift_JIS name.
    EXPECT_EQ(IniFileControl("日本語", path).GetInt("KEY", 0), 1);
    ASSERT_TRUE(ini.WriteInt("DEBUG", 4));
    // The write rewrites the whole file in Shift_JIS without the mark, and inserts the new key at
    // the end of its own section, before the following one.
    EXPECT_EQ(ReadFileBytes(path),
              "[CONFIG]\r\nFAVORITES_TITLE01=予定表\r\nGENRE_NAME01=ｺﾞﾙﾌ①\r\nDEBUG=4\r\n[日本語]\r\nKEY=1\r\n");

    // Without the mark the bytes are Shift_JIS as always, also where they
    // would pass for UTF-8; after a mark, bytes that are no UTF-8 are kept.
    WriteFileBytes(path, "[CONFIG]\r\nA=" + plat::SjisToUtf8("予定表") + "\r\n");
    // Without the mark the bytes come back unchanged, although they are valid UTF-8.
    EXPECT_EQ(ini.GetString("A", ""), plat::SjisToUtf8("予定表"));
    WriteFileBytes(path, "\xEF\xBB\xBF[CONFIG]\r\nA=予定表\r\n");
    EXPECT_EQ(ini.GetString("A", ""), "予定表");
}

}  // namespace
