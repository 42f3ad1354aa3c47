// Quorrin's dialog resources: the templates of the wizard's pages (each 363 x
// 227 dialog units with the caption "Quorrin" and the progress column on the
// left) and the pictures some pages show.
#pragma once

#include <QImage>
#include <QSize>

#include "platform/gui/dialog.h"
#include "platform/types.h"

// Template ids of the pages (143 is the base page's empty placeholder).
enum : UINT {
    IDD_WIZARD01 = 134,
    IDD_WIZARD02 = 135,
    IDD_WIZARD05 = 138,
    IDD_WIZARD06 = 139,
    IDD_WIZARD07 = 140,
    IDD_WIZARD08 = 141,
    IDD_BASEPAGE = 143,
};
// The sheet's caption string, which the program does not have.
enum : UINT { IDS_WIZARD_CAPTION = 142 };
// Pictures.
enum : UINT { IDB_WIZARD01 = 147, IDB_WIZARD06 = 151, IDB_WIZARD08 = 152 };

// Control ids of the pages.
enum : int {
    // the progress column (every page)
    IDC_STEP01 = 1020,
    IDC_STEP02 = 1021,
    IDC_STEP05 = 1024,
    IDC_STEP06 = 1025,
    IDC_STEP07 = 1026,
    IDC_STEP08 = 1027,
    IDC_PICTURE = 1049,  // the picture of pages 01, 06 and 08; the explanation on page 07
    // page 01
    IDC_CHK_URLDB = 1048,
    // pages 02 and 07
    IDC_BROWSER_LIST = 1051,
    IDC_BTN_LOAD = 1052,
    // page 05
    IDC_CHK_SELECT = 1010,
    IDC_CMB_FIRST = 1011,
    IDC_EDT_REFERENCE = 1012,
    IDC_CMB_REFERENCE = 1015,
    IDC_CMB_UPDATE = 1016,
    IDC_CMB_NORMAL = 1017,
    IDC_EDT_ERROR = 1018,
    IDC_CHK_DELETE_UNHELD = 1019,
    IDC_LBL_REFERENCE = 1035,
    IDC_LBL_ERROR = 1036,
    IDC_LBL_REFERENCE_UNIT = 1037,
    IDC_LBL_ERROR_UNIT = 1038,
    IDC_LBL_FIRST = 1039,
    IDC_LBL_UPDATE = 1040,
    IDC_LBL_REFERENCE_TIME = 1041,
    IDC_LBL_NORMAL = 1042,
    IDC_BTN_INIT = 1043,
    IDC_GRP_COUNTS = 1045,
    IDC_GRP_DATES = 1046,
    IDC_LBL_GUIDE = 1047,
    IDC_CHK_NOT_COLLECTED = 1053,
    IDC_CHK_BELOW400 = 1054,
    IDC_CHK_FROM400 = 1055,
    IDC_CHK_FROM500 = 1056,
    IDC_CHK_401 = 1057,
    IDC_CHK_403 = 1058,
    IDC_CHK_500 = 1059,
    IDC_CHK_503 = 1060,
    // page 06
    IDC_BTN_MAKE = 1032,
    IDC_CHK_OUT_VANTELO = 1044,
    IDC_CHK_OUT_IE = 1045,
    IDC_CHK_OUT_NN6 = 1046,
    IDC_CHK_OUT_NN4 = 1047,
    IDC_CHK_OUT_NN7 = 1048,
    IDC_CHK_OUT_OPERA6 = 1050,
    // page 07
    IDC_BTN_OPEN_BROWSER = 1035,
    IDC_BTN_OPEN_OUTPUT = 1036,
};

// The template of a page (or the placeholder 143); the placeholder for an id
// the program does not have.
const plat::gui::DialogTemplate& WizardPageTemplate(UINT id);
// A picture of the program at the given size in pixels; a null image for an
// id it does not have.
QImage WizardBitmap(UINT id, const QSize& size);
