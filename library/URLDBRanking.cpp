// The ranking and recent lists as the menus read them, keyword search, the
// result list, the choice of the URLs due for collection and the size
// estimate before saving. Every operation holds the database lock.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>

#include "CommonTools.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "platform/clock.h"

namespace {

// Formats t as local month/day/two-digit year ("%D" is the same as "%m/%d/%y"). It is used only in
// the collection log lines below.
std::string DateText(std::time_t t) {
    const std::tm tm = plat::LocalTime(t);
    char text[32];
    std::strftime(text, sizeof text, "%D", &tm);
    return text;
}

// Gives the menu label of a record: its comment if set, otherwise its title, otherwise its URL.
// The reference points into the record, so callers copy it before the database lock is released.
const std::string& DisplayName(const URLInfo* record) {
    if (!record->GetComment().empty()) return record->GetComment();
    if (!record->GetTitle().empty()) return record->GetTitle();
    return record->GetURL();
}

// Records a search reaches together before it scans their texts.
constexpr std::size_t kSearchBatch = 64;

// With any set, returns true at the first keyword found and false when none is found. With any
// clear, returns false at the first keyword missing and true when all are found. For keywords "a"
// and "b" and a record holding only "a", any gives true after one test and all gives false after
// two.
bool Matching(const URLInfo* record, const std::vector<CommonTools::NoCaseWord>& words,
              const DBFileControl::TextReader* reader, bool any) {
    for (const CommonTools::NoCaseWord& word : words) {
        const bool hit = record->Matches(word, reader) != FALSE;
        if (any == hit) return hit;
    }
    return !any;
}

// Appends to result each record of source that passes the genre filter and Matching, without
// clearing result first. Genre 0 means no genre filter. Kind 3 leaves the hits in source order;
// any other kind goes to ArrayControl::Sort.
BOOL SearchRecords(URLInfoArray& result, const URLInfoArray& source, const std::vector<std::string>& keywords,
                   int kind, int genre, bool any) {
    if (keywords.empty()) return FALSE;
    // Builds each case-free matcher once for the whole pass rather than once per record.
    const std::vector<CommonTools::NoCaseWord> words(keywords.begin(), keywords.end());
    {
        // The page texts are read in place under the store's lock, taken once
        // for the whole pass (after the database lock, as always).
        std::optional<DBFileControl::TextReader> texts;
        // Without a store the texts live in the records themselves, so reader stays null and the
        // touching pass is skipped.
        if (URLInfo::m_pDBFileControl) texts.emplace(*URLInfo::m_pDBFileControl);
        const DBFileControl::TextReader* reader = texts ? &*texts : nullptr;
        const std::size_t count = source.size();
        for (std::size_t start = 0; start < count; start += kSearchBatch) {
            // For example, 150 records give the batches [0,64), [64,128) and [128,150).
            const std::size_t end = std::min(count, start + kSearchBatch);
            // Most records are settled in the first bytes of their text, so
            // what costs is reaching each record and that text (each one a
            // cache and address-translation miss). A short first pass reaches
            // a batch of them with loads that nothing waits for, so that the
            // processor has all of them under way at once; the scan then
            // finds them at hand.
            if (reader) {
                unsigned char touched = 0;
                for (std::size_t i = start; i < end; ++i) {
                    const URLInfo* record = source[i];
                    // Only records that the scan below will test are touched, so this repeats the
                    // scan's null and genre checks.
                    if (record && (genre == 0 || record->GetGenre() == genre)) {
                        touched |= reader->Touch(record->GetBodyOffset());
                    }
                }
                // This empty asm statement takes touched as an input, so the touched bytes count
                // as used and their loads are not dropped as dead code.
                asm volatile("" : : "r"(touched));
            }
            for (std::size_t i = start; i < end; ++i) {
                URLInfo* record = source[i];
                if (!record) continue;
                if (genre != 0 && record->GetGenre() != genre) continue;
                if (Matching(record, words, reader, any)) result.push_back(record);
            }
        }
    }
    // The test covers the whole of result, so a result that already held records returns TRUE even
    // with no new hits, and the sort below reorders all of it.
    if (result.empty()) return FALSE;
    if (kind != 3) ArrayControl::Sort(result, kind);
    return TRUE;
}

}  // namespace

// Keeps the records that hold at least one keyword. The lock is taken here because SearchRecords
// takes none itself.
BOOL ArrayControl::SearchAny(URLInfoArray& result, const URLInfoArray& source,
                             const std::vector<std::string>& keywords, int kind, int genre) {
    URLDB::Guard guard;
    return SearchRecords(result, source, keywords, kind, genre, true);
}

// Keeps the records that hold every keyword.
BOOL ArrayControl::SearchAll(URLInfoArray& result, const URLInfoArray& source,
                             const std::vector<std::string>& keywords, int kind, int genre) {
    URLDB::Guard guard;
    return SearchRecords(result, source, keywords, kind, genre, false);
}

// Rebuilds the list from the three settings slots, leaving out slots that are 0. A null settings
// leaves the list empty.
void URLDB::SetCountedStatus(const FavoritesSetup* settings) {
    Guard guard;
    m_arCountedStatus.clear();
    if (!settings) return;
    for (int i = 0; i < 3; ++i) {
        const int status = settings->GetEveryuseStatus(i);
        if (status != 0) m_arCountedStatus.push_back(static_cast<UINT>(status));
    }
}

// Lists run from 0 to 9; any other list, or an index that GetAtChecked rejects, gives null. Unless
// withoutCounting is set, fetching counts as a use: the count and reference time rise, and
// UpdateLists is given the changed record.
URLInfo* URLDB::GetListAt(int index, int list, BOOL withoutCounting) {
    Guard guard;
    if (list < 0 || list > 9) return nullptr;
    URLInfo* record = GetAtChecked(&m_arEveryuse[list], index);
    if (record && !withoutCounting) {
        record->CountUse();
        UpdateLists(record);
    }
    return record;
}

