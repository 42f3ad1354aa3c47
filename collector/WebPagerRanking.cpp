// The ranking page "FavoritesTopPage.html": list 0 of the database (the
// everyuse ranking) as a grid of three columns, or as one column of ten
// beside the user's home page.
#include <vector>

#include "FavoritesSetup.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "WebPager.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/strformat.h"
#include "platform/url.h"

using plat::Format;

namespace {

const char kTenBlanks[] = "　　　　　　　　　　";
const std::size_t kShortURLBytes = 50;

struct RankEntry {
    // The comment, the title or, without either, the URL itself: shown, like
    // the link's text, without a password.
    std::string name;
    std::string url;
};

// The ranking as it stands, copied under the database lock; writing the
// page counts no use.
std::vector<RankEntry> ReadRanking(URLDB* db) {
    std::vector<RankEntry> entries;
    URLDB::Guard guard;
    const int count = db->GetListCount(0);
    for (int k = 0; k < count; ++k) {
        const URLInfo* record = db->GetListAt(k, 0, TRUE);
        if (!record) break;
        entries.push_back({db->GetListName(k, 0), record->GetURL()});
    }
    return entries;
}

// The first 50 bytes of a URL, never ending in half a double-byte character.
std::string ShortURL(const std::string& url) {
    if (url.size() <= kShortURLBytes) return url;
    std::size_t end = 0;
    while (end < kShortURLBytes) {
        const std::size_t step = plat::IsDoubleByteAt(url, end) ? 2 : 1;
        if (end + step > kShortURLBytes) break;
        end += step;
    }
    return url.substr(0, end);
}

// The link's address carries the URL whole (a site's password with it, as
// the browser needs it); its text, which anyone looking at the page reads,
// shows the URL without its password.
std::string RankingLink(const std::string& prefix, const std::string& url, const char* blank) {
    const std::string shown = WebPager::EscapeText(ShortURL(plat::MaskUrlPasswords(url))) + blank;
    if (!WebPager::IsLinkableURL(url)) return shown;
    return "<A HREF=\"" + WebPager::EscapeAttribute(prefix + url) + "\" target=\"otherwindow\">" + shown + "</A>";
}

}  // namespace

void WebPager::AppendRankingGrid(std::string& text, URLDB* db, const std::string& prefix) {
    const std::vector<RankEntry> ranking = ReadRanking(db);
    const int count = static_cast<int>(ranking.size());
    for (int r = 0; r < 10; ++r) {
        text += "\t\t<tr>\n";
        for (int c = 0; c < 3; ++c) {
            const int k = 10 * c + r;
            if (k >= count) continue;
            text += Format("\t\t<th width=20><BR>%d番<BR></th><td>%s　</td>", k + 1,
                           ShownText(ranking[k].name).c_str());
        }
        text += "\t\t</tr>\n";
        text += "\t\t<tr>\n";
        for (int c = 0; c < 3; ++c) {
            const int k = 10 * c + r;
            if (k >= count) continue;
            text += "\t\t<td colspan=2>" + RankingLink(prefix, ranking[k].url, "　") + "</td>";
        }
        text += "\t\t</tr>\n";
    }
}

void WebPager::WriteTopPage(FavoritesSetup* setup, URLDB* db) {
    const std::string prefix = GetCountingPrefix(setup);
    const std::string path = plat::JoinPath(setup->GetUrlRefFolder(), "FavoritesTopPage.html");
    // Held while the page is built too, so a later ranking is never
    // overwritten by an earlier one.
    std::lock_guard<std::mutex> lock(m_pageWriterMutex);
    std::string text;
    AppendTopPageHead(text, setup);
    if (setup->GetUrlRefUseWithHome()) {
        const std::vector<RankEntry> ranking = ReadRanking(db);
        for (int i = 0; i < 10; ++i) {
            std::string name = kTenBlanks;
            std::string link = kTenBlanks;
            if (i < static_cast<int>(ranking.size())) {
                name = ShownText(ranking[i].name);
                link = RankingLink(prefix, ranking[i].url, "");
            }
            AppendRankingRow(text, i + 1, name.c_str(), link.c_str());
        }
    } else {
        AppendRankingGrid(text, db, prefix);
    }
    AppendTopPageTail(setup, text);
    // The page carries the server's key while counting is on: for the
    // user's eyes only, like the settings and the logs (and so is a page
    // whose links hold a password, counting or not).
    WritePageFile(path, text, setup->GetUrlReference() ? 0600 : 0644);
}
