#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QCompleter>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QtTest/QTest>
#include <fstream>
#include <functional>

#include "platform/gui/common_dialogs.h"
#include "platform/codepage.h"
#include "platform/gui/message_box.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/gui/qt_text.h"
#include "support/TestSupport.h"

using namespace plat::gui;

namespace {

TEST(SaveFileSeam, LibraryCodeAsksThroughASaveFileDialog) {
    InstallSaveFileDialogHandler();
    std::string seen;
    FileDialog::SetHook([&](FileDialog& d, std::string* chosen) {
        seen = std::string(d.IsOpenDialog() ? "open" : "save") + "|" + d.DefaultExtension() + "|" + d.InitialFile() +
               "|" + std::to_string(d.Flags()) + "|" + std::to_string(d.Filters().size());
        *chosen = "/data/other.db";
        return IDOK;
    });
    std::string chosen;
    EXPECT_TRUE(plat::AskSaveFileName("*.db", "/work/urldb.db", "URLDB文書(*.DB)|*.DB|その他(*.*)|*.*||",
                                      OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, &chosen));
    EXPECT_EQ(chosen, "/data/other.db");
    EXPECT_EQ(seen, "save|*.db|/work/urldb.db|6|2");
    FileDialog::SetHook([](FileDialog&, std::string*) { return IDCANCEL; });
    chosen = "unchanged";
    EXPECT_FALSE(plat::AskSaveFileName("*.db", "/work/urldb.db", "", OFN_OVERWRITEPROMPT, &chosen));
    EXPECT_EQ(chosen, "unchanged");
    FileDialog::SetHook(nullptr);
    plat::SetSaveFileDialogHandler(nullptr);
    EXPECT_FALSE(plat::AskSaveFileName("*.db", "/work/urldb.db", "", 0, &chosen));  // no window side: Cancel
}

// While the program ends nobody is left to choose a name: a chooser that is
// up is cancelled, and a later one is not shown.
TEST(SaveFileSeam, TheEndOfTheProgramCancelsTheChooser) {
    InstallSaveFileDialogHandler();
    int shown = 0;
    FileDialog::SetHook([&](FileDialog&, std::string* chosen) {
        // The end comes while the first chooser is up; the hook then answers OK.
        if (++shown == 1) EndQuestions();
        *chosen = "/data/other.db";
        return IDOK;
    });
    std::string chosen = "unchanged";
    EXPECT_FALSE(plat::AskSaveFileName("*.db", "/work/urldb.db", "", 0, &chosen));
    EXPECT_FALSE(plat::AskSaveFileName("*.db", "/work/urldb.db", "", 0, &chosen));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(chosen, "unchanged");
    ResumeQuestions();
    EXPECT_TRUE(plat::AskSaveFileName("*.db", "/work/urldb.db", "", 0, &chosen));
    EXPECT_EQ(shown, 2);
    FileDialog::SetHook(nullptr);
    plat::SetSaveFileDialogHandler(nullptr);
}

TEST(FileFilter, FilterTextsBecomeEntriesAndQtFilters) {
    struct Case {
        const char* filter;
        std::vector<FileFilter> entries;
        QStringList qt;
    };
    const std::vector<Case> cases = {
        {"URLDB(*.db)|*.db|その他(*.*)|*.*||",
         {{"URLDB(*.db)", {"*.db"}}, {"その他(*.*)", {"*.*"}}},
         {"URLDB(*.db) (*.db)", plat::gui::ToQ("その他(*.*) (*)")}},
        {"JPG文書(*.jpg;*.jpeg)|*.jpg; *.jpeg|その他(*.*)|*.*||",
         {{"JPG文書(*.jpg;*.jpeg)", {"*.jpg", "*.jpeg"}}, {"その他(*.*)", {"*.*"}}},
         {plat::gui::ToQ("JPG文書(*.jpg;*.jpeg) (*.jpg *.jpeg)"), plat::gui::ToQ("その他(*.*) (*)")}},
        {"EXE(*.com;*.exe;*.bat)|*.com;*.exe;*.bat|", {{"EXE(*.com;*.exe;*.bat)", {"*.com", "*.exe", "*.bat"}}}, {}},
        {"|*.db||", {{"", {"*.db"}}}, {"*.db (*.db)"}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        const auto entries = ParseFileFilter(c.filter);
        ASSERT_EQ(entries.size(), c.entries.size()) << c.filter;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].description, c.entries[i].description) << c.filter;
            EXPECT_EQ(entries[i].patterns, c.entries[i].patterns) << c.filter;
            if (i < static_cast<std::size_t>(c.qt.size())) {
                EXPECT_EQ(ToQtNameFilter(entries[i]), c.qt[static_cast<int>(i)]);
            }
        }
    }
}

