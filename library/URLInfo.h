// One URL of the URL database: the address and what the user and the
// collector know about it. Every number and time keeps its display text
// beside it, rewritten by its setter, so that lists and pages read it without
// formatting.
//
// The page text lives in the page-text store (DBFileControl) while one is
// open (Vantelo); the record then keeps only its offset there. Without a
// store (Quorrin) the record keeps the text itself.
//
// Threads: a record that belongs to a URLDB is read and changed only under
// the database lock (URLDB::Guard). The text offset alone is also written by
// the store (compaction, abnormal state) under the store's own lock, so it is
// atomic; the page text is read and written through the store's lock.
#pragma once

#include <atomic>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "CommonTools.h"
#include "DBFileControl.h"
#include "platform/types.h"


class URLInfo {
public:
    static DBFileControl* m_pDBFileControl;
    // Set once by Vantelo's main window before the database is made.
    static BOOL m_bUseDBFile;

    URLInfo();
    explicit URLInfo(const std::string& url);
    URLInfo(const URLInfo& other);
    URLInfo& operator=(const URLInfo& other);
    virtual ~URLInfo();

    void Init();
    // Takes over every field of other, the page text as a text of its own.
    void Copy(const URLInfo& other);

    void SetURL(const std::string& url) { m_strURL = url; }
    void SetURL(std::string&& url) { m_strURL = std::move(url); }
    const std::string& GetURL() const { return m_strURL; }
    // At most 64 bytes are kept, cut before a double-byte character that
    // would not fit whole.
    void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return m_strTitle; }
    void SetComment(const std::string& comment);
    const std::string& GetComment() const { return m_strComment; }
    void SetHttpHeader(const std::string& header) { m_strHttpHeader = header; }
    void SetHttpHeader(std::string&& header) { m_strHttpHeader = std::move(header); }
    const std::string& GetHttpHeader() const { return m_strHttpHeader; }

    // Replaces the page text, or (append) adds text at its end.
    void SetHttpBody(std::string_view text, BOOL append);
    // SetHttpBody(text, TRUE) for the loader: a text that is the last one in
    // the store grows in place, so many lines of one text load in linear time.
    void AppendLoadedHttpBody(std::string_view text);
    // A copy of the page text (taken under the store's lock: the store's
    // memory moves on growth and compaction).
    std::string GetHttpBody() const;
    void SetBodyOffset(int offset) { m_nBodyOffset.store(offset, std::memory_order_relaxed); }
    int GetBodyOffset() const { return m_nBodyOffset.load(std::memory_order_relaxed); }

    void SetBodySize(int size);
    int GetBodySize() const { return m_nBodySize; }
    const char* GetBodySizeText() const { return m_szBodySize; }
    void SetReferenceCount(int count);
    int GetReferenceCount() const { return m_nReferenceCount; }
    const char* GetReferenceCountText() const { return m_szReferenceCount; }
    void SetErrorCount(int count);
    int GetErrorCount() const { return m_nErrorCount; }
    const char* GetErrorCountText() const { return m_szErrorCount; }
    void SetStatus(int status);
    int GetStatus() const { return m_nStatus; }
    const char* GetStatusText() const { return m_szStatus; }

    void SetRegisteredTime(std::time_t t);
    std::time_t GetRegisteredTime() const { return m_tRegisteredTime; }
    const char* GetRegisteredTimeText() const { return m_szRegisteredTime; }
    void SetUpdateTime(std::time_t t);
    std::time_t GetUpdateTime() const { return m_tUpdateTime; }
    const char* GetUpdateTimeText() const { return m_szUpdateTime; }
    void SetNormalTime(std::time_t t);
    std::time_t GetNormalTime() const { return m_tNormalTime; }
    const char* GetNormalTimeText() const { return m_szNormalTime; }
    void SetReferenceTime(std::time_t t);
    std::time_t GetReferenceTime() const { return m_tReferenceTime; }
    const char* GetReferenceTimeText() const { return m_szReferenceTime; }

    // Genres are 0 (none) to 9; the text counts from 1.
    void SetGenre(int genre);
    int GetGenre() const { return m_nGenre; }
    const char* GetGenreText() const { return m_szGenre; }
    void SetReferenceFlag(int flag);
    int GetReferenceFlag() const { return m_nReferenceFlag; }
    const std::string& GetReferenceFlagText() const { return m_strReferenceFlag; }
    void SetAuthFlag(int flag) { m_nAuthFlag = flag; }
    int GetAuthFlag() const { return m_nAuthFlag; }
    void SetUser(const std::string& user) { m_strUser = user; }
    void SetUser(std::string&& user) { m_strUser = std::move(user); }
    const std::string& GetUser() const { return m_strUser; }
    void SetPassword(const std::string& password) { m_strPassword = password; }
    void SetPassword(std::string&& password) { m_strPassword = std::move(password); }
    const std::string& GetPassword() const { return m_strPassword; }
    void SetEncodingKind(int kind) { m_nEncodingKind = kind; }
    int GetEncodingKind() const { return m_nEncodingKind; }
    // 0 the standard browser, 1 to 5 a program of the settings; others give 0.
    void SetBrowserKind(int kind);
    int GetBrowserKind() const { return m_nBrowserKind; }
    // Which load of "urldb.db" brought the record (0: none); not copied.
    void SetLoadMark(unsigned mark) { m_nLoadMark = mark; }
    unsigned GetLoadMark() const { return m_nLoadMark; }

    // Takes over what a newer record of the same URL knows.
    void Merge(const URLInfo& newer);
    // The keyword in the URL (exactly), or in title, comment or page text
    // (ASCII letters without case).
    BOOL Matches(const std::string& keyword) const;
    BOOL BodyContains(const std::string& keyword) const;
    // The same for a pass over many records that holds the store's texts
    // open (null when no store is open).
    BOOL Matches(const CommonTools::NoCaseWord& keyword, const DBFileControl::TextReader* texts) const;
    BOOL BodyContains(const CommonTools::NoCaseWord& keyword, const DBFileControl::TextReader* texts) const;
    void CountUse();
    void CountError();
    // Bytes the record needs in "urldb.db" (an estimate).
    DWORD GetRecordSize() const;

    static BOOL OpenBodyStore();
    static void CloseBodyStore();
    // Deletes the store's files while the store stays mapped (any thread):
    // the end made from outside the GUI thread, which never frees the
    // store, leaves no "DBFile.dmp" behind, as the store's close does.
    static void RemoveBodyStoreFiles();
    // Called on every tick of the main window's 10-second timer.
    static void CompactBodyStoreIfNeeded();
    static void CompactBodyStore(DWORD limit);
    // The loader's form (see DBFileControl::CollectWhileLoading).
    static void CompactBodyStoreWhileLoading(DWORD limit);
    // The loader's end: the texts it left staged go into the store's file.
    static void WriteStagedBodies();

