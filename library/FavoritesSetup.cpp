/*
 * Keeps the program's settings in memory behind a mutex and moves them to and from one INI
 * section, all driven by one table of key definitions. Keys() builds that table once: each row
 * names a key, says how it is read and written, and holds an accessor lambda into a Values plus
 * its defaults. ApplyDefaults, Load and Save each walk the whole table, so a new key needs only a
 * new row. Load fills a local Values, repairs a few values, then swaps it in under the lock and
 * keeps the INI handle; Save takes that handle out and writes every key in one document write, and
 * the destructor calls Save. Getters and setters copy single values under the lock, and browser
 * objects are picked by bookmark type to load and save bookmarks.
 */
#include "FavoritesSetup.h"

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "BookmarkCollection.h"
#include "CommonTools.h"
#include "EncodingString.h"
#include "IniFileControl.h"
#include "Log.h"
#include "Secret.h"
#include "SystemCommand.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/ini.h"

namespace {

using Values = FavoritesSetup::Values;

// Every key lives in this one section, both for the IniFileControl that Load keeps and for the
// document that Save writes.
const char* const kSection = "CONFIG";
// Genre slot 0 always carries this name and is switched on: ApplyDefaults sets it and Load sets it
// again, and the table's genre rows start at 1, so slot 0 never comes from the file.
const char* const kAllGenres = "全部";

// How a key is read and written.
enum class Kind {
    // Save writes "1" for any nonzero value, so a stored 2 comes back as "1".
    Flag,      // read "1" or anything else, written "1"/"0"
    // Read through GetBool like Flag, but Save writes the number with std::to_string, so a value
    // other than 0 or 1 given to a setter is written as it is.
    FlagInt,   // read as a flag, written "%d"
    Int,       // "%d"
    Text,      // as it is
    // Load decodes only a nonempty stored text, leaving the default empty otherwise; Save passes
    // the proxy user to EncodeSecret along with the password.
    Secret,    // the proxy password: encoded in the file, plain in memory
    // The one row with neither accessor: Load and Save read and write Values::nextCollectTime
    // directly, through ParseTime and TimeText.
    Time,      // seconds since 1970, "%d" as long as they fit in 32 bits
    // Load still reads it with GetInt; Save skips it with continue, so the file keeps whatever was
    // typed there.
    ReadOnly,  // read as an integer, never written (put in by hand)
};

// Defaults that are taken when the settings are loaded, not from the table.
enum class LoadDefault { None, Now, WorkingFolder, BrowserPath };

// One row of the table. The shown rows set number or text to match their Kind, and the Time row
// sets neither; loadDefault and browserType select defaults that can only be computed while
// loading.
struct KeyDef {
    std::string name;
    Kind kind;
    // Accessors return a reference into whatever Values they are given, so one row reads and
    // writes the defaults copy, the loaded copy and the saved snapshot alike.
    std::function<int&(Values&)> number;
    std::function<std::string&(Values&)> text;
    // Given to every Values by ApplyDefaults; Load reaches it again through the accessor on its
    // defaults copy.
    int defaultNumber = 0;
    std::string defaultText;
    // Load consults only WorkingFolder and BrowserPath, in its Text case; the Time row's Now is
    // covered by ApplyDefaults putting the current time into nextCollectTime.
    LoadDefault loadDefault = LoadDefault::None;
    // The type that Load passes to BrowserOfType for a BrowserPath row: i + 1 for the first five
    // EXEC_APP rows.
    int browserType = 0;
    // The title defaults apply only when the file is loaded; a fresh object
    // has its program entries empty.
    bool textDefaultOnLoadOnly = false;
};

// Prefix plus a number of at least two digits, zero-padded: ("GENRE_NAME", 3) gives
// "GENRE_NAME03", and 100 prints as "100".
std::string Numbered(const char* prefix, int n) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%02d", prefix, n);
    return buffer;
}