TEST(FileFilter, PatternsMatchWithoutCaseAndStarDotStarIsEveryFile) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const std::vector<Case> cases = {
        {"urldb.db", "*.db", true},       {"URLDB.DB", "*.db", true},       {"urldb_light.db", "*.DB", true},
        {"urldb.dbx", "*.db", false},     {"README", "*.*", true},          {"a.b.c", "*.*", true},
        {"お気に入り.db", "*.db", true},  {"表.db", "?.db", true},          {"表表.db", "?.db", false},
        {"picture.JPEG", "*.jpeg", true}, {"picture.jpg", "*.jpeg", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesFilePattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(FileFilter, DefaultExtensionsLoseTheirWildcard) {
    EXPECT_EQ(NormalizeDefaultExtension("*.db"), "db");
    EXPECT_EQ(NormalizeDefaultExtension(".html"), "html");
    EXPECT_EQ(NormalizeDefaultExtension("exe"), "exe");
    EXPECT_EQ(NormalizeDefaultExtension("*.*"), "");
}

TEST(FileDialog, HookSeesTheRequestAndGivesTheChoice) {
    FileDialog::SetHook([](FileDialog& d, std::string* chosen) {
        EXPECT_TRUE(d.IsOpenDialog());
        EXPECT_EQ(d.DefaultExtension(), "*.db");
        EXPECT_EQ(d.InitialFile(), "/work/urldb.db");
        EXPECT_EQ(d.Filters().size(), 2u);
        *chosen = "/home/利用者/urldb_light.db";
        return IDOK;
    });
    FileDialog dialog(true, "*.db", "/work/urldb.db", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                      "URLDB(*.db)|*.db|その他(*.*)|*.*||");
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), "/home/利用者/urldb_light.db");
    FileDialog::SetHook([](FileDialog&, std::string* chosen) {
        *chosen = "ignored";
        return IDCANCEL;
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), "");
    FileDialog::SetHook(nullptr);
}

TEST(CommonDialogs, RealDialogsEndFromOutsideWithTheGivenCode) {
    FileDialog file(false, "*.html", "", OFN_OVERWRITEPROMPT, "HTML文書(*.htm;*.html)|*.htm; *.html||");
    QTimer::singleShot(0, [&] { file.EndDialog(2); });
    EXPECT_EQ(file.DoModal(), 2);

    ColorDialog color(0xFFFF00);
    QTimer::singleShot(0, [&] { color.EndDialog(-1); });
    EXPECT_EQ(color.DoModal(), -1);
    EXPECT_EQ(color.GetColor(), 0xFFFF00u);
}

// The names the running file dialog lists in `folder` as choosable (Qt may
// show the names a filter leaves out greyed), once the listing has settled
// on `expected` or after a generous wait.
QSet<QString> ListedFiles(QFileDialog* dialog, const QString& folder, const QSet<QString>& expected) {
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!model) return {};
    QSet<QString> seen;
    const QDeadlineTimer deadline(60000);
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        seen.clear();
        const QModelIndex parent = model->index(folder);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (model->flags(index) & Qt::ItemIsEnabled) seen.insert(model->fileName(index));
        }
    } while (seen != expected && !deadline.hasExpired());
    return seen;
}

// "|" between the entries, Shift_JIS like the expectations.
std::string ComboTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return FromQ(texts.join(QLatin1Char('|')));
}

