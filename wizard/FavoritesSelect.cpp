#include "FavoritesSelect.h"

#include <map>
#include <memory>
#include <set>

#include "BookmarkCollection.h"
#include "CommonTools.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VTLInfo.h"
#include "platform/clock.h"
#include "platform/codepage.h"

const char FavoritesSelect::kOnlyFolder[] = "Vantelo Only";

namespace {

bool AppliesPeriod(int index) {
    return index >= FavoritesSelect::PERIOD_3DAYS && index <= FavoritesSelect::PERIOD_BEFORE_MONTH;
}

// A date passes its item: not earlier than the limit, or for "１ヶ月以前"
// earlier than it.
bool InPeriod(int index, std::time_t date, std::time_t limit) {
    if (!AppliesPeriod(index)) return true;
    return index == FavoritesSelect::PERIOD_BEFORE_MONTH ? date < limit : date >= limit;
}

// A count read from a damaged file may be negative; it counts as none, not
// as the largest unsigned number.
unsigned CountOf(int count) { return count > 0 ? static_cast<unsigned>(count) : 0u; }

std::string UpperAscii(const std::string& text) {
    std::string out(text);
    for (char& c : out) c = plat::AsciiToUpper(c);
    return out;
}

// Entries without an address of their own: folders and separators.
bool HasAddress(const VTLInfo* entry) { return !entry->IsFolder() && !entry->IsSeparator(); }

}  // namespace

// Chooses the browser entries of both merges: which stay in by the
// conditions, which are already taken, and which URLs are taken. URLs are the
// same by the database's identity rule (ArrayControl::CompareURL), each in
// the form the database stores (ArrayControl::StoredURL: a hot list's
// "http://x/ " is "http://x/").
class FavoritesSelect::Chooser {
public:
    Chooser(const FavoritesSelect& select, URLDB* db) : m_select(select), m_db(db) {
        select.GetTimeLimits(plat::NowSeconds(), &m_t1, &m_t2, &m_t3, &m_t4);
        m_bHasRecords = db && db->GetCount() > 0;
    }

    // Calls take(entry, record) for every chosen entry, in the order of the
    // lists; record is the database's record of the entry's URL or null.
    // Runs under the database lock (the records handed out belong to it).
    template <typename Take>
    void Walk(const std::vector<BookmarkCollection*>& lists, Take take) {
        URLDB::Guard guard;
        for (const BookmarkCollection* collection : lists) {
            if (!collection) continue;
            BOOKMARKPOS pos = collection->GetHeadPosition();
            while (const VTLInfo* entry = collection->GetNext(pos)) {
                const URLInfo* record = nullptr;
                if (m_bHasRecords && HasAddress(entry)) {
                    record = m_db->FindURL(entry->GetURL());
                    if (m_select.m_bDeleteUnheld &&
                        (!record || !m_select.IsTarget(record, m_t1, m_t2, m_t3, m_t4))) {
                        continue;
                    }
                }
                if (!TakePath(entry)) continue;
                if (HasAddress(entry)) AddTakenURL(entry->GetURL());
                take(entry, record);
            }
        }
    }

    bool IsTakenURL(const std::string& spelling) const {
        const std::string url = ArrayControl::StoredURL(spelling);
        if (m_urls.count(url)) return true;
        // One is the other plus a "/": ASCII letters then compare without case.
        const std::string upper = UpperAscii(url);
        if (m_upperUrls.count(upper + "/")) return true;
        return !upper.empty() && upper.back() == '/' && m_upperUrls.count(upper.substr(0, upper.size() - 1)) > 0;
    }

private:
    // False when an entry of the same folder path and the same URL was taken
    // before (folders: the same folder path). Separators are never taken
    // twins: they carry nothing to compare.
    bool TakePath(const VTLInfo* entry) {
        if (entry->IsSeparator()) return true;
        std::vector<std::string>& urls = m_paths[entry->GetFolderPath()];
        const std::string stored = ArrayControl::StoredURL(entry->GetURL());
        for (const std::string& url : urls) {
            if (ArrayControl::CompareURL(url, stored) == 0) return false;
        }
        urls.push_back(stored);
        return true;
    }

