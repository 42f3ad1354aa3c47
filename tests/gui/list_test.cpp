/*
 * Drives the Qt-backed list, tree and animation controls inside a real modal dialog and checks
 * that they answer like their Win32 counterparts. ListTemplate lays out one dialog holding all
 * three controls, Recording keeps every notification the dialog receives, and InDialog runs a test
 * body from inside the dialog's event loop and then closes it. Each test clears the recorded notes
 * right before the action it checks, so setup notes do not count. The first test checks the text
 * and COLORREF conversions on their own, with no dialog.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/gui/dialog.h"
#include "platform/gui/qt_text.h"

using namespace plat::gui;

namespace {

// Only the list takes the caller's style; the tree always gets kShowSelAlways and the animation no
// style, so each test chooses just the list's behaviour.
DialogTemplate ListTemplate(DWORD listStyle) {
    DialogTemplate t;
    t.id = 1332;
    t.cx = 300;
    t.cy = 200;
    t.controls = {
        {1142, ControlKind::ListView, "", 5, 5, 280, 120, listStyle},
        {1230, ControlKind::TreeView, "", 5, 130, 120, 60, kShowSelAlways},
        {1002, ControlKind::Animation, "", 200, 140, 20, 20, 0},
    };
    return t;
}

// Appends notes in arrival order and never trims them, so checks on notes.back() or on an index
// depend on what happened last.
struct Recording : Dialog {
    using Dialog::Dialog;
    std::vector<Notification> notes;
    void OnNotify(const Notification& n) override { notes.push_back(n); }
};

// The zero-delay timer fires only once DoModal's loop is running, so fn sees created controls, and
// EndDialog then lets DoModal return. A failed ASSERT inside fn only leaves fn, so the dialog
// still closes. The references stay valid because DoModal blocks until then.
void InDialog(Recording& dialog, const std::function<void()>& fn) {
    QTimer::singleShot(0, [&] {
        fn();
        dialog.EndDialog(IDOK);
    });
    dialog.DoModal();
}

TEST(ConversionBorder, TextAndColourCrossBothWays) {
    EXPECT_EQ(ToQ("お気に入り"), QString::fromUtf8("\xE3\x81\x8A\xE6\xB0\x97\xE3\x81\xAB\xE5\x85\xA5\xE3\x82\x8A"));
    EXPECT_EQ(FromQ(QString::fromUtf8("\xEF\xBD\xB1\\~")), "ｱ\\~");  // code page 932 keeps 0x5C and 0x7E
    std::string sjis;
    EXPECT_FALSE(FromQStrict(QString::fromUtf8("caf\xC3\xA9"), &sjis));
    EXPECT_EQ(SjisLength(QString::fromUtf8("a\xE3\x81\x82\xEF\xBD\xB1")), 4u);
    struct Case {
        COLORREF value;
        QColor colour;
    };
    // COLORREF keeps red in the low byte, so 0xD0DEDE is red 0xDE, green 0xDE, blue 0xD0; each
    // case is checked in both directions.
    const std::vector<Case> cases = {
        {0xFFFF00, QColor(0, 255, 255)},   // cyan: red in the lowest byte
        {0x0000FF, QColor(255, 0, 0)},
        {0xD0DEDE, QColor(0xDE, 0xDE, 0xD0)},
        {0x000000, QColor(0, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToQColor(c.value), c.colour);
        EXPECT_EQ(FromQColor(c.colour), c.value);
    }
    EXPECT_EQ(ToQColor(0x12FFFF00), QColor(0, 255, 255));  // the top byte is not colour
}

TEST(ListCtrl, ColumnsRowsDataAndSelection) {
    Recording dialog(ListTemplate(0));
    InDialog(dialog, [&] {
        auto* list = dialog.Item<ListCtrl>(1142);
        ASSERT_TRUE(list);
        list->InsertColumn(0, "ブラウザ", LVCFMT_CENTER, 60);
        list->InsertColumn(1, "フォルダ/ファイル", LVCFMT_LEFT, 180);
        // Inserting at 1 pushes the column placed there before to index 2, so index 1 is now 80
        // wide and index 2 keeps LVCFMT_LEFT.
        list->InsertColumn(1, "ユーザー", LVCFMT_LEFT, 80);
        EXPECT_EQ(list->GetColumnCount(), 3);
        EXPECT_EQ(list->GetColumnWidth(1), 80);
        EXPECT_EQ(list->GetColumnFormat(0), LVCFMT_CENTER);
        EXPECT_EQ(list->GetColumnFormat(2), LVCFMT_LEFT);
        const char* names[] = {"I.E.", "NNv4", "Opera6"};
        for (int i = 0; i < 3; ++i) {
            // InsertItem returns the row the item landed on; the last argument is the item data
            // that GetItemData reads back, 100 to 102 here.
            EXPECT_EQ(list->InsertItem(i, names[i], 100 + i), i);
            list->SetItemText(i, 1, "利用者");
        }
        EXPECT_EQ(list->InsertItem(99, "end", 7), 3);  // past the end: appended
        EXPECT_EQ(list->GetItemText(2, 0), "Opera6");
        EXPECT_EQ(list->GetItemText(2, 1), "利用者");
        EXPECT_EQ(list->GetItemData(1), 101);
        dialog.notes.clear();
        list->SetItemSelected(2, true);
        // Selecting row 0 after row 2 keeps both, since style 0 allows several rows;
        // GetSelectedRows lists them in row order.
        list->SetItemSelected(0, true);
        EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{0, 2}));
        ASSERT_FALSE(dialog.notes.empty());
        EXPECT_EQ(dialog.notes.back().code, LVN_ITEMCHANGED);
        // Sorting by item data keeps the selection with its rows.
        list->SortItems([](LPARAM a, LPARAM b, LPARAM descending) { return descending ? (b > a) - (b < a) : (a > b) - (a < b); },
                        1);
        // The comparator returns -1, 0 or 1 and reverses when its third argument is non-zero.
        // Passing 1 sorts by data descending, so rows 100, 101, 102 become 102, 101, 100, and the
        // selected data 100 and 102 now sit at rows 2 and 0.
        EXPECT_EQ(list->GetItemData(0), 102);
        EXPECT_EQ(list->GetItemText(0, 0), "Opera6");
        EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{0, 2}));  // 102 and 100
        EXPECT_EQ(list->GetItemData(2), 100);
        EXPECT_TRUE(list->DeleteItem(0));
        // Row 10 does not exist, so DeleteItem reports failure rather than removing anything.
        EXPECT_FALSE(list->DeleteItem(10));
        list->DeleteAllItems();
        EXPECT_EQ(list->GetItemCount(), 0);
    });
}

TEST(ListCtrl, SingleSelectionAndNotificationsOfTheMouse) {
    // kSingleSel makes the second SetItemSelected replace the first, leaving only row 1.
    Recording dialog(ListTemplate(kSingleSel));
    InDialog(dialog, [&] {
        auto* list = dialog.Item<ListCtrl>(1142);
        list->InsertColumn(0, "URL", LVCFMT_LEFT, 150);
        list->InsertItem(0, "http://a/", 1);
        list->InsertItem(1, "http://b/", 2);
        list->SetItemSelected(0, true);
        list->SetItemSelected(1, true);
        EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{1}));
        dialog.notes.clear();
        const QRect row = list->visualItemRect(list->topLevelItem(1));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        // Emits the header's signal directly instead of clicking, which is enough to raise
        // LVN_COLUMNCLICK.
        list->header()->sectionClicked(0);
        std::vector<UINT> codes;
        // The mouse may also change the selection, so LVN_ITEMCHANGED is filtered out and only the
        // order of the other codes is checked.
        for (const Notification& n : dialog.notes) {
            if (n.code != LVN_ITEMCHANGED) codes.push_back(n.code);
        }
        EXPECT_EQ(codes, (std::vector<UINT>{NM_DBLCLK, LVN_COLUMNCLICK}));
        EXPECT_EQ(dialog.notes[dialog.notes.size() - 2].item, 1);  // the row double-clicked
    });
}

TEST(ListCtrl, OwnerDrawnRowsPaintThemselvesAndKnowTheirSelection) {
    Recording dialog(ListTemplate(kShowSelAlways));
    InDialog(dialog, [&] {
        auto* list = dialog.Item<ListCtrl>(1142);
        list->InsertColumn(0, "URL", LVCFMT_LEFT, 150);
        list->InsertColumn(1, "TITLE", LVCFMT_RIGHT, 80);
        list->InsertItem(0, "http://a/", 11);
        list->InsertItem(1, "http://b/", 22);
        list->SetItemSelected(1, true);
        std::vector<std::pair<LPARAM, bool>> drawn;
        // The callback runs once per painted row with its data, selection and bounds; it paints
        // selected rows grey so the grabbed image shows which row the control treated as selected.
        list->SetOwnerDraw([&](QPainter& painter, const ListDrawItem& item) {
            drawn.push_back({item.data, item.selected});
            painter.fillRect(item.bounds, item.selected ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white));
            // CellRect narrows the row bounds to column 1, whose width was set to 80 above.
            EXPECT_EQ(list->CellRect(item.bounds, 1).width(), 80);
        });
        // Grabbing the viewport forces a paint, and that paint is what calls the owner-draw
        // callback.
        const QImage image = list->viewport()->grab().toImage();
        ASSERT_FALSE(drawn.empty());
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(LPARAM(22), true)), drawn.end());
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(LPARAM(11), false)), drawn.end());
        const QRect row = list->visualItemRect(list->topLevelItem(1));
        // 0xC0C0C0 reads the same in either byte order, so this check does not depend on the
        // red/blue swap of the conversion.
        EXPECT_EQ(FromQColor(image.pixelColor(row.center())), 0xC0C0C0u);
    });
}

TEST(TreeCtrl, ItemsStaySortedAndReportTheirData) {
    Recording dialog(ListTemplate(0));
    InDialog(dialog, [&] {
        auto* tree = dialog.Item<TreeCtrl>(1230);
        QImage pixel(16, 16, QImage::Format_RGB32);
        pixel.fill(Qt::red);
        tree->SetImageList({QIcon(QPixmap::fromImage(pixel)), QIcon(QPixmap::fromImage(pixel))});
        // Items go in out of order and come back sorted by text: the leading digits put 01 first
        // and 12 last.
        tree->InsertItem("12.ジャンルリスト", 1, 11);
        tree->InsertItem("01.URL情報の自動収集", 0, 0);
        tree->InsertItem("02.PROXY", 1, 1);
        EXPECT_EQ(tree->GetItemText(0), "01.URL情報の自動収集");
        EXPECT_EQ(tree->GetItemText(2), "12.ジャンルリスト");
        // -1 is the answer while no item is selected.
        EXPECT_EQ(tree->GetSelectedData(), -1);
        dialog.notes.clear();
        EXPECT_TRUE(tree->SelectByData(11));
        // No item carries data 5, so this fails and adds no note; that is why exactly one note is
        // expected below.
        EXPECT_FALSE(tree->SelectByData(5));
        ASSERT_EQ(dialog.notes.size(), 1u);
        EXPECT_EQ(dialog.notes[0].code, TVN_SELCHANGED);
        EXPECT_EQ(dialog.notes[0].data, 11);
        EXPECT_EQ(tree->GetSelectedData(), 11);
    });
}

TEST(Animation, PlaysOnlyOnceOpenedAndStops) {
    Recording dialog(ListTemplate(0));
    InDialog(dialog, [&] {
        auto* clip = dialog.Item<Animation>(1002);
        // Play fails until a clip has been opened.
        EXPECT_FALSE(clip->Play());
        EXPECT_TRUE(clip->Open(1611));
        EXPECT_TRUE(clip->Play());
        EXPECT_TRUE(clip->IsPlaying());
        clip->Stop();
        EXPECT_FALSE(clip->IsPlaying());
    });
}

}  // namespace
