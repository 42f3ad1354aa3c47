/*
 * Builds the about dialog's template once, on first use, and sets the icon picture when the dialog
 * initialises.
 */
#include "DlgAbout.h"

#include "VanteloResources.h"
#include "platform/gui/controls.h"

using plat::gui::ControlKind;

const plat::gui::DialogTemplate& DlgAbout::Template() {
    // The lambda runs only on the first call; every later call returns the same template.
    static const plat::gui::DialogTemplate t = [] {
        plat::gui::DialogTemplate d;
        d.id = IDD;
        d.caption = "Vantelo";
        d.font = "ＭＳ Ｐゴシック";
        d.pointSize = 9;
        d.cx = 170;
        d.cy = 62;
        d.style = plat::gui::kSysMenu;
        d.controls = {
            {IDC_ABOUT_ICON, ControlKind::Picture, "", 12, 12, 21, 20, 0},
            {IDC_ABOUT_TEXT, ControlKind::Label, "Favorites Version 01-26", 42, 17, 120, 10, plat::gui::kNoPrefix},
            // Id 2: Enter, Esc and the button all close it.
            {IDCANCEL, ControlKind::PushButton, "&OK", 112, 41, 50, 14, plat::gui::kDefault},
        };
        return d;
    }();
    return t;
}

DlgAbout::DlgAbout(plat::gui::Window* parent) : plat::gui::Dialog(Template(), parent) {}

BOOL DlgAbout::OnInitDialog() {
    // The base initialisation runs first so that the controls exist before Item looks up the icon.
    plat::gui::Dialog::OnInitDialog();
    if (auto* icon = Item<plat::gui::Picture>(IDC_ABOUT_ICON)) {
        // The tray icon is rendered as a 32 by 32 image. Without the picture control, the dialog
        // opens with no icon.
        icon->SetImage(LoadTrayIcon().pixmap(32, 32).toImage());
    }
    return TRUE;
}