    void AddTakenURL(const std::string& spelling) {
        const std::string url = ArrayControl::StoredURL(spelling);
        m_urls.insert(url);
        m_upperUrls.insert(UpperAscii(url));
    }

    const FavoritesSelect& m_select;
    URLDB* m_db;
    bool m_bHasRecords = false;
    std::time_t m_t1 = 0, m_t2 = 0, m_t3 = 0, m_t4 = 0;
    std::map<std::string, std::vector<std::string>> m_paths;
    std::set<std::string> m_urls;
    std::set<std::string> m_upperUrls;
};

FavoritesSelect::FavoritesSelect() { Initialize(); }

void FavoritesSelect::Initialize() {
    m_bDeleteUnheld = FALSE;
    m_nFirstWindow = PERIOD_ALL;
    m_nReferenceWindow = PERIOD_ALL;
    m_nUpdateWindow = PERIOD_ALL;
    m_nNormalWindow = PERIOD_ALL;
    m_bSelectStatus = FALSE;
    m_bNotCollected = TRUE;
    m_bBelow400 = TRUE;
    m_bFrom400 = TRUE;
    m_b401 = FALSE;
    m_b403 = FALSE;
    m_bFrom500 = TRUE;
    m_b500 = FALSE;
    m_b503 = FALSE;
    m_nMinReference = 0;
    m_nMinError = 0;
}

std::time_t FavoritesSelect::PeriodSeconds(int index) {
    switch (index) {
    case PERIOD_3DAYS: return 259200;
    case PERIOD_WEEK: return 604800;
    case PERIOD_MONTH:
    case PERIOD_BEFORE_MONTH: return 2419200;
    default: return 0;
    }
}

void FavoritesSelect::GetTimeLimits(std::time_t now, std::time_t* t1, std::time_t* t2, std::time_t* t3,
                                    std::time_t* t4) const {
    *t1 = now - PeriodSeconds(m_nFirstWindow);
    *t2 = now - PeriodSeconds(m_nReferenceWindow);
    *t3 = now - PeriodSeconds(m_nUpdateWindow);
    *t4 = now - PeriodSeconds(m_nNormalWindow);
}

BOOL FavoritesSelect::IsTarget(const URLInfo* record, std::time_t t1, std::time_t t2, std::time_t t3,
                               std::time_t t4) const {
    if (!record) return FALSE;
    if (!InPeriod(m_nFirstWindow, record->GetRegisteredTime(), t1)) return FALSE;
    if (!InPeriod(m_nReferenceWindow, record->GetReferenceTime(), t2)) return FALSE;
    if (!InPeriod(m_nUpdateWindow, record->GetUpdateTime(), t3)) return FALSE;
    if (!InPeriod(m_nNormalWindow, record->GetNormalTime(), t4)) return FALSE;
    if (CountOf(record->GetReferenceCount()) < m_nMinReference) return FALSE;
    if (CountOf(record->GetErrorCount()) < m_nMinError) return FALSE;
    if (!m_bSelectStatus) return TRUE;
    const int status = record->GetStatus();
    if (m_bNotCollected && status == 0) return TRUE;
    if (m_bBelow400 && status < 400) return TRUE;
    if (m_bFrom500 && status >= 500) return TRUE;
    if (m_b500 && status == 500) return TRUE;
    if (m_b503 && status == 503) return TRUE;
    if (m_bFrom400 && status >= 400) return TRUE;
    if (m_b401 && status == 401) return TRUE;
    if (m_b403 && status == 403) return TRUE;
    return FALSE;
}

namespace {

// The merged tree before it is written out: an entry goes below the folder
// whose path is its parent folder, so that the entries of a folder that two
// browsers hold end up inside the one folder taken, whichever browser they
// came from. Levels are the depth in this tree (1 at the top), whatever level
// each browser's reader counted from.
class TreeBuilder {
public:
    struct Node {
        std::unique_ptr<VTLInfo> entry;
        std::vector<std::unique_ptr<Node>> children;
    };

