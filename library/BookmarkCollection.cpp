/*
 * Keeps a profile's entries as owned pointers in a vector and walks them with opaque positions
 * that hold the index plus one, so a NULL position can only mean "no entry". An entry handed to
 * AddEntry is deleted by RemoveAllEntries or the destructor. The walk starts at GetHeadPosition
 * and each GetNext returns one entry and moves the position on. Profile facts are plain copies in
 * and out, and SetType also looks up a short name by code.
 */
#include "BookmarkCollection.h"

#include <cstdint>
#include <cstdio>

namespace {
// Ordered by type code: the name for code n sits at index n - 1.
const char* const kTypeNames[] = {"I.E.", "NNv4", "NNv6", "NNv7", "Opera6"};

// A position is the index of the next entry plus one, so that NULL stays free.
BOOKMARKPOS ToPosition(std::size_t index) {
    // Index 0 becomes position 1 and index 4 becomes position 5; no entry ever maps to 0.
    return reinterpret_cast<BOOKMARKPOS>(static_cast<std::uintptr_t>(index + 1));
}
std::size_t ToIndex(BOOKMARKPOS pos) { return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(pos)) - 1; }
}  // namespace

BookmarkCollection::BookmarkCollection() = default;

BookmarkCollection::~BookmarkCollection() { RemoveAllEntries(); }

void BookmarkCollection::RemoveAllEntries() {
    for (VTLInfo* entry : m_entries) delete entry;
    m_entries.clear();
}

BOOKMARKPOS BookmarkCollection::GetHeadPosition() const { return m_entries.empty() ? nullptr : ToPosition(0); }

VTLInfo* BookmarkCollection::GetNext(BOOKMARKPOS& pos) const {
    if (!pos) return nullptr;
    const std::size_t index = ToIndex(pos);
    // A position at or past the end, such as one kept across RemoveAllEntries, ends the walk here
    // instead of reading outside the vector.
    if (index >= m_entries.size()) {
        pos = nullptr;
        return nullptr;
    }
    // With three entries, the position for index 2 returns the third entry and sets pos to NULL,
    // which stops a "while (pos)" loop.
    pos = index + 1 < m_entries.size() ? ToPosition(index + 1) : nullptr;
    return m_entries[index];
}

BOOL BookmarkCollection::AddEntry(VTLInfo* entry) {
    // Refusing NULL keeps a NULL from GetNext meaning only the end of the walk.
    if (!entry) return FALSE;
    m_entries.push_back(entry);
    return TRUE;
}

int BookmarkCollection::GetCount() const { return static_cast<int>(m_entries.size()); }

std::string BookmarkCollection::GetCountText() {
    char text[32];
    // "%5d" pads 42 to "   42"; a count of more than five digits widens the text. The text is also
    // kept in the collection.
    std::snprintf(text, sizeof text, "%5d", GetCount());
    m_strCount = text;
    return m_strCount;
}

void BookmarkCollection::GetProxy(std::string& server, std::string& port, std::string& bypass) const {
    server = m_strProxyServer;
    port = m_strProxyPort;
    bypass = m_strProxyBypass;
}

void BookmarkCollection::SetProxy(const std::string& server, const std::string& port, const std::string& bypass) {
    m_strProxyServer = server;
    m_strProxyPort = port;
    m_strProxyBypass = bypass;
}

void BookmarkCollection::SetFavoritesPath(const std::string& path) { m_strFavoritesPath = path; }
std::string BookmarkCollection::GetFavoritesPath() const { return m_strFavoritesPath; }
std::string BookmarkCollection::GetProfileName() const { return m_strProfileName; }
void BookmarkCollection::SetProfileName(const std::string& name) { m_strProfileName = name; }

void BookmarkCollection::SetType(int type) {
    m_nType = type;
    // Only the five codes in the table have names, so any other code keeps the earlier name.
    if (type >= 1 && type <= 5) m_strTypeName = kTypeNames[type - 1];
}
