/*
 * Lets a dialog edit a folder path held in one static buffer and fill that path from the folder
 * browser. FolderDlgOnInit writes the buffer into the folder edit. FolderDlgOnCommand reads the
 * edit back on OK or browse, and after a successful browse it writes the chosen path into the
 * edit. BrowseFolder copies a path only when the whole path fits the buffer.
 */
#include "FolderChooser.h"

#include <cstring>
#include <string>

#include "Log.h"
#include "platform/codepage.h"
#include "platform/gui/common_dialogs.h"

namespace {

char g_folderBuffer[FOLDER_BUFFER_SIZE];

// Copies text into a buffer of FOLDER_BUFFER_SIZE, cut at a character
// boundary when it does not fit.
void CopyToBuffer(char* buffer, const std::string& text) {
    std::size_t n = 0;
    while (n < text.size()) {
        // A double-byte character is kept or dropped whole, so the cut never splits its two bytes.
        // Example: 258 single bytes followed by a double-byte character copies only the 258.
        const std::size_t width = plat::IsDoubleByteAt(text, n) ? 2 : 1;
        if (n + width > FOLDER_BUFFER_SIZE - 1) break;
        n += width;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string ReadFolderField(plat::gui::Window* window) {
    auto* dialog = dynamic_cast<plat::gui::Dialog*>(window);
    // A window that is not a dialog, or that has no folder edit, reads as an empty string.
    return dialog && dialog->GetDlgItem(IDC_FOLDER_EDIT) ? dialog->GetDlgItemText(IDC_FOLDER_EDIT) : std::string();
}

}  // namespace

BOOL BrowseFolder(plat::gui::Window* owner, char* output, const char* initialFolder) {
    plat::gui::FolderRequest request;
    request.title = "フォルダを選択してください。";
    request.initialFolder = initialFolder ? initialFolder : "";
    std::string path, raw;
    const plat::gui::FolderResult result = plat::gui::BrowseForFolder(owner, request, &path, &raw);
    if (result == plat::gui::FolderResult::NotRepresentable) {
        WriteLog(2, "BrowseFolder Shift_JISで表せないフォルダは選択できません。[%s]",
                 plat::Utf8ToSjis(raw).c_str());
        output[0] = '\0';
        return FALSE;
    }
    if (result != plat::gui::FolderResult::Chosen) {
        output[0] = '\0';
        return FALSE;
    }
    // The longest path accepted is 259 bytes, which leaves room for the NUL copied by size() + 1.
    if (path.size() > FOLDER_BUFFER_SIZE - 1) {
        WriteLog(2, "BrowseFolder フォルダのパスが長すぎます。(%u bytes) [%s]", static_cast<unsigned>(path.size()),
                 path.c_str());
        output[0] = '\0';
        return FALSE;
    }
    std::memcpy(output, path.c_str(), path.size() + 1);
    return TRUE;
}

char* GetFolderBuffer() { return g_folderBuffer; }

BOOL FolderDlgOnInit(plat::gui::Window* window) {
    if (auto* dialog = dynamic_cast<plat::gui::Dialog*>(window)) dialog->SetDlgItemText(IDC_FOLDER_EDIT, g_folderBuffer);
    return TRUE;
}

BOOL FolderDlgOnCommand(plat::gui::Window* window, UINT id) {
    switch (id) {
    case IDOK:
        CopyToBuffer(g_folderBuffer, ReadFolderField(window));
        return TRUE;
    case IDCANCEL:
        return TRUE;
    case ID_FOLDER_BROWSE: {
        CopyToBuffer(g_folderBuffer, ReadFolderField(window));
        const std::string initial = g_folderBuffer;
        // On FALSE, BrowseFolder has emptied g_folderBuffer. The edit keeps its text, but the
        // buffer is empty.
        const BOOL chosen = BrowseFolder(window, g_folderBuffer, initial.c_str());
        if (chosen) {
            if (auto* dialog = dynamic_cast<plat::gui::Dialog*>(window)) {
                if (dialog->GetDlgItem(IDC_FOLDER_EDIT)) dialog->SetDlgItemText(IDC_FOLDER_EDIT, g_folderBuffer);
            }
        }
        return chosen;
    }
    default:
        return FALSE;
    }
}