std::string Sorted(const QSet<QString>& names) {
    QStringList list(names.begin(), names.end());
    list.sort();
    return FromQ(list.join(QLatin1Char(' ')));
}

// The filter list shows the program's own texts, while the patterns still
// match without case; switching filters in a save dialog keeps the typed
// name's extension as the pattern spells it.
TEST(FileDialog, FilterListShowsTheProgramsTextsAndMatchesWithoutCase) {
    vtltest::TempDir dir;
    const QString folder = ToQ(dir.path());
    for (const char* name : {"A.DB", "b.db", "c.txt"}) std::ofstream(dir.file(name)) << "x";
    for (const bool open : {true, false}) {
        FileDialog file(open, "db", dir.file("urldb.db"), OFN_OVERWRITEPROMPT, "URLDB(*.db)|*.db|その他(*.*)|*.*||");
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_TRUE(combo);
            EXPECT_EQ(ComboTexts(combo), "URLDB(*.db)|その他(*.*)");
            const QSet<QString> dbFiles = {QStringLiteral("A.DB"), QStringLiteral("b.db")};
            EXPECT_EQ(Sorted(ListedFiles(dialog, folder.chopped(1), dbFiles)), "A.DB b.db") << (open ? "open" : "save");
            const QSet<QString> everyFile = {QStringLiteral("A.DB"), QStringLiteral("b.db"), QStringLiteral("c.txt")};
            combo->setCurrentIndex(1);
            combo->activated(1);
            EXPECT_EQ(Sorted(ListedFiles(dialog, folder.chopped(1), everyFile)), "A.DB b.db c.txt")
                << (open ? "open" : "save");
            if (!open) {
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_TRUE(name);
                name->setText(QStringLiteral("urldb.db"));
                combo->setCurrentIndex(0);
                combo->activated(0);
                EXPECT_EQ(FromQ(name->text()), "urldb.db");
            }
            dialog->reject();
        });
        EXPECT_EQ(file.DoModal(), IDCANCEL);
    }
}

bool HasJapanese(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x3040) return true;
    }
    return false;
}

// Qt's own dialogs speak Japanese when Qt's translation is installed.
TEST(CommonDialogs, QtDialogsAreJapaneseWithQtsTranslation) {
    const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm");
    if (!QFile::exists(qm)) {
        GTEST_SKIP() << "Qt's Japanese translation is not installed: " << qm.toStdString();
    }
    FileDialog file(true, "db", "", OFN_HIDEREADONLY, "URLDB(*.db)|*.db||");
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        for (const char* label : {"fileNameLabel", "fileTypeLabel", "lookInLabel"}) {
            auto* widget = dialog->findChild<QLabel*>(QString::fromLatin1(label));
            ASSERT_TRUE(widget) << label;
            EXPECT_TRUE(HasJapanese(widget->text())) << label << ": " << widget->text().toStdString();
        }
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        ASSERT_FALSE(buttons->buttons().isEmpty());
        for (QAbstractButton* button : buttons->buttons()) {
            EXPECT_TRUE(HasJapanese(button->text())) << button->text().toStdString();
        }
        dialog->reject();
    });
    EXPECT_EQ(file.DoModal(), IDCANCEL);

    ColorDialog color(0xFFFF00);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        ASSERT_TRUE(buttons->button(QDialogButtonBox::Cancel));
        EXPECT_TRUE(HasJapanese(buttons->button(QDialogButtonBox::Cancel)->text()));  // "OK" stays "OK"
        QStringList english;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->text().contains(QStringLiteral("&Basic colors"))) english << label->text();
        }
        EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char(',')).toStdString();
        dialog->reject();
    });
    EXPECT_EQ(color.DoModal(), IDCANCEL);
}

std::vector<std::string> g_diagLines;
void CaptureDiag(unsigned, const std::string& line) { g_diagLines.push_back(line); }

