#include "DBFileControl.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "CommonTools.h"
#include "Log.h"
#include "URLInfo.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/strformat.h"
#include "platform/window_seams.h"

std::atomic<BOOL> g_bAbnormalState{FALSE};

namespace {

const char kAbnormalStateMessage[] =
    "メモリ確保エラーが発生したので異常状態になっています。\nVanteloを終了させてください。";

// The store failed because its disk is full (or the user's quota used up):
// not a memory error, and the user can mend it.
bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// What the box of the fatal path says: for a full disk, that it is full,
// where, and how much the store asked for in vain.
// The folder takes no new file: its permissions, or a file system mounted
// read-only. The user can mend that too, and it is no memory error.
bool IsFolderUnwritable(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::string FatalNoticeText(int error, std::uint64_t need, const std::string& folder) {
    if (IsFolderUnwritable(error)) {
        return plat::Format(
            "作業フォルダ(%s)に書き込めません。\nページ内容の一時ファイル(DBFile.dmp)を作れません。\n"
            "フォルダに書き込めるようにしてから、\nVanteloを起動し直してください。\nVanteloを終了します。",
            folder.c_str());
    }
    if (!IsDiskFull(error)) return kAbnormalStateMessage;
    const unsigned long megabytes = static_cast<unsigned long>((need + 1048575) / 1048576);
    return plat::Format(
        "ディスクの空きが足りません。\n作業フォルダ(%s)のディスクがいっぱいなので、\n"
        "ページ内容の一時ファイル(DBFile.dmp)を作れません。\n"
        "このディスクに少なくとも%lu MBの空きを作ってから、\nVanteloを起動し直してください。\n"
        "Vanteloを終了します。",
        folder.c_str(), megabytes < 1 ? 1ul : megabytes);
}

// The abnormal state's message box runs on a thread of its own: the store's
// caller may be a worker (which must not wait for the GUI) or the GUI thread
// itself inside the timer (which must not open a modal loop under the
// database lock).
std::mutex g_noticeMutex;
std::condition_variable g_noticeDone;
int g_noticesRunning = 0;

}  // namespace

// Holds the store's lock; on release hands on what the fatal path left to do,
// so that nothing leaves the store while the lock is held.
class DBFileControl::Lock {
public:
    explicit Lock(DBFileControl& store) : m_store(store), m_lock(store.m_mutex) {}
    ~Lock() { DeliverPendingNotice(m_store, m_lock); }

private:
    DBFileControl& m_store;
    std::unique_lock<std::mutex> m_lock;
};

void DBFileControl::DeliverPendingNotice(DBFileControl& store, std::unique_lock<std::mutex>& lock) {
    const int notice = store.m_nFatalNotice;
    store.m_nFatalNotice = 0;
    const std::string text = notice == 2 ? store.m_strFatalText : std::string();
    lock.unlock();
    if (notice != 0) DeliverFatalNotice(notice == 2, text);
}

DBFileControl::DBFileControl()
    : m_strStorePath(CommonTools::GetWorkingPath("DBFile.dmp")),
      m_strSecondPath(CommonTools::GetWorkingPath("DBFile2.dmp")) {}

DBFileControl::~DBFileControl() {
    {
        Lock lock(*this);
        CloseFile();
        m_staged.clear();
        for (URLInfo* record = m_pFirstLive; record; record = record->m_pNextLive) record->m_pLiveStore = nullptr;
        m_pFirstLive = nullptr;
        m_nLiveRecords = 0;
    }
    DeleteFiles();
}

void DBFileControl::DeleteFiles() {
    DWORD attributes = 0;
    if (CommonTools::GetAttributes(m_strStorePath, &attributes)) plat::DeleteFile(m_strStorePath);
    if (CommonTools::GetAttributes(m_strSecondPath, &attributes)) plat::DeleteFile(m_strSecondPath);
}

BOOL DBFileControl::Initialize(DWORD size) {
    Lock lock(*this);
    if (CreateLocked(size)) return TRUE;
    // A working folder that takes no file is told at the start, whether or
    // not a page text comes to need the store: whatever the run does would
    // be lost at its end without a word (no log, no save). Any other failure
    // is left to the first append, which tries again.
    const int error = plat::GetLastError();
    if (IsFolderUnwritable(error)) FatalPathLocked(error, size);
    return FALSE;
}

void DBFileControl::RemoveFiles() {
    Lock lock(*this);
    DeleteFiles();
}

BOOL DBFileControl::Create(DWORD size) {
    Lock lock(*this);
    return CreateLocked(size);
}

BOOL DBFileControl::CreateLocked(DWORD size) {
    // The store is made anew, never through whatever lies at its name: a
    // link planted there would have its target truncated and filled with
    // page texts (some fetched with a site's password).
    plat::DeleteFile(m_strStorePath);
    if (VTLMapFile::Open(m_strStorePath,
                         plat::File::modeCreate | plat::File::modeExclusive | plat::File::modeReadWrite) &&
        VTLMapFile::Attach(m_strStorePath, size)) {
        m_dwHoldCount = 2;
        m_nLastOffset = -1;
        m_dwFlushedLength = 0;
        m_staged.clear();
        return TRUE;
    }
    const int error = plat::GetLastError();
    WriteSystemErrorLog("DBFileControl::Create *ERROR*: CreateFileMapping ");
    plat::SetLastError(error);
    return FALSE;
}

int DBFileControl::Append(const char* bytes, DWORD n) {
    Lock lock(*this);
    return AppendLocked(bytes, n, false);
}

void DBFileControl::WriteStaged() {
    Lock lock(*this);
    WriteStagedLocked();
}

int DBFileControl::AppendLocked(const char* bytes, DWORD n, bool stage) {
    if (n == 0) return -1;
    if (!ExpandLocked(n)) return -1;
    m_dwHoldCount = 2;
    const DWORD offset = GetDataLength();
    if (!PutLocked(bytes, n) || !PutLocked("", 1) || (!stage && !WriteStagedLocked())) {
        if (!IsFileOpen()) return -1;  // the fatal path took the store
        // Half a text must not stay behind as the start of the next one.
        CutDataLocked(offset);
        m_nLastOffset = -1;
        return -1;
    }
    m_dwAppendedBytes += n;
    m_nLastOffset = std::memchr(bytes, '\0', n) ? -1 : static_cast<int>(offset);
    return static_cast<int>(offset);
}

bool DBFileControl::PutLocked(const char* bytes, DWORD n) {
    const DWORD at = GetDataLength();
    // Never up to the last byte of the file, as in the view (the room was
    // made for the bytes and their NUL).
    const std::uint64_t size = GetMapSize() != 0 ? GetMapSize() : GetFileLength();
    if (static_cast<std::uint64_t>(at) + n >= size) return false;
    if (m_staged.capacity() < kStageSize) {
        try {
            m_staged.reserve(kStageSize);
        } catch (const std::bad_alloc&) {
            // No stage to be had: the bytes are written at once.
        }
    }
    if (n > m_staged.capacity() - m_staged.size() && !WriteStagedLocked()) return false;
    if (n <= m_staged.capacity() - m_staged.size()) {
        if (m_staged.empty()) m_dwStagedFrom = at;
        m_staged.append(bytes, n);
    } else if (!WriteBytesLocked(at, bytes, n)) {
        return false;
    }
    SetDataLength(at + n);
    return true;
}

bool DBFileControl::WriteBytesLocked(DWORD offset, const char* bytes, DWORD n) {
    if (VTLMapFile::WriteAt(offset, bytes, n)) return true;
    // The file refused (an I/O error): the view may still take the bytes.
    char* view = VTLMapFile::GetPointer(offset);
    if (!view || static_cast<std::uint64_t>(offset) + n >= GetMapSize()) return false;
    std::memcpy(view, bytes, n);
    return true;
}

bool DBFileControl::WriteStagedLocked() {
    if (m_staged.empty()) return true;
    if (WriteBytesLocked(m_dwStagedFrom, m_staged.data(), static_cast<DWORD>(m_staged.size()))) {
        m_staged.clear();
        return true;
    }
    // Texts the store took are lost: no save may drop them from the file.
    const int error = plat::GetLastError();
    WriteSystemErrorLog("DBFileControl::WriteStaged *ERROR*: WriteFile ");
    FatalPathLocked(error, m_staged.size());
    return false;
}

void DBFileControl::CutDataLocked(DWORD length) {
    if (!m_staged.empty() && length < m_dwStagedFrom + m_staged.size()) {
        if (length > m_dwStagedFrom) {
            m_staged.resize(length - m_dwStagedFrom);
        } else {
            m_staged.clear();  // the file's bytes there are past the data
        }
    }
    SetDataLength(length);
}

char* DBFileControl::GetPointer(DWORD offset) {
    Lock lock(*this);
    m_dwHoldCount = 2;
    if (!WriteStagedLocked()) return nullptr;
    return VTLMapFile::GetPointer(offset);
}

void DBFileControl::Register(URLInfo* record) {
    Lock lock(*this);
    if (record->m_pLiveStore == this) return;
    record->m_pLiveStore = this;
    record->m_pPrevLive = nullptr;
    record->m_pNextLive = m_pFirstLive;
    if (m_pFirstLive) m_pFirstLive->m_pPrevLive = record;
    m_pFirstLive = record;
    ++m_nLiveRecords;
}

void DBFileControl::Unregister(URLInfo* record) {
    Lock lock(*this);
    if (record->m_pLiveStore != this) return;  // made before the store opened
    if (record->m_pPrevLive) {
        record->m_pPrevLive->m_pNextLive = record->m_pNextLive;
    } else {
        m_pFirstLive = record->m_pNextLive;
    }
    if (record->m_pNextLive) record->m_pNextLive->m_pPrevLive = record->m_pPrevLive;
    record->m_pLiveStore = nullptr;
    record->m_pPrevLive = record->m_pNextLive = nullptr;
    --m_nLiveRecords;
}

BOOL DBFileControl::CountDown() {
    Lock lock(*this);
    if (m_dwHoldCount == 0) return FALSE;
    --m_dwHoldCount;
    return m_dwHoldCount == 0 ? TRUE : FALSE;
}

bool DBFileControl::CompactIfOverLocked(DWORD limit) {
    m_dwHoldCount = 0;
    if (m_dwAppendedBytes <= limit / kStepSize * kStepSize) return false;
    GarbageCollectionLocked();
    m_dwAppendedBytes = 0;
    return true;
}

void DBFileControl::Collect(DWORD limit) {
    Lock lock(*this);
    if (!CompactIfOverLocked(limit) && WriteStagedLocked()) Detach();
}

void DBFileControl::CollectWhileLoading(DWORD limit) {
    Lock lock(*this);
    if (!CompactIfOverLocked(limit) && GetDataLength() - std::min(GetDataLength(), m_dwFlushedLength) >= kStepSize) {
        FlushLocked();
    }
}

void DBFileControl::FlushLocked() {
    // The view stays (a shared mapping is in its file without unmapping),
    // so the addresses and the next append need no new mapping.
    if (!WriteStagedLocked()) return;
    ReleaseResidentPages(0, GetMapSize());
    m_dwFlushedLength = GetDataLength();
}

BOOL DBFileControl::ExpandDBFile(DWORD n) {
    Lock lock(*this);
    return ExpandLocked(n);
}

BOOL DBFileControl::ExpandLocked(DWORD n) {
    const std::uint64_t need = static_cast<std::uint64_t>(GetDataLength()) + n + 1;
    const std::uint64_t target = (need / kStepSize + 1) * kStepSize;
    // While mapped, the view covers the whole file (the store alone sizes it).
    const std::uint64_t old = GetMapSize() != 0 ? GetMapSize() : GetFileLength();
    std::uint64_t size;
    if (old > need) {
        if (target >= old) return TRUE;
        size = target;  // larger than it needs to be
    } else {
        size = old + (static_cast<std::uint64_t>(n) / kStepSize + 1) * kStepSize;
    }
    if (size > 0xFFFFFFFFu - kStepSize) {
        // Offsets are 32-bit: a store this large cannot take the text.
        WriteLog(1, "DBFileControl::ExpandDBFile : マップファイルが大きすぎます。[%u] + [%u]",
                 static_cast<unsigned>(old), static_cast<unsigned>(n));
        return FALSE;
    }
    m_dwHoldCount = 2;
    // Resized in place: the used bytes and every offset stay where they are.
    // Without a file (after a failed start or the fatal path) a new one is
    // made.
    const bool growing = IsFileOpen();
    const BOOL ok = growing ? ResizeMapping(static_cast<DWORD>(size)) : CreateLocked(static_cast<DWORD>(size));
    const int error = plat::GetLastError();
    if (ok) {
        WriteLog(3, "DBFileControl::ExpandDBFile : マップファイルの拡張を行いました。[%d] → [%d]",
                 static_cast<int>(old), static_cast<int>(size));
        return TRUE;
    }
    WriteLog(3,
             "DBFileControl::ExpandDBFile : マップファイルの拡張に失敗しました。Vanteloを終了させます。Create Error "
             "[%d] → [%d]",
             static_cast<int>(old), static_cast<int>(size));
    FatalPathLocked(error, growing ? size - old : size);
    return FALSE;
}

BOOL DBFileControl::GarbegeCollection() {
    Lock lock(*this);
    return GarbageCollectionLocked();
}

BOOL DBFileControl::GarbageCollectionLocked() {
    struct Entry {
        int offset;
        URLInfo* record;
    };
    std::vector<Entry> entries;
    try {
        entries.reserve(m_nLiveRecords);
        for (URLInfo* record = m_pFirstLive; record; record = record->m_pNextLive) {
            const int offset = record->GetBodyOffset();
            if (offset != -1) entries.push_back({offset, record});
        }
    } catch (const std::bad_alloc&) {
        plat::SetLastError(ENOMEM);
        WriteSystemErrorLog("DBFileControl::GarbegeCollection *ERROR*: 仮想メモリの確保に失敗しました。 ");
        return FALSE;
    }
    m_dwHoldCount = 2;
    if (entries.empty()) return FALSE;
    if (!WriteStagedLocked()) return FALSE;
    char* view = VTLMapFile::GetPointer(0);
    if (!view) return FALSE;  // logged by the mapping; the file is as it was

    // Texts move down in ascending order of their offsets, so that no text is
    // overwritten before it has moved. The length of a text is found by its
    // NUL within the stored data: the body size of a record may be damaged.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    const DWORD used = GetDataLength();
    DWORD pos = 0;
    DWORD prevStart = 0, prevEnd = 0, prevNew = 0;
    bool havePrev = false;
    for (const Entry& e : entries) {
        const DWORD from = static_cast<DWORD>(e.offset);
        if (e.offset < 0 || from >= used) {
            e.record->SetBodyOffset(-1);  // points at nothing stored
            continue;
        }
        if (havePrev && from < prevEnd) {
            // Shares the text before (the same offset, or a tail of it).
            e.record->SetBodyOffset(static_cast<int>(prevNew + (from - prevStart)));
            continue;
        }
        const DWORD length = static_cast<DWORD>(::strnlen(view + from, used - from));
        std::memmove(view + pos, view + from, length);
        view[pos + length] = '\0';  // pos + length <= used < the mapped size
        e.record->SetBodyOffset(static_cast<int>(pos));
        havePrev = true;
        prevStart = from;
        prevEnd = from + length + 1;
        prevNew = pos;
        pos += length + 1;
    }
    if (pos == 0) return FALSE;

    SetDataLength(pos);
    m_nLastOffset = -1;
    const DWORD old = GetFileLength();
    const DWORD size = (pos / kStepSize + 1) * kStepSize;
    // The freed bytes that stay in the file read as zero again, as in a file
    // made anew.
    const DWORD keep = std::min(used, size);
    if (keep > pos) std::memset(view + pos, 0, keep - pos);
    if (size == old || ResizeMapping(size)) {
        WriteLog(3, "DBFileControl::GarbegeCollection : マップファイルの最適化を行いました．[%d] → [%d]",
                 static_cast<int>(old), static_cast<int>(GetFileLength()));
        return TRUE;
    }
    const int error = plat::GetLastError();
    WriteSystemErrorLog("DBFileControl::GarbegeCollection *ERROR*: 仮想メモリの確保に失敗しました。Vanteloを終了させます。");
    FatalPathLocked(error, size > old ? size - old : size);
    return FALSE;
}

void DBFileControl::FatalPathLocked(int error, std::uint64_t need) {
    // The box is shown once per run; every failure tells the main window.
    const bool first = !g_bAbnormalState.exchange(TRUE);
    if (first) m_strFatalText = FatalNoticeText(error, need, plat::DirName(m_strStorePath));
    for (URLInfo* record = m_pFirstLive; record; record = record->m_pNextLive) record->SetBodyOffset(-1);
    m_nLastOffset = -1;
    // Whatever is left of the file holds no live text any more.
    m_staged.clear();
    CloseFile();
    if (first || m_nFatalNotice == 0) m_nFatalNotice = first ? 2 : 1;
}

void DBFileControl::DeliverFatalNotice(bool showBox, const std::string& text) {
    if (!showBox) {
        plat::PostToMainWindow(WM_QUERYENDSESSION, 0, 0);
        return;
    }
    // What the user is told, in the log beside the system's error.
    WriteLog(1, "DBFileControl::DeliverFatalNotice %s", text.c_str());
    {
        std::lock_guard<std::mutex> lock(g_noticeMutex);
        ++g_noticesRunning;
    }
    auto notice = [text] {
        plat::AppMessageBox(text, MB_OK);
        plat::PostToMainWindow(WM_QUERYENDSESSION, 0, 0);
        std::lock_guard<std::mutex> lock(g_noticeMutex);
        --g_noticesRunning;
        g_noticeDone.notify_all();
    };
    try {
        std::thread(notice).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the main window must still learn of it.
        plat::PostToMainWindow(WM_QUERYENDSESSION, 0, 0);
        std::lock_guard<std::mutex> lock(g_noticeMutex);
        --g_noticesRunning;
        g_noticeDone.notify_all();
    }
}

void DBFileControl::WaitForFatalNotice() {
    std::unique_lock<std::mutex> lock(g_noticeMutex);
    g_noticeDone.wait(lock, [] { return g_noticesRunning == 0; });
}

std::string DBFileControl::GetText(int offset) {
    Lock lock(*this);
    return TextAtLocked(offset);
}

std::string DBFileControl::GetRecordText(const URLInfo* record) {
    Lock lock(*this);
    return TextAtLocked(record->GetBodyOffset());
}

std::string DBFileControl::TextAtLocked(int offset) {
    m_dwHoldCount = 2;
    if (!WriteStagedLocked()) return std::string();
    const DWORD used = GetDataLength();
    if (offset < 0 || static_cast<DWORD>(offset) >= used) return std::string();
    const char* p = VTLMapFile::GetPointer(static_cast<DWORD>(offset));
    if (!p) return std::string();
    return std::string(p, ::strnlen(p, used - static_cast<DWORD>(offset)));
}

DBFileControl::TextReader::TextReader(DBFileControl& store) : m_store(store), m_lock(store.m_mutex) {
    store.m_dwHoldCount = 2;
    if (!store.WriteStagedLocked()) return;
    m_used = store.GetDataLength();
    if (m_used > 0) m_view = store.VTLMapFile::GetPointer(0);
}

DBFileControl::TextReader::~TextReader() { DeliverPendingNotice(m_store, m_lock); }

const char* DBFileControl::TextReader::Text(const URLInfo* record, std::size_t* limit) const {
    return Text(record->GetBodyOffset(), limit);
}

int DBFileControl::StoreText(URLInfo* record, std::string_view text, BOOL append, DWORD* length, bool growInPlace) {
    Lock lock(*this);
    m_dwHoldCount = 2;
    const int current = record->GetBodyOffset();
    if (growInPlace && append && current != -1 && current == m_nLastOffset && !text.empty()) {
        // The last text stored, whole up to its NUL (a loader appending its
        // lines): it grows in place instead of being copied again. Making
        // room keeps every offset.
        const DWORD used = GetDataLength();
        if (text.size() < 0xFFFFFFFFu - used && ExpandLocked(static_cast<DWORD>(text.size()))) {
            CutDataLocked(used - 1);  // over the NUL
            if (PutLocked(text.data(), static_cast<DWORD>(text.size())) && PutLocked("", 1)) {
                m_dwAppendedBytes += static_cast<DWORD>(text.size());
                if (std::memchr(text.data(), '\0', text.size())) m_nLastOffset = -1;
                *length = used - 1 - static_cast<DWORD>(current) + static_cast<DWORD>(text.size());
                return current;
            }
            if (IsFileOpen()) {
                // The NUL goes back where it was.
                CutDataLocked(used - 1);
                PutLocked("", 1);
            }
        }
        if (record->GetBodyOffset() != current) return -1;  // the fatal path took it
    }
    int offset;
    if (append && current != -1) {
        // The current text is copied out first: making room moves the view.
        std::string whole = TextAtLocked(current);
        whole.append(text.data(), text.size());
        *length = static_cast<DWORD>(whole.size());
        offset = AppendLocked(whole.data(), static_cast<DWORD>(whole.size()), growInPlace);
    } else {
        *length = static_cast<DWORD>(text.size());
        offset = AppendLocked(text.data(), static_cast<DWORD>(text.size()), growInPlace);
    }
    record->SetBodyOffset(offset);
    return offset;
}

DWORD DBFileControl::GetHoldCount() {
    Lock lock(*this);
    return m_dwHoldCount;
}

DWORD DBFileControl::GetAppendedBytes() {
    Lock lock(*this);
    return m_dwAppendedBytes;
}

std::size_t DBFileControl::GetLiveRecordCount() {
    Lock lock(*this);
    return m_nLiveRecords;
}
