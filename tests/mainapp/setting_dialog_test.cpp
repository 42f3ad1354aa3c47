// The settings dialog: its tree of pages, apply and close, help, the discard
// question, and the pages' common rules (only user changes mark a page).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include "platform/gui/qt_text.h"
#include <cstdlib>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "DlgBPropertyPage.h"
#include "DlgCollectPages.h"
#include "DlgListPages.h"
#include "DlgProxy.h"
#include "DlgSetting.h"
#include "FavoritesSetup.h"
#include "URLDB.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/message_box.h"
#include "support/QtTestApp.h"
#include "support/TestSupport.h"

namespace {

using plat::gui::MessageBoxRecorder;

class SettingDialog : public ::testing::Test {
protected:
    void SetUp() override {
        plat::gui::SetHelpHandler([this](DWORD data, UINT) { helps.push_back(data); });
    }
    void TearDown() override { plat::gui::SetHelpHandler(nullptr); }

    // Runs the dialog; the steps run one after the other inside it, and the
    // dialog is ended afterwards when they did not end it.
    int Run(DlgSetting& dialog, std::vector<std::function<void()>> steps) {
        dialog.SetObjects(&setup, &db, nullptr);
        QTimer::singleShot(0, [&dialog, steps] {
            for (const auto& step : steps) {
                if (dialog.HasEnded()) break;
                step();
                plat::gui::DispatchPendingMessages();
            }
            if (!dialog.HasEnded()) dialog.EndDialog(-2);
        });
        return dialog.DoModal();
    }
    static void Click(plat::gui::Dialog& dialog, int id) { dialog.Item<QAbstractButton>(id)->click(); }
    static std::vector<bool> Visible() {
        std::vector<bool> shown;
        for (int i = 0; i < DlgSetting::PAGE_COUNT; ++i) shown.push_back(DlgSetting::GetPage(i)->IsVisible());
        return shown;
    }
    static std::vector<bool> Only(int index) {
        std::vector<bool> shown(DlgSetting::PAGE_COUNT, false);
        shown[static_cast<std::size_t>(index)] = true;
        return shown;
    }

    vtltest::WorkingFolder dir;
    FavoritesSetup setup;
    URLDB db{0, 0, 10};
    MessageBoxRecorder boxes;
    std::vector<DWORD> helps;
};

TEST_F(SettingDialog, OnePageAtATimeFollowsTheTreeAndTheHelpFollowsThePage) {
    DlgSetting dialog;
    std::vector<std::vector<bool>> seen;
    Run(dialog, {
                    [&] {
                        seen.push_back(Visible());
                        EXPECT_EQ(dialog.GetCurrentIDD(), 1301u);
                        auto* tree = dialog.Item<plat::gui::TreeCtrl>(DlgSetting::IDC_TREE);
                        ASSERT_EQ(tree->topLevelItemCount(), 12);
                        for (int i = 0; i < 12; ++i) EXPECT_EQ(tree->GetItemText(i), DlgSetting::GetPageLabel(i));
                        ASSERT_TRUE(tree->SelectByData(7));
                    },
                    [&] {
                        seen.push_back(Visible());
                        EXPECT_EQ(dialog.GetCurrentIDD(), 1322u);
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
    EXPECT_EQ(helps, (std::vector<DWORD>{0x20000 + 1322, 0x20000 + 1313}));
    for (int i = 0; i < DlgSetting::PAGE_COUNT; ++i) EXPECT_EQ(DlgSetting::GetPage(i), nullptr);
}

}  // namespace

namespace {

std::string Utf8(const QWidget* control) { return plat::gui::ToQ(plat::gui::GetControlText(control)).toStdString(); }

std::string Page(int index) { return plat::gui::ToQ(DlgSetting::GetPageLabel(index)).toStdString(); }

// Every text of every page fits its control (Japanese text cut off at the
// right is the fault no other test sees), and no two controls of a page
// overlap unless one is a group box framing it. With VTL_PICTURE_DIR set the
// dialog is saved there with each page shown, to be looked at.
TEST_F(SettingDialog, EveryPageShowsItsTextsWholeAndNoControlsOverlap) {
    setup.SetUrlRefWebPage("http://www.example.jp/");
    setup.SetFavorites(0, "ニュース", "http://news.example.jp/");
    setup.SetGenre(1, "仕事", TRUE);
    DlgSetting dialog;
    Run(dialog, {[&] {
        const char* pictures = std::getenv("VTL_PICTURE_DIR");
        for (int i = 0; i < DlgSetting::PAGE_COUNT; ++i) {
            dialog.SendMessage(WM_SETTING_SHOWPAGE, DlgSetting::GetPageIDD(i), 0);
            DlgBPropertyPage* page = DlgSetting::GetPage(i);
            ASSERT_TRUE(page->IsVisible());
            const QRect area = page->Widget()->rect();
            std::vector<QWidget*> controls;
            for (QWidget* w : page->Widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (w->isHidden()) continue;
                EXPECT_TRUE(area.contains(w->geometry())) << Page(i) << " outside the page";
                if (auto* button = dynamic_cast<QPushButton*>(w)) {
                    // A push button's size hint is the style's minimum; its text must fit.
                    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 6, button->width())
                        << Page(i) << ": " << Utf8(w);
                } else if (dynamic_cast<QAbstractButton*>(w) || dynamic_cast<QLabel*>(w)) {
                    // A label that wraps needs its lines' height; one that does not, its width.
                    if (w->hasHeightForWidth()) {
                        EXPECT_LE(w->heightForWidth(w->width()), w->height()) << Page(i) << ": " << Utf8(w);
                    } else {
                        EXPECT_LE(w->sizeHint().width(), w->width()) << Page(i) << ": " << Utf8(w);
                    }
                    EXPECT_LE(w->minimumSizeHint().height(), w->height())
                        << Page(i) << ": " << Utf8(w);
                }
                if (!dynamic_cast<QGroupBox*>(w)) controls.push_back(w);
            }
            for (std::size_t a = 0; a < controls.size(); ++a) {
                for (std::size_t b = a + 1; b < controls.size(); ++b) {
                    EXPECT_FALSE(controls[a]->geometry().intersects(controls[b]->geometry()))
                        << Page(i) << ": " << Utf8(controls[a]) << " / "
                        << Utf8(controls[b]);
                }
            }
            if (pictures) {
                dialog.Widget()->grab().save(QString::fromUtf8(pictures) + QString("/setting_%1.png").arg(i + 1, 2, 10, QChar('0')));
            }
        }
    }});
}

}  // namespace
