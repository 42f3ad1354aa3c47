/*
 * Holds the collections of one browser's profiles and deletes them with itself. It gives checked
 * access by index, a default Load and Save that handle nothing, and NewEntry, which stamps a new
 * entry with the reader's current depth and time. The free helpers find registry.ini in the
 * working folder, load it, and fetch the user's name.
 */
#include "Browser.h"

#include "CommonTools.h"
#include "Log.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/registry.h"

Browser::Browser() = default;

Browser::~Browser() {
    for (BookmarkCollection* collection : m_collections) delete collection;
    m_collections.clear();
}

// The base reads nothing, so it always returns 0 entries.
int Browser::Load(const std::string&, BookmarkCollection*) { return 0; }

int Browser::Save(const std::string&, BookmarkCollection*) { return 0; }

BookmarkCollection* Browser::GetAt(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    return m_collections[static_cast<std::size_t>(index)];
}

void Browser::Add(BookmarkCollection* collection) { m_collections.push_back(collection); }

VTLInfo* Browser::NewEntry(const std::string& url, const std::string& title, const std::string& folderPath) const {
    VTLInfo* entry = new VTLInfo;
    entry->SetURL(url);
    entry->SetTitle(title);
    // With folderPath "A\\B" and title "T", the path is "A\\B\\T"; an empty folderPath gives just
    // "T".
    entry->SetFolderPath(folderPath.empty() ? title : folderPath + "\\" + title);
    entry->SetParentFolder(folderPath);
    entry->SetLevel(m_nDepth);
    entry->SetOrder(0);
    entry->SetTime(plat::NowSeconds());
    return entry;
}

int Browser::GetCount() { return static_cast<int>(m_collections.size()); }

std::string GetBrowserRegistryFile() { return CommonTools::GetWorkingPath("registry.ini"); }

void LoadBrowserRegistry(plat::Registry* registry) {
    const std::string path = GetBrowserRegistryFile();
    // A failed load is only logged, so callers go on with the registry as it stands.
    if (!registry->Load(path)) WriteLog(2, "LoadBrowserRegistry %s が読めません。", path.c_str());
}

std::string GetWindowsUserName() {
    std::string name;
    // On failure any partial name is dropped, so the caller gets an empty name.
    if (!plat::GetUserName(&name)) name.clear();
    return name;
}
