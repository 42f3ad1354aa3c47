// Dialogs built from templates.
//
// A template is data, kept by each program with its resources: caption, font
// and point size, the client size and every control's position in dialog
// units, window styles, and per control its id, kind, text and style. The
// layer converts dialog units to pixels from the dialog font's metrics (a
// horizontal unit is a quarter of the average character width, a vertical
// unit an eighth of the character height), and maps the fonts the templates
// name to an installed Japanese gothic font.
//
// A Dialog finds its controls by numeric id and routes their notifications to
// handlers bound by id and code, then to OnCommand (IDOK to OnOK, IDCANCEL to
// OnCancel). Esc is IDCANCEL, the close box is OnClose (by default OnCancel),
// Enter presses the focused push button or else the default one (IDOK when
// there is none), F1 asks OnHelpInfo with the focused control's id.
#pragma once

#include <QDialog>
#include <QFont>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/window.h"

namespace plat {
namespace gui {

enum class ControlKind {
    Label,
    Edit,
    PushButton,
    CheckBox,      // automatic unless kPlain
    RadioButton,   // automatic unless kPlain
    ComboBox,      // drop-down list
    ListView,      // report list
    TreeView,
    GroupBox,
    Picture,
    Animation,
};

// Style bits of dialogs and controls (our own values).
enum : DWORD {
    // dialogs
    kSysMenu = 1u << 0,      // title bar menu and close box
    kMinimizeBox = 1u << 1,
    kNoCloseBox = 1u << 2,   // a system menu without the close box
    kTopmost = 1u << 3,
    kFrameless = 1u << 4,    // no caption, no border
    kChild = 1u << 5,        // a page: a child of its host, no frame
    // any control
    kDisabled = 1u << 8,
    kHidden = 1u << 9,
    // labels
    kCenter = 1u << 12,
    kRight = 1u << 13,
    kSunken = 1u << 14,
    kVCenter = 1u << 15,     // one line, vertically centred
    kNoPrefix = 1u << 16,
    // edits
    kReadOnly = 1u << 17,
    kNumber = 1u << 18,
    kPassword = 1u << 19,
    // buttons
    kDefault = 1u << 20,     // the default push button
    kPlain = 1u << 21,       // a check box or radio button its dialog sets
    // lists and trees
    kSingleSel = 1u << 24,
    kShowSelAlways = 1u << 25,
};

struct ControlTemplate {
    int id;  // -1 for controls nobody addresses
    ControlKind kind;
    std::string text;
    int x, y, cx, cy;  // dialog units
    DWORD style;
};

struct DialogTemplate {
    UINT id = 0;
    std::string caption;
    std::string font;  // as the program names it, e.g. "ＭＳ Ｐゴシック"
    int pointSize = 9;
    int cx = 0, cy = 0;  // client size in dialog units
    DWORD style = kSysMenu;
    std::vector<ControlTemplate> controls;
};

// The programs' template table. Registering an id again replaces it.
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate);
const DialogTemplate* FindDialogTemplate(UINT id);

// The installed font that stands for a font name of the templates.
QFont DialogFont(const std::string& name, int pointSize);
// Pixels per 4 horizontal and per 8 vertical dialog units of a font.
QSize DialogBaseUnits(const QFont& font);
QRect DialogUnitsToPixels(const QFont& font, int x, int y, int cx, int cy);

class DialogWidget;

class Dialog : public Window, public NotifySink {
public:
    explicit Dialog(UINT templateId, Window* parent = nullptr);
    explicit Dialog(const DialogTemplate& dialogTemplate, Window* parent = nullptr);
    ~Dialog() override;

    UINT GetTemplateId() const { return template_.id; }
    const DialogTemplate& Template() const { return template_; }
    Window* GetParent() const { return parent_; }
    void SetParent(Window* parent) { parent_ = parent; }

    // Runs the dialog modally over its parent (or the main window) and
    // returns IDOK, IDCANCEL or the code given to EndDialog; -1 when there is
    // no template. When EndDialog is called in OnInitDialog or OnShowWindow
    // the dialog is never shown.
    virtual int DoModal();
    void EndDialog(int result);
    bool IsModalRunning() const { return modal_; }
    bool HasEnded() const { return ended_; }

    // A modeless child of parent (a page): created hidden at (0, 0) pixels of
    // the parent's client area, OnInitDialog run.
    bool CreateChild(Window* parent);
    // Shows or hides; the first show sends OnShowWindow once.
    void ShowWindow(bool show);
    bool IsVisible() const;
    void MoveWindow(int x, int y);  // pixels within the parent
    void DestroyWindow() override;

    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Before the dialog is first shown, exactly once per window.
    virtual void OnShowWindow() {}
    // F1: the id of the control that has the focus (0 for none). TRUE when
    // handled; FALSE passes the request on to the parent dialog.
    virtual BOOL OnHelpInfo(int /*controlId*/) { return FALSE; }
    void OnClose() override { OnCancel(); }
    BOOL OnCommand(int id, UINT code) override;
    // Control notifications: bound handlers first, then commands.
    virtual void OnNotify(const Notification& n);
    void Notify(const Notification& n) override { OnNotify(n); }

    // Handlers by control id and notification code.
    void Bind(int id, UINT code, std::function<void()> handler);
    void BindNotify(int id, UINT code, std::function<void(const Notification&)> handler);

    QWidget* GetDlgItem(int id) const;
    template <class T>
    T* Item(int id) const {
        return dynamic_cast<T*>(GetDlgItem(id));
    }
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, bool checked);
    bool IsDlgButtonChecked(int id) const;
    void EnableDlgItem(int id, bool enable);
    void ShowDlgItem(int id, bool show);
    // The default push button that Enter presses; 0 for none.
    void SetDefID(int id);
    int GetDefID() const { return defId_; }
    // Call it before the dialog shows (OnInitDialog): Qt re-creates a shown
    // window to change its flags, and hiding a running modal dialog ends its
    // modal loop (DoModal then returns IDCANCEL).
    void SetTopmost(bool topmost);
    QFont Font() const;
    // What the dialog paints behind its controls, in place of an erase-
    // background handler: a colour (with a one-pixel black border when
    // asked), and an image drawn unscaled at the top-left corner.
    void SetBackgroundColor(COLORREF color, bool border = false);
    void SetBackgroundImage(const QImage& image);

protected:
    friend class DialogWidget;
    // For hosts that make their template from their contents (a sheet).
    void SetTemplate(const DialogTemplate& dialogTemplate) {
        template_ = dialogTemplate;
        hasTemplate_ = true;
    }
    // Builds the widget and its controls (no OnInitDialog).
    bool Build(QWidget* parentWidget, bool child);
    void HandleEnter();
    void HandleEscape() { OnCommand(IDCANCEL, BN_CLICKED); }
    void FirstShow();

private:
    // Its widget is being deleted by someone else (with its parent's).
    void WidgetGone();

    DialogTemplate template_;
    bool hasTemplate_ = true;
    Window* parent_;
    DialogWidget* dialog_ = nullptr;
    std::map<int, QWidget*> controls_;
    std::map<std::pair<int, UINT>, std::function<void()>> commands_;
    std::map<std::pair<int, UINT>, std::function<void(const Notification&)>> notifies_;
    int defId_ = 0;
    int result_ = IDCANCEL;
    bool ended_ = false;
    bool modal_ = false;
    bool shown_ = false;
};

}  // namespace gui
}  // namespace plat
