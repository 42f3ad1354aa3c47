// The import dialog "お気に入りを取込": one row per favorites collection of
// the installed browsers; "取　込" adds the favorites of the chosen one to
// the URL database (URLs already held stay as they are). It stays open for
// further imports; Esc closes it.
//
// Threads: GUI thread. The browser readers belong to the settings' thread
// (this one); the database lock is taken per record added.
#pragma once

#include <vector>

#include "ColorControls.h"
#include "platform/gui/dialog.h"

class BookmarkCollection;
class FavoritesSetup;
class URLDB;

namespace plat {
namespace gui {
class ListCtrl;
}  // namespace gui
}  // namespace plat

// Browser profiles in a report list ("ブラウザ", "ユーザー", "フォルダ/ファイル"),
// one row each in their order, the row's item data its profile.
void FillBrowserList(plat::gui::ListCtrl* list, const std::vector<BookmarkCollection*>& profiles);
// The profile of the selected row of such a list, or null.
BookmarkCollection* GetSelectedProfile(const plat::gui::ListCtrl* list);

class DlgFavorites : public plat::gui::Dialog {
public:
    enum : UINT { IDD = 1339 };
    enum : int {
        IDC_BTNREFER = 1026,
        IDC_LIST = 1142,
        IDC_PATH = 1143,
    };
    static const plat::gui::DialogTemplate& Template();

    explicit DlgFavorites(plat::gui::Window* parent = nullptr);

    void SetObjects(FavoritesSetup* setup, URLDB* db);
    void FillList();

    // Adds every URL entry of a loaded collection to the database (folders
    // and separators make no record); the number of new records.
    static int ImportEntries(BookmarkCollection* collection, URLDB* db);

    BOOL OnInitDialog() override;
    // "取　込" (button 1).
    void OnOK() override;
    void OnItemchangedList();

private:
    FavoritesSetup* m_pSetup = nullptr;
    URLDB* m_pURLDB = nullptr;
    std::vector<BookmarkCollection*> m_listCollections;  // owned by the browser readers
    BookmarkCollection* m_pCollection = nullptr;
    CColorEdit m_editPath;
};
