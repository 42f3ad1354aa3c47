// The few whole tasks for which both programs reach the operating system:
// opening files, URLs and folders in other programs, deleting files by
// pattern, the weekly collection time, free disk space and the system version.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/types.h"

class SystemCommand {
public:
    // Opens a local file with the program registered for it. Reports nothing.
    static void LocalFileExecution(const std::string& file);
    // Opens url with the program registered for file: the path of the empty
    // "dummy.html" reaches the default browser, a program path (or a bare
    // program name) that program. The URL is always exactly one argument.
    static void HTMLFileExecution(const std::string& file, const std::string& url);
    // Opens a folder in the desktop's file manager.
    static void ExplorerExecution(const std::string& folder);
    // Deletes every file (never a folder) matching the wildcards of the last
    // path element; a file that cannot be deleted is logged and skipped.
    static void DeleteFiles(const std::string& pattern);
    // The coming weekday (0 Sunday ... 6 Saturday) at hour:minute:00 local
    // time, today included: at most six days ahead, and earlier than now when
    // it is today and the time has passed (the caller adds a week).
    static std::time_t GetNextWeeklyTime(int weekday, int hour, int minute);
    // Free space in kilobytes on the file system of the working folder (where
    // "urldb.db" is written); 0 when it cannot be measured.
    static std::uint64_t GetDiskFreespace();
    static BOOL GetOSVersion(DWORD* platformId, DWORD* major, DWORD* minor, DWORD* build, std::string* text);

    // Whole days added through the calendar, so that a local time of day
    // stays the same across a daylight-saving change.
    static std::time_t AddLocalDays(std::time_t t, int days);
};
