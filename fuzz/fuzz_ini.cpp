// The INI engine, the typed reads of the settings and Quorrin's INI file, and
// "registry.ini": every file reads without a fault, and a key that was set
// reads back as set, before and after the file's text is written and read.
#include <vector>

#include "FuzzSupport.h"
#include "IniFileControl.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "platform/registry.h"

using namespace vtlfuzz;

namespace {

// Names the file itself uses: section headers and the text before "=".
void CollectNames(const plat::IniDocument& doc, std::vector<std::string>* sections, std::vector<std::string>* keys) {
    for (const std::string& line : doc.Lines()) {
        if (sections->size() + keys->size() > 64) break;
        const std::string trimmed = plat::TrimBlanks(line);
        if (!trimmed.empty() && trimmed[0] == '[') {
            const std::size_t close = trimmed.rfind(']');
            if (close != std::string::npos && close > 0) sections->push_back(plat::TrimBlanks(trimmed.substr(1, close - 1)));
        } else if (trimmed.find('=') != std::string::npos) {
            keys->push_back(plat::TrimBlanks(trimmed.substr(0, trimmed.find('='))));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes = Bytes(data, size);
    plat::IniDocument doc;
    doc.Parse(bytes);
    std::vector<std::string> sections = {"CONFIG"};
    std::vector<std::string> keys = {"DEBUG"};
    CollectNames(doc, &sections, &keys);
    std::string value;
    for (const auto& section : sections)
        for (const auto& key : keys) doc.Get(section, key, &value);

    // A set key reads back as set, also from the written text.
    const std::string set = "set value";
    for (std::size_t i = 0; i < sections.size() && i < 4; ++i) {
        const std::string& section = sections[i];
        const std::string& key = keys[i % keys.size()];
        if (!doc.Set(section, key, set)) continue;
        Check(doc.Get(section, key, &value) && value == set, "a key that was set reads back otherwise");
        plat::IniDocument written;
        written.Parse(doc.Serialize());
        Check(written.Get(section, key, &value) && value == set, "a key that was written reads back otherwise");
    }

    // The typed reads, through the file as the programs read it.
    const std::string path = WriteScratch("fuzz.ini", bytes);
    IniFileControl ini("CONFIG", path);
    for (const auto& key : keys) {
        ini.GetString(key, "default");
        ini.GetBool(key, 1);
        ini.GetInt(key, 7);
        ini.GetColor(key, "1,2,3");
    }
    plat::ParseIniInt(bytes.substr(0, 64), 5);

    // The registry stand-in reads the same format.
    plat::Registry registry;
    registry.Parse(bytes);
    for (const auto& section : sections) {
        for (const plat::RegRoot root : {plat::RegRoot::CurrentUser, plat::RegRoot::LocalMachine}) {
            registry.KeyExists(root, section);
            for (const auto& key : keys) registry.QueryValue(root, section, key, &value);
        }
    }
    registry.GetWindowsFolder(&value);
    for (const auto& key : keys) registry.TranslateWindowsPath(key);
    return 0;
}
