// The rows of the URL list window: the records of the database page by page
// in the database's order, one row per record and one column per field that
// the settings switched on when the window was made. Column titles sort the
// page, a double click opens the record editor, a right click the URL menu
// (with the programs of the settings for a single row), and the commands
// delete, collect, HTML list and find act on the selected rows.
//
// m_arrRecords holds pointers to records of the database; while the window is
// open only it deletes records (the merges of twins that delete one come from
// the registration, the imports and a collection of a new URL, which all wait
// for the window to close), and it reloads its rows in the same step, so no
// row ever points at a freed record.
//
// Threads: GUI thread. Record fields are read and written under the database
// lock; no lock is held across a dialog, a message box or a program start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ListViewEx.h"
#include "URLDB.h"
#include "platform/gui/tray.h"

class FavoritesFile;
class FavoritesSetup;

class FavoritesListView : public CListViewEx {
public:
    enum : int { IDC_LIST = 1 };
    // Commands of the URL menu.
    enum : UINT {
        ID_URLMENU_TITLE = 36352,
        ID_URLMENU_PROGRAM = 36353,  // + program index 0 to 9
        ID_URLMENU_HTML = 36373,
        ID_URLMENU_COLLECT = 36374,
        ID_URLMENU_SEARCH = 36375,
        ID_URLMENU_DELETE = 36376,
        ID_URLMENU_LAST = 37376,
    };
    enum : DWORD { kHelpTopic = 0x20533 };

    // Set by the main window before every window is made.
    static FavoritesSetup* m_pSetup;
    static FavoritesFile* m_pFavoritesFile;
    static URLDB* m_pURLDB;
    // Outlives a closed window, as the last sort column does not.
    static BOOL m_bSortDescending;

    FavoritesListView();
    ~FavoritesListView() override;

    // Makes the list, reads the column switches once and shows page 0.
    BOOL Create(QWidget* parent, int id) override;

    void ShowPage(int page);
    int GetPageCount();
    void SelectPage(int page);
    int GetSelectedRows(std::vector<int>& rows) const;
    void RebuildRecordList();
    void InitColumns();
    void InsertRow(const std::vector<std::string>& texts, int columns, int row, URLInfo* record);
    // The logical columns (0 the URL, 1 to 11 the switched-on fields) in
    // display order; returns their number.
    static int BuildColumnMap(FavoritesSetup* setup, int map[kMaxColumns]);
    void BuildPopupMenu(int selectedRows);
    void FreePopupMenu();

    void MakeHtmlList();
    void CollectInfo();
    void SearchList();
    void DeleteSelected();
    virtual void OnUrlMenu(UINT id);

    // Compares two records by a display column, in the current direction.
    int CompareItems(const URLInfo* a, const URLInfo* b, int column) const;

    const URLInfoArray& GetRecords() const { return m_arrRecords; }
    const plat::gui::Menu* GetPopupMenu() const { return m_pPopupMenu.get(); }
    int GetPopupRow() const { return m_nPopupRow; }
    int GetCurrentPage() const { return m_nCurrentPage; }
    int GetItemsPerPage() const { return m_nItemsPerPage; }
    int GetDisplayColumns() const { return m_nDisplayColumns; }
    // A dialog or message box of a command is running (the frame waits for
    // it before it frees the view).
    bool IsBusy() const { return m_nBusy > 0; }

    BOOL OnCommand(int id, UINT code) override;
    void OnDestroy() override;

protected:
    void OnRclick(int row) override;
    void OnDblclk(int row) override;
    void OnColumnclick(int column) override;

    // Seams: the collection run over the result list, and the record editor
    // on m_arrRecords from row.
    virtual void RunCollection();
    virtual void RunEditor(int row);
    // Rankings rebuilt after an edit, a collection or a deletion.
    void Rerank();

private:
    class Busy;

    URLInfoArray m_arrRecords;
    std::unique_ptr<plat::gui::Menu> m_pPopupMenu;
    int m_nPopupRow = -1;
    int m_nSortColumn = -1;
    int m_nItemsPerPage = 1000;
    int m_nCurrentPage = 0;
    // Read once when the window is made: the header, the sort and the
    // drawing use the same columns even when the settings change meanwhile.
    int m_nColumnMap[kMaxColumns];
    int m_nDisplayColumns = 1;
    int m_nBusy = 0;
};
