/*
 * Tests a file class that maps a file into memory. It splits lines either at CR LF only or at any
 * line end, and it appends bytes into a writable mapping. Each test opens a file in a fresh
 * working folder and then attaches a mapping. After that it reads or appends, and may detach or
 * close; the calls must come in that order. Failure cases check what happens after a failed open,
 * with an empty file, or with a file cut by another program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Log.h"
#include "VTLMapFile.h"
#include "platform/files.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::WorkingFolder;
using vtltest::WriteFileBytes;

namespace {

// Open and then Attach must both succeed before any line is read; either failure returns an empty
// list. Lines are collected until ReadLine returns false.
std::vector<std::string> ReadAllLines(const std::string& path, BOOL anyLineEnd = FALSE) {
    VTLMapFile file;
    std::vector<std::string> lines;
    if (!file.Open(path, plat::File::modeRead)) return lines;
    if (!file.Attach("FavoritesFile", file.GetFileLength())) return lines;
    std::string line;
    while (file.ReadLine(line, anyLineEnd)) lines.push_back(line);
    return lines;
}

// By default only CR LF ends a line: a lone LF or a final lone CR stays inside the line. A NUL
// byte ends both the line and all further reading.
TEST(VTLMapFile, ReadLineTable) {
    struct Row {
        std::string name;
        std::string content;
        std::vector<std::string> lines;
    } rows[] = {
        {"three CR LF lines", "a\r\nb\r\nc\r\n", {"a", "b", "c"}},
        {"last line without CR LF", "a\r\nbc", {"a", "bc"}},
        {"empty line", "\r\nx\r\n", {"", "x"}},
        {"LF alone is no line end", "a\nb\n", {"a\nb\n"}},
        {"NUL ends the line and the file", std::string("ab\0cd\r\nef\r\n", 11), {"ab"}},
        {"lone CR at the end", "a\r", {"a\r"}},
        {"Shift_JIS text", "日本語\r\n表示\r\n", {"日本語", "表示"}},
    };
    WorkingFolder folder;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = folder.file("lines.txt");
        WriteFileBytes(path, r.content);
        EXPECT_EQ(ReadAllLines(path), r.lines);
    }
}

// With anyLineEnd set, CR LF, LF and a lone CR each end one line. LF followed by CR counts as two
// line ends, so "a\n\rb" gives "a", "" and "b".
TEST(VTLMapFile, ReadLineAtAnyLineEndTable) {
    struct Row {
        std::string name;
        std::string content;
        std::vector<std::string> lines;
    } rows[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"mixed, empty lines kept", "a\r\n\nb\r\rc\n\r\nd", {"a", "", "b", "", "c", "", "d"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"NUL ends the line and the file", std::string("ab\0cd\nef\n", 9), {"ab"}},
    };
    WorkingFolder folder;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = folder.file("lines.txt");
        WriteFileBytes(path, r.content);
        EXPECT_EQ(ReadAllLines(path, TRUE), r.lines);
    }
}

TEST(VTLMapFile, AfterTheLastLineReadingStaysAtTheEnd) {
    WorkingFolder folder;
    WriteFileBytes(folder.file("x.txt"), "only");
    VTLMapFile file;
    ASSERT_TRUE(file.Open(folder.file("x.txt"), plat::File::modeRead));
    ASSERT_TRUE(file.AttachFile());
    std::string line;
    EXPECT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "only");
    // Once the end is reached, ReadLine keeps returning false instead of starting over.
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_FALSE(file.ReadLine(line));
}

TEST(VTLMapFile, MissingFileFailsWithTheLogLine) {
    WorkingFolder folder;
    VTLMapFile file;
    EXPECT_FALSE(file.Open(folder.file("nothing.db"), plat::File::modeRead));
    EXPECT_NE(ReadFileBytes(GetLogFileName()).find("VTLMapFile::Open ファイルが存在しません。"), std::string::npos);
    // Nothing is open: no mapping, no lines, no pointer.
    EXPECT_FALSE(file.Attach("FavoritesFile", 10));
    std::string line;
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_EQ(file.GetPointer(0), nullptr);
    EXPECT_EQ(file.GetFileLength(), 0u);
}

TEST(VTLMapFile, AnEmptyFileCannotBeMapped) {
    WorkingFolder folder;
    WriteFileBytes(folder.file("empty.db"), "");
    VTLMapFile file;
    ASSERT_TRUE(file.Open(folder.file("empty.db"), plat::File::modeRead));
    // A length of 0 from an empty file cannot be mapped, so Attach fails and no line is read.
    EXPECT_FALSE(file.Attach("FavoritesFile", file.GetFileLength()));
    std::string line;
    EXPECT_FALSE(file.ReadLine(line));
}

TEST(VTLMapFile, AppendNeverFillsTheLastByte) {
    WorkingFolder folder;
    const std::string path = folder.file("map.dmp");
    VTLMapFile file;
    ASSERT_TRUE(file.Open(path, plat::File::modeCreate | plat::File::modeReadWrite));
    // A writable mapping larger than the file grows the file to the mapping's size.
    ASSERT_TRUE(file.Attach(path, 100));
    EXPECT_EQ(file.GetFileLength(), 100u);  // the mapping grew the file
    EXPECT_EQ(file.GetMapSize(), 100u);
    const std::string hundred(100, 'x');
    // Append succeeds only while the data stays below the map size: 100 bytes into 100 fails, 99
    // fits, and then 1 more fails. A failed Append leaves the data length unchanged.
    EXPECT_FALSE(file.Append(hundred.data(), 100));
    EXPECT_EQ(file.GetDataLength(), 0u);
    EXPECT_TRUE(file.Append(hundred.data(), 99));
    EXPECT_FALSE(file.Append("y", 1));
    EXPECT_EQ(file.GetDataLength(), 99u);

    // GetPointer returns null past the map. An offset of all ones returns the start of the map.
    EXPECT_EQ(file.GetPointer(100), nullptr);
    EXPECT_EQ(file.GetPointer(static_cast<DWORD>(-1)), file.GetPointer(0));
    ASSERT_NE(file.GetPointer(99), nullptr);
    EXPECT_EQ(file.GetPointer(99), file.GetPointer(0) + 99);
}

TEST(VTLMapFile, AppendedBytesReachTheFileAndDetachedFilesMapAgain) {
    WorkingFolder folder;
    const std::string path = folder.file("map.dmp");
    VTLMapFile file;
    ASSERT_TRUE(file.Open(path, plat::File::modeCreate | plat::File::modeReadWrite));
    ASSERT_TRUE(file.Attach(path, 64));
    ASSERT_TRUE(file.Append("hello", 5));
    // Detach succeeds only while something is mapped; the appended bytes are then in the file,
    // followed by a NUL.
    EXPECT_TRUE(file.Detach());
    EXPECT_FALSE(file.Detach());  // nothing mapped any more
    const std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(0, 6), std::string("hello\0", 6));
    // The next access maps the whole file again.
    ASSERT_NE(file.GetPointer(0), nullptr);
    EXPECT_EQ(std::string(file.GetPointer(0), 5), "hello");
    EXPECT_EQ(file.GetDataLength(), 5u);
}

// The file holds an 8192-byte line, then "last". The view is taken while the file is whole.
TEST(VTLMapFile, ReadOnlyViewSurvivesAFileCutByAnotherProgram) {
    WorkingFolder folder;
    const std::string path = folder.file("urldb.db");
    WriteFileBytes(path, std::string(8192, 'a') + "\r\nlast\r\n");
    VTLMapFile file;
    ASSERT_TRUE(file.Open(path, plat::File::modeRead));
    ASSERT_TRUE(file.AttachFile());
    std::string line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line.size(), 8192u);
    // Another program empties the file: a mapped view would now raise SIGBUS
    // on its first touch of the lost pages.
    WriteFileBytes(path, "");
    // The old bytes are still readable through the view after the cut, yet the next ReadLine
    // returns false instead of yielding "last".
    ASSERT_NE(file.GetPointer(0), nullptr);
    EXPECT_EQ(file.GetPointer(0)[8192], '\r');
    EXPECT_FALSE(file.ReadLine(line));
    // Nor does a read-only view take appended bytes.
    EXPECT_FALSE(file.Append("z", 1));
}

TEST(VTLMapFile, AReadOnlyMappingCannotBeLargerThanTheFile) {
    WorkingFolder folder;
    WriteFileBytes(folder.file("a.txt"), "abc");
    VTLMapFile file;
    ASSERT_TRUE(file.Open(folder.file("a.txt"), plat::File::modeRead));
    // A read-only file cannot take a mapping longer than itself, and the failed Attach leaves the
    // file unchanged. A length of 0 maps exactly the file's own 3 bytes.
    EXPECT_FALSE(file.Attach("FavoritesFile", 100));
    EXPECT_EQ(ReadFileBytes(folder.file("a.txt")), "abc");
    EXPECT_TRUE(file.Attach("FavoritesFile", 0));  // the file's own length
    EXPECT_EQ(file.GetMapSize(), 3u);
}

TEST(VTLMapFile, CloseFileResetsEverything) {
    WorkingFolder folder;
    const std::string path = folder.file("map.dmp");
    VTLMapFile file;
    ASSERT_TRUE(file.Open(path, plat::File::modeCreate | plat::File::modeReadWrite));
    ASSERT_TRUE(file.Attach(path, 32));
    ASSERT_TRUE(file.Append("abc", 3));
    // CloseFile zeroes the map size, the data length and the file length. Append then fails until
    // a new Open and Attach.
    file.CloseFile();
    EXPECT_EQ(file.GetMapSize(), 0u);
    EXPECT_EQ(file.GetDataLength(), 0u);
    EXPECT_EQ(file.GetFileLength(), 0u);
    EXPECT_FALSE(file.Append("abc", 3));
}

}  // namespace
