// The genre drop-down of the find and registration dialogs.
#pragma once

#include "platform/gui/controls.h"

class FavoritesSetup;

// Ten items: item 0 is firstText formatted with 1 (" %02d：全部"), items 1 to 9
// the genres numbered 2 to 10, " %02d：未登録" for a genre without a name.
// Every genre is listed, switched on or not. Item 0 is selected.
void FillGenreCombo(plat::gui::ComboBox* combo, FavoritesSetup* setup, const char* firstText);
