/*
 * Runs the wizard-mode PropertySheet and the PageHost through real modal loops and checks which
 * page callbacks run, in what order, and how buttons, focus, title and help follow the shown page.
 * Page writes each callback to a shared log as its template id and an event name, and answers from
 * per-callback queues that tests fill beforehand, falling back to a default when a queue is empty.
 * Wizard puts three such pages in one sheet, and Run queues a list of steps to run inside the
 * sheet's modal loop, then closes the sheet with -2 if no step ended it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/app.h"
#include "platform/gui/property_sheet.h"

using namespace plat::gui;

namespace {

// Pages are child-style templates holding one label; the optional edit with id 1172 gives the
// Enter tests a focusable field inside a page.
DialogTemplate PageTemplate(UINT id, const char* caption = "", bool edit = false) {
    DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.font = "ＭＳ Ｐゴシック";
    t.pointSize = 9;
    t.cx = 160;
    t.cy = 80;
    t.style = kChild;
    t.controls = {{1007, ControlKind::Label, "説明", 5, 5, 100, 20, 0}};
    if (edit) t.controls.push_back({1172, ControlKind::Edit, "", 5, 30, 100, 14, 0});
    return t;
}

// A page that logs what the sheet asks of it and answers from scripts.
class Page : public PropertyPage {
public:
    // The page hands buttons to SetWizardButtons each time it becomes active; it does not own the
    // log, which must outlive it.
    Page(UINT id, std::vector<std::string>* log, DWORD buttons, const char* caption = "", bool edit = false)
        : PropertyPage(PageTemplate(id, caption, edit)), log_(log), buttons_(buttons) {}
    // Scripted answers, one used per call: for next and back, 0 lets the sheet move on, -1 keeps
    // the page, and a page id jumps to that page, as the navigation cases show.
    std::deque<LRESULT> next, back;
    // kill and finish refuse with FALSE; while empty they answer TRUE.
    std::deque<BOOL> kill, finish;
    // Both flags act in OnSetActive, so they take effect each time this page is shown.
    bool hideCancel = false, cancelToClose = false;
    BOOL OnInitDialog() override {
        Log("init");
        return TRUE;
    }
    BOOL OnSetActive() override {
        Log("active");
        GetSheet()->SetWizardButtons(buttons_);
        if (hideCancel) GetSheet()->ShowDlgItem(IDCANCEL, false);
        if (cancelToClose) GetSheet()->CancelToClose();
        return TRUE;
    }
    BOOL OnKillActive() override {
        Log("kill");
        // FALSE keeps the current page, which the navigation cases use to refuse a move after
        // OnWizardNext or OnWizardBack has already agreed.
        return Pop(kill, TRUE);
    }
    LRESULT OnWizardNext() override {
        Log("next");
        return Pop(next, LRESULT(0));
    }
    LRESULT OnWizardBack() override {
        Log("back");
        return Pop(back, LRESULT(0));
    }
    BOOL OnWizardFinish() override {
        Log("finish");
        return Pop(finish, TRUE);
    }

private:
    // Consumes the front answer so successive calls get successive values; an empty queue yields
    // otherwise, so an unscripted page always agrees.
    template <class T>
    static T Pop(std::deque<T>& q, T otherwise) {
        if (q.empty()) return otherwise;
        T v = q.front();
        q.pop_front();
        return v;
    }
    // Entries read as the template id and the event, as in 134 init, which is the form every
    // expected log uses.
    void Log(const char* what) { log_->push_back(std::to_string(GetTemplateId()) + " " + what); }
    std::vector<std::string>* log_;
    DWORD buttons_;
};

// Members are built in declaration order, so log exists before the pages take its address, and the
// sheet is destroyed before the pages it was given.
struct Wizard {
    std::vector<std::string> log;
    Page p1{134, &log, PSWIZB_NEXT};
    Page p2{138, &log, PSWIZB_BACK | PSWIZB_NEXT};
    Page p3{141, &log, PSWIZB_BACK | PSWIZB_FINISH};
    PropertySheet sheet{"Quorrin"};
    Wizard() {
        sheet.AddPage(&p1);
        sheet.AddPage(&p2);
        sheet.AddPage(&p3);
    }
    QAbstractButton* Button(int id) { return sheet.Item<QAbstractButton>(id); }
    // Runs the wizard; steps run one after the other inside it.
    int Run(std::vector<std::function<void()>> steps) {
        // The zero-delay timer fires once DoModal's loop runs, and all steps run back to back in
        // that one callback, each seeing the state the previous step's clicks left behind.
        QTimer::singleShot(0, [this, steps] {
            for (const auto& step : steps) step();
            // -2 marks that no step ended the sheet, which is the result expected when a script
            // stops part way; HasEnded keeps an ended sheet from being ended a second time.
            if (!sheet.HasEnded()) sheet.EndDialog(-2);
        });
        // DoModal blocks until EndDialog and returns the code passed to it.
        return sheet.DoModal();
    }
};

TEST(Wizard, NavigationAsksThePagesInOrder) {
    struct Case {
        const char* name;
        std::function<void(Wizard&)> script;
        std::function<std::vector<std::function<void()>>(Wizard&)> steps;
        int result;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"next, next, finish",
         [](Wizard&) {},
         [](Wizard& w) {
             // Pages are initialised only when first shown, so 138 init follows 134 kill;
             // OnWizardNext is asked before OnKillActive, and finishing on the last page asks no
             // kill.
             return std::vector<std::function<void()>>{[&w] { w.Button(ID_WIZNEXT)->click(); },
                                                       [&w] { w.Button(ID_WIZNEXT)->click(); },
                                                       [&w] { w.Button(ID_WIZFINISH)->click(); }};
         },
         ID_WIZFINISH,
         {"134 init", "134 active", "134 next", "134 kill", "138 init", "138 active", "138 next", "138 kill",
          "141 init", "141 active", "141 finish"}},
        {"next refused by OnWizardNext, then by OnKillActive",
         [](Wizard& w) {
             // First Next: OnWizardNext answers -1, so OnKillActive is not even asked. Second
             // Next: the empty next queue agrees, but kill answers FALSE, so index 0 stays active.
             w.p1.next = {-1};
             w.p1.kill = {FALSE};
         },
         [](Wizard& w) {
             return std::vector<std::function<void()>>{[&w] { w.Button(ID_WIZNEXT)->click(); },
                                                       [&w] { w.Button(ID_WIZNEXT)->click(); },
                                                       [&w] { EXPECT_EQ(w.sheet.GetActiveIndex(), 0); }};
         },
         -2,
         {"134 init", "134 active", "134 next", "134 next", "134 kill"}},
        {"back refused by OnKillActive, pages made once",
         [](Wizard& w) { w.p2.kill = {TRUE, FALSE}; },
         [](Wizard& w) {
             // On the first Back kill answers TRUE, so page 134 shows again without a second init;
             // on the second Back it answers FALSE and the sheet stays on index 1.
             return std::vector<std::function<void()>>{[&w] { w.Button(ID_WIZNEXT)->click(); },
                                                       [&w] { w.Button(ID_WIZBACK)->click(); },
                                                       [&w] { w.Button(ID_WIZNEXT)->click(); },
                                                       [&w] { w.Button(ID_WIZBACK)->click(); },
                                                       [&w] { EXPECT_EQ(w.sheet.GetActiveIndex(), 1); }};
         },
         -2,
         {"134 init", "134 active", "134 next", "134 kill", "138 init", "138 active", "138 back", "138 kill",
          "134 active", "134 next", "134 kill", "138 active", "138 back", "138 kill"}},
        {"OnWizardNext names a page by its id",
         [](Wizard& w) { w.p1.next = {141}; },
         [](Wizard& w) {
             // 141 is a template id, not an index: the sheet jumps to index 2, and page 138 is
             // never initialised.
             return std::vector<std::function<void()>>{[&w] { w.Button(ID_WIZNEXT)->click(); },
                                                       [&w] { EXPECT_EQ(w.sheet.GetActiveIndex(), 2); }};
         },
         -2,
         {"134 init", "134 active", "134 next", "134 kill", "141 init", "141 active"}},
        {"finish refused, then Esc cancels",
         [](Wizard& w) { w.p1.finish = {FALSE}; },
         [](Wizard& w) {
             // Finish() asks the shown first page directly, with no kill; its FALSE keeps the
             // sheet open, and Esc then ends it with IDCANCEL without any page callback.
             return std::vector<std::function<void()>>{[&w] { w.sheet.Finish(); },
                                                       [&w] { QTest::keyClick(w.sheet.Widget(), Qt::Key_Escape); }};
         },
         IDCANCEL,
         {"134 init", "134 active", "134 finish"}},
    };
    for (const Case& c : cases) {
        // A fresh Wizard per case, since answers are consumed and the log only grows.
        Wizard w;
        // Scripts go in before Run so the very first callback already sees them.
        c.script(w);
        EXPECT_EQ(w.Run(c.steps(w)), c.result) << c.name;
        EXPECT_EQ(w.log, c.log) << c.name;
    }
}

TEST(Wizard, ButtonsFollowSetWizardButtons) {
    Wizard w;
    // hideCancel hides Cancel when page 138 becomes active, and cancelToClose turns Cancel into
    // the close button on page 141.
    w.p2.hideCancel = true;
    w.p3.cancelToClose = true;
    w.Run({[&] {
               // Page 134 asks for PSWIZB_NEXT only, so Back stays visible but disabled and Finish
               // is hidden.
               EXPECT_FALSE(w.Button(ID_WIZBACK)->isEnabled());
               EXPECT_TRUE(w.Button(ID_WIZBACK)->isVisible());  // disabled, not hidden
               EXPECT_TRUE(w.Button(ID_WIZNEXT)->isVisible());
               EXPECT_FALSE(w.Button(ID_WIZFINISH)->isVisible());
               EXPECT_TRUE(w.Button(IDCANCEL)->isVisible());
               w.Button(ID_WIZNEXT)->click();
           },
           [&] {
               EXPECT_TRUE(w.Button(ID_WIZBACK)->isEnabled());
               EXPECT_FALSE(w.Button(IDCANCEL)->isVisible());
               w.Button(ID_WIZNEXT)->click();
           },
           [&] {
               // With PSWIZB_FINISH, Finish takes Next's place and Next is hidden.
               EXPECT_FALSE(w.Button(ID_WIZNEXT)->isVisible());
               EXPECT_TRUE(w.Button(ID_WIZFINISH)->isVisible());
               EXPECT_TRUE(w.Button(ID_WIZFINISH)->isEnabled());
               // CancelToClose changes Cancel's caption to the text checked here.
               EXPECT_EQ(w.sheet.GetDlgItemText(IDCANCEL), "閉じる");
               // Enter presses Finish, which stands in Next's place.
               QTest::keyClick(w.sheet.Widget(), Qt::Key_Return);
           }});
    // Enter pressed Finish, so the last page's OnWizardFinish is the final logged callback.
    EXPECT_EQ(w.log.back(), "141 finish");
}

TEST(Wizard, EnterOnTheFocusedNextFinishesOnTheLastPage) {
    Wizard w;
    const int result = w.Run({[&] {
                                  // The focus checks need the sheet to be the active window; each
                                  // Enter goes to whichever widget holds the focus.
                                  w.sheet.Widget()->activateWindow();
                                  w.Button(ID_WIZNEXT)->setFocus();
                                  QTest::keyClick(w.sheet.Widget()->focusWidget(), Qt::Key_Return);
                              },
                              [&] {
                                  EXPECT_EQ(w.sheet.GetActiveIndex(), 1);
                                  QTest::keyClick(w.sheet.Widget()->focusWidget(), Qt::Key_Return);
                              },
                              [&] {
                                  // ASSERT stops this step if the second Enter did not reach the
                                  // last page, so the focus check below only runs there.
                                  ASSERT_EQ(w.sheet.GetActiveIndex(), 2);
                                  // Next went; the focus is on Finish in its place, not on Back.
                                  EXPECT_EQ(w.sheet.Widget()->focusWidget(), w.Button(ID_WIZFINISH));
                                  QTest::keyClick(w.sheet.Widget()->focusWidget(), Qt::Key_Return);
                              }});
    // Enter on Finish ends the sheet with ID_WIZFINISH, so Run's -2 fallback is never used.
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(w.log.back(), "141 finish");
}

// Enter in an edit of a page goes to the next page; the focus must not stay
// behind in the hidden page and fall to a button of the sheet: Enter on the
// last page finishes, whatever the way to it.
TEST(Wizard, EnterFromAnEditOfAPageFinishesOnTheLastPage) {
    struct Case {
        const char* name;
        bool lastHasEdit;
        std::vector<const char*> keys;  // before the two Enters: "back", "next" by the buttons
    };
    const std::vector<Case> cases = {
        {"straight to a last page with text only", false, {}},
        {"back and forth first", false, {"back", "next"}},
        {"a last page with an edit of its own", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        Page p1(134, &log, PSWIZB_NEXT);
        Page p2(138, &log, PSWIZB_BACK | PSWIZB_NEXT, "PROXY", true);
        Page p3(141, &log, PSWIZB_BACK | PSWIZB_FINISH, "設定終了", c.lastHasEdit);
        PropertySheet sheet("初期設定");
        sheet.AddPage(&p1);
        sheet.AddPage(&p2);
        sheet.AddPage(&p3);
        // Locals are captured by reference; they stay alive because DoModal below blocks until the
        // sheet ends.
        QTimer::singleShot(0, [&] {
            // Qt moves the focus out of a hidden widget only in the active window.
            sheet.Widget()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.Widget()));
            // Next moves to index 1; in the back-and-forth case a second Next reaches index 2, the
            // clicks go back and forward again, and Back returns to index 1, so every case starts
            // from the edit page.
            sheet.Next();
            if (!c.keys.empty()) {
                sheet.Next();
                // The first letter of each key name picks the button: b for Back, anything else
                // for Next.
                for (const char* key : c.keys) sheet.Item<QAbstractButton>(key[0] == 'b' ? ID_WIZBACK : ID_WIZNEXT)->click();
                sheet.Back();
            }
            ASSERT_EQ(sheet.GetActiveIndex(), 1);
            QWidget* edit = p2.Item<QWidget>(1172);
            edit->setFocus();
            ASSERT_EQ(sheet.Widget()->focusWidget(), edit);
            // Enter in the edit moves the sheet on to the last page.
            QTest::keyClick(sheet.Widget()->focusWidget(), Qt::Key_Return);
            ASSERT_EQ(sheet.GetActiveIndex(), 2);
            QWidget* focus = sheet.Widget()->focusWidget();
            // Enter on a focused Back would leave the last page instead of finishing.
            EXPECT_NE(focus, sheet.Item<QAbstractButton>(ID_WIZBACK));
            // If nothing has focus, the key is sent to the sheet itself so that the sheet still
            // receives the Enter.
            QTest::keyClick(focus ? focus : sheet.Widget(), Qt::Key_Return);
            // -2 lets DoModal return when Enter did not finish, so the case fails on its result
            // instead of waiting forever.
            if (!sheet.HasEnded()) sheet.EndDialog(-2);
        });
        EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
        EXPECT_EQ(log.back(), "141 finish");
    }
}

TEST(Wizard, TitleFollowsTheShownPagesCaptionAndHelpCanBeRemoved) {
    std::vector<std::string> log;
    Page plain(1303, &log, PSWIZB_NEXT);  // no caption of its own
    Page captioned(1305, &log, PSWIZB_NEXT, "PROXY");
    PropertySheet sheet("初期設定");
    sheet.AddPage(&plain);
    sheet.AddPage(&captioned);
    // Help is removed before DoModal, so the button exists but is not visible from the start.
    sheet.RemoveHelpButton();
    QTimer::singleShot(0, [&] {
        // A page with no caption leaves the sheet's own title; the captioned page replaces it once
        // shown.
        EXPECT_EQ(sheet.GetWindowText(), "初期設定");
        EXPECT_FALSE(sheet.Item<QAbstractButton>(IDHELP)->isVisible());
        sheet.Next();
        EXPECT_EQ(sheet.GetWindowText(), "PROXY");
        sheet.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST(Wizard, HelpAsksForTheShownPagesTopic) {
    Wizard w;
    std::vector<DWORD> topics;
    // The handler captures a local vector, so it is reset to nullptr before that vector goes out
    // of scope.
    SetHelpHandler([&](DWORD data, UINT) { topics.push_back(data); });
    w.Run({[&] { w.Button(IDHELP)->click(); }});
    SetHelpHandler(nullptr);
    // The expected topic is the shown page's template id, 134, plus 0x20000.
    EXPECT_EQ(topics, (std::vector<DWORD>{0x20000 + 134}));
}

TEST(PageHost, ShowsOnePageByIdAndHidesTheOthers) {
    DialogTemplate host;
    host.id = 1302;
    host.cx = 331;
    host.cy = 295;
    Dialog dialog(host);
    std::vector<std::string> log;
    Page c{1327, &log, 0};
    QTimer::singleShot(0, [&] {
        // The host lives only inside this callback and places its pages at (180, 10) within the
        // dialog.
        PageHost pages(&dialog, 180, 10);
        ASSERT_TRUE(pages.AddPage(&c));
        // AddPage initialises the page at once: right after it, the log holds only its init.
        EXPECT_EQ(log, (std::vector<std::string>{"1327 init"}));
        EXPECT_TRUE(pages.Show(1327));
        // No page has id 9999, so Show fails.
        EXPECT_FALSE(pages.Show(9999));
        EXPECT_TRUE(c.IsVisible());
        // The page is embedded as a child, not a separate window, at the offset given to the host.
        EXPECT_FALSE(c.Widget()->isWindow());
        EXPECT_EQ(c.Widget()->mapTo(dialog.Widget(), QPoint(0, 0)), QPoint(180, 10));
        EXPECT_EQ(pages.Current(), 1327u);
        dialog.EndDialog(IDOK);
    });
    dialog.DoModal();
}

}  // namespace
