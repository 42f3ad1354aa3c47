#include "FavoritesFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "CommonTools.h"
#include "DBFileControl.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "Secret.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "VTLMapFile.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/window_seams.h"

namespace {

constexpr DWORD kMinimumCompactLimit = 3145728;  // the store's 3 MB step
constexpr std::size_t kWriteChunk = 1 << 20;
constexpr std::int64_t kWritebackStep = 8 << 20;

// Lines of the file, read in chunks into one buffer (never the whole file
// into memory). A line ends at LF, and a CR before the LF is dropped with it;
// a NUL byte ends the line and the file, as it always did, but is reported,
// since the next save would make the cut permanent. A line stays valid until
// the next call.
class LineReader {
public:
    LineReader(const VTLMapFile& file, std::uint64_t length) : m_file(file), m_length(length) {}

    bool Next(std::string_view& line) {
        if (m_stopped) return false;
        for (;;) {
            const char* start = m_buffer.get() + m_pos;
            const std::size_t available = m_filled - m_pos;
            const void* lf = available ? std::memchr(start, '\n', available) : nullptr;
            if (!lf && !m_atEnd) {
                Refill();
                continue;
            }
            if (available == 0) return false;
            const std::size_t lineEnd = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
            std::size_t end = lineEnd;
            if (m_nul != kNone && m_nul < m_pos + lineEnd) {
                end = m_nul - m_pos;
                m_stopped = true;
                m_nulFound = true;
            }
            // A line the end of the data cuts before its line end: every line
            // a save writes has one.
            m_cutLine = (m_stopped || !lf) && end > 0;
            if (!m_stopped && end > 0 && start[end - 1] == '\r') --end;
            line = std::string_view(start, end);
            m_pos += lineEnd + (lf ? 1 : 0);
            ++m_lineNumber;
            return true;
        }
    }
    bool NulFound() const { return m_nulFound; }
    bool ReadFailed() const { return m_readFailed; }
    // The last line given had no line end (the file, or a NUL, cut it).
    bool LastLineCut() const { return m_cutLine; }
    long LineNumber() const { return m_lineNumber; }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Keeps the unfinished line, makes room (a line longer than the buffer
    // doubles it) and reads the next chunk.
    void Refill() {
        const std::size_t kept = m_filled - m_pos;
        if (m_size < kChunk || m_size - kept < kChunk / 2) {
            // Not zeroed first: the read fills what is used.
            const std::size_t size = m_size < kChunk ? kChunk : m_size * 2;
            std::unique_ptr<char[]> larger(new char[size]);
            if (kept > 0) std::memcpy(larger.get(), m_buffer.get() + m_pos, kept);
            m_buffer = std::move(larger);
            m_size = size;
        } else if (m_pos > 0 && kept > 0) {
            std::memmove(m_buffer.get(), m_buffer.get() + m_pos, kept);
        }
        if (m_nul != kNone) m_nul -= m_pos;  // in the unfinished line
        m_pos = 0;
        m_filled = kept;
        const std::uint64_t left = m_length - m_read;
        const std::size_t room = m_size - m_filled;
        const std::size_t want = left < room ? static_cast<std::size_t>(left) : room;
        const long long got = want ? m_file.ReadAt(m_read, m_buffer.get() + m_filled, want) : 0;
        if (got < 0) {
            WriteSystemErrorLog("FavoritesFile::Load *ERROR*: ReadFile ");
            m_atEnd = true;
            m_readFailed = true;
            return;
        }
        // The first NUL is looked for once per chunk, not once per line.
        if (m_nul == kNone && got > 0) {
            if (const void* nul = std::memchr(m_buffer.get() + m_filled, '\0', static_cast<std::size_t>(got))) {
                m_nul = static_cast<std::size_t>(static_cast<const char*>(nul) - m_buffer.get());
            }
        }
        m_filled += static_cast<std::size_t>(got);
        m_read += static_cast<std::uint64_t>(got);
        if (got == 0 || m_read >= m_length) m_atEnd = true;
    }

    const VTLMapFile& m_file;
    std::uint64_t m_length;
    std::uint64_t m_read = 0;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    std::size_t m_filled = 0;
    std::size_t m_nul = kNone;  // where the first NUL of the data read lies
    long m_lineNumber = 0;
    bool m_atEnd = false;
    bool m_stopped = false;
    bool m_nulFound = false;
    bool m_readFailed = false;
    bool m_cutLine = false;
};

std::string_view TrimSpace(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && plat::AsciiIsSpace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && plat::AsciiIsSpace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// A number as the field reader takes it: empty gives -1, the rest is read
// like atoi and held within int.
int TokenInt(std::string_view token) {
    if (token.empty()) return -1;
    const long long value = CommonTools::LeadingInteger(token);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The number of a field line, as TokenInt reads it; the one or two digits
// that every written line has are read without the general reading.
int FieldNumber(std::string_view token) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (token.size() == 1 && digit(token[0])) return token[0] - '0';
    if (token.size() == 2 && digit(token[0]) && digit(token[1])) return (token[0] - '0') * 10 + (token[1] - '0');
    return TokenInt(token);
}

// A time value: 64-bit, read like the numbers (empty gives -1).
std::time_t TokenTime(std::string_view token) {
    return token.empty() ? -1 : static_cast<std::time_t>(CommonTools::LeadingInteger(token));
}

void ApplyField(URLInfo* record, int field, std::string_view value, DWORD compactLimit) {
    switch (field) {
    case 0: record->SetURL(std::string(value)); break;
    case 1: record->SetTitle(std::string(value)); break;
    case 2: record->SetComment(std::string(value)); break;
    case 3: record->SetHttpHeader(std::string(value)); break;
    case 4:
        // Appending nothing would only store the same text again.
        if (!value.empty()) record->AppendLoadedHttpBody(value);
        URLInfo::CompactBodyStoreWhileLoading(compactLimit);
        break;
    case 5: record->SetBodySize(TokenInt(value)); break;
    case 6: record->SetReferenceCount(TokenInt(value)); break;
    case 7: record->SetErrorCount(TokenInt(value)); break;
    case 8: record->SetStatus(TokenInt(value)); break;
    case 9: record->SetRegisteredTime(TokenTime(value)); break;
    case 10: record->SetUpdateTime(TokenTime(value)); break;
    case 11: record->SetNormalTime(TokenTime(value)); break;
    case 12: record->SetReferenceFlag(TokenInt(value)); break;
    case 13: record->SetReferenceTime(TokenTime(value)); break;
    case 14: record->SetAuthFlag(TokenInt(value)); break;
    case 15: record->SetUser(std::string(value)); break;
    case 16: record->SetPassword(DecodeSecret(std::string(value))); break;
    case 17: record->SetEncodingKind(TokenInt(value)); break;
    case 18: record->SetBrowserKind(TokenInt(value)); break;
    case 19: record->SetGenre(TokenInt(value)); break;
    default: break;
    }
}

// Hands a finished record to the database; one without a URL would be
// refused there, and is reported, since the save after this load would drop
// it from the file for good. A URL already in the database keeps its record
// (an import leaves the running records alone), except slash twins that
// this same load brought alone (its mark): the file was saved with them, and
// the merge rule keeps their data in one record rather than dropping some.
void AddRecord(URLDB* db, URLInfo* record, long lineNumber, unsigned mark, URLInfoArray& twins) {
    if (record->GetURL().empty()) {
        WriteLog(2, "FavoritesFile::Load URLが無いデータを読み飛ばしました。(%ld行目まで)", lineNumber);
        delete record;
        return;
    }
    const std::string& url = record->GetURL();
    URLDB::Guard guard;
    int index = 0;
    const URLInfo* present = db->FindURL(url, &index);
    if (!present) {
        record->SetLoadMark(mark);
        db->Insert(record, index);
        return;
    }
    if (present->GetURL() != url) {
        // A spelling may be one URL with several records that are not one
        // URL with each other ("http://a" with "http://A/" and "http://a/"):
        // the merge takes them all, so each must be of this load.
        db->FindAll(url, &twins);
        bool ours = true;
        for (const URLInfo* twin : twins) ours = ours && twin->GetLoadMark() == mark && twin->GetURL() != url;
        if (ours) {
            WriteLog(2, "FavoritesFile::Load 末尾の/だけが違うURLを一つにまとめました。(%s) (%s) (%ld行目まで)",
                     present->GetURL().c_str(), url.c_str(), lineNumber);
            db->Add(record, TRUE);
            return;
        }
    }
    db->Add(record, FALSE);
}

BOOL ReadRecords(LineReader& reader, URLDB* db, DWORD compactLimit, FavoritesFile::LoadReport* report) {
    std::string_view line;
    if (!reader.Next(line)) return FALSE;
    // The UTF-8 byte-order mark that some editors put in front.
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.remove_prefix(3);
    if (line.compare(0, 5, "size=") != 0) {
        WriteLog(2, "FavoritesFile::Load フォーマットが違うファイルが読み込まれました。");
        report->foreign = true;
        return FALSE;
    }
    WriteLog(4, "FavoritesFile::Load 読込時のURL数 (%s) ", std::string(line).c_str());

    BOOL result = FALSE;
    URLInfo* current = nullptr;
    int last = -1;
    // Marks the records this load brought (never 0, which no load gives).
    static std::atomic<unsigned> s_lastMark{0};
    unsigned mark = ++s_lastMark;
    if (mark == 0) mark = ++s_lastMark;
    URLInfoArray twins;
    bool fieldLast = false;  // the last line read was no comment or blank line
    while (!g_bAbnormalState && reader.Next(line)) {
        result = TRUE;
        fieldLast = false;
        line = TrimSpace(line);
        if (line.empty() || line[0] == '#') continue;
        fieldLast = true;  // a field line, or what is left of one
        // "N,value": the number before the first comma, the value after it.
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) continue;
        const int field = FieldNumber(line.substr(0, comma));
        if (field < 0 || field > 19) continue;
        ++report->fieldLines;
        if (last != -1 && field < last) {
            if (!current->GetURL().empty()) ++report->records;
            AddRecord(db, current, reader.LineNumber() - 1, mark, twins);
            current = nullptr;
            last = -1;
        }
        if (last == -1) current = new URLInfo();
        ApplyField(current, field, line.substr(comma + 1), compactLimit);
        last = field;
    }
    if (current && fieldLast && reader.LastLineCut()) {
        // The file ends inside this record (cut off by a full disk, a copy
        // that stopped, a NUL): half a record would be saved as a whole one.
        WriteLog(1, "FavoritesFile::Load 途中で切れている最後のデータを読み飛ばしました。(%s) (%ld行目)",
                 current->GetURL().c_str(), reader.LineNumber());
        report->cutRecord = true;
        delete current;
        current = nullptr;
    }
    if (current) {
        if (!current->GetURL().empty()) ++report->records;
        AddRecord(db, current, reader.LineNumber(), mark, twins);
    }
    URLInfo::WriteStagedBodies();
    report->stopped = reader.NulFound() || reader.ReadFailed();
    if (reader.NulFound()) {
        WriteLog(2, "FavoritesFile::Load %ld行目にNULがあるので、そこで読込を終了しました。", reader.LineNumber());
    }
    return result;
}

// Values are written as the reader gives them back: the bytes that would end
// a line (LF) or the reading of the file (NUL) become blanks, and white
// space at the end goes, since the reader trims each line. A CR elsewhere is
// kept, since the reader keeps it too (only a CR right before the LF belongs
// to the line end). So a load and the next save agree: a second save writes
// the same bytes.
void AppendValue(std::string& out, std::string_view value) {
    const char* data = value.data();
    std::size_t size = value.size();
    while (size > 0 && (data[size - 1] == '\0' || plat::AsciiIsSpace(static_cast<unsigned char>(data[size - 1])))) {
        --size;
    }
    if (!std::memchr(data, '\n', size) && !std::memchr(data, '\0', size)) {
        out.append(data, size);
        return;
    }
    for (const char c : value.substr(0, size)) out += (c == '\n' || c == '\0') ? ' ' : c;
}

void AppendText(std::string& out, const char* number, std::string_view value) {
    out += number;
    AppendValue(out, value);
    out += "\r\n";
}

void AppendNumber(std::string& out, const char* number, long long value) {
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out += number;
    out.append(text, end.ptr);
    out += "\r\n";
}

// The page text in place in the store (read under texts' lock), else a copy.
std::string_view PageText(const URLInfo* record, const DBFileControl::TextReader* texts, std::string* copy) {
    if (!texts) {
        *copy = record->GetHttpBody();
        return *copy;
    }
    std::size_t limit = 0;
    const char* text = texts->Text(record, &limit);
    return text ? std::string_view(text, ::strnlen(text, limit)) : std::string_view();
}

void AppendRecord(std::string& out, const URLInfo* record, bool light, const DBFileControl::TextReader* texts) {
    const std::string password = EncodeSecret(record->GetUser(), record->GetPassword());
    AppendText(out, "0,", record->GetURL());
    AppendText(out, "1,", record->GetTitle());
    AppendText(out, "2,", record->GetComment());
    if (light) {
        AppendNumber(out, "14,", record->GetAuthFlag());
        AppendText(out, "15,", record->GetUser());
        AppendText(out, "16,", password);
        return;
    }
    AppendText(out, "3,", record->GetHttpHeader());
    std::string copy;
    const std::string_view body = PageText(record, texts, &copy);
    if (!body.empty()) AppendText(out, "4,", body);
    AppendNumber(out, "5,", record->GetBodySize());
    AppendNumber(out, "6,", record->GetReferenceCount());
    AppendNumber(out, "7,", record->GetErrorCount());
    AppendNumber(out, "8,", record->GetStatus());
    AppendNumber(out, "9,", record->GetRegisteredTime());
    AppendNumber(out, "10,", record->GetUpdateTime());
    AppendNumber(out, "11,", record->GetNormalTime());
    AppendNumber(out, "12,", record->GetReferenceFlag());
    AppendNumber(out, "13,", record->GetReferenceTime());
    AppendNumber(out, "14,", record->GetAuthFlag());
    AppendText(out, "15,", record->GetUser());
    AppendText(out, "16,", password);
    AppendNumber(out, "17,", record->GetEncodingKind());
    AppendNumber(out, "18,", record->GetBrowserKind());
    AppendNumber(out, "19,", record->GetGenre());
}

// Writes the database to path (a new file readable by the user alone),
// forces it to the disk and checks its length. On any failure the file is
// removed and FALSE returned; *created tells whether the file could be made
// at all.
BOOL WriteDatabaseFile(const std::string& path, URLDB* db, bool light, const char* method, bool* created = nullptr) {
    plat::File file;
    if (created) *created = false;
    // A leftover of an earlier attempt goes first. The new file is made
    // exclusively, so a link planted in its place is never written through:
    // one planted again right after the removal makes the save fail instead.
    bool opened = false;
    for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
        plat::DeleteFile(path);
        opened = file.Open(path, plat::File::modeCreate | plat::File::modeWrite | plat::File::modeExclusive, 0600);
    }
    if (!opened) {
        WriteLog(1, "%s ファイルを作成できません。(%s) %s", method, path.c_str(), plat::LastErrorText().c_str());
        return FALSE;
    }
    if (created) *created = true;
    bool ok = true;
    std::int64_t written = 0;
    {
        // The records are formatted under the database lock; the disk flush
        // below runs without it.
        URLDB::Guard guard;
        const int count = db->GetCount();
        std::string buffer;
        buffer.reserve(kWriteChunk + 4096);
        char header[32];
        std::snprintf(header, sizeof header, "size=%d\r\n", count);
        buffer += header;
        if (!light) WriteLog(4, "FavoritesFile::Save 書込み時のURL数 Size=(%d) ", count);
        for (int i = 0; i < count && ok;) {
            {
                // A chunk's page texts are read in place under the store's
                // lock, which is let go before the chunk is written.
                std::optional<DBFileControl::TextReader> texts;
                if (!light && URLInfo::m_pDBFileControl) texts.emplace(*URLInfo::m_pDBFileControl);
                const DBFileControl::TextReader* reader = texts ? &*texts : nullptr;
                while (i < count && buffer.size() < kWriteChunk) AppendRecord(buffer, db->GetAt(i++), light, reader);
            }
            if (buffer.size() >= kWriteChunk) {
                ok = file.Write(buffer.data(), buffer.size());
                written += static_cast<std::int64_t>(buffer.size());
                buffer.clear();
                // The disk starts on what is written while the rest is
                // formatted, so the final sync waits for little.
                if (ok && written % kWritebackStep < static_cast<std::int64_t>(kWriteChunk)) file.StartWriteback();
            }
        }
        if (ok && !buffer.empty()) {
            ok = file.Write(buffer.data(), buffer.size());
            written += static_cast<std::int64_t>(buffer.size());
        }
    }
    if (ok) ok = file.Sync();
    const bool closed = file.Close();
    ok = ok && closed;
    std::int64_t size = -1;
    if (ok && (!plat::GetFileSize(path, &size) || size != written)) {
        plat::SetLastError(EIO);
        ok = false;
    }
    if (!ok) {
        WriteLog(1, "%s ファイルに書き込めません。(%s) %s", method, path.c_str(), plat::LastErrorText().c_str());
        plat::DeleteFile(path);
        return FALSE;
    }
    return TRUE;
}

// Copies the file at from into the new file to (exclusively created, synced,
// with from's modification time, which orders the generations).
bool CopyIntoNewFile(const std::string& from, const std::string& to) {
    std::string bytes;
    std::time_t mtime = 0;
    if (!plat::ReadWholeFile(from, &bytes) || !plat::GetModificationTime(from, &mtime)) return false;
    plat::File file;
    if (!file.Open(to, plat::File::modeCreate | plat::File::modeWrite | plat::File::modeExclusive, 0600)) return false;
    const bool ok = file.Write(bytes.data(), bytes.size()) && file.Sync();
    if (!file.Close() || !ok || !plat::SetModificationTime(to, mtime)) {
        const int error = plat::GetLastError();
        plat::DeleteFile(to);
        plat::SetLastError(error);
        return false;
    }
    return true;
}

// Makes the backup generation name hold the file at path without taking the
// file away: a second name of it (a hard link), or a copy where the file
// system has no links. A copy, and a generation that replaces an existing
// one, is made beside it first and renamed in, so a generation is never half
// written.
bool AddGeneration(const std::string& path, const std::string& name, bool replace) {
    if (!replace && plat::LinkFile(path, name)) return true;
    if (!replace && plat::GetLastError() == EEXIST) return false;
    const std::string staging = name + ".new";
    plat::DeleteFile(staging);  // a leftover of an interrupted save
    if (!plat::LinkFile(path, staging) && !CopyIntoNewFile(path, staging)) return false;
    if (replace ? plat::RenameReplace(staging, name) : plat::RenameNoReplace(staging, name)) return true;
    const int error = plat::GetLastError();
    plat::DeleteFile(staging);
    plat::SetLastError(error);
    return false;
}

// A generation is a second name of the old file, so it has the old file's
// mode: one that arrived readable by others (copied in, made by a tool) is
// closed to them before it gets the name, and so are the generations an
// earlier save left, up to the most a setting allows. The files hold encoded
// passwords. Never through a link (SetFileMode refuses one).
void KeepPrivate(const std::string& path) {
    for (int g = 0; g <= 5; ++g) {
        const std::string name = g == 0 ? path : path + "." + std::to_string(g);
        mode_t mode = 0;
        if (!plat::IsRegularFile(name) || !plat::GetFileMode(name, &mode) || (mode & 07777) == 0600) continue;
        if (!plat::SetFileMode(name, 0600)) {
            WriteLog(2, "FavoritesFile::MakeBackupFile ファイルの権限を変更できません。(%s) %s", name.c_str(),
                     plat::LastErrorText().c_str());
        }
    }
}

// MakeBackupFile: "urldb.db" stays in place, whole, until the new file is
// renamed over it, so that a crash at any moment of a save leaves it.
BOOL MakeBackup(const std::string& path, int generations) {
    const int n = (generations >= 1 && generations <= 5) ? generations : 2;
    if (!plat::IsRegularFile(path)) return TRUE;
    KeepPrivate(path);
    std::vector<std::pair<std::string, std::time_t>> noted;
    for (int g = 1; g <= n; ++g) {
        const std::string name = path + "." + std::to_string(g);
        if (!plat::PathExists(name)) {
            if (AddGeneration(path, name, false)) return TRUE;
            WriteLog(1, "FavoritesFile::MakeBackupFile 権限などの問題でバックアップが出来ません。");
            continue;
        }
        std::time_t mtime = 0;
        plat::GetModificationTime(name, &mtime);
        noted.emplace_back(name, mtime);
    }
    for (std::size_t i = 0; i < noted.size(); ++i) {
        for (std::size_t j = i + 1; j < noted.size(); ++j) {
            if (noted[i].second > noted[j].second) std::swap(noted[i], noted[j]);
        }
    }
    // The oldest generation is replaced in one step (not deleted first), so
    // that a failure leaves it as it was.
    for (const auto& generation : noted) {
        if (AddGeneration(path, generation.first, true)) return TRUE;
        WriteLog(1, "FavoritesFile::MakeBackupFile 権限などの問題でバックアップファイルが削除出来ません。[%s]",
                 generation.first.c_str());
    }
    if (!noted.empty()) {
        WriteLog(1, "FavoritesFile::MakeBackupFile 権限などの問題でバックアップが出来ません。[%s]", path.c_str());
    }
    return FALSE;
}

// Renames the written temporary file over path and makes the new name last.
bool PutInPlace(const std::string& temporary, const std::string& path) {
    if (!plat::RenameReplace(temporary, path)) return false;
    // The new name must reach the disk before the caller counts the data as
    // saved; a failure here only loses durability, not the file.
    if (!plat::SyncFolder(plat::DirName(path))) {
        WriteLog(2, "FavoritesFile::Save フォルダを同期できません。(%s) %s", path.c_str(),
                 plat::LastErrorText().c_str());
    }
    return true;
}

// Logs at level 1 that the database file is missing while a backup or an
// unfinished new file lies beside it: the user can put it back by hand.
void ReportMissingFile(const std::string& path) {
    if (plat::PathExists(path)) return;
    std::string found;
    for (const std::string& name : {path + ".tmp", path + ".1", path + ".2", path + ".3", path + ".4", path + ".5"}) {
        if (!plat::IsRegularFile(name)) continue;
        if (!found.empty()) found += " ";
        found += name;
    }
    if (found.empty()) return;
    WriteLog(1, "FavoritesFile::Load %sがありません。残っているファイルから手作業で戻してください。(%s)", path.c_str(),
             found.c_str());
}

// Tells the user that the file cannot be saved and asks for another name;
// with one, path becomes it and the database is written there.
BOOL SaveUnderAnotherName(std::string& path, URLDB* db, bool light, const char* method) {
    plat::AppMessageBox(
        "urldb.dbにデータを保存できません。別名称を入力してください。\nその後ファイルの権限チェックをしてください。\n"
        "ファイルが壊れているときは\"CHKDSK /F\"等を実行後\nバックアップしたファイルの名称をurldb.dbに修正してください。");
    std::string chosen;
    if (!plat::AskSaveFileName("*.db", path, "URLDB文書(*.DB)|*.DB|その他(*.*)|*.*||",
                               plat::OFN_HIDEREADONLY | plat::OFN_OVERWRITEPROMPT, &chosen)) {
        return FALSE;
    }
    path = chosen;
    const std::string chosenTemporary = chosen + ".tmp";
    if (!WriteDatabaseFile(chosenTemporary, db, light, method)) return FALSE;
    if (PutInPlace(chosenTemporary, chosen)) return TRUE;
    WriteLog(1, "%s ファイルを置き換えられません。(%s) %s", method, chosen.c_str(), plat::LastErrorText().c_str());
    plat::DeleteFile(chosenTemporary);
    return FALSE;
}

}  // namespace

