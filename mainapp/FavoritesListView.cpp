/*
 * Shows the URL database one page at a time in a list control, with columns chosen by the setup's
 * collection items, and runs the row commands (edit, delete, HTML list, collect, search, start a
 * configured program). The setup, file and database pointers are statics shared by every view and
 * are read from Create on. Each row carries its record pointer as item data. m_arrRecords holds
 * the same pointers in row order, so selected row indexes map straight into it. Record reads take
 * URLDB::Guard, and commands that run modal dialogs hold Busy and check IsCreated afterwards.
 */
#include "FavoritesListView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QObject>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "DlgListSearch.h"
#include "DlgSelURLOut.h"
#include "DlgURLModify.h"
#include "DlgURLNavi.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "SystemCommand.h"
#include "URLInfo.h"
#include "WebPager.h"
#include "platform/gui/app.h"
#include "platform/gui/dialog.h"
#include "platform/gui/qt_text.h"
#include "platform/strformat.h"
#include "platform/window_seams.h"

// These are shared by every view and stay null until set; Create falls back to 1000 rows per page
// when the setup is null.
FavoritesSetup* FavoritesListView::m_pSetup = nullptr;
FavoritesFile* FavoritesListView::m_pFavoritesFile = nullptr;
URLDB* FavoritesListView::m_pURLDB = nullptr;
// The sort direction is static, so all views share it; OnColumnclick resets it to ascending
// whenever a column other than m_nSortColumn is clicked.
BOOL FavoritesListView::m_bSortDescending = FALSE;

namespace {
struct ColumnInfo {
    const char* title;
    int width;
    const char* sample;  // the widest usual text, or null
};
// Logical columns 0 to 11: the URL, then the fields of "COLLECTION_ITEM01"
// to "COLLECTION_ITEM11".
const char kTimeSample[] = "0000/00/00 00:00:00";
// The index is the logical column kind, not the display position; m_nColumnMap maps each shown
// position to one of these.
const ColumnInfo kColumns[CListViewEx::kMaxColumns] = {
    {"URL", 150, nullptr},          {"TITLE", 150, nullptr},        {"コメント", 150, nullptr},
    {"状態", 40, "00000"},          {"参照", 40, nullptr},          {"エラー", 40, nullptr},
    {"ジャンル", 40, nullptr},      {"初回日時", 120, kTimeSample}, {"最終参照日時", 120, kTimeSample},
    {"最終更新日時", 120, kTimeSample}, {"最終正常日時", 120, kTimeSample}, {"BODY SIZE", 80, nullptr},
};

// Both helpers give -1, 0 or 1, so strcmp's arbitrary magnitudes and numeric orders fall into one
// range that CompareItems can negate for descending order.
template <class T>
int Compare3(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// F1 on the list asks for the view's help topic.
class HelpKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true consumes an unmodified F1 so the list does not handle it; every other event
    // goes on to the default filter.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
                plat::gui::AppHelp(FavoritesListView::kHelpTopic, plat::gui::HELP_CONTEXT);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};
}  // namespace

