// Labels and edits with a background colour of their own, shared by the
// dialogs of both programs. Colours have red in the lowest byte (0xFFFF00 is
// cyan). The ten common colours share one brush each for the whole run; any
// other colour gets a brush of the control's own.
//
// A control object is bound to the dialog's label (or group box) or edit (Attach or
// SubclassDlgItem) and paints it through CtlColor, which the layer asks at
// every paint in place of the reflected control-colour message.
#pragma once

#include <QPointer>

#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/types.h"

using plat::gui::Brush;
using plat::gui::ControlDC;

// The shared brush of exactly this colour, or NULL.
const Brush* GetSharedBrush(COLORREF color);

class CColorStatic : public plat::gui::ColorSource {
public:
    CColorStatic();
    ~CColorStatic() override;
    CColorStatic(const CColorStatic&) = delete;
    CColorStatic& operator=(const CColorStatic&) = delete;

    BOOL Attach(plat::gui::Label* label);
    // A group box takes the colour too (its whole area; the frame and title
    // are drawn over it).
    BOOL Attach(plat::gui::GroupBox* group);
    // The dialog's label or group box of that id.
    BOOL SubclassDlgItem(int id, plat::gui::Dialog* parent);
    plat::gui::Label* GetControl() const { return m_label.data(); }
    plat::gui::GroupBox* GetGroupBox() const { return m_group.data(); }

    // Neither repaints: callers set them before the label is painted or
    // invalidate it themselves.
    void SetHighlight(BOOL highlight) { m_bHighlight = highlight; }
    BOOL GetHighlight() const { return m_bHighlight; }
    void SetBkColor(COLORREF color);
    COLORREF GetBkColor() const { return m_crBkColor; }
    const Brush* GetBrush() const { return m_pBrush; }
    void Invalidate();

    // Own colour first, then the highlight (cyan), else white.
    const Brush* CtlColor(ControlDC& dc) override;

private:
    void Detach();

    BOOL m_bHighlight;
    const Brush* m_pBrush;
    COLORREF m_crBkColor;
    QPointer<plat::gui::Label> m_label;
    QPointer<plat::gui::GroupBox> m_group;
};

class CColorEdit : public plat::gui::ColorSource {
public:
    CColorEdit();
    ~CColorEdit() override;
    CColorEdit(const CColorEdit&) = delete;
    CColorEdit& operator=(const CColorEdit&) = delete;

    BOOL Attach(plat::gui::Edit* edit);
    BOOL SubclassDlgItem(int id, plat::gui::Dialog* parent);
    plat::gui::Edit* GetControl() const { return m_edit.data(); }

    void SetBkColor(COLORREF color);
    COLORREF GetBkColor() const { return m_crBkColor; }
    const Brush* GetBrush() const { return m_pBrush; }

    // The own brush, else the stock white brush: a read-only edit of this
    // class is white, not the dialog's colour.
    const Brush* CtlColor(ControlDC& dc) override;

private:
    const Brush* m_pBrush;
    COLORREF m_crBkColor;
    QPointer<plat::gui::Edit> m_edit;
};
