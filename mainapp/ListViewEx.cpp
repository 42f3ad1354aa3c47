/*
 * Draws each row of a report list from the URL record stored as the row's item data. The record's
 * texts, status and reference flag are first copied under the database lock; the background, the
 * selection band, the URL, the field texts and the focus frame are then painted without it.
 * MakeShortString fits each text to its cell by a halving search over Shift_JIS character ends,
 * and StatusColor and URLColor choose the pen colours. Create installs DrawItem as the list's
 * owner-draw callback and OnDestroy removes it, while Notify turns clicks into the overridable
 * handlers.
 */
#include "ListViewEx.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "URLDB.h"
#include "URLInfo.h"
#include "platform/codepage.h"
#include "platform/gui/qt_text.h"

using plat::gui::ListCtrl;
using plat::gui::ListDrawItem;
using plat::gui::ToQ;
using plat::gui::ToQColor;

namespace {
const char kEllipsis[] = "...";
const COLORREF kWindowColor = 0xFFFFFF;
const COLORREF kWindowTextColor = 0x000000;

// Byte offsets where the characters of a Shift_JIS text end (a lead byte
// without its trail byte counts as a character of its own).
std::vector<std::size_t> CharacterEnds(const std::string& text) {
    std::vector<std::size_t> ends;
    ends.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // For "aあb", where あ takes two bytes, the ends are 1, 3 and 4.
        i += plat::IsDoubleByteAt(text, i) ? 2 : 1;
        ends.push_back(i);
    }
    return ends;
}
}  // namespace

CListViewEx::CListViewEx() : m_clrText(kWindowTextColor), m_clrTextBk(kWindowColor), m_clrBkgnd(kWindowColor) {
    // Kind 0 makes ColumnText return "ERROR", so every column from 1 on shows "ERROR" until a
    // derived class sets its kind.
    for (int& kind : m_nColumnKind) kind = 0;
}

CListViewEx::~CListViewEx() = default;

BOOL CListViewEx::Create(QWidget* parent, int id) {
    // Also FALSE without a parent, and then nothing is made.
    if (IsCreated() || !parent) return FALSE;
    auto* list = new ListCtrl(id, parent, false, false);
    list->SetNotifySink(this);
    // The callback captures this; OnDestroy clears it so the list does not call into a destroyed
    // object.
    list->SetOwnerDraw([this](QPainter& painter, const ListDrawItem& item) { DrawItem(painter, item); });
    m_pList = list;
    m_bFullRowSel = TRUE;
    AttachWidget(list);
    return TRUE;
}

BOOL CListViewEx::SetFullRowSel(BOOL fullRowSel) {
    // Compared as booleans, so 1 and 2 are both "on" and count as no change; only a real change
    // repaints and returns TRUE.
    const BOOL changed = (m_bFullRowSel ? 1 : 0) != (fullRowSel ? 1 : 0);
    m_bFullRowSel = fullRowSel;
    if (changed && m_pList) m_pList->viewport()->update();
    return changed;
}

void CListViewEx::SetTextBkColor(COLORREF color) {
    m_clrTextBk = color;
    // DrawItem paints the band of an unselected row in this colour, so the viewport is repainted.
    if (m_pList) m_pList->viewport()->update();
}

void CListViewEx::SetBkColor(COLORREF color) {
    m_clrBkgnd = color;
    if (m_pList) {
        QPalette palette = m_pList->palette();
        // Set as the palette base so the area below the last row takes the colour too; DrawItem
        // fills each row's bounds with it.
        palette.setColor(QPalette::Base, ToQColor(color));
        m_pList->setPalette(palette);
    }
}

