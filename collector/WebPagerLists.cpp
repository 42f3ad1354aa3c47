// The result list of the database as pages of URLs: numbered pages of 30
// rows ("FavoritesHTML001.html", ...) with counting links, or one page with
// direct links at a path the user chose.
#include <vector>

#include "CommonTools.h"
#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "WebPager.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/strformat.h"

using plat::Format;

namespace {

const int kRowsPerPage = 30;

struct ListRow {
    std::string title;
    std::string url;
    std::string comment;
    int status;
    int useCount;
    int errorCount;
};

// The result list as it stands, copied under the database lock, up to the
// first position without a record.
std::vector<ListRow> ReadResults(URLDB* db, FavoritesSetup* setup) {
    std::vector<ListRow> rows;
    URLDB::Guard guard;
    const int count = db->GetResultCount();
    for (int i = 0; i < count; ++i) {
        const URLInfo* r = db->GetResultAt(i);
        if (!r) break;
        rows.push_back({r->GetTitle(), r->GetURL(), r->GetComment(), r->GetStatus(), r->GetReferenceCount(),
                        r->GetErrorCount()});
    }
    for (ListRow& row : rows) row.url = setup->GetBrowseURL(row.url);
    return rows;
}

COLORREF RowColor(int status) {
    if (status >= 500) return 0xFF00FF;
    if (status >= 400) return 0xFF0000;
    if (status >= 200) return 0x000000;
    return 0x0000FF;
}

// pages is 0 for the single link-list page (no navigation).
std::string ListPage(const std::vector<ListRow>& rows, std::size_t first, std::size_t end, int page, int pages,
                     const std::string* prefix) {
    std::string image;
    COLORREF titleBg;
    COLORREF listBg;
    {
        std::lock_guard<std::mutex> lock(WebPager::m_styleMutex);
        image = WebPager::m_strImageFile;
        titleBg = WebPager::m_nTitleBgColor;
        listBg = WebPager::m_nListBgColor;
    }
    std::string imageURL;
    CommonTools::PathToFileURL(image, imageURL);

    std::string text = "<HTML><HEAD>\n";
    text += "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=shift_jis\">\n";
    text += "<META HTTP-EQUIV=\"Cache-Control\" CONTENT=\"private\">\n";
    text += "<TITLE>Vantelo Link's List Collection</TITLE>\n</HEAD>\n";
    text += "<BODY BACKGROUND=\"" + WebPager::EscapeAttribute(imageURL) + "\">\n";
    if (pages > 1) {
        if (page == 0) {
            text += Format("<A HREF=\"FavoritesHTML%03d.html\">◎＜最終ページ＞◎</A>\n"
                           "<A HREF=\"FavoritesHTML002.html\">★＜次ページ＞★</A>\n",
                           pages);
        } else if (page == pages - 1) {
            text += Format("<A HREF=\"FavoritesHTML%03d.html\">☆＜前ページ＞☆</A>\n"
                           "<A HREF=\"FavoritesHTML%03d.html\">○＜先頭ページ＞○</A>\n",
                           page, 1);
        } else {
            text += Format("<A HREF=\"FavoritesHTML%03d.html\">☆＜前ページ＞☆</A>\n"
                           "<A HREF=\"FavoritesHTML%03d.html\">★＜次ページ＞★</A>\n",
                           page, page + 2);
        }
    }
    text += Format("<CENTER>\n<TABLE BORDER=\"1\" BGCOLOR=\"#%06X\">\n"
                   "<TR><TD><H1><BR>☆☆☆Vantelo Links List☆☆☆</H1></TD></TR>\n</TABLE><BR>\n"
                   "<CENTER>\n<TABLE BORDER=\"1\" BGCOLOR=\"#%06X\">\n",
                   titleBg, listBg);
    text += "<TR ALIGN=CENTER><TD>TITLE</TD><TD>URL</TD><TD>説明</TD><TD>最終<BR>ステータス</TD><TD>参照数</TD>"
            "<TD>エラー数</TD></TR>\n";
    for (std::size_t i = first; i < end && i < rows.size(); ++i) {
        const ListRow& row = rows[i];
        const COLORREF c = RowColor(row.status);
        // The page may lie open on the screen: its text shows no password,
        // while the link's address keeps the URL whole.
        std::string link = WebPager::ShownText(row.url);
        if (WebPager::IsLinkableURL(row.url)) {
            link = "<A HREF=\"" + WebPager::EscapeAttribute(prefix ? *prefix + row.url : row.url) + "\">" + link + "</A>";
        }
        text += Format("<TR ALIGN=LEFT>\n<TD><FONT COLOR=\"#%06X\">　%s</FONT></TD><TD>%s</TD>"
                       "<TD>　%s</TD><TD ALIGN=CENTER><FONT COLOR=\"#%06X\">%4d</FONT></TD>"
                       "<TD ALIGN=CENTER><FONT COLOR=\"#%06X\">%4d</FONT></TD>"
                       "<TD ALIGN=CENTER><FONT COLOR=\"#%06X\">%4d</FONT></TD>\n</TR>\n",
                       c, WebPager::ShownText(row.title).c_str(), link.c_str(), WebPager::ShownText(row.comment).c_str(),
                       c, row.status, c, row.useCount, c, row.errorCount);
    }
    text += "</TABLE>\n</CENTER>\n";
    text += "</BODY>\n</HTML>\n";
    return text;
}

// Deletes every numbered page "<base>NNN.html" (three digits or more, as
// "%03d" writes them) that an earlier list left, whatever its number: a list
// of more than 999 pages writes "<base>1000.html" and up, which a pattern of
// three characters would leave behind for good.
void DeleteOldPages(const std::string& base) {
    const std::string folder = plat::DirName(base);
    const std::string stem = plat::BaseName(base);
    std::vector<plat::DirEntry> entries;
    if (!plat::ListDirectory(folder, stem + "*.html", plat::kListFiles, &entries)) return;
    for (const plat::DirEntry& entry : entries) {
        const std::size_t digits = entry.name.size() - stem.size() - 5;  // the pattern holds both ends
        if (digits < 3) continue;
        bool numbered = true;
        for (std::size_t i = stem.size(); i < stem.size() + digits && numbered; ++i) {
            numbered = entry.name[i] >= '0' && entry.name[i] <= '9';
        }
        if (!numbered) continue;
        const std::string path = folder + entry.name;
        if (!plat::DeleteFile(path)) {
            WriteLog(2, "WebPager::WritePagedLinkList 削除できないファイルを飛ばします。[%s] %s", path.c_str(),
                     plat::LastErrorText().c_str());
        }
    }
}

}  // namespace