// The one table of keys, in the order in which a fresh file lists them.
const std::vector<KeyDef>& Keys() {
    // A function-local static, so the lambda runs once, on the first call, and C++ makes that
    // first initialization thread-safe.
    static const std::vector<KeyDef> keys = [] {
        std::vector<KeyDef> k;
        // Adds a numeric row; it returns nothing, as no numeric row needs a field set after it is
        // added.
        auto num = [&k](const std::string& name, Kind kind, int def, std::function<int&(Values&)> ref) {
            KeyDef d;
            d.name = name;
            d.kind = kind;
            d.number = std::move(ref);
            d.defaultNumber = def;
            k.push_back(std::move(d));
        };
        // Returns the new row so the caller can set loadDefault or textDefaultOnLoadOnly; the
        // reference points into k and must be used before the next push_back, which may
        // reallocate, as in the EXEC_APP block below.
        auto txt = [&k](const std::string& name, Kind kind, const std::string& def,
                        std::function<std::string&(Values&)> ref) -> KeyDef& {
            KeyDef d;
            d.name = name;
            d.kind = kind;
            d.text = std::move(ref);
            d.defaultText = def;
            k.push_back(std::move(d));
            return k.back();
        };
// VTL_ITEM and VTL_TEXT_ITEM capture i by value when the lambda is made, so each row keeps the
// index current at that moment.
#define VTL_FIELD(f) [](Values& v) -> int& { return v.f; }
#define VTL_TEXT(f) [](Values& v) -> std::string& { return v.f; }
#define VTL_ITEM(f) [i](Values& v) -> int& { return v.f[i]; }
#define VTL_TEXT_ITEM(f) [i](Values& v) -> std::string& { return v.f[i]; }

        num("AUTOCOLLECT", Kind::Flag, 0, VTL_FIELD(autoCollect));
        num("AUTOCOLLECT_CYCLEWEEK", Kind::Int, 1, VTL_FIELD(cycleWeek));
        num("AUTOCOLLECT_CYCLEHOUR", Kind::Int, 1, VTL_FIELD(cycleHour));
        num("AUTOCOLLECT_CYCLEMINUTE", Kind::Int, 1, VTL_FIELD(cycleMinute));
        num("AUTOCOLLECT_NONEOPE", Kind::Flag, 0, VTL_FIELD(noneOpe));
        num("AUTOCOLLECT_CYCLEHOUR_NONEOPE", Kind::Int, 1, VTL_FIELD(cycleHourNoneOpe));
        {
            // Built by hand because a Time row has no accessor for num or txt to take.
            KeyDef d;
            d.name = "AUTOCOLLECT_NEXTDOT";
            d.kind = Kind::Time;
            d.loadDefault = LoadDefault::Now;
            k.push_back(std::move(d));
        }
        for (int i = 0; i < FavoritesSetup::COLLECTION_ITEMS; ++i) {
            // Indices 1 and 5, that is COLLECTION_ITEM02 and COLLECTION_ITEM06, default to off;
            // every other item defaults to on.
            num(Numbered("COLLECTION_ITEM", i + 1), Kind::Flag, (i == 1 || i == 5) ? 0 : 1,
                VTL_ITEM(collectionItem));
        }
        for (int i = 0; i < FavoritesSetup::COLLECTION_CONDITIONS; ++i) {
            num(Numbered("COLLECTION_CONDITION", i + 1), Kind::Flag, 1, VTL_ITEM(collectionCondition));
        }
        num("COLLECTION_TYPE", Kind::Flag, 1, VTL_FIELD(collectionType));
        num("COLLECTION_RANGE", Kind::Flag, 0, VTL_FIELD(collectionRange));
        txt("COLLECTIN_CONDITION_DAYS", Kind::Text, "1", VTL_TEXT(conditionDays));
        num("USE_PROXY", Kind::Flag, 0, VTL_FIELD(useProxy));
        txt("USE_PROXY_IP", Kind::Text, "", VTL_TEXT(proxyIP));
        txt("USE_PROXY_PORT", Kind::Text, "", VTL_TEXT(proxyPort));
        num("USE_PROXY_CHKPASSWORD", Kind::Flag, 0, VTL_FIELD(proxyCheckPassword));
        txt("USE_PROXY_USER", Kind::Text, "", VTL_TEXT(proxyUser));
        txt("USE_PROXY_PASSWORD", Kind::Secret, "", VTL_TEXT(proxyPassword));
        txt("USE_PROXY_BYPASSIP", Kind::Text, "", VTL_TEXT(proxyBypass));
        // Title and URL rows alternate per index: FAVORITES_TITLE01, FAVORITES_URL01,
        // FAVORITES_TITLE02, and so on.
        for (int i = 0; i < FavoritesSetup::FAVORITES_COUNT; ++i) {
            txt(Numbered("FAVORITES_TITLE", i + 1), Kind::Text, "", VTL_TEXT_ITEM(favoritesTitle));
            txt(Numbered("FAVORITES_URL", i + 1), Kind::Text, "", VTL_TEXT_ITEM(favoritesURL));
        }
        num("ADDROOTMARK", Kind::Int, 1, VTL_FIELD(addRootMark));
        {
            // i exists only to be captured: TOPMOST_URLFIND and TOPMOST_URLINPUT bind topmost[0]
            // and [1], and the three CLOSEDIALOG rows bind closeDialog[0] to [2]; moving a
            // reassignment would bind a row to the wrong slot.
            int i = 0;
            num("TOPMOST_URLFIND", Kind::FlagInt, 1, VTL_ITEM(topmost));
            i = 1;
            num("TOPMOST_URLINPUT", Kind::FlagInt, 0, VTL_ITEM(topmost));
            i = 0;
            num("CLOSEDIALOG_URLFIND", Kind::FlagInt, 1, VTL_ITEM(closeDialog));
            i = 1;
            num("CLOSEDIALOG_URLINPUT", Kind::FlagInt, 1, VTL_ITEM(closeDialog));
            i = 2;
            num("CLOSEDIALOG_URLMODIFY", Kind::FlagInt, 1, VTL_ITEM(closeDialog));
        }
        num("URLLIST_REWRITE", Kind::Flag, 0, VTL_FIELD(urlListRewrite));
        num("URLLIST_COLOR", Kind::Flag, 1, VTL_FIELD(urlListColor));
        num("COLLECTNOBODY", Kind::Flag, 0, VTL_FIELD(collectNoBody));
        num("CLOSEDIALOG_URLNAVI", Kind::Flag, 0, VTL_FIELD(closeDialogUrlNavi));
        num("BROWSING_URLINPUT", Kind::Flag, 0, VTL_FIELD(browsingUrlInput));
        num("MAXITEMRANGE", Kind::Int, 2, VTL_FIELD(maxItemRange));
        num("RIGHTCLICK", Kind::Int, 0, VTL_FIELD(rightClick));
        num("MODIFYLIST", Kind::Int, 0, VTL_FIELD(modifyList));
        num("AUTOCONV", Kind::Int, 1, VTL_FIELD(autoConv));
        num("URLREFERENCE", Kind::Flag, 1, VTL_FIELD(urlReference));
        num("URLMAKEUPCOUNT", Kind::Int, 2, VTL_FIELD(makeupTiming));
        // The table default is empty, but Load falls back to the working folder, which
        // ApplyDefaults also sets.
        txt("URLREFFOLDER", Kind::Text, "", VTL_TEXT(urlRefFolder)).loadDefault = LoadDefault::WorkingFolder;
        txt("URLREFPORT", Kind::Text, "18888", VTL_TEXT(urlRefPort));
        num("GENRELASTACCESS", Kind::Int, 0, VTL_FIELD(genreLastAccess));
        num("EVERYUSELASTACCESS", Kind::Int, 0, VTL_FIELD(everyuseLastAccess));
        num("EVERYUSECOUNT", Kind::Int, 1, VTL_FIELD(everyuseCount));
        {
            const char* const names[] = {"EVERYUSESTATUS401", "EVERYUSESTATUS500", "EVERYUSESTATUS503"};
            // The three rows go into everyuseStatus[0] to [2], in the order of names.
            for (int i = 0; i < 3; ++i) num(names[i], Kind::Int, 0, VTL_ITEM(everyuseStatus));
        }
        {
            const char* const browserNames[] = {"InternetExplorer", "Netscape 4.x", "Netscape 6.x", "Netscape 7.x",
                                                "Opera"};
            for (int i = 0; i < FavoritesSetup::EXEC_APP_COUNT; ++i) {
                // The first five titles take their table names only in Load's Text case, which
                // reads key.defaultText; textDefaultOnLoadOnly makes ApplyDefaults leave them
                // empty.
                KeyDef& title = txt(Numbered("EXEC_APPTITLE", i + 1), Kind::Text, i < 5 ? browserNames[i] : "",
                                    VTL_TEXT_ITEM(execAppTitle));
                title.textDefaultOnLoadOnly = true;
                KeyDef& path = txt(Numbered("EXEC_APP", i + 1), Kind::Text, "", VTL_TEXT_ITEM(execApp));
                if (i < 5) {
                    // At load time these paths default to the path that the browser object of type
                    // i + 1 reports.
                    path.loadDefault = LoadDefault::BrowserPath;
                    path.browserType = i + 1;
                }
            }
        }
        txt("URLREFWEBPAGE", Kind::Text, "", VTL_TEXT(urlRefWebPage));
        num("URLREFUSEWITHHOME", Kind::Flag, 0, VTL_FIELD(urlRefUseWithHome));
        num("CONNECTIONTIMEOUT", Kind::Int, 60, VTL_FIELD(connectionTimeout));
        num("ACCESSDENIED", Kind::Int, 4, VTL_FIELD(accessDenied));
        {
            const char* const names[] = {"EVERYUSE_TEXT",  "EVERYUSE_BGCOLOR",     "EVERYUSE_LINK",
                                         "EVERYUSE_VLINK", "EVERYUSE_ALINK",       "FINDER_TITLE_BGCOLOR",
                                         "FINDER_LIST_BGCOLOR"};
            // One default per colour slot, in the order of names; ColorSlot maps indexes 0-4 and
            // 10-11 onto these slots 0 to 6.
            const int defaults[] = {0, 16777164, 238, 5577355, 16711680, 14548991, 13421806};
            for (int i = 0; i < FavoritesSetup::PAGE_COLORS; ++i) num(names[i], Kind::Int, defaults[i], VTL_ITEM(color));
        }
        txt("FINDER_IMAGE_FILE", Kind::Text, "img.jpg", VTL_TEXT(finderImageFile));
        // Starts at 1: slot 0 is the fixed all-genres entry and has no key.
        for (int i = 1; i < FavoritesSetup::GENRE_COUNT; ++i) {
            txt(Numbered("GENRE_NAME", i), Kind::Text, "", VTL_TEXT_ITEM(genreName));
            num(Numbered("GENRE_ONOFF", i), Kind::Flag, 0, VTL_ITEM(genreOn));
        }
        // Neither row is written back, so Save never changes DEBUG or BACKUP.
        num("DEBUG", Kind::ReadOnly, 2, VTL_FIELD(debug));
        num("BACKUP", Kind::ReadOnly, 2, VTL_FIELD(backup));
#undef VTL_FIELD
#undef VTL_TEXT
#undef VTL_ITEM
#undef VTL_TEXT_ITEM
        return k;
    }();
    return keys;
}