private:
    // The store links its live records through them (under its lock).
    friend class DBFileControl;

    void StoreHttpBody(std::string_view text, BOOL append, bool growInPlace);

    // What a search over every record reads first (the text's offset and the
    // genre) shares the record's first cache line with its start.
    std::atomic<int> m_nBodyOffset{-1};
    int m_nGenre = 0;
    std::string m_strURL;
    std::string m_strTitle;
    std::string m_strComment;
    std::string m_strHttpHeader;
    std::string m_strHttpBody;  // only while no store is open
    int m_nBodySize = 0;
    char m_szBodySize[12] = "0";
    int m_nReferenceCount = 0;
    int m_nErrorCount = 0;
    int m_nStatus = 0;
    char m_szReferenceCount[12] = "0";
    char m_szErrorCount[12] = "0";
    char m_szStatus[12] = "0";
    std::time_t m_tRegisteredTime = 0;
    std::time_t m_tUpdateTime = 0;
    std::time_t m_tNormalTime = 0;
    std::time_t m_tReferenceTime = 0;
    char m_szRegisteredTime[20] = "";
    char m_szUpdateTime[20] = "";
    char m_szNormalTime[20] = "";
    char m_szReferenceTime[20] = "";
    char m_szGenre[12] = "1";
    int m_nReferenceFlag = 1;
    std::string m_strReferenceFlag = "1";
    int m_nAuthFlag = 0;
    std::string m_strUser;
    std::string m_strPassword;
    int m_nEncodingKind = 0;
    int m_nBrowserKind = 0;
    unsigned m_nLoadMark = 0;
    // The store's list of live records: this record's store (null when it
    // is in none) and its neighbours there; never copied.
    DBFileControl* m_pLiveStore = nullptr;
    URLInfo* m_pPrevLive = nullptr;
    URLInfo* m_pNextLive = nullptr;
};
