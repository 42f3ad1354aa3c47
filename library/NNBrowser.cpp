#include "NNBrowser.h"

#include <cstdio>

#include "CommonTools.h"
#include "EncodingString.h"
#include "IniFileControl.h"
#include "Log.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

const int kCodeAsHeld = 99;

const char kHeader4[] =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n\n<!-- これは自動生成されたファイルです。\n\nプログラムが読み書きを実行します。\n\n"
    "編集禁止! -->\n\n<TITLE>Vantelo生成 のブックマーク</TITLE>\n\n<H1>Vantelo生成 のブックマーク</H1>\n\n";
const char kHeader67[] =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file.\nIt will be read and "
    "overwritten.\nDo Not Edit! -->\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n";
const char kFrameClosing[] = "    </DL><p>\n\n<HR>\n\n</DL>\n";

// printf's "%<n>s" of one blank: n blanks, at least one.
std::string Indent(int n) { return std::string(n > 1 ? static_cast<std::size_t>(n) : 1u, ' '); }

std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // None of these bytes is ever the second byte of a double-byte character.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string UnescapeHtml(const std::string& text) {
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& e : kEntities) {
                const std::size_t n = std::char_traits<char>::length(e.entity);
                if (text.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    i += n;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}


// The HREF value that starts at pos (quoted with " or ', or bare up to a
// blank or ">"); end is set just after it. False when a quote is not closed.
bool ReadAttributeValue(const std::string& line, std::size_t pos, std::string* value, std::size_t* end) {
    if (pos < line.size() && (line[pos] == '"' || line[pos] == '\'')) {
        const std::size_t close = line.find(line[pos], pos + 1);
        if (close == std::string::npos) return false;
        *value = line.substr(pos + 1, close - pos - 1);
        *end = close + 1;
        return true;
    }
    std::size_t stop = line.find_first_of(" \t>", pos);
    if (stop == std::string::npos) stop = line.size();
    *value = line.substr(pos, stop - pos);
    *end = stop;
    return true;
}

// Writes text as held (code 99) or converted by the code.
bool WritePart(plat::File& file, int code, const std::string& text) {
    if (code == kCodeAsHeld) return file.WriteString(text);
    std::string converted;
    EncodingString().Convert(code, converted, text, FALSE);
    return file.WriteString(converted);
}

}  // namespace

int NNBrowser::analyze_favorites(plat::File& file, const std::string& folderPath, BookmarkCollection* collection) {
    ++m_nDepth;
    int count = 0;
    int flatLists = 0;  // lists opened beyond the nesting limit and not yet closed
    std::string subFolderPath;
    std::string raw, line;
    while (file.ReadString(&raw)) {
        if (IsCancelled()) break;
        VTLInfo* entry = nullptr;
        std::size_t mark;
        if ((mark = raw.find("<DT><A HREF=")) != std::string::npos) {
            ConvertLine(line, raw);
            mark = line.find("<DT><A HREF=");
            std::string value;
            std::size_t end = 0;
            if (mark == std::string::npos || !ReadAttributeValue(line, mark + 12, &value, &end)) continue;
            // The writer leaves a blank inside the closing quote; it is no
            // part of the URL.
            const std::string url = plat::TrimBlanks(UnescapeHtml(value));
            if (url.compare(0, 4, "http") != 0 || !IsValidURL(url)) continue;
            std::string title;
            const std::size_t gt = line.find('>', end);
            const std::size_t lt = gt == std::string::npos ? std::string::npos : line.find('<', gt + 1);
            if (lt != std::string::npos) title = UnescapeHtml(line.substr(gt + 1, lt - gt - 1));
            entry = NewEntry(url, title, folderPath);
        } else if ((mark = raw.find("<DT><H3 ")) != std::string::npos) {
            ConvertLine(line, raw);
            mark = line.find("<DT><H3 ");
            const std::size_t quote = mark == std::string::npos ? mark : line.find("\">", mark);
            const std::size_t close = quote == std::string::npos ? quote : line.find("</H3>", quote + 2);
            if (close == std::string::npos) continue;
            const std::string title = UnescapeHtml(line.substr(quote + 2, close - quote - 2));
            subFolderPath = folderPath.empty() ? title : folderPath + "\\" + title;
            entry = NewEntry(std::string(), title, folderPath);
        } else if (raw.find("<DL>") != std::string::npos) {
            if (m_nDepth <= kMaxListNesting) {
                count += analyze_favorites(file, subFolderPath, collection);
            } else {
                ++flatLists;
            }
            continue;
        } else if (raw.find("</DL>") != std::string::npos) {
            if (flatLists == 0) break;
            --flatLists;
            continue;
        } else {
            continue;
        }
        if (collection->AddEntry(entry)) {
            ++count;
        } else {
            WriteLog(1, "NNBrowser::analyze_favorites 登録出来なかったのでデータを破棄しました。[%s]", entry->GetURL().c_str());
            delete entry;
        }
    }
    --m_nDepth;
    return count;
}

