/*
 * Builds the URL list frame and frees it again. Open allocates the frame, and OnCreate puts a
 * command bar made from BarTemplate and then the list view into the frame's layout. Each bar
 * button calls a frame handler that forwards to the view. The owner's notice gets the frame once
 * creation has succeeded and null when the window is destroyed. After OnDestroy the frame deletes
 * itself on a timer, and only once its view no longer holds a running command.
 */
#include "FavoritesListFWnd.h"

#include <QCoreApplication>
#include <QLayout>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "platform/gui/controls.h"
#include "platform/strformat.h"

using plat::gui::ControlKind;

namespace {
const char kTitle[] = "URL一覧";
const int kFrameWidth = 780;
const int kFrameHeight = 480;
}  // namespace

// The bar of commands: a page of template 1332 whose buttons go to the frame.
class FavoritesListFWnd::Bar : public plat::gui::Dialog {
public:
    // The handlers reach the frame through its raw pointer; the frame owns the bar through m_pBar
    // and destroys its window in OnDestroy and in the destructor.
    explicit Bar(FavoritesListFWnd* frame) : plat::gui::Dialog(BarTemplate()) {
        Bind(IDC_BTN_DELETE, plat::gui::BN_CLICKED, [frame] { frame->OnBtndelete(); });
        Bind(IDC_BTN_HTMLLIST, plat::gui::BN_CLICKED, [frame] { frame->OnBtnhtmllist(); });
        Bind(IDC_BTN_COLLECT, plat::gui::BN_CLICKED, [frame] { frame->OnBtncollect(); });
        Bind(IDC_BTN_SEARCH, plat::gui::BN_CLICKED, [frame] { frame->OnBtnsearch(); });
        Bind(IDC_CMB_PAGE, plat::gui::CBN_SELCHANGE, [frame] { frame->OnSelchangeCmbpage(); });
    }
};

// The lambda runs on the first call only, and the result stays in a function-local static, so
// every bar is built from the same template.
const plat::gui::DialogTemplate& FavoritesListFWnd::BarTemplate() {
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD_BAR;
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 10;
        d.cx = 372;
        d.cy = 20;
        d.style = plat::gui::kChild;
        // The label has id -1, and Bar binds nothing to it; the other ids match the Bind calls in
        // Bar's constructor.
        d.controls = {
            {IDC_BTN_DELETE, ControlKind::PushButton, "削除", 4, 3, 36, 14, 0},
            {-1, ControlKind::Label, "ページ番号：", 48, 6, 48, 10, 0},
            {IDC_CMB_PAGE, ControlKind::ComboBox, "", 96, 3, 60, 13, 0},
            {IDC_BTN_COLLECT, ControlKind::PushButton, "URL情報取得", 164, 3, 60, 14, 0},
            {IDC_BTN_HTMLLIST, ControlKind::PushButton, "HTML一覧作成", 228, 3, 64, 14, 0},
            {IDC_BTN_SEARCH, ControlKind::PushButton, "URL一覧から検索", 296, 3, 72, 14, 0},
        };
        return d;
    }();
    return t;
}

FavoritesListFWnd::FavoritesListFWnd() = default;

plat::gui::Dialog* FavoritesListFWnd::GetDialogBar() const { return m_pBar.get(); }

// OnDestroy has already cleared m_pOwner when the frame deletes itself, so the owner is not told
// null a second time; this path tells the owner only when no OnDestroy ran.
FavoritesListFWnd::~FavoritesListFWnd() {
    if (m_pOwner) m_pOwner(nullptr);
    m_pOwner = nullptr;
    if (m_pView) m_pView->DestroyWindow();
    if (m_pBar) m_pBar->DestroyWindow();
}

// The owner is stored and told only after OnCreate succeeds, so a frame that fails is deleted
// before anyone has heard of it.
FavoritesListFWnd* FavoritesListFWnd::Open(FrameNotice owner, std::unique_ptr<FavoritesListView> view) {
    auto* frame = new FavoritesListFWnd();
    if (!frame->OnCreate(std::move(view))) {
        delete frame;
        return nullptr;
    }
    frame->m_pOwner = std::move(owner);
    if (frame->m_pOwner) frame->m_pOwner(frame);
    frame->ShowFirstTime();
    frame->BringToFront();
    return frame;
}

