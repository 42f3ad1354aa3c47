/*
 * Implements the dialog controls as Qt widgets that take and return std::string text through ToQ
 * and FromQ, and report user actions to the owning sink through ControlBase::Send. Item data for
 * combo, list and tree items is stored as a qlonglong under kDataRole and read back as LPARAM, so
 * sorting, lookups and owner drawing all key on it. Controls with a ColorSource ask it for a brush
 * on each paint and set their background before the Qt base class paints. Two flags, settingText_
 * in Edit and quiet_ in ComboBox, are set just before a programmatic Qt call and cleared right
 * after it: the first lets SetText's text past the validator, the second silences CBN_SELCHANGE.
 */
#include "platform/gui/controls.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QValidator>
#include <algorithm>
#include <cmath>

#include "platform/gui/qt_text.h"

namespace plat {
namespace gui {

namespace {

// The one role every combo, list and tree item keeps its LPARAM under; list and tree items hold it
// on column 0, so every reader must use column 0 as well.
const int kDataRole = Qt::UserRole + 1;

// Drops single "&" marks the way a static control does; "&&" shows one.
QString WithoutPrefix(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Example: "A&&B" gives "A&B", "&File" gives "File", and a lone trailing "&" is dropped.
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

Qt::Alignment ToQtAlign(int format) {
    // Any unknown format value falls to left alignment; every case is vertically centred.
    switch (format) {
    case LVCFMT_RIGHT: return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Keeps a list's selection visible (or not) while it has no focus.
void ShowSelectionWithoutFocus(QWidget* view, bool show) {
    QPalette pal = view->palette();
    // Only the Inactive group changes. Copying the Active highlight keeps selected rows looking
    // selected without focus. Using Base and Text instead makes them look unselected.
    if (show) {
        pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
    } else {
        pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Base));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::Text));
    }
    view->setPalette(pal);
}

// The background a control's colour source asks for, over the whole control.
void FillFromColorSource(QWidget* control, ColorSource* source) {
    // Without a source the control paints exactly as its Qt base does.
    if (!source) return;
    // A fresh ControlDC for each paint; whatever the source sets in it is not read here.
    ControlDC dc;
    // A null brush leaves the background to the base paint that follows.
    if (const Brush* brush = source->CtlColor(dc)) {
        QPainter painter(control);
        painter.fillRect(control->rect(), ToQColor(brush->color));
    }
}

}  // namespace

// Counts bytes as Shift_JIS: what would pass the limit is cut from the text
// just typed or pasted (the characters before the cursor), never from the
// text that was there. A text that SetText made longer than the limit may
// shrink but not grow; digits-only refuses a new character that is not a
// digit but keeps what SetText put there.
class ByteLimitValidator : public QValidator {
public:
    // The validator is parented to the edit, so the edit owns it and deletes it.
    explicit ByteLimitValidator(Edit* edit) : QValidator(edit), edit_(edit) {}
    State validate(QString& input, int& pos) const override {
        // Qt validates what setText puts there too: the program's own text
        // passes whole, whatever its length or characters.
        if (edit_->settingText_) return Acceptable;
        // Compares counts, not positions. With accepted_ "12a" (one non-digit from SetText),
        // "12ab" has two and is refused, while "1a" still has one and passes.
        if (edit_->digits_ && NonDigits(input) > NonDigits(edit_->accepted_)) return Invalid;
        // With a limit of 4 and a 6-byte text from SetText, the ceiling is 6. Deleting is allowed,
        // and typing may refill up to 6 but never past it.
        const std::size_t ceiling = std::max(edit_->limit_, SjisLength(edit_->accepted_));
        // Cuts the characters just before the cursor, which is where new input lands. Example:
        // limit 5, accepted "abcd", "xyz" pasted at the end gives "abcdxyz" with pos 7; "z" and
        // "y" are cut, leaving "abcdx" with pos 5.
        while (SjisLength(input) > ceiling && pos > 0) {
            int cut = 1;
            // A surrogate pair is removed whole, so no half character is left behind.
            if (pos >= 2 && input[pos - 1].isLowSurrogate() && input[pos - 2].isHighSurrogate()) cut = 2;
            input.remove(pos - cut, cut);
            pos -= cut;
        }
        // Still over only when pos reached 0, meaning the excess lies after the cursor. The whole
        // edit is then refused and the old text stays.
        return SjisLength(input) > ceiling ? Invalid : Acceptable;
    }

private:
    // Any character outside ASCII '0' to '9' counts, including full-width digits and signs.
    static int NonDigits(const QString& text) {
        int n = 0;
        for (QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) ++n;
        }
        return n;
    }
    Edit* edit_;
};

