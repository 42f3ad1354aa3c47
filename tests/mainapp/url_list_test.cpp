/*
 * Tests the URL list window, a FavoritesListFWnd frame holding a FavoritesListView, through the
 * platform GUI layer: paging, column sorting, the right-click menu, collecting, finding, editing,
 * deleting, HTML export, painting while another thread writes, help, and closing. Each test fills
 * a ListWorld with database records, setup switches and files, then opens a frame around a
 * TestView whose collection is recorded and whose editor is recorded unless the test asks for the
 * real one. Popup menus, message boxes, dialogs and program launches are caught by hooks and
 * recorders, so a test scripts the user's answers before the action that would show them. Open
 * must come before List() or Pages() is used. Close, run again by TearDown, waits until the view's
 * destructor has run.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DlgListSearch.h"
#include "DlgSelURLOut.h"
#include "DlgURLModify.h"
#include "FavoritesListFWnd.h"
#include "ListTestSupport.h"
#include "WebPager.h"
#include "platform/files.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/message_box.h"
#include "platform/gui/tray.h"
#include "platform/process.h"

namespace {

using plat::gui::ComboBox;
using plat::gui::ListCtrl;
using plat::gui::Menu;
using plat::gui::MessageBoxRecorder;
using plat::gui::Notification;
using vtltest::ControlOf;
using vtltest::ListWorld;
using vtltest::WhenDialog;

// Keeps the frame pointer that the window passes to its notice callback. Open checks it equals the
// frame that was returned, and Close expects it to be null again once the window has gone.
struct TestOwner {
    FavoritesListFWnd::FrameNotice Notice() {
        return [this](plat::gui::Window* f) { frame = f; };
    }
    plat::gui::Window* frame = nullptr;
};

// The view with its collection run and (unless asked) its editor recorded.
class TestView : public FavoritesListView {
public:
    // Sets the flag the fixture points at. This is the only way Close learns the view was freed,
    // so the bool must outlive the view.
    ~TestView() override {
        if (gone) *gone = true;
    }
    bool* gone = nullptr;
    bool realEditor = false;
    // One entry per RunCollection call: the URLs in the database's result set at that moment, in
    // result order.
    std::vector<std::vector<std::string>> collections;
    std::vector<int> editorRows;

protected:
    // Records the result set instead of fetching anything. It reads under URLDB::Guard so the
    // count and the entries come from the same state.
    void RunCollection() override {
        std::vector<std::string> urls;
        URLDB::Guard guard;
        for (int i = 0; i < m_pURLDB->GetResultCount(); ++i) urls.push_back(m_pURLDB->GetResultAt(i)->GetURL());
        collections.push_back(urls);
    }
    // By default only the row is recorded, so tests can check which row would be edited without a
    // dialog opening. The edit test sets realEditor to run the real one.
    void RunEditor(int row) override {
        if (realEditor) {
            FavoritesListView::RunEditor(row);
        } else {
            editorRows.push_back(row);
        }
    }
};

// For its lifetime, every popup menu is copied into menus and the hook returns choose as the
// picked command. The destructor clears the hook, because the lambda holds this and must not
// outlive the object.
class PopupScript {
public:
    explicit PopupScript(UINT choose = 0) {
        plat::gui::SetPopupMenuHook([this, choose](const Menu& menu) {
            menus.push_back(menu);
            return choose;
        });
    }
    ~PopupScript() { plat::gui::SetPopupMenuHook(nullptr); }
    std::vector<Menu> menus;
};

// Flattens a menu for comparison. A separator becomes "-" and a greyed item gets " (grey)"
// appended, which is how the title row becomes " ☆ URL MENU ☆  (grey)".
std::vector<std::string> MenuTexts(const Menu& menu) {
    std::vector<std::string> texts;
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        const Menu::Item& item = menu.GetItem(i);
        texts.push_back(item.separator ? "-" : item.text + (item.grayed ? " (grey)" : ""));
    }
    return texts;
}

class ListWindow : public ::testing::Test {
protected:
    // Closes here as well, so a test that stops part way still frees its window before the next
    // test builds a new world.
    void TearDown() override { Close(); }

    // The frame takes ownership of the view and only a raw pointer is kept. The flag is reset and
    // hooked up before the move so the destruction is seen. An ASSERT failing here returns from
    // Open only.
    void Open() {
        auto made = std::make_unique<TestView>();
        view = made.get();
        viewGone = false;
        made->gone = &viewGone;
        frame = FavoritesListFWnd::Open(owner.Notice(), std::move(made));
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(owner.frame, frame);
    }
    // Closes the window as its close box does and waits until it freed itself.
    void Close() {
        // If the owner was already told the window is gone (for example after DestroyWindow),
        // there is nothing to close and Close only waits. Otherwise close() starts the teardown,
        // and the frame frees itself later from the event loop. The loop spins in 5 ms steps up to
        // 1000 times, about five seconds, until the destructor has run.
        if (!frame) return;
        if (owner.frame) frame->Widget()->close();
        for (int i = 0; i < 1000 && !viewGone; ++i) {
            QEventLoop wait;
            QTimer::singleShot(5, &wait, &QEventLoop::quit);
            wait.exec();
        }
        EXPECT_TRUE(viewGone);
        EXPECT_EQ(owner.frame, nullptr);
        frame = nullptr;
        view = nullptr;
    }
    ListCtrl* List() const { return view->GetListCtrl(); }
    ComboBox* Pages() const {
        return frame->GetDialogBar()->Item<ComboBox>(FavoritesListFWnd::IDC_CMB_PAGE);
    }
    // Takes each row's item data as a URLInfo pointer and reads it under the lock. RecordUrls
    // reads the view's own record vector the same way, so comparing the two checks that rows and
    // records stay in step.
    std::vector<std::string> RowUrls() {
        std::vector<std::string> urls;
        URLDB::Guard guard;
        for (int row = 0; row < List()->GetItemCount(); ++row) {
            urls.push_back(reinterpret_cast<URLInfo*>(List()->GetItemData(row))->GetURL());
        }
        return urls;
    }
    std::vector<std::string> RecordUrls() {
        std::vector<std::string> urls;
        URLDB::Guard guard;
        for (URLInfo* r : view->GetRecords()) urls.push_back(r->GetURL());
        return urls;
    }
    // Clears first so exactly the given rows end up selected. An empty vector leaves nothing
    // selected.
    void Select(const std::vector<int>& rows) {
        List()->clearSelection();
        for (int row : rows) List()->SetItemSelected(row, true);
    }
    // These send the notifications straight to the view, as the list control would. The third
    // field is the column or the row, and a right click on no row passes -1.
    void ClickColumn(int column) { view->Notify(Notification{FavoritesListView::IDC_LIST, plat::gui::LVN_COLUMNCLICK, column}); }
    void RightClick(int row) { view->Notify(Notification{FavoritesListView::IDC_LIST, plat::gui::NM_RCLICK, row}); }
    void DoubleClick(int row) { view->Notify(Notification{FavoritesListView::IDC_LIST, plat::gui::NM_DBLCLK, row}); }
    std::vector<std::string> Headers() {
        std::vector<std::string> titles;
        for (int c = 0; c < List()->GetColumnCount(); ++c) {
            titles.push_back(plat::gui::FromQ(List()->headerItem()->text(c)));
        }
        return titles;
    }
    // Writes a minimal shell script and marks it executable with mode 0755 so it can be set as an
    // external program. Returns its path.
    std::string ProgramFile(const std::string& name) {
        const std::string path = world.work.file(name);
        vtltest::WriteFileBytes(path, "#!/bin/sh\n");
        EXPECT_TRUE(plat::SetFileMode(path, 0755));
        return path;
    }

    ListWorld world;
    TestOwner owner;
    FavoritesListFWnd* frame = nullptr;
    TestView* view = nullptr;
    bool viewGone = false;
};

// Zero records give zero pages and an empty combo that is still enabled. One or 100 records give a
// single disabled page. 101 records give two pages, of 100 rows and 1 row.
TEST_F(ListWindow, PagesAndThePageCombo) {
    struct Case {
        int records;
        int pages;
        bool comboEnabled;
        std::vector<std::string> items;
        int firstPageRows;
    } cases[] = {
        {0, 0, true, {}, 0},
        {1, 1, false, {"1 Page"}, 1},
        {100, 1, false, {"1 Page"}, 100},
        {101, 2, true, {"1 Page", "2 Page"}, 100},
    };
    int added = 0;
    for (const Case& c : cases) {
        // AddNumbered adds only the difference from the previous case. For example, going from 100
        // to 101 records adds one.
        world.AddNumbered(c.records - added);  // numbered from 0 again: the new ones sort among the old
        added = c.records;
        // Then adds distinct z-numbered URLs until the database holds exactly c.records, whatever
        // AddNumbered managed to add.
        for (int i = world.db.GetCount(); i < c.records; ++i) {
            world.Add({"http://www.example.jp/z" + std::to_string(i), "", 200});
        }
        ASSERT_EQ(world.db.GetCount(), c.records);
        Open();
        EXPECT_EQ(frame->GetWindowText(), "URL一覧");
        EXPECT_EQ(view->GetPageCount(), c.pages) << c.records;
        EXPECT_EQ(Pages()->isEnabled(), c.comboEnabled) << c.records;
        std::vector<std::string> items;
        for (int i = 0; i < Pages()->GetCount(); ++i) items.push_back(Pages()->GetLBText(i));
        EXPECT_EQ(items, c.items) << c.records;
        EXPECT_EQ(List()->GetItemCount(), c.firstPageRows) << c.records;
        EXPECT_EQ(RowUrls(), RecordUrls());
        // Picking the second page shows only the 101st record, which is the last one in database
        // order.
        if (c.pages == 2) {
            Pages()->setCurrentIndex(1);  // as the user picks it
            EXPECT_EQ(view->GetCurrentPage(), 1);
            EXPECT_EQ(List()->GetItemCount(), 1);
            EXPECT_EQ(RowUrls(), std::vector<std::string>{world.Urls().back()});
        }
        Close();
    }
}

// Setting 7 is outside the table of page sizes, so the view falls back to 1000 rows per page, and
// 1001 records make 2 pages.
TEST_F(ListWindow, RowsPerPageOutsideTheTableAreAThousand) {
    world.setup.SetMaxItemRange(7);
    world.AddNumbered(1001);
    Open();
    EXPECT_EQ(view->GetItemsPerPage(), 1000);
    EXPECT_EQ(view->GetPageCount(), 2);
    EXPECT_EQ(List()->GetItemCount(), 1000);
}

class SortedList : public ListWindow {
protected:
    void SetUp() override {
        // Switches off all 11 collection columns and enables three, so the headers are URL
        // followed by the three named in the comments.
        for (int item = 0; item < 11; ++item) world.setup.SetCollectionItem(item, FALSE);
        world.setup.SetCollectionItem(0, TRUE);  // TITLE
        world.setup.SetCollectionItem(2, TRUE);  // 状態
        world.setup.SetCollectionItem(6, TRUE);  // 初回日時
        // The first value after the title is the status. The last value is the one the 初回日時 column
        // sorts by: b 100, c 200, a 300, d 400.
        world.Add({"http://www.a.jp/", "ぶ", 404, 1, 0, 0, 300});
        world.Add({"http://www.b.jp/", "あ", 0x8003, 1, 0, 0, 100});
        world.Add({"http://www.c.jp/", "Zebra", 200, 1, 0, 0, 200});
        world.Add({"http://www.d.jp/", "い", 0, 1, 0, 0, 400});
    }
};

TEST_F(SortedList, EachColumnKindSortsAndASecondClickReverses) {
    Open();
    EXPECT_EQ(Headers(), (std::vector<std::string>{"URL", "TITLE", "状態", "初回日時"}));
    struct Case {
        int column;
        std::vector<std::string> order;
    } cases[] = {
        // Titles by their Shift_JIS bytes: ASCII, then hiragana.
        {1, {"http://www.c.jp/", "http://www.b.jp/", "http://www.d.jp/", "http://www.a.jp/"}},
        {1, {"http://www.a.jp/", "http://www.d.jp/", "http://www.b.jp/", "http://www.c.jp/"}},
        // Statuses as numbers (0x8003 is 32771, after 404).
        {2, {"http://www.d.jp/", "http://www.c.jp/", "http://www.a.jp/", "http://www.b.jp/"}},
        {3, {"http://www.b.jp/", "http://www.c.jp/", "http://www.a.jp/", "http://www.d.jp/"}},
        {3, {"http://www.d.jp/", "http://www.a.jp/", "http://www.c.jp/", "http://www.b.jp/"}},
        {0, {"http://www.a.jp/", "http://www.b.jp/", "http://www.c.jp/", "http://www.d.jp/"}},
        {0, {"http://www.d.jp/", "http://www.c.jp/", "http://www.b.jp/", "http://www.a.jp/"}},
    };
    // Clicking the same column again reverses the order, while a different column starts
    // ascending: column 2 ascends after column 1, and the second click on column 0 descends.
    // Records are checked as well as rows, since both are sorted together.
    for (const Case& c : cases) {
        ClickColumn(c.column);
        EXPECT_EQ(RowUrls(), c.order) << "column " << c.column;
        EXPECT_EQ(RecordUrls(), c.order) << "rows and records stay in step";
    }
}

// Row 1 is b in database order. After the sort by status, b's 32771 puts it last, and the
// selection must follow it to row 3. SelectPage(0) then reloads the page in database order.
TEST_F(SortedList, SelectionFollowsItsRecordsAndAPageChangeRestoresDatabaseOrder) {
    Open();
    URLInfo* b = world.db.FindURL("http://www.b.jp/");
    Select({1});
    ClickColumn(2);  // b has the highest status: last
    ASSERT_EQ(List()->GetSelectedRows(), std::vector<int>{3});
    EXPECT_EQ(view->GetRecords()[3], b);
    view->SelectPage(0);
    EXPECT_EQ(RowUrls(), world.Urls());
    EXPECT_EQ(RecordUrls(), world.Urls());
}

// m_bSortDescending is static, so it is shared across windows and is still true after the first
// window closes. The test expects a new window's first click to sort ascending anyway.
TEST_F(SortedList, ANewWindowSortsAscendingFirst) {
    Open();
    ClickColumn(1);
    ClickColumn(1);
    EXPECT_TRUE(FavoritesListView::m_bSortDescending);
    Close();
    Open();
    ClickColumn(1);
    EXPECT_EQ(RowUrls().front(), "http://www.c.jp/") << "Zebra first: ascending";
}

// Switches changed after opening must not affect headers, column count, cell text or sorting. The
// grab checks that painting still yields an image with the columns fixed at creation.
TEST_F(SortedList, ColumnSwitchesAreReadOnceWhenTheWindowIsMade) {
    Open();
    world.setup.SetCollectionItem(0, FALSE);
    world.setup.SetCollectionItem(1, TRUE);
    ClickColumn(1);
    EXPECT_EQ(RowUrls().front(), "http://www.c.jp/") << "column 1 still sorts by title";
    EXPECT_EQ(Headers(), (std::vector<std::string>{"URL", "TITLE", "状態", "初回日時"}));
    EXPECT_EQ(view->GetDisplayColumns(), 4);
    EXPECT_EQ(List()->GetItemText(0, 1), "Zebra");
    QImage shot = frame->Widget()->grab().toImage();  // draws with the same columns
    EXPECT_FALSE(shot.isNull());
}

class MenuList : public ListWindow {
protected:
    // Programs go into slots 0 and 2, leaving slot 1 empty, which is what the menu numbering
    // depends on.
    void SetUp() override {
        world.Add({"http://www.a.jp/", "", 200});
        world.Add({"http://www.b.jp/", "", 200});
        world.Add({"http://www.c.jp/", "", 200});
        programA = ProgramFile("prog-a");
        programC = ProgramFile("prog-c");
        world.setup.SetExecApp(0, "エディタ", programA);
        world.setup.SetExecApp(2, "ブラウザ", programC);
    }
    std::string programA, programC;
};

// No selection shows no menu and leaves the popup row at -1. One row shows the programs, numbered
// by their slot, then a separator. Two rows show no program items. When the menu is shown, the
// database's result set holds the selected records, and the first one is the record under the
// clicked row.
TEST_F(MenuList, MenuBySelectionAndPrograms) {
    Open();
    const std::vector<std::string> common = {" URL情報のHTML化", " URL情報の収集", " URL一覧から検索", "-",
                                             " URL情報の削除"};
    struct Case {
        std::vector<int> rows;
        bool shown;
        std::vector<std::string> programs;
    } cases[] = {
        {{}, false, {}},
        {{1}, true, {" 1. エディタ", " 3. ブラウザ", "-"}},
        {{0, 2}, true, {}},
    };
    for (const Case& c : cases) {
        PopupScript popup;
        Select(c.rows);
        RightClick(c.rows.empty() ? -1 : c.rows[0]);
        ASSERT_EQ(popup.menus.size(), c.shown ? 1u : 0u);
        if (!c.shown) {
            EXPECT_EQ(view->GetPopupRow(), -1);
            continue;
        }
        std::vector<std::string> expected = {" ☆ URL MENU ☆  (grey)", "-"};
        expected.insert(expected.end(), c.programs.begin(), c.programs.end());
        expected.insert(expected.end(), common.begin(), common.end());
        EXPECT_EQ(MenuTexts(popup.menus[0]), expected);
        EXPECT_EQ(view->GetPopupRow(), c.rows[0]);
        ASSERT_EQ(world.db.GetResultCount(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(world.db.GetResultAt(0), view->GetRecords()[static_cast<std::size_t>(c.rows[0])]);
    }
    // With slot 0 cleared only slot 2 remains. It keeps its number 3 and comes straight after the
    // title and separator, at index 2.
    world.setup.SetExecApp(0, "", "");
    PopupScript popup;
    Select({0});
    RightClick(0);
    EXPECT_EQ(MenuTexts(popup.menus[0])[2], " 3. ブラウザ") << "numbers are the programs' own";
}

// The popup returns ID_URLMENU_PROGRAM + 2, the command for slot 2 (programC). Pending messages
// are dispatched so the command can run before the launch is checked. The URL must arrive as one
// argument, and the use raises b's reference count to 1.
TEST_F(MenuList, ProgramItemOpensTheUrlAsOneArgumentAndCountsAUse) {
    Open();
    vtltest::LaunchRecorder launches;
    PopupScript popup(FavoritesListView::ID_URLMENU_PROGRAM + 2);
    Select({1});
    RightClick(1);
    plat::gui::DispatchPendingMessages();
    ASSERT_EQ(launches.launches.size(), 1u);
    EXPECT_EQ(launches.launches[0], (std::vector<std::string>{programC, "http://www.b.jp/"}));
    URLDB::Guard guard;
    EXPECT_EQ(world.db.FindURL("http://www.b.jp/")->GetReferenceCount(), 1);
}

// Each button click asks once. IDNO collects nothing, and IDYES runs RunCollection once over rows
// 0 and 2 in row order. Calling CollectInfo with nothing selected asks nothing.
TEST_F(MenuList, CollectRunsOverTheSelectedRowsWhenTheUserSaysYes) {
    Open();
    for (int answer : {IDNO, IDYES}) {
        MessageBoxRecorder boxes;
        boxes.Answer(answer);
        Select({0, 2});
        frame->GetDialogBar()->Item<QAbstractButton>(FavoritesListFWnd::IDC_BTN_COLLECT)->click();
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Entries()[0].text, "選択されたURLが[2]個あります。\nHTMLのデータを取得します。");
        EXPECT_EQ(boxes.Entries()[0].caption, "HTMLデータ取得");
    }
    ASSERT_EQ(view->collections.size(), 1u);
    EXPECT_EQ(view->collections[0], (std::vector<std::string>{"http://www.a.jp/", "http://www.c.jp/"}));
    MessageBoxRecorder boxes;
    Select({});
    view->CollectInfo();
    EXPECT_EQ(boxes.Count(), 0u) << "nothing selected: nothing asked";
}

// A double click with two rows selected opens no editor, even on a selected row.
TEST_F(MenuList, DoubleClickEditsOnlyASingleSelectedRow) {
    Open();
    Select({0, 1});
    DoubleClick(1);
    EXPECT_TRUE(view->editorRows.empty());
    Select({2});
    DoubleClick(2);
    EXPECT_EQ(view->editorRows, std::vector<int>{2});
}

TEST_F(MenuList, FindLooksAtThePageAndOpensTheEditorOnTheFirstHit) {
    Open();
    struct Case {
        std::string text;
        std::vector<int> rows;
        bool message;
    } cases[] = {
        {"www.b", {1}, false},
        {"", {0}, false},  // every URL holds the empty text
        {"WWW.B", {}, true},
    };
    for (const Case& c : cases) {
        view->editorRows.clear();
        MessageBoxRecorder boxes;
        WhenDialog("URL一覧から検索", [&](QDialog* dialog) {
            ControlOf<plat::gui::Edit>(dialog, DlgListSearch::IDC_EDIT_TEXT)->SetText(c.text);
            ControlOf<QAbstractButton>(dialog, DlgListSearch::IDC_BTN_FIND)->click();
        });
        view->SearchList();
        EXPECT_EQ(view->editorRows, c.rows) << c.text;
        ASSERT_EQ(boxes.Count(), c.message ? 1u : 0u) << c.text;
        if (c.message) EXPECT_EQ(boxes.Entries()[0].text, "該当する文字列がURL内から見つけられませんでした。");
    }
}

TEST_F(MenuList, AnEditedUrlRowPointsAtTheMovedRecordAtOnce) {
    Open();
    view->realEditor = true;
    Select({0});
    MessageBoxRecorder boxes;
    WhenDialog("URL内情報の変更", [&](QDialog* dialog) {
        ControlOf<plat::gui::Edit>(dialog, DlgURLModify::IDC_EDIT_URL)->SetText("http://www.zz.jp/");
        ControlOf<QAbstractButton>(dialog, DlgURLModify::IDC_BTN_APPLY)->click();
        // The list repaints under the editor.
        frame->Widget()->grab();
        ControlOf<QAbstractButton>(dialog, IDCANCEL)->click();
    });
    DoubleClick(0);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(RowUrls().front(), "http://www.zz.jp/") << "the row keeps its place until the page is shown again";
    EXPECT_EQ(world.Urls(), (std::vector<std::string>{"http://www.b.jp/", "http://www.c.jp/", "http://www.zz.jp/"}));
    frame->Widget()->grab();
}

// The three numbered records make six. Setting the periods and updating the lists builds rankings
// before the window opens, so the delete has something to rebuild.
TEST_F(MenuList, DeleteAsksThenDeletesRerankesAndReloadsBeforeOpeningThePage) {
    world.AddNumbered(3);
    {
        URLDB::Guard guard;
        world.db.SetPeriods(0, 0, 20);
        world.db.UpdateLists(nullptr);
    }
    Open();
    vtltest::LaunchRecorder launches;
    const std::vector<std::string> before = world.Urls();
    {
        // Answering IDNO must leave the database untouched and launch nothing.
        MessageBoxRecorder boxes;
        boxes.Answer(IDNO);
        Select({1, 3});
        frame->GetDialogBar()->Item<QAbstractButton>(FavoritesListFWnd::IDC_BTN_DELETE)->click();
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Entries()[0].text, "選択されたURLが[2]個あります。\n削除してもよろしですか？");
        EXPECT_EQ(boxes.Entries()[0].caption, "選択URLの削除");
        EXPECT_EQ(world.Urls(), before);
        EXPECT_TRUE(launches.launches.empty());
    }
    // The pointers are saved before deleting so the ranking lists can be checked for them
    // afterwards. They are only compared, never dereferenced.
    const URLInfo* gone1 = view->GetRecords()[1];
    const URLInfo* gone3 = view->GetRecords()[3];
    const std::string url1 = before[1], url3 = before[3];
    MessageBoxRecorder boxes;
    Select({1, 3});
    view->DeleteSelected();
    EXPECT_EQ(world.db.GetCount(), static_cast<int>(before.size()) - 2);
    EXPECT_EQ(world.db.FindURL(url1), nullptr);
    EXPECT_EQ(world.db.FindURL(url3), nullptr);
    EXPECT_EQ(RowUrls(), world.Urls()) << "the page was reloaded";
    // Checks all 10 lists, each kListMax long, so a deleted record left in any ranking slot would
    // be found.
    for (int list = 0; list < 10; ++list) {
        for (int i = 0; i < URLDB::kListMax; ++i) {
            const URLInfo* entry = world.db.GetListAt(i, list, TRUE);
            EXPECT_TRUE(entry != gone1 && entry != gone3) << "list " << list;
        }
    }
    EXPECT_GT(world.db.GetListCount(0), 0) << "the rankings were rebuilt";
    // The test expects the page file written during the delete to name both deleted URLs.
    const std::string page = vtltest::ReadFileBytes(world.file.GetFirstPagePath());
    EXPECT_NE(page.find(url1), std::string::npos);
    EXPECT_NE(page.find(url3), std::string::npos);
    std::string opener;
    // A launch is expected only when the platform has a program registered for the page's file
    // type.
    if (plat::FindRegisteredProgram(world.file.GetFirstPagePath(), &opener)) {
        ASSERT_EQ(launches.launches.size(), 1u);
        EXPECT_EQ(launches.launches[0].back(), world.file.GetFirstPagePath());
    }
    frame->Widget()->grab();  // nothing paints a freed record
}

// OK with the default choice writes the first page with only the selected rows. The file radio
// writes to the given name instead, and a folder at that name makes the write fail with an error
// box.
TEST_F(MenuList, HtmlListShowsOrSavesTheSelectedRows) {
    Open();
    vtltest::LaunchRecorder launches;
    Select({0, 2});
    WhenDialog("選択URLの表示／保存", [](QDialog* dialog) { ControlOf<QAbstractButton>(dialog, IDOK)->click(); });
    view->MakeHtmlList();
    const std::string page = vtltest::ReadFileBytes(world.file.GetFirstPagePath());
    EXPECT_NE(page.find("http://www.a.jp/"), std::string::npos);
    EXPECT_EQ(page.find("http://www.b.jp/"), std::string::npos);

    const std::string saved = world.work.file("保存.html");
    WhenDialog("選択URLの表示／保存", [&](QDialog* dialog) {
        ControlOf<QAbstractButton>(dialog, DlgSelURLOut::IDC_RADIO_FILE)->click();
        ControlOf<plat::gui::Edit>(dialog, DlgSelURLOut::IDC_EDIT_FILENAME)->SetText(saved);
        ControlOf<QAbstractButton>(dialog, IDOK)->click();
    });
    view->MakeHtmlList();
    EXPECT_NE(vtltest::ReadFileBytes(saved).find("http://www.c.jp/"), std::string::npos);

    // A name that cannot be written (a folder of that name is in the way).
    const std::string folder = world.work.file("folder");
    ASSERT_TRUE(plat::MakeDirectories(folder));
    MessageBoxRecorder boxes;
    WhenDialog("選択URLの表示／保存", [&](QDialog* dialog) {
        ControlOf<QAbstractButton>(dialog, DlgSelURLOut::IDC_RADIO_FILE)->click();
        ControlOf<plat::gui::Edit>(dialog, DlgSelURLOut::IDC_EDIT_FILENAME)->SetText(folder);
        ControlOf<QAbstractButton>(dialog, IDOK)->click();
    });
    view->MakeHtmlList();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text, "指定されたファイルが作成出来ません。");
    EXPECT_EQ(boxes.Entries()[0].caption, "ファイル出力エラー");
}

// "HTML一覧作成" over URLs whose passwords hold a blank, Japanese, "@", ":",
// "\", quotes and brackets: the page shown and the page saved show none of
// them, link each URL whole and are the user's alone to read.
TEST_F(ListWindow, HtmlListOfURLsWithPasswordsShowsNone) {
    // Each URL is added as its own record. The same selection is exported twice: once to the shown
    // page and once to a file.
    const std::vector<std::string> urls = vtltest::PasswordURLs("pw.example");
    for (const std::string& url : urls) world.Add({url, "", 200});
    Open();
    std::vector<int> all;
    for (int row = 0; row < List()->GetItemCount(); ++row) all.push_back(row);
    const std::string saved = world.work.file("保存.html");
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile);
        Select(all);
        WhenDialog("選択URLの表示／保存", [&](QDialog* dialog) {
            if (toFile) {
                ControlOf<QAbstractButton>(dialog, DlgSelURLOut::IDC_RADIO_FILE)->click();
                ControlOf<plat::gui::Edit>(dialog, DlgSelURLOut::IDC_EDIT_FILENAME)->SetText(saved);
            }
            ControlOf<QAbstractButton>(dialog, IDOK)->click();
        });
        frame->GetDialogBar()->Item<QAbstractButton>(FavoritesListFWnd::IDC_BTN_HTMLLIST)->click();
        const std::string path = toFile ? saved : world.file.GetFirstPagePath();
        const std::string page = vtltest::ReadFileBytes(path);
        const std::string shown = vtltest::PageVisibleText(page);
        for (const std::string& marker : vtltest::PasswordMarkers()) {
            EXPECT_EQ(shown.find(marker), std::string::npos) << marker << "\n" << shown;
        }
        // Only the shown page carries the counting prefix in its links. Each link must hold the
        // whole URL, escaped as an attribute value, and the file must be readable by its owner
        // alone (0600).
        const std::string prefix = toFile ? "" : WebPager::GetCountingPrefix(&world.setup);
        for (const std::string& url : urls) {
            EXPECT_NE(page.find("HREF=\"" + WebPager::EscapeAttribute(prefix + url) + "\""), std::string::npos) << url;
        }
        EXPECT_EQ(vtltest::FilePermissions(path), 0600);
    }
}

// A collection worker stores its results while the list paints and sorts:
// rows are drawn and compared only under the database lock.
TEST_F(MenuList, RowsPaintAndSortWhileAWorkerStoresResults) {
    // Every collection column is switched on so that each sort and paint reads as many record
    // fields as possible.
    for (int item = 0; item < 11; ++item) world.setup.SetCollectionItem(item, TRUE);
    Open();
    std::atomic<bool> stop{false};
    // Keeps storing results for the existing b.jp URL until told to stop, alternating the status
    // between 200 and 404 and changing the title each time. The record count staying at 3 shows
    // these calls update b rather than adding records.
    std::thread worker([&] {
        for (int n = 0; !stop.load(); ++n) {
            world.db.Add(n % 2 ? 404 : 200, FALSE, "http://www.b.jp/", "HTTP/1.1 200 OK\r\n", "本文",
                         "題名" + std::to_string(n), "", 0);
        }
    });
    // Sorts by columns 0 to 3 in turn and paints after each, to overlap the worker's writes. stop
    // is atomic because two threads share it.
    for (int i = 0; i < 20; ++i) {
        ClickColumn(i % 4);
        frame->Widget()->grab();
    }
    stop.store(true);
    worker.join();
    URLDB::Guard guard;
    EXPECT_EQ(world.db.GetCount(), 3);
}

TEST_F(MenuList, F1OnTheListAsksForItsHelpTopic) {
    std::vector<DWORD> topics;
    // The handler is removed before the checks so it never outlives the local vector it writes to.
    // The test expects exactly one help request, with topic 0x20533.
    plat::gui::SetHelpHandler([&](DWORD data, UINT) { topics.push_back(data); });
    Open();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(List(), &f1);
    plat::gui::SetHelpHandler(nullptr);
    EXPECT_EQ(topics, std::vector<DWORD>{0x20533});
}

TEST_F(MenuList, ClosingTheWindowUnderADialogFreesItAfterTheDialog) {
    Open();
    // The window is destroyed while the search dialog is still open. The owner must be told at
    // once, but the view must stay alive until SearchList returns. TearDown's Close then only
    // waits for it.
    WhenDialog("URL一覧から検索", [&](QDialog*) { frame->DestroyWindow(); });
    view->SearchList();
    EXPECT_EQ(owner.frame, nullptr) << "the owner may open a new window at once";
    EXPECT_FALSE(viewGone) << "the view lives until its command returns";
}

}  // namespace
