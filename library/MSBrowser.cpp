#include "MSBrowser.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "CommonTools.h"
#include "EncodingString.h"
#include "IniFileControl.h"
#include "Log.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/window_seams.h"

namespace {

const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char kInternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Offsets of the single-byte "\" in a folder path (never the second byte of
// a double-byte character).
std::vector<std::size_t> SeparatorOffsets(const std::string& path) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (plat::IsDoubleByteAt(path, i)) {
            ++i;
        } else if (path[i] == '\\') {
            offsets.push_back(i);
        }
    }
    return offsets;
}

// A file system takes names of at most 255 bytes, written in UTF-8 on the
// disk, where a character other than ASCII takes up to 3 bytes. A longer
// title would give a folder or shortcut that cannot be made, and its entries
// would be lost: the part is cut at a character, leaving room for the " (N)"
// of a taken name and for " .url".
constexpr std::size_t kPartBytes = 255 - 24;

// A part of an output path made from a title: no separator inside, nothing
// that names the folder itself or its parent, and no longer than a name may
// be (kPartBytes).

std::string CleanPathPart(const std::string& part) {
    if (part.empty() || part == "." || part == "..") return "-";
    std::string out;
    out.reserve(part.size());
    std::size_t bytes = 0;  // of the part in UTF-8, at most
    for (std::size_t i = 0; i < part.size(); ++i) {
        const bool pair = plat::IsDoubleByteAt(part, i);
        const unsigned char c = static_cast<unsigned char>(part[i]);
        bytes += c < 0x80 ? 1 : 3;
        if (bytes > kPartBytes) break;
        if (pair) {
            out.append(part, i, 2);
            ++i;
        } else {
            out += (c == '/' || c == '\\' || c == '\0') ? '-' : part[i];
        }
    }
    return out;
}

std::vector<std::string> SplitFolderPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t sep : SeparatorOffsets(path)) {
        parts.push_back(CleanPathPart(path.substr(start, sep - start)));
        start = sep + 1;
    }
    parts.push_back(CleanPathPart(path.substr(start)));
    return parts;
}

// The output path parts of an entry. The last part is the title when the
// folder path ends in it, so that a "\" inside a title stays in its one
// part; the folders above are the parts their own folder entries were given.
std::vector<std::string> OutputParts(const VTLInfo& entry, const std::map<std::string, std::vector<std::string>>& made) {
    const std::string& path = entry.GetFolderPath();
    const std::string& title = entry.GetTitle();
    const std::vector<std::size_t> seps = SeparatorOffsets(path);
    std::string head;
    std::string last;
    bool hasHead = false;
    if (!title.empty() && path == title) {
        last = title;
    } else if (!title.empty() && path.size() > title.size() &&
               path.compare(path.size() - title.size(), title.size(), title) == 0 &&
               std::find(seps.begin(), seps.end(), path.size() - title.size() - 1) != seps.end()) {
        head = path.substr(0, path.size() - title.size() - 1);
        last = title;
        hasHead = true;
    } else if (!seps.empty()) {
        head = path.substr(0, seps.back());
        last = path.substr(seps.back() + 1);
        hasHead = true;
    } else {
        last = path;
    }
    std::vector<std::string> parts;
    if (hasHead) {
        const auto it = made.find(head);
        parts = it != made.end() ? it->second : SplitFolderPath(head);
    }
    parts.push_back(CleanPathPart(last));
    return parts;
}

std::string JoinParts(const std::string& folder, const std::vector<std::string>& parts) {
    std::string path = folder;
    for (const std::string& part : parts) path = plat::JoinPath(path, part);
    return path;
}

// The resolved folder must lie in the resolved output folder: a link inside
// the output folder must not lead the writer elsewhere.
bool IsInside(const std::string& resolvedRoot, const std::string& folder) {
    std::string resolved;
    if (!plat::ResolvePath(folder, &resolved)) return false;
    if (resolved == resolvedRoot) return true;
    const std::string prefix = resolvedRoot == "/" ? resolvedRoot : resolvedRoot + "/";
    return resolved.compare(0, prefix.size(), prefix) == 0;
}

