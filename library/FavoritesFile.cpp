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
#include <unordered_set>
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

// More CRs before an LF than this are no line end that conversions leave
// (each adds one), but the empty lines of a file of CR line ends. It also
// keeps the decision from holding a file of CRs in memory.
constexpr std::size_t kMostLineEndCrs = 8;

// Lines of the file, read in chunks into one buffer (never the whole file
// into memory). What ends a line is decided once per file, from its first
// line (FavoritesFile::DecideLineEnds): a file whose first line ends in a
// lone CR was written with CR line ends (a conversion tool's), and there CR,
// CR LF and LF each end a line; in every other file LF ends a line, with the
// CRs right before it (CR LF, and the CR CR LF of a CR LF file that a
// text-mode copy converted once more), and a lone CR belongs to the value,
// as the writers of earlier releases and of the original program left it
// there (a title pasted with a line break). The end of the data ends
// the last line, which is whole without a line end. A NUL byte costs no more
// than the bytes it stands for: it is read as a blank (as the writer writes
// it) and the line counted; only data that ends in a line holding NULs
// without its line end (what a crash leaves) is a cut line. A line stays
// valid until the next call.
class LineReader {
public:
    LineReader(const VTLMapFile& file, std::uint64_t length) : m_file(file), m_length(length) {}

