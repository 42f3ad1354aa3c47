// The pages Vantelo writes: style, escaping, the page-writer lock, the ranking
// page's frame, head and tail, and the server's reply.
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "FavoritesSetup.h"
#include "Log.h"
#include "VTLServer.h"
#include "WebPager.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/strformat.h"
#include "platform/url.h"

// Keeps WebPager's shared page style and its two locks, escapes text for HTML, and builds the
// pieces of the ranking page and the link-count server's redirect reply. SetPageStyle copies the
// colors and background image from the setup under m_styleMutex, and each page builder copies them
// back out under the same lock before formatting. The ranking page is built in a fixed order:
// AppendTopPageHead starts the text, rows are appended, and AppendTopPageTail closes the tables.
// Writing and deleting pages happens under m_pageWriterMutex, held by the callers, and
// WritePageFile writes CRLF text with the mode narrowed to 0600 when a URL password is present.
COLORREF WebPager::m_nTextColor = 0x000000;
COLORREF WebPager::m_nBgColor = 0xFFFFCC;
COLORREF WebPager::m_nLinkColor = 0x0000EE;
COLORREF WebPager::m_nVLinkColor = 0x551A8B;
COLORREF WebPager::m_nALinkColor = 0xFF0000;
COLORREF WebPager::m_nTitleBgColor = 0xDDFFFF;
COLORREF WebPager::m_nListBgColor = 0xCCCCEE;
std::string WebPager::m_strImageFile = "img.jpg";
// Guards the seven style fields above; readers copy them under it and do their formatting after
// releasing it.
std::mutex WebPager::m_styleMutex;
// Serializes writing and deleting pages; WritePageFile does not take it, so its callers
// (WriteTopFrame, DeletePagesIn and the page writers) hold it around the file work.
std::mutex WebPager::m_pageWriterMutex;

namespace {

// The frame page's name and the ranking page's name are used both to write the files and to delete
// them in DeletePagesIn.
const char kTopFrameName[] = "FavoritesTopFrame.html";
const char kTopPageName[] = "FavoritesTopPage.html";

using plat::Format;

bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether text at i ("&") begins a character reference: "&name;",
// "&#digits;" or "&#xhex;".
bool BeginsEntity(const std::string& text, std::size_t i) {
    // Trace: "&amp;x" at i gives j on 'a', count 3, then text[j] is ';', so true; "&#;" gives
    // count 0, so false; "&#x41;" reads two hex digits and is true.
    std::size_t j = i + 1;
    std::size_t count = 0;
    if (j < text.size() && text[j] == '#') {
        ++j;
        bool hex = false;
        if (j < text.size() && (text[j] == 'x' || text[j] == 'X')) {
            hex = true;
            ++j;
        }
        // At most 8 digits are read; a ninth digit sits where ';' must be, so a longer number is
        // not a reference.
        while (j < text.size() && count < 8 && (hex ? IsHexDigit(text[j]) : IsAsciiDigit(text[j]))) {
            ++j;
            ++count;
        }
    } else {
        if (j >= text.size() || !IsAsciiAlpha(text[j])) return false;
        // A name stops at 32 characters, so "&" followed by 33 letters and ';' is not a reference
        // and is escaped.
        while (j < text.size() && count < 32 && (IsAsciiAlpha(text[j]) || IsAsciiDigit(text[j]))) {
            ++j;
            ++count;
        }
    }
    return count > 0 && j < text.size() && text[j] == ';';
}

// None of & < > " can be the second byte of a Shift_JIS character (those
// start at 0x40), so the text is escaped byte by byte.
std::string Escape(const std::string& text, bool attribute) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '&':
                // In text, a reference already present ("&lt;", "&#12354;") passes unchanged, so
                // escaped text is not escaped twice; in an attribute every '&' becomes "&amp;",
                // which the browser reads back as the '&' of the URL.
                out += (!attribute && BeginsEntity(text, i)) ? "&" : "&amp;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string TopFolder(FavoritesSetup* setup) { return setup->GetUrlRefFolder(); }

}  // namespace