FavoritesFile::FavoritesFile()
    : m_strFirstPagePath(CommonTools::GetWorkingPath("FavoritesHTML") + "001.html"),
      m_strPageBasePath(CommonTools::GetWorkingPath("FavoritesHTML")),
      m_strDummyHTMLPath(CommonTools::GetWorkingPath("dummy.html")),
      m_strHelpHTMLPath(CommonTools::GetWorkingPath("help.html")),
      m_strConfigPath(CommonTools::GetWorkingPath("FavoritesConfig.ini")),
      m_strURLDBPath(CommonTools::GetWorkingPath("urldb.db")) {}

FavoritesFile::~FavoritesFile() = default;

BOOL FavoritesFile::Load(const std::string& path, URLDB* db, LoadReport* report) {
    LoadReport scratch;
    if (!report) report = &scratch;
    *report = LoadReport();
    if (!db) return FALSE;
    db->SetRecentListUpdate(FALSE);
    WriteLog(3, "FavoritesFile::Load Start ");
    WriteLog(3, "FavoritesFile::Load (%s)", path.c_str());
    BOOL result = FALSE;
    ReportMissingFile(path);
    VTLMapFile file;
    std::int64_t size = 0;
    report->present = plat::IsRegularFile(path) && plat::GetFileSize(path, &size) && size > 0;
    report->notRegular = plat::PathExists(path) && !plat::IsRegularFile(path);
    if (file.Open(path, plat::File::modeRead)) {
        report->opened = true;
        const DWORD fileLength = file.GetFileLength();
        if (fileLength == 0) {
            file.Attach("FavoritesFile", 0);  // refused and logged: nothing to map
        } else {
            // Read in chunks, not mapped: another program may cut the file.
            LineReader reader(file, fileLength);
            const DWORD limit = fileLength > kMinimumCompactLimit ? fileLength : kMinimumCompactLimit;
            result = ReadRecords(reader, db, limit, report);
        }
    }
    file.Close();
    db->SetRecentListUpdate(TRUE);
    WriteLog(3, "FavoritesFile::Load Stop ");
    return result;
}