void NNBrowser::ConvertLine(std::string& line, const std::string& raw) {
    EncodingString encoding;
    // A line saved in another encoding than the rest (an editor's, a title
    // pasted from elsewhere) is read as what it is: UTF-8 weighed against
    // the page's encoding as the whole page is, and a line not valid in the
    // page's encoding detected alone.
    int kind = m_nPageEncoding;
    if (kind != ENCODE_UTF8 && EncodingString::ReadsAsUtf8(raw, kind)) {
        kind = ENCODE_UTF8;
    } else if (!EncodingString::ReadsCleanly(raw, kind)) {
        kind = ENCODE_DETECT;
    }
    encoding.Convert(kind, line, raw, FALSE);
}

int NNBrowser::PageEncoding(const std::string& page) {
    const int declared = EncodingString::DeclaredEncoding(std::string(), page);
    const int encoding = EncodingString().CheckDeclaredTextEncoding(page, declared);
    WriteLog(4, "NNBrowser::PageEncoding %s(%d)", declared == 0 ? "判別" : declared == encoding ? "宣言" : "宣言と違う",
             encoding);
    return encoding;
}

int NNBrowser::SaveNetscapeBookmarks(plat::File& file, int code, BookmarkCollection* collection, BOOKMARKPOS& pos,
                                     VTLInfo*& current, int parentLevel) {
    const std::string t = std::to_string(static_cast<long long>(plat::NowSeconds()));
    int count = 0;
    while (current) {
        VTLInfo* entry = current;
        const int level = entry->GetLevel();
        const int n = 4 * level;
        if (level <= parentLevel) return count;
        const std::string title = EscapeHtml(entry->GetTitle());
        if (entry->IsFolder()) {
            WritePart(file, code,
                      Indent(n) + " <DT><H3 ADD_DATE=\"" + t + "\"> " + title + " </H3>\n\n " + Indent(n) +
                          " <DL><p>\n\n");
            current = collection->GetNext(pos);
            count += SaveNetscapeBookmarks(file, code, collection, pos, current, level);
            file.WriteString(Indent(n) + " </DL><p>\n\n");
        } else if (entry->IsSeparator()) {
            file.WriteString(Indent(n) + " <HR><p>\n\n");
            current = collection->GetNext(pos);
        } else {
            WritePart(file, code,
                      Indent(n) + " <DT><A HREF=\"" + EscapeHtml(entry->GetURL()) + " \" ADD_DATE=\"" + t +
                          "\" LAST_VISIT=\"0\" LAST_MODIFIED=\"0\">" + title + " </A>\n\n");
            ++count;
            current = collection->GetNext(pos);
        }
        WriteLog(4, "NNBrowser::SaveNetscapeBookmarks %s / %s / %d", entry->GetURL().c_str(),
                 entry->GetTitle().c_str(), level);
    }
    return count;
}

int NNBrowser::LoadBookmarkPage(const char* className, const std::string& path, BookmarkCollection* collection) {
    WriteLog(3, "%s::Load 開始", className);
    WriteLog(3, "%s::Load 読込(%s)", className, path.c_str());
    // Emptied first: a file that cannot be read yields nothing, never the
    // entries of an earlier load.
    collection->RemoveAllEntries();
    plat::File file;
    if (file.Open(path, plat::File::modeRead | plat::File::typeText)) {
        // One encoding for the whole page: a short title alone looks like
        // several (three EUC-JP katakana are Shift_JIS too, "盒子" in
        // Shift_JIS is UTF-8 too), the page as a whole does not.
        std::string page;
        char buffer[65536];
        for (std::size_t n; (n = file.Read(buffer, sizeof buffer)) > 0;) page.append(buffer, n);
        m_nPageEncoding = PageEncoding(page);
        if (file.Seek(0, SEEK_SET)) analyze_favorites(file, std::string(), collection);
        m_nPageEncoding = ENCODE_DETECT;
        file.Close();
    }
    WriteLog(3, "%s::Load 終了", className);
    return collection->GetCount();
}

int NNBrowser::SaveBookmarkPage(const char* className, const std::string& path, BookmarkCollection* collection,
                                bool utf8) {
    int result = -1;
    WriteLog(3, "%s::Save 開始", className);
    WriteLog(3, "%s::Save 読込(%s)", className, path.c_str());
    plat::File file;
    if (file.Open(path, plat::File::modeWrite | plat::File::modeCreate | plat::File::typeText)) {
        const int code = utf8 ? CONVERT_SJIS2UTF8 : kCodeAsHeld;
        const std::string t = std::to_string(static_cast<long long>(plat::NowSeconds()));
        WritePart(file, code, utf8 ? kHeader67 : kHeader4);
        WritePart(file, code, "<DL><p>\n\n    <DT><H3 ADD_DATE=\"" + t + "\">Vantelo 追加フォルダ</H3>\n\n    <DL><p>\n\n");
        result = 0;
        BOOKMARKPOS pos = collection->GetHeadPosition();
        VTLInfo* current = collection->GetNext(pos);
        if (current) result = SaveNetscapeBookmarks(file, code, collection, pos, current, 0);
        file.WriteString(kFrameClosing);
        // A page that did not reach the disk whole is no success.
        if (!file.Close()) {
            WriteSystemErrorLog((std::string(className) + "::Save 書き込みに失敗しました。").c_str());
            result = -1;
        }
    }
    WriteLog(3, "%s::Save 終了", className);
    return result;
}