    // Takes the entry over; returns its node.
    Node* Add(VTLInfo* entry) {
        const auto parent = m_folders.find(entry->GetParentFolder());
        Node* owner = (!entry->GetParentFolder().empty() && parent != m_folders.end()) ? parent->second : &m_root;
        owner->children.push_back(std::make_unique<Node>());
        Node* node = owner->children.back().get();
        node->entry.reset(entry);
        if (entry->IsFolder()) m_folders.emplace(entry->GetFolderPath(), node);
        return node;
    }
    Node* FindFolder(const std::string& path) const {
        const auto it = m_folders.find(path);
        return it == m_folders.end() ? nullptr : it->second;
    }
    void MoveInto(BookmarkCollection* tree) { Flatten(m_root, 0, tree); }

private:
    static void Flatten(Node& node, int level, BookmarkCollection* tree) {
        for (auto& child : node.children) {
            child->entry->SetLevel(level + 1);
            if (tree->AddEntry(child->entry.get())) child->entry.release();
            Flatten(*child, level + 1, tree);
        }
    }

    Node m_root;
    std::map<std::string, Node*> m_folders;
};

}  // namespace

void FavoritesSelect::MakeBookmarkTree(URLDB* db, const std::vector<BookmarkCollection*>& lists,
                                       BookmarkCollection* tree) const {
    if (!tree) return;
    Chooser chooser(*this, db);
    TreeBuilder builder;
    chooser.Walk(lists, [&](const VTLInfo* entry, const URLInfo*) { builder.Add(new VTLInfo(*entry)); });

    URLDB::Guard guard;
    const int count = db ? db->GetCount() : 0;
    if (count > 0) {
        const std::time_t now = plat::NowSeconds();
        // A browser that already holds the folder (an earlier output copied
        // back) gets no second one beside it.
        if (!builder.FindFolder(kOnlyFolder)) {
            VTLInfo* folder = new VTLInfo;
            folder->SetTitle(kOnlyFolder);
            folder->SetFolderPath(kOnlyFolder);
            folder->SetParentFolder(std::string());
            folder->SetOrder(0);
            folder->SetTime(now);
            builder.Add(folder);
        }
        for (int i = 0; i < count; ++i) {
            const URLInfo* record = db->GetAt(i);
            if (!record || chooser.IsTakenURL(record->GetURL())) continue;
            std::string name;
            CommonTools::MakeValidFileName(name, record->GetTitle().empty() ? record->GetURL() : record->GetTitle());
            VTLInfo* entry = new VTLInfo;
            entry->SetURL(record->GetURL());
            entry->SetTitle(name);
            entry->SetFolderPath(std::string(kOnlyFolder) + "\\" + name);
            entry->SetParentFolder(kOnlyFolder);
            entry->SetOrder(0);
            entry->SetTime(now);
            builder.Add(entry);
        }
    }
    builder.MoveInto(tree);
}

void FavoritesSelect::MakeURLDB(URLDB* db, const std::vector<BookmarkCollection*>& lists, URLDB* out) const {
    if (!out) return;
    Chooser chooser(*this, db);
    chooser.Walk(lists, [&](const VTLInfo* entry, const URLInfo* record) {
        if (!HasAddress(entry)) return;
        if (record) {
            // The held record goes whole: its comment, auth flag, user and
            // password are what the light file carries besides the URL.
            out->Add(new URLInfo(*record), TRUE);
            return;
        }
        URLInfo* fresh = new URLInfo(entry->GetURL());
        fresh->SetTitle(entry->GetTitle());
        out->Add(fresh, TRUE);
    });
    URLDB::Guard guard;
    const int count = db ? db->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        const URLInfo* record = db->GetAt(i);
        if (record && !chooser.IsTakenURL(record->GetURL())) out->Add(new URLInfo(*record), TRUE);
    }
}
