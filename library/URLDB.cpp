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

// Plain byte order of the main list (URLs as C strings; a stored URL holds
// no NUL, so this is the order of the whole texts).
bool SortsBefore(const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; }

// Where url is, or would be inserted, in a list in plain byte order.
bool FindSpelling(const URLInfoArray& list, const std::string& url, int* index) {
    const auto at = std::lower_bound(list.begin(), list.end(), url,
                                     [](const URLInfo* element, const std::string& key) {
                                         return SortsBefore(element->GetURL(), key);
                                     });
    *index = static_cast<int>(at - list.begin());
    return at != list.end() && std::strcmp((*at)->GetURL().c_str(), url.c_str()) == 0;
}

// The identity rule: the same bytes, or one is the other plus "/" (then
// ASCII letters without case).
bool SameURL(const std::string& a, const std::string& b) {
    return a == b || IsSlashTwin(a, b) || IsSlashTwin(b, a);
}

// Eight bytes with ASCII lowercase letters made uppercase (bytes from 0x80
// on stay), as plat::AsciiToUpper does it byte by byte.
std::uint64_t UpperEight(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t low7 = x & ~kHigh;
    const std::uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;
    const std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes;
    const std::uint64_t lower = atLeastA & ~aboveZ & ~x & kHigh;
    return x - (lower >> 2);
}

// The identity key's hash: the URL without its trailing "/"s, ASCII letters
// without case. Every spelling that the rule makes one URL has the same
// ("x/" and "x//" too, which are one URL).
std::uint64_t IdentityHash(const std::string& url) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::size_t size = url.size();
    while (size > 0 && url[size - 1] == '/') --size;
    const char* data = url.data();
    std::uint64_t hash = size * kMultiplier;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, data + i, 8);
        hash = (((hash << 5) | (hash >> 59)) ^ UpperEight(eight)) * kMultiplier;
    }
    if (i < size) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, data + i, size - i);
        hash = (((hash << 5) | (hash >> 59)) ^ UpperEight(eight)) * kMultiplier;
    }
    return hash ^ (hash >> 29);
}

void RemovePointer(URLInfoArray& list, const URLInfo* record) {
    list.erase(std::remove(list.begin(), list.end(), record), list.end());
}