    bool Next(std::string_view& line) {
        if (m_stopped) return false;
        if (!m_decided) DecideLineEnds();
        for (;;) {
            char* base = m_buffer.get();
            // The next LF is looked for once, not once per line, so that a
            // file of lone CRs is not searched to its end for every line.
            if (m_lf == kNone || m_lf < m_pos) {
                const std::size_t from = m_lfSearched > m_pos ? m_lfSearched : m_pos;
                const void* lf = from < m_filled ? std::memchr(base + from, '\n', m_filled - from) : nullptr;
                m_lf = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : kNone;
                m_lfSearched = lf ? m_lf : m_filled;
            }
            const std::size_t limit = m_lf != kNone ? m_lf : m_filled;
            // With CR line ends the first CR before the LF ends the line:
            // alone, or with the LF.
            const void* cr = m_crEnds && limit > m_pos ? std::memchr(base + m_pos, '\r', limit - m_pos) : nullptr;
            std::size_t end;
            std::size_t ending;  // bytes of the line end
            if (cr) {
                end = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
                if (end + 1 == m_filled && !m_atEnd) {
                    Refill();  // an LF may follow in the next chunk
                    continue;
                }
                ending = (end + 1 < m_filled && base[end + 1] == '\n') ? 2 : 1;
            } else if (m_lf != kNone) {
                end = m_lf;
                ending = 1;
                // No value ends in a CR (values are trimmed): the CRs before
                // the LF are the line end's.
                while (end > m_pos && base[end - 1] == '\r') {
                    --end;
                    ++ending;
                }
            } else if (!m_atEnd) {
                Refill();
                continue;
            } else {
                if (m_pos == m_filled) return false;
                end = m_filled;
                ending = 0;
                // CRs as the last bytes end the last line in every file.
                while (end > m_pos && base[end - 1] == '\r') {
                    --end;
                    ++ending;
                }
            }
            m_cutLine = false;
            if (m_nul != kNone && m_nul < end) {
                for (std::size_t at = m_nul; at < end; ++at) {
                    if (base[at] == '\0') base[at] = ' ';
                }
                ++m_nulLines;
                // NULs up to the end of the data, with no line end after
                // them: the file was cut there.
                m_cutLine = ending == 0;
                const void* next = std::memchr(base + end, '\0', m_filled - end);
                m_nul = next ? static_cast<std::size_t>(static_cast<const char*>(next) - base) : kNone;
            } else if (ending == 0 && m_readFailed) {
                // A failed read cut this line.
                m_cutLine = end > m_pos;
                m_stopped = true;
            }
            m_unended = ending == 0;
            line = std::string_view(base + m_pos, end - m_pos);
            m_pos = end + ending;
            ++m_lineNumber;
            return true;
        }
    }
    bool ReadFailed() const { return m_readFailed; }
    // Lines that held a NUL byte (read as a blank).
    long NulLines() const { return m_nulLines; }
    // The last line given was cut by a failed read or by the end of the data
    // inside NULs: it is not whole.
    bool LastLineCut() const { return m_cutLine; }
    // The last line given had no line end.
    bool LastLineUnended() const { return m_unended; }
    long LineNumber() const { return m_lineNumber; }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Reads until the first line end is in the buffer (or the data ends) and
    // takes from it what ends the lines of this file.
    void DecideLineEnds() {
        m_decided = true;
        for (;;) {
            const FavoritesFile::LineEnds ends =
                FavoritesFile::DecideLineEnds(std::string_view(m_buffer.get(), m_filled), m_atEnd);
            if (ends != FavoritesFile::LineEnds::kUndecided) {
                m_crEnds = ends == FavoritesFile::LineEnds::kCr;
                return;
            }
            Refill();
        }
    }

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
        // Positions in the unfinished line move with it.
        if (m_nul != kNone) m_nul -= m_pos;
        if (m_lf != kNone) m_lf = m_lf >= m_pos ? m_lf - m_pos : kNone;
        m_lfSearched = m_lfSearched > m_pos ? m_lfSearched - m_pos : 0;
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
    std::size_t m_nul = kNone;     // the first NUL at or after m_pos, when read
    std::size_t m_lf = kNone;      // the next LF at or after m_pos, when found
    std::size_t m_lfSearched = 0;  // no LF lies between m_pos and here
    long m_lineNumber = 0;
    long m_nulLines = 0;
    bool m_decided = false;
    bool m_crEnds = false;  // a lone CR ends a line in this file
    bool m_atEnd = false;
    bool m_stopped = false;
    bool m_readFailed = false;
    bool m_cutLine = false;
    bool m_unended = false;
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

// What became of a finished record: it gave the database its data, or
// nothing because it has no URL or an earlier record of the same file had
// its URL.
enum class Taken { kTaken, kWithoutURL, kRepeated };

// Hands a finished record to the database. A URL already in the database
// keeps its record (an import leaves the running records alone), except slash
// twins that this same load brought alone (its mark): the file was saved with
// them, and the merge rule keeps their data in one record rather than
// dropping some. A record that gave the database nothing of this file is
// logged, since the save after this load would drop it for good.
Taken AddRecord(URLDB* db, URLInfo* record, long lineNumber, unsigned mark, URLInfoArray& twins) {
    if (record->GetURL().empty()) {
        WriteLog(2, "FavoritesFile::Load URLが無いデータを読み飛ばしました。(%ld行目まで)", lineNumber);
        delete record;
        return Taken::kWithoutURL;
    }
    const std::string& url = record->GetURL();
    // The database keeps a URL as stored (a lone CR as a blank): a record is
    // the same URL as one before it, or a twin of it, by that form.
    const std::string stored = ArrayControl::StoredURL(url);
    URLDB::Guard guard;
    int index = 0;
    const URLInfo* present = db->FindURL(url, &index);
    if (!present) {
        record->SetLoadMark(mark);
        db->Insert(record, index);
        return Taken::kTaken;
    }
    if (present->GetURL() != stored) {
        // A spelling may be one URL with several records that are not one
        // URL with each other ("http://a" with "http://A/" and "http://a/"):
        // the merge takes them all, so each must be of this load.
        db->FindAll(url, &twins);
        bool ours = true;
        for (const URLInfo* twin : twins) ours = ours && twin->GetLoadMark() == mark && twin->GetURL() != stored;
        if (ours) {
            WriteLog(2, "FavoritesFile::Load 末尾の/だけが違うURLを一つにまとめました。(%s) (%s) (%ld行目まで)",
                     present->GetURL().c_str(), url.c_str(), lineNumber);
            db->Add(record, TRUE);
            return Taken::kTaken;
        }
    }
    const bool repeated = present->GetLoadMark() == mark && present->GetURL() == stored;
    if (repeated) {
        WriteLog(2, "FavoritesFile::Load 同じURLのデータが前にあるので読み飛ばしました。(%s) (%ld行目まで)", url.c_str(),
                 lineNumber);
    }
    db->Add(record, FALSE);
    return repeated ? Taken::kRepeated : Taken::kTaken;
}

// What the reading of a file does with its records: a load hands them to
// the database; the check of a file (FavoritesFile::LoadsWhole) only counts
// what a load would take in, with the same rules.
class RecordLoader {
public:
    static constexpr bool kLoads = true;
    RecordLoader(URLDB* db, DWORD compactLimit) : m_db(db), m_limit(compactLimit) {
        // Marks the records this load brought (never 0, which no load gives).
        static std::atomic<unsigned> s_lastMark{0};
        m_mark = ++s_lastMark;
        if (m_mark == 0) m_mark = ++s_lastMark;
    }
    ~RecordLoader() { delete m_current; }
    RecordLoader(const RecordLoader&) = delete;
    RecordLoader& operator=(const RecordLoader&) = delete;