// Works like GetListAt for the recent list, with the same counting rule.
URLInfo* URLDB::GetRecentAt(int index, BOOL withoutCounting) {
    Guard guard;
    URLInfo* record = GetAtChecked(&m_arRecent, index);
    if (record && !withoutCounting) {
        record->CountUse();
        UpdateLists(record);
    }
    return record;
}

// Returns a copy of the label, so the text stays valid after the lock is released. A bad list or
// index gives an empty string.
std::string URLDB::GetListName(int index, int list) {
    Guard guard;
    if (list < 0 || list > 9) return std::string();
    const URLInfo* record = GetAtChecked(&m_arEveryuse[list], index);
    return record ? DisplayName(record) : std::string();
}

std::string URLDB::GetRecentName(int index) {
    Guard guard;
    const URLInfo* record = GetAtChecked(&m_arRecent, index);
    return record ? DisplayName(record) : std::string();
}

// Replaces the result list and stores the sort kind beside it. Any is turned into bool because
// BOOL may hold any non-zero value for true.
BOOL URLDB::Search(const std::vector<std::string>& keywords, BOOL any, int kind, int genre) {
    Guard guard;
    m_arResult.clear();
    m_nResultSortKind = kind;
    return SearchRecords(m_arResult, m_arURLInfo, keywords, kind, genre, any != FALSE);
}

// Each row is an index into table. Negative or too-large rows and null entries are skipped, and a
// row given twice appears twice.
void URLDB::SetResultFromIndexes(const std::vector<int>& rows, const URLInfoArray& table) {
    Guard guard;
    m_arResult.clear();
    for (const int row : rows) {
        if (row < 0 || static_cast<std::size_t>(row) >= table.size()) continue;
        if (URLInfo* record = table[static_cast<std::size_t>(row)]) m_arResult.push_back(record);
    }
}

// Fills the result with the URLs due for collection. A null settings leaves it empty; a set
// collection type takes every record without the date and status tests.
void URLDB::AutoCollectRequest(const FavoritesSetup* settings) {
    Guard guard;
    m_arResult.clear();
    WriteLog(3, "URLDB::AutoCollectRequest 対象URLの収集が開始されます。");
    if (!settings) return;
    if (settings->GetCollectionType()) {
        WriteLog(4, "URLDB::AutoCollectRequest 全件収集URL");
        m_arResult = m_arURLInfo;
        WriteLog(3, "URLDB::AutoCollectRequest 対象URLの収集が終了しました。");
        return;
    }
    // In 64 bits: a hand-edited day count times 86,400 overflows 32.
    const std::int64_t days = CommonTools::LeadingInteger(settings->GetConditionDays());
    // For example, a day count of 7 gives limit = now − 604,800 seconds.
    const std::int64_t limit = static_cast<std::int64_t>(plat::NowSeconds()) - days * 86400;
    WriteLog(4, "URLDB::AutoCollectRequest 対象URL数(%d)", static_cast<int>(m_arURLInfo.size()));
    // With range set, any record updated at or after limit is skipped.
    const BOOL range = settings->GetCollectionRange();
    BOOL c[7];
    for (int i = 0; i < 7; ++i) c[i] = settings->GetCollectionCondition(i);
    for (URLInfo* record : m_arURLInfo) {
        const char* url = record->GetURL().c_str();
        if (range && limit <= static_cast<std::int64_t>(record->GetUpdateTime())) {
            WriteLog(5, "URLDB::AutoCollectRequest 指定範囲内なので処理しません。(%s) [指定日付(%s) <= 対象日付(%s)]", url,
                     DateText(static_cast<std::time_t>(limit)).c_str(), DateText(record->GetUpdateTime()).c_str());
            continue;
        }
        // The branches are tried in order and the first one that holds takes the record. With c[4]
        // set, a 500 or 503 goes to the first branch; with c[2] set, a 401 goes to the 400–499
        // branch. A record matching no enabled condition is left out.
        const int s = record->GetStatus();
        bool take = true;
        if (s >= 500 && c[4]) {
            WriteLog(5, "URLDB::AutoCollectRequest Server Error URL=%s", url);
        } else if (s == 500 && c[5]) {
            WriteLog(5, "URLDB::AutoCollectRequest Server Error(Internal ) URL=%s", url);
        } else if (s == 503 && c[6]) {
            WriteLog(5, "URLDB::AutoCollectRequest Server Error(CGI Error) URL=%s", url);
        } else if (s >= 400 && s < 500 && c[2]) {
            WriteLog(5, "URLDB::AutoCollectRequest Page Error URL=%s", url);
        } else if (s == 401 && c[3]) {
            WriteLog(5, "URLDB::AutoCollectRequest Page Error(Access Denied) URL=%s", url);
        } else if (s >= 200 && s < 400 && c[1]) {
            WriteLog(5, "URLDB::AutoCollectRequest 状態が正常(200)=(%s)", url);
        } else if (s < 200 && c[0]) {
            WriteLog(5, "URLDB::AutoCollectRequest 状態が未収集=(%s)", url);
        } else {
            take = false;
        }
        if (take) m_arResult.push_back(record);
    }
    WriteLog(3, "URLDB::AutoCollectRequest 対象URLの収集が終了しました。");
}

DWORD URLDB::GetTotalSize() {
    Guard guard;
    std::uint64_t total = 0;
    // The sum is kept in 64 bits and clamped to the largest DWORD, so a very large database
    // reports 4,294,967,295 instead of wrapping around.
    for (const URLInfo* record : m_arURLInfo) total += record->GetRecordSize();
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(total);
}