// The log is Shift_JIS: a chosen name it cannot hold is refused, and the
// line that says so must not carry the name's UTF-8 bytes.
TEST(FileDialog, ANameShiftJisCannotHoldIsRefusedAndLoggedInShiftJis) {
    vtltest::TempDir dir;
    const QString folder = ToQ(dir.path());
    std::ofstream(QString(folder + QString::fromUtf8("caf\xC3\xA9.db")).toUtf8().constData()) << "x";
    FileDialog file(true, "db", "", OFN_HIDEREADONLY, "URLDB(*.db)|*.db||");
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->setDirectory(folder);
        dialog->selectFile(folder + QString::fromUtf8("caf\xC3\xA9.db"));
        static_cast<QDialog*>(dialog)->accept();
    });
    g_diagLines.clear();
    plat::SetDiagSink(&CaptureDiag);
    const int result = file.DoModal();
    plat::SetDiagSink(nullptr);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(file.GetPathName(), "");
    ASSERT_EQ(g_diagLines.size(), 1u);
    EXPECT_NE(g_diagLines[0].find("caf?.db"), std::string::npos) << g_diagLines[0];
    EXPECT_EQ(g_diagLines[0].find("\xC3\xA9"), std::string::npos) << g_diagLines[0];
}

TEST(CommonDialogs, ColorDialogStartsAtTheInitialColourAndGivesItsChoice) {
    // The Qt dialog: accept it as it opened, with the initial colour.
    ColorDialog color(RGB(0x12, 0x34, 0x56));
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->accept();
    });
    EXPECT_EQ(color.DoModal(), IDOK);
    EXPECT_EQ(color.GetColor(), RGB(0x12, 0x34, 0x56));
}

// A common dialog is a child of its owner's widget: when that widget goes
// while the dialog runs (its window destroyed from a posted message), the
// dialog goes with it and counts as cancelled.
TEST(CommonDialogs, OwnerWidgetGoingWhileTheDialogRunsCancelsIt) {
    struct Case {
        const char* name;
        std::function<int(Window* owner)> run;
    };
    const std::vector<Case> cases = {
        {"open file", [](Window* owner) { return FileDialog(true, "db", "", 0, "", owner).DoModal(); }},
        {"save file", [](Window* owner) { return FileDialog(false, "db", "", 0, "", owner).DoModal(); }},
        {"colour", [](Window* owner) { return ColorDialog(0xFFFF00, owner).DoModal(); }},
        {"folder",
         [](Window* owner) {
             std::string path;
             return BrowseForFolder(owner, {"フォルダを選択してください。", ""}, &path) == FolderResult::Cancelled
                        ? IDCANCEL
                        : IDOK;
         }},
    };
    for (const Case& c : cases) {
        Window owner;
        ASSERT_TRUE(owner.CreateFrame("owner", 300, 200));
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(QApplication::activeModalWidget()) << c.name;
            delete owner.Widget();
        });
        EXPECT_EQ(c.run(&owner), IDCANCEL) << c.name;
    }
}

TEST(FolderBrowser, ChosenCancelledAndUnrepresentableFolders) {
    struct Case {
        bool ok;
        QString chosen;
        FolderResult result;
        std::string path;
    };
    const std::vector<Case> cases = {
        {true, QString::fromUtf8("/home/\xE5\x88\xA9\xE7\x94\xA8/out"), FolderResult::Chosen, "/home/利用/out"},
        {false, QString(), FolderResult::Cancelled, ""},
        {true, QString::fromUtf8("/tmp/caf\xC3\xA9"), FolderResult::NotRepresentable, ""},
    };
    for (const Case& c : cases) {
        FolderRequest seen;
        SetFolderHook([&](const FolderRequest& request, QString* chosen) {
            seen = request;
            *chosen = c.chosen;
            return c.ok;
        });
        std::string path, utf8;
        EXPECT_EQ(BrowseForFolder(nullptr, {"フォルダを選択してください。", "/tmp"}, &path, &utf8), c.result);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(seen.title, "フォルダを選択してください。");
        if (c.result == FolderResult::NotRepresentable) EXPECT_EQ(utf8, "/tmp/caf\xC3\xA9");
    }
    SetFolderHook(nullptr);
}

}  // namespace