BOOL FavoritesListFWnd::OnCreate(std::unique_ptr<FavoritesListView> view) {
    // Any failing step returns FALSE and Open deletes the frame; the destructor then destroys
    // whichever of bar and view already exist.
    if (!CreateFrame(kTitle, kFrameWidth, kFrameHeight)) return FALSE;
    m_pBar = std::make_unique<Bar>(this);
    if (!m_pBar->CreateChild(this)) return FALSE;
    Widget()->layout()->addWidget(m_pBar->Widget());
    Widget()->layout()->setAlignment(m_pBar->Widget(), Qt::AlignLeft | Qt::AlignTop);
    m_pBar->ShowWindow(true);
    // A null view argument gets a plain FavoritesListView; the bar was added to the layout first,
    // so the list follows it.
    m_pView = view ? std::move(view) : std::make_unique<FavoritesListView>();
    if (!m_pView->Create(Widget(), FavoritesListView::IDC_LIST)) return FALSE;
    Widget()->layout()->addWidget(m_pView->GetListCtrl());
    m_bFirstShow = TRUE;
    return TRUE;
}

// The page combo is filled on the first show only, with the page count the view reports at that
// moment.
void FavoritesListFWnd::ShowFirstTime() {
    if (!Widget()) return;
    Widget()->show();
    if (m_bFirstShow) {
        FillPageCombo();
        m_bFirstShow = FALSE;
    }
}

void FavoritesListFWnd::FillPageCombo() {
    auto* combo = m_pBar ? m_pBar->Item<plat::gui::ComboBox>(IDC_CMB_PAGE) : nullptr;
    if (!combo || !m_pView) return;
    const int pages = m_pView->GetPageCount();
    combo->ResetContent();
    // Worked example: 2500 records at 1000 per page give 3 pages, listed as "1 Page" to "3 Page".
    // With a single page the combo is disabled. A count of 0 runs the loop zero times and leaves
    // the combo enabled but empty.
    if (pages == 1) {
        combo->setEnabled(false);
        combo->AddString("1 Page");
    } else {
        combo->setEnabled(true);
        for (int p = 1; p <= pages; ++p) combo->AddString(plat::Format("%d Page", p));
    }
    combo->SetCurSel(0);
}

void FavoritesListFWnd::OnDestroy() {
    // The owner may open a new frame from now on.
    if (m_pOwner) m_pOwner(nullptr);
    m_pOwner = nullptr;
    if (m_pView) m_pView->DestroyWindow();
    if (m_pBar) m_pBar->DestroyWindow();
    DeleteWhenIdle();
}

// While a view command still holds its Busy count (it may be inside a modal loop and touch the
// view on return), the check repeats every 20 ms. The application object is the timer's context,
// so the timer still fires after the frame's window is gone.
void FavoritesListFWnd::DeleteWhenIdle() {
    QTimer::singleShot(m_pView && m_pView->IsBusy() ? 20 : 0, QCoreApplication::instance(), [this] {
        if (m_pView && m_pView->IsBusy()) {
            DeleteWhenIdle();
            return;
        }
        delete this;
    });
}

void FavoritesListFWnd::OnBtndelete() {
    if (m_pView) m_pView->DeleteSelected();
}
void FavoritesListFWnd::OnBtnhtmllist() {
    if (m_pView) m_pView->MakeHtmlList();
}
void FavoritesListFWnd::OnBtncollect() {
    if (m_pView) m_pView->CollectInfo();
}
void FavoritesListFWnd::OnBtnsearch() {
    if (m_pView) m_pView->SearchList();
}
// Combo item 0 is page 1, which is ShowPage(0), so the index passes through unchanged; SelectPage
// treats -1 as the current page.
void FavoritesListFWnd::OnSelchangeCmbpage() {
    auto* combo = m_pBar ? m_pBar->Item<plat::gui::ComboBox>(IDC_CMB_PAGE) : nullptr;
    if (m_pView && combo) m_pView->SelectPage(combo->GetCurSel());
}
