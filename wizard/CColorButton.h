// A check box with a background colour of its own: the wizard's pages give
// every check box the page colour. Without a colour it paints white.
//
// Bound to the dialog's check box (Attach or SubclassDlgItem), it answers the
// layer's colour request at every paint, in place of the reflected
// control-colour message.
#pragma once

#include <QPointer>

#include "ColorControls.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/types.h"

class CColorButton : public plat::gui::ColorSource {
public:
    CColorButton();
    ~CColorButton() override;
    CColorButton(const CColorButton&) = delete;
    CColorButton& operator=(const CColorButton&) = delete;

    BOOL Attach(plat::gui::CheckBox* box);
    BOOL SubclassDlgItem(int id, plat::gui::Dialog* parent);
    plat::gui::CheckBox* GetControl() const { return m_button.data(); }

    // A brush of its own of that colour (the one before is freed); repaints.
    void SetBkColor(COLORREF color);
    COLORREF GetBkColor() const { return m_crBkColor; }
    const Brush* GetBrush() const { return m_pBrush; }

    // The own brush, else the shared white one.
    const Brush* CtlColor(ControlDC& dc) override;

private:
    const Brush* m_pBrush;
    COLORREF m_crBkColor;
    QPointer<plat::gui::CheckBox> m_button;
};
