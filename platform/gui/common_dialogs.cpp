#include "platform/gui/common_dialogs.h"

#include "platform/gui/message_box.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/diag.h"
#include "platform/gui/message_box.h"
#include "platform/gui/qt_text.h"

namespace plat {
namespace gui {

namespace {

FileDialog::Hook g_fileHook;
ColorDialog::Hook g_colorHook;
FolderHook g_folderHook;

bool IsEveryFile(const std::string& pattern) { return pattern == "*.*" || pattern == "*"; }

// Glob match on Shift_JIS bytes; a double-byte character counts as one for "?".
bool Match(const std::string& name, std::size_t n, const std::string& pattern, std::size_t p) {
    while (p < pattern.size()) {
        const char pc = pattern[p];
        if (pc == '*') {
            for (std::size_t k = n; k <= name.size(); ++k) {
                if (Match(name, k, pattern, p + 1)) return true;
                if (k < name.size() && IsDoubleByteAt(name, k)) ++k;
            }
            return false;
        }
        if (n >= name.size()) return false;
        const std::size_t width = IsDoubleByteAt(name, n) ? 2 : 1;
        if (pc == '?') {
            n += width;
            ++p;
            continue;
        }
        const std::size_t pwidth = IsDoubleByteAt(pattern, p) ? 2 : 1;
        if (width != pwidth) return false;
        if (width == 2) {
            if (name.compare(n, 2, pattern, p, 2) != 0) return false;
        } else if (AsciiToLower(name[n]) != AsciiToLower(pc)) {
            return false;
        }
        n += width;
        p += pwidth;
    }
    return n == name.size();
}

QString QtPattern(const std::string& pattern) {
    return IsEveryFile(pattern) ? QStringLiteral("*") : ToQ(pattern);
}

QWidget* ParentWidget(Window* parent) { return OwnerWidget(parent); }

// The file list's size, type and date as wide as what they show, the name
// taking what is left: Qt keeps fixed widths that cut the type and the date.
// Returns the least size of the dialog for those columns beside the places.
QSize FitFileColumns(QFileDialog* dialog) {
    if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    }
    const QFontMetrics metrics(dialog->font());
    return QSize(metrics.averageCharWidth() * 130, metrics.lineSpacing() * 26);
}

// Opens the dialog centred on its owner's window when that is shown, else
// on the screen: the main window of a program in the notification area is
// never shown, and Qt would put the dialog in that window's corner of the
// screen. The size is what the dialog asks for, at least least, and never
// more than the screen's free area.
void PlaceOnOwner(QDialog* dialog, QWidget* owner, QSize least = QSize()) {
    QWidget* window = owner ? owner->window() : nullptr;
    const bool shown = window && window->isVisible() && !window->isMinimized();
    QScreen* screen = shown && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // The frame the dialog will get is not known before it shows: take the
    // owner's as the likely one.
    const QSize frame = shown ? window->frameGeometry().size() - window->size() : QSize(0, 0);
    const QSize size = dialog->sizeHint()
                           .expandedTo(dialog->minimumSizeHint())
                           .expandedTo(least)
                           .boundedTo(free.size() - frame);
    dialog->resize(size);
    QRect place(QPoint(0, 0), size + frame);
    place.moveCenter(shown ? window->frameGeometry().center() : free.center());
    place.moveLeft(std::max(free.left(), std::min(place.left(), free.right() + 1 - place.width())));
    place.moveTop(std::max(free.top(), std::min(place.top(), free.bottom() + 1 - place.height())));
    dialog->move(place.topLeft());
}

// Every file dialog here (open, save, folder) takes the path the user typed.
// Qt selects in its list each file or folder that the name field names
// while it is typed (with the default extension, "t" names "t.db"), drops
// the stale ones only while the field has the focus, writes the names of
// what is selected into the field whenever the field has not, and takes
// what is selected over what the field says. On X the completion list takes
// the keyboard now and then as it opens, so the field loses the focus in
// the middle of a path typed fast: names of files on the way were written
// over what was being typed ("t.dbyped/t.db", two names in quotes), and
// Enter took the first one selected, another file or a folder to go into.
// So while the user changes the field (typing, or taking a name from the
// completion list) the list's selection tells nobody, and when the dialog
// is accepted after such a change the selection is dropped: the field is
// the choice until the user picks in the list again. Only Qt's public
// signals are relied on: the field tells an edit (textEdited) before the
// change (textChanged), the completion list tells its choice before the
// field takes it (the field connects to it only when it gets the focus,
// after this), and receivers are called in the order they were connected.
class TypedPathDialog : public QFileDialog {
public:
    TypedPathDialog(QWidget* parent, const QString& title = QString()) : QFileDialog(parent, title) {
        setOption(QFileDialog::DontUseNativeDialog, true);
    }

