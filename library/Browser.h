// Base of the browser readers and writers. Each leaf finds its browser's
// profiles once (Initialize), owns one collection per profile, and reads and
// writes that browser's bookmark format (Load, Save).
#pragma once

#include <string>
#include <vector>

#include "BookmarkCollection.h"
#include "platform/types.h"

class Browser {
public:
    Browser();
    // Deletes every collection with its entries.
    virtual ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    virtual int IsCancelled() { return m_nCancel; }
    virtual void SetCancel(int cancel) { m_nCancel = cancel; }
    // Finds the browser and adds one collection per profile.
    virtual void Initialize() {}
    // Reads path into the collection; the number of entries read.
    virtual int Load(const std::string& path, BookmarkCollection* collection);
    // Writes the collection to path in the browser's format.
    virtual int Save(const std::string& path, BookmarkCollection* collection);
    // NULL outside 0 ... count - 1.
    virtual BookmarkCollection* GetAt(int index);
    // Takes the collection over.
    virtual void Add(BookmarkCollection* collection);
    virtual int GetCount();
    // The browser's program file; empty when it was not found.
    virtual void SetPath(const std::string& path) { m_strPath = path; }
    virtual std::string GetPath() { return m_strPath; }

protected:
    // A new entry at the current depth, made now: its folder path is the
    // title below folderPath (joined by "\\"), its parent folderPath.
    VTLInfo* NewEntry(const std::string& url, const std::string& title, const std::string& folderPath) const;

    // Raised by the readers on entering a list level, lowered on leaving it;
    // entries take its value as their level.
    int m_nDepth = 0;

private:
    std::vector<BookmarkCollection*> m_collections;
    int m_nCancel = 0;
    std::string m_strPath;
};

namespace plat {
class Registry;
}

// The registry stand-in: "registry.ini" in the working folder.
std::string GetBrowserRegistryFile();
void LoadBrowserRegistry(plat::Registry* registry);
// The name the profiles of the user are shown under; empty when the system
// gives none.
std::string GetWindowsUserName();
