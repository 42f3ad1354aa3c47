// Quorrin's wizard: a property sheet in wizard mode on the page colour,
// without a Help button.
#pragma once

#include <string>

#include "platform/gui/property_sheet.h"
#include "platform/types.h"

class DlgBasePSheet : public plat::gui::PropertySheet {
public:
    // By caption string id (the program has none of them: the caption is
    // empty, and the title bar shows the page's caption) or by text.
    explicit DlgBasePSheet(UINT captionId, plat::gui::Window* parent = nullptr, int startPage = 0);
    explicit DlgBasePSheet(const std::string& caption, plat::gui::Window* parent = nullptr, int startPage = 0);

    BOOL OnInitDialog() override;
};
