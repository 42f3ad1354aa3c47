#include "platform/ini.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/files.h"

namespace plat {

namespace {

// A CR that is not part of a line end counts as a blank: a value never keeps one.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(const std::string& text, std::size_t begin, std::size_t end) {
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// What one line of the file is.
struct LineInfo {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed and unquoted
};

LineInfo Classify(const std::string& line) {
    LineInfo info;
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    if (start == line.size() || line[start] == ';') return info;
    if (line[start] == '[') {
        // The last "]" closes the name: a double-byte character may end in 0x5D.
        const std::size_t close = line.rfind(']');
        if (close != std::string::npos && close > start) {
            info.kind = LineInfo::kSection;
            info.name = Trim(line, start + 1, close);
            return info;
        }
    }
    // "=" (0x3D) is never the second byte of a double-byte character.
    const std::size_t eq = line.find('=', start);
    if (eq == std::string::npos) return info;
    info.kind = LineInfo::kKey;
    info.name = Trim(line, start, eq);
    info.value = Trim(line, eq + 1, line.size());
    const std::string& v = info.value;
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) {
        info.value = v.substr(1, v.size() - 2);
    }
    return info;
}

// The range of lines [begin, end) that belong to the first section of that
// name, the header excluded; false when there is none.
bool FindSection(const std::vector<std::string>& lines, const std::string& section, std::size_t* begin,
                 std::size_t* end) {
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        const LineInfo info = Classify(lines[i]);
        if (info.kind == LineInfo::kSection && IniNameEqual(info.name, section)) break;
    }
    if (i == lines.size()) return false;
    *begin = i + 1;
    std::size_t j = i + 1;
    for (; j < lines.size(); ++j) {
        if (Classify(lines[j]).kind == LineInfo::kSection) break;
    }
    *end = j;
    return true;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

bool IniNameEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[i]);
        if (IsDoubleByteAt(a, i)) {
            // The second byte may look like an ASCII letter: compare it exactly.
            if (ca != cb || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (AsciiToUpper(static_cast<char>(ca)) != AsciiToUpper(static_cast<char>(cb))) return false;
    }
    return true;
}

std::vector<std::string> SplitIniLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // Editors on other systems put a UTF-8 byte-order mark in front, and a
    // tool that adds one may do so twice: a mark left in the first line
    // would be skipped by the next reading of the written file.
    while (bytes.compare(pos, 3, "\xEF\xBB\xBF") == 0) pos += 3;
    std::size_t start = pos;
    while (pos < bytes.size()) {
        const char c = bytes[pos];
        if (c == '\n') {
            lines.push_back(bytes.substr(start, pos - start));
            start = ++pos;
        } else if (c == '\r') {
            // CR LF, and CR CR LF from a tool that added a CR, end one line;
            // a CR that no LF follows ends a line by itself.
            std::size_t next = pos;
            while (next < bytes.size() && bytes[next] == '\r') ++next;
            lines.push_back(bytes.substr(start, pos - start));
            pos = next < bytes.size() && bytes[next] == '\n' ? next + 1 : pos + 1;
            start = pos;
        } else {
            ++pos;
        }
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// The file's text in Shift_JIS. An editor that saves a file as UTF-8 marks it
// so: such a file is converted whole (a character that Shift_JIS lacks
// becomes "?"), and the next save writes Shift_JIS as every save does. Bytes
// after a mark that are no UTF-8 (a Shift_JIS file that a tool marked) stay
// as they are.
std::string TextOfFile(const std::string& bytes) {
    std::size_t start = 0;
    while (bytes.compare(start, 3, kUtf8Mark) == 0) start += 3;
    if (start == 0) return bytes;
    const std::string text = bytes.substr(start);
    std::string sjis;
    if (Utf8ToSjisStrict(text, &sjis)) return sjis;
    return IsUtf8(text) ? Utf8ToSjis(text) : bytes;
}

}  // namespace

void IniDocument::Parse(const std::string& bytes) { lines_ = SplitIniLines(TextOfFile(bytes)); }

bool IniDocument::Load(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) {
        if (GetLastError() == ENOENT) {
            lines_.clear();
            return true;
        }
        return false;
    }
    Parse(bytes);
    return true;
}

std::string IniDocument::Serialize() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

bool IniDocument::Save(const std::string& path) const {
    // Keep the permissions of an existing file (it may hold a password).
    mode_t mode = 0644;
    std::string native;
    struct stat st;
    if (ToNativePath(path, &native) && ::stat(native.c_str(), &st) == 0) mode = st.st_mode & 07777;
    return ReplaceFileContents(path, Serialize(), mode);
}

bool IniDocument::Get(const std::string& section, const std::string& key, std::string* value) const {
    std::size_t begin, end;
    if (!FindSection(lines_, section, &begin, &end)) return false;
    for (std::size_t i = begin; i < end; ++i) {
        LineInfo info = Classify(lines_[i]);
        if (info.kind == LineInfo::kKey && IniNameEqual(info.name, key)) {
            *value = std::move(info.value);
            return true;
        }
    }
    return false;
}

bool IniDocument::Set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string cleanSection = Trim(section, 0, section.size());
    const std::string cleanKey = Trim(key, 0, key.size());
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || cleanKey.empty() ||
        cleanKey.find('=') != std::string::npos || cleanKey[0] == ';' || cleanKey[0] == '[' ||
        cleanSection.find(']') != std::string::npos) {
        SetLastError(EINVAL);
        return false;
    }
    std::size_t begin, end;
    if (!FindSection(lines_, cleanSection, &begin, &end)) {
        lines_.push_back("[" + cleanSection + "]");
        lines_.push_back(cleanKey + "=" + value);
        return true;
    }
    std::size_t lastContent = begin;  // just after the header or the last non-blank line
    for (std::size_t i = begin; i < end; ++i) {
        const LineInfo info = Classify(lines_[i]);
        if (info.kind == LineInfo::kKey && IniNameEqual(info.name, cleanKey)) {
            // The key keeps the spelling it has in the file.
            lines_[i] = info.name + "=" + value;
            return true;
        }
        if (!Trim(lines_[i], 0, lines_[i].size()).empty()) lastContent = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastContent), cleanKey + "=" + value);
    return true;
}

bool ReadIniValue(const std::string& path, const std::string& section, const std::string& key,
                  std::string* value) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return false;
    IniDocument doc;
    doc.Parse(bytes);
    return doc.Get(section, key, value);
}

bool WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
    IniDocument doc;
    // A file that exists but cannot be read must not be replaced by one key.
    if (!doc.Load(path)) return false;
    if (!doc.Set(section, key, value)) return false;
    return doc.Save(path);
}

int ParseIniInt(const std::string& text, int def) {
    if (text.empty()) return def;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && AsciiIsDigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

}  // namespace plat
