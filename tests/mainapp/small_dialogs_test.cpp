/*
 * Drives small modal dialogs without a user. RunDialog queues the test's action on a zero-delay
 * timer, which fires once DoModal's event loop runs, then ends the dialog with -5 if the action
 * left it open; a result of -5 therefore means the dialog stayed up. FileDialogScript installs a
 * hook that answers every file dialog with a fixed result and path, records how the dialog was set
 * up, and removes the hook when it goes out of scope. The tests check what each button or close
 * path returns, the choice and file name DlgSelURLOut keeps, its folder check, and that
 * DlgListSearch keeps text as typed.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "DlgListSearch.h"
#include "DlgSelURLOut.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/controls.h"
#include "platform/gui/message_box.h"
#include "support/TestSupport.h"

namespace {

using plat::gui::FileDialog;
using plat::gui::MessageBoxRecorder;

template <class D>
int RunDialog(D& dialog, const std::function<void()>& act) {
    // The lambda captures by reference. This works because DoModal blocks until the dialog ends,
    // so both dialog and act outlive the timer.
    QTimer::singleShot(0, [&] {
        act();
        // -5 is neither IDOK nor IDCANCEL, so a case can tell a dialog that stayed open from one
        // that closed.
        if (!dialog.HasEnded()) dialog.EndDialog(-5);
    });
    return dialog.DoModal();
}

struct FileDialogScript {
    explicit FileDialogScript(int result, std::string chosen = std::string()) {
        // seen gathers the initial file of every call, in order. extension, flags and open keep
        // only the last call's values.
        FileDialog::SetHook([this, result, chosen](FileDialog& dialog, std::string* out) {
            seen.push_back(dialog.InitialFile());
            extension = dialog.DefaultExtension();
            flags = dialog.Flags();
            open = dialog.IsOpenDialog();
            // The chosen path is written only on OK, so a cancel leaves the dialog's field alone.
            if (result == IDOK) *out = chosen;
            return result;
        });
    }
    ~FileDialogScript() { FileDialog::SetHook(nullptr); }
    std::vector<std::string> seen;
    std::string extension;
    DWORD flags = 0;
    bool open = true;
};

TEST(DlgSelURLOut, OkTable) {
    vtltest::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(DlgSelURLOut&)> act;
        int result;
        int choice;
        std::string fileName;
        bool folderMessage;
    };
    const std::string inDir = dir.file("list.html");
    const std::string nowhere = dir.file("missing/list.html");
    // Choice 0 is the browser and 1 is the file. Only a path whose folder is missing is refused,
    // keeping the dialog open with one message; a bare name and an empty name both pass.
    const std::vector<Case> cases = {
        {"show", [](DlgSelURLOut& d) { d.Item<QAbstractButton>(IDOK)->click(); }, IDOK, 0, "", false},
        {"save into an existing folder",
         [&](DlgSelURLOut& d) {
             d.Item<QAbstractButton>(DlgSelURLOut::IDC_RADIO_FILE)->click();
             d.SetDlgItemText(DlgSelURLOut::IDC_EDIT_FILENAME, inDir);
             d.Item<QAbstractButton>(IDOK)->click();
         },
         IDOK, 1, inDir, false},
        {"bare name means the current folder",
         [](DlgSelURLOut& d) {
             d.Item<QAbstractButton>(DlgSelURLOut::IDC_RADIO_FILE)->click();
             d.SetDlgItemText(DlgSelURLOut::IDC_EDIT_FILENAME, "list.html");
             d.Item<QAbstractButton>(IDOK)->click();
         },
         IDOK, 1, "list.html", false},
        {"empty name passes here (the write fails later)",
         [](DlgSelURLOut& d) {
             d.Item<QAbstractButton>(DlgSelURLOut::IDC_RADIO_FILE)->click();
             d.Item<QAbstractButton>(IDOK)->click();
         },
         IDOK, 1, "", false},
        {"missing folder keeps the dialog open",
         [&](DlgSelURLOut& d) {
             d.Item<QAbstractButton>(DlgSelURLOut::IDC_RADIO_FILE)->click();
             d.SetDlgItemText(DlgSelURLOut::IDC_EDIT_FILENAME, nowhere);
             d.Item<QAbstractButton>(IDOK)->click();
             EXPECT_FALSE(d.HasEnded());
         },
         -5, 1, nowhere, true},
        {"close", [](DlgSelURLOut& d) { d.Item<QAbstractButton>(IDCANCEL)->click(); }, IDCANCEL, 0, "", false},
    };
    for (const Case& c : cases) {
        MessageBoxRecorder boxes;
        DlgSelURLOut dialog;
        const int result = RunDialog(dialog, [&] { c.act(dialog); });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(dialog.GetChoice(), c.choice) << c.name;
        EXPECT_EQ(dialog.GetFileName(), c.fileName) << c.name;
        ASSERT_EQ(boxes.Count(), c.folderMessage ? 1u : 0u) << c.name;
        if (c.folderMessage) {
            EXPECT_EQ(boxes.Entries()[0].text, "フォルダがありません。");
            EXPECT_EQ(boxes.Entries()[0].caption, "出力ファイル名指定エラー");
        }
    }
}

TEST(DlgSelURLOut, RadioButtonsSwitchTheOkButtonAndTheFileField) {
    DlgSelURLOut dialog;
    RunDialog(dialog, [&] {
        EXPECT_EQ(dialog.GetDlgItemText(IDOK), "表示");
        EXPECT_FALSE(dialog.GetDlgItem(DlgSelURLOut::IDC_EDIT_FILENAME)->isEnabled());
        EXPECT_TRUE(dialog.IsDlgButtonChecked(DlgSelURLOut::IDC_RADIO_BROWSER));
        dialog.Item<QAbstractButton>(DlgSelURLOut::IDC_RADIO_FILE)->click();
        EXPECT_EQ(dialog.GetDlgItemText(IDOK), "保存");
        EXPECT_TRUE(dialog.GetDlgItem(DlgSelURLOut::IDC_EDIT_FILENAME)->isEnabled());
        EXPECT_FALSE(dialog.IsDlgButtonChecked(DlgSelURLOut::IDC_RADIO_BROWSER));
        EXPECT_TRUE(dialog.GetDlgItem(DlgSelURLOut::IDC_BTN_BROWSE)->isEnabled());
        dialog.Item<QAbstractButton>(DlgSelURLOut::IDC_RADIO_BROWSER)->click();
        EXPECT_EQ(dialog.GetDlgItemText(IDOK), "表示");
        EXPECT_FALSE(dialog.IsDlgButtonChecked(DlgSelURLOut::IDC_RADIO_FILE));
    });
}

TEST(DlgSelURLOut, ChoosingAFileSwitchesToSaving) {
    vtltest::TempDir dir;
    const std::string chosen = dir.file("一覧.html");
    {
        FileDialogScript script(IDCANCEL);
        DlgSelURLOut dialog;
        RunDialog(dialog, [&] { dialog.Item<QAbstractButton>(DlgSelURLOut::IDC_BTN_BROWSE)->click(); });
        EXPECT_EQ(dialog.GetChoice(), 0) << "a cancelled choice changes nothing";
        EXPECT_EQ(script.seen.size(), 1u);
    }
    FileDialogScript script(IDOK, chosen);
    DlgSelURLOut dialog;
    const int result = RunDialog(dialog, [&] {
        dialog.Item<QAbstractButton>(DlgSelURLOut::IDC_BTN_BROWSE)->click();
        EXPECT_EQ(dialog.GetDlgItemText(DlgSelURLOut::IDC_EDIT_FILENAME), chosen);
        EXPECT_EQ(dialog.GetDlgItemText(IDOK), "保存");
        dialog.Item<QAbstractButton>(DlgSelURLOut::IDC_BTN_BROWSE)->click();  // starts from the last choice
        dialog.Item<QAbstractButton>(IDOK)->click();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.GetChoice(), 1);
    EXPECT_EQ(dialog.GetFileName(), chosen);
    // The first browse starts from an empty name and the second from the path chosen before. The
    // dialog is a save dialog that asks before overwriting.
    EXPECT_EQ(script.seen, (std::vector<std::string>{"", chosen}));
    EXPECT_FALSE(script.open);
    EXPECT_EQ(script.extension, "*.html");
    EXPECT_EQ(script.flags, static_cast<DWORD>(plat::gui::OFN_HIDEREADONLY | plat::gui::OFN_OVERWRITEPROMPT));
}

TEST(DlgListSearch, TakesTheTextAsTypedAndPlaysItsClip) {
    struct Case {
        std::string typed;
        bool close;
        int result;
        // Text is kept with its spaces, and an empty text is accepted. Closing the window returns
        // IDCANCEL and drops what was typed.
        std::string text;
    } cases[] = {
        {" www ", false, IDOK, " www "},
        {"", false, IDOK, ""},
        {"検索", true, IDCANCEL, ""},
    };
    for (const Case& c : cases) {
        DlgListSearch dialog;
        const int result = RunDialog(dialog, [&] {
            auto* clip = dialog.Item<plat::gui::Animation>(DlgListSearch::IDC_ANIMATE);
            ASSERT_TRUE(clip);
            EXPECT_TRUE(clip->IsPlaying());
            EXPECT_EQ(dialog.Item<plat::gui::Edit>(DlgListSearch::IDC_EDIT_TEXT)->GetLimitText(), 64u);
            dialog.SetDlgItemText(DlgListSearch::IDC_EDIT_TEXT, c.typed);
            if (c.close) {
                dialog.Widget()->close();
            } else {
                dialog.Item<QAbstractButton>(DlgListSearch::IDC_BTN_FIND)->click();
            }
        });
        EXPECT_EQ(result, c.result) << c.typed;
        EXPECT_EQ(dialog.GetText(), c.text) << c.typed;
    }
}

}  // namespace
