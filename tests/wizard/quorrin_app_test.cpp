/*
 * Runs CQuorrinApp's wizard for real and drives it through User, whose steps are queued with a
 * zero-delay QTimer and so run inside the wizard's modal loop once RunWizard starts. Machine
 * supplies the working folder with its browsers and database. MessageBoxRecorder, the launch
 * handler and the folder hook answer the dialogs and launches instead of a user. After each run
 * the tests check the INI file, the log level, the wizard's globals and the files left in the
 * working folder.
 */
#include "QuorrinApp.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "FavoritesFile.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "WizardTestSupport.h"
#include "platform/files.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/controls.h"
#include "platform/gui/message_box.h"
#include "platform/gui/qt_text.h"
#include "platform/ini.h"
#include "platform/process.h"

namespace {

using wiztest::Machine;

// Drives the wizard of a real run as a user would: the steps run one after
// the other inside its modal loop, each finding the controls of the page shown
// by their ids.
class User {
public:
    // The zero-delay timer fires only when an event loop runs, which is the wizard's loop, so a
    // User must be built just before RunWizard and must outlive it, since the lambda captures
    // this.
    explicit User(std::vector<std::function<void(User&)>> steps) : steps_(std::move(steps)) {
        QTimer::singleShot(0, [this] { RunSteps(); });
    }

    // Searches the active modal sheet for a control with this id that is visible in it, because
    // the hidden pages hold controls with the same ids. Returns null when no modal widget is open
    // or no control of type T matches.
    template <class T = QWidget>
    T* Find(int id) const {
        QWidget* sheet = QApplication::activeModalWidget();
        if (!sheet) return nullptr;
        for (QWidget* w : sheet->findChildren<QWidget*>()) {
            auto* control = dynamic_cast<plat::gui::ControlBase*>(w);
            if (control && control->ControlId() == id && w->isVisibleTo(sheet)) {
                if (auto* t = dynamic_cast<T*>(w)) return t;
            }
        }
        return nullptr;
    }
    // A missing button fails the test, while Select and Type silently do nothing when their
    // control is missing.
    void Click(int id) const {
        if (auto* button = Find<QAbstractButton>(id)) button->click();
        else ADD_FAILURE() << "no control " << id;
    }
    void Select(int row) const {
        if (auto* list = Find<plat::gui::ListCtrl>(IDC_BROWSER_LIST)) list->SetItemSelected(row, true);
    }
    void Type(int id, const std::string& text) const {
        if (auto* edit = Find<plat::gui::Edit>(id)) edit->SetText(text);
    }
    void Next() const { Click(plat::gui::ID_WIZNEXT); }
    bool Ended() const { return QApplication::activeModalWidget() == nullptr; }

private:
    // Stops as soon as a step has ended the wizard; otherwise the rest run in order within this
    // one callback.
    void RunSteps() {
        for (auto& step : steps_) {
            if (Ended()) return;
            step(*this);
        }
        // Whatever is left open is cancelled.
        if (!Ended()) Click(IDCANCEL);
    }
    std::vector<std::function<void(User&)>> steps_;
};

// Names in listing order; the tests expect the log file's name first, and a failed listing gives
// an empty list.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<plat::FolderItem> items;
    plat::ListFolderItems(folder, &items);
    for (const auto& item : items) names.push_back(item.name);
    return names;
}

// Runs may change the log level through DEBUG in the INI file, so each test leaves it at 3 for the
// next.
struct LogLevelGuard {
    ~LogLevelGuard() { SetLogLevel(3); }
};

