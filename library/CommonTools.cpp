#include "CommonTools.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The character-by-character comparison of word with the text at i, which
// begins a character: single bytes compare without ASCII case, double-byte
// characters exactly, and the two must split into the same characters.
bool WordMatchesAt(const unsigned char* p, std::size_t n, std::size_t i, const std::string& word) {
    const unsigned char* w = reinterpret_cast<const unsigned char*>(word.data());
    const std::size_t m = word.size();
    std::size_t t = i;
    for (std::size_t k = 0; k < m;) {
        const std::size_t wl = (k + 1 < m && plat::IsLeadByte(w[k]) && plat::IsTrailByte(w[k + 1])) ? 2 : 1;
        const std::size_t tl = (t + 1 < n && plat::IsLeadByte(p[t]) && plat::IsTrailByte(p[t + 1])) ? 2 : 1;
        if (t + wl > n || wl != tl) return false;
        if (wl == 2 ? (p[t] != w[k] || p[t + 1] != w[k + 1])
                    : plat::AsciiToUpper(static_cast<char>(p[t])) != plat::AsciiToUpper(static_cast<char>(w[k]))) {
            return false;
        }
        t += tl;
        k += wl;
    }
    return true;
}

bool IsAsciiLetter(unsigned char c) { return plat::AsciiIsUpper(c) || plat::AsciiIsLower(c); }

// Candidates come from a scan of raw bytes; whether one begins a character is
// decided at the candidate alone, by counting the lead-byte values before it
// back to a known character start (a byte that is no lead byte ends whatever
// it belongs to). An even run starts a character; an odd one does too, unless
// its last lead byte pairs with the candidate's byte. The known start moves
// forward with every decision, so the counting stays linear in the text.
class CandidateCheck {
public:
    CandidateCheck(const unsigned char* p, std::size_t n, const std::string& word, bool ascii)
        : m_p(p), m_n(n), m_word(word), m_ascii(ascii) {}

    bool Accept(std::size_t i) {
        if (m_ascii ? !AsciiWordMatchesAt(i) : !WordMatchesAt(m_p, m_n, i, m_word)) return false;
        std::size_t j = i;
        while (j > m_start && plat::IsLeadByte(m_p[j - 1])) --j;
        const bool starts = (i - j) % 2 == 0 || !plat::IsTrailByte(m_p[i]);
        m_start = starts ? i : i + 1;
        return starts;
    }

private:
    // The word's bytes are all single-byte characters, so a text byte of
    // 0x80 or above never matches, and below it every byte is a character of
    // its own: the comparison is one of folded bytes (letters set with 0x20,
    // which pairs each letter with its other case only).
    bool AsciiWordMatchesAt(std::size_t i) const {
        const unsigned char* w = reinterpret_cast<const unsigned char*>(m_word.data());
        const unsigned char* t = m_p + i;
        for (std::size_t k = 0, m = m_word.size(); k < m; ++k) {
            const unsigned char fold = IsAsciiLetter(w[k]) ? 0x20 : 0;
            if ((t[k] | fold) != (w[k] | fold)) return false;
        }
        return true;
    }

    const unsigned char* m_p;
    std::size_t m_n;
    const std::string& m_word;
    bool m_ascii;
    std::size_t m_start = 0;
};

}  // namespace

CommonTools::NoCaseWord::NoCaseWord(const std::string& word) : m_word(word) {
    const std::size_t m = word.size();
    const unsigned char first = m ? static_cast<unsigned char>(word[0]) : 0;
    const unsigned char last = m ? static_cast<unsigned char>(word[m - 1]) : 0;
    // Letters are folded by setting 0x20, which pairs each letter with its
    // other case only; any other byte compares as it is.
    m_firstFold = IsAsciiLetter(first) ? 0x20 : 0;
    m_lastFold = IsAsciiLetter(last) ? 0x20 : 0;
    m_firstKey = first | m_firstFold;
    m_lastKey = last | m_lastFold;
    m_holdsNul = std::memchr(word.data(), '\0', m) != nullptr;
    m_ascii = std::none_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

int CommonTools::FindNoCase(const std::string& text, const std::string& word) {
    return static_cast<int>(NoCaseWord(word).Find(text.data(), text.size(), false));
}

long CommonTools::FindNoCase(const char* text, std::size_t n, const std::string& word, bool stopAtNul) {
    return NoCaseWord(word).Find(text, n, stopAtNul);
}

long CommonTools::NoCaseWord::Find(const char* text, std::size_t n, bool stopAtNul) const {
    const std::size_t m = m_word.size();
    if (n == 0 || m == 0 || m > n) return -1;
    // A text ends at its NUL; a word holding one could only match past it.
    if (stopAtNul && m_holdsNul) n = ::strnlen(text, n);
    if (m > n) return -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char firstKey = m_firstKey, lastKey = m_lastKey;
    const unsigned char firstFold = m_firstFold, lastFold = m_lastFold;
    CandidateCheck check(p, n, m_word, m_ascii);
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen positions at a time: the word's first and last bytes both in
    // place (folded) make a candidate.
    const __m128i firstKeys = _mm_set1_epi8(static_cast<char>(firstKey));
    const __m128i lastKeys = _mm_set1_epi8(static_cast<char>(lastKey));
    const __m128i firstFolds = _mm_set1_epi8(static_cast<char>(firstFold));
    const __m128i lastFolds = _mm_set1_epi8(static_cast<char>(lastFold));
    const __m128i zero = _mm_setzero_si128();
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1));
        unsigned candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstFolds), firstKeys),
                                            _mm_cmpeq_epi8(_mm_or_si128(tail, lastFolds), lastKeys))));
        // A candidate that reaches the NUL fails its comparison; one that
        // starts at or after it belongs to the next text.
        const unsigned nul = stopAtNul ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, zero))) : 0;
        if (nul) candidates &= (1u << __builtin_ctz(nul)) - 1;
        while (candidates) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(candidates));
            if (check.Accept(at)) return static_cast<long>(at + m);
            candidates &= candidates - 1;
        }
        if (nul) return -1;
    }
#endif
    for (; i + m <= n; ++i) {
        const unsigned char c = p[i];
        if (stopAtNul && c == 0) return -1;
        if ((c | firstFold) == firstKey && (p[i + m - 1] | lastFold) == lastKey && check.Accept(i)) {
            return static_cast<long>(i + m);
        }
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

long long CommonTools::LeadingInteger(std::string_view text) {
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
