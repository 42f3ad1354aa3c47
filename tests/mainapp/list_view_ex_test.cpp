/*
 * Checks CListViewEx's static helpers and its drawing: the colour for a status and a reference
 * flag, the shortening of a cell's text to a column width with a measure the caller gives, and the
 * text for each column kind. The helpers are called directly over tables of cases. The last test
 * builds a real list inside a host widget, inserts records, grabs the viewport and looks for the
 * expected colours pixel by pixel, first with the focus and then without it.
 */
#include "ListViewEx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <string>
#include <vector>

#include "URLInfo.h"
#include "platform/gui/qt_text.h"
#include "support/QtTestApp.h"

namespace {

// Status bands as the table shows them: below 200 blue, 200 to 399 black, 400 to 499 red, and 500
// upward magenta. COLORREF keeps red in the low byte, so 0xFF0000 is blue.
TEST(ListViewEx, RowColoursByStatusAndReferenceFlag) {
    struct Case {
        int status;
        COLORREF colour;
    } cases[] = {
        {0, 0xFF0000},       // never collected: blue
        {-1, 0xFF0000},      // no answer
        {199, 0xFF0000},
        {200, 0x000000},
        {304, 0x000000},     // black
        {399, 0x000000},
        {404, 0x0000FF},     // red
        {499, 0x0000FF},
        {500, 0xFF00FF},
        {503, 0xFF00FF},     // magenta
        {0x8003, 0xFF00FF},  // the fetcher's own codes count with 500 and above
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CListViewEx::StatusColor(c.status), c.colour) << c.status;
        // With reference flag 1, URLColor matches the status colour.
        EXPECT_EQ(CListViewEx::URLColor(c.status, 1), c.colour) << c.status;
        // With flag 0 the URL colour is the same for every status in the table.
        EXPECT_EQ(CListViewEx::URLColor(c.status, 0), 0xC0C0FFu) << c.status;  // pale red URL
    }
}

// Ten pixels a byte, so widths are easy to count; "..." is 30 wide.
int TenPerByte(const std::string& text) { return static_cast<int>(text.size()) * 10; }

// Worked case: abcdef is 60 wide plus the offset of 4, so 64 fits exactly. At 63 the longest
// prefix with dots that fits is ab..., 4+20+30 = 54, since abc... needs 64.
TEST(ListViewEx, ShortensBetweenCharactersWithoutALimit) {
    const std::string longUrl = "http://www.example.jp/" + std::string(578, 'a');
    ASSERT_EQ(longUrl.size(), 600u);
    struct Case {
        const char* name;
        std::string text;
        int width;
        int offset;
        std::string expected;
    } cases[] = {
        {"empty", "", 0, 4, ""},
        {"exact fit", "abcdef", 64, 4, "abcdef"},
        {"one pixel short", "abcdef", 63, 4, "ab..."},
        {"too narrow for anything keeps one character", "abcdef", 5, 4, "a..."},
        {"double-byte character at the cut is not split", "aあいう", 4 + 30 + 20, 4, "a..."},
        {"double-byte character that fits whole", "aあいう", 4 + 30 + 30, 4, "aあ..."},
        {"narrow column before a double-byte first character", "あいう", 5, 4, "あ..."},
        {"600-byte URL", longUrl, 4 + 30 + 2000, 4, longUrl.substr(0, 200) + "..."},
        {"600-byte URL that fits", longUrl, 6004, 4, longUrl},
    };
    // At width 5 even a... (44) is too wide, yet one character is kept. A double-byte character is
    // dropped whole rather than cut. The 600-byte cases show that only width counts: 2034 leaves
    // 200 bytes before the dots, and 6004 = 600*10+4 fits the whole URL.
    for (const Case& c : cases) {
        EXPECT_EQ(CListViewEx::MakeShortString(TenPerByte, c.text, c.width, c.offset), c.expected) << c.name;
    }
}

// The genre and time columns, kinds 6 to 10, are compared with the record's own texts, so the test
// does not depend on the clock. Kinds outside 1 to 11 give ERROR.
TEST(ListViewEx, ColumnTextsByFieldKind) {
    URLInfo record("http://www.example.jp/");
    record.SetTitle("題名");
    record.SetComment("コメント");
    record.SetStatus(404);
    record.SetReferenceCount(12);
    record.SetErrorCount(3);
    record.SetGenre(2);
    record.SetBodySize(4096);
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "題名"}, {2, "コメント"}, {3, "404"}, {4, "12"}, {5, "3"}, {6, record.GetGenreText()},
        {7, record.GetRegisteredTimeText()}, {8, record.GetReferenceTimeText()}, {9, record.GetUpdateTimeText()},
        {10, record.GetNormalTimeText()}, {11, "4096"}, {0, "ERROR"}, {12, "ERROR"}, {-1, "ERROR"},
    };
    for (const auto& c : cases) EXPECT_EQ(CListViewEx::ColumnText(record, c.first), c.second) << c.first;
}

