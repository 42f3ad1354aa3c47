// The "設定実行" items of the main window: the save of "urldb.db" on demand,
// the import of another database file, the collection by hand, the help and
// the version dialog, each behind the open-window guard.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "DlgAbout.h"
#include "DlgConfirm.h"
#include "DlgURLNavi.h"
#include "DlgWelcome.h"
#include "FavoritesWnd.h"
#include "Log.h"
#include "MainAppTestUtil.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/files.h"
#include "platform/gui/app.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/message_box.h"

namespace {

using vtltest::RunUntil;

// Test double of the main window. It sets the flag it was given when it is destroyed and exposes
// the confirmation, version and collection dialog pointers that the tests watch. It also replaces
// the welcome dialog, the first-run wizard, the collection dialog and the free-space query, so
// that each test controls them.
class OpenersWnd : public CFavoritesWnd {
public:
    explicit OpenersWnd(bool* gone) : gone_(gone) {}
    // The fixture's flag must outlive the window, because TearDown and the exit test read it after
    // this destructor has run.
    ~OpenersWnd() override { *gone_ = true; }

    plat::gui::Dialog* Confirm() const { return m_pDlgConfirm; }
    plat::gui::Dialog* About() const { return m_pDlgAbout; }
    DlgURLNavi* Collection() const { return m_pDlgURLNavi; }

    // This value is reported to the save as the free space; with all bits set there is more than
    // enough room, and a test sets it to 0 to reach the too-little-space path.
    std::uint64_t freeKB = ~std::uint64_t(0);
    // Counts every collection dialog that is made, so a test can tell that a collection started
    // even after its dialog has gone.
    int collections = 0;

protected:
    DlgWelcome* MakeWelcomeDialog() override { return new vtltest::FastWelcome(); }
    void RunFirstRunWizard() override {}
    DlgURLNavi* MakeCollectionDialog() override {
        ++collections;
        return new vtltest::FastCollection(m_pSetup, m_pURLDB, this);
    }
    // This reports success for any path, with whatever freeKB holds at that moment.
    bool GetFreeSpaceKB(const std::string&, std::uint64_t* kilobytes) override {
        *kilobytes = freeKB;
        return true;
    }

private:
    bool* gone_;
};

// Builds one record as CRLF lines of "key,value" with keys 0 to 19, leaving out 4. Key 6 holds the
// use count, so a record made with 3 that is used once more is saved as "6,4".
std::string FullRecord(const std::string& url, const std::string& title, int uses) {
    return "0," + url + "\r\n1," + title + "\r\n2,\r\n3,\r\n5,0\r\n6," + std::to_string(uses) +
           "\r\n7,0\r\n8,200\r\n9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n"
           "13,1700000000\r\n14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n";
}

// The short form that Quorrin writes.
std::string LightRecord(const std::string& url, const std::string& title) {
    // Only keys 0, 1, 2, 14, 15 and 16 are written, so the import has to accept records that lack
    // all the other fields.
    return "0," + url + "\r\n1," + title + "\r\n2,メモ\r\n14,0\r\n15,\r\n16,\r\n";
}

class Openers : public ::testing::Test {
protected:
    // Each test writes the config that the window reads while it starts, into its own working
    // folder.
    void SetUp() override {
        SetLogLevel(4);
        plat::SetApplicationTitle("Vantelo");
        vtltest::WriteConfig(folder, "URLREFERENCE=0\r\nDEBUG=4\r\n");
    }
    // The file-dialog hook, the help handler and the write-failure counter are process-wide, so
    // they are reset here so they cannot reach the next test. The window is destroyed only if it
    // still exists, and the wait ends once its destructor ran or a test already cleared the
    // pointer.
    void TearDown() override {
        plat::gui::FileDialog::SetHook(nullptr);
        plat::gui::SetHelpHandler(nullptr);
        plat::FailNextFileWritesForTesting(0);
        if (window && !gone) window->DestroyWindow();
        RunUntil([this] { return gone || !window; });
    }
    // Every command needs Start first: it waits for the window to report loaded, fails if the
    // window destroyed itself while loading, then serves pending events for the initial setup.
    void Start() {
        window = new OpenersWnd(&gone);
        ASSERT_TRUE(window->Create());
        ASSERT_TRUE(RunUntil([this] { return window->IsLoaded() || gone; }));
        ASSERT_FALSE(gone);
        vtltest::Serve(20);  // WM_INITIALSETUP
    }
    // SendMessage handles the command before it returns, so any modal dialog the command opens
    // runs inside this call; hooks, timers and When actions must therefore be set up before it.
    void Command(UINT id) { window->SendMessage(WM_COMMAND, id, 0); }
    // Runs the command; when the confirmation shows, notes its caption and
    // text and closes it. The watch ends with the command, also when no
    // confirmation came.
    void CommandReadingConfirm(UINT id) {
        confirmCaption.clear();
        confirmText.clear();
        // The timer fires inside the command's modal loops every 2 ms, and it stops when this
        // method returns.
        QTimer watch;
        watch.setInterval(2);
        QObject::connect(&watch, &QTimer::timeout, [this] {
            plat::gui::Dialog* confirm = window->Confirm();
            // Ticks before the confirmation shows, or after it has ended, do nothing, so a dialog
            // is never read or ended twice.
            if (!confirm || !confirm->IsVisible() || confirm->HasEnded()) return;
            confirmCaption = confirm->GetWindowText();
            confirmText = confirm->GetDlgItemText(DlgConfirm::IDC_CONFIRM_TEXT);
            confirm->EndDialog(IDOK);
        });
        watch.start();
        Command(id);
        // Lets work that the command queued finish before the caller checks the results.
        vtltest::Serve(20);
    }

