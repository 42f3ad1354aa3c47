#include <gtest/gtest.h>

#include <QTimer>
#include <functional>

#include "FolderChooser.h"
#include "Log.h"
#include "platform/files.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/qt_text.h"
#include "support/TestSupport.h"

using namespace plat::gui;

namespace {

DialogTemplate FolderTemplate(bool withField) {
    DialogTemplate t;
    t.id = withField ? 7001 : 7002;
    t.cx = 200;
    t.cy = 60;
    if (withField) t.controls = {{IDC_FOLDER_EDIT, ControlKind::Edit, "", 5, 5, 150, 14, 0}};
    return t;
}

// Runs fn inside a shown dialog of the given kind.
void InDialog(bool withField, const std::function<void(Dialog&)>& fn) {
    Dialog dialog(FolderTemplate(withField));
    QTimer::singleShot(0, [&] {
        fn(dialog);
        dialog.EndDialog(IDOK);
    });
    dialog.DoModal();
}

struct Browser {
    bool ok;
    QString chosen;
    FolderRequest seen;
    Browser(bool ok, QString chosen) : ok(ok), chosen(std::move(chosen)) {
        SetFolderHook([this](const FolderRequest& request, QString* out) {
            seen = request;
            *out = this->chosen;
            return this->ok;
        });
    }
    ~Browser() { SetFolderHook(nullptr); }
};

TEST(FolderChooser, BrowseCommandOnAPageWithoutTheFolderField) {
    struct Case {
        const char* name;
        bool ok;
        QString chosen;
        BOOL result;
        std::string buffer;
        bool logged;
    };
    const QString longPath = QStringLiteral("/") + QString(300, QLatin1Char('d'));
    const std::vector<Case> cases = {
        {"chosen", true, QString::fromUtf8("/home/\xE5\x88\xA9\xE7\x94\xA8/out"), TRUE, "/home/利用/out", false},
        {"cancelled", false, QString(), FALSE, "", false},
        {"too long", true, longPath, FALSE, "", true},
        {"no Shift_JIS", true, QString::fromUtf8("/tmp/\xF0\x9F\x98\x80"), FALSE, "", true},
    };
    for (const Case& c : cases) {
        vtltest::WorkingFolder folder;
        std::strcpy(GetFolderBuffer(), "/previous");
        Browser browser(c.ok, c.chosen);
        InDialog(false, [&](Dialog& page) {
            EXPECT_EQ(FolderDlgOnCommand(&page, ID_FOLDER_BROWSE), c.result) << c.name;
        });
        EXPECT_EQ(browser.seen.title, "フォルダを選択してください。");
        EXPECT_EQ(browser.seen.initialFolder, "") << c.name;  // no field: no preselection
        EXPECT_EQ(std::string(GetFolderBuffer()), c.buffer) << c.name;
        const std::string log =
            plat::PathExists(GetLogFileName()) ? vtltest::ReadFileBytes(GetLogFileName()) : std::string();
        EXPECT_EQ(log.find("BrowseFolder") != std::string::npos, c.logged) << c.name;
    }
}

TEST(FolderChooser, FolderFieldIsReadBrowsedFromAndWrittenBack) {
    Browser browser(true, QString::fromUtf8("/srv/\xE5\x87\xBA\xE5\x8A\x9B"));
    InDialog(true, [&](Dialog& dialog) {
        std::strcpy(GetFolderBuffer(), "/from/buffer");
        EXPECT_EQ(FolderDlgOnInit(&dialog), TRUE);
        EXPECT_EQ(dialog.GetDlgItemText(IDC_FOLDER_EDIT), "/from/buffer");
        dialog.SetDlgItemText(IDC_FOLDER_EDIT, "/tmp/前回");
        EXPECT_EQ(FolderDlgOnCommand(&dialog, ID_FOLDER_BROWSE), TRUE);
        EXPECT_EQ(browser.seen.initialFolder, "/tmp/前回");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_FOLDER_EDIT), "/srv/出力");

        // A cancelled browse empties the buffer; the field keeps its text.
        browser.ok = false;
        EXPECT_EQ(FolderDlgOnCommand(&dialog, ID_FOLDER_BROWSE), FALSE);
        EXPECT_EQ(std::string(GetFolderBuffer()), "");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_FOLDER_EDIT), "/srv/出力");

        // OK takes the field into the buffer, cut to 259 bytes at a character.
        std::string longField = "/" + std::string(257, 'a') + "漢";  // 260 bytes
        dialog.SetDlgItemText(IDC_FOLDER_EDIT, longField);
        EXPECT_EQ(FolderDlgOnCommand(&dialog, IDOK), TRUE);
        EXPECT_EQ(std::string(GetFolderBuffer()), longField.substr(0, 258));
        EXPECT_EQ(FolderDlgOnCommand(&dialog, IDCANCEL), TRUE);
        EXPECT_EQ(FolderDlgOnCommand(&dialog, 1234), FALSE);
    });
}

}  // namespace
