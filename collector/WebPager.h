// Static text work for collected pages: reducing HTML to the text and title
// that the database keeps, finding frames, and making frame and redirect
// addresses absolute. Also the pages that Vantelo writes (the ranking page
// and its frameset, the paged URL lists and the link-list page), their style,
// and the reply of the link-count server.
//
// Generated pages: every text that comes from stored data or settings is
// escaped (EscapeText, EscapeAttribute). Each page is built in memory and
// written with CR LF line ends through a temporary file and a rename, under
// the page-writer lock, so two writers (the GUI thread and the link-count
// server's page writer) never interleave and a failed write keeps the old
// page.
// Lock order: page-writer lock, then the database lock; the page style has a
// leaf lock of its own.
#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"

class FavoritesFile;
class FavoritesSetup;
class URLDB;

class WebPager {
public:
    // Removes blanks, tabs, CR and LF (";" stays) in place.
    static void RemoveSPnCRLF(std::string& text);
    // Reduces a Shift_JIS page to its text (always replaced) and title
    // (replaced only when the page has one), appending the absolute addresses
    // of its frames to frames; url is the page's own address.
    static void RemoveTag(std::string& text, std::string& title, std::vector<std::string>& frames,
                          const std::string& html, const std::string& url);
    // Takes the double-quoted SRC of one frame tag (dropped bytes already
    // removed); TRUE when an address was appended to frames.
    static BOOL ParseFrameset(const std::string& tag, const std::string& url, std::vector<std::string>& frames);
    // The absolute http or https address of address on the page url, or "".
    static std::string MakeURLOfFrame(const std::string& url, const std::string& address);

    // ---- Page style: the colours and background image of the pages.
    // Written "#%06X" as held (0xRRGGBB reads as the usual page colour).
    static COLORREF m_nTextColor;
    static COLORREF m_nBgColor;
    static COLORREF m_nLinkColor;
    static COLORREF m_nVLinkColor;
    static COLORREF m_nALinkColor;
    static COLORREF m_nTitleBgColor;
    static COLORREF m_nListBgColor;
    static std::string m_strImageFile;
    // Guards the style members: SetPageStyle writes them on the GUI thread
    // while the link-count server's page writer may be writing the ranking
    // page.
    static std::mutex m_styleMutex;

    // Takes the seven colours and the image name from the settings.
    static void SetPageStyle(FavoritesSetup* setup);

    // ---- Escaping of stored data written into pages.
    // Text content: < > " always, & unless it begins an entity ("&amp;",
    // "&#39;", "&#x27;").
    static std::string EscapeText(const std::string& text);
    // Attribute values: & < > " always.
    static std::string EscapeAttribute(const std::string& text);
    // Whether a stored URL may become a link: its scheme is http, https or
    // ftp (letters without case). Any other ("javascript:", "data:", which
    // an imported database may hold) is shown as text only.
    static bool IsLinkableURL(const std::string& url);

    // ---- Ranking page "FavoritesTopPage.html" and frameset
    // "FavoritesTopFrame.html" in the folder of "URLREFFOLDER".
    static void WriteTopFrame(FavoritesSetup* setup);
    static void WriteTopPage(FavoritesSetup* setup, URLDB* db);
    static void DeleteTopPages(FavoritesSetup* setup);
    // Deletes the two top pages of oldFolder unless it is the folder of the
    // settings (where the pages were just written).
    static void DeleteTopPagesLeftIn(const std::string& oldFolder, FavoritesSetup* setup);
    static void AppendTopPageHead(std::string& text, FavoritesSetup* setup);
    static void AppendRankingGrid(std::string& text, URLDB* db, const std::string& prefix);
    static void AppendRankingRow(std::string& text, int rank, const char* name, const char* link);
    static void AppendTopPageTail(FavoritesSetup* setup, std::string& text);

    // ---- The result list as pages of 30 rows ("FavoritesHTML001.html", ...)
    // or as one page at path. TRUE when a page was written.
    static BOOL WritePagedLinkList(FavoritesFile* file, FavoritesSetup* setup, URLDB* db);
    static BOOL WriteLinkList(FavoritesFile* file, FavoritesSetup* setup, URLDB* db, const char* path);

    // ---- The link-count server's whole reply for one target, dated now (the
    // current time when not given); an empty target gets a page without the
    // refresh (which would reload for ever). The target's control bytes are
    // written "%XX" (as a browser sends them), so the reply never carries one
    // that a request held; markup is escaped.
    static std::string MakeRedirectResponse(const std::string& target, std::time_t now);
    static std::string MakeRedirectResponse(const std::string& target);

    // "http://localhost:<port>/" while counting is on, else "".
    static std::string GetCountingPrefix(FavoritesSetup* setup);
    // Text as a page shows it (a link's text, a title, a comment): the
    // password of every URL in it written "****" (plat::MaskUrlPasswords, the
    // log's own masker), markup escaped. A link's address keeps its URL
    // whole, which the browser needs to log in.
    static std::string ShownText(const std::string& text);
    // Writes text (LF line ends) as a text-mode file replacing path, through
    // a temporary file with the given mode; a page whose text holds a URL's
    // password (in a link's address) is written 0600 whatever the mode, the
    // user's alone to read like the settings and the logs. The caller holds
    // the page-writer lock.
    static BOOL WritePageFile(const std::string& path, const std::string& text, unsigned mode = 0644);
    // Deletes the two top pages of folder by their exact names.
    static void DeletePagesIn(const std::string& folder);
    static std::mutex m_pageWriterMutex;
};
