/*
 * Gives each fuzz process one scratch folder and replaces the program's dialogs, window posts and
 * launches with stubs that succeed. Setup must run first: it makes a unique folder under TMPDIR
 * (or /tmp), uses it as the working folder, silences the log, and registers its removal at exit.
 * WriteScratch and ReadScratch work inside that folder, and Check and CheckSame abort with a
 * message when a property fails.
 */
#include "FuzzSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "CommonTools.h"
#include "Log.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/window_seams.h"

namespace vtlfuzz {

namespace {
std::string g_scratch;

void RemoveScratch() {
    std::error_code ignored;
    if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ignored);
}
}  // namespace

void Setup() {
    // A second call changes nothing, so a process keeps a single folder.
    if (!g_scratch.empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vtl-fuzz-XXXXXX";
    // mkdtemp replaces the "XXXXXX" in place with a unique name; if it fails, the run aborts.
    if (!::mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        std::abort();
    }
    // The trailing slash lets names be appended directly.
    g_scratch = pattern + "/";
    std::atexit(RemoveScratch);
    CommonTools::SetWorkingFolder(g_scratch);
    SetLogLevel(0);
    plat::SetMessageBoxHandler([](const std::string&, const std::string&, UINT) { return IDOK; });
    plat::SetMainWindowPostHandler([](UINT, WPARAM, LPARAM) { return true; });
    plat::SetLaunchHandler([](const std::vector<std::string>&) { return true; });
    plat::SetSaveFileDialogHandler(nullptr);
}

const std::string& Scratch() { return g_scratch; }

std::string WriteScratch(const std::string& name, const std::string& bytes) {
    const std::string path = g_scratch + name;
    plat::MakeDirectories(plat::DirName(path));
    // A scratch file needs no sync: a wait for the disk in every run would
    // cost more than the run.
    Check(plat::ReplaceFileContents(path, bytes, 0600, false), "the scratch file cannot be written");
    return path;
}

std::string ReadScratch(const std::string& path) {
    std::string bytes;
    // A missing or unreadable file reads as empty text.
    if (!plat::ReadWholeFile(path, &bytes)) bytes.clear();
    return bytes;
}

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

void CheckSame(const std::string& a, const std::string& b, const char* what) {
    if (a == b) return;
    std::fprintf(stderr, "property broken: %s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
    std::abort();
}

}  // namespace vtlfuzz