// Counts the commands in progress: each may run a modal loop in which the
// window can be closed.
class FavoritesListView::Busy {
public:
    // The count rises for the command's whole scope, including any modal loop inside it, and falls
    // on every return path.
    explicit Busy(FavoritesListView* view) : view_(view) { ++view_->m_nBusy; }
    ~Busy() { --view_->m_nBusy; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    FavoritesListView* view_;
};

// Before Create only display column 0, the URL, is mapped; every other slot is -1.
FavoritesListView::FavoritesListView() {
    for (int& c : m_nColumnMap) c = -1;
    m_nColumnMap[0] = 0;
}

FavoritesListView::~FavoritesListView() = default;

// Worked example: collection items 0 and 3 enabled give the map {0, 1, 4, -1, ...} and a return of
// 3. A null setup gives only the URL column and a return of 1.
int FavoritesListView::BuildColumnMap(FavoritesSetup* setup, int map[kMaxColumns]) {
    for (int c = 0; c < kMaxColumns; ++c) map[c] = -1;
    int n = 0;
    map[n++] = 0;
    for (int c = 1; c < kMaxColumns; ++c) {
        if (setup && setup->GetCollectionItem(c - 1)) map[n++] = c;
    }
    return n;
}

BOOL FavoritesListView::Create(QWidget* parent, int id) {
    if (!CListViewEx::Create(parent, id)) return FALSE;
    // The filter is parented to the list control, so it is freed with the control.
    GetListCtrl()->installEventFilter(new HelpKeyFilter(GetListCtrl()));
    GetListCtrl()->setFont(plat::gui::DialogFont("ＭＳ Ｐゴシック", 9));
    SetFullRowSel(FALSE);
    // A missing or non-positive limit becomes 1000, so the page arithmetic never divides by zero.
    m_nItemsPerPage = m_pSetup ? m_pSetup->GetMaxItems() : 1000;
    if (m_nItemsPerPage <= 0) m_nItemsPerPage = 1000;
    m_nCurrentPage = 0;
    m_nSortColumn = -1;
    m_nDisplayColumns = BuildColumnMap(m_pSetup, m_nColumnMap);
    m_nColumns = m_nDisplayColumns;
    // Positions past the shown columns get kind 0.
    for (int n = 1; n < kMaxColumns; ++n) m_nColumnKind[n] = n < m_nDisplayColumns ? m_nColumnMap[n] : 0;
    InitColumns();
    m_pPopupMenu.reset();
    ShowPage(0);
    return TRUE;
}

void FavoritesListView::InitColumns() {
    plat::gui::ListCtrl* list = GetListCtrl();
    if (!list) return;
    // The widths suit the original's narrower font: a column is widened to
    // show its usual text whole in ours (a time, a fetcher's own status code)
    // instead of cutting every row short.
    const QFontMetrics metrics(list->font());
    for (int n = 0; n < m_nDisplayColumns; ++n) {
        const ColumnInfo& column = kColumns[m_nColumnMap[n]];
        // fit is the sample's pixel width plus 14, and the wider of fit and the table width is
        // used. Example: a sample measuring 110 px gives 124, which beats the table's 120.
        const int fit = column.sample ? metrics.horizontalAdvance(plat::gui::ToQ(column.sample)) + 12 + 2 : 0;
        list->InsertColumn(n, column.title, plat::gui::LVCFMT_LEFT, std::max(column.width, fit));
    }
}

// Nothing is inserted for an empty text list. Texts beyond columns are ignored, and the record
// pointer goes in as item data for sorting and editing.
void FavoritesListView::InsertRow(const std::vector<std::string>& texts, int columns, int row, URLInfo* record) {
    plat::gui::ListCtrl* list = GetListCtrl();
    if (!list || texts.empty()) return;
    const int at = list->InsertItem(row, texts[0], reinterpret_cast<LPARAM>(record));
    for (int n = 1; n < columns && n < static_cast<int>(texts.size()); ++n) list->SetItemText(at, n, texts[n]);
}

// Worked example: page 2 at 1000 per page starts at record 2000 and takes rows while first + k <
// count. A negative page leaves the list empty, and redrawing stays off while rows are rebuilt.
void FavoritesListView::ShowPage(int page) {
    plat::gui::ListCtrl* list = GetListCtrl();
    if (!list) return;
    const long long first = static_cast<long long>(page) * m_nItemsPerPage;
    list->SetRedraw(false);
    list->DeleteAllItems();
    m_arrRecords.clear();
    // The page's records and texts are copied under the database lock; the
    // rows are made after it, so the server's threads wait only for the copy.
    std::vector<std::vector<std::string>> rows;
    if (m_pURLDB && page >= 0) {
        URLDB::Guard guard;
        const long long count = m_pURLDB->GetCount();
        for (int k = 0; k < m_nItemsPerPage && first + k < count; ++k) {
            URLInfo* record = m_pURLDB->GetAt(static_cast<int>(first + k));
            // Null records are skipped in both vectors, so m_arrRecords[k] always belongs to
            // rows[k].
            if (!record) continue;
            m_arrRecords.push_back(record);
            std::vector<std::string> texts(static_cast<std::size_t>(m_nDisplayColumns));
            texts[0] = record->GetURL();
            for (int n = 1; n < m_nDisplayColumns; ++n) texts[n] = ColumnText(*record, m_nColumnMap[n]);
            rows.push_back(std::move(texts));
        }
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        InsertRow(rows[k], m_nDisplayColumns, static_cast<int>(k), m_arrRecords[k]);
    }
    list->SetRedraw(true);
}

// Ceiling division: 2500 records at 1000 per page give 2 + 1 = 3, 2000 give 2, and 0 give 0.
int FavoritesListView::GetPageCount() {
    if (!m_pURLDB || m_nItemsPerPage <= 0) return 0;
    const int count = m_pURLDB->GetCount();
    return count / m_nItemsPerPage + (count % m_nItemsPerPage ? 1 : 0);
}

void FavoritesListView::SelectPage(int page) {
    if (page != -1) m_nCurrentPage = page;
    ShowPage(m_nCurrentPage);
}

// Appends to rows rather than replacing its contents. Without file, database or list it returns
// the size rows already had, which is 0 for the empty vectors the callers pass, so they see no
// selection.
int FavoritesListView::GetSelectedRows(std::vector<int>& rows) const {
    if (!m_pFavoritesFile || !m_pURLDB || !GetListCtrl()) return static_cast<int>(rows.size());
    for (int row : GetListCtrl()->GetSelectedRows()) rows.push_back(row);
    return static_cast<int>(rows.size());
}

// SortItems reorders the rows, so the record list is read back from the item data to keep index i
// equal to row i.
void FavoritesListView::RebuildRecordList() {
    m_arrRecords.clear();
    plat::gui::ListCtrl* list = GetListCtrl();
    if (!list) return;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        m_arrRecords.push_back(reinterpret_cast<URLInfo*>(list->GetItemData(row)));
    }
}

