// The popup menus of the notification-area icon: the tray menu (resource
// 1610) with its "お気に入り", "よく使う", "ジャンル別" and "設定実行" popups,
// and the most-used popup of the double click. They are built afresh each
// time they show, from the favourites of the settings and the database's
// ranking and recent lists.
//
// Every item that opens a URL keeps the URL it shows, taken under the
// database lock while the menu is built: the lists may be re-ranked by a
// server thread or a collection worker between the build and the click, so a
// position read at click time could name another record.
//
// Threads: GUI thread only. The database is read under URLDB::Guard; the
// browser is started after the lock is released.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "VanteloIds.h"
#include "platform/gui/tray.h"
#include "platform/types.h"

class FavoritesFile;
class FavoritesSetup;
class URLDB;

class TrayMenus {
public:
    // Menu resource 1610: the tray menu with its four placeholders.
    static plat::gui::Menu LoadTrayMenu();
    // The "設定実行" popup.
    static plat::gui::Menu MakeSetupMenu();

    // Fills the tray menu (LoadTrayMenu's) from the settings and database.
    void MakeTrayMenu(plat::gui::Menu* menu, FavoritesSetup* setup, URLDB* db);
    // Fills an empty popup with the ranked most-used items (no recent ones).
    void MakeEveryuseMenu(plat::gui::Menu* menu, FavoritesSetup* setup, URLDB* db);
    // Forgets the texts and URLs of the last menu.
    void DeleteMenus();

    // The URL that the item with this command id shows, or null.
    const std::string* FindURL(UINT id) const;
    // Opens the URL of a URL item and counts its use; false when id is no
    // URL item of the menu last built.
    bool OpenItem(UINT id, FavoritesSetup* setup, FavoritesFile* file, URLDB* db) const;

    // Counts one use of url (nothing when it is not in the database) and
    // opens it with the program its record names, else the standard browser.
    static void OpenURL(const std::string& url, FavoritesSetup* setup, FavoritesFile* file, URLDB* db);

    // The item texts, for tests: 0 the most-used and recent list, 1-9 genres.
    const std::vector<std::string>& GetMenuTexts(int list) const { return m_aMenuText[list]; }

private:
    struct Entry {
        std::string text;
        std::string url;
        bool recent = false;
    };
    // Texts and URLs of ranking list g (at most the menu length).
    void CollectListTexts(int list, FavoritesSetup* setup, URLDB* db);
    void CollectRecentTexts(URLDB* db);
    void MakeEveryuseGenreMenus(plat::gui::Menu* menu, FavoritesSetup* setup);
    void AddItem(plat::gui::Menu* menu, UINT id, const Entry& entry);

    std::vector<std::string> m_aFavoriteURL;
    std::vector<std::string> m_aFavoriteTitle;
    std::vector<Entry> m_aEntries[10];
    std::vector<std::string> m_aMenuText[10];
    std::map<UINT, std::string> m_mapItemURL;
};
