/*
 * Starts external programs and handles small system chores: opening a file or folder with its
 * registered program or xdg-open, deleting the files that match a pattern, local calendar
 * arithmetic for weekly schedules, and reading free disk space and the system version. Every
 * launch goes through Launch, which refuses an argument starting with "-" and passes the program
 * and its argument as separate elements.
 */
#include "SystemCommand.h"

#include <vector>

#include "CommonTools.h"
#include "Log.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sysinfo.h"

namespace {

// Callers may hand in a path already quoted for a command line; with an
// argument vector the quotes would become part of the name.
std::string Unquote(const std::string& text) {
    // Only a pair of quotes around the whole text is removed; a lone quote, or a quote at one end
    // only, is left as it is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// Quote only builds log text; nothing quoted is passed to a program.
std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// An argument beginning with "-" would reach the program as an option (a
// page served to the local browser can choose the URL), so it never starts
// one.
bool Launch(const char* who, const std::string& program, const std::string& argument) {
    if (!argument.empty() && argument[0] == '-') {
        WriteLog(2, "%s オプションと見なされる引数は渡しません。[%s]", who, argument.c_str());
        return false;
    }
    if (!plat::LaunchDetached({program, argument})) {
        WriteLog(2, "%s 起動できませんでした。[%s][%s] %s", who, program.c_str(), argument.c_str(),
                 plat::LastErrorText().c_str());
        return false;
    }
    return true;
}

}  // namespace

void SystemCommand::LocalFileExecution(const std::string& file) {
    const std::string path = Unquote(file);
    std::string program;
    if (!plat::FindRegisteredProgram(path, &program)) {
        WriteLog(2, "SystemCommand::LocalFileExecution 開くプログラムが見つかりません。[%s]", path.c_str());
        return;
    }
    // A program file is not opened by running it: the generated pages may
    // lie on a file system that marks every file executable.
    if (program == path && !plat::FindProgram("xdg-open", &program)) return;
    Launch("SystemCommand::LocalFileExecution", program, path);
    // Logged at level 4 whether or not the launch succeeded.
    WriteLog(4, "SystemCommand::LocalFileExecution[%s][search = %s][work = %s]",
             (Quote(program) + " " + Quote(path)).c_str(), file.c_str(), Quote(path).c_str());
}

void SystemCommand::HTMLFileExecution(const std::string& file, const std::string& url) {
    std::string program;
    if (!plat::FindRegisteredProgram(Unquote(file), &program)) {
        WriteLog(2, "SystemCommand::HTMLFileExecution 開くプログラムが見つかりません。[%s]", file.c_str());
        return;
    }
    // url, not file, is the argument: file only chooses the program that opens it.
    Launch("SystemCommand::HTMLFileExecution", program, url);
    WriteLog(4, "SystemCommand::HTMLFileExecution[%s][search = %s][url = %s]",
             (Quote(program) + " " + url).c_str(), file.c_str(), url.c_str());
}

void SystemCommand::ExplorerExecution(const std::string& folder) {
    const std::string path = Unquote(folder);
    std::string program;
    if (!plat::FindProgram("xdg-open", &program)) {
        WriteLog(2, "SystemCommand::ExplorerExecution 開くプログラムが見つかりません。[%s]", path.c_str());
        return;
    }
    Launch("SystemCommand::ExplorerExecution", program, path);
    WriteLog(4, "SystemCommand::ExplorerExecution [%s][search = %s][work = %s]",
             (program + " " + Quote(path)).c_str(), folder.c_str(), Quote(path).c_str());
}

void SystemCommand::DeleteFiles(const std::string& pattern) {
    const std::string folder = plat::DirName(pattern);
    std::vector<plat::DirEntry> entries;
    // The folder part says where to look, and the base name is the pattern matched against file
    // names; a folder that cannot be listed deletes nothing.
    if (!plat::ListDirectory(folder, plat::BaseName(pattern), plat::kListFiles, &entries)) return;
    for (const plat::DirEntry& entry : entries) {
        const std::string path = folder + entry.name;
        // A failed deletion is logged and the remaining files are still tried.
        if (!plat::DeleteFile(path)) {
            WriteLog(2, "SystemCommand::DeleteFiles 削除できないファイルを飛ばします。[%s] %s", path.c_str(),
                     plat::LastErrorText().c_str());
        }
    }
}

std::time_t SystemCommand::AddLocalDays(std::time_t t, int days) {
    std::tm tm = plat::LocalTime(t);
    // The day field is left for MakeLocalTime to carry into the month, e.g. 31 January plus 1 day
    // gives 1 February; tm_isdst = -1 leaves daylight saving to be chosen for the new date.
    tm.tm_mday += days;
    tm.tm_isdst = -1;
    return plat::MakeLocalTime(tm);
}

std::time_t SystemCommand::GetNextWeeklyTime(int weekday, int hour, int minute) {
    std::tm today = plat::LocalTime(plat::NowSeconds());
    int days = weekday - today.tm_wday;
    // Days until the next such weekday: with today Thursday (4) and weekday Monday (1), 1 - 4 = -3
    // becomes 4; the same weekday gives 0, which is today.
    if (days < 0) days += 7;

    today.tm_hour = hour;
    today.tm_min = minute;
    today.tm_sec = 0;
    today.tm_isdst = -1;
    // atTime only feeds the log line below; the result is built from target.
    const std::time_t atTime = plat::MakeLocalTime(today);
    const std::tm shown = plat::LocalTime(atTime);
    WriteLog(3, "%d %d %d %d %d %d %d %d %d", shown.tm_year + 1900, shown.tm_mon + 1, shown.tm_mday, shown.tm_hour,
             shown.tm_min, shown.tm_sec, weekday, hour, minute);

    // Days go through the calendar, not as 86,400 seconds each: across a
    // daylight-saving change the time stays on its hour.
    std::tm target = today;
    target.tm_mday += days;
    target.tm_isdst = -1;
    return plat::MakeLocalTime(target);
}

std::uint64_t SystemCommand::GetDiskFreespace() {
    DWORD platformId = 0, major = 0, minor = 0, build = 0;
    std::string text;
    if (!GetOSVersion(&platformId, &major, &minor, &build, &text)) return 0;
    std::string folder = CommonTools::GetWorkingFolder();
    if (folder.empty()) folder = ".";
    std::uint64_t bytes = 0;
    if (!plat::GetFreeDiskSpace(folder, &bytes)) {
        WriteSystemErrorLog("SystemCommand::GetDiskFreespace GetDiskFreeSpaceExに失敗しました。 ");
        return 0;
    }
    // Free space in KiB (bytes / 1024); 0 when the version or the space cannot be read, and an
    // empty working folder means the current directory.
    return bytes / 1024;
}

BOOL SystemCommand::GetOSVersion(DWORD* platformId, DWORD* major, DWORD* minor, DWORD* build,
                                 std::string* text) {
    plat::SystemVersion version;
    BOOL ok = plat::GetSystemVersion(&version) ? TRUE : FALSE;
    if (ok) {
        *platformId = version.platformId;
        *major = version.major;
        *minor = version.minor;
        *build = version.build;
        *text = "Linux " + version.release;
    } else {
        WriteSystemErrorLog("SystemCommand::GetOSVersion OSVersionのチェックに失敗しました。");
    }
    // On failure the outputs are left untouched and text still holds what the caller passed in,
    // which is logged anyway.
    WriteLog(4, "SystemCommand::GetOSVersion OS Ver. %s", text->c_str());
    return ok;
}