// column is a display position and is mapped to its kind first. Text is compared bytewise by
// strcmp, and the sign flips when the direction is descending.
int FavoritesListView::CompareItems(const URLInfo* a, const URLInfo* b, int column) const {
    if (!a || !b || column < 0 || column >= kMaxColumns) return 0;
    int result = 0;
    switch (m_nColumnMap[column]) {
    case 0: result = Sign(std::strcmp(a->GetURL().c_str(), b->GetURL().c_str())); break;
    case 1: result = Sign(std::strcmp(a->GetTitle().c_str(), b->GetTitle().c_str())); break;
    case 2: result = Sign(std::strcmp(a->GetComment().c_str(), b->GetComment().c_str())); break;
    case 3: result = Compare3(a->GetStatus(), b->GetStatus()); break;
    case 4: result = Compare3(a->GetReferenceCount(), b->GetReferenceCount()); break;
    case 5: result = Compare3(a->GetErrorCount(), b->GetErrorCount()); break;
    case 6: result = Compare3(a->GetGenre(), b->GetGenre()); break;
    case 7: result = Compare3(a->GetRegisteredTime(), b->GetRegisteredTime()); break;
    case 8: result = Compare3(a->GetReferenceTime(), b->GetReferenceTime()); break;
    case 9: result = Compare3(a->GetUpdateTime(), b->GetUpdateTime()); break;
    case 10: result = Compare3(a->GetNormalTime(), b->GetNormalTime()); break;
    case 11: result = Compare3(a->GetBodySize(), b->GetBodySize()); break;
    default: return 0;
    }
    return m_bSortDescending ? -result : result;
}

