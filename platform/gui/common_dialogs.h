// The common dialogs: open and save file, colour, folder. Each can be ended
// from outside while it runs (EndDialog), and each has a hook that tests
// install instead of the Qt dialog.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/window.h"
#include "platform/types.h"
#include "platform/window_seams.h"

class QDialog;

namespace plat {
namespace gui {

// The flags live beside the save-file seam that library code uses.
using ::plat::OFN_FILEMUSTEXIST;
using ::plat::OFN_HIDEREADONLY;
using ::plat::OFN_OVERWRITEPROMPT;
using ::plat::OFN_READONLY;

// One entry of a filter text such as "URLDB(*.db)|*.db|その他(*.*)|*.*||".
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;  // "*.db"; blanks around ";" removed
};

std::vector<FileFilter> ParseFileFilter(const std::string& filter);
// Wildcards "*" and "?", ASCII letters without case; "*.*" (like "*") is
// every file, with or without an extension.
bool MatchesFilePattern(const std::string& name, const std::string& pattern);
// The Qt name filter of an entry: "description (patterns)"; the dialog shows
// the description and matches the patterns without case.
QString ToQtNameFilter(const FileFilter& filter);
// "*.db", ".db" and "db" all mean the extension "db"; "*.*" means none.
std::string NormalizeDefaultExtension(const std::string& extension);

// Every file dialog of the layer (open, save, folder) takes the path typed
// into its name field, whatever its list and completion list do meanwhile;
// a dialog that could be made so carries this property as true (a Qt whose
// dialog lacks what that relies on is logged, and fails the tests).
inline constexpr char kKeepsTypedPath[] = "vtlKeepsTypedPath";

class FileDialog {
public:
    FileDialog(bool openFileDialog, const std::string& defaultExtension = std::string(),
               const std::string& fileName = std::string(), DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
               const std::string& filter = std::string(), Window* parent = nullptr);
    ~FileDialog();

    // IDOK with a chosen file, IDCANCEL, or the code given to EndDialog.
    int DoModal();
    void EndDialog(int result);
    // The chosen file, Shift_JIS with "/" separators.
    std::string GetPathName() const { return path_; }

    bool IsOpenDialog() const { return open_; }
    const std::string& DefaultExtension() const { return defaultExtension_; }
    const std::string& InitialFile() const { return fileName_; }
    DWORD Flags() const { return flags_; }
    const std::vector<FileFilter>& Filters() const { return filters_; }

    // Replaces the Qt dialog: returns the result and sets *chosen on IDOK.
    using Hook = std::function<int(FileDialog& dialog, std::string* chosen)>;
    static void SetHook(Hook hook);

private:
    bool open_;
    std::string defaultExtension_;
    std::string fileName_;
    DWORD flags_;
    std::vector<FileFilter> filters_;
    Window* parent_;
    std::string path_;
    QPointer<QDialog> dialog_;
    bool ended_ = false;
    int endResult_ = IDCANCEL;
};

class ColorDialog {
public:
    explicit ColorDialog(COLORREF initial = 0, Window* parent = nullptr);
    ~ColorDialog();
    int DoModal();
    void EndDialog(int result);
    COLORREF GetColor() const { return color_; }
    COLORREF InitialColor() const { return initial_; }

    using Hook = std::function<int(ColorDialog& dialog, COLORREF* chosen)>;
    static void SetHook(Hook hook);

private:
    COLORREF initial_;
    COLORREF color_;
    Window* parent_;
    QPointer<QDialog> dialog_;
    bool ended_ = false;
    int endResult_ = IDCANCEL;
};

// The folder browser: folders of the file system only.
enum class FolderResult { Chosen, Cancelled, NotRepresentable };
struct FolderRequest {
    std::string title;
    std::string initialFolder;  // empty: no preselection
};
// *path gets the Shift_JIS folder on Chosen; *utf8 the raw name (for the
// log) on NotRepresentable.
FolderResult BrowseForFolder(Window* owner, const FolderRequest& request, std::string* path,
                             std::string* utf8 = nullptr);
using FolderHook = std::function<bool(const FolderRequest& request, QString* chosen)>;
void SetFolderHook(FolderHook hook);

// Answers plat::AskSaveFileName with a save FileDialog, run on the GUI
// thread (InitializeGui installs it).
void InstallSaveFileDialogHandler();

}  // namespace gui
}  // namespace plat
