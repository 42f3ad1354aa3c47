// The settings dialog: its tree of pages, apply and close, help, the discard
// question, and the pages' common rules (only user changes mark a page).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "DlgCollectPages.h"
#include "DlgListPages.h"
#include "DlgProxy.h"
#include "SettingFixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/qt_text.h"
#include "support/QtTestApp.h"

namespace {

using vtltest::SettingDialog;

// The first step finds the dialog opened on page 1301, with 12 tree items labelled in page order,
// and selects the item with data 7. The second step finds only page 7 shown (IDD 1322), asks for
// help and selects data 11. The third step finds only page 11 shown and asks for help again. After
// the dialog ends, no page is registered any more.
TEST_F(SettingDialog, OnePageAtATimeFollowsTheTreeAndTheHelpFollowsThePage) {
    DlgSetting dialog;
    std::vector<std::vector<bool>> seen;
    Run(dialog, {
                    [&] {
                        seen.push_back(Visible());
                        EXPECT_EQ(dialog.GetCurrentIDD(), 1301u);
                        auto* tree = dialog.Item<plat::gui::TreeCtrl>(DlgSetting::IDC_TREE);
                        ASSERT_EQ(tree->topLevelItemCount(), 12);
                        // Tree item i carries the label of page i, so a tree position and a page
                        // index name the same page.
                        for (int i = 0; i < 12; ++i) EXPECT_EQ(tree->GetItemText(i), DlgSetting::GetPageLabel(i));
                        // Selecting by item data switches the page before the next step runs, so
                        // the second step sees page 7.
                        ASSERT_TRUE(tree->SelectByData(7));
                    },
                    [&] {
                        seen.push_back(Visible());
                        EXPECT_EQ(dialog.GetCurrentIDD(), 1322u);
                        // The help topic recorded is 0x20000 plus the shown page's IDD, which
                        // gives 0x20000 + 1322 here.
                        Click(dialog, DlgSetting::IDC_HELP);
                        dialog.Item<plat::gui::TreeCtrl>(DlgSetting::IDC_TREE)->SelectByData(11);
                    },
                    [&] {
                        seen.push_back(Visible());
                        Click(dialog, DlgSetting::IDC_HELP);
                    },
                });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], Only(0));
    EXPECT_EQ(seen[1], Only(7));
    EXPECT_EQ(seen[2], Only(11));
    // For page 11, the second entry, 0x20000 + 1313, shows that its IDD is 1313.
    EXPECT_EQ(helps, (std::vector<DWORD>{0x20000 + 1322, 0x20000 + 1313}));
    // Each page pointer is cleared when the dialog closes, so nothing outlives it.
    for (int i = 0; i < DlgSetting::PAGE_COUNT; ++i) EXPECT_EQ(DlgSetting::GetPage(i), nullptr);
}

}  // namespace

