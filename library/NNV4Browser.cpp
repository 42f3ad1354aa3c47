/*
 * The 4.x browser of NNBrowser: its program path and profiles come from the translated Windows
 * registry and from "nsreg.dat" in the Windows folder, and Load and Save go to NNBrowser's shared
 * bookmark-page code. Initialize sets the path only when the install directory is found, and only
 * then looks up the profiles, each of which becomes one collection through MakeProfileCollections.
 */
#include "NNV4Browser.h"

#include "Log.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {
const char kClassName[] = "NNV4Browser";
const char kNavigatorKey[] = "SOFTWARE\\Netscape\\Netscape Navigator";
}  // namespace

void NNV4Browser::Initialize() {
    std::string program;
    if (!GetInstallPath(program)) return;
    SetPath(program);
    get_proxy_information();
}

// path is cleared first, so it is empty whenever FALSE is returned; the program lies in the
// "Program" folder below the install directory.
BOOL NNV4Browser::GetInstallPath(std::string& path) {
    path.clear();
    plat::Registry registry;
    LoadBrowserRegistry(&registry);
    std::string folder;
    if (!ReadVersionValue(registry, kNavigatorKey, "Install Directory", folder)) return FALSE;
    path = registry.TranslateWindowsPath(folder + "\\Program\\netscape.exe");
    return TRUE;
}

void NNV4Browser::get_netscape_profile(std::vector<std::string>& list) {
    plat::Registry registry;
    LoadBrowserRegistry(&registry);
    std::string windows;
    if (!registry.GetWindowsFolder(&windows)) {
        WriteLog(2, "NNV4Browser::get_netscape_profile GetWindowDirectoryが取得できませんでした。");
        return;
    }
    std::string bytes;
    // An unreadable file leaves list unchanged, without a log.
    if (!plat::ReadWholeFile(plat::JoinPath(windows, "nsreg.dat"), &bytes)) return;
    ScanProfileFolders(kClassName, "get_netscape_profile", bytes, "ProfileLocation", registry, list);
}

void NNV4Browser::get_proxy_information() {
    std::vector<std::string> profiles;
    get_netscape_profile(profiles);
    MakeProfileCollections(kClassName, profiles, "bookmark.htm", 3, BookmarkCollection::TYPE_NNV4);
}

int NNV4Browser::Load(const std::string& path, BookmarkCollection* collection) {
    return LoadBookmarkPage(kClassName, path, collection);
}

int NNV4Browser::Save(const std::string& path, BookmarkCollection* collection) {
    return SaveBookmarkPage(kClassName, path, collection, false);
}
