/*
 * Tests ListFolderItems and ResolvePath. The listing returns every entry, dot-names included,
 * sorted by name, and it flags links without following them. A link counts as a file only when it
 * points at a regular file; a link to a folder or to nothing is kOther. ResolvePath follows links
 * and folds . and trailing slashes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/files.h"
#include "support/TestSupport.h"

namespace {

TEST(FolderWalk, ListsEveryItemSortedWithoutFollowingLinks) {
    vtltest::TempDir dir;
    ASSERT_TRUE(plat::MakeDirectories(dir.file("b-folder")));
    vtltest::WriteFileBytes(dir.file("a.url"), "x");
    vtltest::WriteFileBytes(dir.file(".hidden"), "x");
    vtltest::WriteFileBytes(dir.file("日本.url"), "x");
    // Link targets are relative to the folder. loop points at the folder itself, so a walk that
    // followed it would never end.
    ASSERT_EQ(::symlink(".", (dir.path() + "loop").c_str()), 0);
    ASSERT_EQ(::symlink("a.url", (dir.path() + "link.url").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (dir.path() + "dangling").c_str()), 0);

    std::vector<plat::FolderItem> items;
    ASSERT_TRUE(plat::ListFolderItems(dir.path(), &items));
    // The expected order is byte order: the leading dot sorts first, and the Japanese name, whose
    // bytes lie above 0x7F, sorts last.
    struct Expect {
        std::string name;
        plat::FolderItem::Kind kind;
        bool link;
    } expected[] = {
        {".hidden", plat::FolderItem::kFile, false},
        {"a.url", plat::FolderItem::kFile, false},
        {"b-folder", plat::FolderItem::kDirectory, false},
        {"dangling", plat::FolderItem::kOther, true},
        {"link.url", plat::FolderItem::kFile, true},
        {"loop", plat::FolderItem::kOther, true},
        {"日本.url", plat::FolderItem::kFile, false},
    };
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].kind, expected[i].kind);
        EXPECT_EQ(items[i].isLink, expected[i].link);
    }
    // On failure the vector is emptied, not left holding the previous listing.
    EXPECT_FALSE(plat::ListFolderItems(dir.file("none"), &items));
    EXPECT_TRUE(items.empty());
}

TEST(FolderWalk, ResolvePathFollowsLinks) {
    vtltest::TempDir dir;
    ASSERT_TRUE(plat::MakeDirectories(dir.file("real/sub")));
    ASSERT_EQ(::symlink("real", (dir.path() + "alias").c_str()), 0);
    std::string a, b;
    ASSERT_TRUE(plat::ResolvePath(dir.file("alias/sub"), &a));
    ASSERT_TRUE(plat::ResolvePath(dir.file("real/./sub/"), &b));
    EXPECT_EQ(a, b);
    // The link and the spelling with . and a trailing slash resolve to one string without a
    // trailing slash.
    EXPECT_NE(a.back(), '/');
    EXPECT_FALSE(plat::ResolvePath(dir.file("none"), &a));
}

}  // namespace