// One threshold per AUTOCONV index 0 to 4.
const int kEucThresholds[] = {1, 3, 8, 20, 0};

// The EUC-JP detection threshold of an AUTOCONV index; an index outside
// the table leaves it as it was.
void ApplyEucThreshold(int index) {
    // The unsigned cast turns a negative index into a huge one, so one comparison rejects both
    // ends; the threshold belongs to EncodingString, not to this object, so the last call from any
    // object decides it.
    if (static_cast<unsigned>(index) < 5) EncodingString::m_nEucThreshold.store(kEucThresholds[index]);
}

// Keeps 10 to 600 seconds and gives 60 for anything else: 5 gives 60, 600 stays 600.
int ValidTimeout(int seconds) { return (seconds >= 10 && seconds <= 600) ? seconds : 60; }

// Leading optional sign and decimal digits, 64-bit; "" when there are none.
bool ParseTime(const std::string& text, std::time_t* t) {
    // Spaces and tabs are skipped; an empty or blank text returns false, so Load takes the current
    // time.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return false;
    *t = static_cast<std::time_t>(std::strtoll(text.c_str() + i, nullptr, 10));
    return true;
}

// Printed through long long, so a 64-bit time_t is written in full.
std::string TimeText(std::time_t t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(t));
    return buffer;
}

