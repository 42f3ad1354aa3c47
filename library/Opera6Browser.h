// Opera 6: its folder from the registry, "opera6.ini" there (the hot-list
// file and the proxy), and the hot list (".adr", UTF-8) read and written.
#pragma once

#include <string>

#include "Browser.h"

class VTLMapFile;

class Opera6Browser : public Browser {
public:
    void Initialize() override;
    // The collection's entry count after reading (0 when the file cannot be
    // read: the collection is emptied first).
    int Load(const std::string& file, BookmarkCollection* collection) override;
    // The number of blocks written; 0 when the file cannot be written.
    int Save(const std::string& file, BookmarkCollection* collection) override;

    // TRUE when "Last Directory" was read.
    BOOL GetInstallPath(std::string& folder);
    // Makes the collection from "opera6.ini" in folder and adds it.
    void ReadIni(const std::string& folder);
    // Reads one list level; the number of URL blocks that gave entries there
    // and below.
    int ParseHotlist(VTLMapFile& map, const std::string& folderPath, BookmarkCollection* collection);
    // Reads one block and adds its entry; NULL when the block has no name.
    VTLInfo* make_vtlinfo(VTLMapFile& map, const std::string& folderPath, BookmarkCollection* collection);

    // Folders nested deeper than this are read into the deepest one.
    static const int kMaxFolderNesting = 256;

private:
    int ParseList(VTLMapFile& map, const std::string& folderPath, BookmarkCollection* collection, bool newLevel);
    // A line that ended a block without belonging to it is read again.
    bool NextLine(VTLMapFile& map, std::string& line);
    void PushBack(const std::string& line);
    // Reads past the rest of a folder's list, the folders inside it too.
    void SkipList(VTLMapFile& map);
    // The block that make_vtlinfo read last had no name.
    bool m_bNameless = false;
    // The block that make_vtlinfo read last was the trash folder.
    bool m_bTrash = false;
    bool m_bFirstLine = false;
    bool m_bPending = false;
    std::string m_strPending;
};
