// printf-style formatting into a std::string of any length.
#pragma once

#include <cstdarg>
#include <string>

namespace plat {

std::string FormatV(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plat
