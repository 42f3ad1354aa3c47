#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/window_seams.h"

namespace {

TEST(WindowSeams, PostsReachTheHandlerFromAnyThreadAndFailWithoutOne) {
    EXPECT_FALSE(plat::PostToMainWindow(WM_USER + 1));
    std::mutex m;
    std::vector<UINT> seen;
    plat::SetMainWindowPostHandler([&](UINT msg, WPARAM, LPARAM) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(msg);
        return true;
    });
    std::thread t([] { EXPECT_TRUE(plat::PostToMainWindow(WM_QUERYENDSESSION, 0, 0)); });
    t.join();
    plat::SetMainWindowPostHandler(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], static_cast<UINT>(WM_QUERYENDSESSION));
}

TEST(WindowSeams, AppMessageBoxUsesTheProgramTitle) {
    std::string caption;
    plat::SetApplicationTitle("Vantelo");
    plat::SetMessageBoxHandler([&](const std::string&, const std::string& c, UINT style) {
        caption = c;
        return (style & MB_YESNO) ? IDNO : IDOK;
    });
    EXPECT_EQ(plat::AppMessageBox("text", MB_YESNO), IDNO);
    EXPECT_EQ(caption, "Vantelo");
    plat::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(plat::MessageBox("x", "y"), IDOK);
}

}  // namespace
