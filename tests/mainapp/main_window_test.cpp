#include "FavoritesWnd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "CommonTools.h"
#include "DlgConfirm.h"
#include "DlgWelcome.h"
#include "FavoritesFile.h"
#include "FavoritesListFWnd.h"
#include "Log.h"
#include "MainAppTestUtil.h"
#include "RunSave.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "DBFileControl.h"
#include "DlgURLFind.h"
#include "DlgURLInput.h"
#include "DlgURLNavi.h"
#include "FavoritesSetup.h"
#include "VTLServer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui/app.h"
#include "platform/gui/message_box.h"
#include "platform/gui/qt_text.h"
#include "platform/socket.h"
#include "support/LoopbackHttpServer.h"

namespace vtltest {
std::string ReadTodaysLog() {
    std::string bytes;
    plat::ReadWholeFile(GetLogFileName(), &bytes);
    return bytes;
}
}  // namespace vtltest

namespace {

using vtltest::RunUntil;

// A start-up that would wait for the listener far longer than any start takes.
class LongServerWaitWelcome : public DlgWelcome {
public:
    LongServerWaitWelcome() : DlgWelcome(nullptr) {
        m_nCloseDelayMs = 10;
        m_nServerWaitMs = 150000;
    }
};

// The main window with its waits shortened and its free space scripted.
class TestWnd : public CFavoritesWnd {
public:
    explicit TestWnd(bool* gone) : gone_(gone) {}
    ~TestWnd() override { *gone_ = true; }

    // Runs a window of the program (a plain notice standing for any dialog)
    // in the given member, as an opener does.
    void RunDialog() {
        auto* dialog = new DlgConfirm();
        dialog->SetMessage("テスト", "開いています", "");
        RunModal(m_pDlgAbout, dialog);
    }
    plat::gui::Dialog* OpenDialog() const { return m_pDlgAbout; }
    plat::gui::Dialog* Confirm() const { return m_pDlgConfirm; }
    DlgWelcome* Welcome() const { return m_pDlgWelcome; }
    DlgURLNavi* Collection() const { return m_pDlgURLNavi; }
    plat::gui::Window* ListFrame() const { return m_pListFrame; }

    std::uint64_t freeKB = ~std::uint64_t(0);
    bool longServerWait = false;
    int collections = 0;
    int wizards = 0;
    // A collection of one URL, run as its opener would.
    void RunCollection(const std::string& url) {
        auto* dialog = new vtltest::FastCollection(m_pSetup, m_pURLDB, this);
        dialog->SetTarget(url, std::string(), 0);
        m_pDlgURLNavi = dialog;
        dialog->DoModal();
        m_pDlgURLNavi = nullptr;
        delete dialog;
    }
    // A save after a save (each case of a table saves anew).
    void ForceLoadedForTesting() { m_bLoaded = TRUE; }

protected:
    DlgWelcome* MakeWelcomeDialog() override {
        if (longServerWait) return new LongServerWaitWelcome();
        return new vtltest::FastWelcome();
    }
    void RunFirstRunWizard() override { ++wizards; }
    DlgURLNavi* MakeCollectionDialog() override {
        ++collections;
        return new vtltest::FastCollection(m_pSetup, m_pURLDB, this);
    }
    bool GetFreeSpaceKB(const std::string&, std::uint64_t* kilobytes) override {
        *kilobytes = freeKB;
        return true;
    }

private:
    bool* gone_;
};

// The visible Qt message box titled caption, or null.
QMessageBox* ShownBox(const char* caption) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->windowTitle() == plat::gui::ToQ(caption)) return box;
    }
    return nullptr;
}

// Real boxes (waiting for a click) instead of the recorder while it lives.
// A box that nobody closes within a minute is the fault looked for: it is
// closed then, so that the test goes on to fail instead of hanging.
class RealBoxes {
public:
    RealBoxes() : previous_(plat::gui::SetMessageBoxPresenter(nullptr)) {
        started_.start();
        rescue_.setInterval(500);
        QObject::connect(&rescue_, &QTimer::timeout, [this] {
            if (started_.elapsed() < 60000) return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    rescued_ = true;
                    static_cast<QDialog*>(box)->done(QDialog::Rejected);
                }
            }
        });
        rescue_.start();
    }
    ~RealBoxes() { plat::gui::SetMessageBoxPresenter(std::move(previous_)); }
    // A box stayed up until the rescue closed it.
    bool Rescued() const { return rescued_; }

private:
    plat::gui::MessageBoxPresenter previous_;
    QElapsedTimer started_;
    QTimer rescue_;
    bool rescued_ = false;
};

struct StartFile;

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogLevel(4);
        plat::SetApplicationTitle("Vantelo");
        vtltest::WriteConfig(folder, "URLREFERENCE=0\r\nDEBUG=4\r\n");
    }
    void TearDown() override {
        if (window && !gone) window->DestroyWindow();
        RunUntil([this] { return gone || !window; });
    }
    // Creates the window and waits for the end of start-up.
    void Start(bool longServerWait = false) {
        window = new TestWnd(&gone);
        window->longServerWait = longServerWait;
        ASSERT_TRUE(window->Create());
        ASSERT_TRUE(RunUntil([this] { return window->IsLoaded() || gone; }));
        ASSERT_FALSE(gone);
    }
    // Starts in a fresh working folder that holds files, each box answered.
    void StartWith(const vtltest::WorkingFolder& fresh, const std::vector<StartFile>& files,
                   plat::gui::MessageBoxRecorder& recorder, int answer);
    // Ends the running program with a log-off, then starts and ends it times more.
    void EndAndStartAgain(int times);
    std::string Log() { return vtltest::ReadTodaysLog(); }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    vtltest::WorkingFolder folder;
    plat::gui::MessageBoxRecorder boxes;
    TestWnd* window = nullptr;
    bool gone = false;
};

TEST_F(MainWindow, StartsWithoutDatabaseOrServer) {
    Start();
    EXPECT_NE(window->GetSetup(), nullptr);
    EXPECT_NE(window->GetURLDB(), nullptr);
    EXPECT_NE(window->GetFile(), nullptr);
    EXPECT_EQ(window->GetServer(), nullptr);
    EXPECT_EQ(window->GetURLDB()->GetCount(), 0);
    for (const char* name : {"help.html", "dummy.html"}) {
        std::int64_t size = -1;
        EXPECT_TRUE(plat::GetFileSize(folder.file(name), &size)) << name;
        EXPECT_EQ(size, 0) << name;
    }
    EXPECT_TRUE(plat::PathExists(folder.file("FavoritesTopPage.html")));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_FALSE(window->IsBusy());
}

TEST_F(MainWindow, WithoutANotificationAreaItRunsLogsItOnceAndKeepsLooking) {
    // The offscreen platform has no notification area.
    Start();
    const std::string missing = "-W] CFavoritesWnd::AddTrayIcon 通知領域が見つかりません。アイコンを表示できません。";
    EXPECT_EQ(Count(Log(), missing), 1);
    window->SendMessage(WM_TIMER, IDT_SCHEDULE, 0);
    window->SendMessage(WM_TIMER, IDT_SCHEDULE, 0);
    ASSERT_NE(window->GetTrayIcon(), nullptr);
    EXPECT_EQ(Count(Log(), missing), 1);
    EXPECT_FALSE(gone);
}

TEST_F(MainWindow, ExitWithAWindowOpenBringsItForward) {
    Start();
    bool exitTried = false;
    vtltest::When([this] { return window->OpenDialog() && window->OpenDialog()->IsVisible(); },
                  [&] {
                      window->SendMessage(WM_COMMAND, ID_EXIT, 0);
                      plat::gui::DispatchPendingMessages();
                      exitTried = true;
                      EXPECT_FALSE(gone);
                      window->OpenDialog()->EndDialog(IDOK);
                  });
    window->RunDialog();
    EXPECT_TRUE(exitTried);
    EXPECT_FALSE(gone);
    EXPECT_FALSE(plat::PathExists(folder.file("urldb.db")));
    // Nothing open now: the exit saves and ends.
    window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    EXPECT_TRUE(plat::PathExists(folder.file("urldb.db")));
}

TEST_F(MainWindow, LogOffWithNothingOpenSavesOnce) {
    Start();
    EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    const std::string log = Log();
    EXPECT_EQ(Count(log, "CFavoritesWnd::Save データの保存を終了しました。"), 1);
    EXPECT_EQ(Count(log, "CFavoritesWnd::Save ２回目が呼び出されました。"), 1);
    EXPECT_TRUE(plat::PathExists(folder.file("urldb.db")));
    EXPECT_EQ(boxes.Count(), 0u);
}

std::string Record(const std::string& url, int uses) {
    return "0," + url + "\r\n1,Title\r\n2,\r\n3,\r\n4,\r\n5,0\r\n6," + std::to_string(uses) +
           "\r\n7,0\r\n8,200\r\n9,1700000000\r\n10,1700000000\r\n11,1700000000\r\n12,1\r\n"
           "13,1700000000\r\n14,0\r\n15,\r\n16,\r\n17,0\r\n18,0\r\n19,0\r\n";
}

// A port of 127.0.0.1 that another socket listens on while the object lives.
class TakenPort {
public:
    TakenPort() {
        socket_ = plat::CreateStreamSocket();
        if (plat::BindSocket(socket_, "127.0.0.1", 0) && plat::ListenSocket(socket_, 1)) port_ = plat::LocalPort(socket_);
    }
    ~TakenPort() { Release(); }
    void Release() {
        if (socket_ != plat::kInvalidSocket) plat::CloseSocket(socket_);
        socket_ = plat::kInvalidSocket;
    }
    unsigned port() const { return port_; }

private:
    plat::SOCKET socket_ = plat::kInvalidSocket;
    unsigned port_ = 0;
};

// Settings in folder for a server on a port that was free a moment ago; 0
// when none could be had.
unsigned ServerOnFreePort(const vtltest::WorkingFolder& folder) {
    unsigned port = 0;
    {
        TakenPort probe;
        port = probe.port();
    }
    if (port != 0) {
        vtltest::WriteConfig(folder, "URLREFERENCE=1\r\nURLREFPORT=" + std::to_string(port) + "\r\nDEBUG=4\r\n");
    }
    return port;
}