// Rows drawn for real: each row's text is in its status colour, the URL of a
// record outside the rankings pale red, and a selected row lies on grey while
// the list has the focus.
class Painted : public CListViewEx {
public:
    // The comma operator sets both fields: two columns, the second of kind 3, which ColumnText
    // maps to the status.
    Painted() { m_nColumns = 2, m_nColumnKind[1] = 3; }
};

// QRect's bottom and right are inclusive, so the loops cover the whole area. One exactly matching
// pixel is enough.
bool RowHasColour(const QImage& shot, const QRect& area, COLORREF colour) {
    const QColor wanted = plat::gui::ToQColor(colour);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (shot.pixelColor(x, y) == wanted) return true;
        }
    }
    return false;
}

TEST(ListViewEx, PaintsEachRowInItsColours) {
    QWidget host;
    host.resize(500, 300);
    Painted view;
    ASSERT_TRUE(view.Create(&host, 1));
    plat::gui::ListCtrl* list = view.GetListCtrl();
    list->setGeometry(0, 0, 500, 300);
    list->InsertColumn(0, "URL", plat::gui::LVCFMT_LEFT, 300);
    list->InsertColumn(1, "状態", plat::gui::LVCFMT_LEFT, 150);
    struct Row {
        int status;
        int flag;
        COLORREF url;
        COLORREF rest;
    } rows[] = {
        {0, 1, 0xFF0000, 0xFF0000},
        {304, 1, 0x000000, 0x000000},
        {404, 1, 0x0000FF, 0x0000FF},
        {503, 1, 0xFF00FF, 0xFF00FF},
        {404, 0, 0xC0C0FF, 0x0000FF},
    };
    // The records are kept alive for the whole test, because the list holds only their raw
    // pointers as item data.
    std::vector<std::unique_ptr<URLInfo>> records;
    for (const Row& r : rows) {
        records.push_back(std::make_unique<URLInfo>("http://www.example.jp/ＷＷＷＷＷＷＷＷ"));
        records.back()->SetStatus(r.status);
        records.back()->SetReferenceFlag(r.flag);
        list->InsertItem(list->GetItemCount(), records.back()->GetURL(), reinterpret_cast<LPARAM>(records.back().get()));
    }
    host.show();
    // Row 1 is selected and the list takes the focus before the grab.
    list->SetItemSelected(1, true);
    list->setFocus();
    QApplication::processEvents();
    const QImage shot = list->viewport()->grab().toImage();
    for (int i = 0; i < 5; ++i) {
        const QRect bounds = list->visualItemRect(list->topLevelItem(i));
        const QRect urlCell(0, bounds.top(), 300, bounds.height());
        const QRect statusCell(300, bounds.top(), 150, bounds.height());
        EXPECT_TRUE(RowHasColour(shot, urlCell, rows[i].url)) << "row " << i;
        EXPECT_TRUE(RowHasColour(shot, statusCell, rows[i].rest)) << "row " << i;
        // x = 290, near the right edge of the 300-wide URL column, is read as the row's
        // background: the selected band on row 1 and white on the other rows.
        const QColor band = shot.pixelColor(290, bounds.center().y());
        EXPECT_EQ(plat::gui::FromQColor(band), i == 1 ? CListViewEx::kSelectedBand : 0xFFFFFFu) << "row " << i;
    }
    // Without the focus the selected row loses its band.
    QWidget other(&host);
    // A one-pixel widget that can take the focus draws it away from the list.
    other.setFocusPolicy(Qt::StrongFocus);
    other.setGeometry(0, 0, 1, 1);
    other.show();
    other.setFocus();
    QApplication::processEvents();
    // Checked so that the grab below really shows the unfocused state.
    ASSERT_FALSE(list->hasFocus());
    const QImage unfocused = list->viewport()->grab().toImage();
    const QRect selected = list->visualItemRect(list->topLevelItem(1));
    EXPECT_EQ(plat::gui::FromQColor(unfocused.pixelColor(290, selected.center().y())), 0xFFFFFFu);
    view.DestroyWindow();
}

}  // namespace
