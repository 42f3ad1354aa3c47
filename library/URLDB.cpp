#include "URLDB.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "EncodingString.h"
#include "Log.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace {

std::recursive_mutex g_databaseLock;

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

template <typename T>
int CompareValues(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// longer == shorter + "/", ASCII letters without case.
bool IsSlashTwin(const std::string& shorter, const std::string& longer) {
    if (longer.size() != shorter.size() + 1 || longer.back() != '/') return false;
    for (std::size_t i = 0; i < shorter.size(); ++i) {
        if (plat::AsciiToUpper(shorter[i]) != plat::AsciiToUpper(longer[i])) return false;
    }
    return true;
}

typedef int (*RecordComparator)(const URLInfo*, const URLInfo*);

RecordComparator ComparatorOf(int kind) {
    switch (kind) {
    case 0:
        return &ArrayControl::CompareByRegisteredTime;
    case 1:
        return &ArrayControl::CompareByUpdateTime;
    case 2:
        return &ArrayControl::CompareByReferenceCount;
    default:
        return &ArrayControl::CompareByURL;
    }
}

// The binary search of ArrayControl, with compare(element) giving the order
// of the key against the element.
template <typename Compare>
BOOL SearchArray(int* index, const URLInfoArray& array, Compare compare, const std::string& keyURL, int kind) {
    *index = 0;
    int first = 0;
    int last = static_cast<int>(array.size());
    int c = 0;
    while (first < last) {
        const int middle = (first + last) / 2;
        const URLInfo* element = array[static_cast<std::size_t>(middle)];
        if (!element) {
            WriteLog(1,
                     "ArrayControl::BinarySearch 対象URLが存在しないときがあります？(compare=%d, top=%d, mid=%d, "
                     "last=%d, *idx=%d, obj->GetURL()=%s, sort=%d)",
                     c, first, middle, last, *index, keyURL.c_str(), kind);
            return FALSE;
        }
        c = compare(element);
        if (c < 0) {
            last = middle;
            *index = middle;
        } else if (c > 0) {
            first = middle + 1;
            *index = middle + 1;
        } else {
            *index = middle;
            return TRUE;
        }
    }
    return FALSE;
}

// strcmp of a URL against key + tail, without making that text; key holds
// no NUL byte.
int CompareSpelling(const std::string& url, std::string_view key, const char* tail) {
    if (const int c = std::strncmp(url.c_str(), key.data(), key.size())) return c;
    return std::strcmp(url.c_str() + key.size(), tail);
}

// Where key + tail is, or would be inserted, in a list in plain byte order,
// searching from *index on (where the caller knows it cannot lie before).
bool FindSpelling(const URLInfoArray& list, std::string_view key, const char* tail, int* index) {
    const auto at = std::lower_bound(list.begin() + *index, list.end(), key, [&](const URLInfo* element, std::string_view k) {
        return CompareSpelling(element->GetURL(), k, tail) < 0;
    });
    *index = static_cast<int>(at - list.begin());
    return at != list.end() && CompareSpelling((*at)->GetURL(), key, tail) == 0;
}

// The record of url in a list in plain byte order: the URL itself, else a
// slash twin wherever it sorts. A binary search with the identity rule alone
// misses twins that other URLs separate ("x#top" lies between "x" and "x/"),
// so both spellings are looked up; the rule's search still finds the twins
// that differ in letter case too. When nothing is found, *index is where url
// belongs.
bool FindURLOrTwin(const URLInfoArray& list, const std::string& url, int* index) {
    // The list is ordered by the URLs as C strings: a NUL ends one. Then the
    // other two spellings are that same C string and need no search.
    const std::string_view key(url.c_str());
    const int size = static_cast<int>(list.size());
    // A URL after the last one (a file loads in its sorted order) is filed
    // at the end without a search.
    const bool last = size > 0 && CompareSpelling(list.back()->GetURL(), key, "") < 0;
    *index = last ? size : 0;
    if (!last && FindSpelling(list, key, "", index)) return true;
    const int place = *index;
    int at = place;
    if (key.size() == url.size()) {
        // url + "/" sorts after url, so at place or later; and when the URL
        // at place already sorts after it, it is nowhere (the usual case,
        // spared a second search).
        if (place < size && CompareSpelling(list[static_cast<std::size_t>(place)]->GetURL(), key, "/") <= 0 &&
            FindSpelling(list, key, "/", &at)) {
            *index = at;
            return true;
        }
        // url without its "/" sorts before url: before place, and nowhere
        // when the URL just before place sorts before it.
        if (!key.empty() && key.back() == '/' && place > 0) {
            const std::string_view shorter = key.substr(0, key.size() - 1);
            at = 0;
            if (CompareSpelling(list[static_cast<std::size_t>(place - 1)]->GetURL(), shorter, "") >= 0 &&
                FindSpelling(list, shorter, "", &at)) {
                *index = at;
                return true;
            }
        }
    }
    // The rule's search; after the last URL every URL compares below url,
    // so only a twin stops it (the same path, without comparing bytes). That
    // path is known beforehand: its records are asked for all at once rather
    // than one cache miss after another.
    if (last) {
        for (int first = 0; first < size;) {
            const int middle = (first + size) / 2;
            __builtin_prefetch(list[static_cast<std::size_t>(middle)]);
            first = middle + 1;
        }
    }
    const bool twin = last ? SearchArray(
                                 &at, list,
                                 [&](const URLInfo* element) {
                                     return IsSlashTwin(url, element->GetURL()) || IsSlashTwin(element->GetURL(), url)
                                                ? 0
                                                : 1;
                                 },
                                 url, 3)
                           : ArrayControl::BinarySearchURL(&at, list, url);
    if (twin) {
        *index = at;
        return true;
    }
    *index = place;
    return false;
}

void RemovePointer(URLInfoArray& list, const URLInfo* record) {
    list.erase(std::remove(list.begin(), list.end(), record), list.end());
}

// Takes the first entry of the record's URL (or a slash twin) off a list.
// A fresh record (just filed by Insert) has a URL that no record of the
// database has, and the lists hold records of the database alone: only a
// twin that the lookup could not see (it differs in letter case too) can be
// an entry of it, and the sizes rule out most entries without comparing.
void RemoveFirstOfURL(URLInfoArray& list, const URLInfo* record, bool fresh = false) {
    const std::string& url = record->GetURL();
    for (auto it = list.begin(); it != list.end(); ++it) {
        const std::string& other = (*it)->GetURL();
        if (fresh ? IsSlashTwin(url, other) || IsSlashTwin(other, url) : ArrayControl::CompareURL(other, url) == 0) {
            list.erase(it);
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- ArrayControl

int ArrayControl::CompareURL(const std::string& a, const std::string& b) {
    const int r = Sign(std::strcmp(a.c_str(), b.c_str()));
    if (r != 0 && (IsSlashTwin(a, b) || IsSlashTwin(b, a))) return 0;
    return r;
}

int ArrayControl::CompareByRegisteredTime(const URLInfo* a, const URLInfo* b) {
    return CompareValues(a->GetRegisteredTime(), b->GetRegisteredTime());
}

int ArrayControl::CompareByUpdateTime(const URLInfo* a, const URLInfo* b) {
    return CompareValues(a->GetUpdateTime(), b->GetUpdateTime());
}

int ArrayControl::CompareByReferenceCount(const URLInfo* a, const URLInfo* b) {
    return CompareValues(a->GetReferenceCount(), b->GetReferenceCount());
}

int ArrayControl::CompareByURL(const URLInfo* a, const URLInfo* b) { return CompareURL(a->GetURL(), b->GetURL()); }

BOOL ArrayControl::BinarySearch(int* index, const URLInfoArray& array, const URLInfo* key, int kind) {
    const RecordComparator compare = ComparatorOf(kind);
    return SearchArray(
        index, array, [&](const URLInfo* element) { return compare(key, element); }, key->GetURL(), kind);
}

BOOL ArrayControl::BinarySearchURL(int* index, const URLInfoArray& array, const std::string& url) {
    return SearchArray(
        index, array, [&](const URLInfo* element) { return CompareURL(url, element->GetURL()); }, url, 3);
}

void ArrayControl::Sort(URLInfoArray& array, int kind) {
    URLInfoArray work;
    work.reserve(array.size());
    for (URLInfo* element : array) {
        if (!element) continue;
        int index = 0;
        BinarySearch(&index, work, element, kind);
        work.insert(work.begin() + index, element);
    }
    if (!work.empty()) array.swap(work);
}

// ----------------------------------------------------------------------- URLDB

URLDB::Guard::Guard() : m_lock(g_databaseLock) {}
URLDB::Guard::~Guard() = default;

URLDB::URLDB(int everyusePeriod, int genrePeriod, int everyuseItems) {
    Guard guard;
    SetPeriods(everyusePeriod, genrePeriod, everyuseItems);
    SetRecentListUpdate(FALSE);
    URLInfo::OpenBodyStore();
}

URLDB::~URLDB() {
    Guard guard;
    m_arResult.clear();
    for (auto& list : m_arEveryuse) list.clear();
    m_arRecent.clear();
    // Deleted in list order, then the list cleared at once: erasing from the
    // front one by one made shut-down quadratic in the number of URLs.
    for (URLInfo* record : m_arURLInfo) delete record;
    m_arURLInfo.clear();
    URLInfo::CloseBodyStore();
}

int URLDB::GetCount() {
    Guard guard;
    return static_cast<int>(m_arURLInfo.size());
}

URLInfo* URLDB::GetAt(int index) {
    Guard guard;
    return GetAtChecked(&m_arURLInfo, index);
}

URLInfo* URLDB::GetAtChecked(const URLInfoArray* list, int index) {
    Guard guard;
    if (!list || index < 0 || index >= static_cast<int>(list->size())) return nullptr;
    return (*list)[static_cast<std::size_t>(index)];
}

URLInfo* URLDB::GetURLInfo(const URLInfoArray* list, const std::string& url) {
    Guard guard;
    if (!list) return nullptr;
    int index = 0;
    if (!FindURLOrTwin(*list, url, &index)) return nullptr;
    return (*list)[static_cast<std::size_t>(index)];
}

URLInfo* URLDB::FindURL(const std::string& url) {
    Guard guard;
    return GetURLInfo(&m_arURLInfo, url);
}

URLInfo* URLDB::FindURL(const std::string& url, int* index) {
    Guard guard;
    if (!FindURLOrTwin(m_arURLInfo, url, index)) return nullptr;
    return m_arURLInfo[static_cast<std::size_t>(*index)];
}

int URLDB::Insert(URLInfo* record, int index) {
    Guard guard;
    if (index >= static_cast<int>(m_arURLInfo.size())) {
        index = static_cast<int>(m_arURLInfo.size());
        m_arURLInfo.push_back(record);
        WriteLog(5, "URLDB::Add 最後に追加する。 (%s)", record->GetURL().c_str());
    } else {
        m_arURLInfo.insert(m_arURLInfo.begin() + index, record);
        WriteLog(5, "URLDB::Add 間に追加する。 (%s)", record->GetURL().c_str());
    }
    FileInLists(record, true);
    return index;
}

int URLDB::Add(URLInfo* record, BOOL merge) {
    Guard guard;
    if (!record) return -1;
    if (record->GetURL().empty()) {
        // Refused records are not left to the caller: no caller keeps them.
        delete record;
        return -1;
    }
    int index = 0;
    if (FindURLOrTwin(m_arURLInfo, record->GetURL(), &index)) {
        URLInfo* existing = m_arURLInfo[static_cast<std::size_t>(index)];
        if (existing == record) return index;  // added twice: it is ours already
        if (merge) {
            const std::string before = existing->GetURL();
            existing->Merge(*record);
            WriteLog(5, "URLDB::Add URLを更新 (%s)", record->GetURL().c_str());
            if (existing->GetURL() != before) {
                // The trailing-slash twin renamed it: file it at its new place.
                m_arURLInfo.erase(m_arURLInfo.begin() + index);
                const auto at = std::lower_bound(m_arURLInfo.begin(), m_arURLInfo.end(), existing,
                                                 [](const URLInfo* a, const URLInfo* b) {
                                                     return std::strcmp(a->GetURL().c_str(), b->GetURL().c_str()) < 0;
                                                 });
                index = static_cast<int>(at - m_arURLInfo.begin());
                m_arURLInfo.insert(at, existing);
            }
        } else {
            WriteLog(5, "URLDB::Add 既にあるので破棄 (%s)", record->GetURL().c_str());
        }
        delete record;
        return index;
    }
    return Insert(record, index);
}

int URLDB::Add(int status, BOOL noBody, const std::string& url, const std::string& header, const std::string& text,
               const std::string& title, const std::string& description, int genre) {
    Guard guard;
    const unsigned s = static_cast<unsigned>(status);
    const bool success = s >= 200 && s < 400;
    URLInfo* record = FindURL(url);
    WriteLog(5, "URLDB::Add(各種引数有り) 追加開始 (%s) 存在=%X", url.c_str(),
             static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record)));
    int result;
    if (record) {
        if (success) {
            if (noBody) {
                record->SetTitle("");
                record->SetHttpBody("", FALSE);
            } else if (s < 300) {
                record->SetTitle(title);
                record->SetHttpBody(text, FALSE);
                if (record->GetComment().empty()) record->SetComment(title);
                if (!description.empty()) record->SetComment(description);
            }
            record->SetNormalTime(plat::NowSeconds());
        } else {
            record->CountError();
        }
        if (s <= 505) record->SetHttpHeader(noBody ? std::string() : header);
        record->SetStatus(status);
        record->SetUpdateTime(plat::NowSeconds());
        if (genre > 0) record->SetGenre(genre);
        result = -1;
    } else {
        record = new URLInfo(url);
        if (success) {
            if (noBody) {
                record->SetTitle("");
                record->SetHttpBody("", FALSE);
            } else {
                record->SetTitle(title);
                record->SetHttpBody(text, FALSE);
            }
            record->SetComment(description.empty() ? title : description);
            record->SetNormalTime(plat::NowSeconds());
        } else {
            record->CountError();
        }
        if (s <= 505) record->SetHttpHeader(noBody ? std::string() : header);
        record->SetRegisteredTime(plat::NowSeconds());
        record->SetUpdateTime(plat::NowSeconds());
        record->SetReferenceTime(plat::NowSeconds());
        record->SetStatus(status);
        record->SetGenre(genre);
        result = Add(record, TRUE);
    }
    WriteLog(5, "URLDB::Add(各種引数有り) 追加終了 (%s)", url.c_str());
    return result;
}

int URLDB::Delete(URLInfo* record) {
    Guard guard;
    if (!record) return -1;
    RemovePointer(m_arResult, record);
    // The binary search finds the record's URL, which may be its slash twin;
    // the record itself is next to it, or (in a list that a twin disorders)
    // found by a scan.
    int index = -1;
    int found = 0;
    if (ArrayControl::BinarySearch(&found, m_arURLInfo, record, 3)) {
        for (int i = found; i >= 0 && index < 0; --i) {
            const URLInfo* r = m_arURLInfo[static_cast<std::size_t>(i)];
            if (r == record) index = i;
            if (ArrayControl::CompareURL(r->GetURL(), record->GetURL()) != 0) break;
        }
        for (int i = found + 1; i < static_cast<int>(m_arURLInfo.size()) && index < 0; ++i) {
            const URLInfo* r = m_arURLInfo[static_cast<std::size_t>(i)];
            if (r == record) index = i;
            if (ArrayControl::CompareURL(r->GetURL(), record->GetURL()) != 0) break;
        }
    }
    if (index < 0) {
        const auto it = std::find(m_arURLInfo.begin(), m_arURLInfo.end(), record);
        if (it != m_arURLInfo.end()) index = static_cast<int>(it - m_arURLInfo.begin());
    }
    if (index < 0) {
        WriteLog(2, "URLDB::Delete 見つからなかったので削除しませんでした。(%s)", record->GetURL().c_str());
        return -1;
    }
    WriteLog(5, "URLDB::Delete 見つかったので削除します。idx=%d GetURL=(%s)", index, record->GetURL().c_str());
    m_arURLInfo.erase(m_arURLInfo.begin() + index);
    // No list may keep a pointer to a deleted record, even until the caller
    // rebuilds them: a menu or the server may read them meanwhile.
    for (auto& list : m_arEveryuse) RemovePointer(list, record);
    RemovePointer(m_arRecent, record);
    delete record;
    return index;
}

BOOL URLDB::CountUse(const std::string& url) {
    Guard guard;
    URLInfo* record = FindURL(url);
    if (!record) return FALSE;
    record->CountUse();
    UpdateLists(record);
    return TRUE;
}

std::string URLDB::GetAuthorization(const std::string& url) {
    std::string credentials;
    {
        Guard guard;
        const URLInfo* record = FindURL(url);
        if (!record || record->GetAuthFlag() == 0) return std::string();
        credentials = record->GetUser() + ":" + record->GetPassword();
    }
    return "Authorization: Basic " + EncodingString::EncodeBase64(credentials) + "\r\n";
}

void URLDB::SetRecentListUpdate(BOOL update) {
    Guard guard;
    m_bRecentUpdate = update;
}

int URLDB::GetResultCount() {
    Guard guard;
    return static_cast<int>(m_arResult.size());
}

URLInfo* URLDB::GetResultAt(int index) {
    Guard guard;
    return GetAtChecked(&m_arResult, index);
}

// ------------------------------------------------------------- ranking lists

int URLDB::PeriodSeconds(int index) {
    static const int kSeconds[] = {0, 86400, 172800, 604800, 1209600, 2419200};
    return (index >= 0 && index <= 5) ? kSeconds[index] : 0;
}

void URLDB::SetPeriods(int everyusePeriod, int genrePeriod, int everyuseItems) {
    Guard guard;
    m_nEveryusePeriod = PeriodSeconds(everyusePeriod);
    m_nGenrePeriod = PeriodSeconds(genrePeriod);
    m_nEveryuseItems = everyuseItems;
    for (auto& list : m_arEveryuse) list.clear();
    m_arRecent.clear();
}

BOOL URLDB::IsCounted(const URLInfo* record) const {
    if (record->GetReferenceFlag() == 0) return FALSE;
    const int status = record->GetStatus();
    if (status == 0 || status == 200 || status == 304) return TRUE;
    return std::find(m_arCountedStatus.begin(), m_arCountedStatus.end(), static_cast<UINT>(status)) !=
                   m_arCountedStatus.end()
               ? TRUE
               : FALSE;
}

void URLDB::UpdateLists(URLInfo* record) {
    Guard guard;
    if (!record) {
        SetRecentListUpdate(FALSE);
        for (URLInfo* r : m_arURLInfo) UpdateLists(r);
        SetRecentListUpdate(TRUE);
        return;
    }
    FileInLists(record, false);
}

void URLDB::FileInLists(URLInfo* record, bool fresh) {
    if (!IsCounted(record)) return;
    const std::time_t now = plat::NowSeconds();
    if (m_nEveryusePeriod == 0 || now - m_nEveryusePeriod <= record->GetReferenceTime()) {
        const int position = FileInList(m_arEveryuse[0], record, fresh);
        FileInRecent(record, position, fresh);
    }
    const int genre = record->GetGenre();
    if ((m_nGenrePeriod == 0 || now - m_nGenrePeriod <= record->GetReferenceTime()) && genre >= 1 && genre <= 9) {
        FileInList(m_arEveryuse[genre], record, fresh);
    }
}

int URLDB::UpdateEveryuseInfo(URLInfoArray& list, URLInfo* record) {
    Guard guard;
    return FileInList(list, record, false);
}

int URLDB::FileInList(URLInfoArray& list, URLInfo* record, bool fresh) {
    const char* url = record->GetURL().c_str();
    const int count = record->GetReferenceCount();
    const char* normal = record->GetNormalTimeText();
    if (list.empty()) {
        list.push_back(record);
        WriteLog(5, "URLDB::UpdateEveryuseInfo 最初によく使うに追加 (%s / %d / %s)", url, count, normal);
        return 0;
    }
    RemoveFirstOfURL(list, record, fresh);
    for (std::size_t p = 0; p < list.size(); ++p) {
        if (list[p]->GetReferenceCount() < count) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(p), record);
            WriteLog(5, "URLDB::UpdateEveryuseInfo 指定位置(%d)によく使うを追加 (%s / %d / %s)", static_cast<int>(p),
                     url, count, normal);
            if (list.size() > static_cast<std::size_t>(kListMax)) list.erase(list.begin() + kListMax);
            return static_cast<int>(p);
        }
    }
    if (list.size() < static_cast<std::size_t>(kListMax)) {
        list.push_back(record);
        WriteLog(5, "URLDB::UpdateEveryuseInfo 最後によく使うを追加 (%s / %d / %s)", url, count, normal);
        return static_cast<int>(list.size()) - 1;
    }
    return -1;
}

void URLDB::UpdateRecent(URLInfo* record, int position) {
    Guard guard;
    FileInRecent(record, position, false);
}

void URLDB::FileInRecent(URLInfo* record, int position, bool fresh) {
    if (!m_bRecentUpdate) return;
    RemoveFirstOfURL(m_arRecent, record, fresh);
    if (position != -1 && position < m_nEveryuseItems) return;
    if (m_arRecent.size() >= static_cast<std::size_t>(kRecentMax)) m_arRecent.erase(m_arRecent.begin());
    m_arRecent.push_back(record);
}

int URLDB::GetListCount(int list) {
    Guard guard;
    if (list < 0 || list > 9) return 0;
    return static_cast<int>(m_arEveryuse[list].size());
}

int URLDB::GetRecentCount() {
    Guard guard;
    return static_cast<int>(m_arRecent.size());
}