// A second click on the same column reverses the order; another column starts ascending. The
// comparator reads records, so the sort runs under the database lock, and column travels as the
// comparator's third argument.
void FavoritesListView::OnColumnclick(int column) {
    plat::gui::ListCtrl* list = GetListCtrl();
    if (!list) return;
    if (column == m_nSortColumn) {
        m_bSortDescending = !m_bSortDescending;
    } else {
        m_bSortDescending = FALSE;
    }
    {
        URLDB::Guard guard;
        list->SortItems(
            [this](LPARAM a, LPARAM b, LPARAM c) {
                return CompareItems(reinterpret_cast<const URLInfo*>(a), reinterpret_cast<const URLInfo*>(b),
                                    static_cast<int>(c));
            },
            column);
    }
    m_nSortColumn = column;
    RebuildRecordList();
}

void FavoritesListView::FreePopupMenu() { m_pPopupMenu.reset(); }

// The title entry is greyed. With exactly one row selected, each configured program i of the ten
// gets id ID_URLMENU_PROGRAM + i and the label i + 1, and a separator follows only if any was
// listed.
void FavoritesListView::BuildPopupMenu(int selectedRows) {
    FreePopupMenu();
    auto menu = std::make_unique<plat::gui::Menu>();
    menu->AppendItem(ID_URLMENU_TITLE, " ☆ URL MENU ☆ ", plat::gui::MF_GRAYED);
    menu->AppendSeparator();
    if (selectedRows == 1 && m_pSetup) {
        bool listed = false;
        for (int i = 0; i < 10; ++i) {
            if (!m_pSetup->GetExecApp(i)) continue;
            const std::optional<std::string> title = m_pSetup->GetExecAppTitle(i);
            menu->AppendItem(ID_URLMENU_PROGRAM + static_cast<UINT>(i),
                             plat::Format(" %d. %s", i + 1, title ? title->c_str() : ""));
            listed = true;
        }
        if (listed) menu->AppendSeparator();
    }
    menu->AppendItem(ID_URLMENU_HTML, " URL情報のHTML化");
    menu->AppendItem(ID_URLMENU_COLLECT, " URL情報の収集");
    menu->AppendItem(ID_URLMENU_SEARCH, " URL一覧から検索");
    menu->AppendSeparator();
    menu->AppendItem(ID_URLMENU_DELETE, " URL情報の削除");
    m_pPopupMenu = std::move(menu);
}

// m_nPopupRow stays -1 when nothing is selected, so a later menu command is ignored. A nonzero
// selection implies m_pURLDB is set, and the rows become the database's result set before the menu
// opens.
void FavoritesListView::OnRclick(int) {
    Busy busy(this);
    m_nPopupRow = -1;
    std::vector<int> rows;
    if (GetSelectedRows(rows) == 0) return;
    BuildPopupMenu(static_cast<int>(rows.size()));
    m_pURLDB->SetResultFromIndexes(rows, m_arrRecords);
    m_nPopupRow = rows.front();
    if (GetListCtrl()) GetListCtrl()->window()->activateWindow();
    plat::gui::TrackPopupMenu(*m_pPopupMenu, this);
}

BOOL FavoritesListView::OnCommand(int id, UINT code) {
    const UINT command = static_cast<UINT>(id);
    // Every id from the title to ID_URLMENU_LAST is handled here; all others go to the base view.
    if (command >= ID_URLMENU_TITLE && command <= ID_URLMENU_LAST) {
        OnUrlMenu(command);
        return TRUE;
    }
    return CListViewEx::OnCommand(id, code);
}

