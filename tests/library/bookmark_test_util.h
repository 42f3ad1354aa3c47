// Helpers shared by the browser reader and writer tests.
#pragma once

#include <string>
#include <vector>

#include "BookmarkCollection.h"
#include "platform/clock.h"

namespace bmtest {

// An entry as the readers make them: the folder path is the title below parent.
inline VTLInfo* Entry(const std::string& url, const std::string& title, const std::string& parent, int level) {
    VTLInfo* e = new VTLInfo;
    e->SetURL(url);
    e->SetTitle(title);
    e->SetParentFolder(parent);
    e->SetFolderPath(parent.empty() ? title : parent + "\\" + title);
    e->SetLevel(level);
    return e;
}

// "url|title|folder path|parent|level" for each entry.
inline std::vector<std::string> Describe(BookmarkCollection& c) {
    std::vector<std::string> out;
    BOOKMARKPOS pos = c.GetHeadPosition();
    while (VTLInfo* e = c.GetNext(pos)) {
        out.push_back(e->GetURL() + "|" + e->GetTitle() + "|" + e->GetFolderPath() + "|" + e->GetParentFolder() + "|" +
                      std::to_string(e->GetLevel()));
    }
    return out;
}

inline std::string Proxy(BookmarkCollection* c) {
    std::string s, p, b;
    c->GetProxy(s, p, b);
    return s + "|" + p + "|" + b;
}

struct TestClock {
    explicit TestClock(std::time_t t) { plat::SetTestClock(t); }
    ~TestClock() { plat::ClearTestClock(); }
};

}  // namespace bmtest