BOOL FavoritesFile::Save(std::string& path, URLDB* db, const FavoritesSetup* settings) {
    return SaveFile(path, db, settings, false);
}

BOOL FavoritesFile::SaveLight(std::string& path, URLDB* db, const FavoritesSetup* settings) {
    return SaveFile(path, db, settings, true);
}

BOOL FavoritesFile::MakeBackupFile(const std::string& path, int generations) {
    return MakeBackup(path, generations);
}

std::string FavoritesFile::SetAside(const std::string& path, const std::string& suffix) {
    for (int n = 1; n <= 999; ++n) {
        const std::string name = path + suffix + (n == 1 ? std::string() : "." + std::to_string(n));
        if (plat::RenameNoReplace(path, name)) {
            WriteLog(1, "FavoritesFile::SetAside %sを%sの名前で残しました。", path.c_str(), name.c_str());
            plat::SyncFolder(plat::DirName(path));
            return name;
        }
        if (plat::GetLastError() != EEXIST) break;
    }
    WriteLog(1, "FavoritesFile::SetAside %sの名前を変更できません。%s", path.c_str(), plat::LastErrorText().c_str());
    return std::string();
}

std::vector<std::string> FavoritesFile::FindReplacements(const std::string& path, bool onlyComplete) {
    std::vector<std::pair<std::time_t, std::string>> found;
    for (int g = 0; g <= 5; ++g) {
        const std::string name = path + (g == 0 ? std::string(".tmp") : "." + std::to_string(g));
        std::time_t mtime = 0;
        if (!plat::IsRegularFile(name) || !plat::GetModificationTime(name, &mtime)) continue;
        if (g == 0 && onlyComplete && !IsCompleteFile(name)) continue;
        found.emplace_back(mtime, name);
    }
    // Newest first; of equal times the finished new file, then the lower
    // generation (the order they were looked at).
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> names;
    for (const auto& entry : found) names.push_back(entry.second);
    return names;
}

