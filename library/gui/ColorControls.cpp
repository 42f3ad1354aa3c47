/*
 * Gives the coloured label and edit wrappers their background brushes. A colour found in the fixed
 * table uses that table's brush for the whole run, and any other colour gets a heap brush owned by
 * the control. Both classes change and free brushes through the same two helpers. Each helper
 * tells an owned brush from a shared one by looking up the current colour, so m_crBkColor must
 * stay the colour the brush was made for.
 */
#include "ColorControls.h"

namespace {

const Brush g_sharedBrushes[] = {
    {0xFF0000}, {0x00FF00}, {0x0000FF}, {0xFFFF00}, {0x00FFFF},
    {0xFF00FF}, {0xFFFFFF}, {0x000000}, {0x808080}, {0xC0C0C0},
};
const Brush g_stockWhiteBrush = {0xFFFFFF};

// The brush handling of both controls: a brush of its own is freed before
// the colour changes, and a common colour takes the shared brush.
void ChangeBrush(const Brush*& brush, COLORREF& current, COLORREF color) {
    // The old colour is looked up because an owned brush exists only for a colour missing from the
    // table. This way a shared brush is never deleted.
    if (brush && !GetSharedBrush(current)) {
        delete brush;
        brush = nullptr;
    }
    current = color;
    brush = GetSharedBrush(color);
    // Example: a colour outside the table allocates a brush. Setting a table colour afterwards
    // deletes that brush and points at the shared entry.
    if (!brush) brush = new Brush{color};
}

void FreeBrush(const Brush*& brush, COLORREF current) {
    if (brush && !GetSharedBrush(current)) delete brush;
    brush = nullptr;
}

}  // namespace

const Brush* GetSharedBrush(COLORREF color) {
    for (const Brush& brush : g_sharedBrushes) {
        if (brush.color == color) return &brush;
    }
    return nullptr;
}

CColorStatic::CColorStatic() : m_bHighlight(FALSE), m_pBrush(nullptr), m_crBkColor(0xFFFFFF) {}

CColorStatic::~CColorStatic() {
    Detach();
    FreeBrush(m_pBrush, m_crBkColor);
}

void CColorStatic::Detach() {
    // Each bound control stops asking this object for colours before the pointers are dropped.
    if (m_label) m_label->SetColorSource(nullptr);
    if (m_group) m_group->SetColorSource(nullptr);
    m_label = nullptr;
    m_group = nullptr;
}

BOOL CColorStatic::Attach(plat::gui::Label* label) {
    Detach();
    m_label = label;
    // The pointer is stored even when it is null. A null control gives FALSE and stays unbound.
    if (!label) return FALSE;
    label->SetColorSource(this);
    return TRUE;
}

BOOL CColorStatic::Attach(plat::gui::GroupBox* group) {
    Detach();
    m_group = group;
    if (!group) return FALSE;
    group->SetColorSource(this);
    return TRUE;
}

BOOL CColorStatic::SubclassDlgItem(int id, plat::gui::Dialog* parent) {
    if (!parent) return FALSE;
    // A group box of that id wins. Otherwise the label lookup decides, and a missing label gives
    // FALSE.
    if (auto* group = parent->Item<plat::gui::GroupBox>(id)) return Attach(group);
    return Attach(parent->Item<plat::gui::Label>(id));
}

void CColorStatic::SetBkColor(COLORREF color) { ChangeBrush(m_pBrush, m_crBkColor, color); }

void CColorStatic::Invalidate() {
    if (m_label) m_label->update();
    if (m_group) m_group->update();
}

const Brush* CColorStatic::CtlColor(ControlDC& dc) {
    // m_pBrush is set by the first SetBkColor, so from then on the highlight has no effect.
    if (m_pBrush) {
        dc.SetBkColor(m_crBkColor);
        return m_pBrush;
    }
    if (m_bHighlight) {
        dc.SetBkColor(0xFFFF00);
        return GetSharedBrush(0xFFFF00);
    }
    dc.SetBkColor(0xFFFFFF);
    return GetSharedBrush(0xFFFFFF);
}

CColorEdit::CColorEdit() : m_pBrush(nullptr), m_crBkColor(0xFFFFFF) {}

CColorEdit::~CColorEdit() {
    if (m_edit) m_edit->SetColorSource(nullptr);
    FreeBrush(m_pBrush, m_crBkColor);
}

BOOL CColorEdit::Attach(plat::gui::Edit* edit) {
    if (m_edit) m_edit->SetColorSource(nullptr);
    m_edit = edit;
    if (!edit) return FALSE;
    edit->SetColorSource(this);
    return TRUE;
}

BOOL CColorEdit::SubclassDlgItem(int id, plat::gui::Dialog* parent) {
    return parent ? Attach(parent->Item<plat::gui::Edit>(id)) : FALSE;
}

void CColorEdit::SetBkColor(COLORREF color) { ChangeBrush(m_pBrush, m_crBkColor, color); }

const Brush* CColorEdit::CtlColor(ControlDC&) { return m_pBrush ? m_pBrush : &g_stockWhiteBrush; }
