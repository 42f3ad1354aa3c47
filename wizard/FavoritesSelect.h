// The extraction conditions of the conversion wizard and the two merges it
// writes out: the favorites of every browser profile joined with Vantelo's
// URL database, once into one bookmark tree (every browser format is written
// from it) and once into a new URL database (the light database file).
//
// URLs that only the database holds go into the extra folder "Vantelo Only".
// The conditions judge a browser entry by what the database knows of its
// URL, and only when m_bDeleteUnheld is set.
//
// Threads: Quorrin's one thread. The merges read the source database under
// its lock (URLDB::Guard) and fill objects nobody else sees yet.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/types.h"

class BookmarkCollection;
class URLDB;
class URLInfo;

class FavoritesSelect {
public:
    // Items of the four date drop-down lists: "すべて", "３日以内",
    // "１週間以内", "１ヶ月以内", "１ヶ月以前".
    enum : int { PERIOD_ALL = 0, PERIOD_3DAYS = 1, PERIOD_WEEK = 2, PERIOD_MONTH = 3, PERIOD_BEFORE_MONTH = 4 };
    static const char kOnlyFolder[];  // "Vantelo Only"

    FavoritesSelect();
    // Every condition to its default.
    void Initialize();

    // The length of a period item in seconds (0 for "すべて" and unknown items).
    static std::time_t PeriodSeconds(int index);
    // The four date limits for the clock now: now minus the period of each
    // date's item (first registration, last use, last collection attempt,
    // last successful collection).
    void GetTimeLimits(std::time_t now, std::time_t* t1, std::time_t* t2, std::time_t* t3, std::time_t* t4) const;

    // Whether the record passes the conditions, with the limits of
    // GetTimeLimits. A date item keeps the records whose date is not earlier
    // than its limit; "１ヶ月以前" keeps those earlier than it.
    BOOL IsTarget(const URLInfo* record, std::time_t t1, std::time_t t2, std::time_t t3, std::time_t t4) const;

    // Appends to tree the chosen browser entries, then (when db holds
    // records) the folder "Vantelo Only" with every record whose URL no
    // chosen entry has. The entries are copies; tree owns them.
    void MakeBookmarkTree(URLDB* db, const std::vector<BookmarkCollection*>& lists, BookmarkCollection* tree) const;
    // Adds to out a record for every chosen browser entry with a URL (a copy
    // of the database's record when it holds the URL), then a copy of every
    // record whose URL no chosen entry has; twins merge.
    void MakeURLDB(URLDB* db, const std::vector<BookmarkCollection*>& lists, URLDB* out) const;

    // The conditions; the conditions page writes them directly.
    BOOL m_bDeleteUnheld;
    int m_nFirstWindow;
    int m_nReferenceWindow;
    int m_nUpdateWindow;
    int m_nNormalWindow;
    BOOL m_bSelectStatus;
    BOOL m_bNotCollected;
    BOOL m_bBelow400;
    BOOL m_bFrom400;
    BOOL m_b401;
    BOOL m_b403;
    BOOL m_bFrom500;
    BOOL m_b500;
    BOOL m_b503;
    unsigned m_nMinReference;
    unsigned m_nMinError;

private:
    class Chooser;
};
