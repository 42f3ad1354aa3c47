/*
 * Hosts the settings pages inside one dialog, with a tree that chooses which page is shown. The
 * pages live in the file-level table g_pages, where CreatePages builds them through NewPage.
 * g_owner records the dialog that owns the table, so a second dialog cannot take it over.
 * Selecting in the tree sends WM_SETTING_SHOWPAGE, whose handler shows the matching page and hides
 * the others. The apply and close buttons both save every page through ApplyAll, and DestroyPages
 * deletes the pages and releases the table.
 */
#include "DlgSetting.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "DlgBPropertyPage.h"
#include "DlgCollectPages.h"
#include "DlgListPages.h"
#include "DlgProxy.h"
#include "DlgRankingPages.h"
#include "DlgWebColor.h"
#include "Log.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/window_seams.h"

using plat::gui::ControlKind;

namespace {

struct PageEntry {
    UINT idd;
    const char* label;
    DlgBPropertyPage* page;
};

// This order must match NewPage's switch and the icon colours: index i is both the page created
// and the tree entry that selects it.
PageEntry g_pages[DlgSetting::PAGE_COUNT] = {
    {DlgAutoCollect::IDD, "01.URL情報の自動収集", nullptr},
    {DlgProxy::IDD, "02.PROXY", nullptr},
    {DlgUrlCollect::IDD, "03.URL情報の収集01", nullptr},
    {DlgURLCollect02::IDD, "04.URL情報の収集02", nullptr},
    {DlgURLListPop::IDD, "05.URL一覧表示項目", nullptr},
    {DlgSCUTList::IDD, "06.お気に入り一覧", nullptr},
    {DlgEnv01::IDD, "07.各種環境", nullptr},
    {DlgReference::IDD, "08.参照回数", nullptr},
    {DlgEveryuse::IDD, "09.よく使う", nullptr},
    {DlgSendto::IDD, "10.実行形式リスト", nullptr},
    {DlgWebColor::IDD, "11.Webページの色変更", nullptr},
    {DlgGrpList::IDD, "12.ジャンルリスト", nullptr},
};
// The dialog whose pages are in the table.
DlgSetting* g_owner = nullptr;

// The tree's icon of a page: a small sheet in the page's own colour.
QIcon PageIcon(int index) {
    static const QRgb colours[DlgSetting::PAGE_COUNT] = {0x2E7D32, 0x1565C0, 0x00838F, 0x00695C,
                                                          0x6A1B9A, 0xC62828, 0x4E342E, 0xEF6C00,
                                                          0xAD1457, 0x283593, 0xF9A825, 0x558B2F};
    // The pixmap starts transparent so only the rounded sheet shows, and the half-pixel offsets
    // put the thin strokes on pixel centres. index must be within 0 to PAGE_COUNT - 1.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(QColor(colours[index]));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    painter.setPen(QPen(QColor(Qt::white), 1.2));
    // Three lines at y 5.5, 8 and 10.5, each 7 pixels long.
    for (int line = 0; line < 3; ++line) painter.drawLine(QPointF(4.5, 5.5 + line * 2.5), QPointF(11.5, 5.5 + line * 2.5));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

const plat::gui::DialogTemplate& DlgSetting::Template() {
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "各種設定";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 9;
        d.cx = 345;
        d.cy = 295;
        d.style = 0;  // no system menu
        d.controls = {
            {-1, ControlKind::Label, "　各種設定項目", 5, 5, 100, 10, 0},
            {IDC_TREE, ControlKind::TreeView, "", 5, 17, 112, 250, plat::gui::kShowSelAlways},
            {IDC_HELP, ControlKind::PushButton, "ヘルプ", 5, 275, 50, 15, 0},
            {IDOK, ControlKind::PushButton, "適用", 236, 275, 50, 15, plat::gui::kDefault},
            {IDCANCEL, ControlKind::PushButton, "閉じる", 290, 275, 50, 15, 0},
        };
        return d;
    }();
    return t;
}

DlgSetting::DlgSetting(plat::gui::Window* parent) : plat::gui::Dialog(Template(), parent) {
    OnMessage(WM_SETTING_SHOWPAGE, [this](WPARAM w, LPARAM l) { return OnShowPage(w, l); });
    Bind(IDC_HELP, plat::gui::BN_CLICKED, [this] { plat::gui::AppHelp(0x20000 | m_nCurrentIDD); });
    BindNotify(IDC_TREE, plat::gui::TVN_SELCHANGED, [this](const plat::gui::Notification& n) {
        // The tree item's data is the table index, and out-of-range data is ignored. Because
        // SendMessage is used, the page is shown before this handler returns.
        if (n.data >= 0 && n.data < PAGE_COUNT) SendMessage(WM_SETTING_SHOWPAGE, g_pages[n.data].idd, 0);
    });
}

DlgSetting::~DlgSetting() { DestroyPages(); }

void DlgSetting::SetObjects(FavoritesSetup* setup, URLDB* db, FavoritesFile* file) {
    m_pSetup = setup;
    m_pURLDB = db;
    m_pFile = file;
}

UINT DlgSetting::GetPageIDD(int index) { return index >= 0 && index < PAGE_COUNT ? g_pages[index].idd : 0; }
const char* DlgSetting::GetPageLabel(int index) {
    return index >= 0 && index < PAGE_COUNT ? g_pages[index].label : "";
}
DlgBPropertyPage* DlgSetting::GetPage(int index) {
    return index >= 0 && index < PAGE_COUNT ? g_pages[index].page : nullptr;
}

DlgBPropertyPage* DlgSetting::NewPage(int index) {
    switch (index) {
        case 0: return new DlgAutoCollect();
        case 1: return new DlgProxy();
        case 2: return new DlgUrlCollect();
        case 3: return new DlgURLCollect02();
        case 4: return new DlgURLListPop();
        case 5: return new DlgSCUTList();
        case 6: return new DlgEnv01();
        case 7: return new DlgReference();
        case 8: return new DlgEveryuse();
        case 9: return new DlgSendto();
        case 10: return new DlgWebColor();
        case 11: return new DlgGrpList();
        default: return nullptr;
    }
}

BOOL DlgSetting::OnInitDialog() {
    m_bCreateFailed = FALSE;
    if (CreatePages()) {
        // Page 0 is shown first, and its id is recorded for help, before the tree is filled.
        g_pages[0].page->ShowPage(0);
        m_nCurrentIDD = g_pages[0].idd;
        FillTree();
    } else {
        plat::MessageBox("子ダイアログが作成出来ませんでした。", "子ダイアログ作成エラー", MB_OK);
        m_bCreateFailed = TRUE;
        // On failure the dialog ends with -1 and sets m_bCreateFailed. Pages already created stay
        // in the table until DestroyPages runs.
        EndDialog(-1);
    }
    return TRUE;
}

BOOL DlgSetting::CreatePages() {
    if (g_owner && g_owner != this) {
        // The table belongs to a dialog that is still open.
        WriteLog(1, "DlgSetting::CreatePages 各種設定は既に開いています。");
        return FALSE;
    }
    g_owner = this;
    // The horizontal page offset is converted from dialog units with this dialog's font, once for
    // all pages.
    const int pageX = plat::gui::DialogUnitsToPixels(Font(), PAGE_X_DLU, 0, 0, 0).x();
    for (int i = 0; i < PAGE_COUNT; ++i) g_pages[i].page = NewPage(i);
    for (int i = 0; i < PAGE_COUNT; ++i) {
        DlgBPropertyPage* page = g_pages[i].page;
        if (!page) return FALSE;
        page->SetObjects(m_pSetup, m_pURLDB, m_pFile);
        // Each page receives the shared setup, database and file before its CreatePage fills
        // controls from them. The first failure returns FALSE.
        if (!page->CreatePage(this)) return FALSE;
        page->MoveWindow(pageX, PAGE_Y);
        if (QWidget* widget = page->Widget()) widget->raise();
    }
    return TRUE;
}

void DlgSetting::FillTree() {
    plat::gui::TreeCtrl* tree = Item<plat::gui::TreeCtrl>(IDC_TREE);
    if (!tree) return;
    std::vector<QIcon> icons;
    for (int i = 0; i < PAGE_COUNT; ++i) icons.push_back(PageIcon(i));
    tree->SetImageList(icons);
    for (int i = 0; i < PAGE_COUNT; ++i) tree->InsertItem(g_pages[i].label, i, i);
}

LRESULT DlgSetting::OnShowPage(WPARAM idd, LPARAM) {
    // A dialog that does not own the table answers without touching the pages.
    if (g_owner != this) return 1;
    const UINT wanted = static_cast<UINT>(idd);
    for (PageEntry& entry : g_pages) {
        // Every page is offered the wanted id, and m_nCurrentIDD takes the id of a page that
        // reports it is shown.
        if (entry.page && entry.page->ShowPage(wanted)) m_nCurrentIDD = entry.page->GetIDD();
    }
    for (PageEntry& entry : g_pages) {
        if (entry.page && entry.idd != wanted) entry.page->HidePage(wanted);
    }
    return 1;
}

BOOL DlgSetting::ApplyAll() {
    if (g_owner != this) return TRUE;
    for (PageEntry& entry : g_pages) {
        // Pages save in table order. The first page that refuses is brought forward by a posted
        // message, which runs after this handler returns, and the pages after it are not saved.
        if (entry.page && !entry.page->Save()) {
            PostMessage(WM_SETTING_SHOWPAGE, entry.idd, 0);
            return FALSE;
        }
    }
    return TRUE;
}

void DlgSetting::OnOK() { ApplyAll(); }

void DlgSetting::OnCancel() {
    // Closing saves first. Only when a page refuses is the user asked whether to discard the
    // changes.
    if (ApplyAll()) {
        EndDialog(IDCANCEL);
        return;
    }
    // Any answer but yes keeps the dialog open, with the refusing page brought forward.
    if (plat::MessageBox("変更された内容を破棄しますか？", "変更確認", MB_YESNO) != IDYES) return;
    // What the user discarded is not stored by a page on its way out either.
    for (PageEntry& entry : g_pages) {
        if (entry.page && g_owner == this) entry.page->SetDiscarded();
    }
    EndDialog(IDCANCEL);
}

BOOL DlgSetting::OnHelpInfo(int controlId) {
    // Returns FALSE for no control or for the help button itself; otherwise it opens help for the
    // current page.
    if (controlId < 1 || controlId == IDC_HELP) return FALSE;
    plat::gui::AppHelp(0x20000 | m_nCurrentIDD);
    return TRUE;
}

void DlgSetting::DestroyPages() {
    // Only the owner deletes the pages. Once g_owner is cleared, a second call, such as the
    // destructor's after OnDestroy, returns at once.
    if (g_owner != this) return;
    for (PageEntry& entry : g_pages) {
        if (!entry.page) continue;
        entry.page->DestroyWindow();
        delete entry.page;
        entry.page = nullptr;
    }
    g_owner = nullptr;
}

void DlgSetting::OnDestroy() {
    if (plat::gui::TreeCtrl* tree = Item<plat::gui::TreeCtrl>(IDC_TREE)) tree->SetImageList({});
    DestroyPages();
    plat::gui::Dialog::OnDestroy();
}