namespace {

// Converts a control's text through QString to UTF-8, so Japanese texts print readably in failure
// messages.
std::string Utf8(const QWidget* control) { return plat::gui::ToQ(plat::gui::GetControlText(control)).toStdString(); }

std::string PageName(int index) { return plat::gui::ToQ(DlgSetting::GetPageLabel(index)).toStdString(); }

// Every text of every page fits its control (Japanese text cut off at the
// right is the fault no other test sees), and no two controls of a page
// overlap unless one is a group box framing it. With VTL_PICTURE_DIR set the
// dialog is saved there with each page shown, to be looked at.
TEST_F(SettingDialog, EveryPageShowsItsTextsWholeAndNoControlsOverlap) {
    // These values fill the pages with real texts, some of them Japanese, so the fit checks below
    // measure text that is actually shown.
    setup.SetUrlRefWebPage("http://www.example.jp/");
    setup.SetFavorites(0, "ニュース", "http://news.example.jp/");
    setup.SetGenre(1, "仕事", TRUE);
    DlgSetting dialog;
    Run(dialog, {[&] {
        const char* pictures = std::getenv("VTL_PICTURE_DIR");
        for (int i = 0; i < DlgSetting::PAGE_COUNT; ++i) {
            // The page is shown by its IDD, one page after another, and GetPage(i) must then
            // report it visible.
            dialog.SendMessage(WM_SETTING_SHOWPAGE, DlgSetting::GetPageIDD(i), 0);
            DlgBPropertyPage* page = DlgSetting::GetPage(i);
            ASSERT_TRUE(page->IsVisible());
            const QRect area = page->Widget()->rect();
            std::vector<QWidget*> controls;
            // Only direct children of the page are checked, and hidden controls are skipped.
            for (QWidget* w : page->Widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (w->isHidden()) continue;
                // A child's geometry is in the page's coordinates, like rect(), so containment
                // means the control lies within the page.
                EXPECT_TRUE(area.contains(w->geometry())) << PageName(i) << " outside the page";
                // A push button needs its text width plus 6 pixels: text that is 60 pixels wide
                // needs a button at least 66 pixels wide.
                if (auto* button = dynamic_cast<QPushButton*>(w)) {
                    // A push button's size hint is the style's minimum; its text must fit.
                    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 6, button->width())
                        << PageName(i) << ": " << Utf8(w);
                } else if (dynamic_cast<QAbstractButton*>(w) || dynamic_cast<QLabel*>(w)) {
                    // A label that wraps needs its lines' height; one that does not, its width.
                    if (w->hasHeightForWidth()) {
                        EXPECT_LE(w->heightForWidth(w->width()), w->height()) << PageName(i) << ": " << Utf8(w);
                    } else {
                        EXPECT_LE(w->sizeHint().width(), w->width()) << PageName(i) << ": " << Utf8(w);
                    }
                    // Whatever the width rule, the control must also be at least as tall as its
                    // minimum size hint.
                    EXPECT_LE(w->minimumSizeHint().height(), w->height())
                        << PageName(i) << ": " << Utf8(w);
                }
                // Group boxes are left out of the overlap list because they frame the controls
                // inside them.
                if (!dynamic_cast<QGroupBox*>(w)) controls.push_back(w);
            }
            // Each unordered pair is compared once (b > a), so n controls give n(n-1)/2 checks.
            for (std::size_t a = 0; a < controls.size(); ++a) {
                for (std::size_t b = a + 1; b < controls.size(); ++b) {
                    EXPECT_FALSE(controls[a]->geometry().intersects(controls[b]->geometry()))
                        << PageName(i) << ": " << Utf8(controls[a]) << " / "
                        << Utf8(controls[b]);
                }
            }
            if (pictures) {
                // Files are named setting_01.png to setting_12.png: i+1 padded to two digits.
                dialog.Widget()->grab().save(QString::fromUtf8(pictures) + QString("/setting_%1.png").arg(i + 1, 2, 10, QChar('0')));
            }
        }
    }});
}

}  // namespace

namespace {

using plat::gui::ComboBox;
using plat::gui::TreeCtrl;

// The tree shows data 6 while OK stores the pages in index order. Page 0 is stored, page 1 refuses
// because its IP is empty, and page 2 is never asked. The dialog stays open and shows the refusing
// page, but the tree selection stays at 6.
TEST_F(SettingDialog, ApplyStoresThePagesBeforeARefusalShowsTheRefusingPageAndStaysOpen) {
    // Each starting value is the opposite of what the clicks below set, so a stored page shows up
    // as a changed value.
    setup.SetAutoCollect(FALSE);
    setup.SetUseProxy(FALSE);
    setup.SetProxyIP("");
    setup.SetCollectionType(TRUE);
    DlgSetting dialog;
    std::vector<bool> shown;
    LPARAM treeSelection = -1;
    Run(dialog, {[&] {
                     dialog.Item<TreeCtrl>(DlgSetting::IDC_TREE)->SelectByData(6);
                     Click(*Page<DlgAutoCollect>(0), DlgAutoCollect::IDC_AUTOCOLLECT);
                     Click(*Page<DlgProxy>(1), DlgProxy::IDC_USE_PROXY);
                     Click(*Page<DlgUrlCollect>(2), DlgUrlCollect::IDC_CONDITIONAL);
                     Click(dialog, IDOK);
                 },
                 [&] {
                     shown = Visible();
                     treeSelection = dialog.Item<TreeCtrl>(DlgSetting::IDC_TREE)->GetSelectedData();
                     // 1321 is the proxy page's IDD: the refusing page became the current page.
                     EXPECT_EQ(dialog.GetCurrentIDD(), 1321u);
                 }});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"IPアドレスが空白です。"});
    EXPECT_EQ(helps, std::vector<DWORD>{0x20529});  // checking the proxy box opens its topic
    EXPECT_EQ(shown, Only(1));
    EXPECT_EQ(treeSelection, 6);
    EXPECT_TRUE(setup.GetAutoCollect());      // page 1 of the tree, before the refusal
    EXPECT_FALSE(setup.GetUseProxy());        // the refusing page
    EXPECT_TRUE(setup.GetCollectionType());   // after it: not asked
}

