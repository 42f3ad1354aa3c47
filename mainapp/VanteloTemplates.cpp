/*
 * Hands the GUI layer the template of each dialog class named here: five one call at a time, then
 * twelve through a loop over the addresses of their static Template() objects.
 */
#include "VanteloTemplates.h"

#include "DlgAbout.h"
#include "DlgCollectPages.h"
#include "DlgConfirm.h"
#include "DlgListPages.h"
#include "DlgProxy.h"
#include "DlgRankingPages.h"
#include "DlgSetting.h"
#include "DlgURLNavi.h"
#include "DlgWebColor.h"
#include "DlgWelcome.h"
#include "platform/gui/dialog.h"

void RegisterVanteloTemplates() {
    using plat::gui::RegisterDialogTemplate;
    RegisterDialogTemplate(DlgWelcome::Template());
    RegisterDialogTemplate(DlgAbout::Template());
    RegisterDialogTemplate(DlgConfirm::Template());
    RegisterDialogTemplate(DlgURLNavi::Template());
    RegisterDialogTemplate(DlgSetting::Template());
    // Each pointer is dereferenced, so these reach RegisterDialogTemplate the same way the five
    // calls above do.
    for (const plat::gui::DialogTemplate* page :
         {&DlgAutoCollect::Template(), &DlgProxy::Template(), &DlgUrlCollect::Template(), &DlgURLCollect02::Template(),
          &DlgURLListPop::Template(), &DlgSCUTList::Template(), &DlgEnv01::Template(), &DlgReference::Template(),
          &DlgEveryuse::Template(), &DlgSendto::Template(), &DlgWebColor::Template(), &DlgGrpList::Template()}) {
        RegisterDialogTemplate(*page);
    }
}