Label::Label(int id, QWidget* parent, bool noPrefix) : QLabel(parent), ControlBase(id), noPrefix_(noPrefix) {
    // Plain text, so any markup in a text is shown as written.
    setTextFormat(Qt::PlainText);
}

void Label::SetText(const std::string& text) {
    // Keeps the text as given, "&" marks included, so GetText returns what was set rather than
    // what is shown.
    text_ = text;
    const QString q = ToQ(text);
    setText(noPrefix_ ? q : WithoutPrefix(q));
}

void Label::paintEvent(QPaintEvent* event) {
    // Fills before the base paint so the text is drawn on top of the colour.
    FillFromColorSource(this, source_);
    QLabel::paintEvent(event);
}

Edit::Edit(int id, QWidget* parent) : QLineEdit(parent), ControlBase(id) {
    setValidator(new ByteLimitValidator(this));
    // textChanged fires for SetText too, so accepted_ is always the baseline that the next typed
    // edit is measured against.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        accepted_ = text;
        Send(EN_CHANGE);
    });
}

void Edit::SetText(const std::string& text) {
    // The validator runs inside setText and reads this flag. The flag must be cleared again before
    // any user input arrives.
    settingText_ = true;
    setText(ToQ(text));
    settingText_ = false;
    // A text set by the program shows from its start, as the platform's edits
    // did: a long URL shows "http://..." rather than its last characters.
    setCursorPosition(0);
}
std::string Edit::GetText() const { return FromQ(text()); }
// Zero means no practical limit: the ceiling becomes a very large byte count.
void Edit::SetLimitText(std::size_t bytes) { limit_ = bytes == 0 ? 0x7FFFFFFE : bytes; }
void Edit::SetDigitsOnly(bool digits) { digits_ = digits; }
void Edit::SetPassword(bool password) { setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal); }

void Edit::SetReadOnly(bool readOnly) {
    setReadOnly(readOnly);
    // A read-only edit shows the dialog's colour, as the platform's did.
    QPalette pal = palette();
    // Switching back to editable restores the application's Base colour, which discards any Base
    // set earlier. A colour source sets its own colour again on the next paint.
    pal.setColor(QPalette::Base, readOnly ? QApplication::palette().color(QPalette::Window)
                                          : QApplication::palette().color(QPalette::Base));
    setPalette(pal);
}

void Edit::paintEvent(QPaintEvent* event) {
    if (source_) {
        ControlDC dc;
        const Brush* brush = source_->CtlColor(dc);
        // A source that returns no brush gives white rather than the current palette colour.
        const QColor want = brush ? ToQColor(brush->color) : QColor(Qt::white);
        // Comparing first keeps an unchanged colour from setting the palette again on every paint.
        if (palette().color(QPalette::Base) != want) {
            QPalette pal = palette();
            pal.setColor(QPalette::Base, want);
            setPalette(pal);
        }
    }
    QLineEdit::paintEvent(event);
}

PushButton::PushButton(int id, QWidget* parent) : QPushButton(parent), ControlBase(id) {
    // Stops a focused button from taking Enter as if it were the dialog's default button.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Send(BN_CLICKED); });
}
void PushButton::SetText(const std::string& text) { setText(ToQ(text)); }
std::string PushButton::GetText() const { return FromQ(text()); }

CheckBox::CheckBox(int id, QWidget* parent, bool automatic)
    : QCheckBox(parent), ControlBase(id), automatic_(automatic) {
    // clicked is emitted for user clicks and never for setChecked, so SetCheck sends nothing. Qt
    // calls nextCheckState before emitting clicked, so a handler sees an automatic box already
    // toggled.
    connect(this, &QCheckBox::clicked, this, [this] { Send(BN_CLICKED); });
}
void CheckBox::SetText(const std::string& text) { setText(ToQ(text)); }
std::string CheckBox::GetText() const { return FromQ(text()); }
void CheckBox::nextCheckState() {
    // A plain box keeps its state on a click; its dialog must call SetCheck in the BN_CLICKED
    // handler.
    if (automatic_) QCheckBox::nextCheckState();
}