    vtltest::WorkingFolder folder;
    // Records each message box with its text and caption, and gives the reply set by Answer.
    plat::gui::MessageBoxRecorder boxes;
    OpenersWnd* window = nullptr;
    bool gone = false;
    std::string confirmCaption;
    std::string confirmText;
};

// While the version dialog is visible, every setup item is sent and must be refused without a box,
// a help call, a collection or a busy state. Ending the dialog then lets the first Command return.
TEST_F(Openers, EveryItemIsRefusedWhileAWindowIsOpen) {
    Start();
    std::vector<DWORD> topics;
    plat::gui::SetHelpHandler([&](DWORD data, UINT) { topics.push_back(data); });
    bool tried = false;
    vtltest::When([this] { return window->About() && window->About()->IsVisible(); },
                  [&] {
                      for (UINT id : {ID_SETUP_SAVEURLDB, ID_SETUP_IMPORTURLDB, ID_SETUP_MANUALCOLLECT, ID_SETUP_HELP,
                                      ID_SETUP_VERSION, ID_SETUP_FAVORITES}) {
                          Command(id);
                      }
                      // Anything the refused commands queued is run here, so a deferred reaction
                      // would still show in the checks below.
                      plat::gui::DispatchPendingMessages();
                      tried = true;
                      window->About()->EndDialog(IDCANCEL);
                  });
    Command(ID_SETUP_VERSION);
    // Proves the items were really sent while the dialog was open and not skipped.
    EXPECT_TRUE(tried);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(topics.empty());
    EXPECT_EQ(window->collections, 0);
    EXPECT_FALSE(window->IsBusy());
    // Nothing open any more: the help comes.
    Command(ID_SETUP_HELP);
    // The topic is compared as it stands.
    EXPECT_EQ(topics, std::vector<DWORD>{0x2053A});
}

TEST_F(Openers, SaveAnsweredNoWritesNothingAndSaysNothingMore) {
    Start();
    // The question box gets No, so the save must stop before its confirmation dialog or any file
    // write.
    boxes.Answer(IDNO);
    CommandReadingConfirm(ID_SETUP_SAVEURLDB);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text, "URL情報の保存を行いますか？");
    EXPECT_EQ(boxes.Entries()[0].caption, "URLDB情報の保存");
    // Empty because the watch never saw a confirmation dialog.
    EXPECT_TRUE(confirmText.empty());
    EXPECT_FALSE(plat::PathExists(folder.file("urldb.db")));
    EXPECT_FALSE(window->IsBusy());
    EXPECT_TRUE(window->IsLoaded());
}

