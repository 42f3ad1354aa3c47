// A report list that draws its rows itself, one URL record per row (the
// record is the row's item data): the text colour tells the record's last
// status and whether it is counted in the rankings, a selected row lies on a
// light grey band, and texts too long for their column end in "...".
//
// The list control is a child widget of the caller's window; this object is
// its window (it has its own handle, so menu commands can be posted to it).
//
// Threads: GUI thread only. The records belong to the URL database; a row
// reads its record under the database lock while it is drawn.
#pragma once

#include <QPointer>
#include <functional>
#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "platform/types.h"

class QPainter;
class URLInfo;

class CListViewEx : public plat::gui::Window, public plat::gui::NotifySink {
public:
    // Display columns at most: the URL and the eleven optional fields.
    static constexpr int kMaxColumns = 12;

    CListViewEx();
    ~CListViewEx() override;

    // Makes the report list as a child of parent (owner-drawn, extended
    // selection); the caller places it. FALSE when it exists already.
    virtual BOOL Create(QWidget* parent, int id);
    plat::gui::ListCtrl* GetListCtrl() const { return m_pList.data(); }

    BOOL SetFullRowSel(BOOL fullRowSel);
    BOOL GetFullRowSel() const { return m_bFullRowSel; }
    void SetTextColor(COLORREF color) { m_clrText = color; }
    void SetTextBkColor(COLORREF color);
    void SetBkColor(COLORREF color);

    // Width in pixels of a Shift_JIS text in the font the row is drawn with.
    using TextWidth = std::function<int(const std::string& text)>;
    // The text when it fits (its width plus offset at most columnWidth),
    // else its longest leading part, cut between characters, that fits with
    // "..." after it (at least one character) followed by "...".
    static std::string MakeShortString(const TextWidth& width, const std::string& text, int columnWidth, int offset);

    // Text colour of a last status: 500 and above (and the fetcher's own
    // codes) magenta, 400-499 red, 200-399 black, below 200 blue.
    static COLORREF StatusColor(int status);
    // The URL's colour: the status colour for a counted record, else pale red.
    static COLORREF URLColor(int status, int referenceFlag);
    static constexpr COLORREF kSelectedBand = 0xC0C0C0;
    static constexpr COLORREF kNotCountedURL = 0xC0C0FF;
    // The record's text for a field kind (1 to 11); "ERROR" for others.
    static std::string ColumnText(const URLInfo& record, int kind);

    // Draws one row (the list calls it for every row it paints).
    virtual void DrawItem(QPainter& painter, const plat::gui::ListDrawItem& item);

    // List notifications, turned into the handlers below.
    void Notify(const plat::gui::Notification& n) override;
    void OnDestroy() override;

protected:
    virtual void OnRclick(int /*row*/) {}
    virtual void OnDblclk(int /*row*/) {}
    virtual void OnColumnclick(int /*column*/) {}

    // For each display column from 1 on, the field it shows; entry 0 unused.
    int m_nColumnKind[kMaxColumns];
    int m_nColumns = 11;
    BOOL m_bFullRowSel = FALSE;
    BOOL m_bClientWidthSel = TRUE;
    int m_cxStateImageOffset = 0;
    COLORREF m_clrText;
    COLORREF m_clrTextBk;
    COLORREF m_clrBkgnd;

private:
    QPointer<plat::gui::ListCtrl> m_pList;
};
