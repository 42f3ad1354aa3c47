// One bookmark entry of a browser profile: a folder (empty URL), a separator
// (URL "<HR>") or a URL. The tree is given only by the order of the entries in
// their collection, their levels and their two path strings, whose parts are
// joined by "\".
#pragma once

#include <ctime>
#include <string>

class VTLInfo {
public:
    VTLInfo();
    // Copies everything but the time, which is set again so that the time
    // text is rebuilt from it.
    VTLInfo(const VTLInfo& other);
    VTLInfo& operator=(const VTLInfo&) = delete;
    virtual ~VTLInfo();

    void SetURL(const std::string& url) { m_strURL = url; }
    const std::string& GetURL() const { return m_strURL; }
    void SetTitle(const std::string& title) { m_strTitle = title; }
    const std::string& GetTitle() const { return m_strTitle; }
    void SetFolderPath(const std::string& path) { m_strFolderPath = path; }
    const std::string& GetFolderPath() const { return m_strFolderPath; }
    void SetParentFolder(const std::string& path) { m_strParentFolder = path; }
    const std::string& GetParentFolder() const { return m_strParentFolder; }
    void SetLevel(int level) { m_nLevel = level; }
    int GetLevel() const { return m_nLevel; }
    void SetOrder(int order) { m_nOrder = order; }
    int GetOrder() const { return m_nOrder; }
    // Stores the time and formats the time text "%Y/%m/%d %H:%M:%S" (local).
    void SetTime(std::time_t t);
    std::time_t GetTime() const { return m_tTime; }
    const std::string& GetTimeText() const { return m_strTime; }

    bool IsFolder() const { return m_strURL.empty(); }
    bool IsSeparator() const { return m_strURL == "<HR>"; }

private:
    std::string m_strURL;
    std::string m_strTitle;
    std::string m_strFolderPath;
    std::string m_strParentFolder;
    int m_nLevel = 0;
    int m_nOrder = 0;
    std::time_t m_tTime = 0;
    std::string m_strTime;
};