void WebPager::SetPageStyle(FavoritesSetup* setup) {
    // Everything is read from the setup before the lock is taken, so the lock covers only the
    // assignments, and a page builder sees either the whole old style or the whole new one.
    const COLORREF text = setup->GetColor(0);
    const COLORREF bg = setup->GetColor(1);
    const COLORREF link = setup->GetColor(2);
    const COLORREF vlink = setup->GetColor(3);
    const COLORREF alink = setup->GetColor(4);
    const COLORREF titleBg = setup->GetColor(10);
    const COLORREF listBg = setup->GetColor(11);
    const std::string image = setup->GetFinderImageFile();
    std::lock_guard<std::mutex> lock(m_styleMutex);
    m_nTextColor = text;
    m_nBgColor = bg;
    m_nLinkColor = link;
    m_nVLinkColor = vlink;
    m_nALinkColor = alink;
    m_nTitleBgColor = titleBg;
    m_nListBgColor = listBg;
    m_strImageFile = image;
}

// Keeps references already in the text; EscapeAttribute below escapes every '&'.
std::string WebPager::EscapeText(const std::string& text) { return Escape(text, false); }

std::string WebPager::EscapeAttribute(const std::string& text) { return Escape(text, true); }

bool WebPager::IsLinkableURL(const std::string& url) {
    // The scheme is everything before the first ':', compared without case: "HTTPS:..." is
    // linkable, "mailto:..." is not, and text without a colon is never linkable.
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    const std::string scheme = url.substr(0, colon);
    return plat::AsciiEqualNoCase(scheme, "http") || plat::AsciiEqualNoCase(scheme, "https") ||
           plat::AsciiEqualNoCase(scheme, "ftp");
}

std::string WebPager::GetCountingPrefix(FavoritesSetup* setup) {
    if (!setup->GetUrlReference()) return std::string();
    return "http://localhost:" + setup->GetUrlRefPort() + "/";
}

// Passwords are masked before escaping, so the masking sees the URL as written and not its escaped
// form.
std::string WebPager::ShownText(const std::string& text) { return EscapeText(plat::MaskUrlPasswords(text)); }

BOOL WebPager::WritePageFile(const std::string& path, const std::string& text, unsigned mode) {
    // Any URL password in the text overrides the caller's mode with 0600.
    if (!plat::FindUrlPasswords(text).empty()) mode = 0600;
    // Not synced: a page is made again from the database at the next
    // rewrite, and the link-count server's request that rewrites the top
    // pages must not wait for the disk.
    if (!plat::ReplaceFileContents(path, plat::ToCrLf(text), static_cast<mode_t>(mode), false)) {
        // The failure is logged with the system's error text and reported as FALSE; nothing is
        // retried.
        WriteLog(2, "WebPager::WritePageFile %s を書き込めません。(%s)", path.c_str(), plat::LastErrorText().c_str());
        return FALSE;
    }
    return TRUE;
}

void WebPager::WriteTopFrame(FavoritesSetup* setup) {
    const std::string folder = TopFolder(setup);
    const std::string pagePath = plat::JoinPath(folder, kTopPageName);
    const std::string pageAttr = EscapeAttribute(pagePath);
    std::string text;
    text += "<HTML><HEAD>\n";
    text += "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-euc\">\n";
    text += "<META HTTP-EQUIV=\"Cache-Control\" CONTENT=\"private\">\n";
    text += "<TITLE>Vantelo Reference Top 30</TITLE></HEAD>\n";
    // With a home page the ranking page fills a 28% frame named "menu" beside the home page in
    // "main"; otherwise the ranking page is the only frame and takes the name "main".
    if (setup->GetUrlRefUseWithHome()) {
        text += "<FRAMESET COLS=\"28%,*%\">\n";
        text += "<FRAME SRC=\"file://" + pageAttr + "\" NAME=\"menu\">\n";
        text += "<FRAME SRC=\"" + EscapeAttribute(setup->GetUrlRefWebPage()) + "\" NAME=\"main\">\n";
    } else {
        text += "<FRAMESET COLS=\"100%,*\">\n";
        text += "<FRAME SRC=\"file://" + pageAttr + "\" NAME=\"main\">\n";
    }
    text += "</FRAME>\n<NOFRAMES>\n";
    text += "<BODY>FRAME対応のブラウザで表示してください。<BR><A HREF=\"" + pageAttr +
            "\">参照数ページを表示</A></BODY>\n";
    text += "</NOFRAMES>\n</FRAMESET>\n</HTML>\n";

    // The text is built before the lock, so the lock covers only the write.
    std::lock_guard<std::mutex> lock(m_pageWriterMutex);
    WritePageFile(plat::JoinPath(folder, kTopFrameName), text);
}

