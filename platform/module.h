// The running program file and the current directory, as Shift_JIS paths.
#pragma once

#include <string>

namespace plat {

// The program file's full path. False when it cannot be read or its name
// cannot be held in Shift_JIS (*utf8Path then has the raw name, for messages).
bool GetModulePath(std::string* path, std::string* utf8Path = nullptr);
bool GetCurrentFolder(std::string* path);

}  // namespace plat
