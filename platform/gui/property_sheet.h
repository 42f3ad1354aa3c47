// Wizard sheets with property pages, and a host that shows one of several
// child pages by id (the settings dialog).
//
// Not QWizard: it neither lets a page refuse Back nor keeps a page as it was
// when the user comes back. Here a page's window is made the first time it is
// shown and kept until the sheet closes (OnInitDialog once per run),
// OnSetActive comes at every showing, and Back and Next ask the page
// (OnWizardBack / OnWizardNext, then OnKillActive) before it is left.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/dialog.h"

namespace plat {
namespace gui {

// SetWizardButtons flags.
enum : DWORD { PSWIZB_BACK = 1, PSWIZB_NEXT = 2, PSWIZB_FINISH = 4, PSWIZB_DISABLEDFINISH = 8 };
// The sheet's buttons (control ids) and the result of a finished wizard.
enum : int { IDHELP = 9, ID_WIZBACK = 0x3023, ID_WIZNEXT = 0x3024, ID_WIZFINISH = 0x3025 };

class PropertySheet;

class PropertyPage : public Dialog {
public:
    explicit PropertyPage(UINT templateId) : Dialog(templateId) {}
    explicit PropertyPage(const DialogTemplate& dialogTemplate) : Dialog(dialogTemplate) {}

    // Every time the page is about to show.
    virtual BOOL OnSetActive() { return TRUE; }
    // Before the page is left by Back or Next: FALSE keeps it.
    virtual BOOL OnKillActive() { return TRUE; }
    // 0 goes to the neighbouring page, -1 stays, anything else is the
    // template id of the page to go to.
    virtual LRESULT OnWizardNext() { return 0; }
    virtual LRESULT OnWizardBack() { return 0; }
    // FALSE keeps the wizard open.
    virtual BOOL OnWizardFinish() { return TRUE; }
    // FALSE keeps the wizard open when the user cancels.
    virtual BOOL OnQueryCancel() { return TRUE; }

    virtual void SetModified(BOOL modified) { modified_ = modified != FALSE; }
    PropertySheet* GetSheet() const { return sheet_; }

private:
    friend class PropertySheet;
    PropertySheet* sheet_ = nullptr;
    bool modified_ = false;
};

// A wizard: pages above a row of buttons "< 戻る(&B)", "次へ(&N) >" (or
// "完了" in its place), "キャンセル" and "ヘルプ". DoModal returns
// ID_WIZFINISH or IDCANCEL (Esc and the close box cancel too). The title bar
// shows the caption of the page shown, or the sheet's own when the page has
// none.
class PropertySheet : public Dialog {
public:
    explicit PropertySheet(const std::string& caption, Window* parent = nullptr, int startPage = 0);

    void AddPage(PropertyPage* page);
    // Sheets are always wizards here; kept so callers read as before.
    void SetWizardMode() {}
    int DoModal() override;

    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    PropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return active_; }
    PropertyPage* GetActivePage() const { return GetPage(active_); }
    // Shows a page without asking the one shown.
    bool SetActivePage(int index);

    // Back disabled (never hidden) without PSWIZB_BACK; Finish stands in
    // Next's place with PSWIZB_FINISH (enabled) or PSWIZB_DISABLEDFINISH.
    void SetWizardButtons(DWORD flags);
    // Cancel becomes "閉じる".
    void CancelToClose();
    // Before DoModal: the sheet shows no Help button.
    void RemoveHelpButton() { help_ = false; }

    BOOL OnInitDialog() override;
    BOOL OnCommand(int id, UINT code) override;
    void OnCancel() override;

    // What the buttons do (also for callers that press them).
    void Next();
    void Back();
    void Finish();

private:
    bool GoTo(int index);
    // Gives the focus to the page shown when it was inside the page before.
    void FocusPage(PropertyPage* page);
    int IndexOfTemplate(UINT templateId) const;

    std::vector<PropertyPage*> pages_;
    int start_;
    int active_ = -1;
    QPoint pageOrigin_;
    bool help_ = true;
};

// Shows one of several modeless child pages of a dialog by template id.
class PageHost {
public:
    PageHost(Dialog* host, int x, int y) : host_(host), x_(x), y_(y) {}
    // Creates the page's window inside the host at the host's page position.
    bool AddPage(Dialog* page);
    // Shows the page of that id and hides every other; false when none has it.
    bool Show(UINT templateId);
    UINT Current() const { return current_; }

private:
    Dialog* host_;
    int x_, y_;
    std::vector<Dialog*> pages_;
    UINT current_ = 0;
};

}  // namespace gui
}  // namespace plat
