/*
 * Finds the 6.x browser's folder in the translated registry and builds one collection from its
 * "opera6.ini": the hot-list path, the HTTP proxy and the bypass list. It also reads and writes
 * the hot list, a text file of "#FOLDER" and "#URL" blocks of indented KEY=value lines, where a
 * "-" line ends a folder's list. Reading is one pass: ParseList walks a list and make_vtlinfo
 * reads one block. A line that ends a block but belongs to the list goes back through PushBack, so
 * NextLine returns it again. make_vtlinfo sets m_bTrash and m_bNameless to say why it returned
 * NULL, and ParseList reads them right after the call.
 */
#include "Opera6Browser.h"

#include <cstdio>
#include <vector>

#include "EncodingString.h"
#include "Log.h"
#include "VTLMapFile.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/registry.h"

namespace {

const char kOperaKey[] = "Software\\Opera Software";

// A key counts only at the start of a line, after tabs and blanks.
bool KeyAtStart(const std::string& line, const char* key, std::string* rest = nullptr) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == '\t' || line[i] == ' ')) ++i;
    // line.compare with i equal to the line's length compares an empty text, so a blank line
    // matches no key; "-" matches any line whose first non-blank character is a dash.
    const std::size_t n = std::char_traits<char>::length(key);
    if (line.compare(i, n, key) != 0) return false;
    if (rest) *rest = line.substr(i + n);
    return true;
}

bool StartsAList(const std::string& line) {
    return KeyAtStart(line, "#FOLDER") || KeyAtStart(line, "#URL") || KeyAtStart(line, "-");
}

// "KEY=value" after tabs and blanks, the key of letters, digits, "_" and
// blanks: later versions add keys of their own to every block.
bool IsKeyLine(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == '\t' || line[i] == ' ')) ++i;
    const auto isLetter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
    // Examples: "\tID=12" and "DISPLAY NAME=x" are key lines; an empty line, "=x", "#URL" or a run
    // of letters without "=" is not.
    if (i == line.size() || !isLetter(line[i])) return false;
    for (; i < line.size(); ++i) {
        const char ch = line[i];
        if (ch == '=') return true;
        if (!isLetter(ch) && !(ch >= '0' && ch <= '9') && ch != '_' && ch != ' ') return false;
    }
    return false;
}

bool IsYes(std::string value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return value == "YES";
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string ReadOperaIni(const std::string& ini, const char* section, const char* key, const char* def) {
    std::string value;
    if (!plat::ReadIniValue(ini, section, key, &value)) value = def;
    return value;
}

}  // namespace

void Opera6Browser::Initialize() {
    std::string folder;
    if (!GetInstallPath(folder)) return;
    SetPath(plat::JoinPath(folder, "Opera6.exe"));
    ReadIni(folder);
}

BOOL Opera6Browser::GetInstallPath(std::string& folder) {
    plat::Registry registry;
    LoadBrowserRegistry(&registry);
    if (!registry.KeyExists(plat::RegRoot::CurrentUser, kOperaKey)) return FALSE;
    std::string value;
    if (!registry.QueryValue(plat::RegRoot::CurrentUser, kOperaKey, "Last Directory", &value)) return FALSE;
    folder = registry.TranslateWindowsPath(value);
    return TRUE;
}

void Opera6Browser::ReadIni(const std::string& folder) {
    plat::Registry registry;
    LoadBrowserRegistry(&registry);
    const std::string ini = plat::JoinPath(folder, "opera6.ini");
    BookmarkCollection* collection = new BookmarkCollection;
    collection->SetType(BookmarkCollection::TYPE_OPERA6);
    const std::string hotlist = ReadOperaIni(ini, "User Prefs", "Hot List File Ver2", "");
    // An empty hot-list value stays empty and is not translated into a path.
    collection->SetFavoritesPath(hotlist.empty() ? hotlist : registry.TranslateWindowsPath(hotlist));
    std::string server, port, bypass;
    if (ReadOperaIni(ini, "Proxy", "Use HTTP", "0") == "1") {
        server = ReadOperaIni(ini, "Proxy", "HTTP Server", "");
        // "proxy:8080" gives server "proxy" and port "8080"; without a colon the port stays empty,
        // and when "Use HTTP" is not "1" both stay empty.
        const std::size_t colon = server.find(':');
        if (colon != std::string::npos) {
            port = server.substr(colon + 1);
            server.erase(colon);
        }
    }
    if (ReadOperaIni(ini, "Proxy", "No Proxy Servers Check", "0") == "1")
        bypass = ReadOperaIni(ini, "Proxy", "No Proxy Servers", "");
    collection->SetProxy(server, port, bypass);
    collection->SetProfileName(GetWindowsUserName());
    Add(collection);
}