std::string CListViewEx::MakeShortString(const TextWidth& width, const std::string& text, int columnWidth,
                                         int offset) {
    if (text.empty() || width(text) + offset <= columnWidth) return text;
    // Example: ten characters 7 pixels wide, "..." 9 wide, column 60, offset 4: 70 + 4 > 60, room
    // = 60 - 4 - 9 = 47.
    const int room = columnWidth - offset - width(kEllipsis);
    // The widths of leading parts grow with their length: the longest part
    // that fits is found by halving, so a long URL costs few measurements.
    const std::vector<std::size_t> ends = CharacterEnds(text);
    std::size_t lo = 0;  // ends[lo] is kept at worst: one character
    std::size_t hi = ends.size() - 1;  // the whole text does not fit
    // Continuing the example with lo = 0 and hi = 9: mid 4 (5 characters, 35) fits, so lo = 4; mid
    // 6 (49) does not, so hi = 6; mid 5 (42) fits, so lo = 5. The result is six characters
    // followed by "...". ends[0] is never measured, so one character is kept even when it alone is
    // too wide.
    while (lo + 1 < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (width(text.substr(0, ends[mid])) <= room) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return text.substr(0, ends[lo]) + kEllipsis;
}

COLORREF CListViewEx::StatusColor(int status) {
    // Tested from the highest bound down, so 404 is caught by the second test and 301 by the
    // third.
    if (status >= 500) return 0xFF00FF;
    if (status >= 400) return 0x0000FF;
    if (status >= 200) return 0x000000;
    return 0xFF0000;
}

COLORREF CListViewEx::URLColor(int status, int referenceFlag) {
    // A record that is not counted gets the pale colour whatever its status.
    return referenceFlag ? StatusColor(status) : kNotCountedURL;
}

std::string CListViewEx::ColumnText(const URLInfo& record, int kind) {
    switch (kind) {
    case 1: return record.GetTitle();
    case 2: return record.GetComment();
    case 3: return record.GetStatusText();
    case 4: return record.GetReferenceCountText();
    case 5: return record.GetErrorCountText();
    case 6: return record.GetGenreText();
    case 7: return record.GetRegisteredTimeText();
    case 8: return record.GetReferenceTimeText();
    case 9: return record.GetUpdateTimeText();
    case 10: return record.GetNormalTimeText();
    case 11: return record.GetBodySizeText();
    default: return "ERROR";
    }
}

void CListViewEx::DrawItem(QPainter& painter, const ListDrawItem& item) {
    ListCtrl* list = m_pList.data();
    if (!list) return;
    // At least one column and at most the smallest of m_nColumns, the list's own column count and
    // 12; for example 11, 5 and 12 give 5.
    const int columns = std::max(1, std::min({m_nColumns, list->GetColumnCount(), kMaxColumns}));

    // Copy what the row shows out of its record under the database lock;
    // drawing happens without it.
    std::string texts[kMaxColumns];
    int status = 0;
    int referenceFlag = 0;
    {
        URLDB::Guard guard;
        const auto* record = reinterpret_cast<const URLInfo*>(item.data);
        // Returning here releases the lock and paints nothing for the row.
        if (!record) return;
        texts[0] = record->GetURL();
        for (int n = 1; n < columns; ++n) texts[n] = ColumnText(*record, m_nColumnKind[n]);
        status = record->GetStatus();
        referenceFlag = record->GetReferenceFlag();
    }

    const QRect first = list->CellRect(item.bounds, 0);
    const QRect last = list->CellRect(item.bounds, columns - 1);
    // QRect's right() is inclusive, hence the +1; the band runs from the first cell's left edge to
    // the last shown column's right edge.
    const QRect band(first.left(), item.bounds.top(), last.right() - first.left() + 1, item.bounds.height());
    painter.fillRect(item.bounds, ToQColor(m_clrBkgnd));
    painter.fillRect(band, ToQColor(item.selected ? kSelectedBand : m_clrTextBk));

    const QFontMetrics metrics(list->font());
    const TextWidth width = [&metrics](const std::string& text) { return metrics.horizontalAdvance(ToQ(text)); };
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter | Qt::TextDontClip;

    // The URL cell is narrowed by the state-image offset, which is 0 unless a derived class sets
    // it.
    QRect cell(first.left(), band.top(), first.width() - m_cxStateImageOffset, band.height());
    painter.setPen(ToQColor(URLColor(status, referenceFlag)));
    // The offset of 4 matches the 2-pixel padding on each side of the drawn text.
    painter.drawText(cell.adjusted(2, 0, -2, 0), flags | Qt::AlignLeft,
                     ToQ(MakeShortString(width, texts[0], cell.width(), 4)));

    painter.setPen(ToQColor(StatusColor(status)));
    for (int n = 1; n < columns; ++n) {
        const QRect sub = list->CellRect(item.bounds, n);
        // The offset of 12 matches the 6-pixel padding on each side.
        const std::string shown = MakeShortString(width, texts[n], sub.width(), 12);
        int align = Qt::AlignLeft;
        // The column's right or centre format applies only to a text that was not cut; a shortened
        // text stays left-aligned.
        if (shown.size() == texts[n].size()) {
            const int format = list->GetColumnFormat(n);
            if (format == plat::gui::LVCFMT_RIGHT) align = Qt::AlignRight;
            if (format == plat::gui::LVCFMT_CENTER) align = Qt::AlignHCenter;
        }
        painter.drawText(sub.adjusted(6, 0, -6, 0), flags | align, ToQ(shown));
    }

    // The dotted frame is drawn only when the row has the focus and the list itself has keyboard
    // focus; it is shrunk by one pixel so it stays inside the band.
    if (item.focused && item.viewHasFocus) {
        painter.setPen(QPen(ToQColor(0x808080), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(band.adjusted(0, 0, -1, -1));
    }
}

void CListViewEx::Notify(const plat::gui::Notification& n) {
    switch (n.code) {
    case plat::gui::NM_RCLICK: OnRclick(n.item); break;
    case plat::gui::NM_DBLCLK: OnDblclk(n.item); break;
    case plat::gui::LVN_COLUMNCLICK: OnColumnclick(n.item); break;
    // Other notification codes are ignored.
    default: break;
    }
}

void CListViewEx::OnDestroy() {
    if (m_pList) m_pList->SetOwnerDraw(nullptr);
}
