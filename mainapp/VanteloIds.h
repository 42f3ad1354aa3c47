// Vantelo's resource numbers: dialog templates, menu commands and their
// ranges, private window messages and timers. One header for every window of
// the program, so that a command posted by one part (the tray menu, the
// link-count server) and its handler in the main window agree.
#pragma once

#include "DlgURLNavi.h"  // WM_AUTOCOLLECT, WM_NAVI_*, IDT_NAVI
#include "VTLServer.h"   // ID_URLFIND, ID_URLINPUT, ID_URLLIST
#include "platform/types.h"

// Pictures.
enum : UINT {
    IDI_TRAY = 101,     // the notification-area icon
    IDB_WELCOME = 103,  // the splash picture
};

// Dialog templates (registered by RegisterVanteloTemplates).
enum : UINT {
    IDD_ABOUT = 1300,
    IDD_CONFIRM = 1307,
    IDD_WELCOME = 1338,
};

// The tray menu (menu 1610) and its commands.
enum : UINT {
    IDR_TRAYMENU = 1610,
    ID_EXIT = 1503,     // "Favoritesの終了"
    ID_TOPPAGE = 1504,  // "よく利用するページ"
    ID_SETTING = 1509,  // "各種設定"
};

// Command ranges of the popups, both ends included, matched in this order.
enum : UINT {
    ID_FAVORITE_FIRST = 34560,  // favourite k: 34560 + k; also the placeholder "お気に入りURL"
    ID_FAVORITE_LAST = 34816,
    ID_EVERYUSE_FIRST = 34048,  // most-used item i: 34048 + i; also the placeholder "よく使う"
    ID_EVERYUSE_RECENT = 34176, // recent item j: 34176 + j
    ID_EVERYUSE_LAST = 34560,
    ID_SETUPMENU_FIRST = 35328, // the "設定実行" items; also the placeholder "各種設定実行"
    ID_SETUPMENU_LAST = 36095,
    // The greyed " 1 . ☆よく使う☆" and the placeholder "ジャンル別"; the genre
    // items follow it one after the other (up to 30 items in each of nine
    // genres: 16 ids per genre would make later items share an id).
    ID_GENRE_FIRST = 37632,
    ID_GENRE_LAST = ID_GENRE_FIRST + 9 * 30,
};

// The "設定実行" popup.
enum : UINT {
    ID_SETUP_FAVORITES = 35328,      // " 1. お気に入り変換"
    ID_SETUP_SAVEURLDB = 35330,      // " 2. URLDB情報の保存"
    ID_SETUP_IMPORTURLDB = 35331,    // " 3. 別URLDBの取込"
    ID_SETUP_MANUALCOLLECT = 35333,  // " 4. URL手動収集"
    ID_SETUP_HELP = 35335,           // " 5. HELP"
    ID_SETUP_VERSION = 35336,        // " 6. バージョン情報"
};

// Help context of the tray menu's " 5. HELP" (0x20000 + 1338).
enum : DWORD { HELP_CONTEXT_TRAYMENU = 0x2053A };

// Private window messages.
enum : UINT {
    WM_INITIALSETUP = 0x2C01,
    WM_STARTUP = 0x2C03,
    WM_WELCOME_INITIALIZE = 0x2C04,
    WM_WELCOME_LOADDATA = 0x2C05,
    WM_WELCOME_OPENSOCKET = 0x2C06,
    WM_WELCOME_CLOSE = 0x2C07,
    WM_SETTING_SHOWPAGE = 0x3400,
};

// Timers.
enum : UINT {
    IDT_SCHEDULE = 1639,
    IDT_TRAYCLICK = 5129,
};
