/*
 * Builds a wizard dialog over a list of property pages, and a simpler host that swaps child pages
 * by template id. DoModal derives the sheet's template from its pages and a fixed button row, runs
 * the dialog, then destroys every page window. OnInitDialog shows the start page, and button
 * clicks reach OnCommand. From there Next, Back and Finish ask the active page before GoTo and
 * SetActivePage swap pages. A page's child window is created the first time it is shown and reused
 * until the run ends. PageHost instead creates each page's window when it is added.
 */
#include "platform/gui/property_sheet.h"

#include <algorithm>

#include "platform/gui/app.h"

namespace plat {
namespace gui {

namespace {
const int kMargin = 7;  // dialog units around the pages
const int kButtonWidth = 50;
const int kButtonHeight = 14;
}  // namespace

// The base is built from an empty template and the caption set afterwards; start_ is only checked
// in OnInitDialog, where an index out of range falls back to 0.
PropertySheet::PropertySheet(const std::string& caption, Window* parent, int startPage)
    : Dialog(DialogTemplate{}, parent), start_(startPage) {
    DialogTemplate t;
    t.caption = caption;
    SetTemplate(t);
}

// A null page is ignored; the sheet stores the pointer and sets the page's back link for GetSheet.
void PropertySheet::AddPage(PropertyPage* page) {
    if (!page) return;
    page->sheet_ = this;
    pages_.push_back(page);
}

// Any index outside the list, including the -1 that active_ holds before a page is shown, gives
// nullptr, so GetActivePage is null then.
PropertyPage* PropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

int PropertySheet::DoModal() {
    // The sheet takes the font of its first page and the size of its largest.
    DialogTemplate t = Template();
    int cx = 0, cy = 0;
    for (PropertyPage* page : pages_) {
        const DialogTemplate& pt = page->Template();
        if (t.font.empty()) {
            t.font = pt.font;
            t.pointSize = pt.pointSize;
        }
        cx = std::max(cx, pt.cx);
        cy = std::max(cy, pt.cy);
    }
    // The width is the widest page plus both margins, but never less than the button row: 4*50 +
    // 3*6 + 2*7 = 232. A widest page of 180 gives max(194, 232) = 232.
    t.cx = std::max(cx + 2 * kMargin, 4 * kButtonWidth + 3 * 6 + 2 * kMargin);
    // Margins above the pages, between pages and buttons, and below the buttons: a tallest page of
    // 150 gives 150 + 21 + 14 = 185, with the buttons at y = 164.
    t.cy = cy + 3 * kMargin + kButtonHeight;
    t.style = kSysMenu;
    const int y = cy + 2 * kMargin;
    // Buttons are placed right to left from the right margin. With cx 232: Help 175, Cancel 119,
    // Next 63, Back 13; Back abuts Next, and Finish takes Next's place hidden.
    const int help = t.cx - kMargin - kButtonWidth;
    const int cancel = help - kButtonWidth - 6;
    const int next = cancel - kButtonWidth - 6;
    const int back = next - kButtonWidth;
    t.controls = {
        {ID_WIZBACK, ControlKind::PushButton, "< 戻る(&B)", back, y, kButtonWidth, kButtonHeight, 0},
        {ID_WIZNEXT, ControlKind::PushButton, "次へ(&N) >", next, y, kButtonWidth, kButtonHeight, kDefault},
        {ID_WIZFINISH, ControlKind::PushButton, "完了", next, y, kButtonWidth, kButtonHeight, kHidden},
        {IDCANCEL, ControlKind::PushButton, "キャンセル", cancel, y, kButtonWidth, kButtonHeight, 0},
        {IDHELP, ControlKind::PushButton, "ヘルプ", help, y, kButtonWidth, kButtonHeight, 0},
    };
    SetTemplate(t);
    // Pages are placed in pixels, so the margin is converted with the sheet's own font.
    pageOrigin_ = DialogUnitsToPixels(DialogFont(t.font, t.pointSize), kMargin, kMargin, 0, 0).topLeft();
    // No page counts as shown yet, so the first SetActivePage from OnInitDialog has nothing to
    // hide or ask.
    active_ = -1;
    const int result = Dialog::DoModal();
    // Every page's window went with the sheet's; the pages can be shown again.
    for (PropertyPage* page : pages_) page->DestroyWindow();
    // GetActivePage is null again after the run.
    active_ = -1;
    return result;
}

BOOL PropertySheet::OnInitDialog() {
    // Initial state: Next enabled, Back disabled, Finish hidden. A page's OnSetActive can change
    // this right after.
    SetWizardButtons(PSWIZB_NEXT);
    if (!help_) ShowDlgItem(IDHELP, false);
    // With no pages nothing is shown and the buttons stay as set.
    if (!pages_.empty()) SetActivePage(start_ >= 0 && start_ < GetPageCount() ? start_ : 0);
    return TRUE;
}

bool PropertySheet::SetActivePage(int index) {
    PropertyPage* page = GetPage(index);
    if (!page || !IsCreated()) return false;
    // Qt moves the focus out of a page that hides to the next widget of the
    // chain, a button of the sheet ("< 戻る"): Enter would then go back.
    QWidget* focus = Widget()->focusWidget();
    PropertyPage* current = GetActivePage();
    // Captured before the current page hides, because hiding it moves the focus elsewhere.
    const bool focusInPage = focus && current && current->Widget() && current->Widget()->isAncestorOf(focus);
    if (current) current->ShowWindow(false);
    // Only the first showing creates the page; later showings reuse its window and state, so its
    // OnInitDialog runs once per DoModal.
    if (!page->IsCreated()) {
        if (!page->CreateChild(this)) return false;
        page->MoveWindow(pageOrigin_.x(), pageOrigin_.y());
    }
    active_ = index;
    const std::string& caption = page->Template().caption;
    SetWindowText(caption.empty() ? Template().caption : caption);
    // Runs before the page becomes visible, so buttons it sets are in place when it appears.
    page->OnSetActive();
    page->ShowWindow(true);
    if (focusInPage) FocusPage(page);
    return true;
}

void PropertySheet::FocusPage(PropertyPage* page) {
    // The page's first control that takes the focus by Tab, else the
    // default button (Next, or Finish in its place), so that Enter goes on.
    QWidget* pageWidget = page->Widget();
    // Walks the focus chain starting after the page widget and stops on coming back to it; widgets
    // of the chain outside the page are skipped.
    for (QWidget* w = pageWidget ? pageWidget->nextInFocusChain() : nullptr; w && w != pageWidget;
         w = w->nextInFocusChain()) {
        if (!pageWidget->isAncestorOf(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // GetDefID is Next or Finish, whichever SetWizardButtons last made the default.
    QWidget* button = GetDlgItem(GetDefID());
    if (button && button->isVisible() && button->isEnabled()) button->setFocus(Qt::OtherFocusReason);
}

bool PropertySheet::GoTo(int index) {
    PropertyPage* current = GetActivePage();
    // The target is checked first: a missing page, such as past the last one or an unknown
    // template id, leaves the current page without calling OnKillActive.
    if (!GetPage(index)) return false;
    if (current && !current->OnKillActive()) return false;
    return SetActivePage(index);
}

// Linear search; the first page with that template id wins, -1 when none has it.
int PropertySheet::IndexOfTemplate(UINT templateId) const {
    for (int i = 0; i < GetPageCount(); ++i) {
        if (pages_[static_cast<std::size_t>(i)]->GetTemplateId() == templateId) return i;
    }
    return -1;
}

void PropertySheet::Next() {
    PropertyPage* page = GetActivePage();
    if (!page) return;
    const LRESULT target = page->OnWizardNext();
    if (target == -1) return;
    // On page 2, a result of 0 goes to page 3; with no page 3, GoTo does nothing. A result of 105
    // goes to the page whose template id is 105.
    GoTo(target == 0 ? active_ + 1 : IndexOfTemplate(static_cast<UINT>(target)));
}

void PropertySheet::Back() {
    PropertyPage* page = GetActivePage();
    if (!page) return;
    const LRESULT target = page->OnWizardBack();
    if (target == -1) return;
    GoTo(target == 0 ? active_ - 1 : IndexOfTemplate(static_cast<UINT>(target)));
}

void PropertySheet::Finish() {
    PropertyPage* page = GetActivePage();
    // With no active page the wizard ends at once.
    if (page && !page->OnWizardFinish()) return;
    EndDialog(ID_WIZFINISH);
}

void PropertySheet::OnCancel() {
    PropertyPage* page = GetActivePage();
    if (page && !page->OnQueryCancel()) return;
    EndDialog(IDCANCEL);
}

BOOL PropertySheet::OnCommand(int id, UINT code) {
    if (code == BN_CLICKED) {
        switch (id) {
        case ID_WIZNEXT: Next(); return TRUE;
        case ID_WIZBACK: Back(); return TRUE;
        case ID_WIZFINISH: Finish(); return TRUE;
        case IDHELP:
            // Handled even with no active page, when it does nothing.
            if (PropertyPage* page = GetActivePage()) AppHelp(0x20000 + page->GetTemplateId(), HELP_CONTEXT);
            return TRUE;
        default: break;
        }
    }
    return Dialog::OnCommand(id, code);
}

void PropertySheet::SetWizardButtons(DWORD flags) {
    // Next and Finish share a place: the focus stays on the one shown, so
    // that Enter on the last page finishes instead of pressing a neighbour.
    QWidget* nextButton = GetDlgItem(ID_WIZNEXT);
    QWidget* finishButton = GetDlgItem(ID_WIZFINISH);
    QWidget* focused = Widget() ? Widget()->focusWidget() : nullptr;
    // Read before any button is hidden, since hiding the focused one moves the focus.
    const bool hadFocus = focused && (focused == nextButton || focused == finishButton);
    EnableDlgItem(ID_WIZBACK, (flags & PSWIZB_BACK) != 0);
    // BACK|DISABLEDFINISH: Back enabled, Next hidden and disabled, Finish shown but disabled and
    // default.
    const bool finish = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    ShowDlgItem(ID_WIZNEXT, !finish);
    EnableDlgItem(ID_WIZNEXT, (flags & PSWIZB_NEXT) != 0);
    ShowDlgItem(ID_WIZFINISH, finish);
    EnableDlgItem(ID_WIZFINISH, (flags & PSWIZB_FINISH) != 0);
    SetDefID(finish ? ID_WIZFINISH : ID_WIZNEXT);
    QWidget* shown = finish ? finishButton : nextButton;
    if (hadFocus && shown && shown->isEnabled()) shown->setFocus(Qt::OtherFocusReason);
}

// Only the label changes; the button keeps IDCANCEL.
void PropertySheet::CancelToClose() { SetDlgItemText(IDCANCEL, "閉じる"); }

bool PageHost::AddPage(Dialog* page) {
    // Unlike the sheet, the window is created at once; a page that fails to create is not kept.
    if (!page || !page->CreateChild(host_)) return false;
    page->MoveWindow(x_, y_);
    pages_.push_back(page);
    return true;
}

bool PageHost::Show(UINT templateId) {
    Dialog* shown = nullptr;
    for (Dialog* page : pages_) {
        // No early break: when two pages share an id the last one is shown.
        if (page->GetTemplateId() == templateId) shown = page;
    }
    if (!shown) return false;
    for (Dialog* page : pages_) {
        if (page != shown) page->ShowWindow(false);
    }
    shown->ShowWindow(true);
    current_ = templateId;
    return true;
}

}  // namespace gui
}  // namespace plat