BOOL WebPager::WritePagedLinkList(FavoritesFile* file, FavoritesSetup* setup, URLDB* db) {
    const std::vector<ListRow> rows = ReadResults(db, setup);
    if (rows.empty()) return FALSE;
    const std::string base = file->GetPageBasePath();
    const std::string prefix = GetCountingPrefix(setup);
    const int n = static_cast<int>(rows.size());
    const int pages = n / kRowsPerPage + (n % kRowsPerPage ? 1 : 0);

    std::lock_guard<std::mutex> lock(m_pageWriterMutex);
    // The pages of an earlier, longer list go away.
    DeleteOldPages(base);
    BOOL written = FALSE;
    for (int p = 0; p < pages; ++p) {
        const std::size_t first = static_cast<std::size_t>(p) * kRowsPerPage;
        const std::string text = ListPage(rows, first, first + kRowsPerPage, p, pages, &prefix);
        if (!WritePageFile(Format("%s%03d.html", base.c_str(), p + 1), text)) break;
        written = TRUE;
    }
    return written;
}

BOOL WebPager::WriteLinkList(FavoritesFile*, FavoritesSetup* setup, URLDB* db, const char* path) {
    const std::vector<ListRow> rows = ReadResults(db, setup);
    if (rows.empty()) return FALSE;
    const std::string text = ListPage(rows, 0, rows.size(), 0, 0, nullptr);
    std::lock_guard<std::mutex> lock(m_pageWriterMutex);
    return WritePageFile(path, text);
}
