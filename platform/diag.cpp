/*
 * Keeps one process-wide sink in an atomic pointer that any thread may set or read; Diag formats
 * its message only when a sink is installed, so with none it costs one load.
 */
#include "platform/diag.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/strformat.h"

namespace plat {

namespace {
std::atomic<DiagSink> g_sink{nullptr};
}

void SetDiagSink(DiagSink sink) { g_sink.store(sink); }

void Diag(unsigned level, const char* format, ...) {
    const DiagSink sink = g_sink.load();
    if (!sink) return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    sink(level, text);
}

}  // namespace plat
