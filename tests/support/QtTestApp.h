// One QApplication for a whole GUI test program, made before the first test
// (include this header in exactly one source file of the program). Tests run
// with QT_QPA_PLATFORM=offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/gui/window.h"

namespace vtltest {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "vtl-gui-tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        plat::gui::InitializeGui();
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

inline ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace vtltest
