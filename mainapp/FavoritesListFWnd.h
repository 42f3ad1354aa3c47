// The URL list window "URL一覧": the program's only modeless window. A
// top-level frame with a bar of commands (delete, page, collect, HTML list,
// find) above the list of FavoritesListView.
//
// Lifetime: Open makes the frame on the heap and shows it; it frees itself
// after its window is destroyed (close box, or DestroyWindow from its owner),
// once no command of its view is still running a dialog. The owner learns
// that the frame went through its notice (null), called when the window is
// destroyed.
//
// Threads: GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "FavoritesListDoc.h"
#include "FavoritesListView.h"
#include "platform/gui/dialog.h"
#include "platform/gui/window.h"

class FavoritesListFWnd : public plat::gui::Window {
public:
    // Tells whoever opened the window (and keeps it from being opened twice)
    // the frame when it is made and null when its window is destroyed.
    using FrameNotice = std::function<void(plat::gui::Window* frame)>;

    enum : UINT { IDD_BAR = 1332 };
    enum : int {
        IDC_BTN_SEARCH = 1026,
        IDC_BTN_HTMLLIST = 1027,
        IDC_BTN_DELETE = 1013,
        IDC_BTN_COLLECT = 1040,
        IDC_CMB_PAGE = 1120,
    };
    static const plat::gui::DialogTemplate& BarTemplate();

    // Makes, shows and brings forward a new frame (the view's static
    // pointers must be set); null when it cannot be made. view, when given,
    // replaces the plain view (tests).
    static FavoritesListFWnd* Open(FrameNotice owner, std::unique_ptr<FavoritesListView> view = nullptr);

    FavoritesListView* GetActiveView() const { return m_pView.get(); }
    plat::gui::Dialog* GetDialogBar() const;
    void FillPageCombo();

    void OnClose() override { DestroyWindow(); }
    void OnDestroy() override;

private:
    class Bar;
    FavoritesListFWnd();
    ~FavoritesListFWnd() override;
    BOOL OnCreate(std::unique_ptr<FavoritesListView> view);
    void ShowFirstTime();
    // Frees the frame once its view runs no dialog any more.
    void DeleteWhenIdle();

    void OnBtndelete();
    void OnBtnhtmllist();
    void OnBtncollect();
    void OnBtnsearch();
    void OnSelchangeCmbpage();

    FrameNotice m_pOwner;
    std::unique_ptr<Bar> m_pBar;
    std::unique_ptr<FavoritesListView> m_pView;
    FavoritesListDoc m_doc;
    BOOL m_bFirstShow = TRUE;
};