void CheckBox::paintEvent(QPaintEvent* event) {
    FillFromColorSource(this, source_);
    QCheckBox::paintEvent(event);
}

RadioButton::RadioButton(int id, QWidget* parent, bool automatic)
    : QRadioButton(parent), ControlBase(id), automatic_(automatic) {
    // Qt would otherwise uncheck sibling radio buttons itself.
    setAutoExclusive(false);
    connect(this, &QRadioButton::clicked, this, [this] { Send(BN_CLICKED); });
}
void RadioButton::SetText(const std::string& text) { setText(ToQ(text)); }
std::string RadioButton::GetText() const { return FromQ(text()); }
void RadioButton::nextCheckState() {
    // Checks rather than toggles, so clicking a checked automatic button leaves it checked.
    if (automatic_) setChecked(true);
}

ComboBox::ComboBox(int id, QWidget* parent) : QComboBox(parent), ControlBase(id) {
    // currentIndexChanged also fires for addItem, clear and setCurrentIndex; quiet_ filters those
    // out, so only user changes send.
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!quiet_) Send(CBN_SELCHANGE);
    });
}

int ComboBox::AddString(const std::string& text) {
    // The first addItem to an empty combo makes item 0 current and emits a change. Both that
    // change and the reset to -1 happen while quiet.
    quiet_ = true;
    addItem(ToQ(text));
    // A drop-down list starts without a selection, like the platform's.
    if (count() == 1) setCurrentIndex(-1);
    quiet_ = false;
    return count() - 1;
}

void ComboBox::ResetContent() {
    quiet_ = true;
    // clear emits a change to -1, which stays silent here.
    clear();
    quiet_ = false;
}

void ComboBox::SetCurSel(int index) {
    quiet_ = true;
    // An out-of-range index clears the selection. With 3 items, SetCurSel(5) leaves GetCurSel at
    // -1.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    quiet_ = false;
}

std::string ComboBox::GetLBText(int index) const { return FromQ(itemText(index)); }
void ComboBox::SetItemData(int index, LPARAM data) { setItemData(index, QVariant::fromValue<qlonglong>(data), kDataRole); }
// An index with no data gives an invalid QVariant, which reads as 0.
LPARAM ComboBox::GetItemData(int index) const { return static_cast<LPARAM>(itemData(index, kDataRole).toLongLong()); }

void ComboBox::showPopup() {
    // Sent before the popup opens, so a handler can refill the list and the new items show.
    Send(CBN_DROPDOWN);
    QComboBox::showPopup();
}

ListCtrl::ListCtrl(int id, QWidget* parent, bool singleSelection, bool showSelectionAlways)
    : QTreeWidget(parent), ControlBase(id), showSelectionAlways_(showSelectionAlways) {
    // A flat list built on a tree widget: no expand markers, and whole rows are selected.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(singleSelection ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    // Starts with no columns; InsertColumn adds each one, and formats_ is kept the same length as
    // the column count.
    setColumnCount(0);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    ShowSelectionWithoutFocus(this, showSelectionAlways);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // itemSelectionChanged also fires for programmatic selection, such as SetItemSelected and
    // SortItems, so LVN_ITEMCHANGED comes for those too.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { Send(LVN_ITEMCHANGED); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = itemAt(pos);
        // The row under the cursor, or -1 on empty space.
        Send(NM_RCLICK, item ? indexOfTopLevelItem(item) : -1);
    });
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { Send(LVN_COLUMNCLICK, column); });
}

int ListCtrl::InsertColumn(int column, const std::string& title, int format, int width) {
    const int n = columnCount();
    // Example: with 2 columns, a request for column 99 becomes 2 and one for -3 becomes 0; the
    // clamped value is what the call returns.
    column = std::max(0, std::min(column, n));
    QStringList titles;
    // setHeaderLabels replaces every title, so the old titles and widths are saved first and
    // reapplied with the new column spliced in. Example: A(100) and B(80), inserting C(50) at 1,
    // gives A 100, C 50, B 80.
    for (int i = 0; i < n; ++i) titles << headerItem()->text(i);
    titles.insert(column, ToQ(title));
    formats_.insert(formats_.begin() + column, format);
    std::vector<int> widths;
    for (int i = 0; i < n; ++i) widths.push_back(columnWidth(i));
    widths.insert(widths.begin() + column, width);
    setColumnCount(n + 1);
    setHeaderLabels(titles);
    for (int i = 0; i <= n; ++i) {
        setColumnWidth(i, widths[static_cast<std::size_t>(i)]);
        headerItem()->setTextAlignment(i, ToQtAlign(formats_[static_cast<std::size_t>(i)]));
    }
    return column;
}