TEST_F(Openers, SaveOnDemandWritesTellsAndLeavesTheExitSave) {
    // The record starts with 3 uses; CountUse below makes it 4, which the saved file must contain.
    vtltest::WriteFileBytes(folder.file("urldb.db"), "size=1\r\n" + FullRecord("http://a.example/", "A", 3));
    Start();
    window->GetURLDB()->CountUse("http://a.example/");
    CommandReadingConfirm(ID_SETUP_SAVEURLDB);
    EXPECT_EQ(confirmCaption, "URL情報の保存");
    EXPECT_EQ(confirmText, "URL情報の保存が終了しました。");
    EXPECT_NE(vtltest::ReadFileBytes(folder.file("urldb.db")).find("6,4"), std::string::npos);
    // The save leaves a ".1" file beside the database, and only its existence is checked.
    EXPECT_TRUE(plat::PathExists(folder.file("urldb.db.1")));
    EXPECT_FALSE(window->IsBusy());
    EXPECT_TRUE(window->IsLoaded());
}

TEST_F(Openers, AFailedSaveIsToldAndLeavesTheProgramFree) {
    const std::string old = "size=1\r\n" + FullRecord("http://a.example/", "A", 3);
    vtltest::WriteFileBytes(folder.file("urldb.db"), old);
    Start();
    window->GetURLDB()->CountUse("http://a.example/");
    // The save's own question for another name is cancelled.
    plat::gui::FileDialog::SetHook([](plat::gui::FileDialog&, std::string*) { return IDCANCEL; });
    // The high count covers every write the save tries; it is reset right after so the second save
    // can succeed.
    plat::FailNextFileWritesForTesting(1000);
    CommandReadingConfirm(ID_SETUP_SAVEURLDB);
    plat::FailNextFileWritesForTesting(0);
    EXPECT_EQ(confirmCaption, "URL情報の保存");
    EXPECT_EQ(confirmText, "データの保存に失敗しました。");
    // A failed save leaves the old bytes exactly as they were.
    EXPECT_EQ(vtltest::ReadFileBytes(folder.file("urldb.db")), old);
    // Not busy: the next item and the exit work.
    EXPECT_FALSE(window->IsBusy());
    CommandReadingConfirm(ID_SETUP_SAVEURLDB);
    EXPECT_EQ(confirmText, "URL情報の保存が終了しました。");
    // Exit must destroy the window; clearing the pointer keeps TearDown from destroying it again.
    window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
}

TEST_F(Openers, TooLittleSpaceTellsTheNeedAndWritesNothing) {
    Start();
    // With no database file written, the text gives the needed size as about 0KB, and nothing may
    // be created.
    window->freeKB = 0;
    CommandReadingConfirm(ID_SETUP_SAVEURLDB);
    EXPECT_EQ(confirmCaption, "Disk Full");
    EXPECT_EQ(confirmText, "必要容量は[約0KB]です。");
    EXPECT_FALSE(plat::PathExists(folder.file("urldb.db")));
    EXPECT_FALSE(window->IsBusy());
}

// The light file repeats a.example and adds b and c, so one local and two new records make 3.
// a.example keeps the title "Mine" and the count 3 rather than taking "Theirs".
TEST_F(Openers, ImportOfALightFileAddsOnlyNewRecords) {
    vtltest::WriteFileBytes(folder.file("urldb.db"), "size=1\r\n" + FullRecord("http://a.example/", "Mine", 3));
    const std::string light = folder.file("urldb_light.db");
    vtltest::WriteFileBytes(light, "size=3\r\n" + LightRecord("http://a.example/", "Theirs") +
                                       LightRecord("http://b.example/", "B") + LightRecord("http://c.example/", "C"));
    Start();
    std::string initial;
    std::vector<plat::gui::FileFilter> filters;
    // Stands in for the chooser: it records the initial file and the filters, checks for an open
    // dialog with the "*.db" default extension, and picks the light file.
    plat::gui::FileDialog::SetHook([&](plat::gui::FileDialog& d, std::string* chosen) {
        initial = d.InitialFile();
        filters = d.Filters();
        EXPECT_TRUE(d.IsOpenDialog());
        EXPECT_EQ(d.DefaultExtension(), "*.db");
        *chosen = light;
        return IDOK;
    });
    CommandReadingConfirm(ID_SETUP_IMPORTURLDB);
    ASSERT_GE(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text, "他のURL情報の取込を行いますか？");
    EXPECT_EQ(boxes.Entries()[0].caption, "別URLDBの取込");
    EXPECT_EQ(initial, folder.file("urldb.db"));
    EXPECT_EQ(filters.size(), 2u);
    EXPECT_EQ(confirmCaption, "URL情報の取込");
    EXPECT_EQ(confirmText, "URL情報の取込に成功しました。");
    URLDB* db = window->GetURLDB();
    EXPECT_EQ(db->GetCount(), 3);
    {
        // The records are read only while a Guard exists, and the braces end it before the next
        // import runs.
        URLDB::Guard guard;
        URLInfo* mine = db->FindURL("http://a.example/");
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->GetTitle(), "Mine");
        EXPECT_EQ(mine->GetReferenceCount(), 3);
        URLInfo* added = db->FindURL("http://c.example/");
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->GetTitle(), "C");
    }
    // The same file again adds nothing.
    CommandReadingConfirm(ID_SETUP_IMPORTURLDB);
    EXPECT_EQ(db->GetCount(), 3);
    EXPECT_FALSE(window->IsBusy());
}

