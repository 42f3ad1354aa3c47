// One level of a folder, for readers that walk a tree of files.
#pragma once

#include <string>
#include <vector>

namespace plat {

struct FolderItem {
    enum Kind { kDirectory, kFile, kOther };
    std::string name;  // Shift_JIS, without the folder
    // A symbolic link is never a directory here, so that a walk cannot leave
    // its tree or run in a circle; a link to a regular file is a file.
    Kind kind = kOther;
    bool isLink = false;
};

// Every entry of the folder but "." and "..", hidden ones included, sorted
// by the bytes of their names (a stable order whatever the file system
// returns). Names Shift_JIS cannot hold are logged and left out. False (last
// error set) when the folder cannot be opened.
bool ListFolderItems(const std::string& folder, std::vector<FolderItem>* items);

}  // namespace plat

namespace plat {

// The absolute path with every symbolic link, "." and ".." resolved, without
// a trailing "/"; false when the path does not exist.
bool ResolvePath(const std::string& path, std::string* resolved);

}  // namespace plat
