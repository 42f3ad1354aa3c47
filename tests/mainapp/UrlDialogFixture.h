// What the menu and URL dialog tests share: a working folder with
// "dummy.html", the three shared objects, and recorders for launches and
// message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/gui/dialog.h"
#include "platform/gui/message_box.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/window_seams.h"
#include "support/LaunchRecorder.h"
#include "support/TestSupport.h"

namespace vtltest {

// A database whose lists a test may cut to the length it wants.
class ListDB : public URLDB {
public:
    ListDB() : URLDB(0, 0, 30) {}
    void KeepRanked(int list, int count) {
        Guard guard;
        if (static_cast<int>(m_arEveryuse[list].size()) > count) m_arEveryuse[list].resize(count);
    }
    void SetRecent(const std::vector<std::string>& urls) {
        Guard guard;
        m_arRecent.clear();
        for (const std::string& url : urls) m_arRecent.push_back(FindURL(url));
    }
};

class UrlDialogTest : public ::testing::Test {
protected:
    UrlDialogTest() {
        WriteFileBytes(folder.file("dummy.html"), "");
        plat::SetApplicationTitle("Vantelo");
        db.SetRecentListUpdate(TRUE);
    }
    ~UrlDialogTest() override { plat::SetApplicationTitle(""); }

    // A record in the database (as the loader adds them).
    void Add(const std::string& url, int uses = 1, int genre = 0, const std::string& title = std::string()) {
        auto* record = new URLInfo(url);
        record->SetReferenceCount(uses);
        record->SetGenre(genre);
        record->SetTitle(title);
        db.Add(record, FALSE);
    }
    int Uses(const std::string& url) {
        URLDB::Guard guard;
        const URLInfo* record = db.FindURL(url);
        return record ? record->GetReferenceCount() : -1;
    }
    // Runs the dialog modally and acts inside its loop; a dialog that is still
    // up after act is ended with -2.
    static int RunWith(plat::gui::Dialog& dialog, const std::function<void()>& act) {
        QTimer::singleShot(0, [&dialog, act] {
            act();
            if (dialog.IsModalRunning() && !dialog.HasEnded()) dialog.EndDialog(-2);
        });
        return dialog.DoModal();
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const auto& e : boxes.Entries()) out.push_back(e.caption + "|" + e.text);
        return out;
    }

    WorkingFolder folder;
    FavoritesSetup setup;
    FavoritesFile file;
    ListDB db;
    LaunchRecorder launcher;
    plat::gui::MessageBoxRecorder boxes;
};

}  // namespace vtltest
