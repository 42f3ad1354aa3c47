// The INI engine, the typed reads of the settings and Quorrin's INI file, and
// "registry.ini": every file reads without a fault, a key that was set reads
// back as set, before and after the file's text is written and read, and the
// written text reads back as the same lines (a file marked as UTF-8 is
// written in Shift_JIS).
//
// The work per input stays linear in its size: each name the file holds is
// looked up in its own section only, and the reads that go through the file
// (each of which reads the whole file, as the programs do) are few, so that
// the fuzzer runs many inputs a second instead of a few.
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "IniFileControl.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/registry.h"

using namespace vtlfuzz;

namespace {

const std::size_t kMaxNames = 12;           // section and key pairs looked up
const std::size_t kMaxFileReads = 6;        // keys read through the file
const std::size_t kMaxRegistryLookups = 4;  // each looks in both roots

struct Name {
    std::string section;
    std::string key;
};

// The keys the file itself names, each with the section it stands in (the
// text before "=" below the last section header), and the section headers
// with an empty key.
std::vector<Name> CollectNames(const plat::IniDocument& doc) {
    std::vector<Name> names;
    std::string section;
    for (const std::string& line : doc.Lines()) {
        if (names.size() >= kMaxNames) break;
        const std::string trimmed = plat::TrimBlanks(line);
        if (!trimmed.empty() && trimmed[0] == '[') {
            const std::size_t close = trimmed.rfind(']');
            if (close != std::string::npos && close > 0) {
                section = plat::TrimBlanks(trimmed.substr(1, close - 1));
                names.push_back({section, std::string()});
            }
        } else if (trimmed.find('=') != std::string::npos) {
            names.push_back({section, plat::TrimBlanks(trimmed.substr(0, trimmed.find('=')))});
        }
    }
    return names;
}

// The registry key a section stands for, without its root.
std::string KeyOfSection(const std::string& section) {
    for (const char* root : {"HKEY_CURRENT_USER\\", "HKEY_LOCAL_MACHINE\\"}) {
        const std::string prefix = root;
        if (section.size() > prefix.size() && plat::IniNameEqual(section.substr(0, prefix.size()), prefix))
            return section.substr(prefix.size());
    }
    return section;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes = Bytes(data, size);
    plat::IniDocument doc;
    doc.Parse(bytes);
    std::vector<Name> names = CollectNames(doc);
    names.push_back({"CONFIG", "DEBUG"});
    std::string value;
    for (const Name& n : names) doc.Get(n.section, n.key, &value);

    // What a save writes reads back as the same lines: no byte-order mark,
    // Shift_JIS whatever the file was.
    const std::string text = doc.Serialize();
    plat::IniDocument reread;
    reread.Parse(text);
    Check(reread.Lines() == doc.Lines(), "the written text reads back as other lines");

    // A set key reads back as set, also from the written text.
    const std::string set = "set value";
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
        const std::string& section = names[i].section;
        const std::string& key = names[names.size() - 1 - i].key;
        if (!doc.Set(section, key, set)) continue;
        Check(doc.Get(section, key, &value) && value == set, "a key that was set reads back otherwise");
        plat::IniDocument written;
        written.Parse(doc.Serialize());
        Check(written.Get(section, key, &value) && value == set, "a key that was written reads back otherwise");
    }

    // The typed reads, through the file as the programs read it.
    const std::string path = WriteScratch("fuzz.ini", bytes);
    for (std::size_t i = 0; i < names.size() && i < kMaxFileReads; ++i) {
        IniFileControl ini(names[i].section, path);
        const std::string& key = names[i].key;
        switch (i % 4) {
            case 0: ini.GetString(key, "default"); break;
            case 1: ini.GetBool(key, 1); break;
            case 2: ini.GetInt(key, 7); break;
            default: ini.GetColor(key, "1,2,3"); break;
        }
    }
    plat::ParseIniInt(bytes.substr(0, 64), 5);

    // The registry stand-in reads the same format.
    plat::Registry registry;
    registry.Parse(bytes);
    for (std::size_t i = 0; i < names.size() && i < kMaxRegistryLookups; ++i) {
        const Name& n = names[names.size() - 1 - i];
        const std::string key = KeyOfSection(n.section);
        for (const plat::RegRoot root : {plat::RegRoot::CurrentUser, plat::RegRoot::LocalMachine}) {
            registry.KeyExists(root, key);
            registry.QueryValue(root, key, n.key, &value);
        }
        registry.TranslateWindowsPath(n.key);
    }
    registry.GetWindowsFolder(&value);
    return 0;
}