// "FavoritesConfig.ini" holds the encoded proxy password: only its owner may
// read it. The INI writer keeps the mode of an existing file, so the file is
// made (or closed to others) before it is written. True when it was created
// here.
bool CreateForOwnerOnly(const std::string& path) {
    // On success the file already existed and is now owner-only; false means this call did not
    // create it.
    if (plat::SetFileMode(path, 0600)) return false;
    // ELOOP is taken as a symbolic link at the name; the link is deleted so that a new file can be
    // created there.
    if (plat::GetLastError() == ELOOP) {
        // A link planted at the name: its target keeps its mode, and the
        // link goes, so that the settings are written into a file of their own.
        plat::DeleteFile(path);
    } else if (plat::GetLastError() != ENOENT) {
        // Any error other than a missing file leaves the name alone and reports no creation; Save
        // still tries its write.
        return false;
    }
    // modeExclusive makes the open fail when a file appeared meanwhile, so an existing file is
    // never truncated here; true only when both open and close succeed.
    plat::File f;
    return f.Open(path, plat::File::modeWrite | plat::File::modeCreate | plat::File::modeExclusive, 0600) &&
           f.Close();
}

// Slot of an array index, or -1.
int Slot(int index, int count) { return (index >= 0 && index < count) ? index : -1; }

// The value a stored index stands for. A hand-edited index outside the table
// gives the value of the key's default index; the stored index itself is
// kept, so the file is written back as it was.
template <std::size_t N>
int TableValue(const int (&table)[N], int index, int defaultIndex) {
    const int i = Slot(index, static_cast<int>(N));
    // An index outside the table falls back to defaultIndex: kRows with a stored 7 reads slot 2,
    // giving 1000.
    return table[i < 0 ? defaultIndex : i];
}

}  // namespace

// SetDefault also initializes the browser objects, which Load needs for its BrowserPath defaults.
FavoritesSetup::FavoritesSetup() { SetDefault(); }

// Writes only when a Load left an INI handle that no Save or ForgetFile has taken yet.
FavoritesSetup::~FavoritesSetup() { Save(); }

// Writes only *v, a caller's copy, so it needs no lock; the last lines set what no table default
// can express: the current time, the working folder and genre slot 0.
void FavoritesSetup::ApplyDefaults(Values* v) const {
    for (const KeyDef& key : Keys()) {
        if (key.number) key.number(*v) = key.defaultNumber;
        if (key.text) key.text(*v) = key.textDefaultOnLoadOnly ? std::string() : key.defaultText;
    }
    v->nextCollectTime = plat::NowSeconds();
    v->urlRefFolder = CommonTools::GetWorkingFolder();
    v->genreName[0] = kAllGenres;
    v->genreOn[0] = TRUE;
}

// The values are built in a local and swapped in under the lock, so a reader never sees a
// half-reset set.
void FavoritesSetup::SetDefault() {
    Values v;
    ApplyDefaults(&v);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values = v;
    }
    ApplyEucThreshold(v.autoConv);
    // The browsers add a collection per profile each time they look, so they
    // look once for the object's life.
    if (!m_bBrowsersInitialized) {
        // The flag is set once and never cleared, so later calls to SetDefault keep the
        // collections found the first time.
        m_bBrowsersInitialized = true;
        m_msBrowser.Initialize();
        m_nnv4Browser.Initialize();
        m_nnv6Browser.Initialize();
        m_nnv7Browser.Initialize();
        m_opera6Browser.Initialize();
    }
}

