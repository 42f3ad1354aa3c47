#include "VanteloTemplates.h"

#include "DlgAbout.h"
#include "DlgConfirm.h"
#include "DlgURLNavi.h"
#include "DlgWelcome.h"
#include "platform/gui/dialog.h"

void RegisterVanteloTemplates() {
    using plat::gui::RegisterDialogTemplate;
    RegisterDialogTemplate(DlgWelcome::Template());
    RegisterDialogTemplate(DlgAbout::Template());
    RegisterDialogTemplate(DlgConfirm::Template());
    RegisterDialogTemplate(DlgURLNavi::Template());
}