namespace {

// Every column of a file list shows whole: none starts or ends outside the
// list, and each is as wide as the widest text it shows (once the folder is
// read), the names with their icons.
void ExpectColumnsShown(QFileDialog* dialog, int expectedRows) {
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(tree);
    QAbstractItemModel* model = tree->model();
    QDeadlineTimer deadline(60000);
    while (model->rowCount(tree->rootIndex()) < expectedRows && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    const int rows = model->rowCount(tree->rootIndex());
    ASSERT_EQ(rows, expectedRows);
    QHeaderView* header = tree->header();
    const int viewport = tree->viewport()->width();
    const QFontMetrics metrics(tree->font());
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) continue;
        SCOPED_TRACE(model->headerData(i, Qt::Horizontal).toString().toStdString());
        const int left = header->sectionViewportPosition(i);
        EXPECT_GE(left, 0);
        EXPECT_LE(left + header->sectionSize(i), viewport);
        EXPECT_GE(header->sectionSize(i), header->sectionSizeHint(i));
        // The names have their icon before them.
        int widest = i == 0 ? tree->iconSize().width() + metrics.averageCharWidth() : 0;
        for (int row = 0; row < rows; ++row) {
            const QString text = model->data(model->index(row, i, tree->rootIndex())).toString();
            widest = std::max(widest, (i == 0 ? tree->iconSize().width() + metrics.averageCharWidth() : 0) +
                                          metrics.horizontalAdvance(text));
        }
        EXPECT_GE(header->sectionSize(i), widest);
    }
}

// A common dialog opens centred on its owner's window when that is shown,
// else on the screen (the main window of a program in the notification area
// is never shown), and large enough for its file list's columns.
TEST(CommonDialogs, OpenCentredOnTheOwnerAndLargeEnoughForTheirColumns) {
    // A folder of files whose names, types and dates are long texts.
    vtltest::TempDir dir;
    for (const char* name : {"urldb.db", "長い名前のデータベースファイル.db", "memo.txt"}) {
        std::ofstream(plat::SjisToUtf8(dir.file(name))) << "x";
    }
    ASSERT_TRUE(plat::MakeDirectories(dir.file("サブフォルダ")));
    const std::string start = dir.file("urldb.db");
    struct Case {
        const char* name;
        std::function<int(Window* owner)> run;
        int listed;  // rows of its file list, 0 for none
    };
    const std::vector<Case> cases = {
        {"open file",
         [&](Window* owner) { return FileDialog(true, "db", start, 0, "URLDB(*.db)|*.db|その他(*.*)|*.*||", owner).DoModal(); },
         3},
        {"save file", [&](Window* owner) { return FileDialog(false, "db", start, 0, "", owner).DoModal(); }, 4},
        {"colour", [](Window* owner) { return ColorDialog(0xFFFF00, owner).DoModal(); }, 0},
        {"folder",
         [&](Window* owner) {
             std::string path;
             return BrowseForFolder(owner, {"フォルダを選択してください。", dir.path()}, &path) == FolderResult::Cancelled
                        ? IDCANCEL
                        : IDOK;
         },
         1},
    };
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect free = screen->availableGeometry();
    for (const Case& c : cases) {
        for (const bool shown : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (shown ? ", owner shown" : ", owner hidden"));
            Window owner;
            if (shown) {
                ASSERT_TRUE(owner.CreateFrame("owner", 240, 160));
                owner.Widget()->move(free.left() + free.width() / 2 + 10, free.top() + free.height() / 2 - 40);
                owner.Widget()->show();
            } else {
                ASSERT_TRUE(owner.CreateHidden("owner"));
            }
            const QPoint centre = shown ? owner.Widget()->frameGeometry().center() : free.center();
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                ASSERT_TRUE(dialog);
                const QRect r = dialog->frameGeometry();
                EXPECT_TRUE(free.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
                // Centred unless the screen's edge holds it back.
                const int dx = r.center().x() - centre.x(), dy = r.center().y() - centre.y();
                if (r.left() > free.left() && r.right() < free.right()) EXPECT_LE(std::abs(dx), 2);
                if (r.top() > free.top() && r.bottom() < free.bottom()) EXPECT_LE(std::abs(dy), 2);
                EXPECT_GE(r.width(), dialog->minimumSizeHint().width());
                if (c.listed) ExpectColumnsShown(qobject_cast<QFileDialog*>(dialog), c.listed);
                dialog->reject();
            });
            EXPECT_EQ(c.run(&owner), IDCANCEL);
        }
    }
}

}  // namespace

