// Asking the user for a folder with the folder browser. The functions share
// one folder buffer of 260 bytes for the whole run (a path of at most 259
// bytes and its end mark). A dialog that wants its folder field filled and
// read gives that edit the id 1125; the browse command is 0xC400.
#pragma once

#include "platform/gui/dialog.h"
#include "platform/types.h"

enum : int { IDC_FOLDER_EDIT = 1125 };
enum : UINT { ID_FOLDER_BROWSE = 0xC400 };
enum : unsigned { FOLDER_BUFFER_SIZE = 260 };

// Runs the browser (title "フォルダを選択してください。", folders of the file
// system only, the initial folder preselected when given). TRUE: the chosen
// path is in output. Cancelled, or a path longer than 259 bytes or not
// representable in Shift_JIS (refused and logged): output is emptied, FALSE.
BOOL BrowseFolder(plat::gui::Window* owner, char* output, const char* initialFolder);
char* GetFolderBuffer();
// Puts the folder buffer into control 1125.
BOOL FolderDlgOnInit(plat::gui::Window* dialog);
// 1 (OK): control 1125 into the buffer, TRUE. 2 (cancel): TRUE. 0xC400:
// control 1125 into the buffer, browse from it, and on TRUE the buffer back
// into 1125. Others: FALSE. A window without 1125 reads as empty.
BOOL FolderDlgOnCommand(plat::gui::Window* dialog, UINT id);
