/*
 * Drives CTrayWnd with tray notifications posted to its own queue and checks that each gesture
 * yields exactly one virtual call. A left down/up pair becomes a click only after the double-click
 * time passes, a double-click sequence becomes a double click alone, a right-button up becomes a
 * right click, and notifications for any icon id other than IDI_TRAY are ignored. ClickProbe
 * records the calls in order and shortens the double-click time so the waits stay brief.
 */
#include "TrayWnd.h"

#include <gtest/gtest.h>

#include <vector>

#include "MainAppTestUtil.h"
#include "VanteloIds.h"
#include "support/QtTestApp.h"

namespace {

// Overrides the three tray handlers to record their names. PostNcDestroy has an empty body, so the
// stack-allocated probe is left alone when DestroyWindow runs.
class ClickProbe : public CTrayWnd {
public:
    std::vector<std::string> calls;
    UINT doubleClickMs = 150;
    void OnTrayClick() override { calls.push_back("click"); }
    void OnTrayDblClick() override { calls.push_back("double"); }
    void OnTrayRButtonUp() override { calls.push_back("right"); }
    // Posts WM_TRAYNOTIFY with the icon id as wParam and the mouse message as lParam, the form the
    // tray delivers.
    void Note(UINT iconId, UINT mouse) { PostMessage(plat::gui::WM_TRAYNOTIFY, iconId, static_cast<LPARAM>(mouse)); }
    void PostNcDestroy() override {}

protected:
    // 150 ms instead of the system value keeps the test's waits short.
    UINT GetDoubleClickTime() const override { return doubleClickMs; }
};

TEST(TrayWnd, NotesBecomeOneCallEach) {
    struct Case {
        const char* name;
        UINT iconId;
        std::vector<UINT> notes;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"single click", IDI_TRAY, {WM_LBUTTONDOWN, WM_LBUTTONUP}, {"click"}},
        {"double click", IDI_TRAY, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}, {"double"}},
        {"right click", IDI_TRAY, {WM_RBUTTONUP}, {"right"}},
        {"another icon", 102, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP}, {}},
    };
    for (const Case& c : cases) {
        ClickProbe window;
        ASSERT_TRUE(window.Create());
        EXPECT_EQ(window.GetWindowText(), "Vantelo");
        for (UINT note : c.notes) window.Note(c.iconId, note);
        // Waiting only for the expected count lets a case with no calls pass at once. The later
        // check catches any extra or late call.
        EXPECT_TRUE(vtltest::RunUntil([&] { return window.calls.size() >= c.calls.size(); })) << c.name;
        // Past the double-click time: no call comes late.
        vtltest::Serve(static_cast<int>(window.doubleClickMs) * 2);
        EXPECT_EQ(window.calls, c.calls) << c.name;
        window.DestroyWindow();
    }
}

TEST(TrayWnd, SingleClickTimerStopsAfterItFired) {
    ClickProbe window;
    ASSERT_TRUE(window.Create());
    window.Note(IDI_TRAY, WM_LBUTTONDOWN);
    window.Note(IDI_TRAY, WM_LBUTTONUP);
    ASSERT_TRUE(vtltest::RunUntil([&] { return window.calls.size() == 1; }));
    // A killed timer reports FALSE when killed again.
    EXPECT_FALSE(window.KillTimer(IDT_TRAYCLICK));
    // A further 300 ms shows the timer does not fire again.
    vtltest::Serve(static_cast<int>(window.doubleClickMs) * 2);
    EXPECT_EQ(window.calls.size(), 1u);
    window.DestroyWindow();
}

}  // namespace