// Creates the folders of parts[0 .. count) below the output folder one by
// one, checking each before anything is made inside it.
bool MakeFolderInside(const std::string& resolvedRoot, const std::string& folder,
                      const std::vector<std::string>& parts, std::size_t count) {
    std::string path = folder;
    for (std::size_t i = 0; i < count; ++i) {
        path = plat::JoinPath(path, parts[i]);
        if (!plat::IsDirectory(path) && !plat::MakeDirectories(path)) return false;
        if (!IsInside(resolvedRoot, path)) {
            WriteLog(1, "MSBrowser::Save 出力先フォルダの外になるので出力しません。(%s)", path.c_str());
            return false;
        }
    }
    return true;
}

// Gives the shortcut named by parts a name no earlier shortcut of this run
// has: the last part followed by " (2)", " (3)" and so on. False when it had
// to be renamed.
bool TakeFreeName(const std::string& folder, std::vector<std::string>* parts, std::set<std::string>* written) {
    const std::string last = parts->back();
    for (int n = 1;; ++n) {
        if (n > 1) parts->back() = last + " (" + std::to_string(n) + ")";
        if (written->insert(JoinParts(folder, *parts)).second) return n == 1;
    }
}

}  // namespace

BOOL GetUserShellFolder(std::string& path, const std::string& valueName) {
    plat::Registry registry;
    LoadBrowserRegistry(&registry);
    if (!registry.KeyExists(plat::RegRoot::CurrentUser, kShellFoldersKey)) {
        WriteLog(3, "RegがOpen出来ません。");
        return FALSE;
    }
    std::string value;
    if (!registry.QueryValue(plat::RegRoot::CurrentUser, kShellFoldersKey, valueName, &value)) value.clear();
    path = value.empty() ? std::string() : registry.TranslateWindowsPath(plat::ExpandEnvironmentStrings(value));
    return TRUE;
}

void MSBrowser::Initialize() {
    BookmarkCollection* collection = new BookmarkCollection;
    std::string program;
    GetIEPath(program);
    SetPath(program);
    collection->SetType(BookmarkCollection::TYPE_IE);
    std::string favorites;
    if (GetUserShellFolder(favorites, "Favorites")) {
        collection->SetFavoritesPath(favorites);
    } else {
        WriteLog(2, "MSBrowser::Initialize I.E.が存在していないかもしれません。");
    }
    collection->SetProfileName(GetWindowsUserName());
    GetIEProxy(collection);
    Add(collection);
}

void MSBrowser::GetIEPath(std::string& path) {
    path.clear();
    plat::Registry registry;
    LoadBrowserRegistry(&registry);
    // A missing value in the first key does not lead to the second.
    std::string key = "SOFTWARE\\Microsoft\\IE Setup\\Setup";
    if (!registry.KeyExists(plat::RegRoot::LocalMachine, key)) {
        key = "SOFTWARE\\Microsoft\\IE4\\Setup";
        if (!registry.KeyExists(plat::RegRoot::LocalMachine, key)) return;
    }
    std::string folder;
    if (registry.QueryValue(plat::RegRoot::LocalMachine, key, "Path", &folder)) {
        path = registry.TranslateWindowsPath(plat::ExpandEnvironmentStrings(folder) + "\\IEXPLORE.EXE");
    }
}

