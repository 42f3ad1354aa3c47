#include "CommonTools.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "Log.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/module.h"

std::string CommonTools::s_workingFolder;

namespace {
std::mutex g_folderMutex;

bool IsForbiddenFileNameChar(char c) {
    switch (c) {
        case '\\': case '/': case ':': case ',': case ';': case '*': case '?': case '"': case '<': case '>':
        case '|':
            return true;
        default:
            return false;
    }
}
}  // namespace

BOOL CommonTools::InitializeWorkingFolder() {
    std::string program, raw;
    if (plat::GetModulePath(&program, &raw)) {
        std::string folder, name, ext;
        SplitPath(program, &folder, &name, &ext);
        {
            std::lock_guard<std::mutex> lock(g_folderMutex);
            s_workingFolder = folder;
        }
        WriteLog(4, "CommonTools::InitializeWorkingFolder %s:%s", program.c_str(), folder.c_str());
        if (!folder.empty()) return TRUE;
    } else if (!raw.empty()) {
        // The program's folder exists but its name cannot be held in
        // Shift_JIS: there is no correct place to keep the files.
        return FALSE;
    }
    std::string current;
    if (!plat::GetCurrentFolder(&current)) return FALSE;
    SetWorkingFolder(current);
    return TRUE;
}

void CommonTools::SetWorkingFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    s_workingFolder = folder;
    if (!s_workingFolder.empty() && s_workingFolder.back() != '/') s_workingFolder += '/';
}

std::string CommonTools::GetWorkingFolder() {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    return s_workingFolder;
}

std::string CommonTools::GetWorkingPath(const std::string& name) {
    return MakePathString(GetWorkingFolder(), name);
}

std::string CommonTools::MakePathString(const std::string& folder, const std::string& name) {
    return plat::JoinPath(folder, name);
}

std::string CommonTools::MakeFullPath(const std::string& folder, const std::string& name,
                                      const std::string& extension) {
    std::string path = plat::JoinPath(folder, name);
    if (!extension.empty()) {
        if (extension[0] != '.') path += '.';
        path += extension;
    }
    return path;
}

void CommonTools::SplitPath(const std::string& path, std::string* folderOut, std::string* nameOut,
                            std::string* extensionOut) {
    const std::string folder = plat::DirName(path);
    const std::string base = plat::BaseName(path);
    // "." never occurs as the second byte of a double-byte character.
    const std::size_t dot = base.rfind('.');
    if (folderOut) *folderOut = folder;
    if (nameOut) *nameOut = dot == std::string::npos ? base : base.substr(0, dot);
    if (extensionOut) *extensionOut = dot == std::string::npos ? std::string() : base.substr(dot);
}

int CommonTools::SplitPathList(const std::string& path, std::vector<std::string>* list) {
    std::string folder, name, ext;
    SplitPath(path, &folder, &name, &ext);
    list->push_back(std::string());  // no drives here; the element keeps the positions
    std::size_t start = 0;
    while (start < folder.size()) {
        const std::size_t slash = folder.find('/', start);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        if (end > start) {
            std::string part = folder.substr(start, end - start);
            const std::size_t dot = part.rfind('.');
            if (dot != std::string::npos) part.erase(dot);
            list->push_back(part);
        }
        start = end + 1;
    }
    list->push_back(name);
    list->push_back(ext);
    return static_cast<int>(list->size());
}

