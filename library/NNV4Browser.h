// Netscape 4.x: its program, the profiles listed in "nsreg.dat" in the
// Windows folder, and their "bookmark.htm" (Shift_JIS) and "prefs.js".
#pragma once

#include <string>
#include <vector>

#include "NNBrowser.h"

class NNV4Browser : public NNBrowser {
public:
    void Initialize() override;
    int Load(const std::string& path, BookmarkCollection* collection) override;
    // The number of URL entries written, -1 when the file cannot be written.
    int Save(const std::string& path, BookmarkCollection* collection) override;

    // TRUE when the install directory was found; path is the program then.
    BOOL GetInstallPath(std::string& path);
    void get_netscape_profile(std::vector<std::string>& list);
    void get_proxy_information();
};
