/*
 * Fills a combo box with one leading item and genres 1 to 9, each shown numbered one higher, then
 * selects the leading item.
 */
#include "GenreCombo.h"

#include <string>

#include "FavoritesSetup.h"
#include "platform/strformat.h"

void FillGenreCombo(plat::gui::ComboBox* combo, FavoritesSetup* setup, const char* firstText) {
    if (!combo) return;
    combo->ResetContent();
    combo->AddString(plat::Format(firstText, 1));
    for (int i = 1; i <= 9; ++i) {
        std::string name;
        BOOL on = FALSE;
        setup->GetGenre(i, name, on);
        // Genre i is shown as number i + 1, so genre 9 reads " 10".
        combo->AddString(name.empty() ? plat::Format(" %02d：未登録", i + 1)
                                      : plat::Format(" %02d：%s", i + 1, name.c_str()));
    }
    combo->SetCurSel(0);
}
