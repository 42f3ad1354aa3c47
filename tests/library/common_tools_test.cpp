#include <gtest/gtest.h>

#include "CommonTools.h"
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
