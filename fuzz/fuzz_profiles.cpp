// The browser profile registries: "nsreg.dat" (Netscape 4.x), "registry.dat"
// (Netscape 6.x and 7.x) and "prefs.js"; the first byte chooses the file, the
// rest is its content. Every content is read without a fault.
#include "BookmarkCollection.h"
#include "FuzzSupport.h"
#include "NNV4Browser.h"
#include "NNV6Browser.h"
#include "NNV7Browser.h"

using namespace vtlfuzz;

namespace {

void WriteRegistry() {
    static bool written = false;
    if (written) return;
    written = true;
    WriteScratch("registry.ini",
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator]\nCurrentVersion=4.7\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator\\4.7\\Main]\nInstall Directory=C:\\NS\n"
                 "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\n"
                 "AppData=C:\\AppData\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape]\nCurrentVersion=7.1\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape\\7.1\\Main]\nPathToExe=C:\\N7\\netscp.exe\n"
                 "[Windows]\nFolder=C:\\WINDOWS\n[Drives]\nC:=" +
                     Scratch() + "c\n");
    // Profiles that the fuzzed files may name.
    for (const char* profile : {"c/P/", "c/Data/Mozilla/Profiles/default/ab.slt/"}) {
        // Each profile the fuzzed files may name gets an empty bookmark list under both file names
        // and a prefs.js with one proxy setting. That way the readers find real files there.
        WriteScratch(std::string(profile) + "bookmark.htm", "<DL>\n");
        WriteScratch(std::string(profile) + "bookmarks.html", "<DL>\n");
        WriteScratch(std::string(profile) + "prefs.js", "user_pref(\"network.proxy.http\", \"p\");\n");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, so data[0] and size - 1 must not be used.
    if (size == 0) return 0;
    WriteRegistry();
    const std::string content = Bytes(data + 1, size - 1);
    // The first byte modulo 3 picks the target: 0x03 gives case 0 (nsreg.dat) and 0x05 gives the
    // default case (prefs.js).
    switch (data[0] % 3) {
        case 0: {
            // Through the drive mapping this is the C:\WINDOWS folder the registry's [Windows]
            // entry names, which the version-4 reader's Initialize then reads.
            WriteScratch("c/WINDOWS/nsreg.dat", content);
            NNV4Browser v4;
            v4.Initialize();
            break;
        }
        case 1: {
            // This path lies under the AppData folder the registry names. Both the version-6 and
            // version-7 readers initialize against the same file.
            WriteScratch("c/AppData/Mozilla/registry.dat", content);
            NNV6Browser v6;
            NNV7Browser v7;
            v6.Initialize();
            v7.Initialize();
            break;
        }
        default: {
            // The prefs case skips Initialize and gives the file straight to the proxy parser,
            // with a collection that is thrown away.
            const std::string prefs = WriteScratch("prefs.js", content);
            NNV4Browser v4;
            BookmarkCollection c;
            v4.ParseProxyPrefs(prefs, &c);
            break;
        }
    }
    return 0;
}