void MSBrowser::GetIEProxy(BookmarkCollection* collection) {
    plat::Registry registry;
    LoadBrowserRegistry(&registry);
    if (!registry.KeyExists(plat::RegRoot::CurrentUser, kInternetSettingsKey)) return;
    std::string server, port, bypass, value;
    if (registry.QueryValue(plat::RegRoot::CurrentUser, kInternetSettingsKey, "ProxyServer", &value)) {
        const std::size_t http = value.find("http=");
        if (http != std::string::npos) {
            const std::size_t start = http + 5;
            const std::size_t semi = value.find(';', start);
            server = value.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        } else if (value.find('=') == std::string::npos) {
            server = value;
        }
        // A list of other protocols only ("ftp=host:21") names no HTTP proxy.
        const std::size_t colon = server.find(':');
        if (colon != std::string::npos) {
            port = server.substr(colon + 1);
            server.erase(colon);
        }
    }
    if (!registry.QueryValue(plat::RegRoot::CurrentUser, kInternetSettingsKey, "ProxyOverride", &bypass))
        bypass.clear();
    collection->SetProxy(server, port, bypass);
}

int MSBrowser::Load(const std::string& folder, BookmarkCollection* collection) {
    if (folder.empty()) {
        WriteLog(4, "(MSBrowser::Load) [%s]が存在しません。", folder.c_str());
        return 0;
    }
    WriteLog(3, "MSBrowser::Load 開始");
    WriteLog(3, "MSBrowser::Load 読込(%s)", folder.c_str());
    collection->RemoveAllEntries();
    const int count = file_finder(folder, std::string(), collection);
    WriteLog(3, "MSBrowser::Load 終了");
    return count;
}

int MSBrowser::file_finder(const std::string& folder, const std::string& folderPath,
                           BookmarkCollection* collection) {
    WriteLog(5, "MSBrowser::file_finder Directory(%s)を検索します。", folder.c_str());
    ++m_nDepth;
    std::vector<plat::FolderItem> items;
    if (plat::ListFolderItems(folder, &items)) {
        for (const plat::FolderItem& item : items) file_finder(item, folder, folderPath, collection);
    }
    --m_nDepth;
    WriteLog(5, "MSBrowser::file_finder (%d)のDirectory を見つけました。", collection->GetCount());
    return collection->GetCount();
}

void MSBrowser::file_finder(const plat::FolderItem& item, const std::string& folder, const std::string& folderPath,
                            BookmarkCollection* collection) {
    const std::string fullPath = plat::JoinPath(folder, item.name);
    if (item.kind == plat::FolderItem::kOther) return;
    std::string title = item.name;
    if (item.kind == plat::FolderItem::kFile) CommonTools::SplitPath(item.name, nullptr, &title, nullptr);
    std::string url;
    if (item.kind == plat::FolderItem::kFile && !ReadURLFile(url, fullPath)) return;
    VTLInfo* entry = NewEntry(url, title, folderPath);
    const std::string ownPath = entry->GetFolderPath();
    if (!collection->AddEntry(entry)) delete entry;
    if (item.kind == plat::FolderItem::kDirectory) file_finder(fullPath, ownPath, collection);
}

BOOL MSBrowser::ReadURLFile(std::string& url, const std::string& file) {
    url.clear();
    // A shortcut is an INI file: its lines end as the INI engine reads them.
    std::string bytes;
    if (!plat::ReadWholeFile(file, &bytes)) return FALSE;
    for (const std::string& line : plat::SplitIniLines(bytes)) {
        if (line.compare(0, 4, "URL=") != 0) continue;
        // The value itself must be the URL: "URL=x?u=http://..." is not one.
        if (line.compare(4, 4, "http") != 0) continue;
        url = line.substr(4);
        // Shortcuts written by tools of this system are UTF-8; the URL is
        // held in Shift_JIS like every other text. Shift_JIS bytes can pass
        // the detection too (the half-width kana pair C4 B2 is one two-byte
        // sequence): a URL that is no UTF-8 text Shift_JIS can hold, while
        // its bytes are Shift_JIS, stays as it is.
        if (EncodingString().CheckEncodingType(bytes) == ENCODE_UTF8) {
            std::string converted;
            std::string unused;
            if (plat::Utf8ToSjisStrict(url, &converted)) {
                url = converted;
            } else if (!plat::SjisToUtf8Strict(url, &unused)) {
                EncodingString().ConvertUTF8ToSJIS(converted, url, FALSE);
                url = converted;
            }
        }
        if (IsValidURL(url)) return TRUE;
    }
    url.clear();
    return FALSE;
}

