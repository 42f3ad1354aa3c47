/*
 * Backs the registry view with an IniDocument. Load or Parse replaces the document, turning UTF-8
 * input into Shift_JIS first. Lookups then use section names built from a root prefix plus the
 * subkey. KeyExists scans raw section headers itself so that a deeper key also counts, while
 * QueryValue and the "[Windows]" and "[Drives]" lookups go through the document's Get.
 */
#include "platform/registry.h"

#include "platform/codepage.h"
#include "platform/diag.h"
#include "platform/files.h"

namespace plat {

namespace {

// The trailing backslash lets the subkey be appended directly: CurrentUser with "Software\A" gives
// "HKEY_CURRENT_USER\Software\A".
const char* RootName(RegRoot root) {
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\";
}

// True only for well-formed multi-byte sequences with at least one byte of 0x80 or above. Pure
// ASCII gives false, since it reads the same in both encodings. Example: "\xE3\x81\x82" has lead
// E3 with two trail bytes in 80..BF, so i ends at 3 and the result is true.
bool IsValidUtf8WithHighBytes(const std::string& bytes) {
    bool high = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        high = true;
        std::size_t n = 0;
        if (c >= 0xC2 && c <= 0xDF) n = 1;
        else if (c >= 0xE0 && c <= 0xEF) n = 2;
        else if (c >= 0xF0 && c <= 0xF4) n = 3;
        else return false;
        // The last trail byte sits at i + n, so it must lie below the size.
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
    // Cleared first, so a missing file gives an empty registry and a failed read keeps nothing
    // from before.
    doc_ = IniDocument();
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
    std::string bytes = input;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    // Written on this system the file is most likely UTF-8; a Shift_JIS file
    // is hardly ever valid UTF-8 as well.
    std::string sjis;
    // When the strict conversion fails, the bytes are parsed unchanged as Shift_JIS.
    if (IsValidUtf8WithHighBytes(bytes) && Utf8ToSjisStrict(bytes, &sjis)) bytes = sjis;
    doc_.Parse(bytes);
}

bool Registry::KeyExists(RegRoot root, const std::string& subkey) const {
    const std::string key = RootName(root) + subkey;
    for (const std::string& raw : doc_.Lines()) {
        const std::string line = TrimBlanks(raw);
        if (line.empty() || line[0] != '[') continue;
        const std::size_t close = line.rfind(']');
        if (close == std::string::npos) continue;
        const std::string name = TrimBlanks(line.substr(1, close - 1));
        // Example: subkey "Software\A" also matches "[HKEY_CURRENT_USER\Software\A\B]" through the
        // backslash check below, but not "[HKEY_CURRENT_USER\Software\AB]".
        if (IniNameEqual(name, key)) return true;
        // A key below it makes it exist as well.
        if (name.size() > key.size() && name[key.size()] == '\\' && IniNameEqual(name.substr(0, key.size()), key))
            return true;
    }
    return false;
}

bool Registry::QueryValue(RegRoot root, const std::string& subkey, const std::string& name,
                          std::string* value) const {
    return doc_.Get(RootName(root) + subkey, name, value);
}

bool Registry::GetWindowsFolder(std::string* folder) const {
    std::string value;
    if (!doc_.Get("Windows", "Folder", &value) || value.empty()) return false;
    *folder = TranslateWindowsPath(value);
    return true;
}

std::string Registry::TranslateWindowsPath(const std::string& path) const {
    std::string rest = path;
    std::string head;
    if (path.size() >= 2 && AsciiIsAlpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        const std::string drive = path.substr(0, 2);
        std::string folder;
        if (doc_.Get("Drives", drive, &folder) || doc_.Get("Drives", drive.substr(0, 1), &folder)) {
            head = folder;
            while (!head.empty() && head.back() == '/') head.pop_back();
            rest = path.substr(2);
            // Example: "C:foo" with "C:=/mnt/c/" gives head "/mnt/c" and rest "/foo", so the
            // result is "/mnt/c/foo"; "C:" is looked up before the bare letter "C".
            if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest.insert(0, "/");
        } else {
            Diag(4, "plat::Registry ドライブ %s の割り当てがありません。", drive.c_str());
        }
    }
    std::string out = head;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both bytes are copied and i skips the second, so a trail byte equal to '\\' is never
        // turned into '/'.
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