void WebPager::AppendTopPageHead(std::string& text, FavoritesSetup* setup) {
    COLORREF colors[5];
    {
        std::lock_guard<std::mutex> lock(m_styleMutex);
        colors[0] = m_nTextColor;
        colors[1] = m_nBgColor;
        colors[2] = m_nLinkColor;
        colors[3] = m_nVLinkColor;
        colors[4] = m_nALinkColor;
    }
    // Assigns rather than appends: whatever the caller had in text is replaced, so this must be
    // the first piece of the ranking page.
    text = "<!doctype html public \"-//w3c//dtd html 4.0 transitional//en\">\n";
    text += "<html>\n";
    text += "<head>\n";
    text += "   <meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n";
    text += "   <title>Vantelo Everyuse Ranking</title>\n";
    text += "</head>\n";
    text += Format("<body text=\"#%06X\" bgcolor=\"#%06X\" link=\"#%06X\" vlink=\"#%06X\" alink=\"#%06X\">\n",
                   colors[0], colors[1], colors[2], colors[3], colors[4]);
    // The address form appears only while counting is on, since it submits to the local server.
    if (setup->GetUrlReference()) {
        // The key of this run (see VTLServer::GetCommandKey) in the address:
        // the server registers only what a form of Vantelo's own sends.
        text += "\t\t<form method=\"GET\" action=\"http://localhost:" + EscapeAttribute(setup->GetUrlRefPort()) +
                "/" + VTLServer::GetCommandKey() + " \">\n";
        text += "\t\t<INPUT SIZE=\"30\" MAXLENGTH=\"256\" NAME=\"httpADDURL\">\n";
        text += "\t\t<INPUT TYPE=\"SUBMIT\" VALUE=\"URL表示\">\n";
        text += "\t\t</form>\n";
    }
    text += "<center>\n";
    text += "\t<table BORDER COLS=1 WIDTH=\"100%\" align=left>\n";
    if (setup->GetUrlRefUseWithHome()) {
        text += "<caption><b><font size=+2><A HREF=\"" + EscapeAttribute(setup->GetUrlRefWebPage()) +
                "\" target=\"_top\">Vantelo</A></font></b></caption>\n";
    } else {
        text += "\t\t<caption><b><font size=+2>Vantelo</font></b></caption>\n";
    }
    text += "\n";
    text += "\t\t<tr VALIGN=CENTER  align=center>\n";
    text += "\t\t<td><b><i><font size=+2>タイトル</font></i></b><br>参照数が多い順に並んでいます。\n";
    text += "\t\t</td></tr>\n";
    text += "\n";
    text += "\t\t<tr>\n";
    text += "\t\t\t<td>\n";
    text += "\t\t\t<table WIDTH=\"100%\" BORDER=1>\n";
}

// Name and link go into the row exactly as given, without escaping, so callers pass text that is
// already escaped (WriteTopPage passes ShownText and RankingLink output).
void WebPager::AppendRankingRow(std::string& text, int rank, const char* name, const char* link) {
    text += "\t\t\t\t\t<tr>\n";
    text += Format("\t\t\t\t\t<th width=20><BR>%d番<BR></th><td>　%s</td>\n", rank, name);
    text += "\t\t\t\t\t</tr>\n";
    text += "\t\t\t\t\t<tr>\n";
    text += Format("\t\t\t\t\t<td colspan=2>%s　</td>", link);
    text += "\n";
    text += "\t\t\t\t\t</tr>\n";
}

