#include "WebPager.h"

#include <algorithm>
#include <cstring>

#include "CommonTools.h"
#include "Log.h"
#include "platform/codepage.h"
#include "platform/url.h"

namespace {

// Bytes the stored text never holds. None of them can be the second byte of
// a Shift_JIS character, so they are tested byte by byte.
bool IsDropped(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

// A byte that, outside a tag, is copied alone and, inside one, is skipped
// alone: single-byte, neither markup nor an entity's start nor dropped.
bool IsPlainRunByte(unsigned char c) { return c < 0x80 && c != '<' && c != '&' && !IsDropped(c); }

bool MatchNoCase(const std::string& text, std::size_t at, std::size_t end, const char* word) {
    const std::size_t n = std::strlen(word);
    if (at + n > end) return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (plat::AsciiToUpper(text[at + k]) != plat::AsciiToUpper(word[k])) return false;
    }
    return true;
}

// Position of word at or after from, before end; npos when absent. The words
// searched begin with "<", which is never a trail byte, so a match cannot
// start inside a double-byte character.
std::size_t FindNoCaseFrom(const std::string& text, std::size_t from, std::size_t end, const char* word) {
    for (std::size_t i = from; i < end; ++i) {
        if (MatchNoCase(text, i, end, word)) return i;
    }
    return std::string::npos;
}

// Appends text[from, to) without the dropped bytes.
void AppendKept(std::string& out, const std::string& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!IsDropped(static_cast<unsigned char>(text[i]))) out += text[i];
    }
}

}  // namespace

void WebPager::RemoveSPnCRLF(std::string& text) {
    WriteLog(4, "WebPager::RemoveSPnCRLF スペース等の削除開始(%d)", static_cast<int>(text.size()));
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') kept += c;
    }
    text.swap(kept);
    WriteLog(4, "WebPager::RemoveSPnCRLF スペース等の削除終了(%d)", static_cast<int>(text.size()));
}

void WebPager::RemoveTag(std::string& text, std::string& title, std::vector<std::string>& frames,
                         const std::string& html, const std::string& url) {
    // The page is a zero-terminated text: a zero byte ends it.
    const std::size_t n = std::strlen(html.c_str());
    WriteLog(3, "WebPager::RemoveTag 開始(%d)", static_cast<int>(n));
    std::string out;
    out.reserve(n);
    bool inTag = false;
    // A closing tag that is absent from some position on is absent from every
    // later one: a page full of unclosed scripts or titles is then searched
    // once, not again at each of them.
    std::size_t noScriptCloseFrom = n;
    std::size_t noTitleCloseFrom = n;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(html[i]);
        if (IsPlainRunByte(c) && !(inTag && c == '>')) {
            // A run of single-byte text goes (or, inside a tag, is skipped)
            // at once; it ends where an entity, a tag's edge, a dropped byte
            // or a double-byte character needs the steps below.
            std::size_t end = i + 1;
            if (inTag) {
                while (end < n && IsPlainRunByte(static_cast<unsigned char>(html[end])) && html[end] != '>') ++end;
            } else {
                while (end < n && IsPlainRunByte(static_cast<unsigned char>(html[end]))) ++end;
                out.append(html, i, end - i);
            }
            i = end;
            continue;
        }
        if (MatchNoCase(html, i, n, "&nbsp")) {
            i += 5;  // the ";" that follows is dropped as any other
            continue;
        }
        if (IsDropped(c)) {
            ++i;
            continue;
        }
        const bool doubleByte = i + 1 < n && plat::IsDoubleByteAt(html, i);
        if (inTag) {
            if (doubleByte) {
                i += 2;
            } else {
                if (c == '>') inTag = false;
                ++i;
            }
            continue;
        }
        if (c != '<') {
            out.append(html, i, doubleByte ? 2 : 1);
            i += doubleByte ? 2 : 1;
            continue;
        }
        if (MatchNoCase(html, i, n, "<SCRIPT")) {
            const std::size_t from = i + 7;
            const std::size_t close =
                from >= noScriptCloseFrom ? std::string::npos : FindNoCaseFrom(html, from, n, "</SCRIPT");
            if (close == std::string::npos) noScriptCloseFrom = std::min(noScriptCloseFrom, from);
            if (close != std::string::npos) {
                i = close + 8 + 1;  // and the byte after it, normally its ">"
                continue;
            }
        } else if (MatchNoCase(html, i, n, "<META") || MatchNoCase(html, i, n, "<FRAME")) {
            const bool meta = MatchNoCase(html, i, n, "<META");
            const std::size_t close = html.find('>', i);  // ">" is never a trail byte
            if (close != std::string::npos && close < n) {
                if (meta) {
                    AppendKept(out, html, i, close);
                    WriteLog(4, "WebPager::RemoveTag <META>を見つけました。(%s)", out.c_str());
                } else {
                    std::string tag;
                    AppendKept(tag, html, i, close);
                    ParseFrameset(tag, url, frames);
                }
                i = close + 1;
                continue;
            }
        } else if (MatchNoCase(html, i, n, "<TITLE>")) {
            const std::size_t from = i + 7;
            const std::size_t close =
                from >= noTitleCloseFrom ? std::string::npos : FindNoCaseFrom(html, from, n, "</TITLE>");
            if (close == std::string::npos) noTitleCloseFrom = std::min(noTitleCloseFrom, from);
            if (close != std::string::npos) {
                std::string found;
                AppendKept(found, html, i + 7, close);
                title = found;
                WriteLog(4, "WebPager::RemoveTag <TITLE>を見つけました。(%s)", title.c_str());
                i = close + 8;
                continue;
            }
            inTag = true;
            i += 8;
            continue;
        }
        inTag = true;
        ++i;
    }
    text.swap(out);
    WriteLog(3, "WebPager::RemoveTag 終了(%d)", static_cast<int>(text.size()));
}