int ListCtrl::GetColumnFormat(int column) const {
    return column >= 0 && column < static_cast<int>(formats_.size()) ? formats_[static_cast<std::size_t>(column)]
                                                                      : LVCFMT_LEFT;
}

int ListCtrl::InsertItem(int index, const std::string& text, LPARAM data) {
    // Clamped like InsertColumn, and the actual position is returned.
    index = std::max(0, std::min(index, topLevelItemCount()));
    auto* item = new QTreeWidgetItem();
    item->setText(0, ToQ(text));
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    // Alignment follows the column formats that exist at insertion time.
    for (int c = 0; c < columnCount(); ++c) item->setTextAlignment(c, ToQtAlign(GetColumnFormat(c)));
    insertTopLevelItem(index, item);
    return index;
}

bool ListCtrl::SetItemText(int row, int column, const std::string& text) {
    QTreeWidgetItem* item = topLevelItem(row);
    // Column 0 is writable even before any column exists, since an item always has a first text.
    if (!item || column < 0 || column >= std::max(1, columnCount())) return false;
    item->setText(column, ToQ(text));
    return true;
}

std::string ListCtrl::GetItemText(int row, int column) const {
    QTreeWidgetItem* item = topLevelItem(row);
    return item ? FromQ(item->text(column)) : std::string();
}

bool ListCtrl::SetItemData(int row, LPARAM data) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return false;
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    return true;
}

LPARAM ListCtrl::GetItemData(int row) const {
    QTreeWidgetItem* item = topLevelItem(row);
    // A missing row reads as 0, the same as a row whose data is 0.
    return item ? static_cast<LPARAM>(item->data(0, kDataRole).toLongLong()) : 0;
}

bool ListCtrl::DeleteItem(int row) {
    // A row out of range yields null, and deleting null does nothing, so the result is true only
    // when a row was removed.
    QTreeWidgetItem* item = takeTopLevelItem(row);
    delete item;
    return item != nullptr;
}

// Removes rows only; the header, columns and formats_ stay.
void ListCtrl::DeleteAllItems() { clear(); }

std::vector<int> ListCtrl::GetSelectedRows() const {
    std::vector<int> rows;
    // Scans every row on each call, so the result comes out ascending; GetSelectedCount costs the
    // same full scan.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) rows.push_back(i);
    }
    return rows;
}

int ListCtrl::GetSelectedCount() const { return static_cast<int>(GetSelectedRows().size()); }

void ListCtrl::SetItemSelected(int row, bool selected) {
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        // item->setSelected adds to the selection without clearing it, so single mode clears first
        // to keep at most one row.
        if (selected && selectionMode() == QAbstractItemView::SingleSelection) clearSelection();
        item->setSelected(selected);
        // NoUpdate moves the focus row without changing the selection.
        if (selected) setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
}

void ListCtrl::SortItems(const CompareFunc& compare, LPARAM arg) {
    // The previous state is restored at the end, so a caller that used SetRedraw(false) keeps
    // drawing off.
    const bool hadUpdates = updatesEnabled();
    setUpdatesEnabled(false);
    QTreeWidgetItem* current = currentItem();
    std::vector<QTreeWidgetItem*> items;
    std::vector<QTreeWidgetItem*> selectedItems;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        // Taking items out drops their selection, so the selected rows are recorded first and
        // reselected afterwards.
        if (topLevelItem(i)->isSelected()) selectedItems.push_back(topLevelItem(i));
    }
    while (topLevelItemCount() > 0) items.push_back(takeTopLevelItem(0));
    // Stable, so rows whose compare returns 0 keep their old relative order. A compare returning a
    // minus b sorts data ascending.
    std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return compare(static_cast<LPARAM>(a->data(0, kDataRole).toLongLong()),
                       static_cast<LPARAM>(b->data(0, kDataRole).toLongLong()), arg) < 0;
    });
    for (QTreeWidgetItem* item : items) addTopLevelItem(item);
    for (QTreeWidgetItem* item : selectedItems) item->setSelected(true);
    if (current) setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    setUpdatesEnabled(hadUpdates);
}

