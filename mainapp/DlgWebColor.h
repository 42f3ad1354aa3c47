// The settings page "11.Webページの色変更": the colours of the pages that
// Vantelo writes and the background image of the result pages. Each colour
// has a sample label and a button "..." that opens the colour dialog.
//
// The settings hold page colours as the pages write them ("#%06X", red
// first: 0xRRGGBB), the colour dialog and the samples as colour values with
// red in the lowest byte; the page converts at both ends.
#pragma once

#include <memory>

#include "ColorControls.h"
#include "DlgBPropertyPage.h"
#include "platform/gui/common_dialogs.h"

class DlgWebColor : public DlgBPropertyPage {
public:
    enum : UINT { IDD = 1337 };
    enum : int { IDC_IMAGE_FILE = 1144, IDC_IMAGE_BROWSE = 1008 };
    static const plat::gui::DialogTemplate& Template();

    struct ColorItem {
        int button;
        int sample;
        const char* label;
        int colorIndex;  // FavoritesSetup::GetColor
    };
    static const ColorItem kColors[7];

    DlgWebColor();
    ~DlgWebColor() override;
    BOOL CreatePage(plat::gui::Window* parent) override;
    BOOL SaveData() override;
    void OnDestroy() override;

    // Runs the colour dialog for the sample; TRUE when a colour was chosen.
    BOOL ChooseColor(CColorStatic& sample);
    // The colour value of a stored page colour and back (swaps red and blue).
    static COLORREF PageToColorValue(COLORREF pageColor);
    static COLORREF ColorValueToPage(COLORREF colorValue);
    const CColorStatic& Sample(int item) const { return m_samples[item]; }

private:
    void OnImageBrowse();

    CColorStatic m_samples[7];
    CColorEdit m_imageEdit;
    plat::gui::ColorDialog* m_pColorDialog = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
