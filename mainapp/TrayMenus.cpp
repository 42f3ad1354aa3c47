/*
 * Builds the tray's context menu and opens the URLs its items stand for. LoadTrayMenu lays out
 * fixed items, some of which are placeholders; MakeTrayMenu then swaps those for popups built from
 * the setup's favourites, the ten ranking lists and the recent URLs. Every item that leads to a
 * URL is added through AddItem, which records its id in m_mapItemURL. A rebuild starts with
 * DeleteMenus, so ids from an earlier build no longer resolve. OpenItem looks an id up and opens
 * its URL with the record's registered program, or else through the dummy HTML page.
 */
#include "TrayMenus.h"

#include <algorithm>

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "SystemCommand.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/codepage.h"
#include "platform/strformat.h"

using plat::gui::Menu;

namespace {
// Genre names are cut to this many bytes in the "ジャンル別" popup.
const std::size_t kGenreNameBytes = 32;
}  // namespace

Menu TrayMenus::LoadTrayMenu() {
    Menu menu;
    menu.AppendItem(ID_EXIT, "Favoritesの終了");
    menu.AppendSeparator();
    menu.AppendItem(ID_SETTING, "各種設定");
    // ID_SETUPMENU_FIRST, ID_FAVORITE_FIRST, ID_EVERYUSE_FIRST and ID_GENRE_FIRST are placeholders
    // that MakeTrayMenu replaces with popups by id; one with nothing to show stays a plain item.
    menu.AppendItem(ID_SETUPMENU_FIRST, "各種設定実行");
    menu.AppendSeparator();
    menu.AppendItem(ID_FAVORITE_FIRST, "お気に入りURL");
    menu.AppendSeparator();
    menu.AppendItem(ID_EVERYUSE_FIRST, "よく使う");
    menu.AppendItem(ID_GENRE_FIRST, "ジャンル別");
    menu.AppendSeparator();
    menu.AppendItem(ID_TOPPAGE, "よく利用するページ");
    menu.AppendSeparator();
    menu.AppendItem(ID_URLFIND, "URL検索");
    menu.AppendItem(ID_URLINPUT, "URL登録");
    menu.AppendItem(ID_URLLIST, "URL一覧");
    return menu;
}

Menu TrayMenus::MakeSetupMenu() {
    Menu menu;
    menu.AppendItem(ID_SETUP_FAVORITES, " 1. お気に入り変換");
    menu.AppendSeparator();
    menu.AppendItem(ID_SETUP_SAVEURLDB, " 2. URLDB情報の保存");
    menu.AppendItem(ID_SETUP_IMPORTURLDB, " 3. 別URLDBの取込");
    menu.AppendSeparator();
    menu.AppendItem(ID_SETUP_MANUALCOLLECT, " 4. URL手動収集");
    menu.AppendSeparator();
    menu.AppendItem(ID_SETUP_HELP, " 5. HELP");
    menu.AppendItem(ID_SETUP_VERSION, " 6. バージョン情報");
    return menu;
}

void TrayMenus::DeleteMenus() {
    m_aFavoriteURL.clear();
    m_aFavoriteTitle.clear();
    for (int g = 0; g < 10; ++g) {
        m_aEntries[g].clear();
        m_aMenuText[g].clear();
    }
    m_mapItemURL.clear();
}

void TrayMenus::AddItem(Menu* menu, UINT id, const Entry& entry) {
    menu->AppendItem(id, entry.text);
    // A later item with the same id replaces the URL stored for it.
    m_mapItemURL[id] = entry.url;
}

void TrayMenus::CollectListTexts(int list, FavoritesSetup* setup, URLDB* db) {
    URLDB::Guard guard;
    // Takes at most as many rows as the setup's every-use item count.
    const int n = std::min(db->GetListCount(list), setup->GetEveryuseItems());
    for (int k = 0; k < n; ++k) {
        const URLInfo* record = db->GetListAt(k, list, TRUE);
        const std::string name = db->GetListName(k, list);
        // A row without a record or a name is skipped, but the number keeps the row's position, so
        // when row 2 is skipped the items read "1 . …" and then "3 . …".
        if (!record || name.empty()) continue;
        Entry entry;
        entry.text = plat::Format("%d . %s", k + 1, name.c_str());
        entry.url = record->GetURL();
        m_aEntries[list].push_back(entry);
        m_aMenuText[list].push_back(entry.text);
    }
}

void TrayMenus::CollectRecentTexts(URLDB* db) {
    URLDB::Guard guard;
    const int count = db->GetRecentCount();
    for (int j = 0; j < count; ++j) {
        const URLInfo* record = db->GetRecentAt(j, TRUE);
        const std::string name = db->GetRecentName(j);
        if (!record || name.empty()) continue;
        Entry entry;
        entry.text = plat::Format("Last %d . %s", j + 1, name.c_str());
        entry.url = record->GetURL();
        entry.recent = true;
        // Recent URLs go into list 0 behind its ranked entries and are marked, so the every-use
        // popup can tell them apart.
        m_aEntries[0].push_back(entry);
        m_aMenuText[0].push_back(entry.text);
    }
}