void ListCtrl::SetOwnerDraw(DrawFunc draw) {
    draw_ = std::move(draw);
    // Repaints the existing rows with the new drawer; an empty function brings back the default
    // drawing.
    viewport()->update();
}

QRect ListCtrl::CellRect(const QRect& rowBounds, int column) const {
    // The section position includes horizontal scrolling, so the rectangle matches what is on
    // screen.
    const int x = header()->sectionViewportPosition(column);
    return QRect(x, rowBounds.top(), columnWidth(column), rowBounds.height());
}

void ListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!draw_) {
        QTreeWidget::drawRow(painter, option, index);
        return;
    }
    const int row = index.row();
    QTreeWidgetItem* item = topLevelItem(row);
    const bool viewFocus = hasFocus();
    // Selected is reported only when the view has focus or show-always is on, matching the palette
    // set in the constructor; focused means this row is the current index.
    ListDrawItem info{row,
                      item ? static_cast<LPARAM>(item->data(0, kDataRole).toLongLong()) : 0,
                      option.rect,
                      item && item->isSelected() && (viewFocus || showSelectionAlways_),
                      currentIndex().row() == row,
                      viewFocus};
    // Save and restore keep the drawer's pen, brush and clip from leaking into later rows.
    painter->save();
    draw_(*painter, info);
    painter->restore();
}

void ListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class handles the click first, then the row under the cursor is sent, or -1 on
    // empty space.
    QTreeWidget::mouseDoubleClickEvent(event);
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    Send(NM_DBLCLK, item ? indexOfTopLevelItem(item) : -1);
}

TreeCtrl::TreeCtrl(int id, QWidget* parent, bool showSelectionAlways) : QTreeWidget(parent), ControlBase(id) {
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Items sort by text, so insertion order is lost, and GetItemText's index counts in sorted
    // order.
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    ShowSelectionWithoutFocus(this, showSelectionAlways);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        // Fires for SelectByData too; a change to no current item sends nothing.
        if (current) Send(TVN_SELCHANGED, -1, static_cast<LPARAM>(current->data(0, kDataRole).toLongLong()));
    });
}

void TreeCtrl::SetImageList(const std::vector<QIcon>& icons) { icons_ = icons; }

void TreeCtrl::InsertItem(const std::string& text, int image, LPARAM data) {
    auto* item = new QTreeWidgetItem();
    item->setText(0, ToQ(text));
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    // An image index outside the list leaves the item without an icon.
    if (image >= 0 && image < static_cast<int>(icons_.size())) item->setIcon(0, icons_[static_cast<std::size_t>(image)]);
    addTopLevelItem(item);
}

LPARAM TreeCtrl::GetSelectedData() const {
    QTreeWidgetItem* item = currentItem();
    // -1 both when nothing is selected and when the selected item's data is -1.
    return item ? static_cast<LPARAM>(item->data(0, kDataRole).toLongLong()) : -1;
}

bool TreeCtrl::SelectByData(LPARAM data) {
    // Searches root items only, in sorted order, and selects the first match.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (static_cast<LPARAM>(item->data(0, kDataRole).toLongLong()) == data) {
            setCurrentItem(item);
            return true;
        }
    }
    return false;
}

std::string TreeCtrl::GetItemText(int index) const {
    QTreeWidgetItem* item = topLevelItem(index);
    return item ? FromQ(item->text(0)) : std::string();
}

GroupBox::GroupBox(int id, QWidget* parent) : QGroupBox(parent), ControlBase(id) {}
void GroupBox::SetText(const std::string& text) { setTitle(ToQ(text)); }
std::string GroupBox::GetText() const { return FromQ(title()); }

void GroupBox::paintEvent(QPaintEvent* event) {
    ControlDC dc;
    const Brush* brush = source_ ? source_->CtlColor(dc) : nullptr;
    if (!brush) {
        QGroupBox::paintEvent(event);
        return;
    }
    // The style's own frame shades its inside, which would show the
    // coloured labels in it as patches: one plain line through the middle
    // of the title instead, the title on the colour.
    QPainter painter(this);
    const QColor colour = ToQColor(brush->color);
    painter.fillRect(rect(), colour);
    const QFontMetrics metrics(font());
    // Half the font height puts the frame's top edge through the middle of the title. With a
    // 14-pixel font the line is drawn at y 7.
    const int half = metrics.height() / 2;
    painter.setPen(palette().color(QPalette::Mid));
    // Shrinking right and bottom by one keeps those edges inside the widget.
    painter.drawRect(rect().adjusted(0, half, -1, -1));
    const QString text = title();
    if (text.isEmpty()) return;
    // The title box starts 6 pixels in with 4 pixels of padding; filling it hides the frame line
    // behind the text.
    const QRect label(6, 0, metrics.horizontalAdvance(text) + 4, metrics.height());
    painter.fillRect(label, colour);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(label, Qt::AlignCenter, text);
}