void FavoritesListView::OnUrlMenu(UINT id) {
    if (m_nPopupRow < 0) return;
    // Offsets 1 to 19 are taken as program entries, and offset n starts program n - 1.
    const int n = static_cast<int>(id) - static_cast<int>(ID_URLMENU_TITLE);
    if (n > 0 && n < 20) {
        const std::optional<std::string> program = m_pSetup ? m_pSetup->GetExecApp(n - 1) : std::nullopt;
        std::string url;
        {
            URLDB::Guard guard;
            const URLInfo* record = URLDB::GetAtChecked(&m_arrRecords, m_nPopupRow);
            if (!program || !record) return;
            url = record->GetURL();
        }
        SystemCommand::HTMLFileExecution(*program, url);
        URLDB::Guard guard;
        if (URLInfo* record = URLDB::GetAtChecked(&m_arrRecords, m_nPopupRow)) record->CountUse();
        return;
    }
    switch (id) {
    case ID_URLMENU_HTML: MakeHtmlList(); break;
    case ID_URLMENU_COLLECT: CollectInfo(); break;
    case ID_URLMENU_SEARCH: SearchList(); break;
    case ID_URLMENU_DELETE: DeleteSelected(); break;
    default: break;
    }
}

// Only a single selected row opens the editor.
void FavoritesListView::OnDblclk(int) {
    Busy busy(this);
    std::vector<int> rows;
    if (GetSelectedRows(rows) != 1) return;
    RunEditor(rows.front());
}

void FavoritesListView::RunEditor(int row) {
    DlgURLModify editor(this);
    editor.SetURLList(m_pFavoritesFile, m_pSetup, m_pURLDB, &m_arrRecords, row);
    // A changed URL replaces the record by its copy: the row must point at
    // the copy before the list paints again.
    editor.SetReplacedHandler([this](int index, URLInfo* record) {
        if (GetListCtrl()) GetListCtrl()->SetItemData(index, reinterpret_cast<LPARAM>(record));
    });
    editor.DoModal();
    // Once the editor closes, the rankings are rebuilt and the list repainted, because the edit
    // may have changed a record's rank or replaced it.
    if (!IsCreated()) return;  // the window went meanwhile (the program ends)
    Rerank();
    if (GetListCtrl()) GetListCtrl()->viewport()->update();
}

// The setup values are read outside the lock; applying them and rebuilding the lists happen under
// it.
void FavoritesListView::Rerank() {
    if (!m_pURLDB || !m_pSetup) return;
    const int everyuse = m_pSetup->GetEveryuseLastAccess();
    const int genre = m_pSetup->GetGenreLastAccess();
    const int items = m_pSetup->GetEveryuseItems();
    URLDB::Guard guard;
    m_pURLDB->SetPeriods(everyuse, genre, items);
    m_pURLDB->UpdateLists(nullptr);
}

void FavoritesListView::MakeHtmlList() {
    Busy busy(this);
    std::vector<int> rows;
    if (GetSelectedRows(rows) == 0) return;
    DlgSelURLOut output(this);
    if (output.DoModal() != IDOK || !IsCreated()) return;
    // The selection is read again after the dialog, since it may have changed while the dialog was
    // up. Choice 0 writes the paged list and opens its first page; any other choice writes the
    // single file named in the dialog.
    rows.clear();
    GetSelectedRows(rows);
    m_pURLDB->SetResultFromIndexes(rows, m_arrRecords);
    if (output.GetChoice() == 0) {
        if (WebPager::WritePagedLinkList(m_pFavoritesFile, m_pSetup, m_pURLDB)) {
            SystemCommand::LocalFileExecution(m_pFavoritesFile->GetFirstPagePath());
        }
        return;
    }
    const std::string file = output.GetFileName();
    if (WebPager::WriteLinkList(m_pFavoritesFile, m_pSetup, m_pURLDB, file.c_str())) {
        SystemCommand::LocalFileExecution(file);
    } else {
        plat::MessageBox("指定されたファイルが作成出来ません。", "ファイル出力エラー", MB_OK);
    }
}

void FavoritesListView::RunCollection() {
    DlgURLNavi navi(m_pSetup, m_pURLDB, this);
    navi.SetResultTargets();
    navi.DoModal();
}

