/*
 * Builds Qt dialogs from registered templates and routes their input back to a Dialog object.
 * Build turns a template into a DialogWidget and its controls, sizing and placing them in dialog
 * units converted through the font's metrics. It records each addressable control by id.
 * DialogWidget forwards keys and the close box to its owner, and the two hold pointers to each
 * other. Forget and WidgetGone cut that link from whichever side goes first, so neither calls into
 * the other after deletion. DoModal and CreateChild both run Build and then OnInitDialog, and
 * EndDialog and FirstShow steer whether and when the window is shown.
 */
#include "platform/gui/dialog.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QPainter>
#include <QShowEvent>
#include <cmath>

#include "platform/diag.h"
#include "platform/gui/qt_text.h"

namespace plat {
namespace gui {

namespace {

// A function-local static, so the table exists on first use by any registration, whatever order
// static objects start in.
std::map<UINT, DialogTemplate>& Templates() {
    static std::map<UINT, DialogTemplate> templates;
    return templates;
}

// Walks up from the focused widget until it reaches the dialog and returns the id of the first
// ControlBase it meets. This makes focus inside a compound control count for that control. It
// returns 0 for no focus or no control ancestor.
int ControlIdOf(QWidget* widget, QWidget* dialog) {
    for (QWidget* w = widget; w && w != dialog; w = w->parentWidget()) {
        if (auto* control = dynamic_cast<ControlBase*>(w)) return control->ControlId();
    }
    return 0;
}

}  // namespace

// The Qt side of a dialog: keys and the close box go to the Dialog.
class DialogWidget : public QDialog {
public:
    // With child true the widget is a page living in a host dialog's client area. It then never
    // acts as a window, and it leaves Enter and Esc to the host.
    DialogWidget(Dialog* owner, QWidget* parent, Qt::WindowFlags flags, bool child)
        : QDialog(parent, flags), owner_(owner), child_(child) {
        // QDialog makes itself a window whatever it is given: a page is a
        // plain child, placed and painted inside its host.
        if (child) setWindowFlags(Qt::Widget);
    }
    // Deleted with its parent (a page whose host closed, a dialog whose owner
    // window went): the Dialog must not keep pointers to it.
    ~DialogWidget() override {
        // Lets the Dialog drop its pointers when Qt deletes this widget along with its parent;
        // Forget clears owner_ first when the Dialog itself is the one tearing down.
        if (owner_) owner_->WidgetGone();
    }
    void Forget() { owner_ = nullptr; }
    void SetBackground(const QColor& colour, bool border) {
        background_ = colour;
        border_ = border;
        update();
    }
    void SetImage(const QImage& image) {
        image_ = image;
        update();
    }

protected:
    // Painted order is colour, then border, then image, then QDialog's own painting. An image
    // therefore covers the colour, and a widget with neither set paints nothing extra.
    void paintEvent(QPaintEvent* event) override {
        if (background_.isValid() || !image_.isNull()) {
            QPainter painter(this);
            if (background_.isValid()) {
                painter.fillRect(rect(), background_);
                if (border_) {
                    painter.setPen(Qt::black);
                    painter.drawRect(rect().adjusted(0, 0, -1, -1));
                }
            }
            if (!image_.isNull()) painter.drawImage(QPoint(0, 0), image_);
        }
        QDialog::paintEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (!owner_) return;
        const int key = event->key();
        // Ignoring an unhandled F1 lets Qt pass the key up to the parent widget, which is how a
        // page's host gets to answer it.
        if (key == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
            if (!owner_->OnHelpInfo(ControlIdOf(focusWidget(), this))) event->ignore();
            return;
        }
        // Enter from the main keyboard or the keypad counts, but not with Shift, Ctrl or Alt held.
        const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter) &&
                           (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier);
        const bool escape = key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
        if (child_ && (enter || escape)) {
            event->ignore();  // the host dialog answers these
            return;
        }
        if (enter) {
            owner_->HandleEnter();
            return;
        }
        if (escape) {
            owner_->HandleEscape();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // The close event is always ignored, so Qt never closes the window itself. A top-level dialog
    // instead gets WM_CLOSE through WindowProc, and a page ignores the close box entirely.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (owner_ && !child_) owner_->WindowProc(WM_CLOSE, 0, 0);
    }

private:
    Dialog* owner_;
    bool child_;
    QColor background_;
    bool border_ = false;
    QImage image_;
};

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate) { Templates()[dialogTemplate.id] = dialogTemplate; }

const DialogTemplate* FindDialogTemplate(UINT id) {
    auto it = Templates().find(id);
    return it == Templates().end() ? nullptr : &it->second;
}

// If no listed family is installed, the QFont keeps Qt's default family. A point size of zero or
// less becomes 9.
QFont DialogFont(const std::string& name, int pointSize) {
    // A "Ｐ" (proportional) face maps to a proportional gothic, the others
    // to a fixed-width one; every font falls back to what is installed.
    const bool proportional = name.find("Ｐ") != std::string::npos;
    const QStringList wanted = proportional
                                   ? QStringList{"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "VL PGothic",
                                                 "TakaoPGothic", "IPAGothic"}
                                   : QStringList{"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic",
                                                 "IPAPGothic", "Noto Sans CJK JP"};
    const QStringList installed = QFontDatabase::families();
    QFont font;
    for (const QString& family : wanted) {
        if (installed.contains(family)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    return font;
}

// The width of the 52 letters divided by 26 and halved with rounding gives the average character
// width. For example, 338 pixels gives 338/26 = 13, then (13+1)/2 = 7. Both parts are kept at
// least 1.
QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize(std::max(1, (width / 26 + 1) / 2), std::max(1, fm.height()));
}

QRect DialogUnitsToPixels(const QFont& font, int x, int y, int cx, int cy) {
    const QSize base = DialogBaseUnits(font);
    // With a base of 7 by 16, x = 10 gives lround(10*7/4.0) = 18 pixels and y = 8 gives
    // lround(8*16/8.0) = 16 pixels.
    auto h = [&](int v) { return static_cast<int>(std::lround(v * base.width() / 4.0)); };
    auto v = [&](int u) { return static_cast<int>(std::lround(u * base.height() / 8.0)); };
    return QRect(h(x), v(y), h(cx), v(cy));
}

Dialog::Dialog(UINT templateId, Window* parent) : parent_(parent) {
    // An unknown id leaves the Dialog without a template, so Build later refuses it unless
    // SetTemplate supplies one.
    if (const DialogTemplate* t = FindDialogTemplate(templateId)) {
        template_ = *t;
    } else {
        template_.id = templateId;
        hasTemplate_ = false;
    }
}

Dialog::Dialog(const DialogTemplate& dialogTemplate, Window* parent) : template_(dialogTemplate), parent_(parent) {}

Dialog::~Dialog() {
    // Forget comes before deletion so the widget's destructor cannot call WidgetGone on a Dialog
    // that is already being destroyed. Whatever DetachWidget returns is deleted here.
    if (dialog_) dialog_->Forget();
    QWidget* widget = DetachWidget();
    delete widget;
    dialog_ = nullptr;
}

bool Dialog::Build(QWidget* parentWidget, bool child) {
    if (!hasTemplate_) {
        Diag(1, "Dialog::Build no template %u", template_.id);
        return false;
    }
    const DWORD style = template_.style;
    Qt::WindowFlags flags;
    if (child) {
        flags = Qt::Widget;
    } else {
        // CustomizeWindowHint makes Qt show only the hints added below. For example, the close
        // button appears only with kSysMenu set and kNoCloseBox clear.
        flags = Qt::Dialog | Qt::CustomizeWindowHint;
        if (style & kFrameless) {
            flags |= Qt::FramelessWindowHint;
        } else {
            flags |= Qt::WindowTitleHint;
            if (style & kSysMenu) {
                flags |= Qt::WindowSystemMenuHint;
                if (!(style & kNoCloseBox)) flags |= Qt::WindowCloseButtonHint;
            }
            if (style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
        }
        if (style & kTopmost) flags |= Qt::WindowStaysOnTopHint;
    }
    dialog_ = new DialogWidget(this, parentWidget, flags, child);
    const QFont font = DialogFont(template_.font, template_.pointSize);
    dialog_->setFont(font);
    dialog_->setWindowTitle(ToQ(template_.caption));
    const QRect client = DialogUnitsToPixels(font, 0, 0, template_.cx, template_.cy);
    // The client size is fixed, so the user cannot resize the dialog away from its template
    // layout.
    dialog_->setFixedSize(client.size());
    controls_.clear();
    defId_ = 0;
    std::vector<QWidget*> groups;
    for (const ControlTemplate& c : template_.controls) {
        QWidget* w = nullptr;
        const DWORD cs = c.style;
        switch (c.kind) {
        case ControlKind::Label: {
            auto* label = new Label(c.id, dialog_, (cs & kNoPrefix) != 0);
            Qt::Alignment align = (cs & kCenter) ? Qt::AlignHCenter : (cs & kRight) ? Qt::AlignRight : Qt::AlignLeft;
            align |= (cs & kVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
            label->setAlignment(align);
            // A vertically centred label is meant as a single line, so word wrap is turned off for
            // it.
            label->setWordWrap(!(cs & kVCenter));
            if (cs & kSunken) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->SetText(c.text);
            w = label;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new Edit(c.id, dialog_);
            if (cs & kReadOnly) edit->SetReadOnly(true);
            if (cs & kNumber) edit->SetDigitsOnly(true);
            if (cs & kPassword) edit->SetPassword(true);
            edit->SetText(c.text);
            w = edit;
            break;
        }
        case ControlKind::PushButton: {
            auto* button = new PushButton(c.id, dialog_);
            button->SetText(c.text);
            // When several push buttons have kDefault, the last one in template order becomes the
            // default.
            if (cs & kDefault) defId_ = c.id;
            w = button;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new CheckBox(c.id, dialog_, !(cs & kPlain));
            box->SetText(c.text);
            w = box;
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = new RadioButton(c.id, dialog_, !(cs & kPlain));
            radio->SetText(c.text);
            w = radio;
            break;
        }
        case ControlKind::ComboBox:
            w = new ComboBox(c.id, dialog_);
            break;
        case ControlKind::ListView:
            w = new ListCtrl(c.id, dialog_, (cs & kSingleSel) != 0, (cs & kShowSelAlways) != 0);
            break;
        case ControlKind::TreeView:
            w = new TreeCtrl(c.id, dialog_, (cs & kShowSelAlways) != 0);
            break;
        case ControlKind::GroupBox: {
            auto* group = new GroupBox(c.id, dialog_);
            group->SetText(c.text);
            groups.push_back(group);
            w = group;
            break;
        }
        case ControlKind::Picture: {
            auto* picture = new Picture(c.id, dialog_);
            if (cs & kSunken) picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            w = picture;
            break;
        }
        case ControlKind::Animation:
            w = new Animation(c.id, dialog_);
            break;
        }
        // A kind missing from the switch yields no widget and is skipped.
        if (!w) continue;
        // Every control reports its notifications to this Dialog, which dispatches them through
        // OnNotify.
        if (auto* control = dynamic_cast<ControlBase*>(w)) control->SetNotifySink(this);
        w->setGeometry(DialogUnitsToPixels(font, c.x, c.y, c.cx, c.cy));
        if (cs & kDisabled) w->setEnabled(false);
        if (cs & kHidden) w->setVisible(false);
        // Ids of 0 or below, such as -1 for unaddressed controls, are never looked up. When an id
        // repeats, the first control with it keeps the slot.
        if (c.id > 0 && controls_.find(c.id) == controls_.end()) controls_[c.id] = w;
    }
    // Group boxes stand behind the controls they frame.
    for (QWidget* group : groups) group->lower();
    // These reset per build, so a Dialog run again starts unended, unshown, and with Cancel as the
    // answer if nothing else sets one.
    ended_ = false;
    shown_ = false;
    result_ = IDCANCEL;
    AttachWidget(dialog_);
    return true;
}

int Dialog::DoModal() {
    // Returns -1 when a window already exists or a modal loop is running, which blocks re-entry.
    if (IsCreated() || modal_) return -1;
    QWidget* owner = OwnerWidget(parent_);
    if (!Build(owner, false)) return -1;
    // Over a hidden owner (the main window is never shown) Qt would place
    // the dialog at the owner's corner: centre it on the screen instead.
    if (!owner->isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            dialog_->move(area.center() - QPoint(dialog_->width() / 2, dialog_->height() / 2));
        }
    }
    // modal_ is set before OnInitDialog so that an EndDialog call made there records its result
    // without calling done on a widget that is not yet shown.
    modal_ = true;
    OnInitDialog();
    // If EndDialog ran in OnInitDialog, neither OnShowWindow nor the modal loop runs, and DoModal
    // returns that result.
    if (!ended_) FirstShow();
    if (!ended_ && dialog_) {
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->exec();
    }
    // The result is read before DestroyWindow, because OnDestroy may itself run code that changes
    // result_.
    const int result = result_;
    modal_ = false;
    DestroyWindow();
    return result;
}

void Dialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    // done is called only while the loop can be running. Before the first show, only the flags are
    // set and DoModal checks them.
    if (dialog_ && modal_ && dialog_->isVisible()) dialog_->done(result);
}

bool Dialog::CreateChild(Window* parent) {
    if (IsCreated() || !parent || !parent->Widget()) return false;
    parent_ = parent;
    if (!Build(parent->Widget(), true)) return false;
    // A page starts hidden at the host's top-left, and the host shows and moves it later.
    // OnShowWindow waits until the first ShowWindow(true).
    dialog_->move(0, 0);
    dialog_->hide();
    OnInitDialog();
    return true;
}

void Dialog::FirstShow() {
    // shown_ keeps OnShowWindow to once per build, however often the window is shown and hidden.
    if (shown_) return;
    shown_ = true;
    OnShowWindow();
}

void Dialog::ShowWindow(bool show) {
    if (!dialog_) return;
    if (show) {
        FirstShow();
        dialog_->show();
    } else {
        dialog_->hide();
    }
}

bool Dialog::IsVisible() const { return dialog_ && dialog_->isVisible(); }

void Dialog::MoveWindow(int x, int y) {
    if (dialog_) dialog_->move(x, y);
}

void Dialog::DestroyWindow() {
    if (!IsCreated()) return;
    // OnDestroy runs while dialog_ and controls_ are still set, so it can still read the controls.
    // Forget then keeps deletion from calling back into WidgetGone.
    OnDestroy();
    DialogWidget* widget = dialog_;
    dialog_ = nullptr;
    controls_.clear();
    if (widget) widget->Forget();
    ReleaseWidget();
}

void Dialog::WidgetGone() {
    // Only pointers are dropped here, since the widget is already being deleted by its parent.
    dialog_ = nullptr;
    controls_.clear();
    ForgetWidget();
}

BOOL Dialog::OnCommand(int id, UINT code) {
    auto it = commands_.find({id, code});
    // A bound but empty std::function does not count as a handler, so it falls through to the IDOK
    // and IDCANCEL defaults.
    if (it != commands_.end() && it->second) {
        it->second();
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void Dialog::OnNotify(const Notification& n) {
    auto it = notifies_.find({n.id, n.code});
    if (it != notifies_.end() && it->second) {
        it->second(n);
        return;
    }
    // An unbound notification is re-sent as WM_COMMAND, with the id in the low word and the code
    // in the high word, and so reaches OnCommand through WindowProc.
    WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(n.id), n.code), 0);
}

void Dialog::Bind(int id, UINT code, std::function<void()> handler) { commands_[{id, code}] = std::move(handler); }

void Dialog::BindNotify(int id, UINT code, std::function<void(const Notification&)> handler) {
    notifies_[{id, code}] = std::move(handler);
}

QWidget* Dialog::GetDlgItem(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void Dialog::SetDlgItemText(int id, const std::string& text) { SetControlText(GetDlgItem(id), text); }

std::string Dialog::GetDlgItemText(int id) const {
    QWidget* w = GetDlgItem(id);
    return w ? GetControlText(w) : std::string();
}

void Dialog::CheckDlgButton(int id, bool checked) {
    // Item casts the control, so ids that are not buttons are ignored, and IsDlgButtonChecked
    // reports false for them.
    if (auto* b = Item<QAbstractButton>(id)) b->setChecked(checked);
}

bool Dialog::IsDlgButtonChecked(int id) const {
    auto* b = Item<QAbstractButton>(id);
    return b && b->isChecked();
}

void Dialog::EnableDlgItem(int id, bool enable) {
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

void Dialog::ShowDlgItem(int id, bool show) {
    if (QWidget* w = GetDlgItem(id)) w->setVisible(show);
}

void Dialog::SetDefID(int id) { defId_ = id; }

void Dialog::SetTopmost(bool topmost) {
    if (!dialog_) return;
    const bool visible = dialog_->isVisible();
    // Changing window flags hides a shown widget, so it is shown again when it was visible before
    // the change.
    dialog_->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible) dialog_->show();
}

void Dialog::SetBackgroundColor(COLORREF color, bool border) {
    if (dialog_) dialog_->SetBackground(ToQColor(color), border);
}

void Dialog::SetBackgroundImage(const QImage& image) {
    if (dialog_) dialog_->SetImage(image);
}

QFont Dialog::Font() const { return DialogFont(template_.font, template_.pointSize); }

void Dialog::HandleEnter() {
    QWidget* focus = dialog_ ? dialog_->focusWidget() : nullptr;
    // A focused push button takes Enter even when it is disabled, in which case nothing happens
    // and the default button is not tried.
    if (auto* button = dynamic_cast<PushButton*>(focus)) {
        if (button->isEnabled()) button->click();
        return;
    }
    if (defId_ != 0) {
        // A default button that exists but is disabled or hidden swallows Enter. Only an id with
        // no button widget sends the command directly.
        auto* button = Item<QAbstractButton>(defId_);
        if (button && button->isEnabled() && button->isVisible()) button->click();
        else if (!button) OnCommand(defId_, BN_CLICKED);
        return;
    }
    OnCommand(IDOK, BN_CLICKED);
}

}  // namespace gui
}  // namespace plat