TEST_F(Openers, ImportOfAFileThatIsNoDatabaseIsToldAsAFailure) {
    Start();
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file at all
    };
    for (const Case& c : {Case{"missing", ""}, Case{"not a database", "hello\r\nworld\r\n"}}) {
        const std::string path = folder.file("other.db");
        // Deleting first makes the "missing" case truly have no file; a file is written only for
        // the non-empty case.
        plat::DeleteFile(path);
        if (!c.bytes.empty()) vtltest::WriteFileBytes(path, c.bytes);
        plat::gui::FileDialog::SetHook([&](plat::gui::FileDialog&, std::string* chosen) {
            *chosen = path;
            return IDOK;
        });
        CommandReadingConfirm(ID_SETUP_IMPORTURLDB);
        EXPECT_EQ(confirmText, "URL情報の取込に失敗しました。") << c.name;
        // No local database was written, so the count starts at 0 and a failed import must keep it
        // there.
        EXPECT_EQ(window->GetURLDB()->GetCount(), 0) << c.name;
    }
    // A cancelled chooser shows nothing more.
    plat::gui::FileDialog::SetHook([](plat::gui::FileDialog&, std::string*) { return IDCANCEL; });
    CommandReadingConfirm(ID_SETUP_IMPORTURLDB);
    // A cancelled chooser stops the import before any confirmation.
    EXPECT_TRUE(confirmText.empty());
    EXPECT_FALSE(window->IsBusy());
}

TEST_F(Openers, ManualCollectionRunsOnlyOnYes) {
    Start();
    boxes.Answer(IDNO);
    Command(ID_SETUP_MANUALCOLLECT);
    // Gives the question box and any deferred start time to run before the count is checked.
    vtltest::Serve(30);
    EXPECT_EQ(window->collections, 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text, "URL情報の手動収集を行いますか？");
    EXPECT_EQ(boxes.Entries()[0].caption, "URL情報の手動収集");
    Command(ID_SETUP_MANUALCOLLECT);
    // The second command must start exactly one collection, and the wait also needs that
    // collection's dialog to be gone.
    ASSERT_TRUE(RunUntil([this] { return window->collections == 1 && !window->Collection(); }));
    EXPECT_FALSE(window->IsBusy());
}

TEST_F(Openers, TheVersionDialog) {
    Start();
    std::string caption;
    std::string text;
    // While the version dialog is shown, its caption and text are read, a screenshot is saved into
    // the folder named by VTL_SHOTS when it is set, and the dialog is closed.
    vtltest::When([this] { return window->About() && window->About()->IsVisible(); },
                  [&] {
                      plat::gui::Dialog* about = window->About();
                      caption = about->GetWindowText();
                      text = about->GetDlgItemText(DlgAbout::IDC_ABOUT_TEXT);
                      if (const char* shots = std::getenv("VTL_SHOTS")) {
                          about->Widget()->grab().save(QString::fromLocal8Bit(shots) + "/about.png");
                      }
                      // The "&OK" button is id 2.
                      about->SendMessage(WM_COMMAND, IDCANCEL, 0);
                  });
    Command(ID_SETUP_VERSION);
    EXPECT_EQ(caption, "Vantelo");
    EXPECT_EQ(text, "Favorites Version 01-26");
    // Once the dialog is closed, the window no longer holds a pointer to it.
    EXPECT_EQ(window->About(), nullptr);
    EXPECT_FALSE(window->IsBusy());
}

}  // namespace