    void Begin() { m_current = new URLInfo(); }
    void Apply(int field, std::string_view value) { ApplyField(m_current, field, value, m_limit); }
    Taken Finish(long lineNumber) {
        URLInfo* record = m_current;
        m_current = nullptr;
        return AddRecord(m_db, record, lineNumber, m_mark, m_twins);
    }
    void Drop(long lineNumber) {
        WriteLog(1, "FavoritesFile::Load 途中で切れている最後のデータを読み飛ばしました。(%s) (%ld行目)",
                 m_current->GetURL().c_str(), lineNumber);
        delete m_current;
        m_current = nullptr;
    }
    void End() { URLInfo::WriteStagedBodies(); }

private:
    URLDB* m_db;
    DWORD m_limit;
    unsigned m_mark = 0;
    URLInfo* m_current = nullptr;
    URLInfoArray m_twins;
};

class RecordCounter {
public:
    static constexpr bool kLoads = false;
    void Begin() { m_url.clear(); }
    void Apply(int field, std::string_view value) {
        if (field == 0) m_url.assign(value.data(), value.size());
    }
    Taken Finish(long) {
        if (m_url.empty()) return Taken::kWithoutURL;
        return m_urls.insert(ArrayControl::StoredURL(m_url)).second ? Taken::kTaken : Taken::kRepeated;
    }
    void Drop(long) {}
    void End() {}

private:
    std::string m_url;
    std::unordered_set<std::string> m_urls;
};

// Counts what became of a finished record.
void Count(Taken taken, FavoritesFile::LoadReport* report) {
    switch (taken) {
    case Taken::kTaken: ++report->records; break;
    case Taken::kWithoutURL: ++report->withoutURL; break;
    case Taken::kRepeated: ++report->repeated; break;
    }
}

template <class Records>
BOOL ReadRecords(LineReader& reader, Records& records, FavoritesFile::LoadReport* report) {
    std::string_view line;
    if (!reader.Next(line)) return FALSE;
    // The UTF-8 byte-order mark that some editors put in front.
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.remove_prefix(3);
    if (line.compare(0, 5, "size=") != 0) {
        if (Records::kLoads) WriteLog(2, "FavoritesFile::Load フォーマットが違うファイルが読み込まれました。");
        report->foreign = true;
        return FALSE;
    }
    if (Records::kLoads) WriteLog(4, "FavoritesFile::Load 読込時のURL数 (%s) ", std::string(line).c_str());
    const long long promised = CommonTools::LeadingInteger(line.substr(5));
    report->promised = promised < 0 ? 0 : promised > LONG_MAX ? LONG_MAX : static_cast<long>(promised);

    BOOL result = FALSE;
    bool open = false;  // a record is being read
    int last = -1;
    bool fieldLast = false;  // the last line read was no comment or blank line
    while (!g_bAbnormalState && reader.Next(line)) {
        result = TRUE;
        fieldLast = false;
        line = TrimSpace(line);
        if (line.empty() || line[0] == '#') continue;
        fieldLast = true;  // a field line, or what is left of one
        // "N,value": the number before the first comma, the value after it.
        const std::size_t comma = line.find(',');
        const int field = comma == std::string_view::npos ? -1 : FieldNumber(line.substr(0, comma));
        if (field < 0 || field > 19) {
            // No field of a record: the next save would lose it. The data
            // ending inside a record's line ("1" of "19,0") cut that record
            // rather than adding a line to it.
            if (!reader.LastLineCut() && !(open && reader.LastLineUnended())) ++report->strayLines;
            continue;
        }
        ++report->fieldLines;
        // A record has one URL: a URL line always begins a record (a URL
        // pasted above another, a plain list of URL lines).
        if (open && (field < last || field == 0)) {
            Count(records.Finish(reader.LineNumber() - 1), report);
            open = false;
        }
        if (!open) {
            records.Begin();
            open = true;
            ++report->held;
        }
        records.Apply(field, line.substr(comma + 1));
        last = field;
    }
    if (open && fieldLast && reader.LastLineCut()) {
        // A failed read, or the end of the data inside NULs, cut this
        // record inside a line: half a record would be saved as a whole one.
        records.Drop(reader.LineNumber());
        report->cutRecord = true;
    } else if (open) {
        const Taken taken = records.Finish(reader.LineNumber());
        Count(taken, report);
        // Every save ends its last line: without that line end the data
        // stopped inside this record, which is taken with what it has.
        report->cutTaken = taken == Taken::kTaken && fieldLast && reader.LastLineUnended();
    }
    records.End();
    report->stopped = reader.ReadFailed();
    report->unended = reader.LastLineUnended();
    report->nulLines = reader.NulLines();
    if (Records::kLoads) {
        if (report->nulLines > 0) {
            WriteLog(2, "FavoritesFile::Load NULを含む行がありました。NULは空白として読みました。(%ld行)",
                     report->nulLines);
        }
        if (report->strayLines > 0) {
            WriteLog(2, "FavoritesFile::Load データではない行を読み飛ばしました。(%ld行)", report->strayLines);
        }
        if (report->cutTaken) {
            WriteLog(2, "FavoritesFile::Load 最後のデータは途中で切れているので、その一部を読み込みました。(%ld行目)",
                     reader.LineNumber());
        }
        if (report->records < report->held) {
            WriteLog(2, "FavoritesFile::Load %ld件のURL情報のうち、読み込めたのは%ld件です。", report->held,
                     report->records);
        }
        if (report->promised > report->held) {
            WriteLog(2, "FavoritesFile::Load size=%ldですが、ファイルにあるURL情報は%ld件です。", report->promised,
                     report->held);
        }
    }
    return result;
}

// Values are written as the reader gives them back: the bytes that would end
// a line (LF, CR) or the reading of the file (NUL) become blanks, and white
// space at the end goes, since the reader trims each line. So a load and the
// next save agree: a second save writes the same bytes.
void AppendValue(std::string& out, std::string_view value) {
    const char* data = value.data();
    std::size_t size = value.size();
    while (size > 0 && (data[size - 1] == '\0' || plat::AsciiIsSpace(static_cast<unsigned char>(data[size - 1])))) {
        --size;
    }
    if (!std::memchr(data, '\n', size) && !std::memchr(data, '\r', size) && !std::memchr(data, '\0', size)) {
        out.append(data, size);
        return;
    }
    for (const char c : value.substr(0, size)) out += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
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
            RecordLoader records(db, limit);
            result = ReadRecords(reader, records, report);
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

FavoritesFile::LineEnds FavoritesFile::DecideLineEnds(std::string_view start, bool whole) {
    const std::size_t cr = start.find_first_of("\r\n");
    if (cr == std::string_view::npos) return whole ? LineEnds::kLf : LineEnds::kUndecided;  // one line, or more to come
    if (start[cr] == '\n') return LineEnds::kLf;
    std::size_t after = cr;
    while (after < start.size() && start[after] == '\r') ++after;
    if (after - cr > kMostLineEndCrs) return LineEnds::kCr;
    // CRs as the data's last bytes end its only line either way.
    if (after == start.size()) return whole ? LineEnds::kCr : LineEnds::kUndecided;
    return start[after] == '\n' ? LineEnds::kLf : LineEnds::kCr;
}

BOOL FavoritesFile::MakeBackupFile(const std::string& path, int generations) {
    return MakeBackup(path, generations);
}

namespace {
// Gives the file at path the first free name of "path<suffix>",
// "path<suffix>.2", ... (never replacing a file): its new name, or with
// secondName a second one while it stays in place, made as a backup
// generation is (a link, else a copy made beside the name and renamed in,
// so that the name never holds half a file). Empty when it could not.
std::string KeepBeside(const std::string& path, const std::string& suffix, bool secondName) {
    const char* method = secondName ? "FavoritesFile::KeepSecondName" : "FavoritesFile::SetAside";
    for (int n = 1; n <= 999; ++n) {
        const std::string name = path + suffix + (n == 1 ? std::string() : "." + std::to_string(n));
        if (secondName ? AddGeneration(path, name, false) : plat::RenameNoReplace(path, name)) {
            WriteLog(1, secondName ? "%s %sを%sの名前でも残しました。" : "%s %sを%sの名前で残しました。", method,
                     path.c_str(), name.c_str());
            plat::SyncFolder(plat::DirName(path));
            return name;
        }
        if (plat::GetLastError() != EEXIST) break;
    }
    WriteLog(1, secondName ? "%s %sを残せません。%s" : "%s %sの名前を変更できません。%s", method, path.c_str(),
             plat::LastErrorText().c_str());
    return std::string();
}
}  // namespace

std::string FavoritesFile::SetAside(const std::string& path, const std::string& suffix) {
    return KeepBeside(path, suffix, false);
}

std::string FavoritesFile::KeepSecondName(const std::string& path, const std::string& suffix) {
    return KeepBeside(path, suffix, true);
}

std::vector<std::string> FavoritesFile::FindReplacements(const std::string& path, bool onlyWhole) {
    std::vector<std::pair<std::time_t, std::string>> found;
    for (int g = 0; g <= 5; ++g) {
        const std::string name = path + (g == 0 ? std::string(".tmp") : "." + std::to_string(g));
        std::time_t mtime = 0;
        if (!plat::IsRegularFile(name) || !plat::GetModificationTime(name, &mtime)) continue;
        found.emplace_back(mtime, name);
    }
    // Newest first; of equal times the finished new file, then the lower
    // generation (the order they were looked at).
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> names;
    for (const auto& entry : found) {
        if (!onlyWhole || IsReplacement(entry.second)) names.push_back(entry.second);
    }
    return names;
}

std::string FavoritesFile::NewestReplacement(const std::string& path) {
    for (const std::string& name : FindReplacements(path, false)) {
        if (IsReplacement(name)) return name;
    }
    return std::string();
}

namespace {
// A file a save left as it writes it: whole, with a record, a line end
// after its last line and no NUL (which no save writes: NULs in a file are
// what a crash leaves, and may hide what they replaced).
bool TakesAsReplacement(bool whole, const FavoritesFile::LoadReport& report) {
    return whole && report.records > 0 && !report.unended && report.nulLines == 0;
}
}  // namespace

std::string FavoritesFile::OfferedReplacement(const std::string& path, LoadReport* report, bool* whole) {
    std::string best;
    long bestWhole = 0;
    *report = LoadReport();
    *whole = false;
    for (const std::string& name : FindReplacements(path, false)) {
        LoadReport found;
        if (TakesAsReplacement(LoadsWhole(name, &found), found)) {
            *report = found;
            *whole = true;
            return name;
        }
        // A save ends its last line: without that line end the last
        // record was cut, and gives only part of its data. It is taken all
        // the same (its URL and what it has), but ranks as not whole.
        const long wholeRecords = found.cutTaken ? found.records - 1 : found.records;
        if (wholeRecords > bestWhole) {
            *report = found;
            bestWhole = wholeRecords;
            best = name;
        }
    }
    return best;
}

std::string FavoritesFile::UnfinishedSave(const std::string& path, LoadReport* report) {
    LoadReport scratch;
    if (!report) report = &scratch;
    *report = LoadReport();
    const std::string temporary = path + ".tmp";
    std::time_t saved = 0, written = 0;
    if (!plat::IsRegularFile(temporary) || !plat::GetModificationTime(temporary, &written)) return std::string();
    // A save removes an earlier new file before it writes its own, and
    // renames it over the file when written: one left whole was cut between
    // the two, and holds what that save was to keep. (Times are in seconds:
    // a save may finish within the second of the file it replaces.)
    if (plat::GetModificationTime(path, &saved) && written < saved) return std::string();
    return TakesAsReplacement(LoadsWhole(temporary, report), *report) ? temporary : std::string();
}


bool FavoritesFile::IsReplacement(const std::string& path) {
    LoadReport report;
    const bool whole = LoadsWhole(path, &report);
    return TakesAsReplacement(whole, report);
}

bool FavoritesFile::LoadsWhole(const std::string& path, LoadReport* report) {
    LoadReport scratch;
    if (!report) report = &scratch;
    *report = LoadReport();
    std::int64_t size = 0;
    report->present = plat::IsRegularFile(path) && plat::GetFileSize(path, &size) && size > 0;
    if (!report->present) return true;  // nothing to leave behind
    VTLMapFile file;
    if (file.Open(path, plat::File::modeRead)) {
        report->opened = true;
        LineReader reader(file, file.GetFileLength());
        RecordCounter records;
        ReadRecords(reader, records, report);
    }
    file.Close();
    return !report->Incomplete();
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