// Each case checks the dialog's result, the message boxes shown, and whether page 4's column click
// was stored. The column is stored unless the user agrees to discard after page 1 refuses.
TEST_F(SettingDialog, CloseStoresAndClosesOrAsksBeforeDiscarding) {
    struct Case {
        const char* name;
        bool refuse;
        int answer;  // to "変更された内容を破棄しますか？"
        int result;
        bool columnStored;
    };
    const Case cases[] = {
        {"nothing refused", false, 0, IDCANCEL, true},
        {"refused, discard", true, IDYES, IDCANCEL, false},
        {"refused, keep open", true, IDNO, -2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers are used in order: OK for the refusal box, then the case's answer to the discard
        // question.
        plat::gui::MessageBoxRecorder recorder;
        if (c.refuse) {
            recorder.Answer(IDOK);
            recorder.Answer(c.answer);
        }
        setup.SetUseProxy(FALSE);
        // An empty IP with the proxy box checked makes page 1 refuse.
        setup.SetProxyIP(c.refuse ? "" : "proxy.example.jp");
        // Column 1 starts FALSE, so a stored click reads TRUE afterwards.
        setup.SetCollectionItem(1, FALSE);
        DlgSetting dialog;
        std::vector<bool> shown;
        const int result = Run(dialog, {[&] {
                                            Click(*Page<DlgProxy>(1), DlgProxy::IDC_USE_PROXY);
                                            // Stores itself when destroyed, unless discarded.
                                            Click(*Page<DlgURLListPop>(4), DlgURLListPop::kColumnIds[1]);
                                            Click(dialog, IDCANCEL);
                                        },
                                        [&] { shown = Visible(); }});
        EXPECT_EQ(result, c.result);
        std::vector<std::string> texts;
        // Text and caption are joined as text|caption so one comparison checks both.
        for (const auto& e : recorder.Entries()) texts.push_back(e.text + "|" + e.caption);
        if (c.refuse) {
            EXPECT_EQ(texts, (std::vector<std::string>{"IPアドレスが空白です。|Vantelo",
                                                       "変更された内容を破棄しますか？|変更確認"}));
        } else {
            EXPECT_TRUE(texts.empty());
        }
        if (c.answer == IDNO) EXPECT_EQ(shown, Only(1));
        // For "refused, keep open", columnStored is false but the answer is IDNO, so TRUE is
        // expected: only IDYES discards page 4's store.
        EXPECT_EQ(setup.GetCollectionItem(1) != FALSE, c.columnStored || c.answer == IDNO);
    }
}

// Page 5 cannot be made because NewPage returns nullptr for index 5; every other index is built as
// usual.
class RefusingSetting : public DlgSetting {
protected:
    DlgBPropertyPage* NewPage(int index) override { return index == 5 ? nullptr : DlgSetting::NewPage(index); }
};

// One failed page ends the dialog with -1 and shows a single error box. Any pages already made are
// unregistered again.
TEST_F(SettingDialog, APageThatCannotBeMadeEndsTheDialogWithMinusOne) {
    RefusingSetting dialog;
    EXPECT_EQ(Run(dialog, {}), -1);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text, "子ダイアログが作成出来ませんでした。");
    EXPECT_EQ(boxes.Entries()[0].caption, "子ダイアログ作成エラー");
    EXPECT_TRUE(dialog.IsCreateFailed());
    for (int i = 0; i < DlgSetting::PAGE_COUNT; ++i) EXPECT_EQ(DlgSetting::GetPage(i), nullptr);
}

