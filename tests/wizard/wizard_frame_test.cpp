/*
 * Tests the wizard's frame: which step label each page highlights, which buttons it offers, the
 * pixel colours of the labels and the page background, and the brush CColorButton returns for a
 * control's colour. Look turns the frame into a Frame value from inside a step that Wizard::Run
 * calls, so each snapshot sees the page that is up at that moment. The brush test works on a
 * CColorButton and a ControlDC alone, without a wizard.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "CColorButton.h"
#include "WizardTestSupport.h"
#include "platform/gui/controls.h"
#include "platform/gui/qt_text.h"
#include "support/QtTestApp.h"

namespace {

using plat::gui::ID_WIZBACK;
using plat::gui::ID_WIZFINISH;
using plat::gui::ID_WIZNEXT;
using wiztest::Machine;
using wiztest::Wizard;

// What the frame shows while a page is up.
struct Frame {
    // Template id of the shown page, which the test compares with the expected id of each page in
    // order.
    UINT page;
    std::vector<int> highlighted;  // step label ids
    std::string buttons;           // visible and enabled buttons, "B" "N" "F", then the Cancel text
    bool help;
};

Frame Look(Wizard& w, DlgBasePPage& page) {
    // Help visibility is read from the wizard's own IDHELP button, not from the page.
    Frame f{page.GetTemplateId(), {}, "", w.Button(plat::gui::IDHELP)->isVisible()};
    for (int i = 0; i < DlgBasePPage::kSteps; ++i) {
        // Only highlighted labels are recorded, by control id and in step order, so a page with
        // one current step yields a single id.
        if (page.StepLabel(i).GetHighlight()) f.highlighted.push_back(DlgBasePPage::StepLabelId(i));
    }
    // A button counts only when it is both visible and enabled; a hidden but enabled button, or a
    // shown but greyed one, is left out of the string.
    auto usable = [&](int id) { return w.Button(id)->isVisible() && w.Button(id)->isEnabled(); };
    if (usable(ID_WIZBACK)) f.buttons += "B";
    if (usable(ID_WIZNEXT)) f.buttons += "N";
    if (usable(ID_WIZFINISH)) f.buttons += "F";
    // Cancel's caption goes after a space so a change of caption is caught too; the last page, for
    // example, gives "F 閉じる".
    f.buttons += " " + plat::gui::FromQ(w.Button(IDCANCEL)->text());
    return f;
}

TEST(WizardFrame, EachPageHighlightsItsStepAndOffersItsButtons) {
    Machine m;
    Wizard w;
    // Answers are queued before Run because the boxes come up later, during the Next calls made
    // inside the steps.
    w.boxes.Answer(IDOK);   // page 01: no database
    w.boxes.Answer(IDYES);  // page 02: nothing loaded, go on
    w.boxes.Answer(IDYES);  // page 06: nothing written, go on
    std::vector<Frame> seen;
    std::vector<DlgBasePPage*> pages = {&w.p01, &w.p02, &w.p05, &w.p06, &w.p07, &w.p08};
    std::vector<std::function<void()>> steps;
    const char* names[] = {"01", "02", "05", "06", "07", "08"};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // i is captured by value; capturing it by reference would leave every step reading the
        // loop's final value.
        steps.push_back([&, i] {
            seen.push_back(Look(w, *pages[i]));
            w.Shot(std::string("page") + names[i]);
            // The last page is not advanced; the extra step below presses Finish, and Run is then
            // expected to return that button's id.
            if (i + 1 < pages.size()) w.Next();
        });
    }
    steps.push_back([&] { w.Button(ID_WIZFINISH)->click(); });
    EXPECT_EQ(w.Run(steps), ID_WIZFINISH);

    const std::vector<Frame> expected = {
        {134, {1020}, "N キャンセル", false}, {135, {1021}, "N キャンセル", false},
        {138, {1024}, "N キャンセル", false}, {139, {1025}, "BN キャンセル", false},
        {140, {1026}, "N キャンセル", false}, {141, {1027}, "F 閉じる", false},
    };
    // ASSERT stops the test before indexing if a page was skipped or seen twice.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].page, expected[i].page);
        EXPECT_EQ(seen[i].highlighted, expected[i].highlighted) << seen[i].page;
        EXPECT_EQ(seen[i].buttons, expected[i].buttons) << seen[i].page;
        EXPECT_EQ(seen[i].help, expected[i].help) << seen[i].page;
    }
}

TEST(WizardFrame, StepLabelsPaintWhiteAndTheCurrentCyan) {
    Machine m;
    Wizard w;
    std::vector<unsigned> labels;
    unsigned page = 0;
    w.Run({[&] {
        // The whole sheet is grabbed once, and each point is mapped into the sheet's coordinates
        // before it is sampled.
        const QImage picture = w.sheet.Widget()->grab().toImage();
        // A point inside each label, away from its text.
        for (int id : {1020, 1021, 1024, 1025, 1026, 1027}) {
            QWidget* label = w.p01.GetDlgItem(id);
            const QPoint p = label->mapTo(w.sheet.Widget(), QPoint(3, 3));
            // The mask drops the alpha byte that rgb() carries, leaving 0xRRGGBB.
            labels.push_back(picture.pixelColor(p).rgb() & 0xFFFFFF);
        }
        const QPoint below = w.p01.Widget()->mapTo(w.sheet.Widget(), QPoint(w.p01.Widget()->width() / 2,
                                                                          w.p01.Widget()->height() - 4));
        page = picture.pixelColor(below).rgb() & 0xFFFFFF;
    }});
    // The current step cyan, the others white (Qt's colours are 0xRRGGBB).
    EXPECT_EQ(labels, (std::vector<unsigned>{0x00FFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}));
    // The page colour 0xD0DEDE is red DE, green DE, blue D0.
    EXPECT_EQ(page, 0xDEDED0u);
}

TEST(WizardFrame, ColourButtonPaintsItsOwnColourElseWhite) {
    CColorButton button;
    ControlDC dc;
    // Before any SetBkColor the button hands back the shared white brush, the same pointer as
    // GetSharedBrush(0xFFFFFF).
    const Brush* white = button.CtlColor(dc);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->color, 0xFFFFFFu);
    EXPECT_EQ(white, GetSharedBrush(0xFFFFFF));
    button.SetBkColor(0xD0DEDE);
    ControlDC own;
    const Brush* brush = button.CtlColor(own);
    EXPECT_EQ(brush->color, 0xD0DEDEu);
    // CtlColor also sets the DC's background colour to the button's own colour.
    EXPECT_EQ(own.GetBkColor(), 0xD0DEDEu);
    button.SetBkColor(0x00FF00);  // a new own brush, also for a shared colour
    EXPECT_NE(button.GetBrush(), GetSharedBrush(0x00FF00));
    EXPECT_EQ(button.GetBrush()->color, 0x00FF00u);
}

}  // namespace