void NNBrowser::ParseProxyPrefs(const std::string& prefsPath, BookmarkCollection* collection) {
    plat::File file;
    if (!file.Open(prefsPath, plat::File::modeRead | plat::File::typeText)) return;
    static const std::string kServer = "user_pref(\"network.proxy.http\"";
    static const std::string kPort = "user_pref(\"network.proxy.http_port\"";
    static const std::string kBypass = "user_pref(\"network.proxy.no_proxies_on\"";
    auto startsWith = [](const std::string& line, const std::string& key) {
        return line.size() >= key.size() && plat::AsciiEqualNoCase(line.substr(0, key.size()), key);
    };
    // The text from skip bytes after the opening delimiter up to the closing
    // one (less cut bytes); false when either is missing or they cross.
    auto between = [](const std::string& line, const std::string& open, std::size_t skip, const std::string& close,
                      std::size_t cut, std::string* value) {
        const std::size_t a = line.find(open);
        const std::size_t b = line.find(close);
        if (a == std::string::npos || b == std::string::npos) return false;
        const std::size_t start = a + skip;
        if (b < cut || start > b - cut) return false;
        *value = line.substr(start, b - cut - start);
        return true;
    };
    std::string server, port, bypass, line;
    while (file.ReadString(&line)) {
        if (startsWith(line, kServer)) {
            between(line, ", \"", 3, "\");", 0, &server);
        } else if (startsWith(line, kPort)) {
            between(line, ",", 2, ")", 0, &port);
        } else if (startsWith(line, kBypass)) {
            between(line, ",", 3, ")", 1, &bypass);
        }
    }
    file.Close();
    if (!server.empty() && !port.empty()) collection->SetProxy(server, port, bypass);
}

BOOL NNBrowser::ReadVersionValue(const plat::Registry& registry, const std::string& key, const char* valueName,
                                 std::string& value) {
    std::string version;
    if (!registry.KeyExists(plat::RegRoot::LocalMachine, key) ||
        !registry.QueryValue(plat::RegRoot::LocalMachine, key, "CurrentVersion", &version))
        return FALSE;
    const std::string versionKey = key + "\\" + version + "\\Main";
    if (!registry.KeyExists(plat::RegRoot::LocalMachine, versionKey) ||
        !registry.QueryValue(plat::RegRoot::LocalMachine, versionKey, valueName, &value))
        return FALSE;
    return TRUE;
}

void NNBrowser::ScanProfileFolders(const char* className, const char* method, const std::string& bytes,
                                   const std::string& name, const plat::Registry& registry,
                                   std::vector<std::string>& list) {
    for (std::size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
        // The byte after the name is skipped; a text without a NUL ends with
        // the file.
        const std::size_t start = at + name.size() + 1;
        if (start >= bytes.size()) break;
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        if (end == start) continue;
        const std::string folder = registry.TranslateWindowsPath(bytes.substr(start, end - start) + "\\");
        list.push_back(folder);
        WriteLog(4, "%s::%s 見つけたファイル名[%s]", className, method, folder.c_str());
    }
}

void NNBrowser::MakeProfileCollections(const char* className, const std::vector<std::string>& profiles,
                                       const char* bookmarkFile, int nameFromEnd, int type) {
    for (const std::string& profile : profiles) {
        const std::string bookmarks = profile + bookmarkFile;
        const std::string prefs = profile + "prefs.js";
        if (!plat::PathExists(bookmarks)) {
            WriteLog(4, "%s::get_proxy_information お気に入りファイルが見つかりませんでした。[%s]", className,
                     bookmarks.c_str());
            continue;
        }
        if (!plat::PathExists(prefs)) {
            WriteLog(4, "%s::get_proxy_information プロファイル情報が見つかりませんでした。[%s]", className,
                     prefs.c_str());
            continue;
        }
        BookmarkCollection* collection = new BookmarkCollection;
        std::vector<std::string> parts;
        const int n = CommonTools::SplitPathList(prefs, &parts);
        if (n > nameFromEnd) collection->SetProfileName(parts[static_cast<std::size_t>(n - nameFromEnd)]);
        collection->SetType(type);
        collection->SetFavoritesPath(bookmarks);
        ParseProxyPrefs(prefs, collection);
        Add(collection);
    }
}