// Loading marks no page; the user's changes do, a drop-down list's also when
// the keyboard changes it without opening the list.
TEST_F(SettingDialog, OnlyTheUsersChangesMarkAPage) {
    setup.SetProxyIP("proxy.example.jp");
    setup.SetUseProxy(TRUE);
    setup.SetAutoCollect(TRUE);
    setup.SetCycleHour(3);
    setup.SetUrlRefWebPage("http://www.example.jp/");
    std::vector<bool> afterLoad;
    struct Probe {
        const char* name;
        int page;
        std::function<void(DlgBPropertyPage&)> act;
    };
    const std::vector<Probe> probes = {
        {"hour by keyboard", 0,
         [](DlgBPropertyPage& p) { QTest::keyClick(p.Item<ComboBox>(DlgAutoCollect::IDC_HOUR), Qt::Key_Down); }},
        {"list opened", 6,
         [](DlgBPropertyPage& p) {
             // Opening and closing the list without choosing anything still counts as a user
             // change here.
             auto* list = p.Item<ComboBox>(DlgEnv01::IDC_PAGE_SIZE);
             list->showPopup();
             list->hidePopup();
         }},
        {"typed into an edit", 1,
         [](DlgBPropertyPage& p) { QTest::keyClicks(p.Item<plat::gui::Edit>(DlgProxy::IDC_BYPASS), "a"); }},
    };
    std::vector<bool> afterAct;
    Run([&](DlgSetting&) {
        // Every page reports its modified state right after loading, before any probe acts.
        for (int i = 0; i < DlgSetting::PAGE_COUNT; ++i) afterLoad.push_back(DlgSetting::GetPage(i)->IsModified());
        for (const Probe& probe : probes) {
            // afterAct follows the order of the probes, each read from the page that its probe
            // touched.
            probe.act(*DlgSetting::GetPage(probe.page));
            afterAct.push_back(DlgSetting::GetPage(probe.page)->IsModified());
        }
    });
    EXPECT_EQ(afterLoad, std::vector<bool>(DlgSetting::PAGE_COUNT, false));
    EXPECT_EQ(afterAct, std::vector<bool>(probes.size(), true));
    // The hour was 3, and Key_Down moved it to 4 without OK being pressed.
    EXPECT_EQ(setup.GetCycleHour(), 4);  // the keyboard's choice is not lost: the page stores it as it goes
}

// The proxy page (IDD 1321) hides and returns TRUE when HidePage gets 1301, but HidePage(1321)
// returns FALSE and it stays visible. ShowPage(0) returns TRUE, while ShowPage(1301) returns
// FALSE.
TEST_F(SettingDialog, PageBaseShowHideApplyAndAPageWithoutSettings) {
    Run([&](DlgSetting&) {
        DlgBPropertyPage* proxy = DlgSetting::GetPage(1);
        EXPECT_TRUE(proxy->HidePage(1301));
        EXPECT_FALSE(proxy->IsVisible());
        EXPECT_TRUE(proxy->ShowPage(0));
        EXPECT_TRUE(proxy->IsVisible());
        EXPECT_FALSE(proxy->HidePage(1321));
        EXPECT_TRUE(proxy->IsVisible());
        EXPECT_FALSE(proxy->ShowPage(1301));
        // A refusal: OnApply still says TRUE, the sheet's leave says FALSE.
        setup.SetProxyIP("");
        Click(*proxy, DlgProxy::IDC_USE_PROXY);
        // The address is cleared after the box is checked, so the page holds an empty address when
        // it is applied.
        plat::gui::SetControlText(proxy->GetDlgItem(DlgProxy::IDC_ADDRESS), "");
        EXPECT_TRUE(proxy->OnApply());
        EXPECT_FALSE(proxy->OnKillActive());
    });
    // A page that was never placed in a dialog, marked modified, still returns true from SaveData.
    DlgProxy orphan;
    orphan.SetModified(TRUE);
    EXPECT_TRUE(orphan.SaveData());
}

}  // namespace
