#include "platform/diag.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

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
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(args);
    sink(level, text);
}

}  // namespace plat