// All reading fills a local Values without the lock; the lock is held only for the swap at the
// end, and any key missing from the file takes its default.
void FavoritesSetup::Load(const std::string& path) {
    WriteLog(3, "FavoritesSetup::Load 開始");
    WriteLog(3, "FavoritesSetup::Load %s", path.c_str());
    // This handle is kept in m_pIni at the end, and Save writes to its file name, so the last Load
    // decides where Save writes.
    auto ini = std::make_unique<IniFileControl>(kSection, path);

    Values defaults;
    ApplyDefaults(&defaults);
    // v starts as the defaults, so the Time row and any field the table does not cover begin at
    // their default values.
    Values v = defaults;
    for (const KeyDef& key : Keys()) {
        switch (key.kind) {
            case Kind::Flag:
            case Kind::FlagInt:
                key.number(v) = ini->GetBool(key.name, key.number(defaults));
                break;
            case Kind::Int:
            case Kind::ReadOnly:
                key.number(v) = ini->GetInt(key.name, key.number(defaults));
                break;
            case Kind::Text: {
                std::string def = key.defaultText;
                if (key.loadDefault == LoadDefault::WorkingFolder) def = defaults.urlRefFolder;
                // Dereferences the browser of the row's type; the table gives types 1 to 5 here.
                if (key.loadDefault == LoadDefault::BrowserPath) def = BrowserOfType(key.browserType)->GetPath();
                key.text(v) = ini->GetString(key.name, def);
                break;
            }
            case Kind::Secret: {
                const std::string stored = ini->GetString(key.name, "");
                // An empty stored text leaves the default empty password from the copy.
                if (!stored.empty()) key.text(v) = DecodeSecret(stored);
                break;
            }
            case Kind::Time:
                // A missing or blank value gives the time ApplyDefaults took at the start of this
                // Load.
                if (!ParseTime(ini->GetString(key.name, ""), &v.nextCollectTime)) {
                    v.nextCollectTime = defaults.nextCollectTime;
                }
                break;
        }
    }
    // A hand-edited 3 is read as 60.
    v.connectionTimeout = ValidTimeout(v.connectionTimeout);
    // The folder's own status: a trailing "/" is fine, and a stored text is
    // never taken as a pattern.
    if (v.urlRefFolder.empty() || !plat::IsDirectory(v.urlRefFolder)) {
        WriteLog(3, "FavoritesSetup::Load URLREFFOLDER[%s]はフォルダではないので作業フォルダにします。",
                 v.urlRefFolder.c_str());
        v.urlRefFolder = defaults.urlRefFolder;
    }
    // A program entry needs both title and path: when either is empty both are cleared, so a
    // default title whose browser reports no path is dropped with it.
    for (int i = 0; i < EXEC_APP_COUNT; ++i) {
        if (v.execAppTitle[i].empty() || v.execApp[i].empty()) {
            v.execAppTitle[i].clear();
            v.execApp[i].clear();
        }
    }
    v.genreName[0] = kAllGenres;
    v.genreOn[0] = TRUE;

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values = v;
        // Replaces any handle from an earlier Load, so only the newest file is saved.
        m_pIni = std::move(ini);
    }
    ApplyEucThreshold(v.autoConv);
    WriteLog(3, "FavoritesSetup::Load 終了");
}

// The handle is moved out under the lock and destroyed when this function returns, after the lock
// is released; afterwards Save and the destructor write nothing.
void FavoritesSetup::ForgetFile() {
    std::unique_ptr<IniFileControl> ini;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ini = std::move(m_pIni);
    }
}

// The handle is moved out, not copied, and never put back, so one Load allows one Save: a second
// Save, or the destructor's, returns at once.
void FavoritesSetup::Save() {
    std::unique_ptr<IniFileControl> ini;
    Values v;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pIni) return;
        ini = std::move(m_pIni);
        // A snapshot under the lock; formatting and file writing run unlocked on the copy.
        v = m_values;
    }
    const std::string path = ini->GetFileName();
    WriteLog(3, "FavoritesSetup::Save 開始");
    WriteLog(3, "FavoritesSetup::Save %s", path.c_str());

    // Every key goes into one new version of the file, written once: a
    // failure leaves the old file whole, and the save costs one write
    // instead of one per key. Keys that are not ours (DEBUG, BACKUP, anything
    // put in by hand) stay as they are.
    plat::IniDocument document;
    // The existing file is read first so keys that are not in the table survive; if it cannot be
    // read, nothing is written.
    if (!document.Load(path)) {
        WriteLog(1, "FavoritesSetup::Save 設定ファイルが読めないので書き込みません。(%s) SystemMessage=(%s)",
                 path.c_str(), plat::LastErrorText().c_str());
        return;
    }
    for (const KeyDef& key : Keys()) {
        std::string text;
        switch (key.kind) {
            case Kind::Flag:
                text = key.number(v) ? "1" : "0";
                break;
            case Kind::FlagInt:
            case Kind::Int:
                text = std::to_string(key.number(v));
                break;
            case Kind::Text:
                text = key.text(v);
                break;
            case Kind::Secret:
                // The encoded text goes into the file; memory keeps the plain password.
                text = EncodeSecret(v.proxyUser, key.text(v));
                break;
            case Kind::Time:
                text = TimeText(v.nextCollectTime);
                break;
            case Kind::ReadOnly:
                continue;
        }
        // A key that cannot be set is logged and the other keys are still written.
        if (!document.Set(kSection, key.name, text)) {
            WriteLog(1, "FavoritesSetup::Save 書き込めない値です。(%s)", key.name.c_str());
        }
    }
    // Made before the write because the INI writer keeps an existing file's mode; created tells
    // the failure path whether the empty file is ours to remove.
    const bool created = CreateForOwnerOnly(path);
    if (!document.Save(path)) {
        WriteLog(1, "FavoritesSetup::Save 設定ファイルに書き込めませんでした。(%s) SystemMessage=(%s)", path.c_str(),
                 plat::LastErrorText().c_str());
        // An empty file left behind would read as a finished first run.
        if (created) plat::DeleteFile(path);
    }
    WriteLog(3, "FavoritesSetup::Save 終了");
}