Picture::Picture(int id, QWidget* parent) : QLabel(parent), ControlBase(id) { setAlignment(Qt::AlignLeft | Qt::AlignTop); }
// Shown at the image's own size from the top-left corner, with no scaling.
void Picture::SetImage(const QImage& image) { setPixmap(QPixmap::fromImage(image)); }

Animation::Animation(int id, QWidget* parent) : QLabel(parent), ControlBase(id) {
    // 120 ms per frame; with kFrames at 8, one turn takes 960 ms.
    timer_.setInterval(120);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        // Wraps from the last frame back to 0, so the loop never ends on its own.
        frame_ = (frame_ + 1) % kFrames;
        update();
    });
}

// Any clip id opens the same built-in clip. Open shows frame 0 but does not start the timer.
bool Animation::Open(UINT) {
    open_ = true;
    frame_ = 0;
    update();
    return true;
}

bool Animation::Play() {
    // Play before Open fails and leaves the timer stopped.
    if (!open_) return false;
    frame_ = 0;
    timer_.start();
    return true;
}

// The current frame stays shown, and the next Play starts again at frame 0.
void Animation::Stop() { timer_.stop(); }

void Animation::paintEvent(QPaintEvent*) {
    // Nothing is painted, not even the QLabel content, until Open.
    if (!open_) return;
    // Our clip: a ring of dots with one bright dot going round.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    const qreal radius = std::min(area.width(), area.height()) / 2.0;
    const QPointF centre = area.center();
    // Dots keep at least 1.5 pixels of radius. In a 40 by 40 control the area is 36, the radius 18
    // and the dot 3.6.
    const qreal dot = std::max<qreal>(1.5, radius / 5.0);
    for (int i = 0; i < kFrames; ++i) {
        const qreal angle = 2 * 3.14159265358979 * i / kFrames;
        // Angle 0 is straight up and the angle grows clockwise. Each centre sits radius minus dot
        // from the middle, so whole dots fit inside the area.
        const QPointF p(centre.x() + (radius - dot) * std::sin(angle), centre.y() - (radius - dot) * std::cos(angle));
        painter.setPen(Qt::NoPen);
        // Only the dot at frame_ is bright; the rest use the dim colour.
        painter.setBrush(i == frame_ ? QColor(0, 102, 204) : QColor(190, 200, 215));
        painter.drawEllipse(p, dot, dot);
    }
}

std::string GetControlText(const QWidget* control) {
    // A Label returns its stored text with "&" marks rather than the shown text.
    if (auto* c = dynamic_cast<const Label*>(control)) return c->GetText();
    if (auto* c = dynamic_cast<const Edit*>(control)) return c->GetText();
    // Covers PushButton, CheckBox and RadioButton, which are all QAbstractButton.
    if (auto* c = dynamic_cast<const QAbstractButton*>(control)) return FromQ(c->text());
    if (auto* c = dynamic_cast<const GroupBox*>(control)) return c->GetText();
    if (auto* c = dynamic_cast<const QComboBox*>(control)) return FromQ(c->currentText());
    // Any other widget gives its window title; null gives an empty string.
    return control ? FromQ(control->windowTitle()) : std::string();
}

bool SetControlText(QWidget* control, const std::string& text) {
    if (auto* c = dynamic_cast<Label*>(control)) c->SetText(text);
    else if (auto* c = dynamic_cast<Edit*>(control)) c->SetText(text);
    else if (auto* c = dynamic_cast<QAbstractButton*>(control)) c->setText(ToQ(text));
    else if (auto* c = dynamic_cast<GroupBox*>(control)) c->SetText(text);
    else if (control) control->setWindowTitle(ToQ(text));
    else return false;
    // False is returned only for a null control.
    return true;
}

}  // namespace gui
}  // namespace plat