int CommonTools::FindNoCase(const std::string& text, const std::string& word) {
    if (text.empty() || word.empty() || word.size() > text.size()) return -1;
    const std::size_t last = text.size() - word.size();
    // Most positions fail on their first byte: test it before the full
    // comparison (the word's first byte, in both cases when it is a letter).
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const unsigned char first = static_cast<unsigned char>(word[0]);
    const unsigned char firstUpper = static_cast<unsigned char>(plat::AsciiToUpper(word[0]));
    const unsigned char firstLower = static_cast<unsigned char>(plat::AsciiToLower(word[0]));
    for (std::size_t i = 0; i <= last;) {
        const unsigned char c = p[i];
        if (c == first || c == firstUpper || c == firstLower) {
            std::size_t t = i;
            std::size_t w = 0;
            bool match = true;
            while (w < word.size()) {
                const std::size_t wl = plat::IsDoubleByteAt(word, w) ? 2 : 1;
                const std::size_t tl = plat::IsDoubleByteAt(text, t) ? 2 : 1;
                if (t + wl > n || wl != tl) {
                    match = false;
                    break;
                }
                if (wl == 2 ? (text[t] != word[w] || text[t + 1] != word[w + 1])
                            : plat::AsciiToUpper(text[t]) != plat::AsciiToUpper(word[w])) {
                    match = false;
                    break;
                }
                t += tl;
                w += wl;
            }
            if (match) return static_cast<int>(t);
        }
        i += (plat::IsLeadByte(c) && i + 1 < n && plat::IsTrailByte(p[i + 1])) ? 2 : 1;
    }
    return -1;
}

int CommonTools::FindChar(const std::string& text, char ch) {
    const char wanted = plat::AsciiToUpper(ch);
    for (std::size_t i = 0; i < text.size();) {
        if (plat::IsDoubleByteAt(text, i)) {
            i += 2;
            continue;
        }
        if (plat::AsciiToUpper(text[i]) == wanted) return static_cast<int>(i);
        ++i;
    }
    return -1;
}

std::string CommonTools::GetToken(const std::string& line, int& pos) {
    if (pos > 0) {
        if (static_cast<std::size_t>(pos) >= line.size()) return std::string();
        return line.substr(static_cast<std::size_t>(pos));
    }
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) return std::string();
    pos = static_cast<int>(comma) + 1;
    return line.substr(0, comma);
}

int CommonTools::GetTokenInt(const std::string& line, int& pos) {
    const std::string token = GetToken(line, pos);
    if (token.empty()) return -1;
    const long long value = LeadingInteger(token);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

long long CommonTools::LeadingInteger(const std::string& text) {
    // atoi's reading, without its undefined overflow: a longer run of digits
    // stays at 10^18.
    constexpr long long kCap = 1000000000000000000LL;
    std::size_t i = 0;
    while (i < text.size() && plat::AsciiIsSpace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && plat::AsciiIsDigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value < kCap / 10 ? value * 10 + (text[i] - '0') : kCap;
    }
    return negative ? -value : value;
}

BOOL CommonTools::GetAttributes(const std::string& path, DWORD* attributes) {
    std::string native;
    if (!plat::ToNativePath(path, &native)) return FALSE;
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return FALSE;
    DWORD attrs = 0;
    if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
    if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
    if (attributes) *attributes = attrs;
    return TRUE;
}

void CommonTools::PathToFileURL(const std::string& path, std::string& out) {
    std::string body = path;
    if (body.size() >= 2 && body.front() == '"' && body.back() == '"') body = body.substr(1, body.size() - 2);
    std::string result;
    const bool drive = body.size() >= 3 && body[1] == ':' && (body[2] == '\\' || body[2] == '/');
    const bool absolute = !body.empty() && body[0] == '/';
    if (drive || absolute) result = "file://";
    for (std::size_t i = 0; i < body.size();) {
        if (plat::IsDoubleByteAt(body, i)) {
            result.append(body, i, 2);
            i += 2;
            continue;
        }
        result += body[i] == '\\' ? '/' : body[i];
        ++i;
    }
    out = result;
}

void CommonTools::MakeValidFileName(std::string& out, const std::string& name) {
    std::string result;
    result.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        if (plat::IsDoubleByteAt(name, i)) {
            result.append(name, i, 2);
            i += 2;
            continue;
        }
        result += IsForbiddenFileNameChar(name[i]) ? '-' : name[i];
        ++i;
    }
    out = result;
}