// Plain accessors: one lock each, copies out.
#define VTL_GET(type, name, expr)                  \
    type FavoritesSetup::name() const {            \
        std::lock_guard<std::mutex> lock(m_mutex); \
        return m_values.expr;                      \
    }
// The generated setters store the value without any check; ranges are enforced only by the
// hand-written setters below.
#define VTL_SET(type, name, expr)                  \
    void FavoritesSetup::name(type value) {        \
        std::lock_guard<std::mutex> lock(m_mutex); \
        m_values.expr = value;                     \
    }
#define VTL_GETSET(type, getter, setter, expr) VTL_GET(type, getter, expr) VTL_SET(type, setter, expr)
#define VTL_GETSET_TEXT(getter, setter, expr) \
    VTL_GET(std::string, getter, expr) VTL_SET(const std::string&, setter, expr)

// Fields given only a getter here are set by hand-written functions below (cycle times, condition
// days, NextCollectTime through SetRemainderTime, AUTOCONV, makeup timing, timeout) or have no
// setter at all (DEBUG, BACKUP).
VTL_GETSET(BOOL, GetAutoCollect, SetAutoCollect, autoCollect)
VTL_GET(int, GetCycleWeek, cycleWeek)
VTL_GET(int, GetCycleHour, cycleHour)
VTL_GET(int, GetCycleMinute, cycleMinute)
VTL_GET(std::time_t, GetNextCollectTime, nextCollectTime)
VTL_GETSET(BOOL, GetNoneOpe, SetNoneOpe, noneOpe)
VTL_GETSET(int, GetCycleHourNoneOpe, SetCycleHourNoneOpe, cycleHourNoneOpe)
VTL_GETSET(BOOL, GetCollectionType, SetCollectionType, collectionType)
VTL_GETSET(BOOL, GetCollectionRange, SetCollectionRange, collectionRange)
VTL_GET(std::string, GetConditionDays, conditionDays)
VTL_GETSET(BOOL, GetUseProxy, SetUseProxy, useProxy)
VTL_GETSET(BOOL, GetProxyCheckPassword, SetProxyCheckPassword, proxyCheckPassword)
VTL_GETSET_TEXT(GetProxyIP, SetProxyIP, proxyIP)
VTL_GETSET_TEXT(GetProxyPort, SetProxyPort, proxyPort)
VTL_GETSET_TEXT(GetProxyUser, SetProxyUser, proxyUser)
VTL_GETSET_TEXT(GetProxyPassword, SetProxyPassword, proxyPassword)
VTL_GETSET_TEXT(GetProxyBypass, SetProxyBypass, proxyBypass)
VTL_GETSET(int, GetRightClick, SetRightClick, rightClick)
VTL_SET(int, SetModifyList, modifyList)
VTL_GETSET(int, GetMaxItemRange, SetMaxItemRange, maxItemRange)
VTL_GET(int, GetAutoConv, autoConv)
VTL_GETSET(int, GetAddRootMark, SetAddRootMark, addRootMark)
VTL_GETSET(BOOL, GetUrlListRewrite, SetUrlListRewrite, urlListRewrite)
VTL_GETSET(BOOL, GetUrlListColor, SetUrlListColor, urlListColor)
VTL_GETSET(BOOL, GetCollectNoBody, SetCollectNoBody, collectNoBody)
VTL_GETSET(BOOL, GetCloseDialogUrlNavi, SetCloseDialogUrlNavi, closeDialogUrlNavi)
VTL_GETSET(BOOL, GetBrowsingUrlInput, SetBrowsingUrlInput, browsingUrlInput)
VTL_GETSET(BOOL, GetUrlReference, SetUrlReference, urlReference)
VTL_GET(int, GetMakeupTiming, makeupTiming)
VTL_GETSET_TEXT(GetUrlRefFolder, SetUrlRefFolder, urlRefFolder)
VTL_GETSET_TEXT(GetUrlRefPort, SetUrlRefPort, urlRefPort)
VTL_GETSET_TEXT(GetUrlRefWebPage, SetUrlRefWebPage, urlRefWebPage)
VTL_GETSET(BOOL, GetUrlRefUseWithHome, SetUrlRefUseWithHome, urlRefUseWithHome)
VTL_GETSET(int, GetGenreLastAccess, SetGenreLastAccess, genreLastAccess)
VTL_GETSET(int, GetEveryuseLastAccess, SetEveryuseLastAccess, everyuseLastAccess)
VTL_GETSET(int, GetEveryuseCount, SetEveryuseCount, everyuseCount)
VTL_GET(int, GetConnectionTimeout, connectionTimeout)
VTL_GETSET(int, GetAccessDenied, SetAccessDenied, accessDenied)
VTL_GETSET_TEXT(GetFinderImageFile, SetFinderImageFile, finderImageFile)
VTL_GET(int, GetDebug, debug)
VTL_GET(int, GetBackup, backup)

