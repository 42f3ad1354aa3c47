// The favorites of one browser profile: its entries, in the order a reader
// found them, and what is known of the profile (browser type, where its
// favorites lie, its name, its proxy).
#pragma once

#include <string>
#include <vector>

#include "VTLInfo.h"
#include "platform/types.h"

// Position of a walk over a collection; NULL before the first and after the
// last entry.
struct BookmarkPositionTag;
typedef BookmarkPositionTag* BOOKMARKPOS;

class BookmarkCollection {
public:
    // Browser types and their short names.
    enum : int { TYPE_IE = 1, TYPE_NNV4 = 2, TYPE_NNV6 = 3, TYPE_NNV7 = 4, TYPE_OPERA6 = 5 };

    BookmarkCollection();
    virtual ~BookmarkCollection();
    BookmarkCollection(const BookmarkCollection&) = delete;
    BookmarkCollection& operator=(const BookmarkCollection&) = delete;

    // Deletes every entry.
    virtual void RemoveAllEntries();
    virtual BOOKMARKPOS GetHeadPosition() const;
    // The entry at pos, moving pos on (NULL after the last); NULL for NULL.
    virtual VTLInfo* GetNext(BOOKMARKPOS& pos) const;
    // Appends the entry and takes it over; false for no entry.
    virtual BOOL AddEntry(VTLInfo* entry);
    virtual int GetCount() const;
    // The count right-aligned in five characters ("%5d").
    virtual std::string GetCountText();
    virtual void GetProxy(std::string& server, std::string& port, std::string& bypass) const;
    virtual void SetProxy(const std::string& server, const std::string& port, const std::string& bypass);
    virtual void SetFavoritesPath(const std::string& path);
    virtual std::string GetFavoritesPath() const;
    virtual std::string GetProfileName() const;
    virtual void SetProfileName(const std::string& name);

    int GetType() const { return m_nType; }
    const std::string& GetTypeName() const { return m_strTypeName; }
    // Stores the code; 1 to 5 also set the type name, any other code leaves
    // the name as it was.
    void SetType(int type);

private:
    int m_nType = 0;
    std::string m_strTypeName;
    std::vector<VTLInfo*> m_entries;
    std::string m_strFavoritesPath;
    std::string m_strProfileName;
    std::string m_strProxyServer;
    std::string m_strProxyPort;
    std::string m_strProxyBypass;
    std::string m_strCount;
};
