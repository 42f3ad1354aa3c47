#include "platform/registry.h"

#include "platform/codepage.h"
#include "platform/diag.h"
#include "platform/files.h"

namespace plat {

namespace {

// Upper-cases single-byte ASCII letters only: a trail byte that happens to be
// a letter must not make two double-byte characters equal.
std::string Fold(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsDoubleByteAt(text, i)) {
            out.append(text, i, 2);
            ++i;
        } else {
            out += AsciiToUpper(text[i]);
        }
    }
    return out;
}

std::string Trim(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

std::string Unquote(const std::string& text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

// Key paths compare with one "\" between parts and none at the ends.
std::string KeyPath(const std::string& text) {
    std::string out;
    bool pendingSeparator = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            pendingSeparator = !out.empty();
            continue;
        }
        if (pendingSeparator) out += '\\';
        pendingSeparator = false;
        if (IsDoubleByteAt(text, i)) {
            out.append(text, i, 2);
            ++i;
        } else {
            out += text[i];
        }
    }
    return Fold(out);
}

std::string RootName(RegRoot root) {
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

bool IsValidUtf8WithHighBytes(const std::string& bytes) {
    bool high = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t n = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        high = true;
        if (c >= 0xC2 && c <= 0xDF) n = 1;
        else if (c >= 0xE0 && c <= 0xEF) n = 2;
        else if (c >= 0xF0 && c <= 0xF4) n = 3;
        else return false;
        if (i + n >= bytes.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
            if (t < 0x80 || t > 0xBF) return false;
        }
        i += n + 1;
    }
    return high;
}

}  // namespace

bool Registry::Load(const std::string& path) {
    sections_.clear();
    if (!PathExists(path)) return true;
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) {
        Diag(2, "plat::Registry::Load %s を読めません。", path.c_str());
        return false;
    }
    Parse(bytes);
    return true;
}

void Registry::Parse(const std::string& input) {
    sections_.clear();
    std::string bytes = input;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    // Written on this system the file is most likely UTF-8; a Shift_JIS file
    // is hardly ever valid UTF-8 as well.
    std::string sjis;
    if (IsValidUtf8WithHighBytes(bytes) && Utf8ToSjisStrict(bytes, &sjis)) bytes = sjis;

    Section* current = nullptr;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos || close == 0) {
                current = nullptr;
                continue;
            }
            const std::string name = KeyPath(Trim(line.substr(1, close - 1)));
            current = nullptr;
            for (Section& s : sections_) {
                if (s.name == name) current = &s;
            }
            if (!current) {
                sections_.push_back(Section{name, {}});
                current = &sections_.back();
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!current || eq == std::string::npos || eq == 0) continue;
        const std::string name = Fold(Trim(line.substr(0, eq)));
        bool seen = false;
        for (const auto& v : current->values) seen = seen || v.first == name;
        if (!seen) current->values.emplace_back(name, Unquote(Trim(line.substr(eq + 1))));
    }
}

const Registry::Section* Registry::Find(const std::string& foldedName) const {
    for (const Section& s : sections_) {
        if (s.name == foldedName) return &s;
    }
    return nullptr;
}

bool Registry::Lookup(const std::string& section, const std::string& name, std::string* value) const {
    const Section* s = Find(KeyPath(section));
    if (!s) return false;
    const std::string folded = Fold(name);
    for (const auto& v : s->values) {
        if (v.first == folded) {
            *value = v.second;
            return true;
        }
    }
    return false;
}

bool Registry::KeyExists(RegRoot root, const std::string& subkey) const {
    const std::string key = KeyPath(RootName(root) + "\\" + subkey);
    for (const Section& s : sections_) {
        if (s.name == key) return true;
        if (s.name.size() > key.size() && s.name.compare(0, key.size(), key) == 0 && s.name[key.size()] == '\\')
            return true;
    }
    return false;
}

bool Registry::QueryValue(RegRoot root, const std::string& subkey, const std::string& name,
                          std::string* value) const {
    return Lookup(RootName(root) + "\\" + subkey, name, value);
}

bool Registry::GetWindowsFolder(std::string* folder) const {
    std::string value;
    if (!Lookup("Windows", "Folder", &value) || value.empty()) return false;
    *folder = TranslateWindowsPath(value);
    return true;
}

std::string Registry::TranslateWindowsPath(const std::string& path) const {
    std::string rest = path;
    std::string head;
    if (path.size() >= 2 && AsciiIsAlpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        const std::string drive = path.substr(0, 2);
        std::string folder;
        if (Lookup("Drives", drive, &folder) || Lookup("Drives", drive.substr(0, 1), &folder)) {
            head = folder;
            while (head.size() > 1 && head.back() == '/') head.pop_back();
            rest = path.substr(2);
            if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') rest.insert(0, "/");
            if (head == "/" && !rest.empty()) head.clear();
        } else {
            Diag(4, "plat::Registry ドライブ %s の割り当てがありません。", drive.c_str());
        }
    }
    std::string out = head;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (IsDoubleByteAt(rest, i)) {
            out.append(rest, i, 2);
            ++i;
        } else {
            out += rest[i] == '\\' ? '/' : rest[i];
        }
    }
    return out;
}

}  // namespace plat
