/*
 * Formats printf-style by measuring the output first, then writing into a string of exactly that
 * size.
 */
#include "platform/strformat.h"

#include <cstdio>

namespace plat {

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // Measured on a copy because vsnprintf consumes a va_list; zero or a negative error gives an
    // empty string.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One extra byte for the terminator vsnprintf writes, trimmed by the next resize.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

}  // namespace plat
