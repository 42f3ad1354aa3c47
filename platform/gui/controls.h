// The controls that dialog templates create. Each is a Qt widget that keeps
// its numeric control id and speaks Shift_JIS at its interface; texts cross
// into Qt only through qt_text.h.
//
// Notifications go to the owning dialog through a NotifySink (the dialog's
// command routing), with the codes below.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/window.h"
#include "platform/types.h"

namespace plat {
namespace gui {

// Notification codes: the high word of a WM_COMMAND, or the code of a
// list or tree notification.
enum : UINT {
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
    CBN_DROPDOWN = 7,
    EN_CHANGE = 0x0300,
    NM_DBLCLK = 0x1000,
    NM_RCLICK = 0x1001,
    LVN_ITEMCHANGED = 0x1002,
    LVN_COLUMNCLICK = 0x1003,
    TVN_SELCHANGED = 0x1004,
};

struct Notification {
    int id = 0;
    UINT code = 0;
    int item = -1;     // row of a list, or the column of a column click
    LPARAM data = 0;   // item data of a tree item
};

class NotifySink {
public:
    virtual ~NotifySink() = default;
    virtual void Notify(const Notification& n) = 0;
};

// A solid brush: the colour controls return one from CtlColor.
struct Brush {
    COLORREF color;
};

// What a control-colour handler may set for the control being painted.
class ControlDC {
public:
    void SetBkColor(COLORREF color) { bk_ = color; hasBk_ = true; }
    bool HasBkColor() const { return hasBk_; }
    COLORREF GetBkColor() const { return bk_; }

private:
    COLORREF bk_ = 0xFFFFFF;
    bool hasBk_ = false;
};

// Stands in for the reflected control-colour message: a label or edit with a
// source asks it for its background brush each time it paints.
class ColorSource {
public:
    virtual ~ColorSource() = default;
    // Null: the control's usual background.
    virtual const Brush* CtlColor(ControlDC& dc) = 0;
};

// The common part of every control: id, owner and notification.
class ControlBase {
public:
    int ControlId() const { return id_; }
    void SetNotifySink(NotifySink* sink) { sink_ = sink; }

protected:
    explicit ControlBase(int id) : id_(id) {}
    void Send(UINT code, int item = -1, LPARAM data = 0) {
        if (sink_) sink_->Notify(Notification{id_, code, item, data});
    }

private:
    int id_;
    NotifySink* sink_ = nullptr;
};

// A static text: multi-line unless vertically centred; "&" marks nothing
// (a single "&" is dropped, "&&" shows one) unless noPrefix.
class Label : public QLabel, public ControlBase {
public:
    Label(int id, QWidget* parent, bool noPrefix);
    void SetText(const std::string& text);
    std::string GetText() const { return text_; }
    void SetColorSource(ColorSource* source) { source_ = source; }
    ColorSource* GetColorSource() const { return source_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string text_;
    bool noPrefix_;
    ColorSource* source_ = nullptr;
};

// A one-line edit whose limit counts Shift_JIS bytes, as the programs' fields
// and files do. Typing or pasting past the limit keeps what fits; SetText is
// not limited. EN_CHANGE follows every change, SetText's too.
class Edit : public QLineEdit, public ControlBase {
public:
    Edit(int id, QWidget* parent);
    void SetText(const std::string& text);
    std::string GetText() const;
    void SetLimitText(std::size_t bytes);
    std::size_t GetLimitText() const { return limit_; }
    void SetDigitsOnly(bool digits);
    bool IsDigitsOnly() const { return digits_; }
    void SetPassword(bool password);
    void SetReadOnly(bool readOnly);
    void SetColorSource(ColorSource* source) { source_ = source; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ByteLimitValidator;
    QString accepted_;  // the text as it stands before an edit
    bool settingText_ = false;  // inside SetText: the validator lets it pass
    std::size_t limit_ = 30000;
    bool digits_ = false;
    ColorSource* source_ = nullptr;
};

class PushButton : public QPushButton, public ControlBase {
public:
    PushButton(int id, QWidget* parent);
    void SetText(const std::string& text);
    std::string GetText() const;
};

// Check box. An automatic one toggles on a click; a plain one leaves the state
// to its dialog. BN_CLICKED comes for user clicks only, never for SetCheck.
class CheckBox : public QCheckBox, public ControlBase {
public:
    CheckBox(int id, QWidget* parent, bool automatic);
    void SetCheck(bool checked) { setChecked(checked); }
    bool GetCheck() const { return isChecked(); }
    void SetText(const std::string& text);
    std::string GetText() const;
    void SetColorSource(ColorSource* source) { source_ = source; update(); }

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool automatic_;
    ColorSource* source_ = nullptr;
};

// Radio button, never exclusive by itself: the dialog switches the others.
// A click checks an automatic one (never unchecks).
class RadioButton : public QRadioButton, public ControlBase {
public:
    RadioButton(int id, QWidget* parent, bool automatic);
    void SetCheck(bool checked) { setChecked(checked); }
    bool GetCheck() const { return isChecked(); }
    void SetText(const std::string& text);
    std::string GetText() const;

protected:
    void nextCheckState() override;

private:
    bool automatic_;
};

// A drop-down list. CBN_DROPDOWN when the list opens (before it shows),
// CBN_SELCHANGE when the user changes the selection; neither for calls.
class ComboBox : public QComboBox, public ControlBase {
public:
    ComboBox(int id, QWidget* parent);
    int AddString(const std::string& text);
    void ResetContent();
    int GetCount() const { return count(); }
    int GetCurSel() const { return currentIndex(); }
    void SetCurSel(int index);
    std::string GetLBText(int index) const;
    void SetItemData(int index, LPARAM data);
    LPARAM GetItemData(int index) const;
    void showPopup() override;

private:
    bool quiet_ = false;
};

enum ColumnAlign { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

// What an owner-drawn list row gets to paint with.
struct ListDrawItem {
    int row;
    LPARAM data;
    QRect bounds;     // the whole row
    bool selected;    // selected and shown as such (focus, or show-always)
    bool focused;     // the row has the focus mark
    bool viewHasFocus;
};

// A report list: columns with width and alignment, rows with sub-item texts
// and item data, single or extended selection, whole rows selected.
class ListCtrl : public QTreeWidget, public ControlBase {
public:
    ListCtrl(int id, QWidget* parent, bool singleSelection, bool showSelectionAlways);
    int InsertColumn(int column, const std::string& title, int format, int width);
    int GetColumnCount() const { return columnCount(); }
    int GetColumnWidth(int column) const { return columnWidth(column); }
    int GetColumnFormat(int column) const;
    // Inserts a row at index (clamped to the end); returns its index.
    int InsertItem(int index, const std::string& text, LPARAM data = 0);
    bool SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    bool SetItemData(int row, LPARAM data);
    LPARAM GetItemData(int row) const;
    int GetItemCount() const { return topLevelItemCount(); }
    bool DeleteItem(int row);
    void DeleteAllItems();
    std::vector<int> GetSelectedRows() const;  // ascending
    int GetSelectedCount() const;
    void SetItemSelected(int row, bool selected);
    void SetRedraw(bool redraw) { setUpdatesEnabled(redraw); }
    // Stable sort of all rows by their item data; compare returns <0, 0, >0.
    using CompareFunc = std::function<int(LPARAM a, LPARAM b, LPARAM arg)>;
    void SortItems(const CompareFunc& compare, LPARAM arg);
    // Rows painted by the owner instead of the list.
    using DrawFunc = std::function<void(QPainter& painter, const ListDrawItem& item)>;
    void SetOwnerDraw(DrawFunc draw);
    // Where a cell lies (for owner drawing): x offset and width of a column.
    QRect CellRect(const QRect& rowBounds, int column) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::vector<int> formats_;
    DrawFunc draw_;
    bool showSelectionAlways_;
};

// A tree of root items kept sorted by text, with 16-pixel icons by index.
class TreeCtrl : public QTreeWidget, public ControlBase {
public:
    TreeCtrl(int id, QWidget* parent, bool showSelectionAlways);
    void SetImageList(const std::vector<QIcon>& icons);
    void InsertItem(const std::string& text, int image, LPARAM data);
    // Item data of the selected item, or -1.
    LPARAM GetSelectedData() const;
    bool SelectByData(LPARAM data);
    std::string GetItemText(int index) const;

private:
    std::vector<QIcon> icons_;
};

// A frame with a title. With a colour source its whole area is filled with
// the source's brush before the frame and title are drawn.
class GroupBox : public QGroupBox, public ControlBase {
public:
    GroupBox(int id, QWidget* parent);
    void SetText(const std::string& text);
    std::string GetText() const;
    void SetColorSource(ColorSource* source) { source_ = source; update(); }
    ColorSource* GetColorSource() const { return source_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorSource* source_ = nullptr;
};

class Picture : public QLabel, public ControlBase {
public:
    Picture(int id, QWidget* parent);
    void SetImage(const QImage& image);
};

// The programs' small looping animation (any clip id plays our own clip).
class Animation : public QLabel, public ControlBase {
public:
    Animation(int id, QWidget* parent);
    bool Open(UINT clipId);
    // Plays from the first to the last frame, repeating without end.
    bool Play();
    void Stop();
    bool IsPlaying() const { return timer_.isActive(); }
    int Frame() const { return frame_; }
    static constexpr int kFrames = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int frame_ = 0;
    bool open_ = false;
};

// The Shift_JIS text of any control (the title of a window).
std::string GetControlText(const QWidget* control);
bool SetControlText(QWidget* control, const std::string& text);

}  // namespace gui
}  // namespace plat
