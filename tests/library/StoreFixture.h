// A working folder with the page-text store open (or not) for the test's life,
// and recorders for the message box and the posts to the main window.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "DBFileControl.h"
#include "URLInfo.h"
#include "platform/window_seams.h"
#include "support/TestSupport.h"

namespace vtltest {

class StoreScope {
public:
    explicit StoreScope(bool useStore) {
        g_bAbnormalState = FALSE;
        URLInfo::m_bUseDBFile = useStore ? TRUE : FALSE;
        if (useStore) URLInfo::OpenBodyStore();
    }
    ~StoreScope() {
        DBFileControl::WaitForFatalNotice();
        URLInfo::CloseBodyStore();
        URLInfo::m_bUseDBFile = FALSE;
        g_bAbnormalState = FALSE;
        plat::FailNextFileResizesForTesting(0);
        plat::FailNextMappedFileWritesForTesting(0);
    }
    DBFileControl* store() const { return URLInfo::m_pDBFileControl; }

private:
    WorkingFolder folder_;
};

// Records message boxes and posts to the main window; removes itself.
class WindowRecorder {
public:
    WindowRecorder() {
        plat::SetMessageBoxHandler([this](const std::string& text, const std::string& caption, UINT) {
            std::lock_guard<std::mutex> lock(mutex_);
            boxes_.push_back(caption + "|" + text);
            return IDOK;
        });
        plat::SetMainWindowPostHandler([this](UINT message, WPARAM, LPARAM) {
            std::lock_guard<std::mutex> lock(mutex_);
            posts_.push_back(message);
            return true;
        });
    }
    ~WindowRecorder() {
        DBFileControl::WaitForFatalNotice();
        plat::SetMessageBoxHandler(nullptr);
        plat::SetMainWindowPostHandler(nullptr);
    }
    std::vector<std::string> boxes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    std::vector<UINT> posts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> boxes_;
    std::vector<UINT> posts_;
};

}  // namespace vtltest