bool Connects(unsigned port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

TEST_F(MainWindow, StartsWithTheDatabaseLoaded) {
    vtltest::WriteFileBytes(folder.file("urldb.db"),
                            "size=2\r\n" + Record("http://a.example/", 3) + Record("http://b.example/", 1));
    Start();
    EXPECT_EQ(window->GetURLDB()->GetCount(), 2);
    EXPECT_NE(Log().find("####  Vantelo 起動 ####"), std::string::npos);
}

// The start makes "help.html" and "dummy.html" empty; a symbolic link planted
// at either name is never truncated through: its target keeps its bytes, and
// the program makes a file of its own in the link's place.
TEST_F(MainWindow, TheStartNeverTruncatesThroughALinkAtItsEmptyFiles) {
    vtltest::TempDir elsewhere;
    for (const char* name : {"help.html", "dummy.html"}) {
        const std::string target = elsewhere.file(std::string("target-") + name);
        vtltest::WriteFileBytes(target, "someone else's file");
        ASSERT_EQ(::symlink(target.c_str(), folder.file(name).c_str()), 0);
    }
    Start();
    for (const char* name : {"help.html", "dummy.html"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vtltest::ReadFileBytes(elsewhere.file(std::string("target-") + name)), "someone else's file");
        struct stat st;
        ASSERT_EQ(::lstat(folder.file(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
    }
}

// A dangling link at either name gets no file made at its target.
TEST_F(MainWindow, TheStartMakesNoFileAtTheTargetOfADanglingLink) {
    vtltest::TempDir elsewhere;
    for (const char* name : {"help.html", "dummy.html"}) {
        ASSERT_EQ(::symlink(elsewhere.file(std::string("made-") + name).c_str(), folder.file(name).c_str()), 0);
    }
    Start();
    for (const char* name : {"help.html", "dummy.html"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(plat::PathExists(elsewhere.file(std::string("made-") + name)));
        EXPECT_TRUE(plat::IsRegularFile(folder.file(name)));
    }
}

// A start that ends at once with a log-off (which saves without a question).
void StartAndEnd(TestWnd*& window, bool& gone) {
    gone = false;
    window = new TestWnd(&gone);
    ASSERT_TRUE(window->Create());
    ASSERT_TRUE(RunUntil([&] { return window->IsLoaded() || gone; }));
    ASSERT_FALSE(gone);
    EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
    ASSERT_TRUE(RunUntil([&] { return gone; }));
    window = nullptr;
}

// Records "http://r0.example/" ... as a file holds them.
std::string Records(int from, int count) {
    std::string bytes;
    for (int i = from; i < from + count; ++i) bytes += Record("http://r" + std::to_string(i) + ".example/", i);
    return bytes;
}

// A "urldb.db" that the load cannot take in whole is never saved over nor
// rotated out by the backups: it is renamed aside at the start, the user is
// told in plain words what was read (how many of the records the file holds,
// never a number the file merely claims) and its new name, and the program
// goes on with what it could read. Three starts and ends later the original
// bytes are still there.
TEST_F(MainWindow, AnUnreadableDatabaseIsKeptAsideAndTheUserTold) {
    const struct {
        const char* name;
        std::string bytes;
        bool earlierKept;  // an "urldb.db.unreadable" of an earlier start
        int records;       // what could be read
        std::string what;  // what the box says was read
    } rows[] = {
        {"random bytes", vtltest::PseudoRandomBytes(8192, 4711), false, 0, "urldb.dbはURL情報のファイルではありません。\n"},
        {"size=20, then 19 whole records", "size=20\r\n" + Records(0, 19), false, 19,
         "urldb.dbのURL情報は、19件すべてを読み込みました。\nファイルの先頭に書かれた件数より少ないので、\n"
         "ファイルが途中で切れているかもしれません。\n"},
        {"a huge size=, then 20 whole records", "size=1000000000000000000\r\n" + Records(0, 20), false, 20,
         "urldb.dbのURL情報は、20件すべてを読み込みました。\nファイルの先頭に書かれた件数より少ないので、\n"
         "ファイルが途中で切れているかもしれません。\n"},
        {"19 of 20 read", "size=20\r\n" + Records(0, 19) + "1,no URL\r\n6,3\r\n", false, 19,
         "urldb.dbのURL情報は、20件中19件を読み込みました。\nURLが無いURL情報が1件ありました。\n"},
        {"a record without a URL", "size=2\r\n" + Records(0, 1) + "1,no URL\r\n6,3\r\n", false, 1,
         "urldb.dbのURL情報は、2件中1件を読み込みました。\nURLが無いURL情報が1件ありました。\n"},
        {"a URL twice", "size=5\r\n" + Records(0, 4) + Record("http://r2.example/", 9), false, 4,
         "urldb.dbのURL情報は、5件中4件を読み込みました。\n前と同じURLのURL情報が1件ありました。\n"
         "(前にあるほうを読み込みました。)\n"},
        {"every cause at once", "size=9\r\n" + Records(0, 3) + Record("http://r1.example/", 9) + "1,no URL\r\n" +
                                    "no field\r\n0,http://b.example/\r\n1,x" + std::string(100, '\0'),
         false, 3,
         "urldb.dbのURL情報は、6件中3件を読み込みました。\n最後のURL情報は途中で切れていました。\n"
         "前と同じURLのURL情報が1件ありました。\n(前にあるほうを読み込みました。)\nURLが無いURL情報が1件ありました。\n"
         "URL情報として読めない行が1行ありました。\nファイルの先頭に書かれた件数より少ないので、\n"
         "ファイルが途中で切れているかもしれません。\n"},
        {"data ending in NULs inside a record, and an earlier unreadable file",
         "size=2\r\n" + Record("http://good.example/", 3) + "0,http://b.example/\r\n1,x" + std::string(100, '\0'),
         true, 1, "urldb.dbのURL情報は、2件中1件を読み込みました。\n最後のURL情報は途中で切れていました。\n"},
        {"a line that is no field line", "size=1\r\n" + Records(0, 1) + "no field\r\n", false, 1,
         "urldb.dbのURL情報は、1件すべてを読み込みました。\nURL情報として読めない行が1行ありました。\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::WorkingFolder fresh;
        vtltest::WriteConfig(fresh, "URLREFERENCE=0\r\nDEBUG=4\r\n");
        vtltest::WriteFileBytes(fresh.file("urldb.db"), row.bytes);
        if (row.earlierKept) vtltest::WriteFileBytes(fresh.file("urldb.db.unreadable"), "earlier");
        const std::string kept = row.earlierKept ? "urldb.db.unreadable.2" : "urldb.db.unreadable";
        plat::gui::MessageBoxRecorder recorder;
        gone = false;
        Start();
        EXPECT_EQ(window->GetURLDB()->GetCount(), row.records);
        ASSERT_EQ(recorder.Count(), 1u);
        const auto box = recorder.Entries()[0];
        EXPECT_EQ(box.caption, "Vantelo");
        EXPECT_EQ(box.text, row.what + "ファイルは\"" + kept + "\"の名前で残しました。\n" +
                                (row.records ? "読み込めたURL情報(" + std::to_string(row.records) + "件)で起動します。"
                                             : std::string("空の状態で起動します。")));
        EXPECT_EQ(vtltest::ReadFileBytes(fresh.file(kept)), row.bytes);
        EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
        ASSERT_TRUE(RunUntil([this] { return gone; }));
        window = nullptr;
        for (int again = 0; again < 3; ++again) StartAndEnd(window, gone);
        EXPECT_EQ(recorder.Count(), 1u);
        EXPECT_EQ(vtltest::ReadFileBytes(fresh.file(kept)), row.bytes);
        if (row.earlierKept) {
            EXPECT_EQ(vtltest::ReadFileBytes(fresh.file("urldb.db.unreadable")), "earlier");
        }
        // What could be read was saved, and the program goes on with it.
        URLDB db(0, 0, 10);
        FavoritesFile file;
        FavoritesFile::LoadReport report;
        file.Load(fresh.file("urldb.db"), &db, &report);
        EXPECT_FALSE(report.Incomplete());
        EXPECT_EQ(db.GetCount(), row.records);
    }
}

// A pipe, a link to one or a folder at a name where the start reads or
// writes its own files never holds the start: the thing is given a name
// beside it ("<name>.unreadable") and the start goes on as if the name were
// free ("urldb.db" as a file it could not read, told to the user); at the
// log's name it is left alone and the log is not written. Nothing is written
// through it, nothing of the user's is deleted.
TEST_F(MainWindow, NoPipeFolderOrLinkToOneHoldsTheStart) {
    const std::string log = std::string("Log") + plat::WeekdayAbbrev(plat::LocalTime(plat::NowSeconds()).tm_wday) + ".log";
    enum Kind { kPipe, kLinkToPipe, kFolder };
    const struct {
        std::string name;
        Kind kind;
    } rows[] = {
        {"urldb.db", kPipe},           {"urldb.db", kLinkToPipe},           {"urldb.db", kFolder},
        {"FavoritesConfig.ini", kPipe}, {"FavoritesConfig.ini", kLinkToPipe}, {"FavoritesConfig.ini", kFolder},
        {"help.html", kPipe},          {"dummy.html", kLinkToPipe},         {"help.html", kFolder},
        {log, kPipe},                  {log, kLinkToPipe},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " " + std::to_string(row.kind));
        vtltest::WorkingFolder fresh;
        const std::string fifo = fresh.file("pipe");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const bool settings = row.name == "FavoritesConfig.ini";
        if (!settings) vtltest::WriteConfig(fresh, "URLREFERENCE=0\r\nDEBUG=4\r\n");
        const std::string path = fresh.file(row.name);
        if (row.kind == kPipe) ASSERT_EQ(::rename(fifo.c_str(), path.c_str()), 0);
        if (row.kind == kLinkToPipe) ASSERT_EQ(::symlink(fifo.c_str(), path.c_str()), 0);
        if (row.kind == kFolder) ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        struct stat before;
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);

        plat::gui::MessageBoxRecorder recorder;
        gone = false;
        {
            vtltest::PipeRescue rescue(row.kind == kPipe ? path : fifo);
            Start();
            vtltest::Serve(20);  // WM_INITIALSETUP
            EXPECT_FALSE(rescue.Rescued()) << "the start waited on the pipe";
        }
        const bool isLog = row.name == log;
        const std::string aside = isLog ? path : path + ".unreadable";
        struct stat after;
        ASSERT_EQ(::lstat(aside.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        // Default settings may meet a taken port: that notice is no matter here.
        int told = 0;
        for (const auto& box : recorder.Entries()) {
            if (box.text.find("urldb.db") == std::string::npos) continue;
            ++told;
            EXPECT_EQ(box.text, "urldb.dbはファイルではありません(フォルダやパイプなど)。\n"
                                "それは\"urldb.db.unreadable\"の名前で残しました。\n空の状態で起動します。");
        }
        EXPECT_EQ(told, row.name == "urldb.db" ? 1 : 0);
        // Without settings, as on a first start.
        EXPECT_EQ(window->wizards, settings ? 1 : 0);
        EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
        ASSERT_TRUE(RunUntil([this] { return gone; }));
        window = nullptr;
        if (!isLog) {
            EXPECT_TRUE(plat::IsRegularFile(path));
            EXPECT_TRUE(plat::IsRegularFile(fresh.file("urldb.db")));
            EXPECT_TRUE(plat::IsRegularFile(fresh.file("FavoritesConfig.ini")));
        }
        if (row.kind == kLinkToPipe) {
            struct stat target;
            ASSERT_EQ(::lstat(fifo.c_str(), &target), 0);
            EXPECT_TRUE(S_ISFIFO(target.st_mode));
        }
    }
}

// The same words tell a record that the end of a file cut, in every file
// the start reads or offers.
const char kCutLastWords[] = "そのうち最後の1件は途中で切れているので、\n読み込めるのはその一部です。\n";

// Files that are odd but whole load whole without a word, and the next save
// writes them as a save does: a UTF-8 byte-order mark in front, lone CR line
// ends (as old editors and conversion tools write). A last line without its
// line end (a hand edit, or a file cut there: nothing tells them apart, a
// count cut short is a number too) loads whole as well, but is told as a
// cut record and the file kept, so that a cut is never saved unseen.
TEST_F(MainWindow, OddButWholeFilesLoadWithoutAWord) {
    const std::string two = "size=2\r\n" + Record("http://a.example/", 3) + Record("http://b.example/", 1);
    std::string crOnly = two;
    for (std::size_t at = crOnly.find("\r\n"); at != std::string::npos; at = crOnly.find("\r\n", at)) crOnly.erase(at + 1, 1);
    const struct {
        const char* name;
        std::string bytes;
        bool told = false;  // as a record cut at the end
    } rows[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + two},
        {"lone CR line ends", crOnly},
        {"no line end after the last line", two.substr(0, two.size() - 2), true},
        {"a last record of a URL and one field, without line end", two + "0,http://c.example/\r\n6,0", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::WorkingFolder fresh;
        vtltest::WriteConfig(fresh, "URLREFERENCE=0\r\nDEBUG=4\r\n");
        vtltest::WriteFileBytes(fresh.file("urldb.db"), row.bytes);
        plat::gui::MessageBoxRecorder recorder;
        for (int again = 0; again < 3; ++again) StartAndEnd(window, gone);
        ASSERT_EQ(recorder.Count(), row.told ? 1u : 0u);
        if (row.told) {
            EXPECT_NE(recorder.Entries()[0].text.find(kCutLastWords), std::string::npos) << recorder.Entries()[0].text;
            EXPECT_EQ(vtltest::ReadFileBytes(fresh.file("urldb.db.unreadable")), row.bytes);
        }
        URLDB db(0, 0, 10);
        FavoritesFile file;
        FavoritesFile::LoadReport original, saved;
        file.LoadsWhole(fresh.file(row.told ? "urldb.db.unreadable" : "urldb.db.1"), &original);
        ASSERT_TRUE(file.Load(fresh.file("urldb.db"), &db, &saved));
        EXPECT_FALSE(saved.Incomplete());
        EXPECT_EQ(saved.records, original.records);
        EXPECT_GE(saved.records, 2);
        EXPECT_NE(db.FindURL("http://a.example/"), nullptr);
        EXPECT_NE(db.FindURL("http://b.example/"), nullptr);
        EXPECT_EQ(vtltest::ReadFileBytes(fresh.file("urldb.db")).rfind("size=" + std::to_string(saved.records) + "\r\n", 0), 0u);
        if (!row.told) EXPECT_FALSE(plat::PathExists(fresh.file("urldb.db.unreadable")));
    }
}

struct StartFile {
    std::string name;
    std::string bytes;
    int age;
};

// Writes the files with their ages (seconds before now).
void WriteStartFiles(const vtltest::WorkingFolder& folder, const std::vector<StartFile>& files) {
    for (const StartFile& f : files) {
        vtltest::WriteFileBytes(folder.file(f.name), f.bytes);
        plat::SetModificationTime(folder.file(f.name), plat::NowSeconds() - f.age);
    }
}

// With "urldb.db" missing (or empty) but a backup generation (or a new file)
// beside it, the start asks whether to load the newest one that loads whole;
// a damaged one is never offered. Whatever the answer, every file that was
// left is kept whole under "<name>.kept", out of the rotation's reach; when
// none loads whole, the user is told so. Nothing of them is lost after three
// more starts and ends.
TEST_F(MainWindow, AMissingDatabaseOffersItsNewestWholeBackup) {
    const std::string newer = "size=2\r\n" + Record("http://a.example/", 3) + Record("http://b.example/", 1);
    const std::string older = "size=1\r\n" + Record("http://old.example/", 5);
    const std::string cut = older.substr(0, older.size() - 9);
    const std::string nuls(4096, '\0');
    const struct {
        const char* name;
        std::vector<StartFile> files;
        int answer;
        std::string offered;  // "" when no question is expected
        std::string notice;   // the start of a notice instead
        int records;
    } rows[] = {
        {"Yes loads the newest generation",
         {{"urldb.db.1", older, 200}, {"urldb.db.2", newer, 100}}, IDYES, "urldb.db.2", "", 2},
        {"No starts empty", {{"urldb.db.1", newer, 100}, {"urldb.db.2", older, 200}}, IDNO, "urldb.db.1", "", 0},
        {"a finished new file is the newest",
         {{"urldb.db.tmp", older, 10}, {"urldb.db.1", newer, 100}}, IDYES, "urldb.db.tmp", "", 1},
        {"a new file cut off is never offered", {{"urldb.db.tmp", cut, 10}, {"urldb.db.1", newer, 100}}, IDYES,
         "urldb.db.1", "", 2},
        {"a damaged newest generation is never offered",
         {{"urldb.db.1", newer, 200}, {"urldb.db.2", nuls, 100}}, IDYES, "urldb.db.1", "", 2},
        {"No keeps a new file cut off too", {{"urldb.db.tmp", cut, 10}, {"urldb.db.1", newer, 100}}, IDNO,
         "urldb.db.1", "", 0},
        {"nothing gives a record", {{"urldb.db.tmp", cut.substr(0, 8), 10}, {"urldb.db.1", nuls, 100}}, IDYES, "",
         "urldb.dbがありません。\n残っているファイルからは、URL情報を読み込めません。\n"
         "名前の末尾に\".kept\"を付けて残しました。\n(urldb.db.tmp、urldb.db.1)\n空の状態で起動します。",
         0},
        {"an empty file is no more than a missing one", {{"urldb.db", "", 1}, {"urldb.db.1", newer, 100}}, IDYES,
         "urldb.db.1", "", 2},
        {"a saved empty database is one", {{"urldb.db", "size=0\r\n", 1}, {"urldb.db.1", newer, 100}}, IDYES, "", "",
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::WorkingFolder fresh;
        vtltest::WriteConfig(fresh, "URLREFERENCE=0\r\nDEBUG=4\r\n");
        WriteStartFiles(fresh, row.files);
        plat::gui::MessageBoxRecorder recorder;
        recorder.Answer(row.answer);
        gone = false;
        Start();
        EXPECT_EQ(window->GetURLDB()->GetCount(), row.records);
        const bool told = !row.offered.empty() || !row.notice.empty();
        if (!told) {
            EXPECT_EQ(recorder.Count(), 0u);
        } else if (!row.offered.empty()) {
            ASSERT_EQ(recorder.Count(), 1u);
            const auto box = recorder.Entries()[0];
            EXPECT_EQ(box.caption, "URLDBの復元");
            EXPECT_EQ(box.style & MB_YESNO, static_cast<UINT>(MB_YESNO));
            const bool empty = row.files.front().name == "urldb.db";
            EXPECT_EQ(box.text.rfind(std::string(empty ? "urldb.dbが空です。\n" : "urldb.dbがありません。\n") +
                                         row.offered + "(",
                                     0),
                      0u)
                << box.text;
            EXPECT_NE(box.text.find("このファイルを読み込みますか？"), std::string::npos);
            EXPECT_NE(box.text.find("どちらを選んでも、残っているファイルは\n名前の末尾に\".kept\"を付けて残します。"),
                      std::string::npos);
        } else {
            ASSERT_EQ(recorder.Count(), 1u);
            EXPECT_EQ(recorder.Entries()[0].text.rfind(row.notice, 0), 0u) << recorder.Entries()[0].text;
        }
        EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
        ASSERT_TRUE(RunUntil([this] { return gone; }));
        window = nullptr;
        for (int again = 0; again < 3; ++again) StartAndEnd(window, gone);
        EXPECT_EQ(recorder.Count(), told ? 1u : 0u);
        // Every file that was left is kept whole under its new name, and the
        // records of the one loaded are in "urldb.db".
        if (told) {
            for (const StartFile& f : row.files) {
                if (f.name == "urldb.db") continue;
                SCOPED_TRACE(f.name);
                EXPECT_EQ(vtltest::ReadFileBytes(fresh.file(f.name + ".kept")), f.bytes);
            }
        }
        URLDB db(0, 0, 10);
        FavoritesFile file;
        file.Load(fresh.file("urldb.db"), &db);
        EXPECT_EQ(db.GetCount(), row.records);
    }
}

// A "urldb.db" that the load cannot take in whole beside backups: it is set
// aside, and the newest backup that loads whole is offered in the same box.
// Yes adds its records to those read, No goes on with those read; either way
// every backup is kept whole as "<name>.kept", so that the rotation of the
// next saves takes none of them. Without a whole backup the user is told
// that they were kept. Nothing is lost after more starts than generations.
TEST_F(MainWindow, AnUnreadableDatabaseOffersItsNewestWholeBackup) {
    const std::string a = "size=2\r\n" + Record("http://a.example/", 3) + Record("http://b.example/", 1);
    const std::string b = "size=1\r\n" + Record("http://old.example/", 5);
    const std::string nuls(4096, '\0');
    const struct {
        const char* name;
        std::string database;
        std::vector<StartFile> files;
        int answer;
        std::string offered;
        std::string text;  // the start of the box's text
        std::vector<std::string> urls;
    } rows[] = {
        {"all NUL bytes, Yes", nuls, {{"urldb.db.1", a, 100}, {"urldb.db.2", b, 200}}, IDYES, "urldb.db.1",
         "urldb.dbはURL情報のファイルではありません。\nファイルは\"urldb.db.unreadable\"の名前で残しました。\n"
         "\nurldb.db.1(",
         {"http://a.example/", "http://b.example/"}},
        {"all NUL bytes, No", nuls, {{"urldb.db.1", a, 100}, {"urldb.db.2", b, 200}}, IDNO, "urldb.db.1", "", {}},
        {"a damaged newest backup", nuls, {{"urldb.db.1", nuls, 100}, {"urldb.db.2", b, 200}}, IDYES, "urldb.db.2", "",
         {"http://old.example/"}},
        {"promises more, Yes adds to what was read", "size=3\r\n" + Record("http://new.example/", 9),
         {{"urldb.db.1", b, 100}}, IDYES, "urldb.db.1",
         "urldb.dbのURL情報は、1件すべてを読み込みました。\nファイルの先頭に書かれた件数より少ないので、\n"
         "ファイルが途中で切れているかもしれません。\nファイルは\"urldb.db.unreadable\"の名前で残しました。\n",
         {"http://new.example/", "http://old.example/"}},
        {"no backup gives a record", nuls, {{"urldb.db.1", nuls, 100}, {"urldb.db.2", b.substr(0, 8), 200}}, IDYES,
         "",
         "urldb.dbはURL情報のファイルではありません。\nファイルは\"urldb.db.unreadable\"の名前で残しました。\n"
         "空の状態で起動します。\n残っているファイルからも、URL情報を読み込めません。\n"
         "名前の末尾に\".kept\"を付けて残しました。\n(urldb.db.1、urldb.db.2)",
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::WorkingFolder fresh;
        vtltest::WriteConfig(fresh, "URLREFERENCE=0\r\nBACKUP=5\r\nDEBUG=4\r\n");
        vtltest::WriteFileBytes(fresh.file("urldb.db"), row.database);
        WriteStartFiles(fresh, row.files);
        plat::gui::MessageBoxRecorder recorder;
        recorder.Answer(row.answer);
        gone = false;
        Start();
        ASSERT_EQ(recorder.Count(), 1u);
        const auto box = recorder.Entries()[0];
        EXPECT_EQ(box.text.rfind(row.text, 0), 0u) << box.text;
        if (!row.offered.empty()) {
            EXPECT_EQ(box.caption, "URLDBの復元");
            EXPECT_EQ(box.style & MB_YESNO, static_cast<UINT>(MB_YESNO));
            EXPECT_NE(box.text.find("\n\n" + row.offered + "("), std::string::npos) << box.text;
            EXPECT_NE(box.text.find("このファイルのURL情報も読み込みますか？"), std::string::npos) << box.text;
        } else {
            EXPECT_EQ(box.caption, "Vantelo");
        }
        EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
        ASSERT_TRUE(RunUntil([this] { return gone; }));
        window = nullptr;
        for (int again = 0; again < 6; ++again) StartAndEnd(window, gone);
        EXPECT_EQ(recorder.Count(), 1u);
        EXPECT_EQ(vtltest::ReadFileBytes(fresh.file("urldb.db.unreadable")), row.database);
        for (const StartFile& f : row.files) {
            SCOPED_TRACE(f.name);
            EXPECT_EQ(vtltest::ReadFileBytes(fresh.file(f.name + ".kept")), f.bytes);
        }
        URLDB db(0, 0, 10);
        FavoritesFile file;
        file.Load(fresh.file("urldb.db"), &db);
        std::vector<std::string> urls;
        {
            URLDB::Guard guard;
            for (int i = 0; i < db.GetCount(); ++i) urls.push_back(db.GetAt(i)->GetURL());
        }
        EXPECT_EQ(urls, row.urls);
    }
}

// An end is no answer: a signal or a log-off while the start asks whether
// to load a backup leaves every file as it was (nothing saved, nothing set
// aside, no backup renamed), and the next start asks again.
TEST_F(MainWindow, AnEndDuringTheStartsQuestionLeavesEveryFileAndTheNextStartAsksAgain) {
    const std::string backup = "size=1\r\n" + Record("http://backup.example/", 5);
    const std::string cut = "size=3\r\n" + Record("http://a.example/", 3);
    const struct {
        const char* name;
        std::vector<StartFile> files;
        bool critical;
    } rows[] = {
        {"missing database, signal", {{"urldb.db.1", backup, 100}}, true},
        {"missing database, log-off", {{"urldb.db.1", backup, 100}}, false},
        {"database read in part, signal", {{"urldb.db", cut, 10}, {"urldb.db.1", backup, 100}}, true},
        {"database read in part, log-off", {{"urldb.db", cut, 10}, {"urldb.db.1", backup, 100}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::WorkingFolder fresh;
        const std::string config = "[CONFIG]\r\nURLREFERENCE=0\r\nDEBUG=4\r\n";
        vtltest::WriteFileBytes(fresh.file("FavoritesConfig.ini"), config);
        WriteStartFiles(fresh, row.files);
        {
            gone = false;
            window = new TestWnd(&gone);
            RealBoxes real;
            int asked = 0;
            vtltest::When([] { return ShownBox("URLDBの復元") != nullptr; },
                          [&] {
                              ++asked;
                              window->SendMessage(WM_QUERYENDSESSION, 0, row.critical ? ENDSESSION_CRITICAL : 0);
                              if (row.critical) window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
                          });
            ASSERT_TRUE(window->Create());
            ASSERT_TRUE(RunUntil([this] { return gone; }));
            window = nullptr;
            EXPECT_EQ(asked, 1);
            EXPECT_FALSE(real.Rescued());
        }
        for (const StartFile& f : row.files) {
            std::string now;
            EXPECT_TRUE(plat::ReadWholeFile(fresh.file(f.name), &now)) << f.name;
            EXPECT_EQ(now, f.bytes) << f.name;
        }
        const char* const notThere[] = {"urldb.db.1.kept", "urldb.db.unreadable", "DBFile.dmp", "urldb.db.tmp"};
        for (const char* name : notThere) EXPECT_FALSE(plat::PathExists(fresh.file(name))) << name;
        if (row.files.size() == 1) EXPECT_FALSE(plat::PathExists(fresh.file("urldb.db")));
        EXPECT_EQ(vtltest::ReadFileBytes(fresh.file("FavoritesConfig.ini")), config);
        EXPECT_EQ(Log().find("CFavoritesWnd::Save データの保存を終了しました。"), std::string::npos);

        plat::gui::MessageBoxRecorder recorder;
        recorder.Answer(IDNO);
        StartAndEnd(window, gone);
        ASSERT_GE(recorder.Count(), 1u);
        EXPECT_EQ(recorder.Entries()[0].caption, "URLDBの復元");
    }
}

void MainWindow::StartWith(const vtltest::WorkingFolder& fresh, const std::vector<StartFile>& files,
                           plat::gui::MessageBoxRecorder& recorder, int answer) {
    vtltest::WriteConfig(fresh, "URLREFERENCE=0\r\nDEBUG=4\r\n");
    WriteStartFiles(fresh, files);
    recorder.Answer(answer);
    gone = false;
    Start();
}

void MainWindow::EndAndStartAgain(int times) {
    EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    for (int again = 0; again < times; ++again) StartAndEnd(window, gone);
}

// The start with a file in every form its writers leave (an earlier
// release, the original program, a conversion tool, an editor, a hand edit,
// a NUL inside a record) and with cut backups only: each gives exactly the
// records it holds, and a box comes only where a record could not be read.
// Of backups that are all cut, the one that gives the most records is
// offered with how many of how many, and the box says what becomes of the
// rest and how to use one. Three more starts and ends lose nothing.
TEST_F(MainWindow, EveryFormOfFileStartsWithTheRecordsItHoldsTable) {
    const std::string two = "size=2\r\n" + Record("http://a.example/", 3) + Record("http://b.example/", 1);
    std::string crOnly = two, lfOnly = two, mixed = two;
    for (std::size_t at = crOnly.find("\r\n"); at != std::string::npos; at = crOnly.find("\r\n", at)) crOnly.erase(at + 1, 1);
    for (std::size_t at = lfOnly.find("\r\n"); at != std::string::npos; at = lfOnly.find("\r\n", at)) lfOnly.erase(at, 1);
    for (std::size_t at = mixed.find("\r\n1,"); at != std::string::npos; at = mixed.find("\r\n1,", at)) mixed.erase(at, 1);
    std::string earlier = two;
    earlier.replace(earlier.find("1,Title\r\n"), 9, "1,Title\rpart two, three\r\n");
    earlier.replace(earlier.find("1,Title\r\n"), 9, "1,Title\rpart two\r\n");
    std::string list = "size=0\r\n";
    for (int i = 0; i < 21; ++i) list += "0,http://l" + std::to_string(i + 10) + ".example/\r\n";
    std::string nul = two;
    nul[nul.find("1,Title") + 4] = '\0';
    // Backups each cut inside their last record, as a copy that stopped.
    const std::string four = "size=4\r\n" + Records(0, 4);
    const std::string three = "size=3\r\n" + Records(10, 3);
    const std::string fourCut = four.substr(0, four.rfind("1,Title") + 4);
    const std::string threeCut = three.substr(0, three.rfind("1,Title") + 4);
    const struct {
        const char* name;
        std::vector<StartFile> files;
        int records;
        std::string box;  // the start of the one box expected, or ""
    } rows[] = {
        {"an earlier release: lone CRs inside titles", {{"urldb.db", earlier, 10}}, 2, ""},
        {"the original program's writer (CR LF)", {{"urldb.db", two, 10}}, 2, ""},
        {"a conversion tool (lone CRs)", {{"urldb.db", crOnly, 10}}, 2, ""},
        {"an editor (LF)", {{"urldb.db", lfOnly, 10}}, 2, ""},
        {"an editor (LF mixed with CR LF)", {{"urldb.db", mixed, 10}}, 2, ""},
        {"a URL line pasted above another",
         {{"urldb.db", "size=2\r\n0,http://pasted.example/\r\n" + Record("http://a.example/", 3), 10}}, 2, ""},
        {"a plain list of URL lines under size=0", {{"urldb.db", list, 10}}, 21, ""},
        {"a NUL inside a record", {{"urldb.db", nul, 10}}, 2, ""},
        // Three whole records and the URL of the cut one, with what it has.
        {"cut backups only", {{"urldb.db.1", threeCut, 100}, {"urldb.db.2", fourCut, 200}}, 4,
         "urldb.dbがありません。\n残っているファイルはどれも全部は読み込めません。\nurldb.db.2("},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::WorkingFolder fresh;
        plat::gui::MessageBoxRecorder recorder;
        StartWith(fresh, row.files, recorder, IDYES);
        EXPECT_EQ(window->GetURLDB()->GetCount(), row.records);
        if (row.box.empty()) {
            EXPECT_EQ(recorder.Count(), 0u);
        } else {
            ASSERT_EQ(recorder.Count(), 1u);
            const auto box = recorder.Entries()[0];
            EXPECT_EQ(box.caption, "URLDBの復元");
            EXPECT_EQ(box.text.rfind(row.box, 0), 0u) << box.text;
            // As many as the load takes: the cut one is said as such.
            EXPECT_NE(box.text.find("このファイルは途中で切れているかもしれませんが、\n" +
                                    std::to_string(row.records) + "件のURL情報を読み込めます。\n"
                                    "そのうち最後の1件は途中で切れているので、\n読み込めるのはその一部です。\n"),
                      std::string::npos)
                << box.text;
            EXPECT_NE(box.text.find("名前の末尾に\".kept\"を付けて残します。\n"
                                    "そのファイルのURL情報を加えるときは、\n\"設定実行\"の\" 3. 別URLDBの取込\"で\n"
                                    "ファイルの種類を\"その他(*.*)\"にして\nそのファイルを選んでください。"),
                      std::string::npos)
                << box.text;
        }
        EndAndStartAgain(3);
        EXPECT_EQ(recorder.Count(), row.box.empty() ? 0u : 1u);
        URLDB db(0, 0, 10);
        FavoritesFile file;
        FavoritesFile::LoadReport report;
        file.Load(fresh.file("urldb.db"), &db, &report);
        EXPECT_FALSE(report.Incomplete());
        EXPECT_EQ(db.GetCount(), row.records);
        if (!row.box.empty()) {
            for (const StartFile& f : row.files) EXPECT_EQ(vtltest::ReadFileBytes(fresh.file(f.name + ".kept")), f.bytes);
        }
    }
}

// Whether a file of the folder holds exactly these bytes.
bool BytesInSomeFile(const std::string& folder, const std::string& bytes) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = folder + "/" + entry->d_name;
        std::string held;
        found = found || (plat::IsRegularFile(name) && plat::ReadWholeFile(name, &held) && held == bytes);
    }
    ::closedir(dir);
    return found;
}

// "urldb.db", or a backup in its place, cut inside its last record's title,
// URL or a count, under a "size=" line that counts the cut record or one
// more: every start tells the cut record in the same words, with what the
// load takes of it, and keeps the file under a name of its own, so that
// after every answer and every end (a log-off after the answer, a signal
// while the box is up) each file's bytes are all in some file, and the run's
// records are saved.
TEST_F(MainWindow, ARecordCutAtTheEndIsToldAlikeInEveryFileTheStartReadsTable) {
    std::string last = Record("http://cut.example/", 123);
    last.replace(last.find("1,Title"), 7, "1,Whole Title");
    const std::string before = Records(0, 2);
    const struct {
        const char* name;
        std::string upTo;  // the file ends after these bytes of the last record
        std::string url, title;
        int uses;
    } cuts[] = {
        {"inside its title", "1,Whole T", "http://cut.example/", "Whole T", 0},
        {"inside its URL", "0,http://cut.exa", "http://cut.exa", "", 0},
        {"inside a count", "6,12", "http://cut.example/", "Whole Title", 12},
    };
    enum Place { kDatabase, kDatabaseBesideBackup, kBackup };
    const char* const places[] = {"urldb.db", "urldb.db beside a whole backup", "a backup, urldb.db missing"};
    enum End { kYes, kNo, kSignalDuringTheBox };
    const char* const ends[] = {"Yes", "No", "a signal during the box"};
    for (const auto& cut : cuts) {
        for (const int size : {3, 4}) {
            const std::string bytes = "size=" + std::to_string(size) + "\r\n" + before +
                                      last.substr(0, last.find(cut.upTo) + cut.upTo.size());
            const std::string whole = "size=3\r\n" + before + last;
            for (const Place place : {kDatabase, kDatabaseBesideBackup, kBackup}) {
                for (const End end : {kYes, kNo, kSignalDuringTheBox}) {
                    SCOPED_TRACE(std::string(cut.name) + ", size=" + std::to_string(size) + ", " + places[place] +
                                 ", " + ends[end]);
                    vtltest::WorkingFolder fresh;
                    vtltest::WriteConfig(fresh, "URLREFERENCE=0\r\nDEBUG=4\r\n");
                    std::vector<StartFile> files;
                    if (place == kBackup) {
                        files = {{"urldb.db.1", bytes, 100}};
                    } else {
                        files = {{"urldb.db", bytes, 10}};
                        if (place == kDatabaseBesideBackup) files.push_back({"urldb.db.1", whole, 100});
                    }
                    WriteStartFiles(fresh, files);
                    const char* caption = place == kDatabase ? "Vantelo" : "URLDBの復元";
                    // What the box says of the cut file: the database as read,
                    // the backup as it would be.
                    const std::string said =
                        place == kBackup
                            ? "このファイルは途中で切れているかもしれませんが、\n3件のURL情報を読み込めます。\n" +
                                  std::string(kCutLastWords)
                            : "urldb.dbのURL情報は、3件を読み込みました。\n" + std::string(kCutLastWords) +
                                  (size == 4 ? "ファイルの先頭に書かれた件数より少ないので、\n"
                                               "ファイルが途中で切れているかもしれません。\n"
                                             : "") +
                                  "ファイルは\"urldb.db.unreadable\"の名前で残しました。\n";
                    std::string text;
                    if (end == kSignalDuringTheBox) {
                        gone = false;
                        window = new TestWnd(&gone);
                        RealBoxes real;
                        vtltest::When([caption] { return ShownBox(caption) != nullptr; },
                                      [&, caption] {
                                          QMessageBox* box = ShownBox(caption);
                                          text = plat::gui::FromQ(box->text());
                                          if (const char* shots = std::getenv("VTL_SHOTS")) {
                                              box->grab().save(QString::fromLocal8Bit(shots) + "/start-cut-" +
                                                               QString::number(&cut - cuts) + "-" +
                                                               QString::number(size) + "-" +
                                                               QString::number(place) + ".png");
                                          }
                                          window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
                                          window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
                                      });
                        ASSERT_TRUE(window->Create());
                        ASSERT_TRUE(RunUntil([this] { return gone; }));
                        window = nullptr;
                        EXPECT_FALSE(real.Rescued());
                    } else {
                        plat::gui::MessageBoxRecorder recorder;
                        recorder.Answer(end == kYes ? IDYES : IDNO);
                        gone = false;
                        Start();
                        ASSERT_EQ(recorder.Count(), 1u);
                        EXPECT_EQ(recorder.Entries()[0].caption, caption);
                        text = recorder.Entries()[0].text;
                        // What the run holds: the cut record with what the load
                        // took of it, and from a backup what it adds.
                        const bool cutLoaded = place != kBackup || end == kYes;
                        const bool backupAdds =
                            place == kDatabaseBesideBackup && end == kYes && cut.url != "http://cut.example/";
                        EXPECT_EQ(window->GetURLDB()->GetCount(), (cutLoaded ? 3 : 0) + (backupAdds ? 1 : 0));
                        if (cutLoaded) {
                            URLDB::Guard guard;
                            const URLInfo* record = window->GetURLDB()->FindURL(cut.url);
                            ASSERT_NE(record, nullptr);
                            EXPECT_EQ(record->GetTitle(), cut.title);
                            EXPECT_EQ(record->GetReferenceCount(), cut.uses);
                        }
                        EndAndStartAgain(2);
                        EXPECT_EQ(recorder.Count(), 1u);
                        URLDB db(0, 0, 10);
                        FavoritesFile file;
                        FavoritesFile::LoadReport report;
                        file.Load(fresh.file("urldb.db"), &db, &report);
                        EXPECT_FALSE(report.Incomplete());
                        EXPECT_EQ(db.GetCount(), (cutLoaded ? 3 : 0) + (backupAdds ? 1 : 0));
                    }
                    EXPECT_NE(text.find(said), std::string::npos) << text;
                    if (place == kDatabaseBesideBackup) {
                        const std::string head = "urldb.dbのURL情報は、3件を読み込みました。\n" + std::string(kCutLastWords);
                        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
                    }
                    // No byte of any file is lost, whatever the answer or the end.
                    for (const StartFile& f : files) {
                        EXPECT_TRUE(BytesInSomeFile(fresh.path(), f.bytes)) << f.name;
                    }
                }
            }
        }
    }
}

// The URLs that the files of the folder hold which no save or backup
// rotation touches ("urldb.db", "*.kept", "*.unreadable*"), or, with all,
// every "urldb.db*".
std::set<std::string> UrlsIn(const std::string& folder, bool all) {
    std::set<std::string> urls;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return urls;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("urldb.db", 0) != 0) continue;
        const bool untouched = name == "urldb.db" || name.find(".kept") != std::string::npos ||
                               name.find(".unreadable") != std::string::npos;
        if (!all && !untouched) continue;
        std::string bytes;
        plat::ReadWholeFile(folder + "/" + name, &bytes);
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t end = bytes.find_first_of(std::string("\r\n\0", 3), at);
            if (end == std::string::npos) end = bytes.size();
            if (bytes.compare(at, 2, "0,") == 0) urls.insert(bytes.substr(at + 2, end - at - 2));
            at = end + 1;
        }
    }
    ::closedir(dir);
    return urls;
}

// A save cut short between writing "urldb.db.tmp" and renaming it over
// "urldb.db" (a kill in that moment) leaves the newer data whole in the new
// file: the next start offers it, saying how many records each file holds.
// Whichever the user chooses, the file not chosen is kept where no save
// touches it ("urldb.db.tmp.kept", "urldb.db.kept"). A new file that is not
// such a save (older than the database, cut while written, holding a NUL)
// is not offered but kept as "urldb.db.tmp.kept" and named in the log.
// Three starts and ends later (more than the generations) every URL that a
// file held is still in a file.
TEST_F(MainWindow, ASaveCutBeforeItsRenameIsOfferedAtTheNextStartAndNoFileIsLost) {
    const std::string three = "size=3\r\n" + Records(0, 3);
    const std::string five = "size=5\r\n" + Records(0, 5);
    const std::string twenty = "size=20\r\n" + Records(0, 20);
    const std::string fifteen = "size=15\r\n" + Records(0, 15);
    std::string nulDatabase = "size=3\r\n" + Records(0, 2) + Record("http://only-db.example/", 7);
    nulDatabase[nulDatabase.rfind("1,Title") + 4] = '\0';
    const std::string onlyNew = "size=4\r\n" + Records(0, 3) + Record("http://only-new.example/", 1);
    std::string nulNew = onlyNew;
    nulNew[nulNew.rfind("1,Title") + 4] = '\0';
    const struct {
        const char* name;
        std::string database;
        std::string tmp;
        int tmpAge;
        int answer;
        std::string counts;  // the offer's counts; "" when nothing is offered
        int records;         // in "urldb.db" afterwards
        const char* keptDatabase;  // the name the database is kept under too, or null
    } rows[] = {
        {"Yes to a new file of fewer records", twenty, fifteen, 10, IDYES,
         "URL情報は、urldb.db.tmpに15件、\nurldb.dbに20件あります。", 15, "urldb.db.kept"},
        {"No to a new file of fewer records", twenty, fifteen, 10, IDNO,
         "URL情報は、urldb.db.tmpに15件、\nurldb.dbに20件あります。", 20, nullptr},
        {"Yes to a new file of more records", three, five, 10, IDYES,
         "URL情報は、urldb.db.tmpに5件、\nurldb.dbに3件あります。", 5, "urldb.db.kept"},
        {"No to a new file of more records", three, five, 10, IDNO,
         "URL情報は、urldb.db.tmpに5件、\nurldb.dbに3件あります。", 3, nullptr},
        {"Yes beside a database with a NUL", nulDatabase, three, 10, IDYES,
         "URL情報は、urldb.db.tmpに3件、\nurldb.dbに3件あります。", 3, "urldb.db.kept"},
        {"an older new file", three, onlyNew, 200, IDYES, "", 3, nullptr},
        {"a new file cut while written", three, onlyNew.substr(0, onlyNew.size() - 30), 10, IDYES, "", 3, nullptr},
        {"a new file holding a NUL", three, nulNew, 10, IDYES, "", 3, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vtltest::WorkingFolder fresh;
        const std::vector<StartFile> files = {{"urldb.db", row.database, 100}, {"urldb.db.tmp", row.tmp, row.tmpAge}};
        WriteStartFiles(fresh, files);
        const std::set<std::string> before = UrlsIn(fresh.path(), true);
        plat::gui::MessageBoxRecorder recorder;
        StartWith(fresh, files, recorder, row.answer);
        EXPECT_EQ(window->GetURLDB()->GetCount(), row.records);
        const bool offered = !row.counts.empty();
        ASSERT_EQ(recorder.Count(), offered ? 1u : 0u);
        if (offered) {
            const auto box = recorder.Entries()[0];
            EXPECT_EQ(box.caption, "URLDBの復元");
            EXPECT_EQ(box.style & MB_YESNO, static_cast<UINT>(MB_YESNO));
            EXPECT_EQ(box.text.rfind("urldb.db.tmp(", 0), 0u) << box.text;
            EXPECT_NE(box.text.find("前回の保存が途中で終わったときのファイルで、\nurldb.db("), std::string::npos)
                << box.text;
            EXPECT_NE(box.text.find(row.counts), std::string::npos) << box.text;
            EXPECT_NE(box.text.find("「いいえ」を選ぶとurldb.dbを読み込みます。\n"
                                    "どちらを選んでも、選ばなかったファイルは\n名前の末尾に\".kept\"を付けて残します。\n"
                                    "そのファイルのURL情報を加えるときは、\n\"設定実行\"の\" 3. 別URLDBの取込\"で\n"
                                    "ファイルの種類を\"その他(*.*)\"にして\nそのファイルを選んでください。"),
                      std::string::npos)
                << box.text;
        } else {
            EXPECT_NE(Log().find("DlgWelcome 読み込まなかったurldb.db.tmpは\"urldb.db.tmp.kept\"の名前で残しました。"),
                      std::string::npos);
        }
        EndAndStartAgain(3);
        EXPECT_EQ(recorder.Count(), offered ? 1u : 0u);
        std::string kept;
        EXPECT_TRUE(plat::ReadWholeFile(fresh.file("urldb.db.tmp.kept"), &kept));
        EXPECT_EQ(kept, row.tmp);
        if (row.keptDatabase) {
            kept.clear();
            EXPECT_TRUE(plat::ReadWholeFile(fresh.file(row.keptDatabase), &kept)) << row.keptDatabase;
            EXPECT_EQ(kept, row.database);
        }
        const std::set<std::string> after = UrlsIn(fresh.path(), false);
        for (const std::string& url : before) EXPECT_EQ(after.count(url), 1u) << url << " is in no file";
        URLDB db(0, 0, 10);
        FavoritesFile file;
        file.Load(fresh.file("urldb.db"), &db);
        EXPECT_EQ(db.GetCount(), row.records);
    }
}

TEST_F(MainWindow, TheFirstRunWizardComesOnlyWithoutASettingsFile) {
    for (const bool withSettings : {true, false}) {
        vtltest::WorkingFolder fresh;
        if (withSettings) vtltest::WriteConfig(fresh, "URLREFERENCE=0\r\n");
        gone = false;
        Start();
        vtltest::Serve(20);  // WM_INITIALSETUP
        EXPECT_EQ(window->wizards, withSettings ? 0 : 1) << withSettings;
        EXPECT_TRUE(plat::PathExists(fresh.file("FavoritesTopPage.html")));
        window->DestroyWindow();
        ASSERT_TRUE(RunUntil([this] { return gone; }));
        window = nullptr;
    }
}

TEST_F(MainWindow, TheAbnormalStateDuringTheLoadEndsTheProgramWithoutSaving) {
    vtltest::WriteFileBytes(folder.file("urldb.db"), "size=1\r\n" + Record("http://a.example/", 3));
    g_bAbnormalState = TRUE;
    window = new TestWnd(&gone);
    ASSERT_TRUE(window->Create());
    const bool ended = RunUntil([this] { return gone; });
    g_bAbnormalState = FALSE;
    ASSERT_TRUE(ended);
    window = nullptr;
    EXPECT_EQ(vtltest::ReadFileBytes(folder.file("urldb.db")), "size=1\r\n" + Record("http://a.example/", 3));
    EXPECT_EQ(Log().find("CFavoritesWnd::Save"), std::string::npos);
}

TEST_F(MainWindow, ATakenPortIsToldOnceAndTheProgramRunsWithoutServer) {
    TakenPort taken;
    ASSERT_NE(taken.port(), 0u);
    vtltest::WriteConfig(folder, "URLREFERENCE=1\r\nURLREFPORT=" + std::to_string(taken.port()) + "\r\nDEBUG=4\r\n");
    Start();
    EXPECT_EQ(window->GetServer(), nullptr);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text.rfind("ポートが使用されています。", 0), 0u);
    EXPECT_EQ(boxes.Entries()[0].caption, "Vantelo");
    EXPECT_FALSE(window->IsBusy());
    window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    EXPECT_EQ(Log().find("TerminateThread"), std::string::npos);
}

// An end during start-up while the notice that the port is taken waits for
// OK: the notice closes, the program saves and ends without a click.
TEST_F(MainWindow, AnEndDuringStartUpClosesTheTakenPortsNotice) {
    TakenPort taken;
    ASSERT_NE(taken.port(), 0u);
    vtltest::WriteConfig(folder, "URLREFERENCE=1\r\nURLREFPORT=" + std::to_string(taken.port()) + "\r\nDEBUG=4\r\n");
    for (const bool critical : {true, false}) {
        SCOPED_TRACE(critical ? "signal" : "log-off");
        gone = false;
        window = new TestWnd(&gone);
        RealBoxes real;
        LRESULT agreed = -1;
        vtltest::When([] { return ShownBox("Vantelo") != nullptr; },
                      [&] {
                          agreed = window->SendMessage(WM_QUERYENDSESSION, 0, critical ? ENDSESSION_CRITICAL : 0);
                          if (critical) window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
                      });
        ASSERT_TRUE(window->Create());
        ASSERT_TRUE(RunUntil([this] { return gone; }));
        window = nullptr;
        EXPECT_EQ(agreed, TRUE);
        EXPECT_FALSE(real.Rescued());
        EXPECT_EQ(ShownBox("Vantelo"), nullptr);
        EXPECT_TRUE(plat::PathExists(folder.file("urldb.db")));
    }
}

// Start-up waits for the listener's word: once it listens the splash goes
// (after its hold), however long the wait for a silent listener may be.
TEST_F(MainWindow, TheStartUpWaitsForTheListenerNotForTheWholeWait) {
    const unsigned port = ServerOnFreePort(folder);
    ASSERT_NE(port, 0u);
    // Start's own bound (30 s) is far below the 150 s the listener may take.
    Start(true);
    ASSERT_NE(window->GetServer(), nullptr);
    EXPECT_TRUE(Connects(port));
    window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
}

TEST_F(MainWindow, TheServerListensUntilTheExit) {
    const unsigned port = ServerOnFreePort(folder);
    ASSERT_NE(port, 0u);
    Start();
    ASSERT_NE(window->GetServer(), nullptr);
    EXPECT_TRUE(Connects(port));
    window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    EXPECT_FALSE(Connects(port));
    EXPECT_FALSE(plat::PathExists(folder.file("DBFile.dmp")));
}

// A counted link asked of the server at port; the reply's first line, or
// "" when nothing answered (refused, closed without a reply, 10 s passed).
std::string AskCounted(unsigned port, const std::string& url) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET /" + url + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(s, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(s);
    return reply.substr(0, reply.find("\r\n"));
}

// The uses of url in a saved database file, or -1 when it holds no such
// record.
int UsesIn(const std::string& saved, const std::string& url) {
    const std::size_t at = saved.find("\r\n0," + url + "\r\n");
    if (at == std::string::npos) return -1;
    const std::size_t uses = saved.find("\r\n6,", at + 1);
    return uses == std::string::npos ? -1 : std::atoi(saved.c_str() + uses + 4);
}

// The end's save is the last thing the server's answers can reach: before
// it writes, the server stops taking requests and finishes (or refuses)
// what it serves, so a use it answered "200" is in the file. The moment
// looked at is the notice that no backup could be kept: the records are
// written by then, the file not yet in place. A save on demand leaves the
// server serving (and the exit's save then keeps that use too).
TEST_F(MainWindow, EveryUseTheServerAnsweredIsInTheEndsSave) {
    const struct Case {
        const char* name;
        std::function<void(TestWnd*)> end;
        // The notices of a save seen (a signal's save shows none), and
        // whether the end's call returns before the window goes (the server
        // is asked then, too).
        int notices;
        bool askAfter;
    } cases[] = {
        {"exit", [](TestWnd* w) { w->SendMessage(WM_COMMAND, ID_EXIT, 0); }, 1, false},
        {"log-off", [](TestWnd* w) { w->SendMessage(WM_QUERYENDSESSION, 0, 0); }, 1, true},
        {"signal",
         [](TestWnd* w) {
             w->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
             w->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
         },
         0, true},
        {"on demand, then exit",
         [](TestWnd* w) {
             vtltest::When([w] { return w->Confirm() && w->Confirm()->IsVisible(); },
                           [w] { w->Confirm()->EndDialog(IDOK); });
             w->SendMessage(WM_COMMAND, ID_SETUP_SAVEURLDB, 0);
             w->SendMessage(WM_COMMAND, ID_EXIT, 0);
         },
         2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool onDemand = std::string(c.name).rfind("on demand", 0) == 0;
        vtltest::WorkingFolder fresh;
        const unsigned port = ServerOnFreePort(fresh);
        ASSERT_NE(port, 0u);
        vtltest::WriteFileBytes(fresh.file("urldb.db"), "size=4\r\n" + Record("http://a.example/", 0) +
                                                            Record("http://b.example/", 0) +
                                                            Record("http://c.example/", 0) +
                                                            Record("http://d.example/", 0));
        // No backup can be kept: the save tells it between writing and
        // putting the file in place.
        for (const char* name : {"urldb.db.1", "urldb.db.2"}) {
            ::mkdir(fresh.file(name).c_str(), 0700);
            vtltest::WriteFileBytes(fresh.file(std::string(name) + "/x"), "x");
        }
        plat::gui::MessageBoxRecorder recorder;
        recorder.Answer(IDYES);  // the save on demand's question
        std::vector<std::string> answered;  // the URLs answered "200" while a save wrote
        int notices = 0;
        recorder.OnShown([&](const plat::gui::MessageBoxRecorder::Entry& entry) {
            if (entry.text.find("バックアップに失敗しました") == std::string::npos) return;
            const std::string url = ++notices == 1 ? "http://b.example/" : "http://c.example/";
            if (AskCounted(port, url).find(" 200 ") != std::string::npos) answered.push_back(url);
        });
        gone = false;
        Start();
        ASSERT_NE(window->GetServer(), nullptr);
        ASSERT_NE(AskCounted(port, "http://a.example/").find(" 200 "), std::string::npos);
        c.end(window);
        if (c.askAfter && !gone && AskCounted(port, "http://d.example/").find(" 200 ") != std::string::npos) {
            answered.push_back("http://d.example/");
        }
        ASSERT_TRUE(RunUntil([this] { return gone; }));
        window = nullptr;
        EXPECT_FALSE(Connects(port));

        const std::string saved = vtltest::ReadFileBytes(fresh.file("urldb.db"));
        EXPECT_EQ(UsesIn(saved, "http://a.example/"), 1);
        for (const std::string& url : answered) {
            EXPECT_EQ(UsesIn(saved, url), 1) << url << " was answered but its use is not in the file";
        }
        // The save on demand left the server serving; the end's did not.
        EXPECT_EQ(answered, onDemand ? std::vector<std::string>{"http://b.example/"} : std::vector<std::string>{});
        EXPECT_EQ(notices, c.notices);
    }
}

TEST_F(MainWindow, AnEndOfSessionDuringStartUpEndsTheProgramAfterIt) {
    window = new TestWnd(&gone);
    LRESULT agreed = -1;
    vtltest::When([this] { return window->Welcome() && window->Welcome()->IsVisible(); },
                  [&] {
                      agreed = window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
                      window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
                      window->SendMessage(WM_CLOSE, 0, 0);
                      EXPECT_FALSE(gone);
                      EXPECT_NE(window->Welcome(), nullptr);
                  });
    ASSERT_TRUE(window->Create());
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    EXPECT_EQ(agreed, TRUE);
    // The start-up ran to its end, and the database was saved once.
    EXPECT_TRUE(plat::PathExists(folder.file("urldb.db")));
    EXPECT_EQ(Count(Log(), "CFavoritesWnd::Save データの保存を終了しました。"), 1);
}

TEST_F(MainWindow, SigtermBeforeTheStartUpBeganEndsWithoutStarting) {
    vtltest::WriteFileBytes(folder.file("urldb.db"), "size=1\r\n" + Record("http://a.example/", 3));
    window = new TestWnd(&gone);
    ASSERT_TRUE(window->Create());
    // WM_STARTUP is queued; the end comes first.
    EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL), TRUE);
    window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    EXPECT_EQ(Log().find("####  Vantelo 起動 ####"), std::string::npos);
    EXPECT_EQ(vtltest::ReadFileBytes(folder.file("urldb.db")), "size=1\r\n" + Record("http://a.example/", 3));
}

TEST_F(MainWindow, ALogOffWithAWindowOpenIsRefused) {
    Start();
    LRESULT answer = -1;
    vtltest::When([this] { return window->OpenDialog() && window->OpenDialog()->IsVisible(); },
                  [&] {
                      answer = window->SendMessage(WM_QUERYENDSESSION, 0, 0);
                      window->OpenDialog()->EndDialog(IDOK);
                  });
    window->RunDialog();
    EXPECT_EQ(answer, FALSE);
    plat::gui::DispatchPendingMessages();
    EXPECT_FALSE(gone);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text, "開いているダイアログ等を閉じてください。");
    EXPECT_EQ(boxes.Entries()[0].caption, "OS終了要求");
    EXPECT_FALSE(plat::PathExists(folder.file("urldb.db")));
}

TEST_F(MainWindow, SigtermWithAWindowOpenSavesAndEnds) {
    Start();
    LRESULT answer = -1;
    vtltest::When([this] { return window->OpenDialog() && window->OpenDialog()->IsVisible(); },
                  [&] {
                      answer = window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
                      window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
                  });
    window->RunDialog();
    EXPECT_EQ(answer, TRUE);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    EXPECT_TRUE(plat::PathExists(folder.file("urldb.db")));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(Count(Log(), "CFavoritesWnd::Save データの保存を終了しました。"), 1);
}

// A box shown inside the dialog (its own modal loop above the dialog's) keeps
// the dialog from unwinding for a while: the close is retried meanwhile, but
// the request to the dialogs is logged only when it is made, not per retry.
TEST_F(MainWindow, SigtermWhileADialogIsSlowToUnwindLogsTheCloseRequestOnlyWhenMade) {
    Start();
    vtltest::When([this] { return window->OpenDialog() && window->OpenDialog()->IsVisible(); },
                  [&] {
                      window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
                      window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
                      QEventLoop box;
                      QTimer::singleShot(500, &box, &QEventLoop::quit);
                      box.exec();
                  });
    window->RunDialog();
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    // For the end (the query; the end of the session that follows finds it
    // under way) and the close itself; none per retry.
    EXPECT_EQ(Count(Log(), "CFavoritesWnd::CloseDialog "), 2);
}

// Holds the test server's answer until opened.
class Gate {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST_F(MainWindow, SigtermDuringACollectionWaitsForItsWorkerBeforeFreeing) {
    Start();
    vtltest::LoopbackHttpServer server;
    Gate gate;
    server.SetFallback([&gate](const vtltest::RecordedRequest&) {
        gate.Wait();
        return vtltest::ScriptedReply::Make(200, "Content-Type: text/html\r\n", "<title>late</title>");
    });
    std::thread opener;
    vtltest::When([] { return DlgURLNavi::GetLiveWorkerCount() > 0; },
                  [&] {
                      // The answer comes only after the program has begun to end.
                      opener = std::thread([&gate] {
                          std::this_thread::sleep_for(std::chrono::milliseconds(300));
                          gate.Open();
                      });
                      window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
                      window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
                  });
    window->RunCollection(server.Url("/slow"));
    const bool ended = RunUntil([this] { return gone; });
    gate.Open();
    if (opener.joinable()) opener.join();
    ASSERT_TRUE(ended);
    window = nullptr;
    EXPECT_EQ(DlgURLNavi::GetLiveWorkerCount(), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("CFavoritesWnd::DestroyMembers 収集スレッドの終了を待ちます。"), std::string::npos);
    EXPECT_EQ(log.find("収集スレッドが終了しません"), std::string::npos);
    EXPECT_TRUE(plat::PathExists(folder.file("urldb.db")));
}

TEST_F(MainWindow, DiskSpaceQuestionYesStaysNoEndsWithoutWriting) {
    Start();
    window->freeKB = 0;
    const std::string question =
        "現在必要としている空き容量は、[約0KB]です。Diskの空き容量が足りません。\nアプリケーションの終了を中断するならば「はい」を指定してください。\n「いいえ」を指定すると保持しているデータを破棄して終了します。";
    boxes.Answer(IDYES);
    window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    vtltest::Serve(50);
    EXPECT_FALSE(gone);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text, question);
    EXPECT_EQ(boxes.Entries()[0].caption, "空き容量不足");
    EXPECT_TRUE(window->IsLoaded());
    // A later exit asks again; No ends the program without writing the file.
    boxes.Answer(IDNO);
    window->SendMessage(WM_COMMAND, ID_EXIT, 0);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_FALSE(plat::PathExists(folder.file("urldb.db")));
    EXPECT_NE(Log().find("CFavoritesWnd::Save データの保存せず終了しました。"), std::string::npos);
    // The settings were still written.
    EXPECT_NE(vtltest::ReadFileBytes(folder.file("FavoritesConfig.ini")).find("AUTOCOLLECT="), std::string::npos);
}

TEST_F(MainWindow, AFailedWriteKeepsTheOldDatabase) {
    const std::string old = "size=1\r\n" + Record("http://old.example/", 7);
    vtltest::WriteFileBytes(folder.file("urldb.db"), old);
    Start();
    window->GetURLDB()->CountUse("http://old.example/");
    struct Case {
        const char* name;
        std::vector<int> answers;
        int failingWrites;
        bool written;
    };
    // Yes retries (and the retry succeeds); No gives up and keeps the old file.
    for (const Case& c : {Case{"retry", {IDYES}, 1, true}, Case{"give up", {IDNO}, 1000, false}}) {
        vtltest::WriteFileBytes(folder.file("urldb.db"), old);
        plat::gui::MessageBoxRecorder recorder;
        for (int a : c.answers) recorder.Answer(a);
        plat::FailNextFileWritesForTesting(c.failingWrites);
        window->ForceLoadedForTesting();
        EXPECT_EQ(window->Save(), TRUE) << c.name;
        plat::FailNextFileWritesForTesting(0);
        ASSERT_GE(recorder.Count(), 1u) << c.name;
        EXPECT_EQ(recorder.Entries()[0].caption, "データ保存後に終了") << c.name;
        const std::string now = vtltest::ReadFileBytes(folder.file("urldb.db"));
        if (c.written) {
            EXPECT_NE(now.find("6,8"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(now, old) << c.name;
        }
        EXPECT_FALSE(window->IsLoaded()) << c.name;
    }
}

// The exit's save asks when it fails or finds too little space. An end of
// the session while that question is up (a signal, or the desktop's log-off)
// answers it: no second save starts inside the first, what can be saved is
// tried once more, and the program ends once.
TEST_F(MainWindow, AnEndWhileTheExitsQuestionIsUpAnswersItAndEndsOnce) {
    const std::string old = "size=1\r\n" + Record("http://old.example/", 7);
    struct Case {
        const char* name;
        const char* question;
        bool critical;
        bool writesFail;
    };
    const Case cases[] = {
        {"failed save, signal", "データ保存後に終了", true, true},
        {"failed save, log-off", "データ保存後に終了", false, true},
        {"too little space, signal", "空き容量不足", true, false},
        {"too little space, log-off", "空き容量不足", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vtltest::WriteFileBytes(folder.file("urldb.db"), old);
        gone = false;
        Start();
        window->GetURLDB()->CountUse("http://old.example/");
        if (!c.writesFail) window->freeKB = 0;
        const int savesBefore = Count(Log(), "CFavoritesWnd::Save アプリケーションの終了又はOnQueryEndSessionが指定されました。");
        RealBoxes real;
        LRESULT agreed = -1;
        int asked = 0;
        vtltest::When([&] { return ShownBox(c.question) != nullptr; },
                      [&] {
                          ++asked;
                          agreed = window->SendMessage(WM_QUERYENDSESSION, 0, c.critical ? ENDSESSION_CRITICAL : 0);
                          if (c.critical) window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
                      });
        if (c.writesFail) plat::FailNextFileWritesForTesting(1000);
        window->SendMessage(WM_COMMAND, ID_EXIT, 0);
        const bool ended = RunUntil([this] { return gone; });
        plat::FailNextFileWritesForTesting(0);
        ASSERT_TRUE(ended);
        window = nullptr;
        EXPECT_EQ(agreed, TRUE);
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(real.Rescued());
        EXPECT_EQ(ShownBox(c.question), nullptr);
        const std::string log = Log();
        EXPECT_EQ(Count(log, "CFavoritesWnd::Save アプリケーションの終了又はOnQueryEndSessionが指定されました。") - savesBefore, 1);
        const std::string now = vtltest::ReadFileBytes(folder.file("urldb.db"));
        if (c.writesFail) {
            // Nothing could be written: the old file stays whole.
            EXPECT_EQ(now, old);
        } else {
            // Too little space by the measure, yet the write went through.
            EXPECT_NE(now.find("6,8"), std::string::npos);
        }
    }
}

// The main window's own questions close at once when the program is ended:
// nothing waits for the time-out of dialogs that do not unwind.
TEST_F(MainWindow, ASignalClosesTheWindowsQuestionsAtOnce) {
    struct Case {
        UINT command;
        const char* question;
    };
    const Case cases[] = {
        {ID_SETUP_SAVEURLDB, "URLDB情報の保存"},
        {ID_SETUP_IMPORTURLDB, "別URLDBの取込"},
        {ID_SETUP_MANUALCOLLECT, "URL情報の手動収集"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        gone = false;
        Start();
        RealBoxes real;
        vtltest::When([&] { return ShownBox(c.question) != nullptr; },
                      [&] {
                          window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
                          window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
                      });
        window->SendMessage(WM_COMMAND, c.command, 0);
        ASSERT_TRUE(RunUntil([this] { return gone; }));
        window = nullptr;
        EXPECT_FALSE(real.Rescued());
        EXPECT_EQ(ShownBox(c.question), nullptr);
        EXPECT_EQ(Log().find("開いているダイアログが終了しないので終了します"), std::string::npos);
        EXPECT_EQ(DlgURLNavi::GetLiveWorkerCount(), 0);
    }
}

TEST_F(MainWindow, TheAbnormalStateWritesOnlyTheSettings) {
    Start();
    g_bAbnormalState = TRUE;
    const LRESULT answer = window->SendMessage(WM_QUERYENDSESSION, 0, 0);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    g_bAbnormalState = FALSE;
    window = nullptr;
    EXPECT_EQ(answer, TRUE);
    EXPECT_FALSE(plat::PathExists(folder.file("urldb.db")));
    EXPECT_NE(vtltest::ReadFileBytes(folder.file("FavoritesConfig.ini")).find("AUTOCOLLECT="), std::string::npos);
}

TEST_F(MainWindow, APassedScheduleWaitsForTheOpenWindowAndMovesOnAWeek) {
    const std::time_t past = plat::NowSeconds() - 3600;
    vtltest::WriteConfig(folder, "URLREFERENCE=0\r\nDEBUG=4\r\nAUTOCOLLECT=1\r\nAUTOCOLLECT_NEXTDOT=" +
                                     std::to_string(static_cast<long long>(past)) + "\r\n");
    Start();
    ASSERT_EQ(window->GetSetup()->GetNextCollectTime(), past);
    vtltest::When([this] { return window->OpenDialog() && window->OpenDialog()->IsVisible(); },
                  [&] {
                      window->SendMessage(WM_TIMER, IDT_SCHEDULE, 0);
                      plat::gui::DispatchPendingMessages();
                      EXPECT_EQ(window->collections, 0);
                      EXPECT_EQ(window->GetSetup()->GetNextCollectTime(), past);
                      window->OpenDialog()->EndDialog(IDOK);
                  });
    window->RunDialog();
    window->SendMessage(WM_TIMER, IDT_SCHEDULE, 0);
    ASSERT_TRUE(RunUntil([this] { return window->collections == 1 && !window->Collection(); }));
    const std::time_t next = window->GetSetup()->GetNextCollectTime();
    EXPECT_GT(next, plat::NowSeconds());
    EXPECT_LE(next, plat::NowSeconds() + 7 * 24 * 3600 + 3600);
    // The next tick finds nothing due.
    window->SendMessage(WM_TIMER, IDT_SCHEDULE, 0);
    vtltest::Serve(50);
    EXPECT_EQ(window->collections, 1);
}

}  // namespace

namespace {

// Visible top-level windows titled "URL一覧".
int ListWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && plat::gui::FromQ(w->windowTitle()) == "URL一覧") ++n;
    }
    return n;
}

// The link-count server listens before the splash ends: a page link clicked
// then is posted while the start-up runs. Its window opens once the start-up
// is done; of several, the last one asked for.
TEST_F(MainWindow, APageCommandDuringTheStartUpOpensItsWindowAfterIt) {
    const struct Row {
        std::vector<UINT> posted;
        UINT dialog;  // template of the dialog that opens, 0 for the list window
    } rows[] = {
        {{ID_URLFIND}, DlgURLFind::IDD},
        {{ID_URLINPUT}, DlgURLInput::IDD},
        {{ID_URLLIST}, 0},
        {{ID_URLLIST, ID_URLINPUT, ID_URLFIND}, DlgURLFind::IDD},
    };
    for (const Row& r : rows) {
        gone = false;
        window = new TestWnd(&gone);
        ASSERT_TRUE(window->Create());
        // Behind WM_STARTUP: delivered inside the splash's modal loop.
        for (UINT command : r.posted) window->PostMessage(WM_COMMAND, command, 0);
        std::vector<UINT> shown;
        int lists = 0;
        bool welcomeGone = true;
        std::function<void()> watch = [&] {
            vtltest::When([&] { return gone || (window->GetOpenDialog() && window->GetOpenDialog()->Widget() &&
                                                window->GetOpenDialog()->Widget()->isVisible()); },
                          [&] {
                              if (gone) return;
                              welcomeGone = welcomeGone && window->Welcome() == nullptr;
                              plat::gui::Window* open = window->GetOpenDialog();
                              if (auto* dialog = dynamic_cast<plat::gui::Dialog*>(open)) {
                                  shown.push_back(dialog->GetTemplateId());
                                  dialog->EndDialog(IDCANCEL);
                              } else {
                                  ++lists;
                                  open->Widget()->close();
                              }
                              watch();
                          });
        };
        watch();
        ASSERT_TRUE(RunUntil([&] { return !shown.empty() || lists > 0 || gone; })) << r.posted.back();
        vtltest::Serve(300);  // no second window follows
        EXPECT_FALSE(gone);
        EXPECT_TRUE(welcomeGone) << "opened while the splash was up";
        if (r.dialog != 0) {
            EXPECT_EQ(shown, std::vector<UINT>{r.dialog}) << r.posted.back();
            EXPECT_EQ(lists, 0);
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(lists, 1);
        }
        window->DestroyWindow();
        ASSERT_TRUE(RunUntil([this] { return gone; }));
        // The watch still armed refers to this row's locals.
        for (QPointer<QTimer>& timer : vtltest::PendingWhens()) delete timer.data();
        vtltest::PendingWhens().clear();
    }
    window = nullptr;
}

TEST_F(MainWindow, ASecondUrlListOnlyBringsTheOpenOneForward) {
    Start();
    window->GetURLDB()->Add(new URLInfo("http://www.example.jp/"), FALSE);
    window->SendMessage(WM_COMMAND, ID_URLLIST, 0);
    plat::gui::Window* frame = window->ListFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(window->IsBusy()) << "the list counts among the open windows";
    auto* list = static_cast<FavoritesListFWnd*>(frame)->GetActiveView()->GetListCtrl();
    EXPECT_EQ(list->GetItemCount(), 1);
    window->SendMessage(WM_COMMAND, ID_URLLIST, 0);
    EXPECT_EQ(window->ListFrame(), frame);
    EXPECT_EQ(ListWindows(), 1);
    frame->Widget()->close();  // the close box
    EXPECT_EQ(window->ListFrame(), nullptr);
    EXPECT_FALSE(window->IsBusy());
    EXPECT_EQ(ListWindows(), 0);
    window->SendMessage(WM_COMMAND, ID_URLLIST, 0);
    ASSERT_NE(window->ListFrame(), nullptr);
    EXPECT_EQ(ListWindows(), 1);
    // The end of the session closes it before the database goes.
    window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
    window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    vtltest::Serve(50);  // the closed frames free themselves
    EXPECT_EQ(ListWindows(), 0);
}


// What the outside end (the end made from outside the GUI thread, as when it
// waits on a display that does not answer) does when it begins at the
// moment the GUI thread has just ended a write: called from that moment,
// on a thread of its own, the GUI thread held until it is done.
struct OutsideAfterWrite {
    static std::function<void()> check;
    static void Call() {
        std::function<void()> once;
        once.swap(check);
        if (once) once();
    }
};
std::function<void()> OutsideAfterWrite::check;

bool SavedFromOutsideNow() {
    bool result = false;
    std::thread([&] { result = RunSave::SaveFromOutside(); }).join();
    // The process would end there: the GUI thread goes on as if it had not
    // begun, so the test ends as a run does.
    RunSave::ResetForTesting();
    plat::gui::ResumeQuestions();
    return result;
}

// The end's save is settled in the same step as its write ends: an outside
// end that begins at that moment saves nothing more, so the backups are
// rotated once (with two backups the oldest generation stays) and the
// status counts the save.
TEST_F(MainWindow, AnOutsideEndRightAfterTheEndsWriteSavesNothingMore) {
    vtltest::WriteConfig(folder, "URLREFERENCE=0\r\nDEBUG=4\r\nBACKUP=2\r\n");
    const std::string current = "size=1\r\n" + Record("http://current.example/", 3);
    const std::string newer = "size=1\r\n" + Record("http://newer.example/", 2);
    const std::string oldest = "size=1\r\n" + Record("http://oldest.example/", 1);
    vtltest::WriteFileBytes(folder.file("urldb.db"), current);
    vtltest::WriteFileBytes(folder.file("urldb.db.1"), newer);
    vtltest::WriteFileBytes(folder.file("urldb.db.2"), oldest);
    Start();
    RunSave::Hold(window->GetURLDB(), window->GetFile(), window->GetSetup());
    bool outsideEnded = false;
    std::string secondBackup;
    OutsideAfterWrite::check = [&] {
        outsideEnded = SavedFromOutsideNow();
        secondBackup = vtltest::ReadFileBytes(folder.file("urldb.db.2"));
    };
    RunSave::SetAfterWriteForTesting(&OutsideAfterWrite::Call);
    window->SendMessage(WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
    window->SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
    ASSERT_TRUE(RunUntil([this] { return gone; }));
    window = nullptr;
    RunSave::SetAfterWriteForTesting(nullptr);
    EXPECT_TRUE(outsideEnded);
    EXPECT_EQ(secondBackup, oldest) << "the outside end saved once more and rotated the backups again";
    EXPECT_EQ(vtltest::ReadFileBytes(folder.file("urldb.db.1")), current);
    EXPECT_EQ(plat::gui::EndStatus(), 0);
    EXPECT_EQ(Count(Log(), "RunSave::SaveFromOutside データの保存を終了しました。"), 0);
}

// The settings' restart of the server is a write as its stop is: between
// the stop and the new listener the outside end waits (it would stop the
// server and save beside the restart).
TEST_F(MainWindow, TheServersRestartFromTheSettingsHoldsOffTheOutsideEnd) {
    const unsigned port = ServerOnFreePort(folder);
    ASSERT_NE(port, 0u);
    Start();
    ASSERT_NE(window->GetServer(), nullptr);
    RunSave::Hold(window->GetURLDB(), window->GetFile(), window->GetSetup());
    bool outsideEnded = true;
    OutsideAfterWrite::check = [&] { outsideEnded = SavedFromOutsideNow(); };
    RunSave::SetAfterWriteForTesting(&OutsideAfterWrite::Call);
    window->RestartServer();
    RunSave::SetAfterWriteForTesting(nullptr);
    EXPECT_FALSE(outsideEnded) << "the outside end ran between the server's stop and its new start";
    EXPECT_FALSE(plat::PathExists(folder.file("urldb.db")));
    EXPECT_NE(window->GetServer(), nullptr);
    EXPECT_TRUE(Connects(port));
}

}  // namespace
