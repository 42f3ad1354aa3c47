/*
 * Keeps one URL record whose numbers and times each carry a display text, rewritten by their
 * setters. The page text goes through StoreHttpBody and GetHttpBody: with no page-text store open,
 * the record holds the text in m_strHttpBody; otherwise the store holds it and the record keeps
 * only an offset. Init registers the record with the open store and the destructor unregisters it,
 * so a record made while no store is open never joins its live list. Keyword tests look in the
 * page text first, then in the URL, title and comment. The static functions open, close and
 * compact the one shared store, and creating, freeing and file removal are serialised by one
 * mutex.
 */
#include "URLInfo.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "CommonTools.h"
#include "DBFileControl.h"
#include "Log.h"
#include "platform/clock.h"
#include "platform/codepage.h"

DBFileControl* URLInfo::m_pDBFileControl = nullptr;
BOOL URLInfo::m_bUseDBFile = FALSE;

namespace {

// This is 3 MiB (3 × 1024 × 1024 bytes), the size the store is initialised with.
const DWORD kInitialStoreSize = 3145728;

// "%d" (every int fits in 11 bytes and the NUL).
void FormatNumber(char (&out)[12], int value) {
    // The write stops one byte short of the array, so the NUL always fits. INT_MIN, "-2147483648",
    // uses all 11 bytes.
    const std::to_chars_result end = std::to_chars(out, out + sizeof out - 1, value);
    *end.ptr = '\0';
}

// Writes value as exactly two digits with no NUL. Value must be 0 to 99, which FormatTime's range
// test ensures.
void PutTwoDigits(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// Counts come from "urldb.db", where a damaged number is read as INT_MAX:
// counting on stops there instead of wrapping to a negative count.
int CountedOn(int count) { return count < INT_MAX ? count + 1 : INT_MAX; }

// "%04d/%02d/%02d %02d:%02d:%02d", cut to 19 bytes.
void FormatTime(char (&out)[20], std::time_t t) {
    // The fast path writes fixed positions: year at 0–3, month at 5–6, day at 8–9, hour at 11–12,
    // minute at 14–15 and second at 17–18, with the NUL at 19.
    const std::tm local = plat::LocalTime(t);
    const int year = local.tm_year + 1900;
    if (year >= 0 && year <= 9999 && local.tm_mon >= 0 && local.tm_mon < 12 && local.tm_mday >= 0 &&
        local.tm_mday < 100 && local.tm_hour >= 0 && local.tm_hour < 100 && local.tm_min >= 0 && local.tm_min < 100 &&
        local.tm_sec >= 0 && local.tm_sec < 100) {
        // year / 100 and year % 100 give the leading and trailing pairs; for example, year 987 is
        // written "09" then "87".
        PutTwoDigits(out, year / 100);
        PutTwoDigits(out + 2, year % 100);
        out[4] = '/';
        PutTwoDigits(out + 5, local.tm_mon + 1);
        out[7] = '/';
        PutTwoDigits(out + 8, local.tm_mday);
        out[10] = ' ';
        PutTwoDigits(out + 11, local.tm_hour);
        out[13] = ':';
        PutTwoDigits(out + 14, local.tm_min);
        out[16] = ':';
        PutTwoDigits(out + 17, local.tm_sec);
        out[19] = '\0';
        return;
    }
    // Fields outside the two-digit ranges, such as a year above 9999, go through snprintf instead.
    // The text is then cut to 19 characters, so it still fits the array.
    char text[80];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::snprintf(out, sizeof out, "%.19s", text);
}

std::string CutTo64(const std::string& text) { return plat::CutSjis(text, 64); }

}  // namespace

URLInfo::URLInfo() { Init(); }

URLInfo::URLInfo(const std::string& url) {
    Init();
    SetURL(url);
}

URLInfo::URLInfo(const URLInfo& other) {
    Init();
    Copy(other);
}

// Assignment does not call Init, so the record's registration with the store stays as its
// constructor left it.
URLInfo& URLInfo::operator=(const URLInfo& other) {
    if (this != &other) Copy(other);
    return *this;
}

// Unregisters from whatever store is open now; a record destroyed after CloseBodyStore touches no
// store.
URLInfo::~URLInfo() {
    if (m_pDBFileControl) m_pDBFileControl->Unregister(this);
}

void URLInfo::Init() {
    // Registration happens only when a store is open.
    if (m_pDBFileControl) m_pDBFileControl->Register(this);
    m_strURL.clear();
    m_strHttpHeader.clear();
    m_strHttpBody.clear();
    m_strTitle.clear();
    m_strComment.clear();
    SetBodySize(0);
    // An offset of -1 marks a record with no text in the store.
    SetBodyOffset(-1);
    SetReferenceCount(0);
    SetErrorCount(0);
    SetStatus(0);
    // One reading of the clock, formatted once: the four times are equal.
    const std::time_t now = plat::NowSeconds();
    SetRegisteredTime(now);
    m_tUpdateTime = m_tNormalTime = m_tReferenceTime = now;
    // The three texts are copied from the one made by SetRegisteredTime, since all four arrays are
    // 20 bytes long.
    std::memcpy(m_szUpdateTime, m_szRegisteredTime, sizeof m_szUpdateTime);
    std::memcpy(m_szNormalTime, m_szRegisteredTime, sizeof m_szNormalTime);
    std::memcpy(m_szReferenceTime, m_szRegisteredTime, sizeof m_szReferenceTime);
    SetReferenceFlag(1);
    SetAuthFlag(0);
    m_strUser.clear();
    m_strPassword.clear();
    SetEncodingKind(0);
    SetBrowserKind(0);
    SetGenre(0);
}

void URLInfo::Copy(const URLInfo& other) {
    SetURL(other.GetURL());
    SetTitle(other.GetTitle());
    SetComment(other.GetComment());
    SetHttpHeader(other.GetHttpHeader());
    // Other's text is fetched as a copy, then stored as this record's own text, replacing any text
    // it had.
    const std::string body = other.GetHttpBody();
    if (!body.empty()) {
        SetHttpBody(body, FALSE);
    } else if (GetBodyOffset() != -1 || !m_strHttpBody.empty()) {
        // An empty text is no text; nothing to store (nor to log as a failure).
        SetBodyOffset(-1);
        m_strHttpBody.clear();
        SetBodySize(0);
    } else {
        SetBodySize(0);
    }
    SetReferenceCount(other.GetReferenceCount());
    SetErrorCount(other.GetErrorCount());
    SetStatus(other.GetStatus());
    SetRegisteredTime(other.GetRegisteredTime());
    SetUpdateTime(other.GetUpdateTime());
    SetNormalTime(other.GetNormalTime());
    SetReferenceTime(other.GetReferenceTime());
    SetReferenceFlag(other.GetReferenceFlag());
    SetAuthFlag(other.GetAuthFlag());
    SetUser(other.GetUser());
    SetPassword(other.GetPassword());
    SetEncodingKind(other.GetEncodingKind());
    SetBrowserKind(other.GetBrowserKind());
    SetGenre(other.GetGenre());
}

void URLInfo::SetTitle(const std::string& title) { m_strTitle = CutTo64(title); }

void URLInfo::SetComment(const std::string& comment) { m_strComment = CutTo64(comment); }

void URLInfo::SetHttpBody(std::string_view text, BOOL append) { StoreHttpBody(text, append, false); }

void URLInfo::AppendLoadedHttpBody(std::string_view text) { StoreHttpBody(text, TRUE, true); }

void URLInfo::StoreHttpBody(std::string_view text, BOOL append, bool growInPlace) {
    if (!m_pDBFileControl) {
        if (append) {
            m_strHttpBody.append(text.data(), text.size());
        } else {
            m_strHttpBody.assign(text.data(), text.size());
        }
        SetBodySize(static_cast<int>(m_strHttpBody.size()));
        return;
    }
    DWORD length = 0;
    // StoreText returns -1 on failure; otherwise it reports the stored size through length. A
    // failure leaves the size at 0.
    if (m_pDBFileControl->StoreText(this, text, append, &length, growInPlace) == -1) {
        WriteLog(1, "URLInfo::SetHttpBody Mapのコピーに失敗したらしい。(%s)", std::string(text).c_str());
        SetBodySize(0);
    } else {
        SetBodySize(static_cast<int>(length));
    }
}

std::string URLInfo::GetHttpBody() const {
    // Without a store, the in-record text is returned by value.
    if (!m_pDBFileControl) return m_strHttpBody;
    return m_pDBFileControl->GetRecordText(this);
}

void URLInfo::SetBodySize(int size) {
    m_nBodySize = size;
    FormatNumber(m_szBodySize, size);
}

void URLInfo::SetReferenceCount(int count) {
    m_nReferenceCount = count;
    FormatNumber(m_szReferenceCount, count);
}

void URLInfo::SetErrorCount(int count) {
    m_nErrorCount = count;
    FormatNumber(m_szErrorCount, count);
}

void URLInfo::SetStatus(int status) {
    m_nStatus = status;
    FormatNumber(m_szStatus, status);
}

void URLInfo::SetRegisteredTime(std::time_t t) {
    m_tRegisteredTime = t;
    FormatTime(m_szRegisteredTime, t);
}

void URLInfo::SetUpdateTime(std::time_t t) {
    m_tUpdateTime = t;
    FormatTime(m_szUpdateTime, t);
}

void URLInfo::SetNormalTime(std::time_t t) {
    m_tNormalTime = t;
    FormatTime(m_szNormalTime, t);
}

void URLInfo::SetReferenceTime(std::time_t t) {
    m_tReferenceTime = t;
    FormatTime(m_szReferenceTime, t);
}

void URLInfo::SetGenre(int genre) {
    m_nGenre = genre;
    // Wide, so that a damaged genre of INT_MAX cannot overflow; the text fits.
    const std::to_chars_result end =
        std::to_chars(m_szGenre, m_szGenre + sizeof m_szGenre - 1, static_cast<long long>(genre) + 1);
    *end.ptr = '\0';
}

void URLInfo::SetReferenceFlag(int flag) {
    m_nReferenceFlag = flag;
    char text[12];
    // The flag's text is kept in a std::string rather than a char array.
    FormatNumber(text, flag);
    m_strReferenceFlag = text;
}

void URLInfo::SetBrowserKind(int kind) { m_nBrowserKind = (kind >= 0 && kind <= 5) ? kind : 0; }

void URLInfo::Merge(const URLInfo& newer) {
    // The URL and update time are always taken. The header is taken only when non-empty, and the
    // status only when non-zero.
    SetURL(newer.GetURL());
    SetUpdateTime(newer.GetUpdateTime());
    if (!newer.GetHttpHeader().empty()) SetHttpHeader(newer.GetHttpHeader());
    if (newer.GetStatus() != 0) SetStatus(newer.GetStatus());
    // For example, a newer record with status 200 replaces the page text and normal time and
    // counts a use. One with 404 keeps the old text and counts an error, and one with status 0
    // changes neither count.
    if (newer.GetStatus() == 200) {
        const std::string& title = newer.GetTitle();
        // The title is taken only when it contains "Bookmark"; for any other title the old one
        // stays.
        if (!title.empty() && title.find("Bookmark") != std::string::npos) SetTitle(title);
        SetHttpBody(newer.GetHttpBody(), FALSE);
        SetNormalTime(newer.GetNormalTime());
        CountUse();
    } else if (newer.GetStatus() != 0) {
        // A newer record that was never collected (status 0: a URL registered
        // again) says nothing about an error.
        CountError();
    }
    // Genre 0 means "none given", not "take away the genre".
    if (newer.GetGenre() > 0) SetGenre(newer.GetGenre());
}

BOOL URLInfo::Matches(const std::string& keyword) const {
    // A single-record test opens its own TextReader. For a pass over many records, the overload
    // that takes a reader avoids opening one per record.
    const CommonTools::NoCaseWord word(keyword);
    if (!m_pDBFileControl) return Matches(word, nullptr);
    const DBFileControl::TextReader texts(*m_pDBFileControl);
    return Matches(word, &texts);
}

BOOL URLInfo::BodyContains(const std::string& keyword) const {
    const CommonTools::NoCaseWord word(keyword);
    if (!m_pDBFileControl) return BodyContains(word, nullptr);
    const DBFileControl::TextReader texts(*m_pDBFileControl);
    return BodyContains(word, &texts);
}

BOOL URLInfo::Matches(const CommonTools::NoCaseWord& keyword, const DBFileControl::TextReader* texts) const {
    // The page text first: a word that most pages hold is settled there,
    // without reaching the URL's and title's memory at all.
    if (BodyContains(keyword, texts)) return TRUE;
    // The URL test is a plain, case-sensitive find of the word, while the title and comment use
    // the case-free matcher.
    if (m_strURL.find(keyword.Word()) != std::string::npos) return TRUE;
    if (keyword.Find(m_strTitle.data(), m_strTitle.size(), false) >= 0) return TRUE;
    return keyword.Find(m_strComment.data(), m_strComment.size(), false) >= 0 ? TRUE : FALSE;
}

BOOL URLInfo::BodyContains(const CommonTools::NoCaseWord& keyword, const DBFileControl::TextReader* texts) const {
    if (!texts) return keyword.Find(m_strHttpBody.data(), m_strHttpBody.size(), false) >= 0 ? TRUE : FALSE;
    std::size_t limit = 0;
    // Text gives the text at this record's offset, with its length in limit. A null text counts as
    // no match.
    const char* text = texts->Text(GetBodyOffset(), &limit);
    return text && keyword.Find(text, limit, true) >= 0 ? TRUE : FALSE;
}

void URLInfo::CountUse() {
    // Both the count and the reference time change, so both display texts are rewritten.
    SetReferenceCount(CountedOn(m_nReferenceCount));
    SetReferenceTime(plat::NowSeconds());
}

void URLInfo::CountError() { SetErrorCount(CountedOn(m_nErrorCount)); }

DWORD URLInfo::GetRecordSize() const {
    // Adds the four strings, a fixed 132 bytes and the body size. For example, a URL of 30, a
    // title of 20, no comment, a header of 200 and a body of 5,000 give 5,382.
    return static_cast<DWORD>(m_strURL.size() + m_strTitle.size() + m_strComment.size() + m_strHttpHeader.size()) +
           132 + static_cast<DWORD>(m_nBodySize);
}

namespace {
// Held while the store is made or freed, and while RemoveBodyStoreFiles
// (another thread) looks at it; a leaf above the store's own lock.
std::mutex g_storeLifeMutex;
}  // namespace

BOOL URLInfo::OpenBodyStore() {
    std::lock_guard<std::mutex> life(g_storeLifeMutex);
    // Returns FALSE when the store is not wanted or is already open, so a second call creates no
    // second store.
    if (!m_bUseDBFile || m_pDBFileControl) return FALSE;
    m_pDBFileControl = new DBFileControl();
    // A store without a file still works: its first append makes one.
    m_pDBFileControl->Initialize(kInitialStoreSize);
    return TRUE;
}

void URLInfo::CloseBodyStore() {
    std::lock_guard<std::mutex> life(g_storeLifeMutex);
    // Freeing under the mutex keeps RemoveBodyStoreFiles from reaching a store that is being
    // deleted.
    delete m_pDBFileControl;
    m_pDBFileControl = nullptr;
}

void URLInfo::RemoveBodyStoreFiles() {
    std::lock_guard<std::mutex> life(g_storeLifeMutex);
    if (m_pDBFileControl) m_pDBFileControl->RemoveFiles();
}

void URLInfo::CompactBodyStoreIfNeeded() {
    // Collect(1) runs only on ticks where CountDown reports true.
    if (m_pDBFileControl && m_pDBFileControl->CountDown()) m_pDBFileControl->Collect(1);
}

void URLInfo::CompactBodyStore(DWORD limit) {
    if (m_pDBFileControl) m_pDBFileControl->Collect(limit);
}

void URLInfo::CompactBodyStoreWhileLoading(DWORD limit) {
    if (m_pDBFileControl) m_pDBFileControl->CollectWhileLoading(limit);
}

void URLInfo::WriteStagedBodies() {
    if (m_pDBFileControl) m_pDBFileControl->WriteStaged();
}
