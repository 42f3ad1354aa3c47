/*
 * Tests the source pages (p01 for the database, p02 for browser profiles) and the conditions page
 * (p05). It covers loading only when ticked, listing and loading a chosen profile, reading a page
 * whose META charset no longer matches its bytes, and asking before going on with nothing loaded.
 * It also checks how p05's status boxes, edits and combos are enabled, stored by Next and kept
 * across Back. Rows and Conditions read controls back as strings so that a whole state is compared
 * in one EXPECT, and each test drives Wizard::Run with a list of steps, one per page shown.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <string>
#include <vector>

#include "Browser.h"
#include "FavoritesSelect.h"
#include "Log.h"
#include "URLDB.h"
#include "WizardTestSupport.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"

namespace {

using plat::gui::ComboBox;
using plat::gui::ListCtrl;
using wiztest::Machine;
using wiztest::Wizard;

// Each row becomes its cells joined by "|", in column order.
std::vector<std::string> Rows(plat::gui::Dialog& page) {
    std::vector<std::string> rows;
    auto* list = page.Item<ListCtrl>(IDC_BROWSER_LIST);
    for (int r = 0; r < list->GetItemCount(); ++r) {
        std::string row;
        for (int c = 0; c < list->GetColumnCount(); ++c) row += (c ? "|" : "") + list->GetItemText(r, c);
        rows.push_back(row);
    }
    return rows;
}

int CountLines(const std::string& text, const std::string& part) {
    int n = 0;
    // Counts occurrences rather than lines; each search resumes one character past the last hit,
    // so overlapping hits are counted too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Restores the log level that a test changes.
struct LogLevel {
    explicit LogLevel(unsigned level) { SetLogLevel(level); }
    // Resets to the fixed level 3, not to the level in force before.
    ~LogLevel() { SetLogLevel(3); }
};

TEST(SourcePages, DatabasePageLoadsWhenTicked) {
    struct Case {
        const char* name;
        const char* database;  // null: no file
        bool ticked;
        std::vector<std::string> boxes;
        int records;
    };
    const std::vector<Case> cases = {
        {"loaded", wiztest::kDatabase, true, {"URLDB取込完了: Vanteloのお気に入り[3]件を取込ました。"}, 3},
        {"not ticked", wiztest::kDatabase, false, {}, 0},
        {"missing",
         nullptr,
         true,
         {"URLDB取込失敗: URLDB情報の取込に失敗しました。存在していないか壊れている可能性があります。"},
         0},
        {"broken",
         "0,http://a.example/\r\n",
         true,
         {"URLDB取込失敗: URLDB情報の取込に失敗しました。存在していないか壊れている可能性があります。"},
         0},
    };
    // Each case builds its own Machine and Wizard.
    for (const Case& c : cases) {
        Machine m;
        // A null database leaves the file absent, which gives the "missing" case.
        if (c.database) m.Database(c.database);
        Wizard w;
        UINT after = 0;
        bool tickedAtStart = false;
        w.Run({[&] {
                   tickedAtStart = w.p01.IsDlgButtonChecked(IDC_CHK_URLDB);
                   // The box starts ticked, as checked below, so one click clears it.
                   if (!c.ticked) w.Click(w.p01, IDC_CHK_URLDB);
                   w.Next();
               },
               [&] { after = w.ActivePage(); }});
        EXPECT_TRUE(tickedAtStart) << c.name;
        EXPECT_EQ(w.BoxTexts(), c.boxes) << c.name;
        EXPECT_EQ(g_pURLDB->GetCount(), c.records) << c.name;
        // The wizard moves on to page 02 whether or not the load worked.
        EXPECT_EQ(after, 135u) << c.name;  // on in every case
    }
}

TEST(SourcePages, ProfilePageListsAndLoadsTheChosenProfile) {
    Machine m;
    // Level 4 makes OnBtnload log each entry it reads, and the log checks below count those lines.
    LogLevel level(4);
    Wizard w;
    std::vector<std::string> before, after;
    std::string column;
    w.Run({[&] { w.Next(); },
           [&] {
               before = Rows(w.p02);
               w.SelectRow(w.p02, 1);
               w.Click(w.p02, IDC_BTN_LOAD);
               after = Rows(w.p02);
           }});
    const std::string c = m.c;
    // Before loading, every count cell reads 0; loading row 1 sets only that row's count to 3.
    EXPECT_EQ(before, (std::vector<std::string>{"    0|I.E.|" + GetWindowsUserName() + "|" + c + "Users/taro/Favorites",
                                                "    0|NNv4|taro|" + c + "NS/Users/taro/bookmark.htm",
                                                "    0|Opera6|" + GetWindowsUserName() + "|" + c + "Opera/hot.adr"}));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1], "    3|NNv4|taro|" + c + "NS/Users/taro/bookmark.htm");
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(g_BrowserEntryList.size(), 3u);

    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    EXPECT_EQ(CountLines(log, "DlgWizard02::OnBtnload *** start ***"), 1);
    // "OnBtnload [" matches one line per entry read, three here, between one start line and one
    // end line.
    EXPECT_EQ(CountLines(log, "DlgWizard02::OnBtnload ["), 3);
    EXPECT_NE(log.find("DlgWizard02::OnBtnload [Tools\\Compiler][Tools][Compiler][http://compiler.example/]"),
              std::string::npos);
    EXPECT_EQ(CountLines(log, "DlgWizard02::OnBtnload *** end ***"), 1);
}

// Quorrin loads a Netscape page through the library's reader: a page saved
// again in another encoding under its old META line gives every title.
TEST(SourcePages, ProfilePageReadsAPageWhoseCharsetNoLongerMatchesItsBytes) {
    const std::string utf8 = vtltest::ReadFileBytes(vtltest::FixturePath("browsers/ten-titles.html"));
    const struct {
        const char* iconvName;
        const char* charset;
    } rows[] = {{"UTF-8", "Shift_JIS"}, {"CP932", "EUC-JP"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.iconvName) + " bytes under " + r.charset);
        Machine m;
        std::string page = utf8;
        const std::size_t at = page.find("charset=UTF-8");
        ASSERT_NE(at, std::string::npos);
        // 13 is the length of "charset=UTF-8", so only that text is replaced: UTF-8 bytes are
        // labelled Shift_JIS, and CP932 bytes are labelled EUC-JP.
        page.replace(at, 13, std::string("charset=") + r.charset);
        m.File("NS/Users/taro/bookmark.htm", plat::ConvertEncoding(page, "UTF-8", r.iconvName));
        LogLevel level(4);
        Wizard w;
        std::vector<std::string> after;
        w.Run({[&] { w.Next(); },
               [&] {
                   w.SelectRow(w.p02, 1);
                   w.Click(w.p02, IDC_BTN_LOAD);
                   after = Rows(w.p02);
               }});
        ASSERT_EQ(after.size(), 3u);
        // Both encodings give the same count of 11 entries.
        EXPECT_EQ(after[1], "   11|NNv4|taro|" + m.c + "NS/Users/taro/bookmark.htm");
        const std::string log = vtltest::ReadFileBytes(GetLogFileName());
        for (const char* line : {"[ニュースと天気\\東京都の天気予報][ニュースと天気][東京都の天気予報][http://weather.example/]",
                                 "[乗換案内（ジョルダン）][][乗換案内（ジョルダン）][http://norikae.example/]",
                                 "[国立国会図書館][][国立国会図書館][http://ndl.example/]"}) {
            EXPECT_NE(log.find(std::string("DlgWizard02::OnBtnload ") + line), std::string::npos) << line;
        }
    }
}

TEST(SourcePages, ProfilePageAsksBeforeGoingOnWithNothingLoaded) {
    struct Case {
        const char* name;
        int row;       // selected row, -1 none
        bool load;     // press 取込 first
        int answer;    // to the question, if asked
        bool asked;
        UINT page;     // where the wizard is then
    };
    // Going on with no row selected, or with a row selected but not loaded, asks first: Yes moves
    // to 138 and No stays on 135. A loaded row asks nothing.
    const std::vector<Case> cases = {
        {"nothing selected, No", -1, false, IDNO, true, 135},
        {"nothing selected, Yes", -1, false, IDYES, true, 138},
        {"selected but empty, No", 2, false, IDNO, true, 135},
        {"selected and loaded", 2, true, IDNO, false, 138},
    };
    for (const Case& c : cases) {
        Machine m;
        Wizard w;
        std::size_t boxesBefore = 0;
        UINT page = 0;
        w.Run({[&] { w.Next(); },
               [&] {
                   if (c.row >= 0) w.SelectRow(w.p02, c.row);
                   if (c.load) w.Click(w.p02, IDC_BTN_LOAD);
                   // The count is taken before Next, so only a question raised by Next is counted.
                   boxesBefore = w.boxes.Count();
                   w.boxes.Answer(c.answer);
                   w.Next();
                   page = w.ActivePage();
               }});
        const auto entries = w.boxes.Entries();
        EXPECT_EQ(entries.size() - boxesBefore, c.asked ? 1u : 0u) << c.name;
        // The emptiness check guards back().
        if (c.asked && !entries.empty()) {
            EXPECT_EQ(entries.back().caption, "確認");
            EXPECT_EQ(entries.back().text, "お気に入りの出力が行われてません。\n無視して先に進みますか？");
            EXPECT_EQ(entries.back().style, static_cast<UINT>(MB_YESNO));
        }
        EXPECT_EQ(page, c.page) << c.name;
    }
}

// ------------------------------------------------------------- conditions

struct Conditions {
    Wizard& w;
    DlgWizard05& p;
    bool Enabled(int id) const { return p.GetDlgItem(id)->isEnabled(); }
    bool Checked(int id) const { return p.IsDlgButtonChecked(id); }
    // "x" ticked and usable, "o" ticked and greyed, "-" clear and usable, "." clear and greyed
    std::string Status() const {
        std::string s;
        for (int id : {IDC_CHK_NOT_COLLECTED, IDC_CHK_BELOW400, IDC_CHK_FROM400, IDC_CHK_401, IDC_CHK_403,
                       IDC_CHK_FROM500, IDC_CHK_500, IDC_CHK_503}) {
            // One character per box, in this fixed order; "ooo..o..", for example, means the first
            // three boxes and the sixth are ticked but greyed.
            s += Checked(id) ? (Enabled(id) ? 'x' : 'o') : (Enabled(id) ? '-' : '.');
        }
        return s;
    }
    void Click(int id) const { w.Click(p, id); }
};

// Page 01 (loading the database when there is one), then page 02 and on to 05.
std::vector<std::function<void()>> ToConditions(Wizard& w) {
    // Page 02 is left with nothing loaded, so its question is answered Yes.
    return {[&w] { w.Next(); }, [&w] { w.boxes.Answer(IDYES); w.Next(); }};
}

TEST(ConditionsPage, WithoutADatabaseNothingCanBeChanged) {
    Machine m;
    Wizard w;
    Conditions c{w, w.p05};
    std::vector<bool> enabled;
    std::string status;
    auto steps = ToConditions(w);
    steps.push_back([&] {
        for (int id : {IDC_CHK_DELETE_UNHELD, IDC_EDT_REFERENCE, IDC_EDT_ERROR, IDC_CHK_SELECT, IDC_CMB_FIRST,
                       IDC_CMB_REFERENCE, IDC_CMB_UPDATE, IDC_CMB_NORMAL}) {
            enabled.push_back(c.Enabled(id));
        }
        status = c.Status();
        g_pSelect->m_bNotCollected = FALSE;  // Next stores what is shown
        w.Next();
    });
    w.Run(steps);
    EXPECT_EQ(enabled, std::vector<bool>(8, false));
    EXPECT_EQ(status, "ooo..o..");
    EXPECT_TRUE(g_pSelect->m_bNotCollected);
    // Next on p05 without a database ends the wizard, so no page is active.
    EXPECT_EQ(w.ActivePage(), 0u);  // the wizard has ended
}

TEST(ConditionsPage, StatusBoxesFollowTheirClicks) {
    Machine m;
    m.Database(wiztest::kDatabase);
    Wizard w;
    Conditions c{w, w.p05};
    std::vector<std::string> seen;
    auto steps = ToConditions(w);
    steps.push_back([&] {
        seen.push_back(c.Status());
        // Ticking SELECT makes the stored boxes usable. Clearing FROM400 frees 401 and 403, and
        // ticking it again greys them while keeping 401's tick ("o"). Clearing SELECT greys the
        // boxes back to their stored state, and ticking it again shows the stored conditions, not
        // the clicks made before.
        c.Click(IDC_CHK_SELECT);  // tick: the boxes as stored, usable
        seen.push_back(c.Status());
        c.Click(IDC_CHK_FROM400);  // clear: 401 and 403 usable
        seen.push_back(c.Status());
        c.Click(IDC_CHK_401);
        c.Click(IDC_CHK_FROM500);
        c.Click(IDC_CHK_503);
        seen.push_back(c.Status());
        c.Click(IDC_CHK_FROM400);  // tick again: 401 and 403 greyed
        seen.push_back(c.Status());
        c.Click(IDC_CHK_SELECT);  // clear: the four classes, greyed
        seen.push_back(c.Status());
        c.Click(IDC_CHK_SELECT);  // tick: as stored in the conditions, not as clicked
        seen.push_back(c.Status());
    });
    w.Run(steps);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "ooo..o..",  // not ticked
                        "xxx..x..",
                        "xx---x..",
                        "xx-x---x",
                        "xxxo.--x",
                        "ooo..o..",
                        "xxx..x..",
                    }));
}

TEST(ConditionsPage, NextStoresTheControlsAndResetKeepsCountsEditable) {
    Machine m;
    m.Database(wiztest::kDatabase);
    Wizard w;
    Conditions c{w, w.p05};
    std::vector<bool> editsEnabled;
    std::vector<std::string> editTexts;
    auto steps = ToConditions(w);
    steps.push_back([&] {
        c.Click(IDC_CHK_DELETE_UNHELD);
        // Only the leading digits count: "12abc" is stored as 12.
        w.p05.SetDlgItemText(IDC_EDT_REFERENCE, "12abc");
        w.p05.SetDlgItemText(IDC_EDT_ERROR, "3");
        w.p05.Item<ComboBox>(IDC_CMB_FIRST)->SetCurSel(1);
        w.p05.Item<ComboBox>(IDC_CMB_NORMAL)->SetCurSel(4);
        c.Click(IDC_CHK_SELECT);
        c.Click(IDC_CHK_FROM500);
        c.Click(IDC_CHK_503);
        w.Next();
    });
    FavoritesSelect stored;
    steps.push_back([&] {
        stored = *g_pSelect;
        // Back to p05 after its Next, with the stored conditions already copied.
        w.Back();
        // The page is as the user left it, and its reset changes the page only.
        c.Click(IDC_BTN_INIT);
        for (int id : {IDC_EDT_REFERENCE, IDC_EDT_ERROR}) {
            editsEnabled.push_back(c.Enabled(id));
            editTexts.push_back(w.p05.GetDlgItemText(id));
        }
        EXPECT_EQ(g_pSelect->m_nMinReference, 12u);
        w.Next();
    });
    w.Run(steps);
    EXPECT_TRUE(stored.m_bDeleteUnheld);
    EXPECT_EQ(stored.m_nMinReference, 12u);
    EXPECT_EQ(stored.m_nMinError, 3u);
    EXPECT_EQ(stored.m_nFirstWindow, 1);
    // The reference combo was not touched and stays at 0.
    EXPECT_EQ(stored.m_nReferenceWindow, 0);
    EXPECT_EQ(stored.m_nNormalWindow, 4);
    EXPECT_TRUE(stored.m_bSelectStatus);
    EXPECT_FALSE(stored.m_bFrom500);
    EXPECT_TRUE(stored.m_b503);
    EXPECT_FALSE(stored.m_b500);
    EXPECT_EQ(editsEnabled, (std::vector<bool>{true, true}));
    // The reset writes "0" into both edits and leaves them enabled.
    EXPECT_EQ(editTexts, (std::vector<std::string>{"0", "0"}));
    // After the reset and Next again: the defaults.
    EXPECT_FALSE(g_pSelect->m_bDeleteUnheld);
    EXPECT_EQ(g_pSelect->m_nMinReference, 0u);
    EXPECT_EQ(g_pSelect->m_nMinError, 0u);
    EXPECT_EQ(g_pSelect->m_nNormalWindow, 0);
    EXPECT_FALSE(g_pSelect->m_bSelectStatus);
    // After the reset and Next, the defaults are stored, with FROM500 ticked.
    EXPECT_TRUE(g_pSelect->m_bFrom500);
}

// The two counts are Quorrin's only limited edits (8 bytes): a count the
// conditions held, longer than that, goes through Next unchanged.
TEST(ConditionsPage, CountsLongerThanTheirEditsSurviveNext) {
    struct Row {
        const char* name;
        unsigned reference, error;
        int clicked;  // what the user changes on the page, 0 nothing
    };
    const Row rows[] = {
        {"nine-digit counts, nothing changed", 123456789u, 987654321u, 0},
        {"nine-digit counts, a box ticked", 100000000u, 4000000000u, IDC_CHK_DELETE_UNHELD},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.Database(wiztest::kDatabase);
        Wizard w;
        Conditions c{w, w.p05};
        auto steps = ToConditions(w);
        // The step is put at the front so the counts are set on page 01, before p05 shows them;
        // nine or ten digits exceed the edits' 8-byte limit.
        steps.insert(steps.begin(), [&] {
            g_pSelect->m_nMinReference = row.reference;
            g_pSelect->m_nMinError = row.error;
        });
        steps.push_back([&] {
            if (row.clicked) c.Click(row.clicked);
            w.Next();
        });
        FavoritesSelect stored;
        // An extra step after p05's Next copies what was stored.
        steps.push_back([&] { stored = *g_pSelect; });
        w.Run(steps);
        // Both values come back whole, such as 4000000000, which still fits an unsigned 32-bit
        // count.
        EXPECT_EQ(stored.m_nMinReference, row.reference);
        EXPECT_EQ(stored.m_nMinError, row.error);
    }
}

TEST(ConditionsPage, PagesAreInitialisedOnceAcrossBackAndNext) {
    Machine m;
    m.Database(wiztest::kDatabase);
    vtltest::TempDir out;
    Wizard w;
    w.folder = out.path();
    std::vector<std::string> seen;
    auto steps = ToConditions(w);
    steps.push_back([&] {
        // Combo choice 2 is made on the first visit; if p05 were set up again on Back, "138 2"
        // below would fail.
        w.p05.Item<ComboBox>(IDC_CMB_UPDATE)->SetCurSel(2);
        w.Next();
    });
    steps.push_back([&] {
        w.Click(w.p06, IDC_CHK_OUT_OPERA6);
        // The Opera6 output is written so that p06 has something to keep across Back.
        w.Click(w.p06, IDC_BTN_MAKE);
        w.Back();
    });
    steps.push_back([&] {
        seen.push_back(std::to_string(w.ActivePage()) + " " +
                       std::to_string(w.p05.Item<ComboBox>(IDC_CMB_UPDATE)->GetCurSel()));
        w.Next();
    });
    steps.push_back([&] {
        // Page 06 keeps its ticks, what it wrote and the folder of it.
        seen.push_back(std::to_string(w.ActivePage()) + " " + (w.p06.IsDlgButtonChecked(IDC_CHK_OUT_OPERA6) ? "ticked" : "-") +
                       " " + (w.p06.IsOutput(DlgWizard06::OUT_OPERA6) ? "written" : "-") + " " + g_strOpera6Folder);
        const std::size_t before = w.boxes.Count();
        w.Next();  // something was written: no question
        seen.push_back(std::to_string(w.ActivePage()) + " " + std::to_string(w.boxes.Count() - before));
    });
    w.Run(steps);
    // "140 0": Next from p06 reaches p07 without a box, because output was written.
    EXPECT_EQ(seen, (std::vector<std::string>{"138 2", "139 ticked written " + out.path() + "Opera6", "140 0"}));
}

}  // namespace
