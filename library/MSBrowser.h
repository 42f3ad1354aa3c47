// Internet Explorer: its program, the user's Favorites folder (a tree of
// Internet Shortcut files) and the system proxy settings.
#pragma once

#include <string>

#include "Browser.h"

namespace plat {
struct FolderItem;
}

class MSBrowser : public Browser {
public:
    // Makes the one collection of the Windows user (also when nothing was
    // found) and stores the program path.
    void Initialize() override;
    // Reads the tree below folder; the collection's entry count.
    int Load(const std::string& folder, BookmarkCollection* collection) override;
    // Writes the collection as a tree below folder; the number of shortcut
    // files written or copied.
    int Save(const std::string& folder, BookmarkCollection* collection) override;

    void GetIEPath(std::string& path);
    void GetIEProxy(BookmarkCollection* collection);
    // One level of the walk; the collection's entry count.
    int file_finder(const std::string& folder, const std::string& folderPath, BookmarkCollection* collection);
    // One item that the walk found in folder.
    void file_finder(const plat::FolderItem& item, const std::string& folder, const std::string& folderPath,
                     BookmarkCollection* collection);
    // The URL of one Internet Shortcut file; TRUE when found.
    BOOL ReadURLFile(std::string& url, const std::string& file);
};

// The user's shell folder of the value name ("Favorites", "AppData"), with
// the environment expanded; FALSE only when the key is absent (a missing
// value gives an empty path).
BOOL GetUserShellFolder(std::string& path, const std::string& valueName);