bool FavoritesFile::IsCompleteFile(const std::string& path) {
    plat::File file;
    if (!file.Open(path, plat::File::modeRead)) return false;
    std::string head;
    if (!file.ReadString(&head) || head.compare(0, 5, "size=") != 0) return false;
    const long long expected = CommonTools::LeadingInteger(std::string_view(head).substr(5));
    // Every record begins with its "0," line, and no value holds a line end.
    long long records = 0;
    bool lineStart = true;
    char last = '\n';
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    std::string pending;  // the start of a line the buffer cut
    for (;;) {
        const std::size_t got = file.Read(buffer.get(), 1 << 16);
        if (got == 0) break;
        if (std::memchr(buffer.get(), '\0', got)) return false;
        for (std::size_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (lineStart) {
                pending += c;
                if (pending.size() == 2) {
                    if (pending == "0,") ++records;
                    lineStart = false;
                    pending.clear();
                }
            }
            if (c == '\n') {
                lineStart = true;
                pending.clear();
            }
            last = c;
        }
    }
    return last == '\n' && records == expected;
}

BOOL FavoritesFile::SaveFile(std::string& path, URLDB* db, const FavoritesSetup* settings, bool light) {
    const char* method = light ? "FavoritesFile::SaveLight" : "FavoritesFile::Save";
    if (!db) return FALSE;
    WriteLog(3, "%s Start ", method);
    WriteLog(3, "%s (%s)", method, path.c_str());
    BOOL result = FALSE;
    const std::string temporary = path + ".tmp";
    bool created = false;
    if (WriteDatabaseFile(temporary, db, light, method, &created)) {
        const BOOL backedUp = MakeBackup(path, settings ? settings->GetBackup() : 2);
        if (!backedUp) plat::AppMessageBox("権限等の問題で前回データのバックアップに失敗しました。");
        // Without a backup the old file is replaced, as the user was told.
        // The old file is in place until this one rename replaces it.
        if (PutInPlace(temporary, path)) {
            result = TRUE;
        } else {
            WriteLog(1, "%s ファイルを置き換えられません。(%s) %s", method, path.c_str(), plat::LastErrorText().c_str());
            plat::DeleteFile(temporary);
            result = SaveUnderAnotherName(path, db, light, method);
        }
    } else if (!created) {
        // The folder takes no new file (its permissions, most often): the
        // user is asked for another name, as when the old file cannot be
        // replaced, rather than losing the data at exit.
        result = SaveUnderAnotherName(path, db, light, method);
    }
    WriteLog(3, "%s Stop ", method);
    return result;
}