void WebPager::AppendTopPageTail(FavoritesSetup* setup, std::string& text) {
    // Closes the inner table and the outer table that AppendTopPageHead opened.
    text += "\t\t\t</table>\n";
    text += "\t\t\t</td>\n";
    text += "\t\t</tr>\n";
    text += "\t</table>\n";
    if (setup->GetUrlReference()) {
        const std::string port = EscapeAttribute(setup->GetUrlRefPort());
        // In the frame layout the command pages open in the "menu" frame; without it they replace
        // the whole window.
        const char* target = setup->GetUrlRefUseWithHome() ? "menu" : "_top";
        static const char* const kCommands[][2] = {
            {"FIND", "URL検索を開く"}, {"INSERT", "URL登録を開く"}, {"LIST", "URL一覧を開く"}};
        for (const auto& command : kCommands) {
            text += Format("<A HREF=\"http://localhost:%s/%s/http://%s \" target=\"%s\"><H4>%s</H4></A>\n",
                           port.c_str(), VTLServer::GetCommandKey().c_str(), command[0], target, command[1]);
        }
    }
    text += "</center>\n";
    text += "\n";
    text += "<br>&nbsp;\n";
    text += "</body>\n";
    text += "</html>\n";
}

void WebPager::DeleteTopPagesLeftIn(const std::string& oldFolder, FavoritesSetup* setup) {
    const std::string folder = TopFolder(setup);
    // The same string means the pages are already where they belong, so nothing is deleted.
    if (oldFolder == folder) return;
    // Another spelling of the same folder ("x/" for "x", a link to it) holds
    // the new pages.
    std::string oldResolved;
    std::string newResolved;
    // If the old folder cannot be resolved, nothing is deleted; if only the new one fails to
    // resolve, the old pages are still removed.
    if (!plat::ResolvePath(oldFolder, &oldResolved)) return;
    if (plat::ResolvePath(folder, &newResolved) && oldResolved == newResolved) return;
    DeletePagesIn(oldFolder);
}

void WebPager::DeleteTopPages(FavoritesSetup* setup) { DeletePagesIn(TopFolder(setup)); }

void WebPager::DeletePagesIn(const std::string& folder) {
    std::lock_guard<std::mutex> lock(m_pageWriterMutex);
    // By their exact names: the folder may hold "*" or "?", which a pattern
    // would match against other files.
    for (const char* name : {kTopFrameName, kTopPageName}) {
        const std::string path = plat::JoinPath(folder, name);
        // Only regular files are removed, so a folder or another kind of entry with one of these
        // names stays.
        if (plat::IsRegularFile(path)) plat::DeleteFile(path);
    }
}

std::string WebPager::MakeRedirectResponse(const std::string& target) {
    // Uses the current time; the overload below takes the time as a parameter.
    return MakeRedirectResponse(target, plat::NowSeconds());
}

std::string WebPager::MakeRedirectResponse(const std::string& requested, std::time_t now) {
    // A control byte of the request (a CR, a NUL, an escape) never reaches
    // the browser's page: it goes as the escape a browser would make of it.
    const std::string target = plat::EscapeControlBytes(requested);
    // The title is shown by the browser's tab and history.
    const std::string textTarget = ShownText(target);
    const std::string attrTarget = EscapeAttribute(target);
    std::string body = "<HTML>\n<HEAD>\n<TITLE>" + textTarget + "</TITLE>\n";
    // An empty target gets no refresh line, only the link.
    if (!target.empty()) body += "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=" + attrTarget + "\">\n";
    body += "</HEAD>\n<BODY>\n<A HREF=\"" + attrTarget + "\">click here</A></BODY>\n</HTML>\n";

    char date[64] = "";
    // ctime_r ends its text with a newline, which becomes a space so the Date header stays on one
    // line.
    ctime_r(&now, date);
    for (char* p = date; *p; ++p) {
        if (*p == '\n') *p = ' ';
    }
    // Content-Length is the byte count of the body after escaping, and the body follows the blank
    // line.
    std::string reply = Format(
        "HTTP/1.0 200 OK\r\nServer: Vantelo\r\nDate: %s\r\nContent-Type: text/html\r\ncharset=\"x-euc\"\r\n"
        "Content-Length: %d\r\n\r\n",
        date, static_cast<int>(body.size()));
    reply += body;
    return reply;
}
