/*
 * The 6.x and 7.x browsers as one class, NNMozillaBrowser, set apart by a Traits record that gives
 * the registry key, collection type and log class name. The program comes from the version's
 * "PathToExe", and the profiles from "registry.dat" below the user's AppData shell folder. Each
 * profile that holds "bookmarks.html" and "prefs.js" becomes one collection, and pages are saved
 * in UTF-8.
 */
#include "NNV6Browser.h"

#include "Log.h"
#include "MSBrowser.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {
// m_traits keeps only a reference, so these records live at namespace scope for the whole run.
const NNMozillaBrowser::Traits kNetscape6 = {BookmarkCollection::TYPE_NNV6, "NNV6Browser",
                                             "SOFTWARE\\Netscape\\Netscape 6"};
const NNMozillaBrowser::Traits kNetscape7 = {BookmarkCollection::TYPE_NNV7, "NNV7Browser",
                                             "SOFTWARE\\Netscape\\Netscape"};
}  // namespace

NNV6Browser::NNV6Browser() : NNMozillaBrowser(kNetscape6) {}
NNV7Browser::NNV7Browser() : NNMozillaBrowser(kNetscape7) {}

void NNMozillaBrowser::Initialize() {
    std::string program;
    if (!GetInstallPath(program)) return;
    SetPath(program);
    get_proxy_information();
}

BOOL NNMozillaBrowser::GetInstallPath(std::string& path) {
    plat::Registry registry;
    LoadBrowserRegistry(&registry);
    std::string program;
    if (!ReadVersionValue(registry, m_traits.registryKey, "PathToExe", program)) return FALSE;
    path = registry.TranslateWindowsPath(program);
    return TRUE;
}

void NNMozillaBrowser::get_profile_folder(std::vector<std::string>& list) {
    std::string appData;
    if (!GetUserShellFolder(appData, "AppData")) {
        WriteLog(2, "%s::get_profile_folder GetWindowDirectoryが取得できませんでした。", m_traits.className);
        return;
    }
    // An AppData value read as empty gives no profiles.
    if (appData.empty()) return;
    std::string bytes;
    if (!plat::ReadWholeFile(plat::JoinPath(appData, "Mozilla/registry.dat"), &bytes)) return;
    plat::Registry registry;
    LoadBrowserRegistry(&registry);
    ScanProfileFolders(m_traits.className, "get_profile_folder", bytes, "directory", registry, list);
}

void NNMozillaBrowser::get_proxy_information() {
    std::vector<std::string> profiles;
    get_profile_folder(profiles);
    // The profile name sits four places from the end of the split "prefs.js" path, one deeper than
    // the three of the 4.x layout.
    MakeProfileCollections(m_traits.className, profiles, "bookmarks.html", 4, m_traits.type);
}

int NNMozillaBrowser::Load(const std::string& path, BookmarkCollection* collection) {
    return LoadBookmarkPage(m_traits.className, path, collection);
}

int NNMozillaBrowser::Save(const std::string& path, BookmarkCollection* collection) {
    return SaveBookmarkPage(m_traits.className, path, collection, true);
}