TEST(QuorrinStartUp, AFirstRunLeavesAnIniFileWithTheWorkingFolderOnly) {
    LogLevelGuard guard;
    Machine m(false);
    plat::gui::MessageBoxRecorder boxes;
    // Clears the wizard globals left by an earlier test before a new app is built.
    ResetWizardObjectsForTesting();
    CQuorrinApp app("Quorrin");
    // The steps are this Next alone; User then cancels whatever is still open.
    User user({[](User& u) { u.Next(); }});  // no database: the failure message, then cancelled
    app.RunWizard();
    EXPECT_EQ(vtltest::ReadFileBytes(m.wf.file("Quorrin.ini")), "[CONFIG]\r\nWORKFOLDER=" + m.wf.path() + "\r\n");
    EXPECT_EQ(g_nLogLevel.load(), 3u);
    EXPECT_EQ(g_pFile, nullptr);
    EXPECT_EQ(g_pSetup, nullptr);
    EXPECT_EQ(g_pURLDB, nullptr);
    EXPECT_EQ(g_pSelect, nullptr);
    // Only its own files: the INI file and the log; no page-text store, no
    // temporary file, nothing of Vantelo's.
    const std::vector<std::string> names = Names(m.wf.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].substr(0, 3), "Log");
    EXPECT_EQ(names[1], "Quorrin.ini");
}

TEST(QuorrinStartUp, TheIniFileFollowsTheProgramNameAndSetsTheLogLevel) {
    LogLevelGuard guard;
    struct Case {
        const char* name;
        const char* ini;  // its text before the run; null: none
        bool logged;
    };
    // A new program name writes its own INI file and logs; DEBUG=0 leaves no log file; DEBUG=4
    // logs, and the old WORKFOLDER is replaced by the current working folder.
    const std::vector<Case> cases = {
        {"Renamed", nullptr, true},
        {"Quorrin", "[CONFIG]\r\nDEBUG=0\r\n", false},
        {"Quorrin", "[CONFIG]\r\nDEBUG=4\r\nWORKFOLDER=/old/\r\n", true},
    };
    for (const Case& c : cases) {
        Machine m(false);
        const std::string ini = m.wf.file(std::string(c.name) + ".ini");
        if (c.ini) vtltest::WriteFileBytes(ini, c.ini);
        plat::gui::MessageBoxRecorder boxes;
        ResetWizardObjectsForTesting();
        CQuorrinApp app(c.name);
        // With no steps, User cancels the wizard at once.
        User user({});
        app.RunWizard();
        std::string folder;
        EXPECT_TRUE(plat::ReadIniValue(ini, "CONFIG", "WORKFOLDER", &folder)) << c.name;
        EXPECT_EQ(folder, m.wf.path());
        EXPECT_EQ(plat::PathExists(GetLogFileName()), c.logged) << c.name << " " << (c.ini ? c.ini : "");
        if (std::string(c.name) == "Renamed") EXPECT_FALSE(plat::PathExists(m.wf.file("Quorrin.ini")));
        // Reset within the loop, since a case's DEBUG value would otherwise carry into the next
        // case.
        SetLogLevel(3);
    }
}