    // Once the dialog's modes are set; false (and logged) when this Qt's
    // dialog lacks the name field, the list or the completion list.
    bool KeepTypedPath() {
        edit_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
        selection_ = list ? list->selectionModel() : nullptr;
        QCompleter* completer = edit_ ? edit_->completer() : nullptr;
        if (!edit_ || !selection_ || !completer) {
            Diag(2, "TypedPathDialog the file dialog of this Qt has no name field, list or completion list: a "
                    "path typed while the completion list shows may be changed");
            return false;
        }
        QObject::connect(edit_, &QLineEdit::textEdited, this, [this] { Hush(); });
        QObject::connect(completer, qOverload<const QString&>(&QCompleter::highlighted), this, [this] { Hush(); });
        QObject::connect(completer, qOverload<const QString&>(&QCompleter::activated), this, [this] { Hush(); });
        // After Qt's own receivers of the change.
        QObject::connect(edit_, &QLineEdit::textChanged, this, [this] { Speak(); });
        // A selection that is told came from the user's hand in the list.
        QObject::connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] {
            if (!dropping_) typedLast_ = false;
        });
        setProperty(kKeepsTypedPath, true);
        return true;
    }

    void accept() override {
        DropSelectionIfTyped();
        QFileDialog::accept();
    }

protected:
    // Whether the list holds the choice: not after the field was changed.
    bool DropSelectionIfTyped() {
        if (!selection_) return false;
        if (typedLast_ && selection_->hasSelection()) {
            dropping_ = true;
            selection_->clearSelection();
            dropping_ = false;
        }
        return selection_->hasSelection();
    }

    QLineEdit* edit_ = nullptr;
    QPointer<QItemSelectionModel> selection_;

private:
    void Hush() {
        typedLast_ = true;
        if (hushed_) return;
        hushed_ = true;
        wasBlocked_ = selection_->blockSignals(true);
        // A choice in the completion list that leaves the text as it was
        // changes nothing, and no change follows.
        QTimer::singleShot(0, this, [this] { Speak(); });
    }

    void Speak() {
        if (!hushed_) return;
        hushed_ = false;
        if (selection_) selection_->blockSignals(wasBlocked_);
    }

    bool hushed_ = false;
    bool wasBlocked_ = false;
    bool typedLast_ = false;
    bool dropping_ = false;
};

// The folder browser: a typed file is told, as a missing folder is.
class FolderDialog : public TypedPathDialog {
public:
    FolderDialog(QWidget* parent, const QString& title) : TypedPathDialog(parent, title) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
        KeepTypedPath();
    }

    // The folder accepted, without a trailing "/".
    QString Chosen() const {
        const QStringList selected = selectedFiles();
        return selected.isEmpty() ? QString() : QDir::cleanPath(selected.first());
    }

    void accept() override {
        // Qt turns down a typed file without a word and leaves the dialog
        // open: say why, in Qt's own words for a name that is no folder.
        const QString typed = edit_ ? edit_->text().trimmed() : QString();
        if (!DropSelectionIfTyped() && !typed.isEmpty() && !typed.contains(QLatin1Char('"'))) {
            QString path = typed;
            if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path.replace(0, 1, QDir::homePath());
            const QFileInfo info(directory().absoluteFilePath(path));
            if (info.exists() && !info.isDir()) {
                QMessageBox::warning(this, windowTitle(),
                                     QFileDialog::tr("%1\nDirectory not found.\nPlease verify the "
                                                     "correct directory name was given.")
                                         .arg(info.fileName()));
                return;
            }
        }
        TypedPathDialog::accept();
    }
};

}  // namespace

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
    std::vector<FileFilter> out;
    std::vector<std::string> parts;
    std::string current;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
        FileFilter entry;
        entry.description = parts[i];
        std::string pattern;
        for (char c : parts[i + 1] + ";") {
            if (c == ';') {
                const std::string p = TrimSpace(pattern);
                if (!p.empty()) entry.patterns.push_back(p);
                pattern.clear();
            } else {
                pattern += c;
            }
        }
        out.push_back(entry);
    }
    return out;
}

