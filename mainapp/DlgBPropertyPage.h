// The common base of the settings dialog's pages and of the first-run
// wizard's pages. A page edits settings: it loads its controls from the
// shared FavoritesSetup and writes them back through its setters.
//
// Two hostings: the settings dialog makes each page a modeless child of
// itself (CreatePage), shows one at a time (ShowPage, HidePage) and asks every
// page to store itself (Save); the wizard puts the pages in a sheet, which
// calls OnKillActive when a page is left.
//
// Only the user's changes mark a page modified: the notifications that the
// loading of the controls causes (an edit's EN_CHANGE for its first text)
// are not the user's, so OnChanged ignores them while the page loads.
//
// GUI thread only. The three objects are borrowed and outlive every page.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/property_sheet.h"
#include "platform/types.h"

class FavoritesFile;
class FavoritesSetup;
class URLDB;

class DlgBPropertyPage : public plat::gui::PropertyPage {
public:
    explicit DlgBPropertyPage(const plat::gui::DialogTemplate& dialogTemplate);
    ~DlgBPropertyPage() override;

    // Before the page's window exists.
    void SetObjects(FavoritesSetup* setup, URLDB* db, FavoritesFile* file);
    void SetModified(BOOL modified) override;
    BOOL IsModified() const { return m_bModified; }
    // The settings dialog's apply-all.
    BOOL Save() { return SaveData(); }
    // 0 or the page's own id: shown, TRUE.
    BOOL ShowPage(UINT idd);
    // Another id: hidden, TRUE; the page's own id leaves it as it is.
    BOOL HidePage(UINT idd);
    UINT GetIDD() const { return m_nIDD; }
    // The wizard's apply: stores, and never keeps the sheet open.
    BOOL OnApply();
    // A refusal keeps the sheet on the page.
    BOOL OnKillActive() override { return SaveData(); }
    void OnDestroy() override {}

    // Validates and stores the page; FALSE refuses and nothing of the page
    // is stored.
    virtual BOOL SaveData() { return TRUE; }
    // A control changed a value.
    virtual void OnChanged();
    // Creates the page's window as a modeless child of parent and loads its
    // controls.
    virtual BOOL CreatePage(plat::gui::Window* parent);

    // The settings dialog closes after the user chose to discard the edits:
    // pages that store themselves when destroyed do not.
    void SetDiscarded() { m_bDiscarded = TRUE; }

protected:
    // Marks the span in which the page loads its controls.
    class Loading {
    public:
        explicit Loading(DlgBPropertyPage* page) : page_(page), was_(page->m_bLoading) { page_->m_bLoading = true; }
        ~Loading() { page_->m_bLoading = was_; }
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;

    private:
        DlgBPropertyPage* page_;
        bool was_;
    };
    bool IsLoading() const { return m_bLoading; }

    // Routes a control's notification to OnChanged.
    void BindChanged(int id, UINT code);
    // A drop-down list marks the page when its list opens and when the user
    // changes its selection (keys and wheel change it without opening).
    void BindListChanged(int id);
    // Empties the drop-down list, fills it and selects index (none when it
    // is outside the items).
    void FillList(int id, const std::vector<const char*>& items, int index);
    int GetListIndex(int id) const;
    // Sets the edit's byte limit and text.
    void SetEdit(int id, const std::string& text, std::size_t limit);
    std::string GetEditText(int id) const { return GetDlgItemText(id); }

    FavoritesSetup* m_pSetup = nullptr;
    URLDB* m_pURLDB = nullptr;
    FavoritesFile* m_pFile = nullptr;
    BOOL m_bModified = FALSE;
    UINT m_nIDD = 0;
    BOOL m_bDiscarded = FALSE;

private:
    bool m_bLoading = false;
};

// The dialog template every settings page starts from: a child window of
// 220 by 240 dialog units in the dialogs' font.
plat::gui::DialogTemplate SettingPageTemplate(UINT id, std::vector<plat::gui::ControlTemplate> controls);
