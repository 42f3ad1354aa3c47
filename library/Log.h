// The leveled log: one file per weekday in the working folder.
#pragma once

#include <atomic>
#include <string>

// Lines above this level are not written; 0 writes nothing.
extern std::atomic<unsigned> g_nLogLevel;

int WriteLog(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteSystemErrorLog(const char* text);
std::string GetLogFileName();
void SetLogLevel(unsigned level);
// What every line passes through before it is written: a secret of the run
// (the link-count server's key) can stand in any text a line carries, a
// stored URL among them. Null for none.
using LogFilter = std::string (*)(const std::string& line);
void SetLogFilter(LogFilter filter);
// While one lives, the lines of its thread are not written (mute true):
// the link-count server keeps what a flood of requests writes within a
// bound this way. Scopes nest.
class LogMute {
public:
    explicit LogMute(bool mute);
    ~LogMute();
    LogMute(const LogMute&) = delete;
    LogMute& operator=(const LogMute&) = delete;

private:
    bool m_bPrevious;
};