#undef VTL_GETSET_TEXT
#undef VTL_GETSET
#undef VTL_SET
#undef VTL_GET

BOOL FavoritesSetup::SetCycleWeek(int weekday) {
    // Always TRUE: no range is checked here or in the next three setters.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.cycleWeek = weekday;
    return TRUE;
}

BOOL FavoritesSetup::SetCycleHour(int hour) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.cycleHour = hour;
    return TRUE;
}

BOOL FavoritesSetup::SetCycleMinute(int minute) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.cycleMinute = minute;
    return TRUE;
}

BOOL FavoritesSetup::SetConditionDays(const std::string& days) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.conditionDays = days;
    return TRUE;
}

void FavoritesSetup::SetRemainderTime(std::time_t next) {
    // A nonzero time is stored as given; zero asks for the next weekly time from the stored cycle.
    if (next != 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.nextCollectTime = next;
        return;
    }
    int weekday, hour, minute;
    {
        // The cycle is copied under the lock and the time computed outside it, then stored under a
        // second lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        weekday = m_values.cycleWeek;
        hour = m_values.cycleHour;
        minute = m_values.cycleMinute;
    }
    std::time_t when = SystemCommand::GetNextWeeklyTime(weekday, hour, minute);
    // A computed time that is now or past is moved on by 7 days through AddLocalDays.
    if (when <= plat::NowSeconds()) when = SystemCommand::AddLocalDays(when, 7);

    char text[64] = "";
    // ctime_r ends its text with a newline; it is cut so the log line stays whole, and a failed
    // call logs the empty text.
    if (ctime_r(&when, text)) {
        for (char* p = text; *p; ++p) {
            if (*p == '\n') *p = '\0';
        }
    }
    WriteLog(3, "FavoritesSetup::SetRemainderTime 次の周期は、[%s]です。", text);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.nextCollectTime = when;
}

BOOL FavoritesSetup::GetCollectionItem(int index) const { return ReadItem(&Values::collectionItem, index, 0); }

void FavoritesSetup::SetCollectionItem(int index, BOOL on) { WriteItem(&Values::collectionItem, index, on); }

BOOL FavoritesSetup::GetCollectionCondition(int index) const {
    return ReadItem(&Values::collectionCondition, index, 0);
}

void FavoritesSetup::SetCollectionCondition(int index, BOOL on) {
    WriteItem(&Values::collectionCondition, index, on);
}

std::string FavoritesSetup::GetFavoritesTitle(int index) const {
    return ReadItem(&Values::favoritesTitle, index, std::string());
}

std::string FavoritesSetup::GetFavoritesURL(int index) const {
    return ReadItem(&Values::favoritesURL, index, std::string());
}

void FavoritesSetup::SetFavorites(int index, const std::string& title, const std::string& url) {
    // An index outside the favourites is ignored; title and URL change together under one lock.
    const int i = Slot(index, FAVORITES_COUNT);
    if (i < 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.favoritesTitle[i] = title;
    m_values.favoritesURL[i] = url;
}

// Always 1, whatever SetModifyList stored.
int FavoritesSetup::GetModifyList() const { return 1; }

int FavoritesSetup::GetMaxItems() const {
    static const int kRows[] = {100, 500, 1000, 2000, 3000};
    // MAXITEMRANGE 2 gives 1000; a hand-edited 9 also gives 1000 while 9 stays stored.
    return TableValue(kRows, GetMaxItemRange(), 2);
}

void FavoritesSetup::SetAutoConv(int index) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The index is stored unchecked; ApplyEucThreshold changes the threshold only for 0 to 4.
        m_values.autoConv = index;
    }
    ApplyEucThreshold(index);
}

BOOL FavoritesSetup::GetTopmost(int index) const {
    // An index outside 0-1 reads the first slot instead.
    return ReadItem(&Values::topmost, Slot(index, 2) < 0 ? 0 : index, 0);
}

void FavoritesSetup::SetTopmost(int index, BOOL on) { WriteItem(&Values::topmost, index, on); }

BOOL FavoritesSetup::GetCloseDialog(int index) const {
    // An index outside 0-2 reads the first slot instead.
    return ReadItem(&Values::closeDialog, Slot(index, 3) < 0 ? 0 : index, 0);
}

void FavoritesSetup::SetCloseDialog(int index, BOOL on) { WriteItem(&Values::closeDialog, index, on); }