void FavoritesListView::CollectInfo() {
    Busy busy(this);
    std::vector<int> rows;
    // The result set comes from the rows selected before the question. IsCreated is checked after
    // each modal step, because the window may have closed during it.
    if (GetSelectedRows(rows) == 0) return;
    const int answer = plat::MessageBox(
        plat::Format("選択されたURLが[%d]個あります。\nHTMLのデータを取得します。", static_cast<int>(rows.size())),
        "HTMLデータ取得", MB_YESNO);
    if (!IsCreated()) return;
    if (answer == IDYES) {
        m_pURLDB->SetResultFromIndexes(rows, m_arrRecords);
        RunCollection();
        if (!IsCreated()) return;
        Rerank();
    }
    if (GetListCtrl()) GetListCtrl()->viewport()->update();
}

void FavoritesListView::SearchList() {
    Busy busy(this);
    DlgListSearch search(this);
    const int result = search.DoModal();
    if (!IsCreated()) return;
    if (result == IDOK) {
        const std::string text = search.GetText();
        // Only the current page's records are searched, by case-sensitive substring in the URL.
        // The first match in row order opens the editor.
        int found = -1;
        {
            URLDB::Guard guard;
            for (std::size_t i = 0; i < m_arrRecords.size() && found < 0; ++i) {
                if (m_arrRecords[i] && m_arrRecords[i]->GetURL().find(text) != std::string::npos) {
                    found = static_cast<int>(i);
                }
            }
        }
        if (found < 0) {
            plat::MessageBox("該当する文字列がURL内から見つけられませんでした。", "URL一覧から検索", MB_OK);
            if (!IsCreated()) return;
        } else {
            RunEditor(found);
        }
    }
    if (GetListCtrl()) GetListCtrl()->viewport()->update();
}

void FavoritesListView::DeleteSelected() {
    Busy busy(this);
    std::vector<int> rows;
    if (GetSelectedRows(rows) > 0) {
        const int answer = plat::MessageBox(
            plat::Format("選択されたURLが[%d]個あります。\n削除してもよろしですか？", static_cast<int>(rows.size())),
            "選択URLの削除", MB_YESNO);
        if (!IsCreated()) return;
        if (answer == IDYES) {
            // Records are deleted only after WritePagedLinkList succeeds; the setup values are
            // read before the lock is taken.
            m_pURLDB->SetResultFromIndexes(rows, m_arrRecords);
            if (WebPager::WritePagedLinkList(m_pFavoritesFile, m_pSetup, m_pURLDB)) {
                // The records go, the rankings are rebuilt and the rows are
                // reloaded before anything can paint or read them again.
                const int everyuse = m_pSetup->GetEveryuseLastAccess();
                const int genre = m_pSetup->GetGenreLastAccess();
                const int items = m_pSetup->GetEveryuseItems();
                {
                    URLDB::Guard guard;
                    // The row indexes still refer to the page as it was, because ShowPage runs
                    // only after the loop; GetAtChecked skips an index that falls outside the
                    // list.
                    for (int row : rows) {
                        if (URLInfo* record = URLDB::GetAtChecked(&m_arrRecords, row)) m_pURLDB->Delete(record);
                    }
                    m_pURLDB->SetPeriods(everyuse, genre, items);
                    m_pURLDB->UpdateLists(nullptr);
                    ShowPage(m_nCurrentPage);
                }
                SystemCommand::LocalFileExecution(m_pFavoritesFile->GetFirstPagePath());
                return;
            }
        }
    }
    // Reached when nothing is selected, the user says no, or writing fails; the page is shown
    // again from the database.
    ShowPage(m_nCurrentPage);
}

// The record pointers are dropped with the window, so nothing reads them after the view is gone.
void FavoritesListView::OnDestroy() {
    FreePopupMenu();
    m_arrRecords.clear();
    CListViewEx::OnDestroy();
}
