/*
 * Builds, on first use, the dialog templates of the base page and the six wizard pages, and looks
 * them up by resource id. Each template is the shared frame from PageTemplate plus the page's own
 * controls. Sizes are in dialog units. Page controls start right of the progress column, so with x
 * = 94 and width 263 they end at 357, six units short of the page's 363 width.
 */
#include "WizardTemplates.h"

#include <map>

using plat::gui::ControlKind;
using plat::gui::ControlTemplate;
using plat::gui::DialogTemplate;

namespace {

using namespace plat::gui;

// The area right of the progress column.
const int kLeft = 94;
// kLeft + kWidth = 357 is the right edge used to right-align the buttons.
const int kWidth = 263;

// Every page: the caption "Quorrin", 363 x 227 units, the font of the
// program's dialogs, and on the left a group box with the heading and the six
// step labels from top to bottom.
DialogTemplate PageTemplate(UINT id, std::vector<ControlTemplate> controls) {
    DialogTemplate t;
    t.id = id;
    t.caption = "Quorrin";
    t.font = "ＭＳ Ｐゴシック";
    t.pointSize = 9;
    t.cx = 363;
    t.cy = 227;
    t.style = kChild;
    // The group box spans x 6 to 88 and y 4 to 220, holding the heading and the step labels.
    t.controls = {
        {-1, ControlKind::GroupBox, "", 6, 4, 82, 216, 0},
        {-1, ControlKind::Label, "作　業　状　況", 10, 16, 74, 10, kCenter},
    };
    // steps and texts are parallel arrays in page order, and index i pairs an id with its label.
    const int steps[] = {IDC_STEP01, IDC_STEP02, IDC_STEP05, IDC_STEP06, IDC_STEP07, IDC_STEP08};
    const char* const texts[] = {"Vantelo取込", "お気に入り取込", "抽出条件設定", "お気に入り作成", "お気に入りコピー", "完了"};
    for (int i = 0; i < 6; ++i) {
        // Step i's top is 34 + 30i, giving 34, 64 and so on up to 184. The last label ends at 204,
        // inside the box, which ends at 220.
        t.controls.push_back({steps[i], ControlKind::Label, texts[i], 12, 34 + 30 * i, 70, 20,
                              kCenter | kVCenter | kSunken | kNoPrefix});
    }
    // Page controls come after the frame's controls, so they follow them in the control order.
    for (ControlTemplate& c : controls) t.controls.push_back(c);
    return t;
}

std::map<UINT, DialogTemplate> MakeTemplates() {
    std::map<UINT, DialogTemplate> all;
    // The base page has only the frame. It also serves as the fallback for unknown ids.
    all[IDD_BASEPAGE] = PageTemplate(IDD_BASEPAGE, {});
    all[IDD_WIZARD01] = PageTemplate(
        IDD_WIZARD01, {
                          {IDC_PICTURE, ControlKind::Picture, "", kLeft, 6, kWidth, 186, 0},
                          {IDC_CHK_URLDB, ControlKind::CheckBox, "URLDBの取込を行う。", kLeft + 6, 200, 160, 12, 0},
                      });
    all[IDD_WIZARD02] = PageTemplate(
        IDD_WIZARD02, {
                          {IDC_BROWSER_LIST, ControlKind::ListView, "", kLeft, 6, kWidth, 190, kSingleSel | kShowSelAlways},
                          {IDC_BTN_LOAD, ControlKind::PushButton, "取　込", kLeft + kWidth - 56, 203, 56, 14, 0},
                      });
    // c1 = 100 and c2 = 232. In the right column, the combo boxes end at c2 + 60 + 54 = 346 and
    // the unit labels at c2 + 93 + 30 = 355, both inside the group's right edge at 357.
    const int c1 = kLeft + 6, c2 = kLeft + 138;  // the two columns of the date group
    all[IDD_WIZARD05] = PageTemplate(
        IDD_WIZARD05,
        {
            {IDC_LBL_GUIDE, ControlKind::Label, "抽出する条件を設定してください。", kLeft, 6, kWidth, 10, 0},
            {IDC_CHK_DELETE_UNHELD, ControlKind::CheckBox, "Vanteloが保持していないURLは削除対象とする", kLeft, 19,
             kWidth, 12, 0},
            {IDC_GRP_COUNTS, ControlKind::GroupBox, "抽出対象回数", kLeft, 34, kWidth, 30, 0},
            {IDC_LBL_REFERENCE, ControlKind::Label, "参照回数：", c1, 47, 48, 10, kRight},
            {IDC_EDT_REFERENCE, ControlKind::Edit, "", c1 + 50, 45, 40, 13, kNumber},
            {IDC_LBL_REFERENCE_UNIT, ControlKind::Label, "回以上", c1 + 93, 47, 30, 10, 0},
            {IDC_LBL_ERROR, ControlKind::Label, "エラー回数：", c2, 47, 48, 10, kRight},
            {IDC_EDT_ERROR, ControlKind::Edit, "", c2 + 50, 45, 40, 13, kNumber},
            {IDC_LBL_ERROR_UNIT, ControlKind::Label, "回以上", c2 + 93, 47, 30, 10, 0},
            {IDC_GRP_DATES, ControlKind::GroupBox, "日時指定による抽出", kLeft, 68, kWidth, 50, 0},
            {IDC_LBL_FIRST, ControlKind::Label, "初回日時：", c1, 83, 70, 10, kRight},
            {IDC_CMB_FIRST, ControlKind::ComboBox, "", c1 + 72, 81, 54, 14, 0},
            {IDC_LBL_REFERENCE_TIME, ControlKind::Label, "最終参照日時：", c2, 83, 58, 10, kRight},
            {IDC_CMB_REFERENCE, ControlKind::ComboBox, "", c2 + 60, 81, 54, 14, 0},
            {IDC_LBL_UPDATE, ControlKind::Label, "最終更新要求日時：", c1, 100, 70, 10, kRight},
            {IDC_CMB_UPDATE, ControlKind::ComboBox, "", c1 + 72, 98, 54, 14, 0},
            {IDC_LBL_NORMAL, ControlKind::Label, "最終正常日時：", c2, 100, 58, 10, kRight},
            {IDC_CMB_NORMAL, ControlKind::ComboBox, "", c2 + 60, 98, 54, 14, 0},
            {IDC_CHK_SELECT, ControlKind::CheckBox, "収集する状態を選別", kLeft, 124, kWidth, 12, 0},
            {IDC_CHK_NOT_COLLECTED, ControlKind::CheckBox, "未収集URL", c1 + 8, 139, 70, 12, 0},
            {IDC_CHK_BELOW400, ControlKind::CheckBox, "300番以下", c1 + 86, 139, 70, 12, 0},
            {IDC_CHK_FROM400, ControlKind::CheckBox, "400番以上", c1 + 8, 154, 70, 12, 0},
            {IDC_CHK_401, ControlKind::CheckBox, "401番", c1 + 86, 154, 50, 12, 0},
            {IDC_CHK_403, ControlKind::CheckBox, "403番", c1 + 144, 154, 50, 12, 0},
            {IDC_CHK_FROM500, ControlKind::CheckBox, "500番以上", c1 + 8, 169, 70, 12, 0},
            {IDC_CHK_500, ControlKind::CheckBox, "500番", c1 + 86, 169, 50, 12, 0},
            {IDC_CHK_503, ControlKind::CheckBox, "503番", c1 + 144, 169, 50, 12, 0},
            {IDC_BTN_INIT, ControlKind::PushButton, "設定の初期化", kLeft + kWidth - 66, 203, 66, 14, 0},
        });
    // outputs and outputIds are parallel, so index i pairs a caption with its check box id.
    const char* const outputs[] = {"Vanteloのデータを出力", "MS-InternetExplorerの形式で出力",
                                   "Netscape 4.xの形式で出力", "Netscape 6.xの形式で出力",
                                   "Netscape 7.xの形式で出力", "Opera6の形式で出力"};
    const int outputIds[] = {IDC_CHK_OUT_VANTELO, IDC_CHK_OUT_IE, IDC_CHK_OUT_NN4, IDC_CHK_OUT_NN6, IDC_CHK_OUT_NN7,
                             IDC_CHK_OUT_OPERA6};
    std::vector<ControlTemplate> page06 = {{IDC_PICTURE, ControlKind::Picture, "", kLeft, 6, kWidth, 100, 0}};
    for (int i = 0; i < 6; ++i) {
        // The check boxes are 14 units apart from y 112, so the sixth starts at 182 and ends at
        // 194, above the button row at 203.
        page06.push_back({outputIds[i], ControlKind::CheckBox, outputs[i], kLeft + 12, 112 + 14 * i, 180, 12, 0});
    }
    // Buttons on pages 02, 05 and 06 sit at y 203. Each is right-aligned by placing it at kLeft +
    // kWidth minus its own width.
    page06.push_back({IDC_BTN_MAKE, ControlKind::PushButton, "お気に入り作成", kLeft + kWidth - 80, 203, 80, 14, 0});
    all[IDD_WIZARD06] = PageTemplate(IDD_WIZARD06, page06);
    // On this page IDC_PICTURE is a sunken label carrying the notice text rather than a picture.
    all[IDD_WIZARD07] = PageTemplate(
        IDD_WIZARD07,
        {
            {IDC_BROWSER_LIST, ControlKind::ListView, "", kLeft, 6, kWidth, 74, kSingleSel | kShowSelAlways},
            {IDC_BTN_OPEN_BROWSER, ControlKind::PushButton, "対象ブラウザ（プロファイル）のお気に入りフォルダを開く",
             kLeft, 84, kWidth, 14, 0},
            {IDC_BTN_OPEN_OUTPUT, ControlKind::PushButton, "生成したお気に入りの格納元フォルダを開く", kLeft, 101,
             kWidth, 14, 0},
            {IDC_PICTURE, ControlKind::Label,
             "\n\n　　取込んだお気に入りを各形式に変換して出力します。\n\n"
             "　　各プロファイルのお気に入りファイルやフォルダを書き換えることはしません。\n\n"
             "　　書き換えたいプロファイルやブラウザ情報を選択してコピー元とコピー先を開き、\n\n"
             "　自己の責任でお気に入りの書き換えを行ってください。\n\n　　",
             kLeft, 119, kWidth, 101, kSunken | kNoPrefix},
        });
    // The picture fills the page's area from y 6 to 220.
    all[IDD_WIZARD08] = PageTemplate(IDD_WIZARD08, {{IDC_PICTURE, ControlKind::Picture, "", kLeft, 6, kWidth, 214, 0}});
    return all;
}

}  // namespace

const DialogTemplate& WizardPageTemplate(UINT id) {
    // The static map is built by MakeTemplates on the first call and reused afterwards.
    static const std::map<UINT, DialogTemplate> templates = MakeTemplates();
    const auto it = templates.find(id);
    // An unknown id gets the base page's template. at() finds IDD_BASEPAGE because MakeTemplates
    // always inserts it.
    return it != templates.end() ? it->second : templates.at(IDD_BASEPAGE);
}
