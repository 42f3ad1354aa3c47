// The tree of a bookmark collection as text, to compare what a reader gives
// before and after its writer wrote it. The writers add what their formats
// prescribe (a blank after each text, the Netscape page's frame folder), so
// the comparison drops blanks around texts and path parts and, when asked,
// that frame folder with the level it adds.
#pragma once

#include <algorithm>
#include <string>

#include "BookmarkCollection.h"
#include "VTLInfo.h"
#include "platform/codepage.h"

namespace vtlfuzz {

// Blanks around every "\"-separated part (a trail byte 0x5C splits a
// character in two, which trimming blanks cannot change).
inline std::string TrimParts(const std::string& path) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        out += plat::TrimBlanks(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        out += '\\';
        start = end + 1;
    }
}

inline std::string DescribeTree(BookmarkCollection& c, const std::string& frameFolder = std::string()) {
    std::string out;
    BOOKMARKPOS pos = c.GetHeadPosition();
    bool first = true;
    int base = -1;  // levels are compared from the first entry's
    while (VTLInfo* e = c.GetNext(pos)) {
        if (base < 0) base = e->GetLevel();
        std::string path = TrimParts(e->GetFolderPath());
        std::string parent = TrimParts(e->GetParentFolder());
        const int level = e->GetLevel();
        if (!frameFolder.empty()) {
            if (first && plat::TrimBlanks(e->GetURL()).empty() && path == frameFolder) {
                first = false;
                base = -1;
                continue;
            }
            const std::string prefix = frameFolder + "\\";
            if (path.compare(0, prefix.size(), prefix) == 0) path.erase(0, prefix.size());
            if (parent == frameFolder) parent.clear();
            else if (parent.compare(0, prefix.size(), prefix) == 0) parent.erase(0, prefix.size());
        }
        first = false;
        out += plat::TrimBlanks(e->GetURL()) + "|" + TrimParts(e->GetTitle()) + "|" + path + "|" + parent + "|" +
               std::to_string(level - base) + "\n";
    }
    return out;
}

// True when every entry's level matches the depth of its parent folder, so
// that a writer that nests by levels keeps the folders: the readers also give
// levels for lists that no folder heads, which no writer can keep.
inline bool LevelsFollowFolders(BookmarkCollection& c) {
    BOOKMARKPOS pos = c.GetHeadPosition();
    bool first = true;
    int base = 0;
    while (VTLInfo* e = c.GetNext(pos)) {
        const std::string& parent = e->GetParentFolder();
        int depth = 0;
        if (!parent.empty()) depth = 1 + static_cast<int>(std::count(parent.begin(), parent.end(), '\\'));
        if (first) base = e->GetLevel() - depth;
        first = false;
        if (e->GetLevel() - depth != base) return false;
    }
    return true;
}

}  // namespace vtlfuzz