// Takes the first entry of the record's URL (or a slash twin) off a list.
void RemoveFirstOfURL(URLInfoArray& list, const URLInfo* record) {
    const std::string& url = record->GetURL();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (ArrayControl::CompareURL((*it)->GetURL(), url) == 0) {
            list.erase(it);
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------- identity index

void URLDB::Identities::Grow() {
    const std::size_t size = m_slots.empty() ? 1024 : m_slots.size() * 2;
    std::vector<Slot> old(size, Slot{0, nullptr});
    old.swap(m_slots);
    m_nShift = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --m_nShift;
    const std::size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (!slot.record) continue;
        std::size_t i = Home(slot.hash);
        while (m_slots[i].record) i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void URLDB::Identities::Insert(URLInfo* record) {
    if ((m_nCount + 1) * 2 > m_slots.size()) Grow();
    const std::uint64_t hash = IdentityHash(record->GetURL());
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = Home(hash);
    while (m_slots[i].record) i = (i + 1) & mask;
    m_slots[i] = Slot{hash, record};
    ++m_nCount;
}

void URLDB::Identities::Remove(const URLInfo* record) {
    if (m_nCount == 0) return;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = Home(IdentityHash(record->GetURL()));
    while (m_slots[i].record && m_slots[i].record != record) i = (i + 1) & mask;
    if (m_slots[i].record != record) {
        // Not where its URL says (a URL changed behind the database's back):
        // it must still go, or a later lookup would read a freed record.
        i = 0;
        while (i < m_slots.size() && m_slots[i].record != record) ++i;
        if (i == m_slots.size()) return;
    }
    m_slots[i].record = nullptr;
    --m_nCount;
    // Linear probing: the slots after the freed one that could no longer be
    // reached from their home move back into it.
    for (std::size_t j = (i + 1) & mask; m_slots[j].record; j = (j + 1) & mask) {
        const std::size_t home = Home(m_slots[j].hash);
        const bool reachable = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (reachable) continue;
        m_slots[i] = m_slots[j];
        m_slots[j].record = nullptr;
        i = j;
    }
}

void URLDB::Identities::Clear() {
    m_slots.clear();
    m_nCount = 0;
    m_nShift = 64;
}

template <typename Found>
void URLDB::Identities::ForEach(const std::string& url, Found found) const {
    if (m_nCount == 0) return;
    const std::uint64_t hash = IdentityHash(url);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Home(hash); m_slots[i].record; i = (i + 1) & mask) {
        URLInfo* record = m_slots[i].record;
        if (m_slots[i].hash == hash && SameURL(url, record->GetURL()) && found(record)) return;
    }
}

// ---------------------------------------------------------------- ArrayControl

int ArrayControl::CompareURL(const std::string& a, const std::string& b) {
    const int r = Sign(std::strcmp(a.c_str(), b.c_str()));
    if (r != 0 && (IsSlashTwin(a, b) || IsSlashTwin(b, a))) return 0;
    return r;
}

bool ArrayControl::IsStoredURL(const std::string& url) {
    if (url.empty()) return true;
    if (plat::AsciiIsSpace(static_cast<unsigned char>(url.back()))) return false;
    return !std::memchr(url.data(), '\n', url.size()) && !std::memchr(url.data(), '\r', url.size()) &&
           !std::memchr(url.data(), '\0', url.size());
}

std::string ArrayControl::StoredURL(const std::string& url) {
    if (IsStoredURL(url)) return url;
    std::string stored(url);
    for (char& c : stored) {
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    }
    while (!stored.empty() && plat::AsciiIsSpace(static_cast<unsigned char>(stored.back()))) stored.pop_back();
    return stored;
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
    m_identities.Clear();
    m_urlLengths.clear();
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
    const std::string key = ArrayControl::StoredURL(url);
    if (list == &m_arURLInfo) {
        int index = 0;
        return Locate(key, &index) ? m_arURLInfo[static_cast<std::size_t>(index)] : nullptr;
    }
    // Another list is in no URL order: the URL itself first, else a twin.
    URLInfo* twin = nullptr;
    for (URLInfo* record : *list) {
        if (!record) continue;
        if (record->GetURL() == key) return record;
        if (!twin && SameURL(record->GetURL(), key)) twin = record;
    }
    return twin;
}

URLInfo* URLDB::FindURL(const std::string& url) {
    Guard guard;
    return GetURLInfo(&m_arURLInfo, url);
}

URLInfo* URLDB::FindURL(const std::string& url, int* index) {
    Guard guard;
    const bool stored = ArrayControl::IsStoredURL(url);
    if (!Locate(stored ? url : ArrayControl::StoredURL(url), index)) return nullptr;
    return m_arURLInfo[static_cast<std::size_t>(*index)];
}

void URLDB::FindAll(const std::string& url, URLInfoArray* found) {
    Guard guard;
    if (!found) return;
    found->clear();
    m_identities.ForEach(ArrayControl::StoredURL(url), [&](URLInfo* record) {
        found->push_back(record);
        return false;
    });
}

// The URL's own spelling by binary search (unless it sorts after the last
// URL, as each URL of a file loading in its sorted order does), else a twin
// by the identity index: wherever the byte order puts a twin ("x#top" lies
// between "x" and "x/"; "X/" far before "x"), its key is the URL's.
bool URLDB::Locate(const std::string& url, int* index) const {
    const int size = static_cast<int>(m_arURLInfo.size());
    const bool last = size > 0 && SortsBefore(m_arURLInfo.back()->GetURL(), url);
    int place = size;
    if (!last) {
        if (FindSpelling(m_arURLInfo, url, index)) return true;
        place = *index;
    }
    const URLInfo* twin = nullptr;
    m_identities.ForEach(url, [&](const URLInfo* record) {
        twin = record;
        return true;
    });
    const int at = twin ? PlaceOf(twin) : -1;
    *index = at >= 0 ? at : place;
    return at >= 0;
}

int URLDB::PlaceOf(const URLInfo* record) const {
    int index = 0;
    if (FindSpelling(m_arURLInfo, record->GetURL(), &index) &&
        m_arURLInfo[static_cast<std::size_t>(index)] == record) {
        return index;
    }
    // Only a list filled by hand, out of order, gets here.
    const auto it = std::find(m_arURLInfo.begin(), m_arURLInfo.end(), record);
    return it == m_arURLInfo.end() ? -1 : static_cast<int>(it - m_arURLInfo.begin());
}

void URLDB::Unfile(int index) {
    URLInfo* record = m_arURLInfo[static_cast<std::size_t>(index)];
    m_arURLInfo.erase(m_arURLInfo.begin() + index);
    m_identities.Remove(record);
    UnfileLength(record);
}

void URLDB::FileLength(const URLInfo* record) { ++m_urlLengths[record->GetURL().size()]; }

void URLDB::UnfileLength(const URLInfo* record) {
    const auto it = m_urlLengths.find(record->GetURL().size());
    if (it != m_urlLengths.end() && --it->second == 0) m_urlLengths.erase(it);
}

std::size_t URLDB::GetLongestURLLength() {
    Guard guard;
    return m_urlLengths.empty() ? 0 : m_urlLengths.rbegin()->first;
}

int URLDB::Refile(URLInfo* record) {
    int index = 0;
    FindSpelling(m_arURLInfo, record->GetURL(), &index);
    m_arURLInfo.insert(m_arURLInfo.begin() + index, record);
    m_identities.Insert(record);
    FileLength(record);
    return index;
}

int URLDB::Insert(URLInfo* record, int index) {
    Guard guard;
    if (!ArrayControl::IsStoredURL(record->GetURL())) record->SetURL(ArrayControl::StoredURL(record->GetURL()));
    if (index >= static_cast<int>(m_arURLInfo.size())) {
        index = static_cast<int>(m_arURLInfo.size());
        m_arURLInfo.push_back(record);
        WriteLog(5, "URLDB::Add 最後に追加する。 (%s)", record->GetURL().c_str());
    } else {
        m_arURLInfo.insert(m_arURLInfo.begin() + index, record);
        WriteLog(5, "URLDB::Add 間に追加する。 (%s)", record->GetURL().c_str());
    }
    m_identities.Insert(record);
    FileLength(record);
    FileInLists(record, true);
    return index;
}

int URLDB::Add(URLInfo* record, BOOL merge) {
    Guard guard;
    if (!record) return -1;
    // The URL as a save and a load will give it back: two records that one
    // save would make one are one record from the start.
    if (!ArrayControl::IsStoredURL(record->GetURL())) record->SetURL(ArrayControl::StoredURL(record->GetURL()));
    if (record->GetURL().empty()) {
        // Refused records are not left to the caller: no caller keeps them.
        delete record;
        return -1;
    }
    int index = 0;
    if (!Locate(record->GetURL(), &index)) return Insert(record, index);
    URLInfo* existing = m_arURLInfo[static_cast<std::size_t>(index)];
    if (existing == record) return index;  // added twice: it is ours already
    if (!merge) {
        WriteLog(5, "URLDB::Add 既にあるので破棄 (%s)", record->GetURL().c_str());
        delete record;
        return index;
    }
    const bool renamed = existing->GetURL() != record->GetURL();
    // The index knows a record by its URL: it lets go before the merge
    // changes it.
    if (renamed) Unfile(index);
    std::string was = existing->GetURL();
    existing->Merge(*record);
    WriteLog(5, "URLDB::Add URLを更新 (%s)", record->GetURL().c_str());
    delete record;
    if (!renamed) return index;
    // The new spelling may be one URL with a record that the old one was
    // not ("http://a" with "http://a/" beside "http://A/"): that record takes
    // this one over by the same merge, until no other has the spelling. The
    // log names the record kept and the one merged into it, as they were.
    URLInfo* current = existing;
    for (;;) {
        URLInfo* other = nullptr;
        m_identities.ForEach(current->GetURL(), [&](URLInfo* r) {
            other = r;
            return true;
        });
        const int at = other ? PlaceOf(other) : -1;
        if (at < 0) break;
        WriteLog(2, "URLDB::Add 末尾の/だけが違うURLを一つにまとめました。(%s) (%s)", other->GetURL().c_str(),
                 was.c_str());
        Unfile(at);
        was = other->GetURL();
        other->Merge(*current);
        ForgetRecord(current);
        delete current;
        current = other;
    }
    return Refile(current);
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
    // Exactly this record, never its slash twin: its own spelling (or, in a
    // list filled by hand out of order, a scan).
    const int index = PlaceOf(record);
    if (index < 0) {
        WriteLog(2, "URLDB::Delete 見つからなかったので削除しませんでした。(%s)", record->GetURL().c_str());
        return -1;
    }
    WriteLog(5, "URLDB::Delete 見つかったので削除します。idx=%d GetURL=(%s)", index, record->GetURL().c_str());
    Unfile(index);
    ForgetRecord(record);
    delete record;
    return index;
}

void URLDB::ForgetRecord(const URLInfo* record) {
    // No list may keep a pointer to a deleted record, even until the caller
    // rebuilds them: a menu or the server may read them meanwhile.
    RemovePointer(m_arResult, record);
    for (auto& list : m_arEveryuse) RemovePointer(list, record);
    RemovePointer(m_arRecent, record);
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
    // A record that Insert has just filed has no twin in the database (the
    // lookup finds every one), so none of its URL is on a list.
    if (!fresh) RemoveFirstOfURL(list, record);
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
    if (!fresh) RemoveFirstOfURL(m_arRecent, record);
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
