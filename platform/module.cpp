/*
 * Finds the running program's path through /proc/self/exe and the current directory through
 * getcwd, and converts both native names to Shift_JIS with FromNativeName.
 */
#include "platform/module.h"

#include <unistd.h>

#include <vector>

#include "platform/error.h"
#include "platform/files.h"

namespace plat {

bool GetModulePath(std::string* path, std::string* utf8Path) {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // readlink adds no NUL, so the string is built from the length n.
    const std::string native(buffer.data(), static_cast<std::size_t>(n));
    if (utf8Path) *utf8Path = native;
    return FromNativeName(native, path);
}

bool GetCurrentFolder(std::string* path) {
    std::vector<char> buffer(4096);
    if (!::getcwd(buffer.data(), buffer.size())) {
        SetLastErrorFromErrno();
        return false;
    }
    return FromNativeName(buffer.data(), path);
}

}  // namespace plat