void TrayMenus::MakeTrayMenu(Menu* menu, FavoritesSetup* setup, URLDB* db) {
    // Cleared first so a rebuild does not add to the entries of the last build.
    DeleteMenus();

    for (int i = 0; i < setup->GetFavoritesCount(); ++i) {
        const std::string title = setup->GetFavoritesTitle(i);
        if (title.empty()) continue;
        m_aFavoriteTitle.push_back(title);
        m_aFavoriteURL.push_back(setup->GetFavoritesURL(i));
    }
    if (!m_aFavoriteTitle.empty()) {
        Menu favorites;
        for (std::size_t k = 0; k < m_aFavoriteTitle.size(); ++k) {
            // Ids follow the position among the favourites that have a title, so the ids stay
            // contiguous even where an empty title was skipped.
            AddItem(&favorites, ID_FAVORITE_FIRST + static_cast<UINT>(k), Entry{m_aFavoriteTitle[k], m_aFavoriteURL[k]});
        }
        menu->ReplaceWithPopup(ID_FAVORITE_FIRST, favorites, "お気に入り");
    }

    // All ten lists are read before the recents, which keeps list 0's ranked entries ahead of its
    // recent ones.
    for (int g = 0; g < 10; ++g) CollectListTexts(g, setup, db);
    CollectRecentTexts(db);
    MakeEveryuseGenreMenus(menu, setup);

    menu->ReplaceWithPopup(ID_SETUPMENU_FIRST, MakeSetupMenu(), "設定実行");
}

void TrayMenus::MakeEveryuseGenreMenus(Menu* menu, FavoritesSetup* setup) {
    if (!m_aEntries[0].empty()) {
        Menu everyuse;
        // Ranked and recent items are counted apart, from ID_EVERYUSE_FIRST and from
        // ID_EVERYUSE_RECENT.
        UINT ranked = 0, recent = 0;
        for (const Entry& entry : m_aEntries[0]) {
            if (!entry.recent) {
                AddItem(&everyuse, ID_EVERYUSE_FIRST + ranked++, entry);
                continue;
            }
            // A separator goes only before the first recent entry; with no ranked entries the
            // popup begins with it.
            if (recent == 0) everyuse.AppendSeparator();
            AddItem(&everyuse, ID_EVERYUSE_RECENT + recent++, entry);
        }
        menu->ReplaceWithPopup(ID_EVERYUSE_FIRST, everyuse, "よく使う");
    }

    Menu genres;
    // List 0 is shown greyed here; its items are in the every-use popup.
    genres.AppendItem(ID_GENRE_FIRST, " 1 . ☆よく使う☆", plat::gui::MF_GRAYED);
    // Genre items are numbered one after the other: a genre may show up to 30
    // items, so a fixed block of ids per genre would overlap the next one.
    UINT next = ID_GENRE_FIRST + 1;
    bool any = false;
    for (int g = 1; g <= 9; ++g) {
        std::string name;
        BOOL on = FALSE;
        setup->GetGenre(g, name, on);
        // A genre that is switched off or has no entries is left out, yet the others keep their
        // numbers: genres 2 and 5 show as " 3 . " and " 6 . ".
        if (!on || m_aEntries[g].empty()) continue;
        Menu genre;
        for (const Entry& entry : m_aEntries[g]) AddItem(&genre, next++, entry);
        genres.AppendPopup(genre, plat::Format(" %d . %s", g + 1, plat::CutSjis(name, kGenreNameBytes).c_str()));
        any = true;
    }
    // When no genre is shown, the placeholder item stays.
    if (any) menu->ReplaceWithPopup(ID_GENRE_FIRST, genres, "ジャンル別");
}

void TrayMenus::MakeEveryuseMenu(Menu* menu, FavoritesSetup* setup, URLDB* db) {
    // Every list and the map are cleared, and only list 0's ranked entries are added, with no
    // recents.
    DeleteMenus();
    CollectListTexts(0, setup, db);
    UINT position = 0;
    for (const Entry& entry : m_aEntries[0]) AddItem(menu, ID_EVERYUSE_FIRST + position++, entry);
}

const std::string* TrayMenus::FindURL(UINT id) const {
    const auto it = m_mapItemURL.find(id);
    // The pointer lives only until the next DeleteMenus.
    return it == m_mapItemURL.end() ? nullptr : &it->second;
}

bool TrayMenus::OpenItem(UINT id, FavoritesSetup* setup, FavoritesFile* file, URLDB* db) const {
    const std::string* url = FindURL(id);
    // An id without a URL returns false, leaving the command to other handlers.
    if (!url) return false;
    // A copy: opening may lead to a rebuild of the menus.
    const std::string target = *url;
    OpenURL(target, setup, file, db);
    return true;
}

void TrayMenus::OpenURL(const std::string& url, FavoritesSetup* setup, FavoritesFile* file, URLDB* db) {
    int kind = 0;
    {
        URLDB::Guard guard;
        if (const URLInfo* record = db->FindURL(url)) kind = record->GetBrowserKind();
        // The use is counted whether or not the URL has a record; without a record the kind stays
        // 0.
        db->CountUse(url);
    }
    const std::string browseURL = setup->GetBrowseURL(url);
    if (kind >= 1) {
        // Kind n selects registered program n - 1, so kind 3 asks for program 2; when there is
        // none, the default below is used.
        if (const std::optional<std::string> program = setup->GetExecApp(kind - 1)) {
            WriteLog(4, "TrayMenus::OpenURL 登録プログラム%02dで開きます。[%s]", kind, browseURL.c_str());
            SystemCommand::HTMLFileExecution(*program, browseURL);
            return;
        }
    }
    // The default path: the dummy HTML file is given as the program to open the browse URL with.
    SystemCommand::HTMLFileExecution(file->GetDummyHTMLPath(), browseURL);
}
