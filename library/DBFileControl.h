// The page-text store: every record's page text in one memory-mapped file,
// "DBFile.dmp" in the working folder, appended back to back (each text ends
// in a NUL) and addressed by byte offset. Replaced texts stay behind as
// garbage until a compaction moves the live ones down. The file grows and
// shrinks in steps of 3 MB; it is made anew at each start and deleted at exit.
// Texts are written through the file, not copied into the view (a fresh page
// of a view costs a fault each); the loader's texts are staged in memory and
// written in large blocks, and every reader writes the stage first.
//
// Threads: one leaf lock guards the file, the counters and the set of live
// records; nothing but the log is called under it. Records read their texts
// through GetText (a copy taken under the lock), because growth and
// compaction move the view at any time on another thread (the timer upkeep).
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "VTLMapFile.h"
#include "platform/types.h"

class URLInfo;

// Set once, never cleared, when the store could not re-create its file: the
// loader stops, start-up ends the program and no exit path saves anything.
extern std::atomic<BOOL> g_bAbnormalState;

class DBFileControl : public VTLMapFile {
public:
    static constexpr DWORD kStepSize = 3145728;  // 3 MB: growth and compaction steps

    DBFileControl();
    ~DBFileControl() override;

    // Creates the store at the start. A working folder that takes no file
    // (its permissions, a read-only file system) is the fatal path at once,
    // told as such; other failures leave the store without a file until its
    // first append.
    BOOL Initialize(DWORD size);
    // Deletes the store's files, the view and the descriptor staying as they
    // are (the end made from outside the GUI thread; the process ends next).
    void RemoveFiles();
    // Empties (or creates) the store file and maps it with size bytes.
    BOOL Create(DWORD size);
    // Stores a text and its NUL; the offset, or -1 (empty text, or no room
    // could be made). bytes must not point into the store itself.
    int Append(const char* bytes, DWORD n);
    // Writes the texts that the loader's appends left staged into the file
    // (at the loader's end; every reader of the store does it first anyway).
    void WriteStaged();
    // The address of offset in the view; valid only until the next flush,
    // growth or compaction, which another thread may run at any time. Code
    // that may race with the timer upkeep uses GetText instead.
    char* GetPointer(DWORD offset);

    void Register(URLInfo* record);
    void Unregister(URLInfo* record);

    // The timer's count-down: TRUE when the hold count reaches 0 on this call.
    BOOL CountDown();
    // Compaction when more than limit (rounded down to 3 MB) was appended since
    // the last one, otherwise a flush (the view is unmapped).
    void Collect(DWORD limit);
    // The loader's form, called after every page text it stores: the same
    // compaction, but a flush only once 3 MB were stored since the last one,
    // and one that keeps the view (a shared mapping is in its file without
    // unmapping) while the system takes back the memory of its pages. So a
    // large file loads in linear time and bounded memory.
    void CollectWhileLoading(DWORD limit);
    // Makes room for a text of n bytes and its NUL.
    BOOL ExpandDBFile(DWORD n);
    // Moves the live texts down to the start of the file and cuts it to the
    // next 3 MB step; FALSE when nothing was stored or memory ran out.
    BOOL GarbegeCollection();

    // A copy of the text at offset, up to its NUL and never past the stored
    // data; "" for -1 or an offset outside the data.
    std::string GetText(int offset);
    // The same for the record's text; its offset is read under the lock, as a
    // compaction may move the text between reading the offset and the copy.
    std::string GetRecordText(const URLInfo* record);
    // Stores the record's new text: text itself, or (append) the record's
    // current text followed by text. Sets the record's offset and returns it
    // (-1 when the store refused); *length gets the new text's length.
    // With growInPlace (the loader's appends), a text that is the last one
    // stored grows where it is instead of being stored again, and the bytes
    // stay staged until the stage is full or a reader needs them.
    int StoreText(URLInfo* record, std::string_view text, BOOL append, DWORD* length, bool growInPlace = false);

