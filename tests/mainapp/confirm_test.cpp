/*
 * Tests that DlgConfirm shows the caption and text given to SetMessage, and stays above other
 * windows. Show waits until the dialog is visible, then reads its title, its text item and its
 * stay-on-top flag. It then ends the dialog with IDOK, so DoModal returns and the test can check
 * what was read. Without SetMessage, both strings come back empty.
 */
#include "DlgConfirm.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <string>

#include "MainAppTestUtil.h"

namespace {

// Runs the notice, reads what it shows and closes it.
struct Shown {
    std::string caption, text;
    bool topmost = false;
};

Shown Show(DlgConfirm& dialog) {
    Shown shown;
    vtltest::When([&] { return dialog.IsVisible(); },
                  [&] {
                      shown.caption = dialog.GetWindowText();
                      shown.text = dialog.GetDlgItemText(DlgConfirm::IDC_CONFIRM_TEXT);
                      shown.topmost = dialog.Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                      dialog.EndDialog(IDOK);
                  });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    return shown;
}

TEST(DlgConfirm, ShowsTheStoredCaptionAndTextAboveOtherWindows) {
    DlgConfirm dialog;
    // Only the caption and the text are read back; the third argument is not checked by these
    // tests.
    dialog.SetMessage("URL情報の保存", "URL情報の保存が終了しました。", "使わない");
    const Shown shown = Show(dialog);
    EXPECT_EQ(shown.caption, "URL情報の保存");
    EXPECT_EQ(shown.text, "URL情報の保存が終了しました。");
    EXPECT_TRUE(shown.topmost);
}

TEST(DlgConfirm, WithoutAMessageTheTitleIsEmpty) {
    DlgConfirm dialog;
    const Shown shown = Show(dialog);
    EXPECT_EQ(shown.caption, "");
    EXPECT_EQ(shown.text, "");
}

}  // namespace
