// The Netscape bookmark page ("bookmark.htm", "bookmarks.html"): a reader of
// its nested lists and a writer of its body, shared by the Netscape 4.x, 6.x
// and 7.x classes, with what their profile lookups have in common.
#pragma once

#include <string>
#include <vector>

#include "Browser.h"

namespace plat {
class File;
class Registry;
}

class NNBrowser : public Browser {
public:
    // Reads from the file's current line to the end of the current list (or
    // of the file); the number of entries added there and below.
    int analyze_favorites(plat::File& file, const std::string& folderPath, BookmarkCollection* collection);
    // Writes current and the entries after it while their level is above
    // parentLevel, recursing into folders; the number of URL entries written.
    // current is then the first entry not written (or NULL), pos the position
    // after it. Code 99 writes the text as held, any other converts it.
    int SaveNetscapeBookmarks(plat::File& file, int code, BookmarkCollection* collection, BOOKMARKPOS& pos,
                              VTLInfo*& current, int parentLevel);
    // The proxy preferences of a "prefs.js"; set on the collection only when
    // both server and port were found.
    void ParseProxyPrefs(const std::string& prefsPath, BookmarkCollection* collection);

    // Lists nested deeper than this are read into the deepest list.
    static const int kMaxListNesting = 256;

protected:
    // The encoding of a whole page: the charset its META tag declares,
    // weighed against the bytes as every reader of HTML pages weighs it,
    // else what its bytes as a whole are
    // (EncodingString::CheckDeclaredTextEncoding).
    static int PageEncoding(const std::string& page);
    // The line in Shift_JIS, read in the page's encoding.
    void ConvertLine(std::string& line, const std::string& raw);
    // The value of the installed version's "Main" key: key's "CurrentVersion"
    // names the version key "<key>\\<version>\\Main". FALSE when a key or
    // value is missing.
    static BOOL ReadVersionValue(const plat::Registry& registry, const std::string& key, const char* valueName,
                                 std::string& value);
    // The Load and Save of the three classes, with the class name in the log
    // texts. Save: the 6.x/7.x page in UTF-8 when utf8, else the 4.x page.
    int LoadBookmarkPage(const char* className, const std::string& path, BookmarkCollection* collection);
    int SaveBookmarkPage(const char* className, const std::string& path, BookmarkCollection* collection, bool utf8);

    // The encoding of the page being read (ENCODE_DETECT: each line's own);
    // a line that reads as UTF-8 against it is UTF-8, a line that is not
    // valid in it is detected alone.
    int m_nPageEncoding = 0;
    // The texts after every occurrence of name (and the one byte after it) up
    // to the next NUL byte or the end of the bytes: the profile folders of
    // "nsreg.dat" and "registry.dat", translated and ending in "/".
    static void ScanProfileFolders(const char* className, const char* method, const std::string& bytes,
                                   const std::string& name, const plat::Registry& registry,
                                   std::vector<std::string>& list);
    // One collection per profile folder that holds both bookmarkFile and
    // "prefs.js"; the profile name is the element nameFromEnd places from the
    // end of the split "prefs.js" path.
    void MakeProfileCollections(const char* className, const std::vector<std::string>& profiles,
                                const char* bookmarkFile, int nameFromEnd, int type);
};
