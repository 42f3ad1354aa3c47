// The URL database in memory: every record, sorted by URL (plain byte order),
// found by binary search; a result list; the most-used list, nine genre lists
// and the recent list. ArrayControl holds the sorting and searching.
//
// Threads: one process-wide recursive lock, the database lock, guards every
// URLDB, its lists (the identity index too) and its records. Every public
// URLDB operation takes it. A caller that keeps a record pointer, walks a
// list or reads or changes a record's fields holds a URLDB::Guard for as
// long as it does. The lock is
// held briefly: never across a modal loop, a message box, network I/O or a
// process launch (copy what you need, release, then do the slow part). The
// page-text store's lock may be taken under it, never the other way round.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "URLInfo.h"
#include "platform/types.h"

class FavoritesSetup;

typedef std::vector<URLInfo*> URLInfoArray;

class ArrayControl {
public:
    // Byte order, except that a URL and the same URL plus one "/" are equal
    // (in that one case ASCII letters compare without case).
    static int CompareURL(const std::string& a, const std::string& b);
    // The URL as "urldb.db" gives it back once saved: a line end or NUL
    // becomes a blank (the writer's rule) and white space at its end goes
    // (the reader trims the line). The database keeps URLs in this form, so
    // that two records never become one through a save and a load.
    static std::string StoredURL(const std::string& url);
    static bool IsStoredURL(const std::string& url);
    static int CompareByRegisteredTime(const URLInfo* a, const URLInfo* b);
    static int CompareByUpdateTime(const URLInfo* a, const URLInfo* b);
    static int CompareByReferenceCount(const URLInfo* a, const URLInfo* b);
    static int CompareByURL(const URLInfo* a, const URLInfo* b);

    // Sort kinds: 0 registered time, 1 update time, 2 reference count, 3 URL.
    // TRUE when found (*index is its position); otherwise *index is where the
    // key belongs.
    static BOOL BinarySearch(int* index, const URLInfoArray& array, const URLInfo* key, int kind);
    // The same search by URL (kind 3) without making a key record.
    static BOOL BinarySearchURL(int* index, const URLInfoArray& array, const std::string& url);
    // Ascending, by binary insertion.
    static void Sort(URLInfoArray& array, int kind);

    // Append to result the records of source (of genre, when genre is not 0)
    // that match at least one keyword (SearchAny) or every keyword
    // (SearchAll), sorted by kind unless kind is 3 (source order). TRUE when
    // result is not empty; FALSE without touching it when there is no keyword.
    static BOOL SearchAny(URLInfoArray& result, const URLInfoArray& source, const std::vector<std::string>& keywords,
                          int kind, int genre);
    static BOOL SearchAll(URLInfoArray& result, const URLInfoArray& source, const std::vector<std::string>& keywords,
                          int kind, int genre);
};

class URLDB {
public:
    // Holds the database lock for its lifetime (recursive: a guard may be
    // taken again inside, and every URLDB operation takes one).
    class Guard {
    public:
        Guard();
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> m_lock;
    };

    static constexpr int kListMax = 30;   // entries of a ranking list
    static constexpr int kRecentMax = 5;  // entries of the recent list

    URLDB(int everyusePeriod, int genrePeriod, int everyuseItems);
    ~URLDB();
    URLDB(const URLDB&) = delete;
    URLDB& operator=(const URLDB&) = delete;

    int GetCount();
    URLInfo* GetAt(int index);
    static URLInfo* GetAtChecked(const URLInfoArray* list, int index);
    URLInfo* GetURLInfo(const URLInfoArray* list, const std::string& url);
    URLInfo* FindURL(const std::string& url);
    // The same, with *index: the record's place, or where url belongs.
    URLInfo* FindURL(const std::string& url, int* index);
    // Files a record whose URL FindURL(url, &index) did not find, at that
    // index, under the same Guard as the lookup (Add without a second one).
    // Takes the record; its index.
    int Insert(URLInfo* record, int index);

    // Takes the record in every case: a record of a URL already present is
    // merged (merge TRUE) or discarded and deleted; a record with an empty
    // URL is deleted and -1 returned. Otherwise the record's index. The URL
    // is kept in its stored form (StoredURL). A merge that gives a record
    // another spelling looks that spelling up again: a second record of it
    // (a twin of the new spelling alone, as "http://a/" is of "http://A")
    // takes over the renamed one by the same merge, logged at level 2.
    int Add(URLInfo* record, BOOL merge);
    // Every record of the URL by the identity rule: the URL itself or its
    // slash twins in any letter case. Without merges of the loader there is
    // at most one.
    void FindAll(const std::string& url, URLInfoArray* found);
    // Stores the result of collecting one URL (see the collector).
    int Add(int status, BOOL noBody, const std::string& url, const std::string& header, const std::string& text,
            const std::string& title, const std::string& description, int genre);
    // Deletes exactly this record (never its slash twin); its index, or -1.
    int Delete(URLInfo* record);
    BOOL CountUse(const std::string& url);
    // The length in bytes of the longest URL filed (0 when none): no longer
    // spelling of a URL can find a record but its twin with one "/" more.
    std::size_t GetLongestURLLength();
    // "Authorization: Basic ...\r\n" for a record with its auth flag, else "".
    std::string GetAuthorization(const std::string& url);
    void SetRecentListUpdate(BOOL update);

