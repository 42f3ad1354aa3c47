// The Windows registry, as far as the browser readers ask it, read from a text
// file that the user writes ("registry.ini" in the working folder).
//
// One section per key, named with its root ("[HKEY_CURRENT_USER\Software\...]"),
// one "name=value" line per value. Key paths and value names match without
// case (ASCII letters; double-byte characters exactly). A key exists when a
// section names it or a key below it. Two more sections hold what else Windows
// would answer: "[Windows]" with "Folder=" (the Windows folder) and "[Drives]"
// with one line per drive ("C:=/home/taro/windows-c") for the Windows paths
// found in registry values and browser profile files.
//
// The file may be written in UTF-8 or Shift_JIS; what is handed out is
// Shift_JIS. A missing file is an empty registry: every key is absent.
#pragma once

#include <string>

#include "platform/ini.h"

namespace plat {

enum class RegRoot { CurrentUser, LocalMachine };

class Registry {
public:
    // Reads the file; false when it exists but cannot be read. Either way
    // what could be read replaces the registry's contents.
    bool Load(const std::string& path);
    void Parse(const std::string& bytes);

    // "Key cannot be opened" is KeyExists() false; a missing value is
    // QueryValue() false on a key that exists.
    bool KeyExists(RegRoot root, const std::string& subkey) const;
    bool QueryValue(RegRoot root, const std::string& subkey, const std::string& name, std::string* value) const;

    // The Windows folder, translated; false when the file names none.
    bool GetWindowsFolder(std::string* folder) const;
    // A Windows path as a path of this system: a drive "X:" is replaced by the
    // folder "[Drives]" gives for it, and every "\" becomes "/" (never the
    // second byte of a double-byte character). A path without a drive keeps
    // its text apart from the separators; a drive without a mapping stays.
    std::string TranslateWindowsPath(const std::string& path) const;

private:
    IniDocument doc_;
};

}  // namespace plat
