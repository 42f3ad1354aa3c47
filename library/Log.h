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