BOOL WebPager::ParseFrameset(const std::string& tag, const std::string& url, std::vector<std::string>& frames) {
    const int start = CommonTools::FindNoCase(tag, "SRC=\"");
    if (start < 0) return FALSE;
    const std::size_t close = tag.find('"', static_cast<std::size_t>(start));  // never a trail byte
    if (close == std::string::npos) return FALSE;
    const std::string value = tag.substr(static_cast<std::size_t>(start), close - static_cast<std::size_t>(start));
    // An empty source would name the page's own folder, which is no frame.
    if (value.empty()) return FALSE;
    const std::string address = MakeURLOfFrame(url, value);
    if (address.empty() || plat::AsciiEqualNoCase(address, url)) return FALSE;
    frames.push_back(address);
    WriteLog(4, "WebPager::ParseFrameset <FRAME>を見つけました。(%s)", address.c_str());
    return TRUE;
}

std::string WebPager::MakeURLOfFrame(const std::string& url, const std::string& address) {
    unsigned service = 0;
    unsigned port = 0;
    std::string server;
    std::string object;
    if (plat::SplitUrl(address, &service, &server, &object, &port)) {
        if (service == plat::AFX_INET_SERVICE_HTTP || service == plat::AFX_INET_SERVICE_HTTPS) return address;
        return std::string();
    }
    if (!plat::SplitUrl(url, &service, &server, &object, &port)) {
        WriteLog(4, "WebPager::MakeURLOfFrame 解析できないURLです。(%s)", url.c_str());
        return std::string();
    }
    const bool http = service == plat::AFX_INET_SERVICE_HTTP;
    const std::string scheme = http ? "http" : "https";
    // The page's port stays with its frames and redirects when it is not the
    // scheme's default; user names are not carried over.
    std::string host = server.find(':') != std::string::npos ? "[" + server + "]" : server;
    if (port != (http ? 80u : 443u)) host += ":" + std::to_string(port);

    std::string result;
    const std::string beforeQuery = address.substr(0, address.find('?'));
    if (!beforeQuery.empty() && beforeQuery[0] == '/') {
        result = scheme + "://" + host + address;
        WriteLog(4,
                 "WebPager::MakeURLOfFrame ホームから指定となる。(フレームの指定がルート) framesrc = (%s), "
                 "service = (%s) server=(%s) frame=(%s) ",
                 result.c_str(), scheme.c_str(), host.c_str(), address.c_str());
        return result;
    }
    const std::string path = object.substr(0, object.find_first_of("?#"));
    const std::size_t k = path.rfind('/');
    if (k != std::string::npos && k > 0) {
        const std::string folder = path.substr(0, k + 1);
        result = scheme + "://" + host + folder + address;
        WriteLog(4,
                 "WebPager::MakeURLOfFrame カレントから指定となる。(フレームの指定がルートでなくて　objectの後ろがある。)"
                 "framesrc = (%s), service = (%s) server=(%s) cgi=(%s) frame=(%s) ",
                 result.c_str(), scheme.c_str(), host.c_str(), folder.c_str(), address.c_str());
    } else {
        result = scheme + "://" + host + "/" + address;
        WriteLog(4,
                 "WebPager::MakeURLOfFrame ホームから指定となる。(フレームの指定がルートでなくて　objectの後ろがない。) "
                 "framesrc = (%s), service = (%s) server=(%s) frame=(%s) ",
                 result.c_str(), scheme.c_str(), host.c_str(), address.c_str());
    }
    return result;
}
