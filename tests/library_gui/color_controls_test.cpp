#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <functional>

#include "ColorControls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/qt_text.h"
#include "support/QtTestApp.h"

using namespace plat::gui;

namespace {

TEST(SharedBrushes, TenColoursByExactValueOnly) {
    const COLORREF shared[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                               0xFF00FF, 0xFFFFFF, 0x000000, 0x808080, 0xC0C0C0};
    for (COLORREF c : shared) {
        const Brush* brush = GetSharedBrush(c);
        ASSERT_NE(brush, nullptr) << std::hex << c;
        EXPECT_EQ(brush->color, c);
        EXPECT_EQ(GetSharedBrush(c), brush);  // one brush per colour, always the same
    }
    EXPECT_EQ(GetSharedBrush(0xFFFFFE), nullptr);
    EXPECT_EQ(GetSharedBrush(0xD0DEDE), nullptr);
}

TEST(ColorStatic, OwnColourWinsOverHighlightWhichWinsOverWhite) {
    struct Case {
        bool setColour;
        COLORREF colour;
        bool highlight;
        COLORREF painted;
        bool sharedBrush;
    };
    const std::vector<Case> cases = {
        {false, 0, false, 0xFFFFFF, true},
        {false, 0, true, 0xFFFF00, true},
        {true, 0xD0DEDE, true, 0xD0DEDE, false},
        {true, 0xD0DEDE, false, 0xD0DEDE, false},
        {true, 0xFFFF00, false, 0xFFFF00, true},  // looks like the highlight
        {true, 0xFFFFFF, true, 0xFFFFFF, true},   // a white label never shows the highlight
    };
    for (const Case& c : cases) {
        CColorStatic label;
        if (c.setColour) label.SetBkColor(c.colour);
        label.SetHighlight(c.highlight);
        ControlDC dc;
        const Brush* brush = label.CtlColor(dc);
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(brush->color, c.painted);
        EXPECT_EQ(dc.GetBkColor(), c.painted);
        EXPECT_EQ(brush == GetSharedBrush(c.painted), c.sharedBrush);
    }
}

TEST(ColorControls, OwnBrushesComeAndGoWithTheColour) {
    CColorStatic label;
    label.SetBkColor(0x808080);
    EXPECT_EQ(label.GetBrush(), GetSharedBrush(0x808080));
    label.SetBkColor(0x123456);
    const Brush* own = label.GetBrush();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(GetSharedBrush(0x123456), nullptr);
    EXPECT_EQ(own->color, 0x123456u);
    label.SetBkColor(0x654321);  // the first own brush is freed (the leak checker sees it)
    EXPECT_EQ(label.GetBrush()->color, 0x654321u);
    label.SetBkColor(0xFFFFFF);
    EXPECT_EQ(label.GetBrush(), GetSharedBrush(0xFFFFFF));
    EXPECT_EQ(label.GetBkColor(), 0xFFFFFFu);

    CColorEdit edit;
    ControlDC dc;
    const Brush* stock = edit.CtlColor(dc);
    EXPECT_EQ(stock->color, 0xFFFFFFu);
    EXPECT_FALSE(dc.HasBkColor());  // the edit leaves the colours alone
    edit.SetBkColor(0xD0DEDE);
    EXPECT_EQ(edit.CtlColor(dc)->color, 0xD0DEDEu);
    edit.SetBkColor(0x00FF00);
    EXPECT_EQ(edit.CtlColor(dc), GetSharedBrush(0x00FF00));
}

DialogTemplate StepsTemplate() {
    DialogTemplate t;
    t.id = 1303;
    t.font = "ＭＳ Ｐゴシック";
    t.pointSize = 9;
    t.cx = 200;
    t.cy = 120;
    t.controls = {
        {1197, ControlKind::Label, " １．I.E.から取込", 5, 5, 90, 14, 0},
        {1198, ControlKind::Label, " ２．他から取込", 5, 25, 90, 14, 0},
        {1199, ControlKind::Label, "", 5, 45, 90, 14, kSunken},
        {1162, ControlKind::Edit, "", 5, 65, 120, 14, kReadOnly},
        {1163, ControlKind::Edit, "", 5, 85, 120, 14, kReadOnly},
    };
    return t;
}

// The colour of a pixel near the right edge of a control (away from its text).
COLORREF Sample(QWidget* w) {
    const QImage image = w->grab().toImage();
    return FromQColor(image.pixelColor(image.width() - 6, image.height() / 2));
}

TEST(ColorControls, RenderedLabelsAndEditsShowTheirColours) {
    Dialog dialog(StepsTemplate());
    QTimer::singleShot(0, [&] {
        CColorStatic step1, step2, sample;
        CColorEdit folder;
        ASSERT_TRUE(step1.SubclassDlgItem(1197, &dialog));
        ASSERT_TRUE(step2.SubclassDlgItem(1198, &dialog));
        ASSERT_TRUE(sample.SubclassDlgItem(1199, &dialog));
        ASSERT_TRUE(folder.SubclassDlgItem(1162, &dialog));
        CColorStatic missing;
        EXPECT_FALSE(missing.SubclassDlgItem(4242, &dialog));
        step1.SetHighlight(TRUE);
        sample.SetBkColor(0x0000FF);  // red in the lowest byte
        EXPECT_EQ(Sample(step1.GetControl()), 0xFFFF00u);
        EXPECT_EQ(Sample(step2.GetControl()), 0xFFFFFFu);
        EXPECT_EQ(Sample(sample.GetControl()), 0x0000FFu);
        EXPECT_EQ(ToQColor(0x0000FF), QColor(255, 0, 0));
        // A read-only colour edit is white; a plain read-only edit is not.
        EXPECT_EQ(Sample(folder.GetControl()), 0xFFFFFFu);
        EXPECT_NE(Sample(dialog.GetDlgItem(1163)), 0xFFFFFFu);
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST(ColorControls, AGroupBoxTakesTheColourInsideItsFrame) {
    DialogTemplate t = StepsTemplate();
    t.controls = {{1045, ControlKind::GroupBox, "抽出対象回数", 5, 5, 150, 60, 0},
                  {1046, ControlKind::GroupBox, "日時指定による抽出", 5, 70, 150, 40, 0}};
    Dialog dialog(t);
    QTimer::singleShot(0, [&] {
        CColorStatic counts;
        ASSERT_TRUE(counts.SubclassDlgItem(1045, &dialog));
        EXPECT_EQ(counts.GetControl(), nullptr);
        EXPECT_EQ(counts.GetGroupBox(), dialog.GetDlgItem(1045));
        counts.SetBkColor(0x00FF00);
        QWidget* box = dialog.GetDlgItem(1045);
        const QImage image = box->grab().toImage();
        EXPECT_EQ(FromQColor(image.pixelColor(image.width() / 2, image.height() / 2)), 0x00FF00u);
        // The title stays readable: its text is drawn over the colour.
        EXPECT_EQ(static_cast<GroupBox*>(box)->GetText(), "抽出対象回数");
        EXPECT_NE(FromQColor(dialog.GetDlgItem(1046)->grab().toImage().pixelColor(75, 30)), 0x00FF00u);
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

}  // namespace
