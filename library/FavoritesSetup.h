// Every setting of Vantelo (section "CONFIG" of "FavoritesConfig.ini"), with
// one getter and setter per key, the values derived from them, the weekly
// collection schedule, and the five browser reader/writer objects.
//
// Threads: the GUI thread loads, changes and saves the settings; the
// collection workers and the local server's threads read them at the same
// time. Every value is guarded by one internal mutex, and every getter
// returns a copy, never a reference into the object. The mutex is a leaf
// lock: nothing else is called while it is held. The browser objects are not
// guarded: they belong to the GUI thread (Quorrin's only thread).
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MSBrowser.h"
#include "NNV4Browser.h"
#include "NNV6Browser.h"
#include "NNV7Browser.h"
#include "Opera6Browser.h"
#include "platform/types.h"

class IniFileControl;
class BookmarkCollection;

class FavoritesSetup {
public:
    enum : int {
        COLLECTION_ITEMS = 11,
        COLLECTION_CONDITIONS = 7,
        FAVORITES_COUNT = 10,
        EXEC_APP_COUNT = 10,
        GENRE_COUNT = 10,  // slot 0 is the fixed "全部"
        PAGE_COLORS = 7,
    };
    // Indexes of GetColor and SetColor.
    enum : int {
        COLOR_TEXT = 0,
        COLOR_BGCOLOR = 1,
        COLOR_LINK = 2,
        COLOR_VLINK = 3,
        COLOR_ALINK = 4,
        COLOR_TITLE_BGCOLOR = 10,
        COLOR_LIST_BGCOLOR = 11,
    };

    FavoritesSetup();
    // Saves first when loaded and not yet saved.
    ~FavoritesSetup();
    FavoritesSetup(const FavoritesSetup&) = delete;
    FavoritesSetup& operator=(const FavoritesSetup&) = delete;

    void SetDefault();
    void Load(const std::string& path);
    // Writes every key once after Load; later calls write nothing.
    void Save();
    // Nothing is written back to the file Load read (a start cut short
    // changes no file), not even by the destructor.
    void ForgetFile();

    BOOL GetAutoCollect() const;
    void SetAutoCollect(BOOL on);
    int GetCycleWeek() const;
    int GetCycleHour() const;
    int GetCycleMinute() const;
    BOOL SetCycleWeek(int weekday);
    BOOL SetCycleHour(int hour);
    BOOL SetCycleMinute(int minute);
    std::time_t GetNextCollectTime() const;
    // A non-zero time is stored as it is; 0 computes the next weekly time
    // from the schedule (a week later when that time is not in the future).
    void SetRemainderTime(std::time_t next);
    BOOL GetNoneOpe() const;
    void SetNoneOpe(BOOL on);
    int GetCycleHourNoneOpe() const;
    void SetCycleHourNoneOpe(int index);

    BOOL GetCollectionItem(int index) const;
    void SetCollectionItem(int index, BOOL on);
    BOOL GetCollectionType() const;
    void SetCollectionType(BOOL all);
    BOOL GetCollectionRange() const;
    void SetCollectionRange(BOOL on);
    BOOL GetCollectionCondition(int index) const;
    void SetCollectionCondition(int index, BOOL on);
    std::string GetConditionDays() const;
    BOOL SetConditionDays(const std::string& days);

    BOOL GetUseProxy() const;
    void SetUseProxy(BOOL on);
    BOOL GetProxyCheckPassword() const;
    void SetProxyCheckPassword(BOOL on);
    std::string GetProxyIP() const;
    void SetProxyIP(const std::string& host);
    std::string GetProxyPort() const;
    void SetProxyPort(const std::string& port);
    std::string GetProxyUser() const;
    void SetProxyUser(const std::string& user);
    // Plain text in memory; encoded only in the file.
    std::string GetProxyPassword() const;
    void SetProxyPassword(const std::string& password);
    std::string GetProxyBypass() const;
    void SetProxyBypass(const std::string& hosts);

    int GetFavoritesCount() const { return FAVORITES_COUNT; }
    std::string GetFavoritesTitle(int index) const;
    std::string GetFavoritesURL(int index) const;
    void SetFavorites(int index, const std::string& title, const std::string& url);

    int GetRightClick() const;
    void SetRightClick(int action);
    // Always 1: the list is always editable, whatever the file holds.
    int GetModifyList() const;
    void SetModifyList(int value);
    int GetMaxItemRange() const;
    void SetMaxItemRange(int index);
    // Rows per page for the stored index (1000 for an index outside 0-4).
    int GetMaxItems() const;
    int GetAutoConv() const;
    // Also sets the process-wide EUC-JP detection threshold for index 0-4.
    void SetAutoConv(int index);
    int GetAddRootMark() const;
    void SetAddRootMark(int value);
    // 0 find dialog, 1 registration dialog; another index reads index 0.
    BOOL GetTopmost(int index) const;
    void SetTopmost(int index, BOOL on);
    // 0 find, 1 registration, 2 modify; another index reads index 0.
    BOOL GetCloseDialog(int index) const;
    void SetCloseDialog(int index, BOOL on);
    BOOL GetUrlListRewrite() const;
    void SetUrlListRewrite(BOOL on);
    BOOL GetUrlListColor() const;
    void SetUrlListColor(BOOL on);
    BOOL GetCollectNoBody() const;
    void SetCollectNoBody(BOOL on);
    BOOL GetCloseDialogUrlNavi() const;
    void SetCloseDialogUrlNavi(BOOL on);
    BOOL GetBrowsingUrlInput() const;
    void SetBrowsingUrlInput(BOOL on);
    BOOL GetUrlReference() const;
    void SetUrlReference(BOOL on);
    int GetMakeupTiming() const;
    // Stores 0-6; another value is logged and not stored.
    void SetMakeupTiming(int index);
    // Uses between rewrites of the top pages (10 for an index outside 0-6).
    int GetMakeupCount() const;