int Opera6Browser::Load(const std::string& file, BookmarkCollection* collection) {
    WriteLog(3, "Opera6Browser::Load 開始");
    WriteLog(3, "Opera6Browser::Load 読込(%s)", file.c_str());
    // Emptied first: a file that cannot be read yields nothing, never the
    // entries of an earlier load.
    collection->RemoveAllEntries();
    VTLMapFile map;
    if (map.Open(file, plat::File::modeRead) && map.Attach("FavoritesFile", map.GetFileLength())) {
        // Reset before each read, so a pending line or first-line flag left from an earlier file
        // cannot carry into this one.
        m_bPending = false;
        m_bFirstLine = true;
        ParseHotlist(map, std::string(), collection);
        map.CloseFile();
    }
    WriteLog(3, "Opera6Browser::Load 終了");
    return collection->GetCount();
}

bool Opera6Browser::NextLine(VTLMapFile& map, std::string& line) {
    if (m_bPending) {
        m_bPending = false;
        line = m_strPending;
        return true;
    }
    // Later versions write lines that end in LF (or CR) alone, some after a
    // byte-order mark.
    if (!map.ReadLine(line, TRUE)) return false;
    if (m_bFirstLine && line.compare(0, 3, kByteOrderMark) == 0) line.erase(0, 3);
    m_bFirstLine = false;
    return true;
}

void Opera6Browser::SkipList(VTLMapFile& map) {
    int open = 0;  // folders inside it not yet closed
    std::string line;
    while (!IsCancelled() && NextLine(map, line)) {
        if (KeyAtStart(line, "#FOLDER")) {
            ++open;
        } else if (KeyAtStart(line, "-")) {
            // A "-" with no open inner folder closes the skipped folder itself, and reading stops
            // just after it; e.g. "#FOLDER", "-", "-" counts 1, then 0, then stops.
            if (open == 0) break;
            --open;
        }
    }
}

void Opera6Browser::PushBack(const std::string& line) {
    m_strPending = line;
    m_bPending = true;
}

int Opera6Browser::ParseHotlist(VTLMapFile& map, const std::string& folderPath, BookmarkCollection* collection) {
    return ParseList(map, folderPath, collection, true);
}

int Opera6Browser::ParseList(VTLMapFile& map, const std::string& folderPath, BookmarkCollection* collection,
                             bool newLevel) {
    // Only a real folder level changes m_nDepth; a nameless block's contents are read with
    // newLevel false, so they do not count as deeper nesting.
    if (newLevel) ++m_nDepth;
    int count = 0;
    int flatFolders = 0;  // folders opened beyond the nesting limit and not yet closed
    std::string line;
    while (!IsCancelled() && NextLine(map, line)) {
        if (KeyAtStart(line, "#FOLDER")) {
            VTLInfo* entry = make_vtlinfo(map, folderPath, collection);
            if (m_bTrash) {
                SkipList(map);
            } else if (m_nDepth > kMaxFolderNesting) {
                if (entry || m_bNameless) ++flatFolders;
            } else if (entry) {
                count += ParseList(map, entry->GetFolderPath(), collection, true);
            } else if (m_bNameless) {
                // Its contents go to this folder, and its "-" closes it, not
                // this folder's list.
                count += ParseList(map, folderPath, collection, false);
            }
        } else if (KeyAtStart(line, "#URL")) {
            // count holds URL blocks only; folder entries are added but not counted.
            if (make_vtlinfo(map, folderPath, collection)) ++count;
        } else if (KeyAtStart(line, "-")) {
            if (flatFolders == 0) break;
            --flatFolders;
        }
    }
    if (newLevel) --m_nDepth;
    return count;
}

