/*
 * Exercises the Qt-backed dialog layer: Shift_JIS conversion through ToQ, the codes DoModal
 * returns, lifecycle hooks, keyboard handling, layout in dialog units, edit limits counted in
 * Shift_JIS bytes, button and combo notifications, teardown after a parent widget is deleted, and
 * colour sources. Most tests build a fresh dialog from SmallTemplate and wrap it in Probe, which
 * counts hook calls and records notifications. Work is scheduled with Soon or RunModal before
 * DoModal starts, so it runs inside the dialog's own modal loop. Each run ends through EndDialog
 * or a user action, so DoModal returns before the next case starts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "support/QtTestApp.h"
#include "platform/codepage.h"
#include "platform/gui/dialog.h"
#include "platform/gui/message_box.h"
#include "platform/gui/password_dialog.h"
#include "platform/gui/qt_text.h"

using namespace plat::gui;

namespace {

// Returns a new template on each call, so no two dialogs share controls. Each control row gives
// id, kind, text, then x, y, width and height in dialog units (the layout test checks the edit's
// 10, 100 and 12), then flags. The ids are 1000 to 1005 plus IDOK and IDCANCEL, and 1002 alone
// carries kPlain.
DialogTemplate SmallTemplate() {
    DialogTemplate t;
    t.id = 9001;
    t.caption = "テスト";
    t.font = "ＭＳ Ｐゴシック";
    t.pointSize = 9;
    t.cx = 200;
    t.cy = 100;
    t.style = kSysMenu;
    t.controls = {
        {1000, ControlKind::Edit, "", 10, 10, 100, 12, 0},
        {1001, ControlKind::CheckBox, "自動", 10, 30, 60, 10, 0},
        {1002, ControlKind::CheckBox, "手動", 80, 30, 60, 10, kPlain},
        {1003, ControlKind::RadioButton, "AND", 10, 45, 60, 10, 0},
        {1004, ControlKind::ComboBox, "", 10, 60, 80, 60, 0},
        {1005, ControlKind::Label, "ラベル", 100, 60, 60, 10, 0},
        {IDOK, ControlKind::PushButton, "OK", 100, 80, 40, 14, 0},
        {IDCANCEL, ControlKind::PushButton, "キャンセル", 150, 80, 40, 14, 0},
    };
    return t;
}

// Types text the way a keyboard or an input method delivers it.
void TypeText(QWidget* w, const QString& text) {
    // Each character goes out as one KeyPress with key code 0 and the character as its text, so
    // the widget treats it as typed text rather than a named key; no release follows.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Runs fn once the event loop that follows (a modal one) is running.
void Soon(std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); }

// Runs a dialog modally with fn acting inside; the dialog ends afterwards
// even when an assertion in fn gave up early.
template <class D>
int RunModal(D& dlg, std::function<void()> fn) {
    // dlg is captured by reference because the closure runs only while DoModal below keeps it
    // alive; fn is copied into the closure.
    Soon([&dlg, fn] {
        fn();
        // If fn returned early from a failed ASSERT, this ends the loop with -2, a code no case
        // expects, so the test fails instead of hanging; the checks avoid ending a dialog that fn
        // already ended.
        if (dlg.IsModalRunning() && !dlg.HasEnded()) dlg.EndDialog(-2);
    });
    // The zero-delay timer fires only once DoModal's loop spins, so fn sees the dialog created and
    // shown.
    return dlg.DoModal();
}

// Clicks a button on its indicator, where a click always hits.
void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2)); }

// Counts OnInitDialog, OnShowWindow and OnDestroy calls and keeps every notification in arrival
// order; init lets a test act during OnInitDialog.
class Probe : public Dialog {
public:
    explicit Probe(const DialogTemplate& t, Window* parent = nullptr) : Dialog(t, parent) {}
    std::function<void(Probe&)> init;
    // helpId starts at -1 so a missing OnHelpInfo call cannot be mistaken for control id 0.
    int inits = 0, shows = 0, destroys = 0, helpId = -1;
    std::vector<Notification> notes;
    BOOL OnInitDialog() override {
        ++inits;
        if (init) init(*this);
        return TRUE;
    }
    void OnShowWindow() override { ++shows; }
    void OnDestroy() override { ++destroys; }
    BOOL OnHelpInfo(int id) override {
        helpId = id;
        return TRUE;
    }
    void OnNotify(const Notification& n) override {
        notes.push_back(n);
        // Passing the note on to Dialog::OnNotify keeps handlers registered with Bind working
        // after it is recorded.
        Dialog::OnNotify(n);
    }
};

// ASCII texts skip the converter: every 7-bit byte must come out as the
// converter gives it (code page 932 keeps 0x5C and 0x7E as they are), and a
// text with one double-byte character still goes through it whole.
TEST(QtText, SevenBitTextsConvertAsTheConverterDoes) {
    // All 128 one-byte texts are checked, including the NUL byte, each against the converter's own
    // output.
    for (int c = 0; c < 0x80; ++c) {
        SCOPED_TRACE(c);
        const std::string text(1, static_cast<char>(c));
        const std::u16string wide = plat::SjisToUtf16(text);
        EXPECT_EQ(plat::gui::ToQ(text), QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())));
    }
    const struct {
        std::string sjis;
        QString text;
    } cases[] = {
        {"http://example.com/~a\\b?x=1", QString::fromUtf8("http://example.com/~a\\b?x=1")},
        {"URL( 1 / 2 )", QString::fromUtf8("URL( 1 / 2 )")},
        {"ab\x82\xA0" "cd", QString::fromUtf8("ab\xE3\x81\x82" "cd")},
        {"", QString()},
    };
    // The empty text expects a null QString; QString equality compares contents, so an empty
    // result passes as well.
    for (const auto& c : cases) EXPECT_EQ(plat::gui::ToQ(c.sjis), c.text);
}

// Recent conversions are kept: texts that come back, alternate or crowd each
// other out still convert to themselves, however many there are.
TEST(QtText, TextsThatComeBackConvertAsTheFirstTime) {
    // Twenty distinct texts plus one long text, more than any small set of remembered conversions
    // could hold.
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) texts.push_back("状態" + std::to_string(i) + "です");
    texts.push_back(std::string(300, '\x82') + "\xA0");  // long, and ending in a complete pair
    for (int round = 0; round < 3; ++round) {
        // The stride grows each round: round 0 visits all 21 texts, round 1 visits 0, 2, …, 20 and
        // round 2 visits 0, 3, …, 18, so the order in which texts return changes.
        for (std::size_t i = 0; i < texts.size(); i += 1 + static_cast<std::size_t>(round)) {
            SCOPED_TRACE(i);
            const std::u16string wide = plat::SjisToUtf16(texts[i]);
            EXPECT_EQ(plat::gui::ToQ(texts[i]), QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())));
            // A fixed short text converted between every pair of others makes texts alternate.
            EXPECT_EQ(plat::gui::ToQ("終了"), QString::fromUtf16(u"終了"));
        }
    }
}

TEST(Dialog, DoModalReturnsTheCodeOfEachWayOut) {
    struct Case {
        const char* name;
        std::function<void(Probe&)> act;
        int expected;
    };
    const std::vector<Case> cases = {
        {"OK button", [](Probe& d) { d.Item<QAbstractButton>(IDOK)->click(); }, IDOK},
        {"Esc", [](Probe& d) { QTest::keyClick(d.Widget(), Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](Probe& d) { d.Widget()->close(); }, IDCANCEL},
        {"Enter without default button", [](Probe& d) { QTest::keyClick(d.Widget(), Qt::Key_Return); }, IDOK},
        {"EndDialog code", [](Probe& d) { d.EndDialog(42); }, 42},
    };
    // Esc and the close box give IDCANCEL, Enter with no default button gives IDOK, and EndDialog
    // passes its own code through; every way out must destroy the dialog exactly once.
    for (const Case& c : cases) {
        Probe dlg(SmallTemplate());
        const int code = RunModal(dlg, [&] {
            // A failed ASSERT leaves only this lambda and skips the action; RunModal then ends the
            // run with -2, so the case fails on the code check.
            ASSERT_TRUE(dlg.Widget() && dlg.Widget()->isVisible()) << c.name;
            c.act(dlg);
        });
        EXPECT_EQ(code, c.expected) << c.name;
        EXPECT_FALSE(dlg.IsCreated()) << c.name;
        EXPECT_EQ(dlg.destroys, 1) << c.name;
    }
}

TEST(Dialog, EndDialogDuringInitNeverShowsTheDialog) {
    Probe dlg(SmallTemplate());
    dlg.init = [](Probe& d) { d.EndDialog(-1); };
    // EndDialog inside OnInitDialog ends the run before the first show; inits stays 1, so init is
    // not entered again.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_EQ(dlg.shows, 0);
}

TEST(Dialog, CloseBoxCanBeRefusedByOnClose) {
    // OnClose is overridden without calling Dialog::OnClose, and the visibility check below shows
    // that the close box then leaves the dialog up.
    struct Stubborn : Probe {
        using Probe::Probe;
        int closes = 0;
        void OnClose() override { ++closes; }
    } dlg(SmallTemplate());
    const int code = RunModal(dlg, [&] {
        dlg.Widget()->close();
        EXPECT_TRUE(dlg.Widget()->isVisible());
        dlg.EndDialog(3);
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(dlg.closes, 1);
}

TEST(Dialog, FirstShowComesOncePerWindow) {
    Probe host(SmallTemplate());
    Probe page(SmallTemplate());
    // The page is created inside host's modal loop, where host's widget exists to parent it.
    Soon([&] {
        ASSERT_TRUE(page.CreateChild(&host));
        EXPECT_EQ(page.shows, 0);
        page.ShowWindow(true);
        page.ShowWindow(false);
        page.ShowWindow(true);
        // Showing, hiding and showing again still counts one first show.
        EXPECT_EQ(page.shows, 1);
        EXPECT_EQ(page.inits, 1);
        EXPECT_FALSE(page.Widget()->isWindow()) << "a page lies inside its host";
        EXPECT_EQ(page.Widget()->window(), host.Widget());
        host.EndDialog(IDOK);
    });
    EXPECT_EQ(host.DoModal(), IDOK);
    EXPECT_EQ(host.shows, 1);
}

TEST(Dialog, EnterPressesTheDefaultButtonAndF1AsksForTheFocusedControl) {
    DialogTemplate t = SmallTemplate();
    // kDefault makes 1023 the button Enter presses; unlike the Enter case in the DoModal test, the
    // dialog stays open.
    t.controls.push_back({1023, ControlKind::PushButton, "検索(&F)", 10, 80, 40, 14, kDefault});
    Probe dlg(t);
    int searches = 0;
    dlg.Bind(1023, BN_CLICKED, [&] { ++searches; });
    RunModal(dlg, [&] {
        QTest::keyClick(dlg.Widget(), Qt::Key_Return);
        EXPECT_EQ(searches, 1);
        EXPECT_TRUE(dlg.Widget()->isVisible());
        // F1 reports the id of the focused control, here the edit.
        dlg.GetDlgItem(1000)->setFocus();
        QTest::keyClick(dlg.Widget(), Qt::Key_F1);
        EXPECT_EQ(dlg.helpId, 1000);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Dialog, ControlsArePlacedInDialogUnitsOfTheDialogFont) {
    Probe dlg(SmallTemplate());
    RunModal(dlg, [&] {
        // Horizontal units are a quarter of the base width and vertical ones an eighth of the base
        // height; with a base of 8 by 16, x 10 maps to 20 pixels and height 12 maps to 24, within
        // a tolerance of one pixel for rounding.
        const QSize base = DialogBaseUnits(dlg.Font());
        const QRect edit = dlg.GetDlgItem(1000)->geometry();
        EXPECT_NEAR(edit.x(), 10 * base.width() / 4.0, 1);
        EXPECT_NEAR(edit.width(), 100 * base.width() / 4.0, 1);
        EXPECT_NEAR(edit.height(), 12 * base.height() / 8.0, 1);
        EXPECT_NEAR(dlg.Widget()->width(), 200 * base.width() / 4.0, 1);
        EXPECT_EQ(dlg.GetWindowText(), "テスト");
        EXPECT_EQ(dlg.GetDlgItemText(1005), "ラベル");
        dlg.EndDialog(IDOK);
    });
}

TEST(Dialog, EditLimitsCountShiftJisBytes) {
    struct Case {
        std::size_t limit;
        const char* typed;  // UTF-8
        const char* kept;   // Shift_JIS
    };
    const std::vector<Case> cases = {
        {5, "a\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86", "aあい"},  // 1 + 2 + 2 bytes fit, the third kana not
        {4, "a\xE3\x81\x82\xE3\x81\x84", "aあ"},                 // a double-byte character is never split
        {3, "abcd", "abc"},
        {6, "\xEF\xBD\xB1\xEF\xBD\xB2", "ｱｲ"},                 // half-width katakana take one byte each
    };
    // The limit is set before typing, and GetText returns Shift_JIS, so kept is compared as bytes.
    for (const Case& c : cases) {
        Probe dlg(SmallTemplate());
        RunModal(dlg, [&] {
            auto* edit = dlg.Item<Edit>(1000);
            edit->SetLimitText(c.limit);
            edit->setFocus();
            TypeText(edit, QString::fromUtf8(c.typed));
            EXPECT_EQ(edit->GetText(), c.kept) << c.typed;
            dlg.EndDialog(IDOK);
        });
    }
}

TEST(Dialog, PastingPastTheLimitKeepsWhatFitsAndDigitsOnlyRefusesLetters) {
    Probe dlg(SmallTemplate());
    RunModal(dlg, [&] {
        auto* edit = dlg.Item<Edit>(1000);
        edit->SetText("ab");
        edit->SetLimitText(6);
        edit->setCursorPosition(2);
        // "ab" uses 2 of the 6 bytes, leaving 4, which is room for two double-byte characters, so
        // the second pair is dropped whole.
        edit->insert(plat::gui::ToQ("漢字漢字"));
        EXPECT_EQ(edit->GetText(), "ab漢字");
        edit->SetText("");
        edit->SetDigitsOnly(true);
        // With digits only on, the typed 'a' is refused and the digits on either side are kept.
        QTest::keyClicks(edit, "1a2");
        EXPECT_EQ(edit->GetText(), "12");
        // A text set longer than the limit (and not all digits) can still be
        // shortened one character at a time, but not lengthened.
        edit->SetText("80:8080");
        // The cursor goes to the end of the 7-byte text, which is over the limit of 6.
        edit->setCursorPosition(7);
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->GetText(), "80:808");
        // After the backspace the text is 6 bytes, at the limit, so the digit 9 is refused because
        // of the limit, not because of its kind.
        QTest::keyClicks(edit, "9");
        EXPECT_EQ(edit->GetText(), "80:808");
        dlg.EndDialog(IDOK);
    });
}

// A limit restricts what the user types or pastes, never what the program
// put there: the text reads back whole, and typing cannot make it longer.
TEST(Dialog, TextSetByTheProgramPassesTheLimitWhole) {
    struct Case {
        std::size_t limit;
        bool digits;
        std::string text;  // Shift_JIS
    };
    const std::vector<Case> cases = {
        {5, false, "abcdefgh"},
        {8, true, "123456789"},
        {512, false, "http://example.jp/" + std::string(607, 'u')},
        {4, false, "漢字漢字漢"},
        {5, true, "80:8080"},
    };
    // Every case sets a text over its limit: 9 digits against 8, 10 bytes of kanji against 4, and
    // a colon with digits only on.
    for (const Case& c : cases) {
        Probe dlg(SmallTemplate());
        RunModal(dlg, [&] {
            auto* edit = dlg.Item<Edit>(1000);
            edit->SetLimitText(c.limit);
            edit->SetDigitsOnly(c.digits);
            edit->SetText("1");  // a short text before, as a dialog's first record
            edit->SetText(c.text);
            EXPECT_EQ(edit->GetText(), c.text);
            // SetControlText is a second way for the program to set text, and it also passes the
            // limit.
            SetControlText(edit, c.text + "9");
            EXPECT_EQ(edit->GetText(), c.text + "9");
            edit->setFocus();
            // end(false) moves the cursor to the end without selecting, so a typed 7 would append
            // rather than replace.
            edit->end(false);
            QTest::keyClicks(edit, "7");
            EXPECT_EQ(edit->GetText(), c.text + "9");
            dlg.EndDialog(IDOK);
        });
    }
}

TEST(Dialog, TextSetByTheProgramShowsFromItsStart) {
    Probe dlg(SmallTemplate());
    RunModal(dlg, [&] {
        auto* edit = dlg.Item<Edit>(1000);
        const std::string url = "http://www.example.jp/" + std::string(200, 'a') + "/index.html";
        edit->SetText(url);
        // Both ways of setting text leave the cursor at 0, so a text wider than the edit shows its
        // start.
        EXPECT_EQ(edit->cursorPosition(), 0);
        SetControlText(edit, url + "?q=1");
        EXPECT_EQ(edit->cursorPosition(), 0);
        EXPECT_EQ(edit->GetText(), url + "?q=1");
        dlg.EndDialog(IDOK);
    });
}

TEST(Dialog, ButtonsNotifyOnUserClicksOnly) {
    Probe dlg(SmallTemplate());
    RunModal(dlg, [&] {
        auto* automatic = dlg.Item<CheckBox>(1001);
        auto* plain = dlg.Item<CheckBox>(1002);
        auto* radio = dlg.Item<RadioButton>(1003);
        // Program calls to SetCheck produce no notifications; only the clicks below count.
        automatic->SetCheck(true);
        radio->SetCheck(true);
        EXPECT_TRUE(dlg.notes.empty());
        automatic->SetCheck(false);
        Click(automatic);
        Click(plain);
        radio->SetCheck(false);
        Click(radio);
        Click(radio);
        // Four clicks give four notes. The size is asserted first so the checks below never index
        // a shorter vector.
        ASSERT_EQ(dlg.notes.size(), 4u);
        EXPECT_EQ(dlg.notes[0].id, 1001);
        EXPECT_EQ(dlg.notes[0].code, BN_CLICKED);
        EXPECT_TRUE(automatic->GetCheck());
        // The kPlain box sends its note but does not change its own check state.
        EXPECT_FALSE(plain->GetCheck());  // its dialog decides
        EXPECT_TRUE(radio->GetCheck());   // a second click does not uncheck
        dlg.EndDialog(IDOK);
    });
}

TEST(Dialog, DropDownListSignalsOpeningAndUserSelection) {
    Probe dlg(SmallTemplate());
    RunModal(dlg, [&] {
        auto* combo = dlg.Item<ComboBox>(1004);
        // Adding items and SetCurSel from the program send no notes.
        combo->AddString(" 01：全部");
        combo->AddString(" 02：未登録");
        combo->SetCurSel(0);
        EXPECT_TRUE(dlg.notes.empty());
        EXPECT_EQ(combo->GetLBText(1), " 02：未登録");
        combo->showPopup();
        combo->hidePopup();
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        // Exactly two notes: opening the popup gives CBN_DROPDOWN, closing it gives nothing, and
        // Down on the focused, closed combo moves from item 0 to 1.
        ASSERT_EQ(dlg.notes.size(), 2u);
        EXPECT_EQ(dlg.notes[0].code, CBN_DROPDOWN);
        EXPECT_EQ(dlg.notes[1].code, CBN_SELCHANGE);
        EXPECT_EQ(combo->GetCurSel(), 1);
        dlg.EndDialog(IDOK);
    });
}

// A dialog's widget can go with its parent's: a page inside a host that
// closed, or a modal dialog whose owner window went while it ran. The dialog
// must then let go of its widget and controls instead of keeping pointers to
// freed widgets.
TEST(Dialog, ForgetsItsWidgetWhenItsParentsWidgetGoes) {
    {
        Probe host(SmallTemplate());
        Probe page(SmallTemplate());
        Soon([&] {
            // The page's widget is created inside host's widget, so it goes when host's widget
            // goes.
            ASSERT_TRUE(page.CreateChild(&host));
            page.ShowWindow(true);
            ASSERT_TRUE(page.SetTimer(7, 60000));
            host.EndDialog(IDOK);
        });
        EXPECT_EQ(host.DoModal(), IDOK);
        // Runs any deletions posted with deleteLater, so the checks below see the widgets actually
        // freed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(page.IsCreated());
        EXPECT_FALSE(IsWindow(page.GetId()));
        EXPECT_FALSE(page.KillTimer(7)) << "the page's timers went with its window";
        EXPECT_EQ(page.GetDlgItem(1000), nullptr);
        EXPECT_EQ(page.GetDlgItemText(1005), "");
        EXPECT_FALSE(page.IsVisible());
        // These calls come after the widget is gone and must only return, touching no freed
        // controls.
        page.SetDlgItemText(1005, "x");
        page.DestroyWindow();
    }
    {
        Window frame;
        ASSERT_TRUE(frame.CreateFrame("frame", 200, 100));
        Probe dlg(SmallTemplate(), &frame);
        // Deleting the owner's widget while the dialog is up ends DoModal with IDCANCEL, as if
        // closed by the close box.
        Soon([&] { delete frame.Widget(); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_FALSE(dlg.IsCreated());
        EXPECT_FALSE(IsWindow(dlg.GetId()));
        EXPECT_EQ(dlg.GetDlgItem(1000), nullptr);
        // EndDialog on a dialog that has already ended and lost its widget must do nothing
        // harmful.
        dlg.EndDialog(IDOK);
    }
}

// A message box or the password dialog is a child of the modal dialog below
// it; when that dialog's widget goes while it is up, it goes with it: closed
// without a button.
TEST(Dialog, BoxOverADialogWhoseWidgetGoesCountsAsClosed) {
    struct Case {
        const char* name;
        std::function<int()> show;
        int expected;
    };
    const std::vector<Case> cases = {
        {"message box", [] { return ShowQtMessageBox("本文", "題", MB_YESNO); }, IDNO},
        {"password",
         [] {
             std::string user, password;
             return ShowHttpPasswordDialog({"http://www.example.jp/", "www.example.jp", "領域"}, &user, &password) ? IDOK : IDCANCEL;
         },
         IDCANCEL},
    };
    for (const Case& c : cases) {
        Probe dlg(SmallTemplate());
        int answer = 0;
        // The outer callback runs in dlg's modal loop and opens the box; the inner one runs in the
        // box's own loop, where the box is the active modal widget.
        Soon([&] {
            Soon([&] {
                QWidget* box = QApplication::activeModalWidget();
                ASSERT_TRUE(box && box != dlg.Widget()) << c.name;
                EXPECT_EQ(box->parentWidget(), dlg.Widget()) << c.name;
                // Deleting the dialog's widget takes the box with it, so c.show returns and then
                // DoModal returns too.
                delete dlg.Widget();
            });
            answer = c.show();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.name;
        EXPECT_EQ(answer, c.expected) << c.name;
    }
}

TEST(Dialog, MissingTemplateFailsDoModal) {
    // A Probe from an empty template is only constructed; DoModal on a Dialog built from a bare id
    // returns -1.
    Probe dlg(DialogTemplate{});
    Dialog unknown(424242u);
    EXPECT_EQ(unknown.DoModal(), -1);
}

}  // namespace

namespace {

TEST(Dialog, CheckBoxesPaintTheBrushOfTheirColourSource) {
    struct PageColour : ColorSource {
        Brush brush{0xD0DEDE};
        // CtlColor sets the background to the brush's colour and returns the brush for the control
        // to paint with.
        const Brush* CtlColor(ControlDC& dc) override {
            dc.SetBkColor(brush.color);
            return &brush;
        }
    } colour;
    Probe dlg(SmallTemplate());
    RunModal(dlg, [&] {
        auto* box = dlg.Item<CheckBox>(1001);
        box->SetColorSource(&colour);
        const QImage shot = box->grab().toImage();
        // The pixel two pixels in from the right edge, halfway down, lies away from the indicator
        // and the text, so it shows the brush alone.
        EXPECT_EQ(FromQColor(shot.pixelColor(shot.width() - 2, shot.height() / 2)), 0xD0DEDEu);
        // The source is detached before the run ends, so the box keeps no pointer to it
        // afterwards.
        box->SetColorSource(nullptr);
        dlg.EndDialog(IDOK);
    });
}

}  // namespace