    std::string GetUrlRefFolder() const;
    void SetUrlRefFolder(const std::string& folder);
    std::string GetUrlRefPort() const;
    void SetUrlRefPort(const std::string& port);
    // 0 for an empty port text, else its leading decimal number.
    int GetUrlRefPortNumber() const;
    std::string GetUrlRefWebPage() const;
    void SetUrlRefWebPage(const std::string& url);
    BOOL GetUrlRefUseWithHome() const;
    void SetUrlRefUseWithHome(BOOL on);

    int GetGenreLastAccess() const;
    void SetGenreLastAccess(int index);
    int GetEveryuseLastAccess() const;
    void SetEveryuseLastAccess(int index);
    int GetEveryuseCount() const;
    void SetEveryuseCount(int index);
    // Length of the most-used list (20 for an index outside 0-2).
    int GetEveryuseItems() const;
    // 0 = 401, 1 = 500, 2 = 503; another index reads 0 and is ignored.
    int GetEveryuseStatus(int index) const;
    void SetEveryuseStatus(int index, int value);

    // No text (nullopt) for an index outside 0-9 or an empty entry.
    std::optional<std::string> GetExecAppTitle(int index) const;
    std::optional<std::string> GetExecApp(int index) const;
    // Empty texts clear the entry.
    void SetExecApp(int index, const std::string& title, const std::string& path);

    int GetConnectionTimeout() const;
    // Keeps 10-600 seconds; any other value becomes 60.
    void SetConnectionTimeout(int seconds);
    int GetAccessDenied() const;
    void SetAccessDenied(int policy);

    // See the COLOR_ indexes; another index reads 0 and is ignored.
    COLORREF GetColor(int index) const;
    void SetColor(int index, COLORREF color);
    std::string GetFinderImageFile() const;
    void SetFinderImageFile(const std::string& file);

    // Genre 1-9; any other number reads genre 0 ("全部", on) and is ignored
    // by the setter.
    void GetGenre(int genre, std::string& name, BOOL& on) const;
    void SetGenre(int genre, const std::string& name, BOOL on);

    int GetDebug() const;
    int GetBackup() const;

    // The URL that opening url in the browser uses (unchanged).
    std::string GetBrowseURL(const std::string& url) const;

    // Appends the browsers' collections: the first of Internet Explorer, then
    // every one of Netscape 4.x, 6.x, 7.x and Opera 6. They stay owned by the
    // browser objects.
    void GetBookmarkLists(std::vector<BookmarkCollection*>* lists);
    int LoadBookmarks(BookmarkCollection* collection);
    int SaveBookmarks(int type, const std::string& path, BookmarkCollection* collection);

    // Every value, as one copy. Public so that the key table can reach the
    // fields; the object hands it out only by value.
    struct Values {
        BOOL autoCollect;
        int cycleWeek, cycleHour, cycleMinute;
        std::time_t nextCollectTime;
        BOOL noneOpe;
        int cycleHourNoneOpe;
        BOOL collectionItem[COLLECTION_ITEMS];
        BOOL collectionType, collectionRange;
        BOOL collectionCondition[COLLECTION_CONDITIONS];
        std::string conditionDays;
        BOOL useProxy;
        std::string proxyIP, proxyPort;
        BOOL proxyCheckPassword;
        std::string proxyUser, proxyPassword, proxyBypass;
        std::string favoritesTitle[FAVORITES_COUNT], favoritesURL[FAVORITES_COUNT];
        int rightClick, modifyList, maxItemRange, autoConv, addRootMark;
        BOOL topmost[2];
        BOOL closeDialog[3];
        BOOL urlListRewrite, urlListColor, collectNoBody, closeDialogUrlNavi, browsingUrlInput, urlReference;
        int makeupTiming;
        std::string urlRefFolder, urlRefPort, urlRefWebPage;
        BOOL urlRefUseWithHome;
        int genreLastAccess, everyuseLastAccess, everyuseCount;
        int everyuseStatus[3];
        std::string execAppTitle[EXEC_APP_COUNT], execApp[EXEC_APP_COUNT];
        int connectionTimeout, accessDenied;
        int color[PAGE_COLORS];
        std::string finderImageFile;
        std::string genreName[GENRE_COUNT];
        BOOL genreOn[GENRE_COUNT];
        int debug, backup;
    };

private:
    // array[index] under the lock; outside for an index beyond the array.
    template <typename T, std::size_t N>
    T ReadItem(T (Values::*array)[N], int index, const T& outside) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return (index >= 0 && static_cast<std::size_t>(index) < N) ? (m_values.*array)[index] : outside;
    }
    // Ignores an index beyond the array.
    template <typename T, std::size_t N>
    void WriteItem(T (Values::*array)[N], int index, const T& value) {
        if (index < 0 || static_cast<std::size_t>(index) >= N) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        (m_values.*array)[index] = value;
    }

    Browser* BrowserOfType(int type);
    void ApplyDefaults(Values* v) const;

    mutable std::mutex m_mutex;
    Values m_values;
    std::unique_ptr<IniFileControl> m_pIni;
    bool m_bBrowsersInitialized = false;

    MSBrowser m_msBrowser;
    NNV4Browser m_nnv4Browser;
    NNV6Browser m_nnv6Browser;
    NNV7Browser m_nnv7Browser;
    Opera6Browser m_opera6Browser;
};