VTLInfo* Opera6Browser::make_vtlinfo(VTLMapFile& map, const std::string& folderPath, BookmarkCollection* collection) {
    m_bNameless = false;
    m_bTrash = false;
    EncodingString encoding;
    bool named = false;
    bool hasURL = false;
    bool trash = false;
    std::string title, url, line, value;
    // A block runs until the next block or list end, which is pushed back, or until a line that is
    // no key, which is consumed.
    while (!IsCancelled() && NextLine(map, line)) {
        if (StartsAList(line)) {
            // The next block or the end of a list: it belongs to the list.
            PushBack(line);
            break;
        }
        if (KeyAtStart(line, "SHORT NAME=")) continue;
        if (KeyAtStart(line, "NAME=", &value)) {
            encoding.Convert(ENCODE_UTF8, title, value, FALSE);
            named = true;
        } else if (KeyAtStart(line, "URL=", &value)) {
            encoding.Convert(ENCODE_UTF8, url, value, FALSE);
            hasURL = true;
        } else if (KeyAtStart(line, "TRASH FOLDER=", &value)) {
            // The last TRASH FOLDER key wins; a value other than YES clears it.
            trash = IsYes(value);
        } else if (!IsKeyLine(line)) {
            // An empty line, or one that is no key at all.
            break;
        }
    }
    // What the user deleted: neither the folder nor what it holds.
    if (trash && !hasURL) {
        WriteLog(3, "Opera6Browser::make_vtlinfo ごみ箱のフォルダとその中身は読みません。[%s]", title.c_str());
        m_bTrash = true;
        return nullptr;
    }
    // A block without NAME= gives no entry, even when it has a URL; the caller then reads a
    // nameless folder's contents into the current folder.
    if (!named) {
        WriteLog(3, "Opera6Browser::make_vtlinfo 見つけたURL情報が異常でした。");
        m_bNameless = true;
        return nullptr;
    }
    VTLInfo* entry = NewEntry(url, title, folderPath);
    // Once AddEntry succeeds the collection holds the entry; on failure the entry is deleted here
    // and NULL is returned with both flags false.
    if (!collection->AddEntry(entry)) {
        WriteLog(1, "Opera6Browser::make_vtlinfo 登録出来なかったのでデータを破棄しました。[%s]", entry->GetURL().c_str());
        delete entry;
        return nullptr;
    }
    return entry;
}

int Opera6Browser::Save(const std::string& file, BookmarkCollection* collection) {
    WriteLog(3, "Opera6Browser::Save 開始");
    WriteLog(3, "Opera6Browser::Save 読込(%s)", file.c_str());
    int count = 0;
    plat::File out;
    if (out.Open(file, plat::File::modeWrite | plat::File::modeCreate | plat::File::typeText)) {
        // The header declares UTF-8, which matches the conversion of each URL and title below.
        out.WriteString("Opera Hotlist version 2.0\nOptions:encoding=utf8,version=3\n\n");
        EncodingString encoding;
        std::vector<int> openFolders;  // levels, innermost last
        BOOKMARKPOS pos = collection->GetHeadPosition();
        while (VTLInfo* entry = collection->GetNext(pos)) {
            const int level = entry->GetLevel();
            // openFolders holds the levels of folders not yet closed, and an entry at level L
            // closes every open folder at level L or deeper. E.g. a folder at 1, a URL at 2 and a
            // URL at 1 write "-" only before the last URL.
            while (!openFolders.empty() && openFolders.back() >= level) {
                out.WriteString("-\n");
                openFolders.pop_back();
            }
            // A hot list has no separator of this kind: "<HR>" is no URL. It
            // still ends the folders above its level, as in the other formats.
            if (entry->IsSeparator()) continue;
            std::string url, title;
            encoding.Convert(CONVERT_SJIS2UTF8, url, entry->GetURL(), FALSE);
            encoding.Convert(CONVERT_SJIS2UTF8, title, entry->GetTitle(), FALSE);
            // CREATED is the time of writing, padded on the left to at least ten characters, not
            // the entry's own date.
            const long long now = static_cast<long long>(plat::NowSeconds());
            char created[32];
            std::snprintf(created, sizeof created, "%10lld", now);
            if (entry->IsFolder()) {
                out.WriteString("#FOLDER\n\tNAME=" + title + " \n\tCREATED=" + created +
                                "\n\tVISITED=0\n\tORDER=13\n\tDESCRIPTION=\n\tSHORT NAME=\n\n");
                openFolders.push_back(level);
            } else {
                out.WriteString("#URL\n\tNAME=" + title + " \n\tURL=" + url + " \n\tCREATED=" + created +
                                "\n\tVISITED=0\n\tORDER=0\n\tDESCRIPTION=\n\tSHORT NAME=\n\n");
            }
            // count includes folders as well as URLs; separators are not counted.
            ++count;
        }
        // Folders still open at the end are closed, one "-" each.
        for (std::size_t i = 0; i < openFolders.size(); ++i) out.WriteString("-\n");
        // A hot list that did not reach the disk whole is no success.
        if (!out.Close()) {
            WriteSystemErrorLog("Opera6Browser::Save 書き込みに失敗しました。");
            count = 0;
        }
    }
    WriteLog(3, "Opera6Browser::Save 終了");
    return count;
}
