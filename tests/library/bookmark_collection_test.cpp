/*
 * Exercises the bookmark model: VTLInfo entries that keep a URL, title, folder path, level, order
 * and a time with its text form; BookmarkCollection lists that hold such entries and carry a type
 * code and proxy and profile fields; and the Browser base that holds collections. Entries are made
 * with new and handed to AddEntry. They are then walked with GetHeadPosition and GetNext, which
 * returns null and leaves the position null once past the end.
 */
#include <gtest/gtest.h>

#include "BookmarkCollection.h"
#include "Browser.h"
#include "VTLInfo.h"
#include "platform/clock.h"

namespace {

// A default-made entry has zero level, order and time and an empty time text. The copy below must
// carry every field and give the same text.
TEST(VTLInfo, NewEntryIsZeroedAndCopyRebuildsTheTimeText) {
    VTLInfo fresh;
    EXPECT_EQ(fresh.GetLevel(), 0);
    EXPECT_EQ(fresh.GetOrder(), 0);
    EXPECT_EQ(fresh.GetTime(), 0);
    EXPECT_EQ(fresh.GetTimeText(), "");

    VTLInfo e;
    e.SetURL("http://a/");
    e.SetTitle("t");
    e.SetFolderPath("f\\t");
    e.SetParentFolder("f");
    e.SetLevel(3);
    e.SetOrder(7);
    // After 2038: the time must survive in 64 bits.
    std::tm tm{};
    // std::tm counts years from 1900 and months from zero, so 140 and 0 mean January 2040. The
    // text below is year/month/day hour:minute:second.
    tm.tm_year = 2040 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 3;
    tm.tm_min = 4;
    tm.tm_sec = 5;
    // The value -1 leaves daylight saving to be worked out for the local zone, so the same
    // wall-clock time comes back in the text.
    tm.tm_isdst = -1;
    const std::time_t t = plat::MakeLocalTime(tm);
    e.SetTime(t);
    EXPECT_EQ(e.GetTimeText(), "2040/01/02 03:04:05");

    VTLInfo copy(e);
    EXPECT_EQ(copy.GetURL(), "http://a/");
    EXPECT_EQ(copy.GetTitle(), "t");
    EXPECT_EQ(copy.GetFolderPath(), "f\\t");
    EXPECT_EQ(copy.GetParentFolder(), "f");
    EXPECT_EQ(copy.GetLevel(), 3);
    EXPECT_EQ(copy.GetOrder(), 7);
    EXPECT_EQ(copy.GetTime(), t);
    EXPECT_EQ(copy.GetTimeText(), "2040/01/02 03:04:05");
}

// Codes 1 to 5 map to names, while 0 and 6 give an empty name on a fresh collection.
TEST(BookmarkCollection, TypesAndTheirNames) {
    struct Row {
        int type;
        const char* name;
    } rows[] = {{0, ""}, {1, "I.E."}, {2, "NNv4"}, {3, "NNv6"}, {4, "NNv7"}, {5, "Opera6"}, {6, ""}};
    for (const Row& r : rows) {
        BookmarkCollection c;
        c.SetType(r.type);
        EXPECT_EQ(c.GetType(), r.type);
        EXPECT_EQ(c.GetTypeName(), r.name);
    }
    BookmarkCollection c;
    c.SetType(5);
    c.SetType(9);  // an unknown code keeps the name it had
    EXPECT_EQ(c.GetType(), 9);
    EXPECT_EQ(c.GetTypeName(), "Opera6");
}

TEST(BookmarkCollection, WalkCountAndCountText) {
    BookmarkCollection c;
    // The count is right-aligned in five places: 0 becomes four blanks and a digit, while 123456
    // below needs six places and keeps them all.
    EXPECT_EQ(c.GetCountText(), "    0");
    BOOKMARKPOS pos = c.GetHeadPosition();
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(c.GetNext(pos), nullptr);
    EXPECT_EQ(pos, nullptr);

    // A null entry is refused and adds nothing to the count.
    EXPECT_FALSE(c.AddEntry(nullptr));
    for (int i = 0; i < 3; ++i) {
        VTLInfo* e = new VTLInfo;
        e->SetOrder(i);
        EXPECT_TRUE(c.AddEntry(e));
    }
    std::vector<int> seen;
    pos = c.GetHeadPosition();
    while (VTLInfo* e = c.GetNext(pos)) seen.push_back(e->GetOrder());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(c.GetCountText(), "    3");

    c.RemoveAllEntries();
    EXPECT_EQ(c.GetCount(), 0);
    for (int i = 0; i < 123456; ++i) c.AddEntry(new VTLInfo);
    EXPECT_EQ(c.GetCountText(), "123456");
}

TEST(BookmarkCollection, ProxyAndProfileFields) {
    BookmarkCollection c;
    c.SetProxy("proxy", "8080", "<local>");
    std::string s, p, b;
    c.GetProxy(s, p, b);
    EXPECT_EQ(s + "|" + p + "|" + b, "proxy|8080|<local>");
    c.SetFavoritesPath("/f");
    c.SetProfileName("taro");
    EXPECT_EQ(c.GetFavoritesPath(), "/f");
    EXPECT_EQ(c.GetProfileName(), "taro");
}

// Load and Save on the base class read and write nothing and return 0. The cancel flag and the
// program path are plain stored values.
TEST(Browser, GetAtBoundsAndOwnership) {
    // Deleting through the base pointer must reach every collection and entry
    // (the sanitizer build reports a leak otherwise).
    Browser* browser = new Browser;
    EXPECT_EQ(browser->GetAt(0), nullptr);
    for (int i = 0; i < 2; ++i) {
        BookmarkCollection* c = new BookmarkCollection;
        c->AddEntry(new VTLInfo);
        browser->Add(c);
    }
    EXPECT_EQ(browser->GetCount(), 2);
    EXPECT_EQ(browser->GetAt(-1), nullptr);
    EXPECT_EQ(browser->GetAt(2), nullptr);
    EXPECT_NE(browser->GetAt(1), nullptr);
    EXPECT_EQ(browser->Load("x", browser->GetAt(0)), 0);
    EXPECT_EQ(browser->Save("x", browser->GetAt(0)), 0);
    EXPECT_EQ(browser->IsCancelled(), 0);
    browser->SetCancel(1);
    EXPECT_EQ(browser->IsCancelled(), 1);
    browser->SetPath("/usr/bin/x");
    EXPECT_EQ(browser->GetPath(), "/usr/bin/x");
    delete browser;
}

}  // namespace