    // Ranking and recent lists.
    void SetPeriods(int everyusePeriod, int genrePeriod, int everyuseItems);
    void UpdateLists(URLInfo* record);
    int UpdateEveryuseInfo(URLInfoArray& list, URLInfo* record);
    void UpdateRecent(URLInfo* record, int position);
    int GetListCount(int list);
    int GetRecentCount();
    // The extra statuses that still count: "EVERYUSESTATUS401/500/503" when on.
    void SetCountedStatus(const FavoritesSetup* settings);
    // Entry index of ranking list (0 most used, 1 to 9 the genres) or of the
    // recent list; none outside the list. Unless withoutCounting, the entry
    // counts one use and is filed again before it is returned.
    URLInfo* GetListAt(int index, int list, BOOL withoutCounting);
    URLInfo* GetRecentAt(int index, BOOL withoutCounting);
    // The entry's comment, else its title, else its URL ("" outside the list).
    std::string GetListName(int index, int list);
    std::string GetRecentName(int index);

    // Fills the result list with the records matching any or all keywords
    // (of one genre unless genre is 0), sorted by kind; TRUE when any.
    BOOL Search(const std::vector<std::string>& keywords, BOOL any, int kind, int genre);
    int GetResultCount();
    URLInfo* GetResultAt(int index);
    // The result list becomes table[r] for each r of rows, in their order;
    // rows outside the table are skipped.
    void SetResultFromIndexes(const std::vector<int>& rows, const URLInfoArray& table);
    // Fills the result list with the records due for collection.
    void AutoCollectRequest(const FavoritesSetup* settings);
    // Bytes that saving "urldb.db" is expected to need (at most 0xFFFFFFFF).
    DWORD GetTotalSize();

protected:
    // A record may enter the ranking and recent lists.
    BOOL IsCounted(const URLInfo* record) const;
    // The main list's place of a record found by the identity index.
    int PlaceOf(const URLInfo* record) const;
    // The lookup of FindURL in the main list (url in its stored form).
    bool Locate(const std::string& url, int* index) const;
    // Takes a record off the main list and the identity index.
    void Unfile(int index);
    // Takes a record that is going off the result, ranking and recent lists.
    void ForgetRecord(const URLInfo* record);
    // Files a record whose URL no other record has at its sorted place
    // (main list and identity index); its index.
    int Refile(URLInfo* record);
    // UpdateLists, UpdateEveryuseInfo and UpdateRecent under the caller's
    // Guard; fresh: a record that Insert has just filed.
    void FileInLists(URLInfo* record, bool fresh);
    int FileInList(URLInfoArray& list, URLInfo* record, bool fresh);
    void FileInRecent(URLInfo* record, int position, bool fresh);
    static int PeriodSeconds(int index);

    // The records of the main list by their URL without case and without its
    // trailing "/"s: every spelling that the identity rule makes one URL has
    // the same key, wherever the byte order puts it, so a lookup finds a
    // twin that differs in letter case too. Open addressing over (hash,
    // record) pairs; a record's URL changes only through the database.
    class Identities {
    public:
        void Insert(URLInfo* record);
        void Remove(const URLInfo* record);
        void Clear();
        // Calls found(record) for each record that the rule makes the same
        // URL as url; stops when found returns true.
        template <typename Found>
        void ForEach(const std::string& url, Found found) const;

    private:
        struct Slot {
            std::uint64_t hash;
            URLInfo* record;  // null: free
        };
        std::size_t Home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> m_nShift); }
        void Grow();
        std::vector<Slot> m_slots;
        std::size_t m_nCount = 0;
        unsigned m_nShift = 64;
    };

    // Counts of the main list's URLs by their length, kept by Insert,
    // Refile and Unfile (a record's URL changes only through the database),
    // so that the longest is known at once.
    void FileLength(const URLInfo* record);
    void UnfileLength(const URLInfo* record);

    URLInfoArray m_arURLInfo;   // owns the records, sorted by URL
    std::map<std::size_t, std::size_t> m_urlLengths;
    Identities m_identities;    // the same records by identity key
    URLInfoArray m_arResult;    // search hits, a selection or collection targets
    int m_nResultSortKind = 3;
    URLInfoArray m_arEveryuse[10];  // 0: most used, 1 to 9: genres
    URLInfoArray m_arRecent;
    int m_nGenrePeriod = 0;     // seconds; 0 = no limit
    int m_nEveryusePeriod = 0;  // seconds; 0 = no limit
    int m_nEveryuseItems = 0;
    BOOL m_bRecentUpdate = FALSE;
    std::vector<UINT> m_arCountedStatus;  // extra statuses that still count
};
