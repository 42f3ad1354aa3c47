/*
 * Ties one check box to a colour source: once attached, the box asks CtlColor for its background,
 * and gets this button's own brush after SetBkColor or the shared white one before. Re-attaching
 * and the destructor both detach the old box, so it stops calling back into this object.
 */
#include "CColorButton.h"

CColorButton::CColorButton() : m_pBrush(nullptr), m_crBkColor(0xFFFFFF) {}

CColorButton::~CColorButton() {
    // QPointer turns null once the box is destroyed, so a box that is already gone is skipped.
    if (m_button) m_button->SetColorSource(nullptr);
    delete m_pBrush;
}

BOOL CColorButton::Attach(plat::gui::CheckBox* box) {
    // Detach the previous box first, so a box bound earlier no longer asks this object for its
    // colour.
    if (m_button) m_button->SetColorSource(nullptr);
    m_button = box;
    if (!box) return FALSE;
    box->SetColorSource(this);
    return TRUE;
}

BOOL CColorButton::SubclassDlgItem(int id, plat::gui::Dialog* parent) {
    return parent ? Attach(parent->Item<plat::gui::CheckBox>(id)) : FALSE;
}

void CColorButton::SetBkColor(COLORREF color) {
    delete m_pBrush;
    m_pBrush = new Brush{color};
    m_crBkColor = color;
    if (m_button) m_button->update();
}

const Brush* CColorButton::CtlColor(ControlDC& dc) {
    if (m_pBrush) {
        dc.SetBkColor(m_crBkColor);
        return m_pBrush;
    }
    dc.SetBkColor(0xFFFFFF);
    return GetSharedBrush(0xFFFFFF);
}