    // Holds the store's lock while one pass over many records (a search)
    // reads their texts in place, without copies: the view cannot move
    // meanwhile. Nothing else of the store may be called while it lives.
    class TextReader {
    public:
        explicit TextReader(DBFileControl& store);
        ~TextReader();
        TextReader(const TextReader&) = delete;
        TextReader& operator=(const TextReader&) = delete;
        // The record's text and everything stored after it (*limit bytes):
        // the text ends at its first NUL. Null when it has none.
        const char* Text(const URLInfo* record, std::size_t* limit) const;
        // The same for a record's GetBodyOffset.
        const char* Text(int offset, std::size_t* limit) const {
            if (!m_view || offset < 0 || static_cast<DWORD>(offset) >= m_used) return nullptr;
            *limit = m_used - static_cast<DWORD>(offset);
            return m_view + offset;
        }
        // Reads the bytes that begin the text at offset (a record's
        // GetBodyOffset): a pass that reaches many texts this way first, with
        // nothing depending on the loads, has them at hand when it scans
        // them. The value means nothing; the caller only keeps it alive.
        unsigned char Touch(int offset) const {
            if (!m_view || offset < 0 || static_cast<DWORD>(offset) >= m_used) return 0;
            const DWORD second = std::min<DWORD>(static_cast<DWORD>(offset) + 31, m_used - 1);
            return static_cast<unsigned char>(m_view[offset] | m_view[second]);
        }

    private:
        DBFileControl& m_store;
        std::unique_lock<std::mutex> m_lock;
        const char* m_view = nullptr;
        DWORD m_used = 0;
    };

    DWORD GetHoldCount();
    DWORD GetAppendedBytes();
    std::size_t GetLiveRecordCount();
    const std::string& GetStorePath() const { return m_strStorePath; }

    // Waits until the message box of the abnormal state, handed to its own
    // thread, has been answered and its WM_QUERYENDSESSION posted (tests and
    // shut-down).
    static void WaitForFatalNotice();

private:
    class Lock;

    // The stage holds at most this much; a larger text is written at once.
    static constexpr std::size_t kStageSize = 1 << 20;

    BOOL CreateLocked(DWORD size);
    std::string TextAtLocked(int offset);
    // stage: the bytes may stay staged (the loader's appends).
    int AppendLocked(const char* bytes, DWORD n, bool stage);
    // Puts n bytes at the end of the data, within the room made for them:
    // into the stage, or (a text larger than the stage) into the file.
    // false when they could not be written (the data is as it was) or the
    // stage could not (the fatal path ran).
    bool PutLocked(const char* bytes, DWORD n);
    // Writes the stage into the file; false (after the fatal path: the
    // texts it held are lost) when neither the file nor the view takes it.
    bool WriteStagedLocked();
    bool WriteBytesLocked(DWORD offset, const char* bytes, DWORD n);
    // Cuts the data (and the stage with it) to length bytes.
    void CutDataLocked(DWORD length);
    // Deletes the store's files (the store's path and the compaction's).
    void DeleteFiles();
    // Delivers what the fatal path left to do; the lock must be released.
    static void DeliverPendingNotice(DBFileControl& store, std::unique_lock<std::mutex>& lock);
    void FlushLocked();
    // The compaction of Collect when more than limit was appended.
    bool CompactIfOverLocked(DWORD limit);
    BOOL ExpandLocked(DWORD n);
    BOOL GarbageCollectionLocked();
    // error: the system's error of the failure (a full disk is told as
    // such); need: the bytes the failed step asked the disk for.
    void FatalPathLocked(int error, std::uint64_t need);
    // Run after the lock is released.
    static void DeliverFatalNotice(bool showBox, const std::string& text);

    std::string m_strStorePath;
    std::string m_strSecondPath;
    std::mutex m_mutex;
    DWORD m_dwHoldCount = 0;
    DWORD m_dwAppendedBytes = 0;
    DWORD m_dwFlushedLength = 0;  // the data length at the last flush
    // The offset of the last text appended while it is the last one in the
    // data and holds no NUL (it may then grow in place); else -1.
    int m_nLastOffset = -1;
    // The data from m_dwStagedFrom to its length, not yet in the file.
    std::string m_staged;
    DWORD m_dwStagedFrom = 0;
    // The live records, linked through themselves (no allocation per record).
    URLInfo* m_pFirstLive = nullptr;
    std::size_t m_nLiveRecords = 0;
    // What the fatal path left to do once the lock is released: 0 nothing,
    // 1 post WM_QUERYENDSESSION, 2 show the box first.
    int m_nFatalNotice = 0;
    // The box's text, made by the first failure.
    std::string m_strFatalText;
};
