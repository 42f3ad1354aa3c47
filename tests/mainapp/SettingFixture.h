// The settings dialog run inside a test: a temporary working folder, fresh
// settings and database, recorded message boxes and help requests.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "DlgBPropertyPage.h"
#include "DlgSetting.h"
#include "FavoritesSetup.h"
#include "URLDB.h"
#include "platform/gui/app.h"
#include "platform/gui/message_box.h"
#include "support/TestSupport.h"

namespace vtltest {

using plat::gui::MessageBoxRecorder;

class SettingDialog : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetApplicationTitle("Vantelo");
        plat::gui::SetHelpHandler([this](DWORD data, UINT) { helps.push_back(data); });
    }
    void TearDown() override { plat::gui::SetHelpHandler(nullptr); }

    // Runs the dialog; the steps run one after the other inside it (posted
    // messages delivered after each), and the dialog is ended afterwards
    // when they did not end it. Returns what DoModal returned.
    int Run(DlgSetting& dialog, std::vector<std::function<void()>> steps) {
        dialog.SetObjects(&setup, &db, nullptr);
        // A dialog that ends before its loop runs leaves the steps pending:
        // they must not reach it (or the next test) after it went.
        auto running = std::make_shared<bool>(true);
        QTimer::singleShot(0, [&dialog, steps, running] {
            if (!*running) return;
            for (const auto& step : steps) {
                if (dialog.HasEnded()) break;
                step();
                plat::gui::DispatchPendingMessages();
            }
            if (!dialog.HasEnded()) dialog.EndDialog(-2);
        });
        const int result = dialog.DoModal();
        *running = false;
        return result;
    }
    // Runs a fresh dialog with one step.
    int Run(std::function<void(DlgSetting&)> step) {
        DlgSetting dialog;
        return Run(dialog, {[&] { step(dialog); }});
    }
    template <class T>
    static T* Page(int index) {
        return dynamic_cast<T*>(DlgSetting::GetPage(index));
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
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& e : boxes.Entries()) texts.push_back(e.text);
        return texts;
    }

    WorkingFolder dir;
    FavoritesSetup setup;
    URLDB db{0, 0, 10};
    MessageBoxRecorder boxes;
    std::vector<DWORD> helps;
};

}  // namespace vtltest