int MSBrowser::Save(const std::string& folder, BookmarkCollection* collection) {
    WriteLog(3, "MSBrowser::Save 開始");
    WriteLog(3, "MSBrowser::Save 読込(%s)", folder.c_str());
    int count = 0;
    DWORD attributes = 0;
    std::string root;
    if (collection->GetCount() == 0) {
        // nothing to write
    } else if (!CommonTools::GetAttributes(folder, &attributes)) {
        plat::AppMessageBox("出力先のフォルダが存在しません。");
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        plat::AppMessageBox("出力先はフォルダではありません。");
    } else if (!plat::ResolvePath(folder, &root)) {
        WriteSystemErrorLog("MSBrowser::Save 指定フォルダの生成が出来ません。");
    } else {
        // No copy without a favorites folder: the source path would resolve
        // against the current directory.
        const std::string source = collection->GetFavoritesPath();
        std::map<std::string, std::vector<std::string>> made;
        // The shortcut files written in this run: a later entry whose name
        // is taken (one title, two URLs) gets a name of its own.
        std::set<std::string> written;
        BOOKMARKPOS pos = collection->GetHeadPosition();
        while (VTLInfo* entry = collection->GetNext(pos)) {
            if (entry->IsSeparator()) continue;
            std::vector<std::string> parts = OutputParts(*entry, made);
            if (entry->IsFolder()) {
                made[entry->GetFolderPath()] = parts;
                if (!MakeFolderInside(root, folder, parts, parts.size())) WriteSystemErrorLog("MSBrowser::Save 指定フォルダの生成が出来ません。");
                continue;
            }
            const bool renamed = !TakeFreeName(folder, &parts, &written);
            const std::string targetFile = JoinParts(folder, parts) + " .url";
            if (!MakeFolderInside(root, folder, parts, parts.size() - 1)) {
                WriteSystemErrorLog("MSBrowser::Save 指定フォルダの生成が出来ません。");
                continue;
            }
            // A renamed entry has no source file of its own: the one under
            // the name it shares belongs to the entry that took the name.
            const std::string sourceFile =
                source.empty() || renamed ? std::string() : JoinParts(source, parts) + " .url";
            std::string bytes;
            if (!sourceFile.empty() && plat::IsRegularFile(sourceFile)) {
                if (plat::ReadWholeFile(sourceFile, &bytes) && plat::ReplaceFileContents(targetFile, bytes, 0644, false)) {
                    ++count;
                } else {
                    WriteSystemErrorLog("MSBrowser::Save 指定ファイルのコピーが出来ません。");
                }
                continue;
            }
            // An existing file is rewritten: a repeated output must carry the
            // URLs of this run, not keep those of an earlier one.
            const std::string& url = entry->GetURL();
            bytes = plat::ToCrLf("[DEFAULT]\nBASEURL=" + url + "\n[InternetShortcut]\nURL=" + url +
                                 "\nModified=C01E14E0FE9EBF012E\n");
            if (plat::ReplaceFileContents(targetFile, bytes, 0644, false)) {
                ++count;
            } else {
                WriteSystemErrorLog("MSBrowser::Save 指定フォルダの生成が出来ません。");
            }
        }
    }
    // One flush for the whole tree instead of one per file: thousands of
    // shortcuts each waiting for the disk took minutes.
    if (count > 0 && !plat::SyncFileSystem(folder)) WriteSystemErrorLog("MSBrowser::Save 出力先の書込みが完了できません。");
    WriteLog(3, "MSBrowser::Save 終了(%d)", count);
    return count;
}