bool MatchesFilePattern(const std::string& name, const std::string& pattern) {
    if (IsEveryFile(pattern)) return true;
    return Match(name, 0, pattern, 0);
}

QString ToQtNameFilter(const FileFilter& filter) {
    QStringList patterns;
    for (const std::string& p : filter.patterns) patterns << QtPattern(p);
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    // The dialog shows only the part before the patterns (HideNameFilterDetails):
    // an entry without a description would be a blank line.
    const QString description =
        filter.description.empty() ? patterns.join(QLatin1Char(';')) : ToQ(filter.description);
    return description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

std::string NormalizeDefaultExtension(const std::string& extension) {
    std::string e = TrimSpace(extension);
    if (e.rfind("*.", 0) == 0) e = e.substr(2);
    else if (!e.empty() && e[0] == '.') e = e.substr(1);
    if (e.find_first_of("*?") != std::string::npos) return std::string();
    return e;
}

FileDialog::FileDialog(bool openFileDialog, const std::string& defaultExtension, const std::string& fileName,
                       DWORD flags, const std::string& filter, Window* parent)
    : open_(openFileDialog),
      defaultExtension_(defaultExtension),
      fileName_(fileName),
      flags_(flags),
      filters_(ParseFileFilter(filter)),
      parent_(parent) {}

FileDialog::~FileDialog() { delete dialog_.data(); }

void FileDialog::SetHook(Hook hook) { g_fileHook = std::move(hook); }

int FileDialog::DoModal() {
    ended_ = false;
    path_.clear();
    if (g_fileHook) {
        std::string chosen;
        const int result = g_fileHook(*this, &chosen);
        if (result == IDOK) path_ = chosen;
        return result;
    }
    // On the heap, like every dialog here: it is a child of its owner's
    // widget and goes with it when that window is destroyed while it runs.
    QPointer<TypedPathDialog> dialog = new TypedPathDialog(ParentWidget(parent_));
    dialog_ = dialog.data();
    dialog->setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog->setFileMode(open_ ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !(flags_ & OFN_OVERWRITEPROMPT));
    dialog->setOption(QFileDialog::ReadOnly, false);
    // The list shows each entry as the program wrote it; the patterns go to
    // the file list only, which matches them without case (no CaseSensitive).
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    dialog->KeepTypedPath();
    QStringList nameFilters;
    for (const FileFilter& f : filters_) nameFilters << ToQtNameFilter(f);
    if (!nameFilters.isEmpty()) dialog->setNameFilters(nameFilters);
    const std::string extension = NormalizeDefaultExtension(defaultExtension_);
    if (!extension.empty()) dialog->setDefaultSuffix(ToQ(extension));
    if (!fileName_.empty()) {
        const QFileInfo info(ToQ(fileName_));
        if (!info.path().isEmpty() && info.path() != QStringLiteral(".")) dialog->setDirectory(info.path());
        // A pattern such as "*.exe" is no name to propose.
        if (!info.fileName().contains(QLatin1Char('*')) && !info.fileName().contains(QLatin1Char('?'))) {
            dialog->selectFile(info.fileName());
        }
    }
    PlaceOnOwner(dialog, ParentWidget(parent_), FitFileColumns(dialog));
    const int qtResult = dialog->exec();
    dialog_.clear();
    const QStringList selected = dialog ? dialog->selectedFiles() : QStringList();
    delete dialog.data();
    if (ended_) return endResult_;
    if (qtResult != QDialog::Accepted || selected.isEmpty()) return IDCANCEL;
    std::string chosen;
    if (!FromQStrict(selected.first(), &chosen)) {
        // The log is Shift_JIS: what it cannot hold shows as "?".
        Diag(2, "FileDialog::DoModal the chosen name cannot be held in Shift_JIS (%s)",
             FromQ(selected.first()).c_str());
        return IDCANCEL;
    }
    path_ = chosen;
    return IDOK;
}

void FileDialog::EndDialog(int result) {
    ended_ = true;
    endResult_ = result;
    if (dialog_) dialog_->done(result);
}

ColorDialog::ColorDialog(COLORREF initial, Window* parent) : initial_(initial), color_(initial), parent_(parent) {}

ColorDialog::~ColorDialog() { delete dialog_.data(); }

void ColorDialog::SetHook(Hook hook) { g_colorHook = std::move(hook); }

int ColorDialog::DoModal() {
    ended_ = false;
    if (g_colorHook) {
        COLORREF chosen = initial_;
        const int result = g_colorHook(*this, &chosen);
        if (result == IDOK) color_ = chosen & 0xFFFFFF;
        return result;
    }
    QPointer<QColorDialog> dialog = new QColorDialog(ToQColor(initial_), ParentWidget(parent_));
    dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    dialog_ = dialog.data();
    PlaceOnOwner(dialog, ParentWidget(parent_));
    const int qtResult = dialog->exec();
    dialog_.clear();
    const QColor selected = dialog ? dialog->selectedColor() : QColor();
    delete dialog.data();
    if (ended_) return endResult_;
    if (qtResult != QDialog::Accepted) return IDCANCEL;
    color_ = FromQColor(selected);
    return IDOK;
}

void ColorDialog::EndDialog(int result) {
    ended_ = true;
    endResult_ = result;
    if (dialog_) dialog_->done(result);
}

void SetFolderHook(FolderHook hook) { g_folderHook = std::move(hook); }

void InstallSaveFileDialogHandler() {
    plat::SetSaveFileDialogHandler([](const std::string& extension, const std::string& proposed,
                                      const std::string& filter, DWORD flags, std::string* chosen) {
        bool ok = false;
        // Not handed over while the program ends (the GUI thread may be the
        // one that cannot go on), and nobody is left to choose.
        if (QuestionsEnded()) return false;
        RunOnGuiThread([&] {
            if (QuestionsEnded()) return;
            FileDialog dialog(false, extension, proposed, flags, filter);
            QuestionUp up([&dialog] { dialog.EndDialog(IDCANCEL); });
            if (dialog.DoModal() == IDOK && !up.Closed()) {
                *chosen = dialog.GetPathName();
                ok = true;
            }
        });
        return ok;
    });
}

FolderResult BrowseForFolder(Window* owner, const FolderRequest& request, std::string* path, std::string* utf8) {
    QString chosen;
    bool ok;
    if (g_folderHook) {
        ok = g_folderHook(request, &chosen);
    } else {
        QPointer<FolderDialog> dialog = new FolderDialog(ParentWidget(owner), ToQ(request.title));
        if (!request.initialFolder.empty()) dialog->setDirectory(ToQ(request.initialFolder));
        PlaceOnOwner(dialog, ParentWidget(owner), FitFileColumns(dialog));
        ok = dialog->exec() == QDialog::Accepted && dialog && !dialog->Chosen().isEmpty();
        if (ok) chosen = dialog->Chosen();
        delete dialog.data();
    }
    if (!ok || chosen.isEmpty()) return FolderResult::Cancelled;
    std::string sjis;
    if (!FromQStrict(chosen, &sjis)) {
        if (utf8) *utf8 = chosen.toUtf8().toStdString();
        return FolderResult::NotRepresentable;
    }
    if (path) *path = sjis;
    return FolderResult::Chosen;
}

}  // namespace gui
}  // namespace plat