namespace {

// Pictures of the file and folder dialogs over a folder of files, for a look.
TEST(CommonDialogs, Pictures) {
    const char* shots = std::getenv("VTL_SHOTS");
    if (!shots) GTEST_SKIP() << "VTL_SHOTS names a folder for the pictures";
    vtltest::TempDir dir;
    for (const char* name : {"urldb_light.db", "urldb.db", "長い名前のデータベースファイル.db", "memo.txt"}) {
        std::ofstream(plat::SjisToUtf8(dir.file(name))) << "x";
    }
    Window owner;
    ASSERT_TRUE(owner.CreateHidden("owner"));
    for (const bool open : {true, false}) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            QDeadlineTimer deadline(1500);
            while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            dialog->grab().save(QString::fromLocal8Bit(shots) + (open ? "/file-open.png" : "/file-save.png"));
            dialog->reject();
        });
        FileDialog(open, "db", dir.file("urldb_light.db"), 0, "URLDB(*.db)|*.db|その他(*.*)|*.*||", &owner).DoModal();
    }
}

}  // namespace

namespace {

// What a user does in a running file dialog: types `typed` into its name
// field until the completion list shows, then `more` while it shows, then
// may go `downs` names down that list and take the name there with Enter;
// then either presses Enter or clicks `clicked` in the list and the
// dialog's button. When that list opens, X now and then gives it the keyboard (the
// list's window becomes the active one), so the name field loses the focus
// while the rest of the path is typed; this makes that happen every time.
// The boxes the dialog shows are answered "はい" (or OK) and their texts
// kept in *boxes, the name taken from the list in *picked. Leaves the
// dialog cancelled when it stays.
struct Typing {
    std::string typed;
    std::string more;
    std::string clicked;  // empty: Enter
    int downs = 0;
};

void TypeAsAUser(const Typing& t, std::vector<std::string>* boxes, std::string* picked = nullptr) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    // Whatever fails here, the dialog ends.
    struct Ender {
        QFileDialog* dialog;
        ~Ender() {
            if (QApplication::activeModalWidget() == dialog) dialog->reject();
        }
    } ender{dialog};
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit && edit->completer());
    ASSERT_TRUE(dialog->property(kKeepsTypedPath).toBool()) << "this Qt's file dialog lacks what the typed path needs";
    // A box may come and be answered inside the key press that brings it.
    const std::size_t before = boxes->size();
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes->push_back(FromQ(box->text()));
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                yes->click();
            } else {
                box->accept();
            }
        }
    });
    answerer.start(20);
    QApplication::setActiveWindow(dialog);
    edit->setFocus();
    QWindow* window = dialog->windowHandle();
    for (char ch : t.typed) QTest::keyClick(window, ch);
    QAbstractItemView* popup = edit->completer()->popup();
    const QDeadlineTimer deadline(30000);
    while (!popup->isVisible() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(popup->isVisible()) << t.typed;
    QApplication::setActiveWindow(popup);
    for (char ch : t.more) QTest::keyClick(window, ch);
    QApplication::processEvents();
    if (t.downs > 0) {
        ASSERT_TRUE(popup->isVisible()) << t.more;
        // The list shows before the file system model has read the folder:
        // the names to go down to come in later.
        const QDeadlineTimer filled(30000);
        while (popup->model()->rowCount() < t.downs && !filled.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ASSERT_GE(popup->model()->rowCount(), t.downs) << "the completion list never had its names";
        for (int i = 0; i < t.downs; ++i) QTest::keyClick(window, Qt::Key_Down);
        if (picked) *picked = FromQ(edit->text());
        QTest::keyClick(window, Qt::Key_Return);
        QApplication::processEvents();
    }
    if (QApplication::activeModalWidget() != dialog) {
        // Taken with the name from the list.
    } else if (t.clicked.empty()) {
        QTest::keyClick(window, Qt::Key_Return);
    } else {
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(tree && model);
        const QModelIndex row = model->index(ToQ(t.clicked));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QAbstractButton* button = buttons->button(QDialogButtonBox::Open);
        if (!button) button = buttons->button(QDialogButtonBox::Save);
        button->click();
    }
    // The dialog closes or shows its box: a loaded machine takes its time.
    const QDeadlineTimer settle(60000);
    while (!settle.hasExpired() && QApplication::activeModalWidget() == dialog && boxes->size() == before) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    answerer.stop();
}

// Typing a folder in the browser with the completion list showing. The
// typed folder is chosen, whatever the dialog shows or selected meanwhile;
// a typed name that is no folder is told, and nothing is chosen.
TEST(FolderBrowser, TheTypedFolderWinsWithTheCompletionListShowing) {
    vtltest::TempDir dir;
    for (const char* name : {"out/typed", "out/typedmore", "other"}) ASSERT_TRUE(plat::MakeDirectories(dir.file(name)));
    std::ofstream(dir.file("out/typedfile")) << "x";
    struct Case {
        const char* name;
        std::string shown;  // the folder the dialog opens on
        Typing typing;
        std::string chosen;  // empty: nothing is chosen
        std::string warned;  // the name a warning gives, or empty for none
    };
    // The list opens at the first letter of "out": "out" and "other".
    const std::string o = dir.file("o");
    const std::vector<Case> cases = {
        {"below the folder shown", dir.file("out"), {o, "ut/typed", ""}, dir.file("out/typed"), ""},
        {"elsewhere", dir.file("other"), {o, "ut/typed", ""}, dir.file("out/typed"), ""},
        {"a name in the folder shown", dir.path(), {"o", "ut/typed", ""}, dir.file("out/typed"), ""},
        {"with a slash after it", dir.file("other"), {o, "ut/typed/", ""}, dir.file("out/typed"), ""},
        {"a folder that is not there", dir.file("out"), {o, "ut/typ", ""}, "", "typ"},
        {"a file", dir.file("out"), {o, "ut/typedfile", ""}, "", "typedfile"},
        {"a folder clicked after typing", dir.file("out"), {o, "ut/typedmore", dir.file("out/typed")},
         dir.file("out/typed"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> warnings;
        QTimer::singleShot(0, [&] { TypeAsAUser(c.typing, &warnings); });
        std::string path;
        const FolderResult result = BrowseForFolder(nullptr, {"フォルダを選択してください。", c.shown}, &path);
        EXPECT_EQ(result, c.chosen.empty() ? FolderResult::Cancelled : FolderResult::Chosen);
        EXPECT_EQ(path, c.chosen);
        ASSERT_EQ(warnings.size(), c.warned.empty() ? 0u : 1u);
        if (!c.warned.empty()) {
            // Qt's own words for a name that is no folder, with the name.
            EXPECT_EQ(warnings[0].rfind(c.warned + "\n", 0), 0u) << warnings[0];
        }
    }
}

// Typing a file's path into the open and save dialogs with the completion
// list showing, among names that start alike: Qt selected in its list each
// file the path named on its way (with the default extension: "t" named
// "t.db"), and once the name field had lost the focus it wrote those names
// over what was being typed ("t.dbyped/t.db", or two names in quotes), so
// Enter took another file or none. The typed file is taken; a click in the
// list after typing takes the clicked one.
TEST(FileDialog, TheTypedPathWinsWithTheCompletionListShowing) {
    vtltest::TempDir dir;
    for (const char* name : {"f/typed", "f/ty", "f/typedmore", "g"}) ASSERT_TRUE(plat::MakeDirectories(dir.file(name)));
    for (const char* name : {"f/t.db", "f/t.dbx", "f/typed/t.db", "f/typed/t.dbx", "f/urldb.db", "g/urldb.db",
                             "f/t.html", "f/typed/t.html", "f/typed/t.htm"}) {
        std::ofstream(dir.file(name)) << "x";
    }
    const char* db = "URLDB(*.db)|*.db|その他(*.*)|*.*||";
    const char* html = "HTML文書(*.htm;*.html)|*.htm; *.html|その他(*.*)|*.*||";
    struct Case {
        const char* name;
        bool open;
        const char* extension;
        const char* filter;
        std::string initial;  // the file the dialog proposes
        Typing typing;
        std::string chosen;  // empty: nothing is chosen
        std::string box;     // the start of the text of a box shown, or empty for none
    };
    const std::string t = dir.file("f/t");
    const std::vector<Case> cases = {
        {"open, below the folder shown", true, "*.db", db, dir.file("f/urldb.db"), {t, "yped/t.db", ""},
         dir.file("f/typed/t.db"), ""},
        {"open, elsewhere", true, "*.db", db, dir.file("g/urldb.db"), {t, "yped/t.db", ""}, dir.file("f/typed/t.db"),
         ""},
        {"open, a name in the folder shown", true, "*.db", db, dir.file("f/urldb.db"), {"t", "yped/t.db", ""},
         dir.file("f/typed/t.db"), ""},
        {"open, without the extension", true, "*.db", db, dir.file("g/urldb.db"), {t, "yped/t", ""},
         dir.file("f/typed/t.db"), ""},
        {"open, another extension", true, "*.db", db, dir.file("g/urldb.db"), {t, "yped/t.dbx", ""},
         dir.file("f/typed/t.dbx"), ""},
        {"open, a file that is not there", true, "*.db", db, dir.file("f/urldb.db"), {t, "yped/none.db", ""}, "",
         "none.db\n"},
        {"open, a file clicked after typing", true, "*.db", db, dir.file("f/urldb.db"),
         {t, "yped/t.db", dir.file("f/t.db")}, dir.file("f/t.db"), ""},
        {"save, a new file", false, "*.html", html, dir.file("g/list.html"), {t, "yped/new", ""},
         dir.file("f/typed/new.html"), ""},
        {"save, a new file in the folder shown", false, "*.html", html, dir.file("f/list.html"),
         {"t", "yped/new.html", ""}, dir.file("f/typed/new.html"), ""},
        {"save over a file", false, "*.html", html, dir.file("g/list.html"), {t, "yped/t.html", ""},
         dir.file("f/typed/t.html"), "t.html "},
        // "t.htm" or "t.html", whichever the list shows second.
        {"save over a file taken from the completion list", false, "*.html", html, dir.file("g/list.html"),
         {dir.file("f/typed/t"), "", "", 2}, dir.file("f/typed/t.htm"), "t.htm"},
        {"save, a database", false, "*.db", db, dir.file("g/urldb.db"), {t, "yped/t", ""}, dir.file("f/typed/t.db"),
         "t.db "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> boxes;
        std::string picked;
        QTimer::singleShot(0, [&] { TypeAsAUser(c.typing, &boxes, &picked); });
        FileDialog file(c.open, c.extension, c.initial, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, c.filter);
        const int result = file.DoModal();
        EXPECT_EQ(result, c.chosen.empty() ? IDCANCEL : IDOK);
        EXPECT_EQ(boxes.size(), c.box.empty() ? 0u : 1u) << (boxes.empty() ? "" : boxes[0]);
        if (c.typing.downs > 0) {
            // The name the list showed where the user took it.
            EXPECT_EQ(file.GetPathName(), picked);
            EXPECT_NE(picked.find(c.chosen), std::string::npos) << picked;
            if (!boxes.empty()) {
                EXPECT_EQ(boxes[0].rfind(picked.substr(picked.rfind('/') + 1) + " ", 0), 0u) << boxes[0];
            }
            continue;
        }
        EXPECT_EQ(file.GetPathName(), c.chosen);
        if (!c.box.empty() && !boxes.empty()) {
            EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
        }
    }
}

}  // namespace
