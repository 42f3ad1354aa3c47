#include "platform/window_seams.h"

#include <cstdio>
#include <mutex>

#include "platform/codepage.h"

namespace plat {

namespace {
std::mutex g_mutex;
PostHandler g_post;
MessageBoxHandler g_box;
SaveFileDialogHandler g_saveDialog;
std::string g_title;
}  // namespace

void SetMainWindowPostHandler(PostHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_post = std::move(handler);
}

bool PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    PostHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_post;
    }
    return handler ? handler(message, wParam, lParam) : false;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_box = std::move(handler);
}

int MessageBox(const std::string& text, const std::string& caption, UINT style) {
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_box;
    }
    if (handler) return handler(text, caption, style);
    std::fprintf(stderr, "%s: %s\n", SjisToUtf8(caption).c_str(), SjisToUtf8(text).c_str());
    return IDOK;
}

void SetApplicationTitle(const std::string& title) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_title = title;
}

std::string ApplicationTitle() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_title;
}

int AppMessageBox(const std::string& text, UINT style) { return MessageBox(text, ApplicationTitle(), style); }

void SetSaveFileDialogHandler(SaveFileDialogHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_saveDialog = std::move(handler);
}

bool AskSaveFileName(const std::string& defaultExtension, const std::string& proposedName, const std::string& filter,
                     DWORD flags, std::string* chosen) {
    SaveFileDialogHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_saveDialog;
    }
    if (!handler) return false;
    std::string name;
    if (!handler(defaultExtension, proposedName, filter, flags, &name) || name.empty()) return false;
    *chosen = name;
    return true;
}

}  // namespace plat