TEST(QuorrinRun, ConvertsAndVanteloReadsTheLightFileBack) {
    LogLevelGuard guard;
    Machine m;
    m.Database(wiztest::kDatabase);
    vtltest::TempDir out;
    plat::gui::MessageBoxRecorder boxes;
    std::vector<std::vector<std::string>> launches;
    // Records each launch's argv instead of starting a program and reports success.
    plat::SetLaunchHandler([&](const std::vector<std::string>& argv) {
        launches.push_back(argv);
        return true;
    });
    // Answers every folder request with out, so the outputs land in the temporary folder.
    plat::gui::SetFolderHook([&](const plat::gui::FolderRequest&, QString* chosen) {
        *chosen = plat::gui::ToQ(out.path());
        return true;
    });
    ResetWizardObjectsForTesting();
    CQuorrinApp app("Quorrin");
    bool finished = false;
    User user({
        [](User& u) { u.Next(); },  // loads urldb.db
        [](User& u) {
            u.Select(1);  // Netscape 4.x
            u.Click(IDC_BTN_LOAD);
            u.Select(0);  // Internet Explorer
            u.Click(IDC_BTN_LOAD);
            u.Next();
        },
        [](User& u) {
            u.Click(IDC_CHK_DELETE_UNHELD);  // only what the database holds...
            u.Type(IDC_EDT_REFERENCE, "2");  // ...and was used twice or more
            u.Next();
        },
        [](User& u) {
            u.Click(IDC_CHK_OUT_VANTELO);
            u.Click(IDC_CHK_OUT_NN4);
            u.Click(IDC_BTN_MAKE);
            u.Next();
        },
        [](User& u) {
            // With the second row selected, opening the output launches its Netscape4x folder, the
            // single launch checked below.
            u.Select(1);
            u.Click(IDC_BTN_OPEN_OUTPUT);
            u.Next();
        },
        [&](User& u) {
            finished = true;
            u.Click(plat::gui::ID_WIZFINISH);
        },
    });
    app.RunWizard();
    plat::gui::SetFolderHook(nullptr);
    plat::SetLaunchHandler(nullptr);

    EXPECT_TRUE(finished);
    std::vector<std::string> texts;
    for (const auto& e : boxes.Entries()) texts.push_back(e.text);
    // One box for each action: the import count, the Vantelo output and the Netscape output.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Vanteloのお気に入り[3]件を取込ました。");
    // Each box names the folder its output went into.
    EXPECT_EQ(texts[1], "Vanteloの簡易形式でお気に入りを出力しました。\n出力先：" + out.file("Vantelo"));
    const std::string nn4 = "\n出力先：" + out.file("Netscape4x");
    // Compares only the tail; std::min keeps substr in range when the text is shorter than the
    // tail.
    EXPECT_EQ(texts[2].substr(texts[2].size() - std::min(texts[2].size(), nn4.size())), nn4);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].back(), out.path() + "Netscape4x");

    // Vantelo's loader reads what Quorrin wrote: the held news record with
    // its comment and user, the records used too rarely and the one only the
    // database holds (never the unheld browser entries).
    FavoritesFile file;
    URLDB back(0, 0, 30);
    ASSERT_TRUE(file.Load(out.file("Vantelo/urldb_light.db"), &back));
    std::vector<std::string> records;
    for (int i = 0; i < back.GetCount(); ++i) {
        const URLInfo* r = back.GetAt(i);
        records.push_back(r->GetURL() + "|" + r->GetTitle() + "|" + r->GetComment() + "|" + r->GetUser() + "|" +
                          std::to_string(r->GetAuthFlag()));
    }
    // held, used too rarely and database-only records, with the news record keeping its comment,
    // user and flag.
    EXPECT_EQ(records, (std::vector<std::string>{"http://db-only.example/|データベースだけ|||0",
                                                 "http://news.example/|News in db|毎朝読む|taro|1",
                                                 "http://old.example/|Old|||0"}));
    const std::string page = vtltest::ReadFileBytes(out.file("Netscape4x/bookmark.htm"));
    EXPECT_EQ(page.find("editor.example"), std::string::npos);
    EXPECT_NE(page.find("<A HREF=\"http://news.example/ \""), std::string::npos);

    std::string folder;
    EXPECT_TRUE(plat::ReadIniValue(m.wf.file("Quorrin.ini"), "CONFIG", "WORKFOLDER", &folder));
    // Vantelo's database is as it was, and Quorrin left nothing else there.
    EXPECT_EQ(vtltest::ReadFileBytes(m.wf.file("urldb.db")), wiztest::kDatabase);
    const std::vector<std::string> names = Names(m.wf.path());
    // The log, the INI file and the three things Machine created: c, registry.ini and urldb.db.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0].substr(0, 3), "Log");
    EXPECT_EQ((std::vector<std::string>(names.begin() + 1, names.end())),
              (std::vector<std::string>{"Quorrin.ini", "c", "registry.ini", "urldb.db"}));
}

}  // namespace
