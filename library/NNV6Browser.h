// Netscape 6.x and 7.x: twins that differ only in their registry key, type
// and class name (NNMozillaBrowser::Traits). Both list the profiles of the
// Mozilla "registry.dat" below the user's application data and read and
// write "bookmarks.html" in UTF-8.
#pragma once

#include <string>
#include <vector>

#include "NNBrowser.h"

class NNMozillaBrowser : public NNBrowser {
public:
    struct Traits {
        int type;
        const char* className;
        const char* registryKey;  // below HKEY_LOCAL_MACHINE
    };

    void Initialize() override;
    int Load(const std::string& path, BookmarkCollection* collection) override;
    // The number of URL entries written, -1 when the file cannot be written.
    int Save(const std::string& path, BookmarkCollection* collection) override;

    // TRUE when "PathToExe" was read; path is its value then.
    BOOL GetInstallPath(std::string& path);
    void get_profile_folder(std::vector<std::string>& list);
    void get_proxy_information();

protected:
    explicit NNMozillaBrowser(const Traits& traits) : m_traits(traits) {}

private:
    const Traits& m_traits;
};

class NNV6Browser : public NNMozillaBrowser {
public:
    NNV6Browser();
};

class NNV7Browser : public NNMozillaBrowser {
public:
    NNV7Browser();
};
