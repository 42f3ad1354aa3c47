/*
 * Tests the output page (p06) and the copy page (p07): each format written into its own subfolder
 * of the chosen folder, a second press writing again, a failed format reported and refused for
 * copying, and nothing written when no box is ticked or no folder is given. Each test builds a
 * Machine, reaches p06 through ToOutputPage, and appends its own steps. Results are read back from
 * the box texts the Wizard records, the global folder strings, IsOutput and the files on disk,
 * some of them compared with golden fixtures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Browser.h"
#include "FavoritesFile.h"
#include "Log.h"
#include "QuorrinApp.h"
#include "URLDB.h"
#include "WizardTestSupport.h"
#include "library/bookmark_test_util.h"
#include "platform/files.h"
#include "platform/gui/common_dialogs.h"

namespace {

using wiztest::Machine;
using wiztest::Wizard;

// Expected box texts, as they appear in BoxTexts.
const char kFolderFailed[] = ": フォルダが作成できません。";
const char kWriteFailed[] = ": お気に入りが出力出来ませんでした。";
const char kLight[] = ": Vanteloの簡易形式でお気に入りを出力しました。";
const char kIE[] =
    ": 　Microsoft形式でお気に入りを出力しました。\n　出力されたフォルダをお気に入りのフォルダにコピー\nしてください。\n"
    "　但し自己責任の上でお願いします。";
// The version text goes between two dots, so "4.x" gives "…Netscape.4.x.形式…".
std::string Netscape(const char* version) {
    return std::string(": 　Netscape.") + version +
           ".形式でお気に入りを出力しました。\n　出力されたファイル出力形式に合わせて置き換え、又は追加作業を\n"
           "行ってください。\n　但し自己責任の上でお願いします。";
}
const char kOpera[] =
    ": 　Opera6形式でお気に入りを出力しました。\n　出力されたファイル出力形式に合わせて置き換え、又は追加作業を\n"
    "行ってください。\n　但し自己責任の上でお願いします。";

// A success box: the message, then the folder the output went into.
std::string At(const std::string& message, const std::string& folder) { return message + "\n出力先：" + folder; }

// One box per format, in the order the success boxes are expected when all of them are ticked.
const int kAllBoxes[] = {IDC_CHK_OUT_VANTELO, IDC_CHK_OUT_IE,  IDC_CHK_OUT_NN4,
                         IDC_CHK_OUT_NN6,     IDC_CHK_OUT_NN7, IDC_CHK_OUT_OPERA6};

// Every file below folder, as "relative path\n" + its bytes, in name order.
std::string Tree(const std::string& folder, const std::string& prefix = "") {
    // A missing or unlistable folder gives an empty string. Each directory is written as a
    // "[path/]" header followed by its contents, recursively, so the golden file fixes the layout
    // as well as the bytes; folder must end in "/" because paths are joined by plain
    // concatenation.
    std::string out;
    std::vector<plat::FolderItem> items;
    if (!plat::ListFolderItems(folder + prefix, &items)) return out;
    for (const auto& item : items) {
        const std::string relative = prefix + item.name;
        if (item.kind == plat::FolderItem::kDirectory) {
            out += "[" + relative + "/]\n";
            out += Tree(folder, relative + "/");
        } else {
            out += "[" + relative + "]\n" + vtltest::ReadFileBytes(folder + relative);
        }
    }
    return out;
}

// Compares with a golden file of tests/fixtures/wizard; VTL_UPDATE_GOLDEN=1
// writes it instead.
void ExpectGolden(const std::string& name, const std::string& bytes) {
    const std::string path = vtltest::FixturePath("wizard/" + name);
    // Only the exact value "1" writes the fixture; the comparison below still runs afterwards and
    // then matches the file just written.
    if (const char* update = std::getenv("VTL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        vtltest::WriteFileBytes(path, bytes);
    }
    EXPECT_EQ(bytes, vtltest::ReadFileBytes(path)) << name;
}

// Page 01 loads the database, page 02 loads every profile, page 05 keeps
// the defaults: the wizard is on page 06.
std::vector<std::function<void()>> ToOutputPage(Wizard& w) {
    // The steps capture w by reference, so the Wizard must outlive them; each step runs while one
    // page is up.
    return {[&w] { w.Next(); },
            [&w] {
                // Each of the three profile rows is selected and loaded in turn.
                for (int row : {0, 1, 2}) {
                    w.SelectRow(w.p02, row);
                    w.Click(w.p02, IDC_BTN_LOAD);
                }
                w.Next();
            },
            [&w] { w.Next(); }};
}

TEST(OutputPage, EveryFormatIsWrittenIntoItsSubfolder) {
    // The clock is fixed so that the bytes written can be compared with the golden files.
    bmtest::TestClock clock(1700000000);
    Machine m;
    m.Database(wiztest::kDatabase);
    vtltest::TempDir out;
    Wizard w;
    w.folder = out.path();
    auto steps = ToOutputPage(w);
    steps.push_back([&] {
        // Each click toggles a box from its default; the test for nothing ticked shows that none
        // is ticked at first.
        for (int id : kAllBoxes) w.Click(w.p06, id);
        w.Click(w.p06, IDC_BTN_MAKE);
    });
    w.Run(steps);
    const std::string o = out.path();
    // The first box is page 01's load report; one success box per format follows, in kAllBoxes
    // order, each naming its subfolder.
    EXPECT_EQ(w.BoxTexts(), (std::vector<std::string>{
                                "URLDB取込完了: Vanteloのお気に入り[3]件を取込ました。", At(kLight, o + "Vantelo"),
                                At(kIE, o + "Microsoft"), At(Netscape("4.x"), o + "Netscape4x"),
                                At(Netscape("6.x"), o + "Netscape6x"), At(Netscape("7.x"), o + "Netscape7x"),
                                At(kOpera, o + "Opera6")}));
    for (int format = 0; format < DlgWizard06::OUT_COUNT; ++format) EXPECT_TRUE(w.p06.IsOutput(format)) << format;
    // Each written format's folder is kept in a global, which the copy page uses later.
    EXPECT_EQ(g_strIEFolder, out.path() + "Microsoft");
    EXPECT_EQ(g_strNN4Folder, out.path() + "Netscape4x");
    EXPECT_EQ(g_strNN6Folder, out.path() + "Netscape6x");
    EXPECT_EQ(g_strNN7Folder, out.path() + "Netscape7x");
    EXPECT_EQ(g_strOpera6Folder, out.path() + "Opera6");

    ExpectGolden("urldb_light.db", vtltest::ReadFileBytes(out.file("Vantelo/urldb_light.db")));
    ExpectGolden("bookmark.htm", vtltest::ReadFileBytes(out.file("Netscape4x/bookmark.htm")));
    // Netscape 6.x and 7.x write the same page.
    ExpectGolden("bookmarks.html", vtltest::ReadFileBytes(out.file("Netscape6x/bookmarks.html")));
    // Both versions are compared against the same golden file.
    ExpectGolden("bookmarks.html", vtltest::ReadFileBytes(out.file("Netscape7x/bookmarks.html")));
    ExpectGolden("Opera6.adr", vtltest::ReadFileBytes(out.file("Opera6/Opera6.adr")));
    // This format writes a tree of files, so it is compared as one Tree dump.
    ExpectGolden("Microsoft.txt", Tree(out.file("Microsoft/")));
    // Nothing else lands in the chosen folder.
    std::vector<plat::FolderItem> items;
    ASSERT_TRUE(plat::ListFolderItems(out.path(), &items));
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.name);
    // The chosen folder holds exactly the six subfolders, with no temporary files left behind.
    EXPECT_EQ(names, (std::vector<std::string>{"Microsoft", "Netscape4x", "Netscape6x", "Netscape7x", "Opera6",
                                               "Vantelo"}));
}

TEST(OutputPage, ASecondPressWritesAgainAndKeepsTheLightFileBefore) {
    Machine m;
    m.Database(wiztest::kDatabase);
    vtltest::TempDir out;
    // A shortcut left from another run is rewritten, not kept.
    plat::MakeDirectories(out.file("Microsoft"));
    // A stale shortcut is placed where the IE-format output writes one of its files.
    vtltest::WriteFileBytes(out.file("Microsoft/News .url"), "[InternetShortcut]\r\nURL=http://stale.example/\r\n");
    Wizard w;
    w.folder = out.path();
    std::string firstLight;
    auto steps = ToOutputPage(w);
    steps.push_back([&] {
        w.Click(w.p06, IDC_CHK_OUT_VANTELO);
        w.Click(w.p06, IDC_CHK_OUT_IE);
        w.Click(w.p06, IDC_BTN_MAKE);
        // The light file is read between the two presses, so the second write can be compared with
        // the first.
        firstLight = vtltest::ReadFileBytes(out.file("Vantelo/urldb_light.db"));
        w.Click(w.p06, IDC_BTN_MAKE);
    });
    w.Run(steps);
    const std::string light = At(kLight, out.file("Vantelo")), ie = At(kIE, out.file("Microsoft"));
    EXPECT_EQ(w.BoxTexts(), (std::vector<std::string>{"URLDB取込完了: Vanteloのお気に入り[3]件を取込ました。", light,
                                                      ie, light, ie}));
    // The second press moves the earlier light file to ".1" and writes a new one with the same
    // bytes.
    EXPECT_EQ(vtltest::ReadFileBytes(out.file("Vantelo/urldb_light.db.1")), firstLight);
    EXPECT_EQ(vtltest::ReadFileBytes(out.file("Vantelo/urldb_light.db")), firstLight);
    // The stale file is replaced wholly: its old URL is gone.
    EXPECT_EQ(vtltest::ReadFileBytes(out.file("Microsoft/News .url")),
              "[DEFAULT]\r\nBASEURL=http://news.example/\r\n[InternetShortcut]\r\nURL=http://news.example/\r\n"
              "Modified=C01E14E0FE9EBF012E\r\n");
}

TEST(OutputPage, AFailedFormatIsToldAndNotOfferedForCopying) {
    Machine m;
    m.Database(wiztest::kDatabase);
    vtltest::TempDir out;
    // A file where the Netscape 4.x folder belongs, and a folder where the
    // light file's temporary file belongs.
    vtltest::WriteFileBytes(out.file("Netscape4x"), "in the way");
    // A directory where the temporary file would go makes the light write fail.
    plat::MakeDirectories(out.file("Vantelo/urldb_light.db.tmp"));
    // The hook answers the library's save dialog with the real database path, so the test can
    // check that the database is still not overwritten.
    plat::gui::FileDialog::SetHook([&](plat::gui::FileDialog&, std::string* chosen) {
        // The user is asked for another name and gives Vantelo's database.
        *chosen = m.wf.file("urldb.db");
        return IDOK;
    });
    const std::string database = vtltest::ReadFileBytes(m.wf.file("urldb.db"));
    InstallSaveDialogGuard();
    Wizard w;
    w.folder = out.path();
    std::vector<std::vector<std::string>> launches;
    std::vector<std::string> pageBoxes;
    auto steps = ToOutputPage(w);
    steps.push_back([&] {
        for (int id : kAllBoxes) w.Click(w.p06, id);
        w.Click(w.p06, IDC_BTN_MAKE);
        w.Next();
    });
    steps.push_back([&] {
        // Only boxes raised in this step are collected into pageBoxes.
        const std::size_t before = w.boxes.Count();
        w.SelectRow(w.p07, 1);  // Netscape 4.x: not written
        w.Click(w.p07, IDC_BTN_OPEN_OUTPUT);
        w.SelectRow(w.p07, 0);  // Internet Explorer: written
        w.Click(w.p07, IDC_BTN_OPEN_OUTPUT);
        w.Click(w.p07, IDC_BTN_OPEN_BROWSER);
        w.SelectRow(w.p07, 2);  // Opera: the folder that holds its hot list
        w.Click(w.p07, IDC_BTN_OPEN_BROWSER);
        const auto entries = w.boxes.Entries();
        for (std::size_t i = before; i < entries.size(); ++i) pageBoxes.push_back(entries[i].caption + ": " + entries[i].text);
    });
    w.Run(steps);
    // The dialog hooks are static, so they are reset here before later tests run.
    plat::gui::FileDialog::SetHook(nullptr);
    plat::gui::InstallSaveFileDialogHandler();

    const std::vector<std::string> boxes = w.BoxTexts();
    // Guards the indexing below.
    ASSERT_GE(boxes.size(), 8u);
    // The library's failure path asks for another name first.
    EXPECT_EQ(boxes[1].rfind(": urldb.dbにデータを保存できません。", 0), 0u) << boxes[1];
    EXPECT_EQ(boxes[2], kWriteFailed);
    EXPECT_EQ(boxes[3], At(kIE, out.file("Microsoft")));
    // The NN4 format fails to make its folder because a file already sits at that path.
    EXPECT_EQ(boxes[4], kFolderFailed);
    EXPECT_EQ(boxes[5], At(Netscape("6.x"), out.file("Netscape6x")));
    EXPECT_EQ(boxes[6], At(Netscape("7.x"), out.file("Netscape7x")));
    EXPECT_EQ(boxes[7], At(kOpera, out.file("Opera6")));
    // Vantelo's database is never replaced by the light one.
    EXPECT_EQ(vtltest::ReadFileBytes(m.wf.file("urldb.db")), database);
    EXPECT_FALSE(plat::PathExists(out.file("Vantelo/urldb_light.db")));
    EXPECT_FALSE(w.p06.IsOutput(DlgWizard06::OUT_VANTELO));
    EXPECT_FALSE(w.p06.IsOutput(DlgWizard06::OUT_NN4));
    EXPECT_TRUE(w.p06.IsOutput(DlgWizard06::OUT_NN6));
    // A failed format leaves its folder global empty, and page 07 reports it as not written.
    EXPECT_EQ(g_strNN4Folder, "");

    // Only the open of the NN4 row raises a box; the other three clicks each launch a program.
    EXPECT_EQ(pageBoxes, (std::vector<std::string>{"コピー元フォルダ: 対象のお気に入りが出力されていません。"}));
    ASSERT_EQ(w.launches.size(), 3u);
    EXPECT_EQ(w.launches[0].back(), out.path() + "Microsoft");
    EXPECT_EQ(w.launches[1].back(), m.IEFavorites());
    EXPECT_EQ(w.launches[2].back(), m.c + "Opera/");
    // Every launch runs xdg-open, with the folder to open as the last argument.
    for (const auto& argv : w.launches) EXPECT_EQ(plat::BaseName(argv.front()), "xdg-open");
}

TEST(OutputPage, NothingTickedOrNoFolderWritesNothing) {
    Machine m;
    vtltest::TempDir out;
    Wizard w;
    std::vector<std::string> boxesAfterPress;
    UINT page = 0;
    auto steps = ToOutputPage(w);
    steps.push_back([&] {
        // The folder is set inside the step because w.folder is the answer the folder chooser
        // gives when asked; an empty value stands for a cancelled chooser.
        w.folder = out.path();
        w.Click(w.p06, IDC_BTN_MAKE);  // nothing ticked
        w.Click(w.p06, IDC_CHK_OUT_NN4);
        w.folder.clear();
        w.Click(w.p06, IDC_BTN_MAKE);  // the folder chooser cancelled
        boxesAfterPress = w.BoxTexts();
        // Since nothing was written, Next raises a question; answering No keeps the wizard on page
        // 06, template 139.
        w.boxes.Answer(IDNO);
        w.Next();
        page = w.ActivePage();
    });
    w.Run(steps);
    // Both presses asked for a folder, including the one made with no box ticked.
    EXPECT_EQ(w.folderRequests, 2);
    // Without a database on the machine, page 01's failure is the only box before the question.
    EXPECT_EQ(boxesAfterPress.size(), 1u);  // page 01's failure only
    EXPECT_EQ(w.BoxTexts().back(), "確認: お気に入りの出力が行われてません。\n無視して先に進みますか？");
    EXPECT_EQ(page, 139u);
    std::vector<plat::FolderItem> items;
    ASSERT_TRUE(plat::ListFolderItems(out.path(), &items));
    EXPECT_TRUE(items.empty());
}

TEST(CopyPage, AProfileWithoutAPlaceOpensNothing) {
    Machine m(false);  // no registry.ini: one Internet Explorer without favorites
    Wizard w;
    std::vector<std::string> rows;
    // The Yes answers let pages 02 and 06 go on with nothing loaded and nothing written.
    w.Run({[&] { w.Next(); }, [&] { w.boxes.Answer(IDYES); w.Next(); }, [&] { w.Next(); },
           [&] { w.boxes.Answer(IDYES); w.Next(); },
           [&] {
               // The first click, with no row selected, raises the box checked below; the second,
               // on a profile without a place, opens nothing.
               w.Click(w.p07, IDC_BTN_OPEN_BROWSER);  // nothing selected
               w.SelectRow(w.p07, 0);
               w.Click(w.p07, IDC_BTN_OPEN_BROWSER);
           }});
    EXPECT_TRUE(w.launches.empty());
    EXPECT_EQ(w.BoxTexts().back(), "コピー元フォルダ: 選択されている項目がありません。");
    // The handler logs its name even when it opens nothing.
    EXPECT_NE(vtltest::ReadFileBytes(GetLogFileName()).find("DlgWizard07::OnBtnopenbrowser"), std::string::npos);
}

}  // namespace