void FavoritesSetup::SetMakeupTiming(int index) {
    // The unsigned cast rejects negatives as well as indexes above 6, the last index of kCounts; a
    // rejected index is logged and the stored value stays.
    if (static_cast<unsigned>(index) > 6) {
        WriteLog(2, "FavoritesSetup::SetMakeupTiming 範囲オーバーです。(%d)", index);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.makeupTiming = index;
}

int FavoritesSetup::GetMakeupCount() const {
    static const int kCounts[] = {1, 5, 10, 20, 30, 40, 50};
    // Timing 3 gives 20; a hand-edited 9 falls back to index 2 and gives 10.
    return TableValue(kCounts, GetMakeupTiming(), 2);
}

int FavoritesSetup::GetUrlRefPortNumber() const {
    const std::string port = GetUrlRefPort();
    // atoi reads leading digits, so "18888x" gives 18888, and text without digits gives 0 like an
    // empty port.
    return port.empty() ? 0 : std::atoi(port.c_str());
}

int FavoritesSetup::GetEveryuseItems() const {
    static const int kItems[] = {10, 20, 30};
    // 0 gives 10, 1 gives 20, 2 gives 30; any other index gives 20.
    return TableValue(kItems, GetEveryuseCount(), 1);
}

int FavoritesSetup::GetEveryuseStatus(int index) const { return ReadItem(&Values::everyuseStatus, index, 0); }

void FavoritesSetup::SetEveryuseStatus(int index, int value) { WriteItem(&Values::everyuseStatus, index, value); }

std::optional<std::string> FavoritesSetup::GetExecAppTitle(int index) const {
    std::string title = ReadItem(&Values::execAppTitle, index, std::string());
    // After a Load, title and path are both set or both empty, as Load clears incomplete pairs.
    if (title.empty()) return std::nullopt;
    return title;
}

std::optional<std::string> FavoritesSetup::GetExecApp(int index) const {
    std::string path = ReadItem(&Values::execApp, index, std::string());
    if (path.empty()) return std::nullopt;
    return path;
}

void FavoritesSetup::SetExecApp(int index, const std::string& title, const std::string& path) {
    // Title and path are stored as given; a pair with one side empty is cleared only by the next
    // Load.
    const int i = Slot(index, EXEC_APP_COUNT);
    if (i < 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.execAppTitle[i] = title;
    m_values.execApp[i] = path;
}

void FavoritesSetup::SetConnectionTimeout(int seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Out-of-range seconds become 60, not the nearest limit: 5 gives 60.
    m_values.connectionTimeout = ValidTimeout(seconds);
}

namespace {
// Slot of a colour index (0-4 the ranking page, 10 and 11 the result pages).
int ColorSlot(int index) {
    // Indexes 10 and 11 land in slots 5 and 6 after the ranking page's five; any other index gives
    // -1.
    if (index >= 0 && index <= 4) return index;
    if (index == 10 || index == 11) return index - 5;
    return -1;
}
}  // namespace

COLORREF FavoritesSetup::GetColor(int index) const {
    return static_cast<COLORREF>(ReadItem(&Values::color, ColorSlot(index), 0));
}

void FavoritesSetup::SetColor(int index, COLORREF color) {
    WriteItem(&Values::color, ColorSlot(index), static_cast<int>(color));
}

void FavoritesSetup::GetGenre(int genre, std::string& name, BOOL& on) const {
    // A genre outside 1 to GENRE_COUNT - 1 reads slot 0, the all-genres entry.
    const int i = (genre >= 1 && genre < GENRE_COUNT) ? genre : 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    name = m_values.genreName[i];
    on = m_values.genreOn[i];
}

void FavoritesSetup::SetGenre(int genre, const std::string& name, BOOL on) {
    // Slot 0 cannot be changed, so the all-genres entry keeps its name and stays on.
    if (genre < 1 || genre >= GENRE_COUNT) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.genreName[genre] = name;
    m_values.genreOn[genre] = on;
}

std::string FavoritesSetup::GetBrowseURL(const std::string& url) const { return url; }

// Maps a bookmark type to the matching browser member; an unknown type gives nullptr, which both
// bookmark functions below check.
Browser* FavoritesSetup::BrowserOfType(int type) {
    switch (type) {
        case BookmarkCollection::TYPE_IE:
            return &m_msBrowser;
        case BookmarkCollection::TYPE_NNV4:
            return &m_nnv4Browser;
        case BookmarkCollection::TYPE_NNV6:
            return &m_nnv6Browser;
        case BookmarkCollection::TYPE_NNV7:
            return &m_nnv7Browser;
        case BookmarkCollection::TYPE_OPERA6:
            return &m_opera6Browser;
        default:
            return nullptr;
    }
}

// Appends to lists without clearing it; only the first collection of the browser object at
// m_msBrowser is taken, then every collection of the others.
void FavoritesSetup::GetBookmarkLists(std::vector<BookmarkCollection*>* lists) {
    // Internet Explorer has one collection per user; only the first counts.
    if (BookmarkCollection* ie = m_msBrowser.GetAt(0)) lists->push_back(ie);
    Browser* const others[] = {&m_nnv4Browser, &m_nnv6Browser, &m_nnv7Browser, &m_opera6Browser};
    for (Browser* browser : others) {
        for (int i = 0; i < browser->GetCount(); ++i) {
            if (BookmarkCollection* collection = browser->GetAt(i)) lists->push_back(collection);
        }
    }
}

int FavoritesSetup::LoadBookmarks(BookmarkCollection* collection) {
    // A null collection, or one whose type matches no browser, loads nothing and returns 0;
    // otherwise it is loaded from its own favourites path.
    if (!collection) return 0;
    Browser* browser = BrowserOfType(collection->GetType());
    return browser ? browser->Load(collection->GetFavoritesPath(), collection) : 0;
}

int FavoritesSetup::SaveBookmarks(int type, const std::string& path, BookmarkCollection* collection) {
    // An unknown type returns 0 without writing.
    Browser* browser = BrowserOfType(type);
    return browser ? browser->Save(path, collection) : 0;
}
